// The window-system routines of Arbolith.Platform on Qt: a window is a QWidget, a device
// context a QPainter. Built only with the GUI.
#include <QApplication>
#include <QBasicTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <cstring>
#include <map>

#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

namespace {

// ---- Window timers ----------------------------------------------------------------------

// The running timers of one window, kept as a hidden child so that they stop and go with it.
// Qt numbers its timers itself; this table ties each identifier to the QBasicTimer whose
// events reach the window.
class TWindowTimers final : public QObject {
public:
  explicit TWindowTimers(QWidget* Wnd) : QObject(Wnd) {}
  std::map<uint32_t, QBasicTimer> Timers;
};

// The class has no meta-object of its own, so findChild would take any child object (a scroll
// area's viewport, say) for the table: look for it by its C++ type.
TWindowTimers* FindTimers(HWND Wnd) {
  if (Wnd == nullptr) return nullptr;
  for (QObject* child : Wnd->children())
    if (auto* table = dynamic_cast<TWindowTimers*>(child)) return table;
  return nullptr;
}

QPoint ClientOrigin(HWND Wnd) { return Wnd == nullptr ? QPoint(0, 0) : Wnd->mapToGlobal(QPoint(0, 0)); }

bool IsActive(HDC DC) { return DC != nullptr && DC->isActive(); }

QPalette::ColorRole RoleOf(TColor Color, QPalette::ColorGroup& Group) {
  Group = QPalette::Active;
  switch (Color) {
    case clWindow: return QPalette::Base;
    case clWindowText: return QPalette::Text;
    case clHighlight: return QPalette::Highlight;
    case clHighlightText: return QPalette::HighlightedText;
    case clBtnShadow: return QPalette::Dark;
    case clBtnHighlight: return QPalette::Light;
    case clInfoText: return QPalette::ToolTipText;
    case clGrayText:
      Group = QPalette::Disabled;
      return QPalette::Text;
    default: return QPalette::Button;  // clBtnFace and any system colour without a role here
  }
}

}  // namespace

// ---- Colours and metrics ----------------------------------------------------------------

TColor ColorToRGB(TColor Color, const QPalette& Palette) {
  if (!IsSystemColor(Color)) return Color & 0x00FFFFFFu;
  QPalette::ColorGroup Group;
  const QPalette::ColorRole Role = RoleOf(Color, Group);
  const QColor C = Palette.color(Group, Role);
  return RGBToColor(static_cast<uint8_t>(C.red()), static_cast<uint8_t>(C.green()),
                    static_cast<uint8_t>(C.blue()));
}

TColor ColorToRGB(TColor Color) { return ColorToRGB(Color, QGuiApplication::palette()); }

QColor ColorToQColor(TColor Color) {
  const TColor C = ColorToRGB(Color);
  return QColor(ColorRed(C), ColorGreen(C), ColorBlue(C));
}

