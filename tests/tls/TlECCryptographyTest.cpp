#include "tls/crypto/TlECCryptography.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "base/Base.Exception.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"
#include "tests/tls/CryptoPaths.h"
#include "tls/certificates/TlASN1.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using test::FromHex;
using test::ToHex;

std::unique_ptr<TTlCustomECCryptography> CreateCurve(TTlECName name) {
  const TTlECParameters& row = ELLIPTICCURVESPARAMETERS[size_t(name)];
  return row.ECClass(row);
}

std::unique_ptr<TTlECCryptographyBI> CreateBI(TTlECName name) {
  auto curve = CreateCurve(name);
  auto* bi = dynamic_cast<TTlECCryptographyBI*>(curve.get());
  if (!bi) return nullptr;
  curve.release();
  return std::unique_ptr<TTlECCryptographyBI>(bi);
}

// The code of the ETlError the action raises; nothing when it raises none.
std::optional<TTlErrorCode> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETlError& e) {
    return e.ErrorCode;
  }
  return std::nullopt;
}

const TTlECPointBI& AsBI(const std::unique_ptr<TTlCustomECPoint>& p) { return dynamic_cast<const TTlECPointBI&>(*p); }

TBigInteger RandomBelow(const TBigInteger& n, std::mt19937_64& rng) {
  TBytes bytes(size_t((n.BitCount() + 7) / 8) + 8);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return TBigInteger(bytes).Mod_(n);
}

// k P by plain double-and-add over the curve's own addition and doubling, for comparison
// with the windowed multiplication.
TTlECPointBI DoubleAndAdd(const TTlECCryptographyBI& curve, const TTlECPointBI& p, const TBigInteger& k) {
  TTlECPointBI acc;
  TTlECCryptographyBI::SetToInfinity(acc);
  for (int32_t bit = k.BitCount() - 1; bit >= 0; --bit) {
    curve.DblPoint(acc, acc);
    if (!acc.IsInfinity()) curve.ToAffineCoord(acc);
    if (k.GetBit(bit)) {
      curve.AddPoints(acc, p, acc);
      if (!acc.IsInfinity()) curve.ToAffineCoord(acc);
    }
  }
  return acc;
}

std::vector<TTlECName> BinaryAndPrimeCurves() {
  std::vector<TTlECName> names;
  for (int i = 1; i < kECNameCount; ++i) names.push_back(static_cast<TTlECName>(i));
  return names;
}

// ---- The curve table ----------------------------------------------------------------------

TEST(TlECCryptographyTest, EveryTableCurveHasItsBasePointOfOrderN) {
  for (TTlECName name : BinaryAndPrimeCurves()) {
    const auto& row = ELLIPTICCURVESPARAMETERS[size_t(name)];
    SCOPED_TRACE(row.CurveName);
    EXPECT_EQ(row.Name, name);
    auto curve = CreateBI(name);
    ASSERT_NE(curve, nullptr);
    const TTlECPointBI& g = curve->GetG();
    EXPECT_TRUE(curve->IsPointBelongTo(g));
    EXPECT_EQ((curve->GetP().BitCount() + 7) / 8, row.Size);

    // n G is the point at infinity; (n - 1) G = -G.
    EXPECT_EQ(ErrorOf([&] { (void)curve->MulPoint(g, TTlECKoef(curve->GetN())); }), TTlErrorCode::sePointInfinitive);
    TTlECPointBI minusG;
    minusG.Assign(g);
    curve->Invert(minusG);
    const auto p = curve->MulPoint(g, TTlECKoef(curve->GetN().Minus(TBigInteger(1))));
    EXPECT_TRUE(AsBI(p).Equals(minusG));
    EXPECT_TRUE(AsBI(p).X->Equal(*g.X));
    if (row.ECClass == &CreateECCryptography<TTlECCryptographyFp>) {
      EXPECT_TRUE(AsBI(p).Y->Equal(curve->GetP().Minus(*g.Y)));
    }
    // MulPoint(G, 1) = G.
    EXPECT_TRUE(AsBI(curve->MulPoint(g, TTlECKoef(TBigInteger(1)))).Equals(g));
  }
}

