#include "html/dom/Tesselo.Document.h"

#include <algorithm>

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
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.LayoutMemo.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv {
std::string_view TesseloMasterCssResource();
}

namespace orv::tesselo {

std::string_view TesseloMasterCss() { return TesseloMasterCssResource(); }

TTesseloDocument::TTesseloDocument(TTesseloContainer* Container)
    : Container(Container),
      AuthorSheet(std::make_unique<TTesseloStylesheet>()),
      MasterSheet(std::make_unique<TTesseloStylesheet>()),
      UserSheet(std::make_unique<TTesseloStylesheet>()),
      CreateBeforeAfter(&TesseloCreateBeforeAfter) {}

TTesseloDocument::~TTesseloDocument() {
  Root = Hovered = Pressed = Focused = SelStart = SelEnd = WordAnchor = nullptr;
  SelectedSet.clear();
  FRootRender.reset();
  if (Container)
    for (const auto& [key, item] : FontCache) Container->DeleteFont(item.Font);
  // Elements refer to each other and to the sheets' selectors; free them first.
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
  if (!master.empty()) {
    doc->MasterSheet->ParseCssStylesheet(master, "", doc->DocumentMode, nullptr, true);
    doc->MasterSheet->SortSelectors();
  }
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
  for (const TTesseloCssText& css : doc->CssTexts) {
    std::unique_ptr<TTesseloMediaQueryListList> media;
    if (!css.Media.empty())
      if (std::shared_ptr<TTesseloMediaQueryList> list = TTesseloMediaQueryList::ParseFromString(css.Media)) {
        media = std::make_unique<TTesseloMediaQueryListList>();
        media->Add(std::move(list));
      }
    doc->AuthorSheet->ParseCssStylesheet(css.Text, css.BaseUrl, doc->DocumentMode, std::move(media), true);
  }
  doc->AuthorSheet->SortSelectors();
  doc->MasterSheet->ApplyMediaFeatures(doc->Media);
  doc->AuthorSheet->ApplyMediaFeatures(doc->Media);
  doc->UserSheet->ApplyMediaFeatures(doc->Media);
  root->ApplyStyleSheet(*doc->AuthorSheet);
  root->ApplyStyleSheet(*doc->UserSheet);
  root->ComputeStyles(true);
  doc->BuildRenderTree();
  return doc;
}

void TTesseloDocument::BuildText(const std::string& Text, std::vector<TTesseloElement*>& Target, bool Split,
                                 bool WhiteSpace) {
  const bool split = Container && (Split || WhiteSpace);
  if (!split) {
    TTesseloElement* el = WhiteSpace ? RegisterElement(new TTesseloElSpace(Text, this))
                                     : RegisterElement(new TTesseloElText(Text, this));
    Target.push_back(el);
    return;
  }
  Container->SplitText(Text, [&](const std::string& Piece, bool IsSpace) {
    TTesseloElement* el = IsSpace ? RegisterElement(new TTesseloElSpace(Piece, this))
                                  : RegisterElement(new TTesseloElText(Piece, this));
    Target.push_back(el);
  });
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
                                ? RegisterElement(new TTesseloElComment(this))
                                : RegisterElement(new TTesseloElCData(this));
      el->SetData(Node.Data);
      Target.push_back(el);
      return;
    }
    case TTesseloHtmlNodeType::ntDocument: return;
  }
}

template <class T>
static TTesseloElement* Make(TTesseloDocument* Doc) {
  return new T(Doc);
}

TTesseloElement* TTesseloDocument::CreateElement(const std::string& TagName, const TTesseloAttributes* Attributes) {
  TTesseloElement* el = Container ? Container->CreateElement(TagName, Attributes, this) : nullptr;
  if (!el) {
    using TMaker = TTesseloElement* (*)(TTesseloDocument*);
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
      if (kind == "text" || kind == "password" || kind.empty()) el = new TTesseloElTextInput(this);
      else if (kind == "checkbox") el = new TTesseloElCheckbox(this);
      else if (kind == "radio") el = new TTesseloElRadio(this);
      else if (kind == "submit" || kind == "reset" || kind == "button") el = new TTesseloElInputButton(this);
    } else if (TagName == "textarea") {
      el = new TTesseloElTextArea(this);
    }
    if (!el) el = it != kClasses.end() ? it->second(this) : new TTesseloHtmlTag(this);
  }
  el->SetTagName(TagName);
  if (Attributes)
    for (const auto& [name, value] : *Attributes) el->SetAttr(name, value);
  return RegisterElement(el);
}

TTesseloElement* TTesseloDocument::RegisterElement(TTesseloElement* El) {
  FRegistry.emplace_back(El);
  FTreeOrderValid = false;
  return El;
}

void TTesseloDocument::RegisterElement(std::unique_ptr<TTesseloElement> El) {
  FRegistry.push_back(std::move(El));
  FTreeOrderValid = false;
}

void TTesseloDocument::UnregisterElement(TTesseloElement* El) {
  if (!El) return;
  const TTesseloElementList children = El->Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) UnregisterElement(*it);
  for (TTesseloElement** p : {&Hovered, &Pressed, &Focused, &SelStart, &SelEnd, &WordAnchor})
    if (*p == El) *p = nullptr;
  SelectedSet.erase(El);
  if (Root == El) Root = nullptr;
  FTreeOrderValid = false;
  const auto it = std::find_if(FRegistry.begin(), FRegistry.end(), [El](const auto& e) { return e.get() == El; });
  if (it == FRegistry.end()) return;
  std::unique_ptr<TTesseloElement> owned = std::move(*it);
  FRegistry.erase(it);
  ReleaseElement(std::move(owned));
}

uint64_t TTesseloDocument::GetFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics) {
  if (Descr.Size == 0) {
    Metrics = TTesseloFontMetrics{};
    return 0;
  }
  const auto it = FontCache.find(Descr.Hash());
  if (it != FontCache.end()) {
    Metrics = it->second.Metrics;
    return it->second.Font;
  }
  return AddFont(Descr, Metrics);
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

void TTesseloDocument::AddStyleSheet(const std::string& Text, const std::string& BaseUrl,
                                     const std::string& MediaText) {
  if (!Text.empty()) CssTexts.push_back({Text, BaseUrl, MediaText});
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
  if (!Root || !FRootRender) return 0;
  ++TesseloLayoutEpoch;  // the layouts remembered by the containers are void from here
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
  Root->Draw(Hdc, X, Y, Clip, FRootRender.get());
  FRootRender->DrawStackingContext(Hdc, X, Y, Clip, true);
}

TTesseloElement* TTesseloDocument::GetElementById(const std::string& Id) const {
  const int32_t id = TesseloId(Id);
  for (const auto& el : FRegistry)
    if (el->GetId() == id) return el.get();
  return nullptr;
}

TTesseloElement* TTesseloDocument::FindAnchorTarget(const std::string& Name) const {
  if (TTesseloElement* el = GetElementById(Name)) return el;
  for (const auto& el : FRegistry)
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
  if (El == Root) {
    // The render tree refers to the elements about to be freed, and nothing is left to lay out.
    FRootRender.reset();
    Tabular.clear();
  }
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
  ReleaseRenderTree();
  // The pointer and keyboard state starts again, and with it the pseudo-classes it set:
  // the new render tree has no highlight and no focus ring, and typed text waits for a
  // field to be focused again.
  for (const auto& el : FRegistry)
    for (const int32_t cls : {tsid_hover, tsid_active, tsid_focus}) el->SetPseudoClass(cls, false);
  Hovered = Pressed = Focused = nullptr;
  ClearSelection();
  FTreeOrderValid = false;
  for (size_t i = FRegistry.size(); i-- > 0;) {
    if (i >= FRegistry.size()) continue;
    TTesseloElement* el = FRegistry[i].get();
    const int32_t tag = el->GetTag();
    if (tag == tsid__tag_before || tag == tsid__tag_after) {
      if (TTesseloElement* parent = el->Parent()) parent->RemoveChild(el);
      UnregisterElement(el);
    }
  }
  for (const auto& el : FRegistry) {
    el->ClearUsedStyles();
    el->ResetStyle();
    el->ClearCounterValues();
  }
  AuthorSheet = std::make_unique<TTesseloStylesheet>();
  CssTexts.clear();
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
    AuthorSheet->ParseCssStylesheet(css.Text, css.BaseUrl, DocumentMode, std::move(media), true);
  }
  AuthorSheet->SortSelectors();
  if (Container) Container->GetMediaFeatures(Media);
  MasterSheet->ApplyMediaFeatures(Media);
  AuthorSheet->ApplyMediaFeatures(Media);
  UserSheet->ApplyMediaFeatures(Media);
  Root->ApplyStyleSheet(*AuthorSheet);
  Root->ApplyStyleSheet(*UserSheet);
  Root->ComputeStyles(true);
  FRenderTreeStale = false;
  BuildRenderTree();
  if (OnChange) OnChange(this);
}

void TTesseloDocument::BuildRenderTree() {
  if (!Root) return;
  FRootRender.reset(Root->CreateRenderItem(nullptr));
  FixTablesLayout();
  if (FRootRender) {
    TTesseloRenderItem* replacement = FRootRender->Init();
    if (replacement != FRootRender.get()) FRootRender.reset(replacement);
  }
}

void TTesseloDocument::ReleaseRenderTree() {
  for (const auto& el : FRegistry) el->ClearRenders();
  FRootRender.reset();
  FixedBoxes.clear();
  Tabular.clear();
  // Anonymous boxes (table boxes and cells, blocks around inline runs) are nobody's child
  // and have no children of their own: freed here and made anew with the next tree.
  std::vector<TTesseloElement*> anonymous;
  for (const auto& el : FRegistry)
    if (const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el.get()); tag && tag->IsAnonymous())
      anonymous.push_back(el.get());
  if (anonymous.empty()) return;
  const std::unordered_set<const TTesseloElement*> doomed(anonymous.begin(), anonymous.end());
  for (TTesseloElement** p : {&Hovered, &Pressed, &Focused, &SelStart, &SelEnd, &WordAnchor})
    if (doomed.count(*p)) *p = nullptr;
  FTreeOrderValid = false;
  std::vector<std::unique_ptr<TTesseloElement>> kept;
  kept.reserve(FRegistry.size() - anonymous.size());
  for (auto& el : FRegistry)
    if (doomed.count(el.get()))
      ReleaseElement(std::move(el));
    else
      kept.push_back(std::move(el));
  FRegistry = std::move(kept);
}

void TTesseloDocument::GeneratedContentChanged() {
  if (FRootRender && !Rebuilding) FRenderTreeStale = true;
}

void TTesseloDocument::UpdateRenderTree() {
  if (!FRenderTreeStale || Rebuilding) return;
  FRenderTreeStale = false;
  ReleaseRenderTree();
  BuildRenderTree();
  FTreeOrderValid = false;
  // The view lays the page out again.
  if (OnChange) OnChange(this);
}

namespace {

uint8_t DisplayOf(const TTesseloRenderItem* Item) { return Item->GetElement()->GetDisplay(); }

bool Fits(uint8_t Display, uint8_t Wanted) {
  if (Display == Wanted) return true;
  return Wanted == kDisplayTableRowGroup &&
         (Display == kDisplayTableHeaderGroup || Display == kDisplayTableFooterGroup);
}

bool IsSkip(const TTesseloRenderItem* Item) { return Item->GetElement()->IsTableSkip(); }

}  // namespace

TTesseloHtmlTag* TTesseloDocument::MakeAnonymousTableBox(TTesseloElement* Parent, const char* Display) {
  std::unique_ptr<TTesseloHtmlTag> tag = TTesseloHtmlTag::CreateAnonymous(Parent, std::string("display:") + Display);
  TTesseloHtmlTag* el = tag.get();
  RegisterElement(std::move(tag));
  return el;
}

