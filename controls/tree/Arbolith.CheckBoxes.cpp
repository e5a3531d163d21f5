// Check boxes and radio buttons of the nodes: the click cycle, asking and applying a change,
// tri-state parents following their children and children following their parent, radio
// buttons excluding their siblings, and a box held down by the mouse or the space bar.
// No window system is needed; the widget paints the boxes.
#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum TCheckState;
using enum TCheckType;

namespace {

// Radio buttons are left out, so they neither take on a parent's state nor count towards it.
bool IsCheckBox(TCheckType Type) { return Type == ctTriStateCheckBox || Type == ctCheckBox; }

// Only the look changes: checked stays checked and mixed stays mixed. A state that is already
// pressed comes back as it is.
TCheckState PressedOf(TCheckState State) {
  switch (State) {
    case csUncheckedNormal:
    case csUncheckedPressed: return csUncheckedPressed;
    case csCheckedNormal:
    case csCheckedPressed: return csCheckedPressed;
    case csMixedNormal:
    case csMixedPressed: return csMixedPressed;
  }
  return State;
}

// Undoes PressedOf. On a normal state it does nothing, so the release methods can call it after a
// change has been applied.
TCheckState NormalOf(TCheckState State) {
  switch (State) {
    case csUncheckedNormal:
    case csUncheckedPressed: return csUncheckedNormal;
    case csCheckedNormal:
    case csCheckedPressed: return csCheckedNormal;
    case csMixedNormal:
    case csMixedPressed: return csMixedNormal;
  }
  return State;
}

}  // namespace

// A tri-state box goes from unchecked to checked to mixed and back to unchecked. A plain box that
// is mixed becomes checked, and a radio button can only become checked. Pressed states count as
// their normal ones, and the result is always a normal state.
TCheckState TBaseVetraTree::DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) {
  switch (CheckType) {
    case ctTriStateCheckBox:
      switch (CheckState) {
        case csUncheckedNormal:
        case csUncheckedPressed: return csCheckedNormal;
        case csCheckedNormal:
        case csCheckedPressed: return csMixedNormal;
        default: return csUncheckedNormal;
      }
    case ctCheckBox:
      return CheckState == csCheckedNormal || CheckState == csCheckedPressed ? csUncheckedNormal : csCheckedNormal;
    case ctRadioButton: return csCheckedNormal;
    case ctNone: break;
  }
  return csMixedNormal;
}

// Steps the column's own state directly; OnChecking is not asked and no node changes.
void TBaseVetraTree::UpdateColumnCheckState(TVetraTreeColumn& Column) {
  Column.CheckState = DetermineNextCheckState(Column.CheckType, Column.CheckState);
}

void TBaseVetraTree::SetCheckState(PVetraNode Node, TCheckState Value) {
  if (Node == nullptr || Node == FRoot || Node->CheckState == Value || Node->States.Contains(vsDisabled)) return;
  // DoChecking takes Value by reference, so a handler can put another state in its place, and that
  // one is applied.
  if (DoChecking(Node, Value)) DoCheckClick(Node, Value);
}

// The state is kept as it is, and no check event is raised.
void TBaseVetraTree::SetCheckType(PVetraNode Node, TCheckType Value) {
  if (Node == nullptr || Node == FRoot || Node->CheckType == Value) return;
  Node->CheckType = Value;
  InvalidateNode(Node);
}

bool TBaseVetraTree::DoChecking(PVetraNode Node, TCheckState& NewCheckState) {
  // In a read-only tree the handler is not even asked.
  if (FOptions.MiscOptions().Contains(TVTMiscOption::toReadOnly)) return false;
  bool allowed = true;
  if (OnChecking) OnChecking(*this, Node, NewCheckState, allowed);
  return allowed;
}

// Asks nobody, so callers must have gone through DoChecking first. OnChecked follows only if the
// change was applied.
void TBaseVetraTree::DoCheckClick(PVetraNode Node, TCheckState NewCheckState) {
  if (ChangeCheckState(Node, NewCheckState)) DoChecked(Node);
}

void TBaseVetraTree::DoChecked(PVetraNode Node) {
  if (OnChecked) OnChecked(*this, Node);
}

