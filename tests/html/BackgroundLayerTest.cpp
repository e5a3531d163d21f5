// Background layers: their count and kinds, the geometry of each (tile size, position,
// repeat, origin and clip boxes) and what painting them asks of the container.
#include <string>

#include <gtest/gtest.h>

#include "html/css/Tesselo.Background.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// A box whose padding box is 400 x 400 at (5, 5): content 380 x 380 at (15, 15), 10 px of
// padding and 5 px of border.
struct TBackgroundPage {
  // Declared before Item because Item is built on an element of this document. Members are
  // destroyed in reverse order, so the render item goes first and never outlives its element.
  TBuiltDocument Built;
  std::unique_ptr<TTesseloRenderBlock> Item;
  // The item is never laid out, so this box is given by hand and must agree with the constructor's
  // edges: 5 of border and 10 of padding put the content at 15. The border box is then 380 + 2 *
  // 15 = 410 wide, the figure seen in most clips below.
  TTesseloPosition Content = TTesseloPosition::Create(15, 15, 380, 380);

  // Style lands inside a double-quoted attribute, so it must not contain a double quote itself.
  explicit TBackgroundPage(const std::string& Style) : Built(Build("<div id=d style=\"" + Style + "\">x</div>")) {
    // These are the natural sizes the container reports for the images. The expected tiles are
    // computed from them, while unknown.png has no entry on purpose and its expected tile fills
    // the whole 400 x 400 origin box.
    Built.Container->ImageSizes["a.png"] = {200, 100};
    Built.Container->ImageSizes["b.png"] = {100, 50};
    Item = std::make_unique<TTesseloRenderBlock>(&Built.ById("d"));
    Item->EditPadding() = {10, 10, 10, 10};
    Item->EditBorders() = {5, 5, 5, 5};
  }
  const TTesseloBackground& Bg() const { return *Built.Css("d").Background; }
  // The container calls painting every layer makes, bottom layer first.
  std::vector<std::string> Paint() {
    // Clears anything logged earlier, so the result holds only the calls made by this painting.
    Built.Container->Log.clear();
    // Index 0 is the topmost layer and the colour, if there is one, has the last index, so
    // counting down paints from the bottom up.
    for (int32_t i = Bg().GetLayersNumber() - 1; i >= 0; --i) {
      TTesseloBackgroundLayer layer;
      // Each index below the layer count must yield a layer, even one whose tile has no area. Such
      // a layer is dropped only when drawn, which is why those cases expect an empty log rather
      // than a failure here.
      EXPECT_TRUE(Bg().GetLayer(i, TesseloBackgroundBoxOf(Built.ById("d"), *Item, Content), layer));
      Bg().DrawLayer(0, i, layer, *Built.Container, Built.Css("d").Color);
    }
    return Built.Container->Log;
  }
};

// Log lists the expected calls in painting order, so the bottom layer's call comes first.
struct TPaintCase {
  const char* Style;
  std::vector<std::string> Log;
};

