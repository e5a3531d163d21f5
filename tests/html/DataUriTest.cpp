// Base64 data URIs, with the encoded text made by Python's base64 module at test time.
#include "html/layout/Tesselo.DataUri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(DataUri, DecodesPythonsBase64SplitOverLines) {
  // 300 bytes of every value, encoded with line breaks every 76 characters.
  const std::string encoded = test::RunCommand(
      test::kPython + " -c 'import base64,sys; sys.stdout.write(base64.encodebytes(bytes(i % 256 for i in range(300))).decode())'");
  ASSERT_NE(encoded.find('\n'), encoded.size() - 1);  // several lines
  std::vector<uint8_t> expected;
  for (int i = 0; i < 300; ++i) expected.push_back(static_cast<uint8_t>(i % 256));
  std::vector<uint8_t> out;
  ASSERT_TRUE(DecodeDataUri("data:application/octet-stream;base64," + encoded, out));
  EXPECT_EQ(out, expected);
  // Spaces and CR LF inside are skipped as well.
  std::string spaced;
  for (char c : encoded) spaced += c == '\n' ? std::string("\r\n ") : std::string(1, c);
  ASSERT_TRUE(DecodeDataUri("data:;base64," + spaced, out));
  EXPECT_EQ(out, expected);
}

TEST(DataUri, Table) {
  struct Case {
    const char* Uri;
    bool Ok;
    std::string Bytes;
  };
  const Case cases[] = {
      {"data:text/plain;base64,SGk=", true, "Hi"},
      {"data:text/plain;base64,SGk", true, "Hi"},  // unpadded
      {"data:text/plain;charset=x;base64,SGVsbG8=", true, "Hello"},
      {"data:text/plain;BASE64,SGk=", false, ""},  // the marker is case-sensitive
      {"data:text/plain,Hi", false, ""},           // percent-encoded data is not supported
      {"data:text/plain;base64,", false, ""},
      {"data:text/plain;base64,!!!! ", false, ""},  // nothing of the alphabet
      {"data:text/plain;base64,S", false, ""},      // one character carries no byte
      {"data:text/plain;base64,====", false, ""},
      {"x;base64,SGk=", true, "Hi"},  // what precedes the marker is not examined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Uri);
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(DecodeDataUri(c.Uri, out), c.Ok);
    EXPECT_EQ(out, Bytes(c.Bytes));
  }
}

}  // namespace
}  // namespace orv::tesselo
