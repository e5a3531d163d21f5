// The layers of one TLS connection: the record layer (framing, protection and dispatch of
// records), the side-independent base of the handshake layer (reassembly of handshake
// messages from records, alerts and shutdown, negotiation state, randoms, session), and
// the protocol service base that keeps the transcript and the master secret across a
// change of protocol version.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Base.Thread.h"
#include "tls/client/TlPipe.h"
#include "tls/client/TlSSLMessages.h"
#include "tls/client/TlSSLTypes.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHashAlgorithm.h"
#include "tls/crypto/TlRNG.h"
#include "tls/crypto/TlSymmetricAlgorithm.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

class TReceiveBuffer;
class TRecordLayer;
class THandshakeProtocolService;
class TCipherSuite;
class TTlCertificate;
class TTlDistinguishedNameList;
struct TCipherDefinition;

// Raised after an alert was queued; carries the error code of the failure and its text.
class ETlAlertError : public ETlError {
public:
  ETlAlertError(TTlAlertDescription alert, TTlErrorCode code) : ETlError(code), Alert(alert) {}
  // A message of its own where the code's text would not say what is wrong.
  ETlAlertError(TTlAlertDescription alert, TTlErrorCode code, std::string message)
      : ETlError(std::move(message), code), Alert(alert) {}
  TTlAlertDescription Alert;
};

// ---- Handshake layer (the part the record layer and the protocol services use) ----------

class THandshakeLayer {
public:
  explicit THandshakeLayer(TRecordLayer& recordLayer);
  virtual ~THandshakeLayer();
  THandshakeLayer(const THandshakeLayer&) = delete;
  THandshakeLayer& operator=(const THandshakeLayer&) = delete;

  // The record layer's dispatch targets; the record's content lies in
  // *Record.Plaintext from Record.Offset, Record.PlainLength bytes.
  //
  // Handshake records: messages are reassembled from records (a message may be split over
  // records and a record may hold several) and each complete one goes to
  // InternalProcessMessage, then into the transcript (all but HelloRequest, KeyUpdate and
  // TLS 1.3 tickets), then to ReplyToMessage. A message after which the peer's keys change
  // must end its record (RFC 8446 section 5.1), else unexpected_message. An empty record,
  // or a message announcing more than 256 KiB, is malformed: decode_error. Runs under the
  // record layer's writer lock, so that replies go out in order.
  virtual TTlSSLStatus ProcessMessage(TRecordMessage& record);
  virtual TTlSSLStatus ProcessChangeCipherSpec(TRecordMessage& record) = 0;
  // An alert: anything but two bytes is malformed (decode_error); a fatal alert, and in
  // TLS 1.3 every alert but close_notify and user_canceled, raises ETlError seFailureAlert
  // with the description; close_notify settles the shutdown state, is answered once, and
  // gives ssClosed; other warnings go to ProcessWarningAlert, and one warning more than
  // kTlMaxWarningAlerts in a handshake ends it with unexpected_message.
  virtual TTlSSLStatus ProcessAlert(TRecordMessage& record);
  virtual void MakeClientHelloMessage() = 0;
  // Queues close_notify unless it was sent already.
  virtual void MakeShutdownMessage();
  virtual void MakeRenegotiateMessage() = 0;
  // Whether the server's hello extensions hold session_ticket (then the master secret
  // goes into the session information).
  [[nodiscard]] virtual bool IsSessionTicketNegotiated() const { return false; }

  // Queues a two-byte alert record (warning level for the certificate findings,
  // user_canceled and no_renegotiation, fatal otherwise) and raises ETlAlertError with
  // code. Never returns. When the alert itself cannot be queued (the failure lies in
  // queuing), the error is raised all the same.
  [[noreturn]] void SendAlert(TTlAlertDescription description, TTlErrorCode code);
  // The same, with a message of its own instead of the code's text.
  [[noreturn]] void SendAlert(TTlAlertDescription description, TTlErrorCode code, std::string message);

  [[nodiscard]] TTlSSLProtocol GetProtocol() const;
  // The type of the last message processed, or a shutdown state; under the state lock, as
  // the shutdown states may be set by a background receive.
  [[nodiscard]] TTlHandshakeType GetLastMessageType() const {
    std::lock_guard lock(StateLock);
    return LastMessageType;
  }
  // Frees the current service, keeps s and records its protocol in the session.
  void SetService(std::unique_ptr<THandshakeProtocolService> s);
  [[nodiscard]] THandshakeProtocolService* GetService() const { return Service.get(); }
  [[nodiscard]] bool GetIsNegotiating() const { return IsNegotiating; }
  // When the value changes: stores it and resets (True) or sets (False) the record
  // layer's negotiation event.
  void SetIsNegotiating(bool value);

