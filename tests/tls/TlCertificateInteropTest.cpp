// Our certificate and key code against the openssl CLI: every certificate of the system CA
// bundle and of the fixtures compared field by field with `openssl x509 -text`, and RSA
// signatures and encryption exchanged with `openssl dgst` and `openssl pkeyutl`.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/Base.DateTime.h"
#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlFunctions.h"

namespace orv {
namespace {

using enum TTlHashAlgorithm;
using enum TTlPaddingMode;

// Absolute: __FILE__ may be relative to the build root, and the commands run elsewhere.
std::filesystem::path Fixtures() { return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "fixtures"); }

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// Binary mode keeps the bytes unchanged, which the ciphertext and signature files handed to
// openssl depend on.
void WriteFile(const std::filesystem::path& path, const TBytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string Upper(std::string s) { return UpperCase(s); }

// ---- the reference's text form of a name (RFC 2253 as openssl prints it) ----------------------

std::string ShortName(const std::string& oid) {
  // An OID that libcrypto has no entry for keeps its dotted form, as openssl prints it too.
  const int nid = OBJ_txt2nid(oid.c_str());
  return nid == NID_undef ? oid : std::string(OBJ_nid2sn(nid));
}

// Used for key purposes, policies and access methods, which openssl prints by long name:
// 1.3.6.1.5.5.7.3.1 becomes "TLS Web Server Authentication". An unknown OID stays dotted.
std::string LongName(const std::string& oid) {
  const int nid = OBJ_txt2nid(oid.c_str());
  return nid == NID_undef ? oid : std::string(OBJ_nid2ln(nid));
}

// The attribute holds only the content bytes, so the tag and length are rebuilt in front of them.
// The tag comes from a table indexed by the data type, so the table's order has to follow the
// enum.
std::string DerHex(const TTlASN1Attribute& a) {
  TBytes der = {ASN1TypeKeywords[static_cast<size_t>(a.DataType)].Tag};
  const size_t n = a.Data.size();
  if (n < 128) {
    der.push_back(static_cast<uint8_t>(n));
  } else {
    // The long form of a DER length: the bytes of n, most significant first and without leading
    // zeros, after a byte that counts them. For n = 300 the loop inserts 2C, then 01 before it,
    // giving 82 01 2C. The short form above holds up to 127.
    TBytes length;
    for (size_t v = n; v > 0; v >>= 8) length.insert(length.begin(), static_cast<uint8_t>(v));
    der.push_back(static_cast<uint8_t>(0x80 | length.size()));
    der.insert(der.end(), length.begin(), length.end());
  }
  der.insert(der.end(), a.Data.begin(), a.Data.end());
  return "#" + BytesToHexStr(der);
}

// Works in two steps: the value is first brought to UTF-8 whatever its string type, then escaped
// byte by byte. The same text therefore prints alike from different string types, and a non-ASCII
// character becomes one escape for each of its UTF-8 bytes.
std::string Rfc2253Value(const TTlASN1Attribute& a) {
  using enum TTlASN1DataType;
  std::string utf8;
  switch (a.DataType) {
    case dtUTF8String:
      utf8.assign(a.Data.begin(), a.Data.end());
      break;
    // One byte is one code point here, so a Teletex E9 becomes the UTF-8 pair C3 A9 and prints as
    // \C3\A9.
    case dtPrintableString:
    case dtIA5String:
    case dtTeletexString:
    case dtNumericString:
    case dtVisibleString:
      for (uint8_t b : a.Data) AppendUtf8(char32_t(b), utf8);
      break;
    // Two bytes per character, high byte first. The bound i + 1 < size keeps the read inside the
    // data and drops an odd last byte; the four-byte case below does likewise.
    case dtBMPString:
      for (size_t i = 0; i + 1 < a.Data.size(); i += 2)
        AppendUtf8(char32_t((uint32_t(a.Data[i]) << 8) | a.Data[i + 1]), utf8);
      break;
    case dtUniversalString:
      for (size_t i = 0; i + 3 < a.Data.size(); i += 4) AppendUtf8(char32_t(GetUInt32BE(&a.Data[i])), utf8);
      break;
    // Types with no text form here are written as "#" and the hex of their DER, and skip the
    // escaping below.
    default:
      return DerHex(a);
  }
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    const bool first = i == 0, last = i + 1 == utf8.size();
    if (c >= 0x80 || c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (std::string_view(",+\"\\<>;").find(static_cast<char>(c)) != std::string_view::npos ||
               (first && (c == '#' || c == ' ')) || (last && c == ' ')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// RFC 2253 writes a name from its last RDN to its first, so C=US, O=Example, CN=x is printed as
// "CN=x,O=Example,C=US". The attributes are flattened with their RDN's index first, then walked
// backwards, which also reverses those within one RDN.
std::string Rfc2253(const TTlDistinguishedName& name) {
  struct TEntry {
    int32_t Rdn;
    const TTlASN1Attribute* Attribute;
  };
  std::vector<TEntry> entries;
  for (int32_t i = 0; i < name.GetCount(); ++i) {
    for (int32_t j = 0; j < name.GetRDN(i)->GetCount(); ++j) entries.push_back({i, name.GetRDN(i)->Attributes->GetAttribute(j)});
  }
  std::string out;
  // The test comes before the decrement, so k runs from size - 1 down to 0 without wrapping, and
  // an empty name gives an empty string.
  for (size_t k = entries.size(); k-- > 0;) {
    // Entry k + 1 was written just before this one. "+" joins two attributes of the same RDN, ","
    // separates RDNs.
    if (k + 1 < entries.size()) out += entries[k].Rdn == entries[k + 1].Rdn ? "+" : ",";
    const std::string oid = entries[k].Attribute->OId->GetValue();
    // An attribute type without a name is printed with its dotted OID, and its value then has to
    // be the hex DER form even when it is a plain string.
    const bool known = OBJ_txt2nid(oid.c_str()) != NID_undef;
    out += ShortName(oid) + "=" + (known ? Rfc2253Value(*entries[k].Attribute) : DerHex(*entries[k].Attribute));
  }
  return out;
}

// "Dec 13 08:49:44 2026 GMT" as "2026-12-13 08:49:44".
std::string OpenSslDate(std::string_view text) {
  // Reading by whitespace copes with openssl's padding of single-digit days, as in "Jan  3".
  std::istringstream in{std::string(text)};
  std::string month, time, zone;
  int day = 0, year = 0;
  in >> month >> day >> time >> year >> zone;
  // A month that matches no name leaves m at 0, so the result holds month "00" and cannot equal a
  // real date.
  int m = 0;
  for (int i = 1; i <= 12; ++i)
    if (ShortMonthName(i) == month) m = i;
  // Month and day are padded to two digits by hand: month 1 and day 3 of 2027 give "2027-" + "0" +
  // "1" + "-0" + "3".
  return Format("%d-", {year}) + (m < 10 ? "0" : "") + std::to_string(m) + (day < 10 ? "-0" : "-") +
         std::to_string(day) + " " + time;
}

// Turns hex pairs into openssl's address text. "C0 A8 00 01" becomes 192.168.0.1. An IPv6 address
// keeps all eight groups, upper case, without leading zeros and without "::", as in
// 2001:DB8:0:0:0:0:0:1. Any other length gives an empty string.
std::string IpText(const std::string& hexPairs) {
  const TBytes b = test::FromHex([&] {
    std::string h;
    for (char c : hexPairs)
      if (c != ' ') h += c;
    return h;
  }());
  std::string out;
  if (b.size() == 4) {
    for (size_t i = 0; i < 4; ++i) out += (i ? "." : "") + std::to_string(b[i]);
  } else if (b.size() == 16) {
    for (size_t i = 0; i < 16; i += 2) out += (i ? ":" : "") + Upper(Format("%x", {(b[i] << 8) | b[i + 1]}));
  }
  return out;
}

// ---- openssl's text -------------------------------------------------------------------------

struct TOpenSslText {
  // The keys are the exact prefixes ParseOpenSsl looks for, punctuation and blanks included, so a
  // lookup has to spell "Not After : " in full.
  std::map<std::string, std::string> Fields;          // "Subject", "serial", ... -> text
  // A vector and not a map, because the order of the certificate is needed to pair entry i with
  // our extension i.
  std::vector<std::pair<std::string, bool>> Extensions;  // header (name) and critical flag
  // The lines under each header, without their indentation but with any trailing blanks.
  std::map<std::string, std::vector<std::string>> Bodies;
};

std::string TrimText(std::string_view s) { return std::string(Trim(s)); }

// Reads the text line by line and tells structure by indentation alone: within the extensions
// section, 12 blanks mark a header and more than 12 its body. Other lines are tried against the
// list of field prefixes.
TOpenSslText ParseOpenSsl(const std::string& text) {
  TOpenSslText r;
  std::istringstream in(text);
  std::string line;
  std::string current;
  bool inExtensions = false;
  while (std::getline(in, line)) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string t = line.substr(indent);
    auto field = [&](std::string_view key) {
      // A prefix test. If a key turns up again, the later line replaces the earlier one.
      if (t.rfind(key, 0) == 0) r.Fields[std::string(key)] = TrimText(t.substr(key.size()));
    };
    if (t.rfind("X509v3 extensions:", 0) == 0) {
      inExtensions = true;
      continue;
    }
    // The section ends at the first line indented by four blanks or fewer. This has to come before
    // the two tests below, so that the lines after the extensions are searched for fields again.
    if (indent <= 4) inExtensions = false;
    if (inExtensions && indent == 12) {
      // "X509v3 Basic Constraints: critical" splits into the name and true. The last colon is used
      // so that a name may hold colons itself, and "critical" is looked for only behind it.
      const size_t colon = t.rfind(':');
      current = t.substr(0, colon);
      r.Extensions.push_back({current, t.find("critical", colon) != std::string::npos});
      continue;
    }
    // The continue keeps body lines from being taken for fields.
    if (inExtensions && indent > 12) {
      r.Bodies[current].push_back(t);
      continue;
    }
    // The blank after the colon matters: "Subject: " does not match the line "Subject Public Key
    // Info:". "Public-Key: (" leaves a value that starts with the number of bits.
    for (std::string_view key : {"Subject: ", "Issuer: ", "Not Before: ", "Not After : ", "Public Key Algorithm: ",
                                 "Public-Key: (", "serial=", "sha256 Fingerprint=", "sha1 Fingerprint="}) {
      field(key);
    }
  }
  return r;
}

// The last line gets a newline as well, which is why the comparisons below add "\n" to the
// expected text. No lines at all give an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Everything after "URI:" up to the end of the token, for each occurrence.
std::vector<std::string> Uris(const std::string& body) {
  std::vector<std::string> out;
  for (size_t at = body.find("URI:"); at != std::string::npos; at = body.find("URI:", at + 4)) {
    // If no delimiter follows, end is npos and the length passed to substr is still large enough
    // to reach the end of the text.
    const size_t end = body.find_first_of(" \n", at + 4);
    out.push_back(body.substr(at + 4, end - at - 4));
  }
  return out;
}

// Brings both notations of a hex string to one form: "AB:CD" and "abcd" both become "abcd".
std::string ColonHexLower(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ':' && c != ' ' && c != '\n') out += AsciiLower(c);
  return out;
}

// text: what `openssl x509 -text -serial -fingerprint -sha256 -nameopt RFC2253` printed for
// the certificate.
void CompareWithOpenSsl(TTlCertificate& c, const std::string& text) {
  // Fields that have to be present are read with at(), which throws if openssl did not print them,
  // so an empty or failed output cannot pass as agreement.
  const TOpenSslText o = ParseOpenSsl(text);
  EXPECT_EQ(o.Fields.at("Subject: "), Rfc2253(c.GetSubjectName()));
  EXPECT_EQ(o.Fields.at("Issuer: "), Rfc2253(c.GetIssuerName()));
  // DER puts a zero octet before a positive number whose top bit is set, and openssl leaves it
  // out, so 00D1 is compared as D1. The size test keeps the single "00" of a zero serial.
  std::string serial = c.GetSerialNumber();
  while (serial.size() > 2 && serial.rfind("00", 0) == 0) serial.erase(0, 2);
  EXPECT_EQ(o.Fields.at("serial="), serial);
  EXPECT_EQ(OpenSslDate(o.Fields.at("Not Before: ")), FormatSqlDateTime(c.GetNotBefore()));
  EXPECT_EQ(OpenSslDate(o.Fields.at("Not After : ")), FormatSqlDateTime(c.GetNotAfter()));
  EXPECT_EQ(ColonHexLower(o.Fields.at("sha256 Fingerprint=")), ColonHexLower(c.GetFingerprintText(haSHA256)));
  // The text holds only the SHA-256 fingerprint, so the SHA-1 reference is computed by libcrypto
  // from the raw DER.
  TBytes sha1(SHA_DIGEST_LENGTH);
  const TBytes der = c.GetRawData();
  SHA1(der.data(), der.size(), sha1.data());
  EXPECT_EQ(BytesToHexStr(sha1, ":"), c.GetFingerprintText(haSHA1));

  TTlKey& key = c.GetKey();
  const std::string algorithm = o.Fields.at("Public Key Algorithm: ");
  // Several openssl names share one of our algorithms: a key restricted to PSS still counts as
  // RSA, and the Edwards and Montgomery curves count as EC.
  const std::map<std::string, TTlAsymmetricAlgorithm> algorithms = {
      {"rsaEncryption", TTlAsymmetricAlgorithm::aaRSA}, {"rsassaPss", TTlAsymmetricAlgorithm::aaRSA},
      {"id-ecPublicKey", TTlAsymmetricAlgorithm::aaEC}, {"ED25519", TTlAsymmetricAlgorithm::aaEC},
      {"X25519", TTlAsymmetricAlgorithm::aaEC},         {"dsaEncryption", TTlAsymmetricAlgorithm::aaDSA}};
  // Guards the at() below and prints the unknown name. An ASSERT leaves only this function, so the
  // caller goes on with the next certificate.
  ASSERT_TRUE(algorithms.count(algorithm)) << algorithm;
  EXPECT_EQ(algorithms.at(algorithm), key.GetAlgorithm());
  // Ed25519 and X25519 keys are printed without a size, so the field is optional. "2048 bit)" is
  // cut at the blank and read as 2048.
  if (o.Fields.count("Public-Key: (")) {
    const std::string bits = o.Fields.at("Public-Key: (");
    EXPECT_EQ(StrToIntDef(bits.substr(0, bits.find(' ')), -1), key.GetBitCount());
  }

  TTlExtensions& extensions = c.GetExtensions();
  // Has to stop here on a mismatch, since the loop indexes openssl's list by our count. Both sides
  // keep the certificate's order, so equal indexes mean the same extension.
  ASSERT_EQ(static_cast<int32_t>(o.Extensions.size()), extensions.Count());
  for (int32_t i = 0; i < extensions.Count(); ++i) {
    SCOPED_TRACE(o.Extensions[static_cast<size_t>(i)].first);
    EXPECT_EQ(o.Extensions[static_cast<size_t>(i)].second, extensions.GetExtension(i)->Critical);
  }
  // A missing body gives an empty string, so a comparison with text that ends in "\n" fails with a
  // readable difference instead of an exception.
  auto body = [&](const std::string& name) {
    auto it = o.Bodies.find(name);
    return it == o.Bodies.end() ? std::string() : Joined(it->second);
  };
  // From here on each block runs only if our parser found that extension class. For the others,
  // the number of extensions and the critical flag are what is compared.
  if (auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>()) {
    std::string expected = bc->CA ? "CA:TRUE" : "CA:FALSE";
    // A path length of 0 is a real limit and is printed as "CA:TRUE, pathlen:0", so its presence
    // is asked for separately from its value.
    if (bc->HasPathLengthConstraint) expected += ", pathlen:" + std::to_string(bc->PathLengthConstraint);
    EXPECT_EQ(expected + "\n", body("X509v3 Basic Constraints"));
  }
  if (auto* ku = extensions.FindExtensionByClass<TTlCertKeyUsageExtension>()) {
    // Indexed by the value of TTlKeyUsageFlag, so the names have to stay in the enum's order,
    // which is also the order openssl prints them in.
    static const char* kNames[] = {"Digital Signature", "Non Repudiation", "Key Encipherment",
                                   "Data Encipherment", "Key Agreement",   "Certificate Sign",
                                   "CRL Sign",          "Encipher Only",   "Decipher Only"};
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i)
      if (ku->KeyUsage.Contains(static_cast<TTlKeyUsageFlag>(i))) names.emplace_back(kNames[i]);
    EXPECT_EQ(JoinStrings(names, ", ") + "\n", body("X509v3 Key Usage"));
  }
  if (auto* eku = extensions.FindExtensionByClass<TTlCertExtendedKeyUsageExtension>()) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < eku->Usages->Count(); ++i) names.push_back(LongName(eku->Usages->GetOID(i)->GetValue()));
    EXPECT_EQ(JoinStrings(names, ", ") + "\n", body("X509v3 Extended Key Usage"));
  }
  if (auto* ski = extensions.FindExtensionByClass<TTlCertSubjectKeyIdExtension>()) {
    EXPECT_EQ(ski->KeyIdentifier, ColonHexLower(body("X509v3 Subject Key Identifier")));
  }
  if (auto* aki = extensions.FindExtensionByClass<TTlCertAuthorityKeyIdExtension>()) {
    const std::vector<std::string>& lines = o.Bodies.at("X509v3 Authority Key Identifier");
    std::string keyid, serialText;
    // The key identifier may be printed with "keyid:" in front or as bare hex; both are accepted.
    // The first line that is neither a serial nor a DirName is taken, and keyid.empty() keeps
    // later lines from replacing it. Parts that openssl does not print stay empty and must be
    // empty on our side too.
    for (const std::string& l : lines) {
      if (l.rfind("serial:", 0) == 0) {
        serialText = ColonHexLower(l.substr(7));
      } else if (l.rfind("DirName:", 0) != 0 && keyid.empty()) {
        keyid = ColonHexLower(l.rfind("keyid:", 0) == 0 ? l.substr(6) : l);
      }
    }
    EXPECT_EQ(keyid, aki->KeyIdentifier);
    // The same removal of leading zero octets as for the certificate's own serial, in lower case
    // because serialText is.
    std::string ourSerial = LowerCase(aki->CertSerialNumber);
    while (ourSerial.size() > 2 && ourSerial.rfind("00", 0) == 0) ourSerial.erase(0, 2);
    EXPECT_EQ(serialText, ourSerial);
  }
  if (auto* san = extensions.FindExtensionByClass<TTlCertSubjectAlternativeNameExtension>()) {
    std::vector<std::string> expected, ours;
    // Only four kinds of name are compared; the rest are left out on both sides. What remains has
    // to agree in order as well as in content.
    for (const std::string& item : SplitString(TrimText(body("X509v3 Subject Alternative Name")), ',')) {
      const std::string t = TrimText(item);
      for (std::string_view kind : {"DNS:", "email:", "URI:", "IP Address:"}) {
        if (t.rfind(kind, 0) == 0) expected.push_back(t);
      }
    }
    for (int32_t i = 0; i < san->GeneralNames->Count(); ++i) {
      const TTlGeneralName* n = san->GeneralNames->GetGeneralName(i);
      if (n->Name == "DNSName") ours.push_back("DNS:" + n->Value);
      if (n->Name == "Rfc822Name") ours.push_back("email:" + n->Value);
      if (n->Name == "URL") ours.push_back("URI:" + n->Value);
      if (n->Name == "IPAddress") ours.push_back("IP Address:" + IpText(n->Value));
    }
    EXPECT_EQ(expected, ours);
  }
  if (auto* policies = extensions.FindExtensionByClass<TTlCertPoliciesExtension>()) {
    std::vector<std::string> expected, ours;
    // Picks out the lines our parser has a counterpart for. They keep their order, so a qualifier
    // listed under the wrong policy shows up as a difference.
    for (const std::string& l : o.Bodies.at("X509v3 Certificate Policies")) {
      for (std::string_view k : {"Policy: ", "CPS: ", "Explicit Text: ", "Organization: "}) {
        if (l.rfind(k, 0) == 0) expected.push_back(l);
      }
    }
    for (int32_t i = 0; i < policies->Policies->Count(); ++i) {
      const TTlPolicy* p = policies->Policies->GetPolicy(i);
      const std::string name = LongName(p->PolicyIdentifier);
      ours.push_back("Policy: " + (name == p->PolicyIdentifier ? name : name));
      // The order of the pushes follows openssl's output: within a user notice the organization
      // comes before the explicit text.
      for (const TTlQualifier& q : p->Qualifiers) {
        if (!q.CPSuri.empty()) ours.push_back("CPS: " + q.CPSuri);
        if (!q.Organization.empty()) ours.push_back("Organization: " + q.Organization);
        // openssl prints some string types of the notice text as empty.
        const std::string explicitText = "Explicit Text: " + q.ExplicitText;
        if (!q.ExplicitText.empty()) {
          // The full text is used if openssl printed it anywhere in this extension, otherwise the
          // empty form. That form keeps its trailing blank, as the parsed line does, and matches
          // only where openssl printed an empty text.
          const bool shown = std::find(expected.begin(), expected.end(), explicitText) != expected.end();
          ours.push_back(shown ? explicitText : "Explicit Text: ");
        }
      }
    }
    EXPECT_EQ(expected, ours);
  }
  // Serves both the CRL distribution points and the freshest CRL, which share one syntax. Only
  // URLs are collected, because Uris finds nothing but "URI:" entries in openssl's text.
  auto distributionUris = [](const TTlCertCRLDistributionPointsExtension& e) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < e.CRLDistributionPoints->Count(); ++i) {
      const TTlGeneralNames& names = *e.CRLDistributionPoints->GetCRLDistributionPoint(i)->DistributionPointName;
      for (int32_t j = 0; j < names.Count(); ++j)
        if (names.GetGeneralName(j)->Name == "URL") out.push_back(names.GetGeneralName(j)->Value);
    }
    return out;
  };
  if (auto* crl = extensions.FindExtensionByClass<TTlCertCRLDistributionPointsExtension>()) {
    EXPECT_EQ(Uris(body("X509v3 CRL Distribution Points")), distributionUris(*crl));
  }
  if (auto* fresh = extensions.FindExtensionByClass<TTlCertFreshestCRLExtension>()) {
    EXPECT_EQ(Uris(body("X509v3 Freshest CRL")), distributionUris(*fresh));
  }
  if (auto* aia = extensions.FindExtensionByClass<TTlCertAuthorityInfoAccessExtension>()) {
    std::vector<std::string> ours;
    for (int32_t i = 0; i < aia->AccessDescriptions->Count(); ++i) {
      const TTlInfoAccess* a = aia->AccessDescriptions->GetInfoAccess(i);
      // Rebuilds the whole line, such as "OCSP - URI:" followed by the location, so method,
      // location and order are checked in one comparison.
      ours.push_back(LongName(a->AccessMethod->GetValue()) + " - URI:" + a->AccessLocation->Value);
    }
    EXPECT_EQ(o.Bodies.at("Authority Information Access"), ours);
  }
  if (auto* sct = extensions.FindExtensionByClass<TTlCertSignedCertificateTimestampListExtension>()) {
    std::vector<std::string> logIds;
    const std::vector<std::string>& lines = o.Bodies.at("CT Precertificate SCTs");
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("Log ID    : ", 0) != 0) continue;
      // openssl breaks the 32-byte log identifier over two lines. The first is cut after its
      // 12-character label, the second is taken whole, and without colons and blanks they join to
      // 64 hex digits.
      logIds.push_back(ColonHexLower(lines[i].substr(12)) + ColonHexLower(lines[i + 1]));
    }
    // Stops on a mismatch before the loop indexes logIds by our count.
    ASSERT_EQ(static_cast<size_t>(sct->SCTList->Count()), logIds.size());
    for (int32_t i = 0; i < sct->SCTList->Count(); ++i) EXPECT_EQ(logIds[i], BytesToHexStr(sct->SCTList->GetSCT(i)->LogID));
  }
}

