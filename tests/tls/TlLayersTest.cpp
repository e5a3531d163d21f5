/*
 * Drives the TLS record layer from both ends and compares it with libcrypto. Bytes enter a TLayers
 * stack through Receive, sent records leave through Drain, and its handshake layer keeps what was
 * dispatched to it. Install sets the keys of one direction, after which its sequence number starts
 * at 0 and grows with each protected record. The later tests build single records by hand under
 * fixed keys, spoil one detail and expect a set alert. Those records are made for sequence 0, so
 * each of them needs a fresh stack.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/tls/TlRecordPeer.h"
#include "tests/tls/TlsLayerHarness.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlCipher.h"
#include "tls/crypto/TlHMAC.h"

namespace orv {
namespace {

using test::TLayers;
using test::TPeerBytes;
using P = TTlSSLProtocol;

// Sequence numbers, buffers and the negotiation flag live in the stack, so cases that must not
// affect each other each take a new one. Tests that receive application data first call
// SetIsNegotiating(false), since it is refused during a handshake.
std::unique_ptr<TLayers> Layers(P protocol) { return std::make_unique<TLayers>(protocol); }

// What a suite's record protection needs: cipher class, mode, key and IV lengths, MAC hash.
struct TSuite {
  // A factory and not an instance: a cipher object holds a key and running state, and each
  // direction of each stack needs its own.
  std::unique_ptr<TSymmetricAlgorithm> (*Create)();
  // cmGCM marks every AEAD suite here, ChaCha20-Poly1305 included, and the helpers branch on it.
  // The RC4 suites use cmECB with an IV length of 0, as a stream cipher has neither blocks nor IV.
  TCipherMode Mode;
  int32_t KeyLength;
  // For AEAD suites this is the part of the nonce that comes from the key schedule: 4 bytes for
  // TLS 1.2 GCM, where each record adds 8 explicit bytes, and all 12 where the nonce is IV xor
  // sequence number.
  int32_t IVLength;
  // Used for the record MAC of the CBC and RC4 suites only; AEAD suites get no MAC key.
  TTlHashAlgorithm Hash;
};

template <class T>
std::unique_ptr<TSymmetricAlgorithm> Make() {
  return std::make_unique<T>();
}

using H = TTlHashAlgorithm;
const TSuite kAes128Gcm{&Make<TCipher_Rijndael>, TCipherMode::cmGCM, 16, 4, H::haSHA256};
const TSuite kAes256Gcm{&Make<TCipher_Rijndael>, TCipherMode::cmGCM, 32, 4, H::haSHA384};
const TSuite kChaCha12{&Make<TCipher_Chacha20Poly1305>, TCipherMode::cmGCM, 32, 12, H::haSHA256};
const TSuite kAes128CbcSha256{&Make<TCipher_Rijndael>, TCipherMode::cmCBC, 16, 16, H::haSHA256};
const TSuite kAes256CbcSha384{&Make<TCipher_Rijndael>, TCipherMode::cmCBC, 32, 16, H::haSHA384};
const TSuite kAes128CbcSha{&Make<TCipher_Rijndael>, TCipherMode::cmCBC, 16, 16, H::haSHA1};
const TSuite k3DesCbcSha{&Make<TCipher_3DES>, TCipherMode::cmCBC, 24, 8, H::haSHA1};
const TSuite kRc4Sha{&Make<TCipher_RC4>, TCipherMode::cmECB, 16, 0, H::haSHA1};
const TSuite kRc4Md5{&Make<TCipher_RC4>, TCipherMode::cmECB, 16, 0, H::haMD5};
const TSuite kTls13Aes128{&Make<TCipher_Rijndael>, TCipherMode::cmGCM, 16, 12, H::haSHA256};
const TSuite kTls13Aes256{&Make<TCipher_Rijndael>, TCipherMode::cmGCM, 32, 12, H::haSHA384};

// The generators are seeded with constants, so keys and data are the same on each run and a
// failure can be repeated.
TBytes RandomBytes(std::mt19937& rng, size_t n) {
  TBytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// The key material of one direction.
struct TKeys {
  TBytes Key, IV, MacKey;
};

// The MAC key is as long as the hash output, for instance 20 bytes for SHA-1 and 48 for SHA-384.
// It stays empty for AEAD suites, whose tag takes the place of the MAC.
TKeys MakeKeys(std::mt19937& rng, const TSuite& d) {
  const bool aead = d.Mode == TCipherMode::cmGCM;
  return {RandomBytes(rng, static_cast<size_t>(d.KeyLength)), RandomBytes(rng, static_cast<size_t>(d.IVLength)),
          aead ? TBytes{} : RandomBytes(rng, static_cast<size_t>(CipherFactory::GetHashSize(d.Hash)))};
}

// Installs the keys as the layer's outgoing (local) or incoming direction.
void Install(TLayers& layers, const TSuite& d, const TKeys& k, bool local) {
  std::unique_ptr<TSymmetricAlgorithm> cipher = d.Create();
  cipher->SetMode(d.Mode);
  cipher->SetKey(k.Key);
  const bool aead = d.Mode == TCipherMode::cmGCM;
  // A CBC IV is loaded into the cipher, which carries the chaining on from there. An AEAD IV goes
  // to the record layer instead, because a new nonce has to be built from it for each record.
  if (!aead) cipher->Set_IV(k.IV);
  auto hmac = aead ? nullptr : std::make_unique<THMAC>(CipherFactory::HashClass(d.Hash), k.MacKey);
  if (local)
    layers.Record.ChangeLocalState(std::move(cipher), aead ? k.IV : TBytes{}, std::move(hmac));
  else
    layers.Record.ChangeRemoteState(std::move(cipher), aead ? k.IV : TBytes{}, std::move(hmac));
}

struct TSuiteCase {
  const char* Name;
  P Protocol;
  // A reference, so a row must point at one of the constants above, which last as long as the
  // program.
  const TSuite& Suite;
  bool XorNonce;  // the nonce is IV xor sequence (TLS 1.3, ChaCha20-Poly1305)
  // A function and not a pointer to the cipher, so that the lookup happens while the test runs and
  // may fail for one row alone. Digest is null for AEAD rows and is called only on the MAC branch.
  const EVP_CIPHER* (*Cipher)();
  const EVP_MD* (*Digest)();
};

// Null when OpenSSL's legacy provider cannot be loaded; callers test for that and leave the RC4
// cases out.
const EVP_CIPHER* Rc4() { return test::PeerRC4(); }

const TSuiteCase kSuites[] = {
    {"TLS 1.2 AES-128-GCM", P::spTls12, kAes128Gcm, false, EVP_aes_128_gcm, nullptr},
    {"TLS 1.2 AES-256-GCM", P::spTls12, kAes256Gcm, false, EVP_aes_256_gcm, nullptr},
    {"TLS 1.2 ChaCha20-Poly1305", P::spTls12, kChaCha12, true, EVP_chacha20_poly1305, nullptr},
    {"TLS 1.2 AES-128-CBC-SHA256", P::spTls12, kAes128CbcSha256, false, EVP_aes_128_cbc, EVP_sha256},
    {"TLS 1.2 AES-256-CBC-SHA384", P::spTls12, kAes256CbcSha384, false, EVP_aes_256_cbc, EVP_sha384},
    {"TLS 1.1 3DES-CBC-SHA", P::spTls11, k3DesCbcSha, false, EVP_des_ede3_cbc, EVP_sha1},
    {"TLS 1.0 AES-128-CBC-SHA", P::spTls1, kAes128CbcSha, false, EVP_aes_128_cbc, EVP_sha1},
    {"TLS 1.0 RC4-128-SHA", P::spTls1, kRc4Sha, false, Rc4, EVP_sha1},
    {"TLS 1.0 RC4-128-MD5", P::spTls1, kRc4Md5, false, Rc4, EVP_md5},
    {"TLS 1.3 AES-128-GCM", P::spTls13, kTls13Aes128, true, EVP_aes_128_gcm, nullptr},
    {"TLS 1.3 AES-256-GCM", P::spTls13, kTls13Aes256, true, EVP_aes_256_gcm, nullptr},
    {"TLS 1.3 ChaCha20-Poly1305", P::spTls13, kChaCha12, true, EVP_chacha20_poly1305, nullptr},
};

// Takes the records of out apart: (header, body) pairs.
std::vector<std::pair<TBytes, TBytes>> SplitRecords(const TBytes& out) {
  // A header is 5 bytes: type, two version bytes and a big-endian length, so 40 00 means 16384.
  // The input must consist of whole records; the final check catches bytes left over behind the
  // last one.
  std::vector<std::pair<TBytes, TBytes>> records;
  size_t at = 0;
  while (at + 5 <= out.size()) {
    const size_t length = (size_t{out[at + 3]} << 8) | out[at + 4];
    records.emplace_back(TBytes(out.begin() + at, out.begin() + at + 5),
                         TBytes(out.begin() + at + 5, out.begin() + at + 5 + length));
    at += 5 + length;
  }
  EXPECT_EQ(at, out.size());
  return records;
}

// Every suite class, protected by our record layer and by libcrypto from the same keys,
// sequence numbers and explicit IVs, gives the same records; and our layer reads them back.
TEST(TlLayersTest, RecordProtectionEqualsLibcrypto) {
  std::mt19937 rng(20261213);
  // 15 and 16 lie on either side of an AES block, 16384 is the largest fragment, and 20000 must be
  // split into 16384 and 3616.
  const int32_t sizes[] = {0, 1, 15, 16, 100, 16384, 20000};
  for (const auto& c : kSuites) {
    SCOPED_TRACE(c.Name);
    const EVP_CIPHER* evp = c.Cipher();
    if (!evp) {
      std::cout << "[  NOTE    ] " << c.Name << ": OpenSSL's legacy provider is not available, case skipped\n";
      continue;
    }
    const TSuite& d = c.Suite;
    const TKeys keys = MakeKeys(rng, d);
    auto sender = Layers(c.Protocol);
    auto receiver = Layers(c.Protocol);
    Install(*sender, d, keys, true);
    Install(*receiver, d, keys, false);
    // Without this the receiver would still count as negotiating and refuse application data.
    receiver->Handshake().SetIsNegotiating(false);
    const TTlSSLVersionRec version = TTlSSLVersionHelper::GetVersion(c.Protocol);
    const bool aead = d.Mode == TCipherMode::cmGCM;
    const bool tls13 = c.Protocol == P::spTls13;
    // Made once per suite and not per record: the RC4 keystream and the TLS 1.0 CBC chain run on
    // across records, so a new cipher would go wrong from the second record. AEAD rows do not use
    // it; PeerSeal takes its nonce on each call.
    test::TPeerCipher peer(evp, keys.Key, d.Mode == TCipherMode::cmCBC ? keys.IV : TBytes{}, true);

    // Counts over all sizes, because the keys stay the same; it must match the numbers both layers
    // keep.
    uint64_t sequence = 0;
    TBytes sentData;
    TBytes lastExplicit;
    for (const int32_t size : sizes) {
      SCOPED_TRACE(size);
      const TBytes data = RandomBytes(rng, static_cast<size_t>(size));
      sentData.insert(sentData.end(), data.begin(), data.end());
      sender->Record.EncryptAndStore(data.data(), size, TTlContentType::ctApplicationData);
      const TBytes out = sender->Drain();
      try {
        receiver->Receive(out);
      } catch (const Exception& e) {
        FAIL() << e.Message;
      }
      size_t at = 0;
      for (const auto& [header, body] : SplitRecords(out)) {
        const size_t n = std::min<size_t>(16384, data.size() - at);
        const TBytes fragment(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        TPeerBytes expected;
        if (aead) {
          TPeerBytes nonce(12), aad, plain = fragment, prefix;
          if (c.XorNonce) {
            nonce = keys.IV;
            // The 64-bit sequence number is aligned to the right end of the 12 bytes, so bytes 0
            // to 3 of the IV stay as they are. Sequence 1 changes only the lowest bit of byte 11.
            for (int i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<uint8_t>(sequence >> (8 * i));
          } else {
            // The explicit nonce is ours to choose; it counts up from a random start.
            prefix.assign(body.begin(), body.begin() + 8);
            if (!lastExplicit.empty()) {
              TBytes next = lastExplicit;
              // Adds one to an 8-byte big-endian number: the loop moves left only while a byte
              // wraps to zero, so a tail of 00 FF becomes 01 00. The first record has no
              // predecessor and may start anywhere.
              for (int i = 7; i >= 0 && ++next[static_cast<size_t>(i)] == 0; --i) {
              }
              EXPECT_EQ(next, prefix);
            }
            lastExplicit = prefix;
            nonce = keys.IV;
            nonce.insert(nonce.end(), prefix.begin(), prefix.end());
          }
          if (tls13) {
            // TLS 1.3 encrypts the real content type behind the data. Its additional data is the
            // outer header with the encrypted length: one byte of data gives 1 + 1 + 16 = 18.
            plain.push_back(23);
            aad = test::PeerHeader(23, 3, 3, plain.size() + 16);
          } else {
            // TLS 1.2 authenticates the sequence number itself and the length of the plaintext,
            // not the length that appears in the record header.
            aad = test::PeerSequence(sequence);
            const TPeerBytes h = test::PeerHeader(23, version.Major, version.Minor, fragment.size());
            aad.insert(aad.end(), h.begin(), h.end());
          }
          const TPeerBytes sealed = test::PeerSeal(evp, keys.Key, nonce, aad, plain);
          expected = prefix;
          expected.insert(expected.end(), sealed.begin(), sealed.end());
        } else {
          // These suites MAC first and encrypt afterwards: the MAC covers the sequence number and
          // a header with the plaintext length, and is then encrypted together with the data.
          TPeerBytes macInput = test::PeerSequence(sequence);
          const TPeerBytes h = test::PeerHeader(23, version.Major, version.Minor, fragment.size());
          macInput.insert(macInput.end(), h.begin(), h.end());
          macInput.insert(macInput.end(), fragment.begin(), fragment.end());
          TPeerBytes plain = fragment;
          const TPeerBytes mac = test::PeerHmac(c.Digest(), keys.MacKey, macInput);
          plain.insert(plain.end(), mac.begin(), mac.end());
          TPeerBytes prefix;
          if (d.Mode == TCipherMode::cmCBC) {
            const size_t b = static_cast<size_t>(EVP_CIPHER_get_block_size(evp));
            // Padding is p + 1 bytes of value p, the fewest that fill the last block. 100 bytes
            // and a SHA-256 MAC make 132; 133 % 16 is 5, so p is 11 and the total 144. The outer
            // remainder gives 0, not a whole block, when one byte is enough.
            const size_t p = (b - (plain.size() + 1) % b) % b;
            plain.insert(plain.end(), p + 1, static_cast<uint8_t>(p));
            // The sender picks the explicit IV, so it is taken from its output before the rest is
            // recomputed. TLS 1.0 has none, and the peer must keep chaining from its previous
            // ciphertext block.
            if (c.Protocol != P::spTls1) {
              prefix.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(b));
              peer.SetIV(prefix);
            }
          }
          expected = prefix;
          const TPeerBytes ct = peer.Update(plain);
          expected.insert(expected.end(), ct.begin(), ct.end());
        }
        EXPECT_EQ(test::PeerHeader(23, version.Major, version.Minor, expected.size()), header);
        EXPECT_EQ(expected, body);
        ++sequence;
      }
      EXPECT_EQ(sequence, sender->Record.LocalSequence);
    }
    // Checked once at the end, so it also shows that the fragments of all writes arrive in order
    // with nothing lost between them.
    EXPECT_EQ(sentData, receiver->ReadApplicationData());
    EXPECT_EQ(sequence, receiver->Record.RemoteSequence);
  }
}

TEST(TlLayersTest, WritesAreFragmentedAt16384) {
  auto layers = Layers(P::spTls12);
  // No keys are installed, so body sizes equal fragment sizes: 40000 is 2 * 16384 + 7232.
  const TBytes data(40000, 0x61);
  layers->Record.EncryptAndStore(data.data(), 40000, TTlContentType::ctApplicationData);
  const auto records = SplitRecords(layers->Drain());
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(16384u, records[0].second.size());
  EXPECT_EQ(16384u, records[1].second.size());
  EXPECT_EQ(7232u, records[2].second.size());
  EXPECT_EQ((TBytes{23, 3, 3, 0x40, 0x00}), records[0].first);

  // An empty write still produces a record, which is just a header with length 0; the null pointer
  // is fine as there is nothing to read.
  layers->Record.EncryptAndStore(nullptr, 0, TTlContentType::ctHandshake);
  EXPECT_EQ((TBytes{22, 3, 3, 0, 0}), layers->Drain());
}

TEST(TlLayersTest, SequenceNumbersRestartWithNewKeys) {
  std::mt19937 rng(7);
  const TSuite& d = kTls13Aes128;
  auto layers = Layers(P::spTls13);
  const TKeys first = MakeKeys(rng, d);
  Install(*layers, d, first, true);
  const uint8_t byte = 1;
  layers->Record.EncryptAndStore(&byte, 1, TTlContentType::ctApplicationData);
  layers->Record.EncryptAndStore(&byte, 1, TTlContentType::ctApplicationData);
  EXPECT_EQ(2u, layers->Record.LocalSequence);
  const TKeys second = MakeKeys(rng, d);
  Install(*layers, d, second, true);
  // Two records went out under the first keys, yet counting starts again. The receiver restarts at
  // 0 with the new keys too, and a number carried over would give a nonce it cannot match.
  EXPECT_EQ(0u, layers->Record.LocalSequence);
  (void)layers->Drain();
  layers->Record.EncryptAndStore(&byte, 1, TTlContentType::ctApplicationData);
  const TBytes out = layers->Drain();
  // Sequence 0 under the second keys: the nonce is the IV itself.
  const TPeerBytes sealed = test::PeerSeal(EVP_aes_128_gcm(), second.Key, second.IV,
                                           test::PeerHeader(23, 3, 3, 18), TPeerBytes{1, 23});
  // The header sealed above says 18 bytes: 1 of data, 1 of inner type and 16 of tag. The first 5
  // bytes of the output are that header and are skipped.
  EXPECT_EQ(sealed, TBytes(out.begin() + 5, out.end()));
}

// A TLS 1.3 ChangeCipherSpec during the handshake is neither encrypted on sending nor
// decrypted on receipt.
TEST(TlLayersTest, Tls13CompatibilityChangeCipherSpecStaysInPlaintext) {
  std::mt19937 rng(8);
  const TSuite& d = kTls13Aes128;
  auto layers = Layers(P::spTls13);
  const TKeys keys = MakeKeys(rng, d);
  Install(*layers, d, keys, true);
  Install(*layers, d, keys, false);
  const uint8_t one = 1;
  // Keys are already installed in both directions, so this shows an exception made for the content
  // type. The record must not take a sequence number either, or the next protected record would
  // use the wrong nonce.
  layers->Record.EncryptAndStore(&one, 1, TTlContentType::ctChangeCipherSpec);
  EXPECT_EQ((TBytes{20, 3, 3, 0, 1, 1}), layers->Drain());
  EXPECT_EQ(0u, layers->Record.LocalSequence);
  // The status is ssNoData although the record was complete and passed on; a complete handshake
  // record gives ssOK in the next test.
  EXPECT_EQ(TTlSSLStatus::ssNoData, layers->Receive({20, 3, 3, 0, 1, 1}));
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ(TTlContentType::ctChangeCipherSpec, layers->Handshake().Dispatched[0].Type);
  EXPECT_EQ(TBytes{1}, layers->Handshake().Dispatched[0].Content);
  EXPECT_EQ(0u, layers->Record.RemoteSequence);
}

TEST(TlLayersTest, IncompleteRecordsAskForTheMissingBytes) {
  auto layers = Layers(P::spTls12);
  int32_t need = -1;
  EXPECT_EQ(TTlSSLStatus::ssNoData, layers->Receive({}, need));
  EXPECT_EQ(0, need);
  // need is the number of bytes missing for the next step. Three of five header bytes leave 2;
  // once the header announces 4 bytes of content and one has arrived, 3 are left. With nothing
  // buffered it is 0.
  EXPECT_EQ(TTlSSLStatus::ssNoData, layers->Receive({22, 3, 3}, need));
  EXPECT_EQ(2, need);
  EXPECT_EQ(TTlSSLStatus::ssNoData, layers->Receive({0, 4, 1}, need));
  EXPECT_EQ(3, need);
  EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive({2, 3, 4}, need));
  EXPECT_EQ(0, need);
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ((TBytes{1, 2, 3, 4}), layers->Handshake().Dispatched[0].Content);
  EXPECT_EQ(0, layers->In.Count);  // everything processed: the buffer starts over
}

TEST(TlLayersTest, SeveralRecordsInOneReceive) {
  auto layers = Layers(P::spTls12);
  layers->Handshake().SetIsNegotiating(false);
  int32_t need = -1;
  // The 14 bytes are a handshake record of 6, an application data record of 7 and the first byte
  // of a third header, so 4 header bytes are still needed. That byte is kept, and the next call
  // continues behind it.
  EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive({22, 3, 3, 0, 1, 9, 23, 3, 3, 0, 2, 7, 8, 21}, need));
  EXPECT_EQ(4, need);
  ASSERT_EQ(1u, layers->Handshake().Dispatched.size());
  EXPECT_EQ((TBytes{7, 8}), layers->ReadApplicationData());
  // A close_notify ends processing even with more bytes behind it.
  EXPECT_EQ(TTlSSLStatus::ssClosed, layers->Receive({3, 3, 0, 2, 1, 0, 23, 3, 3, 0, 1, 5}, need));
  // The six bytes after the alert form a complete data record, yet they are neither delivered nor
  // waited for.
  EXPECT_EQ(0, need);
  EXPECT_TRUE(layers->ReadApplicationData().empty());
}

TEST(TlLayersTest, SendAlertQueuesTheAlertAndRaises) {
  auto layers = Layers(P::spTls12);
  struct {
    TTlAlertDescription Alert;
    // 1 is a warning and 2 is fatal. The level follows from the description alone, and SendAlert
    // raises in both cases.
    uint8_t Level;
  } const cases[] = {{TTlAlertDescription::adBadCertificate, 1},
                     {TTlAlertDescription::adNoRenegotiation, 1},
                     {TTlAlertDescription::adHandshakeFailure, 2},
                     {TTlAlertDescription::adDecodeError, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Alert));
    try {
      layers->Handshake().SendAlert(c.Alert, TTlErrorCode::seInvalidMessage);
      ADD_FAILURE() << "returned";
    } catch (const ETlAlertError& e) {
      EXPECT_EQ(TTlErrorCode::seInvalidMessage, e.ErrorCode);
      EXPECT_EQ("Protocol error: message is invalid", e.Message);
    }
    // The alert has to be queued before the exception leaves SendAlert, because the caller can
    // still send it only if it is already in the output.
    EXPECT_EQ((TBytes{21, 3, 3, 0, 2, c.Level, AlertDescriptionCode(c.Alert)}), layers->Drain());
  }
}

// Past the record limit a client that may renegotiate asks for new keys, once per record
// received or sent under the current keys while nothing is pending; while its own request
// is pending, 20 more received records are tolerated and the next ends with
// unexpected_message.
TEST(TlLayersTest, RenegotiationRecordLimits) {
  std::mt19937 rng(11);
  const TKeys keys = MakeKeys(rng, kAes128Gcm);
  // TLayers takes a factory because the service needs a reference to the handshake layer, which
  // does not exist before the stack is built.
  auto stub = [](THandshakeLayer& h) { return std::make_unique<test::TStubProtocolService>(h, P::spTls12); };
  // Protected records made by a sender holding the same keys.
  auto sender = Layers(P::spTls12);
  Install(*sender, kAes128Gcm, keys, true);
  sender->Handshake().SetIsNegotiating(false);
  std::vector<TBytes> records;
  const uint8_t byte = 0x41;
  // Made once and replayed in every case, which works because each case starts a new receiver at
  // sequence 0 with the same keys.
  for (int i = 0; i < 30; ++i) {
    sender->Record.EncryptAndStore(&byte, 1, TTlContentType::ctApplicationData);
    records.push_back(sender->Drain());
  }
  struct TCase {
    const char* Name;
    bool Allowed;
    bool Pending;
    int Records;
    int Calls;  // expected requests; -1: the last record is refused
  };
  for (const TCase& c : {TCase{"allowed", true, false, 5, 2}, TCase{"not allowed", false, false, 30, 0},
                         TCase{"pending, 20 over the limit", true, true, 23, 0},
                         TCase{"pending, 21 over the limit", true, true, 24, -1}}) {
    SCOPED_TRACE(c.Name);
    TRecordLayerSettings settings;
    settings.AllowClientRenegotiation = c.Allowed;
    TLayers layers(stub, settings);
    Install(layers, kAes128Gcm, keys, false);
    // With a limit of 3, record 4 is the first one past it. Five records therefore give two
    // requests while nothing is pending. With a request pending, records 4 to 23 are the 20 that
    // are tolerated, and record 24 is refused.
    layers.Record.RenegotiationRecords = 3;
    layers.Handshake().SetIsNegotiating(false);
    layers.Handshake().RenegotiationPending = c.Pending;
    bool refused = false;
    for (int i = 0; i < c.Records; ++i) {
      try {
        layers.Receive(records[static_cast<size_t>(i)]);
      } catch (const ETlAlertError& e) {
        EXPECT_EQ(TTlErrorCode::seErrorHandshakeProcedure, e.ErrorCode);
        // The refusal must come with the last record of the case; one that comes earlier fails
        // here.
        EXPECT_EQ(i + 1, c.Records);
        const TBytes alert = layers.Drain();
        ASSERT_GE(alert.size(), 5u);
        EXPECT_EQ(21, alert[0]);
        refused = true;
      }
    }
    EXPECT_EQ(c.Calls < 0, refused);
    if (c.Calls >= 0) {
      EXPECT_EQ(c.Calls, layers.Handshake().RenegotiateCalls);
    }
  }
  // Records sent count the same way.
  TRecordLayerSettings settings;
  settings.AllowClientRenegotiation = true;
  TLayers layers(stub, settings);
  Install(layers, kAes128Gcm, keys, true);
  layers.Record.RenegotiationRecords = 3;
  // The fourth record is the first past the limit of 3, so exactly one request is expected.
  for (int i = 0; i < 4; ++i) layers.Record.EncryptAndStore(&byte, 1, TTlContentType::ctApplicationData);
  EXPECT_EQ(1, layers.Handshake().RenegotiateCalls);
}

TEST(TlLayersTest, NegotiationEventFollowsTheFlag) {
  auto layers = Layers(P::spTls12);
  // The event is signaled while no negotiation is running; WaitFor(0) only polls. The flag is
  // cleared through the handshake layer and set again through the record layer, and both must
  // reach the same event.
  EXPECT_NE(TWaitResult::wrSignaled, layers->Record.NegotiationEvent().WaitFor(0));
  layers->Handshake().SetIsNegotiating(false);
  EXPECT_EQ(TWaitResult::wrSignaled, layers->Record.NegotiationEvent().WaitFor(0));
  layers->Record.SetIsNegotiating(true);
  EXPECT_NE(TWaitResult::wrSignaled, layers->Record.NegotiationEvent().WaitFor(0));
  EXPECT_TRUE(layers->Record.GetIsNegotiating());
}

TEST(TlLayersTest, ReinitializeReturnsToPlaintext) {
  std::mt19937 rng(9);
  const TSuite& d = kTls13Aes128;
  auto layers = Layers(P::spTls13);
  Install(*layers, d, MakeKeys(rng, d), true);
  const uint8_t byte = 5;
  layers->Record.EncryptAndStore(&byte, 1, TTlContentType::ctHandshake);
  layers->Record.Reinitialize();
  EXPECT_EQ(nullptr, layers->Record.LocalCipher());
  EXPECT_EQ(0u, layers->Record.LocalSequence);
  EXPECT_TRUE(layers->Record.GetIsNegotiating());
  EXPECT_NE(TWaitResult::wrSignaled, layers->Record.NegotiationEvent().WaitFor(0));
  (void)layers->Drain();
  layers->Record.EncryptAndStore(&byte, 1, TTlContentType::ctHandshake);
  // The handshake type 22 and the content byte are readable again. Under TLS 1.3 keys the record
  // would have carried the outer type 23 and a tag.
  EXPECT_EQ((TBytes{22, 3, 3, 0, 1, 5}), layers->Drain());
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// ---- Malformed records --------------------------------------------------------------------

const TKeys kFixedKeys16{TBytes(16, 0x11), TBytes(16, 0x22), TBytes(32, 0x33)};

// The length comes from the body, so the header is consistent by construction; cases that need a
// false length write their bytes out directly.
TBytes WithHeader(uint8_t type, TTlSSLVersionRec v, const TBytes& body) {
  TBytes out = test::PeerHeader(type, v.Major, v.Minor, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A TLS 1.2 AES-128-CBC-SHA256 record (sequence 0) whose MAC or padding the caller may spoil.
TBytes CbcRecord(const TBytes& data, const std::function<void(TBytes& plain, size_t macAt)>& spoil) {
  const TTlSSLVersionRec v{3, 3};
  TPeerBytes macInput = test::PeerSequence(0);
  const TPeerBytes h = test::PeerHeader(23, 3, 3, data.size());
  macInput.insert(macInput.end(), h.begin(), h.end());
  macInput.insert(macInput.end(), data.begin(), data.end());
  TBytes plain = data;
  const TPeerBytes mac = test::PeerHmac(EVP_sha256(), kFixedKeys16.MacKey, macInput);
  plain.insert(plain.end(), mac.begin(), mac.end());
  // For the 40 bytes the tests use, data and MAC make 72; 73 % 16 is 9, so p is 7 and eight
  // padding bytes bring the total to 80.
  const size_t p = (16 - (plain.size() + 1) % 16) % 16;
  plain.insert(plain.end(), p + 1, static_cast<uint8_t>(p));
  // Spoiling comes after the MAC and padding but before encryption. The record then decrypts
  // normally, and only the byte changed by the caller is wrong. macAt is the offset of the first
  // MAC byte.
  if (spoil) spoil(plain, data.size());
  const TBytes iv(16, 0x44);
  test::TPeerCipher peer(EVP_aes_128_cbc(), kFixedKeys16.Key, iv, true);
  TBytes body = iv;
  const TPeerBytes ct = peer.Update(plain);
  body.insert(body.end(), ct.begin(), ct.end());
  return WithHeader(23, v, body);
}

TBytes Rc4Record(const TBytes& data, bool spoilMac) {
  TPeerBytes macInput = test::PeerSequence(0);
  const TPeerBytes h = test::PeerHeader(23, 3, 1, data.size());
  macInput.insert(macInput.end(), h.begin(), h.end());
  macInput.insert(macInput.end(), data.begin(), data.end());
  TBytes plain = data;
  // The MAC key of 20 bytes 33 must be the one InstallFixed gives the RC4 receiver. The cipher
  // below is new, so its keystream starts where the receiver's does.
  TPeerBytes mac = test::PeerHmac(EVP_sha1(), TBytes(20, 0x33), macInput);
  if (spoilMac) mac[0] ^= 0x80;
  plain.insert(plain.end(), mac.begin(), mac.end());
  test::TPeerCipher peer(test::PeerRC4(), kFixedKeys16.Key, {}, true);
  return WithHeader(23, {3, 1}, peer.Update(plain));
}

// The caller supplies the whole inner content, type byte and zero padding included, so it can
// build invalid ones. The type is the last nonzero byte: 1, 99, 0, 0 is content 1 of type 99 with
// two padding bytes, and twenty zeros have no type at all. At sequence 0 the nonce is the IV
// itself.
TBytes Tls13Record(const TBytes& inner, bool spoilTag) {
  const TBytes aad = test::PeerHeader(23, 3, 3, inner.size() + 16);
  TBytes sealed = test::PeerSeal(EVP_aes_128_gcm(), kFixedKeys16.Key, TBytes(12, 0x22), aad, inner);
  if (spoilTag) sealed.back() ^= 1;
  return WithHeader(23, {3, 3}, sealed);
}

TBytes Tls12GcmRecord(const TBytes& data, bool spoilTag) {
  // The nonce is the 4 fixed bytes the receiver holds and the 8 explicit ones sent in front of the
  // ciphertext. The receiver uses whatever explicit part it is sent, so any value will do here.
  TBytes nonce(4, 0x22);
  const TBytes explicitNonce(8, 0x55);
  nonce.insert(nonce.end(), explicitNonce.begin(), explicitNonce.end());
  TBytes aad = test::PeerSequence(0);
  const TBytes h = test::PeerHeader(23, 3, 3, data.size());
  aad.insert(aad.end(), h.begin(), h.end());
  TBytes sealed = test::PeerSeal(EVP_aes_128_gcm(), kFixedKeys16.Key, nonce, aad, data);
  if (spoilTag) sealed[0] ^= 1;
  TBytes body = explicitNonce;
  body.insert(body.end(), sealed.begin(), sealed.end());
  return WithHeader(23, {3, 3}, body);
}

TBytes ChaChaRecord(const TBytes& data) {
  TBytes aad = test::PeerSequence(0);
  const TBytes h = test::PeerHeader(23, 3, 3, data.size());
  aad.insert(aad.end(), h.begin(), h.end());
  TBytes sealed = test::PeerSeal(EVP_chacha20_poly1305(), TBytes(32, 0x11), TBytes(12, 0x22), aad, data);
  // Flips one bit of the 16-byte tag on every call, so this record is always one to be refused.
  sealed[sealed.size() - 3] ^= 4;
  return WithHeader(23, {3, 3}, sealed);
}

// Selects the incoming keys for InstallFixed. None leaves the stack in plaintext, for cases
// decided by the header or the content type.
enum class TKeysOf { None, Cbc, Rc4, Gcm12, ChaCha12, Gcm13 };

// These byte values must match the ones in the record builders above. If they drift apart, many
// malformed cases still end in bad_record_mac, but for the wrong reason; the test of well-formed
// counterparts is what would show it.
void InstallFixed(TLayers& layers, TKeysOf keys) {
  switch (keys) {
    case TKeysOf::None: break;
    case TKeysOf::Cbc: Install(layers, kAes128CbcSha256, kFixedKeys16, false); break;
    case TKeysOf::Rc4: Install(layers, kRc4Sha, {TBytes(16, 0x11), {}, TBytes(20, 0x33)}, false); break;
    case TKeysOf::Gcm12: Install(layers, kAes128Gcm, {TBytes(16, 0x11), TBytes(4, 0x22), {}}, false); break;
    case TKeysOf::ChaCha12: Install(layers, kChaCha12, {TBytes(32, 0x11), TBytes(12, 0x22), {}}, false); break;
    case TKeysOf::Gcm13: Install(layers, kTls13Aes128, {TBytes(16, 0x11), TBytes(12, 0x22), {}}, false); break;
  }
}

// Each malformed record ends with the stated alert (queued for the peer) and error code;
// nothing crashes and nothing reaches the application.
TEST(TlLayersTest, MalformedRecordsEndWithTheirAlert) {
  using A = TTlAlertDescription;
  using E = TTlErrorCode;
  const TBytes data(40, 0x61);
  struct TCase {
    const char* Name;
    P Protocol;
    TKeysOf Keys;
    // False for the cases with keys, so that their data is judged by its protection and not
    // refused as early application data.
    bool Negotiating;
    // Called only once the case runs, so an RC4 record is never built without its cipher. The two
    // oversized cases return a header alone, as the refusal must not wait for the body.
    std::function<TBytes()> Record;
    // A wrong MAC, damaged data and bad padding all share one alert and one code: if padding
    // errors could be told apart, a sender could work out plaintext by trial.
    A Alert;
    E Code;
  };
  // The short lengths sit at the limits. CBC needs 16 bytes of IV and 48 for a MAC and padding, so
  // 48 in all is too little though a multiple of 16. RC4 needs 20 for its MAC, TLS 1.2 GCM 8 + 16
  // = 24, and TLS 1.3 a tag of 16. The oversized headers are one past: 0x4801 is 16384 + 2048 + 1
  // and 0x4101 is 16384 + 256 + 1.
  const TCase cases[] = {
      {"CBC with a wrong MAC", P::spTls12, TKeysOf::Cbc, false,
       [&] { return CbcRecord(data, [](TBytes& plain, size_t macAt) { plain[macAt + 5] ^= 1; }); }, A::adBadRecordMac,
       E::seCorruptMessage},
      {"CBC with damaged data", P::spTls12, TKeysOf::Cbc, false,
       [&] { return CbcRecord(data, [](TBytes& plain, size_t) { plain[3] ^= 1; }); }, A::adBadRecordMac,
       E::seCorruptMessage},
      {"CBC padding byte not equal to the padding length", P::spTls12, TKeysOf::Cbc, false,
       [&] { return CbcRecord(data, [](TBytes& plain, size_t) { plain[plain.size() - 2] ^= 1; }); },
       A::adBadRecordMac, E::seCorruptMessage},
      {"CBC padding longer than the record", P::spTls12, TKeysOf::Cbc, false,
       [&] { return CbcRecord(data, [](TBytes& plain, size_t) { plain.back() = 0xFF; }); }, A::adBadRecordMac,
       E::seCorruptMessage},
      {"CBC length no multiple of the block", P::spTls12, TKeysOf::Cbc, false,
       [] { return WithHeader(23, {3, 3}, TBytes(16 + 47, 0)); }, A::adBadRecordMac, E::seInvalidMessageLength},
      {"CBC record too short for IV, MAC and padding", P::spTls12, TKeysOf::Cbc, false,
       [] { return WithHeader(23, {3, 3}, TBytes(48, 0)); }, A::adBadRecordMac, E::seInvalidMessageLength},
      {"stream record shorter than its MAC", P::spTls1, TKeysOf::Rc4, false,
       [] { return WithHeader(23, {3, 1}, TBytes(19, 0)); }, A::adBadRecordMac, E::seInvalidMessageLength},
      {"stream record with a wrong MAC", P::spTls1, TKeysOf::Rc4, false, [&] { return Rc4Record(data, true); },
       A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.2 AES-GCM with a wrong tag", P::spTls12, TKeysOf::Gcm12, false,
       [&] { return Tls12GcmRecord(data, true); }, A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.2 AES-GCM shorter than nonce and tag", P::spTls12, TKeysOf::Gcm12, false,
       [] { return WithHeader(23, {3, 3}, TBytes(23, 0)); }, A::adBadRecordMac, E::seInvalidMessageLength},
      {"TLS 1.2 ChaCha20-Poly1305 with a wrong tag", P::spTls12, TKeysOf::ChaCha12, false,
       [&] { return ChaChaRecord(data); }, A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.3 with a wrong tag", P::spTls13, TKeysOf::Gcm13, false,
       [&] {
         // A valid inner type is added so that the tag is the only thing wrong with this record.
         TBytes inner = data;
         inner.push_back(23);
         return Tls13Record(inner, true);
       },
       A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.3 shorter than the tag", P::spTls13, TKeysOf::Gcm13, false,
       [] { return WithHeader(23, {3, 3}, TBytes(15, 0)); }, A::adBadRecordMac, E::seInvalidMessageLength},
      {"TLS 1.3 content of zeros only", P::spTls13, TKeysOf::Gcm13, false,
       [] { return Tls13Record(TBytes(20, 0), false); }, A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.3 inner ChangeCipherSpec", P::spTls13, TKeysOf::Gcm13, false,
       [] { return Tls13Record({1, 20}, false); }, A::adBadRecordMac, E::seCorruptMessage},
      {"TLS 1.3 unknown inner type", P::spTls13, TKeysOf::Gcm13, false,
       [] { return Tls13Record({1, 99, 0, 0}, false); }, A::adUnexpectedMessage, E::seUnknownMessageType},
      {"length beyond 16384 + 2048 before any key", P::spTls12, TKeysOf::None, true,
       [] { return TBytes{22, 3, 3, 0x48, 0x01}; }, A::adRecordOverflow, E::seInvalidMessageLength},
      {"length beyond 16384 + 256 under TLS 1.3 keys", P::spTls13, TKeysOf::Gcm13, false,
       [] { return TBytes{23, 3, 3, 0x41, 0x01}; }, A::adRecordOverflow, E::seInvalidMessageLength},
      {"plaintext record longer than 16384", P::spTls12, TKeysOf::None, true,
       [] { return WithHeader(22, {3, 3}, TBytes(16385, 1)); }, A::adRecordOverflow, E::seInvalidMessageLength},
      {"unknown content type", P::spTls12, TKeysOf::None, true, [] { return TBytes{99, 3, 3, 0, 1, 0}; },
       A::adUnexpectedMessage, E::seUnknownMessageType},
      {"heartbeat", P::spTls12, TKeysOf::None, true, [] { return TBytes{24, 3, 3, 0, 1, 0}; },
       A::adUnexpectedMessage, E::seUnknownMessageType},
      {"application data during the handshake", P::spTls12, TKeysOf::None, true,
       [] { return TBytes{23, 3, 3, 0, 1, 0x41}; }, A::adUnexpectedMessage, E::seErrorHandshakeProcedure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Keys == TKeysOf::Rc4 && !test::PeerRC4()) continue;
    auto layers = Layers(c.Protocol);
    InstallFixed(*layers, c.Keys);
    layers->Handshake().SetIsNegotiating(c.Negotiating);
    try {
      layers->Receive(c.Record());
      ADD_FAILURE() << "accepted";
    } catch (const ETlAlertError& e) {
      EXPECT_EQ(c.Alert, e.Alert);
      EXPECT_EQ(c.Code, e.ErrorCode);
    }
    const TBytes sent = layers->Drain();
    // A 5-byte header, the level and the description. The alert is in plaintext because only the
    // incoming direction has keys, and its level is 2, fatal, in every case.
    ASSERT_EQ(7u, sent.size());
    EXPECT_EQ(21, sent[0]);
    EXPECT_EQ((TBytes{2, AlertDescriptionCode(c.Alert)}), TBytes(sent.begin() + 5, sent.end()));
    EXPECT_TRUE(layers->ReadApplicationData().empty());
    EXPECT_TRUE(layers->Handshake().Dispatched.empty());
  }
}

// A TLS 1.1 or 1.2 CBC record begins with its explicit IV: a record with no room for it is
// refused before anything is read from it, whether or not a MAC length already rules it
// out. The record ends its buffer here, so a read past it shows under AddressSanitizer.
TEST(TlLayersTest, CbcRecordWithoutRoomForItsIVIsRefusedBeforeItIsRead) {
  for (const bool withMac : {true, false}) {
    SCOPED_TRACE(withMac ? "with a MAC" : "without a MAC");
    auto layers = Layers(P::spTls12);
    // Set up by hand, because Install always gives a CBC suite a MAC, and the second round needs a
    // CBC cipher without one.
    std::unique_ptr<TSymmetricAlgorithm> cipher = kAes128CbcSha256.Create();
    cipher->SetMode(TCipherMode::cmCBC);
    cipher->SetKey(kFixedKeys16.Key);
    layers->Record.ChangeRemoteState(
        std::move(cipher), {},
        withMac ? std::make_unique<THMAC>(CipherFactory::HashClass(H::haSHA256), kFixedKeys16.MacKey) : nullptr);
    layers->Handshake().SetIsNegotiating(false);
    // Handed straight to ProcessMessage so that Data holds the 5 header bytes and nothing behind
    // them; the header announces an empty body.
    TRecordMessage record;
    record.Data = TBytes{23, 3, 3, 0, 0};
    record.Count = 5;
    TReceiveBuffer received(16384);
    int32_t need = 0;
    try {
      (void)layers->Record.ProcessMessage(record, received, need);
      ADD_FAILURE() << "accepted";
    } catch (const ETlAlertError& e) {
      EXPECT_EQ(e.Alert, TTlAlertDescription::adBadRecordMac);
      EXPECT_EQ(e.ErrorCode, TTlErrorCode::seInvalidMessageLength);
    }
  }
}

// The same records unspoilt are accepted, so the table above fails for the stated reason.
TEST(TlLayersTest, WellFormedCounterpartsAreAccepted) {
  const TBytes data(40, 0x61);
  struct {
    const char* Name;
    P Protocol;
    TKeysOf Keys;
    std::function<TBytes()> Record;
  } const cases[] = {
      {"CBC", P::spTls12, TKeysOf::Cbc, [&] { return CbcRecord(data, nullptr); }},
      {"stream", P::spTls1, TKeysOf::Rc4, [&] { return Rc4Record(data, false); }},
      {"TLS 1.2 AES-GCM", P::spTls12, TKeysOf::Gcm12, [&] { return Tls12GcmRecord(data, false); }},
      {"TLS 1.3", P::spTls13, TKeysOf::Gcm13,
       [&] {
         TBytes inner = data;
         inner.push_back(23);
         inner.insert(inner.end(), 7, 0);  // padding zeros are stripped
         return Tls13Record(inner, false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Keys == TKeysOf::Rc4 && !test::PeerRC4()) continue;
    auto layers = Layers(c.Protocol);
    // The same keys as for the malformed records, so the spoilt detail is the only difference
    // between a refused record and its counterpart here.
    InstallFixed(*layers, c.Keys);
    layers->Handshake().SetIsNegotiating(false);
    EXPECT_EQ(TTlSSLStatus::ssOK, layers->Receive(c.Record()));
    EXPECT_EQ(data, layers->ReadApplicationData());
  }
}

}  // namespace
}  // namespace orv