// Applies a state to the node and carries it down to its children and up to its parent. Both ways
// lead back into this method for other nodes, and vsChecking on each node under way stops the two
// directions from calling each other without end.
bool TBaseVetraTree::ChangeCheckState(PVetraNode Node, TCheckState Value) {
  // A change of the same node is under way (a handler of its own change).
  if (Node->States.Contains(vsChecking)) return false;
  Node->States.Include(vsChecking);
  // The destructor clears the mark on every way out. Counted stays false until the propagation
  // count has been raised, so the early return below does not lower it.
  struct TLeave {
    TBaseVetraTree& Tree;
    PVetraNode Node;
    bool Counted = false;
    ~TLeave() {
      Node->States.Exclude(vsChecking);
      if (Counted && --Tree.FCheckPropagationCount == 0) Tree.FUpdate.EndCheckPropagation();
    }
  } leave{*this, Node};

  if (Node->States.Contains(vsInitialized)) {
    if (Node->CheckState == Value) return false;
  } else {
    // Initialization comes before the switch because it may set the check type. The state is not
    // compared afterwards, so a new node is always carried through.
    InitNode(Node);
  }
  // Nested calls only raise the count. The outermost call begins and ends the propagation, so a
  // whole cascade forms one.
  if (FCheckPropagationCount == 0) FUpdate.BeginCheckPropagation();
  ++FCheckPropagationCount;
  leave.Counted = true;

  const bool tracking = FOptions.AutoOptions().Contains(TVTAutoOption::toAutoTristateTracking);
  switch (Node->CheckType) {
    case ctTriStateCheckBox:
      // Only a plain checked or unchecked passes down; a mixed value leaves the children as they
      // are.
      if (tracking && Node->ChildCount > 0 && (Value == csUncheckedNormal || Value == csCheckedNormal)) {
        // The children do not recompute this node meanwhile, since it is marked vsChecking. A
        // child that is disabled, or whose handler refuses, keeps its state, which is why the
        // results are counted again below.
        for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling)
          if (IsCheckBox(child->CheckType)) SetCheckState(child, Value);
        bool anyChecked = false;
        bool anyMixed = false;
        bool anyUnchecked = false;
        for (PVetraNode child = Node->FirstChild; child != nullptr; child = child->NextSibling) {
          if (!IsCheckBox(child->CheckType)) continue;
          anyChecked |= child->CheckState == csCheckedNormal;
          anyMixed |= child->CheckState == csMixedNormal;
          anyUnchecked |= child->CheckState == csUncheckedNormal;
        }
        if (anyMixed)
          Value = csMixedNormal;
        else if (anyChecked)
          Value = anyUnchecked ? csMixedNormal : csCheckedNormal;
      }
      break;
    case ctRadioButton:
      if (Value == csCheckedNormal) {
        // The loop clears this node too, so its own state must be set after it. Siblings are
        // written directly, without OnChecking or OnChecked and even when disabled.
        for (PVetraNode sibling = Node->Parent->FirstChild; sibling != nullptr; sibling = sibling->NextSibling)
          if (sibling->CheckType == ctRadioButton) sibling->CheckState = csUncheckedNormal;
        Invalidate();
      }
      break;
    default: break;
  }

  Node->CheckState = Value;
  PVetraNode parent = Node->Parent;
  if (parent != FRoot && !parent->States.Contains(vsInitialized)) InitNode(parent);
  bool result = true;
  // A parent marked vsChecking is driving this change itself and works out its own state. If
  // another parent's change is refused, the false result keeps DoCheckClick from raising OnChecked
  // for this node.
  if (tracking && parent != FRoot && !parent->States.Contains(vsChecking) && !parent->States.Contains(vsDisabled) &&
      IsCheckBox(Node->CheckType) && parent->CheckType == ctTriStateCheckBox)
    result = CheckParentCheckState(Node, Value);
  InvalidateNode(Node);
  return result;
}

// Works out the parent's state from its check boxes and applies it through DoCheckClick, which
// climbs on to the next parent in the same way. On the way back down, SetCheckState skips children
// that already have the state.
bool TBaseVetraTree::CheckParentCheckState(PVetraNode Node, TCheckState NewCheckState) {
  uint32_t checkCount = 0;
  uint32_t checkedCount = 0;
  bool partialCheck = false;
  PVetraNode parent = Node->Parent;
  for (PVetraNode sibling = parent->FirstChild; sibling != nullptr; sibling = sibling->NextSibling) {
    if (!IsCheckBox(sibling->CheckType)) continue;
    const TCheckState state = sibling == Node ? NewCheckState : sibling->CheckState;
    ++checkCount;
    if (state == csCheckedNormal || state == csCheckedPressed) ++checkedCount;
    if (state == csMixedNormal) partialCheck = true;
  }
  TCheckState parentState = csCheckedNormal;
  // Of three boxes, none checked and none mixed give unchecked, three checked give checked, and
  // two checked give mixed. One mixed and none checked also give mixed, since 0 is below 3.
  if (checkedCount == 0 && !partialCheck)
    parentState = csUncheckedNormal;
  else if (checkedCount < checkCount)
    parentState = csMixedNormal;
  const bool result = DoChecking(parent, parentState);
  if (result) DoCheckClick(parent, parentState);
  return result;
}

