/*
 * Turns CSS text or tokens into a flat list of selectors and indexes them for lookup. Parsing
 * walks the raw rules in source order, and a media block re-enters the same walk with a longer
 * list of conditions, so nesting survives only in each selector's Media pointer. Parsing adds
 * selectors without indexing them; SortSelectors must follow, which sorts by cascade order and
 * builds the buckets the candidate getters read. Selectors point into blocks, media entries and
 * substring sets that the sheet holds, so clearing or rebuilding has to respect those links.
 */
#include "html/css/Tesselo.Stylesheet.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {

void TTesseloStylesheet::ParseCssStylesheet(std::string_view Text, std::string_view BaseUrl, uint8_t DocumentMode,
                                            std::unique_ptr<TTesseloMediaQueryListList> Media, bool TopLevel) {
  // The raw pointer is taken before the move, which leaves Media null. The entry stays at the same
  // address inside MediaListLists, so selectors can keep pointing to it.
  TTesseloMediaQueryListList* media = Media.get();
  if (Media) MediaListLists.push_back(std::move(Media));
  TTesseloCssTokenizer tokenizer(Text);
  ParseRules(TesseloCssParseStylesheet(tokenizer.Tokenize(), TopLevel), BaseUrl, DocumentMode, media);
}

// This overload stores Media in the selectors without taking it over, so it must outlive them.
// Unless the entry is already in MediaListLists, ApplyMediaFeatures and WouldMediaChange do not
// reach it.
void TTesseloStylesheet::ParseCssStylesheet(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl,
                                            uint8_t DocumentMode, TTesseloMediaQueryListList* Media,
                                            bool TopLevel) {
  ParseRules(TesseloCssParseStylesheet(Tokens, TopLevel), BaseUrl, DocumentMode, Media);
}

void TTesseloStylesheet::ParseRules(TTesseloCssRawRuleList Rules, std::string_view BaseUrl, uint8_t DocumentMode,
                                    TTesseloMediaQueryListList* Media) {
  for (const auto& rule : Rules) {
    if (rule->RuleType == TTesseloCssRuleType::crtAtRule) {
      if (TesseloId(rule->Name) == tsid_media) ParseMediaRule(*rule, BaseUrl, DocumentMode, Media);
      continue;
    }
    ParseStyleRule(*rule, BaseUrl, DocumentMode, Media);
  }
}

bool TTesseloStylesheet::ParseStyleRule(const TTesseloCssRawRule& Rule, std::string_view BaseUrl,
                                        uint8_t DocumentMode, TTesseloMediaQueryListList* Media) {
  // Componentizing rewrites the tokens in place and Rule is const, so the work is done on a copy
  // of the prelude.
  TTesseloCssTokenList prelude;
  TesseloCssTokenListCopy(Rule.Prelude, prelude);
  TesseloCssComponentize(prelude);
  TTesseloCssSelectorList list = TesseloParseSelectorList(prelude, 0, DocumentMode);
  if (list.empty()) return false;
  // One block serves the whole selector list: "h1, h2 { ... }" makes two selectors sharing one
  // style. A rule without a block still adds its selectors, with an empty style.
  auto style = std::make_shared<TTesseloStyle>();
  if (Rule.Block) style->Add(Rule.Block->Children, BaseUrl);
  for (auto& selector : list) {
    selector->Style = style;
    selector->Media = Media;
    // Specificity has to be set before SortSelectors runs, since the cascade comparison reads it
    // first and Order only on a tie.
    selector->CalcSpecificity();
    AddSelector(std::move(selector));
  }
  Styles.push_back(std::move(style));
  return true;
}

void TTesseloStylesheet::ParseMediaRule(TTesseloCssRawRule& Rule, std::string_view BaseUrl,
                                        uint8_t DocumentMode, TTesseloMediaQueryListList* Media) {
  if (!Rule.Block) return;
  std::shared_ptr<TTesseloMediaQueryList> list = TTesseloMediaQueryList::Parse(Rule.Prelude);
  // The new entry holds the lists of all enclosing media rules plus this one, flattened. A rule
  // two media blocks deep, in a sheet without media of its own, gets an entry of two lists, and
  // both must hold. The outer lists are shared with the enclosing entry, not copied.
  auto nested = std::make_unique<TTesseloMediaQueryListList>();
  if (Media)
    for (const auto& outer : Media->Lists) nested->Add(outer);
  nested->Add(std::move(list));
  TTesseloMediaQueryListList* media = nested.get();
  MediaListLists.push_back(std::move(nested));
  // The block's rules are taken out of it, not copied: a block inside a block inside a block
  // would otherwise be copied again at every level.
  ParseRules(TesseloCssParseStylesheet(std::move(Rule.Block->Children), false), BaseUrl, DocumentMode, media);
}

