/*
 * Turns tokenized CSS selector text into a model of linked compounds, weighs it, and searches
 * texts for many substrings in one pass. Each comma-separated part gets its own parser, which
 * reads compounds left to right and links each new one to what was read before it. Pseudo-classes
 * that take selectors as arguments go back through the list parser with stricter flags, so nesting
 * in the text becomes recursion here. The substring set is separate from the parser: all patterns
 * are added first, then the automaton is built once, and only then can texts be searched.
 */
#include "html/css/Tesselo.CssSelector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_set>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

// ---- model ----

void TTesseloSelectorSpecificity::Add(const TTesseloSelectorSpecificity& Other) {
  // The four counts are summed separately and do not carry into each other, so no number of
  // classes outweighs one id.
  A += Other.A;
  B += Other.B;
  C += Other.C;
  D += Other.D;
}

// Lexicographic from A down to D: the first count that differs decides. Negative when this one is
// the weaker, zero when equal, otherwise positive; only the sign has a meaning.
int32_t TTesseloSelectorSpecificity::Compare(const TTesseloSelectorSpecificity& Other) const {
  if (A != Other.A) return A - Other.A;
  if (B != Other.B) return B - Other.B;
  if (C != Other.C) return C - Other.C;
  return D - Other.D;
}

// Name is interned as passed, so the caller does any lower-casing first, as ParseAttribute and
// QuirksText do.
TTesseloAttrSelector::TTesseloAttrSelector(uint8_t Kind, std::string_view Name)
    : Kind(Kind), Namespace(TesseloEmptyId), Name(TesseloId(Name)) {}

TTesseloCompoundSelector::TTesseloCompoundSelector() : Namespace(TesseloEmptyId), Tag(TesseloEmptyId) {}

// Right is allocated at once because CalcSpecificity and HasPseudoElement dereference it without a
// check.
TTesseloCssSelector::TTesseloCssSelector() : Right(std::make_unique<TTesseloCompoundSelector>()) {}

// Unlinks the chain in a loop. The default destructor would recurse once per compound, and a very
// long selector could exhaust the stack. Each step takes a node's Left before that node is
// destroyed, so its own destructor finds nothing to do.
TTesseloCssSelector::~TTesseloCssSelector() {
  std::unique_ptr<TTesseloCssSelector> left = std::move(Left);
  while (left) left = std::move(left->Left);
}

// Walks the whole chain through Left, so it has to be called on the outermost selector. The parser
// does not call it. For "ul#nav > li.on" it gives B = 1, C = 1 and D = 2. The reset at the start
// lets it be called again without counting twice.
void TTesseloCssSelector::CalcSpecificity() {
  Specificity = {};
  for (const TTesseloCssSelector* s = this; s; s = s->Left.get()) {
    if (s->Right->Tag != TesseloStarId) ++Specificity.D;
    for (const auto& attr : s->Right->Attrs) {
      if (attr->Kind == kSelId)
        ++Specificity.B;
      else
        ++Specificity.C;
    }
  }
}

// ---- parser ----

