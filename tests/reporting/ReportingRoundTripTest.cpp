// Hostile values written in every format and read back by standard parsers (Python's
// csv, html.parser, xml.etree with xmllint, json), which a separate script drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/Base.Strings.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

const std::filesystem::path kReader = std::filesystem::path(__FILE__).parent_path() / "read_reports.py";

// Each value is one trap for at least one format.
const std::vector<std::string> kHostile = {
    "a,b",             // the CSV separator
    "say \"hi\"",      // a double quote
    "O'Brien",         // an apostrophe
    "<b>x</b>",        // markup
    "AT&T &amp;",      // an ampersand, and a text that looks escaped already
    "line1\nline2",    // a line feed
    "a\tb",            // a tab
    "cr\rlf\r\n",      // carriage returns
    "Café",            // a precomposed accent
    "東京証券取引所",  // CJK
    "08",              // digits that are no JSON number
    "x10",             // not hexadecimal either
    "=1+1",            // a spreadsheet formula
    "+1", "@SUM(A1)", "-x", "\tlead", "\rlead",
    "-2+3+cmd|' -c calc'!A0",  // a formula after a dash and a digit
    "-5", "-", "2024", "-0", "18446744073709551616",
    "bell\x07" "esc\x1B[0m\x01",  // C0 controls
    "del\x7F",
    "'-x",   // an apostrophe of its own before what a spreadsheet runs
    "''=1",  // two
    "back\\slash /",
    "]]> -->",
    "\u2028\u2029",
    "trailing  ",
    "",
};

std::string HexLine(const std::vector<std::string>& texts) {
  std::vector<std::string> hex;
  for (const std::string& t : texts) hex.push_back(BytesToHex(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
  return JoinStrings(hex, ",") + "\n";
}

// Runs a command, returning its exit status and what it printed.
int RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  return pclose(pipe);
}

TEST(ReportRoundTripTest, HostileValuesSurviveStandardParsers) {
  const std::string id = "cert\"ifi'cates <&>\t\n";
  const std::string caption = "Orvanta, \"Report\" <&> 'x'\tcr\r";
  const std::vector<std::string> headings = {"Name", "Host & Port", "<Grade>", "Expires \"on\"", "État, 状态"};
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < kHostile.size(); ++i) {
    rows.emplace_back();
    for (size_t j = 0; j < headings.size(); ++j) rows.back().push_back(kHostile[(i + j) % kHostile.size()]);
  }

  test::TTempDir dir;
  {
    std::ofstream expected(dir.Path() / "expected.txt", std::ios::binary);
    expected << HexLine({id}) << HexLine({caption}) << HexLine(headings);
    for (const auto& row : rows) expected << HexLine(row);
  }
  const struct {
    const char* Extension;
    std::function<std::unique_ptr<TReportWriter>(std::ostream&)> Create;
  } formats[] = {
      {"htm", [](std::ostream& s) { return std::make_unique<THTMLReportWriter>(s); }},
      {"csv", [](std::ostream& s) { return std::make_unique<TCSVReportWriter>(s); }},
      {"txt", [](std::ostream& s) { return std::make_unique<TTextReportWriter>(s); }},
      {"xml", [](std::ostream& s) { return std::make_unique<TXMLReportWriter>(s); }},
      {"json", [](std::ostream& s) { return std::make_unique<TJSONReportWriter>(s); }},
  };
  for (const auto& format : formats) {
    std::ofstream file(dir.Path() / (std::string("report.") + format.Extension), std::ios::binary);
    auto writer = format.Create(file);
    writer->NewGroup(id, caption);
    writer->AddHeadings(headings);
    for (const auto& row : rows) {
      writer->NewRow();
      for (const auto& value : row) writer->AddValue(value);
      writer->EndRow();
    }
    writer->EndGroup();
    writer->Finish();
  }

  std::string output;
  const int status = RunCommand(test::kPython + " '" + kReader.string() + "' '" + dir.Path().string() + "'", output);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace orv
