// The tree body's painting: each visible row of the window is painted cell by cell into a row
// image at the device pixel ratio and copied to the target, then the space below the rows and
// the empty-list message. Coordinates inside a row image are tree coordinates (the image's
// origin is the window's left edge), so cells, lines and images need no translation.
#include <QApplication>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

#include "controls/tree/Arbolith.Control.h"
#include "controls/tree/Arbolith.Themes.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum TVTPaintOption;
using enum TVTMiscOption;
using enum TVTSelectionOption;
using enum TVTAutoOption;
using enum TVTInternalPaintOption;
using enum TVTLineType;
using enum TVTColumnOption;
using enum TVTHeaderOption;

namespace {

// Rounded to the nearest integer, halves to the even neighbour.
int32_t Nearest(double V) { return static_cast<int32_t>(std::lrint(V)); }
// The device pixel a logical edge falls in, and the first device pixel after an edge.
int32_t FloorDev(double V) { return static_cast<int32_t>(std::floor(V + 1e-9)); }
// The small tolerance here and in FloorDev absorbs rounding errors of the multiplication by the
// ratio: 33.0000000001 ends at 33 and not at 34, which would add a device row.
int32_t CeilDev(double V) { return static_cast<int32_t>(std::ceil(V - 1e-9)); }

// Any mode other than bdLeftToRight counts as right to left, including those that differ just in
// alignment or scroll bar side.
bool IsRTL(TBiDiMode Mode) { return Mode != TBiDiMode::bdLeftToRight; }

}  // namespace

// ---- Image lists ------------------------------------------------------------------------

TChangeLink::~TChangeLink() { SetSender(nullptr); }

// RegisterChanges and UnRegisterChanges keep FSender and the list's FLinks in step, so nothing is
// assigned here. nullptr detaches the link, which is how the destructor uses it.
void TChangeLink::SetSender(TCustomImageList* List) {
  if (List == FSender) return;
  if (FSender != nullptr) FSender->UnRegisterChanges(*this);
  if (List != nullptr) List->RegisterChanges(*this);
}

TCustomImageList::~TCustomImageList() {
  // A link's handler may unregister others: each link is taken off the list before it is told.
  while (!FLinks.empty()) {
    TChangeLink* link = FLinks.back();
    FLinks.pop_back();
    // With FSender already cleared, a handler that calls SetSender(nullptr) finds nothing to do
    // and does not touch the list being destroyed.
    link->FSender = nullptr;
    if (link->OnFree) link->OnFree(this);
  }
}

// The copy takes the pictures but not the links: those stay registered with the list they were
// made for.
TCustomImageList::TCustomImageList(const TCustomImageList& Other)
    : Width(Other.Width), Height(Other.Height), FImages(Other.FImages) {}

TCustomImageList& TCustomImageList::operator=(const TCustomImageList& Other) {
  if (this == &Other) return *this;
  Width = Other.Width;
  Height = Other.Height;
  FImages = Other.FImages;
  // The links of this list stay and are told, since the pictures they show have been replaced.
  Change();
  return *this;
}

// A link belongs to one list at a time, so it leaves its old list first. Registering twice with
// the same list is ignored; otherwise FLinks would hold it twice and one erase would leave a stale
// entry.
void TCustomImageList::RegisterChanges(TChangeLink& Link) {
  if (Link.FSender == this) return;
  if (Link.FSender != nullptr) Link.FSender->UnRegisterChanges(Link);
  FLinks.push_back(&Link);
  Link.FSender = this;
}

void TCustomImageList::UnRegisterChanges(TChangeLink& Link) {
  if (Link.FSender != this) return;
  // FSender equal to this means the link is in FLinks, so the search finds it and erase gets a
  // valid position.
  FLinks.erase(std::find(FLinks.begin(), FLinks.end(), &Link));
  Link.FSender = nullptr;
}

void TCustomImageList::Change() {
  // A handler may register or unregister links (a tree it frees takes its links along): each
  // link is told only while it is still registered.
  const std::vector<TChangeLink*> links = FLinks;
  for (TChangeLink* link : links)
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end() && link->OnChange) link->OnChange();
}

// One entry holds the same picture in several pixel sizes; Draw picks among them. The result is
// the index of the new entry.
int32_t TCustomImageList::Add(const std::vector<QPixmap>& Resolutions) {
  FImages.push_back(Resolutions);
  Change();
  return Count() - 1;
}

// Gives the drawn size in logical pixels. A configured width scales the height along: a 16 by 12
// list configured to 32 gives 32 by 24. Zero or less means the list's own size, and a list without
// a width cannot be scaled.
TSize TCustomImageList::ResolutionSize(int32_t ConfiguredWidth) const {
  if (ConfiguredWidth <= 0 || Width <= 0) return {Width, Height};
  return {ConfiguredWidth, MulDiv(Height, ConfiguredWidth, Width)};
}

void TCustomImageList::Draw(QPainter& Painter, int32_t X, int32_t Y, int32_t Index, TSize Size, bool Enabled) const {
  if (Index < 0 || Index >= Count() || FImages[static_cast<size_t>(Index)].empty()) return;
  // The resolution whose pixel width comes nearest the drawn width in device pixels.
  const double scale = Painter.device() != nullptr ? Painter.device()->devicePixelRatioF() : 1.0;
  // A picture 16 wide on a screen with ratio 2 wants 32 device pixels, so a 32-pixel version beats
  // a 16-pixel one. On a tie the earlier version stays, as the comparison is strict.
  const double wanted = Size.cx * scale;
  const QPixmap* best = nullptr;
  for (const QPixmap& p : FImages[static_cast<size_t>(Index)])
    if (best == nullptr || std::abs(p.width() - wanted) < std::abs(best->width() - wanted)) best = &p;
  Painter.save();
  // Disabled pictures are drawn half transparent; save and restore keep the opacity and the render
  // hint from reaching later drawing.
  if (!Enabled) Painter.setOpacity(0.5);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  Painter.drawPixmap(QRectF(X, Y, Size.cx, Size.cy), *best, QRectF(best->rect()));
  Painter.restore();
}

// ---- Image placement ------------------------------------------------------------------------

int32_t TVetraTreeControl::GetRealImagesWidth() const {
  return FImages != nullptr ? FImages->ResolutionSize(FImagesWidth).cx : 0;
}
int32_t TVetraTreeControl::GetRealImagesHeight() const {
  return FImages != nullptr ? FImages->ResolutionSize(FImagesWidth).cy : 0;
}
int32_t TVetraTreeControl::GetRealStateImagesWidth() {
  return FStateImages != nullptr ? FStateImages->ResolutionSize(FStateImagesWidth).cx : 0;
}
int32_t TVetraTreeControl::GetRealStateImagesHeight() const {
  return FStateImages != nullptr ? FStateImages->ResolutionSize(FStateImagesWidth).cy : 0;
}

TSize TVetraTreeControl::GetNodeImageSize(PVetraNode /*Node*/) {
  if (FImages == nullptr) return {0, 0};
  return {GetRealImagesWidth(), GetRealImagesHeight()};
}

// The extended event takes precedence and may name a list of its own; the plain event is raised
// when the extended one is not set. A null result means that the caller's default list applies,
// which GetImageIndex fills in.
TCustomImageList* TVetraTreeControl::DoGetImageIndex(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                                                     bool& Ghosted, int32_t& Index) {
  TCustomImageList* list = nullptr;
  if (OnGetImageIndexEx)
    OnGetImageIndexEx(*this, Node, Kind, Column, Ghosted, Index, list);
  else if (OnGetImageIndex)
    OnGetImageIndex(*this, Node, Kind, Column, Ghosted, Index);
  return list;
}

void TVetraTreeControl::GetImageIndex(TVTPaintInfo& Info, TVTImageKind Kind, TVTImageInfoIndex InfoIndex,
                                      TCustomImageList* DefImages) {
  TVTImageInfo& image = Info.Image(InfoIndex);
  // The record is shared by all cells of a pass, so the answer for the cell before must be wiped:
  // an index that stays -1 means no picture.
  image.Index = -1;
  image.Ghosted = false;
  TCustomImageList* list = DoGetImageIndex(Info.Node, Kind, Info.Column, image.Ghosted, image.Index);
  image.Images = list != nullptr ? list : DefImages;
}

bool TVetraTreeControl::HasImage(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column) {
  // The handler may rely on data set up during initialization, so the node is initialized before
  // it is asked.
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  bool ghosted = false;
  int32_t index = -1;
  DoGetImageIndex(Node, Kind, Column, ghosted, index);
  return index >= 0;
}

