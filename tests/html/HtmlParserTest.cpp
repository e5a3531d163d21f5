/*
 * Checks the HTML tokenizer, the tree builder and the node operations against literal
 * expectations. Tokenizer cases drain the input into a vector of tokens, while parser cases parse
 * a string, turn the tree into a compact text and compare that with the expected one. The expected
 * trees therefore depend on the exact output of Picture, and a change to its format touches nearly
 * all parser tests. Where a case also gives a quirks mode, that is compared too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"

namespace orv::tesselo {
namespace {

using enum TTesseloHtmlNodeType;
using enum TTesseloTokenKind;
using enum TTesseloLexState;

// A compact picture of a subtree: html(head,body(p('a'))). Text is 'x', white space ~'x',
// comments <!x>, CDATA characters [x], attributes {name=value}, foreign names svg:/math:.
std::string Picture(const TTesseloHtmlNode& node) {
  std::string s;
  switch (node.NodeType) {
    // Text, white space, comments and CDATA return at once, so only elements and the document
    // reach the code that prints children.
    case ntText: return "'" + node.Data + "'";
    case ntWhitespace: return "~'" + node.Data + "'";
    case ntComment: return "<!" + node.Data + ">";
    case ntCData: return "[" + node.Data + "]";
    case ntElement:
      s = (node.Namespace == kNamespaceSvg ? "svg:" : node.Namespace == kNamespaceMathML ? "math:" : "") + node.Name;
      if (!node.Attributes.empty()) {
        s += "{";
        // Attributes appear in stored order, so the expected strings also pin that order.
        for (size_t i = 0; i < node.Attributes.size(); ++i)
          s += (i ? "," : "") + node.Attributes[i].Name + "=" + node.Attributes[i].Value;
        s += "}";
      }
      break;
    // The document adds no name of its own: its picture starts with the parenthesis around its
    // children, and is empty when it has none.
    case ntDocument:
      break;
  }
  if (!node.Children.empty()) {
    s += "(";
    // Siblings are printed one by one and never joined, so two adjacent text nodes show as 'a','x'
    // and not as 'ax'.
    for (size_t i = 0; i < node.Children.size(); ++i) s += (i ? "," : "") + Picture(*node.Children[i]);
    s += ")";
  }
  return s;
}

// The end-of-file token is kept as the last element, so an input with one real token gives a size
// of 2. The cap of 1000 ends the loop, and lets the test fail, should the tokenizer never report
// the end.
std::vector<TTesseloToken> Tokens(std::string_view html) {
  TTesseloTokenizer tokenizer(html);
  std::vector<TTesseloToken> tokens;
  TTesseloToken t;
  do {
    tokenizer.NextToken(t);
    tokens.push_back(t);
  } while (t.Kind != tkEof && tokens.size() < 1000);
  return tokens;
}

TEST(HtmlTokenizer, TagsAttributesAndCharacterReferences) {
  // Attribute names are lowercased before duplicates are dropped, so HREF counts as a repeat of
  // href and the first value stays.
  auto t = Tokens("<a href=x&amp;y HREF=z>");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Kind, tkStartTag);
  EXPECT_EQ(t[0].Name, "a");
  ASSERT_EQ(t[0].Attributes.size(), 1u);
  EXPECT_EQ(t[0].Attributes[0].Value, "x&y");

  t = Tokens("</");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Data, "</");
  EXPECT_EQ(t[1].Kind, tkEof);
  EXPECT_EQ(Tokens("</>").size(), 1u);

  // One token carries both code points of the reference: CodePoint holds the first, and Data the
  // UTF-8 of both, three bytes for U+2AA2 and two for U+0338.
  t = Tokens("&NotNestedGreaterGreater;");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].CodePoint, 0x2AA2);
  EXPECT_EQ(t[0].Data, "\xE2\xAA\xA2\xCC\xB8");
}

TEST(HtmlTokenizer, CommentsAndDoctypes) {
  const struct {
    const char* Html;
    const char* Comment;
  } comments[] = {{"<!--a<!--b-->", "a<!--b"}, {"<!-->", ""}, {"<!--->", ""}, {"<!--a--!>", "a"},
                  {"<?xml?>", "?xml?"},        {"<![CDATA[x]]>", "[CDATA[x]]"}};
  for (const auto& c : comments) {
    SCOPED_TRACE(c.Html);
    const auto t = Tokens(c.Html);
    ASSERT_EQ(t[0].Kind, tkComment);
    EXPECT_EQ(t[0].Data, c.Comment);
  }
  auto t = Tokens("<!doctype HTML PUBLIC \"x\">");
  EXPECT_EQ(t[0].Kind, tkDoctype);
  EXPECT_EQ(t[0].Name, "html");
  EXPECT_EQ(t[0].PublicId, "x");
  EXPECT_EQ(t[0].SystemId, "");
  EXPECT_FALSE(t[0].ForceQuirks);
  t = Tokens("<!DOCTYPE>");
  EXPECT_EQ(t[0].Name, "");
  EXPECT_TRUE(t[0].ForceQuirks);
}

TEST(HtmlTokenizer, RcdataEndTagMustBeAppropriate) {
  TTesseloTokenizer tokenizer("</titlex></title>");
  // No tree builder drives the tokenizer here, so the test sets the state and the last start tag
  // name itself, before the first token is read. An end tag counts in this state only if its name
  // equals that last start tag name; "titlex" does not, and stays text.
  tokenizer.SetState(lsRcdata);
  tokenizer.SetLastStartTagName("title");
  std::string text;
  // The loop below stops with t holding the first token that is not a character, which the last
  // two checks then read.
  TTesseloToken t;
  while (tokenizer.NextToken(t), t.Kind == tkCharacter) text += t.Data;
  EXPECT_EQ(text, "</titlex>");
  EXPECT_EQ(t.Kind, tkEndTag);
  EXPECT_EQ(t.Name, "title");
}

// Quirks is 0 for no quirks, 1 for quirks and 2 for limited quirks.
struct TParseCase {
  const char* Html;
  const char* Tree;
  int Quirks = -1;  // -1: not checked
};

void CheckDocuments(const std::vector<TParseCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Html);
    const auto doc = TesseloParseHtml(c.Html);
    // A failed ASSERT returns from this helper, so the remaining cases of the list are not run.
    ASSERT_EQ(doc->NodeType, ntDocument);
    EXPECT_EQ(Picture(*doc), c.Tree);
    if (c.Quirks >= 0) {
      EXPECT_EQ(doc->QuirksMode, c.Quirks);
    }
  }
}

TEST(HtmlParser, EntryPointsAndText) {
  // Empty input gives a document without children, in quirks mode because no doctype was seen.
  // Among the references, "&notit;" matches the legacy name "not" and leaves "it;" as text. Code
  // 128 becomes the euro sign, and the four numbers after it, the last too large for 32 bits, each
  // become U+FFFD. In an attribute, "&copy" followed by "=" stays as written, while the form with
  // a semicolon is decoded.
  CheckDocuments({
      {"", "", 1},
      {"<!DOCTYPE html>", "(html)", 0},
      {"<p>a</p>", "(html(head,body(p('a'))))", 1},
      {"a\r\nb\rc", "(html(head,body('a\nb\nc')))"},
      {"<p> </span>x</p>", "(html(head,body(p(' x'))))"},
      {"<p> <b>", "(html(head,body(p(~' ',b))))"},
      {"<svg><![CDATA[ab]]></svg>", "(html(head,body(svg:svg([a],[b]))))"},
      {"&amp;&amp&AMP;|&notit;|&xyz;|&#38;&#x26;&#x26|&#128;&#0;&#xD800;&#x110000;&#99999999999;|&#;&#xg;",
       "(html(head,body('&&&|\xC2\xACit;|&xyz;|&&&|\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|&#;&#xg;')))"},
      {"<a title='a&copy=1' alt='a&copy;=1'>&copy=1", "(html(head,body(a{title=a&copy=1,alt=a\xC2\xA9=1}('\xC2\xA9=1'))))"},
  });
}

TEST(HtmlParser, NulIsDroppedOrReplacedByTheInsertionMode) {
  const struct {
    // The explicit length is needed because construction from a plain C string would stop at the
    // NUL. It counts bytes: 5 for the svg start tag, 3 for a, NUL and b, and 6 for the end tag
    // make 14.
    std::string Html;
    const char* Picture;
  } cases[] = {
      // Text of the body drops it; foreign content and a CDATA section there insert U+FFFD.
      {std::string("a\0b", 3), "(html(head,body('ab')))"},
      {std::string("<svg>a\0b</svg>", 14), "(html(head,body(svg:svg('a\xEF\xBF\xBD" "b'))))"},
      {std::string("<svg><![CDATA[a\0b]]></svg>", 26), "(html(head,body(svg:svg([a],[\xEF\xBF\xBD],[b]))))"},
      {std::string("<math><![CDATA[\0]]>", 19), "(html(head,body(math:math([\xEF\xBF\xBD]))))"},
      // A dropped NUL leaves frameset-ok set: a later frameset replaces the body.
      {std::string("<html>\0<frameset>", 17), "(html(head,frameset))"},
      {std::string("\0<frameset><frame>", 18), "(html(head,frameset(frame)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Picture);
    ASSERT_NE(c.Html.find('\0'), std::string::npos);  // the literal's length kept the NUL
    EXPECT_EQ(Picture(*TesseloParseHtml(c.Html)), c.Picture);
  }
}

TEST(HtmlParser, Fragments) {
  // The context element decides how the input is read. Within a textarea, in either case of the
  // name, tags are text; within a td, a further td start tag is ignored; within a table, the
  // missing tbody is supplied.
  const struct {
    const char* Html;
    const char* Context;
    const char* Tree;
  } cases[] = {
      {"a<b>c</b>", "div", "(html('a',b('c')))"},
      {"</textarea>x", "textarea", "(html('</textarea>x'))"},
      {"<b>x</b>", "TEXTAREA", "(html('<b>x</b>'))"},
      {"<option>a<option>b", "select", "(html(option('a'),option('b')))"},
      {"<td>x", "td", "(html('x'))"},
      {"<tr><td>x", "table", "(html(tbody(tr(td('x')))))"},
      {"x", "", "(html('x'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Html) + " in " + c.Context);
    const auto doc = TesseloParseFragment(c.Html, c.Context);
    EXPECT_EQ(Picture(*doc), c.Tree);
    // Fragments report 0 although they have no doctype, whereas a document without one reports 1.
    EXPECT_EQ(doc->QuirksMode, 0);
  }
}

TEST(HtmlParser, FormattingElementsAndMisnesting) {
  // In the first case the end tag b arrives while the p is open inside the b. The p moves out to
  // become a sibling, a copy of b inside it takes the '2', and '3' follows unformatted. In the
  // third, an end tag p with no open p creates an empty p.
  CheckDocuments({
      {"<b>1<p>2</b>3</p>", "(html(head,body(b('1'),p(b('2'),'3'))))"},
      {"<p>1<b>2<i>3</b>4</i>5</p>", "(html(head,body(p('1',b('2',i('3')),i('4'),'5'))))"},
      {"<p><b><object></object></p>y", "(html(head,body(p(b(object)),'y')))"},
      {"<b><b><b><b>x</p>y", "(html(head,body(b(b(b(b('x',p,'y')))))))"},
      // No formatting element for the end tag: handled as any other end tag.
      {"<div><span>x</b>y</span></div>", "(html(head,body(div(span('xy')))))"},
      // The first "b" left the list (three identical entries at most) but is still open:
      // the end tag closes it through the span.
      {"<b><b><b><b></b></b></b><span></b>x", "(html(head,body(b(b(b(b)),span),'x')))"},
  });
  // Four identical start tags leave three entries: closing the p reconstructs three b.
  const auto doc = TesseloParseHtml("<p><b><b><b><b></p>x");
  // All four stay nested inside the p, because the limit applies to the list of active formatting
  // elements and not to the open ones.
  EXPECT_EQ(Picture(*doc), "(html(head,body(p(b(b(b(b)))),b(b(b('x'))))))");
}

// Walking up from the div, the loop meets s, u and i in its first three steps and b in the fourth.
// So i, u and s end up around the div outside the first "a", while b is left behind there, empty.
TEST(HtmlParser, AdoptionAgencyKeepsTheStackAChainOfAncestors) {
  // The inner loop gives up on formatting elements after three; later text still lands in
  // the open elements' subtree, and the tree survives teardown.
  CheckDocuments({
      {"<a><b><i><u><s><div>x</a>y", "(html(head,body(a(b),i(u(s(div(a('x'),'y')))))))"},
      // Had "b" stayed open, "w" would land inside the first "a", before everything else.
      {"<a><b><i><u><s><div>x</a>y</div>z</s></u></i>w",
       "(html(head,body(a(b),i(u(s(div(a('x'),'y'),'z'))),'w')))"},
  });
}

TEST(HtmlParser, TablesAndFosterParenting) {
  // Text and formatting elements that may not stand in a table are placed before it, as separate
  // nodes not joined to earlier text, while white space stays inside. The last three cases show
  // that a table start tag closes an open p except in quirks mode; limited quirks behaves like no
  // quirks here.
  CheckDocuments({
      {"<table>x<tr>", "(html(head,body('x',table(tbody(tr)))))"},
      {"a<table>x</table>", "(html(head,body('a','x',table)))"},
      {"<table> <tr> <td>a</td> </tr> </table>", "(html(head,body(table(~' ',tbody(tr(~' ',td('a'),~' '),~' ')))))"},
      {"<table>\xC3\xA9<tr>", "(html(head,body('\xC3\xA9',table(tbody(tr)))))"},
      {"<table><b>x", "(html(head,body(b('x'),table)))"},
      {"<p><table>", "(html(head,body(p(table))))", 1},
      {"<!DOCTYPE html><p><table>", "(html(head,body(p,table)))", 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"><p><table>",
       "(html(head,body(p,table)))", 2},
  });
}

TEST(HtmlParser, InsertionModes) {
  // Only one newline directly after a listing, pre or textarea start tag is dropped, so two in a
  // pre leave one. A repeated html or body tag only adds attributes that are missing: a=3 is
  // ignored because a=1 exists, but c=4 is added. A doctype after text is ignored and leaves the
  // document in quirks mode.
  CheckDocuments({
      {"<listing>\nx</listing>", "(html(head,body(listing('x'))))"},
      {"<pre>\n\nx</pre>", "(html(head,body(pre('\nx'))))"},
      {"<textarea>\na\nb</textarea>", "(html(head,body(textarea('a\nb'))))"},
      {"<select><option>a<option>b</select>", "(html(head,body(select(option('a'),option('b')))))"},
      {"<select><hr><option>a", "(html(head,body(select(option('a')))))"},
      {"<frameset><frame></frameset>", "(html(head,frameset(frame)))"},
      // The body the frameset replaced held an "a" still listed as active: the white space
      // after the html end tag reopens a copy of it under the html element.
      {"<a><frameset></frameset></html>\t", "(html(head,frameset,a(~'\t')))"},
      {"x<!DOCTYPE html>", "(html(head,body('x')))", 1},
      {"<title>a<b></title>", "(html(head(title('a<b>'))))"},
      {"<image src=a>", "(html(head,body(img{src=a})))"},
      {"<html a=1><body b=2><html a=3 c=4><body b=5 d=6>",
       "(html{a=1,c=4}(head,body{b=2,d=6}))"},
      {"<ul><li>a<li>b</ul>", "(html(head,body(ul(li('a'),li('b')))))"},
      {"<h1><h2>x", "(html(head,body(h1,h2('x'))))"},
      {"<template><td>x</template>", "(html(head(template(td('x')))))"},
  });
}

TEST(HtmlParser, ForeignContent) {
  // Attribute names regain their mixed case, as in viewBox, but element names stay lowercase. An
  // HTML tag such as p closes the svg, and font does so here only when it has a color attribute.
  // Inside foreignObject, desc, an svg title, mi, or annotation-xml with an HTML encoding, matched
  // without regard to case, children are HTML elements again.
  CheckDocuments({
      {"<svg viewbox=a xlink:href=b>", "(html(head,body(svg:svg{viewBox=a,xlink:href=b})))"},
      {"<svg><foreignObject><p>x</p></foreignObject></svg>", "(html(head,body(svg:svg(svg:foreignobject(p('x'))))))"},
      {"<math><mi><b>x</b></mi></math>", "(html(head,body(math:math(math:mi(b('x'))))))"},
      {"<math definitionurl=u><mi>", "(html(head,body(math:math{definitionURL=u}(math:mi))))"},
      {"<svg><p>", "(html(head,body(svg:svg,p)))"},
      {"<svg><font color=red>", "(html(head,body(svg:svg,font{color=red})))"},
      {"<svg><font>", "(html(head,body(svg:svg(svg:font))))"},
      {"<svg></p>", "(html(head,body(svg:svg(p))))"},
      {"<svg><g></svg>x", "(html(head,body(svg:svg(svg:g),'x')))"},
      // Scope tests stop at "desc" whatever its namespace: the end tag p finds no p.
      {"<p><svg><desc></p>", "(html(head,body(p(svg:svg(svg:desc(p))))))"},
      {"<svg><title><b>x</b></title>y", "(html(head,body(svg:svg(svg:title(b('x')),'y'))))"},
      {"<math><annotation-xml encoding=TEXT/HTML><div>", "(html(head,body(math:math(math:annotation-xml{encoding=TEXT/HTML}(div)))))"},
  });
}

TEST(HtmlParser, QuirksModeFromTheDoctype) {
  // For HTML 4.01 Transitional the system identifier decides: absent or empty gives 1, present
  // gives 2. The XHTML 1.0 Transitional identifier gives 2 without one. A name other than html, or
  // a doctype cut off by the end of input, gives 1.
  const struct {
    const char* Doctype;
    int Quirks;
  } cases[] = {
      {"<!DOCTYPE html>", 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">", 2},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">", 1},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 3//\">", 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", 2},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", 1},
      {"<!DOCTYPE svg>", 1},
      {"<!DOCTYPE html PUBLIC \"html\">", 1},
      {"<!DOCTYPE html", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Doctype);
    EXPECT_EQ(TesseloParseHtml(c.Doctype)->QuirksMode, c.Quirks);
  }
}

TEST(HtmlNode, TreeOperations) {
  TTesseloHtmlNode root(ntElement);
  // The root owns its children through unique pointers; a, b and c are plain pointers for looking
  // at them and stay valid only while some owner holds the node.
  auto* a = root.AppendChild(std::make_unique<TTesseloHtmlNode>(ntElement));
  auto* b = root.AppendChild(std::make_unique<TTesseloHtmlNode>(ntText));
  auto* c = root.InsertChildBefore(std::make_unique<TTesseloHtmlNode>(ntComment), b);
  ASSERT_EQ(root.Children.size(), 3u);
  EXPECT_EQ(root.Children[1].get(), c);
  EXPECT_EQ(c->Parent, &root);
  a->Name = "x";
  a->Attributes = {{"id", "1"}, {"class", "k"}};
  EXPECT_EQ(a->GetAttribute("class"), "k");
  // The lookup compares names exactly, and a missing attribute reads as an empty string, so
  // HasAttribute is what tells missing from empty.
  EXPECT_EQ(a->GetAttribute("CLASS"), "");
  EXPECT_FALSE(a->HasAttribute("style"));
  auto clone = a->CloneShallow();
  EXPECT_EQ(clone->Name, "x");
  EXPECT_EQ(clone->Attributes, a->Attributes);
  EXPECT_EQ(clone->Parent, nullptr);
  // Detaching hands ownership to the caller, which keeps b alive for the checks below.
  auto detached = b->Detach();
  EXPECT_EQ(detached.get(), b);
  EXPECT_EQ(b->Parent, nullptr);
  EXPECT_EQ(root.Children.size(), 2u);
  // Removing a node that is no longer a child returns null and leaves the tree alone.
  EXPECT_EQ(root.RemoveChild(b), nullptr);
  root.InsertChildBefore(std::move(detached), nullptr);  // not a child: appended
  EXPECT_EQ(root.Children.back().get(), b);
}

}  // namespace
}  // namespace orv::tesselo
