#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestVectors.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlSSLTypes.h"
#include "tls/crypto/TlHash.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;

using test::CodeOf;

TEST(TlSSLTypesTest, VersionsMapBothWays) {
  EXPECT_EQ((TTlSSLVersionRec{3, 0}), TTlSSLVersionHelper::GetVersion(P::spSsl3));
  EXPECT_EQ((TTlSSLVersionRec{3, 1}), TTlSSLVersionHelper::GetVersion(P::spTls1));
  EXPECT_EQ((TTlSSLVersionRec{3, 2}), TTlSSLVersionHelper::GetVersion(P::spTls11));
  EXPECT_EQ((TTlSSLVersionRec{3, 3}), TTlSSLVersionHelper::GetVersion(P::spTls12));
  EXPECT_EQ((TTlSSLVersionRec{3, 3}), TTlSSLVersionHelper::GetVersion(P::spTls13));

  struct {
    TTlSSLVersionRec Version;
    P Expected;
  } const cases[] = {{{3, 4}, P::spTls12}, {{4, 0}, P::spTls12}, {{3, 3}, P::spTls12}, {{3, 2}, P::spTls11},
                     {{3, 1}, P::spTls1},  {{3, 0}, P::spSsl3},  {{2, 0}, P::spSsl3},  {{0, 0}, P::spSsl3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Version.Major) + "." + std::to_string(c.Version.Minor));
    EXPECT_EQ(c.Expected, TTlSSLVersionHelper::GetProtocol(c.Version));
  }
}

TEST(TlSSLTypesTest, ProtocolSetsAndTheHighestCommonVersion) {
  const TTlSSLProtocols engine{P::spTls1, P::spTls11, P::spTls12, P::spTls13};
  EXPECT_EQ(0x1Eu, engine.ToBits());
  EXPECT_EQ(P::spTls1, TTlSSLVersionHelper::GetMinProtocol(engine));
  EXPECT_EQ(P::spTls13, TTlSSLVersionHelper::GetMaxProtocol(engine));
  EXPECT_EQ(P::spSsl3, TTlSSLVersionHelper::GetMinProtocol({}));
  EXPECT_EQ(P::spSsl3, TTlSSLVersionHelper::GetMaxProtocol({}));

  P result = P::spSsl3;
  EXPECT_TRUE(TTlSSLVersionHelper::CheckMaxSupportedProtocol({P::spTls1, P::spTls12}, P::spTls11, result));
  EXPECT_EQ(P::spTls1, result);
  EXPECT_FALSE(TTlSSLVersionHelper::CheckMaxSupportedProtocol({P::spTls12}, P::spTls11, result));
  EXPECT_EQ(P::spTls12, TTlSSLVersionHelper::GetMaxSupportedProtocol(engine, P::spTls12));
  EXPECT_EQ(TTlErrorCode::seNotAgreeOnProtocol,
            CodeOf([] { (void)TTlSSLVersionHelper::GetMaxSupportedProtocol({P::spTls12}, P::spTls11); }));
}

TEST(TlSSLTypesTest, CompressionBytes) {
  EXPECT_EQ(TTlCompression::csNone, TTlCompressionHelper::ToCompression(0));
  EXPECT_EQ(TTlCompression::csRequired, TTlCompressionHelper::ToCompression(1));
  EXPECT_EQ(TTlErrorCode::seInvalidCompressionAlgorithm, CodeOf([] { (void)TTlCompressionHelper::ToCompression(2); }));
  EXPECT_EQ(TBytes{0}, TTlCompressionHelper::CompressionToBuf(TTlCompression::csNone));
  EXPECT_EQ((TBytes{0, 1}), TTlCompressionHelper::CompressionToBuf(TTlCompression::csAllowed));
  EXPECT_EQ((TBytes{0, 1}), TTlCompressionHelper::CompressionToBuf(TTlCompression::csRequired));
}

