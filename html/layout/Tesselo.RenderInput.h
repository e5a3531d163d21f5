// TTesseloRenderInput: the replaced box of text fields, check boxes, radios and buttons. Layout of its own comes later; until then it is a plain render item.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderInput : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

}  // namespace orv::tesselo
