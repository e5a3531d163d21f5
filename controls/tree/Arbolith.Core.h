// The virtual tree control's core: the hidden root, creating children on demand, the running
// totals, update locking and change notification, deletion and linking, the walks over the
// tree, expand and collapse, row heights and visibility, and sorting. The tree owns every node
// (the record and the store its blocks come from are in Arbolith.NodeStore.h); content comes
// from the application through events.
//
// What needs a window (position cache, scroll bars, invalidation, painting) is reached
// through virtual operations that do nothing here; the widget fills them. Timers go through
// a TVTTimerHost. Exceptions from event handlers pass on to the caller; the tree stays
// consistent (counts, links and brackets are restored on the way out).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Sets.h"
#include "controls/tree/Arbolith.Header.h"
#include "controls/tree/Arbolith.NodeStore.h"
#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

class TBaseVetraTree;
class TVTTimerHost;

// ---- Node initialisation ---------------------------------------------------------------

enum class TVetraNodeInitState : uint8_t {
  ivsDisabled,
  ivsExpanded,
  ivsHasChildren,
  ivsMultiline,
  ivsSelected,
  ivsFiltered,
  ivsReInit,
};
using TVetraNodeInitStates = TSet<TVetraNodeInitState, 8>;

// ---- Tree enumerations ------------------------------------------------------------------

enum class TVetraTreeState : uint8_t {
  tsCancelHintAnimation,
  tsChangePending,
  tsCheckPropagation,
  tsCollapsing,
  tsToggleFocusedSelection,
  tsClearPending,
  tsDrawSelPending,
  tsDrawSelecting,
  tsExpanding,
  tsNodeHeightTracking,
  tsNodeHeightTrackPending,
  tsHint,
  tsInAnimation,
  tsIncrementalSearching,
  tsIncrementalSearchPending,
  tsIterating,
  tsKeyCheckPending,
  tsLeftButtonDown,
  tsLeftDblClick,
  tsMouseCheckPending,
  tsMiddleButtonDown,
  tsMiddleDblClick,
  tsNeedRootCountUpdate,
  tsPainting,
  tsRightButtonDown,
  tsRightDblClick,
  tsPopupMenuShown,
  tsScrolling,
  tsScrollPending,
  tsSizing,
  tsStopValidation,
  tsStructureChangePending,
  tsSynchMode,
  tsThumbTracking,
  tsWheelScrolling,
  tsToggling,
  tsUpdateHiddenChildrenNeeded,
  tsUpdating,
  tsUseCache,
  tsUserDragObject,
  tsUseThemes,
  tsValidating,
  tsPreviouslySelectedLocked,
  tsValidationNeeded,
  tsDragging,
  tsDragPending,
  tsDragFinished,
  tsWindowCreating,
};
using TVetraTreeStates = TSet<TVetraTreeState, 48>;

// The tree's states live with their owners, four groups that each keep their own flags and
// the named transitions that change them: the mouse and drag gesture, the update lock and
// validation, the incremental search and painting. A transition that other code may watch goes
// through the tree's DoStateChange, which tells the state-change event and then hands each group
// its share; short internal phases change the flags quietly. GetTreeStates shows every flag as
// one set.
class TTreeStateGroupBase {
public:
  explicit TTreeStateGroupBase(TBaseVetraTree& Tree) : FTree(Tree) {}
  TTreeStateGroupBase(const TTreeStateGroupBase&) = delete;
  TTreeStateGroupBase& operator=(const TTreeStateGroupBase&) = delete;
  [[nodiscard]] bool Contains(TVetraTreeState State) const { return FStates.Contains(State); }
  [[nodiscard]] const TVetraTreeStates& States() const { return FStates; }

protected:
  using enum TVetraTreeState;
  // Through the tree's state-change event.
  void Change(const TVetraTreeStates& Enter, const TVetraTreeStates& Leave = TVetraTreeStates());
  // Without telling the event.
  void Include(TVetraTreeState State) { FStates.Include(State); }
  void Exclude(TVetraTreeState State) { FStates.Exclude(State); }
  TVetraTreeStates FStates;

private:
  TBaseVetraTree& FTree;
};

template <TVetraTreeState... Owned>
class TTreeStateGroup : public TTreeStateGroupBase {
public:
  using TTreeStateGroupBase::TTreeStateGroupBase;
  // The flags of this group.
  static inline const TVetraTreeStates Members{Owned...};

private:
  friend class TBaseVetraTree;
  // This group's share of a change of the tree's states.
  void Apply(const TVetraTreeStates& Enter, const TVetraTreeStates& Leave) {
    FStates = (FStates + (Enter * Members)) - Leave;
  }
};

// Buttons held and double clicks, node height tracking, the rubber band, check-box presses,
// dragging, auto-scrolling and wheel scrolling, the hint and the popup menu.
class TGestureStates
    : public TTreeStateGroup<
          TVetraTreeState::tsLeftButtonDown, TVetraTreeState::tsLeftDblClick, TVetraTreeState::tsMiddleButtonDown,
          TVetraTreeState::tsMiddleDblClick, TVetraTreeState::tsRightButtonDown, TVetraTreeState::tsRightDblClick,
          TVetraTreeState::tsNodeHeightTracking, TVetraTreeState::tsNodeHeightTrackPending,
          TVetraTreeState::tsDrawSelPending, TVetraTreeState::tsDrawSelecting, TVetraTreeState::tsClearPending,
          TVetraTreeState::tsToggleFocusedSelection, TVetraTreeState::tsPreviouslySelectedLocked,
          TVetraTreeState::tsMouseCheckPending, TVetraTreeState::tsKeyCheckPending,
          TVetraTreeState::tsPopupMenuShown, TVetraTreeState::tsDragging, TVetraTreeState::tsDragPending,
          TVetraTreeState::tsDragFinished, TVetraTreeState::tsUserDragObject, TVetraTreeState::tsScrolling,
          TVetraTreeState::tsScrollPending, TVetraTreeState::tsWheelScrolling, TVetraTreeState::tsThumbTracking,
          TVetraTreeState::tsHint> {
public:
  using TTreeStateGroup::TTreeStateGroup;
  // -- Buttons. Button is tsLeftButtonDown, tsMiddleButtonDown or tsRightButtonDown; DoubleClick
  // one of the three double-click flags, which last while the double click is handled.
  void ButtonDown(TVetraTreeState Button) { Change({Button}); }
  void BeginDoubleClick(TVetraTreeState DoubleClick) { Change({DoubleClick}); }
  void EndDoubleClick(TVetraTreeState DoubleClick) { Change({}, {DoubleClick}); }
  // The left button's release also ends row height tracking; the right button's closes the
  // popup menu's bracket.
  void LeftButtonUp() { Change({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsLeftButtonDown}); }
  void RightButtonUp() { Change({}, {tsRightButtonDown, tsPopupMenuShown}); }
  void MiddleButtonUp() { Change({}, {tsMiddleButtonDown}); }
  // What a press left pending ends with its release: the selection to clear or toggle, the
  // rubber band not yet drawn, auto-scrolling and a drag that never started.
  void PressReleased() {
    Change({}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsScrolling, tsScrollPending,
                tsDragPending});
  }
  // Losing the focus ends every press, height tracking, auto-scrolling and a pending drag.
  void FocusLost() {
    Change({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsLeftButtonDown, tsMiddleButtonDown,
                tsRightButtonDown, tsScrolling, tsScrollPending, tsDragPending});
  }
  // The mouse was taken away mid-press (a modal window, another window or a menu took it, or
  // the keyboard went elsewhere): the release never comes here, so the press ends now with all
  // it left pending, auto-scrolling included; the event sees the incremental search end with it.
  void ModeCancelled() {
    Change({}, {tsLeftButtonDown, tsMiddleButtonDown, tsRightButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending,
                tsClearPending, tsDrawSelPending, tsDrawSelecting, tsScrolling, tsScrollPending, tsIncrementalSearching,
                tsDragPending});
  }
  // The mouse left the control: its hint and auto-scrolling end.
  void MouseLeft() { Change({}, {tsHint, tsScrolling, tsScrollPending}); }

  // -- The selection a press leaves for its release: cleared (a press on a selected node that
  // may start a drag) or the focused node's selection toggled.
  void ClearOnRelease() { Change({tsClearPending}); }
  // Done with (the selection was cleared) or given up (a rubber band takes over).
  void DropPendingClear() { Change({}, {tsClearPending}); }
  void ToggleOnRelease() { Change({tsToggleFocusedSelection}); }

  // -- Row height tracking: pending at the press on a row's edge, running once the mouse
  // moves (the event sees a running incremental search end with it).
  void HeightTrackPending() { Change({tsNodeHeightTrackPending}); }
  void BeginHeightTracking() {
    Change({tsNodeHeightTracking},
           {tsNodeHeightTrackPending, tsIncrementalSearching, tsScrolling, tsScrollPending, tsDragPending});
  }

  // -- The rubber band: pending at the press, drawn once the mouse moved far enough.
  void RubberBandPending() { Change({tsDrawSelPending}); }
  void BeginRubberBand() { Change({tsDrawSelecting}, {tsDrawSelPending}); }
  void EndRubberBand() { Change({}, {tsDrawSelPending, tsDrawSelecting}); }
  // The button went up over a rubber band: the focused node's pending toggle goes with it.
  void ReleaseRubberBand() { Change({}, {tsToggleFocusedSelection, tsDrawSelPending, tsDrawSelecting}); }

  // -- A check box pressed by the mouse or the space bar, changed at the release.
  void BeginMouseCheck() { Change({tsMouseCheckPending}); }
  void EndMouseCheck() { Change({}, {tsMouseCheckPending}); }
  void BeginKeyCheck() { Change({tsKeyCheckPending}); }
  void EndKeyCheck() { Change({}, {tsKeyCheckPending}); }

  // -- Dragging: pending from the press until the mouse moves far enough, then running (the
  // selection is no longer cleared at the release); a drag over a tree enters it there.
  void DragPending() { Change({tsDragPending}); }
  void BeginDragging() { Change({tsDragging}, {tsDragPending, tsClearPending}); }
  void DragEntered() { Change({tsDragging}); }
  void DragEnded() { Change({tsDragFinished}, {tsDragging}); }
  void ResetDrag() { Change({}, {tsUserDragObject, tsDragging, tsDragPending, tsDragFinished}); }

  // -- Auto-scrolling near the edges: pending until its delay passed, then scrolling.
  void AutoScrollPending() { Change({tsScrollPending}); }
  void BeginAutoScroll() { Change({tsScrolling}, {tsScrollPending}); }
  void StopAutoScroll() { Change({}, {tsScrolling, tsScrollPending}); }
  // A header menu opens: auto-scrolling and the rubber band stop.
  void MenuOverHeader() { Change({}, {tsScrollPending, tsScrolling, tsDrawSelPending, tsDrawSelecting}); }

  // -- The wheel, and the scroll bars' thumbs.
  void BeginWheelScroll() { Change({tsWheelScrolling}); }
  void EndWheelScroll() { Change({}, {tsWheelScrolling}); }
  void BeginThumbTracking() { Change({tsThumbTracking}); }
  void EndThumbTracking() { Change({}, {tsThumbTracking}); }

  // -- The hint and the popup menu.
  void HintShown() { Change({tsHint}); }
  void HintHidden() { Change({}, {tsHint}); }
  void PopupMenuShown() { Change({tsPopupMenuShown}); }
  // The menu request: a pending clear or drag of the press is dropped.
  void MenuRequested() { Change({}, {tsClearPending, tsDragPending}); }

  // -- Restoring a remembered selection while rows are added.
  void LockPreviouslySelected() { Change({tsPreviouslySelectedLocked}); }
  void UnlockPreviouslySelected() { Change({}, {tsPreviouslySelectedLocked}); }
};

