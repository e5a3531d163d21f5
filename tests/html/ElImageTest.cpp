// The image element: presentational attributes, the load request, its intrinsic size, what
// it paints, and images made by url() in generated content.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.ElImage.h"
#include "html/layout/Tesselo.RenderImage.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo::test {
namespace {

TTesseloElImage& Image(const TBuiltDocument& Built, const std::string& Id) {
  auto* image = dynamic_cast<TTesseloElImage*>(&Built.ById(Id));
  if (!image) throw std::runtime_error(Id + " is no image element");
  return *image;
}

TEST(ElImageTest, AttributesBecomeStyleAndDecideHowThePictureIsLoaded) {
  struct TCase {
    const char* Attributes;
    const char* Width;
    const char* Height;
    const char* Margins;  // left right top bottom
    const char* Load;     // the container call, "" for none
  };
  const TCase cases[] = {
      {"src=a.png width=100 height=50", "100px", "50px", "0 0 0 0", "LoadImage a.png redraw"},
      {"src=a.png width=50% height=' 20 '", "50%", "20px", "0 0 0 0", "LoadImage a.png redraw"},
      {"src=a.png width=100", "100px", "#0", "0 0 0 0", "LoadImage a.png layout"},
      {"src=a.png height=100", "#0", "100px", "0 0 0 0", "LoadImage a.png layout"},
      {"src=a.png", "#0", "#0", "0 0 0 0", "LoadImage a.png layout"},
      // CSS sizes count like the attributes; an author rule replaces an attribute.
      {"src=a.png style='width:10px;height:10px'", "10px", "10px", "0 0 0 0", "LoadImage a.png redraw"},
      {"src=a.png width=100 height=50 style='height:auto'", "100px", "#0", "0 0 0 0",
       "LoadImage a.png layout"},
      {"src=a.png hspace=10 vspace=4", "#0", "#0", "10px 10px 4px 4px", "LoadImage a.png layout"},
      // Pixel margins take whole non-negative numbers only.
      {"src=a.png hspace=-3 vspace=2.5", "#0", "#0", "0 0 0 0", "LoadImage a.png layout"},
      // Without src nothing is loaded.
      {"alt=x width=10 height=10", "10px", "10px", "0 0 0 0", ""},
      {"src='' width=10 height=10", "10px", "10px", "0 0 0 0", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Attributes);
    const TBuiltDocument built = Build(std::string("<img id=i ") + c.Attributes + ">");
    const TTesseloCssProperties& css = built.Css("i");
    EXPECT_EQ(DumpLength(css.Width), c.Width);
    EXPECT_EQ(DumpLength(css.Height), c.Height);
    EXPECT_EQ(DumpLength(css.MarginLeft) + " " + DumpLength(css.MarginRight) + " " + DumpLength(css.MarginTop) + " " +
                  DumpLength(css.MarginBottom),
              c.Margins);
    std::vector<std::string> loads;
    for (const std::string& line : built.Container->Log)
      if (line.rfind("LoadImage", 0) == 0) loads.push_back(line);
    EXPECT_EQ(loads, std::string(c.Load).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Load});
  }
}

