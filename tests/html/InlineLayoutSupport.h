// Page coordinates of laid-out boxes for the inline layout tests.
#pragma once

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo::test {

// Moves Box from the coordinates of Item's parent into the page's: every ancestor's Pos is the
// origin of its content (an inline box's is 0 unless it is relatively positioned), except
// table rows and row groups, whose cells are placed in the table's coordinates.
inline TTesseloPosition PageBox(const TTesseloRenderItem& Item, TTesseloPosition Box) {
  for (const TTesseloRenderItem* p = Item.GetParentItem(); p; p = p->GetParentItem()) {
    if (dynamic_cast<const TTesseloRenderTableRow*>(p) || dynamic_cast<const TTesseloRenderTablePart*>(p)) continue;
    Box.X += p->Pos.X;
    Box.Y += p->Pos.Y;
  }
  return Box;
}

}  // namespace orv::tesselo::test