// The update lock and what it defers (change and structure events, the root count, hidden
// children), the position cache's validation, sizing and window creation, and the structure
// operations under way (expanding, collapsing, toggling, check propagation, iteration).
class TUpdateStates
    : public TTreeStateGroup<
          TVetraTreeState::tsUpdating, TVetraTreeState::tsChangePending, TVetraTreeState::tsStructureChangePending,
          TVetraTreeState::tsSynchMode, TVetraTreeState::tsNeedRootCountUpdate,
          TVetraTreeState::tsUpdateHiddenChildrenNeeded, TVetraTreeState::tsValidating,
          TVetraTreeState::tsValidationNeeded, TVetraTreeState::tsStopValidation, TVetraTreeState::tsUseCache,
          TVetraTreeState::tsSizing, TVetraTreeState::tsWindowCreating, TVetraTreeState::tsIterating,
          TVetraTreeState::tsExpanding, TVetraTreeState::tsCollapsing, TVetraTreeState::tsToggling,
          TVetraTreeState::tsCheckPropagation> {
public:
  using TTreeStateGroup::TTreeStateGroup;
  // -- The update lock (the tree counts the nesting).
  void Lock() { Change({tsUpdating}); }
  void Unlock() { Change({}, {tsUpdating}); }
  // The hidden-children flags of the parents of changed rows are worked out when the lock ends.
  void DeferHiddenChildren() { Include(tsUpdateHiddenChildrenNeeded); }
  void HiddenChildrenDone() { Exclude(tsUpdateHiddenChildrenNeeded); }
  // A change event (or a structure change event) waits for its timer or the lock's end.
  void ChangePending() { Change({tsChangePending}); }
  void ChangeDelivered() { Change({}, {tsChangePending}); }
  void StructureChangePending() { Change({tsStructureChangePending}); }
  void StructureChangeDelivered() { Change({}, {tsStructureChangePending}); }
  // The root count set while loading is applied once loading ends.
  void RootCountPending() { Change({tsNeedRootCountUpdate}); }
  void RootCountApplied() { Change({}, {tsNeedRootCountUpdate}); }
  // Deleting a selected row outside the lock raises its change event at once. Returns whether
  // synchronous mode was on already (then EndSynchMode leaves it on).
  bool BeginSynchMode() {
    const bool was = Contains(tsSynchMode);
    Include(tsSynchMode);
    return was;
  }
  void EndSynchMode(bool WasOn) {
    if (!WasOn) Exclude(tsSynchMode);
  }

  // -- The position cache: stale after a change of the rows, dropped while a validation runs
  // that a change interrupts, in use once a validation completed.
  void MarkValidationNeeded() {
    Include(tsValidationNeeded);
    Exclude(tsUseCache);
  }
  void InterruptValidation() {
    Include(tsStopValidation);
    Exclude(tsUseCache);
  }
  void BeginValidating() { Include(tsValidating); }
  void EndValidating() {
    Exclude(tsValidating);
    Exclude(tsValidationNeeded);
    Exclude(tsStopValidation);
  }
  void UseCache() { Include(tsUseCache); }
  // Allows a new validation to run (clears an interruption that has been honoured).
  void ResumeValidation() { Exclude(tsStopValidation); }

  // -- The window: resized, or being created.
  void BeginSizing() { Include(tsSizing); }
  void EndSizing() { Exclude(tsSizing); }
  void BeginWindowCreating() { Change({tsWindowCreating}); }
  void EndWindowCreating() { Change({}, {tsWindowCreating}); }

  // -- Structure operations under way.
  void BeginToggling() { Change({tsToggling}); }
  void EndToggling() { Change({}, {tsToggling}); }
  void BeginExpanding() { Change({tsExpanding}); }
  void EndExpanding() { Change({}, {tsExpanding}); }
  void BeginCollapsing() { Change({tsCollapsing}); }
  void EndCollapsing() { Change({}, {tsCollapsing}); }
  void BeginCheckPropagation() { Change({tsCheckPropagation}); }
  void EndCheckPropagation() { Change({}, {tsCheckPropagation}); }
};

// Painting under way, themed drawing, and animation.
class TPaintStates
    : public TTreeStateGroup<TVetraTreeState::tsPainting, TVetraTreeState::tsUseThemes,
                             TVetraTreeState::tsInAnimation, TVetraTreeState::tsCancelHintAnimation> {
public:
  using TTreeStateGroup::TTreeStateGroup;
  void BeginPainting() { Change({tsPainting}); }
  void EndPainting() { Change({}, {tsPainting}); }
  void SetUseThemes(bool Use) {
    if (Use) Change({tsUseThemes});
    else Change({}, {tsUseThemes});
  }
};

// The incremental search: its two flags (a search runs until its timeout ends it; the key just
// pressed may be typed text), the text typed so far and the node it matched last.
class TIncrementalSearchState
    : public TTreeStateGroup<TVetraTreeState::tsIncrementalSearching, TVetraTreeState::tsIncrementalSearchPending> {
public:
  using TTreeStateGroup::TTreeStateGroup;
  [[nodiscard]] bool Searching() const { return Contains(tsIncrementalSearching); }
  [[nodiscard]] bool Pending() const { return Contains(tsIncrementalSearchPending); }
  [[nodiscard]] const std::string& Buffer() const { return FBuffer; }
  [[nodiscard]] PVetraNode LastNode() const { return FLastNode; }
  // The key just pressed may be text to search for; the typed character settles it.
  void KeyMayBeText() { Change({tsIncrementalSearchPending}); }
  void KeySettled() { Change({}, {tsIncrementalSearchPending}); }
  // A search runs from the first typed character until its timeout or StopIncrementalSearch.
  void BeginSearch() { Change({tsIncrementalSearching}); }
  void EndSearch() { Change({}, {tsIncrementalSearching}); }
  // A match: the text typed so far and the node it found.
  void Matched(std::string Text, PVetraNode Node) {
    FBuffer = std::move(Text);
    FLastNode = Node;
  }
  // Backspace: the last character typed goes.
  void DropLastCharacter();
  // The search ended: nothing typed, no last match.
  void Forget() {
    FBuffer.clear();
    FLastNode = nullptr;
  }
  // The node is freed (or every node is).
  void ForgetNode(PVetraNode Node) {
    if (Node == nullptr || FLastNode == Node) FLastNode = nullptr;
  }

private:
  std::string FBuffer;
  PVetraNode FLastNode = nullptr;
};

enum class TChangeReason : uint8_t {
  crIgnore,
  crAccumulated,
  crChildAdded,
  crChildDeleted,
  crNodeAdded,
  crNodeCopied,
  crNodeMoved,
};
enum class TVTUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };
enum class TVTOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };
// The kind of image asked of the owner for a cell.
enum class TVTImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
enum class TVTNodeAttachMode : uint8_t {
  amNoWhere,
  amInsertBefore,
  amInsertAfter,
  amAddChildFirst,
  amAddChildLast,
};
enum class TVTDensity : uint8_t { vdCompact, vdStandard, vdExpanded };


// Window timer identifiers of the tree.
constexpr uint32_t ExpandTimer = 1;
constexpr uint32_t ScrollTimer = 4;
constexpr uint32_t ChangeTimer = 5;
constexpr uint32_t StructureChangeTimer = 6;
constexpr uint32_t SearchTimer = 7;


// What lies under a point of the tree body.
enum class THitPosition : uint8_t {
  hiAbove, hiBelow, hiNowhere, hiOnItem, hiOnItemButton, hiOnItemButtonExact, hiOnItemCheckbox,
  hiOnItemIndent, hiOnItemLabel, hiOnItemLeft, hiOnItemRight, hiOnNormalIcon, hiOnStateIcon,
  hiToLeft, hiToRight, hiUpperSplitter, hiLowerSplitter
};
using THitPositions = TSet<THitPosition, 32>;

// Edges near which a rectangle selection or a drag scrolls the view by itself.
enum class TScrollDirection : uint8_t { sdLeft, sdUp, sdRight, sdDown };
using TScrollDirections = TSet<TScrollDirection, 8>;

// Mouse cursors the tree and its header show.
enum class TCursor : uint8_t { crDefault, crHSplit, crVSplit, crDrag, crHandPoint, crArrow };

enum class TVTIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum class TVTSearchDirection : uint8_t { sdForward, sdBackward };
enum class TVTSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };

// Virtual-key numbers the keyboard handling compares.
namespace VK {
constexpr uint16_t Back = 8, Tab = 9, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35,
                   Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, A = 65, Apps = 93,
                   Multiply = 106, Add = 107, Subtract = 109, Divide = 111, F1 = 112;
}

// ---- Options ------------------------------------------------------------------------------

