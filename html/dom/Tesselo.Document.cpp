#include "html/dom/Tesselo.Document.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.MediaQuery.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.ElAnchor.h"
#include "html/dom/Tesselo.ElBeforeAfter.h"
#include "html/dom/Tesselo.ElDetails.h"
#include "html/dom/Tesselo.ElImage.h"
#include "html/dom/Tesselo.ElInput.h"
#include "html/dom/Tesselo.ElMisc.h"
#include "html/dom/Tesselo.ElTable.h"
#include "html/dom/Tesselo.ElText.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/dom/Tesselo.HtmlParser.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderInlineContext.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv {
std::string_view TesseloMasterCssResource();
}

namespace orv::tesselo {

std::string_view TesseloMasterCss() { return TesseloMasterCssResource(); }

namespace {

// A view that shows one page after another (a panel refreshed on every selection) would
// otherwise parse, sort and index the same master text, and mostly the same page style
// sheets, for every page, and free them again. A sheet is a function of its texts (with
// their base addresses) and the document mode alone; one with media-guarded rules, whose
// flags follow each document's media, is never shared. The cache is the thread's own, as
// the documents that share its sheets are.
struct TSheetTexts {
  bool Master;
  uint8_t DocumentMode;
  std::vector<TTesseloCssText> Texts;
};

bool SameTexts(const TSheetTexts& A, const TSheetTexts& B) {
  return A.Master == B.Master && A.DocumentMode == B.DocumentMode &&
         std::equal(A.Texts.begin(), A.Texts.end(), B.Texts.begin(), B.Texts.end(),
                    [](const TTesseloCssText& X, const TTesseloCssText& Y) {
                      return X.Text == Y.Text && X.BaseUrl == Y.BaseUrl && X.Media == Y.Media;
                    });
}

std::shared_ptr<TTesseloStylesheet> ParsedSheet(TSheetTexts Key) {
  struct TEntry {
    TSheetTexts Key;
    std::shared_ptr<TTesseloStylesheet> Sheet;
  };
  // A few sheets of modest size at most: a caller that brings ever new ones only pays for
  // the parse, and a page's large sheet is not kept past the page.
  constexpr size_t kMaxEntries = 4;
  constexpr size_t kMaxKeptBytes = 256 * 1024;
  thread_local std::vector<TEntry> cache;
  for (const TEntry& entry : cache)
    if (SameTexts(entry.Key, Key)) return entry.Sheet;
  auto sheet = std::make_shared<TTesseloStylesheet>();
  size_t bytes = 0;
  for (const TTesseloCssText& css : Key.Texts) {
    std::unique_ptr<TTesseloMediaQueryListList> media;
    if (!css.Media.empty())
      if (std::shared_ptr<TTesseloMediaQueryList> list = TTesseloMediaQueryList::ParseFromString(css.Media)) {
        media = std::make_unique<TTesseloMediaQueryListList>();
        media->Add(std::move(list));
      }
    if (!css.Text.empty()) sheet->ParseCssStylesheet(css.Text, css.BaseUrl, Key.DocumentMode, std::move(media), true);
    bytes += css.Text.size() + css.BaseUrl.size() + css.Media.size();
  }
  sheet->SortSelectors();
  if (!sheet->MediaListLists.empty() || bytes > kMaxKeptBytes) return sheet;
  if (cache.size() >= kMaxEntries) cache.erase(cache.begin());
  cache.push_back({std::move(Key), sheet});
  return sheet;
}

}  // namespace

TTesseloDocument::TTesseloDocument(TTesseloContainer* Container)
    : Container(Container),
      AuthorSheet(std::make_shared<TTesseloStylesheet>()),
      MasterSheet(std::make_shared<TTesseloStylesheet>()),
      UserSheet(std::make_unique<TTesseloStylesheet>()),
      CreateBeforeAfter(&TesseloCreateBeforeAfter),
      RenderInlineContextClass(&TesseloMakeRenderInlineContext) {}

TTesseloDocument::~TTesseloDocument() {
  Root = Hovered = Pressed = Focused = SelStart = SelEnd = WordAnchor = nullptr;
  SelectedSet.clear();
  FRootRender.reset();
  if (Container)
    for (const auto& [key, item] : FontCache) Container->DeleteFont(item.Font);
  // Elements refer to each other and to the sheets' selectors; free them first.
  FKeptForRenderTree.clear();
  FReleased.clear();
  FRegistry.clear();
}

std::unique_ptr<TTesseloDocument> TTesseloDocument::CreateFromString(std::string_view Html,
                                                                     TTesseloContainer* Container,
                                                                     std::string_view MasterCss,
                                                                     std::string_view UserCss) {
  auto doc = std::make_unique<TTesseloDocument>(Container);
  {
    std::unique_ptr<TTesseloHtmlNode> tree = TesseloParseHtml(Html);
    doc->DocumentMode = tree->QuirksMode;
    std::vector<TTesseloElement*> top;
    for (const auto& node : tree->Children)
      if (node->NodeType == TTesseloHtmlNodeType::ntElement) doc->BuildElements(*node, top, true, true);
    if (!top.empty()) doc->Root = top.back();
  }
  const std::string_view master = MasterCss.empty() ? TesseloMasterCss() : MasterCss;
  if (!master.empty())
    doc->MasterSheet = ParsedSheet({true, doc->DocumentMode, {{std::string(master), "", ""}}});
  if (!UserCss.empty()) {
    doc->UserSheet->ParseCssStylesheet(UserCss, "", doc->DocumentMode, nullptr, true);
    doc->UserSheet->SortSelectors();
  }
  TTesseloElement* root = doc->Root;
  if (!root) return doc;
  if (Container) Container->GetMediaFeatures(doc->Media);
  root->SetPseudoClass(tsid_root, true);
  root->ApplyStyleSheet(*doc->MasterSheet);
  root->ParseAttributes();
  doc->AuthorSheet = ParsedSheet({false, doc->DocumentMode, doc->CssTexts});
  doc->MasterSheet->ApplyMediaFeatures(doc->Media);
  doc->AuthorSheet->ApplyMediaFeatures(doc->Media);
  doc->UserSheet->ApplyMediaFeatures(doc->Media);
  root->ApplyStyleSheet(*doc->AuthorSheet);
  root->ApplyStyleSheet(*doc->UserSheet);
  root->ComputeStyles(true);
  doc->BuildRenderTree();
  doc->FClassChanges.clear();
  doc->FOnlyClassesChanged = true;
  return doc;
}

void TTesseloDocument::BuildText(const std::string& Text, std::vector<TTesseloElement*>& Target, bool Split,
                                 bool WhiteSpace) {
  const bool split = Container && (Split || WhiteSpace);
  const auto add = [&](const std::string& Piece, bool IsSpace) {
    Target.push_back(IsSpace ? RegisterElement(std::make_unique<TTesseloElSpace>(Piece, this))
                             : RegisterElement(std::make_unique<TTesseloElText>(Piece, this)));
  };
  if (!split)
    add(Text, WhiteSpace);
  else
    Container->SplitText(Text, add);
}

void TTesseloDocument::BuildElements(const TTesseloHtmlNode& Node, std::vector<TTesseloElement*>& Target, bool Split,
                                     bool Create) {
  switch (Node.NodeType) {
    case TTesseloHtmlNodeType::ntElement: {
      if (!Create) {
        for (const auto& child : Node.Children) BuildElements(*child, Target, Split, true);
        return;
      }
      TTesseloAttributes attributes;
      for (const auto& attr : Node.Attributes) attributes[attr.Name] = attr.Value;
      TTesseloElement* el = CreateElement(Node.Name, &attributes);
      if (!el) return;
      const bool split = Split && Node.Name != "script";
      std::vector<TTesseloElement*> children;
      for (const auto& child : Node.Children) BuildElements(*child, children, split, true);
      for (TTesseloElement* child : children) el->AppendChild(child);
      Target.push_back(el);
      return;
    }
    case TTesseloHtmlNodeType::ntText: BuildText(Node.Data, Target, Split, false); return;
    case TTesseloHtmlNodeType::ntWhitespace: BuildText(Node.Data, Target, Split, true); return;
    case TTesseloHtmlNodeType::ntComment:
    case TTesseloHtmlNodeType::ntCData: {
      TTesseloElement* el = Node.NodeType == TTesseloHtmlNodeType::ntComment
                                ? RegisterElement(std::make_unique<TTesseloElComment>(this))
                                : RegisterElement(std::make_unique<TTesseloElCData>(this));
      el->SetData(Node.Data);
      Target.push_back(el);
      return;
    }
    case TTesseloHtmlNodeType::ntDocument: return;
  }
}

template <class T>
static std::unique_ptr<TTesseloElement> Make(TTesseloDocument* Doc) {
  return std::make_unique<T>(Doc);
}

TTesseloElement* TTesseloDocument::CreateElement(const std::string& TagName, const TTesseloAttributes* Attributes) {
  std::unique_ptr<TTesseloElement> el = Container ? Container->CreateElement(TagName, Attributes, this) : nullptr;
  if (!el) {
    using TMaker = std::unique_ptr<TTesseloElement> (*)(TTesseloDocument*);
    static const std::map<std::string, TMaker, std::less<>> kClasses = {
        {"br", &Make<TTesseloElBreak>},   {"p", &Make<TTesseloElPara>},       {"table", &Make<TTesseloElTable>},
        {"td", &Make<TTesseloElTd>},      {"th", &Make<TTesseloElTd>},        {"link", &Make<TTesseloElLink>},
        {"title", &Make<TTesseloElTitle>}, {"a", &Make<TTesseloElAnchor>},    {"tr", &Make<TTesseloElTr>},
        {"style", &Make<TTesseloElStyle>}, {"base", &Make<TTesseloElBase>},   {"body", &Make<TTesseloElBody>},
        {"hr", &Make<TTesseloElHr>},      {"div", &Make<TTesseloElDiv>},      {"script", &Make<TTesseloElScript>},
        {"font", &Make<TTesseloElFont>},  {"ol", &Make<TTesseloElOl>},        {"ul", &Make<TTesseloElUl>},
        {"img", &Make<TTesseloElImage>},  {"details", &Make<TTesseloElDetails>},
        {"summary", &Make<TTesseloElSummary>}, {"label", &Make<TTesseloElLabel>},
        {"button", &Make<TTesseloElButton>},
    };
    const auto it = kClasses.find(TagName);
    if (TagName == "input") {
      const auto type = Attributes ? Attributes->find("type") : TTesseloAttributes::const_iterator{};
      const std::string kind = Attributes && type != Attributes->end() ? TesseloLowerCase(type->second) : "text";
      // An empty type is the invalid value, whose default is a text field.
      if (kind == "text" || kind == "password" || kind.empty()) el = std::make_unique<TTesseloElTextInput>(this);
      else if (kind == "checkbox") el = std::make_unique<TTesseloElCheckbox>(this);
      else if (kind == "radio") el = std::make_unique<TTesseloElRadio>(this);
      else if (kind == "submit" || kind == "reset" || kind == "button") el = std::make_unique<TTesseloElInputButton>(this);
    } else if (TagName == "textarea") {
      el = std::make_unique<TTesseloElTextArea>(this);
    }
    if (!el) el = it != kClasses.end() ? it->second(this) : std::make_unique<TTesseloHtmlTag>(this);
  }
  el->SetTagName(TagName);
  if (Attributes)
    for (const auto& [name, value] : *Attributes) el->SetAttr(name, value);
  return RegisterElement(std::move(el));
}

TTesseloElement* TTesseloDocument::RegisterElement(std::unique_ptr<TTesseloElement> El) {
  if (!El) return nullptr;
  // Compacting as the list grows keeps the empty slots below half of it.
  if (FRegistryHoles > 0 && FRegistryHoles * 2 >= FRegistry.size()) CompactRegistry();
  El->FRegistryIndex = uint32_t(FRegistry.size());
  FRegistry.push_back(std::move(El));
  FTreeOrderValid = false;
  return FRegistry.back().get();
}

void TTesseloDocument::CompactRegistry() const {
  if (FRegistryHoles == 0) return;
  std::erase_if(FRegistry, [](const auto& e) { return !e; });
  for (size_t i = 0; i < FRegistry.size(); ++i) FRegistry[i]->FRegistryIndex = uint32_t(i);
  FRegistryHoles = 0;
}

const std::vector<std::unique_ptr<TTesseloElement>>& TTesseloDocument::Registry() const {
  CompactRegistry();
  return FRegistry;
}

bool TTesseloDocument::IsRegistered(const TTesseloElement* El) const {
  const size_t i = El->FRegistryIndex;
  return i < FRegistry.size() && FRegistry[i].get() == El;
}

std::unique_ptr<TTesseloElement> TTesseloDocument::TakeFromRegistry(TTesseloElement* El) {
  if (!IsRegistered(El)) return nullptr;
  const size_t i = El->FRegistryIndex;
  ++FRegistryHoles;
  FTreeOrderValid = false;
  return std::move(FRegistry[i]);
}

void TTesseloDocument::ForgetElement(const TTesseloElement* El) {
  for (TTesseloElement** p : {&Hovered, &Pressed, &Focused, &SelStart, &SelEnd, &WordAnchor})
    if (*p == El) *p = nullptr;
  SelectedSet.erase(El);
  if (Root == El) Root = nullptr;
}

void TTesseloDocument::UnregisterElement(TTesseloElement* El) {
  if (!El) return;
  const TTesseloElementList children = El->Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) UnregisterElement(*it);
  ForgetElement(El);
  FTreeOrderValid = false;
  ReleaseElement(TakeFromRegistry(El));
}

