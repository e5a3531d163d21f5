// TTesseloRenderImage: the replaced box of an img element. Its size comes from the image's
// natural size and the element's width, height and maximum sizes; the element paints it.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderImage : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                 bool SecondPass) override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderImage>(GetElement());
  }
  // The element's max-height in pixels; a percentage of CBHeight, or of NaturalHeight when
  // CBHeight is 0.
  [[nodiscard]] float CalcMaxHeight(float NaturalHeight, float CBHeight) const;
};

}  // namespace orv::tesselo
