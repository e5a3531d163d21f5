#include "html/css/Tesselo.Stylesheet.h"

#include <algorithm>

#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {

void TTesseloStylesheet::ParseCssStylesheet(std::string_view Text, std::string_view BaseUrl, uint8_t DocumentMode,
                                            std::unique_ptr<TTesseloMediaQueryListList> Media, bool TopLevel) {
  TTesseloMediaQueryListList* media = Media.get();
  if (Media) MediaListLists.push_back(std::move(Media));
  TTesseloCssTokenizer tokenizer(Text);
  const TTesseloCssTokenList tokens = tokenizer.Tokenize();
  ParseCssStylesheet(tokens, BaseUrl, DocumentMode, media, TopLevel);
}

void TTesseloStylesheet::ParseCssStylesheet(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl,
                                            uint8_t DocumentMode, TTesseloMediaQueryListList* Media,
                                            bool TopLevel) {
  const TTesseloCssRawRuleList rules = TesseloCssParseStylesheet(Tokens, TopLevel);
  for (const auto& rule : rules) {
    if (rule->RuleType == TTesseloCssRuleType::crtAtRule) {
      if (TesseloId(rule->Name) == tsid_media) ParseMediaRule(*rule, BaseUrl, DocumentMode, Media);
      continue;
    }
    ParseStyleRule(*rule, BaseUrl, DocumentMode, Media);
  }
}

bool TTesseloStylesheet::ParseStyleRule(const TTesseloCssRawRule& Rule, std::string_view BaseUrl,
                                        uint8_t DocumentMode, TTesseloMediaQueryListList* Media) {
  TTesseloCssTokenList prelude;
  TesseloCssTokenListCopy(Rule.Prelude, prelude);
  TesseloCssComponentize(prelude);
  TTesseloCssSelectorList list = TesseloParseSelectorList(prelude, 0, DocumentMode);
  if (list.empty()) return false;
  auto style = std::make_shared<TTesseloStyle>();
  if (Rule.Block) style->Add(Rule.Block->Children, BaseUrl);
  for (auto& selector : list) {
    selector->Style = style.get();
    selector->Media = Media;
    selector->CalcSpecificity();
    AddSelector(std::move(selector));
  }
  Styles.push_back(std::move(style));
  return true;
}

void TTesseloStylesheet::ParseMediaRule(const TTesseloCssRawRule& Rule, std::string_view BaseUrl,
                                        uint8_t DocumentMode, TTesseloMediaQueryListList* Media) {
  if (!Rule.Block) return;
  std::shared_ptr<TTesseloMediaQueryList> list = TTesseloMediaQueryList::Parse(Rule.Prelude);
  auto nested = std::make_unique<TTesseloMediaQueryListList>();
  if (Media)
    for (const auto& outer : Media->Lists) nested->Add(outer);
  nested->Add(std::move(list));
  TTesseloMediaQueryListList* media = nested.get();
  MediaListLists.push_back(std::move(nested));
  ParseCssStylesheet(Rule.Block->Children, BaseUrl, DocumentMode, media, false);
}

void TTesseloStylesheet::AddSelector(std::unique_ptr<TTesseloCssSelector> Selector) {
  Selector->Order = NextOrder++;
  Selectors.push_back(std::move(Selector));
}

void TTesseloStylesheet::SortSelectors() {
  std::stable_sort(Selectors.begin(), Selectors.end(), [](const auto& A, const auto& B) {
    const int32_t c = A->Specificity.Compare(B->Specificity);
    return c != 0 ? c < 0 : A->Order < B->Order;
  });
  BuildIndex();
}

void TTesseloStylesheet::BuildIndex() {
  ClearIndex();
  for (const auto& selector : Selectors) {
    const TTesseloCompoundSelector& right = *selector->Right;
    const TTesseloAttrSelector* id = nullptr;
    const TTesseloAttrSelector* cls = nullptr;
    for (const auto& attr : right.Attrs) {
      if (attr->Kind == kSelId && !id) id = attr.get();
      if (attr->Kind == kSelClass && !cls) cls = attr.get();
    }
    if (id)
      FIdIndex[id->Name].push_back(selector.get());
    else if (cls)
      FClassIndex[cls->Name].push_back(selector.get());
    else if (right.Tag != TesseloStarId)
      FTagIndex[right.Tag].push_back(selector.get());
    else
      FUniversal.push_back(selector.get());
  }
  FIndexBuilt = true;
}

void TTesseloStylesheet::ClearIndex() {
  FTagIndex.clear();
  FClassIndex.clear();
  FIdIndex.clear();
  FUniversal.clear();
  FIndexBuilt = false;
}

static const TTesseloSelectorBucket* Bucket(bool Built, const std::unordered_map<int32_t, TTesseloSelectorBucket>& Map,
                                            int32_t Key) {
  if (!Built) return nullptr;
  const auto it = Map.find(Key);
  return it == Map.end() || it->second.empty() ? nullptr : &it->second;
}

const TTesseloSelectorBucket* TTesseloStylesheet::GetCandidatesByTag(int32_t Key) const {
  return Bucket(FIndexBuilt, FTagIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetCandidatesByClass(int32_t Key) const {
  return Bucket(FIndexBuilt, FClassIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetCandidatesById(int32_t Key) const {
  return Bucket(FIndexBuilt, FIdIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetUniversalCandidates() const {
  return FIndexBuilt ? &FUniversal : nullptr;
}

void TTesseloStylesheet::ApplyMediaFeatures(const TTesseloMediaFeatures& Features) {
  for (const auto& entry : MediaListLists) (void)entry->ApplyMediaFeatures(Features);
}

static bool AllCheck(const TTesseloMediaQueryListList& Entry, const TTesseloMediaFeatures& Features) {
  bool all = true;
  for (const auto& list : Entry.Lists)
    if (!list->Check(Features)) all = false;  // every list is evaluated
  return all;
}

bool TTesseloStylesheet::WouldMediaChange(const TTesseloMediaFeatures& Old, const TTesseloMediaFeatures& New) const {
  return std::any_of(MediaListLists.begin(), MediaListLists.end(),
                     [&](const auto& entry) { return AllCheck(*entry, Old) != AllCheck(*entry, New); });
}

}  // namespace orv::tesselo
