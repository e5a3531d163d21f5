// What the page tools (tess-dump, tess-render) and the layout parity test share: a document
// container over the Qt canvas that takes pictures from files beside the page or from data
// URIs, a page laid out at a width, and the border boxes of its elements that have an id.
// The view's own container serves the application; this one only what a page file needs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.Canvas.h"

namespace orv::tesselo {

class TTessPageContainer : public TTesseloContainer {
 public:
  // Pictures named by a relative path are read from BaseDir.
  TTessPageContainer(TTesseloCanvas& Canvas, std::string BaseDir, float ViewportWidth, float ViewportHeight);
  ~TTessPageContainer() override;

  uint64_t CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument* Doc,
                      TTesseloFontMetrics& Metrics) override;
  void DeleteFont(uint64_t Font) override;
  float TextWidth(const std::string& Text, uint64_t Font) override;
  void DrawText(uint64_t Hdc, const std::string& Text, uint64_t Font, TTesseloWebColor Color,
                const TTesseloPosition& Pos) override;
  float PtToPx(float Pt) override;
  float GetDefaultFontSize() override { return 16; }
  std::string GetDefaultFontName() override { return "serif"; }
  void DrawListMarker(uint64_t, const TTesseloListMarker&) override {}
  void LoadImage(const std::string& Src, const std::string& BaseUrl, bool RedrawOnReady) override;
  void GetImageSize(const std::string& Src, const std::string& BaseUrl, TTesseloSize& Size) override;
  void DrawImage(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, const std::string& Url,
                 const std::string& BaseUrl) override;
  void DrawSolidFill(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, TTesseloWebColor Color) override;
  void DrawLinearGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                          const TTesseloLinearGradientLayer& Gradient) override;
  void DrawRadialGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                          const TTesseloRadialGradientLayer& Gradient) override;
  void DrawConicGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                         const TTesseloConicGradientLayer& Gradient) override;
  void DrawBorders(uint64_t Hdc, const TTesseloBorders& Borders, const TTesseloPosition& Pos, bool Root) override;
  void SetCaption(const std::string&) override {}
  void SetBaseUrl(const std::string&) override {}
  void OnLinkElement(TTesseloDocument*, TTesseloElement*) override {}
  void OnAnchorClick(const std::string&, TTesseloElement*) override {}
  void OnElementHover(TTesseloElement*, bool) override {}
  void SetCursor(const std::string&) override {}
  void TransformText(std::string& Text, TTesseloTextTransform Transform) override;
  void ImportCss(std::string& Text, const std::string&, std::string&) override { Text.clear(); }
  void SetClip(const TTesseloPosition& Pos, const TTesseloBorderRadiuses& Radii) override;
  void DelClip() override;
  void GetViewport(TTesseloPosition& Viewport) override;
  void GetMediaFeatures(TTesseloMediaFeatures& Media) override;
  void GetLanguage(std::string& Language, std::string& Culture) override;
  TTesseloElement* CreateElement(const std::string&, const TTesseloAttributes*, TTesseloDocument*) override {
    return nullptr;
  }

 private:
  // The canvas image of a source, loaded at its first use; 0 when it cannot be read.
  uint64_t Image(const std::string& Src);

  TTesseloCanvas& FCanvas;
  std::string FBaseDir;
  float FWidth, FHeight;
  std::map<std::string, uint64_t> FImages;
};

// A page's document over its own container (the container outlives the document).
struct TTessPage {
  std::unique_ptr<TTessPageContainer> Container;
  std::unique_ptr<TTesseloDocument> Doc;
};

// Builds the page of HtmlFile and lays it out at Width in a Width x Height viewport. Throws
// std::runtime_error when the file cannot be read.
[[nodiscard]] TTessPage TessLayOutPage(TTesseloCanvas& Canvas, const std::string& HtmlFile, float Width,
                                       float Height);

// Border box of every element with an id, in page coordinates; for an element with
// several boxes (an inline split over lines or around a block), their union.
[[nodiscard]] std::map<std::string, TTesseloPosition> TessElementBoxes(const TTesseloDocument& Doc);

// The boxes as a JSON object: id -> [x, y, width, height].
[[nodiscard]] std::string TessBoxesJson(const std::map<std::string, TTesseloPosition>& Boxes);

}  // namespace orv::tesselo