TTesseloElement* TTesseloDocument::MakeAnonymousBox(TTesseloElement* Parent, const std::string& Style) {
  TTesseloElement* el = RegisterElement(TTesseloHtmlTag::CreateAnonymous(Parent, Style));
  FAnonymousBoxes.push_back(el);
  return el;
}

uint64_t TTesseloDocument::GetFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics) {
  if (Descr.Size == 0) {
    Metrics = TTesseloFontMetrics{};
    return 0;
  }
  for (size_t i = 0; i < FRecentFontCount; ++i)
    if (FRecentFonts[i].Descr.SameKey(Descr)) {
      Metrics = FRecentFonts[i].Item.Metrics;
      return FRecentFonts[i].Item.Font;
    }
  TTesseloFontItem item;
  if (const auto it = FontCache.find(Descr.Hash()); it != FontCache.end()) {
    item = it->second;
    Metrics = item.Metrics;
  } else {
    item.Font = AddFont(Descr, Metrics);
    item.Metrics = Metrics;
  }
  FRecentFonts[FNextRecentFont] = {Descr, item};
  FNextRecentFont = (FNextRecentFont + 1) % kRecentFonts;
  FRecentFontCount = std::max(FRecentFontCount, FNextRecentFont == 0 ? kRecentFonts : FNextRecentFont);
  return item.Font;
}

