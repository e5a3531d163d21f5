/*
 * Turns ordinals, grades and expiry dates into labels and colours. Labels are looked up through
 * Lang() on each call, so none is kept here in an earlier language. A missing date gives -1 from
 * DaysUntil(), which FormatDaysRemaining() would show as "Expired".
 */
#include "engine/Common.Types.h"

#include "engine/Common.Lang.h"

namespace orv {

TCertStatus CertStatusFromOrdinal(int64_t ordinal) {
  // Checked at 64 bits, before the cast narrows to uint8_t: 256 would otherwise become 0, csOK.
  if (ordinal < 0 || ordinal >= kCertStatusCount) return kCertStatusUnknown;
  return static_cast<TCertStatus>(ordinal);
}

std::string CertStatusToStr(TCertStatus status) {
  // Indexed by ordinal, so the order must match TCertStatus.
  static constexpr const char* kLabels[kCertStatusCount] = {
      "OK",          "Expiring Soon", "Expired", "Chain Error", "Mismatch",
      "Unreachable", "TLS Error",     "Pending", "Checking..."};
  const int i = CertStatusOrdinal(status);
  return Lang().GetItemName(i < kCertStatusCount ? kLabels[i] : "Unknown");
}

TColor CertStatusToColor(TCertStatus status) {
  switch (status) {
    case TCertStatus::csOK: return 0x1EBE63;
    case TCertStatus::csExpiring: return 0x1AC6FF;
    case TCertStatus::csExpired: return 0x2953E7;
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError: return 0x4444EF;
    case TCertStatus::csChecking: return 0xC4BE19;
    // Leaves the switch for the grey below, as does kCertStatusUnknown, which matches no case.
    case TCertStatus::csPending: break;
  }
  return 0x8C8C8C;
}

TColor GradeToColor(char grade) {
  switch (grade) {
    case 'A': return 0x1EBE63;
    case 'B': return 0x16CC84;
    case 'C': return 0x08B3EA;
    case 'D': return 0x1673F9;
    case 'F': return 0x4444EF;
    default: return 0x8C8C8C;
  }
}

std::string FormatDaysRemaining(int32_t days) {
  if (days < 0) return Lang().GetItemName("Expired");
  if (days == 0) return Lang().GetItemName("Today");
  if (days == 1) return Lang().GetItemName("1 day");
  return LangPlural("%d days", days);
}

int32_t DaysUntil(TDateTime notAfter) {
  if (notAfter == 0) return -1;
  // Read once, so the day count and its sign refer to the same moment.
  const TDateTime now = Now();
  const int32_t days = WholeDaysBetween(notAfter, now);
  return notAfter < now ? -days : days;
}

}  // namespace orv
