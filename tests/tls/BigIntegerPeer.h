// OpenSSL's BIGNUM as the independent reference for the big-integer tests: conversions
// between TBigInteger and BIGNUM, and a source of operands that mixes random values with
// the values that break bignum code (zero, one, limb boundaries, all-ones limbs, powers of
// two, negative values).
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlUtils.h"

namespace orv::test {

struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;

inline BnPtr NewBn() { return BnPtr(BN_new()); }

inline BnPtr ToBn(const TBigInteger& v) {
  const TBytes bytes = v.IsNegative() ? v.Negate().GetBytes() : v.GetBytes();
  BnPtr bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  BN_set_negative(bn.get(), v.IsNegative() ? 1 : 0);
  return bn;
}

inline TBigInteger FromBn(const BIGNUM* bn) {
  TBytes bytes(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  TBigInteger v{std::span<const uint8_t>(bytes)};
  return BN_is_negative(bn) ? v.Negate() : v;
}

inline std::string BnHex(const BIGNUM* bn) {
  char* s = BN_bn2hex(bn);
  std::string out(s);
  OPENSSL_free(s);
  return out;
}

inline std::string BnDec(const BIGNUM* bn) {
  char* s = BN_bn2dec(bn);
  std::string out(s);
  OPENSSL_free(s);
  return out;
}

inline BnPtr BnFromHex(const std::string& hex) {
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex.c_str());
  return BnPtr(bn);
}

// True when ours equals the reference; otherwise records a failure naming both values.
inline bool SameAs(const TBigInteger& ours, const BIGNUM* expected, const std::string& what) {
  BnPtr got = ToBn(ours);
  if (BN_cmp(got.get(), expected) == 0) return true;
  ADD_FAILURE() << what << ": got " << BnHex(got.get()) << ", expected " << BnHex(expected);
  return false;
}

// Runs f and expects it to throw ETlError with the code.
template <class F>
void ExpectTlError(TTlErrorCode code, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no ETlError thrown, expected code " << static_cast<int>(code);
  } catch (const ETlError& e) {
    EXPECT_EQ(static_cast<int>(e.ErrorCode), static_cast<int>(code)) << e.Message;
  }
}

// Stops a differential loop after a few reported mismatches instead of flooding the log.
class FailureBudget {
public:
  bool Exhausted() { return ::testing::Test::HasFailure() && ++FCount > 5; }

private:
  int FCount = 0;
};

// Operands for differential tests: about a third hand-picked edge values, the rest random
// magnitudes of 1 to maxBits bits, some with limb patterns (all-ones, zero, single-bit
// limbs at 32-bit granularity), each negative with the given probability.
class OperandSource {
public:
  explicit OperandSource(uint64_t seed, int maxBits = 2112) : FRng(seed), FMaxBits(maxBits) {}

  std::mt19937_64& Rng() { return FRng; }

  // A magnitude as big-endian bytes.
  std::vector<uint8_t> Magnitude() {
    switch (FRng() % 6) {
      case 0:
        return EdgeValue();
      case 1:
        return PatternedLimbs();
      case 2:
        return PowerOfTwoNear();
      default:
        return RandomBits(1 + static_cast<int>(FRng() % static_cast<uint64_t>(FMaxBits)));
    }
  }

  TBigInteger NonNegative() { return TBigInteger(std::span<const uint8_t>(Magnitude())); }

  TBigInteger Signed(double negativeShare = 0.3) {
    TBigInteger v = NonNegative();
    return std::uniform_real_distribution<double>(0, 1)(FRng) < negativeShare ? v.Negate() : v;
  }

  // Random magnitude with exactly the given number of bits (top bit set).
  std::vector<uint8_t> RandomBits(int bits) {
    std::vector<uint8_t> out(static_cast<size_t>((bits + 7) / 8));
    for (auto& b : out) b = static_cast<uint8_t>(FRng());
    const int topBits = bits - 8 * (static_cast<int>(out.size()) - 1);
    out[0] &= static_cast<uint8_t>((1u << topBits) - 1);
    out[0] |= static_cast<uint8_t>(1u << (topBits - 1));
    return out;
  }

private:
  // 0, 1, 2 and the values around 2^32 and 2^64 multiples (k * 32 bits, all ones, one
  // above, one below).
  std::vector<uint8_t> EdgeValue() {
    const int limbs = 1 + static_cast<int>(FRng() % std::max(1, FMaxBits / 32));
    std::vector<uint8_t> allOnes(static_cast<size_t>(limbs) * 4, 0xFF);
    switch (FRng() % 7) {
      case 0:
        return {};
      case 1:
        return {1};
      case 2:
        return {2};
      case 3:
        return allOnes;  // 2^(32k) - 1
      case 4: {
        std::vector<uint8_t> v(allOnes.size() + 1, 0);  // 2^(32k)
        v[0] = 1;
        return v;
      }
      case 5: {
        std::vector<uint8_t> v(allOnes.size() + 1, 0);  // 2^(32k) + 1
        v[0] = 1;
        v.back() = 1;
        return v;
      }
      default: {
        std::vector<uint8_t> v = allOnes;  // 2^(32k) - 2
        v.back() = 0xFE;
        return v;
      }
    }
  }

  std::vector<uint8_t> PatternedLimbs() {
    const int limbs = 1 + static_cast<int>(FRng() % std::max(1, FMaxBits / 32));
    std::vector<uint8_t> out;
    for (int i = 0; i < limbs; ++i) {
      uint32_t limb;
      switch (FRng() % 5) {
        case 0: limb = 0; break;
        case 1: limb = 0xFFFFFFFFu; break;
        case 2: limb = 1; break;
        case 3: limb = 0x80000000u; break;
        default: limb = static_cast<uint32_t>(FRng()); break;
      }
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(limb >> s));
    }
    return out;
  }

  // 2^k + d for a small signed d.
  std::vector<uint8_t> PowerOfTwoNear() {
    const int k = 1 + static_cast<int>(FRng() % static_cast<uint64_t>(FMaxBits));
    BnPtr v = NewBn();
    BN_set_bit(v.get(), k);
    BnPtr d = NewBn();
    BN_set_word(d.get(), FRng() % 5);
    if (FRng() % 2 != 0) {
      BN_sub(v.get(), v.get(), d.get());
    } else {
      BN_add(v.get(), v.get(), d.get());
    }
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(v.get())));
    BN_bn2bin(v.get(), out.data());
    return out;
  }

  std::mt19937_64 FRng;
  int FMaxBits;
};

// The number of random cases per differential test: smaller in sanitizer builds, which run
// the same code paths many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kDifferentialCases = 20000;
#else
inline constexpr int kDifferentialCases = 100000;
#endif

}  // namespace orv::test
