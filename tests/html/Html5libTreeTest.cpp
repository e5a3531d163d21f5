// Runs every html5lib tree-construction test through TesseloParseHtml and
// TesseloParseFragment and compares the tree, written in the suite's format, exactly. Each
// case ends in one of three groups:
// - pass: the tree equals the suite's expected tree;
// - prescribed departure: this parser deliberately differs from the standard there, and
//   either a rule computes from the expected tree the tree the parser must build (and the
//   actual tree equals that prediction), or the case is listed in the committed table of
//   known departures with the exact tree this parser must build;
// - failure.
// The outcome of every case is committed beside this file and compared, so a case that
// passes cannot later hide as a departure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"
#include "tests/html/Html5libSuite.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using enum TTesseloHtmlNodeType;

// One case of a .dat file. File and Index together form the key used in the committed lists, so
// moving cases within a file changes their keys. Expected stays as text, and Classify turns it
// into a tree when it needs one.
struct TTreeCase {
  std::string File;  // relative to the suite's folder
  int Index = 0;     // 0-based position in the file
  // The 1-based number of the case's "#data" line, printed in failure messages only. It plays no
  // part in the case's key.
  int Line = 0;
  std::string Data;
  std::string Fragment;  // context of a fragment case, empty for a document
  // Set by a "#script-on" line and by nothing else, so a case without that line counts as one with
  // scripting off.
  bool ScriptOn = false;
  std::string Expected;  // "| ..." lines joined with LF
};

// Reads the cases of one file in order. A case starts at "#data", its input ends at "#errors", and
// the later sections are told apart by their "#" header lines. Sections other than the fragment
// context and the tree are skipped, apart from the script-on flag.
std::vector<TTreeCase> ReadDat(const std::filesystem::path& file, const std::string& name) {
  std::vector<TTreeCase> cases;
  std::istringstream in(test::ReadFile(file));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    TTreeCase c;
    c.File = name;
    c.Index = int(cases.size());
    c.Line = int(i + 1);
    ++i;
    std::vector<std::string> data;
    while (i < lines.size() && lines[i] != "#errors") data.push_back(lines[i++]);
    // The lines are joined with LF between them, so the line break before "#errors" is not part of
    // the input. Two data lines "a" and "" give "a" followed by one LF, while a single empty line
    // gives an empty input.
    for (size_t k = 0; k < data.size(); ++k) c.Data += (k ? "\n" : "") + data[k];
    std::string section;
    std::vector<std::string> document;
    for (; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      // Within the tree, a text that spans lines can itself hold a line "#data". There the marker
      // starts a new case only after a blank line; in the other sections it does so at once.
      if (l == "#data" && (section != "#document" || (i > 0 && lines[i - 1].empty()))) break;
      // Once the tree has begun, a line starting with "#" is taken as text of the tree and not as
      // a header. "#document" therefore has to be the last section of a case.
      if (section != "#document" && !l.empty() && l[0] == '#') {
        section = l;
        if (l == "#script-on") c.ScriptOn = true;
        continue;
      }
      if (section == "#document-fragment") c.Fragment = l;
      else if (section == "#document") document.push_back(l);
    }
    while (!document.empty() && document.back().empty()) document.pop_back();
    // The blank lines that separate cases have been removed from the end, so Expected has no
    // trailing LF. SerializeInto writes none either, which the size check in
    // TreeFormatReadsBackAsWritten depends on.
    for (size_t k = 0; k < document.size(); ++k) c.Expected += (k ? "\n" : "") + document[k];
    cases.push_back(std::move(c));
  }
  return cases;
}

// ---- The suite's tree format as a tree --------------------------------------------------

struct TItem {
  // The default matters: ParseTree and FromNode leave Kind alone when they build an element.
  enum TKind { kElement, kText, kComment, kDoctype, kCData, kContent } Kind = kElement;
  std::string Name;  // element ("svg path", "div"), or the DOCTYPE's text
  std::string Data;  // text, comment, CDATA character
  // Kept in the order read or parsed. Sorting happens when the tree is written, so two trees that
  // differ in attribute order alone compare as equal.
  std::vector<std::pair<std::string, std::string>> Attributes;
  // The children are held by value, so growth of a list moves its items and makes pointers to
  // their Children lists stale. ParseTree has to take care of this.
  std::vector<TItem> Children;
};
using TTree = std::vector<TItem>;  // the children of the document (or of the fragment's root)

// The space in the prefix is part of the test. The SVG root is named "svg svg" and is foreign,
// while an HTML element that merely has the name "svg" or "svgx" is not.
bool IsForeign(const TItem& e) {
  return e.Kind == TItem::kElement && (e.Name.rfind("svg ", 0) == 0 || e.Name.rfind("math ", 0) == 0);
}

// Writes the items depth first, appending to out. At depth 2 the indent is "| " and four spaces;
// an attribute gets two spaces more, the same indent as a child of its element, and is written
// before the children.
void SerializeInto(const TTree& items, int depth, std::string& out) {
  const std::string indent = "| " + std::string(size_t(depth) * 2, ' ');
  for (const TItem& n : items) {
    // The separator goes before an item and is left out while out is still empty. The same string
    // is passed down the recursion, so just the very first line of the whole tree goes without it.
    if (!out.empty()) out += "\n";
    switch (n.Kind) {
      case TItem::kElement: {
        out += indent + "<" + n.Name + ">";
        auto attributes = n.Attributes;  // the format lists them by name
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) out += "\n" + indent + "  " + name + "=\"" + value + "\"";
        break;
      }
      case TItem::kText: out += indent + "\"" + n.Data + "\""; break;
      case TItem::kComment: out += indent + "<!-- " + n.Data + " -->"; break;
      case TItem::kDoctype: out += indent + "<!DOCTYPE " + n.Name + ">"; break;
      case TItem::kCData: out += indent + "<![CDATA[" + n.Data + "]]>"; break;
      case TItem::kContent: out += indent + "content"; break;
    }
    SerializeInto(n.Children, depth + 1, out);
  }
}

// The string this returns serves as the equality test for trees throughout the file. An empty tree
// gives an empty string.
std::string Serialize(const TTree& tree) {
  std::string out;
  SerializeInto(tree, 0, out);
  return out;
}

