// Scrolling that is not the user's direct doing: the view follows a rectangle selection or a
// drag that nears an edge (timer 4), and the scroll bars' line, page, thumb and end codes.
// Client coordinates include the header strip at the top; the rows start below it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVetraTreeState;
using enum TScrollDirection;
using enum TScrollUpdateOption;

namespace {
// Both moves made in DoTimerScroll pass this same set, so a rectangle selection and a drag refresh
// the header, the bars and the client area alike.
const TScrollUpdateOptions kAllScrollUpdates{suoRepaintHeader, suoRepaintScrollBars, suoScrollClientArea,
                                             suoUpdateNCArea};
}  // namespace

// A steady clock does not jump when the system time is set, so differences between two readings
// hold. One reading alone has no meaning as a time of day.
uint64_t TBaseVetraTree::TickCount() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A header drag or a width or height tracking, pending or under way, rules out auto-scroll even
// while the tree itself is selecting or dragging.
bool TBaseVetraTree::CanAutoScroll() {
  const TVTHeaderStates& header = FHeader.States();
  for (TVTHeaderState s : {TVTHeaderState::htsColumnDragging, TVTHeaderState::htsColumnDragPending,
                           TVTHeaderState::htsWidthTracking, TVTHeaderState::htsWidthTrackPending,
                           TVTHeaderState::htsHeightTracking, TVTHeaderState::htsHeightTrackPending})
    if (header.Contains(s)) return false;
  return FOptions.AutoOptions().Contains(TVTAutoOption::toAutoScroll) &&
         (IsMouseSelecting() || FGesture.Contains(tsDragging));
}

// The two offsets run in opposite directions: FEffectiveOffsetX grows from 0 as the view moves
// right, FOffsetY falls from 0 as it moves down. With a client height of 200, a range of 500 and
// FOffsetY at -300, 200 + 300 is no longer below 500, so sdDown is not offered at the end of the
// content.
TScrollDirections TBaseVetraTree::DetermineScrollDirections(int32_t X, int32_t Y) {
  TScrollDirections result;
  if (!CanAutoScroll()) return result;
  const auto zone = static_cast<int32_t>(FDefaultNodeHeight);
  const int32_t headerHeight = HeaderHeightIfVisible();
  if (X < zone && FEffectiveOffsetX != 0) result.Include(sdLeft);
  if (ClientWidth() + FEffectiveOffsetX < FRangeX && X > ClientWidth() - zone) result.Include(sdRight);
  // ClientHeight() leaves the header out while Y includes it, so the header is added back. With a
  // header of 20, a height of 200 and a zone of 18, the zone starts above Y = 202.
  if (ClientHeight() - FOffsetY < FRangeY && Y > headerHeight + ClientHeight() - zone) result.Include(sdDown);
  const int32_t y = Y - headerHeight;
  if (y > 0 && y < zone && FOffsetY != 0) result.Include(sdUp);
  // A drag entering a zone from inside the tree waits a moment, so that passing near an edge
  // does not scroll at once; the delay starts anew once the pointer has left the zones. A
  // rectangle selection waits through the timer's first period instead.
  if (result.Empty()) {
    FAutoScrollStart = 0;
  } else if (FGesture.Contains(tsDragging) && X >= 0 && X < ClientWidth() && y >= 0 && y < ClientHeight()) {
    const uint64_t now = TickCount();
    if (FAutoScrollStart == 0) FAutoScrollStart = now;
    // The call that sets the start measures a wait of 0 and returns nothing; a later call in the
    // zone returns the directions once the delay is over.
    if (now - FAutoScrollStart < AutoScrollDelay) result = {};
  }
  return result;
}

// Starts or stops the timer only when the need for it changes. While it runs, a call just
// refreshes FScrollDirections for the next tick; a restart on each mouse move would keep putting
// that tick off.
void TBaseVetraTree::DoAutoScroll(int32_t X, int32_t Y) {
  FScrollDirections = DetermineScrollDirections(X, Y);
  const bool running = FGesture.Contains(tsScrollPending) || FGesture.Contains(tsScrolling);
  if (!FScrollDirections.Empty() && !running) {
    FGesture.AutoScrollPending();
    StartTimer(ScrollTimer, AutoScrollDelay);
  } else if (FScrollDirections.Empty() && running) {
    // Timer and gesture state must end together: a scrolling state left behind would count as
    // running and block the next start.
    StopTimer(ScrollTimer);
    FGesture.StopAutoScroll();
  }
}

