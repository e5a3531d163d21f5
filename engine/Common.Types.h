// The engine's shared vocabulary: the status of a check, the history row, the grade
// constant, and the texts and colours with which every view shows status, grade and the
// days left.
#pragma once

#include <cstdint>
#include <string>

#include "base/Base.Color.h"
#include "base/Base.DateTime.h"

namespace orv {

// Stored by ordinal in CHECK_HISTORY.STATUS: never reorder.
enum class TCertStatus : uint8_t {
  csOK = 0,
  csExpiring,
  csExpired,
  csChainError,
  csMismatch,
  csUnreachable,
  csTLSError,
  csPending,
  csChecking,
};

constexpr int kCertStatusCount = 9;
// The value an ordinal outside the enumeration becomes (as a damaged database could hold):
// shown as "Unknown" and grey, never used as an index.
constexpr TCertStatus kCertStatusUnknown = static_cast<TCertStatus>(kCertStatusCount);

// The status with that ordinal, or kCertStatusUnknown outside 0..8.
[[nodiscard]] TCertStatus CertStatusFromOrdinal(int64_t ordinal);
[[nodiscard]] constexpr int CertStatusOrdinal(TCertStatus s) { return static_cast<int>(s); }

// The grade of a host without one.
constexpr char GradeUnknown = '-';

// One CHECK_HISTORY row without its ids.
struct TCheckHistoryRecord {
  TDateTime FirstSeen = 0;
  TDateTime LastSeen = 0;
  int32_t CheckCount = 0;
  TCertStatus Status = TCertStatus::csPending;
  char Grade = GradeUnknown;
  std::string SubjectCN;
  std::string Fingerprint;
  std::string ErrorMessage;
  std::string Issuer;
  std::string SerialNumber;
  std::string SANs;
  TDateTime NotBefore = 0;
  TDateTime NotAfter = 0;
  std::string KeyAlgorithm;
  int32_t KeySize = 0;
  std::string SignatureAlgorithm;
  bool IsSelfSigned = false;
  std::string TLSVersion;
  std::string CipherSuite;
};

// The translated label of a status; "Unknown" for any other value.
[[nodiscard]] std::string CertStatusToStr(TCertStatus status);
[[nodiscard]] TColor CertStatusToColor(TCertStatus status);
[[nodiscard]] TColor GradeToColor(char grade);
// "Expired" below 0, "Today", "1 day", else "%d days"; every text translated.
[[nodiscard]] std::string FormatDaysRemaining(int32_t days);

// Whole days from now until notAfter, negative once it has passed; -1 when notAfter is 0
// (no expiry date). Less than a day either side of now gives 0.
[[nodiscard]] int32_t DaysUntil(TDateTime notAfter);

}  // namespace orv
