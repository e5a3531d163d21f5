// The tree's options, construction, update locking, tree states and change notification.
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

// ---- Options --------------------------------------------------------------------------------

TCustomVetraTreeOptions::TCustomVetraTreeOptions(TBaseVetraTree& Owner)
    : FOwner(Owner),
      FPaintOptions{toHideFocusRect, toShowButtons, toShowDropmark, toShowRoot, toShowTreeLines,
                    toThemeAware, toUseBlendedImages},
      FAutoOptions{toAutoDropExpand, toAutoScrollOnExpand, toAutoSort, toAutoTristateTracking,
                   toAutoDeleteMovedNodes, toAutoChangeScale},
      FSelectionOptions{toFullRowSelect, toRightClickSelect, toSimpleDrawSelection},
      FMiscOptions{toFullRepaintOnResize, toToggleOnDblClick} {}

// The new set is stored first and then compared with the old one. While the tree is loading
// nothing more happens. A change of toShowFilteredNodes corrects heights and counts even without a
// window; everything after the window check only concerns the display.
void TCustomVetraTreeOptions::SetPaintOptions(const TVTPaintOptions& Value) {
  const TVTPaintOptions old = FPaintOptions;
  FPaintOptions = Value;
  // toFixedIndent brings toShowRoot with it, so the stored set can hold more than the caller
  // passed.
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
      // With a filtered node 25 high, showing filtered nodes adds 25 to the totals and hiding them
      // adds -25. The signed 64-bit copy keeps the negated height a true negative number.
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
    // Inside an update bracket the cache is only marked stale, because the outermost EndUpdate
    // validates it and updates the scroll bars itself.
    if (FOwner.FUpdateCount == 0) {
      FOwner.ValidateCache();
      FOwner.UpdateScrollBars(true);
    }
  }
  FOwner.Invalidate();
}

// Only toAutoSpanColumns asks for a repaint here. Turning on toAutoSort sorts nothing at once;
// EndUpdate reads it when the outermost bracket closes.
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
  // Switching toMultiSelect either way clears the selection, as does adding a level or sibling
  // constraint, since the nodes already selected may break the new rule. Removing a constraint
  // keeps the selection.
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
  // A null node asks GetNext for the first node, and the flag allows that only once. For nodes A
  // and B the calls yield A, B and then null, and further calls stay at null instead of starting
  // over.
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
  // The enumerator points back to this enumeration rather than copying it, so the enumeration must
  // outlive it.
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
  // Set before anything else, so that update brackets opened during the teardown only count and
  // raise no update events, sorting or repainting.
  FDestroying = true;
  InterruptValidation();
  TVTMiscOptions misc = FOptions.MiscOptions();
  misc.Exclude(toReadOnly);
  FOptions.SetMiscOptions(misc);
  // Destructors are noexcept by default, so an exception escaping from here would end the program.
  try {
    Clear();
  } catch (...) {
    // A raising OnFreeNode must not leak the rest of the tree; nothing can report it here.
  }
  // A delayed notification still waiting must not arrive once the tree is gone.
  StopTimer(ChangeTimer);
  StopTimer(StructureChangeTimer);
  // The root is released with std::free, so its memory has to come from the malloc family, not
  // from new.
  if (FRoot != nullptr) std::free(FRoot);
}

void TBaseVetraTree::AfterConstruction() {
  if (FRoot == nullptr) InitRootNode();
}

// ---- Update locking, states, change notification --------------------------------------------

