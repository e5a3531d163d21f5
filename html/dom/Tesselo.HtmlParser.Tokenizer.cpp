// The HTML tokenizer: the standard's tokenization state machine over UTF-8 text, one
// step function per state (or per family of states that differ only in where they return).
#include <algorithm>
#include <climits>

#include "base/Base.Strings.h"
#include "html/dom/Tesselo.HtmlEntities.h"
#include "html/dom/Tesselo.HtmlParser.Chars.h"
#include "html/dom/Tesselo.HtmlParser.h"

namespace orv::tesselo {

using namespace htmlparser;
using enum TTesseloTokenKind;
using enum TTesseloLexState;

// NextToken calls this before each token, so a caller can reuse one object and fields that an Emit
// function leaves alone read as empty, false or zero. The kind set here is just a start value;
// each Emit function sets its own.
void TTesseloToken::Reset() {
  Kind = tkDoctype;
  Name.clear();
  PublicId.clear();
  SystemId.clear();
  ForceQuirks = false;
  SelfClosing = false;
  Attributes.clear();
  Data.clear();
  CodePoint = 0;
}

TTesseloTokenizer::TTesseloTokenizer(std::string_view Html)
    // Positions are 32-bit; a text past 2 GB is cut there.
    : Input(Html.substr(0, std::min<size_t>(Html.size(), INT32_MAX - 8))) {}

// Pos is 1-based and names the next unread byte, hence the Pos - 1 in each access. At the end Pos
// stays where it is, so further calls keep giving EndOfInput.
void TTesseloTokenizer::Advance() {
  if (size_t(Pos) > Input.size()) {
    CurrentChar = EndOfInput;
    return;
  }
  const auto b = uint8_t(Input[size_t(Pos - 1)]);
  // CR and CR LF both become one LF, so the states never see a CR: "a\r\nb" is read as a, LF, b,
  // while "\r\r" gives two LFs.
  if (b == '\r') {
    ++Pos;
    if (size_t(Pos) <= Input.size() && Input[size_t(Pos - 1)] == '\n') ++Pos;
    CurrentChar = '\n';
  } else if (b < 0x80) {
    ++Pos;
    CurrentChar = b;
  } else {
    CurrentChar = int32_t(ReadUtf8Char(Input, Pos));
  }
}

// Must see the same character Advance would give next, so it folds CR to LF as well. ReadUtf8Char
// moves the position it is given, which is why it works on a copy here.
int32_t TTesseloTokenizer::Peek() const {
  if (size_t(Pos) > Input.size()) return EndOfInput;
  const auto b = uint8_t(Input[size_t(Pos - 1)]);
  if (b == '\r') return '\n';
  if (b < 0x80) return b;
  int32_t p = Pos;
  return int32_t(ReadUtf8Char(Input, p));
}

// Compares the bytes after CurrentChar and consumes nothing; a caller that accepts the match steps
// over it itself. The size test runs before the subtraction, which would wrap around otherwise.
// Text that ends too early is a mismatch: "<!DOCTY" at the end of input turns into a bogus
// comment.
bool TTesseloTokenizer::MatchAhead(std::string_view S, bool IgnoreCase) const {
  const size_t start = size_t(Pos - 1);
  if (Input.size() < start || Input.size() - start < S.size()) return false;
  const std::string_view ahead = Input.substr(start, S.size());
  return IgnoreCase ? SameText(ahead, S) : ahead == S;
}

// Each tag starts from here with nothing left of the one before. That matters in raw text, where
// "</" and some letters may prove to be no end tag and leave those letters in TagName.
// PendingNames has to be emptied together with PendingAttributes, or a name from the earlier tag
// would make a new attribute look like a duplicate.
void TTesseloTokenizer::StartNewTag(bool IsStart) {
  TagName.clear();
  IsStartTag = IsStart;
  SelfClosing = false;
  PendingAttributes.clear();
  if (!PendingNames.empty()) PendingNames.clear();
  AttrName.clear();
  AttrValue.clear();
  InAttr = false;
}

void TTesseloTokenizer::FinishAttrName() {
  for (char& c : AttrName) c = AsciiLower(c);
}

// Commits the open attribute, if there is one. InAttr makes a second call do nothing, so states
// may call it without knowing whether an attribute is open: in <a b="1" > the closing quote
// commits b and the ">" calls again. Of duplicates the first one stays, so <p id=a ID=b> keeps id
// with the value a.
void TTesseloTokenizer::FinishAttr() {
  if (InAttr) {
    FinishAttrName();
    if (!AttrName.empty() && IsNewAttrName()) PendingAttributes.push_back({std::move(AttrName), std::move(AttrValue)});
  }
  AttrName.clear();
  AttrValue.clear();
  InAttr = false;
}

bool TTesseloTokenizer::IsNewAttrName() {
  // A few attributes are compared one by one; a tag with many keeps their names in a set,
  // so that thousands of attributes on one tag cost no more than thousands of tags.
  constexpr size_t kSearched = 16;
  if (PendingAttributes.size() < kSearched)
    return std::none_of(PendingAttributes.begin(), PendingAttributes.end(),
                        [&](const auto& a) { return a.Name == AttrName; });
  // Reached first with 16 attributes accepted: their names fill the set once, and from then on
  // each new name enters it through the insert below.
  if (PendingNames.empty())
    for (const auto& a : PendingAttributes) PendingNames.insert(a.Name);
  // The insert both records the name and tells whether it was new. After a true answer the caller
  // must add the attribute to PendingAttributes, or the set and the list no longer agree.
  return PendingNames.insert(AttrName).second;
}

// Text content is closed just by the tag that opened it: in <title>a</b></title> the "</b>" stays
// text. While no start tag name is known, no end tag matches.
bool TTesseloTokenizer::IsAppropriateEndTag() const { return !LastStartTagName.empty() && LastStartTagName == TagName; }

// Relies on Reset having emptied Data, because it appends. For 0 and negative code points it adds
// no text, and the states that pass such values append the text themselves.
void TTesseloTokenizer::EmitChar(TTesseloToken& Token, int32_t CodePoint) {
  Token.Kind = tkCharacter;
  Token.CodePoint = CodePoint;
  if (CodePoint > 0) AppendChar(Token.Data, CodePoint);
}

// Hands out several characters in one token when they are already known to be text. CodePoint
// tells of the first one alone, so a consumer needs Data for the whole. Text must not be empty,
// since its first byte is read.
void TTesseloTokenizer::EmitText(TTesseloToken& Token, std::string_view Text) {
  Token.Kind = tkCharacter;
  Token.CodePoint = uint8_t(Text.front());
  Token.Data.assign(Text);
}

void TTesseloTokenizer::EmitTag(TTesseloToken& Token) {
  if (IsStartTag) {
    Token.Kind = tkStartTag;
    // Copied before the move below empties TagName. End tags leave the name as it is, so
    // IsAppropriateEndTag compares with the latest start tag.
    LastStartTagName = TagName;
  } else {
    Token.Kind = tkEndTag;
  }
  Token.Name = std::move(TagName);
  TagName.clear();
  Token.SelfClosing = SelfClosing;
  Token.Attributes = std::move(PendingAttributes);
  PendingAttributes.clear();
}

void TTesseloTokenizer::EmitComment(TTesseloToken& Token) {
  Token.Kind = tkComment;
  Token.Data = std::move(CommentData);
  CommentData.clear();
}

// The moved strings are not cleared here; StartDoctype does that before the next doctype is read.
void TTesseloTokenizer::EmitDoctype(TTesseloToken& Token) {
  Token.Kind = tkDoctype;
  Token.Name = std::move(DoctypeName);
  Token.PublicId = std::move(DoctypePublicId);
  Token.SystemId = std::move(DoctypeSystemId);
  Token.ForceQuirks = DoctypeForceQuirks;
}

void TTesseloTokenizer::EmitEOF(TTesseloToken& Token) { Token.Kind = tkEof; }

// For a doctype that stops before it is complete. What was read so far still goes out, with quirks
// forced: "<!DOCTYPE>" gives an empty name and ForceQuirks set.
bool TTesseloTokenizer::EmitBrokenDoctype(TTesseloToken& Token) {
  DoctypeForceQuirks = true;
  State = lsData;
  EmitDoctype(Token);
  return true;
}

// No step leads from the data state into RCDATA, RAWTEXT, script data or PLAINTEXT. Whoever drives
// the tokenizer has to set such a state after receiving the start tag and before asking for the
// next token.
bool TTesseloTokenizer::EmitTagAndReturnToData(TTesseloToken& Token) {
  State = lsData;
  EmitTag(Token);
  return true;
}

bool TTesseloTokenizer::EmitCommentAndReturnToData(TTesseloToken& Token) {
  State = lsData;
  EmitComment(Token);
  return true;
}

// Called with "&" as the current character and Pos just behind it. When no reference follows, Pos
// has not moved, so the "&" goes out alone and the rest is read as ordinary text. Where a name
// stands for two code points, Data holds both and CodePoint the first.
void TTesseloTokenizer::EmitCharRef(TTesseloToken& Token) {
  int32_t cp1;
  int32_t cp2;
  ConsumeCharRef(-1, false, cp1, cp2);
  if (cp1 < 0) {
    EmitChar(Token, '&');
    return;
  }
  EmitChar(Token, cp1);
  if (cp2 >= 0) AppendChar(Token.Data, cp2);
}

void TTesseloTokenizer::StartDoctype() {
  DoctypeName.clear();
  DoctypePublicId.clear();
  DoctypeSystemId.clear();
  DoctypeForceQuirks = false;
}

// Gives back as text what was held while an end tag seemed possible. TempBuffer has the letters in
// their written case, unlike TagName: inside a title, "</Foo " comes out as "</Foo", and the space
// is then read again in the state Back.
void TTesseloTokenizer::EmitEndTagAsText(TTesseloToken& Token, TTesseloLexState Back) {
  State = Back;
  Reconsume = true;
  EmitText(Token, "</");
  Token.Data += TempBuffer;
}

// AdditionalAllowed is the character that would end the value. An "&" right before it stays a
// plain "&", and the terminator is left for the calling state to read.
void TTesseloTokenizer::AppendAttrCharRef(int32_t AdditionalAllowed) {
  int32_t cp1;
  int32_t cp2;
  ConsumeCharRef(AdditionalAllowed, true, cp1, cp2);
  if (cp1 < 0) {
    AttrValue.push_back('&');
    return;
  }
  AppendChar(AttrValue, cp1);
  if (cp2 >= 0) AppendChar(AttrValue, cp2);
}

// Reads a reference that starts at Pos, just behind the "&". The scan runs on a local position and
// Pos is written on success alone, so CodePoint1 = -1 also means that nothing was consumed.
// CodePoint2 is -1 unless a name stands for two code points.
void TTesseloTokenizer::ConsumeCharRef(int32_t AdditionalAllowed, bool InAttribute, int32_t& CodePoint1,
                                       int32_t& CodePoint2) {
  CodePoint1 = -1;
  CodePoint2 = -1;
  const int32_t c = Peek();
  if (c == EndOfInput || c == '>' || IsSpaceChar(c) || c == '&' || c == AdditionalAllowed) return;
  // Uses 1-based positions like Pos. Past the end it gives EndOfInput, which is no digit, letter
  // or ";", so the loops below stop there without a bounds check of their own.
  auto byteAt = [&](int32_t p) -> int32_t { return size_t(p) <= Input.size() ? uint8_t(Input[size_t(p - 1)]) : EndOfInput; };
  const int32_t start = Pos;
  if (c == '#') {
    int32_t p = Pos + 1;
    bool hex = false;
    if (byteAt(p) == 'x' || byteAt(p) == 'X') {
      hex = true;
      ++p;
    }
    // At least one digit is needed: "&#;" and "&#x;" remain text, starting with the "&".
    if (hex ? !IsHexDigit(byteAt(p)) : !IsAsciiDigit(byteAt(p))) return;
    uint32_t value = 0;
    while (true) {
      const int32_t d = byteAt(p);
      uint32_t digit;
      if (IsAsciiDigit(d)) digit = uint32_t(d - '0');
      else if (hex && d >= 'a' && d <= 'f') digit = uint32_t(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') digit = uint32_t(d - 'A' + 10);
      else break;
      // The cap is one above the last Unicode code point. A capped value stays capped whatever
      // digits follow, and 0x110000 * 16 + 15 still fits in 32 bits, so a digit run of any length
      // cannot wrap round to a valid character. The decoder turns the cap into U+FFFD.
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
      ++p;
    }
    // The ";" is optional for numbers: "&#65B" gives "A" followed by the text "B".
    if (byteAt(p) == ';') ++p;
    Pos = p;
    CodePoint1 = int32_t(TesseloDecodeNumericRef(value));
    return;
  }
  if (!IsAsciiAlnum(c)) return;
  // Names are ASCII letters and digits, so the scan works on bytes. No name is longer than
  // the table's longest, which bounds the work on long runs of letters.
  const size_t longest = TesseloLongestEntityName();
  // Positions start at 1, so 0 can mean that no name has matched yet.
  int32_t bestEnd = 0;
  bool bestHasSemicolon = false;
  TTesseloEntityData best;
  TTesseloEntityData data;
  int32_t p = start;
  while (IsAsciiAlnum(byteAt(p)) && size_t(p - start) < longest) {
    ++p;
    const std::string_view candidate = Input.substr(size_t(start - 1), size_t(p - start));
    // Each prefix is tried and a later hit replaces an earlier one, so the longest name that needs
    // no ";" wins.
    if (TesseloIsLegacyEntity(candidate) && TesseloLookupEntity(candidate, data)) {
      best = data;
      bestEnd = p;
      bestHasSemicolon = false;
    }
  }
  // A name closed by ";" is tried last and overrides a shorter prefix. With "not" in the legacy
  // table and "notin" in the full one, "&notin;" gives the character of notin, while "&notit;"
  // gives that of not followed by "it;".
  if (byteAt(p) == ';' && TesseloLookupEntity(Input.substr(size_t(start - 1), size_t(p - start)), data)) {
    best = data;
    bestEnd = p + 1;
    bestHasSemicolon = true;
  }
  if (bestEnd == 0) return;
  // Keeps query strings in attributes whole: in href="?a=1&copy=2" the name copy is followed by
  // "=", so the text stays as written. With a ";" the reference is decoded in attributes too.
  if (InAttribute && !bestHasSemicolon) {
    const int32_t next = byteAt(bestEnd);
    if (next == '=' || IsAsciiAlnum(next)) return;
  }
  Pos = bestEnd;
  CodePoint1 = best.EntityCodePoint1;
  // The table marks a missing second code point with 0, the callers expect a negative value.
  CodePoint2 = best.EntityCodePoint2 != 0 ? int32_t(best.EntityCodePoint2) : -1;
}

// Feeds one character after another to the current state until a step reports a finished token.
// Reconsume hands the same character to the next state, and it may stay set from one call to the
// next: for "< b" the first call returns "<" and the second begins with the space already read.
// Once the input is used up, further calls keep returning the end token.
bool TTesseloTokenizer::NextToken(TTesseloToken& Token) {
  Token.Reset();
  while (true) {
    if (Reconsume) {
      Reconsume = false;
    } else {
      Advance();
    }
    if (Step(CurrentChar, Token)) return true;
  }
}

// Returns true when Token is complete and false when more input is needed. Functions that serve
// several states look at State to tell which one they are in, so they have to derive what they
// need from it before they change it.
bool TTesseloTokenizer::Step(int32_t c, TTesseloToken& Token) {
  switch (State) {
    case lsData: return DataState(c, Token);
    case lsRcdata: return RcdataState(c, Token);
    case lsRawtext:
    case lsScriptData:
    case lsPlaintext: return RawtextScriptDataOrPlaintextState(c, Token);
    case lsTagOpen: return TagOpenState(c, Token);
    case lsEndTagOpen: return EndTagOpenState(c, Token);
    case lsTagName: return TagNameState(c, Token);
    case lsRcdataLessThanSign:
    case lsRawtextLessThanSign:
    case lsScriptDataLessThanSign: return TextLessThanSignState(c, Token);
    case lsRcdataEndTagOpen:
    case lsRawtextEndTagOpen:
    case lsScriptDataEndTagOpen:
    case lsScriptDataEscapedEndTagOpen: return TextEndTagOpenState(c, Token);
    case lsRcdataEndTagName:
    case lsRawtextEndTagName:
    case lsScriptDataEndTagName:
    case lsScriptDataEscapedEndTagName: return TextEndTagNameState(c, Token);
    case lsScriptDataEscapeStart:
    case lsScriptDataEscapeStartDash: return ScriptDataEscapeStartState(c, Token);
    case lsScriptDataEscaped:
    case lsScriptDataEscapedDash:
    case lsScriptDataEscapedDashDash:
    case lsScriptDataDoubleEscaped:
    case lsScriptDataDoubleEscapedDash:
    case lsScriptDataDoubleEscapedDashDash: return ScriptDataEscapedState(c, Token);
    case lsScriptDataEscapedLessThanSign: return ScriptDataEscapedLessThanSignState(c, Token);
    case lsScriptDataDoubleEscapeStart:
    case lsScriptDataDoubleEscapeEnd: return ScriptDataDoubleEscapeStartOrEndState(c, Token);
    case lsScriptDataDoubleEscapedLessThanSign: return ScriptDataDoubleEscapedLessThanSignState(c, Token);
    case lsBeforeAttributeName: return BeforeAttributeNameState(c);
    case lsAttributeName: return AttributeNameState(c);
    case lsAfterAttributeName: return AfterAttributeNameState(c, Token);
    case lsBeforeAttributeValue: return BeforeAttributeValueState(c, Token);
    case lsAttributeValueDoubleQuoted:
    case lsAttributeValueSingleQuoted: return AttributeValueQuotedState(c, Token);
    case lsAttributeValueUnquoted: return AttributeValueUnquotedState(c, Token);
    case lsAfterAttributeValueQuoted: return AfterAttributeValueQuotedState(c, Token);
    case lsSelfClosingStartTag: return SelfClosingStartTagState(c, Token);
    case lsBogusComment: return BogusCommentState(c, Token);
    case lsMarkupDeclarationOpen: return MarkupDeclarationOpenState(c);
    case lsCommentStart: return CommentStartState(c, Token);
    case lsCommentStartDash:
    case lsCommentEndDash: return CommentStartDashOrEndDashState(c, Token);
    case lsComment: return CommentState(c, Token);
    case lsCommentEnd: return CommentEndState(c, Token);
    case lsCommentEndBang: return CommentEndBangState(c, Token);
    case lsDoctype: return DoctypeState(c, Token);
    case lsBeforeDoctypeName: return BeforeDoctypeNameState(c, Token);
    case lsDoctypeName: return DoctypeNameState(c, Token);
    case lsAfterDoctypeName: return AfterDoctypeNameState(c, Token);
    case lsAfterDoctypePublicKeyword:
    case lsBeforeDoctypePublicIdentifier:
    case lsAfterDoctypeSystemKeyword:
    case lsBeforeDoctypeSystemIdentifier: return DoctypeKeywordOrBeforeIdentifierState(c, Token);
    case lsDoctypePublicIdentifierDoubleQuoted:
    case lsDoctypePublicIdentifierSingleQuoted:
    case lsDoctypeSystemIdentifierDoubleQuoted:
    case lsDoctypeSystemIdentifierSingleQuoted: return DoctypeIdentifierState(c, Token);
    case lsAfterDoctypePublicIdentifier:
    case lsBetweenDoctypePublicAndSystemIdentifiers: return AfterDoctypePublicIdentifierState(c, Token);
    case lsAfterDoctypeSystemIdentifier: return AfterDoctypeSystemIdentifierState(c, Token);
    case lsBogusDoctype: return BogusDoctypeState(c, Token);
    case lsCdataSection: return CdataSectionState(c, Token);
  }
  return false;
}

bool TTesseloTokenizer::EmitDoctypeAndReturnToData(TTesseloToken& Token) {
  State = lsData;
  EmitDoctype(Token);
  return true;
}

void TTesseloTokenizer::AppendCommentCharAfterDashes(int32_t c) {
  if (c == 0) CommentData.push_back('\0');
  else AppendChar(CommentData, c);
}

// ---- Data state -----------------------------------------------------------------------

bool TTesseloTokenizer::DataState(int32_t c, TTesseloToken& Token) {
  if (c == '&') {
    EmitCharRef(Token);
    return true;
  }
  if (c == '<') {
    State = lsTagOpen;
    return false;
  }
  if (c == EndOfInput) {
    EmitEOF(Token);
    return true;
  }
  if (c == 0) {
    // The tree builder decides what a NUL of the data state becomes: most insertion modes
    // drop it, foreign content inserts the replacement character it carries.
    EmitChar(Token, 0);
    // EmitChar adds no text for 0, so it is added here. The code point stays 0, which lets the
    // consumer tell this case from a U+FFFD written in the page.
    AppendChar(Token.Data, 0xFFFD);
    return true;
  }
  EmitChar(Token, c);
  return true;
}

// ---- RCDATA state ---------------------------------------------------------------------

bool TTesseloTokenizer::RcdataState(int32_t c, TTesseloToken& Token) {
  // References are decoded here, but markup is not: apart from the matching end tag, everything is
  // text.
  if (c == '&') {
    EmitCharRef(Token);
    return true;
  }
  return RawtextScriptDataOrPlaintextState(c, Token);
}

// ---- RAWTEXT state, script data state, PLAINTEXT state -----------------------------------
// (RCDATA ends here too once "&" is handled.)

bool TTesseloTokenizer::RawtextScriptDataOrPlaintextState(int32_t c, TTesseloToken& Token) {
  // PLAINTEXT has no way out, since "<" is an ordinary character there and the text runs to the
  // end of input. For the other states the "<" is held back until the next character shows whether
  // an end tag may follow.
  if (c == '<' && State != lsPlaintext) {
    State = State == lsRcdata    ? lsRcdataLessThanSign
            : State == lsRawtext ? lsRawtextLessThanSign
                                 : lsScriptDataLessThanSign;
    return false;
  }
  if (c == EndOfInput) {
    EmitEOF(Token);
    return true;
  }
  // Unlike in the data state, a NUL is replaced at once and the consumer gets no hint of it.
  EmitChar(Token, c == 0 ? 0xFFFD : c);
  return true;
}

// ---- Tag open state -------------------------------------------------------------------

bool TTesseloTokenizer::TagOpenState(int32_t c, TTesseloToken& Token) {
  if (c == '!') {
    State = lsMarkupDeclarationOpen;
  } else if (c == '/') {
    State = lsEndTagOpen;
  } else if (IsAsciiAlpha(c)) {
    // The letter is read again by the tag name state, which lowercases it like the rest of the
    // name.
    StartNewTag(true);
    State = lsTagName;
    Reconsume = true;
  } else if (c == '?') {
    // The "?" is read again and becomes part of the comment: "<?xml a?>" gives a comment with the
    // text "?xml a?".
    CommentData.clear();
    State = lsBogusComment;
    Reconsume = true;
  } else {
    // A "<" that opens nothing is text, and the character after it gets a fresh look in the data
    // state: "<<b>" gives the text "<" and then the tag b.
    State = lsData;
    Reconsume = true;
    EmitChar(Token, '<');
    return true;
  }
  return false;
}

// ---- End tag open state ---------------------------------------------------------------

bool TTesseloTokenizer::EndTagOpenState(int32_t c, TTesseloToken& Token) {
  if (IsAsciiAlpha(c)) {
    StartNewTag(false);
    State = lsTagName;
    Reconsume = true;
  } else if (c == '>') {
    // "</>" disappears without a token.
    State = lsData;
  } else if (c == EndOfInput) {
    State = lsData;
    Reconsume = true;
    EmitText(Token, "</");
    return true;
  } else {
    // "</1>" becomes a comment with the text "1".
    CommentData.clear();
    State = lsBogusComment;
    Reconsume = true;
  }
  return false;
}

// ---- Tag name state -------------------------------------------------------------------

bool TTesseloTokenizer::TagNameState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) {
    State = lsBeforeAttributeName;
  } else if (c == '/') {
    State = lsSelfClosingStartTag;
  } else if (c == '>') {
    return EmitTagAndReturnToData(Token);
  } else if (c == EndOfInput) {
    // A tag cut off by the end of input is dropped, name and attributes alike: "<div cla" gives
    // nothing but the end token. The attribute states behave the same way.
    EmitEOF(Token);
    return true;
  } else {
    AppendLowerChar(TagName, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- RCDATA less-than sign state, RAWTEXT less-than sign state, script data less-than ---
// ---- sign state -----------------------------------------------------------------------

bool TTesseloTokenizer::TextLessThanSignState(int32_t c, TTesseloToken& Token) {
  // The text state this "<" was found in, to which a failed attempt returns.
  const TTesseloLexState text = State == lsRcdataLessThanSign    ? lsRcdata
                                : State == lsRawtextLessThanSign ? lsRawtext
                                                                 : lsScriptData;
  if (c == '/') {
    TempBuffer.clear();
    State = text == lsRcdata ? lsRcdataEndTagOpen : text == lsRawtext ? lsRawtextEndTagOpen : lsScriptDataEndTagOpen;
    return false;
  }
  // Script alone treats "<!" specially, as the possible start of an escaped section. Both
  // characters are script text either way, so they go out now.
  if (text == lsScriptData && c == '!') {
    State = lsScriptDataEscapeStart;
    EmitText(Token, "<!");
    return true;
  }
  State = text;
  Reconsume = true;
  EmitChar(Token, '<');
  return true;
}

// ---- RCDATA end tag open state, RAWTEXT end tag open state, script data end tag open ----
// ---- state, script data escaped end tag open state ------------------------------------

bool TTesseloTokenizer::TextEndTagOpenState(int32_t c, TTesseloToken& Token) {
  const TTesseloLexState text = State == lsRcdataEndTagOpen       ? lsRcdata
                                : State == lsRawtextEndTagOpen    ? lsRawtext
                                : State == lsScriptDataEndTagOpen ? lsScriptData
                                                                  : lsScriptDataEscaped;
  if (IsAsciiAlpha(c)) {
    StartNewTag(false);
    // Relies on each end tag open state being followed directly by its end tag name state in
    // TTesseloLexState. Keep these pairs together when the enum changes.
    State = TTesseloLexState(uint8_t(State) + 1);  // the matching end tag name state
    Reconsume = true;
    return false;
  }
  State = text;
  Reconsume = true;
  EmitText(Token, "</");
  return true;
}

// ---- RCDATA end tag name state, RAWTEXT end tag name state, script data end tag name ----
// ---- state, script data escaped end tag name state ------------------------------------

bool TTesseloTokenizer::TextEndTagNameState(int32_t c, TTesseloToken& Token) {
  const TTesseloLexState text = State == lsRcdataEndTagName       ? lsRcdata
                                : State == lsRawtextEndTagName    ? lsRawtext
                                : State == lsScriptDataEndTagName ? lsScriptData
                                                                  : lsScriptDataEscaped;
  // Space, "/" and ">" count just when the collected name matches the open element; otherwise they
  // fall through to the last branch. In a title, "</titles>" gives the text "</titles", and the
  // ">" is then read again as text. After a match the normal attribute states take over, so
  // attributes on the end tag are parsed too.
  if (IsSpaceChar(c) && IsAppropriateEndTag()) {
    State = lsBeforeAttributeName;
  } else if (c == '/' && IsAppropriateEndTag()) {
    State = lsSelfClosingStartTag;
  } else if (c == '>' && IsAppropriateEndTag()) {
    return EmitTagAndReturnToData(Token);
  } else if (IsAsciiAlpha(c)) {
    AppendLowerChar(TagName, c);
    TempBuffer.push_back(char(c));
  } else {
    EmitEndTagAsText(Token, text);
    return true;
  }
  return false;
}

// ---- Script data escape start state, script data escape start dash state ----------------

bool TTesseloTokenizer::ScriptDataEscapeStartState(int32_t c, TTesseloToken& Token) {
  // The escaped section needs both dashes of "<!--". The second one leads straight to the
  // dash-dash state, so "<!-->" opens the section and closes it at once. With one dash or none,
  // the text goes on as plain script data.
  if (c == '-') {
    State = State == lsScriptDataEscapeStart ? lsScriptDataEscapeStartDash : lsScriptDataEscapedDashDash;
    EmitChar(Token, '-');
    return true;
  }
  State = lsScriptData;
  Reconsume = true;
  return false;
}

// ---- Script data escaped state, script data escaped dash state, script data escaped dash -
// ---- dash state, and the three script data double escaped states of the same names -----
// Each family has a plain, a dash and a dash-dash state, in that order.

bool TTesseloTokenizer::ScriptDataEscapedState(int32_t c, TTesseloToken& Token) {
  // The test and the arithmetic below depend on the enum order: the three double escaped states
  // come after the three escaped ones, and dash and dash-dash follow their plain state directly.
  const bool doubled = State >= lsScriptDataDoubleEscaped;
  const TTesseloLexState plain = doubled ? lsScriptDataDoubleEscaped : lsScriptDataEscaped;
  const auto dashDash = TTesseloLexState(uint8_t(plain) + 2);
  if (c == '-') {
    // Further dashes stay in the dash-dash state, so "--->" ends the section just as "-->" does.
    if (State != dashDash) State = TTesseloLexState(uint8_t(State) + 1);
    EmitChar(Token, '-');
    return true;
  }
  if (c == '<') {
    // In the single family the "<" has to wait, since it may start the end tag that closes the
    // script. In the double family no end tag can do that, so it goes out right away.
    if (!doubled) {
      State = lsScriptDataEscapedLessThanSign;
      return false;
    }
    State = lsScriptDataDoubleEscapedLessThanSign;
    EmitChar(Token, '<');
    return true;
  }
  // "-->" leaves either family for plain script data, where the next matching end tag closes the
  // element.
  if (c == '>' && State == dashDash) {
    State = lsScriptData;
    EmitChar(Token, '>');
    return true;
  }
  if (c == EndOfInput) {
    EmitEOF(Token);
    return true;
  }
  State = plain;
  EmitChar(Token, c == 0 ? 0xFFFD : c);
  return true;
}

// ---- Script data escaped less-than sign state -----------------------------------------

bool TTesseloTokenizer::ScriptDataEscapedLessThanSignState(int32_t c, TTesseloToken& Token) {
  if (c == '/') {
    TempBuffer.clear();
    State = lsScriptDataEscapedEndTagOpen;
    return false;
  }
  // The letters after "<" are script text in any case; they are also gathered in TempBuffer to
  // find out whether they spell "script". The letter is read again so that it gets into the
  // buffer.
  if (IsAsciiAlpha(c)) {
    TempBuffer.clear();
    State = lsScriptDataDoubleEscapeStart;
  } else {
    State = lsScriptDataEscaped;
  }
  Reconsume = true;
  EmitChar(Token, '<');
  return true;
}

// ---- Script data double escape start state, script data double escape end state --------

bool TTesseloTokenizer::ScriptDataDoubleEscapeStartOrEndState(int32_t c, TTesseloToken& Token) {
  const bool starting = State == lsScriptDataDoubleEscapeStart;
  if (IsSpaceChar(c) || c == '/' || c == '>') {
    const bool isScript = TempBuffer == "script";
    // One test serves both directions. "<script" at the start enters the double escaped state and
    // "</script" at the end leaves it; any other word keeps the state it came from: "<b>" stays
    // escaped, "</b>" stays double escaped.
    State = (isScript == starting) ? lsScriptDataDoubleEscaped : lsScriptDataEscaped;
    EmitChar(Token, c);
    return true;
  }
  if (IsAsciiAlpha(c)) {
    // Lowercased for the comparison alone; the character goes out as written.
    TempBuffer.push_back(char(IsAsciiUpper(c) ? c + 32 : c));
    EmitChar(Token, c);
    return true;
  }
  // A character that can neither continue nor end the word makes the attempt fail, and the state
  // from before the "<" reads it again.
  State = starting ? lsScriptDataEscaped : lsScriptDataDoubleEscaped;
  Reconsume = true;
  return false;
}

// ---- Script data double escaped less-than sign state ----------------------------------

bool TTesseloTokenizer::ScriptDataDoubleEscapedLessThanSignState(int32_t c, TTesseloToken& Token) {
  // The slash is text here, but the name after it may be the "script" that ends the double escaped
  // part.
  if (c == '/') {
    TempBuffer.clear();
    State = lsScriptDataDoubleEscapeEnd;
    EmitChar(Token, '/');
    return true;
  }
  State = lsScriptDataDoubleEscaped;
  Reconsume = true;
  return false;
}

// ---- Before attribute name state ------------------------------------------------------

bool TTesseloTokenizer::BeforeAttributeNameState(int32_t c) {
  if (IsSpaceChar(c)) return false;
  // The end of the tag is left to the after-name state. No attribute is open at this point, so the
  // FinishAttr calls there add nothing.
  if (c == '/' || c == '>' || c == EndOfInput) {
    State = lsAfterAttributeName;
    Reconsume = true;
  } else if (c == '=') {
    // A "=" where a name should begin is the first character of the name, so <a =b> has an
    // attribute named "=b" with an empty value.
    InAttr = true;
    AttrName.clear();
    AttrName.push_back('=');
    AttrValue.clear();
    State = lsAttributeName;
  } else {
    InAttr = true;
    AttrName.clear();
    AttrValue.clear();
    State = lsAttributeName;
    Reconsume = true;
  }
  return false;
}

// ---- Attribute name state -------------------------------------------------------------

bool TTesseloTokenizer::AttributeNameState(int32_t c) {
  if (IsSpaceChar(c) || c == '/' || c == '>' || c == EndOfInput) {
    // The attribute stays open, because a "=" may still follow after white space, as in <a b = c>.
    FinishAttrName();
    State = lsAfterAttributeName;
    Reconsume = true;
  } else if (c == '=') {
    FinishAttrName();
    State = lsBeforeAttributeValue;
  } else {
    AppendLowerChar(AttrName, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- After attribute name state -------------------------------------------------------

bool TTesseloTokenizer::AfterAttributeNameState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) return false;
  if (c == '/') {
    FinishAttr();
    State = lsSelfClosingStartTag;
  } else if (c == '=') {
    State = lsBeforeAttributeValue;
  } else if (c == '>') {
    FinishAttr();
    return EmitTagAndReturnToData(Token);
  } else if (c == EndOfInput) {
    FinishAttr();
    EmitEOF(Token);
    return true;
  } else {
    // A new name begins, so the attribute before it had no value: in <input checked disabled> the
    // "d" commits checked with an empty value.
    FinishAttr();
    InAttr = true;
    State = lsAttributeName;
    Reconsume = true;
  }
  return false;
}

// ---- Before attribute value state -----------------------------------------------------

bool TTesseloTokenizer::BeforeAttributeValueState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) return false;
  if (c == '"') {
    State = lsAttributeValueDoubleQuoted;
  } else if (c == '\'') {
    State = lsAttributeValueSingleQuoted;
  } else if (c == '>') {
    // <a b=> keeps b with an empty value.
    FinishAttr();
    return EmitTagAndReturnToData(Token);
  } else {
    // The first character is read again, so that an "&" there is decoded. A "/" belongs to the
    // value as well, as in <a href=/x>.
    State = lsAttributeValueUnquoted;
    Reconsume = true;
  }
  return false;
}

// ---- Attribute value (double-quoted) state, attribute value (single-quoted) state --------

bool TTesseloTokenizer::AttributeValueQuotedState(int32_t c, TTesseloToken& Token) {
  const int32_t quote = State == lsAttributeValueDoubleQuoted ? '"' : '\'';
  if (c == quote) {
    FinishAttr();
    State = lsAfterAttributeValueQuoted;
  } else if (c == '&') {
    // The state does not change: the decoded text joins the value, and Pos is already behind the
    // reference.
    AppendAttrCharRef(quote);
  } else if (c == EndOfInput) {
    FinishAttr();
    EmitEOF(Token);
    return true;
  } else {
    AppendChar(AttrValue, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- Attribute value (unquoted) state -------------------------------------------------

bool TTesseloTokenizer::AttributeValueUnquotedState(int32_t c, TTesseloToken& Token) {
  // Just white space, ">" and the end of input end the value. A "/" does not: <br class=a/> has
  // the class "a/" and is not marked self-closing.
  if (IsSpaceChar(c)) {
    FinishAttr();
    State = lsBeforeAttributeName;
  } else if (c == '&') {
    AppendAttrCharRef('>');
  } else if (c == '>') {
    FinishAttr();
    return EmitTagAndReturnToData(Token);
  } else if (c == EndOfInput) {
    FinishAttr();
    EmitEOF(Token);
    return true;
  } else {
    AppendChar(AttrValue, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- After attribute value (quoted) state ---------------------------------------------

bool TTesseloTokenizer::AfterAttributeValueQuotedState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) {
    State = lsBeforeAttributeName;
  } else if (c == '/') {
    State = lsSelfClosingStartTag;
  } else if (c == '>') {
    return EmitTagAndReturnToData(Token);
  } else if (c == EndOfInput) {
    EmitEOF(Token);
    return true;
  } else {
    // A missing space between attributes is accepted: a="1"b="2" gives both a and b.
    State = lsBeforeAttributeName;
    Reconsume = true;
  }
  return false;
}

// ---- Self-closing start tag state -----------------------------------------------------

bool TTesseloTokenizer::SelfClosingStartTagState(int32_t c, TTesseloToken& Token) {
  if (c == '>') {
    SelfClosing = true;
    return EmitTagAndReturnToData(Token);
  }
  if (c == EndOfInput) {
    EmitEOF(Token);
    return true;
  }
  // A "/" without a ">" right behind it counts as a separator: <a/b> is the tag a with an
  // attribute b.
  State = lsBeforeAttributeName;
  Reconsume = true;
  return false;
}

// ---- Bogus comment state --------------------------------------------------------------

bool TTesseloTokenizer::BogusCommentState(int32_t c, TTesseloToken& Token) {
  // The first ">" ends it, whatever stands before, and the end of input does so too, so the text
  // is never lost.
  if (c == '>' || c == EndOfInput) return EmitCommentAndReturnToData(Token);
  AppendChar(CommentData, c == 0 ? 0xFFFD : c);
  return false;
}

// ---- Markup declaration open state ----------------------------------------------------

bool TTesseloTokenizer::MarkupDeclarationOpenState(int32_t c) {
  // CurrentChar is the first character after "<!"; MatchAhead looks past it.
  if (c == '-' && Peek() == '-') {
    ConsumeAhead(1);
    CommentData.clear();
    State = lsCommentStart;
  } else if ((c == 'd' || c == 'D') && MatchAhead("octype", true)) {
    // The current character is the "d" itself, so the remaining six letters are matched and
    // skipped, in either case.
    ConsumeAhead(6);
    State = lsDoctype;
  } else if (c == '[' && ForeignContext && MatchAhead("CDATA[", false)) {
    // CDATA is recognised in foreign content alone, and in upper case. Elsewhere "<![CDATA[x]]>"
    // ends up in the branch below as a comment with the text "[CDATA[x]]".
    ConsumeAhead(6);
    State = lsCdataSection;
  } else {
    CommentData.clear();
    State = lsBogusComment;
    Reconsume = true;
  }
  return false;
}

// ---- Comment start state --------------------------------------------------------------

bool TTesseloTokenizer::CommentStartState(int32_t c, TTesseloToken& Token) {
  if (c == '-') {
    State = lsCommentStartDash;
  } else if (c == '>' || c == EndOfInput) {
    // "<!-->" is a complete, empty comment.
    return EmitCommentAndReturnToData(Token);
  } else {
    AppendChar(CommentData, c == 0 ? 0xFFFD : c);
    State = lsComment;
  }
  return false;
}

// ---- Comment start dash state, comment end dash state ---------------------------------

bool TTesseloTokenizer::CommentStartDashOrEndDashState(int32_t c, TTesseloToken& Token) {
  // Shared by two states that differ in one point: ">" closes the comment after the opening dash
  // but not after a later one. "<!--->" is an empty comment, while in "<!--a->" the "->" becomes
  // text and the comment goes on.
  if (c == '-') {
    State = lsCommentEnd;
  } else if ((c == '>' && State == lsCommentStartDash) || c == EndOfInput) {
    return EmitCommentAndReturnToData(Token);
  } else {
    CommentData.push_back('-');
    AppendCommentCharAfterDashes(c);
    State = lsComment;
  }
  return false;
}

// ---- Comment state --------------------------------------------------------------------

bool TTesseloTokenizer::CommentState(int32_t c, TTesseloToken& Token) {
  // The dash is held back, since it may belong to the closing "-->". The states that follow add it
  // to the text if it does not.
  if (c == '-') {
    State = lsCommentEndDash;
  } else if (c == EndOfInput) {
    return EmitCommentAndReturnToData(Token);
  } else {
    AppendChar(CommentData, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- Comment end state ----------------------------------------------------------------

bool TTesseloTokenizer::CommentEndState(int32_t c, TTesseloToken& Token) {
  if (c == '>' || c == EndOfInput) return EmitCommentAndReturnToData(Token);
  if (c == '!') {
    State = lsCommentEndBang;
  } else if (c == '-') {
    // Two dashes are pending. A third one makes the first of them text and leaves two pending, so
    // "<!--a--->" gives "a-".
    CommentData.push_back('-');
  } else {
    CommentData += "--";
    AppendCommentCharAfterDashes(c);
    State = lsComment;
  }
  return false;
}

// ---- Comment end bang state -----------------------------------------------------------

bool TTesseloTokenizer::CommentEndBangState(int32_t c, TTesseloToken& Token) {
  if (c == '>' || c == EndOfInput) return EmitCommentAndReturnToData(Token);
  // "--!" closes the comment when ">" follows, otherwise it is text: "<!--a--!b-->" gives "a--!b".
  // A dash after it may begin the real end, so that one is held back again.
  CommentData += "--!";
  if (c == '-') {
    State = lsCommentEndDash;
  } else {
    AppendCommentCharAfterDashes(c);
    State = lsComment;
  }
  return false;
}

// ---- DOCTYPE state --------------------------------------------------------------------

bool TTesseloTokenizer::DoctypeState(int32_t c, TTesseloToken& Token) {
  StartDoctype();
  if (c == EndOfInput) return EmitBrokenDoctype(Token);
  State = lsBeforeDoctypeName;
  // The space after the keyword may be missing: in "<!DOCTYPEhtml>" the "h" is read again as the
  // start of the name.
  Reconsume = !IsSpaceChar(c);
  return false;
}

// ---- Before DOCTYPE name state --------------------------------------------------------

bool TTesseloTokenizer::BeforeDoctypeNameState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) return false;
  if (c == '>' || c == EndOfInput) return EmitBrokenDoctype(Token);
  AppendLowerChar(DoctypeName, c == 0 ? 0xFFFD : c);
  State = lsDoctypeName;
  return false;
}

// ---- DOCTYPE name state ---------------------------------------------------------------

bool TTesseloTokenizer::DoctypeNameState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) {
    State = lsAfterDoctypeName;
  } else if (c == '>') {
    return EmitDoctypeAndReturnToData(Token);
  } else if (c == EndOfInput) {
    return EmitBrokenDoctype(Token);
  } else {
    AppendLowerChar(DoctypeName, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- After DOCTYPE name state ---------------------------------------------------------

bool TTesseloTokenizer::AfterDoctypeNameState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) return false;
  if (c == '>') return EmitDoctypeAndReturnToData(Token);
  if (c == EndOfInput) return EmitBrokenDoctype(Token);
  // The current character is the first letter of the keyword, so the five after it are compared,
  // in either case.
  if ((c == 'p' || c == 'P') && MatchAhead("ublic", true)) {
    ConsumeAhead(5);
    State = lsAfterDoctypePublicKeyword;
  } else if ((c == 's' || c == 'S') && MatchAhead("ystem", true)) {
    ConsumeAhead(5);
    State = lsAfterDoctypeSystemKeyword;
  } else {
    // Some other word after the name forces quirks. The bogus state then skips to the ">" and
    // emits the doctype with the name read so far.
    DoctypeForceQuirks = true;
    State = lsBogusDoctype;
    Reconsume = true;
  }
  return false;
}

// ---- After DOCTYPE public keyword state, before DOCTYPE public identifier state, after ---
// ---- DOCTYPE system keyword state, before DOCTYPE system identifier state ---------------

bool TTesseloTokenizer::DoctypeKeywordOrBeforeIdentifierState(int32_t c, TTesseloToken& Token) {
  // Four states in one: public or system, and right after the keyword or after white space. White
  // space moves a keyword state on to its "before" state; a quote is accepted in both, so
  // PUBLIC"x" works without a space.
  const bool isPublic = State == lsAfterDoctypePublicKeyword || State == lsBeforeDoctypePublicIdentifier;
  const bool keyword = State == lsAfterDoctypePublicKeyword || State == lsAfterDoctypeSystemKeyword;
  if (IsSpaceChar(c)) {
    if (keyword) State = isPublic ? lsBeforeDoctypePublicIdentifier : lsBeforeDoctypeSystemIdentifier;
  } else if (c == '"' || c == '\'') {
    if (isPublic) {
      DoctypePublicId.clear();
      State = c == '"' ? lsDoctypePublicIdentifierDoubleQuoted : lsDoctypePublicIdentifierSingleQuoted;
    } else {
      DoctypeSystemId.clear();
      State = c == '"' ? lsDoctypeSystemIdentifierDoubleQuoted : lsDoctypeSystemIdentifierSingleQuoted;
    }
  } else if (c == '>' || c == EndOfInput) {
    return EmitBrokenDoctype(Token);
  } else {
    DoctypeForceQuirks = true;
    State = lsBogusDoctype;
    Reconsume = true;
  }
  return false;
}

// ---- DOCTYPE public identifier (double-quoted) state, DOCTYPE public identifier ---------
// ---- (single-quoted) state, and the two DOCTYPE system identifier states of those kinds -

bool TTesseloTokenizer::DoctypeIdentifierState(int32_t c, TTesseloToken& Token) {
  const bool isPublic = State == lsDoctypePublicIdentifierDoubleQuoted || State == lsDoctypePublicIdentifierSingleQuoted;
  const int32_t quote =
      State == lsDoctypePublicIdentifierDoubleQuoted || State == lsDoctypeSystemIdentifierDoubleQuoted ? '"' : '\'';
  if (c == quote) {
    State = isPublic ? lsAfterDoctypePublicIdentifier : lsAfterDoctypeSystemIdentifier;
  } else if (c == '>' || c == EndOfInput) {
    // A ">" inside the quotes ends the whole doctype. The unfinished identifier is kept and quirks
    // are forced.
    return EmitBrokenDoctype(Token);
  } else {
    AppendChar(isPublic ? DoctypePublicId : DoctypeSystemId, c == 0 ? 0xFFFD : c);
  }
  return false;
}

// ---- After DOCTYPE public identifier state, between DOCTYPE public and system -----------
// ---- identifiers state ----------------------------------------------------------------

bool TTesseloTokenizer::AfterDoctypePublicIdentifierState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) {
    State = lsBetweenDoctypePublicAndSystemIdentifiers;
  } else if (c == '>') {
    return EmitDoctypeAndReturnToData(Token);
  } else if (c == '"' || c == '\'') {
    // The system identifier may follow the public one directly, with or without a space between
    // them.
    DoctypeSystemId.clear();
    State = c == '"' ? lsDoctypeSystemIdentifierDoubleQuoted : lsDoctypeSystemIdentifierSingleQuoted;
  } else if (c == EndOfInput) {
    return EmitBrokenDoctype(Token);
  } else {
    DoctypeForceQuirks = true;
    State = lsBogusDoctype;
    Reconsume = true;
  }
  return false;
}

// ---- After DOCTYPE system identifier state --------------------------------------------

bool TTesseloTokenizer::AfterDoctypeSystemIdentifierState(int32_t c, TTesseloToken& Token) {
  if (IsSpaceChar(c)) return false;
  if (c == '>') return EmitDoctypeAndReturnToData(Token);
  if (c == EndOfInput) return EmitBrokenDoctype(Token);
  // Extra text after the system identifier is skipped without forcing quirks, unlike extra text at
  // the earlier places.
  State = lsBogusDoctype;
  Reconsume = true;
  return false;
}

// ---- Bogus DOCTYPE state --------------------------------------------------------------

bool TTesseloTokenizer::BogusDoctypeState(int32_t c, TTesseloToken& Token) {
  // The quirks flag goes out as the state before this one left it, at the end of input too.
  if (c == '>' || c == EndOfInput) return EmitDoctypeAndReturnToData(Token);
  return false;
}

// ---- CDATA section state --------------------------------------------------------------

bool TTesseloTokenizer::CdataSectionState(int32_t c, TTesseloToken& Token) {
  // Looks ahead so that a "]" that is not part of "]]>" stays text: in "a]]]>" the first "]" is
  // emitted and the other two close the section, giving "a]".
  if (c == ']' && MatchAhead("]>", false)) {
    ConsumeAhead(2);
    State = lsData;
    return false;
  }
  if (c == EndOfInput) {
    State = lsData;
    EmitEOF(Token);
    return true;
  }
  // The negative value is no code point and sets CDATA characters apart from those of the data
  // state. EmitChar adds no text for it, so the character itself is appended below and a consumer
  // has to take it from Data.
  EmitChar(Token, -2);
  if (c == 0) Token.Data.push_back('\0');
  else AppendChar(Token.Data, c);
  return true;
}

}  // namespace orv::tesselo
