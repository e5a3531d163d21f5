// A FIFO that tells whether code under test opened it for reading, and that never lets such
// an open or read wait for ever: while the object lives, a writer end is opened as soon as a
// reader has it open, and closed at once, so that the reader sees an empty stream and ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace orv::test {

class TFifoProbe {
public:
  explicit TFifoProbe(std::filesystem::path path) : FPath(std::move(path)) {
    if (::mkfifo(FPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + FPath.string());
    FThread = std::thread([this] {
      while (!FStop) {
        // A writer's non-blocking open succeeds only while a reader has the FIFO open.
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          FOpened = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~TFifoProbe() {
    FStop = true;
    FThread.join();
  }
  TFifoProbe(const TFifoProbe&) = delete;
  TFifoProbe& operator=(const TFifoProbe&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }
  // Someone had it open for reading at some moment.
  [[nodiscard]] bool Opened() const { return FOpened; }

private:
  std::filesystem::path FPath;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FOpened{false};
  std::thread FThread;
};

}  // namespace orv::test
