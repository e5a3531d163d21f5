// Text fields and text areas painted on the Qt canvas through the native container: their
// sizes, frames and focus ring (pixel probes at device pixel ratio 1 and 2), scrolling that
// keeps the caret in view, the selection of passwords and of several lines, the placeholder
// and caret, and the text area's wheel.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/view/CanvasPageSupport.h"

namespace orv::tesselo {
namespace {

// The Qt canvas, recording the selection fills, text runs and caret lines it is asked for.
class TLogCanvas : public TTesseloQtCanvas {
 public:
  struct TFill {
    float X, Y, W, H;
    TTesseloWebColor Color;
  };
  // The three logs grow until Clear is called, so a test clears them before the paint it wants to
  // examine. Fills takes all FillRect calls, not just those of selections.
  std::vector<TFill> Fills;
  std::vector<std::string> Texts;
  std::vector<TFill> Lines;  // X1, Y1, X2 - X1, Y2 - Y1

  // Like the other two overrides, records the call and then passes it on, so the picture is still
  // painted and its pixels can be probed.
  void FillRect(float X, float Y, float W, float H, const TTesseloWebColor& Color) override {
    Fills.push_back({X, Y, W, H, Color});
    TTesseloQtCanvas::FillRect(X, Y, W, H, Color);
  }
  void DrawText(std::string_view Text, uint64_t Font, const TTesseloWebColor& Color, float X, float Y, float W,
                float H) override {
    // Stores a copy, since the view's characters need not outlive the call.
    Texts.emplace_back(Text);
    TTesseloQtCanvas::DrawText(Text, Font, Color, X, Y, W, H);
  }
  void DrawLine(const TTesseloWebColor& Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                float Width) override {
    Lines.push_back({X1, Y1, X2 - X1, Y2 - Y1, Color});
    TTesseloQtCanvas::DrawLine(Color, Style, X1, Y1, X2, Y2, Width);
  }
  void Clear() {
    Fills.clear();
    Texts.clear();
    Lines.clear();
  }
};

class TextFieldDrawGuiTest : public test::TCanvasPageTest<TLogCanvas> {
 public:
  // An unknown id and an element of another class both end in a null cast; the exception then
  // fails the test with the id in its message.
  TTesseloElTextBase& Field(const std::string& Id) {
    auto* f = dynamic_cast<TTesseloElTextBase*>(Doc->GetElementById(Id));
    if (!f) throw std::runtime_error("no field " + Id);
    return *f;
  }
  // Measures with the canvas and font handle of the element itself, so expected widths hold for
  // whatever font is in use.
  float Width(const std::string& Text, const TTesseloElement& El) { return Canvas.MeasureText(Text, El.Css().FontHandle); }
  // Picks the selection's rectangles out of the log by their colour and keeps the order of
  // painting, which lets the tests take the first entry as the upper line.
  std::vector<TLogCanvas::TFill> SelectionFills() const {
    std::vector<TLogCanvas::TFill> fills;
    for (const auto& f : Canvas.Fills)
      if (f.Color == TTesseloWebColor::Create(51, 102, 204, 255)) fills.push_back(f);
    return fills;
  }
};

TEST_F(TextFieldDrawGuiTest, SizesComeFromZerosInTheFieldsFont) {
  Load("<input id=none><input id=zero size=0><input id=neg size=-3><input id=nan size=abc><input id=five size=5>"
       "<textarea id=area rows=5 cols=10>one\ntwo</textarea>");
  struct TCase {
    const char* Id;
    int Zeros;
  };
  // A size that is missing, zero, negative or not a number falls back to 20 characters; for the
  // text area the number comes from cols.
  for (const TCase& c : {TCase{"none", 20}, TCase{"zero", 20}, TCase{"neg", 20}, TCase{"nan", 20}, TCase{"five", 5},
                         TCase{"area", 10}}) {
    SCOPED_TRACE(c.Id);
    const TTesseloElTextBase& f = Field(c.Id);
    EXPECT_FLOAT_EQ(f.GetRenderItem()->Pos.Width, Width(std::string(size_t(c.Zeros), '0'), f));
  }
  const TTesseloElTextBase& area = Field("area");
  // The text has two lines, so a height of five lines shows that rows decides and not the content.
  EXPECT_FLOAT_EQ(area.GetRenderItem()->Pos.Height, 5 * area.Css().FontMetrics.Height);
  EXPECT_FLOAT_EQ(Field("five").GetRenderItem()->Pos.Height, Field("five").Css().FontMetrics.Height);
}

TEST_F(TextFieldDrawGuiTest, FramesAndFocusRingAtDevicePixelRatioOneAndTwo) {
  Load("<input id=plain><br><input id=bordered style='border:3px solid rgb(255,0,0)'><br>"
       "<input id=off disabled style='border:3px solid rgb(255,0,0)'>");
  struct TProbe {
    const char* Id;
    bool Focus;
    QColor Edge;    // one pixel inside the padding box's left edge, half way down
    QColor Inside;  // three pixels further in
  };
  const TProbe probes[] = {
      {"plain", false, QColor(153, 153, 153), QColor(255, 255, 255)},
      {"plain", true, QColor(0, 112, 201), QColor(255, 255, 255)},
      {"bordered", true, QColor(255, 255, 255), QColor(255, 255, 255)},  // no ring: the CSS border is outside
      {"off", false, QColor(204, 204, 204), QColor(245, 245, 245)},
  };
  for (const float scale : {1.0f, 2.0f})
    for (const TProbe& p : probes) {
      SCOPED_TRACE(std::string(p.Id) + (p.Focus ? " focused" : "") + " at " + std::to_string(scale));
      TTesseloElTextBase& f = Field(p.Id);
      // Set for each probe, also to null, so that the focus of the probe before does not carry
      // over.
      Doc->SetFocus(p.Focus ? &f : nullptr);
      const QImage image = Paint(scale);
      const TTesseloRenderItem& item = *f.GetRenderItem();
      const TTesseloPosition c = Box(f);
      // The box is that of the content; taking off the left padding gives the padding box's edge,
      // where the field's own frame is drawn.
      const float left = c.X - item.Padding().Left;
      const float midY = c.Y + c.Height / 2;
      // Takes document pixels and aims at the middle of one before scaling: X = 10 reads device
      // column 10 at ratio 1 and column 21 at ratio 2.
      const auto at = [&](float X) { return image.pixelColor(int((X + 0.5f) * scale), int(midY * scale)); };
      EXPECT_EQ(at(left), p.Edge) << at(left).name().toStdString();
      EXPECT_EQ(at(left + 3), p.Inside) << at(left + 3).name().toStdString();
      if (std::string(p.Id) != "plain") {
        // With the half pixel added in the probe this is 1.5 pixels outside the padding box, the
        // middle of the 3-pixel border.
        EXPECT_EQ(at(left - 2), QColor(255, 0, 0));  // the CSS border
      }
    }
}

TEST_F(TextFieldDrawGuiTest, TypingPastTheRightEdgeScrollsAndHomeScrollsBack) {
  Load("<input id=f size=5>");
  TTesseloElTextBase& f = Field("f");
  Doc->SetFocus(&f);
  // Thirty characters in a field five wide, half of them two bytes long in UTF-8, so byte offsets
  // and character counts differ.
  for (int i = 0; i < 30; ++i) Doc->DispatchUTF8KeyPress(i % 2 ? "w" : "é");
  Paint();
  const float width = f.GetRenderItem()->Pos.Width;
  float cx = 0, cy = 0;
  ASSERT_TRUE(f.CaretToPixelXY(cx, cy));
  EXPECT_GT(f.ScrollX, 0);
  // The caret's position has the scrolling taken off: it stands 4 pixels before the right edge,
  // although the text before it is wider than the field.
  EXPECT_NEAR(cx, width - 4, 0.01);
  Doc->DispatchKeyDown(kVkHome, 0);
  Paint();
  EXPECT_EQ(f.ScrollX, 0);
  // The input-method window goes to the caret in document coordinates.
  float x = 0, y = 0, h = 0;
  ASSERT_TRUE(Doc->GetFocusedCaretPos(x, y, h));
  // After Home the scroll is zero and the caret is at the start, so its document position is the
  // corner of the content box.
  EXPECT_FLOAT_EQ(x, Box(f).X);
  EXPECT_FLOAT_EQ(y, Box(f).Y);
  EXPECT_FLOAT_EQ(h, f.Css().FontMetrics.Height);
  Doc->SetFocus(nullptr);
  EXPECT_FALSE(Doc->GetFocusedCaretPos(x, y, h));
}

TEST_F(TextFieldDrawGuiTest, SelectionsOfPasswordsAndOfSeveralLines) {
  Load("<input id=pw type=password value='aé€b'><br><textarea id=ta>ab\ncd\nef</textarea>");
  TTesseloElTextBase& pw = Field("pw");
  Doc->SetFocus(&pw);
  // Selection ends are byte offsets into the UTF-8 value: "a" takes 1 byte, "é" 2 and "€" 3, so
  // the end is 1 + 2 + 3 = 6.
  pw.SelectionStart = 1;  // after "a"
  pw.SelectionEnd = 6;    // after "aé€"
  Canvas.Clear();
  Paint();
  // One bullet is three bytes in UTF-8, hence the cut after three.
  const std::string bullet = pw.DisplayText().substr(0, 3);
  auto fills = SelectionFills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NEAR(fills[0].X - Box(pw).X, Width(bullet, pw), 0.01);
  // Two characters are selected, so two bullets are filled, though the selection spans five bytes.
  // The width is the difference of two measured prefixes, three bullets less one.
  EXPECT_NEAR(fills[0].W, Width(bullet + bullet + bullet, pw) - Width(bullet, pw), 0.01);

  TTesseloElTextBase& ta = Field("ta");
  Doc->SetFocus(&ta);
  // The line break counts as one offset: a is 0, b is 1, the break 2, c 3 and d 4. The selection
  // thus covers "b", the break and "c", which gives two rectangles.
  ta.SelectionStart = 1;  // from "a|b" to "c|d"
  ta.SelectionEnd = 4;
  Canvas.Clear();
  Paint();
  fills = SelectionFills();
  ASSERT_EQ(fills.size(), 2u);
  // A selected line break is shown as an extra half of the font's ChWidth after the line's text.
  const float half = ta.Css().FontMetrics.ChWidth / 2;
  EXPECT_NEAR(fills[0].W, Width("ab", ta) - Width("a", ta) + half, 0.01) << "the line break shows as selected";
  EXPECT_NEAR(fills[1].W, Width("c", ta), 0.01) << "the last line gets no extra";
  EXPECT_NEAR(fills[1].Y - fills[0].Y, ta.Css().FontMetrics.Height, 0.01);
}

TEST_F(TextFieldDrawGuiTest, PlaceholderAndCaret) {
  Load("<input id=f placeholder='Host name'><input id=off disabled value=x>");
  TTesseloElTextBase& f = Field("f");
  Doc->SetFocus(&f);
  struct TCase {
    bool CaretVisible;
    size_t Lines;
  };
  for (const TCase& c : {TCase{true, 1}, TCase{false, 0}}) {
    SCOPED_TRACE(c.CaretVisible);
    Container.CaretVisible = c.CaretVisible;
    Canvas.Clear();
    Paint();
    // The field has the focus but is empty, and the placeholder is expected whether or not the
    // caret shows.
    EXPECT_NE(std::find(Canvas.Texts.begin(), Canvas.Texts.end(), "Host name"), Canvas.Texts.end());
    // The caret is the one line this page should draw, so the number of logged lines tells whether
    // it was painted.
    ASSERT_EQ(Canvas.Lines.size(), c.Lines);
    if (c.Lines) {
      EXPECT_FLOAT_EQ(Canvas.Lines[0].X, Box(f).X);  // at the start
    }
  }
  // A disabled field never shows its caret, focused or not.
  Container.CaretVisible = true;
  // The loop above ends with the caret switched off, so it had to be switched on again; otherwise
  // the empty log would prove nothing about the disabled field.
  Doc->SetFocus(&Field("off"));
  Canvas.Clear();
  Paint();
  EXPECT_TRUE(Canvas.Lines.empty());
}

TEST_F(TextFieldDrawGuiTest, WheelScrollsATextAreaOnlyWhenItsLinesOverflow) {
  Load("<textarea id=fits rows=3>a\nb</textarea><textarea id=long rows=2>1\n2\n3\n4\n5\n6\n7\n8</textarea>");
  // Two lines fit into three rows, so there is nothing to scroll and the wheel event is reported
  // as not handled.
  EXPECT_FALSE(Doc->DispatchMouseWheel(Box(Field("fits")).X + 2, Box(Field("fits")).Y + 2, -120));
  TTesseloElTextBase& f = Field("long");
  const float line = f.Css().FontMetrics.Height;
  const TTesseloPosition c = Box(f);
  EXPECT_TRUE(Doc->DispatchMouseWheel(c.X + 2, c.Y + 2, -120));
  // One wheel step of 120 moves by three lines, and a negative delta moves down.
  EXPECT_FLOAT_EQ(f.ScrollY, 3 * line);
  EXPECT_TRUE(Doc->DispatchMouseWheel(c.X + 2, c.Y + 2, -120));
  EXPECT_FLOAT_EQ(f.ScrollY, 6 * line) << "8 lines in a view of 2: at most 6 lines down";
  EXPECT_TRUE(Doc->DispatchMouseWheel(c.X + 2, c.Y + 2, -120));
  // At the lower limit the offset stays, yet the event still counts as handled.
  EXPECT_FLOAT_EQ(f.ScrollY, 6 * line);
  EXPECT_TRUE(Doc->DispatchMouseWheel(c.X + 2, c.Y + 2, 120));
  EXPECT_FLOAT_EQ(f.ScrollY, 3 * line);
  // The wheel moves the view and leaves the caret where it was.
  EXPECT_EQ(f.CaretPos, 0);
}

}  // namespace
}  // namespace orv::tesselo
