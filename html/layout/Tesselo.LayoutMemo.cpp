#include "html/layout/Tesselo.LayoutMemo.h"

#include <bit>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// Far more than the distinct inputs one child meets in a document layout; a child that meets
// more starts remembering afresh rather than growing without end.
constexpr size_t kMaxEntries = 4096;

// How many measurements enclose the layout running now on this thread (layout runs on one
// thread; nested documents do not lay out inside each other's layout).
thread_local int32_t tMeasuring = 0;
// Counts the final layouts that, asked for inside a measurement, were answered by a
// measurement: an enclosing layout during which it grew did not leave its content final.
thread_local uint64_t tDeferred = 0;

// Set while the enclosing measurement wants widths only.
thread_local bool tWidthsOnly = false;

struct TWidthsOnlyScope {
  explicit TWidthsOnlyScope(bool On) : Saved(tWidthsOnly) { tWidthsOnly = On; }
  ~TWidthsOnlyScope() { tWidthsOnly = Saved; }
  TWidthsOnlyScope(const TWidthsOnlyScope&) = delete;
  TWidthsOnlyScope& operator=(const TWidthsOnlyScope&) = delete;
  bool Saved;
};

struct TMeasuringScope {
  explicit TMeasuringScope(bool On) : On(On) {
    if (On) ++tMeasuring;
  }
  ~TMeasuringScope() {
    if (On) --tMeasuring;
  }
  TMeasuringScope(const TMeasuringScope&) = delete;
  TMeasuringScope& operator=(const TMeasuringScope&) = delete;
  bool On;
};

bool Same(const TTesseloTypedPixel& A, const TTesseloTypedPixel& B) { return A.Value == B.Value && A.Type == B.Type; }
// A limit that is not set has no value that layout reads.
bool SameLimit(const TTesseloTypedPixel& A, const TTesseloTypedPixel& B) {
  return A.Type == B.Type && (A.Type == TTesseloCbcValueType::cbcvNone || A.Value == B.Value);
}

size_t Mix(size_t H, uint32_t V) { return (H ^ V) * 0x100000001b3ULL; }
// Equal values hash alike (0 and -0 compare equal); a limit that is not set by its type alone.
size_t Mix(size_t H, const TTesseloTypedPixel& P) {
  const float v = P.Type == TTesseloCbcValueType::cbcvNone ? 0.0f : P.Value + 0.0f;
  return Mix(Mix(H, std::bit_cast<uint32_t>(v)), uint32_t(P.Type));
}

}  // namespace

bool TesseloMeasuringWidthsOnly() { return tWidthsOnly; }
void TesseloLeftContentUnlaid() { ++tDeferred; }

bool TTesseloLayoutMemo::TKey::operator==(const TKey& Other) const {
  const TTesseloContainingBlockContext& a = CB;
  const TTesseloContainingBlockContext& b = Other.CB;
  return SecondPass == Other.SecondPass && WidthsOnly == Other.WidthsOnly && Same(a.Width, b.Width) &&
         Same(a.RenderWidth, b.RenderWidth) && SameLimit(a.MinWidth, b.MinWidth) && SameLimit(a.MaxWidth, b.MaxWidth) &&
         Same(a.Height, b.Height) && SameLimit(a.MinHeight, b.MinHeight) && SameLimit(a.MaxHeight, b.MaxHeight) &&
         a.Depth == b.Depth && a.SizeMode == b.SizeMode;
}

size_t TTesseloLayoutMemo::TKeyHash::operator()(const TKey& Key) const {
  const TTesseloContainingBlockContext& c = Key.CB;
  size_t h = 0xcbf29ce484222325ULL;
  for (const TTesseloTypedPixel* p : {&c.Width, &c.RenderWidth, &c.MinWidth, &c.MaxWidth, &c.Height, &c.MinHeight,
                                      &c.MaxHeight})
    h = Mix(h, *p);
  const uint32_t passes = uint32_t(Key.SecondPass) | (uint32_t(Key.WidthsOnly) << 1);
  return Mix(Mix(Mix(h, uint32_t(c.Depth)), uint32_t(c.SizeMode)), passes);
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
                                                    TTesseloFormattingContext* Fmt, bool Measuring) {
  const uint64_t deferredBefore = tDeferred;
  TEntry e;
  {
    const TMeasuringScope scope(Measuring);
    const TWidthsOnlyScope widths(Key.WidthsOnly);
    e.Result.Result = Item->Render(X, Y, Key.CB, Fmt, Key.SecondPass);
  }
  TTesseloLayoutResult& r = e.Result;
  r.OuterWidth = Item->Pos.Width + Item->OutlineLeft() + Item->OutlineRight();
  r.OuterHeight = Item->Pos.Height + Item->OutlineTop() + Item->OutlineBottom();
  r.FirstBaseline = Item->GetFirstBaseline();
  r.LastBaseline = Item->GetLastBaseline();
  e.Box = {Item->Pos, Item->Margins(), Item->Padding(), Item->Borders()};
  e.Box.Pos.X -= X;  // kept relative to the layout's origin
  e.Box.Pos.Y -= Y;
  // A measurement during which nothing below was left to a later layout laid the content out
  // for good after all.
  FLiveValid = tDeferred == deferredBefore;
  if (FLiveValid) {
    FLiveKey = Key;
    FLive = e;
  }
  if (FEntries.size() >= kMaxEntries) FEntries.clear();
  FEntries.insert_or_assign(Key, e);
  FCurrent = r;
  return r;
}

void TTesseloLayoutMemo::Restore(TTesseloRenderItem* Item, const TEntry& Entry, float X, float Y) {
  Item->Pos = Entry.Box.Pos;
  Item->Pos.X += X;
  Item->Pos.Y += Y;
  Item->SetEdges(Entry.Box.Margins, Entry.Box.Padding, Entry.Box.Borders);
  FCurrent = Entry.Result;
}

TTesseloLayoutResult TTesseloLayoutMemo::Measure(TTesseloRenderItem* Item, const TTesseloContainingBlockContext& CB,
                                                 TTesseloFormattingContext* Fmt, bool SecondPass, bool WidthsOnly) {
  Sync(Item);
  const TKey key{CB, SecondPass, WidthsOnly || tWidthsOnly};
  if (const auto it = FEntries.find(key); it != FEntries.end()) {
    Restore(Item, it->second, 0, 0);
    return it->second.Result;
  }
  return RealLayout(Item, 0, 0, key, Fmt, true);
}

float TTesseloLayoutMemo::Layout(TTesseloRenderItem* Item, float X, float Y, const TTesseloContainingBlockContext& CB,
                                 TTesseloFormattingContext* Fmt, bool SecondPass, bool* Skipped) {
  Sync(Item);
  const TKey key{CB, SecondPass, tWidthsOnly};
  const bool skip = FLiveValid && FLiveKey == key;
  if (Skipped) *Skipped = skip;
  if (skip) {
    Restore(Item, FLive, X, Y);
    return FLive.Result.Result;
  }
  if (tMeasuring == 0) return RealLayout(Item, X, Y, key, Fmt, false).Result;
  // Inside a measurement: numbers only. The owner may still move the content it finds (a
  // table cell aligns it), so the content no longer counts as any layout's.
  if (const auto it = FEntries.find(key); it != FEntries.end()) {
    ++tDeferred;
    FLiveValid = false;
    Restore(Item, it->second, X, Y);
    return it->second.Result.Result;
  }
  const float r = RealLayout(Item, X, Y, key, Fmt, true).Result;
  if (!FLiveValid) ++tDeferred;
  return r;
}

}  // namespace orv::tesselo
