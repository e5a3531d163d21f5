#include "html/dom/Tesselo.HtmlTag.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Stylesheet.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElText.h"
#include "html/dom/Tesselo.MatchMemo.h"
#include "html/dom/Tesselo.NumCvt.h"
#include "base/Base.Strings.h"

namespace orv::tesselo {

static constexpr std::string_view kHtmlSpaces = " \n\r\t\f";

static bool IsGeneratedEl(const TTesseloElement* El);
// Forgets what matching found when the tree around El changed (El: the child added or taken
// out, null for any other change).
static void TreeChanged(TTesseloDocument* Document, const TTesseloElement* El);

TTesseloHtmlTag::TTesseloHtmlTag(TTesseloDocument* Document)
    : TTesseloElement(Document), DeclaredStyle(Document ? &Document->Declarations : nullptr) {}

std::unique_ptr<TTesseloHtmlTag> TTesseloHtmlTag::CreateAnonymous(TTesseloElement* Parent, const std::string& Style) {
  auto tag = std::make_unique<TTesseloHtmlTag>(Parent->GetDocument());
  TTesseloStyle style;
  style.Add(Style, "");
  tag->AddStyle(style);
  tag->SetParent(Parent);
  tag->ComputeStyles(true);
  return tag;
}

// ---- tree edits

bool TTesseloHtmlTag::AppendChild(TTesseloElement* El) {
  if (!El) return false;
  FChildPositions.reset();
  ForgetSiblingCounterScan();
  TreeChanged(FDocument, El);
  El->SetParent(this);
  FChildren.push_back(El);
  return true;
}

bool TTesseloHtmlTag::InsertBefore(TTesseloElement* El, TTesseloElement* Before) {
  if (!El) return false;
  if (!Before) return AppendChild(El);
  const auto it = std::find(FChildren.begin(), FChildren.end(), Before);
  if (it == FChildren.end()) return false;
  El->SetParent(this);
  FChildren.insert(it, El);
  TreeChanged(FDocument, El);
  FChildPositions.reset();
  ForgetSiblingCounterScan();
  return true;
}

bool TTesseloHtmlTag::RemoveChild(TTesseloElement* El) {
  if (!El || El->Parent() != this) return false;
  TreeChanged(FDocument, El);
  El->SetParent(nullptr);
  FChildPositions.reset();
  ForgetSiblingCounterScan();
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), El), FChildren.end());
  return true;
}

void TTesseloHtmlTag::ClearRecursive() {
  if (FChildren.empty()) return;
  TreeChanged(FDocument, nullptr);
  const TTesseloElementList children = FChildren;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (FDocument) FDocument->UnregisterElement(*it);
  FChildren.clear();
  FChildPositions.reset();
  ForgetSiblingCounterScan();
}

std::string TTesseloHtmlTag::GetTagName() const { return TesseloStr(Tag); }
void TTesseloHtmlTag::SetTagName(const std::string& Name) {
  Tag = TesseloId(TesseloLowerCase(Name));
  TreeChanged(FDocument, nullptr);
}

uint8_t TTesseloHtmlTag::GetDocumentMode() const { return FDocument ? FDocument->DocumentMode : 0; }
TTesseloContainer* TTesseloHtmlTag::GetDocContainer() const { return FDocument ? FDocument->Container : nullptr; }

const TTesseloCssProperties* TTesseloHtmlTag::GetParentStyle() const { return FParent ? &FParent->Css() : nullptr; }

const TTesseloCssProperties* TTesseloHtmlTag::GetRootStyle() const {
  if (!FParent) return nullptr;
  const TTesseloElement* e = this;
  while (e->Parent()) e = e->Parent();
  return &e->Css();
}

TTesseloStyleHost* TTesseloHtmlTag::GetStyleHost() const { return GetDocContainer(); }

void TTesseloHtmlTag::SetAttr(const std::string& Name, const std::string& Value) {
  const std::string name = TesseloLowerCase(Name);
  Attributes[name] = Value;
  const bool quirks = GetDocumentMode() == 1;
  if (name == "class") {
    const std::string value = quirks ? TesseloLowerCase(Value) : Value;
    std::vector<int32_t> old = std::move(ClassIds);
    ClassNames.clear();
    ClassIds.clear();
    TesseloSplitString(value, ClassNames, kHtmlSpaces, "", "\"");
    for (const std::string& cls : ClassNames) ClassIds.push_back(TesseloId(cls));
    std::stable_sort(ClassIds.begin(), ClassIds.end());
    if (FDocument) FDocument->ClassesChanged(this, std::move(old), ClassIds);
    return;
  }
  TreeChanged(FDocument, nullptr);
  if (name == "id") {
    Id = TesseloId(quirks ? TesseloLowerCase(Value) : Value);
  }
}

std::string TTesseloHtmlTag::GetAttr(const std::string& Name, const std::string& Default) const {
  const auto it = Attributes.find(TesseloLowerCase(Name));
  return it == Attributes.end() ? Default : it->second;
}

bool TTesseloHtmlTag::SetPseudoClass(int32_t Cls, bool Add) {
  const auto it = std::find(PseudoClasses.begin(), PseudoClasses.end(), Cls);
  if (Add) {
    if (it != PseudoClasses.end()) return false;
    PseudoClasses.push_back(Cls);
  } else {
    if (it == PseudoClasses.end()) return false;
    PseudoClasses.erase(it);
  }
  TreeChanged(FDocument, nullptr);
  return true;
}

void TTesseloHtmlTag::GetText(std::string& Text) const {
  for (const TTesseloElement* child : FChildren) child->GetText(Text);
}

void TTesseloHtmlTag::SetTextContent(const std::string& Text) {
  ClearRecursive();
  if (Text.empty() || !FDocument) return;
  AppendChild(FDocument->RegisterElement(std::make_unique<TTesseloElText>(Text, FDocument)));
}

void TTesseloHtmlTag::ParseAttributes() {
  if (FHintsOnly) return;
  const TTesseloElementList children = FChildren;
  for (TTesseloElement* child : children) child->ParseAttributes();
}

void TTesseloHtmlTag::GetContentSize(TTesseloSize& Size, float AvailWidth) {
  Size.Height = 0;
  Size.Width = GetDisplay() == kDisplayBlock ? AvailWidth : 0;
}

std::string TTesseloHtmlTag::DumpGetName() const {
  return Tag == -1 ? "anon [html_tag]" : GetTagName() + " [html_tag]";
}

// ---- matching

void TTesseloHtmlTag::SelectAll(const TTesseloCssSelector& Selector, TTesseloElementList& Found) {
  TTesseloMatchScope scope(FDocument);
  if (FDocument) FDocument->BeforeMatch();
  if (SelectSel(Selector, true) != 0) Found.push_back(this);
  for (TTesseloElement* child : FChildren) child->SelectAll(Selector, Found);
}

int32_t TTesseloHtmlTag::Select(const TTesseloCssSelectorList& Selectors, bool ApplyPseudo) {
  for (const auto& s : Selectors)
    if (const int32_t r = SelectSel(*s, ApplyPseudo)) return r;
  return 0;
}

// ---- memo of matching

TTesseloMatchScope::TTesseloMatchScope(TTesseloDocument* Document) : FDocument(Document) {
  if (!FDocument) return;
  // A walk of the cascade starts: what its combined blocks may hold is counted afresh, as the
  // elements it reaches let go of the blocks they held.
  if (FDocument->MatchScopes++ == 0) FDocument->Declarations.CombinedValueBudget = kCssMaxCombinedValuesPerWalk;
}

TTesseloMatchScope::~TTesseloMatchScope() {
  if (FDocument && --FDocument->MatchScopes == 0) FDocument->MatchMemo.Release();
}

