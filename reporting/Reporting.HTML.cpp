/*
 * Writes the report as an HTML page by turning each protocol call into tags. Creating the writer
 * emits the head and leaves "html" and "body" open; groups nest tables in the body, and rows nest
 * in tables. End calls close whichever element is innermost, so they must pair with their
 * openings.
 */
#include "reporting/Reporting.HTML.h"

namespace orv {

std::string HTMLTitle;

namespace {

// AddText escapes this like any text, but browsers don't decode references inside "style": keep
// quotes, "&", "<" and ">" out.
constexpr std::string_view kStyle =
    "th { background-color: gold; }\n"
    "td { background-color: lightyellow; padding: 10px; }\n"
    ".sum {font-weight: bold; }\n"
    "table { border-spacing: 2px; }";

}  // namespace

THTMLWriter::THTMLWriter(std::ostream& stream, const TEncoding& encoding)
    : TTagStreamWriter(stream, encoding) {
  WriteLine("<!DOCTYPE html>");
  OpenTag("html");
  OpenTag("head");
  AddClosedTag("meta", Attribute("charset", "UTF-8"));
  AddText("title", HTMLTitle);
  AddText("style", kStyle);
  CloseTag();
  OpenTag("body");
}

THTMLReportWriter::THTMLReportWriter(std::ostream& stream)
    : Writer(std::make_unique<THTMLWriter>(stream, TEncoding::UTF8())) {}

THTMLReportWriter::~THTMLReportWriter() {
  try {
    Finish();
  } catch (...) {
    // See TReportWriter: Finish reports stream errors to callers that want them.
  }
}

// Closes "body" and "html" too, so nothing may be added afterwards; a repeat finds the stack
// empty.
void THTMLReportWriter::Finish() { Writer->FlushStack(); }

void THTMLReportWriter::NewGroup(std::string_view Id, std::string_view Caption) {
  Writer->OpenTag("table", Id.empty() ? std::string() : Writer->Attribute("id", Id));
  if (!Caption.empty()) Writer->AddText("caption", Caption);
}

void THTMLReportWriter::AddHeadings(const std::vector<std::string>& Headings) {
  Writer->OpenTag("tr");
  for (const std::string& heading : Headings) Writer->AddText("th", heading);
  Writer->CloseTag();
}

void THTMLReportWriter::NewRow() { Writer->OpenTag("tr"); }
// The class matches the ".sum" rule in kStyle, which makes totals bold.
void THTMLReportWriter::NewTotal() { Writer->OpenTag("tr", Writer->Attribute("class", "sum")); }
void THTMLReportWriter::AddValue(std::string_view Value) { Writer->AddText("td", Value); }
void THTMLReportWriter::EndRow() { Writer->CloseTag(); }
void THTMLReportWriter::EndTotal() { Writer->CloseTag(); }
void THTMLReportWriter::EndGroup() { Writer->CloseTag(); }

}  // namespace orv
