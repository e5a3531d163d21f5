// Check boxes and radio buttons on the tree core: the click cycle, tri-state propagation down
// to the children and up to the parents, radio groups, disabled nodes, a refusing OnChecking
// handler and the walk over checked nodes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.Core.h"
#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TCheckState;
using enum TCheckType;

const char* StateName(TCheckState S) {
  static const char* const names[] = {"u", "u*", "c", "c*", "m", "m*"};
  return names[static_cast<int>(S)];
}

// P (tri-state) with the check boxes a, b, c and the tri-state Q, which holds q1 and q2;
// G (no box) with the radio buttons r1, r2, r3 and the check box x.
class CheckTree {
public:
  TTestTree Tree;
  std::map<std::string, PVetraNode> N;
  std::vector<std::string> Log;
  std::string Refuse;  // OnChecking refuses changes of this node

  CheckTree() {
    Tree.SetOption(TVTMiscOption::toCheckSupport, true);
    Tree.SetOption(TVTAutoOption::toAutoTristateTracking, true);
    Add("P", nullptr, ctTriStateCheckBox);
    for (const char* n : {"a", "b", "c"}) Add(n, N["P"], ctCheckBox);
    Add("Q", N["P"], ctTriStateCheckBox);
    for (const char* n : {"q1", "q2"}) Add(n, N["Q"], ctCheckBox);
    Add("G", nullptr, ctNone);
    for (const char* n : {"r1", "r2", "r3"}) Add(n, N["G"], ctRadioButton);
    Add("x", N["G"], ctCheckBox);
    Tree.OnChecking = [this](TBaseVetraTree&, PVetraNode Node, TCheckState& NewState, bool& Allowed) {
      Log.push_back("checking " + Name(Node) + "=" + StateName(NewState));
      if (Name(Node) == Refuse) Allowed = false;
    };
    Tree.OnChecked = [this](TBaseVetraTree&, PVetraNode Node) { Log.push_back("checked " + Name(Node)); };
  }
  void Add(const std::string& Name, PVetraNode Parent, TCheckType Type) {
    PVetraNode node = Tree.AddChild(Parent);
    Tree.InitNode(node);
    node->CheckType = Type;
    N[Name] = node;
  }
  std::string Name(PVetraNode Node) const {
    for (const auto& [name, node] : N)
      if (node == Node) return name;
    return "?";
  }
  // "P=c a=c ..." for the named nodes.
  std::string States(std::initializer_list<const char*> Names) {
    std::string out;
    for (const char* n : Names) out += (out.empty() ? "" : " ") + std::string(n) + "=" + StateName(N[n]->CheckState);
    return out;
  }
  void Set(const std::string& Name, TCheckState S) { Tree.SetCheckState(N[Name], S); }
};

TEST(CheckBoxesTest, ClickCycleOfEachType) {
  struct Case {
    TCheckType Type;
    TCheckState From;
    TCheckState To;
  };
  const Case cases[] = {
      // A tri-state box cycles unchecked -> checked -> mixed -> unchecked, pressed or not.
      {ctTriStateCheckBox, csUncheckedNormal, csCheckedNormal},
      {ctTriStateCheckBox, csUncheckedPressed, csCheckedNormal},
      {ctTriStateCheckBox, csCheckedNormal, csMixedNormal},
      {ctTriStateCheckBox, csCheckedPressed, csMixedNormal},
      {ctTriStateCheckBox, csMixedNormal, csUncheckedNormal},
      {ctTriStateCheckBox, csMixedPressed, csUncheckedNormal},
      // A plain box toggles; a mixed one becomes checked.
      {ctCheckBox, csUncheckedNormal, csCheckedNormal},
      {ctCheckBox, csCheckedNormal, csUncheckedNormal},
      {ctCheckBox, csCheckedPressed, csUncheckedNormal},
      {ctCheckBox, csMixedNormal, csCheckedNormal},
      // A radio button only ever checks.
      {ctRadioButton, csUncheckedNormal, csCheckedNormal},
      {ctRadioButton, csCheckedNormal, csCheckedNormal},
      {ctNone, csUncheckedNormal, csMixedNormal},
  };
  TTestTree tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Type)) + " from " + StateName(c.From));
    EXPECT_STREQ(StateName(tree.DetermineNextCheckState(c.Type, c.From)), StateName(c.To));
  }
}

