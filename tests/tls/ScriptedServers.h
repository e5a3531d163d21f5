// Scripted TLS servers computed with OpenSSL's libcrypto, for the tests that need a server
// to get a handshake right up to a point and then do something no server program can be
// told to do: a TLS 1.2 server (RSA key exchange) and a TLS 1.3 server (X25519) that run
// the handshake with the fixtures' RSA leaf, plus the pieces they are built from (records,
// the client's hello taken apart, signatures and key derivation of the peer's side).
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/tls/HostilePeer.h"
#include "tests/tls/TlRecordPeer.h"

namespace orv::test {

inline TBytes Text(const char* s) { return TBytes(s, s + std::strlen(s)); }

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}


// A TLS 1.2 ServerHello with the given random tail, suite and extension block.
inline TBytes ServerHello(const TBytes& randomTail, uint16_t suite, const TBytes& extensions) {
  TBytes random(32, 0x42);
  std::copy(randomTail.begin(), randomTail.end(), random.end() - static_cast<std::ptrdiff_t>(randomTail.size()));
  return test::ServerHelloMessage(random, {}, suite, extensions);
}


inline constexpr uint16_t kEcdheRsaAes128Gcm = 0xC02F;
inline constexpr uint16_t kDheRsaAes128Gcm = 0x009E;
inline constexpr uint16_t kRsaAes128Gcm = 0x009C;

struct TRecordIn {
  uint8_t Type;
  TBytes Body;
};

// The complete records in bytes, in order.
inline std::vector<TRecordIn> SplitRecords(const TBytes& b) {
  std::vector<TRecordIn> records;
  size_t i = 0;
  while (i + 5 <= b.size()) {
    const size_t length = static_cast<size_t>(b[i + 3]) << 8 | b[i + 4];
    if (i + 5 + length > b.size()) break;
    records.push_back({b[i], TBytes(b.begin() + static_cast<std::ptrdiff_t>(i + 5),
                                    b.begin() + static_cast<std::ptrdiff_t>(i + 5 + length))});
    i += 5 + length;
  }
  return records;
}

inline TBytes Sha256(const TBytes& data) {
  TBytes out(32);
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  return out;
}

inline TBytes Length16(size_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// The key of the RSA leaf; the caller frees it.
inline EVP_PKEY* LoadLeafRsaKey() {
  std::FILE* f = std::fopen(FixturePath("leaf-rsa.key").c_str(), "r");
  if (!f) throw std::runtime_error("no leaf key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!key) throw std::runtime_error("unreadable leaf key");
  return key;
}

// RSA PKCS #1 v1.5 decryption with an RSA key (the RSA leaf's when null).
inline TBytes DecryptWithLeafKey(const TBytes& ciphertext, EVP_PKEY* own = nullptr) {
  EVP_PKEY* key = own != nullptr ? own : LoadLeafRsaKey();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  TBytes out(512);
  size_t length = out.size();
  const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, out.data(), &length, ciphertext.data(), ciphertext.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (own == nullptr) EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("RSA decryption failed");
  out.resize(length);
  return out;
}

// key's signature over content: with md a signature of its digest (RSA keys with PSS
// padding and a salt of the digest's length); without one, Ed25519 over content, or ECDSA
// over the first 32 bytes of content as they stand, as a verifier that takes the content for
// a digest would check it.
inline TBytes SignWith(EVP_PKEY* key, const EVP_MD* md, const TBytes& content) {
  TBytes signature(1024);
  size_t length = signature.size();
  bool ok = false;
  const int id = EVP_PKEY_get_base_id(key);
  if (md || id == EVP_PKEY_ED25519) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_PKEY_CTX* ctx = nullptr;
    ok = c && EVP_DigestSignInit(c, &ctx, md, nullptr, key) == 1;
    if (ok && (id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS))
      ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) == 1;
    ok = ok && EVP_DigestSign(c, signature.data(), &length, content.data(), content.size()) == 1;
    EVP_MD_CTX_free(c);
  } else {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    ok = ctx && content.size() >= 32 && EVP_PKEY_sign_init(ctx) == 1 &&
         EVP_PKEY_sign(ctx, signature.data(), &length, content.data(), 32) == 1;
    EVP_PKEY_CTX_free(ctx);
  }
  if (!ok) throw std::runtime_error("signing failed");
  signature.resize(length);
  return signature;
}

