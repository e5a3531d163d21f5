/*
 * Drives the TLS 1.3 handshake protocol object, and the record layer beneath it, inside a test
 * harness and compares the secrets, transcripts and records with a recorded handshake or with
 * values computed here. The protocol object is stateful: a call takes its input from the secrets
 * and transcript left by earlier calls, so the order of steps in a test is part of what it checks.
 * Messages go into the transcript by hand, secrets are derived from it, and ciphers made from
 * those secrets are then moved into the record layer. Tests that need the recorded handshake share
 * one lazily loaded JSON document, while layers are built afresh for a test or table case.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/TestSupport.h"
#include "tests/support/TestVectors.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tests/tls/TlsLayerHarness.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/client/TlTLS13HandshakeLayer.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHash.h"

namespace orv {
namespace {

using test::TJson;
using test::TLayers;

// The outer static runs the lambda on the first call and keeps its result, so a null for an absent
// data directory is remembered too. The inner static keeps the document alive after the lambda
// returns, which keeps the pointer valid for later tests.
const TJson* Trace() {
  static const TJson* trace = [] () -> const TJson* {
    const auto dir = test::TestDataDir();
    if (dir.empty()) return nullptr;
    static const TJson json = TJson::Load(dir / "rfc8448" / "section3.json");
    return &json;
  }();
  return trace;
}

// Declares t in the caller's scope, so it belongs at the top of a test body and can appear there
// once. Tests dereference t right after it and so rely on ORV_MISSING_TEST_DATA leaving the body
// when t is null.
#define REQUIRE_TRACE(t)                                                        \
  const TJson* t = Trace();                                                     \
  if (!t) ORV_MISSING_TEST_DATA("the test data (rfc8448/section3.json) is absent")

// The caller owns the returned object; the tests wrap it in a unique_ptr at once. The suite has to
// be set before secrets are derived, because it selects the hash and with it the secret sizes.
TLayers* MakeLayers(TTlSSLCipherAlgorithm suite, TTlSSLConnectionEnd end = TTlSSLConnectionEnd::ceClient) {
  auto* layers = new TLayers([end](THandshakeLayer& h) { return std::make_unique<TTls13HandshakeProtocol>(h, end); });
  layers->Handshake().SessionInfo->CipherAlgorithm = suite;
  return layers;
}

// The cast is unchecked. It holds because the factory in MakeLayers creates exactly this type.
TTls13HandshakeProtocol& Tls13(TLayers& layers) { return static_cast<TTls13HandshakeProtocol&>(layers.Service()); }

// Appends a complete message, 4-byte handshake header included, to the transcript without sending
// anything. The next TranscriptHash or secret derivation then covers it.
void Store(THandshakeProtocolService& s, const TBytes& message) {
  s.StoreNegotiationData(message.data(), 0, static_cast<int32_t>(message.size()));
}

using test::CodeOf;

// The whole simple 1-RTT handshake of the trace, seen from the client: every secret, key
// and IV, the transcript hashes, both Finished values and every protected record.
TEST(TlTLS13HandshakeLayerTest, Rfc8448SimpleHandshake) {
  REQUIRE_TRACE(t);
  const TJson& v = *t;
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  TRecordLayer& record = layers->Record;
  const TCipherDefinition& suite = TCipherSuites::Definition(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256);

  EXPECT_EQ(v.Hex("empty_hash"), s.EmptyStrHash());
  EXPECT_EQ(v.Hex("early_secret"), s.HKDFExtract({}, TBytes(32, 0)));
  // Secret does not stay at the early secret: the call already moves it on to the derived value
  // that feeds the next stage. That is why the early secret itself is checked through HKDFExtract
  // above.
  s.MakeEarlySecret({});
  EXPECT_EQ(v.Hex("derived_secret_for_handshake"), s.Secret);

  Store(s, v.Hex("client_hello"));
  Store(s, v.Hex("server_hello"));
  EXPECT_EQ(v.Hex("transcript_hash_client_hello_server_hello"), s.TranscriptHash());
  // Both hellos must be stored by now, since the traffic secrets bind the transcript up to
  // ServerHello and the call reads that transcript from the object. Afterwards Secret again holds
  // the derived input for the next stage, here the master secret.
  s.MakeHandshakeTrafficSecret(v.Hex("ecdhe_shared_secret"));
  EXPECT_EQ(v.Hex("client_handshake_traffic_secret"), s.ClientHandshakeTrafficSecret);
  EXPECT_EQ(v.Hex("server_handshake_traffic_secret"), s.ServerHandshakeTrafficSecret);
  EXPECT_EQ(v.Hex("derived_secret_for_master"), s.Secret);
  EXPECT_EQ(v.Hex("server_handshake_write_key"), s.HKDFExpandLabel(s.ServerTrafficSecret, "key", {}, 16));
  EXPECT_EQ(v.Hex("client_handshake_write_key"), s.HKDFExpandLabel(s.ClientTrafficSecret, "key", {}, 16));

  // Handshake keys into the record layer; the server's encrypted flight decrypts.
  {
    // Keys come from the current traffic secrets, and local means this end: for a client LocalIV
    // is the client's and RemoteIV the server's.
    auto keys = s.InitializeCipherSuite(suite, TCipherPart::cpBoth);
    EXPECT_EQ(v.Hex("client_handshake_write_iv"), keys->LocalIV);
    EXPECT_EQ(v.Hex("server_handshake_write_iv"), keys->RemoteIV);
    record.ChangeLocalState(std::move(keys->LocalCipher), keys->LocalIV, nullptr);
    record.ChangeRemoteState(std::move(keys->RemoteCipher), keys->RemoteIV, nullptr);
  }
  // The server's flight is several handshake messages in one record, and it is dispatched as one
  // block. The test stores the messages one at a time below so that the transcript can be checked
  // between them.
  EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive(v.Hex("server_encrypted_handshake_record")));
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ(TTlContentType::ctHandshake, layers->Handshake().Dispatched[0].Type);
  EXPECT_EQ(v.Hex("server_encrypted_handshake_plaintext"), layers->Handshake().Dispatched[0].Content);

  Store(s, v.Hex("encrypted_extensions"));
  Store(s, v.Hex("certificate"));
  EXPECT_EQ(v.Hex("transcript_hash_client_hello_certificate"), s.TranscriptHash());
  // Has to be taken before CertificateVerify is stored, because the signature covers the
  // transcript only up to Certificate.
  EXPECT_EQ(v.Hex("certificate_verify_signed_content"), s.CertificateVerifyContent(true));
  Store(s, v.Hex("certificate_verify"));
  EXPECT_EQ(v.Hex("transcript_hash_client_hello_certificate_verify"), s.TranscriptHash());
  // Checked before the verification below, which clears the server handshake secret this key is
  // expanded from.
  EXPECT_EQ(v.Hex("server_finished_key"), s.HKDFExpandLabel(s.ServerHandshakeTrafficSecret, "finished", {}, 32));
  const TBytes serverFinished = v.Hex("server_finished");
  // Offset 4 skips the handshake header, leaving 36 - 4 = 32 bytes of verify data for SHA-256.
  // Verification comes before Store because the server's Finished covers the transcript up to
  // CertificateVerify, not itself.
  s.VerifyFinishedMessage(serverFinished.data(), 4, static_cast<int32_t>(serverFinished.size()) - 4);
  EXPECT_TRUE(s.ServerHandshakeTrafficSecret.empty());
  Store(s, serverFinished);
  EXPECT_EQ(v.Hex("transcript_hash_client_hello_server_finished"), s.TranscriptHash());

  // Belongs between the two Finished messages: the application secrets bind the transcript through
  // the server's Finished, so storing the client's Finished first would change them. Secret stays
  // at the master secret, which the exporter and resumption secrets still need.
  s.MakeApplicationTrafficSecret();
  EXPECT_EQ(v.Hex("master_secret"), s.Secret);
  EXPECT_EQ(v.Hex("client_application_traffic_secret_0"), s.ClientApplicationTrafficSecret);
  EXPECT_EQ(v.Hex("server_application_traffic_secret_0"), s.ServerApplicationTrafficSecret);
  EXPECT_EQ(v.Hex("exporter_master_secret"), s.DeriveSecret(s.Secret, "exp master", s.TranscriptHash()));

  // The client's Finished is made under the handshake secret and sent under the handshake
  // keys.
  THandshakeMessage finished;
  finished.Init(TTlHandshakeType::htFinished);
  s.WriteFinishedMessage(finished);
  finished.Complete();
  EXPECT_EQ(v.Hex("client_finished"), TBytes(finished.Data(), finished.Data() + finished.Length));
  EXPECT_TRUE(s.ClientHandshakeTrafficSecret.empty());
  // The record layer still holds the handshake ciphers here although the application secrets exist
  // already; the switch happens further down, after this record is out.
  record.EncryptAndStoreMessage(finished);
  EXPECT_EQ(v.Hex("client_finished_record"), layers->Drain());
  s.StoreNegotiationData(finished);
  EXPECT_EQ(v.Hex("transcript_hash_client_hello_client_finished"), s.TranscriptHash());
  // Needs the client's Finished in the transcript. It is the last step of the schedule and clears
  // Secret, so nothing more can be derived from the master secret afterwards.
  s.MakeResumptionMasterSecret();
  EXPECT_EQ(v.Hex("resumption_master_secret"), s.ResumptionMasterSecret);
  EXPECT_TRUE(s.Secret.empty());
  EXPECT_EQ(v.Hex("resumption_psk"),
            s.HKDFExpandLabel(s.ResumptionMasterSecret, "resumption", v.Hex("ticket_nonce"), 32));

  // Application keys.
  {
    // The same call as before now yields application keys, since MakeApplicationTrafficSecret
    // replaced the current traffic secrets. The records below match only if installing new states
    // also restarts the sequence numbers at zero.
    auto keys = s.InitializeCipherSuite(suite, TCipherPart::cpBoth);
    EXPECT_EQ(v.Hex("client_application_write_iv"), keys->LocalIV);
    EXPECT_EQ(v.Hex("server_application_write_iv"), keys->RemoteIV);
    record.ChangeLocalState(std::move(keys->LocalCipher), keys->LocalIV, nullptr);
    record.ChangeRemoteState(std::move(keys->RemoteCipher), keys->RemoteIV, nullptr);
  }
  // Drops the earlier flight so that index 0 below is the ticket.
  layers->Handshake().Dispatched.clear();
  EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive(v.Hex("new_session_ticket_record")));
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ(v.Hex("new_session_ticket"), layers->Handshake().Dispatched[0].Content);
  {
    const TBytes ticket = v.Hex("new_session_ticket");
    THandshakeMessage m(ticket, 0);
    TTlSSLSessionInfo session;
    s.ParseNewSessionTicketMessage(m, session);
    ASSERT_EQ(1, session.NewSessionTickets.Count());
    EXPECT_EQ(v.Hex("ticket_nonce"), session.NewSessionTickets.GetNewSessionTicket(0)->Nonce);
    EXPECT_EQ(30u, session.NewSessionTickets.GetNewSessionTicket(0)->Lifetime);
    // The parser also hands the resumption master secret to the session, which together with the
    // ticket's nonce is what a later PSK is computed from.
    EXPECT_EQ(v.Hex("resumption_master_secret"), session.GetMasterSecret());
    EXPECT_EQ(0, m.RestCount());
    // The ticket keeps its extensions: early_data, whose size is the message's last 4 bytes.
    const auto* stored = dynamic_cast<const TTlNewSessionTicketExt*>(session.NewSessionTickets.GetNewSessionTicket(0));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(1, stored->Extensions.Count());
    const auto* earlyData = stored->Extensions.Find<TTLSEarlyDataExtension>();
    ASSERT_NE(earlyData, nullptr);
    const size_t n = ticket.size();
    // The last four bytes are read as a big-endian number; for instance 0, 0, 4, 0 would give 4 <<
    // 8 = 1024.
    EXPECT_EQ(earlyData->MaxEarlyDataSize, uint32_t{ticket[n - 4]} << 24 | uint32_t{ticket[n - 3]} << 16 |
                                               uint32_t{ticket[n - 2]} << 8 | ticket[n - 1]);
  }

  layers->Handshake().SetIsNegotiating(false);
  const TBytes payload = v.Hex("application_data_payload");
  record.EncryptAndStore(payload.data(), static_cast<int32_t>(payload.size()), TTlContentType::ctApplicationData);
  EXPECT_EQ(v.Hex("client_application_data_record"), layers->Drain());
  // The ticket record already used the server's sequence number 0, so this one decrypts under
  // number 1. Both sides send the same payload in the trace, hence the comparison with the
  // client's bytes.
  EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive(v.Hex("server_application_data_record")));
  EXPECT_EQ(payload, layers->ReadApplicationData());

  const TBytes alert = v.Hex("alert_close_notify_payload");
  record.EncryptAndStore(alert.data(), 2, TTlContentType::ctAlert);
  EXPECT_EQ(v.Hex("client_alert_record"), layers->Drain());
  layers->Handshake().Dispatched.clear();
  // A close_notify changes the returned status to ssClosed but is still dispatched as an alert.
  EXPECT_EQ(TTlSSLStatus::ssClosed, layers->Receive(v.Hex("server_alert_record")));
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ(TTlContentType::ctAlert, layers->Handshake().Dispatched[0].Type);
  EXPECT_EQ(alert, layers->Handshake().Dispatched[0].Content);
}

// The server's side of the same trace: its records come out byte for byte.
TEST(TlTLS13HandshakeLayerTest, Rfc8448ServerRecords) {
  REQUIRE_TRACE(t);
  const TJson& v = *t;
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256, TTlSSLConnectionEnd::ceServer));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  const TCipherDefinition& suite = TCipherSuites::Definition(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256);
  s.MakeEarlySecret({});
  Store(s, v.Hex("client_hello"));
  Store(s, v.Hex("server_hello"));
  s.MakeHandshakeTrafficSecret(v.Hex("ecdhe_shared_secret"));
  // With cpLocal just the sending cipher is built, so the remote one stays null. For a server end
  // the local keys are derived from the server's traffic secret.
  auto keys = s.InitializeCipherSuite(suite, TCipherPart::cpLocal);
  EXPECT_EQ(nullptr, keys->RemoteCipher);
  layers->Record.ChangeLocalState(std::move(keys->LocalCipher), keys->LocalIV, nullptr);

  const TBytes flight = v.Hex("server_encrypted_handshake_plaintext");
  layers->Record.EncryptAndStore(flight.data(), static_cast<int32_t>(flight.size()), TTlContentType::ctHandshake);
  EXPECT_EQ(v.Hex("server_encrypted_handshake_record"), layers->Drain());
  // The whole flight went out as a single record, so the sequence advanced by one.
  EXPECT_EQ(1u, layers->Record.LocalSequence);
}

TEST(TlTLS13HandshakeLayerTest, FinishedOfWrongLengthOrValueIsRefused) {
  REQUIRE_TRACE(t);
  const TJson& v = *t;
  // Length is what the verifier is told, not the size of the buffer. A wrong length must be
  // reported as a decoding error, a wrong value of the right length as a decryption error.
  struct {
    const char* Name;
    int32_t Length;
    bool Flip;
    TTlErrorCode Code;
    TTlAlertDescription Alert;
  } const cases[] = {
      {"one byte short", 31, false, TTlErrorCode::seInvalidMessage, TTlAlertDescription::adDecodeError},
      {"one byte long", 33, false, TTlErrorCode::seInvalidMessage, TTlAlertDescription::adDecodeError},
      {"one bit wrong", 32, true, TTlErrorCode::seHashVerificationNotCorrespond, TTlAlertDescription::adDecryptError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
    TTls13HandshakeProtocol& s = Tls13(*layers);
    s.MakeEarlySecret({});
    for (const char* m : {"client_hello", "server_hello"}) Store(s, v.Hex(m));
    s.MakeHandshakeTrafficSecret(v.Hex("ecdhe_shared_secret"));
    for (const char* m : {"encrypted_extensions", "certificate", "certificate_verify"}) Store(s, v.Hex(m));
    TBytes data = v.Hex("server_finished");
    // The padding byte keeps the 33-byte case inside the buffer: 4 + 33 = 37 bytes, one more than
    // the message has.
    data.push_back(0);
    // Index 10 lies past the 4-byte header, so the flipped bit is in the seventh byte of the
    // verify data.
    if (c.Flip) data[10] ^= 1;
    try {
      s.VerifyFinishedMessage(data.data(), 4, c.Length);
      ADD_FAILURE() << "accepted";
    } catch (const ETlAlertError& e) {
      EXPECT_EQ(c.Code, e.ErrorCode);
      EXPECT_EQ(c.Alert, e.Alert);
    }
    // The alert went out as a fatal plaintext record.
    EXPECT_EQ((TBytes{21, 3, 3, 0, 2, 2, AlertDescriptionCode(c.Alert)}), layers->Drain());
  }
}

TEST(TlTLS13HandshakeLayerTest, HashFollowsTheSuite) {
  struct {
    TTlSSLCipherAlgorithm Suite;
    int32_t Size;
  } const cases[] = {{TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256, 32},
                     {TTlSSLCipherAlgorithm::caAES_256_GCM_SHA384, 48},
                     {TTlSSLCipherAlgorithm::caCHACHA20_POLY1305_SHA256, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(c.Suite));
    std::unique_ptr<TLayers> layers(MakeLayers(c.Suite));
    TTls13HandshakeProtocol& s = Tls13(*layers);
    EXPECT_EQ(c.Size, s.GetHashSize());
    s.MakeEarlySecret({});
    EXPECT_EQ(static_cast<size_t>(c.Size), s.Secret.size());
    // An arbitrary shared secret over an empty transcript is enough, as this test looks at sizes
    // and not at values.
    s.MakeHandshakeTrafficSecret(TBytes(32, 7));
    EXPECT_EQ(static_cast<size_t>(c.Size), s.ClientTrafficSecret.size());
    auto keys = s.InitializeCipherSuite(TCipherSuites::Definition(c.Suite), TCipherPart::cpBoth);
    EXPECT_EQ(12u, keys->LocalIV.size());
    EXPECT_EQ(12u, keys->RemoteIV.size());
  }
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
  // A CBC suite has no place in TLS 1.3 and is refused when keys are requested.
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] {
              (void)Tls13(*layers).InitializeCipherSuite(
                  TCipherSuites::Definition(TTlSSLCipherAlgorithm::caRSA_AES_128_CBC_SHA), TCipherPart::cpBoth);
            }));
}

// After a HelloRetryRequest the transcript starts with message_hash (254, length
// Hash.length) carrying the hash of the first ClientHello.
TEST(TlTLS13HandshakeLayerTest, HelloRetryRequestTranscript) {
  REQUIRE_TRACE(t);
  const TJson& v = *t;
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_256_GCM_SHA384));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  const TBytes clientHello = v.Hex("client_hello");
  Store(s, clientHello);
  // The hash must be taken while the first ClientHello is still in the transcript; the next call
  // puts the message_hash form in its place. The length check below would fail if the original
  // bytes were kept as well.
  s.CreateClientHello1Hash();
  s.TranscriptClientHello1Hash();
  const TBytes hash = THash_SHA2_384().ComputeHash(clientHello);
  // One type byte and a three-byte length of 48, the SHA-384 size, so 52 bytes are expected in
  // total.
  TBytes expected{254, 0, 0, 48};
  expected.insert(expected.end(), hash.begin(), hash.end());
  ASSERT_EQ(static_cast<int32_t>(expected.size()), s.GetTranscriptLength());
  EXPECT_EQ(expected, TBytes(s.TranscriptData(), s.TranscriptData() + s.GetTranscriptLength()));
}

// The binder is HMAC(binder finished key, Hash(ClientHello up to the binders)), with the
// keys of RFC 8446 section 7.1 derived from the PSK of the trace's ticket.
TEST(TlTLS13HandshakeLayerTest, BinderOverwritesTheEndOfTheClientHello) {
  REQUIRE_TRACE(t);
  const TJson& v = *t;
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  THandshakeMessage hello;
  hello.Init(TTlHandshakeType::htClientHello);
  // The layout is 4 header bytes and 100 filler bytes, then the binder list: a 2-byte list length
  // of 33, a 1-byte binder length of 32 and the 32-byte binder. The list starts at 104, the binder
  // at 107, and the message ends at 139.
  hello.WriteBuf0(TBytes(100, 0x5A));
  hello.WriteInt16(33);
  hello.WriteInt8(32);
  // Reserves room that WriteBinderKey fills in later.
  hello.SkipWrite(32);
  // Must precede the binder, because the header is among the hashed bytes and its length, 135, has
  // to count the binder list already.
  hello.Complete();
  s.WriteBinderKey(hello, v.Hex("resumption_master_secret"), v.Hex("ticket_nonce"));

  // Independent path: the PSK from the trace, then the schedule of RFC 8446 by hand.
  const TBytes early = s.HKDFExtract({}, v.Hex("resumption_psk"));
  const TBytes binderKey = s.DeriveSecret(early, "res binder", v.Hex("empty_hash"));
  const TBytes finishedKey = s.HKDFExpandLabel(binderKey, "finished", {}, 32);
  // Stops at 104, so neither the list's length bytes nor the binder itself enters the hash.
  const TBytes partialHash = THash_SHA2_256().ComputeHash(hello.Data(), 0, 104);
  const TBytes binder = THMAC(HashClassOf<THash_SHA2_256>(), finishedKey).ComputeHash(partialHash);
  EXPECT_EQ(binderKey, s.BinderKey);
  EXPECT_EQ(binder, TBytes(hello.Data() + 107, hello.Data() + 139));
  EXPECT_EQ((TBytes{0, 33, 32}), TBytes(hello.Data() + 104, hello.Data() + 107));
}

// Needs no trace, since made-up secrets show the step. An update replaces one side's application
// secret and also its current traffic secret, from which InitializeCipherSuite would take new
// keys, and leaves the other side alone.
TEST(TlTLS13HandshakeLayerTest, KeyUpdateFollowsTheTrafficSecret) {
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  s.ClientApplicationTrafficSecret = TBytes(32, 1);
  s.ServerApplicationTrafficSecret = TBytes(32, 2);
  // Computed with the literal old value, as the update overwrites the stored secret.
  const TBytes expectedClient = s.HKDFExpandLabel(TBytes(32, 1), "traffic upd", {}, 32);
  s.UpdateClientApplicationTrafficSecret();
  EXPECT_EQ(expectedClient, s.ClientApplicationTrafficSecret);
  EXPECT_EQ(expectedClient, s.ClientTrafficSecret);
  EXPECT_EQ(TBytes(32, 2), s.ServerApplicationTrafficSecret);
  s.UpdateServerApplicationTrafficSecret();
  EXPECT_EQ(s.HKDFExpandLabel(TBytes(32, 2), "traffic upd", {}, 32), s.ServerTrafficSecret);
}

TEST(TlTLS13HandshakeLayerTest, ExpandLabelRefusesAnOverlongContext) {
  std::unique_ptr<TLayers> layers(MakeLayers(TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256));
  TTls13HandshakeProtocol& s = Tls13(*layers);
  // The context's length is encoded in a single byte, so 255 is the longest that fits and 256 must
  // be refused rather than wrapped to 0.
  EXPECT_NO_THROW((void)s.HKDFExpandLabel(TBytes(32, 1), "key", TBytes(255, 0), 16));
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([&] { (void)s.HKDFExpandLabel(TBytes(32, 1), "key", TBytes(256, 0), 16); }));
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([] { THMACDeriveKeyBytes hkdf(HashClassOf<THash_SHA2_256>(), {}, {}); }));
  THMACDeriveKeyBytes hkdf(HashClassOf<THash_SHA2_256>(), TBytes(32, 1), {});
  // HKDF can produce at most 255 hash blocks, here 255 * 32 = 8160 bytes. The object hands its
  // output out as a running stream, so this call uses up the limit and asking for one more byte
  // fails.
  EXPECT_EQ(255u * 32u, hkdf.GetBytes(255 * 32).size());
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] { (void)hkdf.GetBytes(1); }));
}

}  // namespace
}  // namespace orv
