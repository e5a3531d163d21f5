/*
 * Tests a compiler that binds DER to written ASN.1 descriptions and builds DER back from a tree of
 * values, mostly by comparing it with what the openssl command line reports or writes for the same
 * data. Reading takes Parse with input and then the getters; building takes Parse without input,
 * then the setters, then Build. ExpectMatchesOpenSsl compares positions and
 * ExpectRebuildsFromValues compares rebuilt bytes, and ExpectSchema runs both over keys, messages
 * and PKCS #12 files that one shell script creates for a whole suite. The later tests feed
 * hand-made octets, schema texts and single values to pin down what is accepted, refused or
 * thrown. The openssl program has to be runnable from the shell, and a few expected values come
 * from Python.
 */
#include "tls/certificates/TlASN1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <ctime>

#include "base/Base.Exception.h"
#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"
#include "tls/foundation/TlBase64.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using enum TTlASN1Description;
using enum TTlASN1DataType;

// This path is present on some Linux systems only, so its users test for the file first; without
// it the certificate tests run on the fixtures alone.
constexpr const char* kCABundle = "/etc/ssl/certs/ca-certificates.crt";

// The path comes from __FILE__, so the fixtures are looked up beside the source as it was named at
// compile time. The source tree must still be there when the tests run.
std::filesystem::path FixtureDir() {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "asn1";
}

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

std::string Hex(const TBytes& b) { return BytesToHex(b.data(), b.size(), true); }

// Hexadecimal pairs; blanks between them are for reading only.
TBytes FromHex(std::string_view text) {
  std::string hex;
  for (char c : text) {
    // Only the space character is dropped. Other characters that are not hexadecimal digits stay
    // in and reach std::stoi below.
    if (c != ' ') hex += c;
  }
  TBytes out;
  // The condition i + 1 < size takes whole pairs, so a single digit left at the end is dropped.
  // "30 03" becomes "3003" and gives the octets 0x30 and 0x03.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string PackedIp(const std::string& address) {
  return UpperCase(Trim(test::RunCommand(test::kPython + " -c \"import ipaddress; print(ipaddress.ip_address('" + address +
                                         "').packed.hex())\"")));
}

// Keeps blanks and shell characters in an argument, as in "PRINTABLESTRING:Printable 1", together
// as one word. The text itself must hold no single quote, since that would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// DER made by openssl from a one-line ASN1_generate_nconf text ("INTEGER:128").
TBytes OpenSslDer(const std::string& genstr) {
  test::TTempDir dir;
  const auto out = dir.Path() / "out.der";
  (void)test::RunCommand("openssl asn1parse -genstr " + Quote(genstr) + " -noout -out " + out.string());
  return ToBytes(test::ReadFile(out));
}

// DER made by openssl from an ASN1_generate_nconf configuration.
TBytes OpenSslDerConf(const std::string& conf) {
  test::TTempDir dir;
  const auto cnf = dir.Path() / "gen.cnf";
  const auto out = dir.Path() / "out.der";
  // The stream is a temporary destroyed at the end of this statement, which flushes and closes the
  // file before openssl opens it.
  std::ofstream(cnf) << conf;
  (void)test::RunCommand("openssl asn1parse -genconf " + cnf.string() + " -noout -out " + out.string());
  return ToBytes(test::ReadFile(out));
}

// The content octets of a single DER element.
TBytes ContentOf(const TBytes& der) {
  // Position 1 assumes an identifier of one octet, so this does not suit tags numbered 31 and
  // above, whose identifiers go on.
  size_t pos = 1;
  size_t length = der.at(pos++);
  // With the top bit set, the low seven bits tell how many length octets follow, highest first: 82
  // 01 2C gives n = 2 and a length of 0x012C = 300. A header cut short makes at() throw. An
  // indefinite length, 0x80, gives n = 0 and so an empty result, which means callers pass elements
  // of definite length.
  if (length & 0x80) {
    const size_t n = length & 0x7F;
    length = 0;
    for (size_t k = 0; k < n; ++k) length = (length << 8) | der.at(pos++);
  }
  // Octets after the element are left out. The content must lie wholly inside der, because the
  // range is formed from the stated length. Applied repeatedly, this peels one wrapper at a time,
  // as the PKCS #12 test does.
  return TBytes(der.begin() + static_cast<std::ptrdiff_t>(pos), der.begin() + static_cast<std::ptrdiff_t>(pos + length));
}

std::vector<TBytes> LoadPemBundle(const std::string& path) {
  std::vector<TBytes> certs;
  const std::string text = test::ReadFile(path);
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  size_t at = 0;
  while ((at = text.find(begin, at)) != std::string::npos) {
    const size_t bodyStart = at + begin.size();
    const size_t bodyEnd = text.find(end, bodyStart);
    if (bodyEnd == std::string::npos) break;
    // The text between the marks still has its line ends, so the decoder is relied on to pass over
    // them.
    certs.push_back(TBase64::Decode(ToBytes(text.substr(bodyStart, bodyEnd - bodyStart))));
    // The search goes on behind the end mark, so no block is found twice. A begin mark with no end
    // mark after it stops the loop above, and the certificates collected so far are returned.
    at = bodyEnd + end.size();
  }
  return certs;
}

// Name goes into the failure trace. Its "bundle#" prefix is also what
// MatchTheSchemaAtOpenSslPositions counts, so the two places must change together.
struct TCertCase {
  std::string Name;
  TBytes Der;
};

std::vector<TCertCase> AllCertificates() {
  std::vector<TCertCase> cases;
  if (std::filesystem::exists(kCABundle)) {
    int n = 0;
    // The vector returned by LoadPemBundle lives until the loop ends, so its elements can be bound
    // by reference and moved out rather than copied.
    for (TBytes& der : LoadPemBundle(kCABundle)) cases.push_back({"bundle#" + std::to_string(n++), std::move(der)});
  }
  // The order of directory entries is unspecified, so no test may depend on the order of the
  // cases. A missing fixture directory makes the iterator throw.
  for (const auto& entry : std::filesystem::directory_iterator(FixtureDir())) {
    if (entry.path().extension() == ".der") {
      cases.push_back({entry.path().filename().string(), ToBytes(test::ReadFile(entry.path()))});
    }
  }
  return cases;
}

// One line of "openssl asn1parse -i": header and content length at an offset.
struct TAsn1ParseEntry {
  int64_t HeaderLength = 0;
  int64_t Length = 0;
};

// Runs openssl over the octets and returns its elements keyed by offset, so that a bound element
// can be looked up by its own position.
std::map<int64_t, TAsn1ParseEntry> OpenSslStructure(const TBytes& der) {
  test::TTempDir dir;
  const auto file = dir.Path() / "c.der";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  const std::string out = test::RunCommand("openssl asn1parse -inform DER -i -in " + file.string());
  // Lines read "  <offset>:d=<depth>  hl=<header length> l=<length> ...".
  std::map<int64_t, TAsn1ParseEntry> entries;
  for (const std::string& l : SplitString(out, '\n')) {
    long long offset = 0, header = 0, length = 0;
    // The depth is read with %*d, which sscanf does not count, so a complete line yields 3. A line
    // such as "    4:d=1  hl=4 l= 800 cons: SEQUENCE" gives entries[4] = {4, 800}, the padding
    // being skipped by the conversions. Lines of another form, for example messages, yield fewer
    // and are left out.
    if (std::sscanf(l.c_str(), " %lld:d=%*d hl=%lld l=%lld", &offset, &header, &length) == 3)
      entries[offset] = {header, length};
  }
  return entries;
}

// Calls visit for every present element below e (array values included).
template <class F>
void Walk(const TTlLexemInfo& e, F&& visit) {
  // An absent element ends the descent, so nothing described below it is visited.
  if (e.GetIsNull()) return;
  // The parent is visited before its children. ExpectMatchesOpenSsl needs this order, because its
  // visit of an OCTET or BIT STRING adds the entries its children are then looked up in.
  visit(e);
  const auto* complex = dynamic_cast<const TTlComplexLexemInfo*>(&e);
  if (complex == nullptr) return;
  if (const auto* array = dynamic_cast<const TTlArrayLexemInfo*>(complex);
      array != nullptr && array->GetValueCount() > 0) {
    // The values are walked in place of the array's Items, which describe the form of one value
    // and hold no positions of their own. An array without values falls through to the last loop.
    for (int32_t k = 0; k < array->GetValueCount(); ++k) Walk(*array->GetValue(k), visit);
    return;
  }
  if (e.LexemData.DataType == dtChoice) {
    // Of a CHOICE only the alternative picked by ChoiceIndex holds data; a negative index means
    // that none was picked, and there is nothing further to visit.
    if (complex->ChoiceIndex >= 0) Walk(*complex->Items[complex->ChoiceIndex], visit);
    return;
  }
  for (const auto& item : complex->Items) Walk(*item, visit);
}

// Recognizes the node that groups the fields of one array value without a tag of its own: its
// parent is an array, it is not an array itself, and its header has size 0. openssl has no line
// for such a node, so it must not be looked up.
bool IsValueGroup(const TTlLexemInfo& e) {
  return e.Parent != nullptr && dynamic_cast<const TTlArrayLexemInfo*>(e.Parent) != nullptr &&
         dynamic_cast<const TTlArrayLexemInfo*>(&e) == nullptr && e.LexemData.HeaderSize == 0;
}

// Tells whether the content of e was looked into, as opposed to left as raw octets. An array whose
// description has Items counts even with no values, and a generic element counts even with no
// children. For both, an openssl element found inside but not bound is therefore reported and not
// excused as raw.
bool HasMatchedChildren(const TTlLexemInfo& e) {
  const auto* complex = dynamic_cast<const TTlComplexLexemInfo*>(&e);
  if (complex == nullptr) return false;
  if (const auto* array = dynamic_cast<const TTlArrayLexemInfo*>(complex))
    return array->GetValueCount() > 0 || !array->Items.empty();
  return !complex->Items.empty() || complex->Generic;
}

// A text form of a tree: names, types and positions of the present elements.
std::string Dump(const TTlLexemInfo& top) {
  std::string out;
  Walk(top, [&](const TTlLexemInfo& e) {
    // One line per element: name, type number, offset, header size and content size, as in
    // "Name/type@offset+header+size". Content is left out, so equal dumps speak for equal
    // structure and the bytes have to be compared separately.
    out += e.Name + "/" + std::to_string(int(e.LexemData.DataType)) + "@" + std::to_string(e.LexemData.Offset) + "+" +
           std::to_string(e.LexemData.HeaderSize) + "+" + std::to_string(e.LexemData.Size) + "\n";
  });
  return out;
}

// ---- Every real certificate matches, at the positions OpenSSL reports ---------------------

// Matches der with description: every element bound sits where "openssl asn1parse" puts one,
// with the same header and content length, and every element openssl reports is bound or
// lies inside content the description leaves raw. Strings the description opens (an
// OCTET or BIT STRING with a body) are read by openssl separately.
void ExpectMatchesOpenSsl(TTlASN1Description description, const TBytes& der) {
  TTlASN1Compiler compiler;
  ASSERT_TRUE(compiler.Parse(description, der));
  std::map<int64_t, TAsn1ParseEntry> expected = OpenSslStructure(der);
  std::set<int64_t> ours;
  std::vector<std::pair<int64_t, int64_t>> raw;  // content ranges we did not look into
  // An ASSERT that fails inside this lambda leaves only the current visit. The walk carries on
  // with the next element, so one run can report several mismatches.
  for (const auto& top : compiler.GetTree()->Items) Walk(*top, [&](const TTlLexemInfo& e) {
    // Neither kind of node has a line of its own to compare with: a value group has no header, and
    // a choice is checked through its chosen alternative, which Walk visits next.
    if (IsValueGroup(e) || e.IsChoice()) return;
    const TTlLexemData& d = e.LexemData;
    auto it = expected.find(d.Offset);
    ASSERT_NE(it, expected.end()) << e.Name << " at " << d.Offset;
    ours.insert(d.Offset);
    if (it->second.HeaderLength == d.HeaderSize) {
      EXPECT_EQ(it->second.Length, d.Size) << e.Name << " at " << d.Offset;
    } else {
      // An explicit tag: the outer header, then the inner element at once.
      ASSERT_LT(it->second.HeaderLength, d.HeaderSize) << e.Name;
      // An explicit tag is bound as one element with a joint header, while openssl lists two. For
      // A2 03 02 01 20 the bound header size is 4 and the size 1. openssl gives hl=2 at the offset
      // and, two octets on, another element with hl = 4 - 2 = 2 and l=1. Both offsets are
      // recorded, or the inner one would be reported below as not bound.
      const int64_t inner = d.Offset + it->second.HeaderLength;
      auto in = expected.find(inner);
      ASSERT_NE(in, expected.end()) << e.Name;
      EXPECT_EQ(in->second.HeaderLength, d.HeaderSize - it->second.HeaderLength) << e.Name;
      EXPECT_EQ(in->second.Length, d.Size) << e.Name;
      ours.insert(inner);
    }
    const bool opened = HasMatchedChildren(e) && (d.DataType == dtOctetString || d.DataType == dtBit);
    if (opened) {
      const int64_t skip = d.DataType == dtBit ? 1 : 0;  // the unused-bits octet
      // Offsets in the separate reading start at 0 and are shifted by this amount. A BIT STRING at
      // offset 100 with a header of 4 octets has its first inner element at 100 + 4 + 1 = 105.
      const int64_t first = d.Offset + d.HeaderSize + skip;
      const TBytes content(der.begin() + first, der.begin() + d.Offset + d.HeaderSize + d.Size);
      // These entries must be in the map before the children are visited, which holds because Walk
      // calls the visitor before it descends. They also take part in the final loop, so openssl
      // elements inside an opened string have to be bound as well.
      for (const auto& [offset, entry] : OpenSslStructure(content)) expected[first + offset] = entry;
    }
    // The range is half open, from the first content octet to just past the last. The element's
    // own offset is not in it, since the header has been checked above.
    if (!HasMatchedChildren(e)) raw.emplace_back(d.Offset + d.HeaderSize, d.Offset + d.HeaderSize + d.Size);
  });
  // The reverse check: without it a description that skips over an element would still pass, as
  // the visits above look only at what was bound.
  for (const auto& [offset, entry] : expected) {
    const bool insideRaw = std::any_of(raw.begin(), raw.end(), [&](const auto& r) {
      return offset >= r.first && offset < r.second;
    });
    EXPECT_TRUE(insideRaw || ours.contains(offset)) << "OpenSSL element at " << offset << " not bound";
  }
}

