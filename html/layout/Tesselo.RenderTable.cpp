/*
 * Builds the cell grid of a CSS table once, then sizes, places, paints and hit-tests everything in
 * it through that grid. Init fills the grid from the render children and reads the column widths.
 * DoRender then runs its steps in a fixed order, because each reads what an earlier one left in
 * the grid: cell widths give column widths, columns give cell heights, these give row edges, and
 * the edges place cells, captions, row boxes and group boxes. Painting and hit-testing walk the
 * grid's captions and cells and need a finished layout for their positions.
 */
#include "html/layout/Tesselo.RenderTable.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.ScrollView.h"

namespace orv::tesselo {

namespace {

// Raw values of three separate CSS properties; each is compared only with its own property, so two
// of them may both be 1.
enum : uint8_t { kBoxSizingBorderBox = 1, kCaptionSideBottom = 1, kOverflowVisible = 0 };

// An item without an element counts as display none, so code that has matched a table display may
// use GetElement() without testing it.
uint8_t DisplayOf(const TTesseloRenderItem* Item) {
  return Item->GetElement() ? Item->GetElement()->Css().Display : uint8_t(kDisplayNone);
}

// Pos holds the content box, so the outlines on both sides are added to get the height a row must
// hold.
float OuterHeight(const TTesseloRenderItem* C) { return C->Pos.Height + C->OutlineTop() + C->OutlineBottom(); }
float OutlineWidth(const TTesseloRenderItem* C) { return C->OutlineLeft() + C->OutlineRight(); }
float OutlineHeight(const TTesseloRenderItem* C) { return C->OutlineTop() + C->OutlineBottom(); }

// Neither a predefined value nor a percentage counts: both depend on something other than the
// length itself.
bool IsLength(const TTesseloCssLength& L) {
  return !L.IsPredefined() && L.Units() != TTesseloCssUnits::cssUnitsPercentage;
}

// A span attribute as an integer: 1 when absent or not a number; a number beyond the 32-bit
// range keeps its sign (the grid cuts spans to their limits).
int32_t ReadSpan(const TTesseloElement& El, const std::string& Name) {
  const std::string text = El.GetAttr(Name, "");
  int64_t v = 1;
  // The value is parsed in 64 bits and then cut to 32, so "3000000000" becomes 2147483647 instead
  // of wrapping to a negative span.
  if (TryStrToInt64(text, v)) return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                                     std::numeric_limits<int32_t>::max()));
  // Reached when the parse failed, which may be for too many digits. The comparison yields 0 or 1
  // and so skips one sign character; a lone "-" leaves no digits and falls through to 1.
  const std::string_view digits = std::string_view(text).substr(text.starts_with('-') || text.starts_with('+'));
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
    return text.starts_with('-') ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  return 1;
}

// The space along one axis that is not track size: the spacing around and between the tracks
// (columns or rows), or where the borders collapse the negative overlaps of the borders that
// meet.
template <class TTrack>
float TrackSpacing(bool Separate, float Spacing, float StartBorder, float EndBorder, const std::vector<TTrack>& Tracks,
                   float TTrack::*StartEdge, float TTrack::*EndEdge) {
  // N tracks have N + 1 gaps, the outer two included: three columns at a spacing of 2 give 8.
  if (Separate) return float(Tracks.size() + 1) * Spacing;
  if (Tracks.empty()) return 0;
  // Where two borders meet, the narrower one is shared and is counted once too often in the track
  // sizes. With table borders of 2 and two columns whose edges are all 4, the result is -2 - 2 - 4
  // = -8.
  float spacing = -std::min(StartBorder, Tracks.front().*StartEdge) - std::min(EndBorder, Tracks.back().*EndEdge);
  for (size_t i = 1; i < Tracks.size(); ++i) spacing -= std::min(Tracks[i - 1].*EndEdge, Tracks[i].*StartEdge);
  return spacing;
}

// The cells spanning columns or rows, column by column (the order in which they widen columns
// and heighten rows).
struct TSpanningCells {
  std::vector<TTesseloTableCell*> Columns;
  std::vector<std::pair<TTesseloTableCell*, int32_t>> Rows;  // with the row each starts in
};

