// The node model: creating, initializing and linking nodes, their running totals, and deleting
// and unlinking them.
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

namespace {

// The node header rounded up to whole 8-byte units: the data areas start behind it.
constexpr uint32_t kNodeHeaderSize = (sizeof(TVetraNode) + 7u) & ~7u;

// Used for the root block alone. calloc hands back zeroed bytes, so the data areas behind the
// header start as zeros, and placement new then builds the header in place. The block is given
// back with std::free in InitRootNode, so it has to come from the C heap and not from FNodeStore.
PVetraNode AllocateBlock(uint32_t Size) {
  void* block = std::calloc(1, Size);
  if (block == nullptr) throw std::bad_alloc();
  return new (block) TVetraNode{};
}

}  // namespace

// ---- Node model -----------------------------------------------------------------------------

uint32_t TBaseVetraTree::NodeBlockSize() const {
  // A block is the header, then the internal data areas, then the user data. FNodeDataSize is -1
  // while the size is still unknown; it counts as 0 here, since added as an unsigned number it
  // would make the block one byte short.
  return kNodeHeaderSize + FTotalInternalDataSize + static_cast<uint32_t>(std::max(FNodeDataSize, 0));
}

// The size starts at one pointer, which is what AddChild needs to store its UserData, and a
// handler may replace it. Without a handler the pointer size stands.
void TBaseVetraTree::ValidateNodeDataSize(int32_t& Size) {
  Size = static_cast<int32_t>(sizeof(void*));
  if (OnGetNodeDataSize) OnGetNodeDataSize(*this, Size);
}

PVetraNode TBaseVetraTree::MakeNewNode() {
  // The data size is settled as late as the first node, so a handler assigned after construction
  // is still asked. A handler result below -1 becomes -1, which means "unknown" and makes the next
  // node ask again.
  if (FNodeDataSize == -1) {
    ValidateNodeDataSize(FNodeDataSize);
    if (FNodeDataSize < -1) FNodeDataSize = -1;
  }
  PVetraNode node = new (FNodeStore.Allocate(NodeBlockSize())) TVetraNode{};
  // A node counts itself in its totals: 1 node, and its own height. Code that links or unlinks a
  // node passes these totals on to the parent, so they must be right before the node is linked.
  node->TotalCount = 1;
  node->NodeHeight = ClampHeight(FDefaultNodeHeight);
  node->TotalHeight = node->NodeHeight;
  node->States = TVetraNodeStates{vsVisible};
  // Under proportional alignment this is a percentage, so 50 centres the row's pictures and
  // button.
  node->Align = 50;
  return node;
}

// Reserves space in the blocks and returns its offset from the block's start. Sizes are rounded up
// to 8: asking for 12 and then 8 bytes returns header + 0 and header + 16, and the total becomes
// 24. InitRootNode enlarges the root block alone, so areas must be reserved before other nodes are
// made; their blocks keep the size they were allocated with.
uint32_t TBaseVetraTree::AllocateInternalDataArea(uint32_t Size) {
  const uint32_t result = kNodeHeaderSize + FTotalInternalDataSize;
  const uint32_t oldSize = kNodeHeaderSize + FTotalInternalDataSize;
  FTotalInternalDataSize += (Size + 7u) & ~7u;
  InitRootNode(oldSize);
  return result;
}

// Creates the root on the first call and moves it to a larger block on later ones. OldSize is the
// size of the present block and limits how much is copied.
void TBaseVetraTree::InitRootNode(uint32_t OldSize) {
  const uint32_t size = kNodeHeaderSize + FTotalInternalDataSize;
  if (FRoot == nullptr) {
    FRoot = AllocateBlock(size);
    // The root's Parent holds the tree's own address and is no node. Loops that climb through
    // Parent must therefore test for FRoot before they take another step.
    FRoot->Parent = reinterpret_cast<PVetraNode>(this);
    FRoot->PreviousSibling = FRoot;
    FRoot->NextSibling = FRoot;
    // The root counts as expanded and visible from the start, because the height and visible-row
    // sums of top-level nodes depend on their parent being expanded.
    FRoot->States = TVetraNodeStates{vsInitialized, vsExpanded, vsHasChildren, vsVisible};
    FRoot->NodeHeight = ClampHeight(FDefaultNodeHeight);
    FRoot->TotalHeight = FRoot->NodeHeight;
    FRoot->TotalCount = 1;
    FRoot->Align = 50;
    return;
  }
  // A bigger root block: the contents move, and children that already exist follow it.
  PVetraNode grown = AllocateBlock(size);
  // The part beyond the old size stays zeroed by calloc, so a newly reserved area starts empty in
  // the root.
  std::memcpy(static_cast<void*>(grown), static_cast<const void*>(FRoot), std::min(OldSize, size));
  std::free(FRoot);
  FRoot = grown;
  // The copied sibling pointers still name the freed block; the root's siblings are the root
  // itself, so they are set anew. FirstChild and LastChild name blocks that did not move.
  FRoot->PreviousSibling = FRoot;
  FRoot->NextSibling = FRoot;
  for (PVetraNode child = FRoot->FirstChild; child != nullptr; child = child->NextSibling)
    child->Parent = FRoot;
}

