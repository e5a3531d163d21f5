/*
 * Checks TBase64 in both directions: against Python's encoder, on hand-written edge cases and by
 * round trips of pseudo-random data. T and S convert between text and TBytes so that cases can be
 * written as literals. The first test runs the interpreter named by test::kPython.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tls/foundation/TlBase64.h"

namespace orv {
namespace {

TBytes T(std::string_view s) { return TBytes(s.begin(), s.end()); }
std::string S(const TBytes& b) { return std::string(b.begin(), b.end()); }

// The test strings of RFC 4648's test-vector section; the encodings are computed by
// Python's base64 module, an independent implementation.
TEST(Base64Test, RfcTestStringsMatchAnIndependentEncoder) {
  const std::vector<std::string> inputs = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  std::string script = "import base64\nfor s in [";
  // Python accepts the comma left after the last item; an input holding a quote would break the
  // script.
  for (const auto& s : inputs) script += "'" + s + "',";
  script += "]: print(base64.b64encode(s.encode()).decode())\n";
  const std::string expected = test::RunCommand(test::kPython + " -c \"" + script + "\"");
  std::istringstream lines(expected);
  for (const auto& input : inputs) {
    std::string line;
    // The empty input prints an empty line, which keeps lines and inputs in step.
    std::getline(lines, line);
    SCOPED_TRACE(input);
    EXPECT_EQ(S(TBase64::Encode(T(input))), line);
    EXPECT_EQ(S(TBase64::Decode(T(line))), input);
  }
}

TEST(Base64Test, PaddingAndRanges) {
  EXPECT_EQ(S(TBase64::Encode(T("ab"))).back(), '=');
  EXPECT_NE(S(TBase64::Encode(T("ab")))[2], '=');
  EXPECT_EQ(S(TBase64::Encode(T("a"))).substr(2), "==");
  // Offset 1 and count 3 select "foo" out of "xfooy".
  EXPECT_EQ(S(TBase64::Encode(T("xfooy"), 1, 3)), S(TBase64::Encode(T("foo"))));
  EXPECT_EQ(S(TBase64::Decode(T("##Zm9v##"), 2, 4)), "foo");
  EXPECT_TRUE(TBase64::Encode(T("abc"), 0, 0).empty());
}

TEST(Base64Test, DecodingSkipsWhatIsNotInTheAlphabet) {
  // Line breaks, blanks and bytes above 127 are skipped; "=" ends decoding.
  EXPECT_EQ(S(TBase64::Decode(T("Zm9v\r\nYmFy"))), "foobar");
  // The literal is split because \xffF would be read as one hex escape.
  EXPECT_EQ(S(TBase64::Decode(T(" Zm 9v\tYm\xff" "Fy "))), "foobar");
  EXPECT_EQ(S(TBase64::Decode(T("Zg==Zm9v"))), "f");
  EXPECT_EQ(S(TBase64::Decode(T("Zm9vY"))), "foo");  // a lone trailing character adds no byte
  EXPECT_EQ(S(TBase64::Decode(T("Zm9vYg"))), "foob");  // unpadded group: its whole bytes
  EXPECT_TRUE(TBase64::Decode(T("!!!!")).empty());
  EXPECT_TRUE(TBase64::Decode(T("=")).empty());
  EXPECT_TRUE(TBase64::Decode(T("")).empty());
}

TEST(Base64Test, RoundTripOfRandomData) {
  // The fixed seed repeats the same data on every run.
  std::mt19937 rng(42);
  for (int len = 0; len < 300; ++len) {
    TBytes data(static_cast<size_t>(len), 0);
    for (auto& b : data) b = uint8_t(rng());
    const TBytes encoded = TBase64::Encode(data);
    // Each started group of 3 bytes gives 4 characters: length 4 gives 6 / 3 * 4 = 8.
    ASSERT_EQ(encoded.size(), size_t((len + 2) / 3 * 4));
    ASSERT_EQ(TBase64::Decode(encoded), data) << len;
  }
}

}  // namespace
}  // namespace orv
