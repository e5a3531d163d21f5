/*
 * Converts strings to and from bytes in UTF-8, UTF-16 or the locale's ANSI code page, and adds
 * helpers for raw memory, string building and cancellation. UTF-8 serves as the common form: ANSI
 * text passes through it on the way to or from UTF-16, with iconv doing the code-page step. In the
 * ranged GetBytes overloads the string index starts at 1 and the byte index at 0, and the
 * destination must already be large enough. The cancellation token keeps its flag and callback
 * list under one lock but runs callbacks outside it.
 */
#include "tls/foundation/TlCLRClasses.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Base.Strings.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlFunctions.h"

namespace orv {

namespace {

int32_t Len(std::string_view s) { return static_cast<int32_t>(s.size()); }
int32_t Len(std::u16string_view s) { return static_cast<int32_t>(s.size()); }

// Count bytes of the array from index (0-based), empty for count <= 0.
std::string_view ByteRange(const TBytes& bytes, int32_t index, int32_t count) {
  // The result is a view into the array, so it must not outlive the array or a resize of it.
  if (count <= 0) return {};
  return {reinterpret_cast<const char*>(bytes.data()) + index, static_cast<size_t>(count)};
}

// The caller guarantees room for byteIndex plus the source length, as the array is not grown here.
// The empty test avoids handing memcpy a null pointer.
void CopyInto(std::string_view src, TBytes& bytes, int32_t byteIndex) {
  if (!src.empty()) std::memcpy(bytes.data() + byteIndex, src.data(), src.size());
}

// ---- Code-page conversion through iconv ----

class TIconv {
public:
  // iconv_open returns -1 for an unsupported pair. The object then still exists, and Run hands the
  // input back unconverted.
  TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
  }
  // A copy would close the same handle twice.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts the whole input; a sequence that cannot be converted becomes the
  // replacement and the input moves on by skip(input) bytes.
  std::string Run(std::string_view input, std::string_view replacement, size_t (*skip)(std::string_view)) {
    std::string out;
    if (FHandle == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    // The call with null arguments puts the converter back into its initial shift state, so
    // nothing carries over from an earlier run.
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      // iconv advances in and outPtr and lowers both counters, even when it fails, so the output
      // made before an error is kept by the append below.
      const size_t r = iconv(FHandle, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, size_t(outPtr - buffer));
      if (r != size_t(-1)) continue;
      // The buffer was merely full; the next pass goes on with an empty one from where the input
      // stopped.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: an unconvertible or incomplete sequence.
      out.append(replacement);
      // Skipping at least one byte guarantees progress, and the cap at inLeft keeps the unsigned
      // subtraction from wrapping.
      const size_t n = std::min(inLeft, std::max<size_t>(1, skip(std::string_view(in, inLeft))));
      in += n;
      inLeft -= n;
    }
    return out;
  }

private:
  iconv_t FHandle;
};

// Expects a non-empty view. Counts the lead byte plus the continuation bytes really present: E2 82
// 41 gives 2, so the 41 is still converted as a character of its own. One unconvertible character
// thus becomes one replacement rather than one per byte.
size_t Utf8SequenceLength(std::string_view s) {
  const uint8_t b = uint8_t(s[0]);
  size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  size_t k = 1;
  while (k < len && k < s.size() && (uint8_t(s[k]) & 0xC0) == 0x80) ++k;
  return k;
}

// Used when reading a code page: after a bad byte, conversion resumes at the very next one.
size_t OneByte(std::string_view) { return 1; }

std::string CodePageName(int32_t codePage) { return "CP" + std::to_string(codePage); }

// A character the code page lacks comes out as "?", so the conversion loses information instead of
// failing.
std::string Utf8ToCodePage(std::string_view s, int32_t codePage) {
  if (s.empty()) return {};
  TIconv conv(CodePageName(codePage).c_str(), "UTF-8");
  return conv.Run(s, "?", &Utf8SequenceLength);
}

std::string CodePageToUtf8(std::string_view s, int32_t codePage) {
  if (s.empty()) return {};
  TIconv conv("UTF-8", CodePageName(codePage).c_str());
  return conv.Run(s, "\xEF\xBF\xBD", &OneByte);
}

struct TCodePageRow {
  std::string_view Id;
  int32_t CodePage;
};

// Ids must be lower case and, unless they start with "z", free of underscores, because
// DetectAnsiCodePage trims its input that way before the lookup.
constexpr TCodePageRow kCodePages[] = {
    {"ar", 1256},      {"az-cyrl", 1251},    {"az-latn", 1254},    {"be", 1251},      {"bg", 1251},
    {"cs", 1250},      {"el", 1253},         {"et", 1257},         {"fa", 1256},      {"he", 1255},
    {"hr", 1250},      {"hu", 1250},         {"ja", 932},          {"kk", 1251},      {"ko", 949},
    {"lt", 1257},      {"lv", 1257},         {"mk", 1251},         {"pa-arab", 1256}, {"pl", 1250},
    {"ro", 1250},      {"ru", 1251},         {"sk", 1250},         {"sl", 1250},      {"sq", 1250},
    {"sr-cyrl", 1251}, {"sr-latn", 1250},    {"th", 874},          {"tr", 1254},      {"uk", 1251},
    {"uz-arab", 1256}, {"ur", 1256},         {"uz-cyrl", 1251},    {"uz-latn", 1254}, {"vi", 1258},
    {"zh_cn", 936},    {"zh_hk", 950},       {"zh-hans_hk", 936},  {"zh_mo", 950},    {"zh-hans_mo", 936},
    {"zh_sg", 936},    {"zh_tw", 950},
};

// Returns 0 for an unknown id, which lets callers test the result directly as a condition.
int32_t LookUp(std::string_view id) {
  for (const auto& row : kCodePages)
    if (row.Id == id) return row.CodePage;
  return 0;
}

// The order follows POSIX precedence, with LC_ALL overriding the others. A variable that is set
// but empty counts as unset.
std::string LocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

// "ru_RU.UTF-8" becomes "ru_ru", then "ru", and gives 1251. A name without a match, such as "C",
// ends at 1252.
int32_t DetectAnsiCodePage(std::string_view localeId) {
  std::string id = LowerCase(localeId);
  // A POSIX locale name carries its character set after "." ("ru_RU.UTF-8").
  if (const size_t dot = id.find('.'); dot != std::string::npos) id.erase(dot);
  if (id.empty()) return 1252;
  // Chinese names keep their region because it decides the code page: "zh_tw" gives 950 and
  // "zh_cn" 936. An unlisted name starting with "zh" falls back to 936.
  if (id[0] == 'z') {
    if (const size_t at = id.find('@'); at != std::string::npos) id.erase(at);
    if (const int32_t cp = LookUp(id)) return cp;
    return id.size() > 1 && id[1] == 'h' ? 936 : 1252;
  }
  if (const size_t bar = id.find('_'); bar != std::string::npos) id.erase(bar);
  if (const int32_t cp = LookUp(id)) return cp;
  return 1252;
}

// ---- Encoding ----

const Encoding& Encoding::Default() { return UTF8(); }

// The local static is built on the first call, which C++ makes thread-safe, and callers share it
// for the life of the program. The four accessors below work the same way.
const Encoding& Encoding::UTF8() {
  static const UTF8Encoding encoding;
  return encoding;
}

const Encoding& Encoding::ASCII() {
  static const ASCIIEncoding encoding;
  return encoding;
}

const Encoding& Encoding::ANSI() {
  static const ANSIEncoding encoding;
  return encoding;
}

const Encoding& Encoding::Unicode() {
  static const UnicodeEncoding encoding;
  return encoding;
}

const Encoding& Encoding::BigEndianUnicode() {
  static const BigEndianUnicodeEncoding encoding;
  return encoding;
}

// ---- UTF8Encoding ----

TBytes UTF8Encoding::GetBytes(std::string_view s) const { return TBytes(s.begin(), s.end()); }

// The string is already UTF-8, so index and count are bytes and nothing is converted. A range
// ending inside a multi-byte character cuts it.
int32_t UTF8Encoding::GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes,
                               int32_t byteIndex) const {
  if (count <= 0) return count;
  CopyInto(s.substr(size_t(index - 1), size_t(count)), bytes, byteIndex);
  return count;
}

