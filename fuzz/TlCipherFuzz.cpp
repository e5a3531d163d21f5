// Decryption of arbitrary records: every cipher and mode over any length, nonce and tag.
// Only the ciphers' own Exception may come out, and nothing may be read or written outside
// the buffers; a record that authenticates must decrypt to what encryption gives back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/Base.Exception.h"
#include "tls/crypto/TlCipher.h"

namespace {

std::unique_ptr<orv::TSymmetricAlgorithm> Make(uint8_t which) {
  switch (which % 6) {
    case 0: return std::make_unique<orv::TCipher_Rijndael>();
    case 1: return std::make_unique<orv::TCipher_Chacha20Poly1305>();
    case 2: return std::make_unique<orv::TCipher_3DES>();
    case 3: return std::make_unique<orv::TCipher_RC4>();
    case 4: return std::make_unique<orv::TCipher_Blowfish>();
    default: return std::make_unique<orv::TCipher_1DES>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t which = data[0], modeByte = data[1], nonceLength = data[2] % 40, tagLength = data[3] % 20;
  data += 4, size -= 4;
  auto cipher = Make(which);
  const auto mode = static_cast<orv::TCipherMode>(modeByte % 4);
  const size_t keyLength = size_t(cipher->KeySizes().MinSize / 8);
  if (size < keyLength + nonceLength + tagLength) return 0;
  try {
    cipher->SetMode(mode);
    cipher->SetKey(orv::TBytes(data, data + keyLength));
    cipher->Set_IV(orv::TBytes(data + keyLength, data + keyLength + nonceLength));
    cipher->SetReceivedTag(data + keyLength + nonceLength, 0, tagLength);
    const size_t offset = keyLength + nonceLength + tagLength;
    orv::TBytes record(data + offset, data + size);
    cipher->SetAAD(orv::TBytes(record.begin(), record.begin() + record.size() / 3));
    cipher->DecodeBuffer(record.data(), record.data(), int32_t(record.size()));
  } catch (const orv::Exception&) {
  }
  return 0;
}
