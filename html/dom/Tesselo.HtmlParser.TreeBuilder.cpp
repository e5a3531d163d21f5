// The HTML tree builder: the standard's tree construction with scripting off (stack of open
// elements, active formatting elements, insertion modes, foreign content, fragments).
#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/Base.Strings.h"
#include "html/dom/Tesselo.HtmlParser.Chars.h"
#include "html/dom/Tesselo.HtmlParser.h"

namespace orv::tesselo {

using namespace htmlparser;
using enum TTesseloHtmlNodeType;
using enum TTesseloTokenKind;
using enum TTesseloLexState;
using enum TTesseloInsertionMode;

namespace {

using TNameList = std::initializer_list<std::string_view>;

// Linear search over a braced list of names. A call written with braces picks this overload,
// because a direct conversion to an initializer list ranks above building a TNameSet, so no table
// is allocated per call. It suits short lists written at the point of use.
inline bool In(std::string_view name, TNameList names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// A tag-name table, bucketed by length: a test compares only names of the right length,
// which keeps the scope walks over the stack of open elements cheap.
class TNameSet {
public:
  // The last bucket collects each name of 15 or more characters, shorter ones go to the bucket of
  // their exact length: "td" lands in bucket 2, "annotation-xml" in bucket 14. The set stores
  // views, not strings, so the names must outlive it; string literals do.
  TNameSet(TNameList names) {
    for (std::string_view n : names) FByLength[std::min(n.size(), FByLength.size() - 1)].push_back(n);
  }
  [[nodiscard]] bool Contains(std::string_view name) const {
    // The test must mirror the bucketing in the constructor. Names of 15 characters and up share
    // one bucket with mixed lengths, so they are compared in full there; below that the length is
    // a direct index, and an empty name simply finds bucket 0 empty.
    if (name.size() >= FByLength.size() - 1) {
      const auto& longNames = FByLength.back();
      return std::find(longNames.begin(), longNames.end(), name) != longNames.end();
    }
    for (std::string_view n : FByLength[name.size()])
      if (n == name) return true;
    return false;
  }

private:
  std::array<std::vector<std::string_view>, 16> FByLength;
};

inline bool In(std::string_view name, const TNameSet& names) { return names.Contains(name); }

// The names that end a walk in the general scope test: an element lying beyond one of them does
// not count as open. The table sets here are built during static initialization, so the parser
// must not run from another file's static initializer.
const TNameSet ScopeBoundaries = {"applet", "caption", "html",  "table", "td", "th",
                                    "marquee", "object", "template", "mi", "mo", "mn",
                                    "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"};
// Table scope stops at fewer names than general scope, so a search for "tr" or "td" passes through
// things like a button or an object inside the cell and is only halted by the nearest table,
// template or the root.
const TNameSet TableScopeBoundaries = {"html", "table", "template"};
// Elements whose end tag may be left out. GenerateImpliedEndTags pops these before a rule closes
// its own element, so "<ul><li>x</ul>" closes the li without an end tag of its own.
const TNameSet ImpliedEndTags = {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
// The wider list used when a template closes: table parts, the caption and head may also be left
// open inside it, and they have to go before the template itself is popped.
const TNameSet ImpliedEndTagsThoroughly = {"caption", "colgroup", "dd", "dt", "head", "li", "optgroup",
                                             "option", "p", "rb", "rp", "rt", "rtc", "tbody", "td",
                                             "tfoot", "th", "tr"};
const TNameSet FormattingTags = {"a", "b", "big", "code", "em", "font", "i",
                                   "nobr", "s", "small", "strike", "strong", "tt", "u"};
const TNameSet HeadingTags = {"h1", "h2", "h3", "h4", "h5", "h6"};
// Special elements act as barriers. AnyOtherEndTag gives up when it meets one, the li/dd/dt search
// stops at them apart from address, div and p, and AdoptionAgency takes the first one above the
// formatting element as its furthest block.
const TNameSet SpecialTags = {
    "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
    "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt",
    "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
    "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li",
    "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
    "object", "ol", "p", "param", "plaintext", "pre", "script", "search", "section", "select", "source",
    "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title",
    "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject",
    "desc"};
// While one of these is the current node, content that is not allowed there has to be placed
// outside the table. ShouldFosterParent combines this set with the FosterParenting flag; neither
// is enough alone.
const TNameSet FosterParentingTriggers = {"table", "tbody", "tfoot", "thead", "tr"};

// HTML start tags that end foreign content. Seeing one inside SVG or MathML pops the foreign
// elements and handles the tag again by the HTML rules, so "<svg><p>" puts the p beside the svg,
// not inside it.
const TNameSet BreakoutTags = {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div",
                                 "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head",
                                 "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
                                 "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                                 "table", "tt", "u", "ul", "var"};

struct TNamePair {
  std::string_view From;
  std::string_view To;
};

// Maps lowercase attribute names to the mixed-case spelling SVG defines, for instance "viewbox" to
// "viewBox". AdjustSvgAttributes compares exactly, so the left column must stay in lowercase and
// an attribute missing here keeps the name it came with.
constexpr TNamePair SvgAttributeNames[] = {
    {"attributename", "attributeName"}, {"attributetype", "attributeType"}, {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"}, {"calcmode", "calcMode"}, {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"}, {"edgemode", "edgeMode"}, {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"}, {"gradienttransform", "gradientTransform"}, {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"}, {"kernelunitlength", "kernelUnitLength"}, {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"}, {"keytimes", "keyTimes"}, {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"}, {"markerheight", "markerHeight"}, {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"}, {"maskcontentunits", "maskContentUnits"}, {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"}, {"pathlength", "pathLength"}, {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"}, {"patternunits", "patternUnits"}, {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"}, {"pointsatz", "pointsAtZ"}, {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"}, {"primitiveunits", "primitiveUnits"}, {"refx", "refX"},
    {"refy", "refY"}, {"repeatcount", "repeatCount"}, {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"}, {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"}, {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"}, {"startoffset", "startOffset"}, {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"}, {"surfacescale", "surfaceScale"}, {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"}, {"targetx", "targetX"}, {"targety", "targetY"},
    {"textlength", "textLength"}, {"viewbox", "viewBox"},
};

constexpr std::string_view QuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0",
    "-//ietf//dtd html 3.",
    "-//ietf//dtd html level",
    "-//ietf//dtd html strict",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer",
    "-//netscape comm. corp.//dtd",
    "-//o'reilly and associates//dtd html",
    "-//softquad software//dtd hotmetal pro",
    "-//softquad//dtd hotmetal pro",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//sun microsystems corp.//dtd hotjava",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html",
};

// True for an empty string too. FlushTextBuffer returns early on an empty buffer, so that case
// never produces a whitespace node there.
constexpr bool IsWhitespaceOnly(std::string_view s) {
  for (char c : s)
    if (!IsSpaceChar(uint8_t(c))) return false;
  return true;
}

// Returns 0 for standards mode, 1 for quirks and 2 for limited quirks. The tests run from the
// strongest to the weakest, and the first match decides. In this builder only the value 1 changes
// parsing, through the table start tag in InBodyStartTag.
uint8_t ComputeQuirksModeOf(std::string_view Name, std::string_view PublicId, std::string_view SystemId,
                            bool ForceQuirks, bool HasSystemId) {
  if (ForceQuirks || LowerCase(Name) != "html") return 1;
  const std::string pub = LowerCase(PublicId);
  const std::string sys = LowerCase(SystemId);
  auto startsWith = [&](std::string_view prefix) { return std::string_view(pub).starts_with(prefix); };
  for (std::string_view prefix : QuirksPublicPrefixes)
    if (startsWith(prefix)) return 1;
  // These identifiers count only as a whole, not as prefixes. As a prefix, "html" would catch
  // identifiers that merely begin with that word.
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" || pub == "-/w3c/dtd html 4.0 transitional/en" || pub == "html" ||
      sys == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
    return 1;
  if (startsWith("-//w3c//dtd xhtml 1.0 frameset//") || startsWith("-//w3c//dtd xhtml 1.0 transitional//")) return 2;
  // For the HTML 4.01 frameset and transitional identifiers the system identifier tips the
  // balance: the same public identifier gives 2 with one present and 1 without. The XHTML 1.0 pair
  // above gives 2 either way.
  if (startsWith("-//w3c//dtd html 4.01 frameset//") || startsWith("-//w3c//dtd html 4.01 transitional//"))
    return HasSystemId ? 2 : 1;
  return 0;
}

}  // namespace

// All parser state for one document. The raw pointers held here refer to nodes owned by the tree
// or by Removed, so a node must not be destroyed while the stack, the formatting list, HeadElement
// or FormElement still names it.
struct TTesseloTreeBuilder::TImpl {
  using TNode = TTesseloHtmlNode;

  explicit TImpl(std::string_view Html) : Tokenizer(Html), Document(std::make_unique<TNode>(ntDocument)) {}

  TTesseloTokenizer Tokenizer;
  std::unique_ptr<TNode> Document;
  TTesseloInsertionMode InsertionMode = imInitial;
  // Where imText and imInTableText return to. One field serves both because table text ends, and
  // control goes back to the saved mode, before the token that could open a text element is
  // handled.
  TTesseloInsertionMode OriginalInsertionMode = imInitial;
  // Index 0 is the html element once it exists and the back is the current node. An element can be
  // off the stack and still in the tree: popping closes an element, it does not remove it.
  std::vector<TNode*> OpenElements;
  // Formatting elements that later content may have to reopen, oldest first, with FormattingMarker
  // entries that fence off cells, captions and templates. A marker is a sentinel pointer, so test
  // IsFormattingMarker before reading an entry's fields.
  std::vector<TNode*> ActiveFormatting;
  // One mode for each open template, the innermost at the back. ResetInsertionMode reads the back
  // when its walk reaches a template, so pushes and pops have to stay in step with the templates
  // themselves.
  std::vector<TTesseloInsertionMode> TemplateModes;
  // Set when the head is inserted and kept after it closes. HandleAfterHead uses it to put late
  // head content back into the head, and ResetInsertionMode uses null to tell that no head has
  // been seen yet.
  TNode* HeadElement = nullptr;
  // The form that is open outside any template. While it is set, a further form start tag is
  // ignored unless a template is open, which is what prevents nested forms.
  TNode* FormElement = nullptr;
  // Set only for a fragment parse. It never joins the tree or the stack; AdjustedCurrentNode and
  // ResetInsertionMode substitute it for the root html element, so the rules behave as if parsing
  // had started inside it.
  std::unique_ptr<TNode> ContextElement;
  // A handler sets this to have the same token dispatched again, normally after changing the mode
  // or closing an element. Parse clears it before each dispatch, so it speaks for the latest
  // handler only.
  bool Reprocess = false;
  // Tells whether a frameset start tag may still replace the body. Content that would be lost,
  // such as visible text, an image or a table, turns it off, and nothing turns it on again.
  bool FramesetOk = true;
  bool SkipNextNewline = false;
  bool FosterParenting = false;
  // Characters met directly in a table structure, gathered until another kind of token arrives.
  // Whether they stay in the table depends on the whole run, so they cannot be placed one at a
  // time.
  std::string PendingTableText;
  bool PendingTableTextNonSpace = false;
  // Text not yet in the tree. Its destination is worked out at flush time from the current node
  // and the FosterParenting flag, so flush before either of them changes; neighbouring character
  // tokens then end up in one node.
  std::string TextBuffer;
  // Subtrees that left the document during the parse, kept so that no entry of the stack,
  // the list of active formatting elements or the element pointers can outlive its node.
  std::vector<std::unique_ptr<TNode>> Removed;

  // ---- Stack of open elements ----

  TNode* CurrentNode() const { return OpenElements.empty() ? nullptr : OpenElements.back(); }
  // With a context element and only the root on the stack, the parser is logically still inside
  // the context, so that element answers for the root. One level deeper the real current node
  // counts again.
  TNode* AdjustedCurrentNode() const {
    return ContextElement && OpenElements.size() == 1 ? ContextElement.get() : CurrentNode();
  }
  bool CurrentIs(std::string_view name) const { return !OpenElements.empty() && OpenElements.back()->Name == name; }
  bool CurrentIsOneOf(const TNameSet& names) const { return !OpenElements.empty() && In(OpenElements.back()->Name, names); }
  bool CurrentIsOneOf(TNameList names) const { return !OpenElements.empty() && In(OpenElements.back()->Name, names); }

  // Text waiting in the buffer belongs where the current node is now: flush before the
  // stack changes.
  void PopCurrentNode() {
    // The flush has to come first. In "<b>x</b>y" the "x" is still buffered when the end tag
    // arrives; popping before the flush would place it outside the b.
    FlushTextBuffer();
    if (!OpenElements.empty()) OpenElements.pop_back();
  }
  // Pops through the HTML element named Name; a foreign element of that name (an SVG "td")
  // is popped on the way. Nothing happens when there is none: the depth cap can close an
  // element a rule expects to be open, and the stack must not run empty.
  void PopUntil(std::string_view name) {
    FlushTextBuffer();
    const auto isTarget = [&](const TNode* n) { return n->Name == name && n->Namespace == kNamespaceHtml; };
    if (std::none_of(OpenElements.begin(), OpenElements.end(), isTarget)) return;
    while (!OpenElements.empty()) {
      const bool match = isTarget(OpenElements.back());
      OpenElements.pop_back();
      if (match) return;
    }
  }
  // Stops with the matching element still open, unlike PopUntil, which removes its target as well.
  // If no name matches the stack is emptied, so the callers list "html" as a stop.
  void PopUntilOneOf(TNameList names) {
    FlushTextBuffer();
    while (!OpenElements.empty() && !In(OpenElements.back()->Name, names)) OpenElements.pop_back();
  }
  void PopUntilNode(TNode* node) {
    FlushTextBuffer();
    // Checking first keeps the stack intact when the node was closed earlier; without it the loop
    // would find no match and empty the stack.
    if (!IsOnStack(node)) return;
    while (!OpenElements.empty()) {
      TNode* popped = OpenElements.back();
      OpenElements.pop_back();
      if (popped == node) return;
    }
  }
  // Takes one element out of the middle and leaves those above it open. The form end tag,
  // AdoptionAgency and the head juggling in HandleAfterHead depend on this; a pop would close the
  // descendants too.
  void RemoveFromStack(TNode* node) {
    FlushTextBuffer();
    auto it = std::find(OpenElements.begin(), OpenElements.end(), node);
    if (it != OpenElements.end()) OpenElements.erase(it);
  }
  bool IsOnStack(const TNode* node) const {
    return std::find(OpenElements.rbegin(), OpenElements.rend(), node) != OpenElements.rend();
  }
  bool HasOnStack(std::string_view name) const {
    return std::any_of(OpenElements.begin(), OpenElements.end(), [&](const TNode* n) { return n->Name == name; });
  }
  // Pushes an element that has just been inserted under the current node.
  void Push(TNode* node) { OpenElements.push_back(node); }

  // ---- Scopes ----

  bool HasElementInSpecificScope(std::string_view name, const TNameSet& boundaries) const {
    // The walk goes from the innermost element outwards and tests the name before the boundary.
    // That order lets a boundary be found itself: a search for "table" in table scope succeeds at
    // the table, although "table" is also a stop.
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if ((*it)->Name == name) return true;
      if (In((*it)->Name, boundaries)) return false;
    }
    return false;
  }
  bool HasElementInScope(std::string_view name) const { return HasElementInSpecificScope(name, ScopeBoundaries); }
  // General scope with "button" as an extra stop. For "<p><button><div>" the walk for "p" stops at
  // the button, so the div does not close the paragraph around the button.
  bool HasElementInButtonScope(std::string_view name) const {
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if ((*it)->Name == name) return true;
      if ((*it)->Name == "button" || In((*it)->Name, ScopeBoundaries)) return false;
    }
    return false;
  }
  // General scope with ol and ul as extra stops. In "<ul><li><ul></li>" the search for "li" meets
  // the inner ul first and fails, so the end tag cannot close the outer item through the nested
  // list.
  bool HasElementInListScope(std::string_view name) const {
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if ((*it)->Name == name) return true;
      if ((*it)->Name == "ol" || (*it)->Name == "ul" || In((*it)->Name, ScopeBoundaries)) return false;
    }
    return false;
  }
  bool HasElementInTableScope(std::string_view name) const {
    return HasElementInSpecificScope(name, TableScopeBoundaries);
  }
  // Works the other way round from the other scopes: only optgroup and option may be crossed, and
  // every other element ends the search.
  bool HasElementInSelectScope(std::string_view name) const {
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if ((*it)->Name == name) return true;
      if ((*it)->Name != "optgroup" && (*it)->Name != "option") return false;
    }
    return false;
  }
  bool HasHeadingInScope() const {
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if (In((*it)->Name, HeadingTags)) return true;
      if (In((*it)->Name, ScopeBoundaries)) return false;
    }
    return false;
  }

