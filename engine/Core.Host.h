// The certificate records of a check and THost, one monitored host with its last result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Types.h"
#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// The displayed facts of a leaf certificate.
struct TCertificateInfo {
  std::string SubjectCN;
  // SubjectCN is the subject's display name, the subject having no common name: no name
  // the host-name check may take.
  bool SubjectCNIsDisplayName = false;
  std::string Issuer;
  std::string SerialNumber;
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 0;
  std::string SANs;
  // The leaf's DNS names and IP addresses (4 or 16 octets) among its subject alternative
  // names, which the host-name check compares; SANs is their display text, where an
  // address reads as hexadecimal pairs and cannot be told from a name.
  std::vector<std::string> SANDNSNames;
  std::vector<TBytes> SANIPAddresses;
  std::string Fingerprint;
  std::string KeyAlgorithm;
  int32_t KeySize = 0;
  std::string SignatureAlgorithm;
  // The signature algorithms (friendly names) of the certificates between the leaf and
  // the trust anchor, the leaf's issuer first: a weak one weighs on the grade as the
  // leaf's own would.
  std::vector<std::string> IntermediateSignatureAlgorithms;
  bool IsSelfSigned = false;
  std::string TLSVersion;
  std::string CipherSuite;

  void Clear() { *this = TCertificateInfo(); }
};

// One certificate of the presented chain, leaf first.
struct TCertChainItem {
  std::string Subject;
  std::string Issuer;
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 0;
  bool IsSelfSigned = false;
  std::string SerialNumber;
};

using TCertChain = std::vector<TCertChainItem>;

// The outcome of one check.
struct TCertCheckResult {
  bool HasCertificate = false;
  TCertStatus Status = TCertStatus::csPending;
  TCertificateInfo CertInfo;
  TCertChain Chain;
  TTlCertificateStatusSet ValidationErrors;
  std::string ErrorMessage;
};

// One monitored host, owned by the host manager's list and guarded by its lock.
class THost {
public:
  THost();

  int32_t ID = 0;
  std::string Address;
  std::string DisplayName;
  // The port checks connect to.
  int32_t Port = 443;
  // The port the database holds when that number is beyond 32 bits; 0 otherwise. Port then
  // holds the nearest 32-bit number, as far outside 1-65535, so that no check connects
  // anywhere, while the host's texts and messages name the number stored.
  int64_t PortBeyond32Bits = 0;
  bool Enabled = true;
  int32_t SortOrder = 0;
  TDateTime CreatedAt;
  TCertStatus Status = TCertStatus::csPending;
  char Grade = GradeUnknown;
  TDateTime LastCheck = 0;
  std::string ErrorMessage;
  TCertificateInfo CertInfo;
  TCertChain Chain;
  // Which host object this is, unique in the process: a removed host's ID can come back on
  // another host (or on the same row read again), this number never does. A check result
  // lands only on the host it was started for.
  uint64_t Instance;

  // Whole days until CertInfo.NotAfter, negative after it; -1 without a date.
  [[nodiscard]] int32_t DaysUntilExpiry() const { return DaysUntil(CertInfo.NotAfter); }
  // The port as the database holds it: PortBeyond32Bits while Port is still its cut, else
  // Port (an edit that sets another port ends the stored number's part).
  [[nodiscard]] int64_t StoredPort() const;
};

// Why a host on a port outside 1-65535 is not checked, naming that port.
[[nodiscard]] std::string PortOutOfRangeText(int64_t port);

// What keeps a text from being a host's address (a DNS name, an IPv4 address, or an IPv6
// address, also in brackets): nothing, or it is empty, a web address (a "/" or a scheme),
// longer than a DNS name can be (hafTooLong: the length rule of AsciiHostName, which counts
// the characters of the ASCII form, a final dot aside, against 253), or not a host name at
// all: a control character (NUL included), a space or punctuation no name holds, bytes that
// are not UTF-8, an empty or over-long label, or a colon outside an IPv6 address. A name
// beyond ASCII must have an ASCII form (AsciiHostName), which is what a check looks up:
// hafNoAsciiForm when it has none. The host dialogs and Import Hosts judge an address by it
// alone; what they take, the start loads again.
enum class THostAddressFault : uint8_t { hafNone, hafEmpty, hafWebAddress, hafTooLong, hafNotHostName, hafNoAsciiForm };

struct THostAddressCheck {
  THostAddressFault Fault = THostAddressFault::hafNone;
  std::string Suggestion;  // hafWebAddress: the "host:port" the web address names, when any
  std::string Detail;      // hafNoAsciiForm: why the name has no ASCII form
  bool BeyondAscii = false;  // hafTooLong: a name beyond ASCII, counted in its ASCII form
};

[[nodiscard]] THostAddressCheck CheckHostAddress(std::string_view address);
// Why the address is refused, in the words the host import and the host dialog both use;
// empty for hafNone.
[[nodiscard]] std::string HostAddressFaultText(const THostAddressCheck& check);

}  // namespace orv
