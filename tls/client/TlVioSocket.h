// TTlVioSocket: the common base of the socket transports: time-outs, buffer sizes, the
// socket handle under its lock and the wait for readability.
//
// On Linux SO_NOSIGPIPE becomes MSG_NOSIGNAL on every send and select becomes poll. A
// close from another thread shuts the socket down and signals an eventfd, so a thread
// blocked in a receive or a wait for data wakes at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tls/client/TlVio.h"

namespace orv {

enum class TIPVersion : uint8_t { ivIPv4, ivIPv6, ivIPBoth };

class TTlVioSocket : public TTlVio {
public:
  TTlVioSocket(std::string host, int32_t port, TIPVersion ipVersion);
  ~TTlVioSocket() override;

  [[nodiscard]] int32_t GetConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(int32_t seconds) override { FConnectionTimeout = seconds; }
  [[nodiscard]] int32_t GetSendTimeout() override { return FSendTimeout; }
  void SetSendTimeout(int32_t seconds) override;
  [[nodiscard]] int32_t GetReceiveTimeout() override { return FReceiveTimeout; }
  void SetReceiveTimeout(int32_t seconds) override;
  [[nodiscard]] bool GetConnected() override { return GetSocket() != -1; }
  bool WaitForData(int32_t timeoutMs) override;

  void SetSendBuffer(int32_t bytes);
  void SetReceiveBuffer(int32_t bytes);
  [[nodiscard]] int32_t GetSendBuffer() const { return FSendBuffer; }
  [[nodiscard]] int32_t GetReceiveBuffer() const { return FReceiveBuffer; }
  // Raises "Cannot change host for the active connection" while connected.
  void SetBindAddress(const std::string& address);
  [[nodiscard]] const std::string& GetBindAddress() const { return FBindAddress; }

  [[nodiscard]] int GetSocket() const { return FSocket.load(); }
  [[nodiscard]] const std::string& Host() const { return FHost; }
  [[nodiscard]] int32_t Port() const { return FPort; }
  [[nodiscard]] TIPVersion IPVersion() const { return FIPVersion; }
  [[nodiscard]] bool Aborted() const { return FAborted.load(); }

protected:
  void BeforeClosing() override;
  void InternalClose() override { CloseSocket(); }
  void WakeWaiters() override;
  // Shuts the socket down; the descriptor is closed by the next connect or the destructor.
  virtual void CloseSocket();
  void CloseRetiredSocket();
  // Stores a freshly connected socket (under the lock) and clears the wake signal.
  void AdoptSocket(int fd);
  // Applies the stored time-outs and buffer sizes to the open socket.
  void ApplySocketOptions();
  void ResetWake();
  // The eventfd that a close signals (-1 when none could be made): a wait of the owner's
  // thread that also polls it ends when another thread closes the transport.
  [[nodiscard]] int WakeFd() const { return FWakeFd; }

  std::string FBindAddress;
  int32_t FBindPort = 0;
  std::string FHost;
  int32_t FPort;
  int32_t FConnectionTimeout = 0;
  int32_t FSendTimeout = 0;
  int32_t FReceiveTimeout = 30;
  int32_t FSendBuffer = 8192;
  int32_t FReceiveBuffer = 8192;
  TIPVersion FIPVersion;
  std::atomic<int> FSocket{-1};
  std::atomic<bool> FAborted{false};

private:
  int FWakeFd = -1;         // eventfd signalled by a close
  int FRetiredSocket = -1;  // shut down, not yet closed (guarded by FLock)
};

// Formats the transports' error texts: the operating system's message for the number and
// the number in decimal and hexadecimal.
[[nodiscard]] std::string SocketErrorText(std::string_view pattern, std::string_view subject, int errorCode);
[[nodiscard]] std::string SocketErrorText(std::string_view pattern, int errorCode);

}  // namespace orv
