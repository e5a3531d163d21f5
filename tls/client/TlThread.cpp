/*
 * Runs queued callbacks one at a time on the main thread, and delivers event objects through that
 * queue, synchronized with the main thread, or directly in the caller. A worker thread sleeps on
 * the queue event, takes the oldest call and hands it over. CheckIfAsyncEventProcessorStarted must
 * come before any queueing, as HandleEventAsync throws without a processor. Notify takes ownership
 * of its event.
 */
#include "tls/client/TlThread.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Base.Exception.h"
#include "tls/foundation/TlFunctions.h"
#include "base/Base.Thread.h"

namespace orv {
namespace {

// Asynchronous events share the code of QueuedNotify, so only Data tells two of them apart.
bool SameMethod(const TThreadMethod& a, const TThreadMethod& b) { return a.Code == b.Code && a.Data == b.Data; }

class TTlAsyncEventProcessor;

class TTlEventHandlerThread : public TThread {
public:
  explicit TTlEventHandlerThread(TTlAsyncEventProcessor& processor) : FProcessor(processor) {}
  ~TTlEventHandlerThread() override { TerminateAndWait(); }

protected:
  void Execute() override;
  void OnTerminate() override;

private:
  TTlAsyncEventProcessor& FProcessor;
};

class TTlAsyncEventProcessor {
public:
  TTlAsyncEventProcessor() : FThread(std::make_unique<TTlEventHandlerThread>(*this)) {
    FQueue.reserve(32);
    // Started in the body because the members declared after FThread, which the thread uses, do
    // not exist before it.
    FThread->Start();
  }
  ~TTlAsyncEventProcessor() {
    // The thread must end here: FLock and the queue are destroyed before FThread.
    FThread->Terminate();
    FThread->WaitFor();
  }

  void Queue(TThreadMethod method) {
    if (!method.Assigned()) return;
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // A call equal to a waiting one is dropped; one equal to the running call is queued again,
    // since LeadStep has already removed that from FQueue.
    for (const auto& m : FQueue)
      if (SameMethod(m, method)) return;
    FQueue.push_back(method);
    FQueueEvent.SetEvent();
  }

  // Runs the first queued call on the main thread.
  void LeadStep() {
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      if (FQueue.empty()) {
        // Cleared under the lock and only when the queue is empty, so no signal of Queue is lost.
        // With two calls queued, two steps run them and the third clears the event.
        FQueueEvent.ResetEvent();
        return;
      }
      FLead = FQueue.front();
      FLeadThread = {};
      FQueue.erase(FQueue.begin());
      // Reset under the lock that publishes FLead, so a Dispose finding its method there cannot
      // see the previous step's signal.
      FLeadDone.ResetEvent();
      FLeadOnMainThread = true;
    }
    try {
      SynchronizeWithMainThread([this] {
        TThreadMethod lead;
        {
          std::lock_guard<std::recursive_mutex> guard(FLock);
          FLeadThread = std::this_thread::get_id();
          // Read here, not captured earlier, because Dispose may have emptied FLead in the
          // meantime.
          lead = FLead;
        }
        if (lead.Assigned()) lead();
      });
    } catch (...) {
      // A failing call must not stop the processor; there is no user to show it to here.
    }
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      FLead = {};
      FLeadThread = {};
      FLeadOnMainThread = false;
    }
    FLeadDone.SetEvent();
  }

  void Dispose(TThreadMethod method) {
    std::unique_lock<std::recursive_mutex> lock(FLock);
    const auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto& m) { return SameMethod(m, method); });
    if (it != FQueue.end()) FQueue.erase(it);
    if (!SameMethod(FLead, method)) return;
    // The main thread cannot wait for a call it has to run itself; emptying FLead cancels one that
    // has not begun.
    if (FLeadOnMainThread && IsMainThread()) {
      FLead = {};
      return;
    }
    if (FLeadThread == std::this_thread::get_id()) return;
    // The lead-done event is set without the lock, so waiting while holding it is safe.
    lock.unlock();
    // LeadStep needs FLock to clear FLead before it signals, so the lock must be released by now.
    if (FLeadDone.WaitFor(-1) != TWaitResult::wrSignaled) throw Exception("Timeout expired");
  }

  TEvent FQueueEvent{true, false};