// Reads the suite's format: "| " lines indented by two spaces per level; a line without
// the "| " prefix continues the text or comment of the line before.
TTree ParseTree(const std::string& text) {
  // Reading takes two passes. The first joins continuation lines to the line they belong to and
  // records the depth; the second can then look at the end of a complete item, such as its closing
  // quote, to tell what it is.
  struct TFlat {
    size_t Depth;
    std::string Content;
  };
  std::vector<TFlat> flat;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("| ", 0) != 0 && !flat.empty()) {
      // Puts back the LF that getline removed, so a text keeps its line breaks, blank lines
      // included.
      flat.back().Content += "\n" + l;
      continue;
    }
    size_t n = 2;
    while (n < l.size() && l[n] == ' ') ++n;
    // The count starts behind "| ", and two spaces make a level. A line with "| " and four spaces
    // before "<p>" gives n = 6 and so depth 2. Spaces inside a text are not counted, because its
    // opening quote stops the loop.
    flat.push_back({(n - 2) / 2, l.substr(n)});
  }
  TTree root;
  // levels[d] is the list that takes an item of depth d: the root list at 0, then the Children of
  // the latest item one level up.
  std::vector<TTree*> levels = {&root};
  for (const TFlat& f : flat) {
    const std::string& s = f.Content;
    auto endsWith = [&](std::string_view e) { return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0; };
    TItem item;
    // Text is tested first because its content can look like anything else: a quoted "<!-- x -->"
    // or a quoted a="b" is still text. The size check keeps a lone quote from serving as both the
    // opening and the closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
      item.Kind = TItem::kText;
      item.Data = s.substr(1, s.size() - 2);
    } else if (s.rfind("<!-- ", 0) == 0 && endsWith(" -->")) {
      item.Kind = TItem::kComment;
      // Nine is the five characters of the opening plus the four of the closing. "<!-- x -->" has
      // ten characters and leaves one, "x".
      item.Data = s.substr(5, s.size() - 9);
    } else if (s.rfind("<!DOCTYPE ", 0) == 0 && endsWith(">")) {
      item.Kind = TItem::kDoctype;
      // Ten characters in front and one behind are cut off, so "<!DOCTYPE html>" with its 15
      // characters leaves "html". Identifiers, where present, stay in this text as written.
      item.Name = s.substr(10, s.size() - 11);
    } else if (s.rfind("<![CDATA[", 0) == 0 && endsWith("]]>")) {
      item.Kind = TItem::kCData;
      item.Data = s.substr(9, s.size() - 12);
    } else if (s == "content") {
      item.Kind = TItem::kContent;
    } else if (s.size() >= 2 && s.front() == '<' && s.back() == '>') {
      // Comments, DOCTYPEs and CDATA also start with "<" and end with ">", so this test has to
      // come after theirs. A foreign element keeps its prefix in the name, as in "svg path".
      item.Name = s.substr(1, s.size() - 2);
    } else if (const size_t eq = s.find("=\""); eq != std::string::npos && s.back() == '"' && f.Depth >= 1 &&
                                                  f.Depth <= levels.size() - 1 && !levels[f.Depth - 1]->empty()) {
      // An attribute of the element one level up.
      levels[f.Depth - 1]->back().Attributes.push_back({s.substr(0, eq), s.substr(eq + 2, s.size() - eq - 3)});
      // An attribute adds no item, so levels is left as it is. The first child has the same depth
      // as the attributes before it and must still find the element's Children list there.
      continue;
    } else {
      item.Kind = TItem::kText;  // unreadable: kept so the comparison shows it
      item.Data = "?" + s;
    }
    // An item indented deeper than any open level is put into the deepest one. With three entries
    // in levels, a depth of 5 becomes 2.
    const size_t depth = std::min(f.Depth, levels.size() - 1);
    // The deeper entries must go before the push below. They point into items of this list, and
    // the push can reallocate it; the entries that remain point to lists further up, which do not
    // move.
    levels.resize(depth + 1);
    levels[depth]->push_back(std::move(item));
    levels.push_back(&levels[depth]->back().Children);
  }
  return root;
}

// Copies the parser's node and its descendants into the form ParseTree builds, so that one writer
// serves both sides. Attribute names are taken unchanged, which is why differences in their
// spelling are left to the prediction rules.
TItem FromNode(const TTesseloHtmlNode& n) {
  TItem item;
  switch (n.NodeType) {
    // The suite's format has no separate kind for whitespace, so both node types become plain
    // text.
    case ntText:
    case ntWhitespace:
      item.Kind = TItem::kText;
      item.Data = n.Data;
      break;
    case ntComment:
      item.Kind = TItem::kComment;
      item.Data = n.Data;
      break;
    case ntCData:
      item.Kind = TItem::kCData;
      item.Data = n.Data;
      break;
    // Node types not named above are treated as elements, with Kind left at its default. The
    // namespace prefix is added here, and IsForeign and the rules recognise foreign elements by
    // it.
    default:
      item.Name = (n.Namespace == kNamespaceSvg ? "svg " : n.Namespace == kNamespaceMathML ? "math " : "") + n.Name;
      for (const auto& a : n.Attributes) item.Attributes.push_back({a.Name, a.Value});
      break;
  }
  for (const auto& c : n.Children) item.Children.push_back(FromNode(*c));
  return item;
}

// Runs the parser on one case. ScriptOn is not passed on, so a script-on case is parsed just like
// its twin without scripting, and the first prediction rule accounts for the difference.
TTree ParseCase(const TTreeCase& c) {
  TTree tree;
  if (c.Fragment.empty()) {
    const auto doc = TesseloParseHtml(c.Data);
    for (const auto& n : doc->Children) tree.push_back(FromNode(*n));
    return tree;
  }
  std::string context = c.Fragment;
  // A foreign context is written like "svg path", and the part up to the space is cut off: the
  // parser gets "path", without the namespace.
  if (const size_t space = context.find(' '); space != std::string::npos) context = context.substr(space + 1);
  const auto doc = TesseloParseFragment(c.Data, context);
  // Relies on the fragment's document having at least one child; front() on an empty list would be
  // undefined.
  for (const auto& n : doc->Children.front()->Children) tree.push_back(FromNode(*n));  // under "html"
  return tree;
}

// ---- Prescribed departures that the expected tree predicts -------------------------------

// Applies Change to every item of the tree, parents before their children.
void ForEach(TTree& tree, const std::function<void(TItem&)>& change) {
  // Change runs before the descent, so the walk goes on through whatever children Change left in
  // place. The template rule needs this: a template inside another one's contents is reached after
  // it has been moved up. Change must not alter the list that holds its item.
  for (TItem& n : tree) {
    change(n);
    ForEach(n.Children, change);
  }
}

// Bytes outside A to Z stay as they are, so UTF-8 sequences are not damaged and the result does
// not depend on the locale.
std::string AsciiLower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  return s;
}

// The suite's cases by input and context, for rules that take another case's tree.
using TCaseIndex = std::map<std::pair<std::string, std::string>, const TTreeCase*>;

// Names are written into the committed outcomes and matched there as text, so renaming a rule
// changes the outcome of each case it explains.
struct TPredictionRule {
  const char* Name;
  // The trees the rule predicts from the tree predicted so far; none when it does not
  // change it. Most rules give one tree.
  std::function<std::vector<TTree>(const TTree&, const TTreeCase&, const TCaseIndex&)> Predict;
};

