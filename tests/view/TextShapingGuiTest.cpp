// Text measured and painted on the Qt canvas is shaped once per font and text, and fonts
// outlive the page that asked for them: what a user sees must stay exactly what a canvas
// seeing the page for the first time paints, and pages of many different colour emoji (whose
// face decodes a picture for every glyph it shapes) must cost about what plain text costs.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "html/css/Tesselo.UTF8.h"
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

// A page of 20,000 words of two characters each, drawn from the Count code points from First,
// nearly every word different; and a page of each of those characters once.
struct TWordsPage {
  std::string Words = "<body>", Every = "<body>";
  TWordsPage(char32_t First, uint32_t Count) {
    uint32_t seed = 7;
    const auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return First + (seed >> 16) % Count;
    };
    for (int w = 0; w < 20000; ++w) {
      AppendUtf8Char(Words, next());
      AppendUtf8Char(Words, next());
      Words += ' ';
    }
    for (uint32_t c = 0; c < Count; ++c) {
      AppendUtf8Char(Every, First + c);
      Every += ' ';
    }
  }
};

TEST_F(TextShapingGuiTest, ManyDifferentColourEmojiCostAboutWhatPlainTextCosts) {
  // Words of two pictographs against words of two Cyrillic letters (outlines of the test
  // font): as many words to shape, lay out and paint, as many of them different. The colour
  // emoji face decodes a picture for each glyph it shapes: shaped per word at every
  // measurement and paint, the pictographs took 26 times as long as the letters; shaped once
  // per word, about seventy times a plain page's CPU time. Shaped once per pictograph they
  // take 1.3 to 2.4 times as long as the letters (their pictures cost more to paint), on one
  // core or many, idle or busy; against a plain page of a few words repeated, which has next
  // to nothing to shape, they took 2 to 4 times its time, by machine. Each view has shown
  // every character of its page once before, and the process both pages, so that opening
  // the fonts, looking through the system's fonts for these characters and decoding each of
  // the 592 pictures once are not counted: that costs the same however long the page. Every
  // round takes fresh views, so that no round finds the words a round before shaped.
  const TWordsPage emoji(0x1F400, 0x250);  // animals, objects, faces, symbols
  const TWordsPage letters(0x400, 0x100);
  float emojiHeight = 0;
  TView().ShowFirstScreens(letters.Words + emoji.Every);
  const auto runs = orv::test::RunAgainstTwin(
      [&] {
        TView view;
        view.ShowFirstScreens(letters.Every);
        return view.ShowFirstScreens(letters.Words);
      },
      [&] {
        TView view;
        view.ShowFirstScreens(emoji.Every);
        const double seconds = view.ShowFirstScreens(emoji.Words);
        emojiHeight = view.Core.Document ? view.Core.Document->GetHeight() : 0;
        return seconds;
      },
      {4, 0.2});
  EXPECT_TRUE(runs.Within());
  EXPECT_GT(emojiHeight, 3000);
}

}  // namespace
}  // namespace orv::tesselo
