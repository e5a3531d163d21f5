// What one certificate's extensions can cost a check: a leaf whose cRLDistributionPoints or
// subjectAltName holds as many empty entries as the largest certificate message takes
// (125,000 of two octets each, a 250 KB certificate), made here with libcrypto and
// presented by a real `openssl s_server`, is checked within its time-out and in memory
// proportional to the certificate (measured in a child process that runs the check), as is
// a leaf of as many URIs under a URI constraint; the same certificate sent by a scripted
// server late in the handshake ends the check by its time-out.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "tests/engine/LibcryptoPki.h"
#include "tests/support/CpuTime.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/HostilePeer.h"
#include "tests/tls/ScriptedServers.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kTimeout = 5;  // seconds
// Entries of two octets each: the certificate stays under the largest handshake message
// the client accepts (256 KiB).
constexpr int kEntries = 125000;

// What a check of one such certificate may grow the process by: a few times the
// certificate, far below what a copy of the schema per entry took (about 9 KB each, a
// gigabyte). The sanitizer's red zones and quarantine of freed blocks take more.
constexpr long kGrowthBoundKb = test::kSanitized ? 400 * 1024 : 64 * 1024;

// cRLDistributionPoints with count empty DistributionPoints.
std::vector<uint8_t> EmptyDistributionPoints(int count) {
  std::vector<uint8_t> points;
  for (int i = 0; i < count; ++i) points.insert(points.end(), {0x30, 0x00});
  return test::Der(0x30, points);
}

// nameConstraints permitting count subtrees of an empty dNSName (each of four octets): every
// one is read as any GeneralName is.
std::vector<uint8_t> EmptyDnsSubtrees(int count) {
  std::vector<uint8_t> subtrees;
  for (int i = 0; i < count; ++i) subtrees.insert(subtrees.end(), {0x30, 0x02, 0x82, 0x00});
  return test::Der(0x30, test::Der(0xa0, subtrees));
}

// subjectAltName with count empty dNSNames, then DNS:localhost.
std::vector<uint8_t> EmptyDnsNamesThenLocalhost(int count) {
  std::vector<uint8_t> names;
  for (int i = 0; i < count; ++i) names.insert(names.end(), {0x82, 0x00});
  const std::string host = "localhost";
  const std::vector<uint8_t> last = test::Der(0x82, std::vector<uint8_t>(host.begin(), host.end()));
  names.insert(names.end(), last.begin(), last.end());
  return test::Der(0x30, names);
}

long ProcStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  return -1;
}

struct TChildCheck {
  int Status = -1;
  double Seconds = 0;
  long GrowthKb = -1;  // peak resident memory during the check, beyond what was resident before
  std::string Message;
};

// Runs one check of localhost:port in a child process of its own, so that its peak memory
// is the check's alone.
TChildCheck CheckInChild(int port) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    ::close(fds[0]);
    // The peak from here on: "5" resets the high-water mark to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = ProcStatusKb("VmRSS");
    TChildCheck run;
    const auto start = Clock::now();
    {
      TCertChecker checker(nullptr, false);
      const TCertCheckResult r = checker.Check("localhost", port, kTimeout);
      run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
      run.Status = static_cast<int>(r.Status);
      run.Message = r.ErrorMessage;
    }
    run.GrowthKb = ProcStatusKb("VmHWM") - before;
    const std::string out = std::to_string(run.Status) + " " + std::to_string(run.Seconds) + " " +
                            std::to_string(run.GrowthKb) + " " + run.Message;
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  TChildCheck run;
  char message[2048] = {};
  if (std::sscanf(text.c_str(), "%d %lf %ld %2047[^\n]", &run.Status, &run.Seconds, &run.GrowthKb, message) < 3)
    throw std::runtime_error("the check's process ended without a result: " + text);
  run.Message = message;
  return run;
}

class CertDecodeBoundsInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    FPki.Make("ca", test::TCertSpec().Named("Bounds CA").AsCA());
    FreeCryptoAPIStorages();
  }
  void TearDown() override { FreeCryptoAPIStorages(); }

  test::TTempDir FTemp;
  test::TLibcryptoPki FPki{FTemp.Path()};
  test::TScopedEnv FRoots{"SSL_CERT_FILE", (FTemp.Path() / "ca.pem").c_str()};
};

