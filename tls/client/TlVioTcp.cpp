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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;
using TDeadline = std::optional<Clock::time_point>;

// Milliseconds to wait in a poll until deadline: -1 without one, 0 once it has passed.
int PollWait(const TDeadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

struct TCandidate {
  sockaddr_storage Address{};
  socklen_t Length = 0;
};

// How a look-up ended.
enum class TLookupEnd : uint8_t { Found, NotFound, TimedOut, Aborted };

// A name look-up run by a thread of its own, so that its caller can stop waiting at its
// deadline or when the transport is closed: the thread then finishes the look-up alone and
// the last of the two to let go frees what it found.
struct TLookup {
  std::mutex Lock;
  addrinfo* Result = nullptr;
  std::string Error;  // why nothing was found, in the look-up's own words
  int Done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // signalled when finished

  ~TLookup() {
    if (Result) freeaddrinfo(Result);
    if (Done != -1) ::close(Done);
  }
};

// getaddrinfo, with the reason it found nothing in error (empty when it found something).
addrinfo* GetAddrInfo(const std::string& name, const addrinfo& hints, std::string& error) {
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  error.clear();
  if (status == 0 && found) return found;
  if (found) freeaddrinfo(found);
  // errno holds the reason only for a system error.
  error = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
  return nullptr;
}

// Looks name up: with a deadline in a thread of its own, waiting for it in a poll that also
// watches wakeFd (the signal of a close from another thread); without one, on the caller's
// thread. result is set when found (the caller frees it), error says why when not.
TLookupEnd LookUp(const std::string& name, const TDeadline& deadline, int wakeFd, const std::atomic<bool>& aborted,
                  addrinfo*& result, std::string& error) {
  result = nullptr;
  error.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  auto lookup = std::make_shared<TLookup>();
  bool threaded = deadline.has_value() && lookup->Done != -1;
  if (threaded) {
    try {
      std::thread([lookup, name, hints] {
        std::string why;
        addrinfo* found = GetAddrInfo(name, hints, why);
        std::lock_guard<std::mutex> guard(lookup->Lock);
        lookup->Result = found;
        lookup->Error = std::move(why);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(lookup->Done, &one, sizeof one);
      }).detach();
    } catch (const std::system_error&) {
      threaded = false;  // no thread to be had: the look-up runs here
    }
  }
  if (!threaded) {
    result = GetAddrInfo(name, hints, error);
    return result ? TLookupEnd::Found : TLookupEnd::NotFound;
  }
  pollfd fds[2] = {{lookup->Done, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    if (aborted.load()) return TLookupEnd::Aborted;
    const int ready = ::poll(fds, wakeFd == -1 ? 1 : 2, PollWait(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return TLookupEnd::TimedOut;
    if (fds[0].revents != 0) break;
    // Woken without being aborted: a close signalled for an earlier connection.
    if (!aborted.load()) {
      uint64_t value;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
    }
  }
  std::lock_guard<std::mutex> guard(lookup->Lock);
  result = std::exchange(lookup->Result, nullptr);
  error = lookup->Error;
  return result ? TLookupEnd::Found : TLookupEnd::NotFound;
}

// The addresses to try, in order. A literal is its own kind of address, and an IPv6
// literal may be written in brackets ("[::1]"). A name is looked up once for both kinds
// (the resolver asks for them in parallel, and a hosts file that names only one kind
// answers without asking the network for the other); it gives at most one address of each
// kind: the kind the IP version prefers first (IPv4 for ivIPv4, IPv6 otherwise), the other
// kind after it, for when the first cannot be connected to or does not exist.
// lookupError receives why the look-up found nothing, in its own words; empty otherwise.
TLookupEnd Resolve(const std::string& host, TIPVersion version, const TDeadline& deadline, int wakeFd,
                   const std::atomic<bool>& aborted, std::vector<TCandidate>& candidates, std::string& lookupError) {
  candidates.clear();
  lookupError.clear();
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  TCandidate literal;
  auto* a4 = reinterpret_cast<sockaddr_in*>(&literal.Address);
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    literal.Length = sizeof(sockaddr_in);
    candidates.push_back(literal);
    return TLookupEnd::Found;
  }
  literal = {};
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&literal.Address);
  if (inet_pton(AF_INET6, bare.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    literal.Length = sizeof(sockaddr_in6);
    candidates.push_back(literal);
    return TLookupEnd::Found;
  }
  addrinfo* result = nullptr;
  const TLookupEnd end = LookUp(host, deadline, wakeFd, aborted, result, lookupError);
  if (end != TLookupEnd::Found) return end;
  const int first = version == TIPVersion::ivIPv4 ? AF_INET : AF_INET6;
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
  return candidates.empty() ? TLookupEnd::NotFound : TLookupEnd::Found;
}


void SetPort(sockaddr_storage& address, int32_t port) {
  if (address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
}

// Connects fd without blocking, waiting at most until deadline (none: no limit) in a poll
// that also watches wakeFd, the signal of a close from another thread. Returns 0 or the
// error number: ETIMEDOUT at the deadline, ECANCELED when aborted.
int ConnectSocket(int fd, const sockaddr_storage& address, socklen_t length, const TDeadline& deadline, int wakeFd,
                  const std::atomic<bool>& aborted) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
      for (;;) {
        if (aborted.load()) return ECANCELED;
        const int ready = ::poll(fds, wakeFd == -1 ? 1 : 2, PollWait(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        if (fds[0].revents != 0) break;
        // Woken without being aborted: a close signalled for an earlier connection.
        if (!aborted.load()) {
          uint64_t value;
          [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
        }
      }
      socklen_t len = sizeof error;
      error = 0;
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
  bool TimedOut = false;
};

// Resolves, creates the socket when none is given, and connects or binds it, by deadline
// when one is given: the connects share the time left after the look-up, each address
// getting an equal part of what is left, so that when the first kind of address does not
// answer the other is still tried in time. A false result leaves no socket open.
bool InternalConnect(const std::string& host, int32_t port, TIPVersion version, bool connectMode,
                     const std::atomic<bool>& aborted, int wakeFd, const TDeadline& deadline, TConnectResult& r) {
  std::vector<TCandidate> candidates;
  std::string lookupError;
  const TLookupEnd lookup = Resolve(host, version, deadline, wakeFd, aborted, candidates, lookupError);
  // A socket bound earlier can only reach addresses of its own kind.
  const int given = r.Socket;
  if (given != -1) {
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(given, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
      std::erase_if(candidates, [&](const TCandidate& c) { return c.Address.ss_family != bound.ss_family; });
  }
  if (candidates.empty()) {
    if (lookup == TLookupEnd::TimedOut) {
      r.TimedOut = true;
    } else if (lookup == TLookupEnd::NotFound || lookup == TLookupEnd::Found) {
      // The look-up's own error names why ("Name or service not known", "Temporary failure
      // in name resolution"); errno holds nothing of it.
      r.ErrorCode = EADDRNOTAVAIL;
      // A name found without an address this socket can reach (it is bound to the other
      // kind) has no look-up error of its own.
      r.Message = Format("Unknown host '%s': %s",
                         {host, lookupError.empty() ? std::string("no address of the socket's kind") : lookupError});
    }
    if (given != -1) ::close(given);
    r.Socket = -1;
    return false;
  }
  // The first failure is the one reported: it is the attempt at the preferred kind.
  std::string firstMessage;
  int firstError = 0;
  bool firstTimedOut = false;
  for (size_t index = 0; index < candidates.size(); ++index) {
    TCandidate& candidate = candidates[index];
    if (aborted.load()) break;
    if (r.Socket == -1) {
      r.Socket = ::socket(candidate.Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      if (r.Socket == -1) {
        const int error = errno;
        if (firstMessage.empty() && !firstTimedOut) {
          firstError = error;
          firstMessage = SocketErrorText("Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)", error);
        }
        continue;
      }
      const int one = 1;
      setsockopt(r.Socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    }
    SetPort(candidate.Address, port);
    int error = 0;
    std::string message;
    if (connectMode) {
      TDeadline share = deadline;
      if (deadline) share = Clock::now() + (*deadline - Clock::now()) / static_cast<int64_t>(candidates.size() - index);
      error = ConnectSocket(r.Socket, candidate.Address, candidate.Length, share, wakeFd, aborted);
      if (error == ETIMEDOUT && deadline) {
        ::close(r.Socket);
        r.Socket = -1;
        if (firstMessage.empty()) firstTimedOut = true;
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
    if (firstMessage.empty() && !firstTimedOut) {
      firstMessage = message;
      firstError = error;
    }
  }
  if (r.Socket != -1) ::close(r.Socket);
  r.Socket = -1;
  r.TimedOut = firstTimedOut;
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

bool TTlVioTcp::TryConnect() {
  TTlVio::TryConnect();
  FRemoteAddressLength = 0;
  FAborted.store(false);
  ResetWake();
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
    TDeadline deadline;
    if (FConnectionTimeout >= 1)
      deadline = Clock::now() + std::chrono::milliseconds(std::min<int64_t>(int64_t{FConnectionTimeout} * 1000,
                                                                            std::numeric_limits<int32_t>::max()));
    TConnectResult r;
    // A socket bound earlier is connected from; the attempt takes it over.
    r.Socket = FSocket.exchange(-1);
    result = InternalConnect(targetHost, targetPort, FIPVersion, FConnectMode, FAborted, WakeFd(), deadline, r);
    if (result) {
      std::lock_guard<TCriticalSection> guard(FLock);
      // A close from another thread that came as the connect succeeded wins.
      if (FAborted.load()) {
        ::close(r.Socket);
        SetLastError("Socket was aborted", 0);
        result = false;
      } else {
        AdoptSocket(r.Socket);
        FRemoteAddress = r.Address;
        FRemoteAddressLength = r.AddressLength;
      }
    } else if (r.TimedOut) {
      FAborted.store(true);
      SetLastError(Format("Cannot connect to server on host '%s': Connection timed out", {targetHost}), 0);
    } else if (r.Message.empty() && FAborted.load()) {
      SetLastError("Socket was aborted", 0);
    } else {
      SetLastError(r.Message, r.ErrorCode);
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
  const bool ok = InternalConnect(FBindAddress, FBindPort, FIPVersion, false, FAborted, -1, std::nullopt, r);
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
