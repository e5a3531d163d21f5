// General helpers of the TLS stack: hexadecimal text, UTF-8/UTF-16 conversion and byte
// exchange, millisecond ticks, character sets, pointer offsets, events and main-thread
// helpers, method comparison and class tests.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Base.Thread.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// Two lower-case hex characters per byte, no separator.
[[nodiscard]] std::string BytesToHexStr(std::span<const uint8_t> bytes);
// The lower-case pairs joined by the first character of separator. An empty separator
// throws Exception "Invalid input arguments" (checked before anything else).
[[nodiscard]] std::string BytesToHexStr(std::span<const uint8_t> bytes, std::string_view separator);
// Pairs of hex digits to bytes; an odd length makes the first character a byte of its
// own; a character outside "0".."f" stops the conversion (the rest stays 0).
[[nodiscard]] TBytes HexToBytes(std::string_view s);

// UTF-16 <-> UTF-8; malformed input gives U+FFFD for each bad sequence.
[[nodiscard]] std::string UTF8Encode(std::u16string_view s);
[[nodiscard]] WideString UTF8Decode(std::string_view s);

// Exchanges the two bytes of each 16-bit unit of len bytes (a last odd byte stays).
void ConvertBigEndianBuffer(void* buf, int32_t len);
void ConvertBigEndianBuffer(const void* src, void* dst, int32_t len);

// Milliseconds of a monotonic clock, truncated to 32 bits (wraps about every 49.7 days).
// Only differences are meaningful: they never jump with changes of the time of day.
[[nodiscard]] uint32_t GetTickCount();
// finish - start modulo 2^32, right across a wrap.
[[nodiscard]] constexpr uint32_t GetTickInterval(uint32_t start, uint32_t finish) { return finish - start; }

using TSysCharSet = std::bitset<256>;
[[nodiscard]] inline bool CharInSet(char c, const TSysCharSet& charSet) {
  return charSet.test(static_cast<uint8_t>(c));
}
[[nodiscard]] inline void* PtrOffset(void* p, intptr_t offset) { return static_cast<uint8_t*>(p) + offset; }
[[nodiscard]] inline const void* PtrOffset(const void* p, intptr_t offset) {
  return static_cast<const uint8_t*>(p) + offset;
}

// A new unnamed manual-reset event in the given state; the caller owns it.
[[nodiscard]] std::unique_ptr<TEvent> CreateEvent(bool initialState);

// The thread that initialised the program's static data (the main thread).
[[nodiscard]] bool IsMainThread();
// Runs method on the main thread and returns after it has run. The user interface installs
// the dispatcher with SetMainThreadDispatcher; without one, or on the main thread, the
// method runs directly on the calling thread.
void SynchronizeWithMainThread(const std::function<void()>& method);
using TMainThreadDispatcher = std::function<void(const std::function<void()>& method)>;
void SetMainThreadDispatcher(TMainThreadDispatcher dispatcher);

[[nodiscard]] inline bool CompareMethods(const TThreadMethod& a, const TThreadMethod& b) {
  return a.Code == b.Code && a.Data == b.Data;
}

// obj is an instance of T or of a descendant; nullptr gives false.
template <class T, class U>
[[nodiscard]] bool GetIsClass(const U* obj) {
  return dynamic_cast<const T*>(obj) != nullptr;
}

}  // namespace orv
