// Hints and tooltips of the tree: what the hint request for a point answers (a column's hint
// over the header, the control's or the node's hint over a row, or in tooltip mode the whole
// text of a clipped cell), the tree's own hint window that shows it, and what hides it (the
// mouse leaving the hint's rectangle or the control, scrolling, the node's deletion).
// Qt's tool tip sets the timing (QEvent::ToolTip is the request); the plain hints of the
// control go to QToolTip, the tree's own hints to its window with the Qt::ToolTip flag.
#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

using enum TVetraTreeState;
using enum THitPosition;
using enum TVTHintMode;
using enum TVTHeaderState;

namespace {

// The part of a hint before '|' (the rest is a long hint for a status line).
std::string ShortHint(const std::string& Hint) { return Hint.substr(0, Hint.find('|')); }

QPoint Global(const QWidget* Port, TPoint P) { return Port->mapToGlobal(QPoint(P.X, P.Y)); }

bool HeaderBusy(const TVTHeaderStates& S) {
  for (TVTHeaderState state : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                               htsHeightTracking, htsHeightTrackPending})
    if (S.Contains(state)) return true;
  return false;
}

}  // namespace

// ---- The hint window ------------------------------------------------------------------------

TVetraTreeHintWindow::TVetraTreeHintWindow(TVetraTreeControl& Tree)
    : QWidget(&Tree, Qt::ToolTip | Qt::FramelessWindowHint), FTree(Tree) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

TRect TVetraTreeHintWindow::CalcHintRect(int32_t MaxWidth, const std::string& Hint, const TVTHintData& Data) {
  HintData = Data;
  if (Data.Tree == nullptr) return {};
  if (Data.Node != nullptr && Data.Kind == TVTHintKind::vhkOwnerDraw) return Data.HintRect;
  const QFontMetrics metrics(font());
  const QString text = QString::fromStdString(Hint);
  FWrap = MaxWidth > 0 && metrics.horizontalAdvance(text) > MaxWidth;
  const QRect r = FWrap ? metrics.boundingRect(QRect(0, 0, MaxWidth, 100000), Qt::TextWordWrap, text)
                        : QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
  return Rect(0, 0, r.width() + 2 * FTree.GetTextMargin(), r.height() + 2);
}

void TVetraTreeHintWindow::ActivateHint(const TRect& R, const std::string& Hint) {
  FText = Hint;
  setGeometry(ToQRect(R));
  show();
  update();
}

void TVetraTreeHintWindow::paintEvent(QPaintEvent* /*Event*/) {
  QPainter painter(this);
  TCanvas canvas(painter);
  if (HintData.Node != nullptr && HintData.Kind == TVTHintKind::vhkOwnerDraw) {
    FTree.DoDrawHint(canvas, HintData.Node, Rect(0, 0, width() - 2, height() - 2), HintData.Column);
    return;
  }
  painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  painter.setPen(palette().color(QPalette::ToolTipText));
  painter.setFont(font());
  const int margin = FTree.GetTextMargin();
  const QRect text = rect().adjusted(margin, 0, -margin, 0);
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | (FWrap ? Qt::TextWordWrap : Qt::TextSingleLine),
                   QString::fromStdString(FText));
}

void TVetraTreeHintWindow::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  HintData = {};
}

// ---- The request ------------------------------------------------------------------------------

TVTHintKind TVetraTreeControl::DoGetHintKind(PVetraNode Node, TColumnIndex Column) {
  TVTHintKind kind = GetDefaultHintKind();
  if (OnGetHintKind) OnGetHintKind(*this, Node, Column, kind);
  return kind;
}

void TVetraTreeControl::DoGetHintSize(PVetraNode Node, TColumnIndex Column, TRect& R) {
  if (OnGetHintSize) OnGetHintSize(*this, Node, Column, R);
}

void TVetraTreeControl::DoDrawHint(TCanvas& Canvas, PVetraNode Node, const TRect& R, TColumnIndex Column) {
  if (OnDrawHint) OnDrawHint(*this, Canvas, Node, R, Column);
}