// The result points into G.Cells, so no cell may be added or removed while it is in use.
TSpanningCells CollectSpanningCells(TTesseloTableGrid& G) {
  TSpanningCells spanning;
  for (int32_t r = 0; r < G.RowsCount; ++r)
    for (TTesseloTableCell& cell : G.Cells[size_t(r)]) {
      // Grid positions can be without an item; every walk over the cells has to pass them over.
      if (!cell.Item) continue;
      if (cell.ColSpan > 1) spanning.Columns.push_back(&cell);
      if (cell.RowSpan > 1 && r + 1 < G.RowsCount) spanning.Rows.emplace_back(&cell, r);
    }
  // The cells were gathered row by row, and the stable sort keeps that order among cells starting
  // in the same column. The result decides who widens first, so an unstable sort could change the
  // layout.
  std::stable_sort(spanning.Columns.begin(), spanning.Columns.end(),
                   [](const TTesseloTableCell* A, const TTesseloTableCell* B) { return A->Col < B->Col; });
  std::stable_sort(spanning.Rows.begin(), spanning.Rows.end(),
                   [](const auto& A, const auto& B) { return A.first->Col < B.first->Col; });
  return spanning;
}

// Each column's narrowest and widest width: the widest of its own cells', then widened by the
// cells spanning it for what the columns lack.
void SizeColumnsFromCells(TTesseloTableGrid& G, const std::vector<TTesseloTableCell*>& ColSpanning) {
  std::vector<TTesseloTableColumn>& columns = G.Columns;
  // The grid outlives a layout, so widths left by the previous one must go before the maxima are
  // taken.
  for (TTesseloTableColumn& col : columns) col.MinWidth = col.MaxWidth = 0;
  for (int32_t r = 0; r < G.RowsCount; ++r) {
    for (const TTesseloTableCell& cell : G.Cells[size_t(r)]) {
      if (!cell.Item || cell.ColSpan > 1) continue;
      TTesseloTableColumn& col = columns[size_t(cell.Col)];
      col.MinWidth = std::max(col.MinWidth, cell.MinWidth);
      col.MaxWidth = std::max(col.MaxWidth, cell.MaxWidth);
    }
  }
  // This runs after the single cells have set their columns, and each cell sees what the earlier
  // ones added. Over columns of 30 and 40, a cell at least 100 wide hands out the missing 30.
  for (const TTesseloTableCell* cell : ColSpanning) {
    const int32_t c = cell->Col;
    const int32_t last = c + cell->ColSpan - 1;
    float sumMin = 0;
    float sumMax = 0;
    // A span reaching past the last column sums only the columns that exist.
    for (int32_t i = c; i <= std::min(last, G.ColsCount - 1); ++i) {
      sumMin += columns[size_t(i)].MinWidth;
      sumMax += columns[size_t(i)].MaxWidth;
    }
    if (cell->MinWidth > sumMin) G.DistributeMinWidth(cell->MinWidth - sumMin, c, last);
    if (cell->MaxWidth > sumMax) G.DistributeMaxWidth(cell->MaxWidth - sumMax, c, last);
  }
}

// A cell spanning rows that are too low for it gives the whole excess to its last row.
void HeightenRowsUnderSpanningCells(TTesseloTableGrid& G,
                                    const std::vector<std::pair<TTesseloTableCell*, int32_t>>& RowSpanning) {
  // Later cells see the rows already raised by earlier ones. Rows of 20 and 30 under a cell 70
  // high become 20 and 50.
  for (const auto& [cell, r] : RowSpanning) {
    const int32_t lastRow = std::min(r + cell->RowSpan - 1, G.RowsCount - 1);
    float sum = 0;
    for (int32_t i = r; i <= lastRow; ++i) sum += G.Rows[size_t(i)].Height;
    const float outer = OuterHeight(cell->Item);
    if (sum < outer) G.Rows[size_t(lastRow)].Height += outer - sum;
  }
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
  // Walked by index because InitChild takes a position in the child list. Rows standing directly
  // in the table and rows in body groups keep their document order; children of other kinds are
  // left out of the grid.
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
  // Must follow the last row and come before ReadColumnWidths, which relies on the final column
  // count and on the widths the cells gave.
  Grid->Finish();
  CaptionMemos.assign(Grid->Captions.size(), TTesseloLayoutMemo{});
  ReadColumnWidths();
  TTesseloElement* el = GetElement();
  const TTesseloCssProperties& css = el->Css();
  BorderSpacingX = BorderSpacingY = 0;
  if (css.BorderCollapse != uint8_t(TTesseloBorderCollapse::bcCollapse)) {
    const TTesseloDocument* doc = el->GetDocument();
    // A percentage here has 0 as its base. Without a document the length is converted on its own,
    // with no font metrics.
    const auto px = [&](const TTesseloCssLength& L) {
      return doc ? doc->ToPixels(L, css.FontMetrics, 0) : L.CalcPercent(0);
    };
    BorderSpacingX = px(css.BorderSpacingX);
    BorderSpacingY = px(css.BorderSpacingY);
  }
  el->AddRender(this);
  return nullptr;
}

