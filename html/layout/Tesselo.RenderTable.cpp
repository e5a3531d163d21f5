#include "html/layout/Tesselo.RenderTable.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.ScrollView.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kBoxSizingBorderBox = 1, kCaptionSideBottom = 1, kOverflowVisible = 0 };

uint8_t DisplayOf(const TTesseloRenderItem* Item) {
  return Item->GetElement() ? Item->GetElement()->Css().Display : uint8_t(kDisplayNone);
}

float OuterHeight(const TTesseloRenderItem* C) { return C->Pos.Height + C->OutlineTop() + C->OutlineBottom(); }
float OutlineWidth(const TTesseloRenderItem* C) { return C->OutlineLeft() + C->OutlineRight(); }
float OutlineHeight(const TTesseloRenderItem* C) { return C->OutlineTop() + C->OutlineBottom(); }

bool IsLength(const TTesseloCssLength& L) {
  return !L.IsPredefined() && L.Units() != TTesseloCssUnits::cssUnitsPercentage;
}

// A span attribute as an integer: 1 when absent or not a number; a number beyond the 32-bit
// range keeps its sign (the grid cuts spans to their limits).
int32_t ReadSpan(const TTesseloElement& El, const std::string& Name) {
  const std::string text = El.GetAttr(Name, "");
  int64_t v = 1;
  if (TryStrToInt64(text, v)) return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                                     std::numeric_limits<int32_t>::max()));
  const std::string_view digits = std::string_view(text).substr(text.starts_with('-') || text.starts_with('+'));
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
    return text.starts_with('-') ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  return 1;
}

}  // namespace

std::unique_ptr<TTesseloRenderItem> TTesseloRenderTable::Init() {
  Grid = std::make_unique<TTesseloTableGrid>();
  const auto addGroup = [this](TTesseloRenderItem* Group) {
    for (TTesseloRenderItem* row : Group->GetChildren())
      if (DisplayOf(row) == kDisplayTableRow) AddRow(row);
  };
  // Header rows come first and footer rows last, wherever they stand in the document.
  for (TTesseloRenderItem* c : GetChildren())
    if (DisplayOf(c) == kDisplayTableHeaderGroup) addGroup(c);
  for (size_t i = 0; i < GetChildren().size(); ++i) {
    TTesseloRenderItem* c = GetChildren()[i];
    switch (DisplayOf(c)) {
      case kDisplayTableRowGroup: addGroup(c); break;
      case kDisplayTableRow: AddRow(c); break;
      case kDisplayTableCaption: Grid->Captions.push_back(InitChild(i)); break;
      default: break;
    }
  }
  for (TTesseloRenderItem* c : GetChildren())
    if (DisplayOf(c) == kDisplayTableFooterGroup) addGroup(c);
  Grid->Finish();
  CaptionMemos.assign(Grid->Captions.size(), TTesseloLayoutMemo{});
  ReadColumnWidths();
  TTesseloElement* el = GetElement();
  const TTesseloCssProperties& css = el->Css();
  BorderSpacingX = BorderSpacingY = 0;
  if (css.BorderCollapse != uint8_t(TTesseloBorderCollapse::bcCollapse)) {
    const TTesseloDocument* doc = el->GetDocument();
    const auto px = [&](const TTesseloCssLength& L) {
      return doc ? doc->ToPixels(L, css.FontMetrics, 0) : L.CalcPercent(0);
    };
    BorderSpacingX = px(css.BorderSpacingX);
    BorderSpacingY = px(css.BorderSpacingY);
  }
  el->AddRender(this);
  return nullptr;
}

void TTesseloRenderTable::AddRow(TTesseloRenderItem* Row) {
  Grid->BeginRow(Row, Row->GetElement()->Css().Height);
  for (size_t i = 0; i < Row->GetChildren().size(); ++i) {
    if (DisplayOf(Row->GetChildren()[i]) != kDisplayTableCell) continue;
    TTesseloRenderItem* cell = Row->InitChild(i);
    const TTesseloElement& el = *cell->GetElement();
    Grid->AddCell(cell, ReadSpan(el, "colspan"), ReadSpan(el, "rowspan"), cell->Borders, el.Css().Width,
                  el.Css().Height);
  }
}

