/*
 * Turns colour texts into colour values and back, and converts HSL to RGB. The general parser
 * trims the text, then tries currentcolor, hexadecimal digits and the name table in that order, so
 * the name lookup decides the final result and what a failure leaves in the output. The names live
 * in a constant array that is decoded once, on first use, into a hash map shared by later lookups.
 */
#include "html/css/Tesselo.WebColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

namespace {

// Name must be lower case, because lookups fold their key before searching. Text must hold six or
// eight valid hexadecimal digits, as the decoder does not check them.
struct TNamedColorRow {
  const char* Name;
  const char* Text;  // RRGGBB or RRGGBBAA
};

// "transparent", then the named colours of CSS Color 4 in alphabetical order.
constexpr TNamedColorRow kNamedColors[] = {
  {"transparent", "00000000"},
  {"aliceblue", "f0f8ff"},
  {"antiquewhite", "faebd7"},
  {"aqua", "00ffff"},
  {"aquamarine", "7fffd4"},
  {"azure", "f0ffff"},
  {"beige", "f5f5dc"},
  {"bisque", "ffe4c4"},
  {"black", "000000"},
  {"blanchedalmond", "ffebcd"},
  {"blue", "0000ff"},
  {"blueviolet", "8a2be2"},
  {"brown", "a52a2a"},
  {"burlywood", "deb887"},
  {"cadetblue", "5f9ea0"},
  {"chartreuse", "7fff00"},
  {"chocolate", "d2691e"},
  {"coral", "ff7f50"},
  {"cornflowerblue", "6495ed"},
  {"cornsilk", "fff8dc"},
  {"crimson", "dc143c"},
  {"cyan", "00ffff"},
  {"darkblue", "00008b"},
  {"darkcyan", "008b8b"},
  {"darkgoldenrod", "b8860b"},
  {"darkgray", "a9a9a9"},
  {"darkgreen", "006400"},
  {"darkgrey", "a9a9a9"},
  {"darkkhaki", "bdb76b"},
  {"darkmagenta", "8b008b"},
  {"darkolivegreen", "556b2f"},
  {"darkorange", "ff8c00"},
  {"darkorchid", "9932cc"},
  {"darkred", "8b0000"},
  {"darksalmon", "e9967a"},
  {"darkseagreen", "8fbc8f"},
  {"darkslateblue", "483d8b"},
  {"darkslategray", "2f4f4f"},
  {"darkslategrey", "2f4f4f"},
  {"darkturquoise", "00ced1"},
  {"darkviolet", "9400d3"},
  {"deeppink", "ff1493"},
  {"deepskyblue", "00bfff"},
  {"dimgray", "696969"},
  {"dimgrey", "696969"},
  {"dodgerblue", "1e90ff"},
  {"firebrick", "b22222"},
  {"floralwhite", "fffaf0"},
  {"forestgreen", "228b22"},
  {"fuchsia", "ff00ff"},
  {"gainsboro", "dcdcdc"},
  {"ghostwhite", "f8f8ff"},
  {"gold", "ffd700"},
  {"goldenrod", "daa520"},
  {"gray", "808080"},
  {"green", "008000"},
  {"greenyellow", "adff2f"},
  {"grey", "808080"},
  {"honeydew", "f0fff0"},
  {"hotpink", "ff69b4"},
  {"indianred", "cd5c5c"},
  {"indigo", "4b0082"},
  {"ivory", "fffff0"},
  {"khaki", "f0e68c"},
  {"lavender", "e6e6fa"},
  {"lavenderblush", "fff0f5"},
  {"lawngreen", "7cfc00"},
  {"lemonchiffon", "fffacd"},
  {"lightblue", "add8e6"},
  {"lightcoral", "f08080"},
  {"lightcyan", "e0ffff"},
  {"lightgoldenrodyellow", "fafad2"},
  {"lightgray", "d3d3d3"},
  {"lightgreen", "90ee90"},
  {"lightgrey", "d3d3d3"},
  {"lightpink", "ffb6c1"},
  {"lightsalmon", "ffa07a"},
  {"lightseagreen", "20b2aa"},
  {"lightskyblue", "87cefa"},
  {"lightslategray", "778899"},
  {"lightslategrey", "778899"},
  {"lightsteelblue", "b0c4de"},
  {"lightyellow", "ffffe0"},
  {"lime", "00ff00"},
  {"limegreen", "32cd32"},
  {"linen", "faf0e6"},
  {"magenta", "ff00ff"},
  {"maroon", "800000"},
  {"mediumaquamarine", "66cdaa"},
  {"mediumblue", "0000cd"},
  {"mediumorchid", "ba55d3"},
  {"mediumpurple", "9370db"},
  {"mediumseagreen", "3cb371"},
  {"mediumslateblue", "7b68ee"},
  {"mediumspringgreen", "00fa9a"},
  {"mediumturquoise", "48d1cc"},
  {"mediumvioletred", "c71585"},
  {"midnightblue", "191970"},
  {"mintcream", "f5fffa"},
  {"mistyrose", "ffe4e1"},
  {"moccasin", "ffe4b5"},
  {"navajowhite", "ffdead"},
  {"navy", "000080"},
  {"oldlace", "fdf5e6"},
  {"olive", "808000"},
  {"olivedrab", "6b8e23"},
  {"orange", "ffa500"},
  {"orangered", "ff4500"},
  {"orchid", "da70d6"},
  {"palegoldenrod", "eee8aa"},
  {"palegreen", "98fb98"},
  {"paleturquoise", "afeeee"},
  {"palevioletred", "db7093"},
  {"papayawhip", "ffefd5"},
  {"peachpuff", "ffdab9"},
  {"peru", "cd853f"},
  {"pink", "ffc0cb"},
  {"plum", "dda0dd"},
  {"powderblue", "b0e0e6"},
  {"purple", "800080"},
  {"rebeccapurple", "663399"},
  {"red", "ff0000"},
  {"rosybrown", "bc8f8f"},
  {"royalblue", "4169e1"},
  {"saddlebrown", "8b4513"},
  {"salmon", "fa8072"},
  {"sandybrown", "f4a460"},
  {"seagreen", "2e8b57"},
  {"seashell", "fff5ee"},
  {"sienna", "a0522d"},
  {"silver", "c0c0c0"},
  {"skyblue", "87ceeb"},
  {"slateblue", "6a5acd"},
  {"slategray", "708090"},
  {"slategrey", "708090"},
  {"snow", "fffafa"},
  {"springgreen", "00ff7f"},
  {"steelblue", "4682b4"},
  {"tan", "d2b48c"},
  {"teal", "008080"},
  {"thistle", "d8bfd8"},
  {"tomato", "ff6347"},
  {"turquoise", "40e0d0"},
  {"violet", "ee82ee"},
  {"wheat", "f5deb3"},
  {"white", "ffffff"},
  {"whitesmoke", "f5f5f5"},
  {"yellow", "ffff00"},
  {"yellowgreen", "9acd32"},
};

// The value of one hexadecimal digit in either case, or -1 for any other character; code that
// reads outside text must test for the negative result before combining digits.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

TTesseloWebColor DecodeTableColor(std::string_view Text) {
  // Two digits make one byte: "f0" gives 15 * 16 + 0 = 240.
  auto byte = [&](size_t I) { return static_cast<uint8_t>(HexDigit(Text[I]) * 16 + HexDigit(Text[I + 1])); };
  // Six digits mean an opaque colour. "transparent" is spelled with eight so that its alpha
  // becomes 0.
  return TTesseloWebColor::Create(byte(0), byte(2), byte(4), Text.size() >= 8 ? byte(6) : 255);
}

const std::unordered_map<std::string_view, TTesseloWebColor>& NamedColors() {
  // Built on the first call, which C++ makes thread-safe for a local static. The map is never
  // deleted, so the returned reference stays valid even while other statics are destroyed at exit.
  // Its keys are views of the string literals in the array, which live as long as the program.
  static const auto* const table = [] {
    auto* m = new std::unordered_map<std::string_view, TTesseloWebColor>();
    for (const TNamedColorRow& row : kNamedColors) m->emplace(row.Name, DecodeTableColor(row.Text));  // first wins
    return m;
  }();
  return *table;
}

}  // namespace

