// The byte transport every socket of the TLS stack derives from: SocketException, the
// close protocol, the buffered blocking read, the retrying write, the last-error record and
// the background receive thread that drives the record layer after the handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/Base.Events.h"
#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "base/Base.Thread.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// A socket failure with the operating system's error number (0 when there is none).
class SocketException : public Exception {
public:
  explicit SocketException(std::string msg, int32_t errorCode = 0)
      : Exception(std::move(msg)), ErrorCode(errorCode) {}
  [[nodiscard]] static SocketException CreateFmt(std::string_view msg, std::initializer_list<TFormatArg> args,
                                                 int32_t errorCode) {
    return SocketException(Format(msg, args), errorCode);
  }

  int32_t ErrorCode;
};

// Proxy settings; the stack never enables a proxy, so only the defaults exist.
struct TProxyOptions {
  std::string Host;
  int32_t Port = 0;
  bool Socks = false;
  bool ResolveDNS = true;
  bool UseSystemSettings = false;
};

// HTTP-tunnel settings; the stack never tunnels, so only the defaults exist. A client
// attaches its proxy settings to its own object (not owned).
struct THttpOptions {
  bool Enabled = false;
  TProxyOptions* ProxyOptions = nullptr;
  // Copies the settings; the attachment stays.
  THttpOptions& operator=(const THttpOptions& source) {
    Enabled = source.Enabled;
    return *this;
  }
  THttpOptions() = default;
  THttpOptions(const THttpOptions&) = delete;
};

// The asynchronous receive callback (the asynchronous-result argument is always absent).
using TAsyncCallback = std::function<void()>;

class TAsyncReceiveThread;

class TTlVio {
public:
  TTlVio();
  virtual ~TTlVio();
  TTlVio(const TTlVio&) = delete;
  TTlVio& operator=(const TTlVio&) = delete;

  [[nodiscard]] virtual int32_t GetTimeout() { return GetReceiveTimeout(); }
  virtual void SetTimeout(int32_t seconds) {
    SetReceiveTimeout(seconds);
    SetConnectionTimeout(seconds);
  }
  [[nodiscard]] virtual int32_t GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(int32_t) {}
  [[nodiscard]] virtual int32_t GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(int32_t) {}
  [[nodiscard]] virtual int32_t GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(int32_t) {}
  [[nodiscard]] virtual bool GetConnected() { return !FClosed.load(); }
  // 1 when data can be read without waiting, else 0.
  [[nodiscard]] virtual int32_t GetAvailable() { return WaitForData(0) ? 1 : 0; }
  // Resets the state for a new connection; transports call it first and then connect.
  virtual bool TryConnect();
  virtual void Connect() = 0;
  // Closes once: BeforeClosing, InternalClose, stops the receive thread, fires OnClose once.
  virtual void Close();
  // One receive call; 0 on failure (LastError recorded) or when the peer closed.
  virtual int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // One send call; 0 on failure (LastError recorded).
  virtual int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // Blocks until count bytes arrived; fewer only when the transport returned 0.
  virtual int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // Writes with up to three consecutive unsuccessful attempts; returns the total written.
  virtual int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  // Whether data can be read within timeoutMs (negative: no limit).
  virtual bool WaitForData(int32_t timeoutMs);
  // Starts (or resumes) the background receive that calls back when data can be read.
  // Raises "Input/Output error" when a receive is already pending.
  virtual void BeginReceive(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback);
  // Called by the callback: reads what is there; 0 means the peer closed.
  virtual int32_t EndReceive();

  void SetOnClose(TNotifyEvent event);
  void SetNonBlocking(bool value);
  [[nodiscard]] bool GetNonBlocking() const { return FNonBlocking; }
  // Tells the receive thread to stop, without waiting for it; the transport stays open (a
  // later BeginReceive starts a new thread).
  void StopAsync();
  // Waits until a receive thread stopped by StopAsync has ended and forgets it; a thread
  // still receiving is left alone.
  void JoinStoppedReceive();

  [[nodiscard]] bool Closed() const { return FClosed.load(); }
  [[nodiscard]] std::string LastError() const;
  [[nodiscard]] int32_t LastErrorCode() const { return FLastErrorCode.load(); }
  // Fired by the receive thread in non-blocking mode.
  TNotifyEvent OnAsyncReceive;

protected:
  virtual void BeforeClosing() {}
  virtual void InternalClose() {}
  // Wakes a wait for readability in another thread (the receive thread), so that Close
  // never blocks on a silent peer.
  virtual void WakeWaiters() {}

  void SetLastError(std::string text, int32_t code);
  void ClearLastError() { SetLastError({}, 0); }
  // Stops and frees the receive thread unless the caller is that thread.
  void StopReceiveThread();

  TCriticalSection FLock;

private:
  friend class TAsyncReceiveThread;
  void OnReceive();
  void DoOnClose();
  [[nodiscard]] std::shared_ptr<TAsyncReceiveThread> ReceiveThread();
  void StartReceiveThread(uint8_t* buffer, int32_t offset, int32_t count, TAsyncCallback callback);

  std::atomic<bool> FClosed{false};
  TNotifyEvent FOnClose;
  // Shared so that a caller can work on the thread outside FLock (the thread's own lock is
  // taken while its callback runs, and the callback takes FLock) without it being freed.
  std::shared_ptr<TAsyncReceiveThread> FReceiveThread;
  std::atomic<bool> FNonBlocking{false};
  TEvent FReceiveIdle{true, false};
  mutable std::mutex FErrorLock;
  std::string FLastError;
  std::atomic<int32_t> FLastErrorCode{0};
  TBytes FReadAhead;
  int32_t FReadAheadCount = 0;
  int32_t FReadAheadPos = 0;
};

}  // namespace orv
