#include "html/layout/Tesselo.Table.h"

#include <algorithm>
#include <cmath>

namespace orv::tesselo {

namespace {

// Rounds to the nearest whole pixel, ties to even.
float Whole(float V) { return std::nearbyint(V); }

bool IsPercent(const TTesseloCssLength& L) {
  return !L.IsPredefined() && L.Units() == TTesseloCssUnits::cssUnitsPercentage;
}

}  // namespace

float GetColumnField(const TTesseloTableColumn& Column, TTesseloColumnField Field) {
  switch (Field) {
    case TTesseloColumnField::cfMinWidth: return Column.MinWidth;
    case TTesseloColumnField::cfMaxWidth: return Column.MaxWidth;
    case TTesseloColumnField::cfWidth: return Column.Width;
  }
  return 0;
}

void SetColumnField(TTesseloTableColumn& Column, TTesseloColumnField Field, float Value) {
  switch (Field) {
    case TTesseloColumnField::cfMinWidth: Column.MinWidth = Value; break;
    case TTesseloColumnField::cfMaxWidth: Column.MaxWidth = Value; break;
    case TTesseloColumnField::cfWidth: Column.Width = Value; break;
  }
}

TTesseloTableCell* TTesseloTableGrid::GetCell(int32_t Col, int32_t Row) {
  if (Col < 0 || Col >= ColsCount || Row < 0 || Row >= RowsCount || size_t(Row) >= Cells.size()) return nullptr;
  TTesseloTableCellList& cells = Cells[size_t(Row)];
  const auto it = std::lower_bound(cells.begin(), cells.end(), Col,
                                   [](const TTesseloTableCell& C, int32_t V) { return C.Col < V; });
  return it != cells.end() && it->Col == Col ? &*it : nullptr;
}

void TTesseloTableGrid::BeginRow(TTesseloRenderItem* RowItem, const TTesseloCssLength& CssHeight) {
  // A row mostly has as many cells as the one before: room for them at once spares the list
  // its growth (a copy of every cell each time, and up to twice the room kept). A row given
  // more room than it took gives the rest back, so no row keeps more than its own cells.
  size_t room = 0;
  if (!Cells.empty()) {
    TTesseloTableCellList& last = Cells.back();
    if (last.capacity() > last.size()) last.shrink_to_fit();
    room = last.size();
  }
  Cells.emplace_back();
  Cells.back().reserve(room);
  FRowEnd = 0;
  TTesseloTableRow row;
  row.InitWithRow(0, RowItem, CssHeight);
  Rows.push_back(row);
}

void TTesseloTableGrid::AddCell(TTesseloRenderItem* Item, int32_t ColSpan, int32_t RowSpan,
                                const TTesseloMargins& Borders, const TTesseloCssLength& CssWidth,
                                const TTesseloCssLength& CssHeight) {
  if (Cells.empty()) BeginRow(nullptr, TTesseloCssLength::PredefValue(0));
  const int32_t row = int32_t(Cells.size()) - 1;
  while (IsRowSpanned(row, FRowEnd)) ++FRowEnd;
  TTesseloTableCell cell;
  cell.Item = Item;
  cell.Col = FRowEnd;
  cell.ColSpan = std::clamp(ColSpan, 1, kTableMaxColSpan);
  cell.RowSpan = std::clamp(RowSpan, 1, kTableMaxRowSpan);
  cell.Borders = Borders;
  cell.CssWidth = CssWidth;
  cell.CssHeight = CssHeight;
  if (cell.RowSpan > 1) {
    const size_t col = size_t(cell.Col);
    if (FSpannedThrough.size() <= col) FSpannedThrough.resize(col + 1, -1);
    FSpannedThrough[col] = std::max(FSpannedThrough[col], row + cell.RowSpan - 1);
  }
  FRowEnd = cell.Col + cell.ColSpan;
  Cells.back().push_back(cell);
}

bool TTesseloTableGrid::IsRowSpanned(int32_t Row, int32_t Col) const {
  if (Col < 0) return false;
  // The rows above the one being filled are complete, and its own cells sit left of any slot
  // asked about, so the furthest reach of the spans in the column answers.
  if (Row == int32_t(Cells.size()) - 1)
    return size_t(Col) < FSpannedThrough.size() && FSpannedThrough[size_t(Col)] >= Row;
  for (int32_t r = std::min(Row, int32_t(Cells.size())) - 1; r >= 0; --r) {
    const TTesseloTableCellList& cells = Cells[size_t(r)];
    const auto it = std::lower_bound(cells.begin(), cells.end(), Col,
                                     [](const TTesseloTableCell& C, int32_t V) { return C.Col < V; });
    if (it == cells.end() || it->Col != Col) continue;
    if (it->RowSpan > 1 && it->RowSpan >= Row - r + 1) return true;
  }
  return false;
}

void TTesseloTableGrid::Finish() {
  RowsCount = int32_t(Cells.size());
  ColsCount = 0;
  for (const TTesseloTableCellList& cells : Cells)
    if (!cells.empty()) ColsCount = std::max(ColsCount, cells.back().Col + cells.back().ColSpan);
  Columns.assign(size_t(ColsCount), TTesseloTableColumn{});
  for (TTesseloTableColumn& col : Columns) col.InitWithWidths(0, 0);
  // A border of 0 resets the thinnest border found so far; the next cell with a border sets
  // it again. Each column sees its cells from the top down and each row from the left, as
  // the cells are visited row by row.
  const auto thinner = [](float& Value, float CellValue) { Value = Value == 0 ? CellValue : std::min(Value, CellValue); };
  for (int32_t r = 0; r < RowsCount; ++r) {
    TTesseloTableRow& row = Rows[size_t(r)];
    for (const TTesseloTableCell& cell : Cells[size_t(r)]) {
      if (!cell.Item) continue;
      TTesseloTableColumn& col = Columns[size_t(cell.Col)];
      thinner(col.BorderLeft, cell.Borders.Left);
      thinner(col.BorderRight, cell.Borders.Right);
      thinner(row.BorderTop, cell.Borders.Top);
      thinner(row.BorderBottom, cell.Borders.Bottom);
      if (cell.ColSpan <= 1 && !cell.CssWidth.IsPredefined() && col.CssWidth.IsPredefined()) col.CssWidth = cell.CssWidth;
    }
  }
}

void TTesseloTableGrid::DistributeWidthByField(float Width, int32_t First, int32_t Last, TTesseloColumnField Field) {
  if (First < 0 || First >= ColsCount || Last < 0 || Last >= ColsCount) return;
  float total = 0;
  for (int32_t i = First; i <= Last; ++i) total += Columns[size_t(i)].MaxWidth;
  float share = Width / float(Last - First + 1);
  float added = 0;
  for (int32_t i = First; i <= Last; ++i) {
    TTesseloTableColumn& col = Columns[size_t(i)];
    if (total != 0) share = col.MaxWidth / total * Width;
    added += share;
    SetColumnField(col, Field, GetColumnField(col, Field) + share);
  }
  if (Width > added) {
    TTesseloTableColumn& first = Columns[size_t(First)];
    SetColumnField(first, Field, GetColumnField(first, Field) + Width - added);
  }
}

void TTesseloTableGrid::DistributeWidth(float Width, int32_t First, int32_t Last) {
  if (First < 0 || First >= ColsCount || Last < 0 || Last >= ColsCount) return;
  for (int32_t pass = 0; pass < 3; ++pass) {
    std::vector<int32_t> list;
    for (int32_t i = First; i <= Last; ++i) {
      const TTesseloCssLength& css = Columns[size_t(i)].CssWidth;
      if (pass == 2 || (pass == 0 && css.IsPredefined()) || (pass == 1 && IsPercent(css))) list.push_back(i);
    }
    float distributed = 0;
    if (list.empty() && pass != 2) continue;
    float sum = 0;
    for (int32_t i : list) sum += Columns[size_t(i)].MaxWidth - Columns[size_t(i)].MinWidth;
    if (sum != 0) {
      for (int32_t i : list) {
        TTesseloTableColumn& col = Columns[size_t(i)];
        const float share = (col.MaxWidth - col.MinWidth) / sum * Width;
        if (col.MinWidth <= col.Width + share) {
          col.Width += share;
          distributed += share;
        } else {
          const float old = col.Width;
          col.Width = col.MinWidth;
          if (share != 0) distributed += (share > 0 ? 1.0f : -1.0f) * (old - col.MinWidth);
        }
      }
      if (pass > 0 && Width > distributed && !list.empty()) {
        Columns[size_t(list.front())].Width += Width - distributed;
        distributed = Width;
      }
    } else if (!list.empty()) {
      Columns[size_t(list.back())].Width += Width;
      distributed = Width;
    }
    if (distributed == Width) return;
    Width -= distributed;
  }
}

float TTesseloTableGrid::CalcTableWidth(float BlockWidth, bool IsAuto, float& MinWidth, float& MaxWidth) {
  MinWidth = 0;
  MaxWidth = 0;
  HasPercentColumns = false;
  for (TTesseloTableColumn& col : Columns) {
    // A cell spanning columns raises their minimum and maximum widths separately, in
    // proportion to their maximum widths, which can leave a column's maximum below its
    // minimum. A column is never narrower at its widest than at its narrowest: otherwise the
    // columns would get widths below their content, and the surplus, shared in proportion to
    // each column's (maximum - minimum), would be divided by a sum of differences of both
    // signs that can cancel out to almost nothing.
    col.MaxWidth = std::max(col.MaxWidth, col.MinWidth);
    MinWidth += col.MinWidth;
    MaxWidth += col.MaxWidth;
  }
  float autoMin = 0;
  float autoMax = 0;
  const auto sumWidths = [this] {
    float s = 0;
    for (const TTesseloTableColumn& col : Columns) s += col.Width;
    return s;
  };
  for (TTesseloTableColumn& col : Columns) {
    if (col.CssWidth.IsPredefined()) {
      col.Width = col.MinWidth;
      autoMax += col.MaxWidth;
      autoMin += col.MinWidth;
    } else {
      if (IsPercent(col.CssWidth)) HasPercentColumns = true;
      col.Width = std::max(col.CssWidth.CalcPercent(BlockWidth), col.MinWidth);
    }
  }
  float current = sumWidths();
  if (current == BlockWidth) return current;
  if (BlockWidth > current) {
    if (BlockWidth >= current - autoMin + autoMax) {
      for (TTesseloTableColumn& col : Columns)
        if (col.CssWidth.IsPredefined()) col.Width = col.MaxWidth;
      current = sumWidths();
      // An auto-width table without percentage columns stops at its widest content.
      if (current == BlockWidth || (IsAuto && !HasPercentColumns)) return current;
    }
    DistributeWidth(BlockWidth - current, 0, ColsCount - 1);
    return sumWidths();
  }
  // The columns do not fit: the percentage columns share what the others leave, their
  // percentages normalised to a total of 100, but none below its narrowest content.
  float fixed = 0;
  float percentSum = 0;
  for (const TTesseloTableColumn& col : Columns) {
    if (IsPercent(col.CssWidth))
      percentSum += col.CssWidth.Val();
    else
      fixed += col.Width;
  }
  if (percentSum <= 0) return current;
  const float scale = 100 / percentSum;
  float avail = BlockWidth - fixed;
  for (const TTesseloTableColumn& col : Columns) {
    if (!IsPercent(col.CssWidth)) continue;
    const float p = scale * col.CssWidth.Val();
    if (p > 0) avail = std::max(avail, col.MinWidth * 100 / p);
  }
  float result = fixed;
  for (TTesseloTableColumn& col : Columns) {
    if (!IsPercent(col.CssWidth)) continue;
    col.Width = TesseloClampLength(scale * col.CssWidth.Val() / 100 * avail);
    result += col.Width;
  }
  return result;
}

namespace {

// Edges of consecutive columns or rows, rounded by Round. Separate borders: the spacing
// before, between and after them. Collapsed: neighbours overlap by the thinner of their facing
// borders, and the first one overlaps the table's own border at that side.
template <typename TItem, typename TSize, typename TBorderBefore, typename TBorderAfter, typename TSetEdges,
          typename TRound>
void PlaceEdges(std::vector<TItem>& Items, bool Separate, float Spacing, float TableBorder, TSize Size,
                TBorderBefore BorderBefore, TBorderAfter BorderAfter, TSetEdges SetEdges, TRound Round) {
  float p = Separate ? Spacing : 0;
  if (!Separate && !Items.empty()) p = -std::min(TableBorder, BorderBefore(Items.front()));
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!Separate && i > 0) p -= std::min(BorderAfter(Items[i - 1]), BorderBefore(Items[i]));
    const float start = Round(p);
    const float end = Round(Size(Items[i]) + p);
    SetEdges(Items[i], start, end);
    p = Separate ? end + Spacing : end;
  }
}

}  // namespace

