// The CSS property tables (each keyword-valued property's keyword list; the longhands of
// each shorthand) and the stored form of one declared property value. The tables are built
// on first use and read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.CssTokenizer.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// The keyword list of property Id ("none;block;...", a keyword's stored value is its 0-based
// position), or "" when the property takes no keyword of a fixed list.
[[nodiscard]] std::string_view TesseloGetValidValues(int32_t Id);

// The longhands of shorthand Id in their order, for spreading "inherit" over them; empty
// for a property that is no shorthand of the table (border-radius, border-spacing and
// background-position among them).
[[nodiscard]] std::span<const int32_t> TesseloGetShorthandLonghands(int32_t Id);

// Stored as ordinals: never reorder.
enum class TTesseloPropertyValueKind : uint8_t {
  pvkInvalid,  // no value: what a look-up of an absent property returns
  pvkInherit,
  pvkInt,
  pvkIntVec,
  pvkLength,
  pvkLengthVec,
  pvkFloat,
  pvkColor,
  pvkString,
  pvkStringVec,
  pvkSizeVec,
  pvkTokenVec,
};

// One declared property: exactly one payload, the one Kind names, with the !important flag
// and the two flags of values that wait for var() substitution or a calc() context. The
// value owns its lists; it moves but does not copy (Clone makes a deep copy).
struct TTesseloPropertyValue {
  TTesseloPropertyValueKind Kind = TTesseloPropertyValueKind::pvkInvalid;
  bool Important = false;
  bool HasVar = false;   // TokenVec holds a value with var() waiting for substitution
  bool HasCalc = false;  // TokenVec holds a calc() over relative units waiting for a context
  int32_t IntValue = 0;  // integer, keyword index or bit set
  float FloatValue = 0;
  TTesseloCssLength LengthValue;
  TTesseloWebColor ColorValue;
  std::string StringValue;
  std::unique_ptr<std::vector<int32_t>> IntVec;
  std::unique_ptr<std::vector<TTesseloCssLength>> LengthVec;
  std::unique_ptr<std::vector<std::string>> StringVec;
  std::unique_ptr<std::vector<TTesseloCssSize>> SizeVec;
  std::unique_ptr<TTesseloCssTokenList> TokenVec;

  [[nodiscard]] static TTesseloPropertyValue Invalid();
  [[nodiscard]] static TTesseloPropertyValue Inherit(bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromInt(int32_t Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromLength(const TTesseloCssLength& Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromFloat(float Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromColor(const TTesseloWebColor& Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromString(std::string Value, bool Important);
  // The list functions take ownership of the list (null gives a value of that kind with no
  // list).
  [[nodiscard]] static TTesseloPropertyValue FromIntVec(std::unique_ptr<std::vector<int32_t>> Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromLengthVec(std::unique_ptr<std::vector<TTesseloCssLength>> Value,
                                                           bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromStringVec(std::unique_ptr<std::vector<std::string>> Value,
                                                           bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromSizeVec(std::unique_ptr<std::vector<TTesseloCssSize>> Value,
                                                         bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromTokenVec(std::unique_ptr<TTesseloCssTokenList> Value, bool Important,
                                                          bool HasVar);

  // Every field copied; each list is a new list with the same items, tokens deep-copied.
  [[nodiscard]] TTesseloPropertyValue Clone() const;
  // Frees the five lists; the scalar fields stay as they are.
  void FreeOwnedObjects();
};

}  // namespace orv::tesselo
