// Importing the system CA bundle into certificates and reading the facts the checker
// reads, against OpenSSL's PEM_read_bio_X509 and X509_get_* on the same bytes in the same
// run; and RSA-2048/4096 signature verification (PKCS#1 v1.5 and PSS) against
// EVP_DigestVerify. The figures that matter are the ratios ours / OpenSSL of each pair.
// Last, what one verification costs for each kind and size of key, against what the
// check's work budget charges for it (BM_VerificationCost): the charge must never fall
// short of the measured cost.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv {
namespace {

const TBytes& Bundle() {
  static const TBytes bundle = [] {
    std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bundle;
}

void BM_BundleImport_Ours(benchmark::State& state) {
  const TBytes& bundle = Bundle();
  if (bundle.empty()) {
    state.SkipWithError("no CA bundle");
    return;
  }
  for (auto _ : state) {
    size_t position = 0;
    int count = 0;
    while (position < bundle.size()) {
      TTlCertificate certificate;
      try {
        certificate.ImportFrom(bundle, position);
      } catch (const ETlError&) {
        break;  // the text after the last block
      }
      benchmark::DoNotOptimize(certificate.GetSubject());
      benchmark::DoNotOptimize(certificate.GetIssuer());
      benchmark::DoNotOptimize(certificate.GetNotBefore());
      benchmark::DoNotOptimize(certificate.GetNotAfter());
      benchmark::DoNotOptimize(certificate.GetSerialNumber());
      benchmark::DoNotOptimize(certificate.GetKey().GetBitCount());
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bundle.size()));
}
BENCHMARK(BM_BundleImport_Ours)->Unit(benchmark::kMillisecond);

void BM_BundleImport_OpenSsl(benchmark::State& state) {
  const TBytes& bundle = Bundle();
  if (bundle.empty()) {
    state.SkipWithError("no CA bundle");
    return;
  }
  for (auto _ : state) {
    BIO* bio = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
    int count = 0;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      char subject[512], issuer[512];
      X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, subject, sizeof subject);
      X509_NAME_get_text_by_NID(X509_get_issuer_name(x), NID_commonName, issuer, sizeof issuer);
      benchmark::DoNotOptimize(X509_get0_notBefore(x));
      benchmark::DoNotOptimize(X509_get0_notAfter(x));
      BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
      char* hex = BN_bn2hex(serial);
      OPENSSL_free(hex);
      BN_free(serial);
      EVP_PKEY* key = X509_get0_pubkey(x);
      benchmark::DoNotOptimize(EVP_PKEY_get_bits(key));
      X509_free(x);
      ++count;
    }
    BIO_free(bio);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bundle.size()));
}
BENCHMARK(BM_BundleImport_OpenSsl)->Unit(benchmark::kMillisecond);

// ---- RSA verification -------------------------------------------------------------------------

struct TPKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TPKey = std::unique_ptr<EVP_PKEY, TPKeyDeleter>;

struct TRsaCase {
  TPKey Key;
  TBytes PublicKeyPkcs1;
  TBytes Message;
  TBytes Pkcs1Signature;
  TBytes PssSignature;
};

TBytes SignWithOpenSsl(EVP_PKEY* key, const TBytes& message, bool pss) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key);
  if (pss) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32);
  }
  size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, message.data(), message.size());
  TBytes signature(length);
  EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size());
  EVP_MD_CTX_free(ctx);
  signature.resize(length);
  return signature;
}

const TRsaCase& RsaCase(int bits) {
  static TRsaCase cases[2];
  TRsaCase& c = cases[bits == 2048 ? 0 : 1];
  if (!c.Key) {
    c.Key.reset(EVP_RSA_gen(static_cast<unsigned>(bits)));
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(c.Key.get(), &der);
    c.PublicKeyPkcs1.assign(der, der + length);
    OPENSSL_free(der);
    c.Message = TBytes(256, 0x61);
    c.Pkcs1Signature = SignWithOpenSsl(c.Key.get(), c.Message, false);
    c.PssSignature = SignWithOpenSsl(c.Key.get(), c.Message, true);
  }
  return c;
}

