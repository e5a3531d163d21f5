// Moving nodes within the tree (the user reorders rows by dragging them) and the drop
// target's expansion while a drag hovers over it. No window system is needed.
#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum TVTNodeAttachMode;

TBaseVetraTree* TBaseVetraTree::TreeFromNode(PVetraNode Node) {
  if (Node == nullptr) return nullptr;
  // Only a hidden root is its own sibling; its parent field holds its tree.
  while (Node->PreviousSibling != Node) Node = Node->Parent;
  return reinterpret_cast<TBaseVetraTree*>(Node->Parent);
}

bool TBaseVetraTree::DoNodeMoving(PVetraNode Node, PVetraNode Target) {
  bool allowed = true;
  if (OnNodeMoving) OnNodeMoving(*this, Node, Target, allowed);
  return allowed;
}

void TBaseVetraTree::DoNodeMoved(PVetraNode Node) {
  if (OnNodeMoved) OnNodeMoved(*this, Node);
}

bool TBaseVetraTree::DoNodeCopying(PVetraNode Node, PVetraNode Target) {
  bool allowed = true;
  if (OnNodeCopying) OnNodeCopying(*this, Node, Target, allowed);
  return allowed;
}

void TBaseVetraTree::DoNodeCopied(PVetraNode Node) {
  if (OnNodeCopied) OnNodeCopied(*this, Node);
}

void TBaseVetraTree::MoveTo(PVetraNode Source, PVetraNode Target, TVTNodeAttachMode Mode, bool ChildrenOnly) {
  if (Mode == amNoWhere || Source == nullptr) return;
  if (Source == Target && !(ChildrenOnly && (Mode == amInsertBefore || Mode == amInsertAfter))) return;
  if (Source == FRoot || FOptions.MiscOptions().Contains(TVTMiscOption::toReadOnly)) return;
  // Whose node the target is must be known before this tree initialises it: another tree's
  // node would otherwise be initialised through this tree's events.
  if (Target != nullptr && TreeFromNode(Target) != this)
    throw EVetraTreeError("Cross-tree moves are not supported");
  if (TreeFromNode(Source) != this) throw EVetraTreeError("Cross-tree moves are not supported");

  if (Target == nullptr) {
    Target = FRoot;
    Mode = amAddChildFirst;
  }
  if (Target == FRoot) {
    if (Mode == amInsertBefore) Mode = amAddChildFirst;
    if (Mode == amInsertAfter) Mode = amAddChildLast;
  }
  if (!Target->States.Contains(vsInitialized))
    InitNode(Target);
  else if (Target->States.Contains(vsHasChildren) && Target->ChildCount == 0)
    InitChildren(Target);

  const bool allowed = DoNodeMoving(Source, Target == FRoot ? nullptr : Target);
  if (allowed) {
    if (Target != Source && HasAsParent(Target, Source))
      throw EVetraTreeError("Target node cannot be a child node of the node to be moved.");
    if (!ChildrenOnly) {
      InternalDisconnectNode(Source, true);
      InternalConnectNode(Source, Target, *this, Mode);
      DoNodeMoved(Source);
    } else {
      // Each child in turn; with amAddChildFirst from the last so that their order is kept.
      const bool fromLast = Mode == amAddChildFirst;
      PVetraNode run = fromLast ? Source->LastChild : Source->FirstChild;
      while (run != nullptr) {
        PVetraNode next = fromLast ? run->PreviousSibling : run->NextSibling;
        InternalDisconnectNode(run, true, false);
        InternalConnectNode(run, Target, *this, Mode);
        DoNodeMoved(run);
        run = next;
      }
    }
  }
  InvalidateCache();
  if (allowed && FUpdateCount == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(ChildrenOnly ? nullptr : Source, TChangeReason::crNodeMoved);
}

void TBaseVetraTree::DoDragExpand() {
  StopTimer(ExpandTimer);
  PVetraNode node = FDropTargetNode;
  if (node != nullptr && node->States.Contains(vsHasChildren) && !node->States.Contains(vsExpanded)) {
    ToggleNode(node);
    Invalidate();
  }
}

}  // namespace orv::arbolith
