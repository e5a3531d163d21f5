// Selection and focus: selecting and deselecting nodes, batches and ranges, the focused node and
// column, click selection and the rubber band. No window system here.
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

using enum TShiftStateItem;

// ---- Selection and focus ----------------------------------------------------------------------

bool TBaseVetraTree::GetSelected(PVetraNode Node) const {
  // The answer comes from the node's own state flag, so no search of the selection array is needed
  // and a null node counts as not selected.
  return Node != nullptr && Node->States.Contains(vsSelected);
}

// Binary search that relies on FSelection being sorted by node address. A negative bound stands
// for that end of the whole array. On a miss Index receives the place where the node would be
// inserted; with an empty selection the loop is skipped and that place is 0. Batch removals search
// while marked entries are still in the array, so marking must not disturb the order.
bool TBaseVetraTree::FindNodeInSelection(PVetraNode Node, int32_t& Index, int32_t LowBound,
                                         int32_t HighBound) {
  int32_t low = LowBound < 0 ? 0 : LowBound;
  int32_t high = HighBound < 0 ? static_cast<int32_t>(FSelectionCount) - 1 : HighBound;
  const auto key = reinterpret_cast<uintptr_t>(Node);
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const auto value = reinterpret_cast<uintptr_t>(FSelection[static_cast<size_t>(middle)]);
    if (value == key) {
      Index = middle;
      return true;
    }
    if (value < key) low = middle + 1;
    else high = middle - 1;
  }
  Index = low;
  return false;
}

// Filters the batch, then merges it into FSelection. NewItems is working space: refused entries
// get marked, the rest are packed to the front and sorted, so the caller can't rely on its
// contents afterwards. ForceInsert skips all checks, so its caller must not pass nodes that are
// already selected. False means that nothing was added.
bool TBaseVetraTree::InternalAddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert) {
  const TVTSelectionOptions& options = FOptions.SelectionOptions();
  // The first node of the batch fixes the level or the parent that later nodes must share, unless
  // an earlier selection has fixed it already.
  if (!ForceInsert && NewLength > 0) {
    if (options.Contains(toLevelSelectConstraint) && FLastSelectionLevel == -1)
      FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(NewItems[0]));
    if (options.Contains(toSiblingSelectConstraint) && FRangeAnchor == nullptr)
      FRangeAnchor = NewItems[0];
  }
  for (uint32_t i = 0; i < NewLength; ++i) {
    PVetraNode node = NewItems[i];
    if (!ForceInsert) {
      // Refusing selected nodes also removes duplicates within one batch: the first occurrence
      // sets the flag below and the second is turned away here. The merge itself doesn't look for
      // equal addresses.
      const bool refused =
          node->States.Contains(vsSelected) || node->States.Contains(vsDisabled) ||
          (options.Contains(toLevelSelectConstraint) &&
           static_cast<int32_t>(GetNodeLevel(node)) != FLastSelectionLevel) ||
          (options.Contains(toSiblingSelectConstraint) && FRangeAnchor != nullptr &&
           node->Parent != FRangeAnchor->Parent);
      if (refused) {
        NewItems[i] = Marked(node);
        continue;
      }
    }
    // The flag is set before the event, so a handler sees the node as selected, but FSelection and
    // its count don't include it until the merge below.
    node->States.Include(vsSelected);
    DoAddToSelection(node);
  }
  NewLength = PackArray(NewItems, NewLength);
  if (NewLength == 0) return false;
  // Batches collected in tree order usually come in address order already (nodes are
  // allocated as they are created), so the sort is skipped when one pass finds them sorted.
  const auto byAddress = [](PVetraNode a, PVetraNode b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  };
  // Just the first NewLength entries count; the node cache passed in by the batch methods is
  // usually longer than its contents.
  if (!std::is_sorted(NewItems.begin(), NewItems.begin() + NewLength, byAddress))
    std::sort(NewItems.begin(), NewItems.begin() + NewLength, byAddress);
  // Merge from the back so that the array stays sorted by address.
  FSelection.resize(FSelectionCount + NewLength);
  // Signed indices, because both run down to -1 when their part is used up.
  int64_t from = static_cast<int64_t>(FSelectionCount) - 1;
  int64_t batch = static_cast<int64_t>(NewLength) - 1;
  // With addresses {10, 30} selected and {20, 40} new, the slots are filled from the end with 40,
  // 30 and 20. Then the batch is empty and the loop stops, as 10 is already in its place.
  for (int64_t to = static_cast<int64_t>(FSelectionCount + NewLength) - 1; batch >= 0; --to) {
    if (from >= 0 && reinterpret_cast<uintptr_t>(FSelection[from]) >
                         reinterpret_cast<uintptr_t>(NewItems[batch]))
      FSelection[to] = FSelection[from--];
    else
      FSelection[to] = NewItems[batch--];
  }
  FSelectionCount += NewLength;
  return true;
}

