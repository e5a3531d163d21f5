/*
 * Supplies and caches cell texts, measures, shortens and draws them, and keeps the texts of
 * selected nodes so that re-created nodes can be selected again. Every text starts at the owner's
 * OnGetText handler; measuring and painting then let OnPaintText adjust the canvas before the text
 * is sized or drawn. Each node carries one integer with its main-column width, where 0 means not
 * measured; font, main-column and node changes reset it and the next width request fills it.
 * Painting draws the normal text before the static text, because the second is placed by the width
 * of the first.
 */
#include "controls/tree/Arbolith.StringTree.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <cmath>

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVTPaintOption;
using enum TVTSelectionOption;
using enum TVTAutoOption;
using enum TVTInternalPaintOption;
using enum TVTStringOption;

// Compares byte by byte after lowering each one, so "Abc" and "aBC" are equivalent and take one
// entry in the set. The cast to unsigned char is required: tolower is undefined for negative
// values, which bytes above 127 become where char is signed.
bool TVetraStringTree::TCaseInsensitiveLess::operator()(const std::string& A, const std::string& B) const {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return std::tolower(static_cast<unsigned char>(X)) < std::tolower(static_cast<unsigned char>(Y));
  });
}

TVetraStringTree::TVetraStringTree(QWidget* Parent) : TVetraTreeControl(Parent) {
  // Only a tree created without a parent starts with a visible default text.
  FDefaultText = Parent == nullptr ? "Node" : "";
  // Reserves four bytes in each node, exactly one int32_t. This has to precede FontChanged, which
  // resets the cached widths through this offset.
  FInternalDataOffset = AllocateInternalDataArea(4);
  FontChanged();
}

TVetraStringTree::~TVetraStringTree() = default;

// Finds the cached width inside the node's own memory by byte offset. Null and the root give
// nullptr, so callers must test the result before they read or write through it.
int32_t* TVetraStringTree::InternalData(PVetraNode Node) const {
  if ((Node == nullptr || Node == GetRoot())) return nullptr;
  return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Node) + FInternalDataOffset);
}

int32_t TVetraStringTree::CachedWidth(PVetraNode Node) const {
  const int32_t* data = InternalData(Node);
  return data != nullptr ? *data : 0;
}

void TVetraStringTree::SetDefaultText(const std::string& Value) {
  if (Value == FDefaultText) return;
  FDefaultText = Value;
  if (!IsLoading()) Invalidate();
}

void TVetraStringTree::SetStringOptions(const TVTStringOptions& Value) {
  const bool staticChanged = Value.Contains(toShowStaticText) != FStringOptions.Contains(toShowStaticText);
  FStringOptions = Value;
  // Only toShowStaticText affects what is painted, so a change of the other option causes no
  // repaint.
  if (staticChanged && !IsLoading()) Invalidate();
}

// ---- Texts -----------------------------------------------------------------------------------

void TVetraStringTree::DoGetText(PVetraNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text) {
  // Text arrives preset by the caller, and a handler that leaves it alone keeps that value: the
  // default text for normal text, an empty string for static text.
  if (OnGetText) OnGetText(*this, Node, Column, TextType, Text);
}

std::string TVetraStringTree::GetText(PVetraNode Node, TColumnIndex Column) {
  if ((Node == nullptr || Node == GetRoot())) return {};
  // The node is initialized before the handler is asked, so OnGetText can rely on whatever the
  // initialization sets up. A mere text request can therefore trigger InitNode.
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  std::string result = FDefaultText;
  DoGetText(Node, Column, TVSTTextType::ttNormal, result);
  return result;
}

std::string TVetraStringTree::GetStaticText(PVetraNode Node, TColumnIndex Column) {
  if ((Node == nullptr || Node == GetRoot())) return {};
  if (!Node->States.Contains(vsInitialized)) InitNode(Node);
  std::string result;
  DoGetText(Node, Column, TVSTTextType::ttStatic, result);
  return result;
}

void TVetraStringTree::DoPaintText(PVetraNode Node, TCanvas& Canvas, TColumnIndex Column, TVSTTextType TextType) {
  if (OnPaintText) OnPaintText(*this, Canvas, Node, Column, TextType);
}

