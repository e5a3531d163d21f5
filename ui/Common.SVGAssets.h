// The five status-dot images the tile painters draw (green, yellow, red, grey, blue) and
// the routine that draws one into a rectangle of an image.
//
// Linux stand-in: the dots are not SVG documents but filled circles of the same geometry
// (radius 40 centred at 49.5, 49.5 in a 100 by 100 picture), painted with QPainter.
#pragma once

#include <QColor>

#include <initializer_list>

#include "base/Base.Color.h"
#include "engine/Common.Types.h"

class QPainter;

namespace orv {

// One dot picture: a filled circle in one colour on a 100 by 100 canvas.
struct TStatusDotImage {
  QColor Color;
};

// The shared dot of a status (never freed by the caller): csOK green, csExpiring yellow,
// csExpired to csTLSError red, csChecking blue, csPending and any other value grey.
[[nodiscard]] const TStatusDotImage& StatusDotSVG(TCertStatus status);

// The colour a status's dot or picture is painted in on the given backgrounds: its dot's
// colour, or the nearest shade of it that stands out from each of them as a shape
// (kMinGraphicContrast). The tiles' dots and the host table's and the legend's pictures take
// their colour from here, so that one status shows one colour wherever the background allows.
[[nodiscard]] QColor ReadableDotColor(TCertStatus status, std::initializer_list<TColor> backgrounds);

// Draws the dot scaled to fit the rectangle (x, y, w, h), centred in both directions, in
// the painter's current coordinates. An empty rectangle draws nothing.
void DrawSVG(QPainter& painter, const TStatusDotImage& dot, double x, double y, double w, double h);

}  // namespace orv
