/*
 * Builds nested rules, declarations and component values from a list of CSS tokens, and offers
 * helpers that copy, normalise, split and check such lists. The parser moves one cursor, Pos: a
 * consumer reads a token to see its type and steps back when another consumer has to start at it.
 * Blocks and functions recurse through ConsumeComponentValue, with FDepth bounding the recursion.
 * The contents of a style block are parsed by a separate call, which sorts them into declarations
 * and nested rules.
 */
#include "html/css/Tesselo.CssParser.h"

#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

namespace {

char ClosingOf(char Opening) { return Opening == '(' ? ')' : Opening == '[' ? ']' : '}'; }

// Null counts as end of input, so the loops need one test for both a list that has run out and an
// explicit end token.
int32_t TypeOf(const TTesseloCssToken* Token) { return Token ? Token->TokenType : kCssEndOfInput; }

void TrimWhitespace(TTesseloCssTokenList& List) {
  size_t first = 0;
  while (first < List.size() && List[first]->TokenType == kCssWhitespace) ++first;
  List.erase(List.begin(), List.begin() + ptrdiff_t(first));
  while (!List.empty() && List.back()->TokenType == kCssWhitespace) List.pop_back();
}

}  // namespace

TTesseloCssRawRule::TTesseloCssRawRule(TTesseloCssRuleType RuleType, std::string Name)
    : RuleType(RuleType), Name(std::move(Name)) {}

// ---- parser ----

const TTesseloCssToken* TTesseloCssParser::NextToken() {
  // Pos stays put at the end of the list. A caller may therefore undo a read with --Pos only after
  // ruling out end of input, or it would step back over a token already consumed.
  if (Pos < 0 || size_t(Pos) >= Tokens.size()) return nullptr;
  return Tokens[size_t(Pos++)].get();
}

const TTesseloCssToken* TTesseloCssParser::PeekToken() const {
  if (Pos < 0 || size_t(Pos) >= Tokens.size()) return nullptr;
  return Tokens[size_t(Pos)].get();
}

TTesseloCssRawRuleList TTesseloCssParser::ConsumeListOfRules(bool TopLevel) {
  TTesseloCssRawRuleList rules;
  while (true) {
    const int32_t type = TypeOf(NextToken());
    if (type == kCssEndOfInput) return rules;
    if (type == kCssWhitespace) continue;
    // Below the top level these two tokens are not skipped and become part of a qualified rule's
    // prelude.
    if ((type == kCssCDO || type == kCssCDC) && TopLevel) continue;
    // Both rule consumers read their own first token, so it is put back.
    --Pos;
    auto rule = type == kCssAtKeyword ? ConsumeAtRule() : ConsumeQualifiedRule();
    if (rule) rules.push_back(std::move(rule));
  }
}

std::unique_ptr<TTesseloCssRawRule> TTesseloCssParser::ConsumeQualifiedRule() {
  auto rule = std::make_unique<TTesseloCssRawRule>(TTesseloCssRuleType::crtQualifiedRule, std::string());
  while (true) {
    const TTesseloCssToken* token = NextToken();
    const int32_t type = TypeOf(token);
    if (type == kCssEndOfInput) return nullptr;  // a prelude without a block is dropped
    if (type == '{') {
      rule->Block = ConsumeSimpleBlock('{');
      return rule;
    }
    // Input that was componentized before holds the whole block as one token, which becomes the
    // rule's block without being parsed again.
    if (type == kCssBraceBlock) {
      rule->Block = TakeRead(token);
      return rule;
    }
    --Pos;
    rule->Prelude.push_back(ConsumeComponentValue());
  }
}

std::unique_ptr<TTesseloCssRawRule> TTesseloCssParser::ConsumeAtRule() {
  const TTesseloCssToken* keyword = NextToken();
  auto rule = std::make_unique<TTesseloCssRawRule>(TTesseloCssRuleType::crtAtRule, keyword ? keyword->Text : std::string());
  while (true) {
    const TTesseloCssToken* token = NextToken();
    const int32_t type = TypeOf(token);
    // Unlike a qualified rule, an at-rule is complete without a block: @import "a"; comes back
    // with its prelude and a null Block.
    if (type == ';' || type == kCssEndOfInput) return rule;
    if (type == '{') {
      rule->Block = ConsumeSimpleBlock('{');
      return rule;
    }
    if (type == kCssBraceBlock) {
      rule->Block = TakeRead(token);
      return rule;
    }
    --Pos;
    rule->Prelude.push_back(ConsumeComponentValue());
  }
}

