/*
 * Skips white space and prolog items at the start of a text and reports whether an svg tag comes
 * next; other text or another tag ends the search.
 */
#include "html/css/Tesselo.Html.h"

#include "base/Base.Strings.h"

namespace orv::tesselo {

bool TesseloIsLikelySvg(std::string_view Text) {
  if (Text.size() < 4) return false;
  size_t i = 0;
  // An unclosed item moves i to the end, so the answer is false.
  auto skipPast = [&](std::string_view closer) {
    const size_t end = Text.find(closer, i);
    i = end == std::string_view::npos ? Text.size() : end + closer.size();
  };
  while (i < Text.size()) {
    while (i < Text.size() && uint8_t(Text[i]) < 33) ++i;
    if (Text.size() - i >= 4 && Text[i] == '<' && SameText(Text.substr(i + 1, 3), "svg")) return true;
    if (Text.size() - i < 2 || Text[i] != '<') return false;
    if (Text[i + 1] == '?') {
      i += 2;
      skipPast("?>");
    } else if (Text.substr(i, 4) == "<!--") {
      i += 4;
      skipPast("-->");
    } else if (Text[i + 1] == '!') {
      i += 2;
      skipPast(">");
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace orv::tesselo
