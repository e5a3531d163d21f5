#include "reporting/Reporting.HostImport.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Host.h"
#include "reporting/Reporting.Base.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HostReport.h"
#include "reporting/Reporting.Limits.h"

namespace orv {

namespace {

constexpr int32_t kDefaultPort = 443;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A field without its CSV double quotes (doubled quotes inside become one), trimmed.
std::string Unquote(std::string_view field) {
  field = Trim(field);
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string inner;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    inner += field[i];
    if (field[i] == '"' && field[i + 1] == '"' && i + 2 < field.size()) ++i;
  }
  return std::string(Trim(inner));
}

// One line's host, with its port as written.
struct TParsedLine {
  THostImportEntry Host;
  int64_t PortNumber = kDefaultPort;  // the number written (beyond 64 bits: the nearest end)
  std::string PortText;               // the port as written; empty for the default port
  bool PortNotANumber = false;        // PortText is no number
};

// The port written as Text into Line, to be judged with the address: a number (which the rule
// then judges for its range), or text that is no number, which refuses the line naming it.
void ReadPort(std::string_view text, TParsedLine& line) {
  text = Trim(text);
  line.PortText = std::string(text);
  if (!IsPortNumberText(text)) {
    line.PortNotANumber = true;
    return;
  }
  int64_t v = 0;
  if (!TryStrToInt64(text, v))
    v = text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  line.PortNumber = v;
  if (v >= 1 && v <= 65535) line.Host.Port = static_cast<int32_t>(v);
}

// A line's host on the default port, as no port was written.
TParsedLine AddressOnly(std::string address) {
  TParsedLine line;
  line.Host.Address = std::move(address);
  return line;
}

// A line with a comma: the address, and the port field, all that follows the comma. A port
// field left empty ("example.com,") names no port, as a line without one: 443. Any other is
// judged as a port after a colon is, so that a field that is no whole number ("8443,web",
// "443.5", "https") refuses the line rather than giving a port the list never named.
TParsedLine WithPort(std::string address, std::string_view portField) {
  TParsedLine line = AddressOnly(std::move(address));
  if (!Trim(portField).empty()) ReadPort(portField, line);
  return line;
}

// An address the rule took, as it is added: an IPv6 address written in brackets without them.
std::string WithoutBrackets(std::string_view address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  return std::string(address);
}

// A host as the program writes it: "address", "address:port", "[address]", "[address]:port".
// The address keeps its brackets, which the rule judges (only an IPv6 address stands in them);
// they close at the last "]", so that an address written in brackets because it holds a colon
// and a "]" ("[[::1]:8443]") is judged whole, never cut into an address and a port. A port after
// a colon follows the same rule after "[IPv6 address]" as after a name: a number is the port;
// other text is no port, and the line is refused naming it, unless the text holds a "/": a web
// address, whose host and port the refusal then names.
TParsedLine ParseHostText(std::string_view text) {
  const std::string_view l = Trim(text);
  std::string_view address, port;
  bool hasPort = false;
  if (l.starts_with('[')) {
    const size_t close = l.rfind(']');
    if (close != std::string_view::npos) {
      const std::string_view rest = l.substr(close + 1);
      address = l.substr(0, close + 1);
      if (rest.empty()) return AddressOnly(std::string(address));
      if (rest.front() == ':') {
        port = rest.substr(1);
        hasPort = true;
      }
    }
  } else if (std::count(l.begin(), l.end(), ':') == 1) {
    const size_t colon = l.find(':');
    address = TrimRight(l.substr(0, colon));
    port = l.substr(colon + 1);
    hasPort = true;
  }
  if (hasPort && l.find('/') == std::string_view::npos) {
    TParsedLine parsed = AddressOnly(std::string(address));
    ReadPort(port, parsed);
    return parsed;
  }
  return AddressOnly(std::string(l));
}

// Where a line's first field ends: its first comma outside a field in double quotes (npos when
// none), so that a quoted address may hold a comma.
size_t FirstSeparator(std::string_view line) {
  size_t i = 0;
  if (line.starts_with('"')) {
    for (i = 1; i < line.size(); ++i) {
      if (line[i] != '"') continue;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;
        continue;
      }
      ++i;
      break;
    }
  }
  return line.find(',', i);
}

// The host of one trimmed, non-comment line of a list.
TParsedLine ParseLine(std::string_view line) {
  const size_t comma = FirstSeparator(line);
  if (comma != std::string_view::npos) return WithPort(Unquote(line.substr(0, comma)), Unquote(line.substr(comma + 1)));
  return ParseHostText(Unquote(line));
}

