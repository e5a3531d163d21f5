// The HTML view widget and its core, driven offscreen: pages loaded from strings and painted
// into the widget, the scrolling numbers (keys, wheel, zoom, scrollbar thumb, auto-scroll,
// fade) as tables, clicks offered up the element chain and to links, jumps to in-page
// anchors with the wheel pause after them, a page replaced from inside a click, binary text,
// copying a selection. The clock is injected and timer ticks are called directly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Clipboard.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElDetails.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.HtmlView.DocumentInput.h"
#include "html/view/Tesselo.HtmlView.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/QtApplication.h"
#include "tools/tess/TessBoxes.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

class HtmlViewGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }
};

// A core on its own canvas, with a host of a given size and a counted invalidation.
struct TCoreHost {
  TTesseloQtCanvas Canvas;
  TTesseloHtmlViewCore Core{&Canvas};
  float Width = 400, Height = 500, Scale = 1;
  int Invalidations = 0;
  uint64_t Now = 1000;
  std::string Clipboard;
  TCoreHost() {
    Core.HostGetViewWidth = [this] { return Width; };
    Core.HostGetViewHeight = [this] { return Height; };
    Core.HostGetScaleFactor = [this] { return Scale; };
    Core.HostInvalidate = [this] { ++Invalidations; };
    Core.HostGetTickCount = [this] { return Now; };
    Core.HostCopyToClipboard = [this](const std::string& T) { Clipboard = T; };
  }
  QImage Paint() {
    QImage image(int(Width), int(Height), QImage::Format_ARGB32_Premultiplied);
    Core.HandlePaint(TesseloQtDeviceContext(image));
    return image;
  }
};

// A page of one block Height CSS pixels high.
std::string TallPage(int Height) {
  return "<html><body style='margin:0'><div style='height:" + std::to_string(Height) + "px'></div></body></html>";
}

// The top left of El's border box (its first line's, inline) on the page, as the page tools
// measure it.
QPointF DocPos(const TTesseloElement* El) {
  const auto boxes = TessElementBoxes(*El->GetDocument());
  const TTesseloPosition& b = boxes.at(El->GetAttr("id", ""));
  return {b.X, b.Y};
}

// A mouse move over the widget, with the buttons held.
void SendMove(QWidget& View, QPointF P, Qt::MouseButtons Buttons = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, P, View.mapToGlobal(P), Qt::NoButton, Buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&View, &e);
}

bool IsColor(const QImage& Image, int X, int Y, QRgb Color) { return (Image.pixel(X, Y) & 0xFFFFFF) == (Color & 0xFFFFFF); }

