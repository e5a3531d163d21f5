// Barrett reduction, modular multiplication, exponentiation and inversion of TBigInteger,
// checked against OpenSSL's BIGNUM and the openssl command line.
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/BigIntegerPeer.h"
#include "tests/tls/CryptoPaths.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlUtils.h"

namespace orv::test {
namespace {

using EC = TTlErrorCode;

// A random value in 0 .. n - 1 (n > 0).
TBigInteger Below(test::OperandSource& source, const TBigInteger& n) { return source.NonNegative().Mod_(n); }

// A non-zero modulus: random, or one of the shapes that stress reduction (a single 32-bit
// or 64-bit limb, a power of the limb base, all ones).
TBigInteger Modulus(test::OperandSource& source) {
  for (;;) {
    TBigInteger n;
    switch (source.Rng()() % 8) {
      case 0:
        n = TBigInteger(static_cast<int64_t>(source.Rng()() >> 32), true);  // one 32-bit limb
        break;
      case 1:
        n = TBigInteger(static_cast<int64_t>(source.Rng()()), true);  // one 64-bit limb
        break;
      default:
        n = source.NonNegative();
        break;
    }
    if (!n.IsZero()) return n;
  }
}

// --- Barrett reduction and ModMul ------------------------------------------------------

TEST(BigIntegerBarrettTest, ModMulAgreesWithBignum) {
  test::OperandSource source(31);
  BnCtxPtr ctx(BN_CTX_new());
  test::FailureBudget budget;
  BnPtr expected = NewBn();
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger n = Modulus(source);
    n.PrepareForBarrettReduction();
    const TBigInteger a = Below(source, n);
    const TBigInteger b = i % 16 == 0 ? n.Minus(TBigInteger(1)) : Below(source, n);
    const BnPtr x = ToBn(a);
    const BnPtr y = ToBn(b);
    const BnPtr m = ToBn(n);
    BN_mod_mul(expected.get(), x.get(), y.get(), m.get(), ctx.get());
    SameAs(a.ModMul(b, n), expected.get(), "ModMul");
    // The largest product of reduced values reduces to 1 (to 0 for n = 1).
    const TBigInteger top = n.Minus(TBigInteger(1));
    BnPtr topBn = ToBn(top);
    BN_mod_mul(expected.get(), topBn.get(), topBn.get(), m.get(), ctx.get());
    SameAs(top.Mul(top).BarrettReduction(n), expected.get(), "(n-1)^2");
  }
}

TEST(BigIntegerBarrettTest, ValuesOutsideTheProductRangeAreStillReduced) {
  test::OperandSource source(32);
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr expected = NewBn();
  for (int i = 0; i < 2000; ++i) {
    const TBigInteger n = Modulus(source);
    n.PrepareForBarrettReduction();
    const TBigInteger x = source.Signed(0.5).Mul(n).Mul(n).Add(source.Signed());
    const BnPtr xb = ToBn(x);
    const BnPtr m = ToBn(n);
    BN_nnmod(expected.get(), xb.get(), m.get(), ctx.get());
    if (!SameAs(x.BarrettReduction(n), expected.get(), "BarrettReduction")) break;
  }
}

TEST(BigIntegerBarrettTest, PreparationRules) {
  const TBigInteger n(1000003);
  // Not prepared: refused.
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger(5).ModMul(TBigInteger(7), n); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger(5).BarrettReduction(n); });
  n.PrepareForBarrettReduction();
  n.PrepareForBarrettReduction();
  EXPECT_TRUE(TBigInteger(5).ModMul(TBigInteger(7), n).Equal(TBigInteger(35)));
  // A copy is a new value without the prepared data; a moved value keeps it.
  const TBigInteger copy = n;
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger(5).ModMul(TBigInteger(7), copy); });
  TBigInteger source = n;
  source.PrepareForBarrettReduction();
  const TBigInteger moved = std::move(source);
  EXPECT_TRUE(TBigInteger(2000006).BarrettReduction(moved).IsZero());
  // A value changed in place is no longer prepared for its old value.
  TBigInteger changed = n;
  changed.PrepareForBarrettReduction();
  changed.SetBit(100);
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger(5).BarrettReduction(changed); });
  // A modulus of 0 cannot be prepared.
  ExpectTlError(EC::seInvalidInputArgs, [] { TBigInteger().PrepareForBarrettReduction(); });
}

