#include "tls/client/TlVioTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

// What a connector thread and its transport share. The transport may give up on the
// connector (time-out, close) while it still runs; the state outlives both, and the
// connector closes its own socket when nobody takes it.
struct TConnectState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Attached = true;
  bool Finished = false;
  int Socket = -1;
  sockaddr_storage Address{};
  socklen_t AddressLength = 0;
  std::string Message;
  int ErrorCode = 0;
  std::atomic<bool> Aborted{false};
  int AbortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  ~TConnectState() {
    if (AbortFd != -1) ::close(AbortFd);
  }
  void Abort() {
    Aborted.store(true);
    const uint64_t one = 1;
    if (AbortFd != -1) [[maybe_unused]] ssize_t n = ::write(AbortFd, &one, sizeof one);
  }
};

namespace {

struct TCandidate {
  sockaddr_storage Address{};
  socklen_t Length = 0;
};

// The addresses to try, in order. A literal is its own kind of address, and an IPv6
// literal may be written in brackets ("[::1]"). A name is looked up once for both kinds
// (getaddrinfo asks for them in parallel, and a hosts file that names only one kind
// answers without asking the network for the other); it gives at most one address of each
// kind: the kind the IP version prefers first (IPv4 for ivIPv4, IPv6 otherwise), the other
// kind after it, for when the first cannot be connected to or does not exist.
// LookupError receives why getaddrinfo found nothing, in its own words; empty otherwise.
std::vector<TCandidate> Resolve(const std::string& host, TIPVersion version, std::string& lookupError) {
  lookupError.clear();
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  TCandidate literal;
  auto* a4 = reinterpret_cast<sockaddr_in*>(&literal.Address);
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    literal.Length = sizeof(sockaddr_in);
    return {literal};
  }
  literal = {};
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&literal.Address);
  if (inet_pton(AF_INET6, bare.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    literal.Length = sizeof(sockaddr_in6);
    return {literal};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &result); error != 0 || !result) {
    lookupError = error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(error);
    return {};
  }
  const int first = version == TIPVersion::ivIPv4 ? AF_INET : AF_INET6;
  std::vector<TCandidate> candidates;
  for (const int family : {first, first == AF_INET ? AF_INET6 : AF_INET}) {
    for (const addrinfo* a = result; a; a = a->ai_next) {
      if (a->ai_family != family || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
      TCandidate c;
      std::memcpy(&c.Address, a->ai_addr, a->ai_addrlen);
      c.Length = a->ai_addrlen;
      candidates.push_back(c);
      break;
    }
  }
  freeaddrinfo(result);
  return candidates;
}

void SetPort(sockaddr_storage& address, int32_t port) {
  if (address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
}

// Connects fd; with abortFd given, without blocking so that an abort ends the wait at once,
// and for at most timeoutMs milliseconds (-1: no limit; ETIMEDOUT after it). Returns 0 or
// the error number.
int ConnectSocket(int fd, const sockaddr_storage& address, socklen_t length, int abortFd, int64_t timeoutMs) {
  if (abortFd == -1) {
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      using Clock = std::chrono::steady_clock;
      const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
      pollfd fds[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
      for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
          wait = static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready == 0) return ETIMEDOUT;
        if (ready > 0) break;
        if (errno != EINTR) return errno;
      }
      if (fds[1].revents & POLLIN) return ECANCELED;
      socklen_t len = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    }
  }
  fcntl(fd, F_SETFL, flags);
  return error;
}

struct TConnectResult {
  int Socket = -1;
  sockaddr_storage Address{};
  socklen_t AddressLength = 0;
  std::string Message;
  int ErrorCode = 0;
};

