/*
 * Checks the writers that reports are built on by sending text into string streams and comparing
 * the complete output byte for byte. The plain writer passes text to the stream and repairs bad
 * UTF-8, and the tag writer adds indentation, escaping and a stack of open elements. Its
 * destructor closes what is still open, so those tests end the writer's block before they read the
 * stream. A buffer of limited size plays the full disk for the failure tests. The last test covers
 * how headings become unique column names.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "reporting/Reporting.Base.h"
#include "reporting/Reporting.HTML.h"

namespace orv {
namespace {

const TEncoding& Utf8 = TEncoding::UTF8();

TEST(StreamWriterTest, ByteOrderMarkOnlyAtTheStartOfAStream) {
  std::ostringstream empty;
  TBOMStreamWriter(empty, Utf8).Write("x");
  EXPECT_EQ(empty.str(), "\xEF\xBB\xBFx");

  std::ostringstream advanced;
  // The three bytes already in the stream are what suppress the mark, although this writer itself
  // is new.
  advanced << "abc";
  TBOMStreamWriter(advanced, Utf8).Write("x");
  EXPECT_EQ(advanced.str(), "abcx");
}

TEST(StreamWriterTest, LinesEndInALoneLineFeedAndTextPassesUnchanged) {
  std::ostringstream out;
  TStreamWriter w(out, Utf8);
  w.WriteLine("Zoë 東京 😀");
  w.WriteLine();
  // Writing no bytes must leave no trace in the output.
  w.WriteBytes("");
  w.Write("end");
  EXPECT_EQ(out.str(), "Zoë 東京 😀\n\nend");
}

TEST(StreamWriterTest, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    // Some literals are split because a hex escape takes as many hex digits as follow: "\xFFb"
    // would be read as one escape. A cut-off sequence gives a single replacement for its valid
    // start, while bytes that can never form a character are replaced one by one, so E0 80 80
    // gives three.
    const char* Input;
    const char* Output;
  } cases[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},                  // never a lead byte
      {"\x80\x80", "\uFFFD\uFFFD"},                  // stray continuation bytes
      {"\xC0\xAF", "\uFFFD\uFFFD"},                  // overlong "/"
      {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},        // overlong three-byte form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},        // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE6\x9D" "x", "\uFFFD" "x"},                // truncated: one replacement
      {"\xF0\x9F\x98", "\uFFFD"},                    // truncated at the end
      {"\xE6\x9D\xB1", "\xE6\x9D\xB1"},              // well-formed stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    std::ostringstream out;
    TStreamWriter(out, Utf8).Write(c.Input);
    EXPECT_EQ(out.str(), c.Output);
  }
}

// A stream buffer that takes a fixed number of bytes and then refuses, as a full disk does.
class TLimitedBuffer : public std::streambuf {
public:
  explicit TLimitedBuffer(size_t capacity) : FCapacity(capacity) {}
  std::string Data;

protected:
  // The buffer sets up no storage of its own, so every character written to the stream comes
  // through here and is counted.
  int_type overflow(int_type c) override {
    // An end-of-file argument means that there is no character to store. Success must be reported
    // as some value other than end-of-file.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Returning end-of-file is how a stream buffer reports failure, and the stream then sets its
    // error state.
    if (Data.size() >= FCapacity) return traits_type::eof();
    Data += traits_type::to_char_type(c);
    return c;
  }

private:
  size_t FCapacity;
};

TEST(StreamWriterTest, AFailedWriteRaises) {
  TLimitedBuffer buffer(4);
  std::ostream out(&buffer);
  TStreamWriter w(out, Utf8);
  // Takes three of the four bytes, so the next write fits its first character and fails on the
  // second.
  w.Write("abc");
  EXPECT_THROW(w.Write("def"), EWriteError);

  // A stream that raises its own exceptions keeps them.
  TLimitedBuffer small(0);
  std::ostream raising(&small);
  // With this mask the stream throws by itself as soon as its error state is set, and that
  // exception must reach the caller instead of EWriteError.
  raising.exceptions(std::ios::badbit | std::ios::failbit);
  EXPECT_THROW(TStreamWriter(raising, Utf8).Write("x"), std::ios_base::failure);
}

TEST(StreamWriterTest, AReportOnAFullDiskRaisesFromTheWriterNotFromItsDestructor) {
  TLimitedBuffer buffer(500);
  std::ostream out(&buffer);
  HTMLTitle = "Orvanta";
  // The writer lives inside the lambda, so its destructor runs while EWriteError is already on its
  // way out. A second exception leaving the destructor at that point would end the program. The
  // rows must outgrow the 500 bytes, or nothing would be thrown.
  auto run = [&] {
    THTMLReportWriter writer(out);
    writer.NewGroup("certificates", "Orvanta");
    writer.AddHeadings({"Name"});
    for (int i = 0; i < 20; ++i) {
      writer.NewRow();
      writer.AddValue("host");
      writer.EndRow();
    }
  };
  EXPECT_THROW(run(), EWriteError);
  // The title is shared by the whole program, so it is emptied again for the tests that follow.
  HTMLTitle.clear();
}

TEST(TagStreamWriterTest, TextOnOneLineEscapedAtItsDepth) {
  std::ostringstream out;
  {
    TTagStreamWriter w(out, Utf8);
    w.OpenTag("html");
    w.OpenTag("head");
    w.AddText("title", "Tom & Jerry");
    // Only html and head count. AddText opens and closes its element in one step and leaves
    // nothing on the stack.
    EXPECT_EQ(w.GetStackPos(), 2u);
  }
  EXPECT_EQ(out.str(), "<html>\n <head>\n  <title>Tom &amp; Jerry</title>\n </head>\n</html>\n");
}

TEST(TagStreamWriterTest, DestructionClosesOpenElementsInnermostFirst) {
  std::ostringstream out;
  {
    TTagStreamWriter w(out, Utf8);
    w.OpenTag("a");
    w.OpenTag("b", "x=\"1\"");
    // A closed tag indents like a child but never goes on the stack, so the destructor writes no
    // end tag for it.
    w.AddClosedTag("meta", "charset=\"UTF-8\"");
    w.OpenTag("c");
  }
  EXPECT_EQ(out.str(), "<a>\n <b x=\"1\">\n  <meta charset=\"UTF-8\">\n  <c>\n  </c>\n </b>\n</a>\n");
}

TEST(TagStreamWriterTest, CloseTagWithNothingOpenWritesNothing) {
  std::ostringstream out;
  TTagStreamWriter w(out, Utf8);
  w.CloseTag();
  w.FlushStack();
  EXPECT_EQ(out.str(), "");
}

// Tab and line feed pass as they are, while a carriage return and other control characters become
// hexadecimal references.
TEST(TagStreamWriterTest, EscapingOfMarkupAndControlCharacters) {
  std::ostringstream out;
  TTagStreamWriter w(out, Utf8);
  const struct {
    const char* Text;
    const char* Escaped;
  } cases[] = {
      {"a&b", "a&amp;b"},
      {"\"q\" 'a'", "&quot;q&quot; &apos;a&apos;"},
      {"<td>", "&lt;td&gt;"},
      {"&amp;", "&amp;amp;"},  // never taken as already escaped
      {"t\tl\nc\r", "t\tl\nc&#xD;"},
      {"bell\x07" "esc\x1B" "us\x1F", "bell&#x7;esc&#x1B;us&#x1F;"},
      {"Café 東京", "Café 東京"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(w.EscapeChars(c.Text), c.Escaped);
  }
  // The length is given because the text contains a zero byte, where a plain literal would stop.
  // That byte is dropped and not escaped.
  EXPECT_EQ(w.EscapeChars(std::string_view("nul\0!", 5)), "nul!");
  EXPECT_EQ(w.Attribute("id", "a\"b<c>&d\te"), "id=\"a&quot;b&lt;c&gt;&amp;d\te\"");
}

// Spaces become hyphens in both kinds of name. Duplicates get the first free number: "NAME"
// becomes "name-3", and the heading "name-2" finds its name taken and becomes "name-2-2". For XML
// names this happens after the forbidden characters are gone.
TEST(ColumnNamesTest, HeadingsBecomeNames) {
  const struct {
    std::vector<std::string> Headings;
    std::vector<std::string> Keys;
    std::vector<std::string> XmlNames;
  } cases[] = {
      {{"Name", "Host", "Expires On"}, {"name", "host", "expires-on"}, {"name", "host", "expires-on"}},
      // Translated headings keep their letters; only ASCII letters are lower-cased.
      {{"État", "Состояние", "有効期限"}, {"État", "Состояние", "有効期限"}, {"État", "Состояние", "有効期限"}},
      // Characters a name cannot hold are dropped; a name that cannot start gets "_".
      {{"Host & Port", "<Grade>", "a:b", "1st", "-x", ""},
       {"host-&-port", "<grade>", "a:b", "1st", "-x", ""},
       {"host--port", "grade", "ab", "_1st", "_-x", "_"}},
      // No two columns share a name.
      {{"Name", "name", "NAME", "name-2"},
       {"name", "name-2", "name-3", "name-2-2"},
       {"name", "name-2", "name-3", "name-2-2"}},
      {{"a b", "a-b", "a?b"}, {"a-b", "a-b-2", "a?b"}, {"a-b", "a-b-2", "ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Headings.front());
    EXPECT_EQ(ColumnNames(c.Headings, TColumnNameKind::cnKey), c.Keys);
    EXPECT_EQ(ColumnNames(c.Headings, TColumnNameKind::cnXmlName), c.XmlNames);
  }
}

}  // namespace
}  // namespace orv
