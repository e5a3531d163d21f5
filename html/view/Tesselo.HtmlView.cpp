#include "html/view/Tesselo.HtmlView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <exception>

#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/view/Tesselo.Clipboard.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"

namespace orv::tesselo {

namespace {

constexpr int kCaretBlinkMs = 530;

struct TKeyRow {
  int Qt;
  uint16_t Code;
};

constexpr TKeyRow kKeys[] = {
    {Qt::Key_Backspace, kTesseloKeyBack}, {Qt::Key_Tab, kTesseloKeyTab},        {Qt::Key_Backtab, kTesseloKeyTab},
    {Qt::Key_Return, kTesseloKeyReturn},  {Qt::Key_Enter, kTesseloKeyReturn},   {Qt::Key_Escape, kTesseloKeyEscape},
    {Qt::Key_PageUp, kTesseloKeyPageUp},  {Qt::Key_PageDown, kTesseloKeyPageDown}, {Qt::Key_End, kTesseloKeyEnd},
    {Qt::Key_Home, kTesseloKeyHome},      {Qt::Key_Left, kTesseloKeyLeft},       {Qt::Key_Up, kTesseloKeyUp},
    {Qt::Key_Right, kTesseloKeyRight},    {Qt::Key_Down, kTesseloKeyDown},       {Qt::Key_Delete, kTesseloKeyDelete},
};

uint64_t SteadyMilliseconds() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

uint16_t TesseloKeyFromQt(int QtKey) {
  for (const TKeyRow& row : kKeys)
    if (row.Qt == QtKey) return row.Code;
  // Digits and letters carry their upper-case ASCII codes in both systems.
  if ((QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) || (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z))
    return uint16_t(QtKey);
  return 0;
}

TTesseloHtmlView::TTesseloHtmlView(QWidget* Parent) : TTesseloCustomControl(Parent), TickSource(SteadyMilliseconds) {
  Color = Qt::white;
  resize(400, 300);
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled);
  Core = std::make_unique<TTesseloHtmlViewCore>(TesseloCanvas.get());
  Core->Owner = this;
  Core->HostInvalidate = [this] { update(); };
  Core->HostSetCursor = [this](TTesseloCursorKind Kind) { SetTesseloCursor(Kind); };
  Core->HostSetFocus = [this] { setFocus(Qt::MouseFocusReason); };
  // The core's client points are device pixels: its scale is the zoom times the ratio.
  Core->HostGetViewWidth = [this] { return float(width() * devicePixelRatioF()); };
  Core->HostGetViewHeight = [this] { return float(height() * devicePixelRatioF()); };
  Core->HostGetScaleFactor = [this] { return GetScaleFactor(); };
  Core->HostGetBackgroundColor = [this] { return GetBackgroundColor(); };
  Core->HostCopyToClipboard = [](const std::string& Text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
  };
  // The text fields of pages cut, copy and paste through the engine's clipboard functions:
  // in a program that shows pages they reach the desktop's clipboard.
  TesseloInstallQtClipboard();
  Core->HostGetTickCount = [this] { return TickSource ? TickSource() : SteadyMilliseconds(); };
  Core->HostResetCaret = [this] {
    CaretTimer->stop();
    CaretTimer->start();
  };
  Core->HostUpdateIme = [this] { UpdateImePosition(); };
  Core->Container->SetScreen(screen());
  CaretTimer = new QTimer(this);
  CaretTimer->setInterval(kCaretBlinkMs);
  QObject::connect(CaretTimer, &QTimer::timeout, this, [this] { Guard([this] { Core->HandleCaretTimer(); }); });
  CaretTimer->start();
}

TTesseloHtmlView::~TTesseloHtmlView() {
  delete CaretTimer;
  CaretTimer = nullptr;
  Core.reset();
}

void TTesseloHtmlView::LoadFromString(const std::string& Html, const std::string& ABaseUrl) {
  Core->LoadFromString(Html, ABaseUrl);
}

TTesseloDocument* TTesseloHtmlView::GetDocument() const { return Core->Document.get(); }

template <typename F>
void TTesseloHtmlView::Guard(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    LastInputError = E.what();
  } catch (...) {
    LastInputError = "unknown error";
  }
}

int32_t TTesseloHtmlView::Device(double Points) const {
  return int32_t(std::nearbyint(Points * devicePixelRatioF()));
}

