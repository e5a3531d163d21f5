// The host-list import format: a text or CSV file with one host per line, an optional
// port after a comma or a colon, and "#" comment lines. Reading the file and adding the
// hosts is the caller's; this turns the file's text into the hosts to add.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct THostImportEntry {
  std::string Address;
  int32_t Port = 443;

  friend bool operator==(const THostImportEntry&, const THostImportEntry&) = default;
};

// A line of an import file that adds no host, and why.
struct THostImportRefusal {
  enum class TReason : uint8_t {
    irPortOutOfRange,  // a port number outside 1..65535 (Port holds it as written)
    irNoAddress,       // nothing before the port
    irWebAddress,      // a web address ("https://host:8443/"): Suggestion holds its "host:8443"
    irTooLong,         // an address longer than a DNS name can be
    irTooManyBytes,    // an address beyond ASCII written with more bytes than any name needs
    irNotHostName,     // an address no host has (CheckHostAddress)
    irNoAsciiForm,     // a name beyond ASCII with no ASCII form to look up: Detail says why
  };
  int32_t LineNumber = 0;  // 1-based, counting every line of the file
  std::string Line;        // the line, trimmed
  TReason Reason = TReason::irNoAddress;
  std::string Port;
  std::string Suggestion;
  std::string Detail;
  bool BeyondAscii = false;  // irTooLong: a name beyond ASCII, too long in its ASCII form

  friend bool operator==(const THostImportRefusal&, const THostImportRefusal&) = default;
};

struct THostImport {
  // Why the whole file adds nothing: its text is neither UTF-8 nor UTF-16 with a byte-order
  // mark, or it holds more than kMaxHostImportHosts hosts.
  enum class TFileFault : uint8_t { ffNone, ffEncoding, ffTooManyHosts };

  std::vector<THostImportEntry> Hosts;     // in file order, duplicates kept
  std::vector<THostImportRefusal> Refused;  // in file order
  TFileFault FileFault = TFileFault::ffNone;
};

// Why the line was refused, in the words the user reads (the address's as CheckHostAddress
// and the host dialog say them).
[[nodiscard]] std::string RefusalText(const THostImportRefusal& refusal);

// The hosts of an import file and the lines refused. A UTF-8 byte-order mark at the start
// is ignored, and text after a UTF-16 one (little or big endian) is decoded first (ill-formed
// UTF-16 refuses the file). CR, LF and CR LF end a line. Per line, trimmed of spaces and
// control characters at both ends:
//   - empty, or starting with "#": skipped (neither a host nor refused);
//   - with a comma: the address before the first comma, the port after it;
//   - "[address]" or "[address]:port": an IPv6 address in brackets, with or without port;
//   - one colon: "address:port";
//   after "]" or the one colon, a number is the port, anything else keeps all of the line as
//   the address ("host:abc", "[2001:db8::1]:abc"), which is then no host name;
//   - two or more colons without brackets: an IPv6 address without port;
//   - otherwise the address alone.
// Each field may be in CSV double quotes. A port that is no number (an optional sign and
// decimal digits) gives 443; a number outside 1..65535 refuses the line, and so does an
// empty address. A line written as a web address (a scheme such as "https://", or a "/" in
// the address) is refused too: a host name never holds one, and taken whole it would be a
// host that always fails with its port lost. So is an address CheckHostAddress refuses (too
// long, NUL or another control character, a space, a name beyond ASCII without an ASCII
// form...). A file of more than
// kMaxHostImportHosts hosts adds none. Never throws for any input.
[[nodiscard]] THostImport ReadHostImport(std::string_view text);
// The hosts of ReadHostImport alone.
[[nodiscard]] std::vector<THostImportEntry> ParseHostImport(std::string_view text);

}  // namespace orv
