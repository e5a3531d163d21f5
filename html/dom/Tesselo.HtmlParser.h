// The HTML parser: any byte string becomes a tree of TTesseloHtmlNode objects following
// the WHATWG parsing algorithm with scripting off. The parser never reports errors:
// malformed input always yields a tree.
//
// C++ mapping: child lists own their nodes (std::unique_ptr); AppendChild and
// InsertChildBefore take a detached node, and Detach (or the parent's RemoveChild) hands a
// node out of its parent. Node destruction is iterative, so trees of any depth can be freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orv::tesselo {

enum class TTesseloHtmlNodeType : uint8_t { ntDocument, ntElement, ntText, ntWhitespace, ntComment, ntCData };

// The parser's enumerations are scoped; its own .cpp and the tests bring the members into
// scope with "using enum".

// Element namespaces.
inline constexpr uint8_t kNamespaceHtml = 0;
inline constexpr uint8_t kNamespaceSvg = 1;
inline constexpr uint8_t kNamespaceMathML = 2;

// Deepest nesting of open elements; deeper start tags are inserted as siblings.
inline constexpr size_t kMaxOpenElements = 512;
// Most formatting elements one reconstruction opens again; older closed entries of the list
// of active formatting elements are dropped.
inline constexpr size_t kMaxReopenedFormatting = 8;

struct TTesseloHtmlAttribute {
  std::string Name;
  std::string Value;
  bool operator==(const TTesseloHtmlAttribute&) const = default;
};

class TTesseloHtmlNode {
public:
  explicit TTesseloHtmlNode(TTesseloHtmlNodeType NodeType) : NodeType(NodeType) {}
  ~TTesseloHtmlNode();
  TTesseloHtmlNode(const TTesseloHtmlNode&) = delete;
  TTesseloHtmlNode& operator=(const TTesseloHtmlNode&) = delete;

  TTesseloHtmlNodeType NodeType;
  std::string Name;  // tag name (ASCII lower case); "#marker" for the formatting marker
  std::string Data;  // text of a text, comment or CDATA node
  uint8_t Namespace = kNamespaceHtml;
  std::vector<TTesseloHtmlAttribute> Attributes;  // in source order, names unique
  std::vector<std::unique_ptr<TTesseloHtmlNode>> Children;
  TTesseloHtmlNode* Parent = nullptr;
  uint8_t QuirksMode = 0;  // document node: 0 no-quirks, 1 quirks, 2 limited-quirks

  // Appends a detached Child and returns it.
  TTesseloHtmlNode* AppendChild(std::unique_ptr<TTesseloHtmlNode> Child);
  // Removes Child from this node's children and hands it over; null when it is not a child.
  std::unique_ptr<TTesseloHtmlNode> RemoveChild(TTesseloHtmlNode* Child);
  // Inserts a detached Child before RefChild, or appends it when RefChild is not a child.
  TTesseloHtmlNode* InsertChildBefore(std::unique_ptr<TTesseloHtmlNode> Child, TTesseloHtmlNode* RefChild);
  // Removes this node from its parent; the caller owns the result. Null without a parent.
  std::unique_ptr<TTesseloHtmlNode> Detach();

  // Value of the attribute with exactly that name; "" when there is none.
  [[nodiscard]] const std::string& GetAttribute(std::string_view AttrName) const;
  [[nodiscard]] bool HasAttribute(std::string_view AttrName) const;
  // Same type, name, data, namespace and attributes; no children, no parent.
  [[nodiscard]] std::unique_ptr<TTesseloHtmlNode> CloneShallow() const;
};

// The marker of the list of active formatting elements; never part of a tree.
[[nodiscard]] TTesseloHtmlNode* FormattingMarker();

// ---- Tokenizer ------------------------------------------------------------------------

enum class TTesseloTokenKind : uint8_t { tkDoctype, tkStartTag, tkEndTag, tkComment, tkCharacter, tkEof };