// Puts a picture at the leading edge of R and takes its width plus a gap of 2 off R. With R.Left 4
// and a 16 wide picture, XPos is 4 and R.Left becomes 22. Successive calls thus line pictures up
// side by side. VAlign is the vertical centre: at 10, a 16 high picture starts 2 below the top.
void TVetraTreeControl::AdjustImageBorder(int32_t ImageWidth, int32_t ImageHeight, TBiDiMode BidiMode,
                                          int32_t VAlign, TRect& R, TVTImageInfo& ImageInfo) {
  if (!IsRTL(BidiMode)) {
    ImageInfo.XPos = R.Left;
    R.Left += ImageWidth + 2;
  } else {
    ImageInfo.XPos = R.Right - ImageWidth;
    R.Right -= ImageWidth + 2;
  }
  ImageInfo.YPos = R.Top + VAlign - ImageHeight / 2;
}

// Moves the content and the pictures in by the given number of levels, to the left for
// right-to-left text. PaintCell calls this after placing the pictures, which is why their XPos
// must move with the rectangle: two levels of 18 move both by 36.
void TVetraTreeControl::AdjustCoordinatesByIndent(TVTPaintInfo& PaintInfo, int32_t Indent) {
  int32_t offset = Indent * static_cast<int32_t>(FIndent);
  if (!IsRTL(PaintInfo.BidiMode)) {
    PaintInfo.ContentRect.Left += offset;
  } else {
    PaintInfo.ContentRect.Right -= offset;
    offset = -offset;
  }
  for (TVTImageInfoIndex i : {TVTImageInfoIndex::imgNormal, TVTImageInfoIndex::imgState, TVTImageInfoIndex::imgCheck})
    PaintInfo.Image(i).XPos += offset;
}

// ---- Decorations --------------------------------------------------------------------------

TSize TVetraTreeControl::GetButtonSize() const {
  int32_t size = Scale96ToFont(9);
  // The side is kept odd so that the button has a middle pixel: 9 stays 9, 12 becomes 11.
  if ((size & 1) == 0) --size;
  return {size, size};
}

// Fills LineImage with one line piece per indent level, outermost first, and returns how many
// ancestors are selected. The length of LineImage is also the row's indent, so it must be set even
// when no lines are shown. A node with two ancestors gets two entries, or three with toShowRoot.
int32_t TVetraTreeControl::DetermineLineImageAndSelectLevel(PVetraNode Node, TLineImage& LineImage) {
  const TVTPaintOptions& paint = FOptions.PaintOptions();
  int32_t selectLevel = 0;
  const TNodeLinks links = Links();
  size_t levels = paint.Contains(toShowRoot) ? 1 : 0;
  for (PVetraNode a = links.Parent(Node); a != links.Root(); a = links.Parent(a)) {
    ++levels;
    if (a->States.Contains(vsSelected)) ++selectLevel;
  }
  LineImage.assign(levels, ltNone);
  if (!paint.Contains(toShowTreeLines)) return selectLevel;
  auto topLevel = [&](PVetraNode N) { return links.IsTopLevel(N); };
  auto hasNext = [&](PVetraNode N) { return GetNextVisibleSiblingNoInit(N) != nullptr; };
  auto hasPrevious = [&](PVetraNode N) { return GetPreviousVisibleSiblingNoInit(N) != nullptr; };
  // With children above their parent, the lines run the other way, so the pieces depend on
  // previous siblings where the usual order looks at next ones.
  if (paint.Contains(toChildrenAbove)) {
    if (levels > 0) {
      const bool lastTop = topLevel(Node) && !hasNext(Node);
      if (hasPrevious(Node))
        LineImage[levels - 1] = lastTop ? ltTopRight : ltTopDownRight;
      else
        LineImage[levels - 1] = lastTop ? ltRight : ltBottomRight;
      PVetraNode a = links.Parent(Node);
      for (size_t i = levels - 1; i > 0 && a != links.Root(); --i, a = links.Parent(a))
        LineImage[i - 1] = hasPrevious(a) ? ltTopDown : ltNone;
    }
    return selectLevel;
  }
  if (!topLevel(Node) && levels > 0) {
    // The last entry is the node's own branch; the ones before it belong to its ancestors and show
    // a vertical line where that ancestor has a further visible sibling. The climb stops at the
    // top level, whose column is handled below.
    LineImage[levels - 1] = hasNext(Node) ? ltTopDownRight : ltTopRight;
    PVetraNode a = links.Parent(Node);
    for (size_t i = levels - 1; i > 0 && a != links.Root() && !topLevel(a); --i, a = links.Parent(a))
      LineImage[i - 1] = hasNext(a) ? ltTopDown : ltNone;
  }
  if (paint.Contains(toShowRoot) && paint.Contains(toShowRootTreeLines) && levels > 0) {
    if (topLevel(Node)) {
      const bool first = !hasPrevious(Node);
      const bool last = !hasNext(Node);
      // A single top-level node gets just the horizontal piece, the first one a line downwards,
      // the last one a line from above, and those between a line running through.
      LineImage[0] = first && last ? ltRight : (last ? ltTopRight : (first ? ltBottomRight : ltTopDownRight));
    } else {
      LineImage[0] = hasNext(links.TopLevelAncestor(Node)) ? ltTopDown : ltNone;
    }
  }
  return selectLevel;
}

// VAlign is the vertical centre of pictures and lines, VButtonAlign the top of the button.
// FNodeAlignment decides whether Node->Align is in pixels from the top, pixels from the bottom, or
// a percentage.
void TVetraTreeControl::CalculateVerticalAlignments(bool ShowImages, bool ShowStateImages, PVetraNode Node,
                                                    int32_t& VAlign, int32_t& VButtonAlign) {
  const int32_t height = static_cast<int32_t>(Links().RowHeight(Node));
  const int32_t buttonSize = GetButtonSize().cy;
  switch (FNodeAlignment) {
    case TVTNodeAlignment::naFromBottom: VAlign = height - Node->Align; break;
    case TVTNodeAlignment::naFromTop: VAlign = Node->Align; break;
    case TVTNodeAlignment::naProportional:
      if (ShowImages || ShowStateImages) {
        const int32_t imageHeight = ShowImages ? GetNodeImageSize(Node).cy : GetRealStateImagesHeight();
        // The percentage is applied to the free space, so 0 and 100 keep the picture inside the
        // row. Row 20, picture 16, Align 50: half of 4 is 2, plus 8 gives a centre of 10.
        VAlign = MulDiv(height - imageHeight, Node->Align, 100) + imageHeight / 2;
      } else if (FOptions.PaintOptions().Contains(toShowButtons)) {
        VAlign = MulDiv(height - buttonSize, Node->Align, 100) + buttonSize / 2;
      } else {
        VAlign = MulDiv(height, Node->Align, 100);
      }
      break;
  }
  // Half the button and its odd pixel are taken off the centre: centre 10 and size 9 give 10 - 4 -
  // 1 = 5.
  VButtonAlign = VAlign - buttonSize / 2 - (buttonSize & 1);
}

// The previous pen style is put back, since the canvas is shared with the other drawing of the
// row. The colour is the callers' business.
void TVetraTreeControl::DrawDottedHLine(const TVTPaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top) {
  TCanvas& canvas = *PaintInfo.Canvas;
  const TPenStyle saved = canvas.PenStyle;
  canvas.PenStyle = TPenStyle::psDot;
  canvas.Line({Left, Top}, {Right, Top});
  canvas.PenStyle = saved;
}

void TVetraTreeControl::DrawDottedVLine(const TVTPaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left) {
  TCanvas& canvas = *PaintInfo.Canvas;
  const TPenStyle saved = canvas.PenStyle;
  canvas.PenStyle = TPenStyle::psDot;
  canvas.Line({Left, Top}, {Left, Bottom});
  canvas.PenStyle = saved;
}

// Draws one level's piece in a box FIndent wide and H high. Vertical parts stand in the middle,
// horizontal parts run from there to the side where the content lies: with an indent of 18 from X
// + 9 to X + 18, or to X when Reverse is set. VAlign is the height at which the branch leaves.
void TVetraTreeControl::DrawLineImage(const TVTPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                                      TVTLineType Style, bool Reverse) {
  const int32_t indent = static_cast<int32_t>(FIndent);
  const int32_t half = Nearest(indent * 0.5);
  const int32_t targetX = Reverse ? 0 : indent;
  switch (Style) {
    case ltBottomRight:
      DrawDottedVLine(PaintInfo, Y + VAlign, Y + H, X + half);
      DrawDottedHLine(PaintInfo, X + half, X + targetX, Y + VAlign);
      break;
    case ltTopDown: DrawDottedVLine(PaintInfo, Y, Y + H, X + half); break;
    case ltTopDownRight:
      DrawDottedVLine(PaintInfo, Y, Y + H, X + half);
      DrawDottedHLine(PaintInfo, X + half, X + targetX, Y + VAlign);
      break;
    case ltRight: DrawDottedHLine(PaintInfo, X + half, X + targetX, Y + VAlign); break;
    case ltTopRight:
      DrawDottedVLine(PaintInfo, Y, Y + VAlign, X + half);
      DrawDottedHLine(PaintInfo, X + half, X + targetX, Y + VAlign);
      break;
    case ltLeft: DrawDottedVLine(PaintInfo, Y, Y + H, Reverse ? X + indent : X); break;
    case ltLeftBottom:
      DrawDottedVLine(PaintInfo, Y, Y + H, Reverse ? X + indent : X);
      DrawDottedHLine(PaintInfo, X, X + indent, Y + H);
      break;
    case ltNone: break;
  }
}