  // ---- Implied end tags ----

  void GenerateImpliedEndTags(std::string_view except = {}) {
    // Pops from the top only as long as the names allow it; the first element outside the set ends
    // the loop. The excepted name protects the element the caller is about to close itself, for
    // instance a "p" in ClosePElement.
    while (!OpenElements.empty() && In(OpenElements.back()->Name, ImpliedEndTags) &&
           OpenElements.back()->Name != except)
      PopCurrentNode();
  }
  void GenerateAllImpliedEndTags() {
    while (CurrentIsOneOf(ImpliedEndTagsThoroughly)) PopCurrentNode();
  }
  void ClosePElement() {
    // Leaves the paragraph for PopUntil, which also closes anything left open above it, such as a
    // b in "<p><b>x<div>". That b remains in the formatting list and can be reopened later.
    GenerateImpliedEndTags("p");
    PopUntil("p");
  }
  void ClosePInButtonScope() {
    if (HasElementInButtonScope("p")) ClosePElement();
  }
  void CloseCell() {
    // Finds which of the two cell names is open in table scope, and does nothing when neither is.
    // Clearing the formatting list to the marker that HandleInRow added keeps bold or links opened
    // in one cell from leaking into the next.
    std::string_view name;
    if (HasElementInTableScope("td")) name = "td";
    else if (HasElementInTableScope("th")) name = "th";
    else return;
    GenerateImpliedEndTags();
    PopUntil(name);
    ClearFormattingToLastMarker();
    InsertionMode = imInRow;
  }

  // ---- Active formatting elements ----

  static bool IsFormattingMarker(const TNode* node) { return node == FormattingMarker(); }
  ptrdiff_t NodeInActiveFormatting(const TNode* node) const {
    for (size_t i = ActiveFormatting.size(); i-- > 0;)
      if (ActiveFormatting[i] == node) return ptrdiff_t(i);
    return -1;
  }
  void AddFormattingMarker() { ActiveFormatting.push_back(FormattingMarker()); }
  // Compares attributes as sets: equal counts first, then each attribute of one searched for in
  // the other. Thus class="x" id="y" equals id="y" class="x", while a differing value makes the
  // elements distinct.
  static bool SameAttributes(const TNode* a, const TNode* b) {
    if (a->Attributes.size() != b->Attributes.size()) return false;
    for (const auto& attr : a->Attributes) {
      if (std::none_of(b->Attributes.begin(), b->Attributes.end(), [&](const auto& o) { return o == attr; }))
        return false;
    }
    return true;
  }
  void AddFormattingElement(TNode* node) {
    // Allows at most three identical entries since the last marker. For "<b><b><b><b>" the fourth
    // finds count 3 with earliest at index 0, drops that entry and appends itself. The dropped
    // element stays open on the stack; it just cannot be reopened later.
    size_t count = 0;
    size_t earliest = 0;
    for (size_t i = ActiveFormatting.size(); i-- > 0;) {
      const TNode* entry = ActiveFormatting[i];
      if (IsFormattingMarker(entry)) break;
      if (entry->Name == node->Name && entry->Namespace == node->Namespace && SameAttributes(entry, node)) {
        ++count;
        // The scan runs backwards, so the last assignment leaves the lowest matching index, which
        // is the oldest entry.
        earliest = i;
      }
    }
    if (count >= 3) ActiveFormatting.erase(ActiveFormatting.begin() + ptrdiff_t(earliest));
    ActiveFormatting.push_back(node);
  }
  // Removes entries up to and including the nearest marker. Without a marker the whole list goes,
  // so each call relies on a marker having been pushed when the enclosing element was opened.
  void ClearFormattingToLastMarker() {
    while (!ActiveFormatting.empty()) {
      const TNode* entry = ActiveFormatting.back();
      ActiveFormatting.pop_back();
      if (IsFormattingMarker(entry)) return;
    }
  }
  // Reopens formatting elements that were closed by structure and not by their own end tag. In
  // "<p><b>x</p><p>y" the first paragraph's end takes b off the stack but not off the list; the
  // "y" then gets a fresh b inside the second paragraph.
  void ReconstructActiveFormatting() {
    if (ActiveFormatting.empty()) return;
    const TNode* last = ActiveFormatting.back();
    // If the newest entry is open or a marker there is nothing to reopen, which makes the usual
    // call cheap.
    if (IsFormattingMarker(last) || IsOnStack(last)) return;
    size_t i = ActiveFormatting.size() - 1;
    // Rewinds to just after the nearest marker or open element, so i ends at the oldest entry of
    // the closed run. If none is found, i reaches 0 and the whole list is reopened.
    while (i > 0) {
      const TNode* entry = ActiveFormatting[i - 1];
      if (IsFormattingMarker(entry) || IsOnStack(entry)) break;
      --i;
    }
    // Every entry from i on is closed. Only the most recent ones are opened again; the
    // older ones leave the list for good, so formatting elements with distinct attributes
    // cannot make each paragraph reopen all that came before (a node count quadratic in the
    // input).
    if (ActiveFormatting.size() - i > kMaxReopenedFormatting) {
      // Were the limit 3 and five entries closed, drop would be 2: the two oldest from i on are
      // erased and i then points at the first of the three kept. The index stays valid because the
      // erased range starts exactly there.
      const size_t drop = ActiveFormatting.size() - i - kMaxReopenedFormatting;
      ActiveFormatting.erase(ActiveFormatting.begin() + ptrdiff_t(i), ActiveFormatting.begin() + ptrdiff_t(i + drop));
    }
    for (; i < ActiveFormatting.size(); ++i) {
      // Waiting text belongs to the element that is current before the clone opens. After the
      // first round the buffer is empty and this costs nothing.
      FlushTextBuffer();
      MakeRoomOnStack();
      TNode* parent = OpenElements.empty() ? Document.get() : CurrentNode();
      TNode* clone = parent->AppendChild(ActiveFormatting[i]->CloneShallow());
      Push(clone);
      // The list has to name the clone, which is now the open element. Left with the old pointer,
      // the next call would judge the element closed and open yet another copy.
      ActiveFormatting[i] = clone;
    }
  }

