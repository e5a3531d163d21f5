/*
 * Pins down how a check's result becomes a letter grade, and then the sentence that explains the
 * letter. Both tables build their certificates with Info and pass them to CalculateGrade with a
 * status and the days left; the explanation table hands the resulting letter on to
 * GradeExplanation with the same three inputs. Together the rows fix an order: some statuses
 * settle the grade alone, otherwise the protocol version sets the starting letter, caps limit it,
 * and the days left then lower it or force F. The rows are literals and the tests share no state.
 */
#include <gtest/gtest.h>

#include "engine/Core.Grading.h"

#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

using S = TCertStatus;

// The defaults are chosen to trigger no cap, so a row spells out only what it varies: with "TLS
// 1.3", status OK and 200 days left they grade A. Changing a default would shift the expected
// letter of many rows at once.
TCertificateInfo Info(const char* tls, const char* keyAlg = "RSA", int32_t keySize = 2048,
                      const char* sig = "sha256WithRSAEncryption", bool selfSigned = false,
                      std::vector<std::string> intermediates = {}) {
  TCertificateInfo i;
  i.IntermediateSignatureAlgorithms = std::move(intermediates);
  i.TLSVersion = tls;
  i.KeyAlgorithm = keyAlg;
  i.KeySize = keySize;
  i.SignatureAlgorithm = sig;
  i.IsSelfSigned = selfSigned;
  return i;
}

TEST(GradingTest, GradeTable) {
  struct Case {
    const char* Name;
    TCertificateInfo Info;
    S Status;
    // -1 stands for no expiry date and costs nothing, while 0 is a real count and forces F.
    int32_t Days;
    // '-' means not graded, which differs from F: a failed or unfinished connection gives '-', a
    // certificate found bad gives F.
    char Grade;
  } cases[] = {
      // Status decides first.
      {"expired", Info("TLS 1.3"), S::csExpired, 200, 'F'},
      {"chain error", Info("TLS 1.3"), S::csChainError, 200, 'F'},
      {"mismatch", Info("TLS 1.3"), S::csMismatch, 200, 'F'},
      {"unreachable", Info("TLS 1.3"), S::csUnreachable, 200, '-'},
      {"tls error", Info("TLS 1.3"), S::csTLSError, 200, '-'},
      {"pending", Info("TLS 1.3"), S::csPending, 200, '-'},
      {"checking", Info("TLS 1.3"), S::csChecking, 200, '-'},
      {"unknown ordinal grades like OK", Info("TLS 1.3"), kCertStatusUnknown, 200, 'A'},
      // Protocol version.
      {"tls13", Info("TLS 1.3"), S::csOK, 200, 'A'},
      {"tls12", Info("TLS 1.2"), S::csOK, 200, 'B'},
      {"tls11", Info("TLS 1.1"), S::csOK, 200, 'C'},
      {"tls10", Info("TLS 1.0"), S::csOK, 200, 'D'},
      {"ssl3", Info("SSL 3.0"), S::csOK, 200, 'F'},
      {"no version", Info(""), S::csOK, 200, 'F'},
      // Caps.
      {"self-signed caps at B", Info("TLS 1.3", "RSA", 2048, "sha256", true), S::csOK, 200, 'B'},
      {"self-signed + sha1", Info("TLS 1.3", "RSA", 2048, "sha1WithRSAEncryption", true), S::csOK, 200, 'C'},
      {"rsa 1024", Info("TLS 1.3", "RSA", 1024), S::csOK, 200, 'C'},
      {"rsa 2047 weak", Info("TLS 1.3", "RSA", 2047), S::csOK, 200, 'C'},
      {"rsa 0 unknown not weak", Info("TLS 1.3", "RSA", 0), S::csOK, 200, 'A'},
      {"ec 255 weak", Info("TLS 1.3", "EC", 255), S::csOK, 200, 'C'},
      {"ec 256", Info("TLS 1.3", "EC", 256), S::csOK, 200, 'A'},
      {"dsa any size", Info("TLS 1.3", "DSA", 3072), S::csOK, 200, 'C'},
      {"md5 signature", Info("TLS 1.3", "RSA", 2048, "md5WithRSAEncryption"), S::csOK, 200, 'C'},
      {"ECDSA-SHA1 mixed case", Info("TLS 1.3", "EC", 256, "ecdsa-with-SHA1"), S::csOK, 200, 'C'},
      // The signatures of the whole path below the anchor count, not only the leaf's.
      {"md5-signed intermediate",
       Info("TLS 1.3", "RSA", 2048, "sha256WithRSAEncryption", false, {"sha256WithRSAEncryption", "md5WithRSAEncryption"}),
       S::csOK, 200, 'C'},
      {"sound intermediates", Info("TLS 1.3", "EC", 256, "ecdsa-with-SHA256", false, {"sha384WithRSAEncryption"}),
       S::csOK, 200, 'A'},
      {"cap never improves", Info("TLS 1.0", "RSA", 1024), S::csOK, 200, 'D'},
      // Day boundaries.
      {"6 days forced F", Info("TLS 1.3"), S::csExpiring, 6, 'F'},
      {"7 days -2", Info("TLS 1.3"), S::csExpiring, 7, 'C'},
      {"13 days -2", Info("TLS 1.3"), S::csExpiring, 13, 'C'},
      {"14 days -1", Info("TLS 1.3"), S::csExpiring, 14, 'B'},
      {"29 days -1", Info("TLS 1.3"), S::csExpiring, 29, 'B'},
      {"30 days none", Info("TLS 1.3"), S::csExpiring, 30, 'A'},
      {"31 days none", Info("TLS 1.3"), S::csOK, 31, 'A'},
      {"0 days forced F", Info("TLS 1.3"), S::csExpiring, 0, 'F'},
      {"no expiry date", Info("TLS 1.3"), S::csOK, -1, 'A'},
      {"tls12 10 days", Info("TLS 1.2"), S::csExpiring, 10, 'D'},
      {"tls11 20 days rsa1024", Info("TLS 1.1", "RSA", 1024), S::csExpiring, 20, 'D'},
      {"tls10 12 days runs past D", Info("TLS 1.0"), S::csExpiring, 12, 'F'},
      {"tls10 20 days", Info("TLS 1.0"), S::csExpiring, 20, 'F'},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; since EXPECT_EQ does not stop the test, the remaining
    // rows still run.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CalculateGrade(c.Info, c.Status, c.Days), c.Grade);
  }
}

