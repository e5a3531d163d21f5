// Hostile documents finish in bounded time and memory and leave the canvas balanced:
// entity bombs, deep nesting, use fan-out, markers and patterns that use themselves, tiny
// pattern tiles, SVG images that draw themselves and numbers at the edge of the float range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/html/svg/SvgRecordingCanvas.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using test::TSvgRecordingCanvas;
using test::TSvgTraceRenderer;

struct TPaint {
  bool Ok = false;
  float W = 0, H = 0;
  int64_t Calls = 0;
  int64_t Shapes = 0;
  int64_t DocumentBytes = 0;
};

// Parses and paints Text twice (the budget is per paint), checking that every bracket closed;
// shapes are stand-ins, or drawn by the renderer itself with RealShapes. Painted on Canvas
// when given, with image files read from ImageFolder.
TPaint ParseAndPaint(const std::string& Text, bool RealShapes = false, TSvgRecordingCanvas* Canvas = nullptr,
                     const std::string& ImageFolder = {}) {
  TSvgRecordingCanvas own;
  TSvgRecordingCanvas& canvas = Canvas ? *Canvas : own;
  canvas.MaxCalls = 64;
  std::unique_ptr<TTesseloSvgCanvasRenderer> renderer =
      RealShapes ? std::make_unique<TTesseloSvgCanvasRenderer>(&canvas) : std::make_unique<TSvgTraceRenderer>(&canvas);
  TTesseloSvgCanvasRenderer& r = *renderer;
  r.ImageBaseDirectory = ImageFolder;
  TPaint p;
  p.Ok = r.ParseSvg(Text.data(), int32_t(Text.size()), p.W, p.H);
  if (!p.Ok) return p;
  for (int pass = 0; pass < 2; ++pass) {
    canvas.CallCount = 0;
    r.RenderToRect(0, 0, 100, 100);
    EXPECT_EQ(canvas.SaveDepth, 0);
    EXPECT_EQ(canvas.OpacityDepth, 0);
    EXPECT_EQ(canvas.MaskDepth, 0);
    EXPECT_EQ(r.UseDepth, 0);
  }
  p.Calls = canvas.CallCount;
  return p;
}

std::string Repeat(const std::string& S, int N) {
  std::string r;
  r.reserve(S.size() * size_t(N));
  for (int i = 0; i < N; ++i) r += S;
  return r;
}

TEST(SvgHostile, EntityBombsDoNotExpandExponentially) {
  // Each entity names the previous one ten times: expanding inserted text would give 10^9
  // copies of "lol".
  std::string doc = "<!DOCTYPE svg [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"" + Repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">";
  }
  doc += "]><svg><text>&lol9;</text></svg>";
  std::string text = doc;
  ExpandDoctypeEntities(text, 0, doc.find("]>") + 1);
  EXPECT_LT(text.size(), doc.size());
  EXPECT_NE(text.find("&lol8;&lol8;"), std::string::npos);
  EXPECT_TRUE(ParseAndPaint(doc).Ok);
}

TEST(SvgHostile, EntityExpansionStopsAtTheGrowthLimit) {
  // A 4 KiB value used 100,000 times would add about 400 MB.
  const std::string value(4096, 'x');
  const std::string head = "<!DOCTYPE svg [<!ENTITY big \"" + value + "\">]>";
  const std::string doc = head + "<svg a='" + Repeat("&big;", 100000) + "'/>";
  std::string text = doc;
  ExpandDoctypeEntities(text, 0, head.size() - 1);
  const size_t rest = doc.size() - head.size();
  EXPECT_LE(text.size(), rest + kXmlMaxEntityGrowth);
  EXPECT_GT(text.size(), rest + kXmlMaxEntityGrowth - value.size() - 8);
  // References past the limit stay as written, and the text stays well formed around them.
  EXPECT_EQ(text.substr(text.size() - 8), "&big;'/>");
  EXPECT_TRUE(ParseAndPaint(doc).Ok);
}

TEST(SvgHostile, HundredThousandNestedGroups) {
  const int n = 100000;
  const std::string doc = "<svg>" + Repeat("<g opacity='0.5'>", n) + "<rect/>" + Repeat("</g>", n) + "</svg>";
  const TPaint p = ParseAndPaint(doc);
  ASSERT_TRUE(p.Ok);
  // Only the groups within the reader's depth are drawn, four calls each (save, push
  // opacity and their pops), and nothing for the dropped rect.
  EXPECT_LE(p.Calls, int64_t(kXmlMaxDepth) * 4 + 8);
  // Unclosed, the same nesting is read and freed just as well.
  EXPECT_TRUE(ParseAndPaint("<svg>" + Repeat("<g>", n)).Ok);
}