  TRecordLayer& RecordLayer;
  std::unique_ptr<THandshakeProtocolService> Service;
  std::unique_ptr<TTlSSLSessionInfo> SessionInfo;
  TBytes Randoms;  // client random (0..31), server random (32..63)
  // Read by writers on other threads while a background receive runs a renegotiation.
  std::atomic<bool> IsNegotiating{true};
  bool ExtendedMasterSecretUsed = false;
  std::atomic<bool> RenegotiationPending{false};
  // From a renegotiating ClientHello until that handshake's Finished: records of the
  // current keys, application data among them, still arrive.
  std::atomic<bool> Renegotiating{false};

protected:
  // One complete received message: the check that the state allows it, and its
  // processing.
  virtual void InternalProcessMessage(THandshakeMessage& message) = 0;
  // The answer after a processed message.
  virtual void ReplyToMessage(TTlHandshakeType type) = 0;
  // A warning alert other than close_notify: ignored (ssOK) unless the side knows it.
  virtual TTlSSLStatus ProcessWarningAlert(uint8_t description) {
    (void)description;
    return TTlSSLStatus::ssOK;
  }

  // Warning alerts received during the current handshake.
  int32_t WarningAlerts = 0;
  // Guards the shutdown states of LastMessageType.
  mutable TCriticalSection StateLock;
  // The start of a handshake message that continues in the next record.
  TBytes Fragment;
  int32_t FragmentLength = 0;
  TTlHandshakeType LastMessageType = TTlHandshakeType::htUnknown;

private:
  bool FSendingAlert = false;
};

// Creates the handshake layer of a record layer (the client's, or a test's).
using THandshakeLayerClass = std::function<std::unique_ptr<THandshakeLayer>(TRecordLayer& recordLayer)>;

// ---- Protocol service --------------------------------------------------------------------

class THandshakeProtocolService {
public:
  THandshakeProtocolService(THandshakeLayer& handshakeLayer, TTlSSLConnectionEnd entity);
  // Takes over the old service's handshake layer, transcript and master secret (the old
  // service is left without them); the transcript hash is not carried over.
  THandshakeProtocolService(THandshakeProtocolService* oldService, TTlSSLConnectionEnd entity);
  virtual ~THandshakeProtocolService();
  THandshakeProtocolService(const THandshakeProtocolService&) = delete;
  THandshakeProtocolService& operator=(const THandshakeProtocolService&) = delete;

