// The tree as a widget: a scroll area whose viewport holds the header strip and the rows (the
// tree's client coordinates are the viewport's). Each Qt event goes straight to its handler
// (WMLButtonDown, WMKeyDown, ...), which lets the header see it first; the scroll bars mirror
// the tree's offsets.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>

class QMenu;
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "controls/tree/Arbolith.Canvas.h"
#include "controls/tree/Arbolith.Core.h"
#include "controls/tree/Arbolith.Rendering.h"

namespace orv::arbolith {

// What one PaintTree call paints.
enum class TVTInternalPaintOption : uint8_t {
  ipoColumnColor,
  ipoFocusRect,
  ipoSelection,
  ipoDropMark,
  ipoGridLines,
  ipoMainColumnOnly,
  ipoSelectedOnly,
};
using TVTInternalPaintOptions = TSet<TVTInternalPaintOption, 8>;

enum class TVTImageInfoIndex : uint8_t { imgNormal, imgState, imgCheck, imgOverlay };
enum class TItemEraseAction : uint8_t { eaColor, eaDefault, eaNone };
enum class TVTCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
enum class TVTLineMode : uint8_t { lmNormal, lmBands };
enum class TVTNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
enum class TVTLineType : uint8_t {
  ltNone,
  ltBottomRight,
  ltTopDown,
  ltTopDownRight,
  ltRight,
  ltTopRight,
  ltLeft,
  ltLeftBottom,
};
using TLineImage = std::vector<TVTLineType>;
enum class TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum class TCheckImageKind : uint8_t { ckLight, ckDark, ckSystem };
enum class TVTHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
enum class TDragMessage : uint8_t { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel };
enum class TVTDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };
enum class THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText };
using THeaderPaintElements = TSet<THeaderPaintElement, 8>;

class TCustomImageList;

// A user's registration at an image list: told when the list's pictures change and when the list
// goes away, so that a list freed before its user is never drawn from again. Unregisters itself
// when it ends first.
class TChangeLink {
public:
  TChangeLink() = default;
  ~TChangeLink();
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  // The list registered at, nil when none; registering at another list leaves the old one.
  [[nodiscard]] TCustomImageList* Sender() const { return FSender; }
  void SetSender(TCustomImageList* List);
  std::function<void()> OnChange;
  // The list is being freed (Sender is nil already).
  std::function<void(const TCustomImageList* Freed)> OnFree;

private:
  friend class TCustomImageList;
  TCustomImageList* FSender = nullptr;
};

// A list of same-sized images; each index may hold pictures at several resolutions, of which
// the one nearest the drawn size in device pixels is used.
class TCustomImageList {
public:
  TCustomImageList(int32_t Width, int32_t Height) : Width(Width), Height(Height) {}
  // Tells every registered link that the list goes.
  ~TCustomImageList();
  // A copy has the pictures, not the registrations; assigning tells the registered links.
  TCustomImageList(const TCustomImageList& Other);
  TCustomImageList& operator=(const TCustomImageList& Other);
  // Adds an image (one or more resolutions of the same picture); returns its index. The
  // registered links are told of the change.
  int32_t Add(const std::vector<QPixmap>& Resolutions);
  void RegisterChanges(TChangeLink& Link);
  void UnRegisterChanges(TChangeLink& Link);
  // Tells every registered link that the pictures changed.
  void Change();
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
  // The logical size drawn for a configured width (0: the list's own).
  [[nodiscard]] TSize ResolutionSize(int32_t ConfiguredWidth) const;
  void Draw(QPainter& Painter, int32_t X, int32_t Y, int32_t Index, TSize Size, bool Enabled) const;
  int32_t Width;
  int32_t Height;

private:
  std::vector<std::vector<QPixmap>> FImages;
  std::vector<TChangeLink*> FLinks;
};

// The check image list's picture for a box of that type and state: radio buttons 1..8,
// check boxes 9..20 (mixed 17..20 for both); -1 for ctNone.
[[nodiscard]] int32_t CheckImageIndex(TCheckType CheckType, TCheckState CheckState, bool Enabled, bool Hot);

struct TVTImageInfo {
  int32_t Index = -1;
  int32_t XPos = 0;
  int32_t YPos = 0;
  bool Ghosted = false;
  TCustomImageList* Images = nullptr;
};

