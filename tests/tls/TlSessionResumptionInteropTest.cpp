// Session resumption against `openssl s_server -www` on 127.0.0.1: a first connection
// stores the session (TLS 1.3 tickets, a TLS 1.2 session id or ticket), a second client
// offers it. The server's status page says "New" or "Reused", which is the independent
// signal; a resumed handshake also receives no certificate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/SSLClientSetup.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;

struct TResult {
  std::string Page;           // the server's status page
  int CertificateChecks = 0;  // calls of the validation event
  bool HasCertificate = false;
  TTlSSLCipherAlgorithm Suite = TTlSSLCipherAlgorithm::caNone;
  P Protocol = P::spSsl3;
};

// One connection with all versions enabled; session (may be null) is offered; the
// negotiated session is copied into keep when given.
TResult Fetch(int port, const TTlSSLSessionInfo* session, bool useSessionTickets, TTlSSLSessionInfo* keep = nullptr) {
  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(port);
  client.SetTimeout(10);
  TTlSSLProtocols all;
  for (P v : {P::spTls1, P::spTls11, P::spTls12, P::spTls13}) all.Include(v);
  client.SetProtocols(all);
  client.SecurityOptions().SetUseSecureSessionResumption(useSessionTickets);
  TResult result;
  client.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                             TTlCertificateStatusSet& errors) {
    ++result.CertificateChecks;
    errors = {};
  };
  client.AssignSession(session);
  client.Connect();
  client.SetIsSecure(true);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  client.WriteBuffer(reinterpret_cast<const uint8_t*>(request.data()), 0, static_cast<int32_t>(request.size()));
  result.Page = test::ReadUntilClosed(client);
  const TTlSSLSessionInfo* info = client.SessionInfo();
  EXPECT_NE(info, nullptr);
  if (info) {
    result.HasCertificate = info->RemoteCertificate != nullptr;
    result.Suite = info->CipherAlgorithm;
    result.Protocol = info->Protocol;
    if (keep) info->AssignTo(*keep);
  }
  client.Disconnect();
  return result;
}

bool Says(const TResult& r, const std::string& text) { return r.Page.find(text) != std::string::npos; }

class TlSessionResumptionInteropTest : public ::testing::Test {
protected:
  void SetUp() override { test::MakeSelfSignedCertificate(FDir.Path(), "rsa:2048"); }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"-cert", (FDir.Path() / "cert.pem").string(), "-key",
                                     (FDir.Path() / "key.pem").string(), "-www"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  test::TTempDir FDir;
};

TEST_F(TlSessionResumptionInteropTest, Tls13TicketsAreStoredAndResumeWithPsk) {
  struct TCase {
    const char* Suite;
    size_t SecretLength;  // resumption master secret: the suite's hash length
  };
  for (const TCase& c : {TCase{"TLS_AES_256_GCM_SHA384", 48}, TCase{"TLS_AES_128_GCM_SHA256", 32},
                         TCase{"TLS_CHACHA20_POLY1305_SHA256", 32}}) {
    SCOPED_TRACE(c.Suite);
    test::TOpenSSLServer server(Args({"-tls1_3", "-ciphersuites", c.Suite}));
    TTlSSLSessionInfo session;
    const uint32_t before = GetUnixTime();
    const TResult first = Fetch(server.Port(), nullptr, false, &session);
    EXPECT_TRUE(Says(first, "New, TLSv1.3")) << first.Page.substr(0, 400);
    EXPECT_EQ(first.CertificateChecks, 1);
    ASSERT_GE(session.NewSessionTickets.Count(), 1);
    for (int32_t i = 0; i < session.NewSessionTickets.Count(); ++i) {
      const TTlNewSessionTicket& t = *session.NewSessionTickets.GetNewSessionTicket(i);
      EXPECT_FALSE(t.Ticket.empty());
      EXPECT_GT(t.Lifetime, 0u);
      EXPECT_GE(t.ReceiveTime, before);
      EXPECT_LE(t.ReceiveTime, GetUnixTime());
      EXPECT_NE(dynamic_cast<const TTlNewSessionTicketExt*>(&t), nullptr);
    }
    EXPECT_NE(session.NewSessionTickets.GetNewSessionTicket(0)->Nonce,
              session.NewSessionTickets.GetNewSessionTicket(session.NewSessionTickets.Count() - 1)->Nonce);
    EXPECT_EQ(session.GetMasterSecret().size(), c.SecretLength);
    EXPECT_TRUE(session.GetInitialized());

    const TResult second = Fetch(server.Port(), &session, false);
    EXPECT_TRUE(Says(second, "Reused, TLSv1.3")) << second.Page.substr(0, 400);
    EXPECT_EQ(second.CertificateChecks, 0);
    EXPECT_FALSE(second.HasCertificate);
    EXPECT_EQ(second.Suite, first.Suite);
    EXPECT_EQ(second.Protocol, P::spTls13);
  }
}

