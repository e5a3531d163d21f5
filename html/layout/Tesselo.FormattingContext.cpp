/*
 * Keeps floated boxes and answers, for a given height, where a line may start and end, where the
 * next wide enough line begins and how far down clearing reaches. Callers use coordinates relative
 * to CurrentLeft and CurrentTop; AddFloat adds these offsets, so boxes, edges and caches hold
 * absolute values and the queries subtract the offsets again. Floats are grouped by side and
 * context, and each group carries height indexes and extremes, so a query folds over groups
 * instead of scanning boxes. A change to the floats has to keep four things in step: the group's
 * index, the sorted set of top and bottom edges, the one-entry line cache of that side and the
 * sorted lists, which are rebuilt only when asked for.
 */
#include "html/layout/Tesselo.FormattingContext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Heights as keys that order as the heights do (0 and -0 alike).
uint32_t KeyOf(float V) {
  // Adding 0 turns -0 into +0. Negative floats grow in bits as they fall in value, so they are
  // inverted; the others get the top bit and land above them: -1 gives 0x407FFFFF, 0 gives
  // 0x80000000 and 1 gives 0xBF800000.
  const uint32_t bits = std::bit_cast<uint32_t>(V + 0.0f);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Values attached to ranges of heights: Add gives every height of [Lo, Hi) a value, At folds
// the values of all ranges that hold one height. A tree over the 32-bit keys whose nodes keep
// the values of the ranges they lie wholly inside: both take one walk from the root.
template <class TFold>
class THeightIndex {
 public:
  using TValue = typename TFold::TValue;

  void Add(float Top, float Bottom, TValue V) {
    const uint32_t lo = KeyOf(Top);
    const uint32_t hi = KeyOf(Bottom);
    if (lo >= hi) return;  // covers no height
    if (FNodes.empty()) FNodes.push_back(TNode{});
    // The root covers 2^32 keys, one more than uint32_t can hold, hence the 64-bit bounds.
    Add(0, 0, uint64_t(1) << 32, lo, hi, V);
  }
  [[nodiscard]] TValue At(float Y) const {
    TValue v = TFold::Empty();
    if (FNodes.empty()) return v;
    const uint32_t key = KeyOf(Y);
    int32_t n = 0;
    // Bit 31 picks the child of the root and bit 0 the leaf. The extra round at bit -1 folds the
    // leaf's own value before the loop ends, so a full path reads 33 nodes.
    for (int bit = 31; n >= 0; --bit) {
      v = TFold::Fold(v, FNodes[size_t(n)].Value);
      if (bit < 0) break;
      n = FNodes[size_t(n)].Child[(key >> bit) & 1];
    }
    return v;
  }
  void Clear() { FNodes.clear(); }

 private:
  struct TNode {
    // Indexes into FNodes, -1 for no child; unlike pointers they stay good when the vector grows.
    int32_t Child[2] = {-1, -1};
    TValue Value = TFold::Empty();
  };
  // Node N covers keys [L, R).
  void Add(int32_t N, uint64_t L, uint64_t R, uint64_t Lo, uint64_t Hi, TValue V) {
    // Stopping at a node wholly inside the range keeps a tall range to a few nodes per level. The
    // value is folded in and can't be taken out again, so moving a float means rebuilding its
    // index.
    if (Lo <= L && R <= Hi) {
      FNodes[size_t(N)].Value = TFold::Fold(FNodes[size_t(N)].Value, V);
      return;
    }
    const uint64_t mid = L + (R - L) / 2;
    for (int side = 0; side < 2; ++side) {
      const uint64_t cl = side == 0 ? L : mid;
      const uint64_t cr = side == 0 ? mid : R;
      if (Hi <= cl || cr <= Lo) continue;
      // The node is looked up afresh around push_back, because growth may relocate all nodes and a
      // held reference would dangle.
      if (FNodes[size_t(N)].Child[side] < 0) {
        FNodes[size_t(N)].Child[side] = int32_t(FNodes.size());
        FNodes.push_back(TNode{});
      }
      Add(FNodes[size_t(N)].Child[side], cl, cr, Lo, Hi, V);
    }
  }
  std::vector<TNode> FNodes;
};

struct TMaxFold {
  using TValue = float;
  static float Empty() { return -kInf; }
  static float Fold(float A, float B) { return std::max(A, B); }
};
struct TMinFold {
  using TValue = float;
  static float Empty() { return kInf; }
  static float Fold(float A, float B) { return std::min(A, B); }
};
struct TSumFold {
  using TValue = double;
  static double Empty() { return 0; }
  static double Fold(double A, double B) { return A + B; }
};

bool ClearsLeft(TTesseloElementClear C) { return C == TTesseloElementClear::ecLeft || C == TTesseloElementClear::ecBoth; }
bool ClearsRight(TTesseloElementClear C) {
  return C == TTesseloElementClear::ecRight || C == TTesseloElementClear::ecBoth;
}

}  // namespace

