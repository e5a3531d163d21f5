// Client certificates of the TLS client without a server: which certificate of the storage
// answers a certificate request, the checks of the named certificates before a connect and
// before the handshake, and the storage's free notification.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tls/ClientCertificates.h"
#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tests/tls/TlsLayerHarness.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlTLS13HandshakeLayer.h"
#include "tls/client/TlTLS1HandshakeLayer.h"
#include "tls/client/TlVioTcp.h"

namespace orv {
namespace {

using test::TClientKeyKind;

// Two CAs and, in storage order: "a" by CA two with its key, "b" by CA one without a key,
// "c" by CA one with its key, "d" by CA two with its key.
class TlSSLClientAuthTest : public ::testing::Test {
protected:
  // Runs once for the suite, so the keys and certificates are made a single time and the tests
  // share them. The issuers are mixed on purpose: "a" comes first in the storage but belongs to
  // "ca2", which lets the tests tell the storage's order from the server's. "ca3" issues nothing
  // and serves as the issuer no certificate matches.
  static void SetUpTestSuite() {
    Factory = new test::TCertificateFactory();
    Factory->MakeCA("ca1", "Orvanta CA One");
    Factory->MakeCA("ca2", "Orvanta CA Two");
    Factory->MakeCA("ca3", "Orvanta CA Three");
    for (const auto& [name, issuer] : std::vector<std::pair<std::string, std::string>>{
             {"a", "ca2"}, {"b", "ca1"}, {"c", "ca1"}, {"d", "ca2"}})
      Factory->MakeClient(name, "Client " + name, issuer, TClientKeyKind::P256);
  }
  static void TearDownTestSuite() {
    delete Factory;
  }

  // Refills the storage before each test, because the fixture object and its Storage are new each
  // time. The order of the Add calls is part of the test data: "b" has to stand before "c" so that
  // a search for "ca1" meets the keyless certificate first and has to pass over it.
  void SetUp() override {
    for (const std::string name : {"a", "b", "c", "d"}) {
      const TBytes key = Factory->PrivateKeyDer(name, TClientKeyKind::P256);
      Storage.Add(name, Factory->Pem(name), name == "b" ? nullptr : &key, TClientKeyKind::P256);
    }
  }

  // The subject name of a CA as a server lists it.
  static std::unique_ptr<TTlDistinguishedName> Subject(const std::string& ca) {
    // A new object is built for each call because TTlDistinguishedNameList::Add is handed the
    // unique_ptr and with it the ownership.
    auto name = std::make_unique<TTlDistinguishedName>();
    name->Assign(&Factory->Load(ca)->GetSubjectName());
    return name;
  }

