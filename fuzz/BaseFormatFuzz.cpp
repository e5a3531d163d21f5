// Format must never read past its arguments, whatever the pattern.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  try {
    (void)orv::Format(pattern, {42, "text", -7});
  } catch (const orv::EConvertError&) {
  }
  (void)orv::PlaceholderSignature(pattern);
  return 0;
}
