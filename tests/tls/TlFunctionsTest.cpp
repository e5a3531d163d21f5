/*
 * Checks the TLS foundation helpers against fixed inputs and results: hex and UTF conversion, byte
 * swapping, tick arithmetic, character sets, events, threads, method pointers and class tests. The
 * cases are independent, except that the main-thread dispatcher is global state: the test that
 * installs one also removes it before returning. Several rows pin down how malformed input is
 * handled, so a changed result there changes behaviour for callers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tls/foundation/TlFunctions.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

TBytes B(std::initializer_list<int> v) {
  TBytes out;
  for (int x : v) out.push_back(uint8_t(x));
  return out;
}

TEST(TlFunctionsTest, BytesToHexStr) {
  EXPECT_EQ(BytesToHexStr(B({0xAB, 0x01})), "ab01");
  EXPECT_EQ(BytesToHexStr(TBytes{}), "");
  EXPECT_EQ(BytesToHexStr(B({0xAB, 0x01}), ":"), "ab:01");
  // Of a longer separator just the first character is used: "-+" joins with "-".
  EXPECT_EQ(BytesToHexStr(B({0xAB, 0x01, 0xff}), "-+"), "ab-01-ff");
  EXPECT_EQ(BytesToHexStr(TBytes{}, ":"), "");
  // An explicit empty separator is an error even when there are no bytes to join. The ETlError
  // handler stands first, as the Exception handler would otherwise take that error too.
  for (const TBytes& bytes : {TBytes{}, B({1})}) {
    try {
      (void)BytesToHexStr(bytes, "");
      FAIL();
    } catch (const ETlError&) {
      FAIL() << "a plain Exception is expected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid input arguments");
    }
  }
}

TEST(TlFunctionsTest, HexToBytes) {
  struct Row {
    const char* Text;
    TBytes Bytes;
  };
  // An odd length gives the first digit a byte of its own, so "ABC" is 0A BC. The pair that stops
  // the conversion still leaves a zero byte: "12 4" ends at " 4" and yields 12 00.
  const Row rows[] = {
      {"ABC", B({0x0A, 0xBC})},
      {"0a1z", B({0x0A, 0x00})},  // stops at the pair holding "z"
      {"", {}},
      {"00ff7F", B({0x00, 0xFF, 0x7F})},
      {"0g", B({0x00})},  // inside the "0".."f" range, not a digit: value 0
      {"12 4", B({0x12, 0x00})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(HexToBytes(row.Text), row.Bytes);
  }
}

TEST(TlFunctionsTest, Utf16Conversion) {
  const std::u16string wide = u"A\u00e9\u20ac\U0001F600";
  const std::string utf8 = UTF8Encode(wide);
  EXPECT_EQ(utf8, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(UTF8Decode(utf8), wide);
  // The literal is split because "\xffb" would be read as one hex escape.
  EXPECT_EQ(UTF8Decode("a\xff" "b"), u"a\uFFFDb");
  EXPECT_EQ(UTF8Decode("\xc0\xaf"), u"\uFFFD");  // overlong
  EXPECT_EQ(UTF8Encode(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(TlFunctionsTest, ConvertBigEndianBuffer) {
  uint8_t buf[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ConvertBigEndianBuffer(buf, 11);
  const uint8_t expected[11] = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 11};
  EXPECT_EQ(0, memcmp(buf, expected, 11));
  uint8_t dst[3] = {0, 0, 0};
  const uint8_t src[3] = {1, 2, 3};
  ConvertBigEndianBuffer(src, dst, 3);
  EXPECT_EQ(dst[0], 2);
  EXPECT_EQ(dst[1], 1);
  EXPECT_EQ(dst[2], 3);
}

TEST(TlFunctionsTest, TicksAreMonotonicAndIntervalsWrap) {
  // 16 ticks up to the wrap and 16 after it make 32.
  EXPECT_EQ(GetTickInterval(0xFFFFFFFFu - 15u, 16u), 32u);
  EXPECT_EQ(GetTickInterval(100u, 250u), 150u);
  const uint32_t a = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint32_t b = GetTickCount();
  EXPECT_GE(GetTickInterval(a, b), 19u);
  EXPECT_LT(GetTickInterval(a, b), 5000u);
}

TEST(TlFunctionsTest, CharSetsEventsAndThreads) {
  TSysCharSet digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(uint8_t(c));
  EXPECT_TRUE(CharInSet('5', digits));
  EXPECT_FALSE(CharInSet('a', digits));
  // Where char is signed, '\xff' is negative, so the lookup must treat it as index 255.
  EXPECT_FALSE(CharInSet('\xff', digits));

  uint8_t bytes[4] = {};
  EXPECT_EQ(PtrOffset(static_cast<void*>(bytes), 3), static_cast<void*>(bytes + 3));

  auto set = CreateEvent(true);
  EXPECT_EQ(set->WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(set->WaitFor(0), TWaitResult::wrSignaled);  // manual reset
  auto unset = CreateEvent(false);
  EXPECT_EQ(unset->WaitFor(0), TWaitResult::wrTimeout);

  EXPECT_TRUE(IsMainThread());
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);

  // With a dispatcher installed, a worker's method runs through it.
  int dispatched = 0;
  // This dispatcher runs the method at once on the worker's own thread, so no message loop is
  // needed. It captures a local by reference and must not outlive the test.
  SetMainThreadDispatcher([&](const std::function<void()>& m) {
    ++dispatched;
    m();
  });
  int ran = 0;
  std::thread([&] { SynchronizeWithMainThread([&] { ++ran; }); }).join();
  SynchronizeWithMainThread([&] { ++ran; });  // on the main thread: directly
  SetMainThreadDispatcher({});
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(dispatched, 1);
}

struct TBaseObj {
  virtual ~TBaseObj() = default;
  void M() {}
  void N() {}
};
struct TDerivedObj : TBaseObj {};

TEST(TlFunctionsTest, MethodsAndClasses) {
  TBaseObj a, b;
  EXPECT_TRUE(CompareMethods(TThreadMethod::Of<&TBaseObj::M>(&a), TThreadMethod::Of<&TBaseObj::M>(&a)));
  // Equality needs both the same object and the same method.
  EXPECT_FALSE(CompareMethods(TThreadMethod::Of<&TBaseObj::M>(&a), TThreadMethod::Of<&TBaseObj::M>(&b)));
  EXPECT_FALSE(CompareMethods(TThreadMethod::Of<&TBaseObj::M>(&a), TThreadMethod::Of<&TBaseObj::N>(&a)));
  TDerivedObj d;
  const TBaseObj* asBase = &d;
  EXPECT_TRUE(GetIsClass<TDerivedObj>(asBase));
  EXPECT_TRUE(GetIsClass<TBaseObj>(asBase));
  EXPECT_FALSE(GetIsClass<TDerivedObj>(static_cast<const TBaseObj*>(&a)));
  EXPECT_FALSE(GetIsClass<TBaseObj>(static_cast<const TBaseObj*>(nullptr)));
}

}  // namespace
}  // namespace orv
