// The walks over the tree, checked against orders computed from the links.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using Nodes = std::vector<PVetraNode>;

// Reads the raw links, so it initialises nothing and includes hidden and filtered nodes. The
// starting node is not added, which keeps the root out of the lists.
void PreOrder(PVetraNode node, Nodes& out) {
  for (PVetraNode c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    out.push_back(c);
    PreOrder(c, out);
  }
}

// Children come before their parent, the order expected with toChildrenAbove. For a with children
// b and c, followed by d, PreOrder gives a b c d and this gives b c a d.
void PostOrder(PVetraNode node, Nodes& out) {
  for (PVetraNode c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    PostOrder(c, out);
    out.push_back(c);
  }
}

Nodes Filtered(const Nodes& all, const std::function<bool(PVetraNode)>& keep) {
  Nodes out;
  for (PVetraNode n : all)
    if (keep(n)) out.push_back(n);
  return out;
}

// The cap turns a walk that runs in circles into an overlong list and a failed comparison, instead
// of a test that never ends. A null start gives an empty list.
Nodes Walk(PVetraNode first, const std::function<PVetraNode(PVetraNode)>& next) {
  Nodes out;
  for (PVetraNode n = first; n != nullptr && out.size() < 100000; n = next(n)) out.push_back(n);
  return out;
}

// A random tree of existing nodes: some expanded, hidden or filtered. Every node is
// initialised up front, so the walks create nothing.
void Grow(TTestTree& tree, uint32_t seed) {
  std::mt19937 rng(seed);
  // Between 3 and 7 top level nodes.
  tree.SetRootNodeCount(3 + rng() % 5);
  for (int round = 0; round < 3; ++round) {
    Nodes all;
    // The list is taken before any children are added, so nodes made in this round wait for the
    // next. Three rounds lead at most to level 3, which is why the level check in the test stops
    // there.
    PreOrder(tree.GetRoot(), all);
    for (PVetraNode n : all)
      if (rng() % 3 == 0 && n->ChildCount == 0 && tree.GetNodeLevel(n) < 3) tree.SetChildCount(n, 1 + rng() % 4);
  }
  Nodes all;
  PreOrder(tree.GetRoot(), all);
  for (PVetraNode n : all) tree.ValidateNode(n, false);
  for (PVetraNode n : all) {
    if (n->ChildCount > 0 && rng() % 3 != 0) tree.ToggleNode(n);
    if (rng() % 6 == 0) tree.SetVisible(n, false);
  }
  tree.OnInitNode = [&rng](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& s) {
    if (rng() % 5 == 0) s.Include(ivsFiltered);
  };
  // Filtering is decided in this second pass, for about one node in five, after expansion and
  // visibility are settled.
  for (PVetraNode n : all) tree.ReinitNode(n, false);
  // The callback refers to the local rng, so it must be removed before Grow returns. It would also
  // change the filtering if a later walk called it.
  tree.OnInitNode = nullptr;
}

struct TNavTree : TTestTree {
  // The tests hold node lists and child positions across calls, so sorting by the tree itself is
  // switched off.
  TNavTree() { SetOption(TVTAutoOption::toAutoSort, false); }
};

