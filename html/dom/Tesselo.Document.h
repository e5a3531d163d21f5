// One parsed page: turns the HTML parser's node tree into typed elements kept in one owning
// registry, holds the master, author and user style sheets, runs the cascade from the
// root, creates the render tree, keeps the page's font cache and converts CSS lengths to
// pixels. CreateFromString frees a half-built document and rethrows on any exception; an
// empty page gives a document without root, styles or render tree.
//
// Lifetime of elements and render items: the registry owns every element, the render tree
// owns its items, and render items point at elements. An element that is unregistered while
// a render tree exists (a restyle that replaces generated content, a page edit) is kept
// until that render tree is freed, so no render item ever points at a freed element; the
// anonymous boxes made for a render tree are freed with it. A restyle that replaced
// generated content marks the render tree stale: the pointer and focus handlers make a new
// one once their restyle is over, and Render makes one for any other restyle.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.FontDescription.h"
#include "html/css/Tesselo.Stylesheet.h"
#include "html/css/Tesselo.Types.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.MatchMemo.h"

namespace orv::tesselo {

class TTesseloCascadeShare;
class TTesseloDocument;
class TTesseloElement;
class TTesseloHtmlNode;
class TTesseloHtmlTag;
class TTesseloRenderItem;

struct TTesseloFontItem {
  uint64_t Font = 0;
  TTesseloFontMetrics Metrics;
};

struct TTesseloCssText {
  std::string Text;
  std::string BaseUrl;
  std::string Media;
};

enum class TTesseloFocusWrap : bool { No, Yes };

// Makes (and registers) the element of a generated ::before (IsBefore) or ::after.
using TTesseloCreateBeforeAfterFunc = TTesseloElement* (*)(TTesseloDocument* Document, bool IsBefore);
// Makes the box of an element's inline formatting context.
using TTesseloMakeInlineContextFunc = std::unique_ptr<TTesseloRenderItem> (*)(TTesseloElement* Element);

// The built-in master style sheet.
[[nodiscard]] std::string_view TesseloMasterCss();

class TTesseloDocument : public TTesseloFontSource {
 public:
  // Container is not owned and may be null.
  explicit TTesseloDocument(TTesseloContainer* Container);
  ~TTesseloDocument();
  TTesseloDocument(const TTesseloDocument&) = delete;
  TTesseloDocument& operator=(const TTesseloDocument&) = delete;

  // The whole pipeline: parse, build, sheets, cascade, computed style, render tree. An
  // empty MasterCss means the built-in master sheet.
  [[nodiscard]] static std::unique_ptr<TTesseloDocument> CreateFromString(std::string_view Html,
                                                                          TTesseloContainer* Container,
                                                                          std::string_view MasterCss,
                                                                          std::string_view UserCss);