void TTesseloHtmlView::UpdateImePosition() {
  // Text fields do not report a caret yet; the input method is told there is none.
  FImeRect = QRect();
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

QVariant TTesseloHtmlView::inputMethodQuery(Qt::InputMethodQuery Query) const {
  if (Query == Qt::ImCursorRectangle) return FImeRect;
  return QWidget::inputMethodQuery(Query);
}

void TTesseloHtmlView::DoPaint() {
  if (!Core) return;
  const double dpr = devicePixelRatioF();
  TesseloCanvas->SetViewSize(int32_t(std::ceil(width() * dpr)), int32_t(std::ceil(height() * dpr)), float(dpr));
  Core->HandlePaint(GetPaintHandle());
}

void TTesseloHtmlView::DoMouseLeave() {
  if (Core) Guard([this] { Core->HandleMouseLeave(); });
}

bool TTesseloHtmlView::event(QEvent* Event) {
  // Pages see the colour depth and pixel ratio of the screen the view is on; on another
  // screen their media queries are asked again and the page is laid out at its new scale.
  if (Event->type() == QEvent::ScreenChangeInternal && Core) {
    Core->Container->SetScreen(screen());
    Guard([this] { Core->HandleResize(); });
  }
  // Tab moves the focus between the page's fields before it moves it out of the view.
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      if (key->isAccepted()) return true;
      // Past the page's last (Shift: first) field the keyboard focus moves on to the next
      // (previous) control; the key is taken here so that no parent moves it once more.
      key->accept();
      focusNextPrevChild(key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier));
      return true;
    }
  }
  return TTesseloCustomControl::event(Event);
}

void TTesseloHtmlView::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (Core) Guard([this] { Core->HandleResize(); });
}

void TTesseloHtmlView::mousePressEvent(QMouseEvent* Event) {
  const QPointF p = Event->position();
  Guard([&] { Core->HandleMouseDown(Event->button() == Qt::LeftButton, false, Device(p.x()), Device(p.y())); });
}

void TTesseloHtmlView::mouseDoubleClickEvent(QMouseEvent* Event) {
  const QPointF p = Event->position();
  Guard([&] { Core->HandleMouseDown(Event->button() == Qt::LeftButton, true, Device(p.x()), Device(p.y())); });
}

void TTesseloHtmlView::mouseMoveEvent(QMouseEvent* Event) {
  const QPointF p = Event->position();
  Guard([&] { Core->HandleMouseMove(Device(p.x()), Device(p.y())); });
}

void TTesseloHtmlView::mouseReleaseEvent(QMouseEvent* Event) {
  const QPointF p = Event->position();
  Guard([&] { Core->HandleMouseUp(Event->button() == Qt::LeftButton, Device(p.x()), Device(p.y())); });
}

void TTesseloHtmlView::wheelEvent(QWheelEvent* Event) {
  const QPointF p = Event->position();
  const double zoom = Core->Zoom;
  bool used = false;
  Guard([&] {
    used = Core->HandleMouseWheel(Event->angleDelta().y(), Event->modifiers().testFlag(Qt::ControlModifier),
                                  int32_t(std::nearbyint(p.x() / zoom)), int32_t(std::nearbyint(p.y() / zoom)));
  });
  Event->setAccepted(used);
}

void TTesseloHtmlView::keyPressEvent(QKeyEvent* Event) {
  const Qt::KeyboardModifiers mods = Event->modifiers();
  uint32_t shift = 0;
  if (mods.testFlag(Qt::ShiftModifier) || Event->key() == Qt::Key_Backtab) shift |= kTesseloShiftKey;
  if (mods.testFlag(Qt::AltModifier)) shift |= kTesseloAltKey;
  if (mods.testFlag(Qt::ControlModifier)) shift |= kTesseloCtrlKey;
  const bool isMeta = mods.testFlag(Qt::ControlModifier);
  bool used = false;
  if (const uint16_t key = TesseloKeyFromQt(Event->key()); key != 0)
    Guard([&] { used = Core->HandleKeyDown(key, shift, isMeta); });
  // Typed text goes to the page's focused field; control characters are keys, not text.
  const QString text = Event->text();
  if (!used && !text.isEmpty() && text.at(0).isPrint() && !isMeta)
    Guard([&] { used = Core->HandleCharInput(text.toStdString()); });
  if (used)
    Event->accept();
  else
    TTesseloCustomControl::keyPressEvent(Event);
}

}  // namespace orv::tesselo