TBytes UTF8Encoding::GetBytes(std::u16string_view s) const { return GetBytes(std::string_view(UTF8Encode(s))); }

// Index and count are UTF-16 units here, while the output size depends on the text: the single
// unit U+20AC needs three bytes. The room is therefore checked after encoding, in 64 bits so that
// the sum cannot overflow.
int32_t UTF8Encoding::GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                               int32_t byteIndex) const {
  const std::string utf8 = count > 0 ? UTF8Encode(s.substr(size_t(index - 1), size_t(count))) : std::string();
  if (int64_t(bytes.size()) < int64_t(byteIndex) + int64_t(utf8.size()))
    throw Exception(std::string(SInvalidBufferLength));
  CopyInto(utf8, bytes, byteIndex);
  return Len(utf8);
}

std::string UTF8Encoding::GetAnsiString(const TBytes& bytes) const {
  return std::string(ByteRange(bytes, 0, int32_t(bytes.size())));
}

std::string UTF8Encoding::GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const {
  return std::string(ByteRange(bytes, index, count));
}

WideString UTF8Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, int32_t(bytes.size()));
}

WideString UTF8Encoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  return UTF8Decode(ByteRange(bytes, index, count));
}

// ---- UnicodeEncoding (UTF-16LE) ----

TBytes UnicodeEncoding::GetBytes(std::string_view s) const { return GetBytes(std::u16string_view(UTF8Decode(s))); }