uint32_t TBaseVetraTree::GetRootNodeCount() const { return FRoot->ChildCount; }

void TBaseVetraTree::SetRootNodeCount(uint32_t Value) {
  // While loading, the count is put aside and marked as pending instead of creating nodes.
  if (IsLoading()) {
    FRootCountWhileLoading = Value;
    FUpdate.RootCountPending();
    return;
  }
  if (Value == FRoot->ChildCount) return;
  BeginUpdate();
  InterruptValidation();
  SetChildCount(FRoot, Value);
  EndUpdate();
}

// nullptr stands for the root here, so GetChildCount(nullptr) gives the number of top-level nodes.
uint32_t TBaseVetraTree::GetChildCount(PVetraNode Node) const {
  return IsRootOrNil(Node) ? FRoot->ChildCount : Node->ChildCount;
}

// A top-level node reports nullptr, which keeps the hidden root from callers. Internal code that
// needs the root reads Node->Parent directly.
PVetraNode TBaseVetraTree::GetNodeParent(PVetraNode Node) const {
  if (IsRootOrNil(Node) || Node->Parent == FRoot) return nullptr;
  return Node->Parent;
}

// Existing blocks were allocated for the old data size and cannot grow in place. The tree is
// therefore emptied and given the same number of top-level nodes again; deeper nodes and user data
// are gone afterwards. While loading, the new size is just stored.
void TBaseVetraTree::SetNodeDataSize(int32_t Value) {
  if (Value < -1) Value = -1;
  if (Value == FNodeDataSize) return;
  FNodeDataSize = Value;
  if (IsLoading()) return;
  const uint32_t count = GetRootNodeCount();
  Clear();
  SetRootNodeCount(count);
}

