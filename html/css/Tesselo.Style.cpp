/*
 * Turns CSS declarations into typed values, stores them in blocks, and merges and shares those
 * blocks between elements. AddProperty is the way in for tokens: it puts aside values that cannot
 * be read yet, then tries inherit and one group of parsers after another, which all store through
 * AddParsedProperty, where the importance rule is applied. Values with var() or font- and
 * viewport-relative calc() wait as tokens until SubstVars and then ResolveCalc send them through
 * AddProperty again; SubstVars comes first because its result may itself wait for calc().
 * TTesseloDeclaredStyle gathers an element's blocks and merges them on the first read, and
 * TTesseloDeclarationTable lets elements with equal input share the result.
 */
#include "html/css/Tesselo.Style.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <initializer_list>
#include <limits>
#include <unordered_map>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

namespace {

// ---- Property tables

struct TKeywordRow {
  std::initializer_list<int32_t> Properties;  // properties sharing one list
  // The position of a word is the number stored for the property: "inline" is 2 for display.
  // Inserting a word in the middle renumbers every word after it.
  std::string_view Keywords;
};

// Some of these lists are written out again in the shorthand parsers, such as border styles, flex
// direction and wrap, and background repeat. Both copies need the same order, or a shorthand and
// its longhand would store different numbers for the same word.
const TKeywordRow kKeywordLists[] = {
    {{tsid_display},
     "none;block;inline;inline-block;inline-table;list-item;table;table-caption;table-cell;table-column;"
     "table-column-group;table-footer-group;table-header-group;table-row;table-row-group;inline-text;flex;"
     "inline-flex;grid;inline-grid;flow-root"},
    {{tsid_visibility}, "visible;hidden;collapse"},
    {{tsid_position}, "static;relative;absolute;fixed"},
    {{tsid_float}, "none;left;right"},
    {{tsid_clear}, "none;left;right;both"},
    {{tsid_overflow}, "visible;hidden;scroll;auto;no-display;no-content"},
    {{tsid_appearance},
     "none;auto;menulist-button;textfield;button;checkbox;listbox;menulist;meter;progress-bar;push-button;radio;"
     "searchfield;slider-horizontal;square-button;textarea"},
    {{tsid_box_sizing}, "content-box;border-box"},
    {{tsid_text_align}, "left;right;center;justify;-webkit-center;-webkit-left;-webkit-right"},
    {{tsid_vertical_align}, "baseline;sub;super;top;text-top;middle;bottom;text-bottom"},
    {{tsid_text_transform}, "none;capitalize;uppercase;lowercase"},
    {{tsid_white_space}, "normal;nowrap;pre;pre-line;pre-wrap"},
    {{tsid_font_style}, "normal;italic"},
    {{tsid_font_variant}, "normal;small-caps"},
    {{tsid_font_weight}, "normal;bold;bolder;lighter"},
    {{tsid_list_style_type},
     "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;hebrew;hiragana;"
     "hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;lower-latin;lower-roman;upper-alpha;"
     "upper-latin;upper-roman"},
    {{tsid_list_style_position}, "inside;outside"},
    {{tsid_border_top_style, tsid_border_right_style, tsid_border_bottom_style, tsid_border_left_style},
     "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset"},
    {{tsid_border_collapse}, "collapse;separate"},
    {{tsid_background_attachment}, "scroll;fixed"},
    {{tsid_background_repeat}, "repeat;repeat-x;repeat-y;no-repeat"},
    {{tsid_background_clip, tsid_background_origin}, "border-box;padding-box;content-box"},
    {{tsid_flex_direction}, "row;row-reverse;column;column-reverse"},
    {{tsid_flex_wrap}, "nowrap;wrap;wrap-reverse"},
    {{tsid_justify_content},
     "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch"},
    {{tsid_align_content}, "flex-start;start;flex-end;end;center;space-between;space-around;stretch"},
    {{tsid_align_items, tsid_align_self, tsid_justify_items, tsid_justify_self},
     "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end"},
    {{tsid_caption_side}, "top;bottom"},
    {{tsid_overflow_wrap}, "normal;break-word;anywhere"},
    {{tsid_text_decoration_style}, "solid;double;dotted;dashed;wavy"},
    {{tsid_text_emphasis_position}, "over;under;left;right"},
};

struct TShorthandRow {
  int32_t Shorthand;
  std::initializer_list<int32_t> Longhands;
};

// InheritProperty reads this table, so that inherit on a shorthand reaches each longhand listed in
// its row. The shorthand parsers do not consult it; they name the longhands they store themselves.
const TShorthandRow kShorthands[] = {
    {tsid_font, {tsid_font_style, tsid_font_variant, tsid_font_weight, tsid_font_size, tsid_line_height, tsid_font_family}},
    {tsid_background,
     {tsid_background_color, tsid_background_position_x, tsid_background_position_y, tsid_background_repeat,
      tsid_background_attachment, tsid_background_image, tsid_background_size, tsid_background_origin,
      tsid_background_clip}},
    {tsid_list_style,
     {tsid_list_style_image, tsid_list_style_image_baseurl, tsid_list_style_position, tsid_list_style_type}},
    {tsid_margin, {tsid_margin_top, tsid_margin_right, tsid_margin_bottom, tsid_margin_left}},
    {tsid_padding, {tsid_padding_top, tsid_padding_right, tsid_padding_bottom, tsid_padding_left}},
    {tsid_border_width, {tsid_border_top_width, tsid_border_right_width, tsid_border_bottom_width, tsid_border_left_width}},
    {tsid_border_style, {tsid_border_top_style, tsid_border_right_style, tsid_border_bottom_style, tsid_border_left_style}},
    {tsid_border_color, {tsid_border_top_color, tsid_border_right_color, tsid_border_bottom_color, tsid_border_left_color}},
    {tsid_border_top, {tsid_border_top_width, tsid_border_top_style, tsid_border_top_color}},
    {tsid_border_right, {tsid_border_right_width, tsid_border_right_style, tsid_border_right_color}},
    {tsid_border_bottom, {tsid_border_bottom_width, tsid_border_bottom_style, tsid_border_bottom_color}},
    {tsid_border_left, {tsid_border_left_width, tsid_border_left_style, tsid_border_left_color}},
    {tsid_border,
     {tsid_border_top_width, tsid_border_right_width, tsid_border_bottom_width, tsid_border_left_width,
      tsid_border_top_style, tsid_border_right_style, tsid_border_bottom_style, tsid_border_left_style,
      tsid_border_top_color, tsid_border_right_color, tsid_border_bottom_color, tsid_border_left_color}},
    {tsid_flex, {tsid_flex_grow, tsid_flex_shrink, tsid_flex_basis}},
    {tsid_flex_flow, {tsid_flex_direction, tsid_flex_wrap}},
    {tsid_gap, {tsid_row_gap, tsid_column_gap}},
    {tsid_grid_column, {tsid_grid_column_start, tsid_grid_column_end}},
    {tsid_grid_row, {tsid_grid_row_start, tsid_grid_row_end}},
    {tsid_text_decoration,
     {tsid_text_decoration_color, tsid_text_decoration_line, tsid_text_decoration_style,
      tsid_text_decoration_thickness}},
    {tsid_text_emphasis, {tsid_text_emphasis_style, tsid_text_emphasis_color}},
};

// Built on the first call and deliberately not freed, so it can still be read while static objects
// are being destroyed. The views point at string literals and need no owner.
const std::unordered_map<int32_t, std::string_view>& ValidValues() {
  static const auto* const table = [] {
    auto* m = new std::unordered_map<int32_t, std::string_view>();
    for (const TKeywordRow& row : kKeywordLists)
      for (int32_t id : row.Properties) m->emplace(id, row.Keywords);
    return m;
  }();
  return *table;
}

const std::unordered_map<int32_t, std::vector<int32_t>>& Shorthands() {
  static const auto* const table = [] {
    auto* m = new std::unordered_map<int32_t, std::vector<int32_t>>();
    for (const TShorthandRow& row : kShorthands) m->emplace(row.Shorthand, row.Longhands);
    return m;
  }();
  return *table;
}


TTesseloPropertyValue Make(TTesseloPropertyValueKind Kind, bool Important) {
  TTesseloPropertyValue v;
  v.Kind = Kind;
  v.Important = Important;
  return v;
}

// A value of Kind whose payload Field holds Value.
template <typename T>
TTesseloPropertyValue Make(TTesseloPropertyValueKind Kind, bool Important, T TTesseloPropertyValue::*Field, T Value) {
  TTesseloPropertyValue v = Make(Kind, Important);
  // Field is a pointer to member, so one template fills the integer, float, length or colour
  // payload. T is deduced from Field and from Value, and the two have to agree exactly.
  v.*Field = std::move(Value);
  return v;
}

}  // namespace

// An empty view means that the property has no keyword list.
std::string_view TesseloGetValidValues(int32_t Id) {
  const auto& table = ValidValues();
  const auto it = table.find(Id);
  return it == table.end() ? std::string_view() : it->second;
}

// The span looks into a vector inside the table, which is not changed after it is built and lives
// as long as the process, so callers may keep it. An empty span means that Id has no row in the
// shorthand table.
std::span<const int32_t> TesseloGetShorthandLonghands(int32_t Id) {
  const auto& table = Shorthands();
  const auto it = table.find(Id);
  return it == table.end() ? std::span<const int32_t>() : std::span<const int32_t>(it->second);
}

// ---- Property values

using enum TTesseloPropertyValueKind;

TTesseloPropertyValue TTesseloPropertyValue::Invalid() { return Make(pvkInvalid, false); }

TTesseloPropertyValue TTesseloPropertyValue::Inherit(bool Important) { return Make(pvkInherit, Important); }

TTesseloPropertyValue TTesseloPropertyValue::FromInt(int32_t Value, bool Important) {
  return Make(pvkInt, Important, &TTesseloPropertyValue::IntValue, Value);
}

TTesseloPropertyValue TTesseloPropertyValue::FromLength(const TTesseloCssLength& Value, bool Important) {
  return Make(pvkLength, Important, &TTesseloPropertyValue::LengthValue, Value);
}

TTesseloPropertyValue TTesseloPropertyValue::FromFloat(float Value, bool Important) {
  return Make(pvkFloat, Important, &TTesseloPropertyValue::FloatValue, Value);
}

TTesseloPropertyValue TTesseloPropertyValue::FromColor(const TTesseloWebColor& Value, bool Important) {
  return Make(pvkColor, Important, &TTesseloPropertyValue::ColorValue, Value);
}

