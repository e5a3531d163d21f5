// The CSS parser: turns CSS tokens into raw rules and raw declarations (their preludes,
// blocks and values as component values), and the token-list helpers every CSS part uses:
// cloning, componentising, whitespace removal, comma splitting and the any-value tests.
// Nothing here reports errors: malformed input yields fewer rules or declarations. Every
// token handed out is a new object, so the input list can go as soon as a call returns.
// Nesting deeper than kCssMaxNesting blocks and functions is consumed without recursing
// and dropped, so hostile input cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Sets.h"
#include "html/css/Tesselo.CssTokenizer.h"

namespace orv::tesselo {

// Blocks and functions nested deeper than this keep no contents. No real style sheet comes
// near it; it bounds the recursion of the parser and of everything that walks its results.
inline constexpr int32_t kCssMaxNesting = 128;

enum class TTesseloCssRuleType : uint8_t { crtQualifiedRule = 0, crtAtRule = 1 };

class TTesseloCssRawRule {
 public:
  TTesseloCssRawRule(TTesseloCssRuleType RuleType, std::string Name);

  TTesseloCssRuleType RuleType;
  // At-rule name as written, without the at sign; empty for a qualified rule.
  std::string Name;
  // The component values before the block, whitespace included.
  TTesseloCssTokenList Prelude;
  // The "{" block, or null when the rule ended with ";" or at the end of input.
  std::unique_ptr<TTesseloCssToken> Block;
};
using TTesseloCssRawRuleList = std::vector<std::unique_ptr<TTesseloCssRawRule>>;

struct TTesseloCssRawDeclaration {
  // Lower-cased property name (custom properties included); empty when invalid.
  std::string Name;
  // The component values after the colon, trimmed, without a "!important".
  TTesseloCssTokenList Value;
  bool Important = false;

  [[nodiscard]] bool IsValid() const { return !Name.empty(); }
};
using TTesseloCssRawDeclarationList = std::vector<TTesseloCssRawDeclaration>;

class TTesseloCssParser {
 public:
  // Tokens must outlive the parser; they are read, never changed.
  explicit TTesseloCssParser(TTesseloCssTokenSpan Tokens) : Tokens(Tokens) {}
  // The parser takes the tokens it hands out from Tokens instead of copying them (a list
  // read once, such as a nested block's contents, need not be copied again at every level
  // of nesting); what it took is left null.
  struct TTakeTokens {};
  TTesseloCssParser(TTesseloCssTokenList& Tokens, TTakeTokens) : Tokens(Tokens), FTaken(&Tokens) {}

  TTesseloCssTokenSpan Tokens;
  int32_t Pos = 0;

  // The token at Pos (advancing) or null at the end; PeekToken does not advance.
  const TTesseloCssToken* NextToken();
  [[nodiscard]] const TTesseloCssToken* PeekToken() const;

  [[nodiscard]] TTesseloCssRawRuleList ConsumeListOfRules(bool TopLevel);
  // Null when the input ends before the block.
  [[nodiscard]] std::unique_ptr<TTesseloCssRawRule> ConsumeQualifiedRule();
  [[nodiscard]] std::unique_ptr<TTesseloCssRawRule> ConsumeAtRule();
  [[nodiscard]] std::unique_ptr<TTesseloCssToken> ConsumeSimpleBlock(char Opening);
  // Null at the end of input.
  [[nodiscard]] std::unique_ptr<TTesseloCssToken> ConsumeComponentValue();
  [[nodiscard]] std::unique_ptr<TTesseloCssToken> ConsumeFunction(const std::string& Name);
  [[nodiscard]] TTesseloCssRawDeclaration ConsumeDeclaration();
  void ConsumeStyleBlockContents(TTesseloCssRawDeclarationList& Declarations, TTesseloCssRawRuleList& Rules);

 private:
  // Skips the contents of a block or function that is nested too deeply, up to its
  // closing character, with an explicit stack instead of recursion.
  void SkipNested(char Closing);
  // The token just read (at Pos - 1), taken from the list or copied.
  std::unique_ptr<TTesseloCssToken> TakeRead(const TTesseloCssToken* Token);
  int32_t FDepth = 0;
  TTesseloCssTokenList* FTaken = nullptr;
};

enum class TTesseloCssNormalizeOption : uint8_t { Componentize = 0, RemoveWhitespace = 1 };
using TTesseloCssNormalizeFlags = TSet<TTesseloCssNormalizeOption, 2>;

// Whether a whitespace token between Prev and Next (null at either end of a list) stays.
using TTesseloCssKeepWhitespace = bool (*)(const TTesseloCssToken* Prev, const TTesseloCssToken* Next);

[[nodiscard]] TTesseloCssRawRuleList TesseloCssParseStylesheet(TTesseloCssTokenSpan Tokens, bool TopLevel);
// The same, taking the tokens into the rules instead of copying them: Tokens is left with
// null entries.
[[nodiscard]] TTesseloCssRawRuleList TesseloCssParseStylesheet(TTesseloCssTokenList&& Tokens, bool TopLevel);
void TesseloCssParseStyleBlockContents(TTesseloCssTokenSpan Tokens, TTesseloCssRawDeclarationList& Declarations,
                                       TTesseloCssRawRuleList& Rules);

// A deep copy; null for null.
[[nodiscard]] std::unique_ptr<TTesseloCssToken> TesseloCssTokenClone(const TTesseloCssToken* Token);
// Appends a clone of every token of Source to Destination.
void TesseloCssTokenListCopy(TTesseloCssTokenSpan Source, TTesseloCssTokenList& Destination);
// Replaces the flat tokens of List by component values.
void TesseloCssComponentize(TTesseloCssTokenList& List);
// Removes whitespace tokens at every nesting level unless Keep (may be null) keeps one.
void TesseloCssRemoveWhitespace(TTesseloCssTokenList& List, TTesseloCssKeepWhitespace Keep);
// Componentises and then removes whitespace, as Flags asks; returns List.
TTesseloCssTokenList& TesseloCssNormalizeTokens(TTesseloCssTokenList& List, TTesseloCssNormalizeFlags Flags,
                                                TTesseloCssKeepWhitespace Keep);
[[nodiscard]] TTesseloCssTokenList TesseloCssNormalizeStr(std::string_view Text, TTesseloCssNormalizeFlags Flags,
                                                          TTesseloCssKeepWhitespace Keep);
// The parts of List between top-level commas (at least one, possibly empty); they point
// into List, which must outlive them.
[[nodiscard]] std::vector<TTesseloCssTokenSpan> TesseloCssParseCommaSeparatedList(TTesseloCssTokenSpan List);
// Not empty, and no ")", "]", "}", bad string or bad url at any level (an empty function or
// block fails too).
[[nodiscard]] bool TesseloCssIsAnyValue(TTesseloCssTokenSpan List);
// From Start on, no "!", ")", ";", "]", "}", bad string or bad url, and component values
// holding any-values.
[[nodiscard]] bool TesseloCssIsDeclarationValue(TTesseloCssTokenSpan List, int32_t Start);
// Advances Index over whitespace tokens; true when it moved.
bool TesseloCssSkipWhitespace(TTesseloCssTokenSpan List, int32_t& Index);

}  // namespace orv::tesselo
