// Media query lists (media attributes and @media preludes): parsed with the grammar of
// Media Queries Level 4 and evaluated against the media features in three-valued logic.
// Parsing never fails: a query that does not parse becomes "not all", so one bad query
// does not spoil the others; syntax that names nothing evaluable is "unknown".
// Viewport lengths (vw, vh, vmin, vmax) are resolved against the features' width and height
// when a query is checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.CssTokenizer.h"
#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

enum TTesseloTrilean : uint8_t { tlFalse = 0, tlTrue = 1, tlUnknown = 2 };

[[nodiscard]] TTesseloTrilean TrileanNot(TTesseloTrilean A);
[[nodiscard]] TTesseloTrilean TrileanAnd(TTesseloTrilean A, TTesseloTrilean B);
[[nodiscard]] TTesseloTrilean TrileanOr(TTesseloTrilean A, TTesseloTrilean B);

// One entry of the media-feature table.
struct TMfInfo {
  uint8_t Type = 0;       // 0 range, 1 discrete
  uint8_t ValueType = 0;  // 0 length, 1 ratio, 2 resolution, 3 integer, 4 keyword
  std::vector<int32_t> Keywords;
  bool Valid = false;
};

// The table's entry for Name (lower case); Valid is false for a name it does not hold.
[[nodiscard]] const TMfInfo& MediaFeatureInfo(std::string_view Name);

// One value read while parsing a feature: a number (with an optional "/" and a second
// number), a dimension or an identifier.
struct TMfVal {
  int32_t TokenType = kCssEndOfInput;
  float Number = 0;
  TTesseloCssNumberType NumberType = TTesseloCssNumberType::cntInteger;
  std::string Unit;
  std::string Text;
  bool HasDenominator = false;
  float Denominator = 0;
};

// Comparison operators.
inline constexpr int32_t kMqLessEqual = 1;
inline constexpr int32_t kMqGreaterEqual = 2;
inline constexpr int32_t kMqNotEqual = 3;
inline constexpr int32_t kMqLess = 60;
inline constexpr int32_t kMqEqual = 61;
inline constexpr int32_t kMqGreater = 62;

// A length in viewport units keeps its number until the features are known.
enum class TTesseloMqViewportUnit : uint8_t { None, Vw, Vh, Vmin, Vmax };

class TTesseloMediaFeature {
 public:
  // Without a min-/max- prefix.
  std::string Name;
  // One comparison: feature Op1 Value1. Two: Value1 Op1 feature Op2 Value2 (Op2 0 otherwise).
  float Value1 = 0, Value2 = 0;
  int32_t Op1 = 0, Op2 = 0;
  TTesseloMqViewportUnit Unit1 = TTesseloMqViewportUnit::None;
  TTesseloMqViewportUnit Unit2 = TTesseloMqViewportUnit::None;

  [[nodiscard]] bool Check(const TTesseloMediaFeatures& Features) const;
  // X against the values, equal within 1e-5.
  [[nodiscard]] bool Compare(float X) const;
  [[nodiscard]] bool CompareInt(int32_t X) const;

 private:
  [[nodiscard]] bool CompareWith(float X, float V1, float V2) const;
};

class TTesseloMediaCondition;

enum TTesseloMediaInParensKind : uint8_t { mipFeature = 0, mipCondition = 1, mipGeneralEnclosed = 2 };

class TTesseloMediaInParens {
 public:
  TTesseloMediaInParens();
  ~TTesseloMediaInParens();
  TTesseloMediaInParensKind Kind = mipGeneralEnclosed;
  std::unique_ptr<TTesseloMediaFeature> Feature;
  std::unique_ptr<TTesseloMediaCondition> Condition;

  [[nodiscard]] TTesseloTrilean Check(const TTesseloMediaFeatures& Features) const;
};

class TTesseloMediaCondition {
 public:
  TTesseloMediaCondition();
  // tsid_and (also for a single in-parens), tsid_or or tsid_not.
  int32_t Op;
  std::vector<std::unique_ptr<TTesseloMediaInParens>> List;

  [[nodiscard]] TTesseloTrilean Check(const TTesseloMediaFeatures& Features) const;
};

class TTesseloMediaQuery {
 public:
  // A new query is "not all".
  bool Not = true;
  // 0 an unknown type, then all, print, screen, tty, tv, projection, handheld, braille,
  // embossed, aural, speech (1 to 11).
  int32_t MediaType = 1;
  std::unique_ptr<TTesseloMediaCondition> Condition;

  [[nodiscard]] TTesseloTrilean Check(const TTesseloMediaFeatures& Features) const;
};

class TTesseloMediaQueryList {
 public:
  std::vector<std::unique_ptr<TTesseloMediaQuery>> Queries;

  // Tokenizes S and parses it; always a list.
  [[nodiscard]] static std::unique_ptr<TTesseloMediaQueryList> ParseFromString(std::string_view S);
  // Parses a copy of Tokens.
  [[nodiscard]] static std::unique_ptr<TTesseloMediaQueryList> Parse(TTesseloCssTokenSpan Tokens);

  [[nodiscard]] bool IsEmpty() const { return Queries.empty(); }
  // True for an empty list; otherwise true when some query is true (unknown does not match).
  [[nodiscard]] bool Check(const TTesseloMediaFeatures& Features) const;
};

// The media lists a rule or sheet sits under: all must match. Lists may be shared between
// several of these.
class TTesseloMediaQueryListList {
 public:
  std::vector<std::shared_ptr<TTesseloMediaQueryList>> Lists;

  void Add(std::shared_ptr<TTesseloMediaQueryList> L) { Lists.push_back(std::move(L)); }
  [[nodiscard]] bool IsUsed() const { return FIsUsed; }
  // Checks every list; true when IsUsed changed.
  bool ApplyMediaFeatures(const TTesseloMediaFeatures& Features);

 private:
  bool FIsUsed = false;
};

}  // namespace orv::tesselo
