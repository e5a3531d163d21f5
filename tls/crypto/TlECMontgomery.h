// Montgomery arithmetic modulo the prime of a prime-field curve and the point formulas on it,
// with the limb count fixed at compile time. Each limb count unrolls its loops into code of its
// own, so the operations at the end are compiled per limb count in a few files
// (TlECMontgomeryLimbs*.cpp) that build in parallel; in one file they took minutes.
//
// Two kinds of multiplication live here. Public scalars (signature verification) take the
// faster variable-time width-w NAF. Secret scalars (key generation, ECDH, the ECDSA nonce)
// take a fixed window over signed odd digits: every digit is non-zero, so each window costs
// the same doublings and one addition, the table entry is picked up by masks after reading
// every entry, and the field operations contain no branch on the values. A multiple of the
// base point reads a table of its multiples made once per curve and process (a comb: one
// row per window, no doublings at all).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "tls/crypto/TlBigInteger.h"
#include "tls/crypto/TlCpuSupport.h"
#include "tls/crypto/TlECCryptography.h"
#include "tls/crypto/TlLimbArithmetic.h"

namespace orv::ecmont {

using u64 = uint64_t;
using u128 = unsigned __int128;
using limbs::AddCarry;
using limbs::SubBorrow;
constexpr int kMaxLimbs = 9;  // 576 bits: enough for P-521

// Width of the signed odd digits of secret scalars: digits -31 .. 31, tables of 16 points.
constexpr int kSecretWindow = 5;
constexpr int kSecretEntries = 1 << (kSecretWindow - 1);
// Digits of a scalar below the order n of at most 64 kMaxLimbs bits.
constexpr int kMaxSecretDigits = (64 * kMaxLimbs + kSecretWindow - 1) / kSecretWindow;
// Width of the NAF of u1 in the verification's u1 G + u2 Q: G's table (32 affine odd
// multiples) is made once, so a wider window than Q's saves additions for free.
constexpr int kVerifyBaseWidth = 7;
constexpr int kVerifyBaseEntries = 1 << (kVerifyBaseWidth - 2);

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

// The MULX/ADCX/ADOX products hold the whole 512-bit product in registers; an unoptimised
// build keeps a frame pointer and has too few registers left for them, so it uses the
// portable path.
#if defined(__x86_64__) && defined(__OPTIMIZE__)
#define ORV_P256_ADX 1
#else
#define ORV_P256_ADX 0
#endif

// What the arithmetic reports of its steps: nothing in the library; the tests' recording
// instantiation writes every field operation and table read, so that they can compare the
// steps taken for different secret scalars.
struct TNoTrace {
  static void Step(char) {}
  static void Read(int) {}
};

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
  static constexpr bool kP256 = true;
  static constexpr bool kAdx = false;
};
// The prime is read from the Montgomery constants at run time.
struct TRuntimePrime {
  static constexpr bool kP256 = false;
  static constexpr bool kAdx = false;
};

#if ORV_P256_ADX
// P-256 with the products in MULX/ADCX/ADOX (processors with BMI2 and ADX): about a third
// less time per multiplication than the compiler's code for the same steps.
struct TP256PrimeAdx : TP256Prime {
  static constexpr bool kAdx = true;
};

