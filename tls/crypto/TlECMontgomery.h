// Montgomery arithmetic modulo the prime of a prime-field curve and the point formulas on it,
// with the limb count fixed at compile time. Each limb count unrolls its loops into code of its
// own, so the three operations at the end are compiled per limb count in a few files
// (TlECMontgomeryLimbs*.cpp) that build in parallel; in one file they took minutes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tls/crypto/TlBigInteger.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv::ecmont {

using u64 = uint64_t;
using u128 = unsigned __int128;
constexpr int kMaxLimbs = 9;  // 576 bits: enough for P-521

// The field operations are inlined into the point formulas. Under AddressSanitizer every
// inlined copy of the limb arrays is instrumented and the file takes many minutes to
// compile, so there they stay out of line (GCC and Clang announce the sanitizer apart).
#if defined(__SANITIZE_ADDRESS__)
#define ORV_FIELD_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_FIELD_INLINE
#endif
#endif
#ifndef ORV_FIELD_INLINE
#define ORV_FIELD_INLINE [[gnu::always_inline]]
#endif

// Limb addition and subtraction with the carry in and out; the intrinsics keep the carry
// in the flag, where the portable form leaves the compiler spilling 128-bit sums.
#if defined(__x86_64__)
ORV_FIELD_INLINE inline u64 AddCarry(u64 a, u64 b, unsigned char& carry) {
  unsigned long long r;
  carry = _addcarry_u64(carry, a, b, &r);
  return r;
}
ORV_FIELD_INLINE inline u64 SubBorrow(u64 a, u64 b, unsigned char& borrow) {
  unsigned long long r;
  borrow = _subborrow_u64(borrow, a, b, &r);
  return r;
}
#else
ORV_FIELD_INLINE inline u64 AddCarry(u64 a, u64 b, unsigned char& carry) {
  const u128 s = u128(a) + b + carry;
  carry = static_cast<unsigned char>(s >> 64);
  return static_cast<u64>(s);
}
ORV_FIELD_INLINE inline u64 SubBorrow(u64 a, u64 b, unsigned char& borrow) {
  const u128 s = u128(a) - b - borrow;
  borrow = static_cast<unsigned char>((s >> 64) & 1);
  return static_cast<u64>(s);
}
#endif

struct TMontgomery {
  int N = 0;
  u64 P[kMaxLimbs] = {};
  u64 PMinus2[kMaxLimbs] = {};
  u64 PInv = 0;               // -p^-1 mod 2^64
  u64 R2[kMaxLimbs] = {};     // 2^(128 N) mod p
  u64 One[kMaxLimbs] = {};    // 2^(64 N) mod p: 1 in Montgomery form
  u64 A[kMaxLimbs] = {};      // the curve's a in Montgomery form
  u64 B[kMaxLimbs] = {};      // the curve's b in Montgomery form
  enum class TAKind : uint8_t { Zero, MinusThree, General } AKind = TAKind::General;
};

inline void LimbsFromBigInteger(u64* out, int n, const TBigInteger& v) {
  const TBytes be = v.GetBytes(n * 8);
  for (int i = 0; i < n; ++i) {
    u64 w = 0;
    for (int j = 0; j < 8; ++j) w = (w << 8) | be[size_t((n - 1 - i) * 8 + j)];
    out[i] = w;
  }
}

inline TBigInteger BigIntegerFromLimbs(const u64* in, int n) {
  TBytes be(size_t(n) * 8);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 8; ++j) be[size_t((n - 1 - i) * 8 + j)] = static_cast<uint8_t>(in[i] >> (56 - 8 * j));
  return TBigInteger(be);
}

// A field whose prime is known at compile time: the products by its limbs fold into
// shifts and subtractions, and those by zero limbs vanish. P-256's prime is
// 2^256 - 2^224 + 2^192 + 2^96 - 1, whose -p^-1 mod 2^64 is 1.
struct TP256Prime {
  static constexpr u64 P[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0, 0xFFFFFFFF00000001ull};
  static constexpr u64 PInv = 1;
};
// The prime is read from the Montgomery constants at run time.
struct TRuntimePrime {};

template <int N, class Prime = TRuntimePrime>
struct TField {
  using E = std::array<u64, N>;
  const TMontgomery& M;