TEST(TlASN1Certificates, MatchTheSchemaAtOpenSslPositions) {
  const std::vector<TCertCase> cases = AllCertificates();
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  int bundle = 0;
  for (const TCertCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bundle += c.Name.starts_with("bundle#") ? 1 : 0;
    ExpectMatchesOpenSsl(asn1_CERTIFICATE_DESC, c.Der);
  }
  if (std::filesystem::exists(kCABundle)) {
    // Applies only where the bundle file exists. It catches a PEM reader that stops early and
    // leaves the loop with a handful of certificates.
    EXPECT_GT(bundle, 100);
  }
}

// Fills a tree for building with the values of a bound one, through the value setters.
void CopyInto(const TTlLexemInfo& src, TTlLexemInfo& dst) {
  // Both trees must come from the same description, since children are paired by index. An absent
  // source element is skipped, so it stays as the description set it up in dst.
  if (src.GetIsNull()) return;
  const auto* s = dynamic_cast<const TTlComplexLexemInfo*>(&src);
  auto* d = dynamic_cast<TTlComplexLexemInfo*>(&dst);
  // The type is tested on dst, which still has its described type; src may already have the type
  // found in the input, as a validity date bound as dtUTCTime does. The whole encoding is copied
  // because its tag is what records the type that was found.
  if (dst.LexemData.DataType == dtAny || dst.LexemData.DataType == dtSimpleChoice) {
    dst.SetEncodedData(src.GetEncodedData());
    return;
  }
  if (dst.LexemData.DataType == dtChoice) {
    // The alternative is chosen in dst first, then filled through the same index on both sides.
    // The index must not be negative here, since it selects from Items directly.
    d->ChoiceIndex = s->ChoiceIndex;
    CopyInto(*s->Items[s->ChoiceIndex], *d->Items[d->ChoiceIndex]);
    return;
  }
  if (const auto* sa = dynamic_cast<const TTlArrayLexemInfo*>(s)) {
    auto* da = dynamic_cast<TTlArrayLexemInfo*>(d);
    dst.SetAsBytes({});  // present even without values
    // The values have to exist before GetValue can hand them out. The group node of a value needs
    // no copying of its own, so only its Items are filled, pairwise.
    da->SetValueCount(sa->GetValueCount());
    for (int32_t k = 0; k < sa->GetValueCount(); ++k) {
      const auto& sv = *static_cast<const TTlComplexLexemInfo*>(sa->GetValue(k));
      auto& dv = *static_cast<TTlComplexLexemInfo*>(da->GetValue(k));
      for (size_t j = 0; j < sv.Items.size(); ++j) CopyInto(*sv.Items[j], *dv.Items[j]);
    }
    return;
  }
  if (s != nullptr && !s->Items.empty()) {
    // Present with the children as content (a BIT STRING's unused-bits octet comes with them).
    dst.Flags.Exclude(TTlLexemFlag::IsNull);
    dst.SetParentNotNulls();
    for (size_t j = 0; j < s->Items.size(); ++j) CopyInto(*s->Items[j], *d->Items[j]);
    return;
  }
  const std::span<const uint8_t> bound = TTlASN1Reader::Content(src.GetStream(), src.LexemData);
  const TBytes content(bound.begin(), bound.end());
  switch (src.LexemData.DataType) {
    case dtInteger:
      // SetAsBigInteger takes a magnitude and puts a zero octet in front when the top bit is set,
      // so content 00 E3 4F is read as E3 4F and written as 00 E3 4F again. Content starting at
      // 0x80 or above is negative: FF would come back as 00 FF, so it is copied octet for octet.
      if (!content.empty() && content[0] < 0x80) {
        dst.SetAsBigInteger(src.GetAsBigInteger());
      } else {
        dst.SetAsBytes(content);
      }
      break;
    case dtObjectIdentifier:
      // Passing through the dotted text runs both the decoder and the encoder for object
      // identifiers.
      dst.SetAsOID(src.GetAsOID());
      break;
    case dtBit:
      // SetAsBytes writes an unused-bits octet of 0 before the data, and GetAsBytes leaves that
      // octet out, so this pair suits whole octets only. A key usage of 03 02 05 A0 has five
      // unused bits and would turn into 00 A0; such strings are copied with their encoding.
      if (!content.empty() && content[0] == 0) {
        dst.SetAsBytes(src.GetAsBytes());
      } else {
        dst.SetEncodedData(src.GetEncodedData());
      }
      break;
    case dtNull:
      break;
    // Strings, times and other leaf types take their content octets unchanged.
    default:
      dst.SetAsBytes(content);
      break;
  }
}

// A tree for building filled with the values of the bound der gives der again, and der
// read back binds the same way.
void ExpectRebuildsFromValues(TTlASN1Description description, const TBytes& der) {
  TTlASN1Compiler parsed;
  ASSERT_TRUE(parsed.Parse(description, der));
  TTlASN1Compiler built;
  // Parse without input gives the described tree with no data bound, ready for the setters and
  // Build.
  ASSERT_TRUE(built.Parse(description));
  CopyInto(*parsed.GetRoot(), *built.GetRoot());
  // Descriptions of several top-level elements have them all in the root.
  for (size_t i = 1; i < parsed.GetTree()->Items.size(); ++i) {
    // GetRoot stands for the first top-level element, copied above, so the loop starts at 1. An
    // attribute type followed by its value is such a description with two of them.
    CopyInto(*parsed.GetTree()->Items[i], *built.GetTree()->Items[i]);
  }
  const TBytes rebuilt = built.Build();
  ASSERT_EQ(Hex(der), Hex(rebuilt));
  TTlASN1Compiler again;
  ASSERT_TRUE(again.Parse(description, rebuilt));
  for (size_t i = 0; i < parsed.GetTree()->Items.size(); ++i) {
    EXPECT_EQ(Dump(*parsed.GetTree()->Items[i]), Dump(*again.GetTree()->Items[i]));
  }
}

TEST(TlASN1Certificates, BuildFromValuesGivesTheSameBytesAndTree) {
  for (const TCertCase& c : AllCertificates()) {
    SCOPED_TRACE(c.Name);
    ExpectRebuildsFromValues(asn1_CERTIFICATE_DESC, c.Der);
  }
}

TEST(TlASN1Certificates, ExtensionsBuildBackToTheirBytes) {
  // Maps the OID of an extension to the description of its body. Both alternative name extensions,
  // ending in 17 and 18, have the same form and share one description.
  const std::map<std::string, TTlASN1Description> descriptions = {
      {"2.5.29.14", asn1_SUBJECT_KEY_ID_EXTENSION_DESC},
      {"2.5.29.15", asn1_KEY_USAGE_EXTENSION_DESC},
      {"2.5.29.17", asn1_ALTERNATIVE_NAME_EXTENSION_DESC},
      {"2.5.29.18", asn1_ALTERNATIVE_NAME_EXTENSION_DESC},
      {"2.5.29.19", asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC},
      {"2.5.29.31", asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC},
      {"2.5.29.32", asn1_CERTIFICATE_POLICIES_EXTENSION_DESC},
      {"2.5.29.33", asn1_POLICY_MAPPINGS_EXTENSION_DESC},
      {"2.5.29.35", asn1_AUTHORITY_KEY_ID_EXTENSION_DESC},
      {"2.5.29.37", asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC},
      {"1.3.6.1.5.5.7.1.1", asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC},
      {"1.3.6.1.5.5.7.1.11", asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC},
  };
  std::set<std::string> seen;
  for (const TCertCase& c : AllCertificates()) {
    TTlASN1Compiler cert;
    ASSERT_TRUE(cert.Parse(asn1_CERTIFICATE_DESC, c.Der));
    const TTlLexemInfo* extensions = cert.GetValueByName("Extensions");
    for (int32_t i = 0; i < extensions->GetValueCount(); ++i) {
      const std::string oid = extensions->GetValue(i)->GetValueByName("ExtnID")->GetAsOID();
      auto it = descriptions.find(oid);
      // Extensions outside the map are passed over without a failure; the count at the end guards
      // against passing over too many.
      if (it == descriptions.end()) continue;
      SCOPED_TRACE(c.Name + " " + oid);
      seen.insert(oid);
      // The value of an extension is an OCTET STRING whose content is a DER encoding of its own,
      // so it is bound by a second compiler with the description for that OID.
      const TBytes value = extensions->GetValue(i)->GetValueByName("ExtnValue")->GetAsBytes();
      TTlASN1Compiler parsed;
      ASSERT_TRUE(parsed.Parse(it->second, value));
      TTlASN1Compiler built;
      ASSERT_TRUE(built.Parse(it->second));
      // Only the root is copied, which is enough for a description with a single top-level
      // element. One with more would need the loop over the tree that ExpectRebuildsFromValues
      // has.
      CopyInto(*parsed.GetRoot(), *built.GetRoot());
      EXPECT_EQ(Hex(value), Hex(built.Build()));
    }
  }
  // At least 10 of the 12 extension kinds in the map have to occur in the certificates, or the
  // comparison above would have tested too little.
  EXPECT_GE(seen.size(), 10u);
}

TEST(TlASN1Certificates, RsaKeyFieldsEqualOpenSsl) {
  for (const char* name : {"rsa2048-sha256.der", "rsa1024-sha1.der"}) {
    SCOPED_TRACE(name);
    const auto path = FixtureDir() / name;
    TTlASN1Compiler cert;
    ASSERT_TRUE(cert.Parse(asn1_CERTIFICATE_DESC, ToBytes(test::ReadFile(path))));
    const TTlLexemInfo* spki = cert.GetValueByName("SubjectPublicKeyInfo");
    TTlASN1Compiler key;
    // GetAsBytes on the BIT STRING drops the unused-bits octet, so what remains begins at the
    // inner RSA key SEQUENCE and can be parsed directly.
    ASSERT_TRUE(key.Parse(asn1_RSA_PUBLIC_KEY_PKCS1_DESC, spki->GetValueByName("SubjectPublicKey")->GetAsBytes()));
    const std::string modulus = test::RunCommand("openssl x509 -inform DER -noout -modulus -in " + path.string());
    // The modulus has its top bit set and is encoded with a leading zero octet, which openssl does
    // not print. GetAsBigInteger leaves it out too, so the two texts agree, apart from the line
    // end added here.
    EXPECT_EQ("Modulus=" + Hex(key.GetValueByName("PubMod")->GetAsBigInteger()) + "\n", modulus);
    EXPECT_EQ(65537, key.GetValueByName("PubExp")->GetAsInteger());
    const std::string serial = test::RunCommand("openssl x509 -inform DER -noout -serial -in " + path.string());
    EXPECT_EQ("serial=" + Hex(cert.GetValueByName("SerialNumber")->GetAsBigInteger()) + "\n", serial);
  }
}