// Decoding the whole string first makes index and count refer to UTF-16 units, not to bytes of s.
int32_t UnicodeEncoding::GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes,
                                  int32_t byteIndex) const {
  const WideString wide = UTF8Decode(s);
  return GetBytes(std::u16string_view(wide), index, count, bytes, byteIndex);
}

TBytes UnicodeEncoding::GetBytes(std::u16string_view s) const {
  // Each unit takes two bytes, so the exact size is known before the ranged overload fills the
  // array.
  TBytes out(s.size() * 2);
  GetBytes(s, 1, Len(s), out, 0);
  return out;
}

int32_t UnicodeEncoding::GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                                  int32_t byteIndex) const {
  if (count <= 0) return count * 2;
  for (int32_t i = 0; i < count; ++i) {
    // Low byte first: U+20AC is stored as AC 20. Surrogate pairs need no special care, as each
    // half is written as its own unit. The range must lie within s.
    const char16_t c = s[size_t(index - 1 + i)];
    bytes[size_t(byteIndex + 2 * i)] = uint8_t(c & 0xFF);
    bytes[size_t(byteIndex + 2 * i + 1)] = uint8_t(c >> 8);
  }
  return count * 2;
}

std::string UnicodeEncoding::GetAnsiString(const TBytes& bytes) const { return UTF8Encode(GetWideString(bytes)); }

std::string UnicodeEncoding::GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const {
  return UTF8Encode(GetWideString(bytes, index, count));
}

WideString UnicodeEncoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, int32_t(bytes.size()));
}

WideString UnicodeEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  // An odd last byte is ignored: 5 bytes give 2 units.
  WideString out(size_t(count / 2), u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(bytes[size_t(index) + 2 * i] | (bytes[size_t(index) + 2 * i + 1] << 8));
  return out;
}

// ---- BigEndianUnicodeEncoding ----

int32_t BigEndianUnicodeEncoding::GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                                           int32_t byteIndex) const {
  const int32_t written = UnicodeEncoding::GetBytes(s, index, count, bytes, byteIndex);
  // The base class has written low byte first; the reordering covers just the bytes written by
  // this call.
  if (written > 0) ConvertBigEndianBuffer(bytes.data() + byteIndex, written);
  return written;
}

