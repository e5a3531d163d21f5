/*
 * Carries the bytes of a TLS connection between the wire and the handshake logic. Incoming data
 * runs through TRecordLayer::ProcessMessage, which unwraps record after record and passes the
 * content to the receive buffer or the handshake layer; that layer joins fragments into messages,
 * calls the derived class's handlers and keeps the transcript in the protocol service. Outgoing
 * data is cut up by EncryptAndStore, protected by Wrap and flushed to the out pipe. Each direction
 * has its own cipher state and a sequence number that restarts at 0 with new keys. SendAlert
 * queues an alert and then throws, so nothing after a call to it runs.
 */
#include "tls/client/TlLayers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlReceiveBuffer.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/crypto/TlCipher.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlLimits.h"

namespace orv {

namespace {

// The length of the AEAD tag that Wrap appends and Unwrap expects at the end of a record, the same
// for AES-GCM and ChaCha20-Poly1305.
constexpr int32_t kTagSize = 16;

bool IsTls13(TTlSSLProtocol p) { return p == TTlSSLProtocol::spTls13; }

// Alerts about certificates and the user's decisions are warnings; everything else ends
// the connection.
bool IsWarningAlert(TTlAlertDescription d) {
  switch (d) {
    case TTlAlertDescription::adBadCertificate:
    case TTlAlertDescription::adUnsupportedCertificate:
    case TTlAlertDescription::adCertificateRevoked:
    case TTlAlertDescription::adCertificateExpired:
    case TTlAlertDescription::adCertificateUnknown:
    case TTlAlertDescription::adUserCanceled:
    case TTlAlertDescription::adNoRenegotiation: return true;
    default: return false;
  }
}

// The nonce of TLS 1.3 and of ChaCha20-Poly1305: the IV with its last 8 bytes
// exclusive-ored with the sequence number.
void XorNonce(const TBytes& iv, uint64_t sequence, uint8_t nonce[12]) {
  // The IV must hold at least 12 bytes; ChangeState allocates exactly that for AEAD ciphers.
  std::memcpy(nonce, iv.data(), 12);
  // The lowest byte of the sequence lands on the last nonce byte. Sequence 258 (0x0102) changes
  // nonce[11] by 0x02 and nonce[10] by 0x01, and bytes 0 to 3 stay those of the IV.
  for (int i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<uint8_t>(sequence >> (8 * i));
}

void PutSequence(uint64_t sequence, uint8_t* p) { PutUInt64BE(sequence, p); }

}  // namespace

// ---- THandshakeLayer -------------------------------------------------------------------

THandshakeLayer::THandshakeLayer(TRecordLayer& recordLayer)
    : RecordLayer(recordLayer), SessionInfo(std::make_unique<TTlSSLSessionInfo>()), Randoms(64, 0), Fragment(32768) {}

THandshakeLayer::~THandshakeLayer() {
  Service.reset();
  SecureZero(Randoms.data(), Randoms.size());
}

void THandshakeLayer::SendAlert(TTlAlertDescription description, TTlErrorCode code) {
  SendAlert(description, code, std::string(ErrorMessage(code)));
}

// Does not return: whether or not the alert could be queued, the call ends in an ETlAlertError
// with the caller's description and code.
void THandshakeLayer::SendAlert(TTlAlertDescription description, TTlErrorCode code, std::string message) {
  // Queuing the alert can itself fail in Wrap, which calls back into SendAlert. The flag makes
  // that inner call skip the queuing and just throw; the catch below swallows its error and the
  // outer one is reported. Without it the two would call each other endlessly.
  if (!FSendingAlert) {
    FSendingAlert = true;
    try {
      const uint8_t alert[2] = {ALERT_LEVEL_CODES[IsWarningAlert(description) ? 0 : 1],
                                AlertDescriptionCode(description)};
      RecordLayer.EncryptAndStore(alert, 2, TTlContentType::ctAlert);
    } catch (...) {
      // The failure being reported may lie in queuing records; the error is what counts.
    }
    FSendingAlert = false;
  }
  throw ETlAlertError(description, code, std::move(message));
}

// Splits the handshake bytes of a record into messages and processes the complete ones in order.
// What is left over stays in Fragment, with its length in FragmentLength, and is continued by the
// next handshake record. A record can thus hold several messages, and a message can span several
// records.
TTlSSLStatus THandshakeLayer::ProcessMessage(TRecordMessage& record) {
  using AD = TTlAlertDescription;
  using EC = TTlErrorCode;
  using HT = TTlHandshakeType;
  if (record.PlainLength == 0) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  std::lock_guard lock(RecordLayer.WriterLock());
  TBytes local;
  const TBytes* buf;
  int32_t pos, end;
  // With a message begun earlier, the new bytes are appended to it and parsing restarts at the
  // beginning of Fragment; otherwise the record is parsed where it lies, without a copy.
  if (FragmentLength > 0) {
    if (static_cast<size_t>(FragmentLength + record.PlainLength) > Fragment.size())
      Fragment.resize(static_cast<size_t>(FragmentLength + record.PlainLength));
    std::memcpy(Fragment.data() + FragmentLength, record.Plaintext->data() + record.Offset,
                static_cast<size_t>(record.PlainLength));
    buf = &Fragment;
    pos = 0;
    end = FragmentLength + record.PlainLength;
  } else {
    buf = record.Plaintext;
    pos = record.Offset;
    end = record.Offset + record.PlainLength;
  }
  // A message is read from a copy bounded by its own length, so a length field cannot
  // lead a reader past it.
  while (end - pos >= 4) {
    // The header is one type byte and a 24-bit big-endian length of the body. Bytes 0B 00 01 00
    // announce a body of 256 bytes, so 260 bytes must be there before the message is handled.
    const int32_t bodyLength = ((*buf)[pos + 1] << 16) | ((*buf)[pos + 2] << 8) | (*buf)[pos + 3];
    if (bodyLength > end - pos - 4) {
      // A message longer than any this client accepts is refused rather than buffered.
      if (bodyLength > kTlMaxHandshakeMessageBytes) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
      break;
    }
    local.assign(buf->begin() + pos, buf->begin() + pos + 4 + bodyLength);
    THandshakeMessage message(local, 0);
    const HT type = TTlLayersHelper::FindHandshakeType((*buf)[pos]);
    message.MessageType = type;
    const uint32_t keysBefore = RecordLayer.RemoteKeyChanges();
    // A message and the answer to it may each cost public-key operations: neither starts
    // once the handshake's time is up.
    RecordLayer.CheckDeadline();
    // The order matters. The handler runs before the message enters the transcript, so a Finished
    // or a CertificateVerify is checked against the messages before it. The reply comes after the
    // message is stored, so that the client's own hashes include it.
    InternalProcessMessage(message);
    LastMessageType = type;
    // TLS 1.3 tickets come after the handshake and belong to no transcript (a
    // post-handshake authentication signs the handshake's context, RFC 8446 section 4.4).
    const bool tls13Ticket = type == HT::htNewSessionTicket && GetProtocol() == TTlSSLProtocol::spTls13;
    // HelloRequest and KeyUpdate do not count for the handshake hashes either. Service is used
    // without a check, so the handler of the first message must have left one in place.
    if (type != HT::htHelloRequest && type != HT::htKeyUpdate && !tls13Ticket) Service->StoreNegotiationData(message);
    RecordLayer.CheckDeadline();
    ReplyToMessage(type);
    pos += 4 + bodyLength;
    // What follows a key change was protected under the new keys, so it cannot share a
    // record with the message that changed them.
    if (RecordLayer.RemoteKeyChanges() != keysBefore && pos < end)
      SendAlert(AD::adUnexpectedMessage, EC::seUnexpectedPacketType);
  }
  const int32_t rest = end - pos;
  // A message that is still incomplete stays where it is: moving it for every record that
  // adds a byte to it would cost its length each time.
  if (rest > 0 && (buf != &Fragment || pos != 0)) {
    if (static_cast<size_t>(rest) > Fragment.size()) Fragment.resize(static_cast<size_t>(rest));
    std::memmove(Fragment.data(), buf->data() + pos, static_cast<size_t>(rest));
  }
  FragmentLength = rest;
  return TTlSSLStatus::ssOK;
}

// Ends the connection on a fatal alert by throwing, passes other warnings to ProcessWarningAlert,
// and answers close_notify (description 0) unless this side has already sent its own. ssClosed
// makes the record loop stop reading.
TTlSSLStatus THandshakeLayer::ProcessAlert(TRecordMessage& record) {
  using HT = TTlHandshakeType;
  if (record.PlainLength != 2) SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
  const uint8_t level = (*record.Plaintext)[record.Offset];
  const uint8_t description = (*record.Plaintext)[record.Offset + 1];
  // In TLS 1.3 every alert but close_notify and user_canceled ends the connection,
  // whatever level the peer gave it (RFC 8446 section 6).
  const bool tls13Error = GetProtocol() == TTlSSLProtocol::spTls13 && description != 0 && description != 90;
  // No alert is sent back here: the peer has already given up, so only the error goes to the
  // caller.
  if (level == 2 || tls13Error)
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seFailureAlert), {static_cast<int32_t>(description)},
                              TTlErrorCode::seFailureAlert);
  if (description != 0) {
    // Warnings cost nothing to send: a peer that keeps sending them would hold the
    // handshake until its time-out.
    if (IsNegotiating && ++WarningAlerts > kTlMaxWarningAlerts)
      SendAlert(TTlAlertDescription::adUnexpectedMessage, TTlErrorCode::seUnexpectedPacketType);
    return ProcessWarningAlert(description);
  }
  bool reply = false;
  {
    std::lock_guard lock(StateLock);
    // When this side's close_notify is already out, the peer's completes the exchange. Otherwise
    // the state becomes htShutdownReceived, and MakeShutdownMessage turns it into
    // htShutdownComplete while sending the answer.
    if (LastMessageType == HT::htShutdownSent || LastMessageType == HT::htShutdownComplete) {
      LastMessageType = HT::htShutdownComplete;
    } else {
      LastMessageType = HT::htShutdownReceived;
      reply = true;
    }
  }
  if (reply) MakeShutdownMessage();
  return TTlSSLStatus::ssClosed;
}

