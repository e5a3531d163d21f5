// The node model, update locking and change events, deletion and linking.
#include "controls/tree/Arbolith.Core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

// A tree without auto-sorting, so that only the events under test fire.
struct TPlainTree : TTestTree {
  TPlainTree() { SetOption(TVTAutoOption::toAutoSort, false); }
};

// Follows the links directly, so no node is initialised by looking it up; the event tests depend
// on that. An index past the end gives null.
PVetraNode NthRoot(TBaseVetraTree& tree, uint32_t n) {
  PVetraNode run = tree.GetRoot()->FirstChild;
  while (n-- > 0 && run != nullptr) run = run->NextSibling;
  return run;
}

// ---- Node model ---------------------------------------------------------------------------

TEST(ArbolithNodeModel, EmptyTreeHasOnlyTheHiddenRoot) {
  TPlainTree tree;
  PVetraNode root = tree.GetRoot();
  // A node counts itself in TotalCount, so the empty tree already has one.
  EXPECT_EQ(root->TotalCount, 1u);
  EXPECT_EQ(root->TotalHeight, tree.GetDefaultNodeHeight());
  // The hidden root is its own sibling in both directions. A sibling walk must therefore start at
  // FirstChild; started at the root it would never reach null.
  EXPECT_EQ(root->NextSibling, root);
  EXPECT_EQ(root->PreviousSibling, root);
  EXPECT_TRUE(root->States.Contains(vsExpanded) && root->States.Contains(vsHasChildren));
  EXPECT_EQ(tree.GetFirst(), nullptr);
  EXPECT_EQ(tree.GetNodeData(root), nullptr);
  EXPECT_EQ(tree.GetNodeParent(root), nullptr);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithNodeModel, ChildrenByCountKeepLinksAndTotals) {
  TPlainTree tree;
  tree.SetRootNodeCount(5);
  PVetraNode second = NthRoot(tree, 1);
  tree.SetChildCount(second, 3);
  // The new children sit below a collapsed parent and count as visible only after this toggle.
  tree.ToggleNode(second);
  // Five root nodes and three expanded children make 8. TotalCount is one higher because it
  // includes the hidden root.
  EXPECT_EQ(tree.GetVisibleCount(), 8u);
  EXPECT_EQ(tree.GetRoot()->TotalCount, 9u);
  EXPECT_EQ(tree.GetNodeLevel(second->FirstChild), 1u);
  EXPECT_EQ(tree.GetNodeParent(second->FirstChild), second);
  EXPECT_TRUE(tree.HasAsParent(second->LastChild, second));
  EXPECT_TRUE(tree.HasAsParent(second->LastChild, tree.GetRoot()));
  EXPECT_FALSE(tree.HasAsParent(second, second->LastChild));
  EXPECT_EQ(tree.CountLevelDifference(second, second->FirstChild), 1);
  EXPECT_EQ(CheckInvariants(tree), "");

  tree.SetRootNodeCount(3);  // shrinking deletes from the end
  EXPECT_EQ(tree.GetRootNodeCount(), 3u);
  // The expanded second node survives the cut, so its three children are still counted: 3 + 3.
  EXPECT_EQ(tree.GetVisibleCount(), 6u);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithNodeModel, UserDataAreaAndAddChildPointer) {
  struct Row {
    const char* name;
    // With -1 the size is still open, and the first AddChild settles it. Both successful rows
    // expect 8, the size of a pointer on a 64-bit target.
    int32_t dataSize;
    bool raises;
  } rows[] = {
      {"size settled to a pointer at the first node", -1, false},
      {"room for a pointer", 8, false},
      {"too small for a pointer", 4, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TPlainTree tree;
    tree.SetNodeDataSize(row.dataSize);
    int payload = 7;
    if (row.raises) {
      EXPECT_THROW(tree.AddChild(nullptr, &payload), EVetraTreeError);
      EXPECT_EQ(tree.GetRootNodeCount(), 1u);  // the node stays created
    } else {
      PVetraNode node = tree.AddChild(nullptr, &payload);
      EXPECT_EQ(tree.GetNodeDataSize(), 8);
      void* stored = nullptr;
      // The node area holds the pointer itself, not a copy of payload. Copying the bytes out
      // avoids reading the raw area through a pointer of another type.
      std::memcpy(&stored, tree.GetNodeData(node), sizeof stored);
      EXPECT_EQ(stored, &payload);
      EXPECT_TRUE(node->States.Contains(vsOnFreeNodeCallRequired));
    }
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST(ArbolithNodeModel, InternalDataAreasAreReservedInEightByteUnits) {
  TPlainTree tree;
  const uint32_t first = tree.GetTotalInternalDataSize();
  struct Probe : TPlainTree {
    uint32_t Reserve(uint32_t size) { return AllocateInternalDataArea(size); }
  } probe;
  const uint32_t a = probe.Reserve(4);
  // Sizes are rounded up to multiples of 8: 4 becomes 8 and 9 becomes 16. The second area thus
  // starts 8 bytes after the first, and the total is 24.
  const uint32_t b = probe.Reserve(9);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(b - a, 8u);
  EXPECT_EQ(probe.GetTotalInternalDataSize(), 24u);
  probe.SetNodeDataSize(16);
  probe.SetRootNodeCount(2);
  // The user data sits behind the internal areas.
  auto* node = reinterpret_cast<uint8_t*>(probe.GetRoot()->FirstChild);
  // The reserved offsets count from the start of the node. b is where the second area begins and
  // 16 is its rounded size, so the user data starts at b + 16.
  EXPECT_EQ(static_cast<uint8_t*>(probe.GetNodeData(probe.GetRoot()->FirstChild)) - node, b + 16);
}

TEST(ArbolithNodeModel, OnInitNodeStatesAreApplied) {
  TPlainTree tree;
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode node, TVetraNodeInitStates& s) {
    if (node->Index == 0) s = {ivsHasChildren, ivsExpanded};
    if (node->Index == 1) s = {ivsMultiline, ivsSelected};
    if (node->Index == 2) s = {ivsFiltered, ivsDisabled, ivsSelected};  // disabled: never selected
  };
  // Every node that is asked gets two children, but of the three root nodes only the first claims
  // to have any.
  tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& count) { count = 2; };
  tree.SetRootNodeCount(3);
  tree.ValidateNode(nullptr, false);
  // Stepping through NextSibling does not initialise anything, so each node is validated
  // explicitly to bring its states in.
  for (PVetraNode n = tree.GetFirst(); n != nullptr; n = n->NextSibling) tree.ValidateNode(n, false);
  PVetraNode a = NthRoot(tree, 0);
  PVetraNode b = NthRoot(tree, 1);
  PVetraNode c = NthRoot(tree, 2);
  EXPECT_TRUE(a->States.Contains(vsExpanded));
  // ivsExpanded creates the children during initialisation; no toggle was needed.
  EXPECT_EQ(a->ChildCount, 2u);
  EXPECT_TRUE(b->States.Contains(vsMultiline));
  EXPECT_TRUE(tree.GetSelected(b));
  EXPECT_TRUE(c->States.Contains(vsFiltered) && c->States.Contains(vsDisabled));
  EXPECT_FALSE(tree.GetSelected(c));
  EXPECT_EQ(CheckInvariants(tree), "");
}

// ---- Event traces -------------------------------------------------------------------------

TEST(ArbolithEvents, TraceTable) {
  // setup runs before the recording starts and act after it, so expect sees only the events caused
  // by act.
  struct Row {
    const char* name;
    std::function<void(TPlainTree&)> setup;
    std::function<void(TPlainTree&, TManualTimerHost&)> act;
    std::function<void(const TEventLog&)> expect;
  };
  const Row rows[] = {
      {"RootNodeCount := 1,000,000 asks for no node",
       [](TPlainTree&) {},
       [](TPlainTree& t, TManualTimerHost&) { t.SetRootNodeCount(1000000); },
       [](const TEventLog& log) {
         EXPECT_EQ(log.Count("Init"), 0u);
         // The whole log is compared, so an extra or missing event fails the row. SetRootNodeCount
         // wraps itself in an update and reports one structure change, however many nodes it adds.
         EXPECT_EQ(log.Joined(), "Updating(usBegin) Structure(nil,crChildAdded) Updating(usEnd)");
       }},
      {"walking k nodes initialises k",
       [](TPlainTree& t) { t.SetRootNodeCount(1000000); },
       [](TPlainTree& t, TManualTimerHost&) {
         PVetraNode run = t.GetFirst();
         // GetFirst has already visited one node, so the loop starts at 1 and adds 249 more.
         for (int i = 1; i < 250; ++i) run = t.GetNext(run);
       },
       [](const TEventLog& log) { EXPECT_EQ(log.Count("Init"), 250u); }},
      {"the walks without initialisation ask for nothing",
       [](TPlainTree& t) {
         t.SetRootNodeCount(1000);
         t.SetChildCount(t.GetRoot()->FirstChild, 10);
       },
       [](TPlainTree& t, TManualTimerHost&) {
         int n = 0;
         for (PVetraNode r = t.GetFirstNoInit(); r != nullptr; r = t.GetNextNoInit(r)) ++n;
         for (PVetraNode r = t.GetFirstVisibleNoInit(); r != nullptr; r = t.GetNextVisibleNoInit(r)) ++n;
         for (PVetraNode r = t.GetLastNoInit(); r != nullptr; r = t.GetPreviousNoInit(r)) ++n;
         for (PVetraNode r = t.GetLastVisibleNoInit(); r != nullptr; r = t.GetPreviousVisibleNoInit(r)) ++n;
         // The full walks see 1000 root nodes and 10 children, in both directions. The visible
         // walks skip the children because their parent is collapsed.
         EXPECT_EQ(n, 1010 + 1000 + 1010 + 1000);
         EXPECT_EQ(t.GetFirstInitialized(), nullptr);
       },
       [](const TEventLog& log) { EXPECT_EQ(log.Joined(), ""); }},
      {"1000 AddChild in one update give one structure change",
       [](TPlainTree&) {},
       [](TPlainTree& t, TManualTimerHost&) {
         t.BeginUpdate();
         for (int i = 0; i < 1000; ++i) t.AddChild(nullptr);
         t.EndUpdate();
       },
       [](const TEventLog& log) {
         // Changes inside the update are collected and reported by the closing EndUpdate as a
         // single event with its own reason.
         EXPECT_EQ(log.Joined(), "Updating(usBegin) Structure(nil,crAccumulated) Updating(usEnd)");
       }},
      {"five changes under ChangeDelay 100 give one OnChange for the last node",
       [](TPlainTree& t) {
         t.SetRootNodeCount(5);
         t.SetChangeDelay(100);
       },
       [](TPlainTree& t, TManualTimerHost& clock) {
         for (uint32_t i = 0; i < 5; ++i) {
           // Each selection restarts the timer. The last one happens at 40, so it runs out at 140.
           // The loop ends at 50; advancing by 89 reaches 139 with the timer still running, and
           // one more step fires it. Without the restart it would have run out at 100.
           t.SetSelected(NthRoot(t, i), true);
           clock.Advance(10);
         }
         EXPECT_TRUE(clock.Running(ChangeTimer));
         clock.Advance(89);
         EXPECT_TRUE(clock.Running(ChangeTimer));
         clock.Advance(1);
         EXPECT_FALSE(clock.Running(ChangeTimer));
         // A long further wait shows that the timer does not fire a second time.
         clock.Advance(1000);
       },
       [](const TEventLog& log) { EXPECT_EQ(log.Joined(), "Change(r4)"); }},
      {"deleting the focused node reports the focus moving to nil",
       [](TPlainTree& t) {
         t.SetRootNodeCount(3);
         t.SetFocusedNode(NthRoot(t, 1));
       },
       [](TPlainTree& t, TManualTimerHost&) { t.DeleteNode(NthRoot(t, 1)); },
       [](const TEventLog& log) {
         // The structure change is reported before the focus change. For a root-level node the
         // event carries nil, not the hidden root.
         EXPECT_EQ(log.Joined(), "Structure(nil,crChildDeleted) FocusChanged(nil)");
       }},
      {"lowering RootNodeCount from 5 to 3 reports each deleted node, then the root",
       [](TPlainTree& t) { t.SetRootNodeCount(5); },
       [](TPlainTree& t, TManualTimerHost&) { t.SetChildCount(nullptr, 3); },
       [](const TEventLog& log) {
         // Two nodes go, each with its own event, and a final one covers the call. That last event
         // has the reason crChildAdded even though the count went down. Unlike SetRootNodeCount,
         // SetChildCount on nullptr opens no update here.
         EXPECT_EQ(log.Joined(),
                   "Structure(nil,crChildDeleted) Structure(nil,crChildDeleted) Structure(nil,crChildAdded)");
       }},
      {"RootNodeCount := 0 reports one deletion for the root itself",
       [](TPlainTree& t) { t.SetRootNodeCount(5); },
       [](TPlainTree& t, TManualTimerHost&) { t.SetChildCount(nullptr, 0); },
       [](const TEventLog& log) { EXPECT_EQ(log.Joined(), "Structure(root,crChildDeleted)"); }},
      {"a nested update reports usUpdate on entry and on the inner end",
       [](TPlainTree&) {},
       [](TPlainTree& t, TManualTimerHost&) {
         t.BeginUpdate();
         t.BeginUpdate();
         t.EndUpdate();
         t.EndUpdate();
       },
       [](const TEventLog& log) {
         // Only the outermost pair reports usBegin and usEnd; the inner BeginUpdate and the inner
         // EndUpdate both report usUpdate.
         EXPECT_EQ(log.Joined(), "Updating(usBegin) Updating(usUpdate) Updating(usUpdate) Updating(usEnd)");
       }},
      {"a structure change under ChangeDelay waits for its timer",
       [](TPlainTree& t) {
         t.SetRootNodeCount(2);
         t.SetChangeDelay(100);
       },
       [](TPlainTree& t, TManualTimerHost& clock) {
         t.DeleteNode(NthRoot(t, 0));
         // The delay is 100, so after 99 the event is still pending, and the next step delivers
         // it.
         clock.Advance(99);
         EXPECT_TRUE(clock.Running(StructureChangeTimer));
         clock.Advance(1);
       },
       [](const TEventLog& log) { EXPECT_EQ(log.Joined(), "Structure(nil,crChildDeleted)"); }},
      {"deleting a selected node reports the selection change at once despite the delay",
       [](TPlainTree& t) {
         t.SetRootNodeCount(2);
         t.SetSelected(NthRoot(t, 0), true);
         t.SetChangeDelay(100);
       },
       [](TPlainTree& t, TManualTimerHost&) { t.DeleteNode(NthRoot(t, 0)); },
       [](const TEventLog& log) { EXPECT_EQ(log.Joined(), "Change(r0)"); }},
      {"the default auto-sort at the end of an update initialises every node",
       [](TPlainTree& t) { t.SetOption(TVTAutoOption::toAutoSort, true); },
       [](TPlainTree& t, TManualTimerHost&) { t.SetRootNodeCount(1000); },
       [](const TEventLog& log) { EXPECT_EQ(log.Count("Init"), 1000u); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TEventLog log;
    TPlainTree tree;
    TManualTimerHost clock(tree);
    // Time passes only when a row calls Advance, so the delay checks do not depend on the speed of
    // the machine.
    tree.SetTimerHost(&clock);
    row.setup(tree);
    log.Names[tree.GetRoot()] = "root";
    // Only the first five root nodes get names, which is as many as the expectations mention. The
    // second condition keeps NthRoot from returning null on smaller trees.
    for (uint32_t i = 0; i < 5 && i < tree.GetRootNodeCount(); ++i) log.Names[NthRoot(tree, i)] = "r" + std::to_string(i);
    RecordEvents(tree, log);
    row.act(tree, clock);
    row.expect(log);
    EXPECT_EQ(CheckInvariants(tree), "");
    // The handlers come off before the tree is destroyed, so freeing its nodes does not call them
    // again.
    tree.OnFreeNode = nullptr;
    tree.OnFocusChanged = nullptr;
    tree.OnChange = nullptr;
    // clock is declared after tree and is therefore destroyed first; the tree must not keep a
    // pointer to it.
    tree.SetTimerHost(nullptr);
  }
}

TEST(ArbolithEvents, StateChangeReportsRealChangesOnly) {
  TPlainTree tree;
  int calls = 0;
  tree.OnStateChange = [&](TBaseVetraTree&, const TVetraTreeStates&, const TVetraTreeStates&) { ++calls; };
  tree.BeginUpdate();  // enters tsUpdating
  tree.BeginUpdate();  // already set: not reported
  // Of the four calls only the outermost BeginUpdate and EndUpdate flip tsUpdating, so the count
  // goes to 1 and then to 2.
  EXPECT_EQ(calls, 1);
  tree.EndUpdate();
  tree.EndUpdate();  // leaves tsUpdating
  EXPECT_EQ(calls, 2);
}

TEST(ArbolithEvents, EndUpdateWithoutBeginStaysAtZero) {
  TPlainTree tree;
  TEventLog log;
  RecordEvents(tree, log);
  tree.EndUpdate();
  // The count is unsigned, so an unmatched EndUpdate must stop at 0 and not wrap round. The usEnd
  // event is still reported.
  EXPECT_EQ(tree.GetUpdateCount(), 0u);
  EXPECT_EQ(log.Joined(), "Updating(usEnd)");
}

// A raising OnStructureChange inside EndUpdate must still switch redrawing back on and
// deliver the pending OnChange; the exception passes on afterwards.
TEST(ArbolithEvents, RaisingStructureHandlerStillEndsTheUpdate) {
  TPlainTree tree;
  tree.WithWindow = true;
  tree.SetRootNodeCount(3);
  int changes = 0;
  tree.OnStructureChange = [](TBaseVetraTree&, PVetraNode, TChangeReason) { throw std::runtime_error("handler"); };
  tree.OnChange = [&](TBaseVetraTree&, PVetraNode) { ++changes; };
  // Creating the nodes ran an update of its own; clearing the list leaves only the redraw calls of
  // the update under test.
  tree.RedrawCalls.clear();
  tree.BeginUpdate();
  // This and the next line leave both a selection change and a structure change pending, so
  // EndUpdate has an OnChange to deliver besides the event that raises.
  tree.SetSelected(tree.GetFirst(), true);
  tree.AddChild(nullptr);
  EXPECT_THROW(tree.EndUpdate(), std::runtime_error);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(tree.RedrawCalls.size(), 2u);
  // Redrawing goes off once at the start of the update and comes back on once at its end, despite
  // the exception.
  EXPECT_FALSE(tree.RedrawCalls[0]);
  EXPECT_TRUE(tree.RedrawCalls[1]);
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsUpdating));
  EXPECT_EQ(tree.GetUpdateCount(), 0u);
  tree.OnStructureChange = nullptr;
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithEvents, OperationBracketAroundSorting) {
  TPlainTree tree;
  tree.SetRootNodeCount(4);
  std::string trace;
  tree.OnStartOperation = [&](TBaseVetraTree&, TVTOperationKind k) { trace += "start" + std::to_string(int(k)) + " "; };
  tree.OnEndOperation = [&](TBaseVetraTree&, TVTOperationKind k) { trace += "end" + std::to_string(int(k)) + " "; };
  tree.SortTree(NoColumn, TSortDirection::sdAscending);
  // The brackets nest: the one opened last closes first. SortTree puts an outer operation around
  // the inner one, so a handler sees two starts for one call.
  EXPECT_EQ(trace, "start3 start2 end2 end3 ");
  EXPECT_FALSE(tree.GetOperationCanceled());
}

// ---- Deletion and linking ---------------------------------------------------------------------

TEST(ArbolithDeletion, DeletingTheOnlyChildCollapsesItsParent) {
  TPlainTree tree;
  tree.SetRootNodeCount(2);
  PVetraNode parent = tree.GetFirst();
  tree.SetChildCount(parent, 1);
  tree.ToggleNode(parent);
  EXPECT_EQ(tree.GetVisibleCount(), 3u);
  tree.DeleteNode(parent->FirstChild);
  // With its last child gone the parent loses both states, so it is neither shown as open nor
  // offered for expansion.
  EXPECT_FALSE(parent->States.Contains(vsExpanded));
  EXPECT_FALSE(parent->States.Contains(vsHasChildren));
  EXPECT_EQ(tree.GetVisibleCount(), 2u);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithDeletion, ReindexingAfterDelete) {
  TPlainTree tree;
  tree.SetRootNodeCount(5);
  tree.DeleteNode(NthRoot(tree, 1), true);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(NthRoot(tree, i)->Index, i);
  tree.DeleteNode(NthRoot(tree, 0), false);
  EXPECT_EQ(NthRoot(tree, 0)->Index, 1u);  // left for the caller to renumber
  // The second argument is false because the indexes now run from 1 to 3, a gap that this deletion
  // leaves on purpose.
  EXPECT_EQ(CheckInvariants(tree, false), "");
}

TEST(ArbolithDeletion, OnFreeNodeOnlyForNodesTheApplicationHasSeen) {
  TPlainTree tree;
  tree.SetRootNodeCount(3);
  // Called only for its side effect: asking for the user data is enough to make the node count as
  // seen, without initialising it.
  tree.GetNodeData(NthRoot(tree, 0));  // handed out
  tree.InitNode(NthRoot(tree, 1));     // initialized
  TEventLog log;
  log.Names[NthRoot(tree, 0)] = "a";
  log.Names[NthRoot(tree, 1)] = "b";
  log.Names[NthRoot(tree, 2)] = "c";
  tree.OnFreeNode = [&log](TBaseVetraTree&, PVetraNode n) { log.Lines.push_back("Free(" + log.Name(n) + ")"); };
  tree.Clear();
  // Node c was neither initialised nor asked for its data, so it goes silently. The other two are
  // reported from the end of the list to the front.
  EXPECT_EQ(log.Joined(), "Free(b) Free(a)");
}

TEST(ArbolithDeletion, ResetNodeAsksAgainAtNextUse) {
  TPlainTree tree;
  int inits = 0;
  int resets = 0;
  tree.OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& s) {
    ++inits;
    s.Include(ivsHasChildren);
  };
  tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& c) { c = 2; };
  tree.OnResetNode = [&](TBaseVetraTree&, PVetraNode) { ++resets; };
  tree.SetRootNodeCount(1);
  PVetraNode node = tree.GetFirst();
  tree.ToggleNode(node);
  EXPECT_EQ(tree.GetVisibleCount(), 3u);
  // Restarting the counter here separates the later initialisation from those caused by GetFirst
  // and ToggleNode.
  inits = 0;
  tree.ResetNode(node);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(node->ChildCount, 0u);
  EXPECT_FALSE(node->States.Contains(vsInitialized));
  EXPECT_EQ(tree.GetVisibleCount(), 1u);
  EXPECT_EQ(CheckInvariants(tree), "");
  // ResetNode did not ask for anything itself; it is this access that runs OnInitNode again.
  tree.GetFirst();
  EXPECT_EQ(inits, 1);
  // A null node resets the whole tree, which removes the root nodes as well.
  tree.ResetNode(nullptr);
  EXPECT_EQ(tree.GetRootNodeCount(), 0u);
}

