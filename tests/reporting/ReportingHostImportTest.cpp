#include <gtest/gtest.h>

#include "engine/Core.Snapshot.h"
#include "reporting/Reporting.HostImport.h"
#include "reporting/Reporting.Limits.h"

namespace orv {
namespace {

using Hosts = std::vector<THostImportEntry>;

TEST(HostImportTest, OneLineEach) {
  const struct {
    const char* Line;
    Hosts Expected;
  } cases[] = {
      // Skipped lines.
      {"", {}},
      {"   \t ", {}},
      {"# comment", {}},
      {"  # indented comment", {}},
      {",8443", {}},  // empty address
      {"\"\",8443", {}},
      {"[]:8443", {}},
      // Address and port.
      {"host", {{"host", 443}}},
      {"  host  ", {{"host", 443}}},

      {"host,8443", {{"host", 8443}}},
      {" host , 8443 ", {{"host", 8443}}},
      {"host:8443", {{"host", 8443}}},
      {"host : 993", {{"host", 993}}},
      {"host:+8443", {{"host", 8443}}},
      // A port that is no number.
      {"host,abc", {{"host", 443}}},
      {"host,8443,extra", {{"host", 443}}},
      // ... and an address that is no host name (CheckHostAddress) refuses the line.
      {"host#1", {}},
      {"host:abc", {}},
      {"host:", {}},
      {"host:0x10", {}},
      // Ports outside 1..65535 refuse the line (ReadHostImport names it).
      {"host,0", {}},
      {"host,70000", {}},
      {"host:0", {}},
      {"host:70000", {}},
      {"host:-1", {}},
      {"host:99999999999999999999", {}},
      {"host:65535", {{"host", 65535}}},
      {"host:1", {{"host", 1}}},
      // IPv6: brackets around an address with a port; no brackets means no port.
      {"[2001:db8::1]:8443", {{"2001:db8::1", 8443}}},
      {"[2001:db8::1]", {{"2001:db8::1", 443}}},
      // After "]" as after a name, what is no number keeps the line whole: no host name.
      {"[2001:db8::1]:abc", {}},
      {"[2001:db8::1]:", {}},
      {"[2001:db8::1]:99999", {}},
      {"2001:db8::1", {{"2001:db8::1", 443}}},
      {"2001:db8::8443", {{"2001:db8::8443", 443}}},
      {"::1", {{"::1", 443}}},
      {"2001:db8::1,8443", {{"2001:db8::1", 8443}}},
      {"[2001:db8::1],8443", {{"2001:db8::1", 8443}}},
      // CSV double quotes.
      {"\"host\",\"8443\"", {{"host", 8443}}},
      {"\"host\",8443", {{"host", 8443}}},
      {"\"host:8443\"", {{"host", 8443}}},
      {"\" host \"", {{"host", 443}}},
      {"\"host", {}},
      // Web addresses are refused (ReadHostImport names the host and port they mean).
      {"https://host:8443/", {}},
      {"https://host", {}},
      {"host:8443/status", {}},
      {"host/path,8443", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(ParseHostImport(c.Line), c.Expected);
  }
}

// What the user is told after an import: each line that adds no host, with its number in
// the file and the reason; comments and blank lines are neither hosts nor refusals.
TEST(HostImportTest, RefusedLinesAreNamedWithTheirReason) {
  using R = THostImportRefusal::TReason;
  const THostImport result = ReadHostImport(
      "# ports\r\n"
      "good.example,8443\r\n"
      "\r\n"
      " high.example:65536 \r\n"
      "zero.example,0\n"
      ",443\n"
      "[2001:db8::1]:-5\n"
      "https://web.example:8443/\n"
      "http://user:secret@plain.example/a/b?c#d\n"
      "\"web.example:8443/health\"\n"
      "https:///nothing\n"
      "example.com:abc\n"
      "[2001:db8::1]:abc\n"
      "last.example\n");
  const std::vector<THostImportEntry> hosts = {{"good.example", 8443}, {"last.example", 443}};
  EXPECT_EQ(result.Hosts, hosts);
  const std::vector<THostImportRefusal> refused = {
      {4, "high.example:65536", R::irPortOutOfRange, "65536", "", ""},
      {5, "zero.example,0", R::irPortOutOfRange, "0", "", ""},
      {6, ",443", R::irNoAddress, "", "", ""},
      {7, "[2001:db8::1]:-5", R::irPortOutOfRange, "-5", "", ""},
      {8, "https://web.example:8443/", R::irWebAddress, "", "web.example:8443", ""},
      {9, "http://user:secret@plain.example/a/b?c#d", R::irWebAddress, "", "plain.example", ""},
      {10, "\"web.example:8443/health\"", R::irWebAddress, "", "web.example:8443", ""},
      {11, "https:///nothing", R::irNoAddress, "", "", ""},
      {12, "example.com:abc", R::irNotHostName, "", "", ""},
      {13, "[2001:db8::1]:abc", R::irNotHostName, "", "", ""},
  };
  EXPECT_EQ(result.Refused, refused);
}

TEST(HostImportTest, AFileInOrder) {
  const char* file =
      "# hosts to watch\n"
      "\n"
      "alpha.example,8443\n"
      "   \n"
      "beta.example:993\n"
      "gamma.example\n";
  const Hosts expected = {{"alpha.example", 8443}, {"beta.example", 993}, {"gamma.example", 443}};
  EXPECT_EQ(ParseHostImport(file), expected);
  // Nothing is merged: the same file twice gives every host twice.
  Hosts twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(ParseHostImport(std::string(file) + file), twice);
}

TEST(HostImportTest, LineEndsAndByteOrderMark) {
  const Hosts ab = {{"a", 1}, {"b", 443}};
  const struct {
    const char* Name;
    std::string Text;
    Hosts Expected;
  } cases[] = {
      {"LF", "a:1\nb", ab},
      {"CR LF", "a:1\r\nb\r\n", ab},
      {"CR", "a:1\rb\r", ab},
      {"mixed, blank lines between", "a:1\r\n\r\n\n\rb", ab},
      {"byte-order mark", "\xEF\xBB\xBF" "a:1\nb", ab},
      {"byte-order mark before a comment", "\xEF\xBB\xBF# hosts\na:1\r\nb", ab},
      {"byte-order mark before a quoted field", "\xEF\xBB\xBF\"a\",\"1\"\nb", ab},
      {"no hosts", "\xEF\xBB\xBF", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ParseHostImport(c.Text), c.Expected);
  }
}

// Lines that are no host names: refused with their reason, whatever the rest of the file.
TEST(HostImportTest, LinesThatAreNoHostNamesAreRefused) {
  using R = THostImportRefusal::TReason;
  const std::string label63(63, 'l');
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'l');
  const struct {
    std::string Line;
    R Reason;  // irPortOutOfRange here: taken
  } cases[] = {
      {"example.test", R::irPortOutOfRange},
      {"xn--bcher-kva.example", R::irPortOutOfRange},
      {"b\xC3\xBC"
       "cher.example",
       R::irPortOutOfRange},                          // a name beyond ASCII, in UTF-8
      {"under_score.example.", R::irPortOutOfRange},  // fully qualified
      {"192.0.2.7", R::irPortOutOfRange},
      {"[fe80::1%eth0]", R::irPortOutOfRange},
      {label63 + ".example", R::irPortOutOfRange},
      {name253, R::irPortOutOfRange},
      {name253 + ".", R::irPortOutOfRange},
      {std::string(64, 'a'), R::irNotHostName},  // one label longer than 63
      {std::string(254, 'a'), R::irTooLong},
      {std::string(1 << 20, 'a'), R::irTooLong},
      // beyond ASCII, padded past any name's bytes with soft hyphens a look-up drops
      {"a" +
           [] {
             std::string pad;
             for (int i = 0; i < 2100; ++i) pad += "\xC2\xAD";
             return pad;
           }() +
           "b.example",
       R::irTooManyBytes},
      {std::string("nul\0inside", 10), R::irNotHostName},
      {"localhost:21001" + std::string(1, '\0') + "junk", R::irNotHostName},
      {"bell\a.example", R::irNotHostName},
      {"del\x7F.example", R::irNotHostName},
      {"c1\xC2\x85.example", R::irNotHostName},
      {"two words", R::irNotHostName},
      {"a..b", R::irNotHostName},
      {".a", R::irNotHostName},
      {label63 + "l.example", R::irNotHostName},
      {"\xFF\xFE"
       "1",
       R::irNotHostName},  // the bytes of a UTF-16 mark inside a UTF-8 file
      {"not\xC3(utf8", R::irNotHostName},
      {"user@example.test", R::irNotHostName},
      {"*.example.test", R::irNotHostName},
      {"[2001:db8::zz]", R::irNotHostName},
      // beyond ASCII, but with no ASCII form to look up
      {"\xE2\x98\x83.example", R::irNoAsciiForm},  // a symbol
      {"a\xD7\x90.example", R::irNoAsciiForm},     // Latin and Hebrew in one label
      {"a\xE2\x80\x8D"
       "b.example",
       R::irNoAsciiForm},  // a joiner out of its context
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line.substr(0, 80));
    const THostImport result = ReadHostImport("# a list\n" + c.Line + "\n");
    if (c.Reason == R::irPortOutOfRange) {
      EXPECT_EQ(result.Hosts.size(), 1u);
      EXPECT_TRUE(result.Refused.empty());
      continue;
    }
    EXPECT_TRUE(result.Hosts.empty());
    ASSERT_EQ(result.Refused.size(), 1u);
    EXPECT_EQ(result.Refused[0].Reason, c.Reason);
    if (c.Reason == R::irTooManyBytes) {
      EXPECT_EQ(RefusalText(result.Refused[0]), "longer than 4096 bytes");
    }
    if (c.Reason == R::irNoAsciiForm) {
      EXPECT_FALSE(result.Refused[0].Detail.empty());
      EXPECT_EQ(RefusalText(result.Refused[0]),
                "an international name with no valid ASCII form (" + result.Refused[0].Detail + ")");
    }
  }
}

// UTF-16 text with its byte-order mark is read as its characters; ill-formed UTF-16 refuses
// the whole file. A file of more hosts than an import takes adds none.
TEST(HostImportTest, Utf16TextAndTheNumberOfHosts) {
  const auto utf16 = [](const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : text) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  const Hosts expected = {{"one.example", 443},
                          {"b\xC3\xBC"
                           "cher.example",
                           8443},
                          {"x\xF0\xA0\x80\x80.example", 443}};
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    const THostImport read =
        ReadHostImport(utf16(u"# list\r\none.example\r\nb\u00FCcher.example,8443\nx\U00020000.example", bigEndian));
    EXPECT_EQ(read.FileFault, THostImport::TFileFault::ffNone);
    EXPECT_EQ(read.Hosts, expected);
    const char16_t high = 0xD800, low = 0xDC00;  // halves of a surrogate pair
    for (const std::string& broken : {utf16(u"a", bigEndian) + "b", utf16(std::u16string{u'a', high}, bigEndian),
                                      utf16(std::u16string{low, u'a'}, bigEndian)}) {
      const THostImport bad = ReadHostImport(broken);
      EXPECT_EQ(bad.FileFault, THostImport::TFileFault::ffEncoding);
      EXPECT_TRUE(bad.Hosts.empty());
    }
  }
  std::string many;
  for (size_t i = 0; i < kMaxHostImportHosts; ++i) many += "h" + std::to_string(i) + ".example\n";
  EXPECT_EQ(ReadHostImport(many).Hosts.size(), kMaxHostImportHosts);
  const THostImport tooMany = ReadHostImport(many + "one.more\n");
  EXPECT_EQ(tooMany.FileFault, THostImport::TFileFault::ffTooManyHosts);
  EXPECT_TRUE(tooMany.Hosts.empty());
}

