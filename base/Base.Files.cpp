#include "base/Base.Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orv {
namespace {

[[noreturn]] void RaiseSystem(int error) {
  throw EFileRefused(std::strerror(error), EFileRefused::TReason::frSystem, error);
}

void CheckKind(const struct stat& st, int64_t maxBytes) {
  if (!S_ISREG(st.st_mode))
    throw EFileRefused("not a regular file", EFileRefused::TReason::frNotRegular, 0, st.st_mode & S_IFMT);
  if (st.st_size > maxBytes) throw EFileRefused("file too large", EFileRefused::TReason::frTooLarge);
}

}  // namespace

TFileDescriptor OpenRegularFile(const std::string& path, int64_t maxBytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) RaiseSystem(errno);
  CheckKind(st, maxBytes);
  // The file may have been swapped for another kind since: the open does not wait for a
  // writer (a FIFO) and the descriptor is looked at again.
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) RaiseSystem(errno);
  if (::fstat(fd.Get(), &st) != 0) RaiseSystem(errno);
  CheckKind(st, maxBytes);
  return fd;
}

std::string ReadRegularFile(const std::string& path, int64_t maxBytes) {
  return ReadRegularFile(OpenRegularFile(path, maxBytes), maxBytes);
}

std::string ReadRegularFile(const TFileDescriptor& fd, int64_t maxBytes) {
  std::string content;
  // Room for what the file holds now, so that a large file is not copied as it grows; never
  // more than the bound (the file may have grown since it was looked at).
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0)
    content.reserve(static_cast<size_t>(std::min<int64_t>(st.st_size, maxBytes)));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseSystem(errno);
    if (got == 0) break;
    if (static_cast<int64_t>(content.size()) + got > maxBytes)
      throw EFileRefused("file too large", EFileRefused::TReason::frTooLarge);
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      // Nothing taken and no reason given: waiting for it would never end.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace orv