TEST(SvgHostile, UseFanOutStaysWithinTheElementBudget) {
  // Ten levels that each use the next ten times: 10^10 rectangles without a budget.
  std::string doc = "<svg><defs><g id='l0'><rect/></g>";
  for (int i = 1; i <= 10; ++i) {
    doc += "<g id='l" + std::to_string(i) + "'>" + Repeat("<use href='#l" + std::to_string(i - 1) + "'/>", 10) +
           "</g>";
  }
  doc += "</defs><use href='#l10'/></svg>";
  const TPaint p = ParseAndPaint(doc);
  ASSERT_TRUE(p.Ok);
  EXPECT_GT(p.Calls, 1000);
  // Every element costs at most a handful of canvas calls.
  EXPECT_LT(p.Calls, kSvgMaxElementsPerPaint * 16);
}

TEST(SvgHostile, AttributesReadCountAgainstTheBudget) {
  // A rectangle used 100,000 times through fan-out, once plain and once with 2000 attributes:
  // every property read used to scan them all, for each use (over 10^10 comparisons).
  const auto fanOut = [](const std::string& Attributes) {
    std::string doc = "<svg><defs><rect id='l0' width='1' height='1'" + Attributes + "/>";
    for (int i = 1; i <= 5; ++i) {
      doc += "<g id='l" + std::to_string(i) + "'>" + Repeat("<use href='#l" + std::to_string(i - 1) + "'/>", 10) +
             "</g>";
    }
    return doc + "</defs><use href='#l5'/></svg>";
  };
  std::string attributes;
  for (int i = 0; i < 2000; ++i) attributes += " data-" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const TPaint plain = ParseAndPaint(fanOut(""));
  const TPaint heavy = ParseAndPaint(fanOut(attributes));
  ASSERT_TRUE(plain.Ok);
  ASSERT_TRUE(heavy.Ok);
  // Each of the heavy rectangles costs as much as 2000 / kSvgAttributesPerWorkUnit plain ones.
  EXPECT_GT(heavy.Calls, 100);
  EXPECT_LT(heavy.Calls * 20, plain.Calls);
}

TEST(SvgHostile, UseChainsThroughDeepGroupsStopAtTheRenderDepth) {
  // Each level nests 200 groups and uses the next level: the use limit alone would allow
  // about 2,000 nested render calls.
  std::string doc = "<svg><defs>";
  for (int i = 0; i < 10; ++i) {
    doc += "<g id='d" + std::to_string(i) + "'>" + Repeat("<g>", 200) + "<use href='#d" + std::to_string(i + 1) +
           "'/>" + Repeat("</g>", 200) + "</g>";
  }
  doc += "<rect id='d10'/></defs><use href='#d0'/></svg>";
  const TPaint p = ParseAndPaint(doc);
  ASSERT_TRUE(p.Ok);
  EXPECT_LE(p.Calls, int64_t(kSvgMaxRenderDepth) * 4);
}

