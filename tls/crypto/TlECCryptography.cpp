#include "tls/crypto/TlECCryptography.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "tls/certificates/TlASN1.h"
#include "tls/crypto/TlRNG.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

[[noreturn]] void Raise(TTlErrorCode code) { throw ETlError(code); }

[[noreturn]] void RaiseCannotAssign(std::string_view source, std::string_view target) {
  throw EConvertError(Format("Cannot assign a %s to a %s", {std::string(source), std::string(target)}));
}

std::unique_ptr<TBigInteger> CopyOf(const std::unique_ptr<TBigInteger>& v) {
  return v ? std::make_unique<TBigInteger>(*v) : nullptr;
}

bool SameValue(const std::unique_ptr<TBigInteger>& a, const std::unique_ptr<TBigInteger>& b) {
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}

const TBigInteger& KoefAsBigInteger(const TTlECKoef& koef) {
  const auto* k = std::get_if<TBigInteger>(&koef);
  if (!k) Raise(TTlErrorCode::seInvalidInputArgs);
  return *k;
}

const T32BytesField& KoefAs32Bytes(const TTlECKoef& koef) {
  const auto* k = std::get_if<T32BytesField>(&koef);
  if (!k) Raise(TTlErrorCode::seInvalidInputArgs);
  return *k;
}

const TTlECPointBI& PointAsBI(const TTlCustomECPoint& p) {
  const auto* q = dynamic_cast<const TTlECPointBI*>(&p);
  if (!q) Raise(TTlErrorCode::seInvalidInputArgs);
  return *q;
}

const TTlECPointX25519& PointAsX25519(const TTlCustomECPoint& p) {
  const auto* q = dynamic_cast<const TTlECPointX25519*>(&p);
  if (!q) Raise(TTlErrorCode::seInvalidInputArgs);
  return *q;
}

// The digits of a secret scalar are as secret as the scalar.
void WipeDigits(TIntArr& digits) { SecureZero(digits.data(), digits.size() * sizeof(int32_t)); }

ITlRandom& RandomOrGlobal(ITlRandom* random) {
  if (random) return *random;
  const auto& global = GRandom();
  if (!global) throw Exception(std::string(SInternalError));
  return *global;
}

// ---- DER of an ECDSA signature through the schema compiler --------------------------------

TBytes EncodeSignature(const TBigInteger& r, const TBigInteger& s) {
  TTlASN1Compiler compiler;
  compiler.Parse(TTlASN1Description::asn1_EC_SIGN_DESC);
  compiler.GetValueByName("R")->SetAsBigInteger(r.GetBytes());
  compiler.GetValueByName("S")->SetAsBigInteger(s.GetBytes());
  return compiler.Build();
}

// The two INTEGERs of a DER signature. Anything that is not exactly the DER form (BER
// lengths, superfluous leading bytes, negative numbers, trailing data) raises
// seWrongDataFormat: an accepted alternative encoding would make signatures malleable.
void DecodeSignature(std::span<const uint8_t> der, TBigInteger& r, TBigInteger& s) {
  TBytes rBytes, sBytes;
  try {
    TTlASN1Compiler compiler;
    if (!compiler.ParseInPlace(TTlASN1Description::asn1_EC_SIGN_DESC, der)) Raise(TTlErrorCode::seWrongDataFormat);
    const TTlLexemInfo* rLexem = compiler.GetValueByName("R");
    const TTlLexemInfo* sLexem = compiler.GetValueByName("S");
    if (!rLexem || !sLexem || rLexem->GetIsNull() || sLexem->GetIsNull()) Raise(TTlErrorCode::seWrongDataFormat);
    rBytes = rLexem->GetAsBigInteger();
    sBytes = sLexem->GetAsBigInteger();
  } catch (const ETlError&) {
    Raise(TTlErrorCode::seWrongDataFormat);
  }
  if (rBytes.empty() || sBytes.empty()) Raise(TTlErrorCode::seWrongDataFormat);
  r = TBigInteger(rBytes);
  s = TBigInteger(sBytes);
  const TBytes canonical = EncodeSignature(r, s);
  if (canonical.size() != der.size() || !std::equal(canonical.begin(), canonical.end(), der.begin()))
    Raise(TTlErrorCode::seWrongDataFormat);
}

// ---- Montgomery arithmetic modulo the prime of a curve ------------------------------------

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

void LimbsFromBigInteger(u64* out, int n, const TBigInteger& v) {
  const TBytes be = v.GetBytes(n * 8);
  for (int i = 0; i < n; ++i) {
    u64 w = 0;
    for (int j = 0; j < 8; ++j) w = (w << 8) | be[size_t((n - 1 - i) * 8 + j)];
    out[i] = w;
  }
}

TBigInteger BigIntegerFromLimbs(const u64* in, int n) {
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

}  // namespace

// The Montgomery constants of the curve and the affine odd multiples of G, built once.
struct TTlECCryptographyFp::TFastField {
  TMontgomery M;
  std::vector<u64> GTable;  // 8 affine points, X then Y, N limbs each, Montgomery form
};

namespace {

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

}  // namespace

