// Where rows lie and which row lies at a position: the sparse position cache over the visible
// rows, display rectangles, scroll offsets and ranges, the scroll bars, scrolling into view,
// invalidation; plus the tree's colour table, scroll-bar options and simple property setters.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum TVTPaintOption;
using enum TVTMiscOption;
using enum TVTHeaderOption;
using enum TScrollUpdateOption;
using enum TScrollBarKind;

namespace {

// Row positions are summed in 64 bits; a sum beyond 32 bits stops at the limit here instead of
// wrapping to the other sign.
int32_t ClampToInt32(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

const TScrollUpdateOptions kAllScrollUpdates{suoRepaintHeader, suoRepaintScrollBars, suoScrollClientArea,
                                             suoUpdateNCArea};

}  // namespace

// ---- Scroll-bar options and colours ---------------------------------------------------------

void TScrollBarOptions::SetAlwaysVisible(bool Value) {
  if (Value == FAlwaysVisible) return;
  FAlwaysVisible = Value;
  if (FOwner.HandleAllocated() && !FOwner.IsLoading()) FOwner.UpdateScrollBars(true);
}

void TScrollBarOptions::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  if (FOwner.HandleAllocated() && !FOwner.IsLoading()) FOwner.UpdateScrollBars(true);
}

// The defaults are given by position, and SetColor uses the same index, so the order of this list
// must follow the colour indexes.
TVTColors::TVTColors(TBaseVetraTree& Owner)
    : FOwner(Owner),
      FColors{clGrayText, clHighlight, clHighlight, clHighlight, clGrayText, clGrayText, clBtnFace,
              clBtnFace,  clWindowText, clHighlight, clBtnFace, clHighlight, clHighlight, clHighlight,
              clGrayText, clHighlightText, clBtnFace, clNone, clNone} {}

void TVTColors::SetColor(int Index, TColor Value) {
  if (Index < 0 || Index >= Count || FColors[Index] == Value) return;
  FColors[Index] = Value;
  if (FOwner.HandleAllocated() && !FOwner.IsLoading()) FOwner.Invalidate();
}

void TVTColors::Assign(const TVTColors& Source) {
  std::copy(std::begin(Source.FColors), std::end(Source.FColors), std::begin(FColors));
  // One repaint covers the whole table, and inside an update lock none is asked for.
  if (FOwner.GetUpdateCount() == 0) FOwner.Invalidate();
}

// ---- Simple properties ---------------------------------------------------------------------

void TBaseVetraTree::SetIndent(uint32_t Value) {
  if (Value == FIndent) return;
  FIndent = Value;
  if (HandleAllocated() && !IsLoading() && FUpdateCount == 0) {
    // Without columns the horizontal range comes from GetMaxRightExtend, which includes the
    // indent, so the scroll bars are worked out again before the repaint.
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TBaseVetraTree::SetMargin(int32_t Value) {
  if (Value == FMargin) return;
  FMargin = Value;
  if (HandleAllocated() && !IsLoading()) Invalidate();
}

void TBaseVetraTree::SetTextMargin(int32_t Value) {
  if (Value == FTextMargin) return;
  FTextMargin = Value;
  if (!IsLoading()) Invalidate();
}

void TBaseVetraTree::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  if (!IsLoading()) Invalidate();
}

void TBaseVetraTree::SetSelectionCurveRadius(int32_t Value) {
  if (Value == FSelectionCurveRadius) return;
  FSelectionCurveRadius = Value;
  if (HandleAllocated() && !IsLoading()) Invalidate();
}

void TBaseVetraTree::SetAnimationDuration(uint32_t Value) {
  if (Value == FAnimationDuration) return;
  FAnimationDuration = Value;
  TVTAnimationOptions options = FOptions.AnimationOptions();
  // The duration also drives the option: 0 switches toAnimatedToggle off and any other value
  // switches it on, even if it was off before.
  if (Value == 0)
    options.Exclude(TVTAnimationOption::toAnimatedToggle);
  else
    options.Include(TVTAnimationOption::toAnimatedToggle);
  FOptions.SetAnimationOptions(options);
}

void TBaseVetraTree::SetFocusedColumn(TColumnIndex Value) {
  if (Value == FFocusedColumn) return;
  if (Value != NoColumn && !FHeader.Columns().IsValidColumn(Value)) return;
  // A refusal comes before anything has changed, so it leaves the focus and the display as they
  // were.
  if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, Value)) return;
  InvalidateColumn(FFocusedColumn);
  InvalidateColumn(Value);
  // Must be set before the scrolling below, because ScrollIntoView reads FFocusedColumn to decide
  // which column to bring into view.
  FFocusedColumn = Value;
  // The focused cell comes into view (horizontally too), centred under toCenterScrollIntoView.
  if (FFocusedNode != nullptr &&
      ScrollIntoView(FFocusedNode, FOptions.SelectionOptions().Contains(TVTSelectionOption::toCenterScrollIntoView), true))
    InvalidateNode(FFocusedNode);
  if (FDropTargetNode != nullptr) InvalidateNode(FDropTargetNode);
  DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseVetraTree::SetBottomSpace(uint32_t Value) {
  if (Value == FBottomSpace) return;
  FBottomSpace = Value;
  // The extra space enters the range in UpdateVerticalRange, which the scroll bar update calls
  // first.
  UpdateVerticalScrollBar(true);
}

