#include "controls/tree/Arbolith.Core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraNodeInitState;
using enum TVetraTreeState;
using enum TChangeReason;
using enum TVTPaintOption;
using enum TVTAutoOption;
using enum TVTSelectionOption;
using enum TVTMiscOption;

namespace {

// The node header rounded up to whole 8-byte units: the data areas start behind it.
constexpr uint32_t kNodeHeaderSize = (sizeof(TVetraNode) + 7u) & ~7u;
constexpr uint32_t kMaxNodeHeight = 65535;
constexpr int32_t kDensityHeights[] = {18, 24, 30};

uint16_t ClampHeight(int64_t Value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(Value, 0, kMaxNodeHeight));
}

bool IsMarked(PVetraNode Entry) { return (reinterpret_cast<uintptr_t>(Entry) & 1u) != 0; }

PVetraNode Marked(PVetraNode Entry) {
  return reinterpret_cast<PVetraNode>(reinterpret_cast<uintptr_t>(Entry) | 1u);
}

PVetraNode AllocateBlock(uint32_t Size) {
  void* block = std::calloc(1, Size);
  if (block == nullptr) throw std::bad_alloc();
  return new (block) TVetraNode{};
}

}  // namespace

// ---- Options --------------------------------------------------------------------------------

TCustomVetraTreeOptions::TCustomVetraTreeOptions(TBaseVetraTree& Owner)
    : FOwner(Owner),
      FPaintOptions{toHideFocusRect, toShowButtons, toShowDropmark, toShowRoot, toShowTreeLines,
                    toThemeAware, toUseBlendedImages},
      FAutoOptions{toAutoDropExpand, toAutoScrollOnExpand, toAutoSort, toAutoTristateTracking,
                   toAutoDeleteMovedNodes, toAutoChangeScale},
      FSelectionOptions{toFullRowSelect, toRightClickSelect, toSimpleDrawSelection},
      FMiscOptions{toFullRepaintOnResize, toToggleOnDblClick} {}

void TCustomVetraTreeOptions::SetPaintOptions(const TVTPaintOptions& Value) {
  const TVTPaintOptions old = FPaintOptions;
  FPaintOptions = Value;
  if (FPaintOptions.Contains(toFixedIndent)) FPaintOptions.Include(toShowRoot);
  if (FOwner.IsLoading()) return;
  const bool withWindow = FOwner.HandleAllocated();
  const bool showFiltered = FPaintOptions.Contains(toShowFilteredNodes);
  if (old.Contains(toShowFilteredNodes) != showFiltered) {
    // The own height of a filtered node is in the totals exactly while it is shown.
    if (withWindow) FOwner.BeginUpdate();
    FOwner.InterruptValidation();
    for (PVetraNode run = FOwner.GetFirstNoInit(); run != nullptr; run = FOwner.GetNextNoInit(run)) {
      if (!run->States.Contains(vsFiltered)) continue;
      const int64_t height = run->NodeHeight;
      FOwner.AdjustTotalHeight(run, showFiltered ? height : -height, true);
      if (FOwner.GetFullyVisible(run)) {
        if (showFiltered) ++FOwner.FVisibleCount;
        else --FOwner.FVisibleCount;
      }
    }
    FOwner.InvalidateCache();
    if (withWindow) FOwner.EndUpdate();
  }
  if (!withWindow) return;
  if (old.Contains(toThemeAware) != FPaintOptions.Contains(toThemeAware)) {
    FOwner.FPaint.SetUseThemes(FPaintOptions.Contains(toThemeAware));
  }
  if (old.Contains(toChildrenAbove) != FPaintOptions.Contains(toChildrenAbove)) {
    FOwner.InvalidateCache();
    if (FOwner.FUpdateCount == 0) {
      FOwner.ValidateCache();
      FOwner.UpdateScrollBars(true);
    }
  }
  FOwner.Invalidate();
}

void TCustomVetraTreeOptions::SetAutoOptions(const TVTAutoOptions& Value) {
  const TVTAutoOptions old = FAutoOptions;
  FAutoOptions = Value;
  if (FOwner.HandleAllocated() && !FOwner.IsLoading() &&
      old.Contains(toAutoSpanColumns) != FAutoOptions.Contains(toAutoSpanColumns))
    FOwner.Invalidate();
}

void TCustomVetraTreeOptions::SetSelectionOptions(const TVTSelectionOptions& Value) {
  const TVTSelectionOptions old = FSelectionOptions;
  FSelectionOptions = Value;
  const TVTSelectionOptions added = FSelectionOptions - old;
  if (old.Contains(toMultiSelect) != FSelectionOptions.Contains(toMultiSelect) ||
      added.Contains(toLevelSelectConstraint) || added.Contains(toSiblingSelectConstraint))
    FOwner.ClearSelection();
  if (FSelectionOptions.Contains(toExtendedFocus)) return;
  const TColumnIndex main = FOwner.FHeader.MainColumn();
  if (old.Contains(toExtendedFocus) && FOwner.FFocusedColumn > 0 && FOwner.HandleAllocated()) {
    FOwner.FFocusedColumn = main;
    FOwner.Invalidate();
  }
  FOwner.FFocusedColumn = main;
}

void TCustomVetraTreeOptions::SetMiscOptions(const TVTMiscOptions& Value) {
  const TVTMiscOptions old = FMiscOptions;
  FMiscOptions = Value;
  // A changed toFullRepaintOnResize needs no new window here: the widget repaints what a
  // resize uncovers either way.
  if (FOwner.HandleAllocated() && !FOwner.IsLoading() &&
      old.Contains(toCheckSupport) != FMiscOptions.Contains(toCheckSupport))
    FOwner.Invalidate();
}

// ---- Enumerations ---------------------------------------------------------------------------

bool TVTVetraNodeEnumerator::MoveNext() {
  if (FCanMoveNext) {
    FNode = FEnumeration->GetNext(nullptr);
    FCanMoveNext = false;
  } else if (FNode != nullptr) {
    FNode = FEnumeration->GetNext(FNode);
  }
  return FNode != nullptr;
}

TVTVetraNodeEnumerator TVTVetraNodeEnumeration::GetEnumerator() const {
  TVTVetraNodeEnumerator result;
  result.FEnumeration = this;
  return result;
}

PVetraNode TVTVetraNodeEnumeration::GetNext(PVetraNode Node) const {
  switch (FMode) {
    case TVTEnumerationMode::vtAll:
      return Node == nullptr ? FTree->GetFirst(FConsiderChildrenAbove)
                             : FTree->GetNext(Node, FConsiderChildrenAbove);
    case TVTEnumerationMode::vtSelected:
      return Node == nullptr ? FTree->GetFirstSelected(FConsiderChildrenAbove)
                             : FTree->GetNextSelected(Node, FConsiderChildrenAbove);
    case TVTEnumerationMode::vtVisible:
      return Node == nullptr ? FTree->GetFirstVisible(FNode, FConsiderChildrenAbove, FIncludeFiltered)
                             : FTree->GetNextVisible(Node, true);
  }
  return nullptr;
}

// ---- Construction ---------------------------------------------------------------------------

TBaseVetraTree::TBaseVetraTree() : FOptions(*this) {
  FDefaultNodeHeight = static_cast<uint32_t>(Scale96ToFont(25));
  AfterConstruction();
}

TBaseVetraTree::~TBaseVetraTree() {
  FDestroying = true;
  InterruptValidation();
  TVTMiscOptions misc = FOptions.MiscOptions();
  misc.Exclude(toReadOnly);
  FOptions.SetMiscOptions(misc);
  try {
    Clear();
  } catch (...) {
    // A raising OnFreeNode must not leak the rest of the tree; nothing can report it here.
  }
  StopTimer(ChangeTimer);
  StopTimer(StructureChangeTimer);
  if (FRoot != nullptr) std::free(FRoot);
}

void TBaseVetraTree::AfterConstruction() {
  if (FRoot == nullptr) InitRootNode();
}

// ---- Node model -----------------------------------------------------------------------------

uint32_t TBaseVetraTree::NodeBlockSize() const {
  return kNodeHeaderSize + FTotalInternalDataSize + static_cast<uint32_t>(std::max(FNodeDataSize, 0));
}

void TBaseVetraTree::ValidateNodeDataSize(int32_t& Size) {
  Size = static_cast<int32_t>(sizeof(void*));
  if (OnGetNodeDataSize) OnGetNodeDataSize(*this, Size);
}