TEST(TlCertificateInterop, EveryCertificateAgreesWithOpenSsl) {
  test::TTempDir dir;
  // The flag is true for a DER file and false for PEM; it chooses openssl's -inform below.
  std::vector<std::pair<std::filesystem::path, bool>> files;
  for (const auto& entry : std::filesystem::directory_iterator(Fixtures() / "certs")) {
    if (entry.path().extension() == ".pem") files.push_back({entry.path(), false});
  }
  for (const auto& entry : std::filesystem::directory_iterator(Fixtures() / "asn1")) {
    if (entry.path().extension() == ".der") files.push_back({entry.path(), true});
  }
  const std::filesystem::path bundle = "/etc/ssl/certs/ca-certificates.crt";
  // The bundle is optional: on a system without it, the fixtures alone are compared.
  if (std::filesystem::exists(bundle)) {
    const std::string text = test::ReadFile(bundle);
    size_t at = 0;
    int index = 0;
    for (size_t begin = text.find("-----BEGIN CERTIFICATE-----"); begin != std::string::npos;
         begin = text.find("-----BEGIN CERTIFICATE-----", at)) {
      // 25 is the length of the END marker, so at stands just behind it and the next search starts
      // there. Text between certificates is dropped.
      at = text.find("-----END CERTIFICATE-----", begin) + 25;
      const auto path = dir.Path() / ("bundle-" + std::to_string(index++) + ".pem");
      WriteFile(path, ToBytes(text.substr(begin, at - begin) + "\n"));
      files.push_back({path, false});
    }
  }
  // Keeps the test from passing with hardly anything to compare.
  ASSERT_GT(files.size(), 30u);
  // One openssl process per certificate, four at a time: the reference's start-up
  // dominates the run time.
  std::string list;
  // Each line holds three words: index, form and path. xargs -L1 hands them to sh as $0, $1 and
  // $2, so out-7.txt belongs to files[7] in whatever order the processes finish. xargs splits at
  // blanks and interprets quotes, so the paths must contain neither.
  for (size_t i = 0; i < files.size(); ++i) {
    list += std::to_string(i) + " " + (files[i].second ? "DER" : "PEM") + " " + files[i].first.string() + "\n";
  }
  WriteFile(dir.Path() / "list.txt", ToBytes(list));
  (void)test::RunCommand("cd '" + dir.Path().string() +
                         "' && xargs -P4 -L1 sh -c 'openssl x509 -inform $1 -in \"$2\" -noout -text -serial "
                         "-fingerprint -sha256 -nameopt RFC2253 > out-$0.txt' < list.txt");
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [path, der] = files[i];
    SCOPED_TRACE(path.filename().string());
    TTlCertificate certificate;
    size_t position = 0;
    // The whole file is passed for PEM and DER alike, with no hint of its form.
    certificate.ImportFrom(ToBytes(test::ReadFile(path)), position);
    CompareWithOpenSsl(certificate, test::ReadFile(dir.Path() / ("out-" + std::to_string(i) + ".txt")));
  }
}