// The Host cell of a line the host table copied or saved: its cells, one fewer tab than the
// report's columns between them; none for any other line.
std::optional<std::string_view> CopiedRowHost(std::string_view line) {
  if (static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) != kHostReportColumns - 1) return std::nullopt;
  size_t start = 0;
  for (size_t column = 0; column < kHostReportHostColumn; ++column) start = line.find('\t', start) + 1;
  return line.substr(start, line.find('\t', start) - start);
}

// The lines of a text, one after another, each without its line break (CR, LF or CR LF); a
// text that ends in a line break has no empty line after it. Nothing is kept of the lines
// read: a file of many short lines costs no more than its text.
class TLines {
public:
  explicit TLines(std::string_view text) : FText(text) {}
  // The next line; none after the last.
  std::optional<std::string_view> Next() {
    if (FStart >= FText.size()) return std::nullopt;
    size_t end = FText.find_first_of("\r\n", FStart);
    if (end == std::string_view::npos) end = FText.size();
    const std::string_view line = FText.substr(FStart, end - FStart);
    FStart = end + (FText.substr(end).starts_with("\r\n") ? 2 : 1);
    return line;
  }

private:
  std::string_view FText;
  size_t FStart = 0;
};

// The format of a document that is no list, by its first line that is not blank: markup (an
// XML declaration, else HTML) or a JSON object; empty for a list. A row the host table copied
// or saved is known as one first: its first cell is a name, which may start with anything.
std::string DocumentFormat(std::string_view text) {
  TLines lines(text);
  while (const auto raw = lines.Next()) {
    const std::string_view line = Trim(*raw);
    if (line.empty()) continue;
    if (CopiedRowHost(*raw)) return {};
    if (line.starts_with("<?xml")) return "XML";
    if (line.starts_with('<')) return "HTML";
    if (line.starts_with('{')) return "JSON";
    return {};
  }
  return {};
}

// One record of CSV from Pos on (RFC 4180: fields between commas; a field in double quotes may
// hold commas, doubled quotes and line breaks), Pos then past the line break that ends it.
// Only the first fields are kept, enough to tell a row of the report from any other record:
// a line of a million commas costs no more than its text.
struct TCsvRecord {
  static constexpr size_t kKeptFields = kHostReportColumns + 1;
  std::vector<std::string> Fields;  // the first kKeptFields fields (the first at least)
  size_t FieldCount = 0;            // every field
  size_t FilledFields = 0;          // the fields that are not empty
  std::string_view Text;            // the record's text, without the line break that ends it
  int32_t Lines = 1;                // the lines it takes
  bool Closed = true;               // every quoted field ends before the text does
};

TCsvRecord ReadCsvRecord(std::string_view text, size_t& pos) {
  TCsvRecord record;
  const size_t begin = pos;
  std::string field;
  bool quoted = false, fieldStart = true, filled = false;
  const auto add = [&](char c) {
    filled = true;
    if (record.Fields.size() < TCsvRecord::kKeptFields) field += c;
  };
  const auto endField = [&] {
    if (record.Fields.size() < TCsvRecord::kKeptFields) record.Fields.push_back(std::move(field));
    field.clear();
    ++record.FieldCount;
    if (filled) ++record.FilledFields;
    filled = false;
  };
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
        add('"');
        ++pos;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n' || (c == '\r' && !text.substr(pos).starts_with("\r\n"))) ++record.Lines;
        add(c);
      }
      continue;
    }
    if (c == '\r' || c == '\n') break;
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
      continue;
    }
    fieldStart = c == ',';
    if (c == ',')
      endField();
    else
      add(c);
  }
  endField();
  record.Closed = !quoted;
  record.Text = text.substr(begin, pos - begin);
  if (pos < text.size()) pos += text.substr(pos).starts_with("\r\n") ? 2 : 1;
  return record;
}

// The columns of the program's text report, by the rule under its headings: the start and end
// (in characters) of each run of "=", each run one column; none when Rule is no such rule.
std::vector<std::pair<size_t, size_t>> TextReportColumns(std::string_view rule) {
  std::vector<std::pair<size_t, size_t>> columns;
  for (size_t start = 0; start <= rule.size();) {
    size_t end = start;
    while (end < rule.size() && rule[end] == '=') ++end;
    if (end == start) return {};
    columns.emplace_back(start, end);
    if (end == rule.size()) break;
    if (rule[end] != ' ') return {};
    start = end + 1;
  }
  if (columns.size() != kHostReportColumns) return {};
  return columns;
}

