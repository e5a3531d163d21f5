/*
 * Carries data through ECB, CBC, CTR or GCM on top of the single-block steps a derived cipher
 * supplies. The buffer calls move the input to the destination, give whole blocks to the mode's
 * loop and treat the leftover bytes separately. The chaining register and counter block persist
 * between calls, so a message can continue across several of them. Init must have run first,
 * bracketing the cipher's schedule with InitBegin and InitEnd; for GCM, the AAD and expected tag
 * are set before the coding call, which drives the authentication hooks.
 */
#include "tls/crypto/TlSymmetricAlgorithm.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "tls/crypto/TlRNG.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {
// Sizes the stack copy in DecodeCBCBlocks, so a cipher using that default loop needs a block of at
// most 64 bytes.
constexpr int32_t kMaxBlockSize = 64;

void XorInto(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}
}  // namespace

// FKeySize starts at the largest allowed size, so GenerateKey makes the longest key until SetKey
// records another length.
TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherContext& context)
    : FKeySizes(context.KeySizes),
      FBlockSize(context.BlockSize),
      FBlockSizeWords(context.BlockSize / 4),
      FKeySize(context.KeySizes.MaxSize / 8),
      FContextSize(context.ContextSize) {
  // Rounding each region up to 64 keeps all four slices aligned and the total a multiple of the
  // alignment, as aligned_alloc expects. A 244-byte context with 16-byte blocks takes 256 + 3 * 64
  // = 448 bytes.
  const size_t contextBytes = (size_t(FContextSize) + 63) / 64 * 64;
  const size_t blockBytes = (size_t(FBlockSize) + 63) / 64 * 64;
  FMemorySize = contextBytes + 3 * blockBytes;
  FMemory = static_cast<uint8_t*>(std::aligned_alloc(64, FMemorySize));
  if (!FMemory) throw std::bad_alloc();
  std::memset(FMemory, 0, FMemorySize);
  FContext = FMemory;
  FIV = FMemory + contextBytes;
  FFeedback = FIV + blockBytes;
  FBuffer = FFeedback + blockBytes;
}

TSymmetricAlgorithm::~TSymmetricAlgorithm() {
  // The wipe must precede the free, since this block holds the key schedule.
  SecureZero(FMemory, FMemorySize);
  SecureZero(FTag, sizeof FTag);
  SecureZero(FAAD.data(), FAAD.size());
  std::free(FMemory);
}

void TSymmetricAlgorithm::Protect() {
  SecureZero(FIV, size_t(FBlockSize));
  SecureZero(FFeedback, size_t(FBlockSize));
  SecureZero(FBuffer, size_t(FBlockSize));
  SecureZero(FContext, size_t(FContextSize));
  SecureZero(FTag, sizeof FTag);
}

// Sizes 128 to 256 with step 64 accept 128, 192 and 256 but refuse 160. Step 0 needs its own
// branch because the loop would not advance.
bool TSymmetricAlgorithm::ValidKeySize(int32_t bits) const {
  if (FKeySizes.SkipSize == 0) return bits == FKeySizes.MinSize;
  for (int32_t size = FKeySizes.MinSize; size <= FKeySizes.MaxSize; size += FKeySizes.SkipSize)
    if (size == bits) return true;
  return false;
}

// Takes bytes, not bits. The old state is dropped before the length check, so a refused key cannot
// leave the previous one in use.
void TSymmetricAlgorithm::InitBegin(int32_t keyLength) {
  FInitialized = false;
  Protect();
  if (!ValidKeySize(keyLength * 8))
    throw Exception(Format(SInvalidKeyLength, {ClassName(), FKeySizes.MinSize / 8, FKeySizes.MaxSize / 8}));
}

// SetKey passes FIV itself, already zeroed by InitBegin, so nothing is copied and the IV stays
// zero. A null iv instead makes the encrypted zero block the IV; other pointers must supply a full
// block. InitAEAD comes last, when key and IV are both in place.
void TSymmetricAlgorithm::InitEnd(const uint8_t* iv) {
  if (!iv) {
    std::memset(FIV, 0, size_t(FBlockSize));
    Encode(FIV, 0, 0);
  } else if (iv != FIV) {
    std::memcpy(FIV, iv, size_t(FBlockSize));
  }
  std::memcpy(FFeedback, FIV, size_t(FBlockSize));
  FInitialized = true;
  if (FMode == TCipherMode::cmGCM) InitAEAD();
}

