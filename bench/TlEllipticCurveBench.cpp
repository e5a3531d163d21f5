// The public-key operations every certificate check runs, timed against OpenSSL's
// libcrypto in the same run on the same inputs: X25519 key generation and shared secret, Ed25519
// verification, ECDSA verification and signing on P-256 and P-384, P-256 key generation
// and the P-256 ECDH shared secret.
// The figure that matters is the ratio ours / OpenSSL of each pair.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlEC25519.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv {
namespace {

// Pairs of benchmarks, ending in _Ours and _OpenSSL, time the same operation in each library, with
// inputs that are not part of the operation made before the loop. The X25519 shared secret and
// Ed25519 pairs build their keys from the same fixed seeds through Filled, while on the prime
// curves each side generates its own keys and both work on kDigest. Curve and Nid translate one
// curve name into our implementation and into OpenSSL's identifier. OpenSSL objects live in owning
// pointers, so those made inside a loop are freed on each pass.
struct TPKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TPKey = std::unique_ptr<EVP_PKEY, TPKeyDeleter>;
// Being stateless, the functor adds no size to the unique_ptr, and unique_ptr does not call it for
// a null pointer.
struct TPKeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using TPKeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPKeyCtxDeleter>;
struct TMdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxDeleter>;

// OpenSSL calls are compared with 1 by the callers because some report failure with a negative
// value, which would count as true. Nothing here catches the exception, so a failed call stops the
// program instead of giving a time for work that was not done.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Bytes wrap modulo 256: Filled(1) starts 1, 38, 75, and its eighth byte is 1 + 259 = 260, stored
// as 4. The same seed gives the same key on both sides of a pair.
T32Bytes Filled(uint8_t seed) {
  T32Bytes out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + 37 * i);
  return out;
}

// ---- X25519 -------------------------------------------------------------------------------

void BM_X25519_Ours(benchmark::State& state) {
  // The X25519 base point has the coordinate 9, stored little-endian: the first byte is 9 and the
  // other 31 must be zero, hence the braces.
  T32Bytes nine{};
  nine[0] = 9;
  const T32Bytes alice = Filled(1), bob = Filled(2);
  T32Bytes bobPublic, shared;
  // Bob's public value is computed ahead of the loop, which leaves one scalar multiplication per
  // pass to be timed.
  X25519ScalarMult(bobPublic, bob, nine);
  for (auto _ : state) {
    X25519ScalarMult(shared, alice, bobPublic);
    benchmark::DoNotOptimize(shared);
  }
}
BENCHMARK(BM_X25519_Ours);

void BM_X25519_OpenSSL(benchmark::State& state) {
  const T32Bytes alice = Filled(1), bob = Filled(2);
  TPKey a(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, alice.data(), alice.size()));
  // The derivation uses only the public part of this key, although it is built from the private
  // bytes.
  TPKey b(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bob.data(), bob.size()));
  Check(a && b, "X25519 keys");
  std::array<uint8_t, 32> shared;
  for (auto _ : state) {
    // A new context is made on each pass, so its allocation and setup count in the OpenSSL figure.
    TPKeyCtx ctx(EVP_PKEY_CTX_new(a.get(), nullptr));
    // The length is read as the buffer's capacity and overwritten with the size written, so it is
    // set again before each derivation.
    size_t len = shared.size();
    Check(EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), b.get()) == 1 &&
              EVP_PKEY_derive(ctx.get(), shared.data(), &len) == 1,
          "X25519 derive");
    benchmark::DoNotOptimize(shared);
  }
}
BENCHMARK(BM_X25519_OpenSSL);

// A key share: a random private value and its public value X25519(k, 9).
void BM_X25519KeyGen_Ours(benchmark::State& state) {
  const TTlECCryptographyX25519 curve;
  for (auto _ : state) {
    TTlECData key;
    curve.GeneratePrivateKey(key, nullptr);
    benchmark::DoNotOptimize(key.PublicPoint);
  }
}
BENCHMARK(BM_X25519KeyGen_Ours);

void BM_X25519KeyGen_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    TPKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    // Key generation allocates the key and hands it to the caller. Wrapping it in TPKey right
    // after the check frees it at the end of the pass.
    EVP_PKEY* key = nullptr;
    Check(EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1, "X25519 key");
    TPKey owned(key);
    std::array<uint8_t, 32> pub;
    size_t len = pub.size();
    // Exporting the public bytes gives this side the same result that our side delivers in
    // PublicPoint.
    Check(EVP_PKEY_get_raw_public_key(key, pub.data(), &len) == 1, "X25519 public key");
    benchmark::DoNotOptimize(pub);
  }
}
BENCHMARK(BM_X25519KeyGen_OpenSSL);

// ---- Ed25519 ------------------------------------------------------------------------------

const TBytes kMessage(256, 0x5A);

