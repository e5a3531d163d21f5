// TXMLReportWriter: an XML document in UTF-8 without a byte-order mark: a "root" element
// holding one "table" per group, its rows as "record" elements in "records" and an
// optional "summary"; each value is an element named after its column's heading.
// TXMLWriter writes the declaration and opens the root as soon as it is created.
#pragma once

#include <memory>
#include <vector>

#include "reporting/Reporting.Base.h"

namespace orv {

class TXMLWriter : public TTagStreamWriter {
public:
  TXMLWriter(std::ostream& stream, const TEncoding& encoding);

protected:
  // XML cannot hold C0 controls other than TAB, LF and CR in any form: they are dropped.
  // CR is written as a reference, and so are TAB and LF in attribute values, since a
  // reader would turn them into LF or spaces.
  void EscapeControl(char c, TEscapeContext context, std::string& out) const override;
  // U+FFFE and U+FFFF are not XML characters.
  [[nodiscard]] bool IsForbidden(char32_t codePoint) const override;
};

class TXMLReportWriter : public TReportWriter {
public:
  // The stream is not owned and must outlive the writer.
  explicit TXMLReportWriter(std::ostream& stream);
  ~TXMLReportWriter() override;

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
  void Finish() override;

private:
  size_t ValueIndex = 0;
  size_t GroupDepth = 0;
  std::vector<std::string> Names;
  std::unique_ptr<TXMLWriter> Writer;
};

}  // namespace orv