// Draws the pieces found by DetermineLineImageAndSelectLevel from the outer edge inwards, which is
// from the right for right-to-left cells. In normal mode they are drawn as they are; in bands mode
// they are first translated into band borders.
void TVetraTreeControl::PaintTreeLines(const TVTPaintInfo& PaintInfo, int32_t VAlignment, int32_t IndentSize,
                                       const TLineImage& LineImage) {
  const bool rtl = IsRTL(PaintInfo.BidiMode);
  const int32_t indent = static_cast<int32_t>(FIndent);
  const auto rowHeight = static_cast<int32_t>(Links().RowHeight(PaintInfo.Node));
  int32_t xPos = rtl ? PaintInfo.CellRect.Right - indent : PaintInfo.CellRect.Left;
  const int32_t step = rtl ? -indent : indent;
  PVetraNode node = PaintInfo.Node;
  // With a fixed indent the caller passes 1, although LineImage may hold more levels.
  const int32_t count = std::min<int32_t>(IndentSize, static_cast<int32_t>(LineImage.size()));
  if (FLineMode == TVTLineMode::lmNormal) {
    PaintInfo.Canvas->FontColor = FColors.GetColor(TVTColors::TreeLineColor);
    // Without toShowRoot the first column belongs to the children of top-level nodes, so the level
    // told to the handler starts at 1.
    const int32_t levelBase = FOptions.PaintOptions().Contains(toShowRoot) ? 0 : 1;
    for (int32_t i = 0; i < count; ++i) {
      if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(*this, node, i + levelBase, xPos);
      DrawLineImage(PaintInfo, xPos, PaintInfo.CellRect.Top, rowHeight, VAlignment - 1,
                    LineImage[static_cast<size_t>(i)], rtl);
      xPos += step;
    }
    return;
  }
  // Bands are part of the grid, so a pass without grid lines draws none.
  if (!PaintInfo.PaintOptions.Contains(ipoGridLines)) return;
  TLineImage bands(static_cast<size_t>(count), ltNone);
  // Goes from the innermost level outwards, because a level may copy the band to its right. A last
  // child with the pieces ltTopDown, ltTopRight gets ltLeftBottom for both, which closes both
  // bands below it; with ltTopDownRight as the inner piece, the outer one becomes ltLeft and stays
  // open.
  for (int32_t i = count - 1; i >= 0; --i) {
    const size_t at = static_cast<size_t>(i);
    // An expanded node with shown children keeps its bands open at every level, since its
    // children's rows follow below.
    if (node->States.Contains(vsExpanded) && !node->States.Contains(vsAllChildrenHidden)) {
      bands[at] = ltLeft;
      continue;
    }
    switch (LineImage[at]) {
      case ltNone:
      case ltTopDown: {
        const TVTLineType next = at + 1 < LineImage.size() && i + 1 < count ? LineImage[at + 1] : ltNone;
        if (next != ltNone && next != ltTopRight)
          bands[at] = ltLeft;
        else
          bands[at] = i + 1 < count ? bands[at + 1] : ltNone;
        break;
      }
      case ltBottomRight:
      case ltTopDownRight:
      case ltRight:
      case ltTopRight: bands[at] = ltLeftBottom; break;
      default: bands[at] = ltNone; break;
    }
  }
  PaintInfo.Canvas->FontColor = FColors.GetColor(TVTColors::GridLineColor);
  for (int32_t i = 0; i < count; ++i) {
    // With the height less one, the lower border falls on the row's last pixel row, the same one
    // that PaintCell uses for the horizontal grid line.
    DrawLineImage(PaintInfo, xPos, PaintInfo.CellRect.Top, rowHeight - 1, VAlignment - 1,
                  bands[static_cast<size_t>(i)], rtl);
    xPos += step;
  }
}

void TVetraTreeControl::PaintNodeButton(TCanvas& Canvas, PVetraNode Node, TColumnIndex /*Column*/, const TRect& R,
                                        int32_t ButtonX, int32_t ButtonY, TBiDiMode BidiMode) {
  const int32_t size = GetButtonSize().cx;
  // Hot tracking of buttons needs the mouse handling; a button is never hot here.
  const int32_t x = IsRTL(BidiMode) ? R.Right - ButtonX - size : R.Left + ButtonX;
  // ButtonX and ButtonY are distances from the cell's leading edge and top. For right-to-left
  // cells the distance is measured from the right edge, so the button's own width is taken off as
  // well.
  const int32_t y = R.Top + ButtonY;
  if (FRenderer) FRenderer->DrawNodeButton(Canvas.Painter(), Rect(x, y, x + size, y + size),
                                           Node->States.Contains(vsExpanded), false);
}

// Draws the picture found for this cell and, on request, an overlay on top. The overlay is asked
// for here and not earlier, with the base picture's list as its default list.
void TVetraTreeControl::PaintImage(TVTPaintInfo& PaintInfo, TVTImageInfoIndex ImageInfoIndex, bool DoOverlay) {
  TVTImageInfo& image = PaintInfo.Image(ImageInfoIndex);
  if (image.Images == nullptr) return;
  TVTImageInfo& overlay = PaintInfo.Image(TVTImageInfoIndex::imgOverlay);
  if (DoOverlay)
    GetImageIndex(PaintInfo, TVTImageKind::ikOverlay, TVTImageInfoIndex::imgOverlay, image.Images);
  else
    overlay.Index = -1;
  const bool disabled = PaintInfo.Node->States.Contains(vsDisabled) || !isEnabled();
  // The configured widths belong to the control's own two lists. A list named by a handler is
  // drawn in its own size, which is the size PaintCell reserved for a normal picture.
  const int32_t configured = image.Images == FImages ? FImagesWidth : (image.Images == FStateImages ? FStateImagesWidth : 0);
  const TSize size = image.Images->ResolutionSize(configured);
  image.Images->Draw(PaintInfo.Canvas->Painter(), image.XPos, image.YPos, image.Index, size, !disabled);
  if (overlay.Index >= 0 && overlay.Images != nullptr)
    overlay.Images->Draw(PaintInfo.Canvas->Painter(), image.XPos, image.YPos, overlay.Index,
                         overlay.Images->ResolutionSize(0), true);
}

// ---- Backgrounds and selection --------------------------------------------------------

void TVetraTreeControl::ClearNodeBackground(const TVTPaintInfo& PaintInfo, bool UseBackground, TRect R) {
  TCanvas& canvas = *PaintInfo.Canvas;
  const TColor background = GetBackgroundColor();
  TColor color = background;
  TItemEraseAction action = TItemEraseAction::eaDefault;
  // Zebra colours follow the top-level ancestor, so a top-level node and its whole subtree share
  // one colour.
  PVetraNode rootAncestor = Links().TopLevelAncestor(PaintInfo.Node);
  // R arrives with the row's place in the target, while the row image starts at 0, so the
  // rectangle is moved up to the image's top.
  if (UseBackground) OffsetRect(R, 0, -R.Top);
  if (OnBeforeItemErase) OnBeforeItemErase(*this, canvas, PaintInfo.Node, R, color, action);
  const TColor odd = FColors.GetColor(TVTColors::OddRowColor);
  const TColor even = FColors.GetColor(TVTColors::EvenRowColor);
  // The root index is only asked for when a zebra colour is set: counting the visible roots
  // initialises every one of them.
  if (color == background && (odd != clNone || even != clNone)) {
    // A colour set by the handler wins over the stripes, as it no longer equals the background.
    // The index counts from 0, so the first top-level row takes the odd colour and the second the
    // even one.
    const uint32_t index = GetVisibleRootNodeIndex(rootAncestor);
    if ((index & 1) != 0) {
      if (even != clNone) color = even;
    } else if (odd != clNone) {
      color = odd;
    }
  }
  // A row image holds spare device rows and columns for rounding at fractional ratios; they
  // take the row's colour.
  TRect fill = R;
  if (UseBackground) {
    fill.Bottom += 2;
    fill.Right += 2;
  }
  switch (action) {
    case TItemEraseAction::eaColor: canvas.FillRect(fill, color); break;
    case TItemEraseAction::eaNone: break;
    case TItemEraseAction::eaDefault: {
      canvas.FillRect(fill, color);
      // A full-row selection that is not blended is laid under the cells here, across the whole
      // window part of the row. PaintRowCells leaves out the column colour for such rows, or it
      // would cover the selection.
      if (PaintInfo.PaintOptions.Contains(ipoSelection) && FOptions.SelectionOptions().Contains(toFullRowSelect) &&
          PaintInfo.Node->States.Contains(vsSelected) && !FOptions.PaintOptions().Contains(toUseBlendedSelection)) {
        if (FOptions.PaintOptions().Contains(toShowHorzGridLines)) {
          // The last pixel row keeps the row's colour and stays out of the selection, so that the
          // horizontal grid line remains visible there.
          canvas.FillRect(Rect(R.Left, R.Bottom - 1, R.Right, R.Bottom), color);
          --R.Bottom;
        }
        const bool focused = Focused() || FOptions.PaintOptions().Contains(toPopupMode);
        canvas.BrushStyle = TBrushStyle::bsSolid;
        canvas.PenStyle = TPenStyle::psSolid;
        canvas.BrushColor = FColors.GetColor(focused ? TVTColors::FocusedSelectionColor
                                                     : TVTColors::UnfocusedSelectionColor);
        canvas.PenColor = FColors.GetColor(focused ? TVTColors::FocusedSelectionBorderColor
                                                   : TVTColors::UnfocusedSelectionBorderColor);
        canvas.RoundRect(R, FSelectionCurveRadius, FSelectionCurveRadius);
      }
      break;
    }
  }
  if (OnAfterItemErase) OnAfterItemErase(*this, canvas, PaintInfo.Node, R);
}