// --- ModPow ----------------------------------------------------------------------------

TEST(BigIntegerModPowTest, AgreesWithBignum) {
  test::OperandSource source(41, 640);
  test::OperandSource exponents(42, 160);
  BnCtxPtr ctx(BN_CTX_new());
  test::FailureBudget budget;
  BnPtr expected = NewBn();
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger n = i % 10 == 0 ? Modulus(source).Negate() : Modulus(source);
    const TBigInteger base = source.NonNegative();
    const TBigInteger e = exponents.NonNegative();
    const BnPtr m = ToBn(n);
    BN_set_negative(m.get(), 0);
    const BnPtr x = ToBn(base);
    const BnPtr y = ToBn(e);
    BN_mod_exp(expected.get(), x.get(), y.get(), m.get(), ctx.get());
    SameAs(base.ModPow(e, n), expected.get(), "ModPow");
    SameAs(base.ModPowPublic(e, n), expected.get(), "ModPowPublic");
  }
}

// Full-size exponents on each processor path: the Montgomery rows in MULX/ADCX/ADOX
// (Native) and the portable columns (Portable).
class BigIntegerModPowPathTest : public test::TCryptoPathTest {};

TEST_P(BigIntegerModPowPathTest, FullSizeExponents) {
  // Exponents as long as the modulus, so every window width is used; odd moduli take the
  // Montgomery arithmetic, even ones Barrett's.
  test::OperandSource source(43);
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr expected = NewBn();
  for (const int bits : {64, 200, 512, 1100, 2048}) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << bits << " bits, case " << i);
      const TBigInteger n{std::span<const uint8_t>(source.RandomBits(bits))};
      const TBigInteger base{std::span<const uint8_t>(source.RandomBits(bits))};
      const TBigInteger e{std::span<const uint8_t>(source.RandomBits(bits))};
      const BnPtr m = ToBn(n), x = ToBn(base), y = ToBn(e);
      BN_mod_exp(expected.get(), x.get(), y.get(), m.get(), ctx.get());
      SameAs(base.ModPow(e, n), expected.get(), "ModPow");
      SameAs(base.ModPowPublic(e, n), expected.get(), "ModPowPublic");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BigIntegerModPowPathTest, ::testing::Values(test::TPath::Native, test::TPath::Portable),
                         test::PathName);

// What ModPow reports of its steps on this thread while a test records them.
thread_local std::string gSteps;

void RecordStep(char step, size_t detail) {
  gSteps += step;
  if (step == 'T') gSteps += std::to_string(detail);
}

// A secret exponent (a private key, a Diffie-Hellman exponent) must not show in what the
// exponentiation does: exponents of the same length but of very different weight (the top
// bit alone, the top and the lowest bit, every bit, alternating bits, random) go through the
// same squarings, multiplications and table reads, with the Montgomery arithmetic (odd
// modulus) and with Barrett's (even). Only the length may show.
TEST(BigIntegerModPowTest, SecretExponentStepsDoNotDependOnItsBits) {
  test::OperandSource source(44);
  BnCtxPtr ctx(BN_CTX_new());
  for (const int bits : {64, 1024, 2048}) {
    for (const bool odd : {true, false}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << (odd ? "odd" : "even") << " modulus");
      TBigInteger n{std::span<const uint8_t>(source.RandomBits(bits))};
      if (n.IsOdd() != odd) n = n.Add(TBigInteger(1));
      const TBigInteger base = Below(source, n);
      const TBytes ones(static_cast<size_t>(bits / 8), 0xFF), alternating(static_cast<size_t>(bits / 8), 0xAA);
      TBytes highest(static_cast<size_t>(bits / 8), 0);
      highest.front() = 0x80;
      TBytes lowest = highest;
      lowest.back() = 1;
      std::vector<TBigInteger> exponents;
      for (const TBytes& bytes : {highest, lowest, ones, alternating}) exponents.emplace_back(bytes);
      exponents.emplace_back(std::span<const uint8_t>(source.RandomBits(bits)));
      exponents.emplace_back(std::span<const uint8_t>(source.RandomBits(bits)));
      std::string first;
      for (size_t i = 0; i < exponents.size(); ++i) {
        const TBigInteger& e = exponents[i];
        SCOPED_TRACE(e.ToString(16));
        gSteps.clear();
        bigint_detail::SetModPowObserverForTesting(&RecordStep);
        const TBigInteger power = base.ModPow(e, n);
        bigint_detail::SetModPowObserverForTesting(nullptr);
        BnPtr expected = NewBn();
        BN_mod_exp(expected.get(), ToBn(base).get(), ToBn(e).get(), ToBn(n).get(), ctx.get());
        SameAs(power, expected.get(), "ModPow");
        EXPECT_EQ(e.BitCount(), bits);
        if (i == 0) {
          first = gSteps;
          // Every table entry is read for every window: a table of 2^w entries shows as
          // T0 .. T(2^w - 1) before each multiplication.
          EXPECT_NE(first.find("T0T1T2T3T4T5T6T7"), std::string::npos);
          EXPECT_NE(first.find('M'), std::string::npos);
        } else {
          EXPECT_EQ(gSteps, first);
        }
      }
    }
  }
}