// BeginRow opens the row that the following AddCell calls fill, so it has to come first even for a
// row without cells.
void TTesseloRenderTable::AddRow(TTesseloRenderItem* Row) {
  Grid->BeginRow(Row, Row->GetElement()->Css().Height);
  for (size_t i = 0; i < Row->GetChildren().size(); ++i) {
    if (DisplayOf(Row->GetChildren()[i]) != kDisplayTableCell) continue;
    // The item InitChild returns goes into the grid, not the pointer read from the child list
    // before the call.
    TTesseloRenderItem* cell = Row->InitChild(i);
    const TTesseloElement& el = *cell->GetElement();
    Grid->AddCell(cell, ReadSpan(el, "colspan"), ReadSpan(el, "rowspan"), cell->Borders(), el.Css().Width,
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
      // The default tells an absent attribute from an empty one; an absent one skips the parsing,
      // and an empty one fails the test below.
      std::string text = col->GetAttr("width", "\x01");
      if (text != "\x01") {
        const size_t first = text.find_first_not_of(" \n\r\t");
        const size_t last = text.find_last_not_of(" \n\r\t");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        // The percent sign is cut off so that the rest can be tested as a plain number: "50%"
        // gives 50 percent and "120" gives 120 pixels.
        const bool percent = !text.empty() && text.back() == '%';
        if (percent) text.pop_back();
        float value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must use up the whole text, so "120px" is ignored rather than read as 120.
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
          const TTesseloCssLength width = TTesseloCssLength::Create(
              value, percent ? TTesseloCssUnits::cssUnitsPercentage : TTesseloCssUnits::cssUnitsPx);
          // Only columns still without a width are filled, so a cell's width wins over a col
          // element's. A span of 3 at index 2 covers columns 2 to 4, as far as they exist.
          for (int64_t c = index; c < index + span && c < Grid->ColsCount; ++c)
            if (Grid->Columns[size_t(c)].CssWidth.IsPredefined()) Grid->Columns[size_t(c)].CssWidth = width;
        }
      }
      // The index moves on even when the col gave no usable width, or later col elements would
      // apply to the wrong columns.
      index += span;
    }
  }
}

// Filled once at the start of DoRender and read-only for the steps after it. Separate repeats
// Collapse as a flag, and the two must agree.
struct TTesseloRenderTable::TLayoutPass {
  TTesseloContainingBlockContext Ctx;
  TTesseloFormattingContext* Fmt = nullptr;
  TTesseloBorderCollapse Collapse = TTesseloBorderCollapse::bcSeparate;
  bool Separate = true;
};