TEST(ArbolithDeletion, ReadOnlyTreeRefusesStructuralChanges) {
  TPlainTree tree;
  tree.SetRootNodeCount(3);
  tree.SetOption(TVTMiscOption::toReadOnly, true);
  // AddChild answers with null, while the deletion, Clear and the count change below return
  // without effect and without raising. The count therefore stays at 3.
  EXPECT_EQ(tree.AddChild(nullptr), nullptr);
  tree.DeleteNode(tree.GetFirst());
  tree.Clear();
  tree.SetChildCount(nullptr, 7);
  EXPECT_EQ(tree.GetRootNodeCount(), 3u);
}

TEST(ArbolithDeletion, DeleteSelectedNodesRemovesTopmostSelected) {
  TPlainTree tree;
  tree.SetOption(TVTSelectionOption::toMultiSelect, true);
  tree.SetRootNodeCount(4);
  PVetraNode parent = NthRoot(tree, 1);
  tree.SetChildCount(parent, 3);
  tree.ToggleNode(parent);
  tree.SetSelected(parent, true);
  // This child lies below a node that is selected too, which makes the two selection lists differ.
  tree.SetSelected(parent->LastChild, true);
  tree.SetSelected(NthRoot(tree, 3), true);
  // With true, a node below another selected node is left out, giving the parent and the fourth
  // root node. With false the child is included, giving three.
  EXPECT_EQ(tree.GetSortedSelection(true).size(), 2u);
  EXPECT_EQ(tree.GetSortedSelection(false).size(), 3u);
  tree.DeleteSelectedNodes();
  // Deleting the parent takes its selected child along, so that child must not be deleted a second
  // time. The first and third root nodes remain.
  EXPECT_EQ(tree.GetRootNodeCount(), 2u);
  EXPECT_EQ(tree.GetSelectedCount(), 0u);
  EXPECT_EQ(CheckInvariants(tree), "");
}