// An empty result tells Classify that the rule has no effect on this case, which keeps the rule's
// name out of the outcome. Without the comparison, each rule would be listed for cases it does not
// touch.
std::vector<TTree> Changed(const TTree& before, TTree after) {
  if (Serialize(after) == Serialize(before)) return {};
  return {std::move(after)};
}

// The last item of the tree in document order, with the list that holds it.
TTree* LastItemList(TTree& tree) {
  // Follows the last child down until it meets an item without children. The list is returned and
  // not the item, so that the caller can remove the item. Null comes back for an empty tree alone,
  // since the loop never steps into an empty list.
  TTree* list = &tree;
  while (!list->empty() && !list->back().Children.empty()) list = &list->back().Children;
  return list->empty() ? nullptr : list;
}

// The texts of the input's CDATA sections, in order, as the tokenizer reads them: CR LF
// and CR as LF, NUL as U+FFFD.
std::vector<std::string> CDataSections(const std::string& input) {
  std::vector<std::string> sections;
  for (size_t at = input.find("<![CDATA["); at != std::string::npos; at = input.find("<![CDATA[", at)) {
    // Skips the nine characters of the opening marker, so at is where the section's text begins.
    at += 9;
    // For a section that is never closed, find gives npos and the minimum turns that into the end
    // of the input: the section runs to the end.
    const size_t end = std::min(input.find("]]>", at), input.size());
    std::string text;
    for (size_t i = at; i < end; ++i) {
      if (input[i] == '\r') {
        text.push_back('\n');
        // Skips the LF of a CR LF pair, which has already been written as one LF. The bound is the
        // section's end, so an LF beyond it is not consumed.
        if (i + 1 < end && input[i + 1] == '\n') ++i;
      } else if (input[i] == '\0') {
        text += "\xEF\xBF\xBD";
      } else {
        text.push_back(input[i]);
      }
    }
    // An empty section has no characters that could become nodes, so SplitCData has nothing to
    // look for.
    if (!text.empty()) sections.push_back(std::move(text));
    at = end;
  }
  return sections;
}

