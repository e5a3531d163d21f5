#include "tls/certificates/TlCertificateChain.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>

#include "base/Base.DateTime.h"
#include "base/Base.Strings.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlDirectoryString.h"
#include "tls/certificates/TlHostNames.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {

using enum TTlCertificateStatus;
using enum TTlErrorCode;

const std::array<TTlErrorCode, 16> CERTIFICATE_STATUS_ERROR_CODE = {
    seSuccess,                   // csValid
    seCertificateNotValid,       // csOtherError
    seCertNotValidityPeriod,     // csExpired
    seInsecureSignature,         // csInsecureSignature
    seForbiddenSignature,        // csForbiddenSignature
    seInvalidPolicies,           // csInvalidPolicies
    seUnknownCriticalExtension,  // csUnknownCriticalExtension
    seCRLNotFound,               // csCRLNotFound
    seCRLIsNotValid,             // csCRLIsNotValid
    seCertificateIsRevoked,      // csCertificateIsRevoked
    seCertCANotValid,            // csInvalidBasicConstraints
    seCertKeyUsageNotValid,      // csInvalidKeyUsage
    seIssuerNotEqualSubject,     // csIssuerNotEqualSubject
    seInvalidSubjectName,        // csInvalidSubjectName
    seCertNotTrusted,            // csUntrustedRoot
    seCertSignatureNotValid,     // csInvalidSignature
};

namespace {

constexpr std::string_view kAnyPolicy = "2.5.29.32.0";
constexpr std::string_view kEd25519 = "1.3.101.112";
constexpr std::string_view kNameConstraints = "2.5.29.30";
constexpr std::string_view kPolicyConstraints = "2.5.29.36";
constexpr std::string_view kInhibitAnyPolicy = "2.5.29.54";
constexpr std::string_view kServerAuth = "1.3.6.1.5.5.7.3.1";
constexpr std::string_view kAnyExtendedKeyUsage = "2.5.29.37.0";
constexpr std::string_view kNetscapeServerGatedCrypto = "2.16.840.1.113730.4.1";

bool IsWellFormedPolicyExtension(const TTlCertificateExtension& extension);

// The extensions validation understands when they are marked critical. Compared by exact
// class: a subclass (such as the freshest-CRL extension) is not recognised. Name
// constraints have no class of their own; they are read here, by OID. The policy
// extensions (mappings, constraints, inhibitAnyPolicy) are recognised and not enforced:
// no policy set is asked for, as other clients without one do.
bool IsRecognisedCritical(const TTlCertificateExtension& extension) {
  const std::type_info& cls = typeid(extension);
  if (cls == typeid(TTlCertificateExtension)) {
    const std::string oid = extension.OId->GetValue();
    return oid == kNameConstraints || ((oid == kPolicyConstraints || oid == kInhibitAnyPolicy) &&
                                       IsWellFormedPolicyExtension(extension));
  }
  return cls == typeid(TTlCertBasicConstraintsExtension) || cls == typeid(TTlCertKeyUsageExtension) ||
         cls == typeid(TTlCertExtendedKeyUsageExtension) || cls == typeid(TTlCertSubjectAlternativeNameExtension) ||
         cls == typeid(TTlCertPoliciesExtension) || cls == typeid(TTlCertCRLDistributionPointsExtension) ||
         cls == typeid(TTlCertPolicyMappingsExtension);
}

bool IsSelfIssued(TTlCertificate& certificate) {
  return certificate.GetIssuerName().Equals(&certificate.GetSubjectName());
}

// ---- DER reading -------------------------------------------------------------------------

using TBytesView = std::span<const uint8_t>;

struct TDerElement {
  uint8_t Tag = 0;
  TBytesView Content;
};

// Takes one element off the front of input; false for anything but a definite length that
// fits (high tag numbers do not occur in the structures read here).
bool ReadElement(TBytesView& input, TDerElement& element) {
  if (input.size() < 2 || (input[0] & 0x1f) == 0x1f) return false;
  element.Tag = input[0];
  size_t length = input[1];
  size_t header = 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7f;
    if (octets == 0 || octets > 4 || input.size() < 2 + octets) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | input[2 + i];
    header += octets;
  }
  if (length > input.size() - header) return false;
  element.Content = input.subspan(header, length);
  input = input.subspan(header + length);
  return true;
}

// The only element of input, of the given tag.
bool ReadOnly(TBytesView input, uint8_t tag, TDerElement& element) {
  return ReadElement(input, element) && element.Tag == tag && input.empty();
}

// policyConstraints: SEQUENCE of [0] and [1] INTEGER, each optional, not both absent;
// inhibitAnyPolicy: INTEGER.
bool IsWellFormedPolicyExtension(const TTlCertificateExtension& extension) {
  TDerElement element;
  if (extension.OId->GetValue() == kInhibitAnyPolicy)
    return ReadOnly(extension.RawData, 0x02, element) && !element.Content.empty();
  if (!ReadOnly(extension.RawData, 0x30, element) || element.Content.empty()) return false;
  uint8_t next = 0x80;
  for (TBytesView rest = element.Content; !rest.empty();) {
    TDerElement skip;
    if (!ReadElement(rest, skip) || skip.Tag < next || skip.Tag > 0x81 || skip.Content.empty()) return false;
    next = static_cast<uint8_t>(skip.Tag + 1);
  }
  return true;
}

// ---- Names -------------------------------------------------------------------------------

// The GeneralName forms by their context tag number.
enum class TNameForm : uint8_t { Other = 0, Email, Dns, X400, Directory, Edi, Uri, Ip, RegisteredId };

// A distinguished name reduced for comparison: per RDN its attributes as (OID, value),
// sorted; string values prepared as names compare (TlDirectoryString.h), so that equal
// names in different string types, case or spacing compare equal.
using TRdn = std::vector<std::pair<std::string, std::string>>;
using TDirName = std::vector<TRdn>;