// Sends close_notify at most once for a shutdown: the state is checked and changed in one step
// under StateLock, so of two concurrent callers only one goes on. The lock is released before the
// record is queued, so it is not held while waiting for the writer lock.
void THandshakeLayer::MakeShutdownMessage() {
  using HT = TTlHandshakeType;
  {
    std::lock_guard lock(StateLock);
    if (LastMessageType == HT::htShutdownSent || LastMessageType == HT::htShutdownComplete) return;
    LastMessageType = LastMessageType == HT::htShutdownReceived ? HT::htShutdownComplete : HT::htShutdownSent;
  }
  const uint8_t alert[2] = {1, 0};
  RecordLayer.EncryptAndStore(alert, 2, TTlContentType::ctAlert);
}

// The service decides once there is one; until then the version noted in SessionInfo applies. Key
// installation and record protection both branch on this value, so the service must be in place
// before keys are set.
TTlSSLProtocol THandshakeLayer::GetProtocol() const {
  return Service ? Service->GetProtocol() : SessionInfo->Protocol;
}

// The version is copied to SessionInfo so that GetProtocol gives the same answer if the service is
// later removed; setting nullptr leaves the last version standing.
void THandshakeLayer::SetService(std::unique_ptr<THandshakeProtocolService> s) {
  Service = std::move(s);
  if (Service) SessionInfo->Protocol = Service->GetProtocol();
}

// Keeps the negotiation event in step with the flag: reset while a handshake runs, set when it is
// over, which releases whoever waits for it. Setting the value it already has does nothing. The
// count of warning alerts restarts at the end, so a later renegotiation has its full allowance.
void THandshakeLayer::SetIsNegotiating(bool value) {
  if (value == IsNegotiating) return;
  IsNegotiating = value;
  if (!value) WarningAlerts = 0;
  if (value)
    RecordLayer.NegotiationEvent().ResetEvent();
  else
    RecordLayer.NegotiationEvent().SetEvent();
}

// ---- THandshakeProtocolService ----------------------------------------------------------

THandshakeProtocolService::THandshakeProtocolService(THandshakeLayer& handshakeLayer, TTlSSLConnectionEnd entity)
    : HandshakeLayer(&handshakeLayer), Entity(entity) {}