TEST(TlASN1Certificates, ValidityAndVersion) {
  struct Row {
    const char* File;
    TTlASN1DataType NotAfterType;
    bool HasVersion;
  };
  // The three rows cover the two time types and a version 1 certificate. RFC 5280 uses UTCTime
  // through 2049 and GeneralizedTime from 2050 on, so the type found for NotAfter depends on the
  // date.
  for (const Row& row : {Row{"rsa2048-sha256.der", dtUTCTime, true}, Row{"rsa2048-gentime.der", dtGeneralizedTime, true},
                         Row{"ec-p256-v1.der", dtUTCTime, false}}) {
    SCOPED_TRACE(row.File);
    const auto path = FixtureDir() / row.File;
    TTlASN1Compiler cert;
    ASSERT_TRUE(cert.Parse(asn1_CERTIFICATE_DESC, ToBytes(test::ReadFile(path))));
    const TTlLexemInfo* notAfter = cert.GetValueByName("NotAfter");
    EXPECT_EQ(row.NotAfterType, notAfter->GetDataType());
    const std::string end = test::RunCommand("openssl x509 -inform DER -noout -enddate -dateopt iso_8601 -in " + path.string());
    // "notAfter=2036-12-10 08:49:44Z"
    EXPECT_EQ("notAfter=" + FormatSqlDateTime(notAfter->GetAsDateTime()) + "Z\n", end);
    // Version 1 is the default and DER leaves defaults out, so the element is absent and not 0 in
    // such a certificate.
    EXPECT_EQ(!row.HasVersion, cert.GetValueByName("Version")->GetIsNull());
    EXPECT_FALSE(cert.GetValueByName("SerialNumber")->GetIsNull());
    if (row.HasVersion) {
      // The encoded number is one less than the version, so 2 means version 3, the version that
      // brings extensions.
      EXPECT_EQ(2, cert.GetValueByName("Version")->GetAsInteger());
    }
    EXPECT_EQ(row.HasVersion, !cert.GetValueByName("Extensions")->GetIsNull());
  }
}

// ---- Extension bodies of the generated certificate ----------------------------------------

class TlASN1Extensions : public ::testing::Test {
protected:
  // Runs before each test of the fixture, so each has a freshly bound certificate. When an ASSERT
  // fails here, GoogleTest does not run the test body.
  void SetUp() override {
    FDer = ToBytes(test::ReadFile(FixtureDir() / "rsa2048-sha256.der"));
    ASSERT_TRUE(FCert.Parse(asn1_CERTIFICATE_DESC, FDer));
  }
  // The ExtnValue content of the extension with that OID.
  TBytes Extension(const std::string& oid, bool* critical = nullptr) {
    const TTlLexemInfo* exts = FCert.GetValueByName("Extensions");
    for (int32_t i = 0; i < exts->GetValueCount(); ++i) {
      const TTlLexemInfo* e = exts->GetValue(i);
      if (e->GetValueByName("ExtnID")->GetAsOID() == oid) {
        if (critical != nullptr) {
          // The flag defaults to FALSE and is then left out of the encoding, so an absent element
          // has to count as not critical before the value is asked for.
          const TTlLexemInfo* c = e->GetValueByName("Critical");
          *critical = !c->GetIsNull() && c->GetAsBoolean();
        }
        return e->GetValueByName("ExtnValue")->GetAsBytes();
      }
    }
    // ASSERT macros need a function returning void, so the failure is recorded without leaving.
    // The empty result then fails the caller's own Parse assertion; critical keeps the value the
    // caller gave it.
    ADD_FAILURE() << "no extension " << oid;
    return {};
  }
  TBytes FDer;
  TTlASN1Compiler FCert;
};

TEST_F(TlASN1Extensions, SubjectAlternativeNames) {
  TTlASN1Compiler san;
  ASSERT_TRUE(san.Parse(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, Extension("2.5.29.17")));
  const TTlLexemInfo* names = san.GetValueByName("GeneralNames");
  std::vector<std::string> texts;
  for (int32_t i = 0; i < names->GetValueCount(); ++i) {
    // LexemByName returns the CHOICE node itself, and GetChoiceLexem goes on to the alternative
    // that matched, whose Name tells which form of name it is. GetValueByName would lead straight
    // to the alternative.
    TTlLexemInfo* name = names->GetValue(i)->LexemByName("Name");
    TTlLexemInfo* chosen = name->GetChoiceLexem();
    std::string text = chosen->Name + "=";
    if (chosen->Name == "IPAddress") {
      text += Hex(chosen->GetAsBytes());
    } else if (chosen->Name == "OtherName") {
      const TTlLexemInfo* value = chosen->GetValueByName("Value");
      // The open value sits under a tag that has no type of its own and is reported as
      // dtPrintableString, although it holds a UTF8String. Its bytes are the complete inner
      // element with tag and length, which is why the expected text uses the whole output of
      // OpenSslDer and not just its content.
      EXPECT_EQ(dtPrintableString, value->GetDataType());
      text += chosen->GetValueByName("TypeId")->GetAsOID() + ";" + Hex(value->GetAsBytes());
    } else if (chosen->Name == "DirectoryName") {
      // A directory name is an array of name parts, so its count stands for it here; the fixture
      // has two.
      text += std::to_string(chosen->GetValueCount());
    } else if (chosen->Name == "RegisteredID") {
      text += chosen->GetAsOID();
    } else {
      text += chosen->GetAsString();
    }
    texts.push_back(text);
  }
  // The names must come out in the order they have in the encoding, as the two vectors are
  // compared element by element.
  const std::vector<std::string> expected = {
      "DNSName=test.example",
      "DNSName=*.test.example",
      "IPAddress=" + PackedIp("192.0.2.1"),
      "IPAddress=" + PackedIp("2001:db8::1"),
      "Rfc822Name=admin@example.org",
      "URL=https://test.example/path",
      "RegisteredID=1.2.3.4.5",
      "OtherName=1.3.6.1.4.1.311.20.2.3;" + Hex(OpenSslDer("UTF8:user@example.org")),
      "DirectoryName=2",
  };
  EXPECT_EQ(expected, texts);
}

TEST_F(TlASN1Extensions, ConstraintsUsagesAndIdentifiers) {
  bool critical = false;
  TTlASN1Compiler bc;
  ASSERT_TRUE(bc.Parse(asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC, Extension("2.5.29.19", &critical)));
  EXPECT_TRUE(critical);
  EXPECT_TRUE(bc.GetValueByName("CA")->GetAsBoolean());
  // The path length is only meaningful next to a true CA flag, so both are read from the same
  // extension.
  EXPECT_EQ(2, bc.GetValueByName("Len")->GetAsInteger());

  TTlASN1Compiler ku;
  ASSERT_TRUE(ku.Parse(asn1_KEY_USAGE_EXTENSION_DESC, Extension("2.5.29.15")));
  EXPECT_EQ(dtBit, ku.GetValueByName("Data")->GetDataType());

  TTlASN1Compiler eku;
  ASSERT_TRUE(eku.Parse(asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC, Extension("2.5.29.37")));
  const TTlLexemInfo* usage = eku.GetValueByName("Usage");
  std::vector<std::string> oids;
  for (int32_t i = 0; i < usage->GetValueCount(); ++i) oids.push_back(usage->GetValue(i)->GetValueByName("ID")->GetAsOID());
  const std::vector<std::string> expectedOids = {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.3",
                                                 "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.8", "1.3.6.1.5.5.7.3.9"};
  EXPECT_EQ(expectedOids, oids);

  TTlASN1Compiler ski;
  ASSERT_TRUE(ski.Parse(asn1_SUBJECT_KEY_ID_EXTENSION_DESC, Extension("2.5.29.14")));
  TTlASN1Compiler aki;
  ASSERT_TRUE(aki.Parse(asn1_AUTHORITY_KEY_ID_EXTENSION_DESC, Extension("2.5.29.35")));
  // The certificate is its own issuer, so the authority key identifier repeats the subject key
  // identifier, and the serial number given there is that of the certificate itself.
  EXPECT_EQ(Hex(ski.GetValueByName("Data")->GetAsBytes()), Hex(aki.GetValueByName("KeyID")->GetAsBytes()));
  EXPECT_FALSE(aki.GetValueByName("Issuer")->GetIsNull());
  EXPECT_EQ(Hex(FCert.GetValueByName("SerialNumber")->GetAsBytes()), Hex(aki.GetValueByName("SerialNumber")->GetAsBytes()));
}

TEST_F(TlASN1Extensions, DistributionPointsAccessAndPolicies) {
  TTlASN1Compiler crl;
  ASSERT_TRUE(crl.Parse(asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC, Extension("2.5.29.31")));
  const TTlLexemInfo* full = crl.GetValueByName("FullName");
  ASSERT_EQ(2, full->GetValueCount());
  EXPECT_EQ("http://crl.example/a.crl", full->GetValue(0)->GetValueByName("Name")->GetAsString());
  EXPECT_EQ("ldap://crl.example/cn=a", full->GetValue(1)->GetValueByName("Name")->GetAsString());

  TTlASN1Compiler aia;
  ASSERT_TRUE(aia.Parse(asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC, Extension("1.3.6.1.5.5.7.1.1")));
  const TTlLexemInfo* access = aia.GetValueByName("AuthorityInfoAccess");
  ASSERT_EQ(2, access->GetValueCount());
  EXPECT_EQ("1.3.6.1.5.5.7.48.1", access->GetValue(0)->GetValueByName("AccessMethod")->GetAsOID());
  EXPECT_EQ("http://ocsp.example/", access->GetValue(0)->GetValueByName("AccessLocation")->GetAsString());
  EXPECT_EQ("http://ca.example/ca.der", access->GetValue(1)->GetValueByName("AccessLocation")->GetAsString());

  TTlASN1Compiler policies;
  ASSERT_TRUE(policies.Parse(asn1_CERTIFICATE_POLICIES_EXTENSION_DESC, Extension("2.5.29.32")));
  const TTlLexemInfo* list = policies.GetValueByName("Policies");
  ASSERT_EQ(2, list->GetValueCount());
  EXPECT_EQ("2.23.140.1.2.1", list->GetValue(0)->GetValueByName("Identifier")->GetAsOID());
  // The first policy has no qualifiers, and the optional element must show as absent and not as an
  // empty list.
  EXPECT_TRUE(list->GetValue(0)->GetValueByName("Qualifiers")->GetIsNull());
  const TTlLexemInfo* qualifiers = list->GetValue(1)->GetValueByName("Qualifiers");
  ASSERT_EQ(2, qualifiers->GetValueCount());
  EXPECT_EQ("https://cps.example/", qualifiers->GetValue(0)->GetValueByName("Qualifier")->GetAsString());
  const TTlLexemInfo* notice = qualifiers->GetValue(1)->GetValueByName("Qualifier");
  // GetValueByName has stepped through the CHOICE, so the name seen is that of the alternative,
  // not "Qualifier".
  EXPECT_EQ("UserNotice", notice->Name);
  EXPECT_EQ("Explicit notice text", notice->GetValueByName("ExplicitText")->GetAsString());
  EXPECT_EQ("Orvanta Test", notice->GetValueByName("Organization")->GetAsString());
  EXPECT_EQ(3, notice->GetValueByName("NoticeNumbers")->GetValueCount());
}

// ---- Edge cases of matching ------------------------------------------------------------------

