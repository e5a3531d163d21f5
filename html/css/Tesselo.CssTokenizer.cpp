/*
 * Turns CSS text into a flat list of tokens and writes tokens back as text. The input is
 * normalised and padded first; then ConsumeToken skips comments, reads one character and hands
 * over to the consumer for the kind of token it starts. The consumers share one cursor, Pos, which
 * counts from 1, so slices of Input start at Pos - 1. Zero marks the end of input throughout,
 * which works because normalising replaces NUL bytes and decoding turns overlong forms of NUL into
 * U+FFFD. Malformed input raises no error: for instance, it yields bad-string, bad-url or
 * single-character tokens.
 */
#include "html/css/Tesselo.CssTokenizer.h"

#include <charconv>
#include <cmath>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo {

// ---- tokens ----

TTesseloCssToken::TTesseloCssToken(int32_t TokenType) : TokenType(TokenType) {}

TTesseloCssToken::TTesseloCssToken(int32_t TokenType, float Number, TTesseloCssNumberType NumberType, std::string Text)
    : TokenType(TokenType), Text(std::move(Text)), Number(Number), NumberType(NumberType) {}

TTesseloCssToken::TTesseloCssToken(int32_t TokenType, std::string Text) : TokenType(TokenType), Text(std::move(Text)) {}

TTesseloCssToken::~TTesseloCssToken() = default;

