/*
 * Checks the random byte sources: the shared generator behind GRandom(), SystemRandomBytes, and
 * the two generators that report their state size. Output cannot be predicted, so draws are
 * compared with each other or with the known fill of their buffer. In the LFSR test, position and
 * byte count carry over between calls, so the order of draws matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tls/crypto/TlRNG.h"

namespace orv {
namespace {

TEST(RandomTest, ProcessWideGeneratorGivesFreshBytes) {
  const auto& random = GRandom();
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(GRandom().get(), random.get());
  TBytes a(16, 0), b(16, 0);
  random->Random(a, 0, 16);
  random->Random(b.data(), 16);
  EXPECT_NE(a, b);
  EXPECT_NE(a, TBytes(16, 0));
  TBytes untouched(8, 0xAB);
  random->Random(untouched.data(), 0);
  random->Random(untouched.data(), -3);
  EXPECT_EQ(untouched, TBytes(8, 0xAB));
  TBytes middle(10, 0);
  // Offset 3 and count 4 cover indexes 3 to 6, so both ends must keep their zeros.
  random->Random(middle, 3, 4);
  EXPECT_EQ(middle[0], 0);
  EXPECT_EQ(middle[9], 0);
  random->Randomize(TBytes{1, 2, 3});  // needs no seed; accepted and harmless
}

TEST(RandomTest, ManyThreadsDrawDistinctBytes) {
  std::vector<TBytes> results(8, TBytes(32, 0));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element, and each round overwrites the last, so the final
      // draws are compared.
      for (int k = 0; k < 100; ++k) GRandom()->Random(results[i].data(), 32);
    });
  for (auto& t : threads) t.join();
  const std::set<TBytes> distinct(results.begin(), results.end());
  EXPECT_EQ(distinct.size(), results.size());
}

TEST(RandomTest, SystemBytesFillLargeBuffers) {
  TBytes big(100000, 0);
  SystemRandomBytes(big.data(), big.size());
  size_t zeros = 0;
  // Bytes never filled count as zeros too, so a gap of 1000 or more fails.
  for (uint8_t v : big) zeros += v == 0;
  EXPECT_LT(zeros, 1000u);  // about 390 expected
}

TEST(RandomLfsrTest, RegisterIsAlways128BitsAndAdvances) {
  TTlRandomLFSR lfsr;
  EXPECT_EQ(lfsr.StateBits(), 128);
  lfsr.SetSize(1024);
  EXPECT_EQ(lfsr.StateBits(), 128);
  TBytes a(16, 0), b(16, 0);
  lfsr.Random(a.data(), 16);
  EXPECT_EQ(lfsr.Position(), 0);  // 16 positions around a 16-byte register
  lfsr.Random(b.data(), 16);
  EXPECT_NE(a, b);
  lfsr.Random(a.data(), 5);
  // The 32 bytes before wrapped twice to 0; five more give 5.
  EXPECT_EQ(lfsr.Position(), 5);
  const uint32_t produced = lfsr.BytesProduced();
  TBytes untouched(4, 0x11);
  lfsr.Random(untouched.data(), 0);
  EXPECT_EQ(untouched, TBytes(4, 0x11));
  EXPECT_EQ(lfsr.BytesProduced(), produced);
  lfsr.Randomize(TBytes{9, 8, 7});
  EXPECT_EQ(lfsr.Position(), 0);
  lfsr.Randomize(TBytes{}, 0, -1);
  EXPECT_EQ(lfsr.Position(), 0);
  lfsr.Random(a, 0, 16);
  // Neither Randomize call resets the byte count.
  EXPECT_EQ(lfsr.BytesProduced(), produced + 16);
}

TEST(RandomLfsrTest, SimpleGeneratorHas32BitState) {
  TTlRandom simple;
  EXPECT_EQ(simple.StateBits(), 32);
  simple.SetSize(128);
  EXPECT_EQ(simple.StateBits(), 32);
  TBytes a(8, 0), b(8, 0);
  simple.Random(a.data(), 8);
  simple.Random(b.data(), 8);
  EXPECT_NE(a, b);
  EXPECT_EQ(simple.BytesProduced(), 16u);
}

}  // namespace
}  // namespace orv
