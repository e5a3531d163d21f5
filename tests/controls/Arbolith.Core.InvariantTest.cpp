// Seeded random operation sequences, inside and outside update brackets, with the invariant
// checker after every step. A failing sequence is shrunk to a short one that still fails,
// printed in the form of the regression table below.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

// The numeric values are part of the recorded data: AsTable prints them, and the regression table
// holds bare numbers such as 13 for kChildCount. Reordering the list or inserting in its middle
// turns old rows into other operations. kOpCount has to stay last, since RandomOps draws kinds
// modulo it.
enum OpKind : uint8_t {
  kAdd, kInsert, kDelete, kDeleteChildren, kReset, kToggle, kFullExpand, kFullCollapse, kHide,
  kFilter, kHeight, kSort, kSortTree, kChildCount, kUpdate, kSelect, kFocus, kDeleteSelected,
  kReinit, kWalk, kDensity, kValidate, kAutoSort, kRootCount, kClear, kVariableHeight, kMove, kCheck, kOpCount
};

// A, B and C are raw 32-bit draws that Apply reduces with a modulus at the point of use. A row
// therefore still means something when the tree has shrunk or grown since it was recorded.
struct Op {
  uint8_t Kind;
  uint32_t A;
  uint32_t B;
  uint32_t C;
};

struct NodeData {
  // Given at the first initialisation and kept afterwards; the child, expansion and selection
  // answers are hashes of it.
  uint32_t Serial;
  uint32_t Key;
  // kFilter sets this to 1 and nothing here sets it back, so later re-initialisations go on
  // answering ivsFiltered.
  uint32_t Filter;
};

// Each step is reversible, as the multipliers are odd and unsigned arithmetic wraps, so different
// inputs give different results. There is no state, which is what lets a replay repeat its
// answers.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// One run of a sequence on a fresh tree whose application answers from a hash of the
// node's serial number, so a replay asks and answers exactly the same.
class Harness {
public:
  // The init callback captures this, so a harness has to stay at the address where it was built.
  Harness() {
    Tree.SetNodeDataSize(sizeof(NodeData));
    Tree.OnInitNode = [this](TBaseVetraTree& t, PVetraNode, PVetraNode node, TVetraNodeInitStates& s) {
      auto* data = t.GetNodeData<NodeData>(node);
      // A re-initialised node keeps its serial and key. A new serial here would change its answers
      // halfway through a sequence.
      if (!s.Contains(ivsReInit)) {
        data->Serial = ++FSerial;
        data->Key = Mix(data->Serial) % 5;  // many ties
      }
      const uint32_t h = Mix(data->Serial * 2654435761U);
      // Levels 0 to 2 may announce children, so growth on demand ends at level 3; kAdd, kInsert
      // and kChildCount can go deeper. The three moduli share no factor, so the flags combine
      // freely: h = 21 gives children and expanded, but not selected.
      if (t.GetNodeLevel(node) < 3 && h % 3 == 0) s.Include(ivsHasChildren);
      if (h % 7 == 0) s.Include(ivsExpanded);
      if (h % 13 == 0) s.Include(ivsSelected);
      if (data->Filter != 0) s.Include(ivsFiltered);
    };
    Tree.OnInitChildren = [](TBaseVetraTree& t, PVetraNode node, uint32_t& count) {
      // The count is 0 to 4, so a node that announced children may turn out to have none.
      count = Mix(t.GetNodeData<NodeData>(node)->Serial + 17) % 5;
    };
    Tree.OnCompareNodes = [](TBaseVetraTree& t, PVetraNode a, PVetraNode b, TColumnIndex, int32_t& r) {
      // Keys lie between 0 and 4, so the signed difference cannot overflow.
      r = static_cast<int32_t>(t.GetNodeData<NodeData>(a)->Key) - static_cast<int32_t>(t.GetNodeData<NodeData>(b)->Key);
    };
    Tree.OnMeasureItem = [](TBaseVetraTree&, PVetraNode node, int32_t& h) {
      // The height depends on the position among the siblings, not on the serial, so a sort or
      // move can change the answer for the same node. Zero is a possible height.
      h = static_cast<int32_t>(Mix(node->Index + 3) % 50);
      if (node->Index == 4) h = 70000;  // beyond 16 bits
    };
  }

