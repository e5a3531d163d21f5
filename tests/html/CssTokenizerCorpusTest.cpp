// The npm CSS tokenizer corpus (@rmenke/css-tokenizer-tests, committed in tests/data),
// token for token. Where our tokenizer is meant to differ from the standard, a rule
// rewrites the corpus's expected tokens into what we must produce, and the case passes only
// when that rewritten list matches exactly:
//   - "32-bit float": numbers are stored as 32-bit floats, beyond their range the largest
//     float with the sign (no infinity leaves the tokenizer);
//   - "exponent limit": a signed exponent above 38 gives 3.4e38 with the sign, below -38 zero;
//   - "unicode-range": "u+" followed by hex digits or "?" (and "-" with hex digits) is read
//     into the preceding ident "u", which keeps its name;
//   - "non-ASCII ident": every code point from U+0080 on is an ident code point (the corpus
//     follows the newer, narrower list), so such a delim joins the ident around it;
//   - "url( whitespace": before a quoted url argument, the function token's text keeps all
//     but one of the spaces after "(" and the whitespace token holds the last one.
// Every case's outcome is committed in outcomes.txt, so a pass cannot turn into a difference
// unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "html/css/Tesselo.CssTokenizer.h"
#include "html/css/Tesselo.Utils.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using test::TJson;

// One token in the corpus's terms, before it is written out for the comparison.
struct TExpected {
  std::string Type;
  std::string Raw;
  std::string Value;  // ident-like names, string and url values, delims, dimension units
  std::string Flag;   // hash type, number type
  double Number = 0;
  bool HasNumber = false;
};

// The standard's input preprocessing, applied to the corpus's raw texts: our token texts
// are cut from the preprocessed input.
std::string Preprocess(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\0')
      out += "\xEF\xBF\xBD";
    else if (S[i] == '\f')
      out += '\n';
    else if (S[i] == '\r') {
      out += '\n';
      if (i + 1 < S.size() && S[i + 1] == '\n') ++i;
    } else
      out += S[i];
  }
  return out;
}

std::string Line(const TExpected& T) {
  std::string s = T.Type + " raw=" + Preprocess(T.Raw);
  if (!T.Value.empty()) s += " value=" + T.Value;
  if (!T.Flag.empty()) s += " type=" + T.Flag;
  if (T.HasNumber) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " number=%.17g", T.Number);
    s += buf;
  }
  return s + "\n";
}

std::string Join(const std::vector<TExpected>& List) {
  std::string s;
  for (const auto& t : List) s += Line(t);
  return s;
}

std::vector<TExpected> ExpectedTokens(const TJson& Tokens) {
  std::vector<TExpected> list;
  for (const TJson& t : Tokens.Arr()) {
    TExpected e;
    e.Type = t["type"].Str();
    if (e.Type == "comment") continue;  // comments are consumed, never tokens
    e.Raw = t["raw"].Str();
    const TJson& s = t["structured"];
    if (s.Has("value")) {
      if (s["value"].IsString()) {
        e.Value = s["value"].Str();
      } else {
        e.Number = s["value"].Num();
        e.HasNumber = true;
      }
    }
    if (s.Has("unit")) e.Value = s["unit"].Str();
    if (s.Has("type") && e.Type != "percentage-token") e.Flag = s["type"].Str();
    list.push_back(e);
  }
  return list;
}

