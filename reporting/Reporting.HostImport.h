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

// The hosts of an import file, in file order (duplicates kept). CR, LF and CR LF end a
// line; a UTF-8 byte-order mark at the start is ignored. Per line, trimmed of spaces and
// control characters at both ends:
//   - empty, or starting with "#": skipped;
//   - with a comma: the address before the first comma, the port after it;
//   - "[address]" or "[address]:port": an IPv6 address in brackets, with or without port;
//   - one colon: "address:port" when a number follows the colon, else all of it is the
//     address ("host:abc");
//   - two or more colons without brackets: an IPv6 address without port;
//   - otherwise the address alone.
// Each field may be in CSV double quotes. A port that is not a number or lies outside
// 1..65535 gives 443. Lines whose address is empty add nothing. Never throws for any input.
[[nodiscard]] std::vector<THostImportEntry> ParseHostImport(std::string_view text);

}  // namespace orv