// Linking a node into every position keeps the counts of the target.
TEST(ArbolithDeletion, ConnectAndDisconnectTable) {
  using enum TVTNodeAttachMode;
  struct Row {
    TVTNodeAttachMode mode;
    int destination;  // root child index; -1: the collapsed parent's child list
    // The moved node leaves the first root node with one child. Adding at its end therefore gives
    // 1, adding to the childless fourth root node gives 0, and adding after the single child of
    // the collapsed third one gives 1.
    uint32_t expectedIndex;
  } rows[] = {
      {amInsertBefore, 1, 1}, {amInsertAfter, 1, 2},  {amInsertAfter, 2, 3},
      {amAddChildFirst, 0, 0}, {amAddChildLast, 0, 1}, {amAddChildLast, 3, 0},
      {amAddChildLast, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode) * 10 + row.destination);
    TPlainTree tree;
    tree.SetRootNodeCount(4);
    tree.SetChildCount(NthRoot(tree, 0), 2);
    tree.ToggleNode(NthRoot(tree, 0));
    tree.SetChildCount(NthRoot(tree, 2), 1);  // stays collapsed
    // The node comes from an expanded parent, so taking it out must also lower the visible count
    // and the heights above it.
    PVetraNode moved = NthRoot(tree, 0)->FirstChild;
    tree.InternalDisconnectNode(moved, false);
    // The tree has to be consistent while the node is detached, not only after it is linked again.
    EXPECT_EQ(CheckInvariants(tree), "");
    // Destination -1 stands for the third root node as a parent; row value 2 uses the same node as
    // a sibling to insert after.
    PVetraNode destination = row.destination >= 0 ? NthRoot(tree, row.destination) : NthRoot(tree, 2);
    tree.InternalConnectNode(moved, destination, tree, row.mode);
    EXPECT_EQ(moved->Index, row.expectedIndex);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

// ---- Sound behaviour beyond the letter of the rules -------------------------------------------

// Freeing a node clears every field that may name it, also those later code reads.
TEST(ArbolithSoundBehaviour, FreeingANodeClearsEveryFieldNamingIt) {
  TPlainTree tree;
  tree.SetRootNodeCount(2);
  PVetraNode doomed = tree.GetFirst();
  // Every listed field is pointed at the node by force. A field that is added to NodeFields later
  // is covered without changing this test.
  for (auto& [name, field] : tree.NodeFields()) *field = doomed;
  // The search keeps its last match apart from the listed fields, so it is set and checked
  // separately.
  tree.Search().Matched("a", doomed);
  tree.DeleteNode(doomed);
  for (auto& [name, field] : tree.NodeFields()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(*field, nullptr);
  }
  EXPECT_EQ(tree.Search().LastNode(), nullptr) << "the incremental search's last match";
}

// Collapsing a filtered node under auto-free adds no phantom row; a filter reported again
// by a re-initialisation takes the own height off only once.
TEST(ArbolithSoundBehaviour, FilteredNodeKeepsItsOwnHeightOutOfTheTotals) {
  TPlainTree tree;
  tree.SetOption(TVTAutoOption::toAutoFreeOnCollapse, true);
  bool filter = false;
  tree.OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode n, TVetraNodeInitStates& s) {
    // Only root-level nodes claim children; otherwise each child would be able to expand as well.
    if (n->Parent == tree.GetRoot()) s.Include(ivsHasChildren);
    if (filter && n->Index == 0 && n->Parent == tree.GetRoot()) s.Include(ivsFiltered);
  };
  tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& c) { c = 3; };
  tree.SetRootNodeCount(2);
  PVetraNode node = tree.GetFirst();
  tree.ToggleNode(node);
  // The filter starts only after the node was initialised and expanded, so the first ReinitNode
  // has to take its height out and the second must leave the totals alone.
  filter = true;
  tree.ReinitNode(node, false);
  tree.ReinitNode(node, false);
  EXPECT_EQ(CheckInvariants(tree), "");
  const uint32_t h = tree.GetDefaultNodeHeight();
  EXPECT_EQ(tree.GetRoot()->TotalHeight, h + 3 * h + h);  // root, three children, second node
  tree.ToggleNode(node);  // collapse: the children are freed
  EXPECT_EQ(node->ChildCount, 0u);
  // The filtered node is not a row itself and has no children left, so nothing remains. Falling
  // back to its own height here would add a row that does not exist.
  EXPECT_EQ(node->TotalHeight, 0u);
  EXPECT_EQ(tree.GetRoot()->TotalHeight, h + h);
  // Only the second root node is left to be seen.
  EXPECT_EQ(tree.GetVisibleCount(), 1u);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithSoundBehaviour, NodeHeightsAreClampedBeforeTheTotalsMove) {
  struct Row {
    const char* name;
    // A signed 64-bit type holds both the negative and the oversized requests of the table.
    int64_t requested;
    // The upper limit is 65535. A request of 70000 must be stored as that limit and not cut to 16
    // bits, which would give 4464.
    uint32_t stored;
  } rows[] = {
      {"ordinary", 40, 40}, {"largest", 65535, 65535}, {"too large", 70000, 65535}, {"negative measure", -5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      TPlainTree tree;
      tree.SetRootNodeCount(2);
      // SetNodeHeight takes an unsigned value, so a negative request cannot be passed and 0 takes
      // its place. The measuring block below covers the real negative case.
      if (row.requested >= 0) tree.SetNodeHeight(tree.GetFirst(), static_cast<uint32_t>(row.requested));
      else tree.SetNodeHeight(tree.GetFirst(), 0);
      EXPECT_EQ(tree.GetFirst()->NodeHeight, row.stored);
      EXPECT_EQ(CheckInvariants(tree), "");
    }
    {
      TPlainTree tree;
      tree.SetOption(TVTMiscOption::toVariableNodeHeight, true);
      tree.OnMeasureItem = [&](TBaseVetraTree&, PVetraNode, int32_t& h) { h = static_cast<int32_t>(row.requested); };
      tree.SetRootNodeCount(3);
      // The node is read without initialising it, which shows that its height was already measured
      // by then.
      EXPECT_EQ(tree.GetFirstNoInit()->NodeHeight, row.stored);
      EXPECT_EQ(CheckInvariants(tree), "");
    }
  }
}

