// Sorting: the stable merge sort over sibling lists, its bracket and a raising comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TSortDirection;

// Root nodes carry a key in their user data and remember their creation position.
struct TKeyTree : TTestTree {
  // Original is what tells nodes with equal keys apart; with the key alone, a sort that swapped
  // ties would look correct.
  struct Data {
    int Key;
    uint32_t Original;
  };
  int Compares = 0;
  int ThrowAt = 0;  // 0: never
  int Starts = 0;
  int Ends = 0;

  // Auto-sort goes off and the data size is set before SetRootNodeCount, so the nodes are created
  // with room for Data and stay in creation order until a test sorts them.
  explicit TKeyTree(const std::vector<int>& keys) {
    SetOption(TVTAutoOption::toAutoSort, false);
    SetNodeDataSize(sizeof(Data));
    OnCompareNodes = [this](TBaseVetraTree&, PVetraNode a, PVetraNode b, TColumnIndex, int32_t& r) {
      // The counter is raised before it is compared, so ThrowAt = 1 raises in the very first
      // comparison, and 0 can never match.
      if (++Compares == ThrowAt) throw std::runtime_error("compare");
      // Only the sign of the difference matters. The tests use small non-negative keys, so the
      // subtraction cannot overflow.
      r = GetNodeData<Data>(a)->Key - GetNodeData<Data>(b)->Key;
    };
    OnStartOperation = [this](TBaseVetraTree&, TVTOperationKind) { ++Starts; };
    OnEndOperation = [this](TBaseVetraTree&, TVTOperationKind) { ++Ends; };
    SetRootNodeCount(static_cast<uint32_t>(keys.size()));
    uint32_t i = 0;
    // i and n advance together over a list of exactly keys.size() root nodes, so keys[i] stays in
    // range and i is the creation position.
    for (PVetraNode n = GetRoot()->FirstChild; n != nullptr; n = n->NextSibling, ++i)
      *GetNodeData<Data>(n) = {keys[i], i};
  }
  // Returns creation positions in the current sibling order, read straight from the links. It
  // makes a sort's result comparable with a plain vector.
  std::vector<uint32_t> Order() {
    std::vector<uint32_t> out;
    for (PVetraNode n = GetRoot()->FirstChild; n != nullptr; n = n->NextSibling)
      out.push_back(GetNodeData<Data>(n)->Original);
    return out;
  }
};