TEST(TlECCryptographyTest, CurveLookupsByOidAndSshId) {
  EXPECT_EQ(TCipherSuites::OIDToECName("1.2.840.10045.3.1.7"), TTlECName::secp256r1);
  EXPECT_EQ(TCipherSuites::SSHIdToECName("nistp256"), TTlECName::secp256r1);
  EXPECT_EQ(TCipherSuites::SSHIdToECName("NISTP256"), TTlECName::secp256r1);
  EXPECT_EQ(TCipherSuites::SSHIdToECName("1.3.132.0.10"), TTlECName::secp256k1);
  EXPECT_EQ(TCipherSuites::ECNameToOID(TTlECName::secp384r1), "1.3.132.0.34");
  EXPECT_EQ(TCipherSuites::ECNameToSSHId(TTlECName::sect571k1), "nistt571");
  EXPECT_EQ(ErrorOf([] { (void)TCipherSuites::OIDToECName("1.2.840.10045.3.1.77"); }),
            TTlErrorCode::seUnknownEllipticCurveId);
  EXPECT_EQ(ErrorOf([] { (void)TCipherSuites::OIDToECName("1.2.840.10045.3.1."); }),
            TTlErrorCode::seUnknownEllipticCurveId);
  // Every curve's OID leads back to it, and OpenSSL knows the curve by that OID.
  for (const auto& row : ELLIPTICCURVESPARAMETERS) {
    SCOPED_TRACE(row.CurveName);
    EXPECT_EQ(TCipherSuites::OIDToECName(row.OID), row.Name);
    EXPECT_EQ(TCipherSuites::SSHIdToECName(row.SSHId), row.Name);
  }
}

// ---- Point arithmetic -----------------------------------------------------------------------

TEST(TlECCryptographyTest, WindowedDigitsRebuildTheScalar) {
  std::mt19937_64 rng(5);
  std::vector<TBigInteger> scalars;
  for (int64_t v : {0, 1, 15, 16, 17, 31, 32, 33, 49, 1023, 1024}) scalars.emplace_back(v);
  for (int i = 0; i < 50; ++i) scalars.push_back(RandomBelow(TBigInteger(1).Shl_(1 + i * 11), rng));
  scalars.push_back(TBigInteger(-12345));
  for (const TBigInteger& k : scalars) {
    SCOPED_TRACE(k.ToString(16));
    const TIntArr digits = TTlECCryptographyBI::Compute_WNAF(k);
    TBigInteger sum;
    for (size_t i = digits.size(); i-- > 0;) {
      sum = sum.Shl_(1).Add(TBigInteger(digits[i]));
      EXPECT_TRUE(digits[i] == 0 || (digits[i] % 2 != 0 && digits[i] <= 15 && digits[i] >= -15));
    }
    EXPECT_TRUE(sum.Equal(k));
  }
}

// Scalars whose top window has bit 4 set, small and random ones, checked against
// double-and-add over the curve's addition and doubling (the fast prime-field path against
// the plain big-integer formulas), on a prime curve, a binary curve with a = 1 and one
// with another a.
TEST(TlECCryptographyTest, MultiplicationAgreesWithDoubleAndAdd) {
  std::mt19937_64 rng(11);
  for (TTlECName name : {TTlECName::secp256r1, TTlECName::secp224k1, TTlECName::secp521r1, TTlECName::sect163k1,
                         TTlECName::sect163r1, TTlECName::sect233r1}) {
    auto curve = CreateBI(name);
    SCOPED_TRACE(ELLIPTICCURVESPARAMETERS[size_t(name)].CurveName);
    std::vector<TBigInteger> scalars;
    for (int64_t v : {2, 3, 16, 17, 31, 32, 255}) scalars.emplace_back(v);
    scalars.push_back(RandomBelow(curve->GetN(), rng));
    scalars.push_back(RandomBelow(curve->GetN(), rng));
    for (const TBigInteger& k : scalars) {
      SCOPED_TRACE(k.ToString(16));
      const auto product = curve->MulPoint(curve->GetG(), TTlECKoef(k));
      EXPECT_TRUE(AsBI(product).IsAffine());
      EXPECT_TRUE(curve->IsPointBelongTo(AsBI(product)));
      EXPECT_TRUE(AsBI(product).Equals(DoubleAndAdd(*curve, curve->GetG(), k)));
    }
    TTlECPointBI twice;
    curve->DblPoint(curve->GetG(), twice);
    curve->ToAffineCoord(twice);
    EXPECT_TRUE(AsBI(curve->MulPoint(curve->GetG(), TTlECKoef(TBigInteger(2)))).Equals(twice));
  }
}

