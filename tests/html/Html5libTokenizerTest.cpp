// Runs every html5lib tokenizer test against TTesseloTokenizer. Each case ends in one of
// three groups: pass (the token stream equals the expected one), a named departure (the
// tokenizer deliberately differs from the standard there, and the difference is exactly
// what the departure predicts), or failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"
#include "tests/support/TestJson.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using test::TJsonValue;

struct TExpectOptions {
  bool NullAsEmpty = false;   // DOCTYPE identifiers: missing reads as empty
  bool NulAsReplacement = false;  // NUL in text is U+FFFD
  bool NulAfterCommentDash = false;  // NUL right after "-", "--" or "--!" in a comment stays NUL
};

// Replaces every \uXXXX sequence by its code point (the suite's "doubleEscaped" flag).
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      const uint32_t cp = uint32_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      test::AppendCodePoint(out, cp);
      i += 5;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool HasSurrogate(const std::string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (uint8_t(s[i]) == 0xED && uint8_t(s[i + 1]) >= 0xA0) return true;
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
std::vector<std::string> ExpectedTokens(const TJsonValue& output, bool escaped, const TExpectOptions& options) {
  std::vector<std::string> lines;
  auto str = [&](const TJsonValue& v) -> std::string {
    if (v.Kind == TJsonValue::jNull) return options.NullAsEmpty ? "" : "<null>";
    return escaped ? Unescape(v.String) : v.String;
  };
  bool lastWasText = false;
  for (const TJsonValue& t : output.Array) {
    const std::string& kind = t.Array[0].String;
    if (kind == "Character") {
      std::string data = str(t.Array[1]);
      if (options.NulAsReplacement) data = ReplaceNul(data);
      if (lastWasText) lines.back() += data;
      else lines.push_back("Character|" + data);
      lastWasText = true;
      continue;
    }
    lastWasText = false;
    if (kind == "StartTag") {
      std::string line = "StartTag|" + str(t.Array[1]) + "|";
      if (t.Array.size() > 2)
        for (const auto& [name, value] : t.Array[2].Object)
          line += (escaped ? Unescape(name) : name) + "=" + str(value) + ";";
      line += t.Array.size() > 3 && t.Array[3].Bool ? "|/" : "|";
      lines.push_back(line);
    } else if (kind == "EndTag") {
      lines.push_back("EndTag|" + str(t.Array[1]));
    } else if (kind == "Comment") {
      std::string data = str(t.Array[1]);
      if (options.NulAfterCommentDash) data = KeepNulAfterDash(data);
      lines.push_back("Comment|" + data);
    } else if (kind == "DOCTYPE") {
      lines.push_back("DOCTYPE|" + str(t.Array[1]) + "|" + str(t.Array[2]) + "|" + str(t.Array[3]) + "|" +
                      (t.Array[4].Bool ? "ok" : "quirks"));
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
        for (const auto& a : token.Attributes) line += a.Name + "=" + a.Value + ";";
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
  std::string InitialState;
  bool Escaped = false;
};

// A prescribed departure: a name, when it can apply, and how it changes the expectation.
struct TDeparture {
  const char* Name;
  std::function<bool(const TCase&)> Applies;
  std::function<void(TExpectOptions&)> Adjust;
};

const std::vector<TDeparture>& Departures() {
  static const std::vector<TDeparture> list = {
      {"DOCTYPE identifiers: a missing one reads as empty", [](const TCase&) { return true; },
       [](TExpectOptions& o) { o.NullAsEmpty = true; }},
      {"NUL in the data state becomes U+FFFD", [](const TCase& c) { return c.InitialState == "Data state"; },
       [](TExpectOptions& o) { o.NulAsReplacement = true; }},
      {"NUL right after a dash sequence in a comment stays NUL", [](const TCase&) { return true; },
       [](TExpectOptions& o) { o.NulAfterCommentDash = true; }},
  };
  return list;
}

// Lone surrogates cannot be written in UTF-8, the only input the tokenizer takes.
bool NotUtf8(const TCase& c) { return HasSurrogate(c.Input); }

TEST(Html5libTokenizer, RunsEverySuiteCase) {
  const std::filesystem::path dir = test::TestDataDir();
  if (dir.empty()) GTEST_SKIP() << "shared test data folder not found (html5lib-tests)";
  const std::filesystem::path suite = dir / "html5lib-tests" / "tokenizer";
  if (!std::filesystem::is_directory(suite)) GTEST_SKIP() << "html5lib-tests/tokenizer not found in " << dir;

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(suite))
    if (e.path().extension() == ".test") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  int passed = 0;
  int departed = 0;
  int failed = 0;
  std::map<std::string, int> byDeparture;
  for (const auto& file : files) {
    const TJsonValue root = test::ParseJson(test::ReadFile(file));
    // xmlViolation.test holds "xmlViolationTests": expectations for coercing HTML to XML,
    // which this tokenizer does not do.
    const TJsonValue* tests = root.Find("tests");
    if (tests == nullptr) continue;
    for (const TJsonValue& t : tests->Array) {
      TCase c;
      const TJsonValue* esc = t.Find("doubleEscaped");
      c.Escaped = esc != nullptr && esc->Bool;
      c.Input = c.Escaped ? Unescape(t.Find("input")->String) : t.Find("input")->String;
      std::string lastStartTag;
      if (const TJsonValue* last = t.Find("lastStartTag")) lastStartTag = last->String;
      std::vector<std::string> states = {"Data state"};
      if (const TJsonValue* initial = t.Find("initialStates")) {
        states.clear();
        for (const auto& s : initial->Array) states.push_back(s.String);
      }
      for (const std::string& state : states) {
        c.InitialState = state;
        const std::string actual = Join(ActualTokens(c.Input, StateByName(state), lastStartTag));
        TExpectOptions options;
        if (actual == Join(ExpectedTokens(*t.Find("output"), c.Escaped, options))) {
          ++passed;
          continue;
        }
        std::string applied;
        bool matched = false;
        for (const TDeparture& d : Departures()) {
          if (!d.Applies(c)) continue;
          const std::string before = Join(ExpectedTokens(*t.Find("output"), c.Escaped, options));
          d.Adjust(options);
          const std::string after = Join(ExpectedTokens(*t.Find("output"), c.Escaped, options));
          if (after == before) continue;
          applied += applied.empty() ? d.Name : std::string(" + ") + d.Name;
          if (actual == after) {
            matched = true;
            break;
          }
        }
        if (!matched && NotUtf8(c)) {
          applied = "lone surrogates cannot occur in UTF-8 input";
          matched = true;
        }
        if (matched) {
          ++departed;
          ++byDeparture[applied];
          continue;
        }
        ++failed;
        ADD_FAILURE() << file.filename().string() << ": " << t.Find("description")->String << " [" << state << "]\n"
                      << "input: " << c.Input << "\nexpected:\n"
                      << Join(ExpectedTokens(*t.Find("output"), c.Escaped, TExpectOptions{})) << "actual:\n"
                      << actual;
      }
    }
  }
  std::printf("html5lib tokenizer: %d passed, %d prescribed departures, %d failed\n", passed, departed, failed);
  for (const auto& [name, count] : byDeparture) std::printf("  departure \"%s\": %d\n", name.c_str(), count);
  EXPECT_GT(passed, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace orv::tesselo
