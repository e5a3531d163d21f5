// Byte-level helpers: rotation and byte-order swaps, little- and big-endian integer
// fields, in-place reversal, XOR of buffers, the random generator's mixing step, and
// buffer comparisons (including the constant-time one used for MAC and tag checks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tls/foundation/TlTypes.h"

namespace orv {

[[nodiscard]] constexpr uint32_t ROL(uint32_t value, int32_t shift) {
  const unsigned s = static_cast<unsigned>(shift) & 31u;
  return s == 0 ? value : (value << s) | (value >> (32u - s));
}
[[nodiscard]] constexpr uint32_t SwapInteger(uint32_t value) { return __builtin_bswap32(value); }
[[nodiscard]] constexpr uint64_t SwapInt64(uint64_t value) { return __builtin_bswap64(value); }
// destination[i] := swapped source[i]; source and destination may be the same array.
void SwapIntegerBuffer(const uint32_t* source, uint32_t* destination, int32_t count);
void SwapInt64Buffer(const uint64_t* source, uint64_t* destination, int32_t count);
// The low four bits of value in reverse bit order (result below 16).
[[nodiscard]] constexpr uint32_t ReverseInt4(uint32_t value) {
  return ((value & 1u) << 3) | ((value & 2u) << 1) | ((value & 4u) >> 1) | ((value & 8u) >> 3);
}

// The buffers must hold the bytes addressed.
void PutIntLE(uint32_t value, TBytes& bytes, int32_t index);
void PutIntBE(uint32_t value, uint8_t* buf, int32_t pos);
[[nodiscard]] int64_t GetInt64BE(const TBytes& bytes, int32_t pos);
void PutInt64BE(int64_t value, uint8_t* buf, int32_t pos);
[[nodiscard]] inline uint32_t GetUInt32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
[[nodiscard]] inline uint32_t GetUInt32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutUInt32BE(uint32_t v, uint8_t* p) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void PutUInt32LE(uint32_t v, uint8_t* p) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
[[nodiscard]] inline uint64_t GetUInt64BE(const uint8_t* p) {
  return (uint64_t(GetUInt32BE(p)) << 32) | GetUInt32BE(p + 4);
}
inline void PutUInt64BE(uint64_t v, uint8_t* p) {
  PutUInt32BE(uint32_t(v >> 32), p);
  PutUInt32BE(uint32_t(v), p + 4);
}

// Reverses the count bytes from offset in place.
void ArrayReverse(TBytes& buf, int32_t offset, int32_t count);
// XORs len bytes of data into buf from byte offset * 4 (offset counts 32-bit words);
// nil buf does nothing.
void XorBuffers(void* buf, int32_t offset, const void* data, int32_t len);
// For each byte: hash := (hash xor byte) * 134775813 + 1, byte := top byte of hash.
// Returns the final hash (nil buf: hash unchanged).
int32_t RndXORBuffer(int32_t hash, uint8_t* buf, int32_t len);

// 0 when equal; else b[i] - a[i] at the first difference; len <= 0 gives 0.
[[nodiscard]] int32_t MemCompare(const uint8_t* a, const uint8_t* b, int32_t len);
[[nodiscard]] int32_t CompareBuf(const TBytes& a, const TBytes& b, int32_t len);
// The OR of a[i] xor b[i] over all len bytes: 0 means equal. Reads every byte whatever it
// finds, so its time does not depend on where the buffers differ.
[[nodiscard]] int32_t TimingSafeMemCompare(const uint8_t* a, const uint8_t* b, int32_t len);

// Overwrites memory with zeros in a way the compiler does not drop.
void SecureZero(void* p, size_t len);

}  // namespace orv
