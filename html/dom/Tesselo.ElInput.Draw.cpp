// Painting of check boxes, radio buttons and push buttons on the native container's canvas:
// the glyphs are designed on a 24-unit square and scale with the box; a button without its
// own border or background gets the default look by pointer state.
#include "html/dom/Tesselo.ElInput.h"

#include <algorithm>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

constexpr TTesseloWebColor Grey(uint8_t V) { return TTesseloWebColor::Create(V, V, V, 255); }
constexpr TTesseloWebColor kWhite = TTesseloWebColor::Create(255, 255, 255, 255);
constexpr uint8_t kBorderNone = 0, kBorderHidden = 1;

bool Has(const TTesseloHtmlTag& El, int32_t Cls) {
  return std::find(El.PseudoClasses.begin(), El.PseudoClasses.end(), Cls) != El.PseudoClasses.end();
}

}  // namespace

// Box is written before the size and clip tests, so it may hold a value even when null comes back;
// callers must go by the returned pointer. A non-null result also guarantees that Render is not
// null.
TTesseloCanvas* TesseloControlCanvas(const TTesseloHtmlTag& El, float X, float Y, const TTesseloPosition* Clip,
                                     const TTesseloRenderItem* Render, TTesseloPosition& Box) {
  TTesseloContainer* container = El.GetDocContainer();
  TTesseloCanvas* canvas = container ? container->GetNativeCanvas() : nullptr;
  if (!canvas || !Render) return nullptr;
  Box = Render->Pos;
  Box.X += X;
  Box.Y += Y;
  if (Box.Width <= 0 || Box.Height <= 0) return nullptr;
  // The comparisons are strict, so a box that merely touches Clip is a miss: a box at 10 with
  // width 16 ends at 26, and a clip starting at 26 fails 26 < 26.
  if (Clip && !(Box.X < Clip->X + Clip->Width && Clip->X < Box.X + Box.Width && Box.Y < Clip->Y + Clip->Height &&
                Clip->Y < Box.Y + Box.Height))
    return nullptr;
  return canvas;
}

bool TesseloControlUnstyled(const TTesseloCssProperties& Css) {
  const uint8_t style = Css.Borders.Left.Style;
  const bool noBorder = style == kBorderNone || style == kBorderHidden;
  return noBorder && (!Css.Background || Css.Background->Color.A == 0);
}

// The result serves as the inset of the inner fill, so it never drops below 1: a styled left
// border of width 0 gives 1, one of width 3 gives 3.
float TesseloControlFrameWidth(const TTesseloCssProperties& Css) {
  const TTesseloCssBorder& left = Css.Borders.Left;
  if (left.Style == kBorderNone || left.Style == kBorderHidden) return 1.0f;
  return std::max(1.0f, left.Width.Val());
}

void TesseloFillControlFrame(TTesseloCanvas& Canvas, const TTesseloCssProperties& Css, const TTesseloPosition& Box,
                             float DefaultRadius, const TTesseloWebColor& Frame, const TTesseloWebColor& Back,
                             float Inset) {
  const TTesseloBorderRadiuses own = Css.BorderRadius.CalcPercents(Box.Width, Box.Height);
  const TTesseloBorderRadiuses radii = own.HasRadius() ? own : TTesseloBorderRadiuses::Uniform(DefaultRadius);
  // The frame is no stroke but what stays visible of the first fill, so the order matters. A 100
  // by 30 box with Inset 1 gets a 98 by 28 inner fill, leaving a ring one pixel wide. Both fills
  // use the same radii.
  Canvas.FillRoundedRect(radii, Frame, Box.X, Box.Y, Box.Width, Box.Height);
  Canvas.FillRoundedRect(radii, Back, Box.X + Inset, Box.Y + Inset, Box.Width - 2 * Inset, Box.Height - 2 * Inset);
}

