// TTesseloRenderBlock: the box of a block container (block, inline-block, list-item, table-cell, table-caption, flow-root). Layout of its own comes later; until then it is a plain render item.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderBlock : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

}  // namespace orv::tesselo
