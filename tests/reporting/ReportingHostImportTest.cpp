#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "engine/Core.Host.h"
#include "engine/Core.Snapshot.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.HostImport.h"
#include "reporting/Reporting.HostReport.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.Limits.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"
#include "tests/support/CpuTime.h"
#include "tests/support/TwinRuns.h"

// What operator new has handed out and not yet taken back in this process, and the most of it
// at any moment: the memory a step of a test costs, counted as the step asks for it, whatever
// the allocator (or a sanitizer's) keeps besides.
namespace {
std::atomic<int64_t> gAllocated{0}, gMostAllocated{0};

void CountAllocated(int64_t bytes) {
  const int64_t now = gAllocated.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t most = gMostAllocated.load(std::memory_order_relaxed);
  while (now > most && !gMostAllocated.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  CountAllocated(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  CountAllocated(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace orv {
namespace {

using Hosts = std::vector<THostImportEntry>;

// The most memory Work had allocated at once beyond what was allocated before it, in bytes.
template <class F>
int64_t MostAllocatedBy(F&& work) {
  const int64_t before = gAllocated.load();
  gMostAllocated.store(before);
  std::forward<F>(work)();
  return gMostAllocated.load() - before;
}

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
      // An empty port field names no port.
      {"host,", {{"host", 443}}},
      {"host, \"\" ", {{"host", 443}}},
      // A port field that is no number refuses the line, as text after a colon does.
      {"host,abc", {}},
      {"host,8443,extra", {}},
      {"host,,extra", {}},
      // ... but an address that is no host name (CheckHostAddress), or text after a colon
      // that is no number, refuses the line.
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
      {12, "example.com:abc", R::irPortNotANumber, "abc", "", ""},
      {13, "[2001:db8::1]:abc", R::irPortNotANumber, "abc", "", ""},
  };
  EXPECT_EQ(result.Refused, refused);
  EXPECT_EQ(result.RefusedCount, refused.size());
}

// The advice a web address gets is a line the list takes: the host the web address names as the
// program writes a host (a name or an IPv4 address written in brackets without them, an IPv6
// address in them), with its port when that is one in 1-65535. Followed, it adds that host on
// that port.
TEST(HostImportTest, TheAdviceForAWebAddressIsALineTheListTakes) {
  const struct {
    const char* Line;
    const char* Advice;
    THostImportEntry Host;
  } cases[] = {
      {"https://[example.com]:8443/", "example.com:8443", {"example.com", 8443}},
      {"https://[b\u00FCcher.example]/status", "b\u00FCcher.example", {"b\u00FCcher.example", 443}},
      {"https://[192.0.2.1]:993/", "192.0.2.1:993", {"192.0.2.1", 993}},
      {"https://user:pw@[2001:db8::1]:8443/x", "[2001:db8::1]:8443", {"2001:db8::1", 8443}},
      {"https://[2001:db8::1]/", "[2001:db8::1]", {"2001:db8::1", 443}},
      {"https://example.com:443/", "example.com", {"example.com", 443}},
      // a port the rule refuses is left out, as the host dialog leaves it out
      {"https://example.com:99999/", "example.com", {"example.com", 443}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const THostImport read = ReadHostImport(c.Line);
    EXPECT_TRUE(read.Hosts.empty());
    ASSERT_EQ(read.Refused.size(), 1u);
    EXPECT_EQ(read.Refused[0].Reason, THostImportRefusal::TReason::irWebAddress);
    EXPECT_EQ(RefusalText(read.Refused[0]), "a web address: write the host and port, as " + std::string(c.Advice));
    const THostImport followed = ReadHostImport(read.Refused[0].Suggestion);
    EXPECT_EQ(followed.Hosts, (Hosts{c.Host}));
    EXPECT_EQ(followed.RefusedCount, 0u);
  }
}

// A web address whose host the rule refuses gets no advice, which the list would refuse too: the
// line is refused for that host's own fault, as the host alone is.
TEST(HostImportTest, AWebAddressWhoseHostTheRuleRefusesIsRefusedForIt) {
  using R = THostImportRefusal::TReason;
  const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                               std::string(63, 'd');
  const struct {
    std::string Line;
    R Reason;
  } cases[] = {
      {"https://exa mple.com/", R::irNotHostName},
      {"https://[example.com/", R::irNotHostName},
      {"https://a..b:8443/x", R::irNotHostName},
      {"https://[[::1]]/", R::irNotHostName},
      {"https://" + longName + "/", R::irTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const THostImport read = ReadHostImport(c.Line);
    EXPECT_TRUE(read.Hosts.empty());
    ASSERT_EQ(read.Refused.size(), 1u);
    EXPECT_EQ(read.Refused[0].Reason, c.Reason);
    EXPECT_EQ(read.Refused[0].Suggestion, "");
  }
}

// Text after the colon, or a port field after a comma, that is no port number is the port's
// fault, named as written, in both forms of a line alike; the address before it may be a host
// the rule takes. No line gives a port it did not name.
TEST(HostImportTest, APortThatIsNoNumberIsNamedAsTheFault) {
  const struct {
    const char* Line;
    const char* Port;
  } cases[] = {
      {"127.0.0.1:abc", "abc"},
      // the dash the window writes for a port stored as NULL
      {"127.0.0.1:\u2014", "\u2014"},
      {"127.0.0.1:443.5", "443.5"},
      {"[2001:db8::1]:abc", "abc"},
      {"[::1]: x y ", "x y"},
      {"\"example.com:https\"", "https"},
      {"example.com:", ""},
      // the port field is all that follows the first comma
      {"example.com,8443,web", "8443,web"},
      {"example.com,443.5", "443.5"},
      {"example.com,https", "https"},
      {"example.com,,web", ",web"},
      {"\"example.com\",\" 8443 x\"", "8443 x"},
      {"[2001:db8::1],abc", "abc"},
      // the quoted text a host's Host text names a port stored as a text that reads as a number by
      {"127.0.0.1:'8443'", "'8443'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const THostImport result = ReadHostImport(c.Line);
    EXPECT_TRUE(result.Hosts.empty());
    ASSERT_EQ(result.Refused.size(), 1u);
    EXPECT_EQ(result.Refused[0].Reason, THostImportRefusal::TReason::irPortNotANumber);
    EXPECT_EQ(result.Refused[0].Port, c.Port);
    EXPECT_EQ(RefusalText(result.Refused[0]), "port \"" + std::string(c.Port) + "\" is not a whole number");
  }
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
      // a NUL after the colon is the port's: text that is no number
      {"localhost:21001" + std::string(1, '\0') + "junk", R::irPortNotANumber},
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

using R = THostImportRefusal::TReason;

// A host of a table and what Import Hosts makes of its Host text: the host on its port, or the
// reason it is refused (with the port named, for a port at fault).
struct TReadBack {
  const char* Name;
  const char* Address;
  int64_t Port;
  std::optional<std::string> PortText;  // set (or Null) for a port stored as no number
  bool Null = false;
  THostImportEntry Host{};
  std::optional<R> Refused{};
  const char* RefusedPort = "";
  // Where the text report's cell shows a control character as its symbol, the reason that
  // symbol gives; else as Refused.
  std::optional<R> RefusedAsText{};
};

// Hosts whose texts could be taken for others: IPv6 addresses on odd ports and one whose last
// group reads like a port, a name beyond ASCII written right to left, one with five marks on
// a letter, a host whose cell a spreadsheet would run, names a report's title or headings hold
// or a list would take as a comment, and rows another tool stored: an address holding a comma,
// an apostrophe before a dash or a line break, ports that are no number or out of range, a
// name in brackets, an address holding a colon and a port on port 443 (which a Host text
// without brackets would give back as that address on that port), a port stored as the text
// "8443" (as the program reads "8443" and a NUL); names that start as markup, JSON or a formula.
const TReadBack kTable[] = {
    {"Orvanta", "2001:db8::1", 8443, {}, false, {"2001:db8::1", 8443}},
    {"Name", "::1", 9443, {}, false, {"::1", 9443}},
    {"", "2001:db8::1:8443", 443, {}, false, {"2001:db8::1:8443", 443}},
    {"\u05E9\u05DC\u05D5\u05DD",
     "\u05E9\u05DC\u05D5\u05DD.example",
     8443,
     {},
     false,
     {"\u05E9\u05DC\u05D5\u05DD.example", 8443}},
    {"Marks",
     "e\u0300\u0301\u0302\u0303\u0304\u0306.example",
     443,
     {},
     false,
     {"e\u0300\u0301\u0302\u0303\u0304\u0306.example", 443}},
    {"#1, \"quoted\"\tand\nbroken", "-lead.example", 8443, {}, false, {"-lead.example", 8443}},
    {"Host", "127.0.0.1", 0, "abc", false, {}, R::irPortNotANumber, "abc"},
    {"", "127.0.0.1", 0, {}, true, {}, R::irPortNotANumber, "\u2014"},
    {"Comma", "evil.example,8443", 443, {}, false, {}, R::irNotHostName},
    {"Guarded", "'-lead.example", 443, {}, false, {}, R::irNotHostName},
    {"Broken", "127.0.0.1\n.evil.example", 443, {}, false, {}, R::irNotHostName, "", R::irNoAsciiForm},
    {"Far", "127.0.0.1", 70000, {}, false, {}, R::irPortOutOfRange, "70000"},
    {"<b>Shop</b>", "[b\u00FCcher.example]", 8443, {}, false, {}, R::irBracketed},
    {"{prod} api", "b\u00FCcher.example", 8443, {}, false, {"b\u00FCcher.example", 8443}},
    {"=1+1", "[2001:db8::1]", 443, {}, false, {"2001:db8::1", 443}},
    {"Colon", "evil.example:8443", 443, {}, false, {}, R::irNotHostName},
    {"", "[::1]:8443", 443, {}, false, {}, R::irNotHostName},
    {"Text", "127.0.0.1", 0, "8443", false, {}, R::irPortNotANumber, "'8443'"},
    {"", "127.0.0.1", 0, " 8443", false, {}, R::irPortNotANumber, "' 8443'"},
};

std::vector<THostSnapshot> TableSnapshots() {
  std::vector<THostSnapshot> hosts;
  for (const TReadBack& row : kTable) {
    THostSnapshot& s = hosts.emplace_back();
    s.DisplayName = row.Name;
    s.Address = row.Address;
    s.Port = row.Port;
    s.PortNotANumber = row.PortText.has_value() || row.Null;
    s.PortText = row.PortText;
  }
  return hosts;
}

// Expects of an import what the table gives: its hosts in order, and for each row refused its
// reason and port, in order, and nothing else refused.
void ExpectTheTable(const THostImport& read, bool asText) {
  EXPECT_EQ(read.FileFault, THostImport::TFileFault::ffNone);
  Hosts hosts;
  std::vector<std::pair<R, std::string>> refused, got;
  for (const TReadBack& row : kTable) {
    if (row.Refused)
      refused.emplace_back(asText && row.RefusedAsText ? *row.RefusedAsText : *row.Refused, row.RefusedPort);
    else
      hosts.push_back(row.Host);
  }
  for (const THostImportRefusal& r : read.Refused) got.emplace_back(r.Reason, r.Port);
  EXPECT_EQ(read.Hosts, hosts);
  EXPECT_EQ(got, refused);
}

std::string Report(std::unique_ptr<TReportWriter> (*create)(std::ostream&)) {
  std::ostringstream out;
  WriteHostReport(*create(out), TableSnapshots());
  return out.str();
}

template <typename T>
std::unique_ptr<TReportWriter> Create(std::ostream& out) {
  return std::make_unique<T>(out);
}

// The CSV and text reports read back as the hosts they list, by their Host column: neither the
// title, the headings nor a Name cell is ever taken for a host, and a row whose host the rule
// refuses is named with its reason. A line added after the table is a line of a list. The HTML,
// XML and JSON reports are documents, which add nothing, and say which.
TEST(HostImportTest, ReportsReadBackAsTheHostsTheyList) {
  for (const auto& [name, create] :
       {std::pair{"CSV", &Create<TCSVReportWriter>}, std::pair{"text", &Create<TTextReportWriter>}}) {
    SCOPED_TRACE(name);
    const std::string report = Report(create);
    ExpectTheTable(ReadHostImport(report), std::string_view(name) == "text");
    const THostImport added = ReadHostImport(report + "# mine\nadded.example:993\n");
    ASSERT_FALSE(added.Hosts.empty());
    EXPECT_EQ(added.Hosts.back(), (THostImportEntry{"added.example", 993}));
  }
  for (const auto& [format, create] :
       {std::pair{"HTML", &Create<THTMLReportWriter>}, std::pair{"XML", &Create<TXMLReportWriter>},
        std::pair{"JSON", &Create<TJSONReportWriter>}}) {
    SCOPED_TRACE(format);
    const THostImport read = ReadHostImport(Report(create));
    EXPECT_EQ(read.FileFault, THostImport::TFileFault::ffDocument);
    EXPECT_EQ(read.DocumentFormat, format);
    EXPECT_TRUE(read.Hosts.empty());
    EXPECT_TRUE(read.Refused.empty());
  }
}

// A file as large as an import takes, nearly: Text, then Unit as often as it fits.
std::string FilledToTheLimit(std::string text, std::string_view unit) {
  const size_t size = static_cast<size_t>(kMaxHostImportBytes) - 4096;
  while (text.size() + unit.size() <= size) text += unit;
  return text;
}

// The first lines of the program's CSV and text reports, which make a file read as one.
const std::string kCsvReportHead =
    std::string(kHostReportCaption) + "\n\"Name\",\"Host\",\"Grade\",\"Expires\",\"Status\"\n";
const std::string kTextReportHead =
    std::string(kHostReportCaption) + "\nName Host Grade Expires Status\n==== ==== ===== ======= ======\n";

// A file to import is outside input: whatever its shape, reading one as large as an import takes
// costs time in proportion to its size. Each hostile shape is judged beside a list of refused
// lines of the same size, by CPU time: lines of ASCII, or for a shape whose lines are names
// beyond ASCII (which are mapped to be judged), the same lines without the report around them.
TEST(HostImportTest, AFileOfAnyShapeIsReadInTimeInProportionToItsSize) {
  const auto fill = FilledToTheLimit;
  const std::string &csv = kCsvReportHead, &txt = kTextReportHead;
  std::string wide;
  while (wide.size() < 2000) wide += "\xC3\xA9";
  const std::string twin = fill("", "not a host\n");
  const std::string fitting = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 a b c  d       e     \n";
  const struct {
    const char* Shape;
    std::string Text;
    std::string Twin{};  // none: the list of ASCII lines
  } subjects[] = {
      {"a CSV report whose first row leaves its quote open", fill(csv + "\"", "a,b,c,d,e\n")},
      {"a CSV report whose every line opens a quote", fill(csv, "\"x\n")},
      {"a CSV report of rows of doubled quotes", fill(csv, "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\",\"\"\"\",,,\n")},
      {"a CSV report of quoted line breaks", fill(csv, "\"\n\n\n\n\n\n\n\n\",")},
      {"a text report of long rows", fill(txt, wide + "\n")},
      {"a text report of rows that fit the rule", fill(txt, fitting), fill("", fitting)},
      {"lines of tabs", fill("", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n")},
      {"copied rows with a quoted Host cell", fill("", "n\t\"a,\"\"b\"\t\t\t\n")},
      {"a list of quoted fields with commas", fill("", "\"a,\"\"b,\"\"c\",1\n")},
      {"one line", fill("", "\"")},
  };
  for (const auto& subject : subjects) {
    SCOPED_TRACE(subject.Shape);
    const std::string& ownTwin = subject.Twin.empty() ? twin : subject.Twin;
    const auto runs =
        test::RunAgainstTwin([&] { return test::CpuSecondsTaken([&] { (void)ReadHostImport(ownTwin); }); },
                             [&] { return test::CpuSecondsTaken([&] { (void)ReadHostImport(subject.Text); }); },
                             test::TTwinBound{10, 0.05, 0});
    EXPECT_TRUE(runs.Within());
  }
}

// A file to import is outside input: whatever its shape, reading one as large as an import takes
// costs memory a small multiple of its size. Of the lines refused only those the user is shown
// are kept (the first ones, and a count), and of a line or a record no more than its host needs:
// a file of short refused lines, or one line of commas, does not become millions of things.
TEST(HostImportTest, AFileOfAnyShapeIsReadInMemoryInProportionToItsSize) {
  const auto fill = FilledToTheLimit;
  const std::string &csv = kCsvReportHead, &txt = kTextReportHead;
  // A text report of one row as wide as the file allows, its name in CJK characters (three bytes
  // in UTF-8 for two in UTF-16), saved in UTF-16 with its mark, as an editor may save it: the
  // rule under the headings as wide as the row, and the row's host one the rule refuses.
  const auto cjkReport = [] {
    const size_t chars = static_cast<size_t>(kMaxHostImportBytes - 4096) / 4 - 16;
    std::u16string text = u"Orvanta\nName Host Grade Expires Status\n" + std::u16string(chars, u'=') + u" = = = =\n";
    for (size_t i = 0; i < chars; ++i) text += static_cast<char16_t>(0x4E00 + i % 0x5000);
    text += u" / - - x\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  const struct {
    const char* Shape;
    std::string Text;
  } subjects[] = {
      {"lines refused", fill("", "/\n")},
      {"lines refused for their port", fill("", "h:x\n")},
      {"one line of commas", fill("", ",")},
      {"one line of quoted commas", fill("\"", ",")},
      {"a CSV report whose first row is commas", fill(csv, ",")},
      {"a CSV report of rows refused", fill(csv, "n,/,g,e,s\n")},
      {"a text report of lines refused", fill(txt, "/\n")},
      {"rows copied from the table, refused", fill("", "n\t/\t-\t-\tPending\n")},
      {"one line of commas in UTF-16", fill("\xFF\xFE", std::string_view(",\0", 2))},
      {"a text report of one row in UTF-16 CJK", cjkReport()},
  };
  for (const auto& subject : subjects) {
    SCOPED_TRACE(subject.Shape);
    THostImport read;
    const int64_t most = MostAllocatedBy([&] { read = ReadHostImport(subject.Text); });
    EXPECT_LE(most, 4 * static_cast<int64_t>(subject.Text.size()));
    EXPECT_LE(read.Refused.size(), kHostImportRefusalsNamed);
    EXPECT_GE(read.RefusedCount, 1u);
  }
  // The first lines refused are named, the rest counted.
  const THostImport read = ReadHostImport(subjects[0].Text);
  EXPECT_EQ(read.RefusedCount, subjects[0].Text.size() / 2);
  ASSERT_EQ(read.Refused.size(), kHostImportRefusalsNamed);
  for (size_t i = 0; i < read.Refused.size(); ++i) {
    EXPECT_EQ(read.Refused[i].LineNumber, static_cast<int32_t>(i + 1));
    EXPECT_EQ(read.Refused[i].Line, "/");
  }
  // The row is read as a row, its Host cell "/" no address (a line of a list would be a web address).
  const THostImport row = ReadHostImport(std::rbegin(subjects)->Text);
  ASSERT_EQ(row.Refused.size(), 1u);
  EXPECT_EQ(row.Refused[0].Reason, THostImportRefusal::TReason::irNoAddress);
}

// A document is known by its first line that is not blank; a list that only holds such a line
// further down is read as a list, and so is one whose first line is a row the table copied.
TEST(HostImportTest, DocumentsAreKnownByTheirFirstLine) {
  const struct {
    const char* Text;
    const char* Format;  // empty: a list
  } cases[] = {
      {"<!DOCTYPE html>\n<html>\nexample.com\n", "HTML"},
      {"\xEF\xBB\xBF  \n\t<table>\nexample.com", "HTML"},
      {"<?xml version=\"1.0\"?>\n<root/>\n", "XML"},
      {"\r\n{\n \"tables\": []\n}\n", "JSON"},
      {"# hosts\n<b>\nexample.com\n", ""},
      {"[2001:db8::1]:8443\n{\n", ""},
      // Rows the host table copied or saved, whatever the name in the first cell of the first.
      {"<b>Shop</b>\texample.com:8443\t-\t-\tPending\n", ""},
      {"\n  {prod} api\t[2001:db8::1]:8443\t-\t-\tPending\nx\texample.org\t-\t-\tPending", ""},
      {"<?xml\texample.com\t-\t-\tPending\n", ""},
      // Another number of cells is no row.
      {"<b>Shop</b>\texample.com:8443\t-\t-\n", "HTML"},
      {"{prod}\texample.com\t-\t-\tPending\t\n", "JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const THostImport read = ReadHostImport(c.Text);
    EXPECT_EQ(read.DocumentFormat, c.Format);
    EXPECT_EQ(read.FileFault, *c.Format ? THostImport::TFileFault::ffDocument : THostImport::TFileFault::ffNone);
    EXPECT_EQ(read.Hosts.empty(), *c.Format != '\0');
  }
}

// A line of five cells between tabs is a row the host table copied: its Host cell (the second)
// is the host, whatever the name before it (empty, or starting with "#"); a Host cell in double
// quotes is read without them. A line with another number of tabs is no row.
TEST(HostImportTest, RowsCopiedFromTheTableReadBackByTheirHostCell) {
  const struct {
    const char* Line;
    Hosts Expected;
    std::optional<R> Refused;
  } cases[] = {
      {"Shop\texample.com:8443\tA\t89 days  16 Mar 2027\tOK", {{"example.com", 8443}}, {}},
      {"#1\t[2001:db8::1]:8443\t-\t-\tPending", {{"2001:db8::1", 8443}}, {}},
      {"\t2001:db8::1:8443\t-\t-\tPending", {{"2001:db8::1:8443", 443}}, {}},
      {"a,b\tb.example\t-\t-\tPending", {{"b.example", 443}}, {}},
      {"Comma\t\"evil.example,8443\"\t-\t-\tPending", {}, R::irNotHostName},
      {"\t\t-\t-\tUnreachable", {}, R::irNoAddress},
      {"x\t127.0.0.1:abc\t-\t-\tUnreachable", {}, R::irPortNotANumber},
      {"example.com\t8443", {}, R::irNotHostName},
      {"a\tb.example\tc\td\te\tf", {}, R::irNotHostName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const THostImport read = ReadHostImport(std::string("# copied\n") + c.Line + "\n");
    EXPECT_EQ(read.Hosts, c.Expected);
    ASSERT_EQ(read.Refused.size(), c.Refused ? 1u : 0u);
    if (c.Refused) {
      EXPECT_EQ(read.Refused[0].Reason, *c.Refused);
      EXPECT_EQ(read.Refused[0].LineNumber, 2);
    }
  }
}

// A Host text made a line of a list reads back as that text: the host it names, or refused as
// it stands; one holding a comma is never split into another host and port, one starting with
// "#" is never skipped as a comment without a word.
TEST(HostImportTest, AHostTextAsALineReadsBackAsItself) {
  const struct {
    const char* Text;
    Hosts Expected;
    std::optional<R> Refused;
  } cases[] = {
      {"example.com", {{"example.com", 443}}, {}},
      {"[2001:db8::1]:8443", {{"2001:db8::1", 8443}}, {}},
      {"2001:db8::1:8443", {{"2001:db8::1:8443", 443}}, {}},
      {"evil.example,8443", {}, R::irNotHostName},
      {"a.example,b.example", {}, R::irNotHostName},
      {"127.0.0.1:4,43", {}, R::irPortNotANumber},
      {"#x.example", {}, R::irNotHostName},
      {"\"x\".example", {}, R::irNotHostName},
      // first in a file, neither is taken for a document
      {"<b>.example", {}, R::irNotHostName},
      {"{prod}.example:8443", {}, R::irNotHostName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string line = HostListLine(c.Text);
    const std::string_view text = c.Text;
    EXPECT_EQ(line == c.Text, text.find_first_of(",\"") == std::string_view::npos && !text.starts_with('#') &&
                                  !text.starts_with('<') && !text.starts_with('{'));
    const THostImport read = ReadHostImport(line + "\n");
    EXPECT_EQ(read.Hosts, c.Expected);
    ASSERT_EQ(read.Refused.size(), c.Refused ? 1u : 0u);
    if (c.Refused) {
      EXPECT_EQ(read.Refused[0].Reason, *c.Refused);
    }
  }
}

// An address is judged one way wherever it is met: as Add Host judges it (CheckHostAddress), and
// as Import Hosts reads the Host text the program writes of it (on port 443, which leaves the
// port out, and on another), alone on a line, with its port after a comma, and in a row copied
// from the table. It is taken there exactly when the dialog takes it (an IPv6 address in
// brackets added without them), and otherwise refused for the dialog's reason: brackets hold an
// IPv6 address alone, so that they neither hide a name's fault nor turn a name a look-up would
// not find into one the list adds.
TEST(HostImportTest, AnAddressIsJudgedOneWayWithOrWithoutItsBrackets) {
  const std::string addresses[] = {
      "b\u00FCcher.example",
      "[b\u00FCcher.example]",
      "-a.b\u00FCcher.example",
      "[-a.b\u00FCcher.example]",
      "example.com",
      "[example.com]",
      "192.0.2.1",
      "[192.0.2.1]",
      "2001:db8::1",
      "[2001:db8::1]",
      "[fe80::1%eth0]",
      "[2001:db8::zz]",
      "[ ::1 ]",
      "[]",
      "[[::1]]",
      // stored by another tool: an address and a port, which brackets on port 443 too keep whole
      "evil.example:8443",
      "[::1]:8443",
      "[2001:db8::1]]",
      std::string("[::1\0.evil.example]", 19),
  };

  int taken = 0;
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const THostAddressCheck check = CheckHostAddress(address);
    const bool bracketed = address.starts_with('[') && address.ends_with(']');
    const std::string bare = bracketed ? address.substr(1, address.size() - 2) : address;
    taken += check.Fault == THostAddressFault::hafNone;
    for (const int32_t port : {443, 8443}) {
      THostSnapshot s;
      s.Address = address;
      s.Port = port;
      const std::string text = HostListLine(s.GetHostPort());
      for (const std::string& file : {text + "\n", HostListLine(address) + "," + std::to_string(port) + "\n",
                                      "Name\t" + text + "\t-\t-\tPending\n"}) {
        SCOPED_TRACE(file);
        const THostImport read = ReadHostImport(file);
        if (check.Fault == THostAddressFault::hafNone) {
          EXPECT_EQ(read.Hosts, (Hosts{{bare, port}}));
          EXPECT_EQ(read.RefusedCount, 0u);
          continue;
        }
        EXPECT_TRUE(read.Hosts.empty());
        ASSERT_EQ(read.Refused.size(), 1u);
        EXPECT_EQ(RefusalText(read.Refused[0]), HostAddressFaultText(check));
      }
    }
  }
  EXPECT_EQ(taken, 6);
  // In the words of the dialogs and the import, and of a stored host's check.
  for (const char* address : {"[b\u00FCcher.example]", "[-a.b\u00FCcher.example]", "[192.0.2.1]", "[]"}) {
    SCOPED_TRACE(address);
    const THostCheck check = CheckHost(address, 443);
    EXPECT_EQ(check.Address.Fault, THostAddressFault::hafBracketed);
    EXPECT_EQ(HostAddressFaultText(check.Address, TAddressAdvice::aaHostDialog),
              "in brackets, which hold only an IPv6 address");
    EXPECT_EQ(HostNotCheckedText(check), "Host address is in brackets but is no IPv6 address; the host is not checked");
  }
}

}  // namespace
}  // namespace orv