namespace {

// Stands in for every position past the end, so the parsers can look one or two tokens ahead
// without a bounds check.
const TTesseloCssToken kEndOfInput(kCssEndOfInput);

// Names accepted without parentheses, in lower case. A name that is not listed is no error yet:
// ParsePseudoClass leaves it in place and ParsePseudoElement gets to try it.
constexpr std::array<std::string_view, 20> kPseudoClasses = {
    "any-link",   "link",         "visited",     "local-link",  "target",        "target-within", "scope",
    "hover",      "active",       "focus",       "focus-visible", "focus-within", "root",         "empty",
    "first-child", "last-child",  "only-child",  "first-of-type", "last-of-type", "only-of-type"};

// Attributes whose values HTML matches without regard to ASCII case.
constexpr std::array<std::string_view, 46> kCaseInsensitiveAttributes = {
    "accept",   "accept-charset", "align",    "alink",    "axis",     "bgcolor",  "charset",    "checked",
    "clear",    "codetype",       "color",    "compact",  "declare",  "defer",    "dir",        "direction",
    "disabled", "enctype",        "face",     "frame",    "hreflang", "http-equiv", "lang",     "language",
    "link",     "media",          "method",   "multiple", "nohref",   "noresize", "noshade",    "nowrap",
    "readonly", "rel",            "rev",      "rules",    "scope",    "scrolling", "selected",  "shape",
    "target",   "text",           "type",     "valign",   "valuetype", "vlink"};

template <size_t N>
bool InList(const std::array<std::string_view, N>& List, std::string_view Lower) {
  for (std::string_view item : List)
    if (item == Lower) return true;
  return false;
}

// A delimiter token carries its character code as its type, which is why a type can be compared
// with a char here and stored as a combinator or an operator elsewhere.
bool IsDelim(const TTesseloCssToken& Token, char C) { return Token.TokenType == C; }

// An optional sign and digits within the 32-bit range.
bool ParseInteger(std::string_view S, int32_t& Value) {
  // Parsed as 64 bits first, so a number just beyond 32 bits is seen and refused instead of
  // wrapping. Value is left untouched on failure.
  int64_t v;
  if (!TryStrToInt64(S, v) || v < INT32_MIN || v > INT32_MAX) return false;
  Value = int32_t(v);
  return true;
}

// "An+B" text (already trimmed and lower-cased), as even, odd, An+B, An or B.
bool ParseNth(std::string Text, int32_t& A, int32_t& B) {
  // The keywords come first because "even" itself contains an "n" and would otherwise be split
  // there into "eve" and nothing, and be refused.
  if (Text == "even") {
    A = 2;
    B = 0;
    return true;
  }
  if (Text == "odd") {
    A = 2;
    B = 1;
    return true;
  }
  // The "n" divides A from B. "-n+3" gives A = -1 and B = 3, "n" gives A = 1 and B = 0, and "5",
  // without an "n", gives A = 0 and B = 5.
  const size_t n = Text.find('n');
  if (n == std::string::npos) {
    A = 0;
    return ParseInteger(Text, B);
  }
  const std::string before = Text.substr(0, n);
  if (before.empty() || before == "+")
    A = 1;
  else if (before == "-")
    A = -1;
  else if (!ParseInteger(before, A))
    return false;
  std::string rest = TesseloTrim(std::string_view(Text).substr(n + 1), " \n\r\t\f");
  // Closes the gap allowed between the sign and its digits. For "2n + 1" the rest is "+ 1"; the
  // first digit is at 2, so one character is erased and "+1" is left to parse.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    const size_t digits = rest.find_first_not_of(" \n\r\t\f", 1);
    rest.erase(1, (digits == std::string::npos ? rest.size() : digits) - 1);
  }
  if (rest.empty()) {
    B = 0;
    return true;
  }
  return ParseInteger(rest, B);
}

bool HasPseudoElement(const TTesseloCompoundSelector& Compound) {
  for (const auto& attr : Compound.Attrs)
    if (attr->Kind == kSelPseudoElement) return true;
  return false;
}

// Recursive descent over one comma-free run of tokens, used for a single ParseComplex call. FPos
// is the only state that moves; a method that finds nothing of its kind leaves it where it was, so
// the next method can try the same tokens.
class TSelectorParser {
 public:
  TSelectorParser(TTesseloCssTokenSpan Tokens, uint8_t DocumentMode) : FTokens(Tokens), FMode(DocumentMode) {}

  std::unique_ptr<TTesseloCssSelector> ParseComplex();

 private:
  const TTesseloCssToken& Tok(size_t Offset = 0) const {
    return FPos + Offset < FTokens.size() ? *FTokens[FPos + Offset] : kEndOfInput;
  }
  bool AtEnd() const { return FPos >= FTokens.size(); }
  bool SkipWhitespace() {
    const size_t start = FPos;
    while (!AtEnd() && Tok().TokenType == kCssWhitespace) ++FPos;
    return FPos != start;
  }
  // In mode 1 ids and class names are stored in lower case, in other modes as written. What they
  // are compared with has to be folded by the same rule.
  std::string QuirksText(const std::string& S) const { return FMode == 1 ? TesseloLowerCase(S) : S; }

