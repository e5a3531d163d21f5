// TTesseloRenderFlex: the box of a flex or inline-flex container. Layout of its own comes later; until then it is a plain render item.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderFlex : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

}  // namespace orv::tesselo
