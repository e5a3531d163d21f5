// TBigInteger construction, conversion and arithmetic, checked against OpenSSL's BIGNUM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/tls/BigIntegerPeer.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlUtils.h"

namespace orv::test {
namespace {

using EC = TTlErrorCode;

BnPtr BnFromDec(const std::string& dec) {
  BIGNUM* bn = nullptr;
  BN_dec2bn(&bn, dec.c_str());
  return BnPtr(bn);
}

TBigInteger FromBytes(std::vector<uint8_t> bytes) { return TBigInteger(std::span<const uint8_t>(bytes)); }

// The digits of |v| in the radix, most significant first, by repeated word division (a
// chunk of as many digits as fit one word at a time).
std::string BnDigits(const BIGNUM* v, int radix) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (BN_is_zero(v)) return "0";
  uint64_t chunkPower = static_cast<uint64_t>(radix);
  int chunkDigits = 1;
  while (chunkPower <= UINT64_MAX / static_cast<uint64_t>(radix)) {
    chunkPower *= static_cast<uint64_t>(radix);
    ++chunkDigits;
  }
  BnPtr rest(BN_dup(v));
  BN_set_negative(rest.get(), 0);
  std::string out;
  while (!BN_is_zero(rest.get())) {
    uint64_t chunk = BN_div_word(rest.get(), static_cast<BN_ULONG>(chunkPower));
    for (int i = 0; i < chunkDigits && (chunk != 0 || !BN_is_zero(rest.get())); ++i) {
      out.push_back(kDigits[chunk % static_cast<uint64_t>(radix)]);
      chunk /= static_cast<uint64_t>(radix);
    }
  }
  if (BN_is_negative(v)) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

// --- construction ------------------------------------------------------------------------

TEST(BigIntegerConstructionTest, FromInt64MatchesDecimalText) {
  const int64_t values[] = {0, 1, -1, 2, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                            0xFFFFFFFFll, 0x100000000ll, -0x100000000ll, -0xFFFFFFFFll, 0x7FFFFFFFll, -0x80000000ll};
  for (const int64_t v : values) {
    SCOPED_TRACE(v);
    SameAs(TBigInteger(v), BnFromDec(std::to_string(v)).get(), "signed");
    SameAs(TBigInteger(v, true), BnFromDec(std::to_string(static_cast<uint64_t>(v))).get(), "unsigned");
  }
  test::OperandSource source(11);
  for (int i = 0; i < 10000; ++i) {
    const int64_t v = static_cast<int64_t>(source.Rng()()) >> (source.Rng()() % 64);
    if (!SameAs(TBigInteger(v), BnFromDec(std::to_string(v)).get(), std::to_string(v))) break;
  }
}

TEST(BigIntegerConstructionTest, SignAndLimbCountOfSmallValues) {
  const TBigInteger minusOne(-1);
  EXPECT_TRUE(minusOne.IsNegative());
  const TBigInteger zero = minusOne.Add(TBigInteger(1));
  EXPECT_TRUE(zero.IsZero());
  EXPECT_FALSE(zero.IsNegative());
  EXPECT_EQ(zero.LimbCount(), 1);

  const TBigInteger all64(-1, true);
  EXPECT_FALSE(all64.IsNegative());
  EXPECT_EQ(all64.LimbCount(), 2);
  EXPECT_EQ(all64.BitCount(), 64);

  const TBigInteger one = FromBytes({0x00, 0x00, 0x01});
  EXPECT_TRUE(one.Equal(TBigInteger(1)));
  EXPECT_EQ(one.LimbCount(), 1);
}

TEST(BigIntegerConstructionTest, BytesWithOffsetAndCount) {
  const std::vector<uint8_t> bytes = {0xAA, 0x01, 0x02, 0x03, 0xBB};
  const TBigInteger mid(std::span<const uint8_t>(bytes), 1, 3);
  BnPtr expected(BN_bin2bn(bytes.data() + 1, 3, nullptr));
  SameAs(mid, expected.get(), "middle range");
  EXPECT_TRUE(TBigInteger(std::span<const uint8_t>(bytes), 2, 0).IsZero());
  EXPECT_TRUE(TBigInteger(std::span<const uint8_t>(bytes), 5, 0).IsZero());

  const struct {
    int32_t Offset, Count;
  } bad[] = {{4, 2}, {6, 0}, {-1, 2}, {0, -1}, {0, 6}, {std::numeric_limits<int32_t>::max(), 2}};
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::Message() << c.Offset << "+" << c.Count);
    ExpectTlError(EC::seInvalidInputArgs, [&] { TBigInteger(std::span<const uint8_t>(bytes), c.Offset, c.Count); });
  }
}

