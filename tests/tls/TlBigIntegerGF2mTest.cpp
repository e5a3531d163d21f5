// Arithmetic in GF(2^m) on TBigInteger, checked against OpenSSL's BN_GF2m functions over
// the reduction polynomials of the binary curves (taken from OpenSSL's curve table at run
// time) and over random sparse polynomials.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/tls/BigIntegerPeer.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlUtils.h"

namespace orv::test {
namespace {

using EC = TTlErrorCode;

struct NamedPolynomial {
  std::string Name;
  BnPtr P;
};

// The reduction polynomials of the binary curves sect163 to sect571, one per degree.
std::vector<NamedPolynomial> CurvePolynomials() {
  const int nids[] = {NID_sect163k1, NID_sect193r1, NID_sect233k1, NID_sect239k1,
                      NID_sect283k1, NID_sect409k1, NID_sect571k1};
  std::vector<NamedPolynomial> out;
  for (const int nid : nids) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    if (group == nullptr) {
      ADD_FAILURE() << "OpenSSL lacks " << OBJ_nid2sn(nid);
      continue;
    }
    BnPtr p = NewBn();
    EXPECT_EQ(EC_GROUP_get_field_type(group), NID_X9_62_characteristic_two_field);
    EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, nullptr);
    EC_GROUP_free(group);
    out.push_back({OBJ_nid2sn(nid), std::move(p)});
  }
  return out;
}

// The exponents of the terms of p, descending, as OpenSSL lists them.
std::vector<int32_t> BnTerms(const BIGNUM* p) {
  int arr[16];
  const int n = BN_GF2m_poly2arr(p, arr, 16);
  // The count includes the closing -1.
  return std::vector<int32_t>(arr, arr + std::min(n, 16) - 1);
}

// Elements for p of degree m: random below t^m, and the edges 0, 1, all ones, t^(m-1);
// with wide, values up to twice the degree, as unreduced products are.
TBigInteger Element(test::OperandSource& source, int m, bool wide = false) {
  switch (source.Rng()() % 10) {
    case 0:
      return TBigInteger();
    case 1:
      return TBigInteger(1);
    case 2:
      return TBigInteger(1).Shl_(m).Minus(TBigInteger(1));
    case 3:
      return TBigInteger(1).Shl_(m - 1);
    default: {
      const int bits = 1 + static_cast<int>(source.Rng()() % static_cast<uint64_t>(wide ? 2 * m : m));
      return TBigInteger(std::span<const uint8_t>(source.RandomBits(bits)));
    }
  }
}

// The greatest common divisor of two polynomials over GF(2), by Euclid with shifts and
// exclusive or (independent of the modular routines under test).
BnPtr PolyGcd(const BIGNUM* a, const BIGNUM* b) {
  BnPtr u(BN_dup(a));
  BnPtr v(BN_dup(b));
  BnPtr shifted = NewBn();
  while (!BN_is_zero(v.get())) {
    while (BN_num_bits(u.get()) >= BN_num_bits(v.get())) {
      BN_lshift(shifted.get(), v.get(), BN_num_bits(u.get()) - BN_num_bits(v.get()));
      BN_GF2m_add(u.get(), u.get(), shifted.get());
    }
    std::swap(u, v);
  }
  return u;
}

// On an irreducible curve polynomial the inverse must equal OpenSSL's. On an arbitrary
// sparse polynomial (which may be reducible) an inverse must multiply back to 1, and an
// element must be refused exactly when it shares a factor with p.
void CheckInverse(const TBigInteger& w, const TBigInteger& p, const BIGNUM* pBn, BN_CTX* ctx, bool curve) {
  const BnPtr wb = ToBn(w);
  BnPtr expected = NewBn();
  if (curve) {
    if (BN_GF2m_mod_inv(expected.get(), wb.get(), pBn, ctx) != 0) {
      SameAs(w.ModInv_GF2m(p), expected.get(), "ModInv_GF2m");
    } else {
      ERR_clear_error();
      ExpectTlError(TTlErrorCode::seInvalidInputArgs, [&] { (void)w.ModInv_GF2m(p); });
    }
    return;
  }
  BnPtr reduced = NewBn();
  BN_GF2m_mod(reduced.get(), wb.get(), pBn);
  const BnPtr g = PolyGcd(reduced.get(), pBn);
  if (!BN_is_one(g.get())) {
    ExpectTlError(TTlErrorCode::seInvalidInputArgs, [&] { (void)w.ModInv_GF2m(p); });
    return;
  }
  const TBigInteger inverse = w.ModInv_GF2m(p);
  BN_GF2m_mod_mul(expected.get(), ToBn(inverse).get(), wb.get(), pBn, ctx);
  EXPECT_TRUE(BN_is_one(expected.get())) << "inverse of " << w.ToString(16) << " is " << inverse.ToString(16);
}