  // ---- Creation and insertion ----

  static std::unique_ptr<TNode> CreateElement(std::string_view name, uint8_t ns) {
    auto node = std::make_unique<TNode>(ntElement);
    node->Name = name;
    node->Namespace = ns;
    return node;
  }
  static std::unique_ptr<TNode> CreateElementFromToken(const TTesseloToken& token, uint8_t ns) {
    auto node = CreateElement(token.Name, ns);
    // The attributes are copied out of the constant token, which leaves the token whole for a
    // handler that still reads it after the insertion, as the input rule does.
    node->Attributes = token.Attributes;
    return node;
  }

  // At the depth cap the deepest open element is closed first, so the new element becomes
  // its sibling: hostile nesting cannot make the tree (or the stack) arbitrarily deep.
  void MakeRoomOnStack() {
    // This pop does not flush, so the caller must have done so already. The popped element stays
    // in the tree; an end tag for it later finds no match on the stack, which the popping helpers
    // tolerate.
    if (OpenElements.size() >= kMaxOpenElements) OpenElements.pop_back();
  }

  // Finds where content goes that a table cannot hold. When before is set, insert in front of that
  // node; when it is null, append to the returned parent. The stack must not be empty, which
  // ShouldFosterParent ensures.
  TNode* GetFosterParent(TNode*& before) {
    before = nullptr;
    ptrdiff_t table = -1;
    ptrdiff_t templ = -1;
    for (ptrdiff_t i = ptrdiff_t(OpenElements.size()) - 1; i >= 0; --i) {
      if (table < 0 && OpenElements[size_t(i)]->Name == "table") table = i;
      if (templ < 0 && OpenElements[size_t(i)]->Name == "template") templ = i;
    }
    // A template opened inside the table takes the content itself, since it is the closer
    // container. Larger stack indexes are deeper, hence the comparison.
    if (templ >= 0 && (table < 0 || templ > table)) return OpenElements[size_t(templ)];
    if (table < 0) return OpenElements.front();
    TNode* t = OpenElements[size_t(table)];
    if (t->Parent != nullptr) {
      before = t;
      return t->Parent;
    }
    // A table without a parent cannot have a sibling, so the content goes to the element just
    // beneath it on the stack.
    return table > 0 ? OpenElements[size_t(table - 1)] : Document.get();
  }

  bool ShouldFosterParent() const { return FosterParenting && CurrentIsOneOf(FosterParentingTriggers); }

  TNode* InsertNode(std::unique_ptr<TNode> node) {
    // Trace for "<table><b>x": the current node is the table and the flag is set, so b is inserted
    // in front of the table. The b is then the current node, which is no trigger, so "x" goes
    // inside it in the ordinary way.
    if (ShouldFosterParent()) {
      TNode* before;
      TNode* parent = GetFosterParent(before);
      return parent->InsertChildBefore(std::move(node), before);
    }
    return (OpenElements.empty() ? Document.get() : CurrentNode())->AppendChild(std::move(node));
  }

  TNode* InsertElement(const TTesseloToken& token, uint8_t ns) {
    // The order matters: flush to the old current node, make room on the stack, and only then
    // choose the parent, because MakeRoomOnStack may change which node is current.
    FlushTextBuffer();
    MakeRoomOnStack();
    TNode* node = InsertNode(CreateElementFromToken(token, ns));
    Push(node);
    return node;
  }
  TNode* InsertElementNamed(std::string_view name, uint8_t ns = kNamespaceHtml) {
    FlushTextBuffer();
    MakeRoomOnStack();
    TNode* node = InsertNode(CreateElement(name, ns));
    Push(node);
    return node;
  }
  void InsertText(std::string_view text) { TextBuffer.append(text); }
  void InsertCharacter(int32_t codePoint) { AppendChar(TextBuffer, codePoint); }
  // Flushing first keeps text and comments in document order. An explicit parent is given for
  // comments outside the body, where the current node would be the wrong place; comments are not
  // foster parented.
  void InsertComment(std::string_view text, TNode* parent = nullptr) {
    FlushTextBuffer();
    auto node = std::make_unique<TNode>(ntComment);
    node->Data = text;
    if (parent == nullptr) parent = OpenElements.empty() ? Document.get() : CurrentNode();
    parent->AppendChild(std::move(node));
  }
  void FlushTextBuffer() {
    if (TextBuffer.empty()) return;
    TNode* target;
    TNode* before = nullptr;
    if (OpenElements.empty()) target = Document.get();
    else if (ShouldFosterParent()) target = GetFosterParent(before);
    else target = CurrentNode();
    // Text is joined to the last child only when it is being appended, so a run interrupted by
    // flushes still makes one node. A whitespace node that receives other characters changes its
    // type: " " followed by "a" becomes one text node " a".
    if (before == nullptr && !target->Children.empty()) {
      TNode* last = target->Children.back().get();
      if (last->NodeType == ntText || last->NodeType == ntWhitespace) {
        last->Data += TextBuffer;
        if (last->NodeType == ntWhitespace && !IsWhitespaceOnly(TextBuffer)) last->NodeType = ntText;
        TextBuffer.clear();
        return;
      }
    }
    auto node = std::make_unique<TNode>(IsWhitespaceOnly(TextBuffer) ? ntWhitespace : ntText);
    node->Data = std::move(TextBuffer);
    // A moved-from string has an unspecified value, so it is cleared explicitly; otherwise old
    // text could be flushed a second time.
    TextBuffer.clear();
    if (before != nullptr) target->InsertChildBefore(std::move(node), before);
    else target->AppendChild(std::move(node));
  }

  // ---- Adoption agency ----

  // False when the end tag is to be handled as "any other end tag".
  bool AdoptionAgency(std::string_view subject) {
    TNode* current = CurrentNode();
    // The short way out: the element is current and not in the formatting list, so nothing could
    // be reopened and a plain pop is enough.
    if (current != nullptr && current->Name == subject && NodeInActiveFormatting(current) < 0) {
      PopCurrentNode();
      return true;
    }
    // The round limit bounds the work on deep misnesting; the standard fixes it at eight.
    for (int outer = 0; outer < 8; ++outer) {
      ptrdiff_t feIndex = -1;
      for (size_t i = ActiveFormatting.size(); i-- > 0;) {
        const TNode* entry = ActiveFormatting[i];
        if (IsFormattingMarker(entry)) break;
        if (entry->Name == subject) {
          feIndex = ptrdiff_t(i);
          break;
        }
      }
      if (feIndex < 0) return false;
      TNode* fe = ActiveFormatting[size_t(feIndex)];
      const auto feStack = std::find(OpenElements.begin(), OpenElements.end(), fe);
      // The element is listed but already closed. Dropping the entry keeps it from being reopened,
      // and the end tag is used up.
      if (feStack == OpenElements.end()) {
        ActiveFormatting.erase(ActiveFormatting.begin() + feIndex);
        return true;
      }
      // The element is open but shut off by a scope boundary such as a table cell, so the end tag
      // is ignored and must not fall through to the other end tag rule.
      if (!HasElementInScope(fe->Name)) return true;
      const size_t feStackIndex = size_t(feStack - OpenElements.begin());
      // Zero can mean "none found", because the search starts above the formatting element and so
      // never looks at index 0. Taking the lowest match gives the outermost block inside the
      // formatting element.
      size_t fbIndex = 0;
      for (size_t i = feStackIndex + 1; i < OpenElements.size(); ++i) {
        if (In(OpenElements[i]->Name, SpecialTags)) {
          fbIndex = i;
          break;
        }
      }
      // Without a block inside, the nesting is proper up to here: close through the element and
      // forget it. This is the path of a plain "<b>x</b>".
      if (fbIndex == 0) {
        PopUntilNode(fe);
        ActiveFormatting.erase(ActiveFormatting.begin() + feIndex);
        return true;
      }
      FlushTextBuffer();
      TNode* fb = OpenElements[fbIndex];
      TNode* commonAncestor = OpenElements[feStackIndex - 1];
      // Where the new formatting element goes in the list. For "<b><i><p></b>" the list is [b, i]
      // and bookmark starts at 0; handling i moves it to 2, erasing b lowers it to 1, and the
      // result is [i, b], matching the new nesting.
      size_t bookmark = size_t(feIndex);
      TNode* node = fb;
      TNode* lastNode = fb;
      size_t nodeIndex = fbIndex;
      for (int inner = 1;; ++inner) {
        --nodeIndex;
        node = OpenElements[nodeIndex];
        if (node == fe) break;
        ptrdiff_t nodeListIndex = NodeInActiveFormatting(node);
        // From the fourth element on, formatting entries between the block and the formatting
        // element are dropped from the list. Erasing an entry below the bookmark shifts it down by
        // one, so the bookmark follows.
        if (inner > 3 && nodeListIndex >= 0) {
          ActiveFormatting.erase(ActiveFormatting.begin() + nodeListIndex);
          if (size_t(nodeListIndex) < bookmark) --bookmark;
          nodeListIndex = -1;
        }
        if (nodeListIndex < 0) {
          // An element with no list entry leaves the stack here but stays in the tree. Erasing at
          // nodeIndex moves only the elements above it, so the decrement at the top of the loop
          // still reaches the next one down.
          OpenElements.erase(OpenElements.begin() + ptrdiff_t(nodeIndex));
          --fbIndex;
          continue;
        }
        // The clone takes Node's place in the list, on the stack and in the tree, together
        // with Node's children.
        std::unique_ptr<TNode> cloneOwner = node->CloneShallow();
        TNode* clone = cloneOwner.get();
        for (auto& child : node->Children) {
          child->Parent = clone;
          clone->Children.push_back(std::move(child));
        }
        node->Children.clear();
        TNode* parent = node->Parent;
        parent->InsertChildBefore(std::move(cloneOwner), node);
        ActiveFormatting[size_t(nodeListIndex)] = clone;
        OpenElements[nodeIndex] = clone;
        parent->RemoveChild(node);  // destroys the emptied Node
        node = clone;
        if (lastNode == fb) bookmark = size_t(nodeListIndex) + 1;
        node->AppendChild(lastNode->Detach());
        lastNode = node;
      }
      commonAncestor->AppendChild(lastNode->Detach());
      TNode* newElement = fb->AppendChild(fe->CloneShallow());
      // Move FB's former children (everything before the new element) into it.
      {
        // The new element was appended last, so all earlier children move into it in their order.
        // It is held in self while the child list is cleared, because clearing would destroy it;
        // the parent pointers are reset by hand since AppendChild is not used.
        std::vector<std::unique_ptr<TNode>> moved;
        moved.reserve(fb->Children.size() - 1);
        for (size_t i = 0; i + 1 < fb->Children.size(); ++i) {
          fb->Children[i]->Parent = newElement;
          moved.push_back(std::move(fb->Children[i]));
        }
        std::unique_ptr<TNode> self = std::move(fb->Children.back());
        fb->Children.clear();
        fb->Children.push_back(std::move(self));
        for (auto& m : moved) newElement->Children.push_back(std::move(m));
      }
      // The position is looked up again because the inner loop may have erased or replaced entries
      // since feIndex was found.
      const ptrdiff_t feNow = NodeInActiveFormatting(fe);
      if (feNow >= 0) {
        ActiveFormatting.erase(ActiveFormatting.begin() + feNow);
        if (size_t(feNow) < bookmark) --bookmark;
      }
      ActiveFormatting.insert(ActiveFormatting.begin() + ptrdiff_t(std::min(bookmark, ActiveFormatting.size())),
                              newElement);
      RemoveFromStack(fe);
      // The new element goes directly above the block, since it is now the block's child. The
      // search is repeated because the removal just before it has shifted the positions.
      const auto fbPos = std::find(OpenElements.begin(), OpenElements.end(), fb);
      if (fbPos == OpenElements.end()) OpenElements.push_back(newElement);
      else OpenElements.insert(fbPos + 1, newElement);
    }
    return true;
  }