// The new text is only passed on to the owner; the tree stores no copy and will ask OnGetText for
// it later.
void TVetraStringTree::DoNewText(PVetraNode Node, TColumnIndex Column, const std::string& Text) {
  if (OnNewText) OnNewText(*this, Node, Column, Text);
  // While an update is in progress the scroll bar is left alone, which spares a recalculation for
  // each text changed in a batch.
  if (GetUpdateCount() == 0) UpdateHorizontalScrollBar(true);
}

// ---- Measuring ---------------------------------------------------------------------------

TSize TVetraStringTree::DoTextMeasuring(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                        const std::string& Text) {
  TSize size = Canvas.TextExtent(Text);
  if (Node->States.Contains(vsMultiline)) {
    // The unwrapped width is the limit for the layout and the height is practically unbounded.
    // DT_CALCRECT makes DrawText adjust r instead of drawing, and the width is then read back from
    // it.
    TRect r = Rect(0, 0, size.cx, 0x7FFFFFFF);
    uint32_t format = DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
    if (BiDiMode() != TBiDiMode::bdLeftToRight) format |= DT_RTLREADING;
    if (FAlignment == TAlignment::taRightJustify) format |= DT_RIGHT;
    if (FAlignment == TAlignment::taCenter) format |= DT_CENTER;
    Canvas.DrawText(Text, r, format);
    size.cx = r.Width();
  }
  // The handlers come last and receive the measured extents by reference, so they can correct or
  // replace them.
  if (OnMeasureTextWidth) OnMeasureTextWidth(*this, Canvas, Node, Column, Text, size.cx);
  if (OnMeasureTextHeight) OnMeasureTextHeight(*this, Canvas, Node, Column, Text, size.cy);
  return size;
}

int32_t TVetraStringTree::CalculateTextWidth(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                             const std::string& Text) {
  // One margin on each side is counted even for an empty text. With a margin of 4, a text 50 wide
  // gives 58 and an empty one gives 8.
  int32_t result = 2 * FTextMargin;
  if (!Text.empty()) {
    // Measuring starts from the control's font, then lets the paint handler change it as it would
    // for drawing. Without this reset, a font set for an earlier cell could distort the width.
    Canvas.SetFont(font());
    DoPaintText(Node, Canvas, Column, TVSTTextType::ttNormal);
    result += DoTextMeasuring(Canvas, Node, Column, Text).cx;
  }
  return result;
}

int32_t TVetraStringTree::CalculateStaticTextWidth(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                                   const std::string& Text) {
  // These are the same conditions under which DoPaintNode draws static text, so no width is
  // reserved for one that will not appear. Keep both places in step.
  if (Text.empty() || FAlignment == TAlignment::taCenter || Node->States.Contains(vsMultiline) ||
      !FStringOptions.Contains(toShowStaticText))
    return 0;
  Canvas.SetFont(font());
  DoPaintText(Node, Canvas, Column, TVSTTextType::ttStatic);
  return DoTextMeasuring(Canvas, Node, Column, Text).cx + FTextMargin;
}

int32_t TVetraStringTree::DoGetNodeWidth(PVetraNode Node, TColumnIndex Column) {
  // A multi-line text wraps inside its column, so the cell takes the column's width and nothing is
  // measured or cached.
  if (Column >= 0 && FHeader.Columns().IsValidColumn(Column) && Node->States.Contains(vsMultiline))
    return FHeader.Columns()[Column].Width();
  int32_t* data = InternalData(Node);
  if (data == nullptr) return 0;
  // The node has room for one width only, so the main column alone is cached; other columns are
  // measured at each call.
  if (Column == FHeader.MainColumn()) {
    if (*data == 0) *data = CalculateTextWidth(MeasureCanvas(), Node, Column, GetText(Node, Column));
    return *data;
  }
  return CalculateTextWidth(MeasureCanvas(), Node, Column, GetText(Node, Column));
}

int32_t TVetraStringTree::DoGetNodeExtraWidth(PVetraNode Node, TColumnIndex Column) {
  if ((Node == nullptr || Node == GetRoot())) return 0;
  return CalculateStaticTextWidth(MeasureCanvas(), Node, Column, GetStaticText(Node, Column));
}

