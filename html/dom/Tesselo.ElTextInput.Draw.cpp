// Painting and sizing of the text fields: the frame or focus ring a field without its own
// border draws, the text scrolled to keep the caret in view, the placeholder, the selection
// and the caret. The fields paint straight onto the native container's canvas; with another
// container they paint nothing of their own and take their width from the font's ChWidth.
#include "html/dom/Tesselo.ElTextInput.h"

#include <algorithm>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElInput.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/layout/Tesselo.RenderInput.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo {

namespace {

constexpr TTesseloWebColor kFrame = TTesseloWebColor::Create(153, 153, 153, 255);
constexpr TTesseloWebColor kFrameDisabled = TTesseloWebColor::Create(204, 204, 204, 255);
constexpr TTesseloWebColor kBackDisabled = TTesseloWebColor::Create(245, 245, 245, 255);
constexpr TTesseloWebColor kBackDefault = TTesseloWebColor::Create(255, 255, 255, 255);
constexpr TTesseloWebColor kFocusRing = TTesseloWebColor::Create(0, 112, 201, 255);
constexpr TTesseloWebColor kGreyText = TTesseloWebColor::Create(153, 153, 153, 255);
constexpr TTesseloWebColor kSelection = TTesseloWebColor::Create(51, 102, 204, 255);
constexpr TTesseloWebColor kSelectedText = TTesseloWebColor::Create(255, 255, 255, 255);
constexpr float kDefaultRadius = 3;
// The distance AdjustScroll tries to keep between the caret and the left and right edges.
constexpr float kCaretMargin = 4;
constexpr float kRunSlack = 100;  // extra width of every text run's rectangle
// Applied once per wheel event, whatever the size of its Delta.
constexpr int32_t kWheelLines = 3;

// The byte offset in the bullets of a password field that stands for byte Offset of Value.
int32_t BulletOffset(const std::string& Value, int32_t Offset) {
  int32_t count = 0;
  // pos counts from 1, so a character is counted when its first byte lies before Offset. For "é1"
  // and Offset 2, the two-byte "é" is read, pos becomes 3 and the loop stops: one bullet, result
  // 3.
  int32_t pos = 1;
  while (pos <= Offset && pos <= static_cast<int32_t>(Value.size())) {
    (void)ReadUtf8Char(Value, pos);
    ++count;
  }
  return count * 3;
}

}  // namespace

TTesseloCanvas* TTesseloElTextBase::NativeCanvas() const {
  TTesseloContainer* container = GetDocContainer();
  return container ? container->GetNativeCanvas() : nullptr;
}

// Measures on the canvas that also paints, so the caret and the selection line up with the drawn
// glyphs. Gives 0 for empty text or without a native canvas.
float TTesseloElTextBase::CanvasTextWidth(const std::string& Text) const {
  TTesseloCanvas* canvas = NativeCanvas();
  return canvas && !Text.empty() ? canvas->MeasureText(Text, Css().FontHandle) : 0;
}

float TTesseloElTextBase::LineHeight() const { return Css().FontMetrics.Height; }

float TTesseloElTextBase::ZerosWidth(int32_t N) const {
  // Digits have one advance each and no kerning, so one is measured and multiplied.
  const float zero = NativeCanvas() ? CanvasTextWidth("0") : Css().FontMetrics.ChWidth;
  return static_cast<float>(N) * zero;
}

void TTesseloElTextInput::GetContentSize(TTesseloSize& Size, float) {
  int32_t n = 0;
  // A missing, malformed or zero size falls back to 20 characters, while size="5" gives a field
  // five zeros wide. The cap below bounds the width a page can ask for.
  if (!ParseNonNegativeInteger(GetAttr("size", ""), n) || n <= 0) n = 20;
  Size.Width = ZerosWidth(std::min(n, kTesseloMaxFieldChars));
  Size.Height = LineHeight();
}

void TTesseloElTextArea::GetContentSize(TTesseloSize& Size, float) {
  // Counts read from the attributes are already at least 1 and capped by ParseAttributes, so they
  // are used here unchecked.
  Size.Width = ZerosWidth(Cols);
  Size.Height = static_cast<float>(Rows) * LineHeight();
}