void TTesseloCssParser::SkipNested(char Closing) {
  // The expected closers are kept in a vector, so input nested deeper than kCssMaxNesting uses no
  // call stack. Only the innermost closer counts: with ( and then [ open, a ) is passed over until
  // ] has come.
  std::vector<char> closers{Closing};
  while (!closers.empty()) {
    const int32_t type = TypeOf(NextToken());
    if (type == kCssEndOfInput) return;
    if (type == closers.back()) {
      closers.pop_back();
    } else if (type == '(' || type == '[' || type == '{') {
      closers.push_back(ClosingOf(char(type)));
    } else if (type == kCssFunction) {
      closers.push_back(')');
    }
  }
}

std::unique_ptr<TTesseloCssToken> TTesseloCssParser::ConsumeSimpleBlock(char Opening) {
  // The type of a block is derived from its opening character: '{' is 123, which gives -223.
  auto block = std::make_unique<TTesseloCssToken>(-100 - int32_t(Opening));
  const char closing = ClosingOf(Opening);
  // At the depth limit the contents are dropped, but the input is still read up to the matching
  // closer, so the caller goes on after the block and gets an empty one.
  if (FDepth >= kCssMaxNesting) {
    SkipNested(closing);
    return block;
  }
  ++FDepth;
  while (true) {
    const int32_t type = TypeOf(NextToken());
    // End of input closes an open block as its closer would. Leaving by break keeps FDepth
    // balanced.
    if (type == closing || type == kCssEndOfInput) break;
    --Pos;
    block->Children.push_back(ConsumeComponentValue());
  }
  --FDepth;
  return block;
}

std::unique_ptr<TTesseloCssToken> TTesseloCssParser::ConsumeComponentValue() {
  const TTesseloCssToken* token = NextToken();
  const int32_t type = TypeOf(token);
  if (type == '(' || type == '[' || type == '{') return ConsumeSimpleBlock(char(type));
  if (type == kCssFunction) return ConsumeFunction(token->Text);
  // Any other token, a stray closer included, is a value by itself. At the end of the list the
  // result is null, which loops over component values can use to stop.
  return TakeRead(token);
}

std::unique_ptr<TTesseloCssToken> TTesseloCssParser::TakeRead(const TTesseloCssToken* Token) {
  if (!FTaken || !Token) return TesseloCssTokenClone(Token);
  // NextToken has already moved on, so the token just read is at Pos - 1; call this before Pos
  // changes again. The move leaves a null in the list, which would read as end of input, so a
  // taken token must not be read twice.
  return std::move((*FTaken)[size_t(Pos - 1)]);
}

std::unique_ptr<TTesseloCssToken> TTesseloCssParser::ConsumeFunction(const std::string& Name) {
  auto function = std::make_unique<TTesseloCssToken>(kCssFunctionValue, Name);
  // The same limit as for blocks: the function keeps its name but loses its arguments.
  if (FDepth >= kCssMaxNesting) {
    SkipNested(')');
    return function;
  }
  ++FDepth;
  while (true) {
    const int32_t type = TypeOf(NextToken());
    if (type == ')' || type == kCssEndOfInput) break;
    --Pos;
    function->Children.push_back(ConsumeComponentValue());
  }
  --FDepth;
  return function;
}

TTesseloCssRawDeclaration TTesseloCssParser::ConsumeDeclaration() {
  TTesseloCssRawDeclaration declaration;
  const TTesseloCssToken* first = NextToken();
  if (!first) return declaration;
  declaration.Name = TesseloLowerCase(first->Text);
  while (TypeOf(PeekToken()) == kCssWhitespace) ++Pos;
  if (TypeOf(PeekToken()) != ':') {
    // Without a colon the result has an empty name and no value.
    declaration.Name.clear();
    return declaration;
  }
  ++Pos;
  while (TypeOf(PeekToken()) == kCssWhitespace) ++Pos;
  while (PeekToken()) declaration.Value.push_back(ConsumeComponentValue());
  TTesseloCssTokenList& value = declaration.Value;
  // Trailing whitespace has to go first, because the test below looks at the last two tokens by
  // position.
  TrimWhitespace(value);
  if (value.size() >= 2) {
    const TTesseloCssToken& last = *value.back();
    const TTesseloCssToken& bang = *value[value.size() - 2];
    if (last.TokenType == kCssIdent && TesseloStrEqualNoCase(last.Text, "important") && bang.TokenType == '!') {
      value.resize(value.size() - 2);
      declaration.Important = true;
    }
  }
  // Removing the two tokens can expose the space before them: "red !important" leaves "red" and a
  // space, and this second trim leaves "red".
  TrimWhitespace(value);
  return declaration;
}