// Lays the text out in the width the cell really offers and returns the resulting height. The
// canvas font is used as it stands, so a caller whose paint handler changes fonts must run
// DoPaintText first, as PaintNormalText does.
int32_t TVetraStringTree::ComputeNodeHeight(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, std::string S) {
  if (S.empty()) S = GetText(Node, Column);
  TBiDiMode bidi = BiDiMode();
  TVetraTreeColumns& columns = FHeader.Columns();
  const bool withColumn = columns.IsValidColumn(Column);
  if (withColumn) bidi = columns[Column].BiDiMode();
  TRect r = Rect(0, 0, 0, 0);
  if (!withColumn) {
    r.Right = ClientWidth();
  } else {
    // The main column also loses its indentation. With width 200, both margins 4, indent 18 and
    // two levels, Left is 8 + 36 = 44 and Right is 196, so the text wraps at 152.
    r.Right = columns[Column].Width() - FTextMargin;
    r.Left = FTextMargin + FMargin;
    if (Column == FHeader.MainColumn()) {
      int32_t levels = 1;
      if (!FOptions.PaintOptions().Contains(toFixedIndent)) {
        TLineImage lineImage;
        DetermineLineImageAndSelectLevel(Node, lineImage);
        // The line image has one entry per indentation step, so its size gives the number of
        // levels; with toFixedIndent one level is used for every node.
        levels = static_cast<int32_t>(lineImage.size());
      }
      r.Left += static_cast<int32_t>(FIndent) * levels;
    }
  }
  TVTPaintInfo info;
  info.Node = Node;
  info.Column = Column;
  info.BidiMode = bidi;
  info.CellRect = r;
  if (withColumn) {
    // Column spanning can widen the cell, and a wider cell needs fewer lines. Only the adjusted
    // rectangle matters here; the next column is discarded.
    TColumnIndex next = InvalidColumn;
    AdjustPaintCellRect(info, next);
    r = info.CellRect;
  }
  uint32_t format = DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK;
  if (bidi != TBiDiMode::bdLeftToRight) format |= DT_RTLREADING | DT_RIGHT;
  Canvas.DrawText(S, r, format);
  int32_t result = r.Height();
  // The grid line takes one pixel of the row; GetTextInfo takes the same pixel off again.
  if (FOptions.PaintOptions().Contains(toShowHorzGridLines)) ++result;
  return result;
}

void TVetraStringTree::FontChanged() {
  TCanvas& canvas = MeasureCanvas();
  FTextHeight = canvas.TextHeight();
  FEllipsisWidth = canvas.TextExtent("...").cx;
  ResetAllCachedWidths();
}

void TVetraStringTree::changeEvent(QEvent* Event) {
  TVetraTreeControl::changeEvent(Event);
  // The control scales and repaints; the texts are measured again in the new font.
  if (Event->type() == QEvent::FontChange) FontChanged();
}

// Nothing is measured here: each slot is only marked with 0, and DoGetNodeWidth measures again
// when a width is next requested.
void TVetraStringTree::ResetAllCachedWidths() {
  for (PVetraNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node))
    if (int32_t* data = InternalData(node)) *data = 0;
}

TRect TVetraStringTree::InvalidateNode(PVetraNode Node) {
  if (int32_t* data = InternalData(Node)) {
    *data = 0;
    // The row height depends on the text as well, so its measured mark is dropped together with
    // the width. Both go before the base call, so that it cannot pick up the old values through
    // them.
    Node->States.Exclude(vsHeightMeasured);
  }
  return TVetraTreeControl::InvalidateNode(Node);
}

void TVetraStringTree::ReinitNode(PVetraNode Node, bool Recursive) {
  TVetraTreeControl::ReinitNode(Node, Recursive);
  // Cleared after the base call, so a width measured while the node was being reinitialized does
  // not survive either.
  if (int32_t* data = InternalData(Node)) *data = 0;
}

int32_t TVetraStringTree::DoIncrementalSearch(PVetraNode Node, const std::string& Text) {
  if (OnIncrementalSearch) return TVetraTreeControl::DoIncrementalSearch(Node, Text);
  // Zero means a match and any other result a mismatch: for "Apple", searching "App" gives 0 and
  // "app" gives 1. An empty search text matches every node.
  return GetText(Node, FFocusedColumn).starts_with(Text) ? 0 : 1;
}

