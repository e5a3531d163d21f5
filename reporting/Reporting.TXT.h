// TTextReportWriter: a plain-text table in UTF-8 with a byte-order mark, columns
// right-aligned and separated by at least one space, the headings underlined with "=".
// A group's rows are collected and written when the group ends, once every column's
// width is known.
#pragma once

#include <memory>
#include <vector>

#include "reporting/Reporting.Base.h"

namespace orv {

class TTextReportWriter : public TReportWriter {
public:
  // The stream is not owned and must outlive the writer.
  explicit TTextReportWriter(std::ostream& stream);

  void NewGroup(std::string_view Id, std::string_view Caption) override;
  // Writes the collected table; throws EListError when the columns received different
  // numbers of values (before anything of the table is written).
  void EndGroup() override;
  void NewRow() override;
  void EndRow() override {}
  void NewTotal() override;
  void EndTotal() override {}
  void AddHeadings(const std::vector<std::string>& Headings) override;
  // Throws EListError for a value past the last heading.
  void AddValue(std::string_view Value) override;
  [[nodiscard]] bool WriteHumanReadable() const override { return true; }
  void Finish() override {}

private:
  size_t ColumnIndex = 0;
  // One list per column: its heading, then one entry per row; entries are kept as code
  // points, the unit widths are counted in.
  std::vector<std::vector<std::u32string>> Columns;
  std::unique_ptr<TBOMStreamWriter> Writer;
};

// A cell's text as it is shown: control characters (U+0000..U+001F and U+007F), which
// would break the line or its alignment, become their visible symbols U+2400..U+2421.
[[nodiscard]] std::u32string TextCell(std::string_view value);

}  // namespace orv