static TTesseloMatchMemo* MemoOf(TTesseloDocument* Document) {
  return Document ? Document->ActiveMatchMemo() : nullptr;
}

int32_t TTesseloHtmlTag::SelectSel(const TTesseloCssSelector& S, bool ApplyPseudo) {
  int32_t r = SelectCompound(*S.Right, ApplyPseudo);
  if (r == 0 || !S.Left) return r;
  if (!FParent) return 0;
  // One match remembers what it found, whatever scope is open around it.
  TTesseloMatchScope scope(FDocument);
  bool pseudo = false;
  switch (S.Combinator) {
    case ' ':
      if (!FindAncestor(*S.Left, ApplyPseudo, &pseudo)) return 0;
      break;
    case '+':
      if (!FParent->FindAdjacentSibling(this, *S.Left, ApplyPseudo, &pseudo)) return 0;
      break;
    case '~':
      if (!FParent->FindSibling(this, *S.Left, ApplyPseudo, &pseudo)) return 0;
      break;
    case '>': {
      const int32_t f = SelectPart(FParent, *S.Left, ApplyPseudo);
      if (f == 0) return 0;
      return r | f;
    }
    default: return 0;
  }
  return pseudo ? r | kMatchPseudo : r;
}

int32_t TTesseloHtmlTag::SelectPart(TTesseloElement* El, const TTesseloCssSelector& Part, bool ApplyPseudo) {
  // A lone compound costs less to match again than to look up.
  TTesseloMatchMemo* memo = Part.Left ? MemoOf(FDocument) : nullptr;
  if (!memo) return El->SelectSel(Part, ApplyPseudo);
  if (const auto* known = memo->Find(El, &Part, TTesseloMatchMemo::TKind::Select, ApplyPseudo)) return known->Match;
  const int32_t r = El->SelectSel(Part, ApplyPseudo);
  memo->Store(El, &Part, TTesseloMatchMemo::TKind::Select, ApplyPseudo, {nullptr, r});
  return r;
}

TTesseloElement* TTesseloHtmlTag::FindAncestor(const TTesseloCssSelector& S, bool ApplyPseudo, bool* IsPseudo) {
  using enum TTesseloMatchMemo::TKind;
  // A lone compound (".c td" asking for ".c") costs less to match on the nearest ancestors
  // than to look their answers up and store them: with many such rules the memo's lookups
  // and allocations were most of a cascade. Past a few levels the memo takes over, so a deep
  // tree stays linear.
  if (!S.Left) {
    constexpr int kDirectLevels = 16;
    int level = 0;
    const TTesseloElement* from = this;
    for (; from->Parent() && level < kDirectLevels; from = from->Parent(), ++level) {
      TTesseloElement* p = from->Parent();
      if (const int32_t r = p->SelectSel(S, ApplyPseudo)) {
        if (IsPseudo) *IsPseudo = (r & kMatchPseudo) != 0;
        return p;
      }
    }
    if (!from->Parent()) return nullptr;
  }
  TTesseloMatchMemo* memo = MemoOf(FDocument);
  // Up from this element until an ancestor matches or one whose answer is known; every
  // element on the way gets the same answer.
  std::vector<const TTesseloElement*> asked;
  TTesseloMatchMemo::TResult result;
  for (const TTesseloElement* from = this; from->Parent(); from = from->Parent()) {
    if (memo) {
      if (const auto* known = memo->Find(from, &S, Ancestor, ApplyPseudo)) {
        result = *known;
        break;
      }
      asked.push_back(from);
    }
    TTesseloElement* p = from->Parent();
    if (const int32_t r = SelectPart(p, S, ApplyPseudo)) {
      result = {p, r};
      break;
    }
  }
  for (const TTesseloElement* el : asked) memo->Store(el, &S, Ancestor, ApplyPseudo, result);
  if (result.Found && IsPseudo) *IsPseudo = (result.Match & kMatchPseudo) != 0;
  return result.Found;
}

static bool IsGeneratedEl(const TTesseloElement* El) {
  return El->GetTag() == tsid__tag_before || El->GetTag() == tsid__tag_after;
}

// The children that are siblings to selectors (combinators and positional pseudo-classes):
// elements only, no text pieces, comments or generated content.
static bool Countable(const TTesseloElement* Child) {
  return Child->GetDisplay() != kDisplayInlineText && !Child->IsComment() && !IsGeneratedEl(Child);
}

static void TreeChanged(TTesseloDocument* Document, const TTesseloElement* El) {
  // Generated elements are never counted among siblings nor matched by anything but their
  // pseudo-element, so adding or removing one (as the cascade does) changes no match.
  if (Document && !(El && IsGeneratedEl(El))) Document->MatchInputsChanged();
}

TTesseloElement* TTesseloHtmlTag::FindAdjacentSibling(TTesseloElement* El, const TTesseloCssSelector& S,
                                                      bool ApplyPseudo, bool* IsPseudo) {
  const TChildPositions& p = ChildPositions();
  const auto at = p.Indexes.find(El);
  if (at == p.Indexes.end()) return nullptr;
  // The nearest earlier sibling that selectors count.
  TTesseloElement* candidate = nullptr;
  for (size_t i = at->second; i-- > 0;) {
    if (!Countable(FChildren[i])) continue;
    candidate = FChildren[i];
    break;
  }
  if (!candidate) return nullptr;
  const int32_t r = SelectPart(candidate, S, ApplyPseudo);
  if (r == 0) return nullptr;
  if (IsPseudo) *IsPseudo = (r & kMatchPseudo) != 0;
  return candidate;
}

TTesseloElement* TTesseloHtmlTag::FindSibling(TTesseloElement* El, const TTesseloCssSelector& S, bool ApplyPseudo,
                                              bool* IsPseudo) {
  using enum TTesseloMatchMemo::TKind;
  const TChildPositions& p = ChildPositions();
  const auto at = p.Indexes.find(El);
  if (at == p.Indexes.end()) return nullptr;
  const size_t index = at->second;
  TTesseloMatchMemo* memo = MemoOf(FDocument);
  // The first sibling that matches, if it comes before El. The parent remembers, for each
  // part, its first child that matches or how many children were found not to, so every child
  // asks about each part in constant time, however many parts and children the memo holds.
  TTesseloMatchMemo::TResult scan;  // Found: the first match; else Match: children tried
  if (memo)
    if (const auto* known = memo->Find(this, &S, Sibling, ApplyPseudo)) scan = *known;
  if (!scan.Found) {
    for (size_t i = size_t(scan.Match); i < index; ++i) {
      TTesseloElement* sibling = FChildren[i];
      if (!Countable(sibling)) continue;
      // Each child is tried once per part here, so its answer is not stored as well: a memo
      // filled with them would be emptied before the scans it serves are done.
      if (const int32_t r = sibling->SelectSel(S, ApplyPseudo)) {
        scan = {sibling, r};
        break;
      }
    }
    if (!scan.Found) scan.Match = int32_t(std::max<size_t>(index, size_t(scan.Match)));
    if (memo) memo->Store(this, &S, Sibling, ApplyPseudo, scan);
  }
  if (!scan.Found) return nullptr;
  const auto found = p.Indexes.find(scan.Found);
  if (found == p.Indexes.end() || found->second >= index) return nullptr;
  if (IsPseudo) *IsPseudo = (scan.Match & kMatchPseudo) != 0;
  return scan.Found;
}