// Order grows by one per selector across all parse calls, so a later sheet text wins ties against
// an earlier one. The index is not updated here; a selector added after a build is found only
// after the next one.
void TTesseloStylesheet::AddSelector(std::unique_ptr<TTesseloCssSelector> Selector) {
  Selector->Order = NextOrder++;
  Selectors.push_back(std::move(Selector));
}

void TTesseloStylesheet::SortSelectors() {
  std::stable_sort(Selectors.begin(), Selectors.end(),
                   [](const auto& A, const auto& B) { return TesseloCascadeBefore(A.get(), B.get()); });
  BuildIndex();
}

namespace {

// Calls Visit for every simple selector of S other than its type selectors, inside :is(),
// :not() and "of S" too.
template <class F>
void ForEachSimpleSelector(const TTesseloCssSelector& S, const F& Visit) {
  // Walks from the rightmost compound to the left through Left, and each part must have a Right.
  // Although S is const, Visit receives a mutable simple selector, which BuildIndex uses to write
  // the substring links.
  for (const TTesseloCssSelector* s = &S; s; s = s->Left.get())
    for (const auto& attr : s->Right->Attrs) {
      Visit(*attr);
      if (attr->Selectors)
        for (const auto& inner : *attr->Selectors) ForEachSimpleSelector(*inner, Visit);
    }
}

template <class F>
void ForEachAttrSelector(const TTesseloCssSelectorList& List, const F& Visit) {
  for (const auto& selector : List)
    ForEachSimpleSelector(*selector, [&](TTesseloAttrSelector& Attr) {
      if (Attr.Kind == kSelAttribute) Visit(Attr);
    });
}

// True if a '+' or '~' joins two parts anywhere in the chain or in a nested selector list, or if a
// positional pseudo-class occurs. In "a + b c" the sibling step is left of the rightmost compound
// and still counts. A combinator on a part without a Left joins nothing and is ignored.
bool DependsOnSiblings(const TTesseloCssSelector& S) {
  bool depends = false;
  const auto visit = [&](const TTesseloCssSelector& Chain) {
    for (const TTesseloCssSelector* s = &Chain; s; s = s->Left.get())
      if (s->Left && (s->Combinator == '+' || s->Combinator == '~')) depends = true;
  };
  visit(S);
  ForEachSimpleSelector(S, [&](const TTesseloAttrSelector& Attr) {
    if (Attr.Kind == kSelPseudoClass && TesseloIsPositionalPseudoClass(Attr.Name)) depends = true;
    if (Attr.Selectors)
      for (const auto& inner : *Attr.Selectors) visit(*inner);
  });
  return depends;
}

void AppendSelectorText(const TTesseloCssSelector& S, std::string& Out);

// Everything matching reads of a compound, each field delimited, so that two compounds of the
// same text are written alike.
void AppendCompoundText(const TTesseloCompoundSelector& C, std::string& Out) {
  // The comma keeps neighbouring numbers apart: without it, A=1, B=23 and A=12, B=3 would both
  // read "123".
  const auto number = [&](int64_t N) {
    Out += std::to_string(N);
    Out += ',';
  };
  number(C.Namespace);
  number(C.Tag);
  number(int64_t(C.Attrs.size()));
  for (const auto& attr : C.Attrs) {
    number(attr->Kind);
    number(attr->Namespace);
    number(attr->Name);
    // The length goes before the raw value, so a value containing commas or digits cannot be
    // confused with the fields after it: "a,1" is written as "3,a,1".
    number(int64_t(attr->Value.size()));
    Out += attr->Value;
    number(attr->Operator);
    number(attr->CaseInsensitive ? 1 : 0);
    number(attr->A);
    number(attr->B);
    // -1 marks a missing selector list, distinct from 0 for an empty one.
    number(attr->Selectors ? int64_t(attr->Selectors->size()) : -1);
    if (attr->Selectors)
      for (const auto& inner : *attr->Selectors) {
        Out += '(';
        AppendSelectorText(*inner, Out);
        Out += ')';
      }
  }
}

void AppendSelectorText(const TTesseloCssSelector& S, std::string& Out) {
  for (const TTesseloCssSelector* s = &S; s; s = s->Left.get()) {
    Out += s->Combinator;
    AppendCompoundText(*s->Right, Out);
  }
}

}  // namespace

