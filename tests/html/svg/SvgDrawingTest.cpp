// Shapes, path data, gradients, filters, markers, text, images and patterns of the SVG
// renderer, drawn by the real renderer onto a canvas that records every call.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/html/svg/SvgRecordingCanvas.h"

namespace orv::tesselo {
namespace {

using test::Colour;
using test::Num;

// Also records gradient layers, text, images and image loads. Every byte of text is 10 wide.
class TDrawingCanvas : public test::TSvgRecordingCanvas {
 public:
  // Counts calls of LoadImageFromStream, empty data included, and is not reset between paints. The
  // image tests compare it with the number of different pictures to see whether a repeated data
  // URI is decoded again.
  int StreamLoads = 0;
  std::vector<std::string> LoadedFiles;
  int FontsMade = 0;

  // The text starts with a space so that it can follow the geometry directly. Two stops on a shape
  // at (10, 20) sized 100 by 50 give " 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20".
  static std::string Points(const TTesseloGradientBase& L) {
    std::string s;
    for (const TTesseloColorPoint& p : L.ColorPoints) s += " " + Num(p.Offset) + ":" + Colour(p.Color);
    // The matrix is written for bounding-box units alone, so an expected string without "box" also
    // checks that the layer came in user space.
    if (L.BoxUnits) {
      const TTesseloGradientBoxMatrix& m = L.BoxMatrix;
      s += " box " + Num(m.A) + " " + Num(m.B) + " " + Num(m.C) + " " + Num(m.D) + " " + Num(m.E) + " " + Num(m.F);
    }
    return s;
  }
  // Rounded to 1/1000 so that a rotation's rounding shows as 0.
  static std::string R3(float V) { return Num(std::round(V * 1000) / 1000 + 0.0f); }
  // R3 also adds 0.0f, which turns a negative zero into 0; otherwise a rotated coordinate could
  // print as "-0" and fail the string comparison.
  static std::string Linear(const TTesseloLinearGradientLayer& L) {
    return R3(L.Start.X) + " " + R3(L.Start.Y) + " " + R3(L.End.X) + " " + R3(L.End.Y) + Points(L);
  }
  static std::string Radial(const TTesseloRadialGradientLayer& L) {
    return R3(L.Center.X) + " " + R3(L.Center.Y) + " r " + R3(L.RadiusX) + " " + R3(L.RadiusY) + Points(L);
  }
  // The fill rule is not logged, so a test that compares this text cannot notice a change of rule.
  void FillPathLinearGradient(const TTesseloLinearGradientLayer& L, TTesseloFillRule) override {
    Log("FillLinear " + Linear(L));
  }
  void FillPathRadialGradient(const TTesseloRadialGradientLayer& L, TTesseloFillRule) override {
    Log("FillRadial " + Radial(L));
  }
  void StrokePathLinearGradient(const TTesseloLinearGradientLayer& L, float W) override {
    Log("StrokeLinear " + Linear(L) + " w " + Num(W));
  }
  void StrokePathRadialGradient(const TTesseloRadialGradientLayer& L, float W) override {
    Log("StrokeRadial " + Radial(L) + " w " + Num(W));
  }
  // Metrics follow from the size alone, which lets tests predict positions: size 16 gives an
  // ascent of 12.8, so text on baseline 20 has its top at 7.2. The handle is 1 for every font, so
  // FontsMade and the logged line are what tell one font from another.
  uint64_t CreateFont(const TTesseloFontDescription& D, TTesseloFontMetrics& M) override {
    ++FontsMade;
    M = TTesseloFontMetrics{};
    M.FontSize = D.Size;
    M.Ascent = 0.8f * D.Size;
    M.XHeight = 0.5f * D.Size;
    Log("Font " + D.Family + " " + Num(D.Size) + " " + std::to_string(D.Weight) + " " + std::to_string(D.Style));
    return 1;
  }
  // Y is logged as received, and that is the top of the run, not its baseline.
  // StrokeTextAtBaseline below gets the baseline itself, which is why one text at y 20 appears as
  // 7.2 when filled and as 20 when stroked.
  void DrawText(std::string_view T, uint64_t, const TTesseloWebColor& C, float X, float Y, float, float) override {
    Log("Text " + std::string(T) + " " + Colour(C) + " " + Num(X) + " " + Num(Y));
  }
  void StrokeTextAtBaseline(std::string_view T, uint64_t, const TTesseloFontMetrics&, const TTesseloWebColor& C,
                            float W, float X, float Y) override {
    Log("StrokeText " + std::string(T) + " " + Colour(C) + " " + Num(W) + " " + Num(X) + " " + Num(Y));
  }
  void DrawLine(const TTesseloWebColor& C, uint8_t, float X1, float Y1, float X2, float Y2, float W) override {
    Log("Line " + Colour(C) + " " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(W));
  }
  // The handle carries the byte count, so 8 bytes of data come back as image 108 and a trace shows
  // which data was drawn. Empty data gives 0.
  uint64_t LoadImageFromStream(std::span<const uint8_t> Data) override {
    ++StreamLoads;
    return Data.empty() ? 0 : 100 + Data.size();
  }
  // Nothing is opened: the path is kept for comparison and the same handle 7 is returned for any
  // name.
  uint64_t LoadImage(const std::string& File) override {
    LoadedFiles.push_back(File);
    return 7;
  }
  void DrawImage(uint64_t I, float X, float Y, float W, float H) override {
    Log("Image " + std::to_string(I) + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H));
  }
  void FillTiledImage(uint64_t I, float X, float Y, float TW, float TH, float AX, float AY, float AW,
                      float AH) override {
    Log("Tiled " + std::to_string(I) + " " + Num(X) + " " + Num(Y) + " " + Num(TW) + " " + Num(TH) + " " + Num(AX) +
        " " + Num(AY) + " " + Num(AW) + " " + Num(AH));
  }
  // Logged because the pattern test recognises a tile by a BeginPath that directly follows a save
  // and a translation.
  void BeginPath() override { Log("BeginPath"); }

 protected:
  // The length is in bytes, so "abcd" measures 40, and centred on x 100 it starts at 80. The
  // expected text positions in the tests below rest on this width.
  float DoMeasureText(std::string_view T, uint64_t) override { return 10.0f * float(T.size()); }
};

// Inherits the constructors and redeclares ResolveGradientStops as public, so that a test can ask
// for the stops of an id without painting.
class TRenderer : public TTesseloSvgCanvasRenderer {
 public:
  using TTesseloSvgCanvasRenderer::TTesseloSvgCanvasRenderer;
  using TTesseloSvgRendererBase::ResolveGradientStops;
};

// One parsed document with its own canvas and renderer, so counters and records start fresh for
// each instance. The constructor parses; Calls, Only and Geometry each paint again. Canvas must
// stay declared before R: R receives its address on construction, and members are destroyed in
// reverse order, so the canvas outlives the renderer.
struct TDoc {
  TDrawingCanvas Canvas;
  TRenderer R{&Canvas};
  float W = 0, H = 0;

