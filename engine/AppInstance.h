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
#include "base/Base.FileDescriptor.h"
#include "base/Base.Thread.h"

namespace orv {

// A start the guard refuses: Message says why, in the interface's language.
class EAppInstance : public Exception {
public:
  using Exception::Exception;
};

using TAppInstanceParams = std::vector<std::string>;

// The way back to a later start that handed its command line over. The guard tells it at
// once that the command line came (Received, from the listener thread, whatever the window is
// doing); Taken then says that the program acted on it (its window is in front). An answer that
// goes without Taken (dropped by the handler, or by a program that ends) says that it was not
// taken, and the later start tries again to start itself. A later start that heard Received
// waits a while (kShownWaitMs) for the rest and then ends: the program has its command line.
// One answer may stand for several later starts (Join), which all hear the same. Used from one
// thread at a time.
class TSecondInstanceAnswer {
public:
  explicit TSecondInstanceAnswer(TFileDescriptor connection);
  ~TSecondInstanceAnswer();
  TSecondInstanceAnswer(const TSecondInstanceAnswer&) = delete;
  TSecondInstanceAnswer& operator=(const TSecondInstanceAnswer&) = delete;

  // The guard sends it as soon as it has read the command line.
  void Received();
  void Taken();
  // Answers for the later starts of Earlier too, which is left without any: a command line
  // that replaced theirs before the program could act on it. At most kMaxJoinedAnswers are
  // kept; the connections of the oldest beyond that are closed, which their later starts read
  // as handed over while the program holds the data folder.
  void Join(TSecondInstanceAnswer& earlier);

private:
  void Send(char answer, bool last);

  std::vector<TFileDescriptor> FConnections;
};
using TSecondInstanceAnswerPtr = std::shared_ptr<TSecondInstanceAnswer>;
using TSecondInstanceEvent =
    std::function<void(const TAppInstanceParams& params, const TSecondInstanceAnswerPtr& answer)>;

// What became of a command line a later start handed over.
enum class THandOver : uint8_t {
  hoNone,      // no program of this user listens where the holder of the data folder would
  hoBusy,      // one listens but takes no connection (its queue is full)
  hoTaken,     // the program acted on it (or, of an earlier version, answered)
  hoNotTaken,  // the program read it and cannot act on it now (it is ending)
  hoNoAnswer,  // the program took the connection and said nothing within kAnswerWaitMs
  hoReceived,  // the program has it and did not act on it within kShownWaitMs (its window is busy)
  hoDropped,   // the program had it and let it go without acting on it (it ended meanwhile)
  hoClosed,    // the connection ended (closed or reset) without an answer
};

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

  // The handler of a received command line, which gives its answer Taken once it has acted
  // on it. It runs on the listener thread (and, for a command line that came before the
  // first handler was set, on the thread that sets it): it must hand the work to its own
  // thread and must not call SetOnSecondInstance itself. Replacing or clearing it waits for
  // a call in progress, so after clearing no call runs any more; once cleared, the program
  // is ending, and later command lines are answered as not taken.
  void SetOnSecondInstance(TSecondInstanceEvent handler);

  // Tells the later start that its command line came (unless the program is ending, which
  // answers not taken) and calls OnSecondInstance with Params when one is set; keeps the
  // latest until the first one is set (the program is starting), its answer standing for the
  // earlier ones too. Exceptions stay in here.
  virtual void DoSecondInstance(const TAppInstanceParams& params, const TSecondInstanceAnswerPtr& answer);
  // Stops the listener thread and waits for it.
  virtual void StopThread();
  // Tries to become the first instance; true when this process owns the guard now.
  virtual bool DoTryLock() = 0;
  // Hands Params to the first instance, one attempt, and waits at most kAnswerWaitMs for
  // its first answer and, once it said that it received them, kShownWaitMs for the next.
  virtual THandOver DoSendToFirstInstance(const TAppInstanceParams& params) = 0;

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
  // A handler was set and cleared again: the program is ending.
  bool FEnding = false;
  // The latest command line that came before any handler was set, and the answer of every
  // later start that came by then.
  TAppInstanceParams FEarlyParams;
  TSecondInstanceAnswerPtr FEarlyAnswer;
  std::unique_ptr<TThread> FLockAcquireThread;
  TEvent FLockAcquired;
  std::atomic<bool> FIsFirstInstance{false};
  std::unique_ptr<TThread> FListenerThread;
};

// How long a process started with "-restart" waits for the one it replaces to end. A restart
// ends the old process at once; one still running after this was not restarted, and the new
// process is a later start beside it.
constexpr int32_t kRestartWaitMs = 5000;

// How long a later start waits for the program it handed its command line to to say that it
// received it. The program's listener says so at once, whatever its window is doing; one that
// is silent for longer (stopped) does not answer, and the start says so.
constexpr int32_t kAnswerWaitMs = 5000;
// How long a later start, once the program said that it received its command line, waits to
// hear that its window is in front (or that it ended without acting on it) before it ends.
constexpr int32_t kShownWaitMs = 5000;
// How long a later start whose connection ended without an answer waits for the data folder
// to come free: a program that died lets go of it as it ends; an earlier version, which reads
// the command line and closes without answering, keeps it, and has the command line.
constexpr int32_t kClosedWaitMs = 2000;
// The answers, one byte each. An earlier version closes the connection without any; the
// previous one sends Taken or NotTaken alone, and counts any byte but NotTaken as taken.
constexpr char kAnswerReceived = 'r';
constexpr char kAnswerTaken = '1';
constexpr char kAnswerNotTaken = '0';
// The most later starts one answer stands for (see TSecondInstanceAnswer::Join).
constexpr size_t kMaxJoinedAnswers = 64;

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
// A start whose connection ends without an answer (the program died meanwhile) starts itself
// once the data folder is free.
// Throws EAppInstance (and leaves no guard) when the data folder's lock file cannot be used,
// "-restart" or not, when another process holds the folder but no program listens on its
// socket, and when a program listens there but does not take the command line (stopped,
// ending, its queue held full): a start must then neither run beside it nor end without a
// word. A program whose window is busy has the command line and is no reason to refuse.
void InitAppInstance(const std::vector<std::string>& arguments);
// Shut-down: stops the guard's threads, closes its descriptors and removes its files when
// it owned them. Nothing when there is no guard.
void DoneAppInstance();

}  // namespace orv
