// A NewSessionTicket below TLS 1.3 is taken only when the server acknowledged the
// session_ticket extension in its ServerHello: a scripted TLS 1.2 server sends one with
// and without that acknowledgement, after a full handshake and in a resumed one.
#include <gtest/gtest.h>

#include "tests/tls/HostilePeer.h"

namespace orv {
namespace {

using test::Append16;
using test::Append32;
using test::Handshake;
using test::Record;

constexpr uint16_t kRsaAes128Gcm = 0x009C;

// A TLS 1.2 ServerHello for the RSA AES-128-GCM suite with the given session id and
// extension block.
TBytes ServerHello12(const TBytes& sessionId, const TBytes& extensions) {
  return test::ServerHelloMessage(TBytes(32, 0x42), sessionId, kRsaAes128Gcm, extensions);
}

TBytes NewSessionTicket12() {
  TBytes b;
  Append32(b, 7200);
  const TBytes ticket(40, 0x7E);
  Append16(b, ticket.size());
  b.insert(b.end(), ticket.begin(), ticket.end());
  return Handshake(4, b);
}

// A stored TLS 1.2 session of the suite the scripted server picks.
void KeepSession(TTlSSLClient& client, const TBytes& sessionId) {
  TTlSSLSessionInfo session;
  session.Protocol = TTlSSLProtocol::spTls12;
  session.CipherAlgorithm = TTlSSLCipherAlgorithm::caRSA_AES_128_GCM_SHA256;
  session.SessionID = sessionId;
  session.SetMasterSecret(TBytes(48, 0x11));
  session.SetInitialized(true);
  client.SecurityOptions().SetUseSecureSessionResumption(true);
  client.AssignSession(&session);
}

TEST(TlSessionTicketTest, Tls12TicketNeedsTheServersSessionTicketExtension) {
  const TBytes sessionId(32, 0x33);
  const TBytes acknowledged = {0x00, 0x23, 0x00, 0x00};  // session_ticket, empty
  struct TCase {
    const char* Name;
    bool Resumed;        // the client offers a stored session
    bool OffersTickets;  // UseSecureSessionResumption on a new session
    bool Acknowledged;   // the ServerHello carries session_ticket
    TTlErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"full handshake, ticket not offered", false, false, false, TTlErrorCode::seSessionTicketDenied},
      {"full handshake, offered but not acknowledged", false, true, false, TTlErrorCode::seSessionTicketDenied},
      {"resumed, not acknowledged", true, true, false, TTlErrorCode::seSessionTicketDenied},
      // Taken; the scripted server then closes instead of sending ChangeCipherSpec.
      {"resumed, acknowledged", true, true, true, TTlErrorCode::seConnectionClosed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto setup = [&](TTlSSLClient& client) {
      if (c.Resumed) {
        KeepSession(client, sessionId);
      } else {
        client.SecurityOptions().SetUseSecureSessionResumption(c.OffersTickets);
      }
    };
    const auto script = [&](int fd, const TBytes&) {
      const TBytes hello = ServerHello12(c.Resumed ? sessionId : TBytes{}, c.Acknowledged ? acknowledged : TBytes{});
      if (c.Resumed) {
        TBytes flight = hello;
        const TBytes ticket = NewSessionTicket12();
        flight.insert(flight.end(), ticket.begin(), ticket.end());
        test::Send(fd, Record(22, flight));
        return;
      }
      TBytes flight = hello;
      for (const TBytes& m : {Handshake(11, test::LeafRsaCertificateBody()), Handshake(14, {})})
        flight.insert(flight.end(), m.begin(), m.end());
      test::Send(fd, Record(22, flight));
      // The client's ClientKeyExchange, ChangeCipherSpec and Finished, then the ticket.
      (void)test::ReadSome(fd, 500);
      test::Send(fd, Record(22, NewSessionTicket12()));
    };
    const test::THostileOutcome o = test::RunAgainstHostilePeer(setup, script);
    EXPECT_EQ(o.Code, c.Code) << o.Message;
    if (c.Code == TTlErrorCode::seSessionTicketDenied) {
      EXPECT_EQ(o.Message, "Session Ticket extension is denied");
    }
  }
}

}  // namespace
}  // namespace orv
