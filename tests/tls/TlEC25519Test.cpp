#include "tls/crypto/TlEC25519.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"

namespace orv {
namespace {

using test::FromHex;
using test::ToHex;

T32Bytes To32(const std::vector<uint8_t>& bytes) {
  T32Bytes out{};
  EXPECT_EQ(bytes.size(), 32u);
  std::copy_n(bytes.begin(), std::min<size_t>(32, bytes.size()), out.begin());
  return out;
}

std::string Hex32(const T32Bytes& v) { return ToHex(std::vector<uint8_t>(v.begin(), v.end())); }

T32Bytes X25519(const T32Bytes& scalar, const T32Bytes& u) {
  T32Bytes out;
  X25519ScalarMult(out, scalar, u);
  return out;
}

T32Bytes BasePointU() {
  T32Bytes nine{};
  nine[0] = 9;
  return nine;
}

// p + 9 (bytes 0xF6 FF ... FF 7F): the base point again, in a non-canonical encoding that
// does not take the fixed-base table.
T32Bytes PPlusNine() {
  T32Bytes u;
  u.fill(0xFF);
  u[0] = 0xF6;
  u[31] = 0x7F;
  return u;
}

T32Bytes RandomBytes(std::mt19937_64& rng) {
  T32Bytes out;
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

std::filesystem::path VectorsOrEmpty() { return test::CryptographyVectorsDir(); }

#define REQUIRE_VECTORS(dir)                        \
  const std::filesystem::path dir = VectorsOrEmpty(); \
  if (dir.empty()) ORV_MISSING_TEST_DATA("python3-cryptography-vectors is not installed")

#define REQUIRE_WYCHEPROOF(dir)                                             \
  const std::filesystem::path dir = test::TestDataDir() / "wycheproof/testvectors_v1"; \
  if (test::TestDataDir().empty()) ORV_MISSING_TEST_DATA("the test data folder is absent")

// Runs a Python snippet that uses the cryptography package and returns its output lines.
std::vector<std::string> PythonLines(const std::string& program) {
  const std::string out = test::RunCommand(test::kPython + " -c '" + program + "'");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- X25519 -------------------------------------------------------------------------------

TEST(TlEC25519Test, X25519MatchesRfc7748Vectors) {
  REQUIRE_VECTORS(dir);
  const auto records = test::LoadRsp(dir / "asymmetric/X25519/rfc7748.txt");
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    SCOPED_TRACE(r.Get("COUNT"));
    const T32Bytes out = X25519(To32(r.Hex("INPUT_SCALAR")), To32(r.Hex("INPUT_U")));
    EXPECT_EQ(Hex32(out), r.Get("OUTPUT_U"));
  }
}

// k = u = 9; repeatedly (k, u) := (X25519(k, u), k). The values after 1 and 1000 rounds
// come from the cryptography package at test time.
TEST(TlEC25519Test, X25519IteratedOneAndThousandTimes) {
  const auto expected = PythonLines(
      "from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey as K, X25519PublicKey as P\n"
      "k = u = bytes([9]) + bytes(31)\n"
      "for i in range(1, 1001):\n"
      "    k, u = K.from_private_bytes(k).exchange(P.from_public_bytes(u)), k\n"
      "    if i in (1, 1000): print(k.hex())\n");
  ASSERT_EQ(expected.size(), 2u);
  T32Bytes k = BasePointU(), u = BasePointU();
  for (int i = 1; i <= 1000; ++i) {
    const T32Bytes next = X25519(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(Hex32(k), expected[0]);
    }
  }
  EXPECT_EQ(Hex32(k), expected[1]);
}

// Key exchange between two parties: our public keys and shared secret equal those of an
// independent implementation for random private keys.
TEST(TlEC25519Test, X25519KeyExchangeAgreesWithCryptographyPackage) {
  std::mt19937_64 rng(20261213);
  std::vector<std::pair<T32Bytes, T32Bytes>> pairs;
  std::string program =
      "from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey as K\n"
      "from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat\n"
      "def raw(k): return k.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex()\n"
      "def show(a, b):\n"
      "    a, b = K.from_private_bytes(bytes.fromhex(a)), K.from_private_bytes(bytes.fromhex(b))\n"
      "    print(raw(a), raw(b),\n"
      "          a.exchange(b.public_key()).hex())\n";
  for (int round = 0; round < 4; ++round) {
    pairs.emplace_back(RandomBytes(rng), RandomBytes(rng));
    program += "show(\"" + Hex32(pairs.back().first) + "\", \"" + Hex32(pairs.back().second) + "\")\n";
  }
  const auto expected = PythonLines(program);
  ASSERT_EQ(expected.size(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const auto& [alice, bob] = pairs[i];
    const T32Bytes alicePublic = X25519(alice, BasePointU());
    const T32Bytes bobPublic = X25519(bob, BasePointU());
    const std::string shared = Hex32(X25519(alice, bobPublic));
    EXPECT_EQ(Hex32(alicePublic) + " " + Hex32(bobPublic) + " " + shared, expected[i]);
    EXPECT_EQ(Hex32(X25519(bob, alicePublic)), shared);
  }
}

TEST(TlEC25519Test, X25519IgnoresBit255AndReducesNonCanonicalU) {
  std::mt19937_64 rng(7);
  const T32Bytes scalar = RandomBytes(rng);
  T32Bytes u = RandomBytes(rng);
  u[31] &= 0x7F;
  T32Bytes withTopBit = u;
  withTopBit[31] |= 0x80;
  EXPECT_EQ(X25519(scalar, u), X25519(scalar, withTopBit));

  EXPECT_EQ(X25519(scalar, PPlusNine()), X25519(scalar, BasePointU()));
}

std::string gSteps;

void RecordStep(char step, int detail) { gSteps += step + std::to_string(detail) + " "; }

// Whether f makes exactly the fixed-base steps expected; otherwise where they part.
template <class F>
testing::AssertionResult MakesSteps(const std::string& expected, F&& f) {
  gSteps.clear();
  ec25519_detail::SetStepObserverForTesting(&RecordStep);
  f();
  ec25519_detail::SetStepObserverForTesting(nullptr);
  if (gSteps == expected) return testing::AssertionSuccess();
  const size_t at = static_cast<size_t>(
      std::mismatch(expected.begin(), expected.end(), gSteps.begin(), gSteps.end()).first - expected.begin());
  return testing::AssertionFailure() << "steps part at character " << at << ": expected \"..."
                                     << expected.substr(at, 40) << "\", made \"..." << gSteps.substr(at, 40)
                                     << "\" (" << gSteps.size() << " characters instead of " << expected.size() << ")";
}

// The secret scalar of key generation (X25519 of the base point, an Ed25519 key from its
// seed) and of signing goes through the same table reads, additions and doublings whatever
// its digits: radix-16 digits of 8 carry into every next digit, digits of 7 carry nowhere,
// a scalar of zeros is 2^254 once clamped. Each of the 64 digits reads all 8 entries of
// its row; 64 additions and 4 doublings. The result of each edge scalar equals the ladder's
// (the base point encoded as p + 9 takes the ladder).
TEST(TlEC25519Test, FixedBaseStepsDoNotDependOnTheScalar) {
  std::string oneMultiplication;
  for (int i = 1; i < 64; i += 2) oneMultiplication += "T0 T1 T2 T3 T4 T5 T6 T7 A" + std::to_string(i) + " ";
  oneMultiplication += "D0 D1 D2 D3 ";
  for (int i = 0; i < 64; i += 2) oneMultiplication += "T0 T1 T2 T3 T4 T5 T6 T7 A" + std::to_string(i) + " ";

  std::mt19937_64 rng(20261214);
  std::vector<T32Bytes> scalars;
  for (const uint8_t fill : {0x00, 0xFF, 0x88, 0x77, 0xAA, 0x80, 0x08}) {
    T32Bytes k;
    k.fill(fill);
    scalars.push_back(k);
  }
  scalars.push_back(RandomBytes(rng));
  scalars.push_back(RandomBytes(rng));
  for (const T32Bytes& k : scalars) {
    SCOPED_TRACE(Hex32(k));
    T32Bytes share;
    EXPECT_TRUE(MakesSteps(oneMultiplication, [&] { share = X25519(k, BasePointU()); }));
    EXPECT_EQ(share, X25519(k, PPlusNine()));
    T32Bytes publicKey;
    EXPECT_TRUE(MakesSteps(oneMultiplication, [&] { X25519PublicFromPrivate(k, publicKey); }));
    EXPECT_TRUE(MakesSteps(oneMultiplication + oneMultiplication,
                           [&] { (void)X25519Sign(std::span<const uint8_t>(k), k); }));
  }
}

TEST(TlEC25519Test, X25519LowOrderPointGivesZeroWithoutError) {
  std::mt19937_64 rng(8);
  const T32Bytes scalar = RandomBytes(rng);
  T32Bytes zero{}, one{};
  one[0] = 1;
  EXPECT_EQ(X25519(scalar, zero), T32Bytes{});
  EXPECT_EQ(X25519(scalar, one), T32Bytes{});
}

TEST(TlEC25519Test, X25519WycheproofAllResults) {
  REQUIRE_WYCHEPROOF(dir);
  const test::TJson file = test::TJson::Load(dir / "x25519_test.json");
  const auto tests = test::WycheproofTests(file);
  ASSERT_FALSE(tests.empty());
  for (const auto& t : tests) {
    SCOPED_TRACE(t.Id());
    // X25519 itself never refuses a point; "acceptable" cases (twist points, low-order
    // points, non-canonical u) have the defined output, which the handshake then judges.
    ASSERT_NE(t.Result(), "invalid");
    const T32Bytes out = X25519(To32(t.Test->Hex("private")), To32(t.Test->Hex("public")));
    EXPECT_EQ(Hex32(out), (*t.Test)["shared"].Str());
    if (t.HasFlag("ZeroSharedSecret")) {
      EXPECT_EQ(out, T32Bytes{});
    }
  }
}

// ---- Ed25519 ------------------------------------------------------------------------------

struct TSignLine {
  T32Bytes Seed, Public;
  TBytes Message, Signature;
  int Line;
};

// The lines of the Ed25519 "sign.input" file: seed||public : public : message : sig||message.
std::vector<TSignLine> LoadSignInput(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<TSignLine> lines;
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    std::vector<std::string> fields;
    std::istringstream parts(text);
    for (std::string f; std::getline(parts, f, ':');) fields.push_back(f);
    if (fields.size() < 4) continue;
    const TBytes secret = FromHex(fields[0]);
    TSignLine line;
    line.Seed = To32(TBytes(secret.begin(), secret.begin() + 32));
    line.Public = To32(FromHex(fields[1]));
    line.Message = FromHex(fields[2]);
    const TBytes sigAndMessage = FromHex(fields[3]);
    line.Signature.assign(sigAndMessage.begin(), sigAndMessage.begin() + 64);
    line.Line = number;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The file's first three lines are RFC 8032 section 7.1 tests 1 to 3 and its last the
// 1023-byte message test; every line is checked.
TEST(TlEC25519Test, Ed25519SignInputVectorsIncludingRfc8032) {
  REQUIRE_VECTORS(dir);
  const auto lines = LoadSignInput(dir / "asymmetric/Ed25519/sign.input");
  ASSERT_EQ(lines.size(), 1024u);
  EXPECT_TRUE(lines[0].Message.empty());
  EXPECT_EQ(lines[1023].Message.size(), 1023u);
  for (const auto& l : lines) {
    SCOPED_TRACE(l.Line);
    T32Bytes pub;
    X25519PublicFromPrivate(l.Seed, pub);
    EXPECT_EQ(Hex32(pub), Hex32(l.Public));
    const TBytes sig = X25519Sign(l.Message, l.Seed);
    EXPECT_EQ(ToHex(sig), ToHex(l.Signature));
    EXPECT_TRUE(X25519VerifySign(l.Message, l.Signature, l.Public));
  }
}

TEST(TlEC25519Test, Ed25519WycheproofAllVerdicts) {
  REQUIRE_WYCHEPROOF(dir);
  const test::TJson file = test::TJson::Load(dir / "ed25519_test.json");
  const auto tests = test::WycheproofTests(file);
  ASSERT_FALSE(tests.empty());
  for (const auto& t : tests) {
    SCOPED_TRACE(t.Id());
    const TBytes pk = (*t.Group)["publicKey"].Hex("pk");
    ASSERT_EQ(pk.size(), 32u);
    bool verified = false;
    EXPECT_NO_THROW(verified = X25519VerifySign(t.Test->Hex("msg"), t.Test->Hex("sig"), To32(pk)));
    EXPECT_EQ(verified, t.Result() == "valid") << t.Result() << " " << (*t.Test)["comment"].Str();
  }
}

class TlEd25519Test : public ::testing::Test {
protected:
  void SetUp() override {
    std::mt19937_64 rng(99);
    Seed = RandomBytes(rng);
    X25519PublicFromPrivate(Seed, Public);
    Signature = X25519Sign(Message, Seed);
    ASSERT_TRUE(X25519VerifySign(Message, Signature, Public));
  }
  T32Bytes Seed{}, Public{};
  TBytes Message{'h', 'e', 'l', 'l', 'o'};
  TBytes Signature;
};

TEST_F(TlEd25519Test, WrongLengthsOtherMessageAndBadKey) {
  TBytes shortSig(Signature.begin(), Signature.end() - 1);
  TBytes longSig = Signature;
  longSig.push_back(0);
  EXPECT_FALSE(X25519VerifySign(Message, shortSig, Public));
  EXPECT_FALSE(X25519VerifySign(Message, longSig, Public));
  EXPECT_FALSE(X25519VerifySign(TBytes{'h', 'e', 'l', 'l'}, Signature, Public));
  // y = 2 is no point of the curve (x^2 would be a non-square).
  T32Bytes notAPoint{};
  notAPoint[0] = 2;
  EXPECT_FALSE(X25519VerifySign(Message, Signature, notAPoint));
}

// S + L encodes the same residue; it must still be refused (signature malleability).
TEST_F(TlEd25519Test, ScalarNotBelowGroupOrder) {
  const auto lines = PythonLines(
      "L = 2**252 + 27742317777372353535851937790883648493\n"
      "s = int.from_bytes(bytes.fromhex(\"" + ToHex(TBytes(Signature.begin() + 32, Signature.end())) +
      "\"), \"little\")\n"
      "print((s + L).to_bytes(32, \"little\").hex())\n");
  ASSERT_EQ(lines.size(), 1u);
  TBytes tampered(Signature.begin(), Signature.begin() + 32);
  const TBytes sPlusL = FromHex(lines[0]);
  tampered.insert(tampered.end(), sPlusL.begin(), sPlusL.end());
  EXPECT_FALSE(X25519VerifySign(Message, tampered, Public));
  for (int bit = 5; bit < 8; ++bit) {
    TBytes topBit = Signature;
    topBit[63] |= static_cast<uint8_t>(1 << bit);
    EXPECT_FALSE(X25519VerifySign(Message, topBit, Public));
  }
}

TEST_F(TlEd25519Test, SignaturesAgreeWithCryptographyPackage) {
  const auto lines = PythonLines(
      "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey as K\n"
      "from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat\n"
      "k = K.from_private_bytes(bytes.fromhex(\"" + Hex32(Seed) + "\"))\n"
      "print(k.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex())\n"
      "print(k.sign(bytes.fromhex(\"" + ToHex(Message) + "\")).hex())\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Hex32(Public), lines[0]);
  EXPECT_EQ(ToHex(Signature), lines[1]);
}

}  // namespace
}  // namespace orv