int32_t TTesseloHtmlTag::SelectCompound(const TTesseloCompoundSelector& C, bool ApplyPseudo) {
  if (C.Tag != TesseloStarId && C.Tag != Tag) return 0;
  int32_t result = kMatchYes;
  for (const auto& attr : C.Attrs) {
    switch (attr->Kind) {
      case kSelClass:
        if (!std::binary_search(ClassIds.begin(), ClassIds.end(), attr->Name)) return 0;
        break;
      case kSelId:
        if (Id != attr->Name) return 0;
        break;
      case kSelAttribute:
        if (SelectAttribute(*attr) == 0) return 0;
        break;
      case kSelPseudoClass:
        // A place among siblings changes only with the tree, which builds the styles again:
        // it is matched at once and never watched (a watch entry per element and rule cost
        // gigabytes on a list matched by thousands of :nth-child() rules). Pseudo-classes of
        // state, and positions among the siblings a selector list picks, may change before.
        if (!ApplyPseudo && (!TesseloIsPositionalPseudoClass(attr->Name) || (attr->Selectors && !attr->Selectors->empty())))
          result |= kMatchPseudo;
        else if (SelectPseudoClass(*attr) == 0)
          return 0;
        break;
      case kSelPseudoElement:
        if (attr->Name == tsid_before)
          result |= kMatchBefore;
        else if (attr->Name == tsid_after)
          result |= kMatchAfter;
        else
          return 0;
        if (C.Tag == TesseloStarId && C.Attrs.size() == 1) {
          const int32_t wanted = attr->Name == tsid_before ? tsid__tag_before : tsid__tag_after;
          if (Tag != wanted) return 0;
        }
        break;
      default: return 0;
    }
  }
  // A generated element is reached only through its pseudo-element: "*" or ":hover" alone
  // does not select it.
  if ((Tag == tsid__tag_before || Tag == tsid__tag_after) && !(result & (kMatchBefore | kMatchAfter))) return 0;
  return result;
}

namespace {

// Calls Word for each word of V as TesseloSplitString(V, words, kHtmlSpaces, "", "\"") gives
// them (a double-quoted part belongs to its word), until Word returns true.
template <class F>
bool AnyWord(std::string_view V, const F& Word) {
  static constexpr std::string_view kStops = " \n\r\t\f\"";
  size_t start = 0, from = 0;
  for (;;) {
    const size_t stop = V.find_first_of(kStops, from);
    if (stop == std::string_view::npos) break;
    if (V[stop] == '"') {
      const size_t close = V.find('"', stop + 1);
      if (close == std::string_view::npos) break;
      from = close + 1;
      continue;
    }
    if (stop > start && Word(V.substr(start, stop - start))) return true;
    start = from = stop + 1;
  }
  return start < V.size() && Word(V.substr(start));
}

// Values up to this long are searched directly: indexing them costs more than it saves.
constexpr size_t kIndexedAttributeBytes = 256;

}  // namespace

const TTesseloMatchMemo::TAttributeIndex& TTesseloMatchMemo::AttributeIndex(const TTesseloElement* El, int32_t Name,
                                                                          bool Lower, std::string_view Value,
                                                                          const TTesseloSubstringSet* Set) {
  const auto [it, made] = FAttributes.try_emplace({El, Set, Name, Lower});
  TAttributeIndex& index = it->second;
  if (!made) return index;
  FAttributeBytes += Value.size();
  if (Set) {
    Set->Find(Value, Lower, index.Substrings);
    return index;
  }
  if (Lower) {
    index.Lowered = TesseloLowerCase(std::string(Value));
    Value = index.Lowered;
  }
  AnyWord(Value, [&](std::string_view W) {
    index.Words.insert(W);
    return false;
  });
  return index;
}

int32_t TTesseloHtmlTag::SelectAttribute(const TTesseloAttrSelector& S) const {
  const auto it = Attributes.find(TesseloStr(S.Name));
  if (it == Attributes.end()) return 0;
  // The value is compared in place: it may be long, and many selectors may ask.
  const std::string_view v = it->second;
  const std::string& t = S.Value;  // lower-cased already when the case is ignored
  const bool lower = S.CaseInsensitive;
  const auto same = [lower](std::string_view A, std::string_view B) {
    return lower ? TesseloStrEqualNoCase(A, B) : A == B;
  };
  TTesseloMatchMemo* memo = v.size() > kIndexedAttributeBytes ? MemoOf(FDocument) : nullptr;
  bool ok = false;
  switch (S.Operator) {
    case 0: ok = true; break;
    case '=': ok = same(v, t); break;
    case '~':
      if (t.empty()) break;
      ok = memo ? memo->AttributeIndex(this, S.Name, lower, v, nullptr).Words.count(t) != 0
                : AnyWord(v, [&](std::string_view W) { return same(W, t); });
      break;
    case '|': ok = same(v, t) || (v.size() > t.size() && same(v.substr(0, t.size()), t) && v[t.size()] == '-'); break;
    case '^': ok = !t.empty() && v.size() >= t.size() && same(v.substr(0, t.size()), t); break;
    case '$': ok = !t.empty() && v.size() >= t.size() && same(v.substr(v.size() - t.size()), t); break;
    case '*': {
      if (t.empty()) break;
      if (memo && S.Substrings) {
        const std::vector<uint32_t>& found = memo->AttributeIndex(this, S.Name, lower, v, S.Substrings).Substrings;
        ok = std::binary_search(found.begin(), found.end(), S.SubstringId);
      } else {
        // memmem searches in time linear in both lengths, std::string::find does not.
        const std::string lowered = lower ? TesseloLowerCase(std::string(v)) : std::string();
        const std::string_view text = lower ? std::string_view(lowered) : v;
        ok = memmem(text.data(), text.size(), t.data(), t.size()) != nullptr;
      }
      break;
    }
    default: break;
  }
  return ok ? kMatchYes : 0;
}

bool TTesseloHtmlTag::MatchDocLang(const std::string& Lang) const { return FDocument && FDocument->MatchLang(Lang); }

int32_t TTesseloHtmlTag::SelectPseudoClass(const TTesseloAttrSelector& S) {
  const auto yes = [](bool B) { return B ? kMatchYes : 0; };
  switch (S.Name) {
    case tsid_only_child: return FParent ? yes(FParent->IsOnlyChild(this, false)) : 0;
    case tsid_only_of_type: return FParent ? yes(FParent->IsOnlyChild(this, true)) : 0;
    case tsid_first_child: return FParent ? yes(FParent->IsNthChild(this, 0, 1, false, nullptr)) : 0;
    case tsid_first_of_type: return FParent ? yes(FParent->IsNthChild(this, 0, 1, true, nullptr)) : 0;
    case tsid_last_child: return FParent ? yes(FParent->IsNthLastChild(this, 0, 1, false, nullptr)) : 0;
    case tsid_last_of_type: return FParent ? yes(FParent->IsNthLastChild(this, 0, 1, true, nullptr)) : 0;
    case tsid_nth_child:
    case tsid_nth_of_type:
    case tsid_nth_last_child:
    case tsid_nth_last_of_type: {
      if (!FParent || (S.A == 0 && S.B == 0)) return 0;
      const bool ofType = S.Name == tsid_nth_of_type || S.Name == tsid_nth_last_of_type;
      const TTesseloCssSelectorList* of = ofType ? nullptr : S.Selectors.get();
      if (S.Name == tsid_nth_child || S.Name == tsid_nth_of_type)
        return yes(FParent->IsNthChild(this, S.A, S.B, ofType, of));
      return yes(FParent->IsNthLastChild(this, S.A, S.B, ofType, of));
    }
    case tsid_is: return yes(S.Selectors && Select(*S.Selectors, true) != 0);
    case tsid_not: return yes(!(S.Selectors && Select(*S.Selectors, true) != 0));
    case tsid_lang: return yes(MatchDocLang(S.Value));
    default: return yes(std::find(PseudoClasses.begin(), PseudoClasses.end(), S.Name) != PseudoClasses.end());
  }
}

