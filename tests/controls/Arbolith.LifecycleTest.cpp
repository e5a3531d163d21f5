// The tree's defaults, option side effects, loading from a stored form, copying another tree
// and scaling.
#include <gtest/gtest.h>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTAutoOption;
using enum TVTMiscOption;
using enum TVTSelectionOption;
using enum TVTAnimationOption;

// The expected numbers are literals, so a changed default fails here even when the code that uses
// it still agrees with itself. The reason to care is at the end of the test: whether a setting
// counts as stored depends on how it compares with its default.
TEST(ArbolithLifecycle, DefaultsAsStoredInForms) {
  TTestTree tree;
  // The option sets' bit values as a stored form carries them.
  EXPECT_EQ(tree.TreeOptions().PaintOptions().ToBits(), 6833u);
  EXPECT_EQ(tree.TreeOptions().AutoOptions().ToBits(), 857u);
  EXPECT_EQ(tree.TreeOptions().SelectionOptions().ToBits(), 580u);
  // 10 is 8 + 2, so two bits of this set are on in a new tree.
  EXPECT_EQ(tree.TreeOptions().MiscOptions().ToBits(), 10u);
  EXPECT_TRUE(tree.TreeOptions().AnimationOptions().Empty());
  EXPECT_EQ(DefaultColumnOptions.ToBits(), 0x48FFu);
  EXPECT_EQ(tree.Header().Options().ToBits(), 0x022Au);

  // Entries stand in colour index order. The array takes its size from Count, so if Count grows
  // and this list does not, the missing entries become zero and are compared as such instead of
  // stopping the build.
  const TColor colours[TVTColors::Count] = {
      clGrayText, clHighlight, clHighlight, clHighlight, clGrayText,  clGrayText,     clBtnFace,
      clBtnFace,  clWindowText, clHighlight, clBtnFace, clHighlight, clHighlight,    clHighlight,
      clGrayText, clHighlightText, clBtnFace, clNone,    clNone};
  for (int i = 0; i < TVTColors::Count; ++i) EXPECT_EQ(tree.Colors().GetColor(i), colours[i]) << i;

  EXPECT_EQ(tree.GetDefaultNodeHeight(), 25u);
  EXPECT_EQ(tree.GetIndent(), 18u);
  EXPECT_EQ(tree.GetMargin(), 4);
  EXPECT_EQ(tree.GetTextMargin(), 4);
  EXPECT_EQ(tree.DragWidth, 200);
  EXPECT_EQ(tree.DragHeight, 350);
  EXPECT_EQ(tree.SelectionBlendFactor, 128);
  EXPECT_EQ(tree.GetFocusedColumn(), NoColumn);
  EXPECT_EQ(tree.ScrollBarOptions().ScrollBars(), TScrollStyle::ssBoth);
  EXPECT_EQ(tree.ScrollBarOptions().VerticalIncrement, 20);
  EXPECT_EQ(tree.Header().Height(), 25);
  EXPECT_EQ(tree.Header().MinHeight(), 10);
  EXPECT_EQ(tree.Header().Columns().DefaultWidth(), 50);
  // The height is still the default 25, so it need not be stored. Moving the indent from 18 to 20
  // makes that one stored.
  EXPECT_FALSE(tree.IsDefaultNodeHeightStored());
  tree.SetIndent(20);
  EXPECT_TRUE(tree.IsIndentStored());
}