enum class TVTPaintOption : uint8_t {
  toHideFocusRect,
  toHideSelection,
  toHotTrack,
  toPopupMode,
  toShowButtons,
  toShowDropmark,
  toShowHorzGridLines,
  toShowRoot,
  toShowRootTreeLines,
  toShowTreeLines,
  toShowVertGridLines,
  toThemeAware,
  toUseBlendedImages,
  toGhostedIfUnfocused,
  toFullVertGridLines,
  toAlwaysHideSelection,
  toUseBlendedSelection,
  toChildrenAbove,
  toFixedIndent,
  toShowFilteredNodes,
};
using TVTPaintOptions = TSet<TVTPaintOption, 32>;

enum class TVTAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
using TVTAnimationOptions = TSet<TVTAnimationOption, 8>;

enum class TVTAutoOption : uint8_t {
  toAutoDropExpand,
  toAutoExpand,
  toAutoScroll,
  toAutoScrollOnExpand,
  toAutoSort,
  toAutoSpanColumns,
  toAutoTristateTracking,
  toAutoHideButtons,
  toAutoDeleteMovedNodes,
  toAutoChangeScale,
  toAutoFreeOnCollapse,
  toAutoBidiColumnOrdering,
};
using TVTAutoOptions = TSet<TVTAutoOption, 16>;

enum class TVTSelectionOption : uint8_t {
  toDisableDrawSelection,
  toExtendedFocus,
  toFullRowSelect,
  toLevelSelectConstraint,
  toMiddleClickSelect,
  toMultiSelect,
  toRightClickSelect,
  toSiblingSelectConstraint,
  toCenterScrollIntoView,
  toSimpleDrawSelection,
  toAlwaysSelectNode,
  toRestoreSelection,
};
using TVTSelectionOptions = TSet<TVTSelectionOption, 16>;

enum class TVTMiscOption : uint8_t {
  toCheckSupport,
  toFullRepaintOnResize,
  toGridExtensions,
  toToggleOnDblClick,
  toReadOnly,
  toVariableNodeHeight,
  toFullRowDrag,
  toNodeHeightResize,
  toNodeHeightDblClickResize,
  toReverseFullExpandHotKey,
};
using TVTMiscOptions = TSet<TVTMiscOption, 16>;

// The five option sets of a tree. Setters store the set and tell the tree what changed.
class TCustomVetraTreeOptions {
public:
  explicit TCustomVetraTreeOptions(TBaseVetraTree& Owner);

  [[nodiscard]] const TVTPaintOptions& PaintOptions() const { return FPaintOptions; }
  [[nodiscard]] const TVTAnimationOptions& AnimationOptions() const { return FAnimationOptions; }
  [[nodiscard]] const TVTAutoOptions& AutoOptions() const { return FAutoOptions; }
  [[nodiscard]] const TVTSelectionOptions& SelectionOptions() const { return FSelectionOptions; }
  [[nodiscard]] const TVTMiscOptions& MiscOptions() const { return FMiscOptions; }

  void SetPaintOptions(const TVTPaintOptions& Value);
  void SetAnimationOptions(const TVTAnimationOptions& Value) { FAnimationOptions = Value; }
  void SetAutoOptions(const TVTAutoOptions& Value);
  void SetSelectionOptions(const TVTSelectionOptions& Value);
  void SetMiscOptions(const TVTMiscOptions& Value);

private:
  TBaseVetraTree& FOwner;
  TVTPaintOptions FPaintOptions;
  TVTAnimationOptions FAnimationOptions;
  TVTAutoOptions FAutoOptions;
  TVTSelectionOptions FSelectionOptions;
  TVTMiscOptions FMiscOptions;
};

enum class TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
enum class TScrollStyle : uint8_t {
  ssNone,
  ssHorizontal,
  ssVertical,
  ssBoth,
  ssAutoHorizontal,
  ssAutoVertical,
  ssAutoBoth,
};
enum class TVTScrollBarStyle : uint8_t { sbmRegular, sbm3D };

class TScrollBarOptions {
public:
  explicit TScrollBarOptions(TBaseVetraTree& Owner) : FOwner(Owner) {}
  [[nodiscard]] bool AlwaysVisible() const { return FAlwaysVisible; }
  void SetAlwaysVisible(bool Value);
  [[nodiscard]] TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  TVTScrollBarStyle ScrollBarStyle = TVTScrollBarStyle::sbmRegular;
  uint16_t HorizontalIncrement = 20;
  uint16_t VerticalIncrement = 20;

private:
  TBaseVetraTree& FOwner;
  bool FAlwaysVisible = false;
  TScrollStyle FScrollBars = TScrollStyle::ssBoth;
};

// The tree's colour table; each entry is reached by index (TVTColors::DisabledColor ...).
class TVTColors {
public:
  enum : int {
    DisabledColor,
    DropMarkColor,
    DropTargetColor,
    FocusedSelectionColor,
    GridLineColor,
    TreeLineColor,
    UnfocusedSelectionColor,
    BorderColor,
    HotColor,
    FocusedSelectionBorderColor,
    UnfocusedSelectionBorderColor,
    DropTargetBorderColor,
    SelectionRectangleBlendColor,
    SelectionRectangleBorderColor,
    HeaderHotColor,
    SelectionTextColor,
    UnfocusedColor,
    OddRowColor,
    EvenRowColor,
    Count
  };
  explicit TVTColors(TBaseVetraTree& Owner);
  [[nodiscard]] TColor GetColor(int Index) const { return FColors[Index]; }
  void SetColor(int Index, TColor Value);
  void Assign(const TVTColors& Source);

private:
  TBaseVetraTree& FOwner;
  TColor FColors[Count];
};

// Scroll update options of DoSetOffsetXY.
enum class TScrollUpdateOption : uint8_t {
  suoRepaintHeader,
  suoRepaintScrollBars,
  suoScrollClientArea,
  suoUpdateNCArea,
};
using TScrollUpdateOptions = TSet<TScrollUpdateOption, 8>;

// One entry of the position cache: a visible row and the summed height of the rows above it.
struct TCacheEntry {
  PVetraNode Node = nullptr;
  uint32_t AbsoluteTop = 0;
};
using TCache = std::vector<TCacheEntry>;
constexpr uint32_t CacheThreshold = 2000;

class EVetraTreeError : public Exception {
public:
  using Exception::Exception;
};

// ---- Walks over the tree ------------------------------------------------------------------

enum class TVTEnumerationMode : uint8_t { vtAll, vtSelected, vtVisible };

struct TVTVetraNodeEnumeration;

struct TVTVetraNodeEnumerator {
  PVetraNode FNode = nullptr;
  bool FCanMoveNext = true;
  const TVTVetraNodeEnumeration* FEnumeration = nullptr;

  bool MoveNext();
  [[nodiscard]] PVetraNode Current() const { return FNode; }

  // Range-for support.
  PVetraNode operator*() const { return FNode; }
  TVTVetraNodeEnumerator& operator++() {
    MoveNext();
    return *this;
  }
  bool operator!=(std::nullptr_t) const { return FNode != nullptr; }
};

struct TVTVetraNodeEnumeration {
  TVTEnumerationMode FMode = TVTEnumerationMode::vtAll;
  TBaseVetraTree* FTree = nullptr;
  bool FConsiderChildrenAbove = false;
  PVetraNode FNode = nullptr;
  uint32_t FLevel = 0;
  TCheckState FState = TCheckState::csUncheckedNormal;
  bool FIncludeFiltered = false;

  [[nodiscard]] TVTVetraNodeEnumerator GetEnumerator() const;
  [[nodiscard]] PVetraNode GetNext(PVetraNode Node) const;

  TVTVetraNodeEnumerator begin() const {
    TVTVetraNodeEnumerator e = GetEnumerator();
    e.MoveNext();
    return e;
  }
  std::nullptr_t end() const { return nullptr; }
};

// How a node's hint is shown: as text, or drawn by the owner.
enum class TVTHintKind : uint8_t { vhkText, vhkOwnerDraw };
enum class TVTTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };

// ---- The tree -------------------------------------------------------------------------------