// Wraps the node in a one-element array, so that a single node passes the same constraints as a
// batch. Node must not be null, since the batch version reads its states.
bool TBaseVetraTree::InternalAddToSelection(PVetraNode Node, bool ForceInsert) {
  FSingletonNodeArray[0] = Node;
  const bool added = InternalAddToSelection(FSingletonNodeArray, 1, ForceInsert);
  FSingletonNodeArray[0] = nullptr;  // scratch only: keep no reference to the node
  return added;
}

// A refused node causes neither a repaint nor a change notification.
void TBaseVetraTree::AddToSelection(PVetraNode Node) {
  if (!InternalAddToSelection(Node, false)) return;
  InvalidateNode(Node);
  Change(Node);
}

// Removal step for loops over many nodes. The entry is marked instead of erased, and
// FSelectionCount still includes it, so the caller must run PackArray and store the new count
// after its loop and before adding nodes. A node that isn't found is left alone.
void TBaseVetraTree::InternalRemoveFromSelection(PVetraNode Node) {
  int32_t index = 0;
  if (!FindNodeInSelection(Node, index)) return;
  Node->States.Exclude(vsSelected);
  FSelection[static_cast<size_t>(index)] = Marked(Node);
  DoRemoveFromSelection(Node);
  AdviseChangeEvent(false, Node, crIgnore);
}

// Removal of one node, with the array closed up at once and a change notification at the end,
// unlike the marking version used by the batches.
void TBaseVetraTree::RemoveFromSelection(PVetraNode Node) {
  if (!GetSelected(Node)) return;
  Node->States.Exclude(vsSelected);
  int32_t index = 0;
  if (FindNodeInSelection(Node, index)) {
    FSelection.erase(FSelection.begin() + index);
    if (FSelectionCount > 0) --FSelectionCount;
    FSelection.resize(FSelectionCount);
  }
  if (FSelectionCount == 0) ResetRangeAnchor();
  // Runs while the node is still linked to its neighbours, from which the successor is chosen.
  if (FSelectionCount <= 1) UpdateNextNodeToSelect(Node);
  DoRemoveFromSelection(Node);
  Change(Node);
}

// Empties the selection without calling Change, so that SelectNodes can clear and refill it as one
// step. Packing comes first because marked entries can't be followed as node pointers.
void TBaseVetraTree::InternalClearSelection() {
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  for (uint32_t i = FSelectionCount; i-- > 0;) {
    PVetraNode node = FSelection[i];
    node->States.Exclude(vsSelected);
    DoRemoveFromSelection(node);
  }
  ResetRangeAnchor();
  FSelection.clear();
  FSelectionCount = 0;
  FGesture.DropPendingClear();
}

// With nothing selected there is no notification, and during destruction the selection is left
// untouched.
void TBaseVetraTree::ClearSelection() {
  if (FSelectionCount == 0 || FDestroying) return;
  InternalClearSelection();
  Change(nullptr);
}

void TBaseVetraTree::SetSelected(PVetraNode Node, bool Value) {
  if (IsRootOrNil(Node) || GetSelected(Node) == Value) return;
  if (Value) {
    // The first selected node becomes the anchor before it is added, so the sibling constraint
    // compares it with itself and lets it pass. Without multiple selection the old nodes go first,
    // which gives a change notification of its own.
    if (FSelectionCount == 0) FRangeAnchor = Node;
    else if (!FOptions.SelectionOptions().Contains(toMultiSelect)) ClearSelection();
    AddToSelection(Node);
    // Clearing moves the anchor to the focused node, which may be null; the new node then takes
    // its place.
    if (FRangeAnchor == nullptr) FRangeAnchor = Node;
  } else {
    RemoveFromSelection(Node);
    if (FSelectionCount == 0) ResetRangeAnchor();
  }
  if (GetFullyVisible(Node) && !GetEffectivelyFiltered(Node)) InvalidateNode(Node);
}