// The cell being painted, handed to every cell operation.
struct TVTPaintInfo {
  TCanvas* Canvas = nullptr;
  TVTInternalPaintOptions PaintOptions;
  PVetraNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TColumnPosition Position = 0;
  TRect CellRect;
  TRect ContentRect;
  int32_t NodeWidth = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TBiDiMode BidiMode = TBiDiMode::bdLeftToRight;
  TPoint BrushOrigin;
  TVTImageInfo ImageInfo[4];
  TVTImageInfo& Image(TVTImageInfoIndex I) { return ImageInfo[static_cast<int>(I)]; }
};

class TVetraTreeColumn;
class TVetraTreeControl;

// What a hint shows: the tree, node and column it belongs to, how it is drawn, the owner-drawn
// size and a text that replaces the node's own hint (a column's hint).
struct TVTHintData {
  TVetraTreeControl* Tree = nullptr;
  PVetraNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TVTHintKind Kind = TVTHintKind::vhkText;
  TRect HintRect;
  std::string DefaultHint;
};

// One hint request for the point under the mouse: the cursor (client coordinates), the
// rectangle within which the hint stays (client coordinates), where the hint goes (screen),
// the widest it may be and its text. OwnHint: the tree's hint window shows it; otherwise the
// toolkit's plain tooltip.
struct THintInfo {
  TPoint CursorPos;
  TRect CursorRect;
  TPoint HintPos;
  int32_t HintMaxWidth = 0;
  std::string HintStr;
  bool OwnHint = false;
  TVTTooltipLineBreakStyle LineBreakStyle = TVTTooltipLineBreakStyle::hlbDefault;
};

// The tree's hint window: a tool-tip window of its own, so that a cell's tooltip can lie
// exactly over the clipped text in the cell's font, and owner-drawn hints can be painted.
class TVetraTreeHintWindow : public QWidget {
public:
  explicit TVetraTreeHintWindow(TVetraTreeControl& Tree);
  TVTHintData HintData;
  // The window's size for Hint: the owner's size for an owner-drawn hint, else the text's
  // extent in the window's font (at most MaxWidth wide when that is above 0, wrapped then).
  TRect CalcHintRect(int32_t MaxWidth, const std::string& Hint, const TVTHintData& Data);
  // Shows Hint in R (screen coordinates).
  void ActivateHint(const TRect& R, const std::string& Hint);
  [[nodiscard]] const std::string& Text() const { return FText; }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  TVetraTreeControl& FTree;
  std::string FText;
  bool FWrap = false;
};

struct THeaderPaintInfo {
  TCanvas* TargetCanvas = nullptr;
  TVetraTreeColumn* Column = nullptr;
  TRect PaintRect;
  TRect TextRect;
  bool IsHover = false;
  bool IsPressed = false;
  bool IsEnabled = false;
  bool ShowGlyph = false;
  bool ShowSortGlyph = false;
  bool ShowRightBorder = false;
  TVTDropMarkMode DropMark = TVTDropMarkMode::dmmNone;
  TPoint GlyphPos;
  TPoint SortGlyphPos;
};

class TVetraTreeControl : public QAbstractScrollArea, public TBaseVetraTree {
public:
  explicit TVetraTreeControl(QWidget* Parent = nullptr);
  ~TVetraTreeControl() override;
  // Also copies what lives on the widget: check pictures, drag mode, hints, fonts and images.
  void Assign(const TBaseVetraTree& Source) override;