PVetraNode TBaseVetraTree::MakeNewNode() {
  if (FNodeDataSize == -1) {
    ValidateNodeDataSize(FNodeDataSize);
    if (FNodeDataSize < -1) FNodeDataSize = -1;
  }
  PVetraNode node = new (FNodeStore.Allocate(NodeBlockSize())) TVetraNode{};
  node->TotalCount = 1;
  node->NodeHeight = ClampHeight(FDefaultNodeHeight);
  node->TotalHeight = node->NodeHeight;
  node->States = TVetraNodeStates{vsVisible};
  node->Align = 50;
  return node;
}

uint32_t TBaseVetraTree::AllocateInternalDataArea(uint32_t Size) {
  const uint32_t result = kNodeHeaderSize + FTotalInternalDataSize;
  const uint32_t oldSize = kNodeHeaderSize + FTotalInternalDataSize;
  FTotalInternalDataSize += (Size + 7u) & ~7u;
  InitRootNode(oldSize);
  return result;
}

void TBaseVetraTree::InitRootNode(uint32_t OldSize) {
  const uint32_t size = kNodeHeaderSize + FTotalInternalDataSize;
  if (FRoot == nullptr) {
    FRoot = AllocateBlock(size);
    FRoot->Parent = reinterpret_cast<PVetraNode>(this);
    FRoot->PreviousSibling = FRoot;
    FRoot->NextSibling = FRoot;
    FRoot->States = TVetraNodeStates{vsInitialized, vsExpanded, vsHasChildren, vsVisible};
    FRoot->NodeHeight = ClampHeight(FDefaultNodeHeight);
    FRoot->TotalHeight = FRoot->NodeHeight;
    FRoot->TotalCount = 1;
    FRoot->Align = 50;
    return;
  }
  // A bigger root block: the contents move, and children that already exist follow it.
  PVetraNode grown = AllocateBlock(size);
  std::memcpy(static_cast<void*>(grown), static_cast<const void*>(FRoot), std::min(OldSize, size));
  std::free(FRoot);
  FRoot = grown;
  FRoot->PreviousSibling = FRoot;
  FRoot->NextSibling = FRoot;
  for (PVetraNode child = FRoot->FirstChild; child != nullptr; child = child->NextSibling)
    child->Parent = FRoot;
}

uint32_t TBaseVetraTree::GetRootNodeCount() const { return FRoot->ChildCount; }

