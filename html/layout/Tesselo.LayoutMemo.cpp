#include "html/layout/Tesselo.LayoutMemo.h"

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// Enough for the distinct constraints one container hands a child in one layout.
constexpr size_t kMaxEntries = 128;

bool Same(const TTesseloTypedPixel& A, const TTesseloTypedPixel& B) { return A.Value == B.Value && A.Type == B.Type; }

}  // namespace

bool TTesseloLayoutMemo::TKey::operator==(const TKey& Other) const {
  const TTesseloContainingBlockContext& a = CB;
  const TTesseloContainingBlockContext& b = Other.CB;
  return SecondPass == Other.SecondPass && Same(a.Width, b.Width) && Same(a.RenderWidth, b.RenderWidth) &&
         Same(a.MinWidth, b.MinWidth) && Same(a.MaxWidth, b.MaxWidth) && Same(a.Height, b.Height) &&
         Same(a.MinHeight, b.MinHeight) && Same(a.MaxHeight, b.MaxHeight) && a.Depth == b.Depth &&
         a.SizeMode == b.SizeMode;
}

void TTesseloLayoutMemo::Sync(const TTesseloRenderItem* Item) {
  const TTesseloElement* el = Item->GetElement();
  const TTesseloDocument* doc = el ? el->GetDocument() : nullptr;
  if (doc && FEpoch == doc->LayoutEpoch) return;
  FEpoch = doc ? doc->LayoutEpoch : 0;
  FEntries.clear();
  FLiveValid = false;
}

TTesseloLayoutResult TTesseloLayoutMemo::RealLayout(TTesseloRenderItem* Item, float X, float Y, const TKey& Key,
                                                    TTesseloFormattingContext* Fmt) {
  TTesseloLayoutResult r;
  r.Result = Item->Render(X, Y, Key.CB, Fmt, Key.SecondPass);
  r.OuterWidth = Item->Pos.Width + Item->OutlineLeft() + Item->OutlineRight();
  r.OuterHeight = Item->Pos.Height + Item->OutlineTop() + Item->OutlineBottom();
  FLiveValid = true;
  FLiveKey = Key;
  FLiveResult = r;
  FLive = {Item->Pos, Item->Margins, Item->Padding, Item->Borders};
  FLive.Pos.X -= X;  // kept relative to the layout's origin
  FLive.Pos.Y -= Y;
  if (FEntries.size() >= kMaxEntries) FEntries.erase(FEntries.begin());
  FEntries.push_back({Key, r, FLive});
  return r;
}

void TTesseloLayoutMemo::Restore(TTesseloRenderItem* Item, const TSnapshot& Box, float X, float Y) {
  Item->Pos = Box.Pos;
  Item->Pos.X += X;
  Item->Pos.Y += Y;
  Item->Margins = Box.Margins;
  Item->Padding = Box.Padding;
  Item->Borders = Box.Borders;
}

TTesseloLayoutResult TTesseloLayoutMemo::Measure(TTesseloRenderItem* Item, const TTesseloContainingBlockContext& CB,
                                                 TTesseloFormattingContext* Fmt, bool SecondPass) {
  Sync(Item);
  const TKey key{CB, SecondPass};
  for (const TEntry& e : FEntries) {
    if (e.Key == key) {
      Restore(Item, e.Box, 0, 0);
      return e.Result;
    }
  }
  return RealLayout(Item, 0, 0, key, Fmt);
}

float TTesseloLayoutMemo::Layout(TTesseloRenderItem* Item, float X, float Y, const TTesseloContainingBlockContext& CB,
                                 TTesseloFormattingContext* Fmt, bool SecondPass, bool* Skipped) {
  Sync(Item);
  const TKey key{CB, SecondPass};
  const bool skip = FLiveValid && FLiveKey == key;
  if (Skipped) *Skipped = skip;
  if (!skip) return RealLayout(Item, X, Y, key, Fmt).Result;
  Restore(Item, FLive, X, Y);
  return FLiveResult.Result;
}

}  // namespace orv::tesselo