TEST(TlSSLTypesTest, ContentAndHandshakeTypeLookups) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const TTlContentType type = TTlLayersHelper::FindContentType(static_cast<uint8_t>(code));
    if (code >= 20 && code <= 24) {
      EXPECT_EQ(code, ContentTypeCode(type));
    } else {
      EXPECT_EQ(TTlContentType::ctUnknown, type);
    }

    const TTlHandshakeType ht = TTlLayersHelper::FindHandshakeType(static_cast<uint8_t>(code));
    if (ht != TTlHandshakeType::htUnknown) {
      EXPECT_EQ(code, HandshakeTypeCode(ht));
    }
  }
  EXPECT_EQ(TTlHandshakeType::htUnknown, TTlLayersHelper::FindHandshakeType(3));
  EXPECT_EQ(TTlHandshakeType::htUnknown, TTlLayersHelper::FindHandshakeType(255));
  EXPECT_EQ(TTlHandshakeType::htShutdownSent, TTlLayersHelper::FindHandshakeType(201));
  EXPECT_EQ(TTlHandshakeType::htFinished, TTlLayersHelper::FindHandshakeType(20));
  EXPECT_EQ(TTlHandshakeType::htMessageHash, TTlLayersHelper::FindHandshakeType(254));
}

TEST(TlSSLTypesTest, HelloRetryRequestMarkerIsTheHashOfItsName) {
  THash_SHA2_256 sha;
  const std::string name = "HelloRetryRequest";
  const TBytes digest = sha.ComputeHash(TBytes(name.begin(), name.end()));
  EXPECT_EQ(digest, TBytes(HELLORETRYREQUESTID.begin(), HELLORETRYREQUESTID.end()));
}

TEST(TlSSLTypesTest, CipherSuiteCollection) {
  TTlSSLCipherSuites suites(nullptr);
  suites.Add().CipherAlgorithm = TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256;
  suites.Add().SetAsString("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
  EXPECT_EQ("ECDHE_RSA_AES_128_GCM_SHA256", suites.Items(1).GetAsString());
  EXPECT_EQ((std::vector<TTlSSLCipherAlgorithm>{TTlSSLCipherAlgorithm::caAES_128_GCM_SHA256,
                                                TTlSSLCipherAlgorithm::caECDHE_RSA_AES_128_GCM_SHA256}),
            suites.GetCipherSuites());
  EXPECT_EQ(TTlErrorCode::seInvalidCipherAlgorithm, CodeOf([&] { suites.Items(0).SetAsString("AES128-SHA"); }));

  TTlSSLCipherSuites copy(nullptr);
  copy.Assign(suites);
  EXPECT_EQ(suites.GetCipherSuites(), copy.GetCipherSuites());
  TTlCollectionItem plain;
  EXPECT_EQ(TTlErrorCode::seAssignError, CodeOf([&] { copy.Items(0).Assign(plain); }));
}

TEST(TlSSLTypesTest, SessionInfoClearWipesSecretAndTickets) {
  TTlSSLSessionInfo info;
  info.SetInitialized(true);
  info.SetMasterSecret(TBytes(48, 0xAB));
  info.ExtendedMasterSecret = true;
  auto ticket = std::make_unique<TTlNewSessionTicket>();
  ticket->Ticket = {1, 2, 3};
  info.NewSessionTickets.Add(std::move(ticket));

  TTlSSLSessionInfo copy;
  info.AssignTo(copy);
  EXPECT_TRUE(copy.GetInitialized());
  EXPECT_EQ(TBytes(48, 0xAB), copy.GetMasterSecret());
  ASSERT_EQ(1, copy.NewSessionTickets.Count());
  EXPECT_EQ((TBytes{1, 2, 3}), copy.NewSessionTickets.GetNewSessionTicket(0)->Ticket);
  EXPECT_NE(copy.NewSessionTickets.GetNewSessionTicket(0), info.NewSessionTickets.GetNewSessionTicket(0));

  info.SetInitialized(false);
  EXPECT_FALSE(info.GetInitialized());
  EXPECT_TRUE(info.GetMasterSecret().empty());
  EXPECT_FALSE(info.ExtendedMasterSecret);
  EXPECT_EQ(0, info.NewSessionTickets.Count());
  EXPECT_EQ(1, copy.NewSessionTickets.Count());  // the copy is independent
}

}  // namespace
}  // namespace orv