// The floats of one side and one context. Floats and Orders run in parallel, and the remaining
// members are derived from them by AddToIndex.
struct TTesseloFormattingContext::TGroup {
  std::vector<TTesseloFloatedBox> Floats;  // in the order they were added
  std::vector<uint64_t> Orders;            // each one's place among all floats added
  THeightIndex<TMaxFold> RightEdges;       // left floats: their right edges
  THeightIndex<TMinFold> LeftEdges;        // right floats: their left edges
  THeightIndex<TSumFold> Widths;
  // The infinite start values let the first float win each min or max, and drop out when groups
  // are compared.
  float MinTop = kInf, MaxBottom = -kInf, MaxTop = -kInf;
  float MaxTopClearLeft = -kInf, MaxTopClearRight = -kInf;  // of the floats that clear that side
};

TTesseloFormattingContext::TTesseloFormattingContext() { Init(); }
TTesseloFormattingContext::~TTesseloFormattingContext() = default;

// Resets the offsets and line caches only; the floats stay.
void TTesseloFormattingContext::Init() {
  CacheLineLeft.Init();
  CacheLineRight.Init();
  CurrentTop = 0;
  CurrentLeft = 0;
}

void TTesseloFormattingContext::AddToIndex(TGroup& Group, const TTesseloFloatedBox& F, uint64_t Order) {
  Group.Floats.push_back(F);
  Group.Orders.push_back(Order);
  const float top = F.Pos.Y;
  const float bottom = F.Pos.Bottom();
  // The box is already in Floats by now, so it still shows up in the sorted lists though no height
  // query sees it.
  if (std::isnan(top) || std::isnan(bottom)) return;  // covers no height, reaches nowhere
  if (F.FloatSide == TTesseloElementFloat::efLeft)
    Group.RightEdges.Add(top, bottom, F.Pos.Right());
  else
    Group.LeftEdges.Add(top, bottom, F.Pos.X);
  Group.Widths.Add(top, bottom, double(F.Pos.Width));
  Group.MinTop = std::min(Group.MinTop, top);
  Group.MaxBottom = std::max(Group.MaxBottom, bottom);
  Group.MaxTop = std::max(Group.MaxTop, top);
  if (ClearsLeft(F.ClearSide)) Group.MaxTopClearLeft = std::max(Group.MaxTopClearLeft, top);
  if (ClearsRight(F.ClearSide)) Group.MaxTopClearRight = std::max(Group.MaxTopClearRight, top);
}

// Rebuilds the indexes and extremes from the boxes' present positions. The old Orders are passed
// on, so ties in Sort fall as before; FEdges is left to the caller.
void TTesseloFormattingContext::Reindex(TGroup& Group) {
  std::vector<TTesseloFloatedBox> floats = std::move(Group.Floats);
  std::vector<uint64_t> orders = std::move(Group.Orders);
  Group = TGroup{};
  for (size_t i = 0; i < floats.size(); ++i) AddToIndex(Group, floats[i], orders[i]);
}

