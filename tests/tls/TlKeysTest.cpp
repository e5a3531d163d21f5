/*
 * Checks RSA, DSA and EC key handling against outside references: Wycheproof verdict files, keys
 * and parameters from the openssl command line, and a Python MGF1. The Wycheproof tests share one
 * path: ForEachWycheproofTest picks files by name prefix, the callback loads the group's public
 * key, and ExpectedVerdict gives the boolean that verification must return. The RSA fixture makes
 * two private keys once per suite; each test loads its own TTlKey from those bytes, so settings
 * changed in one test do not reach another.
 */
#include "tls/certificates/TlKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "tests/support/TestSupport.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tests/support/TestVectors.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlAlgorithmSupport.h"

namespace orv {
namespace {

using enum TTlHashAlgorithm;
using enum TTlPaddingMode;
using test::FromHex;

std::filesystem::path Wycheproof() { return test::TestDataDir() / "wycheproof" / "testvectors_v1"; }

// A name outside this list gives haNone. The PKCS#1 test asserts against that value before it
// verifies, so an unlisted hash shows as a failure of its own and not as a wrong verdict.
TTlHashAlgorithm HashOf(const std::string& name) {
  if (name == "SHA-1") return haSHA1;
  if (name == "SHA-224") return haSHA224;
  if (name == "SHA-256") return haSHA256;
  if (name == "SHA-384") return haSHA384;
  if (name == "SHA-512") return haSHA512;
  return haNone;
}

// rfind with position 0 is a starts-with test. It matters for the prefix "dsa_", which a plain
// find would also see inside names that begin with "ecdsa_".
std::vector<std::filesystem::path> Files(const std::string& prefix) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(Wycheproof())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.ends_with("_test.json")) files.push_back(entry.path());
  }
  // directory_iterator gives no particular order; sorting keeps the order of cases and failures
  // the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// A deliberately strict reading: the DigestInfo must carry its NULL parameters and DSA
// integers must be minimal DER, so these "acceptable" cases are refused.
const std::set<std::string> kRefusedAcceptable = {"MissingNull", "MissingZero"};

// Reduces the three Wycheproof results to accept or refuse. An acceptable case is refused only
// when it carries a flag listed above; any other one fails the test, so new vectors demand a
// decision. ADD_FAILURE does not return, hence the final false.
bool ExpectedVerdict(const test::TWycheproofTest& t) {
  if (t.Result() == "valid") return true;
  if (t.Result() == "invalid") return false;
  for (const std::string& flag : kRefusedAcceptable) {
    if (t.HasFlag(flag)) return false;
  }
  ADD_FAILURE() << "acceptable case without a decision: " << t.Id();
  return false;
}

// Runs check over every test of the Wycheproof files whose names start with prefix.
void ForEachWycheproofTest(const std::string& prefix, const std::function<void(const test::TWycheproofTest&)>& check) {
  const auto files = Files(prefix);
  // Without this, a prefix that matches no file would run no case and pass.
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const test::TJson json = test::TJson::Load(file);
    for (const test::TWycheproofTest& t : test::WycheproofTests(json)) {
      SCOPED_TRACE(t.Id());
      check(t);
    }
  }
}

