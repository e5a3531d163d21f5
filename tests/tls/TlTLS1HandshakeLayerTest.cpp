/*
 * Checks key derivation and handshake message handling of the TLS 1.0 to 1.2 services, mostly by
 * computing the same values a second time with the OpenSSL-backed test peer. A test builds a layer
 * stack for one protocol, suite and connection end, then feeds the handshake service randoms, a
 * transcript or a master secret, and compares what comes out. Order matters throughout: the suite
 * and the inputs must be in place before a secret, key block or hash is asked for, since these are
 * computed from the state at that moment. The key tests go one step further and move the derived
 * ciphers into the record layer, so that whole protected records are compared or read back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "tests/tls/TlErrorCodeOf.h"
#include "tests/tls/TlRecordPeer.h"
#include "tests/tls/TlsLayerHarness.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlTLS1HandshakeLayer.h"
#include "tls/crypto/TlHash.h"
#include "tls/crypto/TlMD5SHA1CSP.h"

namespace orv {
namespace {

using CA = TTlSSLCipherAlgorithm;
using P = TTlSSLProtocol;
using test::TLayers;

TBytes Text(std::string_view s) { return TBytes(s.begin(), s.end()); }

// Keeps the low byte of each draw. The callers seed the generator with a constant, so a failing
// case comes back with the same bytes on the next run.
TBytes RandomBytes(std::mt19937& rng, size_t n) {
  TBytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

std::unique_ptr<THandshakeProtocolService> MakeService(THandshakeLayer& h, P protocol,
                                                       TTlSSLConnectionEnd end = TTlSSLConnectionEnd::ceClient) {
  switch (protocol) {
    case P::spTls1: return std::make_unique<TTls10HandshakeProtocol>(h, end);
    case P::spTls11: return std::make_unique<TTls11HandshakeProtocol>(h, end);
    default: return std::make_unique<TTls12HandshakeProtocol>(h, end);
  }
}

// The suite is set once the stack exists, because it lives in the handshake layer's session info.
// It has to be there before the first derivation, as the suite picks the hash under TLS 1.2. The
// factory captures by value and so does not depend on this call's arguments staying alive.
std::unique_ptr<TLayers> Layers(P protocol, CA suite, TTlSSLConnectionEnd end = TTlSSLConnectionEnd::ceClient) {
  auto layers = std::make_unique<TLayers>([protocol, end](THandshakeLayer& h) { return MakeService(h, protocol, end); });
  layers->Handshake().SessionInfo->CipherAlgorithm = suite;
  return layers;
}

// Gives access to KeyBlock for the key block test. The cast is not checked at run time, so it
// holds just for stacks whose service derives from this class.
TTlsCustomHandshakeProtocol& Service(TLayers& layers) {
  return static_cast<TTlsCustomHandshakeProtocol&>(layers.Service());
}

using test::CodeOf;

// Both PRFs against OpenSSL's over secrets of odd and even length, outputs that end inside
// and at the end of a hash block, and output read in several pieces.
TEST(TlTLS1HandshakeLayerTest, PrfsEqualOpenSSL) {
  std::mt19937 rng(2246);
  struct {
    const char* Digest;
    bool Tls12;
    TTlHashAlgorithm Hash;
  } const prfs[] = {{"MD5-SHA1", false, TTlHashAlgorithm::haSHA1},
                    {"SHA256", true, TTlHashAlgorithm::haSHA256},
                    {"SHA256", true, TTlHashAlgorithm::haSHA1},  // SHA-1 suites use the SHA-256 PRF
                    {"SHA384", true, TTlHashAlgorithm::haSHA384}};
  for (const auto& prf : prfs) {
    // The TLS 1.0 PRF splits the secret in two halves that share the middle byte when the length
    // is odd: 47 gives two halves of 24, and 1 gives the same byte twice. 100 is longer than
    // SHA-256's 64-byte block, so HMAC has to hash that key first.
    for (const size_t secretLength : {1, 47, 48, 100}) {
      // 32 and 48 end exactly on one SHA-256 or SHA-384 block and 160 on five SHA-256 blocks,
      // while 12 and 104 stop inside a block.
      for (const size_t outLength : {12, 32, 48, 104, 160}) {
        SCOPED_TRACE(std::string(prf.Digest) + " secret " + std::to_string(secretLength) + " out " +
                     std::to_string(outLength));
        const TBytes secret = RandomBytes(rng, secretLength);
        const TBytes seed = RandomBytes(rng, 64);
        const TBytes label = Text("key expansion");
        std::unique_ptr<TPseudoRandomDeriveBytes> ours;
        if (prf.Tls12)
          ours = std::make_unique<TPseudoRandomDeriveBytes12>(secret, label, seed, prf.Hash);
        else
          ours = std::make_unique<TPseudoRandomDeriveBytes1>(secret, label, seed, prf.Hash);
        // The second call must go on where the first stopped, including bytes left over from a
        // partly used block. For 104 the pieces are 34 and 70, so with SHA-256 the first ends two
        // bytes into the second block.
        TBytes out = ours->GetBytes(static_cast<int32_t>(outLength / 3));
        const TBytes rest = ours->GetBytes(static_cast<int32_t>(outLength - outLength / 3));
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(test::PeerPrf(prf.Digest, secret, label, seed, outLength), out);
      }
    }
  }
}

TEST(TlTLS1HandshakeLayerTest, PrfArguments) {
  // An empty label is refused by the constructor itself, before any output is requested.
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([] { TPseudoRandomDeriveBytes12 prf(TBytes(48, 1), {}, TBytes(64, 2), TTlHashAlgorithm::haSHA256); }));
  TPseudoRandomDeriveBytes1 prf(TBytes(48, 1), Text("master secret"), TBytes(64, 2), TTlHashAlgorithm::haSHA1);
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs, CodeOf([&] { (void)prf.GetBytes(-1); }));
  // Zero is a valid length and yields nothing; just the negative one above raises.
  EXPECT_TRUE(prf.GetBytes(0).empty());
  // The expansion refuses an empty last argument, and below it a default-constructed hash class
  // that names no algorithm.
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([] { TExpansionDeriveBytes p(HashClassOf<THash_SHA1>(), TBytes(4, 1), {}); }));
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([] { TExpansionDeriveBytes p(THashAlgorithmClass{}, TBytes(4, 1), TBytes(4, 1)); }));
}

// The master secret from the randoms, and the extended master secret of RFC 7627 from the
// transcript hash, each as OpenSSL's PRF gives it for the protocol and suite.
TEST(TlTLS1HandshakeLayerTest, MasterSecretAndExtendedMasterSecret) {
  std::mt19937 rng(7627);
  struct {
    P Protocol;
    CA Suite;
    const char* Digest;
  } const cases[] = {{P::spTls1, CA::caRSA_AES_128_CBC_SHA, "MD5-SHA1"},
                     {P::spTls11, CA::caRSA_AES_256_CBC_SHA, "MD5-SHA1"},
                     {P::spTls12, CA::caRSA_AES_128_CBC_SHA, "SHA256"},
                     {P::spTls12, CA::caECDHE_RSA_AES_128_GCM_SHA256, "SHA256"},
                     {P::spTls12, CA::caECDHE_RSA_AES_256_GCM_SHA384, "SHA384"}};
  for (const auto& c : cases) {
    for (const bool extended : {false, true}) {
      SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(c.Suite) + (extended ? " extended" : ""));
      auto layers = Layers(c.Protocol, c.Suite);
      THandshakeLayer& h = layers->Handshake();
      // 32 bytes from each side, client first. The plain master secret takes them in this order as
      // its seed.
      h.Randoms = RandomBytes(rng, 64);
      h.ExtendedMasterSecretUsed = extended;
      const TBytes transcript = RandomBytes(rng, 300);
      // Must come before MakeMasterSecret: the extended form hashes the transcript as it stands at
      // that call. The plain form gets the same transcript and has to ignore it.
      layers->Service().StoreNegotiationData(transcript.data(), 0, 300);
      const TBytes premaster = RandomBytes(rng, 48);
      layers->Service().MakeMasterSecret(premaster);

      // The randoms are the seed of the plain form; the extended form replaces them entirely
      // instead of adding to them.
      TBytes seed = h.Randoms;
      if (extended) {
        if (c.Protocol == P::spTls12) {
          seed = c.Suite == CA::caECDHE_RSA_AES_256_GCM_SHA384 ? THash_SHA2_384().ComputeHash(transcript)
                                                              : THash_SHA2_256().ComputeHash(transcript);
        } else {
          // Before TLS 1.2 the transcript hash is MD5 followed by SHA-1, 16 + 20 = 36 bytes,
          // whatever the suite.
          seed = THash_MD5().ComputeHash(transcript);
          const TBytes sha1 = THash_SHA1().ComputeHash(transcript);
          seed.insert(seed.end(), sha1.begin(), sha1.end());
        }
      }
      const TBytes expected =
          test::PeerPrf(c.Digest, premaster, Text(extended ? "extended master secret" : "master secret"), seed, 48);
      EXPECT_EQ(expected, layers->Service().GetMasterSecret());
      // No session id and no ticket: nothing to resume, so the session keeps no copy.
      EXPECT_TRUE(h.SessionInfo->GetMasterSecret().empty());
    }
  }
}

// Counterpart of the empty session secret checked above: either a session id or the use of tickets
// is enough by itself for the session to keep a copy.
TEST(TlTLS1HandshakeLayerTest, ResumableSessionKeepsTheMasterSecret) {
  auto layers = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  layers->Handshake().SessionInfo->SessionID = TBytes(32, 9);
  layers->Service().MakeMasterSecret(TBytes(48, 3));
  EXPECT_EQ(layers->Service().GetMasterSecret(), layers->Handshake().SessionInfo->GetMasterSecret());

  auto ticket = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  ticket->Handshake().SessionTicket = true;
  ticket->Service().MakeMasterSecret(TBytes(48, 3));
  EXPECT_EQ(48u, ticket->Handshake().SessionInfo->GetMasterSecret().size());
}

// The key block is cut into MAC keys, write keys and IVs in that order; records protected
// with the resulting objects equal libcrypto's under keys cut from OpenSSL's PRF.
TEST(TlTLS1HandshakeLayerTest, KeyBlockBecomesTheRecordKeys) {
  std::mt19937 rng(5246);
  // BlockLength is twice the sum of MAC key, write key and IV: 2 * (0 + 16 + 4) = 40 for
  // AES-128-GCM, 2 * (20 + 16 + 16) = 104 for AES-128-CBC with SHA-1, 2 * (0 + 32 + 4) = 72 for
  // AES-256-GCM and 2 * (0 + 32 + 12) = 88 for ChaCha20-Poly1305.
  struct {
    P Protocol;
    CA Suite;
    const char* Digest;
    size_t BlockLength;
  } const cases[] = {{P::spTls12, CA::caRSA_AES_128_GCM_SHA256, "SHA256", 40},
                     {P::spTls12, CA::caRSA_AES_128_CBC_SHA, "SHA256", 104},
                     {P::spTls12, CA::caECDHE_RSA_AES_256_GCM_SHA384, "SHA384", 72},
                     {P::spTls12, CA::caECDHE_RSA_CHACHA20_POLY1305_SHA256, "SHA256", 88},
                     {P::spTls1, CA::caECDHE_RSA_AES_128_CBC_SHA, "MD5-SHA1", 104}};
  for (const auto& c : cases) {
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(c.Suite));
    const TCipherDefinition& d = TCipherSuites::Definition(c.Suite);
    auto client = Layers(c.Protocol, c.Suite);
    client->Handshake().Randoms = RandomBytes(rng, 64);
    client->Service().SetMasterSecret(RandomBytes(rng, 48));
    // Key expansion seeds with the server random first, the reverse of the master secret, so the
    // two 32-byte halves are swapped here.
    TBytes seed(client->Handshake().Randoms.begin() + 32, client->Handshake().Randoms.end());
    seed.insert(seed.end(), client->Handshake().Randoms.begin(), client->Handshake().Randoms.begin() + 32);
    const TBytes block = test::PeerPrf(c.Digest, client->Service().GetMasterSecret(), Text("key expansion"), seed,
                                    c.BlockLength);
    EXPECT_EQ(block, Service(*client).KeyBlock(static_cast<int32_t>(c.BlockLength)));

    // ChaCha20-Poly1305 counts as cmGCM in the suite definitions too; otherwise a MAC length would
    // be added and the length assertion below would fail for it.
    const bool aead = d.Mode == TCipherMode::cmGCM;
    const size_t mac = aead ? 0 : static_cast<size_t>(CipherFactory::GetHashSize(d.Hash));
    const size_t key = static_cast<size_t>(d.KeyLength), iv = static_cast<size_t>(d.IVLength);
    // Fatal on purpose: the slices below index into the block without checking, so a wrong length
    // must stop the test before they run.
    ASSERT_EQ(2 * (mac + key + iv), c.BlockLength);
    const auto slice = [&block](size_t at, size_t n) { return TBytes(block.begin() + at, block.begin() + at + n); };
    // Within each kind the client's part precedes the server's. For the 104-byte block the client
    // takes its MAC key from 0, its write key from 40 and its IV from 72; the server's parts
    // follow at 20, 56 and 88.
    const TBytes clientMac = slice(0, mac), clientKey = slice(2 * mac, key), clientIV = slice(2 * (mac + key), iv);
    const TBytes serverIV = slice(2 * (mac + key) + iv, iv);

    auto suite = client->Service().InitializeCipherSuite(d, TCipherPart::cpBoth);
    // An AEAD suite authenticates inside the cipher, so it must come without a separate HMAC
    // object.
    EXPECT_EQ(aead, suite->LocalHMAC == nullptr);
    if (aead) {
      EXPECT_EQ(clientIV, suite->LocalIV);
      EXPECT_EQ(serverIV, suite->RemoteIV);
    }
    // The cipher and HMAC are moved out, so the suite no longer owns them after this line.
    client->Record.ChangeLocalState(std::move(suite->LocalCipher), suite->LocalIV, std::move(suite->LocalHMAC));
    const TBytes data{'p', 'i', 'n', 'g'};
    client->Record.EncryptAndStore(data.data(), 4, TTlContentType::ctApplicationData);
    const TBytes record = client->Drain();
    const TTlSSLVersionRec v = TTlSSLVersionHelper::GetVersion(c.Protocol);
    // This is the first record under the new keys, hence sequence number 0. Eight sequence bytes
    // and the five-byte header, which carries the plaintext length 4 and not the encrypted one,
    // make 13 bytes of additional data.
    TBytes aad = test::PeerSequence(0);
    const TBytes header = test::PeerHeader(23, v.Major, v.Minor, 4);
    aad.insert(aad.end(), header.begin(), header.end());
    TBytes expected;
    if (c.Suite == CA::caECDHE_RSA_CHACHA20_POLY1305_SHA256) {
      // The nonce is the IV combined by XOR with the sequence number. With sequence 0 that is the
      // IV itself, and nothing of the nonce is sent in the record.
      expected = test::PeerSeal(EVP_chacha20_poly1305(), clientKey, clientIV, aad, data);
    } else if (aead) {
      // The 4-byte IV from the key block and the 8 explicit bytes sent after the record header
      // form the 12-byte nonce. The explicit part is read from our own record, as the sender
      // chooses it, and therefore also opens the expected fragment.
      TBytes nonce = clientIV;
      nonce.insert(nonce.end(), record.begin() + 5, record.begin() + 13);
      expected = TBytes(record.begin() + 5, record.begin() + 13);
      const TBytes sealed =
          test::PeerSeal(key == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm(), clientKey, nonce, aad, data);
      expected.insert(expected.end(), sealed.begin(), sealed.end());
    } else {
      // MAC first, then pad, then encrypt: the HMAC covers sequence, header and data, and is
      // appended to the plaintext.
      TBytes plain = data;
      aad.insert(aad.end(), data.begin(), data.end());
      const TBytes m = test::PeerHmac(EVP_sha1(), clientMac, aad);
      plain.insert(plain.end(), m.begin(), m.end());
      // 4 data bytes and a 20-byte MAC make 24, so 8 more fill the second 16-byte block. Each of
      // them holds 7, the padding length without the length byte itself.
      plain.insert(plain.end(), 8, 7);
      TBytes ivUsed = clientIV;
      // From TLS 1.1 on a record starts with its own 16-byte IV, taken here from the record. TLS
      // 1.0 sends none and starts from the IV of the key block.
      if (c.Protocol != P::spTls1) {
        ivUsed.assign(record.begin() + 5, record.begin() + 21);
        expected = ivUsed;
      }
      test::TPeerCipher peer(EVP_aes_128_cbc(), clientKey, ivUsed, true);
      const TBytes ct = peer.Update(plain);
      expected.insert(expected.end(), ct.begin(), ct.end());
    }
    EXPECT_EQ(expected, TBytes(record.begin() + 5, record.end()));
  }
}

// Equal randoms and master secret give both ends the same key block, so what one end uses for
// writing the other must use for reading. The IVs are compared in both directions; a record is
// sent just from client to server.
TEST(TlTLS1HandshakeLayerTest, ServerSideSwapsTheDirections) {
  auto client = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  auto server = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256, TTlSSLConnectionEnd::ceServer);
  server->Handshake().Randoms = client->Handshake().Randoms = TBytes(64, 5);
  client->Service().SetMasterSecret(TBytes(48, 6));
  server->Service().SetMasterSecret(TBytes(48, 6));
  const TCipherDefinition& d = TCipherSuites::Definition(CA::caRSA_AES_128_GCM_SHA256);
  auto c = client->Service().InitializeCipherSuite(d, TCipherPart::cpBoth);
  auto s = server->Service().InitializeCipherSuite(d, TCipherPart::cpBoth);
  EXPECT_EQ(c->LocalIV, s->RemoteIV);
  EXPECT_EQ(c->RemoteIV, s->LocalIV);
  // No HMAC is passed on either side because the suite is AES-GCM.
  client->Record.ChangeLocalState(std::move(c->LocalCipher), c->LocalIV, nullptr);
  server->Record.ChangeRemoteState(std::move(s->RemoteCipher), s->RemoteIV, nullptr);
  server->Handshake().SetIsNegotiating(false);
  const TBytes data(100, 0x42);
  client->Record.EncryptAndStore(data.data(), 100, TTlContentType::ctApplicationData);
  EXPECT_EQ(TTlSSLStatus::ssOK, server->Receive(client->Drain()));
  EXPECT_EQ(data, server->ReadApplicationData());
}

// Finished: 12 bytes of PRF(master secret, label, transcript hash); the peer's value is
// checked for length (decode_error, 90) and content (decrypt_error, 98).
TEST(TlTLS1HandshakeLayerTest, FinishedMessages) {
  std::mt19937 rng(4);
  struct {
    P Protocol;
    CA Suite;
    const char* Digest;
  } const cases[] = {{P::spTls1, CA::caRSA_AES_128_CBC_SHA, "MD5-SHA1"},
                     {P::spTls12, CA::caRSA_AES_128_CBC_SHA, "SHA256"},
                     {P::spTls12, CA::caECDHE_RSA_AES_256_GCM_SHA384, "SHA384"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(c.Suite));
    auto layers = Layers(c.Protocol, c.Suite);
    THandshakeProtocolService& s = layers->Service();
    s.SetMasterSecret(RandomBytes(rng, 48));
    const TBytes transcript = RandomBytes(rng, 500);
    s.StoreNegotiationData(transcript.data(), 0, 500);
    const TBytes hash = s.TranscriptHash();
    // 36 is MD5 plus SHA-1, 48 is SHA-384 and 32 is SHA-256; the PRF below takes this hash as its
    // seed.
    EXPECT_EQ(c.Protocol == P::spTls1 ? 36u : c.Suite == CA::caECDHE_RSA_AES_256_GCM_SHA384 ? 48u : 32u, hash.size());

    THandshakeMessage m;
    m.Init(TTlHandshakeType::htFinished);
    s.WriteFinishedMessage(m);
    // Skips the 4-byte handshake header, one type byte and three length bytes. Length counts the
    // header as well, so 12 bytes remain.
    EXPECT_EQ(test::PeerPrf(c.Digest, s.GetMasterSecret(), Text("client finished"), hash, 12),
              TBytes(m.Data() + 4, m.Data() + m.Length));

    TBytes serverFinished = test::PeerPrf(c.Digest, s.GetMasterSecret(), Text("server finished"), hash, 12);
    // The spare byte lets the 13-byte case below read within the buffer. The good check right
    // after passes 12 and must not look at it.
    serverFinished.push_back(0);
    // A client writes with "client finished" but verifies against "server finished". Success shows
    // in the absence of an exception.
    s.VerifyFinishedMessage(serverFinished.data(), 0, 12);
    struct {
      int32_t Count;
      bool Flip;
      TTlErrorCode Code;
      TTlAlertDescription Alert;
    } const bad[] = {{11, false, TTlErrorCode::seInvalidMessage, TTlAlertDescription::adDecodeError},
                     {13, false, TTlErrorCode::seInvalidMessage, TTlAlertDescription::adDecodeError},
                     {12, true, TTlErrorCode::seHashVerificationNotCorrespond, TTlAlertDescription::adDecryptError}};
    for (const auto& b : bad) {
      SCOPED_TRACE(b.Count);
      TBytes value = serverFinished;
      // Changes one bit in the last of the 12 bytes, so a comparison that stopped early would
      // accept the value.
      if (b.Flip) value[11] ^= 0x40;
      try {
        s.VerifyFinishedMessage(value.data(), 0, b.Count);
        ADD_FAILURE() << "accepted";
      } catch (const ETlAlertError& e) {
        EXPECT_EQ(b.Code, e.ErrorCode);
        EXPECT_EQ(b.Alert, e.Alert);
      }
    }
  }
}

// TranscriptHashCount tells how often a hash was really computed, which makes a cached answer
// visible.
TEST(TlTLS1HandshakeLayerTest, TranscriptHashIsCachedPerLength) {
  auto layers = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  THandshakeProtocolService& s = layers->Service();
  const TBytes part(10, 1);
  s.StoreNegotiationData(part.data(), 0, 10);
  const TBytes first = s.TranscriptHash();
  EXPECT_EQ(first, s.TranscriptHash());
  EXPECT_EQ(1, s.TranscriptHashCount());
  // Storing zero bytes leaves the length at 10, so the cached hash stays valid and the count stays
  // at 1.
  s.StoreNegotiationData(part.data(), 0, 0);
  (void)s.TranscriptHash();
  EXPECT_EQ(1, s.TranscriptHashCount());
  // Now the length is 20 and the old hash is stale; a cache that missed this would return the hash
  // of the first 10 bytes.
  s.StoreNegotiationData(part.data(), 0, 10);
  EXPECT_EQ(THash_SHA2_256().ComputeHash(TBytes(20, 1)), s.TranscriptHash());
  EXPECT_EQ(2, s.TranscriptHashCount());
  // Growth beyond the first 16384 bytes keeps what was stored.
  const TBytes big(40000, 2);
  s.StoreNegotiationData(big.data(), 0, 40000);
  TBytes all(20, 1);
  all.insert(all.end(), big.begin(), big.end());
  EXPECT_EQ(THash_SHA2_256().ComputeHash(all), s.TranscriptHash());
}

// After the TLS 1.0 service hands over to the TLS 1.2 one, the transcript is complete and
// the next hash is TLS 1.2's.
TEST(TlTLS1HandshakeLayerTest, ProtocolChangeCarriesTranscriptAndMasterSecret) {
  auto layers = Layers(P::spTls1, CA::caECDHE_RSA_AES_256_GCM_SHA384);
  THandshakeLayer& h = layers->Handshake();
  const TBytes hello(200, 3);
  // Stored while TLS 1.0 is in charge, although the suite already names SHA-384: the hash is still
  // the 36-byte pair.
  h.Service->StoreNegotiationData(hello.data(), 0, 200);
  EXPECT_EQ(36u, h.Service->TranscriptHash().size());
  h.Service->SetMasterSecret(TBytes(48, 8));
  // The new service is built from the old one, which is still owned by the layer while the
  // argument is evaluated. SetService comes after that, so transcript and master secret can be
  // taken over first.
  h.SetService(std::make_unique<TTls12HandshakeProtocol>(h.Service.get(), TTlSSLConnectionEnd::ceClient));
  EXPECT_EQ(P::spTls12, h.SessionInfo->Protocol);
  EXPECT_EQ(THash_SHA2_384().ComputeHash(hello), h.Service->TranscriptHash());
  EXPECT_EQ(TBytes(48, 8), h.Service->GetMasterSecret());
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([] { TTls12HandshakeProtocol p(static_cast<THandshakeProtocolService*>(nullptr),
                                                  TTlSSLConnectionEnd::ceClient); }));
}

TEST(TlTLS1HandshakeLayerTest, PeerSignatureSchemes) {
  auto layers = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  auto& s = static_cast<TTls12HandshakeProtocol&>(layers->Service());
  // Message type 13 with a 10-byte body: a list length of 8, then four two-byte schemes. 0x0202 is
  // left out of the result, so three remain, in the order sent.
  const TBytes body{13, 0, 0, 10, 0, 8, 4, 3, 0x02, 0x02, 8, 4, 6, 1};
  THandshakeMessage m(body, 0);
  s.ReadSignatureAndHash(m);
  EXPECT_EQ((std::vector<TTlSSLSignatureScheme>{TTlSSLSignatureScheme::ssECDSA_SECP256r1_SHA256,
                                                TTlSSLSignatureScheme::ssRSA_PSS_RSAE_SHA256,
                                                TTlSSLSignatureScheme::ssRSA_PKCS1_SHA512}),
            s.PeerSignatureSchemes);
  // A list of length 0 does not clear what was read before; the three schemes stay.
  const TBytes empty{0, 0, 0, 2, 0, 0};
  THandshakeMessage e(empty, 0);
  s.ReadSignatureAndHash(e);
  EXPECT_EQ(3u, s.PeerSignatureSchemes.size());
}

TEST(TlTLS1HandshakeLayerTest, NewSessionTicketOfTls12) {
  auto layers = Layers(P::spTls12, CA::caRSA_AES_128_GCM_SHA256);
  // Needed before parsing: the message carries no secret, so the session's copy comes from the
  // service.
  layers->Service().SetMasterSecret(TBytes(48, 1));
  // Body length 11 is 4 bytes of lifetime, 2 of ticket length and 5 of ticket. The lifetime 0x1C20
  // is 7200 seconds.
  const TBytes body{4, 0, 0, 11, 0, 0, 0x1C, 0x20, 0, 5, 1, 2, 3, 4, 5};
  THandshakeMessage m(body, 0);
  TTlSSLSessionInfo session;
  layers->Service().ParseNewSessionTicketMessage(m, session);
  ASSERT_EQ(1, session.NewSessionTickets.Count());
  EXPECT_EQ(7200u, session.NewSessionTickets.GetNewSessionTicket(0)->Lifetime);
  EXPECT_EQ((TBytes{1, 2, 3, 4, 5}), session.NewSessionTickets.GetNewSessionTicket(0)->Ticket);
  EXPECT_EQ(TBytes(48, 1), session.GetMasterSecret());
}

}  // namespace
}  // namespace orv