// High byte first, so 20 AC reads as U+20AC. As in the little-endian version, an odd last byte is
// dropped.
WideString BigEndianUnicodeEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  WideString out(size_t(count / 2), u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t((bytes[size_t(index) + 2 * i] << 8) | bytes[size_t(index) + 2 * i + 1]);
  return out;
}

// ---- ANSIEncoding ----

ANSIEncoding::ANSIEncoding() { (void)GetAnsiEncoding(); }

// The locale is read once and the answer kept for the process, so later changes to the environment
// have no effect. The constructor calls this to settle the value early.
int32_t ANSIEncoding::GetAnsiEncoding() {
  static const int32_t codePage = DetectAnsiCodePage(LocaleFromEnvironment());
  return codePage;
}

TBytes ANSIEncoding::GetBytes(std::string_view s) const {
  const std::string encoded = Utf8ToCodePage(s, GetAnsiEncoding());
  return TBytes(encoded.begin(), encoded.end());
}

// Index and count are bytes of the UTF-8 string, while the return value is the encoded length. A
// Cyrillic letter, for instance, takes two bytes in UTF-8 but one in code page 1251.
int32_t ANSIEncoding::GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes,
                               int32_t byteIndex) const {
  if (count <= 0) return 0;
  const std::string encoded = Utf8ToCodePage(s.substr(size_t(index - 1), size_t(count)), GetAnsiEncoding());
  CopyInto(encoded, bytes, byteIndex);
  return Len(encoded);
}

TBytes ANSIEncoding::GetBytes(std::u16string_view s) const { return GetBytes(std::string_view(UTF8Encode(s))); }

int32_t ANSIEncoding::GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                               int32_t byteIndex) const {
  const std::string utf8 = UTF8Encode(s);
  return GetBytes(std::string_view(utf8), index, count, bytes, byteIndex);
}

std::string ANSIEncoding::GetAnsiString(const TBytes& bytes) const {
  return GetAnsiString(bytes, 0, int32_t(bytes.size()));
}

std::string ANSIEncoding::GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return {};
  return CodePageToUtf8(ByteRange(bytes, index, count), GetAnsiEncoding());
}

WideString ANSIEncoding::GetWideString(const TBytes& bytes) const { return UTF8Decode(GetAnsiString(bytes)); }

// Two steps, code page to UTF-8 and then to UTF-16, so bytes that cannot be converted are replaced
// in the first one.
WideString ANSIEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  return UTF8Decode(GetAnsiString(bytes, index, count));
}

// ---- Memory ----

void* Marshal::AllocHGlobal(intptr_t size) { return std::malloc(size > 0 ? size_t(size) : 1); }

// Pairs with AllocHGlobal, whose memory comes from malloc, so these blocks must not be passed to
// delete. Null is accepted.
void Marshal::FreeHGlobal(void* p) { std::free(p); }

// dest must already reach startIndex + length, and source must not overlap the target range,
// because this uses memcpy.
void Marshal::Copy(const void* source, TBytes& dest, int32_t startIndex, int32_t length) {
  if (length <= 0) return;
  std::memcpy(dest.data() + startIndex, source, size_t(length));
}

// memmove permits shifting data within one buffer. Both offsets and the count are in bytes, and
// neither range is checked.
void Buffer::BlockCopy(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset, int32_t count) {
  if (count <= 0) return;
  std::memmove(static_cast<uint8_t*>(dst) + dstOffset, static_cast<const uint8_t*>(src) + srcOffset, size_t(count));
}

void Buffer::BlockCopy(const TBytes& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset, int32_t count) {
  BlockCopy(src.data(), srcOffset, dst.data(), dstOffset, count);
}

// Offsets and count stay in bytes for word vectors too: copying words 2 and 3 takes srcOffset 8
// and count 8.
void Buffer::BlockCopy(const std::vector<uint32_t>& src, int32_t srcOffset, std::vector<uint32_t>& dst,
                       int32_t dstOffset, int32_t count) {
  BlockCopy(static_cast<const void*>(src.data()), srcOffset, static_cast<void*>(dst.data()), dstOffset, count);
}

