/*
 * Each paint sizes the back buffer, has the subclass fill it through DoPaint and then draws it
 * scaled back to widget coordinates. GetPaintHandle refers to that same buffer, so a handle must
 * not be kept across paints: a size change replaces the image.
 */
#include "html/view/Tesselo.ControlBase.h"

#include <QPainter>

#include <cmath>
#include <exception>

#include "html/view/Tesselo.Canvas.Qt.h"

namespace orv::tesselo {

TTesseloControlBase::TTesseloControlBase(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  CreateTesseloCanvas();
}

TTesseloControlBase::~TTesseloControlBase() = default;

void TTesseloControlBase::CreateTesseloCanvas() { TesseloCanvas = std::make_unique<TTesseloQtCanvas>(); }

float TTesseloControlBase::GetScaleFactor() const { return float(devicePixelRatioF()); }

TTesseloWebColor TTesseloControlBase::GetBackgroundColor() const {
  return TTesseloWebColor{uint8_t(Color.red()), uint8_t(Color.green()), uint8_t(Color.blue()), 255};
}

uint64_t TTesseloControlBase::GetPaintHandle() { return TesseloQtDeviceContext(FBackBuffer); }

void TTesseloControlBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!TesseloCanvas) {
    painter.fillRect(rect(), Color);
    return;
  }
  const double dpr = devicePixelRatioF();
  // Rounding up covers a partial last pixel: 101 points at a ratio of 1.5 are 151.5, so 152. The
  // minimum of 1 keeps the image from being null at zero size.
  const QSize device(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
  if (FBackBuffer.size() != device) FBackBuffer = QImage(device, QImage::Format_ARGB32_Premultiplied);
  try {
    DoPaint();
  } catch (const std::exception& E) {
    LastPaintError = E.what();
    FBackBuffer.fill(Color);
  } catch (...) {
    LastPaintError = "unknown error";
    FBackBuffer.fill(Color);
  }
  painter.drawImage(QRectF(0, 0, device.width() / dpr, device.height() / dpr), FBackBuffer);
}

}  // namespace orv::tesselo
