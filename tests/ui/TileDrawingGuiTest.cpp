#include "ui/GUI.TilesView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <signal.h>
#include <sys/stat.h>

#include "engine/Common.Lang.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "engine/OSUtil.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/Common.SVGAssets.h"

namespace orv {
namespace {

constexpr TCertStatus kAllStatuses[] = {
    TCertStatus::csOK,         TCertStatus::csExpiring,    TCertStatus::csExpired,
    TCertStatus::csChainError, TCertStatus::csMismatch,    TCertStatus::csUnreachable,
    TCertStatus::csTLSError,   TCertStatus::csPending,     TCertStatus::csChecking,
};

int Rnd(double v) { return static_cast<int>(std::lrint(v)); }

// The card of a status as the colour rules state it: the status colour mixed into the
// background by weight, then lightened by 15 on hover.
QColor ExpectedFill(const TGraphColorScheme& scheme, TCertStatus status, bool hover) {
  const int bg[3] = {ColorRed(scheme.Background), ColorGreen(scheme.Background), ColorBlue(scheme.Background)};
  int tint[3] = {0, 0, 0}, weight = 0;
  if (status == TCertStatus::csExpiring) {
    tint[0] = 0xFF, tint[1] = 0xC6, tint[2] = 0x1A, weight = 40;
  } else if (status >= TCertStatus::csExpired && status <= TCertStatus::csTLSError) {
    tint[0] = 0xEF, tint[1] = 0x44, tint[2] = 0x44, weight = 50;
  }
  int out[3];
  for (int i = 0; i < 3; ++i) {
    out[i] = std::min(255, (bg[i] * (255 - weight) + tint[i] * weight) / 255);
    if (hover) out[i] = std::min(255, out[i] + 15);
  }
  return QColor(out[0], out[1], out[2]);
}

void ExpectPixel(const QImage& img, int x, int y, const QColor& want, int tolerance, const char* what) {
  SCOPED_TRACE(testing::Message() << what << " at (" << x << ", " << y << ")");
  ASSERT_TRUE(img.rect().contains(x, y));
  const QColor got = img.pixelColor(x, y);  // un-premultiplied
  EXPECT_NEAR(got.red(), want.red(), tolerance);
  EXPECT_NEAR(got.green(), want.green(), tolerance);
  EXPECT_NEAR(got.blue(), want.blue(), tolerance);
  EXPECT_NEAR(got.alpha(), want.alpha(), tolerance);
}

struct TTileGeometry {
  int W, H;        // the control in points
  int L, T, R, B;  // the card in pixels
};

// The card rectangle the tiles page gives DrawTile for a control of size (w, h) points.
TTileGeometry Geometry(TTileSize size, double s) {
  static const int dims[3][2] = {{120, 70}, {180, 110}, {240, 150}};
  TTileGeometry g{};
  g.W = Rnd(dims[size][0] * s);
  g.H = Rnd(dims[size][1] * s);
  g.L = g.T = Rnd(6 * s);
  g.R = g.W - Rnd(8 * s);
  g.B = g.H - Rnd(8 * s);
  return g;
}

QImage Paint(const TTileGeometry& g, const TTileDrawData& data, const TGraphColorScheme& scheme, TTileSize size,
             double s, bool hover, bool selected) {
  QImage img(g.W, g.H, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  DrawTile(img, QRect(g.L, g.T, g.R - g.L, g.B - g.T), data, scheme, size, s, hover, selected);
  return img;
}

TTileDrawData Data(TCertStatus status, char grade, std::string title = "alpha.example",
                   std::string hostPort = "10.0.0.1:8443") {
  TTileDrawData d;
  d.Title = std::move(title);
  d.HostPort = std::move(hostPort);
  d.Grade = grade;
  d.Status = status;
  d.SubText = "12 days";
  return d;
}

class TileDrawingTest : public test::TUiTest {};

TEST_F(TileDrawingTest, SavedSchemeFallsBackToTheDefaultAndFindsNamesInAnyCase) {
  SetDesktopPrefersDark(true);
  EXPECT_EQ(GetDefaultSchemeName(), "Sunset");
  SetDesktopPrefersDark(false);
  const std::string def = "Citrus";
  EXPECT_EQ(GetDefaultSchemeName(), def);
  const struct {
    const char* Stored;
    std::string Want;
  } cases[] = {
      {"", def},           {"Frost", "Frost"},    {"oCEAN", "Ocean"}, {"SUNSET", "Sunset"},
      {"Ocean ", "Ocean"}, {" oCEAN\t", "Ocean"}, {"O cean", def},    {"Nowhere", def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    Settings().SetString("COLOR_SCHEME", c.Stored);
    const auto scheme = GetSavedColorScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->Name, c.Want);
    // A copy: changing it leaves the list alone.
    scheme->Background = 0x123456;
    EXPECT_NE(FindColorScheme(c.Want)->Background, 0x123456u);
  }
  ASSERT_EQ(ColorSchemes().size(), 7u);
  EXPECT_EQ(FindColorScheme("retro"), &ColorSchemes()[3]);
  EXPECT_EQ(FindColorScheme("Retr"), nullptr);
}

TEST_F(TileDrawingTest, CardFillAndBorderFollowStatusHoverAndScale) {
  for (const TGraphColorScheme& scheme : ColorSchemes()) {
    for (TCertStatus status : kAllStatuses) {
      for (double s : {1.0, 2.0}) {
        for (bool hover : {false, true}) {
          SCOPED_TRACE(testing::Message() << scheme.Name << " status " << CertStatusOrdinal(status) << " scale " << s
                                          << " hover " << hover);
          const TTileGeometry g = Geometry(1, s);
          const QImage img = Paint(g, Data(status, 'B'), scheme, 1, s, hover, false);
          // Left of the badge, below the dot, above the expiry line: only the card.
          const int midY = (g.T + g.B) / 2;
          ExpectPixel(img, g.L + Rnd(6 * s), midY, ExpectedFill(scheme, status, hover), 1, "card");
          // The pixel just outside the card's left edge lies wholly under the border's pen
          // where the pen is at least 2 pixels wide; hover never changes it.
          QColor fill, border;
          float width = 0;
          GetTileColors(scheme, status, hover, s, fill, border, width);
          if (width < 2) continue;
          QColor want;
          if (status == TCertStatus::csOK) {
            want = QColor(0x63, 0xBE, 0x1E, 120);
            EXPECT_FLOAT_EQ(width, 1.5 * s);
          } else if (status == TCertStatus::csExpiring) {
            want = QColor(0xFF, 0xC6, 0x1A);
            EXPECT_FLOAT_EQ(width, 2 * s);
          } else if (status == TCertStatus::csPending || status == TCertStatus::csChecking) {
            want = QColor(ColorRed(scheme.Border), ColorGreen(scheme.Border), ColorBlue(scheme.Border), 100);
            EXPECT_FLOAT_EQ(width, 1.5 * s);
          } else {
            want = QColor(0xEF, 0x44, 0x44);
            EXPECT_FLOAT_EQ(width, 4 * s);
          }
          // Translucent borders over a transparent pixel: colour channels lose a little
          // in the premultiplied round trip.
          ExpectPixel(img, g.L - 1, midY, want, want.alpha() < 255 ? 3 : 1, "border");
        }
      }
    }
  }
}

TEST_F(TileDrawingTest, BadgeSitsWhereItsFormulaPutsItInEverySize) {
  const TGraphColorScheme& scheme = ColorSchemes()[1];  // white background
  const struct {
    TTileSize Size;
    std::string Title, HostPort;
    char Grade;
  } cases[] = {
      {0, "alpha.example", "10.0.0.1:8443", 'A'},
      {1, "alpha.example", "10.0.0.1:8443", 'C'},
      {2, "alpha.example", "10.0.0.1:8443", 'F'},  // host line shown
      {2, "alpha.example", "alpha.example", 'B'},  // no display name, port 443: no host line
      {2, "", "alpha.example", 'D'},               // no title: no host line
  };
  for (const auto& c : cases) {
    for (double s : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "size " << c.Size << " scale " << s << " title '" << c.Title << "' host '"
                                      << c.HostPort << "'");
      const TTileGeometry g = Geometry(c.Size, s);
      const QImage img = Paint(g, Data(TCertStatus::csOK, c.Grade, c.Title, c.HostPort), scheme, c.Size, s, false,
                               false);
      const int P = Rnd((c.Size == 2 ? 10 : 8) * s), D = Rnd((c.Size == 2 ? 12 : 10) * s);
      int y0 = 0, bh = 0;
      if (c.Size == 0) {
        y0 = g.T + P + D + Rnd(11 * s);
        bh = g.B - y0 - Rnd(11 * s);
      } else if (c.Size == 1) {
        y0 = g.T + P + D + Rnd(13 * s);
        bh = g.B - Rnd(26 * s) - y0 - Rnd(11 * s);
      } else {
        const bool hostLine = !c.Title.empty() && c.HostPort != c.Title;
        const int y = g.T + P + D + Rnd(4 * s) + (hostLine ? Rnd(16 * s) : 0);
        const int u = g.B - Rnd(20 * s) - Rnd(24 * s) - Rnd(4 * s);
        y0 = y + Rnd(11 * s);
        bh = u - y0 - Rnd(11 * s);
        // The badge of a tile without a host line starts 16 points higher.
        if (!hostLine) {
          EXPECT_EQ(y0, g.T + P + D + Rnd(4 * s) + Rnd(11 * s));
        }
      }
      const int bw = Rnd(bh * 1.3);
      const int x = (g.L + g.R - bw) / 2;
      // The grade's colour in the shade that stands out from the card (ReadabilityGuiTest).
      const QColor badge = ColorToQColor(GetTileInkColors(scheme, TCertStatus::csOK, c.Grade).Badge.Fill);
      const QColor card = ExpectedFill(scheme, TCertStatus::csOK, false);
      const int inset = Rnd(4 * s) + 1;  // past the corner's curve, short of the letter
      ExpectPixel(img, x + 1, y0 + bh / 2, badge, 1, "left edge inside");
      ExpectPixel(img, x - 1, y0 + bh / 2, card, 1, "left edge outside");
      ExpectPixel(img, x + bw - 1, y0 + bh / 2, badge, 1, "right edge inside");
      ExpectPixel(img, x + bw + 1, y0 + bh / 2, card, 1, "right edge outside");
      ExpectPixel(img, x + inset, y0 + 1, badge, 1, "top edge inside");
      ExpectPixel(img, x + inset, y0 - 1, card, 1, "top edge outside");
      ExpectPixel(img, x + inset, y0 + bh - 1, badge, 1, "bottom edge inside");
      ExpectPixel(img, x + inset, y0 + bh + 1, card, 1, "bottom edge outside");
      // The letter is white and sits in the middle.
      bool white = false;
      for (int dx = -bw / 4; dx <= bw / 4 && !white; ++dx) {
        const QColor px = img.pixelColor(x + bw / 2 + dx, y0 + bh / 2);
        white = std::min({px.red(), px.green(), px.blue()}) > 220;  // anti-aliased strokes of small letters
      }
      EXPECT_TRUE(white) << "no white letter pixel on the badge's middle row";
    }
  }
  // Without a grade no badge: the badge's place keeps the card colour.
  const TTileGeometry g = Geometry(1, 1);
  const QImage img = Paint(g, Data(TCertStatus::csOK, GradeUnknown), scheme, 1, 1, false, false);
  ExpectPixel(img, (g.L + g.R) / 2, g.T + 40, ExpectedFill(scheme, TCertStatus::csOK, false), 1, "no badge");
}

TEST_F(TileDrawingTest, SelectionRingOutlinesTheWholeBitmap) {
  const TGraphColorScheme& scheme = ColorSchemes()[0];
  const QColor ring = TileHighlightColor();
  for (TTileSize size : {0, 1, 2}) {
    for (double s : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " scale " << s);
      const TTileGeometry g = Geometry(size, s);
      const QImage selected = Paint(g, Data(TCertStatus::csExpired, 'F'), scheme, size, s, false, true);
      const QImage plain = Paint(g, Data(TCertStatus::csExpired, 'F'), scheme, size, s, false, false);
      // The ring's pen of 3 points is centred on the line one point in from the bitmap's
      // left and top and two points in from its right and bottom.
      const QColor want(ring.red(), ring.green(), ring.blue());
      ExpectPixel(selected, Rnd(s), g.H / 2, want, 1, "left");
      ExpectPixel(selected, g.W / 2, Rnd(s), want, 1, "top");
      ExpectPixel(selected, g.W - Rnd(2 * s) - 1, g.H / 2, want, 1, "right");
      ExpectPixel(selected, g.W / 2, g.H - Rnd(2 * s) - 1, want, 1, "bottom");
      ExpectPixel(plain, Rnd(s), g.H / 2, QColor(0, 0, 0, 0), 0, "unselected left");
      // Inside the card nothing changes.
      ExpectPixel(selected, g.L + Rnd(6 * s), (g.T + g.B) / 2, ExpectedFill(scheme, TCertStatus::csExpired, false), 1,
                  "card");
    }
  }
}

TEST_F(TileDrawingTest, StatusDotsAndTheirColours) {
  const struct {
    TCertStatus Status;
    QColor Want;
  } cases[] = {
      {TCertStatus::csOK, QColor(0x63, 0xBE, 0x1E)},        {TCertStatus::csExpiring, QColor(0xFF, 0xC6, 0x1A)},
      {TCertStatus::csExpired, QColor(0xE7, 0x53, 0x29)},   {TCertStatus::csTLSError, QColor(0xE7, 0x53, 0x29)},
      {TCertStatus::csChecking, QColor(0x42, 0x85, 0xF4)},  {TCertStatus::csPending, QColor(0x8C, 0x8C, 0x8C)},
      {kCertStatusUnknown, QColor(0x8C, 0x8C, 0x8C)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CertStatusOrdinal(c.Status));
    EXPECT_EQ(StatusDotSVG(c.Status).Color, c.Want);
    // Fitted into a wide rectangle the dot is centred and 80 % of the height across.
    QImage img(60, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    DrawSVG(p, StatusDotSVG(c.Status), 0, 0, 60, 20);
    p.end();
    ExpectPixel(img, 30, 10, c.Want, 0, "centre");
    // Scale 0.2: radius 8 around (30, 10).
    ExpectPixel(img, 30, 3, c.Want, 1, "top inside");
    ExpectPixel(img, 30, 1, QColor(0, 0, 0, 0), 0, "top outside");
    ExpectPixel(img, 21, 10, QColor(0, 0, 0, 0), 0, "left outside");
    ExpectPixel(img, 23, 10, c.Want, 1, "left inside");
    ExpectPixel(img, 36, 10, c.Want, 1, "right inside");
    ExpectPixel(img, 38, 10, QColor(0, 0, 0, 0), 0, "right outside");
  }
  // All problem statuses share one dot.
  EXPECT_EQ(&StatusDotSVG(TCertStatus::csExpired), &StatusDotSVG(TCertStatus::csUnreachable));
}

TEST_F(TileDrawingTest, DrawDataFromASnapshot) {
  SetClockForTesting([] { return EncodeDateTime(2026, 5, 1, 12, 0, 0, 0); });
  THostSnapshot s;
  s.Address = "alpha.example";
  s.Port = 8443;
  s.Status = TCertStatus::csUnreachable;
  TTileDrawData d = TTileDrawData::FromSnapshot(s);
  EXPECT_EQ(d.Title, "alpha.example");
  EXPECT_EQ(d.HostPort, "alpha.example:8443");
  EXPECT_EQ(d.SubText, "Unreachable");
  s.DisplayName = "Alpha";
  s.Status = TCertStatus::csExpired;
  s.NotAfter = EncodeDateTime(2026, 4, 26, 12, 0, 0, 0);
  d = TTileDrawData::FromSnapshot(s);
  EXPECT_EQ(d.Title, "Alpha");
  EXPECT_EQ(d.SubText, "Expired 5 days ago");
  s.NotAfter = EncodeDateTime(2026, 5, 11, 13, 0, 0, 0);
  EXPECT_EQ(TTileDrawData::FromSnapshot(s).SubText, "10 days");
  // The settings' example tile: 48 days from now (1 May 2026 at noon), in the interface's
  // language, as a host's tile says it: the days alone.
  const struct {
    const char* Language;
    const char* SubText;
  } previews[] = {{"English", "48 days"}, {"German", "48 Tage"}, {"French", "48 jours"}};
  for (const auto& c : previews) {
    SCOPED_TRACE(c.Language);
    Lang().SetCurrLang(c.Language);
    const TTileDrawData preview = TTileDrawData::CreatePreview();
    EXPECT_EQ(preview.Title, "www.example.com");
    EXPECT_EQ(preview.Grade, 'A');
    EXPECT_EQ(preview.SubText, c.SubText);
  }
  Lang().SetCurrLang("English");
  SetClockForTesting(nullptr);
}

TEST_F(TileDrawingTest, ContactSheetOfEverySizeStatusAndScheme) {
  // One sheet per scale: a row per scheme and size, a column per status; every third
  // column hovered, every third selected. Written for people to look at.
  const char grades[] = {'A', 'B', 'C', 'D', 'F', '-', 'A', '-', 'B'};
  std::filesystem::create_directories("artifacts");
  for (double s : {1.0, 2.0}) {
    int sheetH = 0, sheetW = 0;
    for (TTileSize size : {0, 1, 2}) {
      sheetH += Geometry(size, s).H * 7;
      sheetW = std::max(sheetW, Geometry(size, s).W * 9);
    }
    QImage sheet(sheetW, sheetH, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xE0, 0xE0, 0xE0));
    QPainter p(&sheet);
    int y = 0;
    for (const TGraphColorScheme& scheme : ColorSchemes()) {
      for (TTileSize size : {0, 1, 2}) {
        const TTileGeometry g = Geometry(size, s);
        for (int i = 0; i < 9; ++i) {
          TTileDrawData d = Data(kAllStatuses[i], grades[i], scheme.Name + " " + CertStatusToStr(kAllStatuses[i]),
                                 i % 2 ? "host.example:8443" : scheme.Name + " " + CertStatusToStr(kAllStatuses[i]));
          d.SubText = i % 3 == 0 ? "48 days" : CertStatusToStr(kAllStatuses[i]);
          p.drawImage(i * g.W, y, Paint(g, d, scheme, size, s, i % 3 == 1, i % 3 == 2));
        }
        y += g.H;
      }
    }
    p.end();
    const QString path = QDir::current().filePath(QString("artifacts/tiles-contact-sheet-%1x.png").arg(Rnd(s)));
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();
  }
}


// Runs the event loop until Done holds or 20 seconds passed; whether it held.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The desktop's light or dark preference is asked without waiting for the answer: pages are
// built (in the light default) while the portal has not answered yet; its answer and later
// its change signal switch the default scheme. A stand-in gdbus answers only when the test
// says so.
TEST_F(TileDrawingTest, TheDesktopAppearanceIsNeverWaitedFor) {
  test::TTempDir bin;
  const std::filesystem::path dir = bin.Path();
  {
    std::ofstream script(dir / "gdbus");
    script << "#!/bin/sh\ncase \"$1\" in\n"
              "  call) echo $$ > '" << (dir / "call.pid").string() << "'\n"
              "        while [ ! -e '" << (dir / "answer").string() << "' ]; do sleep 0.02; done\n"
              "        cat '" << (dir / "answer").string() << "';;\n"
              "  monitor) exec tail -n +1 -f '" << (dir / "signals").string() << "';;\n"
              "esac\n";
  }
  ::chmod((dir / "gdbus").c_str(), 0755);
  std::ofstream(dir / "signals").close();
  test::TScopedEnv path("PATH", (dir.string() + ":/usr/bin:/bin").c_str());
  SetDesktopPrefersDark(false);
  int changes = 0;
  {
    QObject owner;
    WatchDesktopAppearance(&owner, [&] { ++changes; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::filesystem::exists(dir / "call.pid"); }));
    // Asked and not answered: the scheme is the light default, and the question still runs.
    EXPECT_EQ(GetSavedColorScheme()->Name, "Citrus");
    const pid_t asking = std::stoi(test::ReadFile(dir / "call.pid"));
    EXPECT_EQ(::kill(asking, 0), 0);
    std::ofstream(dir / "answer") << "(<uint32 1>,)\n";
    ASSERT_TRUE(ProcessEventsUntil([] { return DesktopPrefersDark(); }));
    EXPECT_EQ(GetSavedColorScheme()->Name, "Sunset");
    EXPECT_EQ(changes, 1);
    // The portal's change signal turns it light again.
    std::ofstream(dir / "signals", std::ios::app)
        << "/org/freedesktop/portal/desktop: org.freedesktop.portal.Settings.SettingChanged "
           "('org.freedesktop.appearance', 'color-scheme', <uint32 0>)\n";
    ASSERT_TRUE(ProcessEventsUntil([] { return !DesktopPrefersDark(); }));
    EXPECT_EQ(GetDefaultSchemeName(), "Citrus");
    EXPECT_EQ(changes, 2);
  }
}

}  // namespace
}  // namespace orv
