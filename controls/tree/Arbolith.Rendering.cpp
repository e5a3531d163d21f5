/*
 * Paints the tree's small marks. The three picture methods choose an icon type from their flags,
 * work out a pixel size from the scale factor, fetch that icon from the cache and pass it to one
 * helper that stretches it into a rectangle in the painter's own units. So the pixel size sets the
 * sharpness and the rectangle sets the place and extent. The node drop mark takes no icon: it is
 * filled as a polygon in the caller's colour.
 */
#include "controls/tree/Arbolith.Rendering.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace orv::arbolith {

namespace {

// A null picture leaves the area unpainted. The save and restore pair keeps the smoothing hint
// from affecting later drawing.
void DrawStretched(QPainter& Canvas, const QImage* Picture, const TRect& R) {
  if (Picture == nullptr || Picture->isNull()) return;
  Canvas.save();
  Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  Canvas.drawImage(ToQRect(R), *Picture);
  Canvas.restore();
}

}  // namespace

TTreeRenderer::TTreeRenderer(TVTButtonStyle ButtonStyle, TSize ButtonSize, double ScaleFactor)
    : ButtonStyle(ButtonStyle), ButtonSize(ButtonSize), ScaleFactor(ScaleFactor),
      FIconCache(std::make_unique<TIconCache>()) {}

TTreeRenderer::~TTreeRenderer() = default;

void TTreeRenderer::DrawNodeButton(QPainter& Canvas, const TRect& R, bool Expanded, bool Hot) {
  TIconType Type;
  if (ButtonStyle == TVTButtonStyle::bsTriangle) {
    if (Expanded)
      Type = Hot ? TIconType::itTriangleExpandedHot : TIconType::itTriangleExpandedNormal;
    else
      Type = Hot ? TIconType::itTriangleCollapsedHot : TIconType::itTriangleCollapsedNormal;
  } else {
    if (Expanded)
      Type = Hot ? TIconType::itWindowsMinusHot : TIconType::itWindowsMinusNormal;
    else
      Type = Hot ? TIconType::itWindowsPlusHot : TIconType::itWindowsPlusNormal;
  }
  // R's width times the scale gives the icon's side in pixels: 9 at 1.5 is 13.5, rounded to 14 in
  // the default rounding mode.
  const auto Size = static_cast<int32_t>(std::nearbyint((R.Right - R.Left) * ScaleFactor));
  DrawStretched(Canvas, FIconCache->GetIcon(Type, ThemeMode, Size), R);
}

void TTreeRenderer::DrawSortArrow(QPainter& Canvas, const TRect& R, bool Descending) {
  constexpr int32_t kArrow = 11;
  const int32_t Size = TIconCache::GetBestSize(kArrow, ScaleFactor);
  const TIconType Type = Descending ? TIconType::itSortDescending : TIconType::itSortAscending;
  // Half the spare room goes on each side: in an R 31 wide and 21 high the square starts 10 in and
  // 5 down.
  const TRect Square = Bounds(R.Left + (R.Width() - kArrow) / 2, R.Top + (R.Height() - kArrow) / 2, kArrow, kArrow);
  DrawStretched(Canvas, FIconCache->GetIcon(Type, ThemeMode, Size), Square);
}

void TTreeRenderer::DrawColumnDropMark(QPainter& Canvas, const TRect& R, bool Left) {
  constexpr int32_t kMark = 24;
  const int32_t Size = TIconCache::GetBestSize(kMark, ScaleFactor);
  const TIconType Type = Left ? TIconType::itDropMarkLeft : TIconType::itDropMarkRight;
  // 26 is the 24 of the mark plus the same gap of 2 that the left side keeps.
  const int32_t X = Left ? R.Left + 2 : R.Right - 26;
  const TRect Square = Bounds(X, R.Top + (R.Height() - kMark) / 2, kMark, kMark);
  DrawStretched(Canvas, FIconCache->GetIcon(Type, TThemeMode::tmLight, Size), Square);
}

void TTreeRenderer::DrawNodeDropMark(QPainter& Canvas, const TRect& R, bool Above, TColor Color) {
  const int32_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
  QPolygon Mark;
  if (Above)
    Mark << QPoint(L + 2, T) << QPoint(Rt - 2, T) << QPoint(Rt - 2, T + 6) << QPoint(Rt - 6, T + 2)
         << QPoint(L + 6, T + 2) << QPoint(L + 2, T + 6);
  else
    Mark << QPoint(L + 2, B - 1) << QPoint(Rt - 2, B - 1) << QPoint(Rt - 2, B - 8) << QPoint(Rt - 7, B - 3)
         << QPoint(L + 7, B - 3) << QPoint(L + 2, B - 8);
  const QPen OldPen = Canvas.pen();
  const QBrush OldBrush = Canvas.brush();
  Canvas.setPen(Qt::NoPen);
  Canvas.setBrush(ColorToQColor(Color));
  Canvas.drawPolygon(Mark);
  Canvas.setPen(OldPen);
  Canvas.setBrush(OldBrush);
}

}  // namespace orv::arbolith