void BM_RsaVerify_Ours(benchmark::State& state) {
  const TRsaCase& c = RsaCase(static_cast<int>(state.range(0)));
  const bool pss = state.range(1) != 0;
  TTlKey key;
  key.LoadKeyFromCryptoAPIFormat(c.PublicKeyPkcs1, 0, TTlAsymmetricAlgorithm::aaRSA, true);
  key.PSSParams().MGFHashAlgorithm = TTlHashAlgorithm::haSHA256;
  key.PSSParams().SaltLength = 32;
  const TBytes& signature = pss ? c.PssSignature : c.Pkcs1Signature;
  const TTlPaddingMode padding = pss ? TTlPaddingMode::pmPSS : TTlPaddingMode::pmPKCS1Signature;
  for (auto _ : state) {
    if (!key.VerifySign(c.Message, signature, TTlHashAlgorithm::haSHA256, padding)) state.SkipWithError("no verify");
  }
}
BENCHMARK(BM_RsaVerify_Ours)->ArgsProduct({{2048, 4096}, {0, 1}})->ArgNames({"bits", "pss"});

void BM_RsaVerify_OpenSsl(benchmark::State& state) {
  const TRsaCase& c = RsaCase(static_cast<int>(state.range(0)));
  const bool pss = state.range(1) != 0;
  const TBytes& signature = pss ? c.PssSignature : c.Pkcs1Signature;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_DigestVerifyInit(ctx, &pctx, EVP_sha256(), nullptr, c.Key.get());
    if (pss) {
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32);
    }
    if (EVP_DigestVerify(ctx, signature.data(), signature.size(), c.Message.data(), c.Message.size()) != 1) {
      state.SkipWithError("no verify");
    }
  }
  EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_RsaVerify_OpenSsl)->ArgsProduct({{2048, 4096}, {0, 1}})->ArgNames({"bits", "pss"});

// ---- What a verification costs, against what the work budget charges ---------------------

// Every public-key operation of a check is charged to its work budget by a model of its
// cost, in units of one RSA-2048 verification with exponent 65537. Each case verifies a
// signature with a key of one kind and size; the keys are random numbers of the right
// sizes (a verifier pays the same for them as for real keys) and the signatures pass the
// range checks, so that the whole arithmetic runs. Counters: "measured", the time of one
// verification in units timed in the same run; "charged", what the model charges;
// "charged/measured", which must be at least 1 for every case.