// Takes over the handshake in progress from another service, as when the service changes after
// messages were already recorded. Transcript and master secret are moved, not copied, and the old
// service is left empty, so its destructor has nothing of them to wipe. The hasher and its cached
// value are not taken over.
THandshakeProtocolService::THandshakeProtocolService(THandshakeProtocolService* oldService,
                                                     TTlSSLConnectionEnd entity)
    : HandshakeLayer(nullptr), Entity(entity) {
  if (!oldService) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  HandshakeLayer = oldService->HandshakeLayer;
  Transcript = std::move(oldService->Transcript);
  TranscriptLength = oldService->TranscriptLength;
  MasterSecret = std::move(oldService->MasterSecret);
  oldService->Transcript.clear();
  oldService->TranscriptLength = 0;
  oldService->MasterSecret.clear();
}

THandshakeProtocolService::~THandshakeProtocolService() {
  Clear();
  SecureZero(TranscriptHashValue.data(), TranscriptHashValue.size());
}

// Transcript.size() is the capacity of the buffer and TranscriptLength the part in use, so only
// that part is wiped; the buffer stays allocated for reuse.
void THandshakeProtocolService::Clear() {
  SecureZero(Transcript.data(), static_cast<size_t>(TranscriptLength));
  TranscriptLength = 0;
  SecureZero(MasterSecret.data(), MasterSecret.size());
  MasterSecret.clear();
}

TTlSSLCipherAlgorithm THandshakeProtocolService::GetCipherAlgorithm() const {
  return HandshakeLayer->SessionInfo->CipherAlgorithm;
}

void THandshakeProtocolService::SetMasterSecret(const TBytes& value) {
  // Without this check, assigning the secret to itself would wipe it before it is copied.
  if (&value == &MasterSecret) return;
  SecureZero(MasterSecret.data(), MasterSecret.size());
  MasterSecret = value;
}

// Start is where the body begins, so the 4 header bytes lie just before it, and Length is the end
// of the message. With Start 4 and Length 40, bytes 0 to 39 are stored, header included, as the
// handshake hashes require.
void THandshakeProtocolService::StoreNegotiationData(const THandshakeMessage& message) {
  StoreNegotiationData(message.Data(), message.Start - 4, message.Length - message.Start + 4);
}

void THandshakeProtocolService::StoreNegotiationData(const uint8_t* buf, int32_t offset, int32_t count) {
  if (count <= 0) return;
  const size_t needed = static_cast<size_t>(TranscriptLength) + static_cast<size_t>(count);
  if (Transcript.size() < needed) {
    // The buffer starts at 16384 bytes and grows by half, to 24576 and then 36864, or straight to
    // the needed size if that is larger. This keeps the number of copies low, and the old buffer
    // is wiped before it is released.
    const size_t grown = Transcript.empty() ? 16384 : Transcript.size() + Transcript.size() / 2;
    TBytes bigger(std::max(needed, grown));
    if (TranscriptLength > 0) std::memcpy(bigger.data(), Transcript.data(), static_cast<size_t>(TranscriptLength));
    SecureZero(Transcript.data(), Transcript.size());
    Transcript = std::move(bigger);
  }
  std::memcpy(Transcript.data() + TranscriptLength, buf + offset, static_cast<size_t>(count));
  TranscriptLength += count;
}

void THandshakeProtocolService::ResetTranscript() {
  SecureZero(Transcript.data(), static_cast<size_t>(TranscriptLength));
  TranscriptLength = 0;
}

// Hashes the whole transcript, but only when its length differs from that at the last call;
// repeated calls with nothing added return the stored value. The result is a copy, so later
// messages do not change it for the caller.
TBytes THandshakeProtocolService::TranscriptHash() {
  if (!TranscriptHasher) TranscriptHasher = CreateHMACHash();
  if (TranscriptLength != HashedLength) {
    TranscriptHasher->Initialize();
    TranscriptHashValue = TranscriptHasher->ComputeHash(Transcript.data(), 0, TranscriptLength);
    HashedLength = TranscriptLength;
    ++FHashCount;
  }
  return TranscriptHashValue;
}

// Derives the master secret from the pre-master secret and hands it to the session if that session
// can be resumed.
void THandshakeProtocolService::MakeMasterSecret(const TBytes& preMasterSecret) {
  static const std::string_view kMaster = "master secret";
  static const std::string_view kExtended = "extended master secret";
  THandshakeLayer& layer = *HandshakeLayer;
  // The extended form uses the transcript hash as its seed, which ties the secret to this very
  // handshake. The transcript must therefore reach exactly through ClientKeyExchange at this
  // point. The classic form uses the 64 bytes of both randoms instead.
  if (layer.ExtendedMasterSecretUsed) {
    MakeMasterSecret(preMasterSecret, TranscriptHash(), TBytes(kExtended.begin(), kExtended.end()));
  } else {
    MakeMasterSecret(preMasterSecret, TBytes(layer.Randoms.begin(), layer.Randoms.begin() + 64),
                     TBytes(kMaster.begin(), kMaster.end()));
  }
  // A session with neither a ticket nor an ID cannot be offered again, so its secret is not kept
  // there.
  if (layer.IsSessionTicketNegotiated() || !layer.SessionInfo->SessionID.empty())
    layer.SessionInfo->SetMasterSecret(MasterSecret);
}

// Cuts the transcript back to an earlier length and wipes the tail. A negative length, or one that
// is not shorter than the present transcript, changes nothing.
void THandshakeProtocolService::TruncateTranscript(int32_t length) {
  if (length < 0 || length >= TranscriptLength) return;
  SecureZero(Transcript.data() + length, static_cast<size_t>(TranscriptLength - length));
  TranscriptLength = length;
  // After the cut the transcript can grow back to the hashed length with different bytes; voiding
  // the length forces a new hash.
  HashedLength = -1;
}

// Reads the list of names a server accepts as issuers. The total counts the 2-byte length before
// each name as well: two names of 50 and 70 bytes give 124. A name of length 0 ends the list, and
// one longer than the rest of the message is refused before it is read.
void THandshakeProtocolService::ReadDistinguishedNames(THandshakeMessage& message, TTlDistinguishedNameList& names) {
  int32_t total = message.ReadInt16();
  while (total > 0) {
    const int32_t length = message.ReadInt16();
    if (length == 0) break;
    if (length > message.RestCount())
      HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
    const TBytes der = message.Read(length);
    auto name = std::make_unique<TTlDistinguishedName>();
    name->Decode(der, 0, length);
    names.Add(std::move(name));
    total -= length + 2;
  }
}