TEST(TlECCryptographyTest, AdditionOfInverseAndOfItself) {
  for (TTlECName name : {TTlECName::secp384r1, TTlECName::sect283k1, TTlECName::sect193r2}) {
    auto curve = CreateBI(name);
    SCOPED_TRACE(ELLIPTICCURVESPARAMETERS[size_t(name)].CurveName);
    const auto p = curve->MulPoint(curve->GetG(), TTlECKoef(TBigInteger(1234567)));
    TTlECPointBI minusP, sum, twice, viaAdd;
    minusP.Assign(*p);
    curve->Invert(minusP);
    EXPECT_TRUE(curve->IsPointBelongTo(minusP));
    curve->AddPoints(AsBI(p), minusP, sum);
    EXPECT_TRUE(sum.IsInfinity());
    curve->DblPoint(AsBI(p), twice);
    TTlECPointBI copy;
    copy.Assign(*p);
    curve->AddPoints(AsBI(p), copy, viaAdd);
    curve->ToAffineCoord(twice);
    curve->ToAffineCoord(viaAdd);
    EXPECT_TRUE(twice.Equals(viaAdd));
    EXPECT_EQ(ErrorOf([&] { curve->ToAffineCoord(sum); }), TTlErrorCode::sePointInfinitive);
  }
}

// ---- Secret scalars ---------------------------------------------------------------------------

// Scalars where the constant-time multiplication is most likely to go wrong: the smallest
// and largest, the neighbours of n (for which it works with n - k), both parities, values
// around half the order, single bits, and those where its last addition meets two equal
// points. For its signed digits d_i (odd, -31 .. 31, k' = sum d_i 32^i with k' = k or n - k,
// whichever is odd) the last addition of a point table adds d_0 P to (k' - d_0) P, equal
// points when k' = n + 2 d_0; for the base-point table, added from the lowest digit up, it
// adds the top term t to k' - t, equal when k' = 2t - n. Both are searched for here.
std::vector<TBigInteger> EdgeScalars(const TBigInteger& n) {
  std::vector<TBigInteger> out;
  for (int64_t v : {1, 2, 3, 31, 32, 33, 63, 64, 65}) out.emplace_back(v);
  for (int64_t v : {1, 2, 3, 4, 31, 32, 33}) out.push_back(n.Minus(TBigInteger(v)));
  out.push_back(n.Shr_(1));
  out.push_back(n.Shr_(1).Add(TBigInteger(1)));
  out.push_back(TBigInteger(1).Shl_(n.BitCount() - 2));
  out.push_back(TBigInteger(1).Shl_(n.BitCount() - 1).Minus(TBigInteger(1)));
  for (int64_t d = -31; d < 0; d += 2) {
    const TBigInteger k = n.Add(TBigInteger(2 * d));
    if (k.Mod_(TBigInteger(64)).Equal(TBigInteger(d + 32))) out.push_back(k);
  }
  const int digits = (n.BitCount() + 4) / 5;
  for (int64_t d = 1; d < 32; d += 2) {
    const TBigInteger k = TBigInteger(2 * d).Shl_(5 * (digits - 1)).Minus(n);
    if (!k.IsNegative() && !k.IsZero() && k.Less(n)) {
      out.push_back(k);
      out.push_back(n.Minus(k));
    }
  }
  return out;
}

// The tests below run on each processor path: P-256's products in MULX/ADCX/ADOX (Native)
// and in portable code (Portable).
class TlECCryptographyPathTest : public test::TCryptoPathTest {};

// The constant-time paths (a table of the point itself for ECDH, the base point's table for
// key generation and signing) against double-and-add over the curve's own formulas, on a
// curve with the compile-time prime, one with a run-time prime of the same size, and P-384,
// whose order gives a scalar where the last addition doubles.
TEST_P(TlECCryptographyPathTest, SecretScalarMultiplicationAtTheEdges) {
  std::mt19937_64 rng(17);
  for (TTlECName name : {TTlECName::secp256r1, TTlECName::secp256k1, TTlECName::secp384r1}) {
    auto curve = CreateBI(name);
    SCOPED_TRACE(ELLIPTICCURVESPARAMETERS[size_t(name)].CurveName);
    const TBigInteger& n = curve->GetN();
    const auto other = curve->MulPoint(curve->GetG(), TTlECKoef(RandomBelow(n, rng)));
    std::vector<TBigInteger> scalars = EdgeScalars(n);
    scalars.push_back(RandomBelow(n, rng));
    // Scalars from n up are taken modulo n.
    scalars.push_back(n.Add(TBigInteger(5)));
    for (const TBigInteger& k : scalars) {
      SCOPED_TRACE(k.ToString(16));
      for (const TTlECPointBI* p : {&curve->GetG(), &AsBI(other)}) {
        const auto product = curve->MulPoint(*p, TTlECKoef(k));
        EXPECT_TRUE(AsBI(product).IsAffine());
        EXPECT_TRUE(AsBI(product).Equals(DoubleAndAdd(*curve, *p, k.Mod_(n))));
      }
    }
  }
}

