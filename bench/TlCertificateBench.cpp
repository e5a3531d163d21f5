// Importing the system CA bundle into certificates and reading the facts the checker
// reads, against OpenSSL's PEM_read_bio_X509 and X509_get_* on the same bytes in the same
// run; and RSA-2048/4096 signature verification (PKCS#1 v1.5 and PSS) against
// EVP_DigestVerify. The figures that matter are the ratios ours / OpenSSL of each pair.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"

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

}  // namespace
}  // namespace orv