void TBaseVetraTree::DoColumnResize(TColumnIndex Column) {
  if (IsLoading() || !HandleAllocated()) return;
  // A multi-line row wraps its text to the column width: its height is measured again.
  for (PVetraNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node))
    if (node->States.Contains(vsInitialized) && node->States.Contains(vsMultiline))
      node->States.Exclude(vsHeightMeasured);
  // The total column width is the horizontal range, so it changes with the column.
  UpdateHorizontalScrollBar(true);
  const TVTHeaderStates& states = FHeader.States();
  const bool spreading = states.Contains(TVTHeaderState::htsSpreading);
  if (FHeader.Columns().IsValidColumn(Column)) {
    // Every cell from the column on moves or changes width; the columns before it stay.
    // The column's edge is taken where the rows show it (scrolled unless fixed).
    TRect r = GetClientRect();
    // GetClientRect leaves the header height out at the bottom; adding it back makes the rectangle
    // reach the lower edge of the window.
    r.Bottom += HeaderHeightIfVisible();
    if (!FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns)) {
      const TRect column = FHeader.ColumnClientRect(Column);
      if (UseRightToLeftAlignment())
        r.Right = column.Right;
      else
        r.Left = column.Left;
    }
    InvalidateRect(&r);
    FHeader.Invalidate(Column);
  }
  // While the user drags a column's edge the rows follow the mouse, not the next paint.
  if (states.Contains(TVTHeaderState::htsWidthTracking) && !spreading) UpdateWindowNow();
  if (FUpdateCount == 0) UpdateDesigner();
  if (!spreading && OnColumnResize) OnColumnResize(FHeader, Column);
}

// ---- Client area and header rectangle --------------------------------------------------------

void TBaseVetraTree::SetBounds(int32_t Width, int32_t Height) {
  FWidth = Width;
  FHeight = Height;
}

int32_t TBaseVetraTree::HeaderHeightIfVisible() const {
  return FHeader.Options().Contains(hoVisible) ? FHeader.Height() : 0;
}

// Gives the size of the rows area but keeps the window's top: with a window 300 high and a header
// of 24 it runs from 0 to 276. Callers that need window coordinates move it down by the header
// height.
TRect TBaseVetraTree::GetClientRect() const {
  TRect r = GetWindowClientRect();
  if (HandleAllocated()) r.Bottom = std::max(r.Top, r.Bottom - HeaderHeightIfVisible());
  return r;
}

// The header strip spans the top of the client area; it has no height while it is hidden.
void TBaseVetraTree::UpdateHeaderRect() {
  const TRect client = GetWindowClientRect();
  FHeaderRect = Rect(client.Left, client.Top, client.Right, client.Top + HeaderHeightIfVisible());
  if (FHeaderRect.IsEmpty()) FHeaderRect.Bottom = FHeaderRect.Top;
}

// ---- Position cache ---------------------------------------------------------------------------

uint32_t TBaseVetraTree::CalculateCacheEntryCount() const {
  if (FVisibleCount < 2) return 0;
  // One entry for each CacheThreshold rows, rounded up: one row more than the threshold already
  // needs a second entry. The closing entry is added separately.
  return (FVisibleCount + CacheThreshold - 1) / CacheThreshold;
}

void TBaseVetraTree::ValidateCache() {
  // A cache that nothing has made stale stays in use: dropping it here would leave every
  // later position look-up walking from the first row until the next structural change.
  if (!FUpdate.Contains(tsValidationNeeded) && FUpdate.Contains(tsUseCache)) return;
  InterruptValidation();
  // Zero makes DoValidateCache start with an empty cache. ResumeValidation follows because a stop
  // request still standing would end the walk before its first row.
  FPositionCacheValidatedNodes = 0;
  FUpdate.ResumeValidation();
  // With no more visible rows than CacheThreshold a plain walk is short enough, so no cache is
  // built and the look-ups start from the first row.
  if (!FUpdate.Contains(tsValidationNeeded) || FVisibleCount <= CacheThreshold) return;
  FUpdate.BeginValidating();
  try {
    // Only a walk that ran without being stopped turns the cache on; after an interrupted one the
    // look-ups go on walking.
    if (DoValidateCache()) FUpdate.UseCache();
  } catch (...) {
    FUpdate.EndValidating();
    throw;
  }
  FUpdate.EndValidating();
}

// Walks the visible rows once from the top and stores every CacheThreshold-th row with its top
// position. Returns false when it was stopped or there was no row.
bool TBaseVetraTree::DoValidateCache() {
  if (FUpdate.Contains(tsStopValidation)) return false;
  if (FPositionCacheValidatedNodes == 0) FPositionCache.clear();
  const uint32_t capacity = CalculateCacheEntryCount();
  FPositionCache.resize(capacity);
  FPositionCacheValidatedNodes = 0;
  PVetraNode node = GetFirstVisibleNoInit(nullptr, true, false);
  // In the normal order a row without shown children is followed by its next sibling when that
  // one is shown and not filtered out: the common step of a long list, taken here without the
  // general walk.
  const bool normalOrder = !ChildrenAbove(true);
  // The sum is kept in 64 bits and cut to 32 bits only when an entry is stored.
  uint64_t position = 0;
  uint32_t row = 0;
  bool passed = false;
  bool stopped = false;
  while (node != nullptr) {
    // Asked for each row because the walk can call handlers, and one of them may hide or show a
    // node, which interrupts the validation.
    if (FUpdate.Contains(tsStopValidation)) {
      stopped = true;
      break;
    }
    // The entry is stored before the row's own height is added, so AbsoluteTop is the top of the
    // row. The first row gets an entry with position 0.
    if (row % CacheThreshold == 0) {
      // The capacity comes from FVisibleCount. Should the walk find more rows than that count
      // promises, it ends here instead of writing past the array.
      if (FPositionCacheValidatedNodes >= capacity) break;
      FPositionCache[FPositionCacheValidatedNodes++] = {node, static_cast<uint32_t>(position)};
    }
    FetchAheadOfWalk(node);
    // May measure the row through OnMeasureItem, so the walk works with final heights and not with
    // defaults.
    position += GetNodeHeight(node);
    passed = true;
    // The general walk takes over whenever the next sibling might not be the next row. The plain
    // vsFiltered flag is enough for this test: under toShowFilteredNodes it only costs the slower
    // step.
    PVetraNode next = Links().NextSibling(node);
    if (!normalOrder || node->States.Contains(vsExpanded) || next == nullptr ||
        !next->States.Contains(vsVisible) || next->States.Contains(vsFiltered))
      next = GetNextVisibleNoInit(node, true);
    if (next == nullptr) break;
    node = next;
    ++row;
  }
  // No closing entry and no success: the entries so far belong to a state that has since changed.
  if (stopped) return false;
  FPositionCache.resize(FPositionCacheValidatedNodes);
  FPositionCache.push_back({node, static_cast<uint32_t>(position)});
  // Measuring during the walk may have changed the total height, and with it the vertical range.
  if (passed && FOptions.MiscOptions().Contains(toVariableNodeHeight)) UpdateScrollBars(true);
  return passed;
}

