// The window-system routines on real Qt objects: timers on a widget, point mapping between
// widgets, invalidation, text extent, block transfer and alpha fills on images.
#include "controls/tree/Arbolith.Platform.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "tests/support/QtApplication.h"

namespace orv::arbolith {
namespace {

// Drives the window-system routines with real widgets, painters and images, and takes the expected
// values from Qt itself, from simple geometry or from pixels read back. The tests share one
// fixture, which makes sure the application object exists before the first of them runs. Timer and
// repaint tests pump the event loop through ProcessUntil and then read what TRecordingWidget
// stored in its vectors, clearing these between steps. Drawing tests paint into small images and
// compare pixels. The palette test alters application-wide state and restores it at its end.
class PlatformGuiTest : public ::testing::Test {
protected:
  // Runs once before the first test of the suite; Qt aborts when a QWidget is constructed without
  // a QApplication.
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

// Runs the event loop until Done or five seconds have passed; returns Done().
bool ProcessUntil(const std::function<bool()>& Done) {
  // The time limit turns an event that never comes into a false result, which the callers assert
  // on, instead of a test that hangs.
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // Asking again lets a condition met by the last batch of events count even when the time is up.
  // Done therefore runs many times and must not change what it tests.
  return Done();
}

// Records which window timers fire and which parts are repainted.
class TRecordingWidget : public QWidget {
public:
  // Window identifiers as given to SetTimer, one entry per firing, in order.
  std::vector<uint32_t> Timers;
  // Qt's own timer numbers, for events that belong to no window timer.
  std::vector<int> ForeignTimers;
  std::vector<QRect> Painted;

protected:
  // Qt delivers its own timer number, which WindowTimerId translates back to the window
  // identifier. Zero can mean "not a window timer" because SetTimer refuses zero as an identifier.
  void timerEvent(QTimerEvent* Event) override {
    const uint32_t ID = WindowTimerId(this, Event->timerId());
    if (ID != 0)
      Timers.push_back(ID);
    else
      ForeignTimers.push_back(Event->timerId());
  }
  void paintEvent(QPaintEvent* Event) override { Painted.push_back(Event->rect()); }
};

// The cast makes the signed result of std::count comparable with unsigned literals.
size_t CountOf(const std::vector<uint32_t>& Fired, uint32_t ID) {
  return static_cast<size_t>(std::count(Fired.begin(), Fired.end(), ID));
}

TEST_F(PlatformGuiTest, WindowTimersFireUnderTheirIdentifiers) {
  TRecordingWidget Wnd;
  // Started directly through Qt, so its event must end up in ForeignTimers and not under a window
  // identifier.
  const int Foreign = Wnd.startTimer(5);
  EXPECT_EQ(SetTimer(&Wnd, 4, 5, nullptr), 4u);
  EXPECT_EQ(SetTimer(&Wnd, 7, 5, nullptr), 7u);
  // Setting a running timer again restarts it: still one timer under that identifier.
  EXPECT_EQ(SetTimer(&Wnd, 7, 5, nullptr), 7u);
  // Waiting for two firings of each shows that the timers repeat and are not single-shot.
  ASSERT_TRUE(ProcessUntil([&] { return CountOf(Wnd.Timers, 4) >= 2 && CountOf(Wnd.Timers, 7) >= 2; }));
  // Qt's own timers on the same widget are not taken for window timers.
  EXPECT_FALSE(Wnd.ForeignTimers.empty());
  EXPECT_EQ(Wnd.ForeignTimers.front(), Foreign);
  for (uint32_t ID : Wnd.Timers) EXPECT_TRUE(ID == 4 || ID == 7) << ID;

  // Only the first call finds a running timer. The second finds it gone, and identifier 5 was
  // never set.
  EXPECT_TRUE(KillTimer(&Wnd, 4));
  EXPECT_FALSE(KillTimer(&Wnd, 4));
  EXPECT_FALSE(KillTimer(&Wnd, 5));
  // Firings from before the KillTimer call must not count. Three more firings of timer 7, which
  // has the same interval, give timer 4 ample time to show up if it were still running.
  Wnd.Timers.clear();
  ASSERT_TRUE(ProcessUntil([&] { return CountOf(Wnd.Timers, 7) >= 3; }));
  EXPECT_EQ(CountOf(Wnd.Timers, 4), 0u);

  // Zero is the failure result, here for a missing window and for the identifier zero.
  EXPECT_EQ(SetTimer(nullptr, 4, 5, nullptr), 0u);
  EXPECT_EQ(SetTimer(&Wnd, 0, 5, nullptr), 0u);
  EXPECT_FALSE(KillTimer(nullptr, 4));
}

TEST_F(PlatformGuiTest, TimerHostDrivesTheWindowsTimers) {
  TRecordingWidget Wnd;
  // The host is bound to the widget, so its timer arrives in the widget's timerEvent under the
  // same identifier.
  TVTWindowTimerHost Host(&Wnd);
  EXPECT_EQ(Host.SetTimer(1, 5), 1u);
  ASSERT_TRUE(ProcessUntil([&] { return CountOf(Wnd.Timers, 1) >= 1; }));
  EXPECT_TRUE(Host.KillTimer(1));
  EXPECT_FALSE(Host.KillTimer(1));
}

TEST_F(PlatformGuiTest, MapWindowPointsMovesByTheFullDifferenceOfTheOrigins) {
  QWidget Desktop;
  // Never shown; it only supplies origins. On the screen From lies at (110, 200), To at (100, 205)
  // and Far at (40110, 200).
  Desktop.setGeometry(100, 200, 60000, 400);
  QWidget From(&Desktop), To(&Desktop), Far(&Desktop);
  From.setGeometry(10, 0, 50, 50);
  To.setGeometry(0, 5, 50, 50);
  Far.setGeometry(40010, 0, 50, 50);

  TPoint Points[2] = {{0, 0}, {3, 4}};
  // Each point moves by the source origin minus the target origin: (110 - 100, 200 - 205) = (10,
  // -5), so (3, 4) becomes (13, -1).
  const int32_t Packed = MapWindowPoints(&From, &To, Points, 2);
  EXPECT_EQ(Points[0], (TPoint{10, -5}));
  EXPECT_EQ(Points[1], (TPoint{13, -1}));
  // The result packs that same shift, x in the low word and y in the high word. The 16-bit casts
  // bring back the sign of each half.
  EXPECT_EQ(static_cast<int16_t>(Packed & 0xFFFF), 10);
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(Packed) >> 16), -5);

