/*
 * Implements the column header of a tree control: the single columns, the collection that orders
 * them, the percentage limits for the fixed area, and the header that ties them to the tree. A
 * column setter changes its own field and reports through Changed to the collection's Update,
 * which brings the position array, the left edges, the stretched column and the screen up to date.
 * FPositionToIndex is the shared order, a permutation of column indexes that drawing order, hit
 * testing and navigation walk. While the tree is loading, setters mostly just store values, and
 * FixPositions has to turn the stored positions into that array before UpdatePositions will work.
 * The header's state flags steer SetWidth and SetHeight, so code that resizes in bulk sets
 * htsRescaling or htsSpreading first.
 */
#include "controls/tree/Arbolith.Header.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVTColumnOption;
using enum TVTHeaderOption;
using enum TVTHeaderState;

// A new column follows the tree's reading direction and color because both parent options are on.
// Fixed, spring, smart-resize and separate caption alignment are absent here and have to be
// switched on per column.
const TVTColumnOptions DefaultColumnOptions{coAllowClick,   coDraggable,  coEnabled,  coParentBidiMode,
                                            coParentColor,  coResizable,  coShowDropMark, coVisible,
                                            coAllowFocus,   coEditable};

// ---- Column -----------------------------------------------------------------------------------

TVetraTreeColumn::TVetraTreeColumn(TVetraTreeColumns& Owner)
    : FOwner(Owner), FOptions(DefaultColumnOptions), FColor(clWindow) {
  TBaseVetraTree& tree = Owner.Header().Tree();
  FWidth = Owner.DefaultWidth();
  FLastWidth = FWidth;
  FMargin = tree.Scale96ToFont(4);
  FSpacing = tree.Scale96ToFont(3);
  // Add builds the column before pushing it, so Count() is still the old number and the newcomer
  // takes the place after the last one: with three columns present it gets position 3.
  FPosition = static_cast<TColumnPosition>(Owner.Count());
}

TBaseVetraTree& TVetraTreeColumn::Tree() const { return FOwner.Header().Tree(); }

// The index is not stored but searched for on each call, so it stays right after deletions at the
// cost of a linear scan. A column that is not in the list, for instance while it is still being
// constructed, gets NoColumn.
TColumnIndex TVetraTreeColumn::Index() const {
  for (int32_t i = 0; i < FOwner.Count(); ++i)
    if (FOwner.FItems[static_cast<size_t>(i)].get() == this) return i;
  return NoColumn;
}

void TVetraTreeColumn::Changed() { FOwner.Update(this); }

// Limits the requested width, stores it and lets the collection move the following columns. While
// htsRescaling is set the value is taken as it comes, because ResizeColumns has then already
// worked out widths that may go below a column's own minimum.
void TVetraTreeColumn::SetWidth(int32_t Value) {
  TVTHeader& header = FOwner.Header();
  TBaseVetraTree& tree = Tree();
  if (!header.FStates.Contains(htsRescaling)) {
    if (Visible() && Fixed()) {
      // A visible fixed column shares the fixed area with its siblings, so its range depends on
      // the sums of their minimum and maximum widths as well as on its own.
      int32_t totalMin = 0;
      int32_t totalMax = 0;
      for (const auto& c : FOwner.FItems)
        if (c->Visible() && c->Fixed()) {
          totalMin += c->FMinWidth;
          totalMax += c->FMaxWidth;
        }
      const int32_t clientWidth = tree.ClientWidth();
      const TVTFixedAreaConstraints& limits = header.FFixedAreaConstraints;
      const int32_t maxByPercent = clientWidth * limits.MaxWidthPercent() / 100;
      const int32_t minByPercent = clientWidth * limits.MinWidthPercent() / 100;
      // The percentage cap lowers the summed minimum, so that minimum widths cannot demand more
      // than the cap allows. The percentage floor likewise raises the summed maximum, so that the
      // floor stays reachable.
      if (limits.MaxWidthPercent() > 0) totalMin = std::min(maxByPercent, totalMin);
      if (limits.MinWidthPercent() > 0) totalMax = std::max(minByPercent, totalMax);
      // With a client width of 400, a 50 percent maximum and fixed columns of 80 and 100, a
      // request of 150 for the first leaves others at 100. The cap is 200, so the column ends at
      // 200 - 100 = 100.
      const int32_t others = FOwner.GetVisibleFixedWidth() - FWidth;
      const int32_t effectiveMax = std::min(FMaxWidth, totalMax - others);
      const int32_t effectiveMin = std::max(FMinWidth, totalMin - others);
      // The upper bound is applied last and wins if the two bounds cross. The percentage lines
      // below keep the same order, so the maximum share beats the minimum share.
      Value = std::min(std::max(Value, effectiveMin), effectiveMax);
      if (limits.MinWidthPercent() > 0) Value = std::max(minByPercent - others, Value);
      if (limits.MaxWidthPercent() > 0) Value = std::min(maxByPercent - others, Value);
      // The other fixed columns can already fill the allowed area: the share left for this
      // one is then nothing, never a negative width.
      Value = std::max(Value, 0);
    } else {
      Value = std::min(std::max(Value, FMinWidth), FMaxWidth);
    }
  }
  if (Value == FWidth) return;
  // The old width is remembered after the equality test, so a call that changes nothing does not
  // overwrite the width RestoreLastWidth goes back to.
  FLastWidth = FWidth;
  // FBonusPixel records that ResizeColumns gave this column a spare pixel. It has to survive the
  // SetWidth calls made by that method, which is what htsSpreading signals; a width set in another
  // way starts the record afresh.
  if (!header.FStates.Contains(htsSpreading)) FBonusPixel = false;
  const TColumnIndex index = Index();
  // The column named by FAutoSizeIndex gets its width from the room the others leave, so the
  // request is not stored for it and AdjustAutoSize below works out the real value.
  if (!(header.FOptions.Contains(hoAutoResize) && index == header.FAutoSizeIndex)) {
    FWidth = Value;
    FOwner.UpdatePositions(false);
  }
  // Inside an update block neither the stretching nor the resize notification happens here.
  // EndUpdate runs Update, which does the stretching for the whole batch.
  if (!tree.IsLoading() && FOwner.FUpdateCount == 0) {
    if (header.FOptions.Contains(hoAutoResize)) FOwner.AdjustAutoSize(index, false);
    tree.DoColumnResize(index);
  }
}

void TVetraTreeColumn::SetMinWidth(int32_t Value) {
  // Clamping against the other limit keeps 0 <= FMinWidth <= FMaxWidth. Setting the current width
  // again then pulls it into the new range and does nothing if it already fits.
  FMinWidth = std::min(std::max(Value, 0), FMaxWidth);
  SetWidth(FWidth);
}

void TVetraTreeColumn::SetMaxWidth(int32_t Value) {
  FMaxWidth = std::max(Value, FMinWidth);
  SetWidth(FWidth);
}

// Works on the difference between the old and new option sets, so that side effects run for
// options that really flipped and not for those merely repeated.
void TVetraTreeColumn::SetOptions(const TVTColumnOptions& Value) {
  if (Value == FOptions) return;
  const TVTColumnOptions old = FOptions;
  FOptions = Value;
  const TVTColumnOptions added = FOptions - old;
  const TVTColumnOptions changed = (FOptions - old) + (old - FOptions);
  TBaseVetraTree& tree = Tree();
  // Switching a parent option on copies the tree's present value at once; otherwise the column
  // would keep its own value until the tree next changed.
  if (added.Contains(coParentBidiMode)) FBiDiMode = tree.BiDiMode();
  if (added.Contains(coParentColor)) FColor = tree.GetBrushColor();
  // A fraction of a pixel left from earlier spring resizing is dropped, so it cannot be added to
  // the first share after springing is switched on again.
  if (added.Contains(coAutoSpring)) FSpringRest = 0.0F;
  // Becoming fixed or unfixed changes which columns count toward the fixed-area percentages, so
  // the limits are applied again to the whole header.
  if (changed.Contains(coFixed) && Visible()) FOwner.Header().RescaleHeader();
  Changed();
  if (!tree.IsLoading() && tree.GetUpdateCount() == 0 && tree.HandleAllocated() &&
      (added.Contains(coParentColor) || changed.Contains(coVisible))) {
    tree.Invalidate();
    if (changed.Contains(coVisible)) tree.UpdateHorizontalScrollBar(false);
  }
}