  std::unique_ptr<TTesseloCompoundSelector> ParseCompound();
  std::unique_ptr<TTesseloAttrSelector> ParsePseudoClass(bool& Failed);
  std::unique_ptr<TTesseloAttrSelector> ParsePseudoElement();
  std::unique_ptr<TTesseloAttrSelector> ParseFunctionalPseudoClass(const TTesseloCssToken& Function);

  TTesseloCssTokenSpan FTokens;
  uint8_t FMode;
  size_t FPos = 0;
};

std::unique_ptr<TTesseloAttrSelector> ParseAttribute(TTesseloCssTokenSpan Tokens);

// The result leans left: the last compound is on the outside and everything before it hangs on
// Left. "a > b c" becomes Right = c with combinator " ", whose Left has Right = b with ">", whose
// Left is a alone.
std::unique_ptr<TTesseloCssSelector> TSelectorParser::ParseComplex() {
  SkipWhitespace();
  auto compound = ParseCompound();
  if (!compound) return nullptr;
  auto selector = std::make_unique<TTesseloCssSelector>();
  selector->Right = std::move(compound);
  while (true) {
    // Whitespace is a combinator only if no explicit one follows it, so "a > b" gives ">" and "a
    // b" gives a space.
    const bool spaced = SkipWhitespace();
    char combinator = 0;
    const TTesseloCssToken& t = Tok();
    if (IsDelim(t, '>') || IsDelim(t, '+') || IsDelim(t, '~')) {
      combinator = char(t.TokenType);
      ++FPos;
      SkipWhitespace();
    } else if (spaced) {
      combinator = ' ';
    }
    // Trailing whitespace only looked like a combinator, so "a " is accepted, while "a >" lacks
    // its right side and is refused.
    if (AtEnd()) return combinator == 0 || combinator == ' ' ? std::move(selector) : nullptr;
    if (combinator == 0) return nullptr;  // junk after a compound
    // A pseudo-element ends a selector: nothing may be combined with it.
    if (HasPseudoElement(*selector->Right)) return nullptr;
    compound = ParseCompound();
    if (!compound) return nullptr;
    auto wrapped = std::make_unique<TTesseloCssSelector>();
    wrapped->Left = std::move(selector);
    wrapped->Right = std::move(compound);
    wrapped->Combinator = combinator;
    selector = std::move(wrapped);
  }
}

std::unique_ptr<TTesseloCompoundSelector> TSelectorParser::ParseCompound() {
  auto compound = std::make_unique<TTesseloCompoundSelector>();
  bool hasType = false;
  // Type selector with an optional namespace prefix.
  {
    // The start is remembered because a prefix counts only when a name or "*" follows the bar.
    const size_t start = FPos;
    std::string prefix;
    bool hasPrefix = false;
    if (IsDelim(Tok(), '|')) {
      hasPrefix = true;
      ++FPos;
    } else if ((Tok().TokenType == kCssIdent || IsDelim(Tok(), '*')) && IsDelim(Tok(1), '|')) {
      hasPrefix = true;
      prefix = Tok().TokenType == kCssIdent ? Tok().Text : "*";
      FPos += 2;
    }
    if (Tok().TokenType == kCssIdent || IsDelim(Tok(), '*')) {
      const std::string name = Tok().TokenType == kCssIdent ? Tok().Text : "*";
      ++FPos;
      hasType = true;
      compound->Namespace = TesseloId(TesseloLowerCase(prefix));
      compound->Tag = TesseloId(TesseloLowerCase(name));
    } else if (hasPrefix) {
      // With the prefix put back, the loops below stop at it at once, nothing has been collected,
      // and the compound is refused.
      FPos = start;
    }
  }
  // Subclass selectors.
  while (!AtEnd()) {
    const TTesseloCssToken& t = Tok();
    if (t.TokenType == kCssHash) {
      // A hash token that does not form a valid identifier is not an id selector and fails the
      // whole selector.
      if (!t.IsId) return nullptr;
      auto id = std::make_unique<TTesseloAttrSelector>(kSelId, QuirksText(t.Text));
      id->Value = QuirksText(t.Text);
      compound->Attrs.push_back(std::move(id));
      ++FPos;
    } else if (IsDelim(t, '.') && Tok(1).TokenType == kCssIdent) {
      auto cls = std::make_unique<TTesseloAttrSelector>(kSelClass, QuirksText(Tok(1).Text));
      cls->Value = QuirksText(Tok(1).Text);
      compound->Attrs.push_back(std::move(cls));
      FPos += 2;
    } else if (t.TokenType == kCssBracketBlock) {
      auto attr = ParseAttribute(t.Children);
      if (!attr) return nullptr;
      compound->Attrs.push_back(std::move(attr));
      ++FPos;
    } else if (IsDelim(t, ':')) {
      bool failed = false;
      auto pseudo = ParsePseudoClass(failed);
      // Two different outcomes: failed means a function that is unknown or has bad arguments, and
      // ends the parse. Null without failed means the colon may still begin a pseudo-element, so
      // only this loop ends.
      if (failed) return nullptr;
      if (!pseudo) break;
      compound->Attrs.push_back(std::move(pseudo));
    } else {
      break;
    }
  }
  // Pseudo-elements, each optionally followed by pseudo-classes.
  while (auto element = ParsePseudoElement()) {
    compound->Attrs.push_back(std::move(element));
    while (true) {
      bool failed = false;
      auto pseudo = ParsePseudoClass(failed);
      if (failed) return nullptr;
      if (!pseudo) break;
      compound->Attrs.push_back(std::move(pseudo));
    }
  }
  // A compound such as ".on" gets the universal tag, which CalcSpecificity does not count. With
  // neither a type nor anything else there is no compound at all.
  if (!hasType) {
    if (compound->Attrs.empty()) return nullptr;
    compound->Tag = TesseloStarId;
  }
  return compound;
}

