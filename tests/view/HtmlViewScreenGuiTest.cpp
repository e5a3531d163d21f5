// The HTML view hands its screen's colour depth and pixel ratio to the pages it shows, and
// asks their media queries again when it moves to another screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.HtmlView.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/QtApplication.h"

namespace orv::tesselo {
namespace {

class HtmlViewScreenGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TTesseloMediaFeatures Features(TTesseloNativeContainer& C) {
  TTesseloMediaFeatures m;
  C.GetMediaFeatures(m);
  return m;
}

TEST_F(HtmlViewScreenGuiTest, PagesSeeTheViewsScreen) {
  TTesseloHtmlView view;
  view.resize(200, 100);
  ASSERT_NE(view.screen(), nullptr);
  // What a container on the view's screen reports.
  TTesseloNativeContainer onScreen(nullptr);
  onScreen.SetScreen(view.screen());
  const TTesseloMediaFeatures expected = Features(onScreen);
  EXPECT_EQ(Features(*view.Core->Container).Color, expected.Color);
  EXPECT_EQ(Features(*view.Core->Container).Resolution, expected.Resolution);

  // A page shown as if on a screen of ratio 3 and 4 bits a colour, then moved to the view's
  // screen: its queries are answered by that screen and the page is laid out again.
  view.Core->Container->DevicePixelRatio = 3;
  view.Core->Container->ColorBits = 4;
  const std::string sheet = "#d{height:10px} @media (min-resolution:2dppx){#d{height:50px}} "
                            "@media (max-color:4){#c{height:30px}}";
  view.LoadFromString("<style>" + sheet + "</style><body style='margin:0'><div id=d></div><div id=c></div>", "");
  view.grab();
  TTesseloDocument* doc = view.GetDocument();
  ASSERT_NE(doc, nullptr);
  const auto height = [&](const char* Id) { return doc->GetElementById(Id)->GetRenderItem()->Pos.Height; };
  EXPECT_EQ(height("d"), 50);
  EXPECT_EQ(height("c"), 30);
  QEvent moved(QEvent::ScreenChangeInternal);
  QCoreApplication::sendEvent(&view, &moved);
  view.grab();
  EXPECT_EQ(Features(*view.Core->Container).Resolution, expected.Resolution);
  EXPECT_EQ(Features(*view.Core->Container).Color, expected.Color);
  EXPECT_EQ(height("d"), expected.Resolution >= 192 ? 50 : 10);
  EXPECT_EQ(height("c"), expected.Color <= 4 ? 30 : 0);
  EXPECT_TRUE(view.LastInputError.empty());
}

}  // namespace
}  // namespace orv::tesselo