void TTesseloCssParser::ConsumeStyleBlockContents(TTesseloCssRawDeclarationList& Declarations,
                                                  TTesseloCssRawRuleList& Rules) {
  Declarations.clear();
  Rules.clear();
  while (true) {
    const TTesseloCssToken* token = NextToken();
    const int32_t type = TypeOf(token);
    if (type == kCssEndOfInput) return;
    if (type == kCssWhitespace || type == ';') continue;
    if (type == '&') {
      // The & belongs to the prelude of the nested rule, so it is put back for
      // ConsumeQualifiedRule to read.
      --Pos;
      if (auto rule = ConsumeQualifiedRule()) Rules.push_back(std::move(rule));
    } else if (type == kCssIdent) {
      // The declaration is gathered by component values, so a semicolon inside brackets does not
      // end it: in "a: f(x;y); b: z" the first one becomes a child of f. The inner parser then
      // sees this declaration alone, which matters because ConsumeDeclaration reads to the end of
      // its list. The gathered list must outlive that parser.
      TTesseloCssTokenList gathered;
      gathered.push_back(TesseloCssTokenClone(token));
      while (PeekToken() && PeekToken()->TokenType != ';') gathered.push_back(ConsumeComponentValue());
      TTesseloCssParser inner(gathered);
      TTesseloCssRawDeclaration declaration = inner.ConsumeDeclaration();
      if (declaration.IsValid()) Declarations.push_back(std::move(declaration));
    } else if (type == kCssAtKeyword) {
      --Pos;
      Rules.push_back(ConsumeAtRule());
    } else {
      // Anything else is skipped up to the next semicolon. Stepping back first lets an opening
      // bracket be consumed with its whole block, so semicolons inside it do not end the skipping.
      --Pos;
      while (PeekToken() && PeekToken()->TokenType != ';') (void)ConsumeComponentValue();
    }
  }
}

// ---- unit operations ----

TTesseloCssRawRuleList TesseloCssParseStylesheet(TTesseloCssTokenSpan Tokens, bool TopLevel) {
  TTesseloCssParser parser(Tokens);
  return parser.ConsumeListOfRules(TopLevel);
}

TTesseloCssRawRuleList TesseloCssParseStylesheet(TTesseloCssTokenList&& Tokens, bool TopLevel) {
  // Tokens are moved into the rules by TakeRead where the other overload clones them, so the
  // caller must not use the list afterwards.
  TTesseloCssParser parser(Tokens, TTesseloCssParser::TTakeTokens{});
  return parser.ConsumeListOfRules(TopLevel);
}

void TesseloCssParseStyleBlockContents(TTesseloCssTokenSpan Tokens, TTesseloCssRawDeclarationList& Declarations,
                                       TTesseloCssRawRuleList& Rules) {
  TTesseloCssParser parser(Tokens);
  parser.ConsumeStyleBlockContents(Declarations, Rules);
}

std::unique_ptr<TTesseloCssToken> TesseloCssTokenClone(const TTesseloCssToken* Token) {
  if (!Token) return nullptr;
  auto clone = std::make_unique<TTesseloCssToken>(Token->TokenType, Token->Number, Token->NumberType, Token->Text);
  clone->IsId = Token->IsId;
  clone->Repr = Token->Repr;
  // The copy is deep: the list copy calls back here for each child.
  if (!Token->Children.empty()) TesseloCssTokenListCopy(Token->Children, clone->Children);
  return clone;
}

void TesseloCssTokenListCopy(TTesseloCssTokenSpan Source, TTesseloCssTokenList& Destination) {
  // Appends to what Destination already holds.
  Destination.reserve(Destination.size() + Source.size());
  for (const auto& token : Source) Destination.push_back(TesseloCssTokenClone(token.get()));
}

void TesseloCssComponentize(TTesseloCssTokenList& List) {
  TTesseloCssTokenList values;
  {
    TTesseloCssParser parser(List);
    while (true) {
      auto value = parser.ConsumeComponentValue();
      if (!value || value->TokenType == kCssEndOfInput) break;
      values.push_back(std::move(value));
    }
  }
  // Replaced only after parsing, since the parser reads List while the values are being built.
  List = std::move(values);
}