TEST_F(HtmlViewGuiTest, PagePaintsInTheWidget) {
  TTesseloHtmlView view;
  view.resize(300, 200);
  // A fresh view is its white background.
  QImage empty = view.grab().toImage();
  for (int y = 0; y < empty.height(); y += 17)
    for (int x = 0; x < empty.width(); x += 13) ASSERT_TRUE(IsColor(empty, x, y, qRgb(255, 255, 255)));
  view.LoadFromString(
      "<html><body style='margin:0'><div style='margin:10px;width:100px;height:50px;background:#0000ff'></div>"
      "<p style='margin:10px;font:20px sans-serif;color:black'>Hello view</p></body></html>",
      "");
  ASSERT_NE(view.GetDocument(), nullptr);
  const QImage page = view.grab().toImage();
  page.save(QString::fromStdString(std::string(::testing::TempDir()) + "htmlview-page.png"));
  EXPECT_TRUE(IsColor(page, 15, 15, qRgb(0, 0, 255)));
  EXPECT_TRUE(IsColor(page, 105, 55, qRgb(0, 0, 255)));
  EXPECT_TRUE(IsColor(page, 115, 15, qRgb(255, 255, 255)));
  EXPECT_TRUE(IsColor(page, 15, 65, qRgb(255, 255, 255)));
  // Some ink of the text in its line below the block.
  int dark = 0;
  for (int y = 70; y < 100; ++y)
    for (int x = 10; x < 150; ++x) dark += qGray(page.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
  EXPECT_TRUE(view.LastPaintError.empty());
}

TEST_F(HtmlViewGuiTest, LayoutWidthFollowsZoomAndLayoutWaitsForThePaint) {
  TCoreHost h;
  h.Width = 600;
  h.Core.SetZoom(1.5);
  h.Core.LoadFromString("<body style='margin:0'><div id=d style='height:10px'></div>", "");
  TTesseloElement* d = h.Core.Document->GetElementById("d");
  EXPECT_TRUE(h.Core.NeedsLayout);
  h.Paint();
  EXPECT_FALSE(h.Core.NeedsLayout);
  EXPECT_EQ(d->GetRenderItem()->Pos.Width, 400);
  EXPECT_EQ(h.Core.Container->ViewportWidth, 400);
  // A repaint after a scroll does not lay out again; a zoom does.
  h.Core.SetScrollY(5);
  h.Paint();
  EXPECT_FALSE(h.Core.NeedsLayout);
  h.Core.SetZoom(2);
  EXPECT_TRUE(h.Core.NeedsLayout);
  h.Paint();
  EXPECT_EQ(d->GetRenderItem()->Pos.Width, 300);
}

TEST_F(HtmlViewGuiTest, ResizeAppliesWidthMediaQueries) {
  TCoreHost h;
  h.Core.LoadFromString(
      "<style>#d{height:10px} @media (max-width:300px){#d{height:50px}}</style>"
      "<body style='margin:0'><div id=d></div>",
      "");
  h.Paint();
  TTesseloElement* d = h.Core.Document->GetElementById("d");
  EXPECT_EQ(d->GetRenderItem()->Pos.Height, 10);
  h.Width = 250;
  h.Core.HandleResize();
  EXPECT_TRUE(h.Core.NeedsLayout);
  h.Paint();
  EXPECT_EQ(d->GetRenderItem()->Pos.Height, 50);
  EXPECT_EQ(h.Core.DocumentHeight, 50);
  h.Width = 400;
  h.Core.HandleResize();
  h.Paint();
  EXPECT_EQ(d->GetRenderItem()->Pos.Height, 10);
}

TEST_F(HtmlViewGuiTest, PaintFailureShowsTheBackground) {
  TTesseloHtmlView view;
  view.resize(200, 100);
  view.Color = QColor(10, 200, 30);
  view.LoadFromString("<body style='background:#000'><p>x</p>", "");
  int afterPaint = 0;
  view.SetOnAfterPaint([&](QObject*) { ++afterPaint; });
  // A failure inside the paint pass: the pass is ended, the error recorded, the widget
  // shows its colour and later paints work again.
  bool fail = true;
  view.Core->HostGetBackgroundColor = [&] {
    if (fail) throw Exception("broken paint");
    return view.GetBackgroundColor();
  };
  const QImage failed = view.grab().toImage();
  EXPECT_EQ(view.LastPaintError, "broken paint");
  EXPECT_EQ(afterPaint, 0);
  EXPECT_TRUE(IsColor(failed, 100, 50, qRgb(10, 200, 30)));
  fail = false;
  const QImage painted = view.grab().toImage();
  EXPECT_EQ(afterPaint, 1);
  EXPECT_TRUE(IsColor(painted, 100, 50, qRgb(0, 0, 0)));
}

TEST_F(HtmlViewGuiTest, CaretBlinksOnlyRepaintWithAFocusedField) {
  TCoreHost h;
  int resets = 0;
  h.Core.HostResetCaret = [&] { ++resets; };
  h.Core.LoadFromString("<p>text</p>", "");
  const int before = h.Invalidations;
  const bool visible = h.Core.Container->CaretVisible;
  h.Core.HandleCaretTimer();
  EXPECT_NE(h.Core.Container->CaretVisible, visible);
  h.Core.HandleCaretTimer();
  EXPECT_EQ(h.Core.Container->CaretVisible, visible);
  EXPECT_EQ(h.Invalidations, before);
  h.Core.Container->CaretVisible = false;
  h.Core.ResetCaret();
  EXPECT_TRUE(h.Core.Container->CaretVisible);
  EXPECT_EQ(resets, 1);
  // The widget's caret timer runs from creation at 530 ms.
  TTesseloHtmlView view;
  EXPECT_TRUE(view.CaretTimer->isActive());
  EXPECT_EQ(view.CaretTimer->interval(), 530);
}

TEST_F(HtmlViewGuiTest, ZoomStaysWithinItsRange) {
  TCoreHost h;
  struct {
    double Set, Stored;
  } const cases[] = {{10, 4}, {0.1, 0.25}, {4, 4}, {0.25, 0.25}, {1.75, 1.75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Set);
    h.Core.SetZoom(c.Set);
    EXPECT_EQ(h.Core.Zoom, c.Stored);
  }
  const int before = h.Invalidations;
  h.Core.SetZoom(2);
  h.Core.SetZoom(2);
  EXPECT_EQ(h.Invalidations, before + 1);
  // Control+wheel: 1.1 per event, stopping at 4.
  h.Core.SetZoom(1);
  EXPECT_TRUE(h.Core.HandleMouseWheel(120, true, 0, 0));
  EXPECT_DOUBLE_EQ(h.Core.Zoom, 1.1);
  for (int i = 0; i < 20; ++i) h.Core.HandleMouseWheel(120, true, 0, 0);
  EXPECT_EQ(h.Core.Zoom, 4);
  EXPECT_TRUE(h.Core.HandleKeyDown(kTesseloKey0, 0, true));
  EXPECT_EQ(h.Core.Zoom, 1);
}

TEST_F(HtmlViewGuiTest, KeysAndWheelScrollWithinTheDocument) {
  TCoreHost h;  // 500 px high
  h.Core.LoadFromString(TallPage(5000), "");
  h.Paint();
  ASSERT_EQ(h.Core.DocumentHeight, 5000);
  ASSERT_EQ(h.Core.MaxScroll(), 4500);
  struct {
    const char* Name;
    float From;
    uint16_t Key;
    int32_t Wheel;
    float To;
  } const cases[] = {
      {"End", 0, kTesseloKeyEnd, 0, 4500},          {"Home", 3000, kTesseloKeyHome, 0, 0},
      {"Page Down", 0, kTesseloKeyPageDown, 0, 500}, {"Page Down at the end", 4400, kTesseloKeyPageDown, 0, 4500},
      {"Page Up", 1000, kTesseloKeyPageUp, 0, 500},  {"Page Up at the top", 100, kTesseloKeyPageUp, 0, 0},
      {"Down", 0, kTesseloKeyDown, 0, 40},           {"Up at the top", 10, kTesseloKeyUp, 0, 0},
      {"Down at the end", 4480, kTesseloKeyDown, 0, 4500},
      {"one notch up", 1000, 0, 120, 960},           {"three notches down", 1000, 0, -360, 1120},
      {"half a notch", 1000, 0, -60, 1020},          {"wheel past the top", 20, 0, 120, 0},
      {"wheel past the end", 4490, 0, -120, 4500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    h.Core.SetScrollY(c.From);
    if (c.Key != 0)
      EXPECT_TRUE(h.Core.HandleKeyDown(c.Key, 0, false));
    else
      EXPECT_TRUE(h.Core.HandleMouseWheel(c.Wheel, false, 10, 10));
    EXPECT_EQ(h.Core.ScrollY, c.To);
  }
  EXPECT_FALSE(h.Core.HandleKeyDown(kTesseloKeyReturn, 0, false));
  // Without a document keys still clamp to the top.
  TCoreHost empty;
  EXPECT_TRUE(empty.Core.HandleKeyDown(kTesseloKeyEnd, 0, false));
  EXPECT_EQ(empty.Core.ScrollY, 0);
}

TEST_F(HtmlViewGuiTest, ScrollbarThumbSizeAndPosition) {
  struct {
    const char* Name;
    int DocHeight;
    float Scroll;
    float ThumbH, ThumbY;
  } const cases[] = {
      // A 500 px view: track 496 px from y = 2.
      {"twice the view, top", 1000, 0, 248, 2},
      {"twice the view, end", 1000, 500, 248, 2 + 496 - 248},
      {"twice the view, middle", 1000, 250, 248, 2 + 124},
      {"very long page keeps the minimum", 100000, 0, 16, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCoreHost h;
    h.Core.ScrollbarSettings->Mode = 0;
    h.Core.LoadFromString(TallPage(c.DocHeight), "");
    h.Paint();
    h.Core.SetScrollY(c.Scroll);
    const TTesseloScrollbarGeometry g = h.Core.ScrollbarGeometry();
    EXPECT_FLOAT_EQ(g.TrackH, 496);
    EXPECT_FLOAT_EQ(g.ThumbH, c.ThumbH);
    EXPECT_FLOAT_EQ(g.ThumbY, c.ThumbY);
    // The thumb is painted there: 4 px wide, 2 px from the right edge.
    const QImage image = h.Paint();
    const int mid = int(c.ThumbY + c.ThumbH / 2);
    EXPECT_LT(qGray(image.pixel(395, mid)), 250);
    EXPECT_TRUE(IsColor(image, 390, mid, qRgb(255, 255, 255)));
  }
  // A page shorter than the view has no scrollbar.
  TCoreHost h;
  h.Core.ScrollbarSettings->Mode = 0;
  h.Core.LoadFromString(TallPage(300), "");
  const QImage image = h.Paint();
  for (int y = 0; y < 500; y += 5) ASSERT_TRUE(IsColor(image, 395, y, qRgb(255, 255, 255)));
}

TEST_F(HtmlViewGuiTest, ScrollbarPressAndThumbDrag) {
  TCoreHost h;
  h.Core.ScrollbarSettings->Mode = 0;
  h.Core.LoadFromString(TallPage(2000), "");
  h.Paint();
  h.Core.SetScrollY(1000);
  // The strip above the thumb pages up by one view height.
  h.Core.HandleMouseDown(true, false, 397, 5);
  EXPECT_EQ(h.Core.ScrollY, 500);
  h.Core.HandleMouseUp(true, 397, 5);
  // The thumb dragged to the bottom of the track scrolls to the end.
  const TTesseloScrollbarGeometry g = h.Core.ScrollbarGeometry();
  h.Core.HandleMouseDown(true, false, 397, int(g.ThumbY + 2));
  EXPECT_TRUE(h.Core.ThumbDragging);
  h.Core.HandleMouseMove(397, 499);
  EXPECT_EQ(h.Core.ScrollY, 1500);
  h.Core.HandleMouseUp(true, 397, 499);
  EXPECT_FALSE(h.Core.ThumbDragging);
}

TEST_F(HtmlViewGuiTest, ScrollbarFades) {
  TCoreHost h;  // mode 2
  h.Core.LoadFromString(TallPage(2000), "");
  h.Paint();
  EXPECT_FALSE(h.Core.ShouldDrawScrollbar());
  h.Core.HandleMouseWheel(-120, false, 10, 10);
  EXPECT_EQ(h.Core.ScrollbarAlpha, 1);
  EXPECT_TRUE(h.Core.ScrollbarHideTimer->isActive());
  EXPECT_EQ(h.Core.ScrollbarHideTimer->interval(), 50);
  // Half-faded: the thumb is painted lighter.
  const QImage full = h.Paint();
  for (int i = 0; i < 5; ++i) h.Core.DoScrollbarHideTimer();
  const QImage half = h.Paint();
  const int mid = int(h.Core.ScrollbarGeometry().ThumbY + 4);
  EXPECT_GT(qGray(half.pixel(395, mid)), qGray(full.pixel(395, mid)));
  for (int i = 0; i < 5; ++i) h.Core.DoScrollbarHideTimer();
  EXPECT_EQ(h.Core.ScrollbarAlpha, 0);
  EXPECT_FALSE(h.Core.ScrollbarHideTimer->isActive());
  EXPECT_FALSE(h.Core.ShouldDrawScrollbar());
  // Resting on the 16 px strip keeps it; leaving the strip lets it fade.
  h.Core.HandleMouseMove(390, 100);
  EXPECT_TRUE(h.Core.ScrollbarHover);
  EXPECT_EQ(h.Core.ScrollbarAlpha, 1);
  h.Core.DoScrollbarHideTimer();
  EXPECT_EQ(h.Core.ScrollbarAlpha, 1);
  h.Core.HandleMouseMove(300, 100);
  EXPECT_FALSE(h.Core.ScrollbarHover);
  EXPECT_TRUE(h.Core.ScrollbarHideTimer->isActive());
  // Mode 1 never shows it, mode 0 always.
  h.Core.ScrollbarSettings->Mode = 1;
  h.Core.ShowScrollbar();
  EXPECT_FALSE(h.Core.ShouldDrawScrollbar());
  h.Core.ScrollbarSettings->Mode = 0;
  h.Core.ScrollbarAlpha = 0;
  EXPECT_TRUE(h.Core.ShouldDrawScrollbar());
}

TEST_F(HtmlViewGuiTest, AutoScrollLevelsNearTheEdges) {
  TCoreHost h;
  h.Core.LoadFromString(TallPage(5000), "");
  h.Paint();
  h.Core.Selecting = true;
  struct {
    const char* Name;
    int32_t Y, Move;
    float Speed;
    bool Running;
  } const steps[] = {
      {"near the bottom", 495, 0, 20, true},   {"sideways 3 px", 495, 3, 40, true},
      {"sideways again", 495, 5, 60, true},    {"and again", 495, 3, 80, true},
      {"the top level", 495, 9, 80, true},     {"still, stays fast", 495, 1, 80, true},
      {"the middle stops it", 250, 0, 0, false}, {"near the top", 5, 0, -20, true},
      {"at the zone's edge", 10, 0, 0, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    h.Core.UpdateAutoScroll(s.Y, 500, s.Move);
    EXPECT_EQ(h.Core.AutoScrollSpeed, s.Speed);
    EXPECT_EQ(h.Core.AutoScrollTimer->isActive(), s.Running);
  }
  // Each tick scrolls by the speed and slows by one level.
  h.Core.SetScrollY(1000);
  h.Core.UpdateAutoScroll(495, 500, 0);
  for (int i = 0; i < 3; ++i) h.Core.UpdateAutoScroll(495, 500, 4);
  const float expected[] = {1080, 1140, 1180, 1200, 1220};
  for (const float e : expected) {
    h.Core.DoAutoScrollTimer();
    EXPECT_EQ(h.Core.ScrollY, e);
  }
  EXPECT_EQ(h.Core.AutoScrollTimer->interval(), 50);
  // The end of the document stops it.
  h.Core.SetScrollY(4490);
  h.Core.DoAutoScrollTimer();
  EXPECT_EQ(h.Core.ScrollY, 4500);
  h.Core.DoAutoScrollTimer();
  EXPECT_FALSE(h.Core.AutoScrollTimer->isActive());
  // A view too low for two zones never auto-scrolls.
  h.Core.UpdateAutoScroll(5, 20, 0);
  EXPECT_FALSE(h.Core.AutoScrollTimer->isActive());
}

TEST_F(HtmlViewGuiTest, CursorFromCss) {
  TCoreHost h;
  TTesseloCursorKind got = TTesseloCursorKind::ckMove;
  h.Core.HostSetCursor = [&](TTesseloCursorKind K) { got = K; };
  struct {
    const char* Css;
    TTesseloCursorKind Kind;
  } const cases[] = {{"pointer", TTesseloCursorKind::ckPointer}, {"text", TTesseloCursorKind::ckText},
                     {"crosshair", TTesseloCursorKind::ckCross}, {"move", TTesseloCursorKind::ckMove},
                     {"auto", TTesseloCursorKind::ckDefault},    {"POINTER", TTesseloCursorKind::ckDefault},
                     {"wait", TTesseloCursorKind::ckDefault}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    h.Core.Container->Cursor = c.Css;
    h.Core.UpdateCursorFromCss();
    EXPECT_EQ(got, c.Kind);
  }
  // Moving over a link with cursor: pointer asks for the hand, in the widget as well.
  TTesseloHtmlView view;
  view.resize(300, 200);
  view.LoadFromString("<body style='margin:0'><div style='cursor:pointer;height:50px'>x</div></body>", "");
  view.grab();
  SendMove(view, QPointF(20, 20));
  EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
  SendMove(view, QPointF(20, 120));
  EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

// The detail panel's shape: rows with ids, cells with text, links.
const char* kTablePage =
    "<html><body style='margin:0;font:16px sans-serif'>"
    "<table id=t><tr id=r1><td id=c1>First cell</td><td id=c2>Second</td></tr>"
    "<tr id=r2><td id=c3><a id=ext href='https://example.invalid/x'>External</a></td>"
    "<td id=c4><a id=jump href='#far'>Jump</a></td></tr></table>"
    "<div style='height:3000px'></div><p id=far style='margin:0'>Far away</p>"
    "<div style='height:1000px'></div></body></html>";

TEST_F(HtmlViewGuiTest, ClickGoesUpTheChainAndToLinks) {
  TTesseloHtmlView view;
  view.resize(400, 300);
  view.LoadFromString(kTablePage, "");
  view.grab();
  TTesseloDocument* doc = view.GetDocument();
  std::vector<std::string> asked;
  bool stopAtRow = false;
  view.SetOnElementClick([&](QObject* Sender, TTesseloElement* El) {
    EXPECT_EQ(Sender, &view);
    asked.push_back(El->GetAttr("id", El->GetTagName()));
    return stopAtRow && El->GetAttr("id", "") == "r1";
  });
  std::vector<std::string> links;
  view.SetOnAnchorClick([&](QObject*, const std::string& Url) { links.push_back(Url); });
  auto click = [&](const char* Id) {
    const QPointF p = DocPos(doc->GetElementById(Id)) + QPointF(3, 5 - view.Core->ScrollY);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, p.toPoint());
  };
  // The cell's text is offered to the cell first, then up to the body; never to the root.
  click("c1");
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "c1");
  EXPECT_EQ(asked[1], "r1");
  EXPECT_EQ(asked.back(), "body");
  for (const std::string& a : asked) EXPECT_NE(a, "html");
  asked.clear();
  stopAtRow = true;
  click("c1");
  EXPECT_EQ(asked, (std::vector<std::string>{"c1", "r1"}));
  // A link to another page raises the anchor click with its href and ends the chain.
  asked.clear();
  click("ext");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(links, (std::vector<std::string>{"https://example.invalid/x"}));
  // A link to an in-page target scrolls there instead.
  links.clear();
  view.TickSource = [] { return uint64_t(50000); };
  click("jump");
  EXPECT_TRUE(links.empty());
  float top = 0;
  ASSERT_TRUE(TTesseloHtmlViewCore::AnchorTop(doc->GetElementById("far"), top));
  EXPECT_EQ(view.Core->ScrollY, top);
  EXPECT_NEAR(top, DocPos(doc->GetElementById("far")).y(), 0.01);
  // The wheel is ignored for 200 ms after the jump, each ignored event renewing the pause.
  struct {
    uint64_t Now;
    bool Scrolls;
  } const wheel[] = {{50100, false}, {50250, false}, {50449, false}, {50650, true}, {50700, true}};
  for (const auto& w : wheel) {
    SCOPED_TRACE(w.Now);
    const float before = view.Core->ScrollY;
    view.TickSource = [&] { return w.Now; };
    EXPECT_TRUE(view.Core->HandleMouseWheel(-120, false, 10, 10));
    EXPECT_EQ(view.Core->ScrollY != before, w.Scrolls);
  }
  // A press and release on different elements that are not related is no click.
  asked.clear();
  view.Core->SetScrollY(0);
  view.grab();
  const QPointF c2 = DocPos(doc->GetElementById("c2")) + QPointF(3, 5);
  const QPointF c3 = DocPos(doc->GetElementById("c3")) + QPointF(3, 5);
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, c2.toPoint());
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, c3.toPoint());
  EXPECT_TRUE(asked.empty());
}

TEST_F(HtmlViewGuiTest, JumpToAnInlineTargetUsesItsFirstLine) {
  TCoreHost h;
  h.Core.LoadFromString(
      "<body style='margin:0;font:16px sans-serif;line-height:20px'><div style='height:1000px'></div>"
      "<p id=p style='margin:0'>one<br>two<br>three <span id=s>target</span> <a name=n>named</a></p>"
      "<div style='height:2000px'></div></body>",
      "");
  h.Paint();
  const float pTop = float(DocPos(h.Core.Document->GetElementById("p")).y());
  ASSERT_EQ(pTop, 1000);
  for (const char* target : {"#s", "#n"}) {
    SCOPED_TRACE(target);
    h.Core.SetScrollY(0);
    h.Core.DoAnchorClick(target);
    EXPECT_NEAR(h.Core.ScrollY, pTop + 40, 2);
  }
  // A name nothing carries does nothing; "#" alone goes to the handler.
  std::string raised;
  h.Core.OnAnchorClick = [&](QObject*, const std::string& Url) { raised = Url; };
  h.Core.SetScrollY(7);
  h.Core.DoAnchorClick("#nowhere");
  EXPECT_EQ(h.Core.ScrollY, 7);
  h.Core.DoAnchorClick("#");
  EXPECT_EQ(raised, "#");
}

TEST_F(HtmlViewGuiTest, PageLoadedFromAClickHandler) {
  TTesseloHtmlView view;
  view.resize(400, 300);
  view.LoadFromString(kTablePage, "");
  view.grab();
  TTesseloDocument* first = view.GetDocument();
  int asked = 0;
  view.SetOnElementClick([&](QObject*, TTesseloElement*) {
    ++asked;
    // As a tab click of the detail panel does: a new page, then "not mine".
    view.LoadFromString("<body><p id=next>Next page</p></body>", "");
    return false;
  });
  const QPointF p = DocPos(first->GetElementById("c1")) + QPointF(3, 5);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, p.toPoint());
  // The chain stops at the new page; the old document lived until the click returned.
  EXPECT_EQ(asked, 1);
  ASSERT_NE(view.GetDocument(), nullptr);
  EXPECT_NE(view.GetDocument()->GetElementById("next"), nullptr);
  EXPECT_EQ(view.Core->ScrollY, 0);
  view.grab();
  EXPECT_TRUE(view.LastInputError.empty());
  EXPECT_TRUE(view.LastPaintError.empty());
}