// A ticket the server cannot use (another server instance, hence another ticket key),
// or one past its lifetime, ends in a full handshake.
TEST_F(TlSessionResumptionInteropTest, Tls13FullHandshakeWhenTheTicketIsNotTakenUp) {
  TTlSSLSessionInfo session;
  {
    test::TOpenSSLServer issuer(Args({"-tls1_3"}));
    (void)Fetch(issuer.Port(), nullptr, false, &session);
  }
  ASSERT_GE(session.NewSessionTickets.Count(), 1);
  TTlSSLSessionInfo expired;
  session.AssignTo(expired);
  expired.NewSessionTickets.GetNewSessionTicket(0)->ReceiveTime -= expired.NewSessionTickets.GetNewSessionTicket(0)->Lifetime;

  test::TOpenSSLServer other(Args({"-tls1_3"}));
  for (const auto& [name, offered] : {std::pair{"unknown ticket key", &session}, std::pair{"expired", &expired}}) {
    SCOPED_TRACE(name);
    const TResult r = Fetch(other.Port(), offered, false);
    EXPECT_TRUE(Says(r, "New, TLSv1.3")) << r.Page.substr(0, 400);
    EXPECT_EQ(r.CertificateChecks, 1);
    EXPECT_TRUE(r.HasCertificate);
  }
}

TEST_F(TlSessionResumptionInteropTest, Tls12ResumesBySessionIdAndByTicket) {
  struct TCase {
    const char* Name;
    std::vector<std::string> ServerArgs;
    bool ExpectTicket;
  };
  const std::vector<TCase> cases = {
      {"session id", {"-tls1_2", "-no_ticket"}, false},
      {"ticket, no server cache", {"-tls1_2", "-no_cache"}, true},
      {"session id, RSA key exchange", {"-tls1_2", "-no_ticket", "-cipher", "AES128-GCM-SHA256"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TOpenSSLServer server(Args(c.ServerArgs));
    TTlSSLSessionInfo session;
    const TResult first = Fetch(server.Port(), nullptr, true, &session);
    EXPECT_TRUE(Says(first, "New, TLSv1.2")) << first.Page.substr(0, 400);
    EXPECT_EQ(session.GetMasterSecret().size(), 48u);
    EXPECT_EQ(session.NewSessionTickets.Count(), c.ExpectTicket ? 1 : 0);
    if (!c.ExpectTicket) {
      EXPECT_FALSE(session.SessionID.empty());
    }

    const TResult second = Fetch(server.Port(), &session, true);
    EXPECT_TRUE(Says(second, "Reused, TLSv1.2")) << second.Page.substr(0, 400);
    EXPECT_EQ(second.CertificateChecks, 0);
    EXPECT_FALSE(second.HasCertificate);
    EXPECT_EQ(second.Suite, first.Suite);
  }
}

// A session below TLS 1.3 kept by the client is offered only with the session-ticket
// switch on.
TEST_F(TlSessionResumptionInteropTest, Tls12SessionIsNotOfferedWithoutTheSwitch) {
  test::TOpenSSLServer server(Args({"-tls1_2", "-no_ticket"}));
  TTlSSLSessionInfo session;
  (void)Fetch(server.Port(), nullptr, true, &session);
  const TResult r = Fetch(server.Port(), &session, false);
  EXPECT_TRUE(Says(r, "New, TLSv1.2")) << r.Page.substr(0, 400);
  EXPECT_EQ(r.CertificateChecks, 1);
}

}  // namespace
}  // namespace orv