// The look-ups search the entries stored every CacheThreshold rows only. The closing entry
// marks where the walk ended (for a complete walk the last row with the total height, which is
// not that row's top) and is no starting point.
namespace {

// The last of the first Count entries for which NotAfter holds (it holds for a prefix).
template <typename Predicate>
PVetraNode LastEntryWhere(const TCache& Cache, size_t Count, uint32_t& CurrentPos, Predicate NotAfter) {
  // Count leaves out the closing entry, and the limit to the real size protects a cache that has
  // been emptied since.
  const auto end = Cache.begin() + static_cast<std::ptrdiff_t>(std::min(Count, Cache.size()));
  // A binary search, since the entries lie in display order. With tops 0, 720 and 1440 the
  // position 1000 gives the entry at 720, from where the caller walks on row by row.
  const auto after = std::partition_point(Cache.begin(), end, NotAfter);
  // Every entry lies after the wanted place, or there are none; null tells the caller to walk
  // without the cache.
  if (after == Cache.begin()) {
    CurrentPos = 0;
    return nullptr;
  }
  CurrentPos = std::prev(after)->AbsoluteTop;
  return std::prev(after)->Node;
}

}  // namespace

// Finds the last cached row at or above Node in display order. CurrentPos receives the top of the
// row returned, not that of Node.
PVetraNode TBaseVetraTree::FindInPositionCache(PVetraNode Node, uint32_t& CurrentPos) {
  return LastEntryWhere(FPositionCache, FPositionCacheValidatedNodes, CurrentPos, [&](const TCacheEntry& e) {
    return CompareNodePositions(e.Node, Node, true) <= 0;
  });
}

PVetraNode TBaseVetraTree::FindInPositionCache(uint32_t Position, uint32_t& CurrentPos) {
  return LastEntryWhere(FPositionCache, FPositionCacheValidatedNodes, CurrentPos,
                        [&](const TCacheEntry& e) { return e.AbsoluteTop <= Position; });
}

// Negative when Node1 is displayed before Node2, positive when after, 0 for the same node. The
// position cache is searched with this order, so it must agree with the order of the visible walk.
int32_t TBaseVetraTree::CompareNodePositions(PVetraNode Node1, PVetraNode Node2, bool ConsiderChildrenAbove) {
  if (Node1 == Node2) return 0;
  const bool above = ChildrenAbove(ConsiderChildrenAbove);
  // A node against its own ancestor is settled first: the ancestor comes first, or last when
  // children are shown above it. The climb below would bring such a pair to one and the same node.
  if (HasAsParent(Node1, Node2)) return above ? -1 : 1;
  if (HasAsParent(Node2, Node1)) return above ? 1 : -1;
  const TNodeLinks links = Links();
  uint32_t level1 = GetNodeLevel(Node1);
  uint32_t level2 = GetNodeLevel(Node2);
  // The deeper node climbs to the other's level, then both climb until they are siblings. For x
  // under A1 and the node A2, both under A, x is replaced by A1, and the indexes 0 and 1 give -1.
  for (; level1 > level2; --level1) Node1 = links.Parent(Node1);
  for (; level2 > level1; --level2) Node2 = links.Parent(Node2);
  while (links.Parent(Node1) != links.Parent(Node2)) {
    Node1 = links.Parent(Node1);
    Node2 = links.Parent(Node2);
  }
  // Subtracted in 64 bits, as 0 - 1 on unsigned indexes would wrap to a large positive number.
  return static_cast<int32_t>(static_cast<int64_t>(links.SiblingIndex(Node1)) -
                              static_cast<int64_t>(links.SiblingIndex(Node2)));
}

// By the roots' sibling indexes: a plain array, no hashing of a million pointers.
void TBaseVetraTree::RebuildRootNodeIndicesCache() {
  const TNodeLinks links = Links();
  // Filled with 0, which is what hidden roots keep. With the roots A, B and C and B hidden, the
  // array becomes 0, 0, 1.
  FRootIndexCache.assign(GetRootNodeCount(), 0);
  uint32_t index = 0;
  for (PVetraNode node = links.FirstTopLevel(); node != nullptr; node = links.NextSibling(node))
    if (GetVisible(node)) {
      if (!node->States.Contains(vsInitialized)) InitNode(node);
      // The bound guards against a sibling index beyond the count taken before the loop. The
      // running number advances only for a root that is stored.
      if (links.SiblingIndex(node) < FRootIndexCache.size()) FRootIndexCache[links.SiblingIndex(node)] = index++;
    }
  FRootIndexCacheDirty = false;
}

uint32_t TBaseVetraTree::GetVisibleRootNodeIndex(PVetraNode Node) {
  const TNodeLinks links = Links();
  // A node below the top level gives 0, which is also the index of the first shown root.
  if (Node == nullptr || !links.IsTopLevel(Node)) return 0;
  if (FRootIndexCacheDirty) RebuildRootNodeIndicesCache();
  // A hidden root has 0.
  const uint32_t index = links.SiblingIndex(Node);
  return index < FRootIndexCache.size() ? FRootIndexCache[index] : 0;
}