void TBaseVetraTree::SetRootNodeCount(uint32_t Value) {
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

uint32_t TBaseVetraTree::GetChildCount(PVetraNode Node) const {
  return IsRootOrNil(Node) ? FRoot->ChildCount : Node->ChildCount;
}

PVetraNode TBaseVetraTree::GetNodeParent(PVetraNode Node) const {
  if (IsRootOrNil(Node) || Node->Parent == FRoot) return nullptr;
  return Node->Parent;
}

void TBaseVetraTree::SetNodeDataSize(int32_t Value) {
  if (Value < -1) Value = -1;
  if (Value == FNodeDataSize) return;
  FNodeDataSize = Value;
  if (IsLoading()) return;
  const uint32_t count = GetRootNodeCount();
  Clear();
  SetRootNodeCount(count);
}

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
    if (Node->LastChild != nullptr) index = Node->LastChild->Index + 1;
    else Node->States.Include(vsHasChildren);
    Node->States.Exclude(vsAllChildrenHidden);
    Node->States.Exclude(vsHeightMeasured);
    const bool variableHeight = FOptions.MiscOptions().Contains(toVariableNodeHeight);
    uint32_t created = 0;
    int64_t heightSum = 0;
    // The totals follow the children actually linked, also when a handler raises.
    auto account = [&] {
      if (Node->States.Contains(vsExpanded)) {
        AdjustTotalHeight(Node, heightSum, true);
        if (GetFullyVisible(Node)) FVisibleCount += created;
      }
      AdjustTotalCount(Node, created, true);
      Node->ChildCount += created;
    };
    try {
      for (; created < count; ++created) {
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

PVetraNode TBaseVetraTree::AddChild(PVetraNode Parent, void* UserData) {
  if (FOptions.MiscOptions().Contains(toReadOnly)) return nullptr;
  if (Parent == nullptr) Parent = FRoot;
  if (!Parent->States.Contains(vsInitialized)) InitNode(Parent);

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
  if (Node->States.Contains(vsExpanded) != InitStates.Contains(ivsExpanded)) {
    if (InitStates.Contains(ivsExpanded)) ToggleNode(Node);
    else if (Node->States.Contains(vsHasChildren)) InitChildren(Node);
  }
}

void TBaseVetraTree::InitChildren(PVetraNode Node) {
  if (IsRootOrNil(Node) || !Node->States.Contains(vsHasChildren)) return;
  uint32_t count = Node->ChildCount;
  if (!DoInitChildren(Node, count)) return;
  SetChildCount(Node, count);
  if (count == 0) Node->States.Exclude(vsHasChildren);
}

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

void TBaseVetraTree::ValidateChildren(PVetraNode Node, bool Recursive) {
  if (Node == nullptr) Node = FRoot;
  if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  for (PVetraNode run = Node->FirstChild; run != nullptr; run = run->NextSibling)
    ValidateNode(run, Recursive);
}

uint32_t TBaseVetraTree::GetNodeLevel(PVetraNode Node) const {
  if (IsRootOrNil(Node)) return 0;
  uint32_t level = 0;
  for (PVetraNode run = Node->Parent; run != FRoot; run = run->Parent) ++level;
  return level;
}

bool TBaseVetraTree::HasAsParent(PVetraNode Node, PVetraNode PotentialParent) const {
  if (Node == nullptr || PotentialParent == nullptr || Node == PotentialParent || Node == FRoot)
    return false;
  if (PotentialParent == FRoot) return true;
  PVetraNode run = Node->Parent;
  while (run != FRoot && run != PotentialParent) run = run->Parent;
  return run == PotentialParent;
}

int32_t TBaseVetraTree::CountLevelDifference(PVetraNode Node1, PVetraNode Node2) {
  return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

void TBaseVetraTree::AdjustTotalCount(PVetraNode Node, int64_t Value, bool Relative) {
  const int64_t difference = Relative ? Value : Value - static_cast<int64_t>(Node->TotalCount);
  if (difference == 0) return;
  for (PVetraNode run = Node;; run = run->Parent) {
    run->TotalCount = static_cast<uint32_t>(run->TotalCount + difference);
    if (run == FRoot) break;
  }
}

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

uint32_t TBaseVetraTree::PackArray(TNodeArray& Array, uint32_t Count) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < Count; ++i) {
    if (IsMarked(Array[i])) continue;
    Array[kept++] = Array[i];
  }
  return kept;
}

// ---- Update locking, states, change notification --------------------------------------------

void TBaseVetraTree::BeginUpdate() {
  if (!FDestroying) {
    if (FUpdateCount == 0) {
      DoUpdating(TVTUpdateState::usBegin);
      SetUpdateState(true);
    } else {
      DoUpdating(TVTUpdateState::usUpdate);
    }
  }
  ++FUpdateCount;
  FUpdate.Lock();
}

void TBaseVetraTree::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FDestroying) return;

  if (FUpdateCount == 0 && FUpdate.Contains(tsUpdating)) {
    if (FUpdate.Contains(tsUpdateHiddenChildrenNeeded)) {
      DetermineHiddenChildrenFlagAllNodes();
      FUpdate.HiddenChildrenDone();
    }
    FUpdate.Unlock();
    FSelectionCount = PackArray(FSelection, FSelectionCount);
    FSelection.resize(FSelectionCount);
    InvalidateCache();
    ValidateCache();
    if (HandleAllocated()) UpdateScrollBars(false);
    // A raising change handler must not leave the control with redrawing switched off: the
    // rest of the bracket's work runs and the first exception passes on afterwards.
    std::exception_ptr failure;
    try {
      if (FUpdate.Contains(tsStructureChangePending))
        DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      if (FUpdate.Contains(tsChangePending)) DoChange(FLastChangedNode);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (FOptions.AutoOptions().Contains(toAutoSort))
      SortTree(FHeader.SortColumn(), FHeader.SortDirection(), true);
    SetUpdateState(false);
    if (HandleAllocated()) Invalidate();
    UpdateDesigner();
    if (failure) std::rethrow_exception(failure);
  }

  if (FUpdateCount == 0) {
    DoUpdating(TVTUpdateState::usEnd);
    EnsureNodeSelected();
  } else {
    DoUpdating(TVTUpdateState::usUpdate);
  }
}

void TBaseVetraTree::SetUpdateState(bool Updating) {
  if (HandleAllocated() && FUpdateCount == 0) SendRedraw(!Updating);
}

void TBaseVetraTree::DoUpdating(TVTUpdateState State) {
  if (OnUpdating) OnUpdating(*this, State);
}

void TIncrementalSearchState::DropLastCharacter() {
  while (!FBuffer.empty()) {
    const auto byte = static_cast<unsigned char>(FBuffer.back());
    FBuffer.pop_back();
    if ((byte & 0xC0) != 0x80) break;  // the first byte of the character's UTF-8 sequence
  }
}

void TTreeStateGroupBase::Change(const TVetraTreeStates& Enter, const TVetraTreeStates& Leave) {
  FTree.DoStateChange(Enter, Leave);
}

void TBaseVetraTree::DoStateChange(const TVetraTreeStates& Enter, const TVetraTreeStates& Leave) {
  const TVetraTreeStates now = GetTreeStates();
  if (OnStateChange && !((Enter - now) + (now * Leave)).Empty()) OnStateChange(*this, Enter, Leave);
  FGesture.Apply(Enter, Leave);
  FUpdate.Apply(Enter, Leave);
  FSearch.Apply(Enter, Leave);
  FPaint.Apply(Enter, Leave);
}

void TBaseVetraTree::WMChangeState(uint8_t Enter, uint8_t Leave) {
  constexpr TVetraTreeState kBits[] = {tsStopValidation, tsUseCache, tsValidating, tsValidationNeeded};
  TVetraTreeStates enter;
  TVetraTreeStates leave;
  for (int bit = 0; bit < 4; ++bit) {
    if ((Enter >> bit) & 1) enter.Include(kBits[bit]);
    if ((Leave >> bit) & 1) leave.Include(kBits[bit]);
  }
  DoStateChange(enter, leave);
}

void TBaseVetraTree::StartTimer(uint32_t ID, uint32_t Elapse) {
  if (FTimerHost != nullptr) FTimerHost->SetTimer(ID, Elapse);
}

void TBaseVetraTree::StopTimer(uint32_t ID) {
  if (FTimerHost != nullptr) FTimerHost->KillTimer(ID);
}

void TBaseVetraTree::WMTimer(uint32_t TimerID) {
  switch (TimerID) {
    case ExpandTimer:
      DoDragExpand();
      break;
    case ChangeTimer:
      DoChange(FLastChangedNode);
      break;
    case StructureChangeTimer:
      DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
      break;
    case SearchTimer:
      StopIncrementalSearch();
      break;
    case ScrollTimer:
      if (FGesture.Contains(tsScrollPending)) {
        CancelHint();
        StartTimer(ScrollTimer, AutoScrollInterval);
        FGesture.BeginAutoScroll();
      }
      DoTimerScroll();
      break;
    default:
      break;
  }
}

void TBaseVetraTree::AdviseChangeEvent(bool StructureChange, PVetraNode Node, TChangeReason Reason) {
  if (!StructureChange) {
    if (FUpdate.Contains(tsChangePending)) StopTimer(ChangeTimer);
    else FUpdate.ChangePending();
    FLastChangedNode = Node;
    return;
  }
  if (FUpdate.Contains(tsStructureChangePending)) StopTimer(StructureChangeTimer);
  else FUpdate.StructureChangePending();
  FLastStructureChangeNode = Node;
  if (FLastStructureChangeReason == crIgnore) FLastStructureChangeReason = Reason;
  else if (Reason != crIgnore) FLastStructureChangeReason = crAccumulated;
}

// Without a timer host there is nothing to deliver a delayed event later, so it fires at once.
void TBaseVetraTree::Change(PVetraNode Node) {
  AdviseChangeEvent(false, Node, crIgnore);
  if (FUpdateCount != 0) return;
  if (FChangeDelay == 0 || FUpdate.Contains(tsSynchMode) || FTimerHost == nullptr) DoChange(Node);
  else StartTimer(ChangeTimer, FChangeDelay);
}

void TBaseVetraTree::StructureChange(PVetraNode Node, TChangeReason Reason) {
  AdviseChangeEvent(true, Node, Reason);
  if (FUpdateCount != 0) return;
  if (FChangeDelay == 0 || FUpdate.Contains(tsSynchMode) || FTimerHost == nullptr)
    DoStructureChange(Node, Reason);
  else
    StartTimer(StructureChangeTimer, FChangeDelay);
}

void TBaseVetraTree::DoChange(PVetraNode Node) {
  StopTimer(ChangeTimer);
  if (OnChange) OnChange(*this, Node);
  FUpdate.ChangeDelivered();
  FLastChangedNode = nullptr;
}

void TBaseVetraTree::DoStructureChange(PVetraNode Node, TChangeReason Reason) {
  StopTimer(StructureChangeTimer);
  if (OnStructureChange) OnStructureChange(*this, Node, Reason);
  FUpdate.StructureChangeDelivered();
  FLastStructureChangeNode = nullptr;
  FLastStructureChangeReason = crIgnore;
}

void TBaseVetraTree::StartOperation(TVTOperationKind OperationKind) {
  ++FOperationCount;
  DoStartOperation(OperationKind);
}

void TBaseVetraTree::EndOperation(TVTOperationKind OperationKind) {
  --FOperationCount;
  DoEndOperation(OperationKind);
}

void TBaseVetraTree::DoStartOperation(TVTOperationKind OperationKind) {
  if (OnStartOperation) OnStartOperation(*this, OperationKind);
}

void TBaseVetraTree::DoEndOperation(TVTOperationKind OperationKind) {
  if (OnEndOperation) OnEndOperation(*this, OperationKind);
}

void TBaseVetraTree::InvalidateCache() {
  FUpdate.MarkValidationNeeded();
  FRootIndexCacheDirty = true;
}

void TBaseVetraTree::InterruptValidation() {
  FUpdate.InterruptValidation();
}

// ---- Deletion and linking -------------------------------------------------------------------

void TBaseVetraTree::ResetNode(PVetraNode Node) {
  if (IsRootOrNil(Node)) {
    Clear();
    return;
  }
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
    const bool parentVisible =
        Node == FRoot || (GetFullyVisible(Node) && Node->States.Contains(vsExpanded));
    Node->States.Include(vsClearing);
    for (PVetraNode child = Node->LastChild; child != nullptr;) {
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

  const bool notify = Node->States.Contains(vsInitialized) ||
                      Node->States.Contains(vsOnFreeNodeCallRequired);
  try {
    if (notify && OnFreeNode) OnFreeNode(*this, Node);
  } catch (...) {
    FNodeStore.Free(Node);
    throw;
  }
  FNodeStore.Free(Node);
  if (FUpdateCount == 0) EnsureNodeSelected();
}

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
    const bool wasShown = GetFullyVisible(Node);
    const bool adjustHeight =
        parent->States.Contains(vsExpanded) && Node->States.Contains(vsVisible);
    const uint32_t shownRows =
        wasShown ? CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0) : 0;
    --parent->ChildCount;
    if (parent->ChildCount == 0) {
      parent->States.Exclude(vsAllChildrenHidden);
      parent->States.Exclude(vsHasChildren);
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
    uint32_t index = Node->Index;
    for (PVetraNode run = Node->NextSibling; run != nullptr; run = run->NextSibling)
      run->Index = index++;
  }
}

// ---- Navigation -----------------------------------------------------------------------------

bool TBaseVetraTree::ChildrenAbove(bool ConsiderChildrenAbove) const {
  return ConsiderChildrenAbove && FOptions.PaintOptions().Contains(toChildrenAbove);
}

namespace {

// One walk, two flavours: the initialising one asks the application for nodes and
// children on the way, the other only looks at what exists.
struct TWalk {
  TBaseVetraTree& Tree;
  bool Init;

  PVetraNode Use(PVetraNode Node) const {
    if (Init && Node != nullptr && !Node->States.Contains(vsInitialized)) Tree.InitNode(Node);
    return Node;
  }
  void CreateChildren(PVetraNode Node) const {
    if (Init && Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) Tree.InitChildren(Node);
  }
};

}  // namespace