// FSelection is in address order, so tree order has to come from a walk over the nodes. With
// Resolve a selected node stands for its whole subtree, and selected descendants are left out.
TNodeArray TBaseVetraTree::GetSortedSelection(bool Resolve) {
  TNodeArray result;
  if (FSelectionCount == 0) return result;
  PVetraNode run = GetFirstNoInit();
  while (run != nullptr) {
    if (!run->States.Contains(vsSelected)) {
      run = GetNextNoInit(run);
      continue;
    }
    result.push_back(run);
    if (!Resolve) {
      run = GetNextNoInit(run);
      continue;
    }
    // Skip the subtree: only the topmost selected nodes are wanted.
    PVetraNode next = nullptr;
    // Climbs until some ancestor has a next sibling. If the selected node is the last child of P
    // and P is followed by Q, the walk goes on at Q. Reaching the root leaves next null and ends
    // the walk.
    for (PVetraNode up = run; up != FRoot; up = up->Parent) {
      if (up->NextSibling != nullptr) {
        next = up->NextSibling;
        break;
      }
    }
    run = next;
  }
  return result;
}

// The anchor falls back to the focused node, and level -1 means that none is fixed, so the next
// batch chooses its own.
void TBaseVetraTree::ResetRangeAnchor() {
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}

// Remembers a substitute in the order next sibling, previous sibling, parent, first child. The
// hidden root is never taken as the parent. A lone top-level node without children leaves null,
// and EnsureNodeSelected then turns to the first visible node.
void TBaseVetraTree::UpdateNextNodeToSelect(PVetraNode Node) {
  if (!FOptions.SelectionOptions().Contains(toAlwaysSelectNode)) return;
  if (Node->NextSibling != nullptr) FNextNodeToSelect = Node->NextSibling;
  else if (Node->PreviousSibling != nullptr) FNextNodeToSelect = Node->PreviousSibling;
  else if (Node->Parent != FRoot) FNextNodeToSelect = Node->Parent;
  else FNextNodeToSelect = Node->FirstChild;
}

void TBaseVetraTree::EnsureNodeSelected() {
  if (!FOptions.SelectionOptions().Contains(toAlwaysSelectNode) || FSelectionCount != 0) return;
  if (FNextNodeToSelect != nullptr) {
    // SetSelected raises the usual events, and its AddToSelection can still refuse the node, for
    // example when it is disabled.
    SetSelected(FNextNodeToSelect, true);
  } else if (Focused()) {
    PVetraNode first = GetFirstVisible();
    if (first != nullptr) SetSelected(first, true);
  }
}

void TBaseVetraTree::DoAddToSelection(PVetraNode Node) {
  if (OnAddToSelection) OnAddToSelection(*this, Node);
}

void TBaseVetraTree::DoRemoveFromSelection(PVetraNode Node) {
  if (OnRemoveFromSelection) OnRemoveFromSelection(*this, Node);
}

bool TBaseVetraTree::DoFocusChanging(PVetraNode OldNode, PVetraNode NewNode, TColumnIndex OldColumn,
                                     TColumnIndex NewColumn) {
  // Starts as true, so without a handler every focus change is allowed.
  bool allowed = true;
  if (OnFocusChanging) OnFocusChanging(*this, OldNode, NewNode, OldColumn, NewColumn, allowed);
  return allowed;
}

void TBaseVetraTree::DoFocusChange(PVetraNode Node, TColumnIndex Column) {
  if (OnFocusChanged) OnFocusChanged(*this, Node, Column);
}

// Moves the focus but doesn't report it: callers compare FFocusedNode before and after the call to
// learn whether it moved or was refused. Ask set to false skips the question to the handler.
void TBaseVetraTree::DoFocusNode(PVetraNode Node, bool Ask) {
  if (Node == FRoot) Node = nullptr;
  if (Node != FFocusedNode) {
    if (Ask && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn)) return;
    PVetraNode old = FFocusedNode;
    if (old != nullptr) {
      // With auto-expansion, moving to a sibling collapses the node just left. For other moves it
      // stays expanded, since the new node may lie inside it.
      if (FOptions.AutoOptions().Contains(toAutoExpand) && old->States.Contains(vsExpanded) &&
          Node != nullptr && Node->Parent == old->Parent)
        ToggleNode(old);
      else
        InvalidateNode(old);
    }
    FFocusedNode = Node;
  }
  // This part also runs when the node hasn't changed, so focusing the same node again brings it
  // back into view.
  if (FFocusedNode != nullptr) {
    if (FHeader.UseColumns() && !FHeader.Columns().IsValidColumn(FFocusedColumn))
      FFocusedColumn = FHeader.MainColumn();
    if (FOptions.AutoOptions().Contains(toAutoExpand) && !FFocusedNode->States.Contains(vsExpanded))
      ToggleNode(FFocusedNode);
    InvalidateNode(FFocusedNode);
    // A click focuses the row under the mouse: centring it would move the row away from there.
    const bool buttonDown = FGesture.Contains(tsLeftButtonDown) || FGesture.Contains(tsMiddleButtonDown) ||
                            FGesture.Contains(tsRightButtonDown);
    // During an update the view is left where it is.
    if (FUpdateCount == 0)
      ScrollIntoView(FFocusedNode, FOptions.SelectionOptions().Contains(toCenterScrollIntoView) && !buttonDown,
                     !FOptions.SelectionOptions().Contains(toFullRowSelect));
  }
  // With nothing selected the anchor follows the focus, so a later range starts from the focused
  // node.
  if (FSelectionCount == 0) ResetRangeAnchor();
}

