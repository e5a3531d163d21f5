// Runs every html5lib tokenizer test against TTesseloTokenizer. Each case ends in one of
// three groups: pass (the token stream equals the expected one), a named departure (the
// tokenizer deliberately differs from the standard there, and the difference is exactly
// what the departure predicts), or failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"
#include "html/css/Tesselo.UTF8.h"
#include "tests/html/Html5libSuite.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"

namespace orv::tesselo {
namespace {

using enum TTesseloHtmlNodeType;
using enum TTesseloTokenKind;
using enum TTesseloLexState;

using test::TJson;

struct TExpectOptions {
  bool NullAsEmpty = false;   // DOCTYPE identifiers: missing reads as empty
  bool NulAsReplacement = false;  // NUL in text is U+FFFD
  bool NulAfterCommentDash = false;  // NUL right after "-", "--" or "--!" in a comment stays NUL
  bool DropSurrogates = false;  // lone surrogates are gone from the expectation as from the input
};

// Replaces every \uXXXX sequence by its code point (the suite's "doubleEscaped" flag).
// UTF-8 cannot hold a lone surrogate: the input loses it, and so does an expectation that
// asks for that (KeepSurrogates false); otherwise it is kept in its three-byte form, which
// no token of this tokenizer carries.
std::string Unescape(const std::string& s, bool KeepSurrogates = false) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      const auto cp = uint32_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      if (cp >= 0xD800 && cp <= 0xDFFF && KeepSurrogates) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
      } else {
        AppendUtf8Char(out, cp);
      }
      i += 5;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A \uD800 to \uDFFF escape in a double-escaped input: a lone surrogate.
bool HasSurrogateEscape(const std::string& escaped) {
  for (size_t at = escaped.find("\\u"); at != std::string::npos; at = escaped.find("\\u", at + 1)) {
    if (at + 3 < escaped.size() && (escaped[at + 2] == 'd' || escaped[at + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(escaped[at + 3]) != std::string_view::npos)
      return true;
  }
  return false;
}

std::string ReplaceNul(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out.push_back(c);
  }
  return out;
}

std::string KeepNulAfterDash(const std::string& s) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s[i - 1] == '-' || s[i - 1] == '!') && s.compare(i, 3, replacement) == 0) {
      out.push_back('\0');
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One line per token, adjacent character tokens merged.
std::vector<std::string> ExpectedTokens(const TJson& output, bool escaped, const TExpectOptions& options) {
  std::vector<std::string> lines;
  auto str = [&](const TJson& v) -> std::string {
    if (v.IsNull()) return options.NullAsEmpty ? "" : "<null>";
    return escaped ? Unescape(v.Str(), !options.DropSurrogates) : v.Str();
  };
  bool lastWasText = false;
  for (const TJson& token : output.Arr()) {
    const TJson::TArray& t = token.Arr();
    const std::string& kind = t[0].Str();
    if (kind == "Character") {
      std::string data = str(t[1]);
      if (options.NulAsReplacement) data = ReplaceNul(data);
      if (data.empty()) continue;  // nothing left of it (a dropped surrogate)
      if (lastWasText) lines.back() += data;
      else lines.push_back("Character|" + data);
      lastWasText = true;
      continue;
    }
    lastWasText = false;
    if (kind == "StartTag") {
      std::string line = "StartTag|" + str(t[1]) + "|";
      if (t.size() > 2)  // the reader sorts members by name; the actual side sorts too
        for (const auto& [name, value] : t[2].Obj())
          line += (escaped ? Unescape(name, !options.DropSurrogates) : name) + "=" + str(value) + ";";
      line += t.size() > 3 && t[3].Bool() ? "|/" : "|";
      lines.push_back(line);
    } else if (kind == "EndTag") {
      lines.push_back("EndTag|" + str(t[1]));
    } else if (kind == "Comment") {
      std::string data = str(t[1]);
      if (options.NulAfterCommentDash) data = KeepNulAfterDash(data);
      lines.push_back("Comment|" + data);
    } else if (kind == "DOCTYPE") {
      lines.push_back("DOCTYPE|" + str(t[1]) + "|" + str(t[2]) + "|" + str(t[3]) + "|" +
                      (t[4].Bool() ? "ok" : "quirks"));
    }
  }
  return lines;
}

std::vector<std::string> ActualTokens(const std::string& input, TTesseloLexState state, const std::string& lastStartTag) {
  TTesseloTokenizer tokenizer(input);
  tokenizer.SetState(state);
  tokenizer.SetLastStartTagName(lastStartTag);
  std::vector<std::string> lines;
  bool lastWasText = false;
  TTesseloToken token;
  for (int guard = 0; guard < 1'000'000; ++guard) {
    tokenizer.NextToken(token);
    if (token.Kind == tkEof) break;
    if (token.Kind == tkCharacter) {
      if (lastWasText) lines.back() += token.Data;
      else lines.push_back("Character|" + token.Data);
      lastWasText = true;
      continue;
    }
    lastWasText = false;
    switch (token.Kind) {
      case tkStartTag: {
        std::string line = "StartTag|" + token.Name + "|";
        auto attributes = token.Attributes;
        std::sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
        for (const auto& a : attributes) line += a.Name + "=" + a.Value + ";";
        line += token.SelfClosing ? "|/" : "|";
        lines.push_back(line);
        break;
      }
      case tkEndTag:
        lines.push_back("EndTag|" + token.Name);
        break;
      case tkComment:
        lines.push_back("Comment|" + token.Data);
        break;
      case tkDoctype:
        lines.push_back("DOCTYPE|" + token.Name + "|" + token.PublicId + "|" + token.SystemId + "|" +
                        (token.ForceQuirks ? "quirks" : "ok"));
        break;
      default:
        break;
    }
  }
  return lines;
}

TTesseloLexState StateByName(const std::string& name) {
  static const std::map<std::string, TTesseloLexState> states = {
      {"Data state", lsData},           {"PLAINTEXT state", lsPlaintext},   {"RCDATA state", lsRcdata},
      {"RAWTEXT state", lsRawtext},     {"Script data state", lsScriptData}, {"CDATA section state", lsCdataSection},
  };
  return states.at(name);
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

struct TCase {
  std::string Input;
  std::string RawInput;  // as written in the file
  std::string InitialState;
  bool Escaped = false;
};

// A prescribed departure: a name, when it can apply, and how it changes the expectation.
struct TDeparture {
  const char* Name;
  std::function<bool(const TCase&)> Applies;
  std::function<void(TExpectOptions&)> Adjust;
};

// Lone surrogates cannot be written in UTF-8, the only input the tokenizer takes.
bool NotUtf8(const TCase& c) { return c.Escaped && HasSurrogateEscape(c.RawInput); }

const std::vector<TDeparture>& Departures() {
  static const std::vector<TDeparture> list = {
      {"lone surrogates cannot occur in UTF-8 input: the case runs without them", NotUtf8,
       [](TExpectOptions& o) { o.DropSurrogates = true; }},
      {"DOCTYPE identifiers: a missing one reads as empty", [](const TCase&) { return true; },
       [](TExpectOptions& o) { o.NullAsEmpty = true; }},
      {"NUL in the data state becomes U+FFFD", [](const TCase& c) { return c.InitialState == "Data state"; },
       [](TExpectOptions& o) { o.NulAsReplacement = true; }},
      {"NUL right after a dash sequence in a comment stays NUL", [](const TCase&) { return true; },
       [](TExpectOptions& o) { o.NulAfterCommentDash = true; }},
  };
  return list;
}

TEST(Html5libTokenizer, RunsEverySuiteCase) {
  ORV_REQUIRE_TEST_DATA(suite, "html5lib-tests/tokenizer");

  const std::vector<std::filesystem::path> files = html5lib::SuiteFiles(suite, ".test");

  // "<file> <index> [<initial state>] <outcome>" per case, compared with the committed list so
  // that a case that passes cannot turn into a departure unnoticed.
  const std::filesystem::path outcomesFile = "tests/html/html5lib-tokenizer-outcomes.txt";
  std::map<std::string, std::string> committed;
  {
    std::istringstream in(test::ReadFile(test::SourceDir() / outcomesFile));
    for (std::string l; std::getline(in, l);) {
      if (l.empty() || l[0] == '#' || l.find("] ") == std::string::npos) continue;
      committed[l.substr(0, l.find("] ") + 1)] = l.substr(l.find("] ") + 2);
    }
  }
  std::set<std::string> seen;
  std::string outcomes;

  html5lib::TSuiteTally total;
  std::map<std::string, html5lib::TSuiteTally> byFile;
  for (const auto& file : files) {
    const TJson root = TJson::Load(file);
    // xmlViolation.test holds "xmlViolationTests": expectations for coercing HTML to XML,
    // which this tokenizer does not do.
    if (!root.Has("tests")) continue;
    const std::string fileName = std::filesystem::relative(file, suite).generic_string();
    int index = -1;
    for (const TJson& t : root["tests"].Arr()) {
      ++index;
      TCase c;
      c.Escaped = t.Has("doubleEscaped") && t["doubleEscaped"].Bool();
      c.RawInput = t["input"].Str();
      c.Input = c.Escaped ? Unescape(c.RawInput) : c.RawInput;
      std::string lastStartTag;
      if (t.Has("lastStartTag")) lastStartTag = t["lastStartTag"].Str();
      std::vector<std::string> states = {"Data state"};
      if (t.Has("initialStates")) {
        states.clear();
        for (const auto& s : t["initialStates"].Arr()) states.push_back(s.Str());
      }
      for (const std::string& state : states) {
        c.InitialState = state;
        const std::string actual = Join(ActualTokens(c.Input, StateByName(state), lastStartTag));
        TExpectOptions options;
        std::string outcome;
        if (actual == Join(ExpectedTokens(t["output"], c.Escaped, options))) {
          outcome = "pass";
        } else {
          std::string applied;
          for (const TDeparture& d : Departures()) {
            if (!d.Applies(c)) continue;
            const std::string before = Join(ExpectedTokens(t["output"], c.Escaped, options));
            d.Adjust(options);
            const std::string after = Join(ExpectedTokens(t["output"], c.Escaped, options));
            if (after == before) continue;
            applied += applied.empty() ? d.Name : std::string(" + ") + d.Name;
            if (actual == after) {
              outcome = "departure " + applied;
              break;
            }
          }
        }
        const std::string id = fileName + " " + std::to_string(index) + " [" + state + "]";
        seen.insert(id);
        outcomes += id + " " + (outcome.empty() ? "failure" : outcome) + "\n";
        for (html5lib::TSuiteTally* tally : {&total, &byFile[fileName]}) {
          if (outcome == "pass") ++tally->Passed;
          else if (!outcome.empty()) tally->Departure(outcome.substr(10));
          else ++tally->Failed;
        }
        if (outcome.empty())
          ADD_FAILURE() << fileName << ": " << t["description"].Str() << " [" << state << "]\n"
                        << "input: " << c.Input << "\nexpected:\n"
                        << Join(ExpectedTokens(t["output"], c.Escaped, TExpectOptions{})) << "actual:\n"
                        << actual;
        const auto it = committed.find(id);
        if (it == committed.end())
          ADD_FAILURE() << id << ": no committed outcome in " << outcomesFile << " (now: " << outcome << ")";
        else if (!outcome.empty() && it->second != outcome)
          ADD_FAILURE() << id << ": the committed outcome is \"" << it->second << "\", now \"" << outcome << "\"";
      }
    }
  }
  for (const auto& [id, outcome] : committed)
    if (!seen.count(id)) ADD_FAILURE() << id << ": committed outcome for a case the suite does not hold";
  if (const char* write = std::getenv("ORV_HTML5LIB_TOKENIZER_OUTCOMES_OUT"); write && *write)
    std::ofstream(write) << outcomes;

  for (const auto& [file, tally] : byFile)
    std::printf("%s: %d passed, %d prescribed departures, %d failed\n", file.c_str(), tally.Passed, tally.Departed,
                tally.Failed);
  total.Print("tokenizer");
  EXPECT_EQ(total.Failed, 0);
}

}  // namespace
}  // namespace orv::tesselo
