// A page laid out over the native container on a Qt canvas (of class TCanvas) and painted
// into an image, for tests that probe what the engine draws.
#pragma once

#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo::test {

template <class TCanvas>
class TCanvasPageTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    orv::test::EnsureQApplicationWithTestFonts();
  }

  TCanvas Canvas;
  TTesseloNativeContainer Container{&Canvas};
  std::unique_ptr<TTesseloDocument> Doc;

  // Body goes inside a body of 10 px margins in 16 px DejaVu Sans, laid out 400 px wide.
  void Load(const std::string& Body) {
    Doc = TTesseloDocument::CreateFromString(
        "<body style='margin:10px;font:16px \"DejaVu Sans\"'>" + Body + "</body>", &Container, {}, {});
    Doc->Render(400);
  }
  // The content box of El in document coordinates.
  static TTesseloPosition Box(const TTesseloElement& El) {
    TTesseloPosition box = El.GetRenderItem()->Pos;
    for (const TTesseloRenderItem* r = El.GetRenderItem()->GetParentItem(); r; r = r->GetParentItem()) {
      box.X += r->Pos.X;
      box.Y += r->Pos.Y;
    }
    return box;
  }
  // The page's top-left 400 x 200 CSS pixels painted at Scale device pixels per CSS pixel.
  QImage Paint(float Scale = 1) {
    QImage image(int(400 * Scale), int(200 * Scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    Canvas.SetScale(Scale);
    Canvas.BeginPaint(TesseloQtDeviceContext(image));
    const TTesseloPosition clip{0, 0, 400, 200};
    Doc->Draw(TesseloQtDeviceContext(image), 0, 0, &clip);
    Canvas.EndPaint();
    Canvas.SetScale(1);
    return image.convertToFormat(QImage::Format_ARGB32);
  }
};

}  // namespace orv::tesselo::test