private:
  std::unique_ptr<TTlEventHandlerThread> FThread;
  std::recursive_mutex FLock;
  TEvent FLeadDone{true, false};
  std::vector<TThreadMethod> FQueue;
  TThreadMethod FLead;
  std::thread::id FLeadThread;
  bool FLeadOnMainThread = false;
};

void TTlEventHandlerThread::Execute() {
  while (!Terminated()) {
    FProcessor.FQueueEvent.WaitFor(-1);
    if (Terminated()) break;
    try {
      FProcessor.LeadStep();
    } catch (...) {
    }
  }
}

void TTlEventHandlerThread::OnTerminate() { FProcessor.FQueueEvent.SetEvent(); }

std::mutex gProcessorLock;
std::unique_ptr<TTlAsyncEventProcessor> gProcessor;

TTlAsyncEventProcessor* Processor() {
  std::lock_guard<std::mutex> guard(gProcessorLock);
  return gProcessor.get();
}

// Events queued on the processor and not yet run; they are freed after running.
std::mutex gPendingLock;
std::vector<TTlAsyncEvent*> gPending;

}  // namespace

void CheckIfAsyncEventProcessorStarted() {
  std::lock_guard<std::mutex> guard(gProcessorLock);
  if (!gProcessor) gProcessor = std::make_unique<TTlAsyncEventProcessor>();
}

void StopAsyncEventProcessor() {
  std::unique_ptr<TTlAsyncEventProcessor> processor;
  {
    std::lock_guard<std::mutex> guard(gProcessorLock);
    // Moved out so that the destructor joins the worker after gProcessorLock is released; a
    // callback reaching Processor() meanwhile gets null instead of blocking.
    processor = std::move(gProcessor);
  }
}

void HandleEventAsync(TThreadMethod method) {
  TTlAsyncEventProcessor* processor = Processor();
  if (!processor) throw Exception("Async event processor must be started");
  processor->Queue(method);
}

void DisposeAsyncEvent(TThreadMethod method) {
  if (TTlAsyncEventProcessor* processor = Processor()) processor->Dispose(method);
}

TTlAsyncEvent::~TTlAsyncEvent() {
  if (FMode == TTlEventCallMode::ecAsynchronous) DisposeAsyncEvent(TThreadMethod::Of<&TTlAsyncEvent::QueuedNotify>(this));
}

void TTlAsyncEvent::Notify(TTlAsyncEvent* event, TTlEventCallMode mode) {
  event->FMode = mode;
  switch (mode) {
    case TTlEventCallMode::ecAsynchronous: {
      {
        std::lock_guard<std::mutex> guard(gPendingLock);
        gPending.push_back(event);
      }
      // The event may already have run and been deleted when this returns, so nothing may touch it
      // afterwards.
      HandleEventAsync(TThreadMethod::Of<&TTlAsyncEvent::QueuedNotify>(event));
      return;
    }
    case TTlEventCallMode::ecSynchronous: {
      std::unique_ptr<TTlAsyncEvent> owned(event);
      SynchronizeWithMainThread([&] { owned->InternalNotify(); });
      return;
    }
    case TTlEventCallMode::ecDirectly: {
      std::unique_ptr<TTlAsyncEvent> owned(event);
      owned->InternalNotify();
      return;
    }
  }
}

void TTlAsyncEvent::QueuedNotify() {
  struct Release {
    TTlAsyncEvent* Event;
    ~Release() {
      {
        std::lock_guard<std::mutex> guard(gPendingLock);
        gPending.erase(std::remove(gPending.begin(), gPending.end(), Event), gPending.end());
      }
      // Running now, so there is nothing queued to withdraw.
      Event->FMode = TTlEventCallMode::ecDirectly;
      delete Event;
    }
  } release{this};
  // If this throws, release still removes and deletes the event.
  InternalNotify();
}

}  // namespace orv
