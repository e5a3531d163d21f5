// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for PEM bodies.
#pragma once

#include <cstdint>

#include "tls/foundation/TlTypes.h"

namespace orv {

class TBase64 {
public:
  [[nodiscard]] static TBytes Encode(const TBytes& data);
  [[nodiscard]] static TBytes Encode(const TBytes& data, int32_t offset, int32_t count);
  // Refuses no input: bytes outside the alphabet (line breaks, blanks, anything above 127)
  // are skipped, the first "=" ends decoding, and a trailing incomplete group yields the
  // whole bytes its bits make.
  [[nodiscard]] static TBytes Decode(const TBytes& data);
  [[nodiscard]] static TBytes Decode(const TBytes& data, int32_t offset, int32_t count);
};

}  // namespace orv
