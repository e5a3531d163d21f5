// Walking the nodes: first, next, previous and last nodes, siblings, levels, the visible and
// the selected ones.
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

// ---- Navigation -----------------------------------------------------------------------------

bool TBaseVetraTree::ChildrenAbove(bool ConsiderChildrenAbove) const {
  // Both must agree: the caller asks for the painted order and the tree really paints children
  // above their parents. Otherwise the walks go parent first.
  return ConsiderChildrenAbove && FOptions.PaintOptions().Contains(toChildrenAbove);
}

namespace {

// One walk, two flavours: the initialising one asks the application for nodes and
// children on the way, the other only looks at what exists.
struct TWalk {
  TBaseVetraTree& Tree;
  bool Init;

  // Hands the node back so that calls can be chained, and lets nil through. Initialising comes
  // before the caller reads the node's states, since the application may set them at that moment.
  PVetraNode Use(PVetraNode Node) const {
    if (Init && Node != nullptr && !Node->States.Contains(vsInitialized)) Tree.InitNode(Node);
    return Node;
  }
  // Children are requested only for a node that claims to have some while none exist yet.
  // Afterwards there may still be none, so callers must test FirstChild or LastChild.
  void CreateChildren(PVetraNode Node) const {
    if (Init && Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) Tree.InitChildren(Node);
  }
};

}  // namespace

// Parent first, this is the first top-level node. With children above, it is the deepest node
// along the first children: for A with children A1 and A2 the walk starts at A1, not at A.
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
    // Has to happen before the next round, which decides by vsHasChildren whether this node's
    // children must be created.
    if (!result->States.Contains(vsInitialized)) InitNode(result);
  }
  // Still standing on the hidden root means that there are no nodes; the root itself is never
  // handed out.
  return result == FRoot ? nullptr : result;
}

// The same starting point as GetFirst, but among existing nodes only: a node whose children were
// not created yet counts as a leaf.
PVetraNode TBaseVetraTree::GetFirstNoInit(bool ConsiderChildrenAbove) {
  if (!ChildrenAbove(ConsiderChildrenAbove)) return FRoot->FirstChild;
  PVetraNode result = FRoot;
  while (result->FirstChild != nullptr) result = result->FirstChild;
  return result == FRoot ? nullptr : result;
}

