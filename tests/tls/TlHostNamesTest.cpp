#include "tls/certificates/TlHostNames.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// What the system's resolver connects to for a numeric host, by getaddrinfo itself; empty
// when it takes the text for a name.
TBytes ResolverOctets(const std::string& host) {
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(bare.c_str(), nullptr, &hints, &found) != 0) return {};
  TBytes out;
  if (found->ai_family == AF_INET) {
    const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
    out.assign(a, a + 4);
  } else if (found->ai_family == AF_INET6) {
    const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr);
    out.assign(a, a + 16);
  }
  freeaddrinfo(found);
  return out;
}

// Every numeric spelling the resolver takes is an address host, and the same address.
TEST(TlHostNamesTest, HostAddressesAreWhatTheResolverConnectsTo) {
  const std::vector<std::string> hosts = {
      "127.0.0.1", "127.000.000.001", "0x7f.0.0.1", "0177.0.0.1", "2130706433", "127.1", "::1", "[::1]",
      "0:0:0:0:0:0:0:1", "2001:DB8::1", "::ffff:127.0.0.1", "localhost", "example.com", "127.0.0.1 x",
      "127.0.0.1.", "1.2.3.4.5", "", "[]", "0x100000000"};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    EXPECT_EQ(HostAddressOctets(host), ResolverOctets(host));
  }
  EXPECT_EQ(HostAddressOctets("0x7f.0.0.1"), HostAddressOctets("127.0.0.1"));
}

// The canonical text against Python's ipaddress (RFC 5952 compression, lower case, no
// leading zeros; dotted decimal), and back: only that text names the address.
TEST(TlHostNamesTest, CanonicalTextIsTheOneSpellingOfAnAddress) {
  const std::vector<std::string> addresses = {
      "127.0.0.1", "10.0.0.255", "0.0.0.0", "::1", "::", "2001:DB8::1", "2001:db8:0:0:1:0:0:1", "2001:db8::0:1",
      "2001:0db8:0000:0000:0000:0000:0002:0001", "2001:db8:0:1:1:1:1:1", "1:0:0:2:0:0:0:3", "fe80::1:0:0:0"};
  std::string script = "import ipaddress\n";
  for (const std::string& a : addresses) script += "print(ipaddress.ip_address('" + a + "').compressed)\n";
  test::TTempDir dir;
  std::ofstream(dir.Path() / "canonical.py") << script;
  const std::vector<std::string> expected =
      SplitString(Trim(test::RunCommand(test::kPython + " '" + (dir.Path() / "canonical.py").string() + "'")), '\n');
  ASSERT_EQ(expected.size(), addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    const TBytes octets = HostAddressOctets(addresses[i]);
    EXPECT_EQ(CanonicalAddressText(octets), expected[i]);
    EXPECT_EQ(CanonicalAddressOctets(expected[i]), octets);
    EXPECT_EQ(CanonicalAddressOctets(addresses[i]).empty(), addresses[i] != expected[i]);
  }
  // RFC 5952 section 5: an IPv4-mapped address ends in dotted decimal.
  EXPECT_EQ(CanonicalAddressText(HostAddressOctets("::ffff:c000:201")), "::ffff:192.0.2.1");
  for (const char* other : {"127.000.000.001", "0x7f.0.0.1", "2130706433", "127.1", "[::1]", "0:0::1", "::FFFF:1.2.3.4",
                            " 127.0.0.1", "localhost", ""}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(CanonicalAddressOctets(other).empty());
  }
}

// The ICANN section of the system's public suffix list decides: listed suffixes, their
// wildcard rules and exceptions, and unlisted single labels; suffixes of the private
// section (hosting platforms) are not public suffixes here.
TEST(TlHostNamesTest, PublicSuffixesComeFromTheSystemList) {
  const struct {
    const char* Domain;
    bool Suffix;
  } rows[] = {
      {"com", true},          {"COM", true},           {"co.uk", true},          {"io", true},
      {"github.io", false},   {"herokuapp.com", false}, {"azurewebsites.net", false}, {"cloudfront.net", false},
      {"appspot.com", false}, {"netlify.app", false},  {"s3.amazonaws.com", false}, {"pages.dev", false},
      {"example.com", false}, {"foo.co.uk", false},    {"x.github.io", false},   {"b.ck", true},
      {"www.ck", false},      {"test", true},          {"good.test", false},     {"localhost", true},
      {"example.com.", false}, {"", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Domain);
    EXPECT_EQ(IsICANNPublicSuffix(row.Domain), row.Suffix);
  }
}

}  // namespace
}  // namespace orv