void TesseloCssRemoveWhitespace(TTesseloCssTokenList& List, TTesseloCssKeepWhitespace Keep) {
  const auto keeps = [Keep](const TTesseloCssToken* Prev, const TTesseloCssToken* Next) {
    // Without a Keep callback all whitespace goes.
    return Keep != nullptr && Keep(Prev, Next);
  };
  if (List.size() <= 50) {
    // Short lists: in place, so Prev is the last token kept.
    size_t i = 0;
    while (i < List.size()) {
      TTesseloCssToken* token = List[i].get();
      if (token->TokenType == kCssWhitespace) {
        const TTesseloCssToken* prev = i > 0 ? List[i - 1].get() : nullptr;
        const TTesseloCssToken* next = i + 1 < List.size() ? List[i + 1].get() : nullptr;
        if (!keeps(prev, next)) {
          List.erase(List.begin() + ptrdiff_t(i));
          // The index stays, because the erase has moved the next token into this place.
          continue;
        }
      } else if (!token->Children.empty()) {
        TesseloCssRemoveWhitespace(token->Children, Keep);
      }
      ++i;
    }
    return;
  }
  // Long lists: one pass decides with the neighbours of the unchanged list, then one rebuild.
  std::vector<bool> kept(List.size(), true);
  bool dropping = false;
  for (size_t i = 0; i < List.size(); ++i) {
    TTesseloCssToken* token = List[i].get();
    if (token->TokenType == kCssWhitespace) {
      // Neighbours come from the unchanged list, so the second of two adjacent whitespace tokens
      // sees the first as Prev even if that one is dropped.
      kept[i] = keeps(i > 0 ? List[i - 1].get() : nullptr, i + 1 < List.size() ? List[i + 1].get() : nullptr);
      dropping |= !kept[i];
    } else if (!token->Children.empty()) {
      TesseloCssRemoveWhitespace(token->Children, Keep);
    }
  }
  if (!dropping) return;
  // The write index never passes the read index, so a move overwrites only slots already dealt
  // with.
  size_t out = 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (kept[i]) List[out++] = std::move(List[i]);
  List.resize(out);
}

TTesseloCssTokenList& TesseloCssNormalizeTokens(TTesseloCssTokenList& List, TTesseloCssNormalizeFlags Flags,
                                                TTesseloCssKeepWhitespace Keep) {
  // Grouping comes first, so that the whitespace pass sees whole blocks as neighbours and reaches
  // their contents through Children.
  if (Flags.Contains(TTesseloCssNormalizeOption::Componentize)) TesseloCssComponentize(List);
  if (Flags.Contains(TTesseloCssNormalizeOption::RemoveWhitespace)) TesseloCssRemoveWhitespace(List, Keep);
  return List;
}

TTesseloCssTokenList TesseloCssNormalizeStr(std::string_view Text, TTesseloCssNormalizeFlags Flags,
                                            TTesseloCssKeepWhitespace Keep) {
  TTesseloCssTokenList list = TesseloCssTokenize(Text);
  TesseloCssNormalizeTokens(list, Flags, Keep);
  return list;
}

std::vector<TTesseloCssTokenSpan> TesseloCssParseCommaSeparatedList(TTesseloCssTokenSpan List) {
  std::vector<TTesseloCssTokenSpan> parts;
  size_t start = 0;
  for (size_t i = 0; i < List.size(); ++i) {
    if (List[i]->TokenType != ',') continue;
    parts.push_back(List.subspan(start, i - start));
    start = i + 1;
  }
  // Empty parts are kept: "a,,b" gives three parts with an empty middle one, and an empty list
  // gives one empty part. The parts are views into List and must not outlive it.
  parts.push_back(List.subspan(start));
  return parts;
}

namespace {

bool IsForbiddenInValue(int32_t Type) {
  return Type == ')' || Type == ']' || Type == '}' || Type == kCssBadString || Type == kCssBadUrl;
}

}  // namespace

bool TesseloCssIsAnyValue(TTesseloCssTokenSpan List) {
  if (List.empty()) return false;
  for (const auto& token : List) {
    if (IsForbiddenInValue(token->TokenType)) return false;
    if (token->IsComponentValue() && !TesseloCssIsAnyValue(token->Children)) return false;
  }
  return true;
}

bool TesseloCssIsDeclarationValue(TTesseloCssTokenSpan List, int32_t Start) {
  if (Start < 0 || size_t(Start) >= List.size()) return false;
  for (size_t i = size_t(Start); i < List.size(); ++i) {
    const TTesseloCssToken& token = *List[i];
    // '!' and ';' are refused at this level only, as the check of the children allows them: "a;b"
    // fails while "[a;b]" passes.
    if (IsForbiddenInValue(token.TokenType) || token.TokenType == '!' || token.TokenType == ';') return false;
    if (token.IsComponentValue() && !TesseloCssIsAnyValue(token.Children)) return false;
  }
  return true;
}

bool TesseloCssSkipWhitespace(TTesseloCssTokenSpan List, int32_t& Index) {
  // Index is advanced in place and stops at the list's end; a negative one is left alone and gives
  // false.
  const int32_t start = Index;
  while (Index >= 0 && size_t(Index) < List.size() && List[size_t(Index)]->TokenType == kCssWhitespace) ++Index;
  return Index != start;
}

}  // namespace orv::tesselo