// Grows or shrinks the child list to NewCount. New nodes are appended uninitialized; surplus nodes
// are deleted from the end, so the indexes of those kept do not change. Zero goes through
// DeleteChildren, which corrects the totals once for the whole list rather than per node.
void TBaseVetraTree::SetChildCount(PVetraNode Node, uint32_t NewCount) {
  if (FOptions.MiscOptions().Contains(toReadOnly)) return;
  if (Node == nullptr) Node = FRoot;
  if (NewCount == 0) {
    DeleteChildren(Node, false);
    return;
  }
  if (NewCount == Node->ChildCount) return;
  InterruptValidation();

  if (NewCount > Node->ChildCount) {
    const uint32_t count = NewCount - Node->ChildCount;
    uint32_t index = 0;
    // Indexes go on from the last child: with children 0 to 2, adding two gives 3 and 4.
    if (Node->LastChild != nullptr) index = Node->LastChild->Index + 1;
    else Node->States.Include(vsHasChildren);
    Node->States.Exclude(vsAllChildrenHidden);
    Node->States.Exclude(vsHeightMeasured);
    const bool variableHeight = FOptions.MiscOptions().Contains(toVariableNodeHeight);
    uint32_t created = 0;
    int64_t heightSum = 0;
    // The totals follow the children actually linked, also when a handler raises.
    auto account = [&] {
      // Heights and visible rows change just for an expanded node, since children of a collapsed
      // one take no space. The node count grows in both cases.
      if (Node->States.Contains(vsExpanded)) {
        AdjustTotalHeight(Node, heightSum, true);
        if (GetFullyVisible(Node)) FVisibleCount += created;
      }
      AdjustTotalCount(Node, created, true);
      Node->ChildCount += created;
    };
    try {
      for (; created < count; ++created) {
        // The child is fully linked before DoMeasureItem runs, so a measuring handler can already
        // ask for its parent, index and siblings.
        PVetraNode child = MakeNewNode();
        child->Index = index++;
        child->Parent = Node;
        child->PreviousSibling = Node->LastChild;
        if (Node->LastChild != nullptr) Node->LastChild->NextSibling = child;
        else Node->FirstChild = child;
        Node->LastChild = child;
        if (variableHeight) {
          int32_t height = child->NodeHeight;
          try {
            DoMeasureItem(child, height);
          } catch (...) {
            // The child is linked although measuring failed, so it is counted with its default
            // height. If the third of five fails, created ends at 3 and account() adds three nodes
            // and three heights.
            heightSum += child->NodeHeight;
            ++created;
            throw;
          }
          child->NodeHeight = ClampHeight(height);
          child->TotalHeight = child->NodeHeight;
        }
        heightSum += child->NodeHeight;
      }
    } catch (...) {
      account();
      throw;
    }
    account();
    // Within an update the sort is left out here; AddChild, for one, raises FUpdateCount around
    // this call and sorts afterwards itself.
    if (FUpdateCount == 0 && FOptions.AutoOptions().Contains(toAutoSort) &&
        FHeader.SortColumn() > InvalidColumn)
      Sort(Node, FHeader.SortColumn(), FHeader.SortDirection(), true);
    InvalidateCache();
  } else {
    while (Node->ChildCount > NewCount && Node->LastChild != nullptr) DeleteNode(Node->LastChild, true);
  }

  if (FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(Node == FRoot ? nullptr : Node, crChildAdded);
}

// Appends one child and returns it, or nullptr in a read-only tree. The parent is initialized
// first, so its handler has had its say about children before one is added.
PVetraNode TBaseVetraTree::AddChild(PVetraNode Parent, void* UserData) {
  if (FOptions.MiscOptions().Contains(toReadOnly)) return nullptr;
  if (Parent == nullptr) Parent = FRoot;
  if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);

  // Raising the counter makes SetChildCount skip sorting, cache validation and scroll bars; they
  // are done once below, when the user data is in place and a sort can compare it. The counter
  // must come down again on the exception path too.
  ++FUpdateCount;
  try {
    SetChildCount(Parent, Parent->ChildCount + 1);
    Parent->States.Exclude(vsAllChildrenHidden);
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;

  PVetraNode result = Parent->LastChild;
  if (UserData != nullptr) {
    if (FNodeDataSize >= static_cast<int32_t>(sizeof(void*))) {
      // The pointer value itself is copied into the node's data area. The flag set next makes
      // DoFreeNode raise OnFreeNode even for a node that was not initialized, so the handler can
      // release what the pointer names.
      std::memcpy(GetNodeData(result), &UserData, sizeof(void*));
      result->States.Include(vsOnFreeNodeCallRequired);
    } else {
      throw EVetraTreeError(
          "Cannot set initial user data because there is not enough user data space allocated.");
    }
  }

  InvalidateCache();
  if (FUpdateCount == 0) {
    ValidateCache();
    if (FUpdate.Contains(tsStructureChangePending))
      StructureChange(Parent == FRoot ? nullptr : Parent, crChildAdded);
    if (FOptions.AutoOptions().Contains(toAutoSort) && FHeader.SortColumn() > InvalidColumn)
      Sort(Parent, FHeader.SortColumn(), FHeader.SortDirection(), true);
    InvalidateToBottom(Parent);
    if (HandleAllocated()) UpdateVerticalScrollBar(true);
  }
  return result;
}

void TBaseVetraTree::DoInitNode(PVetraNode Parent, PVetraNode Node, TVetraNodeInitStates& InitStates) {
  if (OnInitNode) OnInitNode(*this, Parent, Node, InitStates);
}

bool TBaseVetraTree::DoInitChildren(PVetraNode Node, uint32_t& ChildCount) {
  if (!OnInitChildren) return false;
  OnInitChildren(*this, Node, ChildCount);
  return true;
}

// vsInitialized is set before the handler runs, so a handler that calls AddChild or ValidateNode
// for this node does not start a second initialization. The old filter state is read before the
// event as well, since ApplyInitStates needs to know whether the height was already taken off.
void TBaseVetraTree::InitNode(PVetraNode Node) {
  TVetraNodeInitStates initStates;
  if (Node->States.Contains(vsInitialized)) initStates.Include(ivsReInit);
  const bool wasFiltered = Node->States.Contains(vsFiltered);
  Node->States.Include(vsInitialized);
  DoInitNode(Node->Parent == FRoot ? nullptr : Node->Parent, Node, initStates);
  ApplyInitStates(Node, initStates, wasFiltered);
}

void TBaseVetraTree::ApplyInitStates(PVetraNode Node, const TVetraNodeInitStates& InitStates,
                                     bool WasFiltered) {
  if (InitStates.Contains(ivsDisabled)) Node->States.Include(vsDisabled);
  if (InitStates.Contains(ivsHasChildren)) Node->States.Include(vsHasChildren);
  if (InitStates.Contains(ivsSelected)) {
    InternalAddToSelection(Node, false);
  }
  if (InitStates.Contains(ivsMultiline)) Node->States.Include(vsMultiline);
  if (InitStates.Contains(ivsFiltered)) {
    Node->States.Include(vsFiltered);
    // A repeated report must not take the own height off the totals a second time.
    if (!WasFiltered && !FOptions.PaintOptions().Contains(toShowFilteredNodes)) {
      // Just the node's own height comes off, not its TotalHeight: rows of its children are
      // accounted for separately.
      AdjustTotalHeight(Node, -static_cast<int64_t>(Node->NodeHeight), true);
      if (GetFullyVisible(Node)) --FVisibleCount;
      UpdateScrollBars(true);
      // The parent may have lost its last shown child.
      PVetraNode parent = Node->Parent;
      if (parent != FRoot) {
        if (FUpdateCount == 0) DetermineHiddenChildrenFlag(parent);
        else FUpdate.DeferHiddenChildren();
      }
    }
  }
  // Asked to expand, a collapsed node is toggled. The other way round, an expanded node whose
  // handler did not ask for expansion stays expanded and has its child count asked again.
  if (Node->States.Contains(vsExpanded) != InitStates.Contains(ivsExpanded)) {
    if (InitStates.Contains(ivsExpanded)) ToggleNode(Node);
    else if (Node->States.Contains(vsHasChildren)) InitChildren(Node);
  }
}

// The handler starts with the present count, so leaving it alone changes nothing. An answer of 0
// deletes the children and also drops vsHasChildren, otherwise ValidateChildren would ask again on
// each pass.
void TBaseVetraTree::InitChildren(PVetraNode Node) {
  if (IsRootOrNil(Node) || !Node->States.Contains(vsHasChildren)) return;
  uint32_t count = Node->ChildCount;
  if (!DoInitChildren(Node, count)) return;
  SetChildCount(Node, count);
  if (count == 0) Node->States.Exclude(vsHasChildren);
}

// Runs the init event again with ivsReInit set, because vsInitialized is left on. Clearing
// vsHeightMeasured drops the mark that the height was measured.
void TBaseVetraTree::ReinitNode(PVetraNode Node, bool Recursive) {
  if (!IsRootOrNil(Node)) {
    Node->States.Exclude(vsChecking);
    Node->States.Exclude(vsDeleting);
    Node->States.Exclude(vsHeightMeasured);
    InitNode(Node);
  }
  if (Recursive) ReinitChildren(Node, true);
}

void TBaseVetraTree::ReinitChildren(PVetraNode Node, bool Recursive) {
  if (Node == nullptr) Node = FRoot;
  InitChildren(Node);
  for (PVetraNode run = Node->FirstChild; run != nullptr;) {
    // The successor is read before the node is reinitialized, because that runs handlers.
    PVetraNode next = run->NextSibling;
    ReinitNode(run, Recursive);
    run = next;
  }
}

void TBaseVetraTree::ValidateNode(PVetraNode Node, bool Recursive) {
  if (Node == nullptr) Node = FRoot;
  if (Node != FRoot && !Node->States.Contains(vsInitialized)) InitNode(Node);
  if (Recursive) ValidateChildren(Node, true);
}

// Children are created on demand: a node that claims children but has none yet is asked for its
// count first, and the loop then walks whatever was created.
void TBaseVetraTree::ValidateChildren(PVetraNode Node, bool Recursive) {
  if (Node == nullptr) Node = FRoot;
  if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  for (PVetraNode run = Node->FirstChild; run != nullptr; run = run->NextSibling)
    ValidateNode(run, Recursive);
}

// Counts the ancestors below the root: a top-level node has level 0, its child 1. The root and
// nullptr also give 0.
uint32_t TBaseVetraTree::GetNodeLevel(PVetraNode Node) const {
  if (IsRootOrNil(Node)) return 0;
  uint32_t level = 0;
  for (PVetraNode run = Node->Parent; run != FRoot; run = run->Parent) ++level;
  return level;
}

// A node is not its own parent here, and the root lies above every other node.
bool TBaseVetraTree::HasAsParent(PVetraNode Node, PVetraNode PotentialParent) const {
  if (Node == nullptr || PotentialParent == nullptr || Node == PotentialParent || Node == FRoot)
    return false;
  if (PotentialParent == FRoot) return true;
  PVetraNode run = Node->Parent;
  while (run != FRoot && run != PotentialParent) run = run->Parent;
  return run == PotentialParent;
}

// Positive when Node2 is deeper: levels 1 and 3 give 2, levels 3 and 1 give -2. The casts keep the
// subtraction signed.
int32_t TBaseVetraTree::CountLevelDifference(PVetraNode Node1, PVetraNode Node2) {
  return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

// Adds the change to the node and to each ancestor up to and including the root, regardless of
// expansion. With Relative false, Value is the wanted total: from 7 to 1 means -6 along the path.
void TBaseVetraTree::AdjustTotalCount(PVetraNode Node, int64_t Value, bool Relative) {
  const int64_t difference = Relative ? Value : Value - static_cast<int64_t>(Node->TotalCount);
  if (difference == 0) return;
  for (PVetraNode run = Node;; run = run->Parent) {
    run->TotalCount = static_cast<uint32_t>(run->TotalCount + difference);
    if (run == FRoot) break;
  }
}

// Works like AdjustTotalCount, but stops climbing after a node that is invisible or lies in a
// collapsed parent, as its height is not part of the parent's total. The range is updated even
// when nothing changed.
void TBaseVetraTree::AdjustTotalHeight(PVetraNode Node, int64_t Value, bool Relative) {
  const int64_t difference = Relative ? Value : Value - static_cast<int64_t>(Node->TotalHeight);
  if (difference != 0) {
    for (PVetraNode run = Node;; run = run->Parent) {
      run->TotalHeight = static_cast<uint32_t>(run->TotalHeight + difference);
      if (run == FRoot || !run->States.Contains(vsVisible) ||
          !run->Parent->States.Contains(vsExpanded))
        break;
    }
  }
  UpdateVerticalRange();
}

// Moves the unmarked entries to the front in their old order and returns how many there are. The
// array keeps its length; the caller cuts it.
uint32_t TBaseVetraTree::PackArray(TNodeArray& Array, uint32_t Count) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < Count; ++i) {
    if (IsMarked(Array[i])) continue;
    Array[kept++] = Array[i];
  }
  return kept;
}

