/*
 * Checks the content box that layout gives to replaced elements, for images and for form controls.
 * Each case is a row of style, natural size and expected size; it is turned into a small HTML
 * string, parsed with a container that supplies the test element, and the element's render item is
 * then laid out directly. The same element class serves both kinds, so differing results come from
 * the render item it creates. One further test covers margins, borders and padding around an
 * image.
 */
#include "html/layout/Tesselo.RenderImage.h"
#include "html/layout/Tesselo.RenderInput.h"

#include <gtest/gtest.h>

#include <string>

#include "html/css/Tesselo.CssProperties.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

// A replaced element whose natural size comes from its "nw" and "nh" attributes and whose
// render item is an image box (tag x-img) or a form-control box (tag x-input).
class TReplacedTag : public TTesseloHtmlTag {
 public:
  TReplacedTag(TTesseloDocument* Doc, bool IsImage) : TTesseloHtmlTag(Doc), FImage(IsImage) {}
  [[nodiscard]] bool IsReplaced() const override { return true; }
  void GetContentSize(TTesseloSize& Size, float) override {
    // A missing attribute counts as 0, but text that is not a number makes std::stof throw.
    Size.Width = std::stof(GetAttr("nw", "0"));
    Size.Height = std::stof(GetAttr("nh", "0"));
  }
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* Parent) override {
    std::unique_ptr<TTesseloRenderItem> item;
    if (FImage)
      item = std::make_unique<TTesseloRenderImage>(this);
    else
      item = std::make_unique<TTesseloRenderInput>(this);
    item->SetParentItem(Parent);
    return item;
  }

 private:
  bool FImage;
};

class TReplacedContainer : public test::TRecordingContainer {
 public:
  std::unique_ptr<TTesseloElement> CreateElement(const std::string& Tag, const TTesseloAttributes*,
                                                 TTesseloDocument* Doc) override {
    // Null for other tags, such as the enclosing div, leaves their creation to the document.
    if (Tag == "x-img" || Tag == "x-input") return std::make_unique<TReplacedTag>(Doc, Tag == "x-img");
    return nullptr;
  }
};

test::TBuiltDocument BuildReplaced(const std::string& Html) {
  test::TBuiltDocument built;
  // The document receives a raw pointer to the container, so the container is made first and both
  // are kept in one result.
  built.Container = std::make_unique<TReplacedContainer>();
  built.Doc = TTesseloDocument::CreateFromString(Html, built.Container.get(), {}, {});
  return built;
}

TTesseloContainingBlockContext Context(float Width, float Height, bool HeightAuto) {
  TTesseloContainingBlockContext cb;
  cb.Init();
  cb.Width = cb.RenderWidth = TTesseloTypedPixel::Create(Width, TTesseloCbcValueType::cbcvAbsolute);
  // The height value is passed even when marked auto; the mark is what stops percentages from
  // resolving. With width:80px;height:50% on a 200 x 100 image, auto gives 80 * 100 / 200 = 40,
  // while a definite 300 gives 150.
  cb.Height = TTesseloTypedPixel::Create(
      Height, HeightAuto ? TTesseloCbcValueType::cbcvAuto : TTesseloCbcValueType::cbcvAbsolute);
  return cb;
}

struct TSizeCase {
  const char* Style;
  float NaturalW, NaturalH;
  bool CbHeightAuto;
  float Width, Height;
};

// Lays the element out as Tag inside a 400 x 300 containing block; its content box.
TTesseloPosition LayOut(const char* Tag, const TSizeCase& C) {
  // The style sits between single quotes, so a case's style must not contain one.
  const std::string html = std::string("<div><") + Tag + " id=r nw=" + std::to_string(C.NaturalW) +
                           " nh=" + std::to_string(C.NaturalH) + " style='" + C.Style + "'></" + Tag + "></div>";
  const auto built = BuildReplaced(html);
  TTesseloRenderItem* item = built.ById("r").GetRenderItem();
  // ASSERT_NE needs a function returning void, so a missing item is reported here and an empty
  // position returned, which lets the remaining cases run.
  EXPECT_NE(item, nullptr);
  if (!item) return {};
  item->Render(0, 0, Context(400, 300, C.CbHeightAuto), nullptr, false);
  return item->Pos;
}