// A pseudo-class at FPos, or null (with Failed false) when the tokens there are none.
std::unique_ptr<TTesseloAttrSelector> TSelectorParser::ParsePseudoClass(bool& Failed) {
  if (!IsDelim(Tok(), ':')) return nullptr;
  const TTesseloCssToken& t = Tok(1);
  if (t.TokenType == kCssIdent) {
    if (!InList(kPseudoClasses, TesseloLowerCase(t.Text))) return nullptr;
    FPos += 2;
    return std::make_unique<TTesseloAttrSelector>(kSelPseudoClass, t.Text);
  }
  if (t.TokenType == kCssFunctionValue) {
    auto pseudo = ParseFunctionalPseudoClass(t);
    if (!pseudo) {
      Failed = true;
      return nullptr;
    }
    // Only the colon and the function token are stepped over, since the arguments are children of
    // that token and not part of this run.
    FPos += 2;
    return pseudo;
  }
  return nullptr;
}

std::unique_ptr<TTesseloAttrSelector> TSelectorParser::ParsePseudoElement() {
  if (!IsDelim(Tok(), ':')) return nullptr;
  // Two colons take up three tokens and one colon takes two. Other names return null, and
  // ParseComplex then refuses what is left over.
  if (IsDelim(Tok(1), ':') && Tok(2).TokenType == kCssIdent &&
      (TesseloEqualI(Tok(2).Text, "before") || TesseloEqualI(Tok(2).Text, "after"))) {
    auto element = std::make_unique<TTesseloAttrSelector>(kSelPseudoElement, Tok(2).Text);
    FPos += 3;
    return element;
  }
  if (Tok(1).TokenType == kCssIdent && (Tok(1).Text == "before" || Tok(1).Text == "after")) {
    auto element = std::make_unique<TTesseloAttrSelector>(kSelPseudoElement, Tok(1).Text);
    FPos += 2;
    return element;
  }
  return nullptr;
}

