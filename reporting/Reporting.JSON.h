// TJSONReportWriter: a JSON document in UTF-8 without a byte-order mark: an object whose
// array "tables" holds one object per group, with its "id", "caption" and the array
// "records" of row objects (plus an optional "summary" object); each value is a member
// named after its column's heading. TJsonWriter writes the indented objects and arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "reporting/Reporting.Base.h"

namespace orv {

enum class TContainerType : uint8_t { ctObject, ctArray };

struct TContainer {
  bool IsFirst = true;  // nothing written in it yet
  TContainerType ContainerType = TContainerType::ctObject;
};

// Objects and arrays indented by one space per open container, members separated by ","
// and a line feed. Misuse (a value outside an object, an array in an array, closing with
// nothing open) raises Exception.
class TJsonWriter : public TStreamWriter {
public:
  TJsonWriter(std::ostream& stream, const TEncoding& encoding);
  // Closes what is still open (errors are swallowed: close explicitly to see them).
  ~TJsonWriter() override;

  // An object, as the member Name when Name is not empty.
  void OpenObject(std::string_view Name);
  // An array, as the member Name when Name is not empty; not inside another array.
  void OpenArray(std::string_view Name);
  // The member Name: a number when Value is a plain decimal integer (see IsJsonInteger),
  // else a string.
  void WriteValue(std::string_view Name, std::string_view Value);
  void CloseCurrent();
  [[nodiscard]] size_t GetStackPos() const { return Stack.size(); }

private:
  void AppendCommaIfNeeded();
  void Open(std::string_view name, TContainerType type);
  [[nodiscard]] std::string Indentation() const { return std::string(Stack.size(), ' '); }

  std::vector<TContainer> Stack;
};

// The text between double quotes with JSON's escapes: quotation mark, reverse solidus and
// every character below U+0020.
[[nodiscard]] std::string JsonString(std::string_view text);

// True for text that reads back as the same integer: -?(0|[1-9][0-9]*) within the signed
// 64-bit range, or an unsigned 64-bit value above it; not "-0", which reads back as 0.
// "08", " 8" or "0x10" are not: they stay strings.
[[nodiscard]] bool IsJsonInteger(std::string_view text);

class TJSONReportWriter : public TReportWriter {
public:
  // The stream is not owned and must outlive the writer.
  explicit TJSONReportWriter(std::ostream& stream);
  ~TJSONReportWriter() override;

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
  std::unique_ptr<TJsonWriter> Writer;
};

}  // namespace orv
