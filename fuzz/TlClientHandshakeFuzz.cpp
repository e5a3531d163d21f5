// The server's side of a whole client handshake: the client runs in memory against a peer
// whose bytes after the ClientHello are the input. The first byte chooses the version the
// client offers (bit 0: TLS 1.3, else TLS 1.2) and whether records are handed over in
// pieces (bits 1 to 7: piece length, 0 for as much as asked); the rest is what the server
// sends. Every input must end in a completed handshake or an exception of the stack (an
// ETlError with or without an alert, the transport's "closed"), never in a crash, a hang
// or another exception.
//
// The client is made repeatable: its random bytes come from a fixed generator restarted
// for every input, the clock is fixed (the link wraps time(), see links/), and the GREASE
// choices are pinned. So its ClientHello, random and key shares are the same in every run,
// and a server flight recorded against this client (TlClientHandshakeSeeds.py) decrypts
// and verifies on replay: mutations reach the encrypted TLS 1.3 messages, the TLS 1.2
// key-exchange signature and both Finished messages.
//
// Two environment variables serve the seed recorder and the corpus check:
// ORV_HANDSHAKE_SENT=<file> appends every byte the client sends to the file;
// ORV_HANDSHAKE_MUST_COMPLETE=1 aborts when an input does not complete the handshake.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "tls/client/TlClientHandshakeLayer.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/client/TlSecureController.h"
#include "tls/crypto/TlRNG.h"

// The fixed clock of the client random's first four bytes (January 2027).
extern "C" time_t __wrap_time(time_t* out) {
  const time_t fixed = 1800000000;
  if (out) *out = fixed;
  return fixed;
}

namespace {

// SplitMix64 over a counter: the same bytes in every run, never a secret.
class TFixedRandom : public orv::ITlRandom {
public:
  void Randomize(const orv::TBytes&) override {}
  void Random(orv::TBytes& buffer, int32_t offset, int32_t count) override { Random(buffer.data() + offset, count); }
  void Random(uint8_t* buffer, int32_t count) override {
    for (int32_t i = 0; i < count; ++i) {
      if (FLeft == 0) {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        FWord = z ^ (z >> 31);
        FLeft = 8;
      }
      buffer[i] = static_cast<uint8_t>(FWord);
      FWord >>= 8;
      --FLeft;
    }
  }

private:
  uint64_t FState = 0;
  uint64_t FWord = 0;
  int FLeft = 0;
};

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  if (size < 1) return 0;
  const bool tls13 = (data[0] & 1) != 0;
  const size_t piece = data[0] >> 1;
  std::vector<uint8_t> input(data + 1, data + size);
  size_t at = 0;

  SetGRandomForTesting(std::make_shared<TFixedRandom>());
  std::srand(1);  // the supported_groups GREASE position

  // A client object supplies the hello extensions and suites a real connection offers.
  TTlSSLClient client;
  client.ClientHelloExtensions().FindOrCreate<TTLSGreaseExtension>().TypeCode = 0x0A0A;
  TTLSHelloExtensions serverExtensions;
  TTlSecurityOptions options;
  options.Protocols.Include(tls13 ? TTlSSLProtocol::spTls13 : TTlSSLProtocol::spTls12);
  options.SetCipherAlgorithms(client.GetCipherAlgorithms());
  options.ClientHelloExtensions = &client.ClientHelloExtensions();
  options.ServerHelloExtensions = &serverExtensions;
  // The chain is not validated (no root store work per input); the certificates are
  // still parsed and their keys used.
  options.TrustServerCertificate = true;
  FILE* sent = nullptr;
  if (const char* path = std::getenv("ORV_HANDSHAKE_SENT"); path && *path) sent = std::fopen(path, "ab");
  bool completed = false;
  try {
    TSecureController controller(options, TClientHandshakeLayer::Factory(options));
    // The peer echoes the legacy session id of the ClientHello it was sent, as a server
    // does, so that ServerHellos recorded against another client random still fit: the
    // ClientHello's record starts with 5 + 4 header bytes, the version and the random.
    constexpr size_t kIdAt = 5 + 4 + 2 + 32;
    bool echoed = false;
    controller.OnSendData = [&](const uint8_t* out, int32_t offset, int32_t count) {
      if (sent) std::fwrite(out + offset, 1, static_cast<size_t>(count), sent);
      const uint8_t* hello = out + offset;
      if (echoed || count <= static_cast<int32_t>(kIdAt) || hello[0] != 22 || hello[5] != 1) return;
      echoed = true;
      const size_t length = hello[kIdAt];
      if (input.size() > kIdAt + length && kIdAt + 1 + length <= static_cast<size_t>(count) && input[0] == 22 &&
          input[5] == 2 && input[kIdAt] == length)
        std::memcpy(input.data() + kIdAt + 1, hello + kIdAt + 1, length);
    };
    controller.OnReceiveData = [&](uint8_t* buffer, int32_t offset, int32_t count, int32_t) -> int32_t {
      size_t n = std::min(static_cast<size_t>(count), input.size() - at);
      if (piece > 0) n = std::min(n, piece);
      if (n > 0) std::memcpy(buffer + offset, input.data() + at, n);
      at += n;
      return static_cast<int32_t>(n);
    };
    controller.StartTLS();
    completed = true;
  } catch (const Exception& e) {
    if (EnvSet("ORV_HANDSHAKE_MUST_COMPLETE")) std::fprintf(stderr, "handshake failed: %s\n", e.what());
  }
  if (sent) std::fclose(sent);
  if (!completed && EnvSet("ORV_HANDSHAKE_MUST_COMPLETE")) std::abort();
  return 0;
}
