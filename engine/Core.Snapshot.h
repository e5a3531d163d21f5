// THostSnapshot: a deep copy of one host for the user interface, taken under the host
// manager's lock and read afterwards without it. It shares nothing with its THost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Core.Host.h"

namespace orv {

class THostSnapshot {
public:
  THostSnapshot() = default;
  // Copies every field but CreatedAt; the caller holds the host manager's lock.
  static THostSnapshot CreateFrom(const THost& host);

  // DisplayName when set, else Address.
  [[nodiscard]] std::string GetDisplayText() const;
  // The host as the program writes it (HostPortText): the address, and ":port" unless the port
  // is 443; an address holding a colon in brackets on every port ("[2001:db8::1]:8443",
  // "[2001:db8::1]"). A stored port that is no number is named as stored ("address:abc",
  // "address:443.5"), and a NULL one as a dash ("address:—"), never as a number the row does not
  // hold.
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
  // The host object the snapshot was taken of (THost::Instance): an edit keeps it; a host read
  // anew from the database (another configuration imported) is another one, whatever its ID.
  // 0 in a snapshot made by hand, which is then told from others by its ID alone.
  uint64_t Instance = 0;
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

// Whether a and b name a host at the same address and port, as stored (a port that is no
// number by what the row holds in its place): what the user knows a host by, whatever its ID.
[[nodiscard]] bool SameAddressAndPort(const THostSnapshot& a, const THostSnapshot& b);

// Whether a and b are snapshots of one host object: the same ID and the same THost. An edit
// that moves the host to another address or port keeps it; another configuration's host that
// took the ID does not, nor does a host read anew from the database.
[[nodiscard]] bool SameHostObject(const THostSnapshot& a, const THostSnapshot& b);

// Where the hosts Chosen (snapshots of the list Before) stand in the list After: indices into
// After, each at most once. A host is found by its object while After holds it (an edit may
// have moved it to another address or port). A host whose object is gone is found by its
// address and port among the hosts new to After (read anew, as after an import of a
// configuration): the one with its ID, else the only one; never a host Before held already
// (the copy of a removed host is not the removed host). A host After does not hold, or holds
// only among others alike, is left out: no other host takes its place. Linear in the sizes.
[[nodiscard]] std::vector<size_t> FindHostsIn(const std::vector<THostSnapshot>& after,
                                              const std::vector<THostSnapshot>& before,
                                              const std::vector<const THostSnapshot*>& chosen);

}  // namespace orv