// The Host cell of a line of the text report whose rule gives Columns: what stands under the
// Host column's run of "=", when the line is a row of the table, as many characters as the rule
// (as DecodeUtf8 counts them, an ill-formed sequence one) with a space under each gap of the
// rule; none for any other line. The line is walked a character at a time, never decoded whole:
// a long row, in any script, costs no more than its Host cell.
std::optional<std::string> TextReportHost(std::string_view line, const std::vector<std::pair<size_t, size_t>>& columns) {
  const size_t width = columns.back().second;
  // No fewer bytes than characters, nor more than four a character: a line that cannot fit is
  // not walked to find out.
  if (line.size() < width || line.size() > 4 * width) return std::nullopt;
  const auto [hostStart, hostEnd] = columns[kHostReportHostColumn];
  size_t hostFrom = 0, hostTo = 0, gap = 0, chars = 0, i = 0;
  for (; i < line.size(); ++chars) {
    if (chars == width) return std::nullopt;
    if (chars == hostStart) hostFrom = i;
    if (chars == hostEnd) hostTo = i;
    const TUtf8Char c = FirstUtf8Char(line.substr(i));
    if (gap + 1 < columns.size() && chars == columns[gap].second) {
      if (c.CodePoint != U' ') return std::nullopt;
      ++gap;
    }
    i += c.Length;
  }
  if (chars != width) return std::nullopt;
  return WellFormedUtf8(line.substr(hostFrom, hostTo - hostFrom));
}

// The refusals and hosts of a file as it is read, judged line by line by the one rule.
class TImportReader {
public:
  explicit TImportReader(THostImport& result) : FResult(result) {}

  // Judges the host of line Number (shown as Line); false once the file holds more hosts than
  // an import takes, which then adds none. Of the lines refused only the first ones, which the
  // user is shown, are kept; the others are counted.
  bool Take(int32_t number, std::string_view line, TParsedLine parsed) {
    using R = THostImportRefusal::TReason;
    const auto refuse = [&](R reason, std::string port = {}, std::string suggestion = {}, std::string detail = {},
                            bool beyondAscii = false) {
      if (FResult.RefusedCount++ < kHostImportRefusalsNamed)
        FResult.Refused.push_back({number, std::string(line), reason, std::move(port), std::move(suggestion),
                                   std::move(detail), beyondAscii});
    };
    // A port that is no number is judged as one without the text that names it, which may be as
    // long as the line and is kept once, for the refusal.
    THostCheck rule = CheckHost(parsed.Host.Address, parsed.PortNotANumber ? THostPort::NoNumber(std::string())
                                                                           : THostPort(parsed.PortNumber));
    switch (rule.Port) {
      case THostPortFault::hpfNone: break;
      case THostPortFault::hpfOutOfRange: refuse(R::irPortOutOfRange, std::move(parsed.PortText)); return true;
      case THostPortFault::hpfNoNumber:
      case THostPortFault::hpfNotANumber: refuse(R::irPortNotANumber, std::move(parsed.PortText)); return true;
    }
    THostAddressCheck& check = rule.Address;
    switch (check.Fault) {
      case THostAddressFault::hafNone:
        if (FResult.Hosts.size() == kMaxHostImportHosts) {
          FResult.Hosts.clear();
          FResult.Refused.clear();
          FResult.RefusedCount = 0;
          FResult.FileFault = THostImport::TFileFault::ffTooManyHosts;
          return false;
        }
        FResult.Hosts.push_back({WithoutBrackets(parsed.Host.Address), parsed.Host.Port});
        break;
      case THostAddressFault::hafEmpty: refuse(R::irNoAddress); break;
      case THostAddressFault::hafWebAddress: refuse(R::irWebAddress, {}, std::move(check.Suggestion)); break;
      case THostAddressFault::hafTooLong: refuse(R::irTooLong, {}, {}, {}, check.BeyondAscii); break;
      case THostAddressFault::hafTooManyBytes: refuse(R::irTooManyBytes); break;
      case THostAddressFault::hafNotHostName: refuse(R::irNotHostName); break;
      case THostAddressFault::hafNoAsciiForm: refuse(R::irNoAsciiForm, {}, {}, std::move(check.Detail)); break;
      case THostAddressFault::hafBracketed: refuse(R::irBracketed); break;
    }
    return true;
  }

  // One line of a list (without its line break): a row the host table copied, an empty or
  // comment line, or a line of one host.
  bool TakeListLine(int32_t number, std::string_view raw) {
    if (const auto host = CopiedRowHost(raw)) return Take(number, Trim(raw), ParseHostText(Unquote(*host)));
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') return true;
    return Take(number, line, ParseLine(line));
  }

  // Every line of a list, Number the next line's number; false once the file holds too many
  // hosts.
  bool TakeList(std::string_view text, int32_t& number) {
    TLines lines(text);
    while (const auto line = lines.Next())
      if (!TakeListLine(number++, *line)) return false;
    return true;
  }