  // ---- Foreign content ----

  static bool IsForeign(const TNode* node) { return node != nullptr && node->Namespace != kNamespaceHtml; }
  // Inside these elements text and most start tags follow the HTML rules although the element
  // itself is MathML. UseForeignRules keeps mglyph and malignmark foreign even here.
  static bool IsMathMLIntegrationPoint(const TNode* node) {
    return node->Namespace == kNamespaceMathML && In(node->Name, {"mi", "mo", "mn", "ms", "mtext"});
  }
  // Covers the elements whose content is HTML again: three SVG elements, and MathML's
  // annotation-xml when its encoding attribute names an HTML type in any letter case.
  static bool IsSvgIntegrationPoint(const TNode* node) {
    if (node->Namespace == kNamespaceSvg) return In(node->Name, {"foreignobject", "desc", "title"});
    if (node->Namespace == kNamespaceMathML && node->Name == "annotation-xml") {
      const std::string encoding = LowerCase(node->GetAttribute("encoding"));
      return encoding == "text/html" || encoding == "application/xhtml+xml";
    }
    return false;
  }
  static void AdjustSvgAttributes(std::vector<TTesseloHtmlAttribute>& attributes) {
    for (auto& a : attributes) {
      for (const auto& pair : SvgAttributeNames) {
        if (a.Name == pair.From) {
          a.Name = pair.To;
          break;
        }
      }
    }
  }
  static void AdjustMathMLAttributes(std::vector<TTesseloHtmlAttribute>& attributes) {
    for (auto& a : attributes)
      if (a.Name == "definitionurl") a.Name = "definitionURL";
  }
  // Prefixed names (xlink:href and the like) stay as tokenized.
  static void AdjustForeignAttributes(std::vector<TTesseloHtmlAttribute>&) {}

  void UpdateForeignContext() {
    const TNode* node = AdjustedCurrentNode();
    Tokenizer.SetForeignContext(node != nullptr && node->Namespace != kNamespaceHtml);
  }

  // Decides for each token whether the foreign rules or the current insertion mode apply. End tags
  // and comments inside an integration point still take the foreign path; start tags and
  // characters there go to the HTML rules.
  bool UseForeignRules(const TTesseloToken& token) const {
    const TNode* node = AdjustedCurrentNode();
    if (!IsForeign(node)) return false;
    if (token.Kind == tkEof) return false;
    if (IsMathMLIntegrationPoint(node)) {
      if (token.Kind == tkStartTag && token.Name != "mglyph" && token.Name != "malignmark") return false;
      if (token.Kind == tkCharacter) return false;
    }
    // An svg tag directly inside annotation-xml goes to the HTML rules so that InsertForeignRoot
    // gives it the SVG namespace. The foreign path would hand it its parent's MathML namespace.
    if (node->Namespace == kNamespaceMathML && node->Name == "annotation-xml" && token.Kind == tkStartTag &&
        token.Name == "svg")
      return false;
    if (IsSvgIntegrationPoint(node) && (token.Kind == tkStartTag || token.Kind == tkCharacter)) return false;
    return true;
  }

  void ProcessInForeignContent(TTesseloToken& token) {
    switch (token.Kind) {
      case tkCharacter:
        if (token.CodePoint == 0) {
          InsertCharacter(0xFFFD);
        } else {
          InsertText(token.Data);
          if (!token.Data.empty() && !IsSpaceChar(uint8_t(token.Data[0]))) FramesetOk = false;
        }
        return;
      case tkComment:
        InsertComment(token.Data);
        return;
      case tkDoctype:
        return;
      case tkStartTag: {
        // A font tag breaks out only with a color, face or size attribute; without those it is
        // kept as a foreign element.
        const bool breakout = In(token.Name, BreakoutTags) ||
                              (token.Name == "font" && std::any_of(token.Attributes.begin(), token.Attributes.end(),
                                                                   [](const auto& a) {
                                                                     return a.Name == "color" || a.Name == "face" ||
                                                                            a.Name == "size";
                                                                   }));
        if (breakout) {
          // Stops at an HTML element or an integration point, where the HTML rules take start
          // tags. The repeated dispatch therefore takes the other branch and does not come back
          // here.
          while (IsForeign(CurrentNode()) && !IsMathMLIntegrationPoint(CurrentNode()) &&
                 !IsSvgIntegrationPoint(CurrentNode()))
            PopCurrentNode();
          Reprocess = true;
          return;
        }
        const uint8_t ns = AdjustedCurrentNode()->Namespace;
        if (ns == kNamespaceMathML) AdjustMathMLAttributes(token.Attributes);
        if (ns == kNamespaceSvg) AdjustSvgAttributes(token.Attributes);
        AdjustForeignAttributes(token.Attributes);
        InsertElement(token, ns);
        if (token.SelfClosing) PopCurrentNode();
        return;
      }
      case tkEndTag: {
        if (OpenElements.empty()) return;
        if (SameText(CurrentNode()->Name, token.Name)) {
          PopCurrentNode();
          return;
        }
        // The current node was tested already, so the walk begins one below it. Once an HTML
        // element is reached the end tag is left to the insertion mode, so a stray foreign end tag
        // is judged by the HTML rules from there on.
        for (size_t i = OpenElements.size() - 1; i-- > 0;) {
          TNode* node = OpenElements[i];
          if (node->Namespace == kNamespaceHtml) {
            ProcessInMode(token);
            return;
          }
          if (SameText(node->Name, token.Name)) {
            PopUntilNode(node);
            return;
          }
        }
        return;
      }
      case tkEof:
        return;
    }
  }

  // ---- Dispatch ----

  void ProcessToken(TTesseloToken& token) {
    // Character and comment tokens are left out because text may go on collecting and
    // InsertComment flushes by itself. For tags this places earlier text before a handler can
    // change the stack or turn on FosterParenting.
    if (token.Kind != tkCharacter && token.Kind != tkComment) FlushTextBuffer();
    if (UseForeignRules(token)) ProcessInForeignContent(token);
    else ProcessInMode(token);
  }

  void ProcessInMode(TTesseloToken& token) { ProcessInMode(InsertionMode, token); }

  void ProcessInMode(TTesseloInsertionMode mode, TTesseloToken& token) {
    switch (mode) {
      case imInitial: HandleInitial(token); break;
      case imBeforeHtml: HandleBeforeHtml(token); break;
      case imBeforeHead: HandleBeforeHead(token); break;
      case imInHead: HandleInHead(token); break;
      case imInHeadNoscript: HandleInHeadNoscript(token); break;
      case imAfterHead: HandleAfterHead(token); break;
      case imInBody: HandleInBody(token); break;
      case imText: HandleText(token); break;
      case imInTable: HandleInTable(token); break;
      case imInTableText: HandleInTableText(token); break;
      case imInCaption: HandleInCaption(token); break;
      case imInColumnGroup: HandleInColumnGroup(token); break;
      case imInTableBody: HandleInTableBody(token); break;
      case imInRow: HandleInRow(token); break;
      case imInCell: HandleInCell(token); break;
      case imInSelect: HandleInSelect(token); break;
      case imInSelectInTable: HandleInSelectInTable(token); break;
      case imInTemplate: HandleInTemplate(token); break;
      case imAfterBody: HandleAfterBody(token); break;
      case imInFrameset: HandleInFrameset(token); break;
      case imAfterFrameset: HandleAfterFrameset(token); break;
      case imAfterAfterBody: HandleAfterAfterBody(token); break;
      case imAfterAfterFrameset: HandleAfterAfterFrameset(token); break;
    }
  }

  static bool IsSpaceToken(const TTesseloToken& token) {
    return token.Kind == tkCharacter && IsSpaceChar(token.CodePoint);
  }
  static bool IsStart(const TTesseloToken& token, const TNameSet& names) {
    return token.Kind == tkStartTag && In(token.Name, names);
  }
  static bool IsStart(const TTesseloToken& token, TNameList names) {
    return token.Kind == tkStartTag && In(token.Name, names);
  }
  static bool IsEnd(const TTesseloToken& token, const TNameSet& names) {
    return token.Kind == tkEndTag && In(token.Name, names);
  }
  static bool IsEnd(const TTesseloToken& token, TNameList names) {
    return token.Kind == tkEndTag && In(token.Name, names);
  }

  void SwitchTo(TTesseloInsertionMode mode) { InsertionMode = mode; }
  void ReprocessIn(TTesseloInsertionMode mode) {
    InsertionMode = mode;
    Reprocess = true;
  }

  // InsertionMode is saved as it stands, not as the handler's name suggests. When HandleAfterHead
  // lends a style tag to HandleInHead, the saved mode is imAfterHead, and the end tag returns
  // there.
  void ParseTextElement(const TTesseloToken& token, TTesseloLexState state) {
    InsertElement(token, kNamespaceHtml);
    Tokenizer.SetState(state);
    OriginalInsertionMode = InsertionMode;
    InsertionMode = imText;
  }

