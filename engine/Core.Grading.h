// Grading: a checked certificate becomes a letter from "A" (best) to "F", or "-" where no
// grade applies, with an explanation in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Common.Types.h"
#include "engine/Core.Host.h"

namespace orv {

// "TLS 1.3" A, "TLS 1.2" B, "TLS 1.1" C, "TLS 1.0" D, anything else F.
[[nodiscard]] char TLSVersionToGrade(std::string_view version);
// Moves a grade steps letters down within A-D; past D, or from outside A-D, gives F.
[[nodiscard]] char LowerGrade(char grade, int steps);
// The worse of two grades.
[[nodiscard]] char CapGrade(char grade, char cap);
[[nodiscard]] bool IsWeakKey(const TCertificateInfo& info);
// The first weak signature algorithm (MD2, MD4, MD5, SHA-1) of the leaf and of the
// certificates between it and the trust anchor; empty when there is none.
[[nodiscard]] std::string WeakSignatureAlgorithm(const TCertificateInfo& info);
[[nodiscard]] bool IsWeakSignature(const TCertificateInfo& info);

// days is DaysUntilExpiry: -1 (no expiry date) compares as a huge unsigned number, so it
// never triggers a day rule.
[[nodiscard]] char CalculateGrade(const TCertificateInfo& info, TCertStatus status, int32_t days);
[[nodiscard]] std::string GradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status,
                                           int32_t days);

}  // namespace orv
