// Every warning, text, badge and status dot reads against what it is painted on, in every
// colour scheme and for every status: contrast as WCAG 2.1 defines it (4.5:1 for text, 3:1 for
// badges and dots), computed from the pixels the table, the header and the tiles paint and from
// the colours the detail panel's and the notification's pages give; and a warning keeps its
// hue (amber stays amber, red stays red).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Types.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/Common.SVGAssets.h"
#include "ui/GUI.CommonTree.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.Notification.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

using orv::arbolith::PVetraNode;

// ---- WCAG 2.1, written out here rather than taken from the code under test

double Luminance(const QColor& c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Css(const std::string& color) {
  if (color == "white") return Qt::white;
  return QColor(QString::fromStdString(color));
}

// A shade still shows its colour's hue: its hue within 10 degrees of the source's, and
// enough colour left in it (max - min channel at least a quarter of the range) that it does
// not read as black, white or grey. Greys have no hue to keep.
void ExpectSameHue(const QColor& painted, const QColor& source, const std::string& what) {
  if (source.hslSaturationF() < 0.1) return;
  const int chroma = std::max({painted.red(), painted.green(), painted.blue()}) -
                     std::min({painted.red(), painted.green(), painted.blue()});
  EXPECT_GE(chroma, 64) << what << ": " << painted.name().toStdString() << " has lost the colour of "
                        << source.name().toStdString();
  double diff = std::abs(painted.hslHueF() - source.hslHueF()) * 360;
  diff = std::min(diff, 360 - diff);
  EXPECT_LE(diff, 10) << what << ": " << painted.name().toStdString() << " is not a shade of "
                      << source.name().toStdString();
}

void ExpectContrast(const QColor& fg, const QColor& bg, double least, const std::string& what) {
  EXPECT_GE(Contrast(fg, bg), least) << what << ": " << fg.name().toStdString() << " on " << bg.name().toStdString();
}

// The colour of a painted text or shape: within Area, the pixel that differs most from the
// background. Anti-aliased edges lie between the two, so this is the ink itself wherever one
// pixel is wholly covered (the texts are drawn large enough) and never more contrasting.
QColor Ink(const QImage& image, QRect area, const QColor& background) {
  area = area.intersected(image.rect());
  QColor best = background;
  double most = 1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 255) continue;
      if (const double r = Contrast(c, background); r > most) most = r, best = c;
    }
  return best;
}

// The colour most pixels of Area have.
QColor Commonest(const QImage& image, QRect area) {
  std::map<QRgb, int> counts;
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  return QColor::fromRgba(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first);
}

// ---- the cases: every status, with the grades and expiry days that bring out each colour

constexpr int kNoDate = 99999;
struct TCase {
  TCertStatus Status;
  char Grade;
  int Days;  // days to expiry, kNoDate without a certificate date
  bool Enabled = true;
};
const TCase kCases[] = {
    {TCertStatus::csOK, 'A', 90},          {TCertStatus::csExpiring, 'C', 20},
    {TCertStatus::csExpired, 'F', -3},     {TCertStatus::csChainError, 'F', 10},
    {TCertStatus::csMismatch, 'D', 5},     {TCertStatus::csUnreachable, GradeUnknown, kNoDate},
    {TCertStatus::csTLSError, GradeUnknown, kNoDate}, {TCertStatus::csPending, GradeUnknown, kNoDate},
    {TCertStatus::csChecking, 'B', 60},    {TCertStatus::csOK, 'A', 90, false},
};

std::string Name(const TCase& c) {
  return "status " + std::to_string(CertStatusOrdinal(c.Status)) + " grade " + c.Grade + " days " +
         std::to_string(c.Days) + (c.Enabled ? "" : " disabled");
}

THostSnapshot Snapshot(const TCase& c, int32_t id) {
  THostSnapshot s;
  s.ID = id;
  s.Address = "host" + std::to_string(id) + ".example";
  s.DisplayName = "Host " + std::to_string(id);
  s.Port = 8443;
  s.Status = c.Status;
  s.Grade = c.Grade;
  s.Enabled = c.Enabled;
  s.SortOrder = id;
  if (c.Days != kNoDate) {
    s.NotAfter = Now() + c.Days + 0.5;
    s.SubjectCN = s.Address;
  }
  return s;
}

// The colour of the expiry text by days left, as the table states it (none beyond 30).
QColor ExpiryColor(int days) {
  return days <= 7 ? QColor(0xE7, 0x53, 0x29) : days <= 14 ? QColor(0xF9, 0x73, 0x16) : QColor(0xFF, 0xC6, 0x1A);
}

QColor Q(TColor c) { return ColorToQColor(c); }

