/*
 * Builds a report as one indented JSON document, written to the stream as the calls arrive. The
 * report writer turns groups, rows and totals into opens, values and closes on a lower writer,
 * whose stack of open containers decides commas, indentation and closing brackets. Headings must
 * be set before values, since a value takes its member name by position, and that position returns
 * to zero when a row or total ends.
 */
#include "reporting/Reporting.JSON.h"

#include <cstdio>

#include "base/Base.Strings.h"

namespace orv {

// ---------------------------------------------------------------------------------------
// Values

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // escaped; this way the bytes of a UTF-8 character pass unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool IsJsonInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 20) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  if (digits[0] == '0') return digits.size() == 1 && !negative;
  if (negative) {
    int64_t v;
    return TryStrToInt64(text, v);
  }
  // Up to 18446744073709551615.
  constexpr std::string_view kMaxUnsigned = "18446744073709551615";
  // With leading zeros ruled out, text order equals number order at equal length:
  // "18446744073709551616" has 20 digits like the limit but sorts after it, so it stays a string.
  return digits.size() < kMaxUnsigned.size() || digits <= kMaxUnsigned;
}

// ---------------------------------------------------------------------------------------
// TJsonWriter

TJsonWriter::TJsonWriter(std::ostream& stream, const TEncoding& encoding) : TStreamWriter(stream, encoding) {}

TJsonWriter::~TJsonWriter() {
  try {
    while (!Stack.empty()) CloseCurrent();
  } catch (...) {
    // The stream failed; the caller hears of it from the write that failed first.
  }
}

// The first member only clears the flag, as the opening bracket has already ended its line.
void TJsonWriter::AppendCommaIfNeeded() {
  if (!Stack.empty() && Stack.back().IsFirst) {
    Stack.back().IsFirst = false;
    return;
  }
  Write(",\n");
}

void TJsonWriter::Open(std::string_view name, TContainerType type) {
  // The comma and the indentation belong to the enclosing container, so both come before the push:
  // a group inside the root and "tables" is indented by two spaces.
  if (!Stack.empty()) AppendCommaIfNeeded();
  std::string text = Indentation();
  if (!name.empty()) text += JsonString(name) + ": ";
  text += type == TContainerType::ctObject ? "{\n" : "[\n";
  Write(text);
  Stack.push_back({true, type});
}

void TJsonWriter::OpenObject(std::string_view Name) { Open(Name, TContainerType::ctObject); }

void TJsonWriter::OpenArray(std::string_view Name) {
  if (!Stack.empty() && Stack.back().ContainerType == TContainerType::ctArray)
    throw Exception("Arrays can only contain objects");
  Open(Name, TContainerType::ctArray);
}

void TJsonWriter::WriteValue(std::string_view Name, std::string_view Value) {
  if (Stack.empty()) throw Exception("No open container to write a value.");
  if (Stack.back().ContainerType == TContainerType::ctArray)
    throw Exception("Values can only be written within an object.");
  AppendCommaIfNeeded();
  std::string text = Indentation() + JsonString(Name) + ": ";
  text += IsJsonInteger(Value) ? std::string(Value) : JsonString(Value);
  Write(text);
}

void TJsonWriter::CloseCurrent() {
  if (Stack.empty()) throw Exception("No open array or object to close");
  const TContainerType type = Stack.back().ContainerType;
  // Popped first so that the bracket lines up with the line that opened it. The line feed is
  // written here because no member ends its own line.
  Stack.pop_back();
  Write("\n" + Indentation() + (type == TContainerType::ctObject ? "}" : "]"));
}

// ---------------------------------------------------------------------------------------
// TJSONReportWriter

TJSONReportWriter::TJSONReportWriter(std::ostream& stream)
    : Writer(std::make_unique<TJsonWriter>(stream, TEncoding::UTF8())) {
  Writer->OpenObject("");
  Writer->OpenArray("tables");
}

TJSONReportWriter::~TJSONReportWriter() {
  try {
    Finish();
  } catch (...) {
    // See TReportWriter: Finish reports stream errors to callers that want them.
  }
}

// A second call finds nothing open and writes nothing, so the destructor may follow an explicit
// call.
void TJSONReportWriter::Finish() {
  while (Writer->GetStackPos() > 0) Writer->CloseCurrent();
}

void TJSONReportWriter::NewGroup(std::string_view Id, std::string_view Caption) {
  // With the root and "tables" open this is 2; the group object and "records" raise the depth to
  // 4, and EndGroup closes back down to 2.
  GroupDepth = Writer->GetStackPos();
  Writer->OpenObject("");
  if (!Id.empty()) Writer->WriteValue("id", Id);
  if (!Caption.empty()) Writer->WriteValue("caption", Caption);
  Writer->OpenArray("records");
}

void TJSONReportWriter::AddHeadings(const std::vector<std::string>& Headings) {
  Names = ColumnNames(Headings, TColumnNameKind::cnKey);
}

void TJSONReportWriter::NewRow() { Writer->OpenObject(""); }

void TJSONReportWriter::AddValue(std::string_view Value) {
  CheckListIndex(ValueIndex, Names.size());
  Writer->WriteValue(Names[ValueIndex], Value);
  ++ValueIndex;
}

void TJSONReportWriter::EndRow() {
  Writer->CloseCurrent();
  ValueIndex = 0;
}

// Closes "records" so that "summary" becomes its sibling in the group object; rows must therefore
// come before the total.
void TJSONReportWriter::NewTotal() {
  Writer->CloseCurrent();
  Writer->OpenObject("summary");
}

void TJSONReportWriter::EndTotal() {
  Writer->CloseCurrent();
  ValueIndex = 0;
}

void TJSONReportWriter::EndGroup() {
  while (Writer->GetStackPos() > GroupDepth) Writer->CloseCurrent();
}

}  // namespace orv