TEST(BigIntegerConstructionTest, TextParsing) {
  // Accepted forms: case, surrounding blanks, leading zeros, sign.
  const struct {
    const char* Text;
    int Radix;
    const char* ExpectedHex;  // as BN_hex2bn reads it
  } good[] = {
      {"  -00ff ", 16, "-FF"},
      {"\t\r\n1234567890abcdefABCDEF\n", 16, "1234567890ABCDEFABCDEF"},
      {"0", 10, "0"},
      {"0000", 10, "0"},
      {"-1", 10, "-1"},
      {"11111111111111111111111111111111111111111111111111111111111111111", 2, "1FFFFFFFFFFFFFFFF"},
      {"zz", 36, "50F"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.Text);
    SameAs(TBigInteger(c.Text, c.Radix), test::BnFromHex(c.ExpectedHex).get(), c.Text);
  }

  const struct {
    const char* Text;
    int Radix;
    EC Code;
  } bad[] = {
      {"-0", 10, EC::seNegativeUnderflow}, {"-000", 16, EC::seNegativeUnderflow}, {"-", 10, EC::seNegativeUnderflow},
      {"12", 2, EC::seInvalidInputArgs},   {"", 10, EC::seInvalidInputArgs},      {"   ", 10, EC::seInvalidInputArgs},
      {"1x", 10, EC::seInvalidInputArgs},  {"+5", 10, EC::seInvalidInputArgs},    {"1 2", 10, EC::seInvalidInputArgs},
      {"--1", 10, EC::seInvalidInputArgs}, {"10", 1, EC::seInvalidInputArgs},     {"10", 37, EC::seInvalidInputArgs},
      {"g", 16, EC::seInvalidInputArgs},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" radix " << c.Radix);
    ExpectTlError(c.Code, [&] { TBigInteger(c.Text, c.Radix); });
  }
}

// --- conversion --------------------------------------------------------------------------

TEST(BigIntegerConversionTest, GetBytesLengths) {
  EXPECT_EQ(TBigInteger().GetBytes(), TBytes{0});
  EXPECT_EQ(TBigInteger().GetBytes(3), TBytes(3, 0));
  const TBigInteger v = FromBytes({0x01, 0x02});
  EXPECT_EQ(v.GetBytes(4), (TBytes{0, 0, 1, 2}));
  EXPECT_EQ(v.GetBytes(2), (TBytes{1, 2}));
  EXPECT_EQ(v.GetBytes(-1), (TBytes{1, 2}));
  for (const int32_t len : {1, 0, -2, -100}) {
    SCOPED_TRACE(len);
    ExpectTlError(EC::seInvalidInputArgs, [&] { (void)v.GetBytes(len); });
  }
  ExpectTlError(EC::seNegativeUnderflow, [&] { (void)v.Negate().GetBytes(); });
}

TEST(BigIntegerConversionTest, LittleEndianBytes) {
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x00, 0x00};
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(bytes, 0, 4), (TBytes{0x02, 0x01}));
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(bytes, 2, 2), (TBytes{0x00}));
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(bytes, 1, 1), (TBytes{0x02}));
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger::GetBigIntegerLE(bytes, 3, 2); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { (void)TBigInteger::GetBigIntegerLE(bytes, -1, 1); });
}

TEST(BigIntegerConversionTest, RadixLimits) {
  EXPECT_EQ(TBigInteger(255).ToString(16), "FF");
  EXPECT_EQ(TBigInteger(-255).ToString(16), "-FF");
  EXPECT_EQ(TBigInteger().ToString(2), "0");
  EXPECT_EQ(TBigInteger(-7).ToString(), "-7");
  for (const int32_t radix : {37, 1, 0, -10}) {
    SCOPED_TRACE(radix);
    ExpectTlError(EC::seInvalidBigIntegerRadix, [&] { (void)TBigInteger(255).ToString(radix); });
  }
}

