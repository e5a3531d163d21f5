/*
 * Drives a digest through its virtual steps: feeding passes the bytes to HashCore, and finishing
 * stores the result of HashFinal in FHash. Only ComputeHash also calls Initialize, so after
 * TransformFinalBlock the caller has to do that.
 */
#include "tls/crypto/TlHashAlgorithm.h"

#include <cstring>

namespace orv {

void THashAlgorithm::TransformBlock(const TBytes& bytes, int32_t offset, int32_t count) {
  FState = 1;
  if (count > 0) HashCore(bytes.data(), offset, count);
}

void THashAlgorithm::TransformBlock(const uint8_t* buf, int32_t count) {
  FState = 1;
  if (buf && count > 0) HashCore(buf, 0, count);
}

int32_t THashAlgorithm::TransformBlock(const TBytes& input, int32_t inputOffset, int32_t inputCount, TBytes& output,
                                       int32_t outputOffset) {
  FState = 1;
  if (inputCount > 0) HashCore(input.data(), inputOffset, inputCount);
  // Skips the copy onto itself; memmove is needed because both ranges may overlap in one array.
  // The output must already be large enough, as it is not resized here.
  if ((&output != &input || outputOffset != inputOffset) && inputCount > 0)
    std::memmove(output.data() + outputOffset, input.data() + inputOffset, size_t(inputCount));
  return inputCount;
}

void THashAlgorithm::TransformFinalBlock(const TBytes& bytes, int32_t offset, int32_t count) {
  if (count > 0) HashCore(bytes.data(), offset, count);
  FHash = HashFinal();
  FState = 0;
}

void THashAlgorithm::TransformFinalBlock(const uint8_t* buf, int32_t count) {
  if (buf && count > 0) HashCore(buf, 0, count);
  FHash = HashFinal();
  FState = 0;
}

TBytes THashAlgorithm::ComputeHash(const TBytes& bytes) {
  return ComputeHash(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

TBytes THashAlgorithm::ComputeHash(const uint8_t* buf, int32_t offset, int32_t count) {
  // There is no reset beforehand, so bytes fed earlier through TransformBlock count as the start
  // of this message.
  if (buf && count > 0) HashCore(buf, offset, count);
  FHash = HashFinal();
  FState = 0;
  // Runs before FHash is returned, so an Initialize override must leave FHash alone.
  Initialize();
  return FHash;
}

}  // namespace orv