TEST(BigIntegerModPowTest, SmallCases) {
  const struct {
    int64_t Base, Exponent, Modulus;
  } cases[] = {{4, 13, 497}, {2, 10, -1000}, {7, 0, 13}, {0, 0, 13}, {0, 5, 13}, {5, 3, 1}, {5, 0, 1}, {3, 200, 2},
               {123456789, 1, 1000}};
  BnCtxPtr ctx(BN_CTX_new());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Base << "^" << c.Exponent << " mod " << c.Modulus);
    BnPtr expected = NewBn();
    BnPtr m = ToBn(TBigInteger(c.Modulus < 0 ? -c.Modulus : c.Modulus));
    BN_mod_exp(expected.get(), ToBn(TBigInteger(c.Base)).get(), ToBn(TBigInteger(c.Exponent)).get(), m.get(),
               ctx.get());
    SameAs(TBigInteger(c.Base).ModPow(TBigInteger(c.Exponent), TBigInteger(c.Modulus)), expected.get(), "ModPow");
  }
  ExpectTlError(EC::seNotPositiveExponents, [] { (void)TBigInteger(4).ModPow(TBigInteger(-1), TBigInteger(497)); });
  ExpectTlError(EC::seNotPositiveExponents, [] { (void)TBigInteger(-4).ModPow(TBigInteger(3), TBigInteger(497)); });
  // A modulus of 0 (a server can send one) is refused instead of dividing by zero.
  ExpectTlError(EC::seInvalidInputArgs, [] { (void)TBigInteger(4).ModPow(TBigInteger(3), TBigInteger()); });
}

// --- ModInverse ------------------------------------------------------------------------

TEST(BigIntegerModInverseTest, AgreesWithBignum) {
  test::OperandSource source(51, 640);
  BnCtxPtr ctx(BN_CTX_new());
  test::FailureBudget budget;
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger n = Modulus(source);
    const TBigInteger a = i % 4 == 0 ? source.Signed() : Below(source, n);
    const BnPtr m = ToBn(n);
    const BnPtr x = ToBn(a);
    BnPtr expected(BN_mod_inverse(nullptr, x.get(), m.get(), ctx.get()));
    if (!expected) {
      ERR_clear_error();
      ExpectTlError(EC::seValueHasNoInverse, [&] { (void)a.ModInverse(n); });
      continue;
    }
    SameAs(a.ModInverse(n), expected.get(), "ModInverse");
  }
}

TEST(BigIntegerModInverseTest, ValuesWithoutInverse) {
  const struct {
    int64_t Value, Modulus;
  } none[] = {{6, 9}, {0, 7}, {14, 7}, {-21, 7}, {4, 1}, {10, 1024}};
  for (const auto& c : none) {
    SCOPED_TRACE(testing::Message() << c.Value << " mod " << c.Modulus);
    ExpectTlError(EC::seValueHasNoInverse, [&] { (void)TBigInteger(c.Value).ModInverse(TBigInteger(c.Modulus)); });
  }
  ExpectTlError(EC::seInvalidInputArgs, [] { (void)TBigInteger(3).ModInverse(TBigInteger()); });
  EXPECT_TRUE(TBigInteger(1).ModInverse(TBigInteger(12345)).Equal(TBigInteger(1)));
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr expected(BN_mod_inverse(nullptr, ToBn(TBigInteger(3)).get(), ToBn(TBigInteger(11)).get(), ctx.get()));
  SameAs(TBigInteger(3).ModInverse(TBigInteger(11)), expected.get(), "3^-1 mod 11");
}