  [[nodiscard]] bool HandleAllocated() const override { return true; }
  [[nodiscard]] TRect GetWindowClientRect() const override;
  [[nodiscard]] int32_t Scale96ToFont(int32_t Value) const override;
  void InvalidateRect(const TRect* R) override;
  void UpdateWindowNow() override;
  // Rows at least as tall as the text "Tg" in the control's font.
  void AutoScale() override;
  // -- Mouse input and hit testing. Client coordinates include the header strip at the top.
  struct THitInfo {
    PVetraNode HitNode = nullptr;
    THitPositions HitPositions;
    TColumnIndex HitColumn = NoColumn;
    TPoint HitPoint;
  };
  virtual void GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo);
  virtual void DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment);
  virtual void DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right, TAlignment Alignment);
  std::function<void(TVetraTreeControl& Sender, const THitInfo& HitInfo)> OnNodeClick;
  std::function<void(TVetraTreeControl& Sender, const THitInfo& HitInfo)> OnNodeDblClick;
  std::function<void(TVetraTreeControl& Sender, TColumnIndex Column, TShiftState Shift)> OnColumnClick;
  std::function<void(TVetraTreeControl& Sender, TColumnIndex Column, TShiftState Shift)> OnColumnDblClick;
  // Row height tracking: dragging a row's edge in a fixed column (toNodeHeightResize).
  std::function<void(TVetraTreeControl& Sender, TPoint P, PVetraNode Node, TColumnIndex Column, bool& Allowed)>
      OnCanSplitterResizeNode;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, TShiftState Shift,
                     TPoint& TrackPoint, TPoint P, bool& Allowed)>
      OnNodeHeightTracking;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, TShiftState Shift, TPoint P,
                     bool& Allowed)>
      OnNodeHeightDblClickResize;
  std::function<void(TVetraTreeControl& Sender, TCursor& Cursor)> OnGetCursor;
  std::function<void(TVetraTreeControl& Sender)> OnMouseEnter;
  std::function<void(TVetraTreeControl& Sender)> OnMouseLeave;
  bool CanSplitterResizeNode(TPoint P, PVetraNode Node, TColumnIndex Column);
  // The application's help: shows the help for a context (F1). Parent widgets name their help
  // context in the dynamic property "HelpContext".
  static inline std::function<void(int32_t Context)> ShowApplicationHelp;
  // The edit actions the tree carries out for an owner's standard Select All or Delete command:
  // select every node, also those not shown, or delete the selected ones. No key of the tree's
  // own reaches them: Ctrl+A selects the rows shown and Delete deletes nothing, so a row the user
  // cannot see is never taken by a key press.
  enum class TVTEditAction : uint8_t { eaSelectAll, eaDelete };
  // True when the tree took the action.
  virtual bool ExecuteAction(TVTEditAction Action);
  // The header's own menu (not owned; nil once freed); without it a right click in the header
  // asks DoGetPopupMenu.
  QPointer<QMenu> HeaderPopupMenu;
  // The menu for a node (nil: none, as in the header) and column at a client position: nil
  // without OnGetPopupMenu. For a node the handler is asked for the node, then for each parent
  // in turn (same column), until it gives a menu, clears AskParent or the top level is passed.
  // Without a node it is asked once, for no column.
  virtual QMenu* DoGetPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position);
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, TPoint Position,
                     bool& AskParent, QMenu*& PopupMenu)>
      OnGetPopupMenu;
  // The tree's own menu (not owned; nil once freed): a right click shows it instead of asking
  // DoGetPopupMenu.
  QPointer<QMenu> PopupMenu;
  // Whether a right click opens a menu there: the tree's own, or one DoGetPopupMenu gives. A right
  // press then neither drags rows nor drops a multiple selection.
  virtual bool HasPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position);
  bool DoHeaderPopupMenu(TColumnIndex Column, TPoint P) override;
  // dmAutomatic: a press on a selected row may start a drag, so a multiple selection is kept
  // until the release.
  enum class TDragMode : uint8_t { dmManual, dmAutomatic };
  TDragMode DragMode = TDragMode::dmManual;
  // Pixels the mouse must move before a pressed button starts a rectangle selection.
  int32_t DragThreshold = 5;

  // -- Painting
  // Paints the part UpdateRect of the client area (header and rows) on Painter, whose device
  // may be the viewport or any image with its own device pixel ratio.
  void PaintWindow(QPainter& Painter, const TRect& UpdateRect);
  virtual void PaintTree(TCanvas& TargetCanvas, TRect Window, TPoint Target, TVTInternalPaintOptions PaintOptions);
  // The header: the scrolled part, then the fixed columns over it.
  void PaintHeader(TCanvas& Canvas, const TRect& R, int32_t HOffset);
  void RepaintNode(PVetraNode Node);
  // The rubber band: blended in the selection colours (smBlendedRectangle or with themes), else a
  // dotted gray frame. SelectionRect is moved left by WindowOrgX and drawn within TargetRect.
  enum class TVTDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
  TVTDrawSelectionMode DrawSelectionMode = TVTDrawSelectionMode::smDottedRectangle;
  virtual void PaintSelectionRectangle(TCanvas& Target, int32_t WindowOrgX, const TRect& SelectionRect,
                                       const TRect& TargetRect);
  [[nodiscard]] double ScaleFactor() const { return FScaleFactor; }
  [[nodiscard]] TSize GetButtonSize() const;
  virtual int32_t DetermineLineImageAndSelectLevel(PVetraNode Node, TLineImage& LineImage);
  void CalculateVerticalAlignments(bool ShowImages, bool ShowStateImages, PVetraNode Node, int32_t& VAlign,
                                   int32_t& VButtonAlign);
  bool ColumnIsEmpty(PVetraNode Node, TColumnIndex Column) override;
  TPoint DoGetCellContentMargin(PVetraNode Node, TColumnIndex Column, int MarginType = 0) override;
  void ApplyCellContentMargin(PVetraNode Node, TColumnIndex Column, TRect& R) override;
  [[nodiscard]] TTreeRenderer& Renderer() { return *FRenderer; }
  // A canvas in the tree's font for measuring outside painting (the control's own canvas).
  TCanvas& MeasureCanvas();

  // Images (lists not owned); setting another list repaints. The tree registers at each list
  // it shows: a change of its pictures repaints, and a list freed first is let go (the
  // property reads nil again).
  [[nodiscard]] TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  [[nodiscard]] TCustomImageList* GetStateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* Value);
  [[nodiscard]] TCustomImageList* GetHeaderImages() const { return FHeaderImages; }
  void SetHeaderImages(TCustomImageList* Value);
  // A registered image list's pictures changed: repaints unless the tree is going.
  void ImageListChange();
  // A list the tree shows is being freed: the properties that name it read nil.
  void Notification(const TCustomImageList* Removed);
  bool HasImage(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column) override;
  [[nodiscard]] TSize GetNodeImageSize(PVetraNode Node) override;
  [[nodiscard]] int32_t GetRealImagesWidth() const;
  [[nodiscard]] int32_t GetRealImagesHeight() const;
  [[nodiscard]] int32_t GetRealStateImagesWidth() override;
  [[nodiscard]] int32_t GetRealStateImagesHeight() const;
  [[nodiscard]] bool HasImages() const override { return FImages != nullptr; }
  [[nodiscard]] bool HasStateImages() const override { return FStateImages != nullptr; }

  // -- Check boxes: pictures from a shared light or dark list, or drawn by the style (ckSystem).
  [[nodiscard]] TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
  void SetCheckImageKind(TCheckImageKind Value);
  [[nodiscard]] TCustomImageList* CheckImages() const { return FCheckImages; }
  // The list shared by every tree for Kind, made on first use; nil for ckSystem.
  virtual TCustomImageList* GetCheckImageListFor(TCheckImageKind Kind);
  // The picture index of a node's box (its own type and state, hot and enabled states), or of
  // the given type and state without a node; -1 for ctNone.
  virtual int32_t GetCheckImage(PVetraNode Node, TCheckType CheckType = TCheckType::ctNone,
                                TCheckState CheckState = TCheckState::csUncheckedNormal, bool Enabled = true);
  [[nodiscard]] int32_t GetRealCheckImagesWidth() override;
  [[nodiscard]] int32_t GetRealCheckImagesHeight();
  [[nodiscard]] bool HasCheckImages() const override {
    return FCheckImages != nullptr || FCheckImageKind == TCheckImageKind::ckSystem;
  }
  virtual void PaintCheckImage(TCanvas& Canvas, const TVTImageInfo& ImageInfo, bool Selected);

  // Painting properties
  // How expand buttons are drawn. It reads bsRectangle until set, while the renderer starts
  // with triangles: a new tree shows triangles.
  [[nodiscard]] TVTButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TVTButtonStyle Value);
  // Tree lines as dotted lines or as bands; a change repaints.
  [[nodiscard]] TVTLineMode GetLineMode() const { return FLineMode; }
  void SetLineMode(TVTLineMode Value);
  // Where images and buttons sit in a row higher than they are (the node's Align); a change repaints.
  [[nodiscard]] TVTNodeAlignment GetNodeAlignment() const { return FNodeAlignment; }
  void SetNodeAlignment(TVTNodeAlignment Value);
  TDropMode LastDropMode = TDropMode::dmNowhere;
  void SetDropTargetNode(PVetraNode Node) { FDropTargetNode = Node; }

  // -- Hints: the column's hint over the header; over a row the control's hint, the node's
  // hint or (hmTooltip) the whole text of a clipped cell placed over the cell's text.
  TVTHintMode HintMode = TVTHintMode::hmTooltip;
  bool ShowHint = true;
  // Answers the hint request for HintInfo.CursorPos: 0 when a hint is to be shown, 1 if not.
  int32_t CMHintShow(THintInfo& HintInfo);
  virtual TVTHintKind DoGetHintKind(PVetraNode Node, TColumnIndex Column);
  virtual void DoGetHintSize(PVetraNode Node, TColumnIndex Column, TRect& R);
  virtual void DoDrawHint(TCanvas& Canvas, PVetraNode Node, const TRect& R, TColumnIndex Column);
  // The hint window, made on first use; nil until then.
  [[nodiscard]] TVetraTreeHintWindow* HintWindow() const { return FHintWindow.get(); }
  // Hides a showing hint.
  void CancelHint() override;
  [[nodiscard]] const TRect& LastHintRect() const { return FLastHintRect; }
  // The font a cell's text is painted in (a tooltip shows the text in it).
  virtual QFont CellFont(PVetraNode Node, TColumnIndex Column);
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, TVTHintKind& Kind)>
      OnGetHintKind;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, TRect& R)> OnGetHintSize;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, const TRect& R,
                     TColumnIndex Column)>
      OnDrawHint;

  // -- Drag and drop. Rows are dragged within and between trees of this program by the tree's
  // own drag manager: a press that may drag leaves tsDragPending, moving the mouse past
  // DragThreshold starts the drag, the tree under the mouse tracks the drop target and mode
  // and asks OnDragOver, the release drops (OnDragDrop) where the last move was accepted, and
  // Escape cancels.
  using TVTDragAllowedEvent =
      std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, bool& Allowed)>;
  using TVTDragOverEvent =
      std::function<void(TVetraTreeControl& Sender, TVetraTreeControl* Source, TShiftState Shift, TDragState State,
                         TPoint Pt, TDropMode Mode, bool& Accept)>;
  using TVTDragDropEvent = std::function<void(TVetraTreeControl& Sender, TVetraTreeControl* Source,
                                              TShiftState Shift, TPoint Pt, TDropMode Mode)>;
  TVTDragAllowedEvent OnDragAllowed;
  TVTDragOverEvent OnDragOver;
  TVTDragDropEvent OnDragDrop;
  [[nodiscard]] PVetraNode DropTargetNode() const { return FDropTargetNode; }
  [[nodiscard]] PVetraNode LastDropTarget() const { return FLastDropTarget; }
  // The sorted selection while a drag started by this tree runs (the rows being dragged).
  [[nodiscard]] const TNodeArray& DragSelection() const { return FDragSelection; }
  // The drop position relative to the node under P (client coordinates).
  virtual TDropMode DetermineDropMode(TPoint P, THitInfo& HitInfo, TRect& NodeRect);
  // One drag message of the drag manager for this tree as drop target (P in client
  // coordinates); returns whether the tree accepts the drag there.
  bool DoDragMsg(TDragMessage DragMsg, TPoint P, TVetraTreeControl* Source, TShiftState Shift);
  // Paints the mark of dmAbove and dmBelow along the row's top or bottom edge.
  virtual void DoPaintDropMark(TCanvas& Canvas, PVetraNode Node, const TRect& R);
  // The arrow of a column being dropped left or right of header cell R.
  virtual void DrawColumnDropMark(TCanvas& Canvas, const TRect& R, TVTDropMarkMode Mode);
  // The header column the mouse would drop a dragged column before (True) or after.
  bool HeaderDropBefore = false;

  // -- Painting events
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas)> OnBeforePaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas)> OnAfterPaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, const TRect& ItemRect,
                     bool& CustomDraw)>
      OnBeforeItemPaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, const TRect& ItemRect)>
      OnAfterItemPaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                     TVTCellPaintMode CellPaintMode, const TRect& CellRect, TRect& ContentRect)>
      OnBeforeCellPaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                     const TRect& CellRect)>
      OnAfterCellPaint;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, const TRect& R, bool& Handled)> OnPaintBackground;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, const TRect& ItemRect,
                     TColor& ItemColor, TItemEraseAction& EraseAction)>
      OnBeforeItemErase;
  std::function<void(TVetraTreeControl& Sender, TCanvas& Canvas, PVetraNode Node, const TRect& ItemRect)>
      OnAfterItemErase;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                     bool& Ghosted, int32_t& ImageIndex)>
      OnGetImageIndex;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                     bool& Ghosted, int32_t& ImageIndex, TCustomImageList*& ImageList)>
      OnGetImageIndexEx;
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TColumnIndex Column, bool& IsEmpty)>
      OnGetCellIsEmpty;
  // A text describing a cell's image (for assistive tools); empty without a handler.
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                     std::string& ImageText)>
      OnGetImageText;
  virtual void DoGetImageText(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column, std::string& ImageText);
  std::function<void(TVetraTreeControl& Sender, PVetraNode Node, int32_t Level, int32_t& PosX)>
      OnBeforeDrawTreeLine;
  std::function<void(TVTHeader& Sender, TCanvas& Canvas, TVetraTreeColumn& Column, const TRect& R, bool Hover,
                     bool Pressed, TVTDropMarkMode DropMark)>
      OnHeaderDraw;
  std::function<void(TVTHeader& Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements)>
      OnHeaderDrawQueryElements;
  std::function<void(TVTHeader& Sender, THeaderPaintInfo& PaintInfo, const THeaderPaintElements& Elements)>
      OnAdvancedHeaderDraw;

