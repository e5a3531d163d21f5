// THashAlgorithm: the streaming base of every message digest, and the class reference
// through which HMAC and the key derivations create digests of a chosen algorithm.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tls/foundation/TlTypes.h"

namespace orv {

// Created ready for a message; fed by TransformBlock; finished by TransformFinalBlock (the
// object is not reset: call Initialize before the next message) or by ComputeHash (which
// resets it). Nil buffers and non-positive counts are ignored by every feeding operation.
class THashAlgorithm {
public:
  virtual ~THashAlgorithm() = default;
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  void TransformBlock(const TBytes& bytes, int32_t offset, int32_t count);
  void TransformBlock(const uint8_t* buf, int32_t count);
  // Feeds the input and, when the output is another place, copies it there; returns count.
  int32_t TransformBlock(const TBytes& input, int32_t inputOffset, int32_t inputCount, TBytes& output,
                         int32_t outputOffset);
  void TransformFinalBlock(const TBytes& bytes, int32_t offset, int32_t count);
  void TransformFinalBlock(const uint8_t* buf, int32_t count);
  [[nodiscard]] TBytes ComputeHash(const TBytes& bytes);
  [[nodiscard]] TBytes ComputeHash(const uint8_t* buf, int32_t offset, int32_t count);

  // Resets to the empty-message state.
  virtual void Initialize() = 0;
  [[nodiscard]] int32_t HashSize() const { return Get_HashSize(); }
  [[nodiscard]] virtual int32_t Get_HashSize() const = 0;
  // The digest of the last finished computation; empty before the first.
  [[nodiscard]] const TBytes& Hash() const { return FHash; }
  // 1 after data has been fed through TransformBlock, 0 after a finish.
  [[nodiscard]] int32_t State() const { return FState; }

protected:
  THashAlgorithm() = default;
  virtual void HashCore(const uint8_t* buf, int32_t offset, int32_t count) = 0;
  [[nodiscard]] virtual TBytes HashFinal() = 0;

  TBytes FHash;
  int32_t FState = 0;
};

// A class reference: creates ready objects of one algorithm and gives its digest size
// without creating one. An unassigned reference (Create == nullptr) stands for nil.
struct THashAlgorithmClass {
  std::unique_ptr<THashAlgorithm> (*Create)() = nullptr;
  int32_t (*GetHashSize)() = nullptr;
  std::string_view Name;

  [[nodiscard]] explicit operator bool() const { return Create != nullptr; }
  [[nodiscard]] bool operator==(const THashAlgorithmClass& other) const { return Create == other.Create; }
};

// The reference of a concrete digest class T (T provides a static GetHashSize and a
// static constexpr ClassName).
template <class T>
[[nodiscard]] THashAlgorithmClass HashClassOf() {
  return {[]() -> std::unique_ptr<THashAlgorithm> { return std::make_unique<T>(); }, &T::GetHashSize, T::ClassName};
}

}  // namespace orv
