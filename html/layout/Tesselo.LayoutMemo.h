// Remembers the layouts a container made of one child within one document layout, so that
// containers that lay a child out several times (to measure it, then at its final size) do
// not multiply their work with every level of nesting. A measurement returns the result of
// an identical earlier layout; a final layout is skipped when the child still holds the
// layout of an identical call (its own box is restored, its content was left untouched). Each
// layout of the item's document starts a new epoch there, which forgets everything; an item
// without a document is never remembered.
//
// While any container measures a child, the layouts made below it only need their numbers:
// a final layout asked for then is answered like a measurement (from memory, or by a layout
// that again only measures below it), and the content is laid out for good by the final
// layout that follows. So every box is laid out once per distinct set of inputs and once
// more for good, however deep the containers that measure it are nested. What containers
// read below a child's own box after laying it out (its baselines) is remembered with the
// numbers.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloFormattingContext;
class TTesseloRenderItem;

struct TTesseloLayoutResult {
  float Result = 0;  // what Render returned
  float OuterWidth = 0;
  float OuterHeight = 0;
  // The item's baselines after that layout, from the top of its margin box.
  float FirstBaseline = 0;
  float LastBaseline = 0;
};

// True while a container measures only the width a child asks for (a row flex item's flex
// base size). A row flex container then needs only its items' base sizes, not its lines: its
// items are not laid out at their flexed sizes, as each such layout would measure the next
// level again at another width, and the distinct widths (shares of free space) would multiply
// with every level of nesting.
[[nodiscard]] bool TesseloMeasuringWidthsOnly();
// Content was left unlaid below a measurement: no enclosing layout is final.
void TesseloLeftContentUnlaid();

class TTesseloLayoutMemo {
 public:
  // The result of laying Item out at (0, 0) with (CB, SecondPass) where only the numbers and
  // Item's own box are wanted: remembered from an identical layout of this epoch (Item's own
  // box is set as that layout left it, its content is not touched), else laid out now.
  // WidthsOnly: only the width Render returns is wanted (see TesseloMeasuringWidthsOnly).
  TTesseloLayoutResult Measure(TTesseloRenderItem* Item, const TTesseloContainingBlockContext& CB,
                               TTesseloFormattingContext* Fmt, bool SecondPass, bool WidthsOnly = false);
  // Item laid out at (X, Y): skipped when its last layout had the same inputs and nothing
  // laid it out since. Skipped tells which happened. While a container above measures, this
  // is a measurement placed at (X, Y): the content is left to the final layout.
  float Layout(TTesseloRenderItem* Item, float X, float Y, const TTesseloContainingBlockContext& CB,
               TTesseloFormattingContext* Fmt, bool SecondPass, bool* Skipped = nullptr);
  // The owner changed Item's content after its layout: the next final layout is real.
  void Forget() { FLiveValid = false; }
  // The numbers of the layout that Item's box was last given through this memo (made or
  // restored): read its baselines here, as its content may hold another layout.
  [[nodiscard]] const TTesseloLayoutResult& Current() const { return FCurrent; }

 private:
  struct TKey {
    TTesseloContainingBlockContext CB;
    bool SecondPass = false;
    bool WidthsOnly = false;
    [[nodiscard]] bool operator==(const TKey& Other) const;
  };
  struct TKeyHash {
    [[nodiscard]] size_t operator()(const TKey& Key) const;
  };
  struct TSnapshot {
    TTesseloPosition Pos;  // relative to the layout's origin
    TTesseloMargins Margins, Padding, Borders;
  };
  struct TEntry {
    TTesseloLayoutResult Result;
    TSnapshot Box;
  };
  // Forgets every layout made before the current layout of Item's document.
  void Sync(const TTesseloRenderItem* Item);
  void Restore(TTesseloRenderItem* Item, const TEntry& Entry, float X, float Y);
  // Lays Item out for real; Measuring lays out only what the numbers need below it.
  TTesseloLayoutResult RealLayout(TTesseloRenderItem* Item, float X, float Y, const TKey& Key,
                                  TTesseloFormattingContext* Fmt, bool Measuring);

  uint64_t FEpoch = 0;
  std::unordered_map<TKey, TEntry, TKeyHash> FEntries;  // every layout of this epoch by its inputs
  bool FLiveValid = false;
  TKey FLiveKey;
  TEntry FLive;
  TTesseloLayoutResult FCurrent;
};

}  // namespace orv::tesselo