// Sets Pos to the content box and returns the outer width. The caller's CB stays unchanged beside
// the adjusted copy, because PlaceRows resolves a percentage minimum height against it.
float TTesseloRenderTable::DoRender(float X, float Y, const TTesseloContainingBlockContext& CB,
                                    TTesseloFormattingContext* Fmt, bool) {
  using enum TTesseloCbcValueType;
  if (!Grid) return 0;
  TLayoutPass pass;
  // Measured for the width its content wants (a flex item's basis), the table sizes itself
  // as one of auto width within the width offered instead of taking all of it.
  TTesseloContainingBlockContext cb = CB;
  if (cb.SizeMode & 4) cb.SizeMode &= ~1;
  pass.Ctx = CalculateContainingBlockContext(cb);
  pass.Fmt = Fmt;
  // Any value other than collapse is treated as separate.
  pass.Collapse = GetElement()->Css().BorderCollapse == uint8_t(TTesseloBorderCollapse::bcCollapse)
                      ? TTesseloBorderCollapse::bcCollapse
                      : TTesseloBorderCollapse::bcSeparate;
  pass.Separate = pass.Collapse == TTesseloBorderCollapse::bcSeparate;
  // Needed before any measuring, since the columns share only what the spacing leaves. Collapsed
  // borders make it negative and so give the columns more: a width of 300 with overlaps of -6
  // leaves 306.
  const float hSpacing = TrackSpacing(pass.Separate, BorderSpacingX, Borders().Left, Borders().Right, Grid->Columns,
                                      &TTesseloTableColumn::BorderLeft, &TTesseloTableColumn::BorderRight);
  const TSpanningCells spanning = CollectSpanningCells(*Grid);
  MeasureCells(pass, hSpacing);
  SizeColumnsFromCells(*Grid, spanning.Columns);
  float maxWidth = 0;
  const float width = PlaceColumns(pass, hSpacing, maxWidth);
  // Has to come before PlaceRows, which turns the row heights into edges.
  if (LayOutCellsForRowHeights(pass)) HeightenRowsUnderSpanningCells(*Grid, spanning.Rows);
  PlaceRows(pass, CB);
  const float rowsHeight = PlaceCells(pass);
  PlaceCaptions(pass, width, rowsHeight);
  PlaceRowBoxes(pass.Separate);
  PlaceRowGroupBoxes();

  // Moves past the table's own outline, as Pos is the content box; its height takes in the
  // captions above and below the rows.
  Pos.MoveTo(X + OutlineLeft(), Y + OutlineTop());
  Pos.Width = width;
  Pos.Height = Grid->TopCaptionsHeight + rowsHeight + Grid->BottomCaptionsHeight;
  // A table with a set width or percentage columns reports the width it was given. Otherwise it
  // reports no more than its content would take: laid out at 500 with a widest width of 320, it
  // returns 320 plus its outline.
  if (pass.Ctx.Width.Type == cbcvAbsolute || Grid->HasPercentColumns) return OutlineWidth(this) + width;
  return OutlineWidth(this) + std::min(width, maxWidth);
}

void TTesseloRenderTable::MeasureCells(const TLayoutPass& Pass, float HSpacing) {
  // Cells are measured (their layout state is not kept) and then laid out at their final
  // widths; both are remembered, so a table laid out again at the same constraints costs no
  // new layout of its cells.
  const TTesseloContainingBlockContext& ctx = Pass.Ctx;
  const auto measure = [&](TTesseloTableCell& Cell, float W) {
    return Cell.Memo.Measure(Cell.Item, ctx.NewWidth(W, 0), Pass.Fmt, false).Result;
  };
  TTesseloTableGrid& g = *Grid;
  // With one column and a known width there is only one width to try, so a single measurement
  // serves as both narrowest and widest.
  if (g.ColsCount == 1 && ctx.Width.Type != TTesseloCbcValueType::cbcvAuto) {
    for (int32_t r = 0; r < g.RowsCount; ++r) {
      for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
        if (!cell.Item) continue;
        const float w = measure(cell, ctx.Width.Value - HSpacing);
        cell.MinWidth = cell.MaxWidth = w;
        // Measured widths are outer widths, while Pos.Width is the content's, so the outline comes
        // off.
        cell.Item->Pos.Width = w - OutlineWidth(cell.Item);
      }
    }
    return;
  }
  for (int32_t r = 0; r < g.RowsCount; ++r) {
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      const TTesseloCssLength& colWidth = g.Columns[size_t(cell.Col)].CssWidth;
      if (IsLength(colWidth)) {
        float w = colWidth.CalcPercent(ctx.Width.Value);
        // A width the cell gives itself sizes its content box (as for any box that does not
        // size its border box), so its padding and borders come on top.
        if (IsLength(cell.CssWidth) && cell.Item->GetElement()->Css().BoxSizing != kBoxSizingBorderBox)
          w = cell.CssWidth.CalcPercent(ctx.Width.Value) + OutlineWidth(cell.Item);
        // Content that needs more than the set width still widens the cell. A width of 100 with 5
        // of padding on each side asks for 110; if the content measures 130, both limits become
        // 130.
        cell.MinWidth = cell.MaxWidth = std::max(w, measure(cell, w));
        cell.Item->Pos.Width = cell.MinWidth - OutlineWidth(cell.Item);
      } else {
        // Offered just its own outline, the cell has no room for content, and the width it still
        // takes is its narrowest. The second measurement offers all the width the columns share,
        // for the widest.
        cell.MinWidth = measure(cell, OutlineWidth(cell.Item));
        cell.MaxWidth = measure(cell, ctx.Width.Value - HSpacing);
      }
    }
  }
}