PVetraNode TBaseVetraTree::InternalGetNodeAt(int32_t X, int32_t Y) {
  int32_t top = 0;
  return InternalGetNodeAt(X, Y, true, top);
}

// Finds the row at a height and puts its top into NodeTop. X plays no part, and NodeTop stays
// untouched when no row is found. A relative Y counts from the top of the rows area, without the
// header; a negative one is taken as 0.
PVetraNode TBaseVetraTree::InternalGetNodeAt(int32_t /*X*/, int32_t Y, bool Relative, int32_t& NodeTop) {
  int64_t absolute = std::max(Y, 0);
  // FOffsetY is zero or negative, so subtracting it moves down into the content: Y 10 with an
  // offset of -100 looks at position 110.
  if (Relative) absolute -= FOffsetY;
  const TNodeLinks links = Links();
  PVetraNode node = nullptr;
  uint32_t cached = 0;
  if (FUpdate.Contains(tsUseCache))
    node = FindInPositionCache(static_cast<uint32_t>(std::min<int64_t>(absolute, UINT32_MAX)), cached);
  int64_t position = cached;
  // Without a cached starting point the walk begins at the first row; with one it normally passes
  // only the rows up to the next entry.
  if (node == nullptr) {
    node = GetFirstVisibleNoInit(nullptr, true, false);
    position = 0;
  }
  while (node != nullptr) {
    const int64_t height = links.RowHeight(node);
    // The row's lower edge belongs to the next row: with rows of 18, position 17 is in the first
    // and 18 in the second. A row of height 0 is never hit.
    if (absolute < position + height) {
      NodeTop = ClampToInt32(Relative ? position + FOffsetY : position);
      return node;
    }
    position += height;
    node = GetNextVisibleNoInit(node, true);
  }
  return nullptr;
}

// ---- Display rectangles ---------------------------------------------------------------------

TRect TBaseVetraTree::GetDisplayRect(PVetraNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped,
                                     bool ApplyContentMargin) {
  // An empty rectangle stands for a node that has no row: null, the root, or a node that is hidden
  // or filtered out.
  if (IsRootOrNil(Node)) return {};
  const bool isMain = Column == NoColumn || Column == FHeader.MainColumn();
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  if (!GetEffectivelyVisible(Node)) return {};

  int32_t indent = 0;
  if (!FOptions.PaintOptions().Contains(toFixedIndent)) {
    const TNodeLinks links = Links();
    // One walk does two jobs: it adds an indent for each level below the top, and it gives up as
    // soon as an ancestor is hidden or collapsed. A node two levels below a top-level node has an
    // indent of 36 when FIndent is 18. Outside the main column the indent stays 0.
    for (PVetraNode run = Node; run != links.Root(); run = links.Parent(run)) {
      if (!run->States.Contains(vsVisible)) return {};
      if (links.IsTopLevel(run)) continue;
      if (!links.Parent(run)->States.Contains(vsExpanded)) return {};
      if (isMain) indent += static_cast<int32_t>(FIndent);
    }
  }

  int64_t top = 0;
  PVetraNode run = nullptr;
  uint32_t cached = 0;
  // From a cached row the walk goes down to Node; otherwise it goes up from Node to the first row.
  // Both add the heights of the rows above Node, the second at a cost that grows with its distance
  // from the top.
  if (FUpdate.Contains(tsUseCache)) run = FindInPositionCache(Node, cached);
  if (run != nullptr) {
    top = cached;
    for (; run != nullptr && run != Node; run = GetNextVisibleNoInit(run, true)) top += GetNodeHeight(run);
  } else {
    for (run = GetPreviousVisibleNoInit(Node, true); run != nullptr; run = GetPreviousVisibleNoInit(run, true))
      top += GetNodeHeight(run);
  }

  TRect r = Rect(0, ClampToInt32(top), std::max(ClientWidth(), FRangeX),
                 ClampToInt32(top + Links().RowHeight(Node)));
  TVetraTreeColumns& columns = FHeader.Columns();
  if (Column == NoColumn || !columns.IsValidColumn(Column)) {
    // A whole row moves with the horizontal scrolling. The column branch applies only the vertical
    // offset, because the column bounds are already used as client positions.
    OffsetRect(r, -FEffectiveOffsetX, FOffsetY);
  } else {
    int32_t left = 0;
    int32_t right = 0;
    columns.GetColumnBounds(Column, left, right);
    r.Left = left;
    r.Right = right - 1;
    OffsetRect(r, 0, FOffsetY);
  }

  if (TextOnly) {
    // Sums what lies before the text. With an indent of 36, a margin of 4, toShowRoot and FIndent
    // 18 the text starts at 36 + 4 + 18 = 58, plus the check box and images, each with a gap of 2.
    int32_t offset = indent + FMargin;
    if (isMain && FOptions.PaintOptions().Contains(toShowRoot)) offset += static_cast<int32_t>(FIndent);
    // The text starts after the check box and the images painted before it.
    if (isMain && FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) && HasCheckImages() &&
        Node->CheckType != TCheckType::ctNone)
      offset += GetRealCheckImagesWidth() + 2;
    if (HasStateImages() && HasImage(Node, TVTImageKind::ikState, Column)) offset += GetRealStateImagesWidth() + 2;
    if (HasImages() && HasImage(Node, TVTImageKind::ikNormal, Column)) offset += GetNodeImageSize(Node).cx + 2;
    const bool withColumn = columns.IsValidColumn(Column);
    TAlignment alignment = withColumn ? columns[Column].Alignment() : FAlignment;
    const bool rtl = (withColumn ? columns[Column].BiDiMode() : FBiDiMode) != TBiDiMode::bdLeftToRight;
    // Right to left, the same space is taken from the right side and the alignment is turned round
    // with it.
    if (rtl) {
      r.Right -= offset;
      alignment = ChangeBiDiModeAlignment(alignment);
    } else {
      r.Left += offset;
    }
    const int32_t textWidth = DoGetNodeWidth(Node, Column);
    if (ApplyContentMargin) ApplyCellContentMargin(Node, Column, r);
    if (Unclipped) {
      // Text wider than its cell is put at the side where reading starts, whatever the column's
      // alignment, so the unclipped rectangle grows towards the end of the text.
      if (textWidth > r.Width()) alignment = rtl ? TAlignment::taRightJustify : TAlignment::taLeftJustify;
      switch (alignment) {
        case TAlignment::taRightJustify: r.Left = r.Right - textWidth; break;
        case TAlignment::taCenter:
          r.Left = (r.Left + r.Right - textWidth) / 2;
          r.Right = r.Left + textWidth;
          break;
        case TAlignment::taLeftJustify: r.Right = r.Left + textWidth - 1; break;
      }
    } else if (textWidth < r.Width()) {
      switch (alignment) {
        case TAlignment::taRightJustify: r.Left = r.Right - textWidth; break;
        case TAlignment::taCenter:
          r.Left = (r.Left + r.Right - textWidth) / 2;
          r.Right = r.Left + textWidth;
          break;
        case TAlignment::taLeftJustify: r.Right = r.Left + textWidth; break;
      }
    }
  }
  // The result is in window coordinates, below the header; callers that compare it with
  // ClientHeight or compute an offset subtract the header height again.
  if (FHeader.Options().Contains(hoVisible)) OffsetRect(r, 0, FHeader.Height());
  return r;
}