TEST(BigIntegerConversionTest, TextAndBytesAgreeWithBignum) {
  test::OperandSource source(12);
  test::FailureBudget budget;
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger v = source.Signed();
    const BnPtr bn = ToBn(v);
    const int radix = 2 + static_cast<int>(source.Rng()() % 35);
    const std::string expected = BnDigits(bn.get(), radix);
    const std::string text = v.ToString(radix);
    EXPECT_EQ(text, expected) << "radix " << radix;
    // Reading back, in lower case and with blanks around it.
    std::string lower = text;
    for (char& ch : lower) ch = AsciiLower(ch);
    EXPECT_TRUE(TBigInteger(" " + lower + "\n", radix).Equal(v)) << text;
    EXPECT_EQ(v.ToString(), test::BnDec(bn.get()));
    SameAs(TBigInteger(test::BnDec(bn.get()), 10), bn.get(), "decimal text");

    const TBigInteger magnitude = v.IsNegative() ? v.Negate() : v;
    BnPtr absBn = ToBn(magnitude);
    const TBytes minimal = magnitude.GetBytes();
    TBytes expectedMinimal(static_cast<size_t>(std::max(1, BN_num_bytes(absBn.get()))), 0);
    BN_bn2binpad(absBn.get(), expectedMinimal.data(), static_cast<int>(expectedMinimal.size()));
    EXPECT_EQ(minimal, expectedMinimal);
    const int32_t len = static_cast<int32_t>(expectedMinimal.size() + source.Rng()() % 9);
    TBytes padded(static_cast<size_t>(len));
    BN_bn2binpad(absBn.get(), padded.data(), len);
    EXPECT_EQ(magnitude.GetBytes(len), padded);
  }
}

// --- comparison and bits -----------------------------------------------------------------

TEST(BigIntegerBitsTest, AgreeWithBignum) {
  test::OperandSource source(13);
  test::FailureBudget budget;
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger a = source.Signed();
    const TBigInteger b = source.Rng()() % 8 == 0 ? a : source.Signed();
    const BnPtr x = ToBn(a);
    const BnPtr y = ToBn(b);
    const int cmp = BN_cmp(x.get(), y.get());
    ASSERT_EQ(a.Equal(b), cmp == 0);
    ASSERT_EQ(a.Equal(&b), cmp == 0);
    ASSERT_EQ(a.Greater(b), cmp > 0);
    ASSERT_EQ(a.Less(b), cmp < 0);
    ASSERT_EQ(a.GreaterOrEqual(b), cmp >= 0);
    ASSERT_EQ(a.IsOdd(), BN_is_odd(x.get()) != 0);

    // The low 32 bits and the bits of the two's-complement form in LimbCount limbs.
    const int limbBits = a.LimbCount() * 32;
    ASSERT_EQ(a.LimbCount(), std::max(1, (BN_num_bits(x.get()) + 31) / 32));
    BnPtr twos = NewBn();
    if (a.IsNegative()) {
      BN_set_bit(twos.get(), limbBits);
      BN_add(twos.get(), twos.get(), x.get());
    } else {
      BN_copy(twos.get(), x.get());
    }
    ASSERT_EQ(a.IntValue(), static_cast<uint32_t>(BN_mod_word(twos.get(), static_cast<BN_ULONG>(1) << 32)));
    for (int probe = 0; probe < 4; ++probe) {
      const int n = static_cast<int>(source.Rng()() % static_cast<uint64_t>(limbBits + 40));
      ASSERT_EQ(a.GetBit(n), n < limbBits && BN_is_bit_set(twos.get(), n) ? 1 : 0) << "bit " << n;
    }
    if (!a.IsNegative()) {
      ASSERT_EQ(a.BitCount(), BN_num_bits(x.get()));
      const int n = static_cast<int>(source.Rng()() % 2200);
      TBigInteger set = a;
      set.SetBit(n);
      BnPtr expected(BN_dup(x.get()));
      BN_set_bit(expected.get(), n);
      SameAs(set, expected.get(), "SetBit");
    }
  }
}

TEST(BigIntegerBitsTest, Limits) {
  TBigInteger p32;
  p32.SetBit(32);
  EXPECT_EQ(p32.BitCount(), 33);
  EXPECT_EQ(p32.LimbCount(), 2);
  EXPECT_EQ(p32.IntValue(), 0u);
  EXPECT_EQ(TBigInteger(-1).IntValue(), 0xFFFFFFFFu);
  ExpectTlError(EC::seNegativeUnderflow, [] { (void)TBigInteger(-5).BitCount(); });
  ExpectTlError(EC::seInvalidInputArgs, [&] { p32.SetBit(-1); });
  EXPECT_EQ(p32.GetBit(-1), 0);
  EXPECT_EQ(TBigInteger().BitCount(), 0);
  EXPECT_FALSE(p32.Equal(nullptr));
}