std::optional<TDirName> ParseDirName(TBytesView der) {
  TDerElement name;
  if (!ReadOnly(der, 0x30, name)) return std::nullopt;
  TDirName out;
  for (TBytesView rdns = name.Content; !rdns.empty();) {
    TDerElement set;
    if (!ReadElement(rdns, set) || set.Tag != 0x31 || set.Content.empty()) return std::nullopt;
    TRdn rdn;
    for (TBytesView attrs = set.Content; !attrs.empty();) {
      TDerElement attr, type, value;
      if (!ReadElement(attrs, attr) || attr.Tag != 0x30) return std::nullopt;
      TBytesView inside = attr.Content;
      if (!ReadElement(inside, type) || type.Tag != 0x06 || !ReadElement(inside, value) || !inside.empty())
        return std::nullopt;
      std::string key(type.Content.begin(), type.Content.end());
      const std::optional<std::string> prepared = PrepareDirectoryString(value.Tag, value.Content);
      std::string text = prepared ? "s" + *prepared
                                  : std::string(1, static_cast<char>(value.Tag)) +
                                        std::string(value.Content.begin(), value.Content.end());
      rdn.emplace_back(std::move(key), std::move(text));
    }
    std::sort(rdn.begin(), rdn.end());
    out.push_back(std::move(rdn));
  }
  return out;
}

// One name of a certificate or one subtree base of a constraint.
struct TName {
  TNameForm Form = TNameForm::Other;
  std::string Text;    // DNS name, mailbox, URI (as in the certificate), a URI constraint's host
  TBytes Address;      // iPAddress content: address, or address and mask in a constraint
  TDirName Directory;  // directoryName
  std::string Host;    // a certificate's URI: its host name (UriHostName), read once
};

// A GeneralName element, as the name it holds; false when it is malformed. Names reach it
// only from extensions whose names were read as every GeneralName is (TlCertificateExts):
// it turns them into what the checks compare, it does not judge them.
bool ParseGeneralName(const TDerElement& element, TName& name) {
  if ((element.Tag & 0xc0) != 0x80) return false;
  name.Form = static_cast<TNameForm>(element.Tag & 0x1f);
  if (static_cast<uint8_t>(name.Form) > static_cast<uint8_t>(TNameForm::RegisteredId)) return false;
  switch (name.Form) {
    case TNameForm::Email:
    case TNameForm::Dns:
    case TNameForm::Uri:
      name.Text.assign(element.Content.begin(), element.Content.end());
      return true;
    case TNameForm::Ip:
      name.Address.assign(element.Content.begin(), element.Content.end());
      return true;
    case TNameForm::Directory: {
      std::optional<TDirName> dir = ParseDirName(element.Content);
      if (!dir) return false;
      name.Directory = std::move(*dir);
      return true;
    }
    case TNameForm::Other:
    case TNameForm::X400:
    case TNameForm::Edi:
    case TNameForm::RegisteredId:
      return true;
  }
  return false;
}

// A URI is checked against permitted subtrees only: under an excluded one it fails, as it
// does with clients that refuse every URI such a subtree reaches.
bool IsCheckableForm(TNameForm form, bool excluding) {
  return form == TNameForm::Email || form == TNameForm::Dns || form == TNameForm::Directory || form == TNameForm::Ip ||
         (form == TNameForm::Uri && !excluding);
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A DNS name or constraint: labels of letters, digits, "-" and "_" joined by dots; a
// constraint may start with a dot (subdomains only) and a name with "*." (a wildcard).
bool IsDnsText(std::string_view text, bool constraint) {
  if (constraint && !text.empty() && text[0] == '.') text.remove_prefix(1);
  if (!constraint && text.size() > 2 && text.substr(0, 2) == "*.") text.remove_prefix(2);
  if (text.empty()) return constraint;
  for (const std::string& label : SplitString(text, '.')) {
    if (label.empty() || label.size() > 63) return false;
    for (char c : label)
      if (!IsHostChar(c)) return false;
  }
  return true;
}

// Whether name lies within the subtree: it is the constraint's name or ends in "." and it;
// a constraint starting with a dot takes only names below it; an empty one takes all.
bool DnsWithin(std::string_view name, std::string_view constraint) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (constraint.empty()) return true;
  if (constraint[0] == '.') return name.size() > constraint.size() && EndsText(constraint, name);
  if (name.size() == constraint.size()) return SameText(name, constraint);
  return name.size() > constraint.size() && EndsText(constraint, name) &&
         name[name.size() - constraint.size() - 1] == '.';
}

// Whether a wildcard name "*.rest" can stand for a name within the subtree: the literal
// test, or a constraint that is one label followed by rest.
bool WildcardReaches(std::string_view name, std::string_view constraint) {
  if (DnsWithin(name, constraint)) return true;
  if (name.size() < 3 || name.substr(0, 2) != "*.") return false;
  const std::string_view rest = name.substr(1);  // ".rest"
  if (constraint.empty() || constraint[0] == '.' || constraint.size() <= rest.size()) return false;
  const std::string_view label = constraint.substr(0, constraint.size() - rest.size());
  return EndsText(rest, constraint) && label.find('.') == std::string_view::npos;
}

// The host name of a URI written scheme "://" [userinfo "@"] host [":" port], followed by a
// path or fragment or nothing: the host is what a URI constraint judges. Empty when the URI
// has no authority, an empty host, an address (a URI constraint names hosts by name) or a
// host that is no host name (a query right after it, percent-escapes, a final dot): such
// a URI cannot be shown to lie within a subtree. One pass over the text.
std::string UriHostName(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos || uri.substr(colon + 1, 2) != "//") return {};
  for (size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
  }
  std::string_view authority = uri.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An address in brackets, or a port after the host.
  if (!authority.empty() && authority[0] == '[') return {};
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (host.empty() || host.find('*') != std::string_view::npos || !IsDnsText(host, false) ||
      !HostAddressOctets(host).empty())
    return {};
  return std::string(host);
}

// Whether a URI's host lies within a URI subtree: one starting with a dot takes the hosts
// below it, any other that host alone; an empty one takes every host.
bool UriWithin(std::string_view host, std::string_view constraint) {
  if (host.empty() || !IsDnsText(constraint, true)) return false;
  if (constraint.empty()) return true;
  if (constraint[0] == '.') return host.size() > constraint.size() && EndsText(constraint, host);
  return SameText(host, constraint);
}

bool EmailWithin(std::string_view mailbox, std::string_view constraint) {
  const size_t at = mailbox.rfind('@');
  const std::string_view host = mailbox.substr(at + 1);
  if (constraint.find('@') != std::string_view::npos) {
    const size_t cat = constraint.rfind('@');
    return mailbox.substr(0, at) == constraint.substr(0, cat) && SameText(host, constraint.substr(cat + 1));
  }
  if (!constraint.empty() && constraint[0] == '.') return host.size() > constraint.size() && EndsText(constraint, host);
  return SameText(host, constraint);
}

