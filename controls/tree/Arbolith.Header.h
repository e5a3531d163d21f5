// The tree's header and its columns: an owned, ordered collection with a second (display)
// order, the horizontal layout computed from it, hit testing by x, automatic sizing, spreading
// a width change over several columns, spring columns, the header height with its limits and
// the sort state. Needs no window system: the tree supplies its client size and offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Color.h"
#include "base/Base.Sets.h"
#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

class TBaseVetraTree;
class TVTHeader;
class TVetraTreeColumns;

using TColumnIndex = int32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;
using TColumnPosition = uint32_t;
using TIndexArray = std::vector<TColumnIndex>;

enum class TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
// Left and right swap for text read right to left; centred stays.
[[nodiscard]] constexpr TAlignment ChangeBiDiModeAlignment(TAlignment A) {
  switch (A) {
    case TAlignment::taLeftJustify: return TAlignment::taRightJustify;
    case TAlignment::taRightJustify: return TAlignment::taLeftJustify;
    default: return A;
  }
}
enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum class TVetraTreeColumnStyle : uint8_t { vsText, vsOwnerDraw };
enum class TVTHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TVTHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };
enum class TSmartAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

// Nodes and header columns share the check kinds and states.
enum class TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };
enum class TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed,
};

enum class TVTColumnOption : uint8_t {
  coAllowClick,
  coDraggable,
  coEnabled,
  coParentBidiMode,
  coParentColor,
  coResizable,
  coShowDropMark,
  coVisible,
  coAutoSpring,
  coFixed,
  coSmartResize,
  coAllowFocus,
  coWrapCaption,
  coUseCaptionAlignment,
  coEditable,
};
using TVTColumnOptions = TSet<TVTColumnOption, 16>;
extern const TVTColumnOptions DefaultColumnOptions;

// Brings a position array to Count entries: new positions hold their own index; when it
// shrinks, entries not below Count are lowered until they are, and an array that is then no
// permutation of 0..Count-1 starts over as the identity.
void FitPositionArray(TIndexArray& Array, size_t Count);

enum class TVTHeaderOption : uint8_t {
  hoAutoResize,
  hoColumnResize,
  hoDblClickResize,
  hoDrag,
  hoGroupView,
  hoHotTrack,
  hoOwnerDraw,
  hoShowHint,
  hoShowImages,
  hoShowSortGlyphs,
  hoVisible,
  hoAutoSpring,
  hoFullRepaintOnResize,
  hoHeightResize,
  hoHeightDblClickResize,
  hoHeaderClickAutoSort,
};
using TVTHeaderOptions = TSet<TVTHeaderOption, 16>;

enum class TVTHeaderState : uint8_t {
  htsColumnDragging,
  htsColumnDragPending,
  htsWidthTracking,
  htsWidthTrackPending,
  htsHeightTracking,
  htsHeightTrackPending,
  htsSpreading,
  htsRescaling,
  htsRescalePending,
};
using TVTHeaderStates = TSet<TVTHeaderState, 16>;

// The input the header's HandleMessage takes: mouse, key and focus messages.
enum class TVTMessageKind : uint8_t {
  WM_LBUTTONDOWN,
  WM_LBUTTONUP,
  WM_LBUTTONDBLCLK,
  WM_RBUTTONDOWN,
  WM_RBUTTONUP,
  WM_RBUTTONDBLCLK,
  WM_MBUTTONDOWN,
  WM_MBUTTONUP,
  WM_MBUTTONDBLCLK,
  WM_MOUSEMOVE,
  WM_MOUSELEAVE,
  WM_KEYDOWN,
  WM_KILLFOCUS,
  // The press the header follows ended elsewhere (the mouse was taken away).
  WM_CANCELMODE,
};

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Modifier keys and mouse buttons held during an input event. Inside the tree ssMeta is the
// command modifier (the Control key on this platform).
enum class TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssMeta };
using TShiftState = TSet<TShiftStateItem, 8>;
// The toolkit's modifier bits as messages carry them, as the tree's shift state: Control is the
// command modifier (ssMeta), the Super/Meta key takes the place of ssCtrl.
[[nodiscard]] TShiftState ShiftStateOfModifiers(uint32_t Modifiers);

// Where a header click landed, handed to OnHeaderClick and OnHeaderDblClick.
enum class TVTHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using TVTHeaderHitPositions = TSet<TVTHeaderHitPosition, 8>;
struct TVTHeaderHitInfo {
  int32_t X = 0;
  int32_t Y = 0;
  TMouseButton Button = TMouseButton::mbLeft;
  TShiftState Shift;
  TColumnIndex Column = -1;
  TVTHeaderHitPositions HitPosition;
};
constexpr uint32_t ToolkitShiftModifier = 0x02000000;
constexpr uint32_t ToolkitControlModifier = 0x04000000;
constexpr uint32_t ToolkitAltModifier = 0x08000000;
constexpr uint32_t ToolkitMetaModifier = 0x10000000;