// RSA-PSS with SHA-256 (salt of the digest's length) by the key of the RSA leaf.
inline TBytes SignPssWithLeafKey(const TBytes& content) {
  EVP_PKEY* key = LoadLeafRsaKey();
  try {
    TBytes signature = SignWith(key, EVP_sha256(), content);
    EVP_PKEY_free(key);
    return signature;
  } catch (...) {
    EVP_PKEY_free(key);
    throw;
  }
}

// A signature field: scheme code, 16-bit length, signature.
inline TBytes SignatureField(uint16_t scheme, const TBytes& signature) {
  return Concat({Length16(scheme), Length16(signature.size()), signature});
}

// The first handshake message in the client's first records.
inline TBytes ClientHelloOf(const TBytes& records) {
  TBytes handshake;
  for (const TRecordIn& r : SplitRecords(records))
    if (r.Type == 22) handshake.insert(handshake.end(), r.Body.begin(), r.Body.end());
  if (handshake.size() < 4 || handshake[0] != 1) throw std::runtime_error("no ClientHello");
  const size_t length =
      4 + (static_cast<size_t>(handshake[1]) << 16 | static_cast<size_t>(handshake[2]) << 8 | handshake[3]);
  if (length < 39 || length > handshake.size()) throw std::runtime_error("truncated ClientHello");
  return TBytes(handshake.begin(), handshake.begin() + static_cast<std::ptrdiff_t>(length));
}

// A ClientHello body's legacy session id and its extensions by type (their data).
struct TClientHelloParts {
  TBytes SessionId;
  std::map<int, TBytes> Extensions;
};