bool IpWithin(const TBytes& address, const TBytes& constraint) {
  if (constraint.size() != 2 * address.size()) return false;
  for (size_t i = 0; i < address.size(); ++i) {
    const uint8_t mask = constraint[address.size() + i];
    if ((address[i] & mask) != (constraint[i] & mask)) return false;
  }
  return true;
}

bool DirWithin(const TDirName& name, const TDirName& constraint) {
  return constraint.size() <= name.size() && std::equal(constraint.begin(), constraint.end(), name.begin());
}

// Whether a name (of a checkable form) lies within a subtree of the same form.
bool Within(const TName& name, const TName& subtree, bool excluding) {
  switch (name.Form) {
    case TNameForm::Dns:
      return excluding ? WildcardReaches(name.Text, subtree.Text) : DnsWithin(name.Text, subtree.Text);
    case TNameForm::Email:
      return EmailWithin(name.Text, subtree.Text);
    case TNameForm::Ip:
      return IpWithin(name.Address, subtree.Address);
    case TNameForm::Directory:
      return DirWithin(name.Directory, subtree.Directory);
    case TNameForm::Uri: return !excluding && UriWithin(name.Host, subtree.Text);
    default:
      return false;
  }
}

// A name, or a subtree base of a constraint, that the check can apply: DNS text of host-name
// syntax (a constraint may start with a dot or be empty), a mailbox (a constraint may be a
// domain or a dotted domain instead), an address (a constraint: address and mask).
bool IsWellFormed(const TName& name, bool constraint) {
  switch (name.Form) {
    case TNameForm::Dns:
      return IsDnsText(name.Text, constraint);
    case TNameForm::Email: {
      const size_t at = name.Text.rfind('@');
      if (at == std::string::npos) return constraint && !name.Text.empty() && IsDnsText(name.Text, true);
      return at > 0 && IsDnsText(std::string_view(name.Text).substr(at + 1), false);
    }
    case TNameForm::Ip:
      return constraint ? name.Address.size() == 8 || name.Address.size() == 32
                        : name.Address.size() == 4 || name.Address.size() == 16;
    default:
      return true;
  }
}

// ---- Name constraints --------------------------------------------------------------------

struct TNameConstraints {
  std::vector<TName> Permitted;
  std::vector<TName> Excluded;
};

bool ParseSubtrees(TBytesView content, std::vector<TName>& out) {
  if (content.empty()) return false;
  while (!content.empty()) {
    TDerElement subtree, base;
    if (!ReadElement(content, subtree) || subtree.Tag != 0x30) return false;
    TBytesView inside = subtree.Content;
    TName name;
    if (!ReadElement(inside, base) || !ParseGeneralName(base, name) || !IsWellFormed(name, true)) return false;
    // Minimum must be 0 (and is then left out) and maximum absent.
    if (!inside.empty()) return false;
    out.push_back(std::move(name));
  }
  return true;
}

std::optional<TNameConstraints> ParseNameConstraints(const TBytes& raw) {
  TDerElement sequence;
  if (!ReadOnly(raw, 0x30, sequence)) return std::nullopt;
  TNameConstraints out;
  // Neither subtree: the extension permits and excludes nothing.
  if (sequence.Content.empty()) return out;
  TBytesView rest = sequence.Content;
  TDerElement part;
  if (!ReadElement(rest, part)) return std::nullopt;
  if (part.Tag == 0xa0) {
    if (!ParseSubtrees(part.Content, out.Permitted)) return std::nullopt;
    if (rest.empty()) return out;
    if (!ReadElement(rest, part)) return std::nullopt;
  }
  if (part.Tag != 0xa1 || !rest.empty() || !ParseSubtrees(part.Content, out.Excluded)) return std::nullopt;
  return out;
}

constexpr std::string_view kEmailAddress = "1.2.840.113549.1.9.1";
constexpr std::string_view kCommonName = "2.5.4.3";

// The names of a certificate that name constraints apply to: its subject (when not empty),
// its alternative names, the e-mail addresses of its subject (beside alternative names as
// well, as clients apply them) and, for a leaf without DNS names, every common name, which
// the host-name check may fall back to: as a DNS name (one that is no host name then fails
// any DNS constraint), or the canonical text of an address as that address when the leaf
// has no IP names either. False when they cannot be read.
bool CollectNames(TTlCertificate& certificate, bool leaf, std::vector<TName>& names) {
  const TTlLexemInfo* subjectElement =
      certificate.GetTree() != nullptr ? certificate.GetTree()->GetValueByName("Subject") : nullptr;
  if (subjectElement == nullptr) return false;
  const TBytes subjectDer = subjectElement->GetEncodedData();
  std::optional<TDirName> subject = ParseDirName(subjectDer);
  if (!subject) return false;
  if (!subject->empty()) names.push_back({TNameForm::Directory, {}, {}, std::move(*subject), {}});

  bool hasHostNames = false;
  bool hasDnsNames = false;
  TTlExtensions& extensions = certificate.GetExtensions();
  for (int32_t i = 0; i < extensions.Count(); ++i) {
    const TTlCertificateExtension* extension = extensions.GetExtension(i);
    if (typeid(*extension) != typeid(TTlCertSubjectAlternativeNameExtension)) continue;
    TDerElement sequence;
    if (!ReadOnly(extension->RawData, 0x30, sequence)) return false;
    for (TBytesView rest = sequence.Content; !rest.empty();) {
      TDerElement element;
      TName name;
      if (!ReadElement(rest, element) || !ParseGeneralName(element, name)) return false;
      if (name.Form == TNameForm::Uri) name.Host = UriHostName(name.Text);
      hasHostNames = hasHostNames || name.Form == TNameForm::Dns || name.Form == TNameForm::Ip;
      hasDnsNames = hasDnsNames || name.Form == TNameForm::Dns;
      names.push_back(std::move(name));
    }
  }

  const TTlDistinguishedName& subjectName = certificate.GetSubjectName();
  for (int32_t r = 0; r < subjectName.GetCount(); ++r) {
    const TTlRelativeDistinguishedName* rdn = subjectName.GetRDN(r);
    for (int32_t a = 0; a < rdn->GetCount(); ++a) {
      const std::string oid = rdn->Attributes->GetAttribute(a)->OId->GetValue();
      const std::string value = rdn->GetValueFromIndex(a);
      if (oid == kEmailAddress) names.push_back({TNameForm::Email, value, {}, {}, {}});
      if (oid != kCommonName || !leaf || hasDnsNames) continue;
      if (TBytes address = CanonicalAddressOctets(Trim(value)); address.empty())
        names.push_back({TNameForm::Dns, std::string(Trim(value)), {}, {}, {}});
      else if (!hasHostNames)
        names.push_back({TNameForm::Ip, {}, std::move(address), {}, {}});
    }
  }
  return true;
}