// Reads a certificate request of the form used below TLS 1.3: certificate types, signature
// algorithms, issuer names. Returns nullptr when the server accepts neither RSA nor ECDSA signing
// certificates, which is different from an empty list, where no issuers were named.
std::unique_ptr<TTlDistinguishedNameList> THandshakeProtocolService::ParseCertificateRequestMessage(
    THandshakeMessage& message) {
  static constexpr uint8_t kRsaSign = 1;
  static constexpr uint8_t kEcdsaSign = 64;
  auto names = std::make_unique<TTlDistinguishedNameList>();
  bool acceptable = false;
  try {
    const uint8_t typeCount = message.ReadInt8();
    for (uint8_t i = 0; i < typeCount; ++i) {
      const uint8_t type = message.ReadInt8();
      acceptable = acceptable || type == kRsaSign || type == kEcdsaSign;
    }
    ReadSignatureAndHash(message);
    if (message.RestCount() > 0) ReadDistinguishedNames(message, *names);
  } catch (const ETlAlertError&) {
    // An alert raised further down was already sent with its own description; rethrowing it keeps
    // the handler below from replacing it with a decode_error.
    throw;
  } catch (const Exception&) {
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
  }
  if (!acceptable) return nullptr;
  return names;
}

// The total length is not known in advance, so 3 bytes are reserved and filled in at the end, not
// counting themselves. Without a list the zero remains, which is a valid Certificate message
// without certificates; null entries are passed over.
void THandshakeProtocolService::WriteCertificateMessage(THandshakeMessage& message,
                                                        const std::vector<TTlCertificate*>* list) {
  const int32_t start = message.Length;
  message.WriteInt24(0);
  if (!list) return;
  for (TTlCertificate* certificate : *list)
    if (certificate) message.WriteBuf24(certificate->GetRawData());
  message.WriteInt24ByOffset(static_cast<uint32_t>(message.Length - start - 3), start);
}

// Signs the transcript as it stands, so it must be called before the CertificateVerify itself is
// stored there.
void THandshakeProtocolService::WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate) {
  if (!certificate) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TTlKey& key = certificate->GetKey();
  TBytes signature;
  if (key.GetAlgorithm() == TTlAsymmetricAlgorithm::aaEC) {
    // ECDSA signs a plain SHA-1 digest in these versions, not the joined MD5 and SHA-1 value that
    // RSA uses, so the transcript is hashed separately here.
    const TBytes digest =
        CipherFactory::CreateHash(TTlHashAlgorithm::haSHA1)->ComputeHash(Transcript.data(), 0, TranscriptLength);
    signature = key.SignHash(digest, TTlHashAlgorithm::haSHA1, TTlPaddingMode::pmNone);
  } else {
    // The transcript hash of TLS 1.0 and 1.1 is MD5 || SHA-1, signed as it stands.
    signature = key.SignHash(TranscriptHash(), TTlHashAlgorithm::haNone, TTlPaddingMode::pmPKCS1Signature);
  }
  message.WriteBuf16(signature);
}

// The fields are read in wire order: a 4-byte lifetime, a 2-byte length and the ticket. The time
// of receipt is kept because the lifetime counts from then, and the master secret goes with the
// ticket since a resumption needs both.
void THandshakeProtocolService::ParseNewSessionTicketMessage(THandshakeMessage& message,
                                                             TTlSSLSessionInfo& sessionInfo) {
  auto ticket = std::make_unique<TTlNewSessionTicketExt>();
  ticket->Lifetime = message.ReadInt32();
  ticket->Ticket = message.Read(message.ReadInt16());
  ticket->ReceiveTime = GetUnixTime();
  sessionInfo.NewSessionTickets.Add(std::move(ticket));
  sessionInfo.SetMasterSecret(MasterSecret);
}

// ---- TRecordLayer ----------------------------------------------------------------------

void TRecordLayer::TCipherState::Reset() {
  Cipher.reset();
  HMAC.reset();
  SecureZero(IV.data(), IV.size());
  IV.clear();
  AAD.clear();
  MAC.clear();
  XorNonce12 = false;
}

// The factory receives *this while the constructor is still running, so the handshake layer is
// created last, when the other members are set up.
TRecordLayer::TRecordLayer(const TRecordLayerSettings& settings, THandshakeLayerClass handshakeLayerClass)
    : FSettings(settings), FHandshakeLayerClass(std::move(handshakeLayerClass)), FRandom(GRandom()) {
  if (!FRandom) throw Exception(std::string(SInternalError));
  FOutPipe = std::make_unique<TTlPipe>(TTlPipeOptions{4096, 0, 0});
  FHandshakeLayer = FHandshakeLayerClass(*this);
  if (!FHandshakeLayer) throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

TRecordLayer::~TRecordLayer() {
  // The handshake layer holds a reference to this record layer, so it goes first.
  FHandshakeLayer.reset();
  FLocal.Reset();
  FRemote.Reset();
}

// Starts over for a new connection with the same settings. Both locks are taken together, so
// neither a reader nor a writer sees the state half reset, and the old handshake layer is gone
// before the factory makes the next.
void TRecordLayer::Reinitialize() {
  std::scoped_lock lock(FWriterLock, FReaderLock);
  FHandshakeLayer.reset();
  LocalSequence = RemoteSequence = 0;
  FRecordsReceived = 0;
  FLocal.Reset();
  FRemote.Reset();
  MaxExpansion = 2048;
  // The new handshake layer starts negotiating.
  FNegotiationEvent.ResetEvent();
  FHandshakeLayer = FHandshakeLayerClass(*this);
  if (!FHandshakeLayer) throw ETlError(TTlErrorCode::seInvalidInputArgs);
}

bool TRecordLayer::GetIsNegotiating() const { return FHandshakeLayer->GetIsNegotiating(); }

void TRecordLayer::SetIsNegotiating(bool value) { FHandshakeLayer->SetIsNegotiating(value); }

void TRecordLayer::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  // The clock's epoch is never 0 nanoseconds ago in practice; 1 stands in for it.
  FDeadline = deadline ? std::max<int64_t>(deadline->time_since_epoch().count(), 1) : 0;
}

