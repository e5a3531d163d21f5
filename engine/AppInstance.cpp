#include "engine/AppInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Strings.h"
#include "engine/AppInstance.Posix.h"
#include "engine/Common.Lang.h"
#include "engine/OSUtil.h"
#include "tls/crypto/TlHash.h"

namespace orv {

std::unique_ptr<TAppInstance> GAppInstance;

namespace {

// How long one connection may take to deliver its message; a client that stalls longer
// is dropped so that it cannot hold up the listener or its shut-down.
constexpr int kMessageTimeoutMs = 1000;
constexpr int kLockRetryMs = 50;
// How long a start tries to reach the holder of the data folder before it gives up.
constexpr int kHolderWaitMs = 2000;
constexpr int kHolderRetryMs = 20;
// How often a start asks again from the start after a program let its command line go.
constexpr int kMaxDropped = 3;

// Accepts connections and hands each received command line to the guard.
class TSocketListenerThread : public TThread {
public:
  TSocketListenerThread(TAppInstance& owner, int socket, int wakeRead)
      : FOwner(owner), FSocket(socket), FWakeRead(wakeRead) {}
  ~TSocketListenerThread() override { TerminateAndWait(); }

protected:
  void Execute() override {
    try {
      Listen();
    } catch (...) {
      // Nothing may leave the thread; the guard simply stops listening.
    }
  }

private:
  enum class TRead : uint8_t { Done, Stop };

