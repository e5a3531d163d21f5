/*
 * Loads test vectors from two kinds of file and converts their hex values. LoadRsp splits a text
 * of "name = value" lines into records that carry the bracketed settings above them, and
 * TRspRecord hands out their fields as text or bytes. TJson::Load reads a JSON file through
 * TJsonParser into a tree with checked accessors, which WycheproofTests flattens into a list of
 * tests. Absent fields, wrong types and bad hex throw std::runtime_error, so a damaged vector
 * fails its test rather than passing as an empty value.
 */
#include "tests/support/TestVectors.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace orv::test {

// Gives an empty path when the folder is absent, so a caller can test for that before loading.
std::filesystem::path CryptographyVectorsDir() {
  const std::filesystem::path dir = "/usr/lib/python3/dist-packages/cryptography_vectors";
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

namespace {
// Returns -1 for anything but a hex digit; FromHex and the JSON parser's Hex4 both turn that into
// an exception.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result is a view into the caller's text and must not outlive it. '\r' is trimmed because
// getline leaves it on lines that end in CR LF.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

// Two digits make a byte, in either case: "0aFF" gives 10 and 255. Empty text gives no bytes, and
// blanks between digits are an error.
std::vector<uint8_t> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length: " + std::string(hex));
  std::vector<uint8_t> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error("bad hex: " + std::string(hex));
    out[i] = uint8_t(hi * 16 + lo);
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High half first: 0xA5 gives "a5", in lower case.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The line number in the message is where the record starts in its file. The reference returned
// lives as long as the record's field does.
const std::string& TRspRecord::Get(const std::string& key) const {
  const auto it = Fields.find(key);
  if (it == Fields.end()) throw std::runtime_error("record at line " + std::to_string(Line) + " has no " + key);
  return it->second;
}

std::vector<uint8_t> TRspRecord::Hex(const std::string& key) const { return FromHex(Get(key)); }

// Goes through the file line by line with two pieces of state: the settings now in force and the
// record being filled. A blank line or a bracketed line ends a record, and the next field line
// opens another.
std::vector<TRspRecord> LoadRsp(const std::filesystem::path& path) {
  std::istringstream in(ReadFile(path));
  std::vector<TRspRecord> records;
  // Copied into each record as it opens, so later settings do not change records already made.
  std::map<std::string, std::string> section;
  // Bracketed lines that follow one another add up to one set, while one that comes after a field
  // or a blank line starts a new set. "[A = 1]" then "[B = 2]" gives both; with a blank line
  // between them, only B is left.
  bool lastWasSection = false;
  TRspRecord current;
  bool open = false;
  std::string raw;
  int lineNo = 0;
  // Does nothing when no record is open, so runs of blank lines add no empty records.
  const auto close = [&] {
    if (open) records.push_back(current);
    open = false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string_view line = TrimView(raw);
    if (line.empty()) {
      close();
      lastWasSection = false;
      continue;
    }
    // A comment line changes no state: a record may go on after it, and so may a run of bracketed
    // lines.
    if (line[0] == '#') continue;
    // One character cannot be both brackets, so the line has at least two here and size() - 2
    // below cannot wrap round.
    if (line.front() == '[' && line.back() == ']') {
      close();
      if (!lastWasSection) section.clear();
      lastWasSection = true;
      const std::string_view body = line.substr(1, line.size() - 2);
      // A heading without '=', such as "[SHA-256]", becomes a setting with an empty value.
      const size_t eq = body.find('=');
      if (eq == std::string_view::npos)
        section[std::string(TrimView(body))] = "";
      else
        section[std::string(TrimView(body.substr(0, eq)))] = std::string(TrimView(body.substr(eq + 1)));
      continue;
    }
    lastWasSection = false;
    if (!open) {
      current = TRspRecord();
      current.Section = section;
      // Counted from 1, at the record's first field.
      current.Line = lineNo;
      open = true;
    }
    // The first '=' splits the line, so later ones stay in the value. A name repeated within a
    // record keeps its last value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      current.Fields[std::string(line)] = "";
    else
      current.Fields[std::string(TrimView(line.substr(0, eq)))] = std::string(TrimView(line.substr(eq + 1)));
  }
  // The last record may end with the file instead of a blank line.
  close();
  return records;
}

// ---- JSON ----

const std::string& TJson::Str() const {
  if (!IsString()) throw std::runtime_error("JSON value is not a string");
  return std::get<std::string>(FValue);
}

// The number as a double; the digits as written are kept beside it in TNumber.
double TJson::Num() const {
  if (!std::holds_alternative<TNumber>(FValue)) throw std::runtime_error("JSON value is not a number");
  return std::get<TNumber>(FValue).Value;
}

bool TJson::Bool() const {
  if (!std::holds_alternative<bool>(FValue)) throw std::runtime_error("JSON value is not a boolean");
  return std::get<bool>(FValue);
}

// The array is held through a shared_ptr, so copies of a TJson share it, and the reference is good
// while one of them still holds it.
const TJson::TArray& TJson::Arr() const {
  if (!IsArray()) throw std::runtime_error("JSON value is not an array");
  return *std::get<std::shared_ptr<TArray>>(FValue);
}

const TJson::TObject& TJson::Obj() const {
  if (!IsObject()) throw std::runtime_error("JSON value is not an object");
  return *std::get<std::shared_ptr<TObject>>(FValue);
}

// Unlike a map's own operator[], this adds nothing: an absent member throws, as does a value that
// is not an object.
const TJson& TJson::operator[](const std::string& key) const {
  const auto& obj = Obj();
  const auto it = obj.find(key);
  if (it == obj.end()) throw std::runtime_error("JSON object has no member " + key);
  return it->second;
}

// A recursive descent parser over text it does not own. Peek and Expect skip blanks first;
// TakeWord and the inside of ParseString work at the exact position, so that blanks within strings
// are kept.
class TJsonParser {
public:
  explicit TJsonParser(std::string_view text) : FText(text) {}

  TJson ParseDocument() {
    TJson v = ParseValue();
    SkipBlanks();
    if (FPos != FText.size()) Fail("trailing characters");
    return v;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(FPos));
  }
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' ||
                                   FText[FPos] == '\t'))
      ++FPos;
  }
  char Peek() {
    SkipBlanks();
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected ") + c);
    ++FPos;
  }
  // The position moves only on a match, so the caller can try one word after another.
  bool TakeWord(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }

  TJson ParseValue() {
    // Returned as it is for null, which assigns nothing to it.
    TJson v;
    const char c = Peek();
    if (c == '{') {
      auto obj = std::make_shared<TJson::TObject>();
      ++FPos;
      if (Peek() != '}') {
        for (;;) {
          // Checked after a comma too, so "{"a":1,}" fails here.
          if (Peek() != '"') Fail("expected a member name");
          // A name that occurs twice in an object keeps the later value, because the assignment
          // below overwrites.
          std::string key = ParseString();
          Expect(':');
          (*obj)[key] = ParseValue();
          if (Peek() == ',') {
            ++FPos;
            continue;
          }
          break;
        }
      }
      Expect('}');
      v.FValue = obj;
    } else if (c == '[') {
      auto arr = std::make_shared<TJson::TArray>();
      ++FPos;
      if (Peek() != ']') {
        for (;;) {
          arr->push_back(ParseValue());
          if (Peek() == ',') {
            ++FPos;
            continue;
          }
          break;
        }
      }
      Expect(']');
      v.FValue = arr;
    } else if (c == '"') {
      v.FValue = ParseString();
    } else if (TakeWord("true")) {
      v.FValue = true;
    } else if (TakeWord("false")) {
      v.FValue = false;
    } else if (TakeWord("null")) {
    } else {
      // Takes the longest run of characters a number may contain. The text is stored with the
      // double because large integers lose digits there: 9007199254740993 has no exact double.
      const size_t start = FPos;
      while (FPos < FText.size() && std::string_view("+-0123456789.eE").find(FText[FPos]) != std::string_view::npos)
        ++FPos;
      if (start == FPos) Fail("unexpected character");
      std::string text(FText.substr(start, FPos - start));
      v.FValue = TJson::TNumber{std::strtod(text.c_str(), nullptr), text};
    }
    return v;
  }

  // Six bits go into each byte after the first: 0x1F600 gives F0 9F 98 80.
  void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 63)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 63)));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    }
  }

  uint32_t Hex4() {
    if (FPos + 4 > FText.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigit(FText[FPos++]);
      if (d < 0) Fail("bad \\u escape");
      // "00e9" runs through 0, 0, 14 and 14 * 16 + 9 = 233.
      v = v * 16 + uint32_t(d);
    }
    return v;
  }

  std::string ParseString() {
    Expect('"');
    std::string out;
    for (;;) {
      if (FPos >= FText.size()) Fail("unterminated string");
      const char c = FText[FPos++];
      if (c == '"') break;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated escape");
      const char e = FText[FPos++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && TakeWord("\\u")) {
            const uint32_t low = Hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
    return out;
  }

  std::string_view FText;
  size_t FPos = 0;
};

TJson TJson::Parse(std::string_view text) { return TJsonParser(text).ParseDocument(); }

TJson TJson::Load(const std::filesystem::path& path) { return Parse(ReadFile(path)); }

bool TWycheproofTest::HasFlag(std::string_view flag) const {
  // A test without "flags" has none; asking for the member directly would throw.
  if (!Test->Has("flags")) return false;
  for (const auto& f : (*Test)["flags"].Arr())
    if (f.Str() == flag) return true;
  return false;
}

// The entries point into file's tree, so that tree must outlive the list: keep the loaded TJson in
// a variable rather than passing a temporary. Tests come out in file order, each with its group,
// where the parameters its tests share are found.
std::vector<TWycheproofTest> WycheproofTests(const TJson& file) {
  std::vector<TWycheproofTest> out;
  for (const auto& group : file["testGroups"].Arr())
    for (const auto& test : group["tests"].Arr()) out.push_back({&group, &test});
  return out;
}

}  // namespace orv::test
