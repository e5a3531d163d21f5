// The cell grid of one table box: which cell starts in which slot with its spans, the widths
// of the columns and the heights of the rows, and the algorithms that share the table's width
// among the columns and its height among the rows. The grid knows nothing of elements or
// painting: the table box fills it once and drives the algorithms in every layout pass.
// Each row lists only the cells that start in it, so memory grows with the cells given and
// the columns, not with rows times columns (the slots a spanning cell covers are implied).
// Out-of-range coordinates make GetCell return null and the distributions do nothing; no
// operation raises.
#pragma once

#include <cstdint>
#include <vector>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Types.h"
#include "html/layout/Tesselo.LayoutMemo.h"

namespace orv::tesselo {

class TTesseloRenderItem;

// One cell of the grid, in the row and column where it starts.
struct TTesseloTableCell {
  TTesseloRenderItem* Item = nullptr;
  int32_t Col = 0;  // the column of its first slot
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
  float MinWidth = 0;  // the cell's narrowest and widest outer width
  float MaxWidth = 0;
  TTesseloMargins Borders;  // the cell box's border widths when it was added
  TTesseloCssLength CssWidth = TTesseloCssLength::PredefValue(0);
  TTesseloCssLength CssHeight = TTesseloCssLength::PredefValue(0);
  // The table's layouts of the cell, and where its last layout placed it (top and height) when
  // its content was aligned vertically.
  TTesseloLayoutMemo Memo;
  float AlignedTop = -1;
  float AlignedHeight = -1;
  bool Kept = false;  // still in its last layout after the table's last pass (set by the table)

  void Init() { *this = TTesseloTableCell{}; }
};

struct TTesseloTableColumn {
  float MinWidth = 0;
  float MaxWidth = 0;
  float Width = 0;
  float BorderLeft = 0;  // the thinnest collapsed borders of its cells
  float BorderRight = 0;
  float Left = 0;  // whole-pixel edges in the table's content box
  float Right = 0;
  TTesseloCssLength CssWidth = TTesseloCssLength::PredefValue(0);

  void InitWithWidths(float NewMinWidth, float NewMaxWidth) {
    *this = TTesseloTableColumn{};
    MinWidth = NewMinWidth;
    MaxWidth = NewMaxWidth;
  }
};

struct TTesseloTableRow {
  float Height = 0;
  float BorderTop = 0;
  float BorderBottom = 0;
  float Top = 0;  // whole-pixel edges
  float Bottom = 0;
  float MinHeight = 0;  // the height before the table's height was shared out
  TTesseloRenderItem* RowItem = nullptr;
  TTesseloCssLength CssHeight = TTesseloCssLength::PredefValue(0);

  void InitWithRow(float NewHeight, TTesseloRenderItem* NewRowItem, const TTesseloCssLength& NewCssHeight) {
    *this = TTesseloTableRow{};
    Height = NewHeight;
    RowItem = NewRowItem;
    CssHeight = NewCssHeight;
  }
};

enum class TTesseloColumnField : uint8_t { cfMinWidth = 0, cfMaxWidth = 1, cfWidth = 2 };

[[nodiscard]] float GetColumnField(const TTesseloTableColumn& Column, TTesseloColumnField Field);
void SetColumnField(TTesseloTableColumn& Column, TTesseloColumnField Field, float Value);

// The computed border-collapse keyword.
enum class TTesseloBorderCollapse : uint8_t { bcCollapse = 0, bcSeparate = 1 };

using TTesseloTableCellList = std::vector<TTesseloTableCell>;
using TTesseloTableColumnList = std::vector<TTesseloTableColumn>;
using TTesseloTableRowList = std::vector<TTesseloTableRow>;

class TTesseloTableGrid {
 public:
  int32_t RowsCount = 0;  // set by Finish
  int32_t ColsCount = 0;
  std::vector<TTesseloTableCellList> Cells;  // one list per row: its cells by column
  TTesseloTableColumnList Columns;
  TTesseloTableRowList Rows;
  std::vector<TTesseloRenderItem*> Captions;  // the table box's children own them
  float TopCaptionsHeight = 0;
  float BottomCaptionsHeight = 0;
  bool HasPercentColumns = false;  // written by CalcTableWidth