// Throws a time-out without sending an alert. A stored 0 means that no limit is set.
void TRecordLayer::CheckDeadline() const {
  const int64_t deadline = FDeadline;
  if (deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline)
    throw ETlError(TTlErrorCode::seTimeoutSession);
}

void TRecordLayer::Alert(TTlAlertDescription description, TTlErrorCode code) {
  FHandshakeLayer->SendAlert(description, code);
}

void TRecordLayer::ChangeLocalState(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                                    std::unique_ptr<THMAC> hmac) {
  std::lock_guard lock(FWriterLock);
  ChangeState(FLocal, std::move(cipher), iv, std::move(hmac), true);
  // Sequence numbers belong to a key: the first record under new keys is number 0 on both sides,
  // or nonces and MACs would not match.
  LocalSequence = 0;
}

void TRecordLayer::ChangeRemoteState(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                                     std::unique_ptr<THMAC> hmac) {
  ChangeState(FRemote, std::move(cipher), iv, std::move(hmac), false);
  RemoteSequence = 0;
  // THandshakeLayer::ProcessMessage compares this counter before and after a message to notice
  // that the message changed the keys.
  ++FRemoteKeyChanges;
  // Unwrap copies the received MAC into this buffer, so it must have the hash's size; for AEAD
  // ciphers it stays empty.
  FRemote.MAC.assign(FRemote.HMAC ? static_cast<size_t>(FRemote.HMAC->HashSize()) : 0, 0);
  // Once records are protected, the allowance beyond the plaintext limit becomes tighter than the
  // initial 2048 bytes; TLS 1.3 permits 256.
  MaxExpansion = IsTls13(FHandshakeLayer->GetProtocol()) ? 256 : 1024;
}

// Replaces the keys of one direction and prepares the buffers that Wrap and Unwrap fill per
// record. It takes ownership of cipher and hmac. The negotiated protocol must be set beforehand,
// since the size of the additional data depends on it.
void TRecordLayer::ChangeState(TCipherState& state, std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                               std::unique_ptr<THMAC> hmac, bool local) {
  if (!cipher) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  // Compression is never used: it leaks secrets through the record lengths (CRIME), and
  // no compression method is offered.
  if (FHandshakeLayer->SessionInfo->Compression == TTlCompression::csRequired)
    Alert(TTlAlertDescription::adHandshakeFailure, TTlErrorCode::seCompressionNotSupported);
  const TTlSSLProtocol protocol = FHandshakeLayer->GetProtocol();
  state.Reset();
  const TCipherMode mode = cipher->GetMode();
  if (mode == TCipherMode::cmGCM) {
    // TLS 1.2 AES-GCM derives 4 bytes of IV and sends the other 8 with the record; TLS 1.3 and
    // ChaCha20-Poly1305 derive all 12.
    if (iv.size() < 4 || iv.size() > 12) Alert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidInputArgs);
    state.IV.assign(12, 0);
    std::memcpy(state.IV.data(), iv.data(), iv.size());
    // The rest of a local AES-GCM IV is the explicit nonce of TLS 1.2: it starts at a
    // random value and counts up per record.
    if (local && iv.size() < 12) FRandom->Random(state.IV.data() + iv.size(), static_cast<int32_t>(12 - iv.size()));
    // TLS 1.3 authenticates the 5-byte record header; earlier versions authenticate 13 bytes, the
    // 8-byte sequence number followed by type, version and length.
    state.AAD.assign(IsTls13(protocol) ? 5 : 13, 0);
    state.XorNonce12 = dynamic_cast<TCipher_Chacha20Poly1305*>(cipher.get()) != nullptr;
  } else if (mode == TCipherMode::cmCBC) {
    // A buffer for the explicit IV of one record, overwritten with random bytes before each use in
    // Wrap.
    state.IV.assign(static_cast<size_t>(cipher->BlockSize()), 0);
  }
  state.Cipher = std::move(cipher);
  // An AEAD cipher authenticates the record with its tag, so a separate MAC is dropped even if one
  // was handed over.
  state.HMAC = mode == TCipherMode::cmGCM ? nullptr : std::move(hmac);
}

// Cuts the data into records of at most MaxFragment bytes and queues them. With a MaxFragment of
// 16384, 40000 bytes become records of 16384, 16384 and 7232. The writer lock spans the whole
// loop, so records of another writer cannot come in between.
void TRecordLayer::EncryptAndStore(const uint8_t* data, int32_t count, TTlContentType contentType) {
  std::lock_guard lock(FWriterLock);
  const TTlSSLProtocol protocol = FHandshakeLayer->GetProtocol();
  const TTlSSLVersionRec version = TTlSSLVersionHelper::GetVersion(protocol);
  int32_t done = 0;
  do {
    // Set anew for every piece, because Wrap replaces the type with application data in TLS 1.3.
    FRecordInfo.ContentType = contentType;
    FRecordInfo.MajorVersion = version.Major;
    FRecordInfo.MinorVersion = version.Minor;
    // The lower bound of 1 keeps the loop moving should MaxFragment be 0. Since the loop tests at
    // its end, an empty input still yields one empty record.
    const int32_t piece = std::min(count - done, std::max<int32_t>(MaxFragment, 1));
    Wrap(data + done, piece, protocol);
    done += piece;
  } while (done < count);
  // Asks for fresh keys once too many records went out under the present ones. The condition holds
  // again after every further record until ChangeLocalState resets the sequence, so
  // MakeRenegotiateMessage has to cope with repeated calls.
  if (LocalSequence > RenegotiationRecords &&
      (FSettings.ConnectionEnd == TTlSSLConnectionEnd::ceServer || FSettings.AllowClientRenegotiation))
    FHandshakeLayer->MakeRenegotiateMessage();
}

void TRecordLayer::EncryptAndStoreMessage(const THandshakeMessage& message) {
  EncryptAndStore(message.Data() + message.Start - 4, message.Length - message.Start + 4,
                  TTlContentType::ctHandshake);
}

