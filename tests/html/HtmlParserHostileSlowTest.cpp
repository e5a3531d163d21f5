// Input that browsers survive: deep nesting, endless formatting elements, huge runs of
// character references, broken UTF-8 and NUL bytes. Each must give a tree without
// exhausting the stack; the tree is also torn down (iteratively) at the end of each case.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlParser.h"
#include "tests/html/DocumentSupport.h"
#include "tests/support/CpuTime.h"

namespace orv::tesselo {
namespace {

using enum TTesseloHtmlNodeType;
using enum TTesseloTokenKind;
using enum TTesseloLexState;

std::string Repeat(std::string_view piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) s.append(piece);
  return s;
}

// Depth of the deepest element, counted without recursion.
size_t TreeDepth(const TTesseloHtmlNode& root) {
  size_t deepest = 0;
  std::vector<std::pair<const TTesseloHtmlNode*, size_t>> work = {{&root, 0}};
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& c : node->Children) work.push_back({c.get(), depth + 1});
  }
  return deepest;
}

size_t CountElements(const TTesseloHtmlNode& root, std::string_view name) {
  size_t count = 0;
  std::vector<const TTesseloHtmlNode*> work = {&root};
  while (!work.empty()) {
    const TTesseloHtmlNode* node = work.back();
    work.pop_back();
    if (node->NodeType == ntElement && node->Name == name) ++count;
    for (const auto& c : node->Children) work.push_back(c.get());
  }
  return count;
}

// Every case is linear in its input; a quadratic path would take minutes on these sizes,
// so each case must end well within this bound of CPU time (sanitizer builds included).
constexpr double kCpuSecondsBound = 20;

class HtmlParserHostile : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_LT(orv::test::ProcessCpuSeconds() - Start, kCpuSecondsBound) << "CPU seconds"; }
  const double Start = orv::test::ProcessCpuSeconds();
};