TEST(ArbolithNavigation, WalksMatchTheOrdersOfTheLinks) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    // Grow starts from the same seed for both settings, so both draw from the same random numbers.
    for (bool childrenAbove : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (childrenAbove ? " children above" : ""));
      TNavTree tree;
      tree.SetOption(TVTPaintOption::toChildrenAbove, childrenAbove);
      Grow(tree, seed);
      ASSERT_EQ(CheckInvariants(tree), "");
      // The expected lists are taken once, after Grow. They stay valid because the walks below
      // find every node initialised and add none.
      Nodes pre, post;
      PreOrder(tree.GetRoot(), pre);
      PostOrder(tree.GetRoot(), post);
      // Walks called with true, and the visible walks, are expected to follow the option. Plain
      // GetFirst and GetNext are compared with pre under both settings.
      const Nodes& order = childrenAbove ? post : pre;
      // Whether a row is shown is asked of the tree's own predicates; only the order comes from
      // the links.
      auto shown = [&](PVetraNode n) { return tree.GetFullyVisible(n) && tree.GetEffectivelyVisible(n); };

      // All nodes, both orders, forwards and backwards, with and without initialisation.
      EXPECT_EQ(Walk(tree.GetFirst(), [&](PVetraNode n) { return tree.GetNext(n); }), pre);
      EXPECT_EQ(Walk(tree.GetFirstNoInit(true), [&](PVetraNode n) { return tree.GetNextNoInit(n, true); }), order);
      EXPECT_EQ(Walk(tree.GetFirst(true), [&](PVetraNode n) { return tree.GetNext(n, true); }), order);
      Nodes back = Walk(tree.GetLast(nullptr, false), [&](PVetraNode n) { return tree.GetPrevious(n); });
      EXPECT_EQ(Nodes(back.rbegin(), back.rend()), pre);
      if (!childrenAbove) {
        Nodes backNoInit = Walk(tree.GetLastNoInit(), [&](PVetraNode n) { return tree.GetPreviousNoInit(n); });
        EXPECT_EQ(Nodes(backNoInit.rbegin(), backNoInit.rend()), pre);
      } else {
        // With children above, the backward walk starts at the last node of the post-order. The
        // test for empty is needed because back() on an empty vector is undefined.
        Nodes backAbove = Walk(post.empty() ? nullptr : post.back(),
                               [&](PVetraNode n) { return tree.GetPrevious(n, true); });
        EXPECT_EQ(Nodes(backAbove.rbegin(), backAbove.rend()), post);
      }

      // Shown rows: the visible walks and the enumeration.
      const Nodes rows = Filtered(order, shown);
      EXPECT_EQ(Walk(tree.GetFirstVisible(), [&](PVetraNode n) { return tree.GetNextVisible(n); }), rows);
      EXPECT_EQ(Walk(tree.GetFirstVisibleNoInit(), [&](PVetraNode n) { return tree.GetNextVisibleNoInit(n); }), rows);
      Nodes enumerated;
      for (PVetraNode n : tree.VisibleNodes()) enumerated.push_back(n);
      EXPECT_EQ(enumerated, rows);
      Nodes up = Walk(tree.GetLastVisible(), [&](PVetraNode n) { return tree.GetPreviousVisible(n); });
      EXPECT_EQ(Nodes(up.rbegin(), up.rend()), rows);
      Nodes upNoInit = Walk(tree.GetLastVisibleNoInit(), [&](PVetraNode n) { return tree.GetPreviousVisibleNoInit(n); });
      EXPECT_EQ(Nodes(upNoInit.rbegin(), upNoInit.rend()), rows);
      // From any node, shown or not, the next shown row is the first shown one after it.
      for (size_t i = 0; i < order.size(); ++i) {
        PVetraNode expected = nullptr;
        // The search starts at i + 1, so a shown node is never its own successor.
        for (size_t j = i + 1; j < order.size() && expected == nullptr; ++j)
          if (shown(order[j])) expected = order[j];
        EXPECT_EQ(tree.GetNextVisible(order[i]), expected) << "after position " << i;
        PVetraNode previous = nullptr;
        // j is tested before it is decremented, so the body sees i - 1 down to 0, and for i = 0 it
        // does not run at all.
        for (size_t j = i; j-- > 0 && previous == nullptr;)
          if (shown(order[j])) previous = order[j];
        EXPECT_EQ(tree.GetPreviousVisible(order[i]), previous) << "before position " << i;
      }

      // Levels, leaves and the enumeration of all nodes.
      for (uint32_t level = 0; level < 4; ++level) {
        const Nodes expected = Filtered(pre, [&](PVetraNode n) { return tree.GetNodeLevel(n) == level; });
        EXPECT_EQ(Walk(tree.GetFirstLevel(level), [&](PVetraNode n) { return tree.GetNextLevel(n, level); }), expected)
            << "level " << level;
      }
      // A leaf is a node without vsHasChildren, whatever its ChildCount says.
      EXPECT_EQ(Walk(tree.GetFirstLeaf(), [&](PVetraNode n) { return tree.GetNextLeaf(n); }),
                Filtered(pre, [](PVetraNode n) { return !n->States.Contains(vsHasChildren); }));
      Nodes all;
      for (PVetraNode n : tree.Nodes()) all.push_back(n);
      EXPECT_EQ(all, pre);
    }
  }
}

