#include <gtest/gtest.h>

#include "reporting/Reporting.HostImport.h"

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
      {"host#1", {{"host#1", 443}}},
      {"host,8443", {{"host", 8443}}},
      {" host , 8443 ", {{"host", 8443}}},
      {"host:8443", {{"host", 8443}}},
      {"host : 993", {{"host", 993}}},
      {"host:+8443", {{"host", 8443}}},
      // A port that is no number.
      {"host,abc", {{"host", 443}}},
      {"host,8443,extra", {{"host", 443}}},
      {"host:abc", {{"host:abc", 443}}},
      {"host:", {{"host:", 443}}},
      {"host:0x10", {{"host:0x10", 443}}},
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
      {"[2001:db8::1]:abc", {{"2001:db8::1", 443}}},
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
      {"\"host", {{"\"host", 443}}},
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
      "last.example\n");
  const std::vector<THostImportEntry> hosts = {{"good.example", 8443}, {"last.example", 443}};
  EXPECT_EQ(result.Hosts, hosts);
  const std::vector<THostImportRefusal> refused = {
      {4, "high.example:65536", R::irPortOutOfRange, "65536", ""},
      {5, "zero.example,0", R::irPortOutOfRange, "0", ""},
      {6, ",443", R::irNoAddress, "", ""},
      {7, "[2001:db8::1]:-5", R::irPortOutOfRange, "-5", ""},
      {8, "https://web.example:8443/", R::irWebAddress, "", "web.example:8443"},
      {9, "http://user:secret@plain.example/a/b?c#d", R::irWebAddress, "", "plain.example"},
      {10, "\"web.example:8443/health\"", R::irWebAddress, "", "web.example:8443"},
      {11, "https:///nothing", R::irNoAddress, "", ""},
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

}  // namespace
}  // namespace orv