struct TTesseloToken {
  TTesseloTokenKind Kind = TTesseloTokenKind::tkDoctype;
  std::string Name;  // tag or DOCTYPE name, ASCII lower case
  std::string PublicId;
  std::string SystemId;  // DOCTYPE identifiers: empty when missing
  bool ForceQuirks = false;
  bool SelfClosing = false;
  std::vector<TTesseloHtmlAttribute> Attributes;
  std::string Data;  // comment text; the UTF-8 text of a character token
  // A character token's first code point; -2 inside CDATA. A NUL of the data state is 0
  // with U+FFFD as its text: the insertion mode decides whether it is dropped or inserted.
  int32_t CodePoint = 0;

  void Reset();
};

// The tokenizer states, in the standard's order.
enum class TTesseloLexState : uint8_t {
  lsData, lsRcdata, lsRawtext, lsScriptData, lsPlaintext, lsTagOpen, lsEndTagOpen, lsTagName,
  lsRcdataLessThanSign, lsRcdataEndTagOpen, lsRcdataEndTagName, lsRawtextLessThanSign,
  lsRawtextEndTagOpen, lsRawtextEndTagName, lsScriptDataLessThanSign, lsScriptDataEndTagOpen,
  lsScriptDataEndTagName, lsScriptDataEscapeStart, lsScriptDataEscapeStartDash, lsScriptDataEscaped,
  lsScriptDataEscapedDash, lsScriptDataEscapedDashDash, lsScriptDataEscapedLessThanSign,
  lsScriptDataEscapedEndTagOpen, lsScriptDataEscapedEndTagName, lsScriptDataDoubleEscapeStart,
  lsScriptDataDoubleEscaped, lsScriptDataDoubleEscapedDash, lsScriptDataDoubleEscapedDashDash,
  lsScriptDataDoubleEscapedLessThanSign, lsScriptDataDoubleEscapeEnd, lsBeforeAttributeName,
  lsAttributeName, lsAfterAttributeName, lsBeforeAttributeValue, lsAttributeValueDoubleQuoted,
  lsAttributeValueSingleQuoted, lsAttributeValueUnquoted, lsAfterAttributeValueQuoted,
  lsSelfClosingStartTag, lsBogusComment, lsMarkupDeclarationOpen, lsCommentStart, lsCommentStartDash,
  lsComment, lsCommentEndDash, lsCommentEnd, lsCommentEndBang, lsDoctype, lsBeforeDoctypeName,
  lsDoctypeName, lsAfterDoctypeName, lsAfterDoctypePublicKeyword, lsBeforeDoctypePublicIdentifier,
  lsDoctypePublicIdentifierDoubleQuoted, lsDoctypePublicIdentifierSingleQuoted,
  lsAfterDoctypePublicIdentifier, lsBetweenDoctypePublicAndSystemIdentifiers,
  lsAfterDoctypeSystemKeyword, lsBeforeDoctypeSystemIdentifier, lsDoctypeSystemIdentifierDoubleQuoted,
  lsDoctypeSystemIdentifierSingleQuoted, lsAfterDoctypeSystemIdentifier, lsBogusDoctype, lsCdataSection,
};

// Tokenizes a UTF-8 text in place; Html must outlive the tokenizer.
class TTesseloTokenizer {
public:
  explicit TTesseloTokenizer(std::string_view Html);

  void SetState(TTesseloLexState Value) { State = Value; }
  void SetForeignContext(bool Value) { ForeignContext = Value; }
  void SetLastStartTagName(std::string Value) { LastStartTagName = std::move(Value); }
  // Produces the next token; after the end of the input every call yields end of file.
  bool NextToken(TTesseloToken& Token);