namespace p256adx {

alignas(8) inline constexpr u64 kP3 = 0xFFFFFFFF00000001ull;

// (t0..t3) := (t0..t7) 2^-256 mod p for a product t < p^2. Each step adds m p for m the lowest
// word, which clears that word: m p + m = m 2^96 + m p3 2^192 (p + 1 = 2^96 + p3 2^192), so
// a shift by 32 bits and one product. The result (t4..t7 and a top bit) is below 2p; p is
// subtracted and the difference kept unless it borrowed (CMOV: no branch on the value).
#define ORV_P256_REDUCE_STEP(M, T1, T2, T3, T4)  \
  "mov %[" M "], %%rdx\n\t"                       \
  "mulx %[p3], %[lo], %[hi]\n\t"                  \
  "mov %[" M "], %[tmp]\n\t"                      \
  "shl $32, %[tmp]\n\t"                           \
  "shr $32, %[" M "]\n\t"                         \
  "add %[tmp], %[" T1 "]\n\t"                     \
  "adc %[" M "], %[" T2 "]\n\t"                   \
  "adc %[lo], %[" T3 "]\n\t"                      \
  "adc %[hi], %[" T4 "]\n\t"
#define ORV_P256_REDUCE                                              \
  "xor %[top], %[top]\n\t"                                                     \
  ORV_P256_REDUCE_STEP("t0", "t1", "t2", "t3", "t4")                            \
  "adc $0, %[t5]\n\t"                                                          \
  "adc $0, %[t6]\n\t"                                                          \
  "adc $0, %[t7]\n\t"                                                          \
  "adc $0, %[top]\n\t"                                                         \
  ORV_P256_REDUCE_STEP("t1", "t2", "t3", "t4", "t5")                            \
  "adc $0, %[t6]\n\t"                                                          \
  "adc $0, %[t7]\n\t"                                                          \
  "adc $0, %[top]\n\t"                                                         \
  ORV_P256_REDUCE_STEP("t2", "t3", "t4", "t5", "t6")                            \
  "adc $0, %[t7]\n\t"                                                          \
  "adc $0, %[top]\n\t"                                                         \
  ORV_P256_REDUCE_STEP("t3", "t4", "t5", "t6", "t7")                            \
  "adc $0, %[top]\n\t"                                                         \
  "mov %[t4], %[t0]\n\t"                                                       \
  "mov %[t5], %[t1]\n\t"                                                       \
  "mov %[t6], %[t2]\n\t"                                                       \
  "mov %[t7], %[t3]\n\t"                                                       \
  "mov $0xffffffff, %k[tmp]\n\t"                                               \
  "sub $-1, %[t0]\n\t"                                                         \
  "sbb %[tmp], %[t1]\n\t"                                                      \
  "sbb $0, %[t2]\n\t"                                                          \
  "sbb %[p3], %[t3]\n\t"                                                       \
  "sbb $0, %[top]\n\t"                                                         \
  "cmovc %[t4], %[t0]\n\t"                                                     \
  "cmovc %[t5], %[t1]\n\t"                                                     \
  "cmovc %[t6], %[t2]\n\t"                                                     \
  "cmovc %[t7], %[t3]\n\t"

// One row of the product, b[i] times a, added at t(i) .. t(i + 4): the low halves in the
// CF chain (ADCX), the high halves in the OF chain (ADOX), both folded into the top word.
#define ORV_P256_PRODUCT_ROW(B, T0, T1, T2, T3, T4) \
  "mov " B "(%[b]), %%rdx\n\t"                        \
  "xor %[" T4 "], %[" T4 "]\n\t"                      \
  "mulx 0(%[a]), %[lo], %[hi]\n\t"                     \
  "adcx %[lo], %[" T0 "]\n\t"                         \
  "adox %[hi], %[" T1 "]\n\t"                         \
  "mulx 8(%[a]), %[lo], %[hi]\n\t"                     \
  "adcx %[lo], %[" T1 "]\n\t"                         \
  "adox %[hi], %[" T2 "]\n\t"                         \
  "mulx 16(%[a]), %[lo], %[hi]\n\t"                     \
  "adcx %[lo], %[" T2 "]\n\t"                         \
  "adox %[hi], %[" T3 "]\n\t"                         \
  "mulx 24(%[a]), %[lo], %[hi]\n\t"                     \
  "adcx %[lo], %[" T3 "]\n\t"                         \
  "adox %[" T4 "], %[hi]\n\t"                         \
  "adc %[hi], %[" T4 "]\n\t"

#define ORV_P256_PRODUCT_OUTPUTS                                                                                   \
  [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), [t6] "=&r"(t6), \
      [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
#define ORV_P256_REDUCE_OPERANDS                                                                                    \
  : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [t4] "+&r"(t4), [t5] "+&r"(t5), [t6] "+&r"(t6), \
    [t7] "+&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [tmp] "=&r"(tmp), [top] "=&r"(top)                             \
  : [p3] "m"(kP3)                                                                                                   \
  : "rdx", "cc"

// The results are registers and the inputs' limbs are declared as read (one memory operand
// per array), so the compiler knows exactly what each block reads and writes and keeps
// everything else in registers across it.
#define ORV_P256_LIMBS(P) "m"(*reinterpret_cast<const u64(*)[4]>(P))

// r = a b 2^-256 mod p for a, b < p; r may be a or b.
[[gnu::always_inline]] inline void Mul(u64* r, const u64* a, const u64* b) {
  u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, tmp, top;
  __asm__("mov 0(%[b]), %%rdx\n\t"
          "mulx 0(%[a]), %[t0], %[t1]\n\t"
          "mulx 8(%[a]), %[lo], %[t2]\n\t"
          "add %[lo], %[t1]\n\t"
          "mulx 16(%[a]), %[lo], %[t3]\n\t"
          "adc %[lo], %[t2]\n\t"
          "mulx 24(%[a]), %[lo], %[t4]\n\t"
          "adc %[lo], %[t3]\n\t"
          "adc $0, %[t4]\n\t"  //
          ORV_P256_PRODUCT_ROW("8", "t1", "t2", "t3", "t4", "t5")  //
          ORV_P256_PRODUCT_ROW("16", "t2", "t3", "t4", "t5", "t6")  //
          ORV_P256_PRODUCT_ROW("24", "t3", "t4", "t5", "t6", "t7")
          : ORV_P256_PRODUCT_OUTPUTS
          : [a] "r"(a), [b] "r"(b), ORV_P256_LIMBS(a), ORV_P256_LIMBS(b)
          : "rdx", "cc");
  __asm__(ORV_P256_REDUCE ORV_P256_REDUCE_OPERANDS);
  r[0] = t0;
  r[1] = t1;
  r[2] = t2;
  r[3] = t3;
}

// r = a^2 2^-256 mod p for a < p; r may be a. The cross products once, doubled, and the
// squares added.
[[gnu::always_inline]] inline void Sqr(u64* r, const u64* a) {
  u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, tmp, top;
  __asm__("mov 0(%[a]), %%rdx\n\t"
          "mulx 8(%[a]), %[t1], %[t2]\n\t"
          "mulx 16(%[a]), %[lo], %[t3]\n\t"
          "add %[lo], %[t2]\n\t"
          "mulx 24(%[a]), %[lo], %[t4]\n\t"
          "adc %[lo], %[t3]\n\t"
          "adc $0, %[t4]\n\t"
          "mov 8(%[a]), %%rdx\n\t"
          "xor %[t5], %[t5]\n\t"
          "mulx 16(%[a]), %[lo], %[hi]\n\t"
          "adcx %[lo], %[t3]\n\t"
          "adox %[hi], %[t4]\n\t"
          "mulx 24(%[a]), %[lo], %[hi]\n\t"
          "adcx %[lo], %[t4]\n\t"
          "adox %[t5], %[hi]\n\t"
          "adc %[hi], %[t5]\n\t"
          "mov 16(%[a]), %%rdx\n\t"
          "mulx 24(%[a]), %[lo], %[t6]\n\t"
          "add %[lo], %[t5]\n\t"
          "adc $0, %[t6]\n\t"
          "xor %[t7], %[t7]\n\t"
          "add %[t1], %[t1]\n\t"
          "adc %[t2], %[t2]\n\t"
          "adc %[t3], %[t3]\n\t"
          "adc %[t4], %[t4]\n\t"
          "adc %[t5], %[t5]\n\t"
          "adc %[t6], %[t6]\n\t"
          "adc $0, %[t7]\n\t"
          "mov 0(%[a]), %%rdx\n\t"
          "mulx %%rdx, %[t0], %[hi]\n\t"
          "add %[hi], %[t1]\n\t"
          "mov 8(%[a]), %%rdx\n\t"
          "mulx %%rdx, %[lo], %[hi]\n\t"
          "adc %[lo], %[t2]\n\t"
          "adc %[hi], %[t3]\n\t"
          "mov 16(%[a]), %%rdx\n\t"
          "mulx %%rdx, %[lo], %[hi]\n\t"
          "adc %[lo], %[t4]\n\t"
          "adc %[hi], %[t5]\n\t"
          "mov 24(%[a]), %%rdx\n\t"
          "mulx %%rdx, %[lo], %[hi]\n\t"
          "adc %[lo], %[t6]\n\t"
          "adc %[hi], %[t7]\n\t"
          : ORV_P256_PRODUCT_OUTPUTS
          : [a] "r"(a), ORV_P256_LIMBS(a)
          : "rdx", "cc");
  __asm__(ORV_P256_REDUCE ORV_P256_REDUCE_OPERANDS);
  r[0] = t0;
  r[1] = t1;
  r[2] = t2;
  r[3] = t3;
}

#undef ORV_P256_REDUCE_STEP
#undef ORV_P256_REDUCE
#undef ORV_P256_PRODUCT_ROW
#undef ORV_P256_PRODUCT_OUTPUTS
#undef ORV_P256_REDUCE_OPERANDS
#undef ORV_P256_LIMBS

}  // namespace p256adx
#endif

// Field elements below p in Montgomery form. No operation branches on the values.
template <int N, class Prime = TRuntimePrime, class Trace = TNoTrace>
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
    Trace::Step('m');
#if ORV_P256_ADX
    if constexpr (Prime::kAdx) {
      p256adx::Mul(r.data(), a.data(), b.data());
      return;
    }
#endif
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
    Trace::Step('s');
#if ORV_P256_ADX
    if constexpr (Prime::kAdx) {
      p256adx::Sqr(r.data(), a.data());
      return;
    }
#endif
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
    if constexpr (Prime::kP256) {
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

  // r = t - p when t (N limbs plus a top word) is at least p, else t; chosen by a mask.
  ORV_FIELD_INLINE void ReduceOnce(E& r, const u64* t, u64 top) const {
    E d;
    unsigned char borrow = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) d[j] = SubBorrow(t[j], PLimb(j), borrow);
    const u64 useD = limbs::BitMask(top | (borrow ^ 1u));
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] = (d[j] & useD) | (t[j] & ~useD);
  }

  ORV_FIELD_INLINE void Add(E& r, const E& a, const E& b) const {
    Trace::Step('a');
    u64 t[N];
    unsigned char carry = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) t[j] = AddCarry(a[j], b[j], carry);
    ReduceOnce(r, t, carry);
  }

  // a - b, plus p when that borrowed (added under a mask).
  ORV_FIELD_INLINE void Sub(E& r, const E& a, const E& b) const {
    Trace::Step('u');
    unsigned char borrow = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] = SubBorrow(a[j], b[j], borrow);
    const u64 mask = limbs::BitMask(borrow);
    unsigned char carry = 0;
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] = AddCarry(r[j], PLimb(j) & mask, carry);
  }

  // r := a when mask is all ones, else unchanged.
  ORV_FIELD_INLINE static void Move(E& r, const E& a, u64 mask) {
#pragma GCC unroll 9
    for (int j = 0; j < N; ++j) r[j] ^= (r[j] ^ a[j]) & mask;
  }

  [[nodiscard]] static bool IsZero(const E& a) {
    u64 acc = 0;
    for (u64 w : a) acc |= w;
    return acc == 0;
  }
  // All ones when a is zero, without a branch.
  [[nodiscard]] static u64 ZeroMask(const E& a) {
    u64 acc = 0;
    for (u64 w : a) acc |= w;
    return limbs::EqualMask(acc, 0);
  }

  // a^(p - 2), four exponent bits at a time; the exponent is public, the base may not be.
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

