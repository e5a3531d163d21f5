// Hosts reached over IPv6, checked as a user's hosts are: rows in the real database file,
// the worker with the real TLS client, `openssl s_server` listening on ::1 only; and a name
// with both kinds of address whose first address does not answer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/Core.CertChecker.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/EngineHomeTest.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

class Ipv6CheckInteropTest : public test::TEngineHomeTest {
protected:
  void SetUp() override {
    const std::string d = Certs.Path().string();
    (void)test::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" + d +
                           "/key.pem' -out '" + d + "/cert.pem' -days 200 -subj /CN=localhost "
                           "-addext 'subjectAltName=IP:::1,DNS:v6only.test' 2>&1");
    StartServer();
    Settings().SetInteger("TIMEOUT", 5000);
  }
  // The server on ::1, at a port of its choosing.
  void StartServer() {
    const std::string d = Certs.Path().string();
    Server.reset();
    Server = std::make_unique<test::TOpenSSLServer>(
        std::vector<std::string>{"-cert", d + "/cert.pem", "-key", d + "/key.pem", "-quiet"}, "/dev/null", "openssl",
        false, /*ipv6=*/true);
  }

  test::TTempDir Certs;
  std::unique_ptr<test::TOpenSSLServer> Server;
};

TEST_F(Ipv6CheckInteropTest, LiteralAddressesAreCheckedOverIpv6) {
  const std::string port = std::to_string(Server->Port());
  const std::string file = DB().FileName();
  test::RawExec(file, "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (1, '::1', " + port +
                          ", 0), (2, '[::1]', " + port + ", 1)");
  THostManager& m = HostManager();
  m.LoadFromDB();
  TCertCheckThread worker(m);
  worker.DoCheckCycle();
  for (int32_t i = 0; i < m.Count(); ++i) {
    const THost& host = m.Hosts(i);
    SCOPED_TRACE(host.Address);
    EXPECT_EQ(host.Status, TCertStatus::csOK) << host.ErrorMessage;
    EXPECT_EQ(host.CertInfo.TLSVersion, "TLS 1.3");
  }
  EXPECT_EQ(test::RawQuery(file, "SELECT HOST_ID, STATUS FROM CHECK_HISTORY ORDER BY HOST_ID"),
            (test::TRows{{"1", "0"}, {"2", "0"}}));
}

// A name whose only address is ::1 (the hosts file is the test's own).
TEST_F(Ipv6CheckInteropTest, NameWithOnlyAnIpv6AddressIsCheckedOverIpv6) {
  const int32_t port = Server->Port();
  const std::string seen = test::RunWithHostsFile("::1 v6only.test\n", [port] {
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("v6only.test", port, 5);
    return std::to_string(CertStatusOrdinal(r.Status)) + " " + r.CertInfo.TLSVersion + " " + r.ErrorMessage;
  });
  EXPECT_EQ(seen, "0 TLS 1.3 ");
}


// A listener on 127.0.0.1 at port whose queue of waiting connections is full, so that the
// system drops further connection requests: a connect to it neither succeeds nor fails
// until the connecting side gives up, as with a host that drops packets. Unless another
// process has that port on 127.0.0.1 already (Taken).
class TSilentIpv4Port {
public:
  explicit TSilentIpv4Port(int port) {
    sockaddr_storage s;
    const socklen_t len = test::LoopbackAddress(false, port, s);
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&s), len) != 0) {
      if (errno == EADDRINUSE) return;
      throw std::runtime_error("cannot bind 127.0.0.1");
    }
    FBound = true;
    if (::listen(FListener, 0) != 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(FFiller, reinterpret_cast<sockaddr*>(&s), len) != 0) throw std::runtime_error("cannot fill");
  }
  ~TSilentIpv4Port() {
    if (FFiller >= 0) ::close(FFiller);
    ::close(FListener);
  }
  // Another process listens at the port on 127.0.0.1 (the server reserved it on ::1 only).
  [[nodiscard]] bool Taken() const { return !FBound; }
  // Whether a further connect stays unanswered for a while.
  [[nodiscard]] static bool Silent(int port) {
    sockaddr_storage s;
    const socklen_t len = test::LoopbackAddress(false, port, s);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&s), len);
    pollfd p{fd, POLLOUT, 0};
    const bool silent = ::poll(&p, 1, 500) == 0;
    ::close(fd);
    return silent;
  }

private:
  int FListener = -1;
  int FFiller = -1;
  bool FBound = false;
};

// A name with both kinds of address whose first address (IPv4, as the check prefers it)
// does not answer: the other kind is tried within the same time-out, which the two
// attempts share, and the check reaches the server on ::1.
TEST_F(Ipv6CheckInteropTest, NameWhoseFirstAddressDoesNotAnswerIsCheckedOverTheOther) {
  // The server's port on ::1 may be another test's on 127.0.0.1: the server then moves.
  auto silent = std::make_unique<TSilentIpv4Port>(Server->Port());
  for (int moves = 0; silent->Taken(); ++moves) {
    ASSERT_LT(moves, 20) << "no port free on both addresses";
    silent.reset();
    StartServer();
    silent = std::make_unique<TSilentIpv4Port>(Server->Port());
  }
  const int32_t port = Server->Port();
  ASSERT_TRUE(TSilentIpv4Port::Silent(port)) << "connects to a full queue are answered here";
  const std::string seen = test::RunWithHostsFile("127.0.0.1 dual.test\n::1 dual.test\n", [port] {
    const auto start = std::chrono::steady_clock::now();
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("dual.test", port, 4);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r.CertInfo.TLSVersion + " [" + r.ErrorMessage + "]" + (seconds < 6 ? "" : " too late");
  });
  EXPECT_EQ(seen, "TLS 1.3 []");
}

}  // namespace
}  // namespace orv
