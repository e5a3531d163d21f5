/*
 * Moves integers and bytes between buffers, mixes them, compares them and wipes them, keeping no
 * state between calls. The integer accessors delegate to the header's inline byte-wise forms, so
 * they work at unaligned positions and on either host byte order. No function checks a length or
 * index against the real size of a buffer; callers must pass ranges that fit.
 */
#include "tls/foundation/TlDecUtil.h"

#include <cstring>

namespace orv {

void SwapIntegerBuffer(const uint32_t* source, uint32_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) destination[i] = SwapInteger(source[i]);
}

void SwapInt64Buffer(const uint64_t* source, uint64_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) destination[i] = SwapInt64(source[i]);
}

void PutIntLE(uint32_t value, TBytes& bytes, int32_t index) { PutUInt32LE(value, bytes.data() + index); }

void PutIntBE(uint32_t value, uint8_t* buf, int32_t pos) { PutUInt32BE(value, buf + pos); }

int64_t GetInt64BE(const TBytes& bytes, int32_t pos) {
  return static_cast<int64_t>(GetUInt64BE(bytes.data() + pos));
}

void PutInt64BE(int64_t value, uint8_t* buf, int32_t pos) { PutUInt64BE(static_cast<uint64_t>(value), buf + pos); }

void ArrayReverse(TBytes& buf, int32_t offset, int32_t count) {
  // Offset 2 and count 5 exchange bytes 2 and 6, then 3 and 5; the middle byte 4 stays.
  for (int32_t i = 0; i < count / 2; ++i) std::swap(buf[size_t(offset + i)], buf[size_t(offset + count - 1 - i)]);
}

void XorBuffers(void* buf, int32_t offset, const void* data, int32_t len) {
  if (!buf || len <= 0) return;
  auto* dst = static_cast<uint8_t*>(buf) + size_t(offset) * 4;
  const auto* src = static_cast<const uint8_t*>(data);
  int32_t i = 0;
  // Whole words first, then the tail: len 7 takes one word and three single bytes. memcpy is used
  // because neither pointer need be aligned to four bytes.
  for (; i + 4 <= len; i += 4) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, dst + i, 4);
    std::memcpy(&b, src + i, 4);
    a ^= b;
    std::memcpy(dst + i, &a, 4);
  }
  for (; i < len; ++i) dst[i] ^= src[i];
}

int32_t RndXORBuffer(int32_t hash, uint8_t* buf, int32_t len) {
  if (!buf) return hash;
  uint32_t h = static_cast<uint32_t>(hash);
  for (int32_t i = 0; i < len; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined. Hash 0 and
    // byte 1 give 0x08088406, so the byte becomes 0x08.
    h = (h ^ buf[i]) * 134775813u + 1u;
    buf[i] = static_cast<uint8_t>(h >> 24);
  }
  return static_cast<int32_t>(h);
}

int32_t MemCompare(const uint8_t* a, const uint8_t* b, int32_t len) {
  // The sign is the opposite of memcmp's: 1 in a against 3 in b returns 2.
  for (int32_t i = 0; i < len; ++i)
    if (a[i] != b[i]) return int32_t(b[i]) - int32_t(a[i]);
  return 0;
}

int32_t CompareBuf(const TBytes& a, const TBytes& b, int32_t len) { return MemCompare(a.data(), b.data(), len); }

int32_t TimingSafeMemCompare(const uint8_t* a, const uint8_t* b, int32_t len) {
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  const volatile uint8_t* va = a;
  const volatile uint8_t* vb = b;
  uint32_t diff = 0;
  for (int32_t i = 0; i < len; ++i) diff |= uint32_t(va[i] ^ vb[i]);
  return static_cast<int32_t>(diff);
}

void SecureZero(void* p, size_t len) {
  if (!p || len == 0) return;
  std::memset(p, 0, len);
  // The barrier tells the compiler the zeros are read, so the store is not removed.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace orv
