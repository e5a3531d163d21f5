/*
 * Builds, changes, resolves and compares the one length record. The record can hold a number and a
 * keyword at once, and FIsPredefined decides which of them counts. Identical and Hash ignore that
 * distinction and read the raw fields.
 */
#include "html/css/Tesselo.CssLength.h"

#include <algorithm>
#include <cmath>

#include "html/css/Tesselo.Limits.h"

namespace orv::tesselo {

float TesseloClampLength(float V) {
  // NaN is tested first because std::clamp would pass it through.
  return std::isnan(V) ? 0.0f : std::clamp(V, -kTesseloMaxLength, kTesseloMaxLength);
}

TTesseloCssLength TTesseloCssLength::Create(float Value, TTesseloCssUnits Units) {
  TTesseloCssLength l;
  l.FValue = Value;
  l.FUnits = Units;
  return l;
}

TTesseloCssLength TTesseloCssLength::CreateCalc(float Px, float Percent, bool NonNegative) {
  if (Percent == 0) return Create(NonNegative ? std::max(Px, 0.0f) : Px, TTesseloCssUnits::cssUnitsPx);
  if (Px == 0) return Create(NonNegative ? std::max(Percent, 0.0f) : Percent, TTesseloCssUnits::cssUnitsPercentage);
  TTesseloCssLength l = Create(Px, TTesseloCssUnits::cssUnitsCalc);
  l.FCalcPercent = Percent;
  // The sign of a mixed sum depends on the base, so only the flag is stored: -20px + 50% resolves
  // to -10, held at 0, for a base of 20, but to 30 for a base of 100.
  l.FNonNegative = NonNegative;
  return l;
}

TTesseloCssLength TTesseloCssLength::PredefValue(int32_t Keyword) {
  TTesseloCssLength l;
  l.FPredef = Keyword;
  l.FIsPredefined = true;
  return l;
}

float TTesseloCssLength::CalcPercent(float Base) const {
  // Comes before the units, which may be left over from an earlier number.
  if (FIsPredefined) return 0;
  switch (FUnits) {
    case TTesseloCssUnits::cssUnitsCalc: {
      const float v = TesseloClampLength(FValue + Base * FCalcPercent / 100.0f);
      return FNonNegative ? std::max(v, 0.0f) : v;
    }
    case TTesseloCssUnits::cssUnitsPercentage:
      return TesseloClampLength(Base * FValue / 100.0f);
    default:
      return FValue;
  }
}

void TTesseloCssLength::SetValue(float Value, TTesseloCssUnits Units) {
  FValue = Value;
  FUnits = Units;
  // Cleared so that no part of an earlier calc() stays behind to make equal numbers differ in
  // Identical.
  FCalcPercent = 0;
  FNonNegative = false;
  FIsPredefined = false;
}

void TTesseloCssLength::ClampToMaxLength() {
  FValue = TesseloClampLength(FValue);
  FCalcPercent = TesseloClampLength(FCalcPercent);
}

void TTesseloCssLength::SetPredef(int32_t Keyword) {
  FPredef = Keyword;
  FCalcPercent = 0;
  FIsPredefined = true;
}

bool TTesseloCssLength::Identical(const TTesseloCssLength& Other) const {
  return TesseloSameBits(FValue, Other.FValue) && TesseloSameBits(FCalcPercent, Other.FCalcPercent) &&
         FPredef == Other.FPredef && FUnits == Other.FUnits && FIsPredefined == Other.FIsPredefined &&
         FNonNegative == Other.FNonNegative;
}

size_t TTesseloCssLength::Hash() const {
  size_t h = std::bit_cast<uint32_t>(FValue);
  h = TesseloHashMix(h, std::bit_cast<uint32_t>(FCalcPercent));
  h = TesseloHashMix(h, size_t(uint32_t(FPredef)));
  // Units times 4 leaves the two low bits to the flags, so the sum is distinct for each
  // combination. The hash covers the same six fields as Identical, so identical lengths hash
  // alike.
  return TesseloHashMix(h, size_t(FUnits) * 4 + (FIsPredefined ? 2 : 0) + (FNonNegative ? 1 : 0));
}

}  // namespace orv::tesselo
