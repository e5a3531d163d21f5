// The limits on what a peer's keys can make the client do: a Diffie-Hellman prime past the
// limit is refused before any exponentiation with it, a key on an explicitly given curve
// verifies nothing, and every verification takes its cost from the current work budget
// before it runs.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "tests/tls/HostilePeer.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlWorkBudget.h"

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

// openssl signed the leaf with the CA's P-256 key, which the CA's certificate gives with
// explicit parameters: that key verifies nothing, while the CA's own certificate verifies
// under the root's named key.
TEST(TlKeyLimitsTest, KeysOnExplicitCurvesVerifyNothing) {
  auto root = test::LoadPkiCertificate("root", test::StrictDir());
  auto explicitCA = test::LoadPkiCertificate("explicit", test::StrictDir());
  auto leaf = test::LoadPkiCertificate("leaf-explicit", test::StrictDir());
  ASSERT_TRUE(explicitCA->GetKey().HasExplicitCurve());
  ASSERT_FALSE(root->GetKey().HasExplicitCurve());
  EXPECT_FALSE(leaf->CheckSignature(*explicitCA));
  EXPECT_TRUE(explicitCA->CheckSignature(*root));
  // Nothing is charged for a key that is refused.
  TTlWorkBudgetScope budget(kTlMaxCheckWork);
  EXPECT_FALSE(leaf->CheckSignature(*explicitCA));
  EXPECT_EQ(budget.Budget().Spent(), 0);
}

// A verification takes what its key costs from the current budget, or is not made at all
// (false, nothing taken) when that does not fit under the ceiling; outside any budget it
// is made.
TEST(TlKeyLimitsTest, VerificationsComeOutOfTheCurrentBudget) {
  auto root = test::LoadPkiCertificate("root");
  auto inter = test::LoadPkiCertificate("inter");
  const double cost = root->GetKey().VerificationWork();
  ASSERT_GE(cost, 1);
  EXPECT_TRUE(inter->CheckSignature(*root));
  struct Row {
    const char* Name;
    double Limit;
    double Ceiling;  // of a phase, 0: none
    bool Verifies;
  };
  const Row rows[] = {
      {"fits", cost, 0, true},
      {"does not fit", cost * 0.99, 0, false},
      {"fits the limit, not the phase's ceiling", 2 * cost, cost * 0.99, false},
      {"fits the phase's ceiling", 2 * cost, cost, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TTlWorkBudgetScope budget(row.Limit);
    std::optional<TTlWorkCeiling> ceiling;
    if (row.Ceiling > 0) ceiling.emplace(row.Ceiling);
    EXPECT_EQ(inter->CheckSignature(*root), row.Verifies);
    EXPECT_DOUBLE_EQ(budget.Budget().Spent(), row.Verifies ? cost : 0);
    EXPECT_EQ(budget.Budget().Refusals(), row.Verifies ? 0 : 1);
    // A refused RSA encryption raises instead.
    if (!row.Verifies && root->GetKey().GetAlgorithm() == TTlAsymmetricAlgorithm::aaRSA) {
      EXPECT_THROW((void)root->GetKey().Encrypt(TBytes(48, 1), TTlPaddingMode::pmPKCS1Encryption), ETlError);
    }
  }
  // Scopes nest: the inner budget is current only within it.
  TTlWorkBudgetScope outer(kTlMaxCheckWork);
  {
    TTlWorkBudgetScope inner(kTlMaxCheckWork);
    EXPECT_TRUE(inter->CheckSignature(*root));
    EXPECT_EQ(CurrentWorkBudget(), &inner.Budget());
  }
  EXPECT_EQ(CurrentWorkBudget(), &outer.Budget());
  EXPECT_EQ(outer.Budget().Spent(), 0);
}

}  // namespace
}  // namespace orv
