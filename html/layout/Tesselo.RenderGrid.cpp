/*
 * Lays out a grid container, with RenderContent running the steps in a fixed order. Items,
 * ColTracks, RowTracks and Occupancy are rebuilt in each layout and carry the results from step to
 * step: placement turns the style's lines into definite areas and adds tracks, and the sizing
 * steps fill in Size and Offset. Columns are resolved twice, around a measuring pass, because a
 * keyword column gets its width from its items. Rows come after that, since an item's height
 * depends on its width. Only then is each item laid out in its area and moved to its place.
 */
#include "html/layout/Tesselo.RenderGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.FlexItem.h"
#include "html/layout/Tesselo.RenderFlex.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kBoxSizingBorderBox = 1 };
// The keyword that opens the three entries of a minmax() track in a template list.
constexpr int32_t kMinMaxKeyword = 32766;

// The keyword test comes first in both helpers, so a predefined length counts as neither fr nor a
// percentage, whatever its unit.
bool IsFr(const TTesseloCssLength& L) { return !L.IsPredefined() && L.Units() == TTesseloCssUnits::cssUnitsFr; }
bool IsPercent(const TTesseloCssLength& L) {
  return !L.IsPredefined() && L.Units() == TTesseloCssUnits::cssUnitsPercentage;
}
// A percentage of Base, or the length's pixels.
float Resolve(const TTesseloCssLength& L, float Base) { return IsPercent(L) ? L.CalcPercent(Base) : L.Val(); }

// One line placement from the computed style: auto -1, line n index n - 1, a span of N -N,
// all within the bounded grid.
int32_t LineIndex(const TTesseloCssLength& L) {
  if (L.IsPredefined()) return -1;
  const double v = std::nearbyint(double(L.Val()));
  if (v > 0) return int32_t(std::min(v, double(kGridMaxTracks + 1))) - 1;
  if (v < 0) return int32_t(std::max(v, double(-kGridMaxTracks)));
  return -1;
}

float OuterWidth(const TTesseloRenderItem* B) { return B->Pos.Width + B->OutlineLeft() + B->OutlineRight(); }
float OuterHeight(const TTesseloRenderItem* B) { return B->Pos.Height + B->OutlineTop() + B->OutlineBottom(); }

// The sizing frame of a box on both sides of one axis.
float FrameH(const TTesseloRenderItem* B) {
  // A border-box size already contains padding and borders, so only the margins come off the
  // area's width; a content-box size needs all three taken off.
  return B->GetElement()->Css().BoxSizing == kBoxSizingBorderBox ? B->Margins().Width()
                                                                 : B->OutlineLeft() + B->OutlineRight();
}
float FrameV(const TTesseloRenderItem* B) {
  return B->GetElement()->Css().BoxSizing == kBoxSizingBorderBox ? B->Margins().Height()
                                                                 : B->OutlineTop() + B->OutlineBottom();
}

// Turns a start and a span into a definite half-open range of tracks: S 2 with E -3 becomes 2..5,
// S -2 with E 5 becomes 3..5, and S 2 with an auto end (-1) becomes 2..3. With two autos there is
// nothing to resolve, and AutoPlace chooses the area.
void Normalise(int32_t& S, int32_t& E) {
  if (S >= 0 && E < 0)
    E = S + std::abs(E);
  else if (E >= 0 && S < -1)
    S = std::max(0, E - std::abs(S));
  else if (S < 0 && E < 0 && S != -1 && E != -1) {
    // With a span on both sides the start's one is kept and stored in E: S -2 and E -3 become S -1
    // and E -2.
    E = S;
    S = -1;
  }
  // A definite area never reaches past the last track the grid may have: it is cut there,
  // keeping at least its last track.
  if (S >= 0 && E > kGridMaxTracks) {
    E = kGridMaxTracks;
    S = std::min(S, E - 1);
  }
}

// The first track of an area of Span tracks that still ends inside the bounded grid.
int32_t LastStart(int32_t Span) { return std::max(0, kGridMaxTracks - Span); }

