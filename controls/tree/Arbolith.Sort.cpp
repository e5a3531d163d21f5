// Sorting children and the whole tree by the compare event (a stable merge).
#include "controls/tree/Arbolith.Model.h"

namespace orv::arbolith {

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

}  // namespace orv::arbolith