void TBaseVetraTree::BeginUpdate() {
  // The event and the redraw switch come before the count is raised, because SetUpdateState acts
  // only at a count of zero. Two nested brackets report usBegin, usUpdate, usUpdate, usEnd.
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

  // Only the outermost EndUpdate gets here. It catches up on what was put off during the bracket:
  // hidden-children flags, selection packing, the cache, pending notifications and sorting, with
  // redrawing switched on last.
  if (FUpdateCount == 0 && FUpdate.Contains(tsUpdating)) {
    if (FUpdate.Contains(tsUpdateHiddenChildrenNeeded)) {
      DetermineHiddenChildrenFlagAllNodes();
      FUpdate.HiddenChildrenDone();
    }
    FUpdate.Unlock();
    // The vector is cut to the count PackArray returns, so its size and FSelectionCount agree
    // again before any change handler looks at the selection.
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
    // This has its own try block so that a failing structure handler does not suppress the change
    // event. If both handlers raise, the first exception is kept and the second dropped.
    try {
      if (FUpdate.Contains(tsChangePending)) DoChange(FLastChangedNode);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (FOptions.AutoOptions().Contains(toAutoSort))
      SortTree(FHeader.SortColumn(), FHeader.SortDirection(), true);
    // Redrawing has to be on again before the repaint is requested. The count is already zero
    // here, which SetUpdateState requires.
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

// Removes one whole UTF-8 character, not one byte. For the bytes 61 C3 A9, A9 is a continuation
// byte and is dropped, then C3 is dropped and ends the loop, leaving 61. An empty buffer stays
// empty.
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
  // The event fires only if a state would really be added or removed; entering one that is already
  // set stays silent. It runs before the groups are changed, so a handler that reads the tree's
  // states still sees the old ones.
  if (OnStateChange && !((Enter - now) + (now * Leave)).Empty()) OnStateChange(*this, Enter, Leave);
  FGesture.Apply(Enter, Leave);
  FUpdate.Apply(Enter, Leave);
  FSearch.Apply(Enter, Leave);
  FPaint.Apply(Enter, Leave);
}

void TBaseVetraTree::WMChangeState(uint8_t Enter, uint8_t Leave) {
  // The array order defines the meaning of the bits: an Enter value of 5 has bits 0 and 2 set and
  // enters tsStopValidation and tsValidating. Bits 4 and above are ignored.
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
      // The first tick after the initial wait changes the timer to the scrolling interval and then
      // scrolls at once. Ticks that find tsScrollPending unset go straight to the scrolling.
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
    // A change already pending may have its timer running. Stopping it lets Change start the delay
    // afresh, so a burst of changes gives one event, for the last node, after the burst ends.
    if (FUpdate.Contains(tsChangePending)) StopTimer(ChangeTimer);
    else FUpdate.ChangePending();
    FLastChangedNode = Node;
    return;
  }
  if (FUpdate.Contains(tsStructureChangePending)) StopTimer(StructureChangeTimer);
  else FUpdate.StructureChangePending();
  FLastStructureChangeNode = Node;
  // The first real reason is kept as it is, and a second one turns it into crAccumulated, even if
  // both are the same. crIgnore never overwrites a stored reason.
  if (FLastStructureChangeReason == crIgnore) FLastStructureChangeReason = Reason;
  else if (Reason != crIgnore) FLastStructureChangeReason = crAccumulated;
}

// Without a timer host there is nothing to deliver a delayed event later, so it fires at once.
void TBaseVetraTree::Change(PVetraNode Node) {
  AdviseChangeEvent(false, Node, crIgnore);
  // In an update bracket the change is only recorded; the pending state makes EndUpdate deliver it
  // once.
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
  // Delivery can also come from EndUpdate or directly from Change, so the timer is stopped to
  // prevent a second event for the same change.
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
  // Back to crIgnore, so that the next structure change stores its own reason instead of being
  // counted as accumulated.
  FLastStructureChangeReason = crIgnore;
}

void TBaseVetraTree::StartOperation(TVTOperationKind OperationKind) {
  // The count changes before the event in both directions: for a single operation the start
  // handler finds 1 and the end handler 0. Calls must be paired.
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
  // This only marks the cache and the root index cache as stale; nothing is recalculated until
  // validation runs.
  FUpdate.MarkValidationNeeded();
  FRootIndexCacheDirty = true;
}

void TBaseVetraTree::InterruptValidation() {
  FUpdate.InterruptValidation();
}

}  // namespace orv::arbolith
