// TBigInteger modular arithmetic against OpenSSL's BIGNUM on the same operands: modular
// exponentiation as RSA verification (exponent 65537) and with a full-size exponent (DHE,
// RSA private key; OpenSSL both with its default and its constant-time path) at 2048 and
// 4096 bits, and 256-bit modular multiplication.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <memory>
#include <vector>

#include "tls/crypto/TlBigInteger.h"

namespace {

using orv::TBigInteger;

struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct MontFree {
  void operator()(BN_MONT_CTX* p) const { BN_MONT_CTX_free(p); }
};

// An odd modulus of exactly the given bits, as an RSA modulus or a DH prime is.
BnPtr RandomModulus(int bits) {
  BnPtr n(BN_new());
  BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
  return n;
}

BnPtr RandomBelow(const BIGNUM* n) {
  BnPtr v(BN_new());
  BN_rand_range(v.get(), n);
  return v;
}

TBigInteger ToOurs(const BIGNUM* bn) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  return TBigInteger(std::span<const uint8_t>(bytes));
}

// Exponent: 0 means a full-size random exponent below the modulus, else the value.
struct PowCase {
  BnPtr N, Base, Exp;
  TBigInteger OurN, OurBase, OurExp;
  explicit PowCase(int bits, unsigned long exponent) : N(RandomModulus(bits)), Base(RandomBelow(N.get())), Exp(BN_new()) {
    if (exponent != 0) {
      BN_set_word(Exp.get(), exponent);
    } else {
      BN_rand(Exp.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    }
    OurN = ToOurs(N.get());
    OurBase = ToOurs(Base.get());
    OurExp = ToOurs(Exp.get());
  }
};

// A public exponent (65537, verification) takes the faster variable-time path, a full-size
// one (a secret) the constant-time one.
void OursModPow(benchmark::State& state, int bits, unsigned long exponent) {
  PowCase c(bits, exponent);
  c.OurN.PrepareForBarrettReduction();  // a key keeps its modulus object
  for (auto _ : state) {
    benchmark::DoNotOptimize(exponent != 0 ? c.OurBase.ModPowPublic(c.OurExp, c.OurN)
                                           : c.OurBase.ModPow(c.OurExp, c.OurN));
  }
}

void OpensslModPow(benchmark::State& state, int bits, unsigned long exponent) {
  PowCase c(bits, exponent);
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BnPtr r(BN_new());
  for (auto _ : state) {
    BN_mod_exp(r.get(), c.Base.get(), c.Exp.get(), c.N.get(), ctx.get());
    benchmark::DoNotOptimize(r.get());
  }
}

// OpenSSL's own handling of a secret exponent (its Diffie-Hellman and RSA private keys set
// this flag): the constant-time fixed-window path, the like-for-like reference of ours.
void OpensslModPowConstTime(benchmark::State& state, int bits, unsigned long exponent) {
  PowCase c(bits, exponent);
  BN_set_flags(c.Exp.get(), BN_FLG_CONSTTIME);
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BnPtr r(BN_new());
  for (auto _ : state) {
    BN_mod_exp(r.get(), c.Base.get(), c.Exp.get(), c.N.get(), ctx.get());
    benchmark::DoNotOptimize(r.get());
  }
}

BENCHMARK_CAPTURE(OursModPow, rsa2048_verify, 2048, 65537ul);
BENCHMARK_CAPTURE(OpensslModPow, rsa2048_verify, 2048, 65537ul);
BENCHMARK_CAPTURE(OursModPow, rsa4096_verify, 4096, 65537ul);
BENCHMARK_CAPTURE(OpensslModPow, rsa4096_verify, 4096, 65537ul);
BENCHMARK_CAPTURE(OursModPow, full_exponent_2048, 2048, 0ul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslModPow, full_exponent_2048, 2048, 0ul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslModPowConstTime, full_exponent_2048, 2048, 0ul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursModPow, full_exponent_4096, 4096, 0ul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslModPow, full_exponent_4096, 4096, 0ul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpensslModPowConstTime, full_exponent_4096, 4096, 0ul)->Unit(benchmark::kMillisecond);

// 256-bit modular multiplication of reduced values, as the prime-field curve code does.
void OursModMul256(benchmark::State& state) {
  BnPtr n = RandomModulus(256);
  const TBigInteger ourN = ToOurs(n.get());
  ourN.PrepareForBarrettReduction();
  const TBigInteger a = ToOurs(RandomBelow(n.get()).get());
  const TBigInteger b = ToOurs(RandomBelow(n.get()).get());
  for (auto _ : state) benchmark::DoNotOptimize(a.ModMul(b, ourN));
}

void OpensslModMul256(benchmark::State& state) {
  BnPtr n = RandomModulus(256);
  BnPtr a = RandomBelow(n.get());
  BnPtr b = RandomBelow(n.get());
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BnPtr r(BN_new());
  for (auto _ : state) {
    BN_mod_mul(r.get(), a.get(), b.get(), n.get(), ctx.get());
    benchmark::DoNotOptimize(r.get());
  }
}

// OpenSSL's fastest form: both factors already in Montgomery form.
void OpensslMontMul256(benchmark::State& state) {
  BnPtr n = RandomModulus(256);
  BnPtr a = RandomBelow(n.get());
  BnPtr b = RandomBelow(n.get());
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  std::unique_ptr<BN_MONT_CTX, MontFree> mont(BN_MONT_CTX_new());
  BN_MONT_CTX_set(mont.get(), n.get(), ctx.get());
  BnPtr r(BN_new());
  for (auto _ : state) {
    BN_mod_mul_montgomery(r.get(), a.get(), b.get(), mont.get(), ctx.get());
    benchmark::DoNotOptimize(r.get());
  }
}

BENCHMARK(OursModMul256);
BENCHMARK(OpensslModMul256);
BENCHMARK(OpensslMontMul256);

}  // namespace