class ReadabilityTest : public test::TUiTest {};

// The host table does not follow the schemes: its rows are painted on the window's base
// colour. Its texts are drawn large here so that every stroke has wholly covered pixels.
TEST_F(ReadabilityTest, HostTableCellsBadgesImagesAndHeader) {
  TVetraStringTree tree;
  QFont font = tree.font();
  font.setPixelSize(26);
  tree.setFont(font);
  tree.SetDefaultNodeHeight(40);
  tree.resize(1200, 40 * (std::size(kCases) + 2));
  TTableViewHelper table(&tree, nullptr);
  for (int i = 0; i < 5; ++i) tree.Header().Columns()[i].SetWidth(i == 3 ? 400 : 200);
  std::vector<THostSnapshot> list;
  for (size_t i = 0; i < std::size(kCases); ++i) list.push_back(Snapshot(kCases[i], static_cast<int32_t>(i + 1)));
  table.UpdateFromSnapshots(list);
  tree.show();
  const QImage image = tree.viewport()->grab().toImage();
  const QColor row = Q(table.RowBackground());

  PVetraNode node = tree.GetFirst();
  for (const TCase& c : kCases) {
    SCOPED_TRACE(Name(c));
    ASSERT_NE(node, nullptr);
    const auto cell = [&](int column) {
      const orv::arbolith::TRect r = tree.GetDisplayRect(node, column, false);
      return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    };
    EXPECT_EQ(Commonest(image, cell(1)), row) << "the rows are painted on the colour the table reads";
    // Expiry and status texts: a coloured warning reads, and keeps its colour's hue.
    if (c.Days != kNoDate) {
      const QColor ink = Ink(image, cell(3), row);
      ExpectContrast(ink, row, 4.5, "expiry text");
      if (c.Enabled && c.Days <= 30) ExpectSameHue(ink, ExpiryColor(c.Days), "expiry text");
    }
    const QColor status = Ink(image, cell(4), row);
    ExpectContrast(status, row, 4.5, "status text");
    if (c.Enabled) ExpectSameHue(status, Q(CertStatusToColor(c.Status)), "status text");
    // The grade badge: 28 x 18 points centred in its cell, the letter in its middle.
    if (c.Grade != GradeUnknown) {
      const QPoint mid = cell(2).center();
      const QColor badge = image.pixelColor(mid.x() - 11, mid.y());
      ExpectContrast(badge, row, 3, "grade badge");
      ExpectSameHue(badge, Q(GradeToColor(c.Grade)), "grade badge");
      ExpectContrast(Ink(image, QRect(mid.x() - 8, mid.y() - 8, 17, 17), badge), badge, 4.5, "grade letter");
    }
    node = tree.GetNext(node);
  }

  // The status images (the legend shows the same): their disc against the rows' colour.
  const std::unique_ptr<arbolith::TCustomImageList> images = CreateStatusImages();
  const QColor discs[] = {QColor(0x63, 0xBE, 0x1E), QColor(0xFF, 0xC6, 0x1A), QColor(0xE7, 0x53, 0x29),
                          QColor(0xE7, 0x53, 0x29), QColor(0xE7, 0x53, 0x29), QColor(0x8C, 0x8C, 0x8C),
                          QColor(0x42, 0x85, 0xF4)};
  for (int i = 0; i < images->Count(); ++i) {
    SCOPED_TRACE("status image " + std::to_string(i));
    QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
    icon.fill(row);
    QPainter p(&icon);
    images->Draw(p, 0, 0, i, {48, 48}, true);
    p.end();
    const QColor disc = icon.pixelColor(6, 24);  // inside the disc, left of its sign
    ExpectContrast(disc, row, 3, "status image");
    ExpectSameHue(disc, discs[i], "status image");
  }

  // A column caption under the pointer: the pixels that change when it is hovered.
  const QImage plain = tree.grab().toImage();
  tree.Header().Columns().HoverIndex = 3;
  const QImage hovered = tree.grab().toImage();
  QRect changed;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) != hovered.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  ASSERT_FALSE(changed.isEmpty()) << "the hovered caption looks the same";
  const QColor header = Commonest(plain, changed.adjusted(-4, -2, 4, 2));
  ExpectContrast(Ink(hovered, changed, header), header, 4.5, "hovered caption");
}