TEST_F(HtmlViewGuiTest, BinaryTextIsRefusedAndTheViewStaysUsable) {
  TTesseloHtmlView view;
  view.resize(200, 100);
  int scrollChanges = 0;
  view.SetOnScrollChanged([&](QObject*) { ++scrollChanges; });
  view.LoadFromString(TallPage(2000), "");
  view.grab();
  view.Core->SetScrollY(100);
  scrollChanges = 0;
  std::string text = "<html><body>" + std::string(200, 'a');
  text[150] = '\x01';
  try {
    view.LoadFromString(text, "");
    FAIL() << "no exception";
  } catch (const ETesseloBinaryContent& E) {
    EXPECT_EQ(E.Message, "Binary content");
  }
  EXPECT_EQ(view.GetDocument(), nullptr);
  EXPECT_EQ(view.Core->ScrollY, 0);
  EXPECT_EQ(scrollChanges, 1);
  const QImage image = view.grab().toImage();
  EXPECT_TRUE(IsColor(image, 50, 50, qRgb(255, 255, 255)));
  // A control byte after the first 4096 bytes is text.
  std::string late = "<p>" + std::string(5000, 'b') + "</p>";
  late[4500] = '\x02';
  EXPECT_NO_THROW(view.LoadFromString(late, ""));
  EXPECT_NE(view.GetDocument(), nullptr);
  view.LoadFromString("<p>fine</p>", "");
  EXPECT_NE(view.GetDocument(), nullptr);
}

