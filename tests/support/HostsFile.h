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

#include "tests/support/PrivateMounts.h"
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
  const auto setUp = [&] {
    if (::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) throw EMountStep{"bind /etc/hosts"};
    if (!silentNameServer) return;
    if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      throw EMountStep{"bind /etc/resolv.conf"};
    // The new namespace's loopback starts down.
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &lo) != 0) throw EMountStep{"loopback flags"};
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &lo) != 0) throw EMountStep{"loopback up"};
    // Queries reach this socket and wait there unanswered.
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
      throw EMountStep{"name server socket"};
  };
  try {
    return RunWithPrivateMounts(setUp, body, silentNameServer ? CLONE_NEWNET : 0);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("hosts-file ") + e.what());
  }
}

}  // namespace orv::test