PVetraNode TBaseVetraTree::GetFirst(bool ConsiderChildrenAbove) {
  if (!ChildrenAbove(ConsiderChildrenAbove)) {
    PVetraNode result = FRoot->FirstChild;
    if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
    return result;
  }
  if (!FRoot->States.Contains(vsHasChildren)) return nullptr;
  PVetraNode result = FRoot;
  for (;;) {
    if (result != FRoot && result->States.Contains(vsHasChildren) && result->ChildCount == 0)
      InitChildren(result);
    if (result->FirstChild == nullptr) break;
    result = result->FirstChild;
    if (!result->States.Contains(vsInitialized)) InitNode(result);
  }
  return result == FRoot ? nullptr : result;
}

PVetraNode TBaseVetraTree::GetFirstNoInit(bool ConsiderChildrenAbove) {
  if (!ChildrenAbove(ConsiderChildrenAbove)) return FRoot->FirstChild;
  PVetraNode result = FRoot;
  while (result->FirstChild != nullptr) result = result->FirstChild;
  return result == FRoot ? nullptr : result;
}

PVetraNode TBaseVetraTree::GetNext(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (IsRootOrNil(Node)) return nullptr;
  PVetraNode result = nullptr;
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    if (Node->NextSibling != nullptr) {
      result = Node->NextSibling;
      for (;;) {
        if (!result->States.Contains(vsInitialized)) InitNode(result);
        if (result->States.Contains(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
        if (result->FirstChild == nullptr) break;
        result = result->FirstChild;
      }
    } else if (Node->Parent != FRoot) {
      result = Node->Parent;
    }
  } else {
    if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->FirstChild != nullptr) {
      result = Node->FirstChild;
    } else {
      for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
        if (run->NextSibling != nullptr) {
          result = run->NextSibling;
          break;
        }
      }
    }
  }
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetNextNoInit(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (IsRootOrNil(Node)) return nullptr;
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    if (Node->NextSibling != nullptr) {
      PVetraNode result = Node->NextSibling;
      while (result->FirstChild != nullptr) result = result->FirstChild;
      return result;
    }
    return Node->Parent == FRoot ? nullptr : Node->Parent;
  }
  if (Node->FirstChild != nullptr) return Node->FirstChild;
  for (PVetraNode run = Node; run != FRoot; run = run->Parent)
    if (run->NextSibling != nullptr) return run->NextSibling;
  return nullptr;
}

PVetraNode TBaseVetraTree::GetPrevious(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (IsRootOrNil(Node)) return nullptr;
  PVetraNode result = nullptr;
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->LastChild != nullptr) {
      result = Node->LastChild;
    } else {
      for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
        if (run->PreviousSibling != nullptr) {
          result = run->PreviousSibling;
          break;
        }
      }
    }
  } else if (Node->PreviousSibling != nullptr) {
    result = GetLast(Node->PreviousSibling);
    if (result == nullptr) result = Node->PreviousSibling;
  } else if (Node->Parent != FRoot) {
    result = Node->Parent;
  }
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetPreviousNoInit(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (IsRootOrNil(Node)) return nullptr;
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    if (Node->LastChild != nullptr) return Node->LastChild;
    for (PVetraNode run = Node; run != FRoot; run = run->Parent)
      if (run->PreviousSibling != nullptr) return run->PreviousSibling;
    return nullptr;
  }
  if (Node->PreviousSibling != nullptr) {
    PVetraNode result = GetLastNoInit(Node->PreviousSibling);
    return result != nullptr ? result : Node->PreviousSibling;
  }
  return Node->Parent == FRoot ? nullptr : Node->Parent;
}

PVetraNode TBaseVetraTree::GetLast(PVetraNode Node, bool ConsiderChildrenAbove) {
  PVetraNode result = GetLastChild(Node);
  if (ChildrenAbove(ConsiderChildrenAbove)) return result;
  while (result != nullptr) {
    PVetraNode next = GetLastChild(result);
    if (next == nullptr) break;
    result = next;
  }
  return result;
}

PVetraNode TBaseVetraTree::GetLastNoInit(PVetraNode Node, bool ConsiderChildrenAbove) {
  PVetraNode result = GetLastChildNoInit(Node);
  if (ChildrenAbove(ConsiderChildrenAbove)) return result;
  while (result != nullptr) {
    PVetraNode next = GetLastChildNoInit(result);
    if (next == nullptr) break;
    result = next;
  }
  return result;
}

