#include "engine/Core.CertChecker.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "base/Base.Strings.h"

namespace orv {
namespace {

// The 4 or 16 bytes of an IP literal; empty when text is no literal.
std::string IpBytes(std::string_view text) {
  const std::string s(Trim(text));
  std::array<unsigned char, 16> buffer{};
  if (inet_pton(AF_INET, s.c_str(), buffer.data()) == 1) return std::string(buffer.begin(), buffer.begin() + 4);
  if (inet_pton(AF_INET6, s.c_str(), buffer.data()) == 1) return std::string(buffer.begin(), buffer.end());
  return {};
}

// A DNS name as certificates carry them: labels of letters, digits, "-", "_" and a "*".
// E-mail addresses, URIs and directory names fail this test.
bool LooksLikeDnsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '*' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool NeedsQuotes(std::string_view item) {
  for (char c : item)
    if (static_cast<unsigned char>(c) < '!' || c == '"' || c == ',') return true;
  return false;
}

}  // namespace

std::string ProtocolToStr(TTlSSLProtocol protocol) {
  switch (protocol) {
    case TTlSSLProtocol::spSsl3: return "SSL 3.0";
    case TTlSSLProtocol::spTls1: return "TLS 1.0";
    case TTlSSLProtocol::spTls11: return "TLS 1.1";
    case TTlSSLProtocol::spTls12: return "TLS 1.2";
    case TTlSSLProtocol::spTls13: return "TLS 1.3";
  }
  return {};
}

std::string KeyAlgorithmToStr(TTlAsymmetricAlgorithm algorithm) {
  switch (algorithm) {
    case TTlAsymmetricAlgorithm::aaDSA: return "DSA";
    case TTlAsymmetricAlgorithm::aaRSA: return "RSA";
    case TTlAsymmetricAlgorithm::aaEC: return "EC";
  }
  return {};
}

std::string JoinCommaText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (!NeedsQuotes(items[i])) {
      out += items[i];
      continue;
    }
    out += '"';
    for (char c : items[i]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    items.emplace_back(Trim(item));
  }
  return items;
}

bool WildcardMatch(std::string_view pattern, std::string_view host) {
  const std::string p = LowerCase(Trim(pattern));
  const std::string h = LowerCase(Trim(host));
  if (p.empty() || h.empty()) return false;
  if (p == h) return true;
  if (p.size() <= 2 || p.compare(0, 2, "*.") != 0) return false;
  const size_t dot = h.find('.');
  // The wildcard stands for one whole, non-empty label.
  if (dot == std::string::npos || dot == 0) return false;
  return h.compare(dot, std::string::npos, p, 1, std::string::npos) == 0;
}

bool MatchesHostName(const TCertificateInfo& info, std::string_view host) {
  const std::string hostIp = IpBytes(host);
  bool hasNameSan = false;
  for (const std::string& item : SplitCommaText(info.SANs)) {
    const std::string itemIp = IpBytes(item);
    if (!itemIp.empty()) {
      hasNameSan = true;
      if (!hostIp.empty() && itemIp == hostIp) return true;
      continue;
    }
    if (!LooksLikeDnsName(item)) continue;
    hasNameSan = true;
    if (hostIp.empty() && WildcardMatch(item, host)) return true;
  }
  if (hasNameSan || !hostIp.empty() || Trim(info.SubjectCN).empty()) return false;
  return WildcardMatch(info.SubjectCN, host);
}

bool IsNotYetValid(const TCertificateInfo& info) { return info.NotBefore != 0 && info.NotBefore > Now(); }

TCertStatus DetermineStatus(const TCertificateInfo& info, const TTlCertificateStatusSet& errors,
                            std::string_view host) {
  using CS = TTlCertificateStatus;
  if (info.NotAfter != 0 && info.NotAfter < Now()) return TCertStatus::csExpired;
  if (errors.Contains(CS::csInvalidBasicConstraints) || errors.Contains(CS::csUntrustedRoot) ||
      errors.Contains(CS::csInvalidSignature) || IsNotYetValid(info))
    return TCertStatus::csChainError;
  if (!MatchesHostName(info, host)) return TCertStatus::csMismatch;
  if (info.NotAfter == 0) return TCertStatus::csOK;
  return WholeDaysBetween(info.NotAfter, Now()) <= 30 ? TCertStatus::csExpiring : TCertStatus::csOK;
}

TCertStatus ClassifyConnectionFailure(std::string_view message) {
  const std::string lower = LowerCase(message);
  for (const char* word : {"timeout", "connect", "refused", "unreachable"})
    if (lower.find(word) != std::string::npos) return TCertStatus::csUnreachable;
  return TCertStatus::csTLSError;
}

}  // namespace orv
