/*
 * Works out the computed style of one element from its declared properties and its parent's
 * computed style, and lets elements with alike results share one object. Compute drives it: colour
 * and display fields come first, then the font, whose metrics turn em, ex and ch lengths into
 * pixels for what follows, then background, flex and grid. A parent has to be computed before its
 * children, since inherited values are read from its finished fields. TTesseloStyleTable finds an
 * equal style through ValueHash and SameValues, so those two must stay in step with each other.
 */
#include "html/css/Tesselo.CssProperties.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "html/css/Tesselo.FontDescription.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"

namespace orv::tesselo {

namespace {

using P = TTesseloCssProperties;
using L = TTesseloCssLength;
using TTesseloCssUnits::cssUnitsNone, TTesseloCssUnits::cssUnitsPercentage, TTesseloCssUnits::cssUnitsPx;

// The parent's field that holds the same property.
#define FIELD(expr) [](const P& p) { return expr; }
// The return type is fixed at int32_t because keyword fields such as Display are narrower; a
// deduced type would follow the field and give the lambda another signature.
#define IFIELD(expr) [](const P& p) -> int32_t { return expr; }

constexpr bool kInherited = true;
constexpr bool kNotInherited = false;

// Keyword indexes used below.
enum : uint8_t { kPositionAbsolute = 2, kPositionFixed = 3 };
constexpr int32_t kListDisc = 2;

// Keyword index 0, the default of those properties below that start out as a keyword rather than
// as a length.
L Predef0() { return L::PredefValue(0); }

// Inline-table becomes table, so it keeps its table layout, while the other listed values become a
// plain block. Any value not listed, such as list-item, comes back unchanged, and a second call on
// the result changes nothing.
uint8_t Blockify(uint8_t D) {
  switch (D) {
    case kDisplayInlineTable: return kDisplayTable;
    case kDisplayInline:
    case kDisplayInlineBlock:
    case kDisplayTableCaption:
    case kDisplayTableCell:
    case kDisplayTableColumn:
    case kDisplayTableColumnGroup:
    case kDisplayTableFooterGroup:
    case kDisplayTableHeaderGroup:
    case kDisplayTableRow:
    case kDisplayTableRowGroup: return kDisplayBlock;
    default: return D;
  }
}

// The colour property with currentColor resolved to the element's own computed colour.
TTesseloWebColor GetColorProperty(const TTesseloStyledElement& El, const P& Self, int32_t Id, bool Inherited,
                                  TTesseloWebColor Default, TColorField ParentField) {
  // Needs Self.Color to be final already, which is why Compute sets Color before it reads any
  // other colour. Storing the resolved colour means that a child inheriting the field gets this
  // element's colour, not its own.
  const TTesseloWebColor c = El.GetPropertyColor(Id, Inherited, Default, ParentField);
  return c.IsCurrentColor ? Self.Color : c;
}

bool SameColor(const TTesseloWebColor& A, const TTesseloWebColor& B) {
  // The flag is compared besides the colour itself, so a currentColor and a plain colour with the
  // same channels stay different. ColorHash mixes in the same flag.
  return A == B && A.IsCurrentColor == B.IsCurrentColor;
}

bool SameLengths(const std::vector<L>& A, const std::vector<L>& B) {
  // The four-iterator form of std::equal also compares the sizes, so lists of different length are
  // unequal and neither is read past its end.
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const L& X, const L& Y) { return X.Identical(Y); });
}

// Backgrounds alike in every value, their images the same parsed ones.
bool SameBackground(const TTesseloBackground& A, const TTesseloBackground& B) {
  // Many elements point at the one initial background, so this test often saves the comparison of
  // all the lists.
  if (&A == &B) return true;
  return A.Images == B.Images && SameColor(A.Color, B.Color) && A.BaseUrl == B.BaseUrl &&
         A.Attachment == B.Attachment && A.Repeat == B.Repeat && A.Clip == B.Clip && A.Origin == B.Origin &&
         SameLengths(A.PositionX, B.PositionX) && SameLengths(A.PositionY, B.PositionY) &&
         std::equal(A.Size.begin(), A.Size.end(), B.Size.begin(), B.Size.end(),
                    [](const TTesseloCssSize& X, const TTesseloCssSize& Y) {
                      return X.Width.Identical(Y.Width) && X.Height.Identical(Y.Height);
                    });
}

bool SameTracks(const std::shared_ptr<const std::vector<L>>& A, const std::shared_ptr<const std::vector<L>>& B) {
  // Two null pointers are equal through the first test. A null and an empty list are not equal,
  // and ValueHash keeps them apart as well.
  return A == B || (A && B && SameLengths(*A, *B));
}

bool SameMetrics(const TTesseloFontMetrics& A, const TTesseloFontMetrics& B) {
  return TesseloSameBits(A.FontSize, B.FontSize) && TesseloSameBits(A.Height, B.Height) &&
         TesseloSameBits(A.Ascent, B.Ascent) && TesseloSameBits(A.Descent, B.Descent) &&
         TesseloSameBits(A.XHeight, B.XHeight) && TesseloSameBits(A.ChWidth, B.ChWidth) &&
         TesseloSameBits(A.SubShift, B.SubShift) && TesseloSameBits(A.SuperShift, B.SuperShift) &&
         A.Filled == B.Filled;
}

bool SameBorder(const TTesseloCssBorder& A, const TTesseloCssBorder& B) {
  return A.Width.Identical(B.Width) && A.Style == B.Style && SameColor(A.Color, B.Color);
}

size_t ColorHash(const TTesseloWebColor& C) {
  // The channels are packed side by side and doubled to free the lowest bit for the currentColor
  // flag: opaque black gives 255 * 2 = 510, and 511 when the flag is set.
  return (size_t(C.R) << 24 | size_t(C.G) << 16 | size_t(C.B) << 8 | C.A) * 2 + (C.IsCurrentColor ? 1 : 0);
}

// Font sizes in pixels for the keywords 0 to 6 (columns) at default font sizes of 9 to 16 pixels
// (rows, so the row is the default size minus 9). Column 3 is the default size itself, and no
// entry falls below 9, which keeps the small keywords readable.
constexpr float kFontSizeTable[8][7] = {
    {9, 9, 9, 9, 11, 14, 18},   {9, 9, 9, 10, 12, 15, 20},  {9, 9, 9, 11, 13, 17, 22},  {9, 9, 10, 12, 14, 18, 24},
    {9, 9, 10, 13, 16, 20, 26}, {9, 9, 11, 14, 17, 21, 28}, {9, 10, 12, 15, 17, 23, 30}, {9, 10, 13, 16, 18, 24, 32},
};

}  // namespace

// ---- unit conversion

void InitUnitContext(const TTesseloStyledElement& Element, TTesseloUnitContext& Context) {
  // The root size for rem starts as the host's default font size, or 16 without a host, and is
  // replaced by the root element's own size once that is above zero. Without a host the media
  // features stay as Init leaves them.
  Context.Container = Element.GetStyleHost();
  Context.MediaFeatures.Init();
  if (Context.Container) Context.Container->GetMediaFeatures(Context.MediaFeatures);
  Context.RootFontSize = Context.Container ? Context.Container->GetDefaultFontSize() : 16.0f;
  if (const TTesseloCssProperties* root = Element.GetRootStyle()) {
    const float rootSize = root->GetFontSize();
    if (rootSize > 0) Context.RootFontSize = rootSize;
  }
}