PVetraNode TBaseVetraTree::GetFirstChild(PVetraNode Node) {
  PVetraNode result = nullptr;
  if (IsRootOrNil(Node)) {
    result = FRoot->FirstChild;
  } else {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    if (!Node->States.Contains(vsHasChildren)) return nullptr;
    if (Node->ChildCount == 0) InitChildren(Node);
    result = Node->FirstChild;
  }
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetFirstChildNoInit(PVetraNode Node) {
  if (IsRootOrNil(Node)) return FRoot->FirstChild;
  return Node->States.Contains(vsHasChildren) ? Node->FirstChild : nullptr;
}

PVetraNode TBaseVetraTree::GetLastChild(PVetraNode Node) {
  PVetraNode result = nullptr;
  if (IsRootOrNil(Node)) {
    result = FRoot->LastChild;
  } else {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    if (!Node->States.Contains(vsHasChildren)) return nullptr;
    if (Node->ChildCount == 0) InitChildren(Node);
    result = Node->LastChild;
  }
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetLastChildNoInit(PVetraNode Node) {
  if (IsRootOrNil(Node)) return FRoot->LastChild;
  return Node->States.Contains(vsHasChildren) ? Node->LastChild : nullptr;
}

PVetraNode TBaseVetraTree::GetNextSibling(PVetraNode Node) {
  PVetraNode result = GetNextSiblingNoInit(Node);
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetNextSiblingNoInit(PVetraNode Node) {
  return IsRootOrNil(Node) ? nullptr : Node->NextSibling;
}

PVetraNode TBaseVetraTree::GetPreviousSibling(PVetraNode Node) {
  PVetraNode result = GetPreviousSiblingNoInit(Node);
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetPreviousSiblingNoInit(PVetraNode Node) {
  return IsRootOrNil(Node) ? nullptr : Node->PreviousSibling;
}

PVetraNode TBaseVetraTree::GetFirstLeaf() { return GetNextLeaf(nullptr); }

PVetraNode TBaseVetraTree::GetNextLeaf(PVetraNode Node) {
  PVetraNode result = IsRootOrNil(Node) ? GetFirst() : GetNext(Node);
  while (result != nullptr && result->States.Contains(vsHasChildren)) result = GetNext(result);
  return result;
}

PVetraNode TBaseVetraTree::GetFirstLevel(uint32_t NodeLevel) {
  PVetraNode result = GetFirstNoInit(true);
  while (result != nullptr && GetNodeLevel(result) != NodeLevel) result = GetNextNoInit(result, true);
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetNextLevel(PVetraNode Node, uint32_t NodeLevel) {
  PVetraNode run = Node;
  PVetraNode result = nullptr;
  while (result == nullptr) {
    if (IsRootOrNil(run)) return nullptr;
    const uint32_t level = GetNodeLevel(run);
    if (level > NodeLevel) {
      run = run->Parent;
      continue;
    }
    if (level == NodeLevel) {
      if (run->NextSibling != nullptr) {
        result = run->NextSibling;
        break;
      }
      PVetraNode ancestor = run->Parent;
      while (ancestor != FRoot && ancestor->NextSibling == nullptr) ancestor = ancestor->Parent;
      if (ancestor == FRoot) return nullptr;
      run = ancestor->NextSibling;
      if (GetNodeLevel(run) == NodeLevel) {
        result = run;
        break;
      }
    }
    // A shallower node: walk on until the level matches.
    PVetraNode next = GetNext(run);
    if (next == nullptr) return nullptr;
    if (GetNodeLevel(next) == NodeLevel) result = next;
    else run = next;
  }
  if (!result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

PVetraNode TBaseVetraTree::GetFirstInitialized(bool ConsiderChildrenAbove) {
  PVetraNode result = GetFirstNoInit(ConsiderChildrenAbove);
  if (result != nullptr && !result->States.Contains(vsInitialized))
    result = GetNextInitialized(result, ConsiderChildrenAbove);
  return result;
}

PVetraNode TBaseVetraTree::GetNextInitialized(PVetraNode Node, bool ConsiderChildrenAbove) {
  PVetraNode result = Node;
  do {
    result = GetNextNoInit(result, ConsiderChildrenAbove);
  } while (result != nullptr && !result->States.Contains(vsInitialized));
  return result;
}

PVetraNode TBaseVetraTree::GetFirstSelected(bool ConsiderChildrenAbove) {
  return GetNextSelected(nullptr, ConsiderChildrenAbove);
}

PVetraNode TBaseVetraTree::GetNextSelected(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (FSelectionCount == 0) return nullptr;
  PVetraNode result = Node == nullptr ? GetFirstNoInit(ConsiderChildrenAbove)
                                      : GetNextNoInit(Node, ConsiderChildrenAbove);
  while (result != nullptr && !result->States.Contains(vsSelected))
    result = GetNextNoInit(result, ConsiderChildrenAbove);
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

// -- Visible walks. A row is shown when it is fully visible; it is returned when it is also
// not filtered out. The walks step through the tree of shown rows.

namespace {

bool ShowsChildren(const TBaseVetraTree& Tree, PVetraNode Node) {
  return Node == Tree.GetRoot() || (Node->States.Contains(vsExpanded) && Tree.GetFullyVisible(Node));
}

PVetraNode NextShownSibling(const TWalk& Walk, PVetraNode Node) {
  for (PVetraNode run = Walk.Use(Node->NextSibling); run != nullptr; run = Walk.Use(run->NextSibling))
    if (run->States.Contains(vsVisible)) return run;
  return nullptr;
}

PVetraNode PreviousShownSibling(const TWalk& Walk, PVetraNode Node) {
  for (PVetraNode run = Walk.Use(Node->PreviousSibling); run != nullptr;
       run = Walk.Use(run->PreviousSibling))
    if (run->States.Contains(vsVisible)) return run;
  return nullptr;
}

PVetraNode FirstShownChild(const TWalk& Walk, PVetraNode Node) {
  Walk.CreateChildren(Node);
  PVetraNode first = Walk.Use(Node->FirstChild);
  if (first == nullptr || first->States.Contains(vsVisible)) return first;
  return NextShownSibling(Walk, first);
}

PVetraNode LastShownChild(const TWalk& Walk, PVetraNode Node) {
  Walk.CreateChildren(Node);
  PVetraNode last = Walk.Use(Node->LastChild);
  if (last == nullptr || last->States.Contains(vsVisible)) return last;
  return PreviousShownSibling(Walk, last);
}

}  // namespace

PVetraNode TBaseVetraTree::FirstVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove,
                                            bool IncludeFiltered, bool Init) {
  const TWalk walk{*this, Init};
  if (Node == nullptr) Node = FRoot;
  if (!Node->States.Contains(vsHasChildren)) return nullptr;
  walk.CreateChildren(Node);
  if (Node->FirstChild == nullptr) return nullptr;
  PVetraNode result = walk.Use(Node->FirstChild);
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    for (;;) {
      if (!result->States.Contains(vsVisible)) {
        PVetraNode sibling = NextShownSibling(walk, result);
        if (sibling == nullptr) {
          result = result->Parent == FRoot ? nullptr : result->Parent;
          break;
        }
        result = sibling;
      }
      if (!result->States.Contains(vsExpanded)) break;
      PVetraNode child = FirstShownChild(walk, result);
      if (child == nullptr) break;
      result = child;
    }
  } else {
    while (result != nullptr && !result->States.Contains(vsVisible)) {
      PVetraNode sibling = NextShownSibling(walk, result);
      if (sibling != nullptr) {
        result = sibling;
        break;
      }
      // No shown sibling: go on after the parent.
      PVetraNode run = result->Parent;
      result = nullptr;
      for (; run != FRoot; run = run->Parent) {
        if (run->NextSibling != nullptr) {
          result = walk.Use(run->NextSibling);
          break;
        }
      }
    }
  }
  if (result != nullptr && !IncludeFiltered && GetEffectivelyFiltered(result))
    result = NextVisibleWalk(result, true, Init);
  return result;
}

PVetraNode TBaseVetraTree::NextVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove, bool Init) {
  const TWalk walk{*this, Init};
  if (IsRootOrNil(Node)) return nullptr;
  const bool above = ChildrenAbove(ConsiderChildrenAbove);
  for (;;) {
    PVetraNode candidate = nullptr;
    if (above) {
      // Children come before their parent: the next sibling's deepest first shown row,
      // else the parent.
      for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
        PVetraNode parent = run->Parent;
        if (ShowsChildren(*this, parent)) {
          PVetraNode sibling = NextShownSibling(walk, run);
          if (sibling == nullptr) {
            candidate = parent == FRoot ? nullptr : parent;
          } else {
            candidate = sibling;
            while (candidate->States.Contains(vsExpanded)) {
              PVetraNode child = FirstShownChild(walk, candidate);
              if (child == nullptr) break;
              candidate = child;
            }
          }
          break;
        }
        if (parent != FRoot && GetFullyVisible(parent)) {
          candidate = parent;
          break;
        }
      }
    } else {
      if (Node->States.Contains(vsExpanded) && GetFullyVisible(Node))
        candidate = FirstShownChild(walk, Node);
      if (candidate == nullptr) {
        for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
          if (!ShowsChildren(*this, run->Parent)) continue;
          candidate = NextShownSibling(walk, run);
          if (candidate != nullptr) break;
        }
      }
    }
    if (candidate == nullptr || GetEffectivelyVisible(candidate)) return candidate;
    Node = candidate;
  }
}

PVetraNode TBaseVetraTree::PreviousVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove,
                                               bool Init) {
  const TWalk walk{*this, Init};
  if (IsRootOrNil(Node)) return nullptr;
  const bool above = ChildrenAbove(ConsiderChildrenAbove);
  for (;;) {
    PVetraNode candidate = nullptr;
    if (above) {
      if (Node->States.Contains(vsExpanded) && GetFullyVisible(Node))
        candidate = LastShownChild(walk, Node);
      if (candidate == nullptr) {
        for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
          if (!ShowsChildren(*this, run->Parent)) continue;
          candidate = PreviousShownSibling(walk, run);
          if (candidate != nullptr) break;
        }
      }
    } else {
      // A parent comes before its children: the previous sibling's deepest last shown row,
      // else the parent.
      for (PVetraNode run = Node; run != FRoot; run = run->Parent) {
        PVetraNode parent = run->Parent;
        if (ShowsChildren(*this, parent)) {
          PVetraNode sibling = PreviousShownSibling(walk, run);
          if (sibling == nullptr) {
            candidate = parent == FRoot ? nullptr : parent;
          } else {
            candidate = sibling;
            while (candidate->States.Contains(vsExpanded)) {
              PVetraNode child = LastShownChild(walk, candidate);
              if (child == nullptr) break;
              candidate = child;
            }
          }
          break;
        }
        if (parent != FRoot && GetFullyVisible(parent)) {
          candidate = parent;
          break;
        }
      }
    }
    walk.Use(candidate);
    if (candidate == nullptr || GetEffectivelyVisible(candidate)) return candidate;
    Node = candidate;
  }
}

PVetraNode TBaseVetraTree::GetFirstVisible(PVetraNode Node, bool ConsiderChildrenAbove,
                                           bool IncludeFiltered) {
  return FirstVisibleWalk(Node, ConsiderChildrenAbove, IncludeFiltered, true);
}

PVetraNode TBaseVetraTree::GetFirstVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove,
                                                 bool IncludeFiltered) {
  return FirstVisibleWalk(Node, ConsiderChildrenAbove, IncludeFiltered, false);
}

PVetraNode TBaseVetraTree::GetNextVisible(PVetraNode Node, bool ConsiderChildrenAbove) {
  return NextVisibleWalk(Node, ConsiderChildrenAbove, true);
}

PVetraNode TBaseVetraTree::GetNextVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove) {
  return NextVisibleWalk(Node, ConsiderChildrenAbove, false);
}

PVetraNode TBaseVetraTree::GetPreviousVisible(PVetraNode Node, bool ConsiderChildrenAbove) {
  return PreviousVisibleWalk(Node, ConsiderChildrenAbove, true);
}

PVetraNode TBaseVetraTree::GetPreviousVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove) {
  return PreviousVisibleWalk(Node, ConsiderChildrenAbove, false);
}