void TVetraTreeColumn::SetVisible(bool Value) {
  TVTColumnOptions o = FOptions;
  if (Value) o.Include(coVisible); else o.Exclude(coVisible);
  SetOptions(o);
}

void TVetraTreeColumn::SetFixed(bool Value) {
  TVTColumnOptions o = FOptions;
  if (Value) o.Include(coFixed); else o.Exclude(coFixed);
  SetOptions(o);
}

void TVetraTreeColumn::SetPosition(TColumnPosition Value) {
  TBaseVetraTree& tree = Tree();
  // During loading the array may not cover all columns yet, so the position is just stored.
  // FixPositions resolves it later, including collisions and values out of range.
  if (tree.IsLoading()) {
    FPosition = Value;
    return;
  }
  if (FOwner.Count() == 0) return;
  Value = std::min(Value, static_cast<TColumnPosition>(FOwner.Count() - 1));
  if (Value == FPosition) return;
  // AdjustPosition writes straight into the array at the old and new places, so the array must
  // first be as long as the column list.
  FOwner.InitializePositionArray();
  FOwner.AdjustPosition(*this, Value);
  Changed();
  if (FOwner.FUpdateCount == 0 && tree.HandleAllocated()) {
    FOwner.Header().Invalidate(Index());
    tree.Invalidate();
  }
  // A column takes the fixed state of the neighbour it was moved next to.
  TColumnIndex neighbour = NoColumn;
  // AdjustPosition has already renewed FPosition, so these are the neighbours at the new place. A
  // scrolling column dropped at position 0 in front of a fixed one becomes fixed, and a fixed
  // column dropped behind a scrolling one is released. Where no neighbour exists on the tested
  // side, the state is left alone.
  if (Fixed() && FPosition > 0)
    neighbour = FOwner.ColumnFromPosition(FPosition - 1);
  else
    neighbour = FOwner.ColumnFromPosition(FPosition + 1);
  if (FOwner.IsValidColumn(neighbour)) SetFixed(FOwner[neighbour].Fixed());
}

// FLeft is the distance from the start of the first column without scrolling. Visible fixed
// columns stay in place, so the horizontal offset is taken off for the others alone.
int32_t TVetraTreeColumn::GetLeft() const {
  if (Visible() && Fixed()) return FLeft;
  return FLeft - Tree().GetEffectiveOffsetX();
}

// The rectangle ignores scrolling and right-to-left layout; ColumnClientRect adds both shifts for
// callers that need real screen positions.
TRect TVetraTreeColumn::GetRect() const {
  TRect r = Tree().GetHeaderRect();
  r.Left += FLeft;
  r.Right = r.Left + FWidth;
  return r;
}

void TVetraTreeColumn::GetAbsoluteBounds(int32_t& Left, int32_t& Right) const {
  Left = FLeft;
  Right = FLeft + FWidth;
}

std::string TVetraTreeColumn::GetDisplayName() const {
  std::string text = GetText();
  if (!text.empty()) return text;
  return "Column " + std::to_string(Index());
}

void TVetraTreeColumn::Assign(const TVetraTreeColumn& Source) {
  if (&Source == this) return;
  // SetBiDiMode, SetColor and SetCaptionAlignment edit FOptions as a side effect. Working on an
  // emptied set and putting the saved one back before SetOptions discards those edits, so
  // SetOptions compares the source's options with those this column really had.
  const TVTColumnOptions own = FOptions;
  FOptions.Clear();
  SetBiDiMode(Source.FBiDiMode);
  ImageIndex = Source.ImageIndex;
  Layout = Source.Layout;
  SetMargin(Source.FMargin);
  SetMaxWidth(Source.FMaxWidth);
  SetMinWidth(Source.FMinWidth);
  SetPosition(Source.FPosition);
  SetSpacing(Source.FSpacing);
  Style = Source.Style;
  SetText(Source.GetText());
  GroupText = Source.GroupText;
  Hint = Source.Hint;
  SetWidth(Source.FWidth);
  SetAlignment(Source.FAlignment);
  SetCaptionAlignment(Source.FCaptionAlignment);
  SetColor(Source.FColor);
  Tag = Source.Tag;
  FOptions = own;
  SetOptions(Source.FOptions);
  Changed();
}

// Left edge, last width, spring remainder and bonus pixel are working state and do not count.
// Caption alignment is compared by its effective value, so a stored one that is switched off makes
// no difference.
bool TVetraTreeColumn::Equals(const TVetraTreeColumn& Other) const {
  return FBiDiMode == Other.FBiDiMode && ImageIndex == Other.ImageIndex && Layout == Other.Layout &&
         FMargin == Other.FMargin && FMaxWidth == Other.FMaxWidth && FMinWidth == Other.FMinWidth &&
         FPosition == Other.FPosition && FSpacing == Other.FSpacing && Style == Other.Style &&
         GetText() == Other.GetText() && GroupText == Other.GroupText && Hint == Other.Hint &&
         FWidth == Other.FWidth && FAlignment == Other.FAlignment &&
         CaptionAlignment() == Other.CaptionAlignment() && FColor == Other.FColor && Tag == Other.Tag &&
         FOptions == Other.FOptions;
}

// SetWidth saves the width being left, so for an ordinary column two calls in a row switch back
// and forth between two widths.
void TVetraTreeColumn::RestoreLastWidth() { FOwner.ResizeColumn(Index(), FLastWidth); }

void TVetraTreeColumn::SetText(const std::string& Value) {
  if (Value == FText) return;
  FText = Value;
  Changed();
}

void TVetraTreeColumn::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Changed();
  Tree().Invalidate();
}

TAlignment TVetraTreeColumn::CaptionAlignment() const {
  return FOptions.Contains(coUseCaptionAlignment) ? FCaptionAlignment : FAlignment;
}

void TVetraTreeColumn::SetCaptionAlignment(TAlignment Value) {
  // Setting the value that is already stored still matters while the option is off, because the
  // call also switches the separate caption alignment on.
  if (Value == FCaptionAlignment && FOptions.Contains(coUseCaptionAlignment)) return;
  FCaptionAlignment = Value;
  FOptions.Include(coUseCaptionAlignment);
  FOwner.Header().Invalidate(Index());
}

void TVetraTreeColumn::ParentBiDiModeChanged() {
  if (!FOptions.Contains(coParentBidiMode) || FBiDiMode == Tree().BiDiMode()) return;
  // The field is written directly because SetBiDiMode would remove coParentBidiMode, and the
  // column would stop following the tree after the first change.
  FBiDiMode = Tree().BiDiMode();
  Changed();
}

void TVetraTreeColumn::SetBiDiMode(TBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  // An explicit direction ends the link to the tree; without this the next ParentBiDiModeChanged
  // would overwrite it.
  FOptions.Exclude(coParentBidiMode);
  Changed();
  Tree().Invalidate();
}

void TVetraTreeColumn::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  // As with the reading direction, a color of its own detaches the column from the parent color.
  FOptions.Exclude(coParentColor);
  Changed();
  Tree().Invalidate();
}

void TVetraTreeColumn::SetMargin(int32_t Value) {
  // A negative margin selects the default of 4, while zero is kept as a real margin.
  if (Value < 0) Value = 4;
  if (Value == FMargin) return;
  FMargin = Value;
  Changed();
}

// ---- Column collection --------------------------------------------------------------------------

TVetraTreeColumns::TVetraTreeColumns(TVTHeader& Header)
    : FHeader(Header), FDefaultWidth(Header.Tree().Scale96ToFont(50)) {}

TVetraTreeColumns::~TVetraTreeColumns() {
  FClearingColumns = true;
  FItems.clear();
}

