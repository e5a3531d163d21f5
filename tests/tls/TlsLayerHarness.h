// A handshake layer for tests of the record layer and the protocol services: it records
// what the record layer hands it, and the pipe's output can be drained as bytes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tls/client/TlLayers.h"
#include "tls/client/TlReceiveBuffer.h"
#include "tls/crypto/TlAlgorithmSupport.h"

namespace orv::test {

struct TDispatched {
  TTlContentType Type;
  TBytes Content;
};

class TTestHandshakeLayer : public THandshakeLayer {
public:
  using THandshakeLayer::THandshakeLayer;

  TTlSSLStatus ProcessMessage(TRecordMessage& record) override { return Take(record, TTlSSLStatus::ssOK); }
  TTlSSLStatus ProcessChangeCipherSpec(TRecordMessage& record) override {
    return Take(record, TTlSSLStatus::ssNoData);
  }
  TTlSSLStatus ProcessAlert(TRecordMessage& record) override {
    const TTlSSLStatus status = record.PlainLength == 2 && (*record.Plaintext)[record.Offset + 1] == 0
                                    ? TTlSSLStatus::ssClosed
                                    : TTlSSLStatus::ssOK;
    return Take(record, status);
  }
  void MakeClientHelloMessage() override {}
  void MakeShutdownMessage() override {}
  void MakeRenegotiateMessage() override { ++RenegotiateCalls; }
  [[nodiscard]] bool IsSessionTicketNegotiated() const override { return SessionTicket; }
  void InternalProcessMessage(THandshakeMessage&) override {}
  void ReplyToMessage(TTlHandshakeType) override {}

  std::vector<TDispatched> Dispatched;
  int RenegotiateCalls = 0;
  bool SessionTicket = false;

private:
  TTlSSLStatus Take(TRecordMessage& record, TTlSSLStatus status) {
    const uint8_t* p = record.Plaintext->data() + record.Offset;
    Dispatched.push_back({record.ContentType, TBytes(p, p + record.PlainLength)});
    return status;
  }
};

// A protocol service that only names its protocol version (all the record layer asks).
class TStubProtocolService : public THandshakeProtocolService {
public:
  TStubProtocolService(THandshakeLayer& h, TTlSSLProtocol protocol)
      : THandshakeProtocolService(h, TTlSSLConnectionEnd::ceClient), FProtocol(protocol) {}
  std::unique_ptr<TCipherSuite> InitializeCipherSuite(const TCipherDefinition&, TCipherPart) override {
    throw ETlError(TTlErrorCode::seInvalidInputArgs);
  }
  void MakeMasterSecret(const TBytes&, const TBytes&, const TBytes&) override {}
  void WriteFinishedMessage(THandshakeMessage&) override {}
  void VerifyFinishedMessage(const uint8_t*, int32_t, int32_t) override {}
  std::unique_ptr<THashAlgorithm> CreateHMACHash() override {
    return CipherFactory::CreateHash(TTlHashAlgorithm::haSHA256);
  }
  TTlSSLProtocol GetProtocol() const override { return FProtocol; }

private:
  TTlSSLProtocol FProtocol;
};

// A record layer with a test handshake layer whose service is made by makeService.
struct TLayers {
  explicit TLayers(const std::function<std::unique_ptr<THandshakeProtocolService>(THandshakeLayer&)>& makeService,
                   TRecordLayerSettings settings = {})
      : Record(settings, [makeService](TRecordLayer& r) {
          auto layer = std::make_unique<TTestHandshakeLayer>(r);
          if (makeService) layer->SetService(makeService(*layer));
          return layer;
        }) {}

  // The same with a stub service of the given protocol.
  explicit TLayers(TTlSSLProtocol protocol)
      : TLayers([protocol](THandshakeLayer& h) { return std::make_unique<TStubProtocolService>(h, protocol); }) {}

  [[nodiscard]] TTestHandshakeLayer& Handshake() { return static_cast<TTestHandshakeLayer&>(Record.HandshakeLayer()); }
  [[nodiscard]] THandshakeProtocolService& Service() { return *Handshake().Service; }

  // Everything queued in the pipe so far, taken out of it.
  TBytes Drain() {
    TBytes out;
    TTlReadResult result;
    if (!Record.OutPipe().Reader().TryRead(result) || !result.Buffer) return out;
    TTlSequencePosition pos = result.Buffer->GetStartPos();
    TTlMemoryRef memory;
    while (result.Buffer->TryGet(pos, memory)) out.insert(out.end(), memory.Begin(), memory.Begin() + memory.Length);
    Record.OutPipe().Reader().AdvanceTo(result.Buffer->GetEndPos());
    return out;
  }

  // Feeds bytes as received data and processes them.
  TTlSSLStatus Receive(const TBytes& bytes, int32_t& need) {
    In.CheckAndRealloc(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), In.Data.begin() + In.Count);
    In.Count += static_cast<int32_t>(bytes.size());
    return Record.ProcessMessage(In, Received, need);
  }
  TTlSSLStatus Receive(const TBytes& bytes) {
    int32_t need = 0;
    return Receive(bytes, need);
  }
  TBytes ReadApplicationData() {
    TBytes out(static_cast<size_t>(Received.GetDataLength()));
    const int32_t n = Received.Read(out.data(), 0, static_cast<int32_t>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

  TRecordLayer Record;
  TRecordMessage In;
  TReceiveBuffer Received{16384};
};

}  // namespace orv::test