TEST(ArbolithSort, TiesKeepTheirOrderInEveryDirection) {
  struct Row {
    const char* name;
    std::vector<int> keys;
    TSortDirection direction;
    // These are creation positions, not keys. With keys 2, 1, 2, 1, 3 the ones sit at 1 and 3, the
    // twos at 0 and 2 and the three at 4, so ascending reads 1, 3, 0, 2, 4. Descending is 4, 0, 2,
    // 1, 3 and not the mirror image, because ties keep their order in both directions.
    std::vector<uint32_t> expected;
  } rows[] = {
      {"ascending with ties", {2, 1, 2, 1, 3}, sdAscending, {1, 3, 0, 2, 4}},
      {"descending with ties", {2, 1, 2, 1, 3}, sdDescending, {4, 0, 2, 1, 3}},
      {"no direction sorts descending", {2, 1, 2, 1, 3}, sdNone, {4, 0, 2, 1, 3}},
      {"all equal, ascending", {5, 5, 5, 5}, sdAscending, {0, 1, 2, 3}},
      {"all equal, descending", {5, 5, 5, 5}, sdDescending, {0, 1, 2, 3}},
      {"two equal nodes, descending", {1, 1}, sdDescending, {0, 1}},
      {"odd count", {3, 2, 1}, sdAscending, {2, 1, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TKeyTree tree(row.keys);
    // A null node sorts the root's own child list. The compare handler ignores the column, so
    // NoColumn is enough.
    tree.Sort(nullptr, NoColumn, row.direction);
    EXPECT_EQ(tree.Order(), row.expected);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST(ArbolithSort, LongListsMatchAStableSort) {
  // The fixed seed gives the same keys in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<int> keys(2000);
  // Ten values over 2000 nodes put about 200 nodes on each key, so nearly any loss of stability
  // shows up in the order.
  for (int& k : keys) k = static_cast<int>(rng() % 10);
  for (TSortDirection direction : {sdAscending, sdDescending}) {
    TKeyTree tree(keys);
    tree.Sort(nullptr, NoColumn, direction);
    std::vector<uint32_t> expected(keys.size());
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // Descending uses a strict greater-than instead of reversing the ascending result; equal keys
    // stay equivalent and so keep ascending positions.
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return direction == sdAscending ? keys[a] < keys[b] : keys[a] > keys[b];
    });
    EXPECT_EQ(tree.Order(), expected);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

// The merge sort over the sibling list as its rule reads: the first Count div 2 nodes, then
// the rest, each sorted the same way, then merged by comparing the heads (the later run's head
// goes first only when it compares below, or above for a descending sort). It records every
// comparison.
std::vector<uint32_t> ListMergeSort(std::vector<uint32_t> List, const std::vector<int>& Keys, bool Ascending,
                                    std::vector<std::pair<uint32_t, uint32_t>>& Compared) {
  // An empty or single-node run is already sorted and asks for no comparison.
  if (List.size() <= 1) return List;
  // Integer division puts the extra node of an odd count in the second run: five nodes split into
  // two and three.
  const size_t half = List.size() / 2;
  std::vector<uint32_t> a =
      ListMergeSort(std::vector<uint32_t>(List.begin(), List.begin() + static_cast<std::ptrdiff_t>(half)), Keys,
                    Ascending, Compared);
  // The first run must be sorted completely before the second, since both append to the same
  // Compared list and the test checks its sequence.
  std::vector<uint32_t> b = ListMergeSort(
      std::vector<uint32_t>(List.begin() + static_cast<std::ptrdiff_t>(half), List.end()), Keys, Ascending, Compared);
  std::vector<uint32_t> out;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // The pair is recorded with the earlier run's node first, so a sort that passes its operands
    // the other way round does not match.
    Compared.emplace_back(a[i], b[j]);
    const int order = Keys[a[i]] - Keys[b[j]];
    // Equal keys give 0, which fails both conditions, so the earlier run's node goes first. This
    // is what makes the merge stable.
    if (Ascending ? order > 0 : order < 0) out.push_back(b[j++]);
    else out.push_back(a[i++]);
  }
  // At most one run still has nodes here; they are already in order and are appended without
  // further comparisons.
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return out;
}

// The application sees the same comparisons, in the same order, as the list merge sort asks
// for, and the rows end in its order.
TEST(ArbolithSort, TheComparisonsAreThoseOfTheListMergeSort) {
  std::mt19937 rng(5);
  // The counts mix even splits at every level (2, 8, 64) with uneven ones: 13 divides into 6 and
  // 7, then 6 into 3 and 3.
  for (size_t count : {2u, 3u, 5u, 8u, 13u, 64u, 1000u, 4099u}) {
    std::vector<int> keys(count);
    // Keys range from 0 to count / 2, so from three nodes up there are fewer values than nodes and
    // at least one tie is certain.
    for (int& k : keys) k = static_cast<int>(rng() % (count / 2 + 1));
    for (TSortDirection direction : {sdAscending, sdDescending}) {
      SCOPED_TRACE(std::to_string(count) + (direction == sdAscending ? " ascending" : " descending"));
      TKeyTree tree(keys);
      std::vector<std::pair<uint32_t, uint32_t>> seen;
      // This replaces the handler set by the constructor, so Compares and ThrowAt play no part
      // here. It records creation positions because ListMergeSort works on those.
      tree.OnCompareNodes = [&](TBaseVetraTree& t, PVetraNode a, PVetraNode b, TColumnIndex, int32_t& r) {
        const auto* da = t.GetNodeData<TKeyTree::Data>(a);
        const auto* db = t.GetNodeData<TKeyTree::Data>(b);
        seen.emplace_back(da->Original, db->Original);
        r = da->Key - db->Key;
      };
      tree.Sort(nullptr, NoColumn, direction);
      std::vector<uint32_t> initial(count);
      for (uint32_t i = 0; i < count; ++i) initial[i] = i;
      std::vector<std::pair<uint32_t, uint32_t>> expected;
      const std::vector<uint32_t> order = ListMergeSort(initial, keys, direction == sdAscending, expected);
      // Number, sequence and operand order of the comparisons must all agree; a correct result
      // reached by other comparisons still fails.
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(tree.Order(), order);
      EXPECT_EQ(CheckInvariants(tree), "");
    }
  }
}

TEST(ArbolithSort, WithoutAHandlerTheOrderStaysAndIndexesAreRenumbered) {
  TKeyTree tree({3, 1, 2});
  tree.OnCompareNodes = nullptr;
  tree.DeleteNode(tree.GetRoot()->FirstChild->NextSibling, false);  // leaves a gap in the indexes
  tree.Sort(nullptr, NoColumn, sdAscending);
  // Keys 3 and 2 would swap in an ascending sort, so the unchanged order shows that nothing was
  // compared. The operation bracket still opens and closes once.
  EXPECT_EQ(tree.Order(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(tree.Starts, 1);
  EXPECT_EQ(tree.Ends, 1);
  EXPECT_EQ(CheckInvariants(tree), "");
}

// A raising comparison at any point leaves one consistent sibling list, closes the
// operation bracket and passes the exception on.
TEST(ArbolithSort, RaisingComparisonLeavesAConsistentTree) {
  std::mt19937 rng(11);
  std::vector<int> keys(37);
  for (int& k : keys) k = static_cast<int>(rng() % 6);
  TKeyTree probe(keys);
  probe.Sort(nullptr, NoColumn, sdAscending);
  // The complete run tells how many comparisons these keys need, which bounds the loop below.
  const int total = probe.Compares;
  ASSERT_GT(total, 37);
  // The same keys repeat the same comparisons, so every value up to total is reached and raises.
  // At total + 1 the sort would finish and EXPECT_THROW would fail.
  for (int throwAt = 1; throwAt <= total; ++throwAt) {
    SCOPED_TRACE(throwAt);
    TKeyTree tree(keys);
    tree.ThrowAt = throwAt;
    EXPECT_THROW(tree.Sort(nullptr, NoColumn, sdAscending), std::runtime_error);
    EXPECT_EQ(tree.Starts, tree.Ends);
    EXPECT_EQ(CheckInvariants(tree), "");
    // The order after an aborted sort is left open. Sorting the positions and matching them with 0
    // to 36 proves that no node was lost or linked twice.
    std::vector<uint32_t> order = tree.Order();
    std::sort(order.begin(), order.end());
    ASSERT_EQ(order.size(), keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  }
  // Through SortTree the update count is restored as well.
  TKeyTree tree(keys);
  tree.ThrowAt = 5;
  EXPECT_THROW(tree.SortTree(NoColumn, sdDescending), std::runtime_error);
  EXPECT_EQ(tree.GetUpdateCount(), 0u);
  EXPECT_EQ(tree.Starts, tree.Ends);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithSort, SortTreeRules) {
  {
    SCOPED_TRACE("a single node is not sorted");
    TKeyTree tree({1});
    tree.SortTree(NoColumn, sdAscending);
    EXPECT_EQ(tree.Starts, 0);
  }
  {
    SCOPED_TRACE("below NoColumn nothing is sorted, the position cache is still stale");
    TKeyTree tree({2, 1});
    tree.SortTree(InvalidColumn, sdAscending);
    // Ascending order would turn keys 2, 1 around, so positions 0, 1 show that no sorting took
    // place.
    EXPECT_EQ(tree.Order(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(tree.Starts, 0);
    EXPECT_TRUE(tree.GetTreeStates().Contains(tsValidationNeeded));
  }
  {
    SCOPED_TRACE("children are created for sorting only with DoInit");
    TKeyTree tree({1, 2});
    int childQueries = 0;
    // The node only claims to have children; their number is asked for later, through
    // OnInitChildren.
    tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& s) {
      s.Include(ivsHasChildren);
    };
    tree.OnInitChildren = [&](TBaseVetraTree&, PVetraNode, uint32_t& c) {
      ++childQueries;
      c = 0;
    };
    PVetraNode first = tree.GetFirst();
    tree.Sort(first, NoColumn, sdAscending, false);
    EXPECT_EQ(childQueries, 0);
    tree.Sort(first, NoColumn, sdAscending, true);
    EXPECT_EQ(childQueries, 1);
  }
  {
    SCOPED_TRACE("auto-sorting leaves collapsed subtrees for their expansion");
    TKeyTree tree({2, 1});
    tree.SetOption(TVTAutoOption::toAutoSort, true);
    for (PVetraNode n = tree.GetFirst(); n != nullptr; n = n->NextSibling) {
      tree.SetChildCount(n, 3);  // a child count change under auto-sort sorts that level
      uint32_t i = 0;
      // A braced list is evaluated from left to right, so the key uses i before i++ raises it. The
      // children get keys 3, 2, 1 with positions 0, 1, 2, which an ascending sort must reverse.
      for (PVetraNode c = n->FirstChild; c != nullptr; c = c->NextSibling) *tree.GetNodeData<TKeyTree::Data>(c) = {int(3 - i), i++};
    }
    tree.SortTree(NoColumn, sdAscending);
    EXPECT_EQ(tree.Order(), (std::vector<uint32_t>{1, 0}));
    // After the root sort the node with key 2 is last, and it has not been expanded yet.
    PVetraNode second = tree.GetRoot()->LastChild;
    EXPECT_EQ(tree.GetNodeData<TKeyTree::Data>(second->FirstChild)->Original, 0u);  // collapsed: untouched
    tree.ToggleNode(second);  // expanding sorts it
    EXPECT_EQ(tree.GetNodeData<TKeyTree::Data>(second->FirstChild)->Original, 2u);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

}  // namespace
}  // namespace orv::arbolith::test
