// The engine's check where the user meets chain validation and the host-name check: real
// `openssl s_server` peers presenting the strict-validation PKI (tests/tls/fixtures/strict,
// its roots as the system store, at its clock), and a scripted peer for a certificate no
// real server can present. Valid chains must come out OK, forged or out-of-policy ones
// must not, and hostile sizes must end within the check's time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/HostilePeer.h"
#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kTimeout = 10;  // seconds, as the engine's default check

struct TServedCase {
  const char* Name;
  const char* Leaf;
  std::vector<std::string> Chain;
  const char* Host;
  TCertStatus Status;
};

class CertChainCheckInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    FreeCryptoAPIStorages();
    CreateCryptoAPIStorages();
  }
  void TearDown() override { FreeCryptoAPIStorages(); }

  // A server presenting leaf (with its key) and the chain certificates after it.
  std::unique_ptr<test::TOpenSSLServer> Serve(const std::string& leaf, const std::vector<std::string>& chain) {
    const fs::path dir = test::StrictDir();
    std::vector<std::string> args = {"-cert", (dir / (leaf + ".pem")).string(), "-key",
                                     (dir / (leaf + ".key")).string(), "-quiet"};
    if (!chain.empty()) {
      const fs::path file = FTemp.Path() / (leaf + "-chain.pem");
      std::ofstream out(file);
      for (const std::string& c : chain) out << test::ReadFile(dir / (c + ".pem"));
      args.insert(args.end(), {"-cert_chain", file.string()});
    }
    return std::make_unique<test::TOpenSSLServer>(args);
  }

  // Each case's server checked by a fresh checker, as the worker does.
  void ExpectStatuses(const std::vector<TServedCase>& cases) {
    for (const TServedCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const auto server = Serve(c.Leaf, c.Chain);
      TCertChecker checker(nullptr, false);
      const TCertCheckResult r = checker.Check(c.Host, server->Port(), kTimeout);
      EXPECT_TRUE(r.HasCertificate) << r.ErrorMessage;
      EXPECT_EQ(r.Status, c.Status) << r.ErrorMessage;
    }
  }

  test::TTempDir FTemp;
  test::TScopedEnv FRoots{"SSL_CERT_FILE", (test::StrictDir() / "roots.pem").c_str()};
  test::TScopedUTCClock FClock{test::PkiNowUTC()};
};

// Valid server chains that a stricter or narrower reading reported as broken.
TEST_F(CertChainCheckInteropTest, ValidChainsAreOK) {
  ExpectStatuses({
                     {"stored intermediate, its root sent too", "leaf-anchored", {"anchored", "hidden"}, "localhost",
                      TCertStatus::csOK},
                     {"CAs certifying each other in a loop, the way out sent last", "leaf-loop",
                      {"y-by-x", "x-by-z", "z-by-y", "z-by-root"}, "localhost", TCertStatus::csOK},
                     {"a CA certificate as the server's own", "leaf-is-ca", {"pl0"}, "localhost", TCertStatus::csOK},
                     {"name constraints in the server's certificate, which constrain nothing below it",
                      "leaf-nc-ee", {}, "localhost", TCertStatus::csOK},
                 });
}

// Chains and names that must not pass.
TEST_F(CertChainCheckInteropTest, ForgedAndOutOfPolicyChainsFail) {
  ExpectStatuses({
          {"dotless common name outside the CA's DNS constraints", "leaf-cn-localhost", {"nc-good"}, "localhost",
           TCertStatus::csChainError},
          {"address common name with leading zeros", "leaf-cn-ip-zeros", {}, "127.0.0.1", TCertStatus::csMismatch},
          {"signature algorithm changed outside the signed part", "leaf-sigalg-outer", {}, "localhost",
           TCertStatus::csChainError},
          {"signature algorithm changed inside the signed part", "leaf-sigalg-inner", {}, "localhost",
           TCertStatus::csChainError},
          {"unknown critical extension in the trusted root", "leaf-critical-root", {}, "localhost",
           TCertStatus::csChainError},
          {"address host, the address's canonical text as the only name, in the common name", "leaf-cn-ip-root", {},
           "127.0.0.1", TCertStatus::csMismatch},
          {"keyCertSign in the server's certificate", "leaf-certsign", {}, "localhost", TCertStatus::csChainError},
          {"CA key on an explicitly given curve", "leaf-explicit", {"explicit"}, "localhost",
           TCertStatus::csChainError},
      });
}

// A wildcard never covers a public suffix of the ICANN section; one of the private section
// (github.io) is its owner's to cover. The names resolve to the test server through a
// hosts file of the test's own.
TEST_F(CertChainCheckInteropTest, WildcardsStopAtPublicSuffixes) {
  const auto server = Serve("leaf-wildcards", {});
  const int32_t port = server->Port();
  const std::string seen = test::RunWithHostsFile(
      "127.0.0.1 foo.co.uk x.github.io foo.com a.example.test\n", [port] {
        std::string out;
        for (const char* host : {"foo.co.uk", "x.github.io", "foo.com", "a.example.test"}) {
          TCertChecker checker(nullptr, false);
          const TCertCheckResult r = checker.Check(host, port, kTimeout);
          out += std::string(host) + "=" + std::to_string(static_cast<int>(r.Status)) + " ";
        }
        return out;
      });
  const auto text = [](const char* host, TCertStatus status) {
    return std::string(host) + "=" + std::to_string(static_cast<int>(status)) + " ";
  };
  EXPECT_EQ(seen, text("foo.co.uk", TCertStatus::csMismatch) + text("x.github.io", TCertStatus::csOK) +
                      text("foo.com", TCertStatus::csMismatch) + text("a.example.test", TCertStatus::csOK));
}

