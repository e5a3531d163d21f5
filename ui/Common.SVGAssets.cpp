/*
 * Maps a certificate status to one of five constant coloured circles and paints such a circle into
 * a rectangle. StatusDotSVG makes the choice, ReadableDotColor adapts the chosen colour to the
 * backgrounds it will stand on, and DrawSVG does the painting. DrawSVG uses the colour as given,
 * so a caller that wants the readable shade puts it into the dot first.
 */
#include "ui/Common.SVGAssets.h"

#include <QPainter>

#include <algorithm>

#include "ui/Common.ColorSchemes.h"

namespace orv {
namespace {

constexpr double kPictureSize = 100.0;
constexpr double kDotRadius = 40.0;
constexpr double kDotCentre = 49.5;

const TStatusDotImage kGreen{QColor(0x63, 0xBE, 0x1E)};
const TStatusDotImage kYellow{QColor(0xFF, 0xC6, 0x1A)};
const TStatusDotImage kRed{QColor(0xE7, 0x53, 0x29)};
const TStatusDotImage kGrey{QColor(0x8C, 0x8C, 0x8C)};
const TStatusDotImage kBlue{QColor(0x42, 0x85, 0xF4)};

}  // namespace

const TStatusDotImage& StatusDotSVG(TCertStatus status) {
  switch (status) {
    case TCertStatus::csOK: return kGreen;
    case TCertStatus::csExpiring: return kYellow;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError: return kRed;
    case TCertStatus::csChecking: return kBlue;
    // With no default label, a value outside the enumeration also leaves the switch and ends grey.
    case TCertStatus::csPending: break;
  }
  return kGrey;
}

QColor ReadableDotColor(TCertStatus status, std::initializer_list<TColor> backgrounds) {
  const QColor& dot = StatusDotSVG(status).Color;
  return ColorToQColor(ReadableColor(RGBToColor(dot.red(), dot.green(), dot.blue()), backgrounds, kMinGraphicContrast));
}

void DrawSVG(QPainter& painter, const TStatusDotImage& dot, double x, double y, double w, double h) {
  if (w <= 0 || h <= 0) return;
  // The smaller side sets the scale: a 20 by 10 rectangle at 0, 0 gives scale 0.1, left 5 and top
  // 0, hence a circle of radius 4 centred at 10, 5.
  const double scale = std::min(w, h) / kPictureSize;
  const double left = x + (w - kPictureSize * scale) / 2;
  const double top = y + (h - kPictureSize * scale) / 2;
  // Hint, pen and brush change below; the save and restore pair gives the caller its own back.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot.Color);
  // The picture's coordinates are pixel-centred: its pixel 0 spans 0..1 on our canvas.
  painter.drawEllipse(QPointF(left + (kDotCentre + 0.5) * scale, top + (kDotCentre + 0.5) * scale),
                      kDotRadius * scale, kDotRadius * scale);
  painter.restore();
}

}  // namespace orv