void TBaseVetraTree::SetFocusedNode(PVetraNode Node) {
  if (Node == FRoot) Node = nullptr;
  PVetraNode old = FFocusedNode;
  DoFocusNode(Node, true);
  // If the change was refused, FFocusedNode still differs from Node and no event is raised.
  if (FFocusedNode == Node && old != Node) DoFocusChange(FFocusedNode, FFocusedColumn);
}

// ---- Temporary node cache ---------------------------------------------------------------------

void TBaseVetraTree::InternalCacheNode(PVetraNode Node) {
  // The array grows by a tenth, from 100 to 110 to 121, and by at least 1 so that a size below 10
  // still grows. Its size therefore runs ahead of FTempNodeCount, and users must pass the count
  // along.
  if (FTempNodeCount == FTempNodeCache.size()) {
    const size_t grow = FTempNodeCache.empty() ? 100 : std::max<size_t>(1, FTempNodeCache.size() / 10);
    FTempNodeCache.resize(FTempNodeCache.size() + grow);
  }
  FTempNodeCache[FTempNodeCount++] = Node;
}

void TBaseVetraTree::ClearTempCache() {
  FTempNodeCache.clear();
  FTempNodeCount = 0;
}

// ---- Batches and ranges -----------------------------------------------------------------------

bool TBaseVetraTree::AddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert) {
  if (NewLength == 0) return false;
  // Read before the call, which may mark, pack and sort the array.
  PVetraNode single = NewLength == 1 ? NewItems[0] : nullptr;
  if (!InternalAddToSelection(NewItems, NewLength, ForceInsert)) return false;
  if (single != nullptr) {
    InvalidateNode(single);
    Change(single);
  } else {
    Invalidate();
    // Null tells the handler that more than one node may have changed.
    Change(nullptr);
  }
  return true;
}

// Collects first and adds in one batch, so there is one merge and one change notification.
// Disabled nodes are collected too but refused when the batch is filtered.
void TBaseVetraTree::SelectAll(bool VisibleOnly) {
  if (!FOptions.SelectionOptions().Contains(toMultiSelect)) return;
  ClearTempCache();
  PVetraNode run = VisibleOnly ? GetFirstVisible() : GetFirst();
  while (run != nullptr) {
    if (!run->States.Contains(vsSelected)) InternalCacheNode(run);
    run = VisibleOnly ? GetNextVisible(run) : GetNext(run);
  }
  AddToSelection(FTempNodeCache, FTempNodeCount);
  ClearTempCache();
  Invalidate();
}

void TBaseVetraTree::SelectNodes(PVetraNode StartNode, PVetraNode EndNode, bool AddOnly) {
  // A hidden or missing start is replaced by the visible node before it, or by the first visible
  // one.
  if (StartNode == nullptr || !GetFullyVisible(StartNode)) {
    PVetraNode previous = StartNode != nullptr ? GetPreviousVisible(StartNode) : nullptr;
    StartNode = previous != nullptr ? previous : GetFirstVisible();
  }
  if (StartNode == nullptr || EndNode == nullptr) return;
  // Clearing resets the anchor to the focused node, so the old one is kept here for the end of the
  // method.
  PVetraNode anchor = FRangeAnchor;
  if (!AddOnly) InternalClearSelection();
  PVetraNode from = StartNode;
  PVetraNode to = EndNode;
  if (CompareNodePositions(from, to, true) > 0) std::swap(from, to);
  ClearTempCache();
  // The walk ends at the later node, or at the end of the tree if that node isn't met among the
  // visible ones.
  for (PVetraNode run = from; run != nullptr; run = GetNextVisible(run)) {
    InternalCacheNode(run);
    if (run == to) break;
  }
  InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
  ClearTempCache();
  // The anchor returns only if it is part of the new selection. Repainting is left to the caller.
  if (anchor != nullptr && anchor->States.Contains(vsSelected)) FRangeAnchor = anchor;
}

