#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

// Our names follow the registry's except for the key sizes of DES and 3DES and the word
// "ANON" for the anonymous Diffie-Hellman suites.
std::string OurSpelling(std::string name) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"3DES_EDE_CBC", "3DES_168_CBC"},
                                 {"_DES_CBC", "_DES_56_CBC"},
                                 {"DH_anon_", "ANON_"}}) {
    if (const size_t at = name.find(from); at != std::string::npos) name.replace(at, from.size(), to);
  }
  return name;
}

// For every suite that OpenSSL lists and our table also has, the two-byte code and the
// registry name agree.
TEST(TlCipherSuitesInteropTest, CodesAndNamesEqualOpenSSL) {
  const std::string listing = test::RunCommand("openssl ciphers -V -stdname 'ALL:@SECLEVEL=0'");
  std::istringstream lines(listing);
  std::string line;
  int shared = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string code, dash, stdname;
    fields >> code >> dash >> stdname;
    if (code.size() != 9 || code[4] != ',') continue;
    const uint16_t value = static_cast<uint16_t>(std::stoi(code.substr(2, 2), nullptr, 16) << 8 |
                                                 std::stoi(code.substr(7, 2), nullptr, 16));
    const TTlSSLCipherAlgorithm byCode = TCipherSuites::ToCipherAlgorithm(value);
    if (byCode == TTlSSLCipherAlgorithm::caNone) continue;
    SCOPED_TRACE(stdname);
    ++shared;
    EXPECT_EQ(byCode, TCipherSuites::NameToCipherAlgorithm(OurSpelling(stdname)));
  }
  // OpenSSL 3 lists nearly every suite of the table that is still defined.
  EXPECT_GE(shared, 30);
  std::cout << "[  NOTE    ] suites shared with OpenSSL: " << shared << "\n";
}

}  // namespace
}  // namespace orv