PVetraNode TBaseVetraTree::GetLastVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove,
                                                bool IncludeFiltered) {
  PVetraNode top = Node == nullptr ? FRoot : Node;
  PVetraNode result = GetLastNoInit(Node, ConsiderChildrenAbove);
  while (result != nullptr && result != top) {
    // Stepping backwards leaves the subtree without passing its top when children are
    // painted above their parent.
    if (!HasAsParent(result, top)) return nullptr;
    if (GetFullyVisible(result) && (IncludeFiltered || !GetEffectivelyFiltered(result))) return result;
    result = GetPreviousNoInit(result, ConsiderChildrenAbove);
  }
  return nullptr;
}

PVetraNode TBaseVetraTree::GetLastVisible(PVetraNode Node, bool ConsiderChildrenAbove) {
  PVetraNode result = GetLastVisibleNoInit(Node, ConsiderChildrenAbove, false);
  PVetraNode top = Node == nullptr ? FRoot : Node;
  for (PVetraNode run = result; run != nullptr && run != top && run != FRoot; run = run->Parent)
    if (!run->States.Contains(vsInitialized)) InitNode(run);
  return result;
}

namespace {
// A sibling the visible walks stop at: visible, and either filtered nodes are wanted or this
// one is not effectively filtered out.
bool CountsAsVisibleSibling(const TBaseVetraTree& Tree, PVetraNode Node, bool IncludeFiltered) {
  return Node->States.Contains(vsVisible) && (IncludeFiltered || !Tree.GetEffectivelyFiltered(Node));
}
}  // namespace

PVetraNode TBaseVetraTree::GetFirstVisibleChild(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = GetFirstChild(Node);
  while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered))
    result = GetNextSibling(result);
  return result;
}

PVetraNode TBaseVetraTree::GetFirstVisibleChildNoInit(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = GetFirstChildNoInit(Node);
  while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered))
    result = result->NextSibling;
  return result;
}

PVetraNode TBaseVetraTree::GetNextVisibleSibling(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = Node;
  do {
    result = GetNextSibling(result);
  } while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered));
  return result;
}

PVetraNode TBaseVetraTree::GetNextVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = Node;
  do {
    result = GetNextSiblingNoInit(result);
  } while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered));
  return result;
}

PVetraNode TBaseVetraTree::GetPreviousVisibleSibling(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = Node;
  do {
    result = GetPreviousSibling(result);
  } while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered));
  return result;
}

PVetraNode TBaseVetraTree::GetPreviousVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered) {
  PVetraNode result = Node;
  do {
    result = GetPreviousSiblingNoInit(result);
  } while (result != nullptr && !CountsAsVisibleSibling(*this, result, IncludeFiltered));
  return result;
}

PVetraNode TBaseVetraTree::GetVisibleParent(PVetraNode Node, bool IncludeFiltered) {
  if (IsRootOrNil(Node)) return FRoot;
  PVetraNode result = Node->Parent;
  while (result != FRoot &&
         !(GetFullyVisible(result) && (IncludeFiltered || !GetEffectivelyFiltered(result))))
    result = result->Parent;
  return result;
}

bool TBaseVetraTree::HasVisibleNextSibling(PVetraNode Node) {
  if (IsRootOrNil(Node)) return false;
  for (PVetraNode run = Node->NextSibling; run != nullptr; run = run->NextSibling)
    if (GetEffectivelyVisible(run)) return true;
  return false;
}

bool TBaseVetraTree::HasVisiblePreviousSibling(PVetraNode Node) {
  if (IsRootOrNil(Node)) return false;
  for (PVetraNode run = Node->PreviousSibling; run != nullptr; run = run->PreviousSibling)
    if (GetEffectivelyVisible(run)) return true;
  return false;
}

bool TBaseVetraTree::IsFirstVisibleChild(PVetraNode Parent, PVetraNode Node) {
  if (Parent == nullptr) Parent = FRoot;
  for (PVetraNode run = Parent->FirstChild; run != nullptr; run = run->NextSibling)
    if (GetEffectivelyVisible(run)) return run == Node;
  return false;
}

bool TBaseVetraTree::IsLastVisibleChild(PVetraNode Parent, PVetraNode Node) {
  if (Parent == nullptr) Parent = FRoot;
  for (PVetraNode run = Parent->LastChild; run != nullptr; run = run->PreviousSibling)
    if (GetEffectivelyVisible(run)) return run == Node;
  return false;
}

TVTVetraNodeEnumeration TBaseVetraTree::Nodes(bool ConsiderChildrenAbove) {
  TVTVetraNodeEnumeration result;
  result.FMode = TVTEnumerationMode::vtAll;
  result.FTree = this;
  result.FConsiderChildrenAbove = ConsiderChildrenAbove;
  return result;
}

TVTVetraNodeEnumeration TBaseVetraTree::SelectedNodes(bool ConsiderChildrenAbove) {
  TVTVetraNodeEnumeration result = Nodes(ConsiderChildrenAbove);
  result.FMode = TVTEnumerationMode::vtSelected;
  return result;
}

TVTVetraNodeEnumeration TBaseVetraTree::VisibleNodes(PVetraNode Node, bool ConsiderChildrenAbove,
                                                     bool IncludeFiltered) {
  TVTVetraNodeEnumeration result = Nodes(ConsiderChildrenAbove);
  result.FMode = TVTEnumerationMode::vtVisible;
  result.FNode = Node;
  result.FIncludeFiltered = IncludeFiltered;
  return result;
}

// ---- Expand and collapse, heights, visibility -------------------------------------------------

bool TBaseVetraTree::GetExpanded(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsExpanded);
}

bool TBaseVetraTree::GetFullyVisible(PVetraNode Node) const {
  if (Node == nullptr) return false;
  if (Node == FRoot) return true;
  return Node->States.Contains(vsVisible) && GetVisiblePath(Node);
}

bool TBaseVetraTree::GetVisiblePath(PVetraNode Node) const {
  if (IsRootOrNil(Node)) return true;
  for (PVetraNode run = Node->Parent; run != FRoot; run = run->Parent)
    if (!run->States.Contains(vsExpanded) || !run->States.Contains(vsVisible)) return false;
  return true;
}

bool TBaseVetraTree::GetEffectivelyFiltered(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsFiltered) &&
         !FOptions.PaintOptions().Contains(toShowFilteredNodes);
}

bool TBaseVetraTree::GetEffectivelyVisible(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsVisible) && !GetEffectivelyFiltered(Node);
}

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

void TBaseVetraTree::DoCollapsed(PVetraNode Node) {
  if (OnCollapsed) OnCollapsed(*this, Node);
  if (!FOptions.SelectionOptions().Contains(toAlwaysSelectNode)) return;
  PVetraNode firstSelected = GetFirstSelected();
  if (firstSelected != nullptr && !GetFullyVisible(firstSelected)) {
    PVetraNode parent = GetVisibleParent(firstSelected, false);
    if (parent != FRoot) SetSelected(parent, true);
    SetSelected(firstSelected, false);
  }
  if (FSelectionCount == 0) EnsureNodeSelected();
}

void TBaseVetraTree::ToggleNode(PVetraNode Node) {
  if (IsRootOrNil(Node) || Node->States.Contains(vsToggling) || Node->States.Contains(vsDeleting))
    return;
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
        AdjustTotalHeight(Node, ownHeight, false);
        if (GetFullyVisible(Node)) FVisibleCount -= CountVisibleChildren(Node);
        Node->States.Exclude(vsExpanded);
        DoCollapsed(Node);
        if (FOptions.AutoOptions().Contains(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
          DeleteChildren(Node, false);
          Node->States.Include(vsHasChildren);
        }
      }
    } else {
      allowed = DoExpanding(Node);
      if (allowed) {
        if (!Node->States.Contains(vsInitialized)) InitNode(Node);
        if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
        if (Node->ChildCount > 0) {
          expanded = true;
          for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling) {
            if (!child->States.Contains(vsVisible)) continue;
            MeasureItemHeight(child);
            heightDelta += child->TotalHeight;
          }
          if (FUpdateCount == 0 && FOptions.AutoOptions().Contains(toAutoSort))
            Sort(Node, FHeader.SortColumn(), FHeader.SortDirection(), false);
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
  const bool collapsing = Node->States.Contains(vsExpanded);
  if (collapsing ? FUpdate.Contains(tsCollapsing) : (FUpdate.Contains(tsExpanding) || FPaint.Contains(tsPainting)))
    return;
  TRect row = GetDisplayRect(Node, NoColumn, false);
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
      run = Node;
      PVetraNode ancestor = Node;
      while (ancestor != FRoot && ancestor->NextSibling == nullptr) ancestor = ancestor->Parent;
      stop = ancestor == FRoot ? nullptr : ancestor->NextSibling;
    }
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
  Node->States.Include(vsHeightMeasured);
  if (!FOptions.MiscOptions().Contains(toVariableNodeHeight)) return;
  int32_t height = Node->NodeHeight;
  DoMeasureItem(Node, height);
  SetNodeHeight(Node, static_cast<uint32_t>(std::max(height, 0)));
}