  // Applies the sequence, checking after every step. Returns "" or "step N (kind K): what".
  std::string Run(const std::vector<Op>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
      // An exception becomes an ordinary failure text, so Shrink can work on it like on a broken
      // invariant.
      try {
        Apply(ops[i]);
      } catch (const std::exception& e) {
        return Where(i, ops[i]) + "exception " + e.what();
      }
      std::string broken = CheckInvariants(Tree);
      if (!broken.empty()) return Where(i, ops[i]) + broken;
    }
    // A sequence may end with brackets still open. Closing them runs the work that was put off,
    // and the check below covers its result.
    while (FDepth > 0) {
      --FDepth;
      Tree.EndUpdate();
    }
    std::string broken = CheckInvariants(Tree);
    return broken.empty() ? "" : "closing the update: " + broken;
  }

private:
  // This shows the recorded kind, even when Apply ran kDelete in its place on a big tree.
  static std::string Where(size_t i, const Op& op) {
    return "step " + std::to_string(i) + " (kind " + std::to_string(op.Kind) + "): ";
  }

  // The walk initialises nothing, so picking a node leaves the tree as it was. With 7 nodes, a =
  // 12 picks position 5; with allowNil, a = 10 gives null. An empty tree gives null in either
  // case, so callers must cope with it.
  PVetraNode Pick(uint32_t a, bool allowNil) {
    std::vector<PVetraNode> nodes;
    for (PVetraNode r = Tree.GetFirstNoInit(); r != nullptr; r = Tree.GetNextNoInit(r)) nodes.push_back(r);
    if (allowNil && a % 5 == 0) return nullptr;
    if (nodes.empty()) return nullptr;
    return nodes[a % nodes.size()];
  }

  void Apply(const Op& op) {
    // Above 600 nodes the growing kinds turn into deletions, which keeps the check after every
    // step affordable. The limit is soft: it is tested before the operation, and walks or toggles
    // may still create children.
    const bool big = Tree.GetRoot()->TotalCount > 600;
    uint8_t kind = op.Kind;
    if (big && (kind == kAdd || kind == kInsert || kind == kChildCount || kind == kFullExpand ||
                kind == kValidate || kind == kRootCount))
      kind = kDelete;
    using enum TVTNodeAttachMode;
    switch (kind) {
      case kAdd:
        Tree.AddChild(Pick(op.A, true));
        break;
      case kInsert: {
        PVetraNode destination = Pick(op.A, false);
        // Leaving before MakeNewNode matters: a node made without a destination would stay
        // unlinked.
        if (destination == nullptr) break;
        const TVTNodeAttachMode modes[] = {amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast};
        PVetraNode node = Tree.MakeNewNode();
        Tree.InternalConnectNode(node, destination, Tree, modes[op.B % 4]);
        break;
      }
      case kDelete:
        Tree.DeleteNode(Pick(op.A, false));
        break;
      case kDeleteChildren:
      {
        PVetraNode node = Pick(op.A, true);
        // Null stands for the root here, so about one draw in five empties the whole tree.
        Tree.DeleteChildren(node != nullptr ? node : Tree.GetRoot(), op.B % 2 == 0);
      }
        break;
      case kReset:
        if (op.C % 8 == 0 || Pick(op.A, false) != nullptr) Tree.ResetNode(Pick(op.A, false));
        break;
      case kToggle:
        // The option comes from the operation itself and stays set for later steps, so dropping
        // this operation while shrinking can also change how later collapses behave.
        Tree.SetOption(TVTAutoOption::toAutoFreeOnCollapse, op.B % 2 == 0);
        Tree.ToggleNode(Pick(op.A, false));
        break;
      case kFullExpand:
        Tree.FullExpand(Pick(op.A, true));
        break;
      case kFullCollapse:
        Tree.SetOption(TVTAutoOption::toAutoFreeOnCollapse, op.B % 2 == 0);
        Tree.FullCollapse(Pick(op.A, true));
        break;
      case kHide:
        Tree.SetVisible(Pick(op.A, false), op.B % 3 == 0);
        break;
      case kFilter: {
        PVetraNode node = Pick(op.A, false);
        if (node == nullptr) break;
        // The mark must be in place before ReinitNode, because the init callback reads it to
        // answer ivsFiltered.
        Tree.GetNodeData<NodeData>(node)->Filter = 1;
        Tree.ReinitNode(node, false);
        break;
      }
      case kHeight:
        // Heights run from 0 to 69999, so some lie beyond 16 bits.
        Tree.SetNodeHeight(Pick(op.A, false), op.B % 70000);
        break;
      case kSort:
        Tree.Sort(Pick(op.A, true), NoColumn, static_cast<TSortDirection>(op.B % 3), op.C % 2 == 0);
        break;
      case kSortTree:
        Tree.SortTree(NoColumn, static_cast<TSortDirection>(op.B % 3), op.C % 2 == 0);
        break;
      case kChildCount:
        Tree.SetChildCount(Pick(op.A, true), op.B % 12);
        break;
      case kUpdate:
        // Even B opens a bracket and odd B closes one. At depth 3 an even B falls through and
        // closes instead, and at depth 0 an odd B does nothing, so EndUpdate is never called
        // without its BeginUpdate.
        if (op.B % 2 == 0 && FDepth < 3) {
          ++FDepth;
          Tree.BeginUpdate();
        } else if (FDepth > 0) {
          --FDepth;
          Tree.EndUpdate();
        }
        break;
      case kSelect:
        Tree.SetOption(TVTSelectionOption::toMultiSelect, op.C % 2 == 0);
        Tree.SetSelected(Pick(op.A, false), op.B % 3 != 0);
        break;
      case kFocus:
        Tree.SetFocusedNode(Pick(op.A, true));
        break;
      case kDeleteSelected:
        Tree.DeleteSelectedNodes();
        break;
      case kReinit:
        Tree.ReinitNode(Pick(op.A, true), op.B % 2 == 0);
        break;
      case kWalk: {
        // The parity of C chooses the start and the step alike, so a walk stays within one family
        // of functions.
        PVetraNode run = op.C % 2 == 0 ? Tree.GetFirst() : Tree.GetFirstVisible();
        for (uint32_t i = 0; i < op.B % 40 && run != nullptr; ++i)
          run = op.C % 2 == 0 ? Tree.GetNext(run) : Tree.GetNextVisible(run);
        break;
      }
      case kDensity:
        if (op.B % 2 == 0) Tree.SetDensity(static_cast<TVTDensity>(op.C % 3));
        else Tree.SetDefaultNodeHeight(op.C % 40);
        break;
      case kValidate:
        Tree.ValidateNode(Pick(op.A, true), op.B % 2 == 0);
        break;
      case kAutoSort:
        Tree.SetOption(TVTAutoOption::toAutoSort, op.B % 2 == 0);
        break;
      case kRootCount:
        Tree.SetRootNodeCount(op.B % 60);
        break;
      case kClear:
        if (op.B % 8 == 0) Tree.Clear();
        break;
      case kVariableHeight:
        Tree.SetOption(TVTMiscOption::toVariableNodeHeight, op.B % 3 == 0);
        break;
      case kMove: {
        const TVTNodeAttachMode modes[] = {amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast};
        try {
          // Dividing C by 5 first keeps the flag independent of the mode: C = 17 gives
          // amInsertAfter, and 17 / 5 = 3 makes the flag true. The two picks may be evaluated in
          // either order, since Pick changes nothing.
          Tree.MoveTo(Pick(op.A, false), Pick(op.B, true), modes[op.C % 5], (op.C / 5) % 3 == 0);
        } catch (const EVetraTreeError&) {
          // A target inside the moved subtree: refused before anything changes.
        }
        break;
      }
      case kCheck: {
        PVetraNode node = Pick(op.A, false);
        if (node == nullptr) break;
        Tree.SetOption(TVTAutoOption::toAutoTristateTracking, op.C % 2 == 0);
        node->CheckType = static_cast<TCheckType>(op.B % 4);
        // The root is left out because it is the parent of the top level nodes, not one of the
        // nodes that Pick returns.
        if (node->Parent != Tree.GetRoot() && op.B % 3 == 0) node->Parent->CheckType = TCheckType::ctTriStateCheckBox;
        Tree.SetCheckState(node, static_cast<TCheckState>((op.C / 2) % 6));
        // Both marks belong to a propagation in progress and must be gone once SetCheckState
        // returns. Run catches these exceptions and reports them as a failed step.
        if (Tree.GetTreeStates().Contains(tsCheckPropagation))
          throw std::runtime_error("check propagation still marked");
        for (PVetraNode n = Tree.GetFirstNoInit(); n != nullptr; n = Tree.GetNextNoInit(n))
          if (n->States.Contains(vsChecking)) throw std::runtime_error("vsChecking left on a node");
        break;
      }
      default:
        break;
    }
  }

  TTestTree Tree;
  uint32_t FSerial = 0;
  // Brackets opened by kUpdate and not yet closed, from 0 to 3.
  uint32_t FDepth = 0;
};

