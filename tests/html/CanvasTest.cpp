// The canvas's own behaviour: the width cache, the generic tiled fill, baseline text, the
// stroke style and the gradient path fills, seen through a back end that records its calls.
#include "html/layout/Tesselo.Canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::tesselo {
namespace {

// A back end that draws nothing and logs what the base class asks of it, so the shared code in the
// base can be checked by the order of calls and by the boxes it passes. The two lists do not run
// in step: DrawImage adds a box without a call, and SaveState a call without a box.
class TRecordingCanvas : public TTesseloCanvas {
 public:
  std::vector<std::string> Calls;
  std::vector<TTesseloPosition> Boxes;
  // Counts the measurements that reach the back end, which are the misses of the width cache.
  int MeasureCalls = 0;

  void BeginPaint(uint64_t) override {}
  void EndPaint() override {}
  void SaveState() override { Calls.push_back("SaveState"); }
  void RestoreState() override { Calls.push_back("RestoreState"); }
  void SetClipRect(const TTesseloPosition&, const TTesseloBorderRadiuses&) override {}
  void FillRect(float, float, float, float, const TTesseloWebColor&) override {}
  void FillRoundedRect(const TTesseloBorderRadiuses&, const TTesseloWebColor&, float, float, float, float) override {}
  void FillLinearGradient(const TTesseloBorderRadiuses&, const TTesseloLinearGradientLayer&, float x, float y,
                          float w, float h) override {
    Calls.push_back("FillLinearGradient");
    Boxes.push_back({x, y, w, h});
  }
  void FillRadialGradient(const TTesseloBorderRadiuses&, const TTesseloRadialGradientLayer&, float x, float y,
                          float w, float h) override {
    Calls.push_back("FillRadialGradient");
    Boxes.push_back({x, y, w, h});
  }
  void FillConicGradient(const TTesseloBorderRadiuses&, const TTesseloConicGradientLayer&, float, float, float,
                         float) override {}
  void DrawBorders(const TTesseloBorders&, const TTesseloPosition&, bool) override {}
  uint64_t CreateFont(const TTesseloFontDescription&, TTesseloFontMetrics&) override { return 1; }
  void DrawText(std::string_view, uint64_t, const TTesseloWebColor&, float x, float y, float w, float h) override {
    Calls.push_back("DrawText");
    Boxes.push_back({x, y, w, h});
  }
  float PtToPx(float pt) override { return pt; }
  uint64_t LoadImage(const std::string&) override { return 0; }
  uint64_t LoadImageFromPixels(int32_t, int32_t, const void*, int32_t) override { return 0; }
  void FreeImage(uint64_t) override {}
  void GetImageSize(uint64_t, float& w, float& h) override { w = h = 0; }
  // FillTiledImage is not overridden here, so the base version runs and each tile it places
  // arrives as one box.
  void DrawImage(uint64_t, float x, float y, float w, float h) override { Boxes.push_back({x, y, w, h}); }
  void FillEllipse(float, float, float, float, const TTesseloWebColor&) override {}
  void DrawEllipse(float, float, float, float, const TTesseloWebColor&, float) override {}
  void DrawRect(float, float, float, float, const TTesseloWebColor&, float) override {}
  void DrawLine(const TTesseloWebColor&, uint8_t, float, float, float, float, float) override {}
  void StrokePolyline(std::span<const float>, const TTesseloWebColor&, float) override {}
  void BeginPath() override { Calls.push_back("BeginPath"); }
  void ClipPath(TTesseloFillRule rule) override {
    Calls.push_back(rule == TTesseloFillRule::frEvenOdd ? "ClipPath evenodd" : "ClipPath nonzero");
  }
  void ConcatMatrix(float a, float b, float c, float d, float e, float f) override {
    // The casts drop fractions, so matrices used with this class need whole numbers for an exact
    // match.
    Calls.push_back("ConcatMatrix " + std::to_string(int(a)) + " " + std::to_string(int(b)) + " " +
                    std::to_string(int(c)) + " " + std::to_string(int(d)) + " " + std::to_string(int(e)) + " " +
                    std::to_string(int(f)));
  }