// Resolves, creates the socket when none is given, and connects or binds it. With
// timeoutMs (0 or more) the connects share that time: each address gets an equal part of
// what is left, so that when the first kind of address does not answer the other is still
// tried within the time. A false result leaves no socket open.
bool InternalConnect(const std::string& host, int32_t port, TIPVersion version, bool connectMode,
                     const std::atomic<bool>& aborted, int abortFd, int64_t timeoutMs, TConnectResult& r) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::string lookupError;
  std::vector<TCandidate> candidates = Resolve(host, version, lookupError);
  // A socket bound earlier can only reach addresses of its own kind.
  const int given = r.Socket;
  if (given != -1) {
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(given, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
      std::erase_if(candidates, [&](const TCandidate& c) { return c.Address.ss_family != bound.ss_family; });
  }
  if (candidates.empty()) {
    // The look-up's own error names why ("Name or service not known", "Temporary failure in
    // name resolution"); errno holds nothing of it.
    r.ErrorCode = EADDRNOTAVAIL;
    // A name found without an address this socket can reach (it is bound to the other kind)
    // has no look-up error of its own.
    r.Message = Format("Unknown host '%s': %s",
                       {host, lookupError.empty() ? std::string("no address of the socket's kind") : lookupError});
    if (given != -1) ::close(given);
    r.Socket = -1;
    return false;
  }
  // The first failure is the one reported: it is the attempt at the preferred kind.
  std::string firstMessage;
  int firstError = 0;
  for (size_t index = 0; index < candidates.size(); ++index) {
    TCandidate& candidate = candidates[index];
    if (aborted.load()) break;
    if (r.Socket == -1) {
      r.Socket = ::socket(candidate.Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      if (r.Socket == -1) {
        const int error = errno;
        if (firstMessage.empty()) {
          firstError = error;
          firstMessage = SocketErrorText("Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)", error);
        }
        continue;
      }
      const int one = 1;
      setsockopt(r.Socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    }
    if (aborted.load()) break;
    SetPort(candidate.Address, port);
    int error = 0;
    std::string message;
    if (connectMode) {
      int64_t share = -1;
      if (timeoutMs >= 0) {
        const int64_t spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        share = std::max<int64_t>(timeoutMs - spent, 0) / static_cast<int64_t>(candidates.size() - index);
      }
      error = ConnectSocket(r.Socket, candidate.Address, candidate.Length, abortFd, share);
      if (error == ETIMEDOUT && share >= 0) {
        message = Format("Cannot connect to server on host '%s': Connection timed out", {host});
        ::close(r.Socket);
        r.Socket = -1;
        if (firstMessage.empty()) firstMessage = message;
        continue;
      }
      if (error != 0 && error != ECANCELED)
        message = SocketErrorText("Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                                  host, error);
    } else {
      const int one = 1;
      setsockopt(r.Socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      error = ::bind(r.Socket, reinterpret_cast<const sockaddr*>(&candidate.Address), candidate.Length) == 0 ? 0 : errno;
      if (error != 0)
        message = SocketErrorText("Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)", host, error);
    }
    if (error == 0 && !aborted.load()) {
      r.Address = candidate.Address;
      r.AddressLength = candidate.Length;
      return true;
    }
    ::close(r.Socket);
    r.Socket = -1;
    if (error == ECANCELED || aborted.load()) break;
    if (firstMessage.empty()) {
      firstMessage = message;
      firstError = error;
    }
  }
  if (r.Socket != -1) ::close(r.Socket);
  r.Socket = -1;
  r.Message = firstMessage;
  r.ErrorCode = firstError;
  return false;
}

}  // namespace

TTlVioTcp::TTlVioTcp(const TProxyOptions* proxyOptions, std::string providerText, std::string host,
                     int32_t port, TIPVersion ipVersion)
    : TTlVioSocket(std::move(host), port, ipVersion) {
  (void)providerText;  // used only by proxy negotiation, which this transport does not do
  if (proxyOptions) FProxyOptions = *proxyOptions;
}

TTlVioTcp::~TTlVioTcp() {
  try {
    Close();
  } catch (...) {
  }
  StopReceiveThread();
}

void TTlVioTcp::CloseConnector() {
  if (!FConnector) return;
  {
    std::lock_guard<std::mutex> guard(FConnector->Lock);
    if (FConnector->Attached) {
      // The connector closes whatever it connects once it sees it is on its own.
      FConnector->Attached = false;
      FConnector->Abort();
      SetLastError("Socket was aborted", 0);
    }
  }
  FConnector.reset();
}

bool TTlVioTcp::WaitForConnect(int64_t milliseconds, std::string& message) {
  message.clear();
  std::unique_lock<std::mutex> lock(FConnector->Lock);
  return FConnector->Done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return FConnector->Finished; });
}

bool TTlVioTcp::TryConnect() {
  TTlVio::TryConnect();
  CloseConnector();
  FRemoteAddressLength = 0;
  FAborted.store(false);
  ClearLastError();
  if (FHost.empty()) FHost = "localhost";

  std::string targetHost = FHost;
  int32_t targetPort = FPort;
  if (!FConnectMode) {
    targetHost = FBindAddress;
    targetPort = FBindPort;
  }

  bool result = false;
  try {
    if (FConnectionTimeout < 1) {
      TConnectResult r;
      r.Socket = GetSocket();
      result = InternalConnect(targetHost, targetPort, FIPVersion, FConnectMode, FAborted, -1, -1, r);
      if (result) {
        AdoptSocket(r.Socket);
        FRemoteAddress = r.Address;
        FRemoteAddressLength = r.AddressLength;
      } else {
        // A socket bound earlier was closed by the failed attempt.
        if (r.Socket == -1) FSocket.store(-1);
        SetLastError(r.Message, r.ErrorCode);
      }
    } else {
      auto state = std::make_shared<TConnectState>();
      FConnector = state;
      const int initialSocket = FSocket.exchange(-1);  // a bound socket moves to the connector
      const int64_t ms = std::min<int64_t>(int64_t{FConnectionTimeout} * 1000, std::numeric_limits<int32_t>::max());
      std::thread([state, host = targetHost, port = targetPort, version = FIPVersion, mode = FConnectMode,
                   initialSocket, ms] {
        TConnectResult r;
        r.Socket = initialSocket;
        try {
          InternalConnect(host, port, version, mode, state->Aborted, state->AbortFd, ms, r);
        } catch (const std::exception& e) {
          r.Message = e.what();
        }
        std::lock_guard<std::mutex> guard(state->Lock);
        if (state->Attached) {
          state->Socket = r.Socket;
          state->Address = r.Address;
          state->AddressLength = r.AddressLength;
          state->Message = r.Message;
          state->ErrorCode = r.ErrorCode;
          state->Finished = true;
          state->Attached = false;
          state->Done.notify_all();
        } else if (r.Socket != -1) {
          ::close(r.Socket);
        }
      }).detach();

      std::string message;
      if (WaitForConnect(ms, message)) {
        int fd;
        {
          std::lock_guard<std::mutex> guard(state->Lock);
          fd = state->Socket;
          state->Socket = -1;
          SetLastError(state->Message, state->ErrorCode);
          FRemoteAddress = state->Address;
          FRemoteAddressLength = state->AddressLength;
        }
        FConnector.reset();
        result = LastError().empty() && fd != -1;
        if (fd != -1) AdoptSocket(fd);
      } else {
        {
          std::lock_guard<std::mutex> guard(state->Lock);
          state->Attached = false;
          state->Abort();
        }
        FConnector.reset();
        FAborted.store(true);
        SetLastError(message.empty()
                         ? Format("Cannot connect to server on host '%s': Connection timed out", {targetHost})
                         : message,
                     0);
        result = false;
      }
    }
    if (result) {
      if (FConnectMode) {
        const int one = 1;
        setsockopt(GetSocket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      ApplySocketOptions();
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
  if (!result) CloseSocket();
  return result;
}

void TTlVioTcp::Connect() {
  FConnectMode = true;
  if (TryConnect()) return;
  const std::string error = LastError();
  if (error.empty()) throw SocketException("Unknown socket error", 0);
  throw SocketException(error, LastErrorCode());
}

bool TTlVioTcp::TryBind() {
  if (GetSocket() != -1) throw SocketException("Socket error");
  if (FBindAddress.empty()) FBindAddress = FIPVersion == TIPVersion::ivIPv4 ? "0.0.0.0" : "::";
  FConnectMode = false;
  struct RestoreMode {
    bool& Mode;
    ~RestoreMode() { Mode = true; }
  } restore{FConnectMode};
  // A bind keeps its socket open for the following connect.
  TTlVio::TryConnect();
  ClearLastError();
  TConnectResult r;
  const bool ok = InternalConnect(FBindAddress, FBindPort, FIPVersion, false, FAborted, -1, -1, r);
  if (ok)
    AdoptSocket(r.Socket);
  else
    SetLastError(r.Message, r.ErrorCode);
  return ok;
}

void TTlVioTcp::Bind() {
  if (TryBind()) return;
  const std::string error = LastError();
  if (error.empty()) throw SocketException("Unknown socket error", 0);
  throw SocketException(error, LastErrorCode());
}

void TTlVioTcp::Close() {
  CloseConnector();
  TTlVioSocket::Close();
}

void TTlVioTcp::CloseSocket() {
  TTlVioSocket::CloseSocket();
  FRemoteAddressLength = 0;
}

void TTlVioTcp::Shutdown(int how) {
  const int fd = GetSocket();
  if (fd != -1) ::shutdown(fd, how);
}

int32_t TTlVioTcp::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  int fd = GetSocket();
  if (fd == -1) throw SocketException("Socket not connected");
  ClearLastError();
  int error = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    const ssize_t n = ::recv(fd, buffer + offset, static_cast<size_t>(count), 0);
    if (n >= 0) return static_cast<int32_t>(n);
    error = errno;
    // EAGAIN is also what an expired receive time-out gives.
    if ((error != EINTR && error != EAGAIN) || attempt == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = GetSocket();
    if (fd == -1) return 0;
  }
  SetLastError(SocketErrorText("Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error),
               error);
  return 0;
}

int32_t TTlVioTcp::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  const int fd = GetSocket();
  if (fd == -1) throw SocketException("Socket not connected");
  ClearLastError();
  const ssize_t n = ::send(fd, buffer + offset, static_cast<size_t>(count), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int32_t>(n);
  const int error = errno;
  SetLastError(SocketErrorText("Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error),
               error);
  return 0;
}

int32_t TTlVioTcp::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (GetSocket() == -1) {
    SetLastError("Error on data writing to the connection: Invalid socket", 0);
    return 0;
  }
  return TTlVio::Write(buffer, offset, count);
}

int32_t TTlVioTcp::GetAvailable() {
  if (GetSocket() == -1) throw SocketException("Socket not connected");
  return WaitForData(0) ? 1 : 0;
}

}  // namespace orv