uint64_t TTesseloDocument::AddFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics) {
  const std::string key = Descr.Hash();
  if (FontCache.count(key)) return 0;
  TTesseloFontItem item;
  if (Container) item.Font = Container->CreateFont(Descr, this, item.Metrics);
  // A font that cannot be made (no host, or the host has none) still gives lines a height.
  if (item.Font == 0) item.Metrics = TTesseloFontMetrics::Fallback(Descr.Size);
  FontCache[key] = item;
  Metrics = item.Metrics;
  return item.Font;
}

float TTesseloDocument::ToPixels(const TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics,
                                 float Base) const {
  if (Length.IsPredefined()) return 0;
  // A calc() length is its pixel part plus its percentage of Base; its percentage must not be lost.
  if (Length.Units() == TTesseloCssUnits::cssUnitsPercentage || Length.Units() == TTesseloCssUnits::cssUnitsCalc)
    return Length.CalcPercent(Base);
  TTesseloUnitContext context;
  context.Container = Container;
  context.MediaFeatures = Media;
  context.RootFontSize = Root ? Root->Css().GetFontSize() : 16.0f;
  return LengthToPixels(Length, Metrics, context);
}

namespace {

size_t CssTextHash(const TTesseloCssText& Css) {
  const std::hash<std::string> hash;
  return TesseloHashMix(TesseloHashMix(hash(Css.Text), hash(Css.BaseUrl)), hash(Css.Media));
}

bool SameCssText(const TTesseloCssText& A, const TTesseloCssText& B) {
  return A.Text == B.Text && A.BaseUrl == B.BaseUrl && A.Media == B.Media;
}

}  // namespace