// One message to the header: what happened, where (client coordinates), which key, and the
// modifier state.
struct TVTMessage {
  TVTMessageKind Msg = TVTMessageKind::WM_MOUSEMOVE;
  TPoint Pos;
  int32_t Key = 0;
  uint32_t Shift = 0;
};

class TVetraTreeColumn {
public:
  explicit TVetraTreeColumn(TVetraTreeColumns& Owner);
  virtual ~TVetraTreeColumn() = default;
  TVetraTreeColumn(const TVetraTreeColumn&) = delete;
  TVetraTreeColumn& operator=(const TVetraTreeColumn&) = delete;

  [[nodiscard]] TColumnIndex Index() const;
  [[nodiscard]] int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  [[nodiscard]] int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t Value);
  [[nodiscard]] int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  [[nodiscard]] const TVTColumnOptions& Options() const { return FOptions; }
  void SetOptions(const TVTColumnOptions& Value);
  [[nodiscard]] bool Visible() const { return FOptions.Contains(TVTColumnOption::coVisible); }
  void SetVisible(bool Value);
  [[nodiscard]] bool Fixed() const { return FOptions.Contains(TVTColumnOption::coFixed); }
  void SetFixed(bool Value);
  [[nodiscard]] TColumnPosition Position() const { return FPosition; }
  void SetPosition(TColumnPosition Value);
  // Left edge in header coordinates, scrolled unless the column is visible and fixed.
  [[nodiscard]] int32_t GetLeft() const;
  [[nodiscard]] int32_t RawLeft() const { return FLeft; }
  [[nodiscard]] int32_t LastWidth() const { return FLastWidth; }
  [[nodiscard]] bool BonusPixel() const { return FBonusPixel; }
  [[nodiscard]] float SpringRest() const { return FSpringRest; }
  [[nodiscard]] TRect GetRect() const;
  void GetAbsoluteBounds(int32_t& Left, int32_t& Right) const;
  [[nodiscard]] std::string GetDisplayName() const;
  void Assign(const TVetraTreeColumn& Source);
  [[nodiscard]] bool Equals(const TVetraTreeColumn& Other) const;
  void RestoreLastWidth();
  [[nodiscard]] bool UseRightToLeftReading() const { return FBiDiMode != TBiDiMode::bdLeftToRight; }

  [[nodiscard]] virtual std::string GetText() const { return FText; }
  virtual void SetText(const std::string& Value);
  [[nodiscard]] TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  [[nodiscard]] TAlignment CaptionAlignment() const;
  void SetCaptionAlignment(TAlignment Value);
  [[nodiscard]] TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);
  // A column that follows the tree takes the tree's reading direction.
  void ParentBiDiModeChanged();
  [[nodiscard]] TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  [[nodiscard]] int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Value);
  [[nodiscard]] int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t Value) { FSpacing = Value; }

  // Plain stored properties.
  std::string GroupText;
  std::string Hint;
  int32_t ImageIndex = -1;
  TVTHeaderColumnLayout Layout = TVTHeaderColumnLayout::blGlyphLeft;
  TVetraTreeColumnStyle Style = TVetraTreeColumnStyle::vsText;
  TSortDirection DefaultSortDirection = TSortDirection::sdAscending;
  intptr_t Tag = 0;
  bool CheckBox = false;
  TCheckType CheckType = TCheckType::ctCheckBox;
  TCheckState CheckState = TCheckState::csUncheckedNormal;
  // Where the last paint put the glyph or check box; header clicks test against it.
  TRect ImageRect{};
  bool ImageRectValid = false;

private:
  friend class TVetraTreeColumns;
  friend class TVTHeader;
  void Changed();
  TBaseVetraTree& Tree() const;

  TVetraTreeColumns& FOwner;
  std::string FText;
  int32_t FWidth = 0;
  int32_t FMinWidth = 10;
  int32_t FMaxWidth = 10000;
  int32_t FLeft = 0;
  int32_t FLastWidth = 0;
  int32_t FMargin = 4;
  int32_t FSpacing = 3;
  TColumnPosition FPosition = 0;
  TVTColumnOptions FOptions;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  TAlignment FCaptionAlignment = TAlignment::taLeftJustify;
  TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
  TColor FColor;
  bool FBonusPixel = false;
  float FSpringRest = 0.0F;
};

class TVetraTreeColumns {
public:
  explicit TVetraTreeColumns(TVTHeader& Header);
  ~TVetraTreeColumns();
  TVetraTreeColumns(const TVetraTreeColumns&) = delete;
  TVetraTreeColumns& operator=(const TVetraTreeColumns&) = delete;