TEST(BackgroundLayerTest, GeometryAndPaintingOfEachLayer) {
  // Tiles are worked out in the 400 x 400 padding box at (5, 5) unless the origin is changed. For
  // the 200 x 100 image, cover scales by the larger ratio, 400 / 100 = 4, giving 800 x 400;
  // contain takes the smaller, 2, giving 400 x 200. Percent positions share out the space left
  // over: for the 100 x 50 image, 100% gives 5 + (400 - 100) = 305 and 5 + (400 - 50) = 355, and
  // 50% gives 155 and 180. Repeat is logged as 0 for both axes, 1 for x, 2 for y and 3 for none.
  const TPaintCase cases[] = {
      {"background:red", {"DrawSolidFill 255,0,0,255 clip 0,0 410x410 tile 0,0 0x0 repeat 0"}},
      {"background:red; background-clip:content-box", {"DrawSolidFill 255,0,0,255 clip 15,15 380x380 tile 0,0 0x0 repeat 0"}},
      {"background:url(a.png) no-repeat", {"DrawImage a.png clip 0,0 410x410 tile 5,5 200x100 repeat 3"}},
      {"background:url(a.png); background-size:cover", {"DrawImage a.png clip 0,0 410x410 tile 5,5 800x400 repeat 0"}},
      {"background:url(a.png); background-size:contain", {"DrawImage a.png clip 0,0 410x410 tile 5,5 400x200 repeat 0"}},
      {"background:url(a.png); background-size:50% auto", {"DrawImage a.png clip 0,0 410x410 tile 5,5 200x100 repeat 0"}},
      {"background:url(a.png); background-size:auto 300px", {"DrawImage a.png clip 0,0 410x410 tile 5,5 600x300 repeat 0"}},
      {"background:url(a.png); background-size:100px 20px", {"DrawImage a.png clip 0,0 410x410 tile 5,5 100x20 repeat 0"}},
      {"background:url(unknown.png)", {"DrawImage unknown.png clip 0,0 410x410 tile 5,5 400x400 repeat 0"}},
      {"background:url(b.png) 100% 100% repeat-y", {"DrawImage b.png clip 0,0 410x410 tile 305,355 100x50 repeat 2"}},
      {"background:url(b.png) 50% 50% repeat-x", {"DrawImage b.png clip 0,0 410x410 tile 155,180 100x50 repeat 1"}},
      {"background:url(b.png) 20px 30px", {"DrawImage b.png clip 0,0 410x410 tile 25,35 100x50 repeat 0"}},
      {"background:url(b.png); background-origin:border-box; background-clip:padding-box",
       {"DrawImage b.png clip 5,5 400x400 tile 0,0 100x50 repeat 0"}},
      {"background:url(b.png) content-box", {"DrawImage b.png clip 15,15 380x380 tile 15,15 100x50 repeat 0"}},
      {"background-image:linear-gradient(red, blue); background-size:50% 50%",
       {"DrawLinearGradient clip 0,0 410x410 tile 5,5 200x200 repeat 0 points 2"}},
      {"background-image:radial-gradient(red, blue)", {"DrawRadialGradient clip 0,0 410x410 tile 5,5 400x400 repeat 0 points 2"}},
      {"background-image:conic-gradient(red, blue, red)",
       {"DrawConicGradient clip 0,0 410x410 tile 5,5 400x400 repeat 0 points 3"}},
      // A tile of zero width is not painted.
      {"background:url(a.png); background-size:0px 10px", {}},
      {"background-image:linear-gradient(red, blue); background-size:10px 0px", {}},
      // Several layers: the colour at the bottom, then the images from the last to the first;
      // the lists repeat (the third image takes the first repeat value again), and the colour
      // takes the last image's clip.
      {"background:url(a.png) no-repeat, url(b.png) repeat-x padding-box, linear-gradient(red, blue) no-repeat "
       "content-box #00ff00",
       {"DrawSolidFill 0,255,0,255 clip 15,15 380x380 tile 0,0 0x0 repeat 0",
        "DrawLinearGradient clip 15,15 380x380 tile 15,15 380x380 repeat 3 points 2",
        "DrawImage b.png clip 5,5 400x400 tile 5,5 100x50 repeat 1",
        "DrawImage a.png clip 0,0 410x410 tile 5,5 200x100 repeat 3"}},
      {"background-image:url(a.png), url(b.png), url(a.png); background-repeat:no-repeat, repeat-x",
       {"DrawImage a.png clip 0,0 410x410 tile 5,5 200x100 repeat 3",
        "DrawImage b.png clip 0,0 410x410 tile 5,5 100x50 repeat 1",
        "DrawImage a.png clip 0,0 410x410 tile 5,5 200x100 repeat 3"}},
  };
  for (const TPaintCase& c : cases) {
    SCOPED_TRACE(c.Style);
    TBackgroundPage page(c.Style);
    EXPECT_EQ(page.Paint(), c.Log);
  }
}

TEST(BackgroundLayerTest, LayerCountKindsAndEmptiness) {
  TBackgroundPage two("background:url(a.png), linear-gradient(red, blue) red");
  // Two images plus the colour make three layers, with the colour after the images whatever its
  // place in the declaration.
  EXPECT_EQ(two.Bg().GetLayersNumber(), 3);
  EXPECT_EQ(two.Bg().GetLayerType(0), TTesseloBackgroundLayerType::bgltImage);
  EXPECT_EQ(two.Bg().GetLayerType(1), TTesseloBackgroundLayerType::bgltLinear);
  EXPECT_EQ(two.Bg().GetLayerType(2), TTesseloBackgroundLayerType::bgltColor);
  EXPECT_EQ(two.Bg().GetLayerType(3), TTesseloBackgroundLayerType::bgltNone);
  EXPECT_EQ(two.Bg().GetLayerType(-1), TTesseloBackgroundLayerType::bgltNone);
  TTesseloBackgroundLayer layer;
  // An arbitrary mark that shows whether a failed GetLayer writes to its output. Index 3 equals
  // the count, so it is the first one out of range.
  layer.Repeat = 7;
  EXPECT_FALSE(two.Bg().GetLayer(3, TesseloBackgroundBoxOf(two.Built.ById("d"), *two.Item, two.Content), layer));
  EXPECT_EQ(layer.Repeat, 7);  // untouched
  EXPECT_FALSE(two.Bg().IsEmpty());

  TBackgroundPage none("");
  EXPECT_EQ(none.Bg().GetLayersNumber(), 0);
  EXPECT_TRUE(none.Bg().IsEmpty());
  TBackgroundPage clear("background-color:rgba(255,0,0,0)");
  // A fully transparent colour still counts as a layer, yet the background is empty. The layer
  // count therefore cannot stand in for IsEmpty.
  EXPECT_EQ(clear.Bg().GetLayersNumber(), 1);
  EXPECT_TRUE(clear.Bg().IsEmpty());
}

