#include "html/css/Tesselo.CssTokenizer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace orv::tesselo {
namespace {

// A compact dump of a token list: one item per token, "type:text" with the number where
// the token has one, so a table row states the whole expected result.
std::string Dump(const TTesseloCssTokenList& List) {
  std::string s;
  for (const auto& t : List) {
    if (!s.empty()) s += ' ';
    switch (t->TokenType) {
      case kCssWhitespace: s += "WS"; continue;
      case kCssIdent: s += "ident:" + t->Text; continue;
      case kCssFunction: s += "function:" + t->Text; continue;
      case kCssAtKeyword: s += "at:" + t->Text; continue;
      case kCssHash: s += std::string(t->IsId ? "hash-id:" : "hash:") + t->Text; continue;
      case kCssString: s += "string:" + t->Text; continue;
      case kCssBadString: s += "bad-string"; continue;
      case kCssUrl: s += "url:" + t->Text; continue;
      case kCssBadUrl: s += "bad-url"; continue;
      case kCssCDO: s += "CDO"; continue;
      case kCssCDC: s += "CDC"; continue;
      case kCssNumber:
      case kCssPercentage:
      case kCssDimension: {
        char buf[64];
        snprintf(buf, sizeof buf, "%s:%g%s%s", t->TokenType == kCssNumber ? "number" : t->TokenType == kCssPercentage ? "pct" : "dim",
                 double(t->Number), t->NumberType == TTesseloCssNumberType::cntNumber ? "f" : "", t->Text.c_str());
        s += buf;
        continue;
      }
      default: s += "'" + std::to_string(t->TokenType) + "'";
    }
  }
  return s;
}

TEST(CssTokenizer, TokenSequences) {
  struct Case {
    const char* Css;
    const char* Expected;
  };
  const Case cases[] = {
      // declarations and single characters
      {"color:red", "ident:color '58' ident:red"},
      {"color: red", "ident:color '58' WS ident:red"},
      {"a { } ( ) [ ] , ;", "ident:a WS '123' WS '125' WS '40' WS '41' WS '91' WS '93' WS '44' WS '59'"},
      {"!important", "'33' ident:important"},
      // numbers: integer or number type, signs, exponents, percentages, dimensions
      {"12px 1.5em 50% 1e3 +.5", "dim:12px WS dim:1.5fem WS pct:50 WS number:1000f WS number:0.5f"},
      {"-3 +4 .5e-1 1E2", "number:-3 WS number:4 WS number:0.05f WS number:100f"},
      {"1e 1e+ 1.", "dim:1e WS dim:1e '43' WS number:1 '46'"},
      {"1e39 -1e39 1e-39 0e99", "number:3.4e+38f WS number:-3.4e+38f WS number:0f WS number:0f"},
      // beyond the float range within the exponent limit: the largest float, never infinity
      {"9e38 -9e38px 99999999999999999999999999999999999999999%",
       "number:3.40282e+38f WS dim:-3.40282e+38fpx WS pct:3.40282e+38"},
      {"10\\70 x", "dim:10px"},
      // hashes, at-keywords, delims
      {"#fff #123 # x #-a", "hash-id:fff WS hash:123 WS '35' WS ident:x WS hash-id:-a"},
      {"@media @ @-x @1", "at:media WS '64' WS at:-x WS '64' number:1"},
      {"<!-- --> <! -", "CDO WS CDC WS '60' '33' WS '45'"},
      {"\\\nx", "'92' WS ident:x"},
      // identifiers, escapes, functions, url
      {"\\41 B", "ident:AB"},
      {"a\\\"b -\\-x --y", "ident:a\"b WS ident:--x WS ident:--y"},
      {"\\0 \\110000 \\d800", "ident:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"rgb(1)", "function:rgb number:1 '41'"},
      {"url( a.png )", "url:a.png"},
      {"URL(a\\)b)", "url:a)b"},
      {"url( \"a.png\")", "function:url WS string:a.png '41'"},
      {"url(a b) x", "bad-url WS ident:x"},
      {"url(a\"b) x", "bad-url WS ident:x"},
      {"url(a", "url:a"},
      // strings
      {"'abc", "string:abc"},
      {"\"a\nb\"", "bad-string WS ident:b string:"},
      {"'a\\\nb' 'c\\", "string:ab WS string:c"},
      // unicode-range text is consumed into a single ident
      {"U+25-FF", "ident:U"},
      {"u+a?? x", "ident:u WS ident:x"},
      {"U+ x", "ident:U '43' WS ident:x"},
      // comments and preprocessing
      {"a/*x*/b", "ident:a ident:b"},
      {"a/* open", "ident:a"},
      {"a\r\nb\fc\rd", "ident:a WS ident:b WS ident:c WS ident:d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Dump(TesseloCssTokenize(c.Css)), c.Expected);
  }
  EXPECT_EQ(Dump(TesseloCssTokenize(std::string("a\0b", 3))), "ident:a\xEF\xBF\xBD" "b");
}

TEST(CssTokenizer, ReprIdentAndSerialisation) {
  auto list = TesseloCssTokenize("a/*x*/b  --Main Main 'q\\41' 12.50PX");
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[1]->Repr, "b");
  EXPECT_EQ(list[2]->Repr, "  ");
  EXPECT_EQ(list[3]->Ident(), "--Main");
  EXPECT_EQ(list[5]->Ident(), "main");
  EXPECT_EQ(list[7]->Text, "qA");
  EXPECT_EQ(list[7]->Repr, "'q\\41'");
  EXPECT_EQ(list[7]->Ident(), "");
  EXPECT_EQ(list[9]->Repr, "12.50PX");
  EXPECT_EQ(TesseloCssGetRepr(list, 0, -1, false), "ab  --Main Main 'q\\41' 12.50PX");
  EXPECT_EQ(TesseloCssGetRepr(list, 3, 3, false), "--Main Main");

  TTesseloCssToken block(kCssBraceBlock);
  block.Children.push_back(std::make_unique<TTesseloCssToken>(kCssIdent, "a"));
  block.Children.back()->Repr = "a";
  block.Children.push_back(std::make_unique<TTesseloCssToken>(kCssIdent, "b"));
  block.Children.back()->Repr = "b";
  EXPECT_EQ(block.GetRepr(true), "{a b}");
  EXPECT_EQ(block.GetRepr(false), "{ab}");
  EXPECT_TRUE(block.IsComponentValue());
}

TEST(CssTokenizer, EveryByteIsAccountedFor) {
  // Every byte value and invalid UTF-8: the tokens' source texts put together give the
  // input back (no comments and no bytes that preprocessing rewrites).
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '/' && b != '\r' && b != '\f') all += char(b);
  all += "\xC0\x80\xED\xA0\x80\xF4";
  // Overlong forms of digits, signs and brackets read as U+FFFD, not as those characters
  // (a digit that the number reader then did not find made tokenizing loop forever).
  all += " \xE0\x80rl(x) \xC0\xB1 +\xC0\xB1 .\xC0\xB1 -\xC0\xAD \xC0\xA8 #\xC0\xB1";
  std::string joined;
  for (const auto& t : TesseloCssTokenize(all)) joined += t->Repr;
  EXPECT_EQ(joined, all);
}

}  // namespace
}  // namespace orv::tesselo
