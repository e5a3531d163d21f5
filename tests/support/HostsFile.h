// Runs test code where host names resolve as a hosts file of the test's own says, so that
// names with only IPv6 addresses, or with both kinds, exist on any machine. The code runs in
// a child process with a private mount namespace in which that file is bound over
// /etc/hosts; the machine's own file is never touched. Asked for, the child also gets a
// network namespace of its own whose name server (127.0.0.1:53) never answers, so that a
// name outside the hosts file is looked up for as long as the resolver waits.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"

namespace orv::test {

// body's text, as it returned it in the child. Throws std::runtime_error when the child
// cannot set the hosts file up or body throws. body must not use GoogleTest assertions
// (they would be lost with the child): it describes what it saw in its text.
inline std::string RunWithHostsFile(const std::string& hosts, const std::function<std::string()>& body,
                                    bool silentNameServer = false) {
  TTempDir dir;
  const std::string file = (dir.Path() / "hosts").string();
  std::ofstream(file) << hosts;
  // One attempt that waits far longer than any test's time-out.
  const std::string resolvConf = (dir.Path() / "resolv.conf").string();
  std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto reply = [&](const std::string& text, int code) {
      [[maybe_unused]] ssize_t n = ::write(fds[1], text.data(), text.size());
      ::_exit(code);
    };
    const auto fail = [&](const char* step) { reply(std::string(step) + ": " + std::strerror(errno), 1); };
    const auto writeFile = [](const char* path, const std::string& text) {
      std::ofstream out(path);
      out << text;
      return static_cast<bool>(out.flush());
    };
    const int network = silentNameServer ? CLONE_NEWNET : 0;
    if (uid == 0) {
      if (::unshare(CLONE_NEWNS | network) != 0) fail("unshare");
    } else {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | network) != 0) fail("unshare");
      if (!writeFile("/proc/self/setgroups", "deny") ||
          !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        fail("user namespace maps");
    }
    // Private first: the bind below must not reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
    if (::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) fail("bind /etc/hosts");
    if (silentNameServer) {
      if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) fail("bind /etc/resolv.conf");
      // The new namespace's loopback starts down.
      ifreq lo{};
      std::strcpy(lo.ifr_name, "lo");
      const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &lo) != 0) fail("loopback flags");
      lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
      if (::ioctl(control, SIOCSIFFLAGS, &lo) != 0) fail("loopback up");
      // Queries reach this socket and wait there unanswered.
      const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(53);
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fail("name server socket");
    }
    try {
      reply(body(), 0);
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("hosts-file child failed: " + out);
  return out;
}

}  // namespace orv::test