namespace {

// With a host, absolute units are first brought to points and the host decides how many pixels a
// point has. Without one, 96 pixels make an inch: 12pt gives 12 * 96 / 72 = 16 and 1pc gives 96 /
// 6 = 16. Units not listed return their bare number, so 50% would come back as 50; callers have to
// deal with percentages before they get here.
float UnclampedPixels(const L& Length, const TTesseloFontMetrics& Metrics, const TTesseloUnitContext& Context) {
  const float v = Length.Val();
  TTesseloStyleHost* c = Context.Container;
  const TTesseloMediaFeatures& m = Context.MediaFeatures;
  switch (Length.Units()) {
    case TTesseloCssUnits::cssUnitsIn: return c ? c->PtToPx(v * 72) : v * 96;
    case TTesseloCssUnits::cssUnitsCm: return c ? c->PtToPx(v * 72 / 2.54f) : v * 96 / 2.54f;
    case TTesseloCssUnits::cssUnitsMm: return c ? c->PtToPx(v * 72 / 25.4f) : v * 96 / 25.4f;
    case TTesseloCssUnits::cssUnitsPt: return c ? c->PtToPx(v) : v * 96 / 72;
    case TTesseloCssUnits::cssUnitsPc: return c ? c->PtToPx(v * 12) : v * 96 / 6;
    case TTesseloCssUnits::cssUnitsEm: return v * Metrics.FontSize;
    case TTesseloCssUnits::cssUnitsEx: return v * Metrics.XHeight;
    case TTesseloCssUnits::cssUnitsCh: return v * Metrics.ChWidth;
    case TTesseloCssUnits::cssUnitsRem: return v * Context.RootFontSize;
    // Viewport units are hundredths of the media size: 10vw in a width of 800 gives 80.
    case TTesseloCssUnits::cssUnitsVw: return v * m.Width / 100;
    case TTesseloCssUnits::cssUnitsVh: return v * m.Height / 100;
    case TTesseloCssUnits::cssUnitsVmin: return v * std::min(m.Width, m.Height) / 100;
    case TTesseloCssUnits::cssUnitsVmax: return v * std::max(m.Width, m.Height) / 100;
    default: return v;
  }
}

}  // namespace

float LengthToPixels(const L& Length, const TTesseloFontMetrics& Metrics, const TTesseloUnitContext& Context) {
  // A keyword has no pixel size and counts as 0, so a caller for which the keyword means
  // something, as with line-height or font-size, has to test for it first.
  if (Length.IsPredefined()) return 0;
  return TesseloClampLength(UnclampedPixels(Length, Metrics, Context));
}

// Replaces a font-relative, viewport or absolute length by pixels, in place. Resolving the result
// again leaves it in pixels, so a value inherited from an already computed parent can go through
// here once more without being scaled twice.
void ResolveLength(L& Length, const TTesseloFontMetrics& Metrics, const TTesseloUnitContext& Context) {
  if (Length.IsPredefined()) return;
  switch (Length.Units()) {
    // A plain number (a line height's factor, an order, a z-index) is not a length.
    case cssUnitsNone: return;
    // Percentages, fr and calc values keep their units, because the size they refer to is not
    // known while the style is computed; they are only limited in magnitude.
    case cssUnitsPercentage:
    case cssUnitsPx:
    case TTesseloCssUnits::cssUnitsFr:
    case TTesseloCssUnits::cssUnitsCalc: Length.ClampToMaxLength(); return;
    default: Length = L::Create(LengthToPixels(Length, Metrics, Context), cssUnitsPx);
  }
}

// ---- TTesseloCssProperties

const TTesseloUnitContext& P::Context(const TTesseloStyledElement& Element, TTesseloUnitContext& Fallback) const {
  // Inside Compute the context prepared there is reused. Otherwise Fallback is filled and
  // returned, so the returned reference may point at the caller's local variable and must not
  // outlive it.
  if (UnitContext) return *UnitContext;
  InitUnitContext(Element, Fallback);
  return Fallback;
}

int32_t P::GetZIndex() const {
  // The float holding 2147483647 is 2^31, which no int32_t holds: values are kept at the
  // ends of the 32-bit range, as order's are.
  return int32_t(std::clamp(double(std::nearbyint(ZIndex.Val())), double(INT32_MIN), double(INT32_MAX)));
}

// Brings a border width to whole pixels, but never lets a thin visible border vanish: 0.4 becomes
// 1, 2.7 becomes 2 and 0 stays 0. Keywords and percentages are left as they are.
void P::SnapBorderWidth(L& Width, const TTesseloStyledElement& Element) {
  if (Width.IsPredefined() || Width.Units() == cssUnitsPercentage) return;
  TTesseloUnitContext fallback;
  float px = LengthToPixels(Width, FontMetrics, Context(Element, fallback));
  px = px > 0 && px < 1 ? 1 : std::floor(px);
  Width = L::Create(px, cssUnitsPx);
}

