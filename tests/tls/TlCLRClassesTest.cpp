#include <gtest/gtest.h>

#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(uint8_t(x));
  return out;
}

TEST(EncodingTest, ProcessWideObjects) {
  EXPECT_EQ(&Encoding::Default(), &Encoding::UTF8());
  EXPECT_NE(&Encoding::ASCII(), &Encoding::ANSI());
  EXPECT_NE(dynamic_cast<const ANSIEncoding*>(&Encoding::ASCII()), nullptr);
  EXPECT_NE(dynamic_cast<const UnicodeEncoding*>(&Encoding::BigEndianUnicode()), nullptr);
}

TEST(EncodingTest, Utf8CopiesBytesUnchanged) {
  const Encoding& e = Encoding::UTF8();
  const std::string invalid("a\xff\xc3", 3);
  EXPECT_EQ(e.GetBytes(std::string_view(invalid)), B({'a', 0xff, 0xc3}));
  EXPECT_EQ(e.GetString(B({'a', 0xff})), std::string("a\xff"));
  EXPECT_EQ(e.GetAnsiString(B({1, 2, 3}), 1, 0), "");
  EXPECT_EQ(e.GetAnsiString(B({'x', 'y', 'z'}), 1, 2), "yz");

  TBytes out(5, 0);
  EXPECT_EQ(e.GetBytes(std::string_view("hello"), 2, 3, out, 1), 3);
  EXPECT_EQ(out, B({0, 'e', 'l', 'l', 0}));

  EXPECT_EQ(e.GetBytes(std::u16string_view(u"\u00e9")), B({0xc3, 0xa9}));
  EXPECT_EQ(e.GetWideString(B({0xc3, 0xa9, 'A'})), u"\u00e9A");
  EXPECT_EQ(e.GetMaxByteCount(4), 12);
}

TEST(EncodingTest, Utf8RangedWideFormChecksTheBuffer) {
  const Encoding& e = Encoding::UTF8();
  TBytes small(2, 7);
  try {
    e.GetBytes(std::u16string_view(u"a\u00e9"), 1, 2, small, 0);
    FAIL();
  } catch (const Exception& ex) {
    EXPECT_EQ(ex.Message, "Invalid buffer length");
  }
  EXPECT_EQ(small, B({7, 7}));
  TBytes fits(4, 0);
  EXPECT_EQ(e.GetBytes(std::u16string_view(u"a\u00e9"), 1, 2, fits, 1), 3);
  EXPECT_EQ(fits, B({0, 'a', 0xc3, 0xa9}));
}

TEST(EncodingTest, Utf16BothByteOrders) {
  const Encoding& le = Encoding::Unicode();
  const Encoding& be = Encoding::BigEndianUnicode();
  EXPECT_EQ(be.GetBytes(std::u16string_view(u"AB")), B({0, 65, 0, 66}));
  EXPECT_EQ(le.GetBytes(std::u16string_view(u"AB")), B({65, 0, 66, 0}));
  EXPECT_EQ(be.GetBytes(std::string_view("\xc3\xa9")), B({0x00, 0xe9}));
  EXPECT_EQ(le.GetWideString(B({65, 0, 66})), u"A");
  EXPECT_EQ(be.GetWideString(B({0, 65, 0x20, 0xac})), u"A\u20ac");
  EXPECT_EQ(be.GetAnsiString(B({0x20, 0xac})), "\xe2\x82\xac");
  EXPECT_EQ(le.GetMaxByteCount(3), 6);
  EXPECT_EQ(le.GetMaxCharCount(7), 3);
  TBytes out(6, 0xEE);
  EXPECT_EQ(be.GetBytes(std::u16string_view(u"xyz"), 2, 2, out, 1), 4);
  EXPECT_EQ(out, B({0xEE, 0, 'y', 0, 'z', 0xEE}));
}

TEST(EncodingTest, CodePageOfLocale) {
  struct Row {
    const char* Locale;
    int32_t CodePage;
  };
  const Row rows[] = {
      {"de_DE", 1252},     {"ru_RU", 1251},      {"zh-Hant_TW", 936}, {"zh_TW", 950},  {"zh_CN.UTF-8", 936},
      {"zh-Hans_HK", 936}, {"zu_ZA", 1252},      {"ja_JP.UTF-8", 932}, {"az-Cyrl_AZ", 1251},
      {"sr-Latn_RS", 1250}, {"C.UTF-8", 1252},   {"", 1252},           {"xx", 1252},  {"th_TH", 874},
      {"zh_TW@calendar=x", 950},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Locale);
    EXPECT_EQ(DetectAnsiCodePage(row.Locale), row.CodePage);
  }
}