// Inverts the rows between the old and the new end of a range. An end is toggled only when it lies
// beyond the anchor: with the anchor at row 3, going from 5 to 8 toggles 6, 7 and 8, and going
// back from 8 to 5 toggles the same three, so row 5 stays selected both times.
void TBaseVetraTree::ToggleSelection(PVetraNode StartNode, PVetraNode EndNode) {
  if (StartNode == nullptr) StartNode = GetFirstChild(nullptr);
  if (StartNode != nullptr && !GetFullyVisible(StartNode)) StartNode = GetPreviousVisible(StartNode);
  if (StartNode == nullptr || EndNode == nullptr) return;
  const int32_t order = CompareNodePositions(StartNode, EndNode, true);
  if (order == 0) return;
  PVetraNode first = order < 0 ? StartNode : EndNode;
  PVetraNode last = order < 0 ? EndNode : StartNode;
  ClearTempCache();
  auto toggle = [&](PVetraNode Node) {
    if (Node->States.Contains(vsSelected)) InternalRemoveFromSelection(Node);
    else InternalCacheNode(Node);
  };
  const bool anchored = FRangeAnchor != nullptr;
  if (anchored && CompareNodePositions(first, FRangeAnchor, true) < 0) toggle(first);
  for (PVetraNode run = GetNextVisible(first); run != nullptr && run != last; run = GetNextVisible(run))
    toggle(run);
  if (anchored && CompareNodePositions(last, FRangeAnchor, true) > 0) toggle(last);
  // The removals left marked entries, and the merge below needs a packed array and a true count.
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  FSelection.resize(FSelectionCount);
  // A range that crosses the anchor toggles it off: from row 3 to 8 with the anchor at 5, row 5 is
  // deselected by the loop and put back here. If the loop has already cached it, the second entry
  // is refused as a duplicate.
  if (FRangeAnchor != nullptr && !FRangeAnchor->States.Contains(vsSelected)) InternalCacheNode(FRangeAnchor);
  InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
  ClearTempCache();
}

// Deselects the visible rows from one node to the other, both included, in either order.
void TBaseVetraTree::UnselectNodes(PVetraNode StartNode, PVetraNode EndNode) {
  if (StartNode == nullptr) {
    StartNode = GetFirstChild(nullptr);
  } else if (!GetFullyVisible(StartNode)) {
    PVetraNode previous = GetPreviousVisible(StartNode);
    StartNode = previous != nullptr ? previous : GetFirstChild(nullptr);
  }
  if (StartNode == nullptr || EndNode == nullptr) return;
  PVetraNode from = StartNode;
  PVetraNode to = EndNode;
  if (CompareNodePositions(from, to, true) > 0) std::swap(from, to);
  for (PVetraNode run = from; run != nullptr; run = GetNextVisible(run)) {
    InternalRemoveFromSelection(run);
    if (run == to) break;
  }
  // One packing after the loop replaces an erase for every node.
  FSelectionCount = PackArray(FSelection, FSelectionCount);
  FSelection.resize(FSelectionCount);
}

// ---- Focus --------------------------------------------------------------------------------------

void TBaseVetraTree::EnsureNodeFocused() {
  if (FFocusedNode == nullptr) SetFocusedNode(GetFirstVisible());
}

void TBaseVetraTree::SetFocusedNodeAndColumn(PVetraNode Node, TColumnIndex Column) {
  const TColumnIndex oldColumn = FFocusedColumn;
  PVetraNode oldNode = FFocusedNode;
  // A column that can't take the focus leaves the old one in place, but the node change still goes
  // ahead.
  if (FHeader.AllowFocus(Column)) FFocusedColumn = Column;
  DoFocusNode(Node, true);
  // The root is excluded because DoFocusNode turns it into null, which would otherwise look like a
  // refusal.
  if (FFocusedNode != Node && Node != FRoot) {
    FFocusedColumn = oldColumn;  // the node change was refused
    return;
  }
  // One event covers a change of node, of column or of both.
  if (FFocusedNode != oldNode || FFocusedColumn != oldColumn) DoFocusChange(FFocusedNode, FFocusedColumn);
}