TEST(SvgHostile, ExtremeNumbers) {
  const char* docs[] = {
      "<svg width='1e38' height='Inf' viewBox='0 0 Inf NaN'><rect/></svg>",
      "<svg width='-Inf' height='NaN'><g transform='scale(1e38) rotate(Inf) skewX(NaN) translate(1e39)' "
      "opacity='NaN'><rect x='Inf' y='-1e38' fill='rgb(1e38, Inf, -1e38)' fill-opacity='+Inf' "
      "stroke='red' stroke-opacity='+NaN' stroke-width='1e38' stroke-dasharray='1e38 Inf'/></g></svg>",
      "<svg viewBox='0 0 1e-38 1e-38'><svg width='1e38' height='1e38' viewBox='0 0 1e-38 1e-38'><rect/></svg>"
      "<use href='#s' width='Inf' height='1e38'/><symbol id='s' viewBox='0 0 NaN 1'/></svg>",
      "<svg><text font-size='1e38' font-weight='+Inf' baseline-shift='+Inf%' font='+NaN 1e38px x'/></svg>",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    for (const bool real : {false, true}) {
      const TPaint p = ParseAndPaint(d, real);
      ASSERT_TRUE(p.Ok);
      EXPECT_TRUE(std::isfinite(p.W) && p.W > 0);
      EXPECT_TRUE(std::isfinite(p.H) && p.H > 0);
    }
  }
  // Geometry, paint servers and text with numbers that are not finite or out of range.
  const char* drawn[] = {
      "<svg><path d='M 0 0 A 1e38 1e-38 Inf 1 1 NaN 1e38 a -1e38 1e38 1e38 1 0 1e-38 1e-38 Q 1e39 0 0 0 T Inf 0'/>"
      "<rect width='Inf' height='1e38' rx='NaN'/><circle r='1e38'/><ellipse rx='Inf' ry='1'/>"
      "<polyline points='1e39 0 -1e39 1e-39 0' stroke='red' marker-end='url(#m)'/>"
      "<marker id='m' markerWidth='Inf' viewBox='0 0 1e-38 NaN' refX='1e38'><rect width='1' height='1'/></marker></svg>",
      "<svg><linearGradient id='g' x2='Inf' gradientTransform='scale(1e38)'><stop offset='NaN'/>"
      "<stop offset='1e38' stop-opacity='-Inf'/></linearGradient>"
      "<radialGradient id='r' r='NaN' gradientTransform='matrix(Inf 0 0 NaN 0 0)'><stop/><stop offset='1'/>"
      "</radialGradient><rect width='1e38' height='1' fill='url(#g)' stroke='url(#r)'/>"
      "<pattern id='p' width='1e-38' height='NaN' viewBox='0 0 Inf 0'><rect/></pattern>"
      "<pattern id='q' patternUnits='userSpaceOnUse' width='1e-30' height='1e-30' patternTransform='scale(1e30)'>"
      "<rect width='1' height='1'/></pattern><rect width='1e38' height='1e38' fill='url(#p)'/>"
      "<rect width='100' height='100' fill='url(#q)'/></svg>",
      "<svg><text x='Inf' y='NaN' dx='1e38em' font-size='1e38' letter-spacing='NaN'>a<tspan x='1e38 Inf NaN' "
      "y='NaN'>abc</tspan><tspan x='NaN' dy='Inf'>b</tspan></text></svg>",
  };
  for (const char* d : drawn) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(ParseAndPaint(d, true).Ok);
  }
}

TEST(SvgHostile, MarkersThatUseThemselvesEnd) {
  const char* docs[] = {
      // Directly, with a start and an end marker at every level: 2^depth without a limit.
      "<svg><marker id='m'><path d='M0 0 L 1 1' stroke='black' marker-start='url(#m)' marker-end='url(#m)'/>"
      "</marker><path d='M0 0 L 9 9' stroke='black' marker-end='url(#m)'/></svg>",
      // Through another marker, and through the marker shorthand and use.
      "<svg><marker id='a'><use href='#pb'/></marker><marker id='b'><line x2='1' stroke='red' marker='url(#a)'/>"
      "</marker><path id='pb' d='M0 0 L 1 0' stroke='red' marker='url(#b)'/>"
      "<line x2='5' stroke='black' marker-start='url(#a)'/></svg>",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    const TPaint p = ParseAndPaint(d, true);
    ASSERT_TRUE(p.Ok);
    EXPECT_GT(p.Calls, 20);
    // Two markers per level to the marker depth, a few dozen calls each.
    EXPECT_LT(p.Calls, (int64_t(2) << kSvgMaxMarkerDepth) * 200);
  }
}

TEST(SvgHostile, PatternsThatUseThemselvesAndTinyTiles) {
  const char* docs[] = {
      // Tiles filled with the pattern itself: three levels of 62,500 tiles each without a budget.
      "<svg><pattern id='p' patternUnits='userSpaceOnUse' width='0.4' height='0.4'>"
      "<rect width='1' height='1' fill='url(#p)'/></pattern><rect width='100' height='100' fill='url(#p)'/></svg>",
      // Two patterns filling each other, through href chains that loop.
      "<svg><pattern id='a' href='#b' width='0.01' height='0.01'><rect width='9' height='9' fill='url(#b)'/></pattern>"
      "<pattern id='b' href='#a' width='0.01' height='0.01'><circle r='9' fill='url(#a)'/></pattern>"
      "<rect width='100' height='100' fill='url(#a)'/></svg>",
      // Far too many tiles: nothing drawn inside the shape.
      "<svg><pattern id='t' patternUnits='userSpaceOnUse' width='1e-6' height='1e-6'><rect width='1' height='1'/>"
      "</pattern><rect width='100' height='100' fill='url(#t)'/></svg>",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    const TPaint p = ParseAndPaint(d, true);
    ASSERT_TRUE(p.Ok);
    // Every tile or element costs a bounded number of calls.
    EXPECT_LT(p.Calls, kSvgMaxElementsPerPaint * 24);
  }
}

// Counts the images drawn, which the recording canvas does not log.
class TImageCountingCanvas : public TSvgRecordingCanvas {
 public:
  int64_t ImagesDrawn = 0;
  void DrawImage(uint64_t, float, float, float, float) override { ++ImagesDrawn; }
};