  // Static, since SetUpTestSuite runs before a fixture object exists; the storage below belongs to
  // one test and outlives the clients declared in the test's body.
  static inline test::TCertificateFactory* Factory = nullptr;
  test::TMemoryCertificateStorage Storage;
};

// Calls DoCertificateRequest directly, with no connection, so the choice depends on three things:
// the storage, the certificate name and the issuer list. A set name decides alone, even when it
// leads to no usable certificate; the issuers count when the name is empty.
TEST_F(TlSSLClientAuthTest, CertificateRequestPicksByNameOrByIssuerWithAPrivateKey) {
  struct TCase {
    const char* Name;
    bool WithStorage;
    const char* CertName;
    std::vector<std::string> Issuers;
    const char* Expected;  // item name, or "" for none
  };
  // The two cases with both issuers show which order rules. For {"ca1", "ca2"} the search starts
  // with "ca1", skips "b" for its missing key and takes "c", although "a" stands earlier in the
  // storage and matches "ca2". For {"ca2", "ca1"} it takes "a". With "b" named, the list stays
  // empty instead of falling back to "c", which "ca1" would have allowed.
  const TCase cases[] = {
      {"no storage", false, "", {"ca1", "ca2"}, ""},
      {"named certificate", true, "c", {}, "c"},
      {"names are compared without case", true, "C", {}, "c"},
      {"the name wins over the issuers", true, "c", {"ca2"}, "c"},
      {"named certificate without private key", true, "b", {"ca1"}, ""},
      {"unknown name", true, "missing", {"ca1", "ca2"}, ""},
      {"issuer: keyless certificate skipped", true, "", {"ca1"}, "c"},
      {"issuer: first in storage order", true, "", {"ca2"}, "a"},
      {"issuers taken in the server's order", true, "", {"ca1", "ca2"}, "c"},
      {"issuers taken in the server's order, reversed", true, "", {"ca2", "ca1"}, "a"},
      {"issuer nobody has", true, "", {"ca3"}, ""},
      {"no issuers listed", true, "", {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new client per case keeps the storage and name of one case from reaching the next; the "no
    // storage" case depends on it.
    TTlSSLClient client;
    if (c.WithStorage) client.SetStorage(&Storage);
    client.SetCertName(c.CertName);
    TTlDistinguishedNameList names;
    for (const std::string& issuer : c.Issuers) names.Add(Subject(issuer));
    std::vector<TTlCertificate*> chosen;
    // A request that nothing fits is no error: the call returns normally and leaves the vector
    // empty. The vector holds plain pointers to certificates that this test does not own or
    // delete.
    client.DoCertificateRequest(names, chosen);
    if (std::string(c.Expected).empty()) {
      EXPECT_TRUE(chosen.empty());
    } else {
      // Both "a" and "d" fit "ca2", so the size check also proves that the search stops at the
      // first match instead of collecting all of them.
      ASSERT_EQ(1u, chosen.size());
      EXPECT_EQ(c.Expected, chosen.front()->GetItemName());
    }
  }
}

TEST_F(TlSSLClientAuthTest, StorageWithoutPrivateKeysGivesAnEmptyList) {
  test::TMemoryCertificateStorage keyless;
  // Added without a key: "b" matches the issuer "ca1" asked for below, so the missing key is what
  // keeps it out. The second storage covers the other way to an empty answer, having nothing to
  // search.
  keyless.Add("b", Factory->Pem("b"));
  test::TMemoryCertificateStorage empty;
  for (test::TMemoryCertificateStorage* storage : {&keyless, &empty}) {
    TTlSSLClient client;
    client.SetStorage(storage);
    TTlDistinguishedNameList names;
    names.Add(Subject("ca1"));
    std::vector<TTlCertificate*> chosen;
    client.DoCertificateRequest(names, chosen);
    EXPECT_TRUE(chosen.empty());
  }
}

// The named certificates are checked before any socket exists: a connect that gets past
// the checks meets the closed port.
TEST_F(TlSSLClientAuthTest, ConnectChecksTheNamedCertificates) {
  struct TCase {
    const char* Name;
    bool WithStorage;
    const char* CertName;
    const char* CACertName;
    TTlErrorCode Expected;  // seInternalError: the checks pass and the connect fails
  };
  // A missing storage is an error as soon as either name is set, while a name the storage does not
  // hold is ignored. A named client certificate that is found has to bring its private key.
  const TCase cases[] = {
      {"client certificate without storage", false, "c", "", TTlErrorCode::seStorageNoSet},
      {"CA certificate without storage", false, "", "ca", TTlErrorCode::seStorageNoSet},
      {"client certificate without private key", true, "b", "", TTlErrorCode::seCertificateMustBePrivate},
      {"client certificate with private key", true, "c", "", TTlErrorCode::seInternalError},
      {"unknown client certificate is ignored", true, "missing", "", TTlErrorCode::seInternalError},
      {"unknown CA certificate is ignored", true, "", "missing", TTlErrorCode::seInternalError},
  };
  // One port serves all cases, as no case is expected to get a connection.
  const test::TLoopbackPort closed;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(closed.Port());
    client.SetTimeout(5);
    if (c.WithStorage) client.SetStorage(&Storage);
    client.SetCertName(c.CertName);
    client.SetCACertName(c.CACertName);
    // Here seInternalError is a marker of the table, not a code the client is expected to report.
    // A SocketException is the proof that the checks let the connect go on to the network; a
    // refused certificate ends in the else branch with its own code.
    if (c.Expected == TTlErrorCode::seInternalError) {
      EXPECT_THROW(client.Connect(), SocketException);
    } else {
      EXPECT_EQ(c.Expected, test::CodeOf([&] { client.Connect(); }));
    }
    EXPECT_FALSE(client.GetConnected());
  }
}

// The name is set after Connect, so the check made there has nothing to refuse. The switch to
// secure has to repeat it, or a keyless certificate could reach the handshake. The refusal also
// has to leave the client marked as not secure.
TEST_F(TlSSLClientAuthTest, SecureSwitchRefusesANamedCertificateWithoutPrivateKey) {
  test::TLoopbackListener listener;
  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(listener.Port());
  client.SetTimeout(5);
  client.SetStorage(&Storage);
  client.Connect();
  // Accepted while the connection is not secure; checked again by the secure switch.
  client.SetCertName("b");
  EXPECT_EQ(TTlErrorCode::seCertificateMustBePrivate, test::CodeOf([&] { client.SetIsSecure(true); }));
  EXPECT_FALSE(client.GetIsSecure());
}

// The client holds a plain pointer to a storage it does not own, so each side must tell the other
// when it goes. The test covers three orders: a replaced storage goes, the current storage goes,
// and the client goes before its storage.
TEST_F(TlSSLClientAuthTest, StorageFreeNotificationClearsTheReference) {
  auto first = std::make_unique<test::TMemoryCertificateStorage>();
  auto second = std::make_unique<test::TMemoryCertificateStorage>();
  TTlSSLClient client;
  client.SetStorage(first.get());
  client.SetStorage(second.get());
  // Moving to the second storage withdrew the notification from the first.
  first.reset();
  // Had the first storage still notified the client, its end could have cleared the reference to
  // the second one.
  EXPECT_EQ(second.get(), client.GetStorage());
  second.reset();
  EXPECT_EQ(nullptr, client.GetStorage());
  // A client that goes first withdraws its notification (the storage must not call it).
  auto third = std::make_unique<test::TMemoryCertificateStorage>();
  {
    TTlSSLClient shortLived;
    shortLived.SetStorage(third.get());
  }
  // There is nothing to compare here: a notification left behind would call into the destroyed
  // client, so the check is that this line runs without a fault.
  third.reset();
}

// ---- the messages of client authentication -------------------------------------------------

using S = TTlSSLSignatureScheme;
using HT = TTlHandshakeType;

// Key pairs of every kind the client signs with, issued by one CA.
class TlClientAuthMessagesTest : public ::testing::Test {
protected:
  // The storage is shared by the suite too, as the tests of this class only look certificates up
  // in it. Each certificate is made before its key and PEM file are read from the factory.
  static void SetUpTestSuite() {
    Factory = new test::TCertificateFactory();
    Storage = new test::TMemoryCertificateStorage();
    Factory->MakeCA("ca", "Orvanta CA");
    Factory->MakeCA("other", "Orvanta Other CA");
    Factory->MakeCA("rsaca", "Orvanta RSA CA", TClientKeyKind::RSA);
    for (const auto& [name, kind] : std::vector<std::pair<std::string, TClientKeyKind>>{
             {"rsa", TClientKeyKind::RSA}, {"p256", TClientKeyKind::P256}, {"p384", TClientKeyKind::P384},
             {"ed25519", TClientKeyKind::Ed25519}, {"rsa-by-rsa", TClientKeyKind::RSA}}) {
      // Only "rsa-by-rsa" comes from the RSA CA. It has the same kind of key as "rsa" but a
      // different kind of issuer, so a scheme wrongly chosen by the issuer's signature instead of
      // the certificate's own key shows up as a difference between the two.
      Factory->MakeClient(name, "Client " + name, name == "rsa-by-rsa" ? "rsaca" : "ca", kind);
      const TBytes key = Factory->PrivateKeyDer(name, kind);
      Storage->Add(name, Factory->Pem(name), &key, kind);
    }
  }
  static void TearDownTestSuite() {
    delete Storage;
    delete Factory;
  }

  // The storage keeps the certificate, so the pointer is valid until TearDownTestSuite and must
  // not be deleted by a test.
  static TTlCertificate* Certificate(const std::string& name) {
    return Storage->GetCertificates()->FindCertificate(name);
  }
  // The DER of a CA's subject name, as a server lists it.
  static TBytes SubjectDer(const std::string& ca) {
    return Factory->Load(ca)->GetTree()->GetValueByName("Subject")->GetEncodedData();
  }
  // A DistinguishedName list: 16-bit total, each name with a 16-bit length.
  static void WriteNames(THandshakeMessage& m, const std::vector<TBytes>& names) {
    // For names of 40 and 38 bytes the list takes 2 + 40 + 2 + 38 = 82 bytes, and WriteBuf16 puts
    // 82 in front of it. The two length bytes hold sizes up to 65535.
    TBytes list;
    for (const TBytes& n : names) {
      list.push_back(static_cast<uint8_t>(n.size() >> 8));
      list.push_back(static_cast<uint8_t>(n.size()));
      list.insert(list.end(), n.begin(), n.end());
    }
    m.WriteBuf16(list);
  }
  // Returns the whole message from offset 0, header included, because the tests feed it to a
  // THandshakeMessage that parses from the header on. Complete has to come before Length is read
  // for the copy.
  static TBytes Bytes(THandshakeMessage& m) {
    m.Complete();
    return TBytes(m.Data(), m.Data() + m.Length);
  }
  // Builds the layers with the client side of the handshake protocol for the version. Tests cast
  // Service() to the concrete class with an unchecked static_cast, so the choice made here and
  // those casts must agree. The lambda captures the protocol by value and so does not depend on
  // this call's parameter.
  static std::unique_ptr<test::TLayers> Layers(TTlSSLProtocol protocol) {
    auto layers = std::make_unique<test::TLayers>([protocol](THandshakeLayer& h) -> std::unique_ptr<THandshakeProtocolService> {
      if (protocol == TTlSSLProtocol::spTls13)
        return std::make_unique<TTls13HandshakeProtocol>(h, TTlSSLConnectionEnd::ceClient);
      if (protocol == TTlSSLProtocol::spTls12)
        return std::make_unique<TTls12HandshakeProtocol>(h, TTlSSLConnectionEnd::ceClient);
      return std::make_unique<TTls10HandshakeProtocol>(h, TTlSSLConnectionEnd::ceClient);
    });
    // No handshake runs in these tests to negotiate a cipher suite, so one is set by hand. TLS 1.3
    // has suites of its own, which name no key exchange, hence the two values.
    layers->Handshake().SessionInfo->CipherAlgorithm = protocol == TTlSSLProtocol::spTls13
                                                          ? TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256
                                                          : TTlSSLCipherAlgorithm::caECDHE_RSA_AES_128_GCM_SHA256;
    // Something to sign.
    layers->Service().StoreNegotiationData(TBytes{1, 0, 0, 2, 3, 3}.data(), 0, 6);
    return layers;
  }
  // The scheme a CertificateVerify was written with.
  static uint16_t SchemeOf(const THandshakeMessage& m) {
    // The body of a CertificateVerify starts with the scheme, high byte first: 0x08 and 0x04 give
    // 0x0804. Start skips the handshake header.
    return static_cast<uint16_t>(m.Data()[m.Start] << 8 | m.Data()[m.Start + 1]);
  }

  static inline test::TCertificateFactory* Factory = nullptr;
  static inline test::TMemoryCertificateStorage* Storage = nullptr;
};

TEST_F(TlClientAuthMessagesTest, Tls12RequestTypesSchemesAndIssuers) {
  const TBytes ca = SubjectDer("ca");
  const TBytes other = SubjectDer("other");
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Types;
    bool WithNames;
    size_t ExpectedNames;  // SIZE_MAX: no list (no acceptable type)
  };
  // The types are 1 for rsa_sign, 2 for dss_sign and 64 for ecdsa_sign. One acceptable type is
  // enough, so {2, 64} still gives the names. The result has two kinds of nothing: a null list
  // when no type is acceptable, and an empty list when the server names no issuers.
  const TCase cases[] = {
      {"rsa_sign with two issuers", {1}, true, 2},
      {"ecdsa_sign among others", {2, 64}, true, 2},
      {"dss_sign only", {2}, true, SIZE_MAX},
      {"no names at all", {1}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto layers = Layers(TTlSSLProtocol::spTls12);
    THandshakeMessage out;
    out.Init(HT::htCertificateRequest);
    out.WriteBuf8(TBytes(c.Types.begin(), c.Types.end()));
    out.WriteBuf16(TBytes{0x04, 0x03, 0x08, 0x04});
    if (c.WithNames) WriteNames(out, {other, ca});
    const TBytes body = Bytes(out);
    THandshakeMessage in(body, 0);
    auto names = layers->Service().ParseCertificateRequestMessage(in);
    auto& service = static_cast<TTls12HandshakeProtocol&>(layers->Service());
    // Checked before the branch on purpose: the schemes are expected in the request's order even
    // in the dss_sign case, where no list comes back.
    EXPECT_EQ((std::vector<S>{S::ssECDSA_SECP256r1_SHA256, S::ssRSA_PSS_RSAE_SHA256}), service.PeerSignatureSchemes);
    if (c.ExpectedNames == SIZE_MAX) {
      EXPECT_EQ(nullptr, names);
      continue;
    }
    ASSERT_NE(nullptr, names);
    ASSERT_EQ(c.ExpectedNames, static_cast<size_t>(names->Count()));
    // The server's order must survive parsing, since the choice of a certificate follows it.
    // "other" was written first, and the second name has to equal the issuer inside a certificate
    // that "ca" signed.
    if (c.ExpectedNames == 2) {
      EXPECT_EQ("CN=Orvanta Other CA", names->GetName(0)->ToString());
      EXPECT_TRUE(names->GetName(1)->Equals(&Certificate("p256")->GetIssuerName()));
    }
  }
}

TEST_F(TlClientAuthMessagesTest, MalformedRequestsEndWithDecodeError) {
  const TBytes ca = SubjectDer("ca");
  // Both lengths claim one byte too many. For a name of 30 bytes the list says 33 and the name 31,
  // while 32 bytes follow the list length and 30 follow the name length. Each length is written as
  // a single low byte, so the name has to stay short enough for size + 3 to fit in 255.
  TBytes overlong = {0, static_cast<uint8_t>(ca.size() + 3), 0, static_cast<uint8_t>(ca.size() + 1)};
  overlong.insert(overlong.end(), ca.begin(), ca.end());
  struct TCase {
    const char* Name;
    TTlSSLProtocol Protocol;
    TBytes Body;
  };
  // Each body breaks one rule and is well formed up to that point. {5, 1} promises five types and
  // holds one; the scheme list of length 3 ends in half a scheme; the context of length 4 has two
  // bytes; and {0, 0, 0, 7} is an empty context and an empty extension block with a 7 left over.
  const TCase cases[] = {
      {"TLS 1.2 type count past the end", TTlSSLProtocol::spTls12, {5, 1}},
      {"TLS 1.2 odd scheme list", TTlSSLProtocol::spTls12, {1, 1, 0, 3, 4, 3, 8}},
      {"TLS 1.2 name longer than the message", TTlSSLProtocol::spTls12, [&] {
         TBytes b = {1, 1, 0, 2, 4, 3};
         b.insert(b.end(), overlong.begin(), overlong.end());
         return b;
       }()},
      {"TLS 1.3 context past the end", TTlSSLProtocol::spTls13, {4, 1, 2}},
      {"TLS 1.3 authorities longer than their extension", TTlSSLProtocol::spTls13, [&] {
         // The outer lengths are right, so the parser gets as far as the authorities. The
         // extension block counts 8 bytes for signature_algorithms (type, length 4, list length 2,
         // scheme 0x0804), 4 for the type and length of extension 47, and the overlong list
         // itself.
         TBytes b = {0, 0, static_cast<uint8_t>(overlong.size() + 4 + 8), 0, 13, 0, 4, 0, 2, 8, 4, 0, 47, 0,
                     static_cast<uint8_t>(overlong.size())};
         b.insert(b.end(), overlong.begin(), overlong.end());
         return b;
       }()},
      {"TLS 1.3 bytes after the extensions", TTlSSLProtocol::spTls13, {0, 0, 0, 7}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto layers = Layers(c.Protocol);
    // The header holds type 13 and the true body length in its last byte, which works for bodies
    // below 256 bytes. As the header is correct, the error has to come from the fields inside the
    // body.
    TBytes message = {13, 0, 0, static_cast<uint8_t>(c.Body.size())};
    message.insert(message.end(), c.Body.begin(), c.Body.end());
    THandshakeMessage in(message, 0);
    // A malformed request throws, unlike one with no acceptable type, which returns a null list.
    // Callers can therefore tell a broken message from one they cannot satisfy.
    EXPECT_EQ(TTlErrorCode::seInvalidMessage,
              test::CodeOf([&] { (void)layers->Service().ParseCertificateRequestMessage(in); }));
  }
}

TEST_F(TlClientAuthMessagesTest, Tls13RequestContextSchemesAndAuthorities) {
  auto layers = Layers(TTlSSLProtocol::spTls13);
  auto& service = static_cast<TTls13HandshakeProtocol&>(layers->Service());
  THandshakeMessage out;
  out.Init(HT::htCertificateRequest);
  out.WriteBuf8(TBytes{7, 8, 9});
  // Serves as a byte buffer for the extension block. Init reserves a handshake header here too, so
  // the copies into the outer message begin at Start; copying from offset 0 would put header bytes
  // into the extensions.
  THandshakeMessage extensions;
  extensions.Init(HT::htCertificateRequest);
  extensions.WriteInt16(13);  // signature_algorithms
  // The list length 6 covers three schemes: 0x0805, 0x0403 and 0xFEFE. The last is unknown and is
  // dropped without an error, so two are expected below.
  extensions.WriteBuf16(TBytes{0, 6, 0x08, 0x05, 0x04, 0x03, 0xFE, 0xFE});
  extensions.WriteInt16(0x1234);  // unknown, skipped
  extensions.WriteBuf16(TBytes{1, 2});
  THandshakeMessage names;
  names.Init(HT::htCertificateRequest);
  WriteNames(names, {SubjectDer("other"), SubjectDer("ca")});
  extensions.WriteInt16(47);  // certificate_authorities
  extensions.WriteBuf16(TBytes(names.Data() + names.Start, names.Data() + names.Length));
  out.WriteBuf16(TBytes(extensions.Data() + extensions.Start, extensions.Data() + extensions.Length));
  const TBytes body = Bytes(out);
  THandshakeMessage in(body, 0);
  auto authorities = service.ParseCertificateRequestMessage(in);
  EXPECT_EQ((TBytes{7, 8, 9}), service.CertificateRequestContext);
  EXPECT_EQ((std::vector<S>{S::ssRSA_PSS_RSAE_SHA384, S::ssECDSA_SECP256r1_SHA256}), service.PeerSignatureSchemes);
  ASSERT_NE(nullptr, authorities);
  ASSERT_EQ(2, authorities->Count());
  EXPECT_TRUE(authorities->GetName(1)->Equals(&Certificate("rsa")->GetIssuerName()));

  // The Certificate echoes the context and gives each certificate an empty extensions field.
  THandshakeMessage reply;
  reply.Init(HT::htCertificate);
  std::vector<TTlCertificate*> list = {Certificate("p256")};
  service.WriteCertificateMessage(reply, &list);
  const TBytes der = Certificate("p256")->GetRawData();
  TBytes expected = {3, 7, 8, 9};
  // An entry is a 3-byte length, the DER and a 2-byte extensions length, so the list is 5 bytes
  // longer than the DER. A DER of 400 bytes gives a total of 405, written as 0, 1, 0x95, followed
  // by the certificate length 0, 1, 0x90. The top byte is fixed at 0, which holds while the total
  // is below 65536.
  const size_t total = der.size() + 5;
  expected.insert(expected.end(), {0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total), 0,
                                   static_cast<uint8_t>(der.size() >> 8), static_cast<uint8_t>(der.size())});
  expected.insert(expected.end(), der.begin(), der.end());
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(expected, TBytes(reply.Data() + reply.Start, reply.Data() + reply.Length));
  THandshakeMessage none;
  none.Init(HT::htCertificate);
  service.WriteCertificateMessage(none, nullptr);
  // A null list writes an empty certificate list: one zero byte for the context length and three
  // for the list length. The same service echoed 7, 8, 9 in the reply before, so the test also
  // expects that context to be gone after one use.
  EXPECT_EQ((TBytes{0, 0, 0, 0}), TBytes(none.Data() + none.Start, none.Data() + none.Length));
}

// TLS 1.3 ties ECDSA schemes to curves and takes the server's order among what the key
// can make; TLS 1.2 takes the first scheme of the request that fits the key.
TEST_F(TlClientAuthMessagesTest, SignatureSchemeOfTheClientCertificateVerify) {
  struct TCase {
    const char* Name;
    TTlSSLProtocol Protocol;
    const char* Certificate;
    std::vector<S> Offered;
    uint16_t Expected;  // 0: no scheme fits
  };
  // In the first case the RSA scheme does not fit the key and 0x0503 belongs to P-384, so 0x0403
  // is left. For RSA in TLS 1.3 the PKCS#1 scheme is passed over and 0x0805 wins over 0x0804
  // because the server lists it first. In TLS 1.2 the curve does not matter: the P-256 key signs
  // with 0x0603, whose TLS 1.3 meaning is tied to P-521.
  const TCase cases[] = {
      {"1.3 P-256 skips the other curve", TTlSSLProtocol::spTls13, "p256",
       {S::ssRSA_PSS_RSAE_SHA256, S::ssECDSA_SECP384r1_SHA384, S::ssECDSA_SECP256r1_SHA256}, 0x0403},
      {"1.3 P-384", TTlSSLProtocol::spTls13, "p384", {S::ssECDSA_SECP256r1_SHA256, S::ssECDSA_SECP384r1_SHA384}, 0x0503},
      {"1.3 RSA in the server's order", TTlSSLProtocol::spTls13, "rsa",
       {S::ssRSA_PKCS1_SHA256, S::ssRSA_PSS_RSAE_SHA384, S::ssRSA_PSS_RSAE_SHA256}, 0x0805},
      {"1.3 Ed25519", TTlSSLProtocol::spTls13, "ed25519", {S::ssECDSA_SECP256r1_SHA256, S::ssEd25519}, 0x0807},
      {"1.3 no list: the key's first", TTlSSLProtocol::spTls13, "rsa", {}, 0x0804},
      {"1.3 P-256 against P-384 only", TTlSSLProtocol::spTls13, "p256", {S::ssECDSA_SECP384r1_SHA384}, 0},
      {"1.3 RSA against PKCS#1 only", TTlSSLProtocol::spTls13, "rsa", {S::ssRSA_PKCS1_SHA256}, 0},
      {"1.2 RSA PKCS#1", TTlSSLProtocol::spTls12, "rsa", {S::ssECDSA_SECP256r1_SHA256, S::ssRSA_PKCS1_SHA384}, 0x0501},
      // An rsaEncryption key makes rsa_pss_rsae_* (never rsa_pss_pss_*, which needs an
      // RSASSA-PSS key), whatever algorithm its issuer signed the certificate with.
      {"1.2 rsaEncryption key, certificate signed with PKCS#1", TTlSSLProtocol::spTls12, "rsa-by-rsa",
       {S::ssRSA_PSS_PSS_SHA256, S::ssRSA_PSS_RSAE_SHA512, S::ssRSA_PKCS1_SHA256}, 0x0806},
      {"1.2 rsaEncryption key, certificate signed with ECDSA", TTlSSLProtocol::spTls12, "rsa",
       {S::ssRSA_PSS_PSS_SHA256, S::ssRSA_PSS_RSAE_SHA512, S::ssRSA_PKCS1_SHA256}, 0x0806},
      {"1.2 ECDSA with any hash", TTlSSLProtocol::spTls12, "p256", {S::ssEd25519, S::ssECDSA_SECP521r1_SHA512}, 0x0603},
      {"1.2 Ed25519 not with ECDSA schemes", TTlSSLProtocol::spTls12, "ed25519",
       {S::ssECDSA_SECP256r1_SHA256, S::ssEd25519}, 0x0807},
      {"1.2 RSA against ECDSA only", TTlSSLProtocol::spTls12, "rsa", {S::ssECDSA_SECP256r1_SHA256}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto layers = Layers(c.Protocol);
    // The schemes are set directly, as if a request had been parsed. The two protocol classes are
    // reached through separate casts, and the cast has to match the class that Layers created for
    // the same protocol.
    if (c.Protocol == TTlSSLProtocol::spTls13)
      static_cast<TTls13HandshakeProtocol&>(layers->Service()).PeerSignatureSchemes = c.Offered;
    else
      static_cast<TTls12HandshakeProtocol&>(layers->Service()).PeerSignatureSchemes = c.Offered;
    THandshakeMessage m;
    m.Init(HT::htCertificateVerify);
    if (c.Expected == 0) {
      // With no common scheme the call has to throw instead of signing with one the server did not
      // offer. The loop then moves on, as the message holds no scheme to read.
      EXPECT_EQ(TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms,
                test::CodeOf([&] { layers->Service().WriteCertificateVerifyMessage(m, Certificate(c.Certificate)); }));
      continue;
    }
    // An ASSERT, because SchemeOf reads the first two bytes of the body and they mean nothing if
    // the write failed.
    ASSERT_NO_THROW(layers->Service().WriteCertificateVerifyMessage(m, Certificate(c.Certificate)));
    EXPECT_EQ(c.Expected, SchemeOf(m));
  }
  // A missing certificate is reported as a wrong argument, apart from the code for a key that fits
  // no scheme, so the two failures stay distinguishable.
  auto layers = Layers(TTlSSLProtocol::spTls12);
  THandshakeMessage m;
  m.Init(HT::htCertificateVerify);
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            test::CodeOf([&] { layers->Service().WriteCertificateVerifyMessage(m, nullptr); }));
}

}  // namespace
}  // namespace orv
