// The hosts report: the table the main window's save-as command writes, in whichever
// format the given writer produces.
#pragma once

#include <vector>

#include "engine/Core.Snapshot.h"
#include "reporting/Reporting.Base.h"

namespace orv {

// One group with Id "certificates" and the product name as caption, the translated
// headings "Name", "Host", "Grade", "Expires" and "Status", one row per host in list
// order and no total row; then Finish, so that stream errors reach the caller. The
// writer is complete afterwards and takes nothing more.
void WriteHostReport(TReportWriter& writer, const std::vector<THostSnapshot>& hosts);

}  // namespace orv