void TVetraTreeControl::DoBeforeCellPaint(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                          TVTCellPaintMode Mode, const TRect& CellRect, TRect& ContentRect) {
  if (!OnBeforeCellPaint) return;
  // The font is set back before each call, so a font chosen by the handler for one cell does not
  // carry over to the next.
  Canvas.SetFont(font());
  OnBeforeCellPaint(*this, Canvas, Node, Column, Mode, CellRect, ContentRect);
}

// Finds the margins by letting the handler change a copy of the cell's rectangle on the measuring
// canvas. If the cell spans 0 to 100 and the handler leaves 5 to 97, MarginType 1 gives 5, 2 gives
// 3, and other values give the sum 8. Without a handler there is no margin.
TPoint TVetraTreeControl::DoGetCellContentMargin(PVetraNode Node, TColumnIndex Column, int MarginType) {
  if (!OnBeforeCellPaint) return {0, 0};
  const TRect cell = GetDisplayRect(Node, Column, true);
  TRect content = cell;
  DoBeforeCellPaint(MeasureCanvas(), Node, Column, TVTCellPaintMode::cpmGetContentMargin, cell, content);
  const TPoint near{content.Left - cell.Left, content.Top - cell.Top};
  const TPoint far{cell.Right - content.Right, cell.Bottom - content.Bottom};
  if (MarginType == 1) return near;
  if (MarginType == 2) return far;
  return {near.X + far.X, near.Y + far.Y};
}

// Shrinks R as the handler would when painting. The measuring mode tells the handler that nothing
// it draws will be seen.
void TVetraTreeControl::ApplyCellContentMargin(PVetraNode Node, TColumnIndex Column, TRect& R) {
  TRect content = R;
  DoBeforeCellPaint(MeasureCanvas(), Node, Column, TVTCellPaintMode::cpmGetContentMargin, R, content);
  R = content;
}

void TVetraTreeControl::DoGetImageText(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                                       std::string& ImageText) {
  if (OnGetImageText) OnGetImageText(*this, Node, Kind, Column, ImageText);
}

// Lays the ground for a cell in a fixed order: column colour, the handler's own drawing,
// selection, focus frame. Later layers cover earlier ones, and the content is drawn on top
// afterwards.
void TVetraTreeControl::PrepareCell(TVTPaintInfo& PaintInfo, int32_t WindowOrgX, int32_t MaxWidth) {
  TCanvas& canvas = *PaintInfo.Canvas;
  const auto& selectionOptions = FOptions.SelectionOptions();
  const auto& paintOptions = FOptions.PaintOptions();
  if (PaintInfo.PaintOptions.Contains(ipoColumnColor) && FHeader.Columns().IsValidColumn(PaintInfo.Column))
    canvas.FillRect(PaintInfo.CellRect, FHeader.Columns()[PaintInfo.Column].Color());
  DoBeforeCellPaint(canvas, PaintInfo.Node, PaintInfo.Column, TVTCellPaintMode::cpmPaint, PaintInfo.CellRect,
                    PaintInfo.ContentRect);
  TRect inner = PaintInfo.ContentRect;
  const bool gridExtensions = FOptions.MiscOptions().Contains(toGridExtensions);
  const int32_t nodeWidth = PaintInfo.NodeWidth;
  // The selection is narrowed to the content's width. Left 10, right 200 and a node width of 50
  // give 10 to 60 when left aligned; centred in 0 to 100, a width of 40 gives 30 to 70. With grid
  // extensions the width stays as it is.
  if (!gridExtensions) {
    switch (PaintInfo.Alignment) {
      case TAlignment::taLeftJustify:
        if (inner.Left + nodeWidth < inner.Right) inner.Right = inner.Left + nodeWidth;
        break;
      case TAlignment::taRightJustify:
        if (nodeWidth < inner.Width()) inner.Left = inner.Right - nodeWidth;
        break;
      case TAlignment::taCenter:
        if (nodeWidth < inner.Width()) {
          inner.Left = (inner.Left + inner.Right - nodeWidth) / 2;
          inner.Right = inner.Left + nodeWidth;
        }
        break;
    }
  }
  const bool fullRow = selectionOptions.Contains(toFullRowSelect);
  const bool inFocusedColumn = PaintInfo.Column == FFocusedColumn || fullRow;
  const bool focused = Focused() || paintOptions.Contains(toPopupMode);
  PVetraNode node = PaintInfo.Node;
  if (inFocusedColumn && PaintInfo.PaintOptions.Contains(ipoSelection)) {
    bool draw = false;
    // The drop target comes before the selection. It is marked when the drop is on the node itself
    // or the node is selected; otherwise it gets no fill here.
    if (node == FDropTargetNode) {
      if (LastDropMode == TDropMode::dmOnNode || node->States.Contains(vsSelected)) {
        canvas.BrushColor = FColors.GetColor(TVTColors::DropTargetColor);
        canvas.PenColor = FColors.GetColor(TVTColors::DropTargetBorderColor);
        draw = true;
      }
    } else if (node->States.Contains(vsSelected)) {
      canvas.BrushColor =
          FColors.GetColor(focused ? TVTColors::FocusedSelectionColor : TVTColors::UnfocusedSelectionColor);
      canvas.PenColor = FColors.GetColor(focused ? TVTColors::FocusedSelectionBorderColor
                                                 : TVTColors::UnfocusedSelectionBorderColor);
      draw = true;
    }
    if (draw) {
      // With grid extensions or full-row selection the fill covers the whole cell, whatever the
      // handler made of the content rectangle.
      if (gridExtensions || fullRow) inner = PaintInfo.CellRect;
      if (!inner.IsEmpty()) {
        canvas.BrushStyle = TBrushStyle::bsSolid;
        canvas.PenStyle = TPenStyle::psSolid;
        if (paintOptions.Contains(toUseBlendedSelection)) {
          TRect blend = inner;
          // Blending is limited to the part of the cell that lies in the window, since rows can be
          // far wider than that.
          blend.Left = std::max(blend.Left, WindowOrgX);
          blend.Right = std::min(blend.Right, WindowOrgX + MaxWidth);
          canvas.AlphaFill(blend, canvas.BrushColor, SelectionBlendFactor);
        } else {
          canvas.RoundRect(inner, FSelectionCurveRadius, FSelectionCurveRadius);
        }
      }
    }
  }
  // With full-row selection the first test holds for every column, so the column is compared
  // again: the focus frame belongs to one cell.
  if (inFocusedColumn && PaintInfo.PaintOptions.Contains(ipoFocusRect) && focused && node == FFocusedNode &&
      PaintInfo.Column == FFocusedColumn) {
    const TColor pen = canvas.PenColor;
    canvas.PenColor = clGray;
    canvas.DottedFrame(gridExtensions ? PaintInfo.CellRect : inner);
    canvas.PenColor = pen;
  }
}

// ---- Cells --------------------------------------------------------------------------------

void TVetraTreeControl::InitializeFirstColumnValues(TVTPaintInfo& PaintInfo) {
  // The cell starts as the whole row, from which the first visible column takes its width. Without
  // a visible column, Column stays InvalidColumn and PaintRowCells ends at once.
  PaintInfo.Column = FHeader.Columns().GetFirstVisibleColumn();
  if (PaintInfo.Column == InvalidColumn) {
    PaintInfo.Position = 0;
    return;
  }
  const TVetraTreeColumn& column = FHeader.Columns()[PaintInfo.Column];
  PaintInfo.CellRect.Right = PaintInfo.CellRect.Left + column.Width();
  PaintInfo.Position = column.Position();
}

void TVetraTreeControl::AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty) {
  NextNonEmpty = FHeader.Columns().GetNextVisibleColumn(PaintInfo.Column);
}