// The UTF-8 characters of Text, one string each.
std::vector<std::string> Utf8Characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // A character starts with one byte of any kind and takes in the continuation bytes, those of
    // the form 10xxxxxx, that follow. Starting at 1 guarantees progress even on a stray
    // continuation byte. "a" followed by U+FFFD gives two strings, of one and three bytes.
    size_t n = 1;
    while (i + n < text.size() && (uint8_t(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// Splits, in the text under foreign elements, each CDATA section's text off its
// neighbouring text into one CDATA node per character.
void SplitCData(TTree& children, bool foreignParent, std::vector<std::string>& sections, size_t& next) {
  // The list is rebuilt because one text can turn into many nodes. The position next is shared by
  // reference through the whole recursion, so sections are used up in document order and none is
  // matched twice.
  TTree out;
  for (TItem& n : children) {
    if (n.Kind == TItem::kText && foreignParent && next < sections.size()) {
      std::string rest = n.Data;
      size_t at;
      // With the section "XY", the text "aXYb" becomes the text "a", CDATA "X", CDATA "Y" and,
      // after the loop, the text "b". The loop goes on because one text can hold several sections.
      // A section not found here stays next in line for a later text.
      while (next < sections.size() && (at = rest.find(sections[next])) != std::string::npos) {
        if (at > 0) out.push_back({TItem::kText, "", rest.substr(0, at), {}, {}});
        for (std::string& ch : Utf8Characters(sections[next])) out.push_back({TItem::kCData, "", std::move(ch), {}, {}});
        rest.erase(0, at + sections[next].size());
        ++next;
      }
      if (!rest.empty()) out.push_back({TItem::kText, "", rest, {}, {}});
      continue;
    }
    // Must come before the move in the next step, which empties n. The children are told whether n
    // is foreign, as only text directly inside a foreign element is split.
    SplitCData(n.Children, IsForeign(n), sections, next);
    out.push_back(std::move(n));
  }
  children = std::move(out);
}

// The order is part of the result, because each rule works on the tree the earlier ones left. The
// scripting rule replaces the tree outright and would discard earlier edits, so it comes first.
// The end-of-file rule can give several trees, from which Classify cannot go on, so it comes last.
const std::vector<TPredictionRule>& PredictionRules() {
  static const std::vector<TPredictionRule> rules = {
      {"scripting is off: the tree of the same input without scripting",
       [](const TTree&, const TTreeCase& c, const TCaseIndex& index) -> std::vector<TTree> {
         if (!c.ScriptOn) return {};
         const auto it = index.find({c.Data, c.Fragment});
         // Without a script-off case of the same input and context there is nothing to take the
         // tree from, and the rule does not apply.
         if (it == index.end()) return {};
         return {ParseTree(it->second->Expected)};
       }},
      {"no DOCTYPE node",
       [](const TTree& t, const TTreeCase&, const TCaseIndex&) {
         TTree p = t;
         // Looking at the top level is enough, as a DOCTYPE is a child of the document.
         std::erase_if(p, [](const TItem& n) { return n.Kind == TItem::kDoctype; });
         return Changed(t, std::move(p));
       }},
      {"no template contents: the children belong to the template",
       [](const TTree& t, const TTreeCase&, const TCaseIndex&) {
         TTree p = t;
         ForEach(p, [](TItem& n) {
           TTree children;
           for (TItem& child : n.Children) {
             if (child.Kind != TItem::kContent) {
               children.push_back(std::move(child));
               continue;
             }
             // The children take the place of the "content" item at the same position: a template
             // holding content with the text "ab" becomes a template holding "ab" directly. Other
             // children keep their order.
             for (TItem& inner : child.Children) children.push_back(std::move(inner));
           }
           n.Children = std::move(children);
         });
         return Changed(t, std::move(p));
       }},
      {"no SVG case adjustment of tag names and of the four attribute names outside the table",
       [](const TTree& t, const TTreeCase&, const TCaseIndex&) {
         TTree p = t;
         ForEach(p, [](TItem& n) {
           if (n.Kind != TItem::kElement || n.Name.rfind("svg ", 0) != 0) return;
           // "svg foreignObject" becomes "svg foreignobject"; the prefix is lower case already.
           // HTML and MathML names are left alone, and so are other adjusted SVG attributes such
           // as viewBox.
           n.Name = AsciiLower(n.Name);
           for (auto& [name, value] : n.Attributes)
             if (name == "viewTarget" || name == "xChannelSelector" || name == "yChannelSelector" || name == "zoomAndPan")
               name = AsciiLower(name);
         });
         return Changed(t, std::move(p));
       }},
      {"prefixed foreign attributes keep their names",
       [](const TTree& t, const TTreeCase&, const TCaseIndex&) {
         TTree p = t;
         ForEach(p, [](TItem& n) {
           if (!IsForeign(n)) return;
           for (auto& [name, value] : n.Attributes) {
             // This name has to be tested first. It also begins with "xmlns " and would otherwise
             // become "xmlns:xmlns". The other names just get a colon for the space: "xlink href"
             // becomes "xlink:href".
             if (name == "xmlns xmlns") name = "xmlns";
             else if (name.rfind("xlink ", 0) == 0 || name.rfind("xml ", 0) == 0 || name.rfind("xmlns ", 0) == 0)
               name[name.find(' ')] = ':';
           }
         });
         return Changed(t, std::move(p));
       }},
      {"CDATA characters are separate nodes",
       [](const TTree& t, const TTreeCase& c, const TCaseIndex&) {
         std::vector<std::string> sections = CDataSections(c.Data);
         size_t next = 0;
         TTree p = t;
         // The walk starts with false because the top level has no foreign parent. Sections come
         // from the input, since the expected tree does not show which characters stood in CDATA.
         SplitCData(p, false, sections, next);
         return Changed(t, std::move(p));
       }},
      // End of file is processed once: the empty html, head and body elements that its
      // reprocessing would have created at the very end of the tree are missing. One
      // prediction per number of such elements.
      {"the end-of-file token is not reprocessed",
       [](const TTree& t, const TTreeCase&, const TCaseIndex&) {
         std::vector<TTree> out;
         TTree p = t;
         // Removals add up in p. A tree that ends in html with an empty head and body gives three
         // predictions: without body, without body and head, and without html too. Elements that
         // become childless on the way are thus candidates themselves, and an emptied tree ends
         // the loop.
         while (TTree* list = LastItemList(p)) {
           const TItem& last = list->back();
           // An element with attributes was written as a tag in the input and not created at the
           // end of the file, so the removal stops there, as it does at a text, a comment or
           // another element.
           if (last.Kind != TItem::kElement || !last.Attributes.empty() ||
               (last.Name != "html" && last.Name != "head" && last.Name != "body"))
             break;
           list->pop_back();
           out.push_back(p);
         }
         return out;
       }},
  };
  return rules;
}

// ---- Known departures: the exact tree of this parser, reviewed against the rules ------

struct TKnownDeparture {
  std::string Rule;
  // In the suite's format. Classify reads it and writes it again before comparing, so the order of
  // attributes in the committed file does not matter.
  std::string Tree;
};

// A case's key in the committed files: "<file> <index>".
std::string CaseId(const TTreeCase& c) { return c.File + " " + std::to_string(c.Index); }

// Both paths are relative to the source folder and are joined to test::SourceDir() when read.
const std::filesystem::path kKnownDepartures = "tests/html/html5lib-tree-departures.txt";
const std::filesystem::path kTreeOutcomes = "tests/html/html5lib-tree-outcomes.txt";

// "#case <file> <index>", "#rule <name>", the tree's lines, "#end".
std::map<std::string, TKnownDeparture> LoadKnownDepartures() {
  std::map<std::string, TKnownDeparture> table;
  std::istringstream in(test::ReadFile(test::SourceDir() / kKnownDepartures));
  std::string key;
  TKnownDeparture d;
  bool inTree = false;
  for (std::string l; std::getline(in, l);) {
    // A new key clears what was collected so far, so an entry whose "#end" is missing does not run
    // into the next one; it is not stored at all.
    if (l.rfind("#case ", 0) == 0) {
      key = l.substr(6);
      d = {};
    } else if (l.rfind("#rule ", 0) == 0) {
      d.Rule = l.substr(6);
      inTree = true;
    } else if (l == "#end") {
      // The entry is stored here and nowhere else. If a key occurs twice, the later entry replaces
      // the earlier one. Lines outside an entry's tree are ignored.
      table[key] = d;
      inTree = false;
    } else if (inTree) {
      d.Tree += (d.Tree.empty() ? "" : "\n") + l;
    }
  }
  return table;
}

// ---- Classification -----------------------------------------------------------------

struct TOutcome {
  enum { kPass, kDeparture, kFailure } Kind = kFailure;
  std::string Rules;       // the departure's rule names, " + " between them
  std::string Prediction;  // for a failure: the last prediction tried
};

struct TSuite {
  std::vector<TTreeCase> Cases;
  // The pointers lead into Cases, so Cases must not grow or be copied once this is filled. Moving
  // the whole TSuite is fine, because a moved vector keeps its elements where they are.
  TCaseIndex ByInput;  // cases without scripting, by input and context
  std::map<std::string, TKnownDeparture> Known;  // by case key
  std::map<std::string, std::string> Committed;  // "file index" -> committed outcome
};

// Decides a case's group. The rules are applied one after another, each to the result of the last,
// until a prediction equals the actual tree; the table of known departures is asked after that.
// The comparison is exact at each step, so a rule cannot excuse a difference beyond the one it
// predicts.
TOutcome Classify(const TTreeCase& c, const TTree& actual, const TSuite& suite) {
  const std::string got = Serialize(actual);
  TTree prediction = ParseTree(c.Expected);
  if (got == Serialize(prediction)) return {TOutcome::kPass, "", ""};
  std::string applied;
  for (const TPredictionRule& rule : PredictionRules()) {
    const std::vector<TTree> trees = rule.Predict(prediction, c, suite.ByInput);
    if (trees.empty()) continue;
    // The name is added before the comparison and stays if the rule alone was not enough. A
    // template case can so end as the template rule "+" the end-of-file rule, where the second
    // completed what the first began.
    applied += applied.empty() ? rule.Name : std::string(" + ") + rule.Name;
    for (const TTree& t : trees)
      if (Serialize(t) == got) return {TOutcome::kDeparture, applied, ""};
    // A single tree becomes the base for the next rule. Of several, none is known to be the right
    // one, so the base stays as it was.
    if (trees.size() == 1) prediction = trees.front();
  }
  // Reached when no combination of rules explains the tree, so a table entry cannot override an
  // outcome the rules already give.
  if (const auto it = suite.Known.find(CaseId(c)); it != suite.Known.end()) {
    if (got == Serialize(ParseTree(it->second.Tree))) return {TOutcome::kDeparture, "known: " + it->second.Rule, ""};
    // A listed case that no longer matches its entry is a failure, and the listed tree is shown as
    // the prediction in place of the one the rules gave.
    return {TOutcome::kFailure, "known: " + it->second.Rule, it->second.Tree};
  }
  return {TOutcome::kFailure, applied, Serialize(prediction)};
}

// This text is compared letter by letter with the committed outcomes. For a failure it leaves the
// rules out; those appear in the test's message.
std::string OutcomeText(const TOutcome& o) {
  return o.Kind == TOutcome::kPass ? "pass" : o.Kind == TOutcome::kDeparture ? "departure " + o.Rules : "failure";
}

// Gathers the cases, the index and both committed lists for the tests that run the suite. No value
// means that the suite's folder was not found, which callers must check before they use the
// result.
std::optional<TSuite> LoadSuite() {
  const std::filesystem::path dir = test::TestDataDir();
  if (dir.empty()) return std::nullopt;
  const std::filesystem::path folder = dir / "html5lib-tests" / "tree-construction";
  if (!std::filesystem::is_directory(folder)) return std::nullopt;
  TSuite suite;
  for (const auto& file : html5lib::SuiteFiles(folder, ".dat"))
    for (TTreeCase& c : ReadDat(file, std::filesystem::relative(file, folder).generic_string()))
      suite.Cases.push_back(std::move(c));
  // The index is built after the last case has been added, because growth of Cases would leave its
  // pointers dangling. emplace keeps the first of several cases with the same input and context.
  for (const TTreeCase& c : suite.Cases)
    if (!c.ScriptOn) suite.ByInput.emplace(std::make_pair(c.Data, c.Fragment), &c);
  suite.Known = LoadKnownDepartures();
  std::istringstream in(test::ReadFile(test::SourceDir() / kTreeOutcomes));
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    // The key ends at the second space: "a.dat 12 pass" splits into "a.dat 12" and "pass".
    // Outcomes may hold spaces, file names may not.
    const size_t second = l.find(' ', l.find(' ') + 1);
    suite.Committed[l.substr(0, second)] = l.substr(second + 1);
  }
  return suite;
}

// Checks each case twice, by its own result and against the committed outcome. A parser change
// that turns a pass into an explainable departure therefore still fails here until the committed
// list is updated.
TEST(Html5libTree, RunsEverySuiteCase) {
  const std::optional<TSuite> suite = LoadSuite();
  // The code below dereferences suite, so it relies on the macro leaving the test when there is no
  // data.
  if (!suite) ORV_MISSING_TEST_DATA("html5lib-tests/tree-construction not found in the test data folder");

  const std::map<std::string, std::string>& committed = suite->Committed;
  html5lib::TSuiteTally total;
  std::map<std::string, html5lib::TSuiteTally> byFile;
  std::string outcomes;
  std::set<std::string> seen;
  for (const TTreeCase& c : suite->Cases) {
    const TOutcome o = Classify(c, ParseCase(c), *suite);
    const std::string id = CaseId(c);
    seen.insert(id);
    outcomes += id + " " + OutcomeText(o) + "\n";
    // Counts the outcome once for the whole suite and once for its file; byFile creates a file's
    // tally on first use.
    for (html5lib::TSuiteTally* t : {&total, &byFile[c.File]}) {
      if (o.Kind == TOutcome::kPass) ++t->Passed;
      else if (o.Kind == TOutcome::kDeparture) t->Departure(o.Rules);
      else ++t->Failed;
    }
    if (o.Kind == TOutcome::kFailure)
      ADD_FAILURE() << c.File << " case " << c.Index << " (line " << c.Line << ")"
                    << (c.Fragment.empty() ? "" : " fragment " + c.Fragment) << "\n"
                    << c.Data << "\nexpected:\n" << c.Expected << "\nprediction (" << o.Rules << "):\n"
                    << o.Prediction << "\nactual:\n" << Serialize(ParseCase(c));
    // Runs for failures as well, so a case missing from the list is reported whatever its outcome
    // is.
    const auto it = committed.find(id);
    if (it == committed.end())
      ADD_FAILURE() << id << ": no committed outcome in " << kTreeOutcomes << " (now: " << OutcomeText(o) << ")";
    else if (it->second != OutcomeText(o))
      ADD_FAILURE() << id << ": the committed outcome is \"" << it->second << "\", now \"" << OutcomeText(o) << "\"";
  }
  for (const auto& [id, outcome] : committed)
    if (!seen.count(id)) ADD_FAILURE() << id << ": committed outcome for a case the suite does not hold";
  // Catches entries left in the table after their case went away or got another index, which
  // Classify would never look up.
  for (const auto& [id, d] : suite->Known)
    if (!seen.count(id)) ADD_FAILURE() << id << ": known departure for a case the suite does not hold";
  // Writes the current outcomes in the form of the committed list when the variable names a file;
  // an empty value counts as unset. This happens before the final check, so the list is written
  // even when cases fail.
  if (const char* write = std::getenv("ORV_HTML5LIB_TREE_OUTCOMES_OUT"); write && *write)
    std::ofstream(write) << outcomes;

  for (const auto& [file, tally] : byFile)
    std::printf("%s: %d passed, %d prescribed departures, %d failed\n", file.c_str(), tally.Passed, tally.Departed,
                tally.Failed);
  total.Print("tree construction");
  EXPECT_EQ(total.Failed, 0);
}

// ---- Planted faults --------------------------------------------------------------------

// Each fault changes the tree the way a faulty parser would; false when the tree holds
// nothing it applies to.
bool VisitItems(TTree& tree, const std::function<bool(TTree&, size_t)>& visit) {
  // Visits parents before their children and stops at the first visit that returns true. A visit
  // may change the list only when it returns true, because after false the loop goes on with the
  // same list and index.
  for (size_t i = 0; i < tree.size(); ++i) {
    if (visit(tree, i)) return true;
    if (VisitItems(tree[i].Children, visit)) return true;
  }
  return false;
}

// Keeps the structural faults away from these elements: losing an empty body, for example, could
// equal a prediction of the end-of-file rule. The name alone is tested, so callers check the kind
// first; a DOCTYPE item can be named "html" too.
bool IsImplied(const TItem& n) { return n.Name == "html" || n.Name == "head" || n.Name == "body"; }

struct TFault {
  const char* Name;
  std::function<bool(TTree&)> Plant;
};

const std::vector<TFault>& Faults() {
  static const std::vector<TFault> faults = {
      {"drops an attribute",
       [](TTree& t) {
         return VisitItems(t, [](TTree& list, size_t i) {
           if (list[i].Attributes.empty()) return false;
           list[i].Attributes.pop_back();
           return true;
         });
       }},
      {"nests wrongly",  // an element's next sibling becomes its last child
       [](TTree& t) {
         return VisitItems(t, [](TTree& list, size_t i) {
           if (list[i].Kind != TItem::kElement || IsImplied(list[i]) || i + 1 >= list.size()) return false;
           // The sibling is taken out before the erase. Erasing behind position i leaves list[i]
           // valid, so the next line can still use it. From b and the text "x" side by side this
           // makes b with "x" inside.
           TItem next = std::move(list[i + 1]);
           list.erase(list.begin() + std::ptrdiff_t(i + 1));
           list[i].Children.push_back(std::move(next));
           return true;
         });
       }},
      {"loses an element",  // its children take its place
       [](TTree& t) {
         return VisitItems(t, [](TTree& list, size_t i) {
           if (list[i].Kind != TItem::kElement || IsImplied(list[i])) return false;
           // The children are moved out first, since the erase destroys the element and would take
           // them along. They then go in at the same index and keep their order.
           TTree children = std::move(list[i].Children);
           list.erase(list.begin() + std::ptrdiff_t(i));
           list.insert(list.begin() + std::ptrdiff_t(i), std::make_move_iterator(children.begin()),
                       std::make_move_iterator(children.end()));
           return true;
         });
       }},
      {"loses a comment",
       [](TTree& t) {
         return VisitItems(t, [](TTree& list, size_t i) {
           if (list[i].Kind != TItem::kComment) return false;
           list.erase(list.begin() + std::ptrdiff_t(i));
           return true;
         });
       }},
      {"swaps the text of two nodes",
       [](TTree& t) {
         // Lives for one planting and remembers the first text or CDATA node across visits. The
         // pointer stays valid because nothing in the tree changes before the swap.
         TItem* first = nullptr;
         return VisitItems(t, [&](TTree& list, size_t i) {
           TItem& n = list[i];
           if (n.Kind != TItem::kText && n.Kind != TItem::kCData) return false;
           if (!first) {
             first = &n;
             return false;
           }
           // Swapping equal texts would change nothing, so the search goes on with the same first
           // node. For "a", "a", "b" the first and the third are swapped.
           if (first->Data == n.Data) return false;
           std::swap(first->Data, n.Data);
           return true;
         });
       }},
  };
  return faults;
}

// Shows that the rules do not hide real errors. Each fault is planted once per rule, into the tree
// of the first case under that rule that it fits, and the damaged tree must be noticed as it would
// be in the suite run.
TEST(Html5libTree, PlantedFaultsAreFailuresUnderEveryRule) {
  const std::optional<TSuite> suite = LoadSuite();
  if (!suite) ORV_MISSING_TEST_DATA("html5lib-tests/tree-construction not found in the test data folder");

  // Every rule that explains some departure, and each known departure's rule.
  std::map<std::string, std::map<std::string, bool>> planted;  // rule -> fault -> planted
  std::set<std::string> rules;
  for (const TPredictionRule& r : PredictionRules()) rules.insert(r.Name);
  // Classify reports table entries with this same prefix, so the search in the outcome's rules
  // below finds them.
  for (const auto& [key, d] : suite->Known) rules.insert("known: " + d.Rule);

  for (const TTreeCase& c : suite->Cases) {
    const TTree actual = ParseCase(c);
    const TOutcome o = Classify(c, actual, *suite);
    // Passing cases fall under no rule and cannot show whether one is too lenient.
    if (o.Kind != TOutcome::kDeparture) continue;
    for (const std::string& rule : rules) {
      // An outcome can name several rules joined by " + ", so one case may serve more than one of
      // them.
      if (o.Rules.find(rule) == std::string::npos) continue;
      for (const TFault& f : Faults()) {
        if (planted[rule][f.Name]) continue;
        TTree faulty = actual;
        // A fault that finds nothing to change, or whose change does not show in the written tree,
        // proves nothing; a later case gets its turn.
        if (!f.Plant(faulty) || Serialize(faulty) == Serialize(actual)) continue;
        planted[rule][f.Name] = true;
        // The adapter reports a failure, or an outcome other than the committed one.
        const TOutcome after = Classify(c, faulty, *suite);
        const auto committed = suite->Committed.find(CaseId(c));
        // Three results count as noticed: a failure, an outcome that differs from the committed
        // one, and a case with no committed outcome, since the suite run reports each of these.
        EXPECT_TRUE(after.Kind == TOutcome::kFailure || committed == suite->Committed.end() ||
                    committed->second != OutcomeText(after))
            << "fault \"" << f.Name << "\" planted into " << c.File << " case " << c.Index << " under \"" << rule
            << "\" was taken as " << OutcomeText(after);
      }
    }
  }
  for (const std::string& rule : rules) {
    std::string missing;
    for (const TFault& f : Faults())
      if (!planted[rule][f.Name]) missing += std::string(missing.empty() ? "" : ", ") + f.Name;
    // A rule's cases may hold no comment or no attribute; the faults that fit them all
    // are planted.
    if (!missing.empty()) std::printf("rule \"%s\": no case to plant: %s\n", rule.c_str(), missing.c_str());
    // Guards against a rule that goes untested because no case falls under it. One of these two
    // faults must have been planted, as an element to lose or two differing texts are the least a
    // case is expected to offer.
    EXPECT_TRUE(planted[rule]["loses an element"] || planted[rule]["swaps the text of two nodes"])
        << "no fault could be planted under \"" << rule << "\"";
  }
}

TEST(Html5libTree, TreeFormatReadsBackAsWritten) {
  const std::optional<TSuite> suite = LoadSuite();
  if (!suite) ORV_MISSING_TEST_DATA("html5lib-tests/tree-construction not found in the test data folder");
  // The reader and writer lose nothing: every expected tree reads back to itself, apart
  // from the order of attributes, which the writer sorts.
  for (const TTreeCase& c : suite->Cases) {
    const std::string once = Serialize(ParseTree(c.Expected));
    // The first pass may reorder attributes, so the second is compared with the first and not with
    // the suite's text.
    EXPECT_EQ(Serialize(ParseTree(once)), once) << c.File << " case " << c.Index;
    // Sorting moves attributes without changing the length, so a different size means that
    // something was lost or added. An unreadable line "foo", for example, comes back as "?foo" in
    // quotes, three characters longer.
    EXPECT_EQ(once.size(), c.Expected.size()) << c.File << " case " << c.Index;
  }
}


// ---- U+0000 in every insertion mode and tokenizer state ----------------------------------

// In the cases below "␀" stands for a NUL byte, in the input and in a tree.
std::string WithNul(std::string text) {
  // The sign takes three bytes in UTF-8 and is replaced by a single one. A real NUL in the table's
  // literals would end them early when they are turned from const char* into std::string.
  static const std::string kSign = "\xE2\x90\x80";  // U+2400
  for (size_t at = text.find(kSign); at != std::string::npos; at = text.find(kSign, at + 1))
    text.replace(at, kSign.size(), 1, '\0');
  return text;
}

struct TStandardCase {
  const char* Where;     // the insertion mode or tokenizer state the NUL meets
  const char* Data;
  const char* Standard;  // the tree the standard's text gives
  const char* Outcome;   // "pass" or "departure <rules>", as the suite adapter names them
  // Rows that the rules explain, and rows that pass, leave this and the tree out; null then keeps
  // them out of the known departures.
  const char* Known = nullptr;      // a known departure: its rule ...
  const char* KnownTree = nullptr;  // ... and the exact tree this parser builds
};

// Each tree was derived by hand from the standard's tree-construction and tokenization
// text before the parser ran. A DOCTYPE case ends in "<p><table>", which shows the quirks
// mode in the tree: only in quirks mode does the table go inside the paragraph.
const TStandardCase kNulCases[] = {
    // Insertion modes: a NUL character token from the data state.
    {"initial", "␀", R"(| <html>
|   <head>
|   <body>)", "pass"},
    {"before html", "<!DOCTYPE html>␀", R"(| <!DOCTYPE html>
| <html>
|   <head>
|   <body>)", "departure no DOCTYPE node"},
    {"before head", "<html>␀<frameset></frameset>", R"(| <html>
|   <head>
|   <frameset>)", "pass"},
    {"in head: the NUL closes the head", "<head>␀<title>x</title>", R"(| <html>
|   <head>
|   <body>
|     <title>
|       "x")", "pass"},
    {"in head noscript", "<head><noscript>␀<frameset></frameset>", R"(| <html>
|   <head>
|     <noscript>
|   <frameset>)", "pass"},
    {"after head", "<head></head>␀<frameset></frameset>", R"(| <html>
|   <head>
|   <frameset>)", "pass"},
    {"in body", "a␀b", R"(| <html>
|   <head>
|   <body>
|     "ab")", "pass"},
    {"in body: frameset-ok stays", "␀<frameset></frameset>", R"(| <html>
|   <head>
|   <frameset>)", "pass"},
    {"text (RCDATA)", "<title>a␀b</title>", R"(| <html>
|   <head>
|     <title>
|       "a�b"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"in table, current node not a table element", "<table><b>a␀b", R"(| <html>
|   <head>
|   <body>
|     <b>
|       "ab"
|     <table>)", "pass"},
    {"in table text", "<table>a␀b</table>", R"(| <html>
|   <head>
|   <body>
|     "ab"
|     <table>)", "pass"},
    {"in table text: a NUL is no text to foster-parent", "<table> ␀ </table>", R"(| <html>
|   <head>
|   <body>
|     <table>
|       "  ")", "pass"},
    {"in caption", "<table><caption>a␀b</caption></table>", R"(| <html>
|   <head>
|   <body>
|     <table>
|       <caption>
|         "ab")", "pass"},
    {"in column group: the NUL closes the colgroup", "<table><colgroup>␀<col>", R"(| <html>
|   <head>
|   <body>
|     <table>
|       <colgroup>
|       <colgroup>
|         <col>)", "pass"},
    {"in table body", "<table><tbody>a␀b", R"(| <html>
|   <head>
|   <body>
|     "ab"
|     <table>
|       <tbody>)", "pass"},
    {"in row", "<table><tr>a␀b", R"(| <html>
|   <head>
|   <body>
|     "ab"
|     <table>
|       <tbody>
|         <tr>)", "pass"},
    {"in cell", "<table><tr><td>a␀b", R"(| <html>
|   <head>
|   <body>
|     <table>
|       <tbody>
|         <tr>
|           <td>
|             "ab")", "pass"},
    {"in select", "<select>a␀b</select>", R"(| <html>
|   <head>
|   <body>
|     <select>
|       "ab")", "pass"},
    {"in select in table", "<table><tr><td><select>a␀b", R"(| <html>
|   <head>
|   <body>
|     <table>
|       <tbody>
|         <tr>
|           <td>
|             <select>
|               "ab")", "pass"},
    {"in template", "<template>a␀b</template>", R"(| <html>
|   <head>
|     <template>
|       content
|         "ab"
|   <body>)", "departure no template contents: the children belong to the template + the end-of-file token is not reprocessed"},
    {"after body: the NUL goes back to in body", "<body></body>␀<!--x-->", R"(| <html>
|   <head>
|   <body>
|     <!-- x -->)", "pass"},
    {"in frameset", "<frameset> ␀ </frameset>", R"(| <html>
|   <head>
|   <frameset>
|     "  ")", "pass"},
    {"after frameset", "<frameset></frameset> ␀ ", R"(| <html>
|   <head>
|   <frameset>
|   "  ")", "pass"},
    {"after after body: the NUL goes back to in body", "<body></body></html>␀<!--x-->", R"(| <html>
|   <head>
|   <body>
|     <!-- x -->)", "pass"},
    {"after after frameset", "<frameset></frameset></html>␀<!--x-->", R"(| <html>
|   <head>
|   <frameset>
| <!-- x -->)", "pass"},
    {"foreign content", "<svg>a␀b", R"(| <html>
|   <head>
|   <body>
|     <svg svg>
|       "a�b")", "pass"},
    {"foreign content: frameset-ok stays", "<svg>␀</svg><frameset></frameset>", R"(| <html>
|   <head>
|   <frameset>)", "pass"},
    {"MathML text integration point", "<math><mi>a␀b", R"(| <html>
|   <head>
|   <body>
|     <math math>
|       <math mi>
|         "ab")", "pass"},
    {"HTML integration point", "<svg><foreignObject>a␀b", R"(| <html>
|   <head>
|   <body>
|     <svg svg>
|       <svg foreignObject>
|         "ab")", "departure no SVG case adjustment of tag names and of the four attribute names outside the table"},
    // Tokenizer states.
    {"RCDATA", "<textarea>a␀b</textarea>", R"(| <html>
|   <head>
|   <body>
|     <textarea>
|       "a�b")", "pass"},
    {"RCDATA end tag name", "<title></tit␀le></title>", R"(| <html>
|   <head>
|     <title>
|       "</tit�le>"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"RAWTEXT", "<style>a␀b</style>", R"(| <html>
|   <head>
|     <style>
|       "a�b"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"script data", "<script>a␀b</script>", R"(| <html>
|   <head>
|     <script>
|       "a�b"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"script data escaped", "<script><!--a␀b</script>", R"(| <html>
|   <head>
|     <script>
|       "<!--a�b"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"script data escaped dash and dash dash", "<script><!--a-␀--␀</script>", R"(| <html>
|   <head>
|     <script>
|       "<!--a-�--�"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"script data double escaped", "<script><!--<script>a␀b</script>--></script>", R"(| <html>
|   <head>
|     <script>
|       "<!--<script>a�b</script>-->"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"script data double escaped dash and dash dash", "<script><!--<script>-␀--␀</script>--></script>", R"(| <html>
|   <head>
|     <script>
|       "<!--<script>-�--�</script>-->"
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"PLAINTEXT", "<plaintext>a␀b", R"(| <html>
|   <head>
|   <body>
|     <plaintext>
|       "a�b")", "pass"},
    {"CDATA section", "<svg><![CDATA[a␀b]]>", R"(| <html>
|   <head>
|   <body>
|     <svg svg>
|       "a�b")", "departure CDATA characters are separate nodes"},
    {"tag name", "<a␀b>", R"(| <html>
|   <head>
|   <body>
|     <a�b>)", "pass"},
    {"before attribute name and attribute name", "<p ␀=x a␀b=y>", R"(| <html>
|   <head>
|   <body>
|     <p>
|       a�b="y"
|       �="x")", "pass"},
    {"attribute values", "<p a=\"␀\" b='␀' c=␀>", R"(| <html>
|   <head>
|   <body>
|     <p>
|       a="�"
|       b="�"
|       c="�")", "pass"},
    {"bogus comment", "<?a␀b>", R"(| <!-- ?a�b -->
| <html>
|   <head>
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"markup declaration open", "<!␀>", R"(| <!-- � -->
| <html>
|   <head>
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"comment start", "<!--␀-->", R"(| <!-- � -->
| <html>
|   <head>
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"comment", "<!--a␀b-->", R"(| <!-- a�b -->
| <html>
|   <head>
|   <body>)", "departure the end-of-file token is not reprocessed"},
    {"comment start dash", "<!---␀-->", R"(| <!-- -� -->
| <html>
|   <head>
|   <body>)", "departure known: NUL right after a dash sequence in a comment stays NUL",
     "NUL right after a dash sequence in a comment stays NUL", R"(| <!-- -␀ -->)"},
    {"comment end dash", "<!--a-␀-->", R"(| <!-- a-� -->
| <html>
|   <head>
|   <body>)", "departure known: NUL right after a dash sequence in a comment stays NUL",
     "NUL right after a dash sequence in a comment stays NUL", R"(| <!-- a-␀ -->)"},
    {"comment end", "<!--a--␀-->", R"(| <!-- a--� -->
| <html>
|   <head>
|   <body>)", "departure known: NUL right after a dash sequence in a comment stays NUL",
     "NUL right after a dash sequence in a comment stays NUL", R"(| <!-- a--␀ -->)"},
    {"comment end bang", "<!--a--!␀-->", R"(| <!-- a--!� -->
| <html>
|   <head>
|   <body>)", "departure known: NUL right after a dash sequence in a comment stays NUL",
     "NUL right after a dash sequence in a comment stays NUL", R"(| <!-- a--!␀ -->)"},
    {"before DOCTYPE name: quirks", "<!DOCTYPE ␀html><p><table>", R"(| <!DOCTYPE �html>
| <html>
|   <head>
|   <body>
|     <p>
|       <table>)", "departure no DOCTYPE node"},
    {"DOCTYPE name: quirks", "<!DOCTYPE html␀><p><table>", R"(| <!DOCTYPE html�>
| <html>
|   <head>
|   <body>
|     <p>
|       <table>)", "departure no DOCTYPE node"},
    {"DOCTYPE public identifier: no quirks", "<!DOCTYPE html PUBLIC \"␀\"><p><table>", R"(| <!DOCTYPE html "�" "">
| <html>
|   <head>
|   <body>
|     <p>
|     <table>)", "departure no DOCTYPE node"},
    {"DOCTYPE system identifier: no quirks", "<!DOCTYPE html SYSTEM '␀'><p><table>", R"(| <!DOCTYPE html "" "�">
| <html>
|   <head>
|   <body>
|     <p>
|     <table>)", "departure no DOCTYPE node"},
    {"bogus DOCTYPE: the NUL is dropped", "<!DOCTYPE html x␀><p><table>", R"(| <!DOCTYPE html>
| <html>
|   <head>
|   <body>
|     <p>
|       <table>)", "departure no DOCTYPE node"},
};

