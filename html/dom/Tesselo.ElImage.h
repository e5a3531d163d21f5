// The img element (also made for url() in generated content): maps its presentational
// attributes to CSS, asks the container to load the picture when styles are computed, takes
// its intrinsic size from the container (or from its alternative text when the picture has
// no size) and paints the picture as one non-repeating layer clipped to its rounded corners.
// Loading, decoding and caching pictures are the container's business.
#pragma once

#include <string>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloElImage : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  std::string Src;  // the "src" attribute as written; resolving it is the container's business
  std::string Alt;  // shown as text when the container knows no size for the picture

  // Asks the container to load Src; the arrival needs only a repaint when CSS fixes both
  // the width and the height.
  void ComputeStyles(bool Recursive) override;
  [[nodiscard]] bool IsReplaced() const override { return true; }
  void ParseAttributes() override;
  // The picture's size from the container; without one, the width of Alt and one line.
  void GetContentSize(TTesseloSize& Size, float AvailableWidth) override;
  // Background and borders, then the picture (or Alt when it has no size) in the content box.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* ParentRender) override;
  [[nodiscard]] std::string DumpGetName() const override { return "img src=\"" + Src + "\""; }
};

}  // namespace orv::tesselo