// A cell counts as empty unless a handler says otherwise. PaintCell uses this for the vertical
// grid line of right-to-left cells.
bool TVetraTreeControl::ColumnIsEmpty(PVetraNode Node, TColumnIndex Column) {
  bool empty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(*this, Node, Column, empty);
  return empty;
}

TCanvas& TVetraTreeControl::MeasureCanvas() {
  // The canvas is made on first use and kept, so text can be measured outside painting. The font
  // is set on each call because the control's font may have changed since.
  if (!FMeasureCanvas) {
    FMeasurePainter = std::make_unique<QPainter>(&FMeasureImage);
    FMeasureCanvas = std::make_unique<TCanvas>(*FMeasurePainter);
  }
  FMeasureCanvas->SetFont(font());
  return *FMeasureCanvas;
}

void TVetraTreeControl::RepaintNode(PVetraNode Node) {
  if ((Node == nullptr || Node == GetRoot())) return;
  // NoColumn asks for the rectangle of the whole row. Qt's repaint paints before it returns,
  // unlike update, which queues the request.
  const TRect r = GetDisplayRect(Node, NoColumn, false);
  viewport()->repaint(ToQRect(r));
}

// ---- The paint handler and PaintTree -----------------------------------------------------

void TVetraTreeControl::PaintWindow(QPainter& Painter, const TRect& UpdateRect) {
  // The ratio is read anew for each paint, as the window may have moved to another screen. The row
  // images depend on it, so it must be set before PaintTree runs.
  FScaleFactor = std::max(1.0, Painter.device() != nullptr ? Painter.device()->devicePixelRatioF() : 1.0);
  if (FRenderer) {
    FRenderer->SetScaleFactor(FScaleFactor);
    FRenderer->ThemeMode = GetSystemTheme();
    FRenderer->ButtonSize = GetButtonSize();
  }
  const bool rtl = IsRTL(BiDiMode()) && FHeader.UseColumns();
  const int32_t rtlOffset = rtl ? ComputeRTLOffset(true) : 0;
  FUpdateRect = UpdateRect;
  if (UpdateRect.IsEmpty()) return;
  TCanvas canvas(Painter);
  canvas.SetFont(font());
  const TVTInternalPaintOptions options{ipoColumnColor, ipoFocusRect, ipoSelection, ipoDropMark, ipoGridLines};
  const bool headerVisible = FHeader.Options().Contains(hoVisible);
  const int32_t headerHeight = headerVisible ? FHeader.Height() : 0;
  auto paintHeader = [&] {
    if (!headerVisible) return;
    TRect common;
    // The header is painted first and then cut out of the clip region, so the rows cannot draw
    // over it.
    if (IntersectRect(common, FHeaderRect, UpdateRect)) PaintHeader(canvas, FHeaderRect, -FEffectiveOffsetX);
    canvas.ExcludeClipRect(FHeaderRect);
  };
  const int32_t fixedWidth = FHeader.Columns().GetVisibleFixedWidth();
  if (fixedWidth == 0) {
    TRect window = UpdateRect;
    TPoint target{window.Left, window.Top};
    if (headerVisible) {
      // Window loses the header and becomes row coordinates. With a header of 20, an update from
      // 30 gives window top 10 and target 30; an update from 5 begins inside the header and gives
      // window top 0 and target 20.
      if (headerHeight > window.Top) {
        window.Top = 0;
        target.Y = headerHeight;
      } else {
        window.Top -= headerHeight;
      }
      window.Bottom -= headerHeight;
      paintHeader();
    }
    // Turns window coordinates into tree coordinates. FOffsetY is negative when scrolled down, so
    // it is subtracted: at -100, a top of 10 becomes 110.
    OffsetRect(window, FEffectiveOffsetX - rtlOffset, -FOffsetY);
    PaintTree(canvas, window, target, options);
    return;
  }
  const TRect client = GetWindowClientRect();
  // Fixed columns need two passes over the whole client area: first the fixed part without
  // horizontal scrolling, then the rest.
  TRect window = client;
  window.Right = fixedWidth;
  TPoint target{window.Left, window.Top};
  if (headerVisible) {
    target.Y += headerHeight;
    window.Bottom -= headerHeight;
    paintHeader();
  }
  OffsetRect(window, -rtlOffset, -FOffsetY);
  PaintTree(canvas, window, target, options);
  if (fixedWidth <= client.Right) {
    window = client;
    // The second pass starts to the right of the fixed columns, with the scroll offset added. The
    // columns that have scrolled beneath the fixed ones thus fall left of the window and are
    // skipped.
    window.Left = fixedWidth;
    target = {fixedWidth, client.Top + headerHeight};
    window.Bottom -= headerHeight;
    OffsetRect(window, FEffectiveOffsetX - rtlOffset, -FOffsetY);
    PaintTree(canvas, window, target, options);
  }
}

// ---- Painting the rows ----------------------------------------------------------------------
// PaintTree runs in phases over one shared record: BeginPaintPass settles what this call paints
// and finds the first row; each row is painted into a row image (PaintRow: PrepareRowImage,
// PaintRowCells with PaintCell for each cell, CopyRowToTarget); then the space below the rows
// (PaintBelowRows), the rubber band (PaintSelectionBand) and an empty tree's message
// (PaintEmptyListMessage).

struct TVetraTreeControl::TTreePaintPass {
  // One record for one PaintTree call. It carries the settled options and sizes, the running
  // position and the row image from step to step; Info is reused for all cells, so each step sets
  // the fields it relies on.
  TTreePaintPass(TCanvas& TargetCanvas, TRect Window, TPoint Target, TVTInternalPaintOptions Options)
      : TargetCanvas(TargetCanvas), Window(Window), Target(Target), Options(Options) {}
  TCanvas& TargetCanvas;
  TRect Window;
  TPoint Target;
  TVTInternalPaintOptions Options;
  // Settled by BeginPaintPass.
  double Scale = 1.0;
  int32_t BitmapWidth = 0;
  TRect RowRect;  // a row in its image: as wide as the rows, as high as the row
  bool UseImages = false;
  bool UseStateImages = false;
  bool UseCheckImages = false;
  bool UseColumns = false;
  int32_t BaseOffset = 0;
  int32_t MaximumRight = 0;
  int32_t MaximumBottom = 0;
  TRect TargetRect;  // the current row in the target
  TColumnIndex FirstColumn = InvalidColumn;
  TSize ButtonSize;
  int32_t Indent = 0;
  bool FixedIndent = false;
  int32_t ButtonX = 0;
  bool HeaderVisible = false;
  int32_t HeaderHeight = 0;
  TVTPaintInfo Info;
  TLineImage LineImage;
  // The current row.
  int32_t IndentSize = 0;
  int32_t NodeHeight = 0;
  int32_t VAlign = 0;
  int32_t ButtonY = 0;
  int32_t TopDev = 0;
  int32_t BottomDev = 0;
  // The row image and its painter live for this call only, also when a handler raises; the
  // canvas goes first, then the painter, then the image.
  std::unique_ptr<QImage> Bitmap;
  std::unique_ptr<QPainter> BitmapPainter;
  std::unique_ptr<TCanvas> BitmapCanvas;
  // Gives the image up early, once the last row is copied. The order is the same as on
  // destruction: the painter must not outlive the image it paints on.
  void ReleaseRowImage() {
    BitmapCanvas.reset();
    BitmapPainter.reset();
    Bitmap.reset();
  }
};

void TVetraTreeControl::PaintTree(TCanvas& TargetCanvas, TRect Window, TPoint Target,
                                  TVTInternalPaintOptions PaintOptions) {
  // Handlers run during painting and could cause another paint; such a nested call returns at
  // once, since the record and the painting state belong to the outer one.
  if (FPaint.Contains(tsPainting)) return;
  FPaint.BeginPainting();
  TTreePaintPass pass(TargetCanvas, Window, Target, PaintOptions);
  try {
    PVetraNode node = BeginPaintPass(pass);
    while (node != nullptr) {
      PaintRow(pass, node);
      // PaintRow sets NodeHeight even for a row it does not draw, so the position moves on
      // correctly. The successor is looked up after painting because PaintRow may initialize the
      // node and thereby expand it.
      pass.TargetRect.Top += pass.NodeHeight;
      if (pass.TargetRect.Top >= pass.MaximumBottom) break;
      node = GetNextVisible(node, true);
    }
    PaintBelowRows(pass);
    pass.ReleaseRowImage();
    PaintSelectionBand(pass);
    PaintEmptyListMessage(pass);
    if (OnAfterPaint) OnAfterPaint(*this, TargetCanvas);
  } catch (...) {
    // The painter is closed before the state is reset and the exception goes on; the image follows
    // when the record is destroyed.
    pass.BitmapCanvas.reset();
    pass.BitmapPainter.reset();
    FPaint.EndPainting();
    throw;
  }
  FPaint.EndPainting();
}

