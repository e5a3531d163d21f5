// The concrete ciphers: AES (with its GCM authenticator), DES and triple DES, RC4,
// ChaCha20-Poly1305 and Blowfish. AES uses AES-NI and PCLMULQDQ, ChaCha20 uses AVX2, when
// the processor has them (see TlCpuSupport.h); the portable code gives the same results.
#pragma once

#include <cstdint>
#include <memory>

#include "tls/crypto/TlSymmetricAlgorithm.h"

namespace orv {

class TCipher_Rijndael : public TSymmetricAlgorithm {
public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_Rijndael"; }
  [[nodiscard]] static TCipherContext GetContext() { return {16, 480, {256, 128, 64}}; }
  // Outside GCM the base's IV; in GCM a 12-byte nonce gives nonce || 00000001, any other
  // length the counter block that GHASH derives from it.
  void SetIV(const uint8_t* buf, int32_t offset, int32_t count) override;
  // In GCM the last 32 bits of the counter block, wrapping (as GCM counts); otherwise the
  // base's increment.
  void IncBlockCounter() override;

protected:
  void InitAEAD() override;
  void PrepareAAD() override;
  void CalcAAD(const uint8_t* data, int32_t count) override;
  void EmitAAD(int32_t messageLength) override;
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override;
  void Init(const TBytes& key, const uint8_t* iv) override;

  void EncodeECBBlocks(uint8_t* data, size_t blocks) override;
  void DecodeECBBlocks(uint8_t* data, size_t blocks) override;
  void EncodeCBCBlocks(uint8_t* data, size_t blocks) override;
  void DecodeCBCBlocks(uint8_t* data, size_t blocks) override;
  void CTRBlocks(uint8_t* data, size_t blocks) override;
  void GCMEncodeBlocks(uint8_t* data, size_t blocks) override;
  void GCMDecodeBlocks(uint8_t* data, size_t blocks) override;

private:
  struct TGcmState;
  void GHashBlocks(const uint8_t* data, size_t blocks);

  int32_t FRounds = 0;
  bool FUseAESNI = false;
  bool FUseCLMUL = false;
  std::unique_ptr<TGcmState> FGcm;  // GHASH accumulator and key tables, made on first use
};

class TCipher_1DES : public TSymmetricAlgorithm {
public:
  TCipher_1DES() : TCipher_1DES(GetContext()) {}
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_1DES"; }
  [[nodiscard]] static TCipherContext GetContext() { return {8, 256, {64, 64, 0}}; }

protected:
  explicit TCipher_1DES(const TCipherContext& context) : TSymmetricAlgorithm(context) {}
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override;
  void Init(const TBytes& key, const uint8_t* iv) override;
};

// Encrypt-decrypt-encrypt with K1, K2, K3 (K3 = K1 for a 16-byte key).
class TCipher_3DES : public TCipher_1DES {
public:
  TCipher_3DES() : TCipher_1DES(GetContext()) {}
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_3DES"; }
  [[nodiscard]] static TCipherContext GetContext() { return {8, 768, {192, 128, 64}}; }

protected:
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override;
  void Init(const TBytes& key, const uint8_t* iv) override;
};

// A stream cipher: in ECB the base produces the plain key stream over any length, and
// the stream continues from call to call; Done restarts it.
class TCipher_RC4 : public TSymmetricAlgorithm {
public:
  TCipher_RC4() : TSymmetricAlgorithm(GetContext()) {}
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_RC4"; }
  [[nodiscard]] static TCipherContext GetContext() { return {32, 512, {2048, 40, 8}}; }
  [[nodiscard]] int32_t GetOutputBlockSize() const override { return 1; }
  void Done() override;

protected:
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override { Encode(data, index, count); }
  void Init(const TBytes& key, const uint8_t* iv) override;
  void EncodeECBBlocks(uint8_t* data, size_t blocks) override;
  void DecodeECBBlocks(uint8_t* data, size_t blocks) override { EncodeECBBlocks(data, blocks); }

private:
  uint8_t FI = 0, FJ = 0, FSavedI = 0, FSavedJ = 0;
};

// The RFC 8439 AEAD; its mode is GCM. The cipher state lives in the 64-byte IV block.
class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
public:
  TCipher_Chacha20Poly1305();
  ~TCipher_Chacha20Poly1305() override;
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_Chacha20Poly1305"; }
  [[nodiscard]] static TCipherContext GetContext() { return {64, 64, {256, 256, 0}}; }
  // Fewer than 12 bytes: "Invalid Initialization Vector"; counter 0, the first 12 bytes
  // become the nonce.
  void SetIV(const uint8_t* buf, int32_t offset, int32_t count) override;
  void IncBlockCounter() override;

protected:
  void PrepareAAD() override;
  void CalcAAD(const uint8_t* data, int32_t count) override;
  void EmitAAD(int32_t messageLength) override;
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override { Encode(data, index, count); }
  void Init(const TBytes& key, const uint8_t* iv) override;
  void GCMEncodeBlocks(uint8_t* data, size_t blocks) override;
  void GCMDecodeBlocks(uint8_t* data, size_t blocks) override;

private:
  enum class TCodeDirection : uint8_t { Encrypt, Decrypt };
  // The key stream over whole blocks, with the authenticator over their ciphertext.
  void KeyStream(uint8_t* data, size_t blocks, TCodeDirection direction);
  // Poly1305: the accumulator h (two 64-bit words and the bits from 2^128 up), the
  // clamped multiplier r and the final addend s (two 64-bit words each).
  uint64_t FH[3] = {};
  uint64_t FR[2] = {};
  uint64_t FS[2] = {};
  uint64_t FRPowers[20] = {};  // r, r^2, r^3, r^4 (with multiples) for four blocks at a time
  bool FUseAVX2 = false;
  bool FUseAVX512 = false;
};

class TCipher_Blowfish : public TSymmetricAlgorithm {
public:
  TCipher_Blowfish() : TSymmetricAlgorithm(GetContext()) {}
  [[nodiscard]] std::string_view ClassName() const override { return "TCipher_Blowfish"; }
  [[nodiscard]] static TCipherContext GetContext() { return {8, 4168, {448, 32, 8}}; }

protected:
  void Encode(uint8_t* data, int32_t index, int32_t count) override;
  void Decode(uint8_t* data, int32_t index, int32_t count) override;
  void Init(const TBytes& key, const uint8_t* iv) override;
};

}  // namespace orv
