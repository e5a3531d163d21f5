// The Legend, opened from the main window as the user opens it, explains the pictures in front
// of the hosts' names in the colours the tiles give the same statuses: where a picture and a
// tile's dot are painted on the same colour, they are the same colour, pixel for pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "tests/ui/UiTest.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.Legend.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

using orv::arbolith::PVetraNode;

// The colour most pixels of Area have, leaving out the background and the white of the marks:
// the fill of a picture's disc or of a dot, whose inner pixels are all of that one colour,
// while each shade of their anti-aliased edge covers only a few.
QColor Fill(const QImage& image, QRect area, const QColor& background) {
  std::map<QRgb, int> counts;
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (QColor(pixel) != background && QColor(pixel) != QColor(Qt::white)) ++counts[pixel];
    }
  QRgb best = 0;
  int most = 0;
  for (const auto& [pixel, count] : counts)
    if (count > most) best = pixel, most = count;
  return most == 0 ? QColor() : QColor(best);
}

// The dot of a large tile of that status in the scheme, painted as the tiles view paints it.
QColor TileDot(const TGraphColorScheme& scheme, TCertStatus status) {
  THostSnapshot host;
  host.ID = 1;
  host.Address = "host.example";
  host.Port = 443;
  host.Status = status;
  const double S = 3;
  const int W = 240 * S, H = 150 * S, L = 6 * S, T = 6 * S, P = 10 * S, D = 12 * S;
  QImage tile(W, H, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  DrawTile(tile, QRect(L, T, W - 14 * S, H - 14 * S), TTileDrawData::FromSnapshot(host), scheme, 2, S, false, false);
  const QColor card = tile.pixelColor(L + P / 2, T + H / 2);
  return Fill(tile, QRect(L + P, T + P, D, D), card);
}

class LegendTest : public test::TUiTest {
protected:
  void TearDown() override {
    QApplication::setPalette(FSaved);
    SetDesktopPrefersDark(false);
    FreeHostManager();
    test::TUiTest::TearDown();
  }
  QPalette FSaved = QApplication::palette();
};

TEST_F(LegendTest, PicturesTakeTheColourOfTheTilesDots) {
  // The legend's rows in order, and the status each explains.
  const TCertStatus rows[] = {TCertStatus::csOK,          TCertStatus::csExpiring, TCertStatus::csExpired,
                              TCertStatus::csUnreachable, TCertStatus::csTLSError, TCertStatus::csPending,
                              TCertStatus::csChecking};
  struct TDesktop {
    const char* Name;
    bool Dark;
    QColor Base;         // the colour of the legend's and the table's rows
    const char* Scheme;  // empty: the scheme of the desktop's appearance
    // The statuses whose tiles are painted on that same colour: their cards are plain in the
    // scheme, or the card's tint leaves the dot as it is.
    std::vector<TCertStatus> Compared;
  };
  const TDesktop desktops[] = {
      // A dark desktop and its scheme, Sunset: every dot keeps its colour on its card, and every
      // picture on the dark rows.
      {"dark", true, QColor(0x23, 0x26, 0x29), "", {std::begin(rows), std::end(rows)}},
      // A light desktop with white rows, and Frost, whose plain cards are white too.
      {"light",
       false,
       QColor(Qt::white),
       "Frost",
       {TCertStatus::csOK, TCertStatus::csPending, TCertStatus::csChecking}},
  };
  for (const TDesktop& desktop : desktops) {
    SCOPED_TRACE(desktop.Name);
    SetDesktopPrefersDark(desktop.Dark);
    Settings().SetString("COLOR_SCHEME", desktop.Scheme);
    QPalette palette = FSaved;
    palette.setColor(QPalette::Base, desktop.Base);
    QApplication::setPalette(palette);
    const std::unique_ptr<TGraphColorScheme> scheme = GetSavedColorScheme();
    ASSERT_EQ(scheme->Name, desktop.Dark ? "Sunset" : desktop.Scheme);

    TfmMain window;
    HostManager().StopChecking();
    window.show();
    window.LegendCommand();
    TfmLegend* legend = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((legend = dynamic_cast<TfmLegend*>(w)) != nullptr) break;
    ASSERT_NE(legend, nullptr);
    TVetraStringTree& tree = *legend->stLegend;
    tree.ClearSelection();
    const QImage shown = tree.viewport()->grab().toImage();

    PVetraNode node = tree.GetFirst();
    for (const TCertStatus status : rows) {
      SCOPED_TRACE("status " + std::to_string(CertStatusOrdinal(status)));
      ASSERT_NE(node, nullptr);
      const orv::arbolith::TRect r = tree.GetDisplayRect(node, orv::arbolith::NoColumn, true);
      // The picture stands at the row's start, before its text.
      const QColor picture = Fill(shown, QRect(0, r.Top, r.Left, r.Bottom - r.Top), desktop.Base);
      ASSERT_TRUE(picture.isValid()) << "no picture in the row";
      if (std::find(desktop.Compared.begin(), desktop.Compared.end(), status) != desktop.Compared.end()) {
        EXPECT_EQ(picture.name().toStdString(), TileDot(*scheme, status).name().toStdString())
            << "the legend's picture and the tile's dot differ";
      }
      node = tree.GetNext(node);
    }
    legend->close();
    window.close();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace orv
