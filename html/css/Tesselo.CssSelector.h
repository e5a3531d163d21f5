// The selector model that style rules carry, the parser that turns a rule prelude's
// component values into selectors, and specificity. Matching belongs to the elements.
// Bad selectors never raise: an entry that does not parse is dropped (forgiving lists) or
// empties the whole list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.CssTokenizer.h"

namespace orv::tesselo {

class TTesseloStyle;
class TTesseloMediaQueryListList;
class TTesseloSubstringSet;

struct TTesseloSelectorSpecificity {
  // A is never counted by selectors; B ids; C classes, attributes, pseudo-classes and
  // pseudo-elements; D type selectors.
  int32_t A = 0, B = 0, C = 0, D = 0;

  [[nodiscard]] static TTesseloSelectorSpecificity Create(int32_t A, int32_t B, int32_t C, int32_t D) { return {A, B, C, D}; }
  void Add(const TTesseloSelectorSpecificity& Other);
  // Self minus Other at the first counter that differs (A first); 0 when all are equal.
  [[nodiscard]] int32_t Compare(const TTesseloSelectorSpecificity& Other) const;
  friend bool operator==(const TTesseloSelectorSpecificity&, const TTesseloSelectorSpecificity&) = default;
};

class TTesseloCssSelector;
using TTesseloCssSelectorList = std::vector<std::unique_ptr<TTesseloCssSelector>>;

// Kinds of simple selectors other than the type selector.
inline constexpr uint8_t kSelClass = 0;
inline constexpr uint8_t kSelId = 1;
inline constexpr uint8_t kSelAttribute = 2;
inline constexpr uint8_t kSelPseudoClass = 3;
inline constexpr uint8_t kSelPseudoElement = 4;

class TTesseloAttrSelector {
 public:
  TTesseloAttrSelector(uint8_t Kind, std::string_view Name);

  uint8_t Kind;
  // String id of an attribute selector's namespace prefix, else the empty id.
  int32_t Namespace;
  // String id of the class, id, attribute, pseudo-class or pseudo-element name.
  int32_t Name;
  // Class or id text; attribute value to compare; the argument text of :lang().
  std::string Value;
  // Attribute operator as a character code: 0 (present), '=', '~', '|', '^', '$', '*'.
  int32_t Operator = 0;
  bool CaseInsensitive = false;
  // Arguments of :is(), :not() and the "of S" of :nth-child()/:nth-last-child(); null otherwise.
  std::unique_ptr<TTesseloCssSelectorList> Selectors;
  // An+B of the nth pseudo-classes.
  int32_t A = 0, B = 0;
  // For a [name*=value] selector of an indexed sheet: the sheet's set of the values its
  // *= selectors look for in attributes of this name and case rule, and this value's number
  // in it (null otherwise).
  const TTesseloSubstringSet* Substrings = nullptr;
  uint32_t SubstringId = 0;
};

class TTesseloCompoundSelector {
 public:
  TTesseloCompoundSelector();

  int32_t Namespace;
  // String id of the type name; "*" for the universal selector and when there is none.
  int32_t Tag;
  std::vector<std::unique_ptr<TTesseloAttrSelector>> Attrs;
};

// A complex selector as a left-leaning chain: Left holds everything left of the last
// combinator, Right the rightmost compound.
class TTesseloCssSelector {
 public:
  TTesseloCssSelector();
  // Frees the Left chain without recursing, however long it is.
  ~TTesseloCssSelector();
  TTesseloCssSelector(const TTesseloCssSelector&) = delete;
  TTesseloCssSelector& operator=(const TTesseloCssSelector&) = delete;

  TTesseloSelectorSpecificity Specificity;
  int32_t Order = 0;
  std::unique_ptr<TTesseloCssSelector> Left;
  std::unique_ptr<TTesseloCompoundSelector> Right;
  // ' ' descendant, '+' next sibling, '>' child, '~' subsequent sibling.
  char Combinator = ' ';
  // The rule's block, shared with the sheet and kept as it is by the elements it is given to.
  std::shared_ptr<const TTesseloStyle> Style;
  TTesseloMediaQueryListList* Media = nullptr;   // owned by the sheet; null without a condition
  // Set by the sheet's index: whether matching may look at siblings (a sibling combinator or
  // a positional pseudo-class, anywhere in it); if not, it matches two elements alike when
  // they and their ancestors are alike in what the sheet's selectors read.
  bool SiblingDependent = false;
  // Set by the sheet's index: selectors of one sheet with the same key are written alike, so
  // they match the same elements (a sheet of thousands of rules may hold a few selectors).
  int32_t MatchKey = -1;
  // Set by the sheet's index for every part of its selectors: the first part of the sheet
  // written alike (this one when none came before), whose matches this part shares.
  const TTesseloCssSelector* Alike = nullptr;

  // The specificity of the whole chain.
  void CalcSpecificity();
};

class TTesseloUsedSelector {
 public:
  TTesseloUsedSelector(TTesseloCssSelector* Selector, bool Used) : Selector(Selector), Used(Used) {}
  TTesseloCssSelector* Selector;  // not owned
  bool Used;
};

// Finds which of many patterns occur in a text in one pass over the text (an Aho-Corasick
// automaton): an attribute value that a style sheet's [name*=value] selectors search is read
// once for all of them, not once per selector, and never more than linearly (a value of
// repeated letters searched for a long run of them and one other letter stays linear).
class TTesseloSubstringSet {
 public:
  // Adds Pattern (not empty; the same pattern twice gets the same number) before Build.
  uint32_t Add(std::string_view Pattern);
  void Build();
  // The numbers of the patterns occurring in Text, ascending, appended to Found; Text is
  // lower-cased (ASCII letters) as it is read when Lower.
  void Find(std::string_view Text, bool Lower, std::vector<uint32_t>& Found) const;
  [[nodiscard]] size_t PatternCount() const { return FPatternCount; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct TNode {
    uint32_t Fail = 0;
    uint32_t Output = kNone;   // the nearest node along the failure links that ends a pattern
    uint32_t Pattern = kNone;  // the pattern ending here
    uint32_t FirstEdge = 0;    // its edges, sorted by byte, in FEdges
    uint32_t EdgeCount = 0;
  };
  struct TEdge {
    uint8_t Byte;
    uint32_t Target;
  };
  [[nodiscard]] uint32_t Next(uint32_t Node, uint8_t Byte) const;
  std::vector<TNode> FNodes{TNode{}};
  std::vector<TEdge> FEdges;
  // Edges added before Build, by node and byte.
  std::vector<std::vector<TEdge>> FBuilding{{}};
  size_t FPatternCount = 0;
};

// Whether PseudoClass (a string id) matches by the element's place among its siblings.
[[nodiscard]] bool TesseloIsPositionalPseudoClass(int32_t PseudoClass);

// Flags of TesseloParseSelectorList.
inline constexpr int32_t kSelectorForgiving = 1;
inline constexpr int32_t kSelectorNoPseudoElements = 2;

// Parses component values (blocks and functions grouped) into selectors. Without
// kSelectorForgiving one invalid entry empties the result. DocumentMode 1 (quirks)
// lower-cases the text of ids and classes. The specificities are left for the sheet.
[[nodiscard]] TTesseloCssSelectorList TesseloParseSelectorList(TTesseloCssTokenSpan Tokens, int32_t Flags, uint8_t DocumentMode);

}  // namespace orv::tesselo