std::unique_ptr<TTesseloRenderItem> TTesseloElTextBase::CreateRenderItem(TTesseloRenderItem* ParentRender) {
  if (GetDisplay() == kDisplayNone) return nullptr;
  auto item = std::make_unique<TTesseloRenderInput>(this);
  item->SetParentItem(ParentRender);
  return item;
}

// Gives the caret's position relative to the content box with the scroll offset taken off, so it
// can be negative or lie beyond the box. Returns false, with both coordinates 0, when there is no
// native canvas to measure with.
bool TTesseloElTextBase::CaretToPixelXY(float& CX, float& CY) {
  CX = CY = 0;
  if (!NativeCanvas()) return false;
  if (!IsMultiLine) {
    const int32_t caret = std::clamp(CaretPos, 0, static_cast<int32_t>(Value.size()));
    // A password is measured by its bullets: with three characters before the caret, the first
    // nine bytes of the bullet text are taken, however many bytes those characters need in Value.
    const std::string before = IsPassword ? DisplayText().substr(0, static_cast<size_t>(BulletOffset(Value, caret)))
                                          : Value.substr(0, static_cast<size_t>(caret));
    CX = CanvasTextWidth(before) - ScrollX;
    return true;
  }
  int32_t line = 0, col = 0;
  CaretToLineCol(line, col);
  const std::string text = GetLineText(line);
  // The column is a byte offset that CaretToLineCol does not limit to the line, so it is bounded
  // here before the prefix is cut.
  CX = CanvasTextWidth(text.substr(0, std::min(static_cast<size_t>(std::max(col, 0)), text.size()))) - ScrollX;
  CY = static_cast<float>(line) * LineHeight() - ScrollY;
  return true;
}

// Scrolls only as far as needed. In a view 100 wide, a caret at 120 adds 24 to ScrollX and ends up
// at 96, the margin away from the edge.
void TTesseloElTextBase::AdjustScroll(float ViewWidth, float ViewHeight) {
  float cx = 0, cy = 0;
  if (!CaretToPixelXY(cx, cy)) return;
  if (cx > ViewWidth - kCaretMargin) ScrollX += cx - ViewWidth + kCaretMargin;
  if (cx < kCaretMargin) ScrollX += cx - kCaretMargin;
  // At the start of the text the caret is at 0 and the left margin would push ScrollX to -4; this
  // stops it at the beginning.
  ScrollX = std::max(0.0f, ScrollX);
  if (!IsMultiLine) return;
  const float lineHeight = LineHeight();
  // A caret line above the view is brought to its top edge, one below it just far enough to show
  // the whole line. Single-line fields have returned by now and leave ScrollY alone.
  if (cy < 0) ScrollY += cy;
  if (cy + lineHeight > ViewHeight) ScrollY += cy + lineHeight - ViewHeight;
  ScrollY = std::max(0.0f, ScrollY);
}

bool TTesseloElTextBase::GetCaretDocPos(float& X, float& Y, float& Height) {
  X = Y = Height = 0;
  float cx = 0, cy = 0;
  const TTesseloRenderItem* item = GetRenderItem();
  if (!item || !CaretToPixelXY(cx, cy)) return false;
  // The inverse of DocToLocal: the content box's document position plus the caret.
  X = cx;
  Y = cy;
  for (; item; item = item->GetParentItem()) {
    // Row groups and rows do not offset their children. DocToLocal skips the same items, and the
    // two walks must agree or the caret and mouse clicks would use different origins.
    if (dynamic_cast<const TTesseloRenderTablePart*>(item) || dynamic_cast<const TTesseloRenderTableRow*>(item))
      continue;
    X += item->Pos.X;
    Y += item->Pos.Y;
  }
  Height = LineHeight();
  return true;
}

void TTesseloElTextBase::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                              TTesseloRenderItem* Render) {
  // The CSS box is painted first, so that the field's content lies on top of it.
  TTesseloHtmlTag::Draw(Hdc, X, Y, Clip, Render);
  TTesseloPosition content;
  TTesseloCanvas* canvas = TesseloControlCanvas(*this, X, Y, Clip, Render, content);
  if (!canvas) return;
  // Focus is read from the element's pseudo-classes, the same place IsDisabled looks for the
  // disabled state.
  const bool focused = std::find(PseudoClasses.begin(), PseudoClasses.end(), tsid_focus) != PseudoClasses.end();
  DrawContent(*canvas, focused, content, Render->Padding());
}

