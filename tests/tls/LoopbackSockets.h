// Loopback peers for transport tests: a listening socket on 127.0.0.1 (or ::1) with a free
// port, and a port on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "tests/support/OpenSSLServer.h"

namespace orv::test {

class TLoopbackListener {
public:
  explicit TLoopbackListener(int backlog = 16) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FFd, backlog) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
  }
  // On ::1 alone, at the given port (0: a free one). Without listen, the port is only
  // taken: connections to it are refused.
  static TLoopbackListener Ipv6(int32_t port = 0, bool listen = true) { return TLoopbackListener(AF_INET6, port, listen); }
  // On 127.0.0.1 at the given port, listening or only taken.
  static TLoopbackListener Ipv4(int32_t port, bool listen = true) { return TLoopbackListener(AF_INET, port, listen); }
  TLoopbackListener(TLoopbackListener&& other) noexcept : FFd(other.FFd), FPort(other.FPort) { other.FFd = -1; }
  ~TLoopbackListener() {
    if (FFd != -1) ::close(FFd);
  }
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  [[nodiscard]] int32_t Port() const { return FPort; }
  [[nodiscard]] int Fd() const { return FFd; }
  // Accepts one connection; the caller closes it.
  [[nodiscard]] int Accept() const { return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
  TLoopbackListener(int family, int32_t port, bool listen) {
    FFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET6) {
      const int one = 1;
      setsockopt(FFd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    sockaddr_storage s;
    const socklen_t len = LoopbackAddress(family == AF_INET6, port, s);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&s), len) != 0 || (listen && ::listen(FFd, 16) != 0)) {
      ::close(FFd);
      throw std::runtime_error(family == AF_INET6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
    }
    FPort = BoundPort(FFd);
  }

  int FFd = -1;
  int32_t FPort = 0;
};

// A loopback port with nothing listening: bound and released again.
inline int32_t ClosedLoopbackPort() {
  TLoopbackListener l;
  return l.Port();
}

}  // namespace orv::test