void TTesseloStylesheet::BuildIndex() {
  // Old substring links are dropped first, because the sets they point to are freed and made anew.
  ClearIndex();
  std::unordered_map<int64_t, TTesseloSubstringSet*> sets;
  ForEachAttrSelector(Selectors, [&](TTesseloAttrSelector& Attr) {
    if (Attr.Operator != '*' || Attr.Value.empty()) return;
    // Name and case rule share one key: name 7 gives 14 when case-sensitive and 15 when not. The
    // 64-bit type keeps the doubling from overflowing.
    TTesseloSubstringSet*& set = sets[int64_t(Attr.Name) * 2 + (Attr.CaseInsensitive ? 1 : 0)];
    if (!set) set = FSubstringSets.emplace_back(std::make_unique<TTesseloSubstringSet>()).get();
    Attr.Substrings = set;
    Attr.SubstringId = set->Add(Attr.Value);
  });
  // Sets are built only after every value has been added by the pass above.
  for (const auto& set : FSubstringSets) set->Build();
  for (const auto& selector : Selectors) {
    selector->SiblingDependent = DependsOnSiblings(*selector);
    ForEachSimpleSelector(*selector, [&](const TTesseloAttrSelector& Attr) {
      if (Attr.Kind == kSelClass) FNamedClasses.insert(Attr.Name);
      if (Attr.Kind == kSelId) FNamedIds.insert(Attr.Name);
      if (Attr.Kind == kSelAttribute) FNamedAttributes.insert(TesseloStr(Attr.Name));
      // The outer walk already reaches nested selectors, so FNamedClasses and FNamedIds include
      // them. This extra walk records separately which names occur inside a list.
      if (Attr.Selectors)
        for (const auto& inner : *Attr.Selectors)
          ForEachSimpleSelector(*inner, [&](const TTesseloAttrSelector& In) {
            if (In.Kind == kSelClass) FListClasses.insert(In.Name);
            if (In.Kind == kSelId) FListIds.insert(In.Name);
          });
    });
  }
  // Each part of a selector gets the key of its left part, its combinator and its compound's
  // text, so that a long chain is read once, and parts of the same key match alike.
  std::unordered_map<std::string, int32_t> compounds;
  // For "a b", "a c" and "a b" again, with equal Combinator values on the "a" parts, "a" gets key
  // 0, "b" after it 1 and "c" after it 2. The third selector adds nothing: it ends with MatchKey
  // 1, and its parts' Alike point to those of the first selector.
  std::map<std::tuple<int32_t, char, int32_t>, int32_t> chains;
  std::vector<const TTesseloCssSelector*> first;  // by key
  std::vector<TTesseloCssSelector*> parts;
  std::string text;
  for (const auto& selector : Selectors) {
    parts.clear();
    for (TTesseloCssSelector* s = selector.get(); s; s = s->Left.get()) parts.push_back(s);
    int32_t key = -1;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      text.clear();
      AppendCompoundText(*(*part)->Right, text);
      // The map's size before insertion is the next free number; text seen before keeps its old
      // one. Chains are numbered the same way, which keeps the positions in first equal to the
      // keys.
      const int32_t compound = compounds.emplace(text, int32_t(compounds.size())).first->second;
      const auto [at, added] = chains.emplace(std::tuple(key, (*part)->Combinator, compound), int32_t(chains.size()));
      key = at->second;
      if (added) first.push_back(*part);
      (*part)->Alike = first[size_t(key)];
    }
    selector->MatchKey = key;
  }
  // Keys of left-hand prefixes are counted too, so every MatchKey lies in 0 to FMatchKeyCount - 1,
  // though not every key belongs to a whole selector.
  FMatchKeyCount = chains.size();
  for (const auto& selector : Selectors) {
    const TTesseloCompoundSelector& right = *selector->Right;
    // Each selector goes into exactly one main bucket, by its first id, else its first class, else
    // its tag: "div.a.b#x" is filed under x alone. Only the rightmost compound's own simple
    // selectors count; an id inside :is() is no key, since another alternative may match without
    // it.
    const TTesseloAttrSelector* id = nullptr;
    const TTesseloAttrSelector* cls = nullptr;
    for (const auto& attr : right.Attrs) {
      if (attr->Kind == kSelId && !id) id = attr.get();
      if (attr->Kind == kSelClass && !cls) cls = attr.get();
    }
    const bool sibling = selector->SiblingDependent;
    if (id) {
      FIdIndex[id->Name].push_back(selector.get());
      if (sibling) FSiblingIdIndex[id->Name].push_back(selector.get());
    } else if (cls) {
      FClassIndex[cls->Name].push_back(selector.get());
      if (sibling) FSiblingClassIndex[cls->Name].push_back(selector.get());
    } else if (right.Tag != TesseloStarId) {
      FTagIndex[right.Tag].push_back(selector.get());
      if (sibling) FSiblingTagIndex[right.Tag].push_back(selector.get());
    } else {
      FUniversal.push_back(selector.get());
      if (sibling) FSiblingUniversal.push_back(selector.get());
    }
  }
  // The buckets are filled in the order of the selectors, which is the cascade's after
  // SortSelectors; a sheet indexed without it is put in order here.
  const auto order = [](TTesseloSelectorBucket& Bucket) {
    if (!std::is_sorted(Bucket.begin(), Bucket.end(), TesseloCascadeBefore))
      std::stable_sort(Bucket.begin(), Bucket.end(), TesseloCascadeBefore);
  };
  for (TIndexMap* index : {&FTagIndex, &FClassIndex, &FIdIndex, &FSiblingTagIndex, &FSiblingClassIndex, &FSiblingIdIndex})
    for (auto& [key, bucket] : *index) order(bucket);
  order(FUniversal);
  order(FSiblingUniversal);
  FIndexBuilt = true;
}