// Whether one name passes the constraints of one CA. A name that such constraints apply
// to but that cannot be checked (an unsupported form, a malformed name) fails.
bool NamePasses(const TName& name, const TNameConstraints& constraints) {
  bool permittedOfForm = false;
  bool permitted = false;
  for (const TName& subtree : constraints.Permitted) {
    if (subtree.Form != name.Form) continue;
    if (!IsCheckableForm(name.Form, false)) return false;
    permittedOfForm = true;
    permitted = permitted || Within(name, subtree, false);
  }
  if (permittedOfForm && !permitted) return false;
  for (const TName& subtree : constraints.Excluded) {
    if (subtree.Form != name.Form) continue;
    if (!IsCheckableForm(name.Form, true) || Within(name, subtree, true)) return false;
  }
  return true;
}

// comparisons counts the name x subtree comparisons of the whole path; past the limit the
// names do not pass, so that a certificate cannot make the check run for seconds.
bool NamesPass(const std::vector<TName>& names, const std::vector<TNameConstraints>& constraints,
               int64_t& comparisons) {
  for (const TName& name : names) {
    for (const TNameConstraints& c : constraints) {
      comparisons += static_cast<int64_t>(c.Permitted.size() + c.Excluded.size());
      if (comparisons > kTlMaxNameConstraintComparisons) return false;
      const bool applies =
          std::any_of(c.Permitted.begin(), c.Permitted.end(), [&](const TName& s) { return s.Form == name.Form; }) ||
          std::any_of(c.Excluded.begin(), c.Excluded.end(), [&](const TName& s) { return s.Form == name.Form; });
      if (!applies) continue;
      if (!IsWellFormed(name, false) || !NamePasses(name, c)) return false;
    }
  }
  return true;
}

// The limits each CA sets on the certificates below it, from the top of the chain down:
// its path length (self-issued certificates not counted) and its name constraints (not
// applied to self-issued intermediates). The top certificate's own limits count as well,
// so a root constrains what it issues. Returns the index of the first certificate, from
// the top, that breaks them (a CA whose name constraints cannot be read breaks them
// itself); none when they hold.
std::optional<size_t> BeyondPathLimits(const std::vector<TTlCertificate*>& chain) {
  std::optional<int64_t> remaining;  // CA certificates still allowed below; none: no limit
  std::vector<TNameConstraints> constraints;
  int64_t comparisons = 0;
  for (size_t i = chain.size(); i-- > 0;) {
    TTlCertificate& certificate = *chain[i];
    const bool top = i + 1 == chain.size();
    const bool leaf = i == 0;
    if (!top) {
      const bool selfIssued = IsSelfIssued(certificate);
      if (!constraints.empty() && !(selfIssued && !leaf)) {
        std::vector<TName> names;
        if (!CollectNames(certificate, leaf, names) || !NamesPass(names, constraints, comparisons)) return i;
      }
      if (!leaf && !selfIssued) {
        if (remaining && *remaining <= 0) return i;
        if (remaining) --*remaining;
      }
    }
    if (leaf) break;
    TTlExtensions& extensions = certificate.GetExtensions();
    if (auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>();
        bc != nullptr && bc->HasPathLengthConstraint && (!remaining || bc->PathLengthConstraint < *remaining))
      remaining = bc->PathLengthConstraint;
    for (int32_t e = 0; e < extensions.Count(); ++e) {
      const TTlCertificateExtension* extension = extensions.GetExtension(e);
      if (typeid(*extension) != typeid(TTlCertificateExtension) || extension->OId->GetValue() != kNameConstraints)
        continue;
      // A subtree that names what no GeneralName may hold made the extension unreadable.
      std::optional<TNameConstraints> parsed =
          extension->Undecodable ? std::nullopt : ParseNameConstraints(extension->RawData);
      if (!parsed) return i;
      if (!parsed->Permitted.empty() || !parsed->Excluded.empty()) constraints.push_back(std::move(*parsed));
    }
  }
  return std::nullopt;
}

bool IsWithinValidity(TTlCertificate& certificate, TDateTime nowUTC) {
  // Certificate times are UTC; a value equal to either bound is inside the period, and a
  // time that does not parse leaves no period at all.
  return certificate.IsValidAt(nowUTC);
}

}  // namespace

namespace {

// Whether issuer's signature on certificate verifies, when the caller already knows.
using TSignatureCheck = std::function<bool(TTlCertificate& issuer, TTlCertificate& certificate)>;

// A key on a curve given by explicit parameters rather than by name: such parameters are
// how a forged curve passes for a known one, so no such key is accepted in a path (and
// the key layer verifies nothing with it). A key that cannot be read is left to the
// signature steps, which use it.
bool HasExplicitCurve(TTlCertificate& certificate) {
  try {
    return certificate.GetKey().HasExplicitCurve();
  } catch (const Exception&) {
    return false;
  }
}

void AddUnknownCriticalExtensions(TTlCertificate& certificate, TTlCertificateStatusSet& status) {
  TTlExtensions& extensions = certificate.GetExtensions();
  for (int32_t i = 0; i < extensions.Count(); ++i) {
    const TTlCertificateExtension* extension = extensions.GetExtension(i);
    if (extension->Critical && !IsRecognisedCritical(*extension)) status.Include(csUnknownCriticalExtension);
  }
}

// What only a CA may do: sign certificates. A certificate that is no CA and whose key
// usage says keyCertSign has invalid basic constraints. Name constraints in a certificate
// that is no CA constrain nothing, since nothing lies below it.
bool ClaimsCAPowersWithoutBeingCA(TTlCertificate& certificate) {
  TTlExtensions& extensions = certificate.GetExtensions();
  if (auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>(); bc != nullptr && bc->CA)
    return false;
  auto* ku = extensions.FindExtensionByClass<TTlCertKeyUsageExtension>();
  return ku != nullptr && ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyCertSign);
}