// Each row is applied to a fresh tree, step by step; after the last step the listed states
// and the events hold.
TEST(CheckBoxesTest, TriStatePropagationDownAndUp) {
  struct Step {
    const char* Node;
    TCheckState State;
  };
  struct Case {
    const char* What;
    std::vector<Step> Steps;
    const char* Refuse;
    const char* States;
  };
  const Case cases[] = {
      // Down: a tri-state parent passes checked and unchecked to its check-box children, and
      // through Q to its children.
      {"check the parent", {{"P", csCheckedNormal}}, "", "P=c a=c b=c c=c Q=c q1=c q2=c"},
      {"uncheck it again", {{"P", csCheckedNormal}, {"P", csUncheckedNormal}}, "",
       "P=u a=u b=u c=u Q=u q1=u q2=u"},
      {"a child refuses", {{"P", csCheckedNormal}}, "b", "P=m a=c b=u c=c Q=c q1=c q2=c"},
      {"a grandchild refuses", {{"P", csCheckedNormal}}, "q2", "P=m a=c b=c c=c Q=m q1=c q2=u"},
      // Mixed is not passed down.
      {"mixed parent", {{"P", csMixedNormal}}, "", "P=m a=u b=u c=u Q=u q1=u q2=u"},
      // Up: the parent follows its children.
      {"one child", {{"a", csCheckedNormal}}, "", "P=m a=c b=u c=u Q=u"},
      {"all children",
       {{"a", csCheckedNormal}, {"b", csCheckedNormal}, {"c", csCheckedNormal}, {"q1", csCheckedNormal},
        {"q2", csCheckedNormal}},
       "", "P=c a=c b=c c=c Q=c q1=c q2=c"},
      {"one unchecked of a full set", {{"P", csCheckedNormal}, {"b", csUncheckedNormal}}, "",
       "P=m a=c b=u c=c Q=c"},
      {"all unchecked again",
       {{"a", csCheckedNormal}, {"b", csCheckedNormal}, {"a", csUncheckedNormal}, {"b", csUncheckedNormal}}, "",
       "P=u a=u b=u c=u Q=u"},
      {"grandchild makes both ancestors mixed", {{"q1", csCheckedNormal}}, "", "P=m Q=m q1=c q2=u a=u"},
      {"the parent refuses: the child changes, the parent does not", {{"a", csCheckedNormal}}, "P",
       "P=u a=c b=u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CheckTree t;
    t.Refuse = c.Refuse;
    for (const Step& s : c.Steps) t.Set(s.Node, s.State);
    std::string names = c.States;
    std::vector<const char*> list;
    std::vector<std::string> keep;
    for (size_t at = 0; at < names.size();) {
      const size_t eq = names.find('=', at);
      keep.push_back(names.substr(at, eq - at));
      const size_t space = names.find(' ', eq);
      at = space == std::string::npos ? names.size() : space + 1;
    }
    std::string got;
    for (const std::string& k : keep)
      got += (got.empty() ? "" : " ") + k + "=" + StateName(t.N[k]->CheckState);
    EXPECT_EQ(got, c.States);
    EXPECT_FALSE(t.Tree.GetTreeStates().Contains(TVetraTreeState::tsCheckPropagation));
    EXPECT_EQ(CheckInvariants(t.Tree), "");
  }
}

TEST(CheckBoxesTest, EventsOfAChangeAndItsPropagation) {
  CheckTree t;
  t.Set("c", csCheckedNormal);
  // The node is asked, its parent is asked for the state it follows to, then each is told.
  EXPECT_EQ(::testing::PrintToString(t.Log),
            ::testing::PrintToString(std::vector<std::string>{"checking c=c", "checking P=m", "checked P", "checked c"}));
  t.Log.clear();
  t.Set("c", csCheckedNormal);
  EXPECT_TRUE(t.Log.empty()) << "setting the state a node has fires nothing";
}

TEST(CheckBoxesTest, RadioButtonsExcludeTheirRadioSiblingsOnly) {
  CheckTree t;
  t.Set("x", csCheckedNormal);
  t.Set("r1", csCheckedNormal);
  t.Log.clear();
  t.Set("r2", csCheckedNormal);
  EXPECT_EQ(t.States({"r1", "r2", "r3", "x"}), "r1=u r2=c r3=u x=c");
  // The siblings are unchecked without being asked or told.
  EXPECT_EQ(::testing::PrintToString(t.Log),
            ::testing::PrintToString(std::vector<std::string>{"checking r2=c", "checked r2"}));
  t.Refuse = "r3";
  t.Set("r3", csCheckedNormal);
  EXPECT_EQ(t.States({"r1", "r2", "r3"}), "r1=u r2=c r3=u");
}

TEST(CheckBoxesTest, DisabledNodesAndReadOnlyTreesDoNotChange) {
  struct Case {
    const char* What;
    bool Disable;
    bool ReadOnly;
    const char* States;
  };
  const Case cases[] = {
      {"enabled", false, false, "P=c a=c b=c"},
      {"disabled child", true, false, "P=m a=c b=u"},
      {"read-only tree", false, true, "P=u a=u b=u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CheckTree t;
    if (c.Disable) t.N["b"]->States.Include(vsDisabled);
    t.Tree.SetOption(TVTMiscOption::toReadOnly, c.ReadOnly);
    t.Set("P", csCheckedNormal);
    t.Set("b", csCheckedNormal);
    EXPECT_EQ(t.States({"P", "a", "b"}), c.States);
  }
}

TEST(CheckBoxesTest, OnCheckingMayChangeTheNewState) {
  CheckTree t;
  t.Tree.OnChecking = [](TBaseVetraTree&, PVetraNode, TCheckState& NewState, bool&) {
    if (NewState == csCheckedNormal) NewState = csMixedNormal;
  };
  t.Set("x", csCheckedNormal);
  EXPECT_EQ(t.States({"x"}), "x=m");
}

TEST(CheckBoxesTest, AHandlerChangingTheNodeBeingChangedChangesNothing) {
  CheckTree t;
  // The parent's change is still running while its children follow it: a handler that tries
  // to change the parent from there is ignored.
  int nested = 0;
  t.Tree.OnChecked = [&](TBaseVetraTree& tree, PVetraNode Node) {
    if (Node == t.N["a"]) {
      ++nested;
      tree.SetCheckState(t.N["P"], csMixedNormal);
    }
  };
  t.Set("P", csCheckedNormal);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(t.States({"P", "a", "b"}), "P=c a=c b=c");
}

TEST(CheckBoxesTest, WalkOverCheckedNodes) {
  CheckTree t;
  EXPECT_EQ(t.Tree.GetFirstChecked(csCheckedNormal), nullptr);
  t.Set("b", csCheckedNormal);
  t.Set("q2", csCheckedNormal);
  t.Set("r3", csCheckedNormal);
  std::string walk;
  for (PVetraNode n = t.Tree.GetFirstChecked(); n != nullptr; n = t.Tree.GetNextChecked(n))
    walk += t.Name(n) + " ";
  EXPECT_EQ(walk, "b q2 r3 ");
  EXPECT_EQ(t.Name(t.Tree.GetFirstChecked(csMixedNormal)), "P");
}

}  // namespace
}  // namespace orv::arbolith::test
