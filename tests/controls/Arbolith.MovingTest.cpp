// Moving nodes within a tree: every attach mode for a node and for a node's children, the
// refused and impossible moves, a target of another tree, and the orders the host table gets
// when it moves several selected rows before or after a target. The invariant checker runs
// after every move.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTNodeAttachMode;

// Roots A (expanded: a1, a2 with a2x, a3), B (collapsed: b1, b2), C and D.
class MoveTree {
public:
  TTestTree Tree;
  // Labels every node the constructor makes. Indexing with an unknown label adds a null entry, so
  // a misspelt label in a case would quietly turn into a nil target.
  std::map<std::string, PVetraNode> N;
  std::vector<std::string> Log;

  // Parents come before their children because each child looks its parent up in N. The handlers
  // are set last, so building and expanding leave the log empty and a test sees just the events of
  // its own move. A and a2 end up expanded and B collapsed, which gives the cases both kinds of
  // source and target.
  MoveTree() {
    for (const char* root : {"A", "B", "C", "D"}) Add(root, nullptr);
    for (const char* n : {"a1", "a2", "a3"}) Add(n, N["A"]);
    Add("a2x", N["a2"]);
    for (const char* n : {"b1", "b2"}) Add(n, N["B"]);
    Tree.ToggleNode(N["A"]);
    Tree.ToggleNode(N["a2"]);
    Tree.OnNodeMoved = [this](TBaseVetraTree&, PVetraNode Node) { Log.push_back("moved " + Name(Node)); };
    Tree.OnStructureChange = [this](TBaseVetraTree&, PVetraNode Node, TChangeReason Reason) {
      Log.push_back(std::string("structure ") + Name(Node) + " " + ReasonName(Reason));
    };
  }
  // Initialises the node at once, so that a later move does not meet a named node that is still
  // uninitialised. A null Parent adds to the top level.
  void Add(const std::string& Name, PVetraNode Parent) {
    PVetraNode node = Tree.AddChild(Parent);
    Tree.InitNode(node);
    N[Name] = node;
  }
  // Looks a node up by its pointer, which works after a move because MoveTo relinks the same
  // nodes. "nil" is needed for a children-only move, whose structure change carries no node; "?"
  // marks a node that was not made through Add, such as the hidden root.
  std::string Name(PVetraNode Node) const {
    if (Node == nullptr) return "nil";
    for (const auto& [name, node] : N)
      if (node == Node) return name;
    return "?";
  }
  // "A(a1 a2(a2x) a3) B(b1 b2) C D"
  std::string Outline(PVetraNode Parent = nullptr) {
    // The hidden root's children are the top level. The recursion passes real nodes, so this
    // applies to the outermost call alone.
    if (Parent == nullptr) Parent = Tree.GetRoot();
    std::string out;
    // Walks FirstChild and NextSibling without looking at the expanded state, so B's children are
    // listed although B is collapsed. Backward links and counts do not show in the outline, which
    // is why the tests run CheckInvariants beside it.
    for (PVetraNode c = Parent->FirstChild; c != nullptr; c = c->NextSibling) {
      out += (out.empty() ? "" : " ") + Name(c);
      if (c->FirstChild != nullptr) out += "(" + Outline(c) + ")";
    }
    return out;
  }
};