TVetraTreeColumn& TVetraTreeColumns::Add() {
  FItems.push_back(std::make_unique<TVetraTreeColumn>(*this));
  TVetraTreeColumn& column = *FItems.back();
  // This appends the new index to the position array and computes the column's left edge. For the
  // first column it also sets the main column.
  Update(nullptr);
  return column;
}

// Blocks nest, and the outermost end triggers the update. A surplus call does not push the counter
// below zero but still runs a full update.
void TVetraTreeColumns::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) Update(nullptr);
}

void TVetraTreeColumns::Delete(TColumnIndex Index) {
  if (!IsValidColumn(Index)) return;
  TBaseVetraTree& tree = FHeader.Tree();
  if (!tree.IsLoading() && tree.FFocusedColumn == Index) tree.FFocusedColumn = NoColumn;
  // The column is moved out first and destroyed at the end, so the list and the index fields no
  // longer refer to it by the time its destructor runs.
  std::unique_ptr<TVetraTreeColumn> doomed = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  if (!FClearingColumns) RemoveColumnBookkeeping(Index);
  doomed.reset();
  Update(nullptr);
}

// Expects the column to be gone from FItems already, since it uses the new Count(). Deleting index
// 0 from the order [2, 0, 1] first removes the entry, giving [2, 1], and then lowers the higher
// ones, giving [1, 0].
void TVetraTreeColumns::RemoveColumnBookkeeping(TColumnIndex Index) {
  auto renumber = [Index](TColumnIndex& Value) {
    if (Value == Index)
      Value = NoColumn;
    else if (Value > Index)
      --Value;
  };
  auto it = std::find(FPositionToIndex.begin(), FPositionToIndex.end(), Index);
  if (it != FPositionToIndex.end()) FPositionToIndex.erase(it);
  for (TColumnIndex& entry : FPositionToIndex)
    if (entry > Index) --entry;
  renumber(HoverIndex);
  renumber(DownIndex);
  renumber(TrackIndex);
  renumber(ClickIndex);
  renumber(FHeader.FAutoSizeIndex);
  renumber(FHeader.FSortColumn);
  // Unlike the other stored indexes, the main column does not become NoColumn while columns
  // remain: if it was the one deleted, the role passes to index 0.
  if (FHeader.FMainColumn > Index)
    --FHeader.FMainColumn;
  else if (FHeader.FMainColumn == Index)
    FHeader.FMainColumn = Count() > 0 ? 0 : NoColumn;
}

void TVetraTreeColumns::Clear() {
  TBaseVetraTree& tree = FHeader.Tree();
  // While this flag is set Delete skips its renumbering, as the indexes and the array are reset
  // here in one go.
  FClearingColumns = true;
  HoverIndex = DownIndex = TrackIndex = ClickIndex = NoColumn;
  CheckBoxHit = false;
  FHeader.FAutoSizeIndex = NoColumn;
  FHeader.FMainColumn = NoColumn;
  FHeader.FSortColumn = NoColumn;
  if (!tree.IsLoading()) tree.FFocusedColumn = NoColumn;
  FItems.clear();
  FPositionToIndex.clear();
  FClearingColumns = false;
  Update(nullptr);
}

// The common path after a change to the collection or a column. With an item, just that column's
// header part is repainted; with null, the scroll bar, the header and the whole tree are
// refreshed.
void TVetraTreeColumns::Update(TVetraTreeColumn* Item) {
  TBaseVetraTree& tree = FHeader.Tree();
  if (tree.IsDestroying()) return;
  // This comes first because UpdatePositions walks the array and would give a freshly added column
  // no position while its entry is missing.
  InitializePositionArray();
  if (tree.IsLoading())
    NeedPositionsFix = true;
  else
    UpdatePositions(false);
  // As soon as there are columns there is a main column, and a negative value falls to the first.
  if (Count() > 0 && FHeader.FMainColumn < 0) FHeader.FMainColumn = 0;
  if (tree.IsLoading()) return;
  if (FHeader.FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn, false);
  if (Item != nullptr) {
    FHeader.Invalidate(Item->Index());
  } else if (tree.HandleAllocated()) {
    tree.UpdateHorizontalScrollBar(false);
    FHeader.Invalidate();
    tree.Invalidate();
  }
}

// Makes the array exactly Count long while keeping as much of the present order as possible. The
// result is a permutation of 0 to Count - 1, provided the array was one before.
void FitPositionArray(TIndexArray& Array, size_t Count) {
  const size_t old = Array.size();
  if (old == Count) return;
  if (Count > old) {
    Array.resize(Count);
    // New columns go to the end with an index equal to their position: [1, 0] grown to four
    // becomes [1, 0, 2, 3].
    for (size_t i = old; i < Count; ++i) Array[i] = static_cast<TColumnIndex>(i);
    return;
  }
  Array.resize(Count);
  const auto limit = static_cast<TColumnIndex>(Count);
  bool again = true;
  // Entries too large for the new size are lowered one step per pass until they fit: [0, 3, 1] cut
  // to two is [0, 3], then [0, 2], then [0, 1].
  while (again) {
    again = false;
    for (TColumnIndex& entry : Array)
      if (entry >= limit) {
        --entry;
        again = true;
      }
  }
  // Cutting entries off and lowering the rest can leave duplicates ([1, 2, 0] cut to two
  // becomes [1, 1]); the array must stay a permutation, so it starts over in index order.
  std::vector<bool> seen(Count, false);
  for (TColumnIndex entry : Array) {
    if (entry < 0 || seen[static_cast<size_t>(entry)]) {
      for (size_t i = 0; i < Count; ++i) Array[i] = static_cast<TColumnIndex>(i);
      return;
    }
    seen[static_cast<size_t>(entry)] = true;
  }
}

void TVetraTreeColumns::InitializePositionArray() { FitPositionArray(FPositionToIndex, FItems.size()); }

// Closes the gap at the old place by shifting the entries between the two places and puts the
// column in the freed slot. Moving column 0 to position 2 in [0, 1, 2, 3] gives [1, 2, 0, 3].
// NewPosition must lie inside the array.
void TVetraTreeColumns::AdjustPosition(TVetraTreeColumn& Column, TColumnPosition NewPosition) {
  const TColumnPosition old = Column.FPosition;
  if (old < NewPosition) {
    for (TColumnPosition p = old; p < NewPosition; ++p) FPositionToIndex[p] = FPositionToIndex[p + 1];
  } else if (old > NewPosition) {
    for (TColumnPosition p = old; p > NewPosition; --p) FPositionToIndex[p] = FPositionToIndex[p - 1];
  }
  FPositionToIndex[NewPosition] = Column.Index();
  // Positions follow the array at once, so that a later move starts from the right place.
  UpdatePositions(true);
}

// Derives each column's position and left edge from the array. Force overrides an open update
// block but not NeedPositionsFix, because until FixPositions has run the array does not reflect
// the loaded positions and would overwrite them.
void TVetraTreeColumns::UpdatePositions(bool Force) {
  if (NeedPositionsFix || (!Force && FUpdateCount > 0)) return;
  int32_t x = 0;
  for (size_t p = 0; p < FPositionToIndex.size(); ++p) {
    TVetraTreeColumn& column = *FItems[static_cast<size_t>(FPositionToIndex[p])];
    column.FPosition = static_cast<TColumnPosition>(p);
    column.FLeft = x;
    // A hidden column gets a left edge but takes no room: widths 50, 30 (hidden) and 40 give left
    // edges 0, 50 and 50.
    if (column.Visible()) x += column.FWidth;
  }
  FHeader.Tree().UpdateHorizontalScrollBar(false);
}