void TSymmetricAlgorithm::SetMode(TCipherMode value) {
  if (value == FMode) return;
  if (value == TCipherMode::cmGCM) {
    if (FBlockSize % 16 != 0) throw Exception(std::string(SGCMBlockSize));
    // Without a key the hook waits for InitEnd. FMode is set first so that InitAEAD already runs
    // under the new mode.
    if (FInitialized) {
      FMode = value;
      InitAEAD();
    }
  }
  FMode = value;
}

void TSymmetricAlgorithm::SetKey(const TBytes& value) {
  FKeySize = static_cast<int32_t>(value.size());
  Init(value, FIV);
}

void TSymmetricAlgorithm::Set_IV(const TBytes& value) {
  if (value.empty()) return;
  SetIV(value.data(), 0, static_cast<int32_t>(value.size()));
}

void TSymmetricAlgorithm::SetIV(const uint8_t* buf, int32_t offset, int32_t count) {
  if (GetOutputBlockSize() == 1 && count == 0) return;
  if (count <= 0 || count > FBlockSize) throw Exception(std::string(SInvalidInitializationVector));
  // A short IV replaces just the front: 12 bytes in a 16-byte block leave bytes 12 to 15 as they
  // were, which is zero right after SetKey.
  std::memcpy(FIV, buf + offset, size_t(count));
  std::memcpy(FFeedback, FIV, size_t(FBlockSize));
}

void TSymmetricAlgorithm::SetAAD(const TBytes& value) { FAAD = value; }

void TSymmetricAlgorithm::SetAAD(const uint8_t* buf, int32_t offset, int32_t count) {
  // Clearing does not touch buf, so it may be null here.
  if (count <= 0) {
    FAAD.clear();
    return;
  }
  FAAD.assign(buf + offset, buf + offset + count);
}

void TSymmetricAlgorithm::SetReceivedTag(const uint8_t* buf, int32_t offset, int32_t count) {
  if (count <= 0) {
    FReceivedTag.clear();
    return;
  }
  FReceivedTag.assign(buf + offset, buf + offset + count);
}

TBytes TSymmetricAlgorithm::GetAEADTag() const {
  if (FMode != TCipherMode::cmGCM) throw Exception(std::string(SGCMModeMustBeUsed));
  return TBytes(FTag, FTag + 16);
}

void TSymmetricAlgorithm::CheckInitialized() const {
  if (!FInitialized) throw Exception(Format(SNotInitialized, {ClassName()}));
}

void TSymmetricAlgorithm::EncodeBuffer(const uint8_t* source, uint8_t* dest, int32_t count) {
  CheckInitialized();
  // memmove allows the two ranges to overlap. A count of zero or less still continues with length
  // 0, so GCM produces a tag for an empty message.
  if (count > 0 && source != dest) std::memmove(dest, source, size_t(count));
  EncodeInPlace(dest, count > 0 ? count : 0);
}

void TSymmetricAlgorithm::EncodeBuffer(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& dest,
                                       int32_t destOffset) {
  EncodeBuffer(source.data() + sourceOffset, dest.data() + destOffset, count);
}

void TSymmetricAlgorithm::DecodeBuffer(const uint8_t* source, uint8_t* dest, int32_t count) {
  CheckInitialized();
  if (count > 0 && source != dest) std::memmove(dest, source, size_t(count));
  DecodeInPlace(dest, count > 0 ? count : 0);
}

void TSymmetricAlgorithm::DecodeBuffer(const TBytes& source, int32_t sourceOffset, int32_t count, TBytes& dest,
                                       int32_t destOffset) {
  DecodeBuffer(source.data() + sourceOffset, dest.data() + destOffset, count);
}

void TSymmetricAlgorithm::CodeBuffer(uint8_t* buf, int32_t count) {
  EncodeBuffer(buf, buf, count);
  Done();
}