TEST(TlKeysWycheproof, RsaPkcs1SignaturesAllVerdictsRight) {
  if (test::TestDataDir().empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  ForEachWycheproofTest("rsa_signature_", [](const test::TWycheproofTest& t) {
    TTlKey key;
    key.LoadKeyFromCryptoAPIFormat(t.Group->Hex("publicKeyAsn"), 0, TTlAsymmetricAlgorithm::aaRSA, true);
    const TTlHashAlgorithm hash = HashOf((*t.Group)["sha"].Str());
    ASSERT_NE(haNone, hash);
    EXPECT_EQ(ExpectedVerdict(t), key.VerifySign(t.Test->Hex("msg"), t.Test->Hex("sig"), hash, pmPKCS1Signature));
  });
}

TEST(TlKeysWycheproof, RsaPssSignaturesAllVerdictsRight) {
  if (test::TestDataDir().empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  ForEachWycheproofTest("rsa_pss_", [](const test::TWycheproofTest& t) {
    TTlKey key;
    key.LoadKeyFromCryptoAPIFormat(t.Group->Hex("publicKeyAsn"), 0, TTlAsymmetricAlgorithm::aaRSA, true);
    const TTlHashAlgorithm hash = HashOf((*t.Group)["sha"].Str());
    // For PSS the key carries the parameters, so they are set before VerifySign. The MGF1 hash is
    // read from its own field because it may differ from the message hash.
    key.PSSParams().HashAlgorithm = hash;
    key.PSSParams().MGFHashAlgorithm = HashOf((*t.Group)["mgfSha"].Str());
    key.PSSParams().SaltLength = static_cast<int32_t>((*t.Group)["sLen"].Int());
    EXPECT_EQ(ExpectedVerdict(t), key.VerifySign(t.Test->Hex("msg"), t.Test->Hex("sig"), hash, pmPSS));
  });
}

TEST(TlKeysWycheproof, DsaSignaturesAllVerdictsRight) {
  if (test::TestDataDir().empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  ForEachWycheproofTest("dsa_", [](const test::TWycheproofTest& t) {
    TTlASN1Compiler spki;
    ASSERT_TRUE(spki.Parse(TTlASN1Description::asn1_EC_PUBLIC_KEY_DESC, t.Group->Hex("publicKeyDer")));
    TTlKey key;
    key.DecodeDSAKeyFromCertificate(spki.GetValueByName("SubjectPublicKey")->GetAsBytes(),
                                    spki.GetRoot()->LexemByName("Parameters")->GetEncodedData());
    // VerifySign takes r and s as two halves of fixed width, not as DER. An empty result means the
    // DER was refused, which counts as a rejected signature without a call to VerifySign.
    const TBytes signature = key.DSASignatureFromDER(t.Test->Hex("sig"));
    const bool verdict = !signature.empty() &&
                         key.VerifySign(t.Test->Hex("msg"), signature, HashOf((*t.Group)["sha"].Str()), pmNone);
    EXPECT_EQ(ExpectedVerdict(t), verdict);
  });
}

// ---- RSA keys made at test time -------------------------------------------------------------

// A fresh RSA private key in PKCS#1 DER, made by the openssl CLI.
TBytes OpenSslRsaKey(int bits) {
  // The first command writes PEM, the second converts it to DER. Both need -traditional, since
  // newer OpenSSL releases otherwise write PKCS#8 and not the PKCS#1 form loaded here.
  test::TTempDir dir;
  const std::string path = (dir.Path() / "k.der").string();
  (void)test::RunCommand("openssl genrsa -traditional -out " + path + ".pem " + std::to_string(bits) +
                         " 2>/dev/null && openssl rsa -traditional -in " + path + ".pem -outform DER -out " + path +
                         " 2>/dev/null");
  const std::string der = test::ReadFile(path);
  return TBytes(der.begin(), der.end());
}

// Shares the key encodings between the RSA tests, because generating them starts openssl and
// searches for primes. The suite owns both vectors from SetUpTestSuite to TearDownTestSuite; the
// tests only read them.
class TlKeysRsa : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Private1024 = new TBytes(OpenSslRsaKey(1024));
    Private2048 = new TBytes(OpenSslRsaKey(2048));
  }
  static void TearDownTestSuite() {
    delete Private1024;
    delete Private2048;
  }
  static inline TBytes* Private1024 = nullptr;
  static inline TBytes* Private2048 = nullptr;
};

TEST_F(TlKeysRsa, PropertiesOfAPrivateKey) {
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(*Private2048, 0, TTlAsymmetricAlgorithm::aaRSA, false);
  EXPECT_EQ(2048, key.GetBitCount());
  EXPECT_EQ(256, key.GetKeySize());
  EXPECT_TRUE(key.GetIsPrivate());
  TTlKey empty;
  EXPECT_EQ(0, empty.GetBitCount());
  EXPECT_FALSE(empty.GetIsPrivate());
  // 30 00 is valid DER for an empty SEQUENCE, so parsing starts well but finds no key. The next
  // check passes good key bytes with format 1 in place of 0, so there it is the format argument
  // that is refused.
  EXPECT_EQ(TTlErrorCode::seBrokenKey, test::CodeOf([&] { empty.LoadKeyFromCryptoAPIFormat({0x30, 0x00}, 0, TTlAsymmetricAlgorithm::aaRSA, true); }));
  EXPECT_EQ(TTlErrorCode::seWrongDataFormat, test::CodeOf([&] { empty.LoadKeyFromCryptoAPIFormat(*Private2048, 1, TTlAsymmetricAlgorithm::aaRSA, false); }));
}

TEST_F(TlKeysRsa, SignAndVerifyRoundTripsWithEveryPadding) {
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(*Private2048, 0, TTlAsymmetricAlgorithm::aaRSA, false);
  const TBytes message = {'o', 'r', 'v', 'a', 'n', 't', 'a'};
  for (TTlHashAlgorithm hash : {haSHA1, haSHA256, haSHA384, haSHA512, haMD5}) {
    SCOPED_TRACE(static_cast<int>(hash));
    const TBytes pkcs1 = key.Sign(message, hash, pmPKCS1Signature);
    EXPECT_EQ(256u, pkcs1.size());
    EXPECT_TRUE(key.VerifySign(message, pkcs1, hash, pmPKCS1Signature));
    key.PSSParams().MGFHashAlgorithm = hash;
    key.PSSParams().SaltLength = 32;
    const TBytes pss = key.Sign(message, hash, pmPSS);
    EXPECT_TRUE(key.VerifySign(message, pss, hash, pmPSS));
    EXPECT_NE(pss, key.Sign(message, hash, pmPSS));  // a fresh salt each time
    // The verifier must hold to the configured salt length: a signature made with 32 bytes of salt
    // is refused under 20, not adapted to. The next round sets 32 again before signing.
    key.PSSParams().SaltLength = 20;
    EXPECT_FALSE(key.VerifySign(message, pss, hash, pmPSS));
  }
  // The TLS 1.0 and 1.1 form: 36 bytes of MD5 and SHA-1 signed without a DigestInfo.
  const TBytes md5sha1(36, 0x5A);
  // The 36 bytes are 16 of MD5 and 20 of SHA-1. SignHash and VerifyHashSign take a finished
  // digest, while Sign and VerifySign hash the message themselves; haNone on both sides leaves the
  // DigestInfo out.
  const TBytes raw = key.SignHash(md5sha1, haNone, pmPKCS1Signature);
  EXPECT_TRUE(key.VerifyHashSign(md5sha1, raw, haNone, pmPKCS1Signature));
  // A DigestInfo naming SHA-256 does not verify a SHA-1 digest of the same length story.
  const TBytes sha256Signature = key.Sign(message, haSHA256, pmPKCS1Signature);
  EXPECT_FALSE(key.VerifySign(message, sha256Signature, haSHA1, pmPKCS1Signature));
  EXPECT_EQ(TTlErrorCode::seImproperPaddingMode, test::CodeOf([&] { (void)key.Sign(message, haSHA256, pmOAEP); }));
}

TEST_F(TlKeysRsa, SignatureLengthMustBeTheModulusLengthAndItsValueBelowTheModulus) {
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(*Private2048, 0, TTlAsymmetricAlgorithm::aaRSA, false);
  const TBytes message = {1, 2, 3};
  TBytes signature = key.Sign(message, haSHA256, pmPKCS1Signature);
  ASSERT_TRUE(key.VerifySign(message, signature, haSHA256, pmPKCS1Signature));
  // A leading zero leaves the number unchanged, so only the length, 257 instead of 256, can be the
  // reason for refusal.
  TBytes longer = signature;
  longer.insert(longer.begin(), 0x00);
  EXPECT_FALSE(key.VerifySign(message, longer, haSHA256, pmPKCS1Signature));
  // s + n has the same residue but is not below the modulus.
  const TBigInteger s(signature);
  const TBigInteger n(*key.RSAData().PubMod);
  const TBytes shifted = s.Add(n).GetBytes();
  // The sum may need 257 bytes, and then the check would only repeat the length test above.
  // Whether it fits in 256 depends on the key and signature of this run, so the case is not
  // exercised every time.
  if (shifted.size() == 256) {
    EXPECT_FALSE(key.VerifySign(message, shifted, haSHA256, pmPKCS1Signature));
  }
  // Few signatures begin with a zero byte. When one does, dropping it keeps the value and leaves
  // 255 bytes, which must still be refused.
  if (signature[0] == 0) {
    const TBytes shorter(signature.begin() + 1, signature.end());
    EXPECT_FALSE(key.VerifySign(message, shorter, haSHA256, pmPKCS1Signature));
  }
  const TBytes truncated(signature.begin(), signature.end() - 1);
  EXPECT_FALSE(key.VerifySign(message, truncated, haSHA256, pmPKCS1Signature));
}

TEST_F(TlKeysRsa, EncryptionPaddingAndLimits) {
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(*Private1024, 0, TTlAsymmetricAlgorithm::aaRSA, false);
  const TBytes premaster(48, 0x03);
  // The block is 00 02, nonzero random padding, 00, then the message. For 128 bytes and a 48-byte
  // message the padding takes 128 - 48 - 3 = 77 bytes at 2 to 78, which puts the separator at 79.
  // A zero inside the padding would end it early.
  const TBytes block = key.EncodeWithPad(premaster, pmPKCS1Encryption);
  ASSERT_EQ(128u, block.size());
  EXPECT_EQ(0x00, block[0]);
  EXPECT_EQ(0x02, block[1]);
  for (size_t i = 2; i < 2 + 77; ++i) EXPECT_NE(0, block[i]) << i;
  EXPECT_EQ(0x00, block[79]);
  for (TTlPaddingMode mode : {pmPKCS1Encryption, pmOAEP}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const TBytes cipher = key.Encrypt(premaster, mode);
    EXPECT_EQ(128u, cipher.size());
    EXPECT_EQ(premaster, key.Decrypt(cipher, mode));
  }
  // PKCS#1 v1.5 takes 3 fixed bytes and at least 8 of padding, so 117 bytes is the most a 1024-bit
  // key can carry and 118 is refused.
  const TBytes justFits(128 - 11, 0x01);
  EXPECT_NO_THROW((void)key.Encrypt(justFits, pmPKCS1Encryption));
  EXPECT_EQ(TTlErrorCode::seErrorEncryptingData, test::CodeOf([&] { (void)key.Encrypt(TBytes(128 - 10, 1), pmPKCS1Encryption); }));
  EXPECT_EQ(TTlErrorCode::seErrorEncryptingData, test::CodeOf([&] { (void)key.Decrypt(TBytes(127, 1), pmPKCS1Encryption); }));
  EXPECT_EQ(TTlErrorCode::seImproperPaddingMode, test::CodeOf([&] { (void)key.Encrypt(premaster, pmPSS); }));
  // An OAEP block read as PKCS#1 v1.5 is corrupt. Its second byte is random and one block in
  // 256 starts 00 02 and may then parse, so the block is drawn until it cannot.
  TBytes oaepBlock;
  do oaepBlock = key.EncodeWithPad(premaster, pmOAEP);
  while (oaepBlock[1] == 0x02);
  EXPECT_EQ(TTlErrorCode::seIPCorruptData,
            test::CodeOf([&] { (void)key.Decrypt(key.Encrypt(oaepBlock, pmNone), pmPKCS1Encryption); }));
  TTlRSAData publicData;
  publicData.PubMod = std::make_unique<TBigInteger>(*key.RSAData().PubMod);
  publicData.PubExp = std::make_unique<TBigInteger>(*key.RSAData().PubExp);
  TTlKey publicOnly;
  TTlKeyUtils::SetRSAData(publicOnly, publicData);
  TTlKey reloaded;
  reloaded.LoadKeyFromCryptoAPIFormat(publicOnly.SaveKeyToCryptoAPIFormat(), 0, TTlAsymmetricAlgorithm::aaRSA, true);
  // Equals also holds between a public key and a private key with the same modulus, as the
  // publicOnly check below shows. It therefore cannot prove that a private part survived, and
  // GetIsPrivate is checked beside it.
  EXPECT_TRUE(reloaded.Equals(&key));
  TTlKey reloadedPrivate;
  reloadedPrivate.LoadKeyFromCryptoAPIFormat(key.SaveKeyToCryptoAPIFormat(), 0, TTlAsymmetricAlgorithm::aaRSA, false);
  EXPECT_TRUE(reloadedPrivate.GetIsPrivate());
  EXPECT_TRUE(reloadedPrivate.Equals(&key));
  EXPECT_FALSE(publicOnly.GetIsPrivate());
  EXPECT_TRUE(publicOnly.Equals(&key));
  EXPECT_EQ(TTlErrorCode::seCannotDecryptData, test::CodeOf([&] { (void)publicOnly.Decrypt(TBytes(128, 1), pmNone); }));
  EXPECT_EQ(TTlErrorCode::seCannotSignData, test::CodeOf([&] { (void)publicOnly.Sign({1}, haSHA256, pmPKCS1Signature); }));
}

TEST_F(TlKeysRsa, PrivateKeyWithExchangedPrimesIsAcceptedAndAssignCopies) {
  // Rebuild the key with P and Q exchanged and U = P^-1 mod Q: the decoder puts them back.
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(*Private1024, 0, TTlAsymmetricAlgorithm::aaRSA, false);
  const TTlRSAData& d = key.RSAData();
  TTlRSAData swapped;
  swapped.D = std::make_unique<TBigInteger>(*d.D);
  swapped.P = std::make_unique<TBigInteger>(*d.Q);
  swapped.Q = std::make_unique<TBigInteger>(*d.P);
  swapped.U = std::make_unique<TBigInteger>(d.Q->ModInverse(*d.P));  // = P'^-1 mod Q'
  swapped.PubExp = std::make_unique<TBigInteger>(*d.PubExp);
  swapped.PubMod = std::make_unique<TBigInteger>(*d.PubMod);
  TTlKey other;
  TTlKeyUtils::SetRSAData(other, swapped);
  EXPECT_NO_THROW(other.Calc_DP_DQ());
  // P must be the original P again although Q was supplied in its place. The signature below then
  // shows that the rebuilt private parts still fit the original public key.
  EXPECT_TRUE(other.RSAData().P->Equal(*d.P));
  const TBytes message = {9, 9, 9};
  EXPECT_TRUE(key.VerifySign(message, other.Sign(message, haSHA256, pmPKCS1Signature), haSHA256, pmPKCS1Signature));
  TTlKey copy;
  copy.Assign(&key);
  EXPECT_TRUE(copy.GetIsPrivate());
  EXPECT_TRUE(copy.Equals(&key));
}

// ---- DSA ------------------------------------------------------------------------------------

TEST(TlKeysDsa, SignaturesDifferAndVerifyAndOutOfRangeValuesFail) {
  test::TTempDir dir;
  // Parameters, key and DER conversion run as one chain, each step needing the file of the step
  // before it; openssl dsa writes the traditional DSA private key structure.
  const std::string base = (dir.Path() / "dsa").string();
  (void)test::RunCommand("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + base +
                         ".param 2>/dev/null && openssl genpkey -paramfile " + base + ".param -out " + base +
                         ".pem 2>/dev/null && openssl dsa -in " + base + ".pem -outform DER -out " + base +
                         ".der 2>/dev/null");
  const std::string der = test::ReadFile(base + ".der");
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(TBytes(der.begin(), der.end()), 0, TTlAsymmetricAlgorithm::aaDSA, false);
  ASSERT_TRUE(key.GetIsPrivate());
  EXPECT_EQ(TTlAsymmetricAlgorithm::aaDSA, key.GetAlgorithm());
  const TBytes digest(20, 0x42);
  const TBytes a = key.SignHash(digest, haSHA1, pmNone);
  const TBytes b = key.SignHash(digest, haSHA1, pmNone);
  // Halves as long as the digest, or as q when q is longer.
  const int32_t half = std::max(20, (key.DSAData().Q->BitCount() + 7) / 8);
  // A 160-bit q gives 2 * 20 = 40 bytes, a 256-bit q 2 * 32 = 64.
  EXPECT_EQ(static_cast<size_t>(2 * half), a.size());
  // The same digest signed twice must differ, because DSA needs a new random k for each signature;
  // one k used for two digests gives away the private key.
  EXPECT_NE(a, b);
  EXPECT_TRUE(key.VerifyHashSign(digest, a, haSHA1, pmNone));
  EXPECT_TRUE(key.VerifyHashSign(digest, b, haSHA1, pmNone));
  // DSA requires both r and s to lie between 1 and q - 1. These two forgeries sit just outside: r
  // equal to q with the genuine s, then the genuine r with s zero. GetBytes(half) pads q to the
  // width of a half.
  TBytes rIsQ = key.DSAData().Q->GetBytes(half);
  rIsQ.insert(rIsQ.end(), a.begin() + half, a.end());
  EXPECT_FALSE(key.VerifyHashSign(digest, rIsQ, haSHA1, pmNone));
  TBytes sIsZero(a.begin(), a.begin() + half);
  sIsZero.resize(a.size(), 0);
  EXPECT_FALSE(key.VerifyHashSign(digest, sIsZero, haSHA1, pmNone));
  EXPECT_EQ(TTlErrorCode::seDSACannotEncrypt, test::CodeOf([&] { (void)key.Encrypt(digest, pmPKCS1Encryption); }));
}

// ---- MGF1 and the DigestInfo prefixes against an independent implementation ----------------

TEST(TlKeysPadding, Mgf1AgreesWithPython) {
  // MGF1 joins hashes of the seed and a 4-byte big-endian counter. 100 bytes take four SHA-256
  // blocks, three whole ones for 96 bytes and 4 bytes of the last, hence range(4) and, in hex, 200
  // characters.
  const std::string expected = test::RunCommand(
      test::kPython + " -c \"import hashlib\n"
      "seed=bytes(range(20))\nout=b''\n"
      "for c in range(4): out+=hashlib.sha256(seed+c.to_bytes(4,'big')).digest()\n"
      "print(out[:100].hex())\"");
  TBytes seed(20);
  for (int i = 0; i < 20; ++i) seed[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(std::string(expected.begin(), expected.begin() + 200),
            test::ToHex(TTlKey::MGF1(seed, 100, haSHA256)));
}


// ---- EC domain parameters -------------------------------------------------------------------

// Every prime- and binary-field curve of the table: the explicit parameters openssl writes
// for it read in and are written back byte for byte, and openssl accepts what we write.
TEST(TlKeysEC, ExplicitParametersAreWrittenAsOpenSSLWritesThem) {
  test::TTempDir dir;
  const auto theirs = dir.Path() / "theirs.der", ours = dir.Path() / "ours.der";
  for (const TTlECParameters& row : ELLIPTICCURVESPARAMETERS) {
    // x25519 has no such domain parameters to write; the last test covers what happens when they
    // are asked for.
    if (row.Name == TTlECName::x25519) continue;
    SCOPED_TRACE(std::string(row.CurveName));
    (void)test::RunCommand("openssl ecparam -name " + std::string(row.CurveName) +
                           " -param_enc explicit -outform DER -out '" + theirs.string() + "'");
    const TBytes expected = test::ReadBytes(theirs);
    TTlKey key;
    key.DecodeECParams(expected);
    // Explicit parameters must stay explicit even when their numbers match a row of the table.
    // Otherwise EncodeECParams would write the curve's name and the comparison below would fail.
    ASSERT_FALSE(key.ECData().Named);
    const TBytes written = key.EncodeECParams();
    EXPECT_EQ(test::ToHex(expected), test::ToHex(written));
    test::WriteBytes(ours, written);
    EXPECT_NE(std::string::npos, test::RunCommand("openssl ecparam -inform DER -in '" + ours.string() +
                                                  "' -check -noout 2>&1")
                                     .find("parameters: ok"));
    // A curve taken from the table by name keeps writing its name.
    TTlKey named;
    named.GenerateEC(row.Name, nullptr);
    (void)test::RunCommand("openssl ecparam -name " + std::string(row.CurveName) + " -outform DER -out '" +
                           theirs.string() + "'");
    EXPECT_EQ(test::ToHex(test::ReadBytes(theirs)), test::ToHex(named.EncodeECParams()));
  }
}

TEST(TlKeysEC, Curve25519KeysHaveNoECDomainParameters) {
  TTlKey key;
  key.DecodeX25519Params({}, TTlX25519PreHashType::X25519);
  EXPECT_EQ(TTlErrorCode::seUnsupportedECParameters, test::CodeOf([&] { (void)key.EncodeECParams(); }));
}

}  // namespace
}  // namespace orv