// What the multiplication does must not depend on the secret scalar: for scalars of very
// different weight (one bit, nearly all bits, alternating bits, random, and the edges above)
// the sequence of field operations (multiplications, squarings, additions, subtractions)
// and table entries read is the same, for the point table and the base-point table.
TEST(TlECCryptographyTest, SecretScalarStepsDoNotDependOnTheScalar) {
  std::mt19937_64 rng(19);
  for (TTlECName name : {TTlECName::secp256r1, TTlECName::secp256k1, TTlECName::secp384r1}) {
    auto bi = CreateBI(name);
    auto* curve = dynamic_cast<TTlECCryptographyFp*>(bi.get());
    ASSERT_NE(curve, nullptr);
    SCOPED_TRACE(ELLIPTICCURVESPARAMETERS[size_t(name)].CurveName);
    const TBigInteger& n = curve->GetN();
    const int bits = n.BitCount();
    std::vector<TBigInteger> scalars = EdgeScalars(n);
    TBigInteger alternating;
    for (int bit = 0; bit < bits - 1; bit += 2) alternating.SetBit(bit);
    scalars.push_back(alternating);
    scalars.push_back(alternating.Shl_(1));
    scalars.push_back(RandomBelow(n, rng));
    scalars.push_back(RandomBelow(n, rng));
    const auto other = curve->MulPoint(curve->GetG(), TTlECKoef(RandomBelow(n, rng)));
    for (const TTlECPointBI* p : {static_cast<const TTlECPointBI*>(nullptr), &AsBI(other)}) {
      SCOPED_TRACE(p == nullptr ? "base-point table" : "point table");
      const std::string first = curve->TraceSecretMultiplicationForTesting(p, scalars[0]);
      // Every table entry is read for every digit: 16 reads in a row before each addition.
      ASSERT_NE(first.find("rArBrCrDrErFrGrHrIrJrKrLrMrNrOrP"), std::string::npos);
      for (const TBigInteger& k : scalars) {
        SCOPED_TRACE(k.ToString(16));
        EXPECT_EQ(curve->TraceSecretMultiplicationForTesting(p, k), first);
      }
    }
  }
}

// The base-point tables are made once per curve and process, by whichever thread needs them
// first: keys made and signatures checked on eight threads at once all come out right.
TEST(TlECCryptographyTest, BasePointTableSharedByThreads) {
  constexpr int kThreads = 8;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  const TBytes digest(32, 0x5C);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto curve = CreateBI(t % 2 == 0 ? TTlECName::secp256r1 : TTlECName::secp224r1);
        for (int i = 0; i < 4; ++i) {
          TTlECData key;
          curve->GeneratePrivateKey(key, nullptr);
          const TBigInteger& d = std::get<TBigInteger>(key.PrivateKoef);
          const auto& q = dynamic_cast<const TTlECPointBI&>(*key.PublicPoint);
          if (i == 0 && !q.Equals(DoubleAndAdd(*curve, curve->GetG(), d))) failures[size_t(t)] = "public key";
          if (!curve->VerifyHash(digest, curve->SignHash(digest, key.PrivateKoef, nullptr), q))
            failures[size_t(t)] = "signature";
        }
      } catch (const std::exception& e) {
        failures[size_t(t)] = e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[size_t(t)], "") << "thread " << t;
}

// ---- Point encoding -------------------------------------------------------------------------

