// Support classes in the manner of a managed runtime's class library: text encodings
// between the program's UTF-8 strings, UTF-16 wide strings and byte arrays; byte order;
// raw memory and block copies; a growable byte-string builder; a cancellation token; and
// a handful of exception classes.
//
// The system code page of ANSIEncoding is chosen from the locale identifier of the
// environment (LC_ALL, LC_CTYPE, LANG) instead of the desktop's locale object, and the
// code-page conversions run through the C library's iconv.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class ArgumentException : public Exception {
public:
  ArgumentException() : Exception(std::string()) {}
  using Exception::Exception;
};
class InvalidDataException : public Exception {
public:
  using Exception::Exception;
};
class InvalidOperationException : public Exception {
public:
  using Exception::Exception;
};
class JSONException : public Exception {
public:
  using Exception::Exception;
};
class OperationCanceledException : public Exception {
public:
  using Exception::Exception;
};

// A text encoding. String indices (Index on a string) count from 1, byte indices from 0;
// Count counts characters of the string (UTF-16 units of a wide string) or bytes.
// The ranged forms write into bytes, which must already hold ByteIndex + the written length.
class Encoding {
public:
  virtual ~Encoding() = default;

  [[nodiscard]] virtual TBytes GetBytes(std::string_view s) const = 0;
  virtual int32_t GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  [[nodiscard]] virtual TBytes GetBytes(std::u16string_view s) const = 0;
  virtual int32_t GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  [[nodiscard]] virtual std::string GetAnsiString(const TBytes& bytes) const = 0;
  [[nodiscard]] virtual std::string GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  [[nodiscard]] virtual WideString GetWideString(const TBytes& bytes) const = 0;
  [[nodiscard]] virtual WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  [[nodiscard]] virtual int32_t GetMaxByteCount(int32_t charCount) const { return charCount; }
  [[nodiscard]] virtual int32_t GetMaxCharCount(int32_t byteCount) const { return byteCount; }

  [[nodiscard]] std::string GetString(const TBytes& bytes) const { return GetAnsiString(bytes); }
  [[nodiscard]] std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const {
    return GetAnsiString(bytes, index, count);
  }

  // The process-wide objects; callers never free them. Default and UTF8 are the same.
  [[nodiscard]] static const Encoding& Default();
  [[nodiscard]] static const Encoding& UTF8();
  [[nodiscard]] static const Encoding& ASCII();
  [[nodiscard]] static const Encoding& ANSI();
  [[nodiscard]] static const Encoding& Unicode();
  [[nodiscard]] static const Encoding& BigEndianUnicode();
};

// The program's own strings are UTF-8 already: strings and bytes are copied unchanged.
class UTF8Encoding : public Encoding {
public:
  using Encoding::GetBytes;
  [[nodiscard]] TBytes GetBytes(std::string_view s) const override;
  int32_t GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes, int32_t byteIndex) const override;
  [[nodiscard]] TBytes GetBytes(std::u16string_view s) const override;
  // Exception "Invalid buffer length" when bytes is too short (bytes unchanged).
  int32_t GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                   int32_t byteIndex) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  [[nodiscard]] int32_t GetMaxByteCount(int32_t charCount) const override { return charCount * 3; }
};

// UTF-16 little-endian.
class UnicodeEncoding : public Encoding {
public:
  using Encoding::GetBytes;
  [[nodiscard]] TBytes GetBytes(std::string_view s) const override;
  int32_t GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes, int32_t byteIndex) const override;
  [[nodiscard]] TBytes GetBytes(std::u16string_view s) const override;
  int32_t GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                   int32_t byteIndex) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes) const override;
  // Count div 2 characters; a trailing odd byte is ignored.
  [[nodiscard]] WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  [[nodiscard]] int32_t GetMaxByteCount(int32_t charCount) const override { return charCount * 2; }
  [[nodiscard]] int32_t GetMaxCharCount(int32_t byteCount) const override { return byteCount / 2; }
};