std::vector<TExpected> ActualTokens(const std::string& Css) {
  std::vector<TExpected> list;
  for (const auto& t : TesseloCssTokenize(Css)) {
    TExpected e;
    e.Raw = t->Repr;
    switch (t->TokenType) {
      case kCssWhitespace: e.Type = "whitespace-token"; break;
      case kCssCDC: e.Type = "CDC-token"; break;
      case kCssCDO: e.Type = "CDO-token"; break;
      case kCssBadUrl: e.Type = "bad-url-token"; break;
      case kCssBadString: e.Type = "bad-string-token"; break;
      case kCssIdent: e.Type = "ident-token"; e.Value = t->Text; break;
      case kCssFunction: e.Type = "function-token"; e.Value = t->Text; break;
      case kCssAtKeyword: e.Type = "at-keyword-token"; e.Value = t->Text; break;
      case kCssString: e.Type = "string-token"; e.Value = t->Text; break;
      case kCssUrl: e.Type = "url-token"; e.Value = t->Text; break;
      case kCssHash:
        e.Type = "hash-token";
        e.Value = t->Text;
        e.Flag = t->IsId ? "id" : "unrestricted";
        break;
      case kCssNumber:
      case kCssPercentage:
      case kCssDimension:
        e.Type = t->TokenType == kCssNumber ? "number-token" : t->TokenType == kCssPercentage ? "percentage-token" : "dimension-token";
        e.Number = double(t->Number);
        e.HasNumber = true;
        if (t->TokenType != kCssPercentage) e.Flag = t->NumberType == TTesseloCssNumberType::cntNumber ? "number" : "integer";
        if (t->TokenType == kCssDimension) e.Value = t->Text;
        break;
      default: {
        static const std::map<int32_t, const char*> kSingle = {
            {':', "colon-token"}, {';', "semicolon-token"}, {',', "comma-token"}, {'[', "[-token"}, {']', "]-token"},
            {'(', "(-token"},     {')', ")-token"},         {'{', "{-token"},     {'}', "}-token"}};
        const auto it = kSingle.find(t->TokenType);
        if (it != kSingle.end()) {
          e.Type = it->second;
        } else {
          e.Type = "delim-token";
          e.Value = t->Repr;  // the one character
        }
      }
    }
    list.push_back(e);
  }
  return list;
}

// The signed exponent written in a numeric token's text (0 without one).
long WrittenExponent(const std::string& Raw) {
  size_t i = 0;
  if (i < Raw.size() && (Raw[i] == '+' || Raw[i] == '-')) ++i;
  while (i < Raw.size() && (std::isdigit(uint8_t(Raw[i])) || Raw[i] == '.')) ++i;
  if (i + 1 >= Raw.size() || (Raw[i] != 'e' && Raw[i] != 'E')) return 0;
  size_t j = i + 1;
  int sign = 1;
  if (Raw[j] == '+' || Raw[j] == '-') sign = Raw[j++] == '-' ? -1 : 1;
  if (j >= Raw.size() || !std::isdigit(uint8_t(Raw[j]))) return 0;
  long e = 0;
  while (j < Raw.size() && std::isdigit(uint8_t(Raw[j]))) e = std::min(e * 10 + (Raw[j++] - '0'), 100000L);
  return sign * e;
}

struct TRule {
  const char* Name;
  std::function<void(std::vector<TExpected>&)> Adjust;
};

bool IsHex(char C) { return std::isxdigit(uint8_t(C)) != 0; }