TEST(EncodingTest, AnsiConvertsThroughTheCodePage) {
  // Computed for the code page the environment selects; with 1252 "é" is the byte 0xE9.
  const Encoding& ansi = Encoding::ANSI();
  if (ANSIEncoding::GetAnsiEncoding() != 1252) GTEST_SKIP() << "locale selects another code page";
  EXPECT_EQ(ansi.GetBytes(std::string_view("caf\xc3\xa9")), B({'c', 'a', 'f', 0xe9}));
  EXPECT_EQ(ansi.GetAnsiString(B({'c', 0xe9})), "c\xc3\xa9");
  EXPECT_EQ(ansi.GetBytes(std::string_view("\xe4\xb8\xad")), B({'?'}));  // not in the code page
  EXPECT_EQ(Encoding::ASCII().GetBytes(std::string_view("abc")), B({'a', 'b', 'c'}));
  EXPECT_EQ(ansi.GetWideString(B({0xe9})), u"\u00e9");
}

TEST(SupportClassesTest, BlockCopyHandlesOverlap) {
  TBytes b = B({1, 2, 3, 4, 5, 6});
  Buffer::BlockCopy(b, 0, b, 2, 4);
  EXPECT_EQ(b, B({1, 2, 1, 2, 3, 4}));
  Buffer::BlockCopy(b, 0, b, 1, 0);
  EXPECT_EQ(b, B({1, 2, 1, 2, 3, 4}));
  std::vector<uint32_t> words(2, 0);
  Buffer::BlockCopy(B({0x11, 0x22, 0x33, 0x44, 0x55}), 1, words, 2, 3);
  EXPECT_EQ(words[0], 0x33220000u);
  EXPECT_EQ(words[1], 0x44u);

  TBytes dest(3, 0);
  const uint8_t src[] = {9, 8};
  Marshal::Copy(src, dest, 1, 2);
  EXPECT_EQ(dest, B({0, 9, 8}));
  void* p = Marshal::AllocHGlobal(16);
  ASSERT_NE(p, nullptr);
  Marshal::FreeHGlobal(p);
  EXPECT_TRUE(BitConverter::IsLittleEndian);
}

TEST(SupportClassesTest, StringBuilderGrowth) {
  AnsiStringBuilder sb(0);
  sb.Append("abcde");
  EXPECT_EQ(sb.Capacity(), 5);
  sb.Append("fg");
  EXPECT_EQ(sb.Capacity(), 9);
  sb.Append("");
  EXPECT_EQ(sb.ToString(), "abcdefg");
  sb.SetActualLength(3);
  EXPECT_EQ(sb.ToString(), "abc");
}

struct TCounter {
  int Calls = 0;
  void Hit() { ++Calls; }
};

TEST(SupportClassesTest, CancellationTokenCallbacks) {
  TTlCancellationToken token;
  TCounter a, b;
  const auto ma = TThreadMethod::Of<&TCounter::Hit>(&a);
  const auto mb = TThreadMethod::Of<&TCounter::Hit>(&b);
  token.Register(ma);
  token.Register(ma);
  token.Register(mb);
  token.Unregister(TThreadMethod::Of<&TCounter::Hit>(&b));
  token.Unregister(mb);  // not registered any more: nothing
  token.Register(TThreadMethod{});
  EXPECT_FALSE(token.IsCancellationRequested());
  EXPECT_NO_THROW(token.ThrowIfCancellationRequested());
  token.Cancel();
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(b.Calls, 0);
  try {
    token.ThrowIfCancellationRequested();
    FAIL();
  } catch (const OperationCanceledException& e) {
    EXPECT_EQ(e.Message, "Operation canceled");
  }
  token.Register(mb);  // already cancelled: runs at once
  EXPECT_EQ(b.Calls, 1);
  EXPECT_TRUE(token.CanBeCanceled());
}

TEST(SupportClassesTest, ArgumentExceptionMessages) {
  EXPECT_EQ(ArgumentException().Message, "");
  EXPECT_EQ(ArgumentException("bad").Message, "bad");
}

}  // namespace
}  // namespace orv
