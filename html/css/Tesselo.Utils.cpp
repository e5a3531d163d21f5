/*
 * Byte-level string helpers: trimming, ASCII case folding, comparison, lookup in delimited lists
 * and a splitter that respects quotes and brackets. They keep no state; results are new strings,
 * numbers or tokens appended to the caller's vector. The list test is the index lookup with -1 as
 * its default.
 */
#include "html/css/Tesselo.Utils.h"

#include "base/Base.Strings.h"

namespace orv::tesselo {

std::string TesseloTrim(std::string_view S, std::string_view Chars) {
  const size_t first = S.find_first_not_of(Chars);
  if (first == std::string_view::npos) return {};
  const size_t last = S.find_last_not_of(Chars);
  return std::string(S.substr(first, last - first + 1));
}

std::string TesseloLowerCase(std::string S) {
  for (char& c : S) c = AsciiLower(c);
  return S;
}

bool TesseloEqualI(std::string_view A, std::string_view B) { return SameText(A, B); }

bool TesseloStrEqualNoCase(std::string_view S, std::string_view Lower) {
  if (S.size() != Lower.size()) return false;
  for (size_t i = 0; i < S.size(); ++i)
    if (AsciiLower(S[i]) != Lower[i]) return false;
  return true;
}

bool TesseloMatch(std::string_view S, int32_t Pos, std::string_view Sub) {
  const int64_t len = int64_t(S.size());
  int64_t pos = Pos;
  // Pos -1 becomes the last byte. Pos 0 becomes len + 1, where only an empty Sub can match.
  if (pos < 1) pos += len + 1;
  // Also keeps the substr below in range, since it throws when its start lies past the end. The
  // sum is done in 64 bits so that it cannot overflow.
  if (pos <= 0 || pos + int64_t(Sub.size()) - 1 > len) return false;
  return S.substr(size_t(pos - 1), Sub.size()) == Sub;
}

int32_t TesseloValueIndex(std::string_view Value, std::string_view List, int32_t Default, char Delim) {
  if (Value.empty() || List.empty()) return Default;
  int32_t index = 0;
  size_t start = 0;
  while (true) {
    const size_t end = List.find(Delim, start);
    const std::string_view item = List.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty item, as in "a;;b", still takes an index but never matches, because Value is not
    // empty here. "cm" in "%;in;cm" gives 2.
    if (item == Value) return index;
    if (end == std::string_view::npos) return Default;
    start = end + 1;
    ++index;
  }
}

bool TesseloValueInList(std::string_view Value, std::string_view List, char Delim) {
  return TesseloValueIndex(Value, List, -1, Delim) >= 0;
}

namespace {

// Position just past the closer of the protected stretch that opens at Open, or npos when
// the closer is missing.
size_t SkipQuoted(std::string_view s, size_t open) {
  const char q = s[open];
  char closer = q;
  if (q == '(') closer = ')';
  else if (q == '[') closer = ']';
  else if (q == '{') closer = '}';
  // Opener and closer are the same byte, so such stretches cannot nest and the next occurrence
  // ends them.
  if (closer == q) {
    const size_t end = s.find(q, open + 1);
    return end == std::string_view::npos ? end : end + 1;
  }
  int depth = 1;
  for (size_t i = open + 1; i < s.size(); ++i) {
    // Only brackets of the same kind are counted; quotes and other brackets inside are plain
    // bytes. "(a(b)c)" opened at 0 returns 7.
    if (s[i] == q) {
      ++depth;
    } else if (s[i] == closer && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void TesseloSplitString(std::string_view S, std::vector<std::string>& Tokens, std::string_view Delims,
                        std::string_view KeepDelims, std::string_view Quotes) {
  if (S.empty() || (Delims.empty() && KeepDelims.empty())) return;
  std::string separators;
  separators.append(Delims).append(KeepDelims).append(Quotes);
  size_t tokenStart = 0;
  size_t searchFrom = 0;
  while (true) {
    const size_t sep = S.find_first_of(separators, searchFrom);
    if (sep == std::string_view::npos) break;
    // Tested before the delimiters, so a byte in both sets acts as a quote. tokenStart stays put,
    // which keeps the stretch and its quotes in the current token: "a, f(b,c)" split at ", " with
    // "(" as quote gives "a" and "f(b,c)".
    if (Quotes.find(S[sep]) != std::string_view::npos) {
      searchFrom = SkipQuoted(S, sep);
      // Without a closer the rest of S, from tokenStart on, becomes the last token.
      if (searchFrom == std::string_view::npos) break;
      continue;
    }
    if (sep > tokenStart) Tokens.emplace_back(S.substr(tokenStart, sep - tokenStart));
    if (KeepDelims.find(S[sep]) != std::string_view::npos) Tokens.emplace_back(1, S[sep]);
    tokenStart = searchFrom = sep + 1;
  }
  if (tokenStart < S.size()) Tokens.emplace_back(S.substr(tokenStart));
}

}  // namespace orv::tesselo