  virtual void TranscriptClientHello1Hash() {}
  [[nodiscard]] virtual std::unique_ptr<TCipherSuite> InitializeCipherSuite(const TCipherDefinition& definition,
                                                                            TCipherPart part) = 0;
  virtual void CreateClientHello1Hash() {}
  virtual void MakeEarlySecret(const TBytes& psk) { (void)psk; }
  virtual void MakeHandshakeTrafficSecret(const TBytes& sharedSecret) { (void)sharedSecret; }
  virtual void MakeApplicationTrafficSecret() {}
  virtual void MakeResumptionMasterSecret() {}
  virtual void UpdateClientApplicationTrafficSecret() {}
  virtual void UpdateServerApplicationTrafficSecret() {}
  // The PRF derivation of the version: sets MasterSecret.
  virtual void MakeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const TBytes& label) = 0;
  // A CertificateRequest as TLS 1.0 to 1.2 send it: the certificate types, the signature
  // algorithms (ReadSignatureAndHash) and the acceptable issuers. Nothing when no type is
  // rsa_sign (1) or ecdsa_sign (64); anything malformed: alert decode_error,
  // seInvalidMessage.
  [[nodiscard]] virtual std::unique_ptr<TTlDistinguishedNameList> ParseCertificateRequestMessage(
      THandshakeMessage& message);
  virtual void WriteSignatureAndHash(THandshakeMessage& message) { (void)message; }
  virtual void ReadSignatureAndHash(THandshakeMessage& message) { (void)message; }
  // The own Certificate message: the DER of every certificate with a 24-bit length inside a
  // 24-bit list length (nullptr: an empty list; nullptr entries are skipped).
  virtual void WriteCertificateMessage(THandshakeMessage& message, const std::vector<TTlCertificate*>* list);
  // The own CertificateVerify, signed with the certificate's private key; here the TLS 1.0
  // and 1.1 form: RSA over MD5 || SHA-1 of the transcript without DigestInfo, ECDSA over
  // SHA-1 of the transcript (RFC 4492 section 5.8). No certificate: ETlError
  // seInvalidInputArgs.
  virtual void WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate);
  virtual void WriteFinishedMessage(THandshakeMessage& message) = 0;
  virtual void VerifyFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) = 0;
  // The TLS 1.2 NewSessionTicket: lifetime and ticket; the master secret goes into the
  // session.
  virtual void ParseNewSessionTicketMessage(THandshakeMessage& message, TTlSSLSessionInfo& sessionInfo);
  virtual void WriteBinderKey(THandshakeMessage& message, const TBytes& resumptionSecret, const TBytes& nonce) {
    (void)message, (void)resumptionSecret, (void)nonce;
  }
  // A new object of the transcript hash of the version.
  [[nodiscard]] virtual std::unique_ptr<THashAlgorithm> CreateHMACHash() = 0;
  [[nodiscard]] virtual TTlSSLProtocol GetProtocol() const = 0;

  // Zeroes and empties the transcript and the master secret.
  void Clear();
  [[nodiscard]] TTlSSLCipherAlgorithm GetCipherAlgorithm() const;
  void SetMasterSecret(const TBytes& value);
  [[nodiscard]] const TBytes& GetMasterSecret() const { return MasterSecret; }
  // Appends the message's header and body to the transcript.
  void StoreNegotiationData(const THandshakeMessage& message);
  void StoreNegotiationData(const uint8_t* buf, int32_t offset, int32_t count);
  // The hash of the whole transcript, computed at most once per transcript length.
  [[nodiscard]] TBytes TranscriptHash();
  // The TLS 1.0 to 1.2 master secret: with the extended master secret the seed is the
  // transcript hash and the label "extended master secret" (RFC 7627), else the randoms
  // and "master secret". The session keeps a copy when it can be resumed.
  void MakeMasterSecret(const TBytes& preMasterSecret);

  [[nodiscard]] const uint8_t* TranscriptData() const { return Transcript.data(); }
  [[nodiscard]] int32_t GetTranscriptLength() const { return TranscriptLength; }
  // How many times the transcript was hashed (the hash is cached per length).
  [[nodiscard]] int32_t TranscriptHashCount() const { return FHashCount; }
  // Cuts the transcript back to its first length bytes (a length taken earlier) and drops
  // the cached hash.
  void TruncateTranscript(int32_t length);

  THandshakeLayer* HandshakeLayer;
  TTlSSLConnectionEnd Entity;

protected:
  // Replaces the transcript by one message (the TLS 1.3 message_hash after a
  // HelloRetryRequest).
  void ResetTranscript();
  // A DistinguishedName list (RFC 5246 section 7.4.4: 16-bit total, then each DER name
  // with a 16-bit length) appended to names. A name running past the data: alert
  // decode_error, seInvalidMessage.
  void ReadDistinguishedNames(THandshakeMessage& message, TTlDistinguishedNameList& names);

  TBytes Transcript;
  int32_t TranscriptLength = 0;
  int32_t HashedLength = -1;
  TBytes TranscriptHashValue;
  TBytes MasterSecret;
  std::unique_ptr<THashAlgorithm> TranscriptHasher;

private:
  int32_t FHashCount = 0;
};

// ---- Record layer ------------------------------------------------------------------------

// The option values the record layer reads.
struct TRecordLayerSettings {
  TTlSSLConnectionEnd ConnectionEnd = TTlSSLConnectionEnd::ceClient;
  // The options allow a client to start a renegotiation (or TLS 1.3 key update) when the
  // sequence numbers grow large.
  bool AllowClientRenegotiation = false;
};

class TRecordLayer {
public:
  static constexpr int32_t kMaxPlaintext = 16384;

  // The process-wide random generator must exist (else Exception "Internal Error");
  // finally the handshake layer is created.
  TRecordLayer(const TRecordLayerSettings& settings, THandshakeLayerClass handshakeLayerClass);
  ~TRecordLayer();
  TRecordLayer(const TRecordLayer&) = delete;
  TRecordLayer& operator=(const TRecordLayer&) = delete;

  // Holding both locks: back to plaintext with a new handshake layer.
  void Reinitialize();
  // Install new keys for one direction; the record layer owns cipher and hmac. A missing
  // cipher: ETlError seInvalidInputArgs. For AEAD ciphers iv is the fixed part of the
  // nonce (4 to 12 bytes).
  void ChangeLocalState(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv, std::unique_ptr<THMAC> hmac);
  void ChangeRemoteState(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv, std::unique_ptr<THMAC> hmac);

  // Fragments data into records of at most MaxFragment bytes, protects them and queues
  // them in the pipe (a count of 0 queues one empty record).
  void EncryptAndStore(const uint8_t* data, int32_t count, TTlContentType contentType);
  // A finished handshake message (header and body) as one handshake record sequence.
  void EncryptAndStoreMessage(const THandshakeMessage& message);
  // Processes every complete record from record.Offset to record.Count. need is how many
  // more bytes the next record needs (0 when none are missing).
  TTlSSLStatus ProcessMessage(TRecordMessage& record, TReceiveBuffer& receiveBuffer, int32_t& need);