// Builds one record directly in the pipe's memory and encrypts it in place. The caller holds the
// writer lock, since sequence number, IV and FRecordInfo change here.
void TRecordLayer::Wrap(const uint8_t* data, int32_t count, TTlSSLProtocol protocol) {
  TTlPipeWriter& writer = FOutPipe->Writer();
  // The extra 2048 bytes leave room for the header, an explicit IV or nonce, the MAC, padding and
  // the tag.
  const TTlMemoryRef memory = writer.GetMemory(count + 2048);
  uint8_t* out = memory.Begin();
  TCipherState& s = FLocal;
  const bool tls13 = IsTls13(protocol);
  int32_t total;

  // Records go out in plain until keys are set, and so does the ChangeCipherSpec that TLS 1.3
  // sends during the handshake for compatibility. Neither counts in LocalSequence, as the peer
  // does not count them either.
  if (!s.Cipher ||
      (tls13 && FRecordInfo.ContentType == TTlContentType::ctChangeCipherSpec && FHandshakeLayer->IsNegotiating)) {
    FRecordInfo.InitHeader(out, count);
    if (count > 0) std::memcpy(out + 5, data, static_cast<size_t>(count));
    total = 5 + count;
  } else {
    TSymmetricAlgorithm& cipher = *s.Cipher;
    const TCipherMode mode = cipher.GetMode();
    const bool aead = mode == TCipherMode::cmGCM;
    int32_t pos = 5;
    if (mode == TCipherMode::cmCBC &&
        (protocol == TTlSSLProtocol::spTls11 || protocol == TTlSSLProtocol::spTls12)) {
      // From TLS 1.1 on, a CBC record carries its own random IV in front of the ciphertext. For
      // older versions no IV is set here, and the cipher goes on from its present state.
      FRandom->Random(s.IV.data(), static_cast<int32_t>(s.IV.size()));
      cipher.SetIV(s.IV.data(), 0, static_cast<int32_t>(s.IV.size()));
      std::memcpy(out + pos, s.IV.data(), s.IV.size());
      pos += static_cast<int32_t>(s.IV.size());
    } else if (aead && !tls13 && !s.XorNonce12) {
      // Bytes 0 to 3 are the derived part that both sides know; bytes 4 to 11 travel with the
      // record. They must differ for every record under one key, as a repeated GCM nonce breaks
      // the encryption.
      cipher.SetIV(s.IV.data(), 0, 12);
      std::memcpy(out + pos, s.IV.data() + 4, 8);
      pos += 8;
      // The next explicit nonce: bytes 4 to 11 count up as one big-endian number.
      for (int i = 11; i >= 4; --i)
        if (++s.IV[static_cast<size_t>(i)] != 0) break;
    } else if (aead) {
      uint8_t nonce[12];
      // Both sides count records, so this nonce need not be transmitted and pos stays at 5.
      XorNonce(s.IV, LocalSequence, nonce);
      cipher.SetIV(nonce, 0, 12);
    }

    uint8_t* body = out + pos;
    if (count > 0) std::memcpy(body, data, static_cast<size_t>(count));
    int32_t length = count;

    // The MAC covers the sequence number, the header and the plaintext, and is encrypted along
    // with the data. The length in that header is the plaintext's, not the one that finally goes
    // into the record.
    if (s.HMAC) {
      THMAC& hmac = *s.HMAC;
      uint8_t header[13];
      PutSequence(LocalSequence, header);
      FRecordInfo.InitHeader(header + 8, count);
      hmac.Initialize();
      if (protocol == TTlSSLProtocol::spSsl3) {
        // SSL 3.0 leaves the two version bytes, 9 and 10, out of its MAC.
        hmac.TransformBlock(header, 9);
        hmac.TransformBlock(header + 11, 2);
      } else {
        hmac.TransformBlock(header, 13);
      }
      hmac.TransformFinalBlock(body, count);
      const TBytes& mac = hmac.Hash();
      std::memcpy(body + length, mac.data(), mac.size());
      length += static_cast<int32_t>(mac.size());
    }

    if (mode == TCipherMode::cmCBC) {
      const int32_t b = cipher.BlockSize();
      // The padding fills the last block, counting its own length byte. With blocks of 16, 13 data
      // bytes and a 20-byte MAC make 33, so p is 14 and the result 48. At 31 bytes p is 0 and only
      // the length byte is added.
      const int32_t p = (b - (length + 1) % b) % b;
      if (protocol == TTlSSLProtocol::spSsl3) {
        FRandom->Random(body + length, p);
        body[length + p] = static_cast<uint8_t>(p);
      } else {
        // TLS wants every padding byte, including the length byte, to hold p; SSL 3.0 fixes only
        // the last one.
        std::memset(body + length, p, static_cast<size_t>(p) + 1);
      }
      length += p + 1;
    }

    if (aead) {
      if (tls13) {
        // TLS 1.3 hides the real type behind the data and shows application data outside. For 100
        // bytes the inner length is 101, and the header that is authenticated says 117, with the
        // tag, because it must equal the header on the wire.
        body[length++] = ContentTypeCode(FRecordInfo.ContentType);
        FRecordInfo.ContentType = TTlContentType::ctApplicationData;
        FRecordInfo.InitHeader(s.AAD.data(), length + kTagSize);
      } else {
        PutSequence(LocalSequence, s.AAD.data());
        // Before TLS 1.3 the authenticated length is that of the plaintext alone, without nonce
        // and tag.
        FRecordInfo.InitHeader(s.AAD.data() + 8, length);
      }
      cipher.SetAAD(s.AAD);
      cipher.EncodeBuffer(body, body, length);
      const TBytes tag = cipher.GetAEADTag();
      std::memcpy(body + length, tag.data(), kTagSize);
      length += kTagSize;
    } else {
      cipher.EncodeBuffer(body, body, length);
    }
    total = pos + length;
    // The outer header is written last, when the final length is known.
    FRecordInfo.InitHeader(out, total - 5);
    ++LocalSequence;
  }

  FRecordInfo.DataLength = count;
  FRecordInfo.TotalLength = total - 5;
  writer.Advance(total);
  const TTlFlushResult flushed = writer.Flush();
  // The reading end of the pipe is gone, so the record cannot be delivered. The alert will fail in
  // the same way, which SendAlert absorbs before it throws.
  if (flushed.IsCanceled || flushed.IsCompleted)
    Alert(TTlAlertDescription::adUnexpectedMessage, TTlErrorCode::seErrorHandshakeProcedure);
}