  // The cell that starts at slot (Col, Row); null for a slot outside the grid, one a spanning
  // cell covers and one no cell fills (valid after Finish). Costs a search of the row.
  [[nodiscard]] TTesseloTableCell* GetCell(int32_t Col, int32_t Row);
  [[nodiscard]] TTesseloTableColumn GetColumn(int32_t Col) const { return Columns[size_t(Col)]; }
  void SetColumn(int32_t Col, const TTesseloTableColumn& Column) { Columns[size_t(Col)] = Column; }
  [[nodiscard]] TTesseloTableColumn* GetColumnPtr(int32_t Col) { return &Columns[size_t(Col)]; }
  [[nodiscard]] TTesseloTableRow GetRow(int32_t Row) const { return Rows[size_t(Row)]; }
  void SetRow(int32_t Row, const TTesseloTableRow& R) { Rows[size_t(Row)] = R; }
  [[nodiscard]] std::vector<TTesseloRenderItem*>& GetCaptions() { return Captions; }

  void BeginRow(TTesseloRenderItem* RowItem, const TTesseloCssLength& CssHeight);
  // Adds a cell to the row begun last (a row is begun first when none was). Spans are
  // clamped to 1..kTableMaxColSpan and 1..kTableMaxRowSpan.
  void AddCell(TTesseloRenderItem* Item, int32_t ColSpan, int32_t RowSpan, const TTesseloMargins& Borders,
               const TTesseloCssLength& CssWidth, const TTesseloCssLength& CssHeight);
  // Whether slot Col of Row is covered by a cell of a row above that spans down into it.
  // Answered in constant time for the row being filled, so building a long table stays linear.
  [[nodiscard]] bool IsRowSpanned(int32_t Row, int32_t Col) const;
  // Counts the rows and columns, makes the columns and takes the collapsed borders and the
  // first specified width of each column from its cells.
  void Finish();

  // Adds Width to one width field of the columns First..Last in proportion to their maximum
  // widths (evenly when those are all 0; the rounding remainder goes to column First).
  void DistributeWidthByField(float Width, int32_t First, int32_t Last, TTesseloColumnField Field);
  void DistributeMinWidth(float Width, int32_t First, int32_t Last) {
    DistributeWidthByField(Width, First, Last, TTesseloColumnField::cfMinWidth);
  }
  void DistributeMaxWidth(float Width, int32_t First, int32_t Last) {
    DistributeWidthByField(Width, First, Last, TTesseloColumnField::cfMaxWidth);
  }
  // Shares a surplus Width among the columns First..Last: auto columns first, then
  // percentage columns, then all.
  void DistributeWidth(float Width, int32_t First, int32_t Last);
  // Sets every column's Width for BlockWidth available to the columns; returns their sum.
  // MinWidth and MaxWidth receive the sums of the columns' minimum and maximum widths.
  float CalcTableWidth(float BlockWidth, bool IsAuto, float& MinWidth, float& MaxWidth);
  void CalcHorizontalPositions(const TTesseloMargins& Borders, TTesseloBorderCollapse Collapse, float SpacingX);
  // Shares BlockHeight among the rows after explicit row heights; Spacing is not used.
  void CalcRowsHeight(float BlockHeight, float Spacing);
  void CalcVerticalPositions(const TTesseloMargins& Borders, TTesseloBorderCollapse Collapse, float SpacingY);

 private:
  // For each column, the last row that a cell spanning several rows reaches down to (-1 for
  // none), over the rows added so far.
  std::vector<int32_t> FSpannedThrough;
  // The first slot after the last cell of the row being filled.
  int32_t FRowEnd = 0;
};

}  // namespace orv::tesselo