float TTesseloRenderTable::PlaceColumns(const TLayoutPass& Pass, float HSpacing, float& MaxWidth) {
  const TTesseloContainingBlockContext& ctx = Pass.Ctx;
  const bool widthAuto = ctx.Width.Type == TTesseloCbcValueType::cbcvAuto;
  float minWidth = 0;
  // The grid reckons in column widths alone, so the spacing is taken off going in and added back
  // to both results: 300 offered with a spacing of 8 means 292 for the columns.
  float width = Grid->CalcTableWidth(ctx.Width.Value - HSpacing, widthAuto, minWidth, MaxWidth);
  width += HSpacing;
  MaxWidth += HSpacing;
  // Sets the Left and Right edges from which LayOutCell takes each cell's width, so it must run
  // before any cell is laid out.
  Grid->CalcHorizontalPositions(Borders(), Pass.Collapse, BorderSpacingX);
  return width;
}

void TTesseloRenderTable::LayOutCell(const TLayoutPass& Pass, TTesseloTableCell& Cell, bool* Skipped) {
  const std::vector<TTesseloTableColumn>& columns = Grid->Columns;
  // Measured from edge to edge, so a spanning cell also covers the gaps inside its span: columns
  // at 0 to 50 and 52 to 102 give 102, not 100.
  const float cellWidth = columns[size_t(std::min(Cell.Col + Cell.ColSpan - 1, Grid->ColsCount - 1))].Right -
                          columns[size_t(Cell.Col)].Left;
  // The top is 0 for now because the row edges are not known yet; PlaceCells sets the real one.
  Cell.Memo.Layout(Cell.Item, columns[size_t(Cell.Col)].Left, 0, Pass.Ctx.NewWidth(cellWidth, 0), Pass.Fmt, true,
                   Skipped);
  // The cell fills its columns whatever width its layout came to.
  Cell.Item->Pos.Width = cellWidth - OutlineWidth(Cell.Item);
}

bool TTesseloRenderTable::LayOutCellsForRowHeights(const TLayoutPass& Pass) {
  TTesseloTableGrid& g = *Grid;
  bool rowSpans = false;
  for (int32_t r = 0; r < g.RowsCount; ++r) {
    TTesseloTableRow& row = g.Rows[size_t(r)];
    // Cleared on each layout, as the height is built up as a maximum and would otherwise never
    // shrink.
    row.Height = 0;
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      bool skipped = false;
      LayOutCell(Pass, cell, &skipped);
      // Remembered for PlaceCells, which must know whether the content still carries the alignment
      // of the last layout.
      cell.Kept = skipped;
      float cssH = 0;
      // A set height acts as a minimum for the row. Unless the cell sizes its border box, the
      // outline is added: 40 with 5 of padding above and below asks for 50.
      if (IsLength(cell.CssHeight)) {
        cssH = cell.CssHeight.Val();
        if (cell.Item->GetElement()->Css().BoxSizing != kBoxSizingBorderBox) cssH += OutlineHeight(cell.Item);
      }
      // A cell spanning rows adds nothing to its first row here, set height included; its need is
      // met afterwards over all the rows it spans.
      if (cell.RowSpan <= 1)
        row.Height = std::max({row.Height, OuterHeight(cell.Item), cssH});
      else
        rowSpans = true;
    }
  }
  return rowSpans;
}