// Processes the complete records in the buffer and reports in need how many bytes are still
// missing for the next. The status is that of the last record handled, or ssNoData if there was
// none.
TTlSSLStatus TRecordLayer::ProcessMessage(TRecordMessage& record, TReceiveBuffer& receiveBuffer, int32_t& need) {
  TTlSSLStatus status = TTlSSLStatus::ssNoData;
  const auto computeNeed = [&]() -> int32_t {
    const int32_t available = record.Count - record.Offset;
    // The first bytes of a peer that does not speak TLS (a web server answering in plain
    // HTTP, a mail or SSH server's greeting) carry no TLS version where a record header has
    // it: that is said as it is, instead of as a malformed record.
    if (FRecordsReceived == 0 && available >= 2 && record.Data[static_cast<size_t>(record.Offset) + 1] != 3)
      throw ETlError("The server did not answer with TLS", TTlErrorCode::seUnknownMessageType);
    if (available > 4) {
      const uint8_t* h = record.Data.data() + record.Offset;
      const int32_t length = (h[3] << 8) | h[4];
      // Checked as soon as the header is there, so an oversized record is refused without waiting
      // for its body.
      if (length > kMaxPlaintext + MaxExpansion)
        Alert(TTlAlertDescription::adRecordOverflow, TTlErrorCode::seInvalidMessageLength);
      record.RecordLength = length;
      // Positive while the record is incomplete, zero or negative when it is all there. A length
      // of 100 with 60 bytes present gives 45; with 205 present it gives -100, the bytes of
      // whatever follows.
      return 5 + length - available;
    }
    record.RecordLength = 0;
    return available == 0 ? 0 : 5 - available;
  };

  need = computeNeed();
  if (need > 0) return TTlSSLStatus::ssNoData;
  while (record.Count - record.Offset >= 5 && need <= 0) {
    CheckDeadline();
    // Read again for every record, since the record before may have settled the version.
    const TTlSSLProtocol protocol = FHandshakeLayer->GetProtocol();
    // Worked out before Unwrap, which moves Offset to the start of the plaintext.
    const int32_t recordEnd = record.Offset + 5 + record.RecordLength;
    const uint8_t* h = record.Data.data() + record.Offset;
    record.ContentType = TTlLayersHelper::FindContentType(h[0]);
    record.MajorVersion = h[1];
    record.MinorVersion = h[2];
    // Decryption happens in place, so the plaintext is a range within the received data, given by
    // Offset and PlainLength.
    record.Plaintext = &record.Data;
    Unwrap(record, protocol);
    if (record.PlainLength > kMaxPlaintext)
      Alert(TTlAlertDescription::adRecordOverflow, TTlErrorCode::seInvalidMessageLength);

    switch (record.ContentType) {
      case TTlContentType::ctApplicationData:
        // Application data may come between the records of a renegotiation (RFC 5246
        // section 6.2.1), not before the first handshake is done.
        if (FHandshakeLayer->IsNegotiating && !FHandshakeLayer->Renegotiating)
          Alert(TTlAlertDescription::adUnexpectedMessage, TTlErrorCode::seErrorHandshakeProcedure);
        receiveBuffer.Write(record.Plaintext->data(), record.Offset, record.PlainLength);
        status = TTlSSLStatus::ssOK;
        break;
      case TTlContentType::ctChangeCipherSpec: status = FHandshakeLayer->ProcessChangeCipherSpec(record); break;
      case TTlContentType::ctHandshake: status = FHandshakeLayer->ProcessMessage(record); break;
      case TTlContentType::ctAlert: status = FHandshakeLayer->ProcessAlert(record); break;
      default: Alert(TTlAlertDescription::adUnexpectedMessage, TTlErrorCode::seUnknownMessageType);
    }
    record.Offset = recordEnd;
    ++FRecordsReceived;
    if (status == TTlSSLStatus::ssClosed) {
      // After close_notify nothing further counts, so the remaining bytes are left unprocessed and
      // no more are asked for.
      need = 0;
      break;
    }
    need = computeNeed();
  }
  record.ReduceBuffer();

  if (FHandshakeLayer->RenegotiationPending) {
    // A peer that was asked for new keys may still have records on the way. It gets 20 beyond the
    // limit; after that the connection ends.
    if (RemoteSequence > RenegotiationRecords + 20)
      Alert(TTlAlertDescription::adUnexpectedMessage, TTlErrorCode::seErrorHandshakeProcedure);
  } else if (RemoteSequence > RenegotiationRecords &&
             (FSettings.ConnectionEnd == TTlSSLConnectionEnd::ceServer || FSettings.AllowClientRenegotiation)) {
    std::lock_guard lock(FWriterLock);
    FHandshakeLayer->MakeRenegotiateMessage();
  }
  return status;
}