TEST(TlECCryptographyTest, PointDecodingRefusesBadForms) {
  auto curve = CreateBI(TTlECName::secp256r1);
  const TBytes g = curve->EncodePointToOctetString(curve->GetG());
  ASSERT_EQ(g.size(), 65u);
  EXPECT_TRUE(AsBI(curve->DecodePointFromOctetString(g, 0, 65)).Equals(curve->GetG()));

  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  TBytes compressed2 = g, compressed3 = g, offCurve = g, xBeyondP = g;
  compressed2[0] = 0x02;
  compressed3[0] = 0x03;
  offCurve[64] ^= 1;
  // X + p: the same field element written with a second representative is refused.
  const TBytes xPlusP = TBigInteger(TBytes(g.begin() + 1, g.begin() + 33)).Add(curve->GetP()).GetBytes();
  xBeyondP.erase(xBeyondP.begin() + 1, xBeyondP.begin() + 33);
  xBeyondP.insert(xBeyondP.begin() + 1, xPlusP.begin(), xPlusP.end());
  TBytes zeros(65, 0);
  zeros[0] = 0x04;
  const TCase cases[] = {
      {"prefix 02", compressed2},
      {"prefix 03", compressed3},
      {"off the curve", offCurve},
      {"x above p", xBeyondP},
      {"too short", TBytes(g.begin(), g.end() - 1)},
      {"compressed length", TBytes(compressed2.begin(), compressed2.begin() + 33)},
      {"04 with x = y = 0", zeros},
      {"empty", TBytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorOf([&] { (void)curve->DecodePointFromOctetString(c.Bytes, 0, int32_t(c.Bytes.size())); }),
              TTlErrorCode::seWrongECPointFormat);
  }

  // The single byte 0 is the point at infinity, which encodes back to it; it cannot be
  // multiplied (a peer must not hand it in as a key share).
  const auto infinity = curve->DecodePointFromOctetString(TBytes{0}, 0, 1);
  EXPECT_TRUE(AsBI(infinity).IsInfinity());
  EXPECT_EQ(curve->EncodePointToOctetString(*infinity), TBytes{0});
  EXPECT_EQ(ErrorOf([&] { (void)curve->MulPoint(*infinity, TTlECKoef(TBigInteger(5))); }),
            TTlErrorCode::seInvalidInputArgs);
}

TEST(TlECCryptographyTest, EncodingPadsCoordinatesToTheFieldSize) {
  auto curve = CreateBI(TTlECName::secp256r1);
  // Search a small multiple of G whose X is below 2^248.
  for (int64_t k = 1; k < 2000; ++k) {
    const auto p = curve->MulPoint(curve->GetG(), TTlECKoef(TBigInteger(k)));
    if (AsBI(p).X->BitCount() > 248) continue;
    const TBytes encoded = curve->EncodePointToOctetString(*p);
    ASSERT_EQ(encoded.size(), 65u);
    EXPECT_EQ(encoded[1], 0);
    EXPECT_TRUE(AsBI(curve->DecodePointFromOctetString(encoded, 0, 65)).Equals(*p));
    return;
  }
  FAIL() << "no short coordinate found";
}

TEST(TlECCryptographyTest, OperationsCheckTheirArgumentClasses) {
  auto fp = CreateBI(TTlECName::secp256r1);
  auto x = CreateCurve(TTlECName::x25519);
  const TTlECPointX25519 u;
  EXPECT_EQ(ErrorOf([&] { (void)fp->MulPoint(u, TTlECKoef(TBigInteger(3))); }), TTlErrorCode::seInvalidInputArgs);
  EXPECT_EQ(ErrorOf([&] { (void)fp->MulPoint(fp->GetG(), TTlECKoef(T32BytesField())); }),
            TTlErrorCode::seInvalidInputArgs);
  EXPECT_EQ(ErrorOf([&] { (void)x->MulPoint(fp->GetG(), TTlECKoef(T32BytesField())); }),
            TTlErrorCode::seInvalidInputArgs);
  TTlECPointBI projective;
  fp->DblPoint(fp->GetG(), projective);
  EXPECT_EQ(ErrorOf([&] { (void)fp->MulPoint(projective, TTlECKoef(TBigInteger(3))); }),
            TTlErrorCode::seInvalidInputArgs);

  TTlECPointBI bi;
  try {
    bi.Assign(u);
    FAIL() << "assignment across classes";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TTlECPointX25519 to a TTlECPointBI");
  }
  auto other = CreateBI(TTlECName::sect163k1);
  EXPECT_THROW(fp->Assign(*other), EConvertError);
  auto copy = std::make_unique<TTlECCryptographyFp>();
  copy->Assign(*fp);
  EXPECT_TRUE(copy->Equals(*fp));
  EXPECT_FALSE(other->Equals(*fp));
  EXPECT_EQ(copy->GetBitCount(), 256);
  EXPECT_EQ(other->GetBitCount(), 164);
}