int32_t TVetraTreeControl::CMHintShow(THintInfo& HintInfo) {
  int32_t result = 1;
  const TPoint p = HintInfo.CursorPos;
  // While the mouse stays over the text of the last hint nothing new is worked out.
  if (PtInRect(FLastHintRect, p)) return result;
  THitInfo hitInfo;
  GetHitTestInfoAt(p.X, p.Y, true, hitInfo);
  const bool canShow = window()->isActiveWindow() || QGuiApplication::applicationState() == Qt::ApplicationActive;
  const bool headerVisible = FHeader.Options().Contains(TVTHeaderOption::hoVisible);
  const int32_t headerHeight = headerVisible ? FHeader.Height() : 0;
  bool showOwnHint = false;
  TRect r;
  TColumnIndex hitColumn = hitInfo.HitColumn;
  if (QWidget::mouseGrabber() == nullptr && ShowHint && !FGesture.Contains(tsDragging) &&
      !FGesture.Contains(tsDragPending) && !IsMouseSelecting() && !FPaint.Contains(tsPainting) &&
      !FGesture.Contains(tsScrolling) && !HeaderBusy(FHeader.States()) && canShow) {
    result = 0;
    TVetraTreeColumns& columns = FHeader.Columns();
    FHintData = {};
    FHintData.Tree = this;
    if (FHeader.UseColumns() && FHeader.Options().Contains(TVTHeaderOption::hoShowHint) && headerVisible &&
        p.Y < headerHeight) {
      int32_t left = 0;
      int32_t right = 0;
      hitColumn = columns.GetColumnAndBounds(p, left, right);
      HintInfo.CursorRect = Rect(left, 0, right, headerHeight);
      const QPoint bottom = Global(viewport(), {0, headerHeight});
      HintInfo.HintPos.Y = std::max(HintInfo.HintPos.Y, bottom.y());
      if (columns.IsValidColumn(hitColumn) && !FGesture.Contains(tsLeftButtonDown))
        FHintData.DefaultHint = columns[hitColumn].Hint;
      if (FHintData.DefaultHint.empty()) result = 1;
      hitInfo.HitNode = nullptr;
      showOwnHint = true;
    } else if (HintMode == hmDefault) {
      HintInfo.HintStr = ShortHint(FHint);
    } else if (hitInfo.HitNode == nullptr || hitColumn == InvalidColumn) {
      if (HintMode == hmHintAndDefault)
        HintInfo.HintStr = ShortHint(FHint);
      else
        result = 1;
    } else {
      PVetraNode node = hitInfo.HitNode;
      FHintData.Kind = DoGetHintKind(node, hitColumn);
      if (FHintData.Kind == TVTHintKind::vhkOwnerDraw) {
        DoGetHintSize(node, hitColumn, FHintData.HintRect);
        if (FHintData.HintRect.IsEmpty()) result = 1;
      }
      if (result == 0) {
        int32_t colLeft = 0;
        int32_t colRight = ClientWidth();
        if (columns.IsValidColumn(hitColumn)) {
          columns.GetColumnBounds(hitColumn, colLeft, colRight);
          if (FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns)) {
            for (TColumnIndex next = columns.GetNextVisibleColumn(hitColumn);
                 next > NoColumn && ColumnIsEmpty(node, next); next = columns.GetNextVisibleColumn(next)) {
              int32_t l = 0;
              columns.GetColumnBounds(next, l, colRight);
            }
          }
        }
        const bool multiLine = node->States.Contains(TVetraNodeState::vsMultiline);
        if (HintMode == hmTooltip) {
          if (multiLine) {
            if (hitInfo.HitPositions.Contains(hiOnItemLabel)) {
              r = GetDisplayRect(node, hitColumn, true);
              showOwnHint = true;
            } else {
              result = 1;
            }
          } else {
            r = GetDisplayRect(node, hitColumn, true, true, true);
            const TPoint margins = DoGetCellContentMargin(node, hitColumn, 2);
            if (!PtInRect(Rect(r.Left, r.Top, r.Right + 1, r.Bottom), p) || p.X < colLeft || p.X >= colRight) {
              result = 1;
            } else {
              // Rows start below the header strip: a text is clipped vertically when it
              // reaches under the header or below the window.
              const bool clippedX =
                  std::min(ClientWidth(), colRight - 1) < r.Right + margins.X || r.Left < std::max(0, colLeft);
              const bool clippedY = GetControlHeight() < r.Bottom + margins.Y || r.Top < headerHeight;
              if (!clippedX && !clippedY) {
                result = 1;
              } else {
                const QPoint topLeft = Global(viewport(), r.TopLeft());
                HintInfo.HintPos = {topLeft.x(), topLeft.y()};
                HintInfo.CursorRect = Rect(r.Left, r.Top, r.Right + 1, r.Bottom);
                showOwnHint = true;
              }
            }
          }
        } else {
          r = GetDisplayRect(node, hitColumn, false);
          HintInfo.CursorRect = Rect(colLeft, r.Top, colRight, r.Bottom);
          const QPoint bottom = Global(viewport(), {0, r.Bottom});
          HintInfo.HintPos.Y = std::max(HintInfo.HintPos.Y, bottom.y() + 2);
          showOwnHint = true;
        }
      }
      FHintData.Node = node;
      FHintData.Column = hitColumn;
    }
  }

  if (result == 0 && showOwnHint) {
    HintInfo.LineBreakStyle = TVTTooltipLineBreakStyle::hlbDefault;
    FLastHintRect = HintInfo.CursorRect;
    if (!FHintData.DefaultHint.empty())
      HintInfo.HintStr = FHintData.DefaultHint;
    else if (HintMode == hmTooltip)
      HintInfo.HintStr = DoGetNodeToolTip(FHintData.Node, hitColumn, HintInfo.LineBreakStyle);
    else
      HintInfo.HintStr = DoGetNodeHint(FHintData.Node, hitColumn, HintInfo.LineBreakStyle);
    if (FHintData.Node != nullptr && FHintData.Node->States.Contains(TVetraNodeState::vsMultiline) &&
        HintInfo.LineBreakStyle == TVTTooltipLineBreakStyle::hlbDefault)
      HintInfo.LineBreakStyle = TVTTooltipLineBreakStyle::hlbForceMultiLine;
    if (HintInfo.LineBreakStyle == TVTTooltipLineBreakStyle::hlbForceMultiLine) {
      const TRect text = HintMode == hmTooltip ? r : GetDisplayRect(FHintData.Node, hitColumn, true);
      HintInfo.HintMaxWidth = text.Width();
    }
    HintInfo.OwnHint = true;
  } else {
    FLastHintRect = {};
  }
  if (result == 0)
    FGesture.HintShown();
  else
    FGesture.HintHidden();
  return result;
}

