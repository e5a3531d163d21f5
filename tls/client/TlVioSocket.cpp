/*
 * Manages the socket descriptor, its options and the wait for incoming data on behalf of the
 * concrete transports. Options are stored at any time and applied to an open socket, or by
 * ApplySocketOptions once a connection exists. Closing happens in two stages: CloseSocket shuts
 * the descriptor down and retires it, and the number is released later. An eventfd, signalled on
 * close and polled beside the socket, ends waits in other threads; AdoptSocket clears it for the
 * next connection.
 */
#include "tls/client/TlVioSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv {

// The number is passed twice because the patterns show it in decimal and in hexadecimal: 111
// becomes "111($6F)".
std::string SocketErrorText(std::string_view pattern, std::string_view subject, int errorCode) {
  return Format(pattern, {subject, std::strerror(errorCode), errorCode, errorCode});
}

std::string SocketErrorText(std::string_view pattern, int errorCode) {
  return Format(pattern, {std::strerror(errorCode), errorCode, errorCode});
}

TTlVioSocket::TTlVioSocket(std::string host, int32_t port, TIPVersion ipVersion)
    : FHost(std::move(host)), FPort(port), FIPVersion(ipVersion) {
  // Non-blocking, so that ResetWake returns at once when nothing was signalled.
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TTlVioSocket::~TTlVioSocket() {
  try {
    Close();
  } catch (...) {
  }
  // The receive thread may be polling both descriptors, so it has to end before they are closed.
  StopReceiveThread();
  CloseRetiredSocket();
  if (FWakeFd != -1) ::close(FWakeFd);
}

static void SetTimeoutOption(int fd, int option, int32_t seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

void TTlVioSocket::SetSendTimeout(int32_t seconds) {
  if (seconds == FSendTimeout) return;
  FSendTimeout = seconds;
  const int fd = GetSocket();
  if (fd != -1 && seconds >= 1) SetTimeoutOption(fd, SO_SNDTIMEO, seconds);
}

void TTlVioSocket::SetReceiveTimeout(int32_t seconds) {
  if (seconds == FReceiveTimeout) return;
  FReceiveTimeout = seconds;
  const int fd = GetSocket();
  // Zero is passed on too, and removes the limit on a blocking receive.
  if (fd != -1) SetTimeoutOption(fd, SO_RCVTIMEO, seconds);
}

void TTlVioSocket::SetSendBuffer(int32_t bytes) {
  if (bytes == FSendBuffer) return;
  FSendBuffer = bytes;
  const int fd = GetSocket();
  if (fd != -1 && bytes >= 1) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void TTlVioSocket::SetReceiveBuffer(int32_t bytes) {
  if (bytes == FReceiveBuffer) return;
  FReceiveBuffer = bytes;
  const int fd = GetSocket();
  if (fd != -1) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void TTlVioSocket::ApplySocketOptions() {
  const int fd = GetSocket();
  if (fd == -1) return;
  if (FSendTimeout != 0) SetTimeoutOption(fd, SO_SNDTIMEO, FSendTimeout);
  // Set unconditionally, since a new socket starts with no receive limit while the stored default
  // is 30 seconds. A buffer size of 8192 counts as unchanged and leaves the system's own size in
  // place.
  SetTimeoutOption(fd, SO_RCVTIMEO, FReceiveTimeout);
  if (FSendBuffer != 8192) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &FSendBuffer, sizeof FSendBuffer);
  if (FReceiveBuffer != 8192) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &FReceiveBuffer, sizeof FReceiveBuffer);
}

void TTlVioSocket::SetBindAddress(const std::string& address) {
  if (GetConnected()) {
    SetLastError("Cannot change host for the active connection", 0);
    throw SocketException("Cannot change host for the active connection", 0);
  }
  FBindAddress = address;
}

void TTlVioSocket::BeforeClosing() {
  const int fd = GetSocket();
  // Ends only the sending direction, so the peer sees the end of the stream after the data already
  // queued.
  if (fd != -1) ::shutdown(fd, SHUT_WR);
}

void TTlVioSocket::CloseSocket() {
  std::lock_guard<TCriticalSection> guard(FLock);
  // Set even when no socket is stored: during a connect attempt FSocket is -1, and the attempt
  // watches this flag to give up.
  FAborted.store(true);
  const int old = FSocket.exchange(-1);
  if (old == -1) return;
  // Shutting down wakes a receive that another thread is blocked in and ends the
  // connection for the peer. The descriptor itself is released only when no thread can
  // still hold its number: a close here could let the number be reused for another file
  // while a receive on another thread is about to use it.
  ::shutdown(old, SHUT_RDWR);
  // There is room for one retired descriptor, so an earlier one is released before it is
  // overwritten.
  CloseRetiredSocket();
  FRetiredSocket = old;
  WakeWaiters();
}

void TTlVioSocket::CloseRetiredSocket() {
  // CloseSocket and AdoptSocket already hold FLock when they call this, so the lock has to be
  // re-entrant.
  std::lock_guard<TCriticalSection> guard(FLock);
  if (FRetiredSocket == -1) return;
  ::close(FRetiredSocket);
  FRetiredSocket = -1;
}

void TTlVioSocket::WakeWaiters() {
  if (FWakeFd == -1) return;
  const uint64_t one = 1;
  // The eventfd stays readable until ResetWake, so a wait that begins just after the signal ends
  // as well.
  [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

void TTlVioSocket::ResetWake() {
  if (FWakeFd == -1) return;
  uint64_t value;
  // One read takes the counter back to zero however many signals it collected.
  [[maybe_unused]] const ssize_t n = ::read(FWakeFd, &value, sizeof value);
}

void TTlVioSocket::AdoptSocket(int fd) {
  std::lock_guard<TCriticalSection> guard(FLock);
  CloseRetiredSocket();
  // Cleared before the new socket is published; a signal left from the previous close would cut
  // its first wait short.
  ResetWake();
  FSocket.store(fd);
}

bool TTlVioSocket::WaitForData(int32_t timeoutMs) {
  const int fd = GetSocket();
  if (fd == -1) throw SocketException("Socket not connected");
  pollfd fds[2] = {{fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  const int result = ::poll(fds, FWakeFd == -1 ? 1 : 2, timeoutMs < 0 ? -1 : timeoutMs);
  int errorCode = 0;
  bool readable = false;
  // Hang-up and error count as readable so that the next receive reports them. A time-out or an
  // interrupted poll returns false with no error recorded.
  if (result > 0) {
    // A close signalled on the eventfd ends the wait without data.
    readable = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && GetSocket() == fd;
  } else if (result < 0 && errno != EINTR) {
    errorCode = errno;
  }
  SetLastError({}, errorCode);
  // A poll failure after the socket was closed is treated as part of the close and returns false
  // instead of raising.
  if (errorCode != 0 && GetSocket() != -1) {
    const std::string text =
        SocketErrorText("Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", errorCode);
    SetLastError(text, errorCode);
    throw SocketException(text, errorCode);
  }
  return readable;
}

}  // namespace orv
