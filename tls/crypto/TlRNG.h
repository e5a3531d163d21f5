// The random generator of the TLS stack. GRandom() is the one process-wide generator that
// every random byte comes from (client random, padding, ephemeral keys, nonces); it draws
// from the operating system's generator (getrandom) under its own lock.
//
// TTlRandomLFSR, the 128-bit shift register whose output a Blowfish cipher encrypts, is
// kept for what already uses its form, but it is seeded only from the clock and so is
// predictable: it must not produce keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "tls/crypto/TlCipher.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// Fills buf with len bytes of the operating system's cryptographic generator (getrandom,
// or /dev/urandom where the call is missing). Throws Exception when neither works.
void SystemRandomBytes(uint8_t* buf, size_t len);

class ITlRandom {
public:
  virtual ~ITlRandom() = default;
  virtual void Randomize(const TBytes& seed) = 0;
  virtual void Random(TBytes& buffer, int32_t offset, int32_t count) = 0;
  // Count < 1 does nothing.
  virtual void Random(uint8_t* buffer, int32_t count) = 0;
};

// The operating system's generator behind ITlRandom; seeds are not needed and ignored.
class TTlSystemRandom : public ITlRandom {
public:
  void Randomize(const TBytes& seed) override;
  void Random(TBytes& buffer, int32_t offset, int32_t count) override;
  void Random(uint8_t* buffer, int32_t count) override;

private:
  std::recursive_mutex FRandomLock;
};

// The process-wide generator; never empty.
[[nodiscard]] const std::shared_ptr<ITlRandom>& GRandom();

// Replaces the process-wide generator (null: the system generator again). Only for test
// and fuzzing programs that need a repeatable handshake; the product never calls it. Not
// safe while another thread uses GRandom().
void SetGRandomForTesting(std::shared_ptr<ITlRandom> generator);

// A simple 32-bit generator whose output the Blowfish cipher encrypts.
class TTlRandom : public ITlRandom {
public:
  TTlRandom();
  ~TTlRandom() override;
  TTlRandom(const TTlRandom&) = delete;
  TTlRandom& operator=(const TTlRandom&) = delete;

  virtual void SetSize(int32_t size);
  // Count > 0: seed from the bytes; Count < 0: from the clock and the bytes produced;
  // Count = 0: from the base seed (and the state is overwritten).
  virtual void Randomize(const TBytes& seed, int32_t offset, int32_t count);
  void Randomize(const TBytes& seed) override { Randomize(seed, 0, static_cast<int32_t>(seed.size())); }
  void Random(TBytes& buffer, int32_t offset, int32_t count) override { Random(buffer.data() + offset, count); }
  void Random(uint8_t* buffer, int32_t count) override;

  [[nodiscard]] int32_t StateBits() const { return FStateBits; }
  [[nodiscard]] uint32_t BytesProduced() const { return FBytesProduced; }

protected:
  uint32_t FSeed32 = 0;
  std::unique_ptr<TCipher_Blowfish> FCipher;
  uint32_t FBytesProduced = 0;
  int32_t FStateBits = 32;
  uint32_t FBaseSeed;
  std::recursive_mutex FRandomLock;
};

// The 128-bit linear-feedback shift register over a 256-byte pool, whatever size is asked.
class TTlRandomLFSR : public TTlRandom {
public:
  TTlRandomLFSR();
  ~TTlRandomLFSR() override;

  void SetSize(int32_t size) override;
  using TTlRandom::Randomize;
  void Randomize(const TBytes& seed, int32_t offset, int32_t count) override;
  using TTlRandom::Random;
  void Random(uint8_t* buffer, int32_t count) override;

  [[nodiscard]] int32_t Position() const { return FPosition; }

private:
  int32_t FPosition = 0;
  int32_t FLastIndex = 0;
  uint16_t FFeedbackTable[256] = {};
  uint8_t FPool[256] = {};
};

}  // namespace orv
