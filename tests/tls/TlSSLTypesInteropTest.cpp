/*
 * Compares the built-in finite field primes with those the openssl command produces for the same
 * group names, then checks the generator and the error for an invalid group. It needs a shell and
 * an openssl that knows these groups, and fails where they are absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/Base.Exception.h"
#include "tls/client/TlSSLTypes.h"
#include "tls/crypto/TlBigInteger.h"

namespace orv {
namespace {

// The RFC 7919 primes equal what OpenSSL generates for the same named groups.
TEST(TlSSLTypesTest, FiniteFieldPrimesEqualOpenSSL) {
  // The position in this array is also the enum value passed to FFDHE_PRIME, so both must keep the
  // same order.
  const int bits[] = {2048, 3072, 4096, 6144, 8192};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(bits[i]);
    const std::string cmd = "openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe" + std::to_string(bits[i]) +
                            " 2>/dev/null | openssl asn1parse 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    // The first INTEGER of the DHParameter is the prime.
    const size_t at = out.find("INTEGER");
    // The command's error output is discarded, so any failure appears here as text without an
    // INTEGER; stopping now keeps the slicing below valid.
    ASSERT_NE(std::string::npos, at) << "openssl could not make the group";
    const size_t colon = out.find(':', at);
    const size_t end = out.find('\n', colon);
    // Takes the hex digits between the colon and the line end, leaving out both.
    const TBigInteger expected(std::string_view(out).substr(colon + 1, end - colon - 1), 16);
    const TBigInteger& prime = FFDHE_PRIME(static_cast<TTlFiniteFieldGroupType>(i));
    EXPECT_TRUE(prime.Equal(expected));
    EXPECT_EQ(bits[i], prime.BitCount());
  }
  EXPECT_TRUE(FFDHE_G().Equal(TBigInteger(2)));
  try {
    (void)FFDHE_PRIME(static_cast<TTlFiniteFieldGroupType>(7));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("Internal error in FFDHE_PRIME.\r\nInvalid FFGType: 7", e.Message);
  }
}

}  // namespace
}  // namespace orv