// Paints in layers: frame, text, selection over the text, then the caret. Scrolling is settled
// before any text is placed, because both lines and caret are positioned from ScrollX and ScrollY.
void TTesseloElTextBase::DrawContent(TTesseloCanvas& Canvas, bool Focused, const TTesseloPosition& Content,
                                     const TTesseloMargins& Padding) {
  const TTesseloCssProperties& css = Css();
  const bool disabled = IsDisabled();
  // Content is the inner box; growing it by the padding gives the rectangle that the frame
  // surrounds.
  TTesseloPosition box = Content;
  box.X -= Padding.Left;
  box.Y -= Padding.Top;
  box.Width += Padding.Width();
  box.Height += Padding.Height();

  // 1. The field's own frame, unless a CSS border or background draws it.
  const TTesseloWebColor background = css.Background ? css.Background->Color : TTesseloWebColor::Transparent();
  // A disabled field gets its grey frame and fill even when CSS styles it.
  if (disabled || TesseloControlUnstyled(css)) {
    // A CSS background counts only if it is not fully transparent; otherwise an enabled field is
    // filled white.
    const TTesseloWebColor fill = disabled ? kBackDisabled : (background.A != 0 ? background : kBackDefault);
    const bool ring = Focused && !disabled;
    TesseloFillControlFrame(Canvas, css, box, kDefaultRadius, ring ? kFocusRing : (disabled ? kFrameDisabled : kFrame),
                            fill, ring ? 2.0f : TesseloControlFrameWidth(css));
  }

  // Scrolling to the caret happens once after it moves, not on each repaint. OnMouseWheel leaves
  // NeedScroll unset, so text scrolled by the wheel is not pulled back by the next caret blink.
  if (NeedScroll) {
    AdjustScroll(Content.Width, Content.Height);
    NeedScroll = false;
  }
  // Paired with RestoreState at the end. A return added in between would leave the clip in force
  // for whatever is painted next.
  Canvas.SaveState();
  Canvas.SetClipRect(Content, TTesseloBorderRadiuses{});
  const TTesseloWebColor textColor = disabled ? kGreyText : css.Color;
  const uint64_t font = css.FontHandle;
  const float lineHeight = LineHeight();
  const bool showSelection = Focused && HasSelection();
  // The anchor may lie after the moving end, so the two are put in order here.
  const int32_t selFrom = showSelection ? std::min(SelectionStart, SelectionEnd) : 0;
  const int32_t selTo = showSelection ? std::max(SelectionStart, SelectionEnd) : 0;

  if (IsMultiLine) {
    if (!Value.empty() || Placeholder.empty()) {
      // One walk over the text finds the lines; only those in view are measured and drawn,
      // so a long text costs no more per repaint (a caret blink) than its length.
      size_t lineStartAt = 0;
      // The "<=" also visits the empty line after a final break: "a\n" has size 2 and yields lines
      // starting at 0 and 2, after which the next start is 3 and the loop ends.
      for (int32_t i = 0; lineStartAt <= Value.size(); ++i) {
        const size_t newline = Value.find('\n', lineStartAt);
        const size_t lineEndAt = newline == std::string::npos ? Value.size() : newline;
        const int32_t lineStart = static_cast<int32_t>(lineStartAt);
        const int32_t lineEnd = static_cast<int32_t>(lineEndAt);
        lineStartAt = lineEndAt + 1;
        const float lineY = Content.Y + static_cast<float>(i) * lineHeight - ScrollY;
        // Lines above the view are skipped, since later ones may be visible; the first line below
        // it ends the walk.
        if (lineY + lineHeight < Content.Y) continue;
        if (lineY > Content.Y + Content.Height) break;
        const std::string text = Value.substr(size_t(lineStart), size_t(lineEnd - lineStart));
        Canvas.DrawText(text, font, textColor, Content.X - ScrollX, lineY, Content.Width + ScrollX + kRunSlack,
                        lineHeight);
        if (!showSelection || selFrom >= lineEnd || selTo <= lineStart) continue;
        // Turns selection offsets into offsets within this line. In "ab\ncdef" with 1 to 5
        // selected, the second line spans 3 to 7, so a is 0 and b is 2 and "cd" is marked.
        const int32_t a = std::max(selFrom, lineStart) - lineStart;
        const int32_t b = std::min(selTo, lineEnd) - lineStart;
        const float x1 = CanvasTextWidth(text.substr(0, static_cast<size_t>(a)));
        float x2 = CanvasTextWidth(text.substr(0, static_cast<size_t>(b)));
        // A selection running on past this line shows its line break as selected.
        if (selTo > lineEnd) x2 += css.FontMetrics.ChWidth / 2;
        // The fill hides the text just drawn beneath it, so the selected part is drawn again in
        // the selection's text colour.
        Canvas.FillRect(Content.X + x1 - ScrollX, lineY, x2 - x1, lineHeight, kSelection);
        Canvas.DrawText(text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)), font, kSelectedText,
                        Content.X + x1 - ScrollX, lineY, x2 - x1 + kRunSlack, lineHeight);
      }
    } else {
      Canvas.DrawText(Placeholder, font, kGreyText, Content.X, Content.Y, Content.Width, lineHeight);
    }
  } else {
    const std::string shown = DisplayText();
    if (shown.empty()) {
      if (!Placeholder.empty())
        Canvas.DrawText(Placeholder, font, kGreyText, Content.X, Content.Y, Content.Width, lineHeight);
    } else {
      Canvas.DrawText(shown, font, textColor, Content.X - ScrollX, Content.Y, Content.Width + ScrollX + kRunSlack,
                      lineHeight);
    }
    if (showSelection && !shown.empty()) {
      // Selection offsets refer to Value; for a password they are converted to offsets in the
      // bullet text that is drawn.
      const int32_t a = IsPassword ? BulletOffset(Value, selFrom) : selFrom;
      const int32_t b = IsPassword ? BulletOffset(Value, selTo) : selTo;
      // Kept within the shown text because substr throws when its start lies past the end.
      const size_t from = std::min(static_cast<size_t>(a), shown.size());
      const size_t to = std::min(static_cast<size_t>(b), shown.size());
      const float x1 = CanvasTextWidth(shown.substr(0, from));
      const float x2 = CanvasTextWidth(shown.substr(0, to));
      Canvas.FillRect(Content.X + x1 - ScrollX, Content.Y, x2 - x1, lineHeight, kSelection);
      Canvas.DrawText(shown.substr(from, to - from), font, kSelectedText, Content.X + x1 - ScrollX, Content.Y,
                      x2 - x1 + kRunSlack, lineHeight);
    }
  }

  TTesseloContainer* container = GetDocContainer();
  // Drawn last so that no selection fill covers it. While IsCaretVisible is false, a repaint
  // simply leaves it out.
  if (Focused && !disabled && container && container->IsCaretVisible()) {
    float cx = 0, cy = 0;
    if (CaretToPixelXY(cx, cy))
      Canvas.DrawLine(textColor, 0, Content.X + cx, Content.Y + cy + 1, Content.X + cx, Content.Y + cy + lineHeight - 1,
                      1);
  }
  Canvas.RestoreState();
}

bool TTesseloElTextArea::OnMouseWheel(int32_t Delta) {
  const int32_t lines = GetLineCount();
  // False reports that there was nothing to scroll, both here and when all lines fit in the view.
  if (lines < 2) return false;
  const float lineHeight = LineHeight();
  const TTesseloRenderItem* item = GetRenderItem();
  const float viewHeight = item ? item->Pos.Height : static_cast<float>(Rows) * lineHeight;
  // Ten lines of height 16 in a view 64 high give a maximum of 96. One wheel event moves 48, so
  // two reach the end and further ones are clamped there.
  const float maxScroll = static_cast<float>(lines) * lineHeight - viewHeight;
  if (maxScroll <= 0) return false;
  // A positive Delta scrolls towards the start of the text.
  ScrollY += (Delta <= 0 ? 1.0f : -1.0f) * kWheelLines * lineHeight;
  ScrollY = std::clamp(ScrollY, 0.0f, maxScroll);
  return true;
}

}  // namespace orv::tesselo