// The output of mt19937 is fixed by the standard, and plain remainders are used instead of library
// distributions, whose results may differ between implementations. A seed therefore names the same
// sequence everywhere.
std::vector<Op> RandomOps(uint32_t seed, size_t count) {
  // Growth is drawn more often than the rest so that the trees get a few hundred nodes.
  static const uint8_t kGrowth[] = {kAdd, kInsert, kChildCount, kRootCount, kFullExpand, kValidate, kWalk, kToggle};
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pick = rng();
    // pick = 9 takes kGrowth[3], which is kRootCount; pick = 10 takes kind 3, kDeleteChildren.
    const uint8_t kind = pick % 3 == 0 ? kGrowth[(pick / 3) % std::size(kGrowth)] : static_cast<uint8_t>((pick / 3) % kOpCount);
    // Braces evaluate from left to right, so A, B and C take their draws in a fixed order.
    ops.push_back({kind, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())});
  }
  return ops;
}

// Each call builds a new tree, so no trial sees what an earlier one left behind.
std::string RunOps(const std::vector<Op>& ops) {
  Harness harness;
  return harness.Run(ops);
}

// Drops operations one at a time while the sequence still fails.
std::vector<Op> Shrink(std::vector<Op> ops) {
  bool progress = true;
  // Passes repeat because dropping a late operation can make an earlier one unnecessary. At the
  // end no single operation can be dropped without losing the failure. Any failure counts, so the
  // final message may differ from the first.
  while (progress) {
    progress = false;
    for (size_t i = 0; i < ops.size(); ++i) {
      std::vector<Op> shorter = ops;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      if (!RunOps(shorter).empty()) {
        ops = std::move(shorter);
        progress = true;
        // The next operation has moved into position i, so i must be tried again. At i = 0 the
        // unsigned value wraps, and the ++i of the loop brings it back to 0.
        --i;
      }
    }
  }
  return ops;
}

