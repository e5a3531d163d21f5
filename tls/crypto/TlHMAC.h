// Keyed digests: HMAC over any digest class.
#pragma once

#include <cstdint>
#include <memory>

#include "tls/crypto/TlHashAlgorithm.h"

namespace orv {

class TKeyedHashAlgorithm : public THashAlgorithm {
public:
  ~TKeyedHashAlgorithm() override;
  [[nodiscard]] const TBytes& Key() const { return FKey; }

protected:
  TKeyedHashAlgorithm() = default;
  TBytes FKey;
};

// HMAC of the inner digest under one key for any number of messages; ComputeHash
// re-initialises after each MAC. The block size is 128 bytes for digests longer than 32
// bytes (SHA-384, SHA-512), else 64; a longer key is replaced by its digest.
class THMAC : public TKeyedHashAlgorithm {
public:
  static constexpr std::string_view ClassName = "THMAC";
  // A nil class throws Exception "Invalid input arguments".
  THMAC(THashAlgorithmClass hashClass, const TBytes& key);
  ~THMAC() override;

  [[nodiscard]] int32_t Get_HashSize() const override { return FHashAlgorithm->HashSize(); }
  [[nodiscard]] int32_t BlockSize() const { return FBlockSize; }
  void Initialize() override;

protected:
  void HashCore(const uint8_t* buf, int32_t offset, int32_t count) override;
  [[nodiscard]] TBytes HashFinal() override;

private:
  std::unique_ptr<THashAlgorithm> FHashAlgorithm;
  int32_t FBlockSize = 64;
  TBytes FInnerPad;
  TBytes FOuterPad;
  bool FInnerPadFed = false;
};

}  // namespace orv