// An algorithm the check does not support, in a certificate's signature or key: the link
// does not verify (and the path names the certificate), rather than the check failing.
bool IsUnsupportedAlgorithmError(const ETlError& e) {
  return e.ErrorCode == TTlErrorCode::seUnknownHashAlgorithm ||
         e.ErrorCode == TTlErrorCode::seInvalidPublicKeyAlgorithm;
}

// What ends the check rather than a link: its time running out, and a key beyond the
// sizes the stack accepts (refused as the server's fault before any work is spent on it).
// Any other failure to read a signature's algorithm or the issuer's key makes the link
// fail to verify, and the path names the certificate as malformed.
bool EndsTheCheck(const ETlError& e) {
  return e.ErrorCode == TTlErrorCode::seTimeoutSession || e.ErrorCode == TTlErrorCode::seErrorPublicKeyLength;
}

// One link; signatures (may be null) answers the signature step instead of verifying again.
// anchor: the certificate is the last of the path and a trust store holds it, so it ends
// the path whether or not it is self-signed.
void VerifyLink(TTlCertificate& certificate, const TTlObtainCRLEvent& onObtainCRL, TTlCertificate* issuer,
                TTlCertificateStatusSet& status, const TSignatureCheck* signatures, bool anchor = false) {
  (void)onObtainCRL;  // revocation checking is never enabled
  if (!IsWithinValidity(certificate, NowUTC())) status.Include(csExpired);
  if (HasExplicitCurve(certificate)) status.Include(csInvalidSignature);

  if (issuer == nullptr) {
    if (anchor || certificate.GetIsSelfSigned()) {
      // A trusted root: its validity matters, and a critical extension validation does
      // not know restricts it as it would any certificate.
      status.Exclude(csUntrustedRoot);
      AddUnknownCriticalExtensions(certificate, status);
      return;
    }
  } else {
    if (!certificate.GetIssuerName().Equals(&issuer->GetSubjectName())) status.Include(csIssuerNotEqualSubject);

    // A critical policies extension must be allowed by the issuer's policies.
    const TTlCertPoliciesExtension* pending = nullptr;
    if (auto* own = certificate.GetExtensions().FindExtensionByClass<TTlCertPoliciesExtension>(); own && own->Critical)
      pending = own;

    bool basicConstraintsFound = false;
    TTlExtensions& issuerExtensions = issuer->GetExtensions();
    for (int32_t i = 0; i < issuerExtensions.Count(); ++i) {
      TTlCertificateExtension* extension = issuerExtensions.GetExtension(i);
      if (auto* bc = dynamic_cast<TTlCertBasicConstraintsExtension*>(extension)) {
        basicConstraintsFound = true;
        if (!bc->CA) status.Include(csInvalidBasicConstraints);
      } else if (auto* ku = dynamic_cast<TTlCertKeyUsageExtension*>(extension)) {
        if (!ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyCertSign)) status.Include(csInvalidKeyUsage);
      } else if (auto* policies = dynamic_cast<TTlCertPoliciesExtension*>(extension)) {
        if (pending != nullptr) {
          if (!TTlCertificateChain::CheckPolicies(pending, policies)) status.Include(csInvalidPolicies);
          pending = nullptr;
        }
      }
    }
    if (!basicConstraintsFound) status.Include(csInvalidBasicConstraints);
    if (pending != nullptr && !issuer->GetIsSelfSigned() &&
        !issuer->GetIssuerName().Equals(&issuer->GetSubjectName()))
      status.Include(csInvalidPolicies);

    bool verifies = false;
    try {
      verifies = signatures != nullptr ? (*signatures)(*issuer, certificate) : certificate.CheckSignature(*issuer);
    } catch (const ETlError& e) {
      if (EndsTheCheck(e)) throw;
    }
    if (!verifies) status.Include(csInvalidSignature);
  }

  // The weakness of the signature is judged by its algorithm, whatever the key type; one
  // the check does not know verifies nothing.
  try {
    if (const TTlCertificateStatus finding = TTlCertificateChain::SignatureHashFinding(certificate); finding != csValid)
      status.Include(finding);
  } catch (const ETlError& e) {
    if (EndsTheCheck(e)) throw;
    status.Include(csInvalidSignature);
  }

  if (ClaimsCAPowersWithoutBeingCA(certificate)) status.Include(csInvalidBasicConstraints);
  AddUnknownCriticalExtensions(certificate, status);
}

// anchor: the last certificate is held by a trust store (see VerifyLink).
void Walk(const TTlObtainCRLEvent& onObtainCRL, const std::vector<TTlCertificate*>& certificates,
          TTlCertificateStatusSet& status, const TSignatureCheck* signatures, bool anchor = false) {
  status = TTlCertificateStatusSet{csUntrustedRoot};
  if (certificates.empty()) return;
  for (size_t i = 0; i + 1 < certificates.size(); ++i)
    VerifyLink(*certificates[i], onObtainCRL, certificates[i + 1], status, signatures);
  VerifyLink(*certificates.back(), onObtainCRL, nullptr, status, signatures, anchor);
  if (BeyondPathLimits(certificates)) status.Include(csInvalidBasicConstraints);
}

}  // namespace

void TTlCertificateChain::VerifyChain(const TTlObtainCRLEvent& onObtainCRL,
                                      const std::vector<TTlCertificate*>& certificates,
                                      TTlCertificateStatusSet& status) {
  Walk(onObtainCRL, certificates, status, nullptr);
}

TTlCertificateStatus TTlCertificateChain::SignatureHashFinding(TTlCertificate& certificate) {
  TTlSignatureAlgorithmIdentifier& algorithm = certificate.GetSignatureAlgorithm();
  TTlHashAlgorithm hash;
  TTlPaddingMode padding;
  TTlCertificate::GetSignAndPadAlg(algorithm, hash, padding);
  switch (hash) {
    case TTlHashAlgorithm::haNone:
      // Ed25519 hashes inside the signature scheme; any other hashless algorithm is no
      // signature a certificate should carry.
      return algorithm.Algorithm->GetValue() == kEd25519 ? csValid : csForbiddenSignature;
    case TTlHashAlgorithm::haMD5:
    case TTlHashAlgorithm::haMD4:
    case TTlHashAlgorithm::haMD2:
      return csForbiddenSignature;
    case TTlHashAlgorithm::haSHA1:
      return csInsecureSignature;
    case TTlHashAlgorithm::haSHA256:
    case TTlHashAlgorithm::haSHA224:
    case TTlHashAlgorithm::haSHA384:
    case TTlHashAlgorithm::haSHA512:
      return csValid;
  }
  return csForbiddenSignature;
}

