// Any byte string must build a whole document (parse, elements, master, author and user
// sheets from its style elements, cascade, computed style, generated content, render
// items) with a recording container, restyle after hover changes and free it again,
// without a crash or a sanitizer finding. In builds with the Qt canvas the same page is
// also laid out over the view's native container and painted onto an 800 x 600 picture,
// before and after a hover restyle, as the view would show it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "tests/html/RecordingContainer.h"

#ifdef ORV_FUZZ_QT
#include <QImage>

#include "fuzz/FuzzQtApplication.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#endif

namespace {

using namespace orv::tesselo;

// Every third element of the document, the ones the pointer is made to rest on.
std::vector<TTesseloElement*> EveryThird(TTesseloDocument& Doc) {
  std::vector<TTesseloElement*> picked;
  for (size_t i = 0; i < Doc.Registry().size(); i += 3) picked.push_back(Doc.Registry()[i].get());
  return picked;
}

#ifdef ORV_FUZZ_QT
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;

void PaintOnQt(std::string_view Html) {
  orv::fuzz::EnsureQtApplication();
  TTesseloQtCanvas canvas;
  TTesseloNativeContainer container(&canvas);
  // Relative addresses lead nowhere: the fuzzer reads no files.
  container.BaseUrl = "/nonexistent-fuzz-folder";
  container.ViewportWidth = kViewWidth;
  container.ViewportHeight = kViewHeight;
  const auto doc = TTesseloDocument::CreateFromString(Html, &container, {}, {});
  if (!doc->Root) return;
  // One picture for every input: a fresh one a paint cost more than most inputs (mapping and
  // first touch of its pages).
  static QImage image(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
  const auto paint = [&] {
    (void)doc->Render(kViewWidth);
    image.fill(Qt::white);
    canvas.BeginPaint(TesseloQtDeviceContext(image));
    doc->Draw(TesseloQtDeviceContext(image), 0, 0, nullptr);
    canvas.EndPaint();
  };
  paint();
  std::vector<TTesseloPosition> boxes;
  for (const bool on : {true, false}) {
    // Picked again after each paint: its layout frees the generated pieces that a restyle
    // replaced, as the view's own layout does.
    for (TTesseloElement* el : EveryThird(*doc)) el->SetPseudoClass(tsid_hover, on);
    (void)doc->Root->FindStylesChanges(boxes);
    paint();
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view html(reinterpret_cast<const char*>(Data), Size);
  {
    test::TRecordingContainer container;
    // The input is also the user sheet, so hostile CSS reaches the user cascade as well.
    const auto doc = TTesseloDocument::CreateFromString(html, &container, {}, html.substr(0, 256));
    if (!doc->Root) return 0;
    // Hover every third element and restyle, then leave them all again.
    const std::vector<TTesseloElement*> hovered = EveryThird(*doc);
    std::vector<TTesseloPosition> boxes;
    for (const bool on : {true, false}) {
      for (TTesseloElement* el : hovered) el->SetPseudoClass(tsid_hover, on);
      (void)doc->Root->FindStylesChanges(boxes);
    }
    (void)doc->CheckMediaChanged();
    (void)doc->Render(800);
    doc->Draw(0, 0, 0, nullptr);
  }
#ifdef ORV_FUZZ_QT
  PaintOnQt(html);
#endif
  return 0;
}
