// The boxes of CSS tables: the table itself (display table or inline-table), its row groups
// and its rows. The table builds its cell grid once when the render tree is initialised and,
// in every layout, sizes the columns and rows from the cells, places the cells, captions, rows
// and row groups. Rows and row groups never lay themselves out: the table sets their boxes.
// Cells are ordinary block boxes. A table whose Init never ran has no grid and lays out to
// width 0.
#pragma once

#include <memory>

#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.Table.h"

namespace orv::tesselo {

class TTesseloRenderTable : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;

  // Builds the grid: header rows first, footer rows last, captions collected, cells
  // initialised, column widths taken from col elements; registers with the element.
  TTesseloRenderItem* Init() override;
  float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                 bool SecondPass) override;
  [[nodiscard]] TTesseloRenderItem* Clone() const override { return new TTesseloRenderTable(GetElement()); }
  // The table's background and borders stay off its captions.
  float GetDrawVerticalOffset() override { return Grid ? Grid->TopCaptionsHeight : 0; }
  float GetDrawBottomOffset() override { return Grid ? Grid->BottomCaptionsHeight : 0; }

  std::unique_ptr<TTesseloTableGrid> Grid;  // null until Init
  float BorderSpacingX = 0;                 // 0 when the borders collapse
  float BorderSpacingY = 0;

 private:
  void AddRow(TTesseloRenderItem* Row);
  void ReadColumnWidths();
};

// A row group (thead, tbody, tfoot).
class TTesseloRenderTablePart : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  [[nodiscard]] TTesseloRenderItem* Clone() const override { return new TTesseloRenderTablePart(GetElement()); }
};

class TTesseloRenderTableRow : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  [[nodiscard]] TTesseloRenderItem* Clone() const override { return new TTesseloRenderTableRow(GetElement()); }
  // One border box per cell, grown by the row's own padding and borders vertically.
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override;
};

}  // namespace orv::tesselo
