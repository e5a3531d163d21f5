#include "engine/Core.IdnHost.h"

#include <idn2.h>

#include <memory>

#include "base/Base.Strings.h"
#include "engine/Core.Limits.h"

namespace orv {

namespace {

struct TIdn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

// DNS counts a name without its final dot: "example.com." is as long as "example.com".
bool LongerThanADnsName(std::string_view ascii) {
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
  return ascii.size() > kMaxHostAddressLength;
}

}  // namespace

TAsciiHost AsciiHostName(std::string_view host) {
  TAsciiHost result;
  // A look-up, the server name and libidn2 all read a name up to a NUL: what follows it
  // would silently go, and "127.0.0.1" NUL ".evil.example" would be 127.0.0.1.
  const bool holdsNul = host.find('\0') != std::string_view::npos;
  if (IsAscii(host)) {
    result.TooLong = LongerThanADnsName(host);
    if (holdsNul)
      result.Fault = idn2_strerror(IDN2_DISALLOWED);
    else
      result.Ascii = host;
    return result;
  }
  // No name that fits is written with this many bytes; what is longer is padded with
  // characters the mapping drops, and is not worth mapping.
  if (host.size() > kMaxHostAddressBytes) {
    result.TooLong = true;
    result.TooManyBytes = true;
    result.Fault = idn2_strerror(IDN2_TOO_BIG_DOMAIN);
    return result;
  }
  if (holdsNul) {
    result.Fault = idn2_strerror(IDN2_DISALLOWED);
    return result;
  }
  char* raw = nullptr;
  const std::string text(host);
  // Non-transitional: "ß" and the joiners keep their own forms, as the registries and
  // today's browsers have them.
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), reinterpret_cast<uint8_t**>(&raw),
                                IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, TIdn2Free> ascii(raw);
  if (rc == IDN2_TOO_BIG_DOMAIN) result.TooLong = true;
  if (rc != IDN2_OK || !ascii) {
    // A label too long for its ASCII form is said in the words a reader knows.
    result.Fault = idn2_strerror(rc == IDN2_PUNYCODE_BIG_OUTPUT ? IDN2_TOO_BIG_LABEL : rc);
    return result;
  }
  result.Ascii = ascii.get();
  result.TooLong = LongerThanADnsName(result.Ascii);
  return result;
}

}  // namespace orv