static bool NthMatches(int32_t J, int32_t A, int32_t B) {
  if (A == 0) return J == B;
  const int64_t d = int64_t(J) - B;
  return d * A >= 0 && d % A == 0;
}

const TTesseloHtmlTag::TChildPositions& TTesseloHtmlTag::ChildPositions() {
  if (FChildPositions) return *FChildPositions;
  FChildPositions = std::make_unique<TChildPositions>();
  TChildPositions& p = *FChildPositions;
  p.Indexes.reserve(FChildren.size());
  for (const TTesseloElement* child : FChildren) {
    p.Indexes.emplace(child, p.Indexes.size());
    if (!Countable(child)) continue;
    p.Positions[child] = {++p.Count, ++p.TypeCounts[child->GetTag()]};
  }
  return p;
}

const TTesseloHtmlTag::TChildPosition* TTesseloHtmlTag::PositionOf(const TTesseloElement* El) {
  ChildPositions();
  TChildPositions& p = *FChildPositions;
  if (p.Last != El) {
    const auto it = p.Positions.find(El);
    p.Last = El;
    p.LastPosition = it == p.Positions.end() ? nullptr : &it->second;
  }
  return p.LastPosition;
}

void TTesseloHtmlTag::PositionAmong(const TTesseloElement* El, const TTesseloCssSelectorList& Selectors, int32_t& Pos,
                                    int32_t& Count) {
  using enum TTesseloMatchMemo::TKind;
  // The list is known by its first selector, which belongs to it alone.
  const TTesseloCssSelector* key = Selectors.front().get();
  TTesseloMatchMemo* memo = MemoOf(FDocument);
  if (memo)
    if (const auto* count = memo->Find(this, key, NthOfCount, true)) {
      const auto* pos = memo->Find(El, key, NthOf, true);
      Pos = pos ? pos->Match : 0;
      Count = count->Match;
      return;
    }
  // One walk answers for every child, so asking child after child of a long list costs one
  // walk, not one each.
  Pos = Count = 0;
  for (TTesseloElement* child : FChildren) {
    if (!Countable(child)) continue;
    const bool counts = child->Select(Selectors, true) != 0;
    if (counts) ++Count;
    const int32_t at = counts ? Count : 0;
    if (child == El) Pos = at;
    if (memo) memo->Store(child, key, NthOf, true, {nullptr, at});
  }
  if (memo) memo->Store(this, key, NthOfCount, true, {nullptr, Count});
}

bool TTesseloHtmlTag::IsNthChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                                 const TTesseloCssSelectorList* Selectors) {
  if (Selectors && !Selectors->empty() && !OfType) {
    int32_t pos = 0, count = 0;
    PositionAmong(El, *Selectors, pos, count);
    return pos > 0 && NthMatches(pos, A, B);
  }
  const TChildPosition* position = PositionOf(El);
  if (!position) return false;
  return NthMatches(OfType ? position->PosOfType : position->Pos, A, B);
}

bool TTesseloHtmlTag::IsNthLastChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                                     const TTesseloCssSelectorList* Selectors) {
  if (Selectors && !Selectors->empty() && !OfType) {
    int32_t pos = 0, count = 0;
    PositionAmong(El, *Selectors, pos, count);
    return pos > 0 && NthMatches(count - pos + 1, A, B);
  }
  const TChildPosition* position = PositionOf(El);
  if (!position) return false;
  const TChildPositions& p = *FChildPositions;
  const int32_t last = OfType ? p.TypeCounts.at(El->GetTag()) - position->PosOfType + 1 : p.Count - position->Pos + 1;
  return NthMatches(last, A, B);
}

bool TTesseloHtmlTag::IsOnlyChild(TTesseloElement* El, bool OfType) {
  const TChildPositions& p = ChildPositions();
  if (!OfType) return p.Count <= 1;
  const auto it = p.TypeCounts.find(El->GetTag());
  return it == p.TypeCounts.end() || it->second <= 1;
}

// ---- cascade

static bool CandidateBefore(const TTesseloCssSelector* A, const TTesseloCssSelector* B) {
  return TesseloCascadeBefore(A, B);
}

static bool MediaUsed(const TTesseloCssSelector& S);

// One pass of a sheet's cascade over the whole tree. Elements are sorted into match classes:
// two elements are in the same class when their parents are, and they are alike in their tag,
// pseudo-classes, and the classes, id and attribute values the sheet's selectors name.
// Every selector that does not look at siblings matches all the elements of a class alike (it
// reads only the element and its ancestors), so what the sheet gives the second element of a
// class is recorded and given to the later ones as it stands (a class of one element, such as
// each of a chain of nested elements, records nothing): the blocks of the rules that match
// it combined, the generated elements and the pseudo-class rules watched. The rules indexed
// by type (or by none) do not read the element's own classes and id except inside
// pseudo-classes such as :not(), so they are recorded for a coarser class that leaves those
// out: elements that differ only in a class or id of their own (each matched by a rule of its
// own) share what the many rules for their type give them. Selectors that look at siblings
// are matched for each element. What the records and those matches give is merged in cascade
// order, a long record given as a few combined blocks between the entries of the shorter
// ones (a segment tree over its blocks). Thousands of alike elements matched by thousands of
// rules cost the rules once, not once per element.
// What one match class gets of a sheet's rules of one candidate group (below).
struct TTesseloCascadeShareEntry {
  // One thing the cascade did to an element for one matching rule.
  struct TAction {
    enum class TKind : uint8_t { Style, Generated, Watched } Kind;
    bool Used;  // Generated: whether the rule styles the element; Watched: whether it applied
    int32_t Match;
    TTesseloCssSelector* Selector;
  };
  std::vector<TAction> Actions;  // in cascade order
  // The places in Actions of the style actions and of the others; the blocks of the style
  // actions, and (for a kept record) combinations of runs of them as a segment tree whose
  // nodes are made when first asked for.
  std::vector<size_t> StyleAt, OtherAt;
  std::vector<std::shared_ptr<const TTesseloStyle>> Blocks;
  std::vector<std::shared_ptr<const TTesseloStyle>> Nodes;
  bool Kept = false;  // held by the pass for the class's later elements
};

class TTesseloCascadeShare {
 public:
  static constexpr uint32_t kNoClass = UINT32_MAX;
  using TAction = TTesseloCascadeShareEntry::TAction;
  using TEntry = TTesseloCascadeShareEntry;

  // Table (may be null) combines the blocks of runs of a record, so that records holding the
  // same blocks share their combinations.
  TTesseloCascadeShare(const TTesseloStylesheet& Sheet, TTesseloDeclarationTable* Table) : Sheet(Sheet), FTable(Table) {}

  const TTesseloStylesheet& Sheet;
  // The class of the element whose children are being cascaded (kNoClass above the root).
  uint32_t ParentClass = kNoClass;
  // What the element being matched gave each of the sheet's match keys, stamped with the
  // element's turn: its rules written alike are matched once.
  std::vector<std::pair<uint32_t, int32_t>> KeyResults;
  uint32_t KeyTurn = 0;

  // The element's class; with Own false the coarser class for the rules indexed by type.
  uint32_t ClassOf(const TTesseloHtmlTag& El, bool Own) {
    TKey key;
    key.Own = Own;
    key.Parent = ParentClass;
    key.Tag = El.GetTag();
    const auto named = [&](int32_t Name, bool Class) {
      if (Own) return Class ? Sheet.NamesClass(Name) : Sheet.NamesId(Name);
      return Class ? Sheet.NamesClassInPseudoClass(Name) : Sheet.NamesIdInPseudoClass(Name);
    };
    key.Id = El.GetId() >= 0 && named(El.GetId(), false) ? El.GetId() : -1;
    for (const int32_t cls : El.ClassIds)
      if (named(cls, true)) key.Classes.push_back(cls);
    key.Pseudo = El.PseudoClasses;
    std::sort(key.Pseudo.begin(), key.Pseudo.end());
    for (const auto& [name, value] : El.Attributes)
      if (Sheet.NamesAttribute(name)) key.Attributes.emplace_back(name, value);
    const auto [it, made] = FClasses.try_emplace(std::move(key), uint32_t(FClasses.size()));
    return it->second;
  }