PVetraNode TVetraTreeControl::BeginPaintPass(TTreePaintPass& Pass) {
  if (OnBeforePaint) OnBeforePaint(*this, Pass.TargetCanvas);
  const TRect& window = Pass.Window;
  Pass.Scale = FScaleFactor;
  Pass.BitmapWidth = window.Right - window.Left;
  // The row is as wide as the content or the client area, whichever is more, while the image is
  // just as wide as the window part. Its height is filled in per row.
  Pass.RowRect = Rect(0, 0, std::max(ClientWidth(), FRangeX), 0);
  const auto& paintOpts = FOptions.PaintOptions();
  Pass.UseImages = FImages != nullptr;
  Pass.UseStateImages = FStateImages != nullptr;
  Pass.UseCheckImages = HasCheckImages() && FOptions.MiscOptions().Contains(toCheckSupport);
  Pass.UseColumns = FHeader.UseColumns();
  // Hiding the selection works by taking the option out of the pass, so the later steps need not
  // ask about focus again.
  if (paintOpts.Contains(toAlwaysHideSelection) || (!Focused() && paintOpts.Contains(toHideSelection)))
    Pass.Options.Exclude(ipoSelection);
  if (paintOpts.Contains(toHideFocusRect)) Pass.Options.Exclude(ipoFocusRect);

  // BaseOffset receives the top of the row found, in tree coordinates. When no row lies there it
  // is set to the window's top, so that PaintBelowRows fills the area from the target's top.
  PVetraNode node = InternalGetNodeAt(0, window.Top, false, Pass.BaseOffset);
  if (node == nullptr) Pass.BaseOffset = window.Top;
  Pass.MaximumRight = Pass.Target.X + window.Right - window.Left;
  Pass.MaximumBottom = Pass.Target.Y + window.Bottom - window.Top;
  // The first row may start above the target: a window top of 110, a row from 100 and a target of
  // 30 put the row's top at 20, with 10 pixels outside the area.
  Pass.TargetRect = Rect(Pass.Target.X, Pass.Target.Y - (window.Top - Pass.BaseOffset), Pass.MaximumRight, 0);
  Pass.TargetRect.Bottom = Pass.TargetRect.Top;
  Pass.TargetCanvas.SetFont(font());
  Pass.ButtonSize = GetButtonSize();
  Pass.Indent = static_cast<int32_t>(FIndent);
  Pass.FixedIndent = paintOpts.Contains(toFixedIndent);
  // A fixed indent has one button position for all rows. With an indent of 18 and a button of 9,
  // half of the rest is 4.5, rounded to the even 4, plus 1 gives 5.
  Pass.ButtonX = Pass.FixedIndent ? Nearest((Pass.Indent - Pass.ButtonSize.cx) * 0.5) + 1 : 0;
  Pass.HeaderVisible = FHeader.Options().Contains(hoVisible);
  Pass.HeaderHeight = FHeader.Height();
  return node;
}

// Steps through one row: indent and height, the image, background, cells, drop mark, and the copy
// to the target. The height and position are settled before the first return, because PaintTree
// moves on by them.
void TVetraTreeControl::PaintRow(TTreePaintPass& Pass, PVetraNode Node) {
  const auto& paintOpts = FOptions.PaintOptions();
  // The line pieces come first because their number gives the indent, from which the button's
  // place follows: three levels of 18 with a button of 9 put it at 4 + 36 + 1 = 41.
  int32_t selectLevel = DetermineLineImageAndSelectLevel(Node, Pass.LineImage);
  Pass.IndentSize = static_cast<int32_t>(Pass.LineImage.size());
  if (!Pass.FixedIndent)
    Pass.ButtonX = Nearest((Pass.Indent - Pass.ButtonSize.cx) * 0.5) + Pass.Indent * (Pass.IndentSize - 1) + 1;
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  // The node's own selection is added after InitNode, which may select it. The level decides
  // whether the row belongs to a pass limited to selected nodes and their children.
  if (Node->States.Contains(vsSelected) && !paintOpts.Contains(toChildrenAbove)) ++selectLevel;
  // The height must be measured before RowHeight is read, or the row would be placed with its
  // default height.
  MeasureItemHeight(Node);
  Pass.NodeHeight = static_cast<int32_t>(Links().RowHeight(Node));
  // The parity of the row's place in the tree is kept, taken before BaseOffset moves on to the
  // next row.
  Pass.Info.BrushOrigin = {Pass.Window.Left & 1, Pass.BaseOffset & 1};
  Pass.BaseOffset += Pass.NodeHeight;
  Pass.TargetRect.Bottom = Pass.TargetRect.Top + Pass.NodeHeight;
  // A row left out still takes its space, as the target rectangle and BaseOffset have already
  // moved.
  if (selectLevel <= 0 && Pass.Options.Contains(ipoSelectedOnly)) return;

  PrepareRowImage(Pass);
  TCanvas& canvas = *Pass.BitmapCanvas;
  canvas.SetFont(font());
  Pass.VAlign = 0;
  Pass.ButtonY = 0;
  CalculateVerticalAlignments(Pass.UseImages, Pass.UseStateImages, Node, Pass.VAlign, Pass.ButtonY);
  Pass.RowRect.Bottom = Pass.NodeHeight;
  Pass.Info.Node = Node;
  Pass.Info.PaintOptions = Pass.Options;
  bool customDraw = false;
  // A handler that sets customDraw has painted the row itself. Background, cells and drop mark are
  // then left out, but the image is still copied.
  if (OnBeforeItemPaint) OnBeforeItemPaint(*this, canvas, Node, Pass.RowRect, customDraw);
  if (!customDraw) {
    ClearNodeBackground(Pass.Info, true,
                        Rect(Pass.Window.Left, Pass.TargetRect.Top, Pass.Window.Right, Pass.TargetRect.Bottom));
    Pass.Info.CellRect = Pass.RowRect;
    if (Pass.UseColumns) InitializeFirstColumnValues(Pass.Info);
    PaintRowCells(Pass, Node);
    if (OnAfterItemPaint) OnAfterItemPaint(*this, canvas, Node, Pass.RowRect);
    if (Node == FDropTargetNode && paintOpts.Contains(toShowDropmark) && Pass.Options.Contains(ipoDropMark))
      DoPaintDropMark(canvas, Node, Pass.RowRect);
  }
  CopyRowToTarget(Pass);
}

void TVetraTreeControl::PrepareRowImage(TTreePaintPass& Pass) {
  // The row's device rows in the target, widened to whole device pixels: at a fractional ratio
  // a row overlaps the next by at most one device row, which the next row paints over, so no
  // seam is left. The image keeps spare device rows and columns for this.
  const double scale = Pass.Scale;
  Pass.TopDev = FloorDev(Pass.TargetRect.Top * scale);
  Pass.BottomDev = CeilDev(Pass.TargetRect.Bottom * scale);
  // At ratio 1.5 a row from 19 to 38 covers device rows 28 to 57, so 29 are needed, although 19 *
  // 1.5 rounds to 28. The larger number counts, plus one spare.
  const int32_t devHeight = std::max(Nearest(Pass.NodeHeight * scale), Pass.BottomDev - Pass.TopDev) + 1;
  // The image is kept while it is high enough. It is not cleared again, so it still holds the
  // previous row until the new one is painted over it.
  if (Pass.Bitmap && Pass.Bitmap->height() >= devHeight) return;
  Pass.BitmapCanvas.reset();
  Pass.BitmapPainter.reset();
  Pass.Bitmap = std::make_unique<QImage>(Nearest(Pass.BitmapWidth * scale) + 2, std::max(1, devHeight),
                                         QImage::Format_ARGB32_Premultiplied);
  Pass.Bitmap->setDevicePixelRatio(scale);
  Pass.Bitmap->fill(Qt::transparent);
  Pass.BitmapPainter = std::make_unique<QPainter>(Pass.Bitmap.get());
  // Shifts the origin so that tree coordinates can be used in an image that holds just the
  // window's part of the row.
  Pass.BitmapPainter->translate(-Pass.Window.Left, 0);
  Pass.BitmapCanvas = std::make_unique<TCanvas>(*Pass.BitmapPainter);
  Pass.Info.Canvas = Pass.BitmapCanvas.get();
}