TEST_F(HtmlViewGuiTest, SelectionIsCopiedWithControlC) {
  TTesseloHtmlView view;
  view.resize(400, 200);
  view.LoadFromString("<body style='margin:0;font:16px sans-serif'><p id=p style='margin:0'>alpha beta gamma</p>",
                      "");
  view.grab();
  QGuiApplication::clipboard()->setText("before");
  // Without a selection Control+C copies nothing and is still taken.
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QCoreApplication::sendEvent(&view, &copy);
  EXPECT_TRUE(copy.isAccepted());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // Press on the first word, drag to the last, release: a selection and no click.
  bool clicked = false;
  view.SetOnElementClick([&](QObject*, TTesseloElement*) { return clicked = true; });
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 8));
  QTest::mouseMove(&view, QPoint(60, 8));
  QTest::mouseMove(&view, QPoint(200, 8));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
  EXPECT_FALSE(clicked);
  ASSERT_TRUE(ViewDocHasSelection(*view.GetDocument()));
  const std::string selected = ViewDocGetSelectedText(*view.GetDocument());
  EXPECT_EQ(selected, "alpha beta gamma");
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), selected);
  // Control+A selects the whole page.
  view.LoadFromString("<p>one</p><p>two</p>", "");
  view.grab();
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  const QString all = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(all.startsWith("one")) << all.toStdString();
  EXPECT_GT(all.indexOf("two"), 2);
}