  // The record of a class; null when none was made.
  TEntry* Find(uint32_t Class) {
    const auto it = FEntries.find(Class);
    return it == FEntries.end() ? nullptr : &it->second;
  }
  // What an element of Class gets, Actions, as a record kept for the class's later elements
  // when an element of it was met before; otherwise in Scratch, for this element alone. Null
  // when the actions cannot be replayed (the element is then matched on its own), or when
  // the pass holds as many actions as it may (the class then keeps no record).
  TEntry* Record(uint32_t Class, std::vector<TAction> Actions, TEntry& Scratch) {
    if (FMet.insert(Class).second) return Fill(Scratch, std::move(Actions)) ? &Scratch : nullptr;
    if (FHeldActions + Actions.size() > kMaxHeldActions) return nullptr;
    TEntry entry;
    if (!Fill(entry, std::move(Actions))) return nullptr;
    entry.Kept = true;
    FHeldActions += entry.Actions.size();
    return &(FEntries[Class] = std::move(entry));
  }

  // The blocks of style actions From .. To - 1 (positions in Blocks) combined, in order, as
  // a few blocks of the segment tree appended to Out. Records alike in their blocks give
  // alike elements the same blocks, kept or not.
  void Range(TEntry& Entry, size_t From, size_t To, std::vector<std::shared_ptr<const TTesseloStyle>>& Out) {
    if (From >= To) return;
    size_t size = 1;
    while (size < Entry.Blocks.size()) size *= 2;
    if (Entry.Kept && Entry.Nodes.empty()) Entry.Nodes.resize(2 * size);
    Collect(Entry, 1, 0, size, From, To, Out);
  }

 private:
  struct TKey {
    bool Own = true;
    uint32_t Parent = kNoClass;
    int32_t Tag = 0;
    int32_t Id = -1;
    std::vector<int32_t> Classes;
    std::vector<int32_t> Pseudo;
    std::vector<std::pair<std::string, std::string>> Attributes;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& K) const {
      size_t h = TesseloHashMix(TesseloHashMix(K.Parent * 2 + (K.Own ? 1 : 0), uint32_t(K.Tag)), uint32_t(K.Id));
      for (const int32_t c : K.Classes) h = TesseloHashMix(h, uint32_t(c));
      for (const int32_t p : K.Pseudo) h = TesseloHashMix(h, uint32_t(p) ^ 0x5bd1e995u);
      for (const auto& [name, value] : K.Attributes)
        h = TesseloHashMix(TesseloHashMix(h, std::hash<std::string>()(name)), std::hash<std::string>()(value));
      return h;
    }
  };

  // Fills Entry with Actions and their blocks; false when a block was not made to be kept.
  static bool Fill(TEntry& Entry, std::vector<TAction> Actions) {
    Entry = TEntry();
    for (size_t i = 0; i < Actions.size(); ++i) {
      if (Actions[i].Kind != TAction::TKind::Style) {
        Entry.OtherAt.push_back(i);
        continue;
      }
      if (!Actions[i].Selector->Style) return false;
      Entry.Blocks.push_back(Actions[i].Selector->Style);
      Entry.StyleAt.push_back(i);
    }
    Entry.Actions = std::move(Actions);
    return true;
  }

  // Node N of the segment tree, the blocks Lo .. Hi - 1 combined straight from the blocks:
  // only the nodes asked for are made, a kept record keeps them, and the table gives runs of
  // the same blocks one combination (in kept records and others alike).
  std::shared_ptr<const TTesseloStyle> Node(TEntry& Entry, size_t N, size_t Lo, size_t Hi) {
    if (Lo >= Entry.Blocks.size()) return nullptr;
    if (Entry.Kept && Entry.Nodes[N]) return Entry.Nodes[N];
    Hi = std::min(Hi, Entry.Blocks.size());
    std::shared_ptr<const TTesseloStyle> node;
    const std::span<const std::shared_ptr<const TTesseloStyle>> run(Entry.Blocks.data() + Lo, Hi - Lo);
    if (run.size() == 1) {
      node = run.front();
    } else if (FTable) {
      node = FTable->Combined(run);
    } else {
      auto made = std::make_shared<TTesseloStyle>();
      for (const auto& block : run) made->Combine(*block);
      node = std::move(made);
    }
    if (Entry.Kept) Entry.Nodes[N] = node;
    return node;
  }

  void Collect(TEntry& Entry, size_t N, size_t Lo, size_t Hi, size_t From, size_t To,
                      std::vector<std::shared_ptr<const TTesseloStyle>>& Out) {
    if (To <= Lo || Hi <= From) return;
    if (From <= Lo && Hi <= To) {
      if (auto node = Node(Entry, N, Lo, Hi)) Out.push_back(std::move(node));
      return;
    }
    const size_t mid = (Lo + Hi) / 2;
    Collect(Entry, 2 * N, Lo, mid, From, To, Out);
    Collect(Entry, 2 * N + 1, mid, Hi, From, To, Out);
  }

  // Actions the records of one pass hold at most, about 50 bytes each and as much again in
  // their segment trees: a page of many classes of a few elements, each matched by many
  // rules, is matched element by element past it.
  static constexpr size_t kMaxHeldActions = size_t(1) << 20;

  TTesseloDeclarationTable* FTable;
  std::unordered_map<TKey, uint32_t, THash> FClasses;
  std::unordered_set<uint32_t> FMet;  // the classes an element of which was met
  std::unordered_map<uint32_t, TEntry> FEntries;
  size_t FHeldActions = 0;
};

TTesseloCascadeShareEntry* TTesseloHtmlTag::RecordShared(TTesseloCascadeShare& Share, uint32_t MatchClass,
                                                            TTesseloCandidateGroup Group,
                                                            TTesseloCascadeShareEntry& Scratch) {
  using TAction = TTesseloCascadeShare::TAction;
  if (TTesseloCascadeShare::TEntry* known = Share.Find(MatchClass)) return known;
  // What the group's rules do to this element, found without doing it.
  std::vector<TAction> actions;
  for (TTesseloCssSelector* s : Candidates(Share.Sheet, Group)) {
    if (FDocument) FDocument->BeforeMatch();
    const int32_t r = SelectSel(*s, false);
    if (r == 0) continue;
    bool used = false;
    if (MediaUsed(*s)) {
      if (r & (kMatchBefore | kMatchAfter)) {
        used = !(r & kMatchPseudo) || SelectSel(*s, true) != 0;
        actions.push_back({TAction::TKind::Generated, used, r, s});
      } else if (!(r & kMatchPseudo) || SelectSel(*s, true) != 0) {
        actions.push_back({TAction::TKind::Style, true, r, s});
        used = true;
      }
    }
    if (r & kMatchPseudo) actions.push_back({TAction::TKind::Watched, used, r, s});
  }
  return Share.Record(MatchClass, std::move(actions), Scratch);
}