// Walks the visible columns from left to right until one starts beyond the window. Without columns
// the loop runs once, with NoColumn and the whole row as the cell.
void TVetraTreeControl::PaintRowCells(TTreePaintPass& Pass, PVetraNode Node) {
  TVTPaintInfo& info = Pass.Info;
  const TVTInternalPaintOptions& options = Pass.Options;
  const bool useColumns = Pass.UseColumns;
  while (true) {
    if (useColumns && info.Column == InvalidColumn) break;
    if (info.CellRect.Left >= Pass.Window.Right) break;
    TColumnIndex nextColumn = InvalidColumn;
    TVetraTreeColumn* column = nullptr;
    if (useColumns) {
      info.Column = FHeader.Columns().ColumnFromPosition(info.Position);
      if (info.Column < 0) break;
      column = &FHeader.Columns()[info.Column];
      // PaintBelowRows starts from this column, so it needs no search of its own once a row has
      // been painted.
      if (Pass.FirstColumn == InvalidColumn) Pass.FirstColumn = info.Column;
      info.BidiMode = column->BiDiMode();
      info.Alignment = column->Alignment();
    } else {
      info.Column = NoColumn;
      info.BidiMode = BiDiMode();
      info.Alignment = FAlignment;
    }
    info.PaintOptions = options;
    // The column's own colour is left out without columns, for a selected full row, whose
    // selection already lies underneath, and for a column that takes its parent's colour.
    if (!useColumns ||
        (Node->States.Contains(vsSelected) && FOptions.SelectionOptions().Contains(toFullRowSelect) &&
         options.Contains(ipoSelection)) ||
        (column != nullptr && column->Options().Contains(coParentColor)))
      info.PaintOptions.Exclude(ipoColumnColor);
    const bool isMainColumn = info.Column == FHeader.MainColumn();
    // In right-to-left cells left and right change places, so PrepareCell can treat the alignment
    // as a plain side.
    if (IsRTL(info.BidiMode)) info.Alignment = ChangeBiDiModeAlignment(info.Alignment);
    if ((column != nullptr && !column->Visible()) || (options.Contains(ipoMainColumnOnly) && !isMainColumn)) {
      nextColumn = FHeader.Columns().GetNextVisibleColumn(info.Column);
    } else {
      AdjustPaintCellRect(info, nextColumn);
      // Cells that end left of the window are passed over without asking handlers for their
      // content, but the walk to the next column goes on.
      if (info.CellRect.Right > Pass.Window.Left) PaintCell(Pass, Node, column, isMainColumn);
    }
    if (!useColumns) break;
    // The clip was set for one cell and must go before the next, and before the handlers that
    // paint over the whole row.
    Pass.BitmapCanvas->RemoveClip();
    if (info.CellRect.Left >= Pass.Window.Right || nextColumn == InvalidColumn) break;
    TVetraTreeColumn& next = FHeader.Columns()[nextColumn];
    info.Position = next.Position();
    info.Column = nextColumn;
    if (next.Visible()) {
      // Left and right are taken from the column and the bottom from the row, because PaintCell
      // takes the grid lines' pixels off the shared rectangles.
      next.GetAbsoluteBounds(info.CellRect.Left, info.CellRect.Right);
      info.CellRect.Bottom = Pass.NodeHeight;
      info.ContentRect.Bottom = Pass.NodeHeight;
    }
  }
}

// Works from the outside in: the pictures take their places from the content rectangle, the indent
// moves everything, the grid lines take their pixels, and then background, decorations, pictures
// and content are drawn. The geometry must be complete before PrepareCell, which passes the
// rectangles to a handler.
void TVetraTreeControl::PaintCell(TTreePaintPass& Pass, PVetraNode Node, TVetraTreeColumn* Column,
                                  bool IsMainColumn) {
  TVTPaintInfo& info = Pass.Info;
  TCanvas& canvas = *Pass.BitmapCanvas;
  const auto& paintOpts = FOptions.PaintOptions();
  const TVTInternalPaintOptions& options = Pass.Options;
  const int32_t vAlign = Pass.VAlign;
  // The width is found per cell, since PrepareCell narrows the selection to it.
  info.NodeWidth = DoGetNodeWidth(Node, info.Column);
  info.ContentRect = info.CellRect;
  if (!IsRTL(info.BidiMode))
    info.ContentRect.Left += FMargin;
  else
    info.ContentRect.Right -= FMargin;
  // The pictures in front of the content: check box, state image, node image.
  TVTImageInfo& check = info.Image(TVTImageInfoIndex::imgCheck);
  check.Index = -1;
  if (Pass.UseCheckImages && IsMainColumn) {
    // Check boxes appear in the main column alone. An index below 0 means no box, and no space is
    // taken.
    check.Index = GetCheckImage(Node);
    if (check.Index >= 0) {
      AdjustImageBorder(GetRealCheckImagesWidth(), GetRealCheckImagesHeight(), info.BidiMode, vAlign,
                        info.ContentRect, check);
      check.Ghosted = false;
      check.Images = CheckImages();
    }
  }
  TVTImageInfo& state = info.Image(TVTImageInfoIndex::imgState);
  state.Index = -1;
  if (Pass.UseStateImages) {
    GetImageIndex(info, TVTImageKind::ikState, TVTImageInfoIndex::imgState, FStateImages);
    if (state.Index >= 0)
      AdjustImageBorder(GetRealStateImagesWidth(), GetRealStateImagesHeight(), info.BidiMode, vAlign,
                        info.ContentRect, state);
  }
  TVTImageInfo& normal = info.Image(TVTImageInfoIndex::imgNormal);
  normal.Index = -1;
  if (Pass.UseImages) {
    GetImageIndex(info, Node->States.Contains(vsSelected) ? TVTImageKind::ikSelected : TVTImageKind::ikNormal,
                  TVTImageInfoIndex::imgNormal, FImages);
    if (normal.Index >= 0 && normal.Images != nullptr) {
      // The size is worked out as in PaintImage, so the space reserved matches what is drawn
      // there.
      const TSize size = normal.Images->ResolutionSize(normal.Images == FImages ? FImagesWidth : 0);
      AdjustImageBorder(size.cx, size.cy, info.BidiMode, vAlign, info.ContentRect, normal);
    }
  }
  const int32_t indentSize = Pass.IndentSize;
  // In the main column content and pictures move in together. A fixed indent counts as one level
  // for every node, whatever its depth.
  if (IsMainColumn) AdjustCoordinatesByIndent(info, Pass.FixedIndent ? 1 : indentSize);
  if (Pass.UseColumns) canvas.SetClipRect(info.CellRect);
  // Grid lines take the cell's last pixel row and column.
  if (options.Contains(ipoGridLines) && paintOpts.Contains(toShowHorzGridLines)) {
    canvas.FontColor = FColors.GetColor(TVTColors::GridLineColor);
    const int32_t y = info.CellRect.Bottom - 1;
    // In bands mode the line begins after the indent, because PaintTreeLines draws the lower
    // borders of the bands there.
    if (IsMainColumn && FLineMode == TVTLineMode::lmBands) {
      if (!IsRTL(info.BidiMode))
        DrawDottedHLine(info, info.CellRect.Left + indentSize * Pass.Indent, info.CellRect.Right - 1, y);
      else
        DrawDottedHLine(info, info.CellRect.Left, info.CellRect.Right - indentSize * Pass.Indent - 1, y);
    } else {
      DrawDottedHLine(info, info.CellRect.Left, info.CellRect.Right, y);
    }
    // The cell and its content give up the pixel row just used, so selection and content do not
    // cover the line. The vertical line below does the same with the last column of pixels.
    --info.CellRect.Bottom;
    --info.ContentRect.Bottom;
  }
  if (Pass.UseColumns && options.Contains(ipoGridLines) && paintOpts.Contains(toShowVertGridLines)) {
    const bool lastAutoResized = FHeader.Options().Contains(hoAutoResize) &&
                                 info.Position == static_cast<TColumnPosition>(FHeader.Columns().Count() - 1);
    // The last column gets no line when it is sized to fill the width, as its edge is the window's
    // edge. A cell that ends exactly at the window's right gets one just when its column is fixed,
    // to set it off from the scrolling part.
    if (!lastAutoResized && (info.CellRect.Right != Pass.Window.Right || Column->Fixed())) {
      if (!IsRTL(info.BidiMode) || !ColumnIsEmpty(Node, info.Column)) {
        canvas.FontColor = FColors.GetColor(TVTColors::GridLineColor);
        DrawDottedVLine(info, info.CellRect.Top, info.CellRect.Bottom, info.CellRect.Right - 1);
      }
      --info.CellRect.Right;
      --info.ContentRect.Right;
    }
  }
  PrepareCell(info, Pass.Window.Left, Pass.BitmapWidth);
  // Decorations, pictures, then the content.
  if (IsMainColumn) {
    if (paintOpts.Contains(toShowTreeLines))
      PaintTreeLines(info, vAlign, Pass.FixedIndent ? 1 : indentSize, Pass.LineImage);
    // The button needs children to open. When all of them are hidden and toAutoHideButtons is set,
    // it is left out.
    if (paintOpts.Contains(toShowButtons) && Node->States.Contains(vsHasChildren) &&
        !(Node->States.Contains(vsAllChildrenHidden) && FOptions.AutoOptions().Contains(toAutoHideButtons)))
      PaintNodeButton(canvas, Node, info.Column, info.CellRect, Pass.ButtonX, Pass.ButtonY, info.BidiMode);
    if (check.Index >= 0) PaintCheckImage(canvas, check, Node->States.Contains(vsSelected));
  }
  if (state.Index >= 0) PaintImage(info, TVTImageInfoIndex::imgState, false);
  if (normal.Index >= 0) PaintImage(info, TVTImageInfoIndex::imgNormal, true);
  // The content comes after the pictures, and the handler last, so it can draw over everything in
  // the cell while the clip still holds.
  DoPaintNode(info);
  if (OnAfterCellPaint) OnAfterCellPaint(*this, canvas, Node, info.Column, info.CellRect);
}

