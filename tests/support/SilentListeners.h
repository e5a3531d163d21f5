// Listeners on 127.0.0.1 that take every connection and never answer: a check of a host there
// lasts its whole time-out, and every check is counted where it arrives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "tests/support/LoopbackPorts.h"

namespace orv::test {

// Two such listeners, each on a port of its own: it accepts every connection, counts it and
// keeps it open without a word, until the object goes.
class TSilentListeners {
public:
  static constexpr size_t kCount = 2;

  TSilentListeners() {
    for (TLoopbackPort& port : FPorts) port.Listen(false);
    if (::pipe2(FStop, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    FThread = std::thread([this] { Serve(); });
  }
  ~TSilentListeners() {
    [[maybe_unused]] const ssize_t n = ::write(FStop[1], "x", 1);
    FThread.join();
    for (const int fd : FStop) ::close(fd);
  }
  TSilentListeners(const TSilentListeners&) = delete;
  TSilentListeners& operator=(const TSilentListeners&) = delete;

  [[nodiscard]] int32_t Port(size_t i) const { return FPorts[i].Port(); }
  // The SQL that stores a host at each listener (127.0.0.1, in their order) and the check
  // time-out timeoutMs, for a database of the program's.
  [[nodiscard]] std::string HostsSql(int32_t timeoutMs) const {
    std::string sql = "INSERT INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '" + std::to_string(timeoutMs) +
                      "'); INSERT INTO HOST (ADDRESS, PORT, SORT_ORDER) VALUES ";
    for (size_t i = 0; i < kCount; ++i)
      sql += (i == 0 ? "('127.0.0.1', " : ", ('127.0.0.1', ") + std::to_string(Port(i)) + ", " + std::to_string(i + 1) +
             ")";
    return sql;
  }
  // The connections each listener has taken so far, separated by commas.
  [[nodiscard]] std::string Taken() const {
    std::lock_guard guard(FLock);
    return std::to_string(FTaken[0]) + "," + std::to_string(FTaken[1]);
  }

private:
  void Serve() {
    std::vector<TFileDescriptor> kept;
    for (;;) {
      std::array<pollfd, kCount + 1> fds{};
      for (size_t i = 0; i < kCount; ++i) fds[i] = {FPorts[i].Fd(false), POLLIN, 0};
      fds[kCount] = {FStop[0], POLLIN, 0};
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[kCount].revents != 0) return;
      for (size_t i = 0; i < kCount; ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        TFileDescriptor taken(::accept4(FPorts[i].Fd(false), nullptr, nullptr, SOCK_CLOEXEC));
        if (!taken.Valid()) continue;
        kept.push_back(std::move(taken));
        std::lock_guard guard(FLock);
        ++FTaken[i];
      }
    }
  }

  std::array<TLoopbackPort, kCount> FPorts;
  int FStop[2] = {-1, -1};
  mutable std::mutex FLock;
  std::array<int, kCount> FTaken{};
  std::thread FThread;
};

}  // namespace orv::test
