// What selector matching found out about an element and a part of a selector, remembered
// while nothing it depends on changes. A selector's combinators make matching search the
// element's ancestors or earlier siblings for the part left of them, and each element found
// there searches again for the part left of its own combinator: without memory, a chain of
// descendant or sibling combinators backtracks over the same elements and parts again and
// again, exponentially in its length (29 descendant combinators against 28 nested divs took
// seconds, each further level four times as long). Remembered, each element is tried once per
// part, so matching a document costs its elements times the parts of its selectors. In the
// same way :nth-child(An+B of S) counts the siblings that match S once for all of them.
//
// A memo lives while a scope is open (a whole cascade of one sheet, a restyle after a state
// change, or one match) and is emptied when the last scope closes, and whenever the tree,
// an attribute or an element's state changes while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/css/Tesselo.CssSelector.h"

namespace orv::tesselo {

class TTesseloDocument;
class TTesseloElement;
class TTesseloSubstringSet;

class TTesseloMatchMemo {
 public:
  enum class TKind : uint8_t {
    Select,    // the element's own match of the part
    Ancestor,  // the nearest ancestor that matches the part
    Sibling,   // for a parent: its first child that matches the part, or how many do not
    // For :nth-child(An+B of S), keyed by S's first selector: the element's position among
    // its siblings that match S (0 when it does not), and for a parent how many children match.
    NthOf,
    NthOfCount,
  };
  // Found: the element found (null for none; unused for Select); Match: its match result.
  struct TResult {
    TTesseloElement* Found = nullptr;
    int32_t Match = 0;
  };

  // A part is known by the first part of its sheet written alike, so that thousands of rules
  // written alike share one answer for each element.
  [[nodiscard]] const TResult* Find(const TTesseloElement* El, const TTesseloCssSelector* Part, TKind Kind,
                                    bool ApplyPseudo) const {
    const auto it = FResults.find({El, Alike(Part), Code(Kind, ApplyPseudo)});
    return it == FResults.end() ? nullptr : &it->second;
  }
  void Store(const TTesseloElement* El, const TTesseloCssSelector* Part, TKind Kind, bool ApplyPseudo,
             TResult Result) {
    FResults[{El, Alike(Part), Code(Kind, ApplyPseudo)}] = Result;
  }
  // What an element's attribute value holds for the attribute selectors that search it: the
  // words of the value (as [name~=word] splits it, lower-cased for a case-insensitive match)
  // and the numbers of the patterns of a sheet's [name*=value] set that occur in it. A long
  // value is read once per scope, not once for every selector that asks.
  struct TAttributeIndex {
    std::string Lowered;  // the value lower-cased, when the words are
    std::unordered_set<std::string_view> Words;
    std::vector<uint32_t> Substrings;
  };
  // Value is the element's attribute Name (a string id), Lower whether it is matched ignoring
  // ASCII case; Set null asks for the words. Valid until the memo is cleared.
  const TAttributeIndex& AttributeIndex(const TTesseloElement* El, int32_t Name, bool Lower, std::string_view Value,
                                        const TTesseloSubstringSet* Set);

  void Clear() {
    FResults.clear();
    FAttributes.clear();
    FAttributeBytes = 0;
  }
  // Clear, and gives the memory back.
  void Release() {
    decltype(FResults)().swap(FResults);
    decltype(FAttributes)().swap(FAttributes);
    FAttributeBytes = 0;
  }
  // Results and attribute values held (the latter by every kAttributeBytesPerResult bytes).
  [[nodiscard]] size_t Size() const { return FResults.size() + FAttributes.size() + FAttributeBytes / kAttributeBytesPerResult; }

  // Results one memo holds at most: past it, the memo is emptied before the next match
  // begins (a match in progress keeps what it found, so it stays polynomial). Each result
  // takes about 80 bytes, so a memo stays below about 40 MB.
  static constexpr size_t kMaxResults = size_t(1) << 19;

 private:
  struct TKey {
    const TTesseloElement* El;
    const TTesseloCssSelector* Part;
    uint8_t Kind;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& K) const {
      const size_t a = std::hash<const void*>()(K.El);
      const size_t b = std::hash<const void*>()(K.Part);
      return a ^ (b * 0x9E3779B97F4A7C15ull) ^ (size_t(K.Kind) << 1);
    }
  };
  static uint8_t Code(TKind Kind, bool ApplyPseudo) { return uint8_t(uint8_t(Kind) * 2 + (ApplyPseudo ? 1 : 0)); }
  static const TTesseloCssSelector* Alike(const TTesseloCssSelector* Part) {
    return Part && Part->Alike ? Part->Alike : Part;
  }
  // An attribute index costs about as much as one result per this many bytes of its value.
  static constexpr size_t kAttributeBytesPerResult = 64;

  std::unordered_map<TKey, TResult, THash> FResults;
  struct TAttributeKey {
    const TTesseloElement* El;
    const TTesseloSubstringSet* Set;
    int32_t Name;
    bool Lower;
    bool operator==(const TAttributeKey&) const = default;
  };
  struct TAttributeHash {
    size_t operator()(const TAttributeKey& K) const {
      const size_t a = std::hash<const void*>()(K.El);
      const size_t b = std::hash<const void*>()(K.Set);
      return a ^ (b * 0x9E3779B97F4A7C15ull) ^ (size_t(uint32_t(K.Name)) << 1) ^ size_t(K.Lower);
    }
  };
  std::unordered_map<TAttributeKey, TAttributeIndex, TAttributeHash> FAttributes;
  size_t FAttributeBytes = 0;
};

// Opens a memo scope on Document for its lifetime (nothing without a document). The memo
// is emptied when the outermost scope closes.
class TTesseloMatchScope {
 public:
  explicit TTesseloMatchScope(TTesseloDocument* Document);
  ~TTesseloMatchScope();
  TTesseloMatchScope(const TTesseloMatchScope&) = delete;
  TTesseloMatchScope& operator=(const TTesseloMatchScope&) = delete;

 private:
  TTesseloDocument* FDocument;
};

}  // namespace orv::tesselo