void TTesseloHtmlTag::ApplyShared(TTesseloCascadeShare& Share, uint32_t MatchClass, uint32_t TypeClass) {
  using TAction = TTesseloCascadeShare::TAction;
  using TEntry = TTesseloCascadeShare::TEntry;
  TEntry scratchType, scratchName;
  TEntry* byType = RecordShared(Share, TypeClass, TTesseloCandidateGroup::TypeOrAny, scratchType);
  TEntry* byName = byType ? RecordShared(Share, MatchClass, TTesseloCandidateGroup::ClassOrId, scratchName) : nullptr;
  if (!byName) {
    // No record: the element is matched on its own, as without sharing.
    for (TTesseloCssSelector* s : Candidates(Share.Sheet)) ApplySelector(s);
    return;
  }
  // The longer record is given in runs between the entries of the shorter one and the
  // matches of the rules that look at siblings, all in cascade order.
  TEntry& base = byType->Actions.size() >= byName->Actions.size() ? *byType : *byName;
  const TEntry& other = &base == byType ? *byName : *byType;
  struct TItem {
    TTesseloCssSelector* Selector;
    const TAction* Recorded;  // null for a rule matched now
    int32_t Match;
  };
  const std::vector<TTesseloCssSelector*> siblingCandidates = Candidates(Share.Sheet, TTesseloCandidateGroup::Sibling);
  std::vector<TItem> items;
  items.reserve(other.Actions.size() + siblingCandidates.size());
  for (const TAction& a : other.Actions) items.push_back({a.Selector, &a, a.Match});
  const size_t recorded = items.size();
  if (Share.KeyResults.size() != Share.Sheet.MatchKeyCount() || ++Share.KeyTurn == 0) {
    Share.KeyResults.assign(Share.Sheet.MatchKeyCount(), {0, 0});
    Share.KeyTurn = 1;
  }
  for (TTesseloCssSelector* s : siblingCandidates) {
    std::pair<uint32_t, int32_t>* known =
        s->MatchKey >= 0 && size_t(s->MatchKey) < Share.KeyResults.size() ? &Share.KeyResults[size_t(s->MatchKey)] : nullptr;
    int32_t r = 0;
    if (known && known->first == Share.KeyTurn) {
      r = known->second;
    } else {
      if (FDocument) FDocument->BeforeMatch();
      r = SelectSel(*s, false);
      if (known) *known = {Share.KeyTurn, r};
    }
    if (r) items.push_back({s, nullptr, r});
  }
  std::inplace_merge(items.begin(), items.begin() + ptrdiff_t(recorded), items.end(),
                     [](const TItem& A, const TItem& B) { return CandidateBefore(A.Selector, B.Selector); });
  const auto perform = [&](const TAction& A) {
    switch (A.Kind) {
      case TAction::TKind::Style: DeclaredStyle.Combine(A.Selector->Style); break;
      case TAction::TKind::Generated: ApplyToGenerated(A.Match, *A.Selector, true, A.Used); break;
      case TAction::TKind::Watched: AddUsedSelector(A.Selector, A.Used); break;
    }
  };
  std::vector<std::shared_ptr<const TTesseloStyle>> blocks;
  const auto replay = [&](size_t From, size_t To) {
    // The style actions in From .. To - 1 as a few combined blocks, then the others (what goes
    // to generated elements or the watch list does not mind the order of the blocks).
    const auto index = [](const std::vector<size_t>& At, size_t I) {
      return size_t(std::lower_bound(At.begin(), At.end(), I) - At.begin());
    };
    blocks.clear();
    Share.Range(base, index(base.StyleAt, From), index(base.StyleAt, To), blocks);
    for (const auto& block : blocks) AddStyle(*block);
    for (size_t i = index(base.OtherAt, From); i < base.OtherAt.size() && base.OtherAt[i] < To; ++i)
      perform(base.Actions[base.OtherAt[i]]);
  };
  size_t at = 0;
  for (const TItem& item : items) {
    const auto before = std::partition_point(base.Actions.begin() + ptrdiff_t(at), base.Actions.end(),
                                             [&](const TAction& A) { return CandidateBefore(A.Selector, item.Selector); });
    const auto to = size_t(before - base.Actions.begin());
    replay(at, to);
    at = to;
    if (item.Recorded)
      perform(*item.Recorded);
    else
      ApplyMatched(item.Selector, item.Match);
  }
  replay(at, base.Actions.size());
}

std::vector<TTesseloCssSelector*> TTesseloHtmlTag::Candidates(const TTesseloStylesheet& Sheet) const {
  std::vector<TTesseloCssSelector*> candidates;
  if (Sheet.IndexBuilt()) {
    // Each bucket is in cascade order: merged one after the other, they are too.
    const auto add = [&](const TTesseloSelectorBucket* bucket) {
      if (!bucket) return;
      const ptrdiff_t before = ptrdiff_t(candidates.size());
      candidates.insert(candidates.end(), bucket->begin(), bucket->end());
      std::inplace_merge(candidates.begin(), candidates.begin() + before, candidates.end(), CandidateBefore);
    };
    add(Sheet.GetCandidatesByTag(Tag));
    for (const int32_t cls : ClassIds) add(Sheet.GetCandidatesByClass(cls));
    if (Id >= 0) add(Sheet.GetCandidatesById(Id));
    add(Sheet.GetUniversalCandidates());
    return candidates;
  }
  for (const auto& s : Sheet.Selectors) {
    const TTesseloCompoundSelector& right = *s->Right;
    if (right.Tag != TesseloStarId && right.Tag != Tag) continue;
    if (!right.Attrs.empty() && right.Attrs.front()->Kind == kSelClass &&
        !std::binary_search(ClassIds.begin(), ClassIds.end(), right.Attrs.front()->Name))
      continue;
    candidates.push_back(s.get());
  }
  return candidates;
}

std::vector<TTesseloCssSelector*> TTesseloHtmlTag::Candidates(const TTesseloStylesheet& Sheet,
                                                              TTesseloCandidateGroup Group) const {
  std::vector<TTesseloCssSelector*> candidates;
  const bool sibling = Group == TTesseloCandidateGroup::Sibling;
  // Each bucket is in cascade order: merged one after the other, they are too.
  const auto add = [&](const TTesseloSelectorBucket* bucket) {
    if (!bucket) return;
    const ptrdiff_t before = ptrdiff_t(candidates.size());
    if (sibling)
      candidates.insert(candidates.end(), bucket->begin(), bucket->end());
    else
      std::copy_if(bucket->begin(), bucket->end(), std::back_inserter(candidates),
                   [](const TTesseloCssSelector* s) { return !s->SiblingDependent; });
    std::inplace_merge(candidates.begin(), candidates.begin() + before, candidates.end(), CandidateBefore);
  };
  if (sibling) {
    add(Sheet.GetSiblingCandidatesByTag(Tag));
    for (const int32_t cls : ClassIds) add(Sheet.GetSiblingCandidatesByClass(cls));
    if (Id >= 0) add(Sheet.GetSiblingCandidatesById(Id));
    add(Sheet.GetSiblingUniversalCandidates());
  } else if (Group == TTesseloCandidateGroup::TypeOrAny) {
    add(Sheet.GetCandidatesByTag(Tag));
    add(Sheet.GetUniversalCandidates());
  } else {
    for (const int32_t cls : ClassIds) add(Sheet.GetCandidatesByClass(cls));
    if (Id >= 0) add(Sheet.GetCandidatesById(Id));
  }
  return candidates;
}

