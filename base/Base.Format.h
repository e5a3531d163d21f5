// Format: Pascal's Format for the patterns the system uses, checked against its
// arguments. Translated texts are patterns too, so a pattern is never trusted to match
// the arguments: a placeholder whose argument is missing or of the wrong kind raises
// EConvertError instead of reading garbage, as printf would.
//
// Placeholders: %d %u %x %X (integers), %s (text), %% (a percent sign), each with an
// optional "-" (left-align), width and, for %d/%x, ".precision" (minimum digits).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orv {

class TFormatArg {
public:
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TFormatArg(T v) : FValue(static_cast<int64_t>(v)) {}  // NOLINT: implicit by design
  TFormatArg(std::string_view v) : FValue(v) {}         // NOLINT
  TFormatArg(const std::string& v) : FValue(std::string_view(v)) {}  // NOLINT
  TFormatArg(const char* v) : FValue(std::string_view(v)) {}        // NOLINT

  [[nodiscard]] bool IsInteger() const { return std::holds_alternative<int64_t>(FValue); }
  [[nodiscard]] int64_t Integer() const { return std::get<int64_t>(FValue); }
  [[nodiscard]] std::string_view Text() const { return std::get<std::string_view>(FValue); }

private:
  std::variant<int64_t, std::string_view> FValue;
};

// Throws EConvertError when a placeholder is malformed or its argument is missing or of
// the wrong kind. Arguments beyond the placeholders are ignored, as in Pascal.
[[nodiscard]] std::string Format(std::string_view pattern, std::initializer_list<TFormatArg> args);

// The placeholder letters of a pattern in order ("%d of %s" gives "ds"; "%%" adds nothing):
// two texts accept the same arguments when their signatures are equal.
[[nodiscard]] std::string PlaceholderSignature(std::string_view pattern);

}  // namespace orv
