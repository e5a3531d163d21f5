// Every text of a tile stays on its card, in every language of the table, at every tile size
// and at single and double density: the longest status label and expiry line of each
// language and a long host line are drawn and nothing of them reaches past the card's
// padding, so that no text runs over the border or is cut at both ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Lang.h"
#include "engine/Common.Types.h"
#include "tests/ui/UiTest.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

class TileTextsTest : public test::TUiTest {
protected:
  void SetUp() override {
    FSavedFont = QApplication::font();
    QFont pinned("DejaVu Sans");
    pinned.setPixelSize(12);
    QApplication::setFont(pinned);
  }
  void TearDown() override {
    QApplication::setFont(FSavedFont);
    Lang().SetCurrLang("English");
    TUiTest::TearDown();
  }
  QFont FSavedFont;
};

// The tile's size in points and its painter's padding, as the tiles view gives them.
struct TSize {
  int Size, Width, Height;
  double Padding, Radius;
};
constexpr TSize kSizes[] = {{0, 120, 70, 8, 6}, {1, 180, 110, 8, 6}, {2, 240, 150, 10, 8}};

// Signed distance of a point to a rounded rectangle's outline (negative inside).
double DistanceToOutline(double x, double y, double l, double t, double r, double b, double radius) {
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double qx = std::abs(x - cx) - ((r - l) / 2 - radius), qy = std::abs(y - cy) - ((b - t) / 2 - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Draws Data on a tile as the tiles view does and checks that, left and right of the card's
// padding, there is nothing but the card's fill, its border and the transparent margin; and
// that the expiry line (on the medium and large tiles) is drawn at all.
void ExpectTextsOnTheCard(const TTileDrawData& data, const TSize& size, double s, const std::string& what) {
  SCOPED_TRACE(what);
  const int w = std::lrint(size.Width * s), h = std::lrint(size.Height * s);
  QImage tile(w, h, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  const int l = std::lrint(6 * s), r = w - std::lrint(8 * s), b = h - std::lrint(8 * s);
  const TGraphColorScheme& scheme = ColorSchemes().front();
  DrawTile(tile, QRect(QPoint(l, l), QPoint(r - 1, b - 1)), data, scheme, size.Size, s, false, false);
  QColor fill, border;
  float borderWidth = 0;
  GetTileColors(scheme, data.Status, false, s, fill, border, borderWidth);
  const int p = std::lrint(size.Padding * s);
  const double radius = size.Radius * s;
  int stray = 0, inkInside = 0;
  const int lineTop = size.Size == 1 ? b - std::lrint(26 * s) : b - std::lrint(48 * s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QColor c = tile.pixelColor(x, y);
      const bool inside = x >= l + p - 1 && x <= r - p;
      if (inside) {
        if (y >= lineTop && y < b - std::lrint(4 * s) && c.rgba() != fill.rgba()) ++inkInside;
        continue;
      }
      const double d = DistanceToOutline(x + 0.5, y + 0.5, l, l, r, b, radius);
      if (std::abs(d) <= borderWidth / 2 + 1.5) continue;  // the border, anti-aliased
      const bool ok = d < 0 ? c.rgba() == fill.rgba() : c.alpha() == 0;
      if (!ok && ++stray <= 3) {
        ADD_FAILURE() << "text beyond the padding at (" << x << ", " << y << "), " << c.name(QColor::HexArgb).toStdString();
      }
    }
  EXPECT_EQ(stray, 0);
  if (size.Size > 0) {
    EXPECT_GT(inkInside, 0) << "the expiry line is drawn";
  }
}

TEST_F(TileTextsTest, EveryTextStaysOnItsCardInEveryLanguageAtEverySizeAndScale) {
  std::vector<std::string> languages;
  Lang().GetLanguages(languages);
  ASSERT_EQ(languages.size(), 26u);
  const TCertStatus statuses[] = {TCertStatus::csOK,          TCertStatus::csExpiring, TCertStatus::csExpired,
                                  TCertStatus::csChainError,  TCertStatus::csMismatch, TCertStatus::csUnreachable,
                                  TCertStatus::csTLSError,    TCertStatus::csPending,  TCertStatus::csChecking};
  QFont measure = QApplication::font();
  measure.setPixelSize(14);
  const QFontMetricsF metrics(measure);
  const auto width = [&](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); };
  for (const std::string& language : languages) {
    Lang().SetCurrLang(language);
    THostSnapshot host;
    host.ID = 1;
    host.Address = "monitoring-gateway-eu-west-3.internal.example.com";
    host.Port = 8443;
    host.DisplayName = "Payments gateway";
    host.Grade = 'F';
    // The longest status label, and the longest expiry line of a date long past, long past
    // a second time over, and far ahead.
    host.Status = *std::max_element(std::begin(statuses), std::end(statuses), [&](TCertStatus a, TCertStatus b) {
      return width(CertStatusToStr(a)) < width(CertStatusToStr(b));
    });
    std::string longest;
    double longestAt = 0;
    for (const double days : {-712.0, -9999.0, 9999.0}) {
      host.NotAfter = Now() + days + 0.5;
      if (const std::string line = TTileDrawData::FromSnapshot(host).SubText; width(line) > width(longest)) {
        longest = line;
        longestAt = host.NotAfter;
      }
    }
    host.NotAfter = longestAt;
    const TTileDrawData dated = TTileDrawData::FromSnapshot(host);
    ASSERT_EQ(dated.SubText, longest);
    host.NotAfter = 0;  // the status label as the expiry line
    const TTileDrawData undated = TTileDrawData::FromSnapshot(host);
    for (const TSize& size : kSizes)
      for (const double scale : {1.0, 2.0})
        for (const TTileDrawData* data : {&dated, &undated})
          ExpectTextsOnTheCard(*data, size, scale,
                               language + ", size " + std::to_string(size.Size) + ", scale " +
                                   std::to_string(int(scale)) + ": \"" + data->SubText + "\", \"" +
                                   CertStatusToStr(data->Status) + "\"");
  }
}

}  // namespace
}  // namespace orv
