// TSymmetricAlgorithm: the base of every symmetric cipher. It owns the key schedule, the IV
// (counter block, or the ChaCha20 state), the chaining register and the AEAD state, checks
// key and IV sizes, and runs the modes ECB, CBC, CTR and GCM over a cipher's single-block
// transform. Callers set mode, then key, then IV; every operation works in place on the
// caller's memory and allocates nothing.
//
// Failures are plain Exception objects with fixed texts (see TlConsts.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tls/foundation/TlTypes.h"

namespace orv {

enum class TCipherMode : uint8_t { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

// Allowed key sizes in bits: the smallest, every size reached from it by adding the step
// while not above the largest (a step of 0 allows only the smallest).
struct TKeySizes {
  int32_t MaxSize = 0;
  int32_t MinSize = 0;
  int32_t SkipSize = 0;
};

// What a cipher class declares about itself.
struct TCipherContext {
  int32_t BlockSize = 0;    // bytes
  int32_t ContextSize = 0;  // bytes of key schedule
  TKeySizes KeySizes;
};

class TSymmetricAlgorithm {
public:
  virtual ~TSymmetricAlgorithm();
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  [[nodiscard]] virtual std::string_view ClassName() const = 0;

  [[nodiscard]] TCipherMode GetMode() const { return FMode; }
  // GCM needs a 16-byte block ("GCM supports only symmetric block ciphers whose block size
  // is 128 bits"); with a key already set the authenticator is prepared.
  void SetMode(TCipherMode value);
  // Schedules the key (wrong length: the key-size message, and the object has no key).
  // The IV is all zeros afterwards.
  void SetKey(const TBytes& value);
  // An empty array is ignored.
  void Set_IV(const TBytes& value);
  // Count 0 or above the block size: "Invalid Initialization Vector" (a stream cipher
  // ignores an empty IV). The bytes replace the start of the IV block, which is then
  // copied into the chaining register.
  virtual void SetIV(const uint8_t* buf, int32_t offset, int32_t count);
  // Additional authenticated data and expected tag of the next GCM operation.
  void SetAAD(const TBytes& value);
  void SetAAD(const uint8_t* buf, int32_t offset, int32_t count);
  void SetReceivedTag(const uint8_t* buf, int32_t offset, int32_t count);
  // The 16-byte tag of the last GCM operation; another mode: "GCM mode must be used".
  [[nodiscard]] TBytes GetAEADTag() const;

  // Copy source to destination when they differ, then encrypt (decrypt) in place. Without
  // a key: "<class> is not initialized. Set Key first". GCM decryption checks the tag in
  // constant time ("Encrypted data is corrupt"; the plaintext is already written).
  void EncodeBuffer(const uint8_t* source, uint8_t* dest, int32_t count);
  void EncodeBuffer(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& dest, int32_t destOffset);
  void DecodeBuffer(const uint8_t* source, uint8_t* dest, int32_t count);
  void DecodeBuffer(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& dest, int32_t destOffset);
  // EncodeBuffer in place, then Done (the next call starts again from the IV).
  void CodeBuffer(uint8_t* buf, int32_t count);
  // Authenticates count bytes without encrypting them; returns the 16-byte tag.
  [[nodiscard]] TBytes ComputeAEAD(const uint8_t* buf, int32_t offset, int32_t count);

  // A random key of the current key size and a random IV of the block size, set through
  // SetKey and Set_IV. The bytes come from the operating system's generator.
  virtual void GenerateKey();
  virtual void GenerateIV();
  // Increments the big-endian number in bytes 4 to 11 of the IV block.
  void IncIVector();
  virtual void IncBlockCounter();
  [[nodiscard]] virtual int32_t GetOutputBlockSize() const { return FBlockSize; }
  virtual void Done();

  [[nodiscard]] int32_t BlockSize() const { return FBlockSize; }
  [[nodiscard]] int32_t KeySize() const { return FKeySize; }
  [[nodiscard]] const TKeySizes& KeySizes() const { return FKeySizes; }
  [[nodiscard]] bool Initialized() const { return FInitialized; }
  // The IV block (counter block in CTR/GCM) and the chaining register, for inspection.
  [[nodiscard]] const uint8_t* IVBlock() const { return FIV; }
  [[nodiscard]] const uint8_t* ChainingRegister() const { return FFeedback; }

protected:
  explicit TSymmetricAlgorithm(const TCipherContext& context);

  // The authentication steps of GCM (empty here).
  virtual void InitAEAD() {}
  virtual void PrepareAAD() {}
  virtual void CalcAAD(const uint8_t* data, int32_t count) { (void)data, (void)count; }
  virtual void EmitAAD(int32_t messageLength) { (void)messageLength; }
  // One block at data + 4 * index in place; count 0 means a whole block, a positive count
  // lets a stream cipher process only that many bytes.
  virtual void Encode(uint8_t* data, int32_t index, int32_t count) = 0;
  virtual void Decode(uint8_t* data, int32_t index, int32_t count) = 0;
  // Schedules the key: InitBegin, the cipher's schedule, InitEnd.
  virtual void Init(const TBytes& key, const uint8_t* iv) = 0;

  // Whole blocks of one mode. The defaults run the single-block steps; a cipher with a
  // faster way (processor instructions, several blocks at once) overrides them with the
  // same results and the same state afterwards (IV block, chaining register, tag).
  virtual void EncodeECBBlocks(uint8_t* data, size_t blocks);
  virtual void DecodeECBBlocks(uint8_t* data, size_t blocks);
  virtual void EncodeCBCBlocks(uint8_t* data, size_t blocks);
  virtual void DecodeCBCBlocks(uint8_t* data, size_t blocks);
  virtual void CTRBlocks(uint8_t* data, size_t blocks);
  virtual void GCMEncodeBlocks(uint8_t* data, size_t blocks);
  virtual void GCMDecodeBlocks(uint8_t* data, size_t blocks);

  void InitBegin(int32_t keyLength);
  [[nodiscard]] bool ValidKeySize(int32_t bits) const;
  void InitEnd(const uint8_t* iv);
  // Zero-fills the IV block, chaining register, scratch block, context and tag.
  void Protect();

  TKeySizes FKeySizes;
  int32_t FBlockSize;
  int32_t FBlockSizeWords;
  int32_t FKeySize;
  int32_t FContextSize;
  uint8_t* FContext = nullptr;   // key schedule, 64-byte aligned
  uint8_t* FIV = nullptr;        // block size bytes
  uint8_t* FFeedback = nullptr;  // block size bytes
  uint8_t* FBuffer = nullptr;    // block size bytes of scratch
  uint8_t FTag[16] = {};
  TBytes FAAD;
  TBytes FReceivedTag;
  bool FInitialized = false;
  TCipherMode FMode = TCipherMode::cmCBC;

private:
  void CheckInitialized() const;
  void EncodeInPlace(uint8_t* data, int32_t count);
  void CodePartialBlock(uint8_t* last, size_t n);
  void DecodeInPlace(uint8_t* data, int32_t count);

  uint8_t* FMemory = nullptr;  // one allocation for context and blocks
  size_t FMemorySize = 0;
};

}  // namespace orv
