/*
 * Runs the transport-neutral part of a connection: buffered reads, retried writes, a close that
 * acts once, and a background thread that reports incoming data. BeginReceive arms that thread
 * with a buffer and a callback; the thread waits in WaitForData and runs the callback, which calls
 * EndReceive to disarm it and fetch the bytes. Close shuts the transport first and joins the
 * thread afterwards. FLock guards the thread pointer and the close handler, while the thread's own
 * lock guards the pending receive and is held during the callback.
 */
#include "tls/client/TlVio.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <typeindex>

#include "tls/foundation/TlUtils.h"

namespace orv {

namespace {
// Copies of a socket failure (handed between threads) keep its error number.
const bool kSocketExceptionCloner = RegisterExceptionCloner(
    typeid(SocketException), [](const Exception& e) -> std::unique_ptr<Exception> {
      return std::make_unique<SocketException>(static_cast<const SocketException&>(e));
    });
}  // namespace

// The background receive: waits until the transport has data and calls the pending
// callback; paused between EndReceive and the next BeginReceive.
class TAsyncReceiveThread : public TThread {
public:
  explicit TAsyncReceiveThread(TTlVio& vio) : FVio(vio) {}
  // Joins here, while FGo, FLock and FCallback still exist, because Execute uses them up to its
  // last line.
  ~TAsyncReceiveThread() override { TerminateAndWait(); }

  // Stores the whole request under the lock before signalling, so the woken loop cannot see a new
  // callback with an old buffer. The lock is recursive because a callback may arm the next receive
  // from inside itself.
  void Restart(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback) {
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      FBuffer = buffer;
      FOffset = offset;
      FCount = count;
      FCallback = std::move(callback);
    }
    FGo.SetEvent();
  }
  // Parks the loop at FGo and drops the callback. Called from another thread, it waits for a
  // running callback to finish, since Execute holds the lock meanwhile.
  void Pause() {
    FGo.ResetEvent();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCallback = nullptr;
  }
  [[nodiscard]] bool HasCallback() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return static_cast<bool>(FCallback);
  }
  void Kick() { FGo.SetEvent(); }
  [[nodiscard]] bool IsCurrentThread() const { return std::this_thread::get_id() == FThreadId.load(); }

  uint8_t* FBuffer = nullptr;
  int32_t FOffset = 0;
  int32_t FCount = 0;
  // Read once, after the loop has ended; true leaves the transport open.
  std::atomic<bool> KeepOpen{false};

protected:
  void Execute() override {
    FThreadId.store(std::this_thread::get_id());
    FVio.FReceiveIdle.ResetEvent();
    // Tested again after each wait, because terminating and closing wake the waits without any
    // data.
    auto stop = [this] { return Terminated() || FVio.Closed(); };
    try {
      while (!stop()) {
        FGo.WaitFor(-1);
        if (stop()) break;
        // False means the wait ended without data, for example through a wake signal, so the loop
        // goes back to test for a stop.
        if (!FVio.WaitForData(-1)) continue;
        if (stop()) break;
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // A copy: the callback's EndReceive clears FCallback while it runs.
        const TAsyncCallback callback = FCallback;
        // Empty when Pause ran between the end of the wait and taking the lock.
        if (callback) callback();
      }
    } catch (...) {
      // The loop ends; the transport is closed below. Nothing may leave the thread.
    }
    // A receive stopped on purpose (the TLS session ended, the socket stays open for what
    // comes next) leaves the transport as it is; any other end closes it.
    if (!KeepOpen.load()) {
      try {
        // Does not wait for itself: StopReceiveThread returns at once on this thread. If another
        // thread closed first, FClosed is already set and nothing is closed twice.
        FVio.Close();
      } catch (...) {
      }
    }
    FVio.FReceiveIdle.SetEvent();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCallback = nullptr;
  }
  void OnTerminate() override { FGo.SetEvent(); }

private:
  TTlVio& FVio;
  std::recursive_mutex FLock;
  TEvent FGo{true, false};
  TAsyncCallback FCallback;
  std::atomic<std::thread::id> FThreadId{};
};

TTlVio::TTlVio() = default;

TTlVio::~TTlVio() {
  // Derived transports close in their own destructors, while their overrides exist; this
  // only releases the thread of a transport that never did.
  StopReceiveThread();
}