void TVetraStringTree::DoNodeDblClick(const THitInfo& HitInfo) {
  const THitPositions& hit = HitInfo.HitPositions;
  if (HitInfo.HitNode != nullptr && hit.Contains(THitPosition::hiOnItem) && !hit.Contains(THitPosition::hiOnItemCheckbox))
    TVetraTreeControl::DoNodeDblClick(HitInfo);
}

void TVetraStringTree::MainColumnChanged() {
  TVetraTreeControl::MainColumnChanged();
  // The cached numbers belong to the former main column and would otherwise be returned for the
  // new one.
  ResetAllCachedWidths();
}

// Any text makes the cell non-empty at once; only a cell without text is left to the base class to
// judge. AdjustPaintCellRect uses this to decide how far a cell may spread.
bool TVetraStringTree::ColumnIsEmpty(PVetraNode Node, TColumnIndex Column) {
  if (!GetText(Node, Column).empty()) return false;
  return TVetraTreeControl::ColumnIsEmpty(Node, Column);
}

void TVetraStringTree::AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty) {
  TVetraTreeColumns& columns = FHeader.Columns();
  if (FOptions.AutoOptions().Contains(toAutoSpanColumns) && FHeader.UseColumns() &&
      PaintInfo.BidiMode == TBiDiMode::bdLeftToRight) {
    NextNonEmpty = columns.GetNextVisibleColumn(PaintInfo.Column);
    // The cell grows over empty left-to-right neighbours and stops at the first other column. If
    // it ends at 100 and two empty columns of 60 and 40 follow, it ends at 200. NextNonEmpty is
    // then the column that stopped it, or InvalidColumn if none was left.
    while (NextNonEmpty != InvalidColumn && columns[NextNonEmpty].BiDiMode() == TBiDiMode::bdLeftToRight &&
           ColumnIsEmpty(PaintInfo.Node, NextNonEmpty)) {
      PaintInfo.CellRect.Right += columns[NextNonEmpty].Width();
      NextNonEmpty = columns.GetNextVisibleColumn(NextNonEmpty);
    }
    return;
  }
  TVetraTreeControl::AdjustPaintCellRect(PaintInfo, NextNonEmpty);
}

// ---- Painting -----------------------------------------------------------------------------

void TVetraStringTree::DoPaintNode(TVTPaintInfo& PaintInfo) {
  // The cell's painter state (font, colours) is restored whatever the handlers do.
  const QFont savedFont = PaintInfo.Canvas->Font();
  uint32_t flags = ETO_CLIPPED;
  if (PaintInfo.BidiMode != TBiDiMode::bdLeftToRight) flags |= ETO_RTLREADING;
  try {
    std::string text = GetText(PaintInfo.Node, PaintInfo.Column);
    // The normal text must be painted first, because PaintNormalText may correct NodeWidth, from
    // which PaintStaticText derives its position.
    if (!text.empty()) PaintNormalText(PaintInfo, flags, std::move(text));
    if (FAlignment != TAlignment::taCenter && !PaintInfo.Node->States.Contains(vsMultiline) &&
        FStringOptions.Contains(toShowStaticText)) {
      std::string staticText;
      // DoGetText can be called directly here, since GetText above has already initialized the
      // node.
      DoGetText(PaintInfo.Node, PaintInfo.Column, TVSTTextType::ttStatic, staticText);
      if (!staticText.empty()) PaintStaticText(PaintInfo, flags, staticText);
    }
  } catch (...) {
    PaintInfo.Canvas->SetFont(savedFont);
    throw;
  }
  PaintInfo.Canvas->SetFont(savedFont);
}

