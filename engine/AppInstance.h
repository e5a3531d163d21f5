// The single-instance guard: one running instance per data folder, whichever copy of the
// executable runs. The first process holds the folder's lock and owns a Unix-domain socket
// named after the folder; a later start hands its command line to it and ends. A process
// started with "-restart" counts as the first instance at once and takes the lock and the
// socket over as soon as the old process has let go of them.
//
// This unit holds the platform-neutral guard, its threads and the start-up and shut-down
// entry points; the socket itself is TPosixAppInstance (unit AppInstance.Posix, standing in
// for TMacOSAppInstance). The engine has no user-interface thread of its own: received
// command lines reach OnSecondInstance on the listener thread, and the user interface
// hands them over to its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Thread.h"

namespace orv {

// A start the guard refuses: Message says why, in the interface's language.
class EAppInstance : public Exception {
public:
  using Exception::Exception;
};

using TAppInstanceParams = std::vector<std::string>;
using TSecondInstanceEvent = std::function<void(const TAppInstanceParams& params)>;

class TAppInstance {
public:
  explicit TAppInstance(std::string identifier);
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;
  // Derived classes stop the threads first (StopThreads) while their state still exists.
  virtual ~TAppInstance();

  // Lower-case hexadecimal MD5 of the data folder's real path.
  [[nodiscard]] const std::string& Identifier() const { return FIdentifier; }
  // This process holds the guard: the data folder is its own.
  [[nodiscard]] bool IsFirstInstance() const { return FIsFirstInstance.load(); }

  // The handler of a received command line. It runs on the listener thread: it must hand
  // the work to its own thread and must not call SetOnSecondInstance itself. Replacing or
  // clearing it waits for a call in progress, so after clearing no call runs any more.
  void SetOnSecondInstance(TSecondInstanceEvent handler);

  // Calls OnSecondInstance with Params when one is set. Exceptions stay in here.
  virtual void DoSecondInstance(const TAppInstanceParams& params);
  // Stops the listener thread and waits for it.
  virtual void StopThread();
  // Tries to become the first instance; true when this process owns the guard now.
  virtual bool DoTryLock() = 0;
  // Sends Params to the first instance, one attempt without waiting; true when they were
  // written.
  virtual bool DoSendToFirstInstance(const TAppInstanceParams& params) = 0;

  // Retries DoTryLock every 50 ms in the background until it succeeds.
  void StartLockAcquireThread();
  // Waits at most timeoutMs for the lock-acquire thread to succeed; true when it has. On a
  // time-out the thread is stopped, and the process is no instance yet.
  [[nodiscard]] bool WaitForLockAcquired(int32_t timeoutMs);

protected:
  // Starts the listener on a listening socket and the read end of the wake pipe (both
  // stay owned by the caller and must outlive the thread).
  void StartListener(int socket, int wakeRead);
  [[nodiscard]] bool HasListener() const { return FListenerThread != nullptr; }
  // Stops the lock-acquire thread, then (through StopThread) the listener.
  void StopThreads();
  void SetFirstInstance() { FIsFirstInstance.store(true); }

  friend class TLockAcquireThread;

private:
  std::string FIdentifier;
  std::mutex FHandlerLock;
  TSecondInstanceEvent FOnSecondInstance;
  std::unique_ptr<TThread> FLockAcquireThread;
  TEvent FLockAcquired;
  std::atomic<bool> FIsFirstInstance{false};
  std::unique_ptr<TThread> FListenerThread;
};

// How long a process started with "-restart" waits for the one it replaces to end. A restart
// ends the old process at once; one still running after this was not restarted, and the new
// process is a later start beside it.
constexpr int32_t kRestartWaitMs = 5000;

// The most bytes a first instance reads from one connection.
constexpr size_t kMaxParamsMessage = 65536;

// The message of a second instance: every parameter followed by a line feed, UTF-8.
[[nodiscard]] std::vector<uint8_t> SerializeParams(const TAppInstanceParams& params);
// The parameters of a message, one per line (a final line needs no line feed); empty bytes
// give no parameters.
[[nodiscard]] TAppInstanceParams DeserializeParams(std::span<const uint8_t> bytes);

// The guard of this process, created by InitAppInstance and freed by DoneAppInstance.
extern std::unique_ptr<TAppInstance> GAppInstance;

// Start-up: builds the guard for the data folder (Arguments as main received them),
// creating the folder when it is missing, and decides whether this process is the first
// instance. With "-restart" it first waits (kRestartWaitMs) for the process it replaces to
// end; one that still runs after that is met as by any later start. A second instance has
// sent its command line when this returns and GAppInstance->IsFirstInstance() is false.
// Throws EAppInstance (and leaves no guard) when the data folder's lock file cannot be used,
// "-restart" or not, and when another process holds the folder but no program answers on
// its socket: a start must then neither run beside it nor end without a word.
void InitAppInstance(const std::vector<std::string>& arguments);
// Shut-down: stops the guard's threads, closes its descriptors and removes its files when
// it owned them. Nothing when there is no guard.
void DoneAppInstance();

}  // namespace orv