TTesseloPropertyValue TTesseloPropertyValue::FromString(std::string Value, bool Important) {
  TTesseloPropertyValue v = Make(pvkString, Important);
  // Strings and lists are held as shared const objects, so copies of a value can point at the same
  // payload, and none of them may change it in place.
  v.FPayload = std::make_shared<const std::string>(std::move(Value));
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::FromIntVec(std::unique_ptr<std::vector<int32_t>> Value, bool Important) {
  TTesseloPropertyValue v = Make(pvkIntVec, Important);
  v.FPayload = std::shared_ptr<const std::vector<int32_t>>(std::move(Value));
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::FromLengthVec(std::unique_ptr<std::vector<TTesseloCssLength>> Value,
                                                           bool Important) {
  TTesseloPropertyValue v = Make(pvkLengthVec, Important);
  v.FPayload = std::shared_ptr<const std::vector<TTesseloCssLength>>(std::move(Value));
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::FromStringVec(std::unique_ptr<std::vector<std::string>> Value,
                                                           bool Important) {
  TTesseloPropertyValue v = Make(pvkStringVec, Important);
  v.FPayload = std::shared_ptr<const std::vector<std::string>>(std::move(Value));
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::FromSizeVec(std::unique_ptr<std::vector<TTesseloCssSize>> Value,
                                                         bool Important) {
  TTesseloPropertyValue v = Make(pvkSizeVec, Important);
  v.FPayload = std::shared_ptr<const std::vector<TTesseloCssSize>>(std::move(Value));
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::FromTokenVec(std::unique_ptr<TTesseloCssTokenList> Value, bool Important,
                                                          bool HasVar) {
  TTesseloPropertyValue v = Make(pvkTokenVec, Important);
  // A null list gives a value of kind pvkTokenVec without a payload.
  if (Value) {
    auto tokens = std::make_shared<TTokens>();
    tokens->List = std::move(*Value);
    v.FPayload = std::move(tokens);
  }
  v.HasVar = HasVar;
  return v;
}

// Uses the aliasing form of shared_ptr: the result points at the list but shares ownership of the
// whole payload. A reader can therefore go on using the tokens after the stored value has been
// emptied or replaced, which ResolveCalc depends on.
std::shared_ptr<const TTesseloCssTokenList> TTesseloPropertyValue::SharedTokenVec() const {
  const TTesseloCssTokenList* list = TokenVec();
  return list ? std::shared_ptr<const TTesseloCssTokenList>(FPayload, list) : nullptr;
}

const std::string& TTesseloPropertyValue::String() const {
  static const std::string kEmpty;
  const std::string* value = StringValue();
  return value ? *value : kEmpty;
}

// A plain copy, which may share its list with the original. That is why SubstVars copies the
// tokens before it changes them.
TTesseloPropertyValue TTesseloPropertyValue::Clone() const { return *this; }

}  // namespace orv::tesselo

// ==== Value parsers

namespace orv::tesselo {

namespace {

// The order has to follow TTesseloCssUnits, because TesseloParseCssLength casts the position plus
// one to that enum: "%" at position 0 becomes unit 1, and "px" at position 8 becomes unit 9.
constexpr std::string_view kUnitList = "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr";
constexpr std::string_view kPositionKeywords = "left;right;top;bottom;center";
constexpr std::string_view kBorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
constexpr std::string_view kFontSizeKeywords = "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger";
constexpr std::string_view kFlexBasisKeywords = "auto;content;fit-content;min-content;max-content";
constexpr std::string_view kDecorationStyles = "solid;double;dotted;dashed;wavy";
constexpr std::string_view kAlignmentKeywords =
    "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";
constexpr std::string_view kBlankChars = " \n\r\t\f";

// Numbers for the words of kPositionKeywords, in the same order. They also index
// BackgroundPositionPercentages, so the three have to change together.
enum : int32_t { kPosLeft, kPosRight, kPosTop, kPosBottom, kPosCenter };

// The calc() context in force; null outside ResolveCalc.
const TCalcContext* CurrentCalcContext = nullptr;

// Null gives an empty string, so callers can pass null for a value that is not a single token and
// compare the result without a check of their own.
std::string TokenIdent(const TTesseloCssToken* Token) { return Token ? Token->Ident() : std::string(); }

// Token types 1 to 127 are the delimiter characters themselves, so a comma token has type ','.
// Null and other types give '\0', which none of the callers here look for.
char TokenDelim(const TTesseloCssToken* Token) {
  return Token && Token->TokenType >= 1 && Token->TokenType <= 127 ? char(Token->TokenType) : '\0';
}

bool IsFunction(const TTesseloCssToken* Token, std::string_view LowerName) {
  return Token && Token->TokenType == kCssFunctionValue && TesseloStrEqualNoCase(Token->Text, LowerName);
}

bool IsPredefOneOf(const TTesseloCssLength& L, int32_t A, int32_t B) {
  return L.IsPredefined() && (L.Predef() == A || L.Predef() == B);
}

// The position of Word in the list, or -1 when it is not there; callers test for a result below
// zero.
int32_t KeywordIndex(std::string_view Word, std::string_view Keywords) {
  return TesseloValueIndex(Word, Keywords, -1, ';');
}

// V rounded half to even into 0 .. 255; NaN (an infinite hue) gives 0.
uint8_t RoundByte(float V) {
  // Written as a negated comparison so that NaN takes this branch too. Every comparison with NaN
  // is false, and casting NaN to an integer would be undefined.
  if (!(V > 0)) return 0;
  // The upper limit is applied before the cast. In the default rounding mode ties go to the even
  // neighbour: 127.5 gives 128 and 2.5 gives 2.
  return uint8_t(std::nearbyint(std::min(V, 255.0f)));
}

// ---- calc() evaluation: a sum of products over pixels and a percentage part.

struct TCalcValue {
  // Plain numbers are kept here as well, so the factor of a product and the divisor of a quotient
  // are read from Px.
  double Px = 0;
  double Percent = 0;
};

// A recursive-descent evaluator: Sum asks Product for its operands, Product asks Factor, and
// Factor opens parentheses and nested calc() with a new evaluator over the children. For calc(100%
// - 2 * 10px), the first product gives Percent 100, the second multiplies Px 2 by 10, and the sum
// ends with Percent 100 and Px -20. When a step returns false, Result may be half computed and has
// to be thrown away.
class TCalcEvaluator {
 public:
  explicit TCalcEvaluator(TTesseloCssTokenSpan Tokens) : FTokens(Tokens) {}

  bool Sum(TCalcValue& Result) {
    if (!Product(Result)) return false;
    for (;;) {
      TesseloCssSkipWhitespace(FTokens, FPos);
      const char op = TokenDelim(TesseloTokenAt(FTokens, FPos));
      // The end of the list also stops the loop here, since TokenDelim gives '\0' for the null
      // token found past the end.
      if (op != '+' && op != '-') return true;
      ++FPos;
      TCalcValue right;
      if (!Product(right)) return false;
      const double sign = op == '+' ? 1 : -1;
      Result.Px += sign * right.Px;
      Result.Percent += sign * right.Percent;
    }
  }

 private:
  bool Product(TCalcValue& Result) {
    if (!Factor(Result)) return false;
    for (;;) {
      TesseloCssSkipWhitespace(FTokens, FPos);
      const char op = TokenDelim(TesseloTokenAt(FTokens, FPos));
      if (op != '*' && op != '/') return true;
      ++FPos;
      TCalcValue right;
      if (!Factor(right)) return false;
      // The percentage comes from the side that has one and the plain factor from the other. For
      // 50% * 2 both parts of the left side are multiplied by 2; for 2 * 50% the left Px scales
      // both parts of the right side. Either way Percent becomes 100.
      if (op == '*') {
        if (Result.Percent == 0 && right.Percent == 0) {
          Result.Px *= right.Px;
        } else if (Result.Percent != 0) {
          Result.Px *= right.Px;
          Result.Percent *= right.Px;
        } else {
          // The right-hand side is computed in full before the assignment, so both parts are
          // scaled by the Px that Result had before.
          Result = {right.Px * Result.Px, right.Percent * Result.Px};
        }
      } else {
        // A divisor needs a Px part other than zero and may hold no percentage. Anything else
        // fails the whole expression, so no infinity arises from dividing by zero.
        if (right.Px == 0 || right.Percent != 0) return false;
        Result.Px /= right.Px;
        Result.Percent /= right.Px;
      }
    }
  }

  bool Factor(TCalcValue& Result) {
    TesseloCssSkipWhitespace(FTokens, FPos);
    const TTesseloCssToken* t = TesseloTokenAt(FTokens, FPos);
    if (!t) return false;
    // A block or function is one token that carries its contents as children, so this evaluator
    // steps over a single token while the inner one reads the contents from the start.
    if (IsFunction(t, "calc") || t->TokenType == kCssParenBlock) {
      ++FPos;
      TCalcEvaluator inner(t->Children);
      return inner.Sum(Result);
    }
    ++FPos;
    return Term(*t, Result);
  }

  static bool Term(const TTesseloCssToken& T, TCalcValue& Result) {
    Result = {};
    if (T.TokenType == kCssPercentage) {
      Result.Percent = T.Number;
      return true;
    }
    if (T.TokenType == kCssNumber) {
      Result.Px = T.Number;
      return true;
    }
    if (T.TokenType != kCssDimension) return false;
    const double v = T.Number;
    const std::string unit = TesseloLowerCase(T.Text);
    // Units with a fixed size in pixels, on the basis of 96 pixels to the inch, which makes 12pt
    // 16 pixels. They need no context, so a calc() with only these and percentages is evaluated at
    // the first parse.
    static const std::pair<std::string_view, double> kAbsolute[] = {
        {"px", 1}, {"pt", 96.0 / 72}, {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"pc", 96.0 / 6}};
    for (const auto& [name, factor] : kAbsolute)
      if (unit == name) {
        Result.Px = v * factor;
        return true;
      }
    // The units below need sizes that are known per element. DeferValue keeps a calc() that
    // contains them waiting until ResolveCalc has set the context. The units handled here and
    // those listed in HasRelativeUnits have to agree: one that was missing there would fail at the
    // first parse instead of waiting.
    const TCalcContext* c = CurrentCalcContext;
    if (!c) return false;
    const double vw = c->ViewportWidth, vh = c->ViewportHeight;
    if (unit == "em") Result.Px = v * c->EmSize;
    else if (unit == "rem") Result.Px = v * c->RemSize;
    else if (unit == "ex") Result.Px = v * c->ExSize;
    else if (unit == "ch") Result.Px = v * c->ChSize;
    else if (unit == "vw") Result.Px = vw * v / 100;
    else if (unit == "vh") Result.Px = vh * v / 100;
    else if (unit == "vmin") Result.Px = std::min(vw, vh) * v / 100;
    else if (unit == "vmax") Result.Px = std::max(vw, vh) * v / 100;
    else return false;
    return true;
  }

  // A view only; the tokens belong to the caller and have to outlive the evaluator.
  TTesseloCssTokenSpan FTokens;
  int32_t FPos = 0;
};

// The arguments of one calc(); tokens after the sum are ignored.
bool EvalCalc(TTesseloCssTokenSpan Args, TTesseloCssLength& L, bool NonNegative) {
  if (Args.empty()) return false;
  TCalcValue v;
  TCalcEvaluator e(Args);
  if (!e.Sum(v)) return false;
  // A result no float can hold is no length.
  constexpr double kMax = std::numeric_limits<float>::max();
  // The negated form rejects NaN together with values that are too large, so the casts to float
  // below stay in range.
  if (!(std::fabs(v.Px) <= kMax) || !(std::fabs(v.Percent) <= kMax)) return false;
  // Both parts are kept because the size that the percentage refers to is not known here. For the
  // same reason the sign is not tested: whether 100% - 20px is negative depends on that size, so
  // NonNegative goes along with the length.
  L = TTesseloCssLength::CreateCalc(float(v.Px), float(v.Percent), NonNegative);
  return true;
}

// ---- Deferred values

// Whether Pred holds for a token of List at any depth.
template <typename Pred>
bool AnyToken(TTesseloCssTokenSpan List, const Pred& P) {
  for (const auto& t : List) {
    if (P(*t)) return true;
    if (!t->Children.empty() && AnyToken(t->Children, P)) return true;
  }
  return false;
}

bool HasVarFunction(TTesseloCssTokenSpan Tokens) {
  return AnyToken(Tokens, [](const TTesseloCssToken& t) { return IsFunction(&t, "var"); });
}

bool HasRelativeUnits(TTesseloCssTokenSpan Tokens) {
  return AnyToken(Tokens, [](const TTesseloCssToken& t) {
    return t.TokenType == kCssDimension &&
           TesseloValueInList(TesseloLowerCase(t.Text), "em;rem;ex;ch;vw;vh;vmin;vmax", ';');
  });
}

// Relative units count only inside calc(). A bare 2em is stored as a length with its unit and has
// nothing to wait for.
bool HasRelativeCalc(TTesseloCssTokenSpan Tokens) {
  return AnyToken(Tokens, [](const TTesseloCssToken& t) { return IsFunction(&t, "calc") && HasRelativeUnits(t.Children); });
}

bool IsCustomPropertyName(std::string_view Name) { return Name.size() >= 3 && Name.substr(0, 2) == "--"; }

// Accepts a custom property name alone, or a name, a comma and a fallback. The comma has to be the
// second token, so a blank left in front of it makes the call invalid. A name and a comma with
// nothing after them are valid and mean an empty fallback.
bool IsValidVarArgs(TTesseloCssTokenSpan Args) {
  if (Args.empty() || !IsCustomPropertyName(TokenIdent(Args[0].get()))) return false;
  if (Args.size() >= 2 && TokenDelim(Args[1].get()) != ',') return false;
  return Args.size() <= 2 || TesseloCssIsDeclarationValue(Args, 2);
}


// How deep functions and blocks nest in List (0 for plain tokens).
int32_t NestingDepth(TTesseloCssTokenSpan List) {
  int32_t deepest = 0;
  for (const auto& t : List)
    if (!t->Children.empty()) deepest = std::max(deepest, 1 + NestingDepth(t->Children));
  return deepest;
}

// A function or block counts as one token plus everything inside it, so rgb(1,2,3) counts 6: the
// function, three numbers and two commas.
int64_t CountTokens(TTesseloCssTokenSpan List) {
  int64_t n = 0;
  for (const auto& t : List) n += 1 + CountTokens(t->Children);
  return n;
}

struct TVarExpansion {
  const TTesseloCustomPropertySource& Element;
  // The custom properties whose expansion the tokens being scanned come from: a var()
  // naming one of them is a cycle and stays in place.
  std::vector<int32_t> Chain;
  // Tokens this value may still grow by, and those the whole document may (null: none kept).
  int64_t Budget = kCssMaxVarTokensPerValue;
  int64_t* DocumentBudget = nullptr;
};

// One pass over Tokens (at any depth) that replaces every var() that can be replaced by its
// custom property's tokens or its fallback, each fully expanded before it is inserted.
// Returns whether anything was replaced.
bool SubstituteOnce(TTesseloCssTokenList& Tokens, TVarExpansion& X, int32_t Depth) {
  // Depth grows by one for each nested token list and also for each replacement being expanded, so
  // a long chain of custom properties that refer to one another comes to an end here as well.
  if (Depth > kCssMaxNesting) return false;
  bool replaced = false;
  // The index is moved by hand in each branch, because a replacement may put in no token at all or
  // a great many.
  for (size_t i = 0; i < Tokens.size();) {
    TTesseloCssToken& t = *Tokens[i];
    if (!IsFunction(&t, "var")) {
      if (!t.Children.empty() && SubstituteOnce(t.Children, X, Depth + 1)) replaced = true;
      ++i;
      continue;
    }
    if (!IsValidVarArgs(t.Children)) {
      ++i;
      continue;
    }
    const int32_t id = TesseloId(t.Children[0]->Text);
    // With --a: var(--b) and --b: var(--a), expanding width: var(--a) puts --a and then --b on the
    // chain. The inner var(--a) is found there and stays as it is, so the recursion ends.
    if (std::find(X.Chain.begin(), X.Chain.end(), id) != X.Chain.end()) {
      ++i;
      continue;
    }
    const TTesseloCssTokenList* value = X.Element.GetCustomProperty(id);
    TTesseloCssTokenList replacement;
    // A value may not nest deeper than the parser lets any value nest, so every walk
    // over stored tokens stays bounded however custom properties refer to each other.
    if (value && Depth + NestingDepth(*value) > kCssMaxNesting) {
      ++i;
      continue;
    }
    if (value) {
      const int64_t copied = CountTokens(*value);
      // Charged before the copy is made, so a value that is too large for the budget is not copied
      // at all.
      X.Budget -= copied;
      if (X.Budget < 0) return replaced;
      // The document pays for what substitution adds beyond the var() it replaces, so
      // references to short values cost nothing however often a page restyles.
      if (X.DocumentBudget) {
        // A var() with just a name counts two tokens, itself and the name. A value of ten tokens
        // therefore costs 10 - 1 - 1 = 8, while a value of one token comes to -1 and is held at 0.
        const int64_t growth = std::max<int64_t>(0, copied - 1 - CountTokens(t.Children));
        if (growth > *X.DocumentBudget) {
          *X.DocumentBudget = -1;  // spent: no later value substitutes either
          X.Budget = -1;
          return replaced;
        }
        *X.DocumentBudget -= growth;
      }
      TesseloCssTokenListCopy(*value, replacement);
      // The name is on the chain only while its own tokens are being expanded. Taking it off
      // afterwards is what lets a second use of the same name, further along in the value, be
      // replaced too.
      X.Chain.push_back(id);
      SubstituteOnce(replacement, X, Depth + 1);
      X.Chain.pop_back();
    } else if (t.Children.size() > 1) {
      // The name and the comma are the first two children, so the fallback starts at index 2. With
      // nothing after the comma the replacement is empty and the var() simply disappears. The
      // fallback is already part of the value, so it is not charged to the budget.
      TesseloCssTokenListCopy(TTesseloCssTokenSpan(t.Children).subspan(2), replacement);
      SubstituteOnce(replacement, X, Depth + 1);
    } else {
      ++i;
      continue;
    }
    // If the budget ran out while the replacement was being expanded, that replacement is dropped
    // and the var() stays in place. The value then still contains a var() and AddProperty will put
    // it aside again.
    if (X.Budget < 0) return replaced;
    const size_t n = replacement.size();
    // This ends the life of the token that t refers to, so t and its children must not be touched
    // from here on.
    Tokens.erase(Tokens.begin() + std::ptrdiff_t(i));
    Tokens.insert(Tokens.begin() + std::ptrdiff_t(i), std::make_move_iterator(replacement.begin()),
                  std::make_move_iterator(replacement.end()));
    // The inserted tokens have been expanded already, so the scan continues behind them. Scanning
    // them again would also happen without their name on the chain, and a cycle would then not be
    // noticed.
    i += n;
    replaced = true;
  }
  return replaced;
}

// Replaces var() in the value of property Id. A name may be used any number of times in
// one value; only a name inside its own expansion (a cycle, Id itself included) is left in
// place, as is a var() without value and fallback, so the value stays deferred.
void SubstituteAll(int32_t Id, TTesseloCssTokenList& Tokens, const TTesseloCustomPropertySource& Element,
                   int64_t* DocumentBudget) {
  TVarExpansion x{Element, {Id}};
  x.DocumentBudget = DocumentBudget;
  SubstituteOnce(Tokens, x, 0);
}

}  // namespace

// An index outside the list gives null, which the token parsers treat as no match. Parsers can
// thus look one token ahead without testing the length first.
const TTesseloCssToken* TesseloTokenAt(TTesseloCssTokenSpan List, int32_t Index) {
  return Index >= 0 && size_t(Index) < List.size() ? List[size_t(Index)].get() : nullptr;
}

// An unquoted address arrives as a single kCssUrl token, a quoted one as a function with one
// string as its only child. Both are trimmed, and Url is left alone when neither form fits.
bool TesseloParseUrl(const TTesseloCssToken* Token, std::string& Url) {
  if (!Token) return false;
  if (Token->TokenType == kCssUrl) {
    Url = TesseloTrim(Token->Text, kBlankChars);
    return true;
  }
  if ((IsFunction(Token, "url") || IsFunction(Token, "src")) && Token->Children.size() == 1 &&
      Token->Children[0]->TokenType == kCssString) {
    Url = TesseloTrim(Token->Children[0]->Text, kBlankChars);
    return true;
  }
  return false;
}

// Tries the keywords first, then goes by the token type, with Options saying which forms the
// property allows. A keyword becomes a predefined value holding its position in Keywords, so its
// meaning depends on the list that was passed in. L is written only on success, and callers may
// preset it with a default.
bool TesseloParseCssLength(const TTesseloCssToken* Token, TTesseloCssLength& L, uint32_t Options,
                           std::string_view Keywords) {
  if (!Token) return false;
  const bool nonNegative = (Options & cloNonNegative) != 0;
  if (!Keywords.empty() && Token->TokenType == kCssIdent) {
    const int32_t k = KeywordIndex(Token->Ident(), Keywords);
    if (k >= 0) {
      L = TTesseloCssLength::PredefValue(k);
      return true;
    }
  }
  switch (Token->TokenType) {
    case kCssNumber:
      if (nonNegative && Token->Number < 0) return false;
      if ((Options & cloInteger) && Token->NumberType != TTesseloCssNumberType::cntInteger) return false;
      // Zero needs no unit and passes whatever the options say, apart from the integer test above.
      // It is stored as 0px, so z-index: 0 gives a pixel length while z-index: 1 gives a unitless
      // one.
      if (Token->Number == 0) {
        L = TTesseloCssLength::Create(0, TTesseloCssUnits::cssUnitsPx);
        return true;
      }
      if (!(Options & (cloNumber | cloInteger))) return false;
      L = TTesseloCssLength::Create(Token->Number, TTesseloCssUnits::cssUnitsNone);
      return true;
    case kCssPercentage:
      if (!(Options & cloPercent) || (nonNegative && Token->Number < 0)) return false;
      L = TTesseloCssLength::Create(Token->Number, TTesseloCssUnits::cssUnitsPercentage);
      return true;
    case kCssDimension: {
      if (!(Options & cloLength) || (nonNegative && Token->Number < 0)) return false;
      const int32_t unit = KeywordIndex(TesseloLowerCase(Token->Text), kUnitList);
      if (unit < 0) return false;
      L = TTesseloCssLength::Create(Token->Number, TTesseloCssUnits(unit + 1));
      return true;
    }
    default:
      // calc() yields a length or a percentage, so it is refused where neither is allowed, as for
      // z-index, which takes integers only.
      if (IsFunction(Token, "calc") && (Options & (cloLength | cloPercent))) return EvalCalc(Token->Children, L, nonNegative);
      return false;
  }
}

bool TesseloParseAngle(const TTesseloCssToken* Token, float& Degrees, bool AllowPercent) {
  if (!Token) return false;
  // Units multiply the number: the result is clamped again, so an angle stays finite.
  const auto finite = [](double V) {
    return float(std::clamp(V, -double(kTesseloMaxCssNumber), double(kTesseloMaxCssNumber)));
  };
  if (Token->TokenType == kCssPercentage && AllowPercent) {
    // A percentage is a share of the full circle: 25% gives 90 degrees.
    Degrees = finite(double(Token->Number) / 100 * 360);
    return true;
  }
  // Zero is the one number accepted without a unit; any other bare number fails at the type test
  // below.
  if (Token->TokenType == kCssNumber && Token->Number == 0) {
    Degrees = 0;
    return true;
  }
  if (Token->TokenType != kCssDimension) return false;
  const std::string unit = TesseloLowerCase(Token->Text);
  const double v = Token->Number;
  // Four hundred grads make a circle, hence the factor 0.9: 100grad gives 90 degrees, as does
  // 0.25turn.
  if (unit == "deg") Degrees = finite(v);
  else if (unit == "grad") Degrees = finite(v * 0.9);
  else if (unit == "rad") Degrees = finite(v * 180 / 3.14159265358979323846);
  else if (unit == "turn") Degrees = finite(v * 360);
  else return false;
  return true;
}

// Value is written only when the word is found, so a default that the caller has put there
// survives a failed attempt. The shorthand parsers rely on this when they try one token against
// several lists.
bool TesseloParseKeyword(const TTesseloCssToken* Token, int32_t& Value, std::string_view Keywords, int32_t Offset) {
  if (!Token) return false;
  const int32_t k = KeywordIndex(TokenIdent(Token), Keywords);
  if (k < 0) return false;
  Value = Offset + k;
  return true;
}

namespace {

// rgb(), rgba(), hsl(), hsla() over their arguments.
bool ParseColorFunction(const TTesseloCssToken& Fn, TTesseloWebColor& C) {
  const std::string name = TesseloLowerCase(Fn.Text);
  const bool hue = name == "hsl" || name == "hsla";
  // The fourth component is alpha, kept on the scale of 0 to 255 for hsl() as well, and opaque
  // unless the arguments give one.
  float comp[4] = {0, 0, 0, 255};
  int32_t count = 0;
  for (const auto& arg : Fn.Children) {
    const TTesseloCssToken& t = *arg;
    const int32_t type = t.TokenType;
    // Blanks, commas and slashes all merely separate, so the old and the new notation take the
    // same path: rgb(1, 2, 3, 0.5) and rgb(1 2 3 / 50%) both reach alpha 127.5, which is rounded
    // to 128.
    if (type == kCssWhitespace || type == ',' || type == '/') continue;
    if (count == 4) return false;
    const bool numeric = type == kCssNumber || type == kCssPercentage;
    if (numeric && count == 3) {
      const float a = type == kCssPercentage ? t.Number / 100 * 255 : t.Number * 255;
      comp[3] = std::clamp(a, 0.0f, 255.0f);
    } else if (numeric) {
      // For hsl() the numbers go on as written, so hsl(120, 50%, 50%) hands 120, 50 and 50 to
      // TesseloHslToRgb. For rgb() a percentage is scaled to 255 first, and both forms are
      // clamped.
      if (hue) comp[count] = t.Number;
      else comp[count] = std::clamp(type == kCssPercentage ? t.Number / 100 * 255 : t.Number, 0.0f, 255.0f);
    } else if (type == kCssDimension && hue && count == 0) {
      comp[0] = t.Number;
    } else {
      return false;
    }
    ++count;
  }
  if (count < 3) return false;
  if (hue) {
    float r = 0, g = 0, b = 0;
    TesseloHslToRgb(comp[0], comp[1], comp[2], r, g, b);
    C = TTesseloWebColor::Create(RoundByte(r * 255), RoundByte(g * 255), RoundByte(b * 255), RoundByte(comp[3]));
  } else {
    C = TTesseloWebColor::Create(RoundByte(comp[0]), RoundByte(comp[1]), RoundByte(comp[2]), RoundByte(comp[3]));
  }
  return true;
}

}  // namespace

bool TesseloParseCssColor(const TTesseloCssToken* Token, TTesseloWebColor& C) {
  if (!Token) return false;
  switch (Token->TokenType) {
    case kCssHash: {
      // The parse works on a copy, so a failure leaves C, which callers often preset with a
      // default colour, as it was.
      TTesseloWebColor c = C;
      if (!TesseloParseHashColorString("#" + Token->Text, c)) return false;
      C = c;
      return true;
    }
    case kCssIdent: {
      if (TesseloStrEqualNoCase(Token->Text, "currentcolor")) {
        C = TTesseloWebColor::CurrentColor();
        return true;
      }
      TTesseloWebColor c;
      if (!TesseloParseNamedColor(Token->Text, c)) return false;
      C = c;
      return true;
    }
    case kCssFunctionValue: {
      const std::string name = TesseloLowerCase(Token->Text);
      if ((name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla") || Token->Children.empty()) return false;
      return ParseColorFunction(*Token, C);
    }
    default:
      return false;
  }
}

// Reads one or two tokens from Index. X, Y and Index change only on success, with Index then
// standing behind the last token used. ToPercent replaces the keywords by percentages, so that
// what is stored holds lengths and percentages alone.
bool TesseloParseBgPosition(TTesseloCssTokenSpan List, int32_t& Index, TTesseloCssLength& X, TTesseloCssLength& Y,
                            bool ToPercent) {
  constexpr uint32_t opts = cloLength | cloPercent;
  TTesseloCssLength x, y;
  if (!TesseloParseCssLength(TesseloTokenAt(List, Index), x, opts, kPositionKeywords)) return false;
  int32_t next = Index;
  if (TesseloParseCssLength(TesseloTokenAt(List, Index + 1), y, opts, kPositionKeywords)) {
    // Two keywords may come in either order: "top left" is read as x = top and y = left and is
    // swapped. A keyword next to a length is not swapped, so "top 10px" fails at the test below,
    // and "left right" fails there after its swap.
    if ((IsPredefOneOf(x, kPosTop, kPosBottom) && y.IsPredefined()) ||
        (x.IsPredefined() && IsPredefOneOf(y, kPosLeft, kPosRight)))
      std::swap(x, y);
    if (IsPredefOneOf(x, kPosTop, kPosBottom) || IsPredefOneOf(y, kPosLeft, kPosRight)) return false;
    next += 2;
  } else {
    // A single value sets its own axis and the other one is centred: "10px" becomes 10px center,
    // and "top" is moved to the vertical axis with center beside it.
    y = TTesseloCssLength::PredefValue(kPosCenter);
    if (IsPredefOneOf(x, kPosTop, kPosBottom)) {
      y = x;
      x = TTesseloCssLength::PredefValue(kPosCenter);
    }
    next += 1;
  }
  if (ToPercent) {
    for (TTesseloCssLength* l : {&x, &y})
      if (l->IsPredefined())
        *l = TTesseloCssLength::Create(BackgroundPositionPercentages[l->Predef()], TTesseloCssUnits::cssUnitsPercentage);
  }
  X = x;
  Y = y;
  Index = next;
  return true;
}

namespace {

bool ParseBorderWidth(const TTesseloCssToken* Token, TTesseloCssLength& L) {
  TTesseloCssLength l;
  if (!TesseloParseCssLength(Token, l, cloLength | cloNonNegative, "thin;medium;thick")) return false;
  // The keywords are turned into pixels at once, so border widths are stored without predefined
  // values. BorderWidthValues is indexed by the position in the word list above and has to follow
  // its order.
  if (l.IsPredefined()) l.SetValue(BorderWidthValues[l.Predef()], TTesseloCssUnits::cssUnitsPx);
  L = l;
  return true;
}

// Each token is tried as width, then style, then colour, and each part may occur once; a second
// width or an unknown word fails the whole value. Parts that are not given keep their defaults:
// "solid red" means medium width, solid, red. The results are written at the end, so a failure
// leaves the caller's variables alone.
bool ParseBorderParts(TTesseloCssTokenSpan List, TTesseloCssLength& Width, int32_t& Style, TTesseloWebColor& Color) {
  TTesseloCssLength width = TTesseloCssLength::Create(BorderWidthMediumValue, TTesseloCssUnits::cssUnitsPx);
  int32_t style = 0;
  TTesseloWebColor color = TTesseloWebColor::CurrentColor();
  bool hasWidth = false, hasStyle = false, hasColor = false;
  for (const auto& t : List) {
    if (!hasWidth && ParseBorderWidth(t.get(), width)) hasWidth = true;
    else if (!hasStyle && TesseloParseKeyword(t.get(), style, kBorderStyles, 0)) hasStyle = true;
    else if (!hasColor && TesseloParseCssColor(t.get(), color)) hasColor = true;
    else return false;
  }
  Width = width;
  Style = style;
  Color = color;
  return true;
}

bool ParseOneOrTwoLengths(TTesseloCssTokenSpan List, TTesseloCssLength& A, TTesseloCssLength& B, uint32_t Options) {
  if (List.empty() || List.size() > 2) return false;
  TTesseloCssLength a, b;
  if (!TesseloParseCssLength(List[0].get(), a, Options, "")) return false;
  // A single length stands for both results.
  b = a;
  if (List.size() == 2 && !TesseloParseCssLength(List[1].get(), b, Options, "")) return false;
  A = a;
  B = b;
  return true;
}

// Parses each of 1 to 4 tokens with Parse into V; the count, or 0.
template <typename T, typename F>
int32_t ParseFourList(TTesseloCssTokenSpan List, T (&V)[4], const F& Parse) {
  // Zero means that nothing may be stored; V can be partly filled by then, so callers look at the
  // count first.
  if (List.empty() || List.size() > 4) return 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (!Parse(List[i].get(), V[i])) return 0;
  return int32_t(List.size());
}

int32_t ParseLengthList(TTesseloCssTokenSpan List, TTesseloCssLength (&V)[4], uint32_t Options,
                        std::string_view Keywords) {
  return ParseFourList(List, V, [&](const TTesseloCssToken* t, TTesseloCssLength& l) {
    return TesseloParseCssLength(t, l, Options, Keywords);
  });
}

int32_t ParseKeywordList(TTesseloCssTokenSpan List, int32_t (&V)[4], std::string_view Keywords) {
  return ParseFourList(List, V, [&](const TTesseloCssToken* t, int32_t& v) {
    return TesseloParseKeyword(t, v, Keywords, 0);
  });
}

int32_t ParseColorList(TTesseloCssTokenSpan List, TTesseloWebColor (&V)[4]) {
  return ParseFourList(List, V, TesseloParseCssColor);
}

int32_t ParseBorderWidthList(TTesseloCssTokenSpan List, TTesseloCssLength (&V)[4]) {
  return ParseFourList(List, V, ParseBorderWidth);
}

// Keywords are stored as predefined values 0 to 3 and numbers from 1 to 1000 as unitless lengths,
// so "bold" and 700 remain two different stored values.
bool ParseFontWeight(const TTesseloCssToken* Token, TTesseloCssLength& L) {
  int32_t k = 0;
  if (TesseloParseKeyword(Token, k, "normal;bold;bolder;lighter", 0)) {
    L = TTesseloCssLength::PredefValue(k);
    return true;
  }
  if (Token && Token->TokenType == kCssNumber && Token->Number >= 1 && Token->Number <= 1000) {
    L = TTesseloCssLength::Create(Token->Number, TTesseloCssUnits::cssUnitsNone);
    return true;
  }
  return false;
}

// Reads the optional words in front of the font size, in any order and at most three. It stops
// without an error at the first token that fits none of them: for "italic bold 12px" Index ends on
// 12px, where ParseFont goes on to read the size.
bool ParseFontStyleVariantWeight(TTesseloCssTokenSpan List, int32_t& Index, int32_t& Style, int32_t& Variant,
                                 TTesseloCssLength& Weight) {
  Style = 0;
  Variant = 0;
  Weight = TTesseloCssLength::PredefValue(0);
  bool hasStyle = false, hasVariant = false, hasWeight = false;
  const int32_t start = Index;
  for (int32_t n = 0; n < 3; ++n) {
    const TTesseloCssToken* t = TesseloTokenAt(List, Index);
    if (!t) break;
    // "normal" can stand for any of the three, and all three are already at their normal value, so
    // the word is just stepped over.
    if (TokenIdent(t) == "normal") {
    } else if (!hasStyle && TesseloParseKeyword(t, Style, "normal;italic", 0)) {
      hasStyle = true;
    } else if (!hasVariant && TesseloParseKeyword(t, Variant, "normal;small-caps", 0)) {
      hasVariant = true;
    } else if (!hasWeight && ParseFontWeight(t, Weight)) {
      hasWeight = true;
    } else {
      break;
    }
    ++Index;
  }
  return Index > start;
}

bool IsFamilyIdent(const TTesseloCssToken* Token) {
  if (!Token || Token->TokenType != kCssIdent) return false;
  const std::string s = TesseloLowerCase(Token->Text);
  return s != "default" && s != "initial" && s != "inherit" && s != "unset";
}

bool ParseFontFamily(TTesseloCssTokenSpan List, int32_t Start, std::string& Families) {
  // Start may equal the size, when ParseFont has used up its tokens; the empty rest then fails
  // below, since a font needs a family. A larger Start must be caught here because subspan
  // requires an offset within the list.
  if (Start < 0 || size_t(Start) > List.size()) return false;
  std::string result;
  bool first = true;
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(List.subspan(size_t(Start)))) {
    std::string name;
    if (part.size() == 1 && part[0]->TokenType == kCssString) {
      name = part[0]->Text;
    } else {
      bool any = false;
      for (const auto& t : part) {
        if (t->TokenType == kCssWhitespace) continue;
        if (!IsFamilyIdent(t.get())) return false;
        if (any) name += ' ';
        name += t->Text;
        any = true;
      }
      if (!any) return false;
    }
    if (!first) result += ',';
    result += name;
    first = false;
  }
  if (result.empty()) return false;
  Families = std::move(result);
  return true;
}

bool ParseListImage(const TTesseloCssToken* Token, std::string& Url) {
  // "none" counts as a success with an empty address, which is how the absence of an image is
  // stored.
  if (TokenIdent(Token) == "none") {
    Url.clear();
    return true;
  }
  return TesseloParseUrl(Token, Url);
}

bool ParseBgSize(TTesseloCssTokenSpan List, int32_t& Index, TTesseloCssSize& Size) {
  constexpr uint32_t opts = cloLength | cloPercent | cloNonNegative;
  TTesseloCssLength first, second;
  if (!TesseloParseCssLength(TesseloTokenAt(List, Index), first, opts, "auto;cover;contain")) return false;
  // cover and contain stand at positions 1 and 2 and describe the whole size, so they are put in
  // both parts and take one token. In "cover 10px" a token is then left over, which
  // ParseBackgroundSize refuses.
  if (IsPredefOneOf(first, 1, 2)) {
    Size = TTesseloCssSize::Create(first, first);
    Index += 1;
    return true;
  }
  if (TesseloParseCssLength(TesseloTokenAt(List, Index + 1), second, opts, "auto")) {
    Index += 2;
  } else {
    // A missing second part means auto, which is position 0 in the list.
    second = TTesseloCssLength::PredefValue(0);
    Index += 1;
  }
  Size = TTesseloCssSize::Create(first, second);
  return true;
}

bool ParseBgPositionAndSize(TTesseloCssTokenSpan List, int32_t& Index, TTesseloCssLength& X, TTesseloCssLength& Y,
                            TTesseloCssSize& Size) {
  if (!TesseloParseBgPosition(List, Index, X, Y, true)) return false;
  // A size is recognised only by the slash in front of it, since the position before it may itself
  // consist of two lengths. Without a slash both parts of the size are auto.
  if (TokenDelim(TesseloTokenAt(List, Index)) == '/') {
    ++Index;
    if (!ParseBgSize(List, Index, Size)) {
      --Index;
      return false;
    }
    return true;
  }
  Size = TTesseloCssSize::Create(TTesseloCssLength::PredefValue(0), TTesseloCssLength::PredefValue(0));
  return true;
}

bool ParseDecorationColor(const TTesseloCssToken* Token, TTesseloWebColor& C) {
  if (TesseloParseCssColor(Token, C)) return true;
  const std::string k = TokenIdent(Token);
  if (k != "auto" && k != "currentcolor") return false;
  C = TTesseloWebColor::CurrentColor();
  return true;
}

}  // namespace

}  // namespace orv::tesselo

// ==== Declaration blocks

namespace orv::tesselo {

namespace {

using enum TTesseloPropertyValueKind;
constexpr uint32_t L = cloLength, P = cloPercent, N = cloNumber, I = cloInteger, NN = cloNonNegative;

// Properties whose value is one word, stored as its index. The table has lists for others too,
// such as the background lists, font-weight and the alignment properties, but those accept further
// forms. AddTableDrivenValue claims every identifier accepted here, so adding one of them would
// cut off its own parser.
bool IsKeywordProperty(int32_t Id) {
  switch (Id) {
    case tsid_display: case tsid_visibility: case tsid_position: case tsid_float: case tsid_clear:
    case tsid_appearance: case tsid_box_sizing: case tsid_overflow: case tsid_text_align: case tsid_vertical_align:
    case tsid_text_transform: case tsid_white_space: case tsid_font_style: case tsid_font_variant:
    case tsid_text_decoration_style: case tsid_list_style_type: case tsid_list_style_position:
    case tsid_border_top_style: case tsid_border_right_style: case tsid_border_bottom_style:
    case tsid_border_left_style: case tsid_border_collapse: case tsid_flex_direction: case tsid_flex_wrap:
    case tsid_justify_content: case tsid_align_content: case tsid_caption_side: case tsid_overflow_wrap:
      return true;
    default:
      return false;
  }
}

// The length properties that take one token: their options and keywords.
struct TLengthRule {
  uint32_t Options;
  std::string_view Keywords;
};

// The keyword lists give the predefined numbers their meaning, which differs between properties: 0
// is auto for width, none for max-width, normal for line-height and xx-small for font-size. A
// stored number can therefore be read only together with its property.
bool LengthRule(int32_t Id, TLengthRule& Rule) {
  switch (Id) {
    case tsid_z_index: Rule = {I, "auto"}; return true;
    case tsid_text_indent: Rule = {L | P, ""}; return true;
    case tsid_padding_top: case tsid_padding_right: case tsid_padding_bottom: case tsid_padding_left:
      Rule = {L | P | NN, ""};
      return true;
    case tsid_top: case tsid_right: case tsid_bottom: case tsid_left:
    case tsid_margin_top: case tsid_margin_right: case tsid_margin_bottom: case tsid_margin_left:
      Rule = {L | P, "auto"};
      return true;
    case tsid_width: case tsid_height: case tsid_min_width: case tsid_min_height:
      Rule = {L | P | NN, "auto"};
      return true;
    case tsid_max_width: case tsid_max_height: Rule = {L | P | NN, "none"}; return true;
    case tsid_line_height: Rule = {L | P | N | NN, "normal"}; return true;
    case tsid_font_size: Rule = {L | P | NN, kFontSizeKeywords}; return true;
    case tsid_text_decoration_thickness: Rule = {L | P | NN, "auto;from-font"}; return true;
    case tsid_flex_basis: Rule = {L | P | NN, kFlexBasisKeywords}; return true;
    case tsid_row_gap: case tsid_column_gap: Rule = {L | P | NN, "normal"}; return true;
    default: return false;
  }
}

bool IsNumber(const TTesseloCssToken* T) { return T && T->TokenType == kCssNumber; }
bool IsInteger(const TTesseloCssToken* T) {
  return IsNumber(T) && T->NumberType == TTesseloCssNumberType::cntInteger;
}

// A grid line: auto, a positive integer, or span and a positive integer.
bool ParseGridLineValue(TTesseloCssTokenSpan Tokens, TTesseloCssLength& V) {
  if (Tokens.size() == 1 && Tokens[0]->Ident() == "auto") {
    V = TTesseloCssLength::PredefValue(0);
    return true;
  }
  if (Tokens.size() == 1 && IsInteger(Tokens[0].get()) && Tokens[0]->Number > 0) {
    V = TTesseloCssLength::Create(Tokens[0]->Number, TTesseloCssUnits::cssUnitsNone);
    return true;
  }
  if (Tokens.size() == 2 && Tokens[0]->Ident() == "span" && IsInteger(Tokens[1].get()) && Tokens[1]->Number > 0) {
    // A span is stored as a negative number to tell it from a line number: "span 2" becomes -2 and
    // "2" becomes 2. This is why the line number above has to be positive.
    V = TTesseloCssLength::Create(-Tokens[1]->Number, TTesseloCssUnits::cssUnitsNone);
    return true;
  }
  return false;
}

TTesseloCssTokenSpan SplitAt(TTesseloCssTokenSpan Tokens, size_t From, size_t To) {
  return Tokens.subspan(From, To - From);
}

// The index of the first "/" delimiter, or the list's size.
size_t FindSlash(TTesseloCssTokenSpan Tokens) {
  for (size_t i = 0; i < Tokens.size(); ++i)
    if (TokenDelim(Tokens[i].get()) == '/') return i;
  return Tokens.size();
}

std::unique_ptr<TTesseloCssTokenList> CopyTokens(TTesseloCssTokenSpan Tokens) {
  auto list = std::make_unique<TTesseloCssTokenList>();
  TesseloCssTokenListCopy(Tokens, *list);
  return list;
}

// GetProperty hands out a reference to this for a property that is not stored, so it has to live
// as long as the program.
const TTesseloPropertyValue kInvalidValue;

}  // namespace

void TTesseloStyle::Add(std::string_view Text, std::string_view BaseUrl) {
  const TTesseloCssTokenList tokens = TesseloCssNormalizeStr(Text, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  Add(TTesseloCssTokenSpan(tokens), BaseUrl);
}

void TTesseloStyle::Add(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl) {
  TTesseloCssRawDeclarationList declarations;
  TTesseloCssRawRuleList rules;  // nested rules have no effect inside a declaration block
  TesseloCssParseStyleBlockContents(Tokens, declarations, rules);
  for (TTesseloCssRawDeclaration& d : declarations) {
    if (!d.IsValid()) continue;
    // The parsers look at tokens by position and count them, so blanks have to be gone before
    // AddProperty sees the value.
    TesseloCssRemoveWhitespace(d.Value, nullptr);
    const bool custom = d.Name.size() >= 2 && d.Name.compare(0, 2, "--") == 0;
    const int32_t id = TesseloId(custom ? d.Name : TesseloLowerCase(d.Name));
    AddProperty(id, TTesseloCssTokenSpan(d.Value), BaseUrl, d.Important);
  }
}

void TTesseloStyle::AddProperty(int32_t Id, std::string_view Text, std::string_view BaseUrl, bool Important) {
  const TTesseloCssTokenList tokens = TesseloCssNormalizeStr(
      Text, {TTesseloCssNormalizeOption::Componentize, TTesseloCssNormalizeOption::RemoveWhitespace}, nullptr);
  AddProperty(Id, TTesseloCssTokenSpan(tokens), BaseUrl, Important);
}

// The order of the steps matters. Values with var() or a relative calc() are put aside first,
// because the parsers cannot read them yet, and inherit comes next because it applies to any
// property. Each of the four Add functions then returns true as soon as it knows the identifier,
// even if the value was bad, so a bad value is dropped instead of being offered to the next group.
void TTesseloStyle::AddProperty(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  const std::string& name = TesseloStr(Id);
  const bool custom = name.size() >= 2 && name.compare(0, 2, "--") == 0;
  if (Tokens.empty() && !custom) return;
  if (DeferValue(Id, Tokens, Important)) return;
  if (TokenIdent(Tokens.size() == 1 ? Tokens[0].get() : nullptr) == "inherit") {
    InheritProperty(Id, Important);
    return;
  }
  // The alias is resolved after deferral, so a waiting value stays under word-wrap. When it is
  // parsed again the result goes to overflow-wrap, and the emptied word-wrap entry is removed.
  if (Id == tsid_word_wrap) Id = tsid_overflow_wrap;
  if (AddTableDrivenValue(Id, Tokens, Important) || AddBoxSideList(Id, Tokens, Important) ||
      AddSingleValue(Id, Tokens, BaseUrl, Important) || AddShorthand(Id, Tokens, BaseUrl, Important))
    return;
  // What no parser has claimed is dropped here, except for custom properties. Their tokens are
  // stored unparsed, since their meaning depends on where var() puts them.
  if (IsCustomPropertyName(name) && (Tokens.empty() || TesseloCssIsDeclarationValue(Tokens, 0)))
    AddParsedProperty(Id, TTesseloPropertyValue::FromTokenVec(CopyTokens(Tokens), Important, false));
}

bool TTesseloStyle::DeferValue(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  // var() is tested first because a value may contain both. Once SubstVars has replaced the var(),
  // the value comes back through AddProperty and can then be put aside a second time for its
  // calc().
  if (HasVarFunction(Tokens)) {
    AddParsedProperty(Id, TTesseloPropertyValue::FromTokenVec(CopyTokens(Tokens), Important, true));
    return true;
  }
  // While ResolveCalc runs the context is set and this test is switched off; otherwise the value
  // would be put aside again and never be parsed.
  if (!CurrentCalcContext && HasRelativeCalc(Tokens)) {
    TTesseloPropertyValue v = TTesseloPropertyValue::FromTokenVec(CopyTokens(Tokens), Important, false);
    v.HasCalc = true;
    AddParsedProperty(Id, std::move(v));
    return true;
  }
  return false;
}

bool TTesseloStyle::AddTableDrivenValue(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  // A value of several tokens leaves p null, which the length parser refuses.
  const TTesseloCssToken* p = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
  if (IsKeywordProperty(Id)) {
    const int32_t v = KeywordIndex(TokenIdent(p), TesseloGetValidValues(Id));
    if (v >= 0) AddParsedProperty(Id, TTesseloPropertyValue::FromInt(v, Important));
    return true;
  }
  if (TLengthRule rule; LengthRule(Id, rule)) {
    AddLengthProperty(Id, p, rule.Keywords, rule.Options, Important);
    return true;
  }
  return false;
}

// Reads one to four values and spreads them over four properties. An invalid list stores nothing
// but still returns true, because the identifier has been recognised.
bool TTesseloStyle::AddBoxSideList(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  TTesseloCssLength lengths[4];
  switch (Id) {
    case tsid_margin:
      if (const int32_t n = ParseLengthList(Tokens, lengths, L | P, "auto"))
        AddFourLengths(tsid_margin_top, lengths, n, Important);
      return true;
    case tsid_padding:
      if (const int32_t n = ParseLengthList(Tokens, lengths, L | P | NN, ""))
        AddFourLengths(tsid_padding_top, lengths, n, Important);
      return true;
    case tsid_border_width:
      if (const int32_t n = ParseBorderWidthList(Tokens, lengths))
        AddFourLengths(tsid_border_top_width, lengths, n, Important);
      return true;
    case tsid_border_style: {
      int32_t styles[4];
      if (const int32_t n = ParseKeywordList(Tokens, styles, kBorderStyles))
        AddFourInts(tsid_border_top_style, styles, n, Important);
      return true;
    }
    case tsid_border_color: {
      TTesseloWebColor colors[4];
      if (const int32_t n = ParseColorList(Tokens, colors)) AddFourColors(tsid_border_top_color, colors, n, Important);
      return true;
    }
    case tsid_border_radius_x:
    case tsid_border_radius_y:
      if (const int32_t n = ParseLengthList(Tokens, lengths, L | P | NN, ""))
        AddFourLengths(Id == tsid_border_radius_x ? tsid_border_top_left_radius_x : tsid_border_top_left_radius_y,
                       lengths, n, Important);
      return true;
    default: return false;
  }
}

bool TTesseloStyle::AddSingleValue(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  const TTesseloCssToken* p = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
  const std::string k = TokenIdent(p);
  const std::string& name = TesseloStr(Id);
  TTesseloCssLength lengths[4];
  TTesseloWebColor color;
  switch (Id) {
    case tsid_border_top_width:
    case tsid_border_right_width:
    case tsid_border_bottom_width:
    case tsid_border_left_width:
      if (ParseBorderWidth(p, lengths[0])) AddParsedProperty(Id, TTesseloPropertyValue::FromLength(lengths[0], Important));
      return true;
    case tsid_border_top_left_radius:
    case tsid_border_top_right_radius:
    case tsid_border_bottom_right_radius:
    case tsid_border_bottom_left_radius:
      if (ParseOneOrTwoLengths(Tokens, lengths[0], lengths[1], L | P | NN)) {
        // The two names built here are declared identifiers, the same ones that the border-radius
        // shorthand fills. The reference name stays good although TesseloId may add strings,
        // because the string table does not move its entries.
        AddParsedProperty(TesseloId(name + "-x"), TTesseloPropertyValue::FromLength(lengths[0], Important));
        AddParsedProperty(TesseloId(name + "-y"), TTesseloPropertyValue::FromLength(lengths[1], Important));
      }
      return true;
    case tsid_border_spacing:
      if (ParseOneOrTwoLengths(Tokens, lengths[0], lengths[1], L | NN)) {
        AddParsedProperty(tsid__tesselo_border_spacing_x, TTesseloPropertyValue::FromLength(lengths[0], Important));
        AddParsedProperty(tsid__tesselo_border_spacing_y, TTesseloPropertyValue::FromLength(lengths[1], Important));
      }
      return true;
    case tsid_gap:
      if (const int32_t n = ParseLengthList(Tokens, lengths, L | P | NN, "normal")) {
        AddParsedProperty(tsid_row_gap, TTesseloPropertyValue::FromLength(lengths[0], Important));
        // The first length is for rows and the second for columns; a single one serves both.
        AddParsedProperty(tsid_column_gap, TTesseloPropertyValue::FromLength(lengths[n >= 2 ? 1 : 0], Important));
      }
      return true;
    case tsid_color:
      // For the color property itself, currentcolor refers to the inherited colour, so it is
      // stored as inherit. The other colour properties keep it as a colour of its own kind.
      if (k == "currentcolor") InheritProperty(Id, Important);
      else if (TesseloParseCssColor(p, color)) AddParsedProperty(Id, TTesseloPropertyValue::FromColor(color, Important));
      return true;
    case tsid_background_color:
    case tsid_border_top_color:
    case tsid_border_right_color:
    case tsid_border_bottom_color:
    case tsid_border_left_color:
      if (TesseloParseCssColor(p, color)) AddParsedProperty(Id, TTesseloPropertyValue::FromColor(color, Important));
      return true;
    case tsid_text_decoration_color:
    case tsid_text_emphasis_color:
      if (ParseDecorationColor(p, color)) AddParsedProperty(Id, TTesseloPropertyValue::FromColor(color, Important));
      return true;
    case tsid_list_style_image: {
      std::string url;
      if (!ParseListImage(p, url)) return true;
      AddParsedProperty(Id, TTesseloPropertyValue::FromString(std::move(url), Important));
      // The address that a relative image address refers to is stored with the same importance as
      // the image, so the two replace earlier values together when blocks are combined.
      AddParsedProperty(tsid_list_style_image_baseurl, TTesseloPropertyValue::FromString(std::string(BaseUrl), Important));
      return true;
    }
    case tsid_font_family: {
      std::string families;
      if (ParseFontFamily(Tokens, 0, families))
        AddParsedProperty(Id, TTesseloPropertyValue::FromString(std::move(families), Important));
      return true;
    }
    case tsid_font_weight:
      if (ParseFontWeight(p, lengths[0])) AddParsedProperty(Id, TTesseloPropertyValue::FromLength(lengths[0], Important));
      return true;
    case tsid_text_emphasis_style:
    case tsid_content:
    case tsid_cursor:
      AddParsedProperty(Id, TTesseloPropertyValue::FromString(TesseloCssGetRepr(Tokens, 0, -1, true), Important));
      return true;
    case tsid_flex_grow:
    case tsid_flex_shrink:
      if (IsNumber(p) && p->Number >= 0) AddParsedProperty(Id, TTesseloPropertyValue::FromFloat(p->Number, Important));
      return true;
    case tsid_opacity:
      // A number out of range is pulled to the nearest end here, so opacity: 1.5 is stored as 1,
      // whereas a negative flex factor above is dropped.
      if (IsNumber(p))
        AddParsedProperty(Id, TTesseloPropertyValue::FromFloat(std::clamp(p->Number, 0.0f, 1.0f), Important));
      return true;
    case tsid_order:
      if (IsInteger(p)) {
        // Integers beyond the 32-bit range are held at its ends.
        const double n = std::clamp(double(std::nearbyint(p->Number)), double(INT32_MIN), double(INT32_MAX));
        // The clamp is made in double because a float cannot hold 2147483647 exactly: it would
        // round up to 2147483648, which overflows the cast.
        AddParsedProperty(Id, TTesseloPropertyValue::FromInt(int32_t(n), Important));
      }
      return true;
    case tsid_grid_column_start:
    case tsid_grid_column_end:
    case tsid_grid_row_start:
    case tsid_grid_row_end:
      if (ParseGridLineValue(Tokens, lengths[0]))
        AddParsedProperty(Id, TTesseloPropertyValue::FromLength(lengths[0], Important));
      return true;
    case tsid_counter_increment:
    case tsid_counter_reset: {
      auto list = std::make_unique<std::vector<std::string>>();
      // One string per token, so "item 2" is stored as two entries, and pairing names with numbers
      // is left to whoever reads the list.
      for (const auto& t : Tokens) list->push_back(t->GetRepr(true));
      AddParsedProperty(Id, TTesseloPropertyValue::FromStringVec(std::move(list), Important));
      return true;
    }
    default: return false;
  }
}

// Handles the true shorthands and also single properties whose value is a list or has several
// words. The parsers called here report nothing back; a value they cannot read leaves the block as
// it was, except where one stores its parts as it goes.
bool TTesseloStyle::AddShorthand(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  switch (Id) {
    case tsid_background: ParseBackground(Tokens, BaseUrl, Important); return true;
    case tsid_background_image: ParseBackgroundImage(Tokens, BaseUrl, Important); return true;
    case tsid_background_position: ParseBackgroundPosition(Tokens, Important); return true;
    case tsid_background_size: ParseBackgroundSize(Tokens, Important); return true;
    case tsid_background_repeat:
    case tsid_background_attachment:
    case tsid_background_origin:
    case tsid_background_clip:
      ParseKeywordCommaList(Id, Tokens, Important);
      return true;
    case tsid_border: ParseBorder(Tokens, Important); return true;
    case tsid_border_top:
    case tsid_border_right:
    case tsid_border_bottom:
    case tsid_border_left:
      ParseBorderSide(Id, Tokens, Important);
      return true;
    case tsid_border_radius: ParseBorderRadius(Tokens, Important); return true;
    case tsid_list_style: ParseListStyle(Tokens, BaseUrl, Important); return true;
    case tsid_font: ParseFont(Tokens, Important); return true;
    case tsid_text_decoration: ParseTextDecoration(Tokens, Important); return true;
    case tsid_text_decoration_line: ParseTextDecorationLine(Tokens, Important); return true;
    case tsid_text_emphasis: ParseTextEmphasis(Tokens, Important); return true;
    case tsid_text_emphasis_position: ParseTextEmphasisPosition(Tokens, Important); return true;
    case tsid_flex: ParseFlex(Tokens, Important); return true;
    case tsid_flex_flow: ParseFlexFlow(Tokens, Important); return true;
    case tsid_align_items:
    case tsid_align_self:
    case tsid_justify_items:
    case tsid_justify_self:
      ParseAlignSelf(Id, Tokens, Important);
      return true;
    case tsid_grid_template_columns:
    case tsid_grid_template_rows:
      ParseGridTemplate(Id, Tokens, Important);
      return true;
    case tsid_grid_column:
    case tsid_grid_row:
      ParseGridLine(Id, Tokens, Important);
      return true;
    default: return false;
  }
}

// Only the properties are taken over, not the serial, so the new block gets a serial of its own
// when asked. Other is cleared explicitly because a moved-from container need not be empty, and
// Changed() is called since what was cached about its content no longer holds.
TTesseloStyle::TTesseloStyle(TTesseloStyle&& Other) noexcept : Properties(std::move(Other.Properties)) {
  Other.Properties.clear();
  Other.Changed();
}

TTesseloStyle& TTesseloStyle::operator=(TTesseloStyle&& Other) noexcept {
  // Without this test, assigning a block to itself would clear its properties.
  if (this == &Other) return *this;
  Properties = std::move(Other.Properties);
  Other.Properties.clear();
  Changed();
  Other.Changed();
  return *this;
}

uint64_t TTesseloStyle::ContentSerial() const {
  // Never reused, so a serial seen once can never name other content, whatever block later
  // takes this one's place in memory.
  static std::atomic<uint64_t> next{1};
  // Zero stands for no serial yet, which is why the counter starts at 1. Relaxed order is enough,
  // as the numbers have to be unique but do not order any other memory access.
  if (FSerial == 0) FSerial = next.fetch_add(1, std::memory_order_relaxed);
  return FSerial;
}

bool TTesseloStyle::HasWaitingValues(bool Var) const {
  // Asked for every element that holds the block, so found once per content.
  if (!(FWaiting & kWaitingKnown)) {
    // The known flag is set even if nothing is waiting, so a block without such values is not
    // scanned again until its content changes.
    FWaiting = kWaitingKnown;
    for (const auto& [id, value] : Properties)
      if (value.TokenVec()) {
        if (value.HasVar) FWaiting |= kWaitingVar;
        if (value.HasCalc) FWaiting |= kWaitingCalc;
      }
  }
  return (FWaiting & (Var ? kWaitingVar : kWaitingCalc)) != 0;
}

const TTesseloPropertyValue& TTesseloStyle::GetProperty(int32_t Id) const {
  const auto it = Properties.find(Id);
  return it == Properties.end() ? kInvalidValue : it->second;
}

void TTesseloStyle::Combine(const TTesseloStyle& Other) {
  // Going through AddParsedProperty means that the block combined later wins, except against an
  // important value. Callers therefore have to combine blocks in cascade order.
  for (const auto& [id, value] : Other.Properties) AddParsedProperty(id, value.Clone());
}

void TTesseloStyle::InheritProperty(int32_t Id, bool Important) {
  const std::span<const int32_t> longhands = TesseloGetShorthandLonghands(Id);
  if (longhands.empty()) {
    AddParsedProperty(Id, TTesseloPropertyValue::Inherit(Important));
    return;
  }
  // For font this stores inherit on six longhands and nothing under font itself.
  for (int32_t l : longhands) AddParsedProperty(l, TTesseloPropertyValue::Inherit(Important));
}

void TTesseloStyle::AddParsedProperty(int32_t Id, TTesseloPropertyValue Value) {
  const auto it = Properties.find(Id);
  if (it == Properties.end()) {
    Properties.emplace(Id, std::move(Value));
    Changed();
    return;
  }
  // An important value gives way only to another important one; in all other cases the later value
  // wins. Returning without Changed() is right because the content stayed the same.
  if (it->second.Important && !Value.Important) return;  // Value and its lists go here
  it->second = std::move(Value);
  Changed();
}

void TTesseloStyle::AddLengthProperty(int32_t Id, const TTesseloCssToken* Token, std::string_view Keywords,
                                      uint32_t Options, bool Important) {
  TTesseloCssLength l;
  if (TesseloParseCssLength(Token, l, Options, Keywords))
    AddParsedProperty(Id, TTesseloPropertyValue::FromLength(l, Important));
}

namespace {

// The box-edge rule: which of Count values (1 to 4) goes to edge Edge (top, right, bottom,
// left).
int32_t EdgeIndex(int32_t Edge, int32_t Count) {
  // Gives the usual order of box edges. One value goes to all four edges; two give the indexes 0,
  // 1, 0, 1; three give 0, 1, 2, 1; four give 0, 1, 2, 3. For a count of 3 the left edge is 3 / 4
  // + 3 / 2 = 1 in integer division.
  switch (Edge) {
    case 0: return 0;
    case 1: return Count < 2 ? 0 : 1;
    case 2: return (Count / 3) * 2;
    default: return Count / 4 + Count / 2;
  }
}

}  // namespace

// Relies on four identifiers that follow one another in TESSELO_STRING_IDS as top, right, bottom,
// left, or for corners as top-left, top-right, bottom-right, bottom-left. Reordering that list, or
// putting a name in between, would send values to the wrong property.
void TTesseloStyle::AddFourLengths(int32_t FirstId, const TTesseloCssLength* V, int32_t Count, bool Important) {
  for (int32_t e = 0; e < 4; ++e)
    AddParsedProperty(FirstId + e, TTesseloPropertyValue::FromLength(V[EdgeIndex(e, Count)], Important));
}

void TTesseloStyle::AddFourInts(int32_t FirstId, const int32_t* V, int32_t Count, bool Important) {
  for (int32_t e = 0; e < 4; ++e)
    AddParsedProperty(FirstId + e, TTesseloPropertyValue::FromInt(V[EdgeIndex(e, Count)], Important));
}

void TTesseloStyle::AddFourColors(int32_t FirstId, const TTesseloWebColor* V, int32_t Count, bool Important) {
  for (int32_t e = 0; e < 4; ++e)
    AddParsedProperty(FirstId + e, TTesseloPropertyValue::FromColor(V[EdgeIndex(e, Count)], Important));
}

namespace {

// The identifiers of the stored values that Pending selects, taken before any of them is
// parsed again (parsing stores under other identifiers too).
template <typename F>
std::vector<int32_t> PendingIds(const TTesseloStyle& Style, const F& Pending) {
  std::vector<int32_t> ids;
  for (const auto& [id, value] : Style.Properties)
    if (value.TokenVec() && Pending(value)) ids.push_back(id);
  return ids;
}

}  // namespace

// Each deferred value is parsed again from tokens taken out of the stored value (a copy, for
// var(), which substitutes into it: the stored list may be shared), so the list being read is
// never the one a store under the same identifier frees. A deferred value
// that nothing replaced (a shorthand, whose longhands were stored instead, or a value that
// no longer fits) is removed: it is either expanded or dropped.
void TTesseloStyle::SubstVars(const TTesseloCustomPropertySource& Element, int64_t* DocumentBudget) {
  for (int32_t id : PendingIds(*this, [](const TTesseloPropertyValue& v) { return v.HasVar; })) {
    auto it = Properties.find(id);
    // Parsing an earlier entry may have replaced or removed this one, as when a shorthand stores
    // its longhands, so the entry is looked up anew and may have nothing left to do.
    if (it == Properties.end() || !it->second.TokenVec()) continue;
    TTesseloCssTokenList tokens;
    TesseloCssTokenListCopy(*it->second.TokenVec(), tokens);
    it->second.FreeOwnedObjects();
    const bool important = it->second.Important;
    SubstituteAll(id, tokens, Element, DocumentBudget);
    // The importance is passed on because the emptied entry is still in place with its flag: a
    // normal value could not replace an important one.
    AddProperty(id, TTesseloCssTokenSpan(tokens), "", important);
    it = Properties.find(id);
    if (it != Properties.end() && it->second.Kind == pvkTokenVec && !it->second.TokenVec()) Properties.erase(it);
    Changed();
  }
}

void TTesseloStyle::ResolveCalc(const TCalcContext& Context, int64_t* Budget) {
  // The scope object resets the pointer on every way out of the function. It resets it to null and
  // not to an earlier value, so one ResolveCalc must not run inside another.
  struct TContextScope {
    explicit TContextScope(const TCalcContext& C) { CurrentCalcContext = &C; }
    ~TContextScope() { CurrentCalcContext = nullptr; }
  } scope(Context);
  for (int32_t id : PendingIds(*this, [](const TTesseloPropertyValue& v) { return v.HasCalc; })) {
    auto it = Properties.find(id);
    if (it == Properties.end() || !it->second.TokenVec()) continue;
    // Holding a share keeps the tokens alive after the stored value is emptied on the next line.
    // Evaluation does not change them, so the copy that SubstVars needs is not needed here.
    const std::shared_ptr<const TTesseloCssTokenList> tokens = it->second.SharedTokenVec();
    it->second.FreeOwnedObjects();
    const bool important = it->second.Important;
    const int64_t cost = CountTokens(*tokens);
    // A value that costs more than is left is removed, and the budget is set to zero, so the
    // waiting values after it are removed as well instead of cheaper ones still getting through.
    if (Budget && *Budget < cost) {
      *Budget = 0;
      Properties.erase(it);
      Changed();
      continue;
    }
    if (Budget) *Budget -= cost;
    AddProperty(id, TTesseloCssTokenSpan(*tokens), "", important);
    it = Properties.find(id);
    if (it != Properties.end() && it->second.Kind == pvkTokenVec && !it->second.TokenVec()) Properties.erase(it);
    Changed();
  }
}

// ---- Shared cascaded declarations

namespace {

// Kinds of combined blocks and of hints a table keeps before it starts afresh: far more than
// a page's elements take in practice, few enough that a page whose every element is unlike
// the others costs little beyond its own blocks.
constexpr size_t kMaxKeptKinds = 4096;

// Blocks an element keeps uncombined before it combines them.
constexpr size_t kMaxPendingBlocks = 64;

// Substitutions kept for one block, each for other custom property values.
constexpr size_t kMaxSubstitutionsPerBlock = 8;

// Looks custom properties up through an element that shares its lists and notes each answer,
// kept alive, so that what a substitution made can be given to the elements that answer alike.
class TNotingSource : public TTesseloCustomPropertySource {
 public:
  explicit TNotingSource(const TTesseloCustomPropertySource& Element) : FElement(Element) {}
  const TTesseloCssTokenList* GetCustomProperty(int32_t Id) const override {
    std::shared_ptr<const TTesseloCssTokenList> list = FElement.SharedCustomProperty(Id);
    // Taken before the pointer is moved into Lookups, whose entry then keeps the list alive for as
    // long as the caller uses the plain pointer.
    const TTesseloCssTokenList* answer = list.get();
    // An answer of null is noted too: an element that does have a value for this property would
    // get another result and must not be given this one.
    Lookups.emplace_back(Id, std::move(list));
    return answer;
  }
  // Mutable because the lookup is const in the interface, yet has to record what it answered.
  mutable TTesseloVarLookups Lookups;

 private:
  const TTesseloCustomPropertySource& FElement;
};

const TTesseloStyle& EmptyStyle() {
  static const TTesseloStyle empty;
  return empty;
}

void AppendBytes(std::string& Key, const void* Data, size_t Size) {
  Key.append(static_cast<const char*>(Data), Size);
}

}  // namespace

size_t TTesseloDeclarationTable::TSerialsHash::operator()(const std::vector<uint64_t>& Serials) const noexcept {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const uint64_t s : Serials) {
    // The serials are mixed in one after another, so their order counts, as it does in the
    // cascade. Multiplication carries changes only towards the higher bits; the shift brings them
    // back down to the low bits.
    h ^= s;
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  }
  return size_t(h);
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::Combined(
    std::span<const std::shared_ptr<const TTesseloStyle>> Blocks) {
  // The key is the list of content serials in cascade order. Equal serials mean equal content, so
  // the same list gives the same merged block and it can be shared.
  FKey.clear();
  for (const auto& block : Blocks) FKey.push_back(block->ContentSerial());
  if (const auto it = FCombined.find(FKey); it != FCombined.end()) return it->second;
  // When the budget is spent, nothing new is merged and the first block stands for the whole run;
  // in CombinePending that is the block combined so far, if there is one. Blocks must not be
  // empty.
  if (CombinedValueBudget <= 0) return Blocks.front();
  // Clearing drops only the table's own references. Elements that use one of these blocks keep it
  // alive through their own pointer; equal ones are merged afresh the next time.
  if (FCombined.size() >= kMaxKeptKinds) FCombined.clear();
  auto made = std::make_shared<TTesseloStyle>();
  for (const auto& block : Blocks) made->Combine(*block);
  CombinedValueBudget -= int64_t(made->Properties.size());
  FCombined.emplace(FKey, made);
  return made;
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::Hint(int32_t Id, std::string_view Text) {
  // One map serves four kinds of entry, told apart by the first letter of the key: T for a hint
  // given as text, K for one given as a token, S for a declaration list and C for resolved calc().
  // The identifier takes a fixed number of bytes, so the text can follow it without a separator.
  std::string key = "T";
  AppendBytes(key, &Id, sizeof Id);
  key.append(Text);
  if (const auto it = FHints.find(key); it != FHints.end()) return it->second;
  auto made = std::make_shared<TTesseloStyle>();
  made->AddProperty(Id, Text, "", false);
  if (FHints.size() >= kMaxKeptKinds) FHints.clear();
  FHints.emplace(std::move(key), made);
  return made;
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::Hint(int32_t Id, std::unique_ptr<TTesseloCssToken> Token) {
  // Everything the value's parsers can read of the token is in the key.
  std::string key;
  // Only a token without children is kept, as the key does not describe nested tokens. Any other
  // hint is parsed into a new block each time.
  const bool keyed = Token->Children.empty();
  if (keyed) {
    key = "K";
    AppendBytes(key, &Id, sizeof Id);
    AppendBytes(key, &Token->TokenType, sizeof Token->TokenType);
    AppendBytes(key, &Token->Number, sizeof Token->Number);
    AppendBytes(key, &Token->NumberType, sizeof Token->NumberType);
    key.push_back(Token->IsId ? '1' : '0');
    // The length of the text is part of the key because another string follows it. Without it,
    // "ab" followed by "c" and "a" followed by "bc" would make the same key.
    const uint32_t textSize = uint32_t(Token->Text.size());
    AppendBytes(key, &textSize, sizeof textSize);
    key.append(Token->Text);
    key.append(Token->Repr);
    if (const auto it = FHints.find(key); it != FHints.end()) return it->second;
  }
  auto made = std::make_shared<TTesseloStyle>();
  TTesseloCssTokenList tokens;
  tokens.push_back(std::move(Token));
  made->AddProperty(Id, TTesseloCssTokenSpan(tokens), "", false);
  if (!keyed) return made;
  if (FHints.size() >= kMaxKeptKinds) FHints.clear();
  FHints.emplace(std::move(key), made);
  return made;
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::Declarations(std::string_view Text) {
  std::string key = "S";
  key.append(Text);
  if (const auto it = FHints.find(key); it != FHints.end()) return it->second;
  auto made = std::make_shared<TTesseloStyle>();
  made->Add(Text, "");
  if (FHints.size() >= kMaxKeptKinds) FHints.clear();
  FHints.emplace(std::move(key), made);
  return made;
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::Resolved(const std::shared_ptr<const TTesseloStyle>& Block,
                                                                        const TCalcContext& Context) {
  std::string key = "C";
  const uint64_t serial = Block->ContentSerial();
  AppendBytes(key, &serial, sizeof serial);
  // All six sizes that a calc() term can read are in the key. A new field used by the evaluator
  // has to be added here as well, or elements with different sizes would be handed the same block.
  for (const float f : {Context.EmSize, Context.RemSize, Context.ExSize, Context.ChSize, Context.ViewportWidth,
                        Context.ViewportHeight})
    AppendBytes(key, &f, sizeof f);
  if (const auto it = FHints.find(key); it != FHints.end()) return it->second;
  auto made = std::make_shared<TTesseloStyle>();
  // The source block is shared and const, so the calc() values are resolved in a copy of it.
  made->Combine(*Block);
  made->ResolveCalc(Context, &CalcTokenBudget);
  if (FHints.size() >= kMaxKeptKinds) FHints.clear();
  FHints.emplace(std::move(key), made);
  return made;
}

std::shared_ptr<const std::string> TTesseloDeclarationTable::SharedText(std::string_view Text) {
  if (const auto it = FTexts.find(Text); it != FTexts.end()) return it->second;
  if (FTexts.size() >= kMaxKeptKinds) FTexts.clear();
  auto made = std::make_shared<const std::string>(Text);
  // The key is a view into the string that the entry itself owns, so both last equally long. A
  // view of Text would be left dangling once the caller's buffer is gone.
  FTexts.emplace(std::string_view(*made), made);
  return made;
}

std::shared_ptr<const TTesseloStyle> TTesseloDeclarationTable::FindSubstituted(
    const TTesseloStyle& Block, const TTesseloCustomPropertySource& Element) const {
  const auto it = FSubstituted.find(Block.ContentSerial());
  if (it == FSubstituted.end()) return nullptr;
  for (const TSubstitution& kept : it->second) {
    bool same = true;
    // Lists are compared by address, not by content. The kept lookups own their lists, so an
    // address cannot have been freed and given to another list. Two equal lists at different
    // addresses count as different, which costs a new substitution but gives no wrong result.
    for (const auto& [id, list] : kept.Lookups)
      if (Element.GetCustomProperty(id) != list.get()) {
        same = false;
        break;
      }
    if (same) return kept.Result;
  }
  return nullptr;
}

void TTesseloDeclarationTable::KeepSubstituted(const TTesseloStyle& Block, TTesseloVarLookups Lookups,
                                               const std::shared_ptr<const TTesseloStyle>& Result) {
  // The count runs over all blocks, not over the entries of the map, so it has to be reset
  // together with the map.
  if (FSubstitutedCount >= kMaxKeptKinds) {
    FSubstituted.clear();
    FSubstitutedCount = 0;
  }
  std::vector<TSubstitution>& kinds = FSubstituted[Block.ContentSerial()];
  // Elements that each give other lists (values substituted on each) are not looked for in a
  // long list of what matches none of them.
  if (kinds.size() >= kMaxSubstitutionsPerBlock) return;
  kinds.push_back({std::move(Lookups), Result});
  ++FSubstitutedCount;
}

void TTesseloDeclarationTable::Clear() {
  FCombined.clear();
  FHints.clear();
  FTexts.clear();
  FSubstituted.clear();
  FSubstitutedCount = 0;
}

void TTesseloDeclaredStyle::Clear() {
  // Swapping with an empty vector releases the storage, which clear() would keep.
  std::vector<std::shared_ptr<const TTesseloStyle>>().swap(FPending);
  FShared.reset();
  FOwn.reset();
}

void TTesseloDeclaredStyle::Combine(const TTesseloStyle& Block) {
  // A block that a shared_ptr already owns is queued without a copy. For any other block
  // weak_from_this() gives nothing; its lifetime is unknown, so its values are copied into the
  // element's own block at once.
  if (std::shared_ptr<const TTesseloStyle> kept = Block.weak_from_this().lock()) {
    Combine(std::move(kept));
    return;
  }
  Own().Combine(Block);
}

void TTesseloDeclaredStyle::Combine(std::shared_ptr<const TTesseloStyle> Block) {
  FPending.push_back(std::move(Block));
  // An element that many rules match keeps only a short list between the cascade and its
  // first read: combining the run so far first gives the same block, and thousands of
  // elements each holding thousands of blocks would hold far more memory than the blocks.
  // The run waits until it is as long as the block combined so far holds values, so that
  // each value is copied a bounded number of times however many rules match (combining
  // every 64 blocks copied the whole block so far each time: 2,000 rules of a property of
  // their own each made 30 copies of a block growing to 2,000 values).
  const size_t combined = FShared ? FShared->Properties.size() : 0;
  // With nothing combined so far the run is merged at 64 blocks; with a shared block of 200 values
  // it waits until 200 blocks are pending.
  if (FPending.size() >= std::max(kMaxPendingBlocks, combined)) CombinePending();
}

void TTesseloDeclaredStyle::EndRun() {
  // Merges a run that Combine let grow past the usual limit because the block combined so far was
  // large.
  if (FPending.size() >= kMaxPendingBlocks) CombinePending();
}

void TTesseloDeclaredStyle::AddHint(int32_t Id, std::string_view Text) {
  if (FTable)
    FPending.push_back(FTable->Hint(Id, Text));
  else
    Own().AddProperty(Id, Text, "", false);
}

void TTesseloDeclaredStyle::AddHint(int32_t Id, std::unique_ptr<TTesseloCssToken> Token) {
  if (FTable) {
    FPending.push_back(FTable->Hint(Id, std::move(Token)));
    return;
  }
  TTesseloCssTokenList tokens;
  tokens.push_back(std::move(Token));
  Own().AddProperty(Id, TTesseloCssTokenSpan(tokens), "", false);
}

void TTesseloDeclaredStyle::AddAttribute(std::string_view Text) {
  if (FTable)
    FPending.push_back(FTable->Declarations(Text));
  else
    Own().Add(Text, "");
}

void TTesseloDeclaredStyle::CombinePending() const {
  std::vector<std::shared_ptr<const TTesseloStyle>> pending;
  pending.swap(FPending);
  // The shared route is open only while the element has no block of its own. Once FOwn exists it
  // holds the earlier declarations, and the pending blocks have to be merged into it.
  if (!FOwn && FTable) {
    // What has been combined so far was declared earlier, so it goes in front of the pending
    // blocks.
    if (FShared) pending.insert(pending.begin(), std::move(FShared));
    // A lone block is already what combining it into nothing would give.
    FShared = pending.size() == 1 ? std::move(pending.front()) : FTable->Combined(pending);
    return;
  }
  if (!FOwn) {
    FOwn = std::make_unique<TTesseloStyle>();
    if (FShared) FOwn->Combine(*FShared);
    FShared.reset();
  }
  for (const auto& block : pending) FOwn->Combine(*block);
}

// The first read after a change pays for the merge. The reference may go stale with the next
// change to this object, so it should not be kept.
const TTesseloStyle& TTesseloDeclaredStyle::Get() const {
  if (!FPending.empty()) CombinePending();
  if (FOwn) return *FOwn;
  return FShared ? *FShared : EmptyStyle();
}

// Gives a block that may be written to. The shared block may belong to other elements too, so its
// values are copied and the pointer to it is let go.
TTesseloStyle& TTesseloDeclaredStyle::Own() {
  if (!FOwn) {
    FOwn = std::make_unique<TTesseloStyle>();
    if (FShared) FOwn->Combine(*FShared);
    FShared.reset();
  }
  // FOwn is set by now, so this merges the pending blocks into it, after the earlier values,
  // instead of making a new shared block.
  if (!FPending.empty()) CombinePending();
  return *FOwn;
}

void TTesseloDeclaredStyle::SubstVars(const TTesseloCustomPropertySource& Element, int64_t* DocumentBudget) {
  // Get() also merges what is pending, so from here on the declarations are in FOwn or in FShared
  // and nowhere else.
  if (!Get().HasWaitingValues(true)) return;
  // A shared block substituted alike for every element whose custom properties give the same
  // lists: thousands of elements of thousands of values each and one var() would otherwise
  // each copy the whole block. Once the document's budget is spent, substitution differs.
  if (!FTable || FOwn || !FShared || !Element.CanShare() || (DocumentBudget && *DocumentBudget < 0)) {
    Own().SubstVars(Element, DocumentBudget);
    return;
  }
  // An element whose custom properties answer every recorded lookup with the same lists would get
  // the same result, so the kept block is taken without substituting anything.
  if (std::shared_ptr<const TTesseloStyle> kept = FTable->FindSubstituted(*FShared, Element)) {
    FShared = std::move(kept);
    return;
  }
  // Own() lets go of FShared, so the source is held here; its serial is the key under which the
  // result is kept.
  const std::shared_ptr<const TTesseloStyle> source = FShared;
  TNotingSource noting(Element);
  Own().SubstVars(noting, DocumentBudget);
  // The budget ran out on the way, so the result may still contain var() that another element
  // could have replaced. It stays with this element and is not offered to others.
  if (DocumentBudget && *DocumentBudget < 0) return;
  // The finished copy becomes a shared block again, so a later ResolveCalc can take the shared
  // route for it too.
  FShared = std::make_shared<TTesseloStyle>(std::move(*FOwn));
  FOwn.reset();
  FTable->KeepSubstituted(*source, std::move(noting.Lookups), FShared);
}

void TTesseloDeclaredStyle::ResolveCalc(const TCalcContext& Context) {
  if (!Get().HasWaitingValues(false)) return;
  // Elements that share a block and also agree in all the context sizes get one resolved block
  // between them.
  if (FTable && !FOwn && FShared) {
    FShared = FTable->Resolved(FShared, Context);
    return;
  }
  // A block of the element's own still draws on the table's token budget; without a table there is
  // no limit.
  Own().ResolveCalc(Context, FTable ? &FTable->CalcTokenBudget : nullptr);
}

}  // namespace orv::tesselo

// ==== Shorthand parsers

namespace orv::tesselo {

namespace {

constexpr std::string_view kGradientFunctions =
    "linear-gradient;repeating-linear-gradient;radial-gradient;repeating-radial-gradient;conic-gradient;"
    "repeating-conic-gradient";
constexpr std::string_view kBoxKeywords = "border-box;padding-box;content-box";

bool IsBackgroundImage(const TTesseloCssToken* Token) {
  std::string url;
  // The address is only tested and then dropped, because the caller stores the whole token. Token
  // must not be null, since its type is read below.
  if (TokenIdent(Token) == "none" || TesseloParseUrl(Token, url)) return true;
  return Token->TokenType == kCssFunctionValue && TesseloValueInList(TesseloLowerCase(Token->Text), kGradientFunctions, ';');
}

template <typename T>
std::unique_ptr<std::vector<T>> NewList() {
  return std::make_unique<std::vector<T>>();
}

}  // namespace

// Builds several lists side by side with one entry per layer, so that index n refers to the same
// layer in each of them. They are stored after the last layer has been read; a single token that
// fits nothing makes the function return before any store, and the earlier values remain.
void TTesseloStyle::ParseBackground(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  const std::vector<TTesseloCssTokenSpan> layers = TesseloCssParseCommaSeparatedList(Tokens);
  auto xs = NewList<TTesseloCssLength>(), ys = NewList<TTesseloCssLength>();
  auto sizes = NewList<TTesseloCssSize>();
  auto repeats = NewList<int32_t>(), attachments = NewList<int32_t>(), origins = NewList<int32_t>(),
       clips = NewList<int32_t>();
  auto images = std::make_unique<TTesseloCssTokenList>();
  TTesseloWebColor finalColor = TTesseloWebColor::Transparent();
  for (size_t n = 0; n < layers.size(); ++n) {
    const TTesseloCssTokenSpan layer = layers[n];
    const bool isLast = n + 1 == layers.size();
    TTesseloWebColor color = TTesseloWebColor::Transparent();
    TTesseloCssLength x = TTesseloCssLength::Create(0, TTesseloCssUnits::cssUnitsPercentage), y = x;
    TTesseloCssSize size = TTesseloCssSize::Create(TTesseloCssLength::PredefValue(0), TTesseloCssLength::PredefValue(0));
    // What a layer does not mention starts as repeat, scroll, origin padding-box (1) and clip
    // border-box (0).
    int32_t repeat = 0, attachment = 0, origin = 1, clip = 0;
    bool hasColor = false, hasImage = false, hasPosition = false, hasRepeat = false, hasAttachment = false,
         hasOrigin = false, hasClip = false;
    for (int32_t i = 0; size_t(i) < layer.size();) {
      const TTesseloCssToken* t = layer[size_t(i)].get();
      // A colour is accepted in the last layer only, since there is one colour behind all layers.
      // In an earlier layer the token fits nothing and the declaration is dropped.
      if (isLast && !hasColor && TesseloParseCssColor(t, color)) {
        hasColor = true;
      } else if (!hasImage && IsBackgroundImage(t)) {
        hasImage = true;
        images->push_back(TesseloCssTokenClone(t));
      } else if (!hasPosition && ParseBgPositionAndSize(layer, i, x, y, size)) {
        hasPosition = true;
        continue;  // the index is past the position and size
      } else if (!hasRepeat && TesseloParseKeyword(t, repeat, "repeat;repeat-x;repeat-y;no-repeat", 0)) {
        hasRepeat = true;
      } else if (!hasAttachment && TesseloParseKeyword(t, attachment, "scroll;fixed", 0)) {
        hasAttachment = true;
      } else if (!hasOrigin && TesseloParseKeyword(t, origin, kBoxKeywords, 0)) {
        hasOrigin = true;
        // One box word sets both origin and clip, and a second one changes the clip alone:
        // "content-box" gives 2 and 2, "content-box border-box" gives 2 and 0.
        clip = origin;
      } else if (!hasClip && TesseloParseKeyword(t, clip, kBoxKeywords, 0)) {
        hasClip = true;
      } else {
        return;  // the lists built so far go with this scope
      }
      ++i;
    }
    if (!hasImage) {
      // A layer without an image still gets an entry, or the image list would fall out of step
      // with the other lists.
      images->push_back(std::make_unique<TTesseloCssToken>(kCssIdent, "none"));
      images->back()->Repr = "none";
    }
    if (isLast) finalColor = color;
    xs->push_back(x);
    ys->push_back(y);
    sizes->push_back(size);
    repeats->push_back(repeat);
    attachments->push_back(attachment);
    origins->push_back(origin);
    clips->push_back(clip);
  }
  using V = TTesseloPropertyValue;
  AddParsedProperty(tsid_background_color, V::FromColor(finalColor, Important));
  AddParsedProperty(tsid_background_image, V::FromTokenVec(std::move(images), Important, false));
  AddParsedProperty(tsid_background_image_baseurl, V::FromString(std::string(BaseUrl), Important));
  AddParsedProperty(tsid_background_position_x, V::FromLengthVec(std::move(xs), Important));
  AddParsedProperty(tsid_background_position_y, V::FromLengthVec(std::move(ys), Important));
  AddParsedProperty(tsid_background_size, V::FromSizeVec(std::move(sizes), Important));
  AddParsedProperty(tsid_background_repeat, V::FromIntVec(std::move(repeats), Important));
  AddParsedProperty(tsid_background_attachment, V::FromIntVec(std::move(attachments), Important));
  AddParsedProperty(tsid_background_origin, V::FromIntVec(std::move(origins), Important));
  AddParsedProperty(tsid_background_clip, V::FromIntVec(std::move(clips), Important));
}

void TTesseloStyle::ParseBackgroundImage(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  auto images = std::make_unique<TTesseloCssTokenList>();
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(Tokens)) {
    if (part.size() != 1) return;
    images->push_back(TesseloCssTokenClone(part[0].get()));
  }
  // The images are kept as tokens, in the same form as ParseBackground stores them, so both
  // declarations read alike.
  AddParsedProperty(tsid_background_image, TTesseloPropertyValue::FromTokenVec(std::move(images), Important, false));
  AddParsedProperty(tsid_background_image_baseurl, TTesseloPropertyValue::FromString(std::string(BaseUrl), Important));
}

void TTesseloStyle::ParseKeywordCommaList(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  const std::string_view keywords = TesseloGetValidValues(Id);
  auto values = NewList<int32_t>();
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(Tokens)) {
    int32_t v = 0;
    if (part.size() != 1 || !TesseloParseKeyword(part[0].get(), v, keywords, 0)) return;
    values->push_back(v);
  }
  // Stored as a list even for a single word, which matches what ParseBackground stores for the
  // same property.
  AddParsedProperty(Id, TTesseloPropertyValue::FromIntVec(std::move(values), Important));
}

void TTesseloStyle::ParseBackgroundPosition(TTesseloCssTokenSpan Tokens, bool Important) {
  auto xs = NewList<TTesseloCssLength>(), ys = NewList<TTesseloCssLength>();
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(Tokens)) {
    int32_t i = 0;
    TTesseloCssLength x, y;
    // The index has to reach the end of the layer, so a value with tokens left over, such as three
    // lengths, is refused.
    if (!TesseloParseBgPosition(part, i, x, y, true) || size_t(i) != part.size()) return;
    xs->push_back(x);
    ys->push_back(y);
  }
  AddParsedProperty(tsid_background_position_x, TTesseloPropertyValue::FromLengthVec(std::move(xs), Important));
  AddParsedProperty(tsid_background_position_y, TTesseloPropertyValue::FromLengthVec(std::move(ys), Important));
}

void TTesseloStyle::ParseBackgroundSize(TTesseloCssTokenSpan Tokens, bool Important) {
  auto sizes = NewList<TTesseloCssSize>();
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(Tokens)) {
    int32_t i = 0;
    TTesseloCssSize size;
    if (!ParseBgSize(part, i, size) || size_t(i) != part.size()) return;
    sizes->push_back(size);
  }
  AddParsedProperty(tsid_background_size, TTesseloPropertyValue::FromSizeVec(std::move(sizes), Important));
}

void TTesseloStyle::ParseBorder(TTesseloCssTokenSpan Tokens, bool Important) {
  TTesseloCssLength width;
  int32_t style = 0;
  TTesseloWebColor color;
  if (!ParseBorderParts(Tokens, width, style, color)) return;
  for (int32_t e = 0; e < 4; ++e) {
    // Adding the edge number relies on the same run of identifiers as AddFourLengths.
    AddParsedProperty(tsid_border_top_width + e, TTesseloPropertyValue::FromLength(width, Important));
    AddParsedProperty(tsid_border_top_style + e, TTesseloPropertyValue::FromInt(style, Important));
    AddParsedProperty(tsid_border_top_color + e, TTesseloPropertyValue::FromColor(color, Important));
  }
}

void TTesseloStyle::ParseBorderSide(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  TTesseloCssLength width;
  int32_t style = 0;
  TTesseloWebColor color;
  if (!ParseBorderParts(Tokens, width, style, color)) return;
  const std::string& side = TesseloStr(Id);
  // The names are put together from the side, so "border-top" leads to "border-top-width", which
  // is a declared identifier.
  AddParsedProperty(TesseloId(side + "-width"), TTesseloPropertyValue::FromLength(width, Important));
  AddParsedProperty(TesseloId(side + "-style"), TTesseloPropertyValue::FromInt(style, Important));
  AddParsedProperty(TesseloId(side + "-color"), TTesseloPropertyValue::FromColor(color, Important));
}

// Without a slash the same list serves both axes. For "10px 20px / 5px" the horizontal radii are
// 10, 20, 10 and 20 pixels and all vertical ones are 5. A slash with nothing on one side gives a
// count of 0 there, and the declaration is dropped.
void TTesseloStyle::ParseBorderRadius(TTesseloCssTokenSpan Tokens, bool Important) {
  const size_t slash = FindSlash(Tokens);
  TTesseloCssLength xs[4], ys[4];
  if (slash == Tokens.size()) {
    const int32_t n = ParseLengthList(Tokens, xs, L | P | NN, "");
    if (n < 1) return;
    AddFourLengths(tsid_border_top_left_radius_x, xs, n, Important);
    AddFourLengths(tsid_border_top_left_radius_y, xs, n, Important);
    return;
  }
  const int32_t nx = ParseLengthList(SplitAt(Tokens, 0, slash), xs, L | P | NN, "");
  const int32_t ny = ParseLengthList(Tokens.subspan(slash + 1), ys, L | P | NN, "");
  if (nx < 1 || ny < 1) return;
  AddFourLengths(tsid_border_top_left_radius_x, xs, nx, Important);
  AddFourLengths(tsid_border_top_left_radius_y, ys, ny, Important);
}

void TTesseloStyle::ParseListStyle(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important) {
  // The defaults are positions in the keyword lists: type 2 is disc and position 1 is outside.
  int32_t type = 2, position = 1, nones = 0;
  std::string image;
  bool hasType = false, hasPosition = false, hasImage = false;
  for (const auto& t : Tokens) {
    // "none" fits the type as well as the image, so it is only counted here and settled when all
    // tokens are known.
    if (TokenIdent(t.get()) == "none") ++nones;
    else if (!hasType && TesseloParseKeyword(t.get(), type, TesseloGetValidValues(tsid_list_style_type), 0)) hasType = true;
    else if (!hasPosition && TesseloParseKeyword(t.get(), position, "inside;outside", 0)) hasPosition = true;
    else if (!hasImage && ParseListImage(t.get(), image)) hasImage = true;
    else return;
  }
  // A single none goes to whichever part was not given: "none square" is a square marker without
  // an image, and "none" beside an address means type none with that image. If both parts were
  // given, or there are more of these words than open parts, the declaration contradicts itself
  // and is dropped.
  switch (nones) {
    case 0: break;
    case 1:
      if (hasType && hasImage) return;
      if (!hasType) type = 0;
      break;
    case 2:
      if (hasType || hasImage) return;
      type = 0;
      break;
    default: return;
  }
  AddParsedProperty(tsid_list_style_type, TTesseloPropertyValue::FromInt(type, Important));
  AddParsedProperty(tsid_list_style_position, TTesseloPropertyValue::FromInt(position, Important));
  AddParsedProperty(tsid_list_style_image, TTesseloPropertyValue::FromString(std::move(image), Important));
  AddParsedProperty(tsid_list_style_image_baseurl, TTesseloPropertyValue::FromString(std::string(BaseUrl), Important));
}

void TTesseloStyle::ParseFont(TTesseloCssTokenSpan Tokens, bool Important) {
  int32_t style = 0, variant = 0;
  // Size 3 is "medium" in kFontSizeKeywords; weight 0 and line height 0 are both "normal" in their
  // lists.
  TTesseloCssLength weight = TTesseloCssLength::PredefValue(0), size = TTesseloCssLength::PredefValue(3),
                    lineHeight = TTesseloCssLength::PredefValue(0);
  std::string family;
  const TTesseloCssToken* only = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
  // One of these words alone names a system font: it is stored as the family, and the other five
  // longhands take their defaults.
  if (only && (only->TokenType == kCssString || only->TokenType == kCssIdent) &&
      TesseloValueInList(only->Text, "caption;icon;menu;message-box;small-caption;status-bar", ';')) {
    family = only->Text;
  } else {
    // For "italic 12px/1.5 serif" the prefix takes one token, the size is 12px, the slash
    // announces the line height 1.5, and the rest is the family. Size and family are required.
    // Since nothing is stored until all has been read, a failure keeps the former font.
    int32_t i = 0;
    (void)ParseFontStyleVariantWeight(Tokens, i, style, variant, weight);
    if (!TesseloParseCssLength(TesseloTokenAt(Tokens, i), size, L | P | NN, kFontSizeKeywords)) return;
    ++i;
    if (TokenDelim(TesseloTokenAt(Tokens, i)) == '/') {
      ++i;
      if (!TesseloParseCssLength(TesseloTokenAt(Tokens, i), lineHeight, L | P | N, "normal")) return;
      ++i;
    }
    if (!ParseFontFamily(Tokens, i, family)) return;
  }
  using V = TTesseloPropertyValue;
  AddParsedProperty(tsid_font_style, V::FromInt(style, Important));
  AddParsedProperty(tsid_font_variant, V::FromInt(variant, Important));
  AddParsedProperty(tsid_font_weight, V::FromLength(weight, Important));
  AddParsedProperty(tsid_font_size, V::FromLength(size, Important));
  AddParsedProperty(tsid_line_height, V::FromLength(lineHeight, Important));
  AddParsedProperty(tsid_font_family, V::FromString(std::move(family), Important));
}

// Stores each part as soon as it is recognised, so parts that are not mentioned keep their earlier
// values. In "underline dotted red" the last two words set style and colour, and "underline" is
// set aside for ParseTextDecorationLine.
void TTesseloStyle::ParseTextDecoration(TTesseloCssTokenSpan Tokens, bool Important) {
  TTesseloCssTokenList aside;
  for (const auto& t : Tokens) {
    TTesseloWebColor color;
    TTesseloCssLength thickness;
    int32_t style = 0;
    if (ParseDecorationColor(t.get(), color))
      AddParsedProperty(tsid_text_decoration_color, TTesseloPropertyValue::FromColor(color, Important));
    else if (TesseloParseCssLength(t.get(), thickness, L | P | NN, "auto;from-font"))
      AddParsedProperty(tsid_text_decoration_thickness, TTesseloPropertyValue::FromLength(thickness, Important));
    else if (t->TokenType == kCssIdent && TesseloParseKeyword(t.get(), style, kDecorationStyles, 0))
      AddParsedProperty(tsid_text_decoration_style, TTesseloPropertyValue::FromInt(style, Important));
    else
      aside.push_back(TesseloCssTokenClone(t.get()));
  }
  if (!aside.empty()) ParseTextDecorationLine(aside, Important);
}

void TTesseloStyle::ParseTextDecorationLine(TTesseloCssTokenSpan Tokens, bool Important) {
  int32_t bits = 0;
  for (const auto& t : Tokens) {
    const int32_t p = KeywordIndex(TokenIdent(t.get()), "none;underline;overline;line-through");
    // Each line has a bit of its own: underline 1, overline 2, line-through 4, so "underline
    // line-through" is stored as 5. "none" is at position 0 and sets no bit.
    if (p > 0) bits |= 1 << (p - 1);
  }
  AddParsedProperty(tsid_text_decoration_line, TTesseloPropertyValue::FromInt(bits, Important));
}

void TTesseloStyle::ParseTextEmphasis(TTesseloCssTokenSpan Tokens, bool Important) {
  std::string words;
  // Runs from the last token to the first and puts each word in front of the text gathered so far,
  // which restores the written order: "filled dot red" gives the colour red and the style "filled
  // dot".
  for (size_t n = Tokens.size(); n-- > 0;) {
    TTesseloWebColor color;
    if (ParseDecorationColor(Tokens[n].get(), color))
      AddParsedProperty(tsid_text_emphasis_color, TTesseloPropertyValue::FromColor(color, Important));
    else
      words = Tokens[n]->Text + " " + words;
  }
  words = TesseloTrim(words, kBlankChars);
  if (!words.empty())
    AddParsedProperty(tsid_text_emphasis_style, TTesseloPropertyValue::FromString(std::move(words), Important));
}

void TTesseloStyle::ParseTextEmphasisPosition(TTesseloCssTokenSpan Tokens, bool Important) {
  uint32_t bits = 0;
  for (const auto& t : Tokens) {
    const int32_t p = KeywordIndex(TokenIdent(t.get()), "over;under;left;right");
    // The positions are turned by one bit: under, left and right get the bits 1, 2 and 4, so
    // "under right" is stored as 5.
    if (p >= 0) bits |= uint32_t(1) << ((p + 31) % 32);  // over: the most significant bit
  }
  AddParsedProperty(tsid_text_emphasis_position, TTesseloPropertyValue::FromInt(int32_t(bits), Important));
}

void TTesseloStyle::ParseFlex(TTesseloCssTokenSpan Tokens, bool Important) {
  if (Tokens.empty() || Tokens.size() > 3) return;
  // These are the values for parts left out of a numeric form, so "flex: 2" means grow 2, shrink 1
  // and a basis of 0px.
  float grow = 1, shrink = 1;
  TTesseloCssLength basis = TTesseloCssLength::Create(0, TTesseloCssUnits::cssUnitsPx);
  const auto factor = [](const TTesseloCssToken* t, float& f) {
    if (!IsNumber(t) || t->Number < 0) return false;
    f = t->Number;
    return true;
  };
  const auto parseBasis = [](const TTesseloCssToken* t, TTesseloCssLength& b) {
    return TesseloParseCssLength(t, b, L | P | NN, kFlexBasisKeywords);
  };
  const TTesseloCssToken* a = Tokens[0].get();
  const TTesseloCssToken* b = TesseloTokenAt(Tokens, 1);
  const TTesseloCssToken* c = TesseloTokenAt(Tokens, 2);
  const TTesseloCssLength autoBasis = TTesseloCssLength::PredefValue(0);
  const std::string word = a->Ident();
  bool ok = false;
  switch (Tokens.size()) {
    case 1:
      // The three words are tested before the basis, because "auto" is a basis keyword as well and
      // would otherwise be read as one.
      if (word == "initial") grow = 0, shrink = 1, basis = autoBasis, ok = true;
      else if (word == "auto") grow = 1, shrink = 1, basis = autoBasis, ok = true;
      else if (word == "none") grow = 0, shrink = 0, basis = autoBasis, ok = true;
      else ok = factor(a, grow) || parseBasis(a, basis);
      break;
    case 2:
      // A number is tried as a factor before it is tried as a basis, so in "1 0" the zero is the
      // shrink factor. "2 10px" gives grow and basis, and "10px 2" gives the same two in the other
      // order.
      if (factor(a, grow)) ok = factor(b, shrink) || parseBasis(b, basis);
      else ok = parseBasis(a, basis) && factor(b, grow);
      break;
    default:
      // With three tokens the basis stands first or last; between the two factors it is refused.
      if (factor(a, grow)) ok = factor(b, shrink) && parseBasis(c, basis);
      else ok = parseBasis(a, basis) && factor(b, grow) && factor(c, shrink);
      break;
  }
  if (!ok) return;
  AddParsedProperty(tsid_flex_grow, TTesseloPropertyValue::FromFloat(grow, Important));
  AddParsedProperty(tsid_flex_shrink, TTesseloPropertyValue::FromFloat(shrink, Important));
  AddParsedProperty(tsid_flex_basis, TTesseloPropertyValue::FromLength(basis, Important));
}

void TTesseloStyle::ParseFlexFlow(TTesseloCssTokenSpan Tokens, bool Important) {
  int32_t direction = 0, wrap = 0;
  bool hasDirection = false, hasWrap = false;
  for (const auto& t : Tokens) {
    if (!hasDirection && TesseloParseKeyword(t.get(), direction, "row;row-reverse;column;column-reverse", 0))
      hasDirection = true;
    else if (!hasWrap && TesseloParseKeyword(t.get(), wrap, "nowrap;wrap;wrap-reverse", 0))
      hasWrap = true;
    else
      return;
  }
  // Both longhands are stored whatever was given, so "wrap" alone also sets the direction back to
  // row.
  AddParsedProperty(tsid_flex_direction, TTesseloPropertyValue::FromInt(direction, Important));
  AddParsedProperty(tsid_flex_wrap, TTesseloPropertyValue::FromInt(wrap, Important));
}

void TTesseloStyle::ParseAlignSelf(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  if (Tokens.empty() || Tokens.size() > 2) return;
  for (const auto& t : Tokens)
    if (t->TokenType != kCssIdent) return;
  std::string a = Tokens[0]->Ident();
  // The keyword list is shared by the four alignment properties, but auto has no meaning for
  // align-items and is refused here.
  if (Id == tsid_align_items && a == "auto") return;
  int32_t value = -1;
  if (Tokens.size() == 1) {
    value = KeywordIndex(a, kAlignmentKeywords);
  } else {
    std::string b = Tokens[1]->Ident();
    // After the swap "baseline" is the second word, so one test covers both orders.
    if (a == "baseline") std::swap(a, b);
    if (b == "baseline" && (a == "first" || a == "last")) {
      // The low bits keep the position of the keyword, and a higher bit records the word beside
      // it. baseline is 3, so "first baseline" is 0x103 and "last baseline" 0x203.
      value = 3 + (a == "first" ? 0x100 : 0x200);
    } else if (TesseloValueInList(b, "center;start;end;self-start;self-end;flex-start;flex-end", ';') &&
               (a == "safe" || a == "unsafe")) {
      // In the same way "safe center" is stored as 4 + 0x800 = 0x804 and "unsafe center" as 0x404.
      value = KeywordIndex(b, kAlignmentKeywords) + (a == "safe" ? 0x800 : 0x400);
    }
  }
  if (value >= 0) AddParsedProperty(Id, TTesseloPropertyValue::FromInt(value, Important));
}

void TTesseloStyle::ParseGridTemplate(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  if (Tokens.size() == 1 && Tokens[0]->Ident() == "none") {
    // "none" is stored as a single length rather than as a list, so readers have to look at the
    // kind of the value first.
    AddParsedProperty(Id, TTesseloPropertyValue::FromLength(TTesseloCssLength::PredefValue(0), Important));
    return;
  }
  auto tracks = NewList<TTesseloCssLength>();
  for (const auto& t : Tokens) {
    if (IsFunction(t.get(), "minmax")) {
      const TTesseloCssTokenSpan args = t->Children;
      const size_t comma = [&] {
        for (size_t i = 0; i < args.size(); ++i)
          if (TokenDelim(args[i].get()) == ',') return i;
        return args.size();
      }();
      TTesseloCssLength lo, hi;
      constexpr std::string_view kw = "auto;min-content;max-content";
      if (comma > 0 && comma + 1 < args.size() && TesseloParseCssLength(args[0].get(), lo, L | P | NN, kw) &&
          TesseloParseCssLength(args[comma + 1].get(), hi, L | P | NN, kw)) {
        // A minmax() takes three entries: this marker, the lower and the upper bound. "100px
        // minmax(50px, 1fr)" therefore gives four entries, and a reader that meets the marker has
        // to take the next two with it.
        tracks->push_back(TTesseloCssLength::PredefValue(32766));
        tracks->push_back(lo);
        tracks->push_back(hi);
        continue;
      }
    }
    TTesseloCssLength track;
    // A minmax() that could not be read above also ends up here, fails as a length, and so drops
    // the whole declaration.
    if (!TesseloParseCssLength(t.get(), track, L | P | NN, "auto")) return;
    tracks->push_back(track);
  }
  if (!tracks->empty()) AddParsedProperty(Id, TTesseloPropertyValue::FromLengthVec(std::move(tracks), Important));
}

void TTesseloStyle::ParseGridLine(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important) {
  const int32_t start = Id == tsid_grid_column ? tsid_grid_column_start : tsid_grid_row_start;
  const int32_t end = Id == tsid_grid_column ? tsid_grid_column_end : tsid_grid_row_end;
  const size_t slash = FindSlash(Tokens);
  if (slash == Tokens.size()) {
    // The longhands go through AddProperty, so they follow the same rules as when they are
    // declared on their own. Without a slash the end is set to auto.
    if (!Tokens.empty()) AddProperty(start, Tokens, "", Important);
    AddParsedProperty(end, TTesseloPropertyValue::FromLength(TTesseloCssLength::PredefValue(0), Important));
    return;
  }
  // For "2 / span 3" the start is stored as 2 and the end as -3. A side with no tokens next to the
  // slash is left as it was.
  if (slash > 0) AddProperty(start, SplitAt(Tokens, 0, slash), "", Important);
  if (slash + 1 < Tokens.size()) AddProperty(end, Tokens.subspan(slash + 1), "", Important);
}

}  // namespace orv::tesselo