TEST_F(HtmlViewGuiTest, PressOnAnImageStartsNoSelection) {
  TTesseloHtmlView view;
  view.resize(400, 200);
  view.LoadFromString(
      "<body style='margin:0;font:16px sans-serif'><img id=img width=60 height=60 "
      "style='display:block;background:#888'><p style='margin:0'>alpha beta gamma</p>",
      "");
  view.grab();
  TTesseloDocument* doc = view.GetDocument();
  ASSERT_EQ(ViewDocElementAt(*doc, 30, 30, 30, 30), doc->GetElementById("img"));
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_FALSE(view.Core->Selecting);
  SendMove(view, QPointF(200, 70), Qt::LeftButton);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 70));
  EXPECT_FALSE(ViewDocHasSelection(*doc));
  // The same drag from the text selects.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 70));
  EXPECT_TRUE(view.Core->Selecting);
  SendMove(view, QPointF(200, 70), Qt::LeftButton);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 70));
  EXPECT_TRUE(ViewDocHasSelection(*doc));
}

TEST_F(HtmlViewGuiTest, WheelInTheWidgetScrollsAndReportsZoomedPosition) {
  TTesseloHtmlView view;
  view.resize(300, 200);
  view.LoadFromString(TallPage(3000), "");
  view.grab();
  QWheelEvent wheel(QPointF(100, 50), view.mapToGlobal(QPointF(100, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&view, &wheel);
  EXPECT_TRUE(wheel.isAccepted());
  EXPECT_EQ(view.Core->ScrollY, 80);
  // Keys reach the core through the widget.
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.Core->ScrollY, 2800);
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.Core->ScrollY, 0);
}

