// A TLS test peer: `openssl s_server` on 127.0.0.1 (or ::1) with a free port, started by the test
// and stopped when the object goes away; and self-signed certificates made with the openssl
// tool for it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackPorts.h"

namespace orv::test {

// Makes key.pem and cert.pem (CN and DNS name "localhost") in dir with the key given as
// `openssl req -newkey` takes it ("rsa:2048", "ec -pkeyopt ec_paramgen_curve:P-256",
// "ed25519", "rsa-pss -pkeyopt rsa_keygen_bits:2048").
inline void MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& newkey) {
  const std::string cmd = "openssl req -x509 -newkey " + newkey + " -nodes -keyout '" + (dir / "key.pem").string() +
                          "' -out '" + (dir / "cert.pem").string() +
                          "' -subj /CN=localhost -days 2 -addext subjectAltName=DNS:localhost >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed: " + cmd);
}

class TOpenSSLServer {
public:
  // args follow `openssl s_server -accept 127.0.0.1:<port>` (with ipv6, [::1]:<port>); the
  // server runs until the object is destroyed. Its output goes to log (or nowhere). With
  // withInput its standard input is a pipe that Input writes to (s_server reads commands
  // from it).
  explicit TOpenSSLServer(const std::vector<std::string>& args, const std::string& log = "/dev/null",
                          const std::string& program = "openssl", bool withInput = false, bool ipv6 = false)
      : FIpv6(ipv6), FArgs(args), FLog(log), FProgram(program), FWithInput(withInput) {
    // A port free a moment ago can be taken by another test's server before this one binds
    // it: this server then ends at once, while the other answers the probe. Only a listener
    // of this server's own counts, and a port lost that way is tried again with another.
    for (int attempt = 1;; ++attempt) {
      FPort = FreeLoopbackPort(ipv6);
      Start(args, log, program, withInput);
      // Ready once it accepts connections.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (Probe() && ListensItself()) return;
        int status = 0;
        ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ended) {
        Stop();
        throw std::runtime_error("the test server did not start");
      }
      FPid = -1;
      if (FInput >= 0) ::close(FInput);
      FInput = -1;
      if (attempt == 5) throw std::runtime_error("the test server ended at once");
    }
  }
  ~TOpenSSLServer() { Stop(); }
  TOpenSSLServer(const TOpenSSLServer&) = delete;
  TOpenSSLServer& operator=(const TOpenSSLServer&) = delete;

  [[nodiscard]] int Port() const { return FPort; }
  // Ends the server, as a server that goes down does: its port refuses connections then, and
  // is held by a socket of the test's own so that no other process takes it before Up.
  void Down() {
    Stop();
    FHeld.emplace(FIpv6, FPort);
  }
  // Starts it again on its port with its arguments, as a server that comes back does; ready
  // once it accepts connections there. Throws when it does not within 10 s (another program
  // took the port meanwhile).
  void Up() {
    if (FPid > 0) return;
    FHeld.reset();
    Start(FArgs, FLog, FProgram, FWithInput);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (Probe() && ListensItself()) return;
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        break;
      }
    }
    Stop();
    throw std::runtime_error("the test server did not start again on port " + std::to_string(FPort));
  }
  // The server's log once it holds text, or as it stands after 10 s: s_server writes what it
  // saw of a handshake through a buffer, which can reach the file after the client is done.
  [[nodiscard]] std::string LogOnceItHolds(const std::string& text) const {
    std::string log;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      std::ifstream in(FLog, std::ios::binary);
      log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (log.find(text) != std::string::npos || std::chrono::steady_clock::now() >= deadline) return log;
    }
  }
  // Writes text to the server's standard input (only for a server made withInput).
  void Input(const std::string& text) const {
    if (FInput < 0 || ::write(FInput, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot write to the test server");
  }

private:
  void Start(const std::vector<std::string>& args, const std::string& log, const std::string& program,
             bool withInput) {
    int input[2] = {-1, -1};
    if (withInput && ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> all;
    if (program == "openssl") {
      all = {"openssl", "s_server", "-accept", (FIpv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(FPort)};
    } else {
      all = {program, "-p", std::to_string(FPort)};
    }
    all.insert(all.end(), args.begin(), args.end());
    FPid = ::fork();
    if (FPid == 0) {
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::setpgid(0, 0);
      if (input[0] >= 0) ::dup2(input[0], STDIN_FILENO);
      std::FILE* out = std::freopen(log.c_str(), "w", stdout);
      (void)out;
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (input[0] >= 0) {
      ::close(input[0]);
      FInput = input[1];
    }
  }
  // Whether the socket listening on the port is this server's: the kernel's table of TCP
  // sockets names the listener's inode, which one of the server's descriptors must be.
  [[nodiscard]] bool ListensItself() const {
    std::ifstream table(FIpv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(FPort));
    std::string inode;
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0) break;
      inode.clear();
    }
    if (inode.empty()) return false;
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(FPid) + "/fd", ec)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError).string() == wanted) return true;
    }
    return false;
  }
  [[nodiscard]] bool Probe() const {
    const int fd = ::socket(FIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s;
    const socklen_t len = LoopbackAddress(FIpv6, FPort, s);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&s), len) == 0;
    ::close(fd);
    return ok;
  }
  void Stop() {
    if (FInput >= 0) ::close(FInput);
    FInput = -1;
    if (FPid <= 0) return;
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }

  int FPort = 0;
  bool FIpv6 = false;
  std::vector<std::string> FArgs;
  std::string FLog, FProgram;
  bool FWithInput = false;
  // The port while the server is down.
  std::optional<TLoopbackPort> FHeld;
  pid_t FPid = -1;
  int FInput = -1;
};

}  // namespace orv::test