protected:
  int32_t SetScrollBar(TScrollBarKind Bar, int32_t Range, int32_t Page, int32_t Position,
                       bool Enabled) override;
  [[nodiscard]] bool ScrollBarVisible(TScrollBarKind Bar) const override;
  void DoShowScrollBar(TScrollBarKind Bar, bool Show) override;
  void ScrollWindowRect(int32_t DX, int32_t DY, const TRect& R) override;
  [[nodiscard]] int32_t GetScrollTrackPosition(TScrollBarKind Bar) const override;
  [[nodiscard]] int32_t HorizontalScrollBarHeight() const override;
  [[nodiscard]] int32_t VerticalScrollBarWidth() const override;
  void SendRedraw(bool Redraw) override;
  [[nodiscard]] bool Focused() const override { return hasFocus(); }

  bool viewportEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void Beep() override;
  // -- Input handlers, called by the Qt event handlers above. Modifiers are the toolkit's
  // modifier bits, positions client coordinates. The header sees mouse, key and focus input
  // first and may take it; then the input hides a stale hint, a drag sees it, then the tree.
  void WMLButtonDown(uint32_t Modifiers, TPoint Pos);
  void WMLButtonUp(uint32_t Modifiers, TPoint Pos);
  void WMLButtonDblClk(uint32_t Modifiers, TPoint Pos);
  void WMRButtonDown(uint32_t Modifiers, TPoint Pos);
  void WMRButtonUp(uint32_t Modifiers, TPoint Pos);
  void WMRButtonDblClk(uint32_t Modifiers, TPoint Pos);
  void WMMButtonDown(uint32_t Modifiers, TPoint Pos);
  void WMMButtonUp(uint32_t Modifiers, TPoint Pos);
  void WMMButtonDblClk(uint32_t Modifiers, TPoint Pos);
  // True when the move was the tree's business (the header's, a drag's or its own).
  bool WMMouseMove(uint32_t Modifiers, TPoint Pos);
  // The wheel's vertical and sideways deltas (1/8 degree, positive towards the content's start).
  void CMMouseWheel(uint32_t Modifiers, int32_t WheelDelta, int32_t HorizontalDelta = 0);
  void CMMouseEnter();
  void WMSize();
  // The header's share of an input: True when the header took it.
  bool HeaderHandles(TVTMessageKind Kind, TPoint Pos = {}, uint32_t Modifiers = 0, int32_t Key = 0);
  void MouseButtonDown(TVTMessageKind Kind, TShiftStateItem Button, TVetraTreeState State, bool Select,
                       uint32_t Modifiers, TPoint Pos);
  void MouseButtonDblClk(TVTMessageKind Kind, TVetraTreeState State, bool Select, uint32_t Modifiers, TPoint Pos);
  // The indentation of a node in front of its cell content (only the main column is indented).
  [[nodiscard]] int32_t HitIndentWidth(PVetraNode Node, bool MainColumn) const;
  virtual void HandleMouseDown(TShiftState Keys, TPoint Pos, THitInfo& HitInfo);
  virtual void HandleMouseUp(TShiftState Keys, const THitInfo& HitInfo);
  virtual void HandleMouseDblClick(TShiftState Keys, TPoint Pos, const THitInfo& HitInfo);
  // Mouse moves over the rows: cursor, row height tracking, the rubber band, auto-scroll and hot
  // tracking. True when the move was the tree's own business.
  virtual bool MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void HandleHotTrack(int32_t X, int32_t Y);
  void UpdateHotTrackAfterScroll() override;
  void changeEvent(QEvent* Event) override;
  void InvalidateSelectionRect();
  virtual void DoNodeClick(const THitInfo& HitInfo);
  virtual void DoNodeDblClick(const THitInfo& HitInfo);
  virtual void DoColumnClick(TColumnIndex Column, TShiftState Shift);
  virtual void DoColumnDblClick(TColumnIndex Column, TShiftState Shift);
  virtual bool DoNodeHeightTracking(PVetraNode Node, TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint,
                                    TPoint P);
  virtual bool DoNodeHeightDblClickResize(PVetraNode Node, TColumnIndex Column, TShiftState Shift, TPoint P);
  virtual void DoGetCursor(TCursor& Cursor);
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  void DoPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) override;
  [[nodiscard]] int32_t ParentHelpContext() const override;
  void ShowHelpContext(int32_t Context) override;
  // -- Drag and drop
  virtual bool DoBeforeDrag(PVetraNode Node, TColumnIndex Column);
  virtual bool DoDragOver(TVetraTreeControl* Source, TShiftState Shift, TDragState State, TPoint Pt, TDropMode Mode);
  virtual void DoDragDrop(TVetraTreeControl* Source, TShiftState Shift, TPoint Pt, TDropMode Mode);
  // The press that may start a drag (the drag begins past the threshold).
  void BeginDrag(TPoint Pos);
  // The tree's tracking step of a drag over it.
  void DragOver(TVetraTreeControl* Source, TShiftState Shift, TDragState State, TPoint P);
  void DragLeave();
  // Ends the drag states; the button's release then ends the gesture as usual.
  void DragFinished();
  // The drag manager's view of the input while a drag is pending or running: a move (True when
  // the drag used it up), a button's release, a key press (True when used up) and focus loss.
  bool DragMouseMove(TPoint Pos);
  void DragButtonUp(TPoint Pos);
  bool DragKeyDown(int Key);
  // The drag ends without a drop (the focus or the mouse was taken away).
  void DragCancelled();
  // A menu request at a client position: shows the tree's own menu (PopupMenu), unless the
  // position is in the header or a menu was shown for the click already.
  void WMContextMenu(TPoint Pos);
  // The mouse was taken away mid-press: the keyboard focus went elsewhere, a modal window or
  // another window became active, or a grab took the release. What the press started (a drag,
  // a rubber band, auto-scrolling, row height or header tracking, a pressed check box) ends as
  // if the button had been let go where nothing happens.
  void WMCancelMode();
  // Whether a press is being followed whose continuation needs the button held.
  [[nodiscard]] bool FollowsPress() const;
  bool event(QEvent* Event) override;
  void CMMouseLeave();
  void DoEnter();
  void SetCursor(TCursor Value) override;
  void SetScreenCursor(TCursor Value) override;
  [[nodiscard]] TPoint GetCursorClientPos() const override { return FLastMousePos; }
  // Fields of the mouse handling.
  TColumnIndex FHeightTrackColumn = NoColumn;
  TPoint FHeightTrackPoint;
  TPoint FLastClickPos;
  TPoint FLastMousePos;
  // The node whose hint may stay while the mouse moves (only compared, never followed).
  PVetraNode FLastHintNode = nullptr;
  // A hint request at a client position: shows the hint of what is there, or hides the hint.
  void WMHelp(TPoint Pos);
  // A press, key, wheel turn or focus loss hides a hint that is showing.
  void HideHintOnInput();
  void DoFreeNode(PVetraNode Node) override;
  void scrollContentsBy(int DX, int DY) override;
  void timerEvent(QTimerEvent* Event) override;

  // -- Cell painting steps (the string tree adds its text in DoPaintNode)
  virtual void DoPaintNode(TVTPaintInfo& /*PaintInfo*/) {}
  virtual void AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty);
  void InitializeFirstColumnValues(TVTPaintInfo& PaintInfo);
  void AdjustCoordinatesByIndent(TVTPaintInfo& PaintInfo, int32_t Indent);
  void ClearNodeBackground(const TVTPaintInfo& PaintInfo, bool UseBackground, TRect R);
  virtual void PrepareCell(TVTPaintInfo& PaintInfo, int32_t WindowOrgX, int32_t MaxWidth);
  void AdjustImageBorder(int32_t ImageWidth, int32_t ImageHeight, TBiDiMode BidiMode, int32_t VAlign, TRect& R,
                         TVTImageInfo& ImageInfo);
  void GetImageIndex(TVTPaintInfo& Info, TVTImageKind Kind, TVTImageInfoIndex InfoIndex, TCustomImageList* DefImages);
  TCustomImageList* DoGetImageIndex(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column, bool& Ghosted,
                                    int32_t& Index);
  virtual void PaintTreeLines(const TVTPaintInfo& PaintInfo, int32_t VAlignment, int32_t IndentSize,
                              const TLineImage& LineImage);
  void DrawLineImage(const TVTPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                     TVTLineType Style, bool Reverse);
  virtual void DrawDottedHLine(const TVTPaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top);
  virtual void DrawDottedVLine(const TVTPaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left);
  virtual void PaintNodeButton(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, const TRect& R,
                               int32_t ButtonX, int32_t ButtonY, TBiDiMode BidiMode);
  virtual void PaintImage(TVTPaintInfo& PaintInfo, TVTImageInfoIndex ImageInfoIndex, bool DoOverlay);
  void DoBeforeCellPaint(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, TVTCellPaintMode Mode,
                         const TRect& CellRect, TRect& ContentRect);
  [[nodiscard]] TColor GetBackgroundColor() const { return GetBrushColor(); }

