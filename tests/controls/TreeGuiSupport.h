// Helpers of the tree's widget tests: the tree's window painted into an image.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith::test {

// The font every widget test measures and draws in: a fixed pixel size, so widths do not
// follow the screen's resolution.
inline QFont TestFont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(12);
  return f;
}

// The whole client area (header and rows) painted on black at the device pixel ratio Ratio.
inline QImage RenderTree(TVetraTreeControl& Tree, double Ratio = 1.0) {
  const QSize size = Tree.viewport()->size();
  QImage image(static_cast<int>(std::lround(size.width() * Ratio)), static_cast<int>(std::lround(size.height() * Ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(Ratio);
  image.fill(Qt::black);
  QPainter painter(&image);
  Tree.PaintWindow(painter, Rect(0, 0, size.width(), size.height()));
  return image;
}

}  // namespace orv::arbolith::test
