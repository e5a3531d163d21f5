#include "controls/tree/Arbolith.Control.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>

namespace orv::arbolith {

namespace {

uint32_t ShiftOf(Qt::KeyboardModifiers Modifiers) { return static_cast<uint32_t>(Modifiers.toInt()); }

TPoint PointOf(const QPointF& P) { return {static_cast<int32_t>(P.x()), static_cast<int32_t>(P.y())}; }

}  // namespace

TVetraTreeControl::TVetraTreeControl(QWidget* Parent) : QAbstractScrollArea(Parent) {
  FTimers = std::make_unique<TVTWindowTimerHost>(this);
  FRenderer = std::make_unique<TTreeRenderer>(TVTButtonStyle::bsTriangle, TSize{9, 9}, 1.0);
  SetTimerHost(FTimers.get());
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  resize(200, 100);
  QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                   [this](int Value) { ScrollBarMoved(TScrollBarKind::sbVertical, Value); });
  QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
                   [this](int Value) { ScrollBarMoved(TScrollBarKind::sbHorizontal, Value); });
  // Line, page and end steps of the bars go through the tree's scroll codes; the bar then
  // shows the offset the tree took.
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    QObject::connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int Action) {
      int32_t code = -1;
      switch (Action) {
        case QAbstractSlider::SliderSingleStepSub: code = 0; break;
        case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
        case QAbstractSlider::SliderPageStepSub: code = 2; break;
        case QAbstractSlider::SliderPageStepAdd: code = 3; break;
        case QAbstractSlider::SliderToMinimum: code = 6; break;
        case QAbstractSlider::SliderToMaximum: code = 7; break;
        case QAbstractSlider::SliderMove:
          // The horizontal thumb dragged: its position is the thumb code's track position (the
          // vertical thumb and other moves are followed through the bar's value).
          if (bar == horizontalScrollBar() && bar->isSliderDown()) WMHScroll(5);
          return;
        default: return;
      }
      if (bar == verticalScrollBar()) WMVScroll(code);
      else WMHScroll(code);
      bar->setSliderPosition(bar->value());
    });
  }
  QObject::connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
                   [this] { FGesture.BeginThumbTracking(); });
  QObject::connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    FGesture.EndThumbTracking();
    UpdateVerticalScrollBar(true);
  });
  QObject::connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] { WMHScroll(8); });
  // Sizes given for 96 dpi follow the font's resolution.
  if (logicalDpiY() != 96) {
    SetDefaultNodeHeight(static_cast<uint32_t>(Scale96ToFont(25)));
    FIndent = static_cast<uint32_t>(Scale96ToFont(18));
    FMargin = FTextMargin = Scale96ToFont(4);
    DragWidth = Scale96ToFont(200);
    DragHeight = Scale96ToFont(350);
    FHeader.SetMinHeight(Scale96ToFont(10));
    FHeader.SetDefaultHeight(Scale96ToFont(25));
    FHeader.Columns().SetDefaultWidth(Scale96ToFont(50));
  }
  // What creating the window does: themes, font-based row height, header layout, ranges.
  FUpdate.BeginWindowCreating();
  if (FOptions.PaintOptions().Contains(TVTPaintOption::toThemeAware)) FPaint.SetUseThemes(true);
  AutoScale();
  if (FHeader.States().Contains(TVTHeaderState::htsRescalePending)) FHeader.RescaleHeader();
  if (FHeader.Options().Contains(TVTHeaderOption::hoAutoResize)) FHeader.Columns().AdjustAutoSize(InvalidColumn, true);
  UpdateScrollBars(true);
  UpdateHeaderRect();
  FUpdate.EndWindowCreating();
}

void TVetraTreeControl::AutoScale() {
  if (!FOptions.AutoOptions().Contains(TVTAutoOption::toAutoChangeScale)) return;
  const auto textHeight = static_cast<uint32_t>(std::max(MeasureCanvas().TextExtent("Tg").cy, 0));
  if (FDefaultNodeHeight < textHeight) SetDefaultNodeHeight(textHeight);
}