// Gives one column the client width the other visible columns leave. With 300 pixels and others of
// 120 and 80 it gets 100, within its own limits; if the others overfill the area, it shrinks to
// its minimum.
void TVetraTreeColumns::AdjustAutoSize(TColumnIndex /*Column*/, bool Force) {
  if (Count() == 0) return;
  TColumnIndex index = FHeader.FAutoSizeIndex;
  // Without a valid chosen column the one with the highest index is stretched, which need not be
  // the one shown last.
  if (!IsValidColumn(index)) index = Count() - 1;
  TBaseVetraTree& tree = FHeader.Tree();
  int32_t room = tree.ClientWidth();
  for (TColumnIndex i = 0; i < Count(); ++i)
    if (i != index && (*this)[i].Visible()) room -= (*this)[i].FWidth;
  TVetraTreeColumn& column = (*this)[index];
  const int32_t newWidth = std::max(column.FMinWidth, std::min(column.FMaxWidth, room));
  if (!Force && newWidth == column.FWidth) return;
  // The width is written directly because SetWidth would call back into this method. Left edges
  // and the notification therefore have to be handled here.
  column.FWidth = newWidth;
  UpdatePositions(false);
  tree.DoColumnResize(index);
}

void TVetraTreeColumns::GetColumnBounds(TColumnIndex Column, int32_t& Left, int32_t& Right) const {
  // A negative index stands for a tree without columns, where the single content area fills the
  // client width.
  if (Column < 0) {
    Left = 0;
    Right = FHeader.Tree().ClientWidth();
    return;
  }
  Left = (*this)[Column].GetLeft();
  Right = Left + (*this)[Column].FWidth;
  if (FHeader.Tree().UseRightToLeftAlignment()) {
    const int32_t offset = FHeader.Tree().ComputeRTLOffset(true);
    Left += offset;
    Right += offset;
  }
}

TColumnIndex TVetraTreeColumns::ColumnFromPosition(TPoint P, bool Relative) const {
  TBaseVetraTree& tree = FHeader.Tree();
  // When captions for column groups are shown, the upper half of the header belongs to the groups,
  // so a point there hits no single column.
  if (FHeader.HasColumnGroups() && P.Y >= 0 && P.Y < FHeader.FHeight / 2) return InvalidColumn;
  if (P.X < 0 || P.Y < 0 || P.Y > tree.GetControlHeight()) return InvalidColumn;
  int32_t left = 0;
  int32_t right = 0;
  return GetColumnAndBounds(P, left, right, Relative);
}

TColumnIndex TVetraTreeColumns::ColumnFromPosition(TColumnPosition Position) const {
  if (Position >= FPositionToIndex.size()) return NoColumn;
  return FPositionToIndex[Position];
}

// Walks the visible columns in display order, adding up widths until the right edge passes the
// point. On a miss both bounds hold the end of the last visible column.
TColumnIndex TVetraTreeColumns::GetColumnAndBounds(TPoint P, int32_t& Left, int32_t& Right,
                                                   bool Relative) const {
  Left = 0;
  // Beyond the fixed area the walk starts shifted by the scroll offset. With a fixed column of
  // 100, then two of 80 and an offset of 50, x = 120 starts at -50; the edges 50 and 130 follow,
  // so the second column is hit. A point inside the fixed area is measured without the shift.
  if (Relative && P.X >= GetVisibleFixedWidth()) Left = -FHeader.Tree().GetEffectiveOffsetX();
  if (FHeader.Tree().UseRightToLeftAlignment()) Left += FHeader.Tree().ComputeRTLOffset(true);
  Right = Left;
  for (TColumnIndex index : FPositionToIndex) {
    const TVetraTreeColumn& column = (*this)[index];
    if (!column.Visible()) continue;
    Right = Left + column.FWidth;
    if (Right > P.X) return index;
    Left = Right;
  }
  return InvalidColumn;
}

// Searches by display position, not by index, and can skip columns that may not take the focus. An
// empty list or one with no match gives InvalidColumn.
TColumnIndex TVetraTreeColumns::GetFirstVisibleColumn(bool ConsiderAllowFocus) const {
  for (TColumnIndex index : FPositionToIndex) {
    const TVetraTreeColumn& c = (*this)[index];
    if (c.Visible() && (!ConsiderAllowFocus || c.FOptions.Contains(coAllowFocus))) return index;
  }
  return InvalidColumn;
}

TColumnIndex TVetraTreeColumns::GetLastVisibleColumn(bool ConsiderAllowFocus) const {
  for (auto it = FPositionToIndex.rbegin(); it != FPositionToIndex.rend(); ++it) {
    const TVetraTreeColumn& c = (*this)[*it];
    if (c.Visible() && (!ConsiderAllowFocus || c.FOptions.Contains(coAllowFocus))) return *it;
  }
  return InvalidColumn;
}

// The neighbour is the next one in display order and may be hidden; GetNextVisibleColumn repeats
// the step until a usable column or the end is reached.
TColumnIndex TVetraTreeColumns::GetNextColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition p = (*this)[Column].FPosition + 1;
  return p < FPositionToIndex.size() ? FPositionToIndex[p] : InvalidColumn;
}

TColumnIndex TVetraTreeColumns::GetPreviousColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition p = (*this)[Column].FPosition;
  return p > 0 ? FPositionToIndex[p - 1] : InvalidColumn;
}

TColumnIndex TVetraTreeColumns::GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus) const {
  for (;;) {
    Column = GetNextColumn(Column);
    if (Column == InvalidColumn) return InvalidColumn;
    const TVetraTreeColumn& c = (*this)[Column];
    if (c.Visible() && (!ConsiderAllowFocus || c.FOptions.Contains(coAllowFocus))) return Column;
  }
}

TColumnIndex TVetraTreeColumns::GetPreviousVisibleColumn(TColumnIndex Column,
                                                         bool ConsiderAllowFocus) const {
  for (;;) {
    Column = GetPreviousColumn(Column);
    if (Column == InvalidColumn) return InvalidColumn;
    const TVetraTreeColumn& c = (*this)[Column];
    if (c.Visible() && (!ConsiderAllowFocus || c.FOptions.Contains(coAllowFocus))) return Column;
  }
}

int32_t TVetraTreeColumns::GetVisibleFixedWidth() const {
  int32_t width = 0;
  for (const auto& c : FItems)
    if (c->Visible() && c->Fixed()) width += c->FWidth;
  return width;
}

// The scroll step is the average width of the visible scrolling columns, or the tree's indent when
// there are none. The sum is 64 bits wide so that many wide columns cannot overflow it.
int32_t TVetraTreeColumns::GetScrollWidth() const {
  int64_t sum = 0;
  int64_t n = 0;
  for (const auto& c : FItems)
    if (c->Visible() && !c->Fixed()) {
      sum += c->FWidth;
      ++n;
    }
  if (n == 0) return static_cast<int32_t>(FHeader.Tree().GetIndent());
  // Nearest integer, ties to even.
  int64_t q = sum / n;
  // Doubling the remainder compares it with half of n without fractions. Widths 50 and 51 average
  // 50.5 and give 50, whereas 51 and 52 average 51.5 and give 52.
  const int64_t twiceRest = 2 * (sum % n);
  if (twiceRest > n || (twiceRest == n && q % 2 != 0)) ++q;
  return static_cast<int32_t>(q);
}

// Reads the right edge of the last visible column instead of adding widths, so it is as current as
// the last UpdatePositions.
int32_t TVetraTreeColumns::TotalWidth() const {
  if (Count() == 0) return 0;
  TColumnIndex last = FPositionToIndex.back();
  if (!(*this)[last].Visible()) last = GetPreviousVisibleColumn(last);
  if (last == InvalidColumn) return 0;
  return (*this)[last].FLeft + (*this)[last].FWidth;
}

bool TVetraTreeColumns::ResizeColumn(TColumnIndex Column, int32_t NewWidth) {
  if (!IsValidColumn(Column)) return false;
  TVetraTreeColumn& c = (*this)[Column];
  // The column's own limits are applied here as well because SetWidth leaves them out while the
  // header is rescaling.
  c.SetWidth(std::min(std::max(NewWidth, c.FMinWidth), c.FMaxWidth));
  return true;
}