TEST_F(HtmlViewGuiTest, TextFieldCutsCopiesAndPastesThroughTheDesktopClipboard) {
  // As in the program, nothing but the view installs the engine's clipboard.
  TesseloSetClipboardFunctions({}, {});
  TTesseloHtmlView view;
  view.resize(300, 100);
  view.LoadFromString("<body style='margin:0'><input id=f value='hello world' style='display:block;width:200px'>", "");
  view.grab();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
  auto* field = dynamic_cast<TTesseloElTextBase*>(view.GetDocument()->FocusedElement());
  ASSERT_NE(field, nullptr);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("before");
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text().toStdString(), "hello world");
  QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field->Value, "");
  clipboard->setText(QString::fromUtf8("pasted wörds"));
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->Value, "pasted wörds");
}

TEST_F(HtmlViewGuiTest, TabMovesThroughThePageFieldsAndThenOutOfTheView) {
  QWidget window;
  window.resize(320, 200);
  auto* before = new QLineEdit(&window);
  before->setGeometry(0, 0, 100, 25);
  auto* view = new TTesseloHtmlView(&window);
  view->setGeometry(0, 30, 300, 100);
  auto* after = new QLineEdit(&window);
  after->setGeometry(0, 140, 100, 25);
  before->setObjectName("before");
  view->setObjectName("view");
  after->setObjectName("after");
  view->LoadFromString("<body style='margin:0'><p>text</p><input id=a><input id=b><p>more</p>", "");
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), before);
  TTesseloDocument& doc = *view->GetDocument();
  const auto focusedId = [&] { return doc.FocusedElement() ? doc.FocusedElement()->GetAttr("id", "") : ""; };
  const auto tab = [](Qt::Key Key) {
    QTest::keyClick(QApplication::focusWidget(), Key, Key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
  };
  struct {
    Qt::Key Key;
    QWidget* Widget;
    const char* Field;
  } const steps[] = {
      {Qt::Key_Tab, view, ""},          {Qt::Key_Tab, view, "a"},       {Qt::Key_Tab, view, "b"},
      {Qt::Key_Tab, after, ""},         {Qt::Key_Backtab, view, ""},    {Qt::Key_Backtab, view, "b"},
      {Qt::Key_Backtab, view, "a"},     {Qt::Key_Backtab, before, ""},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    tab(s.Key);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), s.Widget->objectName().toStdString());
    EXPECT_EQ(focusedId(), s.Field);
  }
}