void TTesseloFormattingContext::AddFloat(const TTesseloFloatedBox& Box) {
  if (Box.FloatSide != TTesseloElementFloat::efLeft && Box.FloatSide != TTesseloElementFloat::efRight) return;
  TTesseloFloatedBox f = Box;
  f.Pos.X += CurrentLeft;
  f.Pos.Y += CurrentTop;
  const bool left = f.FloatSide == TTesseloElementFloat::efLeft;
  std::unique_ptr<TGroup>& group = (left ? FLeft : FRight)[f.Context];
  if (!group) group = std::make_unique<TGroup>();
  // The counter runs across both sides and all contexts, which lets Sort restore the order of
  // adding after merging groups.
  AddToIndex(*group, f, FNextOrder++);
  AddEdges(f);
  (left ? CacheLineLeft : CacheLineRight).Invalidate();
  FSortedValid = false;
}

// An edge that is not a number is never at or below a height: it is not kept.
void TTesseloFormattingContext::AddEdges(const TTesseloFloatedBox& F) {
  for (const float e : {F.Pos.Y, F.Pos.Bottom()})
    if (!std::isnan(e)) FEdges.insert(e);
}

void TTesseloFormattingContext::RemoveEdges(const TTesseloFloatedBox& F) {
  // Erasing through the iterator removes a single entry, where erasing by value would take equal
  // edges of other floats too. The NaN test matters since NaN compares as equivalent to any entry
  // and could match a foreign edge.
  for (const float e : {F.Pos.Y, F.Pos.Bottom()})
    if (const auto it = FEdges.find(e); !std::isnan(e) && it != FEdges.end()) FEdges.erase(it);
}

bool TTesseloFormattingContext::DropGroups(TGroups& Groups, int32_t Context) {
  bool dropped = false;
  // Drops the given context and those with a higher number; lower ones keep their floats.
  for (auto it = Groups.lower_bound(Context); it != Groups.end(); it = Groups.erase(it)) {
    for (const TTesseloFloatedBox& f : it->second->Floats) {
      RemoveEdges(f);
      dropped = true;
    }
  }
  return dropped;
}

void TTesseloFormattingContext::ClearFloats(int32_t Context) {
  if (DropGroups(FLeft, Context)) CacheLineLeft.Invalidate();
  if (DropGroups(FRight, Context)) CacheLineRight.Invalidate();
  FSortedValid = false;
}

// With efNone this is the lowest bottom of all floats; with a side it is the lowest top among
// floats, on either side, that clear that side. The result is relative to CurrentTop and at least
// 0: a bottom at 60 with CurrentTop 10 gives 50.
float TTesseloFormattingContext::GetFloatsHeight(TTesseloElementFloat FloatSide) const {
  float h = CurrentTop;
  for (const TGroups* groups : {&FLeft, &FRight}) {
    for (const auto& [context, g] : *groups) {
      switch (FloatSide) {
        case TTesseloElementFloat::efNone: h = std::max(h, g->MaxBottom); break;
        case TTesseloElementFloat::efLeft: h = std::max(h, g->MaxTopClearLeft); break;
        case TTesseloElementFloat::efRight: h = std::max(h, g->MaxTopClearRight); break;
      }
    }
  }
  return std::max(0.0f, h - CurrentTop);
}

// Not clamped, unlike GetFloatsHeight: a lowest bottom of 60 under a CurrentTop of 100 gives -40.
float TTesseloFormattingContext::GetLeftFloatsHeight() const {
  float h = 0;
  for (const auto& [context, g] : FLeft) h = std::max(h, g->MaxBottom);
  return h - CurrentTop;
}

float TTesseloFormattingContext::GetRightFloatsHeight() const {
  float h = 0;
  for (const auto& [context, g] : FRight) h = std::max(h, g->MaxBottom);
  return h - CurrentTop;
}

// Moves Y down, if needed, to the lowest float top, as CSS lets no float sit higher than an
// earlier one.
float TTesseloFormattingContext::BelowFloatTops(float Y) const {
  for (const TGroups* groups : {&FLeft, &FRight})
    for (const auto& [context, g] : *groups) Y = std::max(Y, g->MaxTop - CurrentTop);
  return Y;
}

