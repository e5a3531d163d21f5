// Text measured and painted on the Qt canvas is shaped once per font and text, and fonts
// outlive the page that asked for them: what a user sees must stay exactly what a canvas
// seeing the page for the first time paints, and pages of many different colour emoji (whose
// face decodes a picture for every glyph it shapes) must cost about what plain text costs.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.HtmlView.Base.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TwinRuns.h"

namespace orv::tesselo {
namespace {

class TextShapingGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { orv::test::EnsureQApplicationWithTestFonts(); }
};

// The page laid out 600 px wide on Canvas and its top 600 x 400 painted.
QImage PaintPage(TTesseloQtCanvas& Canvas, const std::string& Html) {
  TTesseloNativeContainer container(&Canvas);
  container.ViewportWidth = 600;
  container.ViewportHeight = 400;
  const auto doc = TTesseloDocument::CreateFromString(Html, &container, {}, {});
  doc->Render(600);
  QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  Canvas.BeginPaint(TesseloQtDeviceContext(image));
  doc->Draw(TesseloQtDeviceContext(image), 0, 0, nullptr);
  Canvas.EndPaint();
  return image;
}

// Text in the test fonts, in sizes, weights and styles, small capitals and characters the
// face lacks (Qt's fallback faces).
std::string TextPage(int FirstSize) {
  std::string s = "<body style='margin:4px;font-family:\"DejaVu Sans\"'>";
  for (int i = 0; i < 12; ++i) {
    const int size = FirstSize + 3 * i;
    s += "<p style='margin:0;font-size:" + std::to_string(size) + "px" + (i % 3 == 1 ? ";font-weight:bold" : "") +
         (i % 4 == 2 ? ";font-style:italic" : "") + (i % 5 == 3 ? ";font-variant:small-caps" : "") +
         "'>Wave AV To ßtraße 漢字 \xF0\x9F\x98\x80\xF0\x9F\x90\xB1 size " + std::to_string(size) + "</p>";
  }
  return s;
}

TEST_F(TextShapingGuiTest, PagesAfterOthersOnOneCanvasPaintAsOnAFreshCanvas) {
  // One canvas shows page after page, as the view does: fonts and shaped texts of earlier
  // pages are reused, and more fonts than the canvas keeps idle are released on the way.
  // Each page must paint exactly as a canvas that never saw another page paints it.
  TTesseloQtCanvas shared;
  for (const int first : {10, 11, 10, 40, 70, 10, 11}) {
    SCOPED_TRACE(first);
    const std::string page = TextPage(first);
    TTesseloQtCanvas fresh;
    const QImage expected = PaintPage(fresh, page);
    EXPECT_TRUE(PaintPage(shared, page) == expected);
    // And again from its own store.
    EXPECT_TRUE(PaintPage(shared, page) == expected);
  }
}

// A view core on its own canvas, 800 x 600.
struct TView {
  TTesseloQtCanvas Canvas;
  TTesseloHtmlViewCore Core{&Canvas};
  TView() {
    Core.HostGetViewWidth = [] { return 800.0f; };
    Core.HostGetViewHeight = [] { return 600.0f; };
    Core.HostGetScaleFactor = [] { return 1.0f; };
    Core.HostInvalidate = [] {};
    Core.HostGetTickCount = [] { return uint64_t(1000); };
  }
  // Loads Html, paints its first screens (each twice, as a view repaints) and returns the
  // CPU seconds it took.
  double ShowFirstScreens(const std::string& Html) {
    return orv::test::CpuSecondsTaken([&] {
      Core.LoadFromString(Html, "");
      QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
      for (int screen = 0; screen < 5; ++screen) {
        Core.SetScrollY(float(screen * 600));
        for (int paint = 0; paint < 2; ++paint) Core.HandlePaint(TesseloQtDeviceContext(image));
      }
    });
  }
};

TEST_F(TextShapingGuiTest, ManyDifferentColourEmojiCostAboutWhatPlainTextCosts) {
  // 20,000 words of two pictographs each, nearly every word different, against a plain page
  // of the same size. The colour emoji face decodes a picture for each glyph it shapes:
  // shaped per word at every measurement and paint, these took about eight times as long as
  // the plain page; shaped once per word, about seventy times its CPU time (6.8 s against
  // 0.1 s); shaped once per pictograph, three to four times, within the bound because the
  // plain page counts as at least 0.2 s. Each view has shown its kind of page before (every
  // pictograph once), so that opening the fonts and decoding each of the 592 pictures once is
  // not counted: that costs the same however long the page. Every round takes fresh views, so
  // that no round finds the words a round before shaped.
  std::string emoji = "<body>";
  uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return char32_t(0x1F400 + (seed >> 16) % 0x250);  // animals, objects, faces, symbols
  };
  const auto utf8 = [](char32_t C) {
    return std::string{char(0xF0 | (C >> 18)), char(0x80 | ((C >> 12) & 0x3F)), char(0x80 | ((C >> 6) & 0x3F)),
                       char(0x80 | (C & 0x3F))};
  };
  for (int w = 0; w < 20000; ++w) emoji += utf8(next()) + utf8(next()) + " ";
  const std::string sentence = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>";
  std::string plain = "<body>";
  while (plain.size() < emoji.size()) plain += sentence;
  std::string every = "<body>";
  for (char32_t c = 0x1F400; c < 0x1F650; ++c) every += utf8(c) + " ";
  float emojiHeight = 0;
  const auto runs = orv::test::RunAgainstTwin(
      [&] {
        TView view;
        view.ShowFirstScreens("<body>" + sentence);
        return view.ShowFirstScreens(plain);
      },
      [&] {
        TView view;
        view.ShowFirstScreens(every);
        const double seconds = view.ShowFirstScreens(emoji);
        emojiHeight = view.Core.Document ? view.Core.Document->GetHeight() : 0;
        return seconds;
      },
      {4, 0.2});
  EXPECT_TRUE(runs.Within());
  EXPECT_GT(emojiHeight, 3000);
}

}  // namespace
}  // namespace orv::tesselo