TEST(ElImageTest, ContentSizeComesFromThePictureElseFromTheAlternativeText) {
  const TBuiltDocument built =
      Build("<img id=known src=a.png alt=ignored><img id=alt src=missing.png alt='no pic'>"
            "<img id=bare src=missing.png><img id=nosrc alt=xy>");
  built.Container->ImageSizes["a.png"] = {120, 80};
  struct TCase {
    const char* Id;
    TTesseloSize Size;
  };
  // The recording container measures 8 px per code point; the default 16 px font has a
  // 20 px line.
  const TCase cases[] = {{"known", {120, 80}}, {"alt", {48, 20}}, {"bare", {0, 0}}, {"nosrc", {16, 20}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    TTesseloSize size{7, 7};
    Image(built, c.Id).GetContentSize(size, 500);
    EXPECT_EQ(size.Width, c.Size.Width);
    EXPECT_EQ(size.Height, c.Size.Height);
  }
  // Without a container the size is 0 by 0.
  const TBuiltDocument bare = Build("<img id=i alt=text>", {}, false);
  TTesseloSize size{7, 7};
  Image(bare, "i").GetContentSize(size, 500);
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
}

// The picture calls of painting an image whose content box is 100 x 50 at (10.4, 20) in a
// parent at (5, 5), with 2 px padding and 3 px borders around it.
std::vector<std::string> PaintImage(const std::string& Html, const TTesseloPosition* Clip,
                                    TTesseloPosition Content = TTesseloPosition::Create(10.4f, 20, 100, 50)) {
  TBuiltDocument built = Build(Html);
  built.Container->ImageSizes["a.png"] = {40, 30};
  TTesseloElImage& image = Image(built, "i");
  TTesseloRenderImage item(&image);
  item.Pos = Content;
  item.EditPadding() = {2, 2, 2, 2};
  item.EditBorders() = {3, 3, 3, 3};
  built.Container->Log.clear();
  image.Draw(0, 5, 5, Clip, &item);
  std::vector<std::string> calls;
  for (const std::string& line : built.Container->Log)
    if (line.rfind("DrawImage", 0) == 0 || line.rfind("DrawText", 0) == 0) calls.push_back(line);
  return calls;
}

TEST(ElImageTest, PaintsThePictureInTheRoundedContentBoxOrItsAlternativeText) {
  const TTesseloPosition away = TTesseloPosition::Create(500, 500, 10, 10);
  const TTesseloPosition over = TTesseloPosition::Create(0, 0, 30, 30);
  struct TCase {
    const char* Html;
    const TTesseloPosition* Clip;
    std::vector<std::string> Calls;
  };
  const TCase cases[] = {
      // The picture fills the content box (snapped to whole pixels), not repeated.
      {"<img id=i src=a.png>", nullptr, {"DrawImage a.png clip 15,25 100x50 tile 15,25 100x50 repeat 3"}},
      {"<img id=i src=a.png>", &over, {"DrawImage a.png clip 15,25 100x50 tile 15,25 100x50 repeat 3"}},
      {"<img id=i src=a.png>", &away, {}},
      // Radii are resolved against the border box (110 x 60): 10% of each side.
      {"<img id=i src=a.png style='border-radius:10%'>",
       nullptr,
       {"DrawImage a.png clip 15,25 100x50 tile 15,25 100x50 repeat 3 radii 11,6 11,6 11,6 11,6"}},
      // A picture that is missing paints its alternative text in the element's colour.
      {"<img id=i src=missing.png alt='no pic' style='color:#0000ff'>",
       nullptr,
       {"DrawText no pic 0,0,255,255 at 15,25 100x50"}},
      {"<img id=i src=missing.png>", nullptr, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(PaintImage(c.Html, c.Clip), c.Calls);
  }
  // An empty content box paints nothing.
  EXPECT_TRUE(PaintImage("<img id=i src=a.png>", nullptr, TTesseloPosition::Create(0, 0, 0, 50)).empty());
}

TEST(ElImageTest, UrlInGeneratedContentMakesAnInlineBlockImage) {
  const TBuiltDocument built = Build(
      "<style>#a::before { content: url(\"pic.png\") } #b::before { content: url('') }</style>"
      "<p id=a>x</p><p id=b>y</p>");
  TTesseloElement* before = built.ById("a").GetElementBefore(false);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(before->Children().size(), 1u);
  auto* image = dynamic_cast<TTesseloElImage*>(before->Children()[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Src, "pic.png");
  EXPECT_EQ(image->GetTagName(), "img");
  EXPECT_EQ(image->GetDisplay(), kDisplayInlineBlock);
  EXPECT_EQ(built.Container->Count("LoadImage pic.png"), 1);
  // Empty quotes add nothing, so no ::before box is made.
  TTesseloElement* empty = built.ById("b").GetElementBefore(false);
  EXPECT_TRUE(empty == nullptr || empty->Children().empty());
}

TEST(ElImageTest, HiddenImagesGetNoRenderItem) {
  const TBuiltDocument built = Build("<img id=i src=a.png style='display:none'><img id=j src=a.png>");
  EXPECT_EQ(Image(built, "i").CreateRenderItem(nullptr), nullptr);
  std::unique_ptr<TTesseloRenderItem> item = Image(built, "j").CreateRenderItem(nullptr);
  EXPECT_NE(dynamic_cast<TTesseloRenderImage*>(item.get()), nullptr);
  EXPECT_EQ(Image(built, "j").DumpGetName(), "img src=\"a.png\"");
}

}  // namespace
}  // namespace orv::tesselo::test