  static constexpr bool kFixed = !std::is_same_v<Prime, TRuntimePrime>;
  ORV_FIELD_INLINE u64 PLimb(int j) const {
    if constexpr (kFixed)
      return Prime::P[j];
    else
      return M.P[j];
  }
  ORV_FIELD_INLINE u64 PInv() const {
    if constexpr (kFixed)
      return Prime::PInv;
    else
      return M.PInv;
  }

  // Schoolbook product, then Montgomery reduction; the result is below p.
  ORV_FIELD_INLINE void Mul(E& r, const E& a, const E& b) const {
    u64 t[2 * N] = {};
#pragma GCC unroll 9
    for (int i = 0; i < N; ++i) {
      u64 lo[N], hi[N];
#pragma GCC unroll 9
      for (int j = 0; j < N; ++j) {
        const u128 p = u128(a[j]) * b[i];
        lo[j] = static_cast<u64>(p);
        hi[j] = static_cast<u64>(p >> 64);
      }
      // Rows so far fit in i + N limbs, so t[i + N] is still zero and the high halves
      // carry out of nothing.
      unsigned char c = 0;
#pragma GCC unroll 9
      for (int j = 0; j < N; ++j) t[i + j] = AddCarry(t[i + j], lo[j], c);
      t[i + N] = c;
      c = 0;
#pragma GCC unroll 9
      for (int j = 0; j < N; ++j) t[i + j + 1] = AddCarry(t[i + j + 1], hi[j], c);
    }
    Reduce(r, t);
  }

  // The square by the symmetric product (each cross product once, doubled).
  ORV_FIELD_INLINE void Sqr(E& r, const E& a) const {
    u64 t[2 * N] = {};
#pragma GCC unroll 9
    for (int i = 0; i < N - 1; ++i) {
      u64 lo[N], hi[N];
#pragma GCC unroll 9
      for (int j = i + 1; j < N; ++j) {
        const u128 p = u128(a[i]) * a[j];
        lo[j] = static_cast<u64>(p);
        hi[j] = static_cast<u64>(p >> 64);
      }
      unsigned char c = 0;
#pragma GCC unroll 9
      for (int j = i + 1; j < N; ++j) t[i + j] = AddCarry(t[i + j], lo[j], c);
      t[i + N] = c;
      c = 0;
#pragma GCC unroll 9
      for (int j = i + 1; j < N; ++j) t[i + j + 1] = AddCarry(t[i + j + 1], hi[j], c);
    }
    // The cross products sum to less than a^2 / 2, so doubling stays within 2N limbs.
#pragma GCC unroll 18
    for (int k = 2 * N - 1; k > 0; --k) t[k] = (t[k] << 1) | (t[k - 1] >> 63);
    t[0] <<= 1;
    unsigned char c = 0;
#pragma GCC unroll 9
    for (int i = 0; i < N; ++i) {
      const u128 p = u128(a[i]) * a[i];
      t[2 * i] = AddCarry(t[2 * i], static_cast<u64>(p), c);
      t[2 * i + 1] = AddCarry(t[2 * i + 1], static_cast<u64>(p >> 64), c);
    }
    Reduce(r, t);
  }

