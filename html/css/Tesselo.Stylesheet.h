// One parsed style sheet: its selectors with their declaration blocks, the media-query
// lists that guard media at-rules and media-attributed sheets, and the candidate index
// that gives the cascade only the selectors whose rightmost compound can match an element.
// Only style rules and media at-rules are understood; every other at-rule is skipped, and
// a rule with an invalid selector list adds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.CssSelector.h"
#include "html/css/Tesselo.MediaQuery.h"
#include "html/css/Tesselo.Style.h"

namespace orv::tesselo {

using TTesseloSelectorBucket = std::vector<TTesseloCssSelector*>;

// Cascade order: ascending by specificity, then source order.
[[nodiscard]] inline bool TesseloCascadeBefore(const TTesseloCssSelector* A, const TTesseloCssSelector* B) {
  const int32_t c = A->Specificity.Compare(B->Specificity);
  return c != 0 ? c < 0 : A->Order < B->Order;
}

class TTesseloStylesheet {
 public:
  TTesseloCssSelectorList Selectors;  // sorted by SortSelectors
  // Shared: the elements a rule applies to keep its block rather than a copy of it.
  std::vector<std::shared_ptr<TTesseloStyle>> Styles;
  std::vector<std::unique_ptr<TTesseloMediaQueryListList>> MediaListLists;
  int32_t NextOrder = 0;

  // Media (may be null) guards every rule of Text; the sheet takes it over.
  void ParseCssStylesheet(std::string_view Text, std::string_view BaseUrl, uint8_t DocumentMode,
                          std::unique_ptr<TTesseloMediaQueryListList> Media, bool TopLevel);
  void ParseCssStylesheet(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, uint8_t DocumentMode,
                          TTesseloMediaQueryListList* Media, bool TopLevel);
  bool ParseStyleRule(const TTesseloCssRawRule& Rule, std::string_view BaseUrl, uint8_t DocumentMode,
                      TTesseloMediaQueryListList* Media);
  // Takes the rule's block apart for its nested rules.
  void ParseMediaRule(TTesseloCssRawRule& Rule, std::string_view BaseUrl, uint8_t DocumentMode,
                      TTesseloMediaQueryListList* Media);
  void AddSelector(std::unique_ptr<TTesseloCssSelector> Selector);
  // In cascade order; builds the index.
  void SortSelectors();
  // Every bucket in cascade order.
  void BuildIndex();
  void ClearIndex();
  [[nodiscard]] bool IndexBuilt() const { return FIndexBuilt; }
  // How many distinct match keys the selectors have (see TTesseloCssSelector::MatchKey).
  [[nodiscard]] size_t MatchKeyCount() const { return FMatchKeyCount; }
  // Null when the bucket is empty or the index is not built.
  [[nodiscard]] const TTesseloSelectorBucket* GetCandidatesByTag(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetCandidatesByClass(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetCandidatesById(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetUniversalCandidates() const;
  // The same buckets holding only the selectors that depend on siblings.
  [[nodiscard]] const TTesseloSelectorBucket* GetSiblingCandidatesByTag(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetSiblingCandidatesByClass(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetSiblingCandidatesById(int32_t Key) const;
  [[nodiscard]] const TTesseloSelectorBucket* GetSiblingUniversalCandidates() const;
  // What the selectors read of elements besides their tags and pseudo-classes: the class
  // names, ids and attribute names they name anywhere.
  [[nodiscard]] bool NamesClass(int32_t Name) const { return FNamedClasses.count(Name) != 0; }
  [[nodiscard]] bool NamesId(int32_t Name) const { return FNamedIds.count(Name) != 0; }
  [[nodiscard]] bool NamesAttribute(const std::string& Name) const { return FNamedAttributes.count(Name) != 0; }
  // The class names and ids named inside pseudo-classes (:is(), :not(), "of S").
  [[nodiscard]] bool NamesClassInPseudoClass(int32_t Name) const { return FListClasses.count(Name) != 0; }
  [[nodiscard]] bool NamesIdInPseudoClass(int32_t Name) const { return FListIds.count(Name) != 0; }
  void ApplyMediaFeatures(const TTesseloMediaFeatures& Features);
  [[nodiscard]] bool WouldMediaChange(const TTesseloMediaFeatures& Old, const TTesseloMediaFeatures& New) const;

 private:
  void ParseRules(TTesseloCssRawRuleList Rules, std::string_view BaseUrl, uint8_t DocumentMode,
                  TTesseloMediaQueryListList* Media);
  using TIndexMap = std::unordered_map<int32_t, TTesseloSelectorBucket>;
  TIndexMap FTagIndex, FClassIndex, FIdIndex;
  TTesseloSelectorBucket FUniversal;
  TIndexMap FSiblingTagIndex, FSiblingClassIndex, FSiblingIdIndex;
  TTesseloSelectorBucket FSiblingUniversal;
  size_t FMatchKeyCount = 0;
  std::unordered_set<int32_t> FNamedClasses, FNamedIds, FListClasses, FListIds;
  std::unordered_set<std::string> FNamedAttributes;
  // The values [name*=value] selectors look for, one set per attribute name and case rule.
  std::vector<std::unique_ptr<TTesseloSubstringSet>> FSubstringSets;
  bool FIndexBuilt = false;
};

}  // namespace orv::tesselo