// Runs every operation on count random operand pairs against BN_GF2m.
void CompareWithBignum(const BIGNUM* pBn, int count, uint64_t seed, bool curve) {
  BnCtxPtr ctx(BN_CTX_new());
  const TBigInteger p = FromBn(pBn);
  p.PrepareForGF2mCalc();
  const int m = BN_num_bits(pBn) - 1;
  test::OperandSource source(seed);
  test::FailureBudget budget;
  BnPtr expected = NewBn();
  for (int i = 0; i < count && !budget.Exhausted(); ++i) {
    const TBigInteger a = Element(source, m);
    const TBigInteger b = Element(source, m);
    const BnPtr x = ToBn(a);
    const BnPtr y = ToBn(b);
    ASSERT_EQ(BN_GF2m_mod_mul(expected.get(), x.get(), y.get(), pBn, ctx.get()), 1);
    SameAs(a.ModMul_GF2m(b, p), expected.get(), "ModMul_GF2m");
    ASSERT_EQ(BN_GF2m_mod_sqr(expected.get(), x.get(), pBn, ctx.get()), 1);
    SameAs(a.ModSqr_GF2m(p), expected.get(), "ModSqr_GF2m");
    SameAs(a.ModMul_GF2m(a, p), expected.get(), "ModMul_GF2m by itself");

    const TBigInteger wide = Element(source, m, true);
    const BnPtr w = ToBn(wide);
    ASSERT_EQ(BN_GF2m_mod(expected.get(), w.get(), pBn), 1);
    SameAs(wide.Mod_GF2m(p), expected.get(), "Mod_GF2m");

    CheckInverse(wide, p, pBn, ctx.get(), curve);
    if (curve && i % 4 == 0 && !BN_is_zero(w.get()) && BN_GF2m_mod_div(expected.get(), x.get(), w.get(), pBn, ctx.get()) != 0)
      SameAs(a.ModDiv_GF2m(wide, p), expected.get(), "ModDiv_GF2m");
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kPerCurve = 3000;
#else
constexpr int kPerCurve = 15000;
#endif

TEST(BigIntegerGF2mTest, CurvePolynomialsAgreeWithBignum) {
  uint64_t seed = 70;
  for (const auto& [name, p] : CurvePolynomials()) {
    SCOPED_TRACE(name);
    CompareWithBignum(p.get(), kPerCurve, ++seed, true);
  }
}

// Random trinomials and pentanomials of degrees up to 600 (OpenSSL's limit is a little
// above the largest curve's 571), including multiples of 32 and 64 and
// terms just below the top one, which fold back into the word being reduced.
TEST(BigIntegerGF2mTest, RandomSparsePolynomialsAgreeWithBignum) {
  std::mt19937_64 rng(80);
  const int fixedDegrees[] = {32, 64, 96, 128, 192, 256, 2, 3, 4};
  for (int i = 0; i < 60; ++i) {
    const int m = i < 9 ? fixedDegrees[i] : 2 + static_cast<int>(rng() % 600);
    const int terms = (m >= 4 && rng() % 2 == 0) ? 5 : 3;
    std::vector<int> exps = {m, 0};
    while (static_cast<int>(exps.size()) < terms) {
      const int near = m - 1 - static_cast<int>(rng() % 70);
      const int e = (rng() % 3 == 0 && near > 0) ? near : 1 + static_cast<int>(rng() % static_cast<uint64_t>(m - 1));
      if (std::find(exps.begin(), exps.end(), e) == exps.end()) exps.push_back(e);
    }
    BnPtr p = NewBn();
    for (const int e : exps) BN_set_bit(p.get(), e);
    SCOPED_TRACE(test::BnHex(p.get()));
    CompareWithBignum(p.get(), 300, 1000 + static_cast<uint64_t>(i), false);
  }
}

TEST(BigIntegerGF2mTest, PreparationCollectsTheTerms) {
  for (const auto& [name, p] : CurvePolynomials()) {
    SCOPED_TRACE(name);
    const TBigInteger ours = FromBn(p.get());
    EXPECT_EQ(ours.GetSetBitsArray(), BnTerms(p.get()));
    EXPECT_EQ(ours.GetSetBitsArray().back(), 0);
  }
  // Only trinomials and pentanomials are reduction polynomials.
  const std::vector<std::vector<int>> bad = {{163, 7, 6, 0}, {163, 0}, {5}, {}, {200, 100, 50, 20, 10, 0}};
  for (const auto& exps : bad) {
    TBigInteger p;
    for (const int e : exps) p.SetBit(e);
    SCOPED_TRACE(p.ToString(16));
    ExpectTlError(EC::seInvalidInputArgs, [&] { p.PrepareForGF2mCalc(); });
    ExpectTlError(EC::seInvalidInputArgs, [&] { (void)p.GetSetBitsArray(); });
  }
}

TEST(BigIntegerGF2mTest, SmallFieldAndErrors) {
  // GF(8) with t^3 + t + 1.
  TBigInteger p;
  for (const int e : {3, 1, 0}) p.SetBit(e);
  const TBigInteger t(2);
  const TBigInteger t2(4);
  // Not prepared yet: refused.
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)t2.Mod_GF2m(p); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)t2.ModMul_GF2m(t, p); });
  p.PrepareForGF2mCalc();
  BnCtxPtr ctx(BN_CTX_new());
  const BnPtr pb = ToBn(p);
  BnPtr expected = NewBn();
  BN_GF2m_mod_mul(expected.get(), ToBn(t2).get(), ToBn(t).get(), pb.get(), ctx.get());
  SameAs(t2.ModMul_GF2m(t, p), expected.get(), "t^2 * t");
  BN_GF2m_mod_inv(expected.get(), ToBn(t).get(), pb.get(), ctx.get());
  SameAs(t.ModInv_GF2m(p), expected.get(), "1 / t");
  BN_GF2m_mod_sqr(expected.get(), ToBn(t2).get(), pb.get(), ctx.get());
  SameAs(t2.ModSqr_GF2m(p), expected.get(), "(t^2)^2");
  // Zero and multiples of p have no inverse.
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger().ModInv_GF2m(p); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)p.Shl_(5).ModInv_GF2m(p); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)t.ModDiv_GF2m(TBigInteger(), p); });
}