// The scale runs A, B, C, D, F with no E, so B lowered by three passes C and D and ends at F.
TEST(GradingTest, LowerAndCap) {
  EXPECT_EQ(LowerGrade('A', 0), 'A');
  EXPECT_EQ(LowerGrade('A', 3), 'D');
  EXPECT_EQ(LowerGrade('B', 3), 'F');
  EXPECT_EQ(LowerGrade('F', 0), 'F');
  // '-' is not on the scale, yet a single step down from it gives F.
  EXPECT_EQ(LowerGrade('-', 1), 'F');
  EXPECT_EQ(CapGrade('A', 'C'), 'C');
  // A cap yields the worse of the two letters, so a D stays D under a cap of B.
  EXPECT_EQ(CapGrade('D', 'B'), 'D');
}

TEST(GradingTest, ExplanationTable) {
  struct Case {
    const char* Name;
    TCertificateInfo Info;
    S Status;
    int32_t Days;
    // Compared as a whole, so the wording, the "; " separators and the order of the reasons are
    // all fixed.
    const char* Expected;
  } cases[] = {
      {"perfect", Info("TLS 1.3"), S::csOK, 200, "Grade A: TLS version: TLS 1.3"},
      {"mismatch only its reason", Info("TLS 1.3"), S::csMismatch, 200,
       "Grade F: Hostname does not match certificate"},
      {"pending has no reason", Info("TLS 1.3"), S::csPending, 200, "Grade -"},
      {"unreachable", Info(""), S::csUnreachable, -1, "Grade -: Host is unreachable"},
      {"forced F", Info("TLS 1.3"), S::csExpiring, 5, "Grade F: TLS version: TLS 1.3; Expires in 5 days (forced F)"},
      {"every reason", Info("TLS 1.2", "RSA", 1024, "sha1WithRSAEncryption", true), S::csExpiring, 10,
       "Grade F: TLS version: TLS 1.2; Self-signed certificate (capped at B); Weak key: RSA 1024-bit (capped at C); "
       "Weak signature: sha1WithRSAEncryption (capped at C); Expires in 10 days (-2 grade penalty)"},
      {"-1 penalty", Info("TLS 1.3"), S::csExpiring, 29, "Grade B: TLS version: TLS 1.3; Expires in 29 days (-1 grade penalty)"},
      {"weak intermediate named",
       Info("TLS 1.3", "RSA", 2048, "sha256WithRSAEncryption", false, {"sha1WithRSAEncryption"}), S::csOK, 200,
       "Grade C: TLS version: TLS 1.3; Weak signature: sha1WithRSAEncryption (capped at C)"},
      {"30 days no day reason", Info("TLS 1.3"), S::csOK, 30, "Grade A: TLS version: TLS 1.3"},
      {"no date no day reason", Info("TLS 1.3"), S::csOK, -1, "Grade A: TLS version: TLS 1.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The letter is computed, not listed in the row, so the text's "Grade X" checks CalculateGrade
    // too. The "every reason" row shows that caps come before the day penalty: TLS 1.2 gives B,
    // the weak key caps it at C, and two steps down end at F. Penalty first would take B to D,
    // which the caps leave alone.
    const char grade = CalculateGrade(c.Info, c.Status, c.Days);
    EXPECT_EQ(GradeExplanation(grade, c.Info, c.Status, c.Days), c.Expected);
  }
}

}  // namespace
}  // namespace orv
