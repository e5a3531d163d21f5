// Host names beyond ASCII: their ASCII form against Python's idna package (an IDNA 2008 /
// UTS #46 implementation independent of libidn2), and the host-address check that the Add,
// Edit and Import Hosts paths share refusing a name that has none.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.Host.h"
#include "engine/Core.IdnHost.h"
#include "engine/Core.Limits.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// The ASCII form Python's idna package gives each name (non-transitional UTS #46 mapping, then
// IDNA 2008), or "!" when it refuses the name. The Debian interpreter, whose package is listed.
std::vector<std::string> PythonAsciiForms(const std::vector<std::string>& names) {
  test::TTempDir dir;
  {
    std::ofstream out(dir.Path() / "names.txt", std::ios::binary);
    for (const std::string& n : names) out << BytesToHex(reinterpret_cast<const uint8_t*>(n.data()), n.size()) << "\n";
  }
  std::ofstream(dir.Path() / "ascii.py")
      << "import idna, sys\n"
         "for line in open(sys.argv[1]):\n"
         "    name = bytes.fromhex(line.strip()).decode('utf-8')\n"
         "    try:\n"
         "        print(idna.encode(name, uts46=True, transitional=False).decode())\n"
         "    except idna.IDNAError:\n"
         "        print('!')\n";
  std::istringstream lines(test::RunCommand(test::kPython + " '" + (dir.Path() / "ascii.py").string() + "' '" +
                                            (dir.Path() / "names.txt").string() + "'"));
  std::vector<std::string> forms;
  for (std::string line; std::getline(lines, line);) forms.push_back(line);
  return forms;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Names with letters beyond ASCII as users type them, and names that IDNA refuses.
TEST(IdnHostTest, AsciiFormAgreesWithAnIndependentImplementation) {
  const std::vector<std::string> names = {
      "b\u00FCcher.example",                                // the usual case
      "B\u00DCCHER.Example",                                // upper case is mapped to lower
      "fa\u00DF.de",                                        // non-transitional: the sharp s stays
      "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444",  // Cyrillic, in every label
      "\u4F8B\u3048.\u30C6\u30B9\u30C8",                    // Japanese
      "x\U00020000.example",                                // beyond the Basic Multilingual Plane
      "\u00FC." + Repeat("a", 30),                          // an ASCII label beside it is kept
      Repeat("\u00FC", 57) + ".example",                    // an ASCII form of exactly 63 characters
      Repeat("\u00FC", 58) + ".example",                    // one longer
      "\u2603.example",                                     // a symbol: disallowed
      "x\U0001F600.example",                                // an emoji: disallowed
      "a\u05D0.example",                                    // left-to-right and Hebrew in one label
      "a\u200Db.example",                                   // a joiner out of its context
      "ab--\u00FC.example",                                 // hyphens in the third and fourth place
      "-\u00FC.example",                                    // a leading hyphen
      "\u0301a.example",                                    // starts with a combining mark
  };
  const std::vector<std::string> expected = PythonAsciiForms(names);
  ASSERT_EQ(expected.size(), names.size());
  int refused = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const TAsciiHost got = AsciiHostName(names[i]);
    if (expected[i] == "!") {
      ++refused;
      EXPECT_FALSE(got.Fault.empty()) << got.Ascii;
      EXPECT_TRUE(got.Ascii.empty());
    } else {
      EXPECT_EQ(got.Fault, "");
      EXPECT_EQ(got.Ascii, expected[i]);
    }
  }
  EXPECT_GE(refused, 7) << "the refused names must stay refused by the reference";

  // A final dot (a fully qualified name) stays; the reference says the same without it.
  EXPECT_EQ(AsciiHostName("b\u00FCcher.example.").Ascii, expected[0] + ".");
  // ASCII goes through as written, whatever IDNA would say about it: names that worked
  // before work the same.
  for (const char* ascii : {"Example.COM", "under_score.example", "192.0.2.7", "[2001:db8::1]", "xn--bcher-kva.example",
                            "a--b.example", ""}) {
    SCOPED_TRACE(ascii);
    EXPECT_EQ(AsciiHostName(ascii).Ascii, ascii);
    EXPECT_EQ(AsciiHostName(ascii).Fault, "");
  }
  // Nothing after a NUL may silently go, in a name of ASCII letters as in any other: no form
  // is given that a look-up would cut there.
  EXPECT_FALSE(AsciiHostName(std::string("b\u00FCcher\0.evil.example", 21)).Fault.empty());
  for (const std::string& ascii : {std::string("127.0.0.1\0.evil.example", 23), std::string("localhost\0", 10)}) {
    EXPECT_FALSE(AsciiHostName(ascii).Fault.empty());
    EXPECT_EQ(AsciiHostName(ascii).Ascii, "");
  }
  EXPECT_FALSE(AsciiHostName("b\xC3(cher.example").Fault.empty());  // not UTF-8
}