// Throws away the present order and lays the columns out by index, reversed for right-to-left:
// three columns become [2, 1, 0].
void TVetraTreeColumns::ReorderColumns(bool RightToLeft) {
  const auto count = static_cast<TColumnIndex>(FItems.size());
  FPositionToIndex.resize(FItems.size());
  for (TColumnIndex p = 0; p < count; ++p) FPositionToIndex[static_cast<size_t>(p)] = RightToLeft ? count - 1 - p : p;
  UpdatePositions(true);
}

// Rebuilds the order from the positions stored during loading. Three columns with stored positions
// 0, 0 and 5 first give column 1 the first place, since the later one wins; the gaps then take
// columns 0 and 2, resulting in [1, 0, 2].
void TVetraTreeColumns::FixPositions() {
  FPositionToIndex.assign(FItems.size(), NoColumn);
  for (TColumnIndex i = 0; i < Count(); ++i) {
    const TColumnPosition p = (*this)[i].FPosition;
    if (p < FPositionToIndex.size()) FPositionToIndex[p] = i;
  }
  // Stored positions that collide or fall outside leave gaps: fill them in index order so the
  // array is a permutation again.
  std::vector<bool> placed(FItems.size(), false);
  for (TColumnIndex entry : FPositionToIndex)
    if (entry >= 0) placed[static_cast<size_t>(entry)] = true;
  size_t next = 0;
  for (TColumnIndex& entry : FPositionToIndex) {
    if (entry >= 0) continue;
    while (placed[next]) ++next;
    entry = static_cast<TColumnIndex>(next);
    placed[next] = true;
  }
  // Must be cleared before the next call, which returns at once while the flag is set.
  NeedPositionsFix = false;
  UpdatePositions(true);
}

void TVetraTreeColumns::Assign(const TVetraTreeColumns& Source) {
  if (&Source == this) return;
  BeginUpdate();
  try {
    FClearingColumns = true;
    FItems.clear();
    FPositionToIndex.clear();
    FClearingColumns = false;
    for (TColumnIndex i = 0; i < Source.Count(); ++i) {
      FItems.push_back(std::make_unique<TVetraTreeColumn>(*this));
      // The new column needs its entry in the array before it is assigned, since SetPosition moves
      // entries about inside that array.
      InitializePositionArray();
      FItems.back()->Assign(Source[i]);
    }
  } catch (...) {
    // A column that fails to copy must not leave the update block open, so the counter is balanced
    // before the exception goes on. The columns copied so far stay.
    FClearingColumns = false;
    EndUpdate();
    throw;
  }
  // While copying, each position was cut to the number of columns present at that moment, so the
  // order reached so far may differ from the source. Taking over the whole array sets it right.
  FPositionToIndex = Source.FPositionToIndex;
  NeedPositionsFix = false;
  UpdatePositions(true);
  EndUpdate();
}

bool TVetraTreeColumns::Equals(const TVetraTreeColumns& Other) const {
  if (Count() != Other.Count() || FPositionToIndex != Other.FPositionToIndex) return false;
  for (TColumnIndex i = 0; i < Count(); ++i)
    if (!(*this)[i].Equals(Other[i])) return false;
  return true;
}

// ---- Fixed-area constraints -------------------------------------------------------------------

void TVTFixedAreaConstraints::SetConstraints(int Index, uint8_t Value) {
  // An index outside the four slots is ignored without notice; the values are percentages and are
  // cut to 100.
  if (Index < 0 || Index > 3) return;
  Value = std::min<uint8_t>(Value, 100);
  FValues[Index] = Value;
  // 0/2 are the height pair, 1/3 the width pair: a maximum below its minimum lowers the
  // minimum, a minimum above its maximum raises the maximum.
  const int maxIndex = Index % 2 == 0 ? 0 : 1;
  const int minIndex = maxIndex + 2;
  // Zero means no limit, so a maximum of zero leaves the minimum alone. With a minimum width of
  // 40, setting the maximum to 30 lowers the minimum to 30.
  if (Index == maxIndex && Value != 0 && Value < FValues[minIndex]) FValues[minIndex] = Value;
  if (Index == minIndex && FValues[maxIndex] != 0 && Value > FValues[maxIndex]) FValues[maxIndex] = Value;
  FHeader.FixedAreaConstraintsChanged();
}

void TVTFixedAreaConstraints::Assign(const TVTFixedAreaConstraints& Source) {
  // Copying the four values at once bypasses the pair adjustment, which could alter one value
  // while its partner was still the old one, and makes the header rescale once instead of four
  // times.
  std::copy(std::begin(Source.FValues), std::end(Source.FValues), std::begin(FValues));
  FHeader.FixedAreaConstraintsChanged();
}

// ---- Header -------------------------------------------------------------------------------------

TVTHeader::TVTHeader(TBaseVetraTree& Tree)
    : FTree(Tree),
      FFixedAreaConstraints(*this),
      FOptions{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs},
      FBackground(clBtnFace) {
  FHeight = FDefaultHeight = Tree.Scale96ToFont(25);
  FMinHeight = Tree.Scale96ToFont(10);
  FColumns = std::make_unique<TVetraTreeColumns>(*this);
}

TVTHeader::~TVTHeader() = default;

void TVTHeader::SetHeight(int32_t Value) {
  // Without a window there is no client height to take percentages of, so the value is stored
  // unlimited and marked for a later rescale.
  if (!FTree.HandleAllocated()) {
    FHeight = Value;
    FStates.Include(htsRescalePending);
    return;
  }
  // The percentages refer to the client area plus the header: 375 and 25 give a base of 400, so a
  // maximum of 10 percent allows 40 pixels.
  const int32_t base = FTree.ClientHeight() + FHeight;
  const int32_t maxByPercent = base * FFixedAreaConstraints.MaxHeightPercent() / 100;
  const int32_t minByPercent = base * FFixedAreaConstraints.MinHeightPercent() / 100;
  // A percentage limit may override the fixed bound on its side. With a minimum height of 50 and a
  // percentage cap of 40 the lower bound drops to 40; otherwise the two would contradict each
  // other.
  int32_t low = FMinHeight;
  if (FFixedAreaConstraints.MaxHeightPercent() > 0 && maxByPercent < FMinHeight) low = maxByPercent;
  int32_t high = FMaxHeight;
  if (FFixedAreaConstraints.MinHeightPercent() > 0 && minByPercent > FMaxHeight) high = minByPercent;
  Value = std::min(std::max(Value, low), high);
  if (FFixedAreaConstraints.MinHeightPercent() > 0) Value = std::max(Value, minByPercent);
  if (FFixedAreaConstraints.MaxHeightPercent() > 0) Value = std::min(Value, maxByPercent);
  if (Value == FHeight) return;
  FHeight = Value;
  // During rescaling the header rectangle is left to RescaleHeader, which recalculates it right
  // after calling this method.
  if (!FTree.IsLoading() && !FStates.Contains(htsRescaling)) RecalculateHeader();
  FTree.Invalidate();
}

void TVTHeader::SetDefaultHeight(int32_t Value) {
  Value = std::min(std::max(Value, FMinHeight), FMaxHeight);
  // A header still at its default height follows the new default, and one sized differently keeps
  // its height. The test needs the old default, so FDefaultHeight is written last.
  if (FHeight == FDefaultHeight) SetHeight(Value);
  FDefaultHeight = Value;
}

void TVTHeader::SetMinHeight(int32_t Value) {
  FMinHeight = std::min(std::max(Value, 0), FMaxHeight);
  SetHeight(FHeight);
}

void TVTHeader::SetMaxHeight(int32_t Value) {
  FMaxHeight = std::max(Value, FMinHeight);
  SetHeight(FHeight);
}