void TVetraTreeControl::Assign(const TBaseVetraTree& Source) {
  if (&Source == this || TreeOptions().MiscOptions().Contains(TVTMiscOption::toReadOnly)) return;
  TBaseVetraTree::Assign(Source);
  const auto* source = dynamic_cast<const TVetraTreeControl*>(&Source);
  if (source == nullptr) return;
  // The class library's layout properties (Align, Anchors, AutoSize, BorderWidth, DragCursor,
  // DragKind, the Parent... flags, TabOrder) have no counterpart on a Qt widget; the rest map
  // to the widget's own.
  SetCheckImageKind(source->FCheckImageKind);
  setPalette(source->palette());
  setMinimumSize(source->minimumSize());
  setMaximumSize(source->maximumSize());
  setFrameShape(source->frameShape());
  DragMode = source->DragMode;
  setEnabled(source->isEnabled());
  setFont(source->font());
  HintMode = source->HintMode;
  SetImages(source->FImages);
  SetNodeAlignment(source->GetNodeAlignment());
  PopupMenu = source->PopupMenu;
  ShowHint = source->ShowHint;
  SetStateImages(source->FStateImages);
  setFocusPolicy(source->focusPolicy());
  setHidden(source->isHidden());
  Invalidate();
}

void TVetraTreeControl::LinkImageList(TChangeLink& Link, TCustomImageList* List) {
  if (!Link.OnChange) {
    Link.OnChange = [this] { ImageListChange(); };
    Link.OnFree = [this](const TCustomImageList* Freed) { Notification(Freed); };
  }
  Link.SetSender(List);
}

void TVetraTreeControl::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  FImages = Value;
  LinkImageList(FImageChangeLink, Value);
  if (!IsLoading()) Invalidate();
}

void TVetraTreeControl::SetStateImages(TCustomImageList* Value) {
  if (Value == FStateImages) return;
  FStateImages = Value;
  LinkImageList(FStateChangeLink, Value);
  if (!IsLoading()) Invalidate();
}

void TVetraTreeControl::SetHeaderImages(TCustomImageList* Value) {
  if (Value == FHeaderImages) return;
  FHeaderImages = Value;
  LinkImageList(FHeaderImageChangeLink, Value);
  if (!IsLoading()) Invalidate();
}

void TVetraTreeControl::ImageListChange() {
  if (!IsDestroying()) Invalidate();
}

void TVetraTreeControl::Notification(const TCustomImageList* Removed) {
  bool removed = false;
  for (TCustomImageList** list : {&FImages, &FStateImages, &FHeaderImages}) {
    if (Removed != nullptr && *list == Removed) {
      *list = nullptr;
      removed = true;
    }
  }
  if (removed && !IsDestroying()) Invalidate();
}

void TVetraTreeControl::SetLineMode(TVTLineMode Value) {
  if (Value == FLineMode) return;
  FLineMode = Value;
  if (!IsLoading()) Invalidate();
}

void TVetraTreeControl::SetNodeAlignment(TVTNodeAlignment Value) {
  if (Value == FNodeAlignment) return;
  FNodeAlignment = Value;
  if (!IsLoading()) Invalidate();
}

void TVetraTreeControl::SetButtonStyle(TVTButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  FRenderer->ButtonStyle = Value;
  if (!IsLoading()) Invalidate();
}

TVetraTreeControl::~TVetraTreeControl() {
  FMeasureCanvas.reset();
  FMeasurePainter.reset();
  InterruptValidation();
  StopTimer(ChangeTimer);
  StopTimer(StructureChangeTimer);
  StopTimer(ScrollTimer);
  StopTimer(SearchTimer);
  if (FScreenCursor != TCursor::crDefault) QGuiApplication::restoreOverrideCursor();
  SetTimerHost(nullptr);
}

TRect TVetraTreeControl::GetWindowClientRect() const {
  const QWidget* port = viewport();
  return Rect(0, 0, port->width(), port->height());
}