// Gives the name in the form to compare by: ASCII letters are lower-cased, but a name starting
// with two dashes, such as --Main, keeps its case because custom names are case-sensitive. Other
// token types give an empty string.
std::string TTesseloCssToken::Ident() const {
  if (TokenType != kCssIdent) return {};
  if (Text.size() >= 2 && Text[0] == '-' && Text[1] == '-') return Text;
  std::string s = Text;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

std::string TTesseloCssToken::GetRepr(bool Spaced) const {
  if (TokenType == kCssFunctionValue) return Text + "(" + TesseloCssGetRepr(Children, 0, -1, Spaced) + ")";
  if (IsComponentValue()) {
    // A grouped block carries its opening bracket in its type as -100 minus the character code:
    // type -140 gives 40, which is '(', and -191 gives 91, which is '['.
    const int32_t opening = -100 - TokenType;
    const char closing = opening == '(' ? ')' : opening == '[' ? ']' : '}';
    std::string s(1, char(opening));
    s += TesseloCssGetRepr(Children, 0, -1, Spaced);
    s += closing;
    return s;
  }
  return Repr;
}

// A negative Count means up to the end of List, and a range that reaches past the end is cut
// short: Start 3 with Count 5 on four tokens writes just the last one.
std::string TesseloCssGetRepr(TTesseloCssTokenSpan List, int32_t Start, int32_t Count, bool Spaced) {
  std::string s;
  if (Start < 0) Start = 0;
  size_t end = List.size();
  if (Count >= 0 && size_t(Start) + size_t(Count) < end) end = size_t(Start) + size_t(Count);
  for (size_t i = size_t(Start); i < end; ++i) {
    s += List[i]->GetRepr(Spaced);
    if (Spaced) s += ' ';
  }
  // Each token added a space after itself, so the last one is taken off; an empty range has none
  // to remove.
  if (Spaced && !s.empty()) s.pop_back();
  return s;
}

// ---- character classes ----

namespace {

constexpr uint32_t kLF = 10;
constexpr uint32_t kReplacement = 0xFFFD;

bool IsDigit(uint32_t C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(uint32_t C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
// Needs a hex digit. Setting bit 0x20 folds upper case to lower, so 'F' becomes 'f' and gives 5 +
// 10 = 15.
uint32_t HexValue(uint32_t C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }
// CR and FF need no test here because Preprocess has already turned them into LF.
bool IsWhitespace(uint32_t C) { return C == ' ' || C == '\t' || C == kLF; }
bool IsIdentStart(uint32_t C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C >= 0x80; }
bool IsIdentChar(uint32_t C) { return IsIdentStart(C) || IsDigit(C) || C == '-'; }
// A backslash at the very end of input (C2 is 0) counts as an escape too; ConsumeEscapedCodePoint
// then gives U+FFFD for it.
bool IsValidEscape(uint32_t C1, uint32_t C2) { return C1 == '\\' && C2 != kLF; }
bool IsNonPrintable(uint32_t C) { return C <= 8 || C == 0x0B || (C >= 0x0E && C <= 0x1F) || C == 0x7F; }

// NUL becomes U+FFFD, FF becomes LF, CR LF and a lone CR become LF.
std::string Preprocess(std::string_view Css) {
  // The explicit length 3 is needed because the set begins with NUL, where a plain C string would
  // end. Text with none of these bytes is copied unchanged.
  if (Css.find_first_of(std::string_view("\0\f\r", 3)) == std::string_view::npos) return std::string(Css);
  std::string out;
  out.reserve(Css.size() + 8);
  for (size_t i = 0; i < Css.size(); ++i) {
    const char c = Css[i];
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else if (c == '\f') {
      out += '\n';
    } else if (c == '\r') {
      out += '\n';
      if (i + 1 < Css.size() && Css[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// A double beyond the float range is clamped to the largest float of its sign, so no
// infinity leaves the tokenizer to reach layout or painting.
float ToSingle(double V) {
  // Comparisons with NaN are false, so without this test a NaN would slip through both clamps
  // below.
  if (std::isnan(V)) return 0;
  if (V >= double(kTesseloMaxCssNumber)) return kTesseloMaxCssNumber;
  if (V <= -double(kTesseloMaxCssNumber)) return -kTesseloMaxCssNumber;
  return float(V);
}

}  // namespace

// ---- tokenizer primitives ----

uint32_t TTesseloCssTokenizer::DecodeAt(int32_t& P) const {
  const uint8_t lead = ByteAt(P);
  if (lead < 0x80) {
    ++P;
    return lead;
  }
  // The view stops at Size, so a sequence cut off at the end of the text cannot take in the
  // padding bytes.
  const uint32_t c = ReadUtf8Char(std::string_view(Input.data(), size_t(Size)), P);
  // An overlong form of an ASCII character (or of NUL) must not act as that character:
  // every decision below that reads bytes would disagree with it.
  return c < 0x80 ? kReplacement : c;
}

TTesseloCssTokenizer::TTesseloCssTokenizer(std::string_view Css) : Input(Preprocess(Css)) {
  // Size is taken before the padding goes on. The three NULs let the byte tests look a little past
  // the last character without leaving the buffer; code that must tell padding from text compares
  // Pos with Size.
  Size = int32_t(Input.size());
  Input.append(3, '\0');
}

// Remembers where the character began so that UnconsumeChar can return to it. At the end it
// returns 0 and leaves Pos alone, however often it is called.
uint32_t TTesseloCssTokenizer::ConsumeChar() {
  if (Pos > Size) {
    CurrentChar = 0;
    return 0;
  }
  FLastPos = Pos;
  CurrentChar = DecodeAt(Pos);
  return CurrentChar;
}

// Goes back to the start of the last consumed character, one step only. After the end was read
// there is nothing to give back, so Pos stays.
void TTesseloCssTokenizer::UnconsumeChar() {
  if (CurrentChar == 0) return;
  Pos = FLastPos;
}

uint32_t TTesseloCssTokenizer::PeekChar() const {
  if (Pos > Size) return 0;
  int32_t p = Pos;
  return DecodeAt(p);
}

// Works on a copy of Pos and leaves FLastPos alone, so UnconsumeChar still returns to the
// character consumed before the peek.
TThreeChars TTesseloCssTokenizer::PeekChars() const {
  TThreeChars r;
  uint32_t* out[3] = {&r.C1, &r.C2, &r.C3};
  int32_t p = Pos;
  for (uint32_t* o : out) {
    if (p > Size) break;
    *o = DecodeAt(p);
  }
  return r;
}

void TTesseloCssTokenizer::ConsumeComments() {
  while (ByteAt(Pos) == '/' && ByteAt(Pos + 1) == '*') {
    const size_t end = Input.find("*/", size_t(Pos + 1));
    if (end == std::string::npos || end >= size_t(Size)) {
      Pos = Size + 1;
      return;
    }
    Pos = int32_t(end) + 3;
  }
}

// Called with the backslash already consumed. Reads up to six hex digits, so the value cannot
// overflow, or else takes the next character literally. Zero, surrogates and values above 0x10FFFF
// become U+FFFD.
uint32_t TTesseloCssTokenizer::ConsumeEscapedCodePoint() {
  const uint32_t c = ConsumeChar();
  if (c == 0) return kReplacement;
  if (!IsHexDigit(c)) return c;
  uint32_t value = HexValue(c);
  for (int i = 0; i < 5 && IsHexDigit(ByteAt(Pos)) && Pos <= Size; ++i) value = value * 16 + HexValue(ByteAt(Pos++));
  // One whitespace character after the digits belongs to the escape and separates it from what
  // follows: "\26 B" is U+0026 and then B, while "\26B" is U+026B.
  if (Pos <= Size && IsWhitespace(ByteAt(Pos))) ++Pos;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kReplacement;
  return value;
}

// Called after the opening quote. The closing quote or the end of input both finish an ordinary
// string token.
std::unique_ptr<TTesseloCssToken> TTesseloCssTokenizer::ConsumeStringToken(uint32_t EndingChar) {
  auto token = std::make_unique<TTesseloCssToken>(kCssString);
  std::string& text = token->Text;
  while (true) {
    const int32_t start = Pos;
    const uint32_t c = ConsumeChar();
    if (c == EndingChar || c == 0) return token;
    if (c == kLF) {
      // The line break is given back, so it becomes a whitespace token after the bad string and
      // tokenizing resumes on the next line.
      UnconsumeChar();
      token->TokenType = kCssBadString;
      return token;
    }
    if (c == '\\') {
      // A backslash as the last character adds nothing; the next round reads the end and returns.
      // A backslash before a line break joins the two lines.
      if (Pos > Size) continue;
      if (ByteAt(Pos) == kLF) {
        ++Pos;
        continue;
      }
      AppendUtf8Char(text, ConsumeEscapedCodePoint());
      continue;
    }
    text.append(Input, size_t(start - 1), size_t(Pos - start));
  }
}

// Looks ahead without consuming. A leading dash needs a name character, a second dash or an escape
// after it, so "-a" and "--" qualify but "-1" does not.
bool TTesseloCssTokenizer::WouldStartIdentSequence(TThreeChars Chars) {
  if (Chars.C1 == '-') return IsIdentStart(Chars.C2) || Chars.C2 == '-' || IsValidEscape(Chars.C2, Chars.C3);
  if (IsIdentStart(Chars.C1)) return true;
  return IsValidEscape(Chars.C1, Chars.C2);
}

// Reads as far as the name goes, decoding escapes on the way, and returns an empty string when
// none starts here; callers check that first. Non-ASCII characters are copied as their source
// bytes.
std::string TTesseloCssTokenizer::ConsumeIdentSequence() {
  std::string s;
  while (true) {
    // Fast path: a run of ASCII identifier bytes is copied in one piece.
    const int32_t start = Pos;
    while (Pos <= Size) {
      const uint8_t b = ByteAt(Pos);
      if (b >= 0x80 || !IsIdentChar(b)) break;
      ++Pos;
    }
    if (Pos > start) s.append(Input, size_t(start - 1), size_t(Pos - start));
    if (Pos > Size) return s;
    const uint8_t b = ByteAt(Pos);
    if (b >= 0x80) {
      const int32_t from = Pos;
      ConsumeChar();
      s.append(Input, size_t(from - 1), size_t(Pos - from));
    } else if (b == '\\' && ByteAt(Pos + 1) != kLF) {
      ++Pos;
      AppendUtf8Char(s, ConsumeEscapedCodePoint());
    } else {
      return s;
    }
  }
}

// Accepts a sign, a dot or both before the first digit: "+.5" passes, while "+." and ".e1" do not.
bool TTesseloCssTokenizer::WouldStartANumber(uint32_t C1, uint32_t C2, uint32_t C3) {
  if (C1 == '+' || C1 == '-') return IsDigit(C2) || (C2 == '.' && IsDigit(C3));
  if (C1 == '.') return IsDigit(C2);
  return IsDigit(C1);
}

double TTesseloCssTokenizer::ConvertStringToNumber(std::string_view S) {
  size_t i = 0;
  double sign = 1;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) sign = S[i++] == '-' ? -1 : 1;
  const size_t mantissaStart = i;
  bool nonZero = false;
  while (i < S.size() && (IsDigit(uint8_t(S[i])) || S[i] == '.')) nonZero |= (S[i++] > '0');
  const size_t mantissaEnd = i;
  // A zero mantissa returns before the exponent is looked at, so "0e99" is 0 and not a clamped
  // huge number. The scan above may count '.' freely, since its code is below that of '0'.
  if (!nonZero) return 0;
  int64_t exponent = 0;
  if (i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    int64_t expSign = 1;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) expSign = S[i++] == '-' ? -1 : 1;
    int64_t e = 0;
    while (i < S.size() && IsDigit(uint8_t(S[i]))) {
      // Further digits are read but no longer added once e reaches 100000, so a very long exponent
      // cannot overflow.
      if (e < 100000) e = e * 10 + (S[i] - '0');
      ++i;
    }
    exponent = expSign * e;
  }
  if (exponent > 38) return sign * 3.4e38;
  if (exponent < -38) return 0;
  // The rest is the plain decimal value, correctly rounded to double precision.
  const std::string_view digits = S.substr(mantissaStart);
  double value = 0;
  // The sign was split off earlier because from_chars rejects a leading '+'.
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Only extreme digit strings get here: many zeros make it underflow, many digits overflow.
    const std::string_view mantissa = S.substr(mantissaStart, mantissaEnd - mantissaStart);
    const size_t dot = mantissa.find('.');
    const size_t intDigits = dot == std::string_view::npos ? mantissa.size() : dot;
    // from_chars reports overflow and underflow with the same error. A nonzero digit before the
    // dot means the number was too large; otherwise, as in "0.000…1", it was too small and becomes
    // 0. ToSingle later clamps the infinity.
    value = mantissa.find_first_not_of('0') < intDigits ? HUGE_VAL : 0;
  }
  return sign * value;
}

// Leaves Pos after the longest valid number. A dot counts only with a digit behind it, so "1."
// stops before the dot. A fraction or an exponent makes the type cntNumber, even for "1e3".
double TTesseloCssTokenizer::ConsumeNumber(TTesseloCssNumberType& NumberType) {
  NumberType = TTesseloCssNumberType::cntInteger;
  const int32_t start = Pos;
  if (ByteAt(Pos) == '+' || ByteAt(Pos) == '-') ++Pos;
  while (IsDigit(ByteAt(Pos)) && Pos <= Size) ++Pos;
  if (ByteAt(Pos) == '.' && IsDigit(ByteAt(Pos + 1)) && Pos + 1 <= Size) {
    Pos += 2;
    while (IsDigit(ByteAt(Pos)) && Pos <= Size) ++Pos;
    NumberType = TTesseloCssNumberType::cntNumber;
  }
  if ((ByteAt(Pos) == 'e' || ByteAt(Pos) == 'E') && Pos <= Size) {
    // The exponent is tried on a copy of the position, because the 'e' may begin a unit: in "1em"
    // no digit follows, so Pos stays on the 'e' and "em" becomes the dimension's unit.
    int32_t p = Pos + 1;
    if (ByteAt(p) == '+' || ByteAt(p) == '-') ++p;
    if (IsDigit(ByteAt(p)) && p <= Size) {
      Pos = p;
      while (IsDigit(ByteAt(Pos)) && Pos <= Size) ++Pos;
      NumberType = TTesseloCssNumberType::cntNumber;
    }
  }
  return ConvertStringToNumber(std::string_view(Input).substr(size_t(start - 1), size_t(Pos - start)));
}

std::unique_ptr<TTesseloCssToken> TTesseloCssTokenizer::ConsumeNumericToken() {
  TTesseloCssNumberType type;
  const float number = ToSingle(ConsumeNumber(type));
  if (WouldStartIdentSequence(PeekChars()))
    return std::make_unique<TTesseloCssToken>(kCssDimension, number, type, ConsumeIdentSequence());
  if (Pos <= Size && ByteAt(Pos) == '%') {
    ++Pos;
    // A percentage is marked cntInteger even when written as "1.5%", so its type tells nothing
    // about how it was written.
    return std::make_unique<TTesseloCssToken>(kCssPercentage, number, TTesseloCssNumberType::cntInteger, std::string());
  }
  return std::make_unique<TTesseloCssToken>(kCssNumber, number, type, std::string());
}

void TTesseloCssTokenizer::ConsumeRemnantsOfBadUrl() {
  while (true) {
    const uint32_t c = ConsumeChar();
    if (c == ')' || c == 0) return;
    // Escapes are consumed whole so that an escaped ")" does not end the skipping.
    if (c == '\\' && Pos <= Size && ByteAt(Pos) != kLF) ConsumeEscapedCodePoint();
  }
}

// Called after "url(" for an unquoted address. Whitespace is allowed only at either end; quotes,
// "(", control characters or inner whitespace make the whole thing a bad url. The end of input
// closes it normally.
std::unique_ptr<TTesseloCssToken> TTesseloCssTokenizer::ConsumeUrlToken() {
  auto token = std::make_unique<TTesseloCssToken>(kCssUrl);
  while (Pos <= Size && IsWhitespace(ByteAt(Pos))) ++Pos;
  const auto bad = [&] {
    ConsumeRemnantsOfBadUrl();
    token->TokenType = kCssBadUrl;
    token->Text.clear();
    // The token is captured by reference, so it must be moved out explicitly; unique_ptr cannot be
    // copied.
    return std::move(token);
  };
  while (true) {
    const int32_t start = Pos;
    const uint32_t c = ConsumeChar();
    if (c == ')' || c == 0) return token;
    if (IsWhitespace(c)) {
      while (Pos <= Size && IsWhitespace(ByteAt(Pos))) ++Pos;
      if (Pos > Size) return token;
      if (ByteAt(Pos) == ')') {
        ++Pos;
        return token;
      }
      return bad();
    }
    if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return bad();
    if (c == '\\') {
      if (Pos <= Size && ByteAt(Pos) == kLF) return bad();
      AppendUtf8Char(token->Text, ConsumeEscapedCodePoint());
      continue;
    }
    token->Text.append(Input, size_t(start - 1), size_t(Pos - start));
  }
}

std::unique_ptr<TTesseloCssToken> TTesseloCssTokenizer::ConsumeIdentLikeToken() {
  std::string name = ConsumeIdentSequence();
  if ((name == "u" || name == "U") && ByteAt(Pos) == '+' && Pos + 1 <= Size &&
      (IsHexDigit(ByteAt(Pos + 1)) || ByteAt(Pos + 1) == '?')) {
    // A range such as U+0-7F is taken as one ident token whose Text is just the "U"; the range
    // itself survives only in Repr, which ConsumeToken fills from the source.
    ++Pos;
    while (Pos <= Size && (IsHexDigit(ByteAt(Pos)) || ByteAt(Pos) == '?')) ++Pos;
    if (ByteAt(Pos) == '-' && IsHexDigit(ByteAt(Pos + 1)) && Pos + 1 <= Size) {
      ++Pos;
      while (Pos <= Size && IsHexDigit(ByteAt(Pos))) ++Pos;
    }
    return std::make_unique<TTesseloCssToken>(kCssIdent, std::move(name));
  }
  if (Pos <= Size && ByteAt(Pos) == '(') {
    ++Pos;
    const bool isUrl = name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'r' && (name[2] | 0x20) == 'l';
    if (!isUrl) return std::make_unique<TTesseloCssToken>(kCssFunction, std::move(name));
    const int32_t afterParen = Pos;
    while (Pos <= Size && IsWhitespace(ByteAt(Pos))) ++Pos;
    if (Pos <= Size && (ByteAt(Pos) == '"' || ByteAt(Pos) == '\'')) {
      // A quoted url( is an ordinary function whose argument is a separate string token. If
      // whitespace was skipped, one character of it is left unread so that a whitespace token
      // still precedes the string.
      if (Pos > afterParen) --Pos;
      return std::make_unique<TTesseloCssToken>(kCssFunction, std::move(name));
    }
    return ConsumeUrlToken();
  }
  return std::make_unique<TTesseloCssToken>(kCssIdent, std::move(name));
}

// ---- tokens ----

std::unique_ptr<TTesseloCssToken> TTesseloCssTokenizer::ConsumeToken() {
  ConsumeComments();
  // Taken after the comments are skipped, so they never show up in Repr.
  const int32_t start = Pos;
  const uint32_t c = ConsumeChar();
  std::unique_ptr<TTesseloCssToken> token;
  if (c == 0) {
    return std::make_unique<TTesseloCssToken>(kCssEndOfInput);
  } else if (IsWhitespace(c)) {
    while (Pos <= Size && IsWhitespace(ByteAt(Pos))) ++Pos;
    token = std::make_unique<TTesseloCssToken>(kCssWhitespace);
  } else if (c == '"' || c == '\'') {
    token = ConsumeStringToken(c);
  } else if (c == '#') {
    const TThreeChars next = PeekChars();
    if (IsIdentChar(next.C1) || IsValidEscape(next.C1, next.C2)) {
      token = std::make_unique<TTesseloCssToken>(kCssHash);
      // "#1a" is a hash token but no id, since a name cannot start with a digit; "#a1" is both. A
      // "#" without any name character after it falls through to the single-character token.
      token->IsId = WouldStartIdentSequence(next);
      token->Text = ConsumeIdentSequence();
    }
  } else if (c == '+' || c == '.') {
    const TThreeChars next = PeekChars();
    if (WouldStartANumber(c, next.C1, next.C2)) {
      // The sign or dot is given back because ConsumeNumber reads the number from its first
      // character.
      UnconsumeChar();
      token = ConsumeNumericToken();
    }
  } else if (c == '-') {
    // The order of these tests matters: "-->" also begins with two dashes and would be read as a
    // name if the identifier test came first.
    const TThreeChars next = PeekChars();
    if (WouldStartANumber(c, next.C1, next.C2)) {
      UnconsumeChar();
      token = ConsumeNumericToken();
    } else if (next.C1 == '-' && next.C2 == '>') {
      Pos += 2;
      token = std::make_unique<TTesseloCssToken>(kCssCDC);
    } else if (WouldStartIdentSequence({c, next.C1, next.C2})) {
      UnconsumeChar();
      token = ConsumeIdentLikeToken();
    }
  } else if (c == '<') {
    if (ByteAt(Pos) == '!' && ByteAt(Pos + 1) == '-' && ByteAt(Pos + 2) == '-' && Pos + 2 <= Size) {
      Pos += 3;
      token = std::make_unique<TTesseloCssToken>(kCssCDO);
    }
  } else if (c == '@') {
    if (WouldStartIdentSequence(PeekChars())) token = std::make_unique<TTesseloCssToken>(kCssAtKeyword, ConsumeIdentSequence());
  } else if (c == '\\') {
    if (PeekChar() != kLF) {
      UnconsumeChar();
      token = ConsumeIdentLikeToken();
    }
  } else if (IsDigit(c)) {
    UnconsumeChar();
    token = ConsumeNumericToken();
  } else if (IsIdentStart(c)) {
    UnconsumeChar();
    token = ConsumeIdentLikeToken();
  }
  // Whatever no branch claimed becomes a token whose type is the code point itself, so a comma has
  // type 44.
  if (!token) token = std::make_unique<TTesseloCssToken>(int32_t(c));
  // Repr is the exact source slice, with quotes and escapes as written, while Text holds the
  // decoded content.
  token->Repr.assign(Input, size_t(start - 1), size_t(Pos - start));
  return token;
}

// Ends because each token before the end consumes at least one character. The end token itself is
// not added to the list.
TTesseloCssTokenList TTesseloCssTokenizer::Tokenize() {
  TTesseloCssTokenList list;
  while (true) {
    auto token = ConsumeToken();
    if (token->TokenType == kCssEndOfInput) return list;
    list.push_back(std::move(token));
  }
}

TTesseloCssTokenList TesseloCssTokenize(std::string_view Css) {
  TTesseloCssTokenizer tokenizer(Css);
  return tokenizer.Tokenize();
}

}  // namespace orv::tesselo