class TBaseVetraTree {
public:
  // Event types: every handler receives the tree as Sender.
  using TVTChangeEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode Node)>;
  using TVTChangingEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, bool& Allowed)>;
  using TVTStructureChangeEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, TChangeReason Reason)>;
  using TVTFreeNodeEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode Node)>;
  using TVTInitNodeEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode ParentNode,
                                              PVetraNode Node, TVetraNodeInitStates& InitialStates)>;
  using TVTInitChildrenEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, uint32_t& ChildCount)>;
  using TVTGetNodeDataSizeEvent = std::function<void(TBaseVetraTree& Sender, int32_t& NodeDataSize)>;
  using TVTFocusChangingEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode OldNode, PVetraNode NewNode,
                         TColumnIndex OldColumn, TColumnIndex NewColumn, bool& Allowed)>;
  using TVTFocusChangeEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, TColumnIndex Column)>;
  using TVTAddToSelectionEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode Node)>;
  using TVTRemoveFromSelectionEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode Node)>;
  using TVTCompareEvent = std::function<void(TBaseVetraTree& Sender, PVetraNode Node1,
                                             PVetraNode Node2, TColumnIndex Column, int32_t& Result)>;
  using TVTOperationEvent =
      std::function<void(TBaseVetraTree& Sender, TVTOperationKind OperationKind)>;
  using TVTUpdatingEvent = std::function<void(TBaseVetraTree& Sender, TVTUpdateState State)>;
  using TVTStateChangeEvent = std::function<void(TBaseVetraTree& Sender, const TVetraTreeStates& Enter,
                                                 const TVetraTreeStates& Leave)>;
  // The canvas argument of the class library is absent until the control paints.
  using TVTMeasureItemEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, int32_t& NodeHeight)>;

  TBaseVetraTree();
  // Frees every node through Clear, firing OnFreeNode. A descendant that overrides the Do
  // operations, or whose handlers use its own members, calls Clear in its own destructor.
  virtual ~TBaseVetraTree();
  TBaseVetraTree(const TBaseVetraTree&) = delete;
  TBaseVetraTree& operator=(const TBaseVetraTree&) = delete;

  // Creates the root when it does not exist yet; the constructor calls it.
  virtual void AfterConstruction();

  // -- Node model
  [[nodiscard]] PVetraNode GetRoot() const { return FRoot; }
  [[nodiscard]] uint32_t GetRootNodeCount() const;
  void SetRootNodeCount(uint32_t Value);
  [[nodiscard]] uint32_t GetChildCount(PVetraNode Node) const;
  void SetChildCount(PVetraNode Node, uint32_t NewCount);
  [[nodiscard]] PVetraNode GetNodeParent(PVetraNode Node) const;
  [[nodiscard]] int32_t GetNodeDataSize() const { return FNodeDataSize; }
  void SetNodeDataSize(int32_t Value);
  // Address of the node's user data; nil for nil, the root or no data area. Marks the node
  // so that OnFreeNode fires for it even when it is never initialized.
  void* GetNodeData(PVetraNode Node) {
    if (IsRootOrNil(Node) || FNodeDataSize < 1) return nullptr;
    if (!Node->States.Contains(TVetraNodeState::vsOnFreeNodeCallRequired))
      Node->States.Include(TVetraNodeState::vsOnFreeNodeCallRequired);
    return reinterpret_cast<uint8_t*>(Node) + NodeDataOffset();
  }
  template <typename T>
  T* GetNodeData(PVetraNode Node) {
    return static_cast<T*>(GetNodeData(Node));
  }
  virtual PVetraNode AddChild(PVetraNode Parent, void* UserData = nullptr);
  virtual void InitNode(PVetraNode Node);
  virtual void InitChildren(PVetraNode Node);
  virtual void ReinitNode(PVetraNode Node, bool Recursive);
  virtual void ReinitChildren(PVetraNode Node, bool Recursive);
  void ValidateNode(PVetraNode Node, bool Recursive);
  void ValidateChildren(PVetraNode Node, bool Recursive);
  [[nodiscard]] uint32_t GetNodeLevel(PVetraNode Node) const;
  [[nodiscard]] bool HasAsParent(PVetraNode Node, PVetraNode PotentialParent) const;
  virtual int32_t CountLevelDifference(PVetraNode Node1, PVetraNode Node2);
  [[nodiscard]] uint32_t GetTotalInternalDataSize() const { return FTotalInternalDataSize; }
  [[nodiscard]] uint32_t GetVisibleCount() const { return FVisibleCount; }

  // -- Update locking, states, change notification
  virtual void BeginUpdate();
  virtual void EndUpdate();
  [[nodiscard]] uint32_t GetUpdateCount() const { return FUpdateCount; }
  [[nodiscard]] TVetraTreeStates GetTreeStates() const {
    return FGesture.States() + FUpdate.States() + FSearch.States() + FPaint.States();
  }
  [[nodiscard]] uint32_t GetChangeDelay() const { return FChangeDelay; }
  void SetChangeDelay(uint32_t Value) { FChangeDelay = Value; }
  [[nodiscard]] bool GetOperationCanceled() const { return false; }
  [[nodiscard]] PVetraNode GetLastChangedNode() const { return FLastChangedNode; }
  // The timer host stays owned by the caller and must outlive the tree or be detached.
  void SetTimerHost(TVTTimerHost* Host) { FTimerHost = Host; }
  // Timer handler: the host calls it when timer TimerID elapses.
  void WMTimer(uint32_t TimerID);
  // The cache validation's state message: bits 0 to 3 of Enter and Leave stand for
  // tsStopValidation, tsUseCache, tsValidating and tsValidationNeeded.
  void WMChangeState(uint8_t Enter, uint8_t Leave);

  // -- Deletion
  void DeleteNode(PVetraNode Node, bool Reindex = true);
  void DeleteChildren(PVetraNode Node, bool ResetHasChildren = false);
  virtual void Clear();
  virtual void DeleteSelectedNodes();
  virtual void ResetNode(PVetraNode Node);

  // -- Navigation
  PVetraNode GetFirst(bool ConsiderChildrenAbove = false);
  PVetraNode GetFirstNoInit(bool ConsiderChildrenAbove = false);
  PVetraNode GetNext(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetNextNoInit(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetPrevious(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetPreviousNoInit(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetLast(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PVetraNode GetLastNoInit(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PVetraNode GetFirstChild(PVetraNode Node);
  PVetraNode GetFirstChildNoInit(PVetraNode Node);
  PVetraNode GetLastChild(PVetraNode Node);
  PVetraNode GetLastChildNoInit(PVetraNode Node);
  PVetraNode GetNextSibling(PVetraNode Node);
  PVetraNode GetNextSiblingNoInit(PVetraNode Node);
  PVetraNode GetPreviousSibling(PVetraNode Node);
  PVetraNode GetPreviousSiblingNoInit(PVetraNode Node);
  PVetraNode GetFirstLeaf();
  PVetraNode GetNextLeaf(PVetraNode Node);
  PVetraNode GetFirstLevel(uint32_t NodeLevel);
  PVetraNode GetNextLevel(PVetraNode Node, uint32_t NodeLevel);
  PVetraNode GetFirstInitialized(bool ConsiderChildrenAbove = false);
  PVetraNode GetNextInitialized(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetFirstSelected(bool ConsiderChildrenAbove = false);
  PVetraNode GetNextSelected(PVetraNode Node, bool ConsiderChildrenAbove = false);
  PVetraNode GetFirstVisible(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = true,
                             bool IncludeFiltered = false);
  PVetraNode GetFirstVisibleNoInit(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                   bool IncludeFiltered = false);
  PVetraNode GetNextVisible(PVetraNode Node, bool ConsiderChildrenAbove = true);
  PVetraNode GetNextVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove = true);
  PVetraNode GetPreviousVisible(PVetraNode Node, bool ConsiderChildrenAbove = true);
  PVetraNode GetPreviousVisibleNoInit(PVetraNode Node, bool ConsiderChildrenAbove = true);
  PVetraNode GetLastVisible(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = true);
  PVetraNode GetLastVisibleNoInit(PVetraNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                  bool IncludeFiltered = false);
  PVetraNode GetFirstVisibleChild(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetFirstVisibleChildNoInit(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetNextVisibleSibling(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetNextVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetPreviousVisibleSibling(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetPreviousVisibleSiblingNoInit(PVetraNode Node, bool IncludeFiltered = false);
  PVetraNode GetVisibleParent(PVetraNode Node, bool IncludeFiltered = false);
  bool HasVisibleNextSibling(PVetraNode Node);
  bool HasVisiblePreviousSibling(PVetraNode Node);
  bool IsFirstVisibleChild(PVetraNode Parent, PVetraNode Node);
  bool IsLastVisibleChild(PVetraNode Parent, PVetraNode Node);
  [[nodiscard]] TVTVetraNodeEnumeration Nodes(bool ConsiderChildrenAbove = false);
  [[nodiscard]] TVTVetraNodeEnumeration SelectedNodes(bool ConsiderChildrenAbove = false);
  [[nodiscard]] TVTVetraNodeEnumeration VisibleNodes(PVetraNode Node = nullptr,
                                                     bool ConsiderChildrenAbove = true,
                                                     bool IncludeFiltered = false);

  // -- Expand and collapse, heights, visibility
  void ToggleNode(PVetraNode Node);
  [[nodiscard]] bool GetExpanded(PVetraNode Node) const;
  virtual void FullExpand(PVetraNode Node = nullptr);
  virtual void FullCollapse(PVetraNode Node = nullptr);
  uint32_t GetNodeHeight(PVetraNode Node);
  void SetNodeHeight(PVetraNode Node, uint32_t Value);
  [[nodiscard]] uint32_t GetDefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(uint32_t Value);
  [[nodiscard]] TVTDensity GetDensity() const { return FDensity; }
  void SetDensity(TVTDensity Value);
  bool GetVisible(PVetraNode Node);
  void SetVisible(PVetraNode Node, bool Value);
  [[nodiscard]] bool GetFullyVisible(PVetraNode Node) const;
  [[nodiscard]] bool GetVisiblePath(PVetraNode Node) const;
  [[nodiscard]] bool GetEffectivelyFiltered(PVetraNode Node) const;
  [[nodiscard]] bool GetEffectivelyVisible(PVetraNode Node) const;
  virtual uint32_t CountVisibleChildren(PVetraNode Node);
  virtual void MeasureItemHeight(PVetraNode Node);

  // -- Sorting
  virtual void Sort(PVetraNode Node, TColumnIndex Column, TSortDirection Direction,
                    bool DoInit = true);
  virtual void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);

  // -- Selection and focus (the bookkeeping the node operations rely on)
  [[nodiscard]] bool GetSelected(PVetraNode Node) const;
  void SetSelected(PVetraNode Node, bool Value);
  [[nodiscard]] uint32_t GetSelectedCount() const { return FSelectionCount; }
  virtual void AddToSelection(PVetraNode Node);
  virtual void RemoveFromSelection(PVetraNode Node);
  void ClearSelection();
  TNodeArray GetSortedSelection(bool Resolve);
  [[nodiscard]] PVetraNode GetFocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(PVetraNode Node);
  [[nodiscard]] TColumnIndex GetFocusedColumn() const { return FFocusedColumn; }
  // Batches, ranges and the whole tree. Bulk operations collect nodes and add them at once.
  virtual bool AddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert = false);
  void SelectAll(bool VisibleOnly);
  virtual void SelectNodes(PVetraNode StartNode, PVetraNode EndNode, bool AddOnly);
  virtual void ToggleSelection(PVetraNode StartNode, PVetraNode EndNode);
  virtual void UnselectNodes(PVetraNode StartNode, PVetraNode EndNode);
  void SetFocusedNodeAndColumn(PVetraNode Node, TColumnIndex Column);
  void EnsureNodeFocused();
  [[nodiscard]] PVetraNode GetRangeAnchor() const { return FRangeAnchor; }
  [[nodiscard]] bool IsMouseSelecting() const {
    return FGesture.Contains(TVetraTreeState::tsDrawSelPending) || FGesture.Contains(TVetraTreeState::tsDrawSelecting);
  }
  // Counts freed nodes, so that input handling can tell whether an event handler deleted
  // nodes while it ran and stop using the nodes it held.
  [[nodiscard]] uint64_t FreedNodeCount() const { return FFreedNodeCount; }
  // Keeps a node pointer that code holds across an event honest: when the node is freed while
  // the watch lives, the pointer becomes nil. Watches nest; each lives on the stack.
  class TNodeWatch {
  public:
    TNodeWatch(TBaseVetraTree& Tree, PVetraNode& Node) : FTree(Tree) { FTree.FNodeWatches.push_back(&Node); }
    ~TNodeWatch() { FTree.FNodeWatches.pop_back(); }
    TNodeWatch(const TNodeWatch&) = delete;
    TNodeWatch& operator=(const TNodeWatch&) = delete;

  private:
    TBaseVetraTree& FTree;
  };

  // -- Keyboard. Key codes are the classic virtual-key numbers; the widget translates its
  // toolkit's keys. Character codes are Unicode code points.
  virtual void WMKeyDown(uint16_t CharCode, TShiftState Shift);
  virtual void WMKeyUp(uint16_t CharCode, TShiftState Shift);
  virtual void WMChar(uint32_t CharCode);
  virtual void WMSetFocus();
  virtual void WMKillFocus();
  virtual void HandleIncrementalSearch(uint32_t CharCode);
  // 0 when Node matches Text (a prefix test in the string tree).
  virtual int32_t DoIncrementalSearch(PVetraNode Node, const std::string& Text);
  virtual bool DoKeyAction(uint16_t& CharCode, TShiftState& Shift);
  [[nodiscard]] const std::string& SearchBuffer() const { return FSearch.Buffer(); }
  // Which nodes typing searches; isNone also ends a running search (its timer, text and last
  // match).
  [[nodiscard]] TVTIncrementalSearch GetIncrementalSearch() const { return FIncrementalSearch; }
  void SetIncrementalSearch(TVTIncrementalSearch Value);
  TVTSearchDirection IncrementalSearchDirection = TVTSearchDirection::sdForward;
  TVTSearchStart IncrementalSearchStart = TVTSearchStart::ssFocusedNode;
  std::function<void(TBaseVetraTree& Sender, PVetraNode Node, const std::string& Text, int32_t& Result)>
      OnIncrementalSearch;
  std::function<void(TBaseVetraTree& Sender, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)>
      OnKeyAction;
  // The system beep (a failed search); the widget sounds it.
  virtual void Beep() {}
  // Help (F1): the owner names a help context for the focused node or one of its parents;
  // otherwise the control's own HelpContext, then its parents' are used.
  std::function<void(TBaseVetraTree& Sender, PVetraNode Node, TColumnIndex Column, int32_t& HelpContext)>
      OnGetHelpContext;
  int32_t HelpContext = 0;
  [[nodiscard]] virtual int32_t ParentHelpContext() const { return 0; }
  // Shows the application's help for a context; nothing without a window.
  virtual void ShowHelpContext(int32_t /*Context*/) {}

  // -- Check boxes and radio buttons (enabled by toCheckSupport)
  using TVTCheckChangingEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, TCheckState& NewState, bool& Allowed)>;
  [[nodiscard]] TCheckState GetCheckState(PVetraNode Node) const { return Node->CheckState; }
  // Asks OnChecking and applies the change with its propagation; nothing for a disabled node
  // or one that already has Value.
  void SetCheckState(PVetraNode Node, TCheckState Value);
  [[nodiscard]] TCheckType GetCheckType(PVetraNode Node) const { return Node->CheckType; }
  void SetCheckType(PVetraNode Node, TCheckType Value);
  // The state a click on a box of that type and state gives.
  virtual TCheckState DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState);
  // A click on a header column's check box advances it like a node's.
  void UpdateColumnCheckState(TVetraTreeColumn& Column);
  // The first node (after Node) in tree order whose state is State; nil when none.
  PVetraNode GetFirstChecked(TCheckState State = TCheckState::csCheckedNormal, bool ConsiderChildrenAbove = false);
  PVetraNode GetNextChecked(PVetraNode Node, TCheckState State = TCheckState::csCheckedNormal,
                            bool ConsiderChildrenAbove = false);
  [[nodiscard]] PVetraNode CheckNode() const { return FCheckNode; }
  [[nodiscard]] TCheckState PendingCheckState() const { return FPendingCheckState; }
  TVTCheckChangingEvent OnChecking;
  TVTChangeEvent OnChecked;

  // -- Moving nodes
  // Relinks Source (or, with ChildrenOnly, its children) at Target by Mode within this tree.
  // Raises EVetraTreeError for a target of another tree or one inside the moved subtree;
  // nothing is linked differently then.
  virtual void MoveTo(PVetraNode Source, PVetraNode Target, TVTNodeAttachMode Mode, bool ChildrenOnly);
  using TVTNodeMovingEvent =
      std::function<void(TBaseVetraTree& Sender, PVetraNode Node, PVetraNode Target, bool& Allowed)>;
  TVTNodeMovingEvent OnNodeMoving;
  TVTChangeEvent OnNodeMoved;
  // Offered to an owner that copies nodes; Allowed starts True.
  TVTNodeMovingEvent OnNodeCopying;
  TVTChangeEvent OnNodeCopied;
  // The tree a node belongs to (walking up to its hidden root).
  [[nodiscard]] static TBaseVetraTree* TreeFromNode(PVetraNode Node);
  // -- Auto-scroll: near an edge a rectangle selection or a drag scrolls the view, first after
  // AutoScrollDelay, then every AutoScrollInterval milliseconds (timer 4).
  virtual bool CanAutoScroll();
  virtual TScrollDirections DetermineScrollDirections(int32_t X, int32_t Y);
  virtual void DoAutoScroll(int32_t X, int32_t Y);
  virtual void DoTimerScroll();
  [[nodiscard]] const TScrollDirections& ScrollDirections() const { return FScrollDirections; }
  // Milliseconds of a monotonic clock (the auto-scroll start delay); tests may override it.
  [[nodiscard]] virtual uint64_t TickCount() const;
  // The last position of the mouse over the window (client coordinates).
  [[nodiscard]] virtual TPoint GetCursorClientPos() const { return {0, 0}; }
  // Scroll-bar codes: line, page, thumb, top, bottom, end of scrolling.
  void WMHScroll(int32_t Code);
  void WMVScroll(int32_t Code);

  // -- Cursors: the control's own and the one shown on the whole screen during a column drag.
  virtual void SetCursor(TCursor Value) { FCursor = Value; }
  [[nodiscard]] TCursor GetCursor() const { return FCursor; }
  virtual void SetScreenCursor(TCursor Value) { FScreenCursor = Value; }
  [[nodiscard]] TCursor GetScreenCursor() const { return FScreenCursor; }

  // -- Hot tracking
  [[nodiscard]] PVetraNode GetHotNode() const { return FCurrentHotNode; }
  [[nodiscard]] TColumnIndex GetHotColumn() const { return FHotColumn; }
  [[nodiscard]] bool GetHotNodeButtonHit() const { return FHotNodeButtonHit; }
  virtual void DoHotChange(PVetraNode Old, PVetraNode New);
  std::function<void(TBaseVetraTree& Sender, PVetraNode OldNode, PVetraNode NewNode)> OnHotChange;
  TCursor HotCursor = TCursor::crDefault;

  // -- Options and owned parts
  TCustomVetraTreeOptions& TreeOptions() { return FOptions; }
  [[nodiscard]] const TCustomVetraTreeOptions& TreeOptions() const { return FOptions; }
  TVTHeader& Header() { return FHeader; }
  TScrollBarOptions& ScrollBarOptions() { return FScrollBarOptions; }
  TVTColors& Colors() { return FColors; }
  [[nodiscard]] uint32_t GetIndent() const { return FIndent; }
  void SetIndent(uint32_t Value);
  [[nodiscard]] int32_t GetMargin() const { return FMargin; }
  void SetMargin(int32_t Value);
  [[nodiscard]] int32_t GetTextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t Value);
  // How text is aligned in a tree without columns; a change repaints.
  [[nodiscard]] TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // The corner radius of the selection frame; a change repaints.
  [[nodiscard]] int32_t GetSelectionCurveRadius() const { return FSelectionCurveRadius; }
  void SetSelectionCurveRadius(int32_t Value);
  [[nodiscard]] uint32_t GetAnimationDuration() const { return FAnimationDuration; }
  void SetAnimationDuration(uint32_t Value);
  void SetFocusedColumn(TColumnIndex Value);

  // The font resolution; 96 dpi until the control has a window.
  [[nodiscard]] virtual int32_t Scale96ToFont(int32_t Value) const { return Value; }

  // -- Window geometry. Client coordinates: a visible header occupies the top of the client
  // area and the rows start below it.
  [[nodiscard]] virtual bool HandleAllocated() const { return false; }
  [[nodiscard]] virtual bool IsLoading() const { return FLoading; }
  // Reading the tree from a stored form: properties are only recorded until Loaded.
  void BeginLoading() { FLoading = true; }
  virtual void Loaded();
  // Copies another tree's properties, options, colours and header (not its nodes beyond the
  // root count); does nothing on a read-only tree.
  virtual void Assign(const TBaseVetraTree& Source);
  // Scaling between resolutions: M/D for a font change, proportions for a dpi change.
  virtual void ChangeScale(int32_t M, int32_t D);
  virtual void AutoAdjustLayout(double XProportion, double YProportion);
  // Raises the default row height to the font's text height (with toAutoChangeScale).
  virtual void AutoScale() {}
  // Whether a property differs from its scaled default (and so would be stored).
  [[nodiscard]] bool IsDefaultNodeHeightStored() const { return FDefaultNodeHeight != static_cast<uint32_t>(Scale96ToFont(25)); }
  [[nodiscard]] bool IsIndentStored() const { return FIndent != static_cast<uint32_t>(Scale96ToFont(18)); }
  [[nodiscard]] bool IsMarginStored() const { return FMargin != Scale96ToFont(4); }
  [[nodiscard]] bool IsTextMarginStored() const { return FTextMargin != Scale96ToFont(4); }
  [[nodiscard]] bool IsDragWidthStored() const { return DragWidth != Scale96ToFont(200); }
  [[nodiscard]] bool IsDragHeightStored() const { return DragHeight != Scale96ToFont(350); }
  [[nodiscard]] bool IsSelectionCurveRadiusStored() const { return FSelectionCurveRadius != 0; }

  // Plain properties without setter logic (and the two that only repaint).
  uint32_t AutoExpandDelay = 1000;
  uint32_t AutoScrollDelay = 1000;
  uint32_t AutoScrollInterval = 1;
  int32_t DragWidth = 200;
  int32_t DragHeight = 350;
  uint8_t SelectionBlendFactor = 128;
  uint32_t IncrementalSearchTimeout = 1000;
  bool WantTabs = false;
  // Where pasted nodes go relative to the target.
  TVTNodeAttachMode DefaultPasteMode = TVTNodeAttachMode::amAddChildLast;
  // The width the image lists are drawn at (0: their own); a change repaints.
  [[nodiscard]] int32_t GetImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t Value);
  [[nodiscard]] int32_t GetStateImagesWidth() const { return FStateImagesWidth; }
  void SetStateImagesWidth(int32_t Value);
  // The text painted while the tree has no nodes; a change repaints.
  [[nodiscard]] const std::string& GetEmptyListMessage() const { return FEmptyListMessage; }
  void SetEmptyListMessage(const std::string& Value);
  [[nodiscard]] bool IsDestroying() const { return FDestroying; }
  // The window's whole client area; the control's bounds while it has no window.
  [[nodiscard]] virtual TRect GetWindowClientRect() const { return Rect(0, 0, FWidth, FHeight); }
  // The client area less a visible header.
  [[nodiscard]] TRect GetClientRect() const;
  [[nodiscard]] int32_t ClientWidth() const { return GetClientRect().Width(); }
  [[nodiscard]] int32_t ClientHeight() const { return GetClientRect().Height(); }
  [[nodiscard]] int32_t GetControlHeight() const { return GetWindowClientRect().Height(); }
  void SetBounds(int32_t Width, int32_t Height);
  [[nodiscard]] const TRect& GetHeaderRect() const { return FHeaderRect; }
  virtual void UpdateHeaderRect();
  [[nodiscard]] int32_t HeaderHeightIfVisible() const;
  [[nodiscard]] virtual TColor GetBrushColor() const { return clWindow; }

  // -- Position cache
  virtual void ValidateCache();
  virtual void InvalidateCache();
  virtual void InterruptValidation();
  [[nodiscard]] uint32_t CalculateCacheEntryCount() const;
  [[nodiscard]] const TCache& PositionCache() const { return FPositionCache; }
  PVetraNode FindInPositionCache(PVetraNode Node, uint32_t& CurrentPos);
  PVetraNode FindInPositionCache(uint32_t Position, uint32_t& CurrentPos);
  int32_t CompareNodePositions(PVetraNode Node1, PVetraNode Node2, bool ConsiderChildrenAbove = false);
  uint32_t GetVisibleRootNodeIndex(PVetraNode Node);
  void InvalidateRootNodeIndicesCache() { FRootIndexCacheDirty = true; }
  PVetraNode InternalGetNodeAt(int32_t X, int32_t Y);
  PVetraNode InternalGetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);

  // -- Geometry and scrolling
  TRect GetDisplayRect(PVetraNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped = false,
                       bool ApplyCellContentMargin = false);
  [[nodiscard]] int32_t GetOffsetX() const { return FOffsetX; }
  [[nodiscard]] int32_t GetOffsetY() const { return FOffsetY; }
  void SetOffsetX(int32_t Value);
  void SetOffsetY(int32_t Value);
  [[nodiscard]] TPoint GetOffsetXY() const { return {FOffsetX, FOffsetY}; }
  void SetOffsetXY(int32_t X, int32_t Y);
  virtual bool DoSetOffsetXY(TPoint Value, const TScrollUpdateOptions& Options,
                             const TRect* ClipRect = nullptr);
  [[nodiscard]] int32_t GetEffectiveOffsetX() const { return FEffectiveOffsetX; }
  // Reading direction of the tree; right-to-left alignment mirrors the columns and the offsets.
  [[nodiscard]] TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);
  [[nodiscard]] bool UseRightToLeftAlignment() const { return FBiDiMode == TBiDiMode::bdRightToLeft; }
  // How far the columns of a right-to-left tree move right so that they end at the header's
  // right edge when they are narrower than it.
  [[nodiscard]] virtual int32_t ComputeRTLOffset(bool ExcludeScrollBar) const;
  void UpdateEffectiveOffsetX();
  // The horizontal offset a position of the horizontal scroll bar stands for. The bar counts
  // from the content's left end in both reading directions (it shows the effective offset);
  // right to left, offset 0 shows the content's right end.
  [[nodiscard]] int32_t OffsetXOfScrollPosition(int32_t Position) const {
    return UseRightToLeftAlignment() ? Position + ClientWidth() - FRangeX : -Position;
  }
  [[nodiscard]] int32_t GetRangeX() const { return FRangeX; }
  [[nodiscard]] int32_t GetRangeY() const { return FRangeY; }
  [[nodiscard]] uint32_t GetBottomSpace() const { return FBottomSpace; }
  void SetBottomSpace(uint32_t Value);
  virtual void UpdateScrollBars(bool DoRepaint);
  void UpdateVerticalScrollBar(bool DoRepaint);
  void UpdateHorizontalScrollBar(bool DoRepaint);
  void UpdateRanges();
  void UpdateVerticalRange();
  void UpdateHorizontalRange();
  bool ScrollIntoView(PVetraNode Node, bool Center, bool Horizontally = false);
  bool ScrollIntoView(TColumnIndex Column, bool Center);
  PVetraNode GetTopNode();
  void SetTopNode(PVetraNode Node);
  PVetraNode GetBottomNode();
  void SetBottomNode(PVetraNode Node);
  virtual TRect InvalidateNode(PVetraNode Node);
  void InvalidateToBottom(PVetraNode Node);
  void InvalidateColumn(TColumnIndex Column);
  // The whole control (nil) or a rectangle of it is to be repainted.
  virtual void InvalidateRect(const TRect* /*R*/) {}
  void Invalidate() { InvalidateRect(nullptr); }
  // Paints at once what is waiting to be repainted; nothing without a window.
  virtual void UpdateWindowNow() {}
  // Lets the before-cell-paint event narrow R to a cell's content (its content-margin mode);
  // nothing without a window.
  virtual void ApplyCellContentMargin(PVetraNode /*Node*/, TColumnIndex /*Column*/, TRect& /*R*/) {}
  // Hot tracking follows the content moving under a resting mouse; nothing without a window.
  virtual void UpdateHotTrackAfterScroll() {}
  // Width of a node's content in a column; the string tree measures its text.
  virtual int32_t DoGetNodeWidth(PVetraNode /*Node*/, TColumnIndex /*Column*/) { return 0; }
  // The control's own hint text.
  [[nodiscard]] const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  [[nodiscard]] virtual TVTHintKind GetDefaultHintKind() const { return TVTHintKind::vhkText; }
  // A node's hint: the control's own hint; descendants add the node's text.
  virtual std::string DoGetNodeHint(PVetraNode /*Node*/, TColumnIndex /*Column*/,
                                    TVTTooltipLineBreakStyle& LineBreakStyle) {
    LineBreakStyle = TVTTooltipLineBreakStyle::hlbDefault;
    return FHint;
  }
  // The tooltip of a cell whose text is clipped: the control's own hint; the string tree gives
  // the cell text.
  virtual std::string DoGetNodeToolTip(PVetraNode /*Node*/, TColumnIndex /*Column*/,
                                       TVTTooltipLineBreakStyle& LineBreakStyle) {
    LineBreakStyle = TVTTooltipLineBreakStyle::hlbDefault;
    return FHint;
  }
  virtual int32_t GetMaxRightExtend();
  // A column's width changed: multi-line rows are measured again and the rows from the column
  // on are repainted; OnColumnResize tells the owner, except while the header spreads a width
  // change over several columns.
  virtual void DoColumnResize(TColumnIndex Column);
  // The width a column needs for its content; the painting tree measures the rows. Without
  // measuring a column keeps its width.
  virtual int32_t GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth);
  virtual void MainColumnChanged() {}
  // Width drawn after the content (the string tree's static text).
  virtual int32_t DoGetNodeExtraWidth(PVetraNode /*Node*/, TColumnIndex /*Column*/) { return 0; }
  // The horizontal (X) and vertical (Y) margins the cell-paint event takes off a cell:
  // MarginType 0 both sides summed, 1 left/top, 2 right/bottom.
  virtual TPoint DoGetCellContentMargin(PVetraNode /*Node*/, TColumnIndex /*Column*/, int MarginType = 0) {
    (void)MarginType;
    return {0, 0};
  }
  // Images: whether a node shows one of a kind in a column and the sizes the lists draw at;
  // a tree without image lists has none.
  virtual bool HasImage(PVetraNode /*Node*/, TVTImageKind /*Kind*/, TColumnIndex /*Column*/) { return false; }
  [[nodiscard]] virtual TSize GetNodeImageSize(PVetraNode /*Node*/) { return {0, 0}; }
  [[nodiscard]] virtual int32_t GetRealStateImagesWidth() { return 0; }
  [[nodiscard]] virtual int32_t GetRealCheckImagesWidth() { return 0; }
  [[nodiscard]] virtual bool HasImages() const { return false; }
  [[nodiscard]] virtual bool HasStateImages() const { return false; }
  [[nodiscard]] virtual bool HasCheckImages() const { return false; }
  std::function<void(TVTHeader& Sender, TColumnIndex Column, bool& UseSmartColumnWidth)> OnBeforeGetMaxColumnWidth;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, int32_t& MaxWidth)> OnAfterGetMaxColumnWidth;

  // -- Events
  TVTInitNodeEvent OnInitNode;
  TVTInitChildrenEvent OnInitChildren;
  TVTGetNodeDataSizeEvent OnGetNodeDataSize;
  TVTFreeNodeEvent OnFreeNode;
  TVTChangeEvent OnResetNode;
  TVTChangeEvent OnChange;
  TVTStructureChangeEvent OnStructureChange;
  TVTUpdatingEvent OnUpdating;
  TVTStateChangeEvent OnStateChange;
  TVTOperationEvent OnStartOperation;
  TVTOperationEvent OnEndOperation;
  TVTChangingEvent OnExpanding;
  TVTChangeEvent OnExpanded;
  TVTChangingEvent OnCollapsing;
  TVTChangeEvent OnCollapsed;
  TVTCompareEvent OnCompareNodes;
  TVTMeasureItemEvent OnMeasureItem;
  TVTFocusChangingEvent OnFocusChanging;
  TVTFocusChangeEvent OnFocusChanged;
  TVTAddToSelectionEvent OnAddToSelection;
  std::function<void(TBaseVetraTree& Sender, int32_t DeltaX, int32_t DeltaY)> OnScroll;
  // A node's hint text; LineBreakStyle may be changed by the handler.
  std::function<void(TBaseVetraTree& Sender, PVetraNode Node, TColumnIndex Column,
                     TVTTooltipLineBreakStyle& LineBreakStyle, std::string& HintText)>
      OnGetHint;
  std::function<void(TBaseVetraTree& Sender, TScrollBarKind Bar, bool Show)> OnShowScrollBar;
  std::function<void(TVTHeader& Sender, TColumnIndex Column)> OnColumnResize;
  // Header input events. Positions are client coordinates of the tree.
  using TVTHeaderClickEvent = std::function<void(TVTHeader& Sender, const TVTHeaderHitInfo& HitInfo)>;
  TVTHeaderClickEvent OnHeaderClick;
  TVTHeaderClickEvent OnHeaderDblClick;
  std::function<void(TVTHeader& Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>
      OnHeaderMouseDown;
  std::function<void(TVTHeader& Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>
      OnHeaderMouseUp;
  std::function<void(TVTHeader& Sender, TShiftState Shift, int32_t X, int32_t Y)> OnHeaderMouseMove;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, bool& Allowed)> OnHeaderDragging;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TShiftState Shift)> OnBeforeColumnWidthTracking;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P,
                     bool& Allowed)>
      OnColumnWidthTracking;
  std::function<void(TVTHeader& Sender, TColumnIndex Column)> OnAfterColumnWidthTracking;
  std::function<void(TVTHeader& Sender, TShiftState Shift)> OnBeforeHeaderHeightTracking;
  std::function<void(TVTHeader& Sender, TPoint& P, TShiftState Shift, bool& Allowed)> OnHeaderHeightTracking;
  std::function<void(TVTHeader& Sender)> OnAfterHeaderHeightTracking;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TShiftState Shift, TPoint P, bool& Allowed)>
      OnColumnWidthDblClickResize;
  std::function<void(TVTHeader& Sender, TPoint& P, TShiftState Shift, bool& Allowed)> OnHeaderHeightDblClickResize;
  std::function<void(TVTHeader& Sender, TCursor& Cursor)> OnGetHeaderCursor;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TColumnPosition OldPosition)> OnHeaderDragged;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TPoint DropPosition)> OnHeaderDraggedOut;
  std::function<void(TVTHeader& Sender, TSmartAutoFitType& SmartAutoFitType)> OnBeforeAutoFitColumns;
  std::function<void(TVTHeader& Sender, TColumnIndex Column, TSmartAutoFitType& SmartAutoFitType,
                     bool& Allowed)>
      OnBeforeAutoFitColumn;
  std::function<void(TVTHeader& Sender, TColumnIndex Column)> OnAfterAutoFitColumn;
  std::function<void(TVTHeader& Sender)> OnAfterAutoFitColumns;
  std::function<void(TVTHeader& Sender, TPoint P, bool& Allowed)> OnCanSplitterResizeHeader;
  std::function<void(TVTHeader& Sender, TPoint P, TColumnIndex Column, bool& Allowed)>
      OnCanSplitterResizeColumn;
  TVTRemoveFromSelectionEvent OnRemoveFromSelection;

