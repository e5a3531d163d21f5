/*
 * Checks the cipher suite table from several sides: conversion between enum value, two-byte code
 * and name, the spellings a name may take, the fit of each definition to the cipher it creates,
 * and the key-exchange column against the openssl program. The loops walk the enum by number, so
 * CIPHER_SUITE_CODES must stand in enum order, with caNone at index 0. The last test asks the same
 * of named groups and signature schemes. The tests share no state and run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using CA = TTlSSLCipherAlgorithm;

using test::CodeOf;

TEST(TlCipherSuitesTest, CodesAndNamesRoundTrip) {
  // Starts at 0, so the code and the name of caNone must convert back as well; the loops over the
  // definitions start at 1.
  for (int i = 0; i < kCipherAlgorithmCount; ++i) {
    const auto suite = static_cast<CA>(i);
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(suite));
    EXPECT_EQ(suite, TCipherSuites::ToCipherAlgorithm(CIPHER_SUITE_CODES[static_cast<size_t>(i)]));
    EXPECT_EQ(suite, TCipherSuites::NameToCipherAlgorithm(TCipherSuites::CipherAlgorithmToName(suite)));
    // The bytes 0xEE on both sides show that exactly two bytes are written, high byte first: code
    // 0x1301 at index 1 leaves EE 13 01 EE.
    TBytes buf(4, 0xEE);
    TCipherSuites::CipherAlgorithmToBuf(suite, buf, 1);
    EXPECT_EQ(CIPHER_SUITE_CODES[static_cast<size_t>(i)], (buf[1] << 8) | buf[2]);
    EXPECT_EQ(0xEE, buf[0]);
    EXPECT_EQ(0xEE, buf[3]);
  }
  // A code that is no suite gives caNone, not an exception, so a caller has to compare the result.
  EXPECT_EQ(CA::caNone, TCipherSuites::ToCipherAlgorithm(0x0000));
  EXPECT_EQ(CA::caNone, TCipherSuites::ToCipherAlgorithm(0x00FF));
  TBytes one(1);
  EXPECT_EQ(TTlErrorCode::seInvalidInputArgs,
            CodeOf([&] { TCipherSuites::CipherAlgorithmToBuf(CA::caAES_128_GCM_SHA256, one, 0); }));
}

TEST(TlCipherSuitesTest, NameForms) {
  struct {
    const char* Name;
    CA Expected;
  } const cases[] = {
      {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", CA::caECDHE_RSA_AES_128_GCM_SHA256},
      {"ecdhe-rsa-aes-128-gcm-sha256", CA::caECDHE_RSA_AES_128_GCM_SHA256},
      {"ECDHE_RSA_AES_128_GCM_SHA256", CA::caECDHE_RSA_AES_128_GCM_SHA256},
      {"TLS_AES_128_GCM_SHA256", CA::caAES_128_GCM_SHA256},
      {"NONE", CA::caNone},
      {"tls_chacha20_poly1305_sha256", CA::caCHACHA20_POLY1305_SHA256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Expected, TCipherSuites::NameToCipherAlgorithm(c.Name));
  }
  // An unknown name throws, unlike an unknown code. The match is on the whole name: one letter too
  // many is enough to refuse it.
  for (const char* bad : {"AES128-SHA", "", "TLS_", "RSA_AES_128_GCM_SHA256X"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(TTlErrorCode::seInvalidCipherAlgorithm, CodeOf([&] { (void)TCipherSuites::NameToCipherAlgorithm(bad); }));
  }
}

TEST(TlCipherSuitesTest, DefinitionsFitTheirCiphers) {
  for (int i = 1; i < kCipherAlgorithmCount; ++i) {
    const auto suite = static_cast<CA>(i);
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(suite));
    const TCipherDefinition& d = TCipherSuites::Definition(suite);
    ASSERT_NE(nullptr, d.CipherClass);
    auto cipher = d.CipherClass();
    cipher->SetMode(d.Mode);
    // SetKey throws on a length its class does not take, so this holds the table's KeyLength
    // against the cipher's own rule.
    EXPECT_NO_THROW(cipher->SetKey(TBytes(static_cast<size_t>(d.KeyLength), 1)));
    if (d.Mode == TCipherMode::cmCBC) {
      EXPECT_EQ(cipher->BlockSize(), d.IVLength);
    }
    EXPECT_FALSE(d.Protocols.Empty());
    // TLS 1.3 suites are the only ones of TLS 1.3, and they are AEAD.
    const bool tls13 = d.Protocols.Contains(TTlSSLProtocol::spTls13);
    // Holds only while the TLS 1.3 suites close the enum; a suite for older protocols has to be
    // added before caAES_128_GCM_SHA256.
    EXPECT_EQ(tls13, i >= static_cast<int>(CA::caAES_128_GCM_SHA256));
    if (tls13) {
      EXPECT_EQ(12, d.IVLength);
    }
  }
  EXPECT_EQ(nullptr, TCipherSuites::Definition(CA::caNone).CipherClass);
  EXPECT_TRUE(TCipherSuites::Definition(CA::caNone).Protocols.Empty());
}

// The key-exchange column of every suite openssl knows is the one openssl names (its Kx
// and Au columns: ECDH, DH signed or anonymous, RSA, and "any" for TLS 1.3); the others
// are named by their registry names.
TEST(TlCipherSuitesTest, KeyExchangeColumnAgreesWithOpenSSL) {
  using X = TTlKeyExchange;
  std::map<uint16_t, X> openssl;
  std::istringstream lines(test::RunCommand("openssl ciphers -V 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'"));
  for (std::string line; std::getline(lines, line);) {
    // The code is printed as 0x13,0x01: its digits stand 2 and 7 characters after the match, so 9
    // characters are needed, and 0x13 << 8 | 0x01 gives 0x1301.
    const size_t at = line.find("0x");
    if (at == std::string::npos || line.size() < at + 9) continue;
    const uint16_t code = static_cast<uint16_t>(std::stoi(line.substr(at + 2, 2), nullptr, 16) << 8 |
                                                std::stoi(line.substr(at + 7, 2), nullptr, 16));
    const bool anonymous = line.find("Au=None") != std::string::npos;
    // The blank after ECDH, DH and RSA ends the word, so pre-shared-key kinds such as ECDHEPSK do
    // not match. A line that fits no branch stays out of the map.
    if (line.find("Kx=any") != std::string::npos) openssl[code] = X::kxTls13;
    else if (line.find("Kx=ECDH ") != std::string::npos && !anonymous) openssl[code] = X::kxECDHE;
    else if (line.find("Kx=DH ") != std::string::npos) openssl[code] = anonymous ? X::kxAnonDH : X::kxDHE;
    else if (line.find("Kx=RSA ") != std::string::npos && !anonymous) openssl[code] = X::kxRSA;
  }
  int compared = 0;
  for (int i = 1; i < kCipherAlgorithmCount; ++i) {
    const auto suite = static_cast<CA>(i);
    const std::string name = TCipherSuites::CipherAlgorithmToName(suite);
    SCOPED_TRACE(name);
    const X kind = TCipherSuites::Definition(suite).KeyExchange;
    const auto known = openssl.find(CIPHER_SUITE_CODES[static_cast<size_t>(i)]);
    if (known != openssl.end()) {
      EXPECT_EQ(static_cast<int>(kind), static_cast<int>(known->second));
      ++compared;
      continue;
    }
    // The prefixes are anchored at the start, so DHE_ does not match an ECDHE_ name. A name with
    // none of them counts as TLS 1.3, where the suite name gives no key exchange.
    const X byName = name.starts_with("ANON_")    ? X::kxAnonDH
                     : name.starts_with("RSA_")   ? X::kxRSA
                     : name.starts_with("DHE_")   ? X::kxDHE
                     : name.starts_with("ECDHE_") ? X::kxECDHE
                                                  : X::kxTls13;
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(byName));
  }
  // Without this, an empty listing would pass on the comparison by name alone.
  EXPECT_GE(compared, 30);
  EXPECT_EQ(TCipherSuites::Definition(CA::caNone).KeyExchange, X::kxNone);
}

TEST(TlCipherSuitesTest, NamedGroupsAndSignatureSchemes) {
  EXPECT_EQ(TTlECName::secp256r1, TCipherSuites::ToEllipticCurve(23));
  EXPECT_EQ(TTlECName::x25519, TCipherSuites::ToEllipticCurve(29));
  EXPECT_EQ(TTlECName::sect571k1, TCipherSuites::ToEllipticCurve(13));
  // 256 is a group code, but that of the finite-field group ffDHE2048, so it names no curve and
  // throws.
  EXPECT_EQ(TTlErrorCode::seInvalidEllipticCurveName, CodeOf([] { (void)TCipherSuites::ToEllipticCurve(256); }));
  EXPECT_EQ(256, KEX_NAMED_GROUP_CODES[static_cast<size_t>(TTlKExNamedGroupType::kex_ffDHE2048)]);
  EXPECT_EQ(260, KEX_NAMED_GROUP_CODES[static_cast<size_t>(TTlKExNamedGroupType::kex_ffDHE8192)]);
  for (int i = 0; i < kECNameCount; ++i) {
    SCOPED_TRACE(i);
    // The curves fill the first kECNameCount places of the group codes in enum order, so a curve's
    // number is also its index there.
    EXPECT_EQ(static_cast<TTlECName>(i), TCipherSuites::ToEllipticCurve(KEX_NAMED_GROUP_CODES[static_cast<size_t>(i)]));
  }
  EXPECT_EQ(TTlSSLSignatureScheme::ssRSA_PSS_RSAE_SHA256, TCipherSuites::ToSignatureScheme(0x0804));
  EXPECT_EQ(TTlSSLSignatureScheme::ssECDSA_SHA1, TCipherSuites::ToSignatureScheme(0x0203));
  // An unknown scheme comes back as 255, without an exception.
  EXPECT_EQ(255, static_cast<int>(TCipherSuites::ToSignatureScheme(0x0202)));
}

}  // namespace
}  // namespace orv
