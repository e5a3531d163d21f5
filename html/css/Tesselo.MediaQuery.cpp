/*
 * Parses CSS media queries into a tree and evaluates it against a set of device features. Text is
 * tokenised and split at commas into queries, each an optional media type with a condition whose
 * parenthesised parts nest further conditions or hold one feature. Evaluation walks the tree with
 * true, false and unknown, so that a part that cannot be understood does not match even when
 * negated. Units are converted while parsing, except viewport units, which wait for the features
 * given to Check.
 */
#include "html/css/Tesselo.MediaQuery.h"

#include <cmath>
#include <map>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

// ---- three-valued logic ----

TTesseloTrilean TrileanNot(TTesseloTrilean A) { return A == tlTrue ? tlFalse : A == tlFalse ? tlTrue : tlUnknown; }

// False decides even beside unknown, since the other side could not change it; true and unknown
// stays unknown.
TTesseloTrilean TrileanAnd(TTesseloTrilean A, TTesseloTrilean B) {
  if (A == tlFalse || B == tlFalse) return tlFalse;
  return A == tlTrue && B == tlTrue ? tlTrue : tlUnknown;
}

TTesseloTrilean TrileanOr(TTesseloTrilean A, TTesseloTrilean B) {
  if (A == tlTrue || B == tlTrue) return tlTrue;
  return A == tlFalse && B == tlFalse ? tlFalse : tlUnknown;
}

// ---- feature table ----

namespace {

// Range features take min- and max- prefixes and comparison operators; discrete ones only the
// plain and boolean forms.
constexpr uint8_t kRange = 0, kDiscrete = 1;
constexpr uint8_t kLength = 0, kRatio = 1, kResolution = 2, kInteger = 3, kKeyword = 4;

// Keys are lower case, so names must be lower-cased before a lookup.
const std::map<std::string, TMfInfo, std::less<>>& FeatureTable() {
  static const std::map<std::string, TMfInfo, std::less<>> table = {
      {"width", {kRange, kLength, {}, true}},
      {"height", {kRange, kLength, {}, true}},
      {"aspect-ratio", {kRange, kRatio, {}, true}},
      {"orientation", {kDiscrete, kKeyword, {tsid_portrait, tsid_landscape}, true}},
      {"resolution", {kRange, kResolution, {}, true}},
      {"color", {kRange, kInteger, {}, true}},
      {"color-index", {kRange, kInteger, {}, true}},
      {"monochrome", {kRange, kInteger, {}, true}},
      {"device-width", {kRange, kLength, {}, true}},
      {"device-height", {kRange, kLength, {}, true}},
      {"device-aspect-ratio", {kRange, kRatio, {}, true}},
  };
  return table;
}

}  // namespace

// An unknown name gives a shared static entry rather than null, so callers must test Valid before
// they use the rest.
const TMfInfo& MediaFeatureInfo(std::string_view Name) {
  static const TMfInfo invalid;
  const auto& table = FeatureTable();
  const auto it = table.find(Name);
  return it == table.end() ? invalid : it->second;
}

// ---- evaluation ----

namespace {

// Turns a stored number into pixels with the viewport of this evaluation: 50vw on a viewport 800
// wide gives 50 * 800 / 100 = 400.
float Resolve(float Value, TTesseloMqViewportUnit Unit, const TTesseloMediaFeatures& F) {
  switch (Unit) {
    case TTesseloMqViewportUnit::None: return Value;
    case TTesseloMqViewportUnit::Vw: return Value * F.Width / 100;
    case TTesseloMqViewportUnit::Vh: return Value * F.Height / 100;
    case TTesseloMqViewportUnit::Vmin: return Value * std::min(F.Width, F.Height) / 100;
    case TTesseloMqViewportUnit::Vmax: return Value * std::max(F.Width, F.Height) / 100;
  }
  return Value;
}

bool Test(float X, int32_t Op, float V) {
  // Values closer than 1e-5 count as equal, which absorbs rounding: 1.777778 equals 16/9. Two
  // infinities differ by NaN, so they go on to the switch, where == and the inclusive operators
  // still find them equal.
  if (std::fabs(X - V) < 1e-5f) return Op == kMqEqual || Op == kMqLessEqual || Op == kMqGreaterEqual;
  switch (Op) {
    case kMqLessEqual: return X <= V;
    case kMqGreaterEqual: return X >= V;
    case kMqNotEqual: return X != V;
    case kMqLess: return X < V;
    case kMqEqual: return X == V;
    case kMqGreater: return X > V;
    default: return false;
  }
}

}  // namespace