TEST(Html5libTree, NulInEveryInsertionModeAndTokenizerState) {
  // Filled by hand from the table, without the suite's files, so this test needs no test data.
  // ByInput stays empty, which is harmless because no row has scripting on.
  TSuite suite;
  std::vector<TTreeCase> cases;
  for (const TStandardCase& row : kNulCases) {
    TTreeCase c;
    c.File = "NUL table";
    c.Index = int(cases.size());
    c.Data = WithNul(row.Data);
    c.Expected = WithNul(row.Standard);
    // File and Index must be set by now, as they make up the key under which Classify looks the
    // entry up.
    if (row.Known) suite.Known[CaseId(c)] = {row.Known, WithNul(row.KnownTree)};
    cases.push_back(std::move(c));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const TTreeCase& c = cases[i];
    SCOPED_TRACE(kNulCases[i].Where);
    // Makes sure the sign was in fact replaced; a row without a NUL would test nothing.
    ASSERT_NE(c.Data.find('\0'), std::string::npos);
    const TTree actual = ParseCase(c);
    const TOutcome o = Classify(c, actual, suite);
    // The full text is compared, rule names included. In the rows with a NUL after a dash, the
    // end-of-file rule is tried but does not match, since its prediction still holds U+FFFD; the
    // outcome then names the known departure alone.
    EXPECT_EQ(OutcomeText(o), kNulCases[i].Outcome) << "standard:\n" << c.Expected << "\nactual:\n" << Serialize(actual);
  }
}

// Text after a foreign element in a table cell: the cell's end tag closes the HTML cell
// (not the SVG "td" inside it), so the text that follows is foster-parented.
TEST(Html5libTree, TextAfterForeignContentInACellIsFosterParented) {
  TTreeCase c;
  c.File = "foster table";
  // The first td is an HTML cell, the second an SVG element of the same name. "Foo" comes after
  // the end tag, when the table is open but no cell is, so it belongs in front of the table.
  c.Data = "<table><tr><td><svg><td><foreignObject><span></td>Foo";
  c.Expected = R"(| <html>
|   <head>
|   <body>
|     "Foo"
|     <table>
|       <tbody>
|         <tr>
|           <td>
|             <svg svg>
|               <svg td>
|                 <svg foreignObject>
|                   <span>)";
  const TTree actual = ParseCase(c);
  // An empty suite leaves the prediction rules alone to explain the tree. The expected difference
  // is the name foreignObject, which this parser keeps in lower case; a wrongly placed "Foo" would
  // give a failure.
  EXPECT_EQ(OutcomeText(Classify(c, actual, TSuite{})),
            "departure no SVG case adjustment of tag names and of the four attribute names outside the table")
      << Serialize(actual);
}

}  // namespace
}  // namespace orv::tesselo