inline TClientHelloParts ReadClientHello(const TBytes& hello) {
  size_t i = 4 + 2 + 32;
  auto need = [&](size_t n) {
    if (i + n > hello.size()) throw std::runtime_error("malformed ClientHello");
  };
  auto read16 = [&] {
    need(2);
    const size_t v = static_cast<size_t>(hello[i]) << 8 | hello[i + 1];
    i += 2;
    return v;
  };
  auto take = [&](size_t n) {
    need(n);
    TBytes part(hello.begin() + static_cast<std::ptrdiff_t>(i), hello.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    return part;
  };
  TClientHelloParts parts;
  need(1);
  const size_t idLength = hello[i++];
  parts.SessionId = take(idLength);
  i += read16();  // cipher suites
  need(1);
  i += 1 + hello[i];  // compression methods
  const size_t end = i + 2 + read16();
  while (i + 4 <= end) {
    const int type = static_cast<int>(read16());
    parts.Extensions[type] = take(read16());
  }
  return parts;
}

// A server computed with libcrypto that completes the handshake correctly up to its own
// Finished, whose correct verify_data goes through Alter before it is sent, protected
// under the server's keys.
class TFinishedServer {
public:
  explicit TFinishedServer(std::function<void(TBytes&)> alter) : FAlter(std::move(alter)) {}
  virtual ~TFinishedServer() = default;

  void Run(int fd, const TBytes& helloRecords) {
    try {
      Serve(fd, ClientHelloOf(helloRecords));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "test server: " << e.what();
    }
  }
  // The content type and plaintext of the client's first protected record after the
  // server's Finished went out, found in sent; false when there is none or it does not
  // verify.
  virtual bool OpenClientRecord(const TBytes& sent, uint8_t& type, TBytes& plaintext) const = 0;

  // The client's Finished as it must be after an unaltered server Finished (TLS 1.3, where
  // the client sends it last).
  TBytes ExpectedClientFinished;

protected:
  virtual void Serve(int fd, const TBytes& clientHello) = 0;

  std::function<void(TBytes&)> FAlter;
  TBytes FClientKey, FClientIV;
};

// TLS 1.2 with TLS_RSA_WITH_AES_128_GCM_SHA256: ServerHello, the RSA leaf and
// ServerHelloDone; the premaster secret is decrypted, the client's Finished checked, and
// ChangeCipherSpec and the Finished answer it.
// base^exponent mod modulus of big-endian numbers, by libcrypto; without leading zero bytes
// (one byte 0 for 0).
inline TBytes PeerModPow(const TBytes& base, const TBytes& exponent, const TBytes& modulus) {
  BIGNUM* b = BN_bin2bn(base.data(), static_cast<int>(base.size()), nullptr);
  BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
  BIGNUM* m = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  const bool ok = b && e && m && r && ctx && BN_mod_exp(r, b, e, m, ctx) == 1;
  TBytes out(static_cast<size_t>(ok ? std::max(BN_num_bytes(r), 1) : 0));
  if (ok) BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
  BN_CTX_free(ctx);
  BN_free(r), BN_free(m), BN_free(e), BN_free(b);
  if (!ok) throw std::runtime_error("BN_mod_exp failed");
  return out;
}

// A TLS 1.2 ServerKeyExchange of a DHE_RSA suite: p, g and Ys (each with a 16-bit length),
// signed by the RSA leaf with rsa_pss_rsae_sha256 over the randoms and the parameters.
inline TBytes DheServerKeyExchange(const TBytes& clientRandom, const TBytes& serverRandom, const TBytes& p,
                                   const TBytes& g, const TBytes& ys) {
  const TBytes params = Concat({Length16(p.size()), p, Length16(g.size()), g, Length16(ys.size()), ys});
  const TBytes signature = SignPssWithLeafKey(Concat({clientRandom, serverRandom, params}));
  return Handshake(12, Concat({params, SignatureField(0x0804, signature)}));
}

class TTls12FinishedServer : public TFinishedServer {
public:
  using TFinishedServer::TFinishedServer;

  // Records sent before the server's ChangeCipherSpec.
  TBytes BeforeChangeCipherSpec;
  // Sends the Finished in two records.
  bool SplitFinished = false;
  // Records sent after the Finished (content type and content), protected as it is.
  std::vector<std::pair<uint8_t, TBytes>> AfterFinished;
  // With these, the key exchange is DHE_RSA instead of RSA: the server's prime, generator,
  // public value and its private exponent (public = generator^private mod prime).
  struct TDhe {
    TBytes P, G, Public, Private;
  };
  std::optional<TDhe> Dhe;
  // The client may answer the server's flight with an alert instead of its own flight;
  // ClientRefused then says it did.
  bool ClientMayRefuse = false;
  bool ClientRefused = false;
  // The server's certificate (DER; the RSA leaf when empty), the certificates it sends
  // after it, each entry as it stands, and the RSA key of the leaf (the RSA leaf's when
  // null; owned by the caller).
  TBytes LeafDer;
  std::vector<TBytes> ChainDer;
  EVP_PKEY* LeafKey = nullptr;
  // The extension block of the ServerHello (none when empty).
  TBytes ServerHelloExtensions;

  bool OpenClientRecord(const TBytes& sent, uint8_t& type, TBytes& plaintext) const override {
    const std::vector<TRecordIn> records = SplitRecords(sent);
    if (records.empty() || FClientKey.empty()) return false;
    type = records[0].Type;
    return Open(records[0].Body, type, 1, plaintext);
  }

protected:
  void Serve(int fd, const TBytes& clientHello) override {
    const TBytes clientRandom(clientHello.begin() + 6, clientHello.begin() + 38);
    const TBytes serverHello = ServerHello({}, Dhe ? kDheRsaAes128Gcm : kRsaAes128Gcm, ServerHelloExtensions);
    const TBytes serverRandom(serverHello.begin() + 6, serverHello.begin() + 38);
    const TBytes keyExchangeParams =
        Dhe ? DheServerKeyExchange(clientRandom, serverRandom, Dhe->P, Dhe->G, Dhe->Public) : TBytes();
    // A 24-bit length and the bytes.
    const auto with24 = [](const TBytes& bytes) {
      return Concat({{static_cast<uint8_t>(bytes.size() >> 16)}, Length16(bytes.size() & 0xFFFF), bytes});
    };
    TBytes entries = with24(LeafDer.empty() ? LeafRsaDer() : LeafDer);
    for (const TBytes& der : ChainDer) entries = Concat({entries, with24(der)});
    const TBytes flight = Concat({serverHello, Handshake(11, with24(entries)), keyExchangeParams, Handshake(14, {})});
    SendFlight(fd, flight);

    // ClientKeyExchange, ChangeCipherSpec and the protected Finished.
    const TBytes answer = ReadSome(fd, 3000, [](const TBytes& b) {
      const std::vector<TRecordIn> in = SplitRecords(b);
      return in.size() >= 3 || (!in.empty() && in[0].Type == 21);
    });
    const std::vector<TRecordIn> records = SplitRecords(answer);
    if (ClientMayRefuse && !records.empty() && records[0].Type == 21) {
      ClientRefused = true;
      return;
    }
    if (records.size() < 3 || records[0].Type != 22 || records[1].Type != 20 || records[2].Type != 22)
      throw std::runtime_error("the client's flight is not ClientKeyExchange, ChangeCipherSpec, Finished");
    const TBytes& keyExchange = records[0].Body;
    if (keyExchange.size() < 6 || keyExchange[0] != 16) throw std::runtime_error("no ClientKeyExchange");
    TBytes premaster;
    if (Dhe) {
      // Z with its leading zero bytes stripped (RFC 5246 section 8.1.2).
      premaster = PeerModPow(TBytes(keyExchange.begin() + 6, keyExchange.end()), Dhe->Private, Dhe->P);
      while (premaster.size() > 1 && premaster.front() == 0) premaster.erase(premaster.begin());
    } else {
      premaster = DecryptWithLeafKey(TBytes(keyExchange.begin() + 6, keyExchange.end()), LeafKey);
    }

    const TBytes master =
        test::PeerPrf("SHA256", premaster, Text("master secret"), Concat({clientRandom, serverRandom}), 48);
    const TBytes block =
        test::PeerPrf("SHA256", master, Text("key expansion"), Concat({serverRandom, clientRandom}), 40);
    FClientKey.assign(block.begin(), block.begin() + 16);
    const TBytes serverKey(block.begin() + 16, block.begin() + 32);
    FClientIV.assign(block.begin() + 32, block.begin() + 36);
    const TBytes serverIV(block.begin() + 36, block.begin() + 40);

    TBytes transcript = Concat({clientHello, flight, keyExchange});
    const TBytes clientFinished =
        Handshake(20, test::PeerPrf("SHA256", master, Text("client finished"), Sha256(transcript), 12));
    TBytes received;
    if (!Open(records[2].Body, 22, 0, received) || received != clientFinished)
      throw std::runtime_error("the client's Finished does not verify");

    transcript.insert(transcript.end(), clientFinished.begin(), clientFinished.end());
    TBytes verify = test::PeerPrf("SHA256", master, Text("server finished"), Sha256(transcript), 12);
    FAlter(verify);
    const TBytes finished = Handshake(20, verify);
    std::vector<TBytes> pieces = {finished};
    if (SplitFinished)
      pieces = {TBytes(finished.begin(), finished.begin() + 7), TBytes(finished.begin() + 7, finished.end())};
    std::vector<std::pair<uint8_t, TBytes>> protectedRecords;
    for (const TBytes& piece : pieces) protectedRecords.emplace_back(22, piece);
    protectedRecords.insert(protectedRecords.end(), AfterFinished.begin(), AfterFinished.end());
    TBytes out = Concat({BeforeChangeCipherSpec, Record(20, {1})});
    for (uint64_t sequence = 0; sequence < protectedRecords.size(); ++sequence) {
      const auto& [type, piece] = protectedRecords[sequence];
      const TBytes explicitNonce = test::PeerSequence(sequence);
      const TBytes sealed =
          test::PeerSeal(EVP_aes_128_gcm(), serverKey, Concat({serverIV, explicitNonce}),
                         Concat({test::PeerSequence(sequence), {type, 3, 3}, Length16(piece.size())}), piece);
      out = Concat({out, Record(type, Concat({explicitNonce, sealed}))});
    }
    Send(fd, out);
  }

private:
  // Opens a record of the client's direction: explicit nonce, ciphertext and tag.
  bool Open(const TBytes& body, uint8_t type, uint64_t sequence, TBytes& plaintext) const {
    if (body.size() < 8 + 16) return false;
    const TBytes explicitNonce(body.begin(), body.begin() + 8);
    const TBytes sealed(body.begin() + 8, body.end());
    const TBytes aad = Concat({test::PeerSequence(sequence), {type, 3, 3}, Length16(sealed.size() - 16)});
    return test::PeerOpen(EVP_aes_128_gcm(), FClientKey, Concat({FClientIV, explicitNonce}), aad, sealed, plaintext);
  }
};

// A HelloRetryRequest choosing TLS 1.3 and TLS_AES_128_GCM_SHA256, echoing the session id;
// keyShareGroup (0: none) asks for a share of that group, cookie (empty: none) is sent.
inline TBytes HelloRetryRequest(const TBytes& sessionId, uint16_t keyShareGroup, const TBytes& cookie) {
  TBytes extensions = {0x00, 0x2B, 0x00, 0x02, 0x03, 0x04};
  if (keyShareGroup != 0) extensions = Concat({extensions, {0x00, 0x33, 0x00, 0x02}, Length16(keyShareGroup)});
  if (!cookie.empty())
    extensions = Concat({extensions, {0x00, 0x2C}, Length16(2 + cookie.size()), Length16(cookie.size()), cookie});
  return Handshake(2, Concat({{3, 3},
                              Sha256(Text("HelloRetryRequest")),
                              {static_cast<uint8_t>(sessionId.size())},
                              sessionId,
                              {0x13, 0x01, 0},
                              Length16(extensions.size()),
                              extensions}));
}

// HKDF-Expand-Label of TLS 1.3 over SHA-256 (outputs up to one block).
inline TBytes ExpandLabel(const TBytes& secret, const char* label, const TBytes& context, size_t length) {
  const TBytes fullLabel = Concat({Text("tls13 "), Text(label)});
  const TBytes info = Concat({Length16(length),
                              {static_cast<uint8_t>(fullLabel.size())},
                              fullLabel,
                              {static_cast<uint8_t>(context.size())},
                              context,
                              {1}});
  TBytes out = test::PeerHmac(EVP_sha256(), secret, info);
  out.resize(length);
  return out;
}

// TLS 1.3 with TLS_AES_128_GCM_SHA256 on X25519: ServerHello, ChangeCipherSpec, then
// EncryptedExtensions, the RSA leaf, an RSA-PSS CertificateVerify and the Finished under the
// server's handshake keys.
class TTls13FinishedServer : public TFinishedServer {
public:
  using TFinishedServer::TFinishedServer;

  // The extension block of EncryptedExtensions (its 16-bit length first).
  TBytes EncryptedExtensions = {0, 0};
  // The certificate_request_context of the server's Certificate.
  TBytes CertificateContext;
  // Sends EncryptedExtensions to Finished in clear, inside the ServerHello's record.
  bool FlightInHelloRecord = false;
  // The server's certificate (DER; the RSA leaf when empty), the certificates it sends
  // after it, and the body of its CertificateVerify for the content to sign (RSA-PSS with
  // SHA-256 when unset).
  TBytes LeafDer;
  std::vector<TBytes> ChainDer;
  std::function<TBytes(const TBytes& content)> CertificateVerifyBody;
  // Bytes that follow the Finished inside its record.
  TBytes AfterFinished;
  // Sends the Finished in two records.
  bool SplitFinished = false;
  // Protected records (0: EncryptedExtensions, 1: Certificate, 2: CertificateVerify, 3: the
  // Finished) before which a compatibility ChangeCipherSpec record is sent again.
  std::vector<size_t> ChangeCipherSpecBefore;
  // After the Finished, under the server's application keys: these handshake messages in
  // one record (a KeyUpdate among them switches to the next keys), then "ping" as
  // application data.
  std::vector<TBytes> AfterHandshake;
  // When set, the first ClientHello is answered with a HelloRetryRequest that carries this
  // cookie and no key_share (the client's X25519 share suits the server); the handshake
  // goes on with the second ClientHello, which must echo the cookie.
  TBytes RetryCookie;
  // The ClientHellos received (handshake messages).
  std::vector<TBytes> ClientHellos;

  // The client's first record under its handshake keys (its Finished or an alert).
  bool OpenClientRecord(const TBytes& sent, uint8_t& type, TBytes& plaintext) const override {
    for (const TRecordIn& r : SplitRecords(sent)) {
      if (r.Type == 20) continue;  // the compatibility ChangeCipherSpec
      if (r.Type != 23 || FClientKey.empty()) return false;
      if (!test::PeerOpen(EVP_aes_128_gcm(), FClientKey, FClientIV, Concat({{23, 3, 3}, Length16(r.Body.size())}),
                          r.Body, plaintext))
        return false;
      while (!plaintext.empty() && plaintext.back() == 0) plaintext.pop_back();
      if (plaintext.empty()) return false;
      type = plaintext.back();
      plaintext.pop_back();
      return true;
    }
    return false;
  }

protected:
  void Serve(int fd, const TBytes& firstHello) override {
    TBytes clientHello = firstHello;
    ClientHellos = {clientHello};
    // The transcript before the ClientHello the handshake goes on with (RFC 8446 section
    // 4.4.1: the first hello stands as its hash after a retry).
    TBytes beforeHello;
    if (!RetryCookie.empty()) {
      TBytes firstSessionId, firstShare;
      ParseClientHello(clientHello, firstSessionId, firstShare);
      const TBytes retry = HelloRetryRequest(firstSessionId, 0, RetryCookie);
      Send(fd, Concat({Record(22, retry), Record(20, {1})}));
      clientHello = ClientHelloOf(ReadSome(fd, 3000, [](const TBytes& b) {
        for (const TRecordIn& r : SplitRecords(b))
          if (r.Type == 22) return true;
        return false;
      }));
      ClientHellos.push_back(clientHello);
      const std::map<int, TBytes> extensions = ReadClientHello(clientHello).Extensions;
      const auto cookie = extensions.find(0x2C);
      if (cookie == extensions.end() || cookie->second != Concat({Length16(RetryCookie.size()), RetryCookie}))
        throw std::runtime_error("the second ClientHello does not echo the cookie");
      beforeHello = Concat({Handshake(254, Sha256(firstHello)), retry});
    }
    TBytes sessionId, clientShare;
    ParseClientHello(clientHello, sessionId, clientShare);

    EVP_PKEY* own = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, clientShare.data(), clientShare.size());
    EVP_PKEY_CTX* ctx = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    TBytes ownShare(32), shared(32);
    size_t ownLength = ownShare.size(), sharedLength = shared.size();
    const bool ok = ctx && peer && EVP_PKEY_get_raw_public_key(own, ownShare.data(), &ownLength) == 1 &&
                    EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                    EVP_PKEY_derive(ctx, shared.data(), &sharedLength) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    if (!ok) throw std::runtime_error("X25519 failed");

    const TBytes extensions = Concat({{0x00, 0x2B, 0x00, 0x02, 0x03, 0x04},
                                      {0x00, 0x33},
                                      Length16(4 + ownShare.size()),
                                      {0x00, 0x1D},
                                      Length16(ownShare.size()),
                                      ownShare});
    const TBytes serverHello = Handshake(2, Concat({{3, 3},
                                                    TBytes(32, 0x42),
                                                    {static_cast<uint8_t>(sessionId.size())},
                                                    sessionId,
                                                    {0x13, 0x01, 0},
                                                    Length16(extensions.size()),
                                                    extensions}));

    const TBytes zeros(32, 0);
    const TBytes early = test::PeerHmac(EVP_sha256(), zeros, zeros);
    const TBytes handshakeSecret = test::PeerHmac(EVP_sha256(), ExpandLabel(early, "derived", Sha256({}), 32), shared);
    TBytes transcript = Concat({beforeHello, clientHello, serverHello});
    const TBytes clientSecret = ExpandLabel(handshakeSecret, "c hs traffic", Sha256(transcript), 32);
    const TBytes serverSecret = ExpandLabel(handshakeSecret, "s hs traffic", Sha256(transcript), 32);
    FClientKey = ExpandLabel(clientSecret, "key", {}, 16);
    FClientIV = ExpandLabel(clientSecret, "iv", {}, 12);
    const TBytes serverKey = ExpandLabel(serverSecret, "key", {}, 16);
    const TBytes serverIV = ExpandLabel(serverSecret, "iv", {}, 12);

    std::vector<TBytes> sent = {LeafDer.empty() ? LeafRsaDer() : LeafDer};
    sent.insert(sent.end(), ChainDer.begin(), ChainDer.end());
    TBytes entries;
    for (const TBytes& der : sent)
      entries = Concat({entries, {static_cast<uint8_t>(der.size() >> 16)}, Length16(der.size() & 0xFFFF), der, {0, 0}});
    TBytes messages[4];
    messages[0] = Handshake(8, EncryptedExtensions);
    messages[1] = Handshake(
        11, Concat({{static_cast<uint8_t>(CertificateContext.size())},
                    CertificateContext,
                    {static_cast<uint8_t>(entries.size() >> 16)},
                    Length16(entries.size() & 0xFFFF),
                    entries}));
    transcript = Concat({transcript, messages[0], messages[1]});
    const TBytes content =
        Concat({TBytes(64, 0x20), Text("TLS 1.3, server CertificateVerify"), {0}, Sha256(transcript)});
    messages[2] = Handshake(15, CertificateVerifyBody ? CertificateVerifyBody(content)
                                                      : SignatureField(0x0804, SignPssWithLeafKey(content)));
    transcript = Concat({transcript, messages[2]});
    TBytes verify = test::PeerHmac(EVP_sha256(), ExpandLabel(serverSecret, "finished", {}, 32), Sha256(transcript));
    FAlter(verify);
    messages[3] = Handshake(20, verify);
    transcript = Concat({transcript, messages[3]});
    ExpectedClientFinished =
        Handshake(20, test::PeerHmac(EVP_sha256(), ExpandLabel(clientSecret, "finished", {}, 32), Sha256(transcript)));

    if (FlightInHelloRecord) {
      Send(fd, Record(22, Concat({serverHello, messages[0], messages[1], messages[2], messages[3]})));
      return;
    }
    // One protected record of content type with the content.
    const auto seal = [](const TBytes& key, const TBytes& iv, uint64_t sequence, uint8_t type, const TBytes& content) {
      const TBytes inner = Concat({content, {type}});
      const TBytes header = Concat({{23, 3, 3}, Length16(inner.size() + 16)});
      TBytes nonce = iv;
      const TBytes s = test::PeerSequence(sequence);
      for (size_t i = 0; i < 8; ++i) nonce[4 + i] ^= s[i];
      return Concat({header, test::PeerSeal(EVP_aes_128_gcm(), key, nonce, header, inner)});
    };
    std::vector<TBytes> contents = {messages[0], messages[1], messages[2], Concat({messages[3], AfterFinished})};
    if (SplitFinished) {
      const TBytes last = contents.back();
      contents.back().resize(9);
      contents.emplace_back(last.begin() + 9, last.end());
    }
    // The compatibility ChangeCipherSpec follows the server's first handshake message.
    TBytes out = RetryCookie.empty() ? Concat({Record(22, serverHello), Record(20, {1})}) : Record(22, serverHello);
    for (uint64_t sequence = 0; sequence < contents.size(); ++sequence) {
      if (std::find(ChangeCipherSpecBefore.begin(), ChangeCipherSpecBefore.end(), sequence) !=
          ChangeCipherSpecBefore.end())
        out = Concat({out, Record(20, {1})});
      out = Concat({out, seal(serverKey, serverIV, sequence, 22, contents[sequence])});
    }
    if (!AfterHandshake.empty()) {
      const TBytes master =
          test::PeerHmac(EVP_sha256(), ExpandLabel(handshakeSecret, "derived", Sha256({}), 32), zeros);
      TBytes secret = ExpandLabel(master, "s ap traffic", Sha256(transcript), 32);
      TBytes handshakeMessages;
      for (const TBytes& m : AfterHandshake) handshakeMessages.insert(handshakeMessages.end(), m.begin(), m.end());
      out = Concat({out, seal(ExpandLabel(secret, "key", {}, 16), ExpandLabel(secret, "iv", {}, 12), 0, 22,
                              handshakeMessages)});
      secret = ExpandLabel(secret, "traffic upd", {}, 32);
      out = Concat({out, seal(ExpandLabel(secret, "key", {}, 16), ExpandLabel(secret, "iv", {}, 12), 0, 23,
                              Text("ping"))});
    }
    Send(fd, out);
  }

public:
  // The legacy session id and the client's X25519 share.
  static void ParseClientHello(const TBytes& hello, TBytes& sessionId, TBytes& share) {
    const TClientHelloParts parts = ReadClientHello(hello);
    sessionId = parts.SessionId;
    const auto shares = parts.Extensions.find(0x33);
    if (shares != parts.Extensions.end()) {
      const TBytes& list = shares->second;
      for (size_t j = 2; j + 4 <= list.size();) {
        const size_t group = static_cast<size_t>(list[j]) << 8 | list[j + 1];
        const size_t keyLength = static_cast<size_t>(list[j + 2]) << 8 | list[j + 3];
        if (group == 0x1D && keyLength == 32 && j + 4 + 32 <= list.size()) {
          share.assign(list.begin() + static_cast<std::ptrdiff_t>(j + 4),
                       list.begin() + static_cast<std::ptrdiff_t>(j + 36));
          return;
        }
        j += 4 + keyLength;
      }
    }
    throw std::runtime_error("the ClientHello has no X25519 share");
  }
};

}  // namespace orv::test
