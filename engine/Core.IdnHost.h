// Host names beyond ASCII as DNS, the server name indication and certificates know them: the
// ASCII form of an internationalised name (IDNA 2008 with the UTS #46 mapping, non-
// transitional, through libidn2). The user's text stays what the program shows and stores;
// this form is what a check looks up, names to the server and matches the certificate with.
#pragma once

#include <string>
#include <string_view>

namespace orv {

struct TAsciiHost {
  std::string Ascii;  // the ASCII form; a host that is ASCII already comes back unchanged
  std::string Fault;  // why the host has no ASCII form (libidn2's words); empty when it has one
  // The length rule of a host address, the one every place that judges one reads (the host
  // dialogs, Import Hosts, the check): the host is longer than a DNS name can be, its ASCII
  // form longer than kMaxHostAddressLength characters (a final dot aside), or its text longer
  // than kMaxHostAddressBytes bytes (then not mapped at all). Fault says so too when the form
  // is too long for libidn2 to give at all, or the text too long to map.
  bool TooLong = false;
  // TooLong for the text's bytes alone: a text beyond ASCII longer than kMaxHostAddressBytes,
  // whose ASCII form was never made and may well fit.
  bool TooManyBytes = false;
};

// The ASCII form of Host. A host of ASCII characters only (a name, an IP address) is left as
// it is. Any other is mapped (case, width, normalisation, the ideographic full stop) and each
// label beyond ASCII becomes its "xn--" form; a name that IDNA refuses (a disallowed character
// such as a symbol or an emoji, a bidirectional mix, a joiner out of context, a label whose
// ASCII form is longer than 63 characters, bytes that are not UTF-8) has none; nor has a host
// holding a NUL, ASCII or not, which every look-up would cut there. A final dot is kept.
// TooLong is set for a host of either kind. Thread-safe.
[[nodiscard]] TAsciiHost AsciiHostName(std::string_view host);

}  // namespace orv