TEST_F(CertDecodeBoundsInteropTest, ALeafWithAQuarterMillionOctetsOfEmptyEntriesIsCheckedInBoundedTimeAndMemory) {
  struct TCase {
    const char* Name;
    test::TRawExtension Extension;
  };
  const TCase cases[] = {
      {"125,000 empty DistributionPoints", {"2.5.29.31", EmptyDistributionPoints(kEntries)}},
      {"125,000 empty dNSNames before DNS:localhost", {"2.5.29.17", EmptyDnsNamesThenLocalhost(kEntries)}},
      {"62,500 permitted subtrees of an empty dNSName", {"2.5.29.30", EmptyDnsSubtrees(kEntries / 2)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string leaf = FPki.Make("leaf", test::TCertSpec().IssuedBy("ca").With(c.Extension));
    ASSERT_GT(FPki.DerOf("leaf").size(), 250000u);
    const test::TOpenSSLServer server({"-cert", leaf, "-key", FPki.Path("leaf.key"), "-quiet"});
    const TChildCheck run = CheckInChild(server.Port());
    // Every entry is read: the name after them matches, and the chain is sound.
    EXPECT_EQ(run.Status, static_cast<int>(TCertStatus::csOK)) << run.Message;
    EXPECT_LT(run.Seconds, kTimeout);
    EXPECT_GT(run.GrowthKb, 0);
    EXPECT_LT(run.GrowthKb, kGrowthBoundKb);
    std::printf("%s: check %.3f s, memory +%ld KB\n", c.Name, run.Seconds, run.GrowthKb);
    std::fflush(stdout);
  }
}

// A leaf with as many URIs as the largest certificate message takes (2,700 of about 90
// octets, each with a user, a port and a host of twenty labels below the permitted domain),
// then one outside it, under a root that permits URIs below one domain: every URI is taken
// apart and compared, the last one refuses the chain, and the check stays within its
// time-out and memory.
TEST_F(CertDecodeBoundsInteropTest, ALeafWithAQuarterMillionOctetsOfUrisUnderAUriConstraintIsCheckedInBoundedTime) {
  const auto text = [](uint8_t tag, const std::string& value) {
    return test::Der(tag, std::vector<uint8_t>(value.begin(), value.end()));
  };
  const std::vector<uint8_t> permitted = test::Der(0x30, test::Der(0xa0, test::Der(0x30, text(0x86, ".example.test"))));
  FPki.Make("ca", test::TCertSpec().Named("Bounds CA").AsCA().With({"2.5.29.30", permitted, true}));
  std::string host;
  for (int label = 0; label < 20; ++label) host += "ab.";
  std::vector<uint8_t> names = text(0x82, "localhost");
  for (int i = 0; i < 2700; ++i) {
    const std::vector<uint8_t> uri = text(0x86, "https://u@" + host + "example.test:443/" + std::to_string(i));
    names.insert(names.end(), uri.begin(), uri.end());
  }
  const std::vector<uint8_t> outside = text(0x86, "https://u@" + host + "example.invalid:443/");
  names.insert(names.end(), outside.begin(), outside.end());
  const std::string leaf =
      FPki.Make("leaf", test::TCertSpec().IssuedBy("ca").With({"2.5.29.17", test::Der(0x30, names)}));
  ASSERT_GT(FPki.DerOf("leaf").size(), 240000u);
  const test::TOpenSSLServer server({"-cert", leaf, "-key", FPki.Path("leaf.key"), "-quiet"});
  const TChildCheck run = CheckInChild(server.Port());
  EXPECT_EQ(run.Status, static_cast<int>(TCertStatus::csChainError)) << run.Message;
  EXPECT_NE(run.Message.find("\"localhost\" is outside the name constraints"), std::string::npos) << run.Message;
  EXPECT_LT(run.Seconds, kTimeout);
  EXPECT_LT(run.GrowthKb, kGrowthBoundKb);
  std::printf("2,701 URIs under a URI constraint: check %.3f s, memory +%ld KB\n", run.Seconds, run.GrowthKb);
  std::fflush(stdout);
}

// The server says hello at once and sends its certificate 4.5 s later, half a second before
// the check's time-out, and then no more: what the check does with it, the decoding of its
// extensions included, and the wait for the rest of the handshake end by the time-out.
TEST_F(CertDecodeBoundsInteropTest, ACertificateSentLateEndsTheCheckByItsTimeOut) {
  // RSA, for the suite of the scripted server (RSA key exchange).
  FPki.Make("leaf",
            test::TCertSpec().IssuedBy("ca").WithRsaKey().With({"2.5.29.31", EmptyDistributionPoints(kEntries)}));
  const std::vector<uint8_t> der = FPki.DerOf("leaf");
  TBytes list, body;
  test::Append24(list, der.size());
  list.insert(list.end(), der.begin(), der.end());
  test::Append24(body, list.size());
  body.insert(body.end(), list.begin(), list.end());
  test::THostilePeer peer(
      [&](int fd, const TBytes&) {
        test::SendFlight(fd, test::ServerHello({}, test::kRsaAes128Gcm, {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        test::SendFlight(fd, test::Concat({test::Handshake(11, body), test::Handshake(14, {})}));
      },
      (kTimeout + 5) * 1000);
  TCertChecker checker(nullptr, false);
  const auto start = Clock::now();
  const TCertCheckResult r = checker.Check("127.0.0.1", peer.Port(), kTimeout);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_NE(r.Status, TCertStatus::csOK) << "the server never finished its handshake";
  EXPECT_LT(seconds, kTimeout + 1.5) << r.ErrorMessage;
  std::printf("certificate sent at 4.5 s: check ended at %.3f s (%s)\n", seconds, r.ErrorMessage.c_str());
  std::fflush(stdout);
}

// Decoding looks at the check's deadline: once the time is up, reading the extensions of
// that certificate ends with the time-out, each time it is tried, and not as extensions
// that do not decode; with time left it decodes them all.
TEST_F(CertDecodeBoundsInteropTest, DecodingEndsWithTheChecksDeadline) {
  FPki.Make("leaf", test::TCertSpec().IssuedBy("ca").With({"2.5.29.31", EmptyDistributionPoints(kEntries)}));
  const std::vector<uint8_t> der = FPki.DerOf("leaf");
  TTlCertificate late;
  size_t position = 0;
  late.ImportFrom(der, position);
  {
    TTlWorkBudgetScope check(kTlMaxCheckWork);
    check.Budget().SetDeadline(Clock::now() - std::chrono::milliseconds(1));
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        (void)late.GetExtensions();
        ADD_FAILURE() << "decoded after the deadline";
      } catch (const ETlError& e) {
        EXPECT_EQ(e.ErrorCode, TTlErrorCode::seTimeoutSession) << e.Message;
      }
    }
  }
  TTlWorkBudgetScope check(kTlMaxCheckWork);
  check.Budget().SetDeadline(Clock::now() + std::chrono::seconds(kTimeout));
  const auto* points = late.GetExtensions().FindExtensionByClass<TTlCertCRLDistributionPointsExtension>();
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->CRLDistributionPoints->Count(), kEntries);
}

// The store of trusted roots serves every check: when a check whose time is up is the first
// to ask for it, it is still read whole, not cut off by that check's deadline.
TEST_F(CertDecodeBoundsInteropTest, TheSharedRootStoreIsReadWholeAfterACheckRanOutOfTime) {
  FPki.Make("other", test::TCertSpec().Named("Bounds Other CA").AsCA());
  std::ofstream(FTemp.Path() / "ca.pem", std::ios::app) << test::ReadFile(FTemp.Path() / "other.pem");
  FreeCryptoAPIStorages();
  int32_t count = 0;
  {
    TTlWorkBudgetScope check(kTlMaxCheckWork);
    check.Budget().SetDeadline(Clock::now() - std::chrono::milliseconds(1));
    count = GetGlobalRootStorage().GetCertificates()->GetCount();
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace orv