// ---- Deletion and linking -------------------------------------------------------------------

void TBaseVetraTree::ResetNode(PVetraNode Node) {
  if (IsRootOrNil(Node)) {
    Clear();
    return;
  }
  // The reset handler runs while the children still exist. Clearing vsInitialized below makes the
  // next ValidateNode initialize the node again; the node itself stays linked.
  DoReset(Node);
  DeleteChildren(Node, false);
  for (TVetraNodeState s : {vsInitialized, vsChecking, vsDeleting, vsExpanded, vsHasChildren,
                            vsHeightMeasured})
    Node->States.Exclude(s);
  InvalidateNode(Node);
}

void TBaseVetraTree::DoReset(PVetraNode Node) {
  if (OnResetNode) OnResetNode(*this, Node);
}

void TBaseVetraTree::DeleteNode(PVetraNode Node, bool Reindex) {
  if (IsRootOrNil(Node) || FOptions.MiscOptions().Contains(toReadOnly)) return;
  PVetraNode parent = Node->Parent;
  // When the parent is being cleared, DeleteChildren does the notification, the hidden flag, the
  // cache and the totals once for the whole list, so they are skipped per child.
  const bool parentClearing = parent->States.Contains(vsClearing);
  if (!parentClearing) StructureChange(parent == FRoot ? nullptr : parent, crChildDeleted);

  const int32_t oldX = GetOffsetX();
  const int32_t oldY = GetOffsetY();
  if (Node->States.Contains(vsSelected)) {
    if (FUpdateCount == 0) {
      const bool wasSynch = FUpdate.BeginSynchMode();
      // The change event runs now; its handler may delete rows, this one among them.
      PVetraNode watched = Node;
      TNodeWatch watch(*this, watched);
      try {
        RemoveFromSelection(Node);
      } catch (...) {
        FUpdate.EndSynchMode(wasSynch);
        throw;
      }
      FUpdate.EndSynchMode(wasSynch);
      // Deleted by the handler: its deletion did all there was to do. A node still there
      // still has its parent.
      if (watched == nullptr) return;
      InvalidateToBottom(parent);
    } else {
      InternalRemoveFromSelection(Node);
    }
  } else {
    InvalidateToBottom(parent);
  }
  if (FGesture.Contains(tsHint)) {
    CancelHint();
    FGesture.HintHidden();
  }
  if (!parentClearing) InterruptValidation();

  // The order matters: the children go first, which brings the node's totals down to its own row;
  // disconnecting then takes that rest off the ancestors; the block is freed last.
  DeleteChildren(Node, false);
  InternalDisconnectNode(Node, false, Reindex);
  DoFreeNode(Node);

  if (!parentClearing) {
    DetermineHiddenChildrenFlag(parent);
    InvalidateCache();
    if (FUpdateCount == 0) {
      ValidateCache();
      UpdateScrollBars(true);
      if (oldX != GetOffsetX() || oldY != GetOffsetY()) Invalidate();
    }
  }
}