TEST(TlASN1Matching, LenientAndStrictCases) {
  const TBytes cert = ToBytes(test::ReadFile(FixtureDir() / "ec-p256.der"));
  TBytes trailing = cert;
  trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
  struct Row {
    const char* What;
    TTlASN1Description Description;
    TBytes Input;
    bool Matches;
  };
  // Lengths decide many rows. "3009 020101 020102 020103" holds three INTEGERs where two are
  // described, and the third is tolerated. "3010 020101 020101" claims 16 octets with 6 present,
  // and "3006 020501020101" has an inner length of 5 with 4 octets left; neither matches. In "3080
  // 8280 0000 0000" a primitive string has an indefinite length, which only constructed elements
  // may have.
  const Row rows[] = {
      {"empty input, mandatory certificate", asn1_CERTIFICATE_DESC, {}, false},
      {"one octet", asn1_CERTIFICATE_DESC, {0x30}, false},
      {"trailing octets are ignored", asn1_CERTIFICATE_DESC, trailing, true},
      {"more elements than described", asn1_EC_SIGN_DESC, FromHex("3009020101020102020103"), true},
      {"BOOLEAN of two octets", asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC, FromHex("30040102FFFF"), false},
      {"BOOLEAN of one octet", asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC, FromHex("30030101FF"), true},
      {"INTEGER of no octets", asn1_EC_SIGN_DESC, FromHex("300502000201 01"), false},
      {"NULL with content", asn1_ATTR_AND_VALUE_DESC, FromHex("0603550403 050100"), false},
      {"NULL without content", asn1_ATTR_AND_VALUE_DESC, FromHex("0603550403 0500"), true},
      {"wrong universal type", asn1_EC_SIGN_DESC, FromHex("3006040101020101"), false},
      {"length beyond the container", asn1_EC_SIGN_DESC, FromHex("3006020501020101"), false},
      {"outer length beyond the input", asn1_EC_SIGN_DESC, FromHex("3010020101020101"), false},
      {"indefinite SEQUENCE with end mark", asn1_EC_SIGN_DESC, FromHex("308002010102010100 00"), true},
      {"indefinite SEQUENCE without end mark", asn1_EC_SIGN_DESC, FromHex("3080020101020101 0101"), false},
      {"indefinite string", asn1_ALTERNATIVE_NAME_EXTENSION_DESC, FromHex("3080 8280 0000 0000"), false},
      {"CHOICE without a matching alternative", asn1_ALTERNATIVE_NAME_EXTENSION_DESC, FromHex("3003 8901 41"), false},
      {"ANY of an unknown universal type", asn1_ATTR_AND_VALUE_DESC, FromHex("0603550403 0901 41"), true},
      {"missing mandatory second child", asn1_EC_SIGN_DESC, FromHex("3003020101"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TTlASN1Compiler compiler;
    // The rows are inputs that Parse answers with true or false. Inputs for which it throws are in
    // MalformedDerNeverCrashes, since an exception here would end the loop.
    EXPECT_EQ(row.Matches, compiler.Parse(row.Description, row.Input));
  }
}

// A tag and a definite length around content.
TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out{tag};
  // Lengths below 0x80 fit in one octet; larger ones take 0x82 and two octets, so 300 becomes 82
  // 01 2C. Content of 128 to 255 octets gets two octets as well, 200 being 82 00 C8. Content must
  // not exceed 65535 octets, or the higher bits of its size are lost.
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size())});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A tag of indefinite length around content, closed by end-of-contents octets.
TBytes Indefinite(uint8_t tag, const TBytes& content) {
  TBytes out{tag, 0x80};
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), {0x00, 0x00});
  return out;
}

// Joins encodings end to end, so several elements can be given as the content of one tag.
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What a matched element shows of itself: its name, and for a structure the names of the
// elements present in it.
std::string Shown(const TTlLexemInfo& e) {
  std::string out = e.Name;
  const auto* complex = dynamic_cast<const TTlComplexLexemInfo*>(&e);
  // A leaf and an array show only their name. This is why a directoryName appears as
  // "DirectoryName" in the rows below while an otherName lists its fields in brackets.
  if (complex == nullptr || dynamic_cast<const TTlArrayLexemInfo*>(&e) != nullptr) return out;
  out += "[";
  // The blank goes in front of each name but the first, which follows the bracket directly:
  // "EdiPartyName[NameAssigner PartyName]".
  for (const auto& item : complex->Items)
    if (!item->GetIsNull()) out += (out.back() == '[' ? "" : " ") + item->Name;
  return out + "]";
}

// An explicit tag holds exactly one element, of the type it describes; one around open
// content (an otherName's value, an ediPartyName's parts) one element of any type. A tag
// that holds none, one of another type, or is written primitive does not match; what a
// tag holds after its element departs from the structure and is never read as the next
// element. Each name list ends with a dNSName, which a tag holding more than its element
// would take in itself, or leave to be read as the next name.
TEST(TlASN1Matching, ExplicitTagsHoldExactlyOneElement) {
  const TBytes oid = Tlv(0x06, {0x2a, 0x03, 0x04});
  const TBytes text = Tlv(0x0c, {'v'});
  const TBytes dns = Tlv(0x82, {'h'});
  const TBytes name = Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, {0x55, 0x04, 0x03}), text}))));
  // An otherName is tagged [0] in place of SEQUENCE, so the OID and the value follow directly. The
  // value then has an explicit [0] of its own, which is the part the rows vary.
  const auto other = [&](const TBytes& value) { return Tlv(0xa0, Cat({oid, value})); };
  // What a list with the name is: "no match", "departs" (it matches, holding more than
  // its structure defines), or the names it reads as.
  struct Row {
    const char* What;
    TBytes GeneralName;
    const char* Expected;
  };
  // Bit 0x20 of a tag marks it constructed, so 0x80 against 0xA0 and 0x84 against 0xA4 differ only
  // in form. In the row with A0 03 0C 02 'v' the inner string claims two octets and the tag leaves
  // it one; reading on would take the first octet of the dNSName behind it. The directoryName tag
  // that is too short says 13 for a name of 14 octets, which ends one octet past its tag.
  const Row rows[] = {
      {"otherName value holding one element", other(Tlv(0xa0, text)), "OtherName[TypeId Value] DNSName"},
      {"otherName value holding two elements", other(Tlv(0xa0, Cat({text, text}))), "departs"},
      {"otherName value holding nothing", other(Tlv(0xa0, {})), "no match"},
      {"otherName value written primitive", other(Tlv(0x80, {'v'})), "no match"},
      {"otherName value under tag [1]", other(Tlv(0xa1, text)), "no match"},
      {"otherName value holding an element longer than the tag", other(Cat({{0xa0, 0x03, 0x0c, 0x02, 'v'}, dns})),
       "no match"},
      {"otherName value holding end-of-contents octets", other(Tlv(0xa0, {0x00, 0x00})), "no match"},
      {"otherName value of indefinite length holding one element", other(Indefinite(0xa0, text)),
       "OtherName[TypeId Value] DNSName"},
      {"otherName value of indefinite length holding two elements", other(Indefinite(0xa0, Cat({text, text}))),
       "departs"},
      {"otherName value holding one element of indefinite length", other(Tlv(0xa0, Indefinite(0x30, text))),
       "OtherName[TypeId Value] DNSName"},
      {"ediPartyName of a partyName alone", Tlv(0xa5, Tlv(0xa1, text)), "EdiPartyName[PartyName] DNSName"},
      {"ediPartyName of a nameAssigner and a partyName", Tlv(0xa5, Cat({Tlv(0xa0, text), Tlv(0xa1, text)})),
       "EdiPartyName[NameAssigner PartyName] DNSName"},
      {"ediPartyName of a nameAssigner alone", Tlv(0xa5, Tlv(0xa0, text)), "no match"},
      {"ediPartyName with an element after its partyName", Tlv(0xa5, Cat({Tlv(0xa1, text), text})), "departs"},
      {"ediPartyName whose partyName holds two elements", Tlv(0xa5, Tlv(0xa1, Cat({text, text}))), "departs"},
      // Its parts are DirectoryStrings, of any of their five string types.
      {"ediPartyName whose partyName is an INTEGER", Tlv(0xa5, Tlv(0xa1, Tlv(0x02, {0x01}))), "no match"},
      {"ediPartyName whose nameAssigner is an INTEGER", Tlv(0xa5, Cat({Tlv(0xa0, Tlv(0x02, {0x01})), Tlv(0xa1, text)})),
       "no match"},
      {"ediPartyName whose partyName is an IA5String", Tlv(0xa5, Tlv(0xa1, Tlv(0x16, {'v'}))), "no match"},
      {"ediPartyName of a PrintableString and a BMPString",
       Tlv(0xa5, Cat({Tlv(0xa0, Tlv(0x13, {'v'})), Tlv(0xa1, Tlv(0x1e, {0x00, 'v'}))})),
       "EdiPartyName[NameAssigner PartyName] DNSName"},
      {"ediPartyName of a TeletexString and a UniversalString",
       Tlv(0xa5, Cat({Tlv(0xa0, Tlv(0x14, {'v'})), Tlv(0xa1, Tlv(0x1c, {0x00, 0x00, 0x00, 'v'}))})),
       "EdiPartyName[NameAssigner PartyName] DNSName"},
      // Names written in a form DER does not give them.
      {"dNSName written constructed", Tlv(0xa2, Tlv(0x16, {'h'})), "no match"},
      {"iPAddress written constructed", Tlv(0xa7, Tlv(0x04, {10, 0, 0, 1})), "no match"},
      {"directoryName written primitive", Tlv(0x84, name), "no match"},
      {"x400Address written primitive", Tlv(0x83, {'x'}), "no match"},
      {"registeredID with no content", Tlv(0x88, {}), "no match"},
      {"directoryName as DER writes it", Tlv(0xa4, name), "DirectoryName DNSName"},
      {"directoryName whose tag holds a dNSName after the name", Tlv(0xa4, Cat({name, dns})), "departs"},
      {"directoryName whose tag is shorter than the name", Cat({{0xa4, static_cast<uint8_t>(name.size() - 1)}, name}),
       "no match"},
      {"directoryName whose tag of indefinite length holds the name", Indefinite(0xa4, name), "DirectoryName DNSName"},
      {"directoryName whose tag of indefinite length holds a dNSName after the name",
       Indefinite(0xa4, Cat({name, dns})), "departs"},
      {"directoryName of indefinite length in a tag of the same length", Tlv(0xa4, Indefinite(0x30, ContentOf(name))),
       "DirectoryName DNSName"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TTlASN1Compiler compiler;
    // This outcome stays when Parse returns false, so a refusal and a match with no names cannot
    // be confused.
    std::string outcome = "no match";
    if (compiler.Parse(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, Tlv(0x30, Cat({row.GeneralName, dns})))) {
      outcome.clear();
      compiler.GetValueByName("GeneralNames")->ForEachValue([&](TTlLexemInfo& value) {
        // Lists the chosen alternative of each value, separated by blanks, so a swallowed or
        // additional dNSName shows in the text.
        outcome += (outcome.empty() ? "" : " ") + Shown(*value.LexemByName("Name")->GetChoiceLexem());
      });
      // Surplus content does not make Parse fail; StructureDeparture reports it, and a text that
      // is not empty overrides the names read so far. Matching alone therefore does not show that
      // the input has exactly the described structure.
      if (!StructureDeparture(*compiler.GetRoot()).empty()) outcome = "departs";
    }
    EXPECT_EQ(row.Expected, outcome);
  }
  // Explicit tags around described types: the salt length [2] INTEGER of RSASSA-PSS
  // parameters, followed by the trailer field [3]. What is read as present, or "no match",
  // or "departs".
  const TBytes trailer = Tlv(0xa3, Tlv(0x02, {0x01}));
  // The normal row is A2 03 02 01 20, a salt length of 32, followed by A3 03 02 01 01. In the row
  // where the trailer field lies inside the salt length tag, reading past the INTEGER would show a
  // TrailerField as present, so "departs" is expected there.
  const struct {
    const char* What;
    TBytes Parameters;
    const char* Expected;
  } tagged[] = {
      {"salt length as DER writes it", Tlv(0x30, Cat({Tlv(0xa2, Tlv(0x02, {0x20})), trailer})),
       "[SaltLength TrailerField]"},
      {"salt length tag holding a NULL after the INTEGER",
       Tlv(0x30, Cat({Tlv(0xa2, Cat({Tlv(0x02, {0x20}), Tlv(0x05, {})})), trailer})), "departs"},
      {"salt length tag holding the trailer field after the INTEGER",
       Tlv(0x30, Tlv(0xa2, Cat({Tlv(0x02, {0x20}), trailer}))), "departs"},
      {"salt length tag holding an OCTET STRING", Tlv(0x30, Tlv(0xa2, Tlv(0x04, {0x20}))), "no match"},
      {"salt length tag of indefinite length", Tlv(0x30, Cat({Indefinite(0xa2, Tlv(0x02, {0x20})), trailer})),
       "[SaltLength TrailerField]"},
      {"salt length tag of indefinite length holding a NULL after the INTEGER",
       Tlv(0x30, Cat({Indefinite(0xa2, Cat({Tlv(0x02, {0x20}), Tlv(0x05, {})})), trailer})), "departs"},
  };
  for (const auto& row : tagged) {
    SCOPED_TRACE(row.What);
    TTlASN1Compiler compiler;
    std::string outcome = "no match";
    // The root of this description has no name, so Shown returns just the bracketed list. Hash and
    // mask algorithms are not in the input and do not appear in it.
    if (compiler.Parse(asn1_RSASSA_PSS_PARAMS_DESC, row.Parameters))
      outcome = StructureDeparture(*compiler.GetRoot()).empty() ? Shown(*compiler.GetRoot()) : "departs";
    EXPECT_EQ(row.Expected, outcome);
  }
}