const std::vector<TRule>& Rules() {
  static const std::vector<TRule> rules = {
      {"32-bit float",
       [](std::vector<TExpected>& List) {
         for (auto& t : List)
           if (t.HasNumber) {
             constexpr double kMax = std::numeric_limits<float>::max();
             t.Number = double(float(std::clamp(t.Number, -kMax, kMax)));
           }
       }},
      {"exponent limit",
       [](std::vector<TExpected>& List) {
         for (auto& t : List) {
           if (!t.HasNumber) continue;
           const long e = WrittenExponent(t.Raw);
           if (e > 38) t.Number = double(float((t.Raw[0] == '-' ? -1 : 1) * 3.4e38));
           if (e < -38) t.Number = 0;
         }
       }},
      {"unicode-range",
       [](std::vector<TExpected>& List) {
         for (size_t i = 0; i < List.size(); ++i) {
           if (List[i].Type != "ident-token" || (List[i].Value != "u" && List[i].Value != "U")) continue;
           std::string rest;
           for (size_t j = i + 1; j < List.size(); ++j) rest += List[j].Raw;
           if (rest.size() < 2 || rest[0] != '+' || !(IsHex(rest[1]) || rest[1] == '?')) continue;
           size_t end = 1;
           while (end < rest.size() && (IsHex(rest[end]) || rest[end] == '?')) ++end;
           if (end + 1 < rest.size() && rest[end] == '-' && IsHex(rest[end + 1])) {
             ++end;
             while (end < rest.size() && IsHex(rest[end])) ++end;
           }
           // The range must end where a corpus token ends; otherwise nothing here predicts
           // the tokens after it and the case stays a failure.
           size_t taken = 0, j = i + 1;
           while (j < List.size() && taken + List[j].Raw.size() <= end) taken += List[j++].Raw.size();
           if (taken != end) continue;
           List[i].Raw += rest.substr(0, end);
           List.erase(List.begin() + ptrdiff_t(i + 1), List.begin() + ptrdiff_t(j));
         }
       }},
      {"non-ASCII ident",
       [](std::vector<TExpected>& List) {
         for (size_t i = 0; i < List.size(); ++i) {
           if (List[i].Type != "delim-token" || List[i].Value.empty() || uint8_t(List[i].Value[0]) < 0x80) continue;
           List[i].Type = "ident-token";
           if (i > 0 && List[i - 1].Type == "delim-token" && List[i - 1].Value == "-") {
             List[i].Raw = "-" + List[i].Raw;
             List[i].Value = "-" + List[i].Value;
             List.erase(List.begin() + ptrdiff_t(--i));
           } else if (i > 0 && (List[i - 1].Type == "ident-token" || List[i - 1].Type == "at-keyword-token" ||
                                List[i - 1].Type == "hash-token" || List[i - 1].Type == "dimension-token")) {
             List[i - 1].Raw += List[i].Raw;
             List[i - 1].Value += List[i].Value;
             List.erase(List.begin() + ptrdiff_t(i--));
           }
           if (i + 1 < List.size() && List[i + 1].Type == "ident-token") {
             List[i].Raw += List[i + 1].Raw;
             List[i].Value += List[i + 1].Value;
             List.erase(List.begin() + ptrdiff_t(i + 1));
           }
         }
       }},
      {"url( whitespace",
       [](std::vector<TExpected>& List) {
         for (size_t i = 0; i + 2 < List.size(); ++i) {
           if (List[i].Type != "function-token" || !TesseloEqualI(List[i].Value, "url") ||
               List[i + 1].Type != "whitespace-token" || List[i + 2].Type != "string-token")
             continue;
           std::string& spaces = List[i + 1].Raw;
           List[i].Raw += spaces.substr(0, spaces.size() - 1);
           spaces.erase(0, spaces.size() - 1);
         }
       }},
  };
  return rules;
}

// "pass", the names of the rules that explain the difference, or "" (reported) when none does.
std::string CaseOutcome(const std::string& Name, const TJson& Case) {
  const std::string css = Case["css"].Str();
  const std::string actual = Join(ActualTokens(css));
  std::vector<TExpected> expected = ExpectedTokens(Case["tokens"]);
  if (actual == Join(expected)) return "pass";
  // Rules apply cumulatively, in order, each only when it changes the expectation.
  std::string applied;
  for (const TRule& rule : Rules()) {
    const std::string before = Join(expected);
    rule.Adjust(expected);
    if (Join(expected) == before) continue;
    applied += applied.empty() ? rule.Name : std::string(" + ") + rule.Name;
    if (actual == Join(expected)) return applied;
  }
  ADD_FAILURE() << Name << "\ncss: " << css << "\nexpected:\n" << Join(ExpectedTokens(Case["tokens"])) << "actual:\n" << actual;
  return "";
}

