// Loopback peers for transport tests: a listening socket on 127.0.0.1 (or ::1) with a free
// port. A port on which nothing listens, or one held on both addresses, is a TLoopbackPort.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "tests/support/LoopbackPorts.h"

namespace orv::test {

class TLoopbackListener {
public:
  explicit TLoopbackListener(int backlog = 16) { FHeld.Listen(false, backlog); }
  // On ::1 alone, at a free port.
  static TLoopbackListener Ipv6() { return TLoopbackListener(TLoopbackPort::TFamilies::Ipv6); }

  [[nodiscard]] int32_t Port() const { return FHeld.Port(); }
  [[nodiscard]] int Fd() const { return FHeld.Fd(FIpv6); }
  // Accepts one connection; the caller closes it.
  [[nodiscard]] int Accept() const { return ::accept4(Fd(), nullptr, nullptr, SOCK_CLOEXEC); }

private:
  explicit TLoopbackListener(TLoopbackPort::TFamilies family)
      : FHeld(family), FIpv6(family == TLoopbackPort::TFamilies::Ipv6) {
    FHeld.Listen(FIpv6);
  }

  TLoopbackPort FHeld;
  bool FIpv6 = false;
};

}  // namespace orv::test