// For A with children A1 and A2, followed by B, the parent-first order is A, A1, A2, B and the
// children-above order is A1, A2, A, B. The hidden root and nil have no successor.
PVetraNode TBaseVetraTree::GetNext(PVetraNode Node, bool ConsiderChildrenAbove) {
  if (IsRootOrNil(Node)) return nullptr;
  PVetraNode result = nullptr;
  if (ChildrenAbove(ConsiderChildrenAbove)) {
    if (Node->NextSibling != nullptr) {
      // The whole branch of the next sibling comes before that sibling, so the walk goes down its
      // first children, creating them as needed, and stops at the first node without any.
      result = Node->NextSibling;
      for (;;) {
        if (!result->States.Contains(vsInitialized)) InitNode(result);
        if (result->States.Contains(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
        if (result->FirstChild == nullptr) break;
        result = result->FirstChild;
      }
    } else if (Node->Parent != FRoot) {
      // The last sibling is done, and with children above it is now the parent's turn. Its branch
      // is complete, so there is no descent.
      result = Node->Parent;
    }
  } else {
    if (Node->States.Contains(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->FirstChild != nullptr) {
      result = Node->FirstChild;
    } else {
      // No children: the successor is the next sibling of the node itself or of its nearest
      // ancestor that has one. Reaching the root means that Node was the last.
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

// Follows the order of GetNext using links only. No events are fired, and the result may be
// uninitialised.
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

// The reverse of GetNext. With children above, a node is preceded by its own last child, else by
// the previous sibling of itself or of its nearest ancestor that has one.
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
    // Parent first, the row before Node is the last one in the previous sibling's branch. GetLast
    // yields nil for a sibling without children, and then the sibling itself is the answer.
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

// Finds the last node below Node, or of the whole tree for nil. With children above, the last
// child closes the walk, as its own children come before it; otherwise the last children are
// followed down to the deepest.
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

// Nil and the hidden root both stand for the top level. Any other node is initialised first,
// because only then does vsHasChildren tell whether it is worth asking for children.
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

// Nil or the root starts at the first node. A leaf is a node without vsHasChildren, so children
// are created on the way wherever a node announces them.
PVetraNode TBaseVetraTree::GetNextLeaf(PVetraNode Node) {
  PVetraNode result = IsRootOrNil(Node) ? GetFirst() : GetNext(Node);
  while (result != nullptr && result->States.Contains(vsHasChildren)) result = GetNext(result);
  return result;
}

// Searches existing nodes only and initialises just the one found. A level that occurs solely
// among children not yet created is therefore not found.
PVetraNode TBaseVetraTree::GetFirstLevel(uint32_t NodeLevel) {
  PVetraNode result = GetFirstNoInit(true);
  while (result != nullptr && GetNodeLevel(result) != NodeLevel) result = GetNextNoInit(result, true);
  if (result != nullptr && !result->States.Contains(vsInitialized)) InitNode(result);
  return result;
}

// Steps according to how the current level compares with the wanted one: deeper climbs, equal
// moves to the next sibling, shallower walks on with GetNext. Unlike GetFirstLevel it can create
// children on the way.
PVetraNode TBaseVetraTree::GetNextLevel(PVetraNode Node, uint32_t NodeLevel) {
  PVetraNode run = Node;
  PVetraNode result = nullptr;
  while (result == nullptr) {
    if (IsRootOrNil(run)) return nullptr;
    const uint32_t level = GetNodeLevel(run);
    if (level > NodeLevel) {
      // Climbing ends on the ancestor at the wanted level, which is then only the new starting
      // point. The result is a node after that ancestor, not the ancestor itself.
      run = run->Parent;
      continue;
    }
    if (level == NodeLevel) {
      if (run->NextSibling != nullptr) {
        result = run->NextSibling;
        break;
      }
      // The siblings are used up, so the search continues in the branch after the nearest ancestor
      // with a next sibling. With A holding A1 and B holding B1, a search from A1 comes to B, and
      // walking parent first then reaches B1.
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

// Moves at least one step before testing, so Node itself is never returned. For nil the first step
// already gives nil.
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

// Nil starts at the first node, which may itself be returned, while any other node is only the
// point to go on from. The walk leaves nodes uninitialised except for the one it returns.
PVetraNode TBaseVetraTree::GetNextSelected(PVetraNode Node, bool ConsiderChildrenAbove) {
  // Without a selection this saves a walk over the entire tree.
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

// The hidden root always shows its children. Any other node must be expanded and fully visible
// itself, so a collapsed ancestor further up hides them too.
bool ShowsChildren(const TBaseVetraTree& Tree, PVetraNode Node) {
  return Node == Tree.GetRoot() || (Node->States.Contains(vsExpanded) && Tree.GetFullyVisible(Node));
}

// Looks at vsVisible alone. Filtering is left to the walks, which must still pass through filtered
// rows to reach the rows behind and below them.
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

// Gives nil both for a node without children and for one whose children are all hidden.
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

// Nil means the whole tree. The search begins at the first child, so Node needs vsHasChildren, and
// Init decides whether missing children are created or the result is simply nil.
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
          // All siblings are hidden, so with children above the parent is the next row in order.
          // Nothing remains if that is the hidden root.
          result = result->Parent == FRoot ? nullptr : result->Parent;
          break;
        }
        result = sibling;
      }
      // The children of a collapsed node are not shown, so the descent ends here and the node
      // itself is the first row.
      if (!result->States.Contains(vsExpanded)) break;
      PVetraNode child = FirstShownChild(walk, result);
      if (child == nullptr) break;
      result = child;
    }
  } else {
    // Tested again after each climb, because the sibling found beside an ancestor may be hidden as
    // well.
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
  // The row found is shown but filtered out, so the search goes on from there with
  // NextVisibleWalk, which returns effectively visible rows only.
  if (result != nullptr && !IncludeFiltered && GetEffectivelyFiltered(result))
    result = NextVisibleWalk(result, true, Init);
  return result;
}

// Each round finds the next shown row, and a row that is not effectively visible merely becomes
// the start of the following round. This way a filtered row is skipped while the rows below it are
// still reached.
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
        // If the parent does not show its children, Node lies in a collapsed or hidden branch. Its
        // siblings are then no rows either, and the search moves up.
        if (ShowsChildren(*this, parent)) {
          PVetraNode sibling = NextShownSibling(walk, run);
          if (sibling == nullptr) {
            candidate = parent == FRoot ? nullptr : parent;
          } else {
            candidate = sibling;
            // The sibling's shown descendants come before it, so the walk goes down first shown
            // children for as long as nodes are expanded.
            while (candidate->States.Contains(vsExpanded)) {
              PVetraNode child = FirstShownChild(walk, candidate);
              if (child == nullptr) break;
              candidate = child;
            }
          }
          break;
        }
        // Starting from A1 inside a collapsed A, the row that stands for the branch is A itself,
        // which comes next with children above.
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
          // Skips levels that are not on show. From A1 inside a collapsed A, the siblings of A1
          // are passed over and the next row is the shown sibling after A.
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

// The mirror image of NextVisibleWalk: the parts for children above and for parent first change
// places, and last children and previous siblings replace first and next ones.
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
            // Parent first, the row just above is the last one in the previous sibling's open
            // branch. A collapsed sibling is that row itself.
            while (candidate->States.Contains(vsExpanded)) {
              PVetraNode child = LastShownChild(walk, candidate);
              if (child == nullptr) break;
              candidate = child;
            }
          }
          break;
        }
        // From A1 inside a collapsed A, going back leads to A, since the hidden siblings before A1
        // are no rows.
        if (parent != FRoot && GetFullyVisible(parent)) {
          candidate = parent;
          break;
        }
      }
    }
    // A parent taken directly from the link has not passed through the walk's initialisation yet,
    // and the visibility test below reads its states.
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

// Starts at the last existing node below Node and steps back until a row is fully visible and
// passes the filter. Node itself is the boundary and is not returned.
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

// The row is chosen by the walk that does not initialise. Afterwards the row and its ancestors
// below the starting node are initialised from the bottom up.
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

// Node if it counts as a visible sibling, else the first that does of those Step reaches from
// it, or nil.
template <class TStep>
PVetraNode FirstVisibleSiblingFrom(const TBaseVetraTree& Tree, PVetraNode Node, bool IncludeFiltered,
                                   TStep Step) {
  while (Node != nullptr && !CountsAsVisibleSibling(Tree, Node, IncludeFiltered)) Node = Step(Node);
  return Node;
}
}  // namespace

// This and the sibling searches below test vsVisible and the filter, not whether the parent is
// expanded. A child of a collapsed node can therefore be returned.
PVetraNode TBaseVetraTree::GetFirstVisibleChild(PVetraNode Node, bool IncludeFiltered) {
  const auto next = [this](PVetraNode N) { return GetNextSibling(N); };
  return FirstVisibleSiblingFrom(*this, GetFirstChild(Node), IncludeFiltered, next);
}

PVetraNode TBaseVetraTree::GetFirstVisibleChildNoInit(PVetraNode Node, bool IncludeFiltered) {
  // The raw link is enough here, because the helper calls the step only with a node that is not
  // nil.
  const auto next = [](PVetraNode N) { return N->NextSibling; };
  return FirstVisibleSiblingFrom(*this, GetFirstChildNoInit(Node), IncludeFiltered, next);
}

PVetraNode TBaseVetraTree::GetNextVisibleSibling(PVetraNode Node, bool IncludeFiltered) {
  const auto next = [this](PVetraNode N) { return GetNextSibling(N); };
  // The step is applied once before the search, so Node itself is never the answer, even if it
  // counts as visible.
  return FirstVisibleSiblingFrom(*this, next(Node), IncludeFiltered, next);
}

PVetraNode TBaseVetraTree::GetNextVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered) {
  const auto next = [this](PVetraNode N) { return GetNextSiblingNoInit(N); };
  return FirstVisibleSiblingFrom(*this, next(Node), IncludeFiltered, next);
}