  // Montgomery reduction of a product below p^2 (2N limbs) to a value below p.
  ORV_FIELD_INLINE void Reduce(E& r, u64 t[2 * N]) const {
    if constexpr (std::is_same_v<Prime, TP256Prime>) {
      // With -p^-1 = 1 mod 2^64 the multiplier of each step is the lowest limb m itself,
      // and m p + m = m 2^64 + (m 2^32) 2^64 + m p[3] 2^192: a shift and one product.
      u64 top = 0;
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        const u64 m = t[i];
        const u128 mp3 = u128(m) * Prime::P[3];
        unsigned char c = 0;
        t[i + 1] = AddCarry(t[i + 1], m << 32, c);
        t[i + 2] = AddCarry(t[i + 2], m >> 32, c);
        t[i + 3] = AddCarry(t[i + 3], static_cast<u64>(mp3), c);
        t[i + 4] = AddCarry(t[i + 4], static_cast<u64>(mp3 >> 64), c);
#pragma GCC unroll 3
        for (int k = i + 5; k < 8; ++k) t[k] = AddCarry(t[k], 0, c);
        top += c;
      }
      ReduceOnce(r, t + 4, top);
    } else {
      u64 extra = 0;  // carries into t[i + N + 1], added in the next step
#pragma GCC unroll 9
      for (int i = 0; i < N; ++i) {
        const u64 m = t[i] * PInv();
        u64 lo[N], hi[N];
#pragma GCC unroll 9
        for (int j = 0; j < N; ++j) {
          const u128 p = u128(m) * PLimb(j);
          lo[j] = static_cast<u64>(p);
          hi[j] = static_cast<u64>(p >> 64);
        }
        unsigned char c = 0;
#pragma GCC unroll 9
        for (int j = 0; j < N; ++j) t[i + j] = AddCarry(t[i + j], lo[j], c);
        t[i + N] = AddCarry(t[i + N], extra, c);
        extra = c;
        c = 0;
#pragma GCC unroll 9
        for (int j = 0; j < N; ++j) t[i + j + 1] = AddCarry(t[i + j + 1], hi[j], c);
        extra += c;
      }
      ReduceOnce(r, t + N, extra);
    }
  }

  // r = t - p when t (N limbs plus a top word) is at least p, else t.
  ORV_FIELD_INLINE void ReduceOnce(E& r, const u64* t, u64 top) const {
    E d;
    unsigned char borrow = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) d[j] = SubBorrow(t[j], PLimb(j), borrow);
    const bool useD = top != 0 || borrow == 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] = useD ? d[j] : t[j];
  }

  ORV_FIELD_INLINE void Add(E& r, const E& a, const E& b) const {
    u64 t[N];
    unsigned char carry = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) t[j] = AddCarry(a[j], b[j], carry);
    ReduceOnce(r, t, carry);
  }

  ORV_FIELD_INLINE void Sub(E& r, const E& a, const E& b) const {
    unsigned char borrow = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] = SubBorrow(a[j], b[j], borrow);
    if (borrow) {
      unsigned char carry = 0;
#pragma GCC unroll 9
      for (int j = 0; j < N; ++j) r[j] = AddCarry(r[j], PLimb(j), carry);
    }
  }

  [[nodiscard]] static bool IsZero(const E& a) {
    u64 acc = 0;
    for (u64 w : a) acc |= w;
    return acc == 0;
  }

  // a^(p - 2), four exponent bits at a time.
  void Inv(E& r, const E& a) const {
    E table[16];
    std::copy_n(M.One, N, table[0].begin());
    #pragma GCC unroll 9
    for (int i = 1; i < 16; ++i) Mul(table[i], table[i - 1], a);
    E acc = table[0];
    #pragma GCC unroll 9
    for (int nibble = N * 16 - 1; nibble >= 0; --nibble) {
      #pragma GCC unroll 9
      for (int k = 0; k < 4; ++k) Sqr(acc, acc);
      const int d = static_cast<int>((M.PMinus2[nibble / 16] >> (4 * (nibble % 16))) & 15);
      if (d) Mul(acc, acc, table[d]);
    }
    r = acc;
  }

  [[nodiscard]] E FromBigInteger(const TBigInteger& v) const {
    E plain, r;
    LimbsFromBigInteger(plain.data(), N, v);
    E r2;
    std::copy_n(M.R2, N, r2.begin());
    Mul(r, plain, r2);
    return r;
  }

  [[nodiscard]] TBigInteger ToBigInteger(const E& a) const {
    E one{}, plain;
    one[0] = 1;
    Mul(plain, a, one);
    return BigIntegerFromLimbs(plain.data(), N);
  }

  [[nodiscard]] E Load(const u64* src) const {
    E r;
    std::copy_n(src, N, r.begin());
    return r;
  }
};

template <int N>
struct TJacobian {
  using E = std::array<u64, N>;
  E X{}, Y{}, Z{};  // Z = 0: the point at infinity
};

// Point arithmetic in Jacobian coordinates (x = X/Z^2, y = Y/Z^3) on Montgomery elements.
template <int N, class Prime = TRuntimePrime>
struct TCurveOps {
  using E = std::array<u64, N>;
  using P = TJacobian<N>;
  TField<N, Prime> F;

  [[nodiscard]] static bool IsInfinity(const P& p) { return TField<N>::IsZero(p.Z); }