std::unique_ptr<TTesseloAttrSelector> TSelectorParser::ParseFunctionalPseudoClass(const TTesseloCssToken& Function) {
  const std::string name = TesseloLowerCase(Function.Text);
  TTesseloCssTokenSpan args = Function.Children;
  auto pseudo = std::make_unique<TTesseloAttrSelector>(kSelPseudoClass, Function.Text);
  if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
    TTesseloCssTokenSpan expression = args;
    if (name == "nth-child" || name == "nth-last-child") {
      // Splits at the first "of": for "2n+1 of .a, .b" the expression is "2n+1" and the rest is
      // parsed as a selector list. Without "of", Selectors stays null, which differs from a list
      // that came out empty.
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i]->TokenType != kCssIdent || !TesseloEqualI(args[i]->Text, "of")) continue;
        expression = args.first(i);
        pseudo->Selectors = std::make_unique<TTesseloCssSelectorList>(
            TesseloParseSelectorList(args.subspan(i + 1), kSelectorForgiving | kSelectorNoPseudoElements, FMode));
        break;
      }
    }
    const std::string text = TesseloLowerCase(TesseloTrim(TesseloCssGetRepr(expression, 0, -1, false), " \n\r\t\f"));
    if (!ParseNth(text, pseudo->A, pseudo->B)) return nullptr;
    return pseudo;
  }
  if (name == "is") {
    // Bad entries are dropped from the list, so the pseudo-class is valid even when none of them
    // remains.
    pseudo->Selectors = std::make_unique<TTesseloCssSelectorList>(
        TesseloParseSelectorList(args, kSelectorForgiving | kSelectorNoPseudoElements, FMode));
    return pseudo;
  }
  if (name == "not") {
    pseudo->Selectors =
        std::make_unique<TTesseloCssSelectorList>(TesseloParseSelectorList(args, kSelectorNoPseudoElements, FMode));
    // This list is parsed without the forgiving flag, so one bad entry empties it, and an empty
    // list makes the whole selector invalid.
    if (pseudo->Selectors->empty()) return nullptr;
    return pseudo;
  }
  if (name == "lang") {
    pseudo->Value = TesseloCssGetRepr(args, 0, -1, false);
    return pseudo;
  }
  return nullptr;
}

// The contents of a [] block.
std::unique_ptr<TTesseloAttrSelector> ParseAttribute(TTesseloCssTokenSpan Tokens) {
  size_t pos = 0;
  const auto tok = [&](size_t Offset = 0) -> const TTesseloCssToken& {
    return pos + Offset < Tokens.size() ? *Tokens[pos + Offset] : kEndOfInput;
  };
  const auto skipWhitespace = [&] {
    while (tok().TokenType == kCssWhitespace) ++pos;
  };
  skipWhitespace();
  std::string prefix;
  // The name after the bar is required before a prefix is taken. In "[lang|=en]" the bar is
  // followed by "=", so lang remains the attribute name and the bar becomes part of the operator.
  if (IsDelim(tok(), '|') && tok(1).TokenType == kCssIdent) {
    pos += 1;
  } else if ((tok().TokenType == kCssIdent || IsDelim(tok(), '*')) && IsDelim(tok(1), '|') && tok(2).TokenType == kCssIdent) {
    prefix = tok().TokenType == kCssIdent ? tok().Text : "*";
    pos += 2;
  }
  if (tok().TokenType != kCssIdent) return nullptr;
  const std::string name = TesseloLowerCase(tok().Text);
  ++pos;
  auto attr = std::make_unique<TTesseloAttrSelector>(kSelAttribute, name);
  attr->Namespace = TesseloId(TesseloLowerCase(prefix));
  skipWhitespace();
  // Just a name, as in "[href]": the operator and value keep their defaults.
  if (pos >= Tokens.size()) return attr;
  if (IsDelim(tok(), '=')) {
    attr->Operator = '=';
    ++pos;
  } else if ((IsDelim(tok(), '~') || IsDelim(tok(), '|') || IsDelim(tok(), '^') || IsDelim(tok(), '$') ||
              IsDelim(tok(), '*')) &&
             IsDelim(tok(1), '=')) {
    // Only the first character is kept, so "^=" is stored as "^" and a plain "=" as itself.
    attr->Operator = tok().TokenType;
    pos += 2;
  } else {
    return nullptr;
  }
  skipWhitespace();
  if (tok().TokenType != kCssString && tok().TokenType != kCssIdent) return nullptr;
  std::string value = tok().Text;
  ++pos;
  skipWhitespace();
  // The attribute's name sets the default and a trailing flag overrides it. [type="TEXT"] is
  // stored as "text", and [type="TEXT" s] keeps "TEXT".
  attr->CaseInsensitive = InList(kCaseInsensitiveAttributes, name);
  if (tok().TokenType == kCssIdent) {
    if (tok().Text == "i")
      attr->CaseInsensitive = true;
    else if (tok().Text == "s")
      attr->CaseInsensitive = false;
    else
      return nullptr;
    ++pos;
    skipWhitespace();
  }
  if (pos < Tokens.size()) return nullptr;
  // Folded once here, so a match only has to fold the element's own value when CaseInsensitive is
  // set.
  attr->Value = attr->CaseInsensitive ? TesseloLowerCase(std::move(value)) : std::move(value);
  return attr;
}

