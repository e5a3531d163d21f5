/*
 * Resets, compares and keys font descriptions, and picks an installed family for a font-family
 * list. The text from Hash and the comparison in SameKey cover the same fields, so a field added
 * to one has to be added to the other. TesseloResolveFontFamily tries the listed names in order
 * and passes each through MapFamily before the availability check.
 */
#include "html/css/Tesselo.FontDescription.h"

#include <charconv>

#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

// The values repeat the member initialisers of the struct, so a default has to be changed in both
// places.
void TTesseloFontDescription::Init() {
  Family.clear();
  Size = 0;
  Style = 0;
  Variant = 0;
  Weight = 400;
  DecorationLine = 0;
  DecorationStyle = 0;
  DecorationColor = TTesseloWebColor::CurrentColor();
  EmphasisStyle.clear();
  EmphasisColor = TTesseloWebColor::CurrentColor();
  EmphasisPosition = 0;
}

std::string TTesseloFontDescription::Hash() const {
  char size[32];
  const auto res = std::to_chars(size, size + sizeof size, Size);  // shortest text: 16, 13.5
  std::string s = Family;
  s += ":sz=";
  s.append(size, res.ptr);
  s += ":st=" + std::to_string(Style);
  s += ":va=" + std::to_string(Variant);
  s += ":w=" + std::to_string(Weight);
  s += ":ephs=" + EmphasisStyle;
  s += ":ephc=" + EmphasisColor.ToString();
  s += ":ephp=" + std::to_string(EmphasisPosition);
  return s;
}

bool TTesseloFontDescription::SameKey(const TTesseloFontDescription& Other) const {
  const auto sameColor = [](const TTesseloWebColor& A, const TTesseloWebColor& B) {
    return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A && A.IsCurrentColor == B.IsCurrentColor;
  };
  // Numbers and colours come first, so the strings are compared only when all the rest agrees.
  return Size == Other.Size && Style == Other.Style && Variant == Other.Variant && Weight == Other.Weight &&
         EmphasisPosition == Other.EmphasisPosition && sameColor(EmphasisColor, Other.EmphasisColor) &&
         Family == Other.Family && EmphasisStyle == Other.EmphasisStyle;
}

namespace {

// The CSS generic families and the fontconfig names that stand for them.
struct TGenericFamily {
  std::string_view Css;
  std::string_view Platform;
};

constexpr TGenericFamily kGenericFamilies[] = {
    {"monospace", "monospace"}, {"sans-serif", kTesseloDefaultFamily}, {"serif", "serif"},
    {"cursive", "cursive"},     {"fantasy", "fantasy"},                {"system-ui", "system-ui"},
};

std::string MapFamily(std::string Name) {
  for (const TGenericFamily& g : kGenericFamilies)
    if (TesseloEqualI(Name, g.Css)) return std::string(g.Platform);
  return Name;
}

// Spaces and control characters, as a trim of a family name removes them.
bool IsBlank(char C) { return uint8_t(C) <= ' '; }

}  // namespace

std::string TesseloResolveFontFamily(std::string_view FamilyList, const TTesseloFontCheckFunc& IsAvailable) {
  size_t start = 0;
  // The last part ends at size() and moves start one past it, which ends the loop: in "Foo, serif"
  // (10 characters) the parts start at 0 and 4, then start is 11.
  while (start <= FamilyList.size()) {
    size_t end = FamilyList.find(',', start);
    if (end == std::string_view::npos) end = FamilyList.size();
    std::string_view part = FamilyList.substr(start, end - start);
    start = end + 1;
    while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    // A lone quote character is left in place, since size() - 2 would wrap around for it.
    if (part.size() > 1 && (part.front() == '"' || part.front() == '\'')) part = part.substr(1, part.size() - 2);
    const std::string mapped = MapFamily(std::string(part));
    // Calling an empty std::function throws, so a missing check counts as accepting nothing.
    if (!mapped.empty() && IsAvailable && IsAvailable(mapped)) return mapped;
  }
  return std::string(kTesseloDefaultFamily);
}

}  // namespace orv::tesselo