// --- arithmetic --------------------------------------------------------------------------

TEST(BigIntegerArithmeticTest, AddMinusMulAgreeWithBignum) {
  test::OperandSource source(21);
  BnCtxPtr ctx(BN_CTX_new());
  test::FailureBudget budget;
  BnPtr expected = NewBn();
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger a = source.Signed();
    const TBigInteger b = source.Signed();
    const BnPtr x = ToBn(a);
    const BnPtr y = ToBn(b);
    BN_add(expected.get(), x.get(), y.get());
    SameAs(a.Add(b), expected.get(), "Add");
    BN_sub(expected.get(), x.get(), y.get());
    SameAs(a.Minus(b), expected.get(), "Minus");
    BN_mul(expected.get(), x.get(), y.get(), ctx.get());
    SameAs(a.Mul(b), expected.get(), "Mul");
    BN_sqr(expected.get(), x.get(), ctx.get());
    SameAs(a.Mul(a), expected.get(), "Mul by itself");
    BN_copy(expected.get(), x.get());
    BN_set_negative(expected.get(), !BN_is_negative(x.get()));
    SameAs(a.Negate(), expected.get(), "Negate");
  }
}

TEST(BigIntegerArithmeticTest, Int64OperandsAgreeWithBignum) {
  test::OperandSource source(22);
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr expected = NewBn();
  for (int i = 0; i < 20000; ++i) {
    const TBigInteger a = source.Signed();
    const int64_t b = static_cast<int64_t>(source.Rng()()) >> (source.Rng()() % 64);
    const BnPtr x = ToBn(a);
    const BnPtr y = BnFromDec(std::to_string(b));
    BN_add(expected.get(), x.get(), y.get());
    if (!SameAs(a.Add(b), expected.get(), "Add int64")) break;
    BN_mul(expected.get(), x.get(), y.get(), ctx.get());
    if (!SameAs(a.Mul(b), expected.get(), "Mul int64")) break;
  }
}

TEST(BigIntegerArithmeticTest, DivisionAgreesWithBignum) {
  test::OperandSource source(23);
  BnCtxPtr ctx(BN_CTX_new());
  test::FailureBudget budget;
  BnPtr q = NewBn();
  BnPtr r = NewBn();
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    // Half of the dividends are at least as long as the divisor, so the long-division
    // path runs; the rest take the short paths (smaller dividend, one-limb divisor).
    TBigInteger b = source.Signed();
    TBigInteger a = source.Signed();
    if (i % 2 == 0) a = a.Mul(b).Add(source.Signed());
    if (b.IsZero()) {
      ExpectTlError(EC::seInvalidInputArgs, [&] { (void)a.Div_(b); });
      ExpectTlError(EC::seInvalidInputArgs, [&] { (void)a.Mod_(b); });
      continue;
    }
    const BnPtr x = ToBn(a);
    const BnPtr y = ToBn(b);
    BN_div(q.get(), nullptr, x.get(), y.get(), ctx.get());
    SameAs(a.Div_(b), q.get(), "Div_");
    BN_nnmod(r.get(), x.get(), y.get(), ctx.get());
    SameAs(a.Mod_(b), r.get(), "Mod_");
  }
}