// ---- ECDSA ----------------------------------------------------------------------------------

TBytes Digest(TTlHashAlgorithm algorithm, const TBytes& message) {
  return CipherFactory::CreateHash(algorithm)->ComputeHash(message);
}

TEST(TlECCryptographyTest, SignaturesDifferEachTimeAndVerify) {
  for (TTlECName name : {TTlECName::secp256r1, TTlECName::secp160r1, TTlECName::sect233k1}) {
    auto curve = CreateBI(name);
    SCOPED_TRACE(ELLIPTICCURVESPARAMETERS[size_t(name)].CurveName);
    TTlECData key;
    curve->GeneratePrivateKey(key, nullptr);
    const TBytes hash = Digest(TTlHashAlgorithm::haSHA256, TBytes{'a', 'b', 'c'});
    const TBytes first = curve->SignHash(hash, key.PrivateKoef, key.PublicPoint.get());
    const TBytes second = curve->SignHash(hash, key.PrivateKoef, key.PublicPoint.get());
    EXPECT_NE(first, second);
    EXPECT_TRUE(curve->VerifyHash(hash, first, *key.PublicPoint));
    EXPECT_TRUE(curve->VerifyHash(hash, second, *key.PublicPoint));
    TBytes otherHash = hash;
    otherHash[0] ^= 1;
    EXPECT_FALSE(curve->VerifyHash(otherHash, first, *key.PublicPoint));
  }
}

TBytes DerSignature(const TBigInteger& r, const TBigInteger& s) {
  TTlASN1Compiler compiler;
  compiler.Parse(TTlASN1Description::asn1_EC_SIGN_DESC);
  compiler.GetValueByName("R")->SetAsBigInteger(r.GetBytes());
  compiler.GetValueByName("S")->SetAsBigInteger(s.GetBytes());
  return compiler.Build();
}