PVetraNode TBaseVetraTree::GetPreviousVisibleSibling(PVetraNode Node, bool IncludeFiltered) {
  const auto previous = [this](PVetraNode N) { return GetPreviousSibling(N); };
  return FirstVisibleSiblingFrom(*this, previous(Node), IncludeFiltered, previous);
}

PVetraNode TBaseVetraTree::GetPreviousVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered) {
  const auto previous = [this](PVetraNode N) { return GetPreviousSiblingNoInit(N); };
  return FirstVisibleSiblingFrom(*this, previous(Node), IncludeFiltered, previous);
}

// The result is never nil: the hidden root is returned when no ancestor qualifies and also for nil
// or the root as input.
PVetraNode TBaseVetraTree::GetVisibleParent(PVetraNode Node, bool IncludeFiltered) {
  if (IsRootOrNil(Node)) return FRoot;
  PVetraNode result = Node->Parent;
  while (result != FRoot &&
         !(GetFullyVisible(result) && (IncludeFiltered || !GetEffectivelyFiltered(result))))
    result = result->Parent;
  return result;
}

// Demands effective visibility, which is stricter than the sibling searches above. It stops at the
// first match and initialises nothing.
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

// The first effectively visible child alone decides. False is also the answer if no child is
// visible or if Node belongs to another parent.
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

// Only describes the walk; no node is visited or initialised here. The other two enumerations
// start from this one and change the mode, so a new common field needs to be set in this place
// only.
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
  // Nil covers the whole tree, as it does for the visible walks.
  result.FNode = Node;
  result.FIncludeFiltered = IncludeFiltered;
  return result;
}

}  // namespace orv::arbolith