void TTesseloRenderTable::PlaceRows(const TLayoutPass& Pass, const TTesseloContainingBlockContext& CB) {
  const TTesseloContainingBlockContext& ctx = Pass.Ctx;
  const float vSpacing = TrackSpacing(Pass.Separate, BorderSpacingY, Borders().Top, Borders().Bottom, Grid->Rows,
                                      &TTesseloTableRow::BorderTop, &TTesseloTableRow::BorderBottom);
  // The height handed down is already the content height: the table's own padding and
  // borders are not taken from it a second time.
  const float avail = ctx.Height.Type != TTesseloCbcValueType::cbcvAuto && ctx.Height.Value > 0 ? ctx.Height.Value : 0;
  const TTesseloCssLength& minHeight = GetElement()->Css().MinHeight;
  float minH = 0;
  if (!minHeight.IsPredefined()) {
    // A percentage is taken of the parent's height, not of the table's own.
    if (minHeight.Units() == TTesseloCssUnits::cssUnitsPercentage)
      minH = minHeight.CalcPercent(CB.Height.Value);
    else
      minH = minHeight.Val();
  }
  // The larger of height and minimum height, less the spacing, is what the rows have to share. At
  // 200 high, with three rows and a spacing of 2, that is 200 - 8 = 192.
  Grid->CalcRowsHeight(std::max(avail, minH) - vSpacing, BorderSpacingY);
  Grid->CalcVerticalPositions(Borders(), Pass.Collapse, BorderSpacingY);
}

float TTesseloRenderTable::PlaceCells(const TLayoutPass& Pass) {
  TTesseloTableGrid& g = *Grid;
  const int32_t rows = g.RowsCount;
  const std::vector<TTesseloTableRow>& rowList = g.Rows;
  float height = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (TTesseloTableCell& cell : g.Cells[size_t(r)]) {
      if (!cell.Item) continue;
      const int32_t lastRow = std::min(r + cell.RowSpan - 1, rows - 1);
      TTesseloRenderItem* item = cell.Item;
      const float top = rowList[size_t(r)].Top + item->OutlineTop();
      // From the top edge of the first row to the bottom edge of the last, less the outline. Edges
      // at 10 and 60 with 5 of padding above and below put the content at 15 with a height of 40.
      const float cellHeight = rowList[size_t(lastRow)].Bottom - rowList[size_t(r)].Top - OutlineHeight(item);
      height = std::max(height, rowList[size_t(lastRow)].Bottom);
      // A cell still in its last layout keeps its aligned content when it stands where it
      // stood; elsewhere its content is laid out afresh and aligned again.
      const bool same = cell.Kept && top == cell.AlignedTop && cellHeight == cell.AlignedHeight;
      // The kept content was already shifted by the last alignment, and aligning it again would
      // add a second shift. Forgetting the memo first makes LayOutCell really lay it out instead
      // of skipping it again.
      if (!same && cell.Kept) {
        cell.Memo.Forget();
        LayOutCell(Pass, cell, nullptr);
      }
      item->Pos.Y = top;
      item->Pos.Height = cellHeight;
      // Comes after the height is set, since the content is aligned within it.
      if (!same) item->ApplyVerticalAlign();
      cell.AlignedTop = top;
      cell.AlignedHeight = cellHeight;
    }
  }
  if (!Pass.Separate) {
    // The last row's bottom border and the table's own overlap, so the narrower of the two comes
    // off the height.
    if (rows > 0) height -= std::min(Borders().Bottom, rowList.back().BorderBottom);
  } else {
    // The gap below the last row; the gaps above it are already part of the row edges.
    height += BorderSpacingY;
  }
  return height;
}

void TTesseloRenderTable::PlaceCaptions(const TLayoutPass& Pass, float Width, float RowsHeight) {
  TTesseloTableGrid& g = *Grid;
  const float captionWidth = Width + Borders().Left + Borders().Right;
  g.TopCaptionsHeight = 0;
  // Starts above the content by the width of the top border, so that the captions stand outside
  // the border.
  float captionTop = -Borders().Top;
  const auto layOutCaption = [&](size_t I, float Yc) {
    if (I < CaptionMemos.size())
      CaptionMemos[I].Layout(g.Captions[I], -Borders().Left, Yc, Pass.Ctx.NewWidth(captionWidth, 0), Pass.Fmt, false);
    else
      g.Captions[I]->Render(-Borders().Left, Yc, Pass.Ctx.NewWidth(captionWidth, 0), Pass.Fmt, false);
  };
  for (size_t i = 0; i < g.Captions.size(); ++i) {
    TTesseloRenderItem* caption = g.Captions[i];
    if (caption->GetElement()->Css().CaptionSide == kCaptionSideBottom) continue;
    layOutCaption(i, captionTop);
    // Captions stack downwards in document order, each starting where the one before it ends.
    captionTop += OuterHeight(caption);
  }
  if (captionTop != 0) {
    // Taking the border out again leaves the captions' total height: a border of 2 and one caption
    // 20 high give -2 + 20 + 2 = 20, and the rows move down by 20.
    captionTop += Borders().Top;
    g.TopCaptionsHeight = captionTop;
    // The move does not add up over layouts, because PlaceCells sets each cell's top afresh.
    // AlignedTop keeps the top before the move, which is what the next layout compares with.
    for (int32_t r = 0; r < g.RowsCount; ++r) {
      if (TTesseloRenderItem* rowItem = g.Rows[size_t(r)].RowItem) rowItem->Pos.Y += captionTop;
      for (const TTesseloTableCell& cell : g.Cells[size_t(r)])
        if (cell.Item) cell.Item->Pos.Y += captionTop;
    }
  }
  float captionBottom = 0;
  for (size_t i = 0; i < g.Captions.size(); ++i) {
    TTesseloRenderItem* caption = g.Captions[i];
    if (caption->GetElement()->Css().CaptionSide != kCaptionSideBottom) continue;
    // Below the table's bottom border, as the captions above sit above its top border.
    layOutCaption(i, captionTop + RowsHeight + Borders().Bottom + captionBottom);
    captionBottom += OuterHeight(caption);
  }
  g.BottomCaptionsHeight = captionBottom;
}