// The order of the steps matters. Color comes before every colour that may refer to it, position,
// float and display come before the font because they decide whether text decoration propagates,
// and the font comes before all lengths because em, ex and ch need its metrics.
void P::Compute(TTesseloStyledElement& El, TTesseloFontSource* Document) {
  TTesseloUnitContext context;
  InitUnitContext(El, context);
  // Lends the local context to the helper methods, so that Context does not query the host and the
  // root style again for each of them. The pointer is valid only until this method returns.
  UnitContext = &context;
  const bool isRoot = El.GetParentStyle() == nullptr;

  Color = El.GetPropertyColor(tsid_color, kInherited, TTesseloWebColor::Black(), FIELD(p.Color));
  // Keywords are stored as indexes in one byte, so this reader only suits properties whose index
  // fits in 0 to 255.
  const auto kw = [&El](int32_t Id, bool Inherited, int32_t Default, TIntField Field) {
    return uint8_t(El.GetPropertyInt(Id, Inherited, Default, Field));
  };
  Position = kw(tsid_position, kNotInherited, 0, IFIELD(p.Position));
  Display = kw(tsid_display, kNotInherited, kDisplayInline, IFIELD(p.Display));
  Visibility = kw(tsid_visibility, kInherited, 0, IFIELD(p.Visibility));
  Float = kw(tsid_float, kNotInherited, 0, IFIELD(p.Float));
  Clear = kw(tsid_clear, kNotInherited, 0, IFIELD(p.Clear));
  Appearance = kw(tsid_appearance, kNotInherited, 0, IFIELD(p.Appearance));
  BoxSizing = kw(tsid_box_sizing, kNotInherited, 0, IFIELD(p.BoxSizing));
  Overflow = kw(tsid_overflow, kNotInherited, 0, IFIELD(p.Overflow));
  TextAlign = kw(tsid_text_align, kInherited, 0, IFIELD(p.TextAlign));
  VerticalAlign = kw(tsid_vertical_align, kNotInherited, 0, IFIELD(p.VerticalAlign));
  TextTransform = kw(tsid_text_transform, kInherited, 0, IFIELD(p.TextTransform));
  WhiteSpace = kw(tsid_white_space, kInherited, 0, IFIELD(p.WhiteSpace));
  OverflowWrap = kw(tsid_overflow_wrap, kInherited, 0, IFIELD(p.OverflowWrap));
  CaptionSide = kw(tsid_caption_side, kInherited, 0, IFIELD(p.CaptionSide));

  // The branches exclude each other and their order is the priority. No box means no float; an
  // absolute or fixed position cancels the float and makes the box block-level; a remaining float
  // does the same to the display. An inline element that is both absolute and floated thus ends as
  // a block with Float 0.
  if (Display == kDisplayNone) {
    Float = 0;
  } else if (Position == kPositionAbsolute || Position == kPositionFixed) {
    Float = 0;
    Display = Blockify(Display);
  } else if (Float != 0) {
    Display = Blockify(Display);
  } else if (isRoot) {
    // The root cannot stay inline either, and as it has no list around it, a list-item there
    // becomes an ordinary block, which Blockify alone would not do.
    Display = Blockify(Display);
    if (Display == kDisplayListItem) Display = kDisplayBlock;
  } else if (El.IsReplacedBox() && Display == kDisplayInline) {
    // Reached only by a replaced element that is not positioned absolutely or fixed, not floated
    // and not the root. Inline-block lets it take part in a line and still have a width and
    // height.
    Display = kDisplayInlineBlock;
  }

  ComputeFont(El, Document);

  // Filled from the metrics that ComputeFont has just stored, so it cannot move above that call.
  // It has to stay above the reads below, which expect calc values to have been dealt with for
  // this element's font.
  TCalcContext calc;
  calc.EmSize = FontMetrics.FontSize;
  calc.RemSize = context.RootFontSize;
  calc.ExSize = FontMetrics.XHeight;
  calc.ChSize = FontMetrics.ChWidth;
  calc.ViewportWidth = context.MediaFeatures.Width;
  calc.ViewportHeight = context.MediaFeatures.Height;
  El.GetDeclaredStyle().ResolveCalc(calc);

  // Reads a length and resolves it against this element's font. An inherited value comes from the
  // parent's resolved field: a text-indent of 2em on a parent with a font size of 20 is 40px
  // there, and a child with a font size of 10 inherits 40px, not 20px.
  const auto len = [&](int32_t Id, bool Inherited, const L& Default, TLengthField Field) {
    L l = El.GetPropertyLength(Id, Inherited, Default, Field);
    ResolveLength(l, FontMetrics, context);
    return l;
  };
  Width = len(tsid_width, kNotInherited, Predef0(), FIELD(p.Width));
  Height = len(tsid_height, kNotInherited, Predef0(), FIELD(p.Height));
  MinWidth = len(tsid_min_width, kNotInherited, Predef0(), FIELD(p.MinWidth));
  MinHeight = len(tsid_min_height, kNotInherited, Predef0(), FIELD(p.MinHeight));
  MaxWidth = len(tsid_max_width, kNotInherited, Predef0(), FIELD(p.MaxWidth));
  MaxHeight = len(tsid_max_height, kNotInherited, Predef0(), FIELD(p.MaxHeight));
  MarginLeft = len(tsid_margin_left, kNotInherited, L(), FIELD(p.MarginLeft));
  MarginRight = len(tsid_margin_right, kNotInherited, L(), FIELD(p.MarginRight));
  MarginTop = len(tsid_margin_top, kNotInherited, L(), FIELD(p.MarginTop));
  MarginBottom = len(tsid_margin_bottom, kNotInherited, L(), FIELD(p.MarginBottom));
  PaddingLeft = len(tsid_padding_left, kNotInherited, L(), FIELD(p.PaddingLeft));
  PaddingRight = len(tsid_padding_right, kNotInherited, L(), FIELD(p.PaddingRight));
  PaddingTop = len(tsid_padding_top, kNotInherited, L(), FIELD(p.PaddingTop));
  PaddingBottom = len(tsid_padding_bottom, kNotInherited, L(), FIELD(p.PaddingBottom));

  // An undeclared border colour falls back to the element's own Color. The width is read without
  // being resolved, as SnapBorderWidth converts and rounds it afterwards.
  const auto side = [&](TTesseloCssBorder& B, int32_t ColorId, int32_t StyleId, int32_t WidthId, TColorField CF,
                        TIntField SF, TLengthField WF) {
    B.Color = GetColorProperty(El, *this, ColorId, kNotInherited, Color, CF);
    B.Style = uint8_t(El.GetPropertyInt(StyleId, kNotInherited, 0, SF));
    B.Width = El.GetPropertyLength(WidthId, kNotInherited, L::Create(BorderWidthMediumValue, cssUnitsPx), WF);
    // The width defaults to medium even where no border is declared. Without this reset each
    // element without a border style would still take up space for four borders.
    if (B.Style <= 1) B.Width = L::Create(0, cssUnitsPx);  // none and hidden
  };
  side(Borders.Left, tsid_border_left_color, tsid_border_left_style, tsid_border_left_width,
       FIELD(p.Borders.Left.Color), FIELD(int32_t(p.Borders.Left.Style)), FIELD(p.Borders.Left.Width));
  side(Borders.Right, tsid_border_right_color, tsid_border_right_style, tsid_border_right_width,
       FIELD(p.Borders.Right.Color), FIELD(int32_t(p.Borders.Right.Style)), FIELD(p.Borders.Right.Width));
  side(Borders.Top, tsid_border_top_color, tsid_border_top_style, tsid_border_top_width, FIELD(p.Borders.Top.Color),
       FIELD(int32_t(p.Borders.Top.Style)), FIELD(p.Borders.Top.Width));
  side(Borders.Bottom, tsid_border_bottom_color, tsid_border_bottom_style, tsid_border_bottom_width,
       FIELD(p.Borders.Bottom.Color), FIELD(int32_t(p.Borders.Bottom.Style)), FIELD(p.Borders.Bottom.Width));
  for (TTesseloCssBorder* b : {&Borders.Left, &Borders.Right, &Borders.Top, &Borders.Bottom})
    SnapBorderWidth(b->Width, El);

  TTesseloCssBorderRadius& r = BorderRadius;
  r.TopLeftX = len(tsid_border_top_left_radius_x, kNotInherited, L(), FIELD(p.BorderRadius.TopLeftX));
  r.TopLeftY = len(tsid_border_top_left_radius_y, kNotInherited, L(), FIELD(p.BorderRadius.TopLeftY));
  r.TopRightX = len(tsid_border_top_right_radius_x, kNotInherited, L(), FIELD(p.BorderRadius.TopRightX));
  r.TopRightY = len(tsid_border_top_right_radius_y, kNotInherited, L(), FIELD(p.BorderRadius.TopRightY));
  r.BottomLeftX = len(tsid_border_bottom_left_radius_x, kNotInherited, L(), FIELD(p.BorderRadius.BottomLeftX));
  r.BottomLeftY = len(tsid_border_bottom_left_radius_y, kNotInherited, L(), FIELD(p.BorderRadius.BottomLeftY));
  r.BottomRightX = len(tsid_border_bottom_right_radius_x, kNotInherited, L(), FIELD(p.BorderRadius.BottomRightX));
  r.BottomRightY = len(tsid_border_bottom_right_radius_y, kNotInherited, L(), FIELD(p.BorderRadius.BottomRightY));

  BorderCollapse = kw(tsid_border_collapse, kInherited, 1, IFIELD(p.BorderCollapse));
  BorderSpacingX = len(tsid__tesselo_border_spacing_x, kInherited, L(), FIELD(p.BorderSpacingX));
  BorderSpacingY = len(tsid__tesselo_border_spacing_y, kInherited, L(), FIELD(p.BorderSpacingY));
  OffsetLeft = len(tsid_left, kNotInherited, Predef0(), FIELD(p.OffsetLeft));
  OffsetRight = len(tsid_right, kNotInherited, Predef0(), FIELD(p.OffsetRight));
  OffsetTop = len(tsid_top, kNotInherited, Predef0(), FIELD(p.OffsetTop));
  OffsetBottom = len(tsid_bottom, kNotInherited, Predef0(), FIELD(p.OffsetBottom));
  // Kept as the number or keyword that was read, since a stacking order is no length; GetZIndex
  // rounds and limits it on demand.
  ZIndex = El.GetPropertyLength(tsid_z_index, kNotInherited, Predef0(), FIELD(p.ZIndex));
  Content = El.GetPropertyString(tsid_content, kNotInherited, "", FIELD(p.Content));
  Cursor = El.GetPropertyString(tsid_cursor, kInherited, "auto", FIELD(p.Cursor));
  TextIndent = len(tsid_text_indent, kInherited, L(), FIELD(p.TextIndent));

  // LineHeight is the value children inherit, LineHeightPx the height used for this element. A
  // plain number stays a factor: 1.5 gives 30 at a font size of 20, and a child at 10 gets 15. A
  // percentage or length is turned into pixels first: 150% at 20 gives 30px, and the child at 10
  // inherits those 30px.
  LineHeight = El.GetPropertyLength(tsid_line_height, kInherited, Predef0(), FIELD(p.LineHeight));
  if (LineHeight.IsPredefined()) {
    // No line height was set, so the height comes from the font's own metrics instead of from a
    // factor of the font size.
    LineHeightPx = FontMetrics.Height;
  } else if (LineHeight.Units() == cssUnitsNone) {
    LineHeightPx = TesseloClampLength(LineHeight.Val() * GetFontSize());
  } else if (LineHeight.Units() == cssUnitsPercentage) {
    LineHeightPx = TesseloClampLength(GetFontSize() * LineHeight.Val() / 100);
    LineHeight = L::Create(LineHeightPx, cssUnitsPx);
  } else {
    LineHeightPx = LengthToPixels(LineHeight, FontMetrics, context);
    LineHeight = L::Create(LineHeightPx, cssUnitsPx);
  }

  ListStyleType = kw(tsid_list_style_type, kInherited, kListDisc, IFIELD(p.ListStyleType));
  ListStylePosition = kw(tsid_list_style_position, kInherited, 1, IFIELD(p.ListStylePosition));
  ListStyleImage = El.GetPropertyString(tsid_list_style_image, kInherited, "", FIELD(p.ListStyleImage));
  // The base address only matters together with an image, so it is not read for the many elements
  // without one. The host is asked for the image here, ahead of drawing.
  if (!ListStyleImage.empty()) {
    ListStyleImageBaseUrl =
        El.GetPropertyString(tsid_list_style_image_baseurl, kInherited, "", FIELD(p.ListStyleImageBaseUrl));
    if (context.Container) context.Container->LoadImage(ListStyleImage, ListStyleImageBaseUrl, true);
  }
  Order = El.GetPropertyInt(tsid_order, kNotInherited, 0, IFIELD(p.Order));
  Opacity = El.GetPropertyFloat(tsid_opacity, kNotInherited, 1.0f, FIELD(p.Opacity));

  // All three use FontMetrics, and the background also uses Color, so they follow the steps above.
  // Flex and grid come last because they may still change Display for a child of such a container.
  ComputeBackground(El, Document);
  ComputeFlex(El, Document);
  ComputeGrid(El, Document);
  // The context is a local variable, so the pointer would dangle after the return. SameValues and
  // ValueHash also look at this field, and a leftover address would keep equal styles from being
  // shared.
  UnitContext = nullptr;
}