void TVetraTreeControl::CopyRowToTarget(TTreePaintPass& Pass) {
  // The part under the header stays out.
  const TRect& targetRect = Pass.TargetRect;
  int32_t headerCut = 0;
  // A row from 10 under a header of 24 loses 14 pixels at its top; of 18 there remain 4. A row
  // that lies wholly under the header is not copied.
  if (Pass.HeaderVisible && targetRect.Top < Pass.HeaderHeight) headerCut = Pass.HeaderHeight - targetRect.Top;
  if (headerCut >= Pass.NodeHeight) return;
  // Device pixel for device pixel, from the row image's top-left corner.
  const double scale = Pass.Scale;
  const int32_t topDev = Pass.TopDev;
  const int32_t bottomDev = Pass.BottomDev;
  // The cut is worked out from the same device edges as the row: at ratio 1.5, header edge 36 less
  // row top 15 cuts 21 device rows.
  const int32_t cutDev = headerCut == 0 ? 0 : FloorDev((targetRect.Top + headerCut) * scale) - topDev;
  const int32_t leftDev = FloorDev(targetRect.Left * scale);
  const int32_t widthDev = CeilDev((targetRect.Left + Pass.BitmapWidth) * scale) - leftDev;
  const QRectF source(0, cutDev, widthDev, bottomDev - topDev - cutDev);
  // The destination is whole device pixels divided by the ratio, because the painter works in
  // logical units and multiplies by it again. Source and destination therefore have the same size
  // on the device and nothing is scaled.
  const QRectF destination(leftDev / scale, (topDev + cutDev) / scale, widthDev / scale,
                           (bottomDev - topDev - cutDev) / scale);
  Pass.TargetCanvas.Painter().drawImage(destination, *Pass.Bitmap, source);
}

// Fills what the rows left free, down to the bottom of the area. Nothing is done when they reach
// it.
void TVetraTreeControl::PaintBelowRows(TTreePaintPass& Pass) {
  const int32_t maximumRight = Pass.MaximumRight;
  const int32_t maximumBottom = Pass.MaximumBottom;
  if (Pass.TargetRect.Top >= maximumBottom) return;
  TCanvas& targetCanvas = Pass.TargetCanvas;
  Pass.Target = {Pass.Target.X, Pass.TargetRect.Top};
  const TPoint target = Pass.Target;
  TRect area = Rect(0, 0, maximumRight - target.X, maximumBottom - target.Y);
  bool handled = false;
  QPainter& painter = targetCanvas.Painter();
  painter.save();
  // The origin moves to the free area, so the handler gets a rectangle that starts at 0, 0. The
  // clip keeps its drawing off the rows, and restore at the end undoes both.
  painter.translate(target.X, target.Y);
  painter.setClipRect(ToQRect(area), Qt::IntersectClip);
  if (OnPaintBackground) OnPaintBackground(*this, targetCanvas, area, handled);
  if (!handled) {
    if (Pass.UseColumns) {
      // The gaps of dotted grid lines show the background.
      targetCanvas.FillRect(area, GetBackgroundColor());
      // Tree coordinates: the window's left edge lands on the area's left.
      painter.translate(-Pass.Window.Left, 0);
      const int32_t left = Pass.Window.Left;
      TRect cell = Rect(left, 0, left, area.Bottom);
      TVetraTreeColumns& columns = FHeader.Columns();
      TColumnIndex firstColumn = Pass.FirstColumn;
      // No row was painted, so the first column is searched here: visible columns that end at or
      // before 0 are skipped.
      if (firstColumn == InvalidColumn) {
        firstColumn = columns.GetFirstVisibleColumn();
        while (firstColumn != InvalidColumn) {
          int32_t l = 0;
          int32_t rr = 0;
          columns[firstColumn].GetAbsoluteBounds(l, rr);
          if (rr > 0) break;
          firstColumn = columns.GetNextVisibleColumn(firstColumn);
        }
      } else {
        columns[firstColumn].GetAbsoluteBounds(cell.Left, cell.Right);
      }
      int32_t previousRight = left - 1;
      const int32_t limit = area.Right + left;
      TVTPaintInfo lineInfo;
      lineInfo.Canvas = &targetCanvas;
      targetCanvas.FontColor = FColors.GetColor(TVTColors::GridLineColor);
      const auto& paintOpts = FOptions.PaintOptions();
      const bool gridLines = Pass.Options.Contains(ipoGridLines) && paintOpts.Contains(toFullVertGridLines) &&
                             paintOpts.Contains(toShowVertGridLines);
      const TColumnIndex lastVisible = columns.GetLastVisibleColumn();
      for (TColumnIndex c = firstColumn; c != InvalidColumn && previousRight < limit;
           c = columns.GetNextVisibleColumn(c)) {
        int32_t l = 0;
        int32_t right = 0;
        columns[c].GetAbsoluteBounds(l, right);
        if (right >= previousRight) {
          cell = Rect(previousRight, cell.Top, right, cell.Bottom);
          previousRight = right;
        }
        if (gridLines && (!FHeader.Options().Contains(hoAutoResize) || c != lastVisible)) {
          DrawDottedVLine(lineInfo, cell.Top, cell.Bottom, cell.Right - 1);
          // The column's colour is filled after the line is drawn, so the line's pixel is taken
          // off first. This continues the vertical grid lines of the rows down to the bottom.
          --cell.Right;
        }
        const TColor color = columns[c].Options().Contains(coParentColor) ? GetBackgroundColor() : columns[c].Color();
        targetCanvas.FillRect(cell, color);
      }
      // The rest to the right of the last column takes the tree's background. With grid lines,
      // Right was moved in by one for the last line, so Left steps over that pixel to keep it.
      if (cell.Right < limit) {
        cell = Rect(cell.Right, cell.Top, limit, cell.Bottom);
        if (gridLines && !FHeader.Options().Contains(hoAutoResize)) ++cell.Left;
        targetCanvas.FillRect(cell, GetBackgroundColor());
      }
    } else {
      targetCanvas.FillRect(area, GetBackgroundColor());
    }
  }
  painter.restore();
}

void TVetraTreeControl::PaintSelectionBand(TTreePaintPass& Pass) {
  // The band of a rectangle selection lies over the rows, in client coordinates.
  if (!(IsMouseSelecting() && FGesture.Contains(tsLeftButtonDown) && FNewSelRect.Left != FNewSelRect.Right &&
        FNewSelRect.Top != FNewSelRect.Bottom))
    return;
  TRect band = FNewSelRect;
  // The selection rectangle is kept in tree coordinates; scrolling and the header are added to
  // bring it to where the rows were painted.
  OffsetRect(band, -FEffectiveOffsetX, FOffsetY + HeaderHeightIfVisible());
  PaintSelectionRectangle(Pass.TargetCanvas, 0, band,
                          Rect(Pass.Target.X, std::max(Pass.Target.Y, HeaderHeightIfVisible()), Pass.MaximumRight,
                               Pass.MaximumBottom));
}

void TVetraTreeControl::PaintEmptyListMessage(TTreePaintPass& Pass) {
  // An empty tree shows its message in the middle of the rows' area.
  if (GetRootNodeCount() != 0 || FEmptyListMessage.empty()) return;
  TCanvas& canvas = Pass.TargetCanvas;
  canvas.BrushStyle = TBrushStyle::bsClear;
  canvas.SetFont(font());
  // Muted, yet as readable as any text: the system's grey for text is too faint on the rows'
  // colour (1.9:1 on white), so the message takes three fifths of the text colour.
  const TColor back = ColorToRGB(GetBrushColor()), ink = ColorToRGB(clWindowText);
  // For a white background and black text each channel gives (2 * 255 + 0) / 5 = 102. The sum is
  // at most 1275 and computed as int, so the result fits a byte.
  const auto mix = [](uint8_t b, uint8_t i) { return static_cast<uint8_t>((2 * b + 3 * i) / 5); };
  canvas.FontColor = RGBToColor(mix(ColorRed(back), ColorRed(ink)), mix(ColorGreen(back), ColorGreen(ink)),
                                mix(ColorBlue(back), ColorBlue(ink)));
  const TRect& window = Pass.Window;
  // The box is rebuilt from the right and bottom limits, because PaintBelowRows has moved
  // Pass.Target down by now.
  TRect box = Rect(Pass.MaximumRight - (window.Right - window.Left), Pass.MaximumBottom - (window.Bottom - window.Top),
                   Pass.MaximumRight, Pass.MaximumBottom);
  canvas.DrawText(FEmptyListMessage, box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  // The brush was cleared so the text gets no filled box; it is set back to solid for whoever uses
  // the canvas next.
  canvas.BrushStyle = TBrushStyle::bsSolid;
}

}  // namespace orv::arbolith
