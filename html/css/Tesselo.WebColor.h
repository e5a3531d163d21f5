// The engine's colour value and the colour forms that need no functional notation:
// currentcolor, hexadecimal colours and the named colours, plus the HSL conversion that
// the functional-notation parser uses. Parsers report failure by returning false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::tesselo {

struct TTesseloWebColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;  // opacity, 255 opaque
  // currentColor: stands for the element's computed color and is resolved by the code that
  // uses the colour; R, G, B, A then hold opaque black.
  bool IsCurrentColor = false;

  [[nodiscard]] static constexpr TTesseloWebColor Create(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
    return {R, G, B, A, false};
  }
  [[nodiscard]] static constexpr TTesseloWebColor Transparent() { return {0, 0, 0, 0, false}; }
  [[nodiscard]] static constexpr TTesseloWebColor Black() { return {0, 0, 0, 255, false}; }
  [[nodiscard]] static constexpr TTesseloWebColor CreateCurrentColor() { return {0, 0, 0, 255, true}; }
  [[nodiscard]] static constexpr TTesseloWebColor CurrentColor() { return CreateCurrentColor(); }

  // Compares R, G, B and A only: currentColor equals Black.
  [[nodiscard]] friend constexpr bool operator==(const TTesseloWebColor& X, const TTesseloWebColor& Y) {
    return X.R == Y.R && X.G == Y.G && X.B == Y.B && X.A == Y.A;
  }

  // Upper-case hexadecimal without "#": RRGGBBAA, or RRGGBB when A is 0 (a key that only
  // has to tell colours apart, not a CSS text).
  [[nodiscard]] std::string ToString() const;
};

// A hexadecimal colour of 3, 4, 6 or 8 digits, with or without a leading "#". On failure C
// is left as it was.
[[nodiscard]] bool TesseloParseHashColorString(std::string_view S, TTesseloWebColor& C);
// A named colour in any ASCII case, not trimmed. On failure C becomes all zero.
[[nodiscard]] bool TesseloParseNamedColor(std::string_view S, TTesseloWebColor& C);
// currentcolor, a hexadecimal or a named colour, after trimming white space. An empty text
// leaves C as it was; any other failure zeroes it.
[[nodiscard]] bool TesseloParseColorString(std::string_view S, TTesseloWebColor& C);
// HSL (H in degrees, S and L in percent) to R, G, B in 0 to 1.
void TesseloHslToRgb(float H, float S, float L, float& R, float& G, float& B);

}  // namespace orv::tesselo