protected:
  friend class TCustomVetraTreeOptions;
  friend class TVTHeader;
  friend class TVetraTreeColumns;
  friend class TVetraTreeColumn;
  friend class TTreeStateGroupBase;

  // -- Node model
  // The stored tree's shape and heights as the view code reads them.
  [[nodiscard]] TNodeLinks Links() const { return TNodeLinks(FRoot); }
  // Before an animated toggle of a row in view: a showing hint goes.
  void PrepareAnimatedToggle(PVetraNode Node);
  // A new node, not linked (not virtual: creating a million rows calls it a million times).
  PVetraNode MakeNewNode();
  virtual uint32_t AllocateInternalDataArea(uint32_t Size);
  void InitRootNode(uint32_t OldSize = 0);
  void AdjustTotalCount(PVetraNode Node, int64_t Value, bool Relative = false);
  void AdjustTotalHeight(PVetraNode Node, int64_t Value, bool Relative = false);
  virtual void DoInitNode(PVetraNode Parent, PVetraNode Node, TVetraNodeInitStates& InitStates);
  virtual bool DoInitChildren(PVetraNode Node, uint32_t& ChildCount);
  virtual void ValidateNodeDataSize(int32_t& Size);
  static uint32_t PackArray(TNodeArray& Array, uint32_t Count);
  [[nodiscard]] uint32_t NodeBlockSize() const;

  // -- Update locking, states, change notification
  void SetUpdateState(bool Updating);
  virtual void DoUpdating(TVTUpdateState State);
  virtual void DoStateChange(const TVetraTreeStates& Enter,
                             const TVetraTreeStates& Leave = TVetraTreeStates());
  virtual void AdviseChangeEvent(bool StructureChange, PVetraNode Node, TChangeReason Reason);
  virtual void Change(PVetraNode Node);
  virtual void StructureChange(PVetraNode Node, TChangeReason Reason);
  virtual void DoChange(PVetraNode Node);
  virtual void DoStructureChange(PVetraNode Node, TChangeReason Reason);
  void StartOperation(TVTOperationKind OperationKind);
  void EndOperation(TVTOperationKind OperationKind);
  virtual void DoStartOperation(TVTOperationKind OperationKind);
  virtual void DoEndOperation(TVTOperationKind OperationKind);
  void StopTimer(uint32_t ID);
  void StartTimer(uint32_t ID, uint32_t Elapse);

  // -- Deletion and linking
  virtual void DoFreeNode(PVetraNode Node);
  virtual void DoReset(PVetraNode Node);
  virtual void InternalConnectNode(PVetraNode Node, PVetraNode Destination, TBaseVetraTree& Target,
                                   TVTNodeAttachMode Mode);
  virtual void InternalDisconnectNode(PVetraNode Node, bool KeepFocus, bool Reindex = true);

  // -- Expand and collapse
  virtual bool DoExpanding(PVetraNode Node);
  virtual void DoExpanded(PVetraNode Node);
  virtual bool DoCollapsing(PVetraNode Node);
  virtual void DoCollapsed(PVetraNode Node);
  virtual void DetermineHiddenChildrenFlag(PVetraNode Node);
  virtual void DetermineHiddenChildrenFlagAllNodes();
  virtual void DoMeasureItem(PVetraNode Node, int32_t& NodeHeight);

  // -- Sorting
  virtual int32_t DoCompare(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column);

  // -- Selection and focus
  virtual bool InternalAddToSelection(TNodeArray& NewItems, uint32_t NewLength, bool ForceInsert);
  bool InternalAddToSelection(PVetraNode Node, bool ForceInsert);
  virtual void InternalRemoveFromSelection(PVetraNode Node);
  virtual void InternalClearSelection();
  virtual bool FindNodeInSelection(PVetraNode Node, int32_t& Index, int32_t LowBound = -1,
                                   int32_t HighBound = -1);
  virtual void ResetRangeAnchor();
  virtual void UpdateNextNodeToSelect(PVetraNode Node);
  virtual void EnsureNodeSelected();
  virtual void DoRemoveFromSelection(PVetraNode Node);
  virtual void DoAddToSelection(PVetraNode Node);
  virtual bool DoFocusChanging(PVetraNode OldNode, PVetraNode NewNode, TColumnIndex OldColumn,
                               TColumnIndex NewColumn);
  virtual void DoFocusChange(PVetraNode Node, TColumnIndex Column);
  virtual void DoFocusNode(PVetraNode Node, bool Ask);
  void InternalCacheNode(PVetraNode Node);
  void ClearTempCache();
  virtual void HandleClickSelection(PVetraNode LastFocused, PVetraNode NewNode, TShiftState Shift,
                                    bool DragPending);
  void StopIncrementalSearch();
  void TabToNextCell(bool Forward);
  // Opens the menu for a node and column at a client position; nothing without a window.
  virtual void DoPopupMenu(PVetraNode /*Node*/, TColumnIndex /*Column*/, TPoint /*Position*/) {}
  // -- Check boxes
  virtual bool DoChecking(PVetraNode Node, TCheckState& NewCheckState);
  virtual void DoCheckClick(PVetraNode Node, TCheckState NewCheckState);
  virtual void DoChecked(PVetraNode Node);
  bool ChangeCheckState(PVetraNode Node, TCheckState Value);
  virtual bool CheckParentCheckState(PVetraNode Node, TCheckState NewCheckState);
  // A check box held down by the mouse or the space bar shows its pressed state until the
  // release applies the pending state; a release elsewhere (or another key) restores it.
  // MouseCheckPress: a press on Node's box (only the left button presses it).
  void MouseCheckPress(PVetraNode Node, bool LeftButton);
  // The left button's release: over the pressed node's row the change applies.
  void MouseCheckRelease(PVetraNode HitNode, bool OnItem);
  // The space bar on the focused node: True when the node has a check box (the key was used).
  bool KeyCheckPress();
  void KeyCheckRelease();
  // Another key while the space bar holds a box down.
  void CancelKeyCheck();
  // -- Moving nodes
  virtual bool DoNodeMoving(PVetraNode Node, PVetraNode Target);
  virtual void DoNodeMoved(PVetraNode Node);
  virtual bool DoNodeCopying(PVetraNode Node, PVetraNode Target);
  virtual void DoNodeCopied(PVetraNode Node);
  // The drag-expand timer: expands the collapsed drop target.
  virtual void DoDragExpand();
  // Rubber-band selection: the rectangle grows with the mouse (content coordinates).
  bool CalculateSelectionRect(int32_t X, int32_t Y);
  bool HandleDrawSelection(int32_t X, int32_t Y);
  virtual bool CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                       TAlignment Alignment, const TRect& OldRect, const TRect& NewRect);
  virtual bool CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                       TAlignment Alignment, const TRect& OldRect, const TRect& NewRect);
  // Whether a node shows nothing in a column (a cell that neighbouring content may span).
  virtual bool ColumnIsEmpty(PVetraNode /*Node*/, TColumnIndex /*Column*/) { return false; }

  // -- Header input reported to the owner (Sender is the header).
  virtual void DoHeaderMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoHeaderMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual bool DoHeaderDragging(TColumnIndex Column);
  virtual void DoBeforeColumnWidthTracking(TColumnIndex Column, TShiftState Shift);
  virtual bool DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P);
  virtual void DoAfterColumnWidthTracking(TColumnIndex Column);
  virtual void DoBeforeHeightTracking(TShiftState Shift);
  virtual bool DoHeightTracking(TPoint& P, TShiftState Shift);
  virtual void DoAfterHeightTracking();
  virtual bool DoColumnWidthDblClickResize(TColumnIndex Column, TPoint P, TShiftState Shift);
  virtual bool DoHeightDblClickResize(TPoint& P, TShiftState Shift);
  virtual void DoGetHeaderCursor(TCursor& Cursor);
  // Pops up the header's menu for a column at P; False when there is none.
  virtual bool DoHeaderPopupMenu(TColumnIndex /*Column*/, TPoint /*P*/) { return false; }

  // -- Window services: nothing to do until the control has a window.
  [[nodiscard]] virtual bool Focused() const { return false; }
  virtual void SendRedraw(bool /*Redraw*/) {}
  virtual void CancelHint() {}
  virtual void UpdateDesigner() {}
  virtual bool DoValidateCache();
  virtual void DoScroll(int32_t DeltaX, int32_t DeltaY);
  virtual void DoShowScrollBar(TScrollBarKind Bar, bool Show);
  // The window's scroll bar Bar shows Range against Page at Position (clamped to
  // 0..Range - Page); returns the position it took. Without a window nothing happens.
  virtual int32_t SetScrollBar(TScrollBarKind /*Bar*/, int32_t /*Range*/, int32_t /*Page*/,
                               int32_t Position, bool /*Enabled*/) {
    return Position;
  }
  [[nodiscard]] virtual bool ScrollBarVisible(TScrollBarKind /*Bar*/) const { return false; }
  // Moves the pixels of R by the deltas; the uncovered parts are repainted.
  virtual void ScrollWindowRect(int32_t /*DX*/, int32_t /*DY*/, const TRect& /*R*/) {}
  // The vertical bar's position while its thumb is dragged (tsThumbTracking).
  [[nodiscard]] virtual int32_t GetScrollTrackPosition(TScrollBarKind /*Bar*/) const { return 0; }
  void RebuildRootNodeIndicesCache();
  // Height of a horizontal scroll bar (the system metric); nothing without a window.
  [[nodiscard]] virtual int32_t HorizontalScrollBarHeight() const { return 0; }
  [[nodiscard]] virtual int32_t VerticalScrollBarWidth() const { return 0; }

  // -- Fields
  PVetraNode FRoot = nullptr;
  uint32_t FTotalInternalDataSize = 0;
  int32_t FNodeDataSize = -1;
  uint32_t FVisibleCount = 0;
  uint32_t FDefaultNodeHeight = 25;
  TVTDensity FDensity = TVTDensity::vdStandard;
  PVetraNode FNextNodeToSelect = nullptr;
  TNodeArray FSingletonNodeArray{nullptr};
  // The tree's states, by owner.
  TGestureStates FGesture{*this};
  TUpdateStates FUpdate{*this};
  TPaintStates FPaint{*this};
  uint32_t FUpdateCount = 0;
  uint32_t FChangeDelay = 0;
  PVetraNode FLastChangedNode = nullptr;
  PVetraNode FLastStructureChangeNode = nullptr;
  TChangeReason FLastStructureChangeReason = TChangeReason::crIgnore;
  int32_t FOperationCount = 0;
  uint32_t FRootCountWhileLoading = 0;
  int32_t FImagesWidth = 0;
  int32_t FStateImagesWidth = 0;
  std::string FEmptyListMessage;
  TVTTimerHost* FTimerHost = nullptr;
  bool FDestroying = false;
  bool FLoading = false;

  // Selection and focus.
  TNodeArray FSelection;
  uint32_t FSelectionCount = 0;
  PVetraNode FRangeAnchor = nullptr;
  int32_t FLastSelectionLevel = -1;
  PVetraNode FFocusedNode = nullptr;
  TColumnIndex FFocusedColumn = NoColumn;
  TNodeArray FTempNodeCache;
  uint32_t FTempNodeCount = 0;
  TIncrementalSearchState FSearch{*this};
  uint64_t FFreedNodeCount = 0;
  std::vector<PVetraNode*> FNodeWatches;
  TNodeStore FNodeStore;
  // Set by Sort: whether a child of the node just sorted may have children of its own.
  bool FSortedChildrenHaveChildren = true;
  // The children of the largest level a running sort ordered, in their new order. The walk
  // that rebuilds the position cache after the sort reads the rows it reaches next from here
  // ahead of time: their memory no longer follows their order. Held only while a sort runs.
  struct TSortedLevel {
    PVetraNode Parent = nullptr;
    TNodeScratch Nodes;
    size_t Count = 0;
    bool Keep = false;  // SortTree runs: the levels stay until its own cache walk ended
  };
  TSortedLevel FSortedLevel;
  void FetchAheadOfWalk(PVetraNode Node) const;
  TRect FNewSelRect;
  TRect FLastSelRect;
  TShiftState FDrawSelShiftState;

  // Nodes remembered by the input, hint, check-box and drag code.
  PVetraNode FCurrentHotNode = nullptr;
  TColumnIndex FHotColumn = NoColumn;
  bool FHotNodeButtonHit = false;
  TScrollDirections FScrollDirections;
  TCursor FCursor = TCursor::crDefault;
  TCursor FScreenCursor = TCursor::crDefault;
  uint64_t FAutoScrollStart = 0;
  PVetraNode FDropTargetNode = nullptr;
  PVetraNode FLastDropTarget = nullptr;
  PVetraNode FHintNode = nullptr;
  std::string FHint;
  PVetraNode FCheckNode = nullptr;
  PVetraNode FHeightTrackNode = nullptr;
  PVetraNode FLastClickNode = nullptr;
  TCheckState FPendingCheckState = TCheckState::csUncheckedNormal;
  uint32_t FCheckPropagationCount = 0;

  TVTHeader FHeader{*this};
  TCustomVetraTreeOptions FOptions;
  TScrollBarOptions FScrollBarOptions{*this};
  TVTColors FColors{*this};

  // Geometry, scrolling and the position cache.
  int32_t FWidth = 200;
  int32_t FHeight = 100;
  uint32_t FIndent = 18;
  int32_t FMargin = 4;
  int32_t FTextMargin = 4;
  uint32_t FAnimationDuration = 200;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  int32_t FSelectionCurveRadius = 0;
  TVTIncrementalSearch FIncrementalSearch = TVTIncrementalSearch::isNone;
  TRect FHeaderRect;
  int32_t FOffsetX = 0;
  int32_t FOffsetY = 0;
  int32_t FEffectiveOffsetX = 0;
  TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
  int32_t FRangeX = 0;
  int32_t FRangeY = 0;
  uint32_t FBottomSpace = 0;
  TCache FPositionCache;
  uint32_t FPositionCacheValidatedNodes = 0;
  // The visible index of each root child, by its sibling index.
  std::vector<uint32_t> FRootIndexCache;
  bool FRootIndexCacheDirty = true;