// ---- Click selection ----------------------------------------------------------------------------

void TBaseVetraTree::HandleClickSelection(PVetraNode LastFocused, PVetraNode NewNode, TShiftState Shift,
                                          bool DragPending) {
  (void)LastFocused;
  // The command modifier adds to the selection, Shift alone replaces it with the range from the
  // anchor, and a plain click makes the node the new anchor.
  const TVTSelectionOptions& options = FOptions.SelectionOptions();
  if (Shift.Contains(ssMeta)) {
    if (Shift.Contains(ssShift)) {
      SelectNodes(FRangeAnchor, NewNode, true);
    } else {
      // Under the sibling constraint the anchor decides which parent is allowed, so a toggling
      // click must not move it.
      if (!options.Contains(toSiblingSelectConstraint)) FRangeAnchor = NewNode;
      // While a drag may still follow, the toggle waits for the button release, so the selection
      // stays as it is for the drag.
      if (DragPending) FGesture.ToggleOnRelease();
      else if (NewNode->States.Contains(vsSelected)) RemoveFromSelection(NewNode);
      else AddToSelection(NewNode);
    }
    Invalidate();
  } else if (Shift.Contains(ssShift)) {
    if (FRangeAnchor == nullptr) {
      FRangeAnchor = GetFirstChild(nullptr);
      if (FRangeAnchor == nullptr) return;
    }
    SelectNodes(FRangeAnchor, NewNode, false);
    Invalidate();
  } else {
    // Nothing is cleared here: a caller that wants this node alone must empty the selection first.
    if (!NewNode->States.Contains(vsSelected)) {
      AddToSelection(NewNode);
      InvalidateNode(NewNode);
    }
    FRangeAnchor = NewNode;
  }
}

// ---- Rubber band ----------------------------------------------------------------------------------

bool TBaseVetraTree::CalculateSelectionRect(int32_t X, int32_t Y) {
  // The result is in content coordinates. With a visible header 20 high and FOffsetY at -100, a
  // mouse Y of 50 becomes 30 and then 130.
  if (FHeader.Options().Contains(TVTHeaderOption::hoVisible)) Y -= FHeader.Height();
  if (FGesture.Contains(tsDrawSelecting)) FLastSelRect = FNewSelRect;
  const int32_t maxX = std::max(ClientWidth(), GetRangeX());
  const int32_t maxY = std::max(ClientHeight(), GetRangeY());
  const int32_t x = std::clamp(X + FEffectiveOffsetX, 0, maxX);
  const int32_t y = std::clamp(Y - FOffsetY, 0, maxY);
  const bool changed = x != FNewSelRect.Right || y != FNewSelRect.Bottom;
  // Just the moving corner is updated. Left and Top keep the other corner, so the rectangle may be
  // inverted until it is normalized.
  FNewSelRect.Right = x;
  FNewSelRect.Bottom = y;
  return changed;
}

namespace {
// A drag from (100, 80) up to (40, 20) gives Left 40, Top 20, Right 100 and Bottom 80, as the
// overlap tests need.
TRect Normalized(TRect R) {
  if (R.Left > R.Right) std::swap(R.Left, R.Right);
  if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
  return R;
}
}  // namespace

bool TBaseVetraTree::HandleDrawSelection(int32_t /*X*/, int32_t /*Y*/) {
  // Applies the difference between the last two rectangles. Each pair should be handled once: in
  // toggle mode a second run over the same pair would switch the rows back.
  if (GetRootNodeCount() == 0 || !FGesture.Contains(tsDrawSelecting)) return false;
  const TRect oldRect = Normalized(FLastSelRect);
  const TRect newRect = Normalized(FNewSelRect);
  ClearTempCache();
  const TColumnIndex mainColumn = FHeader.MainColumn();
  TVetraTreeColumns& columns = FHeader.Columns();
  int32_t nodeLeft = 0;
  int32_t nodeRight = ClientWidth();
  TAlignment alignment = FAlignment;
  // Both rectangles are in content coordinates, so the column's extent is taken in them too.
  if (columns.IsValidColumn(mainColumn)) {
    nodeLeft = columns[mainColumn].RawLeft();
    // Columns of a right-to-left tree narrower than the window sit at its right end.
    if (UseRightToLeftAlignment()) nodeLeft += ComputeRTLOffset(true);
    nodeRight = nodeLeft + columns[mainColumn].Width();
    alignment = columns[mainColumn].Alignment();
  }
  const bool rightToLeft = columns.IsValidColumn(mainColumn) ? columns[mainColumn].UseRightToLeftReading()
                                                             : FBiDiMode != TBiDiMode::bdLeftToRight;
  const bool changed = rightToLeft
                           ? CollectSelectedNodesRTL(mainColumn, nodeLeft, nodeRight, alignment, oldRect, newRect)
                           : CollectSelectedNodesLTR(mainColumn, nodeLeft, nodeRight, alignment, oldRect, newRect);
  // Without a change nothing was cached or marked. Otherwise the removals are packed away first,
  // because the merge counts on a clean array.
  if (changed) {
    FSelectionCount = PackArray(FSelection, FSelectionCount);
    FSelection.resize(FSelectionCount);
    InternalAddToSelection(FTempNodeCache, FTempNodeCount, false);
    ClearTempCache();
    Change(nullptr);
  }
  return changed;
}

