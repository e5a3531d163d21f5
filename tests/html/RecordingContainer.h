// A document container for tests that logs every call it receives and measures text at a
// fixed width per code point, so documents can be built and styled without a canvas.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "html/css/Tesselo.UTF8.h"
#include "html/css/Tesselo.Background.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo::test {

// Stands in for the host of a document: it answers queries from its public fields and turns
// notifications and drawing calls into lines of text. A test sets the fields first, then builds,
// lays out or draws a document, and compares Log or asks Count. The static helpers give boxes,
// colours and radii one spelling across the drawing calls, so changing a helper changes the
// expected text of many tests. Queries such as TextWidth, GetImageSize and GetViewport leave no
// line.
class TRecordingContainer : public TTesseloContainer {
 public:
  // Shared by TextWidth and the ChWidth metric so that the two agree; it does not depend on the
  // font size.
  static constexpr float kCharWidth = 8;

  // In call order. Nothing in this class clears it, so a test that wants only the later calls has
  // to clear it itself.
  std::vector<std::string> Log;
  std::map<std::string, TTesseloSize> ImageSizes;  // intrinsic sizes by URL; others are unknown
  TTesseloMediaFeatures Media;
  float DefaultFontSize = 16;
  std::string DefaultFontName = "serif";
  std::string ImportedCss;  // what ImportCss hands back for every address
  // Handles start at 1, so the first font is not mistaken for a zero handle.
  uint64_t NextFont = 1;

  TRecordingContainer() {
    Media.MediaType = 3;  // screen
    // GetViewport reads Width and Height too, so changing them moves the viewport together with
    // the media features. The device size is separate and has to be changed on its own.
    Media.Width = Media.DeviceWidth = 800;
    Media.Height = Media.DeviceHeight = 600;
    Media.Color = 8;
    Media.Resolution = 96;
  }

  // Counts the lines that start with Prefix. A call name alone counts all its calls, "DrawText a"
  // also counts "DrawText ab", and an empty prefix counts the whole log.
  [[nodiscard]] int32_t Count(const std::string& Prefix) const {
    int32_t n = 0;
    for (const std::string& line : Log)
      if (line.compare(0, Prefix.size(), Prefix) == 0) ++n;
    return n;
  }