  TTesseloElement* Root = nullptr;
  TTesseloContainer* Container;
  // The computed styles of the page's elements, each distinct one kept once.
  TTesseloStyleTable Styles;
  // The cascaded declarations the elements share.
  TTesseloDeclarationTable Declarations;
  std::map<std::string, TTesseloFontItem> FontCache;
  std::vector<TTesseloCssText> CssTexts;
  // The master sheet, and the author sheet CreateFromString makes, are parsed once per
  // thread, document mode and texts and shared by the documents made from the same texts; a
  // sheet with media-guarded rules, whose flags follow each document's media, is each
  // document's own, as is the author sheet Rebuild makes. Nothing may change a sheet after
  // it was parsed.
  std::shared_ptr<TTesseloStylesheet> AuthorSheet;
  std::shared_ptr<TTesseloStylesheet> MasterSheet;
  std::unique_ptr<TTesseloStylesheet> UserSheet;
  float Width = 0, Height = 0;
  std::vector<TTesseloPosition> FixedBoxes;
  TTesseloElement* Hovered = nullptr;
  TTesseloElement* Pressed = nullptr;
  TTesseloElement* Focused = nullptr;
  float PressX = 0, PressY = 0;
  // The text pieces where the selection starts and ends, in gesture order, with byte
  // offsets into their display texts and their positions in document order (-1: none).
  TTesseloElement* SelStart = nullptr;
  TTesseloElement* SelEnd = nullptr;
  int32_t SelStartOffset = 0, SelEndOffset = 0;
  int32_t SelStartIndex = -1, SelEndIndex = -1;
  bool Selecting = false;
  std::unordered_set<const TTesseloElement*> SelectedSet;
  // The piece a double click selected while a word-wise drag extends from it.
  TTesseloElement* WordAnchor = nullptr;
  TTesseloMediaFeatures Media;
  std::string Language, Culture;
  uint8_t DocumentMode = 0;
  // The table boxes of the render tree being made, until FixTablesLayout has completed them.
  std::vector<TTesseloRenderItem*> Tabular;
  std::function<void(TTesseloDocument* Sender)> OnChange;
  // The factory of the document's generated elements: those of the generated-content unit
  // from construction; null makes none.
  TTesseloCreateBeforeAfterFunc CreateBeforeAfter = nullptr;
  // What var() substitution may still add to this document's values (see
  // kCssMaxVarTokensPerDocument); builds, rebuilds and restyles all draw on it.
  int64_t VarTokenBudget = kCssMaxVarTokensPerDocument;
  // The counter changes this build may still make (see kCssMaxCounterChangesPerBuild); a
  // rebuild, which applies every counter again, starts afresh.
  int64_t CounterChangeBudget = kCssMaxCounterChangesPerBuild;
  // The pieces (words, spaces, images) of generated content the page holds now; none are
  // made past kMaxGeneratedPieces or the count of the page's other elements, the larger.
  int64_t GeneratedPieces = 0;
  [[nodiscard]] bool MayAddGeneratedPiece() const { return GeneratedPieces < std::max(kMaxGeneratedPieces, OwnElements()); }
  // The bytes of text those pieces hold, and how many more they may: kMaxGeneratedBytes, or
  // kMaxGeneratedBytesPerElement for each of the page's other elements when that is more.
  // Once a piece did not fit, none is made until pieces are given back.
  int64_t GeneratedBytes = 0;
  bool GeneratedBytesSpent = false;
  [[nodiscard]] int64_t GeneratedBytesLeft() const {
    if (GeneratedBytesSpent) return 0;
    return std::max(kMaxGeneratedBytes, kMaxGeneratedBytesPerElement * OwnElements()) - GeneratedBytes;
  }
  void GiveBackGeneratedBytes(int64_t Bytes) {
    GeneratedBytes -= Bytes;
    if (Bytes > 0) GeneratedBytesSpent = false;
  }
  // The class of the boxes of inline formatting contexts: the layout's from construction;
  // null makes plain blocks instead.
  TTesseloMakeInlineContextFunc RenderInlineContextClass = nullptr;
  // Advanced by every layout of the document: the layouts its containers remembered from an
  // older one are void.
  uint64_t LayoutEpoch = 0;
  // The pixels that picture and gradient background layers may still cover in the paint
  // under way (see kTesseloMaxBackgroundPixelsPerPaint).
  int64_t BackgroundPixelsLeft = kTesseloMaxBackgroundPixelsPerPaint;
  // The record of one pass of a sheet's cascade over the whole tree while it runs (null
  // otherwise): elements alike in everything the sheet's rules read share what they match.
  TTesseloCascadeShare* CascadeShare = nullptr;
  // What selector matching found while a match scope is open (see TTesseloMatchScope), and
  // how many scopes are open.
  TTesseloMatchMemo MatchMemo;
  int32_t MatchScopes = 0;
  // The memo while a scope is open, else null (each match then starts afresh).
  [[nodiscard]] TTesseloMatchMemo* ActiveMatchMemo() { return MatchScopes > 0 ? &MatchMemo : nullptr; }
  // Forgets what matching found: the tree, an attribute or an element's state changed.
  void MatchInputsChanged() {
    if (MatchMemo.Size() > 0) MatchMemo.Clear();
    FOnlyClassesChanged = false;
  }
  // The class attribute of El changed from Old to New: matching starts afresh, and the next
  // rebuild may restyle only what the rules naming the changed classes can reach.
  void ClassesChanged(TTesseloElement* El, std::vector<int32_t> Old, std::vector<int32_t> New);
  // A match of a whole selector is about to begin: a memo grown past its bound starts afresh
  // (never during a match, which relies on what it found so far).
  void BeforeMatch() {
    if (MatchMemo.Size() > TTesseloMatchMemo::kMaxResults) MatchMemo.Clear();
  }