uint32_t TBaseVetraTree::GetNodeHeight(PVetraNode Node) {
  if (IsRootOrNil(Node)) return 0;
  if (FOptions.MiscOptions().Contains(toVariableNodeHeight) && !Node->States.Contains(vsDeleting)) {
    if (!Node->States.Contains(vsInitialized)) InitNode(Node);
    MeasureItemHeight(Node);
  }
  return Node->NodeHeight;
}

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
  const uint32_t height = std::min<uint32_t>(
      static_cast<uint32_t>(Scale96ToFont(kDensityHeights[static_cast<int>(Value)])), kMaxNodeHeight);
  BeginUpdate();
  try {
    // Filtered rows take the new height but, being out of the totals, move no total.
    for (PVetraNode run = GetFirstNoInit(); run != nullptr; run = GetNextNoInit(run))
      if (run->NodeHeight != height) StoreNodeHeight(run, height);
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
  InterruptValidation();
  PVetraNode parent = Node->Parent;
  bool needUpdate = false;
  if (Value) {
    Node->States.Include(vsVisible);
    if (parent->States.Contains(vsExpanded)) AdjustTotalHeight(parent, Node->TotalHeight, true);
    if (GetVisiblePath(Node)) {
      FVisibleCount += CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0);
      needUpdate = true;
    }
    if (!GetEffectivelyFiltered(Node)) parent->States.Exclude(vsAllChildrenHidden);
  } else {
    if (parent->States.Contains(vsExpanded))
      AdjustTotalHeight(parent, -static_cast<int64_t>(Node->TotalHeight), true);
    if (GetVisiblePath(Node)) {
      FVisibleCount -= CountVisibleChildren(Node) + (GetEffectivelyVisible(Node) ? 1 : 0);
      needUpdate = true;
    }
    Node->States.Exclude(vsVisible);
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
    allHidden = !Node->States.Contains(vsHasChildren);
  }
  if (allHidden) Node->States.Include(vsAllChildrenHidden);
  else Node->States.Exclude(vsAllChildrenHidden);
}

void TBaseVetraTree::DetermineHiddenChildrenFlagAllNodes() {
  for (PVetraNode run = GetFirstNoInit(); run != nullptr; run = GetNextNoInit(run))
    DetermineHiddenChildrenFlag(run);
}

// ---- Sorting --------------------------------------------------------------------------------

int32_t TBaseVetraTree::DoCompare(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column) {
  int32_t result = 0;
  if (OnCompareNodes) OnCompareNodes(*this, Node1, Node2, Column, result);
  return result;
}

namespace {

// A top-down merge sort over an array of the children: the same halves (the first Count div 2,
// then the rest) and the same merge rule as the sort over the sibling list, so the comparisons
// come in the same order and ties keep the earlier node first. The runs are merged back and
// forth between the array and a copy of it, so no run is copied aside before its merge. The
// next nodes of both runs (their record and their data area, which the comparison reads) are
// fetched ahead while one pair is compared. TakeRight(Left, Right) tells whether Right goes
// first.
template <typename TTakeRight>
class TChildSorter {
public:
  TChildSorter(const TNodeScratch& Nodes, size_t Count, size_t DataOffset, TTakeRight TakeRight)
      : FNodes(Nodes.Data()), FCount(Count), FCopy(Count), FDataOffset(DataOffset), FTakeRight(TakeRight) {}
  void Sort() {
    std::copy_n(FNodes, FCount, FCopy.Data());
    SortInto(FNodes, FCopy.Data(), 0, FCount);
  }

private:
  static constexpr size_t kAhead = 16;
  void Prefetch(PVetraNode Node) const {
    __builtin_prefetch(&Node->States);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(Node) + FDataOffset);
  }

  // Sorts the range [First, First + Count), which Target and Other hold alike, into Target;
  // Other serves as the scratch space and holds the sorted halves.
  void SortInto(PVetraNode* Target, PVetraNode* Other, size_t First, size_t Count) {
    if (Count <= 1) return;
    if (Count == 2) {
      const size_t takeRight = FTakeRight(Other[First], Other[First + 1]) ? 1 : 0;
      Target[First] = Other[First + takeRight];
      Target[First + 1] = Other[First + (takeRight ^ 1)];
      return;
    }
    const size_t half = Count / 2;
    SortInto(Other, Target, First, half);
    SortInto(Other, Target, First + half, Count - half);
    Merge(Other + First, half, Other + First + half, Count - half, Target + First);
  }

  void Merge(const PVetraNode* Left, size_t A, const PVetraNode* Right, size_t B, PVetraNode* Out) {
    const size_t leftAhead = A > kAhead ? A - kAhead : 0;
    const size_t rightAhead = B > kAhead ? B - kAhead : 0;
    size_t i = 0;
    size_t j = 0;
    while (i < A && j < B) {
      if (i < leftAhead) Prefetch(Left[i + kAhead]);
      if (j < rightAhead) Prefetch(Right[j + kAhead]);
      // The pick is an index, not a branch: which side goes first follows no pattern.
      const PVetraNode pair[2] = {Left[i], Right[j]};
      const size_t takeRight = FTakeRight(pair[0], pair[1]) ? 1 : 0;
      *Out++ = pair[takeRight];
      j += takeRight;
      i += takeRight ^ 1;
    }
    Out = std::copy(Left + i, Left + A, Out);
    std::copy(Right + j, Right + B, Out);
  }

  PVetraNode* FNodes;
  size_t FCount;
  TNodeScratch FCopy;
  size_t FDataOffset;
  TTakeRight FTakeRight;
};

}  // namespace

void TBaseVetraTree::Sort(PVetraNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  InterruptValidation();
  if (Node == nullptr) Node = FRoot;
  if (!Node->States.Contains(vsHasChildren)) return;
  if (DoInit) {
    if (Node->ChildCount == 0) InitChildren(Node);
    ValidateChildren(Node, false);
  }
  if (Node->ChildCount > 1) {
    TNodeScratch nodes(Node->ChildCount);
    size_t count = 0;
    for (PVetraNode run = Node->FirstChild; run != nullptr && count < nodes.Size(); run = run->NextSibling)
      nodes[count++] = run;
    StartOperation(TVTOperationKind::okSortNode);
    try {
      // Ascending a later node goes first when it compares below, descending when above.
      if (Direction == TSortDirection::sdAscending) {
        TChildSorter sorter(nodes, count, NodeDataOffset(),
                            [this, Column](PVetraNode L, PVetraNode R) { return DoCompare(L, R, Column) > 0; });
        sorter.Sort();
      } else {
        TChildSorter sorter(nodes, count, NodeDataOffset(),
                            [this, Column](PVetraNode L, PVetraNode R) { return DoCompare(L, R, Column) < 0; });
        sorter.Sort();
      }
    } catch (...) {
      // The sibling links are rewritten only after a completed sort: they still hold the old order.
      EndOperation(TVTOperationKind::okSortNode);
      throw;
    }
    EndOperation(TVTOperationKind::okSortNode);
    PVetraNode previous = nullptr;
    uint32_t index = 0;
    bool grandchildren = false;
    for (size_t i = 0; i < count; ++i) {
      if (i + 16 < count) {
        const auto* ahead = reinterpret_cast<const uint8_t*>(nodes[i + 16]);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + sizeof(TVetraNode) - 1, 1);
      }
      PVetraNode run = nodes[i];
      grandchildren = grandchildren || run->States.Contains(vsHasChildren);
      run->PreviousSibling = previous;
      if (previous != nullptr) previous->NextSibling = run;
      run->Index = index++;
      previous = run;
    }
    previous->NextSibling = nullptr;
    Node->FirstChild = nodes[0];
    Node->LastChild = previous;
    FSortedChildrenHaveChildren = grandchildren;
    InvalidateCache();
    if ((FSortedLevel.Keep || FUpdateCount == 0) && count > FSortedLevel.Count) {
      FSortedLevel.Parent = Node;
      FSortedLevel.Nodes = std::move(nodes);
      FSortedLevel.Count = count;
    }
  }
  if (FUpdateCount == 0) {
    ValidateCache();
    Invalidate();
  }
  if (!FSortedLevel.Keep) FSortedLevel = {};
}

