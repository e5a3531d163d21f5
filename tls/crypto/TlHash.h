// The message digests MD2, MD4, MD5, SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 behind
// the streaming THashAlgorithm. SHA-1 and SHA-256 use the processor's SHA extensions, and
// SHA-512 its BMI2 rotations, when present (see TlCpuSupport.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tls/crypto/TlHashAlgorithm.h"

namespace orv {

// Stands apart from the 64-byte-block family below because MD2 works on 16-byte blocks and ends
// with a checksum block instead of a bit length, so it shares only the THashAlgorithm interface
// with the other digests.
class THash_MD2 : public THashAlgorithm {
public:
  static constexpr std::string_view ClassName = "THash_MD2";
  THash_MD2() { THash_MD2::Initialize(); }
  ~THash_MD2() override;
  [[nodiscard]] static int32_t GetHashSize() { return 16; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t* buf, int32_t offset, int32_t count) override;
  [[nodiscard]] TBytes HashFinal() override;

private:
  void Transform(const uint8_t* block);
  void Done();

  uint8_t FBuffer[16];
  // The MD2 state in three 16-byte parts, 3 * 16 = 48: the running digest, the current block and
  // the XOR of the two.
  uint8_t FX[48];
  // Updated with each block; MD2 compresses it as one more block after the padding, so it must be
  // reset together with FX.
  uint8_t FChecksum[16];
  uint64_t FCount = 0;
};

// The 64-byte-block family. The byte counter is 64 bits wide, so messages of 4 GiB and
// more still get their right length in the padding.
class THash_MD4 : public THashAlgorithm {
public:
  static constexpr std::string_view ClassName = "THash_MD4";
  THash_MD4() { THash_MD4::Initialize(); }
  ~THash_MD4() override;
  [[nodiscard]] static int32_t GetHashSize() { return 16; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t* buf, int32_t offset, int32_t count) override;
  [[nodiscard]] TBytes HashFinal() override;
  // Compresses count consecutive 64-byte blocks.
  virtual void Transform(const uint8_t* blocks, size_t count);
  // Pads, appends the bit length and compresses the last block or blocks.
  virtual void Done();
  // Shared by the whole family, which differs here only in the byte order of the 8-byte length. A
  // 55-byte message still fits one block, 55 + 1 + 8 = 64; with 56 bytes the length moves to a
  // second block.
  void Pad(bool bigEndianLength);

  // Sized for the widest member of the family: MD4 and MD5 need four words, SHA-1 five and SHA-256
  // all eight.
  uint32_t FDigest[8];
  uint8_t FBuffer[64];
  uint64_t FCount = 0;
};

// Replaces only the starting state and the compression; buffering, padding and output come from
// THash_MD4, since both algorithms use 64-byte blocks, little-endian words and 16-byte digests.
class THash_MD5 : public THash_MD4 {
public:
  static constexpr std::string_view ClassName = "THash_MD5";
  // The base constructor has already run THash_MD4::Initialize and cannot dispatch to this class,
  // so the MD5 state has to be set afterwards here.
  THash_MD5() { THash_MD5::Initialize(); }
  [[nodiscard]] static int32_t GetHashSize() { return 16; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

// Big-endian length and output words; never instantiated itself.
class THash_SHA : public THash_MD4 {
protected:
  THash_SHA() = default;
  void Done() override;
  [[nodiscard]] TBytes HashFinal() override;
};

class THash_SHA1 : public THash_SHA {
public:
  static constexpr std::string_view ClassName = "THash_SHA1";
  THash_SHA1() { THash_SHA1::Initialize(); }
  [[nodiscard]] static int32_t GetHashSize() { return 20; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void Transform(const uint8_t* blocks, size_t count) override;

private:
  // May change only the speed: either value has to give the same digest.
  bool FUseShaExt = false;
};

class THash_SHA2_256 : public THash_SHA {
public:
  static constexpr std::string_view ClassName = "THash_SHA2_256";
  THash_SHA2_256() { THash_SHA2_256::Initialize(); }
  [[nodiscard]] static int32_t GetHashSize() { return 32; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void Transform(const uint8_t* blocks, size_t count) override;

private:
  bool FUseShaExt = false;
};

// SHA-224 is SHA-256 with other starting words and the eighth output word dropped, 7 * 4 = 28
// bytes, so the compression is inherited unchanged.
class THash_SHA2_224 : public THash_SHA2_256 {
public:
  static constexpr std::string_view ClassName = "THash_SHA2_224";
  THash_SHA2_224() { THash_SHA2_224::Initialize(); }
  // Hides the parent's static function; without it HashClassOf would report 32 bytes for this
  // class.
  [[nodiscard]] static int32_t GetHashSize() { return 28; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;
};

// Outside the THash_MD4 family because its blocks have 128 bytes and its words 64 bits. The
// padding ends in a 16-byte length, so 111 message bytes still fit one block, 111 + 1 + 16 = 128,
// and 112 need two.
class THash_SHA2_512 : public THashAlgorithm {
public:
  static constexpr std::string_view ClassName = "THash_SHA2_512";
  THash_SHA2_512() { THash_SHA2_512::Initialize(); }
  ~THash_SHA2_512() override;
  [[nodiscard]] static int32_t GetHashSize() { return 64; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t* buf, int32_t offset, int32_t count) override;
  [[nodiscard]] TBytes HashFinal() override;

  // Protected so that a derived digest can set its own starting words; the buffer and the counter
  // are private, so resetting them has to go through this class.
  uint64_t FDigest[8];

private:
  void Transform(const uint8_t* blocks, size_t count);
  void Done();

  uint8_t FBuffer[128];
  uint64_t FCount = 0;
  bool FUseBMI2 = false;
};

// Keeps six of the eight 64-bit words, 6 * 8 = 48 bytes. HashFinal is inherited, so the base
// version has to yield the shorter digest for this class.
class THash_SHA2_384 : public THash_SHA2_512 {
public:
  static constexpr std::string_view ClassName = "THash_SHA2_384";
  THash_SHA2_384() { THash_SHA2_384::Initialize(); }
  [[nodiscard]] static int32_t GetHashSize() { return 48; }
  [[nodiscard]] int32_t Get_HashSize() const override { return GetHashSize(); }
  void Initialize() override;
};

}  // namespace orv
