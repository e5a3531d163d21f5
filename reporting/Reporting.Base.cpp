/*
 * Provides the text layer under report output: it decodes and repairs UTF-8, writes encoded text
 * to a stream, builds nested tags and derives unique column names. Tag methods assemble a line and
 * hand it to WriteLine; from there Write lets the encoding turn it into bytes, and WriteBytes puts
 * them on the stream and turns a stream failure into an exception. The tag writer keeps the names
 * of open tags on a stack that its destructor empties, so the stream must outlive the writer.
 * FirstUtf8Char is the one decoder beneath escaping, repair and column names.
 */
#include "reporting/Reporting.Base.h"

#include <ostream>
#include <set>

#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"

namespace orv {

void CheckListIndex(size_t index, size_t count) {
  // The index is unsigned, so a negative number converted to it is huge and fails this test too.
  // The cast back to signed lets the message show it as -1 on a 64-bit build.
  if (index >= count)
    throw EListError(Format("List index out of bounds (%d)", {static_cast<int64_t>(index)}));
}

// ---------------------------------------------------------------------------------------
// Unicode helpers

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// The allowed range of the byte after a lead byte; the rest of a sequence is 80..BF.
// Narrower ranges after E0, ED, F0 and F4 exclude overlong forms, surrogates and values
// past U+10FFFF.
struct TLeadInfo {
  int Length;  // 0: not a lead byte
  uint8_t SecondLow, SecondHigh;
};

TLeadInfo LeadInfo(uint8_t c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  // Has to come before the E1..EF test, which would also match ED and let surrogates through.
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  // Covers stray continuation bytes, C0 and C1, which could only begin overlong forms, and F5 to
  // FF.
  return {0, 0, 0};
}

}  // namespace

// The text must not be empty. At least one byte is always consumed, which is what lets the
// callers' loops end.
TUtf8Char FirstUtf8Char(std::string_view text) {
  const auto c = static_cast<uint8_t>(text[0]);
  if (c < 0x80) return {c, 1};
  const TLeadInfo lead = LeadInfo(c);
  if (lead.Length == 0) return {kReplacementChar, 1};
  // Keeps the lead byte's payload bits: the mask is 1F, 0F or 07 for lengths 2, 3 and 4. For E2 82
  // AC the value goes from 2 to 130 to 8364, which is U+20AC.
  char32_t cp = c & (0x7F >> lead.Length);
  size_t taken = 1;
  for (; taken < static_cast<size_t>(lead.Length) && taken < text.size(); ++taken) {
    const auto cc = static_cast<uint8_t>(text[taken]);
    const uint8_t low = taken == 1 ? lead.SecondLow : 0x80;
    const uint8_t high = taken == 1 ? lead.SecondHigh : 0xBF;
    // Leaves the offending byte unread: E2 82 41 gives one replacement character of length 2, and
    // the next call reads "A".
    if (cc < low || cc > high) break;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // An incomplete sequence is replaced as a whole; the byte that broke it starts anew.
  return {taken == static_cast<size_t>(lead.Length) ? cp : kReplacementChar, taken};
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const TUtf8Char c = FirstUtf8Char(text.substr(i));
    out += c.CodePoint;
    i += c.Length;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t cp : codePoints) AppendUtf8(cp, out);
  return out;
}

std::string WellFormedUtf8(std::string_view text) {
  // Valid text is copied unchanged; only malformed text pays for decoding and encoding again.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const TUtf8Char c = FirstUtf8Char(text.substr(i));
    AppendUtf8(c.CodePoint, out);
    i += c.Length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Encodings

namespace {

class TUTF8Encoding final : public TEncoding {
public:
  std::string GetPreamble() const override { return "\xEF\xBB\xBF"; }
  std::string GetBytes(std::string_view text) const override {
    // UTF-8 input is still repaired, so malformed bytes do not reach the stream.
    return WellFormedUtf8(text);
  }
};

}  // namespace

const TEncoding& TEncoding::UTF8() {
  static const TUTF8Encoding encoding;
  return encoding;
}

// ---------------------------------------------------------------------------------------
// TStreamWriter, TBOMStreamWriter

TStreamWriter::TStreamWriter(std::ostream& stream, const TEncoding& encoding)
    : Stream(stream), Encoding(encoding) {}

void TStreamWriter::WriteBytes(std::string_view bytes) {
  // Nothing is written and the stream is not checked, so an empty text does not throw even on a
  // failed stream.
  if (bytes.empty()) return;
  Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!Stream) throw EWriteError("Stream write error");
}

void TStreamWriter::Write(std::string_view text) { WriteBytes(Encoding.GetBytes(text)); }

void TStreamWriter::WriteLine() { Write("\n"); }

void TStreamWriter::WriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  Write(line);
}

// A stream that has failed or cannot tell its position reports -1, which counts as not at the
// start.
bool TStreamWriter::IsAtStart() const { return Stream.tellp() == std::streampos(0); }

TBOMStreamWriter::TBOMStreamWriter(std::ostream& stream, const TEncoding& encoding)
    : TStreamWriter(stream, encoding) {
  // Text added to a stream that already has content gets no mark in its middle. The preamble is
  // already bytes, so it bypasses the encoding.
  if (IsAtStart()) WriteBytes(Encoding.GetPreamble());
}

// ---------------------------------------------------------------------------------------
// TTagStreamWriter