TEST(ArbolithLifecycle, StoredRootCountArrivesWhenLoadingEnds) {
  TTestTree tree;
  tree.SetOption(toAutoSort, false);
  tree.BeginLoading();
  // Read-only is switched on before the count is set, yet the count must still arrive: the option
  // does not block what loading has deferred.
  tree.SetOption(toReadOnly, true);
  tree.SetRootNodeCount(5);
  // Between BeginLoading and Loaded the new count is only remembered, so the getter still reports
  // 0. Loaded applies it and clears tsNeedRootCountUpdate.
  EXPECT_EQ(tree.GetRootNodeCount(), 0u);
  tree.Loaded();
  EXPECT_EQ(tree.GetRootNodeCount(), 5u);
  EXPECT_TRUE(tree.TreeOptions().MiscOptions().Contains(toReadOnly));
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsNeedRootCountUpdate));
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST(ArbolithLifecycle, OptionSideEffects) {
  TTestTree tree;
  tree.SetOption(toFixedIndent, true);
  // With toFixedIndent already on, the request to remove toShowRoot has no effect, so the order of
  // these two calls matters.
  tree.SetOption(toShowRoot, false);
  EXPECT_TRUE(tree.TreeOptions().PaintOptions().Contains(toShowRoot));

  tree.SetOption(toMultiSelect, true);
  tree.SetRootNodeCount(3);
  tree.SetSelected(tree.GetFirst(), true);
  tree.SetSelected(tree.GetLast(), true);
  EXPECT_EQ(tree.GetSelectedCount(), 2u);
  // Leaving multi-selection empties the selection completely; it does not keep one of the two
  // nodes.
  tree.SetOption(toMultiSelect, false);
  EXPECT_EQ(tree.GetSelectedCount(), 0u);

  // The duration drives the option without a SetOption call: zero leaves toAnimatedToggle out, 150
  // puts it in.
  tree.SetAnimationDuration(0);
  EXPECT_FALSE(tree.TreeOptions().AnimationOptions().Contains(toAnimatedToggle));
  tree.SetAnimationDuration(150);
  EXPECT_TRUE(tree.TreeOptions().AnimationOptions().Contains(toAnimatedToggle));

  // Without extended focus the focused column is the main column.
  TVetraTreeColumns& columns = tree.Header().Columns();
  for (int i = 0; i < 3; ++i) columns.Add();
  tree.SetOption(toExtendedFocus, true);
  // Three columns give indexes 0 to 2, so this focuses the last one. Extended focus has to be on
  // first for the choice to hold.
  tree.SetFocusedColumn(2);
  EXPECT_EQ(tree.GetFocusedColumn(), 2);
  tree.SetOption(toExtendedFocus, false);
  EXPECT_EQ(tree.GetFocusedColumn(), tree.Header().MainColumn());
}

TEST(ArbolithLifecycle, AssignCopiesSettingsUnlessReadOnly) {
  TTestTree source;
  source.SetOption(toAutoSort, false);
  source.SetIndent(30);
  source.Colors().SetColor(TVTColors::OddRowColor, 0x00FF00u);
  source.SetRootNodeCount(4);
  for (int i = 0; i < 3; ++i) source.Header().Columns().Add().SetText("c" + std::to_string(i));
  // Only the display position changes; the column keeps index 2. Positions 0, 1, 2 then show
  // indexes 2, 0, 1, which is the order the copy must reproduce.
  source.Header().Columns()[2].SetPosition(0);
  source.Header().Columns()[1].SetWidth(77);

  TTestTree target;
  target.Assign(source);
  EXPECT_EQ(target.GetIndent(), 30u);
  EXPECT_EQ(target.Colors().GetColor(TVTColors::OddRowColor), 0x00FF00u);
  EXPECT_EQ(target.GetRootNodeCount(), 4u);
  EXPECT_TRUE(target.Header().Columns().Equals(source.Header().Columns()));
  EXPECT_EQ(target.Header().Columns().PositionToIndex(), (TIndexArray{2, 0, 1}));

  TTestTree readOnly;
  // Read-only on the receiving tree makes Assign leave it alone, so indent and root count keep
  // their initial 18 and 0.
  readOnly.SetOption(toReadOnly, true);
  readOnly.Assign(source);
  EXPECT_EQ(readOnly.GetIndent(), 18u);
  EXPECT_EQ(readOnly.GetRootNodeCount(), 0u);
}

TEST(ArbolithLifecycle, ScalingChangesRowHeightHeaderAndColumns) {
  TWindowedTree tree(400, 300);
  tree.Header().Columns().Add().SetWidth(80);
  // The factor is 3 / 2 = 1.5: row and header height go from 25 to 38, the column from 80 to
  // exactly 120.
  tree.ChangeScale(3, 2);
  EXPECT_EQ(tree.GetDefaultNodeHeight(), 38u);  // 37.5 rounded half away from zero
  EXPECT_EQ(tree.Header().Height(), 38);
  EXPECT_EQ(tree.Header().Columns()[0].Width(), 120);

  TTestTree plain;
  plain.SetOption(toAutoSort, false);
  plain.SetDefaultNodeHeight(30);  // differs from the default, so it scales
  plain.SetRootNodeCount(2);
  // This node gets a height of its own, so it must be scaled separately from the default: 41 * 1.5
  // = 61.5, while 30 * 1.5 = 45.
  plain.SetNodeHeight(plain.GetFirst(), 41);
  plain.AutoAdjustLayout(1.0, 1.5);
  EXPECT_EQ(plain.GetDefaultNodeHeight(), 45u);
  EXPECT_EQ(plain.GetFirst()->NodeHeight, 62);  // 61.5 to even
  EXPECT_EQ(plain.GetIndent(), 18u);            // not stored: left alone
  EXPECT_EQ(CheckInvariants(plain), "");
}

}  // namespace
}  // namespace orv::arbolith::test
