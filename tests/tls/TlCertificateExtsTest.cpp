/*
 * Checks the decoding of certificate parts: object identifiers, signature algorithms with their
 * PSS parameters, subject directory attributes and OAEP defaults. Input comes either from DER
 * fixtures read from disk or from small ASN.1 structures that openssl builds from a config text
 * while the test runs, so openssl and Python must be runnable. Expected values are fixed in tables
 * or taken from what those tools print, which keeps them independent of the decoder under test.
 * For signature algorithms the order matters: the identifier and raw parameters are set first,
 * then Update derives the hash, padding and PSS fields from them.
 */
#include "tls/certificates/TlCertificateExts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"
#include "tls/certificates/TlASN1.h"

namespace orv {
namespace {

using enum TTlHashAlgorithm;
using enum TTlPaddingMode;

// The path is built from __FILE__, so the fixtures directory has to stay beside this source file.
std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "asn1" / name;
}

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// Gives upper-case digits without separators, the form that literals such as "0500" and the
// upper-cased Python digest are compared with.
std::string Hex(const TBytes& b) { return BytesToHex(b.data(), b.size(), true); }

// Turns an openssl asn1parse config text into DER bytes. The text goes through a file in a
// temporary directory, and the output is read into memory before dir goes out of scope.
TBytes OpenSslDerConf(const std::string& conf) {
  test::TTempDir dir;
  const auto cnf = dir.Path() / "gen.cnf";
  const auto out = dir.Path() / "out.der";
  {
    FILE* f = fopen(cnf.c_str(), "w");
    fputs(conf.c_str(), f);
    // Closing flushes the buffered text; openssl would otherwise read an empty or cut-off file.
    fclose(f);
  }
  (void)test::RunCommand("openssl asn1parse -genconf " + cnf.string() + " -noout -out " + out.string());
  return ToBytes(test::ReadFile(out));
}

// Runs f once and wants an ETlError with exactly this code. A normal return is recorded as a
// failure without stopping the test, and an exception of another type is not caught here.
template <class F>
void ExpectTlError(TTlErrorCode code, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(code, e.ErrorCode) << e.Message;
  }
}

TEST(TlOId, ValueAndFriendlyName) {
  TTlOId oid("1.2.840.113549.1.1.11");
  EXPECT_EQ("sha256RSA", oid.GetFriendlyName());
  oid.FriendlyName = "kept";
  oid.SetValue("1.2.840.113549.1.1.11");  // the same text changes nothing
  EXPECT_EQ("kept", oid.FriendlyName);
  oid.SetValue("1.2.3.4");
  EXPECT_EQ("", oid.FriendlyName);
  EXPECT_EQ("1.2.3.4", oid.GetFriendlyName());
  oid.SetValue("2.5.4.3");
  EXPECT_EQ("CN", oid.GetFriendlyName());
  oid.SetValue("");
  EXPECT_EQ("", oid.FriendlyName);
  EXPECT_EQ("", oid.GetFriendlyName());
  EXPECT_EQ("", TTlOId().GetFriendlyName());
}

TEST(TlOId, AssignCopiesWithoutLookUp) {
  TTlOId source("2.5.29.17");
  // A name that no look-up would give, so finding it in the copies shows that the field itself was
  // copied.
  source.FriendlyName = "own name";
  TTlOId dest;
  dest.Assign(&source);
  EXPECT_EQ("2.5.29.17", dest.GetValue());
  EXPECT_EQ("own name", dest.FriendlyName);
  std::unique_ptr<TTlPersistent> clone = source.Clone();
  // Clone returns the base type; the cast shows that the object made is really a TTlOId.
  auto* copy = dynamic_cast<TTlOId*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ("own name", copy->FriendlyName);
  dest.Assign(&dest);
  EXPECT_EQ("2.5.29.17", dest.GetValue());
  ExpectTlError(TTlErrorCode::seAssignError, [&] { dest.Assign(nullptr); });
  // An object of another persistent class is refused with the same error as null.
  TTlASN1AlgorithmIdentifier other;
  ExpectTlError(TTlErrorCode::seAssignError, [&] { dest.Assign(&other); });
}

TEST(TlOId, ListTakesOnlyIdentifiers) {
  TTlOIds list;
  list.Add(std::make_unique<TTlOId>("1.3.6.1.5.5.7.3.1"));
  EXPECT_EQ("Server Authentication", list.GetOID(0)->GetFriendlyName());
  // The refused object must not be left in the list, hence the count of 1 afterwards.
  ExpectTlError(TTlErrorCode::seInvalidObjectClass, [&] { list.Add(std::make_unique<TTlASN1AlgorithmIdentifier>()); });
  EXPECT_EQ(1, list.Count());
}