// The rows between the two rectangles' vertical extents whose inside-state differs between the
// old and the new rectangle change: toggled when the command modifier was held at the start,
// otherwise selected when they enter and deselected when they leave. RowExtent gives a row's
// horizontal extent: the part that must meet a rectangle (the text, or the whole row from its
// indentation in simple mode) and the indentation edge.
bool TBaseVetraTree::CollectSelectedNodes(const TRect& OldRect, const TRect& NewRect,
                                          const std::function<TRowExtent(PVetraNode)>& RowExtent) {
  // Covers both rectangles, so rows that were just left are visited as well as rows just entered.
  const int32_t fromY = std::min(OldRect.Top, NewRect.Top);
  const int32_t toY = std::max(OldRect.Bottom, NewRect.Bottom);
  const bool toggle = FDrawSelShiftState.Contains(ssMeta);
  int32_t top = 0;
  // Also sets top to the upper edge of the found row, from where the loop adds up the heights.
  PVetraNode run = InternalGetNodeAt(0, fromY, false, top);
  bool changed = false;
  while (run != nullptr && top < toY) {
    const auto height = static_cast<int32_t>(Links().RowHeight(run));
    const TRowExtent extent = RowExtent(run);
    auto inside = [&](const TRect& R) {
      // Without this test the row under the starting point would already count as inside, and the
      // first real rectangle would not select it.
      if (R.Left == R.Right && R.Top == R.Bottom) return false;  // no rectangle yet
      // Touching edges don't count: a row from 40 to 60 is outside a rectangle with Bottom 40 and
      // inside one with Bottom 41.
      if (!(top < R.Bottom && top + height > R.Top)) return false;
      return extent.Simple ? extent.Horizontal(R) : extent.Left < R.Right && extent.Right > R.Left;
    };
    const bool wasInside = inside(OldRect);
    const bool isInside = inside(NewRect);
    // Rows inside both rectangles, or outside both, keep their state, so the band leaves alone
    // what it didn't cross.
    if (wasInside != isInside) {
      changed = true;
      if (toggle) {
        if (run->States.Contains(vsSelected)) InternalRemoveFromSelection(run);
        else InternalCacheNode(run);
      } else if (isInside) {
        // New nodes wait in the cache until the walk is over, since merging them now would move
        // entries while others are still marked.
        if (!run->States.Contains(vsSelected)) InternalCacheNode(run);
      } else {
        InternalRemoveFromSelection(run);
      }
    }
    top += height;
    run = GetNextVisible(run);
  }
  return changed;
}

// Width taken in front of a row's text in the main column: margin, indentation, check box and
// images.
int32_t TBaseVetraTree::RowContentIndent(PVetraNode Node, TColumnIndex MainColumn) {
  const bool showRoot = FOptions.PaintOptions().Contains(TVTPaintOption::toShowRoot);
  // With margin 4, indentation 18 and the root level shown, a node at level 2 starts at 4 + 3 * 18
  // = 58. Each picture then adds its width and a gap of 2.
  int32_t indent = FMargin + static_cast<int32_t>((GetNodeLevel(Node) + (showRoot ? 1 : 0)) * FIndent);
  if (FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) && Node->CheckType != TCheckType::ctNone)
    indent += GetRealCheckImagesWidth() + 2;
  if (HasImage(Node, TVTImageKind::ikState, MainColumn)) indent += GetRealStateImagesWidth() + 2;
  if (HasImage(Node, TVTImageKind::ikNormal, MainColumn)) indent += GetNodeImageSize(Node).cx + 2;
  return indent;
}

