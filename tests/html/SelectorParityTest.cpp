// querySelectorAll parity with Chromium: every selector of oracle/selectors.txt over the
// pages of oracle/selector-pages selects the same elements as the browser did when the
// golden was made (scripts/oracle/selectors.mjs), or the result the engine's rules
// prescribe: a selector the parser does not accept selects nothing, state pseudo-classes
// that nothing sets never match, class and id names ignore case, namespaces are ignored,
// attribute values compare byte for byte and a pseudo-element selects its element. Each
// case's outcome is committed in selector-outcomes.txt, so a match that turns into a
// departure fails.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.CssSelector.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/ParityOutcomes.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo::test {
namespace {

const char* const kOutcomes = "tests/html/selector-outcomes.txt";

// Every HTML element in document order, generated content left out.
void Collect(TTesseloElement* El, std::vector<TTesseloElement*>& Out) {
  auto* tag = dynamic_cast<TTesseloHtmlTag*>(El);
  if (!tag || tag->Tag == tsid__tag_before || tag->Tag == tsid__tag_after) return;
  Out.push_back(El);
  for (TTesseloElement* child : El->Children()) Collect(child, Out);
}

// Our result as the golden writes Chromium's: element indexes, or "invalid".
std::string Ours(const TTesseloDocument& Doc, const std::vector<TTesseloElement*>& All, const std::string& Selector) {
  TTesseloCssTokenList tokens = TesseloCssNormalizeStr(Selector, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  const TTesseloCssSelectorList list = TesseloParseSelectorList(tokens, 0, Doc.DocumentMode);
  if (list.empty()) return "invalid";
  std::set<TTesseloElement*> found;
  for (const auto& s : list) {
    TTesseloElementList hits;
    Doc.Root->SelectAll(*s, hits);
    found.insert(hits.begin(), hits.end());
  }
  std::string out = "[";
  for (size_t i = 0; i < All.size(); ++i)
    if (found.count(All[i])) out += (out.size() > 1 ? "," : "") + std::to_string(i);
  return out + "]";
}

std::string GoldenResult(const orv::test::TJson& V) {
  if (V.IsString()) return V.Str();
  std::string out = "[";
  for (const auto& i : V.Arr()) out += (out.size() > 1 ? "," : "") + std::to_string(i.Int());
  return out + "]";
}

// A pseudo-class or pseudo-element the selector parser does not accept: the rule that
// carries it is dropped.
bool HasUnacceptedPseudo(const std::string& Selector) {
  static const std::set<std::string> kAccepted = {
      "any-link", "link", "visited", "local-link", "target", "target-within", "scope", "hover", "active", "focus",
      "focus-visible", "focus-within", "root", "empty", "first-child", "last-child", "only-child", "first-of-type",
      "last-of-type", "only-of-type", "nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type", "is", "not",
      "lang", "before", "after"};
  for (size_t i = Selector.find(':'); i != std::string::npos; i = Selector.find(':', i)) {
    const bool element = i + 1 < Selector.size() && Selector[i + 1] == ':';
    size_t end = i + (element ? 2 : 1);
    const size_t start = end;
    while (end < Selector.size() && (std::isalpha(static_cast<unsigned char>(Selector[end])) || Selector[end] == '-'))
      ++end;
    const std::string name = Selector.substr(start, end - start);
    i = end;
    if (name.empty()) continue;
    // "before" and "after" are accepted after one colon only as written in lower case.
    if (!element && (TesseloEqualI(name, "before") || TesseloEqualI(name, "after")) && name != TesseloLowerCase(name))
      return true;
    if (!kAccepted.count(TesseloLowerCase(name))) return true;
  }
  return false;
}

TEST(SelectorParityTest, QuerySelectorAllSelectsWhatChromiumSelects) {
  const orv::test::TJson golden = orv::test::LoadGolden("tests/html/oracle/selectors.golden.json");
  std::map<std::string, std::string> committed = LoadOutcomes(kOutcomes);
  std::map<std::string, TBuiltDocument> pages;
  std::map<std::string, std::vector<TTesseloElement*>> elements;
  std::string written =
      "# Each page and selector of oracle/selectors.golden.json and its outcome against Chromium:\n"
      "# \"match\", or \"prescribed:\" and the rules by which the engine departs from it on purpose.\n";
  int matched = 0, prescribed = 0, failed = 0;
  for (const orv::test::TJson& row : golden["results"].Arr()) {
    const std::string& file = row["page"].Str();
    const std::string& selector = row["selector"].Str();
    SCOPED_TRACE(file + ": " + selector);
    if (!pages.count(file)) {
      const std::string html =
          orv::test::ReadFile(orv::test::SourceDir() / "tests/html/oracle/selector-pages" / file);
      pages[file] = Build(html);
      ASSERT_NE(pages[file].Doc->Root, nullptr);
      Collect(pages[file].Doc->Root, elements[file]);
    }
    const std::string ours = Ours(*pages[file].Doc, elements[file], selector);
    const std::string chromium = GoldenResult(row["chromium"]);
    std::string outcome;
    if (ours == chromium) {
      outcome = "match";
    } else if (ours == "invalid" && HasUnacceptedPseudo(selector)) {
      outcome = "prescribed: the parser does not accept the pseudo-class";
    } else if (row.Has("prescribed") && ours == GoldenResult(row["prescribed"])) {
      outcome = "prescribed:";
      for (const auto& rule : row["rules"].Arr()) outcome += " " + rule.Str() + ";";
      outcome.pop_back();
    } else {
      ++failed;
      ADD_FAILURE() << "ours " << ours << ", chromium " << chromium
                    << (row.Has("prescribed") ? ", prescribed " + GoldenResult(row["prescribed"]) : std::string());
      continue;
    }
    (outcome == "match" ? matched : prescribed)++;
    const std::string key = file + " " + selector;
    written += key + "\t" + outcome + "\n";
    EXPECT_EQ(committed[key], outcome) << "the committed outcome changed";
  }
  std::printf("selectors: matched %d, prescribed %d, failed %d\n", matched, prescribed, failed);
  WriteOutcomes("ORV_SELECTOR_OUTCOMES_OUT", written);
}

}  // namespace
}  // namespace orv::tesselo::test