// ---- Showing and hiding -------------------------------------------------------------------

void TVetraTreeControl::CancelHint() {
  if (FHintWindow && FHintWindow->isVisible()) FHintWindow->hide();
  QToolTip::hideText();
  FLastHintRect = {};
}

void TVetraTreeControl::DoFreeNode(PVetraNode Node) {
  if (FHintWindow && FHintWindow->HintData.Node == Node) CancelHint();
  TBaseVetraTree::DoFreeNode(Node);
}

void TVetraTreeControl::WMHelp(TPoint Pos) {
  if (FHintWindow && FHintWindow->isVisible() && PtInRect(FLastHintRect, Pos)) return;
  THintInfo info;
  info.CursorPos = Pos;
  const QPoint cursor = Global(viewport(), Pos);
  info.HintPos = {cursor.x(), cursor.y() + 16};  // below the pointer
  info.CursorRect = Rect(Pos.X, Pos.Y, Pos.X + 1, Pos.Y + 1);
  if (CMHintShow(info) != 0 || info.HintStr.empty()) {
    CancelHint();
    return;
  }
  if (!info.OwnHint) {
    if (FHintWindow) FHintWindow->hide();
    QToolTip::showText(QPoint(info.HintPos.X, info.HintPos.Y), QString::fromStdString(info.HintStr), viewport(),
                       ToQRect(info.CursorRect));
    return;
  }
  if (!FHintWindow) FHintWindow = std::make_unique<TVetraTreeHintWindow>(*this);
  TVetraTreeHintWindow& window = *FHintWindow;
  // A tooltip takes the cell's font (as the owner paints it); other hints the tool-tip font.
  QFont font = QToolTip::font();
  if (HintMode == hmTooltip && FHintData.Node != nullptr) font = CellFont(FHintData.Node, FHintData.Column);
  window.setFont(font);
  TRect r = window.CalcHintRect(info.HintMaxWidth, info.HintStr, FHintData);
  if (HintMode == hmTooltip && FHintData.Node != nullptr && FHintData.Kind == TVTHintKind::vhkText) {
    // Exactly over the text: the hint's text starts where the cell's does.
    const TRect& cursorRect = FLastHintRect;
    r.Right = std::max(r.Right, cursorRect.Width());
    r.Bottom = std::max(r.Bottom, cursorRect.Height());
  }
  // The hint reads in its column's direction (the tree's without a column).
  const TVetraTreeColumns& columns = Header().Columns();
  const TBiDiMode bidi =
      columns.IsValidColumn(FHintData.Column) ? columns[FHintData.Column].BiDiMode() : BiDiMode();
  const bool rightToLeft = bidi == TBiDiMode::bdRightToLeft;
  window.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  if (HintMode != hmTooltip || r.Width() < width()) {
    if (rightToLeft && (HintMode != hmTooltip || FHintData.Node == nullptr)) {
      // Right to left a hint hangs to the left of the pointer.
      info.HintPos.X += 20 - r.Right;
    } else {
      // A tooltip does not end left of the text's right edge (right to left), a hint does not
      // start left of the tree's client area (left to right).
      const int32_t minX =
          rightToLeft ? viewport()->mapToGlobal(QPoint(std::min(FLastHintRect.Right, ClientWidth()), 0)).x() - r.Right
                      : viewport()->mapToGlobal(QPoint(0, 0)).x();
      info.HintPos.X = std::max(info.HintPos.X, minX);
    }
  }
  OffsetRect(r, info.HintPos.X, info.HintPos.Y);
  window.ActivateHint(r, info.HintStr);
}

void TVetraTreeControl::HideHintOnInput() {
  if (FHintWindow && FHintWindow->isVisible()) CancelHint();
}

QFont TVetraTreeControl::CellFont(PVetraNode /*Node*/, TColumnIndex /*Column*/) { return font(); }

}  // namespace orv::arbolith