bool TBaseVetraTree::CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                             TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  const TVTSelectionOptions& selection = FOptions.SelectionOptions();
  const bool simple = selection.Contains(toSimpleDrawSelection) || selection.Contains(toFullRowSelect);
  const bool useColumns = FHeader.UseColumns();
  const bool autoSpan = useColumns && FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns);
  const int32_t totalWidth = FHeader.Columns().TotalWidth();
  TVetraTreeColumns& columns = FHeader.Columns();
  return CollectSelectedNodes(OldRect, NewRect, [&](PVetraNode Node) {
    TRowExtent e;
    const int32_t left = NodeLeft + RowContentIndent(Node, MainColumn);
    e.Simple = simple;
    // In simple mode the band has to reach past the indentation and, with columns, begin left of
    // the end of the last one. The text width plays no part.
    e.Horizontal = [=](const TRect& R) { return (!useColumns || R.Left < totalWidth) && left < R.Right; };
    if (simple) return e;
    int32_t cellRight = NodeRight;
    if (autoSpan) {
      // Empty cells to the right lend the text their room.
      for (TColumnIndex next = columns.GetNextVisibleColumn(MainColumn);
           next > NoColumn && !columns[next].UseRightToLeftReading() && ColumnIsEmpty(Node, next);
           next = columns.GetNextVisibleColumn(next))
        cellRight += columns[next].Width();
    }
    e.Left = left;
    e.Right = cellRight;
    // Measuring text is skipped where it can't matter: if left-aligned text starts at or after the
    // left side of both rectangles, its right end has no influence on the overlap.
    if (Alignment != TAlignment::taLeftJustify || left < OldRect.Left || left < NewRect.Left) {
      const int32_t textWidth = DoGetNodeWidth(Node, MainColumn);
      // Text that fills or exceeds the cell keeps the cell's extent. For left 50, cellRight 200
      // and a text width of 60, right alignment gives 140 to 200 and centring gives 95 to 155.
      if (textWidth < cellRight - left) {
        switch (Alignment) {
          case TAlignment::taRightJustify: e.Left = cellRight - textWidth; break;
          case TAlignment::taCenter: e.Left = (left + cellRight - textWidth) / 2; break;
          default: break;
        }
        e.Right = e.Left + textWidth;
      }
    }
    return e;
  });
}

bool TBaseVetraTree::CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                             TAlignment Alignment, const TRect& OldRect, const TRect& NewRect) {
  const TVTSelectionOptions& selection = FOptions.SelectionOptions();
  const bool simple = selection.Contains(toSimpleDrawSelection) || selection.Contains(toFullRowSelect);
  const bool autoSpan = FHeader.UseColumns() && FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns);
  TVetraTreeColumns& columns = FHeader.Columns();
  return CollectSelectedNodes(OldRect, NewRect, [&](PVetraNode Node) {
    TRowExtent e;
    e.Simple = simple;
    e.Horizontal = [](const TRect&) { return true; };  // only the vertical overlap decides
    if (simple) return e;
    // The mirror image of the other direction: the indentation is taken off the right edge, and
    // empty cells on the left lend their room.
    const int32_t right = NodeRight - RowContentIndent(Node, MainColumn);
    int32_t cellLeft = NodeLeft;
    if (autoSpan) {
      for (TColumnIndex previous = columns.GetPreviousVisibleColumn(MainColumn);
           previous > NoColumn && columns[previous].UseRightToLeftReading() && ColumnIsEmpty(Node, previous);
           previous = columns.GetPreviousVisibleColumn(previous))
        cellLeft -= columns[previous].Width();
    }
    e.Left = cellLeft;
    e.Right = right;
    const int32_t textWidth = DoGetNodeWidth(Node, MainColumn);
    if (textWidth < right - cellLeft) {
      // Alignment is the column's own; read right to left its sides swap.
      switch (ChangeBiDiModeAlignment(Alignment)) {
        // For cellLeft 100, right 260 and a text width of 60, the extents are 100 to 160 at the
        // left, 150 to 210 centred and 200 to 260 at the right.
        case TAlignment::taLeftJustify: e.Right = cellLeft + textWidth; break;
        case TAlignment::taCenter: e.Left = (cellLeft + right - textWidth) / 2; e.Right = e.Left + textWidth; break;
        default: e.Left = right - textWidth; break;
      }
    }
    return e;
  });
}

}  // namespace orv::arbolith