void TTesseloHtmlTag::ApplyStyleSheet(TTesseloStylesheet& Sheet) {
  // What matching finds is remembered through the cascade of the whole sheet.
  TTesseloMatchScope scope(FDocument);
  FChildPositions.reset();  // the children's displays may have changed since
  // The pass over the whole tree from the root shares what elements alike get.
  std::optional<TTesseloCascadeShare> opened;
  TTesseloCascadeShare* share = FDocument ? FDocument->CascadeShare : nullptr;
  if (!share && FDocument && FDocument->Root == this && Sheet.IndexBuilt()) {
    share = &opened.emplace(Sheet, &FDocument->Declarations);
    FDocument->CascadeShare = share;
  }
  struct TClose {
    TTesseloDocument* Document;
    bool Opened;
    ~TClose() {
      if (Opened) Document->CascadeShare = nullptr;
    }
  } close{FDocument, opened.has_value()};
  uint32_t matchClass = TTesseloCascadeShare::kNoClass;
  if (share && &share->Sheet == &Sheet) {
    matchClass = share->ClassOf(*this, true);
    ApplyShared(*share, matchClass, share->ClassOf(*this, false));
  } else {
    share = nullptr;
    for (TTesseloCssSelector* s : Candidates(Sheet)) ApplySelector(s);
  }
  DeclaredStyle.EndRun();
  const uint32_t parentClass = share ? share->ParentClass : 0;
  if (share) share->ParentClass = matchClass;
  const TTesseloElementList children = FChildren;
  for (TTesseloElement* child : children)
    if (child->GetDisplay() != kDisplayInlineText) child->ApplyStyleSheet(Sheet);
  if (share) share->ParentClass = parentClass;
}

static bool MediaUsed(const TTesseloCssSelector& S) { return !S.Media || S.Media->IsUsed(); }

// Whether El is a generated ::before/::after element or one of its pieces (words, pictures).
static bool InGeneratedContent(const TTesseloElement* El) {
  for (; El; El = El->Parent())
    if (IsGeneratedEl(El)) return true;
  return false;
}

void TTesseloHtmlTag::ApplyToGenerated(int32_t R, const TTesseloCssSelector& S, bool Create, bool WithStyle) {
  // Generated content has no generated content of its own: a rule such as :hover::before
  // matches the ::before element too, and would otherwise give it a ::before without end.
  if (InGeneratedContent(this)) return;
  const TTesseloPropertyValue& content = S.Style->GetProperty(tsid_content);
  const bool none = content.Kind == TTesseloPropertyValueKind::pvkString && content.String() == "none";
  const TTesseloCompoundSelector& right = *S.Right;
  const bool bare = right.Tag == TesseloStarId && right.Attrs.size() <= 1;
  const bool create = Create && !none && !bare;
  TTesseloElement* el = (R & kMatchAfter) ? GetElementAfter(create) : GetElementBefore(create);
  if (!el) return;
  if (none && Create && WithStyle)
    RemoveChild(el);
  else if (!none && WithStyle)
    el->AddStyle(*S.Style);
}

void TTesseloHtmlTag::ApplySelector(TTesseloCssSelector* S) {
  if (FDocument) FDocument->BeforeMatch();
  if (const int32_t r = SelectSel(*S, false)) ApplyMatched(S, r);
}

void TTesseloHtmlTag::ApplyMatched(TTesseloCssSelector* S, int32_t R) {
  bool used = false;
  if (MediaUsed(*S)) {
    if (R & (kMatchBefore | kMatchAfter)) {
      // The generated element is made whatever the pseudo-classes say, so that it is in the
      // page when they come to match; it takes the rule's style only while they do.
      used = !(R & kMatchPseudo) || SelectSel(*S, true) != 0;
      ApplyToGenerated(R, *S, true, used);
    } else if (!(R & kMatchPseudo) || SelectSel(*S, true) != 0) {
      DeclaredStyle.Combine(S->Style);
      used = true;
    }
  }
  // Only a rule that depends on a pseudo-class can start or stop applying before the next
  // build, so only such a rule is watched (a record per matched rule and element would cost
  // more than the page's elements themselves on a page with many rules).
  if (R & kMatchPseudo) AddUsedSelector(S, used);
}

void TTesseloHtmlTag::AddStyle(const TTesseloStyle& Style) { DeclaredStyle.Combine(Style); }

void TTesseloHtmlTag::RestyleFrom(const TTesseloStylesheet& Sheet) {
  for (TTesseloCssSelector* s : Candidates(Sheet)) {
    if (FDocument) FDocument->BeforeMatch();
    const int32_t r = SelectSel(*s, false);
    if (r == 0) continue;
    const bool used = MediaUsed(*s) && (!(r & kMatchPseudo) || SelectSel(*s, true) != 0);
    if (r & kMatchPseudo) AddUsedSelector(s, used);
    if (!used) continue;
    if (r & kMatchAfter) {
      if (TTesseloElement* el = GetElementAfter(false)) el->AddStyle(*s->Style);
    } else if (r & kMatchBefore) {
      if (TTesseloElement* el = GetElementBefore(false)) el->AddStyle(*s->Style);
    } else {
      DeclaredStyle.Combine(s->Style);
    }
  }
}

void TTesseloHtmlTag::RefreshStyles() {
  TTesseloMatchScope scope(FDocument);
  FChildPositions.reset();
  const TTesseloElementList children = FChildren;
  for (TTesseloElement* child : children)
    if (child->GetDisplay() != kDisplayInlineText) child->RefreshStyles();
  DeclaredStyle.Clear();
  ClearUsedStyles();
  // The cascade of a build, for this element alone: the master sheet, the element's own
  // hints (only its own: the children have re-cascaded already), the author's and the user's
  // sheets. Rules are matched again rather than remembered per element.
  if (FDocument && FDocument->MasterSheet) RestyleFrom(*FDocument->MasterSheet);
  FHintsOnly = true;
  ParseAttributes();
  FHintsOnly = false;
  if (FDocument && FDocument->AuthorSheet) RestyleFrom(*FDocument->AuthorSheet);
  if (FDocument && FDocument->UserSheet) RestyleFrom(*FDocument->UserSheet);
}

void TTesseloHtmlTag::ComputeStyles(bool Recursive) {
  const std::string style = GetAttr("style", "");
  if (!style.empty()) DeclaredStyle.AddAttribute(style);
  DeclaredStyle.SubstVars(*this, FDocument ? &FDocument->VarTokenBudget : nullptr);
  HandleCounterProperties();
  // Computed from the element's last values, which the steps that do not apply keep.
  TTesseloCssProperties css = Css();
  css.Compute(*this, FDocument);
  SetCss(std::move(css));
  if (!Recursive) return;
  const TTesseloElementList children = FChildren;
  for (TTesseloElement* child : children) child->ComputeStyles(true);
}

// ---- generated content and counters

TTesseloElement* TTesseloHtmlTag::GetElementBefore(bool Create) {
  if (!FChildren.empty() && FChildren.front()->GetTag() == tsid__tag_before) return FChildren.front();
  return Create ? AddPseudoBefore() : nullptr;
}

TTesseloElement* TTesseloHtmlTag::GetElementAfter(bool Create) {
  if (!FChildren.empty() && FChildren.back()->GetTag() == tsid__tag_after) return FChildren.back();
  return Create ? AddPseudoAfter() : nullptr;
}

// Walks counter words: a name, optionally followed by an integer amount.
template <class F>
static void WalkCounterWords(const std::vector<std::string>& Words, int32_t DefaultAmount, F Apply) {
  for (size_t i = 0; i < Words.size(); ++i) {
    int32_t amount = DefaultAmount;
    if (i + 1 < Words.size()) {
      const int32_t v = StrToIntDef(Words[i + 1], INT32_MAX);
      if (v != INT32_MAX) {
        amount = v;
        Apply(Words[i], amount);
        ++i;
        continue;
      }
    }
    Apply(Words[i], amount);
  }
}