// Settles the font size first, then family, weight, style, decoration and emphasis, and finally
// asks Document for a font matching all of them. Relative sizes refer to the parent's font size,
// or to the default size at the root. A size that is not a number falls back to the parent's size;
// this is tested before the clamp, because std::clamp would pass it through.
void P::ComputeFont(TTesseloStyledElement& El, TTesseloFontSource* Document) {
  TTesseloUnitContext fallback;
  const TTesseloUnitContext& context = Context(El, fallback);
  const P* parent = El.GetParentStyle();

  const L declared = El.GetPropertyLength(tsid_font_size, kInherited, L::PredefValue(3), FIELD(p.FontSize));
  const float docSize = context.Container ? context.Container->GetDefaultFontSize() : 16.0f;
  const float parentSize = parent ? parent->GetFontSize() : docSize;
  float size = 0;
  if (declared.IsPredefined()) {
    const int32_t keyword = declared.Predef();
    // The table covers default sizes that round to 9 up to 16. With a default of 16 the row is 7,
    // and keyword 5 gives 24. Keywords 7 and 8 step down and up from the parent's size by a factor
    // of 1.2, so a parent of 16 gives 19.2 for keyword 8.
    const float row = std::nearbyint(docSize - 9);
    if (row >= 0 && row <= 7) {
      if (keyword >= 0 && keyword <= 6)
        size = kFontSizeTable[int32_t(row)][keyword];
      else if (keyword == 7)
        size = parentSize / 1.2f;
      else if (keyword == 8)
        size = parentSize * 1.2f;
      else
        size = parentSize;
    } else {
      // For default sizes beyond the table the keywords are plain fractions of the default: with
      // 20, keyword 0 gives 12 and keyword 5 gives 30.
      switch (keyword) {
        case 0: size = docSize * 3 / 5; break;
        case 1: size = docSize * 3 / 4; break;
        case 2: size = docSize * 8 / 9; break;
        case 4: size = docSize * 6 / 5; break;
        case 5: size = docSize * 3 / 2; break;
        case 6: size = docSize * 2; break;
        case 7: size = parentSize / 1.2f; break;
        case 8: size = parentSize * 1.2f; break;
        default: size = parentSize; break;
      }
    }
  } else if (declared.Units() == cssUnitsPercentage) {
    size = parentSize * declared.Val() / 100;
  } else {
    // The element's own font is not known yet, so em refers to the parent's size: 2em under a
    // parent of 16 gives 32.
    TTesseloFontMetrics metrics;
    metrics.FontSize = parentSize;
    metrics.XHeight = parentSize;
    size = LengthToPixels(declared, metrics, context);
  }
  // A size beyond kTesseloMaxFontPixelSize (up to the largest float a sheet can give) would
  // overflow the line arithmetic of layout; it is taller than any screen anyway.
  size = std::isnan(size) ? parentSize : std::clamp(size, 0.0f, kTesseloMaxFontPixelSize);
  // Stored as a plain number in pixels. When a child inherits it, the number runs through
  // LengthToPixels, which returns a unitless value as it is, so the size is passed on without
  // being scaled.
  FontSize = L::Create(size, cssUnitsNone);

  const std::string defaultFamily = context.Container ? context.Container->GetDefaultFontName() : "serif";
  FontFamily = El.GetPropertyString(tsid_font_family, kInherited, defaultFamily, FIELD(p.FontFamily));

  // Ends as a number in every case, as the relative keywords of a child need the parent's weight.
  // Keyword 2 goes up (400 gives 700, 700 gives 900) and keyword 3 goes down (700 gives 400, 400
  // gives 100). At the root the parent's weight counts as 400.
  FontWeight = El.GetPropertyLength(tsid_font_weight, kInherited, L::PredefValue(0), FIELD(p.FontWeight));
  if (FontWeight.IsPredefined()) {
    const int32_t keyword = FontWeight.Predef();
    const float parentWeight = parent ? std::nearbyint(parent->FontWeight.Val()) : 400;
    float weight = 400;
    if (keyword == 1)
      weight = 700;
    else if (keyword == 2)
      weight = parentWeight < 400 ? 400 : parentWeight < 600 ? 700 : 900;
    else if (keyword == 3)
      weight = parentWeight < 600 ? 100 : parentWeight < 800 ? 400 : 700;
    FontWeight = L::Create(weight, cssUnitsNone);
  }
  FontStyle = uint8_t(El.GetPropertyInt(tsid_font_style, kInherited, 0, IFIELD(p.FontStyle)));
  FontVariant = uint8_t(El.GetPropertyInt(tsid_font_variant, kInherited, 0, IFIELD(p.FontVariant)));

  // Decoration of a parent is not drawn through boxes that are laid out apart from its text:
  // inline-blocks, inline tables and flex boxes, floats, and absolute or fixed boxes. The flag
  // also serves as the inherited argument below, so for such boxes only their own declarations
  // count.
  const bool propagate = !(Display == kDisplayInlineBlock || Display == kDisplayInlineTable ||
                           Display == kDisplayInlineFlex || Float != 0 || Position == kPositionAbsolute ||
                           Position == kPositionFixed);
  TextDecorationLine =
      uint32_t(El.GetPropertyInt(tsid_text_decoration_line, propagate, 0, IFIELD(int32_t(p.TextDecorationLine))));
  // The lines are bit flags, and the parent's are added to the element's own instead of being
  // replaced: with 1 on the parent and 2 declared here the result is 3.
  if (propagate && parent) TextDecorationLine |= parent->TextDecorationLine;
  if (TextDecorationLine != 0) {
    TextDecorationThickness =
        El.GetPropertyLength(tsid_text_decoration_thickness, propagate, Predef0(), FIELD(p.TextDecorationThickness));
    TextDecorationStyle =
        uint8_t(El.GetPropertyInt(tsid_text_decoration_style, propagate, 0, IFIELD(p.TextDecorationStyle)));
    TextDecorationColor = GetColorProperty(El, *this, tsid_text_decoration_color, propagate,
                                           TTesseloWebColor::CurrentColor(), FIELD(p.TextDecorationColor));
  } else {
    // Without a line these values have no effect. Fixing them keeps unused declarations of
    // thickness or colour from making otherwise equal styles differ in the style table.
    TextDecorationThickness = Predef0();
    TextDecorationColor = TTesseloWebColor::CurrentColor();
  }

  TextEmphasisStyle = El.GetPropertyString(tsid_text_emphasis_style, kInherited, "", FIELD(p.TextEmphasisStyle));
  TextEmphasisPosition =
      uint32_t(El.GetPropertyInt(tsid_text_emphasis_position, kInherited, 0, IFIELD(int32_t(p.TextEmphasisPosition))));
  TextEmphasisColor = GetColorProperty(El, *this, tsid_text_emphasis_color, kInherited,
                                       TTesseloWebColor::CurrentColor(), FIELD(p.TextEmphasisColor));
  if (parent) {
    const P& pc = *parent;
    if (TextEmphasisStyle.empty() || TextEmphasisStyle == "initial" || TextEmphasisStyle == "unset")
      TextEmphasisStyle = pc.TextEmphasisStyle;
    if (TextEmphasisColor == TTesseloWebColor::CurrentColor()) TextEmphasisColor = pc.TextEmphasisColor;
    TextEmphasisPosition |= pc.TextEmphasisPosition;
  }

  TTesseloFontDescription descr;
  descr.Init();
  descr.Family = FontFamily;
  // The font is requested in a whole size, so 19.2 asks for 19, while FontSize keeps 19.2 for the
  // children that derive their sizes from it.
  descr.Size = std::nearbyint(size);
  descr.Style = FontStyle;
  descr.Variant = FontVariant;
  descr.Weight = int32_t(std::nearbyint(FontWeight.Val()));
  descr.DecorationLine = TextDecorationLine;
  descr.DecorationThickness = TextDecorationThickness;
  descr.DecorationStyle = TextDecorationStyle;
  descr.DecorationColor = TextDecorationColor;
  descr.EmphasisStyle = TextEmphasisStyle;
  descr.EmphasisColor = TextEmphasisColor;
  descr.EmphasisPosition = TextEmphasisPosition;
  if (Document) {
    // Also fills FontMetrics, on which every em, ex and ch length resolved after this call
    // depends.
    FontHandle = Document->GetFont(descr, FontMetrics);
  } else {
    // Without a font source the metrics are estimated from the size, so that lengths can still be
    // resolved: a size of 16 gives a height of 16 and an x-height and digit width of 8.
    FontHandle = 0;
    FontMetrics = TTesseloFontMetrics{};
    FontMetrics.FontSize = size;
    FontMetrics.Height = size;
    FontMetrics.XHeight = 0.5f * size;
    FontMetrics.ChWidth = 0.5f * size;
  }
}

