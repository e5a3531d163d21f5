#include "engine/Core.Host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.IdnHost.h"
#include "engine/Core.Limits.h"

namespace orv {

namespace {
std::atomic<uint64_t> gNextInstance{1};

bool IsAsciiAlphaNumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The "host:port" a web address names: what follows its scheme's "//" (or the whole text
// without one) up to the path, query or fragment, without user name and password.
std::string WebAddressHost(std::string_view text) {
  if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  text = text.substr(0, text.find_first_of("/?#"));
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  return std::string(Trim(text));
}

// The host and the port of a web address's "host:port": what is in brackets comes without
// them; the port when it is a number in 1-65535, none otherwise.
std::optional<int64_t> SplitHostPort(std::string_view hostPort, std::string& host) {
  std::string_view rest;
  if (hostPort.starts_with('[') && hostPort.find(']') != std::string_view::npos) {
    const size_t close = hostPort.find(']');
    host = hostPort.substr(1, close - 1);
    rest = hostPort.substr(close + 1);
  } else if (std::count(hostPort.begin(), hostPort.end(), ':') == 1) {
    const size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    rest = hostPort.substr(colon);
  } else {
    host = hostPort;
  }
  int64_t number = 0;
  if (rest.starts_with(':') && rest.size() > 1 &&
      std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      TryStrToInt64(rest.substr(1), number) && number >= 1 && number <= 65535)
    return number;
  return std::nullopt;
}

// An IPv6 address, with a zone after "%" (letters, digits, ".", "-", "_") when it has one. A
// NUL, where the conversion would stop reading, makes none.
bool IsIPv6Address(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  std::string_view zone;
  if (const size_t percent = text.find('%'); percent != std::string_view::npos) {
    zone = text.substr(percent + 1);
    text = text.substr(0, percent);
    if (zone.empty()) return false;
    for (const char c : zone)
      if (!IsAsciiAlphaNumeric(c) && c != '.' && c != '-' && c != '_') return false;
  }
  if (text.size() >= INET6_ADDRSTRLEN) return false;
  unsigned char octets[16];
  return inet_pton(AF_INET6, std::string(text).c_str(), octets) == 1;
}

// Labels of letters, digits, "-" and "_" (or any letters beyond ASCII) between single dots,
// an ASCII label at most 63 long; a final dot (a fully qualified name) is allowed.
bool IsDnsName(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  size_t labelLength = 0;
  bool asciiLabel = true;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (labelLength == 0 || (asciiLabel && labelLength > 63)) return false;
      labelLength = 0;
      asciiLabel = true;
      continue;
    }
    const auto c = static_cast<unsigned char>(name[i]);
    ++labelLength;
    if (c >= 0x80) {
      asciiLabel = false;
      continue;
    }
    if (!IsAsciiAlphaNumeric(static_cast<char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// Characters beyond ASCII that no name holds: the C1 controls, the no-break space, line and
// paragraph separators, byte-order marks.
bool HasNonNameCodePoint(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0xA0) return true;
    if (text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9") ||
        text.substr(i).starts_with("\xEF\xBB\xBF"))
      return true;
  }
  return false;
}

}  // namespace

THost::THost() : CreatedAt(Now()), Instance(gNextInstance.fetch_add(1)) {}

int64_t THost::StoredPort() const {
  const int64_t cut = std::clamp<int64_t>(PortBeyond32Bits, INT32_MIN, INT32_MAX);
  return PortBeyond32Bits != 0 && Port == cut ? PortBeyond32Bits : Port;
}

bool THost::KeepsStoredPort() const { return StoredPort() != Port || PortIsNoNumber(); }

THostPort THost::PortToJudge() const {
  if (PortIsNoNumber()) return THostPort::NoNumber(PortText);
  return StoredPort();
}

void THost::SetPort(int32_t port) {
  Port = port;
  PortBeyond32Bits = 0;
  PortNotANumber = false;
}

void THostEdit::ApplyTo(THost& host) const {
  if (Address) host.Address = *Address;
  if (DisplayName) host.DisplayName = *DisplayName;
  if (Port) host.SetPort(*Port);
}

std::string HostPortText(std::string_view address, const THostPort& port) {
  const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
  std::string text;
  if (address.find(':') != std::string_view::npos && !bracketed)
    text.append("[").append(address).append("]");
  else
    text.append(address);
  if (port.Number) {
    if (*port.Number != 443) text.append(":").append(std::to_string(*port.Number));
  } else if (!port.Text) {
    text.append(":\u2014");
  } else {
    text.append(":").append(PortTextAsWritten(*port.Text));
  }
  return text;
}

std::string PortTextAsWritten(std::string_view text) {
  // A text that reads as a number (a control character around it, which a list's reader trims)
  // holds no apostrophe: the two around it are all SQL's quotes need.
  if (IsPortNumberText(text)) return "'" + std::string(text) + "'";
  return std::string(text);
}

bool IsPortNumberText(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string PortOutOfRangeText(int64_t port) { return Format(kNotCheckedPortOutOfRange, {std::to_string(port)}); }

THostAddressCheck CheckHostAddress(std::string_view address) {
  THostAddressCheck check;
  if (address.empty()) {
    check.Fault = THostAddressFault::hafEmpty;
    return check;
  }
  if (address.find('/') != std::string_view::npos) {
    const std::optional<int64_t> port = SplitHostPort(WebAddressHost(address), check.SuggestedHost);
    if (port) check.SuggestedPort = std::to_string(*port);
    // The advice is written as the program writes a host, which a list reads back as that host
    // on that port: a name the web address holds in brackets comes without them.
    check.Suggestion = HostPortText(check.SuggestedHost, port.value_or(443));
    // A web address that names no host ("https:///", "https://:8443/") holds no address.
    if (check.SuggestedHost.empty()) {
      check.Fault = THostAddressFault::hafEmpty;
      return check;
    }
    // Only a host the rule takes is advised: one it refuses ("https://exa mple.com/") is refused
    // for its own fault, in the words the host alone would get. It holds no "/", so this looks
    // at it as a host, never again as a web address.
    if (THostAddressCheck host = CheckHostAddress(check.SuggestedHost); host.Fault != THostAddressFault::hafNone)
      return host;
    check.Fault = THostAddressFault::hafWebAddress;
    return check;
  }
  // The length is judged first, and as DNS counts it: on the ASCII form a check looks up.
  TAsciiHost ascii = AsciiHostName(address);
  if (ascii.TooManyBytes) {
    check.Fault = THostAddressFault::hafTooManyBytes;
    return check;
  }
  if (ascii.TooLong) {
    check.Fault = THostAddressFault::hafTooLong;
    check.BeyondAscii = !IsAscii(address);
    return check;
  }
  // Brackets hold an IPv6 address and nothing else: what they hold is never judged as a name,
  // so that a text is judged one way whether it is read with its brackets or without them.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    const std::string_view inner = address.substr(1, address.size() - 2);
    if (inner.find(':') == std::string_view::npos)
      check.Fault = THostAddressFault::hafBracketed;
    else if (!IsIPv6Address(inner))
      check.Fault = THostAddressFault::hafNotHostName;
    return check;
  }
  const bool ok = address.find(':') != std::string_view::npos
                      ? IsIPv6Address(address)
                      : IsValidUtf8(address) && !HasNonNameCodePoint(address) && IsDnsName(address);
  if (!ok) {
    check.Fault = THostAddressFault::hafNotHostName;
  } else if (!ascii.Fault.empty()) {
    check.Fault = THostAddressFault::hafNoAsciiForm;
    check.Detail = std::move(ascii.Fault);
  }
  return check;
}

THostCheck CheckHost(std::string_view address, const THostPort& port) {
  THostCheck check;
  check.Address = CheckHostAddress(address);
  if (!port.Number) {
    // A text or a fraction is a value of its own, named as stored; NULL is none at all.
    check.Port = port.Text ? THostPortFault::hpfNotANumber : THostPortFault::hpfNoNumber;
    if (port.Text) check.PortText = *port.Text;
  } else if (*port.Number < 1 || *port.Number > 65535) {
    // Cut to 16 bits, such a number would name another port.
    check.Port = THostPortFault::hpfOutOfRange;
    check.PortNumber = *port.Number;
  }
  return check;
}

std::string HostAddressFaultText(const THostAddressCheck& check, TAddressAdvice advice) {
  switch (check.Fault) {
    case THostAddressFault::hafNone: return {};
    case THostAddressFault::hafEmpty: return Lang().GetItemName("no address");
    case THostAddressFault::hafWebAddress:
      // A host dialog takes the port in a box of its own, never after the host.
      if (advice == TAddressAdvice::aaListLine)
        return LangFormat("a web address: write the host and port, as %s", {check.Suggestion});
      if (check.SuggestedPort.empty())
        return LangFormat("a web address: enter %s as the host address", {check.SuggestedHost});
      return LangFormat("a web address: enter %s as the host address and %s as the port",
                        {check.SuggestedHost, check.SuggestedPort});
    case THostAddressFault::hafTooLong:
      return LangFormat(check.BeyondAscii ? "longer than %d characters in its ASCII form" : "longer than %d characters",
                        {static_cast<int32_t>(kMaxHostAddressLength)});
    case THostAddressFault::hafTooManyBytes:
      return LangFormat("longer than %d bytes", {static_cast<int32_t>(kMaxHostAddressBytes)});
    case THostAddressFault::hafNotHostName: return Lang().GetItemName("not a host name");
    case THostAddressFault::hafNoAsciiForm:
      return LangFormat("an international name with no valid ASCII form (%s)", {check.Detail});
    case THostAddressFault::hafBracketed: return Lang().GetItemName("in brackets, which hold only an IPv6 address");
  }
  return {};
}

std::string HostPortFaultText(const THostCheck& check) {
  switch (check.Port) {
    case THostPortFault::hpfNone: return {};
    case THostPortFault::hpfOutOfRange:
      return LangFormat("port %s is outside 1-65535", {std::to_string(check.PortNumber)});
    case THostPortFault::hpfNoNumber: return Lang().GetItemName("no port number is stored");
    case THostPortFault::hpfNotANumber:
      return LangFormat("port \"%s\" is not a whole number", {PortTextAsWritten(check.PortText)});
  }
  return {};
}

std::string HostNotCheckedText(const THostCheck& check) {
  const THostAddressCheck& a = check.Address;
  switch (a.Fault) {
    case THostAddressFault::hafNone: break;
    case THostAddressFault::hafEmpty: return kNotCheckedEmpty;
    case THostAddressFault::hafWebAddress: return kNotCheckedWebAddress;
    case THostAddressFault::hafTooLong:
      return Format(a.BeyondAscii ? kNotCheckedTooLongAscii : kNotCheckedTooLong,
                    {std::to_string(kMaxHostAddressLength)});
    case THostAddressFault::hafTooManyBytes:
      return Format(kNotCheckedTooManyBytes, {std::to_string(kMaxHostAddressBytes)});
    case THostAddressFault::hafNotHostName: return kNotCheckedNotHostName;
    case THostAddressFault::hafNoAsciiForm: return Format(kNotCheckedNoAsciiForm, {a.Detail});
    case THostAddressFault::hafBracketed: return kNotCheckedBracketed;
  }
  switch (check.Port) {
    case THostPortFault::hpfNone: return {};
    case THostPortFault::hpfOutOfRange: return PortOutOfRangeText(check.PortNumber);
    case THostPortFault::hpfNoNumber: return kNotCheckedNoPortNumber;
    case THostPortFault::hpfNotANumber: return Format(kNotCheckedPortNotANumber, {PortTextAsWritten(check.PortText)});
  }
  return {};
}

}  // namespace orv