void BM_Ed25519Verify_Ours(benchmark::State& state) {
  const T32Bytes seed = Filled(3);
  T32Bytes pub;
  // The public key and the signature are made once, before timing. Ed25519 signing is
  // deterministic, so the same seed and message give the same signature in
  // BM_Ed25519Verify_OpenSSL.
  X25519PublicFromPrivate(seed, pub);
  const TBytes sig = X25519Sign(kMessage, seed);
  for (auto _ : state) benchmark::DoNotOptimize(X25519VerifySign(kMessage, sig, pub));
}
BENCHMARK(BM_Ed25519Verify_Ours);

void BM_Ed25519Verify_OpenSSL(benchmark::State& state) {
  const T32Bytes seed = Filled(3);
  TPKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  Check(key != nullptr, "Ed25519 key");
  std::array<uint8_t, 64> sig;
  size_t sigLen = sig.size();
  TMdCtx signCtx(EVP_MD_CTX_new());
  // The digest type stays null because Ed25519 does its own hashing. It also needs the whole
  // message in one call, hence EVP_DigestSign rather than separate updates.
  Check(EVP_DigestSignInit(signCtx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
            EVP_DigestSign(signCtx.get(), sig.data(), &sigLen, kMessage.data(), kMessage.size()) == 1,
        "Ed25519 sign");
  for (auto _ : state) {
    TMdCtx ctx(EVP_MD_CTX_new());
    Check(EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1, "Ed25519 verify init");
    benchmark::DoNotOptimize(EVP_DigestVerify(ctx.get(), sig.data(), sigLen, kMessage.data(), kMessage.size()));
  }
}
BENCHMARK(BM_Ed25519Verify_OpenSSL);

void BM_Ed25519Sign_Ours(benchmark::State& state) {
  const T32Bytes seed = Filled(3);
  // Only the seed is passed, yet Ed25519 also hashes the public key, so that has to be obtained
  // from the seed within the call. The OpenSSL key object already holds it before its loop starts.
  for (auto _ : state) benchmark::DoNotOptimize(X25519Sign(kMessage, seed));
}
BENCHMARK(BM_Ed25519Sign_Ours);

void BM_Ed25519Sign_OpenSSL(benchmark::State& state) {
  const T32Bytes seed = Filled(3);
  TPKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::array<uint8_t, 64> sig;
  for (auto _ : state) {
    TMdCtx ctx(EVP_MD_CTX_new());
    // Set on each pass because the call takes it as the capacity, 64, and writes the signature's
    // length back.
    size_t sigLen = sig.size();
    Check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx.get(), sig.data(), &sigLen, kMessage.data(), kMessage.size()) == 1,
          "Ed25519 sign");
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_Ed25519Sign_OpenSSL);

// ---- ECDSA and ECDH on the prime curves -----------------------------------------------------

std::unique_ptr<TTlCustomECCryptography> Curve(TTlECName name) {
  // The enum value is used directly as an index, so the table's rows must stand in the order of
  // TTlECName and the name must have a row. The row then supplies the factory for its own curve
  // and is passed to it as the parameters.
  const TTlECParameters& row = ELLIPTICCURVESPARAMETERS[size_t(name)];
  return row.ECClass(row);
}

// ECDSA uses at most as many leading digest bits as the group order has. These 256 bits therefore
// go in whole on both P-256 and P-384.
const TBytes kDigest(32, 0xA7);

void BM_EcdsaVerify_Ours(benchmark::State& state) {
  // Benchmark arguments are plain integers, so the curve travels as the enum's number and is cast
  // back here.
  auto curve = Curve(static_cast<TTlECName>(state.range(0)));
  TTlECData key;
  curve->GeneratePrivateKey(key, nullptr);
  const TBytes sig = curve->SignHash(kDigest, key.PrivateKoef, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(curve->VerifyHash(kDigest, sig, *key.PublicPoint));
}
// The argument becomes a suffix of the benchmark's name. Both sides pass the same enum values, so
// the suffixes match and the pairs can be lined up.
BENCHMARK(BM_EcdsaVerify_Ours)->Arg(int(TTlECName::secp256r1))->Arg(int(TTlECName::secp384r1));

TPKey OpenSSLKey(int nid) {
  TPKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  EVP_PKEY* key = nullptr;
  // Order matters: the curve can be chosen only after keygen_init and must be set before the key
  // is generated.
  Check(EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), nid) == 1 &&
            EVP_PKEY_keygen(ctx.get(), &key) == 1,
        "EC key");
  return TPKey(key);
}

// Every name other than secp256r1 gives P-384, so another curve needs its own case here before it
// is registered.
int Nid(TTlECName name) { return name == TTlECName::secp256r1 ? NID_X9_62_prime256v1 : NID_secp384r1; }