void TTesseloDocument::ClearCssTexts() {
  CssTexts.clear();
  FCssTextHashes.clear();
  FCssTextsByHash.clear();
  FLinkedSheets.clear();
  FLinkedSheetBytes = 0;
}

size_t TTesseloDocument::MoveCssTextToEnd(size_t At) {
  const size_t hash = FCssTextHashes[At];
  TTesseloCssText css = std::move(CssTexts[At]);
  // The earlier place stays as an empty entry, so that no other entry moves.
  CssTexts[At] = {};
  const size_t to = CssTexts.size();
  CssTexts.push_back(std::move(css));
  FCssTextHashes.push_back(hash);
  for (size_t& entry : FCssTextsByHash[hash])
    if (entry == At) entry = to;
  return to;
}

size_t TTesseloDocument::AddStyleSheet(std::string Text, std::string BaseUrl, std::string MediaText) {
  if (Text.empty()) return SIZE_MAX;
  TTesseloCssText css{std::move(Text), std::move(BaseUrl), std::move(MediaText)};
  const size_t hash = CssTextHash(css);
  for (const size_t at : FCssTextsByHash[hash])
    if (SameCssText(CssTexts[at], css)) return MoveCssTextToEnd(at);
  FCssTextsByHash[hash].push_back(CssTexts.size());
  FCssTextHashes.push_back(hash);
  CssTexts.push_back(std::move(css));
  return CssTexts.size() - 1;
}

bool TTesseloDocument::LinkStyleSheet(const std::string& Href, const std::string& MediaText) {
  std::string key = Href;
  key.push_back('\0');
  key += MediaText;
  const auto known = FLinkedSheets.find(key);
  if (known != FLinkedSheets.end() && !CssTexts[known->second].Text.empty()) {
    // The same sheet again: nothing is read or parsed again.
    known->second = MoveCssTextToEnd(known->second);
    return true;
  }
  if (!Container || FLinkedSheetBytes >= kCssMaxLinkedSheetBytes) return false;
  std::string text, baseUrl;
  Container->ImportCss(text, Href, baseUrl);
  FLinkedSheetBytes += int64_t(text.size());
  const size_t at = AddStyleSheet(std::move(text), std::move(baseUrl), MediaText);
  if (at == SIZE_MAX) return false;
  FLinkedSheets[std::move(key)] = at;
  return true;
}

bool TTesseloDocument::CheckMediaChanged() {
  if (!Container) return false;
  TTesseloMediaFeatures fresh;
  Container->GetMediaFeatures(fresh);
  return AuthorSheet->WouldMediaChange(Media, fresh) || MasterSheet->WouldMediaChange(Media, fresh) ||
         UserSheet->WouldMediaChange(Media, fresh);
}

bool TTesseloDocument::MatchLang(const std::string& Lang) const {
  if (Language.empty()) return false;
  if (TesseloEqualI(Language, Lang)) return true;
  if (Language.size() > Lang.size() && Language[Lang.size()] == '-' &&
      TesseloEqualI(std::string_view(Language).substr(0, Lang.size()), Lang))
    return true;
  return TesseloEqualI(Culture, Lang);
}

float TTesseloDocument::Render(float MaxWidth) {
  if (Root && FRenderTreeStale && !Rebuilding) {
    DropRenderTree();
    BuildRenderTree();
  }
  if (!Root || !FRootRender) return 0;
  ++LayoutEpoch;  // the layouts remembered by the containers are void from here
  TTesseloPosition viewport;
  if (Container) Container->GetViewport(viewport);
  TTesseloContainingBlockContext cb;
  cb.Init();
  cb.Width = TTesseloTypedPixel::Create(MaxWidth, TTesseloCbcValueType::cbcvAbsolute);
  cb.Height = TTesseloTypedPixel::Create(viewport.Height, TTesseloCbcValueType::cbcvAbsolute);
  const float result = FRootRender->Render(0, 0, cb, nullptr, false);
  if (FRootRender->FetchPositioned()) {
    FixedBoxes.clear();
    FRootRender->RenderPositioned(TTesseloRenderType::rtAll);
  }
  TTesseloSize size;
  FRootRender->CalcDocumentSize(size, 0, 0);
  FRootRender->CalcPaintExtents();
  Width = size.Width;
  Height = size.Height;
  return result;
}

void TTesseloDocument::Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip) {
  if (!Root || !FRootRender) return;
  BackgroundPixelsLeft = kTesseloMaxBackgroundPixelsPerPaint;
  Root->Draw(Hdc, X, Y, Clip, FRootRender.get());
  FRootRender->DrawStackingContext(Hdc, X, Y, Clip, true);
}

TTesseloElement* TTesseloDocument::GetElementById(const std::string& Id) const {
  const int32_t id = TesseloId(Id);
  for (const auto& el : Registry())
    if (el->GetId() == id) return el.get();
  return nullptr;
}

TTesseloElement* TTesseloDocument::FindAnchorTarget(const std::string& Name) const {
  if (TTesseloElement* el = GetElementById(Name)) return el;
  for (const auto& el : Registry())
    if (el->GetAttr("name", "") == Name) return el.get();
  return nullptr;
}

void TTesseloDocument::SetInnerHtml(TTesseloElement* El, const std::string& Html) {
  if (!El) return;
  El->ClearRecursive();
  if (!Html.empty()) {
    std::string context = El->GetTagName();
    if (context.empty()) context = "div";
    std::unique_ptr<TTesseloHtmlNode> tree = TesseloParseFragment(Html, context);
    std::vector<TTesseloElement*> top;
    for (const auto& node : tree->Children) BuildElements(*node, top, true, false);
    for (TTesseloElement* child : top) El->AppendChild(child);
  }
  Changed();
}

void TTesseloDocument::RemoveElement(TTesseloElement* El) {
  if (!El) return;
  if (TTesseloElement* parent = El->Parent()) parent->RemoveChild(El);
  // Nothing is left to lay out without the root.
  if (El == Root) DropRenderTree();
  UnregisterElement(El);
  Changed();
}

void TTesseloDocument::SetFocus(TTesseloElement* El) {
  if (El == Focused) return;
  std::vector<TTesseloPosition> redraw;
  if (TTesseloElement* old = Focused) {
    old->SetPseudoClass(tsid_focus, false);
    old->OnBlur();
    old->FindStylesChanges(redraw);
  }
  Focused = El;
  if (El) {
    El->SetPseudoClass(tsid_focus, true);
    El->OnFocus();
    El->FindStylesChanges(redraw);
  }
  UpdateRenderTree();
}

void TTesseloDocument::Changed() {
  if (!Rebuilding) Rebuild();
}

void TTesseloDocument::Rebuild() {
  if (!Root) return;
  struct TFlag {
    bool& F;
    explicit TFlag(bool& Flag) : F(Flag) { F = true; }
    ~TFlag() { F = false; }
  } rebuilding(Rebuilding);
  if (RestyleClassChanges()) {
    FClassChanges.clear();
    FOnlyClassesChanged = true;
    if (OnChange) OnChange(this);
    return;
  }
  FClassChanges.clear();
  DropRenderTree();
  // The pointer and keyboard state starts again, and with it the pseudo-classes it set:
  // the new render tree has no highlight and no focus ring, and typed text waits for a
  // field to be focused again.
  for (const auto& el : FRegistry)
    if (el)
      for (const int32_t cls : {tsid_hover, tsid_active, tsid_focus}) el->SetPseudoClass(cls, false);
  Hovered = Pressed = Focused = nullptr;
  ClearSelection();
  FTreeOrderValid = false;
  // Generated elements are made anew by the cascade. Collected first: unregistering leaves
  // holes in the registry, and each removal costs only the element's own subtree.
  std::vector<TTesseloElement*> generated;
  for (const auto& el : FRegistry) {
    if (!el) continue;
    const int32_t tag = el->GetTag();
    if (tag == tsid__tag_before || tag == tsid__tag_after) generated.push_back(el.get());
  }
  for (auto it = generated.rbegin(); it != generated.rend(); ++it) {
    TTesseloElement* el = *it;
    // A generated element inside another one's content went with its parent already.
    if (!IsRegistered(el)) continue;
    if (TTesseloElement* parent = el->Parent()) parent->RemoveChild(el);
    UnregisterElement(el);
  }
  CompactRegistry();
  for (const auto& el : FRegistry) {
    el->ClearUsedStyles();
    el->ResetStyle();
    el->ClearCounterValues();
  }
  CounterChangeBudget = kCssMaxCounterChangesPerBuild;
  AuthorSheet = std::make_shared<TTesseloStylesheet>();
  Declarations.Clear();
  ClearCssTexts();
  Root->SetPseudoClass(tsid_root, true);
  Root->ApplyStyleSheet(*MasterSheet);
  Root->ParseAttributes();
  for (const TTesseloCssText& css : CssTexts) {
    std::unique_ptr<TTesseloMediaQueryListList> media;
    if (!css.Media.empty())
      if (std::shared_ptr<TTesseloMediaQueryList> list = TTesseloMediaQueryList::ParseFromString(css.Media)) {
        media = std::make_unique<TTesseloMediaQueryListList>();
        media->Add(std::move(list));
      }
    if (!css.Text.empty()) AuthorSheet->ParseCssStylesheet(css.Text, css.BaseUrl, DocumentMode, std::move(media), true);
  }
  AuthorSheet->SortSelectors();
  if (Container) Container->GetMediaFeatures(Media);
  MasterSheet->ApplyMediaFeatures(Media);
  AuthorSheet->ApplyMediaFeatures(Media);
  UserSheet->ApplyMediaFeatures(Media);
  Root->ApplyStyleSheet(*AuthorSheet);
  Root->ApplyStyleSheet(*UserSheet);
  Root->ComputeStyles(true);
  BuildRenderTree();
  FClassChanges.clear();
  FOnlyClassesChanged = true;
  if (OnChange) OnChange(this);
}

void TTesseloDocument::ClassesChanged(TTesseloElement* El, std::vector<int32_t> Old, std::vector<int32_t> New) {
  if (MatchMemo.Size() > 0) MatchMemo.Clear();
  // Before the first build (the parser setting classes) there is nothing to restyle.
  if (FOnlyClassesChanged) FClassChanges.push_back({El, std::move(Old), std::move(New)});
}

namespace {

// Where the rules naming some changed classes can reach from the element whose classes
// changed: the element itself (and what inherits from it), its descendants of some types,
// or anything (a rule the restyle does not follow: sibling combinators, classes inside
// :is()/:not()/:has(), the class attribute selected as an attribute, generated content,
// counters).
struct TClassReach {
  bool Self = false;
  bool AllDescendants = false;
  std::vector<int32_t> DescendantTags;
  bool Everything = false;
};

bool Changed(const std::vector<int32_t>& Classes, int32_t Name) {
  return std::binary_search(Classes.begin(), Classes.end(), Name);
}

int32_t ClassAttributeId() {
  static const int32_t id = TesseloId("class");
  return id;
}

bool ListNames(const TTesseloCssSelectorList& List, const std::vector<int32_t>& Classes);

// Whether anything in S names one of Classes (or the class attribute).
bool SelectorNames(const TTesseloCssSelector& S, const std::vector<int32_t>& Classes) {
  for (const TTesseloCssSelector* node = &S; node; node = node->Left.get())
    for (const auto& attr : node->Right->Attrs) {
      if (attr->Kind == kSelClass && Changed(Classes, attr->Name)) return true;
      if (attr->Kind == kSelAttribute && attr->Name == ClassAttributeId()) return true;
      if (attr->Selectors && ListNames(*attr->Selectors, Classes)) return true;
    }
  return false;
}

bool ListNames(const TTesseloCssSelectorList& List, const std::vector<int32_t>& Classes) {
  for (const auto& s : List)
    if (SelectorNames(*s, Classes)) return true;
  return false;
}

bool HasPseudoElement(const TTesseloCompoundSelector& C) {
  for (const auto& attr : C.Attrs)
    if (attr->Kind == kSelPseudoElement) return true;
  return false;
}

void AddReach(const TTesseloCssSelector& S, const std::vector<int32_t>& Classes, TClassReach& Reach) {
  bool siblings = false;  // a sibling combinator between the subject and the compound at hand
  bool subject = true;
  for (const TTesseloCssSelector* node = &S; node; node = node->Left.get(), subject = false) {
    bool named = false;
    for (const auto& attr : node->Right->Attrs) {
      if (attr->Kind == kSelClass && Changed(Classes, attr->Name)) {
        named = true;
      } else if ((attr->Kind == kSelAttribute && attr->Name == ClassAttributeId()) ||
                 (attr->Selectors && ListNames(*attr->Selectors, Classes))) {
        Reach.Everything = true;
        return;
      }
    }
    if (named) {
      const TTesseloStyle& style = *S.Style;
      if (siblings || HasPseudoElement(*S.Right) ||
          style.GetProperty(tsid_counter_reset).Kind != TTesseloPropertyValueKind::pvkInvalid ||
          style.GetProperty(tsid_counter_increment).Kind != TTesseloPropertyValueKind::pvkInvalid) {
        Reach.Everything = true;
        return;
      }
      if (subject)
        Reach.Self = true;
      else if (S.Right->Tag == TesseloStarId)
        Reach.AllDescendants = true;
      else
        Reach.DescendantTags.push_back(S.Right->Tag);
    }
    if (node->Left && (node->Combinator == '+' || node->Combinator == '~')) siblings = true;
  }
}

}  // namespace

bool TTesseloDocument::RestyleClassChanges() {
  if (!FOnlyClassesChanged || FClassChanges.empty() || FRenderTreeStale || DocumentMode == 1 || !FRootRender)
    return false;
  if (CheckMediaChanged()) return false;
  // A full build forgets the pointer and keyboard state, which selectors may depend on, and
  // makes generated content anew: only a page without either takes the short way.
  for (const auto& el : FRegistry) {
    if (!el) continue;
    const int32_t tag = el->GetTag();
    if (tag == tsid__tag_before || tag == tsid__tag_after) return false;
    for (const int32_t cls : {tsid_hover, tsid_active, tsid_focus})
      if (el->SetPseudoClass(cls, false)) return false;
  }
  Hovered = Pressed = Focused = nullptr;
  // The elements whose subtrees are matched and computed again.
  std::vector<TTesseloElement*> targets;
  for (const TClassChange& change : FClassChanges) {
    if (!IsRegistered(change.El)) return false;
    std::vector<int32_t> classes;
    std::set_symmetric_difference(change.Old.begin(), change.Old.end(), change.New.begin(), change.New.end(),
                                  std::back_inserter(classes));
    if (classes.empty()) continue;
    TClassReach reach;
    for (const TTesseloStylesheet* sheet : {MasterSheet.get(), AuthorSheet.get(), UserSheet.get()})
      for (const auto& s : sheet->Selectors) {
        AddReach(*s, classes, reach);
        if (reach.Everything) return false;
      }
    if (reach.Self || reach.AllDescendants) {
      targets.push_back(change.El);
      continue;
    }
    if (reach.DescendantTags.empty()) continue;
    std::sort(reach.DescendantTags.begin(), reach.DescendantTags.end());
    std::vector<TTesseloElement*> stack(change.El->Children().begin(), change.El->Children().end());
    while (!stack.empty()) {
      TTesseloElement* el = stack.back();
      stack.pop_back();
      if (std::binary_search(reach.DescendantTags.begin(), reach.DescendantTags.end(), el->GetTag())) {
        targets.push_back(el);
        continue;  // its subtree is restyled with it
      }
      stack.insert(stack.end(), el->Children().begin(), el->Children().end());
    }
  }
  // Restyled once each: a target inside another's subtree goes with it.
  const std::unordered_set<const TTesseloElement*> marked(targets.begin(), targets.end());
  std::unordered_set<const TTesseloElement*> done;
  DropRenderTree();
  ClearSelection();
  FTreeOrderValid = false;
  {
    TTesseloMatchScope scope(this);
    for (TTesseloElement* el : targets) {
      bool inner = false;
      for (const TTesseloElement* p = el->Parent(); p && !inner; p = p->Parent()) inner = marked.contains(p);
      if (inner || !done.insert(el).second) continue;
      el->RefreshStyles();
      el->ComputeStyles(true);
    }
  }
  BuildRenderTree();
  return true;
}

void TTesseloDocument::GeneratedContentChanged() {
  if (FRootRender && !Rebuilding) FRenderTreeStale = true;
}

void TTesseloDocument::UpdateRenderTree() {
  if (!FRenderTreeStale || Rebuilding) return;
  DropRenderTree();
  BuildRenderTree();
  FTreeOrderValid = false;
  // The view lays the page out again.
  if (OnChange) OnChange(this);
}

void TTesseloDocument::BuildRenderTree() {
  FRenderTreeStale = false;
  if (!Root) return;
  FRootRender = Root->CreateRenderItem(nullptr);
  FixTablesLayout();
  // The table boxes listed for FixTablesLayout may be replaced by Init.
  Tabular.clear();
  FRootRender = TesseloInitRenderItem(std::move(FRootRender));
}

void TTesseloDocument::DropRenderTree() {
  for (const auto& el : FRegistry)
    if (el) el->ClearRenders();
  FRootRender.reset();
  FRenderTreeStale = false;
  FixedBoxes.clear();
  Tabular.clear();
  // Nothing points at what was kept for the render tree, or at its anonymous boxes, any more
  // (bar a dispatch in progress, which frees them when it returns).
  std::vector<std::unique_ptr<TTesseloElement>> ended = std::move(FKeptForRenderTree);
  FKeptForRenderTree.clear();
  for (TTesseloElement* el : FAnonymousBoxes)
    if (std::unique_ptr<TTesseloElement> owned = TakeFromRegistry(el)) ended.push_back(std::move(owned));
  FAnonymousBoxes.clear();
  for (auto& el : ended) {
    ForgetElement(el.get());
    ReleaseElement(std::move(el));
  }
}

namespace {

uint8_t DisplayOf(const TTesseloRenderItem* Item) { return Item->GetElement()->GetDisplay(); }

bool Fits(uint8_t Display, uint8_t Wanted) {
  if (Display == Wanted) return true;
  return Wanted == kDisplayTableRowGroup &&
         (Display == kDisplayTableHeaderGroup || Display == kDisplayTableFooterGroup);
}

bool IsSkip(const TTesseloRenderItem* Item) { return Item->GetElement()->IsTableSkip(); }

bool IsRowGroup(uint8_t Display) {
  return Display == kDisplayTableRowGroup || Display == kDisplayTableHeaderGroup ||
         Display == kDisplayTableFooterGroup;
}

}  // namespace

std::unique_ptr<TTesseloRenderItem> TTesseloDocument::MakeTableWrapper(TTesseloRenderItem* Parent, const char* Name) {
  TTesseloElement* el = MakeAnonymousBox(Parent->GetElement(), std::string("display:") + Name);
  std::unique_ptr<TTesseloRenderItem> wrapper;
  switch (el->GetDisplay()) {
    case kDisplayTableCell:
      el->SetTagName("table_cell");
      wrapper = std::make_unique<TTesseloRenderBlock>(el);
      break;
    case kDisplayTable:
    case kDisplayInlineTable: wrapper = std::make_unique<TTesseloRenderTable>(el); break;
    case kDisplayTableRow: wrapper = std::make_unique<TTesseloRenderTableRow>(el); break;
    default: wrapper = std::make_unique<TTesseloRenderTablePart>(el); break;
  }
  AddTabular(wrapper.get());
  return wrapper;
}

