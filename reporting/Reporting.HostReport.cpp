/*
 * Writes the hosts as one table through the given writer; values carry no column name, so each row
 * adds its five in the order of the headings, and import relies on that order and count.
 */
#include "reporting/Reporting.HostReport.h"

#include "engine/Common.Lang.h"
#include "engine/Common.Types.h"

namespace orv {

void WriteHostReport(TReportWriter& writer, const std::vector<THostSnapshot>& hosts) {
  TLanguage& lang = Lang();
  writer.NewGroup("certificates", kHostReportCaption);
  writer.AddHeadings({lang.GetItemName("Name"), lang.GetItemName("Host"), lang.GetItemName("Grade"),
                      lang.GetItemName("Expires"), lang.GetItemName("Status")});
  for (const THostSnapshot& host : hosts) {
    writer.NewRow();
    writer.AddValue(host.GetDisplayText());
    writer.AddValue(host.GetHostPort());
    // A zero Grade would otherwise become a one-character text holding NUL.
    writer.AddValue(std::string(1, host.Grade ? host.Grade : GradeUnknown));
    writer.AddValue(host.GetExpiryText());
    writer.AddValue(CertStatusToStr(host.Status));
    writer.EndRow();
  }
  writer.EndGroup();
  writer.Finish();
}

}  // namespace orv
