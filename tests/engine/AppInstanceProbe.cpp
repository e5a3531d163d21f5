// A small program on the single-instance guard that the guard's tests start as real
// processes. It reports on standard output, one event per line:
//   "second"             this start handed its command line to the first instance
//   "refused <message>"  the guard refused this start (the probe exits with 1)
//   "first <pid>"        this start is the first instance
//   "self <n>" / "received <n>"   its own / a later start's arguments: n lines
//                        "arg <hex of the UTF-8 bytes>", then "end"
//   "owner"              it holds the guard's socket now
//   "exit"               its shut-down is done
// It reads commands from standard input: "quit" (or the end of the input) shuts it down
// cleanly, "restart" restarts it. With ORV_PROBE_LOG set every line also goes to that file,
// prefixed with the process id: a restarted probe has no standard output of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Strings.h"
#include "engine/AppInstance.Posix.h"
#include "engine/AppInstance.h"
#include "engine/OSUtil.h"

namespace {

std::mutex gReportLock;

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Report(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> guard(gReportLock);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteAll(1, text);
  if (const char* log = std::getenv("ORV_PROBE_LOG")) {
    std::string prefixed;
    for (const std::string& line : lines) prefixed += std::to_string(getpid()) + " " + line + "\n";
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, prefixed);
      close(fd);
    }
  }
}

void ReportArguments(const std::string& head, const std::vector<std::string>& args) {
  std::vector<std::string> lines{head + " " + std::to_string(args.size())};
  for (const std::string& a : args)
    lines.push_back("arg " + orv::BytesToHex(reinterpret_cast<const uint8_t*>(a.data()), a.size()));
  lines.push_back("end");
  Report(lines);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  try {
    InitAppInstance(args);
  } catch (const std::exception& e) {
    Report({"refused " + std::string(e.what())});
    return 1;
  }
  if (!GAppInstance->IsFirstInstance()) {
    Report({"second"});
    DoneAppInstance();
    return 0;
  }
  const auto& guard = static_cast<const TPosixAppInstance&>(*GAppInstance);
  GAppInstance->SetOnSecondInstance([](const TAppInstanceParams& params, const TSecondInstanceAnswerPtr& answer) {
    ReportArguments("received", params);
    answer->Taken();
  });
  Report({"first " + std::to_string(getpid())});
  ReportArguments("self", args);

  // A restarted probe reads no commands; it ends once it holds the socket (or gives up).
  bool restarted = false;
  for (size_t i = 1; i < args.size(); ++i) restarted |= args[i] == "-restart";
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool owner = false, inputClosed = false;
  std::string pending;
  for (;;) {
    if (!owner && guard.HasLock()) {
      owner = true;
      Report({"owner"});
    }
    if (inputClosed && (!restarted || owner || std::chrono::steady_clock::now() > giveUp)) break;
    pollfd in{0, POLLIN, 0};
    if (poll(&in, inputClosed ? 0 : 1, 10) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) {
      inputClosed = true;
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t eol;
    bool quit = false;
    while ((eol = pending.find('\n')) != std::string::npos) {
      const std::string command = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      if (command == "quit") quit = true;
      if (command == "restart") {
        try {
          GOSUtil().RestartApplication();
          // The new process waits for this one, which ends now, as the program does.
          quit = true;
        } catch (const Exception& e) {
          Report({"restart-failed " + e.Message});
        }
      }
    }
    if (quit) break;
  }
  DoneAppInstance();
  Report({"exit"});
  return 0;
}