bool HasPseudoElement(const TTesseloCssSelector& Selector) {
  for (const TTesseloCssSelector* s = &Selector; s; s = s->Left.get())
    if (HasPseudoElement(*s->Right)) return true;
  return false;
}

}  // namespace

TTesseloCssSelectorList TesseloParseSelectorList(TTesseloCssTokenSpan Tokens, int32_t Flags, uint8_t DocumentMode) {
  TTesseloCssSelectorList result;
  for (TTesseloCssTokenSpan part : TesseloCssParseCommaSeparatedList(Tokens)) {
    TSelectorParser parser(part, DocumentMode);
    auto selector = parser.ParseComplex();
    // A selector with a forbidden pseudo-element is treated just like one that failed to parse, so
    // the forgiving flag decides what happens to the rest.
    if (selector && (Flags & kSelectorNoPseudoElements) && HasPseudoElement(*selector)) selector.reset();
    if (selector) {
      result.push_back(std::move(selector));
    } else if (!(Flags & kSelectorForgiving)) {
      // One bad part voids the whole list. "a, ::foo, b" gives no selectors here, but two when
      // forgiving.
      result.clear();
      return result;
    }
  }
  return result;
}

// ---- substring sets

uint32_t TTesseloSubstringSet::Add(std::string_view Pattern) {
  // Walks the trie from the root, adding nodes where the pattern leaves the known paths. Returns
  // the pattern's number, counted from 0 in order of first adding; a pattern added again gets its
  // earlier number. It writes to FBuilding, which Build releases, so it cannot be called after
  // Build.
  uint32_t node = 0;
  for (const char c : Pattern) {
    const auto byte = uint8_t(c);
    std::vector<TEdge>& edges = FBuilding[node];
    const auto it = std::find_if(edges.begin(), edges.end(), [&](const TEdge& E) { return E.Byte == byte; });
    if (it != edges.end()) {
      node = it->Target;
      continue;
    }
    const auto made = uint32_t(FNodes.size());
    // The edge has to be stored before FBuilding grows below, since growing may move the vectors
    // and leave the edges reference dangling.
    edges.push_back({byte, made});
    FNodes.emplace_back();
    FBuilding.emplace_back();
    node = made;
  }
  if (FNodes[node].Pattern == kNone) FNodes[node].Pattern = uint32_t(FPatternCount++);
  return FNodes[node].Pattern;
}

// Follows a direct edge only and leaves failure links to the caller. The binary search relies on
// Build having sorted each node's edges by byte.
uint32_t TTesseloSubstringSet::Next(uint32_t Node, uint8_t Byte) const {
  const TNode& n = FNodes[Node];
  const auto first = FEdges.begin() + ptrdiff_t(n.FirstEdge);
  const auto last = first + ptrdiff_t(n.EdgeCount);
  const auto it = std::lower_bound(first, last, Byte, [](const TEdge& E, uint8_t B) { return E.Byte < B; });
  return it != last && it->Byte == Byte ? it->Target : kNone;
}