TEST(ArbolithNavigation, EdgeCases) {
  TNavTree tree;
  tree.SetRootNodeCount(3);
  PVetraNode a = tree.GetFirst();
  PVetraNode c = tree.GetLast();
  EXPECT_EQ(tree.GetNext(c), nullptr);
  EXPECT_EQ(tree.GetPrevious(a), nullptr);
  EXPECT_EQ(tree.GetNext(nullptr), nullptr);
  EXPECT_EQ(tree.GetNext(tree.GetRoot()), nullptr);
  // The parent link of a top level node is the root, but GetNodeParent must report null for it.
  EXPECT_EQ(tree.GetNodeParent(a), nullptr);

  // Filtered first child: the first visible child is the next unfiltered sibling.
  tree.SetChildCount(a, 3);
  tree.ToggleNode(a);
  // By now a has been set up by GetFirst, so although its own index is 0 it is not filtered. The
  // callback reaches its first child, which is initialised later.
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode n, TVetraNodeInitStates& s) {
    if (n->Index == 0) s.Include(ivsFiltered);
  };
  EXPECT_EQ(tree.GetFirstVisibleChild(a), a->FirstChild->NextSibling);
  EXPECT_EQ(tree.GetFirstVisibleChild(a, true), a->FirstChild);
  // Switching the option must take effect on the next query, in both directions, without
  // initialising the nodes again.
  tree.SetOption(TVTPaintOption::toShowFilteredNodes, true);
  EXPECT_EQ(tree.GetNextVisible(a), a->FirstChild);
  tree.SetOption(TVTPaintOption::toShowFilteredNodes, false);
  EXPECT_EQ(tree.GetNextVisible(a), a->FirstChild->NextSibling);
  EXPECT_EQ(CheckInvariants(tree), "");

  // Every root node hidden: no visible node at all.
  for (PVetraNode n = tree.GetFirst(); n != nullptr; n = n->NextSibling) tree.SetVisible(n, false);
  // Only the top level was hidden. The children of a were not touched, yet they must not count as
  // visible either.
  EXPECT_EQ(tree.GetFirstVisible(), nullptr);
  EXPECT_EQ(tree.GetLastVisible(), nullptr);
  EXPECT_EQ(tree.GetVisibleCount(), 0u);
  EXPECT_TRUE(tree.GetRoot()->States.Contains(vsAllChildrenHidden));

  // An empty selection answers without walking.
  int inits = 0;
  // This replaces the filtering callback, so from here on initialisations are only counted.
  tree.OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates&) { ++inits; };
  tree.SetRootNodeCount(100);
  EXPECT_EQ(tree.GetFirstSelected(), nullptr);
  EXPECT_EQ(inits, 0);
  tree.SetSelected(tree.GetRoot()->LastChild, true);
  EXPECT_EQ(tree.GetFirstSelected(), tree.GetRoot()->LastChild);
  // 97 nodes were added but just one was initialised, so neither selecting the last node nor
  // searching for it set up the nodes before it.
  EXPECT_EQ(inits, 1);
}

// Children are created on demand by the initialising walks only.
TEST(ArbolithNavigation, InitialisingWalksCreateChildren) {
  TNavTree tree;
  int childQueries = 0;
  tree.OnInitNode = [](TBaseVetraTree& t, PVetraNode, PVetraNode n, TVetraNodeInitStates& s) {
    if (t.GetNodeLevel(n) == 0 || n->Index == 0) s.Include(ivsHasChildren);
  };
  tree.OnInitChildren = [&](TBaseVetraTree& t, PVetraNode n, uint32_t& count) {
    ++childQueries;
    // Two top level nodes get 2 children each, and the first child of each gets 2 more, which
    // makes 10 nodes if all are created. The first node at level 2 announces children too, but is
    // answered with 0.
    count = t.GetNodeLevel(n) < 2 ? 2 : 0;
  };
  tree.SetRootNodeCount(2);
  // This has to run before the initialising walk: it must see just the two top level nodes and ask
  // for no children.
  EXPECT_EQ(Walk(tree.GetFirstNoInit(), [&](PVetraNode n) { return tree.GetNextNoInit(n); }).size(), 2u);
  EXPECT_EQ(childQueries, 0);
  const Nodes all = Walk(tree.GetFirst(), [&](PVetraNode n) { return tree.GetNext(n); });
  EXPECT_GT(all.size(), 2u);
  EXPECT_GT(childQueries, 0);
  EXPECT_EQ(CheckInvariants(tree), "");
}

}  // namespace
}  // namespace orv::arbolith::test
