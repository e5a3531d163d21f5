/*
 * Checks the table that turns object identifiers, written as dotted text, into display names.
 * Fixed samples pin exact names, a walk over OID_DESCS checks each row's order, encoding and
 * lookup, and two lists check that a signature name reveals an old hash. An identifier without a
 * row yields an empty string, not an error.
 */
#include "tls/certificates/TlOIDs.h"

#include <gtest/gtest.h>

#include "base/Base.Strings.h"
#include "tls/certificates/TlASN1.h"

namespace orv {
namespace {

TEST(TlOIDs, NamesOfKnownIdentifiers) {
  struct Row {
    const char* OID;
    const char* Name;
  };
  const Row rows[] = {
      {"2.5.4.3", "CN"},
      {"2.5.4.10", "O"},
      {"1.2.840.113549.1.9.1", "E"},
      {"0.9.2342.19200300.100.1.25", "DC"},
      {"2.5.29.17", "Subject Alternative Name"},
      {"2.5.29.37", "Enhanced Key Usage"},
      {"1.3.6.1.5.5.7.1.1", "Authority Information Access"},
      {"1.3.6.1.5.5.7.3.1", "Server Authentication"},
      {"1.3.6.1.5.5.7.48.1", "On-line Certificate Status Protocol"},
      {"1.2.840.113549.1.1.11", "sha256RSA"},
      {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
      {"1.3.14.3.2.29", "sha1RSA"},
      {"1.2.840.10045.4.3.1", "ecdsaWithSHA224"},
      {"1.2.840.10045.3.1.7", "ECDSA_P256"},
      {"1.3.132.0.35", "ECDSA_P521"},
      {"1.2.840.10045.3.1.2", "x962P192v2"},
      {"1.2.840.10045.2.1", "ECC"},
      {"2.16.840.1.101.3.4.2.1", "sha256"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.OID);
    EXPECT_EQ(row.Name, OIDToFriendlyName(row.OID));
  }
}

TEST(TlOIDs, UnknownTextsGiveNothing) {
  // The whole text has to match: a longer identifier, a space on either side or a friendly name
  // such as CN finds no row.
  for (const char* text : {"", "1.2.3.4", "CN", "2.5.4.3.0", " 2.5.4.3", "2.5.4.3 ", "1.3.101.112", "1.3.101.110"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ("", OIDToFriendlyName(text));
  }
}

TEST(TlOIDs, TableIsOrderedAndWellFormed) {
  for (int i = 0; i < OID_DESCS_COUNT; ++i) {
    const TTlOIDDesc& row = OID_DESCS[i];
    SCOPED_TRACE(std::string(row.OID));
    if (i > 0) {
      // Equal neighbours pass, but the lookup below then forces both rows to carry the same name.
      EXPECT_LE(OID_DESCS[i - 1].OID, row.OID);
    }
    EXPECT_FALSE(row.Name.empty());
    EXPECT_LE(row.Name.size(), 54u);
    // The text must survive encoding to content bytes and decoding back, which exposes a mistyped
    // identifier that has no such form.
    EXPECT_EQ(row.OID, DecodeOIDContent(EncodeOIDContent(row.OID)));
    EXPECT_EQ(std::string(row.Name), OIDToFriendlyName(row.OID));
  }
}

TEST(TlOIDs, SignatureNamesTellWeakHashes) {
  auto weak = [](const std::string& name) {
    return ContainsText(name, "sha1") || ContainsText(name, "md5") || ContainsText(name, "md2") ||
           ContainsText(name, "md4");
  };
  for (const char* oid : {"1.2.840.113549.1.1.5", "1.2.840.10045.4.1", "1.2.840.113549.1.1.4", "1.2.840.10040.4.3",
                          "1.2.840.113549.1.1.2", "1.2.840.113549.1.1.3"}) {
    SCOPED_TRACE(oid);
    EXPECT_TRUE(weak(OIDToFriendlyName(oid)));
  }
  for (const char* oid : {"1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
                          "1.2.840.10045.4.3.1", "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4",
                          "2.16.840.1.101.3.4.3.2", "1.2.840.113549.1.1.10"}) {
    SCOPED_TRACE(oid);
    // An empty name contains none of the hash texts, so without this check a missing row would
    // pass the next line.
    EXPECT_FALSE(OIDToFriendlyName(oid).empty());
    EXPECT_FALSE(weak(OIDToFriendlyName(oid)));
  }
}

}  // namespace
}  // namespace orv
