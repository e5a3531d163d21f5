// Base64 decoding and hex conversion of arbitrary bytes: no input is refused, so every
// input must decode without reading or writing outside its buffers, and what Encode makes
// must decode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tls/foundation/TlBase64.h"
#include "tls/foundation/TlFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const orv::TBytes input(data, data + size);
  const orv::TBytes decoded = orv::TBase64::Decode(input);
  if (decoded.size() > size * 3 / 4) std::abort();
  if (orv::TBase64::Decode(orv::TBase64::Encode(input)) != input) std::abort();
  (void)orv::HexToBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
