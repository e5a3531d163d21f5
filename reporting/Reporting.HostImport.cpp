#include "reporting/Reporting.HostImport.h"

#include <algorithm>
#include <limits>

#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Host.h"
#include "reporting/Reporting.Limits.h"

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

// An optional sign and decimal digits: text the user meant as a port number.
bool IsDecimalNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line's host, with its port as written.
struct TParsedLine {
  THostImportEntry Host;
  int64_t PortNumber = kDefaultPort;  // the number written (beyond 64 bits: the nearest end)
  std::string PortText;               // the number as written; empty for the default port
};

// The port of Text into Line, to be judged with the address: text that is no number leaves
// 443. False when Text is no number.
bool ReadPort(std::string_view text, TParsedLine& line) {
  text = Trim(text);
  if (!IsDecimalNumber(text)) return false;
  int64_t v = 0;
  if (!TryStrToInt64(text, v))
    v = text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  line.PortNumber = v;
  line.PortText = std::string(text);
  if (v >= 1 && v <= 65535) line.Host.Port = static_cast<int32_t>(v);
  return true;
}

// A line's host on the default port, as no port was written.
TParsedLine AddressOnly(std::string address) {
  TParsedLine line;
  line.Host.Address = std::move(address);
  return line;
}

TParsedLine WithPort(std::string address, std::string_view portText) {
  TParsedLine line = AddressOnly(std::move(address));
  ReadPort(portText, line);
  return line;
}

std::string StripBrackets(std::string address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    return std::string(Trim(std::string_view(address).substr(1, address.size() - 2)));
  return address;
}

// The host of one trimmed, non-comment line.
TParsedLine ParseLine(std::string_view line) {
  const size_t comma = line.find(',');
  if (comma != std::string_view::npos)
    return WithPort(StripBrackets(Unquote(line.substr(0, comma))), Unquote(line.substr(comma + 1)));

  const std::string field = Unquote(line);
  const std::string_view l = field;
  // A port after a colon follows the same rule after "[IPv6 address]" as after a name: a
  // number is the port; anything else keeps the line whole as the address, which no host has
  // ("[2001:db8::1]:abc" as "example.com:abc").
  std::string_view address, port;
  bool hasPort = false;
  if (l.starts_with('[')) {
    const size_t close = l.find(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = l.substr(close + 1);
      address = Trim(l.substr(1, close - 1));
      if (rest.empty()) return AddressOnly(std::string(address));
      if (rest.front() == ':') {
        port = rest.substr(1);
        hasPort = true;
      }
    }
  } else if (std::count(l.begin(), l.end(), ':') == 1) {
    const size_t colon = l.find(':');
    address = TrimRight(l.substr(0, colon));
    port = l.substr(colon + 1);
    hasPort = true;
  }
  if (hasPort) {
    TParsedLine parsed = AddressOnly(std::string(address));
    if (ReadPort(port, parsed)) return parsed;
  }
  return AddressOnly(field);
}

// UTF-16 text (without its byte-order mark) as UTF-8; false when it is ill-formed (an odd
// length, a lone surrogate).
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  out.reserve(bytes.size() * 3 / 2);
  const auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(static_cast<char32_t>(cp), out);
  }
  return true;
}

}  // namespace

THostImport ReadHostImport(std::string_view text) {
  THostImport result;
  std::string decoded;
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    if (!DecodeUtf16(text.substr(2), text[0] == '\xFE', decoded)) {
      result.FileFault = THostImport::TFileFault::ffEncoding;
      return result;
    }
    text = decoded;
  }
  size_t start = 0;
  int32_t number = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    TParsedLine parsed = ParseLine(line);
    using R = THostImportRefusal::TReason;
    const auto refuse = [&](R reason, std::string port = {}, std::string suggestion = {}, std::string detail = {},
                            bool beyondAscii = false) {
      result.Refused.push_back(
          {number, std::string(line), reason, std::move(port), std::move(suggestion), std::move(detail), beyondAscii});
    };
    THostCheck rule = CheckHost(parsed.Host.Address, parsed.PortNumber);
    if (rule.Port != THostPortFault::hpfNone) {
      refuse(R::irPortOutOfRange, parsed.PortText);
      continue;
    }
    THostAddressCheck& check = rule.Address;
    switch (check.Fault) {
      case THostAddressFault::hafNone:
        if (result.Hosts.size() == kMaxHostImportHosts) {
          result.Hosts.clear();
          result.Refused.clear();
          result.FileFault = THostImport::TFileFault::ffTooManyHosts;
          return result;
        }
        result.Hosts.push_back(std::move(parsed.Host));
        break;
      case THostAddressFault::hafEmpty: refuse(R::irNoAddress); break;
      case THostAddressFault::hafWebAddress: refuse(R::irWebAddress, {}, std::move(check.Suggestion)); break;
      case THostAddressFault::hafTooLong: refuse(R::irTooLong, {}, {}, {}, check.BeyondAscii); break;
      case THostAddressFault::hafTooManyBytes: refuse(R::irTooManyBytes); break;
      case THostAddressFault::hafNotHostName: refuse(R::irNotHostName); break;
      case THostAddressFault::hafNoAsciiForm: refuse(R::irNoAsciiForm, {}, {}, std::move(check.Detail)); break;
    }
  }
  return result;
}

std::string RefusalText(const THostImportRefusal& refusal) {
  using R = THostImportRefusal::TReason;
  THostAddressCheck check;
  switch (refusal.Reason) {
    case R::irPortOutOfRange: return LangFormat("port %s is outside 1-65535", {refusal.Port});
    case R::irNoAddress: check.Fault = THostAddressFault::hafEmpty; break;
    case R::irWebAddress:
      check.Fault = THostAddressFault::hafWebAddress;
      check.Suggestion = refusal.Suggestion;
      break;
    case R::irTooLong:
      check.Fault = THostAddressFault::hafTooLong;
      check.BeyondAscii = refusal.BeyondAscii;
      break;
    case R::irTooManyBytes: check.Fault = THostAddressFault::hafTooManyBytes; break;
    case R::irNotHostName: check.Fault = THostAddressFault::hafNotHostName; break;
    case R::irNoAsciiForm:
      check.Fault = THostAddressFault::hafNoAsciiForm;
      check.Detail = refusal.Detail;
      break;
  }
  return HostAddressFaultText(check, TAddressAdvice::aaListLine);
}

std::vector<THostImportEntry> ParseHostImport(std::string_view text) { return ReadHostImport(text).Hosts; }

}  // namespace orv
