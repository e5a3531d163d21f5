// The certificate records of a check and THost, one monitored host with its last result.
#pragma once

#include <cstdint>
#include <optional>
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

// Characters of a stored port that is no number kept to be shown (THost::PortText).
inline constexpr size_t kMaxPortTextChars = 40;

// A port as the host rule judges it: a number, or no number (NULL, or the text the database
// holds in its place). A number, or an optional one (none: NULL), stands for itself.
struct THostPort {
  THostPort(int64_t number) : Number(number) {}
  THostPort(std::optional<int64_t> number) : Number(number) {}
  // No number: the text the database holds in its place, none for NULL.
  [[nodiscard]] static THostPort NoNumber(std::optional<std::string> text) {
    THostPort port(std::nullopt);
    port.Text = std::move(text);
    return port;
  }

  std::optional<int64_t> Number;
  std::optional<std::string> Text;
};

// One monitored host, owned by the host manager's list and guarded by its lock.
class THost {
public:
  THost();

  int32_t ID = 0;
  // The host has its row in the database. A stored row may hold any ID, 0 included (another
  // tool or an older copy can write one), so the ID alone does not tell a new host.
  bool Stored = false;
  std::string Address;
  std::string DisplayName;
  // The port checks connect to.
  int32_t Port = 443;
  // The port the database holds when that number is beyond 32 bits; 0 otherwise. Port then
  // holds the nearest 32-bit number, as far outside 1-65535, so that no check connects
  // anywhere, while the host's texts and messages name the number stored.
  int64_t PortBeyond32Bits = 0;
  // The database holds no whole number as the port (NULL, a text, a fraction): Port then
  // holds 0, which no check connects to, and the row keeps what it holds until a port is set.
  bool PortNotANumber = false;
  // What the database holds in place of a port number, as text (a text as it is, a fraction
  // as SQLite writes it, a blob as its SQL literal), its first kMaxPortTextChars characters
  // and an ellipsis when longer; none for NULL. The host's texts name it; it is never written.
  std::optional<std::string> PortText;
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
  // Port still stands for a stored value it cannot hold (a number beyond 32 bits, or no
  // number): a write of the row leaves its PORT as it is.
  [[nodiscard]] bool KeepsStoredPort() const;
  // Port stands for a stored value that is no number (PortNotANumber, no port set since).
  [[nodiscard]] bool PortIsNoNumber() const { return PortNotANumber && Port == 0; }
  // The port as the host rule judges it (CheckHost): the stored number, or no number with the
  // text stored in its place.
  [[nodiscard]] THostPort PortToJudge() const;
  // Sets the port the user chose, ending the part of a stored value Port could not hold.
  void SetPort(int32_t port);
};

// What an edit changes in a host: only the fields it holds; the others stay as they are, in
// the host and in its row.
struct THostEdit {
  std::optional<std::string> Address;
  std::optional<std::string> DisplayName;
  std::optional<int32_t> Port;

  [[nodiscard]] bool Empty() const { return !Address && !DisplayName && !Port; }
  // Writes the fields the edit holds into the host (a port ends a stored value's part).
  void ApplyTo(THost& host) const;
};

// A host as the program writes it for the user wherever it names one (the table and its copies,
// the tiles, the detail panel, the reports, its messages and advice), which Import Hosts reads
// back: the address, then ":" and the port unless that is the number 443. An address that
// holds a colon goes in brackets on every port ("[2001:db8::1]:8443", "[2001:db8::1]"), unless
// it is written in brackets already, so that neither its last group nor a colon it holds is ever
// read as a port: "2001:db8::1:8443" on port 443 is "[2001:db8::1:8443]", and an address stored
// as "evil.example:8443" is "[evil.example:8443]", which no list takes for evil.example on port
// 8443. A port that is no number is named as stored: the text the database holds, "—" (a
// dash) for NULL; a text that a list would read as a port number (IsPortNumberText: "8443" and a
// NUL) in SQL quotes, as SQLite writes a text ("'8443'"), so that it never reads back
// as that port.
[[nodiscard]] std::string HostPortText(std::string_view address, const THostPort& port);
// A stored port that is no number as HostPortText names it, and every message about it too: the
// text as stored, in SQL quotes where a list would read it as a port number.
[[nodiscard]] std::string PortTextAsWritten(std::string_view text);

// Text a line of a host list takes as a port number: an optional sign and decimal digits, with
// the spaces and control characters a line is trimmed of around them. Whether the number is
// in 1-65535 is the host rule's (CheckHost).
[[nodiscard]] bool IsPortNumberText(std::string_view text);

// Why a host on a port outside 1-65535 is not checked, naming that port.
[[nodiscard]] std::string PortOutOfRangeText(int64_t port);