// Sets the font and colour from which the paint handler starts. Later steps override earlier ones:
// the enabled or disabled colour, then hot tracking, then selection.
void TVetraStringTree::InitializeTextProperties(TVTPaintInfo& PaintInfo) {
  TCanvas& canvas = *PaintInfo.Canvas;
  PVetraNode node = PaintInfo.Node;
  canvas.SetFont(font());
  canvas.FontColor = isEnabled() ? clWindowText : FColors.GetColor(TVTColors::DisabledColor);
  if (FOptions.PaintOptions().Contains(toHotTrack) && node == FCurrentHotNode) {
    QFont f = canvas.Font();
    f.setUnderline(true);
    canvas.SetFont(f);
    canvas.FontColor = FColors.GetColor(TVTColors::HotColor);
  }
  const bool fullRow = FOptions.SelectionOptions().Contains(toFullRowSelect);
  if (PaintInfo.PaintOptions.Contains(ipoSelection) && (PaintInfo.Column == FFocusedColumn || fullRow)) {
    const bool selected = node->States.Contains(vsSelected);
    const bool focused = Focused() || FOptions.PaintOptions().Contains(toPopupMode);
    // A drop target gets the selection colour when the drop would land on the node itself or the
    // node is selected, even without focus. Other nodes must be selected while the tree has focus
    // or toPopupMode is set.
    if (node == FDropTargetNode ? (LastDropMode == TDropMode::dmOnNode || selected) : (selected && focused))
      canvas.FontColor = FColors.GetColor(TVTColors::SelectionTextColor);
  }
  if (canvas.FontColor == clDefault) canvas.FontColor = clWindowText;
}

void TVetraStringTree::PaintNormalText(TVTPaintInfo& PaintInfo, uint32_t /*TextOutFlags*/, std::string Text) {
  TCanvas& canvas = *PaintInfo.Canvas;
  PVetraNode node = PaintInfo.Node;
  InitializeTextProperties(PaintInfo);
  TRect r = PaintInfo.ContentRect;
  InflateRect(r, -FTextMargin, 0);
  const bool rtl = PaintInfo.BidiMode != TBiDiMode::bdLeftToRight;
  const bool disabled = node->States.Contains(vsDisabled) || !isEnabled();
  auto alignmentFlag = [&](TAlignment A) -> uint32_t {
    return A == TAlignment::taRightJustify ? DT_RIGHT : (A == TAlignment::taCenter ? DT_CENTER : DT_LEFT);
  };
  uint32_t drawFormat = 0;
  if (node->States.Contains(vsMultiline)) {
    DoPaintText(node, canvas, PaintInfo.Column, TVSTTextType::ttNormal);
    // Measured after DoPaintText so that the handler's font counts. The empty argument makes
    // ComputeNodeHeight fetch the cell's text itself.
    const int32_t textHeight = ComputeNodeHeight(canvas, node, PaintInfo.Column, {});
    // Applied after the handler, so a disabled node keeps the disabled colour whatever colour the
    // handler chose.
    if (disabled) canvas.FontColor = FColors.GetColor(TVTColors::DisabledColor);
    drawFormat = alignmentFlag(PaintInfo.Alignment) | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
    if (rtl) drawFormat |= DT_RTLREADING;
    // Centres the block vertically by shrinking the rectangle: a text of 30 in a height of 50
    // gives -10 at the top and at the bottom. A text that is too tall keeps the full rectangle and
    // starts at its top.
    if (textHeight < r.Height()) InflateRect(r, 0, (textHeight - r.Height()) / 2);
  } else {
    int32_t ellipsis = FEllipsisWidth;
    // Taken after InitializeTextProperties, so the underline of a hot node does not count as a
    // font change by the handler.
    const QFont before = canvas.Font();
    DoPaintText(node, canvas, PaintInfo.Column, TVSTTextType::ttNormal);
    if (canvas.Font() != before) {
      // The handler changed the font: the width and the ellipsis are measured in it.
      PaintInfo.NodeWidth = canvas.TextExtent(Text).cx + 2 * FTextMargin;
      ellipsis = 0;
    }
    if (disabled) canvas.FontColor = FColors.GetColor(TVTColors::DisabledColor);
    drawFormat = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
    if (rtl) drawFormat |= DT_RTLREADING;
    // NodeWidth includes both margins while r has already lost them, so they are subtracted before
    // comparing: a NodeWidth of 58 with margins of 4 fits from a width of 50. Without a column the
    // text is never shortened.
    if (PaintInfo.Column == NoColumn || r.Width() >= PaintInfo.NodeWidth - 2 * FTextMargin) {
      drawFormat |= alignmentFlag(PaintInfo.Alignment);
    } else {
      Text = DoShortenString(canvas, node, PaintInfo.Column, Text, r.Width(), ellipsis);
      // A shortened text fills the available space, so centring is dropped and only right
      // alignment is kept.
      if (PaintInfo.Alignment == TAlignment::taRightJustify) drawFormat |= DT_RIGHT;
    }
  }
  DoTextDrawing(PaintInfo, Text, r, drawFormat);
}