// The width of a tree without columns, taken from the rows now in view only. It can therefore
// change with each vertical scroll, which is why DoSetOffsetXY updates the horizontal bar after
// one.
int32_t TBaseVetraTree::GetMaxRightExtend() {
  PVetraNode node = InternalGetNodeAt(0, 0);
  if (node == nullptr) return FMargin;
  const TNodeLinks links = Links();
  const int32_t rootIndent = FOptions.PaintOptions().Contains(toShowRoot) ? 1 : 0;
  int64_t textLeft = static_cast<int64_t>(FIndent) * (static_cast<int32_t>(GetNodeLevel(node)) + rootIndent);
  // The room for images is taken once, from the first row in view, while the check box is added
  // for each row that has one.
  if (HasStateImages()) textLeft += GetRealStateImagesWidth() + 2;
  if (HasImages()) textLeft += GetNodeImageSize(node).cx + 2;
  const bool checkBoxes = FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) && HasCheckImages();
  int64_t maxRight = 0;
  int64_t height = 0;
  const int32_t clientHeight = ClientHeight();
  while (node != nullptr) {
    if (!node->States.Contains(vsInitialized)) InitNode(node);
    const int64_t checkWidth =
        checkBoxes && node->CheckType != TCheckType::ctNone ? GetRealCheckImagesWidth() + 2 : 0;
    maxRight = std::max(maxRight, textLeft + checkWidth + DoGetNodeWidth(node, NoColumn) +
                                      DoGetNodeExtraWidth(node, NoColumn));
    height += links.RowHeight(node);
    if (height > clientHeight) break;
    PVetraNode next = GetNextVisible(node, true);
    // The left edge follows the rows by the difference in level, so no row has to count its depth
    // again.
    if (next != nullptr) textLeft += static_cast<int64_t>(CountLevelDifference(node, next)) * FIndent;
    node = next;
  }
  return ClampToInt32(maxRight + FMargin);
}

// ---- Offsets and ranges ---------------------------------------------------------------------

// The horizontal offset as the scroll bar sees it: a right-to-left tree starts scrolled to its
// right end. Columns narrower than the window do not scroll: the gap on their left is the
// right-to-left offset's, so the range less the client width never makes this negative.
void TBaseVetraTree::UpdateEffectiveOffsetX() {
  // With a range of 1000 and a client width of 400, a right-to-left tree with FOffsetX 0 has 600
  // here, its right end, and with -600 it has 0. Left to right, an offset of -150 simply gives
  // 150.
  FEffectiveOffsetX = std::max(UseRightToLeftAlignment() ? FRangeX - ClientWidth() + FOffsetX : -FOffsetX, 0);
}

// The header lies in the client area beside the vertical scroll bar, as the rows do, so header
// cells and row cells share one offset whether or not the bar is shown. ExcludeScrollBar would
// take the bar's width off for the rows under a header that spanned the bar; ours never does.
int32_t TBaseVetraTree::ComputeRTLOffset(bool /*ExcludeScrollBar*/) const {
  // The gap beside columns that do not fill the header: a header of 500 over a range of 300 leaves
  // 200, and a range wider than the header leaves 0.
  const int32_t headerWidth = FHeaderRect.Width();
  return headerWidth >= FRangeX ? headerWidth - FRangeX : 0;
}

void TBaseVetraTree::SetBiDiMode(TBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  // The effective offset depends on the direction, so it is renewed before the columns are told
  // and possibly reordered.
  UpdateEffectiveOffsetX();
  TVetraTreeColumns& columns = FHeader.Columns();
  for (TColumnIndex i = 0; i < columns.Count(); ++i) columns[i].ParentBiDiModeChanged();
  if (FOptions.AutoOptions().Contains(TVTAutoOption::toAutoBidiColumnOrdering)) columns.ReorderColumns(UseRightToLeftAlignment());
  FHeader.Invalidate();
}

void TBaseVetraTree::SetOffsetX(int32_t Value) { DoSetOffsetXY({Value, FOffsetY}, kAllScrollUpdates); }
void TBaseVetraTree::SetOffsetY(int32_t Value) { DoSetOffsetXY({FOffsetX, Value}, kAllScrollUpdates); }
void TBaseVetraTree::SetOffsetXY(int32_t X, int32_t Y) { DoSetOffsetXY({X, Y}, kAllScrollUpdates); }

