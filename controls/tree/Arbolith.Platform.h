// The window-system services the tree control relies on. Timers: the tree names a timer by
// its identifier and a host (the widget once the control has a window, a manual clock in
// tests) starts, restarts and stops it and calls the tree's timer handler when it elapses.
#pragma once

#include <cstdint>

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

}  // namespace orv::arbolith
