// Declaration parity with Chromium: every declaration of tests/html/oracle/declarations.txt
// read by our declaration block and by Chromium's style attribute (the golden), compared on
// acceptance, the longhands set, their !important flags, colours and calc() results. Where
// the engine departs from Chromium on purpose, a named rule predicts our result and the
// comparison is made against the prediction; each declaration's outcome (match, or the rules
// that applied) is committed in declaration-outcomes.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"
#include "html/css/Tesselo.Utils.h"
#include "tests/html/StyleDump.h"
#include "tests/html/ParityOutcomes.h"
#include "tests/support/Golden.h"

namespace orv::tesselo {
namespace {

const char* const kGolden = "tests/html/oracle/declarations.golden.json";
const char* const kOutcomes = "tests/html/declaration-outcomes.txt";

// ---- Our block as CSS longhands

struct TLonghand {
  std::string Value;  // "inherit", a colour as r,g,b,a, a length as px and percent, or "other"
  bool Important = false;
};
using TLonghands = std::map<std::string, TLonghand>;

// The CSS longhand our stored property stands for; "" for the engine's own bookkeeping.
std::string CssName(const std::string& Ours) {
  static const std::map<std::string, std::string> renamed = {
      {"-tesselo-border-spacing-x", "-webkit-border-horizontal-spacing"},
      {"-tesselo-border-spacing-y", "-webkit-border-vertical-spacing"},
      {"font-variant", "font-variant-caps"},
      {"background-image-baseurl", ""},
      {"list-style-image-baseurl", ""},
  };
  if (const auto it = renamed.find(Ours); it != renamed.end()) return it->second;
  if (Ours.starts_with("border-") && (Ours.ends_with("-radius-x") || Ours.ends_with("-radius-y")))
    return Ours.substr(0, Ours.size() - 2);
  return Ours;
}

std::string LengthText(const TTesseloCssLength& L) {
  if (L.IsPredefined()) return "keyword";
  if (L.Units() == TTesseloCssUnits::cssUnitsPx) return test::Num(L.Val()) + "px";
  if (L.Units() == TTesseloCssUnits::cssUnitsPercentage) return test::Num(L.Val()) + "%";
  if (L.Units() == TTesseloCssUnits::cssUnitsCalc)
    return test::Num(L.Val()) + "px " + test::Num(L.CalcPercentCoeff()) + "%";
  return test::DumpLength(L);
}

std::string ColorText(const TTesseloWebColor& C) {
  if (C.IsCurrentColor) return "currentcolor";
  return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," + std::to_string(C.A);
}

TLonghands OurLonghands(const std::string& Declaration) {
  TTesseloStyle style;
  style.Add(Declaration, "");
  TCalcContext context;  // the golden's page: 16px fonts, an 800x600 viewport
  context.EmSize = context.RemSize = 16;
  context.ViewportWidth = 800;
  context.ViewportHeight = 600;
  style.ResolveCalc(context);
  TLonghands result;
  for (const auto& [id, value] : style.Properties) {
    const std::string name = CssName(TesseloStr(id));
    if (name.empty()) continue;
    TLonghand l;
    l.Important = value.Important;
    switch (value.Kind) {
      case TTesseloPropertyValueKind::pvkInherit: l.Value = "inherit"; break;
      case TTesseloPropertyValueKind::pvkColor: l.Value = ColorText(value.ColorValue); break;
      case TTesseloPropertyValueKind::pvkLength: l.Value = LengthText(value.LengthValue); break;
      default: l.Value = "other"; break;
    }
    // A radius axis pair is one CSS longhand; the pair's values are not compared.
    if (result.count(name)) result[name].Value = "other";
    else result[name] = l;
  }
  return result;
}

// ---- Chromium's values in the same terms

// CSS longhands that the tables keep together as one property.
std::string OurNameForChromium(const std::string& Name) {
  static const std::map<std::string, std::string> joined = {
      {"overflow-x", "overflow"},
      {"overflow-y", "overflow"},
      {"white-space-collapse", "white-space"},
      {"text-wrap-mode", "white-space"},
  };
  const auto it = joined.find(Name);
  return it == joined.end() ? Name : it->second;
}

// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)" as r,g,b,a with alpha in 0..255 (rounded).
std::string ChromiumColor(const std::string& S) {
  if (S == "currentcolor") return S;
  int r = 0, g = 0, b = 0, n = 0;
  double a = 1;
  if (!(std::sscanf(S.c_str(), "rgb(%d, %d, %d)%n", &r, &g, &b, &n) == 3 && size_t(n) == S.size()) &&
      !(std::sscanf(S.c_str(), "rgba(%d, %d, %d, %lf)%n", &r, &g, &b, &a, &n) == 4 && size_t(n) == S.size()))
    return "unreadable colour " + S;
  return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
         std::to_string(int(std::nearbyint(a * 255)));
}

// A computed length "42px", "30%" or "calc(100% - 20px)" in our terms.
std::string ChromiumLength(const std::string& S) {
  double v = 0, px = 0;
  char sign = 0;
  int n = 0;
  if (std::sscanf(S.c_str(), "%lfpx%n", &v, &n) == 1 && size_t(n) == S.size()) return test::Num(v) + "px";
  if (std::sscanf(S.c_str(), "%lf%%%n", &v, &n) == 1 && size_t(n) == S.size()) return test::Num(v) + "%";
  if (std::sscanf(S.c_str(), "calc(%lf%% %c %lfpx)%n", &v, &sign, &px, &n) == 3 && size_t(n) == S.size() &&
      (sign == '+' || sign == '-'))
    return test::Num(sign == '-' ? -px : px) + "px " + test::Num(v) + "%";
  return "unreadable length " + S;
}

// ---- The rules by which the engine departs from Chromium

// The CSS longhands our tables name: what our declaration blocks can store.
const std::set<std::string>& ModelledLonghands() {
  static const std::set<std::string> names = [] {
    std::set<std::string> s;
    for (int32_t id = tsid_background; id <= tsid_counter_increment; ++id) {
      if (!TesseloGetShorthandLonghands(id).empty()) continue;
      if (const std::string n = CssName(TesseloStr(id)); !n.empty()) s.insert(n);
    }
    return s;
  }();
  return names;
}

// Every word, function and unit the tables and the grammars of the declaration block name.
const std::set<std::string>& Vocabulary() {
  static const std::set<std::string> words = [] {
    std::set<std::string> v;
    const auto addList = [&](std::string_view list) {
      std::vector<std::string> items;
      TesseloSplitString(list, items, ";", "", "");
      v.insert(items.begin(), items.end());
    };
    for (int32_t id = 0; id < kStringIdCount; ++id) addList(TesseloGetValidValues(id));
    addList("auto;none;normal;inherit;currentcolor;thin;medium;thick;left;right;top;bottom;center;cover;contain;"
            "span;first;last;safe;unsafe;xx-small;x-small;small;large;x-large;xx-large;smaller;larger;from-font;"
            "content;fit-content;min-content;max-content;underline;overline;line-through;caption;icon;menu;"
            "message-box;small-caption;status-bar;bold;bolder;lighter;initial;to;at;from;in;circle;ellipse;hue;"
            "closest-corner;closest-side;farthest-corner;farthest-side;shorter;longer;increasing;decreasing;srgb;"
            "srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;oklch;"
            // functions
            "calc;rgb;rgba;hsla;url;src;var;minmax;linear-gradient;repeating-linear-gradient;radial-gradient;"
            "repeating-radial-gradient;conic-gradient;repeating-conic-gradient;"
            // units
            "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;deg;grad;rad;turn");
    return v;
  }();
  return words;
}

// Properties whose values may hold any words (names, counters, generated content).
bool TakesAnyWords(const std::string& Name) {
  return Name.starts_with("--") || Name == "font" || Name == "font-family" || Name == "content" ||
         Name == "cursor" || Name == "counter-reset" || Name == "counter-increment" ||
         Name == "text-emphasis" || Name == "text-emphasis-style";
}

// The first word, function or unit of Tokens (at any depth) that the vocabulary lacks.
std::string UnlistedWord(TTesseloCssTokenSpan Tokens) {
  for (const auto& t : Tokens) {
    std::string word;
    if (t->TokenType == kCssIdent || t->TokenType == kCssFunctionValue) word = TesseloLowerCase(t->Text);
    else if (t->TokenType == kCssDimension) word = TesseloLowerCase(t->Text);
    TTesseloWebColor c;
    if (!word.empty() && !Vocabulary().count(word) && !(t->TokenType == kCssIdent && TesseloParseNamedColor(word, c)))
      return word;
    if (std::string inner = UnlistedWord(t->Children); !inner.empty()) return inner;
  }
  return "";
}

struct TDeclaration {
  std::string Name;
  std::string Value;
};

TDeclaration Split(const std::string& Declaration) {
  const size_t colon = Declaration.find(':');
  return {Declaration.substr(0, colon), TesseloTrim(Declaration.substr(colon + 1), " ")};
}

struct TOutcome {
  std::set<std::string> Rules;
  std::vector<std::string> Failures;
};

void Compare(const TLonghands& Ours, const TLonghands& Theirs, TOutcome& O) {
  for (const auto& [name, l] : Theirs) {
    const auto it = Ours.find(name);
    if (it == Ours.end()) {
      O.Failures.push_back("missing " + name);
      continue;
    }
    if (it->second.Important != l.Important) O.Failures.push_back("importance of " + name);
    if (!l.Value.empty() && it->second.Value != l.Value)
      O.Failures.push_back(name + ": ours " + it->second.Value + ", Chromium " + l.Value);
  }
  for (const auto& [name, l] : Ours)
    if (!Theirs.count(name)) O.Failures.push_back("extra " + name);
}

// A colour failure "name: ours r,g,b,a, Chromium r,g,b,a" whose differing components are
// all one below Chromium's, where the value has a percentage that scales to exactly n + 0.5
// with n even.
bool RoundedTieToEven(const std::string& Failure, const std::string& Value) {
  const size_t at = Failure.find(": ours ");
  int c[8];
  int n = 0;
  if (at == std::string::npos ||
      std::sscanf(Failure.c_str() + at, ": ours %d,%d,%d,%d, Chromium %d,%d,%d,%d%n", &c[0], &c[1], &c[2], &c[3], &c[4],
                  &c[5], &c[6], &c[7], &n) != 8 ||
      at + size_t(n) != Failure.size())
    return false;
  std::set<int> ties;
  for (size_t p = Value.find('%'); p != std::string::npos; p = Value.find('%', p + 1)) {
    size_t start = p;
    while (start > 0 && (std::isdigit(uint8_t(Value[start - 1])) || Value[start - 1] == '.')) --start;
    if (start == p) continue;
    const double scaled = std::stod(Value.substr(start, p - start)) / 100 * 255;
    if (scaled - std::floor(scaled) == 0.5 && int(std::floor(scaled)) % 2 == 0) ties.insert(int(std::floor(scaled)));
  }
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const int ours = c[i], theirs = c[i + 4];
    if (ours == theirs) continue;
    if (theirs != ours + 1 || !ties.count(ours)) return false;
    any = true;
  }
  return any;
}

// "!", white space, then "important" in any case.
bool HasSpacedImportant(const std::string& Declaration) {
  for (size_t p = Declaration.find('!'); p != std::string::npos; p = Declaration.find('!', p + 1)) {
    size_t q = p + 1;
    while (q < Declaration.size() && std::isspace(uint8_t(Declaration[q]))) ++q;
    if (q > p + 1 && TesseloEqualI(Declaration.substr(q, 9), "important")) return true;
  }
  return false;
}

TOutcome Judge(const orv::test::TJson& Row) {
  const std::string declaration = Row["declaration"].Str();
  const TDeclaration d = Split(declaration);
  const TLonghands ours = OurLonghands(declaration);
  TOutcome o;
  const bool chromiumAccepts = !Row["longhands"].Arr().empty();
  std::set<std::string> initialInChromium;

  // Chromium's longhands in our terms; values only where a colour or a calc() is compared.
  TLonghands theirs;
  for (const orv::test::TJson& l : Row["longhands"].Arr()) {
    std::string name = OurNameForChromium(l["name"].Str());
    if (name.starts_with("--") && TesseloLowerCase(name) != name) {
      o.Rules.insert("custom property names are compared ignoring case");
      name = TesseloLowerCase(name);
    }
    if (!name.starts_with("--") && !ModelledLonghands().count(name)) {
      o.Rules.insert("longhands outside the tables are not stored");
      continue;
    }
    TLonghand t;
    t.Important = l.Has("important");
    const std::string& value = l["value"].Str();
    if (value == "initial") initialInChromium.insert(name);
    if (value == "inherit") t.Value = "inherit";
    else if (l.Has("color") && value != "initial") t.Value = ChromiumColor(l["color"].Str());
    else if (l.Has("computed")) t.Value = ChromiumLength(l["computed"].Str());
    theirs[name] = t;
  }

  if (HasSpacedImportant(declaration)) {
    // "! important" is no !important: the value keeps "!" and fits no property.
    o.Rules.insert("a spaced \"! important\" is part of the value");
    if (!ours.empty()) o.Failures.push_back("a value with \"!\" was stored");
    return o;
  }
  const std::string lowerName = TesseloLowerCase(d.Name);
  const std::string lowerValue = TesseloLowerCase(d.Value);
  if (lowerName == "color" && lowerValue == "currentcolor") {
    o.Rules.insert("color: currentcolor is inherit");
    theirs["color"].Value = "inherit";
  }
  if (lowerValue == "inherit" && TesseloGetShorthandLonghands(TesseloId(lowerName)).empty() && theirs.size() > 1) {
    o.Rules.insert("inherit on a shorthand outside the table stays on the shorthand");
    theirs.clear();
    theirs[lowerName].Value = "inherit";
  }
  const TTesseloCssTokenList value = TesseloCssNormalizeStr(
      d.Value, {TTesseloCssNormalizeOption::Componentize, TTesseloCssNormalizeOption::RemoveWhitespace}, nullptr);
  const TTesseloCssToken* single = value.size() == 1 ? value[0].get() : nullptr;
  if (chromiumAccepts && ours.empty()) {
    // Chromium takes a form our tables do not list.
    if (lowerValue == "initial" || lowerValue == "unset" || lowerValue == "revert")
      o.Rules.insert("global keywords other than inherit are not listed");
    else if (const std::string w = UnlistedWord(value); !w.empty() && !TakesAnyWords(lowerName))
      o.Rules.insert("a word, function or unit the tables do not list is dropped");
    else
      o.Rules.insert("a value form the tables do not list is dropped");
    return o;
  }
  if (!chromiumAccepts && !ours.empty()) {
    if (single && single->TokenType == kCssIdent && ours.size() == 1 &&
        TesseloValueInList(single->Ident(), TesseloGetValidValues(TesseloId(lowerName)), ';')) {
      o.Rules.insert("keywords of the tables that CSS lacks are taken");
      return o;
    }
    if (lowerName == "gap" && value.size() > 2 && value.size() <= 4) {
      o.Rules.insert("gap takes up to four values and uses the first two");
      Compare(ours, OurLonghands("gap: " + TesseloCssGetRepr(value, 0, 2, true)), o);
      return o;
    }
    if (lowerName == "text-emphasis-position" || lowerName == "text-decoration-line") {
      o.Rules.insert("bit-set properties store the bits of the words they know");
      return o;
    }
    if ((lowerName == "align-self" || lowerName == "align-items" || lowerName == "justify-self" ||
         lowerName == "justify-items") && value.size() == 2 && value[0]->Ident() == "baseline") {
      o.Rules.insert("baseline and its first or last are read in either order");
      Compare(ours, OurLonghands(d.Name + ": " + value[1]->GetRepr(true) + " baseline"), o);
      return o;
    }
    if ((lowerName == "grid-column" || lowerName == "grid-row") && lowerValue.find('/') != std::string::npos) {
      o.Rules.insert("each side of a grid line pair is parsed on its own");
      const size_t slash = d.Value.find('/');
      TLonghands sides = OurLonghands(lowerName + "-start: " + d.Value.substr(0, slash));
      for (auto& [name, l] : OurLonghands(lowerName + "-end: " + d.Value.substr(slash + 1))) sides[name] = l;
      Compare(ours, sides, o);
      return o;
    }
    o.Failures.push_back("accepted, Chromium drops it");
    return o;
  }
  if (lowerName == "text-decoration" || lowerName == "text-emphasis") {
    // Only the parts given are stored; Chromium resets the others to their initial values.
    for (auto it = theirs.begin(); it != theirs.end();) {
      if (!ours.count(it->first) && initialInChromium.count(it->first)) {
        o.Rules.insert("text-decoration and text-emphasis store only the parts given");
        it = theirs.erase(it);
      } else {
        ++it;
      }
    }
  }
  Compare(ours, theirs, o);
  // Colour components are rounded half to even: a component exactly between two integers
  // may be one below Chromium's.
  for (auto it = o.Failures.begin(); it != o.Failures.end();) {
    if (RoundedTieToEven(*it, d.Value)) {
      o.Rules.insert("colour components round half to even");
      it = o.Failures.erase(it);
    } else {
      ++it;
    }
  }
  return o;
}

std::string OutcomeText(const TOutcome& O) {
  if (O.Rules.empty()) return "match";
  std::string s = "prescribed:";
  for (const std::string& r : O.Rules) s += " " + r + ";";
  s.pop_back();
  return s;
}

TEST(StyleDeclarationParity, AgainstChromium) {
  const orv::test::TJson golden = orv::test::LoadGolden(kGolden);
  std::map<std::string, std::string> committed = test::LoadOutcomes(kOutcomes);
  int matched = 0, prescribed = 0, failed = 0;
  std::string written = "# Each declaration of oracle/declarations.txt and its outcome against Chromium: \"match\",\n"
                        "# or \"prescribed:\" and the rules by which the engine departs from it on purpose.\n";
  for (const orv::test::TJson& row : golden["results"].Arr()) {
    const std::string& declaration = row["declaration"].Str();
    SCOPED_TRACE(declaration);
    const TOutcome o = Judge(row);
    for (const std::string& f : o.Failures) ADD_FAILURE() << declaration << ": " << f;
    if (!o.Failures.empty()) {
      ++failed;
      continue;
    }
    const std::string outcome = OutcomeText(o);
    (o.Rules.empty() ? matched : prescribed)++;
    written += declaration + "\t" + outcome + "\n";
    EXPECT_EQ(committed[declaration], outcome) << "the committed outcome changed";
  }
  std::printf("declarations: matched %d, prescribed %d, failed %d\n", matched, prescribed, failed);
  test::WriteOutcomes("ORV_DECLARATION_OUTCOMES_OUT", written);
}

}  // namespace
}  // namespace orv::tesselo