  // 40,000 pixels apart: a 16-bit difference would wrap to -25,536.
  TPoint Wide = {1, 1};
  MapWindowPoints(&Far, &To, &Wide, 1);
  EXPECT_EQ(Wide, (TPoint{40011, -4}));
  Wide = {1, 1};
  // The opposite direction moves by (-40010, 5).
  MapWindowPoints(&To, &Far, &Wide, 1);
  EXPECT_EQ(Wide, (TPoint{-40009, 6}));

  // A nil window stands for the screen.
  TPoint Screen = {0, 0};
  // The screen's origin is (0, 0), so From's origin is subtracted; the call after it goes the
  // other way and adds To's origin.
  MapWindowPoints(nullptr, &From, &Screen, 1);
  EXPECT_EQ(Screen, (TPoint{-110, -200}));
  Screen = {0, 0};
  MapWindowPoints(&To, nullptr, &Screen, 1);
  EXPECT_EQ(Screen, (TPoint{100, 205}));
}

TEST_F(PlatformGuiTest, RedrawWindowInvalidatesAndTheNoOpsScheduleNothing) {
  TRecordingWidget Wnd;
  Wnd.resize(120, 80);
  Wnd.show();
  // Showing the widget causes a first paint. It has to be over and cleared, or it would be
  // mistaken for the effect of RedrawWindow.
  ASSERT_TRUE(ProcessUntil([&] { return !Wnd.Painted.empty(); }));
  Wnd.Painted.clear();

  const TRect Part = Rect(10, 20, 30, 50);
  EXPECT_TRUE(RedrawWindow(&Wnd, &Part, nullptr, RDW_INVALIDATE | RDW_ERASE));
  ASSERT_TRUE(ProcessUntil([&] { return !Wnd.Painted.empty(); }));
  // The right and bottom edges are exclusive, so the area is 30 - 10 = 20 wide and 50 - 20 = 30
  // high.
  EXPECT_EQ(Wnd.Painted.back(), QRect(10, 20, 20, 30));

  Wnd.Painted.clear();
  // Without a rectangle the whole widget is invalidated.
  EXPECT_TRUE(RedrawWindow(&Wnd, nullptr, nullptr, RDW_INVALIDATE));
  ASSERT_TRUE(ProcessUntil([&] { return !Wnd.Painted.empty(); }));
  EXPECT_EQ(Wnd.Painted.back(), Wnd.rect());

  Wnd.Painted.clear();
  EXPECT_FALSE(UpdateWindow(&Wnd));
  EXPECT_FALSE(ScrollWindow(&Wnd, 0, 10, nullptr, nullptr));
  // That nothing happens cannot be waited for with a condition, so events are processed for a
  // fixed 100 ms in which a stray repaint could arrive.
  QElapsedTimer Clock;
  Clock.start();
  while (Clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(Wnd.Painted.empty());
  EXPECT_FALSE(RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE));
}

TEST_F(PlatformGuiTest, TextExtentMeasuresTheFirstCountBytes) {
  QImage Canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
  QPainter DC(&Canvas);
  QFont Font("DejaVu Sans");
  Font.setPixelSize(14);
  DC.setFont(Font);
  // Built from the painter's font and the same image, so both sides measure at the same
  // resolution.
  const QFontMetrics Metrics(DC.font(), &Canvas);
  const char Text[] = "Hello w\xC3\xB6rld";  // "ö" is two bytes
  struct Case {
    const char* Str;
    int32_t Count;
    QString Expected;
  };
  // Count is in bytes: "Hello w" takes seven and the "ö" two, so 9 ends just behind it. A null
  // string or a zero count still succeeds, with no width but the full font height.
  const Case Cases[] = {
      {Text, 5, "Hello"},
      {Text, 9, QString::fromUtf8("Hello w\xC3\xB6")},
      {Text, static_cast<int32_t>(sizeof Text - 1), QString::fromUtf8(Text)},
      {"ab\0cd", 5, "ab"},  // stops at a zero byte
      {nullptr, 4, ""},
      {Text, 0, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Expected.toStdString());
    // Starting from -1 makes an output that was never written fail the comparison.
    TSize Size{-1, -1};
    ASSERT_TRUE(GetTextExtentUTF8(&DC, C.Str, C.Count, Size));
    EXPECT_EQ(Size.cx, Metrics.horizontalAdvance(C.Expected));
    EXPECT_EQ(Size.cy, Metrics.height());
  }
  // Guards the comparisons above: with a font that yields no widths they would hold trivially.
  EXPECT_GT(Metrics.horizontalAdvance("Hello"), 0);
  TSize Size{-1, -1};
  EXPECT_FALSE(GetTextExtentUTF8(nullptr, Text, 5, Size));
}

// Canvas and expected image both come from here, because QImage's comparison also requires equal
// size and format.
QImage Filled(int W, int H, QColor Color) {
  QImage Image(W, H, QImage::Format_ARGB32);
  Image.fill(Color);
  return Image;
}

TEST_F(PlatformGuiTest, AlphaBlendFillsTheRectangleWithConstantAlpha) {
  QImage Canvas = Filled(20, 20, Qt::white);
  {
    QPainter DC(&Canvas);
    // An unusual mode and brush on purpose: the fill has to override them to get the right colour,
    // and then has to put them back.
    DC.setCompositionMode(QPainter::CompositionMode_Xor);
    DC.setBrush(Qt::green);
    AlphaBlend(nullptr, &DC, Rect(2, 2, 10, 10), {}, TBlendMode::bmConstantAlphaAndColor, 128,
               RGBToColor(255, 0, 0));
    // The painter's state is as before.
    EXPECT_EQ(DC.compositionMode(), QPainter::CompositionMode_Xor);
    EXPECT_EQ(DC.brush().color(), QColor(Qt::green));
  }
  // The painter has ended with its block, so the image holds the finished drawing.
  const QColor Blended = Canvas.pixelColor(5, 5);
  EXPECT_EQ(Blended.red(), 255);
  // Red at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127 of green and blue; the
  // tolerance of 1 allows for rounding.
  EXPECT_NEAR(Blended.green(), 127, 1);
  EXPECT_NEAR(Blended.blue(), 127, 1);
  // The first and last pixels inside the rectangle, (2, 2) and (9, 9), are covered like its
  // middle.
  EXPECT_EQ(Canvas.pixelColor(2, 2), Blended);
  EXPECT_EQ(Canvas.pixelColor(9, 9), Blended);
  // Right and bottom edges are outside.
  EXPECT_EQ(Canvas.pixelColor(10, 5), QColor(Qt::white));
  EXPECT_EQ(Canvas.pixelColor(5, 10), QColor(Qt::white));
  EXPECT_EQ(Canvas.pixelColor(1, 1), QColor(Qt::white));
}

TEST_F(PlatformGuiTest, AlphaBlendDrawsNothingOutsideItsOneMode) {
  struct Case {
    const char* Name;
    TRect R;
    TBlendMode Mode;
  };
  // The first three cases pair a good rectangle with another mode, the last three the supported
  // mode with a rectangle that has no area.
  const Case Cases[] = {
      {"constant alpha", Rect(0, 0, 10, 10), TBlendMode::bmConstantAlpha},
      {"per-pixel alpha", Rect(0, 0, 10, 10), TBlendMode::bmPerPixelAlpha},
      {"master alpha", Rect(0, 0, 10, 10), TBlendMode::bmMasterAlpha},
      {"no width", Rect(5, 0, 5, 10), TBlendMode::bmConstantAlphaAndColor},
      {"no height", Rect(0, 5, 10, 5), TBlendMode::bmConstantAlphaAndColor},
      {"inverted", Rect(8, 8, 2, 2), TBlendMode::bmConstantAlphaAndColor},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    QImage Canvas = Filled(10, 10, Qt::white);
    {
      QPainter DC(&Canvas);
      // Opaque black on white, so that any pixel drawn by mistake shows.
      AlphaBlend(nullptr, &DC, C.R, {}, C.Mode, 255, RGBToColor(0, 0, 0));
    }
    EXPECT_EQ(Canvas, Filled(10, 10, Qt::white));
  }
  // A painter that was never begun, and then none at all; the calls only have to return.
  QPainter Inactive;
  AlphaBlend(nullptr, &Inactive, Rect(0, 0, 10, 10), {}, TBlendMode::bmConstantAlphaAndColor, 255, 0);
  AlphaBlend(nullptr, nullptr, Rect(0, 0, 10, 10), {}, TBlendMode::bmConstantAlphaAndColor, 255, 0);
}

TEST_F(PlatformGuiTest, BitBltCopiesPixelsIncludingTransparency) {
  // Red encodes the column and green the row, so a shifted copy shows as a wrong colour. Columns
  // from 8 on are fully transparent.
  QImage Source(16, 16, QImage::Format_ARGB32);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) Source.setPixelColor(X, Y, QColor(X * 16, Y * 16, 7, X < 8 ? 255 : 0));
  QImage Target = Filled(10, 10, Qt::white);
  {
    QPainter Src(&Source);
    QPainter Dst(&Target);
    // Reads source columns 5 to 10, three opaque and three transparent. Blending instead of
    // copying would leave the target white under the transparent ones.
    EXPECT_TRUE(BitBlt(&Dst, 1, 2, 6, 4, &Src, 5, 3, SRCCOPY));
  }
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) {
      SCOPED_TRACE(testing::Message() << X << "," << Y);
      const bool Copied = X >= 1 && X < 7 && Y >= 2 && Y < 6;
      // Takes off the target offset and adds the source offset: target (1, 2) shows source (5, 3),
      // and target (6, 5) shows source (10, 6).
      const QColor Expected = Copied ? Source.pixelColor(X - 1 + 5, Y - 2 + 3) : QColor(Qt::white);
      EXPECT_EQ(Target.pixelColor(X, Y), Expected);
    }
  // Only images and pixmaps can be read back.
  QPicture Picture;
  QPainter Recorder(&Picture);
  QPainter Dst(&Target);
  EXPECT_FALSE(BitBlt(&Dst, 0, 0, 4, 4, &Recorder, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(&Dst, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
}

TEST_F(PlatformGuiTest, SystemColoursComeFromThePalette) {
  QPalette Palette;
  const struct {
    TColor System;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
    QColor Color;
  } Cases[] = {
      {clWindow, QPalette::Active, QPalette::Base, QColor(1, 2, 3)},
      {clWindowText, QPalette::Active, QPalette::Text, QColor(4, 5, 6)},
      {clHighlight, QPalette::Active, QPalette::Highlight, QColor(7, 8, 9)},
      {clHighlightText, QPalette::Active, QPalette::HighlightedText, QColor(10, 11, 12)},
      {clBtnFace, QPalette::Active, QPalette::Button, QColor(13, 14, 15)},
      {clBtnShadow, QPalette::Active, QPalette::Dark, QColor(16, 17, 18)},
      {clBtnHighlight, QPalette::Active, QPalette::Light, QColor(19, 20, 21)},
      {clInfoText, QPalette::Active, QPalette::ToolTipText, QColor(22, 23, 24)},
      {clGrayText, QPalette::Disabled, QPalette::Text, QColor(25, 26, 27)},
  };
  // All colours are set before the first lookup and all differ, so a mixed-up role or group is
  // noticed. clWindowText and clGrayText share the Text role and differ only in the group.
  for (const auto& C : Cases) Palette.setColor(C.Group, C.Role, C.Color);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Color.name().toStdString());
    EXPECT_EQ(ColorToRGB(C.System, Palette),
              RGBToColor(static_cast<uint8_t>(C.Color.red()), static_cast<uint8_t>(C.Color.green()),
                         static_cast<uint8_t>(C.Color.blue())));
  }
  // A plain colour stands as it is; red is the low byte.
  EXPECT_EQ(ColorToRGB(RGBToColor(0x12, 0x34, 0x56), Palette), 0x563412u);

  // The palette belongs to the whole application, so it must be restored for later tests. The
  // checks in between use EXPECT, which lets the function go on to the restoring call after a
  // failure.
  const QPalette Saved = QApplication::palette();
  QPalette App = Saved;
  App.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 100, 50));
  QApplication::setPalette(App);
  EXPECT_EQ(ColorToQColor(clHighlight), QColor(200, 100, 50));
  EXPECT_EQ(ColorToQColor(RGBToColor(0x12, 0x34, 0x56)), QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(Saved);
}