// What keeps a text from being a host's address (a DNS name, an IPv4 address, or an IPv6
// address, also in brackets): nothing, or it is empty, a web address (a "/" or a scheme),
// longer than a DNS name can be (hafTooLong: the length rule of AsciiHostName, which counts
// the characters of the ASCII form, a final dot aside, against 253), written with more bytes
// than any name needs (hafTooManyBytes: a text beyond ASCII longer than kMaxHostAddressBytes,
// whatever its ASCII form), or not a host name at all: a control character (NUL included), a
// space or punctuation no name holds, bytes that are not UTF-8, an empty or over-long label,
// or a colon outside an IPv6 address. A name beyond ASCII must have an ASCII form
// (AsciiHostName), which is what a check looks up: hafNoAsciiForm when it has none. Brackets
// hold an IP literal, which is an IPv6 address (as in a web address): a text in brackets is
// judged as one, never as the name or IPv4 address inside, which a look-up of the text would
// not find and a list read back without its brackets would take for another host; without a
// colon inside, hafBracketed says so (a colon inside that is no IPv6 address is no host name).
enum class THostAddressFault : uint8_t {
  hafNone,
  hafEmpty,
  hafWebAddress,
  hafTooLong,
  hafTooManyBytes,
  hafNotHostName,
  hafNoAsciiForm,
  hafBracketed
};

struct THostAddressCheck {
  THostAddressFault Fault = THostAddressFault::hafNone;
  // hafWebAddress: the host the web address names, as a line of a host list writes it
  // (HostPortText: "example.com:8443", "[2001:db8::1]:8443"), and the same apart: the host
  // without brackets (a name written in them, "https://[example.com]/", comes without them), and
  // the port when the address names one in 1-65535 (else empty, and the suggestion has none).
  std::string Suggestion;
  std::string SuggestedHost;
  std::string SuggestedPort;
  std::string Detail;        // hafNoAsciiForm: why the name has no ASCII form
  bool BeyondAscii = false;  // hafTooLong: a name beyond ASCII, counted in its ASCII form
};

[[nodiscard]] THostAddressCheck CheckHostAddress(std::string_view address);

// What keeps a port from being one a check connects to: a number outside 1-65535, no port
// stored at all (NULL), or a value that is no whole number (a stored text or fraction).
enum class THostPortFault : uint8_t { hpfNone, hpfOutOfRange, hpfNoNumber, hpfNotANumber };

struct THostCheck {
  THostAddressCheck Address;
  THostPortFault Port = THostPortFault::hpfNone;
  int64_t PortNumber = 0;  // hpfOutOfRange: the number as stored or written
  std::string PortText;    // hpfNotANumber: the value stored in place of a number

  [[nodiscard]] bool Checkable() const {
    return Address.Fault == THostAddressFault::hafNone && Port == THostPortFault::hpfNone;
  }
};

// The one rule for a host's address and port, wherever one meets it: the host dialogs judge
// what is typed and shown by it, Import Hosts each line, the check each stored host before it
// looks anything up.
[[nodiscard]] THostCheck CheckHost(std::string_view address, const THostPort& port);

// Where a refused address is told, for the advice a web address gets: a host dialog, which
// has a box for the port, or a line of a host list, which writes it after the host.
enum class TAddressAdvice : uint8_t { aaHostDialog, aaListLine };

// Why the address is refused, in the words the host import and the host dialogs both use
// (translated); empty for hafNone.
[[nodiscard]] std::string HostAddressFaultText(const THostAddressCheck& check,
                                               TAddressAdvice advice = TAddressAdvice::aaListLine);
// Why the port is refused, in the same words (translated); empty for hpfNone.
[[nodiscard]] std::string HostPortFaultText(const THostCheck& check);
// Why a stored host is not checked, as its check result says it (in English, as every check
// message is kept; the window shows it translated): the address's fault first, in the words
// the dialogs use, then the port's. Empty for a host the rule takes.
[[nodiscard]] std::string HostNotCheckedText(const THostCheck& check);

// The texts HostNotCheckedText makes, each "%s" standing for a value: the window knows a kept
// message by them, and they are the keys of its translations.
inline constexpr const char kNotCheckedEmpty[] = "Host address is empty; the host is not checked";
inline constexpr const char kNotCheckedWebAddress[] = "Host address is a web address; the host is not checked";
inline constexpr const char kNotCheckedTooLong[] = "Host name is longer than %s characters; the host is not checked";
inline constexpr const char kNotCheckedTooLongAscii[] =
    "Host name is longer than %s characters in its ASCII form; the host is not checked";
inline constexpr const char kNotCheckedTooManyBytes[] = "Host address is longer than %s bytes; the host is not checked";
inline constexpr const char kNotCheckedNotHostName[] = "Host address is not a host name; the host is not checked";
inline constexpr const char kNotCheckedNoAsciiForm[] =
    "Host name has no valid ASCII form (%s); the host is not checked";
inline constexpr const char kNotCheckedBracketed[] =
    "Host address is in brackets but is no IPv6 address; the host is not checked";
inline constexpr const char kNotCheckedPortOutOfRange[] = "Port %s is outside 1-65535; the host is not checked";
inline constexpr const char kNotCheckedNoPortNumber[] = "No port number is stored; the host is not checked";
inline constexpr const char kNotCheckedPortNotANumber[] = "Port \"%s\" is not a whole number; the host is not checked";
inline constexpr const char* kNotCheckedTexts[] = {
    kNotCheckedEmpty,          kNotCheckedWebAddress,   kNotCheckedTooLong,       kNotCheckedTooLongAscii,
    kNotCheckedTooManyBytes,   kNotCheckedNotHostName,  kNotCheckedNoAsciiForm,   kNotCheckedBracketed,
    kNotCheckedPortOutOfRange, kNotCheckedNoPortNumber, kNotCheckedPortNotANumber};

}  // namespace orv