int32_t TVetraTreeControl::Scale96ToFont(int32_t Value) const {
  return arbolith::Scale96ToFont(*this, Value);
}

void TVetraTreeControl::InvalidateRect(const TRect* R) {
  if (R == nullptr)
    viewport()->update();
  else
    viewport()->update(ToQRect(*R));
}

void TVetraTreeControl::UpdateWindowNow() {
  // Qt gathers a window's repaints until its next update request; sent now, the request
  // paints them before this returns.
  if (!isVisible()) return;
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window(), &request);
}

void TVetraTreeControl::SendRedraw(bool Redraw) {
  viewport()->setUpdatesEnabled(Redraw);
  if (Redraw) viewport()->update();
}

// Qt's range runs from 0 to the content less the page; the bar clamps the position there.
int32_t TVetraTreeControl::SetScrollBar(TScrollBarKind Bar, int32_t Range, int32_t Page, int32_t Position,
                                        bool Enabled) {
  QScrollBar* bar = Bar == TScrollBarKind::sbVertical ? verticalScrollBar() : horizontalScrollBar();
  FSettingScrollBar = true;
  bar->setRange(0, std::max(0, Range - Page));
  bar->setPageStep(std::max(Page, 0));
  bar->setSingleStep(Bar == TScrollBarKind::sbVertical ? FScrollBarOptions.VerticalIncrement
                                                      : FScrollBarOptions.HorizontalIncrement);
  bar->setValue(Position);
  bar->setEnabled(Enabled);
  FSettingScrollBar = false;
  return bar->value();
}

bool TVetraTreeControl::ScrollBarVisible(TScrollBarKind Bar) const {
  const Qt::ScrollBarPolicy policy =
      Bar == TScrollBarKind::sbVertical ? verticalScrollBarPolicy() : horizontalScrollBarPolicy();
  return policy == Qt::ScrollBarAlwaysOn;
}

void TVetraTreeControl::DoShowScrollBar(TScrollBarKind Bar, bool Show) {
  const Qt::ScrollBarPolicy policy = Show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (Bar == TScrollBarKind::sbVertical) {
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
  } else if (horizontalScrollBarPolicy() != policy) {
    setHorizontalScrollBarPolicy(policy);
  }
  TBaseVetraTree::DoShowScrollBar(Bar, Show);
}

void TVetraTreeControl::ScrollWindowRect(int32_t DX, int32_t DY, const TRect& R) {
  viewport()->scroll(DX, DY, ToQRect(R));
}

int32_t TVetraTreeControl::GetScrollTrackPosition(TScrollBarKind Bar) const {
  return (Bar == TScrollBarKind::sbVertical ? verticalScrollBar() : horizontalScrollBar())->sliderPosition();
}

int32_t TVetraTreeControl::HorizontalScrollBarHeight() const { return GetSystemMetrics(SM_CYHSCROLL); }
int32_t TVetraTreeControl::VerticalScrollBarWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }

void TVetraTreeControl::ScrollBarMoved(TScrollBarKind Bar, int Value) {
  if (FSettingScrollBar) return;
  if (Bar == TScrollBarKind::sbVertical)
    SetOffsetY(-Value);
  else
    SetOffsetX(OffsetXOfScrollPosition(Value));
}

// The tree scrolls the viewport itself when its offsets change.
void TVetraTreeControl::scrollContentsBy(int /*DX*/, int /*DY*/) {}