// The signature algorithm of a certificate of the fixtures.
std::unique_ptr<TTlSignatureAlgorithmIdentifier> SignatureOf(const std::string& file,
                                                               const char* element = "SignatureAlgorithm") {
  // The whole certificate is parsed by its description first, then the named element is decoded
  // into the identifier. The default element is the outer algorithm; "Signature" selects the copy
  // inside the signed part.
  TTlASN1Compiler cert;
  EXPECT_TRUE(cert.Parse(TTlASN1Description::asn1_CERTIFICATE_DESC, ToBytes(test::ReadFile(Fixture(file)))));
  auto sig = std::make_unique<TTlSignatureAlgorithmIdentifier>();
  TTlASNUtils::Parse(*sig, *cert.GetValueByName(element));
  return sig;
}

TEST(TlSignatureAlgorithm, FromCertificates) {
  struct Row {
    const char* File;
    TTlHashAlgorithm Hash;
    TTlPaddingMode Padding;
    const char* Name;
  };
  // Padding is set only for RSA. Ed25519 has no separate hash and no known name, so its dotted
  // identifier is expected. The PSS row expects haSHA1 although the file uses SHA-256: the hash
  // that counts for PSS is in PSSParams, not in HashAlgorithm.
  const Row rows[] = {
      {"rsa2048-sha256.der", haSHA256, pmPKCS1Signature, "sha256RSA"},
      {"rsa1024-sha1.der", haSHA1, pmPKCS1Signature, "sha1RSA"},
      {"rsa2048-sha384.der", haSHA384, pmPKCS1Signature, "sha384RSA"},
      {"rsa2048-sha512.der", haSHA512, pmPKCS1Signature, "sha512RSA"},
      {"ec-p256.der", haSHA256, pmNone, "sha256ECDSA"},
      {"ec-p384.der", haSHA384, pmNone, "sha384ECDSA"},
      {"ec-p521.der", haSHA512, pmNone, "sha512ECDSA"},
      {"ed25519.der", haNone, pmNone, "1.3.101.112"},
      {"dsa2048.der", haSHA256, pmNone, "dsaWithSha256"},
      {"rsapss-sha256.der", haSHA1, pmPSS, "RSASSA-PSS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File);
    const auto owned = SignatureOf(row.File);
    const TTlSignatureAlgorithmIdentifier& sig = *owned;
    EXPECT_EQ(row.Hash, sig.HashAlgorithm);
    EXPECT_EQ(row.Padding, sig.PaddingMode);
    EXPECT_EQ(row.Name, sig.Algorithm->GetFriendlyName());
    // The inner copy of the algorithm in the signed part says the same.
    const auto inner = SignatureOf(row.File, "Signature");
    EXPECT_EQ(sig.Algorithm->GetValue(), inner->Algorithm->GetValue());
    EXPECT_EQ(Hex(sig.Parameters), Hex(inner->Parameters));
  }
  // 05 00 is a DER NULL. The RSA identifier carries it as explicit parameters, while the ECDSA one
  // has no parameters at all, and the two must stay distinct.
  EXPECT_EQ("0500", Hex(SignatureOf("rsa2048-sha256.der")->Parameters));
  EXPECT_TRUE(SignatureOf("ec-p256.der")->Parameters.empty());
}

TEST(TlSignatureAlgorithm, PssParametersAsOpenSslShowsThem) {
  for (const char* file : {"rsapss-sha256.der", "rsapss-default.der"}) {
    SCOPED_TRACE(file);
    const auto owned = SignatureOf(file);
    const TTlSignatureAlgorithmIdentifier& sig = *owned;
    const std::string text = test::RunCommand("openssl x509 -inform DER -noout -text -in " + Fixture(file).string());
    const size_t at = text.find("Hash Algorithm: ");
    ASSERT_NE(std::string::npos, at);
    // The label is 16 characters long, so the value starts at at + 16 and runs to the end of that
    // line.
    const std::string hash = std::string(Trim(text.substr(at + 16, text.find('\n', at) - at - 16)));
    const size_t saltAt = text.find("Salt Length: 0x");
    ASSERT_NE(std::string::npos, saltAt);
    // Skips the 15 characters of the label with its 0x and reads up to four as hexadecimal; stoi
    // stops at the first character that is no digit, so 0x20 gives 32.
    const int salt = std::stoi(text.substr(saltAt + 15, 4), nullptr, 16);
    // openssl marks a left-out hash as "sha1 (default)". Other text becomes haNone, and the check
    // below prints it if it fails.
    const TTlHashAlgorithm expected = hash == "sha256" ? haSHA256 : hash == "sha1 (default)" ? haSHA1 : haNone;
    EXPECT_EQ(expected, sig.PSSParams->HashAlgorithm) << hash;
    EXPECT_EQ(expected, sig.PSSParams->MGFHashAlgorithm);
    EXPECT_EQ(salt, sig.PSSParams->SaltLength);
    EXPECT_EQ("1.2.840.113549.1.1.8", sig.PSSParams->MGFAlgorithm);
    EXPECT_EQ(haSHA1, sig.HashAlgorithm);
  }
}

TEST(TlSignatureAlgorithm, PssParameterCases) {
  TTlSignatureAlgorithmIdentifier sig;
  sig.Algorithm->SetValue("1.2.840.113549.1.1.10");
  sig.Parameters = OpenSslDerConf("asn1=SEQUENCE:p\n[p]\n");  // an empty SEQUENCE
  sig.Update();
  // With each field left out, the standard defaults apply: SHA-1 for both hashes, a salt of 20
  // bytes and trailer field 1.
  EXPECT_EQ(haSHA1, sig.PSSParams->HashAlgorithm);
  EXPECT_EQ(haSHA1, sig.PSSParams->MGFHashAlgorithm);
  EXPECT_EQ(20, sig.PSSParams->SaltLength);
  EXPECT_EQ(1, sig.PSSParams->TrailerField);

  // The explicit tags 0 to 3 hold the hash, mask generation function, salt length and trailer
  // field. The two hashes differ, SHA-384 and SHA-512, so that mixing them up would show.
  sig.Parameters = OpenSslDerConf(
      "asn1=SEQUENCE:p\n[p]\nh=EXP:0,SEQUENCE:h\nm=EXP:1,SEQUENCE:m\ns=EXP:2,INTEGER:32\nt=EXP:3,INTEGER:1\n"
      "[h]\na=OID:sha384\n[m]\na=OID:1.2.840.113549.1.1.8\np=SEQUENCE:mh\n[mh]\na=OID:sha512\n");
  sig.Update();
  EXPECT_EQ(haSHA384, sig.PSSParams->HashAlgorithm);
  EXPECT_EQ(haSHA512, sig.PSSParams->MGFHashAlgorithm);
  EXPECT_EQ(32, sig.PSSParams->SaltLength);
  EXPECT_EQ(1, sig.PSSParams->TrailerField);
  EXPECT_EQ(haSHA1, sig.HashAlgorithm);

  // Back to a plain algorithm: the parameters return to their defaults.
  sig.Algorithm->SetValue("1.2.840.113549.1.1.4");
  sig.Update();
  EXPECT_EQ(haMD5, sig.HashAlgorithm);
  EXPECT_EQ(pmPKCS1Signature, sig.PaddingMode);
  EXPECT_EQ(20, sig.PSSParams->SaltLength);
  EXPECT_EQ(haSHA1, sig.PSSParams->HashAlgorithm);

  struct Bad {
    const char* What;
    TBytes Parameters;
    TTlErrorCode Code;
  };
  // Fields a row leaves out take their valid defaults, so only the named one can cause the error.
  // Missing parameters are an error here, unlike the empty SEQUENCE accepted above.
  const Bad bad[] = {
      {"no parameters", {}, TTlErrorCode::seInvalidInputArgs},
      {"not a SEQUENCE", OpenSslDerConf("asn1=OCTETSTRING:x\n"), TTlErrorCode::seWrongDataFormat},
      {"another mask generation function",
       OpenSslDerConf("asn1=SEQUENCE:p\n[p]\nm=EXP:1,SEQUENCE:m\n[m]\na=OID:1.2.840.113549.1.1.9\n"),
       TTlErrorCode::seUnknownMGFId},
      {"unknown hash", OpenSslDerConf("asn1=SEQUENCE:p\n[p]\nh=EXP:0,SEQUENCE:h\n[h]\na=OID:1.2.3.4\n"),
       TTlErrorCode::seUnknownHashAlgorithm},
      {"trailer field 2", OpenSslDerConf("asn1=SEQUENCE:p\n[p]\nt=EXP:3,INTEGER:2\n"), TTlErrorCode::seWrongDataFormat},
      {"trailer field -1", OpenSslDerConf("asn1=SEQUENCE:p\n[p]\nt=EXP:3,INTEGER:-1\n"),
       TTlErrorCode::seWrongDataFormat},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.What);
    // A fresh object for each row, so that no values from an earlier Update can affect the result.
    TTlSignatureAlgorithmIdentifier pss;
    pss.Algorithm->SetValue("1.2.840.113549.1.1.10");
    pss.Parameters = row.Parameters;
    ExpectTlError(row.Code, [&] { pss.Update(); });
  }
}

