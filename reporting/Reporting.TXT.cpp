/*
 * Collects a group's cells column by column and writes them as an aligned table when the group
 * ends. AddHeadings gives each column its first entry, NewRow and NewTotal set the column index
 * back to 0, and AddValue appends at that index and moves on, so values must come in heading
 * order. EndGroup pads and writes the lines, then clears the columns for the next group.
 */
#include "reporting/Reporting.TXT.h"

#include <algorithm>

namespace orv {

std::u32string TextCell(std::string_view value) {
  std::u32string cell = DecodeUtf8(value);
  for (char32_t& cp : cell) {
    // One code point replaces one, so the cell's length is unchanged: a TAB, U+0009, becomes
    // U+2409.
    if (cp < 0x20)
      cp += 0x2400;
    else if (cp == 0x7F)
      cp = 0x2421;
  }
  return cell;
}

TTextReportWriter::TTextReportWriter(std::ostream& stream)
    : Writer(std::make_unique<TBOMStreamWriter>(stream, TEncoding::UTF8())) {}

void TTextReportWriter::NewGroup(std::string_view, std::string_view Caption) {
  // Only at the start of the output is an empty caption skipped; later it still takes a line,
  // which separates the groups.
  if (Caption.empty() && Writer->IsAtStart()) return;
  Writer->WriteLine(EncodeUtf8(TextCell(Caption)));
}

void TTextReportWriter::AddHeadings(const std::vector<std::string>& Headings) {
  for (const std::string& heading : Headings) Columns.push_back({TextCell(heading)});
}

void TTextReportWriter::NewRow() { ColumnIndex = 0; }
void TTextReportWriter::NewTotal() { ColumnIndex = 0; }

void TTextReportWriter::AddValue(std::string_view Value) {
  CheckListIndex(ColumnIndex, Columns.size());
  Columns[ColumnIndex++].push_back(TextCell(Value));
}

void TTextReportWriter::EndGroup() {
  // Without columns this stays 0: the loops below do not run, and nothing is written.
  size_t lineCount = 0;
  for (const auto& column : Columns) lineCount = std::max(lineCount, column.size());
  // Every column must hold one entry per line.
  for (const auto& column : Columns) CheckListIndex(lineCount - 1, column.size());

  std::vector<size_t> widths;
  for (const auto& column : Columns) {
    size_t width = 0;
    for (const auto& entry : column) width = std::max(width, entry.size());
    widths.push_back(width);
  }

  for (size_t line = 0; line < lineCount; ++line) {
    std::u32string text;
    for (size_t c = 0; c < Columns.size(); ++c) {
      const std::u32string& entry = Columns[c][line];
      // With widths 3 and 5, a two-character entry in the second column gets 6 - 2 = 4 spaces
      // before it.
      const size_t width = widths[c] + (c > 0 ? 1 : 0);
      text.append(width - entry.size(), U' ');
      text += entry;
    }
    Writer->WriteLine(EncodeUtf8(text));
    if (line == 0) {
      std::string rule;
      for (size_t c = 0; c < Columns.size(); ++c) {
        if (c > 0) rule += ' ';
        rule.append(widths[c], '=');
      }
      Writer->WriteLine(rule);
    }
  }
  Columns.clear();
}

}  // namespace orv