void TTesseloDocument::WrapRuns(TTesseloRenderItem* Box, const std::vector<size_t>& RunOf, size_t Runs,
                                const char* Name) {
  // The children are rebuilt in one pass: each wrapper stands where its run's first item
  // stood and takes the run's items in order, everything else keeps its order. Wrapping one
  // run at a time would shift the rest of a long list once per run.
  std::vector<std::unique_ptr<TTesseloRenderItem>> wrappers;
  wrappers.reserve(Runs);
  for (size_t r = 0; r < Runs; ++r) wrappers.push_back(MakeTableWrapper(Box, Name));
  TTesseloOwnedRenderItems children = Box->TakeChildren(0, RunOf.size());
  std::vector<TTesseloRenderItem*> placed(Runs, nullptr);
  for (size_t i = 0; i < children.size(); ++i) {
    const size_t r = RunOf[i];
    if (r == kNoRun) {
      Box->AddChild(std::move(children[i]));
      continue;
    }
    if (!placed[r]) placed[r] = Box->AddChild(std::move(wrappers[r]));
    placed[r]->AddChild(std::move(children[i]));
  }
}

void TTesseloDocument::WrapTableRuns(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name) {
  // A run holds the children between two fitting ones, less the captions and column boxes
  // of a table, which stay where they are (after the wrapper); so the run is a list of
  // positions, not a range.
  const TTesseloRenderItemList list = Box->GetChildren();
  const size_t count = list.size();
  std::vector<size_t> runOf(count, kNoRun);
  size_t runs = 0;
  bool open = false;
  for (size_t i = 0; i < count; ++i) {
    TTesseloRenderItem* child = list[i];
    const uint8_t display = DisplayOf(child);
    if (Fits(display, Wanted)) {
      open = false;
    } else if ((!IsSkip(child) || open) &&
               !(Wanted == kDisplayTableRowGroup &&
                 (display == kDisplayTableCaption || display == kDisplayTableColumnGroup ||
                  display == kDisplayTableColumn))) {
      if (!open) ++runs;
      open = true;
      runOf[i] = runs - 1;
    }
  }
  if (runs > 0) WrapRuns(Box, runOf, runs, Name);
}

void TTesseloDocument::EnsureTableParent(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name) {
  TTesseloRenderItem* parent = Box->GetParentItem();
  if (!parent || Fits(DisplayOf(parent), Wanted)) return;
  // Every run of Box's display among its siblings gets its parent at once: each run holds the
  // consecutive siblings of that display with the skip items among and around them. Box's
  // like siblings would each ask for the same, and one pass over the list serves them all.
  const TTesseloRenderItemList list = parent->GetChildren();
  const size_t count = list.size();
  const uint8_t own = DisplayOf(Box);
  // Header, body and footer row groups standing together go into one table.
  const auto like = [&](const TTesseloRenderItem* Item) {
    const uint8_t display = DisplayOf(Item);
    return display == own || (Wanted == kDisplayTable && IsRowGroup(display) && IsRowGroup(own));
  };
  std::vector<size_t> runOf(count, kNoRun);
  size_t runs = 0;
  bool listed = false;
  for (size_t i = 0; i < count;) {
    size_t end = i;
    bool any = false;
    while (end < count && (IsSkip(list[end]) || like(list[end]))) {
      any = any || like(list[end]);
      listed = listed || list[end] == Box;
      ++end;
    }
    if (any) {
      for (size_t k = i; k < end; ++k) runOf[k] = runs;
      ++runs;
    }
    i = end > i ? end : i + 1;
  }
  if (listed && runs > 0) WrapRuns(parent, runOf, runs, Name);
}

void TTesseloDocument::FixTablesLayout() {
  // The missing parts are made in CSS's order, each step over every table part before the
  // next: first the misfit children of tables, row groups and rows are wrapped, then cells
  // get rows, rows get row groups and row groups get tables. So parts standing together share
  // one table whatever their order (a row then a cell, a row group then a row). Boxes made on
  // the way join Tabular, so the steps after see them.
  for (size_t i = 0; i < Tabular.size(); ++i) {
    TTesseloRenderItem* box = Tabular[i];
    switch (DisplayOf(box)) {
      case kDisplayTable:
      case kDisplayInlineTable: WrapTableRuns(box, kDisplayTableRowGroup, "table-row-group"); break;
      case kDisplayTableHeaderGroup:
      case kDisplayTableFooterGroup:
      case kDisplayTableRowGroup: WrapTableRuns(box, kDisplayTableRow, "table-row"); break;
      case kDisplayTableRow: WrapTableRuns(box, kDisplayTableCell, "table-cell"); break;
      default: break;
    }
  }
  for (size_t i = 0; i < Tabular.size(); ++i)
    if (DisplayOf(Tabular[i]) == kDisplayTableCell) EnsureTableParent(Tabular[i], kDisplayTableRow, "table-row");
  for (size_t i = 0; i < Tabular.size(); ++i)
    if (DisplayOf(Tabular[i]) == kDisplayTableRow)
      EnsureTableParent(Tabular[i], kDisplayTableRowGroup, "table-row-group");
  for (size_t i = 0; i < Tabular.size(); ++i) {
    TTesseloRenderItem* box = Tabular[i];
    if (!IsRowGroup(DisplayOf(box))) continue;
    const TTesseloRenderItem* parent = box->GetParentItem();
    if (parent && DisplayOf(parent) != kDisplayInlineTable) EnsureTableParent(box, kDisplayTable, "table");
  }
}

}  // namespace orv::tesselo