TEST_F(HtmlParserHostile, DeepNestingIsCappedAndKeepsEveryElement) {
  const struct {
    const char* Piece;
    const char* Element;
    size_t Times;
  } cases[] = {{"<b>", "b", 100'000}, {"<span>", "span", 20'000}, {"<table><tr><td>", "table", 20'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Piece);
    const auto doc = TesseloParseHtml(Repeat(c.Piece, c.Times));
    ASSERT_NE(doc, nullptr);
    // html, body and the capped stack of open elements, plus the text level.
    EXPECT_LE(TreeDepth(*doc), kMaxOpenElements + 2);
    EXPECT_GT(CountElements(*doc, c.Element), 0u);
  }
}

TEST_F(HtmlParserHostile, HundredThousandNestedDivsAreAllInTheTree) {
  const auto doc = TesseloParseHtml(Repeat("<div>", 100'000) + "x");
  EXPECT_EQ(CountElements(*doc, "div"), 100'000u);
  EXPECT_LE(TreeDepth(*doc), kMaxOpenElements + 2);
}

TEST_F(HtmlParserHostile, UnclosedFormattingElementsWithText) {
  const auto doc = TesseloParseHtml(Repeat("<b>x", 100'000) + Repeat("</b>", 1000) + "<p>tail");
  EXPECT_GT(CountElements(*doc, "b"), 0u);
  EXPECT_EQ(CountElements(*doc, "p"), 1u);
}

TEST_F(HtmlParserHostile, AMegabyteOfCharacterReferences) {
  const auto doc = TesseloParseHtml(Repeat("&amp;", 200'000));
  const TTesseloHtmlNode* body = doc->Children.at(0)->Children.at(1).get();
  ASSERT_EQ(body->Children.size(), 1u);
  EXPECT_EQ(body->Children[0]->Data, std::string(200'000, '&'));
}

TEST_F(HtmlParserHostile, LongLetterRunsAfterAmpersands) {
  // A name scan stops at the longest known name, so this stays linear.
  const std::string letters(50'000, 'a');
  const auto doc = TesseloParseHtml(Repeat("&" + letters, 20) + "<p title=\"&" + letters + "\">");
  EXPECT_EQ(CountElements(*doc, "p"), 1u);
}

// Whether any text or CDATA node holds a NUL byte.
bool TextHoldsNul(const TTesseloHtmlNode& root) {
  std::vector<const TTesseloHtmlNode*> work = {&root};
  while (!work.empty()) {
    const TTesseloHtmlNode* node = work.back();
    work.pop_back();
    if ((node->NodeType == ntText || node->NodeType == ntWhitespace || node->NodeType == ntCData) &&
        node->Data.find('\0') != std::string::npos)
      return true;
    for (const auto& c : node->Children) work.push_back(c.get());
  }
  return false;
}

TEST_F(HtmlParserHostile, InvalidUtf8AndNulBytes) {
  // The piece holds NUL bytes, so its length is taken from the array, not from a C string.
  static constexpr char kPiece[] =
      "<p a\x80=\xff\xfe>\xc3\0\xed\xa0\x80<!--\0\xf8--><![CDATA[\xf4\x90\x80\x80]]><svg><![CDATA[\0\xe0]]>";
  const std::string_view piece(kPiece, sizeof kPiece - 1);
  std::string input;
  for (int i = 0; i < 256; ++i) {
    input.push_back(char(i));
    input.append(piece);
    input.push_back('\0');
  }
  ASSERT_EQ(input.size(), 256 * (piece.size() + 2));
  const auto doc = TesseloParseHtml(input);
  EXPECT_GT(CountElements(*doc, "p"), 0u);
  EXPECT_GT(CountElements(*doc, "svg"), 0u);
  EXPECT_FALSE(TextHoldsNul(*doc));
  const auto fragment = TesseloParseFragment(input, "\xff\xfetable");
  EXPECT_EQ(fragment->Children.size(), 1u);
  EXPECT_FALSE(TextHoldsNul(*fragment));
}

TEST_F(HtmlParserHostile, ManyOpenTablesAndSelects) {
  const auto doc = TesseloParseHtml(Repeat("<table><caption><select><option><svg><math><mi>", 20'000));
  EXPECT_GT(CountElements(*doc, "table"), 0u);
}

TEST_F(HtmlParserHostile, ManyDistinctFormattingElementsAreReconstructed) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "<b id=" + std::to_string(i) + ">";
  input += "<p>" + Repeat("</p>x", 200);
  const auto doc = TesseloParseHtml(input);
  EXPECT_GT(CountElements(*doc, "b"), 2000u);
}

// A frameset replaces the body while a formatting element inside it is still in the list
// of active formatting elements; white space after the html end tag reconstructs it. The
// list's entry must still find its node (it is cloned, as the standard says).
TEST_F(HtmlParserHostile, FormattingElementsOfAReplacedBodyOutliveTheirEntries) {
  EXPECT_EQ(CountElements(*TesseloParseHtml("<a><frameset></frameset></html>\t"), "a"), 1u);
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "<a><b><form><frameset></frameset></html>\t <p>x";
  const auto doc = TesseloParseHtml(input);
  EXPECT_EQ(CountElements(*doc, "frameset"), 1u);
  EXPECT_GT(CountElements(*doc, "a"), 0u);
}

// One start tag with a quarter of a million attributes, two names repeated at its end:
// the first attribute of each name is kept, the repeats are dropped, in time linear in the
// tag's length (a search of the earlier names per attribute took minutes).
TEST_F(HtmlParserHostile, ATagWithManyAttributesKeepsTheFirstOfEachName) {
  constexpr size_t kCount = 250'000;
  std::string input = "<div";
  for (size_t i = 0; i < kCount; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
  input += " a7=late a249999=late>x</div>";
  const auto doc = TesseloParseHtml(input);
  const TTesseloHtmlNode* div = nullptr;
  std::vector<const TTesseloHtmlNode*> work = {doc.get()};
  while (!work.empty() && !div) {
    const TTesseloHtmlNode* node = work.back();
    work.pop_back();
    if (node->NodeType == ntElement && node->Name == "div") div = node;
    for (const auto& c : node->Children) work.push_back(c.get());
  }
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->Attributes.size(), kCount);
  EXPECT_EQ(div->GetAttribute("a7"), "7");
  EXPECT_EQ(div->GetAttribute("a249999"), "249999");
}

// Formatting elements with distinct attributes, each followed by a paragraph: every
// paragraph's text reopens the closed formatting elements, but only the most recent ones,
// so the node count grows with the input, not with its square.
TEST_F(HtmlParserHostile, DistinctFormattingElementsBeforeParagraphsStayLinear) {
  constexpr size_t kRounds = 8000;  // about 100 KB
  std::string input;
  for (size_t i = 0; i < kRounds; ++i) input += "<b id=" + std::to_string(i) + "><p>x";
  const auto doc = TesseloParseHtml(input);
  const size_t bs = CountElements(*doc, "b");
  EXPECT_GE(bs, kRounds);
  EXPECT_LE(bs, kRounds * (kMaxReopenedFormatting + 1));
  EXPECT_LE(TreeDepth(*doc), kMaxOpenElements + 2);
}

// The same page as a user meets it: a document built, styled and laid out.
TEST_F(HtmlParserHostile, DistinctFormattingElementsBeforeParagraphsLayOut) {
  constexpr size_t kRounds = 2000;  // about 25 KB; the old reconstruction made 2 million elements
  std::string input;
  for (size_t i = 0; i < kRounds; ++i) input += "<b id=" + std::to_string(i) + "><p>x";
  const auto built = test::Build(input);
  built.Doc->Render(800);
  EXPECT_LE(built.Doc->Registry().size(), 4 * kRounds * (kMaxReopenedFormatting + 1));
}

}  // namespace
}  // namespace orv::tesselo