TEST(ReplacedBoxTest, ImageSizeFromNaturalAndSpecifiedSizes) {
  // One given dimension sets the other by the ratio, and limits keep it: max-width 50 gives 50 x
  // 25, then max-height 20 reduces that to 40 x 20. With both dimensions given, each is limited
  // separately, so 100 x 300 becomes 50 x 40.
  const TSizeCase cases[] = {
      {"", 200, 100, false, 200, 100},
      {"max-width:50px", 200, 100, false, 50, 25},
      {"max-width:50px;max-height:20px", 200, 100, false, 40, 20},
      {"max-height:25%", 200, 100, false, 150, 75},  // a percentage of the block's height
      {"max-width:calc(10% + 20px)", 200, 100, false, 60, 30},
      {"width:100px", 200, 100, false, 100, 50},
      {"height:60px", 200, 100, false, 120, 60},
      {"height:60px;max-height:40px", 200, 100, false, 80, 40},
      {"width:50%", 200, 100, false, 200, 100},
      {"width:300px;max-width:100px", 200, 100, false, 100, 50},
      {"width:80px;height:50%", 200, 100, true, 80, 40},  // unresolvable percentage: aspect ratio
      {"width:80px;height:50%", 200, 100, false, 80, 150},
      {"width:100px;height:30px", 200, 100, false, 100, 30},  // no aspect ratio
      {"width:100px;height:0", 200, 100, false, 100, 0},
      {"width:100px;height:300px;max-width:50px;max-height:40px", 200, 100, false, 50, 40},
      {"width:100px", 0, 0, false, 100, 0},  // no division by zero
      {"height:60px", 0, 0, false, 0, 60},
      {"min-width:500px;min-height:500px", 200, 100, false, 200, 100},  // images take no minimum sizes
  };
  for (const TSizeCase& c : cases) {
    const TTesseloPosition pos = LayOut("x-img", c);
    EXPECT_FLOAT_EQ(pos.Width, c.Width) << c.Style;
    EXPECT_FLOAT_EQ(pos.Height, c.Height) << c.Style;
  }
}

TEST(ReplacedBoxTest, ImageStoresItsNaturalOuterHeightAsLineHeightAndReturnsItsOuterWidth) {
  const auto built = BuildReplaced(
      "<div><x-img id=r nw=200 nh=100 style='height:30px;margin:3px 4px;padding:2px;border:1px solid #000'>"
      "</x-img></div>");
  TTesseloRenderItem* item = built.ById("r").GetRenderItem();
  const float outer = item->Render(10, 20, Context(400, 300, false), nullptr, false);
  EXPECT_FLOAT_EQ(item->Pos.Height, 30);
  // The width follows the specified height: 30 * 200 / 100.
  EXPECT_FLOAT_EQ(item->Pos.Width, 60);
  // Built from the natural height of 100, not the laid-out 30, giving 112.
  EXPECT_FLOAT_EQ(built.Css("r").LineHeightPx, 100 + 2 * (3 + 2 + 1));
  EXPECT_FLOAT_EQ(outer, 60 + 2 * (4 + 2 + 1));
  // Pos is the content box, so it lies inside the render origin by the left margin, padding and
  // border: 17.
  EXPECT_FLOAT_EQ(item->Pos.X, 10 + 4 + 2 + 1);
  EXPECT_FLOAT_EQ(item->Pos.Y, 20 + 3 + 2 + 1);
}

TEST(ReplacedBoxTest, FormControlSizeFromDrawnAndSpecifiedSizes) {
  // Unlike images, controls keep no aspect ratio: width:50% gives 200 and leaves the height at 22.
  // A zero height acts as if unset, and minimum and maximum sizes have no effect.
  const TSizeCase cases[] = {
      {"", 120, 22, false, 120, 22},
      {"width:50%", 120, 22, false, 200, 22},
      {"width:70px;height:40px", 120, 22, false, 70, 40},
      {"height:0", 120, 22, false, 120, 22},  // keeps the drawn height
      {"height:50%", 120, 22, false, 120, 150},
      {"max-width:10px;min-height:100px", 120, 22, false, 120, 22},
  };
  for (const TSizeCase& c : cases) {
    const TTesseloPosition pos = LayOut("x-input", c);
    EXPECT_FLOAT_EQ(pos.Width, c.Width) << c.Style;
    EXPECT_FLOAT_EQ(pos.Height, c.Height) << c.Style;
  }
}

}  // namespace
}  // namespace orv::tesselo
