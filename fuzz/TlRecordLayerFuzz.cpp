// Received records of every protection class: the first byte chooses the protocol and the
// keys of the incoming direction (none, CBC-SHA256, RC4-SHA, TLS 1.2 AES-GCM, TLS 1.2
// ChaCha20-Poly1305, TLS 1.3 AES-GCM), the second how the rest is cut into receives. Every
// input must end in processed records, a request for more bytes or an ETlError (the
// alerts), never in a crash or another exception. Handshake records are also read as
// handshake messages, whose readers must stay inside the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/tls/TlsLayerHarness.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlCipher.h"

namespace {

using namespace orv;

std::unique_ptr<TSymmetricAlgorithm> Keyed(std::unique_ptr<TSymmetricAlgorithm> c, TCipherMode mode, size_t keyLength) {
  c->SetMode(mode);
  c->SetKey(TBytes(keyLength, 0x11));
  return c;
}

void ReadMessages(const test::TDispatched& record) {
  size_t at = 0;
  while (at + 4 <= record.Content.size()) {
    try {
      THandshakeMessage m(record.Content, static_cast<int32_t>(at));
      while (m.RestCount() > 0) {
        const uint8_t n = m.ReadInt8();
        (void)m.Read(n % 8);
        if (m.RestCount() >= 2) (void)m.ReadInt16();
      }
      at = static_cast<size_t>(m.Length);
    } catch (const ETlError&) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int config = (data[0] & 0x7F) % 6;
  const size_t chunk = 1 + data[1] * 64;
  static const TTlSSLProtocol kProtocols[] = {TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls12,
                                              TTlSSLProtocol::spTls1,  TTlSSLProtocol::spTls12,
                                              TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls13};
  const TTlSSLProtocol protocol = kProtocols[config];
  test::TLayers layers(protocol);
  layers.Handshake().SetIsNegotiating((data[0] & 0x80) != 0);
  TRecordLayer& r = layers.Record;
  switch (config) {
    case 1:
      r.ChangeRemoteState(Keyed(std::make_unique<TCipher_Rijndael>(), TCipherMode::cmCBC, 16), {},
                          std::make_unique<THMAC>(CipherFactory::HashClass(TTlHashAlgorithm::haSHA256), TBytes(32, 0x33)));
      break;
    case 2:
      r.ChangeRemoteState(Keyed(std::make_unique<TCipher_RC4>(), TCipherMode::cmECB, 16), {},
                          std::make_unique<THMAC>(CipherFactory::HashClass(TTlHashAlgorithm::haSHA1), TBytes(20, 0x33)));
      break;
    case 3:
      r.ChangeRemoteState(Keyed(std::make_unique<TCipher_Rijndael>(), TCipherMode::cmGCM, 16), TBytes(4, 0x22), nullptr);
      break;
    case 4:
      r.ChangeRemoteState(Keyed(std::make_unique<TCipher_Chacha20Poly1305>(), TCipherMode::cmGCM, 32), TBytes(12, 0x22),
                          nullptr);
      break;
    case 5:
      r.ChangeRemoteState(Keyed(std::make_unique<TCipher_Rijndael>(), TCipherMode::cmGCM, 16), TBytes(12, 0x22), nullptr);
      break;
    default: break;
  }
  try {
    for (size_t at = 2; at < size; at += chunk) {
      const size_t n = std::min(chunk, size - at);
      int32_t need = 0;
      const TTlSSLStatus status = layers.Receive(TBytes(data + at, data + at + n), need);
      if (need < 0 || layers.In.Offset > layers.In.Count) std::abort();
      if (status == TTlSSLStatus::ssClosed) break;
    }
  } catch (const ETlError&) {
    // A protocol failure: the alert was queued and the error raised, as it must be.
  }
  for (const auto& record : layers.Handshake().Dispatched) {
    if (record.Content.size() > 16384) std::abort();
    if (record.Type == TTlContentType::ctHandshake) ReadMessages(record);
  }
  (void)layers.ReadApplicationData();
  (void)layers.Drain();
  return 0;
}