void TTlCertificateChain::VerifyCertificateChain(TTlCertificate& certificate, const TTlObtainCRLEvent& onObtainCRL,
                                                 TTlCertificate* issuer, TTlCertificateStatusSet& status) {
  VerifyLink(certificate, onObtainCRL, issuer, status, nullptr);
}

namespace {

// ---- Path search -------------------------------------------------------------------------

// A failing path's rank, lower is better: the findings that make a chain unusable and the
// faults for which clients refuse it weigh first, then the number of findings (such as an
// expired trust anchor, which only reports).
int PathScore(TTlCertificateStatusSet status, const std::vector<TTlCertificate*>& path, bool anchored) {
  int serious = static_cast<int>(TTlCertificateChain::PathFaults(path, anchored).size());
  for (TTlCertificateStatus s : {csInvalidSignature, csUntrustedRoot, csInvalidBasicConstraints, csIssuerNotEqualSubject,
                                 csUnknownCriticalExtension})
    if (status.Contains(s)) ++serious;
  return serious * 16 + static_cast<int>(status.Count());
}

class TPathSearch {
public:
  TPathSearch(const TTlIssuerSource& issuers, const TTlObtainCRLEvent& onObtainCRL, const TTlPathSearchLimits& limits,
              TTlWorkBudget& budget)
      : FIssuers(issuers), FOnObtainCRL(onObtainCRL), FLimits(limits), FBudget(budget), FStart(budget.Spent()),
        FRefusalsBefore(budget.Refusals()) {}

  void Run(TTlCertificate& leaf) {
    // The search takes no more than its share of the check's budget.
    const TTlWorkCeiling share(FStart + FLimits.MaxWork);
    FPath.push_back(&leaf);
    Extend();
    FStats.Work = FBudget.Spent() - FStart;
    if (FBudget.Refusals() > FRefusalsBefore) FStats.LimitReached = true;
  }

  bool FFound = false;  // a clean path
  std::vector<TTlCertificate*> FBest;
  TTlCertificateStatusSet FBestStatus;
  int FBestScore = 0;
  TTlPathSearchStats FStats;

private:
  bool Exhausted() {
    if (FStats.PathsValidated >= FLimits.MaxPathsValidated || FStats.SignatureChecks >= FLimits.MaxSignatureChecks ||
        FBudget.Refusals() > FRefusalsBefore)
      FStats.LimitReached = true;
    return FStats.LimitReached;
  }

  // Each pair is verified once per search, its cost taken from the budget by the key
  // layer (which verifies nothing with a key on an explicitly given curve).
  bool Signs(TTlCertificate& issuer, TTlCertificate& certificate) {
    const auto key = std::make_pair(&issuer, &certificate);
    if (auto found = FSignatures.find(key); found != FSignatures.end()) return found->second;
    ++FStats.SignatureChecks;
    bool verifies = false;
    try {
      verifies = certificate.CheckSignature(issuer);
    } catch (const Exception&) {
    }
    FSignatures.emplace(key, verifies);
    return verifies;
  }

  // A path never holds one certificate twice, whichever object carries it (the server
  // may send a certificate that a store holds as well).
  bool OnPath(TTlCertificate& certificate) const {
    return std::any_of(FPath.begin(), FPath.end(), [&](TTlCertificate* c) {
      return c == &certificate || c->GetRawData() == certificate.GetRawData();
    });
  }

  bool MayIssue(TTlCertificate& issuer, TTlCertificate& certificate) {
    try {
      TTlExtensions& extensions = issuer.GetExtensions();
      auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>();
      if (bc == nullptr || !bc->CA) return false;
      auto* ku = extensions.FindExtensionByClass<TTlCertKeyUsageExtension>();
      if (ku != nullptr && !ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyCertSign)) return false;
      if (!TTlCertificateChain::KeyIdentifiersAllow(certificate, issuer)) return false;
    } catch (const Exception&) {
      return false;
    }
    return Signs(issuer, certificate);
  }

  // Every link of the path has had its signature verified on the way: the walk reuses it.
  // anchored: the path ends in a trusted candidate; else in a distrusted one, which no
  // signature of its own makes a trusted root.
  void Validate(bool anchored) {
    ++FStats.PathsValidated;
    TTlCertificateStatusSet status;
    const TSignatureCheck known = [this](TTlCertificate& issuer, TTlCertificate& certificate) {
      return Signs(issuer, certificate);
    };
    int score = 0;
    try {
      Walk(FOnObtainCRL, FPath, status, &known, anchored);
      if (!anchored) status.Include(csUntrustedRoot);
      score = PathScore(status, FPath, anchored);
    } catch (const Exception&) {
      return;
    }
    if (FBest.empty() || score < FBestScore) {
      FBest = FPath;
      FBestStatus = status;
      FBestScore = score;
    }
    FFound = status.Empty();
  }

  void Extend() {
    if (static_cast<int32_t>(FPath.size()) >= FLimits.MaxPathLength) return;
    TTlCertificate& current = *FPath.back();
    std::vector<TTlIssuerCandidate> candidates;
    try {
      candidates = FIssuers(current);
    } catch (const ETlError& e) {
      if (EndsTheCheck(e)) throw;
      return;
    } catch (const Exception&) {
      return;
    }
    for (const TTlIssuerCandidate& candidate : candidates) {
      if (FFound || Exhausted()) return;
      // However many candidates a name has, the check's end (its time, or its cancel) ends
      // the search among them.
      PollWorkDeadline();
      TTlCertificate& issuer = *candidate.Certificate;
      if (OnPath(issuer)) continue;
      // A root that is not trusted (one the server sent) ends no path.
      if (!candidate.Trusted && !candidate.Distrusted && IsSelfIssuedSafe(issuer) && Signs(issuer, issuer)) continue;
      if (!MayIssue(issuer, current)) continue;
      FPath.push_back(&issuer);
      if (candidate.Trusted || candidate.Distrusted) Validate(!candidate.Distrusted);
      else Extend();
      FPath.pop_back();
    }
  }