bool TTesseloMediaFeature::CompareWith(float X, float V1, float V2) const {
  // Op2 of 0 marks a single comparison with the feature on the left. With two, the first keeps its
  // written order: 400px <= width <= 700px at width 500 tests 400 <= 500 and 500 <= 700.
  if (Op2 == 0) return Test(X, Op1, V1);
  return Test(V1, Op1, X) && Test(X, Op2, V2);
}

bool TTesseloMediaFeature::Compare(float X) const { return CompareWith(X, Value1, Value2); }

bool TTesseloMediaFeature::CompareInt(int32_t X) const { return Compare(float(X)); }

bool TTesseloMediaFeature::Check(const TTesseloMediaFeatures& Features) const {
  const float v1 = Resolve(Value1, Unit1, Features);
  const float v2 = Resolve(Value2, Unit2, Features);
  // A height of 0 gives no ratio, so the feature is false whatever the operator.
  const auto ratio = [&](float W, float H) { return H != 0 && CompareWith(W / H, v1, v2); };
  switch (TesseloId(Name)) {
    case tsid_width: return CompareWith(Features.Width, v1, v2);
    case tsid_height: return CompareWith(Features.Height, v1, v2);
    case tsid_device_width: return CompareWith(Features.DeviceWidth, v1, v2);
    case tsid_device_height: return CompareWith(Features.DeviceHeight, v1, v2);
    case tsid_resolution: return CompareWith(Features.Resolution, v1, v2);
    case tsid_color: return CompareWith(float(Features.Color), v1, v2);
    case tsid_color_index: return CompareWith(float(Features.ColorIndex), v1, v2);
    case tsid_monochrome: return CompareWith(float(Features.Monochrome), v1, v2);
    case tsid_aspect_ratio: return ratio(Features.Width, Features.Height);
    case tsid_device_aspect_ratio: return ratio(Features.DeviceWidth, Features.DeviceHeight);
    case tsid_orientation:
      // Keywords are compared as ids turned into floats, as ConvertValue stores them. A square
      // viewport counts as portrait.
      return CompareWith(float(Features.Width > Features.Height ? tsid_landscape : tsid_portrait), v1, v2);
    default: return false;
  }
}

TTesseloMediaInParens::TTesseloMediaInParens() = default;
TTesseloMediaInParens::~TTesseloMediaInParens() = default;

TTesseloTrilean TTesseloMediaInParens::Check(const TTesseloMediaFeatures& Features) const {
  switch (Kind) {
    case mipFeature: return Feature && Feature->Check(Features) ? tlTrue : tlFalse;
    case mipCondition: return Condition ? Condition->Check(Features) : tlUnknown;
    case mipGeneralEnclosed: return tlUnknown;
  }
  return tlUnknown;
}

// A condition of one item without an operator keeps this default, which then yields just that
// item's result.
TTesseloMediaCondition::TTesseloMediaCondition() : Op(tsid_and) {}

TTesseloTrilean TTesseloMediaCondition::Check(const TTesseloMediaFeatures& Features) const {
  // Only the first item counts; ParseCondition stores exactly one after not. Unknown stays
  // unknown, so negating an unreadable part does not make it match.
  if (Op == tsid_not) return List.empty() ? tlUnknown : TrileanNot(List[0]->Check(Features));
  if (Op == tsid_and) {
    TTesseloTrilean r = tlTrue;
    for (const auto& p : List) {
      r = TrileanAnd(r, p->Check(Features));
      if (r == tlFalse) break;
    }
    return r;
  }
  if (Op == tsid_or) {
    TTesseloTrilean r = tlFalse;
    for (const auto& p : List) {
      r = TrileanOr(r, p->Check(Features));
      if (r == tlTrue) break;
    }
    return r;
  }
  return tlFalse;
}

