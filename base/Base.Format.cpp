/*
 * Expands a pattern from left to right, taking the next argument for each placeholder, and can
 * also reduce a pattern to its placeholder letters. Both walks hand what follows a '%' to
 * ParseSpec, which moves their index along, so they agree on what a placeholder is. A malformed
 * one makes Format throw, while PlaceholderSignature marks it and goes on.
 */
#include "base/Base.Format.h"

#include <cstdlib>

#include "base/Base.Exception.h"

namespace orv {
namespace {

struct TSpec {
  bool LeftAlign = false;
  int Width = 0;
  // -1 means none given, which differs from 0: "%.0s" cuts the text to nothing.
  int Precision = -1;
  char Type = 0;
};

bool IsPlaceholderType(char c) { return c == 'd' || c == 'u' || c == 'x' || c == 'X' || c == 's'; }

// Reads one placeholder starting after its '%'; false when it is malformed.
bool ParseSpec(std::string_view p, size_t& i, TSpec& spec) {
  // Reads at most four digits, so a number stays within 9999 and cannot overflow; a fifth digit is
  // then taken for the type letter and refused.
  auto number = [&](int& out) {
    out = 0;
    const size_t start = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9' && i - start < 4) out = out * 10 + (p[i++] - '0');
    return i > start;
  };
  if (i < p.size() && p[i] == '-') {
    spec.LeftAlign = true;
    ++i;
  }
  number(spec.Width);
  // The width may be missing, but a '.' needs digits after it: "%.d" is malformed.
  if (i < p.size() && p[i] == '.' && (++i, !number(spec.Precision))) return false;
  if (i >= p.size() || !IsPlaceholderType(p[i])) return false;
  spec.Type = p[i++];
  return true;
}

std::string Digits(uint64_t v, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string r;
  // The body runs at least once, so that 0 gives "0" and not an empty text.
  do {
    r.insert(r.begin(), digits[v % base]);
    v /= base;
  } while (v);
  return r;
}

std::string FormatInteger(const TSpec& spec, int64_t v) {
  std::string sign;
  std::string body;
  if (spec.Type == 'd') {
    // Subtracted as unsigned, because negating the lowest int64_t would overflow.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0) sign = "-";
    body = Digits(magnitude, 10, false);
  } else if (spec.Type == 'u') {
    body = Digits(static_cast<uint64_t>(v), 10, false);
  } else {
    // Pascal shows a negative 32-bit value in hex as its two's complement.
    const uint64_t bits = v < 0 && v >= INT32_MIN ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
    body = Digits(bits, 16, spec.Type == 'X');
  }
  // The sign is still apart here, so precision counts digits alone: "%.3d" with -5 gives "-005".
  if (spec.Precision > 0 && static_cast<int>(body.size()) < spec.Precision)
    body.insert(0, spec.Precision - body.size(), '0');
  return sign + body;
}

}  // namespace

std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  auto next = args.begin();
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < pattern.size() && pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    TSpec spec;
    if (!ParseSpec(pattern, i, spec))
      throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
    if (next == args.end())
      throw EConvertError("No argument for format '" + std::string(pattern) + "'");
    const TFormatArg& arg = *next++;
    if (arg.IsInteger() != (spec.Type != 's'))
      throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
    std::string piece = spec.Type == 's' ? std::string(arg.Text()) : FormatInteger(spec, arg.Integer());
    if (spec.Type == 's' && spec.Precision >= 0 && static_cast<int>(piece.size()) > spec.Precision)
      piece.resize(spec.Precision);
    if (static_cast<int>(piece.size()) < spec.Width) {
      const std::string pad(spec.Width - piece.size(), ' ');
      piece = spec.LeftAlign ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

std::string PlaceholderSignature(std::string_view pattern) {
  std::string sig;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i++] != '%') continue;
    if (i < pattern.size() && pattern[i] == '%') {
      ++i;
      continue;
    }
    TSpec spec;
    // '?' is no placeholder letter, so a malformed pattern never matches the signature of a
    // well-formed one: "%d %q" gives "d?".
    sig += ParseSpec(pattern, i, spec) ? spec.Type : '?';
  }
  return sig;
}

}  // namespace orv