// Real shapes, and an image for the href "ok".
class TImageRenderer : public TTesseloSvgCanvasRenderer {
 public:
  using TTesseloSvgCanvasRenderer::TTesseloSvgCanvasRenderer;

 protected:
  uint64_t LoadImageFromHref(const std::string& Href) override { return Href == "ok" ? 7 : 0; }
};

TEST(SvgHostile, APictureThatFailsToLoadIsDecodedOnce) {
  // Pattern tiles and uses draw the same picture again and again: one the canvas refuses used
  // to be decoded and offered again each time.
  class TRefusingCanvas : public TSvgRecordingCanvas {
   public:
    int Offered = 0;
    uint64_t LoadImageFromStream(std::span<const uint8_t>) override {
      ++Offered;
      return 0;
    }
  } canvas;
  TTesseloSvgCanvasRenderer r(&canvas);
  const std::string doc =
      "<svg>" + Repeat("<image width='4' height='4' href='data:image/png;base64,iVBORw0KGgo='/>", 500) + "</svg>";
  float w = 0, h = 0;
  ASSERT_TRUE(r.ParseSvg(doc.data(), int32_t(doc.size()), w, h));
  r.RenderToRect(0, 0, 100, 100);
  r.RenderToRect(0, 0, 100, 100);
  EXPECT_EQ(canvas.Offered, 1);
}

TEST(SvgHostile, PatternImageTilesCountAgainstTheBudget) {
  // Tiles of one unit whose content fills with the same pattern: at the innermost level
  // 10,000 image tiles for every tile above, 10^13 in all without the budget.
  TImageCountingCanvas canvas;
  TImageRenderer r(&canvas);
  const std::string tiles = "<svg><pattern id='p' width='1' height='1' patternUnits='userSpaceOnUse'>"
                            "<image x='0.5' width='0.5' height='0.5' href='ok'/>"
                            "<rect width='100' height='100' fill='url(#p)'/></pattern>"
                            "<rect width='300' height='300' fill='url(#p)'/></svg>";
  float w = 0, h = 0;
  ASSERT_TRUE(r.ParseSvg(tiles.data(), int32_t(tiles.size()), w, h));
  r.RenderToRect(0, 0, 300, 300);
  EXPECT_EQ(canvas.SaveDepth, 0);
  EXPECT_GT(canvas.ImagesDrawn, 1000);
  EXPECT_LE(canvas.ImagesDrawn, kSvgMaxElementsPerPaint);
}

TEST(SvgHostile, ClipPathChildrenCountAgainstTheBudget) {
  // 2000 clipped elements each emit the clip path's 2000 children (a call each here): 4
  // million without a budget. With it the emitted children fill the budget and the elements
  // after that are not drawn.
  std::string doc = "<svg><clipPath id='c'>" + Repeat("<rect x='1' width='3' height='3'/>", 2000) + "</clipPath>" +
                    Repeat("<rect width='9' height='9' clip-path='url(#c)'/>", 2000) + "</svg>";
  const TPaint p = ParseAndPaint(doc);
  ASSERT_TRUE(p.Ok);
  EXPECT_GT(p.Calls, kSvgMaxElementsPerPaint / kSvgClipChildWork / 2);
  EXPECT_LT(p.Calls, kSvgMaxElementsPerPaint * 2);
}

TEST(SvgHostile, StyleRulesAndClassListsStayBounded) {
  // 600 selectors naming one class, 40 times: the rule used to join 24,000 bodies.
  const std::string body = "{" + Repeat("fill:red;stroke:blue;", 40) + "}";
  std::string css = Repeat(Repeat(".a,", 600) + ".a" + body, 40);
  // More distinct selectors than the rule limit.
  for (int i = 0; i < 2 * kSvgMaxStyleRules; ++i) css += ".c" + std::to_string(i) + "{fill:blue}";
  const std::string doc = "<svg><style>" + css + "</style><rect id='r' class='" + Repeat("a ", 2000) +
                          "' width='9' height='9'/><rect id='late' class='c" +
                          std::to_string(2 * kSvgMaxStyleRules - 1) + "' width='9' height='9'/></svg>";
  TSvgRecordingCanvas canvas;
  TSvgTraceRenderer r(&canvas);
  float w = 0, h = 0;
  ASSERT_TRUE(r.ParseSvg(doc.data(), int32_t(doc.size()), w, h));
  ASSERT_TRUE(r.StyleRules);
  EXPECT_LE(int64_t(r.StyleRules->size()), kSvgMaxStyleRules);
  for (const auto& [key, rule] : *r.StyleRules) EXPECT_LE(int64_t(rule.size()), kSvgMaxStyleRuleBytes);
  // Naming the class again adds nothing: the element's style is the rule once.
  const std::string style = r.ResolveNodeStyle(r.IdMap->at("r"));
  EXPECT_EQ(style, r.StyleRules->at("a"));
  EXPECT_EQ(TTesseloSvgRendererBase::ParseStyleAttribute(style, "fill"), "red");
  // The rule past the limit is ignored.
  EXPECT_EQ(r.ResolveNodeStyle(r.IdMap->at("late")), "");
  EXPECT_TRUE(ParseAndPaint(doc).Ok);
}

