/*
 * Checks a CSS length that holds either a keyword index or a number with a unit, plus a percentage
 * part for calc values. The first test builds lengths through the factories and compares every
 * accessor, then resolves each length against a base. The second pushes one object through a
 * series of setters, so each expectation there depends on the calls before it. Its last state then
 * feeds the size check at the end.
 */
#include "html/css/Tesselo.CssLength.h"

#include <gtest/gtest.h>

namespace orv::tesselo {
namespace {

using enum TTesseloCssUnits;

struct TLengthCase {
  const char* Name;
  TTesseloCssLength Length;
  TTesseloCssUnits Units;
  float Val;
  float CalcPercentCoeff;
  bool IsPredefined;
  int32_t Predef;
  float Base;
  float Resolved;  // CalcPercent(Base)
};

TEST(CssLengthTest, ConstructorsAndResolution) {
  // CreateCalc keeps the calc unit only when both parts are nonzero; with one part zero it gives
  // plain px or a plain percentage, and with both zero it gives px. CalcPercent adds the parts: 10
  // + 50% of 200 = 110, and -20 + 10% of 100 = -10, so a negative result is not clamped.
  const TLengthCase cases[] = {
      {"calc px only", TTesseloCssLength::CreateCalc(10, 0), cssUnitsPx, 10, 0, false, 0, 200, 10},
      {"calc percent only", TTesseloCssLength::CreateCalc(0, 50), cssUnitsPercentage, 50, 0, false, 0, 200, 100},
      {"calc both", TTesseloCssLength::CreateCalc(10, 50), cssUnitsCalc, 10, 50, false, 0, 200, 110},
      {"calc negative parts", TTesseloCssLength::CreateCalc(-20, 10), cssUnitsCalc, -20, 10, false, 0, 100, -10},
      {"calc zero", TTesseloCssLength::CreateCalc(0, 0), cssUnitsPx, 0, 0, false, 0, 200, 0},
      {"percentage", TTesseloCssLength::Create(25, cssUnitsPercentage), cssUnitsPercentage, 25, 0, false, 0, 400, 100},
      {"em stays for the caller", TTesseloCssLength::Create(12, cssUnitsEm), cssUnitsEm, 12, 0, false, 0, 400, 12},
      {"px", TTesseloCssLength::Create(3.5f, cssUnitsPx), cssUnitsPx, 3.5f, 0, false, 0, 400, 3.5f},
      {"bare number", TTesseloCssLength::Create(2, cssUnitsNone), cssUnitsNone, 2, 0, false, 0, 400, 2},
      {"keyword", TTesseloCssLength::PredefValue(3), cssUnitsNone, 0, 0, true, 3, 400, 0},
      {"default", TTesseloCssLength(), cssUnitsNone, 0, 0, false, 0, 400, 0},
  };
  for (const TLengthCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Length.Units(), c.Units);
    EXPECT_FLOAT_EQ(c.Length.Val(), c.Val);
    EXPECT_FLOAT_EQ(c.Length.CalcPercentCoeff(), c.CalcPercentCoeff);
    EXPECT_EQ(c.Length.IsPredefined(), c.IsPredefined);
    EXPECT_EQ(c.Length.Predef(), c.Predef);
    EXPECT_FLOAT_EQ(c.Length.CalcPercent(c.Base), c.Resolved);
  }
}

// Switching between a keyword and a number keeps the other half in the record, hidden.
TEST(CssLengthTest, SetValueAndSetPredefHideTheOtherHalf) {
  TTesseloCssLength l = TTesseloCssLength::PredefValue(4);
  l.SetValue(7, cssUnitsPx);
  EXPECT_FALSE(l.IsPredefined());
  EXPECT_EQ(l.Predef(), 0);
  EXPECT_EQ(l.Val(), 7);
  l.SetPredef(2);
  EXPECT_TRUE(l.IsPredefined());
  EXPECT_EQ(l.Predef(), 2);
  EXPECT_EQ(l.Val(), 0);
  EXPECT_EQ(l.Units(), cssUnitsPx);  // kept, though a keyword shows no number
  EXPECT_EQ(l.CalcPercent(100), 0);
  l.SetValue(1, cssUnitsEm);
  EXPECT_EQ(l.Val(), 1);
  EXPECT_EQ(l.Units(), cssUnitsEm);

  // A calc length set to a plain number loses its percentage part.
  TTesseloCssLength c = TTesseloCssLength::CreateCalc(10, 50);
  c.SetValue(25, cssUnitsPercentage);
  EXPECT_EQ(c.CalcPercentCoeff(), 0);
  EXPECT_EQ(c.CalcPercent(200), 50);
  // Rebuilt because SetValue has already cleared the percentage part, and the check after
  // SetPredef would prove nothing on the old object.
  c = TTesseloCssLength::CreateCalc(10, 50);
  c.SetPredef(1);
  EXPECT_EQ(c.CalcPercentCoeff(), 0);

  // By now l holds 1em from the last SetValue, which is the unit the height must report.
  const TTesseloCssSize size = TTesseloCssSize::Create(TTesseloCssLength::Create(1, cssUnitsPx), l);
  EXPECT_EQ(size.Width.Val(), 1);
  EXPECT_EQ(size.Height.Units(), cssUnitsEm);
}

}  // namespace
}  // namespace orv::tesselo