private:
  // The phases of PaintTree, over one record of the call's state.
  struct TTreePaintPass;
  PVetraNode BeginPaintPass(TTreePaintPass& Pass);
  void PaintRow(TTreePaintPass& Pass, PVetraNode Node);
  void PrepareRowImage(TTreePaintPass& Pass);
  void PaintRowCells(TTreePaintPass& Pass, PVetraNode Node);
  void PaintCell(TTreePaintPass& Pass, PVetraNode Node, TVetraTreeColumn* Column, bool IsMainColumn);
  void CopyRowToTarget(TTreePaintPass& Pass);
  void PaintBelowRows(TTreePaintPass& Pass);
  void PaintSelectionBand(TTreePaintPass& Pass);
  void PaintEmptyListMessage(TTreePaintPass& Pass);
  void PaintHeaderPart(TCanvas& TargetCanvas, TRect R, TPoint Target, int32_t RTLOffset);
  void PaintHeaderCell(TCanvas& Canvas, THeaderPaintInfo& Info, TVetraTreeColumn& Column, bool AdvancedOwnerDraw,
                       bool OwnerDraw, uint32_t NormalEdge, uint32_t NormalFlags, uint32_t PressedEdge,
                       uint32_t PressedFlags);
  void ComputeHeaderLayout(TCanvas& DC, TVetraTreeColumn& Column, const TRect& Client, bool UseHeaderGlyph,
                           bool UseSortGlyph, TPoint& GlyphPos, TPoint& SortGlyphPos, TSize& SortGlyphSize,
                           TRect& TextBounds, uint32_t DrawFormat);
  void DrawButtonText(TCanvas& DC, const std::string& Caption, TRect Bounds, bool Enabled, bool Hot,
                      uint32_t DrawFormat, bool WrapCaption);

  double FScaleFactor = 1.0;
  TRect FUpdateRect;
  TCheckImageKind FCheckImageKind = TCheckImageKind::ckSystem;
  std::unique_ptr<TVetraTreeHintWindow> FHintWindow;
  TVTHintData FHintData;
  TRect FLastHintRect;
  // The drag this tree started: where the press was, the tree under the mouse and whether it
  // accepted the last move.
  TNodeArray FDragSelection;
  TPoint FDragStart;
  TPoint FLastDragPos;
  QPointer<TVetraTreeControl> FDragTarget;  // cleared when that tree goes away
  bool FDragAccepted = false;
  bool FDragRunning = false;
  void StartDragging(TPoint P);
  void EndDrag(bool Drop, TPoint P);
  TVetraTreeControl* DragTargetAt(TPoint P, TPoint& TargetP);
  TCustomImageList* FCheckImages = nullptr;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
  TCustomImageList* FHeaderImages = nullptr;
  TChangeLink FImageChangeLink;
  TChangeLink FStateChangeLink;
  TChangeLink FHeaderImageChangeLink;
  void LinkImageList(TChangeLink& Link, TCustomImageList* List);
  TVTButtonStyle FButtonStyle = TVTButtonStyle::bsRectangle;
  TVTLineMode FLineMode = TVTLineMode::lmNormal;
  TVTNodeAlignment FNodeAlignment = TVTNodeAlignment::naProportional;
  std::unique_ptr<TTreeRenderer> FRenderer;
  QImage FMeasureImage{1, 1, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<QPainter> FMeasurePainter;
  std::unique_ptr<TCanvas> FMeasureCanvas;

  void ScrollBarMoved(TScrollBarKind Bar, int Value);
  std::unique_ptr<TVTWindowTimerHost> FTimers;
  // Wheel deltas not yet scrolled by, per direction (see CMMouseWheel).
  int64_t FWheelRemainderX = 0;
  int64_t FWheelRemainderY = 0;
  bool FSettingScrollBar = false;
};

}  // namespace orv::arbolith
