// The server's side of a whole client handshake: the client runs in memory against a peer
// whose bytes after the ClientHello are the input. The first byte chooses the version the
// client offers (bit 0: TLS 1.3, else TLS 1.2) and whether records are handed over in
// pieces (bits 1 to 7: piece length, 0 for as much as asked); the rest is what the server
// sends. Every input must end in a completed handshake or an exception of the stack (an
// ETlError with or without an alert, the transport's "closed"), never in a crash, a hang
// or another exception.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tls/client/TlClientHandshakeLayer.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlSecureController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  if (size < 1) return 0;
  const bool tls13 = (data[0] & 1) != 0;
  const size_t piece = data[0] >> 1;
  std::vector<uint8_t> input(data + 1, data + size);
  size_t at = 0;

  // A client object supplies the hello extensions and suites a real connection offers.
  TTlSSLClient client;
  TTLSHelloExtensions serverExtensions;
  TTlSecurityOptions options;
  options.Protocols.Include(tls13 ? TTlSSLProtocol::spTls13 : TTlSSLProtocol::spTls12);
  options.SetCipherAlgorithms(client.GetCipherAlgorithms());
  options.ClientHelloExtensions = &client.ClientHelloExtensions();
  options.ServerHelloExtensions = &serverExtensions;
  // The chain is not validated (no root store work per input); the certificates are
  // still parsed and their keys used.
  options.TrustServerCertificate = true;
  try {
    TSecureController controller(options, TClientHandshakeLayer::Factory(options));
    // The peer echoes the legacy session id of the ClientHello it was sent, as a server
    // does, so that recorded ServerHellos fit the client's random id: the ClientHello's
    // record starts with 5 + 4 header bytes, the version and the random.
    constexpr size_t kIdAt = 5 + 4 + 2 + 32;
    bool echoed = false;
    controller.OnSendData = [&](const uint8_t* out, int32_t offset, int32_t count) {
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
  } catch (const Exception&) {
  }
  return 0;
}
