/*
 * Turns a check's certificate facts, its status and the days left into a letter grade, and into
 * the text that explains it. The status decides first: a failed certificate gives F, a check that
 * was unreachable, failed in TLS or has not finished gives GradeUnknown, and only csOK and
 * csExpiring are graded further. For these the TLS version sets the starting letter, weaknesses
 * cap it and a near expiry lowers it. The explanation works its reasons out again from the same
 * predicates and day limits, so a rule changed in one function must be changed in the other.
 */
#include "engine/Core.Grading.h"

#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"

namespace orv {
namespace {

// Ordered best to worst, so an index is a rank. F is left out: moving past the end means F.
constexpr std::string_view kLetters = "ABCD";

// The day rules compare the count as unsigned so that -1 (no date) never matches.
bool DaysAtMost(int32_t days, uint32_t limit) { return static_cast<uint32_t>(days) <= limit; }

bool IsOkLike(TCertStatus s) { return s == TCertStatus::csOK || s == TCertStatus::csExpiring; }

}  // namespace

char TLSVersionToGrade(std::string_view version) {
  if (version == "TLS 1.3") return 'A';
  if (version == "TLS 1.2") return 'B';
  if (version == "TLS 1.1") return 'C';
  if (version == "TLS 1.0") return 'D';
  return 'F';
}

// Two steps take B (index 1) to D (index 3), but C (index 2) to index 4, which is F. A grade
// outside the list, F included, gives F.
char LowerGrade(char grade, int steps) {
  const size_t pos = kLetters.find(grade);
  if (pos == std::string_view::npos) return 'F';
  const int64_t moved = static_cast<int64_t>(pos) + steps;
  return moved >= 0 && moved < 4 ? kLetters[moved] : 'F';
}

// A later letter is a worse grade, so the greater one wins: cap C turns A into C and leaves D
// alone.
char CapGrade(char grade, char cap) { return grade > cap ? grade : cap; }

bool IsWeakKey(const TCertificateInfo& info) {
  if (info.KeyAlgorithm == "DSA") return true;
  // A size of 0 or less does not count as weak; 2048 is the first RSA size that passes.
  if (info.KeyAlgorithm == "RSA") return info.KeySize >= 1 && info.KeySize <= 2047;
  if (info.KeyAlgorithm == "EC") return info.KeySize >= 1 && info.KeySize <= 255;
  return false;
}

namespace {

bool IsWeakAlgorithm(std::string_view name) {
  const std::string sig = LowerCase(name);
  for (const char* weak : {"sha1", "md5", "md2", "md4"})
    if (sig.find(weak) != std::string::npos) return true;
  return false;
}

}  // namespace

// The certificate's own algorithm comes before the intermediates', and the first weak name is
// returned as it was spelled. An empty result means none is weak, which IsWeakSignature relies on.
std::string WeakSignatureAlgorithm(const TCertificateInfo& info) {
  if (IsWeakAlgorithm(info.SignatureAlgorithm)) return info.SignatureAlgorithm;
  for (const std::string& name : info.IntermediateSignatureAlgorithms)
    if (IsWeakAlgorithm(name)) return name;
  return {};
}

bool IsWeakSignature(const TCertificateInfo& info) { return !WeakSignatureAlgorithm(info).empty(); }

char CalculateGrade(const TCertificateInfo& info, TCertStatus status, int32_t days) {
  switch (status) {
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch: return 'F';
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
    case TCertStatus::csPending:
    case TCertStatus::csChecking: return GradeUnknown;
    case TCertStatus::csOK:
    case TCertStatus::csExpiring: break;
  }
  if (DaysAtMost(days, 6)) return 'F';
  char grade = TLSVersionToGrade(info.TLSVersion);
  if (grade == 'F') return 'F';
  if (info.IsSelfSigned) grade = CapGrade(grade, 'B');
  // Caps do not add up: an A with both a weak key and a weak signature ends at C.
  if (IsWeakKey(info)) grade = CapGrade(grade, 'C');
  if (IsWeakSignature(info)) grade = CapGrade(grade, 'C');
  // The penalty follows the caps, so TLS 1.3 with a weak key and 10 days left goes from A to C to
  // F. The shorter limit is tested first because 10 days would also meet the longer one.
  if (DaysAtMost(days, 13)) return LowerGrade(grade, 2);
  if (DaysAtMost(days, 29)) return LowerGrade(grade, 1);
  return grade;
}

std::string GradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status, int32_t days) {
  std::vector<std::string> reasons;
  auto add = [&](std::string_view english) { reasons.push_back(Lang().GetItemName(english)); };
  switch (status) {
    case TCertStatus::csExpired: add("Certificate has expired"); break;
    case TCertStatus::csChainError: add("Certificate chain validation failed"); break;
    case TCertStatus::csMismatch: add("Hostname does not match certificate"); break;
    case TCertStatus::csUnreachable: add("Host is unreachable"); break;
    case TCertStatus::csTLSError: add("TLS handshake failed"); break;
    default: break;
  }
  if (IsOkLike(status)) {
    reasons.push_back(LangFormat("TLS version: %s", {info.TLSVersion}));
    if (info.IsSelfSigned) add("Self-signed certificate (capped at B)");
    if (IsWeakKey(info))
      reasons.push_back(LangFormat("Weak key: %s %d-bit (capped at C)", {info.KeyAlgorithm, info.KeySize}));
    if (IsWeakSignature(info))
      reasons.push_back(LangFormat("Weak signature: %s (capped at C)", {WeakSignatureAlgorithm(info)}));
    if (DaysAtMost(days, 6))
      reasons.push_back(LangPlural("Expires in %d days (forced F)", days));
    else if (DaysAtMost(days, 13))
      reasons.push_back(LangPlural("Expires in %d days (-2 grade penalty)", days));
    else if (DaysAtMost(days, 29))
      reasons.push_back(LangPlural("Expires in %d days (-1 grade penalty)", days));
  }
  // A pending or running check has no reasons, so its text ends after the grade.
  std::string text = LangFormat("Grade %s", {std::string(1, grade)});
  if (!reasons.empty()) text += ": " + JoinStrings(reasons, "; ");
  return text;
}

}  // namespace orv
