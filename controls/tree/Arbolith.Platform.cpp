// Rectangles, arithmetic and the routines that do nothing on this platform; none of them
// needs the window system.
#include "controls/tree/Arbolith.Platform.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace orv::arbolith {

// ---- Rectangles -------------------------------------------------------------------------

bool PtInRect(const TRect& R, TPoint P) {
  // The half-open test means two rectangles that share an edge never both hold the same point, and
  // an empty rectangle holds none.
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

void OffsetRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}

// Each side moves, so the width changes by twice DX; negative values shrink, and too large a
// shrink leaves an empty rectangle with crossed edges.
void InflateRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left -= DX;
  R.Right += DX;
  R.Top -= DY;
  R.Bottom += DY;
}

bool IntersectRect(TRect& Dst, const TRect& A, const TRect& B) {
  // Built apart from Dst, so Dst may be A or B itself. Spans 0..10 and 10..20 give Left 10 and
  // Right 10, which is empty.
  const TRect Common{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                     std::min(A.Bottom, B.Bottom)};
  if (Common.IsEmpty()) {
    Dst = TRect{};
    return false;
  }
  Dst = Common;
  return true;
}

bool UnionRect(TRect& Dst, const TRect& A, const TRect& B) {
  if (A.IsEmpty() && B.IsEmpty()) {
    Dst = TRect{};
    return false;
  }
  // An empty rectangle's coordinates must stay out of the min/max below: an all-zero one would
  // stretch the result to the origin.
  if (A.IsEmpty()) {
    Dst = B;
  } else if (B.IsEmpty()) {
    Dst = A;
  } else {
    Dst = {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
           std::max(A.Bottom, B.Bottom)};
  }
  return true;
}

// ---- Arithmetic -------------------------------------------------------------------------

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  // Both factors are 32-bit, so the product and the rounding term fit 64 bits.
  const int64_t Product = static_cast<int64_t>(Number) * Numerator;
  const bool Negative = (Product < 0) != (Denominator < 0);
  // Negating as unsigned keeps the arithmetic defined; the sign is put back at the end.
  const uint64_t Magnitude = Product < 0 ? 0 - static_cast<uint64_t>(Product) : Product;
  const uint64_t Divisor = Denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(Denominator))
                                           : static_cast<uint64_t>(Denominator);
  // Adding half the divisor rounds the magnitude, hence halves away from zero: 5 / 2 gives (5 + 1)
  // / 2 = 3, and -5 / 2 gives -3.
  const uint64_t Quotient = (Magnitude + Divisor / 2) / Divisor;
  constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
  // A negative result may reach 2^31, one more than a positive one. A returned -1 can also be a
  // genuine quotient.
  if (Quotient > kMax + (Negative ? 1 : 0)) return -1;
  return Negative ? static_cast<int32_t>(0 - Quotient) : static_cast<int32_t>(Quotient);
}

int32_t Scale96ToFont(int32_t Size, int32_t FontDpi) { return MulDiv(Size, FontDpi, 96); }

uint32_t timeGetTime() {
  // The monotonic clock ignores changes to the wall time. Unsigned subtraction of two results
  // stays right across one wrap.
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  const uint64_t Ms = static_cast<uint64_t>(Now.tv_sec) * 1000 + static_cast<uint64_t>(Now.tv_nsec) / 1000000;
  return static_cast<uint32_t>(Ms);
}

// ---- Routines that do nothing here ------------------------------------------------------

bool UpdateWindow(HWND) { return false; }
bool ScrollWindow(HWND, int32_t, int32_t, const TRect*, const TRect*) { return false; }
bool ScrollDC(HDC, int32_t, int32_t, const TRect&, const TRect&, HRGN, TRect*) { return false; }
// The 0 equals clBlack, so it tells nothing about the background.
TColor GetBkColor(HDC) { return 0; }
bool SetBrushOrgEx(HDC, int32_t, int32_t, TPoint*) { return false; }
// Dst keeps its old value.
bool SubtractRect(TRect&, const TRect&, const TRect&) { return false; }
bool GetKeyboardState(uint8_t*) { return false; }
uintptr_t GetKeyboardLayout(uint32_t) { return 0; }
int32_t ToASCII(uint32_t, uint32_t, const uint8_t*, uint16_t*, uint32_t) { return 0; }
uint32_t GetACP() { return 0; }
int32_t GetLocaleInfo(uint32_t, uint32_t, char*, int32_t) { return 0; }
int32_t MultiByteToWideChar(uint32_t, uint32_t, const char*, int32_t, char16_t*, int32_t) { return 0; }

}  // namespace orv::arbolith
