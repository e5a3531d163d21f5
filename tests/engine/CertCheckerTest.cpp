#include "engine/Core.CertChecker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

using CS = TTlCertificateStatus;

TEST(CertCheckerRulesTest, WildcardMatch) {
  struct Case {
    const char* Pattern;
    const char* Host;
    bool Match;
  } cases[] = {
      {"example.com", "example.com", true},
      {"Example.COM", "example.com", true},
      {"  b.c ", "B.C", true},
      {"*.b.c", "a.b.c", true},
      {"*.b.c", "b.c", false},
      {"*.b.c", "x.a.b.c", false},
      {"*.b.c", ".b.c", false},
      {"w*.b.c", "www.b.c", false},  // only a whole left-most label is a wildcard
      {"w*.b.c", "w*.b.c", true},
      {"a.*.c", "a.b.c", false},
      {"*", "anything", false},
      {"*.", "a.", false},
      {"?.b.c", "a.b.c", false},  // glob characters mean nothing
      {"[a].b.c", "a.b.c", false},
      {"", "", false},
      // A host typed fully qualified matches the name written either way; a name written
      // so matches no host typed without the dot, and a wildcard written so nothing.
      {"b.c", "b.c.", true},
      {"b.c.", "b.c.", true},
      {"B.C.", "b.c.", true},
      {"b.c.", "b.c", false},
      {"*.b.c.", "a.b.c.", false},
      {"*.b.c.", "a.b.c", false},
      // Blanks around a name are no part of it; a control character makes it name no host.
      {"b.c\x01", "b.c", false},
      {"b.c\x7f", "b.c", false},
      {"\tb.c", "b.c", false},
      {"*.b.c\x1f", "a.b.c", false},
      {"b.c", "b.c\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " vs " + c.Host);
    EXPECT_EQ(WildcardMatch(c.Pattern, c.Host), c.Match);
  }
  EXPECT_FALSE(WildcardMatch(std::string("b.c\0", 4), "b.c"));
  EXPECT_FALSE(WildcardMatch(std::string("\0b.c", 4), "b.c"));
}

TEST(CertCheckerRulesTest, HostNamesFollowTheNamesOfTheCertificate) {
  struct Case {
    const char* Name;
    std::vector<std::string> DNS;
    std::vector<std::string> IPs;  // as literals, compared as octets
    const char* CN;
    const char* Host;
    bool Match;
  } cases[] = {
      {"SAN exact, host upper case", {"app.b.c", "b.c"}, {}, "", "B.C", true},
      {"SAN wildcard", {"*.b.c"}, {}, "", "mail.b.c", true},
      {"no SAN: CN wildcard", {}, {}, "*.b.c", "mail.b.c", true},
      {"DNS SANs present: CN not consulted", {"other.example"}, {}, "mail.b.c", "mail.b.c", false},
      {"IP host against IP SAN", {"example.com"}, {"10.0.0.1"}, "", "10.0.0.1", true},
      {"IP host never against a DNS SAN holding its text", {"10.0.0.1"}, {"192.0.2.7"}, "", "10.0.0.1", false},
      // The common name never stands for an address, even as its one canonical text.
      {"IP host against its canonical text as CN", {}, {}, "10.0.0.1", "10.0.0.1", false},
      {"IP host spelled otherwise, canonical CN", {}, {}, "127.0.0.1", "127.000.000.001", false},
      {"CN with leading zeros", {}, {}, "10.000.0.1", "10.0.0.1", false},
      {"hexadecimal host against its own text as CN", {}, {}, "0x7f.0.0.1", "0x7f.0.0.1", false},
      {"IPv6 CN uncompressed", {}, {}, "0:0:0:0:0:0:0:1", "::1", false},
      {"IPv6 CN upper case", {}, {}, "2001:DB8::1", "2001:db8::1", false},
      {"IPv6 canonical CN, host in brackets", {}, {}, "2001:db8::1", "[2001:DB8::1]", false},
      // A wildcard never stands directly under a suffix of the list's ICANN section; under
      // one of its private section the suffix's owner may hold it.
      {"wildcard over a public suffix", {"*.co.uk"}, {}, "", "foo.co.uk", false},
      {"wildcard over a top-level domain", {"*.com"}, {}, "", "foo.com", false},
      {"wildcard over a private suffix", {"*.github.io"}, {}, "", "x.github.io", true},
      {"wildcard over a private suffix under com", {"*.herokuapp.com"}, {}, "", "app.herokuapp.com", true},
      {"wildcard over a private suffix, three labels", {"*.s3.amazonaws.com"}, {}, "", "b.s3.amazonaws.com", true},
      {"wildcard over a registrable domain", {"*.foo.co.uk"}, {}, "", "www.foo.co.uk", true},
      // A host written fully qualified is the same host.
      {"host with an ending dot", {"www.example.com"}, {}, "", "www.example.com.", true},
      {"host with an ending dot, wildcard", {"*.example.com"}, {}, "", "www.example.com.", true},
      {"host with an ending dot, common name", {}, {}, "www.example.com", "www.example.com.", true},
      {"host with two ending dots", {"www.example.com"}, {}, "", "www.example.com..", false},
      {"IPv6 compared as octets", {}, {"2001:db8::1"}, "", "2001:0db8:0:0::1", true},
      {"IPv6 loopback in brackets", {}, {"::1"}, "", "[::1]", true},
      {"IPv4 host against an IPv6 SAN", {}, {"::ffff:127.0.0.1"}, "", "127.0.0.1", false},
      {"IP SAN does not match a name host", {}, {"192.0.2.7"}, "", "example.com", false},
      {"IP SAN present: CN not consulted", {}, {"192.0.2.7"}, "example.com", "example.com", false},
      {"blanks around the host", {"x.y"}, {}, "", " x.y ", true},
      {"blanks around the name", {" x.y "}, {}, "", "x.y", true},
      {"a control character in the only SAN", {"x.y\x01"}, {}, "", "x.y", false},
      {"a control character in the CN", {}, {}, "x.y\x01", "x.y", false},
      {"a control character in an address CN", {}, {}, "10.0.0.1\x01", "10.0.0.1", false},
      {"nothing at all", {}, {}, "", "example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCertificateInfo info;
    info.SANDNSNames = c.DNS;
    for (const std::string& ip : c.IPs) info.SANIPAddresses.push_back(IPLiteralOctets(ip));
    info.SubjectCN = c.CN;
    EXPECT_EQ(MatchesHostName(info, c.Host), c.Match);
  }
  // A subject without a common name shows its display name in its place, which names no
  // host.
  TCertificateInfo info;
  info.SubjectCN = "www.example.com";
  info.SubjectCNIsDisplayName = true;
  EXPECT_FALSE(MatchesHostName(info, "www.example.com"));
}

TEST(CertCheckerRulesTest, CommaTextRoundTrip) {
  const std::vector<std::string> items = {"a.b", "with space", "q\"uote", "com,ma", "plain"};
  const std::string text = JoinCommaText(items);
  EXPECT_EQ(text, "a.b,\"with space\",\"q\"\"uote\",\"com,ma\",plain");
  EXPECT_EQ(SplitCommaText(text), items);
  EXPECT_TRUE(SplitCommaText("").empty());
}

class CertCheckerStatusTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetClockForTesting([] { return EncodeDateTime(2026, 6, 1, 12); });
  }
  void TearDown() override { SetClockForTesting({}); }
  static TCertificateInfo Info(double daysLeft, double daysSinceStart = 100) {
    TCertificateInfo i;
    i.SANDNSNames = {"example.com"};
    i.NotAfter = daysLeft == 0 ? 0 : Now() + daysLeft;
    i.NotBefore = Now() - daysSinceStart;
    return i;
  }
};