// Builds a complete background in a new object and publishes it only at the end, as the shared
// object is const. Apart from colour and base address, the values come straight from the declared
// style, with an initial value where a list is missing, so nothing is taken from the parent.
void P::ComputeBackground(TTesseloStyledElement& El, TTesseloFontSource*) {
  TTesseloUnitContext fallback;
  const TTesseloUnitContext& context = Context(El, fallback);
  auto made = std::make_shared<TTesseloBackground>();
  TTesseloBackground& bg = *made;
  bg.Color = GetColorProperty(El, *this, tsid_background_color, kNotInherited, TTesseloWebColor::Transparent(),
                              FIELD(p.Background->Color));
  const TTesseloDeclaredStyle& style = El.GetDeclaredStyle();
  // Layer i takes entry i of each list modulo its length: entries past the last layer there
  // can be are never taken.
  const auto firstLayers = [](const auto& List) {
    using T = typename std::decay_t<decltype(List)>::value_type;
    return std::vector<T>(List.begin(), List.begin() + ptrdiff_t(std::min(List.size(), kTesseloMaxBackgroundLayers)));
  };
  // Em and similar units become pixels for this element. Percentages are kept, as the size of the
  // box is not known yet. Out holds a copy, so the declared list, which other elements may use
  // too, is not changed.
  const auto lengths = [&](int32_t Id, std::vector<L>& Out) {
    const TTesseloPropertyValue& v = style.GetProperty(Id);
    if (v.LengthVec())
      Out = firstLayers(*v.LengthVec());
    else
      Out = {L::Create(0, cssUnitsPercentage)};
    for (L& l : Out) ResolveLength(l, FontMetrics, context);
  };
  lengths(tsid_background_position_x, bg.PositionX);
  lengths(tsid_background_position_y, bg.PositionY);
  const TTesseloPropertyValue& size = style.GetProperty(tsid_background_size);
  if (size.SizeVec())
    bg.Size = firstLayers(*size.SizeVec());
  else
    bg.Size = {TTesseloCssSize::Create(Predef0(), Predef0())};
  for (TTesseloCssSize& s : bg.Size) {
    ResolveLength(s.Width, FontMetrics, context);
    ResolveLength(s.Height, FontMetrics, context);
  }
  const auto ints = [&](int32_t Id, std::vector<int32_t>& Out, int32_t Default) {
    const TTesseloPropertyValue& v = style.GetProperty(Id);
    if (v.IntVec())
      Out = firstLayers(*v.IntVec());
    else
      Out = {Default};
  };
  ints(tsid_background_attachment, bg.Attachment, 0);
  ints(tsid_background_repeat, bg.Repeat, 0);
  ints(tsid_background_clip, bg.Clip, 0);
  ints(tsid_background_origin, bg.Origin, 1);
  bg.BaseUrl = El.GetPropertyString(tsid_background_image_baseurl, kNotInherited, "", FIELD(p.Background->BaseUrl));
  const TTesseloPropertyValue& images = style.GetProperty(tsid_background_image);
  if (images.TokenVec()) {
    // Parsed once for the value, which every element holding the same declaration shares.
    TTesseloTokenValueUse& use = *images.TokenUse();
    // The flag is set before parsing, so a value that yields no image at all is not parsed again
    // for the next element. Tokens for which the parser returns null add no entry. Sharing the
    // parsed images also matters for SameBackground, which can then recognise equal backgrounds by
    // the image pointers.
    if (!use.ImagesParsed) {
      use.ImagesParsed = true;
      for (const auto& token : *images.TokenVec()) {
        if (use.Images.size() >= kTesseloMaxBackgroundLayers) break;
        if (auto image = TesseloParseBgImage(token.get())) use.Images.push_back(std::move(image));
      }
    }
    bg.Images = use.Images;
  }
  if (context.Container)
    for (const auto& image : bg.Images)
      if (image->Type == 1 && !image->Url.empty()) context.Container->LoadImage(image->Url, bg.BaseUrl, true);
  // Most elements declare no background: they all refer to the one of initial values.
  if (SameBackground(bg, *TesseloInitialBackground()))
    Background = TesseloInitialBackground();
  else
    Background = std::move(made);
}

