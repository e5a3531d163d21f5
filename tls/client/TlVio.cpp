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
  ~TAsyncReceiveThread() override { TerminateAndWait(); }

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

protected:
  void Execute() override {
    FThreadId.store(std::this_thread::get_id());
    FVio.FReceiveIdle.ResetEvent();
    auto stop = [this] { return Terminated() || FVio.Closed(); };
    try {
      while (!stop()) {
        FGo.WaitFor(-1);
        if (stop()) break;
        if (!FVio.WaitForData(-1)) continue;
        if (stop()) break;
        std::lock_guard<std::recursive_mutex> guard(FLock);
        // A copy: the callback's EndReceive clears FCallback while it runs.
        const TAsyncCallback callback = FCallback;
        if (callback) callback();
      }
    } catch (...) {
      // The loop ends; the transport is closed below. Nothing may leave the thread.
    }
    try {
      FVio.Close();
    } catch (...) {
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
  if (alreadyClosed) {
    StopReceiveThread();
    return;
  }
  try {
    BeforeClosing();
    InternalClose();
    WakeWaiters();
    StopReceiveThread();
  } catch (...) {
    DoOnClose();
    throw;
  }
  DoOnClose();
}

void TTlVio::StopReceiveThread() {
  std::unique_ptr<TAsyncReceiveThread> thread;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    if (!FReceiveThread || FReceiveThread->IsCurrentThread()) return;
    thread = std::move(FReceiveThread);
  }
  thread->Terminate();
  thread->Kick();
  WakeWaiters();
  thread->WaitFor();
}

void TTlVio::DoOnClose() {
  TNotifyEvent event;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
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

void TTlVio::BeginReceive(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback) {
  std::lock_guard<TCriticalSection> guard(FLock);
  if (FReceiveThread && FReceiveThread->HasCallback()) throw Exception("Input/Output error");
  if (!FReceiveThread) {
    FReceiveThread = std::make_unique<TAsyncReceiveThread>(*this);
    FReceiveThread->Restart(buffer, offset, count, std::move(callback));
    FReceiveThread->Start();
  } else {
    FReceiveThread->Restart(buffer, offset, count, std::move(callback));
  }
}

int32_t TTlVio::EndReceive() {
  TAsyncReceiveThread* thread;
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    thread = FReceiveThread.get();
    if (!thread || !thread->HasCallback()) throw Exception("Input/Output error");
  }
  thread->Pause();
  const int32_t n = GetConnected() ? ReadNoWait(thread->FBuffer, thread->FOffset, thread->FCount) : 0;
  if (n <= 0) {
    thread->Terminate();
    const std::string error = LastError();
    if (!error.empty() && !Closed()) throw SocketException(error, LastErrorCode());
  }
  return n;
}

void TTlVio::OnReceive() {
  if (OnAsyncReceive) OnAsyncReceive(this);
}

void TTlVio::SetNonBlocking(bool value) {
  std::lock_guard<TCriticalSection> guard(FLock);
  if (value != FNonBlocking) {
    FNonBlocking = value;
    if (value) {
      if (!FReceiveThread) {
        FReceiveThread = std::make_unique<TAsyncReceiveThread>(*this);
        FReceiveThread->Restart(nullptr, 0, 0, [this] { OnReceive(); });
        FReceiveThread->Start();
      } else {
        FReceiveThread->Restart(nullptr, 0, 0, [this] { OnReceive(); });
      }
      return;
    }
  }
  if (!FNonBlocking && FReceiveThread) FReceiveThread->Pause();
}

void TTlVio::StopAsync() {
  std::lock_guard<TCriticalSection> guard(FLock);
  if (!FReceiveThread) return;
  FReceiveThread->Terminate();
  FReceiveThread->Kick();
}

}  // namespace orv