TEST_F(HtmlViewGuiTest, TabSkipsFieldsThatAreNotShown) {
  // Fields that are not rendered take no focus (a browser's Tab skips them): display none
  // on the field or an ancestor, and the content of a closed details element. Fields shown
  // again (the details opened) take it in their turn.
  TCoreHost h;
  h.Core.LoadFromString(
      "<body style='margin:0'><input id=a><input id=none style='display:none'>"
      "<div style='display:none'><textarea id=inhidden></textarea></div>"
      "<details id=d><summary>more</summary><p><input id=closed></p></details>"
      "<details open><summary>shown</summary><input id=open></details><textarea id=b></textarea>",
      "");
  h.Paint();
  TTesseloDocument& doc = *h.Core.Document;
  const auto tabs = [&](uint32_t Shift, int Times) {
    std::vector<std::string> ids;
    for (int i = 0; i < Times; ++i) {
      const bool moved = h.Core.HandleKeyDown(kTesseloKeyTab, Shift, false);
      ids.push_back(moved && doc.FocusedElement() ? doc.FocusedElement()->GetAttr("id", "") : "out");
    }
    return ids;
  };
  EXPECT_EQ(tabs(0, 4), (std::vector<std::string>{"a", "open", "b", "out"}));
  EXPECT_EQ(tabs(kTesseloShiftKey, 4), (std::vector<std::string>{"b", "open", "a", "out"}));
  auto* details = dynamic_cast<TTesseloElDetails*>(doc.GetElementById("d"));
  ASSERT_NE(details, nullptr);
  details->Toggle();
  h.Paint();
  EXPECT_EQ(tabs(0, 5), (std::vector<std::string>{"a", "closed", "open", "b", "out"}));
}

