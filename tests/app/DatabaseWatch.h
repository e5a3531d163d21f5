// A watch on how many programs have a file open at one moment (the database, its journal,
// what an import makes beside it), told apart by the open file descriptions they hold.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.FileDescriptor.h"

namespace orv::test {

// Which programs have a file whose path begins with one of the prefixes open, looked at every
// few milliseconds while the object lives; the most it saw at one moment, and what they were.
//
// A program is a process that opened the file and every process holding copies of its
// descriptors. A fork holds copies of all its parent's descriptors until it executes or ends
// (the program forks to run gdbus, the bus library to start a bus), and such copies share the
// parent's open file descriptions, which kcmp tells apart from a second open of the same file.
// So a fork, however short its life and whatever it becomes, is the program it was forked
// from, and a process that opened the file itself is a program of its own. Parentage is no
// guide: a fork that ends while it is looked at reads as having no parent, and one whose
// parent ends has another.
// (Neither the program nor SQLite leaves a descriptor of the file open across exec, so no
// program that a fork becomes holds a copy.) The test's own process and its forks (between
// fork and exec, while it has the file open) are no program.
//
// With heldFor, a program counts only once it has had the file open that long on end (a start
// that opens the file a moment to find it locked by another program does not work on it).
class TDatabaseWatch {
public:
  explicit TDatabaseWatch(std::vector<std::string> prefixes,
                          std::chrono::milliseconds heldFor = std::chrono::milliseconds(0))
      : FPrefixes(std::move(prefixes)), FHeldFor(heldFor), FThread([this] { Run(); }) {}
  ~TDatabaseWatch() { Stop(); }
  TDatabaseWatch(const TDatabaseWatch&) = delete;
  TDatabaseWatch& operator=(const TDatabaseWatch&) = delete;

  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  [[nodiscard]] size_t MostAtOnce() {
    std::lock_guard<std::mutex> guard(FLock);
    return FMost;
  }
  // The programs and files of that moment, a line each: the process that has had the file
  // open longest, its files, and the processes holding copies of them; then what kept the
  // watch from telling two processes apart, if anything did.
  [[nodiscard]] std::string Seen() {
    std::lock_guard<std::mutex> guard(FLock);
    return FSeen + FTrouble;
  }
  // Every program that had one open at some moment, by the process that has had it open
  // longest.
  [[nodiscard]] std::set<pid_t> Openers() {
    std::lock_guard<std::mutex> guard(FLock);
    return FOpeners;
  }

private:
  // A descriptor of one of the files, as one look at /proc found it.
  struct THeld {
    pid_t Pid;
    int Fd;
    std::string Path;
  };

