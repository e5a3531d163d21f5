// Ports on the loopback addresses for test peers and for hosts that must refuse connections.
// Other processes (tests run side by side, anything else on the machine) take ports at any
// moment: a port is only sure to stay free or closed while a socket of this process holds it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orv::test {

// The socket address of 127.0.0.1 (or ::1) at port; returns its length.
inline socklen_t LoopbackAddress(bool ipv6, int port, sockaddr_storage& s) {
  s = {};
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&s);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(static_cast<uint16_t>(port));
  return sizeof *a;
}

// The port of a bound socket.
inline int BoundPort(int fd) {
  sockaddr_storage s{};
  socklen_t len = sizeof s;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
  return ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                       : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

// A port on 127.0.0.1 (or ::1) that was free a moment ago, for a peer that can only be told
// a port to bind: whoever binds it must try another when it has been taken meanwhile.
inline int FreeLoopbackPort(bool ipv6 = false) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage s;
  const socklen_t len = LoopbackAddress(ipv6, 0, s);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0) {
    ::close(fd);
    throw std::runtime_error(ipv6 ? "cannot bind ::1" : "cannot bind 127.0.0.1");
  }
  const int port = BoundPort(fd);
  ::close(fd);
  return port;
}

// One port held on 127.0.0.1, on ::1, or on both, by sockets bound there for as long as the
// object lives. Bound without listening, the port refuses connections and no other process
// can bind it (no SO_REUSEADDR), so a closed port stays closed; Listen makes one family
// accept. The system picks the port in the first family; when another process holds that
// number in the other family, another port is tried.
class TLoopbackPort {
public:
  enum class TFamilies : uint8_t { Ipv4, Ipv6, Both };

  explicit TLoopbackPort(TFamilies families = TFamilies::Ipv4) {
    const bool v4 = families != TFamilies::Ipv6, v6 = families != TFamilies::Ipv4;
    // The system's pick is spread over thousands of ports: a few tries find one free in both.
    for (int attempt = 1;; ++attempt) {
      if (v6) FV6 = Bind(true, 0);
      if (!v4) break;
      FV4 = Bind(false, v6 ? BoundPort(FV6) : 0);
      if (FV4 >= 0) break;
      Close();
      if (attempt == 100) throw std::runtime_error("no loopback port free on both 127.0.0.1 and ::1");
    }
    FPort = BoundPort(v4 ? FV4 : FV6);
  }
  // The given port, held on the family's address alone (a server's port while it is down);
  // throws when another socket holds it there. The connections the server had may linger on
  // that port (TIME_WAIT), which only a socket that allows them may share: such a socket still
  // keeps every other from binding the port unless it allows them too, as a server does.
  TLoopbackPort(bool ipv6, int32_t port) {
    (ipv6 ? FV6 : FV4) = Bind(ipv6, port, true);
    if ((ipv6 ? FV6 : FV4) < 0) throw std::runtime_error("the port " + std::to_string(port) + " is taken");
    FPort = port;
  }
  TLoopbackPort(TLoopbackPort&& other) noexcept : FV4(other.FV4), FV6(other.FV6), FPort(other.FPort) {
    other.FV4 = other.FV6 = -1;
  }
  TLoopbackPort& operator=(TLoopbackPort&&) = delete;
  TLoopbackPort(const TLoopbackPort&) = delete;
  ~TLoopbackPort() { Close(); }

  [[nodiscard]] int32_t Port() const { return FPort; }
  // Accepts connections on the family's address from now on (they wait in a queue of
  // backlog; none is accepted for the test unless it accepts them on Fd).
  void Listen(bool ipv6, int backlog = 16) const {
    if (::listen(Fd(ipv6), backlog) != 0)
      throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
  }
  [[nodiscard]] int Fd(bool ipv6) const {
    const int fd = ipv6 ? FV6 : FV4;
    if (fd < 0) throw std::logic_error(ipv6 ? "the port is not held on ::1" : "the port is not held on 127.0.0.1");
    return fd;
  }

private:
  // A socket bound to the family's loopback address at port (0: one the system picks), with
  // SO_REUSEADDR when reuse; -1 when another socket holds that port there.
  static int Bind(bool ipv6, int port, bool reuse = false) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    if (reuse) {
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (ipv6) {
      // ::1 alone: the IPv4 side of the port is held by a socket of its own.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    sockaddr_storage s;
    const socklen_t len = LoopbackAddress(ipv6, port, s);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), len) == 0) return fd;
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE && port != 0) return -1;
    throw std::runtime_error(std::string(ipv6 ? "cannot bind ::1: " : "cannot bind 127.0.0.1: ") +
                             std::strerror(error));
  }
  void Close() {
    if (FV4 >= 0) ::close(FV4);
    if (FV6 >= 0) ::close(FV6);
    FV4 = FV6 = -1;
  }

  int FV4 = -1, FV6 = -1;
  int32_t FPort = 0;
};

}  // namespace orv::test