// The colour at a point of the core's page, painted after its pending layout.
QRgb PixelAt(TCoreHost& H, int X, int Y) { return H.Paint().pixel(X, Y) & 0xFFFFFF; }

TEST_F(HtmlViewGuiTest, HoverAndFocusDoNotOutliveARebuild) {
  TCoreHost h;
  h.Core.LoadFromString(
      "<style>#a:hover { background: #ff0000 } #f:focus { background: #00ff00 }</style>"
      "<body style='margin:0'><div id=a style='height:40px'></div>"
      "<input id=f style='display:block;width:100px;height:20px;border:0;padding:0'>"
      "<div id=z style='height:100px'></div>",
      "");
  TTesseloDocument& doc = *h.Core.Document;
  EXPECT_EQ(PixelAt(h, 10, 10), 0xFFFFFFu);
  h.Core.HandleMouseMove(10, 10);
  EXPECT_EQ(PixelAt(h, 10, 10), 0xFF0000u);
  doc.SetFocus(doc.GetElementById("f"));
  EXPECT_EQ(PixelAt(h, 50, 50), 0x00FF00u);
  // A page edit rebuilds: no highlight and no focus ring stay behind; the pointer hovers
  // the box again at its next move, and leaves it at the one after.
  doc.Rebuild();
  EXPECT_EQ(PixelAt(h, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(h, 50, 50), 0xFFFFFFu);
  EXPECT_FALSE(h.Core.HandleCharInput("x"));
  h.Core.HandleMouseMove(10, 12);
  EXPECT_EQ(PixelAt(h, 10, 10), 0xFF0000u);
  doc.Rebuild();
  h.Core.HandleMouseMove(10, 100);
  EXPECT_EQ(PixelAt(h, 10, 10), 0xFFFFFFu);
}

TEST_F(HtmlViewGuiTest, GeneratedContentOfAHoverRuleShowsOnlyOnHover) {
  TCoreHost h;
  h.Core.LoadFromString(
      "<style>a:hover::before { content: 'xx' } a::after { color: red }</style>"
      "<body style='margin:0;font:16px/20px \"Box Test\"'><a id=a style='display:inline-block'>y</a>",
      "");
  const auto width = [&] {
    h.Paint();
    return TessElementBoxes(*h.Core.Document).at("a").Width;
  };
  EXPECT_EQ(width(), 16);
  h.Core.HandleMouseMove(5, 5);
  EXPECT_EQ(width(), 48);
  h.Core.HandleMouseMove(300, 300);
  EXPECT_EQ(width(), 16);
  h.Core.HandleMouseMove(5, 5);
  EXPECT_EQ(width(), 48);
}

TEST_F(HtmlViewGuiTest, TextLeavesItsRelativeOffsetWithItsParent) {
  // A relatively positioned box is painted above the text that follows it; text that kept
  // its parent's position once the parent lost it would be painted above the box instead.
  TCoreHost h;
  h.Core.LoadFromString(
      "<style>a:hover { position: relative; left: 40px }</style>"
      "<body style='margin:0;font:20px/20px \"Box Test\"'>"
      "<div style='position:relative;width:20px;height:20px;margin-bottom:-20px;background:#0000ff'></div>"
      "<a id=a style='color:#000000'>XX</a>",
      "");
  const QImage before = h.Paint();
  EXPECT_EQ(before.pixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(before.pixel(30, 10) & 0xFFFFFF, 0u);
  h.Core.HandleMouseMove(30, 5);
  // Laid out while hovered, the text moves with its parent.
  h.Core.HandleResize();
  const QImage hovered = h.Paint();
  EXPECT_EQ(hovered.pixel(70, 10) & 0xFFFFFF, 0u);
  h.Core.HandleMouseMove(300, 300);
  // Laid out again (as after a resize), the text is back under the box.
  h.Core.HandleResize();
  const QImage after = h.Paint();
  EXPECT_EQ(after.pixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(after.pixel(30, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(after.pixel(70, 10) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace orv::tesselo
