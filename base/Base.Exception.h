// Root of every exception class of the system: the Pascal-style Exception with a UTF-8
// Message. Every E... class derives from it, directly or through ETlError.
#pragma once

#include <exception>
#include <string>

namespace orv {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
};

// Raised by conversions of text to numbers or dates and by Format on a pattern that does
// not fit its arguments.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// Raised by list classes for an index outside 0..Count-1, with the run-time library's
// text "List index out of bounds (%d)".
class EListError : public Exception {
public:
  using Exception::Exception;
};

// The run-time library's operating-system error: raised where a system service fails and
// the caller reports the text. ErrorCode is the errno value behind it, 0 when none.
class EOSError : public Exception {
public:
  explicit EOSError(std::string message, int errorCode = 0)
      : Exception(std::move(message)), ErrorCode(errorCode) {}

  int ErrorCode;
};

}  // namespace orv