  // A character reference after "&": CodePoint1 -1 means none (nothing consumed);
  // otherwise one or two code points (CodePoint2 -1 when there is one).
  void ConsumeCharRef(int32_t AdditionalAllowed, bool InAttribute, int32_t& CodePoint1, int32_t& CodePoint2);

private:
  void Advance();
  [[nodiscard]] int32_t Peek() const;
  [[nodiscard]] bool MatchAhead(std::string_view S, bool IgnoreCase) const;
  void ConsumeAhead(int32_t N) { Pos += N; }
  void StartNewTag(bool IsStart);
  void FinishAttrName();
  void FinishAttr();
  // Whether no pending attribute has the name AttrName.
  bool IsNewAttrName();
  [[nodiscard]] bool IsAppropriateEndTag() const;
  void EmitChar(TTesseloToken& Token, int32_t CodePoint);
  void EmitText(TTesseloToken& Token, std::string_view Text);
  void EmitTag(TTesseloToken& Token);
  void EmitComment(TTesseloToken& Token);
  void EmitDoctype(TTesseloToken& Token);
  void EmitEOF(TTesseloToken& Token);
  // A character token for a reference after "&" (or "&" itself when there is none).
  void EmitCharRef(TTesseloToken& Token);
  // The DOCTYPE with force-quirks set, back in the data state.
  bool EmitBrokenDoctype(TTesseloToken& Token);
  bool EmitTagAndReturnToData(TTesseloToken& Token);
  bool EmitCommentAndReturnToData(TTesseloToken& Token);
  void StartDoctype();
  // Text of an end tag that turned out not to be one: "</" and the name as written.
  void EmitEndTagAsText(TTesseloToken& Token, TTesseloLexState Back);
  void AppendAttrCharRef(int32_t AdditionalAllowed);
  bool EmitDoctypeAndReturnToData(TTesseloToken& Token);
  // Comment text after "-", "--" or "--!": a NUL stays NUL there.
  void AppendCommentCharAfterDashes(int32_t c);
  // One step of the state machine on the current character: true when it emitted Token.
  bool Step(int32_t c, TTesseloToken& Token);
  // The states' steps, named after the standard's states; a family of states that differ
  // only in the state they return to shares one step.
  bool DataState(int32_t c, TTesseloToken& Token);
  bool RcdataState(int32_t c, TTesseloToken& Token);
  bool RawtextScriptDataOrPlaintextState(int32_t c, TTesseloToken& Token);
  bool TagOpenState(int32_t c, TTesseloToken& Token);
  bool EndTagOpenState(int32_t c, TTesseloToken& Token);
  bool TagNameState(int32_t c, TTesseloToken& Token);
  bool TextLessThanSignState(int32_t c, TTesseloToken& Token);
  bool TextEndTagOpenState(int32_t c, TTesseloToken& Token);
  bool TextEndTagNameState(int32_t c, TTesseloToken& Token);
  bool ScriptDataEscapeStartState(int32_t c, TTesseloToken& Token);
  bool ScriptDataEscapedState(int32_t c, TTesseloToken& Token);
  bool ScriptDataEscapedLessThanSignState(int32_t c, TTesseloToken& Token);
  bool ScriptDataDoubleEscapeStartOrEndState(int32_t c, TTesseloToken& Token);
  bool ScriptDataDoubleEscapedLessThanSignState(int32_t c, TTesseloToken& Token);
  bool BeforeAttributeNameState(int32_t c);
  bool AttributeNameState(int32_t c);
  bool AfterAttributeNameState(int32_t c, TTesseloToken& Token);
  bool BeforeAttributeValueState(int32_t c, TTesseloToken& Token);
  bool AttributeValueQuotedState(int32_t c, TTesseloToken& Token);
  bool AttributeValueUnquotedState(int32_t c, TTesseloToken& Token);
  bool AfterAttributeValueQuotedState(int32_t c, TTesseloToken& Token);
  bool SelfClosingStartTagState(int32_t c, TTesseloToken& Token);
  bool BogusCommentState(int32_t c, TTesseloToken& Token);
  bool MarkupDeclarationOpenState(int32_t c);
  bool CommentStartState(int32_t c, TTesseloToken& Token);
  bool CommentStartDashOrEndDashState(int32_t c, TTesseloToken& Token);
  bool CommentState(int32_t c, TTesseloToken& Token);
  bool CommentEndState(int32_t c, TTesseloToken& Token);
  bool CommentEndBangState(int32_t c, TTesseloToken& Token);
  bool DoctypeState(int32_t c, TTesseloToken& Token);
  bool BeforeDoctypeNameState(int32_t c, TTesseloToken& Token);
  bool DoctypeNameState(int32_t c, TTesseloToken& Token);
  bool AfterDoctypeNameState(int32_t c, TTesseloToken& Token);
  bool DoctypeKeywordOrBeforeIdentifierState(int32_t c, TTesseloToken& Token);
  bool DoctypeIdentifierState(int32_t c, TTesseloToken& Token);
  bool AfterDoctypePublicIdentifierState(int32_t c, TTesseloToken& Token);
  bool AfterDoctypeSystemIdentifierState(int32_t c, TTesseloToken& Token);
  bool BogusDoctypeState(int32_t c, TTesseloToken& Token);
  bool CdataSectionState(int32_t c, TTesseloToken& Token);