  [[nodiscard]] TVTHeader& Header() const { return FHeader; }
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TVetraTreeColumn& operator[](TColumnIndex Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  TVetraTreeColumn& Add();
  void Delete(TColumnIndex Index);
  void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  [[nodiscard]] uint32_t UpdateCount() const { return FUpdateCount; }
  [[nodiscard]] bool IsValidColumn(TColumnIndex Column) const { return Column >= 0 && Column < Count(); }
  [[nodiscard]] const TIndexArray& PositionToIndex() const { return FPositionToIndex; }

  [[nodiscard]] int32_t DefaultWidth() const { return FDefaultWidth; }
  void SetDefaultWidth(int32_t Value) { FDefaultWidth = Value; }

  void GetColumnBounds(TColumnIndex Column, int32_t& Left, int32_t& Right) const;
  TColumnIndex ColumnFromPosition(TPoint P, bool Relative = true) const;
  TColumnIndex ColumnFromPosition(TColumnPosition Position) const;
  TColumnIndex GetColumnAndBounds(TPoint P, int32_t& Left, int32_t& Right, bool Relative = true) const;
  TColumnIndex GetFirstVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetLastVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetNextColumn(TColumnIndex Column) const;
  TColumnIndex GetPreviousColumn(TColumnIndex Column) const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  TColumnIndex GetPreviousVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  [[nodiscard]] int32_t GetVisibleFixedWidth() const;
  [[nodiscard]] int32_t GetScrollWidth() const;
  [[nodiscard]] int32_t TotalWidth() const;
  bool ResizeColumn(TColumnIndex Column, int32_t NewWidth);
  void ReorderColumns(bool RightToLeft);
  void FixPositions();
  void AdjustAutoSize(TColumnIndex Column, bool Force = false);
  void UpdatePositions(bool Force = false);
  void Assign(const TVetraTreeColumns& Source);
  [[nodiscard]] bool Equals(const TVetraTreeColumns& Other) const;

  TColumnIndex HoverIndex = NoColumn;
  TColumnIndex DownIndex = NoColumn;
  TColumnIndex TrackIndex = NoColumn;
  TColumnIndex ClickIndex = NoColumn;
  TColumnIndex DragIndex = NoColumn;
  TColumnIndex DropTarget = NoColumn;
  bool DropBefore = false;  // the drop mark of a column drag lies before DropTarget
  bool CheckBoxHit = false;
  bool NeedPositionsFix = false;

private:
  friend class TVetraTreeColumn;
  friend class TVTHeader;
  void Update(TVetraTreeColumn* Item);
  void InitializePositionArray();
  void AdjustPosition(TVetraTreeColumn& Column, TColumnPosition NewPosition);
  void RemoveColumnBookkeeping(TColumnIndex Index);

  TVTHeader& FHeader;
  std::vector<std::unique_ptr<TVetraTreeColumn>> FItems;
  TIndexArray FPositionToIndex;
  int32_t FDefaultWidth = 50;
  uint32_t FUpdateCount = 0;
  bool FClearingColumns = false;
};

// Percentages (0..100, 0 = none) bounding the total width of the visible fixed columns (of
// the client width) and the header height (of client height + header height).
class TVTFixedAreaConstraints {
public:
  explicit TVTFixedAreaConstraints(TVTHeader& Header) : FHeader(Header) {}
  [[nodiscard]] uint8_t MaxHeightPercent() const { return FValues[0]; }
  [[nodiscard]] uint8_t MaxWidthPercent() const { return FValues[1]; }
  [[nodiscard]] uint8_t MinHeightPercent() const { return FValues[2]; }
  [[nodiscard]] uint8_t MinWidthPercent() const { return FValues[3]; }
  void SetConstraints(int Index, uint8_t Value);
  void Assign(const TVTFixedAreaConstraints& Source);

private:
  TVTHeader& FHeader;
  uint8_t FValues[4] = {0, 0, 0, 0};
};

class TVTHeader {
public:
  explicit TVTHeader(TBaseVetraTree& Tree);
  virtual ~TVTHeader();
  TVTHeader(const TVTHeader&) = delete;
  TVTHeader& operator=(const TVTHeader&) = delete;

  [[nodiscard]] TBaseVetraTree& Tree() const { return FTree; }
  TVetraTreeColumns& Columns() { return *FColumns; }
  [[nodiscard]] const TVetraTreeColumns& Columns() const { return *FColumns; }
  TVTFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }
  [[nodiscard]] const TVTHeaderStates& States() const { return FStates; }