TBytes RandomBytes(size_t count, std::mt19937_64& random) {
  TBytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// A number of exactly bits bits (top bit set), odd.
TBytes RandomNumber(int32_t bits, std::mt19937_64& random) {
  TBytes out = RandomBytes(static_cast<size_t>((bits + 7) / 8), random);
  const int top = (bits - 1) % 8;
  out[0] = static_cast<uint8_t>((out[0] & ((1 << top) - 1)) | (1 << top));
  out.back() |= 1;
  return out;
}

TBytes Der(uint8_t tag, const TBytes& content) {
  TBytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    TBytes length;
    for (size_t n = content.size(); n != 0; n >>= 8) length.insert(length.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TBytes DerInteger(TBytes value) {
  if (value.empty() || (value[0] & 0x80) != 0) value.insert(value.begin(), 0);
  return Der(0x02, value);
}

struct TCostCase {
  std::string Name;
  std::unique_ptr<TTlKey> Key = std::make_unique<TTlKey>();
  TBytes Hash;
  TBytes Signature;
};

TCostCase RsaCostCase(int32_t bits, int32_t exponentBits, std::mt19937_64& random) {
  TCostCase c;
  c.Name = "RSA-" + std::to_string(bits) + " e" + std::to_string(exponentBits);
  TTlRSAData data;
  data.PubMod = std::make_unique<TBigInteger>(RandomNumber(bits, random));
  data.PubExp = std::make_unique<TBigInteger>(exponentBits == 17 ? TBytes{1, 0, 1} : RandomNumber(exponentBits, random));
  TTlKeyUtils::SetRSAData(*c.Key, data);
  c.Hash = RandomBytes(32, random);
  c.Signature = RandomNumber(bits - 1, random);
  c.Signature.insert(c.Signature.begin(), static_cast<size_t>(c.Key->GetKeySize()) - c.Signature.size(), 0);
  return c;
}

TCostCase DsaCostCase(int32_t pBits, int32_t qBits, std::mt19937_64& random) {
  TCostCase c;
  c.Name = "DSA-" + std::to_string(pBits) + "/" + std::to_string(qBits);
  const TBytes q = RandomNumber(qBits, random);
  TBytes params = DerInteger(RandomNumber(pBits, random));
  for (const TBytes& part : {DerInteger(q), DerInteger(RandomNumber(pBits - 1, random))})
    params.insert(params.end(), part.begin(), part.end());
  c.Key->DecodeDSAKeyFromCertificate(DerInteger(RandomNumber(pBits - 1, random)), Der(0x30, params));
  c.Hash = RandomBytes(32, random);
  // r below q and s = 1, which is always invertible: both exponents are full length.
  const size_t half = q.size();
  c.Signature = RandomNumber(qBits - 1, random);
  c.Signature.insert(c.Signature.begin(), half - c.Signature.size(), 0);
  TBytes s(half, 0);
  s.back() = 1;
  c.Signature.insert(c.Signature.end(), s.begin(), s.end());
  return c;
}

TCostCase EcCostCase(TTlECName name, std::mt19937_64& random) {
  TCostCase c;
  c.Name = std::string(ELLIPTICCURVESPARAMETERS[static_cast<size_t>(name)].CurveName);
  c.Key->GenerateEC(name, nullptr);
  c.Hash = RandomBytes(32, random);
  // r and s a byte shorter than the curve, below its order; the order is prime.
  const int32_t bits = c.Key->GetBitCount() - 8;
  TBytes rs = DerInteger(RandomNumber(bits, random));
  const TBytes s = DerInteger(RandomNumber(bits, random));
  rs.insert(rs.end(), s.begin(), s.end());
  c.Signature = Der(0x30, rs);
  return c;
}

// An Ed25519 key of a fixture certificate and that certificate's signature over other
// bytes: it decodes and fails only at the end.
TCostCase Ed25519CostCase() {
  TCostCase c;
  c.Name = "Ed25519";
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "tls" / "fixtures" / "certs" / "ed25519-self.pem";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TTlCertificate certificate;
  size_t position = 0;
  certificate.ImportFrom(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), position);
  c.Key->Assign(&certificate.GetKey());
  const TBytes raw = certificate.GetRawData();
  c.Hash = TBytes(64, 0x61);
  c.Signature = TBytes(raw.end() - 64, raw.end());
  return c;
}

std::vector<TCostCase>& CostCases() {
  static std::vector<TCostCase> cases = [] {
    std::mt19937_64 random(20260159);
    std::vector<TCostCase> out;
    out.push_back(RsaCostCase(2048, 17, random));  // the unit
    for (auto [bits, exponent] : {std::pair{1024, 33}, {4096, 17}, {8192, 17}, {16384, 17}, {16384, 33}})
      out.push_back(RsaCostCase(bits, exponent, random));
    for (auto [p, q] : {std::pair{1024, 160}, {2048, 256}, {3072, 256}, {8192, 256}, {16384, 256}, {16384, 512}})
      out.push_back(DsaCostCase(p, q, random));
    for (TTlECName name : {TTlECName::secp160r1, TTlECName::secp256r1, TTlECName::secp256k1, TTlECName::secp384r1,
                           TTlECName::secp521r1, TTlECName::sect163k1, TTlECName::sect163r2, TTlECName::sect233r1,
                           TTlECName::sect283k1, TTlECName::sect409r1, TTlECName::sect571k1, TTlECName::sect571r1})
      out.push_back(EcCostCase(name, random));
    out.push_back(Ed25519CostCase());
    return out;
  }();
  return cases;
}

// Seconds per verification: the least of rounds of at least a twentieth of a second each.
double SecondsPerVerification(TCostCase& c) {
  using Clock = std::chrono::steady_clock;
  int64_t count = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 0.05) {
    benchmark::DoNotOptimize(
        c.Key->VerifyHashSign(c.Hash, c.Signature, TTlHashAlgorithm::haSHA256, TTlPaddingMode::pmPKCS1Signature));
    ++count;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / static_cast<double>(count);
}

void BM_VerificationCost(benchmark::State& state) {
  std::vector<TCostCase>& cases = CostCases();
  TCostCase& c = cases[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.Name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        c.Key->VerifyHashSign(c.Hash, c.Signature, TTlHashAlgorithm::haSHA256, TTlPaddingMode::pmPKCS1Signature));
  }
  // The unit and the case timed in alternation, the least of each: a shared machine's
  // noise only ever adds time.
  double unit = 1e9, time = 1e9;
  for (int round = 0; round < 5; ++round) {
    unit = std::min(unit, SecondsPerVerification(cases[0]));
    time = std::min(time, SecondsPerVerification(c));
  }
  const double measured = time / unit;
  const double charged = c.Key->VerificationWork();
  state.counters["measured"] = measured;
  state.counters["charged"] = charged;
  state.counters["charged/measured"] = charged / measured;
}
BENCHMARK(BM_VerificationCost)->DenseRange(0, 24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv
