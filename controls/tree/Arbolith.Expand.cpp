// Expanding and collapsing, row heights and density, and hiding and showing nodes, with the
// totals and visible counts they keep.
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

namespace {

// Row heights of the three densities at 96 dpi.
constexpr int32_t kDensityHeights[] = {18, 24, 30};

}  // namespace

// ---- Expand and collapse, heights, visibility -------------------------------------------------

bool TBaseVetraTree::GetExpanded(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsExpanded);
}

// Considers the node's own vsVisible flag and its ancestors, not the filter: a filtered node can
// still be fully visible here. The root counts as fully visible and null does not.
bool TBaseVetraTree::GetFullyVisible(PVetraNode Node) const {
  if (Node == nullptr) return false;
  if (Node == FRoot) return true;
  return Node->States.Contains(vsVisible) && GetVisiblePath(Node);
}

// Looks only at the ancestors, so the answer is the same whether Node itself is shown or hidden;
// SetVisible relies on this. The walk ends at FRoot, so Node must be linked into this tree.
bool TBaseVetraTree::GetVisiblePath(PVetraNode Node) const {
  if (IsRootOrNil(Node)) return true;
  for (PVetraNode run = Node->Parent; run != FRoot; run = run->Parent)
    if (!run->States.Contains(vsExpanded) || !run->States.Contains(vsVisible)) return false;
  return true;
}

// The vsFiltered flag alone does not take a row out of the view: under toShowFilteredNodes a
// filtered node is shown and counted like the others.
bool TBaseVetraTree::GetEffectivelyFiltered(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsFiltered) &&
         !FOptions.PaintOptions().Contains(toShowFilteredNodes);
}

bool TBaseVetraTree::GetEffectivelyVisible(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsVisible) && !GetEffectivelyFiltered(Node);
}

// Without a handler the expansion is allowed. A handler starts from true and has to clear the flag
// to refuse.
bool TBaseVetraTree::DoExpanding(PVetraNode Node) {
  bool allowed = true;
  if (OnExpanding) OnExpanding(*this, Node, allowed);
  return allowed;
}

void TBaseVetraTree::DoExpanded(PVetraNode Node) {
  if (OnExpanded) OnExpanded(*this, Node);
}

bool TBaseVetraTree::DoCollapsing(PVetraNode Node) {
  bool allowed = true;
  if (OnCollapsing) OnCollapsing(*this, Node, allowed);
  return allowed;
}

// Under toAlwaysSelectNode a collapse must not leave the selection on a row that has just
// disappeared, so it moves to the nearest visible parent.
void TBaseVetraTree::DoCollapsed(PVetraNode Node) {
  if (OnCollapsed) OnCollapsed(*this, Node);
  if (!FOptions.SelectionOptions().Contains(toAlwaysSelectNode)) return;
  PVetraNode firstSelected = GetFirstSelected();
  if (firstSelected != nullptr && !GetFullyVisible(firstSelected)) {
    PVetraNode parent = GetVisibleParent(firstSelected, false);
    // The parent is selected before the old node is deselected, so the selection does not pass
    // through empty. The root cannot take the selection; in that case the count may drop to zero
    // and EnsureNodeSelected picks a node below.
    if (parent != FRoot) SetSelected(parent, true);
    SetSelected(firstSelected, false);
  }
  if (FSelectionCount == 0) EnsureNodeSelected();
}

// Flips the node between expanded and collapsed. Handlers run in the middle of it, so vsToggling
// makes a second call for the same node return at once, while other nodes may still be toggled
// from a handler.
void TBaseVetraTree::ToggleNode(PVetraNode Node) {
  if (IsRootOrNil(Node) || Node->States.Contains(vsToggling) || Node->States.Contains(vsDeleting))
    return;
  // A toggle nested in another one must leave tsToggling set for the outer call; only the
  // outermost call ends it.
  const bool wasToggling = FUpdate.Contains(tsToggling);
  FUpdate.BeginToggling();
  Node->States.Include(vsToggling);
  auto finish = [&] {
    Node->States.Exclude(vsToggling);
    if (!wasToggling) FUpdate.EndToggling();
  };
  try {
    bool allowed = false;
    bool expanded = false;
    // Signed change of the branch height: positive on expanding, negative on collapsing. A node of
    // 18 with three child rows of 18 has a total of 72, so collapsing it gives 18 - 72 = -54.
    int64_t heightDelta = 0;
    // The view keeps the node in place or brings its children into view: that needs the row's
    // place before the change (relative to the rows area).
    const bool adjustScroll = FUpdateCount == 0 && HandleAllocated() && !FUpdate.Contains(tsExpanding) &&
                              !FPaint.Contains(tsPainting);
    TRect before;
    if (adjustScroll) {
      before = GetDisplayRect(Node, NoColumn, false);
      OffsetRect(before, 0, -HeaderHeightIfVisible());
    }
    if (FOptions.AnimationOptions().Contains(TVTAnimationOption::toAnimatedToggle)) PrepareAnimatedToggle(Node);
    if (Node->States.Contains(vsExpanded)) {
      allowed = DoCollapsing(Node);
      if (allowed) {
        const int64_t ownHeight = GetEffectivelyFiltered(Node) ? 0 : Node->NodeHeight;
        heightDelta = ownHeight - static_cast<int64_t>(Node->TotalHeight);
        // With false the value is the new total itself, not a difference. A filtered node keeps a
        // total of 0, since its own row is not shown.
        AdjustTotalHeight(Node, ownHeight, false);
        // CountVisibleChildren returns 0 for a collapsed node, so the count has to be taken while
        // vsExpanded is still set.
        if (GetFullyVisible(Node)) FVisibleCount -= CountVisibleChildren(Node);
        Node->States.Exclude(vsExpanded);
        DoCollapsed(Node);
        if (FOptions.AutoOptions().Contains(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
          DeleteChildren(Node, false);
          // With the children gone, vsHasChildren is what makes the next expansion call
          // InitChildren and build them again.
          Node->States.Include(vsHasChildren);
        }
      }
    } else {
      allowed = DoExpanding(Node);
      if (allowed) {
        // The node is initialised before vsHasChildren is read, and only once the expansion has
        // been allowed.
        if (!Node->States.Contains(vsInitialized)) InitNode(Node);
        if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
        // If no child turns up the node stays collapsed and OnExpanded is not raised, but allowed
        // stays true, so the row is still repainted below.
        if (Node->ChildCount > 0) {
          expanded = true;
          // Each child is measured before its total is read, because measuring can change that
          // total. Hidden children add nothing here; SetVisible adds their height when they are
          // shown later.
          for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling) {
            if (!child->States.Contains(vsVisible)) continue;
            MeasureItemHeight(child);
            heightDelta += child->TotalHeight;
          }
          if (FUpdateCount == 0 && FOptions.AutoOptions().Contains(toAutoSort))
            Sort(Node, FHeader.SortColumn(), FHeader.SortDirection(), false);
          // The flag goes in before the visible count is taken, for CountVisibleChildren would
          // otherwise return 0.
          Node->States.Include(vsExpanded);
          AdjustTotalHeight(Node, heightDelta, true);
          if (GetFullyVisible(Node)) FVisibleCount += CountVisibleChildren(Node);
          DoExpanded(Node);
        }
      }
    }
    if (allowed) {
      InvalidateCache();
      if (FUpdateCount > 0) {
        UpdateRanges();
      } else {
        // The cache was just marked stale; it is rebuilt before the ranges, rectangles and
        // scrolling below ask for row positions.
        ValidateCache();
        if (Node->ChildCount == 0) {
          InvalidateNode(Node);
        } else {
          UpdateRanges();
          UpdateScrollBars(true);
          if (adjustScroll && ScrollAfterToggle(Node, expanded, heightDelta, before))
            Invalidate();
          else
            InvalidateToBottom(Node);
        }
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TBaseVetraTree::PrepareAnimatedToggle(PVetraNode Node) {
  // The toggle itself is not animated; a hint over the rows about to move goes first.
  if (FUpdateCount != 0 || !HandleAllocated()) return;
  // The state before the toggle tells its direction: an expanded node is about to collapse. Inside
  // FullExpand or FullCollapse the matching flag ends the work here.
  const bool collapsing = Node->States.Contains(vsExpanded);
  if (collapsing ? FUpdate.Contains(tsCollapsing) : (FUpdate.Contains(tsExpanding) || FPaint.Contains(tsPainting)))
    return;
  TRect row = GetDisplayRect(Node, NoColumn, false);
  // GetDisplayRect already includes the header height, so the rows area is given in the same
  // coordinates. A row outside it leaves the hint alone.
  const TRect rows = Rect(0, HeaderHeightIfVisible(), ClientWidth(), HeaderHeightIfVisible() + ClientHeight());
  if (!IntersectRect(row, row, rows)) return;
  CancelHint();
}

void TBaseVetraTree::FullExpand(PVetraNode Node) {
  if (FRoot->TotalCount <= 1) return;
  FUpdate.BeginExpanding();
  BeginUpdate();
  try {
    PVetraNode stop = nullptr;
    PVetraNode run = nullptr;
    if (IsRootOrNil(Node)) {
      run = FRoot->FirstChild;
    } else {
      // The walk covers Node's branch and ends at the first node after it: the next sibling of
      // Node or of its nearest ancestor that has one. If A has the single child A1 and is followed
      // by B, starting from A1 gives B as the stop. Null means to the end of the tree.
      run = Node;
      PVetraNode ancestor = Node;
      while (ancestor != FRoot && ancestor->NextSibling == nullptr) ancestor = ancestor->Parent;
      stop = ancestor == FRoot ? nullptr : ancestor->NextSibling;
    }
    // ToggleNode asks DoExpanding before it initialises a node, so the first node is initialised
    // here.
    if (run != nullptr && !run->States.Contains(vsInitialized)) InitNode(run);
    while (run != nullptr && run != stop) {
      if (!run->States.Contains(vsExpanded)) ToggleNode(run);
      run = GetNext(run);
    }
  } catch (...) {
    EndUpdate();
    FUpdate.EndExpanding();
    throw;
  }
  EndUpdate();
  FUpdate.EndExpanding();
}

void TBaseVetraTree::FullCollapse(PVetraNode Node) {
  if (FRoot->TotalCount <= 1) return;
  if (Node == FRoot) Node = nullptr;
  FUpdate.BeginCollapsing();
  BeginUpdate();
  try {
    PVetraNode top = Node == nullptr ? FRoot : Node;
    // Walks backwards without initialising nodes, so in the normal order inner nodes collapse
    // before the ones around them. The current node stays valid, since a toggle frees at most its
    // children. Node itself is left for the step after the loop.
    PVetraNode run = GetLastVisibleNoInit(Node, true, false);
    while (run != nullptr && run != Node && (Node == nullptr || HasAsParent(run, Node))) {
      if (run->States.Contains(vsExpanded) && run->States.Contains(vsHasChildren)) ToggleNode(run);
      run = GetPreviousNoInit(run, true);
    }
    if (top != FRoot && top->States.Contains(vsExpanded) && top->States.Contains(vsHasChildren))
      ToggleNode(top);
  } catch (...) {
    EndUpdate();
    FUpdate.EndCollapsing();
    throw;
  }
  EndUpdate();
  FUpdate.EndCollapsing();
}

void TBaseVetraTree::DoMeasureItem(PVetraNode Node, int32_t& NodeHeight) {
  if (OnMeasureItem) OnMeasureItem(*this, Node, NodeHeight);
}

void TBaseVetraTree::MeasureItemHeight(PVetraNode Node) {
  if (Node->States.Contains(vsHeightMeasured)) return;
  // Set before the handler runs, so a handler that asks for this node's height gets the stored one
  // instead of starting the measuring again. The height is measured anew only once the flag is
  // cleared, as DoColumnResize does.
  Node->States.Include(vsHeightMeasured);
  if (!FOptions.MiscOptions().Contains(toVariableNodeHeight)) return;
  int32_t height = Node->NodeHeight;
  DoMeasureItem(Node, height);
  // A negative height from the handler becomes 0; cast to unsigned as it is, it would turn into a
  // huge row.
  SetNodeHeight(Node, static_cast<uint32_t>(std::max(height, 0)));
}

uint32_t TBaseVetraTree::GetNodeHeight(PVetraNode Node) {
  if (IsRootOrNil(Node)) return 0;
  // Asking for a height may initialise the node and call OnMeasureItem. A node being deleted is
  // spared both and answers with its stored height.
  if (FOptions.MiscOptions().Contains(toVariableNodeHeight) && !Node->States.Contains(vsDeleting)) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    MeasureItemHeight(Node);
  }
  return Node->NodeHeight;
}

// Stores the height and moves the totals by what was stored: from 18 to 24 they grow by 6. It does
// not look at toReadOnly, so SetDensity also works on a read-only tree.
uint32_t TBaseVetraTree::StoreNodeHeight(PVetraNode Node, int64_t Value) {
  const uint16_t stored = ClampHeight(Value);
  const int64_t difference = static_cast<int64_t>(stored) - Node->NodeHeight;
  Node->NodeHeight = stored;
  if (!GetEffectivelyFiltered(Node)) AdjustTotalHeight(Node, difference, true);
  return stored;
}

void TBaseVetraTree::SetNodeHeight(PVetraNode Node, uint32_t Value) {
  if (IsRootOrNil(Node) || FOptions.MiscOptions().Contains(toReadOnly)) return;
  // Rows are at most 16 bits high; the totals move by what is actually stored.
  if (ClampHeight(Value) == Node->NodeHeight) return;
  StoreNodeHeight(Node, Value);
  if (GetEffectivelyFiltered(Node)) return;
  InvalidateCache();
  // DoValidateCache asks for heights and so can arrive here through MeasureItemHeight; validating
  // again from inside that walk would re-enter it. During painting, sizing or an update lock the
  // cache is only left stale.
  if (!FUpdate.Contains(tsValidating) && GetFullyVisible(Node) && FUpdateCount == 0 &&
      !FPaint.Contains(tsPainting) && !FUpdate.Contains(tsSizing)) {
    ValidateCache();
    InvalidateToBottom(Node);
    UpdateScrollBars(true);
  }
}

void TBaseVetraTree::SetDefaultNodeHeight(uint32_t Value) {
  if (Value == 0) Value = static_cast<uint32_t>(Scale96ToFont(25));
  Value = std::min(Value, kMaxNodeHeight);
  if (Value == FDefaultNodeHeight) return;
  // Taken in 64 bits because both heights are unsigned: going from 24 to 18 must give -6. The
  // root's own row carries the default height, so its total moves along; existing nodes keep their
  // heights.
  const int64_t difference = static_cast<int64_t>(Value) - FDefaultNodeHeight;
  FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + difference);
  FRoot->NodeHeight = ClampHeight(FRoot->NodeHeight + difference);
  FDefaultNodeHeight = Value;
  InvalidateCache();
  if (FUpdateCount == 0 && HandleAllocated() && !IsLoading()) {
    ValidateCache();
    UpdateScrollBars(true);
    ScrollIntoView(FFocusedNode, FOptions.SelectionOptions().Contains(toCenterScrollIntoView), true);
    Invalidate();
  }
}

void TBaseVetraTree::SetDensity(TVTDensity Value) {
  if (Value == FDensity) return;
  FDensity = Value;
  // The density's numeric value is the index into kDensityHeights, so the enum and the table must
  // keep the same order.
  const uint32_t height = std::min<uint32_t>(
      static_cast<uint32_t>(Scale96ToFont(kDensityHeights[static_cast<int>(Value)])), kMaxNodeHeight);
  BeginUpdate();
  try {
    // Filtered rows take the new height but, being out of the totals, move no total.
    for (PVetraNode run = GetFirstNoInit(); run != nullptr; run = GetNextNoInit(run))
      if (run->NodeHeight != height) StoreNodeHeight(run, height);
    // Has to come before the root's NodeHeight changes, because the old height is subtracted here.
    // With a total of 1000 and a root row going from 18 to 30 the total becomes 1012.
    FRoot->TotalHeight = static_cast<uint32_t>(FRoot->TotalHeight + height - FRoot->NodeHeight);
    FRoot->NodeHeight = static_cast<uint16_t>(height);
    FDefaultNodeHeight = height;
    // The header follows the rows: one row high, two in a grouped header.
    const bool grouped = FHeader.Options().Contains(TVTHeaderOption::hoGroupView);
    FHeader.SetHeight(static_cast<int32_t>(grouped ? 2 * height : height));
    InvalidateCache();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TBaseVetraTree::GetVisible(PVetraNode Node) {
  if (Node == nullptr) Node = FRoot;
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  return Node->States.Contains(vsVisible);
}

void TBaseVetraTree::SetVisible(PVetraNode Node, bool Value) {
  if (IsRootOrNil(Node) || Node->States.Contains(vsVisible) == Value) return;
  // Showing or hiding a row changes which rows follow each other, so a cache walk under way must
  // not go on.
  InterruptValidation();
  PVetraNode parent = Node->Parent;
  bool needUpdate = false;
  if (Value) {
    Node->States.Include(vsVisible);
    if (parent->States.Contains(vsExpanded)) AdjustTotalHeight(parent, Node->TotalHeight, true);
    if (GetVisiblePath(Node)) {
      // The flag is already set here, so the row itself is counted unless it is filtered out. An
      // expanded node with three shown leaf children adds 4.
      FVisibleCount += CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0);
      needUpdate = true;
    }
    if (!GetEffectivelyFiltered(Node)) parent->States.Exclude(vsAllChildrenHidden);
  } else {
    if (parent->States.Contains(vsExpanded))
      AdjustTotalHeight(parent, -static_cast<int64_t>(Node->TotalHeight), true);
    if (GetVisiblePath(Node)) {
      // Taken before vsVisible is cleared, since GetEffectivelyVisible reads that flag and the row
      // itself would be missing from the count.
      FVisibleCount -= CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0);
      needUpdate = true;
    }
    Node->States.Exclude(vsVisible);
    // Checking the siblings for each hidden node would be repeated work during a bulk change, so
    // inside an update lock the check is deferred.
    if (FUpdateCount == 0) DetermineHiddenChildrenFlag(parent);
    else FUpdate.DeferHiddenChildren();
  }
  InvalidateCache();
  if (needUpdate && FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
}

// Counts the shown rows below Node, without Node itself. A filtered child is not counted but its
// shown children are. The recursion goes as deep as the expanded levels.
uint32_t TBaseVetraTree::CountVisibleChildren(PVetraNode Node) {
  if (!Node->States.Contains(vsExpanded)) return 0;
  uint32_t count = 0;
  for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling) {
    if (!child->States.Contains(vsVisible)) continue;
    count += CountVisibleChildren(child) + (GetEffectivelyFiltered(child) ? 0 : 1);
  }
  return count;
}

void TBaseVetraTree::DetermineHiddenChildrenFlag(PVetraNode Node) {
  bool allHidden = true;
  if (Node->ChildCount > 0) {
    for (PVetraNode child = Node->FirstChild; child != nullptr && allHidden; child = child->NextSibling)
      if (GetEffectivelyVisible(child)) allHidden = false;
  } else {
    // A node without child records but with vsHasChildren may still get children, so they do not
    // count as hidden. Without that flag the node is marked as having none to show.
    allHidden = !Node->States.Contains(vsHasChildren);
  }
  if (allHidden) Node->States.Include(vsAllChildrenHidden);
  else Node->States.Exclude(vsAllChildrenHidden);
}

void TBaseVetraTree::DetermineHiddenChildrenFlagAllNodes() {
  for (PVetraNode run = GetFirstNoInit(); run != nullptr; run = GetNextNoInit(run))
    DetermineHiddenChildrenFlag(run);
}

}  // namespace orv::arbolith
