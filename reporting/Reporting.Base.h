// The report protocol and the text writers the report formats are built on.
//
// TReportWriter is the one interface through which every report is written (a group per
// table, its headings, rows of values and an optional total row); one class per file
// format implements it. TStreamWriter puts encoded text onto a stream, TBOMStreamWriter
// starts it with the encoding's byte-order mark, and TTagStreamWriter writes indented
// markup with a stack of open elements for the HTML and XML writers.
//
// Streams are std::ostream (the caller owns them). A write that leaves the stream failed
// raises EWriteError, unless the stream raises its own exception first (exceptions()).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"

namespace orv {

// A write that the stream did not take (disk full, no permission, closed stream).
class EWriteError : public Exception {
public:
  using Exception::Exception;
};

// Throws EListError unless 0 <= index < count: a value for a column that does not exist,
// or a text table whose columns differ in length (the caller wrote more or fewer values
// than headings).
void CheckListIndex(size_t index, size_t count);

// ---------------------------------------------------------------------------------------
// Unicode helpers of the writers.

// The code points of UTF-8 text; each ill-formed sequence (its longest valid-looking
// start) becomes one U+FFFD, so that every report is well-formed UTF-8 whatever it is fed.
[[nodiscard]] std::u32string DecodeUtf8(std::string_view text);
[[nodiscard]] std::string EncodeUtf8(std::u32string_view codePoints);

// The first code point of a text that is not empty, as DecodeUtf8 reads it, and the bytes it
// takes (at least one): a reader that walks a text a character at a time needs no copy of it.
struct TUtf8Char {
  char32_t CodePoint;
  size_t Length;
};
[[nodiscard]] TUtf8Char FirstUtf8Char(std::string_view text);
// EncodeUtf8(DecodeUtf8(text)), in no more memory than the result: the text itself when it is
// well-formed UTF-8.
[[nodiscard]] std::string WellFormedUtf8(std::string_view text);

// ---------------------------------------------------------------------------------------
// Encodings. Reports are UTF-8 only; the class keeps the writers independent of that.

class TEncoding {
public:
  virtual ~TEncoding() = default;
  // The byte-order mark written at the start of a file.
  [[nodiscard]] virtual std::string GetPreamble() const = 0;
  // The bytes of the program's (UTF-8) text in this encoding.
  [[nodiscard]] virtual std::string GetBytes(std::string_view text) const = 0;

  // The shared UTF-8 encoding: mark EF BB BF; ill-formed input becomes U+FFFD.
  [[nodiscard]] static const TEncoding& UTF8();
};

// ---------------------------------------------------------------------------------------
// The report protocol.
//
//   NewGroup(Id, Caption)                   one table per group; either text may be empty
//   AddHeadings(Headings)                   one heading per column, in order
//   NewRow, AddValue per column, EndRow     once per data row
//   NewTotal, AddValue per column, EndTotal an optional total row
//   EndGroup                                closes the table
//
// Destroying the writer completes the document. An error cannot leave a destructor, so
// the destructor swallows it; callers that must know whether the file is complete call
// Finish first, which does the same work and raises.
class TReportWriter {
public:
  TReportWriter() = default;
  TReportWriter(const TReportWriter&) = delete;
  TReportWriter& operator=(const TReportWriter&) = delete;
  virtual ~TReportWriter() = default;

  virtual void NewGroup(std::string_view Id, std::string_view Caption) = 0;
  virtual void EndGroup() = 0;
  virtual void NewRow() = 0;
  virtual void EndRow() = 0;
  virtual void NewTotal() = 0;
  virtual void EndTotal() = 0;
  virtual void AddHeadings(const std::vector<std::string>& Headings) = 0;
  virtual void AddValue(std::string_view Value) = 0;
  // True for formats meant to be read by people (HTML, text).
  [[nodiscard]] virtual bool WriteHumanReadable() const = 0;

  // Writes what the document still lacks (end tags, closing brackets); a second call
  // writes nothing more. Stream errors pass through.
  virtual void Finish() = 0;
};

// ---------------------------------------------------------------------------------------
// Text writers.

class TStreamWriter {
public:
  // Neither the stream nor the encoding is owned; both must outlive the writer.
  TStreamWriter(std::ostream& stream, const TEncoding& encoding);
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;
  virtual ~TStreamWriter() = default;