bool TBaseVetraTree::DoSetOffsetXY(TPoint Value, const TScrollUpdateOptions& Options, const TRect* ClipRect) {
  // Offsets run from client size less range up to 0: a client of 400 and a range of 1000 allow
  // -600 to 0. The limit to 0 comes last, so content smaller than the view, where the lower bound
  // is positive, stays at 0.
  const int32_t x = std::min<int32_t>(std::max<int32_t>(Value.X, ClientWidth() - FRangeX), 0);
  const int32_t y = std::min<int32_t>(std::max<int32_t>(Value.Y, ClientHeight() - FRangeY), 0);
  int32_t deltaX = x - FOffsetX;
  // Right to left, the effective offset grows with FOffsetX, so the pixels move the other way.
  if (UseRightToLeftAlignment()) deltaX = -deltaX;
  const int32_t deltaY = y - FOffsetY;
  // This also ends the mutual calls: the scroll bar updates set the offset again, and an unchanged
  // offset stops here.
  if (deltaX == 0 && deltaY == 0) return false;
  FOffsetX = x;
  FOffsetY = y;
  UpdateEffectiveOffsetX();
  CancelHint();
  if (FUpdateCount == 0) {
    const int32_t headerHeight = HeaderHeightIfVisible();
    // During a toggle no pixels are moved, because ToggleNode repaints the affected rows itself.
    if (Options.Contains(suoScrollClientArea) && !FUpdate.Contains(tsToggling)) {
      const int32_t fixed = FHeader.UseColumns() ? FHeader.Columns().GetVisibleFixedWidth() : 0;
      // Fixed columns must stay in place in a horizontal move, so only the area to their right is
      // shifted.
      if (deltaX != 0 && fixed > 0) {
        TRect r = GetClientRect();
        r.Left = fixed;
        OffsetRect(r, 0, headerHeight);
        ScrollWindowRect(deltaX, 0, r);
        if (deltaY != 0) ScrollWindowRect(0, deltaY, r);
      } else {
        TRect r = ClipRect != nullptr ? *ClipRect : GetClientRect();
        OffsetRect(r, 0, headerHeight);
        ScrollWindowRect(deltaX, deltaY, r);
      }
    }
    if (Options.Contains(suoUpdateNCArea)) {
      const bool repaint = Options.Contains(suoRepaintScrollBars);
      const TScrollStyle bars = FScrollBarOptions.ScrollBars();
      const bool horizontalBars = bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth;
      if (deltaX != 0) {
        if (Options.Contains(suoRepaintHeader) && FHeader.Options().Contains(hoVisible)) FHeader.Invalidate();
        if (!FUpdate.Contains(tsSizing) && horizontalBars) UpdateHorizontalScrollBar(repaint);
      }
      // While the user drags the thumb the bar already leads the offset; setting it from here
      // would interfere with the drag.
      if (deltaY != 0 && !FUpdate.Contains(tsSizing) && !FGesture.Contains(tsThumbTracking)) {
        UpdateVerticalScrollBar(repaint);
        // Without columns the horizontal range depends on the rows in view, and those have just
        // changed.
        if (!FHeader.UseColumns() && !FGesture.Contains(tsDrawSelecting)) UpdateHorizontalScrollBar(repaint);
      }
    }
  }
  if (!FGesture.Contains(tsWheelScrolling)) UpdateHotTrackAfterScroll();
  // Raised even inside an update lock, where nothing was drawn. The horizontal delta has the sign
  // of the movement on screen.
  DoScroll(deltaX, deltaY);
  return true;
}

void TBaseVetraTree::DoScroll(int32_t DeltaX, int32_t DeltaY) {
  if (OnScroll) OnScroll(*this, DeltaX, DeltaY);
}

void TBaseVetraTree::DoShowScrollBar(TScrollBarKind Bar, bool Show) {
  if (OnShowScrollBar) OnShowScrollBar(*this, Bar, Show);
}

// The root's own row is not shown; the range is what its children cover (at least one
// default row) plus the extra space below the last row. The root's totals stay untouched.
void TBaseVetraTree::UpdateVerticalRange() {
  const TNodeLinks links = Links();
  const int64_t total = std::max<int64_t>(links.TotalHeight(links.Root()), FDefaultNodeHeight);
  // For ten rows of 18 the root's total is 198 with its own row of 18; a bottom space of 20 gives
  // 198 + 20 - 18 = 200.
  FRangeY = ClampToInt32(total + FBottomSpace - links.RowHeight(links.Root()));
}

void TBaseVetraTree::UpdateHorizontalRange() {
  if (!HandleAllocated()) return;
  // With columns the range is their total width. Without them the rows in view are measured, which
  // may initialise nodes and ask the width handlers.
  FRangeX = FHeader.UseColumns() ? FHeader.Columns().TotalWidth() : GetMaxRightExtend();
}

void TBaseVetraTree::UpdateRanges() {
  UpdateVerticalRange();
  UpdateHorizontalRange();
}

void TBaseVetraTree::UpdateScrollBars(bool DoRepaint) {
  if (!HandleAllocated()) return;
  // The vertical bar goes first: it may move the offset, and without columns the horizontal range
  // is measured from the row then at the top.
  UpdateVerticalScrollBar(DoRepaint);
  UpdateHorizontalScrollBar(DoRepaint);
}

void TBaseVetraTree::UpdateVerticalScrollBar(bool /*DoRepaint*/) {
  if (!HandleAllocated() || FUpdate.Contains(tsUpdating)) return;
  UpdateVerticalRange();
  const TScrollStyle bars = FScrollBarOptions.ScrollBars();
  if (bars == TScrollStyle::ssVertical || bars == TScrollStyle::ssBoth) {
    int32_t position = 0;
    const int32_t page = std::max(ClientHeight(), 0);
    if (ClientHeight() < FRangeY || FScrollBarOptions.AlwaysVisible()) {
      DoShowScrollBar(sbVertical, true);
      position = SetScrollBar(sbVertical, FRangeY, page, -FOffsetY, ClientHeight() < FRangeY);
    } else {
      DoShowScrollBar(sbVertical, false);
      SetScrollBar(sbVertical, 0, 0, 0, false);
    }
    // The position the bar accepted goes back into the offset, so both agree after the range has
    // shrunk. A hidden bar leaves position 0 and brings the content back to the top.
    SetOffsetY(-position);
  } else {
    DoShowScrollBar(sbVertical, false);
    // Without a bar of this kind the current offset is still passed through, so that it is clamped
    // to the new range.
    DoSetOffsetXY({FOffsetX, FOffsetY}, kAllScrollUpdates);
  }
}