void TTesseloRenderTable::ReadColumnWidths() {
  // Widths of col elements inside colgroups, for columns no cell gave a width; col elements
  // directly under the table are not read.
  int64_t index = 0;
  for (const TTesseloElement* group : GetElement()->Children()) {
    if (group->GetTag() != tsid_colgroup) continue;
    for (const TTesseloElement* col : group->Children()) {
      if (col->GetTag() != tsid_col) continue;
      // HTML's limit for span keeps the running index within range.
      const int32_t span = std::clamp(StrToIntDef(col->GetAttr("span", "1"), 1), 1, kTableMaxColSpan);
      std::string text = col->GetAttr("width", "\x01");
      if (text != "\x01") {
        const size_t first = text.find_first_not_of(" \n\r\t");
        const size_t last = text.find_last_not_of(" \n\r\t");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        const bool percent = !text.empty() && text.back() == '%';
        if (percent) text.pop_back();
        float value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
          const TTesseloCssLength width = TTesseloCssLength::Create(
              value, percent ? TTesseloCssUnits::cssUnitsPercentage : TTesseloCssUnits::cssUnitsPx);
          for (int64_t c = index; c < index + span && c < Grid->ColsCount; ++c)
            if (Grid->Columns[size_t(c)].CssWidth.IsPredefined()) Grid->Columns[size_t(c)].CssWidth = width;
        }
      }
      index += span;
    }
  }
}

