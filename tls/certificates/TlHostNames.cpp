#include "tls/certificates/TlHostNames.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <cstdio>

#include "base/Base.Strings.h"

namespace orv {

namespace {

// The public suffix list: the newer of the list built into libpsl and the one the
// publicsuffix package installs, loaded once.
const psl_ctx_t* SuffixList() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

TBytes HostAddressOctets(std::string_view host) {
  std::string bare(host);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (bare.empty() || bare.find('\0') != std::string::npos) return {};
  uint8_t buffer[16];
  if (inet_pton(AF_INET6, bare.c_str(), buffer) == 1) return TBytes(buffer, buffer + 16);
  // inet_aton also takes a blank and anything after it; the resolver does not.
  for (char c : bare)
    if (static_cast<unsigned char>(c) <= ' ') return {};
  in_addr v4{};
  if (inet_aton(bare.c_str(), &v4) == 0) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&v4.s_addr);
  return TBytes(bytes, bytes + 4);
}

std::string CanonicalAddressText(const TBytes& octets) {
  char text[INET6_ADDRSTRLEN];
  if (octets.size() == 4) return inet_ntop(AF_INET, octets.data(), text, sizeof text) ? text : "";
  if (octets.size() != 16) return {};
  // RFC 5952: lower-case hexadecimal groups without leading zeros; the longest run of at
  // least two zero groups (the first of equal runs) as "::"; no dotted IPv4 part.
  // An IPv4-mapped address ends in its IPv4 part in dotted form (RFC 5952 section 5).
  if (std::all_of(octets.begin(), octets.begin() + 10, [](uint8_t b) { return b == 0; }) && octets[10] == 0xff &&
      octets[11] == 0xff)
    return "::ffff:" + CanonicalAddressText(TBytes(octets.begin() + 12, octets.end()));
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(octets[2 * i] << 8 | octets[2 * i + 1]);
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength && j - i >= 2) bestStart = i, bestLength = j - i;
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    char group[5];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    out += group;
  }
  return out;
}

TBytes CanonicalAddressOctets(std::string_view text) {
  const TBytes octets = HostAddressOctets(text);
  return !octets.empty() && CanonicalAddressText(octets) == text ? octets : TBytes();
}

bool IsICANNPublicSuffix(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty()) return true;
  const psl_ctx_t* list = SuffixList();
  // Without any list only a single label is known to be one.
  if (list == nullptr) return domain.find('.') == std::string_view::npos;
  return psl_is_public_suffix2(list, LowerCase(domain).c_str(), PSL_TYPE_ICANN) != 0;
}

}  // namespace orv
