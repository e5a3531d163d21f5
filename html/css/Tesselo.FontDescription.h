// The description of one font of a document (the key of the document's font cache, what the
// container is asked to create) and the resolution of a CSS font-family list to one
// installed family. The generic families resolve to fontconfig's generic names, which
// fontconfig maps to installed fonts (the platform's own font names stand for them on Linux).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

struct TTesseloFontDescription {
  std::string Family;  // the computed font-family list, comma-separated as written
  float Size = 0;      // pixels
  uint8_t Style = 0;   // 0 normal, 1 italic
  uint8_t Variant = 0; // 0 normal, 1 small-caps
  int32_t Weight = 400;
  uint32_t DecorationLine = 0;
  TTesseloCssLength DecorationThickness;
  uint8_t DecorationStyle = 0;
  TTesseloWebColor DecorationColor = TTesseloWebColor::CurrentColor();
  std::string EmphasisStyle;
  TTesseloWebColor EmphasisColor = TTesseloWebColor::CurrentColor();
  uint32_t EmphasisPosition = 0;

  // Back to the defaults; DecorationThickness is left as it is.
  void Init();
  // The font-cache key. The decoration fields are not part of it: fonts that differ only in
  // decoration share one entry.
  [[nodiscard]] std::string Hash() const;
  // Whether Other is alike in every field of the key, without making the key's text.
  [[nodiscard]] bool SameKey(const TTesseloFontDescription& Other) const;
};

// Whether a family is installed.
using TTesseloFontCheckFunc = std::function<bool(const std::string& Family)>;

// The family the generic sans-serif family resolves to, and what an unresolved list gives.
inline constexpr std::string_view kTesseloDefaultFamily = "sans-serif";

// The first family of FamilyList (split at commas, trimmed, one pair of quotes removed)
// that IsAvailable accepts after the generic families are mapped; kTesseloDefaultFamily
// when none is (the check is not asked for it).
[[nodiscard]] std::string TesseloResolveFontFamily(std::string_view FamilyList, const TTesseloFontCheckFunc& IsAvailable);

}  // namespace orv::tesselo