float TTesseloRenderTable::DoRender(float X, float Y, const TTesseloContainingBlockContext& CB,
                                    TTesseloFormattingContext* Fmt, bool) {
  using enum TTesseloCbcValueType;
  if (!Grid) return 0;
  TTesseloTableGrid& g = *Grid;
  const TTesseloCssProperties& css = GetElement()->Css();
  const auto collapse = css.BorderCollapse == uint8_t(TTesseloBorderCollapse::bcCollapse)
                            ? TTesseloBorderCollapse::bcCollapse
                            : TTesseloBorderCollapse::bcSeparate;
  const bool separate = collapse == TTesseloBorderCollapse::bcSeparate;
  const TTesseloContainingBlockContext ctx = CalculateContainingBlockContext(CB);
  const bool widthAuto = ctx.Width.Type == cbcvAuto;
  const int32_t cols = g.ColsCount;
  const int32_t rows = g.RowsCount;
  std::vector<TTesseloTableColumn>& columns = g.Columns;
  std::vector<TTesseloTableRow>& rowList = g.Rows;

  // The horizontal space that is not column width (negative overlaps for collapsed borders).
  float hSpacing = 0;
  if (separate) {
    hSpacing = float(cols + 1) * BorderSpacingX;
  } else if (cols > 0) {
    hSpacing = -std::min(Borders.Left, columns.front().BorderLeft) - std::min(Borders.Right, columns.back().BorderRight);
    for (int32_t i = 1; i < cols; ++i)
      hSpacing -= std::min(columns[size_t(i - 1)].BorderRight, columns[size_t(i)].BorderLeft);
  }
  // Cells are measured (their layout state is not kept) and then laid out at their final
  // widths; both are remembered, so a table laid out again at the same constraints costs no
  // new layout of its cells.
  const auto measure = [&](TTesseloTableCell& Cell, float W) {
    return Cell.Memo.Measure(Cell.Item, ctx.NewWidth(W, 0), Fmt, false).Result;
  };

  // The cells row by row, and those spanning columns or rows column by column (the order in
  // which they widen columns and heighten rows).
  std::vector<TTesseloTableCell*> colSpanning;
  std::vector<std::pair<TTesseloTableCell*, int32_t>> rowSpanning;  // with the row each starts in
  for (int32_t r = 0; r < rows; ++r)
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      if (cell.ColSpan > 1) colSpanning.push_back(&cell);
      if (cell.RowSpan > 1 && r + 1 < rows) rowSpanning.emplace_back(&cell, r);
    }
  std::stable_sort(colSpanning.begin(), colSpanning.end(),
                   [](const TTesseloTableCell* A, const TTesseloTableCell* B) { return A->Col < B->Col; });
  std::stable_sort(rowSpanning.begin(), rowSpanning.end(),
                   [](const auto& A, const auto& B) { return A.first->Col < B.first->Col; });

  // Cell widths.
  if (cols == 1 && !widthAuto) {
    for (int32_t r = 0; r < rows; ++r) {
      for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
        if (!cell.Item) continue;
        const float w = measure(cell, ctx.Width.Value - hSpacing);
        cell.MinWidth = cell.MaxWidth = w;
        cell.Item->Pos.Width = w - OutlineWidth(cell.Item);
      }
    }
  } else {
    for (int32_t r = 0; r < rows; ++r) {
      for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
        if (!cell.Item) continue;
        const TTesseloCssLength& colWidth = columns[size_t(cell.Col)].CssWidth;
        if (IsLength(colWidth)) {
          float w = colWidth.CalcPercent(ctx.Width.Value);
          // A width the cell gives itself sizes its content box (as for any box that does not
          // size its border box), so its padding and borders come on top.
          if (IsLength(cell.CssWidth) && cell.Item->GetElement()->Css().BoxSizing != kBoxSizingBorderBox)
            w = cell.CssWidth.CalcPercent(ctx.Width.Value) + OutlineWidth(cell.Item);
          cell.MinWidth = cell.MaxWidth = std::max(w, measure(cell, w));
          cell.Item->Pos.Width = cell.MinWidth - OutlineWidth(cell.Item);
        } else {
          cell.MinWidth = measure(cell, OutlineWidth(cell.Item));
          cell.MaxWidth = measure(cell, ctx.Width.Value - hSpacing);
        }
      }
    }
  }
  for (TTesseloTableColumn& col : columns) col.MinWidth = col.MaxWidth = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (const TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item || cell.ColSpan > 1) continue;
      TTesseloTableColumn& col = columns[size_t(cell.Col)];
      col.MinWidth = std::max(col.MinWidth, cell.MinWidth);
      col.MaxWidth = std::max(col.MaxWidth, cell.MaxWidth);
    }
  }
  // Cells spanning columns widen them by what the columns lack.
  for (const TTesseloTableCell* cell : colSpanning) {
    const int32_t c = cell->Col;
    const int32_t last = c + cell->ColSpan - 1;
    float sumMin = 0;
    float sumMax = 0;
    for (int32_t i = c; i <= std::min(last, cols - 1); ++i) {
      sumMin += columns[size_t(i)].MinWidth;
      sumMax += columns[size_t(i)].MaxWidth;
    }
    if (cell->MinWidth > sumMin) g.DistributeMinWidth(cell->MinWidth - sumMin, c, last);
    if (cell->MaxWidth > sumMax) g.DistributeMaxWidth(cell->MaxWidth - sumMax, c, last);
  }
  float minW = 0;
  float maxW = 0;
  float width = g.CalcTableWidth(ctx.Width.Value - hSpacing, widthAuto, minW, maxW);
  width += hSpacing;
  minW += hSpacing;
  maxW += hSpacing;
  g.CalcHorizontalPositions(Borders, collapse, BorderSpacingX);

  // Row heights from the cells laid out at their final widths.
  const auto finalLayout = [&](TTesseloTableCell& Cell, int32_t C, bool* Skipped) {
    const float cellWidth = columns[size_t(std::min(C + Cell.ColSpan - 1, cols - 1))].Right - columns[size_t(C)].Left;
    Cell.Memo.Layout(Cell.Item, columns[size_t(C)].Left, 0, ctx.NewWidth(cellWidth, 0), Fmt, true, Skipped);
    Cell.Item->Pos.Width = cellWidth - OutlineWidth(Cell.Item);
  };
  bool rowSpans = false;
  for (int32_t r = 0; r < rows; ++r) {
    TTesseloTableRow& row = rowList[size_t(r)];
    row.Height = 0;
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      bool skipped = false;
      finalLayout(cell, cell.Col, &skipped);
      cell.Kept = skipped;
      float cssH = 0;
      if (IsLength(cell.CssHeight)) {
        cssH = cell.CssHeight.Val();
        if (cell.Item->GetElement()->Css().BoxSizing != kBoxSizingBorderBox) cssH += OutlineHeight(cell.Item);
      }
      if (cell.RowSpan <= 1)
        row.Height = std::max({row.Height, OuterHeight(cell.Item), cssH});
      else
        rowSpans = true;
    }
  }
  // A cell spanning rows that are too low for it gives the whole excess to its last row.
  if (rowSpans) {
    for (const auto& [spanning, r] : rowSpanning) {
      const TTesseloTableCell& cell = *spanning;
      const int32_t lastRow = std::min(r + cell.RowSpan - 1, rows - 1);
      float sum = 0;
      for (int32_t i = r; i <= lastRow; ++i) sum += rowList[size_t(i)].Height;
      const float outer = OuterHeight(cell.Item);
      if (sum < outer) rowList[size_t(lastRow)].Height += outer - sum;
    }
  }
  float vSpacing = 0;
  if (separate) {
    vSpacing = float(rows + 1) * BorderSpacingY;
  } else if (rows > 0) {
    vSpacing = -std::min(Borders.Top, rowList.front().BorderTop) - std::min(Borders.Bottom, rowList.back().BorderBottom);
    for (int32_t i = 1; i < rows; ++i)
      vSpacing -= std::min(rowList[size_t(i - 1)].BorderBottom, rowList[size_t(i)].BorderTop);
  }
  // The height handed down is already the content height: the table's own padding and
  // borders are not taken from it a second time.
  const float avail = ctx.Height.Type != cbcvAuto && ctx.Height.Value > 0 ? ctx.Height.Value : 0;
  float minH = 0;
  if (!css.MinHeight.IsPredefined()) {
    if (css.MinHeight.Units() == TTesseloCssUnits::cssUnitsPercentage)
      minH = css.MinHeight.CalcPercent(CB.Height.Value);
    else
      minH = css.MinHeight.Val();
  }
  g.CalcRowsHeight(std::max(avail, minH) - vSpacing, BorderSpacingY);
  g.CalcVerticalPositions(Borders, collapse, BorderSpacingY);

  // Cell boxes over the rows they span.
  float tableHeight = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      const int32_t lastRow = std::min(r + cell.RowSpan - 1, rows - 1);
      TTesseloRenderItem* item = cell.Item;
      const float top = rowList[size_t(r)].Top + item->OutlineTop();
      const float height = rowList[size_t(lastRow)].Bottom - rowList[size_t(r)].Top - OutlineHeight(item);
      tableHeight = std::max(tableHeight, rowList[size_t(lastRow)].Bottom);
      // A cell still in its last layout keeps its aligned content when it stands where it
      // stood; elsewhere its content is laid out afresh and aligned again.
      const bool same = cell.Kept && top == cell.AlignedTop && height == cell.AlignedHeight;
      if (!same && cell.Kept) {
        cell.Memo.Forget();
        finalLayout(cell, cell.Col, nullptr);
      }
      item->Pos.Y = top;
      item->Pos.Height = height;
      if (!same) item->ApplyVerticalAlign();
      cell.AlignedTop = top;
      cell.AlignedHeight = height;
    }
  }
  if (!separate) {
    if (rows > 0) tableHeight -= std::min(Borders.Bottom, rowList.back().BorderBottom);
  } else {
    tableHeight += BorderSpacingY;
  }

  // Captions above and below the rows, over the table's side borders.
  const float captionWidth = width + Borders.Left + Borders.Right;
  g.TopCaptionsHeight = 0;
  float captionTop = -Borders.Top;
  const auto layOutCaption = [&](size_t I, float Yc) {
    if (I < CaptionMemos.size())
      CaptionMemos[I].Layout(g.Captions[I], -Borders.Left, Yc, ctx.NewWidth(captionWidth, 0), Fmt, false);
    else
      g.Captions[I]->Render(-Borders.Left, Yc, ctx.NewWidth(captionWidth, 0), Fmt, false);
  };
  for (size_t i = 0; i < g.Captions.size(); ++i) {
    TTesseloRenderItem* caption = g.Captions[i];
    if (caption->GetElement()->Css().CaptionSide == kCaptionSideBottom) continue;
    layOutCaption(i, captionTop);
    captionTop += OuterHeight(caption);
  }
  if (captionTop != 0) {
    captionTop += Borders.Top;
    g.TopCaptionsHeight = captionTop;
    for (int32_t r = 0; r < rows; ++r) {
      if (TTesseloRenderItem* rowItem = rowList[size_t(r)].RowItem) rowItem->Pos.Y += captionTop;
      for (const TTesseloTableCell& cell : g.Cells[size_t(r)])
        if (cell.Item) cell.Item->Pos.Y += captionTop;
    }
  }
  float captionBottom = 0;
  for (size_t i = 0; i < g.Captions.size(); ++i) {
    TTesseloRenderItem* caption = g.Captions[i];
    if (caption->GetElement()->Css().CaptionSide != kCaptionSideBottom) continue;
    // Below the table's bottom border, as the captions above sit above its top border.
    layOutCaption(i, captionTop + tableHeight + Borders.Bottom + captionBottom);
    captionBottom += OuterHeight(caption);
  }
  g.BottomCaptionsHeight = captionBottom;

  // Row and row-group boxes.
  if (rows > 0 && cols > 0) {
    if (separate) {
      const float rowWidth = columns.back().Right - columns.front().Left;
      for (const TTesseloTableRow& row : rowList)
        if (row.RowItem)
          row.RowItem->Pos = TTesseloPosition::Create(BorderSpacingX, row.Top + captionTop, rowWidth, row.Height);
    } else {
      float rowWidth = 0;
      for (const TTesseloTableColumn& col : columns) rowWidth += col.Width;
      float y = captionTop;
      for (const TTesseloTableRow& row : rowList) {
        if (row.RowItem) row.RowItem->Pos = TTesseloPosition::Create(0, y, rowWidth, row.Height);
        y += row.Height;
      }
    }
  }
  for (TTesseloRenderItem* group : GetChildren()) {
    const uint8_t d = DisplayOf(group);
    if (d != kDisplayTableRowGroup && d != kDisplayTableHeaderGroup && d != kDisplayTableFooterGroup) continue;
    const TTesseloRenderItem* first = nullptr;
    const TTesseloRenderItem* last = nullptr;
    for (const TTesseloRenderItem* row : group->GetChildren()) {
      if (DisplayOf(row) != kDisplayTableRow) continue;
      if (!first) first = row;
      last = row;
    }
    if (!first) continue;
    group->Pos = TTesseloPosition::Create(first->Pos.X, first->Pos.Y, first->Pos.Width,
                                          last->Pos.Y + last->Pos.Height - first->Pos.Y);
  }

  Pos.MoveTo(X + OutlineLeft(), Y + OutlineTop());
  Pos.Width = width;
  Pos.Height = captionTop + tableHeight + captionBottom;
  if (ctx.Width.Type == cbcvAbsolute || g.HasPercentColumns) return OutlineWidth(this) + width;
  return OutlineWidth(this) + std::min(width, maxW);
}