void TTesseloStylesheet::ClearIndex() {
  // Must run before the sets are freed, or the attribute selectors would keep dangling pointers.
  ForEachAttrSelector(Selectors, [](TTesseloAttrSelector& Attr) { Attr.Substrings = nullptr; });
  FSubstringSets.clear();
  FTagIndex.clear();
  FClassIndex.clear();
  FIdIndex.clear();
  FUniversal.clear();
  FSiblingTagIndex.clear();
  FSiblingClassIndex.clear();
  FSiblingIdIndex.clear();
  FSiblingUniversal.clear();
  FNamedClasses.clear();
  FNamedIds.clear();
  FListClasses.clear();
  FListIds.clear();
  FNamedAttributes.clear();
  FIndexBuilt = false;
}

// Uses find rather than operator[], so looking up an unknown key adds no bucket.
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
// Once the index is built this returns the bucket even when it is empty; null means only that
// there is no index.
const TTesseloSelectorBucket* TTesseloStylesheet::GetUniversalCandidates() const {
  return FIndexBuilt ? &FUniversal : nullptr;
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetSiblingCandidatesByTag(int32_t Key) const {
  return Bucket(FIndexBuilt, FSiblingTagIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetSiblingCandidatesByClass(int32_t Key) const {
  return Bucket(FIndexBuilt, FSiblingClassIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetSiblingCandidatesById(int32_t Key) const {
  return Bucket(FIndexBuilt, FSiblingIdIndex, Key);
}
const TTesseloSelectorBucket* TTesseloStylesheet::GetSiblingUniversalCandidates() const {
  return FIndexBuilt && !FSiblingUniversal.empty() ? &FSiblingUniversal : nullptr;
}

void TTesseloStylesheet::ApplyMediaFeatures(const TTesseloMediaFeatures& Features) {
  for (const auto& entry : MediaListLists) (void)entry->ApplyMediaFeatures(Features);
}

// An entry holds only if all its lists do; one without lists holds.
static bool AllCheck(const TTesseloMediaQueryListList& Entry, const TTesseloMediaFeatures& Features) {
  bool all = true;
  for (const auto& list : Entry.Lists)
    if (!list->Check(Features)) all = false;  // every list is evaluated
  return all;
}

// Compares the combined result per entry, not list by list: if an outer condition fails under both
// feature sets, an inner one that flips changes nothing for that entry. A sheet without media
// entries returns false.
bool TTesseloStylesheet::WouldMediaChange(const TTesseloMediaFeatures& Old, const TTesseloMediaFeatures& New) const {
  return std::any_of(MediaListLists.begin(), MediaListLists.end(),
                     [&](const auto& entry) { return AllCheck(*entry, Old) != AllCheck(*entry, New); });
}

}  // namespace orv::tesselo