// A final partial block of n bytes outside GCM; decryption treats it exactly as encryption.
void TSymmetricAlgorithm::CodePartialBlock(uint8_t* last, size_t n) {
  const size_t bs = size_t(FBlockSize);
  switch (FMode) {
    case TCipherMode::cmECB:
      std::memcpy(FBuffer, last, n);
      // Here the real byte count reaches Encode, which lets a stream cipher stop after n bytes.
      Encode(FBuffer, 0, int32_t(n));
      std::memcpy(last, FBuffer, n);
      break;
    case TCipherMode::cmCBC:
      // The tail is masked with the encrypted chaining register, so it keeps its length, and
      // repeating the step restores it.
      std::memcpy(FBuffer, FFeedback, bs);
      Encode(FBuffer, 0, 0);
      XorInto(last, FBuffer, n);
      XorInto(FFeedback, FBuffer, bs);
      break;
    case TCipherMode::cmCTR:
      std::memcpy(FBuffer, FIV, bs);
      Encode(FBuffer, 0, 0);
      XorInto(last, FBuffer, n);
      // The unused rest of the keystream block is dropped. Split a CTR message at block multiples:
      // with 16-byte blocks, 20 bytes followed by 12 differ from 32 in one call.
      IncBlockCounter();
      break;
    case TCipherMode::cmGCM:
      break;
  }
}

void TSymmetricAlgorithm::EncodeInPlace(uint8_t* data, int32_t count) {
  const size_t bs = size_t(FBlockSize);
  // For 40 bytes and a 16-byte block this gives two whole blocks, n = 8 and last at offset 32.
  const size_t blocks = size_t(count) / bs;
  const size_t n = size_t(count) % bs;
  uint8_t* last = data + blocks * bs;
  switch (FMode) {
    case TCipherMode::cmECB: EncodeECBBlocks(data, blocks); break;
    case TCipherMode::cmCBC: EncodeCBCBlocks(data, blocks); break;
    case TCipherMode::cmCTR: CTRBlocks(data, blocks); break;
    case TCipherMode::cmGCM:
      PrepareAAD();
      GCMEncodeBlocks(data, blocks);
      if (n > 0) {
        IncBlockCounter();
        std::memcpy(FBuffer, FIV, bs);
        Encode(FBuffer, 0, 0);
        XorInto(last, FBuffer, n);
        // The hook takes the ciphertext, so it follows the XOR here.
        CalcAAD(last, int32_t(n));
      }
      EmitAAD(count);
      return;
  }
  if (n > 0) CodePartialBlock(last, n);
}

void TSymmetricAlgorithm::DecodeInPlace(uint8_t* data, int32_t count) {
  const size_t bs = size_t(FBlockSize);
  const size_t blocks = size_t(count) / bs;
  const size_t n = size_t(count) % bs;
  uint8_t* last = data + blocks * bs;
  switch (FMode) {
    case TCipherMode::cmECB: DecodeECBBlocks(data, blocks); break;
    case TCipherMode::cmCBC: DecodeCBCBlocks(data, blocks); break;
    case TCipherMode::cmCTR: CTRBlocks(data, blocks); break;
    case TCipherMode::cmGCM: {
      PrepareAAD();
      GCMDecodeBlocks(data, blocks);
      if (n > 0) {
        CalcAAD(last, int32_t(n));
        IncBlockCounter();
        std::memcpy(FBuffer, FIV, bs);
        Encode(FBuffer, 0, 0);
        XorInto(last, FBuffer, n);
      }
      EmitAAD(count);
      // The size test comes first so that the comparison has 16 bytes to read; without a received
      // tag, decryption therefore throws.
      const bool tagOk = FReceivedTag.size() == 16 && TimingSafeMemCompare(FReceivedTag.data(), FTag, 16) == 0;
      if (!tagOk) throw Exception(std::string(SEncryptedDataCorrupt));
      return;
    }
  }
  if (n > 0) CodePartialBlock(last, n);
}

void TSymmetricAlgorithm::EncodeECBBlocks(uint8_t* data, size_t blocks) {
  // The index counts 4-byte words: block 3 of a 16-byte cipher has index 12, byte offset 48.
  for (size_t b = 0; b < blocks; ++b) Encode(data, int32_t(b * size_t(FBlockSizeWords)), 0);
}

void TSymmetricAlgorithm::DecodeECBBlocks(uint8_t* data, size_t blocks) {
  for (size_t b = 0; b < blocks; ++b) Decode(data, int32_t(b * size_t(FBlockSizeWords)), 0);
}