// --- known results from the openssl command line -----------------------------------------

std::string RunOpenssl(const std::string& args, const test::TTempDir& dir) {
  const std::string out = (dir.Path() / "openssl.out").string();
  const std::string command = "openssl " + args + " > '" + out + "' 2>&1";
  const int rc = std::system(command.c_str());
  const std::string text = test::ReadFile(out);
  if (rc != 0) ADD_FAILURE() << command << " failed: " << text;
  return text;
}

// The run of characters from the set that follows the first occurrence of label (after
// blanks and, when given, one separator character).
std::string TextAfter(const std::string& text, const std::string& label, const std::string& set, char separator = 0) {
  size_t pos = text.find(label);
  if (pos == std::string::npos) return {};
  pos += label.size();
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (separator != 0 && pos < text.size() && text[pos] == separator) ++pos;
  const size_t end = text.find_first_not_of(set, pos);
  return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// The hexadecimal digits after "label:" in openssl's indented colon-separated dumps.
std::string DumpedHex(const std::string& text, const std::string& label) {
  const size_t start = text.find(label + ":");
  if (start == std::string::npos) return {};
  std::string hex;
  size_t pos = text.find('\n', start);
  while (pos != std::string::npos && pos + 1 < text.size() && (text[pos + 1] == ' ' || text[pos + 1] == '\t')) {
    const size_t end = text.find('\n', pos + 1);
    for (size_t i = pos + 1; i < std::min(end, text.size()); ++i) {
      const char ch = text[i];
      if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')) hex.push_back(ch);
    }
    pos = end;
  }
  return hex;
}

TEST(BigIntegerModPowTest, OpensRsa2048Signature) {
  test::TTempDir dir;
  const auto key = (dir.Path() / "key.pem").string();
  const auto msg = (dir.Path() / "msg.txt").string();
  const auto sig = (dir.Path() / "sig.bin").string();
  const auto block = (dir.Path() / "block.bin").string();
  const auto digest = (dir.Path() / "digest.bin").string();
  std::ofstream(msg) << "certificate transparency is good for you\n";
  RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + key + "'", dir);
  RunOpenssl("dgst -sha256 -sign '" + key + "' -out '" + sig + "' '" + msg + "'", dir);
  RunOpenssl("dgst -sha256 -binary -out '" + digest + "' '" + msg + "'", dir);
  // openssl's own view of the signature opened without padding checks: the whole block.
  RunOpenssl("pkeyutl -verifyrecover -inkey '" + key + "' -pkeyopt rsa_padding_mode:none -in '" + sig +
                 "' -out '" + block + "'",
             dir);
  const std::string text = RunOpenssl("rsa -in '" + key + "' -noout -text", dir);
  const TBigInteger n(DumpedHex(text, "modulus"), 16);
  const std::string exponentText = TextAfter(text, "publicExponent:", "0123456789");
  ASSERT_FALSE(exponentText.empty()) << text;
  const TBigInteger exponent(exponentText, 10);
  ASSERT_EQ(n.BitCount(), 2048);

  const std::string sigBytes = test::ReadFile(sig);
  const TBigInteger s{std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sigBytes.data()), sigBytes.size())};
  const TBytes opened = s.ModPow(exponent, n).GetBytes(256);
  const std::string expected = test::ReadFile(block);
  ASSERT_EQ(std::string(opened.begin(), opened.end()), expected);

  // The PKCS#1 v1.5 signature block: 00 01, padding of FF, 00, DigestInfo ending in the hash.
  const std::string hash = test::ReadFile(digest);
  ASSERT_EQ(hash.size(), 32u);
  EXPECT_EQ(opened[0], 0x00);
  EXPECT_EQ(opened[1], 0x01);
  size_t i = 2;
  while (i < opened.size() && opened[i] == 0xFF) ++i;
  EXPECT_GE(i - 2, 8u);
  EXPECT_EQ(opened[i], 0x00);
  EXPECT_EQ(std::string(opened.end() - 32, opened.end()), hash);
}