std::string TTesseloWebColor::ToString() const {
  // Eight digits and the terminating zero; a longer format needs a larger buffer.
  char buf[9];
  // Opaque red gives "FF0000FF", and red with alpha 0 gives "FF0000". IsCurrentColor is not
  // written, so currentColor and opaque black give the same text.
  if (A != 0)
    std::snprintf(buf, sizeof buf, "%.2X%.2X%.2X%.2X", R, G, B, A);
  else
    std::snprintf(buf, sizeof buf, "%.2X%.2X%.2X", R, G, B);
  return buf;
}

bool TesseloParseHashColorString(std::string_view S, TTesseloWebColor& C) {
  std::string_view digits = S;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  const size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  // Alpha starts at 255 and is overwritten only by the 4 and 8 digit forms.
  uint8_t v[4] = {0, 0, 0, 255};
  if (n <= 4) {
    for (size_t i = 0; i < n; ++i) {
      const int d = HexDigit(digits[i]);
      if (d < 0) return false;
      // Multiplying by 17 doubles the digit: "8" becomes 8 * 17 = 136, which is 0x88, and "f"
      // becomes 255.
      v[i] = static_cast<uint8_t>(d * 17);
    }
  } else {
    // n is 6 or 8 here, so digits[i + 1] is always in range.
    for (size_t i = 0; i < n; i += 2) {
      const int hi = HexDigit(digits[i]);
      const int lo = HexDigit(digits[i + 1]);
      if (hi < 0 || lo < 0) return false;
      v[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
  }
  // Written only after all digits have passed, which keeps C untouched on failure.
  C = TTesseloWebColor::Create(v[0], v[1], v[2], v[3]);
  return true;
}

bool TesseloParseNamedColor(std::string_view S, TTesseloWebColor& C) {
  const std::string key = TesseloLowerCase(std::string(S));
  const auto& table = NamedColors();
  const auto it = table.find(key);
  if (it == table.end()) {
    // Callers that ignore the result get transparent black here, not their earlier colour.
    C = TTesseloWebColor{};
    return false;
  }
  C = it->second;
  return true;
}

bool TesseloParseColorString(std::string_view S, TTesseloWebColor& C) {
  const std::string text = TesseloTrim(S, " \n\r\t\f");
  if (text.empty()) return false;
  if (TesseloEqualI(text, "currentcolor")) {
    // The channels of this value are only a placeholder, so users must look at IsCurrentColor
    // before reading them.
    C = TTesseloWebColor::CurrentColor();
    return true;
  }
  // The "#" is optional, so "fff" is accepted too. Trying digits first hides no colour name, since
  // no name in the table consists of hexadecimal digits alone.
  if (TesseloParseHashColorString(text, C)) return true;
  return TesseloParseNamedColor(text, C);
}

void TesseloHslToRgb(float H, float S, float L, float& R, float& G, float& B) {
  // Wraps the hue into one turn, negative angles included: -30 becomes 330 and 480 becomes 120.
  H = H - 360.0f * std::floor(H / 360.0f);
  if (H < 0) H += 360.0f;
  S /= 100.0f;
  L /= 100.0f;
  // The largest distance a component can have from L. It shrinks to 0 at L 0 and 1, where the
  // result is black or white whatever the hue.
  const float a = S * std::min(L, 1.0f - L);
  // One formula serves all three channels; n shifts the hue circle, counted in twelfths, for each
  // of them. For H 120, S 100, L 50, a is 0.5: red has k 4 and gives 0.5 - 0.5 = 0, green has k 12
  // wrapped to 0 and gives 0.5 + 0.5 = 1, blue has k 8 and gives 0.
  auto component = [&](float n) {
    float k = n + H / 30.0f;
    k = k - 12.0f * std::floor(k / 12.0f);
    // S and L are not clamped, so percentages outside 0 to 100 can give components outside 0 to 1.
    return L - a * std::max(-1.0f, std::min({k - 3.0f, 9.0f - k, 1.0f}));
  };
  R = component(0);
  G = component(8);
  B = component(4);
}

}  // namespace orv::tesselo
