// The window-system services the tree control relies on, with the names and argument shapes
// of a classic desktop window API: rectangles and points, timers by identifier, block
// transfer, invalidation, point mapping, text extent, system metrics and colours, and a
// constant-alpha fill. On Qt a window (HWND) is a QWidget, a device context (HDC) a QPainter
// and a region (HRGN) a QRegion. Routines the window system has no use for here (scrolling a
// window's pixels, keyboard layouts, code pages) do nothing and report so; the tree works
// when they do.
//
// The rectangle, point and arithmetic helpers need no window system; the routines that take a
// window or a painter are built only with the GUI (Arbolith.Platform.Qt.cpp).
//
// Timers: the tree names a timer by its identifier and a host (the widget once the control has
// a window, a manual clock in tests) starts, restarts and stops it and calls the tree's timer
// handler when it elapses.
#pragma once

#include <cstdint>

#include "base/Base.Color.h"

class QColor;
class QPainter;
class QPalette;
class QRect;
class QRegion;
class QWidget;

namespace orv::arbolith {

class TVTTimerHost {
public:
  virtual ~TVTTimerHost() = default;
  // Starts the timer IDEvent, or restarts it when it runs, to elapse after Elapse ms.
  // Returns the timer id, 0 on failure.
  virtual uint32_t SetTimer(uint32_t IDEvent, uint32_t Elapse) = 0;
  // Stops the timer IDEvent; True when it was running.
  virtual bool KillTimer(uint32_t IDEvent) = 0;
};

// ---- Handles ----------------------------------------------------------------------------

using HWND = QWidget*;
using HDC = QPainter*;
using HRGN = QRegion*;

// ---- Points, sizes and rectangles -------------------------------------------------------

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom are exclusive: a rectangle covers Left <= x < Right, Top <= y < Bottom, so
// its width is Right - Left. (QRect's right and bottom are inclusive; convert with ToQRect and
// FromQRect, never field by field.)
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  [[nodiscard]] int32_t Width() const { return Right - Left; }
  [[nodiscard]] int32_t Height() const { return Bottom - Top; }
  [[nodiscard]] TPoint TopLeft() const { return {Left, Top}; }
  [[nodiscard]] TPoint BottomRight() const { return {Right, Bottom}; }
  // True when the rectangle covers no pixel.
  [[nodiscard]] bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

[[nodiscard]] constexpr TPoint Point(int32_t X, int32_t Y) { return {X, Y}; }
[[nodiscard]] constexpr TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return {Left, Top, Right, Bottom};
}
[[nodiscard]] constexpr TRect Bounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return {Left, Top, Left + Width, Top + Height};
}
// P lies inside R; the right and bottom edges are outside.
[[nodiscard]] bool PtInRect(const TRect& R, TPoint P);
void OffsetRect(TRect& R, int32_t DX, int32_t DY);
void InflateRect(TRect& R, int32_t DX, int32_t DY);
// Dst := the common part of A and B; an empty result is all zero and gives False.
bool IntersectRect(TRect& Dst, const TRect& A, const TRect& B);
// Dst := the smallest rectangle holding A and B (an empty one does not count); False when
// both are empty, Dst then all zero.
bool UnionRect(TRect& Dst, const TRect& A, const TRect& B);

// ---- Arithmetic -------------------------------------------------------------------------

// Number * Numerator / Denominator with a 64-bit product, rounded to the nearest integer
// (halves away from zero). -1 when Denominator is 0 or the result does not fit 32 bits.
[[nodiscard]] int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);

// A size given for 96 dpi at the resolution FontDpi.
[[nodiscard]] int32_t Scale96ToFont(int32_t Size, int32_t FontDpi);

// Milliseconds since system start, truncated to 32 bits (it wraps after 49.7 days).
[[nodiscard]] uint32_t timeGetTime();

// ---- System colours ---------------------------------------------------------------------

// System colours are references resolved against the current palette when drawn; a plain
// colour is 0x00BBGGRR (Base.Color.h).
constexpr TColor SYS_COLOR_BASE = 0x80000000u;
constexpr TColor clWindow = SYS_COLOR_BASE | 5;
constexpr TColor clWindowText = SYS_COLOR_BASE | 8;
constexpr TColor clHighlight = SYS_COLOR_BASE | 13;
constexpr TColor clHighlightText = SYS_COLOR_BASE | 14;
constexpr TColor clBtnFace = SYS_COLOR_BASE | 15;
constexpr TColor clBtnShadow = SYS_COLOR_BASE | 16;
constexpr TColor clGrayText = SYS_COLOR_BASE | 17;
constexpr TColor clBtnHighlight = SYS_COLOR_BASE | 20;
constexpr TColor clInfoText = SYS_COLOR_BASE | 23;
constexpr TColor clNone = 0x1FFFFFFFu;
constexpr TColor clDefault = 0x20000000u;
constexpr TColor clBlack = 0x000000u;
constexpr TColor clGray = 0x808080u;
constexpr TColor clWhite = 0xFFFFFFu;

[[nodiscard]] constexpr bool IsSystemColor(TColor Color) { return (Color & SYS_COLOR_BASE) != 0; }

// The RGB value of Color: a system colour from the application palette's active group, any
// other colour as it stands (clNone and clDefault must be handled by the caller first).
[[nodiscard]] TColor ColorToRGB(TColor Color);
// The same from the given palette.
[[nodiscard]] TColor ColorToRGB(TColor Color, const QPalette& Palette);
// The one conversion of a TColor to Qt (system colours resolved from the application palette).
[[nodiscard]] QColor ColorToQColor(TColor Color);

// ---- System metrics ---------------------------------------------------------------------