TEST(SvgHostile, DocumentsOfTooManyElementsDoNotLoad) {
  // An entity of 2000 groups used 1100 times: 2.2 million elements.
  const std::string bomb = "<!DOCTYPE svg [<!ENTITY g \"" + Repeat("<g/>", 2000) + "\">]><svg>" +
                           Repeat("&g;", 1100) + "</svg>";
  EXPECT_FALSE(ParseAndPaint(bomb).Ok);
  EXPECT_FALSE(ParseAndPaint("<svg>" + Repeat("<g/>", int(kSvgMaxDocumentElements)) + "</svg>").Ok);
  EXPECT_TRUE(ParseAndPaint("<svg>" + Repeat("<g/>", int(kSvgMaxDocumentElements) - 1) + "</svg>").Ok);
}

// Loads files as SVG images that a renderer on this canvas draws whenever the image is drawn,
// reading image files from the image's own folder, as the Qt canvas does.
class TSvgImageCanvas : public TSvgRecordingCanvas {
 public:
  std::vector<std::unique_ptr<TTesseloSvgCanvasRenderer>> Images;
  int Loads = 0;
  int Depth = 0, MaxDepth = 0;

  uint64_t LoadImage(const std::string& File) override {
    ++Loads;
    const std::string text = orv::test::ReadFile(File);
    auto image = std::make_unique<TTesseloSvgCanvasRenderer>(this);
    image->ImageBaseDirectory = std::filesystem::path(File).parent_path().string();
    float w = 0, h = 0;
    if (!image->ParseSvg(text.data(), int32_t(text.size()), w, h)) return 0;
    Images.push_back(std::move(image));
    return Images.size();
  }
  void DrawImage(uint64_t Image, float X, float Y, float W, float H) override {
    MaxDepth = std::max(MaxDepth, ++Depth);
    Images.at(Image - 1)->RenderToRect(X, Y, W, H);
    --Depth;
  }
};

TEST(SvgHostile, SvgImagesThatDrawThemselvesEnd) {
  // Hrefs that all name the same file, each loaded on its own: "self.svg", "./self.svg", ...
  const auto selves = [](int N, const std::string& Extra) {
    std::string doc = "<svg width='10' height='10'><defs>" + Extra + "</defs><rect width='9' height='9'/>";
    std::string href = "self.svg";
    for (int i = 0; i < N; ++i, href = "./" + href) doc += "<image href='" + href + "' width='5' height='5'/>";
    return doc + "</svg>";
  };
  struct TCase {
    const char* Name;
    std::string Doc;
    int MaxLoads;
  };
  const TCase cases[] = {
      {"one image of itself", selves(1, ""), kSvgMaxImageNesting},
      // 300 images a level: 300^3 documents drawn without a budget shared by the levels.
      {"fan-out", selves(300, ""), 2 * int(kSvgMaxElementsPerPaint / 300)},
      // Large documents: every load of 20,000 elements counts against the paint's budget.
      {"large documents", selves(100, Repeat("<desc/>", 20000)), 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    orv::test::TTempDir dir;
    const std::filesystem::path file = dir.Path() / "self.svg";
    orv::test::WriteBytes(file, std::vector<uint8_t>(c.Doc.begin(), c.Doc.end()));
    TSvgImageCanvas canvas;
    const TPaint p = ParseAndPaint(c.Doc, true, &canvas, dir.Path().string());
    ASSERT_TRUE(p.Ok);
    EXPECT_EQ(canvas.Depth, 0);
    // Images are drawn inside images, and the nesting ends.
    EXPECT_GE(canvas.MaxDepth, 2);
    EXPECT_LE(canvas.MaxDepth, kSvgMaxImageNesting);
    EXPECT_LT(p.Calls, kSvgMaxElementsPerPaint * 16);
    EXPECT_LE(canvas.Loads, c.MaxLoads);
  }
}

}  // namespace
}  // namespace orv::tesselo