// A container that fails every paint, as a back end out of resources would.
class TFailingContainer : public TRecordingContainer {
 public:
  // The three overrides match the three kinds of layer in the test below. A radial or conic
  // gradient would still reach the recording base class and not throw.
  void DrawImage(uint64_t, const TTesseloBackgroundLayer&, const std::string&, const std::string&) override {
    throw std::runtime_error("image");
  }
  void DrawSolidFill(uint64_t, const TTesseloBackgroundLayer&, TTesseloWebColor) override {
    throw std::runtime_error("fill");
  }
  void DrawLinearGradient(uint64_t, const TTesseloBackgroundLayer&, const TTesseloLinearGradientLayer&) override {
    throw std::runtime_error("gradient");
  }
};

TEST(BackgroundLayerTest, ImageAndColourCarriersOnlyForTheirOwnLayers) {
  TBackgroundPage page("background:url(a.png), linear-gradient(red, blue) #ff0000");
  const TTesseloBackground& bg = page.Bg();
  // The range takes in one index before the first layer and one past the last. Index 1 is the
  // gradient, which must give neither an image nor a colour carrier.
  for (const int32_t index : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(index);
    const auto image = bg.GetImageLayer(index);
    const auto color = bg.GetColorLayer(index);
    EXPECT_EQ(image != nullptr, index == 0);
    EXPECT_EQ(color != nullptr, index == 2);
    if (image) {
      EXPECT_EQ(image->Url, "a.png");
      EXPECT_EQ(image->BaseUrl, bg.BaseUrl);
    }
    if (color) {
      EXPECT_EQ(color->Color, TTesseloWebColor::Create(255, 0, 0, 255));
    }
  }
  // What a layer's draw made is freed when the container fails (the sanitizer build sees a
  // leak otherwise).
  TFailingContainer failing;
  for (int32_t i = 0; i < bg.GetLayersNumber(); ++i) {
    TTesseloBackgroundLayer layer;
    // ASSERT rather than EXPECT, since drawing a layer that was never filled in would say nothing
    // about the exception.
    ASSERT_TRUE(bg.GetLayer(i, TesseloBackgroundBoxOf(page.Built.ById("d"), *page.Item, page.Content), layer));
    // The container's exception must come out of DrawLayer unchanged in type, neither swallowed
    // nor replaced.
    EXPECT_THROW(bg.DrawLayer(0, i, layer, failing, TTesseloWebColor::Create(0, 0, 0, 255)), std::runtime_error);
  }
}

TEST(BackgroundLayerTest, RadiiFollowTheBorderBoxAndTheRootIsMarked) {
  TBackgroundPage page("background:red; border-radius:10% 20px");
  TTesseloBackgroundLayer layer;
  ASSERT_TRUE(page.Bg().GetLayer(0, TesseloBackgroundBoxOf(page.Built.ById("d"), *page.Item, page.Content), layer));
  // The percentage is taken of the border box: 10% of 410 is 41, where the padding box would give
  // 40 and the content box 38. The 20px radius stays as it is.
  EXPECT_FLOAT_EQ(layer.Radii.TopLeftX, 41);
  EXPECT_FLOAT_EQ(layer.Radii.TopRightX, 20);
  EXPECT_FALSE(layer.IsRoot);
  TTesseloElement* root = page.Built.Doc->Root;
  // The item and content box are the same as before and only the element differs, so the change in
  // IsRoot can come from nothing but the element passed.
  ASSERT_TRUE(page.Bg().GetLayer(0, TesseloBackgroundBoxOf(*root, *page.Item, page.Content), layer));
  EXPECT_TRUE(layer.IsRoot);
}

}  // namespace
}  // namespace orv::tesselo::test
