#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "base/Base.DateTime.h"
#include "engine/Common.Lang.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.HostReport.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";

struct TFormat {
  const char* Extension;
  std::function<std::unique_ptr<TReportWriter>(std::ostream&)> Create;
};

const TFormat kFormats[] = {
    {"htm", [](std::ostream& s) { return std::make_unique<THTMLReportWriter>(s); }},
    {"csv", [](std::ostream& s) { return std::make_unique<TCSVReportWriter>(s); }},
    {"txt", [](std::ostream& s) { return std::make_unique<TTextReportWriter>(s); }},
    {"xml", [](std::ostream& s) { return std::make_unique<TXMLReportWriter>(s); }},
    {"json", [](std::ostream& s) { return std::make_unique<TJSONReportWriter>(s); }},
};

const TFormat& FormatOf(std::string_view extension) {
  for (const TFormat& f : kFormats)
    if (extension == f.Extension) return f;
  throw std::logic_error("no such format");
}

// Pins "now", the language and the page title for the duration of a test.
class ReportFormatsTest : public testing::Test {
protected:
  void SetUp() override {
    SetClockForTesting([] { return EncodeDateTime(2027, 2, 10, 9, 0, 0); });
    Lang().SetCurrLang("English");
    HTMLTitle = "Orvanta";
  }
  void TearDown() override {
    SetClockForTesting({});
    FreeLang();  // the next use loads the built-in tables afresh
    HTMLTitle.clear();
  }

  // The report of the given rows through a writer of the format, written by fill.
  static std::string Write(const TFormat& format, const std::function<void(TReportWriter&)>& fill) {
    std::ostringstream out;
    {
      auto writer = format.Create(out);
      fill(*writer);
    }
    return out.str();
  }
};

THostSnapshot ExampleHost() {
  THostSnapshot host;
  host.DisplayName = "Alpha";
  host.Address = "192.0.2.10";
  host.Port = 8443;
  host.Grade = 'A';
  host.NotAfter = EncodeDateTime(2027, 3, 12, 12, 0, 0);
  host.Status = TCertStatus::csOK;
  return host;
}

TEST_F(ReportFormatsTest, HostReportsMatchTheGoldenFiles) {
  const struct {
    const char* Name;
    std::vector<THostSnapshot> Hosts;
  } lists[] = {{"example", {ExampleHost()}}, {"empty", {}}};
  for (const auto& list : lists) {
    for (const TFormat& format : kFormats) {
      SCOPED_TRACE(std::string(list.Name) + "." + format.Extension);
      const std::string golden = test::ReadFile(kGoldenDir / (std::string(list.Name) + "." + format.Extension));
      EXPECT_EQ(Write(format, [&](TReportWriter& w) { WriteHostReport(w, list.Hosts); }), golden);
    }
  }
}

TEST_F(ReportFormatsTest, HostReportTranslatesHeadingsAndTexts) {
  Lang().SetStrings({"[English]", "[Test]", "Grade=Note", "Expires=Läuft ab", "Pending=Ausstehend"});
  Lang().SetCurrLang("Test");
  THostSnapshot unchecked;
  unchecked.Address = "beta.example";
  const std::string xml = Write(FormatOf("xml"), [&](TReportWriter& w) { WriteHostReport(w, {unchecked}); });
  EXPECT_NE(xml.find("   <record>\n"
                     "    <name>beta.example</name>\n"
                     "    <host>beta.example</host>\n"
                     "    <note>-</note>\n"
                     "    <läuft-ab>-</läuft-ab>\n"
                     "    <status>Ausstehend</status>\n"
                     "   </record>\n"),
            std::string::npos)
      << xml;
}

TEST_F(ReportFormatsTest, WriteHumanReadable) {
  const struct {
    const char* Extension;
    bool HumanReadable;
  } cases[] = {{"htm", true}, {"csv", false}, {"txt", true}, {"xml", false}, {"json", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extension);
    std::ostringstream out;
    EXPECT_EQ(FormatOf(c.Extension).Create(out)->WriteHumanReadable(), c.HumanReadable);
  }
}