uint8_t P::Kw(const TTesseloStyledElement& El, int32_t Id, int32_t Default, TIntField Field) const {
  return uint8_t(El.GetPropertyInt(Id, kNotInherited, Default, Field));
}

// For properties that are not inherited and start at a zero-like default length. It needs
// FontMetrics, so ComputeFont has to have run.
L P::Len(const TTesseloStyledElement& El, int32_t Id, TLengthField Field) const {
  TTesseloUnitContext fallback;
  L l = El.GetPropertyLength(Id, kNotInherited, L(), Field);
  ResolveLength(l, FontMetrics, Context(El, fallback));
  return l;
}

static bool IsFlexDisplay(uint8_t D) { return D == kDisplayFlex || D == kDisplayInlineFlex; }
static bool IsGridDisplay(uint8_t D) { return D == kDisplayGrid || D == kDisplayInlineGrid; }

// An element can be a flex container, a flex item, or both, and the two parts are read
// independently. Container fields are read only when Display is a flex one and item fields only
// when the parent's is. Elsewhere the fields keep the values they had, so declarations without
// effect do not keep styles apart.
void P::ComputeFlex(TTesseloStyledElement& El, TTesseloFontSource*) {
  TTesseloUnitContext fallback;
  const TTesseloUnitContext& context = Context(El, fallback);
  if (IsFlexDisplay(Display)) {
    FlexDirection = Kw(El, tsid_flex_direction, 0, IFIELD(p.FlexDirection));
    FlexWrap = Kw(El, tsid_flex_wrap, 0, IFIELD(p.FlexWrap));
    JustifyContent = Kw(El, tsid_justify_content, 1, IFIELD(p.JustifyContent));
    AlignItems = El.GetPropertyInt(tsid_align_items, kNotInherited, 1, IFIELD(p.AlignItems));
    AlignContent = Kw(El, tsid_align_content, 7, IFIELD(p.AlignContent));
    RowGap = Len(El, tsid_row_gap, FIELD(p.RowGap));
    ColumnGap = Len(El, tsid_column_gap, FIELD(p.ColumnGap));
  }
  AlignSelf = El.GetPropertyInt(tsid_align_self, kNotInherited, 0, IFIELD(p.AlignSelf));
  const P* parent = El.GetParentStyle();
  // Looks at the parent's computed Display, which includes any change made while the parent itself
  // was computed.
  if (!parent || !IsFlexDisplay(parent->Display)) return;
  FlexGrow = El.GetPropertyFloat(tsid_flex_grow, kNotInherited, 0, FIELD(p.FlexGrow));
  FlexShrink = El.GetPropertyFloat(tsid_flex_shrink, kNotInherited, 1, FIELD(p.FlexShrink));
  FlexBasis = El.GetPropertyLength(tsid_flex_basis, kNotInherited, Predef0(), FIELD(p.FlexBasis));
  // A flex-basis needs a unit unless it is zero: 5 falls back to the default keyword, while 0 is
  // kept and ResolveLength leaves it alone.
  if (!FlexBasis.IsPredefined() && FlexBasis.Units() == cssUnitsNone && FlexBasis.Val() != 0) FlexBasis = Predef0();
  ResolveLength(FlexBasis, FontMetrics, context);
  // A flex item is laid out as a block-level box, so the inline variants are exchanged for their
  // block-level forms. The inner layout is kept: an inline-flex item remains a flex container.
  switch (Display) {
    case kDisplayInline:
    case kDisplayInlineBlock: Display = kDisplayBlock; break;
    case kDisplayInlineTable: Display = kDisplayTable; break;
    case kDisplayInlineFlex: Display = kDisplayFlex; break;
    default: break;
  }
}

// Built like ComputeFlex, with one part for containers and one for items. Both containers share
// fields such as AlignItems and RowGap, which works because Display is never a flex and a grid
// value at once, so only one of the methods fills them.
void P::ComputeGrid(TTesseloStyledElement& El, TTesseloFontSource*) {
  TTesseloUnitContext fallback;
  const TTesseloUnitContext& context = Context(El, fallback);
  if (IsGridDisplay(Display)) {
    const auto tracks = [&](int32_t Id, std::shared_ptr<const std::vector<L>>& Out) {
      // Without a declaration Out is left alone. Otherwise the list is copied before its lengths
      // are resolved, because the declared one does not belong to this element and its em lengths
      // depend on each element's font.
      const std::vector<L>* declared = El.GetPropertyLengthVector(Id);
      if (!declared) return;
      auto resolved = std::make_shared<std::vector<L>>(*declared);
      for (L& l : *resolved) ResolveLength(l, FontMetrics, context);
      Out = std::move(resolved);
    };
    tracks(tsid_grid_template_columns, GridTemplateColumns);
    tracks(tsid_grid_template_rows, GridTemplateRows);
    JustifyItems = Kw(El, tsid_justify_items, 1, IFIELD(p.JustifyItems));
    AlignItems = El.GetPropertyInt(tsid_align_items, kNotInherited, 1, IFIELD(p.AlignItems));
    AlignContent = Kw(El, tsid_align_content, 7, IFIELD(p.AlignContent));
    JustifyContent = Kw(El, tsid_justify_content, 1, IFIELD(p.JustifyContent));
    RowGap = Len(El, tsid_row_gap, FIELD(p.RowGap));
    ColumnGap = Len(El, tsid_column_gap, FIELD(p.ColumnGap));
  }
  const P* parent = El.GetParentStyle();
  if (!parent || !IsGridDisplay(parent->Display)) return;
  // The placement values are kept as read and not passed to ResolveLength, as they tell grid lines
  // and not distances.
  GridColumnStart = El.GetPropertyLength(tsid_grid_column_start, kNotInherited, Predef0(), FIELD(p.GridColumnStart));
  GridColumnEnd = El.GetPropertyLength(tsid_grid_column_end, kNotInherited, Predef0(), FIELD(p.GridColumnEnd));
  GridRowStart = El.GetPropertyLength(tsid_grid_row_start, kNotInherited, Predef0(), FIELD(p.GridRowStart));
  GridRowEnd = El.GetPropertyLength(tsid_grid_row_end, kNotInherited, Predef0(), FIELD(p.GridRowEnd));
  AlignSelf = El.GetPropertyInt(tsid_align_self, kNotInherited, 0, IFIELD(p.AlignSelf));
  JustifySelf = Kw(El, tsid_justify_self, 0, IFIELD(p.JustifySelf));
  switch (Display) {
    case kDisplayInline:
    case kDisplayInlineBlock: Display = kDisplayBlock; break;
    case kDisplayInlineTable: Display = kDisplayTable; break;
    case kDisplayInlineFlex: Display = kDisplayFlex; break;
    case kDisplayInlineGrid: Display = kDisplayGrid; break;
    default: break;
  }
}