  // Content goes between the svg tags unchanged, and ParseSvg fills W and H, which later serve as
  // the size of the paint. A failed parse is reported but does not stop the test, because
  // EXPECT_TRUE carries on.
  explicit TDoc(const std::string& Content, const std::string& Attrs = "width='200' height='200'") {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' " + Attrs + ">" + Content + "</svg>";
    EXPECT_TRUE(R.ParseSvg(text.data(), int32_t(text.size()), W, H));
  }
  // Every call of one paint at the intrinsic size.
  std::vector<std::string> Calls() {
    // Drops what parsing or an earlier paint recorded, so the result holds one paint. The counters
    // and LoadedFiles are left alone and go on adding up.
    Canvas.Calls.clear();
    R.RenderToRect(0, 0, W, H);
    // These three checks run in every test that paints through here: each save, opacity group and
    // mask must be closed by the end of the paint, also when a shape is rejected or a gradient is
    // unusable.
    EXPECT_EQ(Canvas.SaveDepth, 0);
    EXPECT_EQ(Canvas.OpacityDepth, 0);
    EXPECT_EQ(Canvas.MaskDepth, 0);
    // Returned by value, so a caller's list stays as it is when the document is painted again.
    // Canvas.Calls keeps the same entries until then.
    return Canvas.Calls;
  }
  // The calls that start with one of the prefixes, joined.
  std::string Only(std::initializer_list<const char*> Prefixes) {
    std::string s;
    for (const std::string& c : Calls()) {
      for (const char* p : Prefixes) {
        // rfind with position 0 compares at the start of the call alone. "Fill" therefore also
        // takes "FillLinear", while "Stroke " with its space takes neither "StrokeLinear" nor
        // "StrokeText".
        if (c.rfind(p, 0) == 0) {
          if (!s.empty()) s += "; ";
          s += c;
          // Without this a call that matches two of the prefixes would be listed twice.
          break;
        }
      }
    }
    return s;
  }
  // The space after M, L and C keeps "Line", "Clip" and "Concat" out of the result. Z has no
  // operands and so no space.
  std::string Geometry() { return Only({"M ", "L ", "C ", "Z"}); }
};

// --------------------------------------------------------------------------- path data

TEST(SvgPath, Grammar) {
  // Quadratics arrive as cubics whose control points lie two thirds of the way to the quadratic
  // one: Q 10 10 20 0 from (0, 0) gives 6.66667 6.66667 and 13.3333 6.66667. T and S mirror the
  // last control point about the current point: (3, 4) about (5, 6) gives (7, 8). With no curve of
  // that kind before them they use the current point itself, as in the rows L then S and M then T.
  struct Case {
    const char* D;
    // Calls joined with "; ". A coordinate group that is cut short draws nothing, so "M0 0 L 10"
    // leaves the move alone, and a relative command after Z counts from the start of the closed
    // subpath.
    const char* Geometry;
  } cases[] = {
      {"M10-5L.5.5", "M 10 -5; L 0.5 0.5"},
      {"M 10 10 20 20 30 30", "M 10 10; L 20 20; L 30 30"},
      {"m 10 10 20 20", "M 10 10; L 30 30"},
      {"M0 0 Q 10 10 20 0 T 40 0", "M 0 0; C 6.66667 6.66667 13.3333 6.66667 20 0; C 26.6667 -6.66667 33.3333 -6.66667 40 0"},
      {"M0 0 L 10 0 S 20 10 30 0", "M 0 0; L 10 0; C 10 0 20 10 30 0"},
      {"M0 0 C 1 2 3 4 5 6 s 1 1 2 2", "M 0 0; C 1 2 3 4 5 6; C 7 8 6 7 7 8"},
      {"M0 0 C 1 2 3 4 5 6 S 8 8 9 9 10 10 11 11", "M 0 0; C 1 2 3 4 5 6; C 7 8 8 8 9 9; C 10 10 10 10 11 11"},
      {"M0 0 L 10", "M 0 0"},
      {"M0 0 Z l 5 0", "M 0 0; Z; L 5 0"},
      {"M 1 1 H 10 V 10 h -5 v -5 z", "M 1 1; L 10 1; L 10 10; L 5 10; L 5 5; Z"},
      {"M1e1 2E+1 L 1.5e-1,3", "M 10 20; L 0.15 3"},
      // A stray character where a command is expected is skipped; one among numbers ends them.
      {"x M 1 2 # L 3 4", "M 1 2; L 3 4"},
      {"M 1 2 L 3 x 4 L 5 6", "M 1 2; L 5 6"},
      {"M0,0 T 10 0", "M 0 0; C 0 0 3.33333 0 10 0"},
  };
  for (const Case& c : cases) {
    // Adds the row's input to a failure message; all rows share the same check, so the line number
    // alone would not tell which one failed.
    SCOPED_TRACE(c.D);
    TDoc d(std::string("<path d='") + c.D + "'/>");
    EXPECT_EQ(d.Geometry(), c.Geometry);
  }
}

// Arcs are checked against the geometry SVG defines: end points on the ellipse, the turn
// direction of the sweep flag and the extent of the large-arc flag.
TEST(SvgPath, Arcs) {
  // Degenerate arcs: a radius of 0 on either axis turns the arc into a straight line, and end
  // points only 0.0001 apart draw nothing at all.
  EXPECT_EQ(TDoc("<path d='M0 0 A 0 5 0 0 1 10 0'/>").Geometry(), "M 0 0; L 10 0");
  EXPECT_EQ(TDoc("<path d='M0 0 A 5 0 0 0 1 10 0'/>").Geometry(), "M 0 0; L 10 0");
  EXPECT_EQ(TDoc("<path d='M5 5 A 10 10 0 0 1 5.0001 5'/>").Geometry(), "M 5 5");

  // CX, CY and R describe the expected circle. For a chord of 10 and a radius of 10 the centre
  // lies sqrt(100 - 25), about 8.66, from the chord's middle (5, 0), and the two flags decide on
  // which side. The a row turns the ellipse by 90 degrees, which changes nothing since both radii
  // are equal.
  struct Case {
    const char* D;
    float CX, CY, R;
    // The expected number of cubics, with at most a quarter turn in each: 60 degrees need 1, the
    // half circle 2, and 300 degrees need 4.
    int Curves;
  } cases[] = {
      // Radii too small for the end points are scaled up: a half circle of radius 5.
      {"M0 0 A 1 1 0 0 1 10 0", 5, 0, 5, 2},
      {"M0 0 A 10 10 0 0 1 10 0", 5, float(std::sqrt(75.0)), 10, 1},
      {"M0 0 A 10 10 0 1 1 10 0", 5, -float(std::sqrt(75.0)), 10, 4},
      {"M0 0 A 10 10 0 0 0 10 0", 5, -float(std::sqrt(75.0)), 10, 1},
      {"M0 0 A 10 10 0 1 0 10 0", 5, float(std::sqrt(75.0)), 10, 4},
      {"M0 0 a 10 10 90 0 1 10 0", 5, float(std::sqrt(75.0)), 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.D);
    TDoc d(std::string("<path d='") + c.D + "'/>");
    d.Calls();
    // Seeded with the start of the path, since every row begins at (0, 0). The list therefore
    // holds one entry more than there are curves.
    std::vector<std::pair<float, float>> ends{{0, 0}};
    for (const auto& e : d.R.Path) {
      if (e.Op != TPathOp::poCurveTo) continue;
      ends.emplace_back(e.X3, e.Y3);
    }
    // Calls() emptied the record: read the curves from the trace instead.
    ends.resize(1);
    for (const std::string& call : d.Canvas.Calls) {
      if (call.rfind("C ", 0) != 0) continue;
      float v[6];
      // The assertion ends the whole test when a call cannot be read, because v would otherwise be
      // used without values.
      ASSERT_EQ(std::sscanf(call.c_str(), "C %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
      // The last of the three points of a cubic is its end. Control points lie off the circle and
      // would fail the radius check below.
      ends.emplace_back(v[4], v[5]);
    }
    ASSERT_EQ(int(ends.size()) - 1, c.Curves);
    EXPECT_NEAR(ends.back().first, 10, 1e-3);
    EXPECT_NEAR(ends.back().second, 0, 1e-3);
    // The signed angle, in radians, through which the arc turns about the expected centre. Its
    // sign shows the direction and its size shows whether the long way round was taken.
    double turned = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      EXPECT_NEAR(std::hypot(ends[i].first - c.CX, ends[i].second - c.CY), c.R, 1e-3);
      if (i == 0) continue;
      const double a0 = std::atan2(ends[i - 1].second - c.CY, ends[i - 1].first - c.CX);
      const double a1 = std::atan2(ends[i].second - c.CY, ends[i].first - c.CX);
      // The difference is brought into the range from minus pi to pi, because atan2 jumps there.
      // In the first 300 degree row one curve goes from 120 to 195 degrees, which atan2 reports as
      // -165: the raw step of -285 becomes 75. This holds only while a curve turns by less than
      // half a circle.
      double step = a1 - a0;
      while (step > std::numbers::pi) step -= 2 * std::numbers::pi;
      while (step < -std::numbers::pi) step += 2 * std::numbers::pi;
      turned += step;
    }
    // Sweep 1 turns towards positive angles (clockwise on screen); large arcs exceed a half turn.
    const bool sweep = std::string(c.D).find(" 1 10 0") != std::string::npos;
    // The flags are found in the row's text, so rows must keep single spaces and the end point "10
    // 0". " 1 1 10" and " 1 0 10" are the large-arc flag 1, then either sweep flag, then the end's
    // x.
    const bool large = std::string(c.D).find(" 1 1 10") != std::string::npos || std::string(c.D).find(" 1 0 10") != std::string::npos;
    EXPECT_EQ(turned > 0, sweep);
    // The row with radius 5 is left out: it turns by exactly pi, where rounding would decide the
    // comparison.
    if (c.R == 10) {
      EXPECT_EQ(std::fabs(turned) > std::numbers::pi, large);
    }
  }
}

// --------------------------------------------------------------------------- shapes

TEST(SvgShapes, Geometry) {
  // An empty Geometry means that no path call was made. That is expected for a zero or negative
  // size, for an ellipse with one radius, for fewer than two points and for a line without a
  // stroke. A coordinate left without its partner is dropped, so '0,0 10,0 10' ends at (10, 0).
  struct Case {
    const char* Element;
    const char* Geometry;
  } cases[] = {
      {"<rect x='1' y='2' width='10' height='5'/>", "M 1 2; L 11 2; L 11 7; L 1 7; Z"},
      {"<rect width='0' height='5'/>", ""},
      {"<rect width='5' height='-1'/>", ""},
      {"<circle r='0'/>", ""},
      {"<ellipse rx='3'/>", ""},
      {"<polyline points='0,0 10,0 10'/>", "M 0 0; L 10 0"},
      {"<polyline points='0 0 1e5 5'/>", "M 0 0; L 1 5"},
      {"<polyline points='1 2 3'/>", ""},
      {"<polygon points='0,0 10,0 5,5'/>", "M 0 0; L 10 0; L 5 5; Z"},
      {"<line x2='10' stroke='black'/>", "M 0 0; L 10 0"},
      {"<line x2='10'/>", ""},
      {"<path d=''/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Element);
    EXPECT_EQ(TDoc(c.Element).Geometry(), c.Geometry);
  }
  // A rejected shape leaves no state change behind.
  EXPECT_EQ(TDoc("<rect width='0' height='5' opacity='0.5' transform='scale(2)'/>").Only({"Save", "Push", "Concat 2"}),
            "Save");
}

// The corner radii: the first point is (x + rx, y), the end of the first corner (x + w, y + ry).
TEST(SvgShapes, RectangleRadii) {
  // A radius that is absent or empty takes the value of the other one, and then each is limited on
  // its own to half of its side. On the 100 by 40 rectangle rx 30 gives 30 and 20, and 60 for both
  // gives 50 and 20.
  struct Case {
    const char* Attrs;
    float RX, RY;
  } cases[] = {
      {"rx='10'", 10, 10}, {"rx='30'", 30, 20}, {"ry='5'", 5, 5}, {"rx='10' ry='4'", 10, 4},
      {"rx='60' ry='60'", 50, 20}, {"rx='10' ry=''", 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attrs);
    TDoc d(std::string("<rect width='100' height='40' ") + c.Attrs + "/>");
    const std::string g = d.Geometry();
    // The text before the first semicolon is the opening move, which has to start right of the
    // corner by the horizontal radius.
    EXPECT_EQ(g.substr(0, g.find(';')), "M " + Num(c.RX) + " 0");
    // For a vertical radius of 10 this looks for " 100 10; L 100 30": the end of the first corner
    // curve followed by the right side. With a radius of 20 the side has no length, yet its L 100
    // 20 is still expected.
    EXPECT_NE(g.find(" 100 " + Num(c.RY) + "; L 100 " + Num(40 - c.RY)), std::string::npos) << g;
  }
  // The ellipse starts at its top and turns clockwise through four curves.
  EXPECT_EQ(TDoc("<ellipse cx='10' cy='20' rx='4' ry='2'/>").Geometry(),
            "M 10 18; C " + Num(10 + kSvgCircleK * 4) + " 18 14 " + Num(20 - kSvgCircleK * 2) + " 14 20; C 14 " +
                Num(20 + kSvgCircleK * 2) + " " + Num(10 + kSvgCircleK * 4) + " 22 10 22; C " +
                Num(10 - kSvgCircleK * 4) + " 22 6 " + Num(20 + kSvgCircleK * 2) + " 6 20; C 6 " +
                Num(20 - kSvgCircleK * 2) + " " + Num(10 - kSvgCircleK * 4) + " 18 10 18");
}

TEST(SvgShapes, ClipGeometry) {
  // Clip geometry is sent with the child's transform already worked into the coordinates: a 2 by 3
  // rectangle under scale(2) arrives as 4 by 6. A group or a line inside the clip path adds
  // nothing.
  struct Case {
    const char* Clip;
    const char* Geometry;
  } cases[] = {
      {"<polygon points='0,0 10,0 5,5' transform='translate(10,0)'/>", "M 10 0; L 20 0; L 15 5; Z"},
      {"<rect width='2' height='3' transform='scale(2)'/>", "M 0 0; L 4 0; L 4 6; L 0 6; Z"},
      {"<path d='M 1 1 h 2 v 2' transform='translate(5 5)'/>", "M 6 6; L 8 6; L 8 8"},
      {"<g><rect width='2' height='3'/></g>", ""},
      {"<line x2='5' stroke='black'/>", ""},
      {"<use href='#r'/><rect id='r' x='1' width='1' height='1' transform='scale(9)'/>",
       "M 1 0; L 2 0; L 2 1; L 1 1; Z; M 9 0; L 18 0; L 18 9; L 9 9; Z"},
      // A use that names itself ends at the use depth.
      {"<use id='u' href='#u'/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clip);
    TDoc d(std::string("<clipPath id='c'>") + c.Clip + "</clipPath><rect width='1' height='1' clip-path='url(#c)'/>");
    // The shape being clipped is a rectangle as well, so its own path calls also land in this
    // text, after the clip.
    const std::string all = d.Only({"M ", "L ", "C ", "Z", "Clip"});
    // What comes before the first Clip call is the geometry of the clip. For the rows without
    // geometry the text must begin with "Clip": were the clip left out, find would return npos,
    // the whole text would be compared, and the shape's own path would make the row fail.
    EXPECT_EQ(all.substr(0, all.find("Clip")), std::string(c.Geometry) + (*c.Geometry ? "; " : ""));
  }
  // A clip path given only in the style attribute does not clip.
  EXPECT_EQ(TDoc("<clipPath id='c'><rect width='1' height='1'/></clipPath><rect width='5' height='5' "
                 "style='clip-path:url(#c)'/>")
                .Only({"Clip"}),
            "");
}

// --------------------------------------------------------------------------- gradients

TEST(SvgGradients, LayersFromDefinitions) {
  // Position and size are four different numbers, so that a mix-up in the box matrix "100 0 0 50
  // 10 20" (width, height, then the corner) cannot go unnoticed.
  const std::string rect = "<rect x='10' y='20' width='100' height='50' fill='url(#g)'/>";
  const std::string stops = "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>";
  // Defs goes into a defs element and Shape after it. Opacities multiply: a stop opacity of 0.5
  // under a fill opacity of 0.5 gives alpha 40, and the stop without an opacity of its own gets
  // 80. Offsets end at 1, so 1.5 becomes 1.
  struct Case {
    std::string Defs;
    std::string Shape;
    // Geometry is inherited as a whole or not at all. Without coordinates of its own, the gradient
    // takes x1 0.2 and y2 0.5 from its reference, and scale(2) makes that 0.4 0 2 1. As soon as it
    // sets x2 itself, the other coordinates return to their defaults. "Discard" stands for a shape
    // whose gradient cannot be painted.
    std::string Paint;
  } cases[] = {
      {"<linearGradient id='g'>" + stops + "</linearGradient>", rect,
       "FillLinear 0 0 1 0 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20"},
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse'>" + stops + "</linearGradient>", rect,
       "FillLinear 0 0 1 0 0:FF0000FF 1:0000FFFF"},
      {"<linearGradient id='g'><stop offset='50%' stop-color='red'/><stop offset='1.5' stop-color='blue' "
       "stop-opacity='0.5'/></linearGradient>",
       rect, "FillLinear 0 0 1 0 0.5:FF0000FF 1:0000FF80 box 100 0 0 50 10 20"},
      {"<linearGradient id='g'><stop offset='0' style='stop-color:lime;stop-opacity:0.5'/><stop offset='1'/>"
       "</linearGradient>",
       "<rect width='10' height='10' fill='url(#g)' fill-opacity='0.5'/>",
       "FillLinear 0 0 1 0 0:00FF0040 1:00000080 box 10 0 0 10 0 0"},
      // References: stops, units and transform come from the chain; geometry as a whole.
      {"<linearGradient id='a' x1='0.2' y2='0.5' gradientUnits='userSpaceOnUse' gradientTransform='scale(2)'>" +
           stops + "</linearGradient><linearGradient id='g' href='#a'/>",
       rect, "FillLinear 0.4 0 2 1 0:FF0000FF 1:0000FFFF"},
      {"<linearGradient id='a' x1='0.2' y2='0.5'>" + stops +
           "</linearGradient><linearGradient id='g' href='#a' x2='0.5'/>",
       rect, "FillLinear 0 0 0.5 0 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20"},
      {"<linearGradient id='a'>" + stops + "</linearGradient><linearGradient id='g' href='#a'>"
           "<stop stop-color='lime'/><stop offset='1' stop-color='lime'/></linearGradient>",
       rect, "FillLinear 0 0 1 0 0:00FF00FF 1:00FF00FF box 100 0 0 50 10 20"},
      {"<linearGradient id='g' href='#b'/><linearGradient id='b' href='#c'/><linearGradient id='c'>" + stops +
           "</linearGradient>",
       rect, "FillLinear 0 0 1 0 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20"},
      // Cycles end; a gradient naming itself keeps its own stops.
      {"<linearGradient id='g' href='#g'>" + stops + "</linearGradient>", rect,
       "FillLinear 0 0 1 0 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20"},
      {"<linearGradient id='g' href='#h'/><linearGradient id='h' href='#g'/>", rect, "Discard"},
      {"<linearGradient id='g' gradientTransform='rotate(90)'>" + stops + "</linearGradient>",
       "<rect width='200' height='100' fill='url(#g)'/>",
       "FillLinear 0 0 0 1 0:FF0000FF 1:0000FFFF box 200 0 0 100 0 0"},
      {"<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='5' cy='6' r='4' gradientTransform='scale(2)'>" +
           stops + "</radialGradient>",
       rect, "FillRadial 10 12 r 8 8 0:FF0000FF 1:0000FFFF"},
      {"<radialGradient id='g' fx='0.1'>" + stops + "</radialGradient>", rect,
       "FillRadial 0.5 0.5 r 0.5 0.5 0:FF0000FF 1:0000FFFF box 100 0 0 50 10 20"},
      // Nothing is painted: one stop, an unknown id, no stops, a flat box.
      {"<linearGradient id='g'><stop stop-color='red'/></linearGradient>", rect, "Discard"},
      {"", rect, "Discard"},
      {"<linearGradient id='g'/>", rect, "Discard"},
      {"<linearGradient id='g'>" + stops + "</linearGradient>", "<line x2='50' stroke='url(#g)'/>",
       "Fill 000000FF; Discard"},
      // Strokes map bounding-box units themselves.
      {"<linearGradient id='g' gradientTransform='rotate(90)'>" + stops + "</linearGradient>",
       "<rect width='200' height='100' fill='none' stroke='url(#g)' stroke-width='3'/>",
       "StrokeLinear 0 0 0 100 0:FF0000FF 1:0000FFFF w 3"},
      {"<radialGradient id='g'>" + stops + "</radialGradient>",
       "<rect x='10' y='20' width='100' height='50' fill='none' stroke='url(#g)'/>",
       "StrokeRadial 60 45 r 50 25 0:FF0000FF 1:0000FFFF w 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Defs + c.Shape);
    TDoc d("<defs>" + c.Defs + "</defs>" + c.Shape);
    // Fills keep the box matrix beside the unit coordinates, while strokes arrive with it already
    // applied: the radial row becomes centre 10 + 0.5 × 100 = 60 and 20 + 0.5 × 50 = 45, with
    // radii 50 and 25.
    EXPECT_EQ(d.Only({"Fill", "Stroke ", "StrokeLinear", "StrokeRadial", "Discard"}), c.Paint);
  }
  // The first definition of an id wins; a later shape without a url paints its own colour.
  TDoc d("<linearGradient id='g'>" + stops + "</linearGradient><linearGradient id='g'><stop/><stop/>"
         "</linearGradient><rect width='5' height='5' fill='url(#missing)'/><rect width='5' height='5' fill='lime'/>");
  // Red 255 can come from the first definition only, as the stops of the second have no colour and
  // default to black. Parsing alone is enough for this query; the paint follows on the next line.
  EXPECT_EQ(d.R.ResolveGradientStops("g")->Stops[0].Color.R, 255);
  EXPECT_EQ(d.Only({"Fill", "Discard"}), "Discard; Fill 00FF00FF");
}

// The box that bounding-box units refer to: every coordinate sent for the shape, control
// points included, in the shape's own user space.
TEST(SvgGradients, BoundingBoxes) {
  // Box lists width, 0, 0, height and the top left corner. Since control points count, the box can
  // be larger than the curve: the quadratic from (10, 10) over (20, 0) has cubic control points at
  // y 3.33333, so the box starts there, although the curve itself rises only to 5. The translation
  // of the group stays out of it.
  struct Case {
    const char* Shape;
    const char* Box;
  } cases[] = {
      {"<circle cx='50' cy='40' r='10'/>", "box 20 0 0 20 40 30"},
      {"<ellipse cx='50' cy='40' rx='10' ry='5'/>", "box 20 0 0 10 40 35"},
      {"<path d='M0 0 C 0 20 10 20 10 0'/>", "box 10 0 0 20 0 0"},
      {"<path d='M 10 10 Q 20 0 30 10'/>", "box 20 0 0 6.66667 10 3.33333"},
      {"<polygon points='5,5 25,5 15,45'/>", "box 20 0 0 40 5 5"},
      {"<g transform='translate(100 100)'><rect x='1' y='2' width='3' height='4'/></g>", "box 3 0 0 4 1 2"},
      {"<path d='M 0 0 A 10 10 0 0 1 20 0'/>", "box 20 0 0 10 0 -10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shape);
    std::string shape = c.Shape;
    // Rows carry no fill. It is inserted before the last "/>", which in the row with a group is
    // the end of the inner rectangle, because "</g>" does not match.
    const size_t end = shape.rfind("/>");
    shape.insert(end, " fill='url(#g)'");
    // The stops have no colours because just the box is compared, but there must be two of them: a
    // gradient with a single stop is not painted.
    TDoc d("<linearGradient id='g'><stop/><stop offset='1'/></linearGradient>" + shape);
    const std::string fill = d.Only({"FillLinear"});
    EXPECT_EQ(fill.substr(fill.find("box")), c.Box);
  }
}

// --------------------------------------------------------------------------- filters

TEST(SvgFilters, ColourMatrices) {
  // Saturation is worked out in linear light: red's weight 0.213 becomes 0.499 after conversion
  // back to sRGB, hence 7F, where plain sRGB arithmetic would give 36. White stays white because
  // the weights add up to 1.
  struct Case {
    const char* Filter;
    // The colour matrix changes the fill colour itself. It has no effect once a blur precedes it,
    // while a blur after it does no harm. With 15 numbers in place of 20 the alpha row counts as
    // zeros, so red ends with alpha 00.
    const char* Fill;
    const char* Expected;
  } cases[] = {
      {"<feColorMatrix type='saturate' values='0'/>", "red", "Fill 7F7F7FFF"},
      {"<feColorMatrix type='saturate' values='0'/>", "lime", "Fill DCDCDCFF"},
      {"<feColorMatrix type='saturate' values='0'/>", "blue", "Fill 4C4C4CFF"},
      {"<feColorMatrix type='saturate' values='0'/>", "white", "Fill FFFFFFFF"},
      {"<feGaussianBlur/><feColorMatrix type='saturate' values='0'/>", "red", "Fill FF0000FF"},
      {"<feColorMatrix type='saturate' values='0'/><feGaussianBlur/>", "red", "Fill 7F7F7FFF"},
      {"<feColorMatrix values='1 0 0 0 0 0 1 0 0 0 0 0 1 0 0'/>", "red", "Fill FF000000"},
      {"<feColorMatrix in=' SourceAlpha ' values='0'/><feColorMatrix values='0 0 1 0 0,0 1 0 0 0,1 0 0 0 0,0 0 0 1 0'/>",
       "red", "Fill 0000FFFF"},
      {"<feColorMatrix type='hueRotate' values='90'/>", "red", "Fill FF0000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    TDoc d(std::string("<filter id='f'>") + c.Filter + "</filter><rect width='5' height='5' fill='" + c.Fill +
           "' filter='url(#f)'/>");
    EXPECT_EQ(d.Only({"Fill"}), c.Expected);
  }
  // The group's filter would turn red into 7F7F7FFF; the rectangle's own filter='none' takes
  // precedence and leaves the colour alone.
  TDoc off("<filter id='f'><feColorMatrix type='saturate' values='0'/></filter><g filter='url(#f)'>"
           "<rect width='5' height='5' fill='red' filter='none'/></g>");
  EXPECT_EQ(off.Only({"Fill"}), "Fill FF0000FF");
}

// --------------------------------------------------------------------------- markers

TEST(SvgMarkers, Placement) {
  const std::string square = "<rect width='3' height='3'/>";
  // Concats holds the placement matrix of each drawn marker, start before end. In the viewBox row
  // the default marker size 3 over 10 units, times the stroke width 2, gives a scale of 0.6; the
  // reference point (5, 5) then moves the origin from (100, 0) to (97, -3). With userSpaceOnUse
  // the stroke width plays no part.
  struct Case {
    std::string Marker;
    std::string Shape;
    std::string Concats;
  } cases[] = {
      {"<marker id='m'>" + square + "</marker>", "<path d='M 0 0 L 100 0' stroke='black' stroke-width='2' marker-end='url(#m)'/>",
       "Concat 2 0 0 2 100 0"},
      {"<marker id='m' markerUnits='userSpaceOnUse'>" + square + "</marker>",
       "<path d='M 0 0 L 100 0' stroke='black' stroke-width='2' marker-end='url(#m)'/>", "Concat 1 0 0 1 100 0"},
      {"<marker id='m'>" + square + "</marker>", "<path d='M 0 0 L 0 100' stroke='black' marker-end='url(#m)'/>",
       "Concat 0 1 -1 0 0 100"},
      {"<marker id='m' orient='auto-start-reverse'>" + square + "</marker>",
       "<path d='M 0 0 L 0 100' stroke='black' marker-start='url(#m)' marker-end='url(#m)'/>",
       "Concat 0 -1 1 0 0 0; Concat 0 1 -1 0 0 100"},
      {"<marker id='m' orient='45'>" + square + "</marker>",
       "<path d='M 0 0 L 0 100' stroke='black' marker-end='url(#m)'/>", "Concat 1 0 0 1 0 100"},
      {"<marker id='m' viewBox='0 0 10 10' refX='5' refY='5'>" + square + "</marker>",
       "<path d='M 0 0 L 100 0' stroke='black' stroke-width='2' marker-end='url(#m)'/>",
       "Concat 0.6 0 0 0.6 97 -3"},
      // Start at (0, 0) for a path that begins with L; a cubic leaves towards its control point.
      {"<marker id='m' markerUnits='userSpaceOnUse'>" + square + "</marker>",
       "<path d='L 0 10' stroke='black' marker-start='url(#m)'/>", "Concat 0 1 -1 0 0 0"},
      {"<marker id='m' markerUnits='userSpaceOnUse'>" + square + "</marker>",
       "<path d='M 0 0 C 0 10 10 10 10 0' stroke='black' marker-start='url(#m)' marker-end='url(#m)'/>",
       "Concat 0 1 -1 0 0 0; Concat 0 -1 1 0 10 0"},
      {"<marker id='m' markerUnits='userSpaceOnUse'>" + square + "</marker>",
       "<polyline points='0,0 10,0 10' stroke='black' marker-end='url(#m)'/>", "Concat 1 0 0 1 10 0"},
      // Not drawn: mid markers, markers of polygons and rectangles, lines without stroke.
      {"<marker id='m'>" + square + "</marker>", "<path d='M0 0 L 5 5 L 9 0' stroke='black' marker-mid='url(#m)'/>", ""},
      {"<marker id='m'>" + square + "</marker>", "<polygon points='0,0 5,5 9,0' stroke='black' marker='url(#m)'/>", ""},
      {"<marker id='m'>" + square + "</marker>", "<rect width='5' height='5' stroke='black' marker='url(#m)'/>", ""},
      {"<marker id='m'>" + square + "</marker>", "<line x2='5' marker-end='url(#m)'/>", ""},
      {"<g id='m'>" + square + "</g>", "<line x2='5' stroke='black' marker-end='url(#m)'/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Marker + c.Shape);
    TDoc d("<defs>" + c.Marker + "</defs>" + c.Shape);
    std::string concats;
    for (const std::string& call : d.Calls()) {
      // A unit matrix says nothing about a marker and is dropped. A marker at (0, 0) without scale
      // or turn would vanish here too, so new rows should place theirs elsewhere or rotate it.
      if (call.rfind("Concat", 0) != 0 || call == "Concat 1 0 0 1 0 0") continue;
      // Rotations leave rounding residue: round to 1/1000.
      float v[6];
      ASSERT_EQ(std::sscanf(call.c_str(), "Concat %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
      std::string s = "Concat";
      // The printed numbers are parsed and rounded one by one, so a cosine such as -4e-8 from a
      // quarter turn compares as plain 0.
      for (float f : v) s += " " + TDrawingCanvas::R3(f);
      if (!concats.empty()) concats += "; ";
      concats += s;
    }
    EXPECT_EQ(concats, c.Concats);
  }
}

TEST(SvgMarkers, ContextPaintAndContent) {
  const std::string marker = "<marker id='m' markerUnits='userSpaceOnUse'><rect width='3' height='3' "
                             "fill='context-stroke'/></marker>";
  // The path has fill='none', so the single Fill in the trace belongs to the marker's square,
  // which took the red of the stroke. Its place after Stroke shows that the marker is painted on
  // top of the line.
  EXPECT_EQ(TDoc(marker + "<path d='M0 0 L 9 0' stroke='red' fill='none' marker-end='url(#m)'/>").Only({"Fill", "Stroke "}),
            "Stroke FF0000FF 1; Fill FF0000FF");
  // A gradient stroke gives no context colour: the content keeps the root's fill.
  EXPECT_EQ(TDoc("<linearGradient id='g'><stop/><stop offset='1'/></linearGradient>" + marker +
                 "<path d='M0 0 L 9 0' stroke='url(#g)' fill='none' marker-end='url(#m)'/>")
                .Only({"Fill"}),
            "Fill 000000FF");
}

// --------------------------------------------------------------------------- text

TEST(SvgText, Layout) {
  // Runs lists each drawn run with its x, and adds "@" and the baseline when that is not 50. A dy
  // moves the text after it as well, so c follows b to 60, whereas a baseline shift ends with its
  // tspan and c returns to 50. In an x list each character takes one entry; D has none left and
  // continues at 30 + 10 = 40.
  struct Case {
    const char* Text;
    const char* Runs;
  } cases[] = {
      {"<text x='100' y='50' text-anchor='middle'>abcd</text>", "abcd 80"},
      {"<text x='100' y='50' text-anchor='end'>abcd</text>", "abcd 60"},
      {"<text x='0' y='50'>   </text>", ""},
      {"<text x='0' y='50'>a  \n  b</text>", "a b 0"},
      {"<text x='0' y='50' xml:space='preserve'>a \nb</text>", "a  b 0"},
      {"<text x='0' y='50'>Hello <tspan>World</tspan></text>", "Hello 0; World 50"},
      {"<text x='0' y='50'>a<tspan dy='10'>b</tspan>c</text>", "a 0; b 10@60; c 20@60"},
      {"<text x='0' y='50' font-size='20'>a<tspan baseline-shift='super'>b</tspan>c</text>", "a 0; b 10@42; c 20"},
      {"<text x='0' y='50' text-anchor='middle'>ab<tspan x='50' text-anchor='end'>cd</tspan>e</text>",
       "ab -15; cd 30; e 50"},
      {"<text x='0' y='50'><tspan x='10 20 30'>ABCD</tspan></text>", "A 10; B 20; C 30; D 40"},
      {"<text x='0' y='50'><tspan x='10 20 30' y='1 2'>AB</tspan>C</text>", "A 10@1; B 20@2; C 30@2"},
      {"<text x='5' dx='1em' y='50' font-size='10'>a<title>no</title><desc>no</desc></text>", "a 15"},
      {"<text x='0' y='50'>a<a>hidden</a><tspan dx='5'>b</tspan></text>", "a 0; b 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TDoc d(c.Text);
    std::string runs;
    // Calls returns a temporary, which the range-based loop keeps alive until it ends.
    for (const std::string& call : d.Calls()) {
      if (call.rfind("Text ", 0) != 0) continue;
      // "Text <run> <colour> <x> <top>": the top is the baseline less the ascent (0.8 × 16).
      const size_t colour = call.rfind(" 000000FF ");
      // The colour is searched from the end because a run may itself contain spaces, as "a b"
      // does. The 5 skips "Text " and the 10 below skips the colour with a space on either side.
      // Rows have to keep the default black fill for this search to succeed.
      const std::string run = call.substr(5, colour - 5);
      float x = 0, top = 0;
      std::sscanf(call.c_str() + colour + 10, "%f %f", &x, &top);
      const float size = d.Canvas.Calls.empty() ? 16 : 16;
      (void)size;
      if (!runs.empty()) runs += "; ";
      runs += run + " " + Num(x);
      // Adds the ascent back to the top to regain the baseline. The ascent is 0.8 of the font
      // size, picked by looking for the size in the row's text: 16 for size 20, 8 for size 10 and
      // 12.8 for the default 16. A row with another size needs its own case here.
      const float baseline = top + (std::string(c.Text).find("font-size='20'") != std::string::npos ? 16.0f
                                    : std::string(c.Text).find("font-size='10'") != std::string::npos ? 8.0f
                                                                                                     : 12.8f);
      // The tolerance covers what is lost when the top is printed and read back.
      if (std::fabs(baseline - 50) > 0.01f) runs += "@" + Num(baseline);
    }
    EXPECT_EQ(runs, c.Runs);
  }
}

TEST(SvgText, PaintSpacingAndDecorations) {
  // Letter spacing splits a run into single characters that advance by 10 + 2 = 12. A gradient
  // with one stop colours text with that stop, and an unknown id leaves it black. For size 20 on
  // baseline 20 the underline lies at 23 and the strike at 15, both from 0 to the measured width
  // 20. The tspan's opacity opens no group of its own; the one on the text element covers both
  // runs.
  struct Case {
    const char* Text;
    const char* Calls;
  } cases[] = {
      {"<text y='20' letter-spacing='2'>abcd</text>", "Text a 000000FF 0 7.2; Text b 000000FF 12 7.2; "
                                                       "Text c 000000FF 24 7.2; Text d 000000FF 36 7.2"},
      {"<text y='20' fill='url(#g)'>a</text><linearGradient id='g'><stop stop-color='red'/></linearGradient>",
       "Text a FF0000FF 0 7.2"},
      {"<text y='20' fill='url(#nothing)'>a</text>", "Text a 000000FF 0 7.2"},
      {"<text y='20' stroke='blue' paint-order='stroke'>a</text>", "StrokeText a 0000FFFF 1 0 20; Text a 000000FF 0 7.2"},
      {"<text y='20' stroke='blue' stroke-width='0'>a</text>", "Text a 000000FF 0 7.2"},
      {"<text y='20' fill='none' stroke='blue' stroke-opacity='0.5'>a</text>", "StrokeText a 0000FF80 1 0 20"},
      {"<text y='20' font-size='20' text-decoration='underline line-through'>ab</text>",
       "Text ab 000000FF 0 4; Line 000000FF 0 23 20 23 1; Line 000000FF 0 15 20 15 1"},
      {"<text y='20' opacity='0.5'>a<tspan opacity='0.1'>b</tspan></text>",
       "PushOpacity 0.5; Text a 000000FF 0 7.2; Text b 000000FF 10 7.2; PopOpacity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TDoc d(c.Text);
    // "Text" does not match "StrokeText", since prefixes are compared at the start of a call, so
    // both are named. The order in the result is the painting order, which the paint-order row
    // depends on.
    EXPECT_EQ(d.Only({"Text", "StrokeText", "Line", "PushOpacity", "PopOpacity"}), c.Calls);
  }
  // Letter spacing widens the measured run by (characters − 1) × spacing: "end" anchors on it.
  EXPECT_EQ(TDoc("<text x='100' y='20' text-anchor='end' letter-spacing='2'>abcd</text>").Only({"Text a"}),
            "Text a 000000FF 54 7.2");
  // One font serves consecutive runs of one style.
  TDoc fonts("<text y='20'>a<tspan>b</tspan>c</text>");
  fonts.Calls();
  // The counter covers parsing and the paint together, so three runs in one style must share a
  // single CreateFont call.
  EXPECT_EQ(fonts.Canvas.FontsMade, 1);
}

// --------------------------------------------------------------------------- images

TEST(SvgImages, LoadingAndCache) {
  // Twelve base64 characters with one padding sign hold 8 bytes, which is why the canvas reports
  // this picture as image 108.
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  TDoc d("<image width='10' height='5' href='" + png + "'/><image x='1' width='10' height='5' href='" + png +
         "' opacity='0.5' transform='translate(3 4)'/>");
  // The last prefix picks out the translation of the second image and ignores other matrices. The
  // expected order puts the transform outside the opacity group.
  EXPECT_EQ(d.Only({"Image", "PushOpacity", "PopOpacity", "Concat 1 0 0 1 3"}),
            "Image 108 0 0 10 5; Concat 1 0 0 1 3 4; PushOpacity 0.5; Image 108 1 0 10 5; PopOpacity");
  // Both elements carry the same data URI, so the second has to reuse the handle of the first.
  EXPECT_EQ(d.Canvas.StreamLoads, 1);

  // Long data URIs of one length and one ending are still different images.
  const std::string tail(40, 'A');
  // The two URIs differ in one character in front of the common ending. A cache that compared only
  // length and ending would show the first picture twice, and the count below would stay at 1.
  const std::string a = "data:image/png;base64," + std::string(300, 'Q') + tail;
  const std::string b = "data:image/png;base64," + std::string(299, 'Q') + "R" + tail;
  TDoc two("<image width='1' height='1' href='" + a + "'/><image width='1' height='1' href='" + b + "'/>");
  two.Calls();
  EXPECT_EQ(two.Canvas.StreamLoads, 2);

  // Nothing drawn and no state touched: no href, no size, no base64, no folder for files.
  for (const char* image : {"<image width='10' height='5'/>", "<image width='0' height='5' href='x.png'/>",
                            "<image width='1' height='1' href='data:image/png,abc'/>",
                            "<image width='1' height='1' href='pic.png'/>"}) {
    SCOPED_TRACE(image);
    TDoc none(image);
    EXPECT_EQ(none.Only({"Image"}), "");
    // The canvas must not even be asked for the file: a load that fails later would leave the
    // Image check above satisfied.
    EXPECT_TRUE(none.Canvas.LoadedFiles.empty());
  }
}

TEST(SvgImages, FilesAreReadOnlyFromThePictureFolder) {
  // The test creates neither the folder nor a picture, as the canvas records names without opening
  // them. What is compared is the path that the renderer hands on.
  const std::string base = ::testing::TempDir() + "svgimages";
  // An empty Loaded means that no file may be requested. The ".." steps are resolved before the
  // decision: sub/../pic.png stays inside the folder and is passed on in its short form, while
  // sub/../../pic.png climbs out and is refused, as are absolute paths and names with a scheme.
  struct Case {
    const char* Href;
    std::string Loaded;
  } cases[] = {
      {"pic.png", base + "/pic.png"},
      {"sub/../pic.png", base + "/pic.png"},
      {"../pic.png", ""},
      {"/etc/passwd", ""},
      {"http://127.0.0.1/pic.png", ""},
      {"file:pic.png", ""},
      {"sub/../../pic.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Href);
    TDoc d(std::string("<image width='1' height='1' href='") + c.Href + "'/>");
    // Set after parsing and before painting, which is enough because files are requested during
    // the paint.
    d.R.ImageBaseDirectory = base;
    d.Calls();
    // The whole list is compared, so a second request for the same file would fail as well.
    EXPECT_EQ(d.Canvas.LoadedFiles, c.Loaded.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Loaded});
  }
}

// --------------------------------------------------------------------------- patterns

TEST(SvgPatterns, Tiles) {
  const std::string child = "<rect width='1' height='1'/>";
  // Tiles is the number of tiles needed to cover the shape. A quarter of 200 by 100 gives tiles of
  // 50 by 25, so 4 × 4 = 16. The grid starts at the pattern's origin, not at the shape: a
  // rectangle from x 5 to 25 touches the tiles at 0, 10 and 20. Tiles of 0.1 on 100 by 100 would
  // make a million, and then none is drawn.
  struct Case {
    std::string Defs;
    std::string Shape;
    int Tiles;
    // The translations of the first two tiles, with the content matrix after the first where the
    // pattern has one. It is compared as a prefix and may stop short of what was found.
    std::string FirstTiles;
  } cases[] = {
      {"<pattern id='p' width='0.25' height='0.25'>" + child + "</pattern>",
       "<rect width='200' height='100' fill='url(#p)'/>", 16, "Concat 1 0 0 1 0 0; Concat 1 0 0 1 50 0"},
      {"<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>" + child + "</pattern>",
       "<rect x='5' width='20' height='10' fill='url(#p)'/>", 3, "Concat 1 0 0 1 0 0; Concat 1 0 0 1 10 0"},
      {"<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='40' viewBox='0 0 10 10'>" + child +
           "</pattern>",
       "<rect width='20' height='40' fill='url(#p)'/>", 1, "Concat 1 0 0 1 0 0; Concat 2 0 0 4 -0 -0"},
      {"<pattern id='p' width='1' height='1' patternContentUnits='objectBoundingBox'>" + child + "</pattern>",
       "<rect width='60' height='30' fill='url(#p)'/>", 1, "Concat 1 0 0 1 0 0; Concat 60 0 0 30 0 0"},
      // B with href A and no children uses A's children; B's width overrides A's.
      {"<pattern id='a' patternUnits='userSpaceOnUse' width='5' height='10'>" + child +
           "</pattern><pattern id='p' href='#a' width='10'/>",
       "<rect width='20' height='10' fill='url(#p)'/>", 2, "Concat 1 0 0 1 0 0; Concat 1 0 0 1 10 0"},
      // Unusable: no size, no content.
      {"<pattern id='p' width='0' height='1'>" + child + "</pattern>", "<rect width='20' height='10' fill='url(#p)'/>",
       0, ""},
      {"<pattern id='p' width='1' height='1'/>", "<rect width='20' height='10' fill='url(#p)'/>", 0, ""},
      // More tiles than allowed: none.
      {"<pattern id='p' patternUnits='userSpaceOnUse' width='0.1' height='0.1'>" + child + "</pattern>",
       "<rect width='100' height='100' fill='url(#p)'/>", 0, ""},
      // A pattern named as a stroke paints nothing.
      {"<pattern id='p' width='1' height='1'>" + child + "</pattern>",
       "<rect width='20' height='10' fill='none' stroke='url(#p)'/>", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Defs + c.Shape);
    TDoc d("<defs>" + c.Defs + "</defs>" + c.Shape);
    // Each tile: save, its translation, the tile clip, then its content.
    int tiles = 0;
    std::string first;
    const std::vector<std::string> calls = d.Calls();
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      // Save followed by a pure translation is not enough to recognise a tile, since other
      // elements could produce that too; the BeginPath of the tile clip must come straight after.
      if (calls[i] != "Save" || calls[i + 1].rfind("Concat 1 0 0 1 ", 0) != 0 || i + 3 >= calls.size() ||
          calls[i + 2] != "BeginPath") {
        continue;
      }
      ++tiles;
      // Two tiles are enough to show the origin and the step of the grid; the rest are just
      // counted.
      if (tiles <= 2) {
        // The offset of 9 below passes the calls that open a tile: save, translation, BeginPath,
        // the five path calls of a rectangle and the clip. The next entry is either the content
        // matrix or already the content.
        if (!first.empty()) first += "; ";
        // The viewBox or content-box matrix follows the tile clip, when there is one.
        first += tiles == 1 && calls[i + 9].rfind("Concat", 0) == 0 ? calls[i + 1] + "; " + calls[i + 9] : calls[i + 1];
      }
    }
    EXPECT_EQ(tiles, c.Tiles);
    // An unusable pattern has no tile to describe, so for those rows the count alone is checked.
    if (c.Tiles > 0) {
      EXPECT_EQ(first.substr(0, c.FirstTiles.size()), c.FirstTiles);
    }
  }
}

TEST(SvgPatterns, OpacityImagesAndTheOuterStroke) {
  // The whole pattern is one group at the fill opacity, and the shape's stroke follows it.
  TDoc d("<pattern id='p' width='1' height='1'><rect width='1' height='1' fill='lime'/></pattern>"
         "<rect width='4' height='2' fill='url(#p)' fill-opacity='0.5' stroke='red'/>");
  // (the shape, the tile's clip, the tile's rectangle, the replayed shape)
  EXPECT_EQ(d.Only({"PushOpacity", "PopOpacity", "Fill ", "Stroke ", "M "}),
            "M 0 0; PushOpacity 0.5; M 0 0; M 0 0; Fill 00FF00FF; PopOpacity; M 0 0; Stroke FF0000FF 1");
  // An image pattern's child renders as an image in every tile...
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  TDoc image("<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><image width='10' height='10' "
             "href='" + png + "'/></pattern><rect width='20' height='10' fill='url(#p)'/>");
  // The rectangle is 20 wide and the tile 10, hence two images. Both have the same coordinates
  // because the offset of a tile is in its matrix and not in the DrawImage call.
  EXPECT_EQ(image.Only({"Image", "Tiled"}), "Image 108 0 0 10 10; Image 108 0 0 10 10");
  // ... and as one tiled image at the third level of patterns filled with patterns.
  TDoc nested("<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><image width='10' height='10' "
              "href='" + png + "'/><rect width='10' height='10' fill='url(#p)'/></pattern>"
              "<rect width='10' height='10' fill='url(#p)'/>");
  // The pattern fills its own rectangle with itself, so painting would never end without a limit
  // on the nesting. The single Tiled call is where it stops: from there the picture is repeated by
  // FillTiledImage and the content is not entered again.
  EXPECT_EQ(nested.Only({"Tiled"}), "Tiled 108 0 0 10 10 0 0 10 10");
}

}  // namespace
}  // namespace orv::tesselo