// Fifty intermediates of the right subject with 12288-bit keys and 4096-bit exponents sent
// before the real one: their keys are refused as soon as the check reads them, and the
// check ends well within its time-out as a TLS error that names the refused key.
TEST_F(CertChainCheckInteropTest, DecoysWithLargeKeysEndWithinTheTimeout) {
  const auto server = Serve("leaf-decoyed", {"decoys-12288", "decoyed"});
  TCertChecker checker(nullptr, false);
  const auto start = Clock::now();
  const TCertCheckResult r = checker.Check("localhost", server->Port(), kTimeout);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(r.Status, TCertStatus::csTLSError);
  EXPECT_NE(r.ErrorMessage.find("4096 bits"), std::string::npos) << r.ErrorMessage;
  EXPECT_LT(seconds, kTimeout);
}

// The check of a scripted TLS 1.2 peer that answers the ClientHello with a ServerHello
// (suite) and a Certificate message of ders, then keeps the connection until the client
// ends it or, with closeAfter, closes it at once (so that the check ends right after the
// certificates are processed). seconds: how long the check took.
TCertCheckResult CheckScriptedPeer(const std::vector<TBytes>& ders, uint16_t suite, bool closeAfter, int32_t timeout,
                                   double& seconds) {
  TBytes list, body;
  for (const TBytes& der : ders) {
    test::Append24(list, der.size());
    list.insert(list.end(), der.begin(), der.end());
  }
  test::Append24(body, list.size());
  body.insert(body.end(), list.begin(), list.end());
  test::TLoopbackListener listener;
  std::thread peer([&] {
    const int fd = listener.Accept();
    if (fd < 0) return;
    // The ClientHello's record, whole.
    (void)test::ReadSome(fd, 5000, [](const TBytes& in) {
      return in.size() >= 5 && in.size() >= 5 + static_cast<size_t>(in[3] << 8 | in[4]);
    });
    TBytes flight = test::ServerHelloMessage(TBytes(32, 0x42), {}, suite, {});
    const TBytes certificate = test::Handshake(11, body);
    flight.insert(flight.end(), certificate.begin(), certificate.end());
    test::SendFlight(fd, flight);
    if (!closeAfter) (void)test::ReadSome(fd, 1000 * (timeout + 5));
    ::close(fd);
  });
  TCertChecker checker(nullptr, false);
  const auto start = Clock::now();
  TCertCheckResult r = checker.Check("127.0.0.1", listener.Port(), timeout);
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  return r;
}

std::vector<TBytes> FixtureDers(const std::vector<std::string>& names, const fs::path& dir) {
  std::vector<TBytes> out;
  for (const std::string& name : names)
    for (const auto& certificate : test::LoadPkiBundle(name, dir)) out.push_back(certificate->GetRawData());
  return out;
}

// A self-signed leaf with a 32768-bit modulus and exponent, which no server program will
// present, sent by a scripted peer in a TLS 1.2 handshake: its key is refused when the
// certificate is read, and the check ends at once as a TLS error.
TEST_F(CertChainCheckInteropTest, AHugeKeyIsRefusedAtOnce) {
  double seconds = 0;
  const TCertCheckResult r = CheckScriptedPeer(FixtureDers({"self-32768"}, test::StrictDir()), 0xC02F, false,
                                               kTimeout, seconds);
  EXPECT_EQ(r.Status, TCertStatus::csTLSError);
  EXPECT_NE(r.ErrorMessage.find("32768"), std::string::npos) << r.ErrorMessage;
  EXPECT_LT(seconds, kTimeout);
}

// Chains whose verification would take seconds to minutes, sent by a scripted peer with
// the roots of the hostile fixtures as the system store: keys on explicitly given curves
// (refused before any arithmetic, the fallback walk and the self-signed test included),
// CAs with 16384-bit DSA keys and sixty sect571r1 decoys (their cost taken from the
// check's budget). Each check, with a 5-second time-out, ends well within it plus a
// second and a half, and none is OK.
TEST_F(CertChainCheckInteropTest, ExpensiveChainsEndWithinTheTimeout) {
  const test::TScopedEnv roots("SSL_CERT_FILE", (test::HostileDir() / "roots.pem").c_str());
  FreeCryptoAPIStorages();
  CreateCryptoAPIStorages();
  constexpr int32_t kHostileTimeout = 5;
  const struct {
    const char* Name;
    std::vector<std::string> Sent;
  } rows[] = {
      {"leaf and nine CAs on explicit GF(2^4093) curves", {"chain-f2m-4093"}},
      {"leaf and nine CAs on explicit 4096-bit prime curves", {"chain-fp-4096"}},
      {"lone self-issued certificate on an explicit GF(2^4093) curve", {"self-f2m-4093"}},
      {"leaf under nine CAs with 16384-bit DSA keys", {"chain-dsa-16384"}},
      {"sixty sect571r1 decoys before the real intermediate", {"leaf-decoyed", "decoys-sect571", "decoyed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    double seconds = 0;
    const TCertCheckResult r =
        CheckScriptedPeer(FixtureDers(row.Sent, test::HostileDir()), 0xC02B, true, kHostileTimeout, seconds);
    EXPECT_NE(r.Status, TCertStatus::csOK) << r.ErrorMessage;
    EXPECT_LT(seconds, kHostileTimeout + 1.5) << r.ErrorMessage;
  }
}

}  // namespace
}  // namespace orv