// UTF-16 big-endian: the little-endian forms with the two bytes of each unit exchanged.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
public:
  using UnicodeEncoding::GetBytes;
  using UnicodeEncoding::GetWideString;
  int32_t GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                   int32_t byteIndex) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
};

// The system's single-byte (or East Asian multi-byte) code page.
class ANSIEncoding : public Encoding {
public:
  ANSIEncoding();
  using Encoding::GetBytes;
  [[nodiscard]] TBytes GetBytes(std::string_view s) const override;
  int32_t GetBytes(std::string_view s, int32_t index, int32_t count, TBytes& bytes, int32_t byteIndex) const override;
  [[nodiscard]] TBytes GetBytes(std::u16string_view s) const override;
  int32_t GetBytes(std::u16string_view s, int32_t index, int32_t count, TBytes& bytes,
                   int32_t byteIndex) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes) const override;
  [[nodiscard]] std::string GetAnsiString(const TBytes& bytes, int32_t index, int32_t count) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes) const override;
  [[nodiscard]] WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  // The detected code page (1252 when the locale names none of the table's languages).
  [[nodiscard]] static int32_t GetAnsiEncoding();

protected:
  struct NoDetection {};
  explicit ANSIEncoding(NoDetection) {}
};

// Created without the code-page detection, converting through ANSIEncoding's operations.
class ASCIIEncoding : public ANSIEncoding {
public:
  ASCIIEncoding() : ANSIEncoding(NoDetection{}) {}
};

// The code page of a locale identifier such as "de_DE", "zh-Hant_TW" or "ru_RU.UTF-8".
[[nodiscard]] int32_t DetectAnsiCodePage(std::string_view localeId);

class BitConverter {
public:
  static constexpr bool IsLittleEndian = true;
};

class Marshal {
public:
  [[nodiscard]] static void* AllocHGlobal(intptr_t size);
  static void FreeHGlobal(void* p);
  // Copies length bytes to dest[startIndex]; nothing when length <= 0.
  static void Copy(const void* source, TBytes& dest, int32_t startIndex, int32_t length);
};

class Buffer {
public:
  // Offsets and count in bytes; nothing when count <= 0; overlapping ranges are copied
  // correctly. The byte-array and 32-bit-word-array overloads all meet here.
  static void BlockCopy(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset, int32_t count);
  static void BlockCopy(const TBytes& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset, int32_t count);
  static void BlockCopy(const std::vector<uint32_t>& src, int32_t srcOffset, std::vector<uint32_t>& dst,
                        int32_t dstOffset, int32_t count);
  static void BlockCopy(const TBytes& src, int32_t srcOffset, std::vector<uint32_t>& dst, int32_t dstOffset,
                        int32_t count);
  static void BlockCopy(const std::vector<uint32_t>& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset,
                        int32_t count);
};

class AnsiStringBuilder {
public:
  explicit AnsiStringBuilder(int32_t capacity) : FData(static_cast<size_t>(capacity)) {}
  void Append(std::string_view s);
  void SetActualLength(int32_t value);
  [[nodiscard]] int32_t ActualLength() const { return FActualLength; }
  [[nodiscard]] int32_t Capacity() const { return static_cast<int32_t>(FData.size()); }
  [[nodiscard]] std::string ToString() const;

private:
  TBytes FData;
  int32_t FActualLength = 0;
};

class TTlCancellationToken {
public:
  [[nodiscard]] bool CanBeCanceled() const { return true; }
  [[nodiscard]] bool IsCancellationRequested() const;
  // OperationCanceledException "Operation canceled" when cancelled.
  void ThrowIfCancellationRequested() const;
  // Unassigned: nothing. Already cancelled: runs the method once (outside the lock).
  // Already registered (same code and data): nothing. Else appends it.
  void Register(TThreadMethod method);
  // Removes the first equal method, keeping the order of the rest.
  void Unregister(TThreadMethod method);
  // Sets the flag and runs the registered methods once, outside the lock.
  void Cancel();

private:
  mutable std::recursive_mutex FLock;
  bool FCancelled = false;
  std::vector<TThreadMethod> FCallbacks;
};

}  // namespace orv