TEST(TlECCryptographyTest, SignatureValuesOutOfRangeAndNonDer) {
  auto curve = CreateBI(TTlECName::secp256r1);
  TTlECData key;
  curve->GeneratePrivateKey(key, nullptr);
  const TBytes hash = Digest(TTlHashAlgorithm::haSHA256, TBytes{'x'});
  const TBigInteger& n = curve->GetN();
  const TBigInteger one(1);
  struct TCase {
    const char* What;
    TBigInteger R, S;
  };
  const TCase cases[] = {{"r = 0", TBigInteger(0), one}, {"s = 0", one, TBigInteger(0)},
                         {"s = n", one, n},                {"r = n", n, one},
                         {"s = n + 1", one, n.Add(one)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    bool verified = true;
    EXPECT_NO_THROW(verified = curve->VerifyHash(hash, DerSignature(c.R, c.S), *key.PublicPoint));
    EXPECT_FALSE(verified);
  }
  const TBytes good = curve->SignHash(hash, key.PrivateKoef, nullptr);
  TBytes trailing = good, longForm = good;
  trailing.push_back(0);
  longForm.insert(longForm.begin() + 1, 0x81);  // a BER long-form length
  for (const TBytes& bad : {TBytes{0x01, 0x02}, TBytes{}, trailing, longForm}) {
    SCOPED_TRACE(ToHex(bad));
    EXPECT_EQ(ErrorOf([&] { (void)curve->VerifyHash(hash, bad, *key.PublicPoint); }),
              TTlErrorCode::seWrongDataFormat);
  }
  // An infinite or off-curve public key verifies nothing.
  const auto infinity = curve->DecodePointFromOctetString(TBytes{0}, 0, 1);
  EXPECT_FALSE(curve->VerifyHash(hash, good, *infinity));
}

TEST(TlECCryptographyTest, PrivateKeysAreInRangeAndOnTheCurve) {
  auto curve = CreateBI(TTlECName::secp160r1);  // n is one bit longer than p
  for (int i = 0; i < 20; ++i) {
    TTlECData key;
    curve->GeneratePrivateKey(key, nullptr);
    const TBigInteger& d = std::get<TBigInteger>(key.PrivateKoef);
    EXPECT_FALSE(d.IsZero());
    EXPECT_TRUE(d.Less(curve->GetN()));
    EXPECT_TRUE(curve->IsPointBelongTo(dynamic_cast<const TTlECPointBI&>(*key.PublicPoint)));
  }
}

// Wycheproof ECDSA files: every valid signature verifies, every invalid one fails (false
// or the documented "not DER" error), nothing else is thrown.
TEST_P(TlECCryptographyPathTest, WycheproofEcdsaAllVerdicts) {
  const auto root = test::TestDataDir();
  if (root.empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  const std::pair<const char*, TTlHashAlgorithm> files[] = {
      {"ecdsa_secp256r1_sha256_test.json", TTlHashAlgorithm::haSHA256},
      {"ecdsa_secp256r1_sha512_test.json", TTlHashAlgorithm::haSHA512},
      {"ecdsa_secp384r1_sha256_test.json", TTlHashAlgorithm::haSHA256},
      {"ecdsa_secp384r1_sha384_test.json", TTlHashAlgorithm::haSHA384},
      {"ecdsa_secp384r1_sha512_test.json", TTlHashAlgorithm::haSHA512},
      {"ecdsa_secp521r1_sha512_test.json", TTlHashAlgorithm::haSHA512},
  };
  for (const auto& [fileName, hashAlgorithm] : files) {
    SCOPED_TRACE(fileName);
    const test::TJson file = test::TJson::Load(root / "wycheproof/testvectors_v1" / fileName);
    const std::string& curveName = file["testGroups"].Arr()[0]["publicKey"]["curve"].Str();
    const auto row = std::find_if(ELLIPTICCURVESPARAMETERS.begin(), ELLIPTICCURVESPARAMETERS.end(),
                                  [&](const TTlECParameters& r) { return r.CurveName == curveName; });
    ASSERT_NE(row, ELLIPTICCURVESPARAMETERS.end()) << curveName;
    const TTlECName name = row->Name;
    auto curve = CreateBI(name);
    int checked = 0;
    for (const auto& t : test::WycheproofTests(file)) {
      SCOPED_TRACE(t.Id());
      const TBytes uncompressed = (*t.Group)["publicKey"].Hex("uncompressed");
      std::unique_ptr<TTlCustomECPoint> q;
      ASSERT_NO_THROW(q = curve->DecodePointFromOctetString(uncompressed, 0, int32_t(uncompressed.size())));
      const TBytes hash = Digest(hashAlgorithm, t.Test->Hex("msg"));
      bool verified = false;
      try {
        verified = curve->VerifyHash(hash, t.Test->Hex("sig"), *q);
      } catch (const ETlError& e) {
        EXPECT_EQ(e.ErrorCode, TTlErrorCode::seWrongDataFormat) << e.Message;
        verified = false;
      }
      EXPECT_EQ(verified, t.Result() == "valid") << t.Result() << " " << (*t.Test)["comment"].Str();
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }
}

// The uncompressed point of a SubjectPublicKeyInfo that names the curve the way the file's
// first (normal) case does; keys with other parameters are the key reader's business and
// are refused here.
std::unique_ptr<TTlCustomECPoint> PublicKeyOfSpki(const TTlCustomECCryptography& curve, const TBytes& namedPrefix,
                                                  const TBytes& spki) {
  const size_t pointSize = size_t(2 * curve.Size() + 1);
  if (spki.size() != namedPrefix.size() + pointSize || !std::equal(namedPrefix.begin(), namedPrefix.end(), spki.begin()))
    return nullptr;
  return curve.DecodePointFromOctetString(spki, int32_t(namedPrefix.size()), int32_t(pointSize));
}

// Wycheproof ECDH files: valid cases give the expected secret, invalid public keys are
// refused (the point is off the curve, compressed, or on another curve).
TEST_P(TlECCryptographyPathTest, WycheproofEcdhAllVerdicts) {
  const auto root = test::TestDataDir();
  if (root.empty()) ORV_MISSING_TEST_DATA("the test data folder is absent");
  const std::pair<const char*, TTlECName> files[] = {
      {"ecdh_secp256r1_test.json", TTlECName::secp256r1},
      {"ecdh_secp384r1_test.json", TTlECName::secp384r1},
      {"ecdh_secp521r1_test.json", TTlECName::secp521r1},
  };
  for (const auto& [fileName, name] : files) {
    SCOPED_TRACE(fileName);
    auto curve = CreateBI(name);
    const test::TJson file = test::TJson::Load(root / "wycheproof/testvectors_v1" / fileName);
    const auto tests = test::WycheproofTests(file);
    ASSERT_FALSE(tests.empty());
    ASSERT_EQ((*tests[0].Test)["comment"].Str(), "normal case");
    TBytes namedPrefix = tests[0].Test->Hex("public");
    namedPrefix.resize(namedPrefix.size() - size_t(2 * curve->Size() + 1));
    for (const auto& t : tests) {
      SCOPED_TRACE(t.Id());
      TBytes shared;
      bool accepted = false;
      try {
        const auto peer = PublicKeyOfSpki(*curve, namedPrefix, t.Test->Hex("public"));
        if (peer) {
          const TBigInteger d(t.Test->Hex("private"));
          const auto product = curve->MulPoint(*peer, TTlECKoef(d));
          shared = curve->BigIntToHexBuf(*AsBI(product).X);
          accepted = true;
        }
      } catch (const ETlError& e) {
        EXPECT_EQ(e.ErrorCode, TTlErrorCode::seWrongECPointFormat) << e.Message;
      }
      if (t.Result() == "valid") {
        EXPECT_TRUE(accepted) << (*t.Test)["comment"].Str();
      }
      if (t.Result() == "invalid") {
        EXPECT_FALSE(accepted) << (*t.Test)["comment"].Str();
      }
      if (accepted) {
        EXPECT_EQ(ToHex(shared), (*t.Test)["shared"].Str());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TlECCryptographyPathTest, ::testing::Values(test::TPath::Native, test::TPath::Portable),
                         test::PathName);

// ---- Curve25519 objects ---------------------------------------------------------------------

TEST(TlECCryptographyTest, X25519ObjectModesAndKeys) {
  TTlECCryptographyX25519 curve;
  EXPECT_EQ(curve.Size(), 32);
  EXPECT_EQ(curve.GetBitCount(), 256);
  EXPECT_EQ(curve.GetMode(), TTlX25519PreHashType::X25519);

  EXPECT_EQ(T32BytesField(TBytes(31, 0xAB)).Value(), T32Bytes{});
  const T32BytesField secret(TBytes(32, 0x42));

  T32Bytes nine{}, expected;
  nine[0] = 9;
  X25519ScalarMult(expected, secret.Value(), nine);
  EXPECT_EQ(curve.PublicFromPrivate(secret)->Value, expected);

  curve.SetMode(TTlX25519PreHashType::Ed25519);
  X25519PublicFromPrivate(secret.Value(), expected);
  EXPECT_EQ(curve.PublicFromPrivate(secret)->Value, expected);
  curve.SetMode(static_cast<TTlX25519PreHashType>(7));
  EXPECT_EQ(ErrorOf([&] { (void)curve.PublicFromPrivate(secret); }), TTlErrorCode::sePreHashTypeNotSupported);
  curve.SetMode(TTlX25519PreHashType::X25519);

  // Key agreement through the objects.
  TTlECData alice, bob;
  curve.GeneratePrivateKey(alice, nullptr);
  curve.GeneratePrivateKey(bob, nullptr);
  const auto s1 = curve.MulPoint(*bob.PublicPoint, alice.PrivateKoef);
  const auto s2 = curve.MulPoint(*alice.PublicPoint, bob.PrivateKoef);
  EXPECT_TRUE(s1->Equals(*s2));
  const TBytes encoded = curve.EncodePointToOctetString(*alice.PublicPoint);
  EXPECT_TRUE(curve.DecodePointFromOctetString(encoded, 0, 32)->Equals(*alice.PublicPoint));
  EXPECT_EQ(ErrorOf([&] { (void)curve.DecodePointFromOctetString(encoded, 0, 31); }),
            TTlErrorCode::seWrongECPointFormat);

  // Ed25519 through the object: the public key signed is the seed's own.
  curve.SetMode(TTlX25519PreHashType::Ed25519);
  TTlECData signer;
  curve.GeneratePrivateKey(signer, nullptr);
  const TBytes message{'m', 's', 'g'};
  const TTlECPointX25519 wrongKey(T32Bytes{1});
  const TBytes sig = curve.SignHash(message, signer.PrivateKoef, &wrongKey);
  EXPECT_TRUE(curve.VerifyHash(message, sig, *signer.PublicPoint));
  EXPECT_FALSE(curve.VerifyHash(message, sig, wrongKey));
}

}  // namespace
}  // namespace orv