TEST(ArbolithHeights, DensityAndDefaultHeight) {
  TPlainTree tree;
  tree.SetRootNodeCount(3);
  tree.SetDensity(TVTDensity::vdCompact);
  EXPECT_EQ(tree.GetDefaultNodeHeight(), 18u);
  // Changing the density resizes the rows that already exist as well as the default.
  EXPECT_EQ(tree.GetFirst()->NodeHeight, 18u);
  EXPECT_EQ(CheckInvariants(tree), "");
  tree.SetDefaultNodeHeight(0);
  // Zero is not taken as a height; the default becomes 25 instead.
  EXPECT_EQ(tree.GetDefaultNodeHeight(), 25u);
  EXPECT_EQ(tree.GetFirst()->NodeHeight, 18u);  // existing rows keep their height
  EXPECT_EQ(CheckInvariants(tree), "");
}

}  // namespace
}  // namespace orv::arbolith::test

namespace orv::arbolith::test {
namespace {

// ---- Expand and collapse, visibility --------------------------------------------------------

struct TExpandTree : TTestTree {
  int Expanding = 0, Expanded = 0, Collapsing = 0, Collapsed = 0, ChildQueries = 0, Freed = 0;
  bool AllowExpand = true, AllowCollapse = true;
  uint32_t Children = 3;

