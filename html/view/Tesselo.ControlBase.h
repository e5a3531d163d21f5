// TTesseloControlBase: the base of the engine's widgets. It owns the engine canvas (the Qt
// canvas) and a back buffer at the widget's device pixel ratio; paintEvent has the subclass
// draw into that buffer through DoPaint and copies it to the screen. The widget paints its
// whole area itself (opaque), so Qt never erases it first.
//
// No exception leaves paintEvent: one raised by DoPaint is recorded in LastPaintError and the
// widget shows its background colour instead.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

class TTesseloCanvas;

class TTesseloControlBase : public QWidget {
 public:
  explicit TTesseloControlBase(QWidget* Parent = nullptr);
  ~TTesseloControlBase() override;

  std::unique_ptr<TTesseloCanvas> TesseloCanvas;
  QColor Color = Qt::white;  // the background
  std::string LastPaintError;

  // Makes TesseloCanvas; called once by the constructor.
  virtual void CreateTesseloCanvas();
  // Device pixels per point.
  [[nodiscard]] virtual float GetScaleFactor() const;
  [[nodiscard]] virtual TTesseloWebColor GetBackgroundColor() const;
  // The device context the canvas paints into during DoPaint: the back buffer.
  [[nodiscard]] virtual uint64_t GetPaintHandle();
  virtual void DoPaint() = 0;

  // The last painted picture, in device pixels.
  [[nodiscard]] const QImage& BackBuffer() const { return FBackBuffer; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QImage FBackBuffer;
};

}  // namespace orv::tesselo
