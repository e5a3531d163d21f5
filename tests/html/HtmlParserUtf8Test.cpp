// Invalid UTF-8 where the engine reads text: the shared decoder against Python's, and the
// HTML tokenizer, a style sheet and the SVG reader fed stray and truncated sequences. Each
// broken sequence is one U+FFFD and the characters after it survive.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/css/Tesselo.UTF8.h"
#include "html/dom/Tesselo.HtmlParser.h"
#include "html/svg/Tesselo.SimpleXml.h"
#include "tests/html/DocumentSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo {
namespace {

std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (const char c : bytes) {
    s.push_back(kDigits[uint8_t(c) >> 4]);
    s.push_back(kDigits[uint8_t(c) & 15]);
  }
  return s;
}

// Every lead byte against the continuation bytes at the edges of each range, in sequences
// of one to four bytes, each followed by "A" and also cut short by the end.
std::vector<std::string> DecoderInputs() {
  const uint8_t edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
  std::vector<std::string> inputs;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string l(1, char(lead));
    inputs.push_back(l);
    inputs.push_back(l + "A");
    for (const uint8_t b2 : edges) {
      const std::string two = l + char(b2);
      inputs.push_back(two);
      inputs.push_back(two + "A");
      if (lead < 0xE0) continue;
      for (const uint8_t b3 : {uint8_t(0x41), uint8_t(0x80), uint8_t(0xBF), uint8_t(0xC0)}) {
        inputs.push_back(two + char(b3) + "A");
        if (lead < 0xF0) continue;
        for (const uint8_t b4 : {uint8_t(0x41), uint8_t(0x80), uint8_t(0xBF)}) inputs.push_back(two + char(b3) + char(b4));
      }
    }
  }
  return inputs;
}

TEST(Utf8Decoding, MatchesPythonsReplacingDecoder) {
  // Python's "replace" error handler substitutes one U+FFFD for each maximal subpart of an
  // ill-formed sequence, as the WHATWG Encoding standard's decoder does.
  const std::vector<std::string> inputs = DecoderInputs();
  orv::test::TTempDir dir;
  const auto file = dir.Path() / "inputs.txt";
  {
    std::ofstream out(file);
    for (const std::string& s : inputs) out << Hex(s) << "\n";
  }
  std::istringstream expected(orv::test::RunCommand(
      orv::test::kPython + " -c \"import sys\nfor l in open(sys.argv[1]):\n print(' '.join('%x' % ord(c) for c in "
      "bytes.fromhex(l.strip()).decode('utf-8', 'replace')))\" " +
      file.string()));
  for (const std::string& s : inputs) {
    SCOPED_TRACE(Hex(s));
    std::string want;
    ASSERT_TRUE(std::getline(expected, want));
    std::string got;
    int32_t pos = 1;
    while (size_t(pos) <= s.size()) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%x", ReadUtf8Char(s, pos));
      got += (got.empty() ? "" : " ") + std::string(buf);
    }
    EXPECT_EQ(got, want);
    // Stepping back visits the same characters in reverse.
    std::vector<int32_t> starts;
    for (int32_t p = 1; size_t(p) <= s.size();) {
      starts.push_back(p);
      (void)ReadUtf8Char(s, p);
    }
    int32_t back = int32_t(s.size()) + 1;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
      PrevUtf8Char(s, back);
      EXPECT_EQ(back, *it);
    }
    EXPECT_EQ(ToValidUtf8(s), [&] {
      std::string v;
      for (int32_t p = 1; size_t(p) <= s.size();) AppendUtf8Char(v, ReadUtf8Char(s, p));
      return v;
    }());
  }
}

const std::string kFffd = "\xEF\xBF\xBD";

// The text of the body as the HTML parser builds it.
std::string BodyText(std::string_view html) {
  const auto doc = TesseloParseHtml(html);
  const TTesseloHtmlNode& body = *doc->Children.at(0)->Children.at(1);
  std::string text;
  for (const auto& c : body.Children) text += c->Data;
  return text;
}

TEST(Utf8Decoding, HtmlTextKeepsTheCharactersAfterABrokenSequence) {
  EXPECT_EQ(BodyText("caf\xE9 au lait"), "caf" + kFffd + " au lait");
  EXPECT_EQ(BodyText("\xE2\x82<b>x</b>"), kFffd);  // the tag after the cut sequence survives
  EXPECT_EQ(BodyText("\xF0\x9F\x98"), kFffd);     // cut short by the end: one replacement
  EXPECT_EQ(BodyText("\xED\xA0\x80!"), kFffd + kFffd + kFffd + "!");  // a surrogate's three bytes
  const auto doc = TesseloParseHtml("<p title=\"\xC3\">x</p>");
  const TTesseloHtmlNode& p = *doc->Children.at(0)->Children.at(1)->Children.at(0);
  EXPECT_EQ(p.GetAttribute("title"), kFffd);  // the closing quote is not swallowed
  EXPECT_EQ(p.Children.at(0)->Data, "x");
}

TEST(Utf8Decoding, AStrayByteInAStyleSheetLosesNoRule) {
  // The stray byte sits right before the closing quote: read as a lead byte with its two
  // continuations, it would swallow the quote and the two rules after it would be lost.
  const auto built = test::Build(
      "<style>p{content:\"\xE9\"} q{display:block;width:50px} r{display:block;width:70px}</style>"
      "<q id=q></q><r id=r></r>");
  built.Doc->Render(800);
  const auto boxes = TessElementBoxes(*built.Doc);
  ASSERT_TRUE(boxes.count("q") && boxes.count("r"));
  EXPECT_EQ(boxes.at("q").Width, 50);
  EXPECT_EQ(boxes.at("r").Width, 70);
}

TEST(Utf8Decoding, TheSvgReaderReplacesBrokenSequences) {
  std::unique_ptr<TXMLDocument> doc;
  ReadXMLFile(doc, "<svg><text x=\"0 10 20\" id=\"\xE9\">\xE9" "ab\xF0\x9F</text></svg>");
  ASSERT_TRUE(doc);
  const auto* text = static_cast<const TDOMElement*>(doc->DocumentElement->FirstChild);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetAttribute("id"), kFffd);
  ASSERT_NE(text->FirstChild, nullptr);
  EXPECT_EQ(text->FirstChild->NodeValue, kFffd + "ab" + kFffd);
}

}  // namespace
}  // namespace orv::tesselo