void TVetraTreeControl::WMSize() {
  // The header sees the new size first: the auto-size column fills the width, or the fixed
  // area's limits are applied anew.
  if (!FUpdate.Contains(TVetraTreeState::tsWindowCreating)) {
    if (FHeader.Options().Contains(TVTHeaderOption::hoAutoResize)) {
      FHeader.Columns().AdjustAutoSize(InvalidColumn);
      FHeader.Invalidate();
    } else if (!FHeader.States().Contains(TVTHeaderState::htsRescaling)) {
      FHeader.RescaleHeader();
      FHeader.Invalidate();
    }
  }
  // A size change from within a size change, or a window with no rows area, changes nothing.
  if (FUpdate.Contains(TVetraTreeState::tsSizing) || FUpdate.Contains(TVetraTreeState::tsWindowCreating) ||
      ClientHeight() < 1)
    return;
  FUpdate.BeginSizing();
  try {
    FHeader.RescaleHeader();
    FHeader.UpdateSpringColumns();
    UpdateScrollBars(true);
  } catch (...) {
    FUpdate.EndSizing();
    throw;
  }
  FUpdate.EndSizing();
}

void TVetraTreeControl::timerEvent(QTimerEvent* Event) {
  const uint32_t id = WindowTimerId(this, Event->timerId());
  if (id == 0) {
    QAbstractScrollArea::timerEvent(Event);
    return;
  }
  WMTimer(id);
}

// The viewport's events go to the handler of each kind; what the tree does not take goes on to
// the scroll area.
bool TVetraTreeControl::viewportEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Paint: {
      QPainter painter(viewport());
      PaintWindow(painter, FromQRect(static_cast<QPaintEvent*>(Event)->rect()));
      return true;
    }
    case QEvent::Resize: WMSize(); return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      const TPoint pos = PointOf(mouse->position());
      const uint32_t modifiers = ShiftOf(mouse->modifiers());
      const Qt::MouseButton button = mouse->button();
      const int kind = button == Qt::LeftButton ? 0 : (button == Qt::RightButton ? 1 : 2);
      using THandler = void (TVetraTreeControl::*)(uint32_t, TPoint);
      static constexpr THandler kDown[] = {&TVetraTreeControl::WMLButtonDown, &TVetraTreeControl::WMRButtonDown,
                                           &TVetraTreeControl::WMMButtonDown};
      static constexpr THandler kUp[] = {&TVetraTreeControl::WMLButtonUp, &TVetraTreeControl::WMRButtonUp,
                                         &TVetraTreeControl::WMMButtonUp};
      static constexpr THandler kDouble[] = {&TVetraTreeControl::WMLButtonDblClk,
                                             &TVetraTreeControl::WMRButtonDblClk,
                                             &TVetraTreeControl::WMMButtonDblClk};
      const THandler* handlers = Event->type() == QEvent::MouseButtonPress     ? kDown
                                 : Event->type() == QEvent::MouseButtonRelease ? kUp
                                                                               : kDouble;
      (this->*handlers[kind])(modifiers, pos);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      // Qt tells a widget that a grab took its press away only through what follows: a move
      // with no button held while the press is still followed means its release went elsewhere.
      if (mouse->buttons() == Qt::NoButton && FollowsPress()) WMCancelMode();
      return WMMouseMove(ShiftOf(mouse->modifiers()), PointOf(mouse->position())) ||
             QAbstractScrollArea::viewportEvent(Event);
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(Event);
      CMMouseWheel(ShiftOf(wheel->modifiers()), wheel->angleDelta().y(), wheel->angleDelta().x());
      return true;
    }
    case QEvent::ToolTip: WMHelp(PointOf(static_cast<QHelpEvent*>(Event)->pos())); return true;
    case QEvent::ContextMenu: {
      // Qt asks on the right button's press already; the menu itself comes from the release (and
      // from the menu key), which also ends the pending states, so only a request without the
      // button held goes through. Accepted either way, so no parent shows a menu of its own.
      auto* menu = static_cast<QContextMenuEvent*>(Event);
      if (!FGesture.Contains(TVetraTreeState::tsRightButtonDown)) WMContextMenu(PointOf(QPointF(menu->pos())));
      menu->accept();
      return true;
    }
    case QEvent::Leave: CMMouseLeave(); return true;
    case QEvent::Enter: CMMouseEnter(); return true;
    default: return QAbstractScrollArea::viewportEvent(Event);
  }
}

}  // namespace orv::arbolith