  // Derives the metrics from the size alone, so expected line heights can be worked out by hand:
  // size 16 gives height 20, ascent 16, descent 4 and x-height 8. Nothing is cached: asking twice
  // for the same description gives two handles and two log lines.
  uint64_t CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument*, TTesseloFontMetrics& Metrics) override {
    Log.push_back("CreateFont " + Descr.Hash());
    Metrics.FontSize = Descr.Size;
    Metrics.Height = Descr.Size * 1.25f;
    Metrics.Ascent = Descr.Size;
    Metrics.Descent = Descr.Size * 0.25f;
    Metrics.XHeight = Descr.Size / 2;
    Metrics.ChWidth = kCharWidth;
    Metrics.Filled = 1;
    return NextFont++;
  }
  void DeleteFont(uint64_t Font) override { Log.push_back("DeleteFont " + std::to_string(Font)); }
  float TextWidth(const std::string& Text, uint64_t) override {
    float width = 0;
    // Positions are 1-based, hence the start at 1 and the "<=" in the loop. ReadUtf8Char moves pos
    // past the character it reads, so a two-byte character adds 8 once, not twice, and an empty
    // text has width 0.
    int32_t pos = 1;
    while (pos <= int32_t(Text.size())) {
      (void)ReadUtf8Char(Text, pos);
      width += kCharWidth;
    }
    return width;
  }
  void DrawText(uint64_t, const std::string& Text, uint64_t, TTesseloWebColor Color,
                const TTesseloPosition& Pos) override {
    // The line leaves out the drawing and font handles, so it reads for example "DrawText Hi
    // 0,0,0,255 at 5,10 16x20".
    Log.push_back("DrawText " + Text + " " + std::to_string(Color.R) + "," + std::to_string(Color.G) + "," +
                  std::to_string(Color.B) + "," + std::to_string(Color.A) + " at " + Num(Pos.X) + "," + Num(Pos.Y) +
                  " " + Num(Pos.Width) + "x" + Num(Pos.Height));
  }
  // Whole numbers without a fraction, others with two decimals.
  static std::string Num(float V) {
    char buf[32];
    // The test for a whole number is exact: 3 prints as "3", 2.5 as "2.50" and 2.999 as "3.00", so
    // a small rounding error in layout remains visible in the log.
    std::snprintf(buf, sizeof buf, V == static_cast<float>(static_cast<long>(V)) ? "%.0f" : "%.2f", double(V));
    return buf;
  }
  // Multiplies first and in float, so 12 pt gives 16 px; an integer 96 / 72 computed on its own
  // would be 1.
  float PtToPx(float Pt) override { return Pt * 96 / 72; }
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  static std::string ColorText(const TTesseloWebColor& C) {
    return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," + std::to_string(C.A);
  }
  void DrawListMarker(uint64_t, const TTesseloListMarker& M) override {
    // The font handle is part of the text, so the expected line depends on how many fonts were
    // created before this one.
    Log.push_back("DrawListMarker type " + std::to_string(M.MarkerType) + " index " + std::to_string(M.Index) +
                  " at " + Box(M.Pos) + " color " + ColorText(M.Color) + " font " + std::to_string(M.Font) +
                  (M.Image.empty() ? "" : " image " + M.Image));
  }
  // Only records the request. The size comes from ImageSizes, which a test fills before layout.
  void LoadImage(const std::string& Src, const std::string&, bool RedrawOnReady) override {
    Log.push_back("LoadImage " + Src + (RedrawOnReady ? " redraw" : " layout"));
  }
  void GetImageSize(const std::string& Src, const std::string&, TTesseloSize& Size) override {
    const auto it = ImageSizes.find(Src);
    Size = it == ImageSizes.end() ? TTesseloSize{} : it->second;
  }
  static std::string Box(const TTesseloPosition& P) {
    return Num(P.X) + "," + Num(P.Y) + " " + Num(P.Width) + "x" + Num(P.Height);
  }
  // Radii as "tlx,tly tr.. br.. bl..", or "" when no corner is rounded.
  static std::string RadiiText(const TTesseloBorderRadiuses& R) {
    // The empty result lets callers leave out the whole " radii" part, so square boxes have
    // shorter lines.
    if (!R.HasRadius()) return "";
    return Num(R.TopLeftX) + "," + Num(R.TopLeftY) + " " + Num(R.TopRightX) + "," + Num(R.TopRightY) + " " +
           Num(R.BottomRightX) + "," + Num(R.BottomRightY) + " " + Num(R.BottomLeftX) + "," + Num(R.BottomLeftY);
  }
  static std::string LayerText(const TTesseloBackgroundLayer& L) {
    const std::string radii = RadiiText(L.Radii);
    // A plain layer reads for example "clip 0,0 100x50 tile 0,0 10x10 repeat 0", with the repeat
    // mode as its numeric index.
    return "clip " + Box(L.ClipBox) + " tile " + Box(L.OriginBox) + " repeat " + std::to_string(L.Repeat) +
           (radii.empty() ? "" : " radii " + radii);
  }
  void DrawImage(uint64_t, const TTesseloBackgroundLayer& L, const std::string& Url, const std::string&) override {
    Log.push_back("DrawImage " + Url + " " + LayerText(L));
  }
  void DrawSolidFill(uint64_t, const TTesseloBackgroundLayer& L, TTesseloWebColor C) override {
    Log.push_back("DrawSolidFill " + std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) +
                  "," + std::to_string(C.A) + " " + LayerText(L));
  }
  void DrawLinearGradient(uint64_t, const TTesseloBackgroundLayer& L, const TTesseloLinearGradientLayer& G) override {
    // For gradients only the number of colour points is logged; two gradients that differ only in
    // colours or angle give the same line.
    Log.push_back("DrawLinearGradient " + LayerText(L) + " points " + std::to_string(G.ColorPoints.size()));
  }
  void DrawRadialGradient(uint64_t, const TTesseloBackgroundLayer& L, const TTesseloRadialGradientLayer& G) override {
    Log.push_back("DrawRadialGradient " + LayerText(L) + " points " + std::to_string(G.ColorPoints.size()));
  }
  void DrawConicGradient(uint64_t, const TTesseloBackgroundLayer& L, const TTesseloConicGradientLayer& G) override {
    Log.push_back("DrawConicGradient " + LayerText(L) + " points " + std::to_string(G.ColorPoints.size()));
  }
  static std::string BorderText(const TTesseloBorder& B) {
    // A 1 px side of style 4 in opaque red reads "1/4/255,0,0,255".
    return Num(B.Width) + "/" + std::to_string(B.Style) + "/" + ColorText(B.Color);
  }
  // Each side as width/style/colour in the order left, top, right, bottom.
  void DrawBorders(uint64_t, const TTesseloBorders& B, const TTesseloPosition& Pos, bool Root) override {
    const std::string radii = RadiiText(B.Radius);
    Log.push_back("DrawBorders " + Box(Pos) + (Root ? " root" : "") + " L " + BorderText(B.Left) + " T " +
                  BorderText(B.Top) + " R " + BorderText(B.Right) + " B " + BorderText(B.Bottom) +
                  (radii.empty() ? "" : " radii " + radii));
  }
  void DrawLine(uint64_t, TTesseloWebColor Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                float Width) override {
    Log.push_back("DrawLine " + ColorText(Color) + " style " + std::to_string(Style) + " " + Num(X1) + "," +
                  Num(Y1) + " to " + Num(X2) + "," + Num(Y2) + " width " + Num(Width));
  }
  void SetCaption(const std::string& Caption) override { Log.push_back("SetCaption " + Caption); }
  void SetBaseUrl(const std::string& BaseUrl) override { Log.push_back("SetBaseUrl " + BaseUrl); }
  void OnLinkElement(TTesseloDocument*, TTesseloElement*) override { Log.push_back("OnLinkElement"); }
  void OnAnchorClick(const std::string& Url, TTesseloElement*) override { Log.push_back("OnAnchorClick " + Url); }
  // Left tells leaving from entering; the element itself is not logged.
  void OnElementHover(TTesseloElement*, bool Left) override { Log.push_back(Left ? "Leave" : "Hover"); }
  void SetCursor(const std::string& Cursor) override { Log.push_back("SetCursor " + Cursor); }
  void TransformText(std::string& Text, TTesseloTextTransform Transform) override {
    // Only uppercase is carried out, and only for ASCII letters: 'a' (97) becomes 'A' (65). Bytes
    // of multi-byte UTF-8 characters fall outside the range and stay whole, and other transforms
    // leave the text as it was.
    if (Transform == TTesseloTextTransform::ttUppercase)
      for (char& c : Text)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  void ImportCss(std::string& Text, const std::string& Url, std::string& BaseUrl) override {
    Log.push_back("ImportCss " + Url);
    Text = ImportedCss;
    // The sheet's own address becomes its base, in place of whatever base the caller passed in.
    BaseUrl = Url;
  }
  void SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) override {
    const std::string radii = RadiiText(Radii);
    Log.push_back("SetClip " + Box(Pos) + (radii.empty() ? "" : " radii " + radii));
  }
  void DelClip() override { Log.push_back("DelClip"); }
  void GetViewport(TTesseloPosition& Viewport) override { Viewport = {0, 0, Media.Width, Media.Height}; }
  void GetMediaFeatures(TTesseloMediaFeatures& M) override { M = Media; }
  void GetLanguage(std::string& Language, std::string& Culture) override {
    Language.clear();
    Culture.clear();
  }
  std::unique_ptr<TTesseloElement> CreateElement(const std::string&, const TTesseloAttributes*,
                                                 TTesseloDocument*) override {
    // Null means this container supplies no element of its own, and the document makes its
    // built-in one.
    return nullptr;
  }
};

}  // namespace orv::tesselo::test