  [[nodiscard]] int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  [[nodiscard]] int32_t DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int32_t Value);
  [[nodiscard]] int32_t MinHeight() const { return FMinHeight; }
  void SetMinHeight(int32_t Value);
  [[nodiscard]] int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t Value);
  [[nodiscard]] const TVTHeaderOptions& Options() const { return FOptions; }
  void SetOptions(const TVTHeaderOptions& Value);
  [[nodiscard]] TColumnIndex SortColumn() const { return FSortColumn; }
  void SetSortColumn(TColumnIndex Value);
  [[nodiscard]] TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection Value);
  [[nodiscard]] TColumnIndex MainColumn() const;
  void SetMainColumn(TColumnIndex Value);
  void UpdateMainColumn();
  [[nodiscard]] TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex Value);
  [[nodiscard]] TColor Background() const { return FBackground; }
  void SetBackground(TColor Value);
  [[nodiscard]] TVTHeaderStyle Style() const { return FStyle; }
  void SetStyle(TVTHeaderStyle Value);

  [[nodiscard]] bool UseColumns() const { return FColumns->Count() > 0; }
  // A column drag or a width or height tracking is pending or running.
  [[nodiscard]] bool HasInputState() const;
  [[nodiscard]] bool HasColumnGroups() const;
  [[nodiscard]] bool AllowFocus(TColumnIndex Column) const;
  [[nodiscard]] bool InHeader(TPoint P) const;
  [[nodiscard]] bool InHeaderSplitterArea(TPoint P) const;
  void Invalidate(TColumnIndex Column = NoColumn, bool ExpandToBorder = false);
  // A column's header cell where the client area shows it: scrolled with the rows unless the
  // column is fixed, and moved by the right-to-left offset.
  [[nodiscard]] TRect ColumnClientRect(TColumnIndex Column) const;
  // Repaints the group cell a column belongs to (the first visible column of its group).
  void InvalidateGroupColumn(TColumnIndex Column);
  // Whether the header's height may be dragged at P / a column's edge may be dragged.
  bool CanSplitterResize(TPoint P);
  bool CanSplitterResize(TPoint P, TColumnIndex Column);
  virtual void RecalculateHeader();
  // Header input, seen before the tree's: column edges, header height, column dragging and
  // clicks. True when the
  // message concerned the header and the tree must not handle it further.
  virtual bool HandleMessage(TVTMessage& Message);
  bool DetermineSplitterIndex(TPoint P);
  // A column edge that may be dragged lies at P (in the header, or the fixed area's edge below).
  bool IsColumnSplitterHit(TPoint P);
  bool IsHeaderSplitterHit(TPoint P);
  // Hover and pressed columns; True / the column when something changed.
  bool GetNewIndex(TPoint P, TColumnIndex& OldIndex);
  bool AdjustHoverColumn(TPoint P);
  TColumnIndex AdjustDownColumn(TPoint P);
  void HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick, uint32_t Shift);
  // Pixels the mouse must move before a pressed caption starts a column drag.
  int32_t DragThreshold = 5;
  void ChangeScale(int32_t M, int32_t D);
  void RestoreColumns();
  int32_t ResizeColumns(int32_t ChangeBy, TColumnIndex RangeStartCol, TColumnIndex RangeEndCol,
                        const TVTColumnOptions& Options);
  void UpdateSpringColumns();
  void RescaleHeader();
  void FixedAreaConstraintsChanged();
  // Multiplies the sizes that differ from their scaled defaults by the proportions.
  void AutoAdjustLayout(double XProportion, double YProportion);
  // Sets each visible, resizable column from StartColumn to EndColumn (display positions; a
  // negative end means the last) to the width its content needs.
  void AutoFitColumns(TSmartAutoFitType Mode = TSmartAutoFitType::smaUseColumnOption,
                      TColumnPosition StartColumn = 0, int32_t EndColumn = -1);
  void Assign(const TVTHeader& Source);

  int32_t ImagesWidth = 0;
  bool ParentFont = false;

protected:
  virtual void DoSetSortColumn(TColumnIndex Value);

private:
  friend class TVetraTreeColumns;
  friend class TVetraTreeColumn;
  friend class TBaseVetraTree;
  bool AutoSortAllowed() const;
  bool HandleHeaderMouseMove(TVTMessage& Message, TShiftState Shift);
  void EndTracking(bool Width, bool Height);

  TBaseVetraTree& FTree;
  std::unique_ptr<TVetraTreeColumns> FColumns;
  TVTFixedAreaConstraints FFixedAreaConstraints;
  TVTHeaderStates FStates;
  TPoint FDragStart;
  TPoint FTrackPoint;
  TVTHeaderOptions FOptions;
  int32_t FHeight = 25;
  int32_t FDefaultHeight = 25;
  int32_t FMinHeight = 10;
  int32_t FMaxHeight = 10000;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = TSortDirection::sdAscending;
  TColumnIndex FMainColumn = NoColumn;
  TColumnIndex FAutoSizeIndex = NoColumn;
  TColor FBackground;
  TVTHeaderStyle FStyle = TVTHeaderStyle::hsFlatButtons;
  int32_t FLastWidth = 0;
};

}  // namespace orv::arbolith