  // The handlers are in place before SetRootNodeCount creates nodes. Only level 0 claims children,
  // so the tree is two levels deep and its leaves cannot expand.
  TExpandTree() {
    SetOption(TVTAutoOption::toAutoSort, false);
    OnInitNode = [](TBaseVetraTree& t, PVetraNode, PVetraNode n, TVetraNodeInitStates& s) {
      if (t.GetNodeLevel(n) == 0) s.Include(ivsHasChildren);
    };
    OnInitChildren = [this](TBaseVetraTree&, PVetraNode, uint32_t& c) {
      ++ChildQueries;
      // Read when the question is asked, so a test can change Children after construction and
      // before the first expansion.
      c = Children;
    };
    // The question is counted whether or not it is allowed, so a refusal shows as Expanding going
    // up without Expanded.
    OnExpanding = [this](TBaseVetraTree&, PVetraNode, bool& a) { ++Expanding; a = AllowExpand; };
    OnExpanded = [this](TBaseVetraTree&, PVetraNode) { ++Expanded; };
    OnCollapsing = [this](TBaseVetraTree&, PVetraNode, bool& a) { ++Collapsing; a = AllowCollapse; };
    OnCollapsed = [this](TBaseVetraTree&, PVetraNode) { ++Collapsed; };
    OnFreeNode = [this](TBaseVetraTree&, PVetraNode) { ++Freed; };
    SetRootNodeCount(2);
  }
  // The handlers count into this object: its nodes go while it is still whole.
  ~TExpandTree() override { Clear(); }
};

TEST(ArbolithExpand, ToggleRules) {
  {
    SCOPED_TRACE("a refused expansion fires nothing else");
    TExpandTree tree;
    tree.AllowExpand = false;
    tree.ToggleNode(tree.GetFirst());
    EXPECT_EQ(tree.Expanding, 1);
    // Neither counter can be negative, so a sum of 0 means both are 0.
    EXPECT_EQ(tree.ChildQueries + tree.Expanded, 0);
    EXPECT_FALSE(tree.GetExpanded(tree.GetFirst()));
  }
  {
    SCOPED_TRACE("no children: vsHasChildren goes, the node stays collapsed");
    TExpandTree tree;
    tree.Children = 0;
    PVetraNode node = tree.GetFirst();
    tree.ToggleNode(node);
    // OnExpanding fires before the number of children is known, so it is counted even though the
    // expansion then comes to nothing.
    EXPECT_EQ(tree.Expanding, 1);
    EXPECT_EQ(tree.Expanded, 0);
    EXPECT_FALSE(node->States.Contains(vsHasChildren));
    EXPECT_FALSE(tree.GetExpanded(node));
  }
  {
    SCOPED_TRACE("a refused collapse keeps the rows");
    TExpandTree tree;
    PVetraNode node = tree.GetFirst();
    tree.ToggleNode(node);
    tree.AllowCollapse = false;
    tree.ToggleNode(node);
    EXPECT_EQ(tree.Collapsing, 1);
    EXPECT_EQ(tree.Collapsed, 0);
    // Two root nodes and the three children that stay expanded.
    EXPECT_EQ(tree.GetVisibleCount(), 5u);
  }
  {
    SCOPED_TRACE("auto-free on collapse frees the children and asks again on expansion");
    TExpandTree tree;
    tree.SetOption(TVTAutoOption::toAutoFreeOnCollapse, true);
    PVetraNode node = tree.GetFirst();
    tree.ToggleNode(node);
    tree.ValidateChildren(node, false);  // the application has seen the children
    // Only the nodes freed by the next collapse are to be counted.
    tree.Freed = 0;
    tree.ToggleNode(node);
    EXPECT_EQ(tree.Freed, 3);
    EXPECT_EQ(node->ChildCount, 0u);
    // The state has to survive the freeing; without it the node could not be expanded again to ask
    // for its children.
    EXPECT_TRUE(node->States.Contains(vsHasChildren));
    tree.ToggleNode(node);
    // One query for each of the two expansions; the collapse between them asks for none.
    EXPECT_EQ(tree.ChildQueries, 2);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
  {
    SCOPED_TRACE("full expand asks every node, full collapse closes every parent");
    TExpandTree tree;
    tree.FullExpand();
    // Two root nodes and their three children each are asked, although only the root nodes can
    // open.
    EXPECT_EQ(tree.Expanding, 2 + 6);  // leaves are asked too
    EXPECT_EQ(tree.GetVisibleCount(), 8u);
    EXPECT_FALSE(tree.GetTreeStates().Contains(tsExpanding));
    tree.FullCollapse();
    // Six leaves were never expanded, so only the two root nodes report a collapse.
    EXPECT_EQ(tree.Collapsed, 2);
    EXPECT_EQ(tree.GetVisibleCount(), 2u);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST(ArbolithExpand, HidingKeepsTheCounts) {
  TExpandTree tree;
  PVetraNode first = tree.GetFirst();
  tree.ValidateChildren(first, false);  // children exist, parent collapsed
  const uint32_t visible = tree.GetVisibleCount();
  tree.SetVisible(first->FirstChild, false);  // below a collapsed parent
  EXPECT_EQ(tree.GetVisibleCount(), visible);
  tree.ToggleNode(first);
  // Two root nodes plus the two children that are not hidden. The child hidden while the parent
  // was collapsed stays hidden after the expansion.
  EXPECT_EQ(tree.GetVisibleCount(), 2u + 2u);
  tree.SetVisible(first->FirstChild->NextSibling, false);
  tree.SetVisible(first->LastChild, false);
  // The state appears once the last visible child is hidden. The node stays expanded but adds no
  // rows below itself.
  EXPECT_TRUE(first->States.Contains(vsAllChildrenHidden));
  EXPECT_EQ(tree.GetVisibleCount(), 2u);
  tree.SetVisible(first, false);
  // Hiding the first root node leaves the second one as the only row.
  EXPECT_EQ(tree.GetVisibleCount(), 1u);
  EXPECT_EQ(CheckInvariants(tree), "");
  tree.SetVisible(first, true);
  tree.SetVisible(first->LastChild, true);
  EXPECT_FALSE(first->States.Contains(vsAllChildrenHidden));
  // Two root nodes and the one child shown again; the other two stay hidden.
  EXPECT_EQ(tree.GetVisibleCount(), 3u);
  EXPECT_EQ(CheckInvariants(tree), "");
}

}  // namespace
}  // namespace orv::arbolith::test