void TVTHeader::SetOptions(const TVTHeaderOptions& Value) {
  const TVTHeaderOptions old = FOptions;
  FOptions = Value;
  const TVTHeaderOptions added = FOptions - old;
  const TVTHeaderOptions removed = old - FOptions;
  const TVTHeaderOptions changed = added + removed;
  if (!FTree.IsLoading()) {
    // The height doubles when hoGroupView is switched on and halves when it is switched off, 25 to
    // 50 and back, without going through the limits of SetHeight. Repeating the same options
    // changes nothing, as just the differences count.
    if (added.Contains(hoGroupView)) FHeight *= 2;
    if (removed.Contains(hoGroupView)) FHeight /= 2;
  }
  if (changed.Contains(hoAutoResize) && FColumns->Count() > 0) {
    FColumns->AdjustAutoSize(InvalidColumn, false);
    if (FTree.HandleAllocated()) {
      FTree.UpdateHorizontalScrollBar(false);
      if (added.Contains(hoAutoResize)) FTree.Invalidate();
    }
  }
  if (!FTree.IsLoading() && FTree.HandleAllocated()) {
    if (changed.Contains(hoVisible)) RecalculateHeader();
    Invalidate();
    FTree.Invalidate();
  }
}

// Either the tree's option or the header's is enough, but during an update block of the tree no
// sort is started.
bool TVTHeader::AutoSortAllowed() const {
  return (FTree.TreeOptions().AutoOptions().Contains(TVTAutoOption::toAutoSort) ||
          FOptions.Contains(hoHeaderClickAutoSort)) &&
         FTree.GetUpdateCount() == 0;
}

void TVTHeader::SetSortColumn(TColumnIndex Value) {
  if (FTree.IsLoading()) {
    // During loading the columns may not exist yet, so clamping against their number would lose
    // the value.
    FSortColumn = Value;
    return;
  }
  DoSetSortColumn(Value);
}

void TVTHeader::DoSetSortColumn(TColumnIndex Value) {
  // A number past the end selects the last column, so 7 with three columns becomes 2; NoColumn
  // stays allowed and means unsorted.
  Value = std::min(std::max(Value, NoColumn), FColumns->Count() - 1);
  if (Value == FSortColumn) return;
  // The column that loses the sort is repainted as well as the one that gains it, or its old sort
  // display would remain.
  if (FSortColumn > NoColumn) Invalidate(FSortColumn);
  FSortColumn = Value;
  if (FSortColumn > NoColumn) Invalidate(FSortColumn);
  if (AutoSortAllowed()) FTree.SortTree(FSortColumn, FSortDirection, true);
}

void TVTHeader::SetSortDirection(TSortDirection Value) {
  if (Value == FSortDirection) return;
  FSortDirection = Value;
  Invalidate();
  if (AutoSortAllowed()) FTree.SortTree(FSortColumn, FSortDirection, true);
}

TColumnIndex TVTHeader::MainColumn() const { return FColumns->Count() == 0 ? NoColumn : FMainColumn; }

void TVTHeader::SetMainColumn(TColumnIndex Value) {
  if (FTree.IsLoading()) {
    FMainColumn = Value;
    return;
  }
  // After loading, the main column is forced into the range from 0 up. With no columns this stores
  // 0, which MainColumn() reports as NoColumn.
  Value = std::max(0, std::min(FColumns->Count() - 1, Value));
  if (Value == FMainColumn) return;
  FMainColumn = Value;
  // The focus moves along with the main column unless toExtendedFocus lets it sit on any column.
  // Without a window the field is set directly instead of through SetFocusedColumn.
  const bool extendedFocus =
      FTree.TreeOptions().SelectionOptions().Contains(TVTSelectionOption::toExtendedFocus);
  if (FTree.HandleAllocated()) {
    FTree.MainColumnChanged();
    if (!extendedFocus) FTree.SetFocusedColumn(FMainColumn);
    FTree.Invalidate();
  } else if (!extendedFocus) {
    FTree.FFocusedColumn = FMainColumn;
  }
}

void TVTHeader::UpdateMainColumn() {
  if (FColumns->Count() == 0) return;
  // Brings a stored value back into range without repainting or moving the focus, unlike
  // SetMainColumn.
  FMainColumn = std::max(0, std::min(FColumns->Count() - 1, FMainColumn));
}

void TVTHeader::SetAutoSizeIndex(TColumnIndex Value) {
  if (Value == FAutoSizeIndex) return;
  // The index is stored unchecked, because AdjustAutoSize falls back to the last column when it is
  // not valid.
  FAutoSizeIndex = Value;
  if (FOptions.Contains(hoAutoResize)) FColumns->AdjustAutoSize(InvalidColumn, false);
}

void TVTHeader::SetBackground(TColor Value) {
  if (Value == FBackground) return;
  FBackground = Value;
  Invalidate();
}

void TVTHeader::SetStyle(TVTHeaderStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (!FTree.IsLoading()) Invalidate();
}

bool TVTHeader::HasColumnGroups() const {
  for (const auto& c : FColumns->FItems)
    if (c->Visible() && !c->GroupText.empty()) return true;
  return false;
}

bool TVTHeader::AllowFocus(TColumnIndex Column) const {
  return FColumns->IsValidColumn(Column) && (*FColumns)[Column].FOptions.Contains(coAllowFocus);
}

bool TVTHeader::InHeader(TPoint P) const { return PtInRect(FTree.GetHeaderRect(), P); }

bool TVTHeader::InHeaderSplitterArea(TPoint P) const {
  if (!FOptions.Contains(hoVisible)) return false;
  const TRect r = FTree.GetHeaderRect();
  // The grip reaches two pixels to both sides of the bottom edge, so part of it lies below the
  // header: a bottom of 25 catches y from 23 to 27.
  return P.X >= r.Left && P.X < r.Right && P.Y >= r.Bottom - 2 && P.Y <= r.Bottom + 2;
}

// Repaints one column, or the whole header when the index is not a valid column, which is how
// callers without an argument get a full repaint.
void TVTHeader::Invalidate(TColumnIndex Column, bool ExpandToBorder) {
  if (!FOptions.Contains(hoVisible) || !FTree.HandleAllocated()) return;
  TRect r = FTree.GetHeaderRect();
  if (FColumns->IsValidColumn(Column)) {
    const TRect headerRect = r;
    r = ColumnClientRect(Column);
    // A changed width shifts the columns after it, so the area extends to the border they move
    // toward: the right one normally, the left one in right-to-left layout.
    if (ExpandToBorder) {
      if (FOptions.Contains(hoFullRepaintOnResize)) {
        r.Left = headerRect.Left;
        r.Right = headerRect.Right;
      } else if (FTree.UseRightToLeftAlignment()) {
        r.Left = headerRect.Left;
      } else {
        r.Right = headerRect.Right;
      }
    }
  }
  FTree.InvalidateRect(&r);
}

// Turns GetRect into the position on screen by adding the scroll offset for columns that scroll
// and the right-to-left shift. The index must be valid, as it is not tested here.
TRect TVTHeader::ColumnClientRect(TColumnIndex Column) const {
  const TVetraTreeColumn& column = (*FColumns)[Column];
  TRect r = column.GetRect();
  if (!column.Fixed()) OffsetRect(r, -FTree.GetEffectiveOffsetX(), 0);
  if (FTree.UseRightToLeftAlignment()) OffsetRect(r, FTree.ComputeRTLOffset(false), 0);
  return r;
}

void TVTHeader::InvalidateGroupColumn(TColumnIndex Column) {
  if (!FColumns->IsValidColumn(Column)) return;
  const std::string& group = (*FColumns)[Column].GroupText;
  // A group caption can begin to the left of the given column. Repainting from the first visible
  // member of the group to the border covers the whole caption.
  if (!group.empty())
    for (TColumnIndex index : FColumns->FPositionToIndex) {
      const TVetraTreeColumn& c = (*FColumns)[index];
      if (c.Visible() && c.GroupText == group) {
        Column = index;
        break;
      }
    }
  Invalidate(Column, true);
}

bool TVTHeader::CanSplitterResize(TPoint P) {
  bool allowed = FOptions.Contains(hoHeightResize);
  // The handler receives the answer worked out so far and has the last word, so it can allow what
  // the options forbid as well as the reverse.
  if (FTree.OnCanSplitterResizeHeader) FTree.OnCanSplitterResizeHeader(*this, P, allowed);
  return allowed;
}