// Drops bytes read ahead on an earlier connection. Until this has run the read-ahead buffer is
// empty and Read goes straight to ReadNoWait. The result false only says that this base makes no
// connection.
bool TTlVio::TryConnect() {
  FClosed.store(false);
  FReadAheadCount = 0;
  FReadAheadPos = 0;
  FReadAhead.assign(32768, 0);
  return false;
}

std::string TTlVio::LastError() const {
  std::lock_guard<std::mutex> guard(FErrorLock);
  return FLastError;
}

void TTlVio::SetLastError(std::string text, int32_t code) {
  std::lock_guard<std::mutex> guard(FErrorLock);
  FLastError = std::move(text);
  FLastErrorCode.store(code);
}

// Serves small reads from the read-ahead buffer to save receive calls. If 5 bytes are wanted and
// one receive brings 100, the other 95 wait for the next Read.
int32_t TTlVio::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t delivered = 0;
  auto copyFromReadAhead = [&] {
    const int32_t n = std::min(count - delivered, FReadAheadCount - FReadAheadPos);
    if (n <= 0) return;
    std::memcpy(buffer + offset + delivered, FReadAhead.data() + FReadAheadPos, n);
    delivered += n;
    FReadAheadPos += n;
    if (FReadAheadPos == FReadAheadCount) FReadAheadPos = FReadAheadCount = 0;
  };
  copyFromReadAhead();
  // Bytes still missing here mean the read-ahead is used up, so it can be overwritten. Only a
  // remainder below 2048 refills it: with 1000 of 3000 bytes delivered, the missing 2000 go
  // through the buffer, while a larger remainder is received directly into the caller's memory.
  if (delivered < count && count - delivered < 2048 && !FReadAhead.empty()) {
    const int32_t n = ReadNoWait(FReadAhead.data(), 0, static_cast<int32_t>(FReadAhead.size()));
    if (n == 0 && LastErrorCode() != 0) return delivered;
    FReadAheadCount = n > 0 ? n : 0;
    FReadAheadPos = 0;
    copyFromReadAhead();
  }
  while (delivered < count) {
    const int32_t n = ReadNoWait(buffer, offset + delivered, count - delivered);
    if (n <= 0) break;
    delivered += n;
  }
  return delivered;
}

// The allowance counts attempts without progress in a row and is restored by each byte sent. Three
// zero results without an error give up after two pauses of 10 ms; a recorded error ends the loop
// at once.
int32_t TTlVio::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t written = 0;
  int allowance = 3;
  while (written < count) {
    const int32_t n = WriteNoWait(buffer, offset + written, count - written);
    if (n > 0) {
      written += n;
      allowance = 3;
      continue;
    }
    if (LastErrorCode() != 0 || --allowance == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return written;
}

bool TTlVio::WaitForData(int32_t) {
  throw Exception(Format("The %s function must be overriden", {"TTlVio.WaitForData"}));
}

void TTlVio::Close() {
  bool alreadyClosed;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    alreadyClosed = FClosed.exchange(true);
  }
  // Only the first caller runs the close steps; later ones just join the thread, which a close
  // made on the receive thread itself had to leave behind.
  if (alreadyClosed) {
    StopReceiveThread();
    return;
  }
  try {
    BeforeClosing();
    InternalClose();
    // The thread must be woken before it is joined, or the join could wait on a silent peer.
    WakeWaiters();
    StopReceiveThread();
  } catch (...) {
    // The close handler fires even when a step failed; the failure then goes on to the caller.
    DoOnClose();
    throw;
  }
  DoOnClose();
}

void TTlVio::StopReceiveThread() {
  std::shared_ptr<TAsyncReceiveThread> thread;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    if (!FReceiveThread || FReceiveThread->IsCurrentThread()) return;
    // Moving the pointer out lets only one caller join. The wait itself runs without FLock, which
    // the thread's callback may need in order to finish.
    thread = std::move(FReceiveThread);
  }
  // Termination is flagged first so that the thread finds it set on waking. It may be parked in
  // either of two places: Kick ends the wait on FGo, WakeWaiters the one in WaitForData.
  thread->Terminate();
  thread->Kick();
  WakeWaiters();
  thread->WaitFor();
}