TEST(TlASN1Matching, AnyTypesAndOffsets) {
  TTlASN1Compiler c;
  // The octets are 06 03 55 04 03, then 09 01 41, then a stray 9F that is ignored. Tag 09 has no
  // type in the compiler and is reported as dtPrintableString.
  ASSERT_TRUE(c.Parse(asn1_ATTR_AND_VALUE_DESC, FromHex("06035504030901419F")));
  EXPECT_EQ(dtPrintableString, c.GetValueByName("AttrValue")->GetDataType());
  // The offset counts from the start of the input, not from the parent: the OID before it takes 2
  // + 3 = 5 octets.
  EXPECT_EQ(5, c.GetValueByName("AttrValue")->LexemData.Offset);
  ASSERT_TRUE(c.Parse(asn1_ATTR_AND_VALUE_DESC, FromHex("0603550403 0C03414243")));
  EXPECT_EQ(dtUTF8String, c.GetValueByName("AttrValue")->GetDataType());
  EXPECT_EQ("ABC", c.GetValueByName("AttrValue")->GetAsString());
  EXPECT_EQ("2.5.4.3", c.GetRoot()->GetAsOID());
  // An indefinite SEQUENCE in an ANY becomes generic: its children come from the input.
  ASSERT_TRUE(c.Parse(asn1_ATTR_AND_VALUE_DESC, FromHex("0603550403 3080 020101 0C0141 0000")));
  const auto* any = static_cast<TTlComplexLexemInfo*>(c.GetValueByName("AttrValue"));
  EXPECT_TRUE(any->Generic);
  ASSERT_EQ(2u, any->Items.size());
  EXPECT_EQ(dtInteger, any->Items[0]->GetDataType());
  EXPECT_EQ(dtUTF8String, any->Items[1]->GetDataType());
  // The size of an element of indefinite length includes its end mark: 3 octets of INTEGER, 3 of
  // UTF8String and 2 zero octets make 8.
  EXPECT_EQ(8, any->LexemData.Size);
}