TEST_F(PlatformGuiTest, ScrollBarMetricsAreTheStylesScrollBarSize) {
  QScrollBar Vertical(Qt::Vertical);
  QScrollBar Horizontal(Qt::Horizontal);
  // Rules out that the next comparison holds merely because both sides are zero.
  EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), Vertical.sizeHint().width());
  EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), Horizontal.sizeHint().height());
  EXPECT_EQ(GetSystemMetrics(0), 0);
}

TEST_F(PlatformGuiTest, RectanglesConvertToQtsInclusiveEdges) {
  const QRect Q = ToQRect(Rect(10, 20, 30, 50));
  EXPECT_EQ(Q, QRect(10, 20, 20, 30));
  // QRect::right() is left + width - 1, hence 29 for an exclusive edge of 30. FromQRect has to add
  // that one back, as the single-pixel case shows.
  EXPECT_EQ(Q.right(), 29);
  EXPECT_EQ(Q.bottom(), 49);
  EXPECT_EQ(FromQRect(Q), Rect(10, 20, 30, 50));
  EXPECT_EQ(FromQRect(QRect(QPoint(3, 4), QPoint(3, 4))), Rect(3, 4, 4, 5));
  EXPECT_TRUE(ToQRect(Rect(5, 5, 5, 9)).isEmpty());
}

TEST_F(PlatformGuiTest, Scale96ToFontUsesTheControlsLogicalDpi) {
  QWidget Control;
  // Read from the widget, since the value depends on the screen the test runs on.
  const int Dpi = Control.logicalDpiY();
  EXPECT_EQ(Scale96ToFont(Control, 96), Dpi);
  EXPECT_EQ(Scale96ToFont(Control, 25), Scale96ToFont(25, Dpi));
}

}  // namespace
}  // namespace orv::arbolith
