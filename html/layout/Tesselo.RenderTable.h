// The boxes of tables, row groups (and columns) and rows. Their positions do not offset
// those of their children. Layout of their own comes later; until then plain render items.
#pragma once

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

class TTesseloRenderTable : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

class TTesseloRenderTablePart : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

class TTesseloRenderTableRow : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
};

}  // namespace orv::tesselo
