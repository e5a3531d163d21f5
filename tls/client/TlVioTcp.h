// TTlVioTcp: the TCP client transport. It resolves the host, connects directly or, with a
// connect time-out, through a TConnector thread while the caller waits at most that long,
// and reads and writes bytes with the transport's error texts.
//
// Linux: getaddrinfo (thread-safe) replaces gethostbyname2 and runs in the connector
// thread, so a slow resolver is bounded by the same time-out; literals are parsed with
// inet_pton. An IPv6 literal (also in brackets, "[::1]") is always connected over IPv6,
// whatever the IP version says. A name gives one address of each kind it has: the kind the
// IP version prefers (IPv4 for ivIPv4, IPv6 otherwise) is tried first, the other when the
// first is missing or cannot be connected to; the first failure is the one reported. The connector connects without blocking and also waits on an abort signal,
// so an abandoned connect ends at once instead of lingering until the kernel gives up.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tls/client/TlVioSocket.h"

namespace orv {

struct TConnectState;

class TTlVioTcp : public TTlVioSocket {
public:
  TTlVioTcp(const TProxyOptions* proxyOptions, std::string providerText, std::string host, int32_t port,
            TIPVersion ipVersion);
  ~TTlVioTcp() override;

  bool TryConnect() override;
  // Raises SocketException with the recorded text, or "Unknown socket error".
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  [[nodiscard]] int32_t GetAvailable() override;

  void Bind();
  bool TryBind();
  void Shutdown(int how);

  [[nodiscard]] const TProxyOptions& ProxyOptions() const { return FProxyOptions; }
  // The address connected to; empty (length 0) when not connected.
  [[nodiscard]] const sockaddr_storage& RemoteAddress() const { return FRemoteAddress; }
  [[nodiscard]] socklen_t RemoteAddressLength() const { return FRemoteAddressLength; }

protected:
  void CloseSocket() override;

private:
  void CloseConnector();
  // Waits for the connector's hand-over; false when it did not come within the time.
  bool WaitForConnect(int64_t milliseconds, std::string& message);

  TProxyOptions FProxyOptions;
  bool FConnectMode = true;
  std::shared_ptr<TConnectState> FConnector;
  sockaddr_storage FRemoteAddress{};
  socklen_t FRemoteAddressLength = 0;
};

}  // namespace orv
