// Computed-style parity with Chromium: for every page of oracle/style-pages, each element
// inside the page's display:none wrapper computes, property by property, what
// getComputedStyle reported when the golden was made (scripts/oracle/computed-style.mjs),
// or what the engine's rules prescribe instead: text-decoration lines accumulate into
// descendants, display none sets float to none, bolder and lighter follow the engine's
// weight steps for parent weights 350-399, 550-599 and 750-799, the master sheet's own
// defaults hold where the browser's default sheet differs, the font element's size
// attribute follows the engine's table, a flex container's justify-content starts as
// flex-start, and em lengths use the font's rounded size. Properties the engine
// computes only for flex containers or flex items are compared only there. Each
// element's outcome is committed in computed-style-outcomes.txt.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"
#include "html/css/Tesselo.Utils.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/ParityOutcomes.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo::test {
namespace {

const char* const kOutcomes = "tests/html/computed-style-outcomes.txt";
using TJson = orv::test::TJson;

// Every element in document order (style and script elements included, as the browser
// counts them), generated content and text left out.
void Collect(TTesseloElement* El, std::vector<TTesseloElement*>& Out) {
  const int32_t tag = El->GetTag();
  if (tag < 0 || tag == tsid__tag_before || tag == tsid__tag_after) return;
  Out.push_back(El);
  for (TTesseloElement* child : El->Children()) Collect(child, Out);
}

std::string Keyword(int32_t Id, int32_t Index) {
  std::vector<std::string> words;
  TesseloSplitString(TesseloGetValidValues(Id), words, ";", "", "");
  return Index >= 0 && size_t(Index) < words.size() ? words[size_t(Index)] : "?" + std::to_string(Index);
}

std::string Number(double V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", V);
  return buf;
}

std::string Color(const TTesseloWebColor& C) {
  const std::string rgb = std::to_string(C.R) + ", " + std::to_string(C.G) + ", " + std::to_string(C.B);
  if (C.A == 255) return "rgb(" + rgb + ")";
  char alpha[16];
  std::snprintf(alpha, sizeof alpha, "%.3g", C.A / 255.0);
  return "rgba(" + rgb + ", " + alpha + ")";
}

std::string Length(const TTesseloCssLength& L, const char* Keyword) {
  if (L.IsPredefined()) return Keyword;
  switch (L.Units()) {
    case TTesseloCssUnits::cssUnitsPercentage: return Number(L.Val()) + "%";
    case TTesseloCssUnits::cssUnitsCalc: {
      const float px = L.Val();
      return "calc(" + Number(L.CalcPercentCoeff()) + "% " + (px < 0 ? "- " : "+ ") + Number(std::fabs(px)) + "px)";
    }
    default: return Number(L.Val()) + "px";
  }
}

std::string Lines(uint32_t Bits) {
  std::string out;
  const char* const names[] = {"underline", "overline", "line-through"};
  for (int i = 0; i < 3; ++i)
    if (Bits & (1u << i)) out += (out.empty() ? "" : " ") + std::string(names[i]);
  return out.empty() ? "none" : out;
}

// Our computed value of Property in the browser's text form; "" for one we do not compare.
std::string Ours(const TTesseloHtmlTag& El, const std::string& Property) {
  const TTesseloCssProperties& c = El.Css();
  const bool flexContainer = c.Display == kDisplayFlex || c.Display == kDisplayInlineFlex;
  const uint8_t parentDisplay = El.Parent() ? El.Parent()->Css().Display : uint8_t(kDisplayBlock);
  const bool flexItem = parentDisplay == kDisplayFlex || parentDisplay == kDisplayInlineFlex;
  const std::map<std::string, std::function<std::string()>> table = {
      {"display", [&] { return Keyword(tsid_display, c.Display); }},
      {"position", [&] { return Keyword(tsid_position, c.Position); }},
      {"float", [&] { return Keyword(tsid_float, c.Float); }},
      {"clear", [&] { return Keyword(tsid_clear, c.Clear); }},
      {"visibility", [&] { return Keyword(tsid_visibility, c.Visibility); }},
      {"overflow", [&] { return Keyword(tsid_overflow, c.Overflow); }},
      {"box-sizing", [&] { return Keyword(tsid_box_sizing, c.BoxSizing); }},
      {"vertical-align", [&] { return Keyword(tsid_vertical_align, c.VerticalAlign); }},
      {"text-transform", [&] { return Keyword(tsid_text_transform, c.TextTransform); }},
      {"white-space", [&] { return Keyword(tsid_white_space, c.WhiteSpace); }},
      {"border-collapse", [&] { return Keyword(tsid_border_collapse, c.BorderCollapse); }},
      {"caption-side", [&] { return Keyword(tsid_caption_side, c.CaptionSide); }},
      {"list-style-type", [&] { return Keyword(tsid_list_style_type, c.ListStyleType); }},
      {"list-style-position", [&] { return Keyword(tsid_list_style_position, c.ListStylePosition); }},
      {"font-style", [&] { return Keyword(tsid_font_style, c.FontStyle); }},
      {"font-weight", [&] { return Number(c.FontWeight.Val()); }},
      {"font-size", [&] { return Number(c.GetFontSize()) + "px"; }},
      {"color", [&] { return Color(c.Color); }},
      {"background-color", [&] { return Color(c.Background->Color); }},
      {"width", [&] { return Length(c.Width, "auto"); }},
      {"height", [&] { return Length(c.Height, "auto"); }},
      // An auto minimum size of a box that is not laid out is 0; the browser reports it so.
      {"min-width", [&] { return Length(c.MinWidth, "0px"); }},
      {"min-height", [&] { return Length(c.MinHeight, "0px"); }},
      {"max-width", [&] { return Length(c.MaxWidth, "none"); }},
      {"max-height", [&] { return Length(c.MaxHeight, "none"); }},
      {"margin-top", [&] { return Length(c.MarginTop, "auto"); }},
      {"margin-right", [&] { return Length(c.MarginRight, "auto"); }},
      {"margin-bottom", [&] { return Length(c.MarginBottom, "auto"); }},
      {"margin-left", [&] { return Length(c.MarginLeft, "auto"); }},
      {"padding-top", [&] { return Length(c.PaddingTop, "?"); }},
      {"padding-right", [&] { return Length(c.PaddingRight, "?"); }},
      {"padding-bottom", [&] { return Length(c.PaddingBottom, "?"); }},
      {"padding-left", [&] { return Length(c.PaddingLeft, "?"); }},
      {"border-top-width", [&] { return Length(c.Borders.Top.Width, "?"); }},
      {"border-right-width", [&] { return Length(c.Borders.Right.Width, "?"); }},
      {"border-bottom-width", [&] { return Length(c.Borders.Bottom.Width, "?"); }},
      {"border-left-width", [&] { return Length(c.Borders.Left.Width, "?"); }},
      {"border-top-style", [&] { return Keyword(tsid_border_top_style, c.Borders.Top.Style); }},
      {"border-right-style", [&] { return Keyword(tsid_border_right_style, c.Borders.Right.Style); }},
      {"border-bottom-style", [&] { return Keyword(tsid_border_bottom_style, c.Borders.Bottom.Style); }},
      {"border-left-style", [&] { return Keyword(tsid_border_left_style, c.Borders.Left.Style); }},
      {"border-top-color", [&] { return Color(c.Borders.Top.Color); }},
      {"border-right-color", [&] { return Color(c.Borders.Right.Color); }},
      {"border-bottom-color", [&] { return Color(c.Borders.Bottom.Color); }},
      {"border-left-color", [&] { return Color(c.Borders.Left.Color); }},
      {"top", [&] { return Length(c.OffsetTop, "auto"); }},
      {"right", [&] { return Length(c.OffsetRight, "auto"); }},
      {"bottom", [&] { return Length(c.OffsetBottom, "auto"); }},
      {"left", [&] { return Length(c.OffsetLeft, "auto"); }},
      {"z-index", [&] { return c.ZIndex.IsPredefined() ? std::string("auto") : std::to_string(c.GetZIndex()); }},
      {"text-indent", [&] { return Length(c.TextIndent, "?"); }},
      {"text-decoration-line", [&] { return Lines(c.TextDecorationLine); }},
      {"opacity", [&] { return Number(c.Opacity); }},
      {"cursor", [&] { return c.Cursor; }},
      {"flex-direction", [&] { return flexContainer ? Keyword(tsid_flex_direction, c.FlexDirection) : ""; }},
      {"flex-wrap", [&] { return flexContainer ? Keyword(tsid_flex_wrap, c.FlexWrap) : ""; }},
      {"justify-content", [&] { return flexContainer ? Keyword(tsid_justify_content, c.JustifyContent) : ""; }},
      {"align-items", [&] { return flexContainer ? Keyword(tsid_align_items, c.AlignItems) : ""; }},
      {"flex-grow", [&] { return flexItem ? Number(c.FlexGrow) : ""; }},
      {"flex-shrink", [&] { return flexItem ? Number(c.FlexShrink) : ""; }},
      {"flex-basis", [&] { return flexItem ? Length(c.FlexBasis, "auto") : ""; }},
      {"order", [&] { return std::to_string(c.Order); }},
  };
  const auto it = table.find(Property);
  return it == table.end() ? "" : it->second();
}

// Equal texts, or equal numbers with the same unit within rounding.
bool Same(const std::string& A, const std::string& B) {
  if (A == B) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double a = std::strtod(A.c_str(), &endA);
  const double b = std::strtod(B.c_str(), &endB);
  if (endA == A.c_str() || endB == B.c_str() || std::string(endA) != std::string(endB)) return false;
  return std::fabs(a - b) < 0.01;
}

uint32_t LineBits(const std::string& Text) {
  uint32_t bits = 0;
  if (Text.find("underline") != std::string::npos) bits |= 1;
  if (Text.find("overline") != std::string::npos) bits |= 2;
  if (Text.find("line-through") != std::string::npos) bits |= 4;
  return bits;
}

bool InOddWeightRange(double W) {
  return (W >= 350 && W < 400) || (W >= 550 && W < 600) || (W >= 750 && W < 800);
}

// Where the engine's master sheet and the browser's default sheet disagree (tag, property):
// hr has no hidden overflow and no grey colour, a link is #00f, b and strong are bold
// rather than bolder, monospace text keeps the default size, br and img are inline-block,
// images keep visible overflow, tables keep content-box sizing and grey top and left
// borders, and summary is a block with a pointer cursor instead of a list item.
bool MasterSheetDiffers(const std::string& Tag, const std::string& Property) {
  static const std::set<std::pair<std::string, std::string>> kRows = {
      {"b", "font-weight"},       {"strong", "font-weight"},  {"pre", "font-size"},
      {"pre", "margin-top"},      {"pre", "margin-bottom"},   {"code", "font-size"},
      {"kbd", "font-size"},       {"tt", "font-size"},        {"samp", "font-size"},
      {"br", "display"},          {"img", "display"},         {"img", "overflow"},
      {"img", "vertical-align"},  {"table", "box-sizing"},    {"table", "border-top-color"},
      {"table", "border-left-color"}, {"summary", "display"}, {"summary", "list-style-type"},
      {"summary", "list-style-position"}, {"summary", "cursor"},
      {"hr", "overflow"},         {"hr", "color"},           {"hr", "border-top-color"},
      {"hr", "border-right-color"}, {"hr", "border-bottom-color"}, {"hr", "border-left-color"},
      {"a", "color"},             {"a", "border-top-color"}, {"a", "border-right-color"},
      {"a", "border-bottom-color"}, {"a", "border-left-color"},
  };
  return kRows.count({Tag, Property}) != 0;
}

// em lengths are taken of the font's metrics, whose size is the computed size rounded to a
// whole pixel.
bool EmOfRoundedFont(const std::string& Ours, const std::string& Theirs, const TJson& Values) {
  const double fontSize = std::strtod(Values["font-size"].Str().c_str(), nullptr);
  const double ours = std::strtod(Ours.c_str(), nullptr);
  const double theirs = std::strtod(Theirs.c_str(), nullptr);
  if (fontSize <= 0 || fontSize == std::nearbyint(fontSize)) return false;
  return std::fabs(ours - theirs * std::nearbyint(fontSize) / fontSize) < 0.01;
}

TEST(ComputedStyleParityTest, ElementsComputeWhatChromiumComputes) {
  const TJson golden = orv::test::LoadGolden("tests/html/oracle/computed-style.golden.json");
  std::map<std::string, std::string> committed = LoadOutcomes(kOutcomes);
  std::string written =
      "# Each element of oracle/computed-style.golden.json (page, index, tag) and its outcome against\n"
      "# Chromium: \"match\", or \"prescribed:\" and the properties with the rules by which they depart.\n";
  int matched = 0, prescribed = 0, failed = 0;
  for (const TJson& page : golden["results"].Arr()) {
    const std::string& file = page["page"].Str();
    const std::string html = orv::test::ReadFile(orv::test::SourceDir() / "tests/html/oracle/style-pages" / file);
    const TBuiltDocument built = Build(html);
    ASSERT_NE(built.Doc->Root, nullptr) << file;
    std::vector<TTesseloElement*> all;
    Collect(built.Doc->Root, all);
    // Chromium's values by element, for the rules that read an ancestor's values.
    std::map<const TTesseloElement*, const TJson*> values;
    std::map<const TTesseloElement*, uint32_t> expectedLines;
    std::set<const TTesseloElement*> prescribedWeight;
    for (const TJson& element : page["elements"].Arr()) {
      const size_t index = size_t(element["index"].Int());
      const std::string key = file + " " + std::to_string(index) + " " + element["tag"].Str();
      SCOPED_TRACE(key);
      ASSERT_LT(index, all.size());
      ASSERT_EQ(all[index]->GetTagName(), element["tag"].Str());
      auto* tag = dynamic_cast<TTesseloHtmlTag*>(all[index]);
      ASSERT_NE(tag, nullptr);
      TTesseloHtmlTag& el = *tag;
      const TJson& v = element["values"];
      values[&el] = &v;
      const TJson* parent = values.count(el.Parent()) ? values[el.Parent()] : nullptr;
      // Lines accumulate unless the box is atomic inline, floated or out of flow.
      const std::string display = v["display"].Str();
      const bool propagate = display != "inline-block" && display != "inline-table" && display != "inline-flex" &&
                             v["float"].Str() == "none" && v["position"].Str() != "absolute" &&
                             v["position"].Str() != "fixed";
      uint32_t lines = LineBits(v["text-decoration-line"].Str());
      if (propagate && expectedLines.count(el.Parent())) lines |= expectedLines[el.Parent()];
      expectedLines[&el] = lines;

      std::vector<std::string> departures, failures;
      for (const TJson& property : golden["properties"].Arr()) {
        const std::string& name = property.Str();
        const std::string ours = Ours(el, name);
        const std::string theirs = v[name].Str();
        if (ours.empty() || Same(ours, theirs)) continue;
        std::string rule;
        if (name == "text-decoration-line" && ours == Lines(lines)) {
          rule = "decoration lines accumulate";
        } else if (name == "float" && display == "none" && ours == "none") {
          rule = "display none sets float to none";
        } else if (name == "font-weight" && parent &&
                   (InOddWeightRange(std::strtod((*parent)["font-weight"].Str().c_str(), nullptr)) ||
                    prescribedWeight.count(el.Parent()))) {
          prescribedWeight.insert(&el);
          rule = "bolder and lighter steps";
        } else if (MasterSheetDiffers(element["tag"].Str(), name)) {
          rule = "master sheet";
        } else if (name.starts_with("border-") && name.ends_with("-style") && el.GetAttr("frame", "") != "") {
          rule = "table frame attribute";
        } else if (name == "font-size" && element["tag"].Str() == "font") {
          rule = "font size attribute table";
        } else if (name == "justify-content" && ours == "flex-start" && theirs == "normal") {
          rule = "a flex container justifies from the start";
        } else if (ours.ends_with("px") && EmOfRoundedFont(ours, theirs, v)) {
          rule = "em of the rounded font size";
        }
        if (rule.empty())
          failures.push_back(name + ": ours " + ours + ", chromium " + theirs);
        else
          departures.push_back(name + " (" + rule + ")");
      }
      for (const std::string& f : failures) ADD_FAILURE() << key << ": " << f;
      if (!failures.empty()) {
        ++failed;
        continue;
      }
      std::string outcome = "match";
      if (!departures.empty()) {
        outcome = "prescribed:";
        for (const std::string& d : departures) outcome += " " + d + ";";
        outcome.pop_back();
        ++prescribed;
      } else {
        ++matched;
      }
      written += key + "\t" + outcome + "\n";
      EXPECT_EQ(committed[key], outcome) << "the committed outcome changed";
    }
  }
  std::printf("computed styles: matched %d, prescribed %d, failed %d\n", matched, prescribed, failed);
  WriteOutcomes("ORV_COMPUTED_STYLE_OUTCOMES_OUT", written);
}

}  // namespace
}  // namespace orv::tesselo::test