constexpr int32_t SM_CXVSCROLL = 2;  // width of a vertical scroll bar
constexpr int32_t SM_CYHSCROLL = 3;  // height of a horizontal scroll bar

// From the application style; 0 for any other index.
[[nodiscard]] int32_t GetSystemMetrics(int32_t Index);

// The control's sizes given for 96 dpi at the resolution of its font (its logical dpi).
[[nodiscard]] int32_t Scale96ToFont(const QWidget& Control, int32_t Size);

// ---- Conversions to Qt ------------------------------------------------------------------

[[nodiscard]] QRect ToQRect(const TRect& R);
[[nodiscard]] TRect FromQRect(const QRect& R);

// ---- Window timers ----------------------------------------------------------------------

// Starts the timer IDEvent (not 0) of Wnd to fire every Elapse ms, restarting it when it runs.
// TimerFunc is ignored: the window receives a QTimerEvent; WindowTimerId tells which
// identifier it belongs to. Returns IDEvent, 0 on failure (no window, IDEvent 0).
uint32_t SetTimer(HWND Wnd, uint32_t IDEvent, uint32_t Elapse, void* TimerFunc = nullptr);
// Stops the timer IDEvent of Wnd; True when it was running.
bool KillTimer(HWND Wnd, uint32_t IDEvent);
// The identifier of Wnd's window timer whose QTimerEvent carries QtTimerId; 0 when the event
// is not one of them (a timer of Qt's own on the same widget).
[[nodiscard]] uint32_t WindowTimerId(HWND Wnd, int QtTimerId);

// The tree's timer host on a window: every timer goes through SetTimer/KillTimer of Wnd.
class TVTWindowTimerHost final : public TVTTimerHost {
public:
  explicit TVTWindowTimerHost(HWND Wnd) : FWnd(Wnd) {}
  uint32_t SetTimer(uint32_t IDEvent, uint32_t Elapse) override;
  bool KillTimer(uint32_t IDEvent) override;

private:
  HWND FWnd;
};

// ---- Painting and invalidation ----------------------------------------------------------

// Copies Width x Height pixels from (XSrc, YSrc) of the image or pixmap SrcDC paints on to
// (X, Y) of DestDC, replacing what was there. Rop is ignored. False when either painter is
// missing or inactive, or the source is not an image or a pixmap.
bool BitBlt(HDC DestDC, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC SrcDC,
            int32_t XSrc, int32_t YSrc, uint32_t Rop);

constexpr uint32_t RDW_INVALIDATE = 0x0001;
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// Schedules a repaint of UpdateRect (the whole window when nil). Qt widgets paint their whole
// background themselves, so the erase flag changes nothing; UpdateRgn and the other flags are
// ignored. False without a window.
bool RedrawWindow(HWND Wnd, const TRect* UpdateRect, HRGN UpdateRgn, uint32_t Flags);
// Painting happens at the next paint cycle: nothing, False.
bool UpdateWindow(HWND Wnd);
// Callers invalidate instead: nothing, False.
bool ScrollWindow(HWND Wnd, int32_t DX, int32_t DY, const TRect* Rect, const TRect* ClipRect);
bool ScrollDC(HDC DC, int32_t DX, int32_t DY, const TRect& Scroll, const TRect& Clip, HRGN Rgn,
              TRect* Update);

// Moves Count points from the client coordinates of From to those of To (a nil window has its
// origin at (0, 0) of the screen). The points move by the full difference of the origins; the
// result packs that difference as DX in the low and DY in the high 16 bits, so it only tells
// differences that fit 16 bits.
int32_t MapWindowPoints(HWND From, HWND To, TPoint* Points, uint32_t Count);

// Nothing on this platform.
[[nodiscard]] TColor GetBkColor(HDC DC);
bool SetBrushOrgEx(HDC DC, int32_t X, int32_t Y, TPoint* PrevPt);
bool SubtractRect(TRect& Dst, const TRect& Src1, const TRect& Src2);

// Size := the width and height of the first Count bytes of Str (UTF-8; nil is the empty text)
// in DC's font. Stops early at a zero byte. False without an active painter.
bool GetTextExtentUTF8(HDC DC, const char* Str, int32_t Count, TSize& Size);

// ---- Keyboard and code pages: key handling works from Qt's key events alone -------------

bool GetKeyboardState(uint8_t* KeyState);
[[nodiscard]] uintptr_t GetKeyboardLayout(uint32_t ThreadId);
int32_t ToASCII(uint32_t VirtKey, uint32_t ScanCode, const uint8_t* KeyState, uint16_t* Char,
                uint32_t Flags);
[[nodiscard]] uint32_t GetACP();
int32_t GetLocaleInfo(uint32_t Locale, uint32_t LCType, char* Data, int32_t Count);
int32_t MultiByteToWideChar(uint32_t CodePage, uint32_t Flags, const char* MBStr, int32_t MBCount,
                            char16_t* WStr, int32_t WCount);

// ---- Alpha blending ---------------------------------------------------------------------

enum class TBlendMode : uint8_t {
  bmConstantAlpha,
  bmPerPixelAlpha,
  bmMasterAlpha,
  // A fill of the target rectangle with one colour at a constant alpha: the only mode done.
  bmConstantAlphaAndColor,
};

// With bmConstantAlphaAndColor, a non-empty R and an active Destination: fills R with the RGB
// of Bias (a system colour resolved) at alpha ConstantAlpha / 255 over what is there.
// Anything else draws nothing.
// Source and Target are not used.
void AlphaBlend(HDC Source, HDC Destination, const TRect& R, TPoint Target, TBlendMode Mode,
                int32_t ConstantAlpha, TColor Bias);

}  // namespace orv::arbolith