void TTesseloElCheckable::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                               TTesseloRenderItem* Render) {
  TTesseloHtmlTag::Draw(Hdc, X, Y, Clip, Render);
  TTesseloPosition b;
  TTesseloCanvas* canvas = TesseloControlCanvas(*this, X, Y, Clip, Render, b);
  if (!canvas) return;
  const bool disabled = IsDisabled();
  // Four looks follow from two flags: a disabled control is grey whether checked or not, and a
  // checked one is darker than an unchecked one in the same state. The frame is darker than its
  // fill in each case.
  const TTesseloWebColor border = disabled ? (Checked ? Grey(120) : Grey(140))
                                           : (Checked ? TTesseloWebColor::Create(0, 97, 169, 255) : Grey(160));
  const TTesseloWebColor fill = disabled ? (Checked ? Grey(140) : Grey(160))
                                         : (Checked ? TTesseloWebColor::Create(0, 112, 201, 255) : Grey(192));
  // The scale comes from the width alone. A 16 pixel box gives s = 0.667, so the radio's outer
  // radius of 9.5 units becomes about 6.3 pixels.
  const float s = b.Width / 24;
  if (std::string_view(TypeName()) == "radio") {
    const float cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
    const auto disc = [&](float R, const TTesseloWebColor& Color) { canvas->FillEllipse(cx - R, cy - R, 2 * R, 2 * R, Color); };
    // The discs are painted from large to small, each covering the middle of the one before. The
    // radii 9.5 and 8.5 leave a ring one unit wide.
    disc(9.5f * s, border);
    disc(8.5f * s, fill);
    if (Checked) disc(4 * s, kWhite);
    return;
  }
  const TTesseloBorderRadiuses radii = TTesseloBorderRadiuses::Uniform(4 * s);
  // On the 24-unit square the frame runs from 2.5 to 21.5 and the fill from 3.5 to 20.5, which
  // again leaves one unit of border.
  canvas->FillRoundedRect(radii, border, b.X + 2.5f * s, b.Y + 2.5f * s, b.Width - 5 * s, b.Height - 5 * s);
  canvas->FillRoundedRect(radii, fill, b.X + 3.5f * s, b.Y + 3.5f * s, b.Width - 7 * s, b.Height - 7 * s);
  if (Checked) {
    // The check mark is a line through (7, 12), (10, 15) and (17, 8) in units of the square, given
    // as x, y pairs.
    const float mark[] = {b.X + 7 * s, b.Y + 12 * s, b.X + 10 * s, b.Y + 15 * s, b.X + 17 * s, b.Y + 8 * s};
    canvas->StrokePolyline(mark, kWhite, 2 * s);
  }
}

void TTesseloElButton::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                            TTesseloRenderItem* Render) {
  TTesseloHtmlTag::Draw(Hdc, X, Y, Clip, Render);
  TTesseloPosition b;
  TTesseloCanvas* canvas = TesseloControlCanvas(*this, X, Y, Clip, Render, b);
  if (!canvas) return;
  // The box so far is the content box; it is widened to the padding box so that the frame encloses
  // the padding. With 8 pixels of padding left and right, a content width of 60 becomes 76.
  b.X -= Render->Padding().Left;
  b.Y -= Render->Padding().Top;
  b.Width += Render->Padding().Width();
  b.Height += Render->Padding().Height();
  const TTesseloCssProperties& css = Css();
  const bool disabled = Has(*this, tsid_disabled);
  const TTesseloCssBorder& left = css.Borders.Left;
  const bool noBorder = left.Style == kBorderNone || left.Style == kBorderHidden;
  const TTesseloWebColor background = css.Background ? css.Background->Color : TTesseloWebColor::Transparent();
  TTesseloWebColor labelColor = css.Color;
  // A disabled button gets a painted frame even when it is styled, but keeps its own background
  // and border colours where it has them. An enabled styled button skips this block and keeps its
  // own text colour. The pressed state is tested before hover, so it wins when both are set.
  if (disabled || TesseloControlUnstyled(css)) {
    TTesseloWebColor back, frame;
    if (disabled) {
      back = background.A != 0 ? background : Grey(239);
      frame = noBorder ? Grey(206) : left.Color;
      labelColor = Grey(169);
    } else if (Has(*this, tsid_active)) {
      back = Grey(200), frame = Grey(150);
    } else if (Has(*this, tsid_hover)) {
      back = Grey(228), frame = Grey(170);
    } else {
      back = Grey(239), frame = Grey(185);
    }
    if (!disabled) labelColor = TTesseloWebColor::Black();
    TesseloFillControlFrame(*canvas, css, b, 2, frame, back, TesseloControlFrameWidth(css));
  }
  const std::string label = GetLabel();
  const float width = canvas->MeasureText(label, css.FontHandle);
  const float lineHeight = css.FontMetrics.Height;
  // Half the spare room goes on each side: a 40 pixel label in a 76 pixel box starts 18 pixels in.
  // A label wider than the box gives a negative offset and starts left of it.
  canvas->DrawText(label, css.FontHandle, labelColor, b.X + (b.Width - width) / 2, b.Y + (b.Height - lineHeight) / 2,
                   b.Width, b.Height);
}

}  // namespace orv::tesselo
