// A small JSON reader for test data files (html5lib tokenizer tests and the like).
// Strings come back as UTF-8; a lone surrogate escape (\uD800) is kept as its three-byte
// generalised UTF-8 form so tests can see it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::test {

struct TJsonValue {
  enum TKind { jNull, jBool, jNumber, jString, jArray, jObject };
  TKind Kind = jNull;
  bool Bool = false;
  double Number = 0;
  std::string String;
  std::vector<TJsonValue> Array;
  std::vector<std::pair<std::string, TJsonValue>> Object;  // members in file order

  // The member named Key of an object; nullptr when absent or not an object.
  [[nodiscard]] const TJsonValue* Find(std::string_view Key) const;
};

// Parses a whole JSON text; throws std::runtime_error on malformed input.
[[nodiscard]] TJsonValue ParseJson(std::string_view Text);

// Appends a code point as UTF-8, surrogates included (three bytes each).
void AppendCodePoint(std::string& Out, uint32_t CodePoint);

}  // namespace orv::test