  void Listen() {
    FBuffer.resize(kMaxParamsMessage);
    while (!Terminated()) {
      pollfd fds[2] = {{FSocket, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      TFileDescriptor connection(accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.Valid() || !FromThisUser(connection.Get())) continue;
      size_t received = 0;
      if (ReadMessage(connection.Get(), received) == TRead::Stop) return;
      // The connection stays open for the answer, which the program gives once it has acted.
      if (received > 0)
        FOwner.DoSecondInstance(DeserializeParams(std::span<const uint8_t>(FBuffer.data(), received)),
                                std::make_shared<TSecondInstanceAnswer>(std::move(connection)));
    }
  }

  // Only a process of the same user may hand us a command line.
  static bool FromThisUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
  }

  // Reads until the peer closes, the buffer is full or the time is up; Stop when the
  // wake pipe asks the thread to end.
  TRead ReadMessage(int connection, size_t& received) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageTimeoutMs);
    while (received < FBuffer.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fds[2] = {{connection, POLLIN, 0}, {FWakeRead, POLLIN, 0}};
      const int r = poll(fds, 2, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (fds[1].revents != 0) return TRead::Stop;
      const ssize_t n = read(connection, FBuffer.data() + received, FBuffer.size() - received);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    return TRead::Done;
  }

  TAppInstance& FOwner;
  const int FSocket;
  const int FWakeRead;
  std::vector<uint8_t> FBuffer;
};

}  // namespace

// ---- TSecondInstanceAnswer ----

TSecondInstanceAnswer::TSecondInstanceAnswer(TFileDescriptor connection) {
  FConnections.push_back(std::move(connection));
}

TSecondInstanceAnswer::~TSecondInstanceAnswer() { Send(kAnswerNotTaken, true); }

void TSecondInstanceAnswer::Received() { Send(kAnswerReceived, false); }

void TSecondInstanceAnswer::Taken() { Send(kAnswerTaken, true); }

void TSecondInstanceAnswer::Join(TSecondInstanceAnswer& earlier) {
  std::vector<TFileDescriptor> connections = std::move(earlier.FConnections);
  earlier.FConnections.clear();
  for (TFileDescriptor& c : FConnections) connections.push_back(std::move(c));
  // The newest are kept; each descriptor held is one the program cannot use otherwise.
  const size_t excess = connections.size() > kMaxJoinedAnswers ? connections.size() - kMaxJoinedAnswers : 0;
  FConnections.assign(std::make_move_iterator(connections.begin() + static_cast<std::ptrdiff_t>(excess)),
                      std::make_move_iterator(connections.end()));
}

void TSecondInstanceAnswer::Send(char answer, bool last) {
  for (TFileDescriptor& connection : FConnections) {
    if (!connection.Valid()) continue;
    // Never waits: a later start that has gone (or an earlier version's, which reads nothing)
    // only misses it.
    while (send(connection.Get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
  }
  if (last) FConnections.clear();
}

// Retries the guard's lock until it holds it or is told to stop.
class TLockAcquireThread : public TThread {
public:
  explicit TLockAcquireThread(TAppInstance& owner) : FOwner(owner) {}
  ~TLockAcquireThread() override { TerminateAndWait(); }

protected:
  void Execute() override {
    try {
      while (!Terminated()) {
        if (FOwner.DoTryLock()) {
          FOwner.FLockAcquired.SetEvent();
          return;
        }
        FWake.WaitFor(kLockRetryMs);
      }
    } catch (...) {
      // Nothing may leave the thread; the process stays without the socket.
    }
  }
  void OnTerminate() override { FWake.SetEvent(); }

private:
  TAppInstance& FOwner;
  TEvent FWake;
};

namespace {

std::string MD5Hex(const std::string& text) {
  THash_MD5 md5;
  const TBytes digest = md5.ComputeHash(TBytes(text.begin(), text.end()));
  return BytesToHex(digest.data(), digest.size());
}

}  // namespace

// ---- TAppInstance ----

TAppInstance::TAppInstance(std::string identifier) : FIdentifier(std::move(identifier)) {}

TAppInstance::~TAppInstance() {
  // Derived destructors have stopped them already; this only covers a guard that never
  // got that far.
  FLockAcquireThread.reset();
  FListenerThread.reset();
}

void TAppInstance::SetOnSecondInstance(TSecondInstanceEvent handler) {
  TSecondInstanceAnswerPtr dropped;
  std::lock_guard<std::mutex> guard(FHandlerLock);
  FOnSecondInstance = std::move(handler);
  FEnding = !FOnSecondInstance;
  if (FOnSecondInstance && FEarlyAnswer) {
    try {
      FOnSecondInstance(FEarlyParams, FEarlyAnswer);
    } catch (...) {
      // As on the listener thread.
    }
  }
  dropped = std::move(FEarlyAnswer);
}

void TAppInstance::DoSecondInstance(const TAppInstanceParams& params, const TSecondInstanceAnswerPtr& answer) {
  std::lock_guard<std::mutex> guard(FHandlerLock);
  // A program that is ending takes none (the answer goes as it is dropped).
  if (FEnding) return;
  // The later start hears at once that the program has its command line, also while the
  // window's thread is busy (an import, a large database opening, a message box).
  answer->Received();
  if (!FOnSecondInstance) {
    // A program that is starting acts on the latest command line once it can, and that
    // answers the later starts whose command lines it replaced too.
    if (FEarlyAnswer) answer->Join(*FEarlyAnswer);
    FEarlyParams = params;
    FEarlyAnswer = answer;
    return;
  }
  try {
    FOnSecondInstance(params, answer);
  } catch (...) {
    // A failing handler must not end the listener.
  }
}

void TAppInstance::StopThread() {
  if (!FListenerThread) return;
  FListenerThread->TerminateAndWait();
  FListenerThread.reset();
}

void TAppInstance::StartLockAcquireThread() {
  if (FLockAcquireThread) return;
  FLockAcquireThread = std::make_unique<TLockAcquireThread>(*this);
  FLockAcquireThread->Start();
}

bool TAppInstance::WaitForLockAcquired(int32_t timeoutMs) {
  if (!FLockAcquireThread) return IsFirstInstance();
  (void)FLockAcquired.WaitFor(timeoutMs);
  // Stopped either way; a try in progress ends first, so the answer below is final.
  FLockAcquireThread->TerminateAndWait();
  FLockAcquireThread.reset();
  return IsFirstInstance();
}

void TAppInstance::StartListener(int socket, int wakeRead) {
  FListenerThread = std::make_unique<TSocketListenerThread>(*this, socket, wakeRead);
  FListenerThread->Start();
}

void TAppInstance::StopThreads() {
  if (FLockAcquireThread) {
    FLockAcquireThread->TerminateAndWait();
    FLockAcquireThread.reset();
  }
  StopThread();
}

// ---- messages ----

std::vector<uint8_t> SerializeParams(const TAppInstanceParams& params) {
  std::vector<uint8_t> bytes;
  for (const std::string& p : params) {
    bytes.insert(bytes.end(), p.begin(), p.end());
    bytes.push_back('\n');
  }
  return bytes;
}

TAppInstanceParams DeserializeParams(std::span<const uint8_t> bytes) {
  TAppInstanceParams params;
  if (bytes.empty()) return params;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  params = SplitString(text, '\n');
  // A line feed ends a line; it does not start another one.
  if (text.back() == '\n') params.pop_back();
  return params;
}

// ---- start-up and shut-down ----

void InitAppInstance(const std::vector<std::string>& arguments) {
  // The real path names the executable however it was started (relative path, PATH
  // search, link): the path a second start hands over.
  std::string executable = ExecutablePath();
  if (executable.empty() && !arguments.empty()) executable = arguments[0];
  // One program per data folder: two that wrote one database would each undo what the
  // other did, whichever copy of the program each is and whatever runtime folder each has.
  // The real path names the folder however it is reached.
  std::string data = AppDataFolder();
  (void)ForcePrivateDirectories(data);
  char real[PATH_MAX];
  if (realpath(data.c_str(), real) != nullptr) data = real;
  // The lock file is looked at before anything else, for a restart too: one that cannot be
  // used refuses the start here.
  auto guard = std::make_unique<TPosixAppInstance>(MD5Hex(data), AppInstanceFolder(), data);
  const TPosixAppInstance& posix = *guard;
  GAppInstance = std::move(guard);

  // A restarted process waits for the one it replaces, which ends at once: until then that
  // one's socket answers, and handing the command line to it would leave no program at all.
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "-restart") {
      GAppInstance->StartLockAcquireThread();
      if (GAppInstance->WaitForLockAcquired(kRestartWaitMs)) return;
      break;
    }
  }
  TAppInstanceParams params = arguments;
  if (params.empty())
    params.push_back(executable);
  else
    params[0] = executable;
  // The holder may have just taken the lock and not listen yet, or be ending and about to
  // let go of it: both are asked again for a while, and so is one that ended before it
  // could act on a command line it had received.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHolderWaitMs);
  THandOver handOver = THandOver::hoNone;
  for (int dropped = 0;;) {
    if (GAppInstance->DoTryLock()) return;
    handOver = GAppInstance->DoSendToFirstInstance(params);
    // Received: the program has the command line and acts on it once its window is free.
    if (handOver == THandOver::hoTaken || handOver == THandOver::hoReceived) return;
    if (handOver == THandOver::hoClosed) {
      // No answer: a program that died lets go of the data folder as it ends, and this start
      // runs instead; one that still holds it then is an earlier version, which reads the
      // command line and closes without answering.
      GAppInstance->StartLockAcquireThread();
      (void)GAppInstance->WaitForLockAcquired(kClosedWaitMs);
      return;
    }
    // Silent for all of kAnswerWaitMs: asking again would only keep the user waiting longer.
    if (handOver == THandOver::hoNoAnswer) break;
    const auto now = std::chrono::steady_clock::now();
    // It was there to receive the command line a moment ago and has ended since, or is ending:
    // asked again as from the start (a few times at most, should it keep doing so).
    if (handOver == THandOver::hoDropped && ++dropped <= kMaxDropped)
      deadline = now + std::chrono::milliseconds(kHolderWaitMs);
    if (now >= deadline) break;
    poll(nullptr, 0, kHolderRetryMs);
  }
  // The database file is another data folder's program's: the start names that file, not its
  // own folder, which nothing holds.
  const std::string databaseInUse = handOver == THandOver::hoNone ? posix.DatabaseInUseMessage() : std::string();
  GAppInstance.reset();
  if (!databaseInUse.empty()) throw EAppInstance(databaseInUse);
  // The user learns why nothing appears: the program that runs answered that it is ending
  // and still holds the folder (it shows why its own start failed, say), a program of ours
  // listens but does not take the command line (stopped, or its queue held full by another
  // process), or something holds the data folder that takes no command line (a program of
  // ours that cannot listen, or another process altogether).
  if (handOver == THandOver::hoNotTaken)
    throw EAppInstance(
        LangFormat("Orvanta is ending on the data folder \"%s\" and did not take this start: start it again once "
                   "it has ended",
                   {data}));
  if (handOver != THandOver::hoNone)
    throw EAppInstance(LangFormat("Orvanta is already running on the data folder \"%s\" but does not answer", {data}));
  throw EAppInstance(LangFormat("Orvanta cannot start: the data folder \"%s\" is in use by another process", {data}));
}

void DoneAppInstance() { GAppInstance.reset(); }

}  // namespace orv