void TVetraStringTree::PaintStaticText(const TVTPaintInfo& PaintInfo, uint32_t /*TextOutFlags*/,
                                       const std::string& Text) {
  TCanvas& canvas = *PaintInfo.Canvas;
  PVetraNode node = PaintInfo.Node;
  canvas.SetFont(font());
  canvas.FontColor = clWindowText;
  // Static text takes the selection colour only with full row selection; being in the focused
  // column is not enough, unlike for normal text.
  if (FOptions.SelectionOptions().Contains(toFullRowSelect)) {
    const bool selected = node->States.Contains(vsSelected);
    const bool focused = Focused() || FOptions.PaintOptions().Contains(toPopupMode);
    if (node == FDropTargetNode ? (LastDropMode == TDropMode::dmOnNode || selected) : (selected && focused))
      canvas.FontColor = FColors.GetColor(TVTColors::SelectionTextColor);
  }
  DoPaintText(node, canvas, PaintInfo.Column, TVSTTextType::ttStatic);
  if (node->States.Contains(vsDisabled) || !isEnabled()) canvas.FontColor = FColors.GetColor(TVTColors::DisabledColor);
  TRect r = PaintInfo.ContentRect;
  // Skips the normal text, its two margins and one more margin as a gap. With a margin of 4 and a
  // NodeWidth of 58, the static text starts 62 from the left edge, or ends 62 before the right
  // edge when right-aligned.
  if (PaintInfo.Alignment == TAlignment::taRightJustify)
    r.Right -= FTextMargin + PaintInfo.NodeWidth;
  else
    r.Left += FTextMargin + PaintInfo.NodeWidth;
  // Drawn directly rather than through DoTextDrawing, so OnDrawText is not called for static text.
  canvas.DrawText(Text, r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
}

void TVetraStringTree::DoTextDrawing(TVTPaintInfo& PaintInfo, const std::string& Text, TRect CellRect,
                                     uint32_t DrawFormat) {
  // Starts as true, so a handler that only watches or decorates keeps the standard drawing; one
  // that draws the text itself has to set it to false.
  bool defaultDraw = true;
  if (OnDrawText) OnDrawText(*this, *PaintInfo.Canvas, PaintInfo.Node, PaintInfo.Column, Text, CellRect, defaultDraw);
  if (defaultDraw) PaintInfo.Canvas->DrawText(Text, CellRect, DrawFormat);
}

std::string TVetraStringTree::DoShortenString(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                              const std::string& S, int32_t Width, int32_t EllipsisWidth) {
  std::string result;
  bool done = false;
  if (OnShortenString) OnShortenString(*this, Canvas, Node, Column, S, Width, result, done);
  // A handler's result counts only if it also sets done; otherwise it is overwritten here.
  if (!done) result = ShortenString(Canvas, S, Width, EllipsisWidth);
  return result;
}

// AFont is both input and output: it is the font to start from, and it is replaced only when the
// paint handler selects another one.
void TVetraStringTree::GetTextInfo(PVetraNode Node, TColumnIndex Column, QFont& AFont, TRect& R, std::string& Text) {
  TCanvas& canvas = MeasureCanvas();
  canvas.SetFont(AFont);
  const QFont before = canvas.Font();
  DoPaintText(Node, canvas, Column, TVSTTextType::ttNormal);
  int32_t newHeight = FTextHeight;
  if (canvas.Font() != before) {
    AFont = canvas.Font();
    newHeight = canvas.TextHeight();
  }
  Text = GetText(Node, Column);
  R = GetDisplayRect(Node, Column, true, !Node->States.Contains(vsMultiline));
  if (FOptions.PaintOptions().Contains(toShowHorzGridLines)) --R.Bottom;
  // Fits the rectangle to the text height around the same centre: height 20 with a text height of
  // 16 moves both edges inward by 2.
  InflateRect(R, 0, (newHeight - R.Height()) / 2);
}

std::string TVetraStringTree::DoGetNodeHint(PVetraNode Node, TColumnIndex Column,
                                            TVTTooltipLineBreakStyle& LineBreakStyle) {
  std::string hint = TVetraTreeControl::DoGetNodeHint(Node, Column, LineBreakStyle);
  if (OnGetHint) OnGetHint(*this, Node, Column, LineBreakStyle, hint);
  return hint;
}

std::string TVetraStringTree::DoGetNodeToolTip(PVetraNode Node, TColumnIndex Column,
                                               TVTTooltipLineBreakStyle& LineBreakStyle) {
  std::string tip = TVetraTreeControl::DoGetNodeToolTip(Node, Column, LineBreakStyle);
  // The handler can keep or change the base class's tip; without a handler that tip is replaced by
  // the cell's text.
  if (OnGetHint)
    OnGetHint(*this, Node, Column, LineBreakStyle, tip);
  else
    tip = GetText(Node, Column);
  return tip;
}

QFont TVetraStringTree::CellFont(PVetraNode Node, TColumnIndex Column) {
  QFont f = font();
  TRect r;
  std::string text;
  // The rectangle and text are by-products that are dropped, but fetching them still calls
  // OnGetText and may initialize the node.
  GetTextInfo(Node, Column, f, r, text);
  return f;
}

// ---- Selecting again by text ---------------------------------------------------------------

std::string TVetraStringTree::SelectionKey(PVetraNode Node) {
  // The key is the text of column 0, whichever column is the main one. The handler is asked
  // without InitNode and without the default text, so it must be able to answer for a node that
  // AddChild has only just created.
  std::string text;
  if (OnGetText) OnGetText(*this, Node, 0, TVSTTextType::ttNormal, text);
  return text;
}

void TVetraStringTree::AddToSelection(PVetraNode Node) {
  TVetraTreeControl::AddToSelection(Node);
  // The selected state is tested after the base call, so a node that was not actually selected
  // leaves no key behind.
  if (FOptions.SelectionOptions().Contains(toRestoreSelection) && OnGetText && Node->States.Contains(vsSelected) &&
      !FGesture.Contains(TVetraTreeState::tsPreviouslySelectedLocked)) {
    if (!FPreviouslySelected) FPreviouslySelected = std::make_unique<std::set<std::string, TCaseInsensitiveLess>>();
    // A count of one means that a new selection has begun, so the keys of the previous one are
    // dropped.
    if (GetSelectedCount() == 1) FPreviouslySelected->clear();
    FPreviouslySelected->insert(SelectionKey(Node));
  }
  UpdateNextNodeToSelect(Node);
}

void TVetraStringTree::RemoveFromSelection(PVetraNode Node) {
  TVetraTreeControl::RemoveFromSelection(Node);
  // A node that is still selected after the base call keeps its key.
  if (!FOptions.SelectionOptions().Contains(toRestoreSelection) || !FPreviouslySelected ||
      Node->States.Contains(vsSelected))
    return;
  if (GetSelectedCount() == 0)
    FPreviouslySelected->clear();
  else if (OnGetText)
    FPreviouslySelected->erase(SelectionKey(Node));
}

PVetraNode TVetraStringTree::AddChild(PVetraNode Parent, void* UserData) {
  PVetraNode node = TVetraTreeControl::AddChild(Parent, UserData);
  if (FOptions.SelectionOptions().Contains(toRestoreSelection) && FPreviouslySelected && OnGetText &&
      FPreviouslySelected->count(SelectionKey(node)) > 0) {
    // The lock keeps AddToSelection from touching the keys. If "a" and "b" are remembered and "a"
    // is re-created first, the selected count becomes 1; without the lock the set would be cleared
    // and "b" could no longer be restored.
    FGesture.LockPreviouslySelected();
    try {
      SetSelected(node, true);
    } catch (...) {
      // Released on failure too; a lock left in place would stop later selections from being
      // remembered.
      FGesture.UnlockPreviouslySelected();
      throw;
    }
    FGesture.UnlockPreviouslySelected();
    // Scrolls to the first selected node, which need not be the one just added when several are
    // restored.
    ScrollIntoView(GetFirstSelected(), true, false);
  }
  return node;
}

}  // namespace orv::arbolith
