// THostSnapshot: a deep copy of one host for the user interface, taken under the host
// manager's lock and read afterwards without it. It shares nothing with its THost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/Core.Host.h"

namespace orv {

class THostSnapshot {
public:
  THostSnapshot() = default;
  // Copies every field but CreatedAt; the caller holds the host manager's lock.
  static THostSnapshot CreateFrom(const THost& host);

  // DisplayName when set, else Address.
  [[nodiscard]] std::string GetDisplayText() const;
  // Address alone for port 443, else the address and the port as AddressWithPort writes them
  // ("address:port", an IPv6 address in brackets: "[2001:db8::1]:8443"). A stored port that is
  // no number is named as stored ("address:abc", "address:443.5"), and a NULL one as a dash
  // ("address:—"), never as a number the row does not hold.
  [[nodiscard]] std::string GetHostPort() const;
  // The host as the window names it to the user wherever it names one host (the Remove
  // question, the detail panel's heading, a notification): DisplayName when set, else
  // GetHostPort, so that hosts on one address but different ports never read alike.
  [[nodiscard]] std::string GetHostName() const;
  [[nodiscard]] int32_t DaysUntilExpiry() const { return DaysUntil(NotAfter); }
  // "-" without a date; "Expired <n days> ago" after expiry; else the days left, two
  // spaces and the date ("12 days  3 Jan 2027").
  [[nodiscard]] std::string GetExpiryText() const;

  int32_t ID = 0;
  std::string Address;
  std::string DisplayName;
  int64_t Port = 443;  // as stored (THost::StoredPort)
  // The database holds no number as the port: PortText is what it holds (none for NULL).
  bool PortNotANumber = false;
  std::optional<std::string> PortText;
  bool Enabled = true;
  int32_t SortOrder = 0;
  TCertStatus Status = TCertStatus::csPending;
  char Grade = GradeUnknown;
  TDateTime LastCheck = 0;
  std::string ErrorMessage;
  std::string SubjectCN;
  std::string Issuer;
  std::string SerialNumber;
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 0;
  std::string SANs;
  std::string Fingerprint;
  std::string KeyAlgorithm;
  int32_t KeySize = 0;
  std::string SignatureAlgorithm;
  bool IsSelfSigned = false;
  std::string TLSVersion;
  std::string CipherSuite;
  TCertChain Chain;
};

}  // namespace orv