bool TVTHeader::CanSplitterResize(TPoint P, TColumnIndex Column) {
  bool allowed = FColumns->IsValidColumn(Column) && (*FColumns)[Column].Visible() &&
                 (*FColumns)[Column].FOptions.Contains(coResizable);
  if (FTree.OnCanSplitterResizeColumn) FTree.OnCanSplitterResizeColumn(*this, P, Column, allowed);
  return allowed;
}

void TVTHeader::RecalculateHeader() {
  if (FTree.HandleAllocated()) FTree.UpdateHeaderRect();
}

void TVTHeader::ChangeScale(int32_t M, int32_t D) {
  SetHeight(MulDiv(FHeight, M, D));
  for (TColumnIndex i = 0; i < FColumns->Count(); ++i) {
    TVetraTreeColumn& c = (*FColumns)[i];
    c.SetWidth(MulDiv(c.FWidth, M, D));
  }
}

void TVTHeader::RestoreColumns() {
  const TIndexArray& order = FColumns->FPositionToIndex;
  // Going from the last position to the first is possible because restoring widths changes left
  // edges but not the order being walked.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TVetraTreeColumn& c = (*FColumns)[*it];
    if (c.Visible() && c.FOptions.Contains(coResizable)) c.RestoreLastWidth();
  }
}

// Spreads a number of pixels over the columns of an index range that have all the given options,
// and returns the signed change planned. That is less than asked when the columns reach their
// limits, and zero for an empty range.
int32_t TVTHeader::ResizeColumns(int32_t ChangeBy, TColumnIndex RangeStartCol, TColumnIndex RangeEndCol,
                                 const TVTColumnOptions& Options) {
  if (ChangeBy == 0) return 0;
  TVetraTreeColumns& columns = *FColumns;
  RangeStartCol = std::max(RangeStartCol, 0);
  RangeEndCol = std::min(RangeEndCol, columns.Count() - 1);
  if (RangeEndCol < RangeStartCol) return 0;
  const bool grow = ChangeBy > 0;
  const int32_t sign = grow ? 1 : -1;
  int64_t toGo = std::llabs(static_cast<int64_t>(ChangeBy));
  const auto n = static_cast<size_t>(RangeEndCol - RangeStartCol + 1);
  // The distribution works on copies, so several rounds can adjust a width before SetWidth is
  // called once per column at the end.
  std::vector<int32_t> widths(n);
  std::vector<int32_t> limits(n);
  std::vector<bool> eligible(n);
  auto col = [&](size_t i) -> TVetraTreeColumn& { return columns[RangeStartCol + static_cast<TColumnIndex>(i)]; };
  for (size_t i = 0; i < n; ++i) {
    widths[i] = col(i).FWidth;
    limits[i] = grow ? col(i).FMaxWidth : col(i).FMinWidth;
    eligible[i] = (col(i).FOptions * Options) == Options;
  }
  auto changeable = [&](size_t i) { return grow ? widths[i] < limits[i] : widths[i] > limits[i]; };
  // Minimum widths may be undercut just when the header shrinks its fixed area to a percentage; an
  // ordinary shrink stops at them.
  const bool relaxing = FStates.Contains(htsRescaling) && !grow;

  for (;;) {
    int64_t room = 0;
    int64_t count = 0;
    for (;;) {
      room = 0;
      count = 0;
      for (size_t i = 0; i < n; ++i)
        if (eligible[i] && changeable(i)) {
          ++count;
          room += grow ? static_cast<int64_t>(col(i).FMaxWidth) - widths[i]
                       : static_cast<int64_t>(widths[i]) - limits[i];
        }
      if (!(std::llabs(static_cast<int64_t>(ChangeBy)) > room && relaxing)) break;
      // While rescaling, a shrink that finds too little room lowers the minimum of the widest
      // column by a tenth and looks again, down to 10 pixels.
      size_t best = n;
      int32_t m = 0;
      for (size_t i = 0; i < n; ++i)
        if (eligible[i] && col(i).FWidth > m) {
          best = i;
          m = widths[i];
        }
      if (best == n || limits[best] <= 10) break;
      // This touches the working copy, not the column's FMinWidth. A limit of 100 goes to 90, 81,
      // 73; above 10 the tenth is at least one pixel, so the search comes to an end.
      limits[best] -= limits[best] / 10;
    }
    if (count == 0) break;
    // Capping the amount to the room found keeps the loop from chasing pixels no column can take.
    toGo = std::min(toGo, room);
    // Growing by 10 over three columns gives each 3 and leaves 1 to hand out singly, for example
    // 4, 3 and 3. A column near its limit takes less than its share, and the next round deals out
    // what is left.
    const int64_t share = toGo / count;
    int64_t rest = toGo % count;
    if (share > 0) {
      for (size_t i = 0; i < n; ++i) {
        if (!(eligible[i] && changeable(i))) continue;
        const int64_t own = grow ? static_cast<int64_t>(limits[i]) - widths[i]
                                 : static_cast<int64_t>(widths[i]) - limits[i];
        const int64_t give = std::min(share, own);
        widths[i] += static_cast<int32_t>(sign * give);
        toGo -= give;
      }
    }
    // Spare pixels are given from the first column on when growing and taken from the last one
    // back when shrinking.
    size_t i = grow ? 0 : n - 1;
    int idlePasses = 0;
    bool gaveInPass = false;
    while (rest > 0) {
      TVetraTreeColumn& c = col(i);
      // A column whose mark equals the direction had its turn already. With three equal columns
      // the spare pixel of the next growth therefore goes to the second one, which keeps the
      // widths even over many small steps.
      if (eligible[i] && changeable(i) && c.FBonusPixel != grow) {
        widths[i] += sign;
        c.FBonusPixel = grow;
        --rest;
        --toGo;
        gaveInPass = true;
      }
      const bool atEnd = grow ? i == n - 1 : i == 0;
      if (!atEnd) {
        i = grow ? i + 1 : i - 1;
        continue;
      }
      if (rest == 0) break;
      idlePasses = gaveInPass ? 0 : idlePasses + 1;
      if (idlePasses > 1) break;  // no column can take a pixel any more
      gaveInPass = false;
      // At the end of a pass the marks are flipped, so columns passed over because of their mark
      // become available again. Two passes in a row without a taker end the loop.
      for (size_t k = 0; k < n; ++k)
        if (eligible[k]) col(k).FBonusPixel = !col(k).FBonusPixel;
      i = grow ? 0 : n - 1;
    }
    if (toGo <= 0) break;
  }

  int32_t result = 0;
  FStates.Include(htsSpreading);
  // The flag is removed in a destructor so that it also goes when a resize notification throws.
  struct Leave {
    TVTHeaderStates& s;
    ~Leave() { s.Exclude(htsSpreading); }
  } leave{FStates};
  for (size_t i = 0; i < n; ++i) {
    if (!eligible[i]) continue;
    result += widths[i] - col(i).FWidth;
    col(i).SetWidth(widths[i]);
  }
  return result;
}

// Shares the change in header width since the last call among the visible spring columns. On the
// first call, with FLastWidth at zero, it just records the width.
void TVTHeader::UpdateSpringColumns() {
  const int32_t width = FTree.GetHeaderRect().Width();
  float difference = static_cast<float>(width - FLastWidth);
  if (FOptions.Contains(hoAutoSpring) && FLastWidth != 0 && difference != 0.0F) {
    const int32_t sign = difference < 0 ? -1 : 1;
    difference = difference < 0 ? -difference : difference;
    int32_t count = 0;
    for (const auto& c : FColumns->FItems)
      if (c->Visible() && c->FOptions.Contains(coAutoSpring)) ++count;
    if (count >= 1) {
      const float part = difference / static_cast<float>(count);
      for (TColumnIndex i = 0; i < FColumns->Count(); ++i) {
        TVetraTreeColumn& c = (*FColumns)[i];
        if (!(c.Visible() && c.FOptions.Contains(coAutoSpring))) continue;
        // The fraction is carried over, so small changes are not lost. Ten pixels over four
        // columns is 2.5 each: 2 now with 0.5 kept, and on the next such change 3.
        const float newValue = part + c.FSpringRest;
        const auto whole = static_cast<int32_t>(newValue);
        if (newValue >= 1.0F) c.SetWidth(c.FWidth + sign * whole);
        c.FSpringRest = newValue - static_cast<float>(whole);
        difference -= part;
        if (difference < 0.0F) break;
      }
    }
  }
  // Recorded even when springing is off, so that switching it on later does not apply old width
  // changes in one jump.
  FLastWidth = width;
}

