// Whatever bytes a host's texts hold, every report format writes well-formed UTF-8 and
// never crashes. The input is split at NUL bytes into headings (the first three) and
// values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"

// Drives each writer through the same calls, group, headings, rows and end of group, on parts
// split once up front. Each format writes to a stream of its own, so a failed check concerns that
// format's output alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      orv::SplitString(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  const size_t columns = parts.size() < 3 ? parts.size() : 3;
  const std::vector<std::string> headings(parts.begin(), parts.begin() + columns);
  const std::function<std::unique_ptr<orv::TReportWriter>(std::ostream&)> formats[] = {
      [](std::ostream& s) { return std::make_unique<orv::THTMLReportWriter>(s); },
      [](std::ostream& s) { return std::make_unique<orv::TCSVReportWriter>(s); },
      [](std::ostream& s) { return std::make_unique<orv::TTextReportWriter>(s); },
      [](std::ostream& s) { return std::make_unique<orv::TXMLReportWriter>(s); },
      [](std::ostream& s) { return std::make_unique<orv::TJSONReportWriter>(s); },
  };
  for (const auto& create : formats) {
    std::ostringstream out;
    {
      // The inner block destroys the writer before the stream is read, so text written by its
      // destructor is checked too.
      auto writer = create(out);
      writer->NewGroup(parts.front(), parts.back());
      writer->AddHeadings(headings);
      // Rows start again at the first part, so the headings also serve as values. With 8 parts and
      // 3 columns, rows start at 0 and 3, and parts 6 and 7 fill no row. Zero columns would never
      // advance i.
      for (size_t i = 0; columns > 0 && i + columns <= parts.size(); i += columns) {
        writer->NewRow();
        for (size_t c = 0; c < columns; ++c) writer->AddValue(parts[i + c]);
        writer->EndRow();
      }
      writer->EndGroup();
    }
    if (!orv::IsValidUtf8(out.str())) std::abort();
  }
  return 0;
}
