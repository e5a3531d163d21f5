// The forgiving XML reader and the DOCTYPE entity pre-pass, seen through a compact dump of
// the tree: name[attr=value,...](children) for elements and 'text' for text nodes.
#include "html/svg/Tesselo.SimpleXml.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::tesselo {
namespace {

std::string Dump(const TDOMNode* N) {
  if (N->NodeType == 3) return "'" + N->NodeValue + "'";
  const auto* el = static_cast<const TDOMElement*>(N);
  std::string s = el->NodeName;
  if (!el->AttrNames.empty()) {
    s += '[';
    for (size_t i = 0; i < el->AttrNames.size(); ++i) {
      if (i > 0) s += ',';
      s += el->AttrNames[i] + "=" + el->AttrValues[i];
    }
    s += ']';
  }
  if (el->FirstChild != nullptr) {
    s += '(';
    for (const TDOMNode* c = el->FirstChild; c != nullptr; c = c->NextSibling) {
      if (c != el->FirstChild) s += ' ';
      s += Dump(c);
    }
    s += ')';
  }
  return s;
}

std::string Read(std::string_view Text) {
  std::unique_ptr<TXMLDocument> doc;
  ReadXMLFile(doc, Text);
  if (!doc) return "<nil>";
  return Dump(doc->DocumentElement);
}

TEST(SimpleXml, ReadsForgivingly) {
  struct Case {
    const char* Input;
    const char* Expected;
  } cases[] = {
      {"<svg/>", "svg"},
      {"<svg>", "svg"},
      {"<svg><g><rect></g><circle/></svg>", "svg(g(rect circle))"},
      {"<svg></x><g/></svg>", "svg"},
      {"<a b=1/>", "a[b=,1=1]"},
      {"<a c/>", "a[c=c]"},
      {"<a xlink:href='#x' href=\"#y\"/>", "a[href=#x,href=#y]"},
      {"<svg:svg><svg:g/></svg:svg>", "svg(g)"},
      {"<t><![CDATA[a<b&amp;]]></t>", "t('a<b&amp;')"},
      {"<t>&lt;&gt;&amp;&quot;&apos;</t>", "t('<>&\"'')"},
      {"<t>&amp;lt;</t>", "t('&lt;')"},
      {"<t>&#65;&#x42;&#X43;</t>", "t('ABC')"},
      {"<t>&#0;&#x;&#1a;&nbsp;&LT;</t>", "t('&#0;&#x;&#1a;&nbsp;&LT;')"},
      {"<t>&#x1F600;</t>", "t('\xF0\x9F\x98\x80')"},
      {"<t>a &b</t>", "t('a &b</t>;')"},
      {"<t>   </t>", "t"},
      {"<t> a </t>", "t(' a ')"},
      {"\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE svg><svg/>", "svg"},
      {"hello<svg/>", "<nil>"},
      {"", "<nil>"},
      {"   ", "<nil>"},
      {"< svg/>", "<nil>"},
      {"<t a='x&amp;y' b=\"&#x41;\"/>", "t[a=x&y,b=A]"},
      {"<t><!-- <u/> --><?pi <u/> ?><!x <u/> ><v/></t>", "t(v)"},
      {"<t>x</t>trailing<u/>", "t('x')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(Read(c.Input), c.Expected);
  }
}

TEST(SimpleXml, AttributeLookupIgnoresCaseAndTakesTheFirst) {
  std::unique_ptr<TXMLDocument> doc;
  ReadXMLFile(doc, "<a xlink:href='#first' href='#second' e=''/>");
  ASSERT_TRUE(doc);
  const TDOMElement* a = doc->DocumentElement;
  EXPECT_EQ(a->GetAttribute("HREF"), "#first");
  ASSERT_NE(a->Attributes->GetNamedItem("href"), nullptr);
  EXPECT_EQ(a->Attributes->GetNamedItem("href")->NodeValue, "#first");
  EXPECT_EQ(a->Attributes->GetNamedItem("missing"), nullptr);
  EXPECT_NE(a->Attributes->GetNamedItem("e"), nullptr);
  EXPECT_EQ(a->GetAttribute("e"), "");
}

// Character references that name no encodable character stand for U+FFFD instead of being
// written out as an invalid UTF-8 sequence or wrapping around.
TEST(SimpleXml, UnencodableCharacterReferencesGiveTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* Ref;
    std::string Expected;
  } cases[] = {
      {"&#x110000;", fffd},
      {"&#xD800;", fffd},
      {"&#57343;", fffd},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#99999999999999999999;", fffd},
      {"&#x100000041;", fffd},  // wraps to "A" in 32 bits
      {"&#4294967361;", fffd},  // likewise in decimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ref);
    EXPECT_EQ(Read(std::string("<t>") + c.Ref + "</t>"), "t('" + c.Expected + "')");
  }
}

TEST(SimpleXml, EntityPrePass) {
  struct Case {
    const char* Input;
    const char* Expected;
  } cases[] = {
      {"<!DOCTYPE svg [<!ENTITY c \"red\">]><svg fill=\"&c;\"/>", "svg[fill=red]"},
      {"<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><svg a=\"&e;\"/>", "svg[a=&e;]"},
      {"<!DOCTYPE svg [<!ENTITY g \"<g/>\">]><svg>&g;&g;</svg>", "svg(g g)"},
      // Inserted text is not expanded again, whatever the order of the declarations.
      {"<!DOCTYPE s [<!ENTITY a \"&b;\"><!ENTITY b \"x\">]><s t=\"&a;&b;\"/>", "s[t=&b;x]"},
      {"<!DOCTYPE s [<!ENTITY b \"x\"><!ENTITY a \"&b;\">]><s t=\"&a;&b;\"/>", "s[t=&b;x]"},
      // The first declaration of a name wins; undeclared names stay.
      {"<!DOCTYPE s [<!ENTITY a '1'><!ENTITY a '2'>]><s t='&a;&z;'/>", "s[t=1&z;]"},
      // A ">" inside the subset does not end the declaration.
      {"<!DOCTYPE s [<!ENTITY a '>'>]><s t='&a;'/>", "s[t=>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    std::string text = c.Input;
    const size_t start = text.find("<!DOCTYPE");
    const size_t end = text.find("]>") + 1;
    ExpandDoctypeEntities(text, start, end);
    EXPECT_EQ(Read(text), c.Expected);
  }
}

// The declaration is removed by the pre-pass itself, from the text as it was: removing it
// after the expansion with positions taken before would cut the root element.
TEST(SimpleXml, EntityPrePassKeepsTheBytesAfterTheDeclaration) {
  std::string text = "<!DOCTYPE s [<!ENTITY long 'abcdefghijklmnop'>]><svg id='&long;' width='5'/>";
  const size_t end = text.find("]>") + 1;
  ExpandDoctypeEntities(text, 0, end);
  EXPECT_EQ(text, "<svg id='abcdefghijklmnop' width='5'/>");
}

TEST(SimpleXml, DeepNestingIsDroppedBeyondTheLimit) {
  std::string text;
  const int depth = kXmlMaxDepth + 50;
  for (int i = 0; i < depth; ++i) text += "<g>";
  text += "<rect/>";
  for (int i = 0; i < depth; ++i) text += "</g>";
  std::unique_ptr<TXMLDocument> doc;
  ReadXMLFile(doc, "<svg>" + text + "<tail/></svg>");
  ASSERT_TRUE(doc);
  int levels = 0;
  const TDOMNode* n = doc->DocumentElement;
  while (n->FirstChild != nullptr && n->FirstChild->NodeType == 1 &&
         static_cast<const TDOMElement*>(n->FirstChild)->NodeName == "g") {
    n = n->FirstChild;
    ++levels;
    EXPECT_EQ(n->NextSibling == nullptr, levels > 1) << levels;
  }
  EXPECT_EQ(levels + 1, kXmlMaxDepth);
  EXPECT_EQ(n->FirstChild, nullptr);
  // The end tags of the dropped elements were matched: tail is the root's second child.
  const TDOMNode* tail = doc->DocumentElement->FirstChild->NextSibling;
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(static_cast<const TDOMElement*>(tail)->NodeName, "tail");
}

}  // namespace
}  // namespace orv::tesselo