  static bool IsSelfIssuedSafe(TTlCertificate& certificate) {
    try {
      return IsSelfIssued(certificate);
    } catch (const Exception&) {
      return false;
    }
  }

  const TTlIssuerSource& FIssuers;
  const TTlObtainCRLEvent& FOnObtainCRL;
  const TTlPathSearchLimits& FLimits;
  TTlWorkBudget& FBudget;
  const double FStart;
  const int32_t FRefusalsBefore;
  std::vector<TTlCertificate*> FPath;
  std::map<std::pair<TTlCertificate*, TTlCertificate*>, bool> FSignatures;
};

}  // namespace

bool TTlCertificateChain::BuildPath(TTlCertificate& leaf, const TTlIssuerSource& issuers,
                                    const TTlObtainCRLEvent& onObtainCRL, std::vector<TTlCertificate*>& path,
                                    TTlCertificateStatusSet& status, const TTlPathSearchLimits& limits,
                                    TTlPathSearchStats* stats) {
  // A search outside a check still has a budget: its own share.
  std::optional<TTlWorkBudgetScope> own;
  if (CurrentWorkBudget() == nullptr) own.emplace(limits.MaxWork);
  TPathSearch search(issuers, onObtainCRL, limits, *CurrentWorkBudget());
  search.Run(leaf);
  if (stats != nullptr) *stats = search.FStats;
  if (search.FBest.empty()) return false;
  path = search.FBest;
  status = search.FBestStatus;
  return true;
}

bool TTlCertificateChain::ExtendedKeyUsageAllowsServer(TTlCertificate& certificate, bool issuer) {
  // An extended key usage restricts the key whether or not it is marked critical.
  auto* eku = certificate.GetExtensions().FindExtensionByClass<TTlCertExtendedKeyUsageExtension>();
  if (eku == nullptr) return true;
  for (int32_t i = 0; eku->Usages && i < eku->Usages->Count(); ++i) {
    const std::string usage = eku->Usages->GetOID(i)->GetValue();
    if (usage == kServerAuth) return true;
    // Clients take a CA's purposes as the list of what it may issue for: "any purpose"
    // names none, while the old Server Gated Crypto purpose still stands for TLS servers
    // in the CAs that carry it.
    if (issuer ? usage == kNetscapeServerGatedCrypto : usage == kAnyExtendedKeyUsage) return true;
  }
  return false;
}

bool TTlCertificateChain::TrustSettingsAllowServer(const TTlCertificate& certificate) {
  const TTlTrustSettings& settings = certificate.GetTrustSettings();
  const auto servers = [](const std::vector<std::string>& uses) {
    return std::any_of(uses.begin(), uses.end(),
                       [](const std::string& use) { return use == kServerAuth || use == kAnyExtendedKeyUsage; });
  };
  return !settings.Unreadable && !servers(settings.Rejected) && (!settings.Listed || servers(settings.Trusted));
}

bool TTlCertificateChain::KeyUsageAllowsServer(TTlCertificate& leaf) {
  auto* ku = leaf.GetExtensions().FindExtensionByClass<TTlCertKeyUsageExtension>();
  return ku == nullptr || ku->KeyUsage.Contains(TTlKeyUsageFlag::kuDigitalSignature) ||
         ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyEncipherment) ||
         ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyAgreement);
}

std::string TTlCertificateChain::SubjectKeyId(TTlCertificate& certificate) {
  auto* ski = certificate.GetExtensions().FindExtensionByClass<TTlCertSubjectKeyIdExtension>();
  return ski != nullptr ? LowerCase(ski->KeyIdentifier) : std::string();
}

bool TTlCertificateChain::KeyIdentifiersAllow(TTlCertificate& certificate, TTlCertificate& issuer) {
  auto* aki = certificate.GetExtensions().FindExtensionByClass<TTlCertAuthorityKeyIdExtension>();
  if (aki == nullptr || aki->KeyIdentifier.empty()) return true;
  auto* ski = issuer.GetExtensions().FindExtensionByClass<TTlCertSubjectKeyIdExtension>();
  return ski == nullptr || ski->KeyIdentifier.empty() || SameText(ski->KeyIdentifier, aki->KeyIdentifier);
}

std::vector<TTlPathFault> TTlCertificateChain::PathFaults(const std::vector<TTlCertificate*>& path, bool anchored,
                                                          bool signatures) {
  std::vector<TTlPathFault> faults;
  // A certificate that cannot be read is validation's to report; the end of the check's
  // work budget ends this as it ends every other step.
  auto unlessUnreadable = [](auto&& step) {
    try {
      step();
    } catch (const ETlError& e) {
      if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    } catch (const Exception&) {
    }
  };
  std::optional<size_t> beyond;
  unlessUnreadable([&] { beyond = BeyondPathLimits(path); });
  const size_t below = anchored && !path.empty() ? path.size() - 1 : path.size();  // certificates below the anchor
  const TDateTime now = NowUTC();
  auto test = [&](size_t index, TTlPathFaultKind kind, auto&& holds) {
    unlessUnreadable([&] {
      if (holds(*path[index])) faults.push_back({index, kind});
    });
  };
  for (size_t i = 0; i < path.size(); ++i) {
    // Reading a certificate looks at the clock only now and then; each one of the path
    // does, so that a check whose time is up ends here whatever is left to read.
    CheckWorkDeadline();
    // A certificate whose validity time does not parse is malformed (clients refuse it as a
    // format error); whether it is valid now cannot be said.
    bool malformed = false;
    test(i, TTlPathFaultKind::pfMalformed, [&](TTlCertificate& c) {
      malformed = !c.GetMalformedTime().empty();
      return !MalformedReason(c, i < below).empty();
    });
    test(i, TTlPathFaultKind::pfUnsupportedAlgorithm,
         [&](TTlCertificate& c) { return !UnsupportedAlgorithm(c, i < below).empty(); });
    // A leaf that is its own anchor (a lone self-signed one) is still the server's
    // certificate: its purposes bind it as any leaf's do.
    if (i < below || i == 0)
      test(i, TTlPathFaultKind::pfNotForServers,
           [&](TTlCertificate& c) { return !ExtendedKeyUsageAllowsServer(c, i > 0); });
    if (i == 0)
      test(i, TTlPathFaultKind::pfKeyNotForServers, [](TTlCertificate& c) { return !KeyUsageAllowsServer(c); });
    if (i > 0 && !malformed)
      test(i, TTlPathFaultKind::pfNotValidNow, [&](TTlCertificate& c) { return !IsWithinValidity(c, now); });
    if (i > 0) {
      test(i, TTlPathFaultKind::pfIssuerCannotSign, [](TTlCertificate& c) {
        auto* ku = c.GetExtensions().FindExtensionByClass<TTlCertKeyUsageExtension>();
        return ku != nullptr && !ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyCertSign);
      });
    }
    if (i < below)
      test(i, TTlPathFaultKind::pfWeakSignature, [](TTlCertificate& c) { return SignatureHashFinding(c) != csValid; });
    if (beyond == i) faults.push_back({i, TTlPathFaultKind::pfBeyondIssuerLimits});
    if (!TrustSettingsAllowServer(*path[i])) faults.push_back({i, TTlPathFaultKind::pfDistrusted});
    if (i + 1 < path.size()) {
      TTlCertificate& next = *path[i + 1];
      test(i, TTlPathFaultKind::pfNotIssuedByNext, [&](TTlCertificate& c) { return !KeyIdentifiersAllow(c, next); });
      if (signatures)
        test(i, TTlPathFaultKind::pfSignatureNotVerified, [&](TTlCertificate& c) { return !c.CheckSignature(next); });
    }
  }
  return faults;
}

