// Digests, HMAC and ciphers against OpenSSL's libcrypto on the same 16 KiB buffers, in the
// same run. After the runs a table gives our throughput divided by OpenSSL's for each
// algorithm. ORV_CRYPTO_PORTABLE=1 times our portable code instead of the processor paths.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "tls/crypto/TlCipher.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHash.h"

namespace {

using orv::TBytes;
using orv::TCipherMode;

// Each algorithm is registered as a pair, "<algorithm>/ours" and "<algorithm>/openssl", and both
// halves run over the pattern that Buffer makes. Keys and contexts are mostly prepared before the
// timed loop, and each function then reports its byte count, from which the benchmark library
// derives bytes per second. TRatioReporter collects those rates by the two parts of the name while
// the runs go on and prints the table once they have ended. main passes it to the library in place
// of the default reporter.
constexpr size_t kSize = 16 * 1024;

// The pattern is 7, 38, 69 and so on modulo 256. As 31 is odd, it runs through all 256 byte values
// before it repeats.
TBytes Buffer(size_t n = kSize) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
  return b;
}

// ---- Digests ----

template <class THash>
void OurHash(benchmark::State& state) {
  const TBytes data = Buffer();
  // One hash object serves the whole loop, so its construction is not timed.
  THash hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash.ComputeHash(data));
  // The library turns this total into the bytes_per_second counter. A run without it would be left
  // out of the ratio table.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSslHash(benchmark::State& state, const EVP_MD* md) {
  const TBytes data = Buffer();
  // SHA-512 has the longest digest here and fills all 64 bytes; MD5 uses 16.
  uint8_t out[64];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The part before the slash must be spelled the same in both registrations of a pair, since it is
// the key that joins them in the table.
BENCHMARK_TEMPLATE(OurHash, orv::THash_SHA1)->Name("SHA-1/ours");
BENCHMARK_CAPTURE(OpenSslHash, sha1, EVP_sha1())->Name("SHA-1/openssl");
BENCHMARK_TEMPLATE(OurHash, orv::THash_SHA2_256)->Name("SHA-256/ours");
BENCHMARK_CAPTURE(OpenSslHash, sha256, EVP_sha256())->Name("SHA-256/openssl");
BENCHMARK_TEMPLATE(OurHash, orv::THash_SHA2_512)->Name("SHA-512/ours");
BENCHMARK_CAPTURE(OpenSslHash, sha512, EVP_sha512())->Name("SHA-512/openssl");
BENCHMARK_TEMPLATE(OurHash, orv::THash_MD5)->Name("MD5/ours");
BENCHMARK_CAPTURE(OpenSslHash, md5, EVP_md5())->Name("MD5/openssl");