// The span of an item not yet definite on one axis.
int32_t SpanOf(int32_t S, int32_t E) {
  // Examples: S -3 with E -1 gives 3, S -1 with E -2 gives 2, and two autos give 1. A range that
  // is already definite, such as 1..4 on the one axis of an item whose other axis is auto, keeps
  // its length of 3.
  int32_t span = 1;
  if (S < -1)
    span = std::abs(S);
  else if (E < -1)
    span = std::abs(E);
  else if (S < 0)
    span = 1;
  else if (S < E)
    span = E - S;
  return std::max(span, 1);
}

}  // namespace

std::unique_ptr<TTesseloRenderItem> TesseloNewRenderGrid(TTesseloElement* Element) {
  return std::make_unique<TTesseloRenderGrid>(Element);
}

std::unique_ptr<TTesseloRenderItem> TTesseloRenderGrid::Init() {
  TesseloBuildBlockItems(this);
  return nullptr;
}

float TTesseloRenderGrid::GapVal(const TTesseloCssLength& Gap) {
  if (Gap.IsPredefined() || Gap.Val() < 0) return 0;
  return Gap.Val();
}

float TTesseloRenderGrid::TrackPosition(const std::vector<TTesseloGridTrack>& Tracks, int32_t Index) {
  if (Tracks.empty()) return 0;
  // The sign is tested before the cast to size_t, which would turn a negative Index into a huge
  // one. Such an Index gives the end of the last track too.
  if (Index < 0 || size_t(Index) >= Tracks.size()) return Tracks.back().Offset + Tracks.back().Size;
  return Tracks[size_t(Index)].Offset;
}

float TTesseloRenderGrid::TrackSpanSize(const std::vector<TTesseloGridTrack>& Tracks, int32_t StartIdx,
                                        int32_t EndIdx) const {
  const TTesseloCssProperties& css = GetElement()->Css();
  // The gap is chosen by the address of Tracks, so a caller must pass the member ColTracks itself;
  // a copy of it would be measured with the row gap.
  const float gap = GapVal(&Tracks == &ColTracks ? css.ColumnGap : css.RowGap);
  float size = 0;
  for (int32_t i = std::max(StartIdx, 0); i < std::min(EndIdx, int32_t(Tracks.size())); ++i) {
    size += Tracks[size_t(i)].Size;
    // The gap is added before each track but the first of the span: tracks of 100 and 50 with a
    // gap of 10 give 160.
    if (i > StartIdx) size += gap;
  }
  return size;
}

void TTesseloRenderGrid::CollectItems() {
  Items.clear();
  for (size_t i = 0; i < GetChildren().size(); ++i) {
    TTesseloRenderItem* child = GetChildren()[i];
    const TTesseloCssProperties& css = child->GetElement()->Css();
    // A child that is not displayed takes no cell, but it still counts in the index i that the
    // later items are given.
    if (css.Display == kDisplayNone) continue;
    auto item = std::make_unique<TTesseloGridItem>(child, int32_t(i));
    item->Placement.ColStart = LineIndex(css.GridColumnStart);
    item->Placement.ColEnd = LineIndex(css.GridColumnEnd);
    item->Placement.RowStart = LineIndex(css.GridRowStart);
    item->Placement.RowEnd = LineIndex(css.GridRowEnd);
    Items.push_back(std::move(item));
  }
}

// Replaces both track lists, which also drops the implicit tracks and the measured sizes of the
// layout before. It must therefore run before AutoPlace, which appends to these lists.
void TTesseloRenderGrid::DetermineExplicitGrid() {
  const TTesseloCssProperties& css = GetElement()->Css();
  const auto fill = [](const std::vector<TTesseloCssLength>* Template, std::vector<TTesseloGridTrack>& Tracks) {
    Tracks.clear();
    if (!Template) return;
    const std::vector<TTesseloCssLength>& t = *Template;
    for (size_t k = 0; k < t.size();) {
      TTesseloGridTrack track;
      // A minmax() takes three entries, so 100px, the keyword, 50px, 1fr makes two tracks. A
      // keyword without two entries after it is taken as a plain track value.
      if (t[k].IsPredefined() && t[k].Predef() == kMinMaxKeyword && k + 2 < t.size()) {
        track.MinValue = t[k + 1];
        track.MaxValue = t[k + 2];
        // Value repeats the maximum because ResolveRowTracks looks at Value alone: a minmax() row
        // is sized by its maximum.
        track.Value = t[k + 2];
        track.IsMinMax = true;
        k += 3;
      } else {
        track.Value = t[k];
        k += 1;
      }
      if (Tracks.size() >= size_t(kGridMaxTracks)) break;
      Tracks.push_back(track);
    }
  };
  fill(css.GridTemplateColumns.get(), ColTracks);
  fill(css.GridTemplateRows.get(), RowTracks);
}

