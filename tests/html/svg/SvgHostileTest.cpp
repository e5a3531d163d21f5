// Hostile documents finish in bounded time and memory and leave the canvas balanced:
// entity bombs, deep nesting, use fan-out and numbers at the edge of the float range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/html/svg/SvgRecordingCanvas.h"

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

// Parses and paints Text twice (the budget is per paint), checking that every bracket closed.
TPaint ParseAndPaint(const std::string& Text) {
  TSvgRecordingCanvas canvas;
  canvas.MaxCalls = 64;
  TSvgTraceRenderer r(&canvas);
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
    const TPaint p = ParseAndPaint(d);
    ASSERT_TRUE(p.Ok);
    EXPECT_TRUE(std::isfinite(p.W) && p.W > 0);
    EXPECT_TRUE(std::isfinite(p.H) && p.H > 0);
  }
}

}  // namespace
}  // namespace orv::tesselo
