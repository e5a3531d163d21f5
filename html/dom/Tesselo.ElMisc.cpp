/*
 * Turns the attributes of simple elements into style hints, or passes their values on to the
 * document and the container. Each attribute parser here, except the style element's, ends by
 * calling the base one. Title and style read their text while parsing attributes, so their
 * children must have been appended before that. Script copies a child's text at once, while style
 * holds on to its pieces until the sheet is built.
 */
#include "html/dom/Tesselo.ElMisc.h"

#include <algorithm>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

// An absent or empty align adds no hint, leaving the alignment to the other styles.
static void MapAlign(TTesseloHtmlTag& Tag) {
  const std::string align = Tag.GetAttr("align", "");
  if (!align.empty()) Tag.MapAlignToTextAlign(align);
}

void TTesseloElDiv::ParseAttributes() {
  MapAlign(*this);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElPara::ParseAttributes() {
  MapAlign(*this);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElFont::ParseAttributes() {
  const std::string color = GetAttr("color", "");
  if (!color.empty()) DeclaredStyle.AddHint(tsid_color, color);
  const std::string face = GetAttr("face", "");
  if (!face.empty()) DeclaredStyle.AddHint(tsid_font_family, face);
  const std::string size = GetAttr("size", "");
  if (!size.empty()) {
    int32_t n = 0;
    // INT32_MIN marks text that is no number, which then counts as 0 and gives the default size.
    // The clamp to 7 either way keeps the sum from overflowing.
    if (size[0] == '+' || size[0] == '-') {
      // "+2" is read as a signed number, relative to the default size 3.
      const int32_t v = StrToIntDef(size, INT32_MIN);
      n = 3 + (v == INT32_MIN ? 0 : std::clamp(v, -7, 7));
    } else {
      n = StrToIntDef(size, 3);
    }
    static constexpr const char* kSizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large"};
    // The clamp keeps the index within the six names. "+2" gives 5 and so "x-large", "-1" gives 2
    // and so "small", and a plain "7" ends up as 6, "xx-large".
    DeclaredStyle.AddHint(tsid_font_size, kSizes[std::clamp(n, 1, 6) - 1]);
  }
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElLink::ParseAttributes() {
  bool handled = false;
  const std::string href = GetAttr("href", "");
  TTesseloContainer* container = GetDocContainer();
  if (TesseloEqualI(GetAttr("rel", ""), "stylesheet") && !href.empty() && FDocument)
    handled = FDocument->LinkStyleSheet(href, GetAttr("media", ""));
  // The container hears of each link that the document did not take: another rel, an empty href,
  // or a sheet that LinkStyleSheet turned down.
  if (!handled && container) container->OnLinkElement(FDocument, this);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElTitle::ParseAttributes() {
  if (TTesseloContainer* container = GetDocContainer()) {
    std::string text;
    GetText(text);
    container->SetCaption(text);
  }
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElOl::ParseAttributes() {
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"1", "decimal"}, {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"}, {"I", "upper-roman"}};
  const std::string type = GetAttr("type", "");
  // The comparison is exact because case carries meaning here: "a" and "A" name different
  // numberings. An unknown type matches nothing and adds no hint.
  for (const auto& [attr, keyword] : kTypes)
    if (type == attr) DeclaredStyle.AddHint(tsid_list_style_type, keyword);
  MapAlign(*this);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElUl::ParseAttributes() {
  const std::string type = TesseloLowerCase(GetAttr("type", ""));
  if (type == "disc" || type == "circle" || type == "square")
    DeclaredStyle.AddHint(tsid_list_style_type, type);
  MapAlign(*this);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElHr::ParseAttributes() {
  const std::string color = GetAttr("color", "");
  const std::string size = GetAttr("size", "");
  const std::string width = GetAttr("width", "");
  // The default value tells a missing noshade from one written without a value.
  const bool noshade = GetAttr("noshade", "\x01") != "\x01";
  if (noshade || !color.empty()) DeclaredStyle.AddHint(tsid_border_style, "solid");
  if (!color.empty()) {
    DeclaredStyle.AddHint(tsid_border_color, color);
    DeclaredStyle.AddHint(tsid_background_color, color);
  }
  if (!size.empty()) {
    const int32_t n = StrToIntDef(size, -1);
    if (n > 0) {
      // The size covers the rule's top and bottom borders, so 2 is taken off the height: 10 gives
      // 8, while 1 and 2 both give 0. For size 1 with a solid border, the bottom border is dropped
      // too, or the rule would be two lines thick. Zero, negative or unreadable sizes add nothing.
      MapToPixelLengthProperty(tsid_height, std::to_string(std::max(0, n - 2)));
      if (n == 1 && (noshade || !color.empty())) MapToPixelLengthProperty(tsid_border_bottom_width, "0");
    }
  }
  if (!width.empty()) MapToDimensionProperty(tsid_width, width);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElBase::ParseAttributes() {
  const std::string href = GetAttr("href", "");
  // An empty href leaves the container's base address as it was.
  if (TTesseloContainer* container = GetDocContainer(); container && !href.empty()) container->SetBaseUrl(href);
  TTesseloHtmlTag::ParseAttributes();
}

// Only the text is taken; the child is not linked into the tree here. Text from later children is
// added to what is already there.
bool TTesseloElScript::AppendChild(TTesseloElement* Child) {
  if (Child) Child->GetText(ScriptText);
  return true;
}

int32_t TTesseloElScript::GetTag() const { return tsid_script; }

bool TTesseloElStyle::AppendChild(TTesseloElement* Child) {
  // Anything but a text node is refused, and the caller learns it from the false result.
  if (!Child || !Child->IsText()) return false;
  TextChildren.push_back(Child);
  return true;
}

void TTesseloElStyle::ClearRecursive() {
  // The list is moved out first, so TextChildren is already empty while the document unregisters
  // the pieces. The explicit clear is needed because a moved-from list has no guaranteed content.
  const TTesseloElementList pieces = std::move(TextChildren);
  TextChildren.clear();
  if (FDocument)
    for (TTesseloElement* piece : pieces) FDocument->UnregisterElement(piece);
}

int32_t TTesseloElStyle::GetTag() const { return tsid_style; }

// The inherited style computation is skipped altogether: the element is simply never displayed.
void TTesseloElStyle::ComputeStyles(bool) { SetDisplayNone(); }

void TTesseloElStyle::ParseAttributes() {
  std::string text;
  // The pieces are joined in order before the document sees them, so a rule split across two text
  // nodes is still read as one.
  for (const TTesseloElement* child : TextChildren) child->GetText(text);
  if (!text.empty() && FDocument) FDocument->AddStyleSheet(text, "", "");
}

// Scripts and comments make no box.
std::unique_ptr<TTesseloRenderItem> TTesseloElScript::CreateRenderItem(TTesseloRenderItem*) { return nullptr; }
std::unique_ptr<TTesseloRenderItem> TTesseloElComment::CreateRenderItem(TTesseloRenderItem*) { return nullptr; }

}  // namespace orv::tesselo
