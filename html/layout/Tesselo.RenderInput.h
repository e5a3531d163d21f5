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
  [[nodiscard]] TTesseloRenderItem* Clone() const override { return new TTesseloRenderInput(GetElement()); }
};

}  // namespace orv::tesselo
