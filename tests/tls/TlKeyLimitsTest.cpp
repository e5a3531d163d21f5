// The key-size limits where a peer meets them in a handshake: a Diffie-Hellman prime is
// read from the server's key exchange, and one past the limit is refused before any
// exponentiation with it.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "tests/tls/HostilePeer.h"
#include "tls/foundation/TlLimits.h"

namespace orv {
namespace {

constexpr uint16_t kDheRsaAes128Gcm = 0x009E;

// An odd number of exactly bits bits (the client never tests a prime for primality).
TBytes OddNumber(int32_t bits) {
  std::mt19937 random(static_cast<uint32_t>(bits));
  TBytes out(static_cast<size_t>((bits + 7) / 8));
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  const int top = (bits - 1) % 8;
  out[0] = static_cast<uint8_t>((out[0] & ((1 << top) - 1)) | (1 << top));
  out.back() |= 1;
  return out;
}

// A DHE key exchange whose prime has the given size and whose share is 1: a prime within
// the limit gets as far as the share's range test, one past it is refused for its size.
TEST(TlKeyLimitsTest, DiffieHellmanPrimesPastTheLimitAreRefused) {
  const std::vector<std::pair<int32_t, TTlErrorCode>> rows = {
      {kTlMaxDHPrimeBits, TTlErrorCode::seErrorServerKeyExchangePublicKey},
      {kTlMaxDHPrimeBits + 1, TTlErrorCode::seErrorDiffieHelmanKeyLength},
      {4 * kTlMaxDHPrimeBits, TTlErrorCode::seErrorDiffieHelmanKeyLength},
  };
  for (const auto& [bits, code] : rows) {
    SCOPED_TRACE(bits);
    const TBytes p = OddNumber(bits);
    TBytes ske;
    test::Append16(ske, p.size()), ske.insert(ske.end(), p.begin(), p.end());
    test::Append16(ske, 1), ske.push_back(2);
    TBytes one(p.size(), 0);  // the share 1, as long as the prime
    one.back() = 1;
    test::Append16(ske, one.size()), ske.insert(ske.end(), one.begin(), one.end());
    ske.insert(ske.end(), {0x04, 0x01, 0x00, 0x00});  // a signature that is never reached
    TBytes flight = test::ServerHelloMessage(TBytes(32, 0x42), {}, kDheRsaAes128Gcm, {});
    for (const TBytes& message : {test::Handshake(11, test::LeafRsaCertificateBody()), test::Handshake(12, ske)})
      flight.insert(flight.end(), message.begin(), message.end());
    const test::THostileOutcome o =
        test::RunAgainstHostilePeer({}, [&](int fd, const TBytes&) { test::SendFlight(fd, flight); });
    EXPECT_EQ(o.Code, code) << o.Message;
    EXPECT_EQ(test::AlertOf(o.ClientSentAfter), std::make_pair(2, 47));
  }
}

}  // namespace
}  // namespace orv
