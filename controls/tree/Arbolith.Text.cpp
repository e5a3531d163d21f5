#include "controls/tree/Arbolith.Text.h"

#include <vector>

namespace orv::arbolith {

namespace {

bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

// The word split into code points (each a byte range of the word).
std::vector<std::string_view> CodePoints(std::string_view S) {
  std::vector<std::string_view> result;
  size_t i = 0;
  while (i < S.size()) {
    size_t j = i + 1;
    while (j < S.size() && IsContinuation(static_cast<unsigned char>(S[j]))) ++j;
    result.push_back(S.substr(i, j - i));
    i = j;
  }
  return result;
}

std::string Join(const std::vector<std::string_view>& Parts, size_t From, size_t To) {
  std::string result;
  for (size_t i = From; i < To; ++i) result += Parts[i];
  return result;
}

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

  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ' ') {
      words.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }

  // Words are consumed from the front (left to right) or from the back (right to left).
  std::vector<std::string> pending(words.rbegin(), words.rend());
  if (RTL) pending = words;
  std::string result;
  while (!pending.empty()) {
    std::string line;
    bool hasWord = false;
    while (!pending.empty()) {
      std::string& word = pending.back();
      std::string candidate = !hasWord ? word : (RTL ? word + " " + line : line + " " + word);
      if (fits(candidate)) {
        line = std::move(candidate);
        hasWord = true;
        pending.pop_back();
        continue;
      }
      if (hasWord) break;
      // The word alone does not fit: keep as many code points as fit (at least one).
      const std::vector<std::string_view> cps = CodePoints(word);
      if (cps.size() <= 2) {
        line = word;
        pending.pop_back();
        break;
      }
      size_t keep = 1;
      for (size_t k = cps.size() - 1; k >= 2; --k) {
        const std::string part = RTL ? Join(cps, cps.size() - k, cps.size()) : Join(cps, 0, k);
        if (fits(part)) {
          keep = k;
          break;
        }
      }
      if (RTL) {
        line = Join(cps, cps.size() - keep, cps.size());
        word = Join(cps, 0, cps.size() - keep);
      } else {
        line = Join(cps, 0, keep);
        word = Join(cps, keep, cps.size());
      }
      break;
    }
    result += line;
    result += '\n';
  }
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

}  // namespace orv::arbolith
