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
#include "tls/certificates/TlCertificateExts.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlVioTcp.h"

namespace orv {
namespace {

using test::TClientKeyKind;

// Two CAs and, in storage order: "a" by CA two with its key, "b" by CA one without a key,
// "c" by CA one with its key, "d" by CA two with its key.
class TlSSLClientAuthTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new test::TTempDir();
    Factory = new test::TCertificateFactory(Dir->Path());
    Factory->MakeCA("ca1", "Orvanta CA One");
    Factory->MakeCA("ca2", "Orvanta CA Two");
    Factory->MakeCA("ca3", "Orvanta CA Three");
    for (const auto& [name, issuer] : std::vector<std::pair<std::string, std::string>>{
             {"a", "ca2"}, {"b", "ca1"}, {"c", "ca1"}, {"d", "ca2"}})
      Factory->MakeClient(name, "Client " + name, issuer, TClientKeyKind::P256);
  }
  static void TearDownTestSuite() {
    delete Factory;
    delete Dir;
  }

  void SetUp() override {
    for (const std::string name : {"a", "b", "c", "d"}) {
      const TBytes key = Factory->PrivateKeyDer(name, TClientKeyKind::P256);
      Storage.Add(name, Factory->Pem(name), name == "b" ? nullptr : &key, TClientKeyKind::P256);
    }
  }

  // The subject name of a CA as a server lists it.
  static std::unique_ptr<TTlDistinguishedName> Subject(const std::string& ca) {
    TTlCertificate certificate;
    const std::string text = test::ReadFile(Factory->Pem(ca));
    size_t position = 0;
    certificate.ImportFrom(TBytes(text.begin(), text.end()), position);
    auto name = std::make_unique<TTlDistinguishedName>();
    name->Assign(&certificate.GetSubjectName());
    return name;
  }

  static inline test::TTempDir* Dir = nullptr;
  static inline test::TCertificateFactory* Factory = nullptr;
  test::TMemoryCertificateStorage Storage;
};

TEST_F(TlSSLClientAuthTest, CertificateRequestPicksByNameOrByIssuerWithAPrivateKey) {
  struct TCase {
    const char* Name;
    bool WithStorage;
    const char* CertName;
    std::vector<std::string> Issuers;
    const char* Expected;  // item name, or "" for none
  };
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
    TTlSSLClient client;
    if (c.WithStorage) client.SetStorage(&Storage);
    client.SetCertName(c.CertName);
    TTlDistinguishedNameList names;
    for (const std::string& issuer : c.Issuers) names.Add(Subject(issuer));
    std::vector<TTlCertificate*> chosen;
    client.DoCertificateRequest(names, chosen);
    if (std::string(c.Expected).empty()) {
      EXPECT_TRUE(chosen.empty());
    } else {
      ASSERT_EQ(1u, chosen.size());
      EXPECT_EQ(c.Expected, chosen.front()->GetItemName());
    }
  }
}

TEST_F(TlSSLClientAuthTest, StorageWithoutPrivateKeysGivesAnEmptyList) {
  test::TMemoryCertificateStorage keyless;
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
  const TCase cases[] = {
      {"client certificate without storage", false, "c", "", TTlErrorCode::seStorageNoSet},
      {"CA certificate without storage", false, "", "ca", TTlErrorCode::seStorageNoSet},
      {"client certificate without private key", true, "b", "", TTlErrorCode::seCertificateMustBePrivate},
      {"client certificate with private key", true, "c", "", TTlErrorCode::seInternalError},
      {"unknown client certificate is ignored", true, "missing", "", TTlErrorCode::seInternalError},
      {"unknown CA certificate is ignored", true, "", "missing", TTlErrorCode::seInternalError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(test::ClosedLoopbackPort());
    client.SetTimeout(5);
    if (c.WithStorage) client.SetStorage(&Storage);
    client.SetCertName(c.CertName);
    client.SetCACertName(c.CACertName);
    if (c.Expected == TTlErrorCode::seInternalError) {
      EXPECT_THROW(client.Connect(), SocketException);
    } else {
      EXPECT_EQ(c.Expected, test::CodeOf([&] { client.Connect(); }));
    }
    EXPECT_FALSE(client.GetConnected());
  }
}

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

TEST_F(TlSSLClientAuthTest, StorageFreeNotificationClearsTheReference) {
  auto first = std::make_unique<test::TMemoryCertificateStorage>();
  auto second = std::make_unique<test::TMemoryCertificateStorage>();
  TTlSSLClient client;
  client.SetStorage(first.get());
  client.SetStorage(second.get());
  // Moving to the second storage withdrew the notification from the first.
  first.reset();
  EXPECT_EQ(second.get(), client.GetStorage());
  second.reset();
  EXPECT_EQ(nullptr, client.GetStorage());
  // A client that goes first withdraws its notification (the storage must not call it).
  auto third = std::make_unique<test::TMemoryCertificateStorage>();
  {
    TTlSSLClient shortLived;
    shortLived.SetStorage(third.get());
  }
  third.reset();
}

}  // namespace
}  // namespace orv