// What Add Host, Edit Host and Import Hosts refuse: a name beyond ASCII without an ASCII form,
// with the reason; one whose ASCII form is longer than a DNS name can be. The name itself is
// kept as typed.
TEST(IdnHostTest, HostAddressCheckRefusesNamesWithoutAnAsciiForm) {
  // Six labels of Latin and Cyrillic letters: 221 bytes of UTF-8, but longer in ASCII.
  const std::string mixed = "a\u00E0b\u0431c\u00E7d\u0434e\u00E8f\u0444g\u00ECh\u0445i\u00EFj\u0439k\u00F1l\u043B";
  std::string longAscii = mixed;
  for (int i = 0; i < 5; ++i) longAscii += "." + mixed;
  const std::vector<std::string> forms = PythonAsciiForms({"b\u00FCcher.example", mixed});
  ASSERT_EQ(forms.size(), 2u);
  ASSERT_LE(longAscii.size(), 253u);
  ASSERT_GT(6 * forms[1].size() + 5, 253u) << "the ASCII form must be the longer one";

  const struct {
    std::string Address;
    THostAddressFault Fault;
  } cases[] = {
      {"b\u00FCcher.example", THostAddressFault::hafNone},
      {"b\u00FCcher.example.", THostAddressFault::hafNone},
      {"\u2603.example", THostAddressFault::hafNoAsciiForm},
      {"a\u05D0.example", THostAddressFault::hafNoAsciiForm},
      {Repeat("\u00FC", 60) + ".example", THostAddressFault::hafNoAsciiForm},
      {longAscii, THostAddressFault::hafTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    const THostAddressCheck check = CheckHostAddress(c.Address);
    EXPECT_EQ(check.Fault, c.Fault);
    const std::string text = HostAddressFaultText(check);
    if (c.Fault == THostAddressFault::hafNoAsciiForm) {
      EXPECT_FALSE(check.Detail.empty());
      EXPECT_EQ(text, "an international name with no valid ASCII form (" + check.Detail + ")");
    }
    if (c.Fault == THostAddressFault::hafTooLong) {
      EXPECT_EQ(text, "longer than 253 characters in its ASCII form");
    }
  }
}

// The length of an address is counted as DNS counts a name: the characters of its ASCII form
// (the reference's), a final dot aside, at most 253; a name beyond ASCII whose UTF-8 is far
// longer is taken when that form fits. A text padded beyond any name with characters the
// mapping drops (soft hyphens) is refused however short its form.
TEST(IdnHostTest, TheLengthIsThatOfTheAsciiFormAFinalDotAside) {
  const std::string label63(63, 'c');
  const std::string ascii253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c');
  // Five labels of 30 Cyrillic letters: 150 letters, 304 bytes of UTF-8 with the dots.
  const std::string cyrillicLabel = Repeat("домен", 6);
  std::string cyrillic = cyrillicLabel;
  for (int i = 0; i < 4; ++i) cyrillic += "." + cyrillicLabel;
  // Labels of ASCII letters beside one of "ü" and ASCII letters: the form is filled up to 253
  // and 254 characters by the length of one ASCII label.
  const std::string umlauts = "ü" + std::string(50, 'u');
  const std::vector<std::string> forms = PythonAsciiForms({cyrillic, umlauts});
  ASSERT_EQ(forms.size(), 2u);
  ASSERT_GT(cyrillic.size(), 253u);
  ASSERT_LE(forms[0].size(), 253u) << "the ASCII form must fit";
  const auto beyond = [&](size_t formLength) {
    // label63 . label63 . label63 . X . umlauts, X of ASCII letters so that the form has
    // formLength characters.
    const size_t rest = formLength - (3 * 64 + 1 + forms[1].size());
    return label63 + "." + label63 + "." + label63 + "." + std::string(rest, 'x') + "." + umlauts;
  };
  const struct {
    std::string Address;
    size_t FormLength;  // without a final dot, 0 when no form is counted
    bool TooLong;
  } cases[] = {
      {ascii253, 253, false},
      {ascii253 + ".", 253, false},
      {ascii253 + "c", 254, true},
      {ascii253 + "c.", 254, true},
      {cyrillic, forms[0].size(), false},
      {cyrillic + ".", forms[0].size(), false},
      {beyond(253), 253, false},
      {beyond(253) + ".", 253, false},
      {beyond(254), 254, true},
      {beyond(254) + ".", 254, true},
      {"a" + Repeat("­", 2100) + "b.example", 0, true},
  };
  // The last is refused for its bytes: its ASCII form, "ab.example", would fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address.substr(0, 60) + " (" + std::to_string(c.Address.size()) + " bytes)");
    if (c.FormLength > 0) {
      // The reference refuses a name too long as a whole: its labels' forms, joined.
      std::vector<std::string> labels = SplitString(c.Address, '.');
      if (labels.back().empty()) labels.pop_back();
      size_t length = labels.size() - 1;
      for (const std::string& form : PythonAsciiForms(labels)) length += form == "!" ? 1000 : form.size();
      ASSERT_EQ(length, c.FormLength);
    }
    if (c.Address.size() > kMaxHostAddressBytes) {
      // The reference maps the padding away: the form is short, the bytes are what refuse it.
      const std::string form = PythonAsciiForms({c.Address}).at(0);
      ASSERT_NE(form, "!");
      ASSERT_LE(form.size(), kMaxHostAddressLength) << form;
    }
    EXPECT_EQ(AsciiHostName(c.Address).TooLong, c.TooLong);
    const THostAddressCheck check = CheckHostAddress(c.Address);
    const THostAddressFault fault = c.Address.size() > kMaxHostAddressBytes ? THostAddressFault::hafTooManyBytes
                                    : c.TooLong                             ? THostAddressFault::hafTooLong
                                                                            : THostAddressFault::hafNone;
    EXPECT_EQ(check.Fault, fault);
    if (fault == THostAddressFault::hafTooManyBytes) {
      EXPECT_EQ(HostAddressFaultText(check), "longer than 4096 bytes");
    }
  }
}

}  // namespace
}  // namespace orv