// These values have to match the defaults ComputeBackground uses when nothing is declared, such as
// 0% for the position and 1 for the origin. If only one side changes, SameBackground no longer
// recognises undeclared backgrounds and each element keeps an object of its own.
const std::shared_ptr<const TTesseloBackground>& TesseloInitialBackground() {
  // Made once and never freed, so that no element outlives it.
  static const auto* initial = [] {
    auto bg = std::make_shared<TTesseloBackground>();
    bg->PositionX = {L::Create(0, cssUnitsPercentage)};
    bg->PositionY = {L::Create(0, cssUnitsPercentage)};
    bg->Size = {TTesseloCssSize::Create(Predef0(), Predef0())};
    bg->Attachment = {0};
    bg->Repeat = {0};
    bg->Clip = {0};
    bg->Origin = {1};
    return new std::shared_ptr<const TTesseloBackground>(std::move(bg));
  }();
  return *initial;
}

// A field added to the computed style must be compared (and, if it tells styles apart often,
// hashed) below; this size is a reminder.
static_assert(sizeof(TTesseloCssProperties) == 1144, "compare the new field in SameValues");

// Equality for the style table: two styles are alike only if an element could use either without
// any difference. The one-byte fields come first, so most unlike styles are told apart before
// strings, lists and backgrounds are looked at.
bool P::SameValues(const P& O) const {
  const P& A = *this;
  const auto same = [](const L& X, const L& Y) { return X.Identical(Y); };
  return A.Position == O.Position && A.Display == O.Display && A.Visibility == O.Visibility &&
         A.TextAlign == O.TextAlign && A.Overflow == O.Overflow && A.WhiteSpace == O.WhiteSpace &&
         A.Appearance == O.Appearance && A.BoxSizing == O.BoxSizing && A.VerticalAlign == O.VerticalAlign &&
         A.Float == O.Float && A.Clear == O.Clear && A.TextTransform == O.TextTransform &&
         A.OverflowWrap == O.OverflowWrap && A.BorderCollapse == O.BorderCollapse && A.CaptionSide == O.CaptionSide &&
         A.ListStyleType == O.ListStyleType && A.ListStylePosition == O.ListStylePosition &&
         A.FontStyle == O.FontStyle && A.FontVariant == O.FontVariant && A.FlexDirection == O.FlexDirection &&
         A.FlexWrap == O.FlexWrap && A.JustifyContent == O.JustifyContent && A.AlignContent == O.AlignContent &&
         A.JustifyItems == O.JustifyItems && A.JustifySelf == O.JustifySelf && A.AlignItems == O.AlignItems &&
         A.AlignSelf == O.AlignSelf && same(A.Width, O.Width) && same(A.Height, O.Height) &&
         same(A.MinWidth, O.MinWidth) && same(A.MinHeight, O.MinHeight) && same(A.MaxWidth, O.MaxWidth) &&
         same(A.MaxHeight, O.MaxHeight) && same(A.TextIndent, O.TextIndent) &&
         same(A.BorderSpacingX, O.BorderSpacingX) && same(A.BorderSpacingY, O.BorderSpacingY) &&
         same(A.FontSize, O.FontSize) && same(A.FontWeight, O.FontWeight) &&
         same(A.TextDecorationThickness, O.TextDecorationThickness) && same(A.ZIndex, O.ZIndex) &&
         same(A.FlexBasis, O.FlexBasis) && same(A.RowGap, O.RowGap) && same(A.ColumnGap, O.ColumnGap) &&
         SameTracks(A.GridTemplateColumns, O.GridTemplateColumns) &&
         SameTracks(A.GridTemplateRows, O.GridTemplateRows) && same(A.GridColumnStart, O.GridColumnStart) &&
         same(A.GridColumnEnd, O.GridColumnEnd) && same(A.GridRowStart, O.GridRowStart) &&
         same(A.GridRowEnd, O.GridRowEnd) && same(A.MarginLeft, O.MarginLeft) &&
         same(A.MarginRight, O.MarginRight) && same(A.MarginTop, O.MarginTop) &&
         same(A.MarginBottom, O.MarginBottom) && same(A.PaddingLeft, O.PaddingLeft) &&
         same(A.PaddingRight, O.PaddingRight) && same(A.PaddingTop, O.PaddingTop) &&
         same(A.PaddingBottom, O.PaddingBottom) && SameBorder(A.Borders.Left, O.Borders.Left) &&
         SameBorder(A.Borders.Top, O.Borders.Top) && SameBorder(A.Borders.Right, O.Borders.Right) &&
         SameBorder(A.Borders.Bottom, O.Borders.Bottom) &&
         same(A.BorderRadius.TopLeftX, O.BorderRadius.TopLeftX) &&
         same(A.BorderRadius.TopLeftY, O.BorderRadius.TopLeftY) &&
         same(A.BorderRadius.TopRightX, O.BorderRadius.TopRightX) &&
         same(A.BorderRadius.TopRightY, O.BorderRadius.TopRightY) &&
         same(A.BorderRadius.BottomRightX, O.BorderRadius.BottomRightX) &&
         same(A.BorderRadius.BottomRightY, O.BorderRadius.BottomRightY) &&
         same(A.BorderRadius.BottomLeftX, O.BorderRadius.BottomLeftX) &&
         same(A.BorderRadius.BottomLeftY, O.BorderRadius.BottomLeftY) && same(A.OffsetLeft, O.OffsetLeft) &&
         same(A.OffsetTop, O.OffsetTop) && same(A.OffsetRight, O.OffsetRight) &&
         same(A.OffsetBottom, O.OffsetBottom) && SameColor(A.Color, O.Color) &&
         SameColor(A.TextDecorationColor, O.TextDecorationColor) &&
         SameColor(A.TextEmphasisColor, O.TextEmphasisColor) && TesseloSameBits(A.Opacity, O.Opacity) &&
         TesseloSameBits(A.FlexGrow, O.FlexGrow) && TesseloSameBits(A.FlexShrink, O.FlexShrink) &&
         A.TextDecorationLine == O.TextDecorationLine && A.Order == O.Order && A.FontHandle == O.FontHandle &&
         A.FontFamily == O.FontFamily && SameMetrics(A.FontMetrics, O.FontMetrics) &&
         A.TextDecorationStyle == O.TextDecorationStyle && A.TextEmphasisStyle == O.TextEmphasisStyle &&
         A.TextEmphasisPosition == O.TextEmphasisPosition &&
         (A.Background == O.Background || SameBackground(*A.Background, *O.Background)) &&
         A.ListStyleImage == O.ListStyleImage && A.ListStyleImageBaseUrl == O.ListStyleImageBaseUrl &&
         A.Content == O.Content && A.Cursor == O.Cursor && same(A.LineHeight, O.LineHeight) &&
         TesseloSameBits(A.LineHeightPx, O.LineHeightPx) && A.UnitContext == O.UnitContext;
}