TEST(CssTokenizerCorpus, EveryCaseMatchesOrDiffersByAPrescribedRule) {
  const TJson corpus = TJson::Load(test::SourceDir() / "tests/data/css-tokenizer-tests/corpus.json");
  const std::filesystem::path outcomesFile = "tests/data/css-tokenizer-tests/outcomes.txt";
  std::map<std::string, std::string> committed;
  {
    std::istringstream in(test::ReadFile(test::SourceDir() / outcomesFile));
    for (std::string l; std::getline(in, l);) {
      if (l.empty() || l[0] == '#') continue;
      const size_t space = l.find(' ');
      committed[l.substr(0, space)] = l.substr(space + 1);
    }
  }
  int passed = 0, prescribed = 0, failed = 0;
  std::string outcomes;
  std::set<std::string> seen;
  for (const auto& [name, c] : corpus.Obj()) {
    const std::string outcome = CaseOutcome(name, c);
    if (outcome == "pass")
      ++passed;
    else if (!outcome.empty())
      ++prescribed;
    else
      ++failed;
    seen.insert(name);
    outcomes += name + " " + (outcome.empty() ? "failure" : outcome) + "\n";
    const auto it = committed.find(name);
    if (it == committed.end())
      ADD_FAILURE() << name << ": no committed outcome in " << outcomesFile << " (now: " << outcome << ")";
    else if (!outcome.empty() && it->second != outcome)
      ADD_FAILURE() << name << ": the committed outcome is \"" << it->second << "\", now \"" << outcome << "\"";
  }
  for (const auto& [name, outcome] : committed)
    if (!seen.count(name)) ADD_FAILURE() << name << ": committed outcome for a case the corpus does not hold";
  if (const char* write = std::getenv("ORV_CSS_TOKENIZER_OUTCOMES_OUT"); write && *write) std::ofstream(write) << outcomes;
  std::printf("css-tokenizer-tests: %d passed, %d prescribed, %d failed\n", passed, prescribed, failed);
  EXPECT_EQ(failed, 0);

  // A local differential run against the reference tokenizer on any inputs, with the same
  // rules: bench/css-reference/tokens.mjs writes its tokens in the corpus's format.
  if (const char* diff = std::getenv("ORV_CSS_TOKENIZER_DIFF"); diff && *diff) {
    const TJson cases = TJson::Load(diff);
    std::map<std::string, int> tally;
    for (const auto& [name, c] : cases.Obj()) ++tally[CaseOutcome(name, c)];
    for (const auto& [outcome, count] : tally)
      std::printf("reference differential: %s: %d\n", outcome.empty() ? "failed" : outcome.c_str(), count);
  }
}

// The rules are exercised by inputs of our own too: the corpus holds no unicode-range and
// no exponent beyond the limit, so these show that the rules predict our tokens there.
TEST(CssTokenizerCorpus, RulesPredictOurTokensOnInputsTheCorpusLacks) {
  struct Case {
    const char* Css;
    std::vector<TExpected> Standard;  // what the standard tokenizer gives
    const char* Rule;
  };
  const auto num = [](const char* Type, const char* Raw, double V, const char* Flag, const char* Unit = "") {
    TExpected e;
    e.Type = Type;
    e.Raw = Raw;
    e.Number = V;
    e.HasNumber = true;
    e.Flag = Flag;
    e.Value = Unit;
    return e;
  };
  const auto tok = [](const char* Type, const char* Raw, const char* Value = "") {
    TExpected e;
    e.Type = Type;
    e.Raw = Raw;
    e.Value = Value;
    return e;
  };
  const Case cases[] = {
      {"1e39", {num("number-token", "1e39", 1e39, "number")}, "exponent limit"},
      {"-2.5e-40px", {num("dimension-token", "-2.5e-40px", -2.5e-40, "number", "px")}, "exponent limit"},
      {"U+25-FF", {tok("ident-token", "U", "U"), num("number-token", "+25", 25, "integer"), tok("ident-token", "-FF", "-FF")}, "unicode-range"},
      {"u+a?? x", {tok("ident-token", "u", "u"), tok("delim-token", "+", "+"), tok("ident-token", "a", "a"), tok("delim-token", "?", "?"), tok("delim-token", "?", "?"), tok("whitespace-token", " "), tok("ident-token", "x", "x")}, "unicode-range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    std::vector<TExpected> expected = c.Standard;
    const std::string actual = Join(ActualTokens(c.Css));
    EXPECT_NE(actual, Join(expected));
    for (const TRule& rule : Rules())
      if (std::string(rule.Name) == c.Rule) rule.Adjust(expected);
    EXPECT_EQ(actual, Join(expected));
  }
}

}  // namespace
}  // namespace orv::tesselo