PVetraNode TBaseVetraTree::GetFirstChecked(TCheckState State, bool ConsiderChildrenAbove) {
  return GetNextChecked(nullptr, State, ConsiderChildrenAbove);
}

// A null node or the root starts from the first node. The walk compares stored states without
// initializing the nodes it passes; only the hit is initialized. Null means that no further node
// matches.
PVetraNode TBaseVetraTree::GetNextChecked(PVetraNode Node, TCheckState State, bool ConsiderChildrenAbove) {
  PVetraNode run = IsRootOrNil(Node) ? GetFirstNoInit(ConsiderChildrenAbove)
                                     : GetNextNoInit(Node, ConsiderChildrenAbove);
  while (run != nullptr && run->CheckState != State) run = GetNextNoInit(run, ConsiderChildrenAbove);
  if (run != nullptr && !run->States.Contains(vsInitialized)) InitNode(run);
  return run;
}

// ---- Pressing a box -------------------------------------------------------------------------

void TBaseVetraTree::MouseCheckPress(PVetraNode Node, bool LeftButton) {
  // Mouse and space bar share FCheckNode and FPendingCheckState, so only one box can be held at a
  // time and a second press is ignored.
  if (Node == nullptr || FGesture.Contains(tsKeyCheckPending) || FGesture.Contains(tsMouseCheckPending) ||
      Node->States.Contains(vsDisabled))
    return;
  TCheckState newState = DetermineNextCheckState(Node->CheckType, Node->CheckState);
  // OnChecking is asked at the press, and the release applies the answer without asking again.
  if (!LeftButton || !DoChecking(Node, newState)) return;
  FGesture.BeginMouseCheck();
  FCheckNode = Node;
  FPendingCheckState = newState;
  Node->CheckState = PressedOf(Node->CheckState);
  InvalidateNode(Node);
}

void TBaseVetraTree::MouseCheckRelease(PVetraNode HitNode, bool OnItem) {
  if (!FGesture.Contains(tsMouseCheckPending)) return;
  // The gesture ends before any handler runs, so a handler does not find the box still held.
  FGesture.EndMouseCheck();
  PVetraNode node = FCheckNode;
  if (node == nullptr) return;
  if (node == HitNode && OnItem) {
    // The node still carries its pressed state, which differs from a normal pending one. So even a
    // radio button that was already checked goes through ChangeCheckState as a change.
    DoCheckClick(node, FPendingCheckState);
    // An OnChecked handler may have deleted the node (which clears CheckNode).
    if (FCheckNode != node) return;
  }
  // A release beside the row, or a change that did not apply, leaves the box unpressed.
  node->CheckState = NormalOf(node->CheckState);
  InvalidateNode(node);
  FCheckNode = nullptr;
}

// True means that the focused node has a box, even when the press was ignored or refused; false
// means that there was nothing to press.
bool TBaseVetraTree::KeyCheckPress() {
  PVetraNode node = FFocusedNode;
  if (!FOptions.MiscOptions().Contains(TVTMiscOption::toCheckSupport) || node == nullptr ||
      node->CheckType == ctNone)
    return false;
  // A held space bar repeats its key press, and the repeats end here.
  if (FGesture.Contains(tsKeyCheckPending) || FGesture.Contains(tsMouseCheckPending) ||
      node->States.Contains(vsDisabled))
    return true;
  TCheckState newState = DetermineNextCheckState(node->CheckType, node->CheckState);
  if (DoChecking(node, newState)) {
    FGesture.BeginKeyCheck();
    FCheckNode = node;
    FPendingCheckState = newState;
    node->CheckState = PressedOf(node->CheckState);
    InvalidateNode(node);
  }
  return true;
}

void TBaseVetraTree::KeyCheckRelease() {
  if (!FGesture.Contains(tsKeyCheckPending)) return;
  FGesture.EndKeyCheck();
  PVetraNode node = FCheckNode;
  if (node == nullptr) return;
  // The space bar has no hit position, so keeping the focus takes the place of the mouse's test
  // for a release on the box.
  if (node == FFocusedNode) {
    DoCheckClick(node, FPendingCheckState);
    if (FCheckNode != node) return;
  }
  // A box whose node lost the focus meanwhile is not left pressed.
  node->CheckState = NormalOf(node->CheckState);
  InvalidateNode(node);
  FCheckNode = nullptr;
}

// Gives up the pending change without applying it or raising an event. A box held by the mouse is
// not touched.
void TBaseVetraTree::CancelKeyCheck() {
  if (!FGesture.Contains(tsKeyCheckPending)) return;
  FGesture.EndKeyCheck();
  if (FCheckNode != nullptr) {
    FCheckNode->CheckState = NormalOf(FCheckNode->CheckState);
    InvalidateNode(FCheckNode);
  }
  FCheckNode = nullptr;
}

}  // namespace orv::arbolith
