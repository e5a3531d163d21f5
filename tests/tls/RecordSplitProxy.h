// A proxy on 127.0.0.1 between a TLS client and a real server that cuts the server's
// handshake records into smaller records of the same type, as a server or a middlebox may:
// every handshake record the server sends in clear (before its first ChangeCipherSpec) goes
// on as records of at most Piece bytes. Everything else passes unchanged, in both
// directions. A ServerHello is therefore split over two records or more, as is the TLS 1.2
// Certificate flight. The proxy keeps what the clients sent, so that a test can read the
// client's messages as the server got them.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/OpenSSLServer.h"
#include "tests/tls/LoopbackSockets.h"

namespace orv::test {

class TRecordSplitProxy {
public:
  // Connects each accepted client to 127.0.0.1:targetPort; one connection at a time.
  TRecordSplitProxy(int targetPort, size_t piece) : FTarget(targetPort), FPiece(piece < 1 ? 1 : piece) {
    FStop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStop == -1) throw std::runtime_error("cannot make an event descriptor");
    FThread = std::thread([this] { Serve(); });
  }
  ~TRecordSplitProxy() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FStop, &one, sizeof one);
    FThread.join();
    ::close(FStop);
  }
  TRecordSplitProxy(const TRecordSplitProxy&) = delete;
  TRecordSplitProxy& operator=(const TRecordSplitProxy&) = delete;

  [[nodiscard]] int32_t Port() const { return FListener.Port(); }
  // How many of the server's records were cut into more than one.
  [[nodiscard]] int SplitRecords() const { return FSplit.load(); }
  // Everything the clients sent so far, in order.
  [[nodiscard]] std::vector<uint8_t> ClientBytes() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FFromClient;
  }

private:
  using TBuffer = std::vector<uint8_t>;

  static bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      p += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }

  // Passes on the complete records in pending (the server's bytes), cutting those in clear.
  bool PassServerRecords(int client, TBuffer& pending, bool& encrypted) {
    size_t at = 0;
    while (pending.size() - at >= 5) {
      const size_t length = static_cast<size_t>(pending[at + 3]) << 8 | pending[at + 4];
      if (pending.size() - at < 5 + length) break;
      const uint8_t type = pending[at];
      if (type == 20) encrypted = true;
      if (type != 22 || encrypted || length <= FPiece) {
        if (!SendAll(client, pending.data() + at, 5 + length)) return false;
      } else {
        ++FSplit;
        for (size_t off = 0; off < length; off += FPiece) {
          const size_t part = std::min(FPiece, length - off);
          TBuffer record = {type, pending[at + 1], pending[at + 2], static_cast<uint8_t>(part >> 8),
                            static_cast<uint8_t>(part)};
          record.insert(record.end(), pending.begin() + static_cast<std::ptrdiff_t>(at + 5 + off),
                        pending.begin() + static_cast<std::ptrdiff_t>(at + 5 + off + part));
          if (!SendAll(client, record.data(), record.size())) return false;
        }
      }
      at += 5 + length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  }

  void Relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s;
    const socklen_t len = LoopbackAddress(false, FTarget, s);
    if (::connect(server, reinterpret_cast<sockaddr*>(&s), len) != 0) {
      ::close(server);
      return;
    }
    TBuffer pending;
    bool encrypted = false;
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {FStop, POLLIN, 0}};
      if (::poll(fds, 3, 10000) <= 0 || fds[2].revents) break;
      uint8_t buf[16384];
      if (fds[0].revents) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n > 0) {
          std::lock_guard<std::mutex> guard(FLock);
          FFromClient.insert(FFromClient.end(), buf, buf + n);
        }
        if (n <= 0 || !SendAll(server, buf, static_cast<size_t>(n))) break;
      }
      if (fds[1].revents) {
        const ssize_t n = ::recv(server, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.insert(pending.end(), buf, buf + n);
        if (!PassServerRecords(client, pending, encrypted)) break;
      }
    }
    ::close(server);
  }

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{FListener.Fd(), POLLIN, 0}, {FStop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
      const int client = FListener.Accept();
      if (client < 0) continue;
      Relay(client);
      ::close(client);
    }
  }

  TLoopbackListener FListener;
  int FTarget;
  size_t FPiece;
  int FStop = -1;
  std::atomic<int> FSplit{0};
  mutable std::mutex FLock;
  TBuffer FFromClient;
  std::thread FThread;
};

}  // namespace orv::test