// Y is absolute here. MinTop and MaxBottom skip groups that can't reach Y without walking their
// tree; the result is false, with Edge infinite, when no left float covers Y.
bool TTesseloFormattingContext::LeftEdgeAt(float Y, float& Edge) const {
  Edge = -kInf;
  for (const auto& [context, g] : FLeft)
    if (g->MinTop <= Y && Y < g->MaxBottom) Edge = std::max(Edge, g->RightEdges.At(Y));
  return Edge != -kInf;
}

bool TTesseloFormattingContext::RightEdgeAt(float Y, float& Edge) const {
  Edge = kInf;
  for (const auto& [context, g] : FRight)
    if (g->MinTop <= Y && Y < g->MaxBottom) Edge = std::min(Edge, g->LeftEdges.At(Y));
  return Edge != kInf;
}

float TTesseloFormattingContext::GetLineLeft(float Y) {
  const float y = Y + CurrentTop;
  // Key and value are both absolute, so an entry stays usable after the offsets change;
  // CurrentLeft comes off on return. A float edge at 50 with CurrentLeft 20 gives 30.
  if (CacheLineLeft.Valid && CacheLineLeft.Key == y) return std::max(0.0f, CacheLineLeft.Value - CurrentLeft);
  float edge = 0;
  const float xx = LeftEdgeAt(y, edge) ? std::max(0.0f, edge) : 0.0f;
  CacheLineLeft.SetValue(y, xx);
  return std::max(0.0f, xx - CurrentLeft);
}

float TTesseloFormattingContext::GetLineRight(float Y, float DefRight) {
  const float y = Y + CurrentTop;
  float d = DefRight + CurrentLeft;
  if (CacheLineRight.Valid && CacheLineRight.Key == y) {
    if (CacheLineRight.UserFlag) return d - CurrentLeft;
    return std::max(0.0f, std::min(CacheLineRight.Value, d) - CurrentLeft);
  }
  float edge = 0;
  const bool covered = RightEdgeAt(y, edge);
  if (covered) d = std::min(d, edge);
  CacheLineRight.SetValue(y, d);
  // Marks a height that no right float covers, so a later hit answers from its own DefRight
  // instead of the stored one.
  CacheLineRight.UserFlag = !covered;
  return std::max(0.0f, d - CurrentLeft);
}

void TTesseloFormattingContext::GetLineLeftRight(float Y, float DefRight, float& LineLeft, float& LineRight) {
  LineLeft = GetLineLeft(Y);
  LineRight = GetLineRight(Y, DefRight);
}

// Free width changes only at float tops and bottoms, so only those heights are tried. With a left
// float 200 wide from 0 to 50, a width of 300 and DefRight 400, height 0 leaves 200 and fails,
// while 50 leaves 400, as a bottom edge is no longer covered.
float TTesseloFormattingContext::FindNextLineTop(float Top, float Width, float DefRight) {
  const float y = Top + CurrentTop;
  const float r = DefRight + CurrentLeft;
  // The float edges at or below y, lowest first, each once.
  auto it = FEdges.lower_bound(y);
  if (it == FEdges.end()) return Top;
  // Fallback when no edge offers enough room: the lowest edge of all.
  float result = *FEdges.rbegin();
  while (it != FEdges.end()) {
    const float v = *it;
    float l = 0;
    float rr = 0;
    GetLineLeftRight(v - CurrentTop, r - CurrentLeft, l, rr);
    if (rr - l >= Width) {
      result = v;
      break;
    }
    // upper_bound steps over equal edges, which would give the same answer.
    it = FEdges.upper_bound(v);
  }
  return result - CurrentTop;
}

// Clear takes precedence over FloatSide. Without it, a float goes down to the lowest top among
// floats that clear its side, and a box that doesn't float keeps Y.
float TTesseloFormattingContext::GetClearedTop(TTesseloElementClear Clear, TTesseloElementFloat FloatSide,
                                               float Y) const {
  float h = 0;
  switch (Clear) {
    case TTesseloElementClear::ecLeft: h = GetLeftFloatsHeight(); break;
    case TTesseloElementClear::ecRight: h = GetRightFloatsHeight(); break;
    case TTesseloElementClear::ecBoth: h = GetFloatsHeight(TTesseloElementFloat::efNone); break;
    case TTesseloElementClear::ecNone:
      if (FloatSide == TTesseloElementFloat::efNone) return Y;
      h = GetFloatsHeight(FloatSide);
      break;
  }
  // A height of 0 counts as nothing to clear, so a negative Y stays as it is.
  return h != 0 && h > Y ? h : Y;
}