  // M = 3X^2 + aZ^4, S = 4XY^2, X' = M^2 - 2S, Y' = M(S - X') - 8Y^4,
  // Z' = 2YZ = (Y + Z)^2 - Y^2 - Z^2. For a = -3, M = 3(X - Z^2)(X + Z^2).
  void Double(P& r, const P& p) const {
    if (IsInfinity(p)) {
      r = p;
      return;
    }
    E yy, yyyy, zz, s, m{}, t, z3;
    F.Sqr(zz, p.Z);
    F.Sqr(yy, p.Y);
    F.Sqr(yyyy, yy);
    F.Mul(s, p.X, yy);
    F.Add(s, s, s);
    F.Add(s, s, s);
    switch (F.M.AKind) {
      case TMontgomery::TAKind::Zero:
        F.Sqr(t, p.X);
        F.Add(m, t, t);
        F.Add(m, m, t);
        break;
      case TMontgomery::TAKind::MinusThree: {
        E u, v;
        F.Sub(u, p.X, zz);
        F.Add(v, p.X, zz);
        F.Mul(t, u, v);
        F.Add(m, t, t);
        F.Add(m, m, t);
        break;
      }
      case TMontgomery::TAKind::General: {
        E xx;
        const E a = F.Load(F.M.A);
        F.Sqr(xx, p.X);
        F.Sqr(t, zz);
        F.Mul(t, t, a);
        F.Add(m, xx, xx);
        F.Add(m, m, xx);
        F.Add(m, m, t);
        break;
      }
    }
    F.Add(z3, p.Y, p.Z);
    F.Sqr(z3, z3);
    F.Sub(z3, z3, yy);
    F.Sub(z3, z3, zz);
    F.Sqr(r.X, m);
    F.Sub(r.X, r.X, s);
    F.Sub(r.X, r.X, s);
    F.Sub(t, s, r.X);
    F.Mul(t, m, t);
    F.Add(yyyy, yyyy, yyyy);
    F.Add(yyyy, yyyy, yyyy);
    F.Add(yyyy, yyyy, yyyy);
    F.Sub(r.Y, t, yyyy);
    r.Z = z3;
  }

  // r = p + q; qAffine says that q.Z is 1 (in Montgomery form), which saves products.
  void Add(P& r, const P& p, const P& q, bool qAffine) const {
    if (IsInfinity(p)) {
      r = q;
      return;
    }
    if (IsInfinity(q)) {
      r = p;
      return;
    }
    E z1z1, u1, u2, s1, s2, h, rr, t;
    F.Sqr(z1z1, p.Z);
    if (qAffine) {
      u1 = p.X;
      s1 = p.Y;
    } else {
      E z2z2;
      F.Sqr(z2z2, q.Z);
      F.Mul(u1, p.X, z2z2);
      F.Mul(t, q.Z, z2z2);
      F.Mul(s1, p.Y, t);
    }
    F.Mul(u2, q.X, z1z1);
    F.Mul(t, p.Z, z1z1);
    F.Mul(s2, q.Y, t);
    F.Sub(h, u2, u1);
    F.Sub(rr, s2, s1);
    if (TField<N>::IsZero(h)) {
      if (TField<N>::IsZero(rr)) {
        Double(r, p);
      } else {
        r = P{};
      }
      return;
    }
    E hh, hhh, v, z3;
    F.Sqr(hh, h);
    F.Mul(hhh, h, hh);
    F.Mul(v, u1, hh);
    F.Mul(z3, p.Z, h);
    if (!qAffine) F.Mul(z3, z3, q.Z);
    F.Sqr(r.X, rr);
    F.Sub(r.X, r.X, hhh);
    F.Sub(r.X, r.X, v);
    F.Sub(r.X, r.X, v);
    F.Sub(t, v, r.X);
    F.Mul(t, rr, t);
    F.Mul(s1, s1, hhh);
    F.Sub(r.Y, t, s1);
    r.Z = z3;
  }

  void Negate(P& p) const {
    const E zero{};
    F.Sub(p.Y, zero, p.Y);
  }

  // The odd multiples P, 3P, ..., 15P of an affine point.
  void OddMultiples(P table[8], const P& p) const {
    P twice;
    Double(twice, p);
    table[0] = p;
    for (int j = 1; j < 8; ++j) Add(table[j], twice, table[j - 1], false);
  }