void TTesseloHtmlTag::HandleCounterProperties() {
  // Once per build: after the whole cascade, so a counter declared by several matching
  // rules, or restyled after a hover, is not applied again.
  if (FCountersApplied) return;
  FCountersApplied = true;
  // Each name applied draws on the document's budget of counter changes.
  if (FDocument && FDocument->CounterChangeBudget <= 0) return;
  const auto spend = [this] { return !FDocument || FDocument->CounterChangeBudget-- > 0; };
  const TTesseloPropertyValue& reset = DeclaredStyle.GetProperty(tsid_counter_reset);
  if (reset.StringVec()) {
    WalkCounterWords(*reset.StringVec(), 0, [&](const std::string& Name, int32_t V) {
      if (spend()) ResetCounter(TesseloId(Name), V);
    });
    return;
  }
  const TTesseloPropertyValue& increment = DeclaredStyle.GetProperty(tsid_counter_increment);
  if (increment.StringVec())
    WalkCounterWords(*increment.StringVec(), 1, [&](const std::string& Name, int32_t V) {
      if (spend()) IncrementCounter(TesseloId(Name), V);
    });
}

std::string TTesseloHtmlTag::GetListMarkerText(int32_t Index) const {
  switch (Css().ListStyleType) {
    case 6: return std::to_string(Index);
    case 7: {
      std::string s = std::to_string(Index);
      return s.size() == 1 ? "0" + s : s;
    }
    case 14:
    case 16: return TesseloToLatinLower(Index);
    case 18:
    case 19: return TesseloToLatinUpper(Index);
    case 15: return TesseloToGreekLower(Index);
    case 17: return TesseloToRomanLower(Index);
    case 20: return TesseloToRomanUpper(Index);
    default: return {};
  }
}

bool TTesseloHtmlTag::ParseNonNegativeInteger(const std::string& S, int32_t& V) {
  const std::string t = TesseloTrim(S, kHtmlSpaces);
  if (t.empty()) return false;
  const int32_t v = StrToIntDef(t, -1);
  if (v < 0) return false;
  V = v;
  return true;
}

bool TTesseloHtmlTag::ParseDimensionValue(const std::string& S, float& V, bool& IsPercent) {
  std::string t = TesseloTrim(S, kHtmlSpaces);
  IsPercent = false;
  if (t.empty()) return false;
  if (t.back() == '%') {
    IsPercent = true;
    t.pop_back();
  }
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno == ERANGE || t.find_first_of("xXnN") != std::string::npos) return false;
  V = float(d);
  return true;
}

bool TTesseloHtmlTag::ParseNonZeroDimensionValue(const std::string& S, float& V, bool& IsPercent) {
  return ParseDimensionValue(S, V, IsPercent) && V != 0;
}

void TTesseloHtmlTag::StoreHint(int32_t PropId, std::unique_ptr<TTesseloCssToken> Token) {
  DeclaredStyle.AddHint(PropId, std::move(Token));
}

static std::unique_ptr<TTesseloCssToken> PxToken(float V, TTesseloCssNumberType Type) {
  return std::make_unique<TTesseloCssToken>(kCssDimension, V, Type, "px");
}

void TTesseloHtmlTag::MapToPixelLengthProperty(int32_t PropId, const std::string& Value) {
  int32_t n = 0;
  if (ParseNonNegativeInteger(Value, n)) StoreHint(PropId, PxToken(float(n), TTesseloCssNumberType::cntInteger));
}

void TTesseloHtmlTag::MapToPixelLengthPropertyWithDefault(int32_t PropId, const std::string& Value, int32_t Default) {
  int32_t n = Default;
  (void)ParseNonNegativeInteger(Value, n);
  StoreHint(PropId, PxToken(float(n), TTesseloCssNumberType::cntInteger));
}

void TTesseloHtmlTag::MapToDimensionProperty(int32_t PropId, const std::string& Value) {
  float v = 0;
  bool percent = false;
  if (!ParseDimensionValue(Value, v, percent)) return;
  if (percent)
    StoreHint(PropId, std::make_unique<TTesseloCssToken>(kCssPercentage, v, TTesseloCssNumberType::cntNumber, ""));
  else
    StoreHint(PropId, PxToken(v, TTesseloCssNumberType::cntNumber));
}

void TTesseloHtmlTag::MapToDimensionPropertyIgnoreZero(int32_t PropId, const std::string& Value) {
  float v = 0;
  bool percent = false;
  if (ParseNonZeroDimensionValue(Value, v, percent)) MapToDimensionProperty(PropId, Value);
}

void TTesseloHtmlTag::MapAlignToTextAlign(const std::string& Value) {
  std::string value = Value;
  if (TesseloEqualI(Value, "center"))
    value = "-webkit-center";
  else if (TesseloEqualI(Value, "left"))
    value = "-webkit-left";
  else if (TesseloEqualI(Value, "right"))
    value = "-webkit-right";
  DeclaredStyle.AddHint(tsid_text_align, value);
}

// ---- property look-ups

bool TTesseloHtmlTag::TakesParent(const TTesseloPropertyValue& V, bool Inherited) const {
  return FParent && (Inherited || V.Kind == TTesseloPropertyValueKind::pvkInherit);
}

int32_t TTesseloHtmlTag::GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default, TIntField ParentField) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  if (v.Kind == TTesseloPropertyValueKind::pvkInt) return v.IntValue;
  return TakesParent(v, Inherited) ? ParentField(FParent->Css()) : Default;
}

TTesseloCssLength TTesseloHtmlTag::GetPropertyLength(int32_t PropId, bool Inherited, const TTesseloCssLength& Default,
                                                     TLengthField ParentField) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  if (v.Kind == TTesseloPropertyValueKind::pvkLength) return v.LengthValue;
  return TakesParent(v, Inherited) ? ParentField(FParent->Css()) : Default;
}

TTesseloWebColor TTesseloHtmlTag::GetPropertyColor(int32_t PropId, bool Inherited, TTesseloWebColor Default,
                                                   TColorField ParentField) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  if (v.Kind == TTesseloPropertyValueKind::pvkColor) return v.ColorValue;
  return TakesParent(v, Inherited) ? ParentField(FParent->Css()) : Default;
}

std::string TTesseloHtmlTag::GetPropertyString(int32_t PropId, bool Inherited, const std::string& Default,
                                               TStringField ParentField) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  if (v.Kind == TTesseloPropertyValueKind::pvkString) return v.String();
  return TakesParent(v, Inherited) ? ParentField(FParent->Css()) : Default;
}

float TTesseloHtmlTag::GetPropertyFloat(int32_t PropId, bool Inherited, float Default, TFloatField ParentField) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  if (v.Kind == TTesseloPropertyValueKind::pvkFloat) return v.FloatValue;
  return TakesParent(v, Inherited) ? ParentField(FParent->Css()) : Default;
}

const std::vector<TTesseloCssLength>* TTesseloHtmlTag::GetPropertyLengthVector(int32_t PropId) const {
  const TTesseloPropertyValue& v = DeclaredStyle.GetProperty(PropId);
  return v.LengthVec();
}

std::shared_ptr<const TTesseloCssTokenList> TTesseloHtmlTag::SharedCustomProperty(int32_t PropId) const {
  for (const TTesseloElement* el = this; el;) {
    const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el);
    if (!tag) return nullptr;
    const TTesseloPropertyValue& v = tag->DeclaredStyle.GetProperty(PropId);
    if (v.TokenVec()) return v.SharedTokenVec();
    el = tag->Parent();
  }
  return nullptr;
}

const TTesseloCssTokenList* TTesseloHtmlTag::GetCustomProperty(int32_t PropId) const {
  for (const TTesseloElement* el = this; el;) {
    const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el);
    if (!tag) return nullptr;
    const TTesseloPropertyValue& v = tag->DeclaredStyle.GetProperty(PropId);
    if (const TTesseloCssTokenList* tokens = v.TokenVec()) return tokens;
    el = tag->Parent();
  }
  return nullptr;
}

}  // namespace orv::tesselo