// Checks the resulting order and the exact event sequence of each move. A single node gives
// "moved" and then "structure" with that node; a children-only move gives one "moved" per child,
// in the order they are relinked, and a single closing "structure nil".
TEST(MovingTest, AttachModesForANodeAndForItsChildren) {
  struct Case {
    const char* Source;
    const char* Target;  // "" for nil, "root" for the hidden root
    TVTNodeAttachMode Mode;
    bool ChildrenOnly;
    const char* Outline;
    // The log entries joined with "|". An empty string demands that no event fires at all.
    const char* Events;
  };
  // The event order explains the outlines of the children-only cases. With amAddChildFirst the
  // children go from last to first: a3 is put in front of b1, then a2 in front of a3, then a1,
  // which gives a1 a2 a3. With amInsertAfter they go from first to last: a1 lands behind C, a2
  // between C and a1, a3 between C and a2, which gives C a3 a2 a1.
  const Case cases[] = {
      // One node.
      {"a1", "B", amInsertBefore, false, "A(a2(a2x) a3) a1 B(b1 b2) C D", "moved a1|structure a1 crNodeMoved"},
      {"a1", "B", amInsertAfter, false, "A(a2(a2x) a3) B(b1 b2) a1 C D", "moved a1|structure a1 crNodeMoved"},
      {"C", "B", amAddChildFirst, false, "A(a1 a2(a2x) a3) B(C b1 b2) D", "moved C|structure C crNodeMoved"},
      {"C", "B", amAddChildLast, false, "A(a1 a2(a2x) a3) B(b1 b2 C) D", "moved C|structure C crNodeMoved"},
      {"a2", "D", amAddChildLast, false, "A(a1 a3) B(b1 b2) C D(a2(a2x))", "moved a2|structure a2 crNodeMoved"},
      {"b2", "a1", amInsertBefore, false, "A(b2 a1 a2(a2x) a3) B(b1) C D", "moved b2|structure b2 crNodeMoved"},
      // Children only: the order is kept except with amInsertAfter, where each child goes
      // right after the target.
      {"A", "B", amAddChildFirst, true, "A B(a1 a2(a2x) a3 b1 b2) C D",
       "moved a3|moved a2|moved a1|structure nil crNodeMoved"},
      {"A", "B", amAddChildLast, true, "A B(b1 b2 a1 a2(a2x) a3) C D",
       "moved a1|moved a2|moved a3|structure nil crNodeMoved"},
      {"A", "C", amInsertBefore, true, "A B(b1 b2) a1 a2(a2x) a3 C D",
       "moved a1|moved a2|moved a3|structure nil crNodeMoved"},
      {"A", "C", amInsertAfter, true, "A B(b1 b2) C a3 a2(a2x) a1 D",
       "moved a1|moved a2|moved a3|structure nil crNodeMoved"},
      {"A", "A", amInsertAfter, true, "A a3 a2(a2x) a1 B(b1 b2) C D",
       "moved a1|moved a2|moved a3|structure nil crNodeMoved"},
      {"A", "A", amInsertBefore, true, "a1 a2(a2x) a3 A B(b1 b2) C D",
       "moved a1|moved a2|moved a3|structure nil crNodeMoved"},
      // A nil target is the start of the top level; the root takes before/after as first/last.
      {"C", "", amInsertBefore, false, "C A(a1 a2(a2x) a3) B(b1 b2) D", "moved C|structure C crNodeMoved"},
      {"a3", "", amInsertAfter, false, "a3 A(a1 a2(a2x)) B(b1 b2) C D", "moved a3|structure a3 crNodeMoved"},
      {"A", "root", amInsertAfter, false, "B(b1 b2) C D A(a1 a2(a2x) a3)", "moved A|structure A crNodeMoved"},
      {"D", "root", amInsertBefore, false, "D A(a1 a2(a2x) a3) B(b1 b2) C", "moved D|structure D crNodeMoved"},
      // Nothing at all.
      {"A", "A", amInsertAfter, false, "A(a1 a2(a2x) a3) B(b1 b2) C D", ""},
      {"A", "B", amNoWhere, false, "A(a1 a2(a2x) a3) B(b1 b2) C D", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " -> " + c.Target + " mode " + std::to_string(static_cast<int>(c.Mode)) +
                 (c.ChildrenOnly ? " children" : ""));
    // Each case gets a fresh tree, as a move changes the outline and the log that the next case
    // would start from.
    MoveTree t;
    // Nil and the hidden root have to stay distinct: with amInsertAfter a nil target puts a3 at
    // the start of the top level, while the root puts A at its end.
    PVetraNode target = std::string(c.Target).empty() ? nullptr
                        : std::string(c.Target) == "root" ? t.Tree.GetRoot()
                                                          : t.N[c.Target];
    t.Tree.MoveTo(t.N[c.Source], target, c.Mode, c.ChildrenOnly);
    EXPECT_EQ(t.Outline(), c.Outline);
    std::string events;
    for (const std::string& l : t.Log) events += (events.empty() ? "" : "|") + l;
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(CheckInvariants(t.Tree), "");
  }
}