void TTlVio::DoOnClose() {
  TNotifyEvent event;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    // Taken out under the lock and run outside it, so a handler fires at most once and may call
    // back into the transport.
    event = std::move(FOnClose);
    FOnClose = nullptr;
  }
  if (!event) return;
  try {
    event(this);
  } catch (...) {
  }
}

void TTlVio::SetOnClose(TNotifyEvent event) {
  std::lock_guard<TCriticalSection> guard(FLock);
  FOnClose = std::move(event);
}

void TTlVio::StartReceiveThread(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback) {
  // The thread's lock is never taken while FLock is held: its callback takes them the other
  // way round. A fresh thread is primed before it is published and started.
  auto fresh = std::make_shared<TAsyncReceiveThread>(*this);
  fresh->Restart(buffer, offset, count, std::move(callback));
  std::lock_guard<TCriticalSection> guard(FLock);
  // BeginReceive looked for a thread without keeping FLock, so another caller may have installed
  // one since.
  if (FReceiveThread) throw Exception("Input/Output error");
  FReceiveThread = fresh;
  FReceiveThread->Start();
}

std::shared_ptr<TAsyncReceiveThread> TTlVio::ReceiveThread() {
  std::lock_guard<TCriticalSection> guard(FLock);
  return FReceiveThread;
}

void TTlVio::BeginReceive(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback) {
  std::shared_ptr<TAsyncReceiveThread> thread = ReceiveThread();
  if (thread && thread->Terminated() && !thread->IsCurrentThread()) {
    // A receive stopped earlier on this connection: a new thread takes over.
    StopReceiveThread();
    thread.reset();
  }
  if (!thread) {
    StartReceiveThread(buffer, offset, count, std::move(callback));
    return;
  }
  // A callback that has called EndReceive passes this test, so it can arm the next receive itself.
  if (thread->HasCallback()) throw Exception("Input/Output error");
  thread->Restart(buffer, offset, count, std::move(callback));
}

int32_t TTlVio::EndReceive() {
  const std::shared_ptr<TAsyncReceiveThread> thread = ReceiveThread();
  if (!thread || !thread->HasCallback()) throw Exception("Input/Output error");
  // Disarms before reading, so data left over does not trigger another callback until
  // BeginReceive. The buffer fields survive the pause.
  thread->Pause();
  const int32_t n = GetConnected() ? ReadNoWait(thread->FBuffer, thread->FOffset, thread->FCount) : 0;
  // No data ends the thread. An error is raised only if one is recorded and this side has not
  // closed; otherwise the caller gets the result as the end of the stream.
  if (n <= 0) {
    thread->Terminate();
    const std::string error = LastError();
    if (!error.empty() && !Closed()) throw SocketException(error, LastErrorCode());
  }
  return n;
}

// Nothing here disarms the thread, so the event fires again while unread data remains.
void TTlVio::OnReceive() {
  if (OnAsyncReceive) OnAsyncReceive(this);
}

void TTlVio::SetNonBlocking(bool value) {
  bool changed;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    changed = value != FNonBlocking;
    FNonBlocking = value;
  }
  const std::shared_ptr<TAsyncReceiveThread> thread = ReceiveThread();
  if (changed && value) {
    if (thread)
      thread->Restart(nullptr, 0, 0, [this] { OnReceive(); });
    else
      StartReceiveThread(nullptr, 0, 0, [this] { OnReceive(); });
    return;
  }
  // Parks the thread without ending it; a later BeginReceive can resume it.
  if (!value && thread) thread->Pause();
}

void TTlVio::JoinStoppedReceive() {
  std::shared_ptr<TAsyncReceiveThread> thread;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    // Only a thread already told to stop is joined, as one still receiving has no reason to end.
    if (!FReceiveThread || !FReceiveThread->Terminated() || FReceiveThread->IsCurrentThread()) return;
    thread = std::move(FReceiveThread);
  }
  thread->WaitFor();
}

void TTlVio::StopAsync() {
  const std::shared_ptr<TAsyncReceiveThread> thread = ReceiveThread();
  if (!thread) return;
  // Must precede Terminate, or the thread could leave its loop and close the transport before
  // seeing the flag.
  thread->KeepOpen = true;
  thread->Terminate();
  thread->Kick();
}

}  // namespace orv