// Copies raw memory, so the words take the machine's byte order: on a little-endian processor the
// bytes 01 00 00 00 become 1.
void Buffer::BlockCopy(const TBytes& src, int32_t srcOffset, std::vector<uint32_t>& dst, int32_t dstOffset,
                       int32_t count) {
  BlockCopy(static_cast<const void*>(src.data()), srcOffset, static_cast<void*>(dst.data()), dstOffset, count);
}

void Buffer::BlockCopy(const std::vector<uint32_t>& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset,
                       int32_t count) {
  BlockCopy(static_cast<const void*>(src.data()), srcOffset, static_cast<void*>(dst.data()), dstOffset, count);
}

// ---- AnsiStringBuilder ----

void AnsiStringBuilder::Append(std::string_view s) {
  if (s.empty()) return;
  const int32_t capacity = Capacity();
  // Grows to the needed length plus half the old capacity, which keeps repeated appends from
  // resizing each time. With capacity 16 and 12 bytes used, appending 10 gives 10 + 12 + 8 = 30.
  // The resize can move the data, so s must not point into this builder.
  if (capacity - FActualLength < Len(s)) FData.resize(size_t(Len(s) + FActualLength + capacity / 2));
  std::memcpy(FData.data() + FActualLength, s.data(), s.size());
  FActualLength += Len(s);
}

// Setting 0 empties the builder but keeps its buffer for reuse.
void AnsiStringBuilder::SetActualLength(int32_t value) {
  const int32_t capacity = Capacity();
  if (capacity - FActualLength < value) FData.resize(size_t(value + FActualLength + capacity / 2));
  FActualLength = value;
}

std::string AnsiStringBuilder::ToString() const {
  // Copies FActualLength bytes, leaving out the spare capacity behind them.
  return std::string(reinterpret_cast<const char*>(FData.data()), size_t(FActualLength));
}

// ---- TTlCancellationToken ----

bool TTlCancellationToken::IsCancellationRequested() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FCancelled;
}

void TTlCancellationToken::ThrowIfCancellationRequested() const {
  // The answer is a snapshot, as the lock is released before the throw is decided; long work has
  // to call this repeatedly.
  if (IsCancellationRequested()) throw OperationCanceledException(std::string(SOperationCanceled));
}

// A method registered after cancellation runs at once on the caller's thread. Since the flag is
// tested and the list extended under one lock, a method is either queued in time for Cancel or
// sees the flag, and is not lost in between. A method already queued is not added again.
void TTlCancellationToken::Register(TThreadMethod method) {
  if (!method.Assigned()) return;
  bool runNow = false;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FCancelled) {
      runNow = true;
    } else {
      for (const auto& m : FCallbacks)
        if (CompareMethods(m, method)) return;
      FCallbacks.push_back(method);
    }
  }
  // Called after the lock is released, so other threads can use the token while the method runs.
  if (runNow) method();
}

// Removing one entry is enough because Register refuses duplicates. Once Cancel has taken the
// list, this finds nothing and cannot stop a pending callback, so what the callback uses must live
// until Cancel is done.
void TTlCancellationToken::Unregister(TThreadMethod method) {
  if (!method.Assigned()) return;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto it = FCallbacks.begin(); it != FCallbacks.end(); ++it)
    if (CompareMethods(*it, method)) {
      FCallbacks.erase(it);
      return;
    }
}

// Setting the flag and taking the list form one locked step, so each queued callback is started at
// most once and a second Cancel returns immediately, perhaps while the first is still running
// callbacks.
void TTlCancellationToken::Cancel() {
  std::vector<TThreadMethod> callbacks;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FCancelled) return;
    FCancelled = true;
    callbacks.swap(FCallbacks);
  }
  // Runs in registration order without the lock, so a callback may use the token or wait for a
  // thread that does. An exception from one leaves the remaining ones uncalled.
  for (const auto& m : callbacks) m();
}

}  // namespace orv