TTesseloTrilean TTesseloMediaQuery::Check(const TTesseloMediaFeatures& Features) const {
  // 1 matches every medium, 2 and 3 only when the features name the same one; other numbers match
  // none.
  const bool typeMatches =
      MediaType == 1 || ((MediaType == 2 || MediaType == 3) && MediaType == int32_t(Features.MediaType));
  TTesseloTrilean r = typeMatches ? tlTrue : tlFalse;
  if (Condition) r = TrileanAnd(r, Condition->Check(Features));
  // The negation covers type and condition together, so it comes last: "not print and (color)" on
  // a screen negates false and gives true.
  return Not ? TrileanNot(r) : r;
}

// One matching query is enough, and a list without queries matches. Unknown becomes false only
// here, after the negations inside the queries have been applied.
bool TTesseloMediaQueryList::Check(const TTesseloMediaFeatures& Features) const {
  if (Queries.empty()) return true;
  TTesseloTrilean r = tlFalse;
  for (const auto& q : Queries) {
    r = TrileanOr(r, q->Check(Features));
    if (r == tlTrue) break;
  }
  return r == tlTrue;
}

// Every list must match, and having no lists counts as used. The result tells whether the state
// flipped; the state itself is in FIsUsed.
bool TTesseloMediaQueryListList::ApplyMediaFeatures(const TTesseloMediaFeatures& Features) {
  bool used = true;
  for (const auto& l : Lists)
    if (!l->Check(Features)) {
      used = false;
      break;
    }
  const bool changed = used != FIsUsed;
  FIsUsed = used;
  return changed;
}

// ---- parsing ----

namespace {

// Tok returns this for positions past the end, so callers can look ahead without checking bounds.
const TTesseloCssToken kEnd(kCssEndOfInput);

// Reads over a list of component values with whitespace removed.
class TMqReader {
 public:
  explicit TMqReader(TTesseloCssTokenSpan Tokens) : FTokens(Tokens) {}

  const TTesseloCssToken& Tok(size_t Offset = 0) const {
    return FPos + Offset < FTokens.size() ? *FTokens[FPos + Offset] : kEnd;
  }
  bool AtEnd() const { return FPos >= FTokens.size(); }
  bool IsIdent(std::string_view Lower, size_t Offset = 0) const {
    return Tok(Offset).TokenType == kCssIdent && TesseloStrEqualNoCase(Tok(Offset).Text, Lower);
  }

  std::unique_ptr<TTesseloMediaCondition> ParseCondition(bool AllowOr);
  std::unique_ptr<TTesseloMediaInParens> ParseInParens();

  size_t FPos = 0;