TEST_F(CertCheckerStatusTest, DetermineStatusRules) {
  struct Case {
    const char* Name;
    TCertificateInfo Info;
    TTlCertificateStatusSet Errors;
    const char* Host;
    TCertStatus Status;
    std::vector<TCertPathFault> Faults = {};
  } cases[] = {
      {"healthy", Info(200), {}, "example.com", TCertStatus::csOK},
      {"31 days", Info(31.5), {}, "example.com", TCertStatus::csOK},
      {"30 days", Info(30.5), {}, "example.com", TCertStatus::csExpiring},
      {"no expiry date", Info(0), {}, "example.com", TCertStatus::csOK},
      {"expired wins over untrusted", Info(-1), {CS::csUntrustedRoot}, "example.com", TCertStatus::csExpired},
      {"untrusted root", Info(200), {CS::csUntrustedRoot}, "example.com", TCertStatus::csChainError},
      {"bad signature", Info(200), {CS::csInvalidSignature}, "example.com", TCertStatus::csChainError},
      {"bad constraints", Info(200), {CS::csInvalidBasicConstraints}, "example.com", TCertStatus::csChainError},
      {"other findings do not count", Info(200), {CS::csInvalidKeyUsage, CS::csInsecureSignature}, "example.com",
       TCertStatus::csOK},
      {"not yet valid", Info(200, -2), {}, "example.com", TCertStatus::csChainError},
      {"chain error before mismatch", Info(200), {CS::csUntrustedRoot}, "other.org", TCertStatus::csChainError},
      {"mismatch", Info(200), {}, "other.org", TCertStatus::csMismatch},
      // A chain that clients refuse is broken, whichever certificate is at fault; an
      // expired anchor and the leaf's own key usage only report.
      {"a fault of the chain", Info(200), {CS::csExpired}, "example.com", TCertStatus::csChainError,
       {{TTlPathFaultKind::pfNotValidNow, "Orvanta CA", "expired"}}},
      {"a weak signature in the chain", Info(200), {CS::csInsecureSignature}, "example.com", TCertStatus::csChainError,
       {{TTlPathFaultKind::pfWeakSignature, "Orvanta CA", "sha1WithRSAEncryption"}}},
      {"fault before mismatch", Info(200), {}, "other.org", TCertStatus::csChainError,
       {{TTlPathFaultKind::pfNotForServers, "example.com", ""}}},
      {"expired wins over a fault", Info(-1), {}, "example.com", TCertStatus::csExpired,
       {{TTlPathFaultKind::pfIssuerCannotSign, "Orvanta CA", ""}}},
      {"an expired anchor only reports", Info(200), {CS::csExpired}, "example.com", TCertStatus::csOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DetermineStatus(c.Info, c.Errors, c.Host, c.Faults), c.Status);
  }
}