void OurHmac(benchmark::State& state) {
  const TBytes data = Buffer();
  // The key is given once, before timing, while HMAC() in OpenSslHmac takes it on each pass. That
  // adds two 64-byte pad blocks there, against 256 blocks of data.
  orv::THMAC mac(orv::HashClassOf<orv::THash_SHA2_256>(), TBytes(32, 0x0b));
  for (auto _ : state) benchmark::DoNotOptimize(mac.ComputeHash(data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSslHmac(benchmark::State& state) {
  const TBytes data = Buffer();
  const TBytes key(32, 0x0b);
  uint8_t out[32];
  unsigned len = 0;
  for (auto _ : state) {
    HMAC(EVP_sha256(), key.data(), int(key.size()), data.data(), data.size(), out, &len);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(OurHmac)->Name("HMAC-SHA256/ours");
BENCHMARK(OpenSslHmac)->Name("HMAC-SHA256/openssl");

// ---- Ciphers ----

template <class TCipher>
void OurCipher(benchmark::State& state, TCipherMode mode, int keyBytes, int ivBytes) {
  // Encryption is in place, so each pass encrypts the previous pass's output. The length stays the
  // same.
  TBytes data = Buffer();
  TCipher cipher;
  cipher.SetMode(mode);
  cipher.SetKey(TBytes(size_t(keyBytes), 0x42));
  const TBytes iv(size_t(ivBytes), 0x24);
  const TBytes aad(13, 0x17);
  for (auto _ : state) {
    cipher.Set_IV(iv);
    // CBC has neither associated data nor a tag, so both AEAD steps depend on the mode.
    if (mode == TCipherMode::cmGCM) cipher.SetAAD(aad);
    cipher.EncodeBuffer(data.data(), data.data(), int32_t(data.size()));
    if (mode == TCipherMode::cmGCM) benchmark::DoNotOptimize(cipher.GetAEADTag());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSslCipher(benchmark::State& state, const EVP_CIPHER* type, bool aead) {
  TBytes data = Buffer();
  TBytes out(kSize + 32);
  // Lengths come from the cipher and must agree with the keyBytes and ivBytes registered for our
  // side, such as 16 and 12 for AES-128-GCM or 16 and 16 for AES-128-CBC.
  const TBytes key(size_t(EVP_CIPHER_key_length(type)), 0x42);
  const TBytes iv(size_t(EVP_CIPHER_iv_length(type)), 0x24);
  const TBytes aad(13, 0x17);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), type, nullptr, key.data(), iv.data());
  // 16384 bytes are exactly 1024 AES blocks, so no padding is needed. With padding on, CBC would
  // encrypt one extra block of 16 bytes.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  uint8_t tag[16];
  for (auto _ : state) {
    int len = 0;
    // Null type and key keep those set before the loop; only the IV starts afresh.
    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv.data());
    // A null output pointer marks the input as associated data, which has to go in before the
    // plaintext.
    if (aead) EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), int(aad.size()));
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, data.data(), int(data.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len);
    // The tag exists only after EVP_EncryptFinal_ex, so this must come last.
    if (aead) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// A plain function fixes the cipher type, so BENCHMARK_CAPTURE gets an ordinary function name
// instead of a template instance.
void OurAes(benchmark::State& state, TCipherMode mode, int keyBytes, int ivBytes) {
  OurCipher<orv::TCipher_Rijndael>(state, mode, keyBytes, ivBytes);
}
void OurChacha(benchmark::State& state, TCipherMode mode, int keyBytes, int ivBytes) {
  OurCipher<orv::TCipher_Chacha20Poly1305>(state, mode, keyBytes, ivBytes);
}

BENCHMARK_CAPTURE(OurAes, aes128gcm, TCipherMode::cmGCM, 16, 12)->Name("AES-128-GCM/ours");
BENCHMARK_CAPTURE(OpenSslCipher, aes128gcm, EVP_aes_128_gcm(), true)->Name("AES-128-GCM/openssl");
BENCHMARK_CAPTURE(OurAes, aes256gcm, TCipherMode::cmGCM, 32, 12)->Name("AES-256-GCM/ours");
BENCHMARK_CAPTURE(OpenSslCipher, aes256gcm, EVP_aes_256_gcm(), true)->Name("AES-256-GCM/openssl");
// cmGCM is passed for this cipher too, because OurCipher takes that mode as the sign to set the
// associated data and read the tag.
BENCHMARK_CAPTURE(OurChacha, chacha, TCipherMode::cmGCM, 32, 12)
    ->Name("ChaCha20-Poly1305/ours");
BENCHMARK_CAPTURE(OpenSslCipher, chacha, EVP_chacha20_poly1305(), true)->Name("ChaCha20-Poly1305/openssl");
BENCHMARK_CAPTURE(OurAes, aes128cbc, TCipherMode::cmCBC, 16, 16)->Name("AES-128-CBC/ours");
BENCHMARK_CAPTURE(OpenSslCipher, aes128cbc, EVP_aes_128_cbc(), false)->Name("AES-128-CBC/openssl");

// Collects bytes per second by algorithm and side, then prints the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const std::string name = run.benchmark_name();
      // "SHA-1/ours" splits into "SHA-1" and "ours". Later slashes stay in the second part, so a
      // name with a further suffix is stored but not found by Finalize. A name reported again
      // overwrites its earlier rate.
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      FRates[name.substr(0, slash)][name.substr(slash + 1)] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-20s %12s %12s %8s\n", "algorithm", "ours MB/s", "openssl MB/s", "ratio");
    for (const auto& [algorithm, sides] : FRates) {
      const auto ours = sides.find("ours"), theirs = sides.find("openssl");
      // A row needs both sides, so a filter that runs only one of them gives no row; the last test
      // also prevents division by zero.
      if (ours == sides.end() || theirs == sides.end() || theirs->second <= 0) continue;
      // Rates of 1.5e9 and 2.0e9 bytes per second print as 1500, 2000 and 0.75.
      std::printf("%-20s %12.0f %12.0f %8.2f\n", algorithm.c_str(), ours->second / 1e6, theirs->second / 1e6,
                  ours->second / theirs->second);
    }
  }

private:
  // Outer key is the algorithm, inner key the side. The ordered map makes the table rows come out
  // sorted by name.
  std::map<std::string, std::map<std::string, double>> FRates;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so whatever is left afterwards is an unknown
  // argument and ends the program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