// A scalar prepared for the constant-time multiplication: signed odd digits d_i with
// k' = sum d_i 2^(5i) (the top digit positive), where k' is k or n - k, whichever is odd;
// NegateMask is all ones when k' = n - k, so that the result is negated at the end.
struct TSecretScalar {
  std::array<int8_t, kMaxSecretDigits> Digits{};
  int Count = 0;
  u64 NegateMask = 0;
  ~TSecretScalar();
};

// k (0 < k < n, orderBits the bit length of n) as the digits of the constant-time
// multiplication.
void RecodeSecretScalar(const TBigInteger& k, const TBigInteger& n, int orderBits, TSecretScalar& out);

// The table of a fixed base point for secret scalars: row i holds the affine points
// (2j + 1) 2^(5i) G for j = 0 .. 15, X then Y in Montgomery form.
struct TCombTable {
  int Rows = 0;
  std::vector<u64> Points;
};

// Point arithmetic in Jacobian coordinates (x = X/Z^2, y = Y/Z^3) on Montgomery elements.
template <int N, class Prime = TRuntimePrime, class Trace = TNoTrace>
struct TCurveOps {
  using E = std::array<u64, N>;
  using P = TJacobian<N>;
  using F_t = TField<N, Prime, Trace>;
  F_t F;

