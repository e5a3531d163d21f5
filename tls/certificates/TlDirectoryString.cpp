#include "tls/certificates/TlDirectoryString.h"

#include <algorithm>

#include "base/Base.Utf8.h"

namespace orv {

namespace {

constexpr uint8_t kUTF8String = 12, kPrintableString = 19, kTeletexString = 20, kIA5String = 22, kVisibleString = 26,
                  kUniversalString = 28, kBMPString = 30;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The characters of a value as they compare, one at a time: transcoded, mapped, with
// spaces at either end left out and each inner run of spaces given as one. Comparing two
// readers needs no copy of either value and ends at the first difference, which for
// different names usually comes early: an issuer name is compared with every root's
// subject.
class TPreparedReader {
public:
  TPreparedReader(uint8_t tag, std::span<const uint8_t> content) : FTag(tag), FIn(content) {
    switch (tag) {
      case kUTF8String:
      case kPrintableString:
      case kTeletexString:
      case kIA5String:
      case kVisibleString: break;
      case kBMPString: FInvalid = content.size() % 2 != 0; break;
      case kUniversalString: FInvalid = content.size() % 4 != 0; break;
      default: FInvalid = true; break;
    }
  }

  // The value is no string compared by its characters, or no valid encoding of its type
  // (known at the latest when Next has returned false).
  [[nodiscard]] bool Invalid() const { return FInvalid; }

  // The next character; false at the end (or at an invalid encoding).
  bool Next(char32_t& out) {
    if (FHeld) {
      FHeld = false;
      out = FHeldCharacter;
      return true;
    }
    bool spaces = false;
    char32_t c;
    while (Decode(c)) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        spaces = true;
        continue;
      }
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      if (spaces && FStarted) {
        FHeld = true;
        FHeldCharacter = c;
        out = ' ';
        return true;
      }
      FStarted = true;
      out = c;
      return true;
    }
    return false;
  }

private:
  bool Decode(char32_t& c) {
    if (FInvalid || FPosition >= FIn.size()) return false;
    switch (FTag) {
      case kUTF8String: return DecodeUTF8(c);
      case kBMPString: return DecodeWide(2, c);
      case kUniversalString: return DecodeWide(4, c);
      default: c = FIn[FPosition++]; return true;  // read as Latin-1
    }
  }

  // The shortest form of a code point up to U+10FFFF that is no surrogate.
  bool DecodeUTF8(char32_t& c) {
    const uint8_t lead = FIn[FPosition];
    size_t length;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07;
    } else {
      return Fail();
    }
    if (FIn.size() - FPosition < length) return Fail();
    for (size_t k = 1; k < length; ++k) {
      if ((FIn[FPosition + k] & 0xC0) != 0x80) return Fail();
      c = (c << 6) | (FIn[FPosition + k] & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || IsSurrogate(c)) return Fail();
    FPosition += length;
    return true;
  }

  // Big-endian code units of width octets (BMPString 2, UniversalString 4).
  bool DecodeWide(size_t width, char32_t& c) {
    c = 0;
    for (size_t k = 0; k < width; ++k) c = (c << 8) | FIn[FPosition + k];
    if (c > 0x10FFFF || IsSurrogate(c)) return Fail();
    FPosition += width;
    return true;
  }

  bool Fail() {
    FInvalid = true;
    return false;
  }

  const uint8_t FTag;
  const std::span<const uint8_t> FIn;
  size_t FPosition = 0;
  bool FInvalid = false;
  bool FStarted = false;  // a character went out: spaces before the next one count
  bool FHeld = false;     // FHeldCharacter follows the space that went out
  char32_t FHeldCharacter = 0;
};

}  // namespace

uint8_t DirectoryStringTag(TTlASN1DataType type) {
  switch (type) {
    case TTlASN1DataType::dtUTF8String: return kUTF8String;
    case TTlASN1DataType::dtPrintableString: return kPrintableString;
    case TTlASN1DataType::dtTeletexString: return kTeletexString;
    case TTlASN1DataType::dtIA5String: return kIA5String;
    case TTlASN1DataType::dtVisibleString: return kVisibleString;
    case TTlASN1DataType::dtUniversalString: return kUniversalString;
    case TTlASN1DataType::dtBMPString: return kBMPString;
    default: return 0;
  }
}

std::optional<std::string> PrepareDirectoryString(uint8_t tag, std::span<const uint8_t> content) {
  TPreparedReader reader(tag, content);
  std::string out;
  out.reserve(content.size());
  for (char32_t c; reader.Next(c);) AppendUtf8(c, out);
  if (reader.Invalid()) return std::nullopt;
  return out;
}

bool DirectoryValuesMatch(uint8_t tagA, std::span<const uint8_t> a, uint8_t tagB, std::span<const uint8_t> b) {
  if (tagA == 0 || tagB == 0) return false;
  if (tagA == tagB && std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
  TPreparedReader readerA(tagA, a), readerB(tagB, b);
  for (;;) {
    char32_t ca = 0, cb = 0;
    const bool moreA = readerA.Next(ca), moreB = readerB.Next(cb);
    if (readerA.Invalid() || readerB.Invalid() || moreA != moreB || ca != cb) return false;
    if (!moreA) return true;
  }
}

}  // namespace orv