 protected:
  float DoMeasureText(std::string_view text, uint64_t font) override {
    ++MeasureCalls;
    // Bytes times the handle: "abc" in font 2 gives 6 and in font 3 gives 9, so a width cached
    // under the wrong key shows up as a wrong number.
    return float(text.size() * font);
  }
  void DoDeleteFont(uint64_t) override { Calls.push_back("DoDeleteFont"); }
};

// The cache is keyed by font and text together. Deleting a font drops only that font's widths,
// while clearing drops them all, so the count goes 1, 3, 4, 5.
TEST(Canvas, MeasureTextAsksTheBackEndOncePerFontAndText) {
  TRecordingCanvas canvas;
  EXPECT_EQ(canvas.MeasureText("abc", 2), 6);
  EXPECT_EQ(canvas.MeasureText("abc", 2), 6);
  EXPECT_EQ(canvas.MeasureCalls, 1);
  // The key is the exact bytes: no trimming.
  EXPECT_EQ(canvas.MeasureText("abc ", 2), 8);
  EXPECT_EQ(canvas.MeasureText("abc", 3), 9);
  EXPECT_EQ(canvas.MeasureCalls, 3);
  // A new font that is given the same handle value measures afresh.
  canvas.DeleteFont(2);
  EXPECT_EQ(canvas.MeasureText("abc", 2), 6);
  EXPECT_EQ(canvas.MeasureCalls, 4);
  // Another font's widths survive.
  EXPECT_EQ(canvas.MeasureText("abc", 3), 9);
  EXPECT_EQ(canvas.MeasureCalls, 4);
  // Font 3 was still cached a moment ago, so the fifth measurement can only come from the
  // clearing.
  canvas.ClearTextWidthCache();
  EXPECT_EQ(canvas.MeasureText("abc", 3), 9);
  EXPECT_EQ(canvas.MeasureCalls, 5);
}

// A font with no cached widths must still be released in the back end.
TEST(Canvas, DeleteFontNeverMeasuredOnlyReleasesIt) {
  TRecordingCanvas canvas;
  canvas.DeleteFont(7);
  EXPECT_EQ(canvas.Calls, std::vector<std::string>{"DoDeleteFont"});
  EXPECT_EQ(canvas.MeasureCalls, 0);
}

// Tiles lie on a grid that starts at the anchor X, Y and are drawn wherever they touch the area,
// row by row from the left. With anchor 10, tile 10 and an area from -5 to 5, the indexes run from
// floor(-1.5) = -2 up to but not including ceil(-0.5) = 0, which puts tiles at -10 and 0.
TEST(Canvas, GenericTiledFill) {
  struct Case {
    const char* Name;
    float X, Y, TW, TH, AX, AY, AW, AH;
    std::vector<TTesseloPosition> Tiles;
  };
  // A tile size of zero or less draws nothing. Near 3e7 neighbouring floats are 2 apart, and
  // rounding there must not add a second tile. The last case would need a million tiles along each
  // axis, and it draws none instead of a part.
  const std::vector<Case> cases = {
      {"area inside one tile", 0, 0, 10, 10, 2, 2, 5, 5, {{0, 0, 10, 10}}},
      {"area left of and above the anchor: negative indexes",
       10, 10, 10, 10, -5, -5, 10, 10,
       {{-10, -10, 10, 10}, {0, -10, 10, 10}, {-10, 0, 10, 10}, {0, 0, 10, 10}}},
      {"edges on the grid add no tile", 0, 0, 10, 10, 0, 0, 20, 10, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
      {"zero tile width", 0, 0, 0, 10, 0, 0, 20, 20, {}},
      {"negative tile height", 0, 0, 10, -1, 0, 0, 20, 20, {}},
      {"far from the anchor", 0, 0, 3, 3, 3e7f, 0, 3, 3, {{3e7f, 0, 3, 3}}},
      {"more tiles than the bound", 0, 0, 0.001f, 0.001f, 0, 0, 1000, 1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingCanvas canvas;
    canvas.FillTiledImage(1, c.X, c.Y, c.TW, c.TH, c.AX, c.AY, c.AW, c.AH);
    // The loop below indexes Boxes by the expected count, so a differing size has to end the test
    // here.
    ASSERT_EQ(canvas.Boxes.size(), c.Tiles.size());
    for (size_t i = 0; i < c.Tiles.size(); ++i) {
      EXPECT_EQ(canvas.Boxes[i].X, c.Tiles[i].X);
      EXPECT_EQ(canvas.Boxes[i].Y, c.Tiles[i].Y);
    }
  }
  TRecordingCanvas canvas;
  // Image handle 0 draws nothing, although the area would take exactly one tile.
  canvas.FillTiledImage(0, 0, 0, 10, 10, 0, 0, 10, 10);
  EXPECT_TRUE(canvas.Boxes.empty());
}

// DrawText takes the top of the box, so the baseline at 100 less the ascent of 12 gives 88. The
// caller passes no width, so the box is made 1000000 wide; its height is the font's.
TEST(Canvas, TextAtBaselineStartsOneAscentAbove) {
  TRecordingCanvas canvas;
  TTesseloFontMetrics m;
  m.Ascent = 12;
  m.Height = 18;
  canvas.DrawTextAtBaseline("x", 1, m, TTesseloWebColor::Black(), 5, 100);
  ASSERT_EQ(canvas.Boxes.size(), 1u);
  EXPECT_EQ(canvas.Boxes[0].X, 5);
  EXPECT_EQ(canvas.Boxes[0].Y, 88);
  EXPECT_EQ(canvas.Boxes[0].Width, 1000000);
  EXPECT_EQ(canvas.Boxes[0].Height, 18);
}

TEST(Canvas, StrokeStyle) {
  TRecordingCanvas canvas;
  EXPECT_EQ(canvas.GetLineCap(), TTesseloLineCap::lcButt);
  EXPECT_EQ(canvas.GetLineJoin(), TTesseloLineJoin::ljMiter);
  EXPECT_EQ(canvas.GetScale(), 1.0f);
  std::vector<float> dashes = {4, 2};
  canvas.SetPathDashStyle(dashes, 3);
  dashes[0] = 99;  // the canvas keeps its own copy
  EXPECT_EQ(canvas.GetDashPattern(), (std::vector<float>{4, 2}));
  EXPECT_EQ(canvas.GetDashOffset(), 3);
  // Clearing resets the offset along with the pattern, so the old 3 does not carry over to the
  // next dashes.
  canvas.ClearPathDashStyle();
  EXPECT_TRUE(canvas.GetDashPattern().empty());
  EXPECT_EQ(canvas.GetDashOffset(), 0);
  canvas.SetPathStrokeStyle(TTesseloLineCap::lcRound, TTesseloLineJoin::ljBevel);
  EXPECT_EQ(canvas.GetLineCap(), TTesseloLineCap::lcRound);
  EXPECT_EQ(canvas.GetLineJoin(), TTesseloLineJoin::ljBevel);
  // The recording class does not override SetBlendMode, so this is the base class's answer:
  // multiply is refused.
  EXPECT_TRUE(!canvas.SetBlendMode(TTesseloBlendMode::bmMultiply));
}

// The base builds a gradient fill from a clip: save the state, clip to the path, fill a box with
// the gradient and restore, which takes the clip off again.
TEST(Canvas, GradientPathFills) {
  {
    TRecordingCanvas canvas;
    TTesseloLinearGradientLayer layer;
    canvas.FillPathLinearGradient(layer, TTesseloFillRule::frEvenOdd);
    EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"SaveState", "ClipPath evenodd", "FillLinearGradient",
                                                      "RestoreState"}));
    // The box runs from -1000000 to 1000000, so the clip alone gives the fill its shape.
    EXPECT_EQ(canvas.Boxes[0].X, -1000000);
    EXPECT_EQ(canvas.Boxes[0].Width, 2000000);
  }
  {
    TRecordingCanvas canvas;
    TTesseloRadialGradientLayer layer;
    layer.BoxUnits = true;
    layer.BoxMatrix = {20, 0, 0, 10, 5, 6};
    canvas.FillPathRadialGradient(layer, TTesseloFillRule::frNonZero);
    // The matrix comes after the clip, so the path keeps its own coordinates and only the gradient
    // is mapped through the box.
    EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"SaveState", "ClipPath nonzero", "ConcatMatrix 20 0 0 10 5 6",
                                                      "FillRadialGradient", "RestoreState"}));
    // In box units the fill runs from -1 to 2, one box width beyond the unit box on either side;
    // scaled by 20 and moved by 5, that is -15 to 45.
    EXPECT_EQ(canvas.Boxes[0].X, -1);
    EXPECT_EQ(canvas.Boxes[0].Width, 3);
  }
  {
    TRecordingCanvas canvas;
    canvas.StrokePathLinearGradient(TTesseloLinearGradientLayer{}, 2);
    canvas.StrokePathRadialGradient(TTesseloRadialGradientLayer{}, 2);
    // The base versions of the gradient strokes paint nothing. They only start a new path, so the
    // current one does not leak into the next drawing.
    EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"BeginPath", "BeginPath"}));
  }
}

}  // namespace
}  // namespace orv::tesselo