  // The program's text report (its first three lines the caption, the headings and the rule);
  // false when the text is none.
  bool TakeTextReport(std::string_view text) {
    TLines lines(text);
    const auto caption = lines.Next();
    (void)lines.Next();  // the headings
    const auto rule = lines.Next();
    if (!rule || TrimRight(*caption) != kHostReportCaption) return false;
    const auto columns = TextReportColumns(*rule);
    if (columns.empty()) return false;
    for (int32_t number = 4; const auto line = lines.Next(); ++number) {
      const std::optional<std::string> host = TextReportHost(*line, columns);
      if (!(host ? Take(number, Trim(*line), ParseHostText(*host)) : TakeListLine(number, *line))) return true;
    }
    return true;
  }

  // The program's CSV report (a caption record, then the headings); false when the text is
  // none.
  bool TakeCsvReport(std::string_view text) {
    size_t pos = 0;
    const TCsvRecord caption = ReadCsvRecord(text, pos);
    if (caption.Fields[0] != kHostReportCaption || caption.FilledFields != 1) return false;
    const TCsvRecord headings = ReadCsvRecord(text, pos);
    if (headings.FieldCount != kHostReportColumns) return false;
    int32_t number = caption.Lines + headings.Lines + 1;
    while (pos < text.size()) {
      const TCsvRecord record = ReadCsvRecord(text, pos);
      if (record.Closed && record.FieldCount == kHostReportColumns) {
        if (!Take(number, Trim(record.Text), ParseHostText(CsvValue(record.Fields[kHostReportHostColumn])))) break;
        number += record.Lines;
        continue;
      }
      // Not a row: each of its lines is a line of a list. Read on after it, never again from
      // within it, so that each byte is read at most twice whatever the quotes.
      if (!TakeList(record.Text, number)) return true;
      if (record.Text.empty()) ++number;
    }
    return true;
  }

private:
  THostImport& FResult;
};

// UTF-16 text (without its byte-order mark) as UTF-8; false when it is ill-formed (an odd
// length, a lone surrogate).
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  out.reserve(bytes.size() * 3 / 2);
  const auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(static_cast<char32_t>(cp), out);
  }
  return true;
}

}  // namespace

THostImport ReadHostImport(std::string_view text) {
  THostImport result;
  std::string decoded;
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    if (!DecodeUtf16(text.substr(2), text[0] == '\xFE', decoded)) {
      result.FileFault = THostImport::TFileFault::ffEncoding;
      return result;
    }
    text = decoded;
  }
  result.DocumentFormat = DocumentFormat(text);
  if (!result.DocumentFormat.empty()) {
    result.FileFault = THostImport::TFileFault::ffDocument;
    return result;
  }
  TImportReader reader(result);
  int32_t first = 1;
  if (!reader.TakeTextReport(text) && !reader.TakeCsvReport(text)) (void)reader.TakeList(text, first);
  return result;
}

std::string RefusalText(const THostImportRefusal& refusal) {
  using R = THostImportRefusal::TReason;
  THostAddressCheck check;
  switch (refusal.Reason) {
    case R::irPortOutOfRange: return LangFormat("port %s is outside 1-65535", {refusal.Port});
    case R::irPortNotANumber: {
      THostCheck port;
      port.Port = THostPortFault::hpfNotANumber;
      port.PortText = refusal.Port;
      return HostPortFaultText(port);
    }
    case R::irNoAddress: check.Fault = THostAddressFault::hafEmpty; break;
    case R::irWebAddress:
      check.Fault = THostAddressFault::hafWebAddress;
      check.Suggestion = refusal.Suggestion;
      break;
    case R::irTooLong:
      check.Fault = THostAddressFault::hafTooLong;
      check.BeyondAscii = refusal.BeyondAscii;
      break;
    case R::irTooManyBytes: check.Fault = THostAddressFault::hafTooManyBytes; break;
    case R::irNotHostName: check.Fault = THostAddressFault::hafNotHostName; break;
    case R::irNoAsciiForm:
      check.Fault = THostAddressFault::hafNoAsciiForm;
      check.Detail = refusal.Detail;
      break;
    case R::irBracketed: check.Fault = THostAddressFault::hafBracketed; break;
  }
  return HostAddressFaultText(check, TAddressAdvice::aaListLine);
}

std::vector<THostImportEntry> ParseHostImport(std::string_view text) { return ReadHostImport(text).Hosts; }

std::string HostListLine(std::string_view hostText) {
  if (hostText.find_first_of(",\"") == std::string_view::npos && !hostText.starts_with('#') &&
      !hostText.starts_with('<') && !hostText.starts_with('{'))
    return std::string(hostText);
  return CsvQuote(hostText);
}

}  // namespace orv