private:
  // A row's horizontal extent for the rubber band.
  struct TRowExtent {
    bool Simple = false;
    std::function<bool(const TRect&)> Horizontal;
    int32_t Left = 0;
    int32_t Right = 0;
  };
  bool CollectSelectedNodes(const TRect& OldRect, const TRect& NewRect,
                            const std::function<TRowExtent(PVetraNode)>& RowExtent);
  int32_t RowContentIndent(PVetraNode Node, TColumnIndex MainColumn);
  void ApplyInitStates(PVetraNode Node, const TVetraNodeInitStates& InitStates, bool WasFiltered);
  void DeleteNodeOfClearingParent(PVetraNode Node);
  // The scrolling after a toggle with children; True when the whole view is to be repainted
  // (Arbolith.Geometry.cpp).
  bool ScrollAfterToggle(PVetraNode Node, bool Expanded, int64_t HeightDelta, const TRect& Before);
  // The keyboard: one action per key (Arbolith.Selection.cpp).
  struct TKeyPress;
  using TKeyAction = void (TBaseVetraTree::*)(TKeyPress&);
  struct TKeyBinding {
    uint16_t Key;
    TKeyAction Action;
  };
  // The action of a command key (Navigation False) or a navigation key; nil when none.
  static const TKeyBinding* FindKeyBinding(uint16_t Key, bool Navigation);
  [[nodiscard]] bool RowsDeletedSince(const TKeyPress& Key) const;
  void KeyCancelDrawSelection(TKeyPress& Key);
  void KeySelectAll(TKeyPress& Key);
  void KeyExpandAll(TKeyPress& Key);
  void KeyCollapseAll(TKeyPress& Key);
  void KeyExpand(TKeyPress& Key);
  void KeyCollapse(TKeyPress& Key);
  void KeyMenu(TKeyPress& Key);
  void KeyHelp(TKeyPress& Key);
  void KeyParent(TKeyPress& Key);
  void KeyPage(TKeyPress& Key);
  void KeyHomeEnd(TKeyPress& Key);
  void KeyLeft(TKeyPress& Key);
  void KeyRight(TKeyPress& Key);
  void KeyUpDown(TKeyPress& Key);
  void KeyTab(TKeyPress& Key);
  void SortLevel(PVetraNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit);
  uint32_t StoreNodeHeight(PVetraNode Node, int64_t Value);
  PVetraNode FirstVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove, bool IncludeFiltered,
                              bool Init);
  PVetraNode NextVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove, bool Init);
  PVetraNode PreviousVisibleWalk(PVetraNode Node, bool ConsiderChildrenAbove, bool Init);
  [[nodiscard]] bool ChildrenAbove(bool ConsiderChildrenAbove) const;
  [[nodiscard]] bool IsRootOrNil(PVetraNode Node) const { return Node == nullptr || Node == FRoot; }
  // Where the user data starts in a node's block: behind the header and the internal areas.
  [[nodiscard]] size_t NodeDataOffset() const {
    return ((sizeof(TVetraNode) + 7u) & ~size_t{7}) + FTotalInternalDataSize;
  }
};

}  // namespace orv::arbolith
