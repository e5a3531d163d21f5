/*
 * Supplies random bytes from the operating system through a replaceable process-wide generator,
 * and also holds two clock-seeded generators that encrypt their output with Blowfish. In those
 * two, Randomize sets the state, Random advances it under the lock, and the cipher is applied
 * last. TTlRandomLFSR reuses the cipher, lock and byte counter of TTlRandom but keeps its state in
 * its own pool.
 */
#include "tls/crypto/TlRNG.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/Base.Exception.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {

// Repeats short reads and reads interrupted by a signal; end of file or another error gives false,
// even if part of the buffer is already filled.
bool ReadUrandom(uint8_t* buf, size_t len) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < len) {
    const ssize_t n = read(fd, buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done == len;
}

// Milliseconds of the monotonic clock.
uint64_t TickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Mixed into every reseed of the shift register's pool.
constexpr uint32_t kBaseSeed = 0x5A3C96E1u;

// The register sizes in bits with their 8-bit feedback values. Only the 128-bit entry is
// ever used: its value is the low byte of x^128 + x^7 + x^2 + x + 1; the other values
// are placeholders that no code reads.
struct TLfsrSize {
  int32_t Bits;
  uint8_t Feedback;
};
constexpr TLfsrSize kLfsrSizes[34] = {
    {32, 0xC5},   {40, 0x39},   {48, 0x2D},   {56, 0x95},   {64, 0x1B},   {72, 0x41},   {80, 0x63},
    {96, 0x41},   {120, 0x83},  {128, 0x87},  {144, 0x0D},  {152, 0x53},  {160, 0x2D},  {176, 0x1B},
    {200, 0x35},  {216, 0x0B},  {304, 0x0B},  {320, 0x1B},  {336, 0x81},  {352, 0x3B},  {400, 0x25},
    {408, 0x29},  {440, 0x19},  {480, 0x4B},  {488, 0x3D},  {504, 0x4D},  {536, 0x25},  {672, 0x8B},
    {712, 0x61},  {728, 0x67},  {824, 0x1F},  {1128, 0x93}, {1232, 0x57}, {2032, 0x33},
};

// Mirrors the bit order, so 0x87 (10000111) becomes 0xE1 (11100001).
uint8_t ReverseBits(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) r |= uint8_t(0x80u >> i);
  return r;
}

}  // namespace

void SystemRandomBytes(uint8_t* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    // May deliver fewer bytes than asked, so the loop continues after the part already filled; the
    // fallback below fills only the rest.
    const ssize_t n = getrandom(buf + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS && ReadUrandom(buf + done, len - done)) return;
      throw Exception(std::string("The system random generator failed: ") + std::strerror(errno));
    }
    done += size_t(n);
  }
}

// ---- TTlSystemRandom ----

void TTlSystemRandom::Randomize(const TBytes&) {}

void TTlSystemRandom::Random(TBytes& buffer, int32_t offset, int32_t count) { Random(buffer.data() + offset, count); }

void TTlSystemRandom::Random(uint8_t* buffer, int32_t count) {
  if (count < 1) return;
  std::lock_guard<std::recursive_mutex> guard(FRandomLock);
  SystemRandomBytes(buffer, size_t(count));
}

namespace {
// A local static is created on first use, so other static initialisers can already ask for the
// generator.
std::shared_ptr<ITlRandom>& GlobalRandom() {
  static std::shared_ptr<ITlRandom> generator = std::make_shared<TTlSystemRandom>();
  return generator;
}
}  // namespace

const std::shared_ptr<ITlRandom>& GRandom() { return GlobalRandom(); }

void SetGRandomForTesting(std::shared_ptr<ITlRandom> generator) {
  GlobalRandom() = generator ? std::move(generator) : std::make_shared<TTlSystemRandom>();
}

// ---- TTlRandom ----

TTlRandom::TTlRandom() : FCipher(std::make_unique<TCipher_Blowfish>()), FBaseSeed(kBaseSeed) {
  // The cipher needs its key and IV before Randomize, which already encrypts the seed with it.
  FCipher->GenerateKey();
  FCipher->GenerateIV();
  TTlRandom::SetSize(0);
  TTlRandom::Randomize(TBytes{}, 0, -1);
}

TTlRandom::~TTlRandom() { FSeed32 = 0; }

void TTlRandom::SetSize(int32_t) { FStateBits = 32; }