void TBaseVetraTree::UpdateHorizontalScrollBar(bool /*DoRepaint*/) {
  if (!HandleAllocated() || FUpdate.Contains(tsUpdating)) return;
  UpdateHorizontalRange();
  // Must follow the range and precede the bar, since right to left the effective offset is
  // computed from FRangeX and then handed over as the bar's position.
  UpdateEffectiveOffsetX();
  const TScrollStyle bars = FScrollBarOptions.ScrollBars();
  if (bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth) {
    int32_t position = 0;
    const int32_t page = std::max(ClientWidth(), 0);
    if (ClientWidth() < FRangeX || FScrollBarOptions.AlwaysVisible()) {
      DoShowScrollBar(sbHorizontal, true);
      position = SetScrollBar(sbHorizontal, FRangeX, page, FEffectiveOffsetX, ClientWidth() < FRangeX);
    } else {
      DoShowScrollBar(sbHorizontal, false);
      SetScrollBar(sbHorizontal, 0, 0, 0, false);
    }
    // The bar counts from the left edge while FOffsetX depends on the direction, so its position
    // is converted before it is stored.
    SetOffsetX(OffsetXOfScrollPosition(position));
  } else {
    DoShowScrollBar(sbHorizontal, false);
    DoSetOffsetXY({FOffsetX, FOffsetY}, kAllScrollUpdates);
  }
}

// ---- Scrolling into view ----------------------------------------------------------------------

namespace {

// Expands every collapsed ancestor of Node, outermost first.
void ExpandAncestors(TBaseVetraTree& Tree, PVetraNode Node) {
  std::vector<PVetraNode> chain;
  const TNodeLinks links(Tree.GetRoot());
  // The ancestors are collected first and toggled from the outside in, so each is on an expanded
  // path when ToggleNode asks for its display rectangle.
  for (PVetraNode run = links.Parent(Node); run != links.Root(); run = links.Parent(run)) chain.push_back(run);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!(*it)->States.Contains(vsExpanded)) Tree.ToggleNode(*it);
}

}  // namespace

bool TBaseVetraTree::ScrollIntoView(PVetraNode Node, bool Center, bool Horizontally) {
  if (!HandleAllocated() || IsRootOrNil(Node)) return false;
  // Expanding may scroll by itself (toAutoScrollOnExpand); that counts as scrolling too.
  const TPoint before = GetOffsetXY();
  ExpandAncestors(*this, Node);
  const TColumnIndex column =
      FHeader.UseColumns() && FHeader.Columns().IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
  // Under toGridExtensions the whole cell is brought into view, otherwise only the text.
  TRect r = GetDisplayRect(Node, column, !FOptions.MiscOptions().Contains(toGridExtensions));
  OffsetRect(r, 0, -HeaderHeightIfVisible());
  const bool horizontalBarWasVisible = ScrollBarVisible(sbHorizontal);
  const int32_t clientHeight = ClientHeight();
  bool result = GetOffsetXY() != before;
  if (r.Top < 0) {
    // A row 40 above the view with an offset of -100 gives -100 + 40 = -60. Centring adds half the
    // client height.
    SetOffsetY(FOffsetY + (Center ? clientHeight / 2 : 0) - r.Top);
    result = true;
  } else if (Center || r.Bottom > clientHeight) {
    // A lower edge at 430 in a view of 400 changes an offset of -100 to -130. With Center this
    // branch also moves a row that is already in view.
    SetOffsetY(FOffsetY + (Center ? clientHeight / 2 : clientHeight) - r.Bottom);
    // Scrolling can bring wider rows into view and so make the horizontal bar appear, which would
    // cover the row just shown; the content moves up by the bar's height.
    if (!FHeader.UseColumns() && !horizontalBarWasVisible && FRangeX > ClientWidth())
      SetOffsetY(FOffsetY - HorizontalScrollBarHeight());
    result = true;
  }
  // The call stands before the || so that the horizontal scrolling happens even when result is
  // already true.
  if (Horizontally) result = ScrollIntoView(FFocusedColumn, Center) || result;
  return result;
}

bool TBaseVetraTree::ScrollIntoView(TColumnIndex Column, bool Center) {
  TVetraTreeColumns& columns = FHeader.Columns();
  if (!FHeader.UseColumns() || !columns.IsValidColumn(Column)) return false;
  const TVetraTreeColumn& c = columns[Column];
  const int32_t left = c.GetLeft();
  const int32_t right = left + c.Width();
  const int32_t fixed = columns.GetVisibleFixedWidth();
  const int32_t clientWidth = ClientWidth();
  int32_t newOffset = FEffectiveOffsetX;
  if (Center) {
    // Centres the column in the part of the view right of the fixed columns. With offset 100, left
    // 300, width 80, fixed width 50 and client width 400 this gives 100 + 300 - 25 - 200 + 40 =
    // 215.
    newOffset = FEffectiveOffsetX + left - fixed / 2 - clientWidth / 2 + (right - left) / 2;
  } else if (!c.Fixed()) {
    // The least movement that shows the column: a right edge at 450 in a view of 400 adds 50 to
    // the offset. On the left the fixed columns are the border, since they cover what slides under
    // them.
    if (right > clientWidth)
      newOffset = right + FEffectiveOffsetX - clientWidth;
    else if (left < fixed)
      newOffset = FEffectiveOffsetX + left - fixed;
  }
  if (newOffset == FEffectiveOffsetX) return true;
  // The reverse of UpdateEffectiveOffsetX: right to left with a range of 1000 and a client width
  // of 400, an effective offset of 600 is FOffsetX 0.
  SetOffsetX(UseRightToLeftAlignment() ? newOffset + clientWidth - FRangeX : -newOffset);
  return true;
}