std::string AsTable(const std::vector<Op>& ops) {
  std::ostringstream out;
  out << "{";
  // The cast makes the kind print as a number; a uint8_t would be written as a character.
  for (const Op& op : ops) out << "{" << int(op.Kind) << ", " << op.A << "u, " << op.B << "u, " << op.C << "u}, ";
  out << "}";
  return out.str();
}

TEST(ArbolithInvariants, SeededRandomSequences) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const std::vector<Op> ops = RandomOps(seed, 300);
    const std::string failure = RunOps(ops);
    if (failure.empty()) continue;
    const std::vector<Op> shrunk = Shrink(ops);
    ADD_FAILURE() << "seed " << seed << ": " << failure << "\nshrunk: " << RunOps(shrunk) << "\n"
                  << AsTable(shrunk);
    // Only the first failing seed is reported, as shrinking reruns the sequence many times.
    return;
  }
}

// Sequences that once broke the tree, kept as they were shrunk.
TEST(ArbolithInvariants, Regressions) {
  // The first case, traced: 2366432082 % 60 asks for 42 root nodes, the even B of kUpdate opens a
  // bracket, and the A of kDeleteChildren is divisible by 5, so Pick returns null and the root is
  // emptied. Run then closes the bracket. Changing a modulus in Apply would alter what these rows
  // do.
  const std::vector<std::vector<Op>> cases = {
      // Clearing the root's children inside an update leaves the root as the structure
      // change to report, which is a node of the tree, not a freed one.
      {{kRootCount, 1768437497u, 2366432082u, 2709448577u}, {kUpdate, 985205214u, 1789942382u, 3776143967u},
       {kDeleteChildren, 1706192905u, 3004418197u, 1191592356u}},
      // A re-initialisation filters out the last shown child of a node: the node must then
      // say that all its children are hidden.
      {{22, 2964406140u, 2678651729u, 2782062471u}, {13, 1520156824u, 1498506954u, 3278061020u},
       {1, 1531292064u, 3847801996u, 3233201345u},  {21, 3313975271u, 2463934640u, 1294333494u},
       {21, 3318889349u, 2650617233u, 656828586u},  {5, 1003401116u, 1199084778u, 393231917u},
       {1, 2448417652u, 4164382018u, 1794980814u},  {12, 214826037u, 3637101999u, 3182379886u},
       {13, 1984929937u, 1137820839u, 568083619u},  {13, 2245136708u, 3316479383u, 3164581134u},
       {19, 1435314593u, 64506027u, 2027582874u},   {0, 452651973u, 1426202185u, 2160694580u},
       {23, 3804008987u, 3476736043u, 2295133185u}, {4, 1846698054u, 2346541708u, 1487297831u},
       {6, 1068159225u, 3467587050u, 3710000479u},  {4, 1010469769u, 3834927785u, 3500828089u},
       {0, 1715475614u, 3945364595u, 2477783658u},  {6, 677556845u, 3559865646u, 899765072u},
       {17, 3005979021u, 2520429993u, 2995780473u}, {0, 2007370239u, 1936488805u, 1545398786u},
       {13, 287900466u, 2000208686u, 3486532103u},  {1, 2836103900u, 2445959872u, 804784871u},
       {15, 3602530129u, 1341188741u, 598203257u},  {17, 38279669u, 894188307u, 2170951052u},
       {12, 207446972u, 2230599083u, 3861450476u},  {23, 196113219u, 4254043907u, 1915982787u},
       {22, 3810959069u, 112607890u, 2293230500u},  {1, 1349249053u, 1574290615u, 3118740839u},
       {6, 2094115985u, 810188871u, 3613828699u},   {0, 968044723u, 1126024800u, 2777786910u},
       {0, 2172077579u, 1147065573u, 2982454721u},  {9, 1665707670u, 2992735341u, 1969342055u}},
  };
  for (const auto& ops : cases) {
    SCOPED_TRACE(AsTable(ops));
    EXPECT_EQ(RunOps(ops), "");
  }
}

}  // namespace
}  // namespace orv::arbolith::test