// Packs the edges of all nodes into one array, each node keeping its start and count, then
// computes the links. It can run only once, because the per-node lists it reads are released here.
void TTesseloSubstringSet::Build() {
  FEdges.clear();
  for (size_t i = 0; i < FNodes.size(); ++i) {
    std::vector<TEdge>& edges = FBuilding[i];
    std::sort(edges.begin(), edges.end(), [](const TEdge& A, const TEdge& B) { return A.Byte < B.Byte; });
    FNodes[i].FirstEdge = uint32_t(FEdges.size());
    FNodes[i].EdgeCount = uint32_t(edges.size());
    FEdges.insert(FEdges.end(), edges.begin(), edges.end());
  }
  std::vector<std::vector<TEdge>>().swap(FBuilding);
  // Failure links breadth first: a node's link is the longest proper suffix of its text that
  // is a node too.
  std::vector<uint32_t> queue;
  for (uint32_t e = 0; e < FNodes[0].EdgeCount; ++e) queue.push_back(FEdges[FNodes[0].FirstEdge + e].Target);
  for (size_t q = 0; q < queue.size(); ++q) {
    const uint32_t u = queue[q];
    const TNode node = FNodes[u];
    for (uint32_t e = 0; e < node.EdgeCount; ++e) {
      const TEdge edge = FEdges[node.FirstEdge + e];
      // Tries ever shorter suffixes of the parent until one can be extended by the same byte, or
      // the root is reached. With "she" and "he", the node "sh" links to "h"; its child by "e"
      // therefore links to "he".
      uint32_t f = node.Fail;
      uint32_t target = Next(f, edge.Byte);
      while (target == kNone && f != 0) {
        f = FNodes[f].Fail;
        target = Next(f, edge.Byte);
      }
      TNode& child = FNodes[edge.Target];
      child.Fail = target == kNone ? 0 : target;
      const TNode& fail = FNodes[child.Fail];
      // Output leads to the nearest suffix that ends a pattern, skipping nodes that end none. The
      // linked node is shorter, so the breadth-first order has already settled its own Output.
      child.Output = fail.Pattern != kNone ? child.Fail : fail.Output;
      queue.push_back(edge.Target);
    }
  }
}

// Appends the number of each pattern that occurs in Text, once and in ascending order, after what
// Found already holds. With "she", "he" and "hers" numbered 0 to 2, "ushers" yields 0, 1, 2: "he"
// is reached through the Output of "she", and "hers" by falling back from "she" to "he".
void TTesseloSubstringSet::Find(std::string_view Text, bool Lower, std::vector<uint32_t>& Found) const {
  const size_t from = Found.size();
  // A node reported once had its whole output chain reported with it: each chain is walked
  // once per text, so the work stays the text's length plus the patterns found.
  std::unordered_set<uint32_t> reported;
  uint32_t state = 0;
  for (const char c : Text) {
    // Lower folds ASCII letters of the text only. The patterns are compared as they were added, so
    // they must already be in lower case to be found this way.
    const auto byte = uint8_t(Lower && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    uint32_t next = Next(state, byte);
    // On a mismatch the state falls back to the longest suffix that can take this byte. Each
    // fallback shortens the state and each byte lengthens it by at most one, so the total stays
    // linear in the text.
    while (next == kNone && state != 0) {
      state = FNodes[state].Fail;
      next = Next(state, byte);
    }
    state = next == kNone ? 0 : next;
    for (uint32_t n = FNodes[state].Pattern != kNone ? state : FNodes[state].Output; n != kNone;
         n = FNodes[n].Output) {
      if (!reported.insert(n).second) break;
      Found.push_back(FNodes[n].Pattern);
    }
  }
  // Sorts only the numbers added by this call; the entries before them keep their order.
  std::sort(Found.begin() + ptrdiff_t(from), Found.end());
}

// True for the ten pseudo-classes that depend on an element's place among its siblings. The
// argument is an interned name id; others, such as the ids of :root and :empty, give false.
bool TesseloIsPositionalPseudoClass(int32_t PseudoClass) {
  switch (PseudoClass) {
    case tsid_only_child:
    case tsid_only_of_type:
    case tsid_first_child:
    case tsid_first_of_type:
    case tsid_last_child:
    case tsid_last_of_type:
    case tsid_nth_child:
    case tsid_nth_of_type:
    case tsid_nth_last_child:
    case tsid_nth_last_of_type: return true;
    default: return false;
  }
}

}  // namespace orv::tesselo