void AppendNumericReference(std::string& out, uint32_t codePoint) {
  out += Format("&#x%X;", {codePoint});
}

TTagStreamWriter::TTagStreamWriter(std::ostream& stream, const TEncoding& encoding)
    : TStreamWriter(stream, encoding) {}

TTagStreamWriter::~TTagStreamWriter() {
  // An exception leaving a destructor would end the program, so errors from closing the remaining
  // tags stop here.
  try {
    FlushStack();
  } catch (...) {
    // The stream failed; the caller hears of it from the write that failed first.
  }
}

// Attributes go in as they are, so their values must already be escaped, as Attribute does.
std::string TTagStreamWriter::StartTag(std::string_view name, std::string_view attributes) const {
  std::string tag = "<";
  tag += name;
  if (!attributes.empty()) {
    tag += ' ';
    tag += attributes;
  }
  tag += '>';
  return tag;
}

void TTagStreamWriter::OpenTag(std::string_view Name, std::string_view Attributes) {
  WriteLine(Indentation() + StartTag(Name, Attributes));
  // Pushed after the line is written, while CloseTag pops before writing, so the start and end
  // tags are indented at the same stack depth.
  Stack.emplace_back(Name);
}

void TTagStreamWriter::AddClosedTag(std::string_view Name, std::string_view Attributes) {
  WriteLine(Indentation() + StartTag(Name, Attributes));
}

void TTagStreamWriter::AddText(std::string_view Name, std::string_view Text, std::string_view Attributes) {
  std::string line = Indentation() + StartTag(Name, Attributes);
  line += EscapeChars(Text);
  line += "</";
  line += Name;
  line += '>';
  WriteLine(line);
}

void TTagStreamWriter::CloseTag() {
  // A surplus call does nothing, so closing too often cannot write an unmatched end tag.
  if (Stack.empty()) return;
  const std::string name = std::move(Stack.back());
  Stack.pop_back();
  WriteLine(Indentation() + "</" + name + ">");
}

void TTagStreamWriter::FlushStack() {
  while (!Stack.empty()) CloseTag();
}

std::string TTagStreamWriter::EscapeChars(std::string_view Text) const {
  return Escape(Text, TEscapeContext::ecText);
}

std::string TTagStreamWriter::Attribute(std::string_view Name, std::string_view Value) const {
  std::string a(Name);
  a += "=\"";
  a += Escape(Value, TEscapeContext::ecAttribute);
  a += '"';
  return a;
}

std::string TTagStreamWriter::Escape(std::string_view text, TEscapeContext context) const {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char32_t cp : DecodeUtf8(text)) {
    switch (cp) {
      // The continue belongs to the loop, so a replaced character skips the control and forbidden
      // tests below.
      case '&': out += "&amp;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    if (cp < 0x20)
      EscapeControl(static_cast<char>(cp), context, out);
    else if (!IsForbidden(cp))
      AppendUtf8(cp, out);
  }
  return out;
}

void TTagStreamWriter::EscapeControl(char c, TEscapeContext, std::string& out) const {
  // Tab and line feed stay literal and a null character is dropped. Other controls become
  // references, so a carriage return is written as "&#xD;".
  if (c == '\t' || c == '\n')
    out += c;
  else if (c != '\0')
    AppendNumericReference(out, static_cast<uint8_t>(c));
}

// Accepts everything here; a character for which this returned true would be dropped by Escape
// without a trace.
bool TTagStreamWriter::IsForbidden(char32_t) const { return false; }

// ---------------------------------------------------------------------------------------
// Column names

namespace {

// XML 1.0 NameStartChar without ":".
bool IsXmlNameStart(char32_t c) {
  // The gaps are deliberate parts of the ranges: D7 and F7 are the multiplication and division
  // signs, and 37E is the Greek question mark.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// XML 1.0 NameChar without ":".
bool IsXmlNameChar(char32_t c) {
  return IsXmlNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

std::string ReduceToXmlName(std::string_view name) {
  std::u32string kept;
  for (char32_t cp : DecodeUtf8(name))
    if (IsXmlNameChar(cp)) kept += cp;
  std::string out;
  // A name may not begin with a digit, "-" or "." or be empty, so "2nd" becomes "_2nd" and "%"
  // becomes "_".
  if (kept.empty() || !IsXmlNameStart(kept.front())) out += '_';
  for (char32_t cp : kept) AppendUtf8(cp, out);
  return out;
}

}  // namespace

std::vector<std::string> ColumnNames(const std::vector<std::string>& headings, TColumnNameKind kind) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const std::string& heading : headings) {
    std::string name = LowerCase(heading);
    for (char& c : name)
      if (c == ' ') c = '-';
    // Comes before the search for a free name, because different headings can shrink to the same
    // one: "%" and "#" give "_" and "_-2".
    if (kind == TColumnNameKind::cnXmlName) name = ReduceToXmlName(name);
    std::string unique = name;
    // Suffixed names are recorded as well, so the headings "Total", "TOTAL" and "Total-2" give
    // "total", "total-2" and "total-2-2". The result has one name per heading, in the same order.
    for (int n = 2; used.count(unique); ++n) unique = name + "-" + std::to_string(n);
    used.insert(unique);
    names.push_back(std::move(unique));
  }
  return names;
}

}  // namespace orv
