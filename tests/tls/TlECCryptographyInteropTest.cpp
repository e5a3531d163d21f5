// Key agreement and ECDSA against the openssl command-line tool on every curve of the
// table: shared secrets agree with "openssl pkeyutl -derive", our signatures pass
// "openssl dgst -verify" and OpenSSL's signatures pass ours.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv {
namespace {

using test::ToHex;

using test::ReadBytes;

void WriteFile(const std::filesystem::path& path, const TBytes& bytes) { test::WriteBytes(path, bytes); }

// The commands go through a shell, so the quotes keep a path with spaces as one argument. The path
// itself must not contain a single quote, which would end the quoting early.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A key pair made by OpenSSL on one curve, with the DER SubjectPublicKeyInfo split into the
// part that names the curve and the uncompressed point.
struct TOpenSSLKey {
  // Only the path is kept, so the PEM file must still exist when a later command signs or derives
  // with it.
  std::filesystem::path PrivatePem;
  TBytes SpkiPrefix;
  TBytes Point;
};

// The file names are fixed, so one directory holds one peer key at a time and a second call with
// the same directory replaces it.
TOpenSSLKey MakeOpenSSLKey(const test::TTempDir& dir, const TTlECParameters& row) {
  TOpenSSLKey key;
  key.PrivatePem = dir.Path() / "peer.pem";
  const auto spki = dir.Path() / "peer.der";
  // OpenSSL makes X25519 keys by algorithm name through genpkey, while the other curves are named
  // parameters of ecparam. The same flag later selects the length of the public point.
  const bool x25519 = row.Name == TTlECName::x25519;
  (void)test::RunCommand((x25519 ? "openssl genpkey -algorithm X25519 -out "
                                 : "openssl ecparam -name " + std::string(row.CurveName) + " -genkey -noout -out ") +
                         Quoted(key.PrivatePem) + " 2>/dev/null");
  (void)test::RunCommand("openssl pkey -in " + Quoted(key.PrivatePem) + " -pubout -outform DER -out " + Quoted(spki));
  const TBytes der = ReadBytes(spki);
  // The point is the tail of the DER structure. X25519 has a bare 32-byte coordinate; the others
  // have a format byte followed by X and Y, so a field of 32 bytes gives 2 * 32 + 1 = 65.
  const size_t pointSize = x25519 ? 32 : size_t(2 * row.Size + 1);
  // Without this check the iterator arithmetic below would step before the start of the buffer.
  // Equality is refused too, since it would leave no prefix to name the curve.
  if (der.size() <= pointSize) throw std::runtime_error("short public key");
  key.SpkiPrefix.assign(der.begin(), der.end() - std::ptrdiff_t(pointSize));
  key.Point.assign(der.end() - std::ptrdiff_t(pointSize), der.end());
  return key;
}

// A key pair of ours on the same curve; its public key goes to ours.der in the form of the
// peer's SubjectPublicKeyInfo.
TTlECData MakeOurKey(const test::TTempDir& dir, const TTlCustomECCryptography& curve, const TBytes& spkiPrefix) {
  TTlECData ours;
  // This fills both the private scalar and PublicPoint, which is dereferenced two lines below.
  curve.GeneratePrivateKey(ours, nullptr);
  // The DER lengths inside the prefix already count the point bytes, so it can be reused only
  // because our point has the same curve and encoded length as the peer's.
  TBytes spki = spkiPrefix;
  const TBytes point = curve.EncodePointToOctetString(*ours.PublicPoint);
  spki.insert(spki.end(), point.begin(), point.end());
  WriteFile(dir.Path() / "ours.der", spki);
  return ours;
}

std::vector<const TTlECParameters*> AllRows() {
  std::vector<const TTlECParameters*> rows;
  for (const auto& row : ELLIPTICCURVESPARAMETERS) rows.push_back(&row);
  return rows;
}

// X25519 is left out because it serves key agreement and has no ECDSA.
std::vector<const TTlECParameters*> PrimeAndBinaryRows() {
  std::vector<const TTlECParameters*> rows;
  for (const auto& row : ELLIPTICCURVESPARAMETERS)
    if (row.Name != TTlECName::x25519) rows.push_back(&row);
  return rows;
}

TEST(TlECCryptographyInteropTest, EcdhAgreesWithOpenSSLOnEveryCurve) {
  for (const TTlECParameters* row : AllRows()) {
    SCOPED_TRACE(row->CurveName);
    // A fresh directory for each curve keeps the fixed file names from picking up a key or secret
    // left by the previous one.
    const test::TTempDir dir;
    const TOpenSSLKey peer = MakeOpenSSLKey(dir, *row);
    auto curve = row->ECClass(*row);

    const TTlECData ours = MakeOurKey(dir, *curve, peer.SpkiPrefix);

    (void)test::RunCommand("openssl pkeyutl -derive -inkey " + Quoted(peer.PrivatePem) + " -peerkey " +
                     Quoted(dir.Path() / "ours.der") + " -peerform DER -out " + Quoted(dir.Path() / "secret.bin"));
    const TBytes theirs = ReadBytes(dir.Path() / "secret.bin");

    const auto peerPoint = curve->DecodePointFromOctetString(peer.Point, 0, int32_t(peer.Point.size()));
    const auto product = curve->MulPoint(*peerPoint, ours.PrivateKoef);
    // The ECDH secret is the X coordinate alone, so Y is dropped for the prime and binary curves.
    // X25519 points have no Y and their encoding is already the secret. The comparison covers
    // length as well as value, so leading zero bytes must be kept.
    const TBytes mine = row->Name == TTlECName::x25519
                            ? curve->EncodePointToOctetString(*product)
                            : curve->BigIntToHexBuf(*dynamic_cast<const TTlECPointBI&>(*product).X);
    EXPECT_EQ(ToHex(mine), ToHex(theirs));
  }
}

TEST(TlECCryptographyInteropTest, EcdsaSignaturesVerifyBothWaysOnEveryCurve) {
  const TBytes message{'c', 'e', 'r', 't', 'i', 'f', 'i', 'c', 'a', 't', 'e'};
  // SignHash and VerifyHash take a finished digest, whereas "openssl dgst -sha256" hashes the
  // message file itself. Both sides must therefore use the same algorithm and the same bytes.
  const TBytes digest = CipherFactory::CreateHash(TTlHashAlgorithm::haSHA256)->ComputeHash(message);
  for (const TTlECParameters* row : PrimeAndBinaryRows()) {
    SCOPED_TRACE(row->CurveName);
    const test::TTempDir dir;
    const TOpenSSLKey peer = MakeOpenSSLKey(dir, *row);
    auto curve = row->ECClass(*row);
    const auto messageFile = dir.Path() / "message";
    WriteFile(messageFile, message);

    // Ours, checked by OpenSSL.
    const TTlECData ours = MakeOurKey(dir, *curve, peer.SpkiPrefix);
    WriteFile(dir.Path() / "ours.sig", curve->SignHash(digest, ours.PrivateKoef, ours.PublicPoint.get()));
    // OpenSSL's verdict reaches the test only as an exception from RunCommand, so its output is
    // not examined.
    EXPECT_NO_THROW(test::RunCommand("openssl dgst -sha256 -verify " + Quoted(dir.Path() / "ours.der") +
                                     " -keyform DER -signature " + Quoted(dir.Path() / "ours.sig") + " " +
                                     Quoted(messageFile)));

    // OpenSSL's, checked by us; the same signature fails for another message.
    (void)test::RunCommand("openssl dgst -sha256 -sign " + Quoted(peer.PrivatePem) + " -out " +
                     Quoted(dir.Path() / "theirs.sig") + " " + Quoted(messageFile));
    const TBytes theirSig = ReadBytes(dir.Path() / "theirs.sig");
    const auto peerPoint = curve->DecodePointFromOctetString(peer.Point, 0, int32_t(peer.Point.size()));
    EXPECT_TRUE(curve->VerifyHash(digest, theirSig, *peerPoint));
    TBytes otherDigest = digest;
    // ECDSA uses only the leftmost digest bits when the order is shorter than the digest. Byte 5
    // covers bits 40 to 47 from the left, so the change still counts on curves with orders of
    // about 160 bits; a change in the last byte would be cut off there.
    otherDigest[5] ^= 0x10;
    EXPECT_FALSE(curve->VerifyHash(otherDigest, theirSig, *peerPoint));
  }
}

TEST(TlECCryptographyInteropTest, Ed25519SignaturesVerifyBothWays) {
  const test::TTempDir dir;
  const TBytes message{'h', 'a', 'n', 'd', 's', 'h', 'a', 'k', 'e'};
  const auto messageFile = dir.Path() / "message";
  WriteFile(messageFile, message);
  TTlECCryptographyX25519 curve;
  // The mode must be set before any key is made, because the same private bytes give a different
  // public key in X25519 mode.
  curve.SetMode(TTlX25519PreHashType::Ed25519);

  const auto theirKey = dir.Path() / "ed.pem";
  (void)test::RunCommand("openssl genpkey -algorithm ED25519 -out " + Quoted(theirKey));
  (void)test::RunCommand("openssl pkey -in " + Quoted(theirKey) + " -pubout -outform DER -out " +
                         Quoted(dir.Path() / "ed.der"));
  const TBytes spki = ReadBytes(dir.Path() / "ed.der");
  // The size is unsigned, so this guards the subtractions of 32 below. An Ed25519
  // SubjectPublicKeyInfo has 44 bytes, which leaves a 12-byte prefix and puts the key at offset
  // 12.
  ASSERT_GT(spki.size(), 32u);
  const TBytes prefix(spki.begin(), spki.end() - 32);
  const auto theirPublic = curve.DecodePointFromOctetString(spki, int32_t(spki.size() - 32), 32);
  (void)test::RunCommand("openssl pkeyutl -sign -rawin -inkey " + Quoted(theirKey) + " -in " + Quoted(messageFile) +
                         " -out " + Quoted(dir.Path() / "theirs.sig"));
  // Ed25519 does its own hashing, so the whole message is passed where the ECDSA test passes a
  // digest. The -rawin option makes OpenSSL treat its input the same way.
  EXPECT_TRUE(curve.VerifyHash(message, ReadBytes(dir.Path() / "theirs.sig"), *theirPublic));

  TTlECData ours;
  curve.GeneratePrivateKey(ours, nullptr);
  // OpenSSL's prefix fits our key as well, since it holds only the algorithm and lengths, and both
  // keys have 32 bytes.
  TBytes ourSpki = prefix;
  const TBytes ourPublic = curve.EncodePointToOctetString(*ours.PublicPoint);
  ourSpki.insert(ourSpki.end(), ourPublic.begin(), ourPublic.end());
  WriteFile(dir.Path() / "ours.der", ourSpki);
  WriteFile(dir.Path() / "ours.sig", curve.SignHash(message, ours.PrivateKoef, ours.PublicPoint.get()));
  EXPECT_NO_THROW((void)test::RunCommand("openssl pkeyutl -verify -rawin -pubin -keyform DER -inkey " +
                                         Quoted(dir.Path() / "ours.der") + " -in " + Quoted(messageFile) +
                                         " -sigfile " + Quoted(dir.Path() / "ours.sig")));
}

}  // namespace
}  // namespace orv
