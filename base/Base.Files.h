// Reading files the user chose: only a regular file, never a FIFO or a device (also
// behind a link), whose open or read could block for ever or never end, and only up to a
// size the caller names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "base/Base.FileDescriptor.h"

namespace orv {

// Why a file was not opened or read; Message holds an English text of it.
class EFileRefused : public Exception {
public:
  enum class TReason : uint8_t {
    frNotRegular,  // a FIFO, device, socket or folder
    frTooLarge,    // above the size the caller allows
    frSystem,      // the system refused (ErrorCode holds errno)
  };
  EFileRefused(std::string message, TReason reason, int errorCode = 0, uint32_t fileType = 0)
      : Exception(std::move(message)), Reason(reason), ErrorCode(errorCode), FileType(fileType) {}

  TReason Reason;
  int ErrorCode;
  uint32_t FileType;  // frNotRegular: the kind of file found (the S_IFMT bits of its mode)
};

// Opens path for reading. The kind is looked at before the open (stat) and again on the
// open descriptor (fstat), and the open itself does not wait (O_NONBLOCK), so nothing that
// is not a regular file of at most maxBytes is ever read. Throws EFileRefused.
[[nodiscard]] TFileDescriptor OpenRegularFile(const std::string& path, int64_t maxBytes);

// Writes all of bytes to fd, going on after a short write or an interrupted call; false with
// errno set when the system refuses the rest.
[[nodiscard]] bool WriteWhole(int fd, std::string_view bytes);

// The whole content of a regular file of at most maxBytes (OpenRegularFile's rules); a file
// that grows past maxBytes while it is read is refused too. Throws EFileRefused.
[[nodiscard]] std::string ReadRegularFile(const std::string& path, int64_t maxBytes);
// The same for a file OpenRegularFile opened, read from where the descriptor stands.
[[nodiscard]] std::string ReadRegularFile(const TFileDescriptor& fd, int64_t maxBytes);

}  // namespace orv
