// TCSVReportWriter: comma-separated values in UTF-8 with a byte-order mark, for
// spreadsheets. The caption is a line of its own, the headings follow, always quoted; a
// value is quoted only when it needs to be.
#pragma once

#include <memory>

#include "reporting/Reporting.Base.h"

namespace orv {

class TCSVReportWriter : public TReportWriter {
public:
  // The stream is not owned and must outlive the writer.
  explicit TCSVReportWriter(std::ostream& stream);

  void NewGroup(std::string_view Id, std::string_view Caption) override;
  void EndGroup() override;
  void NewRow() override;
  void EndRow() override;
  void NewTotal() override;
  void EndTotal() override;
  void AddHeadings(const std::vector<std::string>& Headings) override;
  // Throws EListError for a value past the last heading.
  void AddValue(std::string_view Value) override;
  [[nodiscard]] bool WriteHumanReadable() const override { return false; }
  void Finish() override {}

private:
  size_t ColumnCount = 0;
  size_t ColumnIndex = 0;
  std::unique_ptr<TBOMStreamWriter> Writer;
};

// Text as a CSV field in double quotes, each of its own double quotes doubled.
[[nodiscard]] std::string CsvQuote(std::string_view text);
// The cell text of a value: a text a spreadsheet would run as a formula (starting with
// "=", "+", "-", "@", TAB or CR) gets a leading apostrophe, except a negative whole number
// and a lone "-"; so does such a text after apostrophes of its own ("'-x" gives "''-x"), so
// that every cell reads back as its value; the result is quoted when it holds a space, a
// double quote, a comma, CR or LF, or always when alwaysQuote.
[[nodiscard]] std::string CsvField(std::string_view value, bool alwaysQuote);
// The value of a cell (a field of CSV without its quotes) that CsvField wrote: the cell
// without the apostrophe CsvField put before it.
[[nodiscard]] std::string_view CsvValue(std::string_view cell);

}  // namespace orv