std::string TTlCertificateChain::MalformedReason(TTlCertificate& certificate, bool signature) {
  if (const std::string& encoding = certificate.GetMalformedEncoding(); !encoding.empty()) return encoding;
  // A signature is a whole number of octets: one that leaves bits unused verifies nothing
  // (looked at only when signature is set: a trust anchor's own signature is not).
  if (signature && certificate.GetSignatureUnusedBits() != 0) return "its signature is not a whole number of octets";
  if (const std::string time = certificate.GetMalformedTime(); !time.empty())
    return "its " + time + " is not a valid time";
  if (const std::string& extensions = certificate.GetExtensions().Malformed(); !extensions.empty()) return extensions;
  const TTlLexemInfo* tbs = certificate.GetTree()->GetValueByName("TBSCertificate");
  if (const TTlLexemInfo* extensions = tbs->LexemByName("Extensions");
      extensions != nullptr && !extensions->GetIsNull()) {
    // Only a certificate of version 3 may carry extensions; an older one that does, or one
    // whose version is a negative INTEGER (of any length), was not made by the rules its
    // issuer claims to follow. Numbers above version 3's are let pass, as clients do.
    const TTlLexemInfo* version = tbs->GetValueByName("Version");
    // An INTEGER always has content octets (the reader refuses one without).
    const TBytes number = version == nullptr || version->GetIsNull() ? TBytes{0} : version->GetAsBytes();
    if (!number.empty() && (number[0] & 0x80) != 0)
      return "it holds extensions although its version number is negative";
    if (number.size() == 1 && number[0] < 2)
      return "it holds extensions although it is of version " + std::to_string(number[0] + 1);
  }
  // The signature's algorithm or the key, present but unreadable: such a certificate
  // verifies nothing and is verified by nothing.
  auto readable = [](auto&& read) {
    try {
      read();
    } catch (const ETlError& e) {
      if (EndsTheCheck(e)) throw;
      return IsUnsupportedAlgorithmError(e);
    }
    return true;
  };
  if (signature && !readable([&] { (void)certificate.GetSignatureAlgorithm(); })) {
    const TTlLexemInfo* algorithm = certificate.GetTree()->GetValueByName("SignatureAlgorithm");
    const std::string name = TTlOId(algorithm->GetValueByName("Algorithm")->GetAsOID()).GetFriendlyName();
    const TTlLexemInfo* parameters = algorithm->GetValueByName("Parameters");
    return "its signature algorithm " + name +
           (parameters == nullptr || parameters->GetIsNull() ? " has no parameters"
                                                             : " has parameters that cannot be read");
  }
  if (!readable([&] { (void)certificate.GetKey(); })) return "its public key cannot be read";
  return {};
}

std::string TTlCertificateChain::UnsupportedAlgorithm(TTlCertificate& certificate, bool signature) {
  // The algorithm's name as the certificate gives it: the OID of an algorithm identifier.
  auto nameOf = [&](const char* element) {
    const TTlLexemInfo* info = certificate.GetTree()->GetValueByName(element);
    if (std::string_view(element) == "SubjectPublicKeyInfo") info = info->LexemByName("Algorithm");
    return TTlOId(info->GetValueByName("Algorithm")->GetAsOID()).GetFriendlyName();
  };
  try {
    if (signature) (void)certificate.GetSignatureAlgorithm();
  } catch (const ETlError& e) {
    if (IsUnsupportedAlgorithmError(e)) return "its signature algorithm " + nameOf("SignatureAlgorithm");
    throw;
  }
  try {
    (void)certificate.GetKey();
  } catch (const ETlError& e) {
    if (IsUnsupportedAlgorithmError(e)) return "its key algorithm " + nameOf("SubjectPublicKeyInfo");
    throw;
  }
  return {};
}

bool TTlCertificateChain::CheckPolicies(const TTlCertPoliciesExtension* subjectPolicies,
                                        const TTlCertPoliciesExtension* issuerPolicies) {
  if (subjectPolicies == nullptr || issuerPolicies == nullptr) return false;
  const TTlPolicyList* issuerList = issuerPolicies->Policies.get();
  auto issuerHas = [&](std::string_view id) {
    for (int32_t i = 0; issuerList != nullptr && i < issuerList->Count(); ++i)
      if (issuerList->GetPolicy(i)->PolicyIdentifier == id) return true;
    return false;
  };
  if (issuerHas(kAnyPolicy)) return true;
  const TTlPolicyList* subjectList = subjectPolicies->Policies.get();
  for (int32_t i = 0; subjectList != nullptr && i < subjectList->Count(); ++i)
    if (!issuerHas(subjectList->GetPolicy(i)->PolicyIdentifier)) return false;
  return true;
}

}  // namespace orv
