// One parsed page: turns the HTML parser's node tree into typed elements kept in one owning
// registry, holds the master, author and user style sheets, runs the cascade from the
// root, creates the render tree, keeps the page's font cache and converts CSS lengths to
// pixels. CreateFromString frees a half-built document and rethrows on any exception; an
// empty page gives a document without root, styles or render tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.FontDescription.h"
#include "html/css/Tesselo.Stylesheet.h"
#include "html/css/Tesselo.Types.h"
#include "html/dom/Tesselo.Container.h"

namespace orv::tesselo {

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

// The built-in master style sheet.
[[nodiscard]] std::string_view TesseloMasterCss();

class TTesseloDocument {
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
  std::map<std::string, TTesseloFontItem> FontCache;
  std::vector<TTesseloCssText> CssTexts;
  std::unique_ptr<TTesseloStylesheet> AuthorSheet, MasterSheet, UserSheet;
  float Width = 0, Height = 0;
  std::vector<TTesseloPosition> FixedBoxes;
  TTesseloElement* Hovered = nullptr;
  TTesseloElement* Pressed = nullptr;
  TTesseloElement* Focused = nullptr;
  float PressX = 0, PressY = 0;  // document coordinates of the last button press
  TTesseloElement* SelectionStart = nullptr;
  TTesseloElement* SelectionEnd = nullptr;
  TTesseloElement* WordAnchor = nullptr;
  TTesseloMediaFeatures Media;
  std::string Language, Culture;
  uint8_t DocumentMode = 0;
  std::vector<TTesseloRenderItem*> Tabular;
  std::function<void(TTesseloDocument* Sender)> OnChange;

  [[nodiscard]] float GetHeight() const { return Height; }
  // Handle 0 and zeroed metrics for a description of size 0.
  uint64_t GetFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics);
  // 0 with Metrics untouched when the description is cached already.
  uint64_t AddFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics);
  [[nodiscard]] float ToPixels(const TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics, float Base) const;
  void AddStyleSheet(const std::string& Text, const std::string& BaseUrl, const std::string& MediaText);
  // Creates, names, attributes and registers an element; Attributes may be null.
  TTesseloElement* CreateElement(const std::string& TagName, const TTesseloAttributes* Attributes);
  [[nodiscard]] bool CheckMediaChanged();
  [[nodiscard]] bool MatchLang(const std::string& Lang) const;
  [[nodiscard]] TTesseloRenderItem* RootRender() const { return FRootRender.get(); }
  void AddFixedBox(const TTesseloPosition& Box) { FixedBoxes.push_back(Box); }
  void AddTabular(TTesseloRenderItem* Item) { Tabular.push_back(Item); }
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
  // Moves the keyboard focus to El (null: nowhere); the old and the new element are
  // restyled for :focus and hear OnBlur and OnFocus.
  void SetFocus(TTesseloElement* El);
  void Rebuild();
  bool Rebuilding = false;
  // Whether El lies in the text selection, with the selected byte range of its display text.
  // No selection exists until the document takes pointer input, so nothing is selected.
  bool IsSelectedPartial(const TTesseloElement* El, int32_t& StartPos, int32_t& EndPos) const;
  // The registry takes El over.
  void RegisterElement(std::unique_ptr<TTesseloElement> El);
  TTesseloElement* RegisterElement(TTesseloElement* El);
  // Frees El and its subtree, clearing every document pointer to them.
  void UnregisterElement(TTesseloElement* El);
  [[nodiscard]] const std::vector<std::unique_ptr<TTesseloElement>>& Registry() const { return FRegistry; }

 private:
  void BuildElements(const TTesseloHtmlNode& Node, std::vector<TTesseloElement*>& Target, bool Split, bool Create);
  TTesseloHtmlTag* MakeAnonymousTableBox(TTesseloElement* Parent, const char* Display);
  // Wraps each run of Box's children whose display does not fit Wanted into an anonymous box.
  void WrapTableRuns(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name);
  // Gives Box (and its like siblings) an anonymous parent of display Wanted when its parent is none.
  void EnsureTableParent(TTesseloRenderItem* Box, uint8_t Wanted, const char* Name);
  void BuildText(const std::string& Text, std::vector<TTesseloElement*>& Target, bool Split, bool WhiteSpace);

  std::unique_ptr<TTesseloRenderItem> FRootRender;
  // The anonymous table boxes made for the current render tree; a rebuild frees them.
  std::vector<TTesseloElement*> FAnonymousTableBoxes;
  std::vector<std::unique_ptr<TTesseloElement>> FRegistry;
};

}  // namespace orv::tesselo