std::vector<uint8_t> Nested(int depth, bool indefinite) {
  // depth SEQUENCEs around one NULL.
  TBytes inner = {0x05, 0x00};
  if (indefinite) {
    TBytes out;
    // With indefinite lengths no size is needed in advance, so all the openings can be written
    // first and all the end marks last.
    for (int i = 0; i < depth; ++i) out.insert(out.end(), {0x30, 0x80});
    out.insert(out.end(), inner.begin(), inner.end());
    for (int i = 0; i < depth; ++i) out.insert(out.end(), {0x00, 0x00});
    return out;
  }
  // Built from the inside outwards, because each definite length needs the finished size of what
  // it encloses. A level adds 2 octets while the content is below 128 octets and 5 afterwards. 63
  // levels reach 128 octets, and 10,000 levels come to 128 + 9,937 * 5 = 49,813, well within the
  // three length octets used.
  for (int i = 0; i < depth; ++i) {
    TBytes outer = {0x30};
    const size_t n = inner.size();
    if (n < 128) {
      outer.push_back(static_cast<uint8_t>(n));
    } else {
      outer.insert(outer.end(), {0x83, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    }
    outer.insert(outer.end(), inner.begin(), inner.end());
    inner = std::move(outer);
  }
  return inner;
}

TEST(TlASN1Matching, MalformedDerNeverCrashes) {
  const TBytes oid = FromHex("0603550403");
  auto withOid = [&](const TBytes& value) {
    TBytes out = oid;
    out.insert(out.end(), value.begin(), value.end());
    return out;
  };
  // WrongFormat stands for an ETlError with seWrongDataFormat. The difference from NoMatch matters
  // to callers: some malformed input makes Parse return false, some makes it throw, and both have
  // to be handled.
  enum class Outcome { Match, NoMatch, WrongFormat };
  struct Row {
    const char* What;
    TTlASN1Description Description;
    TBytes Input;
    Outcome Expected;
  };
  // "3082 01" announces two length octets and has one, so the header itself cannot be read and
  // Parse throws. A readable but huge length is only a mismatch. The definite nest matches at
  // 10,000 levels, as its outer length already gives its end. An indefinite one has to be followed
  // inward to its end marks, and is accepted at 40 levels and refused at 10,000. 06 02 2A 86
  // matches although its last arc is unfinished; reading it as an OID is what fails.
  const Row rows[] = {
      {"truncated long length", asn1_EC_SIGN_DESC, FromHex("3082 01"), Outcome::WrongFormat},
      {"length octets longer than the data", asn1_EC_SIGN_DESC, FromHex("3084 0000"), Outcome::WrongFormat},
      {"length 0x89 (nine length octets)", asn1_EC_SIGN_DESC, FromHex("3089 010000000000000000 00"), Outcome::WrongFormat},
      {"huge definite length", asn1_EC_SIGN_DESC, FromHex("3088 FFFFFFFFFFFFFFFF 020101020101"), Outcome::NoMatch},
      {"0x80 length with nothing after", asn1_EC_SIGN_DESC, FromHex("3080"), Outcome::NoMatch},
      {"0x80 length, end mark missing", asn1_EC_SIGN_DESC, FromHex("3080 020101 020101"), Outcome::WrongFormat},
      {"header cut after the identifier", asn1_EC_SIGN_DESC, FromHex("3003 020101 02"), Outcome::NoMatch},
      {"inner header cut", asn1_CERTIFICATE_DESC, FromHex("3004 3002 A000"), Outcome::WrongFormat},
      {"nesting 10,000 deep, definite, in an ANY", asn1_ATTR_AND_VALUE_DESC, withOid(Nested(10000, false)), Outcome::Match},
      {"nesting 10,000 deep, indefinite, in an ANY", asn1_ATTR_AND_VALUE_DESC, withOid(Nested(10000, true)), Outcome::WrongFormat},
      {"nesting 40 deep, indefinite, in an ANY", asn1_ATTR_AND_VALUE_DESC, withOid(Nested(40, true)), Outcome::Match},
      {"OID ending inside an arc", asn1_ATTR_AND_VALUE_DESC, FromHex("06022A86 0500"), Outcome::Match},
      {"OID of no octets", asn1_ATTR_AND_VALUE_DESC, FromHex("0600 0500"), Outcome::NoMatch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TTlASN1Compiler compiler;
    Outcome got;
    try {
      got = compiler.Parse(row.Description, row.Input) ? Outcome::Match : Outcome::NoMatch;
    } catch (const ETlError& e) {
      // Any other error code is a test failure too, even though an exception was expected. An
      // exception of another type is not caught and ends the test.
      EXPECT_EQ(TTlErrorCode::seWrongDataFormat, e.ErrorCode);
      got = Outcome::WrongFormat;
    }
    // The cast lets GoogleTest print the outcomes as plain numbers.
    EXPECT_EQ(static_cast<int>(row.Expected), static_cast<int>(got));
  }
}

TEST(TlASN1Matching, ElementNamesAndArrays) {
  TTlASN1Compiler cert;
  ASSERT_TRUE(cert.Parse(asn1_CERTIFICATE_DESC, ToBytes(test::ReadFile(FixtureDir() / "ec-p256.der"))));
  // Names are looked up without regard to case, and the first one in tree order is returned. Here
  // it is the algorithm inside Signature, as the parent's name confirms, and not the one that
  // follows the signed part of the certificate.
  TTlLexemInfo* algorithm = cert.GetValueByName("algorithm");
  EXPECT_EQ("Algorithm", algorithm->Name);
  EXPECT_EQ("Signature", algorithm->Parent->Name);
  EXPECT_EQ("1.2.840.10045.4.3.2", algorithm->GetAsOID());
  // A try block is used because the error code and the text are both checked, which EXPECT_THROW
  // cannot do.
  try {
    (void)cert.GetValueByName("NoSuchElement");
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seLexemNotFound, e.ErrorCode);
    EXPECT_EQ("Lexem 'NoSuchElement' not found", e.Message);
  }
  // Names of a subject: the first RDN's attribute.
  const TTlLexemInfo* subject = cert.GetValueByName("Subject");
  ASSERT_EQ(7, subject->GetValueCount());
  EXPECT_EQ("2.5.4.6", subject->GetValue(0)->GetValueByName("AttrType")->GetAsOID());
  EXPECT_EQ("DE", subject->GetValue(0)->GetValueByName("AttrValue")->GetAsString());

  TTlASN1Compiler building;
  ASSERT_TRUE(building.Parse(asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC));
  TTlLexemInfo* usage = building.GetValueByName("Usage");
  // An array without values throws ETlError, while an index past the end of one that has values
  // throws EListError further down. Code that catches only one of the two misses the other case.
  EXPECT_THROW((void)usage->GetValue(0), ETlError);
  usage->SetValueCount(3);
  usage->GetValue(0)->GetValueByName("ID")->SetAsOID("1.3.6.1.5.5.7.3.1");
  // Shrinking from 3 to 1 has to keep the first value with the OID already set in it, and to drop
  // the two empty ones so that Build does not write them.
  usage->SetValueCount(1);
  ASSERT_EQ(1, usage->GetValueCount());
  EXPECT_FALSE(usage->GetValue(0)->GetValueByName("ID")->GetIsNull());
  EXPECT_THROW((void)usage->GetValue(1), EListError);
  EXPECT_EQ(Hex(OpenSslDerConf("asn1=SEQUENCE:s\n[s]\na=OID:1.3.6.1.5.5.7.3.1\n")), Hex(building.Build()));
  // The ID is a plain element and not an array, so it refuses a value count.
  EXPECT_THROW(building.GetValueByName("Usage")->GetValue(0)->GetValueByName("ID")->SetValueCount(1), ETlError);
}

TEST(TlASN1Matching, CompiledOnceAcrossThreads) {
  const TBytes der = ToBytes(test::ReadFile(FixtureDir() / "rsa2048-sha256.der"));
  std::vector<std::thread> threads;
  std::atomic<int> matched{0};
  for (int t = 0; t < 8; ++t) {
    // The threads share the certificate bytes, the counter and whatever the library keeps per
    // description, while each turn has a compiler of its own. Everything captured by reference
    // outlives them, because they are joined before the function returns.
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        TTlASN1Compiler c;
        // A turn counts only when both calls succeed: one that binds data and one that just sets
        // up a described tree.
        if (c.Parse(asn1_CERTIFICATE_DESC, der) && c.Parse(asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC)) ++matched;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 20 turns each make 160, so a single failed turn shows.
  EXPECT_EQ(160, matched.load());
}

// ---- Schema texts -------------------------------------------------------------------------------

// ---- Key, message and PKCS #12 structures that openssl writes -------------------------------

// Keys, encrypted keys, signed and enveloped messages and PKCS #12 files made by the openssl
// CLI once for the suite.
class TlASN1OpenSslFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The script makes the keys first, then their converted forms and certificates, then the
    // messages and PKCS #12 files that need those. "set -e" stops it at the first command that
    // fails, and its error output is discarded. The result is not looked at here either, so a step
    // the local openssl lacks shows up in the tests as a problem with that file and those after
    // it.
    Dir = new test::TTempDir();
    (void)test::RunCommand("cd " + Quote(Dir->Path().string()) + R"( && set -e && exec 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.pem
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsa.param
openssl genpkey -paramfile dsa.param -out dsa.pem
openssl genpkey -algorithm ED25519 -out ed.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -pkeyopt ec_param_enc:explicit -out ecx.pem
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha256 -out pss.pem
for k in rsa dsa ed ec ecx pss; do openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.der; done
for k in rsa dsa pss ec; do openssl pkey -in $k.pem -pubout -outform DER -out $k.pub; done
openssl pkcs8 -topk8 -v2 aes-256-cbc -inform DER -in rsa.der -passout pass:secret -outform DER -out rsa.enc
openssl req -x509 -new -key rsa.pem -subj /CN=signer -days 2 -out rsa.crt
openssl req -x509 -new -key ec.pem -subj /CN=ec -days 2 -out ec.crt
echo message > m.txt
openssl cms -sign -nodetach -in m.txt -signer rsa.crt -inkey rsa.pem -outform DER -out signed.der
openssl cms -sign -keyid -in m.txt -signer rsa.crt -inkey rsa.pem -outform DER -out signed-keyid.der
openssl cms -encrypt -in m.txt -aes256 -recip rsa.crt -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -outform DER -out ktri.der
openssl cms -encrypt -in m.txt -aes256 -keyid -recip ec.crt -outform DER -out kari.der
openssl cms -encrypt -in m.txt -aes256 -secretkey 000102030405060708090A0B0C0D0E0F -secretkeyid 0A0B -outform DER -out kekri.der
openssl cms -encrypt -in m.txt -aes256 -pwri_password secret -outform DER -out pwri.der
openssl pkcs12 -export -inkey rsa.pem -in rsa.crt -passout pass:secret -out enc.p12
openssl pkcs12 -export -inkey rsa.pem -in rsa.crt -passout pass:secret -keypbe NONE -certpbe NONE -out plain.p12
echo done)");
  }
  static void TearDownTestSuite() {
    delete Dir;
    // Cleared so that no stale pointer stays in the static member once the suite is over.
    Dir = nullptr;
  }
  // Dir is set only between the suite's set-up and tear-down, so this may be called from the tests
  // of this class but not from static initializers.
  static TBytes File(const std::string& name) { return test::ReadBytes(Dir->Path() / name); }
  static test::TTempDir* Dir;
};
test::TTempDir* TlASN1OpenSslFiles::Dir = nullptr;

// Bound element by element at openssl's positions and rebuilt byte for byte.
void ExpectSchema(TTlASN1Description description, const TBytes& der) {
  // Several descriptions are tried on the same file, so the number of the description goes into
  // the trace to tell them apart.
  SCOPED_TRACE(static_cast<int>(description));
  ExpectMatchesOpenSsl(description, der);
  ExpectRebuildsFromValues(description, der);
}

// The whole encoding of the element a path of names leads to in der bound to description.
TBytes Part(TTlASN1Description description, const TBytes& der, std::initializer_list<std::string_view> path) {
  TTlASN1Compiler compiler;
  // A function that returns a value cannot use ASSERT_TRUE. The exception ends the test, and
  // GoogleTest reports it as a failure.
  if (!compiler.Parse(description, der)) throw std::runtime_error("no match");
  TTlLexemInfo* e = compiler.GetRoot();
  // GetChoiceLexem is called before each step, so a CHOICE on the path is replaced by its matched
  // alternative. Paths therefore name only fields, not the alternatives between them.
  for (std::string_view name : path) e = e->GetChoiceLexem()->LexemByName(name);
  return e->GetEncodedData();
}

TEST_F(TlASN1OpenSslFiles, PrivateAndPublicKeyForms) {
  // Each file is bound by all the forms that fit it, from one with the key fields spelled out to
  // the general one. Both must hold the same bytes, so each goes through the full check.
  const std::vector<std::pair<std::string, std::vector<TTlASN1Description>>> cases = {
      {"rsa.der", {asn1_RSA_PKCS8_KEY_DESC, asn1_RSA_PRIVATE_KEY_OPENSSL_DESC, asn1_PKCS8_KEY_DESC}},
      {"dsa.der", {asn1_DSA_PKCS8_KEY_DESC, asn1_DSA_PRIVATE_KEY_OPENSSL_DESC, asn1_PKCS8_KEY_DESC}},
      {"ed.der", {asn1_Ed25519_PKCS8_KEY_DESC, asn1_PKCS8_KEY_DESC}},
      {"ec.der", {asn1_EC_PKCS8_KEY_DESC, asn1_PKCS8_KEY_DESC}},
      {"ecx.der", {asn1_EC_PKCS8_KEY_DESC, asn1_PKCS8_KEY_DESC}},
      {"rsa.pub", {asn1_RSA_PUBLIC_KEY_OPENSSL_DESC}},
      {"pss.pub", {asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2}},
      {"dsa.pub", {asn1_DSA_PUBLIC_KEY_OPENSSL_DESC}},
      {"ec.pub", {asn1_PUBLIC_KEY_DESC}},
      {"rsa.enc", {asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC, asn1_PRIVATE_KEY_PKCS8ENC_DESC}},
  };
  for (const auto& [file, descriptions] : cases) {
    SCOPED_TRACE(file);
    for (TTlASN1Description d : descriptions) ExpectSchema(d, File(file));
  }
  // A key of another algorithm does not fit a form with a fixed algorithm.
  TTlASN1Compiler compiler;
  // The object identifier of the algorithm is part of these descriptions, so the wrong kind of key
  // is a plain mismatch and not an error while reading the fields.
  EXPECT_FALSE(compiler.Parse(asn1_RSA_PKCS8_KEY_DESC, File("ec.der")));
  EXPECT_FALSE(compiler.Parse(asn1_DSA_PUBLIC_KEY_OPENSSL_DESC, File("rsa.pub")));

  // The key fields sit where the forms name them: openssl's own modulus, and PBKDF2 with
  // AES-256-CBC inside the encrypted form.
  ASSERT_TRUE(compiler.Parse(asn1_RSA_PKCS8_KEY_DESC, File("rsa.der")));
  const std::string modulusLine =
      test::RunCommand("openssl rsa -inform DER -in " + Quote((Dir->Path() / "rsa.der").string()) + " -noout -modulus");
  EXPECT_EQ(std::string(Trim(modulusLine)), "Modulus=" + Hex(compiler.GetValueByName("PubMod")->GetAsBigInteger()));
  // The parameters are cut out of the encrypted key and bound again by a description of their own,
  // which gives access to the fields inside them.
  const TBytes pbes2 = Part(asn1_PRIVATE_KEY_PKCS8ENC_DESC, File("rsa.enc"), {"EncryptionAlgorithm", "Parameters"});
  ExpectSchema(asn1_PBES2_PARAMS_DESC, pbes2);
  ASSERT_TRUE(compiler.Parse(asn1_PBES2_PARAMS_DESC, pbes2));
  EXPECT_EQ("2.16.840.1.101.3.4.1.42", compiler.GetRoot()->LexemByName("EncryptionScheme")->LexemByName("Algorithm")->GetAsOID());
  // The script names no iteration count, so this is the default of the openssl command.
  EXPECT_EQ(2048, compiler.GetValueByName("IterationCount")->GetAsInteger());
}

TEST_F(TlASN1OpenSslFiles, SignedAndEnvelopedMessages) {
  for (const std::string file : {"signed.der", "signed-keyid.der"}) {
    SCOPED_TRACE(file);
    const TBytes der = File(file);
    ExpectSchema(asn1_SIGNED_DATA_DESC, der);
    TTlASN1Compiler compiler;
    ASSERT_TRUE(compiler.Parse(asn1_SIGNED_DATA_DESC, der));
    const TTlLexemInfo* signers = compiler.GetValueByName("SignerInfos");
    ASSERT_EQ(1, signers->GetValueCount());
    // The signer is taken with tag and length, which its own description expects, as it describes
    // a complete element.
    const TBytes signer = signers->GetValue(0)->LexemByName("SignerInfo")->GetEncodedData();
    ExpectSchema(asn1_SIGNER_INFO_DESC, signer);
    const TTlLexemInfo* sid = signers->GetValue(0)->LexemByName("SignerInfo")->LexemByName("Sid")->GetChoiceLexem();
    // By default openssl names the signer by issuer and serial number, and with -keyid by key
    // identifier. The two files together cover both alternatives of the CHOICE.
    if (file == "signed.der") {
      ASSERT_EQ("IssuerAndSerialNumber", sid->Name);
      ExpectSchema(asn1_ISSUER_AND_SERIAL_NUMBER_DESC, sid->GetEncodedData());
    } else {
      ASSERT_EQ("SubjectKeyIdentifier", sid->Name);
      ExpectSchema(asn1_SUBJECT_KEY_IDENTIFIER_DESC, sid->GetEncodedData());
    }
  }
  // Each row has the file, the alternative its single recipient must match, and the description of
  // that alternative on its own. The four files differ in how the content key reaches the
  // recipient, which is what selects the alternative.
  const std::vector<std::tuple<std::string, std::string, TTlASN1Description>> enveloped = {
      {"ktri.der", "KeyTransRecipientInfo", asn1_KEY_TRANS_RECIPIENT_INFO_DESC},
      {"kari.der", "KeyAgreeRecipientInfo", asn1_KEY_AGREE_RECIPIENT_INFO_DESC},
      {"kekri.der", "KEKRecipientInfo", asn1_KEK_RECIPIENT_INFO_DESC},
      {"pwri.der", "PasswordRecipientInfo", asn1_PASSWORD_RECIPIENT_INFO_DESC},
  };
  for (const auto& [file, form, description] : enveloped) {
    SCOPED_TRACE(file);
    const TBytes der = File(file);
    ExpectSchema(asn1_ENVELOPED_DATA_DESC, der);
    TTlASN1Compiler compiler;
    ASSERT_TRUE(compiler.Parse(asn1_ENVELOPED_DATA_DESC, der));
    const TTlLexemInfo* infos = compiler.GetValueByName("RecipientInfos");
    ASSERT_EQ(1, infos->GetValueCount());
    TTlLexemInfo* info = infos->GetValue(0)->LexemByName("RecipientInfo")->GetChoiceLexem();
    ASSERT_EQ(form, info->Name);
    // The encoding is passed with the tag it has inside the CHOICE, so these descriptions must
    // include that tag. The key identifier below is the exception and has its tag replaced first.
    ExpectSchema(description, info->GetEncodedData());
    if (file == "ktri.der") {
      // RSA-OAEP with SHA-256, as asked for.
      const TBytes oaep = info->LexemByName("KeyEncryptionAlgorithm")->LexemByName("Parameters")->GetEncodedData();
      ExpectSchema(asn1_RSAES_OAEP_PARAMS_DESC, oaep);
      TTlASN1Compiler params;
      ASSERT_TRUE(params.Parse(asn1_RSAES_OAEP_PARAMS_DESC, oaep));
      EXPECT_EQ("2.16.840.1.101.3.4.2.1", params.GetRoot()->LexemByName("HashAlgorithm")->LexemByName("Algorithm")->GetAsOID());
    }
    if (file == "kari.der") {
      // The recipient named by key identifier; its form as a description of its own is
      // the universal SEQUENCE of the implicitly tagged field.
      const TTlLexemInfo* keys = info->LexemByName("RecipientEncryptedKeys");
      ASSERT_EQ(1, keys->GetValueCount());
      const TTlLexemInfo* rid = keys->GetValue(0)->LexemByName("Rid")->GetChoiceLexem();
      ASSERT_EQ("RKeyId", rid->Name);
      TBytes plain = rid->GetEncodedData();
      // An implicit tag replaces only the identifier octet, so length and content stay valid when
      // it is set back to 0x30, a constructed SEQUENCE.
      plain[0] = 0x30;
      ExpectSchema(asn1_RECIPIENT_KEY_IDENTIFIER_DESC, plain);
    }
  }
}

TEST_F(TlASN1OpenSslFiles, Pkcs12Files) {
  // The counters run over both files and are compared at the end. They show that each kind of
  // content was really met, since a branch that is not entered would otherwise pass unnoticed.
  int shrouded = 0, plainKeys = 0, certificates = 0, encrypted = 0;
  for (const std::string file : {"enc.p12", "plain.p12"}) {
    SCOPED_TRACE(file);
    const TBytes pfx = File(file);
    ExpectSchema(asn1_PFX_DESC, pfx);
    // The authenticated safe, inside its OCTET STRING and without it.
    const TBytes wrapped = ContentOf(Part(asn1_PFX_DESC, pfx, {"AuthSafe", "Content"}));
    ExpectSchema(asn1_AUTH_SAFE_DESC_EX, wrapped);
    const TBytes authSafe = ContentOf(wrapped);
    ExpectSchema(asn1_AUTH_SAFE_DESC_EX, authSafe);
    TTlASN1Compiler safe;
    ASSERT_TRUE(safe.Parse(asn1_AUTH_SAFE_DESC_EX, authSafe));
    const TTlLexemInfo* infos = safe.GetRoot()->GetChoiceLexem();
    ASSERT_EQ("Unwrapped", infos->Name);
    for (int32_t i = 0; i < infos->GetValueCount(); ++i) {
      const std::string type = infos->GetValue(i)->LexemByName("ContentType")->GetAsOID();
      const TBytes content = ContentOf(infos->GetValue(i)->LexemByName("Content")->GetEncodedData());
      // This OID marks encrypted data and the one below plain data. Encrypted content is checked
      // only as a structure; the bags inside it cannot be read without decrypting, so the loop
      // goes on to the next entry.
      if (type == "1.2.840.113549.1.7.6") {
        ++encrypted;
        ExpectSchema(asn1_ENCRYPTED_DATA_DESC, content);
        continue;
      }
      ASSERT_EQ("1.2.840.113549.1.7.1", type);
      ExpectSchema(asn1_SAFE_CONTENTS_DESC_EX, content);
      ExpectSchema(asn1_SAFE_CONTENTS_DESC_EX, ContentOf(content));
      TTlASN1Compiler bags;
      ASSERT_TRUE(bags.Parse(asn1_SAFE_CONTENTS_DESC_EX, ContentOf(content)));
      const TTlLexemInfo* list = bags.GetRoot()->GetChoiceLexem();
      for (int32_t b = 0; b < list->GetValueCount(); ++b) {
        const std::string bag = list->GetValue(b)->LexemByName("BagId")->GetAsOID();
        // The bag value has an explicit [0] too; without it the bytes begin with the element that
        // the description of the bag type expects.
        const TBytes value = ContentOf(list->GetValue(b)->LexemByName("BagValue")->GetEncodedData());
        // Bag type 2 holds an encrypted PKCS #8 key, type 1 a plain one and type 3 a certificate.
        // With both files a shrouded and a plain key are met.
        if (bag == "1.2.840.113549.1.12.10.1.2") {
          ++shrouded;
          ExpectSchema(asn1_PRIVATE_KEY_PKCS8ENC_DESC, value);
          ExpectSchema(asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC, value);
        } else if (bag == "1.2.840.113549.1.12.10.1.1") {
          ++plainKeys;
          ExpectSchema(asn1_RSA_PKCS8_KEY_DESC, value);
        } else {
          ASSERT_EQ("1.2.840.113549.1.12.10.1.3", bag);
          ++certificates;
          // A certificate bag's fields, the SEQUENCE's content.
          ExpectSchema(asn1_SAFE_BAG_VALUE_DESC, ContentOf(value));
        }
      }
    }
  }
  // enc.p12 supplies the shrouded key and the encrypted entry with its certificate, plain.p12 the
  // plain key and the readable certificate, so each counter ends at 1.
  EXPECT_EQ(1, shrouded);
  EXPECT_EQ(1, plainKeys);
  EXPECT_EQ(1, certificates);
  EXPECT_EQ(1, encrypted);
}

TEST(TlASN1Schema, EveryWrittenTextCompiles) {
  int written = 0;
  for (int d = 0; d < kASN1DescriptionCount; ++d) {
    SCOPED_TRACE(d);
    TTlASN1Compiler c;
    // A description may exist as an enumerator without a text. Parse must then throw rather than
    // return false or give an empty tree, so that using one is noticed at once.
    if (ASN1DescriptionTexts[d].empty()) {
      EXPECT_THROW((void)c.Parse(static_cast<TTlASN1Description>(d)), ETlError);
      continue;
    }
    ++written;
    EXPECT_TRUE(c.Parse(static_cast<TTlASN1Description>(d)));
    EXPECT_NE(nullptr, c.GetRoot());
  }
  // Keeps the loop from passing when texts go missing, since an empty text alone counts as correct
  // above.
  EXPECT_GE(written, 44);
}

TEST(TlASN1Schema, ElementsAsRead) {
  TTlRootLexemInfo root;
  // The text mixes elements with and without commas between them, because separators are optional
  // to the reader. After ARRAY the words BIT and OCTSTR are elements of their own, so nine
  // elements are expected at the top.
  ReadASN1Description(
      R"("A" OPTIONAL [0] IMPLICIT INT,"B" [3] SEQ[] {"C" OID(1.2.3)}, "D" [1] IMPLICIT SEQ {ANY},)"
      R"("E" CHOICE {UTCTIME, GENTIME}"F" CHOICE {"G" INT, "H" SEQ {NULL}}"I" [2] CHOICE {BOOL,ENUM} "J" ARRAY BIT OCTSTR)",
      root);
  struct Row {
    const char* Name;
    TTlASN1DataType Type;
    uint8_t Identifier;
    bool Optional, Present, Array;
  };
  // The identifiers follow the DER bit layout: 0x80 is context tag 0, and 0xA3, 0xA1 and 0xA2 have
  // the constructed bit 0x20 added, for a SEQUENCE or an explicit tag. BIT and OCTSTR have their
  // universal tags 3 and 4. E, F and J have no tag of their own and read as 0x3F. B is present
  // from the start because it contains a fixed OID.
  const Row rows[] = {
      {"A", dtInteger, 0x80, true, false, false},        {"B", dtSequence, 0xA3, false, true, true},
      {"D", dtSequence, 0xA1, false, false, false},      {"E", dtSimpleChoice, 0x3F, false, false, false},
      {"F", dtChoice, 0x3F, false, false, false},        {"I", dtSimpleChoice, 0xA2, false, false, false},
      {"J", dtImplicitArray, 0x3F, false, false, false}, {"", dtBit, 0x03, false, false, false},
      {"", dtOctetString, 0x04, false, false, false},
  };
  ASSERT_EQ(std::size(rows), root.Items.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const TTlLexemInfo& e = *root.Items[i];
    EXPECT_EQ(rows[i].Name, e.Name);
    EXPECT_EQ(rows[i].Type, e.GetDataType());
    EXPECT_EQ(rows[i].Identifier, e.Identifier);
    EXPECT_EQ(rows[i].Optional, e.Flags.Contains(TTlLexemFlag::Optional));
    EXPECT_EQ(rows[i].Present, !e.GetIsNull());
    EXPECT_EQ(rows[i].Array, dynamic_cast<const TTlArrayLexemInfo*>(&e) != nullptr);
  }
  EXPECT_TRUE(root.Items[3]->ChoiceTypes.Contains(dtUTCTime));
  EXPECT_TRUE(root.Items[3]->ChoiceTypes.Contains(dtGeneralizedTime));
  EXPECT_FALSE(root.Items[3]->ChoiceTypes.Contains(dtInteger));
  const auto& b = static_cast<const TTlComplexLexemInfo&>(*root.Items[1]);
  // An OID written with a value in the schema is kept as text and marked present before any data
  // is bound, so a builder does not have to set it.
  EXPECT_EQ("1.2.3", static_cast<const TTlOidLexemInfo&>(*b.Items[0]).FixedOID);
  EXPECT_FALSE(b.Items[0]->GetIsNull());
  EXPECT_EQ(0xFF, static_cast<const TTlComplexLexemInfo&>(*root.Items[2]).Items[0]->Identifier);
}

TEST(TlASN1Schema, BrokenTextsAreRefused) {
  // Among them are quotes, brackets and braces left open, a word the schema language does not
  // have, a known word in lower case, SEQ, SET and CHOICE without a body, IMPLICIT without a tag
  // number or on an open type, and a tag number of 31, which no longer fits the five bits of a
  // one-octet identifier.
  const char* broken[] = {
      R"("A INT)",          R"([0 INT)",           R"(INTEGER)",        R"(SEQ[ {INT})",   R"(IMPLICIT INT)",
      R"([0] IMPLICIT ANY)", R"([0] IMPLICIT CHOICE {INT})",  R"(SEQ)", R"(SET)", R"(CHOICE)",
      R"(SEQ {INT)",        R"(OID(1.2.3)",        R"(int)",            R"()",             R"(, ,)",
      R"([31] INT)",         R"(} INT)",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    TTlRootLexemInfo root;
    try {
      ReadASN1Description(text, root);
      ADD_FAILURE() << "accepted";
    } catch (const ETlError& e) {
      EXPECT_EQ(TTlErrorCode::seWrongDataFormat, e.ErrorCode);
    }
  }
  TTlRootLexemInfo root;
  // A tag number that is not numeric fails in the number conversion, so the exception is of
  // another type than for the texts above.
  EXPECT_THROW(ReadASN1Description("[x] INT", root), EConvertError);
  // A closing brace at the top ends the text.
  TTlRootLexemInfo stray;
  // Reading stops at the surplus brace without an error, so "B" after it is not read and only "A"
  // remains.
  ReadASN1Description(R"("A" SEQ {INT}} "B" INT)", stray);
  ASSERT_EQ(1u, stray.Items.size());
  EXPECT_EQ("A", stray.Items[0]->Name);
}

// ---- Value conversions --------------------------------------------------------------------------

// Binds a single element of one type to DER made by openssl.
struct TBound {
  explicit TBound(TBytes der) : Der(std::move(der)) {
    Root.Stream = Der;
    Elem = Root.AddElem(dtAny, false);
    Elem->LexemData.Offset = 0;
    // The header is what is left after the content is taken away: 06 03 55 1D 11 has 5 octets, 3
    // of them content, so 2. This holds when der is exactly one element with nothing after it.
    Elem->LexemData.HeaderSize = static_cast<int32_t>(Der.size() - ContentOf(Der).size());
    Elem->LexemData.Size = static_cast<int64_t>(ContentOf(Der).size());
    TTlASN1DataType t = dtAny;
    // A tag without a matching type leaves the element as dtAny.
    if (ASN1TagToType(Der[0], t)) Elem->LexemData.DataType = t;
    // Parse is not used here, so offset, sizes, type and presence are all set by hand before a
    // getter is called.
    Elem->Flags.Exclude(TTlLexemFlag::IsNull);
  }
  TBytes Der;
  TTlRootLexemInfo Root;
  TTlLexemInfo* Elem;
};

TEST(TlASN1Values, ReadFromOpenSslEncodings) {
  struct Row {
    std::string GenStr;
    std::string Text;
  };
  // An INTEGER reads as its content octets in hex, sign octet included: "00E34F". Two-digit years
  // from 50 on belong to 1900 and those up to 49 to 2000, and a time of midnight is left out of
  // the text. OID arcs may exceed 64 bits, as 18446744073709551616 = 2^64 does. In 2.999.3 the
  // first two arcs are joined as 2 * 40 + 999 = 1079, which takes the two octets 88 37.
  const Row rows[] = {
      {"INTEGER:0xE34F", "00E34F"},
      {"INTEGER:1", "01"},
      {"FORMAT:HEX,OCTETSTRING:0AFF", "0a ff"},
      {"BOOLEAN:TRUE", "True"},
      {"BOOLEAN:FALSE", "False"},
      {"NULL", ""},
      {"OID:1.2.840.113549.1.1.11", "1.2.840.113549.1.1.11"},
      {"OID:2.5.29.17", "2.5.29.17"},
      {"OID:2.25.329800735698586629295641978511506172918", "2.25.329800735698586629295641978511506172918"},
      {"OID:1.2.4294967296.18446744073709551615.18446744073709551616", "1.2.4294967296.18446744073709551615.18446744073709551616"},
      {"OID:2.999.3", "2.999.3"},
      {"OID:0.39", "0.39"},
      {"FORMAT:UTF8,UTF8String:Grüße", "Grüße"},
      {"IA5STRING:host.example", "host.example"},
      {"PRINTABLESTRING:Printable 1", "Printable 1"},
      {"BMPSTRING:Hello", "Hello"},
      {"UNIVERSALSTRING:abc", "abc"},
      {"FORMAT:HEX,BITSTRING:80", "80"},
      {"UTCTIME:491231235959Z", "2049-12-31 23:59:59"},
      {"UTCTIME:500101000000Z", "1950-01-01"},
      {"GENTIME:20491231235959Z", "2049-12-31 23:59:59"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.GenStr);
    TBound b(OpenSslDer(row.GenStr));
    EXPECT_EQ(row.Text, b.Elem->GetAsString());
    if (b.Elem->GetDataType() == dtObjectIdentifier) {
      // Encoding the text again gives OpenSSL's bytes.
      TTlLexemData d;
      d.DataType = dtObjectIdentifier;
      TTlASN1Writer::SetAsOID(d, row.Text);
      EXPECT_EQ(Hex(ContentOf(b.Der)), Hex(d.Value));
    }
  }
  TBound integer(OpenSslDer("INTEGER:0xE34F"));
  EXPECT_EQ(0xE34F, integer.Elem->GetAsInteger());
  // The number itself has no sign octet, unlike the text form of the same element in the table
  // above.
  EXPECT_EQ("E34F", Hex(integer.Elem->GetAsBigInteger()));
  TBound bits(OpenSslDer("FORMAT:HEX,BITSTRING:80"));
  EXPECT_EQ("80", Hex(bits.Elem->GetAsBytes()));
}

TEST(TlASN1Values, DatesAreUtc) {
  struct Row {
    std::string GenStr;
    int Year, Month, Day, Hour, Minute, Second;
  };
  const Row rows[] = {
      {"UTCTIME:491231235959Z", 2049, 12, 31, 23, 59, 59}, {"UTCTIME:500101000000Z", 1950, 1, 1, 0, 0, 0},
      {"UTCTIME:000229120000Z", 2000, 2, 29, 12, 0, 0},    {"UTCTIME:991231235959Z", 1999, 12, 31, 23, 59, 59},
      {"GENTIME:20500101000000Z", 2050, 1, 1, 0, 0, 0},    {"GENTIME:19491231235959Z", 1949, 12, 31, 23, 59, 59},
  };
  {
    // The time zone of the machine must not shift the result.
    test::TScopedEnv tz("TZ", "America/New_York");
    // The C library reads TZ again only when told to, so the changed variable takes effect with
    // this call.
    tzset();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.GenStr);
      TBound b(OpenSslDer(row.GenStr));
      EXPECT_EQ(EncodeDateTime(row.Year, row.Month, row.Day, row.Hour, row.Minute, row.Second), b.Elem->GetAsDateTime());
    }
  }
  // Called after the block has ended and TZ has its former value back, so later tests do not run
  // in the New York zone.
  tzset();
  struct Bad {
    std::string GenStr;
    TTlErrorCode Code;
  };
  // Times that are valid in form but not supported, without seconds or with fractions, and an
  // element that is no time at all get seCannotConvert. The damaged time further down gets
  // seWrongDataFormat.
  const Bad bad[] = {
      {"UTCTIME:2401010000Z", TTlErrorCode::seCannotConvert},
      {"GENTIME:20240101000000.5Z", TTlErrorCode::seCannotConvert},
      {"GENTIME:20240101000000.123Z", TTlErrorCode::seCannotConvert},
      {"INTEGER:5", TTlErrorCode::seCannotConvert},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.GenStr);
    TBound b(OpenSslDer(row.GenStr));
    try {
      (void)b.Elem->GetAsDateTime();
      ADD_FAILURE() << "no exception";
    } catch (const ETlError& e) {
      EXPECT_EQ(row.Code, e.ErrorCode);
    }
  }
  // Thirteen octets without the final "Z".
  TBound noZone(FromHex("170D3234303130313030303030302B"));
  noZone.Elem->LexemData.Size = 13;
  try {
    (void)noZone.Elem->GetAsDateTime();
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seWrongDataFormat, e.ErrorCode);
  }
}

