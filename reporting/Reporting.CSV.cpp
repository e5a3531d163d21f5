#include "reporting/Reporting.CSV.h"

#include <algorithm>
#include <ostream>

namespace orv {

namespace {

constexpr char kSeparator = ',';

// A negative whole number as the program writes numbers ("-5"): a spreadsheet reads it as
// that number and runs nothing.
bool IsNegativeNumber(std::string_view v) {
  return v.size() > 1 && v[0] == '-' && std::all_of(v.begin() + 1, v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text a spreadsheet would run as a formula: any that starts with "=", "+", "-", "@", TAB or
// CR ("-2+3+cmd|..." too), except a negative number and the lone "-" of a host without grade.
bool LooksLikeFormula(std::string_view v) {
  if (v.empty()) return false;
  switch (v[0]) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r': return true;
    case '-': return v.size() > 1 && !IsNegativeNumber(v);
    default: return false;
  }
}

// A text whose cell starts with the apostrophe that guards a formula: a formula, or such a
// text after apostrophes of its own ("'-x"), which gets one more so that a reader who takes one
// apostrophe away before what needs it gets the text back whole.
bool NeedsGuard(std::string_view v) {
  while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
  return LooksLikeFormula(v);
}

}  // namespace

std::string CsvQuote(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string CsvField(std::string_view value, bool alwaysQuote) {
  std::string cell;
  cell.reserve(value.size() + 1);
  if (NeedsGuard(value)) cell += '\'';
  cell += value;
  if (alwaysQuote || cell.find_first_of(std::string_view(" \",\r\n", 5)) != std::string::npos)
    return CsvQuote(cell);
  return cell;
}

std::string_view CsvValue(std::string_view cell) {
  if (cell.size() > 1 && cell.front() == '\'' && NeedsGuard(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

TCSVReportWriter::TCSVReportWriter(std::ostream& stream)
    : Writer(std::make_unique<TBOMStreamWriter>(stream, TEncoding::UTF8())) {}

void TCSVReportWriter::NewGroup(std::string_view, std::string_view Caption) {
  // Only a caption-less group at the very start of a file (no mark) leaves no line.
  if (Caption.empty() && Writer->IsAtStart()) return;
  Writer->WriteLine(CsvField(Caption, false));
}

void TCSVReportWriter::AddHeadings(const std::vector<std::string>& Headings) {
  ColumnIndex = 0;
  ColumnCount = Headings.size();
  std::string line;
  for (size_t i = 0; i < Headings.size(); ++i) {
    if (i) line += kSeparator;
    line += CsvField(Headings[i], true);
  }
  Writer->WriteLine(line);
}

void TCSVReportWriter::NewRow() { ColumnIndex = 0; }
void TCSVReportWriter::NewTotal() { ColumnIndex = 0; }

void TCSVReportWriter::AddValue(std::string_view Value) {
  CheckListIndex(ColumnIndex, ColumnCount);
  std::string cell = CsvField(Value, false);
  if (++ColumnIndex < ColumnCount) cell += kSeparator;
  Writer->Write(cell);
}

void TCSVReportWriter::EndRow() { Writer->WriteLine(); }
void TCSVReportWriter::EndTotal() { Writer->WriteLine(); }
void TCSVReportWriter::EndGroup() { Writer->WriteLine(); }

}  // namespace orv