// ---- signatures and encryption exchanged with openssl -------------------------------------------

std::unique_ptr<TTlCertificate> LoadFixture(const std::string& name) {
  auto certificate = std::make_unique<TTlCertificate>();
  size_t position = 0;
  certificate->ImportFrom(ToBytes(test::ReadFile(Fixtures() / "certs" / name)), position);
  return certificate;
}

TEST(TlCertificateInterop, OpenSslSignaturesVerify) {
  test::TTempDir dir;
  const auto message = dir.Path() / "message.bin";
  WriteFile(message, ToBytes("a message signed by openssl"));
  // Options tells openssl how to sign; Hash, Padding and SaltLength tell our side the same and
  // have to be changed together with it. The last case names no padding mode because its key
  // allows PSS only.
  const struct {
    const char* Name;
    const char* Certificate;
    const char* Key;
    const char* Options;
    TTlHashAlgorithm Hash;
    TTlPaddingMode Padding;
    int32_t SaltLength;
  } cases[] = {
      {"PKCS#1 v1.5 SHA-256", "leaf-rsa.pem", "leaf-rsa.key", "-sha256", haSHA256, pmPKCS1Signature, 0},
      {"PKCS#1 v1.5 SHA-1", "leaf-rsa.pem", "leaf-rsa.key", "-sha1", haSHA1, pmPKCS1Signature, 0},
      {"PKCS#1 v1.5 SHA-512", "leaf-rsa.pem", "leaf-rsa.key", "-sha512", haSHA512, pmPKCS1Signature, 0},
      {"PSS SHA-256 salt 32", "leaf-rsa.pem", "leaf-rsa.key",
       "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256", haSHA256, pmPSS, 32},
      {"PSS SHA-384 salt 48", "leaf-rsa.pem", "leaf-rsa.key",
       "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48 -sigopt rsa_mgf1_md:sha384", haSHA384, pmPSS, 48},
      {"PSS key", "leaf-rsapss.pem", "leaf-rsapss.key",
       "-sha256 -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256", haSHA256, pmPSS, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto signature = dir.Path() / "signature.bin";
    (void)test::RunCommand("openssl dgst " + std::string(c.Options) + " -sign " +
                           (Fixtures() / "certs" / c.Key).string() + " -out " + signature.string() + " " +
                           message.string());
    // Loaded anew for each case, so the PSS parameters set below do not carry over to the next
    // one.
    std::unique_ptr<TTlCertificate> certificate = LoadFixture(c.Certificate);
    TTlKey& key = certificate->GetKey();
    // A bare PSS signature states neither its mask hash nor its salt length, so the verifier has
    // to be given both.
    key.PSSParams().MGFHashAlgorithm = c.Hash;
    key.PSSParams().SaltLength = c.SaltLength;
    const TBytes data = ToBytes(test::ReadFile(message));
    TBytes sig = ToBytes(test::ReadFile(signature));
    EXPECT_TRUE(certificate->VerifySign(data, sig, c.Hash, c.Padding));
    // Flips one bit in the middle, byte 128 of a 256-byte signature. The check has to return false
    // for it and not throw.
    sig[sig.size() / 2] ^= 0x10;
    EXPECT_FALSE(certificate->VerifySign(data, sig, c.Hash, c.Padding));
  }
}

// An RSASSA-PSS key whose parameters name a mask generation function other than MGF1: the
// RSA numbers read, the parameters do not. Every look at the key fails alike, naming the
// certificate; no half-read key is kept for a later look to find.
TEST(TlCertificateInterop, AKeyThatCannotBeReadIsNotKept) {
  test::TTempDir dir;
  const std::string key = (dir.Path() / "pss.key").string(), der = (dir.Path() / "pss.der").string();
  (void)test::RunCommand(
      "openssl genpkey -quiet -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 "
      "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_mgf1_md:sha256 -out " +
      key);
  (void)test::RunCommand("openssl req -x509 -key " + key + " -subj '/CN=PSS Key Probe' -days 1 -outform DER -out " +
                         der);
  TBytes data = ToBytes(test::ReadFile(der));
  // The MGF1 identifier's DER, as libcrypto writes it, moved to the next arc wherever it stands.
  ASN1_OBJECT* mgf1 = OBJ_txt2obj("1.2.840.113549.1.1.8", 1);
  // Given a null pointer, i2d_ASN1_OBJECT allocates the buffer and leaves the pointer at its
  // start, so the range below is valid and the buffer has to be released with OPENSSL_free.
  unsigned char* encoded = nullptr;
  const int length = i2d_ASN1_OBJECT(mgf1, &encoded);
  ASSERT_GT(length, 2);
  const TBytes oid(encoded, encoded + length);
  OPENSSL_free(encoded);
  ASN1_OBJECT_free(mgf1);
  int moved = 0;
  // Flipping the lowest bit turns the last byte from 08 into 09. The encoding keeps its length, so
  // the DER around it still parses and only the identifier is unknown. Each search resumes one
  // byte after the last match.
  for (auto at = std::search(data.begin(), data.end(), oid.begin(), oid.end()); at != data.end();
       at = std::search(at + 1, data.end(), oid.begin(), oid.end()), ++moved)
    at[length - 1] ^= 0x01;
  // Without a changed identifier, the key would be readable and the test would prove nothing.
  ASSERT_GT(moved, 0);
  TTlCertificate certificate;
  // Outside the try block: loading the certificate has to succeed, and the error belongs to
  // GetKey.
  certificate.SetRawData(nullptr, nullptr, data);
  // The second round is the point of the test: a key kept from the first failure would be returned
  // here.
  for (int look = 0; look < 2; ++look) {
    SCOPED_TRACE(look);
    try {
      (void)certificate.GetKey();
      ADD_FAILURE() << "a key was returned";
    } catch (const ETlError& e) {
      EXPECT_EQ(TTlErrorCode::seUnknownMGFId, e.ErrorCode);
      EXPECT_NE(e.Message.find("\"PSS Key Probe\""), std::string::npos) << e.Message;
    }
  }
}

// The issuer of a certificate is often a root of the store every check shares, verified
// against from every thread that checks: the verification reads its key and leaves it as
// it was, whatever RSASSA-PSS parameters the signature names. Two certificates signed by
// one RSA key under parameters that differ in every field, each verified by a thread of its
// own against the same issuer object.
TEST(TlCertificateInterop, OneIssuerVerifiesTwoPssParameterSetsFromTwoThreads) {
  test::TTempDir dir;
  const std::string ca = (Fixtures() / "certs" / "leaf-rsa.pem").string();
  const std::string caKey = (Fixtures() / "certs" / "leaf-rsa.key").string();
  // Hash, salt length and mask hash all differ, so parameters leaking from one verification into
  // the other would make a signature fail.
  const char* parameterSets[] = {
      "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256",
      "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha1",
  };
  std::vector<std::unique_ptr<TTlCertificate>> signedCertificates;
  for (const char* options : parameterSets) {
    const std::string n = std::to_string(signedCertificates.size());
    const std::string key = (dir.Path() / (n + ".key")).string(), csr = (dir.Path() / (n + ".csr")).string();
    const std::string pem = (dir.Path() / (n + ".pem")).string();
    (void)test::RunCommand("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key +
                           " -subj /CN=signed-" + n + " -out " + csr + " 2>/dev/null");
    (void)test::RunCommand("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + caKey +
                           " -set_serial 1 -days 1 " + options + " -out " + pem + " 2>/dev/null");
    auto certificate = std::make_unique<TTlCertificate>();
    size_t position = 0;
    certificate->ImportFrom(ToBytes(test::ReadFile(pem)), position);
    // Makes sure openssl really signed with PSS; otherwise the parameters would play no part in
    // the test.
    ASSERT_EQ(pmPSS, certificate->GetSignatureAlgorithm().PaddingMode);
    signedCertificates.push_back(std::move(certificate));
  }
  std::unique_ptr<TTlCertificate> issuer = LoadFixture("leaf-rsa.pem");
  // A reference into the issuer's key, so settings() reads the current values at each call, while
  // before holds a copy made as text.
  const TTlPSSParams& own = issuer->GetKey().PSSParams();
  const auto settings = [&] {
    return Format("hash %d, mask hash %d, salt %d, trailer %d",
                  {static_cast<int>(own.HashAlgorithm), static_cast<int>(own.MGFHashAlgorithm), own.SaltLength,
                   own.TrailerField});
  };
  const std::string before = settings();
  // First one after the other: this shows that both signatures are good and leave the key alone,
  // so a failure further down comes from running at the same time.
  for (auto& certificate : signedCertificates) {
    EXPECT_TRUE(certificate->CheckSignature(*issuer));
    EXPECT_EQ(before, settings());
  }
  constexpr int kRounds = 2000;
  // Each thread counts itself in and waits for the other, so that the rounds overlap. The 2 in the
  // wait has to equal the number of threads, or they would spin forever.
  std::atomic<int> ready{0};
  std::array<std::atomic<int>, 2> failures{};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < signedCertificates.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        if (!signedCertificates[t]->CheckSignature(*issuer)) ++failures[t];
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures[0]);
  EXPECT_EQ(0, failures[1]);
}

