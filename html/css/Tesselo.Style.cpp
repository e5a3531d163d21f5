#include "html/css/Tesselo.Style.h"

#include <initializer_list>
#include <unordered_map>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {

namespace {

// ---- Property tables

struct TKeywordRow {
  std::initializer_list<int32_t> Properties;  // properties sharing one list
  std::string_view Keywords;
};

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

template <typename T>
std::unique_ptr<std::vector<T>> CopyList(const std::unique_ptr<std::vector<T>>& List) {
  return List ? std::make_unique<std::vector<T>>(*List) : nullptr;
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
  v.*Field = std::move(Value);
  return v;
}

}  // namespace

std::string_view TesseloGetValidValues(int32_t Id) {
  const auto& table = ValidValues();
  const auto it = table.find(Id);
  return it == table.end() ? std::string_view() : it->second;
}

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
  return Make(pvkString, Important, &TTesseloPropertyValue::StringValue, std::move(Value));
}

TTesseloPropertyValue TTesseloPropertyValue::FromIntVec(std::unique_ptr<std::vector<int32_t>> Value, bool Important) {
  return Make(pvkIntVec, Important, &TTesseloPropertyValue::IntVec, std::move(Value));
}

TTesseloPropertyValue TTesseloPropertyValue::FromLengthVec(std::unique_ptr<std::vector<TTesseloCssLength>> Value,
                                                           bool Important) {
  return Make(pvkLengthVec, Important, &TTesseloPropertyValue::LengthVec, std::move(Value));
}

TTesseloPropertyValue TTesseloPropertyValue::FromStringVec(std::unique_ptr<std::vector<std::string>> Value,
                                                           bool Important) {
  return Make(pvkStringVec, Important, &TTesseloPropertyValue::StringVec, std::move(Value));
}

TTesseloPropertyValue TTesseloPropertyValue::FromSizeVec(std::unique_ptr<std::vector<TTesseloCssSize>> Value,
                                                         bool Important) {
  return Make(pvkSizeVec, Important, &TTesseloPropertyValue::SizeVec, std::move(Value));
}

TTesseloPropertyValue TTesseloPropertyValue::FromTokenVec(std::unique_ptr<TTesseloCssTokenList> Value, bool Important,
                                                          bool HasVar) {
  TTesseloPropertyValue v = Make(pvkTokenVec, Important);
  v.TokenVec = std::move(Value);
  v.HasVar = HasVar;
  return v;
}

TTesseloPropertyValue TTesseloPropertyValue::Clone() const {
  TTesseloPropertyValue v;
  v.Kind = Kind;
  v.Important = Important;
  v.HasVar = HasVar;
  v.HasCalc = HasCalc;
  v.IntValue = IntValue;
  v.FloatValue = FloatValue;
  v.LengthValue = LengthValue;
  v.ColorValue = ColorValue;
  v.StringValue = StringValue;
  v.IntVec = CopyList(IntVec);
  v.LengthVec = CopyList(LengthVec);
  v.StringVec = CopyList(StringVec);
  v.SizeVec = CopyList(SizeVec);
  if (TokenVec) {
    v.TokenVec = std::make_unique<TTesseloCssTokenList>();
    TesseloCssTokenListCopy(*TokenVec, *v.TokenVec);
  }
  return v;
}

void TTesseloPropertyValue::FreeOwnedObjects() {
  IntVec.reset();
  LengthVec.reset();
  StringVec.reset();
  SizeVec.reset();
  TokenVec.reset();
}

}  // namespace orv::tesselo
