// The asynchronous event processor: queued method calls run one after another on the main
// thread, handed over by a dedicated handler thread, so that notifications raised on
// network threads never block those threads.
#pragma once

#include <cstdint>

#include "tls/foundation/TlTypes.h"

namespace orv {

// How a notification reaches its receiver.
enum class TTlEventCallMode : uint8_t { ecDirectly, ecAsynchronous, ecSynchronous };

// Creates the process-wide processor on first use.
void CheckIfAsyncEventProcessorStarted();
// Queues a call; raises "Async event processor must be started" before that. A call equal
// to one already queued (same code and data) is not queued twice.
void HandleEventAsync(TThreadMethod method);
// Withdraws a queued call and waits until it is not running (returns at once when the
// caller is the thread running it).
void DisposeAsyncEvent(TThreadMethod method);
// Stops and frees the processor (program end; also used by tests).
void StopAsyncEventProcessor();

// A notification object: Notify(mode) runs InternalNotify now, on the main thread, or
// queued on the processor; the event frees itself after it ran.
class TTlAsyncEvent {
public:
  virtual ~TTlAsyncEvent();
  // Takes ownership of the event (it frees itself).
  static void Notify(TTlAsyncEvent* event, TTlEventCallMode mode);

protected:
  virtual void InternalNotify() = 0;

private:
  void QueuedNotify();
  TTlEventCallMode FMode = TTlEventCallMode::ecDirectly;
};

}  // namespace orv