  void Run() {
    while (!FStop) {
      Look();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  void Look() {
    const pid_t self = ::getpid();
    std::vector<THeld> held = Descriptors();

    // Processes that share a description are one program (a union of process sets).
    std::map<pid_t, pid_t> group;
    for (const THeld& h : held) group.emplace(h.Pid, h.Pid);
    const auto root = [&](pid_t pid) {
      while (group[pid] != pid) pid = group[pid] = group[group[pid]];
      return pid;
    };
    std::string trouble;
    for (size_t i = 0; i < held.size(); ++i)
      for (size_t j = i + 1; j < held.size(); ++j) {
        const THeld &a = held[i], &b = held[j];
        if (a.Pid == b.Pid || root(a.Pid) == root(b.Pid)) continue;
        const long same = ::syscall(SYS_kcmp, a.Pid, b.Pid, KCMP_FILE, a.Fd, b.Fd);
        if (same == 0) {
          group[root(b.Pid)] = root(a.Pid);
        } else if (same < 0 && errno != ESRCH && errno != EBADF) {
          // Gone processes and closed descriptors are dropped below; anything else leaves the
          // two apart, which can only count too many, never hide a program.
          trouble = "the watch could not compare descriptors of " + std::to_string(a.Pid) + " and " +
                    std::to_string(b.Pid) + ": " + std::strerror(errno) + "\n";
        }
      }
    // Only descriptors that still name the file after the comparisons count: one whose process
    // ended, or closed it, in between was compared with nothing, and a fork that ended before
    // it was compared would otherwise stand alone as a second program.
    std::erase_if(held, [](const THeld& h) { return Link(h.Pid, h.Fd) != h.Path; });

    const auto now = std::chrono::steady_clock::now();
    std::map<pid_t, std::chrono::steady_clock::time_point> since;
    for (const THeld& h : held) {
      const auto before = FOpenSince.find(h.Pid);
      since[h.Pid] = before == FOpenSince.end() ? now : before->second;
    }
    FOpenSince = since;

    // Each program by its processes, those with the file open longest first.
    std::map<pid_t, std::vector<pid_t>> programs;
    for (const auto& [pid, from] : since) programs[root(pid)].push_back(pid);
    std::vector<std::vector<pid_t>> counted;
    for (auto& [id, pids] : programs) {
      if (std::find(pids.begin(), pids.end(), self) != pids.end()) continue;
      std::stable_sort(pids.begin(), pids.end(), [&](pid_t a, pid_t b) { return since[a] < since[b]; });
      if (now - since[pids.front()] >= FHeldFor) counted.push_back(pids);
    }

    std::lock_guard<std::mutex> guard(FLock);
    if (!trouble.empty() && FTrouble.empty()) FTrouble = trouble;
    for (const auto& pids : counted) FOpeners.insert(pids.front());
    if (counted.size() <= FMost) return;
    FMost = counted.size();
    FSeen.clear();
    for (const auto& pids : counted) {
      FSeen += Named(pids.front()) + ":";
      for (const THeld& h : held)
        if (h.Pid == pids.front()) FSeen += " " + h.Path;
      for (size_t i = 1; i < pids.size(); ++i) FSeen += (i == 1 ? "; copies held by " : ", ") + Named(pids[i]);
      FSeen += "\n";
    }
  }

  // Every descriptor of one of the files in every process this one may look into.
  [[nodiscard]] std::vector<THeld> Descriptors() const {
    std::vector<THeld> held;
    DIR* proc = ::opendir("/proc");
    if (!proc) return held;
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
      DIR* dir = ::opendir(fds.c_str());
      if (!dir) continue;
      while (const dirent* fd = ::readdir(dir)) {
        if (fd->d_name[0] < '0' || fd->d_name[0] > '9') continue;
        const int number = std::atoi(fd->d_name);
        std::string path = Link(pid, number);
        for (const std::string& prefix : FPrefixes)
          if (path.rfind(prefix, 0) == 0) {
            held.push_back({pid, number, std::move(path)});
            break;
          }
      }
      ::closedir(dir);
    }
    ::closedir(proc);
    return held;
  }

  // What a descriptor names, empty once it or its process has gone.
  static std::string Link(pid_t pid, int fd) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n <= 0 ? std::string() : std::string(target, static_cast<size_t>(n));
  }
  // "pid (command line)", the command line empty once the process has gone. Read with read():
  // a stream whose process ends while it is read throws.
  static std::string Named(pid_t pid) {
    std::string command;
    const TFileDescriptor fd(::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
    char part[512];
    for (ssize_t n; fd.Valid() && (n = ::read(fd.Get(), part, sizeof part)) > 0;)
      command.append(part, static_cast<size_t>(n));
    std::replace(command.begin(), command.end(), '\0', ' ');
    return std::to_string(pid) + " (" + command + ")";
  }

  const std::vector<std::string> FPrefixes;
  const std::chrono::milliseconds FHeldFor;
  // Since when each process has had one of the files open on end (the watch's thread alone).
  std::map<pid_t, std::chrono::steady_clock::time_point> FOpenSince;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  size_t FMost = 0;
  std::string FSeen;
  std::string FTrouble;
  std::set<pid_t> FOpeners;
  std::thread FThread;
};

}  // namespace orv::test