// The first start: no host yet, and the table and the tiles page say how to add one in a
// muted text that still reads at 4.5:1 (drawn large, so that its strokes cover whole pixels).
TEST_F(ReadabilityTest, TheFirstStartHintReadsOnTheTableAndOnTheTilesPage) {
  {
    TfmMain window;
    HostManager().StopChecking();
    QFont large = window.font();
    large.setPixelSize(30);
    window.HostList()->setFont(large);
    window.Tiles()->GetEmptyLabel()->setFont(large);
    window.resize(1400, 700);
    window.show();
    ASSERT_EQ(window.HostList()->GetRootNodeCount(), 0u);
    const QImage table = window.HostList()->viewport()->grab().toImage();
    const QColor rows = Commonest(table, table.rect());
    ExpectContrast(Ink(table, table.rect(), rows), rows, 4.5, "the table's hint");
    window.SwitchToView(1);
    QLabel* hint = window.Tiles()->GetEmptyLabel();
    ASSERT_TRUE(hint->isVisible());
    const QImage page = hint->grab().toImage();
    const QColor background = Commonest(page, page.rect());
    ExpectContrast(Ink(page, page.rect(), background), background, 4.5, "the tiles page's hint");
  }
  FreeHostManager();
}

// The tiles, the detail panel and the notification in each scheme. Tiles are painted large
// (scale 3) so that their text strokes have wholly covered pixels.
TEST_F(ReadabilityTest, TilesPanelAndNotificationInEverySchemeForEveryStatus) {
  QWidget host;
  host.resize(700, 500);
  TDetailPanelHelper panel(&host);
  for (const TGraphColorScheme& scheme : ColorSchemes()) {
    Settings().SetString("COLOR_SCHEME", scheme.Name);
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const TCase& c = kCases[i];
      if (!c.Enabled) continue;
      SCOPED_TRACE(scheme.Name + " " + Name(c));
      const THostSnapshot snapshot = Snapshot(c, 1);
      TTileDrawData data = TTileDrawData::FromSnapshot(snapshot);

      // A large tile at scale 3, hovered and not: the regions its painter gives each part.
      const double S = 3;
      const int W = 240 * S, H = 150 * S, L = 6 * S, T = 6 * S, R = W - 8 * S, B = H - 8 * S;
      const int P = 10 * S, D = 12 * S, U = B - 48 * S;
      for (const bool hover : {false, true}) {
        SCOPED_TRACE(hover ? "hovered" : "not hovered");
        QImage tile(W, H, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        DrawTile(tile, QRect(L, T, R - L, B - T), data, scheme, 2, S, hover, false);
        const QColor card = tile.pixelColor(L + P, U - 5 * S);
        ExpectContrast(Ink(tile, QRect(L + P + D + 8 * S, T + P - 3 * S, 100 * S, D + 6 * S), card), card, 4.5,
                       "tile title");
        ExpectContrast(Ink(tile, QRect(L + P, T + P + D + 4 * S, 120 * S, 16 * S), card), card, 4.5, "tile host line");
        ExpectContrast(Ink(tile, QRect(L + P, U, R - L - 2 * P, 24 * S), card), card, 4.5, "tile expiry line");
        const QColor label = Ink(tile, QRect(L + P, B - 24 * S, R - L - 2 * P, 18 * S), card);
        ExpectContrast(label, card, 4.5, "tile status label");
        ExpectSameHue(label, Q(CertStatusToColor(c.Status)), "tile status label");
        const QColor dot = tile.pixelColor(L + P + D / 2, T + P + D / 2);
        ExpectContrast(dot, card, 3, "tile status dot");
        ExpectSameHue(dot, StatusDotSVG(c.Status).Color, "tile status dot");
        if (c.Grade != GradeUnknown) {
          const int y0 = T + P + D + 4 * S + 16 * S + 11 * S, bh = U - y0 - 11 * S, bw = std::lrint(bh * 1.3);
          const int x = (L + R - bw) / 2;
          const QColor badge = tile.pixelColor(x + bw / 10, y0 + bh / 2);
          ExpectContrast(badge, card, 3, "tile badge");
          ExpectSameHue(badge, Q(GradeToColor(c.Grade)), "tile badge");
          ExpectContrast(Ink(tile, QRect(x + bw / 4, y0 + 2, bw / 2, bh - 4), badge), badge, 4.5, "tile badge letter");
        }
      }

      // The badge on the card of the small and the medium (the default) tile, whose tint it
      // must stand out from as on the large one.
      for (const int size : {0, 1}) {
        SCOPED_TRACE(size == 0 ? "small tile" : "medium tile");
        if (c.Grade == GradeUnknown) break;
        const int w = (size == 0 ? 120 : 180) * S, h = (size == 0 ? 70 : 110) * S, r = w - 8 * S, b = h - 8 * S;
        const int p = 8 * S, d = 10 * S;
        for (const bool hover : {false, true}) {
          QImage tile(w, h, QImage::Format_ARGB32_Premultiplied);
          tile.fill(Qt::transparent);
          DrawTile(tile, QRect(L, T, r - L, b - T), data, scheme, size, S, hover, false);
          const int y0 = T + p + d + (size == 0 ? 11 : 13) * S;
          const int bh = (size == 0 ? b : b - 26 * S) - y0 - 11 * S, bw = std::lrint(bh * 1.3);
          const int x = (L + r - bw) / 2;
          const QColor card = tile.pixelColor(L + p - 2, y0 + bh / 2);
          const QColor badge = tile.pixelColor(x + bw / 10, y0 + bh / 2);
          ExpectContrast(badge, card, 3, "tile badge");
          ExpectContrast(Ink(tile, QRect(x + bw / 4, y0 + 2, bw / 2, bh - 4), badge), badge, 4.5, "tile badge letter");
        }
      }

      // The detail panel's page: the header's dot and badge and the coloured "Valid to".
      panel.UpdateFromSnapshot(&snapshot);
      const std::string page = panel.BuildHtml();
      const QColor background = Q(scheme.Background) == panel.View()->Color ? panel.View()->Color : QColor();
      ASSERT_TRUE(background.isValid()) << "the panel is painted on the scheme's background";
      const auto styleAfter = [&](const std::string& marker) {
        const size_t at = page.find(marker);
        EXPECT_NE(at, std::string::npos) << marker;
        if (at == std::string::npos) return std::map<std::string, std::string>{};
        const size_t open = page.find("style=\"", at) + 7;
        std::map<std::string, std::string> out;
        const std::string style = page.substr(open, page.find('"', open) - open);
        for (size_t from = 0, semi; (semi = style.find(';', from)) != std::string::npos; from = semi + 1) {
          const std::string decl = style.substr(from, semi - from);
          const size_t colon = decl.find(':');
          out[decl.substr(decl.find_first_not_of(' '), colon - decl.find_first_not_of(' '))] = decl.substr(colon + 2);
        }
        return out;
      };
      const QColor headerDot = Css(styleAfter("class=\"dot\"")["background"]);
      ExpectContrast(headerDot, background, 3, "panel dot");
      ExpectSameHue(headerDot, Q(CertStatusToColor(c.Status)), "panel dot");
      if (c.Grade != GradeUnknown) {
        auto badge = styleAfter("class=\"grade\"");
        const QColor fill = Css(badge["background"]);
        ExpectContrast(fill, background, 3, "panel badge");
        ExpectSameHue(fill, Q(GradeToColor(c.Grade)), "panel badge");
        ExpectContrast(Css(badge.contains("color") ? badge["color"] : "white"), fill, 4.5, "panel badge letter");
      }
      if (c.Days != kNoDate && c.Days <= 30) {
        const std::string cert = panel.BuildCertHtml();
        const size_t at = cert.find("<span style=\"color: ");
        ASSERT_NE(at, std::string::npos);
        const QColor validTo = Css(cert.substr(at + 20, cert.find(';', at) - at - 20));
        ExpectContrast(validTo, background, 4.5, "panel valid to");
        ExpectSameHue(validTo, QColor(QRgb(c.Days <= 7 ? 0xE75329u : 0xFFC61Au)), "panel valid to");
      }

      // The notification of the change to this status: its dot and its text.
      TStatusChangeKind kind;
      switch (c.Status) {
        case TCertStatus::csOK: kind = TStatusChangeKind::sckRecovery; break;
        case TCertStatus::csExpiring: kind = TStatusChangeKind::sckExpiring; break;
        case TCertStatus::csExpired: kind = TStatusChangeKind::sckExpired; break;
        case TCertStatus::csPending:
        case TCertStatus::csChecking: continue;  // raise no notification
        default: kind = TStatusChangeKind::sckError; break;
      }
      const std::vector<TStatusChangeInfo> changes{{"Host 1", kind}};
      const std::string note = TfmNotification::BuildHtml(changes);
      const auto noteColor = [&](const std::string& property, size_t from) {
        const size_t at = note.find(property + ": ", from) + property.size() + 2;
        return Css(note.substr(at, note.find_first_of(";\"", at) - at));
      };
      const QColor noteBackground = noteColor("background", 0);
      ExpectContrast(noteColor("color", 0), noteBackground, 4.5, "notification text");
      const QColor noteDot = noteColor("background", note.find("class=\"dot\""));
      ExpectContrast(noteDot, noteBackground, 3, "notification dot");
      ExpectSameHue(noteDot, Css(TfmNotification::DotColor(changes)), "notification dot");
    }
  }
}

}  // namespace
}  // namespace orv
