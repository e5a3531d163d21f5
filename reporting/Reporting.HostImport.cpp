#include "reporting/Reporting.HostImport.h"

#include <algorithm>
#include <limits>

#include "base/Base.Strings.h"

namespace orv {

namespace {

constexpr int32_t kDefaultPort = 443;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A field without its CSV double quotes (doubled quotes inside become one), trimmed.
std::string Unquote(std::string_view field) {
  field = Trim(field);
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string inner;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    inner += field[i];
    if (field[i] == '"' && field[i + 1] == '"' && i + 2 < field.size()) ++i;
  }
  return std::string(Trim(inner));
}

// A port number as a 32-bit integer (sign and decimal digits); false when it is none.
bool TryParsePort(std::string_view text, int32_t& port) {
  int64_t v;
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  port = static_cast<int32_t>(v);
  return true;
}

int32_t PortOrDefault(std::string_view text) {
  int32_t port;
  if (!TryParsePort(Trim(text), port) || port < 1 || port > 65535) return kDefaultPort;
  return port;
}

std::string StripBrackets(std::string address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    return std::string(Trim(std::string_view(address).substr(1, address.size() - 2)));
  return address;
}

// The host of one trimmed, non-comment line.
THostImportEntry ParseLine(std::string_view line) {
  const size_t comma = line.find(',');
  if (comma != std::string_view::npos)
    return {StripBrackets(Unquote(line.substr(0, comma))), PortOrDefault(Unquote(line.substr(comma + 1)))};

  const std::string field = Unquote(line);
  const std::string_view l = field;
  if (l.starts_with('[')) {
    const size_t close = l.find(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = l.substr(close + 1);
      const std::string address(Trim(l.substr(1, close - 1)));
      if (rest.empty()) return {address, kDefaultPort};
      if (rest.front() == ':') return {address, PortOrDefault(rest.substr(1))};
    }
    return {field, kDefaultPort};
  }
  if (std::count(l.begin(), l.end(), ':') == 1) {
    const size_t colon = l.find(':');
    int32_t port;
    if (!TryParsePort(Trim(l.substr(colon + 1)), port)) return {field, kDefaultPort};
    return {std::string(TrimRight(l.substr(0, colon))), port >= 1 && port <= 65535 ? port : kDefaultPort};
  }
  return {field, kDefaultPort};
}

}  // namespace

std::vector<THostImportEntry> ParseHostImport(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  std::vector<THostImportEntry> hosts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
    if (line.empty() || line.front() == '#') continue;
    THostImportEntry host = ParseLine(line);
    if (!host.Address.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace orv