void TTesseloDocument::WrapTableRuns(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name) {
  // A run holds the children between two fitting ones, less the captions and column boxes
  // of a table, which stay where they are (after the wrapper); so the run is a list of boxes,
  // not a range.
  std::vector<TTesseloRenderItem*> run;
  size_t runFirst = 0;
  const auto wrap = [&] {
    TTesseloHtmlTag* el = MakeAnonymousTableBox(Box->GetElement(), Name);
    TTesseloRenderItem* wrapper = nullptr;
    const uint8_t display = el->GetDisplay();
    if (display == kDisplayTableCell) {
      el->SetTagName("table_cell");
      wrapper = new TTesseloRenderBlock(el);
    } else if (display == kDisplayTableRow) {
      wrapper = new TTesseloRenderTableRow(el);
    } else {
      wrapper = new TTesseloRenderTablePart(el);
    }
    for (TTesseloRenderItem* item : run) {
      const std::vector<TTesseloRenderItem*>& children = Box->GetChildren();
      const auto at = std::find(children.begin(), children.end(), item);
      Box->TakeChildren(static_cast<size_t>(at - children.begin()), 1);
      wrapper->AddChild(item);
    }
    run.clear();
    AddTabular(wrapper);
    Box->InsertChild(runFirst, wrapper);
    return std::min(runFirst, Box->GetChildren().size() - 1) + 1;
  };
  size_t i = 0;
  while (i < Box->GetChildren().size()) {
    TTesseloRenderItem* child = Box->GetChildren()[i];
    const uint8_t display = DisplayOf(child);
    if (Fits(display, Wanted)) {
      if (!run.empty()) {
        i = wrap();
        continue;
      }
    } else if ((!IsSkip(child) || !run.empty()) &&
               !(Wanted == kDisplayTableRowGroup &&
                 (display == kDisplayTableCaption || display == kDisplayTableColumnGroup ||
                  display == kDisplayTableColumn))) {
      if (run.empty()) runFirst = i;
      run.push_back(child);
    }
    ++i;
  }
  if (!run.empty()) wrap();
}

void TTesseloDocument::EnsureTableParent(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name) {
  TTesseloRenderItem* parent = Box->GetParentItem();
  if (!parent || Fits(DisplayOf(parent), Wanted)) return;
  const std::vector<TTesseloRenderItem*>& siblings = parent->GetChildren();
  const auto it = std::find(siblings.begin(), siblings.end(), Box);
  if (it == siblings.end()) return;
  const uint8_t own = DisplayOf(Box);
  const auto belongs = [&](const TTesseloRenderItem* Item) { return IsSkip(Item) || DisplayOf(Item) == own; };
  size_t first = static_cast<size_t>(it - siblings.begin());
  size_t last = first;
  while (first > 0 && belongs(siblings[first - 1])) --first;
  while (last + 1 < siblings.size() && belongs(siblings[last + 1])) ++last;
  TTesseloHtmlTag* el = MakeAnonymousTableBox(parent->GetElement(), Name);
  TTesseloRenderItem* box = nullptr;
  const uint8_t display = el->GetDisplay();
  if (display == kDisplayTable || display == kDisplayInlineTable)
    box = new TTesseloRenderTable(el);
  else if (display == kDisplayTableRow)
    box = new TTesseloRenderTableRow(el);
  else
    box = new TTesseloRenderTablePart(el);
  for (TTesseloRenderItem* item : parent->TakeChildren(first, last - first + 1)) box->AddChild(item);
  parent->InsertChild(first, box);
  AddTabular(box);
}

void TTesseloDocument::FixTablesLayout() {
  for (size_t i = 0; i < Tabular.size(); ++i) {
    TTesseloRenderItem* box = Tabular[i];
    switch (DisplayOf(box)) {
      case kDisplayTable:
      case kDisplayInlineTable: WrapTableRuns(box, kDisplayTableRowGroup, "table-row-group"); break;
      case kDisplayTableCell: EnsureTableParent(box, kDisplayTableRow, "table-row"); break;
      case kDisplayTableHeaderGroup:
      case kDisplayTableFooterGroup:
      case kDisplayTableRowGroup: {
        const TTesseloRenderItem* parent = box->GetParentItem();
        if (parent && DisplayOf(parent) != kDisplayInlineTable) EnsureTableParent(box, kDisplayTable, "table");
        WrapTableRuns(box, kDisplayTableRow, "table-row");
        break;
      }
      case kDisplayTableRow:
        EnsureTableParent(box, kDisplayTableRowGroup, "table-row-group");
        WrapTableRuns(box, kDisplayTableCell, "table-cell");
        break;
      default: break;
    }
  }
}

}  // namespace orv::tesselo