TEST(TlSignatureAlgorithm, UnknownAlgorithmChangesNothing) {
  TTlSignatureAlgorithmIdentifier sig;
  sig.Algorithm->SetValue("1.2.840.10045.4.3.3");
  sig.Update();
  sig.Algorithm->SetValue("1.2.3.4");
  // A failed Update keeps the hash and padding of the last successful one, here SHA-384 and no
  // padding, while Algorithm already holds the new identifier. After catching this error, the
  // derived fields do not describe Algorithm.
  ExpectTlError(TTlErrorCode::seUnknownHashAlgorithm, [&] { sig.Update(); });
  EXPECT_EQ(haSHA384, sig.HashAlgorithm);
  EXPECT_EQ(pmNone, sig.PaddingMode);
  EXPECT_EQ("1.2.3.4", sig.Algorithm->GetValue());
}

TEST(TlSignatureAlgorithm, CloneKeepsTheClass) {
  const auto owned = SignatureOf("rsapss-sha256.der");
  const TTlSignatureAlgorithmIdentifier& sig = *owned;
  std::unique_ptr<TTlPersistent> clone = sig.Clone();
  auto* copy = dynamic_cast<TTlSignatureAlgorithmIdentifier*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(pmPSS, copy->PaddingMode);
  EXPECT_EQ(haSHA256, copy->PSSParams->HashAlgorithm);
  EXPECT_EQ(Hex(sig.Parameters), Hex(copy->Parameters));
  TTlASN1AlgorithmIdentifier plain;
  // A plain identifier can be assigned from the derived signature class and takes over its
  // algorithm.
  plain.Assign(&sig);
  EXPECT_EQ("1.2.840.113549.1.1.10", plain.Algorithm->GetValue());
  ExpectTlError(TTlErrorCode::seAssignError, [&] { plain.Assign(nullptr); });
  TTlPSSParams params;
  // Null is refused here too, but with seInvalidInputArgs rather than the seAssignError of the
  // identifiers.
  ExpectTlError(TTlErrorCode::seInvalidInputArgs, [&] { params.Assign(nullptr); });
  params.Assign(sig.PSSParams.get());
  EXPECT_EQ(32, params.SaltLength);
}

