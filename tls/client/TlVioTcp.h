// TTlVioTcp: the TCP client transport. It resolves the host, connects with or without a
// connect time-out, and reads and writes bytes with the transport's error texts.
//
// Linux: the connect runs on the caller's thread, without blocking, in a poll that also
// watches the transport's wake signal, so that a close from another thread (a cancelled
// check) ends it at once; the time-out, when one is set, is a deadline that the name
// look-up and the connects share. Literals are parsed with inet_pton and need no look-up; a
// name is looked up with getaddrinfo (thread-safe) in place of gethostbyname2, with a
// time-out in a thread of its own that is waited for as the connect is (a look-up still
// running at the deadline is left to finish on its own).
// An IPv6 literal (also in brackets, "[::1]") is always connected over IPv6, whatever the
// IP version says. A name gives one address of each kind it has: the kind the IP version
// prefers (IPv4 for ivIPv4, IPv6 otherwise) is tried first, the other when the first is
// missing or cannot be connected to; the first failure is the one reported.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "tls/client/TlVioSocket.h"

namespace orv {

class TTlVioTcp : public TTlVioSocket {
public:
  TTlVioTcp(const TProxyOptions* proxyOptions, std::string providerText, std::string host, int32_t port,
            TIPVersion ipVersion);
  ~TTlVioTcp() override;

  bool TryConnect() override;
  // Raises SocketException with the recorded text, or "Unknown socket error".
  void Connect() override;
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
  TProxyOptions FProxyOptions;
  bool FConnectMode = true;
  sockaddr_storage FRemoteAddress{};
  socklen_t FRemoteAddressLength = 0;
};

}  // namespace orv
