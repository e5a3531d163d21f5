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
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Init() override;
  float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                 bool SecondPass) override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderTable>(GetElement());
  }
  // The table paints and hit-tests its captions and cells itself, straight from the grid:
  // captions, then row by row the row's background and its cells (a cell spanning rows in the
  // row where it starts). Without a grid nothing is painted or hit.
  void DrawChildren(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloPaintPhase Phase,
                    int32_t ZIndex) override;
  TTesseloElement* GetChildByPoint(float X, float Y, float ClientX, float ClientY, TTesseloPaintPhase Phase,
                                   int32_t ZIndex, TTesseloRenderItemFilter Filter) override;
  void CollectPositioned(TTesseloPositionedWalk& Walk, float X, float Y) override;
  // The table answers for its whole content in every phase.
  void CollectPositionedHits(TTesseloPositionedHits& Hits, float X, float Y, float ClientX, float ClientY) override;
  TTesseloElement* GetTextByPoint(float X, float Y) override;
  TTesseloElement* GetNearestTextByPoint(float X, float Y) override;
  // The table's background and borders stay off its captions.
  float GetDrawVerticalOffset() override { return Grid ? Grid->TopCaptionsHeight : 0; }
  float GetDrawBottomOffset() override { return Grid ? Grid->BottomCaptionsHeight : 0; }

  std::unique_ptr<TTesseloTableGrid> Grid;  // null until Init
  float BorderSpacingX = 0;                 // 0 when the borders collapse
  float BorderSpacingY = 0;
  std::vector<TTesseloLayoutMemo> CaptionMemos;  // one per caption of the grid

 private:
  // Captions and then the cells in row order, each cell once.
  [[nodiscard]] std::vector<TTesseloRenderItem*> PaintOrder() const;
  // Captions from the last to the first, then the cells from the last row and column back.
  [[nodiscard]] std::vector<TTesseloRenderItem*> HitOrder() const;
  // Whether (X, Y) in the parent's coordinates may hit the content; the point in the table's
  // content coordinates.
  bool ContentPoint(float X, float Y, float& LX, float& LY) const;
  // The steps of DoRender, in the order it takes them. A pass holds the containing block the
  // cells are laid out in and how the table's borders meet.
  struct TLayoutPass;
  // Each cell's narrowest and widest outer width (HSpacing: the width that is not columns).
  void MeasureCells(const TLayoutPass& Pass, float HSpacing);
  // The columns' widths and edges from their narrowest and widest widths; the table's width,
  // MaxWidth the widest it would take.
  float PlaceColumns(const TLayoutPass& Pass, float HSpacing, float& MaxWidth);
  // Lays Cell out at the width of the columns it spans (Skipped: whether its last layout stood).
  void LayOutCell(const TLayoutPass& Pass, TTesseloTableCell& Cell, bool* Skipped);
  // Lays every cell out at its final width; each row as high as its cells that span no rows.
  // Whether a cell spans rows.
  bool LayOutCellsForRowHeights(const TLayoutPass& Pass);
  // The rows' heights shared out of the table's height and their edges.
  void PlaceRows(const TLayoutPass& Pass, const TTesseloContainingBlockContext& CB);
  // Each cell over the rows it spans, its content aligned vertically; the height of the rows
  // with the spacing or border that closes them.
  float PlaceCells(const TLayoutPass& Pass);
  // Captions above the rows (which move down under them) and below them, as wide as the table
  // with its side borders; sets the grid's caption heights.
  void PlaceCaptions(const TLayoutPass& Pass, float Width, float RowsHeight);
  // The boxes of the rows and then the row groups around their rows.
  void PlaceRowBoxes(bool Separate);
  void PlaceRowGroupBoxes();
  void AddRow(TTesseloRenderItem* Row);
  void ReadColumnWidths();
};

// A row group (thead, tbody, tfoot).
class TTesseloRenderTablePart : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderTablePart>(GetElement());
  }
};

class TTesseloRenderTableRow : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderTableRow>(GetElement());
  }
  // One border box per cell, grown by the row's own padding and borders vertically.
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override;
};

}  // namespace orv::tesselo