// ---- T32BytesField and the points ------------------------------------------------------------

T32BytesField::T32BytesField(std::span<const uint8_t> Bytes) {
  if (Bytes.size() >= FValue.size()) std::copy_n(Bytes.begin(), FValue.size(), FValue.begin());
}

T32BytesField::~T32BytesField() { SecureZero(FValue.data(), FValue.size()); }

TTlECPointBI::TTlECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z)
    : X(std::make_unique<TBigInteger>(x)), Y(std::make_unique<TBigInteger>(y)), Z(std::make_unique<TBigInteger>(z)) {}

void TTlECPointBI::Assign(const TTlCustomECPoint& Source) {
  const auto* src = dynamic_cast<const TTlECPointBI*>(&Source);
  if (!src) RaiseCannotAssign(Source.ClassName(), ClassName());
  if (src == this) return;
  X = CopyOf(src->X);
  Y = CopyOf(src->Y);
  Z = CopyOf(src->Z);
}

bool TTlECPointBI::Equals(const TTlCustomECPoint& Other) const {
  const auto* o = dynamic_cast<const TTlECPointBI*>(&Other);
  if (!o) return false;
  auto same = [](const std::unique_ptr<TBigInteger>& mine, const std::unique_ptr<TBigInteger>& theirs) {
    return !mine || (theirs && mine->Equal(*theirs));
  };
  return same(X, o->X) && same(Y, o->Y) && same(Z, o->Z);
}

std::unique_ptr<TTlCustomECPoint> TTlECPointBI::Clone() const {
  auto p = std::make_unique<TTlECPointBI>();
  p->Assign(*this);
  return p;
}

void TTlECPointX25519::Assign(const TTlCustomECPoint& Source) {
  const auto* src = dynamic_cast<const TTlECPointX25519*>(&Source);
  if (!src) RaiseCannotAssign(Source.ClassName(), ClassName());
  Value = src->Value;
}

bool TTlECPointX25519::Equals(const TTlCustomECPoint& Other) const {
  const auto* o = dynamic_cast<const TTlECPointX25519*>(&Other);
  return o && o->Value == Value;
}

std::unique_ptr<TTlCustomECPoint> TTlECPointX25519::Clone() const { return std::make_unique<TTlECPointX25519>(Value); }

// ---- TTlCustomECCryptography ---------------------------------------------------------------

void TTlCustomECCryptography::CheckSameClass(const TTlCustomECCryptography& Source) const {
  if (Source.ClassName() != ClassName()) RaiseCannotAssign(Source.ClassName(), ClassName());
}

void TTlCustomECCryptography::Assign(const TTlCustomECCryptography& Source) {
  CheckSameClass(Source);
  FInitialized = Source.FInitialized;
  FSize = Source.FSize;
}

TBytes TTlCustomECCryptography::BigIntToHexBuf(const TBigInteger& Value) const {
  TBytes bytes = Value.GetBytes();
  if (bytes.size() < size_t(FSize)) bytes.insert(bytes.begin(), size_t(FSize) - bytes.size(), 0);
  return bytes;
}

// ---- TTlECCryptographyBI -------------------------------------------------------------------

TTlECCryptographyBI::TTlECCryptographyBI(const TTlECParameters& Parameters) {
  FSize = Parameters.Size;
  FP = std::make_unique<TBigInteger>(Parameters.P, 16);
  FA = std::make_unique<TBigInteger>(Parameters.A, 16);
  FB = std::make_unique<TBigInteger>(Parameters.B, 16);
  FN = std::make_unique<TBigInteger>(Parameters.N, 16);
  FG = TTlECPointBI(TBigInteger(Parameters.X, 16), TBigInteger(Parameters.Y, 16), TBigInteger(1));
  FInitialized = true;
}

TTlECCryptographyBI::~TTlECCryptographyBI() = default;

void TTlECCryptographyBI::Assign(const TTlCustomECCryptography& Source) {
  TTlCustomECCryptography::Assign(Source);
  const auto& src = static_cast<const TTlECCryptographyBI&>(Source);
  if (&src == this) return;
  FP = CopyOf(src.FP);
  FA = CopyOf(src.FA);
  FB = CopyOf(src.FB);
  FN = CopyOf(src.FN);
  FG.Assign(src.FG);
  Prepare();
}

bool TTlECCryptographyBI::Equals(const TTlCustomECCryptography& Other) const {
  if (Other.ClassName() != ClassName() || Other.Size() != Size()) return false;
  const auto& o = static_cast<const TTlECCryptographyBI&>(Other);
  return SameValue(FP, o.FP) && SameValue(FA, o.FA) && SameValue(FB, o.FB) && SameValue(FN, o.FN) &&
         FG.Equals(o.FG) && o.FG.Equals(FG);
}

int32_t TTlECCryptographyBI::GetBitCount() const { return FP ? FP->BitCount() : 0; }

TTlECPointClass TTlECCryptographyBI::PublicPointClass() const {
  return []() -> std::unique_ptr<TTlCustomECPoint> { return std::make_unique<TTlECPointBI>(); };
}