void TTesseloFormattingContext::UpdateFloats(float DY, const void* Parent) {
  // Parent and each El come as void pointers, so they must have been made from a
  // TTesseloRenderItem pointer for the cast to hold.
  const auto* parentItem = static_cast<const TTesseloRenderItem*>(Parent);
  if (!parentItem || !parentItem->GetElement()) return;
  const TTesseloElement* parentEl = parentItem->GetElement();
  const auto move = [&](TGroups& Groups, TTesseloPixelPixelCache& Cache) {
    for (auto& [context, g] : Groups) {
      bool moved = false;
      for (TTesseloFloatedBox& f : g->Floats) {
        const auto* item = static_cast<const TTesseloRenderItem*>(f.El);
        if (!item || !item->GetElement() || !item->GetElement()->IsAncestor(parentEl)) continue;
        // Must come before the move, since the old edges are found by value.
        RemoveEdges(f);
        f.Pos.Y += DY;
        AddEdges(f);
        moved = true;
      }
      if (!moved) continue;
      Reindex(*g);
      Cache.Invalidate();
      FSortedValid = false;
    }
  };
  move(FLeft, CacheLineLeft);
  move(FRight, CacheLineRight);
}

// Sums the widths of this context's left floats at that height instead of taking their outermost
// edge: two floats of 100 and 50 give 150 wherever they sit. CurrentLeft cancels out.
float TTesseloFormattingContext::FindMinLeft(float Y, int32_t Context) const {
  const float y = Y + CurrentTop;
  float x = CurrentLeft;
  if (const auto it = FLeft.find(Context); it != FLeft.end()) x += float(it->second->Widths.At(y));
  return std::max(0.0f, x - CurrentLeft);
}

float TTesseloFormattingContext::FindMinRight(float Y, float Right, int32_t Context) const {
  const float y = Y + CurrentTop;
  float x = Right + CurrentLeft;
  if (const auto it = FRight.find(Context); it != FRight.end()) x -= float(it->second->Widths.At(y));
  return std::max(0.0f, x - CurrentLeft);
}

void TTesseloFormattingContext::Sort(const TGroups& Groups, bool Left) const {
  std::vector<std::pair<uint64_t, const TTesseloFloatedBox*>> all;
  for (const auto& [context, g] : Groups)
    for (size_t i = 0; i < g->Floats.size(); ++i) all.emplace_back(g->Orders[i], &g->Floats[i]);
  // Sorting by order first makes the stable sort below leave floats with equal edges in the order
  // they were added, across contexts.
  std::sort(all.begin(), all.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  // Puts the innermost float first: the largest right edge on the left side, the smallest left
  // edge on the right side.
  const auto key = [Left](const TTesseloFloatedBox* F) { return Left ? -F->Pos.Right() : F->Pos.X; };
  std::stable_sort(all.begin(), all.end(), [&](const auto& A, const auto& B) { return key(A.second) < key(B.second); });
  std::vector<TTesseloFloatedBox>& out = Left ? FSortedLeft : FSortedRight;
  out.clear();
  for (const auto& [order, f] : all) out.push_back(*f);
}

// Sorts both sides at once under one flag, which is why GetFloatsRight calls this first. The
// returned list is overwritten by the first call after a change to the floats.
const std::vector<TTesseloFloatedBox>& TTesseloFormattingContext::GetFloatsLeft() const {
  if (!FSortedValid) {
    Sort(FLeft, true);
    Sort(FRight, false);
    FSortedValid = true;
  }
  return FSortedLeft;
}

const std::vector<TTesseloFloatedBox>& TTesseloFormattingContext::GetFloatsRight() const {
  (void)GetFloatsLeft();
  return FSortedRight;
}

}  // namespace orv::tesselo
