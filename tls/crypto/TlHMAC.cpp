/*
 * Computes HMAC by running one digest object twice for a message: over the inner pad and the
 * message, then over the outer pad and the inner digest. The constructor derives both pads from
 * the key, and later messages work from the pads alone. HashCore feeds the inner pad just before
 * the first data, and HashFinal leaves the object holding the outer hash, so Initialize must run
 * before the next message.
 */
#include "tls/crypto/TlHMAC.h"

#include "base/Base.Exception.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

TKeyedHashAlgorithm::~TKeyedHashAlgorithm() { SecureZero(FKey.data(), FKey.size()); }

THMAC::THMAC(THashAlgorithmClass hashClass, const TBytes& key) {
  if (!hashClass) throw Exception(std::string(SInvalidInputArguments));
  FHashAlgorithm = hashClass.Create();
  FBlockSize = FHashAlgorithm->HashSize() > 32 ? 128 : 64;
  FKey = key;
  TBytes k = int32_t(key.size()) <= FBlockSize ? key : FHashAlgorithm->ComputeHash(key);
  // Zero-fills to a whole block: a 20-byte key gets 44 zero bytes when the block is 64.
  k.resize(size_t(FBlockSize), 0);
  FInnerPad.resize(k.size());
  FOuterPad.resize(k.size());
  for (size_t i = 0; i < k.size(); ++i) {
    FInnerPad[i] = uint8_t(k[i] ^ 0x36);
    FOuterPad[i] = uint8_t(k[i] ^ 0x5C);
  }
  SecureZero(k.data(), k.size());
  THMAC::Initialize();
}

THMAC::~THMAC() {
  SecureZero(FInnerPad.data(), FInnerPad.size());
  SecureZero(FOuterPad.data(), FOuterPad.size());
}

void THMAC::Initialize() {
  FHashAlgorithm->Initialize();
  FInnerPadFed = false;
  FState = 0;
}

void THMAC::HashCore(const uint8_t* buf, int32_t offset, int32_t count) {
  if (!FInnerPadFed) {
    FHashAlgorithm->TransformBlock(FInnerPad.data(), FBlockSize);
    FInnerPadFed = true;
  }
  if (buf && count > 0) FHashAlgorithm->TransformBlock(buf + offset, count);
}

TBytes THMAC::HashFinal() {
  // An empty message still has the inner pad in its inner hash.
  if (!FInnerPadFed) HashCore(nullptr, 0, 0);
  FHashAlgorithm->TransformFinalBlock(nullptr, 0);
  TBytes inner = FHashAlgorithm->Hash();
  FHashAlgorithm->Initialize();
  FHashAlgorithm->TransformBlock(FOuterPad.data(), FBlockSize);
  FHashAlgorithm->TransformFinalBlock(inner.data(), int32_t(inner.size()));
  SecureZero(inner.data(), inner.size());
  FInnerPadFed = false;
  return FHashAlgorithm->Hash();
}

}  // namespace orv