void TBaseVetraTree::FetchAheadOfWalk(PVetraNode Node) const {
  constexpr size_t kAhead = 24;
  if (Node->Parent != FSortedLevel.Parent) return;
  const TNodeScratch& nodes = FSortedLevel.Nodes;
  const size_t at = Node->Index;
  if (at + kAhead >= FSortedLevel.Count || nodes[at] != Node) return;
  const auto* ahead = reinterpret_cast<const uint8_t*>(nodes[at + kAhead]);
  __builtin_prefetch(ahead);
  __builtin_prefetch(ahead + sizeof(TVetraNode) - 1);
}

void TBaseVetraTree::SortLevel(PVetraNode Node, TColumnIndex Column, TSortDirection Direction,
                               bool DoInit) {
  FSortedChildrenHaveChildren = true;
  Sort(Node, Column, Direction, DoInit);
  // Children without children of their own need no walk (it would only visit every row once
  // more, in their new order): Sort initialised them already when asked to.
  if (!FSortedChildrenHaveChildren) return;
  const bool autoSort = FOptions.AutoOptions().Contains(toAutoSort);
  for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling) {
    if (DoInit && !child->States.Contains(vsInitialized)) InitNode(child);
    if (!child->States.Contains(vsInitialized)) continue;
    // Under auto-sorting collapsed subtrees are sorted when they are expanded.
    if (!autoSort || child->States.Contains(vsExpanded)) SortLevel(child, Column, Direction, DoInit);
  }
}

void TBaseVetraTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  if (FRoot->TotalCount <= 2) return;
  struct TLevelRelease {
    TSortedLevel& Level;
    ~TLevelRelease() { Level = {}; }
  } release{FSortedLevel};
  FSortedLevel.Keep = true;
  ++FUpdateCount;
  try {
    if (Column >= NoColumn) {
      StartOperation(TVTOperationKind::okSortTree);
      try {
        SortLevel(FRoot, Column, Direction, DoInit);
      } catch (...) {
        EndOperation(TVTOperationKind::okSortTree);
        throw;
      }
      EndOperation(TVTOperationKind::okSortTree);
    }
    InvalidateCache();
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  if (FUpdateCount == 0) {
    ValidateCache();
    Invalidate();
  }
}

// ---- Selection and focus ----------------------------------------------------------------------

bool TBaseVetraTree::GetSelected(PVetraNode Node) const {
  return Node != nullptr && Node->States.Contains(vsSelected);
}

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

bool TBaseVetraTree::InternalAddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert) {
  const TVTSelectionOptions& options = FOptions.SelectionOptions();
  if (!ForceInsert && NewLength > 0) {
    if (options.Contains(toLevelSelectConstraint) && FLastSelectionLevel == -1)
      FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(NewItems[0]));
    if (options.Contains(toSiblingSelectConstraint) && FRangeAnchor == nullptr)
      FRangeAnchor = NewItems[0];
  }
  for (uint32_t i = 0; i < NewLength; ++i) {
    PVetraNode node = NewItems[i];
    if (!ForceInsert) {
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
  if (!std::is_sorted(NewItems.begin(), NewItems.begin() + NewLength, byAddress))
    std::sort(NewItems.begin(), NewItems.begin() + NewLength, byAddress);
  // Merge from the back so that the array stays sorted by address.
  FSelection.resize(FSelectionCount + NewLength);
  int64_t from = static_cast<int64_t>(FSelectionCount) - 1;
  int64_t batch = static_cast<int64_t>(NewLength) - 1;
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

bool TBaseVetraTree::InternalAddToSelection(PVetraNode Node, bool ForceInsert) {
  FSingletonNodeArray[0] = Node;
  const bool added = InternalAddToSelection(FSingletonNodeArray, 1, ForceInsert);
  FSingletonNodeArray[0] = nullptr;  // scratch only: keep no reference to the node
  return added;
}

void TBaseVetraTree::AddToSelection(PVetraNode Node) {
  if (!InternalAddToSelection(Node, false)) return;
  InvalidateNode(Node);
  Change(Node);
}

void TBaseVetraTree::InternalRemoveFromSelection(PVetraNode Node) {
  int32_t index = 0;
  if (!FindNodeInSelection(Node, index)) return;
  Node->States.Exclude(vsSelected);
  FSelection[static_cast<size_t>(index)] = Marked(Node);
  DoRemoveFromSelection(Node);
  AdviseChangeEvent(false, Node, crIgnore);
}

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
  if (FSelectionCount <= 1) UpdateNextNodeToSelect(Node);
  DoRemoveFromSelection(Node);
  Change(Node);
}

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

void TBaseVetraTree::ClearSelection() {
  if (FSelectionCount == 0 || FDestroying) return;
  InternalClearSelection();
  Change(nullptr);
}

void TBaseVetraTree::SetSelected(PVetraNode Node, bool Value) {
  if (IsRootOrNil(Node) || GetSelected(Node) == Value) return;
  if (Value) {
    if (FSelectionCount == 0) FRangeAnchor = Node;
    else if (!FOptions.SelectionOptions().Contains(toMultiSelect)) ClearSelection();
    AddToSelection(Node);
    if (FRangeAnchor == nullptr) FRangeAnchor = Node;
  } else {
    RemoveFromSelection(Node);
    if (FSelectionCount == 0) ResetRangeAnchor();
  }
  if (GetFullyVisible(Node) && !GetEffectivelyFiltered(Node)) InvalidateNode(Node);
}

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

void TBaseVetraTree::ResetRangeAnchor() {
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}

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
  bool allowed = true;
  if (OnFocusChanging) OnFocusChanging(*this, OldNode, NewNode, OldColumn, NewColumn, allowed);
  return allowed;
}

void TBaseVetraTree::DoFocusChange(PVetraNode Node, TColumnIndex Column) {
  if (OnFocusChanged) OnFocusChanged(*this, Node, Column);
}

void TBaseVetraTree::DoFocusNode(PVetraNode Node, bool Ask) {
  if (Node == FRoot) Node = nullptr;
  if (Node != FFocusedNode) {
    if (Ask && !DoFocusChanging(FFocusedNode, Node, FFocusedColumn, FFocusedColumn)) return;
    PVetraNode old = FFocusedNode;
    if (old != nullptr) {
      if (FOptions.AutoOptions().Contains(toAutoExpand) && old->States.Contains(vsExpanded) &&
          Node != nullptr && Node->Parent == old->Parent)
        ToggleNode(old);
      else
        InvalidateNode(old);
    }
    FFocusedNode = Node;
  }
  if (FFocusedNode != nullptr) {
    if (FHeader.UseColumns() && !FHeader.Columns().IsValidColumn(FFocusedColumn))
      FFocusedColumn = FHeader.MainColumn();
    if (FOptions.AutoOptions().Contains(toAutoExpand) && !FFocusedNode->States.Contains(vsExpanded))
      ToggleNode(FFocusedNode);
    InvalidateNode(FFocusedNode);
    // A click focuses the row under the mouse: centring it would move the row away from there.
    const bool buttonDown = FGesture.Contains(tsLeftButtonDown) || FGesture.Contains(tsMiddleButtonDown) ||
                            FGesture.Contains(tsRightButtonDown);
    if (FUpdateCount == 0)
      ScrollIntoView(FFocusedNode, FOptions.SelectionOptions().Contains(toCenterScrollIntoView) && !buttonDown,
                     !FOptions.SelectionOptions().Contains(toFullRowSelect));
  }
  if (FSelectionCount == 0) ResetRangeAnchor();
}

void TBaseVetraTree::SetFocusedNode(PVetraNode Node) {
  if (Node == FRoot) Node = nullptr;
  PVetraNode old = FFocusedNode;
  DoFocusNode(Node, true);
  if (FFocusedNode == Node && old != Node) DoFocusChange(FFocusedNode, FFocusedColumn);
}

}  // namespace orv::arbolith