  std::string_view Input;
  int32_t Pos = 1;
  TTesseloLexState State = TTesseloLexState::lsData;
  bool Reconsume = false;
  int32_t CurrentChar = 0;
  std::string TagName;
  bool IsStartTag = false;
  bool SelfClosing = false;
  std::vector<TTesseloHtmlAttribute> PendingAttributes;
  // The names of PendingAttributes once there are many of them (see IsNewAttrName).
  std::unordered_set<std::string> PendingNames;
  std::string AttrName;
  std::string AttrValue;
  bool InAttr = false;  // an attribute is being built
  std::string CommentData;
  std::string DoctypeName;
  std::string DoctypePublicId;
  std::string DoctypeSystemId;
  bool DoctypeForceQuirks = false;
  std::string TempBuffer;
  std::string LastStartTagName;
  bool ForeignContext = false;
};

// ---- Tree builder ---------------------------------------------------------------------

enum class TTesseloInsertionMode : uint8_t {
  imInitial, imBeforeHtml, imBeforeHead, imInHead, imInHeadNoscript, imAfterHead, imInBody, imText,
  imInTable, imInTableText, imInCaption, imInColumnGroup, imInTableBody, imInRow, imInCell, imInSelect,
  imInSelectInTable, imInTemplate, imAfterBody, imInFrameset, imAfterFrameset, imAfterAfterBody,
  imAfterAfterFrameset,
};

// One parse of one text: construct, call Parse or ParseFragment once.
class TTesseloTreeBuilder {
public:
  explicit TTesseloTreeBuilder(std::string_view Html);
  ~TTesseloTreeBuilder();
  TTesseloTreeBuilder(const TTesseloTreeBuilder&) = delete;
  TTesseloTreeBuilder& operator=(const TTesseloTreeBuilder&) = delete;

  // Runs the parse and hands over the document node.
  std::unique_ptr<TTesseloHtmlNode> Parse();
  // Parses the text as the content of an element named Context (ASCII case ignored); the
  // nodes become the children of the document's single "html" element.
  std::unique_ptr<TTesseloHtmlNode> ParseFragment(std::string_view Context);

  struct TImpl;

private:
  std::unique_ptr<TImpl> FImpl;
};

// The document node of Html; the caller owns it.
[[nodiscard]] std::unique_ptr<TTesseloHtmlNode> TesseloParseHtml(std::string_view Html);
// Html parsed as the content of an element named Context ("div" when unknown): a document
// node with one "html" element whose children are the fragment's nodes.
[[nodiscard]] std::unique_ptr<TTesseloHtmlNode> TesseloParseFragment(std::string_view Html, std::string_view Context);

}  // namespace orv::tesselo