  [[nodiscard]] static bool IsInfinity(const P& p) { return F_t::IsZero(p.Z); }

  // M = 3X^2 + aZ^4, S = 4XY^2, X' = M^2 - 2S, Y' = M(S - X') - 8Y^4,
  // Z' = 2YZ = (Y + Z)^2 - Y^2 - Z^2. For a = -3, M = 3(X - Z^2)(X + Z^2). A point at
  // infinity (Z = 0) stays there, so no case needs a branch.
  void Double(P& r, const P& p) const {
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

  // r = p + q for p != +-q, neither at infinity; qAffine says that q.Z is 1 (in Montgomery
  // form), which saves products. h and rr are left for the caller to tell the cases apart.
  void AddDistinct(P& r, const P& p, const P& q, bool qAffine, E& h, E& rr) const {
    E z1z1, u1, u2, s1, s2, t;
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

  // r = p + q for any points (variable time: for public values only).
  void Add(P& r, const P& p, const P& q, bool qAffine) const {
    if (IsInfinity(p)) {
      r = q;
      return;
    }
    if (IsInfinity(q)) {
      r = p;
      return;
    }
    E h, rr;
    P sum;
    AddDistinct(sum, p, q, qAffine, h, rr);
    if (F_t::IsZero(h)) {
      // Same x: p = q needs the doubling, p = -q gives infinity (AddDistinct left Z = 0).
      if (F_t::IsZero(rr)) Double(sum, p);
    }
    r = sum;
  }

  // r = p + q for p, q not at infinity, in constant time: when p = q the doubling is
  // taken, by a mask, from a doubling computed every time.
  void AddOrDouble(P& r, const P& p, const P& q, bool qAffine) const {
    E h, rr;
    P sum, twice;
    AddDistinct(sum, p, q, qAffine, h, rr);
    Double(twice, p);
    const u64 same = F_t::ZeroMask(h) & F_t::ZeroMask(rr);
    F_t::Move(sum.X, twice.X, same);
    F_t::Move(sum.Y, twice.Y, same);
    F_t::Move(sum.Z, twice.Z, same);
    r = sum;
  }

  void Negate(P& p) const {
    const E zero{};
    F.Sub(p.Y, zero, p.Y);
  }

  // p := -p when mask is all ones.
  void NegateIf(P& p, u64 mask) const {
    const E zero{};
    E negY;
    F.Sub(negY, zero, p.Y);
    F_t::Move(p.Y, negY, mask);
  }

  // The odd multiples P, 3P, ..., (2 count - 1) P of a point.
  void OddMultiples(P* table, int count, const P& p) const {
    P twice;
    Double(twice, p);
    table[0] = p;
    for (int j = 1; j < count; ++j) Add(table[j], twice, table[j - 1], false);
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
  void AddDigit(P& acc, int32_t digit, const P* table, bool tableAffine) const {
    if (digit > 0) {
      Add(acc, acc, table[digit / 2], tableAffine);
    } else {
      P negated = table[-digit / 2];
      Negate(negated);
      Add(acc, acc, negated, tableAffine);
    }
  }

  // The sum over both digit strings (least significant first) of d_i 2^i times their tables
  // (variable time).
  P Evaluate(const TIntArr& d1, const P* table1, bool affine1, const TIntArr* d2, const P* table2,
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

  // The entry |digit| of a table of 16 odd multiples, negated for a negative digit; every
  // entry is read and the wanted one kept by a mask.
  void Select(P& r, const P* table, int8_t digit) const {
    const u64 sign = static_cast<u64>(static_cast<uint8_t>(digit) >> 7);
    const u64 magnitude = static_cast<u64>((digit ^ -static_cast<int>(sign)) + static_cast<int>(sign));
    const u64 index = magnitude >> 1;
    r = P{};
    for (int j = 0; j < kSecretEntries; ++j) {
      Trace::Read(j);
      const u64 hit = limbs::EqualMask(static_cast<u64>(j), index);
      F_t::Move(r.X, table[j].X, hit);
      F_t::Move(r.Y, table[j].Y, hit);
      F_t::Move(r.Z, table[j].Z, hit);
    }
    NegateIf(r, limbs::BitMask(sign));
  }

  // As Select, from a row of affine points stored X then Y (Z becomes 1).
  void SelectAffine(P& r, const u64* row, int8_t digit) const {
    const u64 sign = static_cast<u64>(static_cast<uint8_t>(digit) >> 7);
    const u64 magnitude = static_cast<u64>((digit ^ -static_cast<int>(sign)) + static_cast<int>(sign));
    const u64 index = magnitude >> 1;
    r = P{};
    r.Z = F.Load(F.M.One);
    for (int j = 0; j < kSecretEntries; ++j) {
      Trace::Read(j);
      const u64 hit = limbs::EqualMask(static_cast<u64>(j), index);
      const u64* entry = row + 2 * N * j;
#pragma GCC unroll 9
      for (int i = 0; i < N; ++i) {
        r.X[size_t(i)] ^= (r.X[size_t(i)] ^ entry[i]) & hit;
        r.Y[size_t(i)] ^= (r.Y[size_t(i)] ^ entry[N + i]) & hit;
      }
    }
    NegateIf(r, limbs::BitMask(sign));
  }

  // k' P for the digits of a secret scalar, in constant time (see TSecretScalar). The
  // partial sums stay below n and odd, so no addition but the last can meet p = +-q, and
  // the last one takes the doubling by a mask.
  P MultiplySecret(const P& point, const TSecretScalar& k) const {
    P table[kSecretEntries];
    OddMultiples(table, kSecretEntries, point);
    P acc, entry;
    Select(acc, table, k.Digits[size_t(k.Count - 1)]);
    for (int i = k.Count - 2; i >= 0; --i) {
      for (int d = 0; d < kSecretWindow; ++d) Double(acc, acc);
      Select(entry, table, k.Digits[size_t(i)]);
      if (i > 0)
        AddDistinct(acc, acc, entry, false);
      else
        AddOrDouble(acc, acc, entry, false);
    }
    NegateIf(acc, k.NegateMask);
    return acc;
  }

  // k' G from the comb table, in constant time: one addition per row and no doubling.
  // Added from the lowest row up, a partial sum is smaller than the next term, so only the
  // last addition can meet p = q.
  P MultiplyBaseSecret(const TCombTable& comb, const TSecretScalar& k) const {
    const size_t rowSize = size_t(2 * N * kSecretEntries);
    P acc, entry;
    SelectAffine(acc, comb.Points.data(), k.Digits[0]);
    for (int i = 1; i < k.Count; ++i) {
      SelectAffine(entry, comb.Points.data() + size_t(i) * rowSize, k.Digits[size_t(i)]);
      if (i + 1 < k.Count)
        AddDistinct(acc, acc, entry, true);
      else
        AddOrDouble(acc, acc, entry, true);
    }
    NegateIf(acc, k.NegateMask);
    return acc;
  }

  void AddDistinct(P& r, const P& p, const P& q, bool qAffine) const {
    E h, rr;
    AddDistinct(r, p, q, qAffine, h, rr);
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

template <int N, class Prime, class Trace = TNoTrace>
TCurveOps<N, Prime, Trace> Ops(const TMontgomery& m) {
  return TCurveOps<N, Prime, Trace>{TField<N, Prime, Trace>{m}};
}

template <int N>
void StoreAffine(std::vector<u64>& out, const TJacobian<N>* points, int count) {
  for (int j = 0; j < count; ++j) {
    out.insert(out.end(), points[j].X.begin(), points[j].X.end());
    out.insert(out.end(), points[j].Y.begin(), points[j].Y.end());
  }
}

template <int N>
void LoadAffine(TJacobian<N>* points, int count, const std::vector<u64>& in, const TMontgomery& m) {
  for (int j = 0; j < count; ++j) {
    std::copy_n(in.begin() + 2 * N * j, N, points[j].X.begin());
    std::copy_n(in.begin() + 2 * N * j + N, N, points[j].Y.begin());
    std::copy_n(m.One, N, points[j].Z.begin());
  }
}

// The curve's a and b in Montgomery form (into m) and the affine odd multiples of G for
// verification.
template <int N, class Prime>
void PrepareCurve(TMontgomery& m, const TBigInteger& a, const TBigInteger& b, const TTlECPointBI& g,
                  std::vector<u64>& gTable) {
  const auto ops = Ops<N, Prime>(m);
  const auto am = ops.F.FromBigInteger(a);
  const auto bm = ops.F.FromBigInteger(b);
  std::copy(am.begin(), am.end(), m.A);
  std::copy(bm.begin(), bm.end(), m.B);
  TJacobian<N> table[kVerifyBaseEntries];
  ops.OddMultiples(table, kVerifyBaseEntries, ops.FromAffine(g));
  ops.MakeAffine(table, kVerifyBaseEntries);
  gTable.clear();
  StoreAffine(gTable, table, kVerifyBaseEntries);
}

// The comb table of G for scalars of up to `rows` digits.
template <int N, class Prime>
void BuildComb(const TMontgomery& m, const TTlECPointBI& g, int rows, TCombTable& comb) {
  const auto ops = Ops<N, Prime>(m);
  std::vector<TJacobian<N>> points(size_t(rows) * kSecretEntries);
  TJacobian<N> rowBase = ops.FromAffine(g);
  for (int i = 0; i < rows; ++i) {
    ops.OddMultiples(&points[size_t(i) * kSecretEntries], kSecretEntries, rowBase);
    for (int d = 0; d < kSecretWindow; ++d) ops.Double(rowBase, rowBase);
  }
  ops.MakeAffine(points.data(), static_cast<int>(points.size()));
  comb.Rows = rows;
  comb.Points.clear();
  comb.Points.reserve(points.size() * 2 * N);
  StoreAffine(comb.Points, points.data(), static_cast<int>(points.size()));
}

// k P for the NAF digits of k (variable time).
template <int N, class Prime>
TTlECPointBI MultiplyPoint(const TMontgomery& m, const TTlECPointBI& p, const TIntArr& digits) {
  const auto ops = Ops<N, Prime>(m);
  TJacobian<N> table[8];
  ops.OddMultiples(table, 8, ops.FromAffine(p));
  TTlECPointBI point;
  ops.ToPoint(point, ops.Evaluate(digits, table, false, nullptr, nullptr, false));
  return point;
}

// k' P, or k' G from the comb table when comb is given, for a secret scalar (constant time).
template <int N, class Prime, class Trace = TNoTrace>
TTlECPointBI MultiplySecret(const TMontgomery& m, const TTlECPointBI* p, const TCombTable* comb,
                            const TSecretScalar& k) {
  const auto ops = Ops<N, Prime, Trace>(m);
  const TJacobian<N> r = comb != nullptr ? ops.MultiplyBaseSecret(*comb, k) : ops.MultiplySecret(ops.FromAffine(*p), k);
  TTlECPointBI point;
  ops.ToPoint(point, r);
  return point;
}

// Whether the x of u1 G + u2 Q (NAF digits d1 of width kVerifyBaseWidth and d2 of width 5),
// reduced modulo the order n, equals r.
template <int N, class Prime>
bool SignatureEquationHolds(const TMontgomery& m, const std::vector<u64>& gTable, const TIntArr& d1,
                            const TIntArr& d2, const TTlECPointBI& q, const TBigInteger& r,
                            const TBigInteger& n, const TBigInteger& prime) {
  const auto ops = Ops<N, Prime>(m);
  TJacobian<N> gTableLoaded[kVerifyBaseEntries], qTable[8];
  LoadAffine(gTableLoaded, kVerifyBaseEntries, gTable, m);
  ops.OddMultiples(qTable, 8, ops.FromAffine(q));
  return ops.XModOrderEquals(ops.Evaluate(d1, gTableLoaded, true, &d2, qTable, false), r, n, prime);
}

// Compiles (EXTERN empty) or announces as compiled elsewhere (EXTERN extern) the
// operations for one field.
#define ORV_EC_MONTGOMERY_OPERATIONS(EXTERN, N, PRIME)                                              \
  EXTERN template void PrepareCurve<N, PRIME>(TMontgomery&, const TBigInteger&, const TBigInteger&, \
                                              const TTlECPointBI&, std::vector<u64>&);              \
  EXTERN template void BuildComb<N, PRIME>(const TMontgomery&, const TTlECPointBI&, int, TCombTable&); \
  EXTERN template TTlECPointBI MultiplyPoint<N, PRIME>(const TMontgomery&, const TTlECPointBI&,    \
                                                       const TIntArr&);                             \
  EXTERN template TTlECPointBI MultiplySecret<N, PRIME, TNoTrace>(                                 \
      const TMontgomery&, const TTlECPointBI*, const TCombTable*, const TSecretScalar&);           \
  EXTERN template bool SignatureEquationHolds<N, PRIME>(                                           \
      const TMontgomery&, const std::vector<u64>&, const TIntArr&, const TIntArr&,                 \
      const TTlECPointBI&, const TBigInteger&, const TBigInteger&, const TBigInteger&);

ORV_EC_MONTGOMERY_OPERATIONS(extern, 2, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 3, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 4, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 4, TP256Prime)
#if ORV_P256_ADX
ORV_EC_MONTGOMERY_OPERATIONS(extern, 4, TP256PrimeAdx)
#endif
ORV_EC_MONTGOMERY_OPERATIONS(extern, 5, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 6, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 7, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 8, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(extern, 9, TRuntimePrime)

// Calls f.template operator()<N, Prime>() for the limb count of the curve, with the
// compile-time prime when the curve's prime is P-256's (in MULX/ADCX/ADOX where the
// processor has them).
template <class F>
auto WithField(const TMontgomery& m, F&& f) {
  using R = TRuntimePrime;
  switch (m.N) {
    case 2: return f.template operator()<2, R>();
    case 3: return f.template operator()<3, R>();
    case 4:
      if (std::equal(m.P, m.P + 4, TP256Prime::P)) {
#if ORV_P256_ADX
        const TCpuFeatures cpu = UsableCpuFeatures();
        if (cpu.BMI2 && cpu.ADX) return f.template operator()<4, TP256PrimeAdx>();
#endif
        return f.template operator()<4, TP256Prime>();
      }
      return f.template operator()<4, R>();
    case 5: return f.template operator()<5, R>();
    case 6: return f.template operator()<6, R>();
    case 7: return f.template operator()<7, R>();
    case 8: return f.template operator()<8, R>();
    default: return f.template operator()<9, R>();
  }
}

}  // namespace orv::ecmont

namespace orv {

// The Montgomery constants of a curve, the affine odd multiples of G for verification, and
// the comb table of G for secret scalars (made on first use). Immutable once made; one
// object serves every curve object of a named curve in the process.
struct TTlECCryptographyFp::TFastField {
  ecmont::TMontgomery M;
  std::vector<ecmont::u64> GTable;  // kVerifyBaseEntries affine points, X then Y, N limbs each
  // Whether the group is the curve's whole group of prime order n (a named curve): only
  // then do the secret-scalar routines' guarantees hold.
  bool PrimeOrder = false;
  int OrderBits = 0;

  // The comb table, made once by the first caller.
  [[nodiscard]] const ecmont::TCombTable& Comb(const TTlECPointBI& g) const;

private:
  mutable std::once_flag FCombOnce;
  mutable ecmont::TCombTable FComb;
};

}  // namespace orv