void TSymmetricAlgorithm::EncodeCBCBlocks(uint8_t* data, size_t blocks) {
  const size_t bs = size_t(FBlockSize);
  if (blocks == 0) return;
  // chain points at the previous ciphertext block inside data, so just the last block has to be
  // copied into the register.
  const uint8_t* chain = FFeedback;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + b * bs;
    XorInto(block, chain, bs);
    Encode(data, int32_t(b * size_t(FBlockSizeWords)), 0);
    chain = block;
  }
  std::memcpy(FFeedback, chain, bs);
}

void TSymmetricAlgorithm::DecodeCBCBlocks(uint8_t* data, size_t blocks) {
  const size_t bs = size_t(FBlockSize);
  uint8_t saved[kMaxBlockSize];
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + b * bs;
    // Decode overwrites the ciphertext that the next block needs as its chaining value, so it is
    // saved first.
    std::memcpy(saved, block, bs);
    Decode(data, int32_t(b * size_t(FBlockSizeWords)), 0);
    XorInto(block, FFeedback, bs);
    std::memcpy(FFeedback, saved, bs);
  }
}

void TSymmetricAlgorithm::CTRBlocks(uint8_t* data, size_t blocks) {
  const size_t bs = size_t(FBlockSize);
  for (size_t b = 0; b < blocks; ++b) {
    std::memcpy(FBuffer, FIV, bs);
    Encode(FBuffer, 0, 0);
    XorInto(data + b * bs, FBuffer, bs);
    // The counter moves after use, leaving FIV at the next unused value; the GCM loops step it
    // before use.
    IncBlockCounter();
  }
}

void TSymmetricAlgorithm::GCMEncodeBlocks(uint8_t* data, size_t blocks) {
  const size_t bs = size_t(FBlockSize);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + b * bs;
    IncBlockCounter();
    std::memcpy(FBuffer, FIV, bs);
    Encode(FBuffer, 0, 0);
    XorInto(block, FBuffer, bs);
    CalcAAD(block, int32_t(bs));
  }
}

void TSymmetricAlgorithm::GCMDecodeBlocks(uint8_t* data, size_t blocks) {
  const size_t bs = size_t(FBlockSize);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + b * bs;
    // Must run before the XOR, while the block still holds ciphertext.
    CalcAAD(block, int32_t(bs));
    IncBlockCounter();
    std::memcpy(FBuffer, FIV, bs);
    Encode(FBuffer, 0, 0);
    XorInto(block, FBuffer, bs);
  }
}

TBytes TSymmetricAlgorithm::ComputeAEAD(const uint8_t* buf, int32_t offset, int32_t count) {
  CheckInitialized();
  PrepareAAD();
  IncBlockCounter();
  // Feeds the hook block by block with a shorter last piece: 40 bytes go in as 16, 16 and 8. The
  // input is left unchanged.
  for (int32_t pos = 0; pos < count; pos += FBlockSize)
    CalcAAD(buf + offset + pos, std::min(FBlockSize, count - pos));
  EmitAAD(count);
  return TBytes(FTag, FTag + 16);
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes key(size_t(FKeySize), 0);
  SystemRandomBytes(key.data(), key.size());
  SetKey(key);
  // SetKey has consumed the key by now, so the local copy is wiped.
  SecureZero(key.data(), key.size());
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes iv(size_t(FBlockSize), 0);
  SystemRandomBytes(iv.data(), iv.size());
  Set_IV(iv);
}

void TSymmetricAlgorithm::IncIVector() {
  // Carries towards byte 4, so 01 FF in bytes 10 and 11 becomes 02 00; after all ones it wraps to
  // zero. The chaining register is not updated.
  for (int i = 11; i >= 4; --i)
    if (++FIV[i] != 0) break;
}

void TSymmetricAlgorithm::IncBlockCounter() {
  // Big-endian carry that stops at byte 1, so byte 0 stays fixed.
  for (int32_t i = FBlockSize - 1; i >= 1; --i)
    if (++FIV[i] != 0) break;
}

// Restarts CBC chaining from FIV and leaves the old register in FBuffer. FIV is not rewound, so a
// counter goes on from its current value.
void TSymmetricAlgorithm::Done() {
  std::memcpy(FBuffer, FFeedback, size_t(FBlockSize));
  std::memcpy(FFeedback, FIV, size_t(FBlockSize));
}

}  // namespace orv