  void CreateClientHelloControlBytes();
  void CreateShutdownControlBytes();

  void LockWriter() { FWriterLock.lock(); }
  void UnlockWriter() { FWriterLock.unlock(); }
  void LockReader() { FReaderLock.lock(); }
  void UnlockReader() { FReaderLock.unlock(); }
  [[nodiscard]] TCriticalSection& WriterLock() { return FWriterLock; }
  [[nodiscard]] TCriticalSection& ReaderLock() { return FReaderLock; }

  [[nodiscard]] bool GetIsNegotiating() const;
  void SetIsNegotiating(bool value);

  [[nodiscard]] THandshakeLayer& HandshakeLayer() const { return *FHandshakeLayer; }
  [[nodiscard]] TTlPipe& OutPipe() { return *FOutPipe; }
  [[nodiscard]] TEvent& NegotiationEvent() { return FNegotiationEvent; }
  [[nodiscard]] const TRecordLayerSettings& Settings() const { return FSettings; }
  [[nodiscard]] const TSymmetricAlgorithm* LocalCipher() const { return FLocal.Cipher.get(); }
  [[nodiscard]] const TSymmetricAlgorithm* RemoteCipher() const { return FRemote.Cipher.get(); }
  // How many times the remote keys were changed; the handshake layer compares it around a
  // message to find a key change that the rest of a record must not span.
  [[nodiscard]] uint32_t RemoteKeyChanges() const { return FRemoteKeyChanges; }

  // The time by which the running handshake must be done (none: no limit). Checked between
  // records and around every handshake message, so that work a peer causes stops at the
  // time-out instead of running on after it.
  void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
  // ETlError seTimeoutSession once the deadline has passed.
  void CheckDeadline() const;

  // Set while a StartTLS waits for its handshake: what comes with the handshake's last
  // flight is still processed within it.
  bool InStartTLS = false;
  int32_t MaxExpansion = 2048;
  int32_t MaxFragment = kMaxPlaintext;
  uint64_t RemoteSequence = 0;
  uint64_t LocalSequence = 0;
  // Past this many records under one set of keys a side that may renegotiate asks for new
  // keys; while its request is pending, 20 more received records are tolerated.
  std::atomic<uint64_t> RenegotiationRecords{16777216};  // 2^24

private:
  // The keys and buffers of one direction; no cipher means plaintext.
  struct TCipherState {
    std::unique_ptr<TSymmetricAlgorithm> Cipher;
    std::unique_ptr<THMAC> HMAC;
    TBytes IV;   // AEAD: the 12-byte nonce base; CBC: a block for explicit IVs
    TBytes AAD;  // 13 bytes, or 5 in TLS 1.3
    TBytes MAC;  // incoming: the MAC found in a record
    bool XorNonce12 = false;  // ChaCha20-Poly1305: the nonce is IV xor sequence in TLS 1.2 too
    void Reset();
  };

  void ChangeState(TCipherState& state, std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                   std::unique_ptr<THMAC> hmac, bool local);
  void Wrap(const uint8_t* data, int32_t count, TTlSSLProtocol protocol);
  // Unwraps the record whose header is at record.Offset (body length record.RecordLength):
  // sets Offset and PlainLength to the content and ContentType to the (inner) type.
  void Unwrap(TRecordMessage& record, TTlSSLProtocol protocol);
  [[noreturn]] void Alert(TTlAlertDescription description, TTlErrorCode code);

  TRecordLayerSettings FSettings;
  THandshakeLayerClass FHandshakeLayerClass;
  std::shared_ptr<ITlRandom> FRandom;
  std::unique_ptr<TTlPipe> FOutPipe;
  TCipherState FLocal;
  TCipherState FRemote;
  uint32_t FRemoteKeyChanges = 0;
  std::unique_ptr<THandshakeLayer> FHandshakeLayer;
  TRecordMessageInfo FRecordInfo;
  // Records processed since the layer started (or restarted): the first one tells whether
  // the peer speaks TLS at all.
  uint64_t FRecordsReceived = 0;
  // Nanoseconds of the steady clock, 0 for none; read by a background receive as well.
  std::atomic<int64_t> FDeadline{0};
  TCriticalSection FWriterLock;
  TCriticalSection FReaderLock;
  // Set while no negotiation runs; a new handshake layer starts negotiating.
  TEvent FNegotiationEvent{true, false};
};

}  // namespace orv
