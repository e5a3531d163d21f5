// Word-level building blocks of the multi-precision code (big integers, prime-field curves):
// 64-bit limb addition and subtraction with carries, a three-word column accumulator, and
// masks for selections whose branches and memory accesses must not depend on secret data.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orv::limbs {

using u64 = uint64_t;
using u128 = unsigned __int128;

// Limb addition and subtraction with the carry in and out; the intrinsics keep the carry
// in the flag, where the portable form leaves the compiler spilling 128-bit sums.
#if defined(__x86_64__)
[[gnu::always_inline]] inline u64 AddCarry(u64 a, u64 b, unsigned char& carry) {
  unsigned long long r;
  carry = _addcarry_u64(carry, a, b, &r);
  return r;
}
[[gnu::always_inline]] inline u64 SubBorrow(u64 a, u64 b, unsigned char& borrow) {
  unsigned long long r;
  borrow = _subborrow_u64(borrow, a, b, &r);
  return r;
}
#else
[[gnu::always_inline]] inline u64 AddCarry(u64 a, u64 b, unsigned char& carry) {
  const u128 s = u128(a) + b + carry;
  carry = static_cast<unsigned char>(s >> 64);
  return static_cast<u64>(s);
}
[[gnu::always_inline]] inline u64 SubBorrow(u64 a, u64 b, unsigned char& borrow) {
  const u128 s = u128(a) - b - borrow;
  borrow = static_cast<unsigned char>((s >> 64) & 1);
  return static_cast<u64>(s);
}
#endif

// A column sum of 128-bit products in three words: products of one column feed only this
// accumulator, so no carry has to run along a row.
struct TAccumulator {
  u64 C0 = 0, C1 = 0, C2 = 0;

  [[gnu::always_inline]] void MulAdd(u64 a, u64 b) {
    const u128 p = u128(a) * b;
    unsigned char c = 0;
    C0 = AddCarry(C0, static_cast<u64>(p), c);
    C1 = AddCarry(C1, static_cast<u64>(p >> 64), c);
    C2 += c;
  }
  [[gnu::always_inline]] void Add(const TAccumulator& o) {
    unsigned char c = 0;
    C0 = AddCarry(C0, o.C0, c);
    C1 = AddCarry(C1, o.C1, c);
    C2 += o.C2 + c;
  }
  [[gnu::always_inline]] void Double() {
    C2 = (C2 << 1) | (C1 >> 63);
    C1 = (C1 << 1) | (C0 >> 63);
    C0 <<= 1;
  }
  // Hands out the lowest word and moves the others down.
  [[gnu::always_inline]] u64 Shift() {
    const u64 low = C0;
    C0 = C1;
    C1 = C2;
    C2 = 0;
    return low;
  }
};

// Hides a value from the optimiser, so that a mask built from a secret is not turned back
// into a branch.
[[gnu::always_inline]] inline u64 ValueBarrier(u64 v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#endif
  return v;
}

// All ones when a equals b, else zero; without a branch.
[[gnu::always_inline]] inline u64 EqualMask(u64 a, u64 b) {
  const u64 x = ValueBarrier(a ^ b);
  return ((x | (0 - x)) >> 63) - 1;
}

// All ones when bit is 1, zero when it is 0.
[[gnu::always_inline]] inline u64 BitMask(u64 bit) { return 0 - ValueBarrier(bit & 1); }

// r[i] := mask ? a[i] : b[i], for a mask of all ones or zero.
[[gnu::always_inline]] inline void Select(u64* r, u64 mask, const u64* a, const u64* b, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

}  // namespace orv::limbs