PVetraNode TBaseVetraTree::GetTopNode() { return InternalGetNodeAt(0, 0); }

void TBaseVetraTree::SetTopNode(PVetraNode Node) {
  if (IsRootOrNil(Node)) return;
  ExpandAncestors(*this, Node);
  TRect r = GetDisplayRect(Node, FHeader.MainColumn(), true);
  r.Top -= HeaderHeightIfVisible();
  // The offset is clamped to the range, so a node near the end may stop below the top of the view.
  SetOffsetY(FOffsetY - r.Top);
}

// Null when the last row ends above the bottom of the view.
PVetraNode TBaseVetraTree::GetBottomNode() { return InternalGetNodeAt(0, ClientHeight() - 1); }

void TBaseVetraTree::SetBottomNode(PVetraNode Node) {
  if (IsRootOrNil(Node)) return;
  ExpandAncestors(*this, Node);
  const TRect r = GetDisplayRect(Node, FHeader.MainColumn(), true);
  DoSetOffsetXY({FOffsetX, ClientHeight() + FOffsetY - r.Top - static_cast<int32_t>(Links().RowHeight(Node))},
                {suoRepaintScrollBars, suoUpdateNCArea});
}

// Scrolling after a node was expanded or collapsed: HeightDelta is the height its children
// added or removed, Before its display rectangle before the change.
bool TBaseVetraTree::ScrollAfterToggle(PVetraNode Node, bool Expanded, int64_t HeightDelta, const TRect& Before) {
  const TVTAutoOptions& autoOptions = FOptions.AutoOptions();
  const bool childrenAbove = FOptions.PaintOptions().Contains(toChildrenAbove);
  const int64_t clientHeight = ClientHeight();
  auto lowerOffsetY = [&] {
    // Moves the content against the change in height: an expansion by 54 takes an offset of -100
    // to -154, and the collapse, with -54, brings it back.
    SetOffsetY(static_cast<int32_t>(std::clamp<int64_t>(FOffsetY - HeightDelta, INT32_MIN, INT32_MAX)));
  };
  if (!Expanded) {
    // The removed rows were above the node: the content moves down so the node stays put.
    if (childrenAbove) lowerOffsetY();
    // True makes ToggleNode repaint everything; false lets it repaint from the node downwards
    // only.
    return true;
  }
  const bool fits = HeightDelta + Links().RowHeight(Node) <= clientHeight;
  const bool autoScroll = autoOptions.Contains(TVTAutoOption::toAutoScrollOnExpand);
  if (childrenAbove) {
    // The node can stay where it is if it was wholly in view and its new children fit into the
    // space above it. Before is relative to the rows area, so 0 is the upper limit.
    const bool keep = fits && FRangeY >= clientHeight && Before.Top - HeightDelta >= 0 && Before.Bottom <= clientHeight;
    if (keep || !autoScroll)
      lowerOffsetY();
    else if (fits && Before.Bottom <= clientHeight)
      SetTopNode(GetFirstVisible(Node, true, false));
    else
      SetBottomNode(Node);
    return true;
  }
  // The new rows lie below the node, which therefore stays in place without any scrolling.
  if (!autoScroll) return true;
  // The least scrolling that shows the last child; children taller than the view start at the
  // node instead.
  if (fits) return ScrollIntoView(GetLastVisible(Node), false, false);
  SetTopNode(Node);
  return true;
}

// ---- Invalidation -------------------------------------------------------------------------

TRect TBaseVetraTree::InvalidateNode(PVetraNode Node) {
  // The empty rectangle tells the caller that nothing was marked for repainting.
  if (FUpdateCount != 0 || !HandleAllocated() || IsRootOrNil(Node)) return {};
  const TRect r = GetDisplayRect(Node, NoColumn, false);
  InvalidateRect(&r);
  return r;
}

void TBaseVetraTree::InvalidateToBottom(PVetraNode Node) {
  if (FUpdateCount != 0 || !HandleAllocated()) return;
  if (IsRootOrNil(Node)) {
    Invalidate();
    return;
  }
  // GetDisplayRect would initialise the node; a repaint alone is no reason for that, so an
  // uninitialised node is passed over.
  if (!Node->States.Contains(vsInitialized) || !GetEffectivelyVisible(Node)) return;
  TRect r = GetDisplayRect(Node, NoColumn, false);
  const int32_t headerHeight = HeaderHeightIfVisible();
  // The row starts below the view, so what follows it is out of sight too.
  if (r.Top >= ClientHeight() + headerHeight) return;
  // Children shown above the node lie outside the part from its row down, so the top is raised far
  // enough to include them.
  if (FOptions.PaintOptions().Contains(toChildrenAbove) && Node->States.Contains(vsExpanded))
    r.Top -= static_cast<int32_t>(Links().RowHeight(Node) + Links().TotalHeight(Node));
  r.Bottom = ClientHeight() + headerHeight;
  InvalidateRect(&r);
}

void TBaseVetraTree::InvalidateColumn(TColumnIndex Column) {
  if (FUpdateCount != 0 || !HandleAllocated() || !FHeader.Columns().IsValidColumn(Column)) return;
  TRect r = GetClientRect();
  FHeader.Columns().GetColumnBounds(Column, r.Left, r.Right);
  // GetClientRect starts at the window's top; moved down by the header height, the strip covers
  // the rows and leaves the header out.
  OffsetRect(r, 0, HeaderHeightIfVisible());
  InvalidateRect(&r);
}

}  // namespace orv::arbolith