void TTesseloTableGrid::CalcHorizontalPositions(const TTesseloMargins& Borders, TTesseloBorderCollapse Collapse,
                                                float SpacingX) {
  // Columns keep their exact widths: text measures in fractions of a pixel, and a column
  // rounded below its widest line would wrap that line's last word (and whole edges, rounded
  // up instead, would add up to a table wider than the width it reported).
  using C = TTesseloTableColumn;
  PlaceEdges(
      Columns, Collapse == TTesseloBorderCollapse::bcSeparate, SpacingX, Borders.Left, [](const C& c) { return c.Width; },
      [](const C& c) { return c.BorderLeft; }, [](const C& c) { return c.BorderRight; },
      [](C& c, float Start, float End) {
        c.Left = Start;
        c.Right = End;
      },
      [](float V) { return V; });
}

void TTesseloTableGrid::CalcVerticalPositions(const TTesseloMargins& Borders, TTesseloBorderCollapse Collapse,
                                              float SpacingY) {
  using R = TTesseloTableRow;
  PlaceEdges(
      Rows, Collapse == TTesseloBorderCollapse::bcSeparate, SpacingY, Borders.Top, [](const R& r) { return r.Height; },
      [](const R& r) { return r.BorderTop; }, [](const R& r) { return r.BorderBottom; },
      [](R& r, float Start, float End) {
        r.Top = Start;
        r.Bottom = End;
      },
      Whole);
}

