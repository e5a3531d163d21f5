// The one value type of every CSS length, percentage, calc() result and length-valued
// keyword, and the pair of two lengths (a background size, a radius pair). Lengths are
// resolved to pixels by the document (absolute, font- and viewport-relative units) and by
// layout (percentages and calc() against the containing block, through CalcPercent).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

// V held within kTesseloMaxLength either way; NaN gives 0.
[[nodiscard]] float TesseloClampLength(float V);

// Two numbers of the same bits (0 and -0 differ, a NaN equals itself): values that nothing
// could tell apart, as kept styles are compared.
[[nodiscard]] inline bool TesseloSameBits(float A, float B) {
  return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B);
}
// Hash Value mixed into Hash.
[[nodiscard]] inline size_t TesseloHashMix(size_t Hash, size_t Value) {
  return (Hash ^ Value) * 0x100000001B3ull + (Hash >> 29);
}

class TTesseloCssLength {
public:
  TTesseloCssLength() = default;

  // A number with units.
  [[nodiscard]] static TTesseloCssLength Create(float Value, TTesseloCssUnits Units);
  // A calc() result of a pixel part and a percentage part, normalised: no percentage part
  // gives px, no pixel part gives a percentage, both give cssUnitsCalc. For a property that
  // takes no negative values the result is held at 0: at once when it has only one part,
  // and where it is resolved (CalcPercent) when it has both.
  [[nodiscard]] static TTesseloCssLength CreateCalc(float Px, float Percent, bool NonNegative = false);
  // A keyword (its index in the property's keyword list).
  [[nodiscard]] static TTesseloCssLength PredefValue(int32_t Keyword);

  [[nodiscard]] bool IsPredefined() const { return FIsPredefined; }
  // The keyword index; 0 when the length holds a number (whatever keyword it held before).
  [[nodiscard]] int32_t Predef() const { return FIsPredefined ? FPredef : 0; }
  // The number (the pixel part of a calc() length); 0 for a keyword.
  [[nodiscard]] float Val() const { return FIsPredefined ? 0.0f : FValue; }
  // The percentage part of a calc() length, in percent.
  [[nodiscard]] float CalcPercentCoeff() const { return FCalcPercent; }
  [[nodiscard]] TTesseloCssUnits Units() const { return FUnits; }

  // Resolved against Base where no font or viewport is needed: a keyword gives 0, a
  // percentage and the percentage part of calc() are taken of Base, and any other unit
  // gives its number unchanged (the caller converts those units).
  [[nodiscard]] float CalcPercent(float Base) const;

  // A number again; the old keyword index stays in the record but is hidden by Predef.
  void SetValue(float Value, TTesseloCssUnits Units);
  // A keyword; the old number and units stay in the record.
  void SetPredef(int32_t Keyword);
  // The number and the percentage part held within kTesseloMaxLength either way (NaN gives 0).
  void ClampToMaxLength();

  // Every part of the record equal, the hidden ones too, numbers bit for bit: two lengths
  // that nothing could tell apart.
  [[nodiscard]] bool Identical(const TTesseloCssLength& Other) const;
  [[nodiscard]] size_t Hash() const;

private:
  float FValue = 0;
  float FCalcPercent = 0;
  int32_t FPredef = 0;
  TTesseloCssUnits FUnits = TTesseloCssUnits::cssUnitsNone;
  bool FIsPredefined = false;
  bool FNonNegative = false;  // a calc() length whose resolved value is held at 0
};

struct TTesseloCssSize {
  TTesseloCssLength Width;
  TTesseloCssLength Height;

  [[nodiscard]] static TTesseloCssSize Create(const TTesseloCssLength& Width, const TTesseloCssLength& Height) {
    return {Width, Height};
  }
};

}  // namespace orv::tesselo
