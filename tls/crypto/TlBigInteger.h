// TBigInteger: the arbitrary-precision signed integer of the TLS stack (RSA, finite-field
// Diffie-Hellman, elliptic curves over prime and binary fields), with modular arithmetic
// by Barrett reduction and arithmetic in GF(2^m) over sparse reduction polynomials.
//
// Values are sign and magnitude over 64-bit limbs, least significant first, always
// normalised (no zero limb on top; zero has no limbs and is never negative). The
// 32-bit quantities the callers see (LimbCount, IntValue, the GF(2) word products) are
// derived from that. Every limb buffer is overwritten with zeros before it is released,
// also when a buffer grows, so private key material does not stay in freed memory.
//
// Operations return new values and leave their operands unchanged; the few methods that
// change their object say so and need exclusive use of it. A value prepared as a modulus
// (PrepareForBarrettReduction) or as a reduction polynomial (PrepareForGF2mCalc) keeps the
// prepared data with it; that data is guarded by the value's own lock, so one prepared
// modulus or polynomial may serve several threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Thread.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

using TIntArr = std::vector<int32_t>;

namespace bigint_detail {

// Overwrites every buffer with zeros before it is freed, so a vector that grows or dies
// leaves no copy of its limbs behind.
template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  [[nodiscard]] T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, size_t n) noexcept;
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept { return true; }
};

template <class T>
void TWipingAllocator<T>::deallocate(T* p, size_t n) noexcept {
  SecureZero(p, n * sizeof(T));
  std::allocator<T>{}.deallocate(p, n);
}

using TLimbs = std::vector<uint64_t, TWipingAllocator<uint64_t>>;

struct TBarrettData;
struct TGF2mData;

// Test hook: while an observer is set on a thread, ModPow reports each step of its
// exponentiation on that thread: 'S' a squaring, 'M' a multiplication, 'T' a read of table
// entry detail. Null removes it.
using TModPowObserver = void (*)(char step, size_t detail);
void SetModPowObserverForTesting(TModPowObserver observer);

}  // namespace bigint_detail

class TBigInteger {
public:
  // --- construction -----------------------------------------------------------------
  // The value 0.
  TBigInteger();
  explicit TBigInteger(int64_t value);
  // With isUnsigned the 64 bits are read as an unsigned number (-1 gives 2^64 - 1).
  TBigInteger(int64_t value, bool isUnsigned);
  // Text in the radix (2 to 36): surrounding characters below "!" are ignored, a leading
  // "-" makes the value negative, digits are 0-9 and A-Z in either case. Throws ETlError
  // seInvalidInputArgs for an empty text, a character that is no digit of the radix or a
  // radix outside 2..36, and seNegativeUnderflow for "-0" (or "-" alone).
  TBigInteger(std::string_view s, int32_t radix);
  // The bytes as an unsigned big-endian number (never negative).
  explicit TBigInteger(std::span<const uint8_t> bytes);
  // The count bytes at offset; a range outside the array throws ETlError
  // seInvalidInputArgs. A count of 0 gives 0.
  TBigInteger(std::span<const uint8_t> bytes, int32_t offset, int32_t count);
  // Copies take the value only, never the prepared data of the source.
  TBigInteger(const TBigInteger& source);
  TBigInteger& operator=(const TBigInteger& source);
  TBigInteger(TBigInteger&& source) noexcept;
  TBigInteger& operator=(TBigInteger&& source) noexcept;
  ~TBigInteger();

  // In place: the value of source (not its prepared data).
  void Assign(const TBigInteger& source) { *this = source; }
  // In place: the value 0.
  void SetToZero();
  // Values are kept normalised, so this changes nothing; kept for callers that normalise
  // after building a value limb by limb.
  void Truncate() {}