  // Converts Jacobian points to affine form (Z = 1) with one inversion for all.
  void MakeAffine(P* points, int count) const {
    std::vector<E> prefix(size_t(count) + 1);
    prefix[0] = F.Load(F.M.One);
    for (int i = 0; i < count; ++i) F.Mul(prefix[size_t(i) + 1], prefix[size_t(i)], points[i].Z);
    E inv;
    F.Inv(inv, prefix[size_t(count)]);
    for (int i = count - 1; i >= 0; --i) {
      E zinv, zinv2, zinv3;
      F.Mul(zinv, inv, prefix[size_t(i)]);
      F.Mul(inv, inv, points[i].Z);
      F.Sqr(zinv2, zinv);
      F.Mul(zinv3, zinv2, zinv);
      F.Mul(points[i].X, points[i].X, zinv2);
      F.Mul(points[i].Y, points[i].Y, zinv3);
      points[i].Z = F.Load(F.M.One);
    }
  }

  // Adds (digit > 0) or subtracts the table entry of |digit|.
  void AddDigit(P& acc, int32_t digit, const P table[8], bool tableAffine) const {
    if (digit > 0) {
      Add(acc, acc, table[digit / 2], tableAffine);
    } else {
      P negated = table[-digit / 2];
      Negate(negated);
      Add(acc, acc, negated, tableAffine);
    }
  }

  // The sum over both digit strings (least significant first) of d_i 2^i times their tables.
  P Evaluate(const TIntArr& d1, const P table1[8], bool affine1, const TIntArr* d2, const P* table2,
             bool affine2) const {
    P acc{};
    const size_t len = std::max(d1.size(), d2 ? d2->size() : size_t(0));
    for (size_t i = len; i-- > 0;) {
      Double(acc, acc);
      if (i < d1.size() && d1[i] != 0) AddDigit(acc, d1[i], table1, affine1);
      if (d2 && i < d2->size() && (*d2)[i] != 0) AddDigit(acc, (*d2)[i], table2, affine2);
    }
    return acc;
  }

  [[nodiscard]] P FromAffine(const TTlECPointBI& p) const {
    return P{F.FromBigInteger(*p.X), F.FromBigInteger(*p.Y), F.Load(F.M.One)};
  }

  // True when the affine x of p, reduced modulo n, equals r: tested as x Z^2 = X for
  // every candidate x = r + jn below the prime, which needs no inversion.
  [[nodiscard]] bool XModOrderEquals(const P& p, const TBigInteger& r, const TBigInteger& n,
                                     const TBigInteger& prime) const {
    if (IsInfinity(p)) return false;
    E zz, candidate;
    F.Sqr(zz, p.Z);
    for (TBigInteger x = r; x.Less(prime); x = x.Add(n)) {
      F.Mul(candidate, F.FromBigInteger(x), zz);
      if (candidate == p.X) return true;
    }
    return false;
  }

  // The affine point, or SetToInfinity.
  void ToPoint(TTlECPointBI& out, const P& p) const {
    if (IsInfinity(p)) {
      TTlECCryptographyBI::SetToInfinity(out);
      return;
    }
    E zinv, zinv2, zinv3, x, y;
    F.Inv(zinv, p.Z);
    F.Sqr(zinv2, zinv);
    F.Mul(zinv3, zinv2, zinv);
    F.Mul(x, p.X, zinv2);
    F.Mul(y, p.Y, zinv3);
    out.X = std::make_unique<TBigInteger>(F.ToBigInteger(x));
    out.Y = std::make_unique<TBigInteger>(F.ToBigInteger(y));
    out.Z = std::make_unique<TBigInteger>(1);
  }
};

template <int N, class Prime>
TCurveOps<N, Prime> Ops(const TMontgomery& m) {
  return TCurveOps<N, Prime>{TField<N, Prime>{m}};
}

template <int N>
void StoreTable(std::vector<u64>& out, const TJacobian<N> table[8]) {
  out.clear();
  for (int j = 0; j < 8; ++j) {
    out.insert(out.end(), table[j].X.begin(), table[j].X.end());
    out.insert(out.end(), table[j].Y.begin(), table[j].Y.end());
  }
}

