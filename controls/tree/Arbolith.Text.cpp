#include "controls/tree/Arbolith.Text.h"

#include <vector>

namespace orv::arbolith {

namespace {

bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

}  // namespace

size_t Utf8Length(std::string_view S) {
  size_t n = 0;
  for (char c : S)
    if (!IsContinuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

size_t Utf8PrefixBytes(std::string_view S, size_t Count) {
  size_t i = 0;
  while (i < S.size()) {
    if (!IsContinuation(static_cast<unsigned char>(S[i]))) {
      if (Count == 0) return i;
      --Count;
    }
    ++i;
  }
  return i;
}

std::string ShortenString(TTextMeasurer& DC, std::string_view S, int32_t Width, int32_t EllipsisWidth) {
  const size_t len = Utf8Length(S);
  if (len == 0 || Width < 1) return {};
  if (EllipsisWidth == 0) EllipsisWidth = DC.TextExtent("...").cx;
  if (EllipsisWidth >= Width) return {};
  size_t lo = 0;
  size_t hi = len - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    const int32_t w = DC.TextExtent(S.substr(0, Utf8PrefixBytes(S, mid))).cx;
    if (static_cast<int64_t>(w) + EllipsisWidth <= Width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(S.substr(0, Utf8PrefixBytes(S, lo))) + "...";
}

void GetStringDrawRect(TTextMeasurer& DC, std::string_view S, TRect& Bounds, uint32_t DrawFormat) {
  Bounds.Right = Bounds.Left + 1;
  Bounds.Bottom = Bounds.Top + 1;
  DC.CalcTextRect(S, Bounds, DrawFormat | DT_CALCRECT);
}

std::string WrapString(TTextMeasurer& DC, std::string_view S, const TRect& Bounds, bool RTL, uint32_t DrawFormat) {
  size_t first = 0;
  size_t last = S.size();
  while (first < last && static_cast<unsigned char>(S[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(S[last - 1]) < 33) --last;
  const std::string_view text = S.substr(first, last - first);
  if (text.empty()) return {};

  const int32_t maxWidth = Bounds.Right - Bounds.Left;
  auto fits = [&](std::string_view Candidate) {
    TRect r{};
    GetStringDrawRect(DC, Candidate, r, DrawFormat);
    return maxWidth >= r.Right;
  };

  // Byte offset of every code point of the text (and of its end). Words are ranges of code
  // points, so a broken word's rest and any piece of it are taken without copying or counting.
  std::vector<size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) offsets.push_back(i);
  offsets.push_back(text.size());
  struct TWord {
    size_t Begin;  // code point indexes
    size_t End;
  };
  auto bytes = [&](size_t Begin, size_t End) { return text.substr(offsets[Begin], offsets[End] - offsets[Begin]); };
  std::vector<TWord> words;
  size_t start = 0;
  for (size_t c = 0; c < offsets.size(); ++c)
    if (c + 1 == offsets.size() || text[offsets[c]] == ' ') {
      words.push_back({start, c});
      start = c + 1;
    }

  // Words are consumed from the front (left to right) or from the back (right to left).
  std::vector<TWord> pending(words.rbegin(), words.rend());
  if (RTL) pending = words;
  std::string result;
  while (!pending.empty()) {
    std::string line;
    bool hasWord = false;
    while (!pending.empty()) {
      TWord& word = pending.back();
      const std::string_view whole = bytes(word.Begin, word.End);
      if (hasWord) {
        std::string candidate = RTL ? std::string(whole) + " " + line : line + " " + std::string(whole);
        if (!fits(candidate)) break;
        line = std::move(candidate);
        pending.pop_back();
        continue;
      }
      const size_t count = word.End - word.Begin;
      if (count <= 2) {
        // Too short to break: it goes whole, and ends the line when it does not fit.
        line = std::string(whole);
        hasWord = true;
        pending.pop_back();
        if (!fits(line)) break;
        continue;
      }
      // The first word of a line: its first (right to left: last) K code points.
      auto piece = [&](size_t K) { return RTL ? bytes(word.End - K, word.End) : bytes(word.Begin, word.Begin + K); };
      // How much fits is found by doubling and then halving, so a long word costs the
      // measuring of what it places on each line rather than of every length it has.
      size_t fitting = 0;  // the longest piece known to fit (0: none yet)
      size_t failing = 0;  // the shortest piece known not to fit (0: none yet)
      for (size_t probe = 2; probe < count; probe *= 2) {
        if (!fits(piece(probe))) {
          failing = probe;
          break;
        }
        fitting = probe;
      }
      if (failing == 0) {
        if (fits(whole)) {
          line = std::string(whole);
          hasWord = true;
          pending.pop_back();
          continue;
        }
        failing = count;
      }
      // The largest K below the word's length whose piece fits; 1 when not even 2 fit.
      size_t keep = 1;
      if (fitting != 0) {
        while (failing - fitting > 1) {
          const size_t mid = fitting + (failing - fitting) / 2;
          if (fits(piece(mid))) fitting = mid;
          else failing = mid;
        }
        keep = fitting;
      }
      line = std::string(piece(keep));
      if (RTL) word.End -= keep;
      else word.Begin += keep;
      break;
    }
    result += line;
    result += '\n';
  }
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

}  // namespace orv::arbolith