void TTesseloTableGrid::CalcRowsHeight(float BlockHeight, float) {
  float sum = 0;
  for (TTesseloTableRow& row : Rows) {
    const TTesseloCssLength& css = row.CssHeight;
    if (!css.IsPredefined() && !IsPercent(css) && css.Val() > row.Height) row.Height = css.Val();
    row.MinHeight = row.Height;
    sum += row.Height;
  }
  if (sum >= BlockHeight) return;
  float extra = BlockHeight - sum;
  int32_t autoRows = 0;
  for (TTesseloTableRow& row : Rows) {
    if (IsPercent(row.CssHeight)) {
      row.Height = std::max(row.CssHeight.CalcPercent(BlockHeight), row.MinHeight);
      extra -= row.Height - row.MinHeight;
      if (extra <= 0) break;
    } else if (row.CssHeight.IsPredefined()) {
      ++autoRows;
    }
  }
  if (extra > 0) {
    if (autoRows > 0) {
      for (TTesseloTableRow& row : Rows)
        if (row.CssHeight.IsPredefined()) row.Height += extra / float(autoRows);
    } else if (!Rows.empty()) {
      for (TTesseloTableRow& row : Rows) row.Height += extra / float(Rows.size());
    }
  } else if (extra < 0) {
    // The percentages took more than there was: the rows give it back from the last upward.
    float take = -extra;
    for (auto it = Rows.rbegin(); it != Rows.rend() && take > 0; ++it) {
      if (it->Height <= it->MinHeight) continue;
      if (it->Height - take >= it->MinHeight) {
        it->Height -= take;
        take = 0;
      } else {
        take -= it->Height - it->MinHeight;
        it->Height = it->MinHeight;
      }
    }
  }
}

}  // namespace orv::tesselo
