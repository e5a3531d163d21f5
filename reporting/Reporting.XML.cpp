/*
 * Streams each group as nested elements as the calls come in, with the writer's stack of open tags
 * tracking what is still to be closed. AddHeadings must come before the values, since it supplies
 * the element names that AddValue picks by position.
 */
#include "reporting/Reporting.XML.h"

namespace orv {

TXMLWriter::TXMLWriter(std::ostream& stream, const TEncoding& encoding)
    : TTagStreamWriter(stream, encoding) {
  WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  OpenTag("root");
}

// A control that matches neither branch adds nothing to out, which is how it is dropped.
void TXMLWriter::EscapeControl(char c, TEscapeContext context, std::string& out) const {
  const bool kept = c == '\t' || c == '\n';
  if (c == '\r' || (kept && context == TEscapeContext::ecAttribute))
    AppendNumericReference(out, static_cast<uint8_t>(c));
  else if (kept)
    out += c;
}

bool TXMLWriter::IsForbidden(char32_t codePoint) const { return codePoint == 0xFFFE || codePoint == 0xFFFF; }

TXMLReportWriter::TXMLReportWriter(std::ostream& stream)
    : Writer(std::make_unique<TXMLWriter>(stream, TEncoding::UTF8())) {}

TXMLReportWriter::~TXMLReportWriter() {
  // An exception leaving a destructor would end the program.
  try {
    Finish();
  } catch (...) {
    // See TReportWriter: Finish reports stream errors to callers that want them.
  }
}

void TXMLReportWriter::Finish() { Writer->FlushStack(); }

void TXMLReportWriter::NewGroup(std::string_view Id, std::string_view Caption) {
  // Taken before table is opened, so that EndGroup can close back to this depth.
  GroupDepth = Writer->GetStackPos();
  Writer->OpenTag("table", Id.empty() ? std::string() : Writer->Attribute("id", Id));
  if (!Caption.empty()) Writer->AddText("caption", Caption);
  Writer->OpenTag("records");
}

void TXMLReportWriter::AddHeadings(const std::vector<std::string>& Headings) {
  Names = ColumnNames(Headings, TColumnNameKind::cnXmlName);
}

void TXMLReportWriter::NewRow() { Writer->OpenTag("record"); }

void TXMLReportWriter::AddValue(std::string_view Value) {
  CheckListIndex(ValueIndex, Names.size());
  Writer->AddText(Names[ValueIndex], Value);
  ++ValueIndex;
}

void TXMLReportWriter::EndRow() {
  Writer->CloseTag();
  // NewRow does not reset the index, so it is done here for the next row or total.
  ValueIndex = 0;
}

void TXMLReportWriter::NewTotal() {
  // Closes records, making summary its sibling inside table; the last row must have ended, or its
  // record would be closed instead.
  Writer->CloseTag();
  Writer->OpenTag("summary");
}

void TXMLReportWriter::EndTotal() {
  Writer->CloseTag();
  ValueIndex = 0;
}

// After plain rows this closes records and table; after a finished total only table is left.
void TXMLReportWriter::EndGroup() {
  while (Writer->GetStackPos() > GroupDepth) Writer->CloseTag();
}

}  // namespace orv
