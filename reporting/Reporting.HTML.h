// THTMLReportWriter: a web page with one table per group, in UTF-8 without a byte-order
// mark. THTMLWriter writes the page head (title, character set, a small style sheet) as
// soon as it is created.
#pragma once

#include <memory>
#include <string>

#include "reporting/Reporting.Base.h"

namespace orv {

// The page title; set it before creating an HTML writer.
extern std::string HTMLTitle;

class THTMLWriter : public TTagStreamWriter {
public:
  THTMLWriter(std::ostream& stream, const TEncoding& encoding);
};

class THTMLReportWriter : public TReportWriter {
public:
  // The stream is not owned and must outlive the writer.
  explicit THTMLReportWriter(std::ostream& stream);
  ~THTMLReportWriter() override;

  void NewGroup(std::string_view Id, std::string_view Caption) override;
  void EndGroup() override;
  void NewRow() override;
  void EndRow() override;
  void NewTotal() override;
  void EndTotal() override;
  void AddHeadings(const std::vector<std::string>& Headings) override;
  void AddValue(std::string_view Value) override;
  [[nodiscard]] bool WriteHumanReadable() const override { return true; }
  void Finish() override;

private:
  std::unique_ptr<THTMLWriter> Writer;
};

}  // namespace orv