// Divisor v = (top two limbs V') followed by limbs of all ones, dividend u = q * V' * B^j:
// the quotient digit estimated from the top limbs is q, one more than the true digit, so
// long division has to take its rare add-back step. Built for 32-bit and 64-bit limbs.
TEST(BigIntegerArithmeticTest, DivisionAddBackStep) {
  std::mt19937_64 rng(24);
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr q = NewBn();
  BnPtr r = NewBn();
  for (const int limbBits : {32, 64}) {
    for (int i = 0; i < 2000; ++i) {
      SCOPED_TRACE(testing::Message() << limbBits << "-bit limbs, case " << i);
      const int low = 1 + static_cast<int>(rng() % 4);  // limbs of all ones below V'
      BnPtr top = NewBn();                              // V': two limbs, top bit set
      BN_rand(top.get(), 2 * limbBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
      BnPtr v(BN_dup(top.get()));
      BN_lshift(v.get(), v.get(), low * limbBits);
      BnPtr ones = NewBn();
      BN_set_bit(ones.get(), low * limbBits);
      BN_sub_word(ones.get(), 1);
      BN_add(v.get(), v.get(), ones.get());
      BnPtr digit = NewBn();  // q in [1, B - 1]
      BN_rand(digit.get(), limbBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ODD);
      BnPtr u = NewBn();
      BN_mul(u.get(), digit.get(), top.get(), ctx.get());
      BN_lshift(u.get(), u.get(), (low + 1) * limbBits);
      if (i % 2 == 1) {  // a higher quotient limb in front as well
        BnPtr extra = NewBn();
        BN_rand(extra.get(), limbBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        BN_mul(extra.get(), extra.get(), v.get(), ctx.get());
        BN_lshift(extra.get(), extra.get(), limbBits);
        BN_add(u.get(), u.get(), extra.get());
      }
      const TBigInteger a = FromBn(u.get());
      const TBigInteger b = FromBn(v.get());
      BN_div(q.get(), r.get(), u.get(), v.get(), ctx.get());
      if (!SameAs(a.Div_(b), q.get(), "Div_") || !SameAs(a.Mod_(b), r.get(), "Mod_")) return;
    }
  }
}

TEST(BigIntegerArithmeticTest, SignedDivisionRounding) {
  const struct {
    int64_t A, B;
  } cases[] = {{-7, 3}, {7, -3}, {-7, -3}, {7, 3}, {-6, 3}, {0, -5}, {5, 7}, {-5, 7}};
  BnCtxPtr ctx(BN_CTX_new());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << " / " << c.B);
    const BnPtr x = BnFromDec(std::to_string(c.A));
    const BnPtr y = BnFromDec(std::to_string(c.B));
    BnPtr q = NewBn();
    BnPtr r = NewBn();
    BN_div(q.get(), nullptr, x.get(), y.get(), ctx.get());
    BN_nnmod(r.get(), x.get(), y.get(), ctx.get());
    SameAs(TBigInteger(c.A).Div_(TBigInteger(c.B)), q.get(), "Div_");
    SameAs(TBigInteger(c.A).Mod_(TBigInteger(c.B)), r.get(), "Mod_");
  }
}

TEST(BigIntegerArithmeticTest, ShiftsAndXorAgreeWithBignum) {
  test::OperandSource source(25);
  test::FailureBudget budget;
  BnPtr expected = NewBn();
  for (int i = 0; i < test::kDifferentialCases && !budget.Exhausted(); ++i) {
    const TBigInteger a = source.Signed();
    const BnPtr x = ToBn(a);
    const int n = static_cast<int>(source.Rng()() % 300);
    BN_lshift(expected.get(), x.get(), n);
    SameAs(a.Shl_(n), expected.get(), "Shl_");
    BN_rshift(expected.get(), x.get(), n);
    SameAs(a.Shr_(n), expected.get(), "Shr_");

    // Exclusive or of non-negative values, byte by byte on a common width.
    const TBigInteger b = source.NonNegative();
    const TBigInteger c = source.NonNegative();
    const BnPtr y = ToBn(b);
    const BnPtr z = ToBn(c);
    const int width = std::max(BN_num_bytes(y.get()), BN_num_bytes(z.get())) + 1;
    std::vector<uint8_t> by(static_cast<size_t>(width)), bz(static_cast<size_t>(width));
    BN_bn2binpad(y.get(), by.data(), width);
    BN_bn2binpad(z.get(), bz.data(), width);
    for (int k = 0; k < width; ++k) by[static_cast<size_t>(k)] ^= bz[static_cast<size_t>(k)];
    const BnPtr xored(BN_bin2bn(by.data(), width, nullptr));
    SameAs(b.Xor_(c), xored.get(), "Xor_");
    TBigInteger self = b;
    self.XorSelf(c);
    SameAs(self, xored.get(), "XorSelf");
  }
  ExpectTlError(EC::seInvalidInputArgs, [] { (void)TBigInteger(1).Shl_(-1); });
  ExpectTlError(EC::seInvalidInputArgs, [] { (void)TBigInteger(1).Shr_(-1); });
}

TEST(BigIntegerArithmeticTest, OperandsStayUnchanged) {
  test::OperandSource source(26);
  for (int i = 0; i < 200; ++i) {
    const TBigInteger a = source.Signed();
    const TBigInteger b = source.Signed();
    const std::string before = a.ToString(16) + "/" + b.ToString(16);
    (void)a.Add(b);
    (void)a.Minus(b);
    (void)a.Mul(b);
    if (!b.IsZero()) {
      (void)a.Div_(b);
      (void)a.Mod_(b);
    }
    ASSERT_EQ(a.ToString(16) + "/" + b.ToString(16), before);
  }
}

}  // namespace
}  // namespace orv::test