// Carry-less multiplication, one bit at a time.
std::pair<uint64_t, uint64_t> SlowCarrylessMul(uint64_t a, uint64_t b) {
  uint64_t lo = 0, hi = 0;
  for (int i = 0; i < 64; ++i) {
    if (((b >> i) & 1) == 0) continue;
    lo ^= a << i;
    if (i != 0) hi ^= a >> (64 - i);
  }
  return {lo, hi};
}

TEST(BigIntegerGF2mTest, WordProducts) {
  std::mt19937_64 rng(90);
  for (int i = 0; i < 100000; ++i) {
    uint64_t a = rng();
    uint64_t b = rng();
    if (i < 4) {
      a = i & 1 ? ~0ull : 0xC000000000000000ull | a;
      b = i & 2 ? ~0ull : b;
    }
    const auto [lo, hi] = SlowCarrylessMul(a, b);
    const auto [lo32, hi32] = SlowCarrylessMul(a & 0xFFFFFFFFu, b & 0xFFFFFFFFu);
    ASSERT_EQ(TBigInteger::Mul_1x1_GF2m(static_cast<uint32_t>(a), static_cast<uint32_t>(b)), lo32) << a << " " << b;
    ASSERT_EQ(hi32, 0u);
    const auto w = TBigInteger::Mul_2x2_GF2m(static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a),
                                             static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b));
    ASSERT_EQ((static_cast<uint64_t>(w[1]) << 32) | w[0], lo) << a << " " << b;
    ASSERT_EQ((static_cast<uint64_t>(w[3]) << 32) | w[2], hi) << a << " " << b;
  }
}

TEST(BigIntegerGF2mTest, SharedPolynomialFromEightThreads) {
  auto polys = CurvePolynomials();
  ASSERT_FALSE(polys.empty());
  const BIGNUM* pBn = polys.back().P.get();
  const TBigInteger p = FromBn(pBn);  // prepared by the threads
  const int m = BN_num_bits(pBn) - 1;
  test::OperandSource source(95);
  BnCtxPtr ctx(BN_CTX_new());
  struct Case {
    TBigInteger A, B;
    BnPtr Product, Inverse;
  };
  std::vector<std::vector<Case>> work(8);
  for (auto& cases : work) {
    for (int i = 0; i < 40; ++i) {
      Case c{Element(source, m), Element(source, m).Add(TBigInteger(2)), NewBn(), NewBn()};
      BN_GF2m_mod_mul(c.Product.get(), ToBn(c.A).get(), ToBn(c.B).get(), pBn, ctx.get());
      BN_GF2m_mod_inv(c.Inverse.get(), ToBn(c.B).get(), pBn, ctx.get());
      cases.push_back(std::move(c));
    }
  }
  std::vector<int> wrong(work.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < work.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        for (const Case& c : work[t]) {
          p.PrepareForGF2mCalc();
          if (BN_cmp(ToBn(c.A.ModMul_GF2m(c.B, p)).get(), c.Product.get()) != 0) ++wrong[t];
          if (BN_cmp(ToBn(c.B.ModInv_GF2m(p)).get(), c.Inverse.get()) != 0) ++wrong[t];
        }
      } catch (const std::exception&) {
        ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 0), static_cast<long>(work.size()));
}

}  // namespace
}  // namespace orv::test