TTlECKoefClass TTlECCryptographyBI::PrivateKoefClass() const {
  return []() -> TTlECKoef { return TBigInteger(); };
}

void TTlECCryptographyBI::SetToInfinity(TTlECPointBI& P) {
  if (P.Z)
    P.Z->SetToZero();
  else
    P.Z = std::make_unique<TBigInteger>();
}

void TTlECCryptographyBI::ClonePoint(const TTlECPointBI& Source, TTlECPointBI& Dest) {
  if (&Source == &Dest) return;
  Dest.Assign(Source);
}

TIntArr TTlECCryptographyBI::Compute_WNAF(const TBigInteger& K) {
  const bool negative = K.IsNegative();
  const TBigInteger magnitude = negative ? K.Negate() : K;
  const int32_t bits = magnitude.BitCount();
  TIntArr digits(size_t(bits) + 1, 0);
  int32_t w = static_cast<int32_t>(magnitude.IntValue() & 31u);
  int32_t i = 0;
  while (w != 0 || i + 5 < bits) {
    if (w > 32 || size_t(i) >= digits.size()) Raise(TTlErrorCode::sewNAFError);
    int32_t d = 0;
    if (w & 1) {
      if ((w & 16) == 0)
        d = w;
      else if (i + 5 < bits)
        d = w - 32;
      else
        d = w & 15;
      w -= d;
      if (d > 15 || d < -15) Raise(TTlErrorCode::sewNAFError);
    }
    digits[size_t(i)] = negative ? -d : d;
    ++i;
    w = w / 2 + 16 * magnitude.GetBit(i + 4);
  }
  digits.resize(size_t(i));
  return digits;
}

TBigInteger TTlECCryptographyBI::GenerateRandomKoef(ITlRandom* Random) const {
  ITlRandom& random = RandomOrGlobal(Random);
  const int32_t bits = FN->BitCount();
  const int32_t len = (bits + 7) / 8;
  const uint8_t topMask = static_cast<uint8_t>(0xFF >> (len * 8 - bits));
  TBytes buf(static_cast<size_t>(len));
  for (;;) {
    random.Random(buf.data(), len);
    buf[0] &= topMask;
    TBigInteger k(buf);
    if (!k.IsZero() && k.Less(*FN)) {
      SecureZero(buf.data(), buf.size());
      return k;
    }
  }
}

TBigInteger TTlECCryptographyBI::HashToInteger(std::span<const uint8_t> Hash) const {
  TBigInteger e(Hash);
  const int32_t hashBits = static_cast<int32_t>(Hash.size()) * 8;
  const int32_t orderBits = FN->BitCount();
  return hashBits > orderBits ? e.Shr_(hashBits - orderBits) : e;
}

TTlECPointBI TTlECCryptographyBI::Multiply(const TTlECPointBI& P, const TBigInteger& k) const {
  TIntArr digits = Compute_WNAF(k);
  TTlECPointBI table[8];
  ClonePoint(P, table[0]);
  TTlECPointBI twice;
  DblPoint(P, twice);
  if (NeedConvertToAffineCoordOnPrecomp() && !twice.IsInfinity()) ToAffineCoord(twice);
  for (int j = 1; j < 8; ++j) {
    AddPoints(twice, table[j - 1], table[j]);
    if (NeedConvertToAffineCoordOnPrecomp() && !table[j].IsInfinity()) ToAffineCoord(table[j]);
  }
  TTlECPointBI acc;
  bool set = false;
  for (size_t i = digits.size(); i-- > 0;) {
    if (set) DblPoint(acc, acc);
    const int32_t d = digits[i];
    if (d == 0) continue;
    TTlECPointBI entry;
    ClonePoint(table[(d > 0 ? d : -d) / 2], entry);
    if (d < 0) Invert(entry);
    if (set) {
      AddPoints(acc, entry, acc);
    } else {
      ClonePoint(entry, acc);
      set = true;
    }
  }
  if (!set) SetToInfinity(acc);
  WipeDigits(digits);
  return acc;
}

bool TTlECCryptographyBI::SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2,
                                                 const TTlECPointBI& Q, const TBigInteger& r) const {
  TTlECPointBI p1 = Multiply(FG, u1);
  TTlECPointBI p2 = Multiply(Q, u2);
  if (!p1.IsInfinity()) ToAffineCoord(p1);
  if (!p2.IsInfinity()) ToAffineCoord(p2);
  TTlECPointBI sum;
  AddPoints(p1, p2, sum);
  if (sum.IsInfinity()) return false;
  ToAffineCoord(sum);
  return sum.X->Mod_(*FN).Equal(r);
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyBI::MulPoint(const TTlCustomECPoint& Point,
                                                                const TTlECKoef& Koef) const {
  const TTlECPointBI& p = PointAsBI(Point);
  const TBigInteger& k = KoefAsBigInteger(Koef);
  if (!p.IsAffine() || !p.X || !p.Y) Raise(TTlErrorCode::seInvalidInputArgs);
  // A point off the curve would let a peer pick a weak group (invalid-curve attack).
  if (!IsPointBelongTo(p)) Raise(TTlErrorCode::seWrongECPointFormat);
  auto result = std::make_unique<TTlECPointBI>(Multiply(p, k));
  if (result->IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  ToAffineCoord(*result);
  return result;
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyBI::DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                                  int32_t Offset,
                                                                                  int32_t Count) const {
  if (Offset < 0 || Count < 0 || size_t(Offset) + size_t(Count) > Buf.size()) Raise(TTlErrorCode::seWrongECPointFormat);
  const std::span<const uint8_t> bytes = Buf.subspan(size_t(Offset), size_t(Count));
  auto point = std::make_unique<TTlECPointBI>();
  if (Count == 1 && bytes[0] == 0) {
    point->X = std::make_unique<TBigInteger>();
    point->Y = std::make_unique<TBigInteger>();
    point->Z = std::make_unique<TBigInteger>();
    return point;
  }
  if (Count != 2 * FSize + 1 || bytes[0] != 0x04) Raise(TTlErrorCode::seWrongECPointFormat);
  point->X = std::make_unique<TBigInteger>(bytes.subspan(1, size_t(FSize)));
  point->Y = std::make_unique<TBigInteger>(bytes.subspan(1 + size_t(FSize), size_t(FSize)));
  const bool zero = point->X->IsZero() && point->Y->IsZero();
  point->Z = std::make_unique<TBigInteger>(zero ? 0 : 1);
  // Coordinates must be field elements (below p, or of degree below m): another
  // representative of the same element would be a second encoding of one point.
  if (!IsFieldElement(*point->X) || !IsFieldElement(*point->Y) || !IsPointBelongTo(*point))
    Raise(TTlErrorCode::seWrongECPointFormat);
  return point;
}

TBytes TTlECCryptographyBI::EncodePointToOctetString(const TTlCustomECPoint& Point) const {
  const TTlECPointBI& given = PointAsBI(Point);
  if (given.IsInfinity()) return TBytes{0};
  if (!given.X || !given.Y) Raise(TTlErrorCode::seInvalidInputArgs);
  TTlECPointBI p;
  ClonePoint(given, p);
  if (!p.IsAffine()) ToAffineCoord(p);
  TBytes out{0x04};
  const TBytes x = BigIntToHexBuf(*p.X), y = BigIntToHexBuf(*p.Y);
  out.insert(out.end(), x.begin(), x.end());
  out.insert(out.end(), y.begin(), y.end());
  return out;
}

void TTlECCryptographyBI::GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const {
  TBigInteger d = GenerateRandomKoef(Random);
  TTlECPointBI q = Multiply(FG, d);
  if (q.IsInfinity()) Raise(TTlErrorCode::seWrongEllipticCurvesParameters);
  ToAffineCoord(q);
  if (!IsPointBelongTo(q)) Raise(TTlErrorCode::seWrongEllipticCurvesParameters);
  Data.PublicPoint = std::make_unique<TTlECPointBI>(std::move(q));
  Data.PrivateKoef = std::move(d);
}

TBytes TTlECCryptographyBI::SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                     const TTlCustomECPoint* PublicPoint) const {
  (void)PublicPoint;
  const TBigInteger& d = KoefAsBigInteger(PrivateKoef);
  if (d.IsZero() || d.IsNegative() || d.GreaterOrEqual(*FN)) Raise(TTlErrorCode::seInvalidInputArgs);
  FN->PrepareForBarrettReduction();
  const TBigInteger e = HashToInteger(Hash);
  for (;;) {
    // The nonce is uniform in 1 .. n - 1 (rejection sampling), never zero.
    TBigInteger k = GenerateRandomKoef(nullptr);
    TTlECPointBI r1 = Multiply(FG, k);
    if (r1.IsInfinity()) continue;
    ToAffineCoord(r1);
    const TBigInteger r = r1.X->Mod_(*FN);
    if (r.IsZero()) continue;
    const TBigInteger s = k.ModInverse(*FN).ModMul(d.ModMul(r, *FN).Add(e).Mod_(*FN), *FN);
    k.SetToZero();
    if (s.IsZero()) continue;
    return EncodeSignature(r, s);
  }
}

bool TTlECCryptographyBI::VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                     const TTlCustomECPoint& PublicPoint) const {
  const TTlECPointBI& given = PointAsBI(PublicPoint);
  TBigInteger r, s;
  DecodeSignature(Signature, r, s);
  if (given.IsInfinity() || !given.X || !given.Y) return false;
  TTlECPointBI q;
  ClonePoint(given, q);
  if (!q.IsAffine()) ToAffineCoord(q);
  if (!IsFieldElement(*q.X) || !IsFieldElement(*q.Y) || !IsPointBelongTo(q)) return false;
  if (r.IsZero() || s.IsZero() || r.GreaterOrEqual(*FN) || s.GreaterOrEqual(*FN)) return false;

  FN->PrepareForBarrettReduction();
  const TBigInteger e = HashToInteger(Hash).Mod_(*FN);
  const TBigInteger w = s.ModInverse(*FN);
  const TBigInteger u1 = e.ModMul(w, *FN);
  const TBigInteger u2 = r.ModMul(w, *FN);
  return SignatureEquationHolds(u1, u2, q, r);
}

// ---- TTlECCryptographyFp -------------------------------------------------------------------

TTlECCryptographyFp::TTlECCryptographyFp() = default;

TTlECCryptographyFp::TTlECCryptographyFp(const TTlECParameters& Parameters) : TTlECCryptographyBI(Parameters) {
  Prepare();
}

TTlECCryptographyFp::~TTlECCryptographyFp() = default;

void TTlECCryptographyFp::Prepare() {
  if (!FP) Raise(TTlErrorCode::seECCryptographyNotInitialized);
  FP->PrepareForBarrettReduction();
  FFast.reset();
  const int32_t bits = FP->BitCount();
  if (!FP->IsOdd() || bits < 65 || bits > 64 * kMaxLimbs || !FA || !FB || !FG.X || !FG.Y) return;

  auto fast = std::make_unique<TFastField>();
  TMontgomery& m = fast->M;
  m.N = (bits + 63) / 64;
  LimbsFromBigInteger(m.P, m.N, *FP);
  LimbsFromBigInteger(m.PMinus2, m.N, FP->Minus(TBigInteger(2)));
  u64 inv = 1;  // p^-1 mod 2^64 by Newton's iteration
  for (int i = 0; i < 6; ++i) inv *= 2 - m.P[0] * inv;
  m.PInv = 0 - inv;
  LimbsFromBigInteger(m.One, m.N, TBigInteger(1).Shl_(64 * m.N).Mod_(*FP));
  LimbsFromBigInteger(m.R2, m.N, TBigInteger(1).Shl_(128 * m.N).Mod_(*FP));
  const TBigInteger a = FA->Mod_(*FP);
  if (a.IsZero())
    m.AKind = TMontgomery::TAKind::Zero;
  else if (a.Equal(FP->Minus(TBigInteger(3))))
    m.AKind = TMontgomery::TAKind::MinusThree;
  WithField(m, [&]<int N, class Prime>() {
    const auto ops = Ops<N, Prime>(m);
    const auto am = ops.F.FromBigInteger(a);
    const auto bm = ops.F.FromBigInteger(FB->Mod_(*FP));
    std::copy(am.begin(), am.end(), m.A);
    std::copy(bm.begin(), bm.end(), m.B);
    TJacobian<N> table[8];
    ops.OddMultiples(table, ops.FromAffine(FG));
    ops.MakeAffine(table, 8);
    StoreTable(fast->GTable, table);
  });
  FFast = std::move(fast);
}

bool TTlECCryptographyFp::IsFieldElement(const TBigInteger& v) const { return !v.IsNegative() && v.Less(*FP); }

TTlECPointBI TTlECCryptographyFp::Multiply(const TTlECPointBI& P, const TBigInteger& k) const {
  if (!FFast) return TTlECCryptographyBI::Multiply(P, k);
  TIntArr digits = Compute_WNAF(k);
  const TMontgomery& m = FFast->M;
  TTlECPointBI out = WithField(m, [&]<int N, class Prime>() {
    const auto ops = Ops<N, Prime>(m);
    TJacobian<N> table[8];
    ops.OddMultiples(table, ops.FromAffine(P));
    TTlECPointBI point;
    ops.ToPoint(point, ops.Evaluate(digits, table, false, nullptr, nullptr, false));
    return point;
  });
  WipeDigits(digits);
  return out;
}

bool TTlECCryptographyFp::SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2,
                                                 const TTlECPointBI& Q, const TBigInteger& r) const {
  if (!FFast) return TTlECCryptographyBI::SignatureEquationHolds(u1, u2, Q, r);
  const TIntArr d1 = Compute_WNAF(u1), d2 = Compute_WNAF(u2);
  const TMontgomery& m = FFast->M;
  return WithField(m, [&]<int N, class Prime>() {
    const auto ops = Ops<N, Prime>(m);
    TJacobian<N> gTable[8], qTable[8];
    LoadTable(gTable, FFast->GTable, m);
    ops.OddMultiples(qTable, ops.FromAffine(Q));
    return ops.XModOrderEquals(ops.Evaluate(d1, gTable, true, &d2, qTable, false), r, *FN, *FP);
  });
}

namespace {

// (a - b) mod p for values in 0 .. p - 1.
TBigInteger SubMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  TBigInteger d = a.Minus(b);
  return d.IsNegative() ? d.Add(p) : d;
}

TBigInteger AddMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  TBigInteger s = a.Add(b);
  return s.GreaterOrEqual(p) ? s.Minus(p) : s;
}

bool IsOne(const std::unique_ptr<TBigInteger>& v) { return v && v->BitCount() == 1; }

// A sum with the point at infinity is the other operand: true when that settled it.
bool AddToInfinity(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) {
  if (A.IsInfinity()) {
    TTlECCryptographyBI::ClonePoint(B, Result);
    return true;
  }
  if (B.IsInfinity()) {
    TTlECCryptographyBI::ClonePoint(A, Result);
    return true;
  }
  return false;
}

}  // namespace