// Removes the protection of one record and sets Offset, PlainLength and, in TLS 1.3, the real
// content type. It is the counterpart of Wrap, and both must agree on nonce, additional data and
// MAC input byte for byte.
void TRecordLayer::Unwrap(TRecordMessage& record, TTlSSLProtocol protocol) {
  const int32_t headerAt = record.Offset;
  int32_t start = headerAt + 5;
  int32_t length = record.RecordLength;
  TCipherState& s = FRemote;
  const bool tls13 = IsTls13(protocol);

  // The same exceptions as in Wrap: no keys yet, or the plain ChangeCipherSpec of a TLS 1.3
  // handshake. RemoteSequence stays as it is.
  if (!s.Cipher ||
      (tls13 && record.ContentType == TTlContentType::ctChangeCipherSpec && FHandshakeLayer->IsNegotiating)) {
    record.Offset = start;
    record.PlainLength = length;
    return;
  }

  TSymmetricAlgorithm& cipher = *s.Cipher;
  const TCipherMode mode = cipher.GetMode();
  uint8_t* data = record.Data.data();
  const int32_t macLength = s.HMAC ? s.HMAC->HashSize() : 0;
  // A stream record of exactly the MAC's length carries an empty fragment, which is valid;
  // CBC records also need their padding byte (checked below).
  if (s.HMAC && length < macLength)
    Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);

  // Padding errors are only noted in bad and reported after the MAC was computed, so that wrong
  // padding and a wrong MAC end in the same alert and code.
  int32_t dataLength = 0;
  uint32_t bad = 0;
  const auto decode = [&](int32_t count) {
    try {
      cipher.DecodeBuffer(data + start, data + start, count);
    } catch (const ETlError&) {
      throw;
    } catch (const Exception&) {
      // An AEAD tag that does not match: the record was forged or damaged.
      Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seCorruptMessage);
    }
  };

  if (mode == TCipherMode::cmCBC) {
    const int32_t b = cipher.BlockSize();
    if (length % b != 0) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
    if (protocol == TTlSSLProtocol::spTls11 || protocol == TTlSSLProtocol::spTls12) {
      // The explicit IV is read from the record only when the record holds one.
      if (length < b) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
      cipher.SetIV(data, start, b);
      start += b;
      length -= b;
    }
    if (length < macLength + 1) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
    decode(length);
    // The last byte gives the padding length. A 48-byte record with a 20-byte MAC and p = 14
    // leaves 48 - 20 - 14 - 1 = 13 bytes of data.
    const int32_t p = data[start + length - 1];
    if (length < macLength + p + 1) {
      // The claimed padding does not fit. The record is treated as if it had none, so the MAC
      // still runs over a valid range: with p = 40 in the example above, over 27 bytes.
      bad = 1;
      dataLength = length - macLength - 1;
    } else {
      dataLength = length - macLength - p - 1;
      if (protocol != TTlSSLProtocol::spSsl3) {
        const uint8_t* pad = data + start + dataLength + macLength;
        uint32_t diff = 0;
        // Collects the differences of all padding bytes rather than stopping at the first.
        for (int32_t i = 0; i < p; ++i) diff |= static_cast<uint32_t>(pad[i] ^ p);
        bad |= diff != 0 ? 1u : 0u;
      }
    }
  } else if (mode == TCipherMode::cmGCM) {
    uint8_t nonce[12];
    if (tls13) {
      if (length < kTagSize) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
      XorNonce(s.IV, RemoteSequence, nonce);
      // TLS 1.3 authenticates the header exactly as received, so a changed type, version or length
      // makes the tag fail.
      std::memcpy(s.AAD.data(), data + headerAt, 5);
      dataLength = length - kTagSize;
    } else {
      if (s.XorNonce12) {
        if (length < kTagSize) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
        XorNonce(s.IV, RemoteSequence, nonce);
      } else {
        if (length < 8 + kTagSize) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seInvalidMessageLength);
        // The sender's explicit nonce completes the 4 derived bytes and is then taken off the
        // front of the ciphertext.
        std::memcpy(s.IV.data() + 4, data + start, 8);
        std::memcpy(nonce, s.IV.data(), 12);
        start += 8;
        length -= 8;
      }
      dataLength = length - kTagSize;
      PutSequence(RemoteSequence, s.AAD.data());
      s.AAD[8] = data[headerAt];
      s.AAD[9] = data[headerAt + 1];
      s.AAD[10] = data[headerAt + 2];
      // The header holds the length with nonce and tag, so the plaintext length is put in its
      // place, as the sender did.
      s.AAD[11] = static_cast<uint8_t>(dataLength >> 8);
      s.AAD[12] = static_cast<uint8_t>(dataLength);
    }
    cipher.SetIV(nonce, 0, 12);
    cipher.SetAAD(s.AAD);
    // The tag must be known before decoding, because the decoder compares it and throws on a
    // mismatch.
    cipher.SetReceivedTag(data, start + dataLength, kTagSize);
    decode(dataLength);
    if (tls13) {
      while (dataLength > 0 && data[start + dataLength - 1] == 0) --dataLength;
      // TLS 1.3 lets the sender pad with zeros after the type byte. They are stripped from the
      // end, and the last byte that is not zero is the type. Two data bytes, 0x17 and two zeros go
      // from 5 to 3, then to 2 as the type is dropped. Nothing but zeros means that there is no
      // type.
      if (dataLength == 0) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seCorruptMessage);
      record.ContentType = TTlLayersHelper::FindContentType(data[start + dataLength - 1]);
      if (record.ContentType == TTlContentType::ctChangeCipherSpec)
        Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seCorruptMessage);
      --dataLength;
    }
  } else {
    decode(length);
    dataLength = length - macLength;
  }

  if (s.HMAC) {
    THMAC& hmac = *s.HMAC;
    uint8_t header[13];
    PutSequence(RemoteSequence, header);
    header[8] = data[headerAt];
    header[9] = data[headerAt + 1];
    header[10] = data[headerAt + 2];
    // The record length includes MAC and padding, so the data length found above is used, as the
    // sender did when computing the MAC.
    header[11] = static_cast<uint8_t>(dataLength >> 8);
    header[12] = static_cast<uint8_t>(dataLength);
    hmac.Initialize();
    if (protocol == TTlSSLProtocol::spSsl3) {
      hmac.TransformBlock(header, 9);
      hmac.TransformBlock(header + 11, 2);
    } else {
      hmac.TransformBlock(header, 13);
    }
    hmac.TransformFinalBlock(data + start, dataLength);
    const TBytes& mac = hmac.Hash();
    std::memcpy(s.MAC.data(), data + start + dataLength, static_cast<size_t>(macLength));
    const bool same = static_cast<int32_t>(mac.size()) == macLength &&
                      TimingSafeMemCompare(mac.data(), s.MAC.data(), macLength) == 0;
    if (!same || bad != 0) Alert(TTlAlertDescription::adBadRecordMac, TTlErrorCode::seCorruptMessage);
  }

  // Counts only records that passed their check; it must match the sender's count for the next
  // nonce or MAC to fit.
  ++RemoteSequence;
  record.Offset = start;
  record.PlainLength = dataLength;
}

void TRecordLayer::CreateClientHelloControlBytes() {
  std::lock_guard lock(FWriterLock);
  FHandshakeLayer->MakeClientHelloMessage();
}

// MakeShutdownMessage takes the writer lock again through EncryptAndStore on the same thread, so
// the lock has to be recursive.
void TRecordLayer::CreateShutdownControlBytes() {
  std::lock_guard lock(FWriterLock);
  FHandshakeLayer->MakeShutdownMessage();
}

}  // namespace orv
