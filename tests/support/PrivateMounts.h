// Runs test code in a child process with a mount namespace of its own (and a user namespace
// when the test is not root), so that it can mount and bind what it needs (a hosts file, a
// small file system standing in for a full disk) without touching the machine's own mounts.
// A user who is not root keeps their own user and group ids in that user namespace: the
// program under test and the tools it runs are then bound by the files' modes as outside, and
// a bus outside that checks who connects (D-Bus compares the id a client claims with the one
// the kernel reports) lets them in. Only the process that made the namespace may mount there;
// the programs it starts have no more rights than the user has outside.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

// Thrown by set-up code in the child: which step failed (errno is added).
struct EMountStep {
  const char* Step;
};

// Gives the calling process a mount namespace of its own whose mounts reach no other, with
// extraNamespaces (CLONE_NEWNET) beside it; a user who is not root gets a user namespace too,
// in which they keep their ids (see above), and must call it while the process has one thread.
// Throws EMountStep.
inline void EnterPrivateMounts(int extraNamespaces = 0) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const auto writeFile = [](const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
  };
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS | extraNamespaces) != 0) throw EMountStep{"unshare"};
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | extraNamespaces) != 0) throw EMountStep{"unshare"};
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      throw EMountStep{"user namespace maps"};
  }
  // Private first: what is mounted next must not reach the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) throw EMountStep{"private mounts"};
}

// body's text, as it returned it in the child, after setUp has mounted what it needs.
// extraNamespaces adds namespaces (CLONE_NEWNET) to the new mount namespace. Throws
// std::runtime_error when the child cannot set itself up or body throws. Neither may use
// GoogleTest assertions (they would be lost with the child): body describes what it saw in
// its text, setUp throws EMountStep.
inline std::string RunWithPrivateMounts(const std::function<void()>& setUp, const std::function<std::string()>& body,
                                        int extraNamespaces = 0) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto reply = [&](const std::string& text, int code) {
      [[maybe_unused]] ssize_t n = ::write(fds[1], text.data(), text.size());
      ::_exit(code);
    };
    const auto fail = [&](const char* step) { reply(std::string(step) + ": " + std::strerror(errno), 1); };
    try {
      EnterPrivateMounts(extraNamespaces);
      setUp();
      reply(body(), 0);
    } catch (const EMountStep& e) {
      fail(e.Step);
    } catch (const std::exception& e) {
      reply(std::string("exception: ") + e.what(), 1);
    }
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot fork");
  }
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed: " + out);
  return out;
}

// Returns once a file system is mounted at folder; throws when none is within 10 s.
inline void WaitForMount(const std::filesystem::path& folder) {
  (void)RunCommand("for i in $(seq 200); do mountpoint -q '" + folder.string() +
                   "' && exit 0; sleep 0.05; done; exit 1");
}

// A file system without hard links (exFAT, through FUSE) of 64 MB, made in the file image
// and mounted at folder on a loop device: for the set-up of RunWithPrivateMounts, as root
// (only root may attach a loop device). Unmount lets go of both.
struct TExfatMount {
  std::string Device;
  std::filesystem::path At;

  static TExfatMount Make(const std::filesystem::path& image, const std::filesystem::path& folder) {
    (void)RunCommand("truncate -s 64M '" + image.string() + "' && mkfs.exfat '" + image.string() + "' >/dev/null");
    TExfatMount mount{RunCommand("losetup -f --show '" + image.string() + "'"), folder};
    while (!mount.Device.empty() && mount.Device.back() == '\n') mount.Device.pop_back();
    (void)RunCommand("mount.exfat-fuse '" + mount.Device + "' '" + folder.string() + "' 2>/dev/null");
    return mount;
  }
  void Unmount() const { (void)RunCommand("umount '" + At.string() + "'; losetup -d '" + Device + "'; true"); }
};

// The folder under shown at folder through FUSE (tests/support/passthrough_fs.py), as
// network and cloud mounts show a folder: with hard links, and with libfuse's own inode
// numbers (a file's second name gets a number of its own; all change at a remount) unless
// stableInodes passes the numbers of under through. For the set-up or body of
// RunWithPrivateMounts, as root (libfuse mounts without its helper only for root). Mount again
// after Unmount to show the folder as after a remount. With log, each write through the mount
// adds a line "write <path in the mount> <bytes>" to that file. With bytesPerSecond, reads
// through the mount go no faster than that, as from a slow network mount.
struct TPassthroughMount {
  TPassthroughMount(std::filesystem::path under, std::filesystem::path at, bool stableInodes,
                    std::filesystem::path log = {}, int64_t bytesPerSecond = 0)
      : Under(std::move(under)),
        At(std::move(at)),
        StableInodes(stableInodes),
        Log(std::move(log)),
        BytesPerSecond(bytesPerSecond) {}

  std::filesystem::path Under, At;
  bool StableInodes;
  std::filesystem::path Log;
  int64_t BytesPerSecond;

  // The process that serves the mount.
  std::string Server;

  void Mount() {
    Server = RunCommand(kPython + " '" + build::SourcePath("tests/support/passthrough_fs.py") + "' '" +
                        Under.string() + "' '" + At.string() + "'" + (StableInodes ? " use_ino" : "") +
                        (Log.empty() ? std::string() : " 'log=" + Log.string() + "'") +
                        (BytesPerSecond > 0 ? " rate=" + std::to_string(BytesPerSecond) : std::string()) +
                        " >/dev/null 2>&1 & echo $!");
    while (!Server.empty() && Server.back() == '\n') Server.pop_back();
    WaitForMount(At);
  }
  // Waits for the serving process to end, so that a remount finds nothing of it.
  void Unmount() const {
    (void)RunCommand("umount '" + At.string() + "'; for i in $(seq 200); do [ -e /proc/" + Server +
                     " ] || exit 0; sleep 0.05; done; true");
  }
};

// A mount at folder (tests/support/stalling_fs.py) holding one file, bundle.pem, as a network
// mount whose server is slow or gone: its reads never answer, or, given content, each answers
// after delaySeconds with what content holds. Every read creates marker first, so that a test
// knows a reader waits. For the set-up of RunWithPrivateMounts, as root (libfuse mounts
// without its helper only for root).
struct TStallingMount {
  std::filesystem::path At, Marker;
  // The process that serves the mount.
  std::string Server;

  void Mount(const std::filesystem::path& content = {}, double delaySeconds = 0) {
    Server =
        RunCommand(kPython + " '" + build::SourcePath("tests/support/stalling_fs.py") + "' '" + At.string() +
                   "' '" + Marker.string() + "'" +
                   (content.empty() ? std::string() : " '" + content.string() + "' " + std::to_string(delaySeconds)) +
                   " >/dev/null 2>&1 & echo $!");
    while (!Server.empty() && Server.back() == '\n') Server.pop_back();
    WaitForMount(At);
  }
  [[nodiscard]] std::filesystem::path File() const { return At / "bundle.pem"; }
  // Unmounts at once, the reads that wait failing, and ends the server.
  void Unmount() const { (void)RunCommand("umount -l '" + At.string() + "'; kill -9 " + Server + "; true"); }
};

}  // namespace orv::test