void TBaseVetraTree::DoTimerScroll() {
  const TPoint p = GetCursorClientPos();
  const int32_t headerHeight = HeaderHeightIfVisible();
  const TRect client = Rect(0, headerHeight, ClientWidth(), headerHeight + ClientHeight());
  const bool inClient = PtInRect(client, p);
  // A drag outside the rows skips this tick but keeps the timer and the directions, so scrolling
  // can resume when the pointer returns.
  if (!inClient && !IsMouseSelecting()) return;

  // Outside the window the step grows with the distance from the edge.
  int32_t deltaY = 0;
  const int32_t lineY = std::min<int32_t>(ClientHeight(), FScrollBarOptions.VerticalIncrement);
  if (FScrollDirections.Contains(sdUp)) {
    deltaY = lineY * (inClient ? 1 : std::abs(p.Y - client.Top));
    // The test reads the offset from before this tick's move, so the tick that arrives at the top
    // keeps the direction and the next one drops it.
    if (FOffsetY == 0) FScrollDirections.Exclude(sdUp);
  }
  if (FScrollDirections.Contains(sdDown)) {
    // With a line of 18 and the pointer 5 pixels below the rows, the step is -18 * 5 = -90.
    deltaY = -lineY * (inClient ? 1 : std::abs(p.Y - client.Bottom));
    if (ClientHeight() - FOffsetY == FRangeY) FScrollDirections.Exclude(sdDown);
  }
  int32_t deltaX = 0;
  const int32_t lineX = FScrollBarOptions.HorizontalIncrement;
  if (FScrollDirections.Contains(sdLeft)) {
    deltaX = lineX * (inClient ? 1 : std::abs(p.X - client.Left));
    if (FEffectiveOffsetX == 0) FScrollDirections.Exclude(sdLeft);
  }
  if (FScrollDirections.Contains(sdRight)) {
    deltaX = -lineX * (inClient ? 1 : std::abs(p.X - client.Right));
    if (ClientWidth() + FEffectiveOffsetX == FRangeX) FScrollDirections.Exclude(sdRight);
  }
  // The directions are meant as seen on screen, but FOffsetX runs the other way under
  // right-to-left alignment.
  if (UseRightToLeftAlignment()) deltaX = -deltaX;

  if (IsMouseSelecting()) {
    TRect clip = GetClientRect();
    OffsetRect(clip, deltaX, deltaY);
    DoSetOffsetXY({FOffsetX + deltaX, FOffsetY + deltaY}, kAllScrollUpdates, &clip);
    // This has to follow the offset change, since a pointer at rest now lies over other content
    // and the rectangle must reach there.
    if (CalculateSelectionRect(p.X, p.Y) && HandleDrawSelection(p.X, p.Y)) {
      Invalidate();
    } else {
      // The band's old and new extent, from content into client coordinates.
      TRect band = FLastSelRect;
      const TRect current = FNewSelRect;
      // A rectangle drawn upwards or to the left has its edges swapped, so the smallest and
      // largest of all four values are taken. Edges 50 to 10 before and 50 to 5 now give 5 to 50.
      band = Rect(std::min({band.Left, band.Right, current.Left, current.Right}),
                  std::min({band.Top, band.Bottom, current.Top, current.Bottom}),
                  std::max({band.Left, band.Right, current.Left, current.Right}),
                  std::max({band.Top, band.Bottom, current.Top, current.Bottom}));
      // Content row 500 with FOffsetY at -300 and a header of 20 lands on client row 220.
      OffsetRect(band, -FEffectiveOffsetX, FOffsetY + headerHeight);
      InvalidateRect(&band);
    }
  } else if (deltaX != 0 || deltaY != 0) {
    DoSetOffsetXY({FOffsetX + deltaX, FOffsetY + deltaY}, kAllScrollUpdates);
  }
  // The exclusions above can empty the set without any mouse move, so the timer must be able to
  // end here too.
  if (FScrollDirections.Empty()) {
    StopTimer(ScrollTimer);
    FGesture.StopAutoScroll();
  }
}

void TBaseVetraTree::DoHotChange(PVetraNode Old, PVetraNode New) {
  if (OnHotChange) OnHotChange(*this, Old, New);
}

// ---- Scroll-bar codes -------------------------------------------------------------------------

void TBaseVetraTree::WMHScroll(int32_t Code) {
  const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
  // Fixed columns stay in place, so a page is only the width that moves: 400 pixels with 100 fixed
  // make a page of 300.
  const int32_t page = ClientWidth() - FHeader.Columns().GetVisibleFixedWidth();
  const int32_t line = FScrollBarOptions.HorizontalIncrement;
  switch (Code) {
    case 0: SetOffsetX(FOffsetX + sign * line); break;
    case 1: SetOffsetX(FOffsetX - sign * line); break;
    case 2: SetOffsetX(FOffsetX + sign * page); break;
    case 3: SetOffsetX(FOffsetX - sign * page); break;
    case 4:
    case 5:
      FGesture.BeginThumbTracking();
      SetOffsetX(OffsetXOfScrollPosition(GetScrollTrackPosition(TScrollBarKind::sbHorizontal)));
      break;
    case 6: SetOffsetX(0); break;
    case 7: SetOffsetX(-FRangeX); break;
    case 8:
      FGesture.EndThumbTracking();
      UpdateHorizontalScrollBar(false);
      break;
    default: break;  // negative and unknown codes
  }
}

void TBaseVetraTree::WMVScroll(int32_t Code) {
  const auto line = static_cast<int32_t>(FScrollBarOptions.VerticalIncrement);
  switch (Code) {
    case 0: SetOffsetY(FOffsetY + line); break;
    case 1: SetOffsetY(FOffsetY - line); break;
    case 2: SetOffsetY(FOffsetY + ClientHeight()); break;
    case 3: SetOffsetY(FOffsetY - ClientHeight()); break;
    case 4:
    case 5:
      FGesture.BeginThumbTracking();
      // The bar counts down the content from 0 while the offset is negative: position 300 becomes
      // offset -300.
      SetOffsetY(-GetScrollTrackPosition(TScrollBarKind::sbVertical));
      break;
    case 6: SetOffsetY(0); break;
    // The total height is capped before the cast, because a larger unsigned value would turn
    // negative and the minus sign would then point the wrong way.
    case 7: SetOffsetY(-static_cast<int32_t>(std::min<uint32_t>(Links().TotalHeight(GetRoot()), INT32_MAX))); break;
    case 8:
      FGesture.EndThumbTracking();
      UpdateScrollBars(true);
      Invalidate();
      break;
    default: break;
  }
}

}  // namespace orv::arbolith