void BM_EcdsaVerify_OpenSSL(benchmark::State& state) {
  TPKey key = OpenSSLKey(Nid(static_cast<TTlECName>(state.range(0))));
  // 256 bytes is ample: a DER-encoded signature takes at most 72 bytes on P-256 and 104 on P-384.
  // Verification must get sigLen, the length really written, and not the vector's size.
  std::vector<uint8_t> sig(256);
  size_t sigLen = sig.size();
  TPKeyCtx signCtx(EVP_PKEY_CTX_new(key.get(), nullptr));
  Check(EVP_PKEY_sign_init(signCtx.get()) == 1 &&
            EVP_PKEY_sign(signCtx.get(), sig.data(), &sigLen, kDigest.data(), kDigest.size()) == 1,
        "ECDSA sign");
  for (auto _ : state) {
    TPKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    Check(EVP_PKEY_verify_init(ctx.get()) == 1, "verify init");
    benchmark::DoNotOptimize(EVP_PKEY_verify(ctx.get(), sig.data(), sigLen, kDigest.data(), kDigest.size()));
  }
}
BENCHMARK(BM_EcdsaVerify_OpenSSL)->Arg(int(TTlECName::secp256r1))->Arg(int(TTlECName::secp384r1));

// Signing and key generation are the base-point multiplications k G with a secret k.
void BM_EcdsaSign_Ours(benchmark::State& state) {
  auto curve = Curve(static_cast<TTlECName>(state.range(0)));
  TTlECData key;
  curve->GeneratePrivateKey(key, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(curve->SignHash(kDigest, key.PrivateKoef, nullptr));
}
BENCHMARK(BM_EcdsaSign_Ours)->Arg(int(TTlECName::secp256r1))->Arg(int(TTlECName::secp384r1));

void BM_EcdsaSign_OpenSSL(benchmark::State& state) {
  TPKey key = OpenSSLKey(Nid(static_cast<TTlECName>(state.range(0))));
  std::vector<uint8_t> sig(256);
  for (auto _ : state) {
    TPKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // DER signatures vary in length. If one pass left 70 here, the next would offer too little
    // room for a P-256 signature of 72 bytes, so the full capacity is restored first.
    size_t sigLen = sig.size();
    Check(EVP_PKEY_sign_init(ctx.get()) == 1 &&
              EVP_PKEY_sign(ctx.get(), sig.data(), &sigLen, kDigest.data(), kDigest.size()) == 1,
          "ECDSA sign");
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_EcdsaSign_OpenSSL)->Arg(int(TTlECName::secp256r1))->Arg(int(TTlECName::secp384r1));

void BM_EcKeyGenP256_Ours(benchmark::State& state) {
  auto curve = Curve(TTlECName::secp256r1);
  for (auto _ : state) {
    TTlECData key;
    curve->GeneratePrivateKey(key, nullptr);
    benchmark::DoNotOptimize(key.PublicPoint);
  }
}
BENCHMARK(BM_EcKeyGenP256_Ours);

void BM_EcKeyGenP256_OpenSSL(benchmark::State& state) {
  // The time covers all of OpenSSLKey, including its context and the choice of curve, and also the
  // release of the finished key.
  for (auto _ : state) benchmark::DoNotOptimize(OpenSSLKey(NID_X9_62_prime256v1));
}
BENCHMARK(BM_EcKeyGenP256_OpenSSL);

void BM_EcdhP256_Ours(benchmark::State& state) {
  auto curve = Curve(TTlECName::secp256r1);
  TTlECData alice, bob;
  curve->GeneratePrivateKey(alice, nullptr);
  curve->GeneratePrivateKey(bob, nullptr);
  // One multiplication of Bob's public point by Alice's private value gives the shared point. Both
  // key pairs are ready before timing starts.
  for (auto _ : state) benchmark::DoNotOptimize(curve->MulPoint(*bob.PublicPoint, alice.PrivateKoef));
}
BENCHMARK(BM_EcdhP256_Ours);

void BM_EcdhP256_OpenSSL(benchmark::State& state) {
  TPKey alice = OpenSSLKey(NID_X9_62_prime256v1), bob = OpenSSLKey(NID_X9_62_prime256v1);
  // The ECDH secret is the x coordinate of the shared point, which is 32 bytes on P-256.
  std::array<uint8_t, 32> shared;
  for (auto _ : state) {
    TPKeyCtx ctx(EVP_PKEY_CTX_new(alice.get(), nullptr));
    size_t len = shared.size();
    Check(EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), bob.get()) == 1 &&
              EVP_PKEY_derive(ctx.get(), shared.data(), &len) == 1,
          "ECDH derive");
    benchmark::DoNotOptimize(shared);
  }
}
BENCHMARK(BM_EcdhP256_OpenSSL);

}  // namespace
}  // namespace orv