// The area's ends must be definite by now, since they are compared with the track counts. An area
// ending at column 5 in a grid of 3 columns appends two default tracks, and the raised counts
// widen the search for the items placed after it.
void TTesseloRenderGrid::Grow(TTesseloGridItem& Item, int32_t& ColCount, int32_t& RowCount, bool Occupy) {
  const TTesseloGridPlacement& p = Item.Placement;
  while (int32_t(ColTracks.size()) < p.ColEnd) ColTracks.emplace_back();
  while (int32_t(RowTracks.size()) < p.RowEnd) RowTracks.emplace_back();
  if (Occupy) Occupancy.Mark(p.RowStart, p.ColStart, p.RowEnd, p.ColEnd);
  ColCount = std::max(ColCount, int32_t(ColTracks.size()));
  RowCount = std::max(RowCount, int32_t(RowTracks.size()));
}

// Places the items in three passes: those definite on both axes, those with only a definite row,
// then the rest. Each pass marks what it takes in Occupancy, so the later, freer items flow around
// the fixed ones; another order would let an auto item take a cell that a definite one needs.
void TTesseloRenderGrid::AutoPlace() {
  Occupancy.Clear();
  // Without a template there are no columns yet; counting one lets the first auto item go to
  // column 0 and Grow make the track.
  int32_t colCount = std::max(int32_t(ColTracks.size()), 1);
  int32_t rowCount = int32_t(RowTracks.size());
  for (auto& item : Items) {
    Normalise(item->Placement.ColStart, item->Placement.ColEnd);
    Normalise(item->Placement.RowStart, item->Placement.RowEnd);
  }
  for (auto& item : Items) {
    const TTesseloGridPlacement& p = item->Placement;
    if (p.RowStart >= 0 && p.ColStart >= 0 && p.RowStart < p.RowEnd && p.ColStart < p.ColEnd)
      Grow(*item, colCount, rowCount, true);
  }
  for (auto& item : Items) {
    TTesseloGridPlacement& p = item->Placement;
    if (!(p.RowStart >= 0 && p.RowStart < p.RowEnd && p.ColStart < 0)) continue;
    const int32_t span = std::max(p.ColEnd < 0 ? std::abs(p.ColEnd) : 1, 1);
    int32_t c = Occupancy.FindFreeColumn(p.RowStart, span, colCount);
    // Past the last track the item overlaps the last ones rather than making more.
    const bool room = c <= LastStart(span);
    if (!room) c = LastStart(span);
    p.ColStart = c;
    p.ColEnd = c + span;
    Grow(*item, colCount, rowCount, room);
  }
  // The cursor moves forward only, so holes stay behind it. In 3 empty columns, items spanning 2,
  // 2 and 1 go to row 0 column 0, row 1 column 0 and row 1 column 2; the free cell at row 0 column
  // 2 is not filled.
  int32_t rowCursor = 0;
  int32_t colCursor = 0;
  for (auto& item : Items) {
    TTesseloGridPlacement& p = item->Placement;
    // This also skips the items of the second pass, whose areas have become definite.
    if (p.RowStart >= 0 && p.ColStart >= 0 && p.RowStart < p.RowEnd && p.ColStart < p.ColEnd) continue;
    const int32_t colSpan = SpanOf(p.ColStart, p.ColEnd);
    const int32_t rowSpan = SpanOf(p.RowStart, p.RowEnd);
    int32_t r = rowCursor;
    int32_t c = colCursor;
    bool found = false;
    // The search ends at the last rows the bounded grid has room for; an item that finds no
    // free area there overlaps them instead of making more tracks.
    const int32_t lastRow = LastStart(rowSpan);
    // With 3 columns a span of 2 may start at column 0 or 1. A span of 4 is wider than the grid
    // and may start at column 0 only, where Grow then adds the fourth track.
    const int32_t lastCol = std::min(std::max(colCount, colSpan) - colSpan, LastStart(colSpan));
    while (!found && r <= lastRow) {
      for (; c <= lastCol; ++c) {
        if (!Occupancy.IsOccupied(r, c, r + rowSpan, c + colSpan)) {
          found = true;
          break;
        }
      }
      if (found) break;
      ++r;
      // Only the first row searched starts at the cursor's column; the rows below are searched
      // from their first column.
      c = 0;
    }
    if (!found) {
      r = std::min(std::max(rowCursor, 0), lastRow);
      c = 0;
    }
    p.RowStart = r;
    p.ColStart = c;
    p.RowEnd = r + rowSpan;
    p.ColEnd = c + colSpan;
    // The cursor stays on the start of the item just placed; the occupancy test carries the next
    // search past it.
    colCursor = c;
    Grow(*item, colCount, rowCount, found);
    rowCursor = p.RowStart;
  }
}