TEST(TlCertificateInterop, OurEncryptionDecryptsWithOpenSslAndOurSignaturesVerifyThere) {
  test::TTempDir dir;
  std::unique_ptr<TTlCertificate> certificate = LoadFixture("leaf-rsa.pem");
  const std::string keyFile = (Fixtures() / "certs" / "leaf-rsa.key").string();
  const TBytes premaster(48, 0x03);
  // OAEP is used with no hash named, so openssl applies its default, SHA-1, and our encryption has
  // to use the same.
  for (const auto& [padding, options] : {std::pair{pmPKCS1Encryption, std::string()},
                                         std::pair{pmOAEP, std::string(" -pkeyopt rsa_padding_mode:oaep")}}) {
    SCOPED_TRACE(options);
    const auto cipher = dir.Path() / "cipher.bin";
    WriteFile(cipher, certificate->GetKey().Encrypt(premaster, padding));
    // od -v is needed because all 48 bytes are equal: without it, repeated lines would be folded
    // into "*". With blanks and newlines removed, 96 hex digits remain.
    const std::string plain = test::RunCommand("openssl pkeyutl -decrypt -inkey " + keyFile + options + " -in " +
                                               cipher.string() + " | od -An -tx1 -v | tr -d ' \\n'");
    EXPECT_EQ(BytesToHexStr(premaster), plain);
  }
  // Our private-key signatures, checked by openssl against the certificate's key.
  const auto der = dir.Path() / "key.der";
  (void)test::RunCommand("openssl rsa -traditional -in " + keyFile + " -outform DER -out " + der.string() + " 2>/dev/null");
  // The -traditional option above writes the bare PKCS#1 key instead of wrapping it in PKCS#8, and
  // that is the form loaded here.
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(ToBytes(test::ReadFile(der)), 0, TTlAsymmetricAlgorithm::aaRSA, false);
  const TBytes message = ToBytes("signed by us");
  const auto messageFile = dir.Path() / "m.bin";
  WriteFile(messageFile, message);
  const auto pub = dir.Path() / "pub.pem";
  (void)test::RunCommand("openssl x509 -in " + (Fixtures() / "certs" / "leaf-rsa.pem").string() +
                         " -noout -pubkey > " + pub.string());
  // Has to agree with the PSS options below: the salt length is named there, and the mask hash,
  // which is not, defaults in openssl to the signature's digest, SHA-256.
  key.PSSParams().MGFHashAlgorithm = haSHA256;
  key.PSSParams().SaltLength = 32;
  for (const auto& [padding, options] :
       {std::pair{pmPKCS1Signature, std::string()},
        std::pair{pmPSS, std::string(" -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32")}}) {
    SCOPED_TRACE(options);
    const auto sig = dir.Path() / "sig.bin";
    WriteFile(sig, key.Sign(message, haSHA256, padding));
    // The verdict is read from the printed text, so a command that fails to run counts as a failed
    // verification too.
    EXPECT_NE(std::string::npos,
              test::RunCommand("openssl dgst -sha256" + options + " -verify " + pub.string() + " -signature " +
                               sig.string() + " " + messageFile.string())
                  .find("Verified OK"));
  }
}

}  // namespace
}  // namespace orv