// subjectDirectoryAttributes is a SEQUENCE of one attribute or more (each a type and a SET
// of values), written here by openssl: it decodes, and one that is empty or a SET does not.
TEST(TlSubjectDirectoryAttributes, ASequenceOfAttributesDecodes) {
  // The config section for one attribute, a type and a SET with a single time value; appended to
  // each outer structure that refers to section a.
  const std::string attribute = "[a]\nt=OID:1.3.6.1.5.5.7.9.1\nv=SET:v\n[v]\nd=GENTIME:19700101000000Z\n";
  const TBytes good = OpenSslDerConf("asn1=SEQUENCE:s\n[s]\na=SEQUENCE:a\n" + attribute);
  auto extension = CreateExtension<TTlCertSubjectDirectoryAttributesExtension>("2.5.29.9", false, good);
  ASSERT_EQ(extension->Attributes->Count(), 1);
  EXPECT_EQ(extension->Attributes->GetAttribute(0)->OId->GetValue(), "1.3.6.1.5.5.7.9.1");
  EXPECT_EQ(extension->Attributes->GetAttribute(0)->GetValueCount(), 1);
  // The second case differs from the good one only in its outer tag, so the tag alone must cause
  // the refusal. The first element is an explicit std::string so that both list elements have one
  // type.
  for (const std::string& conf :
       {std::string("asn1=SEQUENCE:s\n[s]\n"), "asn1=SET:s\n[s]\na=SEQUENCE:a\n" + attribute}) {
    SCOPED_TRACE(conf);
    EXPECT_THROW(
        (void)CreateExtension<TTlCertSubjectDirectoryAttributesExtension>("2.5.29.9", false, OpenSslDerConf(conf)),
        ETlError);
  }
}

TEST(TlOAEPParams, EmptyStringDigestIsKept) {
  TTlOAEPParams oaep;
  // Python computes the SHA-1 of empty input independently; trimming drops the line end and
  // upper-casing matches Hex.
  const std::string expected =
      UpperCase(Trim(test::RunCommand(test::kPython + " -c \"import hashlib; print(hashlib.sha1(b'').hexdigest())\"")));
  EXPECT_EQ(expected, Hex(oaep.GetEmptyStrHash()));
  oaep.HashAlgorithm = haSHA256;  // the kept digest is not computed again
  // The digest is fixed by the first call, so a later change of HashAlgorithm does not reach it.
  EXPECT_EQ(expected, Hex(oaep.GetEmptyStrHash()));
  EXPECT_EQ("1.2.840.113549.1.1.8", oaep.MGFAlgorithm);
}

}  // namespace
}  // namespace orv