// Gives each column its Size and Offset. A plain keyword column keeps the Size it came with and
// counts as fixed: that is 0 in the first call and the measured width in the second.
void TTesseloRenderGrid::ResolveColumnTracks(float Width) {
  const float gap = GapVal(GetElement()->Css().ColumnGap);
  const float gaps = ColTracks.size() > 1 ? float(ColTracks.size() - 1) * gap : 0;
  float fixedSum = 0;
  float frSum = 0;
  for (TTesseloGridTrack& t : ColTracks) {
    if (t.IsMinMax) {
      if (!t.MinValue.IsPredefined()) t.Size = Resolve(t.MinValue, Width);
      if (IsFr(t.MaxValue))
        frSum += t.MaxValue.Val();
      else
        fixedSum += t.Size;
    } else if (t.Value.IsPredefined()) {
      fixedSum += t.Size;
    } else if (IsFr(t.Value)) {
      t.Size = 0;
      frSum += t.Value.Val();
    } else {
      t.Size = Resolve(t.Value, Width);
      fixedSum += t.Size;
    }
  }
  // At a width of 500 with gaps of 10, the columns 100px 1fr 3fr leave 500 - 100 - 20 = 380, so
  // the fr columns get 95 and 285. When the fixed columns overflow the width, the free space is 0
  // rather than negative.
  const float free = std::max(0.0f, Width - fixedSum - gaps);
  // A sum of 0, as from 0fr columns alone, must not reach the divisions below.
  if (frSum > 0) {
    for (TTesseloGridTrack& t : ColTracks) {
      if (t.IsMinMax && IsFr(t.MaxValue))
        t.Size = std::max(t.Size, t.MaxValue.Val() * free / frSum);
      else if (!t.IsMinMax && IsFr(t.Value))
        t.Size = t.Value.Val() * free / frSum;
    }
  }
  for (TTesseloGridTrack& t : ColTracks) {
    if (!t.IsMinMax) continue;
    // An fr maximum is a share and not a limit, so it plays no part in this clamp. A track of
    // minmax(200px, 150px) ends at 150.
    if (!t.MinValue.IsPredefined()) t.Size = std::max(t.Size, Resolve(t.MinValue, Width));
    // The maximum wins over a larger minimum.
    if (!t.MaxValue.IsPredefined() && !IsFr(t.MaxValue)) t.Size = std::min(t.Size, Resolve(t.MaxValue, Width));
  }
  // Columns of 100 and 50 with a gap of 10 start at 0 and 110. The gap after the last column
  // enters no Offset, so the last Offset plus Size is the width of the whole grid.
  float offset = 0;
  for (TTesseloGridTrack& t : ColTracks) {
    t.Offset = offset;
    offset += t.Size + gap;
  }
}