std::vector<TTesseloRenderItem*> TTesseloRenderTable::PaintOrder() const {
  std::vector<TTesseloRenderItem*> items(Grid->Captions.begin(), Grid->Captions.end());
  for (int32_t r = 0; r < Grid->RowsCount; ++r)
    for (const TTesseloTableCell& cell : Grid->Cells[size_t(r)])
      if (cell.Item) items.push_back(cell.Item);
  return items;
}

void TTesseloRenderTable::DrawChildren(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                                       TTesseloPaintPhase Phase, int32_t ZIndex) {
  if (!Grid) return;
  const float ox = X + Pos.X;
  const float oy = Y + Pos.Y;
  const bool backgrounds = Phase == TTesseloPaintPhase::ppBlocks;
  // Cells and rows outside the repainted area are passed over (positioned boxes inside them
  // are looked for in every case).
  const bool cull = Clip && Phase != TTesseloPaintPhase::ppPositioned;
  const TTesseloPosition area = Clip ? TTesseloPosition{Clip->X - ox, Clip->Y - oy, Clip->Width, Clip->Height}
                                     : TTesseloPosition{};
  const auto paint = [&](TTesseloRenderItem* Item) {
    if (!Item->IsVisible()) return;
    if (cull && Item->HasPaintExtent && !Item->PaintExtent.DoesIntersect(area)) return;
    if (backgrounds) Item->GetElement()->Draw(Hdc, ox, oy, Clip, Item);
    Item->DrawChildren(Hdc, ox, oy, Clip, Phase, ZIndex);
  };
  for (TTesseloRenderItem* caption : Grid->Captions) paint(caption);
  for (int32_t r = 0; r < Grid->RowsCount; ++r) {
    TTesseloRenderItem* row = Grid->Rows[size_t(r)].RowItem;
    if (backgrounds && row && row->IsVisible()) {
      TTesseloPosition box = row->Pos;
      box.AddMargins(row->Padding);
      box.AddMargins(row->Borders);
      if (!cull || box.DoesIntersect(area)) row->GetElement()->DrawBackground(Hdc, ox, oy, Clip, row);
    }
    for (const TTesseloTableCell& cell : Grid->Cells[size_t(r)])
      if (cell.Item) paint(cell.Item);
  }
}

