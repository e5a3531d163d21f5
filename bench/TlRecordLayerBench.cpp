// Record protection at 16 KiB records: our record layer (fragment, MAC or AEAD, encrypt in
// place in pipe memory, drained after each record) against OpenSSL's EVP doing the same
// cryptographic work for one record (AEAD seal with its AAD; HMAC then CBC encryption
// with an explicit IV). Compare the pairs: Ours/<suite> with Evp/<suite>.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/tls/TlRecordPeer.h"
#include "tests/tls/TlsLayerHarness.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlCipher.h"
#include "tls/crypto/TlHMAC.h"

namespace {

using namespace orv;

// Ours sends one full record per pass through a record layer that Install has given its keys, then
// empties the output pipe. EvpAead and EvpCbcSha256 do the matching cryptography directly with the
// test helpers. All of them count plaintext bytes only, so headers, tags, MACs and padding cost
// time but do not raise the throughput. 16384 bytes is the largest plaintext TLS 1.2 allows in one
// record, so a pass never splits into two.
constexpr int32_t kRecord = 16384;

enum TSuiteId { sAes128Gcm, sChaCha20Poly1305, sAes128CbcSha256 };

// Each case moves a keyed cipher into the record layer, which then owns it. The AEAD suites pass a
// null MAC because the cipher authenticates the record itself.
void Install(test::TLayers& layers, TSuiteId suite) {
  switch (suite) {
    case sAes128Gcm: {
      auto c = std::make_unique<TCipher_Rijndael>();
      c->SetMode(TCipherMode::cmGCM);
      c->SetKey(TBytes(16, 1));
      // TLS 1.2 fixes only 4 bytes of the 12-byte GCM nonce; the other 8 travel with each record.
      // ChaCha20-Poly1305 below takes all 12 from the key material.
      layers.Record.ChangeLocalState(std::move(c), TBytes(4, 2), nullptr);
      break;
    }
    case sChaCha20Poly1305: {
      auto c = std::make_unique<TCipher_Chacha20Poly1305>();
      c->SetMode(TCipherMode::cmGCM);
      c->SetKey(TBytes(32, 1));
      layers.Record.ChangeLocalState(std::move(c), TBytes(12, 2), nullptr);
      break;
    }
    case sAes128CbcSha256: {
      auto c = std::make_unique<TCipher_Rijndael>();
      c->SetMode(TCipherMode::cmCBC);
      c->SetKey(TBytes(16, 1));
      // The IV is empty because each TLS 1.2 CBC record carries its own.
      layers.Record.ChangeLocalState(
          std::move(c), {}, std::make_unique<THMAC>(CipherFactory::HashClass(TTlHashAlgorithm::haSHA256), TBytes(32, 3)));
      break;
    }
  }
}

void Ours(benchmark::State& state, TSuiteId suite) {
  test::TLayers layers(TTlSSLProtocol::spTls12);
  Install(layers, suite);
  const TBytes data(kRecord, 0x61);
  for (auto _ : state) {
    layers.Record.EncryptAndStore(data.data(), kRecord, TTlContentType::ctApplicationData);
    TTlReadResult result;
    layers.Record.OutPipe().Reader().TryRead(result);
    // Advancing to the end consumes the whole record. Without this, the output would pile up in
    // the pipe from pass to pass.
    layers.Record.OutPipe().Reader().AdvanceTo(result.Buffer->GetEndPos());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void EvpAead(benchmark::State& state, const EVP_CIPHER* cipher, size_t keyLength) {
  const test::TPeerBytes key(keyLength, 1), nonce(12, 2), aad(13, 4);
  const test::TPeerBytes data(kRecord, 0x61);
  for (auto _ : state) benchmark::DoNotOptimize(test::PeerSeal(cipher, key, nonce, aad, data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

void EvpCbcSha256(benchmark::State& state) {
  const test::TPeerBytes key(16, 1), macKey(32, 3), iv(16, 5);
  test::TPeerCipher cipher(EVP_aes_128_cbc(), key, iv, true);
  // The MAC covers 13 bytes of record information ahead of the data, so the plaintext starts at
  // offset 13.
  test::TPeerBytes macInput(13 + kRecord, 0x61);
  for (auto _ : state) {
    test::TPeerBytes plain(macInput.begin() + 13, macInput.end());
    const test::TPeerBytes mac = test::PeerHmac(EVP_sha256(), macKey, macInput);
    plain.insert(plain.end(), mac.begin(), mac.end());
    // Data and MAC make 16384 + 32 = 16416 bytes, already 1026 blocks. TLS still requires a
    // padding length byte, so a full block is added: 16 bytes of value 15, for 1027 blocks.
    plain.insert(plain.end(), 16, 15);
    cipher.SetIV(iv);
    benchmark::DoNotOptimize(cipher.Update(plain));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecord);
}

BENCHMARK_CAPTURE(Ours, Aes128Gcm, sAes128Gcm);
BENCHMARK_CAPTURE(EvpAead, Aes128Gcm, EVP_aes_128_gcm(), 16);
BENCHMARK_CAPTURE(Ours, ChaCha20Poly1305, sChaCha20Poly1305);
BENCHMARK_CAPTURE(EvpAead, ChaCha20Poly1305, EVP_chacha20_poly1305(), 32);
BENCHMARK_CAPTURE(Ours, Aes128CbcSha256, sAes128CbcSha256);
// The explicit name gives this benchmark the same suite suffix as its partner,
// Ours/Aes128CbcSha256.
BENCHMARK(EvpCbcSha256)->Name("EvpCbcSha256/Aes128CbcSha256");

}  // namespace