TEST(TlASN1Values, GetterTypeChecks) {
  TBound integer(OpenSslDer("INTEGER:5"));
  EXPECT_THROW((void)integer.Elem->GetAsBoolean(), ETlError);
  EXPECT_THROW((void)integer.Elem->GetAsOID(), ETlError);
  // Ten octets do not fit a 64-bit integer, so GetAsInteger throws instead of cutting the value,
  // while GetAsBigInteger returns them all.
  TBound big(OpenSslDer("INTEGER:0x0102030405060708090A"));
  EXPECT_THROW((void)big.Elem->GetAsInteger(), ETlError);
  EXPECT_EQ("0102030405060708090A", Hex(big.Elem->GetAsBigInteger()));
  // The last octet, 0x86, has its top bit set and so announces another octet that does not come.
  TBound truncated(FromHex("06022A86"));
  EXPECT_THROW((void)truncated.Elem->GetAsOID(), ETlError);
  // An arc of 128 octets still reads; one octet more is refused.
  auto arcOf = [](size_t octets) {
    // The length needs the long form 0x81, because it is 129 or 130. The content is 0x2A for "1.2"
    // and then one arc: octets of 0xFF with the continuation bit set and 0x7F to end it.
    TBytes der = {0x06, 0x81, static_cast<uint8_t>(octets + 1), 0x2A};
    der.insert(der.end(), octets - 1, 0xFF);
    der.push_back(0x7F);
    return der;
  };
  TBound longest(arcOf(128));
  const std::string text = longest.Elem->GetAsOID();
  // All 128 octets carry seven one bits, 128 * 7 = 896, so the arc is 2^896 - 1. Python computes
  // the decimal digits, as this is far beyond the built-in integer types.
  EXPECT_EQ("1.2." + std::string(Trim(test::RunCommand(test::kPython + " -c 'print(2**896 - 1)'"))), text);
  EXPECT_EQ(Hex(ContentOf(longest.Der)), Hex(EncodeOIDContent(text)));
  TBound tooLong(arcOf(129));
  EXPECT_THROW((void)tooLong.Elem->GetAsOID(), ETlError);
  TBound enumerated(OpenSslDer("ENUMERATED:3"));
  EXPECT_EQ(3, enumerated.Elem->GetAsInteger());
  EXPECT_THROW((void)enumerated.Elem->GetAsBigInteger(), ETlError);
  TBound ff(FromHex("0201FF"));
  // A single octet FF is -1 in DER, but GetAsInteger reads the content as unsigned and returns
  // 255. Code that has to tell negative numbers apart must look at the content octets.
  EXPECT_EQ(255, ff.Elem->GetAsInteger());
  TTlLexemInfo loose;
  // This element belongs to no tree, so there is no stream behind it, and as a plain element it
  // has neither alternatives nor values.
  EXPECT_THROW((void)loose.GetStream(), ETlError);
  EXPECT_THROW(loose.SetChoiceLexem("x"), ETlError);
  EXPECT_THROW(loose.SetValueCount(1), ETlError);
  loose.SetDataType(dtInteger);
  // The type can be given once to an element that has none; a change to another type is refused.
  EXPECT_THROW(loose.SetDataType(dtBoolean), ETlError);
}

