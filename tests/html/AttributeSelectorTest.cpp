// Attribute selectors on values long enough to be indexed (a word set for ~=, one pass of
// the sheet's *= values for *=) select exactly what they select on short values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

struct TCase {
  std::string Selector;  // applied to the title attribute
  std::string Value;     // the value's own words, found between long runs of filler
  bool Selects;
};

// Whether each selector selects a paragraph whose title is Value, between 400 bytes of filler
// words on both sides when Long; each case is checked through the cascade.
void ExpectSelections(const std::vector<TCase>& Cases, bool Long) {
  std::string filler;
  while (Long && filler.size() < 400) filler += "fill ";
  std::string css, body;
  for (size_t i = 0; i < Cases.size(); ++i) {
    css += "#p" + std::to_string(i) + Cases[i].Selector + "{--hit:1}";
    body += "<p id=p" + std::to_string(i) + " title='" + filler + Cases[i].Value + " " + filler + "'>x</p>";
  }
  const auto built = Build("<style>" + css + "</style>" + body);
  const int32_t hit = TesseloId("--hit");
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Selector.substr(0, 40) + " on " + Cases[i].Value.substr(0, 40) + (Long ? " (long)" : ""));
    const bool got =
        built.ById("p" + std::to_string(i)).DeclaredStyle.GetProperty(hit).Kind != TTesseloPropertyValueKind::pvkInvalid;
    EXPECT_EQ(got, Cases[i].Selects);
  }
}

TEST(AttributeSelectorTest, LongValuesSelectAsShortOnes) {
  const std::string aaa(600, 'a');
  const std::vector<TCase> cases = {
      // A word is what lies between white space; a double-quoted part belongs to its word.
      {"[title~=word]", "a word b", true},
      {"[title~=wor]", "a word b", false},
      {"[title~='\"b c\"']", "a \"b c\" d", true},
      {"[title~=b]", "a \"b c\" d", false},
      {"[title~=WORD]", "a word b", false},
      {"[title~=WORD i]", "a word b", true},
      {"[title~=wOrD i]", "a WoRd b", true},
      // Substrings, anywhere, some of them overlapping each other.
      {"[title*=aab]", "xaabx", true},
      {"[title*=ab]", "xaabx", true},
      {"[title*=bx]", "xaabx", true},
      {"[title*=abc]", "xaabx", false},
      {"[title*=xaabx]", "xaabx", true},
      {"[title*=AAB]", "xaabx", false},
      {"[title*=AAB i]", "xaabx", true},
      {"[title*=zz]", "xaabx", false},
      // A long run of one letter and a search for a longer run of it with another letter.
      {"[title*=" + aaa + "b]", aaa + aaa + "b", true},
      {"[title*=" + aaa + "c]", aaa + aaa + "b", false},
  };
  for (const bool longValue : {false, true}) ExpectSelections(cases, longValue);
}

}  // namespace
}  // namespace orv::tesselo::test