  // The bytes as they are.
  void WriteBytes(std::string_view bytes);
  // The text, encoded.
  void Write(std::string_view text);
  // A line feed, the only line break of every report.
  void WriteLine();
  void WriteLine(std::string_view text);
  // True while nothing is in the stream (position 0).
  [[nodiscard]] bool IsAtStart() const;

protected:
  std::ostream& Stream;
  const TEncoding& Encoding;
};

// A stream writer that starts an empty stream with the encoding's byte-order mark.
class TBOMStreamWriter : public TStreamWriter {
public:
  // Writes the mark when the stream is at position 0; a stream already advanced, or one
  // without positions (a pipe), gets none.
  TBOMStreamWriter(std::ostream& stream, const TEncoding& encoding);
};

// Markup, one element per line, indented by one space per open element.
class TTagStreamWriter : public TStreamWriter {
public:
  TTagStreamWriter(std::ostream& stream, const TEncoding& encoding);
  // Closes what is still open (errors are swallowed: call FlushStack first to see them).
  ~TTagStreamWriter() override;

  // A start-tag line "<Name Attributes>"; the element stays open. Attributes are written
  // as given: build values with QuoteAttribute.
  void OpenTag(std::string_view Name, std::string_view Attributes = {});
  // The same line for an element without content or end tag (a meta element).
  void AddClosedTag(std::string_view Name, std::string_view Attributes = {});
  // "<Name Attributes>" + escaped Text + "</Name>" on one line.
  void AddText(std::string_view Name, std::string_view Text, std::string_view Attributes = {});
  // The end tag of the innermost element, indented as its start tag; nothing when none
  // is open.
  void CloseTag();
  // Closes every open element, innermost first.
  void FlushStack();
  [[nodiscard]] size_t GetStackPos() const { return Stack.size(); }

  // Text as element content: "&", '"', "'", "<" and ">" become references. Characters the
  // markup cannot hold literally are handled by EscapeControl.
  [[nodiscard]] std::string EscapeChars(std::string_view Text) const;
  // Name="value" with the value escaped for a double-quoted attribute.
  [[nodiscard]] std::string Attribute(std::string_view Name, std::string_view Value) const;

protected:
  enum class TEscapeContext : uint8_t { ecText, ecAttribute };
  // Appends the form of a C0 control character (U+0000..U+001F) in text or in an
  // attribute value. HTML's rule here: TAB and LF stay, NUL (which has no form) is
  // dropped, every other one becomes a numeric character reference (a literal CR would
  // be read back as LF).
  virtual void EscapeControl(char c, TEscapeContext context, std::string& out) const;
  // True for characters the markup forbids outright, which are dropped.
  [[nodiscard]] virtual bool IsForbidden(char32_t codePoint) const;

  // Names of the open elements, innermost last.
  std::vector<std::string> Stack;

private:
  [[nodiscard]] std::string Escape(std::string_view text, TEscapeContext context) const;
  [[nodiscard]] std::string StartTag(std::string_view name, std::string_view attributes) const;
  [[nodiscard]] std::string Indentation() const { return std::string(Stack.size(), ' '); }
};

// Appends "&#xH;" (upper-case hexadecimal) for a code point.
void AppendNumericReference(std::string& out, uint32_t codePoint);

// ---------------------------------------------------------------------------------------
// Column names of the formats that name each value by its column (XML, JSON).

enum class TColumnNameKind : uint8_t {
  cnKey,      // any text: a JSON member name
  cnXmlName,  // reduced to a valid XML element name
};

// Each heading lower-cased (ASCII letters) with spaces turned into "-": "Expires On"
// gives "expires-on". For XML, characters a name cannot hold (and ":", which namespace
// readers take as a prefix) are dropped and a name that cannot start as it is gets a
// leading "_". A name met before gets "-2", "-3"... so that no two columns share one.
[[nodiscard]] std::vector<std::string> ColumnNames(const std::vector<std::string>& headings,
                                                   TColumnNameKind kind);

}  // namespace orv