void TVTHeader::RescaleHeader() {
  if (FTree.IsLoading() || FTree.IsDestroying() || !FTree.HandleAllocated()) return;
  // While the flag is up SetWidth accepts widths without clamping and ResizeColumns may go below
  // minimum widths. The guard clears it on each way out, together with the pending mark that this
  // run settles.
  FStates.Include(htsRescaling);
  struct Leave {
    TVTHeaderStates& s;
    ~Leave() {
      s.Exclude(htsRescaling);
      s.Exclude(htsRescalePending);
    }
  } leave{FStates};
  SetHeight(FHeight);
  RecalculateHeader();
  const TVTFixedAreaConstraints& limits = FFixedAreaConstraints;
  // The width limits apply whenever any limit is set: a width maximum alone binds the fixed
  // columns as well.
  if (limits.MinHeightPercent() > 0 || limits.MaxHeightPercent() > 0 || limits.MinWidthPercent() > 0 ||
      limits.MaxWidthPercent() > 0) {
    for (TColumnIndex index : FColumns->FPositionToIndex) {
      TVetraTreeColumn& c = (*FColumns)[index];
      // Columns narrower than their minimum, perhaps from an earlier forced shrink, are brought
      // back first, so the sum below starts from regular widths.
      if (c.Visible() && c.Fixed() && c.FWidth < c.FMinWidth) c.FWidth = c.FMinWidth;
    }
    const int32_t fixedWidth = FColumns->GetVisibleFixedWidth();
    const int32_t clientWidth = FTree.ClientWidth();
    const int32_t minFixed = clientWidth * limits.MinWidthPercent() / 100;
    const int32_t maxFixed = clientWidth * limits.MaxWidthPercent() / 100;
    const TVTColumnOptions fixedVisible{coVisible, coFixed};
    // With 500 pixels of client width and a 40 percent maximum, the limit is 200; fixed columns of
    // 260 together are shrunk by 60. The maximum is tested before the minimum, and at most one of
    // them acts.
    if (limits.MaxWidthPercent() > 0 && fixedWidth > maxFixed)
      ResizeColumns(maxFixed - fixedWidth, 0, FColumns->Count() - 1, fixedVisible);
    else if (limits.MinWidthPercent() > 0 && fixedWidth < minFixed)
      ResizeColumns(minFixed - fixedWidth, 0, FColumns->Count() - 1, fixedVisible);
    // The widths raised above were written directly, so the left edges are still the old ones
    // until this call.
    FColumns->UpdatePositions(false);
  }
}

void TVTHeader::AutoAdjustLayout(double XProportion, double YProportion) {
  auto scaled = [](int32_t Value, double Proportion) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(Value) * Proportion));
  };
  // A value equal to the font-scaled default is left as it is, since it already fits the current
  // font; others are multiplied and rounded. The same rule covers the heights, spacings and
  // margins below.
  if (FDefaultHeight != FTree.Scale96ToFont(25)) FDefaultHeight = scaled(FDefaultHeight, YProportion);
  if (FHeight != FTree.Scale96ToFont(25)) FHeight = scaled(FHeight, YProportion);
  if (FMinHeight != FTree.Scale96ToFont(10)) FMinHeight = scaled(FMinHeight, YProportion);
  TVetraTreeColumns& columns = *FColumns;
  // The old default is kept because the member may be scaled on the next line, while column widths
  // have to be compared with the value they were created with.
  const int32_t defaultWidth = columns.FDefaultWidth;
  if (defaultWidth != FTree.Scale96ToFont(50)) columns.FDefaultWidth = scaled(defaultWidth, XProportion);
  for (TColumnIndex i = 0; i < columns.Count(); ++i) {
    TVetraTreeColumn& c = columns[i];
    if (c.FWidth != defaultWidth) c.SetWidth(scaled(c.FWidth, XProportion));
    if (c.FSpacing != FTree.Scale96ToFont(3)) c.SetSpacing(scaled(c.FSpacing, XProportion));
    if (c.FMargin != FTree.Scale96ToFont(4)) c.SetMargin(scaled(c.FMargin, XProportion));
  }
}

// The range is given in display positions, and a negative end means up to the last column. Hidden
// columns and those without coResizable are passed over.
void TVTHeader::AutoFitColumns(TSmartAutoFitType Mode, TColumnPosition StartColumn, int32_t EndColumn) {
  TVetraTreeColumns& columns = *FColumns;
  const auto start = static_cast<int64_t>(StartColumn);
  const int64_t end = EndColumn < 0 ? columns.Count() - 1 : std::min(EndColumn, columns.Count() - 1);
  if (end < start) return;
  FTree.StartOperation(TVTOperationKind::okAutoFitColumns);
  // Ending the operation in a destructor keeps start and end paired even if one of the handlers
  // called below throws.
  struct Leave {
    TBaseVetraTree& t;
    ~Leave() { t.EndOperation(TVTOperationKind::okAutoFitColumns); }
  } leave{FTree};
  if (FTree.OnBeforeAutoFitColumns) FTree.OnBeforeAutoFitColumns(*this, Mode);
  for (int64_t p = start; p <= end; ++p) {
    const TColumnIndex index = columns.ColumnFromPosition(static_cast<TColumnPosition>(p));
    if (!columns.IsValidColumn(index)) continue;
    TVetraTreeColumn& c = columns[index];
    if (!c.Visible() || !c.FOptions.Contains(coResizable)) continue;
    bool allowed = true;
    TSmartAutoFitType ignored = Mode;  // a type the handler changes here is not used
    if (FTree.OnBeforeAutoFitColumn) FTree.OnBeforeAutoFitColumn(*this, index, ignored, allowed);
    // A handler's refusal or a canceled operation leaves the column at its width, but the loop
    // still runs out and the closing notification is sent.
    if (!allowed || FTree.GetOperationCanceled()) continue;
    const bool smart = Mode == TSmartAutoFitType::smaAllColumns ||
                       (Mode == TSmartAutoFitType::smaUseColumnOption && c.FOptions.Contains(coSmartResize));
    c.SetWidth(FTree.GetMaxColumnWidth(index, smart));
    if (FTree.OnAfterAutoFitColumn) FTree.OnAfterAutoFitColumn(*this, index);
  }
  if (FTree.OnAfterAutoFitColumns) FTree.OnAfterAutoFitColumns(*this);
}

void TVTHeader::Assign(const TVTHeader& Source) {
  if (&Source == this) return;
  FAutoSizeIndex = Source.FAutoSizeIndex;
  SetBackground(Source.FBackground);
  // The columns come before the main and sort column, because those setters clamp to the number of
  // columns and would cut the values down against the old list.
  FColumns->Assign(*Source.FColumns);
  FFixedAreaConstraints.Assign(Source.FFixedAreaConstraints);
  SetHeight(Source.FHeight);
  SetMainColumn(Source.FMainColumn);
  SetOptions(Source.FOptions);
  ParentFont = Source.ParentFont;
  SetSortColumn(Source.FSortColumn);
  SetSortDirection(Source.FSortDirection);
  SetStyle(Source.FStyle);
  ImagesWidth = Source.ImagesWidth;
  // The height and widths were set one by one against limits that were partly old, so one rescale
  // at the end applies the final limits to the finished header.
  RescaleHeader();
}

void TVTHeader::FixedAreaConstraintsChanged() {
  // Percentages need a real client size, so without a window the work is just marked as pending.
  if (FTree.HandleAllocated())
    RescaleHeader();
  else
    FStates.Include(htsRescalePending);
}

}  // namespace orv::arbolith
