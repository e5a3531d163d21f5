/*
 * Checks byte-level helpers against small values worked out by hand: rotations and swaps, integer
 * fields at an offset, in-place reversal and XOR, a chained mixer, and comparisons that return a
 * difference rather than a flag. Each test builds its own buffers, so the order of the tests does
 * not matter. B narrows int literals to bytes for the expected sequences.
 */
#include <gtest/gtest.h>

#include "tls/foundation/TlDecUtil.h"

namespace orv {
namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(uint8_t(x));
  return out;
}

TEST(TlDecUtilTest, RotationsAndSwaps) {
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(ROL(0x12345678u, 32), 0x12345678u);
  // The count wraps at 32, so 36 rotates by 4 and 32 changes nothing.
  EXPECT_EQ(ROL(0x12345678u, 36), ROL(0x12345678u, 4));
  EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapInt64(0x1122334455667788ull), 0x8877665544332211ull);
  uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
  SwapIntegerBuffer(words, words, 2);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);
  uint64_t q = 0x0102030405060708ull;
  SwapInt64Buffer(&q, &q, 1);
  EXPECT_EQ(q, 0x0807060504030201ull);
  // The high nibble is set on purpose and must not reach the result: 0xF1 gives 8.
  for (uint32_t v = 0; v < 16; ++v) {
    uint32_t expected = 0;
    for (int bit = 0; bit < 4; ++bit)
      if (v & (1u << bit)) expected |= 1u << (3 - bit);
    EXPECT_EQ(ReverseInt4(v | 0xF0u), expected);
  }
}

TEST(TlDecUtilTest, IntegerFields) {
  TBytes b(12, 0);
  PutIntLE(0x11223344u, b, 1);
  EXPECT_EQ(b, B({0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0}));
  PutIntBE(0x11223344u, b.data(), 0);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  PutInt64BE(-2, b.data(), 4);
  EXPECT_EQ(GetInt64BE(b, 4), -2);
  EXPECT_EQ(b[4], 0xFF);
  EXPECT_EQ(b[11], 0xFE);
}

TEST(TlDecUtilTest, ArrayReverseAndXor) {
  TBytes b = B({1, 2, 3, 4, 5});
  // The arguments are start and length: three bytes from index 1 turn 2, 3, 4 into 4, 3, 2.
  ArrayReverse(b, 1, 3);
  EXPECT_EQ(b, B({1, 4, 3, 2, 5}));
  ArrayReverse(b, 0, 0);
  EXPECT_EQ(b, B({1, 4, 3, 2, 5}));

  uint32_t buf[3] = {0, 0, 0};
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // The offset counts 32-bit words, so 1 starts at byte 4 and the six bytes end at byte 9.
  XorBuffers(buf, 1, data, 6);
  const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[9], 6);
  EXPECT_EQ(bytes[10], 0);
  XorBuffers(nullptr, 0, data, 6);  // nil buffer: nothing
}

TEST(TlDecUtilTest, RndXORBufferMixesAndChains) {
  uint8_t zero[1] = {0};
  EXPECT_EQ(RndXORBuffer(0, zero, 1), 1);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(RndXORBuffer(1234, nullptr, 5), 1234);
  // Two calls over halves equal one call over the whole.
  uint8_t whole[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  uint8_t split[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  const int32_t h1 = RndXORBuffer(77, whole, 8);
  const int32_t h2 = RndXORBuffer(RndXORBuffer(77, split, 3), split + 3, 5);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(0, memcmp(whole, split, 8));
  uint32_t h = 77u;
  // One mixing step, modulo 2^32: 77 ^ 9 is 68, the new state is 574820693, and its top byte, 34,
  // replaces the 9.
  h = (h ^ 9u) * 134775813u + 1u;
  uint8_t first[1] = {9};
  RndXORBuffer(77, first, 1);
  EXPECT_EQ(first[0], uint8_t(h >> 24));
}

TEST(TlDecUtilTest, Comparisons) {
  const uint8_t a[] = {1, 2};
  const uint8_t b[] = {1, 5};
  // The result is second minus first where the bytes first differ: 5 - 2 here, 1 - 5 below.
  EXPECT_EQ(MemCompare(a, b, 2), 3);
  const uint8_t five[] = {5};
  const uint8_t one[] = {1};
  EXPECT_EQ(MemCompare(five, one, 1), -4);
  EXPECT_EQ(MemCompare(a, b, 1), 0);
  EXPECT_EQ(MemCompare(a, b, 0), 0);
  EXPECT_EQ(MemCompare(a, b, -1), 0);
  EXPECT_EQ(CompareBuf(B({0}), B({255}), 1), 255);
  const uint8_t x[] = {1, 2, 3};
  const uint8_t y[] = {1, 0, 3};
  EXPECT_EQ(TimingSafeMemCompare(x, y, 3), 2);
  EXPECT_EQ(TimingSafeMemCompare(x, x, 3), 0);
  EXPECT_EQ(TimingSafeMemCompare(x, y, 0), 0);
}

TEST(TlDecUtilTest, SecureZeroClears) {
  uint8_t secret[5] = {1, 2, 3, 4, 5};
  SecureZero(secret, sizeof secret);
  for (uint8_t v : secret) EXPECT_EQ(v, 0);
  SecureZero(nullptr, 3);
}

}  // namespace
}  // namespace orv
