// The host-list import format: a text or CSV file with one host per line, an optional
// port after a comma or a colon, and "#" comment lines; the rows the host table copies and
// saves, and the program's CSV and text reports, read back as the hosts they list. Reading
// the file and adding the hosts is the caller's; this turns the file's text into the hosts to
// add.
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
    irPortNotANumber,  // a port after the colon or comma that is no number (Port holds it)
    irNoAddress,       // nothing before the port
    irWebAddress,      // a web address ("https://host:8443/"): Suggestion holds its "host:8443"
    irTooLong,         // an address longer than a DNS name can be
    irTooManyBytes,    // an address beyond ASCII written with more bytes than any name needs
    irNotHostName,     // an address no host has (CheckHostAddress)
    irNoAsciiForm,     // a name beyond ASCII with no ASCII form to look up: Detail says why
    irBracketed,       // a name or an IPv4 address in brackets, which hold only an IPv6 address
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

// The refused lines an import names to the user; the others are counted.
inline constexpr size_t kHostImportRefusalsNamed = 20;

struct THostImport {
  // Why the whole file adds nothing: its text is neither UTF-8 nor UTF-16 with a byte-order
  // mark, it holds more than kMaxHostImportHosts hosts, or it is a document (HTML, XML,
  // JSON) rather than a list.
  enum class TFileFault : uint8_t { ffNone, ffEncoding, ffTooManyHosts, ffDocument };

  std::vector<THostImportEntry> Hosts;  // in file order, duplicates kept
  // The first kHostImportRefusalsNamed lines refused, in file order, and how many were refused
  // in all: what the user is shown, and no more.
  std::vector<THostImportRefusal> Refused;
  size_t RefusedCount = 0;
  TFileFault FileFault = TFileFault::ffNone;
  std::string DocumentFormat;  // ffDocument: "HTML", "XML" or "JSON"
};

// Why the line was refused, in the words the user reads (the address's as CheckHostAddress
// and the host dialog say them).
[[nodiscard]] std::string RefusalText(const THostImportRefusal& refusal);

// The hosts of an import file and the lines refused. A UTF-8 byte-order mark at the start
// is ignored, and text after a UTF-16 one (little or big endian) is decoded first (ill-formed
// UTF-16 refuses the file). CR, LF and CR LF end a line. A file whose first line that is not
// blank starts with "<" or "{" is a document (HTML, XML, JSON) and adds nothing, unless that
// line is a row the host table copied (below), whose first cell, a name, may start so.
//
// The program's own reports read back as the hosts they list, each by its Host column:
//   - CSV: a first record "Orvanta" (empty fields after it aside) and a heading record of
//     kHostReportColumns fields; each later record of that many fields (CSV: a field in double
//     quotes may hold commas, doubled quotes and line breaks) is a row, its Host cell without
//     the apostrophe that guards a formula;
//   - text: a first line "Orvanta", the headings, and a rule of kHostReportColumns runs of "="
//     between single spaces; each later line of the rule's width in characters, with a space
//     wherever the rule has one, is a row, its Host cell what stands under the second run.
// Every other line of a report, and every line of any other file, is a line of a list.
//
// A line of a list: one of exactly kHostReportColumns cells between tabs is a row the host
// table copied or saved, its Host cell the second (in CSV double quotes or not). Else, trimmed
// of spaces and control characters at both ends:
//   - empty, or starting with "#": skipped (neither a host nor refused);
//   - with a comma outside double quotes: the address before it, the port after it;
//   - otherwise the host as the program writes one (HostListLine), below.
// The host as the program writes it (a Host cell):
//   - "[address]" or "[address]:port": an address in brackets (up to the last "]"), with or
//     without port, judged with its brackets (only an IPv6 address is taken in them) and added
//     without them;
//   - one colon: "address:port";
//   after "]" or the one colon, a number is the port, and anything else is refused as no port
//   number ("host:abc", "[2001:db8::1]:abc"), unless the text holds a "/" (a web address);
//   - two or more colons without brackets: an IPv6 address without port;
//   - otherwise the address alone.
// Each field may be in CSV double quotes. The port after a comma is all that follows it: empty,
// it names no port (443); otherwise it follows the rule of a port after a colon, so that a
// field that is no number (IsPortNumberText: "https", "443.5", "8443,web") refuses the line.
// A number outside 1..65535 refuses the line, and so does an empty address. A line written as a web address (a scheme such as "https://", or a "/" in
// the address) is refused too: a host name never holds one, and taken whole it would be a
// host that always fails with its port lost. So is an address CheckHostAddress refuses (too
// long, NUL or another control character, a space, a name beyond ASCII without an ASCII
// form...). A file of more than kMaxHostImportHosts hosts adds none. Never throws for any
// input; time and memory grow with the text's length alone, memory a small multiple of it:
// no more of a line or record is kept than its host needs, and of the refused lines only the
// first kHostImportRefusalsNamed.
[[nodiscard]] THostImport ReadHostImport(std::string_view text);
// The hosts of ReadHostImport alone.
[[nodiscard]] std::vector<THostImportEntry> ParseHostImport(std::string_view text);

// A host as the program writes it for the user (HostPortText), made a line of a
// list that ReadHostImport reads back as that text: in CSV double quotes when it holds a
// comma or a double quote or starts with "#", "<" or "{", which a line would otherwise split,
// unquote, skip as a comment or (first in a file) take for a document. No host the rule takes
// holds one of them: such a text is always refused as it stands, never read as another host.
// Any other text comes back as it is.
[[nodiscard]] std::string HostListLine(std::string_view hostText);

}  // namespace orv