// What the window, its copies and its reports write as a host's Host text, Import Hosts reads
// back as that host on that port: an IPv6 address whose last group is digits stays whole on
// port 443, and one on another port keeps its port apart from its groups.
TEST(HostImportTest, ReadsBackTheHostTextTheProgramWrites) {
  const struct {
    const char* Address;
    int32_t Port;
    const char* Imported;  // the address Import Hosts takes (an address in brackets without them)
  } cases[] = {
      {"2001:db8::1", 8443, "2001:db8::1"},   {"2001:db8::1:8443", 443, "2001:db8::1:8443"},
      {"2001:db8::1", 443, "2001:db8::1"},    {"::1", 993, "::1"},
      {"fe80::1%eth0", 8443, "fe80::1%eth0"}, {"[2001:db8::1]", 8443, "2001:db8::1"},
      {"[2001:db8::1]", 443, "2001:db8::1"},  {"127.0.0.1", 47312, "127.0.0.1"},
      {"example.com", 443, "example.com"},    {"b\u00FCcher.example", 8443, "b\u00FCcher.example"},
  };
  for (const auto& c : cases) {
    THostSnapshot s;
    s.Address = c.Address;
    s.Port = c.Port;
    const std::string text = s.GetHostPort();
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadHostImport(text).Hosts, (Hosts{{c.Imported, c.Port}}));
  }
}

}  // namespace
}  // namespace orv
