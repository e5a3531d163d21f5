// Remembers the layouts a container made of one child within one document layout, so that
// containers that lay a child out several times (to measure it, then at its final size) do
// not multiply their work with every level of nesting. A measurement returns the result of
// an identical earlier layout; a final layout is skipped when the child still holds the
// layout of an identical call (its own box is restored, its content was left untouched). Each
// layout of the item's document starts a new epoch there, which forgets everything; an item
// without a document is never remembered.
#pragma once

#include <cstdint>
#include <vector>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloFormattingContext;
class TTesseloRenderItem;

struct TTesseloLayoutResult {
  float Result = 0;  // what Render returned
  float OuterWidth = 0;
  float OuterHeight = 0;
};

class TTesseloLayoutMemo {
 public:
  // The result of laying Item out at (0, 0) with (CB, SecondPass) where only the numbers and
  // Item's own box are wanted: remembered from an identical layout of this epoch (Item's own
  // box is set as that layout left it, its content is not touched), else laid out now.
  TTesseloLayoutResult Measure(TTesseloRenderItem* Item, const TTesseloContainingBlockContext& CB,
                               TTesseloFormattingContext* Fmt, bool SecondPass);
  // Item laid out at (X, Y): skipped when its last layout had the same inputs and nothing
  // laid it out since. Skipped tells which happened.
  float Layout(TTesseloRenderItem* Item, float X, float Y, const TTesseloContainingBlockContext& CB,
               TTesseloFormattingContext* Fmt, bool SecondPass, bool* Skipped = nullptr);
  // The owner changed Item's content after its layout: the next final layout is real.
  void Forget() { FLiveValid = false; }

 private:
  struct TKey {
    TTesseloContainingBlockContext CB;
    bool SecondPass = false;
    [[nodiscard]] bool operator==(const TKey& Other) const;
  };
  struct TSnapshot {
    TTesseloPosition Pos;  // relative to the layout's origin
    TTesseloMargins Margins, Padding, Borders;
  };
  struct TEntry {
    TKey Key;
    TTesseloLayoutResult Result;
    TSnapshot Box;
  };
  // Forgets every layout made before the current layout of Item's document.
  void Sync(const TTesseloRenderItem* Item);
  static void Restore(TTesseloRenderItem* Item, const TSnapshot& Box, float X, float Y);
  TTesseloLayoutResult RealLayout(TTesseloRenderItem* Item, float X, float Y, const TKey& Key,
                                  TTesseloFormattingContext* Fmt);

  uint64_t FEpoch = 0;
  std::vector<TEntry> FEntries;  // the last few measurements, oldest first
  bool FLiveValid = false;
  TKey FLiveKey;
  TTesseloLayoutResult FLiveResult;
  TSnapshot FLive;
};

}  // namespace orv::tesselo