// Deletes the whole subtree below Node but keeps Node. The children are marked vsDeleting, which
// makes InternalDisconnectNode leave counts and heights alone; they are set in one go at the end.
void TBaseVetraTree::DeleteChildren(PVetraNode Node, bool ResetHasChildren) {
  if (Node == nullptr) return;
  if (Node->ChildCount == 0 || FOptions.MiscOptions().Contains(toReadOnly)) {
    if (ResetHasChildren) Node->States.Exclude(vsHasChildren);
    return;
  }

  int32_t oldX = 0;
  int32_t oldY = 0;
  ++FUpdateCount;
  try {
    InterruptValidation();
    oldX = GetOffsetX();
    oldY = GetOffsetY();
    // Settled once before the loop, since the answer is the same for all children and the flags it
    // reads change later.
    const bool parentVisible =
        Node == FRoot || (GetFullyVisible(Node) && Node->States.Contains(vsExpanded));
    Node->States.Include(vsClearing);
    for (PVetraNode child = Node->LastChild; child != nullptr;) {
      // The previous sibling is read first because DeleteNode frees the child. Working from the
      // end also leaves no later siblings to renumber.
      PVetraNode previous = child->PreviousSibling;
      if (parentVisible && GetEffectivelyVisible(child)) --FVisibleCount;
      child->States.Include(vsDeleting);
      if (previous != nullptr) previous->NextSibling = nullptr;
      DeleteNode(child, true);
      child = previous;
    }
    Node->States.Exclude(vsClearing);
    if (ResetHasChildren) Node->States.Exclude(vsHasChildren);
    if (Node != FRoot) Node->States.Exclude(vsExpanded);
    Node->ChildCount = 0;
    if (Node == FRoot || Node->States.Contains(vsDeleting)) {
      // A node that is being deleted itself sets its totals directly: the ancestor that started
      // the deletion corrects the path above it.
      Node->TotalHeight = Node->NodeHeight;
      Node->TotalCount = 1;
    } else {
      // The node keeps only its own row: none while it is filtered out.
      AdjustTotalHeight(Node, GetEffectivelyFiltered(Node) ? 0 : Node->NodeHeight, false);
      AdjustTotalCount(Node, 1, false);
    }
    Node->FirstChild = nullptr;
    Node->LastChild = nullptr;
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;

  InvalidateCache();
  if (FUpdateCount == 0) {
    // Nodes deselected during the update leave marked entries in the selection; they are squeezed
    // out once the outermost update is over.
    FSelectionCount = PackArray(FSelection, FSelectionCount);
    FSelection.resize(FSelectionCount);
    ValidateCache();
    UpdateScrollBars(true);
    if (oldX != GetOffsetX() || oldY != GetOffsetY()) Invalidate();
    else InvalidateToBottom(Node);
  }
  StructureChange(Node, crChildDeleted);
}

void TBaseVetraTree::Clear() {
  if (FOptions.MiscOptions().Contains(toReadOnly) && !FDestroying) return;
  BeginUpdate();
  try {
    InterruptValidation();
    ClearSelection();
    // References to nodes are dropped before the nodes are freed, so no focus change is raised by
    // InternalDisconnectNode for a node that is about to go.
    FFocusedNode = nullptr;
    FCurrentHotNode = nullptr;
    FDropTargetNode = nullptr;
    FLastDropTarget = nullptr;
    FLastChangedNode = nullptr;
    FRangeAnchor = nullptr;
    FHintNode = nullptr;
    FSearch.ForgetNode(nullptr);
    FLastClickNode = nullptr;
    DeleteChildren(FRoot, true);
    SetOffsetXY(0, 0);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseVetraTree::DeleteSelectedNodes() {
  if (FSelectionCount == 0 || FOptions.MiscOptions().Contains(toReadOnly)) return;
  BeginUpdate();
  try {
    TNodeArray nodes = GetSortedSelection(true);
    // Goes from the back, and renumbers siblings just when the next node to delete has another
    // parent. Deleting 3 and then 1 of children 0 to 4 leaves 0, 1, 2, 4 after the first step; the
    // second renumbers from 1 and gives 0, 1, 2.
    for (size_t i = nodes.size(); i-- > 1;)
      DeleteNode(nodes[i], nodes[i]->Parent != nodes[i - 1]->Parent);
    if (!nodes.empty()) DeleteNode(nodes[0], true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseVetraTree::DoFreeNode(PVetraNode Node) {
  ++FFreedNodeCount;
  // Every field that may still name the node is cleared: later code tests them for nil.
  for (PVetraNode* field : {&FLastChangedNode, &FCurrentHotNode, &FDropTargetNode,
                            &FLastStructureChangeNode, &FNextNodeToSelect, &FHintNode,
                            &FCheckNode, &FHeightTrackNode, &FLastDropTarget,
                            &FLastClickNode})
    if (*field == Node) *field = nullptr;
  FSearch.ForgetNode(Node);
  for (PVetraNode* watched : FNodeWatches)
    if (*watched == Node) *watched = nullptr;

  if (FUpdateCount == 0 && FOptions.SelectionOptions().Contains(toAlwaysSelectNode)) {
    PVetraNode firstSelected = GetFirstSelected();
    if (firstSelected == Node) {
      if (FNextNodeToSelect != nullptr) {
        SetSelected(FNextNodeToSelect, true);
      } else if (firstSelected->Parent != FRoot) {
        FNextNodeToSelect = firstSelected->Parent;
        SetSelected(FNextNodeToSelect, true);
      }
    }
  }

  // Nodes that were neither initialized nor given initial user data are freed without an event.
  const bool notify = Node->States.Contains(vsInitialized) ||
                      Node->States.Contains(vsOnFreeNodeCallRequired);
  try {
    if (notify && OnFreeNode) OnFreeNode(*this, Node);
  } catch (...) {
    // The node is already unlinked, so its block must be freed even when the handler raises;
    // nothing else could reach it any more.
    FNodeStore.Free(Node);
    throw;
  }
  FNodeStore.Free(Node);
  if (FUpdateCount == 0) EnsureNodeSelected();
}

// Links a detached node into Target and adds its totals to the new ancestors. For the insert modes
// Destination is the sibling, for the child modes it is the parent; amNoWhere links nothing.
void TBaseVetraTree::InternalConnectNode(PVetraNode Node, PVetraNode Destination,
                                         TBaseVetraTree& Target, TVTNodeAttachMode Mode) {
  PVetraNode parent = nullptr;
  switch (Mode) {
    case TVTNodeAttachMode::amNoWhere:
      break;
    case TVTNodeAttachMode::amInsertBefore: {
      parent = Destination->Parent;
      Node->Parent = parent;
      Node->PreviousSibling = Destination->PreviousSibling;
      Node->NextSibling = Destination;
      Destination->PreviousSibling = Node;
      if (Node->PreviousSibling != nullptr) Node->PreviousSibling->NextSibling = Node;
      else parent->FirstChild = Node;
      // The node takes the destination's index, and the destination and its followers move up by
      // one: inserted before index 2, it becomes 2 and the old 2 becomes 3.
      Node->Index = Destination->Index;
      for (PVetraNode run = Destination; run != nullptr; run = run->NextSibling) ++run->Index;
      break;
    }
    case TVTNodeAttachMode::amInsertAfter: {
      parent = Destination->Parent;
      Node->Parent = parent;
      Node->PreviousSibling = Destination;
      Node->NextSibling = Destination->NextSibling;
      Destination->NextSibling = Node;
      if (Node->NextSibling != nullptr) Node->NextSibling->PreviousSibling = Node;
      else parent->LastChild = Node;
      Node->Index = Destination->Index + 1;
      for (PVetraNode run = Node->NextSibling; run != nullptr; run = run->NextSibling) ++run->Index;
      break;
    }
    case TVTNodeAttachMode::amAddChildFirst: {
      parent = Destination;
      Node->Parent = parent;
      Node->PreviousSibling = nullptr;
      Node->NextSibling = parent->FirstChild;
      parent->FirstChild = Node;
      if (Node->NextSibling != nullptr) Node->NextSibling->PreviousSibling = Node;
      else parent->LastChild = Node;
      Node->Index = 0;
      for (PVetraNode run = Node->NextSibling; run != nullptr; run = run->NextSibling) ++run->Index;
      break;
    }
    case TVTNodeAttachMode::amAddChildLast: {
      parent = Destination;
      Node->Parent = parent;
      Node->NextSibling = nullptr;
      Node->PreviousSibling = parent->LastChild;
      parent->LastChild = Node;
      if (Node->PreviousSibling != nullptr) {
        Node->PreviousSibling->NextSibling = Node;
        Node->Index = Node->PreviousSibling->Index + 1;
      } else {
        parent->FirstChild = Node;
        Node->Index = 0;
      }
      break;
    }
  }

  if (parent != nullptr) {
    ++parent->ChildCount;
    parent->States.Include(vsHasChildren);
    // The whole subtree moves in at once, so TotalCount is added and not 1. Heights and visible
    // rows follow just where the parent shows its children.
    Target.AdjustTotalCount(parent, Node->TotalCount, true);
    if (parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible)) {
      Target.AdjustTotalHeight(parent, Node->TotalHeight, true);
      // Rows count as visible only below a shown, expanded path.
      if (Target.GetFullyVisible(parent))
        Target.FVisibleCount +=
            Target.CountVisibleChildren(Node) + (Target.GetEffectivelyVisible(Node) ? 1 : 0);
    }
  }
  Node->States.Exclude(vsChecking);
  Node->States.Exclude(vsDeleting);
  Node->States.Exclude(vsClearing);
  if (parent != nullptr && parent != Target.FRoot) {
    if (Target.GetEffectivelyVisible(Node)) parent->States.Exclude(vsAllChildrenHidden);
    else if (parent->ChildCount == 1) parent->States.Include(vsAllChildrenHidden);
  }
}

// Takes the node out of its parent's list without freeing it. The node keeps its own sibling
// pointers, Parent and totals. Reindex may be false when the caller renumbers later.
void TBaseVetraTree::InternalDisconnectNode(PVetraNode Node, bool KeepFocus, bool Reindex) {
  PVetraNode parent = Node->Parent;
  if (Node == FFocusedNode && !KeepFocus) {
    DoFocusNode(nullptr, false);
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
  if (Node == FRangeAnchor) ResetRangeAnchor();
  if (parent != FRoot && !parent->States.Contains(vsClearing)) {
    if (FUpdateCount == 0) DetermineHiddenChildrenFlag(parent);
    else FUpdate.DeferHiddenChildren();
  }

  if (!Node->States.Contains(vsDeleting)) {
    Node->States.Exclude(vsChecking);
    // These answers are taken before anything changes: below, the parent may lose vsExpanded with
    // its last child, and the height and rows would then no longer be taken off.
    const bool wasShown = GetFullyVisible(Node);
    const bool adjustHeight =
        parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible);
    const uint32_t shownRows =
        wasShown ? CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0) : 0;
    --parent->ChildCount;
    if (parent->ChildCount == 0) {
      parent->States.Exclude(vsAllChildrenHidden);
      parent->States.Exclude(vsHasChildren);
      // The root stays expanded even when empty, so that top-level nodes added later count as
      // shown.
      if (parent != FRoot) parent->States.Exclude(vsExpanded);
    }
    AdjustTotalCount(parent, -static_cast<int64_t>(Node->TotalCount), true);
    if (adjustHeight) AdjustTotalHeight(parent, -static_cast<int64_t>(Node->TotalHeight), true);
    FVisibleCount -= shownRows;
  }

  if (Node->PreviousSibling != nullptr) Node->PreviousSibling->NextSibling = Node->NextSibling;
  else parent->FirstChild = Node->NextSibling;
  if (Node->NextSibling != nullptr) Node->NextSibling->PreviousSibling = Node->PreviousSibling;
  else parent->LastChild = Node->PreviousSibling;
  if (Reindex) {
    // The gap is closed from the removed node's place: without index 3, the old 4 becomes 3 and
    // the old 5 becomes 4.
    uint32_t index = Node->Index;
    for (PVetraNode run = Node->NextSibling; run != nullptr; run = run->NextSibling)
      run->Index = index++;
  }
}

}  // namespace orv::arbolith
