// Validity times as the check reads them: leaves (and one intermediate) whose notBefore or
// notAfter is written in every way a CA can get RFC 5280's UTCTime (YYMMDDHHMMSSZ) or
// GeneralizedTime (YYYYMMDDHHMMSSZ) wrong, or right at the edges, made here with libcrypto,
// presented by a real `openssl s_server` and checked by the engine; each row is judged by
// `openssl verify -x509_strict -purpose sslserver` too. A time that does not parse strictly
// makes its certificate malformed, which the check reports as a chain error naming the
// certificate; a date that parses is a date, whatever its value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/Core.CertChecker.h"
#include "tests/engine/LibcryptoPki.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

constexpr int32_t kTimeout = 5;  // seconds

struct TTimeCase {
  const char* Name;
  test::TRawTime NotBefore;
  test::TRawTime NotAfter;
  TCertStatus Status;
  bool InIntermediate;  // the times are the intermediate's; the leaf's are sound
};

class CertTimesInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The date-time value 0 is 1899-12-30 00:00 local time: UTC here, so that a notAfter of
    // 1899-12-30T00:00:00Z is that value.
    tzset();
    FPki.Make("root", test::TCertSpec().Named("Times Root").AsCA());
    FreeCryptoAPIStorages();
  }
  void TearDown() override {
    FreeCryptoAPIStorages();
    FTz.reset();
    tzset();
  }

  std::unique_ptr<test::TScopedEnv> FTz = std::make_unique<test::TScopedEnv>("TZ", "UTC");
  test::TTempDir FTemp;
  test::TLibcryptoPki FPki{FTemp.Path()};
  test::TScopedEnv FRoots{"SSL_CERT_FILE", (FTemp.Path() / "root.pem").c_str()};
};

TEST_F(CertTimesInteropTest, TimesParseStrictlyAndADateIsNeverNoDate) {
  using S = TCertStatus;
  using test::GeneralizedTime;
  using test::UtcTime;
  const test::TRawTime start = UtcTime("200101000000Z");
  const test::TRawTime end = UtcTime("491231235959Z");
  const TTimeCase cases[] = {
      {"UTCTime notAfter 2049-12-31 23:59:59", start, end, S::csOK, false},
      {"GeneralizedTime notAfter 2050-12-31 23:59:59", start, GeneralizedTime("20501231235959Z"), S::csOK, false},
      {"29 February of a leap year", start, UtcTime("480229235959Z"), S::csOK, false},
      {"a colon for a digit of the year", start, UtcTime("3:1231235959Z"), S::csChainError, false},
      {"month 13", start, UtcTime("491331235959Z"), S::csChainError, false},
      {"month 00", start, UtcTime("490031235959Z"), S::csChainError, false},
      {"day 00", start, UtcTime("491200235959Z"), S::csChainError, false},
      {"31 April", start, UtcTime("490431235959Z"), S::csChainError, false},
      {"29 February of a common year", start, UtcTime("490229235959Z"), S::csChainError, false},
      {"hour 24", start, UtcTime("491231245959Z"), S::csChainError, false},
      {"minute 60", start, UtcTime("491231236059Z"), S::csChainError, false},
      {"second 60 (a leap second)", start, UtcTime("491231235960Z"), S::csChainError, false},
      {"no Z", start, UtcTime("4912312359590"), S::csChainError, false},
      {"no seconds", start, UtcTime("4912312359Z"), S::csChainError, false},
      {"an offset instead of Z", start, UtcTime("491231235959+0000"), S::csChainError, false},
      {"fractional seconds", start, GeneralizedTime("20501231235959.5Z"), S::csChainError, false},
      {"a blank for a digit of the month", start, GeneralizedTime("2050 231235959Z"), S::csChainError, false},
      {"year 0000", start, GeneralizedTime("00001231235959Z"), S::csChainError, false},
      {"a colon in notBefore", UtcTime("2:0101000000Z"), end, S::csChainError, false},
      {"notAfter 1899-12-30 00:00:00, the date-time value 0", start, GeneralizedTime("18991230000000Z"), S::csExpired,
       false},
      {"notAfter 1899-12-30 00:00:01", start, GeneralizedTime("18991230000001Z"), S::csExpired, false},
      {"notBefore 1899-12-30 00:00:00", GeneralizedTime("18991230000000Z"), end, S::csOK, false},
      {"an intermediate whose notAfter has a colon", start, UtcTime("3:1231235959Z"), S::csChainError, true},
  };
  int row = 0;
  for (const TTimeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string leaf = "leaf" + std::to_string(++row);
    std::string issuer = "root", untrusted;
    if (c.InIntermediate) {
      issuer = "inter" + std::to_string(row);
      untrusted =
          FPki.Make(issuer, test::TCertSpec().Named("Times CA").IssuedBy("root").AsCA().Valid(c.NotBefore, c.NotAfter));
      FPki.Make(leaf, test::TCertSpec().IssuedBy(issuer));
    } else {
      FPki.Make(leaf, test::TCertSpec().IssuedBy("root").Valid(c.NotBefore, c.NotAfter));
    }
    std::vector<std::string> args = {"-cert", FPki.Path(leaf + ".pem"), "-key", FPki.Path(leaf + ".key"), "-quiet"};
    if (!untrusted.empty()) args.insert(args.end(), {"-cert_chain", untrusted});
    const test::TOpenSSLServer server(args);
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("localhost", server.Port(), kTimeout);
    EXPECT_TRUE(r.HasCertificate) << r.ErrorMessage;
    EXPECT_EQ(static_cast<int>(r.Status), static_cast<int>(c.Status)) << r.ErrorMessage;
    if (c.Status == S::csChainError) {
      // The message names the certificate at fault.
      const std::string name = c.InIntermediate ? "\"Times CA\"" : "\"localhost\"";
      EXPECT_NE(r.ErrorMessage.find(name + " of the chain is malformed"), std::string::npos) << r.ErrorMessage;
    }
    std::string verify = "openssl verify -x509_strict -purpose sslserver -CAfile " + FPki.Path("root.pem");
    if (!untrusted.empty()) verify += " -untrusted " + untrusted;
    const bool accepted = std::system((verify + " " + FPki.Path(leaf + ".pem") + " >/dev/null 2>&1").c_str()) == 0;
    EXPECT_EQ(accepted, c.Status == S::csOK);
    std::printf("%-55s %-12s openssl %s\n", c.Name, CertStatusToStr(r.Status).c_str(),
                accepted ? "accepts" : "refuses");
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace orv