  // --- arithmetic (new values) ------------------------------------------------------
  [[nodiscard]] TBigInteger Add(const TBigInteger& b) const;
  [[nodiscard]] TBigInteger Add(int64_t b) const;
  [[nodiscard]] TBigInteger Minus(const TBigInteger& b) const;
  [[nodiscard]] TBigInteger Negate() const;
  [[nodiscard]] TBigInteger Mul(const TBigInteger& b) const;
  [[nodiscard]] TBigInteger Mul(int64_t b) const;
  // The quotient truncated towards zero. Division by zero throws ETlError
  // seInvalidInputArgs.
  [[nodiscard]] TBigInteger Div_(const TBigInteger& b) const;
  // The remainder made non-negative: a value in 0 .. |b| - 1. Division by zero throws
  // ETlError seInvalidInputArgs.
  [[nodiscard]] TBigInteger Mod_(const TBigInteger& b) const;
  // Bitwise exclusive or of the magnitudes (meant for non-negative values).
  [[nodiscard]] TBigInteger Xor_(const TBigInteger& b) const;
  // In place: Self := Self xor b (magnitudes).
  void XorSelf(const TBigInteger& b);
  // The magnitude shifted by n bits, sign kept (meant for non-negative values). A
  // negative n throws ETlError seInvalidInputArgs.
  [[nodiscard]] TBigInteger Shl_(int32_t n) const;
  [[nodiscard]] TBigInteger Shr_(int32_t n) const;

  // --- comparison -------------------------------------------------------------------
  // False for nullptr.
  [[nodiscard]] bool Equal(const TBigInteger* b) const { return b != nullptr && Compare(*b) == 0; }
  [[nodiscard]] bool Equal(const TBigInteger& b) const { return Compare(b) == 0; }
  [[nodiscard]] bool Greater(const TBigInteger& b) const { return Compare(b) > 0; }
  [[nodiscard]] bool Less(const TBigInteger& b) const { return Compare(b) < 0; }
  [[nodiscard]] bool GreaterOrEqual(const TBigInteger& b) const { return Compare(b) >= 0; }
  // Signed comparison: <0, 0, >0.
  [[nodiscard]] int Compare(const TBigInteger& b) const;
  [[nodiscard]] bool IsNegative() const { return FNegative; }
  [[nodiscard]] bool IsOdd() const { return !FLimbs.empty() && (FLimbs[0] & 1) != 0; }
  [[nodiscard]] bool IsZero() const { return FLimbs.empty(); }

  // --- bits and conversion ----------------------------------------------------------
  // The number of 32-bit limbs the magnitude needs (at least 1).
  [[nodiscard]] int32_t LimbCount() const;
  // The number of significant bits (0 for 0). A negative value throws ETlError
  // seNegativeUnderflow.
  [[nodiscard]] int32_t BitCount() const;
  // In place: sets bit n of the magnitude. A negative n throws ETlError seInvalidInputArgs.
  void SetBit(int32_t n);
  // 0 or 1; for a negative value the bit of its two's-complement form. 0 for n < 0 and
  // for every bit at or above LimbCount() * 32.
  [[nodiscard]] int32_t GetBit(int32_t n) const;
  // The lowest 32 bits of the two's-complement form.
  [[nodiscard]] uint32_t IntValue() const;
  // The magnitude big-endian in the fewest bytes (one byte 0 for 0).
  [[nodiscard]] TBytes GetBytes() const { return GetBytes(-1); }
  // len = -1: as GetBytes(); len > 0: exactly len bytes, left-padded with zeros. Throws
  // ETlError seInvalidInputArgs for len 0 or below -1 and for a value longer than len,
  // seNegativeUnderflow for a negative value.
  [[nodiscard]] TBytes GetBytes(int32_t len) const;
  // The count bytes at offset read as a little-endian number, returned big-endian without
  // leading zeros (at least one byte). A range outside the array throws ETlError
  // seInvalidInputArgs.
  [[nodiscard]] static TBytes GetBigIntegerLE(std::span<const uint8_t> bytes, int32_t offset, int32_t count);
  // Upper-case digits, "-" in front of a negative value. A radix outside 2..36 throws
  // ETlError seInvalidBigIntegerRadix.
  [[nodiscard]] std::string ToString(int32_t radix) const;
  [[nodiscard]] std::string ToString() const { return ToString(10); }