void TTlRandom::Randomize(const TBytes& seed, int32_t offset, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(FRandomLock);
  if (count > 0 && !seed.empty()) {
    uint32_t s = 0;
    // Adds the bytes as little-endian 32-bit words, modulo 2^32: the seed 1, 2, 3, 4, 5 gives
    // 0x04030201 + 5 = 0x04030206.
    for (int32_t i = 0; i < count; ++i) s += uint32_t(seed[size_t(offset + i)]) << (8 * (i % 4));
    FSeed32 = s;
  } else if (count < 0) {
    // The byte count separates two reseeds within one millisecond if output was drawn between
    // them.
    FSeed32 = uint32_t(TickCount64() + FBytesProduced + 1);
  } else {
    // Also reached with a positive count and an empty seed.
    FSeed32 = FBaseSeed;
  }
  uint8_t bytes[4];
  PutUInt32LE(FSeed32, bytes);
  FCipher->CodeBuffer(bytes, 4);
  FSeed32 = GetUInt32LE(bytes);
}

void TTlRandom::Random(uint8_t* buffer, int32_t count) {
  if (count < 1) return;
  std::lock_guard<std::recursive_mutex> guard(FRandomLock);
  std::memset(buffer, 0, size_t(count));
  // The returned value is the state from which the next call goes on.
  FSeed32 = uint32_t(RndXORBuffer(int32_t(FSeed32), buffer, count));
  FBytesProduced += uint32_t(count);
  FCipher->CodeBuffer(buffer, count);
}

// ---- TTlRandomLFSR ----

TTlRandomLFSR::TTlRandomLFSR() {
  // The base constructor left FStateBits at 32, so this call builds the table and fills the pool
  // from the base seed; the next line reseeds from the clock.
  TTlRandomLFSR::SetSize(0);
  TTlRandomLFSR::Randomize(TBytes{}, 0, -1);
}

// Overwrites the pool while FCipher still exists, as the base class is destroyed later.
TTlRandomLFSR::~TTlRandomLFSR() { TTlRandomLFSR::Randomize(TBytes{}, 0, 0); }

void TTlRandomLFSR::SetSize(int32_t) {
  // A repeated call must not reach the Randomize below, which would reset the running register to
  // the base seed.
  if (FStateBits == 128) return;
  // The largest size not above 128 bits, searched from the end of the table.
  const TLfsrSize* entry = &kLfsrSizes[9];
  for (int i = 33; i >= 0; --i)
    if (kLfsrSizes[i].Bits <= 128) {
      entry = &kLfsrSizes[i];
      break;
    }
  FStateBits = 128;
  FLastIndex = 128 / 8 - 1;
  const uint8_t f = ReverseBits(entry->Feedback);
  // Each entry is the carry-less product of j and the reversed feedback 0xE1: entry 1 is 0xE1,
  // entry 2 is 0x1C2 and entry 3 their XOR, 0x123. A product has at most 15 bits, so it fits the
  // 16-bit entry.
  for (int j = 0; j < 256; ++j) {
    uint16_t v = 0;
    for (int bit = 7; bit >= 0; --bit) {
      v = uint16_t(v << 1);
      if (j & (1 << bit)) v ^= f;
    }
    FFeedbackTable[j] = v;
  }
  Randomize(TBytes{}, 0, 0);
}

void TTlRandomLFSR::Randomize(const TBytes& seed, int32_t offset, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(FRandomLock);
  FPosition = 0;
  if (count > 0 && !seed.empty()) {
    std::memset(FPool, 0, sizeof FPool);
    // Folds the seed into the first 16 bytes, the part Random steps through; seed bytes 16 apart
    // are added modulo 256.
    for (int32_t i = 0; i < count; ++i) FPool[i % 16] = uint8_t(FPool[i % 16] + seed[size_t(offset + i)]);
  } else if (count < 0) {
    RndXORBuffer(int32_t(uint32_t(TickCount64() + FBytesProduced + 1)), FPool, sizeof FPool);
  } else {
    std::memset(FPool, 0, sizeof FPool);
  }
  RndXORBuffer(int32_t(FBaseSeed), FPool, sizeof FPool);
  FCipher->CodeBuffer(FPool, sizeof FPool);
}

void TTlRandomLFSR::Random(uint8_t* buffer, int32_t count) {
  if (count < 1) return;
  std::lock_guard<std::recursive_mutex> guard(FRandomLock);
  int32_t i = FPosition;
  // Fills the buffer from its end. With FPool[0] = 3 at position 0, the output byte is 3, the
  // table gives 0x123, FPool[0] becomes 0x23 and FPool[15] is XORed with 1.
  for (int32_t k = count - 1; k >= 0; --k) {
    buffer[k] = FPool[i];
    const uint16_t w = FFeedbackTable[FPool[i]];
    FPool[i] = uint8_t(w);
    const int32_t prev = (i + FLastIndex) % (FLastIndex + 1);
    FPool[prev] ^= uint8_t(w >> 8);
    i = (i + 1) % (FLastIndex + 1);
  }
  // Lets the next call continue in the register where this one stopped.
  FPosition = i;
  FCipher->CodeBuffer(buffer, count);
  FBytesProduced += uint32_t(count);
}

}  // namespace orv
