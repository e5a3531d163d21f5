/*
 * Converts between bytes and hex text and between UTF-8 and UTF-16, reads a millisecond clock, and
 * passes work to the main thread. The conversions are stateless and replace or skip malformed
 * input instead of throwing. The thread helpers share the main thread's id, recorded during static
 * initialisation, and one dispatcher guarded by a mutex. Until a dispatcher is installed,
 * synchronised methods run on the calling thread.
 */
#include "tls/foundation/TlFunctions.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/Base.Exception.h"
#include "tls/foundation/TlConsts.h"

namespace orv {

// ---- Hexadecimal ----

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

std::string BytesToHexStr(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
  return out;
}

std::string BytesToHexStr(std::span<const uint8_t> bytes, std::string_view separator) {
  if (separator.empty()) throw Exception(std::string(SInvalidInputArguments));
  if (bytes.empty()) return {};
  std::string out;
  // The empty case has returned above, so the subtraction cannot wrap around. Two bytes need 5
  // characters, as in "0a:ff".
  out.reserve(bytes.size() * 3 - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(separator[0]);
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 15]);
  }
  return out;
}

namespace {
// Hex digits count; other characters of the range "0".."f" count as 0.
uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return uint8_t(c - '0');
  if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
  return 0;
}
// The range also holds characters that are not hex digits, such as ':' or 'G'. Those go through
// HexValue as 0, so "G1" gives 0x01, while "g1" stops the conversion.
bool InHexRange(char c) { return c >= '0' && c <= 'f'; }
}  // namespace

TBytes HexToBytes(std::string_view s) {
  const bool odd = s.size() % 2 != 0;
  // The full size is set and zeroed first, so stopping early does not shorten the result: "12zz34"
  // gives 12 00 00.
  TBytes out(s.size() / 2 + (odd ? 1 : 0), 0);
  size_t pos = 0;
  size_t index = 0;
  if (odd) {
    // "abc" gives 0a bc. This first character skips the range test, so an invalid one becomes 0
    // and the conversion goes on.
    out[index++] = HexValue(s[0]);
    pos = 1;
  }
  for (; pos < s.size(); pos += 2, ++index) {
    if (!InHexRange(s[pos]) || !InHexRange(s[pos + 1])) break;
    out[index] = uint8_t(HexValue(s[pos]) * 16 + HexValue(s[pos + 1]));
  }
  return out;
}

// ---- UTF-8 / UTF-16 ----

std::string UTF8Encode(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // extra increment consumes the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 63)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 63)));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    }
  }
  return out;
}

WideString UTF8Decode(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = uint8_t(s[i]);
    uint32_t cp;
    size_t len;
    // The smallest code point that needs this length; anything lower is an overlong form, such as
    // C0 80 for zero, and is rejected below.
    uint32_t min;
    if (b < 0x80) {
      cp = b, len = 1, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80; ++k)
      cp = (cp << 6) | (uint8_t(s[i + k]) & 63);
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      // Skips only the lead byte and the continuation bytes accepted, so the byte that broke the
      // sequence is decoded afresh: E2 82 41 gives U+FFFD, then "A". k is at least 1, so the loop
      // always advances.
      i += k;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // What remains fits in 20 bits, split ten and ten: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

void ConvertBigEndianBuffer(void* buf, int32_t len) { ConvertBigEndianBuffer(buf, buf, len); }

void ConvertBigEndianBuffer(const void* src, void* dst, int32_t len) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  for (int32_t i = 0; i + 1 < len; i += 2) {
    // Both bytes are read before either is written, which lets src and dst be the same buffer.
    const uint8_t a = s[i];
    const uint8_t b = s[i + 1];
    d[i] = b;
    d[i + 1] = a;
  }
  // In place, the odd last byte is already where it belongs; only a separate destination needs it
  // copied.
  if (len > 0 && len % 2 != 0 && s != d) d[len - 1] = s[len - 1];
}

// ---- Ticks ----

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

// ---- Threads ----

std::unique_ptr<TEvent> CreateEvent(bool initialState) { return std::make_unique<TEvent>(true, initialState); }

namespace {
// Static data is initialised on the thread that runs main().
const std::thread::id gMainThreadId = std::this_thread::get_id();

// Function-local statics are built on first use, so the lock and the dispatcher are ready even for
// a call made during another unit's static initialisation.
std::mutex& DispatcherLock() {
  static std::mutex lock;
  return lock;
}
TMainThreadDispatcher& Dispatcher() {
  static TMainThreadDispatcher dispatcher;
  return dispatcher;
}
}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == gMainThreadId; }

void SetMainThreadDispatcher(TMainThreadDispatcher dispatcher) {
  std::lock_guard<std::mutex> guard(DispatcherLock());
  Dispatcher() = std::move(dispatcher);
}

void SynchronizeWithMainThread(const std::function<void()>& method) {
  if (!method) return;
  TMainThreadDispatcher dispatcher;
  {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    // Calling a copy after the lock is released lets method synchronise again or replace the
    // dispatcher without deadlocking on this non-recursive mutex.
    dispatcher = Dispatcher();
  }
  if (!dispatcher || IsMainThread()) {
    method();
    return;
  }
  // The dispatcher must not return before method has run, since this function returns right after
  // it and the caller may then destroy whatever method refers to.
  dispatcher(method);
}

}  // namespace orv
