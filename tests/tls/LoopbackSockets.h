// Loopback peers for transport tests: a listening socket on 127.0.0.1 with a free port,
// and a port on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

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
  ~TLoopbackListener() { ::close(FFd); }
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  [[nodiscard]] int32_t Port() const { return FPort; }
  [[nodiscard]] int Fd() const { return FFd; }
  // Accepts one connection; the caller closes it.
  [[nodiscard]] int Accept() const { return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
  int FFd = -1;
  int32_t FPort = 0;
};

// A loopback port with nothing listening: bound and released again.
inline int32_t ClosedLoopbackPort() {
  TLoopbackListener l;
  return l.Port();
}

}  // namespace orv::test
