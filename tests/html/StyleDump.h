// Text forms of stored declaration values for the declaration-block tests: one
// "name=value" item per stored property, sorted by name, so a table row can state a whole
// block in one string.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"

namespace orv::tesselo::test {

// "%g" keeps six significant digits and drops trailing zeros, so 12.0 prints as 12 and 1.5 as 1.5;
// values that differ past the sixth digit dump alike.
inline std::string Num(double V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", V);
  return buf;
}

// The unit's numeric value indexes the table, so the entries must stay in the order of the
// enumerators; a unit added at the end of the enum without an entry here would read past the end.
inline const char* UnitName(TTesseloCssUnits U) {
  static const char* const kNames[] = {"",   "%",  "in", "cm",   "mm",   "em",  "ex", "pt", "pc",
                                       "px", "vw", "vh", "vmin", "vmax", "rem", "ch", "fr", "calc"};
  return kNames[size_t(U)];
}

// "#k" for keyword k, "12px", "1.5" (no unit), "calc(-20px+100%)".
inline std::string DumpLength(const TTesseloCssLength& L) {
  // Tested before the units, so a keyword dumps by its index whatever units the length carries.
  if (L.IsPredefined()) return "#" + std::to_string(L.Predef());
  if (L.Units() == TTesseloCssUnits::cssUnitsCalc)
    return "calc(" + Num(L.Val()) + "px+" + Num(L.CalcPercentCoeff()) + "%)";
  return Num(L.Val()) + UnitName(L.Units());
}

inline std::string DumpColor(const TTesseloWebColor& C) {
  if (C.IsCurrentColor) return "currentcolor";
  return "rgba(" + std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," +
         std::to_string(C.A) + ")";
}

template <typename T, typename F>
std::string DumpList(const std::vector<T>* List, const F& Item) {
  // A missing list and an empty one read differently: "[null]" against "[]".
  if (!List) return "[null]";
  std::string s = "[";
  for (size_t i = 0; i < List->size(); ++i) s += (i ? " " : "") + Item((*List)[i]);
  return s + "]";
}

inline std::string DumpValue(const TTesseloPropertyValue& V) {
  using enum TTesseloPropertyValueKind;
  std::string s;
  // There is no default: a kind without a case here dumps as empty text, or as "!" when important.
  switch (V.Kind) {
    case pvkInvalid: s = "invalid"; break;
    case pvkInherit: s = "inherit"; break;
    case pvkInt: s = std::to_string(V.IntValue); break;
    case pvkLength: s = DumpLength(V.LengthValue); break;
    case pvkFloat: s = Num(V.FloatValue); break;
    case pvkColor: s = DumpColor(V.ColorValue); break;
    case pvkString: s = "'" + V.String() + "'"; break;
    case pvkIntVec: s = DumpList(V.IntVec(), [](int32_t i) { return std::to_string(i); }); break;
    case pvkLengthVec: s = DumpList(V.LengthVec(), DumpLength); break;
    case pvkStringVec: s = DumpList(V.StringVec(), [](const std::string& x) { return "'" + x + "'"; }); break;
    case pvkSizeVec:
      s = DumpList(V.SizeVec(),
                   [](const TTesseloCssSize& z) { return DumpLength(z.Width) + "/" + DumpLength(z.Height); });
      break;
    case pvkTokenVec:
      // The flags follow the closing brace, so a deferred important width dumps as {var(--w)}var!
      // with the mark added below.
      s = V.TokenVec() ? "{" + TesseloCssGetRepr(*V.TokenVec(), 0, -1, true) + "}" : "{null}";
      if (V.HasVar) s += "var";
      if (V.HasCalc) s += "calc";
      break;
  }
  if (V.Important) s += "!";
  return s;
}

// Every stored property as "name=value", sorted by name, separated by single spaces.
inline std::string DumpStyle(const TTesseloStyle& Style) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [id, value] : Style.Properties) items.emplace_back(TesseloStr(id), DumpValue(value));
  // Sorting makes the text independent of the order in which Properties hands out its entries, so
  // expected strings stay stable.
  std::sort(items.begin(), items.end());
  std::string s;
  for (const auto& [name, value] : items) s += (s.empty() ? "" : " ") + name + "=" + value;
  return s;
}

// The block one declaration list gives.
inline std::string DumpDeclarations(std::string_view Text) {
  // The block starts empty on each call, so nothing carries over from one table row to the next.
  TTesseloStyle style;
  style.Add(Text, "base/");
  return DumpStyle(style);
}

}  // namespace orv::tesselo::test
