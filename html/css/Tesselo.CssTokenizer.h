// CSS tokens and the tokenizer that turns CSS text (style sheets, style attributes, single
// values, media query texts) into them, and the serialisation of tokens back to text. The
// same token class carries the component values (functions and simple blocks) that the
// CSS parser builds. Malformed CSS never fails: bad-string and bad-url tokens are the only
// error signals.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::tesselo {

// Token type codes. Every code >= 0 other than whitespace is a single-character token
// whose code is the character's code point ("(" 40, ":" 58, "{" 123, delims such as "!" 33).
inline constexpr int32_t kCssEndOfInput = -1;
inline constexpr int32_t kCssWhitespace = 32;
inline constexpr int32_t kCssCDC = -8;
inline constexpr int32_t kCssCDO = -9;
inline constexpr int32_t kCssDimension = -10;
inline constexpr int32_t kCssPercentage = -11;
inline constexpr int32_t kCssNumber = -12;
inline constexpr int32_t kCssBadUrl = -13;
inline constexpr int32_t kCssUrl = -14;
inline constexpr int32_t kCssBadString = -15;
inline constexpr int32_t kCssString = -16;
inline constexpr int32_t kCssHash = -17;
inline constexpr int32_t kCssAtKeyword = -18;
inline constexpr int32_t kCssFunction = -19;
inline constexpr int32_t kCssIdent = -20;
// Component values built by the parser: a function, and simple blocks (-100 minus the
// code of the opening character).
inline constexpr int32_t kCssFunctionValue = -100;
inline constexpr int32_t kCssParenBlock = -140;
inline constexpr int32_t kCssBracketBlock = -191;
inline constexpr int32_t kCssBraceBlock = -223;

enum class TTesseloCssNumberType : uint8_t { cntInteger = 0, cntNumber = 1 };

class TTesseloCssToken;
// An owning token list (the tokenizer's result, a component value's children).
using TTesseloCssTokenList = std::vector<std::unique_ptr<TTesseloCssToken>>;
// A non-owning view of consecutive tokens of an owning list; the list must outlive it.
using TTesseloCssTokenSpan = std::span<const std::unique_ptr<TTesseloCssToken>>;

class TTesseloCssToken {
 public:
  explicit TTesseloCssToken(int32_t TokenType);
  TTesseloCssToken(int32_t TokenType, float Number, TTesseloCssNumberType NumberType, std::string Text);
  TTesseloCssToken(int32_t TokenType, std::string Text);
  ~TTesseloCssToken();
  TTesseloCssToken(const TTesseloCssToken&) = delete;
  TTesseloCssToken& operator=(const TTesseloCssToken&) = delete;

  int32_t TokenType;
  // Ident, function and at-keyword name as written; hash name without "#"; string value
  // with escapes resolved; url value; dimension unit as written.
  std::string Text;
  float Number = 0;
  TTesseloCssNumberType NumberType = TTesseloCssNumberType::cntInteger;
  // Hash token whose name would start an ident sequence.
  bool IsId = false;
  // The exact source text consumed for this token (comments before it excluded).
  std::string Repr;
  // Arguments of a function, contents of a block; empty for every other token.
  TTesseloCssTokenList Children;

  [[nodiscard]] bool IsComponentValue() const { return TokenType < -99; }
  // An ident's text lower-cased (a custom property name "--x" unchanged); "" otherwise.
  [[nodiscard]] std::string Ident() const;
  // Serialisation: a function as name(args), a block with its brackets, others as Repr.
  [[nodiscard]] std::string GetRepr(bool Spaced) const;
};

// The serialisation of Count tokens from Start (all to the end when Count is negative),
// each followed by one space when Spaced, without the final space.
[[nodiscard]] std::string TesseloCssGetRepr(TTesseloCssTokenSpan List, int32_t Start, int32_t Count, bool Spaced);

// Three code points of look-ahead.
struct TThreeChars {
  uint32_t C1 = 0, C2 = 0, C3 = 0;
};

// Works once over one text. Positions are 1-based byte indexes into Input.
class TTesseloCssTokenizer {
 public:
  explicit TTesseloCssTokenizer(std::string_view Css);

  // Every token up to, and without, the end of input.
  [[nodiscard]] TTesseloCssTokenList Tokenize();
  // The next token; type kCssEndOfInput at the end.
  [[nodiscard]] std::unique_ptr<TTesseloCssToken> ConsumeToken();

  // The preprocessed text followed by three zero bytes.
  std::string Input;
  int32_t Size = 0;
  int32_t Pos = 1;
  uint32_t CurrentChar = 0;

  uint32_t ConsumeChar();
  void UnconsumeChar();
  [[nodiscard]] uint32_t PeekChar() const;
  [[nodiscard]] TThreeChars PeekChars() const;
  void ConsumeComments();
  uint32_t ConsumeEscapedCodePoint();
  std::unique_ptr<TTesseloCssToken> ConsumeStringToken(uint32_t EndingChar);
  [[nodiscard]] static bool WouldStartIdentSequence(TThreeChars Chars);
  std::string ConsumeIdentSequence();
  [[nodiscard]] static bool WouldStartANumber(uint32_t C1, uint32_t C2, uint32_t C3);
  [[nodiscard]] static double ConvertStringToNumber(std::string_view S);
  double ConsumeNumber(TTesseloCssNumberType& NumberType);
  std::unique_ptr<TTesseloCssToken> ConsumeNumericToken();
  void ConsumeRemnantsOfBadUrl();
  std::unique_ptr<TTesseloCssToken> ConsumeUrlToken();
  std::unique_ptr<TTesseloCssToken> ConsumeIdentLikeToken();

 private:
  [[nodiscard]] uint8_t ByteAt(int32_t P) const { return uint8_t(Input[size_t(P - 1)]); }
  // The code point at P (within the text), advancing P.
  uint32_t DecodeAt(int32_t& P) const;
  // Where the last consumed character started, so it can be put back exactly even in
  // text that is not valid UTF-8.
  int32_t FLastPos = 1;
};

// Tokenizes Css; the caller owns the list.
[[nodiscard]] TTesseloCssTokenList TesseloCssTokenize(std::string_view Css);

}  // namespace orv::tesselo