TEST(BigIntegerModPowTest, FermatOnFiniteFieldDiffieHellmanPrimes) {
  test::TTempDir dir;
  for (const char* group : {"ffdhe2048", "ffdhe3072", "ffdhe4096"}) {
    SCOPED_TRACE(group);
    const auto params = (dir.Path() / (std::string(group) + ".pem")).string();
    RunOpenssl(std::string("genpkey -genparam -algorithm DH -pkeyopt group:") + group + " -out '" + params + "'", dir);
    // The parameters are SEQUENCE { p INTEGER, g INTEGER }; asn1parse prints p in hex.
    const std::string text = RunOpenssl("asn1parse -in '" + params + "'", dir);
    const std::string prime = TextAfter(text, "INTEGER", "0123456789ABCDEF", ':');
    ASSERT_FALSE(prime.empty()) << text;
    const TBigInteger p(prime, 16);
    ASSERT_GE(p.BitCount(), 2048);
    const TBigInteger pMinus1 = p.Minus(TBigInteger(1));
    for (const int64_t a : {2, 3, 5, 7, 65537}) {
      SCOPED_TRACE(a);
      EXPECT_TRUE(TBigInteger(a).ModPow(pMinus1, p).Equal(TBigInteger(1)));
    }
    // These are safe primes: q = (p - 1) / 2 is prime as well.
    const TBigInteger q = pMinus1.Shr_(1);
    EXPECT_TRUE(TBigInteger(2).ModPow(q.Minus(TBigInteger(1)), q).Equal(TBigInteger(1)));
    // And a composite neighbour fails the test where OpenSSL says so.
    const TBigInteger c = p.Add(TBigInteger(2));
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr expected = NewBn();
    BN_mod_exp(expected.get(), ToBn(TBigInteger(2)).get(), ToBn(c.Minus(TBigInteger(1))).get(), ToBn(c).get(),
               ctx.get());
    SameAs(TBigInteger(2).ModPow(c.Minus(TBigInteger(1)), c), expected.get(), "composite");
  }
}

// --- one modulus shared by several threads ---------------------------------------------

TEST(BigIntegerModularThreadsTest, SharedModulusFromEightThreads) {
  test::OperandSource source(61);
  const TBigInteger n{std::span<const uint8_t>(source.RandomBits(1024))};  // prepared by the threads
  constexpr int kThreads = 8;
  constexpr int kPerThread = 60;
  struct Case {
    TBigInteger A, B, E;
    BnPtr Product, Power, Reduced;
  };
  std::vector<std::vector<Case>> work(kThreads);
  BnCtxPtr ctx(BN_CTX_new());
  const BnPtr m = ToBn(n);
  for (auto& cases : work) {
    for (int i = 0; i < kPerThread; ++i) {
      Case c{Below(source, n), Below(source, n), source.NonNegative().Mod_(TBigInteger(1).Shl_(256)), NewBn(), NewBn(),
             NewBn()};
      BN_mod_mul(c.Product.get(), ToBn(c.A).get(), ToBn(c.B).get(), m.get(), ctx.get());
      BN_mod_exp(c.Power.get(), ToBn(c.A).get(), ToBn(c.E).get(), m.get(), ctx.get());
      BN_nnmod(c.Reduced.get(), ToBn(c.A.Mul(c.B)).get(), m.get(), ctx.get());
      cases.push_back(std::move(c));
    }
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (const Case& c : work[static_cast<size_t>(t)]) {
          n.PrepareForBarrettReduction();
          if (BN_cmp(ToBn(c.A.ModMul(c.B, n)).get(), c.Product.get()) != 0) ++wrong[static_cast<size_t>(t)];
          if (BN_cmp(ToBn(c.A.ModPow(c.E, n)).get(), c.Power.get()) != 0) ++wrong[static_cast<size_t>(t)];
          if (BN_cmp(ToBn(c.A.Mul(c.B).BarrettReduction(n)).get(), c.Reduced.get()) != 0) ++wrong[static_cast<size_t>(t)];
        }
      } catch (const std::exception& e) {
        errors[static_cast<size_t>(t)] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(wrong[static_cast<size_t>(t)], 0);
    EXPECT_EQ(errors[static_cast<size_t>(t)], "");
  }
}

}  // namespace
}  // namespace orv::test