TEST(MovingTest, RefusedAndImpossibleMovesLinkNothingDifferently) {
  const std::string before = "A(a1 a2(a2x) a3) B(b1 b2) C D";
  {
    SCOPED_TRACE("into its own subtree");
    MoveTree t;
    // Catches by hand instead of using EXPECT_THROW because the message text is checked too.
    // ADD_FAILURE is reached only when MoveTo returns normally.
    try {
      t.Tree.MoveTo(t.N["A"], t.N["a2x"], amInsertAfter, false);
      ADD_FAILURE() << "no error";
    } catch (const EVetraTreeError& e) {
      EXPECT_STREQ(e.what(), "Target node cannot be a child node of the node to be moved.");
    }
    // Moving only the children is refused as well when the target lies inside the source, here A's
    // own child a2. The same tree is used again, so the outline below covers both refused moves.
    EXPECT_THROW(t.Tree.MoveTo(t.N["A"], t.N["a2"], amAddChildFirst, true), EVetraTreeError);
    EXPECT_EQ(t.Outline(), before);
    EXPECT_EQ(CheckInvariants(t.Tree), "");
  }
  {
    SCOPED_TRACE("OnNodeMoving refuses");
    MoveTree t;
    std::string asked;
    // Records both arguments before refusing, so the test can tell what the handler was asked as
    // well as what came of it.
    t.Tree.OnNodeMoving = [&](TBaseVetraTree&, PVetraNode Node, PVetraNode Target, bool& Allowed) {
      asked = t.Name(Node) + "->" + t.Name(Target);
      Allowed = false;
    };
    t.Tree.MoveTo(t.N["C"], nullptr, amInsertBefore, false);
    EXPECT_EQ(asked, "C->nil") << "the root is handed over as nil";
    EXPECT_EQ(t.Outline(), before);
    // Stops the test here when the log is empty, since the next line indexes its first entry.
    ASSERT_EQ(t.Log.size(), 1u);
    EXPECT_EQ(t.Log[0], "structure C crNodeMoved") << "a refused move is still reported as a structure change";
  }
  {
    SCOPED_TRACE("read-only tree");
    MoveTree t;
    // Unlike a refusal by OnNodeMoving, which still logs a structure change, a read-only tree
    // returns without an error and without any event.
    t.Tree.SetOption(TVTMiscOption::toReadOnly, true);
    t.Tree.MoveTo(t.N["C"], t.N["A"], amInsertBefore, false);
    EXPECT_EQ(t.Outline(), before);
    EXPECT_TRUE(t.Log.empty());
  }
}

TEST(MovingTest, ATargetOfAnotherTreeIsRefusedBeforeItIsInitialised) {
  MoveTree t;
  TTestTree other;
  int otherInits = 0;
  int ownInits = 0;
  // Would count an initialisation and also give the node children, so a move that touched the
  // foreign target first would show up in otherInits and in its states.
  other.OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& States) {
    ++otherInits;
    States.Include(ivsHasChildren);
  };
  other.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& Count) { Count = 2; };
  other.BeginUpdate();  // no cache validation, which would initialise the nodes
  other.SetRootNodeCount(2);
  PVetraNode foreign = other.GetFirstNoInit();
  // Without this precondition the zero counts further down would prove nothing, because the node
  // might have been initialised before the move.
  ASSERT_FALSE(foreign->States.Contains(vsInitialized));
  // Set after the constructor of MoveTree has initialised the named nodes, so the counter covers
  // the move alone.
  t.Tree.OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates&) { ++ownInits; };
  try {
    t.Tree.MoveTo(t.N["C"], foreign, amAddChildFirst, false);
    ADD_FAILURE() << "no error";
  } catch (const EVetraTreeError& e) {
    EXPECT_STREQ(e.what(), "Cross-tree moves are not supported");
  }
  EXPECT_EQ(otherInits, 0);
  EXPECT_EQ(ownInits, 0);
  EXPECT_FALSE(foreign->States.Contains(vsInitialized));
  EXPECT_EQ(t.Outline(), "A(a1 a2(a2x) a3) B(b1 b2) C D");
  EXPECT_EQ(CheckInvariants(t.Tree), "");
  EXPECT_EQ(CheckInvariants(other), "");
  EXPECT_EQ(TBaseVetraTree::TreeFromNode(foreign), &other);
  EXPECT_EQ(TBaseVetraTree::TreeFromNode(t.N["a2x"]), &t.Tree);
  // The update ends after the last check, because validation that runs from here on may initialise
  // the nodes.
  other.EndUpdate();
}