void TTlECCryptographyFp::Invert(TTlECPointBI& P) const {
  if (P.Y && P.Z && !P.Y->IsZero() && !P.Z->IsZero()) P.Y = std::make_unique<TBigInteger>(FP->Minus(*P.Y));
}

void TTlECCryptographyFp::DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const {
  if (P.IsInfinity()) {
    ClonePoint(P, Result);
    SetToInfinity(Result);
    return;
  }
  const TBigInteger& p = *FP;
  const TBigInteger& x = *P.X;
  const TBigInteger& y = *P.Y;
  const TBigInteger& z = *P.Z;
  const bool zOne = IsOne(P.Z);
  const TBigInteger xx = x.ModMul(x, p);
  TBigInteger m = AddMod(AddMod(xx, xx, p), xx, p);
  if (zOne) {
    m = AddMod(m, FA->Mod_(p), p);
  } else {
    const TBigInteger zz = z.ModMul(z, p);
    m = AddMod(m, FA->Mod_(p).ModMul(zz.ModMul(zz, p), p), p);
  }
  TBigInteger z3 = y.ModMul(z, p);
  z3 = AddMod(z3, z3, p);
  const TBigInteger yy = y.ModMul(y, p);
  TBigInteger s = x.ModMul(yy, p);
  s = AddMod(s, s, p);
  s = AddMod(s, s, p);
  const TBigInteger x3 = SubMod(SubMod(m.ModMul(m, p), s, p), s, p);
  TBigInteger t = yy.ModMul(yy, p);
  t = AddMod(t, t, p);
  t = AddMod(t, t, p);
  t = AddMod(t, t, p);
  const TBigInteger y3 = SubMod(m.ModMul(SubMod(s, x3, p), p), t, p);
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyFp::AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  if (&A == &B || A.Equals(B)) {
    DblPoint(A, Result);
    return;
  }
  if (AddToInfinity(A, B, Result)) return;
  const TBigInteger& p = *FP;
  const bool aOne = IsOne(A.Z), bOne = IsOne(B.Z);
  TBigInteger u1 = *A.X, s1 = *A.Y, u2 = *B.X, s2 = *B.Y;
  if (!bOne) {
    const TBigInteger zz = B.Z->ModMul(*B.Z, p);
    u1 = u1.ModMul(zz, p);
    s1 = s1.ModMul(zz.ModMul(*B.Z, p), p);
  }
  if (!aOne) {
    const TBigInteger zz = A.Z->ModMul(*A.Z, p);
    u2 = u2.ModMul(zz, p);
    s2 = s2.ModMul(zz.ModMul(*A.Z, p), p);
  }
  const TBigInteger w = SubMod(u1, u2, p);
  const TBigInteger rr = SubMod(s1, s2, p);
  if (w.IsZero()) {
    if (rr.IsZero()) {
      const TTlECPointBI copy(*A.X, *A.Y, *A.Z);
      DblPoint(copy, Result);
    } else {
      ClonePoint(A, Result);
      SetToInfinity(Result);
    }
    return;
  }
  const TBigInteger t = AddMod(u1, u2, p);
  const TBigInteger m = AddMod(s1, s2, p);
  TBigInteger z3 = w;
  if (!aOne) z3 = z3.ModMul(*A.Z, p);
  if (!bOne) z3 = z3.ModMul(*B.Z, p);
  const TBigInteger ww = w.ModMul(w, p);
  const TBigInteger tww = t.ModMul(ww, p);
  const TBigInteger x3 = SubMod(rr.ModMul(rr, p), tww, p);
  const TBigInteger v = SubMod(tww, AddMod(x3, x3, p), p);
  TBigInteger num = SubMod(v.ModMul(rr, p), m.ModMul(ww.ModMul(w, p), p), p);
  if (num.IsOdd()) num = num.Add(p);
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(num.Shr_(1));
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyFp::ToAffineCoord(TTlECPointBI& P) const {
  if (P.IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  if (IsOne(P.Z)) return;
  const TBigInteger& p = *FP;
  const TBigInteger zinv = P.Z->ModInverse(p);
  const TBigInteger zinv2 = zinv.ModMul(zinv, p);
  P.X = std::make_unique<TBigInteger>(P.X->ModMul(zinv2, p));
  P.Y = std::make_unique<TBigInteger>(P.Y->ModMul(zinv2.ModMul(zinv, p), p));
  P.Z = std::make_unique<TBigInteger>(1);
}

bool TTlECCryptographyFp::IsPointBelongTo(const TTlECPointBI& P) const {
  if (!P.X || !P.Y) return false;
  const TBigInteger& p = *FP;
  const TBigInteger x = P.X->Mod_(p), y = P.Y->Mod_(p);
  const TBigInteger rhs = x.ModMul(x, p).ModMul(x, p).Add(FA->ModMul(x, p)).Add(*FB).Mod_(p);
  return rhs.Equal(y.ModMul(y, p));
}

// ---- TTlECCryptographyF2m ------------------------------------------------------------------

TTlECCryptographyF2m::TTlECCryptographyF2m(const TTlECParameters& Parameters) : TTlECCryptographyBI(Parameters) {
  Prepare();
}

void TTlECCryptographyF2m::Prepare() {
  if (!FP || !FA) Raise(TTlErrorCode::seECCryptographyNotInitialized);
  FP->PrepareForGF2mCalc();
  FABitCount = FA->BitCount();
}

bool TTlECCryptographyF2m::IsFieldElement(const TBigInteger& v) const {
  return !v.IsNegative() && v.BitCount() < FP->BitCount();
}

void TTlECCryptographyF2m::Invert(TTlECPointBI& P) const {
  if (P.IsInfinity()) return;
  if (!IsOne(P.Z)) ToAffineCoord(P);
  P.Y = std::make_unique<TBigInteger>(P.X->Xor_(*P.Y));
}

void TTlECCryptographyF2m::AffineAdd(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  if (AddToInfinity(A, B, Result)) return;
  const TBigInteger& f = *FP;
  TBigInteger lambda, x3;
  const bool sameX = A.X->Equal(*B.X);
  if (sameX) {
    if (!A.Y->Equal(*B.Y) || B.X->IsZero()) {
      ClonePoint(A, Result);
      SetToInfinity(Result);
      return;
    }
    lambda = A.X->Xor_(A.Y->ModDiv_GF2m(*A.X, f));
    x3 = lambda.ModSqr_GF2m(f).Xor_(lambda).Xor_(*FA);
    const TBigInteger y3 = A.X->ModSqr_GF2m(f).Xor_(lambda.Xor_(TBigInteger(1)).ModMul_GF2m(x3, f));
    Result.X = std::make_unique<TBigInteger>(x3);
    Result.Y = std::make_unique<TBigInteger>(y3);
  } else {
    lambda = A.Y->Xor_(*B.Y).ModDiv_GF2m(A.X->Xor_(*B.X), f);
    x3 = lambda.ModSqr_GF2m(f).Xor_(lambda).Xor_(*A.X).Xor_(*B.X).Xor_(*FA);
    const TBigInteger y3 = lambda.ModMul_GF2m(A.X->Xor_(x3), f).Xor_(x3).Xor_(*A.Y);
    Result.X = std::make_unique<TBigInteger>(x3);
    Result.Y = std::make_unique<TBigInteger>(y3);
  }
  Result.Z = std::make_unique<TBigInteger>(1);
}

void TTlECCryptographyF2m::AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  if (!UsesLopezDahab()) {
    AffineAdd(A, B, Result);
    return;
  }
  if (AddToInfinity(A, B, Result)) return;
  if (!IsOne(B.Z)) Raise(TTlErrorCode::seInvalidInputArgs);
  const TBigInteger& f = *FP;
  const TBigInteger& x2 = *B.X;
  const TBigInteger& y2 = *B.Y;
  const TBigInteger z1 = *A.Z;
  const TBigInteger z1sq = z1.ModSqr_GF2m(f);
  const TBigInteger u = A.Y->Xor_(y2.ModMul_GF2m(z1sq, f));
  const TBigInteger v = A.X->Xor_(x2.ModMul_GF2m(z1, f));
  if (v.IsZero()) {
    if (u.IsZero()) {
      const TTlECPointBI copy(*B.X, *B.Y, *B.Z);
      DblPoint(copy, Result);
    } else {
      ClonePoint(A, Result);
      SetToInfinity(Result);
    }
    return;
  }
  const TBigInteger c = z1.ModMul_GF2m(v, f);
  const TBigInteger z3 = c.ModSqr_GF2m(f);
  const TBigInteger e = u.ModMul_GF2m(c, f);
  TBigInteger cPlusAZ = c;
  if (FABitCount == 1) cPlusAZ = c.Xor_(z1sq);
  const TBigInteger d = v.ModSqr_GF2m(f).ModMul_GF2m(cPlusAZ, f);
  const TBigInteger x3 = u.ModSqr_GF2m(f).Xor_(d).Xor_(e);
  const TBigInteger g = x3.Xor_(x2.ModMul_GF2m(z3, f));
  const TBigInteger y3 =
      e.Xor_(z3).ModMul_GF2m(g, f).Xor_(x2.Xor_(y2).ModMul_GF2m(z3.ModSqr_GF2m(f), f));
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyF2m::DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const {
  if (!UsesLopezDahab()) {
    AffineAdd(P, P, Result);
    return;
  }
  if (P.IsInfinity()) {
    ClonePoint(P, Result);
    SetToInfinity(Result);
    return;
  }
  const TBigInteger& f = *FP;
  const TBigInteger x2 = P.X->ModSqr_GF2m(f);
  const TBigInteger z2 = P.Z->ModSqr_GF2m(f);
  const TBigInteger z3 = x2.ModMul_GF2m(z2, f);
  const TBigInteger bz4 = FB->ModMul_GF2m(z2.ModSqr_GF2m(f), f);
  const TBigInteger x3 = x2.ModSqr_GF2m(f).Xor_(bz4);
  TBigInteger inner = P.Y->ModSqr_GF2m(f).Xor_(bz4);
  if (FABitCount == 1) inner = inner.Xor_(z3);
  const TBigInteger y3 = bz4.ModMul_GF2m(z3, f).Xor_(x3.ModMul_GF2m(inner, f));
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyF2m::ToAffineCoord(TTlECPointBI& P) const {
  if (P.IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  if (IsOne(P.Z)) return;
  const TBigInteger& f = *FP;
  P.X = std::make_unique<TBigInteger>(P.X->ModDiv_GF2m(*P.Z, f));
  P.Y = std::make_unique<TBigInteger>(P.Y->ModDiv_GF2m(P.Z->ModSqr_GF2m(f), f));
  P.Z = std::make_unique<TBigInteger>(1);
}

bool TTlECCryptographyF2m::IsPointBelongTo(const TTlECPointBI& P) const {
  if (!P.X || !P.Y) return false;
  const TBigInteger& f = *FP;
  const TBigInteger x = P.X->Mod_GF2m(f), y = P.Y->Mod_GF2m(f);
  const TBigInteger x2 = x.ModSqr_GF2m(f);
  const TBigInteger lhs = y.ModSqr_GF2m(f).Xor_(x.ModMul_GF2m(y, f));
  const TBigInteger rhs = x2.ModMul_GF2m(x, f).Xor_(FA->ModMul_GF2m(x2, f)).Xor_(FB->Mod_GF2m(f));
  return lhs.Equal(rhs);
}

// ---- TTlECCryptographyX25519 ---------------------------------------------------------------

TTlECCryptographyX25519::TTlECCryptographyX25519() {
  FSize = 32;
  FInitialized = false;
}

TTlECCryptographyX25519::TTlECCryptographyX25519(const TTlECParameters& Parameters) : TTlECCryptographyX25519() {
  (void)Parameters;
}

void TTlECCryptographyX25519::Assign(const TTlCustomECCryptography& Source) {
  TTlCustomECCryptography::Assign(Source);
  FMode = static_cast<const TTlECCryptographyX25519&>(Source).FMode;
}

bool TTlECCryptographyX25519::Equals(const TTlCustomECCryptography& Other) const {
  return Other.ClassName() == ClassName() && Other.Size() == Size();
}

TTlECPointClass TTlECCryptographyX25519::PublicPointClass() const {
  return []() -> std::unique_ptr<TTlCustomECPoint> { return std::make_unique<TTlECPointX25519>(); };
}

TTlECKoefClass TTlECCryptographyX25519::PrivateKoefClass() const {
  return []() -> TTlECKoef { return T32BytesField(); };
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyX25519::MulPoint(const TTlCustomECPoint& Point,
                                                                    const TTlECKoef& Koef) const {
  const TTlECPointX25519& p = PointAsX25519(Point);
  const T32BytesField& k = KoefAs32Bytes(Koef);
  auto result = std::make_unique<TTlECPointX25519>();
  X25519ScalarMult(result->Value, k.Value(), p.Value);
  return result;
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyX25519::DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                                      int32_t Offset,
                                                                                      int32_t Count) const {
  if (Count != 32 || Offset < 0 || size_t(Offset) + 32 > Buf.size()) Raise(TTlErrorCode::seWrongECPointFormat);
  auto point = std::make_unique<TTlECPointX25519>();
  std::copy_n(Buf.begin() + Offset, 32, point->Value.begin());
  return point;
}

TBytes TTlECCryptographyX25519::EncodePointToOctetString(const TTlCustomECPoint& Point) const {
  const TTlECPointX25519& p = PointAsX25519(Point);
  return TBytes(p.Value.begin(), p.Value.end());
}

void TTlECCryptographyX25519::GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const {
  ITlRandom& random = RandomOrGlobal(Random);
  T32BytesField secret;
  random.Random(secret.Value().data(), 32);
  Data.PublicPoint = PublicFromPrivate(secret);
  Data.PrivateKoef = secret;
}

std::unique_ptr<TTlECPointX25519> TTlECCryptographyX25519::PublicFromPrivate(const T32BytesField& Private) const {
  auto point = std::make_unique<TTlECPointX25519>();
  switch (FMode) {
    case TTlX25519PreHashType::X25519: {
      T32Bytes nine{};
      nine[0] = 9;
      X25519ScalarMult(point->Value, Private.Value(), nine);
      return point;
    }
    case TTlX25519PreHashType::Ed25519:
      X25519PublicFromPrivate(Private.Value(), point->Value);
      return point;
  }
  Raise(TTlErrorCode::sePreHashTypeNotSupported);
}

TBytes TTlECCryptographyX25519::SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                         const TTlCustomECPoint* PublicPoint) const {
  const T32BytesField& seed = KoefAs32Bytes(PrivateKoef);
  if (PublicPoint) (void)PointAsX25519(*PublicPoint);
  return X25519Sign(Hash, seed.Value());
}

bool TTlECCryptographyX25519::VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                         const TTlCustomECPoint& PublicPoint) const {
  return X25519VerifySign(Hash, Signature, PointAsX25519(PublicPoint).Value);
}

}  // namespace orv
