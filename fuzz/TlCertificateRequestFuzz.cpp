// A server's CertificateRequest as the client reads it: the first byte chooses the form
// (TLS 1.2, TLS 1.3 or TLS 1.0), the rest is the message body. Reading must end in a name
// list, no list, or an ETlError (the decode_error alert), never in a crash or another
// exception; a TLS 1.3 request's context is then echoed in a Certificate.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tests/tls/TlsLayerHarness.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/client/TlTLS13HandshakeLayer.h"
#include "tls/client/TlTLS1HandshakeLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  if (size < 1 || size > 0xFFFF) return 0;
  const int form = data[0] % 3;
  test::TLayers layers([form](THandshakeLayer& h) -> std::unique_ptr<THandshakeProtocolService> {
    constexpr auto end = TTlSSLConnectionEnd::ceClient;
    if (form == 0) return std::make_unique<TTls12HandshakeProtocol>(h, end);
    if (form == 1) return std::make_unique<TTls13HandshakeProtocol>(h, end);
    return std::make_unique<TTls10HandshakeProtocol>(h, end);
  });
  const size_t length = size - 1;
  TBytes message(4 + length);
  message[0] = 13;
  message[2] = static_cast<uint8_t>(length >> 8);
  message[3] = static_cast<uint8_t>(length);
  std::copy(data + 1, data + size, message.begin() + 4);
  THandshakeMessage in(message, 0);
  try {
    const auto names = layers.Service().ParseCertificateRequestMessage(in);
    if (names) {
      for (int32_t i = 0; i < names->Count(); ++i) (void)names->GetName(i)->ToString();
    }
    THandshakeMessage reply;
    reply.Init(TTlHandshakeType::htCertificate);
    const std::vector<TTlCertificate*> none;
    layers.Service().WriteCertificateMessage(reply, &none);
  } catch (const ETlError&) {
  }
  return 0;
}