  // Works out the mode from the stack after a table, select or template has closed. The innermost
  // element that determines a mode wins, and others such as div or b are skipped.
  void ResetInsertionMode() {
    for (size_t i = OpenElements.size(); i-- > 0;) {
      const bool last = i == 0;
      const TNode* node = OpenElements[i];
      // At the bottom of the stack a fragment's context stands in for the root html element, so a
      // "tr" context starts in imInRow although no tr is open.
      if (last && ContextElement) node = ContextElement.get();
      const std::string& name = node->Name;
      if (name == "select") {
        if (!last) {
          // A select inside a table needs the mode that lets table tags close it. A template
          // between the two cuts the select off from that table, so the search stops there.
          for (size_t j = i; j-- > 0;) {
            const std::string& ancestor = OpenElements[j]->Name;
            if (ancestor == "template") break;
            if (ancestor == "table") {
              InsertionMode = imInSelectInTable;
              return;
            }
          }
        }
        InsertionMode = imInSelect;
        return;
      }
      // A cell, and likewise head below, counts only when it is really open. As a fragment context
      // there is no cell to close, so the walk falls through to imInBody.
      if ((name == "td" || name == "th") && !last) return SwitchTo(imInCell);
      if (name == "tr") return SwitchTo(imInRow);
      if (name == "tbody" || name == "thead" || name == "tfoot") return SwitchTo(imInTableBody);
      if (name == "caption") return SwitchTo(imInCaption);
      if (name == "colgroup") return SwitchTo(imInColumnGroup);
      if (name == "table") return SwitchTo(imInTable);
      if (name == "template") return SwitchTo(TemplateModes.empty() ? imInBody : TemplateModes.back());
      if (name == "head" && !last) return SwitchTo(imInHead);
      if (name == "body") return SwitchTo(imInBody);
      if (name == "frameset") return SwitchTo(imInFrameset);
      if (name == "html") return SwitchTo(HeadElement == nullptr ? imBeforeHead : imAfterHead);
      if (last) return SwitchTo(imInBody);
    }
    InsertionMode = imInBody;
  }

  // ---- Insertion modes ----

  void HandleInitial(TTesseloToken& token) {
    if (IsSpaceToken(token)) return;
    if (token.Kind == tkComment) return InsertComment(token.Data, Document.get());
    if (token.Kind == tkDoctype) {
      // The doctype is used only for the quirks mode and is not added to the tree here. Any token
      // that comes in its place sets quirks mode and is handled again as the start of the
      // document.
      Document->QuirksMode = ComputeQuirksModeOf(token.Name, token.PublicId, token.SystemId, token.ForceQuirks,
                                                 !token.SystemId.empty());
      return SwitchTo(imBeforeHtml);
    }
    Document->QuirksMode = 1;
    ReprocessIn(imBeforeHtml);
  }

  void HandleBeforeHtml(TTesseloToken& token) {
    if (token.Kind == tkDoctype || IsSpaceToken(token)) return;
    if (token.Kind == tkComment) return InsertComment(token.Data, Document.get());
    if (IsStart(token, {"html"})) {
      Push(Document->AppendChild(CreateElementFromToken(token, kNamespaceHtml)));
      return SwitchTo(imBeforeHead);
    }
    // These four end tags create the missing html element as other content would; all other end
    // tags are dropped at this stage.
    if (token.Kind == tkEndTag && !In(token.Name, {"head", "body", "html", "br"})) return;
    Push(Document->AppendChild(CreateElement("html", kNamespaceHtml)));
    ReprocessIn(imBeforeHead);
  }

  void HandleBeforeHead(TTesseloToken& token) {
    if (IsSpaceToken(token) || token.Kind == tkDoctype) return;
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (IsStart(token, {"html"})) return HandleInBody(token);
    if (IsStart(token, {"head"})) {
      HeadElement = InsertElement(token, kNamespaceHtml);
      return SwitchTo(imInHead);
    }
    if (token.Kind == tkEndTag && !In(token.Name, {"head", "body", "html", "br"})) return;
    HeadElement = InsertElementNamed("head");
    ReprocessIn(imInHead);
  }

  void HandleInHead(TTesseloToken& token) {
    if (IsSpaceToken(token)) return InsertText(token.Data);
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (token.Kind == tkDoctype) return;
    if (token.Kind == tkStartTag) {
      const std::string& n = token.Name;
      if (n == "html") return HandleInBody(token);
      if (In(n, {"base", "basefont", "bgsound", "link", "meta"})) {
        InsertElement(token, kNamespaceHtml);
        // These elements have no content, so they are popped at once. Left open, they would
        // swallow whatever follows.
        return PopCurrentNode();
      }
      if (n == "title") return ParseTextElement(token, lsRcdata);
      if (n == "noscript") {
        InsertElement(token, kNamespaceHtml);
        return SwitchTo(imInHeadNoscript);
      }
      if (n == "noframes" || n == "style") return ParseTextElement(token, lsRawtext);
      if (n == "script") return ParseTextElement(token, lsScriptData);
      if (n == "template") {
        InsertElement(token, kNamespaceHtml);
        // The marker keeps formatting from outside the template from being reopened within it. The
        // marker, the TemplateModes entry and the element form a set, and the template end tag
        // below undoes all three.
        AddFormattingMarker();
        FramesetOk = false;
        InsertionMode = imInTemplate;
        TemplateModes.push_back(imInTemplate);
        return;
      }
      if (n == "head") return;
    } else if (token.Kind == tkEndTag) {
      const std::string& n = token.Name;
      if (n == "head") {
        PopCurrentNode();
        return SwitchTo(imAfterHead);
      }
      if (n == "template") {
        if (!HasElementInScope("template")) return;
        GenerateAllImpliedEndTags();
        PopUntil("template");
        ClearFormattingToLastMarker();
        if (!TemplateModes.empty()) TemplateModes.pop_back();
        // Must come last: it reads the stack and TemplateModes, both of which have to describe the
        // state outside the closed template.
        return ResetInsertionMode();
      }
      if (!In(n, {"body", "html", "br"})) return;
    }
    // Anything the head cannot hold closes it, and the same token is tried again after the head.
    // This is how "<title>x</title><p>" leaves the head without an end tag.
    PopCurrentNode();
    ReprocessIn(imAfterHead);
  }

  void HandleInHeadNoscript(TTesseloToken& token) {
    if (token.Kind == tkDoctype) return;
    if (IsEnd(token, {"noscript"})) {
      PopCurrentNode();
      return SwitchTo(imInHead);
    }
    if (IsSpaceToken(token) || token.Kind == tkComment ||
        IsStart(token, {"basefont", "bgsound", "link", "meta", "noframes", "style"}))
      return HandleInHead(token);
    if (IsStart(token, {"head", "noscript"})) return;
    if (token.Kind == tkEndTag && token.Name != "br") return;
    PopCurrentNode();
    ReprocessIn(imInHead);
  }