  [[nodiscard]] float GetHeight() const { return Height; }
  // Handle 0 and zeroed metrics for a description of size 0.
  uint64_t GetFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics) override;
  // 0 with Metrics untouched when the description is cached already.
  uint64_t AddFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics);
  [[nodiscard]] float ToPixels(const TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics, float Base) const;
  // A style sheet of the page (a style element's text, a linked sheet) after those added
  // before. The same text with the same base address and media added again supersedes the
  // earlier copy, whose every rule it repeats later in the cascade: the text is parsed once.
  // Gives the entry's index in CssTexts (SIZE_MAX for an empty text).
  size_t AddStyleSheet(std::string Text, std::string BaseUrl, std::string MediaText);
  // The style sheet a link element names (Href, with its media), read through the container
  // once per build and address, within kCssMaxLinkedSheetBytes for all the page's links;
  // false when it gave no text.
  bool LinkStyleSheet(const std::string& Href, const std::string& MediaText);
  // Creates, names, attributes and registers an element; Attributes may be null.
  TTesseloElement* CreateElement(const std::string& TagName, const TTesseloAttributes* Attributes);
  // An anonymous box for the render tree being made, styled by Style, whose parent is Parent
  // (which does not list it): registered, and freed with that render tree.
  TTesseloElement* MakeAnonymousBox(TTesseloElement* Parent, const std::string& Style);
  // Whether generated content changed under the render tree since it was made (a restyle
  // outside the pointer and focus handlers, which make it again at once).
  [[nodiscard]] bool IsRenderTreeStale() const { return FRenderTreeStale; }
  [[nodiscard]] bool CheckMediaChanged();
  [[nodiscard]] bool MatchLang(const std::string& Lang) const;
  [[nodiscard]] TTesseloRenderItem* RootRender() const { return FRootRender.get(); }
  void AddFixedBox(const TTesseloPosition& Box) { FixedBoxes.push_back(Box); }
  void AddTabular(TTesseloRenderItem* Item) { Tabular.push_back(Item); }
  // Lays the page out at MaxWidth (making a new render tree first when it is stale).
  float Render(float MaxWidth);
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip);
  void FixTablesLayout();
  // The first registered element whose id matches (ASCII case ignored); null when none.
  [[nodiscard]] TTesseloElement* GetElementById(const std::string& Id) const;
  // The target of a link to "#Name": the element with that id, else the first with that name.
  [[nodiscard]] TTesseloElement* FindAnchorTarget(const std::string& Name) const;
  // Replaces El's children with Html parsed in El's context (div without a tag name).
  void SetInnerHtml(TTesseloElement* El, const std::string& Html);
  // Takes El out of the tree and frees it with its subtree.
  void RemoveElement(TTesseloElement* El);
  // Restyles the element tree and makes a new render tree (nothing while rebuilding).
  void Changed();
  void Rebuild();
  bool Rebuilding = false;
  // Told by a generated element whose content (or whether it has any) changed after its
  // cascade: a render tree made before no longer shows it.
  void GeneratedContentChanged();

  // ---- pointer, focus, keys and text selection. X, Y are document coordinates, ClientX and
  // ClientY the same point in the view. The Boolean results say whether the page must be
  // repainted (or, for the dispatches, whether the element used the event). An element that
  // a handler removes while an event is dispatched lives until the dispatch returns.
  bool OnMouseOver(float X, float Y, float ClientX, float ClientY, std::vector<TTesseloPosition>& RedrawBoxes);
  bool OnMouseLeave(std::vector<TTesseloPosition>& RedrawBoxes);
  bool OnLButtonDown(float X, float Y, float ClientX, float ClientY, std::vector<TTesseloPosition>& RedrawBoxes);
  bool OnLButtonUp(float X, float Y, float ClientX, float ClientY, std::vector<TTesseloPosition>& RedrawBoxes);
  // Moves the keyboard focus to El (null: nowhere); the old and the new element are
  // restyled for :focus and hear OnBlur and OnFocus.
  void SetFocus(TTesseloElement* El);
  [[nodiscard]] TTesseloElement* FocusedElement() const { return Focused; }
  // Moves the focus to the next (previous) focusable element in document order that is shown
  // (no display none on it or an ancestor, so nothing inside a closed details element), from the
  // last (first) one on to the first (last) with Wrap, else not at all; false when nothing
  // (further) is focusable.
  bool FocusNext(TTesseloFocusWrap Wrap = TTesseloFocusWrap::Yes);
  bool FocusPrev(TTesseloFocusWrap Wrap = TTesseloFocusWrap::Yes);
  // The focused text field's caret in document coordinates; false without one.
  bool GetFocusedCaretPos(float& X, float& Y, float& Height);
  bool DispatchKeyDown(uint16_t Key, uint32_t Shift);
  bool DispatchUTF8KeyPress(const std::string& Key);
  bool DispatchDblClick();
  bool DispatchMouseDrag(float X, float Y);
  bool DispatchMouseWheel(float X, float Y, int32_t Delta);
  // The document X of Item's content box: its and its ancestors' left positions less the
  // horizontal scroll of their scroll views.
  [[nodiscard]] float RenderAbsoluteX(const TTesseloRenderItem* Item) const;
  // The byte offset into El's display text nearest to the document X.
  [[nodiscard]] int32_t ComputeTextOffset(const TTesseloElement* El, float X) const;
  void SelectionStart(float X, float Y, float ClientX, float ClientY);
  bool SelectionMove(float X, float Y, float ClientX, float ClientY);
  bool SelectionMoveWord(float X, float Y, float ClientX, float ClientY);
  bool SelectWord(float X, float Y);
  void SelectionEnd() { Selecting = false; }
  void SelectAll();
  void ClearSelection();
  [[nodiscard]] bool HasSelection() const { return !SelectedSet.empty(); }
  // Whether El lies in the text selection, with the selected byte range of its display text.
  bool IsSelectedPartial(const TTesseloElement* El, int32_t& StartPos, int32_t& EndPos) const;
  void BuildSelectedElements();
  // The selected text in document order, a line feed between pieces of different blocks.
  [[nodiscard]] std::string GetSelectedText() const;
  // The position of El in document order (a walk of the tree from the root); -1 for an
  // element outside the tree, such as the text of a style element.
  [[nodiscard]] int32_t TreeIndex(const TTesseloElement* El) const;
  // Whether El was removed during the event being dispatched (it is freed afterwards).
  [[nodiscard]] bool IsReleased(const TTesseloElement* El) const { return FReleasedSet.count(El) != 0; }
  // Asked while a click bubbles, after each element the container's hook left unhandled:
  // true ends the chain (the host replaced the page under it). Empty: never.
  std::function<bool()> StopClickChain;
  // The registry takes El over.
  TTesseloElement* RegisterElement(std::unique_ptr<TTesseloElement> El);
  // Takes El and its subtree out of the registry and clears every document pointer to them;
  // they are freed at once, or, while the render tree or a dispatch may still point at
  // them, when that render tree is freed or the dispatch returns. Costs the size of the
  // subtree.
  void UnregisterElement(TTesseloElement* El);
  // Every registered element in creation order.
  [[nodiscard]] const std::vector<std::unique_ptr<TTesseloElement>>& Registry() const;

 private:
  void BuildElements(const TTesseloHtmlNode& Node, std::vector<TTesseloElement*>& Target, bool Split, bool Create);
  // An anonymous table box of display Name for the children of Parent, listed in Tabular.
  std::unique_ptr<TTesseloRenderItem> MakeTableWrapper(TTesseloRenderItem* Parent, const char* Name);
  // Wraps Box's children into Runs anonymous boxes of display Name: child i goes into wrapper
  // RunOf[i], or stays where it is for kNoRun.
  static constexpr size_t kNoRun = SIZE_MAX;
  void WrapRuns(TTesseloRenderItem* Box, const std::vector<size_t>& RunOf, size_t Runs, const char* Name);
  // Wraps each run of Box's children whose display does not fit Wanted into an anonymous box.
  void WrapTableRuns(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name);
  // Gives Box and its like siblings an anonymous parent of display Wanted when their parent
  // is none.
  void EnsureTableParent(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name);
  void BuildText(const std::string& Text, std::vector<TTesseloElement*>& Target, bool Split, bool WhiteSpace);
  // Makes the render tree from the styled elements: CreateRenderItem, FixTablesLayout, Init.
  void BuildRenderTree();
  // Frees the render tree, the anonymous boxes made for it and the elements kept for it.
  void DropRenderTree();
  // After a restyle: makes the render tree again when generated content changed under it.
  void UpdateRenderTree();
  // Clears every document pointer to El.
  void ForgetElement(const TTesseloElement* El);
  [[nodiscard]] bool IsRegistered(const TTesseloElement* El) const;
  // Takes El out of the registry (its slot is left empty until the registry is compacted).
  std::unique_ptr<TTesseloElement> TakeFromRegistry(TTesseloElement* El);
  void CompactRegistry() const;
  // Ends the life of an element taken out of the registry (see UnregisterElement).
  void ReleaseElement(std::unique_ptr<TTesseloElement> El);

  friend class TTesseloDispatchScope;
  // Frees what was removed during a dispatch once the outermost one returns.
  void EndDispatch();
  void NumberElements() const;
  [[nodiscard]] TTesseloElement* TextUnderPoint(float X, float Y, bool Nearest) const;

  // The registered elements that are no pieces of generated content.
  [[nodiscard]] int64_t OwnElements() const { return int64_t(FRegistry.size() - FRegistryHoles) - GeneratedPieces; }
  // CssTexts cleared, with what finds its entries again.
  void ClearCssTexts();
  // Moves entry At of CssTexts to the end (leaving an empty entry); gives its new index.
  size_t MoveCssTextToEnd(size_t At);

  std::unique_ptr<TTesseloRenderItem> FRootRender;
  // The entries of CssTexts by a hash of their texts, base addresses and media, and the
  // latest entry each linked address gave, with the bytes the links read or copied.
  std::vector<size_t> FCssTextHashes;
  std::unordered_map<size_t, std::vector<size_t>> FCssTextsByHash;
  std::unordered_map<std::string, size_t> FLinkedSheets;
  int64_t FLinkedSheetBytes = 0;
  // The fonts GetFont gave last, by description: most elements ask for the font of an element
  // styled just before them, and the cache's key is text made from every field of theirs.
  struct TRecentFont {
    TTesseloFontDescription Descr;
    TTesseloFontItem Item;
  };
  static constexpr size_t kRecentFonts = 4;
  std::array<TRecentFont, kRecentFonts> FRecentFonts;
  size_t FRecentFontCount = 0, FNextRecentFont = 0;
  // Set when generated content changed under a render tree made before (a ::before shown
  // only on hover): the tree is made again once the restyle is over.
  bool FRenderTreeStale = false;
  // Restyles after class changes alone, when every input of the last build but some elements'
  // classes is as it was; false when it could not (the full build then runs).
  bool RestyleClassChanges();
  struct TClassChange {
    TTesseloElement* El;
    std::vector<int32_t> Old, New;  // sorted class ids
  };
  std::vector<TClassChange> FClassChanges;
  // True from a finished build until anything other than a class attribute changes.
  bool FOnlyClassesChanged = false;
  // Elements unregistered while the render tree may point at them; freed with it.
  std::vector<std::unique_ptr<TTesseloElement>> FKeptForRenderTree;
  int32_t FDispatchDepth = 0;
  std::vector<std::unique_ptr<TTesseloElement>> FReleased;
  std::unordered_set<const TTesseloElement*> FReleasedSet;
  // Document order, made on demand after the registry or the tree changed.
  mutable std::vector<TTesseloElement*> FTreeOrder;
  mutable std::unordered_map<const TTesseloElement*, int32_t> FTreeIndex;
  mutable bool FTreeOrderValid = false;
  // The anonymous boxes made for the current render tree; freed with it.
  std::vector<TTesseloElement*> FAnonymousBoxes;
  // Slots of unregistered elements stay empty until the registry is next handed out or
  // grows, so that unregistering costs no search or shift of the list.
  mutable std::vector<std::unique_ptr<TTesseloElement>> FRegistry;
  mutable size_t FRegistryHoles = 0;
};

}  // namespace orv::tesselo
