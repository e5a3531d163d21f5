// Check boxes, radios, labels and buttons: attributes, toggling, radio groups, label clicks,
// button labels and sizes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.ElInput.h"
#include "html/layout/Tesselo.RenderInput.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

bool IsChecked(const TBuiltDocument& Built, const std::string& Id) {
  const auto* control = dynamic_cast<const TTesseloElCheckable*>(&Built.ById(Id));
  if (!control) throw std::runtime_error(Id + " is no check box or radio");
  const auto& pc = control->PseudoClasses;
  const bool pseudo = std::find(pc.begin(), pc.end(), tsid_checked) != pc.end();
  EXPECT_EQ(pseudo, control->Checked) << Id << ": the pseudo-class follows the state";
  return control->Checked;
}

// The checked state of the ids, as a string of 0 and 1.
std::string States(const TBuiltDocument& Built, const std::vector<std::string>& Ids) {
  std::string out;
  for (const std::string& id : Ids) out += IsChecked(Built, id) ? "1" : "0";
  return out;
}

TEST(ElInputTest, ClassesAttributesAndNames) {
  const TBuiltDocument built = Build(
      "<input id=a type=checkbox><input id=b type=CHECKBOX checked><input id=c type=radio checked=''>"
      "<input id=d type=radio disabled><button id=e>go</button><input id=f type=submit>");
  EXPECT_EQ(built.ById("a").DumpGetName(), "input type=\"checkbox\"");
  EXPECT_EQ(built.ById("b").DumpGetName(), "input type=\"checkbox\" checked");
  EXPECT_EQ(built.ById("c").DumpGetName(), "input type=\"radio\" checked");
  EXPECT_EQ(built.ById("d").DumpGetName(), "input type=\"radio\"");
  EXPECT_EQ(built.ById("e").DumpGetName(), "button");
  EXPECT_EQ(States(built, {"a", "b", "c", "d"}), "0110");
  for (const char* id : {"a", "d"}) {
    TTesseloSize size{1, 1};
    built.ById(id).GetContentSize(size, 500);
    EXPECT_EQ(size.Width, 16);
    EXPECT_EQ(size.Height, 16);
    std::unique_ptr<TTesseloRenderItem> item = built.ById(id).CreateRenderItem(nullptr);
    EXPECT_NE(dynamic_cast<TTesseloRenderInput*>(item.get()), nullptr);
  }
  EXPECT_TRUE(built.ById("a").IsReplaced());
  EXPECT_TRUE(built.ById("f").IsReplaced());
}

TEST(ElInputTest, ClicksToggleCheckBoxesAndResolveRadioGroups) {
  const TBuiltDocument built = Build(
      "<form><input id=a type=checkbox><input id=x type=checkbox disabled checked>"
      "<input id=r1 type=radio name=g checked><input id=r2 type=radio name=g checked>"
      "<input id=r3 type=radio name=G></form>"
      "<form><input id=r4 type=radio name=g><input id=n1 type=radio><input id=n2 type=radio></form>");
  const std::vector<std::string> ids = {"a", "x", "r1", "r2", "r3", "r4", "n1", "n2"};
  struct TStep {
    const char* Click;
    const char* States;
  };
  const TStep steps[] = {
      // Both radios of group g start checked; the first click resolves the group.
      {nullptr, "01110000"},
      {"a", "11110000"},
      {"a", "01110000"},
      {"x", "01110000"},   // disabled
      {"r2", "01110000"},  // checked already: a click never unchecks, nor resolves the group
      {"r4", "01000100"},  // the same name in another form
      {"r1", "01100000"},
      // Without a name, every other radio of the document is unchecked.
      {"n1", "01000010"},
      {"n2", "01000001"},
      // A named radio leaves radios without a name alone; letter case counts in names.
      {"r3", "01001001"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Click ? s.Click : "start");
    if (s.Click) built.ById(s.Click).OnClick();
    EXPECT_EQ(States(built, ids), s.States);
  }
  // A rebuild keeps what was clicked, also against the markup's checked attribute.
  built.Doc->Rebuild();
  EXPECT_EQ(States(built, ids), "01001001");
}

TEST(ElInputTest, LabelsToggleTheirFirstControl) {
  const TBuiltDocument built = Build(
      "<label id=l1><b>text <input id=c1 type=checkbox></b><input id=c2 type=checkbox></label>"
      "<label id=l2>x <input id=r type=radio></label>"
      "<label id=l3><input id=d type=checkbox disabled><input id=c3 type=checkbox></label>"
      "<label id=l4>no control</label>");
  built.ById("l1").OnClick();
  EXPECT_EQ(States(built, {"c1", "c2"}), "10");
  built.ById("l1").OnClick();
  EXPECT_EQ(States(built, {"c1", "c2"}), "00");
  built.ById("l2").OnClick();
  built.ById("l2").OnClick();
  EXPECT_TRUE(IsChecked(built, "r"));
  // The first control is disabled: nothing toggles.
  built.ById("l3").OnClick();
  EXPECT_EQ(States(built, {"d", "c3"}), "00");
  built.ById("l4").OnClick();
}

TEST(ElInputTest, ButtonLabelsAndSizes) {
  const TBuiltDocument built = Build(
      "<input id=s type=submit><input id=r type=ReSeT><input id=b type=button value=''>"
      "<input id=v type=reset value='Clear all'><button id=w> \n\t </button><button id=t> Go on </button>");
  struct TCase {
    const char* Id;
    const char* Label;
  };
  for (const TCase& c : {TCase{"s", "Submit"}, TCase{"r", "Reset"}, TCase{"b", "Button"}, TCase{"v", "Clear all"},
                         TCase{"w", "Button"}, TCase{"t", "Go on"}}) {
    SCOPED_TRACE(c.Id);
    const auto& button = dynamic_cast<TTesseloElButton&>(built.ById(c.Id));
    EXPECT_EQ(button.GetLabel(), c.Label);
    TTesseloSize size;
    built.ById(c.Id).GetContentSize(size, 500);
    // The recording container measures 8 px per code point; the 16 px font's line is 20 px.
    EXPECT_EQ(size.Width, 8 * float(std::string(c.Label).size()));
    EXPECT_EQ(size.Height, 20);
  }
}

}  // namespace
}  // namespace orv::tesselo::test