int32_t GetSystemMetrics(int32_t Index) {
  if (Index != SM_CXVSCROLL && Index != SM_CYHSCROLL) return 0;
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int32_t Scale96ToFont(const QWidget& Control, int32_t Size) { return Scale96ToFont(Size, Control.logicalDpiY()); }

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

TRect FromQRect(const QRect& R) { return Bounds(R.x(), R.y(), R.width(), R.height()); }

// ---- Timers -----------------------------------------------------------------------------

uint32_t SetTimer(HWND Wnd, uint32_t IDEvent, uint32_t Elapse, void*) {
  if (Wnd == nullptr || IDEvent == 0) return 0;
  TWindowTimers* Table = FindTimers(Wnd);
  if (Table == nullptr) Table = new TWindowTimers(Wnd);
  // Qt takes an int interval; a longer one is not meaningful for a window timer.
  const int Interval = Elapse > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(Elapse);
  Table->Timers[IDEvent].start(Interval, Wnd);
  return IDEvent;
}

bool KillTimer(HWND Wnd, uint32_t IDEvent) {
  TWindowTimers* Table = FindTimers(Wnd);
  if (Table == nullptr) return false;
  const auto It = Table->Timers.find(IDEvent);
  if (It == Table->Timers.end()) return false;
  const bool Running = It->second.isActive();
  Table->Timers.erase(It);
  return Running;
}

uint32_t WindowTimerId(HWND Wnd, int QtTimerId) {
  const TWindowTimers* Table = FindTimers(Wnd);
  if (Table == nullptr) return 0;
  for (const auto& [ID, Timer] : Table->Timers)
    if (Timer.isActive() && Timer.timerId() == QtTimerId) return ID;
  return 0;
}

uint32_t TVTWindowTimerHost::SetTimer(uint32_t IDEvent, uint32_t Elapse) {
  return arbolith::SetTimer(FWnd, IDEvent, Elapse, nullptr);
}

bool TVTWindowTimerHost::KillTimer(uint32_t IDEvent) { return arbolith::KillTimer(FWnd, IDEvent); }

// ---- Painting ---------------------------------------------------------------------------

bool BitBlt(HDC DestDC, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC SrcDC, int32_t XSrc,
            int32_t YSrc, uint32_t) {
  if (!IsActive(DestDC) || !IsActive(SrcDC)) return false;
  QPaintDevice* Device = SrcDC->device();
  const QRect Target(X, Y, Width, Height);
  const QRect Source(XSrc, YSrc, Width, Height);
  DestDC->save();
  DestDC->setCompositionMode(QPainter::CompositionMode_Source);
  bool Done = true;
  switch (Device->devType()) {
    case QInternal::Image: DestDC->drawImage(Target, *static_cast<QImage*>(Device), Source); break;
    case QInternal::Pixmap: DestDC->drawPixmap(Target, *static_cast<QPixmap*>(Device), Source); break;
    default: Done = false;
  }
  DestDC->restore();
  return Done;
}

bool RedrawWindow(HWND Wnd, const TRect* UpdateRect, HRGN, uint32_t) {
  if (Wnd == nullptr) return false;
  if (UpdateRect == nullptr)
    Wnd->update();
  else
    Wnd->update(ToQRect(*UpdateRect));
  return true;
}

int32_t MapWindowPoints(HWND From, HWND To, TPoint* Points, uint32_t Count) {
  // The difference is applied in full: packed into 16 bits it would wrap beyond 32,767
  // pixels, which a wide desktop reaches.
  const QPoint Delta = ClientOrigin(From) - ClientOrigin(To);
  for (uint32_t I = 0; I < Count; ++I) {
    Points[I].X += Delta.x();
    Points[I].Y += Delta.y();
  }
  const uint32_t Low = static_cast<uint16_t>(Delta.x());
  const uint32_t High = static_cast<uint16_t>(Delta.y());
  return static_cast<int32_t>(Low | (High << 16));
}

bool GetTextExtentUTF8(HDC DC, const char* Str, int32_t Count, TSize& Size) {
  if (!IsActive(DC)) return false;
  const size_t Length = Str == nullptr || Count <= 0 ? 0 : strnlen(Str, static_cast<size_t>(Count));
  const QFontMetrics Metrics(DC->font(), DC->device());
  Size.cx = Metrics.horizontalAdvance(QString::fromUtf8(Str, static_cast<qsizetype>(Length)));
  Size.cy = Metrics.height();
  return true;
}

void AlphaBlend(HDC, HDC Destination, const TRect& R, TPoint, TBlendMode Mode, int32_t ConstantAlpha,
                TColor Bias) {
  if (Mode != TBlendMode::bmConstantAlphaAndColor || R.IsEmpty() || !IsActive(Destination)) return;
  // save/restore bracket nothing that can throw.
  Destination->save();
  Destination->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const int Alpha = ConstantAlpha < 0 ? 0 : (ConstantAlpha > 255 ? 255 : ConstantAlpha);
  const TColor Fill = ColorToRGB(Bias);
  Destination->fillRect(ToQRect(R), QColor(ColorRed(Fill), ColorGreen(Fill), ColorBlue(Fill), Alpha));
  Destination->restore();
}

}  // namespace orv::arbolith