void TTesseloRenderTable::PlaceRowBoxes(bool Separate) {
  const TTesseloTableGrid& g = *Grid;
  // Also protects the calls to front() and back() below, which need at least one column.
  if (g.RowsCount <= 0 || g.ColsCount <= 0) return;
  const float captionTop = g.TopCaptionsHeight;
  if (Separate) {
    // Runs from the first column's left edge to the last one's right edge, so the gaps between
    // columns belong to the row and the outer gaps do not.
    const float rowWidth = g.Columns.back().Right - g.Columns.front().Left;
    for (const TTesseloTableRow& row : g.Rows)
      if (row.RowItem)
        row.RowItem->Pos = TTesseloPosition::Create(BorderSpacingX, row.Top + captionTop, rowWidth, row.Height);
    return;
  }
  // With collapsed borders the row boxes are stacked from the sums of widths and heights, starting
  // below the top captions, and not taken from the column and row edges.
  float rowWidth = 0;
  for (const TTesseloTableColumn& col : g.Columns) rowWidth += col.Width;
  float y = captionTop;
  for (const TTesseloTableRow& row : g.Rows) {
    if (row.RowItem) row.RowItem->Pos = TTesseloPosition::Create(0, y, rowWidth, row.Height);
    y += row.Height;
  }
}

void TTesseloRenderTable::PlaceRowGroupBoxes() {
  // Must follow PlaceRowBoxes, since each group is stretched from its first row's box to its last
  // row's.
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
    // A group without rows keeps the box it had.
    if (!first) continue;
    group->Pos = TTesseloPosition::Create(first->Pos.X, first->Pos.Y, first->Pos.Width,
                                          last->Pos.Y + last->Pos.Height - first->Pos.Y);
  }
}

// Needs a grid; the callers test for one first.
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
  // The clip is moved into the table's content coordinates, in which the items' boxes are kept: a
  // clip at 100 with the content at 30 becomes 70.
  const TTesseloPosition area = Clip ? TTesseloPosition{Clip->X - ox, Clip->Y - oy, Clip->Width, Clip->Height}
                                     : TTesseloPosition{};
  const auto paint = [&](TTesseloRenderItem* Item) {
    if (!Item->IsVisible()) return;
    // An item that can give no extent is painted, as nothing shows that it lies outside the area.
    if (TTesseloPosition extent; cull && Item->GetPaintExtent(extent) && !extent.DoesIntersect(area)) return;
    // The item's own box is drawn in the block phase only, while its children are visited in each
    // phase.
    if (backgrounds) Item->GetElement()->Draw(Hdc, ox, oy, Clip, Item);
    Item->DrawChildren(Hdc, ox, oy, Clip, Phase, ZIndex);
  };
  for (TTesseloRenderItem* caption : Grid->Captions) paint(caption);
  for (int32_t r = 0; r < Grid->RowsCount; ++r) {
    TTesseloRenderItem* row = Grid->Rows[size_t(r)].RowItem;
    // Drawn before the row's cells so that they lie on top of it.
    if (backgrounds && row && row->IsVisible()) {
      // A grown copy used only for the overlap test, so that a row whose border alone reaches into
      // the area is still drawn.
      TTesseloPosition box = row->Pos;
      box.AddMargins(row->Padding());
      box.AddMargins(row->Borders());
      if (!cull || box.DoesIntersect(area)) row->GetElement()->DrawBackground(Hdc, ox, oy, Clip, row);
    }
    for (const TTesseloTableCell& cell : Grid->Cells[size_t(r)])
      if (cell.Item) paint(cell.Item);
  }
}