TEST(MovingTest, ATargetWithChildrenNotMadeYetGetsThemFirst) {
  MoveTree t;
  // Set once the named nodes exist, so that only the node added below reports children through
  // ivsHasChildren.
  t.Tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& States) {
    States.Include(ivsHasChildren);
  };
  t.Tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& Count) { Count = 2; };
  PVetraNode withKids = t.Tree.AddChild(nullptr);
  t.Tree.InitNode(withKids);
  // The starting state the test depends on: the node claims to have children, but none has been
  // made yet.
  ASSERT_TRUE(withKids->States.Contains(vsHasChildren));
  ASSERT_EQ(withKids->ChildCount, 0u);
  t.Tree.MoveTo(t.N["B"], withKids, amAddChildLast, false);
  EXPECT_EQ(withKids->ChildCount, 3u) << "the two children are made before the moved node is added";
  // B must come behind the two children made on demand. Had it been linked before them, it would
  // not be the last child.
  EXPECT_EQ(withKids->LastChild, t.N["B"]);
  EXPECT_EQ(CheckInvariants(t.Tree), "");
}

// The host table moves the selected rows one after the other, in the tree's order, with the
// same target and mode.
TEST(MovingTest, SeveralSelectedRowsBeforeAndAfterATarget) {
  struct Case {
    TVTNodeAttachMode Mode;
    std::vector<int> Selected;
    int Target;
    const char* Order;
  };
  // With amInsertBefore the rows keep their order: 5 goes in front of 2, then 8 between 5 and 2.
  // With amInsertAfter they are reversed: 1 goes behind 6, then 2 between 6 and 1, then 3, giving
  // 6 3 2 1. The last case selects the target itself, which the loop below skips.
  const Case cases[] = {
      {amInsertBefore, {1, 2, 3}, 6, "0 4 5 1 2 3 6 7 8 9"},
      {amInsertAfter, {1, 2, 3}, 6, "0 4 5 6 3 2 1 7 8 9"},
      {amInsertBefore, {5, 8}, 2, "0 1 5 8 2 3 4 6 7 9"},
      {amInsertAfter, {0, 9}, 4, "1 2 3 4 9 0 5 6 7 8"},
      {amInsertBefore, {0}, 0, "0 1 2 3 4 5 6 7 8 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Order);
    TTestTree tree;
    tree.SetOption(TVTSelectionOption::toMultiSelect, true);
    tree.SetRootNodeCount(10);
    std::vector<PVetraNode> rows;
    // Keeps the nodes in their starting order, so a node's position in this vector stays its
    // number however the tree is rearranged.
    for (PVetraNode n = tree.GetFirst(); n != nullptr; n = tree.GetNextSibling(n)) rows.push_back(n);
    for (int i : c.Selected) tree.AddToSelection(rows[static_cast<size_t>(i)]);
    PVetraNode target = rows[static_cast<size_t>(c.Target)];
    // The selection is fetched once, before the first move. The target may be part of it and is
    // left out, as a row cannot go before or after itself.
    for (PVetraNode n : tree.GetSortedSelection(false))
      if (n != target) tree.MoveTo(n, target, c.Mode, false);
    std::string order;
    for (PVetraNode n = tree.GetFirst(); n != nullptr; n = tree.GetNextSibling(n)) {
      const auto at = std::find(rows.begin(), rows.end(), n) - rows.begin();
      order += (order.empty() ? "" : " ") + std::to_string(at);
    }
    EXPECT_EQ(order, c.Order);
    EXPECT_EQ(tree.GetSelectedCount(), c.Selected.size()) << "moved rows stay selected";
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST(MovingTest, TheDragExpandTimerExpandsTheDropTarget) {
  // Writes the drop target straight into the inherited field, so the test needs no real drag.
  class DropTree : public TTestTree {
  public:
    void SetDropTarget(PVetraNode Node) { FDropTargetNode = Node; }
  };
  DropTree tree;
  TManualTimerHost timers(tree);
  tree.SetTimerHost(&timers);
  tree.SetRootNodeCount(2);
  PVetraNode parent = tree.GetFirst();
  // The parent needs a child, or there would be nothing to expand.
  tree.AddChild(parent);
  ASSERT_FALSE(parent->States.Contains(vsExpanded));
  tree.SetDropTarget(parent);
  timers.SetTimer(ExpandTimer, 1000);
  // Stops one millisecond short of the interval and then completes it, which pins the expansion to
  // exactly 1000 ms.
  timers.Advance(999);
  EXPECT_FALSE(parent->States.Contains(vsExpanded));
  timers.Advance(1);
  EXPECT_TRUE(parent->States.Contains(vsExpanded));
  EXPECT_FALSE(timers.Running(ExpandTimer)) << "the timer fires once";
  // The timer host is declared after the tree and so is destroyed before it. Detaching it here
  // keeps the tree's destructor from working with a host that is already gone.
  tree.SetTimerHost(nullptr);
}

}  // namespace
}  // namespace orv::arbolith::test
