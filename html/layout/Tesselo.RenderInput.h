// TTesseloRenderInput: the replaced box of text fields, text areas, check boxes, radios and
// buttons: the control's drawn size unless the element sets its width or height.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderInput : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                 bool SecondPass) override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderInput>(GetElement());
  }
};

}  // namespace orv::tesselo
