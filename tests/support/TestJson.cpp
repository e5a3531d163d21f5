/*
 * Turns a JSON text into a tree of TJsonValue by recursive descent. ParseJson sets a reader over
 * the caller's text, and ReadValue moves its one position on, picking the kind from the first
 * character and calling itself for members and elements. Escapes in strings become UTF-8 through
 * AppendCodePoint. Malformed input that is noticed ends in Fail, so a caller gets a whole tree or
 * an exception, not half a tree.
 */
#include "tests/support/TestJson.h"

#include <cstdlib>
#include <stdexcept>

namespace orv::test {

// The search runs in file order, so of two members with the same name the first is found. The
// pointer aims into Object and is good until that vector changes or goes.
const TJsonValue* TJsonValue::Find(std::string_view Key) const {
  if (Kind != jObject) return nullptr;
  for (const auto& [name, value] : Object)
    if (name == Key) return &value;
  return nullptr;
}

// The lead byte tells the length and six bits go into each byte after it: 0xE9 gives C3 A9, 0x20AC
// gives E2 82 AC.
void AppendCodePoint(std::string& Out, uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    Out.push_back(char(CodePoint));
  } else if (CodePoint < 0x800) {
    Out.push_back(char(0xC0 | (CodePoint >> 6)));
    Out.push_back(char(0x80 | (CodePoint & 0x3F)));
  } else if (CodePoint < 0x10000) {
    Out.push_back(char(0xE0 | (CodePoint >> 12)));
    Out.push_back(char(0x80 | ((CodePoint >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (CodePoint & 0x3F)));
  } else {
    Out.push_back(char(0xF0 | (CodePoint >> 18)));
    Out.push_back(char(0x80 | ((CodePoint >> 12) & 0x3F)));
    Out.push_back(char(0x80 | ((CodePoint >> 6) & 0x3F)));
    Out.push_back(char(0x80 | (CodePoint & 0x3F)));
  }
}

namespace {

class TJsonReader {
public:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  TJsonValue ReadDocument() {
    TJsonValue v = ReadValue();
    SkipSpace();
    // Blanks may follow the value, but "1 2" fails here at offset 2.
    if (FPos != FText.size()) Fail("trailing characters");
    return v;
  }

private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(FPos));
  }
  void SkipSpace() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t'))
      ++FPos;
  }
  char Next() {
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos++];
  }
  void Expect(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word such as "tru" compares unequal
    // instead of being read past its end.
    if (FText.substr(FPos, word.size()) != word) Fail("unexpected word");
    FPos += word.size();
  }
  uint32_t ReadHex4() {
    if (FPos + 4 > FText.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FText[FPos++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
      else Fail("bad \\u escape");
    }
    return v;
  }
  std::string ReadString() {
    std::string out;
    if (Next() != '"') Fail("string expected");
    while (true) {
      const char c = Next();
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = Next();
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
          uint32_t cp = ReadHex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && FText.substr(FPos, 2) == "\\u") {
            const size_t save = FPos;
            FPos += 2;
            const uint32_t low = ReadHex4();
            if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else FPos = save;
          }
          AppendCodePoint(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }
  TJsonValue ReadValue() {
    SkipSpace();
    if (FPos >= FText.size()) Fail("value expected");
    TJsonValue v;
    const char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      v.Kind = TJsonValue::jObject;
      SkipSpace();
      // The empty object is taken here because the loop below demands a name at each turn; for the
      // same reason a comma just before '}' fails.
      if (FPos < FText.size() && FText[FPos] == '}') {
        ++FPos;
        return v;
      }
      while (true) {
        SkipSpace();
        std::string key = ReadString();
        SkipSpace();
        if (Next() != ':') Fail("':' expected");
        v.Object.emplace_back(std::move(key), ReadValue());
        SkipSpace();
        const char d = Next();
        if (d == '}') return v;
        if (d != ',') Fail("',' expected");
      }
    }
    if (c == '[') {
      ++FPos;
      v.Kind = TJsonValue::jArray;
      SkipSpace();
      if (FPos < FText.size() && FText[FPos] == ']') {
        ++FPos;
        return v;
      }
      while (true) {
        // After a comma a value must follow, so "[1,]" fails inside this call, at the ']'.
        v.Array.push_back(ReadValue());
        SkipSpace();
        const char d = Next();
        if (d == ']') return v;
        if (d != ',') Fail("',' expected");
      }
    }
    if (c == '"') {
      v.Kind = TJsonValue::jString;
      v.String = ReadString();
      return v;
    }
    if (c == 't') {
      Expect("true");
      v.Kind = TJsonValue::jBool;
      v.Bool = true;
      return v;
    }
    if (c == 'f') {
      Expect("false");
      v.Kind = TJsonValue::jBool;
      return v;
    }
    if (c == 'n') {
      // Kind is left at its default, jNull.
      Expect("null");
      return v;
    }
    const char* begin = FText.data() + FPos;
    char* end = nullptr;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy. Its
    // 64-character limit keeps a long document from being copied again for each number.
    const std::string number(begin, std::min<size_t>(FText.size() - FPos, 64));
    v.Kind = TJsonValue::jNumber;
    v.Number = std::strtod(number.c_str(), &end);
    if (end == number.c_str()) Fail("value expected");
    // Moves on by what strtod used: for "12.5," that is 4, which leaves the comma to the caller.
    FPos += size_t(end - number.c_str());
    return v;
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

TJsonValue ParseJson(std::string_view Text) { return TJsonReader(Text).ReadDocument(); }

}  // namespace orv::test