template <int N>
void LoadTable(TJacobian<N> table[8], const std::vector<u64>& in, const TMontgomery& m) {
  for (int j = 0; j < 8; ++j) {
    std::copy_n(in.begin() + 2 * N * j, N, table[j].X.begin());
    std::copy_n(in.begin() + 2 * N * j + N, N, table[j].Y.begin());
    std::copy_n(m.One, N, table[j].Z.begin());
  }
}

// The curve's a and b in Montgomery form (into m) and the affine odd multiples of G.
template <int N, class Prime>
void PrepareCurve(TMontgomery& m, const TBigInteger& a, const TBigInteger& b, const TTlECPointBI& g,
                  std::vector<u64>& gTable) {
  const auto ops = Ops<N, Prime>(m);
  const auto am = ops.F.FromBigInteger(a);
  const auto bm = ops.F.FromBigInteger(b);
  std::copy(am.begin(), am.end(), m.A);
  std::copy(bm.begin(), bm.end(), m.B);
  TJacobian<N> table[8];
  ops.OddMultiples(table, ops.FromAffine(g));
  ops.MakeAffine(table, 8);
  StoreTable(gTable, table);
}

// k P for the NAF digits of k.
template <int N, class Prime>
TTlECPointBI MultiplyPoint(const TMontgomery& m, const TTlECPointBI& p, const TIntArr& digits) {
  const auto ops = Ops<N, Prime>(m);
  TJacobian<N> table[8];
  ops.OddMultiples(table, ops.FromAffine(p));
  TTlECPointBI point;
  ops.ToPoint(point, ops.Evaluate(digits, table, false, nullptr, nullptr, false));
  return point;
}

// Whether the x of u1 G + u2 Q (NAF digits d1 and d2), reduced modulo the order n, equals r.
template <int N, class Prime>
bool SignatureEquationHolds(const TMontgomery& m, const std::vector<u64>& gTable, const TIntArr& d1,
                            const TIntArr& d2, const TTlECPointBI& q, const TBigInteger& r,
                            const TBigInteger& n, const TBigInteger& prime) {
  const auto ops = Ops<N, Prime>(m);
  TJacobian<N> gTableLoaded[8], qTable[8];
  LoadTable(gTableLoaded, gTable, m);
  ops.OddMultiples(qTable, ops.FromAffine(q));
  return ops.XModOrderEquals(ops.Evaluate(d1, gTableLoaded, true, &d2, qTable, false), r, n, prime);
}

// Compiles (EXTERN empty) or announces as compiled elsewhere (EXTERN extern) the three
// operations for one field.
#define ORV_EC_MONTGOMERY_OPERATIONS(EXTERN, N, PRIME)                                              \
  EXTERN template void PrepareCurve<N, PRIME>(TMontgomery&, const TBigInteger&, const TBigInteger&, \
                                              const TTlECPointBI&, std::vector<u64>&);              \
  EXTERN template TTlECPointBI MultiplyPoint<N, PRIME>(const TMontgomery&, const TTlECPointBI&,    \
                                                       const TIntArr&);                             \
  EXTERN template bool SignatureEquationHolds<N, PRIME>(                                           \
      const TMontgomery&, const std::vector<u64>&, const TIntArr&, const TIntArr&,                 \
      const TTlECPointBI&, const TBigInteger&, const TBigInteger&, const TBigInteger&);

ORV_EC_MONTGOMERY_OPERATIONS(extern, 2, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 3, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 4, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 4, TP256Prime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 5, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 6, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 7, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 8, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 9, TRuntimePrime)

// Calls f.template operator()<N, Prime>() for the limb count of the curve, with the
// compile-time prime when the curve's prime is P-256's.
template <class F>
auto WithField(const TMontgomery& m, F&& f) {
  using R = TRuntimePrime;
  switch (m.N) {
    case 2: return f.template operator()<2, R>();
    case 3: return f.template operator()<3, R>();
    case 4:
      if (std::equal(m.P, m.P + 4, TP256Prime::P)) return f.template operator()<4, TP256Prime>();
      return f.template operator()<4, R>();
    case 5: return f.template operator()<5, R>();
    case 6: return f.template operator()<6, R>();
    case 7: return f.template operator()<7, R>();
    case 8: return f.template operator()<8, R>();
    default: return f.template operator()<9, R>();
  }
}

}  // namespace orv::ecmont