// Has to agree with SameValues: styles that are equal there must get the same hash, or Share would
// miss the existing one. Hence shared lists are hashed by content and images by pointer, just as
// they are compared. Background is dereferenced without a test, so it must be set before a style
// is hashed.
size_t P::ValueHash() const {
  // Every field SameValues compares goes in: styles that differ in one field only (a z-index
  // or a content string per element) must not all fall into one bucket of the style table.
  size_t h = 0;
  const auto mix = [&h](size_t V) { h = TesseloHashMix(h, V); };
  // Hashes the bit pattern, in which 0.0f and -0.0f differ although == calls them equal.
  // SameValues therefore compares these fields through TesseloSameBits instead of ==.
  const auto bits = [](float F) { return size_t(std::bit_cast<uint32_t>(F)); };
  const auto text = [](const std::string& S) { return std::hash<std::string>()(S); };
  const auto lengths = [&mix](const std::vector<L>& List) {
    // The size goes in before the entries, so that neighbouring lists with their entries divided
    // differently, such as one and two against two and one, do not feed in the same sequence.
    mix(List.size());
    for (const L& l : List) mix(l.Hash());
  };
  for (const uint8_t b :
       {Position, Display, Visibility, TextAlign, Overflow, WhiteSpace, Appearance, BoxSizing, VerticalAlign, Float,
        Clear, TextTransform, OverflowWrap, BorderCollapse, CaptionSide, ListStyleType, ListStylePosition, FontStyle,
        FontVariant, FlexDirection, FlexWrap, JustifyContent, AlignContent, JustifyItems, JustifySelf,
        TextDecorationStyle})
    mix(b);
  mix(uint32_t(AlignItems));
  mix(uint32_t(AlignSelf));
  for (const L* l :
       {&Width, &Height, &MinWidth, &MinHeight, &MaxWidth, &MaxHeight, &TextIndent, &BorderSpacingX, &BorderSpacingY,
        &FontSize, &FontWeight, &TextDecorationThickness, &ZIndex, &FlexBasis, &RowGap, &ColumnGap, &GridColumnStart,
        &GridColumnEnd, &GridRowStart, &GridRowEnd, &MarginLeft, &MarginRight, &MarginTop, &MarginBottom,
        &PaddingLeft, &PaddingRight, &PaddingTop, &PaddingBottom, &Borders.Left.Width, &Borders.Top.Width,
        &Borders.Right.Width, &Borders.Bottom.Width, &BorderRadius.TopLeftX, &BorderRadius.TopLeftY,
        &BorderRadius.TopRightX, &BorderRadius.TopRightY, &BorderRadius.BottomRightX, &BorderRadius.BottomRightY,
        &BorderRadius.BottomLeftX, &BorderRadius.BottomLeftY, &OffsetLeft, &OffsetTop, &OffsetRight, &OffsetBottom,
        &LineHeight})
    mix(l->Hash());
  for (const TTesseloCssBorder* b : {&Borders.Left, &Borders.Top, &Borders.Right, &Borders.Bottom})
    mix(size_t(b->Style) << 40 | ColorHash(b->Color));
  for (const TTesseloWebColor* c : {&Color, &TextDecorationColor, &TextEmphasisColor}) mix(ColorHash(*c));
  for (const float f : {Opacity, FlexGrow, FlexShrink, LineHeightPx, FontMetrics.FontSize, FontMetrics.Height,
                        FontMetrics.Ascent, FontMetrics.Descent, FontMetrics.XHeight, FontMetrics.ChWidth,
                        FontMetrics.SubShift, FontMetrics.SuperShift})
    mix(bits(f));
  mix(FontMetrics.Filled);
  mix(TextDecorationLine);
  mix(uint32_t(Order));
  mix(std::hash<uint64_t>()(FontHandle));
  mix(TextEmphasisPosition);
  mix(std::hash<const void*>()(UnitContext));
  for (const std::string* s : {&FontFamily, &TextEmphasisStyle, &ListStyleImage, &ListStyleImageBaseUrl, &Content,
                               &Cursor})
    mix(text(*s));
  for (const auto* tracks : {&GridTemplateColumns, &GridTemplateRows}) {
    // Marks whether there is a list at all, since a missing track list and an empty one are
    // different to SameTracks.
    mix(*tracks ? 1 : 0);
    if (*tracks) lengths(**tracks);
  }
  // Backgrounds of the same values (their images the same parsed ones) hash alike.
  const TTesseloBackground& bg = *Background;
  {
    mix(bg.Images.size());
    for (const auto& image : bg.Images) mix(std::hash<const void*>()(image.get()));
    mix(ColorHash(bg.Color));
    mix(text(bg.BaseUrl));
    for (const auto* list : {&bg.Attachment, &bg.Repeat, &bg.Clip, &bg.Origin}) {
      mix(list->size());
      for (const int32_t v : *list) mix(uint32_t(v));
    }
    lengths(bg.PositionX);
    lengths(bg.PositionY);
    mix(bg.Size.size());
    // The factor makes the order count: with hashes 1 and 2 for width and height the sum is 33,
    // and with the two swapped it is 63.
    for (const TTesseloCssSize& size : bg.Size) mix(size.Width.Hash() * 31 + size.Height.Hash());
  }
  return h;
}

// Remembers the style made for the last parent only, which serves runs of text nodes under one
// parent with a single pointer comparison. Make is not part of the key, so callers must pass the
// same function for the same parent. Holding FTextParent keeps that style alive, so its address
// cannot be reused by another style and match by mistake.
std::shared_ptr<const P> TTesseloStyleTable::TextStyleFor(const std::shared_ptr<const P>& Parent,
                                                        P (*Make)(const P&)) {
  if (Parent != FTextParent || !FTextStyle) {
    FTextStyle = Share(Make(*Parent));
    FTextParent = Parent;
  }
  return FTextStyle;
}

// Returns the stored style equal to Style, or stores Style and returns it. On a hit Style is not
// moved from. The result is shared by many elements and is const, because a change would both
// reach all of them and invalidate its place in the hash table.
std::shared_ptr<const P> TTesseloStyleTable::Share(P&& Style) {
  if (const auto it = FStyles.find(Style); it != FStyles.end()) return *it;
  // The sweep runs before the insertion, as a new style would at first be held by the table alone
  // and be erased at once.
  if (FStyles.size() >= FSweepAt) {
    // Styles only this table holds belong to no element any more.
    std::erase_if(FStyles, [](const std::shared_ptr<const P>& S) { return S.use_count() == 1; });
    // The next sweep waits until the table has grown by half, and at least to 1024 entries: 2000
    // survivors give 3000, 100 give 1024. This spreads the cost of walking the table over many
    // insertions.
    FSweepAt = std::max<size_t>(1024, FStyles.size() + FStyles.size() / 2);
  }
  return *FStyles.insert(std::make_shared<const P>(std::move(Style))).first;
}

}  // namespace orv::tesselo
