// TTesseloRenderInline: the box of an inline element or a text piece. Layout of its own comes later; until then it is a plain render item.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderInline : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

}  // namespace orv::tesselo