// A group with a data row and a total row, in every format.
TEST_F(ReportFormatsTest, TotalRows) {
  auto fill = [](TReportWriter& w) {
    w.NewGroup("t", "C");
    w.AddHeadings({"A", "B"});
    w.NewRow();
    w.AddValue("1");
    w.AddValue("x");
    w.EndRow();
    w.NewTotal();
    w.AddValue("2");
    w.AddValue("y");
    w.EndTotal();
    w.EndGroup();
  };
  const std::string emptyPage = test::ReadFile(kGoldenDir / "empty.htm");
  const std::string htmlHead = emptyPage.substr(0, emptyPage.find("  <table"));
  const struct {
    const char* Extension;
    std::string Expected;
  } cases[] = {
      {"csv", "\xEF\xBB\xBF" "C\n\"A\",\"B\"\n1,x\n2,y\n\n"},
      {"txt", "\xEF\xBB\xBF" "C\nA B\n= =\n1 x\n2 y\n"},
      {"xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <table id=\"t\">\n  <caption>C</caption>\n"
       "  <records>\n   <record>\n    <a>1</a>\n    <b>x</b>\n   </record>\n  </records>\n"
       "  <summary>\n   <a>2</a>\n   <b>y</b>\n  </summary>\n </table>\n</root>\n"},
      {"json",
       "{\n \"tables\": [\n  {\n   \"id\": \"t\",\n   \"caption\": \"C\",\n   \"records\": [\n    {\n"
       "     \"a\": 1,\n     \"b\": \"x\"\n    }\n   ],\n   \"summary\": {\n    \"a\": 2,\n"
       "    \"b\": \"y\"\n   }\n  }\n ]\n}"},
      {"htm",
       htmlHead +
           "  <table id=\"t\">\n   <caption>C</caption>\n   <tr>\n    <th>A</th>\n    <th>B</th>\n   </tr>\n"
           "   <tr>\n    <td>1</td>\n    <td>x</td>\n   </tr>\n   <tr class=\"sum\">\n    <td>2</td>\n"
           "    <td>y</td>\n   </tr>\n  </table>\n </body>\n</html>\n"},
  };
  ASSERT_TRUE(htmlHead.ends_with(" <body>\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extension);
    EXPECT_EQ(Write(FormatOf(c.Extension), fill), c.Expected);
  }
}

// Two groups, the second without id or caption.
TEST_F(ReportFormatsTest, GroupsFollowOneAnother) {
  auto fill = [](TReportWriter& w) {
    w.NewGroup("g1", "One");
    w.AddHeadings({"A"});
    w.EndGroup();
    w.NewGroup("", "");
    w.AddHeadings({"B"});
    w.NewRow();
    w.AddValue("v");
    w.EndRow();
    w.EndGroup();
  };
  const struct {
    const char* Extension;
    std::string Expected;
  } cases[] = {
      {"csv", "\xEF\xBB\xBF" "One\n\"A\"\n\n\n\"B\"\nv\n\n"},
      {"txt", "\xEF\xBB\xBF" "One\nA\n=\n\nB\n=\nv\n"},
      {"xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <table id=\"g1\">\n  <caption>One</caption>\n"
       "  <records>\n  </records>\n </table>\n <table>\n  <records>\n   <record>\n    <b>v</b>\n"
       "   </record>\n  </records>\n </table>\n</root>\n"},
      {"json",
       "{\n \"tables\": [\n  {\n   \"id\": \"g1\",\n   \"caption\": \"One\",\n   \"records\": [\n\n   ]\n"
       "  },\n  {\n   \"records\": [\n    {\n     \"b\": \"v\"\n    }\n   ]\n  }\n ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extension);
    EXPECT_EQ(Write(FormatOf(c.Extension), fill), c.Expected);
  }
}

TEST_F(ReportFormatsTest, MoreValuesThanHeadingsAreRefused) {
  for (const char* extension : {"csv", "txt", "xml", "json"}) {
    SCOPED_TRACE(extension);
    EXPECT_THROW(Write(FormatOf(extension),
                       [](TReportWriter& w) {
                         w.NewGroup("", "");
                         w.AddHeadings({"A", "B"});
                         w.NewRow();
                         w.AddValue("1");
                         w.AddValue("2");
                         w.AddValue("3");
                       }),
                 EListError);
  }
}

TEST_F(ReportFormatsTest, TextColumnsOfDifferentLengthsAreRefusedBeforeWriting) {
  std::ostringstream out;
  TTextReportWriter w(out);
  w.NewGroup("", "Caption");
  w.AddHeadings({"A", "B"});
  w.NewRow();
  w.AddValue("1");
  w.EndRow();
  EXPECT_THROW(w.EndGroup(), EListError);
  EXPECT_EQ(out.str(), "\xEF\xBB\xBF" "Caption\n");
}

TEST_F(ReportFormatsTest, TextColumnsAlignByCharactersNotBytes) {
  const std::string text = Write(FormatOf("txt"), [](TReportWriter& w) {
    w.NewGroup("", "");
    w.AddHeadings({"Name", "Cc"});
    for (const char* v : {"Zoë", "東京", "Ab"}) {
      w.NewRow();
      w.AddValue(v);
      w.AddValue("é");
      w.EndRow();
    }
    w.EndGroup();
  });
  // A caption-less group after the byte-order mark still has its (empty) caption line.
  EXPECT_EQ(text, "\xEF\xBB\xBF\nName Cc\n==== ==\n Zoë  é\n  東京  é\n  Ab  é\n");
}

TEST_F(ReportFormatsTest, TextCellsShowControlCharactersAsSymbols) {
  const struct {
    const char* Value;
    const char* Shown;
  } cases[] = {
      {"a\tb", "a\u2409b"},
      {"line1\nline2", "line1\u240Aline2"},
      {"cr\r", "cr\u240D"},
      {"\x01\x1F\x7F", "\u2401\u241F\u2421"},
      {"plain é", "plain é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(EncodeUtf8(TextCell(c.Value)), c.Shown);
  }
}

TEST(CsvFieldTest, QuotingAndFormulaGuard) {
  const struct {
    const char* Value;
    bool AlwaysQuote;
    const char* Field;
  } cases[] = {
      {"OK", false, "OK"},
      {"Expiring Soon", false, "\"Expiring Soon\""},
      {"Doe, John", false, "\"Doe, John\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"a\nb", false, "\"a\nb\""},
      {"", false, ""},
      {"Name", true, "\"Name\""},
      // Texts a spreadsheet would evaluate get a leading apostrophe, quoted or not.
      {"=1+1", false, "'=1+1"},
      {"+1", false, "'+1"},
      {"@SUM(A1)", false, "'@SUM(A1)"},
      {"\tx", false, "'\tx"},
      {"\rx", false, "\"'\rx\""},
      {"-x", false, "'-x"},
      {"-=1", false, "'-=1"},
      {"=a b", false, "\"'=a b\""},
      {"=Name", true, "\"'=Name\""},
      // A dash before a digit runs too, unless the whole cell is a number.
      {"-2+3+cmd|' -c calc'!A0", false, "\"'-2+3+cmd|' -c calc'!A0\""},
      {"-1+1", false, "'-1+1"},
      {"-5,5", false, "\"'-5,5\""},
      {"-5 days", false, "\"'-5 days\""},
      {"-0x1", false, "'-0x1"},
      // Negative numbers and a lone dash (the grade of an unchecked host) stay as they are.
      {"-5", false, "-5"},
      {"-0", false, "-0"},
      {"-18446744073709551616", false, "-18446744073709551616"},
      {"-", false, "-"},
      {"x=1", false, "x=1"},
      // A text whose own apostrophes stand before what needs the guard gets one more, so that
      // taking the guard away gives it back whole; an apostrophe before anything else stays.
      {"'-x", false, "''-x"},
      {"''=1", false, "'''=1"},
      {"'a b", false, "\"'a b\""},
      {"'-5", false, "'-5"},
      {"'", false, "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(CsvField(c.Value, c.AlwaysQuote), c.Field);
    // The cell without its quotes gives the value back.
    std::string cell = c.Field;
    if (cell.size() >= 2 && cell.front() == '"') {
      std::string inner;
      for (size_t i = 1; i + 1 < cell.size(); i += cell[i] == '"' ? 2 : 1) inner += cell[i];
      cell = inner;
    }
    EXPECT_EQ(CsvValue(cell), c.Value);
  }
}

TEST(JsonValueTest, OnlyPlainIntegersAreNumbers) {
  const struct {
    const char* Text;
    bool Number;
  } cases[] = {
      {"2024", true},
      {"0", true},
      {"-17", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"18446744073709551615", true},
      {"08", false},
      {"-0", false},
      {"-01", false},
      {"", false},
      {"-", false},
      {"+5", false},
      {" 8", false},
      {"8 ", false},
      {"0x10", false},
      {"x10", false},
      {"$10", false},
      {"1e3", false},
      {"1.5", false},
      {"-9223372036854775809", false},
      {"18446744073709551616", false},
      {"123456789012345678901", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(IsJsonInteger(c.Text), c.Number);
  }
}

TEST(JsonValueTest, StringEscapes) {
  const struct {
    std::string Text;
    const char* Json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001F\x7F\""},
      {"Zoë 東京 <&>", "\"Zoë 東京 <&>\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    EXPECT_EQ(JsonString(c.Text), c.Json);
  }
}

TEST(JsonWriterTest, MisuseRaisesWithItsMessage) {
  const struct {
    const char* Message;
    std::function<void(TJsonWriter&)> Misuse;
  } cases[] = {
      {"No open container to write a value.", [](TJsonWriter& w) { w.WriteValue("a", "1"); }},
      {"Values can only be written within an object.",
       [](TJsonWriter& w) {
         w.OpenArray("");
         w.WriteValue("a", "1");
       }},
      {"Arrays can only contain objects",
       [](TJsonWriter& w) {
         w.OpenArray("");
         w.OpenArray("b");
       }},
      {"No open array or object to close", [](TJsonWriter& w) { w.CloseCurrent(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    std::ostringstream out;
    TJsonWriter w(out, TEncoding::UTF8());
    try {
      c.Misuse(w);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

TEST(JsonWriterTest, DestructionClosesEveryContainer) {
  std::ostringstream out;
  {
    TJsonWriter w(out, TEncoding::UTF8());
    w.OpenObject("");
    w.OpenArray("list");
    w.OpenObject("");
    w.WriteValue("n", "08");
    EXPECT_EQ(w.GetStackPos(), 3u);
  }
  EXPECT_EQ(out.str(), "{\n \"list\": [\n  {\n   \"n\": \"08\"\n  }\n ]\n}");
}

}  // namespace
}  // namespace orv