void TTesseloRenderTable::CollectPositioned(TTesseloPositionedWalk& Walk, float X, float Y) {
  if (!Grid) return;
  for (TTesseloRenderItem* item : PaintOrder())
    if (item->IsVisible()) item->CollectPositioned(Walk, X + Pos.X, Y + Pos.Y);
}

void TTesseloRenderTable::CollectPositionedHits(TTesseloPositionedHits& Hits, float X, float Y, float, float) {
  Hits.Boxes.push_back({this, X, Y, 0, true});
}

std::vector<TTesseloRenderItem*> TTesseloRenderTable::HitOrder() const {
  std::vector<TTesseloRenderItem*> items(Grid->Captions.rbegin(), Grid->Captions.rend());
  const std::vector<TTesseloRenderItem*> painted = PaintOrder();
  // Read backwards, the paint order ends with the captions already added above, so as many entries
  // are left off: with two captions and three cells, only the three cells are appended.
  items.insert(items.end(), painted.rbegin(), painted.rend() - std::ptrdiff_t(Grid->Captions.size()));
  return items;
}

bool TTesseloRenderTable::ContentPoint(float X, float Y, float& LX, float& LY) const {
  // When overflow is visible, content may stick out of the table and still be hit, so the box is
  // tested only for the other values.
  if (GetElement()->Css().Overflow != kOverflowVisible && !Pos.IsPointInside(X, Y)) return false;
  const TTesseloScrollView* view = GetScrollView();
  // The scroll offset is added because content moves against it: a point at 50 in a table at 10,
  // scrolled by 30, falls on content position 70.
  LX = X - Pos.X + (view ? view->GetLeft() : 0);
  LY = Y - Pos.Y + (view ? view->GetTop() : 0);
  return true;
}

TTesseloElement* TTesseloRenderTable::GetChildByPoint(float X, float Y, float ClientX, float ClientY,
                                                      TTesseloPaintPhase, int32_t, TTesseloRenderItemFilter Filter) {
  float lx = 0;
  float ly = 0;
  if (!Grid || !ContentPoint(X, Y, lx, ly)) return nullptr;
  const std::vector<TTesseloRenderItem*> order = HitOrder();
  // HitOrder puts the captions first, so an index from this count on is a cell.
  const size_t captions = Grid->Captions.size();
  for (size_t i = 0; i < order.size(); ++i) {
    TTesseloRenderItem* item = order[i];
    if (TTesseloElement* r = item->GetElementByPoint(Filter, lx, ly, ClientX, ClientY)) return r;
    // A cell also answers for its empty space when nothing inside it was hit, provided the filter
    // accepts it; a caption has only its own search above.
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
  // The best match and its distance pass from item to item, so the search compares text across the
  // whole table; the result stays null if no item offers any.
  for (TTesseloRenderItem* item : PaintOrder()) TesseloFindNearestText(item, lx, ly, best, distance);
  return best;
}

void TTesseloRenderTableRow::GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) {
  for (const TTesseloRenderItem* cell : GetChildren()) {
    if (DisplayOf(cell) != kDisplayTableCell) continue;
    const float x = cell->Pos.X - cell->Padding().Left - cell->Borders().Left;
    // Raised above the cell's outer top by the row's own top padding and border: content at 15
    // with an outline of 5 and 2 of row padding starts at 8. The height below grows to match.
    const float y = cell->Pos.Y - cell->OutlineTop() - Padding().Top - Borders().Top;
    const float right = cell->Pos.X + cell->Pos.Width + cell->Padding().Right + cell->Borders().Right;
    Boxes.push_back(TTesseloPosition::Create(x, y, right - x,
                                             OuterHeight(cell) + Padding().Height() + Borders().Height()));
  }
}

}  // namespace orv::tesselo