// Raises keyword columns to the widths of their items, and keyword and fr rows to their heights.
// Only an item that covers a single track raises it; one that spans several is measured but
// changes no track on that axis.
void TTesseloRenderGrid::RenderItemsAtColumnWidths(const TTesseloContainingBlockContext& Ctx,
                                                   TTesseloFormattingContext* Fmt) {
  const auto singleKeywordTrack = [](std::vector<TTesseloGridTrack>& Tracks, int32_t S, int32_t E) {
    return E - S == 1 && S >= 0 && size_t(S) < Tracks.size() ? &Tracks[size_t(S)] : nullptr;
  };
  for (auto& item : Items) {
    TTesseloRenderItem* box = item->Box;
    const TTesseloGridPlacement& p = item->Placement;
    TTesseloGridTrack* col = singleKeywordTrack(ColTracks, p.ColStart, p.ColEnd);
    if (col && !col->Value.IsPredefined()) col = nullptr;
    // Measurements only: the items are laid out in their areas afterwards.
    TTesseloLayoutMemo& memo = FMemos[box];
    // A keyword column still at 0 has no width to offer, so its item is measured against the
    // container's width. Later items of the column are measured at the width reached so far and
    // can only widen it.
    if (col && col->Size == 0) {
      memo.Measure(box, Ctx.NewWidth(Ctx.RenderWidth.Value - FrameH(box), 4), Fmt, false);
      col->Size = std::max(col->Size, OuterWidth(box));
    } else {
      const float w = TrackSpanSize(ColTracks, p.ColStart, p.ColEnd);
      memo.Measure(box, Ctx.NewWidth(w - FrameH(box), 1), Fmt, false);
      if (col) col->Size = std::max(col->Size, OuterWidth(box));
    }
    // An item measured for its column raises its row too, or a row holding only such items
    // would keep a height of 0 and its items would overlap the next row.
    TTesseloGridTrack* row = singleKeywordTrack(RowTracks, p.RowStart, p.RowEnd);
    // A row with a length or a percentage is left alone. For an fr row the measured height is what
    // it gets in a container of auto height, and its least height otherwise.
    if (row && (row->Value.IsPredefined() || IsFr(row->Value))) row->Size = std::max(row->Size, OuterHeight(box));
  }
}

// Needs the heights measured by RenderItemsAtColumnWidths: keyword rows take them as they are, and
// so do fr rows when the height is auto, as there is no free space to share then.
void TTesseloRenderGrid::ResolveRowTracks(float BlockHeight, bool HeightAuto) {
  const float gap = GapVal(GetElement()->Css().RowGap);
  const float gaps = RowTracks.size() > 1 ? float(RowTracks.size() - 1) * gap : 0;
  float fixedSum = 0;
  float frSum = 0;
  for (TTesseloGridTrack& t : RowTracks) {
    if (t.Value.IsPredefined()) {
      fixedSum += t.Size;
    } else if (IsFr(t.Value)) {
      if (HeightAuto)
        fixedSum += t.Size;
      else
        frSum += t.Value.Val();
    } else if (IsPercent(t.Value)) {
      t.Size = HeightAuto ? 0 : t.Value.CalcPercent(BlockHeight);
      fixedSum += t.Size;
    } else {
      t.Size = t.Value.Val();
      fixedSum += t.Size;
    }
  }
  if (frSum > 0 && !HeightAuto) {
    // At a height of 300 with a measured auto row of 60 and gaps of 20 in all, two 1fr rows share
    // 220 and get 110 each. A row measured at 130 keeps its 130, so the rows together can be
    // higher than the container.
    const float free = std::max(0.0f, BlockHeight - fixedSum - gaps);
    for (TTesseloGridTrack& t : RowTracks)
      if (IsFr(t.Value)) t.Size = std::max(t.Size, t.Value.Val() * free / frSum);
  }
  float offset = 0;
  for (TTesseloGridTrack& t : RowTracks) {
    t.Offset = offset;
    offset += t.Size + gap;
  }
}

// The item's own keyword goes before the container's, and normal counts as stretch, so that
// callers need to test for stretch only.
int32_t TTesseloRenderGrid::JustifyOf(const TTesseloRenderItem* Box) const {
  const uint8_t self = Box->GetElement()->Css().JustifySelf;
  int32_t justify = self != kAlignAuto ? self : GetElement()->Css().JustifyItems;
  if (justify == kAlignNormal) justify = kAlignStretch;
  return justify;
}