TEST(TlASN1Values, WritersGiveOpenSslContent) {
  struct Row {
    int64_t Value;
    std::string GenStr;
  };
  // 128 is written as 00 80 and 65535 as 00 FF FF, since a set top bit would make them negative. A
  // negative value is written as 0, which is why -5 is compared with INTEGER:0.
  const Row rows[] = {{0x7F, "INTEGER:127"}, {0x80, "INTEGER:128"}, {65535, "INTEGER:65535"},
                      {0, "INTEGER:0"},       {-5, "INTEGER:0"},    {INT64_MAX, "INTEGER:9223372036854775807"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Value);
    TTlLexemData d;
    d.DataType = dtInteger;
    TTlASN1Writer::SetAsInteger(d, row.Value);
    EXPECT_EQ(Hex(ContentOf(OpenSslDer(row.GenStr))), Hex(d.Value));
  }
  TTlLexemData d;
  d.DataType = dtBoolean;
  // The setters check the type of the element before the value, so a valid number or OID is
  // refused when the element is a BOOLEAN.
  EXPECT_THROW(TTlASN1Writer::SetAsInteger(d, 1), ETlError);
  EXPECT_THROW(TTlASN1Writer::SetAsOID(d, "1.2"), ETlError);
  d.DataType = dtObjectIdentifier;
  // An OID needs at least two arcs, all numeric and none empty. The first arc goes up to 2, and
  // below 2 the second must be under 40, or the joined number 40 * first + second would be
  // ambiguous: 1.40 would encode like 2.0.
  for (const char* bad : {"1.2.a", "", "1", "1..2", "3.1", "1.40", "1.2.", " 1.2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TTlASN1Writer::SetAsOID(d, bad), ETlError);
  }
  d.DataType = dtBit;
  TTlASN1Writer::SetAsBytes(d, FromHex("80"));
  // The writer puts the unused-bits octet 00 in front of the data, so callers pass whole octets
  // without it.
  EXPECT_EQ("0080", Hex(d.Value));
}

TEST(TlASN1Building, EcdsaSignaturesEqualOpenSsl) {
  test::TTempDir dir;
  const auto msg = dir.Path() / "msg";
  std::ofstream(msg) << "message";
  for (const char* curve : {"P-256", "P-384", "P-521"}) {
    const auto key = dir.Path() / (std::string(curve) + ".pem");
    (void)test::RunCommand(std::string("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:") + curve +
                           " -out " + key.string());
    // An ECDSA signature differs from run to run, so repeating it gives R and S with and without a
    // leading zero octet. On P-521 the two numbers take up to 66 octets each, 2 * (2 + 66) = 136
    // in all, which also needs a long length in the SEQUENCE header.
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(std::string(curve) + " #" + std::to_string(i));
      const auto sigFile = dir.Path() / "sig";
      (void)test::RunCommand("openssl dgst -sha256 -sign " + key.string() + " -out " + sigFile.string() + " " + msg.string());
      const TBytes sig = ToBytes(test::ReadFile(sigFile));
      TTlASN1Compiler parsed;
      ASSERT_TRUE(parsed.Parse(asn1_EC_SIGN_DESC, sig));
      TTlASN1Compiler built;
      ASSERT_TRUE(built.Parse(asn1_EC_SIGN_DESC));
      built.GetValueByName("R")->SetAsBigInteger(parsed.GetValueByName("R")->GetAsBigInteger());
      built.GetValueByName("S")->SetAsBigInteger(parsed.GetValueByName("S")->GetAsBigInteger());
      const TBytes der = built.Build();
      EXPECT_EQ(Hex(sig), Hex(der));
      TTlASN1Compiler again;
      ASSERT_TRUE(again.Parse(asn1_EC_SIGN_DESC, der));
      EXPECT_EQ(Dump(*parsed.GetRoot()), Dump(*again.GetRoot()));
    }
  }
}

TEST(TlASN1Building, StructuresEqualOpenSsl) {
  // r = 0x8000 gains a leading zero octet.
  TTlASN1Compiler sig;
  ASSERT_TRUE(sig.Parse(asn1_EC_SIGN_DESC));
  sig.GetValueByName("R")->SetAsBigInteger(FromHex("8000"));
  sig.GetValueByName("S")->SetAsBigInteger(FromHex("01"));
  EXPECT_EQ(Hex(OpenSslDerConf("asn1=SEQUENCE:s\n[s]\nr=INTEGER:0x8000\ns=INTEGER:1\n")), Hex(sig.Build()));

  // Explicit and implicit tags, optional elements left out, a fixed order of children.
  TTlASN1Compiler pss;
  ASSERT_TRUE(pss.Parse(asn1_RSASSA_PSS_PARAMS_DESC));
  TTlLexemInfo* hash = pss.GetValueByName("HashAlgorithm");
  hash->GetValueByName("Algorithm")->SetAsOID("2.16.840.1.101.3.4.2.1");
  // The parameters are of an open type, so they are given as a complete element, here a NULL, and
  // not as content.
  hash->GetValueByName("Parameters")->SetEncodedData(FromHex("0500"));
  pss.GetValueByName("SaltLength")->SetAsInteger(32);
  // The mask generation and trailer fields are not set and must leave no trace in the output.
  // EXP:2 puts a tag around the INTEGER, whereas IMP in the next case replaces the tag.
  EXPECT_EQ(Hex(OpenSslDerConf("asn1=SEQUENCE:p\n[p]\nh=EXP:0,SEQUENCE:h\ns=EXP:2,INTEGER:32\n"
                               "[h]\na=OID:2.16.840.1.101.3.4.2.1\nb=NULL\n")),
            Hex(pss.Build()));

  TTlASN1Compiler aki;
  ASSERT_TRUE(aki.Parse(asn1_AUTHORITY_KEY_ID_EXTENSION_DESC));
  aki.GetValueByName("KeyID")->SetAsBytes(FromHex("0102030405"));
  aki.GetValueByName("SerialNumber")->SetAsInteger(300);
  EXPECT_EQ(Hex(OpenSslDerConf("asn1=SEQUENCE:a\n[a]\nk=IMP:0,FORMAT:HEX,OCTETSTRING:0102030405\ns=IMP:2,INTEGER:300\n")),
            Hex(aki.Build()));

  // A CHOICE is written as its chosen alternative; a long content gets a long length.
  TTlASN1Compiler san;
  ASSERT_TRUE(san.Parse(asn1_ALTERNATIVE_NAME_EXTENSION_DESC));
  TTlLexemInfo* names = san.GetValueByName("GeneralNames");
  // The values must be created before GetValue can return them.
  names->SetValueCount(2);
  const std::string longName(300, 'a');
  // The alternative has to be chosen before its value is set, because GetValueByName("Name") then
  // leads to that alternative. Its name is matched without regard to case.
  names->GetValue(0)->LexemByName("Name")->SetChoiceLexem("dnsname");
  // 300 octets do not fit a one-octet length, so the header has to carry 82 01 2C.
  names->GetValue(0)->GetValueByName("Name")->SetAsBytes(std::span(reinterpret_cast<const uint8_t*>(longName.data()), longName.size()));
  names->GetValue(1)->LexemByName("Name")->SetChoiceLexem("IPAddress");
  names->GetValue(1)->GetValueByName("Name")->SetAsBytes(FromHex("C0000201"));
  EXPECT_EQ(Hex(OpenSslDerConf("asn1=SEQUENCE:n\n[n]\na=IMP:2,IA5STRING:" + longName +
                               "\nb=IMP:7,FORMAT:HEX,OCTETSTRING:C0000201\n")),
            Hex(san.Build()));

  TTlASN1Compiler unchosen;
  ASSERT_TRUE(unchosen.Parse(asn1_ALTERNATIVE_NAME_EXTENSION_DESC));
  unchosen.GetValueByName("GeneralNames")->SetValueCount(1);
  // Setting empty bytes marks the CHOICE as present while no alternative is chosen. Build must
  // then throw, as there is no tag it could write.
  unchosen.GetValueByName("GeneralNames")->GetValue(0)->LexemByName("Name")->SetAsBytes({});
  try {
    (void)unchosen.Build();
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seChoiceLexemNotDefined, e.ErrorCode);
  }
  TTlASN1Compiler empty;
  // Before the first Parse there is no tree: the root and named lookups give null instead of the
  // seLexemNotFound error that a bound tree raises, and only Build throws.
  EXPECT_EQ(nullptr, empty.GetRoot());
  EXPECT_EQ(nullptr, empty.GetValueByName("R"));
  try {
    (void)empty.Build();
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seInternalError, e.ErrorCode);
  }
}

}  // namespace
}  // namespace orv
