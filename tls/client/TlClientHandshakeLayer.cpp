/*
 * Drives the client end of a TLS 1.0 to 1.3 handshake with two state machines, one for TLS 1.3 and
 * one for the versions below it. A message enters at InternalProcessMessage, the handler for the
 * current state checks it and returns the next state, and ReplyToMessage writes the answer that
 * its type calls for. Service derives keys and keeps the transcript, and is replaced when the
 * server picks another version. What was negotiated is held in SessionInfo, in the extension lists
 * of Options and in flags such as Resuming and HelloRetryRequested, which decide how the next
 * hello is built and checked.
 */
#include "tls/client/TlClientHandshakeLayer.h"

#include <algorithm>
#include <cstring>

#include "base/Base.Format.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlTLS13HandshakeLayer.h"
#include "tls/client/TlTLS1HandshakeLayer.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/crypto/TlECCryptography.h"
#include "tls/crypto/TlRNG.h"
#include "tls/foundation/TlLimits.h"

namespace orv {

namespace {

using HT = TTlHandshakeType;
using AD = TTlAlertDescription;
using EC = TTlErrorCode;
using CA = TTlSSLCipherAlgorithm;

// The suite table's key-exchange column.
bool KeyExchangeIs(CA a, TTlKeyExchange kind) { return TCipherSuites::Definition(a).KeyExchange == kind; }
// Anonymous suites here use finite-field Diffie-Hellman, so the key exchange code sends them down
// the DHE branch and skips just the certificate and the signature.
bool IsAnon(CA a) { return KeyExchangeIs(a, TTlKeyExchange::kxAnonDH); }
bool IsRSAKx(CA a) { return KeyExchangeIs(a, TTlKeyExchange::kxRSA); }
bool IsDHE(CA a) { return KeyExchangeIs(a, TTlKeyExchange::kxDHE); }
bool IsECDHE(CA a) { return KeyExchangeIs(a, TTlKeyExchange::kxECDHE); }
// A TLS 1.3 suite names no key exchange of its own; the group comes from key_share, which is why
// these suites need the groups extensions just as ECDHE suites do.
bool IsTls13Suite(CA a) { return KeyExchangeIs(a, TTlKeyExchange::kxTls13); }

// True when some version is in both sets; an empty set overlaps nothing. The loop tries the enum
// values 0 to 7, so a protocol numbered 8 or above would go unseen until the bound is raised.
bool Overlaps(TTlSSLProtocols a, TTlSSLProtocols b) {
  for (int p = 0; p < 8; ++p) {
    const auto pr = static_cast<TTlSSLProtocol>(p);
    if (a.Contains(pr) && b.Contains(pr)) return true;
  }
  return false;
}

// Group numbers below 26 are elliptic curves and those from 26 up are finite-field groups.
// ProcessKeyShares subtracts the same 26 to index the primes, so 27 becomes finite-field group 1;
// the two places must change together.
bool IsFFDHEGroup(TTlKExNamedGroupType g) { return static_cast<int>(g) >= 26; }

// The bytes are overwritten before clear, because clear only sets the length to zero and leaves
// the old contents in the buffer.
void Wipe(TBytes& b) {
  SecureZero(b.data(), b.size());
  b.clear();
}

// The x-coordinate of a shared point (Weierstrass) or the X25519 result.
TBytes SharedSecret(const TTlCustomECCryptography& curve, const TTlCustomECPoint& peer, const TTlECKoef& own) {
  const auto shared = curve.MulPoint(peer, own);
  TBytes encoded = curve.EncodePointToOctetString(*shared);
  // The X25519 encoding is already the bare shared value, with no format byte and no second
  // coordinate, so it is returned whole.
  if (dynamic_cast<const TTlECPointX25519*>(shared.get())) return encoded;
  // An uncompressed point is one format byte, then x, then y, each coordinate Size() bytes long.
  // On a 32-byte curve x is bytes 1 to 32 of 65. An encoding too short to hold x, such as the
  // single byte that stands for the point at infinity, is refused before the copy below could run
  // past its end.
  if (encoded.size() < static_cast<size_t>(1 + curve.Size())) throw ETlError(EC::seIllegalKeyShareParameters);
  TBytes x(encoded.begin() + 1, encoded.begin() + 1 + curve.Size());
  // The encoding contains the secret x as well, so it is wiped and not merely freed.
  Wipe(encoded);
  return x;
}

// ORs every byte together without leaving early, so the time taken does not tell where the first
// non-zero byte lies. An empty buffer counts as all zero.
bool AllZero(const TBytes& b) {
  uint8_t acc = 0;
  for (uint8_t v : b) acc |= v;
  return acc == 0;
}

TBytes Hash(TTlHashAlgorithm h, const TBytes& data) { return CipherFactory::CreateHash(h)->ComputeHash(data); }

}  // namespace

// The first service is built for the version GetMinProtocol gives, unless a stored session fixes
// another. With TLS 1.2 and 1.3 both enabled the client therefore starts on the TLS 1.2 state
// machine, and CheckAndChangeProtocol swaps the service once the ServerHello has named TLS 1.3.
TClientHandshakeLayer::TClientHandshakeLayer(TRecordLayer& recordLayer, TTlSecurityOptions& options)
    : THandshakeLayer(recordLayer), Options(options) {
  // Session IDs, hello randoms and private exponents are drawn from GRandom() later without
  // another null check, so a missing generator has to stop the handshake here.
  if (!GRandom()) throw Exception("Internal Error");
  SessionInfo->CipherAlgorithm = CA::caNone;
  // renegotiation_info belongs to the client's list and so outlives a connection; a new
  // connection starts without the verify data of an earlier one.
  if (auto* ri = Options.ClientHelloExtensions ? Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()
                                               : nullptr) {
    ri->Renegotiating = ri->SecureRenegotiation = false;
    ri->ClientVerifyData.clear();
    ri->ServerVerifyData.clear();
    ri->ReceivedClientVerifyData.clear();
    ri->ReceivedServerVerifyData.clear();
  }
  // 604800 seconds is seven days, the longest lifetime TLS 1.3 allows a ticket. The cap is written
  // back into the caller's options.
  Options.TicketLifetime = std::min<uint32_t>(Options.TicketLifetime, 604800);
  TTlSSLProtocol first = TTlSSLVersionHelper::GetMinProtocol(Options.Protocols);
  // The initialized flag is set by ResponseFinished at the end of a completed handshake, so a
  // session whose handshake broke off is not offered.
  if (Options.SessionInfo && Options.SessionInfo->GetInitialized()) {
    Options.SessionInfo->AssignTo(*SessionInfo);
    // The certificate belongs to the earlier connection and may be gone with it; a resumed
    // handshake receives none of its own.
    SessionInfo->RemoteCertificate = nullptr;
    // A stored session is offered in its own version, which the service must speak from
    // the first ClientHello on; a version no longer enabled is not offered at all.
    if (Options.Protocols.Contains(SessionInfo->Protocol)) {
      first = SessionInfo->Protocol;
    } else {
      // Without the flag MakeClientHelloMessage takes the full-handshake path, and
      // ProcessServerHello overwrites the suite and compression that were copied in.
      SessionInfo->SetInitialized(false);
    }
  }
  // These constructors start a service from this layer alone; the ones in CheckAndChangeProtocol
  // take the running service instead. The default branch gives the TLS 1.0 service to any lower
  // version too.
  switch (first) {
    case TTlSSLProtocol::spTls13:
      SetService(std::make_unique<TTls13HandshakeProtocol>(*this, TTlSSLConnectionEnd::ceClient));
      break;
    case TTlSSLProtocol::spTls12:
      SetService(std::make_unique<TTls12HandshakeProtocol>(*this, TTlSSLConnectionEnd::ceClient));
      break;
    case TTlSSLProtocol::spTls11:
      SetService(std::make_unique<TTls11HandshakeProtocol>(*this, TTlSSLConnectionEnd::ceClient));
      break;
    default:
      SetService(std::make_unique<TTls10HandshakeProtocol>(*this, TTlSSLConnectionEnd::ceClient));
      break;
  }
}

TClientHandshakeLayer::~TClientHandshakeLayer() {
  if (Service) Service->Clear();
  ClearKeyExchangeInfo();
  // SessionInfo holds a plain pointer to a certificate that this layer owns. It is cleared here so
  // that a session object that outlives the layer does not point at a destroyed certificate.
  SessionInfo->RemoteCertificate = nullptr;
}

// The lambda keeps a reference to the options, not a copy, so they must outlive the returned
// factory and the layers it makes.
THandshakeLayerClass TClientHandshakeLayer::Factory(TTlSecurityOptions& options) {
  return [&options](TRecordLayer& r) -> std::unique_ptr<THandshakeLayer> {
    return std::make_unique<TClientHandshakeLayer>(r, options);
  };
}

// Below TLS 1.3 a server announces a ticket by sending session_ticket in its ServerHello.
// ProcessNewSessionTicket uses this answer to refuse a ticket that was not announced.
bool TClientHandshakeLayer::IsSessionTicketNegotiated() const {
  return Options.ServerHelloExtensions && Options.ServerHelloExtensions->Find<TTLSSessionTicketExtension>();
}

// Releasing PendingCipherSuite matters as much as dropping the key values: both ChangeCipherSpec
// methods derive a suite only when the pointer is null, so one left over from an earlier handshake
// would be used again with its ciphers already moved out.
void TClientHandshakeLayer::ClearKeyExchangeInfo() {
  PendingCipherSuite.reset();
  DHPrime.reset();
  DHGenerator.reset();
  DHServerPublic.reset();
  ECKey.reset();
  ECServerPoint.reset();
}

// ---- framework ---------------------------------------------------------------------------

void TClientHandshakeLayer::CheckAndChangeProtocol(TTlSSLProtocol protocol) {
  // Resuming is true for an offered session and also after a HelloRetryRequest. In both cases the
  // service already works for one version, so the server has to stay with it.
  if (Resuming) {
    if (protocol != GetProtocol()) SendAlert(AD::adProtocolVersion, EC::seNotAgreeOnProtocol);
    return;
  }
  // SendAlert is relied on not to return: the code after such calls, here and in the other
  // methods, assumes that the refused condition does not hold.
  if (!Options.Protocols.Contains(protocol)) SendAlert(AD::adProtocolVersion, EC::seNotAgreeOnProtocol);
  if (protocol == GetProtocol()) return;
  // The new service is built from the old one, so the old one has to stay alive until SetService
  // puts the new one in its place.
  THandshakeProtocolService* old = Service.get();
  const auto end = TTlSSLConnectionEnd::ceClient;
  std::unique_ptr<THandshakeProtocolService> s;
  switch (protocol) {
    case TTlSSLProtocol::spTls13: s = std::make_unique<TTls13HandshakeProtocol>(old, end); break;
    case TTlSSLProtocol::spTls12: s = std::make_unique<TTls12HandshakeProtocol>(old, end); break;
    case TTlSSLProtocol::spTls11: s = std::make_unique<TTls11HandshakeProtocol>(old, end); break;
    case TTlSSLProtocol::spTls1: s = std::make_unique<TTls10HandshakeProtocol>(old, end); break;
    // SSL 3.0 lands here even if it is enabled in the options, since there is no service for it.
    default: SendAlert(AD::adProtocolVersion, EC::seNotAgreeOnProtocol);
  }
  SetService(std::move(s));
}

void TClientHandshakeLayer::InitializeCiphers(TCipherPart part) {
  // Derives the cipher, IV and MAC for the requested direction from the service's current secrets
  // and hands ownership to the record layer. With cpBoth neither test below excludes its half, so
  // both directions change; KeyUpdate changes one at a time.
  auto suite = Service->InitializeCipherSuite(TCipherSuites::Definition(SessionInfo->CipherAlgorithm), part);
  if (part != TCipherPart::cpRemote)
    RecordLayer.ChangeLocalState(std::move(suite->LocalCipher), suite->LocalIV, std::move(suite->LocalHMAC));
  if (part != TCipherPart::cpLocal)
    RecordLayer.ChangeRemoteState(std::move(suite->RemoteCipher), suite->RemoteIV, std::move(suite->RemoteHMAC));
}

// The message is completed first so that the transcript and the record hold the same final bytes.
// It is encrypted under the keys in force at the call, so a key change meant to follow a message
// must come after this. KeyUpdate passes false because it is not part of the handshake transcript.
void TClientHandshakeLayer::QueueHandshake(THandshakeMessage& message, bool transcript) {
  message.Complete();
  if (transcript) Service->StoreNegotiationData(message);
  RecordLayer.EncryptAndStoreMessage(message);
}

TTlSSLStatus TClientHandshakeLayer::ProcessChangeCipherSpec(TRecordMessage& record) {
  // The record's payload is exactly one byte with the value 1; the length is tested first so that
  // an empty record is not read.
  if (record.PlainLength != 1 || (*record.Plaintext)[record.Offset] != 1)
    SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  // A handshake message begun before a ChangeCipherSpec would be finished under other keys,
  // or, in TLS 1.3, interleaved with another record type.
  if (FragmentLength > 0) UnexpectedMessage();
  if (GetProtocol() == TTlSSLProtocol::spTls13) {
    // The compatibility record is dropped wherever it comes until the server's Finished
    // (RFC 8446 section 5).
    if (FTls13State == S13::Connected) UnexpectedMessage();
    return TTlSSLStatus::ssNoData;
  }
  // The server may switch keys after the client's own Finished, after a ticket, or straight after
  // a ServerHello that resumes a session. Accepted at another point, the record would install keys
  // derived before the key exchange had produced its secret.
  if (FTls12State != S12::WaitChangeCipherSpec && FTls12State != S12::WaitChangeCipherSpecAfterTicket &&
      FTls12State != S12::WaitCertificateOrChangeCipherSpec)
    UnexpectedMessage();
  // Whichever side switches first derives both halves. In a full handshake that is the client, and
  // the server's half is waiting here; in a resumed one the server comes first and the suite is
  // made now.
  if (!PendingCipherSuite)
    PendingCipherSuite =
        Service->InitializeCipherSuite(TCipherSuites::Definition(SessionInfo->CipherAlgorithm), TCipherPart::cpBoth);
  // Only the remote half is moved out; the local half stays for MakeChangeCipherSpec.
  RecordLayer.ChangeRemoteState(std::move(PendingCipherSuite->RemoteCipher), PendingCipherSuite->RemoteIV,
                                std::move(PendingCipherSuite->RemoteHMAC));
  // ChangeCipherSpec is its own record type and does not pass through InternalProcessMessage, so
  // the last message type and the next state are set by hand.
  LastMessageType = HT::htChangeCipherSpecReceived;
  FTls12State = S12::WaitFinished;
  return TTlSSLStatus::ssNoData;
}

TTlSSLStatus TClientHandshakeLayer::ProcessWarningAlert(uint8_t description) {
  // The server declines a renegotiation this client asked for: the connection goes on
  // under its current keys.
  if (description == AlertDescriptionCode(AD::adNoRenegotiation) && Renegotiating &&
      FTls12State == S12::WaitServerHello) {
    // The flags return to those of an established connection, and RenegotiationDeclined keeps
    // MakeRenegotiateMessage from asking this server again.
    Renegotiating = false;
    RenegotiationPending = false;
    RenegotiationDeclined = true;
    // The transcript holds just the unanswered ClientHello, which must not be counted into a later
    // handshake.
    Service->TruncateTranscript(0);
    LastMessageType = HT::htFinished;
    FTls12State = S12::Connected;
    SetIsNegotiating(false);
  }
  // Other warnings, and this one outside a pending renegotiation, change nothing.
  return TTlSSLStatus::ssOK;
}

// Asks for fresh keys in whichever way the version offers: a KeyUpdate in TLS 1.3, which has no
// renegotiation, and a new handshake below it. RenegotiationPending blocks further requests until
// ProcessKeyUpdate or ProcessServerHello sees the answer.
void TClientHandshakeLayer::MakeRenegotiateMessage() {
  if (IsNegotiating || RenegotiationPending || RenegotiationDeclined) return;
  RenegotiationPending = true;
  if (GetProtocol() == TTlSSLProtocol::spTls13) {
    MakeKeyUpdateMessage(TTlKeyUpdateRequest::kurUpdateRequested);
  } else {
    MakeHelloRequestMessage();
  }
}

// What goes out is a ClientHello and not a HelloRequest: this starts a renegotiation, at the
// client's own wish or in reply to the server's request.
void TClientHandshakeLayer::MakeHelloRequestMessage() {
  if (IsNegotiating) return;
  auto* ri = Options.ClientHelloExtensions ? Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()
                                           : nullptr;
  // Without renegotiation_info confirmed by the server the call does nothing. The pending flag is
  // dropped too, as no answer will come to clear it.
  if (GetProtocol() == TTlSSLProtocol::spTls13 || !ri || !ri->SecureRenegotiation) {
    RenegotiationPending = false;
    return;
  }
  ri->Renegotiate();
  Renegotiating = true;
  // A new full handshake with its own transcript, key exchange and session; the current
  // keys protect it until its ChangeCipherSpec. Application data waits until it is done.
  Service->Clear();
  ClearKeyExchangeInfo();
  // With the session no longer marked complete, MakeClientHelloMessage offers nothing for
  // resumption, and the cleared ID and tickets leave nothing of the old session in the new hello.
  SessionInfo->SetInitialized(false);
  SessionInfo->SessionID.clear();
  SessionInfo->NewSessionTickets.Clear();
  // Resuming is still true from the previous handshake, because ProcessServerHello sets it at its
  // end. Left so, the new hello would skip its groups and the server's choice would be held to the
  // old suite.
  Resuming = SessionResumed = HelloRetryRequested = false;
  ChangeCipherSpecSent = MaxFragmentSeen = RecordSizeLimitSeen = false;
  SetIsNegotiating(true);
  MakeClientHelloMessage();
}

void TClientHandshakeLayer::MakeChangeCipherSpec() {
  // One ChangeCipherSpec is sent per handshake. After a HelloRetryRequest ReplyToMessage calls
  // this for both ServerHellos, and the second call stops here. MakeFinishedMessage clears the
  // flag for the next handshake.
  if (ChangeCipherSpecSent) return;
  const uint8_t one = 1;
  // The record itself still goes out under the old keys, so it is queued before the local state
  // changes below.
  RecordLayer.EncryptAndStore(&one, 1, TTlContentType::ctChangeCipherSpec);
  ChangeCipherSpecSent = true;
  // In TLS 1.3 the record is there for compatibility alone and changes no keys; those are
  // installed by ProcessKeyShares and ResponseFinished.
  if (GetProtocol() == TTlSSLProtocol::spTls13) return;
  if (!PendingCipherSuite)
    PendingCipherSuite =
        Service->InitializeCipherSuite(TCipherSuites::Definition(SessionInfo->CipherAlgorithm), TCipherPart::cpBoth);
  RecordLayer.ChangeLocalState(std::move(PendingCipherSuite->LocalCipher), PendingCipherSuite->LocalIV,
                               std::move(PendingCipherSuite->LocalHMAC));
}

// Must follow the messages it covers, since the verify data is computed over the transcript so
// far. A copy, taken from Start so that the message header is left out, goes into
// renegotiation_info, where a later renegotiation needs it.
void TClientHandshakeLayer::MakeFinishedMessage() {
  OutMessage.Init(HT::htFinished);
  Service->WriteFinishedMessage(OutMessage);
  if (auto* ri = Options.ClientHelloExtensions ? Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()
                                               : nullptr)
    ri->SetClientFinishedMessage(OutMessage.Data(), OutMessage.Start, OutMessage.Length - OutMessage.Start);
  QueueHandshake(OutMessage);
  // ResponseFinished reads this to learn whether the client still owes its own Finished. In TLS
  // 1.3 it also marks a later CertificateRequest as post-handshake.
  FinishedSent = true;
  ChangeCipherSpecSent = false;
}

// The KeyUpdate goes out under the old sending key, and the next record already uses the new one.
// Advancing the secret before queueing would leave the server unable to decrypt the message that
// announces the change.
void TClientHandshakeLayer::MakeKeyUpdateMessage(TTlKeyUpdateRequest request) {
  OutMessage.Init(HT::htKeyUpdate);
  OutMessage.WriteInt8(KEY_UPDATE_REQUEST_CODES[static_cast<size_t>(request)]);
  QueueHandshake(OutMessage, false);
  Service->UpdateClientApplicationTrafficSecret();
  InitializeCiphers(TCipherPart::cpLocal);
}

void TClientHandshakeLayer::ProcessKeyUpdate(THandshakeMessage& message) {
  if (message.RestCount() != 1) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  // A KeyUpdate from the server counts as the answer to a request made by MakeRenegotiateMessage.
  RenegotiationPending = false;
  const uint8_t b = message.ReadInt8();
  if (b > 1) SendAlert(AD::adIllegalParameter, EC::seInvalidMessage);
  // The request is only noted here; ReplyToMessage sends the client's own KeyUpdate. Just the
  // receiving direction moves to new keys now.
  KeyUpdateRequested = b == 1;
  Service->UpdateServerApplicationTrafficSecret();
  InitializeCiphers(TCipherPart::cpRemote);
}

// Gives the last entry of the server_name list, or an empty string when the extension is absent or
// has no names.
std::string TClientHandshakeLayer::GetIdentityDNSName() const {
  if (!Options.ClientHelloExtensions) return {};
  const auto* sni = Options.ClientHelloExtensions->Find<TTLSServerNameExtension>();
  return sni && !sni->ServerNames.empty() ? sni->ServerNames.back() : std::string();
}

void TClientHandshakeLayer::VerifyCertificate(std::vector<TTlCertificate*>& list, TTlCertificateStatusSet& status) {
  if (list.empty()) SendAlert(AD::adHandshakeFailure, EC::seCertificateNotExists);
  // Allows the chain check to put the list into issuing order. That is why ProcessCertificate
  // takes note of the server's first certificate before it calls this method.
  Options.ReorderChain = true;
  // The identity is the name sent in server_name; an address is never sent there, so a
  // client given an IP literal as its server name proves that address instead.
  const std::string sent = GetIdentityDNSName();
  // With a name in server_name, that name replaces the configured one. With none, a configured IP
  // literal stays, while any other configured value is replaced by the empty string.
  if (!sent.empty() || IPLiteralOctets(Options.ServerName).empty()) Options.ServerName = sent;
  TTlChainCheckOptions check;
  check.ReorderChain = true;
  check.ServerName = Options.ServerName;
  check.CACertificate = Options.CACertificate;
  check.CAStorage = Options.CAStorage;
  check.TrustSelfSignedCertificate = Options.TrustSelfSignedCertificate;
  check.OnObtainCRL = Options.OnObtainCRL;
  check.OnServerCertificateValidation = Options.OnServerCertificateValidation;
  // Findings are returned as a set and not thrown, so that ProcessCertificate can weigh each
  // against the options that ignore it.
  status = TTlTLSCertificateChain::VerifyChain(list, check);
}

void TClientHandshakeLayer::ProcessCertificate(THandshakeMessage& message) {
  // The earlier certificate is dropped before parsing starts, so a message that fails half way
  // leaves no certificate for a signature check to use.
  RemoteCertificate.reset();
  SessionInfo->RemoteCertificate = nullptr;
  std::vector<std::unique_ptr<TTlCertificate>> owned;
  try {
    const bool tls13 = GetProtocol() == TTlSSLProtocol::spTls13;
    // The server's own Certificate answers no request: its request context must be empty.
    if (tls13 && message.ReadInt8() != 0) throw ETlError(EC::seInvalidMessage);
    const int32_t listLength = static_cast<int32_t>(message.ReadInt24());
    // The list has to fill the rest of the message exactly; missing or trailing bytes are both
    // refused.
    if (listLength != message.RestCount()) throw ETlError(EC::seInvalidMessage);
    while (message.RestCount() > 0) {
      const int32_t len = static_cast<int32_t>(message.ReadInt24());
      const TBytes der = message.Read(len);
      // In TLS 1.3 each certificate is followed by a two-byte length and that many bytes of
      // extensions, which are skipped so that the next entry starts in the right place.
      if (tls13) message.SkipRead(message.ReadInt16());  // per-certificate extensions
      // An entry is the DER of exactly one certificate, judged as the server sent it: no
      // PEM text is looked for in it, and nothing may follow the certificate.
      auto cert = std::make_unique<TTlCertificate>();
      try {
        cert->SetRawData(nullptr, nullptr, der);
      } catch (const ETlError& e) {
        // A timeout passes through unchanged, so that it is not reported as an unreadable
        // certificate.
        if (e.ErrorCode == EC::seTimeoutSession) throw;
        // The number in the text counts from one: owned holds the certificates read so far, so if
        // the third fails its size is 2 and the text says 3.
        SendAlert(AD::adDecodeError, EC::seInvalidMessage,
                  Format("Certificate %d of the server's chain cannot be read. %s", {owned.size() + 1, e.Message}));
      }
      owned.push_back(std::move(cert));
    }
  } catch (const ETlAlertError&) {
    // An alert raised in the loop already has its precise reason; without this branch the general
    // handler below would replace it.
    throw;
  } catch (const Exception& e) {
    // The handshake's time ran out while the certificates were read: that is what ends it.
    if (const auto* tl = dynamic_cast<const ETlError*>(&e); tl != nullptr && tl->ErrorCode == EC::seTimeoutSession)
      throw;
    SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  }
  if (owned.empty()) SendAlert(AD::adDecodeError, EC::sePeerCertificateNotReceived);
  // The server's own certificate comes first in the list. The key tests below run before the
  // validation options are read, so a DSA key or an RSA key under 1024 bits is refused even when
  // validation is turned off.
  TTlKey& key = owned.front()->GetKey();
  if (key.GetAlgorithm() == TTlAsymmetricAlgorithm::aaDSA)
    SendAlert(AD::adHandshakeFailure, EC::seInvalidPublicKeyAlgorithm);
  if (key.GetAlgorithm() == TTlAsymmetricAlgorithm::aaRSA && key.GetBitCount() < 1024)
    SendAlert(AD::adInsufficientSecurity, EC::seErrorPublicKeyLength);
  bool validate = true;
  // The callback may clear validate and so skip the chain check for this connection.
  if (Options.OnNeedCertificateValidation) Options.OnNeedCertificateValidation(validate);
  std::vector<TTlCertificate*> list;
  for (auto& c : owned) list.push_back(c.get());
  // Remembered by address, because the chain check may reorder list and its front need not be the
  // server's certificate afterwards.
  TTlCertificate* leaf = owned.front().get();
  if (validate && !Options.TrustServerCertificate) {
    TTlCertificateStatusSet status;
    VerifyCertificate(list, status);
    // Findings are looked at from bit 15 down to bit 1, and the first one not ignored ends the
    // handshake with its own error code. If bits 9 and 4 are set and neither is ignored, the error
    // for 9 is reported. Bit 0 is not examined.
    for (int bit = 15; bit >= 1; --bit) {
      const auto finding = static_cast<TTlCertificateStatus>(bit);
      if (!status.Contains(finding)) continue;
      using CS = TTlCertificateStatus;
      if (Options.IgnoreServerCertificateValidity && (finding == CS::csOtherError || finding == CS::csExpired)) continue;
      if (Options.IgnoreServerCertificateConstraints &&
          (finding == CS::csInvalidBasicConstraints || finding == CS::csInvalidKeyUsage))
        continue;
      if (Options.IgnoreServerCertificateInsecurity && finding == CS::csInsecureSignature) continue;
      SendAlert(AD::adBadCertificate, CERTIFICATE_STATUS_ERROR_CODE[static_cast<size_t>(bit)]);
    }
  }
  // Just the server's own certificate is kept, matched by address; the rest of the chain is freed
  // with owned when the method returns.
  for (auto& c : owned)
    if (c.get() == leaf) RemoteCertificate = std::move(c);
  SessionInfo->RemoteCertificate = RemoteCertificate.get();
}

void TClientHandshakeLayer::VerifyServerSignature(const TBytes& content, TTlSSLSignatureScheme scheme,
                                                  const TBytes& signature, bool legacyRsa) {
  // Serves both the signed parameters of ServerKeyExchange and the TLS 1.3 CertificateVerify. Each
  // needs the certificate from an earlier message.
  if (!RemoteCertificate) throw ETlError(EC::seServerCertificateNotReceived);
  TTlKey& key = RemoteCertificate->GetKey();
  const bool tls13 = GetProtocol() == TTlSSLProtocol::spTls13;
  // The scheme indexes SCHEME_ALGORITHMS further down, so a code that maps outside the table is
  // refused first. The legacy RSA form does not look at the scheme.
  if (!legacyRsa && static_cast<size_t>(scheme) >= SCHEME_ALGORITHMS.size())
    SendAlert(AD::adIllegalParameter, EC::seInvalidSignatureSchemeAlgorithm);
  // A scheme is checked only with a key it was made for: an ECDSA key under an Ed25519
  // label, say, would verify a signature over the unhashed content's first bytes alone.
  const bool fits =
      legacyRsa ? SchemeKeyKind(*RemoteCertificate) == TSchemeKeyKind::RSAEncryption
                : SchemeFitsKey(scheme, *RemoteCertificate, tls13 ? TSchemeCurve::Bound : TSchemeCurve::Free);
  if (!fits)
    SendAlert(AD::adDecryptError,
              tls13 ? EC::seCertificateNotCorrespondToRequiredSignatureAlgorithms : EC::seHashVerificationNotCorrespond);
  bool ok = false;
  try {
    if (legacyRsa) {
      // TLS 1.0/1.1 RSA signatures carry MD5 and SHA-1 side by side without a DigestInfo.
      TBytes hash = Hash(TTlHashAlgorithm::haMD5, content);
      const TBytes sha1 = Hash(TTlHashAlgorithm::haSHA1, content);
      hash.insert(hash.end(), sha1.begin(), sha1.end());
      // The 36 bytes, 16 of MD5 and 20 of SHA-1, go in as they are: haNone says that the data is
      // already hashed and carries no algorithm identifier.
      ok = key.VerifyHashSign(hash, signature, TTlHashAlgorithm::haNone, TTlPaddingMode::pmPKCS1Signature);
    } else {
      const TSchemeAlgorithm& row = SCHEME_ALGORITHMS[static_cast<size_t>(scheme)];
      // The key has to be given the scheme's PSS settings before it verifies, as the call below
      // passes only the hash and the padding.
      SetSchemePSSParams(key, scheme);
      ok = key.VerifySign(content, signature, row.Hash, row.Padding);
    }
  } catch (const ETlAlertError&) {
    throw;
  } catch (const Exception&) {
    // A signature that cannot even be decoded is treated like one that does not match, so the
    // server sees the same alert for both.
    ok = false;
  }
  if (!ok) SendAlert(AD::adDecryptError, EC::seHashVerificationNotCorrespond);
}

void TClientHandshakeLayer::ProcessCertificateVerify(THandshakeMessage& message) {
  const uint16_t code = message.ReadInt16();
  const TBytes signature = message.Read(message.ReadInt16());
  if (message.RestCount() != 0) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  const TTlSSLSignatureScheme scheme = TCipherSuites::ToSignatureScheme(code);
  const size_t index = static_cast<size_t>(scheme);
  // This test stands ahead of every use of index, because the table is read below to check the
  // hash and the padding.
  if (index >= SCHEME_ALGORITHMS.size()) SendAlert(AD::adIllegalParameter, EC::seInvalidSignatureSchemeAlgorithm);
  if (signature.empty()) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  if (!RemoteCertificate) throw ETlError(EC::sePeerCertificateNotReceived);
  // Bound ties an ECDSA scheme to its curve, as TLS 1.3 requires; earlier versions let the
  // scheme's hash go with another curve, which is why VerifyServerSignature asks for Free there.
  if (!SchemeFitsKey(scheme, *RemoteCertificate, TSchemeCurve::Bound))
    SendAlert(AD::adDecryptError, EC::seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  // TLS 1.3 forbids SHA-1 and PKCS #1 v1.5 in CertificateVerify (RFC 8446 section 4.4.3).
  if (SCHEME_ALGORITHMS[index].Hash == TTlHashAlgorithm::haSHA1)
    SendAlert(AD::adInsufficientSecurity, EC::seInvalidHashAlgorithm);
  if (SCHEME_ALGORITHMS[index].Padding == TTlPaddingMode::pmPKCS1Signature)
    SendAlert(AD::adIllegalParameter, EC::seInvalidSignatureSchemeAlgorithm);
  // The cast holds because this method is reached from the TLS 1.3 state machine alone, which runs
  // with the TLS 1.3 service.
  auto& tls13 = static_cast<TTls13HandshakeProtocol&>(*Service);
  VerifyServerSignature(tls13.CertificateVerifyContent(true), scheme, signature, false);
}

// ---- state check and answers --------------------------------------------------------------

void TClientHandshakeLayer::UnexpectedMessage() { SendAlert(AD::adUnexpectedMessage, EC::seUnexpectedPacketType); }

// Picks the state machine by the current version and stores the state the handler returns. A
// handler that throws leaves the state as it was. When a ServerHello read by the lower machine
// chooses TLS 1.3, that machine is parked in S12::Tls13 and later messages take the first branch.
void TClientHandshakeLayer::InternalProcessMessage(THandshakeMessage& message) {
  if (GetProtocol() == TTlSSLProtocol::spTls13) {
    switch (FTls13State) {
      case S13::WaitServerHello: FTls13State = Tls13WaitServerHello(message); return;
      case S13::WaitEncryptedExtensions: FTls13State = Tls13WaitEncryptedExtensions(message); return;
      case S13::WaitCertificateRequest: FTls13State = Tls13WaitCertificateRequest(message); return;
      case S13::WaitCertificate: FTls13State = Tls13WaitCertificate(message); return;
      case S13::WaitCertificateVerify: FTls13State = Tls13WaitCertificateVerify(message); return;
      case S13::WaitFinished: FTls13State = Tls13WaitFinished(message); return;
      case S13::Connected: FTls13State = Tls13Connected(message); return;
    }
    UnexpectedMessage();
  }
  // A server may ask for a new handshake while one is running: the request is ignored
  // (RFC 5246 section 7.4.1.1).
  if (message.MessageType == HT::htHelloRequest && FTls12State != S12::Connected) {
    // The request is ignored, but it still has to be well formed: a HelloRequest has no body.
    if (message.RestCount() != 0) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
    return;
  }
  switch (FTls12State) {
    case S12::WaitServerHello: FTls12State = Tls12WaitServerHello(message); return;
    case S12::WaitServerCertificate: FTls12State = Tls12WaitServerCertificate(message); return;
    case S12::WaitCertificateOrChangeCipherSpec: FTls12State = Tls12WaitCertificateOrChangeCipherSpec(message); return;
    case S12::WaitServerKeyExchange: FTls12State = Tls12WaitServerKeyExchange(message); return;
    case S12::WaitCertificateRequest: FTls12State = Tls12WaitCertificateRequest(message); return;
    case S12::WaitServerHelloDone: FTls12State = Tls12WaitServerHelloDone(message); return;
    case S12::WaitChangeCipherSpec: FTls12State = Tls12WaitChangeCipherSpec(message); return;
    case S12::WaitChangeCipherSpecAfterTicket: break;  // only the ChangeCipherSpec record
    case S12::WaitFinished: FTls12State = Tls12WaitFinished(message); return;
    case S12::Connected: FTls12State = Tls12Connected(message); return;
    case S12::Tls13: break;
  }
  UnexpectedMessage();
}

// ---- TLS 1.0 to 1.2 states ------------------------------------------------------------------

TTls12ClientState TClientHandshakeLayer::AfterServerHello() {
  // Sets the TLS 1.3 state as a side effect and returns the state for the lower machine. A
  // HelloRetryRequest leads back to waiting for a ServerHello, because the real one is still to
  // come.
  if (GetProtocol() == TTlSSLProtocol::spTls13) {
    FTls13State = HelloRetryRequested ? S13::WaitServerHello : S13::WaitEncryptedExtensions;
    return S12::Tls13;
  }
  // Below TLS 1.3 SessionResumed still means that a session was offered. What the server made of
  // it shows in its next message, so the combined state accepts either course.
  return SessionResumed ? S12::WaitCertificateOrChangeCipherSpec : S12::WaitServerCertificate;
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitServerHello(THandshakeMessage& message) {
  if (message.MessageType != HT::htServerHello) UnexpectedMessage();
  ProcessServerHello(message);
  return AfterServerHello();
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitServerCertificate(THandshakeMessage& message) {
  if (message.MessageType == HT::htCertificate) {
    ProcessCertificate(message);
    return S12::WaitServerKeyExchange;
  }
  // An anonymous suite has no certificate: its key exchange follows the ServerHello.
  if (message.MessageType != HT::htServerKeyExchange || !IsAnon(SessionInfo->CipherAlgorithm)) UnexpectedMessage();
  ProcessServerKeyExchange(message);
  return S12::WaitCertificateRequest;
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitCertificateOrChangeCipherSpec(THandshakeMessage& message) {
  // The server declined the session and runs a full handshake, or resumes it and may send
  // a ticket before its ChangeCipherSpec.
  if (message.MessageType != HT::htNewSessionTicket) return Tls12WaitServerCertificate(message);
  ProcessNewSessionTicket(message);
  return S12::WaitChangeCipherSpecAfterTicket;
}

// Optional messages are skipped by handing the message on to the next state's handler. With RSA
// key exchange a ServerHelloDone may follow the Certificate at once: it passes from here through
// Tls12WaitCertificateRequest to Tls12WaitServerHelloDone in one call, and the state becomes
// WaitChangeCipherSpec.
TTls12ClientState TClientHandshakeLayer::Tls12WaitServerKeyExchange(THandshakeMessage& message) {
  if (message.MessageType != HT::htServerKeyExchange) return Tls12WaitCertificateRequest(message);
  // An anonymous suite gets here only if the server sent a Certificate, which does not go with an
  // unsigned key exchange.
  if (IsAnon(SessionInfo->CipherAlgorithm)) UnexpectedMessage();
  ProcessServerKeyExchange(message);
  return S12::WaitCertificateRequest;
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitCertificateRequest(THandshakeMessage& message) {
  if (message.MessageType != HT::htCertificateRequest) return Tls12WaitServerHelloDone(message);
  ProcessCertificateRequest(message);
  return S12::WaitServerHelloDone;
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitServerHelloDone(THandshakeMessage& message) {
  if (message.MessageType != HT::htServerHelloDone) UnexpectedMessage();
  ProcessServerHelloDone(message);
  return S12::WaitChangeCipherSpec;
}

// The one handshake message allowed here is a ticket. The ChangeCipherSpec itself is a record of
// its own type and is taken by ProcessChangeCipherSpec.
TTls12ClientState TClientHandshakeLayer::Tls12WaitChangeCipherSpec(THandshakeMessage& message) {
  if (message.MessageType != HT::htNewSessionTicket) UnexpectedMessage();
  ProcessNewSessionTicket(message);
  return S12::WaitChangeCipherSpecAfterTicket;
}

TTls12ClientState TClientHandshakeLayer::Tls12WaitFinished(THandshakeMessage& message) {
  if (message.MessageType != HT::htFinished) UnexpectedMessage();
  ProcessFinished(message);
  return S12::Connected;
}

// Once connected, the server can only ask for a renegotiation. The state changes when
// MakeClientHelloMessage queues the new hello, not here.
TTls12ClientState TClientHandshakeLayer::Tls12Connected(THandshakeMessage& message) {
  if (message.MessageType != HT::htHelloRequest) UnexpectedMessage();
  ProcessHelloRequest(message);
  return S12::Connected;
}

// ---- TLS 1.3 states -------------------------------------------------------------------------

TTls13ClientState TClientHandshakeLayer::Tls13WaitServerHello(THandshakeMessage& message) {
  if (message.MessageType != HT::htServerHello) UnexpectedMessage();
  ProcessServerHello(message);
  // AfterServerHello has also set FTls13State, which is returned so that the caller's assignment
  // keeps it. This handler reads the first ServerHello when the client started on TLS 1.3, and the
  // second one after a HelloRetryRequest.
  if (AfterServerHello() != S12::Tls13) UnexpectedMessage();
  FTls12State = S12::Tls13;
  return FTls13State;
}

TTls13ClientState TClientHandshakeLayer::Tls13WaitEncryptedExtensions(THandshakeMessage& message) {
  if (message.MessageType != HT::htEncryptedExtensions) UnexpectedMessage();
  ProcessEncryptedExtensions(message);
  return S13::WaitCertificateRequest;
}

TTls13ClientState TClientHandshakeLayer::Tls13WaitCertificateRequest(THandshakeMessage& message) {
  if (message.MessageType == HT::htCertificateRequest) {
    ProcessCertificateRequest(message);
    return S13::WaitCertificate;
  }
  // A resumed session is authenticated by its key: the Finished follows at once.
  if (message.MessageType == HT::htFinished && SessionResumed) return Tls13WaitFinished(message);
  // No CertificateRequest was sent, so this must already be the Certificate; the next handler
  // refuses anything else.
  return Tls13WaitCertificate(message);
}

TTls13ClientState TClientHandshakeLayer::Tls13WaitCertificate(THandshakeMessage& message) {
  if (message.MessageType != HT::htCertificate) UnexpectedMessage();
  ProcessCertificate(message);
  return S13::WaitCertificateVerify;
}

TTls13ClientState TClientHandshakeLayer::Tls13WaitCertificateVerify(THandshakeMessage& message) {
  if (message.MessageType != HT::htCertificateVerify) UnexpectedMessage();
  ProcessCertificateVerify(message);
  return S13::WaitFinished;
}

TTls13ClientState TClientHandshakeLayer::Tls13WaitFinished(THandshakeMessage& message) {
  if (message.MessageType != HT::htFinished) UnexpectedMessage();
  ProcessFinished(message);
  return S13::Connected;
}

TTls13ClientState TClientHandshakeLayer::Tls13Connected(THandshakeMessage& message) {
  switch (message.MessageType) {
    case HT::htNewSessionTicket: ProcessNewSessionTicket(message); break;
    case HT::htKeyUpdate: ProcessKeyUpdate(message); break;
    case HT::htCertificateRequest:
      // Post-handshake authentication, only when the client offered it.
      if (!IsRequiredPostHandshakeAuth()) UnexpectedMessage();
      ProcessCertificateRequest(message);
      break;
    default: UnexpectedMessage();
  }
  return S13::Connected;
}

void TClientHandshakeLayer::ProcessServerHelloDone(THandshakeMessage& message) {
  if (message.RestCount() != 0) throw ETlError(EC::seInvalidMessage);
  // A server that resumes a session sends no ServerHelloDone, so reaching this point proves a full
  // handshake even if a session had been offered.
  SessionResumed = false;
}

// Checks whether the request may be taken up; the ClientHello that answers it is made by
// ReplyToMessage.
void TClientHandshakeLayer::ProcessHelloRequest(THandshakeMessage& message) {
  if (message.RestCount() != 0) throw ETlError(EC::seInvalidMessage);
  // A request that comes with the handshake's last flight finds the client still in its
  // handshake, which ignores it (RFC 5246 section 7.4.1.1): a server without secure
  // renegotiation that asks at once does not undo a handshake that completed.
  if (IsNegotiating || RecordLayer.InStartTLS) return;
  const auto* ri = Options.ClientHelloExtensions
                       ? Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()
                       : nullptr;
  // Only a renegotiation bound to this connection's handshake (RFC 5746) is taken up.
  if (!ri || !ri->SecureRenegotiation) throw ETlError(EC::seRenegotiationDenied);
}

// Handlers only read and check; what has to be sent in return is decided here, by message type.
// Types without a case need no answer.
void TClientHandshakeLayer::ReplyToMessage(TTlHandshakeType type) {
  switch (type) {
    case HT::htHelloRequest:
      if (!RecordLayer.InStartTLS) MakeHelloRequestMessage();
      break;
    case HT::htServerHello:
      // Below TLS 1.3 the server's flight goes on after its hello, and the client answers at
      // ServerHelloDone.
      if (GetProtocol() != TTlSSLProtocol::spTls13) return;
      MakeChangeCipherSpec();
      // After a HelloRetryRequest the key shares are adjusted first and the second hello is then
      // built from them. After a real ServerHello the shares give the handshake keys, which the
      // server's next message is already encrypted with.
      if (HelloRetryRequested) {
        PrepareKeyShares();
        MakeClientHelloMessage();
      } else {
        ProcessKeyShares();
      }
      break;
    case HT::htCertificateRequest:
      // A request inside the handshake is answered later, together with the client's Finished; one
      // that comes after it is answered at once.
      if (FinishedSent) ResponsePostHandshakeCertificateRequest();
      break;
    case HT::htServerHelloDone: ResponseServerHelloDone(); break;
    case HT::htFinished: ResponseFinished(); break;
    case HT::htKeyUpdate:
      // The reply does not ask for an update in return, otherwise the two sides would go on
      // answering each other without end.
      if (KeyUpdateRequested) MakeKeyUpdateMessage(TTlKeyUpdateRequest::kurUpdateNotRequested);
      break;
    default: break;
  }
}

// ---- ClientHello ----------------------------------------------------------------------------

void TClientHandshakeLayer::SetEllipticCurvesExtension() {
  TTLSHelloExtensions& ext = *Options.ClientHelloExtensions;
  const bool tls13 = Options.Protocols.Contains(TTlSSLProtocol::spTls13);
  // The groups matter when at least one suite usable with an enabled version is ECDHE or TLS 1.3.
  // An RSA-only list sends neither extension.
  bool needed = false;
  for (CA a : Options.CipherAlgorithms)
    if (Overlaps(TCipherSuites::Definition(a).Protocols, Options.Protocols) && (IsECDHE(a) || IsTls13Suite(a)))
      needed = true;
  if (!needed) {
    // The extension list belongs to the client and is used for later connections as well, so
    // entries left from a different suite list are taken out.
    ext.RemoveIfExists<TTLSEllipticCurvePointFormatsExtension>();
    ext.RemoveIfExists<TTLSSupportedGroupsExtension>();
    return;
  }
  ext.FindOrCreate<TTLSEllipticCurvePointFormatsExtension>().Formats = 1;
  auto& groups = ext.FindOrCreate<TTLSSupportedGroupsExtension>();
  // Gives a value from 1 to 16. std::rand is enough because this only varies a GREASE placeholder
  // and protects nothing. The key shares get the same value below, so that both extensions carry
  // the same placeholder.
  groups.GreaseIndex = static_cast<uint8_t>(1 + (GRandom() ? (std::rand() % 16) : 0));
  ext.FindOrCreate<TTLSGreaseExtension>();
  // A list that the client has already filled keeps its groups and their order; the defaults, led
  // by x25519, are used for an empty one. Finite-field groups are added just for TLS 1.3.
  if (groups.Count == 0) {
    using N = TTlECName;
    for (N c : {N::x25519, N::secp384r1, N::secp256r1, N::secp521r1, N::sect571r1, N::sect571k1, N::sect409r1,
                N::sect409k1, N::sect283r1, N::sect283k1, N::secp256k1})
      groups.Add(c);
    if (tls13)
      for (int g = 0; g < 5; ++g) groups.Add(static_cast<TTlFiniteFieldGroupType>(g));
  }
  if (tls13) {
    auto& shares = ext.FindOrCreate<TTLSKeyShareExtension>();
    // Key shares are ephemeral: a client that connects again offers the same groups with
    // new key pairs instead of the private values of its previous handshake.
    std::vector<TTlKExNamedGroupType> kept;
    for (int32_t i = 0; i < shares.Count(); ++i) kept.push_back(shares.GetKexNamedGroup(i));
    shares.Clear();
    // One x25519 share is the default. A server that wants another listed group asks for it with a
    // HelloRetryRequest.
    if (kept.empty()) shares.Add(TTlECName::x25519);
    for (const TTlKExNamedGroupType group : kept) shares.Add(group);
    shares.GreaseIndex = groups.GreaseIndex;
  }
}

void TClientHandshakeLayer::SetNewSessionTicketExtension(const TTlNewSessionTicket& ticket) {
  if (!Options.Protocols.Contains(TTlSSLProtocol::spTls13)) return;
  TTLSHelloExtensions& ext = *Options.ClientHelloExtensions;
  ext.FindOrCreate<TTLSPskKeyExchangeModesExtension>().Modes = 3;
  auto& psk = ext.FindOrCreate<TTLSPreSharedKeyExtension>();
  // The binder has to be made with the hash of the suite the ticket was issued under, which is the
  // stored session's suite.
  psk.HashAlgorithm = TCipherSuites::Definition(SessionInfo->CipherAlgorithm).Hash;
  // Exactly one identity: the binder is written for one.
  psk.Tickets.Clear();
  psk.Add(ticket);
}

// Builds the first hello, the second one after a HelloRetryRequest, and the hello of a
// renegotiation. SessionInfo, Resuming, Renegotiating and HelloRetryRequested tell them apart, so
// they must be set before the call.
void TClientHandshakeLayer::MakeClientHelloMessage() {
  if (!Options.ClientHelloExtensions) throw ETlError(EC::seInvalidInputArgs);
  TTLSHelloExtensions& ext = *Options.ClientHelloExtensions;
  FinishedSent = false;
  ClientCertificateRequested = false;
  ExtendedMasterSecretUsed = false;
  // At this point Resuming is true just for the second hello. The groups must stay as first
  // offered and PrepareKeyShares has already chosen the share, so building them again would undo
  // its work.
  if (!Resuming) SetEllipticCurvesExtension();
  // A new handshake and a second hello take the first branch. Otherwise a complete stored session
  // is offered: its master secret goes to the service, and both flags are set in the hope that the
  // server accepts it.
  if (Resuming || !SessionInfo->GetInitialized()) {
    SessionResumed = false;
  } else {
    Service->SetMasterSecret(SessionInfo->GetMasterSecret());
    Resuming = true;
    SessionResumed = true;
  }
  const bool tls13Enabled = Options.Protocols.Contains(TTlSSLProtocol::spTls13);
  const bool tls13 = GetProtocol() == TTlSSLProtocol::spTls13;
  // A stored session fixes suite and compression; the second ClientHello after a
  // HelloRetryRequest of a new handshake repeats the first one's lists (RFC 8446 4.1.2).
  const bool storedSession = Resuming && SessionInfo->GetInitialized();
  std::vector<CA> suites;
  TTlSSLVersionRec version;
  if (Resuming || Renegotiating) {
    // The hello's legacy version field does not go above TLS 1.2. A TLS 1.3 connection writes 3.3
    // there and names its real version in supported_versions.
    version = TTlSSLVersionHelper::GetVersion(std::min(GetProtocol(), TTlSSLProtocol::spTls12));
    if (tls13) version = {3, 3};
  } else {
    // With TLS 1.0 to 1.3 enabled the highest version has minor number 4, which is above 3, so 3.3
    // is written.
    version = TTlSSLVersionHelper::GetVersion(TTlSSLVersionHelper::GetMaxProtocol(Options.Protocols));
    if (version.Minor > 3) version = {3, 3};
    if (ext.Find<TTLSCookieExtension>()) throw ETlError(EC::seCookiesInInitialClientHello);
  }
  // Method 0, no compression, is listed even when compression is required, as TLS demands it;
  // ProcessServerHello then refuses a server that picks it.
  TBytes compressions = Options.Compression == TTlCompression::csNone ? TBytes{0} : TBytes{0, 1};
  if (storedSession) {
    // Only the session's own suite is offered, because ProcessServerHello holds the server to it.
    suites.push_back(SessionInfo->CipherAlgorithm);
    compressions = {static_cast<uint8_t>(SessionInfo->Compression == TTlCompression::csNone ? 0 : 1)};
  } else {
    // A renegotiation keeps the connection's version: only its suites are offered.
    TTlSSLProtocols offeredProtocols = Options.Protocols;
    if (Renegotiating) {
      offeredProtocols = TTlSSLProtocols();
      offeredProtocols.Include(GetProtocol());
    }
    for (CA a : Options.CipherAlgorithms)
      if (Overlaps(TCipherSuites::Definition(a).Protocols, offeredProtocols)) suites.push_back(a);
  }
  // Happens when no configured suite belongs to a version that can be offered.
  if (suites.empty()) throw ETlError(EC::seInvalidCipherAlgorithm);
  // TLS 1.3 has no use for the session ID, but sending 32 random bytes makes the hello look like a
  // resumption to older middleboxes. The server must echo them, which ProcessServerHello checks. A
  // second hello skips this and so repeats the same ID.
  if (!Resuming && !Renegotiating && tls13Enabled) {
    SessionInfo->SessionID.assign(32, 0);
    GRandom()->Random(SessionInfo->SessionID, 0, 32);
  }
  // Every enabled version is offered, so that a server limited to TLS 1.0 or 1.1 still
  // finds one it speaks. The list belongs to the client and outlives this handshake: a
  // list that no longer applies is removed.
  if (Renegotiating) {
    ext.RemoveIfExists<TTLSSupportedVersionsExtension>();
  } else if (!Resuming) {
    TTlSSLProtocols versions;
    for (auto p : {TTlSSLProtocol::spTls13, TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls11, TTlSSLProtocol::spTls1})
      if (Options.Protocols.Contains(p)) versions.Include(p);
    if (tls13Enabled) {
      ext.FindOrCreate<TTLSSupportedVersionsExtension>().Versions = versions;
    } else {
      ext.RemoveIfExists<TTLSSupportedVersionsExtension>();
    }
  } else if (storedSession) {
    if (tls13) {
      // The stored session can be resumed in its own version only, so no other is offered with it.
      TTlSSLProtocols only;
      only.Include(TTlSSLProtocol::spTls13);
      ext.FindOrCreate<TTLSSupportedVersionsExtension>().Versions = only;
    } else {
      ext.RemoveIfExists<TTLSSupportedVersionsExtension>();
    }
  }
  const TTlNewSessionTicket* offered = nullptr;
  // Only the first stored ticket is considered, and not in a second hello after a
  // HelloRetryRequest.
  if (Resuming && !HelloRetryRequested && tls13Enabled && tls13 && SessionInfo->NewSessionTickets.Count() > 0) {
    const TTlNewSessionTicket* ticket = SessionInfo->NewSessionTickets.GetNewSessionTicket(0);
    // With a lifetime of 7200 seconds, a ticket received 7199 seconds ago is still offered and one
    // received 7200 seconds ago is not.
    if (GetUnixTime() - ticket->ReceiveTime < ticket->Lifetime) {
      SetNewSessionTicketExtension(*ticket);
      offered = ticket;
    }
  }
  // A ticket offered by an earlier handshake of the same client is not offered again.
  if (!offered) ext.RemoveIfExists<TTLSPreSharedKeyExtension>();
  // Below TLS 1.3 a stored ticket goes back in session_ticket; otherwise that extension
  // asks for a new ticket.
  if (auto* sessionTicket = ext.Find<TTLSSessionTicketExtension>()) {
    sessionTicket->Ticket.clear();
    if (storedSession && !tls13 && SessionInfo->NewSessionTickets.Count() > 0)
      sessionTicket->Ticket = SessionInfo->NewSessionTickets.GetNewSessionTicket(0)->Ticket;
  }
  // The second hello after a HelloRetryRequest has to repeat the first one's random, so it is left
  // alone.
  if (!(HelloRetryRequested && tls13Enabled)) {
    const uint32_t t = GetUnixTime();
    // The first four bytes are the Unix time, high byte first, and the other 28 are random. The
    // client's random fills bytes 0 to 31 of Randoms; ProcessServerHello puts the server's in 32
    // to 63.
    Randoms[0] = static_cast<uint8_t>(t >> 24), Randoms[1] = static_cast<uint8_t>(t >> 16);
    Randoms[2] = static_cast<uint8_t>(t >> 8), Randoms[3] = static_cast<uint8_t>(t);
    GRandom()->Random(Randoms, 4, 28);
  }
  OutMessage.Init(HT::htClientHello);
  OutMessage.WriteInt8(version.Major);
  OutMessage.WriteInt8(version.Minor);
  OutMessage.WriteBuf0(Randoms, 0, 32);
  OutMessage.WriteBuf8(SessionInfo->SessionID);
  // The length counts bytes and each suite code takes two, so five suites give 10.
  OutMessage.WriteInt16(static_cast<uint16_t>(suites.size() * 2));
  for (CA a : suites) OutMessage.WriteInt16(CIPHER_SUITE_CODES[static_cast<size_t>(a)]);
  OutMessage.WriteBuf8(compressions);
  ext.Encode(OutMessage, TTlSSLConnectionEnd::ceClient, TTlSSLProtocol::spTls12);
  if (offered) {
    // The binder is computed over the hello itself, so the message has to be completed before
    // WriteBinderKey and must not change in content afterwards.
    OutMessage.Complete();
    Service->WriteBinderKey(OutMessage, SessionInfo->GetMasterSecret(), offered->Nonce);
  }
  QueueHandshake(OutMessage);
  LastMessageType = HT::htClientHello;
  // The state machine is chosen by the service running now, not by the highest version offered. A
  // hello that offers TLS 1.3 from a TLS 1.2 service waits in the lower machine, and
  // AfterServerHello moves the handshake across.
  if (GetProtocol() == TTlSSLProtocol::spTls13)
    FTls13State = S13::WaitServerHello;
  else
    FTls12State = S12::WaitServerHello;
}

// ---- ServerHello and EncryptedExtensions ------------------------------------------------

void TClientHandshakeLayer::CheckServerExtensions(bool encryptedExtensions) {
  // A server may only answer what the client asked for, so each received extension is looked up by
  // type in the client's own list. Runs once for the ServerHello and once for EncryptedExtensions,
  // as some extensions have moved to the latter in TLS 1.3.
  TTLSHelloExtensions& received = *Options.ServerHelloExtensions;
  TTLSHelloExtensions& offered = *Options.ClientHelloExtensions;
  for (int32_t i = 0; i < received.Count(); ++i) {
    TTLSHelloExtension& e = received.GetExtension(i);
    const auto type = e.GetType();
    const auto unsupported = [&] {
      throw ETlError::CreateFmt(ErrorMessage(EC::seUnsupportedExtension), {std::string(e.ClassName())},
                                EC::seUnsupportedExtension);
    };
    using T = TTLSExtensionType;
    // The client cannot have offered a type it does not know, and a GREASE value is a placeholder
    // that no server may answer.
    if (type == T::etUnknown || type == T::etGrease)
      throw ETlError::CreateFmt(ErrorMessage(EC::seUnknownExtensionClass), {std::to_string(e.GetTypeCode())},
                                EC::seUnknownExtensionClass);
    // These types are refused even when the client did offer them, since a server has no business
    // sending them here.
    if (type == T::etSignatureAlgorithms || type == T::etSignatureAlgorithmsCert || type == T::etPostHandshakeAuth)
      unsupported();
    if (type == T::etCookie) {
      // A cookie has its place in a HelloRetryRequest and nowhere else.
      if (encryptedExtensions || !HelloRetryRequested) unsupported();
      continue;  // echoed by the second ClientHello (see ProcessServerHello)
    }
    bool found = false;
    for (int32_t j = 0; j < offered.Count() && !found; ++j) found = offered.GetExtension(j).GetType() == type;
    if (!found) unsupported();
    if (type == T::etMaxFragmentLength) {
      auto& mfl = static_cast<TTLSMaxFragmentLengthExtension&>(e);
      const auto* own = offered.Find<TTLSMaxFragmentLengthExtension>();
      // The server must repeat the client's value exactly. The pointer own is not null, because
      // the search above has found this type in the offered list.
      if (RecordSizeLimitSeen || own->MaxFragmentLength != mfl.MaxFragmentLength)
        SendAlert(AD::adIllegalParameter, EC::seWrongExtensionData);
      MaxFragmentSeen = true;
      RecordLayer.MaxFragment = 512 << mfl.MaxFragmentLength;
    } else if (type == T::etRecordSizeLimit) {
      // The two ways of limiting record size exclude each other, whichever comes first; the flags
      // remember what was seen across both calls of a handshake.
      if (MaxFragmentSeen) SendAlert(AD::adIllegalParameter, EC::seWrongExtensionData);
      RecordSizeLimitSeen = true;
      // A limit above the largest plaintext record brings nothing, so it is capped there.
      RecordLayer.MaxFragment = std::min<int32_t>(static_cast<TTLSRecordSizeLimitExtension&>(e).RecordSizeLimit,
                                                  TRecordLayer::kMaxPlaintext);
    }
  }
}

// The order here matters: suite and compression are read first, then the extensions, which may
// turn TLS 1.2 into TLS 1.3, and only then is the service switched and the version-dependent
// checks made.
void TClientHandshakeLayer::ProcessServerHello(THandshakeMessage& message) {
  if (!Options.ServerHelloExtensions || !Options.ClientHelloExtensions) throw ETlError(EC::seInvalidInputArgs);
  TTLSHelloExtensions& received = *Options.ServerHelloExtensions;
  TTLSHelloExtensions& offered = *Options.ClientHelloExtensions;
  RenegotiationPending = false;
  SetIsNegotiating(true);
  const uint8_t major = message.ReadInt8();
  const uint8_t minor = message.ReadInt8();
  if (major < 3) SendAlert(AD::adProtocolVersion, EC::seNotAgreeOnProtocol);
  // Folds the version into one number: 3.1 gives 31, 3.3 gives 33. 3.4 gives 34, which is first
  // taken as TLS 1.2 and marked by legacyAbove12, and 3.0 gives 30 and is taken as SSL 3.0.
  const int v = major * 10 + minor;
  TTlSSLProtocol protocol = v == 31   ? TTlSSLProtocol::spTls1
                            : v == 32 ? TTlSSLProtocol::spTls11
                            : v > 32  ? TTlSSLProtocol::spTls12
                                      : TTlSSLProtocol::spSsl3;
  // A version above 3.3 in the legacy field is no version this client offered there:
  // TLS 1.3 is chosen only through supported_versions (checked below).
  const bool legacyAbove12 = v > 33;
  message.ReadTo(Randoms, 32, 32);
  // A HelloRetryRequest is a ServerHello whose random is a fixed, published value. One per
  // handshake is allowed, so a second is refused.
  if (std::equal(HELLORETRYREQUESTID.begin(), HELLORETRYREQUESTID.end(), Randoms.begin() + 32)) {
    if (HelloRetryRequested) SendAlert(AD::adUnexpectedMessage, EC::seUnexpectedPacketType);
    HelloRetryRequested = true;
  } else {
    HelloRetryRequested = false;
  }
  const uint8_t idLength = message.ReadInt8();
  if (idLength > 32) throw ETlError(EC::seInvalidMessage);
  const TBytes sessionId = message.Read(idLength);
  const CA suite = TCipherSuites::ToCipherAlgorithm(message.ReadInt16());
  if (suite == CA::caNone ||
      std::find(Options.CipherAlgorithms.begin(), Options.CipherAlgorithms.end(), suite) == Options.CipherAlgorithms.end())
    SendAlert(AD::adIllegalParameter, EC::seVerifyEncAlgFailed);
  const uint8_t c = message.ReadInt8();
  if (c > 1) throw ETlError(EC::seInvalidCompressionAlgorithm);
  const auto compression = c == 0 ? TTlCompression::csNone : TTlCompression::csRequired;
  // csAllowed accepts either method; the other two settings accept exactly their own.
  if (Options.Compression != TTlCompression::csAllowed && Options.Compression != compression)
    SendAlert(AD::adIllegalParameter, EC::seVerifyCompressAlgFailed);
  // Applies to an offered session and to the ServerHello after a HelloRetryRequest: in both the
  // suite and compression are already settled and the server must repeat them.
  if (Resuming) {
    if (suite != SessionInfo->CipherAlgorithm) SendAlert(AD::adIllegalParameter, EC::seVerifyEncAlgFailed);
    if (compression != SessionInfo->Compression) SendAlert(AD::adIllegalParameter, EC::seVerifyCompressAlgFailed);
  } else {
    SessionInfo->CipherAlgorithm = suite;
    SessionInfo->Compression = compression;
    SessionInfo->DisableInsertEmptyFragment = Options.DisableInsertEmptyFragment;
  }
  // The received list is kept in the options across hellos and connections, so answers from an
  // earlier one must go before parsing.
  received.Clear();
  try {
    // Below TLS 1.3 a hello may end after the compression byte, with no extensions at all.
    if (message.RestCount() > 0) received.Parse(message, TTlSSLConnectionEnd::ceClient);
  } catch (const ETlAlertError&) {
    throw;
  } catch (const ETlError& e) {
    // A block that cannot be parsed is a decode error; one that parses but holds a bad value is an
    // illegal parameter and keeps its own error code.
    if (e.ErrorCode == EC::seInvalidMessage) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
    SendAlert(AD::adIllegalParameter, e.ErrorCode);
  } catch (const Exception&) {
    SendAlert(AD::adDecodeError, EC::seInvalidMessage);
  }
  CheckServerExtensions(false);
  const TTLSRenegotiationIndicationExtension* receivedRenegotiation = nullptr;
  for (int32_t i = 0; i < received.Count(); ++i) {
    TTLSHelloExtension& e = received.GetExtension(i);
    switch (e.GetType()) {
      case TTLSExtensionType::etCookie: {
        if (offered.Find<TTLSCookieExtension>()) throw ETlError(EC::seCookiesInInitialClientHello);
        // The cookie is copied into the client's list, so that the second hello sends it back when
        // that list is encoded.
        auto copy = std::make_unique<TTLSCookieExtension>();
        e.AssignTo(*copy);
        offered.Add(std::move(copy));
        break;
      }
      case TTLSExtensionType::etSupportedVersions:
        // A TLS 1.3 server writes 3.3 in the legacy field, so supported_versions beside any other
        // version contradicts itself.
        if (protocol != TTlSSLProtocol::spTls12) {
          throw ETlError::CreateFmt(ErrorMessage(EC::seUnsupportedExtension), {std::string("43")},
                                    EC::seUnsupportedExtension);
        }
        protocol = TTlSSLProtocol::spTls13;
        break;
      case TTLSExtensionType::etExtendedMasterSecret: ExtendedMasterSecretUsed = true; break;
      case TTLSExtensionType::etRenegotiationIndication:
        receivedRenegotiation = static_cast<const TTLSRenegotiationIndicationExtension*>(&e);
        break;
      default: break;
    }
  }
  if (legacyAbove12 && protocol != TTlSSLProtocol::spTls13) SendAlert(AD::adProtocolVersion, EC::seNotAgreeOnProtocol);
  auto* ownRenegotiation = offered.Find<TTLSRenegotiationIndicationExtension>();
  // Check compares the server's renegotiation_info with what this client has recorded and throws
  // if they disagree. TLS 1.3 has no renegotiation and is dealt with below.
  if (receivedRenegotiation && ownRenegotiation && protocol != TTlSSLProtocol::spTls13) {
    try {
      ownRenegotiation->Check(*receivedRenegotiation);
    } catch (const ETlError& e) {
      SendAlert(AD::adHandshakeFailure, e.ErrorCode);
    }
  }
  // Must come after the extension loop, which settles the version, and before the service is used
  // below.
  CheckAndChangeProtocol(protocol);
  if (protocol == TTlSSLProtocol::spTls13) {
    if (receivedRenegotiation) throw ETlError(EC::seRenegotiationDenied);
    if (sessionId != SessionInfo->SessionID) SendAlert(AD::adIllegalParameter, EC::seIllegalSessionIDParameter);
    // The server shows that it takes the offered ticket by answering with pre_shared_key.
    SessionResumed = received.Find<TTLSPreSharedKeyExtension>() != nullptr;
    // The server declined the stored session. Clearing Resuming lets the code at the end of this
    // method start the key schedule as for a new handshake.
    if (SessionInfo->GetInitialized() && !SessionResumed) Resuming = false;
  } else {
    SessionInfo->SessionID = sessionId;
    // The retry random has a meaning in TLS 1.3 alone; below it the hello counts as an ordinary
    // one.
    HelloRetryRequested = false;
    // A session made with the extended master secret may only be resumed with it, and one made
    // without it only without, because the flag is part of how its secret came about.
    if (Resuming && SessionInfo->ExtendedMasterSecret != ExtendedMasterSecretUsed)
      throw ETlError::CreateFmt(ErrorMessage(EC::seUnsupportedExtension), {std::string("TTLSExtendedMasterSecretExtension")},
                                EC::seUnsupportedExtension);
    SessionInfo->ExtendedMasterSecret = ExtendedMasterSecretUsed;
    // A server that has once confirmed secure renegotiation on this connection must go on
    // confirming it in each new handshake.
    if (ownRenegotiation && ownRenegotiation->SecureRenegotiation && !receivedRenegotiation)
      throw ETlError(EC::seRenegotiationDenied);
  }
  if (Resuming && protocol != SessionInfo->Protocol) SendAlert(AD::adIllegalParameter, EC::seNotAgreeOnProtocol);
  SessionInfo->Protocol = protocol;
  if (!HelloRetryRequested) {
    // The last eight bytes of the server's random, at 32 + 24 = 56. A server that supports a newer
    // version than it was asked for puts a marker there.
    const uint8_t* tail = Randoms.data() + 56;
    const bool tls12Sentinel = std::equal(TLS12PROTECTION.begin(), TLS12PROTECTION.end(), tail);
    const bool tls11Sentinel = std::equal(TLS11PROTECTION.begin(), TLS11PROTECTION.end(), tail);
    // A client that enabled TLS 1.3 but is given less refuses either marker. One that stops at TLS
    // 1.2 and is given less refuses the TLS 1.1 marker only. The marker means that both sides
    // could have done better and the offer was altered on the way.
    if (Options.Protocols.Contains(TTlSSLProtocol::spTls13) && protocol != TTlSSLProtocol::spTls13) {
      if (tls12Sentinel || tls11Sentinel) SendAlert(AD::adIllegalParameter, EC::seIllegalRandomParameter);
    } else if (Options.Protocols.Contains(TTlSSLProtocol::spTls12) && protocol < TTlSSLProtocol::spTls12) {
      if (tls11Sentinel) SendAlert(AD::adIllegalParameter, EC::seIllegalRandomParameter);
    }
  }
  // A suite of another version (a TLS 1.3 suite in a TLS 1.2 hello, or the reverse) is a
  // value the server may not choose for this one.
  if (!TCipherSuites::Definition(suite).Protocols.Contains(protocol))
    SendAlert(AD::adIllegalParameter, EC::seInvalidCipherAlgorithm);
  // The first hello's hash is taken while the transcript can still supply it, and after a
  // HelloRetryRequest that hash then stands in for the hello, as TLS 1.3 prescribes. The
  // ServerHello after the retry finds Resuming set and does not repeat this.
  if (protocol == TTlSSLProtocol::spTls13 && !Resuming) {
    Service->CreateClientHello1Hash();
    Service->MakeEarlySecret({});
    if (HelloRetryRequested) Service->TranscriptClientHello1Hash();
  }
  // From here on version, suite and compression are fixed, for a second ServerHello as well.
  // MakeHelloRequestMessage resets the flag before a renegotiation.
  Resuming = true;
}

void TClientHandshakeLayer::ProcessEncryptedExtensions(THandshakeMessage& message) {
  try {
    Options.ServerHelloExtensions->Parse(message, TTlSSLConnectionEnd::ceClient);
    if (message.RestCount() != 0) throw ETlError(EC::seInvalidMessage);
  } catch (const ETlAlertError&) {
    throw;
  } catch (const Exception&) {
    SendAlert(AD::adIllegalParameter, EC::seWrongExtensionData);
  }
  // Passing true refuses a cookie, which cannot come in EncryptedExtensions.
  CheckServerExtensions(true);
}

bool TClientHandshakeLayer::IsRequiredPostHandshakeAuth() const {
  return GetProtocol() == TTlSSLProtocol::spTls13 && Options.ClientHelloExtensions &&
         Options.ClientHelloExtensions->Find<TTLSPostHandshakeAuthExtension>() != nullptr;
}

TTlCertificate* TClientHandshakeLayer::GetOwnCertificate() const {
  return OwnCertificates.empty() ? nullptr : OwnCertificates.front();
}

void TClientHandshakeLayer::ProcessCertificateRequest(THandshakeMessage& message) {
  std::unique_ptr<TTlDistinguishedNameList> names = Service->ParseCertificateRequestMessage(message);
  // The choice made for an earlier request is dropped first, so without a callback the client
  // answers with an empty certificate list.
  OwnCertificates.clear();
  if (names && Options.OnCertificateRequest) {
    Options.OnCertificateRequest(*names, OwnCertificates);
    // Null entries are removed so that an empty list reliably means no certificate; the senders
    // use front() whenever the list is not empty.
    std::erase(OwnCertificates, nullptr);
  }
  ClientCertificateRequested = !SessionResumed;
}

void TClientHandshakeLayer::MakeClientAuthenticationMessages() {
  OutMessage.Init(HT::htCertificate);
  Service->WriteCertificateMessage(OutMessage, &OwnCertificates);
  QueueHandshake(OutMessage);
  // With no certificate there is nothing to prove. The empty Certificate message still goes out,
  // since a request has to be answered.
  if (OwnCertificates.empty()) return;
  OutMessage.Init(HT::htCertificateVerify);
  Service->WriteCertificateVerifyMessage(OutMessage, OwnCertificates.front());
  QueueHandshake(OutMessage);
}

void TClientHandshakeLayer::ProcessFinished(THandshakeMessage& message) {
  const int32_t count = message.RestCount();
  // The server's verify data is kept next to the client's, as a later renegotiation_info needs
  // both. The whole rest of the message is the verify data.
  if (auto* ri = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
    ri->SetServerFinishedMessage(message.Data(), message.Position, count);
  Service->VerifyFinishedMessage(message.Data(), message.Position, count);
}

void TClientHandshakeLayer::ProcessNewSessionTicket(THandshakeMessage& message) {
  if (GetProtocol() != TTlSSLProtocol::spTls13 && !IsSessionTicketNegotiated()) throw ETlError(EC::seSessionTicketDenied);
  // The ticket is stored in SessionInfo, where MakeClientHelloMessage looks for it when the
  // session is offered again.
  Service->ParseNewSessionTicketMessage(message, *SessionInfo);
}

// Writes the client's whole answering flight below TLS 1.3. The order is fixed by the protocol:
// Certificate if asked for, ClientKeyExchange, CertificateVerify, ChangeCipherSpec, Finished.
void TClientHandshakeLayer::ResponseServerHelloDone() {
  if (ClientCertificateRequested) {
    OutMessage.Init(HT::htCertificate);
    Service->WriteCertificateMessage(OutMessage, &OwnCertificates);
    QueueHandshake(OutMessage);
  }
  MakeClientKeyExchangeMessage();
  // The CertificateVerify signs the transcript up to the ClientKeyExchange.
  if (ClientCertificateRequested && !OwnCertificates.empty()) {
    OutMessage.Init(HT::htCertificateVerify);
    Service->WriteCertificateVerifyMessage(OutMessage, OwnCertificates.front());
    QueueHandshake(OutMessage);
  }
  // The switch comes directly before Finished, which must be the first message under the new keys.
  MakeChangeCipherSpec();
  MakeFinishedMessage();
  // In a renegotiation the empty record would reach the server in the middle of its
  // handshake (openssl s_server then stops serving the connection); application data
  // written later still gets its own empty record first.
  const TSymmetricAlgorithm* cipher = RecordLayer.LocalCipher();
  // In TLS 1.0 a CBC record takes its IV from the last ciphertext block of the record before. An
  // empty record in front of the application data puts a fresh, unpredictable block there.
  if (cipher && cipher->GetMode() == TCipherMode::cmCBC && !Options.DisableInsertEmptyFragment &&
      GetProtocol() == TTlSSLProtocol::spTls1 && !Renegotiating)
    RecordLayer.EncryptAndStore(nullptr, 0, TTlContentType::ctApplicationData);
}

void TClientHandshakeLayer::MakeAuthenticationMessages() {
  // Read before MakeFinishedMessage sets the flag, otherwise each call would look like a
  // post-handshake one.
  const bool postHandshake = FinishedSent;
  if (ClientCertificateRequested) MakeClientAuthenticationMessages();
  MakeFinishedMessage();
  SetIsNegotiating(false);
  // The resumption secret comes from the handshake's master secret, which is gone after
  // the handshake; a post-handshake Finished leaves it as it is.
  if (!postHandshake) Service->MakeResumptionMasterSecret();
}

void TClientHandshakeLayer::ResponsePostHandshakeCertificateRequest() {
  // ProcessCertificateRequest leaves the flag false in a resumed session; a post-handshake request
  // must be answered there too, so it is set here.
  ClientCertificateRequested = true;
  MakeAuthenticationMessages();
  // Each request is answered over the handshake's context plus its own messages; a later
  // request starts again from the handshake's context.
  if (PostHandshakeTranscriptLength >= 0) Service->TruncateTranscript(PostHandshakeTranscriptLength);
}

void TClientHandshakeLayer::ResponseFinished() {
  if (GetProtocol() == TTlSSLProtocol::spTls13) {
    // The application secrets cover the transcript up to the server's Finished, so they are
    // derived before the client's own messages are added to it.
    Service->MakeApplicationTrafficSecret();
    if (!FinishedSent) MakeAuthenticationMessages();
    // Installed last, because the client's Certificate and Finished still have to go out under the
    // handshake keys.
    InitializeCiphers(TCipherPart::cpBoth);
  } else {
    // In a full handshake the client's Finished went out with its key exchange. In a resumed one
    // the server finishes first, and the client sends its ChangeCipherSpec and Finished now.
    if (!FinishedSent) {
      MakeChangeCipherSpec();
      MakeFinishedMessage();
    }
    SetIsNegotiating(false);
    Renegotiating = false;
  }
  ClearKeyExchangeInfo();
  // The transcript stays only for a later certificate request, which needs the context up
  // to the client's Finished; a server may ask again after a request in the handshake.
  if (IsRequiredPostHandshakeAuth())
    PostHandshakeTranscriptLength = Service->GetTranscriptLength();
  else
    Service->TruncateTranscript(0);
  // The session is complete and may be offered for resumption.
  SessionInfo->SetInitialized(true);
}

// ---- key exchange ---------------------------------------------------------------------------

void TClientHandshakeLayer::PrepareKeyShares() {
  // Changes the client's key_share to what the HelloRetryRequest asks for; runs before the second
  // hello is built.
  TTLSHelloExtensions& offered = *Options.ClientHelloExtensions;
  auto* k = offered.Find<TTLSKeyShareExtension>();
  auto* s = Options.ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  auto* g = offered.Find<TTLSSupportedGroupsExtension>();
  // A retry that asks only for its cookie to be echoed keeps the shares as they were; one
  // that asks for nothing would make the same hello again (RFC 8446 section 4.1.4).
  if (!s) {
    if (!Options.ServerHelloExtensions->Find<TTLSCookieExtension>())
      SendAlert(AD::adIllegalParameter, EC::seVerifyKeyExAlgFailed);
    return;
  }
  if (!k || s->Count() != 1 || !g) SendAlert(AD::adIllegalParameter, EC::seVerifyKeyExAlgFailed);
  const TTlKExNamedGroupType selected = s->GetKexNamedGroup(0);
  // The requested group must be one the client listed but sent no share for. With a share for
  // x25519 and secp256r1 also listed, a retry for secp256r1 is accepted, while one for x25519
  // would gain nothing and is refused.
  if (!g->Contains(selected) || k->IndexOf(selected) >= 0) SendAlert(AD::adIllegalParameter, EC::seVerifyKeyExAlgFailed);
  // The groups stay as offered: only the shares change (RFC 8446 section 4.1.2).
  k->Clear();
  k->Add(selected);
}

void TClientHandshakeLayer::ProcessKeyShares() {
  auto* k = Options.ClientHelloExtensions->Find<TTLSKeyShareExtension>();
  auto* s = Options.ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  if (!k || !s || s->Count() != 1) SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
  TTLSKeyShareEntry& peer = s->Entry(0);
  // The server answers with one share, whose group must be among those the client sent a share
  // for; the client's private key of the same group is then used.
  const int32_t index = k->IndexOf(peer.Group);
  if (index < 0) SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
  TTLSKeyShareEntry& own = k->Entry(index);
  TBytes shared;
  if (IsFFDHEGroup(peer.Group)) {
    if (!own.PrivateDHX || !peer.PublicDHY) SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
    const TBigInteger& p = FFDHE_PRIME(static_cast<TTlFiniteFieldGroupType>(static_cast<int>(peer.Group) - 26));
    // The server's value must lie strictly between 1 and p - 1, since the values at the edges give
    // a shared secret that does not depend on the client's key.
    if (!peer.PublicDHY->Greater(TBigInteger(1)) || !peer.PublicDHY->Less(p.Minus(TBigInteger(1))))
      SendAlert(AD::adIllegalParameter, EC::seWrongExtensionData);
    // TLS 1.3 takes the shared value at the full length of the prime, leading zeros included: 2048
    // / 8 = 256 bytes for a 2048-bit group. Compare MakeClientKeyExchangeMessage, where the older
    // versions drop those zeros.
    shared = peer.PublicDHY->ModPow(*own.PrivateDHX, p).GetBytes(p.BitCount() / 8);
  } else {
    if (!own.PrivateECKey || !peer.PublicECPoint) SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
    const TTlKeyECData& ec = own.PrivateECKey->ECData();
    try {
      shared = SharedSecret(*ec.Curve, *peer.PublicECPoint, ec.Data->PrivateKoef);
    } catch (const ETlAlertError&) {
      throw;
    } catch (const Exception&) {
      SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
    }
    // Certain X25519 points give zero whatever the private key is, so such a result is refused.
    if (AllZero(shared)) SendAlert(AD::adIllegalParameter, EC::seIllegalKeyShareParameters);
  }
  // The traffic secrets are made from the shared value, which is then wiped, and both directions
  // change to the handshake keys before the server's next message is read.
  Service->MakeHandshakeTrafficSecret(shared);
  Wipe(shared);
  InitializeCiphers(TCipherPart::cpBoth);
}

void TClientHandshakeLayer::ProcessServerKeyExchange(THandshakeMessage& message) {
  const CA suite = SessionInfo->CipherAlgorithm;
  if (!IsAnon(suite)) {
    // With RSA key exchange the premaster secret is encrypted to the certificate's key, so a
    // ServerKeyExchange has nothing to carry.
    if (!IsDHE(suite) && !IsECDHE(suite)) throw ETlError(EC::seErrorServerKeyExchangeNonExportable);
    if (!RemoteCertificate) throw ETlError(EC::seServerCertificateNotReceived);
  }
  // The signature covers the parameters exactly as the server sent them, so their start is noted
  // before reading begins.
  const int32_t paramsStart = message.Position;
  if (IsDHE(suite) || IsAnon(suite)) {
    DHPrime.reset(), DHGenerator.reset(), DHServerPublic.reset();
    const TBytes p = message.Read(message.ReadInt16());
    const TBytes g = message.Read(message.ReadInt16());
    const TBytes ys = message.Read(message.ReadInt16());
    // The group's strength is its prime's: the bound applies to p as a number (leading
    // zero bytes add nothing). The server's share is written without leading zero bytes,
    // so it may be shorter than p; its range is checked below.
    DHPrime = std::make_unique<TBigInteger>(std::span<const uint8_t>(p));
    const size_t minBytes = static_cast<size_t>(Options.MinDHKeyLength / 8);
    // Bits are rounded up to whole bytes: with a minimum of 2048 bits, or 256 bytes, a 2047-bit
    // prime still passes and a 2040-bit one, at 255 bytes, does not.
    if (static_cast<size_t>((DHPrime->BitCount() + 7) / 8) < minBytes) throw ETlError(EC::seErrorDiffieHelmanKeyLength);
    if (DHPrime->BitCount() > kTlMaxDHPrimeBits)
      SendAlert(AD::adIllegalParameter, EC::seErrorDiffieHelmanKeyLength,
                Format("The server's Diffie-Hellman prime has %d bits, more than the %d bits of the largest "
                       "standard group",
                       {DHPrime->BitCount(), kTlMaxDHPrimeBits}));
    DHGenerator = std::make_unique<TBigInteger>(std::span<const uint8_t>(g));
    DHServerPublic = std::make_unique<TBigInteger>(std::span<const uint8_t>(ys));
    // 1 < Ys < p - 1 and g > 1 (RFC 7919 section 3; NIST SP 800-56A): a value of 0, 1 or
    // p - 1 would give a shared secret the peer or an attacker knows in advance.
    const TBigInteger one(1);
    const TBigInteger pMinus1 = DHPrime->Minus(one);
    if (!DHPrime->Greater(TBigInteger(3)) || !DHGenerator->Greater(one) || !DHGenerator->Less(pMinus1) ||
        !DHServerPublic->Greater(one) || !DHServerPublic->Less(pMinus1))
      SendAlert(AD::adIllegalParameter, EC::seErrorServerKeyExchangePublicKey);
  } else {
    // Only this one way of naming a curve is accepted; the next field is then a two-byte curve
    // code.
    if (message.ReadInt8() != ELLIPTIC_CURVE_DOMAIN_CODES[2]) throw ETlError(EC::seECurveDomainTypeNotSupported);
    const TTlECName curve = TCipherSuites::ToEllipticCurve(message.ReadInt16());
    ECKey = std::make_unique<TTlKey>();
    // The client's key pair is made on the curve the server chose. It comes before the server's
    // point is read because the curve object that decodes the point is taken from this key.
    ECKey->GenerateEC(curve, GRandom().get());
    const TTlCustomECCryptography& c = *ECKey->ECData().Curve;
    // An X25519 point is one 32-byte value; other curves use the uncompressed form, 2 * 32 + 1 =
    // 65 bytes on a 256-bit curve. A compressed point has another length and is refused.
    const int32_t expected = curve == TTlECName::x25519 ? c.Size() : 2 * c.Size() + 1;
    const uint8_t len = message.ReadInt8();
    if (len != expected || message.RestCount() < len) throw ETlError(EC::seInvalidMessage);
    const TBytes point = message.Read(len);
    ECServerPoint = c.DecodePointFromOctetString(point, 0, len);
  }
  if (IsAnon(suite)) return;
  // The signed content is both randoms followed by the raw parameter bytes. The randoms tie the
  // signature to this handshake, so one recorded from another does not fit. Position must still
  // stand right after the parameters.
  TBytes content(Randoms.begin(), Randoms.end());
  content.insert(content.end(), message.Data() + paramsStart, message.Data() + message.Position);
  const TTlSSLProtocol protocol = GetProtocol();
  TTlKey& key = RemoteCertificate->GetKey();
  // TLS 1.2 names the signature scheme in the message; the older versions have no such field, and
  // the kind of the certificate's key decides.
  if (protocol == TTlSSLProtocol::spTls12) {
    const TTlSSLSignatureScheme scheme = TCipherSuites::ToSignatureScheme(message.ReadInt16());
    const TBytes signature = message.Read(message.ReadInt16());
    VerifyServerSignature(content, scheme, signature, false);
  } else {
    const TBytes signature = message.Read(message.ReadInt16());
    if (key.GetAlgorithm() == TTlAsymmetricAlgorithm::aaEC) {
      // ECDSA before TLS 1.2 signs SHA-1 alone (RFC 4492 section 5.4).
      VerifyServerSignature(content, TTlSSLSignatureScheme::ssECDSA_SHA1, signature, false);
    } else {
      VerifyServerSignature(content, TTlSSLSignatureScheme::ssRSA_PKCS1_SHA1, signature, true);
    }
  }
  if (message.RestCount() != 0) SendAlert(AD::adDecodeError, EC::seInvalidMessage);
}

// Makes the client's half of the key exchange and the premaster secret with it. The branches must
// leave premaster filled, as the master secret is derived from it at the end.
void TClientHandshakeLayer::MakeClientKeyExchangeMessage() {
  const CA suite = SessionInfo->CipherAlgorithm;
  OutMessage.Init(HT::htClientKeyExchange);
  TBytes premaster;
  if (IsDHE(suite) || IsAnon(suite)) {
    if (!DHPrime) SendAlert(AD::adUnexpectedMessage, EC::seUnexpectedPacketType);
    const int32_t bits = DHPrime->BitCount();
    // The length of the prime in whole bytes; the client's public value is padded to it further
    // down.
    const int32_t l = (bits + 7) / 8;
    // The private exponent has 512 bits for primes under 2048 bits and 1024 bits otherwise.
    TBytes x(bits < 2048 ? 64 : 128);
    GRandom()->Random(x, 0, static_cast<int32_t>(x.size()));
    // Keeps the top bit clear and the first byte non-zero, so the exponent has its full byte
    // length: 0xC1 becomes 0x60, and 0x00 becomes 0x01.
    if (x[0] & 0x80) x[0] = static_cast<uint8_t>(x[0] >> 1);
    if (x[0] == 0) x[0] = 1;
    const TBigInteger xi{std::span<const uint8_t>(x)};
    // The number now lives in xi, so the byte copy of the private exponent is wiped at once.
    SecureZero(x.data(), x.size());
    const TBigInteger z = DHServerPublic->ModPow(xi, *DHPrime);
    // A shared value of 0, 1 or p - 1 is one the server (or whoever chose p) knows without
    // the client's secret (NIST SP 800-56A section 5.7.1.1): the exchange is refused, not
    // tried again with another secret.
    const TBigInteger one(1);
    if (z.IsZero() || z.Equal(one) || z.Equal(DHPrime->Minus(one)))
      SendAlert(AD::adIllegalParameter, EC::seErrorServerKeyExchangePublicKey);
    // The premaster secret is Z without its leading zero bytes (RFC 5246 section 8.1.2).
    premaster = z.GetBytes();
    const TBigInteger yc = DHGenerator->ModPow(xi, *DHPrime);
    OutMessage.WriteBuf16(yc.GetBytes(l));
  } else if (IsRSAKx(suite)) {
    if (!RemoteCertificate) throw ETlError(EC::seServerCertificateNotReceived);
    // An RSA premaster secret is 48 bytes: two of version and 46 random ones. All are drawn at
    // random and the first two are then overwritten.
    premaster.assign(48, 0);
    GRandom()->Random(premaster, 0, 48);
    // This is the highest version the client has enabled, capped at TLS 1.2, and not the one the
    // server chose. The server can compare it with the version in the hello and notice if the
    // offer was lowered on the way.
    const TTlSSLVersionRec v =
        TTlSSLVersionHelper::GetVersion(std::min(TTlSSLVersionHelper::GetMaxProtocol(Options.Protocols), TTlSSLProtocol::spTls12));
    premaster[0] = v.Major, premaster[1] = v.Minor;
    OutMessage.WriteBuf16(RemoteCertificate->GetKey().Encrypt(premaster, TTlPaddingMode::pmPKCS1Encryption));
  } else if (IsECDHE(suite)) {
    if (!ECKey || !ECServerPoint) SendAlert(AD::adUnexpectedMessage, EC::seUnexpectedPacketType);
    const TTlKeyECData& ec = ECKey->ECData();
    // The client's public point goes out with a one-byte length; its private half is combined with
    // the server's point on the next line.
    OutMessage.WriteBuf8(ec.Curve->EncodePointToOctetString(*ec.Data->PublicPoint));
    premaster = SharedSecret(*ec.Curve, *ECServerPoint, ec.Data->PrivateKoef);
    if (AllZero(premaster)) throw ETlError(EC::seIllegalKeyShareParameters);
  } else {
    throw ETlError(EC::seInvalidCipherAlgorithm);
  }
  // Queued before the master secret is made, because the extended master secret is computed over
  // the transcript up to and including the ClientKeyExchange.
  QueueHandshake(OutMessage);
  Service->MakeMasterSecret(premaster);
  Wipe(premaster);
}

}  // namespace orv