 private:
  TTesseloCssTokenSpan FTokens;
};

std::unique_ptr<TTesseloMediaFeature> ParseFeature(TTesseloCssTokenSpan Tokens);

// A whole span as a condition (or allowed); null unless every token is used.
std::unique_ptr<TTesseloMediaCondition> ParseWholeCondition(TTesseloCssTokenSpan Tokens) {
  TMqReader reader(Tokens);
  auto condition = reader.ParseCondition(true);
  // A valid beginning is not enough: "(a) and (b) or (c)" stops before "or", and the leftover
  // makes the whole span fail.
  return condition && reader.AtEnd() ? std::move(condition) : nullptr;
}

// Reads "not" with one operand, or operands joined by one kind of operator. It stops at the first
// token it cannot use and leaves the caller to decide, through AtEnd, whether leftovers are an
// error.
std::unique_ptr<TTesseloMediaCondition> TMqReader::ParseCondition(bool AllowOr) {
  auto condition = std::make_unique<TTesseloMediaCondition>();
  if (IsIdent("not")) {
    const size_t start = FPos++;
    auto inParens = ParseInParens();
    if (!inParens) {
      FPos = start;
      return nullptr;
    }
    condition->Op = tsid_not;
    condition->List.push_back(std::move(inParens));
    return condition;
  }
  auto first = ParseInParens();
  if (!first) return nullptr;
  condition->List.push_back(std::move(first));
  int32_t op = 0;
  while (true) {
    int32_t next = 0;
    if (IsIdent("and"))
      next = tsid_and;
    else if (IsIdent("or") && AllowOr)
      next = tsid_or;
    // The first operator fixes op; the other kind ends the loop, since "and" and "or" may not mix
    // without parentheses.
    if (next == 0 || (op != 0 && next != op)) break;
    const size_t start = FPos++;
    auto inParens = ParseInParens();
    if (!inParens) {
      // An operator without a valid operand is put back, so the caller sees it as a leftover.
      FPos = start;
      break;
    }
    op = next;
    condition->List.push_back(std::move(inParens));
  }
  if (op != 0) condition->Op = op;
  return condition;
}

// Nested parentheses unfold by recursion through ParseWholeCondition. (width > 1px) fails as a
// condition because it starts with an ident, and is then read as a feature; text that is neither
// may still be kept as unknown. FPos moves only on success.
std::unique_ptr<TTesseloMediaInParens> TMqReader::ParseInParens() {
  const TTesseloCssToken& t = Tok();
  auto inParens = std::make_unique<TTesseloMediaInParens>();
  if (t.TokenType == kCssParenBlock) {
    if (auto condition = ParseWholeCondition(t.Children)) {
      inParens->Kind = mipCondition;
      inParens->Condition = std::move(condition);
    } else if (auto feature = ParseFeature(t.Children)) {
      inParens->Kind = mipFeature;
      inParens->Feature = std::move(feature);
    } else if (t.Children.empty() || TesseloCssIsAnyValue(t.Children)) {
      inParens->Kind = mipGeneralEnclosed;
    } else {
      return nullptr;
    }
  } else if (t.TokenType == kCssFunctionValue) {
    if (!t.Children.empty() && !TesseloCssIsAnyValue(t.Children)) return nullptr;
    inParens->Kind = mipGeneralEnclosed;
  } else {
    return nullptr;
  }
  ++FPos;
  return inParens;
}

// ---- features ----

// Reads a value at Pos: a number with an optional "/" and number, a dimension, an ident.
bool ReadValue(TTesseloCssTokenSpan Tokens, size_t& Pos, TMfVal& Value) {
  if (Pos >= Tokens.size()) return false;
  const TTesseloCssToken& t = *Tokens[Pos];
  if (t.TokenType != kCssNumber && t.TokenType != kCssDimension && t.TokenType != kCssIdent) return false;
  Value = TMfVal();
  Value.TokenType = t.TokenType;
  Value.Number = t.Number;
  Value.NumberType = t.NumberType;
  Value.Text = t.Text;
  if (t.TokenType == kCssDimension) Value.Unit = TesseloLowerCase(t.Text);
  ++Pos;
  // 16/9 is three tokens but one value. A slash without a number after it stays unread, so the
  // caller's check for leftover tokens rejects it.
  if (t.TokenType == kCssNumber && Pos + 1 < Tokens.size() && Tokens[Pos]->TokenType == '/' &&
      Tokens[Pos + 1]->TokenType == kCssNumber) {
    Value.HasDenominator = true;
    Value.Denominator = Tokens[Pos + 1]->Number;
    Pos += 2;
  }
  return true;
}

// Converts a value for a feature of ValueType; false when it does not suit.
bool ConvertValue(const TMfVal& V, const TMfInfo& Info, float& Out, TTesseloMqViewportUnit& Unit) {
  Unit = TTesseloMqViewportUnit::None;
  if (V.HasDenominator && Info.ValueType != kRatio) return false;
  switch (Info.ValueType) {
    case kLength: {
      if (V.TokenType == kCssNumber) {
        Out = 0;
        return V.Number == 0;
      }
      if (V.TokenType != kCssDimension) return false;
      // Pixels per unit. Font-relative units use fixed sizes, so 40em is 640 whatever fonts the
      // page has.
      static const std::map<std::string, float, std::less<>> kFactors = {
          {"in", 96.0f},      {"cm", 96.0f / 2.54f}, {"mm", 96.0f / 25.4f}, {"pt", 4.0f / 3.0f}, {"pc", 16.0f},
          {"px", 1.0f},       {"em", 16.0f},         {"rem", 16.0f},        {"ex", 8.0f},        {"ch", 8.0f}};
      if (const auto it = kFactors.find(V.Unit); it != kFactors.end()) {
        Out = V.Number * it->second;
        return true;
      }
      static const std::map<std::string, TTesseloMqViewportUnit, std::less<>> kViewport = {
          {"vw", TTesseloMqViewportUnit::Vw},
          {"vh", TTesseloMqViewportUnit::Vh},
          {"vmin", TTesseloMqViewportUnit::Vmin},
          {"vmax", TTesseloMqViewportUnit::Vmax}};
      if (const auto it = kViewport.find(V.Unit); it != kViewport.end()) {
        // The viewport is not known while parsing, so the number is kept with its unit and Resolve
        // finishes it at each evaluation.
        Out = V.Number;
        Unit = it->second;
        return true;
      }
      return false;
    }
    case kRatio:
      if (V.TokenType != kCssNumber || V.Number < 0) return false;
      if (!V.HasDenominator) {
        Out = V.Number;
        return true;
      }
      if (V.Denominator < 0) return false;
      // A zero denominator means infinity, also for 0/0, which a division would turn into NaN.
      Out = V.Denominator == 0 ? HUGE_VALF : V.Number / V.Denominator;
      return true;
    case kResolution:
      // Resolutions are stored in dots per inch: 2dppx is 192, 10dpcm is 25.4.
      if (V.TokenType == kCssIdent) {
        if (!TesseloEqualI(V.Text, "infinite")) return false;
        Out = HUGE_VALF;
        return true;
      }
      if (V.TokenType != kCssDimension || V.Number < 0) return false;
      if (V.Unit == "dpi")
        Out = V.Number;
      else if (V.Unit == "dpcm")
        Out = V.Number * 2.54f;
      else if (V.Unit == "dppx" || V.Unit == "x")
        Out = V.Number * 96;
      else
        return false;
      return true;
    case kInteger:
      if (V.TokenType != kCssNumber) return false;
      Out = V.Number;
      return true;
    case kKeyword: {
      if (V.TokenType != kCssIdent) return false;
      const int32_t id = TesseloId(TesseloLowerCase(V.Text));
      for (int32_t k : Info.Keywords)
        if (k == id) {
          Out = float(id);
          return true;
        }
      return false;
    }
  }
  return false;
}

// An operator at Pos: "=", "<", "<=", ">", ">=".
bool ReadOperator(TTesseloCssTokenSpan Tokens, size_t& Pos, int32_t& Op) {
  if (Pos >= Tokens.size()) return false;
  const int32_t c = Tokens[Pos]->TokenType;
  // Two tokens make "<=" or ">=". After "=" a further "=" is not taken, so "==" leaves one behind,
  // which ReadValue rejects.
  const bool equalFollows = Pos + 1 < Tokens.size() && Tokens[Pos + 1]->TokenType == '=';
  if (c == '=') {
    Op = kMqEqual;
  } else if (c == '<') {
    Op = equalFollows ? kMqLessEqual : kMqLess;
  } else if (c == '>') {
    Op = equalFollows ? kMqGreaterEqual : kMqGreater;
  } else {
    return false;
  }
  Pos += (c != '=' && equalFollows) ? 2 : 1;
  return true;
}

// Swaps the sides of a comparison so that the feature stands on the left: 600px <= width becomes
// width >= 600px. Equality reads the same both ways.
int32_t Mirror(int32_t Op) {
  switch (Op) {
    case kMqLess: return kMqGreater;
    case kMqGreater: return kMqLess;
    case kMqLessEqual: return kMqGreaterEqual;
    case kMqGreaterEqual: return kMqLessEqual;
    default: return Op;
  }
}

bool IsName(const TTesseloCssToken& T) { return T.TokenType == kCssIdent && !TesseloEqualI(T.Text, "infinite"); }

// Tries a name alone, then name and colon, then comparisons. Each form must use all the tokens; on
// null, ParseInParens may still keep the text as unknown.
std::unique_ptr<TTesseloMediaFeature> ParseFeature(TTesseloCssTokenSpan Tokens) {
  auto feature = std::make_unique<TTesseloMediaFeature>();
  if (Tokens.empty()) return nullptr;
  // Boolean form: a name alone.
  if (Tokens.size() == 1) {
    if (Tokens[0]->TokenType != kCssIdent) return nullptr;
    feature->Name = TesseloLowerCase(Tokens[0]->Text);
    const TMfInfo& info = MediaFeatureInfo(feature->Name);
    if (!info.Valid) return nullptr;
    // A name alone asks whether the feature differs from zero or none: (color) holds when Color is
    // 8 and fails at 0. (orientation) holds on any viewport, since Check supplies portrait or
    // landscape.
    feature->Op1 = kMqNotEqual;
    feature->Value1 = info.ValueType == kKeyword ? float(tsid_none) : 0;
    return feature;
  }
  // Plain form: name ":" value, with min-/max- prefixes.
  if (Tokens[0]->TokenType == kCssIdent && Tokens[1]->TokenType == ':') {
    std::string name = TesseloLowerCase(Tokens[0]->Text);
    feature->Op1 = kMqEqual;
    bool prefixed = false;
    // Five characters leave at least one for the name after the prefix. The second letter tells
    // min from max: min-width: 600px becomes width >= 600.
    if (name.size() >= 5 && (name.starts_with("min-") || name.starts_with("max-"))) {
      feature->Op1 = name[1] == 'i' ? kMqGreaterEqual : kMqLessEqual;
      name.erase(0, 4);
      prefixed = true;
    }
    const TMfInfo& info = MediaFeatureInfo(name);
    if (!info.Valid || (prefixed && info.Type != kRange)) return nullptr;
    size_t pos = 2;
    TMfVal value;
    if (!ReadValue(Tokens, pos, value) || pos != Tokens.size()) return nullptr;
    if (!ConvertValue(value, info, feature->Value1, feature->Unit1)) return nullptr;
    feature->Name = name;
    return feature;
  }
  // Range forms.
  size_t pos = 0;
  if (IsName(*Tokens[0])) {
    // name op value
    feature->Name = TesseloLowerCase(Tokens[0]->Text);
    const TMfInfo& info = MediaFeatureInfo(feature->Name);
    if (!info.Valid || info.Type != kRange) return nullptr;
    pos = 1;
    TMfVal value;
    if (!ReadOperator(Tokens, pos, feature->Op1) || !ReadValue(Tokens, pos, value) || pos != Tokens.size())
      return nullptr;
    if (!ConvertValue(value, info, feature->Value1, feature->Unit1)) return nullptr;
    return feature;
  }
  TMfVal first;
  int32_t op1 = 0;
  if (!ReadValue(Tokens, pos, first) || !ReadOperator(Tokens, pos, op1)) return nullptr;
  if (pos >= Tokens.size() || !IsName(*Tokens[pos])) return nullptr;
  feature->Name = TesseloLowerCase(Tokens[pos]->Text);
  ++pos;
  const TMfInfo& info = MediaFeatureInfo(feature->Name);
  if (!info.Valid || info.Type != kRange) return nullptr;
  if (pos == Tokens.size()) {
    // value op name
    feature->Op1 = Mirror(op1);
    if (!ConvertValue(first, info, feature->Value1, feature->Unit1)) return nullptr;
    return feature;
  }
  // value op name op value, both "<"-like or both ">"-like
  int32_t op2 = 0;
  TMfVal second;
  if (!ReadOperator(Tokens, pos, op2) || !ReadValue(Tokens, pos, second) || pos != Tokens.size()) return nullptr;
  const auto isLess = [](int32_t Op) { return Op == kMqLess || Op == kMqLessEqual; };
  const auto isGreater = [](int32_t Op) { return Op == kMqGreater || Op == kMqGreaterEqual; };
  // Both operators must point the same way; 400px < width > 300px is refused, and so is "=" on
  // either side.
  if (!((isLess(op1) && isLess(op2)) || (isGreater(op1) && isGreater(op2)))) return nullptr;
  if (!ConvertValue(first, info, feature->Value1, feature->Unit1) ||
      !ConvertValue(second, info, feature->Value2, feature->Unit2))
    return nullptr;
  // Not mirrored, because CompareWith puts the first value on the left whenever Op2 is set.
  feature->Op1 = op1;
  feature->Op2 = op2;
  return feature;
}

// ---- queries ----

constexpr std::string_view kMediaTypes = "all;print;screen;tty;tv;projection;handheld;braille;embossed;aural;speech";

std::unique_ptr<TTesseloMediaQuery> ParseQuery(TTesseloCssTokenSpan Tokens) {
  auto query = std::make_unique<TTesseloMediaQuery>();
  // Tried first, so "not (color)" becomes a negated condition for every medium. "not screen" fails
  // here, as screen is not in parentheses, and goes on to the type form below.
  if (auto condition = ParseWholeCondition(Tokens)) {
    query->Not = false;
    query->MediaType = 1;
    query->Condition = std::move(condition);
    return query;
  }
  TMqReader reader(Tokens);
  query->Not = false;
  if (reader.IsIdent("not")) {
    query->Not = true;
    ++reader.FPos;
  } else if (reader.IsIdent("only")) {
    ++reader.FPos;
  }
  const TTesseloCssToken& type = reader.Tok();
  if (type.TokenType != kCssIdent) return nullptr;
  // These words cannot name a medium; a lone "and" would otherwise pass as a type.
  for (std::string_view reserved : {"only", "not", "and", "or", "layer"})
    if (TesseloStrEqualNoCase(type.Text, reserved)) return nullptr;
  // The position in kMediaTypes plus one gives "all" the 1 that the condition-only form uses;
  // print and screen follow as 2 and 3, the numbers Check compares.
  query->MediaType = TesseloValueIndex(TesseloLowerCase(type.Text), kMediaTypes, -1, ';') + 1;
  ++reader.FPos;
  if (reader.IsIdent("and")) {
    ++reader.FPos;
    // After a media type "or" is not allowed: in "screen and (a) or (b)" it stays unread, and the
    // AtEnd test below refuses the query.
    query->Condition = reader.ParseCondition(false);
    if (!query->Condition) return nullptr;
  }
  if (!reader.AtEnd()) return nullptr;
  return query;
}

// A whitespace between "<" or ">" and "=" stays, so the two are not read as one operator.
bool KeepBeforeEquals(const TTesseloCssToken* Prev, const TTesseloCssToken* Next) {
  return Prev && Next && (Prev->TokenType == '<' || Prev->TokenType == '>') && Next->TokenType == '=';
}

}  // namespace

std::unique_ptr<TTesseloMediaQueryList> TTesseloMediaQueryList::ParseFromString(std::string_view S) {
  const TTesseloCssTokenList tokens = TesseloCssTokenize(S);
  return Parse(tokens);
}

std::unique_ptr<TTesseloMediaQueryList> TTesseloMediaQueryList::Parse(TTesseloCssTokenSpan Tokens) {
  auto list = std::make_unique<TTesseloMediaQueryList>();
  TTesseloCssTokenList copy;
  // Normalising changes the tokens, so it works on a copy. It must run before the queries are
  // read, because ParseInParens expects parentheses and functions as single tokens with children.
  TesseloCssTokenListCopy(Tokens, copy);
  TesseloCssNormalizeTokens(copy, {TTesseloCssNormalizeOption::Componentize, TTesseloCssNormalizeOption::RemoveWhitespace},
                            KeepBeforeEquals);
  if (copy.empty()) return list;
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(copy)) {
    auto query = ParseQuery(part);
    // A query that fails to parse is replaced by a default-constructed one, so the others in the
    // list still count.
    list->Queries.push_back(query ? std::move(query) : std::make_unique<TTesseloMediaQuery>());
  }
  return list;
}

}  // namespace orv::tesselo