  void HandleAfterHead(TTesseloToken& token) {
    if (IsSpaceToken(token)) return InsertText(token.Data);
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (token.Kind == tkDoctype) return;
    if (token.Kind == tkStartTag) {
      const std::string& n = token.Name;
      if (n == "html") return HandleInBody(token);
      if (n == "body") {
        InsertElement(token, kNamespaceHtml);
        FramesetOk = false;
        return SwitchTo(imInBody);
      }
      if (n == "frameset") {
        InsertElement(token, kNamespaceHtml);
        return SwitchTo(imInFrameset);
      }
      if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        if (HeadElement == nullptr) return HandleInHead(token);
        // Puts the closed head back for one token. For a style tag the stack goes html, then html
        // head, then html head style, and finally html style: the element lands inside the head
        // and remains open for its text. Removing by node, not popping, is what permits that.
        Push(HeadElement);
        HandleInHead(token);
        RemoveFromStack(HeadElement);
        return;
      }
      if (n == "head") return;
    } else if (token.Kind == tkEndTag) {
      if (token.Name == "template") return HandleInHead(token);
      if (!In(token.Name, {"body", "html", "br"})) return;
    }
    InsertElementNamed("body");
    ReprocessIn(imInBody);
  }

  // Only missing attributes are added, so the first tag wins: "<body class=a>" followed by "<body
  // class=b id=c>" gives class "a" and id "c".
  void MergeAttributes(TNode* node, const TTesseloToken& token) {
    for (const auto& a : token.Attributes)
      if (!node->HasAttribute(a.Name)) node->Attributes.push_back(a);
  }

  // Returns after an end tag of "any other" kind has been handled.
  void AnyOtherEndTag(const TTesseloToken& token) {
    for (size_t i = OpenElements.size(); i-- > 0;) {
      TNode* node = OpenElements[i];
      if (node->Name == token.Name) {
        GenerateImpliedEndTags(token.Name);
        // Closes exactly the node the loop found. A special element met before a match makes the
        // end tag void, so "<span><div></span>" leaves both open.
        PopUntilNode(node);
        return;
      }
      if (In(node->Name, SpecialTags)) return;
    }
  }

  void InsertForeignRoot(TTesseloToken& token, uint8_t ns) {
    ReconstructActiveFormatting();
    // The names are corrected on the token before the element is created, because the creation
    // copies them. A self-closing tag ends at once, a rule HTML elements do not have.
    if (ns == kNamespaceMathML) AdjustMathMLAttributes(token.Attributes);
    else AdjustSvgAttributes(token.Attributes);
    AdjustForeignAttributes(token.Attributes);
    InsertElement(token, ns);
    if (token.SelfClosing) PopCurrentNode();
    UpdateForeignContext();
  }

  void HandleInBody(TTesseloToken& token) {
    switch (token.Kind) {
      case tkCharacter:
        if (token.CodePoint == 0) return;
        ReconstructActiveFormatting();
        InsertText(token.Data);
        if (!IsSpaceChar(token.CodePoint)) FramesetOk = false;
        return;
      case tkComment:
        return InsertComment(token.Data);
      case tkDoctype:
        return;
      case tkEof:
        return FlushTextBuffer();
      case tkStartTag:
        return InBodyStartTag(token);
      case tkEndTag:
        return InBodyEndTag(token);
    }
  }

  void InBodyStartTag(TTesseloToken& token) {
    const std::string& n = token.Name;
    if (n == "html") {
      if (!OpenElements.empty()) MergeAttributes(OpenElements.front(), token);
      return;
    }
    if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
      return HandleInHead(token);
    if (n == "body") {
      if (OpenElements.size() < 2 || OpenElements[1]->Name != "body") return;
      FramesetOk = false;
      MergeAttributes(OpenElements[1], token);
      return;
    }
    if (n == "frameset") {
      // A frameset can replace the body only while it is the second element on the stack and
      // FramesetOk holds, that is, before anything visible has come in.
      if (OpenElements.size() < 2 || OpenElements[1]->Name != "body" || !FramesetOk) return;
      TNode* body = OpenElements[1];
      FlushTextBuffer();
      // The body and its content leave the tree, but the list of active formatting elements
      // (and the form element pointer) may still name nodes inside it: they live until the
      // parse ends.
      Removed.push_back(body->Detach());
      OpenElements.resize(1);
      InsertElement(token, kNamespaceHtml);
      return SwitchTo(imInFrameset);
    }
    if (In(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
               "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
               "search", "section", "summary", "ul"})) {
      ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (In(n, HeadingTags)) {
      ClosePInButtonScope();
      // Headings do not nest: "<h1>a<h2>" closes the h1. Only the current node is looked at, so a
      // heading further down the stack stays open.
      if (CurrentIsOneOf(HeadingTags)) PopCurrentNode();
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (n == "pre" || n == "listing") {
      ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      // A newline directly after the start tag is not content. Parse acts on this flag with the
      // next token and clears it whatever that token is.
      SkipNextNewline = true;
      FramesetOk = false;
      return;
    }
    if (n == "form") {
      const bool templateOpen = HasOnStack("template");
      if (FormElement != nullptr && !templateOpen) return;
      ClosePInButtonScope();
      // A form inside a template is inserted but not recorded, since FormElement tracks only the
      // form outside templates.
      TNode* form = InsertElement(token, kNamespaceHtml);
      if (!templateOpen) FormElement = form;
      return;
    }
    if (n == "li" || n == "dd" || n == "dt") {
      FramesetOk = false;
      // Looks for an open item to close before the new one starts. Passing address, div and p lets
      // "<li><div><li>" close the first item; a ul on the way ends the search, so nested lists
      // keep their outer item.
      for (size_t i = OpenElements.size(); i-- > 0;) {
        const std::string& name = OpenElements[i]->Name;
        const bool match = n == "li" ? name == "li" : (name == "dd" || name == "dt");
        if (match) {
          const std::string close = name;
          GenerateImpliedEndTags(close);
          PopUntil(close);
          break;
        }
        if (In(name, SpecialTags) && name != "address" && name != "div" && name != "p") break;
      }
      ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (n == "plaintext") {
      ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      Tokenizer.SetState(lsPlaintext);
      return;
    }
    if (n == "button") {
      if (HasElementInScope("button")) {
        GenerateImpliedEndTags();
        PopUntil("button");
      }
      ReconstructActiveFormatting();
      InsertElement(token, kNamespaceHtml);
      FramesetOk = false;
      return;
    }
    if (n == "a") {
      // Links do not nest: an a still in the list since the last marker is closed as if its end
      // tag had come. AdoptionAgency may leave the entry listed or open, so it is then taken off
      // both the list and the stack.
      for (size_t i = ActiveFormatting.size(); i-- > 0;) {
        TNode* entry = ActiveFormatting[i];
        if (IsFormattingMarker(entry)) break;
        if (entry->Name == "a") {
          if (!AdoptionAgency("a")) AnyOtherEndTag(token);
          if (const ptrdiff_t at = NodeInActiveFormatting(entry); at >= 0)
            ActiveFormatting.erase(ActiveFormatting.begin() + at);
          RemoveFromStack(entry);
          break;
        }
      }
      ReconstructActiveFormatting();
      AddFormattingElement(InsertElement(token, kNamespaceHtml));
      return;
    }
    if (n == "nobr") {
      ReconstructActiveFormatting();
      // Reconstruction may itself have reopened a nobr, so the scope test comes after it. Closing
      // that element can close others with it, hence the second reconstruction.
      if (HasElementInScope("nobr")) {
        if (!AdoptionAgency("nobr")) AnyOtherEndTag(token);
        ReconstructActiveFormatting();
      }
      AddFormattingElement(InsertElement(token, kNamespaceHtml));
      return;
    }
    if (In(n, FormattingTags)) {
      ReconstructActiveFormatting();
      AddFormattingElement(InsertElement(token, kNamespaceHtml));
      return;
    }
    if (n == "table") {
      // In quirks mode a table may stay inside an open paragraph; otherwise it closes the
      // paragraph first.
      if (Document->QuirksMode != 1) ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      FramesetOk = false;
      return SwitchTo(imInTable);
    }
    if (In(n, {"area", "br", "embed", "img", "keygen", "wbr"})) {
      ReconstructActiveFormatting();
      InsertElement(token, kNamespaceHtml);
      PopCurrentNode();
      FramesetOk = false;
      return;
    }
    if (n == "input") {
      ReconstructActiveFormatting();
      InsertElement(token, kNamespaceHtml);
      PopCurrentNode();
      const std::string* type = TokenAttribute(token, "type");
      // A hidden input shows nothing, so it does not stop a later frameset from replacing the
      // body. The pointer refers to the token's own attribute, which the insertion leaves in
      // place.
      if (type == nullptr || LowerCase(*type) != "hidden") FramesetOk = false;
      return;
    }
    if (In(n, {"param", "source", "track"})) {
      InsertElement(token, kNamespaceHtml);
      PopCurrentNode();
      return;
    }
    if (n == "hr") {
      ClosePInButtonScope();
      InsertElement(token, kNamespaceHtml);
      PopCurrentNode();
      FramesetOk = false;
      return;
    }
    if (n == "image") {
      // The tag is renamed in place and dispatched again, so it passes through the img rule with
      // its attributes kept.
      token.Name = "img";
      Reprocess = true;
      return;
    }
    if (n == "textarea") {
      InsertElement(token, kNamespaceHtml);
      SkipNextNewline = true;
      Tokenizer.SetState(lsRcdata);
      OriginalInsertionMode = InsertionMode;
      FramesetOk = false;
      return SwitchTo(imText);
    }
    if (n == "xmp") {
      ClosePInButtonScope();
      ReconstructActiveFormatting();
      FramesetOk = false;
      return ParseTextElement(token, lsRawtext);
    }
    if (n == "iframe") {
      FramesetOk = false;
      return ParseTextElement(token, lsRawtext);
    }
    if (n == "noembed") return ParseTextElement(token, lsRawtext);
    if (n == "select") {
      ReconstructActiveFormatting();
      InsertElement(token, kNamespaceHtml);
      FramesetOk = false;
      // When a table mode hands a token down to the body rules, InsertionMode still holds that
      // table mode, so it tells here whether the select lies in a table.
      if (ModeIn(InsertionMode, {imInTable, imInCaption, imInTableBody, imInRow, imInCell})) SwitchTo(imInSelectInTable);
      else SwitchTo(imInSelect);
      return;
    }
    if (n == "optgroup" || n == "option") {
      if (CurrentIs("option")) PopCurrentNode();
      ReconstructActiveFormatting();
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (n == "rb" || n == "rtc") {
      if (HasElementInScope("ruby")) GenerateImpliedEndTags();
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (n == "rp" || n == "rt") {
      // The rtc is spared so that rt and rp can sit inside an open one, while rb and rtc above
      // close it.
      if (HasElementInScope("ruby")) GenerateImpliedEndTags("rtc");
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (n == "math") return InsertForeignRoot(token, kNamespaceMathML);
    if (n == "svg") return InsertForeignRoot(token, kNamespaceSvg);
    if (In(n, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
    ReconstructActiveFormatting();
    InsertElement(token, kNamespaceHtml);
  }

  static bool ModeIn(TTesseloInsertionMode mode, std::initializer_list<TTesseloInsertionMode> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
  }
  static const std::string* TokenAttribute(const TTesseloToken& token, std::string_view name) {
    for (const auto& a : token.Attributes)
      if (a.Name == name) return &a.Value;
    return nullptr;
  }

  void InBodyEndTag(TTesseloToken& token) {
    const std::string& n = token.Name;
    if (n == "template") return HandleInHead(token);
    if (n == "body" || n == "html") {
      if (!HasElementInScope("body")) return;
      // The body is not popped, only the mode changes. Stray content after the end tag therefore
      // still lands in the body when HandleAfterBody returns to imInBody.
      if (n == "body") return SwitchTo(imAfterBody);
      return ReprocessIn(imAfterBody);
    }
    if (In(n, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir", "div",
               "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu",
               "nav", "ol", "pre", "search", "section", "summary", "ul"})) {
      if (!HasElementInScope(n)) return;
      GenerateImpliedEndTags();
      PopUntil(n);
      return;
    }
    if (n == "form") {
      if (!HasOnStack("template")) {
        // The pointer is cleared even if the form turns out not to be in scope, so a new form may
        // open. In "<form><div></form>x" the form alone leaves the stack; the div stays current
        // and receives the "x".
        TNode* node = FormElement;
        FormElement = nullptr;
        if (node == nullptr || !HasElementInScopeNode(node)) return;
        GenerateImpliedEndTags();
        RemoveFromStack(node);
        return;
      }
      if (!HasElementInScope("form")) return;
      GenerateImpliedEndTags();
      PopUntil("form");
      return;
    }
    if (n == "p") {
      // An end tag with no paragraph open creates an empty one, so "a</p>b" gives "a", an empty p
      // and "b". ClosePElement then always has a p to work on.
      if (!HasElementInButtonScope("p")) InsertElementNamed("p");
      ClosePElement();
      return;
    }
    if (n == "li") {
      if (!HasElementInListScope("li")) return;
      GenerateImpliedEndTags("li");
      PopUntil("li");
      return;
    }
    if (n == "dd" || n == "dt") {
      if (!HasElementInScope(n)) return;
      GenerateImpliedEndTags(n);
      PopUntil(n);
      return;
    }
    if (In(n, HeadingTags)) {
      // Any heading level closes any other: "<h1>x</h2>" ends the h1. That is why the loop pops to
      // the first heading and does not look for the name in the tag.
      if (!HasHeadingInScope()) return;
      GenerateImpliedEndTags();
      FlushTextBuffer();
      while (!OpenElements.empty()) {
        const bool heading = In(OpenElements.back()->Name, HeadingTags);
        OpenElements.pop_back();
        if (heading) break;
      }
      return;
    }
    if (In(n, FormattingTags)) {
      if (!AdoptionAgency(n)) AnyOtherEndTag(token);
      return;
    }
    if (In(n, {"applet", "marquee", "object"})) {
      if (!HasElementInScope(n)) return;
      GenerateImpliedEndTags();
      PopUntil(n);
      ClearFormattingToLastMarker();
      return;
    }
    if (n == "br") {
      // A br end tag is treated as a start tag without attributes, which is why the element is
      // built by name and not from the token.
      ReconstructActiveFormatting();
      InsertElementNamed("br");
      PopCurrentNode();
      FramesetOk = false;
      return;
    }
    AnyOtherEndTag(token);
  }

  // Compares the node itself and not its name, so a different form in scope is not mistaken for
  // the recorded one.
  bool HasElementInScopeNode(const TNode* target) const {
    for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
      if (*it == target) return true;
      if (In((*it)->Name, ScopeBoundaries)) return false;
    }
    return false;
  }

  void HandleText(TTesseloToken& token) {
    if (token.Kind == tkCharacter) return InsertText(token.Data);
    if (token.Kind == tkEof) {
      PopCurrentNode();
      return ReprocessIn(OriginalInsertionMode);
    }
    if (token.Kind == tkEndTag) {
      PopCurrentNode();
      return SwitchTo(OriginalInsertionMode);
    }
  }

  void ClearToTableContext() { PopUntilOneOf({"table", "template", "html"}); }
  void ClearToTableBodyContext() { PopUntilOneOf({"tbody", "tfoot", "thead", "template", "html"}); }
  void ClearToRowContext() { PopUntilOneOf({"tr", "template", "html"}); }

  void HandleInTable(TTesseloToken& token) {
    switch (token.Kind) {
      case tkCharacter:
        if (CurrentIsOneOf({"table", "tbody", "template", "tfoot", "thead", "tr"})) {
          // Starts a new run of table text and sends this character to imInTableText. Text inside
          // a cell or caption does not get here by this path, as the current node is then none of
          // these names.
          PendingTableText.clear();
          PendingTableTextNonSpace = false;
          OriginalInsertionMode = InsertionMode;
          return ReprocessIn(imInTableText);
        }
        break;
      case tkComment:
        return InsertComment(token.Data);
      case tkDoctype:
        return;
      case tkStartTag: {
        const std::string& n = token.Name;
        if (n == "caption") {
          ClearToTableContext();
          AddFormattingMarker();
          InsertElement(token, kNamespaceHtml);
          return SwitchTo(imInCaption);
        }
        if (n == "colgroup") {
          ClearToTableContext();
          InsertElement(token, kNamespaceHtml);
          return SwitchTo(imInColumnGroup);
        }
        if (n == "col") {
          ClearToTableContext();
          InsertElementNamed("colgroup");
          return ReprocessIn(imInColumnGroup);
        }
        if (In(n, {"tbody", "tfoot", "thead"})) {
          ClearToTableContext();
          InsertElement(token, kNamespaceHtml);
          return SwitchTo(imInTableBody);
        }
        if (In(n, {"td", "th", "tr"})) {
          ClearToTableContext();
          // Missing table parts are filled in one level per dispatch. For "<table><td>" this
          // inserts a tbody, HandleInTableBody adds a tr, and HandleInRow finally inserts the td,
          // so the token is handed back twice.
          InsertElementNamed("tbody");
          return ReprocessIn(imInTableBody);
        }
        if (n == "table") {
          if (!HasElementInTableScope("table")) return;
          // A table start tag inside a table's structure closes the open table, and the new one is
          // then handled in the outer mode, making the two siblings. Inside a cell the body rules
          // apply, and tables do nest.
          PopUntil("table");
          ResetInsertionMode();
          Reprocess = true;
          return;
        }
        if (In(n, {"style", "script", "template"})) return HandleInHead(token);
        if (n == "input") {
          const std::string* type = TokenAttribute(token, "type");
          if (type != nullptr && LowerCase(*type) == "hidden") {
            InsertElement(token, kNamespaceHtml);
            PopCurrentNode();
            return;
          }
          break;
        }
        if (n == "form") {
          if (HasOnStack("template") || FormElement != nullptr) return;
          // The form is inserted and popped at once, because it cannot contain rows. FormElement
          // still names it, so a second form is refused until an end tag clears the pointer.
          FormElement = InsertElement(token, kNamespaceHtml);
          PopCurrentNode();
          return;
        }
        break;
      }
      case tkEndTag: {
        const std::string& n = token.Name;
        if (n == "table") {
          if (!HasElementInTableScope("table")) return;
          PopUntil("table");
          return ResetInsertionMode();
        }
        if (In(n, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
        if (n == "template") return HandleInHead(token);
        break;
      }
      case tkEof:
        return HandleInBody(token);
    }
    // What reaches this point does not belong in a table. The body rules handle it with the flag
    // set, and the flush must come before the flag is reset, since text is placed by the state at
    // flush time.
    FosterParenting = true;
    HandleInBody(token);
    FlushTextBuffer();
    FosterParenting = false;
  }

  void HandleInTableText(TTesseloToken& token) {
    if (token.Kind == tkCharacter) {
      if (token.CodePoint == 0) return;
      PendingTableText += token.Data;
      if (!IsSpaceChar(token.CodePoint)) PendingTableTextNonSpace = true;
      return;
    }
    if (PendingTableTextNonSpace) {
      // Older text is flushed before the flag is set so that it keeps its normal place. One
      // visible character moves the whole run out: " a " is fostered with its spaces, while pure
      // whitespace stays in the table.
      FlushTextBuffer();
      FosterParenting = true;
      InsertText(PendingTableText);
      FlushTextBuffer();
      FosterParenting = false;
    } else {
      InsertText(PendingTableText);
    }
    PendingTableText.clear();
    PendingTableTextNonSpace = false;
    ReprocessIn(OriginalInsertionMode);
  }

  bool CloseCaption() {
    if (!HasElementInTableScope("caption")) return false;
    GenerateImpliedEndTags();
    PopUntil("caption");
    ClearFormattingToLastMarker();
    SwitchTo(imInTable);
    return true;
  }

  void HandleInCaption(TTesseloToken& token) {
    if (IsEnd(token, {"caption"})) {
      CloseCaption();
      return;
    }
    if (IsStart(token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
        IsEnd(token, {"table"})) {
      // Handed on only if a caption was really closed. Otherwise the mode would not have changed,
      // and the same token would come straight back.
      if (CloseCaption()) Reprocess = true;
      return;
    }
    if (IsEnd(token, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) return;
    HandleInBody(token);
  }

  void HandleInColumnGroup(TTesseloToken& token) {
    if (IsSpaceToken(token)) return InsertText(token.Data);
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (token.Kind == tkDoctype) return;
    if (IsStart(token, {"html"})) return HandleInBody(token);
    if (IsStart(token, {"col"})) {
      InsertElement(token, kNamespaceHtml);
      return PopCurrentNode();
    }
    if (IsEnd(token, {"colgroup"})) {
      if (!CurrentIs("colgroup")) return;
      PopCurrentNode();
      return SwitchTo(imInTable);
    }
    if (IsEnd(token, {"col"})) return;
    if (IsStart(token, {"template"}) || IsEnd(token, {"template"})) return HandleInHead(token);
    if (token.Kind == tkEof) return HandleInBody(token);
    // With a colgroup as fragment context none is on the stack, so there is nothing to close and
    // the token is dropped.
    if (!CurrentIs("colgroup")) return;
    PopCurrentNode();
    ReprocessIn(imInTable);
  }

  void HandleInTableBody(TTesseloToken& token) {
    if (IsStart(token, {"tr"})) {
      // Closes whatever is open down to the section. In a template the clearing stops at the
      // template, so a tr can sit directly in it without a tbody.
      ClearToTableBodyContext();
      InsertElement(token, kNamespaceHtml);
      return SwitchTo(imInRow);
    }
    if (IsStart(token, {"th", "td"})) {
      ClearToTableBodyContext();
      InsertElementNamed("tr");
      return ReprocessIn(imInRow);
    }
    if (IsEnd(token, {"tbody", "tfoot", "thead"})) {
      if (!HasElementInTableScope(token.Name)) return;
      // The context helper leaves the section as current node, and the pop then closes the section
      // itself. The scope test before it ensures that a section of this name is there to close.
      ClearToTableBodyContext();
      PopCurrentNode();
      return SwitchTo(imInTable);
    }
    if (IsStart(token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEnd(token, {"table"})) {
      if (!HasElementInTableScope("tbody") && !HasElementInTableScope("thead") && !HasElementInTableScope("tfoot"))
        return;
      ClearToTableBodyContext();
      PopCurrentNode();
      return ReprocessIn(imInTable);
    }
    if (IsEnd(token, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"})) return;
    HandleInTable(token);
  }

  void HandleInRow(TTesseloToken& token) {
    if (IsStart(token, {"th", "td"})) {
      ClearToRowContext();
      InsertElement(token, kNamespaceHtml);
      SwitchTo(imInCell);
      // The marker fences off formatting inside the cell; closing the cell clears the list back to
      // it.
      return AddFormattingMarker();
    }
    if (IsEnd(token, {"tr"})) {
      if (!HasElementInTableScope("tr")) return;
      ClearToRowContext();
      PopCurrentNode();
      return SwitchTo(imInTableBody);
    }
    if (IsStart(token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsEnd(token, {"table"})) {
      if (!HasElementInTableScope("tr")) return;
      ClearToRowContext();
      PopCurrentNode();
      return ReprocessIn(imInTableBody);
    }
    if (IsEnd(token, {"tbody", "tfoot", "thead"})) {
      // Both tests are needed: the section named by the tag must be open, and so must a row, since
      // it is the row that is closed here. The section follows when the token is handled again in
      // imInTableBody.
      if (!HasElementInTableScope(token.Name) || !HasElementInTableScope("tr")) return;
      ClearToRowContext();
      PopCurrentNode();
      return ReprocessIn(imInTableBody);
    }
    if (IsEnd(token, {"body", "caption", "col", "colgroup", "html", "td", "th"})) return;
    HandleInTable(token);
  }

  void HandleInCell(TTesseloToken& token) {
    if (IsEnd(token, {"td", "th"})) {
      if (!HasElementInTableScope(token.Name)) return;
      GenerateImpliedEndTags();
      PopUntil(token.Name);
      ClearFormattingToLastMarker();
      return SwitchTo(imInRow);
    }
    if (IsStart(token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
      if (!HasElementInTableScope("td") && !HasElementInTableScope("th")) return;
      // The tag belongs to the table around the cell, so the cell is closed and the token goes to
      // imInRow, which may hand it further out in turn.
      CloseCell();
      Reprocess = true;
      return;
    }
    if (IsEnd(token, {"body", "caption", "col", "colgroup", "html"})) return;
    if (IsEnd(token, {"table", "tbody", "tfoot", "thead", "tr"})) {
      if (!HasElementInTableScope(token.Name)) return;
      CloseCell();
      Reprocess = true;
      return;
    }
    HandleInBody(token);
  }

  void HandleInSelect(TTesseloToken& token) {
    switch (token.Kind) {
      case tkCharacter:
        if (token.CodePoint == 0) return;
        return InsertText(token.Data);
      case tkComment:
        return InsertComment(token.Data);
      case tkDoctype:
        return;
      case tkEof:
        return HandleInBody(token);
      case tkStartTag: {
        const std::string& n = token.Name;
        if (n == "html") return HandleInBody(token);
        if (n == "option") {
          if (CurrentIs("option")) PopCurrentNode();
          InsertElement(token, kNamespaceHtml);
          return;
        }
        if (n == "optgroup") {
          if (CurrentIs("option")) PopCurrentNode();
          if (CurrentIs("optgroup")) PopCurrentNode();
          InsertElement(token, kNamespaceHtml);
          return;
        }
        if (n == "select") {
          // A select start tag within a select acts as its end tag; it is not handed back, so no
          // second select opens.
          if (!HasElementInSelectScope("select")) return;
          PopUntil("select");
          return ResetInsertionMode();
        }
        if (In(n, {"input", "keygen", "textarea"})) {
          if (!HasElementInSelectScope("select")) return;
          PopUntil("select");
          ResetInsertionMode();
          // Form controls cannot live in a select, so the select closes and the token is handled
          // again in the mode outside it.
          Reprocess = true;
          return;
        }
        if (n == "script" || n == "template") return HandleInHead(token);
        return;
      }
      case tkEndTag: {
        const std::string& n = token.Name;
        if (n == "optgroup") {
          // An option inside the optgroup must close first for the group to become current. The
          // element beneath is checked so that an option standing outside any group is left alone.
          if (CurrentIs("option") && OpenElements.size() >= 2 &&
              OpenElements[OpenElements.size() - 2]->Name == "optgroup")
            PopCurrentNode();
          if (CurrentIs("optgroup")) PopCurrentNode();
          return;
        }
        if (n == "option") {
          if (CurrentIs("option")) PopCurrentNode();
          return;
        }
        if (n == "select") {
          if (!HasElementInSelectScope("select")) return;
          PopUntil("select");
          return ResetInsertionMode();
        }
        if (n == "template") return HandleInHead(token);
        return;
      }
    }
  }

  void HandleInSelectInTable(TTesseloToken& token) {
    static const TNameSet tableTags = {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"};
    if (IsStart(token, tableTags)) {
      PopUntil("select");
      ResetInsertionMode();
      Reprocess = true;
      return;
    }
    if (IsEnd(token, tableTags)) {
      // An end tag for a table part that is not open is ignored and the select stays. The matching
      // start tags above close the select without such a test.
      if (!HasElementInTableScope(token.Name)) return;
      PopUntil("select");
      ResetInsertionMode();
      Reprocess = true;
      return;
    }
    HandleInSelect(token);
  }

  // Replaces the mode of the innermost template, guessed from its first telling tag. For
  // "<template><tr>" the entry imInTemplate becomes imInTableBody, and a later ResetInsertionMode
  // that reaches the template returns there.
  void SwitchTemplateMode(TTesseloInsertionMode mode) {
    if (!TemplateModes.empty()) TemplateModes.pop_back();
    TemplateModes.push_back(mode);
    ReprocessIn(mode);
  }

  void HandleInTemplate(TTesseloToken& token) {
    switch (token.Kind) {
      case tkCharacter:
      case tkComment:
      case tkDoctype:
        return HandleInBody(token);
      case tkStartTag: {
        const std::string& n = token.Name;
        if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"}))
          return HandleInHead(token);
        if (In(n, {"caption", "colgroup", "tbody", "tfoot", "thead"})) return SwitchTemplateMode(imInTable);
        if (n == "col") return SwitchTemplateMode(imInColumnGroup);
        if (n == "tr") return SwitchTemplateMode(imInTableBody);
        if (n == "td" || n == "th") return SwitchTemplateMode(imInRow);
        return SwitchTemplateMode(imInBody);
      }
      case tkEndTag:
        if (token.Name == "template") return HandleInHead(token);
        return;
      case tkEof:
        if (!HasElementInScope("template")) return;
        PopUntil("template");
        ClearFormattingToLastMarker();
        if (!TemplateModes.empty()) TemplateModes.pop_back();
        ResetInsertionMode();
        Reprocess = true;
        return;
    }
  }

  void HandleAfterBody(TTesseloToken& token) {
    if (IsSpaceToken(token) || IsStart(token, {"html"})) return HandleInBody(token);
    // Comments after the body hang on the html element, after the body. Those after the html end
    // tag go to the document itself, in HandleAfterAfterBody.
    if (token.Kind == tkComment) return InsertComment(token.Data, OpenElements.empty() ? Document.get() : OpenElements.front());
    if (token.Kind == tkDoctype) return;
    if (IsEnd(token, {"html"})) {
      if (ContextElement) return;
      return SwitchTo(imAfterAfterBody);
    }
    if (token.Kind == tkEof) return;
    ReprocessIn(imInBody);
  }

  void HandleInFrameset(TTesseloToken& token) {
    if (IsSpaceToken(token)) return InsertText(token.Data);
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (token.Kind == tkDoctype) return;
    if (IsStart(token, {"html"})) return HandleInBody(token);
    if (IsStart(token, {"frameset"})) {
      InsertElement(token, kNamespaceHtml);
      return;
    }
    if (IsEnd(token, {"frameset"})) {
      // With only the root left, as in a fragment, there is no frameset to close, and the root has
      // to stay on the stack.
      if (OpenElements.size() <= 1) return;
      PopCurrentNode();
      if (!ContextElement && !CurrentIs("frameset")) SwitchTo(imAfterFrameset);
      return;
    }
    if (IsStart(token, {"frame"})) {
      InsertElement(token, kNamespaceHtml);
      return PopCurrentNode();
    }
    if (IsStart(token, {"noframes"})) return HandleInHead(token);
  }

  void HandleAfterFrameset(TTesseloToken& token) {
    if (IsSpaceToken(token)) return InsertText(token.Data);
    if (token.Kind == tkComment) return InsertComment(token.Data);
    if (token.Kind == tkDoctype) return;
    if (IsStart(token, {"html"})) return HandleInBody(token);
    if (IsEnd(token, {"html"})) return SwitchTo(imAfterAfterFrameset);
    if (IsStart(token, {"noframes"})) return HandleInHead(token);
  }

  void HandleAfterAfterBody(TTesseloToken& token) {
    if (token.Kind == tkComment) return InsertComment(token.Data, Document.get());
    if (token.Kind == tkDoctype || IsSpaceToken(token) || IsStart(token, {"html"})) return HandleInBody(token);
    if (token.Kind == tkEof) return;
    ReprocessIn(imInBody);
  }

  void HandleAfterAfterFrameset(TTesseloToken& token) {
    if (token.Kind == tkComment) return InsertComment(token.Data, Document.get());
    if (token.Kind == tkDoctype || IsSpaceToken(token) || IsStart(token, {"html"})) return HandleInBody(token);
    if (IsStart(token, {"noframes"})) return HandleInHead(token);
  }

  // ---- Entry points ----

  std::unique_ptr<TNode> Parse() {
    // Every reprocessing chain of the rules is short; a token handed back more often than
    // this (possible only when the depth cap closed an element a mode relies on) is dropped.
    constexpr int MaxReprocess = 32;
    // Counts how often the present token has been handed back. It starts again at zero with each
    // token read, so the limit applies to one token and not to the document.
    int reprocessed = 0;
    TTesseloToken token;
    while (true) {
      if (!Reprocess || ++reprocessed > MaxReprocess) {
        reprocessed = 0;
        token.Reset();
        Tokenizer.NextToken(token);
      }
      Reprocess = false;
      // CodePoint -2 marks a CDATA section, whose content gets a node type of its own. It bypasses
      // the modes, so text before it is flushed here to keep the order.
      if (token.Kind == tkCharacter && token.CodePoint == -2) {
        FlushTextBuffer();
        auto node = std::make_unique<TNode>(ntCData);
        // The section hands NUL over unchanged; like every NUL in foreign content it is
        // inserted as U+FFFD, so no NUL reaches the document's text.
        node->Data = token.Data == std::string_view("\0", 1) ? std::string("\xEF\xBF\xBD") : token.Data;
        (OpenElements.empty() ? Document.get() : CurrentNode())->AppendChild(std::move(node));
        continue;
      }
      if (SkipNextNewline) {
        SkipNextNewline = false;
        // Only a newline that comes directly after the tag is dropped. Any other token clears the
        // flag and is processed as usual.
        if (token.Kind == tkCharacter && token.CodePoint == '\n') continue;
      }
      ProcessToken(token);
      // The tokenizer has to know whether the current node is foreign before it reads the next
      // token, so this follows every dispatch that may have changed the stack.
      UpdateForeignContext();
      if (token.Kind == tkEof) break;
    }
    // The last text is placed while the stack still shows where it belongs. The pointer lists are
    // emptied afterwards because the tree now passes to the caller, who may destroy it at any
    // time.
    FlushTextBuffer();
    OpenElements.clear();
    ActiveFormatting.clear();
    // Gives the document away, leaving this object without one; a builder therefore serves for a
    // single parse.
    return std::move(Document);
  }

  std::unique_ptr<TNode> ParseFragment(std::string_view context) {
    // The context name is lowercased because the rules compare lowercase names. It takes the HTML
    // namespace, so a fragment never starts out in foreign content.
    ContextElement = CreateElement(LowerCase(context), kNamespaceHtml);
    const std::string& name = ContextElement->Name;
    // Contexts that hold only text set the tokenizer's state beforehand, as their start tag would
    // have done. Noscript is not among them, since with scripting off its content is parsed as
    // markup.
    if (name == "title" || name == "textarea") Tokenizer.SetState(lsRcdata);
    else if (In(name, {"style", "xmp", "iframe", "noembed", "noframes"})) Tokenizer.SetState(lsRawtext);
    else if (name == "script") Tokenizer.SetState(lsScriptData);
    else if (name == "plaintext") Tokenizer.SetState(lsPlaintext);
    Push(Document->AppendChild(CreateElement("html", kNamespaceHtml)));
    // The mode has to be in place before ResetInsertionMode runs, because a template context takes
    // its mode from the back of TemplateModes.
    if (name == "template") TemplateModes.push_back(imInTemplate);
    ResetInsertionMode();
    UpdateForeignContext();
    FormElement = nullptr;
    // The result is a document whose html element holds the fragment's nodes; the context element
    // is not in it. Callers that want the nodes take them from that root.
    auto result = Parse();
    ContextElement.reset();
    return result;
  }
};

TTesseloTreeBuilder::TTesseloTreeBuilder(std::string_view Html) : FImpl(std::make_unique<TImpl>(Html)) {}
// Defined here, where TImpl is a complete type; destroying it needs the full definition.
TTesseloTreeBuilder::~TTesseloTreeBuilder() = default;

std::unique_ptr<TTesseloHtmlNode> TTesseloTreeBuilder::Parse() { return FImpl->Parse(); }
std::unique_ptr<TTesseloHtmlNode> TTesseloTreeBuilder::ParseFragment(std::string_view Context) {
  return FImpl->ParseFragment(Context);
}

std::unique_ptr<TTesseloHtmlNode> TesseloParseHtml(std::string_view Html) {
  TTesseloTreeBuilder builder(Html);
  return builder.Parse();
}

// The fallback context "div" has no rule of its own in ResetInsertionMode, so such a fragment is
// parsed in imInBody like ordinary body content.
std::unique_ptr<TTesseloHtmlNode> TesseloParseFragment(std::string_view Html, std::string_view Context) {
  TTesseloTreeBuilder builder(Html);
  return builder.ParseFragment(Context.empty() ? std::string_view("div") : Context);
}

}  // namespace orv::tesselo