// Aligns by the boxes' final sizes, so it must follow the layout of the items in their areas.
void TTesseloRenderGrid::PositionItems() {
  const uint8_t alignItems = GetElement()->Css().AlignItems;
  for (auto& item : Items) {
    TTesseloRenderItem* box = item->Box;
    const TTesseloGridPlacement& p = item->Placement;
    const float x0 = TrackPosition(ColTracks, p.ColStart);
    const float y0 = TrackPosition(RowTracks, p.RowStart);
    const float w = TrackSpanSize(ColTracks, p.ColStart, p.ColEnd);
    const float h = TrackSpanSize(RowTracks, p.RowStart, p.RowEnd);
    const float ow = OuterWidth(box);
    const float oh = OuterHeight(box);
    const uint8_t self = box->GetElement()->Css().AlignSelf;
    const int32_t align = (self != kAlignAuto ? self : alignItems) & 0xFF;
    // In an area 200 wide a centred item of 120 moves by 40. Keywords not named here, stretch
    // among them, leave the item at the start. An item larger than its area has negative room, so
    // centring lets it stick out equally on both sides.
    const auto offset = [](int32_t Keyword, float Room) {
      if (Keyword == kAlignCenter) return Room * 0.5f;
      if (Keyword == kAlignEnd || Keyword == kAlignSelfEnd || Keyword == kAlignFlexEnd) return Room;
      return 0.0f;
    };
    // Pos is the origin of the content, so the item's margin, border and padding on that side are
    // added to the track's position.
    box->Pos.Y = y0 + box->OutlineTop() + offset(align, h - oh);
    box->Pos.X = x0 + box->OutlineLeft() + offset(JustifyOf(box), w - ow);
  }
}

float TTesseloRenderGrid::RenderContent(float, float, bool, const TTesseloContainingBlockContext& Ctx,
                                        TTesseloFormattingContext* Fmt) {
  using enum TTesseloCbcValueType;
  const TTesseloCssProperties& css = GetElement()->Css();
  const float width = Ctx.RenderWidth.Value;
  // A minimum height alone makes the height count as given, so fr rows share it out. When the
  // height is auto, blockHeight stays 0 and ResolveRowTracks does not use it.
  const bool heightAuto = Ctx.Height.Type == cbcvAuto && Ctx.MinHeight.Type == cbcvNone;
  float blockHeight = 0;
  if (Ctx.Height.Type != cbcvAuto || Ctx.MinHeight.Type != cbcvNone) {
    blockHeight = Ctx.Height.Type != cbcvAuto ? Ctx.Height.Value : Ctx.MinHeight.Value;
    // The row tracks fill the content box, while a border-box height still includes padding and
    // borders.
    if (css.BoxSizing == kBoxSizingBorderBox) blockHeight -= (Padding().Top + Borders().Top) + (Padding().Bottom + Borders().Bottom);
  }
  CollectItems();
  DetermineExplicitGrid();
  AutoPlace();
  ResolveColumnTracks(width);
  RenderItemsAtColumnWidths(Ctx, Fmt);
  // Auto columns keep their measured widths, so the fr share now leaves them out.
  ResolveColumnTracks(width);
  ResolveRowTracks(blockHeight, heightAuto);
  for (auto& item : Items) {
    TTesseloRenderItem* box = item->Box;
    const TTesseloGridPlacement& p = item->Placement;
    const float w = TrackSpanSize(ColTracks, p.ColStart, p.ColEnd);
    const float h = TrackSpanSize(RowTracks, p.RowStart, p.RowEnd);
    const TTesseloCssProperties& bc = box->GetElement()->Css();
    // An item with keyword width and height gets 3 when it stretches and 6 when it does not; one
    // with both sizes set gets 0.
    int32_t mode = bc.Height.IsPredefined() ? 2 : 0;
    if (bc.Width.IsPredefined()) mode += JustifyOf(box) != kAlignStretch ? 4 : 1;
    // This replaces the size left by the measuring pass. The origin is 0, 0 because PositionItems
    // sets the place afterwards.
    FMemos[box].Layout(box, 0, 0, Ctx.NewWidthHeight(w - FrameH(box), h - FrameV(box), mode), Fmt, false);
  }
  PositionItems();
  Pos.Height = RowTracks.empty() ? 0 : RowTracks.back().Offset + RowTracks.back().Size;
  return ColTracks.empty() ? 0 : ColTracks.back().Offset + ColTracks.back().Size;
}

}  // namespace orv::tesselo