std::vector<TTesseloRenderItem*> TTesseloRenderTable::HitOrder() const {
  std::vector<TTesseloRenderItem*> items(Grid->Captions.rbegin(), Grid->Captions.rend());
  const std::vector<TTesseloRenderItem*> painted = PaintOrder();
  items.insert(items.end(), painted.rbegin(), painted.rend() - std::ptrdiff_t(Grid->Captions.size()));
  return items;
}

bool TTesseloRenderTable::ContentPoint(float X, float Y, float& LX, float& LY) const {
  if (GetElement()->Css().Overflow != kOverflowVisible && !Pos.IsPointInside(X, Y)) return false;
  LX = X - Pos.X + (ScrollView ? ScrollView->GetLeft() : 0);
  LY = Y - Pos.Y + (ScrollView ? ScrollView->GetTop() : 0);
  return true;
}

TTesseloElement* TTesseloRenderTable::GetChildByPoint(float X, float Y, float ClientX, float ClientY,
                                                      TTesseloPaintPhase, int32_t, TTesseloRenderItemFilter Filter) {
  float lx = 0;
  float ly = 0;
  if (!Grid || !ContentPoint(X, Y, lx, ly)) return nullptr;
  const std::vector<TTesseloRenderItem*> order = HitOrder();
  const size_t captions = Grid->Captions.size();
  for (size_t i = 0; i < order.size(); ++i) {
    TTesseloRenderItem* item = order[i];
    if (TTesseloElement* r = item->GetElementByPoint(Filter, lx, ly, ClientX, ClientY)) return r;
    if (i >= captions && item->IsPointInside(lx, ly) && (!Filter || Filter(item))) return item->GetElement();
  }
  return nullptr;
}

