// The hosts report: the table the main window's save-as command writes, in whichever
// format the given writer produces.
#pragma once

#include <string_view>
#include <vector>

#include "engine/Core.Snapshot.h"
#include "reporting/Reporting.Base.h"

namespace orv {

// The report's caption, its number of columns and where the Host column stands among them:
// Import Hosts knows the CSV and text reports by them and reads the hosts back.
inline constexpr std::string_view kHostReportCaption = "Orvanta";
inline constexpr size_t kHostReportColumns = 5;
inline constexpr size_t kHostReportHostColumn = 1;

// One group with Id "certificates" and the product name as caption, the translated
// headings "Name", "Host", "Grade", "Expires" and "Status", one row per host in list
// order and no total row; then Finish, so that stream errors reach the caller. The
// writer is complete afterwards and takes nothing more.
void WriteHostReport(TReportWriter& writer, const std::vector<THostSnapshot>& hosts);

}  // namespace orv