// The one rule a stored host meets before the check looks anything up, as the host dialogs and
// Import Hosts meet it: the address's fault comes first, then the port's; a web address names
// the host and port the user meant, in the form a list line takes and apart for the dialog.
TEST(CertCheckerRulesTest, TheHostRuleJudgesAddressAndPortAsTheDialogsDo) {
  using AF = THostAddressFault;
  using PF = THostPortFault;
  const struct {
    std::string Address;
    std::optional<int64_t> Port;
    AF AddressFault;
    PF PortFault;
    const char* NotChecked;  // the check's message, "" when it checks
  } cases[] = {
      {"example.com", 443, AF::hafNone, PF::hpfNone, ""},
      {"[2001:db8::1]", 8443, AF::hafNone, PF::hpfNone, ""},
      {"example.com", 1, AF::hafNone, PF::hpfNone, ""},
      {"example.com", 65535, AF::hafNone, PF::hpfNone, ""},
      {std::string("127.0.0.1\0.evil.example", 22), 443, AF::hafNotHostName, PF::hpfNone,
       "Host address is not a host name; the host is not checked"},
      {std::string("localhost\0.example.com", 22), 443, AF::hafNotHostName, PF::hpfNone,
       "Host address is not a host name; the host is not checked"},
      {std::string("localhost\0", 10), 443, AF::hafNotHostName, PF::hpfNone,
       "Host address is not a host name; the host is not checked"},
      {"exa mple.com", 443, AF::hafNotHostName, PF::hpfNone,
       "Host address is not a host name; the host is not checked"},
      {"local\nhost", 443, AF::hafNotHostName, PF::hpfNone, "Host address is not a host name; the host is not checked"},
      {"https://127.0.0.1:18443/", 443, AF::hafWebAddress, PF::hpfNone,
       "Host address is a web address; the host is not checked"},
      {"", 443, AF::hafEmpty, PF::hpfNone, "Host address is empty; the host is not checked"},
      {"example.com", 0, AF::hafNone, PF::hpfOutOfRange, "Port 0 is outside 1-65535; the host is not checked"},
      {"example.com", 65536, AF::hafNone, PF::hpfOutOfRange, "Port 65536 is outside 1-65535; the host is not checked"},
      {"example.com", -443, AF::hafNone, PF::hpfOutOfRange, "Port -443 is outside 1-65535; the host is not checked"},
      {"example.com", std::nullopt, AF::hafNone, PF::hpfNoNumber, "No port number is stored; the host is not checked"},
      {"exa mple.com", 70000, AF::hafNotHostName, PF::hpfOutOfRange,
       "Host address is not a host name; the host is not checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NotChecked);
    const THostCheck check = CheckHost(c.Address, c.Port);
    EXPECT_EQ(check.Address.Fault, c.AddressFault);
    EXPECT_EQ(check.Port, c.PortFault);
    EXPECT_EQ(check.Checkable(), *c.NotChecked == '\0');
    EXPECT_EQ(HostNotCheckedText(check), c.NotChecked);
  }

  const struct {
    const char* Address;
    const char* ListLine;  // what a line of a host list takes
    const char* Dialog;    // the advice of a host dialog
  } web[] = {
      {"https://127.0.0.1:18443/", "a web address: write the host and port, as 127.0.0.1:18443",
       "a web address: enter 127.0.0.1 as the host address and 18443 as the port"},
      {"https://user:secret@[2001:db8::1]:8443/x?y#z", "a web address: write the host and port, as [2001:db8::1]:8443",
       "a web address: enter 2001:db8::1 as the host address and 8443 as the port"},
      {"https://example.com/", "a web address: write the host and port, as example.com",
       "a web address: enter example.com as the host address"},
      // a port the rule refuses is left out of the advice, in a list as in the dialog
      {"example.com:99999/x", "a web address: write the host and port, as example.com",
       "a web address: enter example.com as the host address"},
      // a name in brackets comes without them: brackets hold an IPv6 address alone
      {"https://[example.com]:8443/", "a web address: write the host and port, as example.com:8443",
       "a web address: enter example.com as the host address and 8443 as the port"},
      {"https://[2001:db8::1]/", "a web address: write the host and port, as [2001:db8::1]",
       "a web address: enter 2001:db8::1 as the host address"},
  };
  for (const auto& w : web) {
    SCOPED_TRACE(w.Address);
    const THostAddressCheck check = CheckHost(w.Address, 443).Address;
    ASSERT_EQ(check.Fault, AF::hafWebAddress);
    EXPECT_EQ(HostAddressFaultText(check, TAddressAdvice::aaListLine), w.ListLine);
    EXPECT_EQ(HostAddressFaultText(check, TAddressAdvice::aaHostDialog), w.Dialog);
  }
  // A web address that names no host holds no address.
  EXPECT_EQ(CheckHost("https://:8443/", 443).Address.Fault, AF::hafEmpty);
}

TEST(CertCheckerRulesTest, ConnectionFailureClassification) {
  EXPECT_EQ(ClassifyConnectionFailure("Cannot connect to server on host 'x':\r\nConnection refused."),
            TCertStatus::csUnreachable);
  EXPECT_EQ(ClassifyConnectionFailure("Network is UNREACHABLE"), TCertStatus::csUnreachable);
  EXPECT_EQ(ClassifyConnectionFailure("Unknown host 'nope.invalid'."), TCertStatus::csTLSError);
  EXPECT_EQ(ClassifyConnectionFailure("Unknown host 'connect.example'."), TCertStatus::csUnreachable);
  EXPECT_EQ(ProtocolToStr(TTlSSLProtocol::spTls12), "TLS 1.2");
  EXPECT_EQ(ProtocolToStr(static_cast<TTlSSLProtocol>(9)), "");
  EXPECT_EQ(KeyAlgorithmToStr(TTlAsymmetricAlgorithm::aaEC), "EC");
  EXPECT_EQ(KeyAlgorithmToStr(static_cast<TTlAsymmetricAlgorithm>(7)), "");
}

}  // namespace
}  // namespace orv