TTesseloElement* TTesseloRenderTable::GetTextByPoint(float X, float Y) {
  float lx = 0;
  float ly = 0;
  if (!Grid || !IsVisible() || !ContentPoint(X, Y, lx, ly)) return nullptr;
  for (TTesseloRenderItem* item : HitOrder())
    if (TTesseloElement* r = item->GetTextByPoint(lx, ly)) return r;
  return nullptr;
}

TTesseloElement* TTesseloRenderTable::GetNearestTextByPoint(float X, float Y) {
  float lx = 0;
  float ly = 0;
  if (!Grid || !IsVisible() || !ContentPoint(X, Y, lx, ly)) return nullptr;
  TTesseloElement* best = nullptr;
  float distance = 0;
  for (TTesseloRenderItem* item : PaintOrder()) TesseloFindNearestText(item, lx, ly, best, distance);
  return best;
}

void TTesseloRenderTableRow::GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) {
  for (const TTesseloRenderItem* cell : GetChildren()) {
    if (DisplayOf(cell) != kDisplayTableCell) continue;
    const float x = cell->Pos.X - cell->Padding.Left - cell->Borders.Left;
    const float y = cell->Pos.Y - cell->OutlineTop() - Padding.Top - Borders.Top;
    const float right = cell->Pos.X + cell->Pos.Width + cell->Padding.Right + cell->Borders.Right;
    Boxes.push_back(TTesseloPosition::Create(x, y, right - x,
                                             OuterHeight(cell) + Padding.Height() + Borders.Height()));
  }
}

}  // namespace orv::tesselo