  // --- modular arithmetic -----------------------------------------------------------
  // Prepares this value as a modulus: computes and caches the Barrett constant once;
  // later calls return at once. May be called from several threads. A modulus of 0 throws
  // ETlError seInvalidInputArgs; a negative one is prepared by its magnitude.
  void PrepareForBarrettReduction() const;
  // Self mod n for a prepared n. n not prepared: ETlError seInvalidInputArgs. Values
  // outside 0 .. n^2 - 1 are reduced by long division instead.
  [[nodiscard]] TBigInteger BarrettReduction(const TBigInteger& n) const;
  // (Self * b) mod n for a prepared n (not prepared: ETlError seInvalidInputArgs).
  [[nodiscard]] TBigInteger ModMul(const TBigInteger& b, const TBigInteger& n) const;
  // Self^exponent mod |modulus|; prepares the modulus. A negative exponent or a negative
  // Self throws ETlError seNotPositiveExponents, a modulus of 0 seInvalidInputArgs.
  // The exponent may be secret (a private key, a Diffie-Hellman exponent): the sequence of
  // operations and memory accesses depends only on how many limbs it has, not on its bits.
  [[nodiscard]] TBigInteger ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const;
  // As ModPow, faster, for a public exponent only (signature verification, encryption):
  // the time taken depends on the exponent's bits.
  [[nodiscard]] TBigInteger ModPowPublic(const TBigInteger& exponent, const TBigInteger& modulus) const;
  // The inverse of Self modulo |m|, in 0 .. |m| - 1. No inverse (a common factor, Self a
  // multiple of m): ETlError seValueHasNoInverse; m = 0: seInvalidInputArgs.
  [[nodiscard]] TBigInteger ModInverse(const TBigInteger& m) const;

  // --- GF(2^m): values are bit vectors, bit i the coefficient of t^i ------------------
  // Prepares this value as a reduction polynomial: collects the positions of its set bits
  // (descending; the constant term's 0 ends the list). Anything but exactly 3 or 5 terms
  // throws ETlError seInvalidInputArgs. May be called from several threads.
  void PrepareForGF2mCalc() const;
  // Prepares Self as above and returns a copy of the positions.
  [[nodiscard]] TIntArr GetSetBitsArray() const;
  // The operations below need a prepared p (else ETlError seInvalidInputArgs).
  [[nodiscard]] TBigInteger Mod_GF2m(const TBigInteger& p) const;
  [[nodiscard]] TBigInteger ModMul_GF2m(const TBigInteger& b, const TBigInteger& p) const;
  [[nodiscard]] TBigInteger ModSqr_GF2m(const TBigInteger& p) const;
  // The inverse modulo p; an element without one (Self reduces to 0): ETlError
  // seInvalidInputArgs.
  [[nodiscard]] TBigInteger ModInv_GF2m(const TBigInteger& p) const;
  // Self * b^-1 modulo p.
  [[nodiscard]] TBigInteger ModDiv_GF2m(const TBigInteger& b, const TBigInteger& p) const;
  // Carry-less products: 32 x 32 bits, and 64 x 64 bits as four 32-bit words, least
  // significant first (a = a1:a0, b = b1:b0).
  [[nodiscard]] static uint64_t Mul_1x1_GF2m(uint32_t a, uint32_t b);
  [[nodiscard]] static std::array<uint32_t, 4> Mul_2x2_GF2m(uint32_t a1, uint32_t a0, uint32_t b1, uint32_t b0);

private:
  using TLimbs = bigint_detail::TLimbs;
  friend struct TBigIntegerAccess;

  TBigInteger(TLimbs limbs, bool negative);
  [[nodiscard]] TBigInteger PowModulo(const TBigInteger& exponent, const TBigInteger& modulus,
                                      bool secretExponent) const;
  void Normalize();
  void ResetPrepared();
  [[nodiscard]] const bigint_detail::TBarrettData& BarrettData() const;
  [[nodiscard]] const bigint_detail::TGF2mData& GF2mData() const;

  TLimbs FLimbs;
  bool FNegative = false;
  // The prepared data is a cache built on first use by any thread that holds the value
  // as a modulus or polynomial; the flags publish it (release) once it is complete.
  mutable TCriticalSection FLock;
  mutable std::atomic<bool> FBarrettReady{false};
  mutable std::atomic<bool> FGF2mReady{false};
  mutable std::unique_ptr<bigint_detail::TBarrettData> FBarrett;
  mutable std::unique_ptr<bigint_detail::TGF2mData> FGF2m;
};

}  // namespace orv
