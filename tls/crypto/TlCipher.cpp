/*
 * Implements the ciphers behind the common symmetric-algorithm base: AES with GCM, DES and triple
 * DES, RC4, ChaCha20-Poly1305 and Blowfish. Init expands the key into FContext, which the block
 * methods then read; AES and ChaCha20 choose between processor-specific and portable routines by
 * flags set in Init. For authenticated use, SetIV stores the nonce, PrepareAAD derives the
 * per-message values and absorbs the additional data, the GCM block methods encrypt and hash
 * together, and EmitAAD completes FTag. FIV carries the counter from one call to the next,
 * FFeedback the chaining block.
 */
#include "tls/crypto/TlCipher.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Set on x86-64 alone. Elsewhere the name stays undefined and the preprocessor reads it as 0 in
// #if ORV_X86, so the accelerated code drops out and the portable code after each test runs.
#define ORV_X86 1
#endif

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "tls/crypto/TlCpuSupport.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {

// dst is both operand and result. The callers use this to fold data into the GHASH accumulator,
// the final hash into the tag and key stream into the message.
inline void XorBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// n must lie in 1..31: for n = 0 the left shift would be by 32, which C++ leaves undefined for a
// 32-bit operand. The table builder below therefore handles the unrotated case itself.
inline uint32_t Ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// ======================= AES tables =======================

struct TAesTables {
  // S and Si are inverse to each other: Si[S[x]] = x. The last round of either direction reads
  // them directly because it has no column mixing, and the key schedule uses S.
  uint8_t S[256];
  uint8_t Si[256];
  // Te[0] joins the S-box with the column mixing: entry x holds the bytes 2s, s, s, 3s for s =
  // S[x]. Te[1..3] are the same words turned right by 8, 16 and 24 bits, for the other three rows.
  // Td does likewise for decryption, with Si and the factors 14, 9, 13, 11.
  uint32_t Te[4][256];
  uint32_t Td[4][256];
  // Round constants, placed in the top byte of the word. Ten suffice: a 128-bit key needs the
  // most, one for every fourth word from word 4 to word 40.
  uint32_t Rcon[10];

  // The S-box loop must finish before the table loop starts: Si is filled at the scattered
  // positions S[x], so an entry Si[x] can be relied on only once the whole S-box exists.
  TAesTables() {
    // The S-box: multiplicative inverse in GF(2^8) followed by the affine map.
    auto mul = [](uint8_t a, uint8_t b) {
      // Shift-and-add multiplication: p collects a for each set bit of b while a is doubled. When
      // doubling pushes out bit 7, 0x1b (x^8 = x^4 + x^3 + x + 1) is folded back in. For a = 0x80
      // and b = 2 the first pass adds nothing and turns a into 0x1b, the second adds it, so the
      // product is 0x1b.
      uint8_t p = 0;
      for (int i = 0; i < 8; ++i) {
        if (b & 1) p ^= a;
        const bool hi = a & 0x80;
        a = uint8_t(a << 1);
        if (hi) a ^= 0x1b;
        b >>= 1;
      }
      return p;
    };
    for (int x = 0; x < 256; ++x) {
      // 0 has no inverse and is mapped to 0, so S[0] becomes the bare constant 0x63. The
      // exhaustive search for the other inverses runs once, when the tables are built.
      uint8_t inv = 0;
      if (x != 0)
        for (int y = 1; y < 256; ++y)
          if (mul(uint8_t(x), uint8_t(y)) == 1) {
            inv = uint8_t(y);
            break;
          }
      // s is inv xored with its four left rotations and 0x63. For x = 1, inv = 1: 1 ^ 2 ^ 4 ^ 8 ^
      // 16 = 0x1f, and 0x1f ^ 0x63 = 0x7c.
      uint8_t s = inv;
      for (int r = 1; r <= 4; ++r) s ^= uint8_t((inv << r) | (inv >> (8 - r)));
      s ^= 0x63;
      S[x] = s;
      Si[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
      const uint8_t s = S[x];
      const uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
      const uint8_t si = Si[x];
      const uint32_t d = (uint32_t(mul(si, 14)) << 24) | (uint32_t(mul(si, 9)) << 16) | (uint32_t(mul(si, 13)) << 8) |
                         mul(si, 11);
      for (int t = 0; t < 4; ++t) {
        Te[t][x] = t == 0 ? e : Ror32(e, 8 * t);
        Td[t][x] = t == 0 ? d : Ror32(d, 8 * t);
      }
    }
    // Successive doublings from 1: 1, 2, 4 and so on to 0x80, then 0x1b and 0x36 through the
    // reduction in mul.
    uint8_t rc = 1;
    for (auto& r : Rcon) {
      r = uint32_t(rc) << 24;
      rc = mul(rc, 2);
    }
  }
};

// The function-local static is built on first use, and C++ makes other threads wait until that is
// done. Afterwards the tables are read without a lock, since nothing changes them.
const TAesTables& Aes() {
  static const TAesTables tables;
  return tables;
}

// Keeps the byte order of w. Where the key schedule needs a rotation as well, it rotates the word
// before the call.
inline uint32_t SubWord(const TAesTables& t, uint32_t w) {
  return (uint32_t(t.S[w >> 24]) << 24) | (uint32_t(t.S[(w >> 16) & 255]) << 16) |
         (uint32_t(t.S[(w >> 8) & 255]) << 8) | t.S[w & 255];
}

// Td already contains Si, so the bytes first go through S: Si[S[b]] = b cancels, and what remains
// of the lookup is the inverse column mixing alone. The decryption tables thus serve the round
// keys as well as the data.
inline uint32_t InvMixColumn(const TAesTables& t, uint32_t w) {
  return t.Td[0][t.S[w >> 24]] ^ t.Td[1][t.S[(w >> 16) & 255]] ^ t.Td[2][t.S[(w >> 8) & 255]] ^ t.Td[3][t.S[w & 255]];
}

// Round keys are kept as bytes in the standard's order, so both the table code and the
// AES-NI code read them directly: the encryption schedule at ctx, the equivalent inverse
// cipher's schedule (reversed, InvMixColumns on the inner keys) at ctx + 240.
void AesExpandKey(const TBytes& key, int rounds, uint8_t* ctx) {
  // ctx must hold 480 bytes: up to 15 round keys of 16 bytes fill the 240 bytes of one schedule.
  // With 10 rounds, 176 bytes of each half are written.
  const TAesTables& t = Aes();
  const int nk = int(key.size()) / 4;
  // 44, 52 or 60 words for 10, 12 or 14 rounds; w is sized for the largest.
  const int total = 4 * (rounds + 1);
  uint32_t w[60];
  // The key may have at most 32 bytes, or the copy would overrun this buffer. The buffer is wiped
  // as soon as the words are loaded.
  uint8_t temp[32] = {};
  std::memcpy(temp, key.data(), key.size());
  for (int i = 0; i < nk; ++i) w[i] = GetUInt32BE(temp + 4 * i);
  SecureZero(temp, sizeof temp);
  for (int i = nk; i < total; ++i) {
    uint32_t x = w[i - 1];
    // At multiples of nk the previous word is rotated, substituted and given a round constant;
    // keys of more than six words get an extra substitution halfway. With nk = 8, words 8, 16 and
    // 24 take the first branch and 12, 20 and 28 the second. In the other positions the previous
    // word enters unchanged.
    if (i % nk == 0)
      x = SubWord(t, (x << 8) | (x >> 24)) ^ t.Rcon[i / nk - 1];
    else if (nk > 6 && i % nk == 4)
      x = SubWord(t, x);
    w[i] = w[i - nk] ^ x;
  }
  for (int i = 0; i < total; ++i) PutUInt32BE(w[i], ctx + 4 * i);
  uint8_t* dec = ctx + 240;
  // Round r of the inverse schedule is round (rounds - r) of the forward one, so with 10 rounds
  // key 10 comes first and key 0 last. The inner keys are transformed because the decryption
  // rounds xor the key after the inverse column mixing; the first and last key meet no mixing and
  // stay as they are.
  for (int r = 0; r <= rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      uint32_t k = w[4 * (rounds - r) + c];
      if (r != 0 && r != rounds) k = InvMixColumn(t, k);
      PutUInt32BE(k, dec + 16 * r + 4 * c);
    }
  }
  SecureZero(w, sizeof w);
}

// Works on four big-endian column words. Taking the row bytes from s0, s1, s2, s3 in turn performs
// the row shift, so one lookup per byte covers substitution, row shift and column mixing. New
// columns go to t0..t3 first because each of them needs all four old ones.
void AesEncryptBlockPortable(const uint8_t* rk, int rounds, uint8_t* block) {
  const TAesTables& t = Aes();
  uint32_t s0 = GetUInt32BE(block) ^ GetUInt32BE(rk);
  uint32_t s1 = GetUInt32BE(block + 4) ^ GetUInt32BE(rk + 4);
  uint32_t s2 = GetUInt32BE(block + 8) ^ GetUInt32BE(rk + 8);
  uint32_t s3 = GetUInt32BE(block + 12) ^ GetUInt32BE(rk + 12);
  for (int r = 1; r < rounds; ++r) {
    const uint8_t* k = rk + 16 * r;
    const uint32_t t0 = t.Te[0][s0 >> 24] ^ t.Te[1][(s1 >> 16) & 255] ^ t.Te[2][(s2 >> 8) & 255] ^ t.Te[3][s3 & 255] ^
                        GetUInt32BE(k);
    const uint32_t t1 = t.Te[0][s1 >> 24] ^ t.Te[1][(s2 >> 16) & 255] ^ t.Te[2][(s3 >> 8) & 255] ^ t.Te[3][s0 & 255] ^
                        GetUInt32BE(k + 4);
    const uint32_t t2 = t.Te[0][s2 >> 24] ^ t.Te[1][(s3 >> 16) & 255] ^ t.Te[2][(s0 >> 8) & 255] ^ t.Te[3][s1 & 255] ^
                        GetUInt32BE(k + 8);
    const uint32_t t3 = t.Te[0][s3 >> 24] ^ t.Te[1][(s0 >> 16) & 255] ^ t.Te[2][(s1 >> 8) & 255] ^ t.Te[3][s2 & 255] ^
                        GetUInt32BE(k + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint8_t* k = rk + 16 * rounds;
  // The last round has no column mixing, so it takes plain S-box bytes and puts each one at its
  // own row.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t(t.S[a >> 24]) << 24) | (uint32_t(t.S[(b >> 16) & 255]) << 16) |
           (uint32_t(t.S[(c >> 8) & 255]) << 8) | t.S[d & 255];
  };
  PutUInt32BE(last(s0, s1, s2, s3) ^ GetUInt32BE(k), block);
  PutUInt32BE(last(s1, s2, s3, s0) ^ GetUInt32BE(k + 4), block + 4);
  PutUInt32BE(last(s2, s3, s0, s1) ^ GetUInt32BE(k + 8), block + 8);
  PutUInt32BE(last(s3, s0, s1, s2) ^ GetUInt32BE(k + 12), block + 12);
}

// Mirror of the encryption with the columns taken the other way round (s0, s3, s2, s1), which
// undoes the row shift. dk must be the inverse schedule that AesExpandKey writes at ctx + 240; the
// forward keys would give a wrong result.
void AesDecryptBlockPortable(const uint8_t* dk, int rounds, uint8_t* block) {
  const TAesTables& t = Aes();
  uint32_t s0 = GetUInt32BE(block) ^ GetUInt32BE(dk);
  uint32_t s1 = GetUInt32BE(block + 4) ^ GetUInt32BE(dk + 4);
  uint32_t s2 = GetUInt32BE(block + 8) ^ GetUInt32BE(dk + 8);
  uint32_t s3 = GetUInt32BE(block + 12) ^ GetUInt32BE(dk + 12);
  for (int r = 1; r < rounds; ++r) {
    const uint8_t* k = dk + 16 * r;
    const uint32_t t0 = t.Td[0][s0 >> 24] ^ t.Td[1][(s3 >> 16) & 255] ^ t.Td[2][(s2 >> 8) & 255] ^ t.Td[3][s1 & 255] ^
                        GetUInt32BE(k);
    const uint32_t t1 = t.Td[0][s1 >> 24] ^ t.Td[1][(s0 >> 16) & 255] ^ t.Td[2][(s3 >> 8) & 255] ^ t.Td[3][s2 & 255] ^
                        GetUInt32BE(k + 4);
    const uint32_t t2 = t.Td[0][s2 >> 24] ^ t.Td[1][(s1 >> 16) & 255] ^ t.Td[2][(s0 >> 8) & 255] ^ t.Td[3][s3 & 255] ^
                        GetUInt32BE(k + 8);
    const uint32_t t3 = t.Td[0][s3 >> 24] ^ t.Td[1][(s2 >> 16) & 255] ^ t.Td[2][(s1 >> 8) & 255] ^ t.Td[3][s0 & 255] ^
                        GetUInt32BE(k + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint8_t* k = dk + 16 * rounds;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t(t.Si[a >> 24]) << 24) | (uint32_t(t.Si[(b >> 16) & 255]) << 16) |
           (uint32_t(t.Si[(c >> 8) & 255]) << 8) | t.Si[d & 255];
  };
  PutUInt32BE(last(s0, s3, s2, s1) ^ GetUInt32BE(k), block);
  PutUInt32BE(last(s1, s0, s3, s2) ^ GetUInt32BE(k + 4), block + 4);
  PutUInt32BE(last(s2, s1, s0, s3) ^ GetUInt32BE(k + 8), block + 8);
  PutUInt32BE(last(s3, s2, s1, s0) ^ GetUInt32BE(k + 12), block + 12);
}

// The 15-byte big-endian increment of the counter block (byte 0 never changes).
inline void IncCounter16(uint8_t* iv) {
  // The carry moves on only while a byte wraps to 0: a tail of 00 ff becomes 01 00.
  for (int i = 15; i >= 1; --i)
    if (++iv[i] != 0) break;
}

// GCM's increment: the last 32 bits only, wrapping.
inline void IncCounter32(uint8_t* iv) { PutUInt32BE(GetUInt32BE(iv + 12) + 1, iv + 12); }

// ======================= GHASH, portable (4-bit tables) =======================

struct TU128 {
  // Hi holds the first eight bytes of a block and Lo the last eight, both read big-endian. In
  // GCM's bit order the top bit of Hi is the coefficient of x^0 and the lowest bit of Lo that of
  // x^127.
  uint64_t Hi = 0, Lo = 0;
};

inline TU128 LoadU128(const uint8_t* p) { return {GetUInt64BE(p), GetUInt64BE(p + 8)}; }
inline void StoreU128(const TU128& v, uint8_t* p) {
  PutUInt64BE(v.Hi, p);
  PutUInt64BE(v.Lo, p + 8);
}

// Multiplication by x in GCM's bit order: a right shift, reduced by x^128 + x^7 + x^2 + x + 1.
inline TU128 MulX(TU128 v) {
  // The bit shifted out is the coefficient of x^127, which becomes x^128 = x^7 + x^2 + x + 1. In
  // this bit order those four terms are the bits of 0xe1 at the top of Hi.
  const uint64_t carry = v.Lo & 1;
  v.Lo = (v.Lo >> 1) | (v.Hi << 63);
  v.Hi = (v.Hi >> 1) ^ (carry ? 0xe100000000000000ull : 0);
  return v;
}

// The reduction of the four bits that fall off a 4-bit shift.
struct TGhashReduction {
  uint64_t R[16];
  TGhashReduction() {
    for (uint64_t rem = 0; rem < 16; ++rem) {
      // rem sits in the lowest four bits of Lo. Four multiplications by x push it out and leave
      // its reduction in Hi alone, so one word per entry is enough. For rem = 8 the bit leaves on
      // the fourth step and gives 0xe100 in the top 16 bits; for rem = 1 it leaves on the first
      // and is shifted three more times, giving 0x1c20.
      TU128 v{0, rem};
      for (int i = 0; i < 4; ++i) v = MulX(v);
      R[rem] = v.Hi;
    }
  }
};

const TGhashReduction& GhashReduction() {
  static const TGhashReduction table;
  return table;
}

}  // namespace

// The GCM data of one cipher object. HTable and HPow hold multiples and powers of H, for the
// portable and the carry-less path, and depend on the key; Acc, J0, HasJ0 and AadBits belong to
// the current nonce or message.
struct TCipher_Rijndael::TGcmState {
  uint8_t Acc[16] = {};  // the GHASH accumulator in GCM's byte order
  uint8_t J0[16] = {};   // the counter block of the nonce last set
  TU128 HTable[16];      // H times every 4-bit value
  alignas(16) uint8_t HPow[8][16] = {};  // H^1..H^8, byte-reflected, for the carry-less path
  // False for a 12-byte nonce, whose counter block can be rebuilt from FIV; true when SetIV had to
  // hash the nonce and kept the result in J0.
  bool HasJ0 = false;
  // Length of the additional data in bits, noted by PrepareAAD for the length block that EmitAAD
  // hashes last.
  uint64_t AadBits = 0;

  ~TGcmState() {
    SecureZero(Acc, sizeof Acc);
    SecureZero(HTable, sizeof HTable);
    SecureZero(HPow, sizeof HPow);
    SecureZero(J0, sizeof J0);
  }
};

namespace {

// The top bit of a nibble is the lowest power of x, so table[8] is H itself and entries 4, 2 and 1
// are H times x, x^2 and x^3. The other entries are sums: table[5] = table[4] ^ table[1], and
// later table[13] = table[8] ^ table[5].
void GhashTableInit(TU128* table, const uint8_t* h) {
  table[0] = {};
  table[8] = LoadU128(h);
  for (int i = 4; i > 0; i >>= 1) table[i] = MulX(table[2 * i]);
  for (int i = 2; i < 16; i <<= 1)
    for (int j = 1; j < i; ++j) table[i + j] = {table[i].Hi ^ table[j].Hi, table[i].Lo ^ table[j].Lo};
}

// acc := acc * H, nibble by nibble from the last byte to the first.
void GhashMulPortable(uint8_t* acc, const TU128* table) {
  // Horner's rule: the low nibble of the last byte holds the highest powers and comes first, and z
  // is multiplied by x^4 before each nibble is added. The four bits lost in that shift are saved
  // in rem beforehand, and their reduction is xored back through R. acc is replaced after the loop
  // because its nibbles are read throughout.
  const uint64_t* R = GhashReduction().R;
  TU128 z{};
  for (int i = 15; i >= 0; --i) {
    for (int half = 0; half < 2; ++half) {
      const uint8_t nibble = half == 0 ? (acc[i] & 15) : (acc[i] >> 4);
      const uint64_t rem = z.Lo & 15;
      z.Lo = (z.Lo >> 4) | (z.Hi << 60);
      z.Hi = (z.Hi >> 4) ^ R[rem];
      z.Hi ^= table[nibble].Hi;
      z.Lo ^= table[nibble].Lo;
    }
  }
  StoreU128(z, acc);
}

#if ORV_X86

// ======================= AES-NI and PCLMULQDQ =======================

#define ORV_AESNI __attribute__((target("aes,pclmul,sse4.1,ssse3")))

// The target attribute lets these functions use the AES, carry-less and SSE4.1 instructions while
// the rest is built for the plain processor. A caller must therefore have checked the processor
// first, which the cipher's methods do through FUseAESNI and FUseCLMUL. The unaligned load and
// store put no alignment demand on the buffers.
ORV_AESNI inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
ORV_AESNI inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A schedule loaded once per bulk call. There is room for 15 keys: the initial one and the 14
// rounds of a 256-bit key.
struct TAesKeys {
  __m128i K[15];
  int Rounds;
};

ORV_AESNI inline void LoadKeys(TAesKeys& keys, const uint8_t* rk, int rounds) {
  keys.Rounds = rounds;
  for (int r = 0; r <= rounds; ++r) keys.K[r] = Load(rk + 16 * r);
}

// AESENC does the substitution, row shift, column mixing and key xor of one round; AESENCLAST
// leaves out the column mixing. The keys are loaded as stored because the schedule is kept in byte
// order.
ORV_AESNI inline __m128i AesEnc1(const TAesKeys& k, __m128i b) {
  b = _mm_xor_si128(b, k.K[0]);
  for (int r = 1; r < k.Rounds; ++r) b = _mm_aesenc_si128(b, k.K[r]);
  return _mm_aesenclast_si128(b, k.K[k.Rounds]);
}

// AESDEC applies the inverse column mixing before it xors the key, so k must hold the inverse
// schedule with its transformed inner keys. The index still runs upwards, since that schedule is
// already reversed.
ORV_AESNI inline __m128i AesDec1(const TAesKeys& k, __m128i b) {
  b = _mm_xor_si128(b, k.K[0]);
  for (int r = 1; r < k.Rounds; ++r) b = _mm_aesdec_si128(b, k.K[r]);
  return _mm_aesdeclast_si128(b, k.K[k.Rounds]);
}

// Eight blocks at once keep the AES unit busy; the loops are unrolled so that the blocks
// stay in registers.
ORV_AESNI inline void AesEnc8(const TAesKeys& k, __m128i* b) {
  __m128i b0 = _mm_xor_si128(b[0], k.K[0]), b1 = _mm_xor_si128(b[1], k.K[0]);
  __m128i b2 = _mm_xor_si128(b[2], k.K[0]), b3 = _mm_xor_si128(b[3], k.K[0]);
  __m128i b4 = _mm_xor_si128(b[4], k.K[0]), b5 = _mm_xor_si128(b[5], k.K[0]);
  __m128i b6 = _mm_xor_si128(b[6], k.K[0]), b7 = _mm_xor_si128(b[7], k.K[0]);
  for (int r = 1; r < k.Rounds; ++r) {
    const __m128i key = k.K[r];
    b0 = _mm_aesenc_si128(b0, key), b1 = _mm_aesenc_si128(b1, key);
    b2 = _mm_aesenc_si128(b2, key), b3 = _mm_aesenc_si128(b3, key);
    b4 = _mm_aesenc_si128(b4, key), b5 = _mm_aesenc_si128(b5, key);
    b6 = _mm_aesenc_si128(b6, key), b7 = _mm_aesenc_si128(b7, key);
  }
  const __m128i last = k.K[k.Rounds];
  b[0] = _mm_aesenclast_si128(b0, last), b[1] = _mm_aesenclast_si128(b1, last);
  b[2] = _mm_aesenclast_si128(b2, last), b[3] = _mm_aesenclast_si128(b3, last);
  b[4] = _mm_aesenclast_si128(b4, last), b[5] = _mm_aesenclast_si128(b5, last);
  b[6] = _mm_aesenclast_si128(b6, last), b[7] = _mm_aesenclast_si128(b7, last);
}

// The eight-block form of AesDec1; k must hold the inverse schedule here too.
ORV_AESNI inline void AesDec8(const TAesKeys& k, __m128i* b) {
  __m128i b0 = _mm_xor_si128(b[0], k.K[0]), b1 = _mm_xor_si128(b[1], k.K[0]);
  __m128i b2 = _mm_xor_si128(b[2], k.K[0]), b3 = _mm_xor_si128(b[3], k.K[0]);
  __m128i b4 = _mm_xor_si128(b[4], k.K[0]), b5 = _mm_xor_si128(b[5], k.K[0]);
  __m128i b6 = _mm_xor_si128(b[6], k.K[0]), b7 = _mm_xor_si128(b[7], k.K[0]);
  for (int r = 1; r < k.Rounds; ++r) {
    const __m128i key = k.K[r];
    b0 = _mm_aesdec_si128(b0, key), b1 = _mm_aesdec_si128(b1, key);
    b2 = _mm_aesdec_si128(b2, key), b3 = _mm_aesdec_si128(b3, key);
    b4 = _mm_aesdec_si128(b4, key), b5 = _mm_aesdec_si128(b5, key);
    b6 = _mm_aesdec_si128(b6, key), b7 = _mm_aesdec_si128(b7, key);
  }
  const __m128i last = k.K[k.Rounds];
  b[0] = _mm_aesdeclast_si128(b0, last), b[1] = _mm_aesdeclast_si128(b1, last);
  b[2] = _mm_aesdeclast_si128(b2, last), b[3] = _mm_aesdeclast_si128(b3, last);
  b[4] = _mm_aesdeclast_si128(b4, last), b[5] = _mm_aesdeclast_si128(b5, last);
  b[6] = _mm_aesdeclast_si128(b6, last), b[7] = _mm_aesdeclast_si128(b7, last);
}

// Converts between GCM's byte order and the reflected order the carry-less code works in. Applied
// twice it restores the input, so the same call serves on the way in and out.
ORV_AESNI inline __m128i ByteReverse(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The unreduced 256-bit carry-less product of two byte-reflected field elements.
ORV_AESNI inline void ClMul(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  // Four 64 x 64 bit products: the low hex digit of the selector picks the half of a, the high
  // digit the half of b. The two mixed products start 64 bits up, so their sum is split over lo
  // and hi.
  const __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
  const __m128i t1 = _mm_clmulepi64_si128(a, b, 0x10);
  const __m128i t2 = _mm_clmulepi64_si128(a, b, 0x01);
  const __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
  const __m128i mid = _mm_xor_si128(t1, t2);
  lo = _mm_xor_si128(t0, _mm_slli_si128(mid, 8));
  hi = _mm_xor_si128(t3, _mm_srli_si128(mid, 8));
}

// Reduces a 256-bit product of byte-reflected operands to the byte-reflected result:
// the product is shifted left by one bit (the reflection loses one) and folded by the
// field polynomial.
ORV_AESNI inline __m128i GfReduce(__m128i lo, __m128i hi) {
  // SSE has no 128-bit shift by a single bit, so the 32-bit lanes are shifted separately and their
  // top bits moved up one lane. The top bit of lo passes through carryOut into the lowest bit of
  // hi.
  __m128i c1 = _mm_srli_epi32(lo, 31);
  __m128i c2 = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  const __m128i carryOut = _mm_srli_si128(c1, 12);
  c2 = _mm_slli_si128(c2, 4);
  c1 = _mm_slli_si128(c1, 4);
  lo = _mm_or_si128(lo, c1);
  hi = _mm_or_si128(_mm_or_si128(hi, c2), carryOut);

  // First folding phase. 31, 30 and 25 are 32 minus the exponents 1, 2 and 7 of the polynomial:
  // these shifts collect the bits that the right shifts by 1, 2 and 7 below push out of a lane.
  // One lane of them enters the top of lo before the second phase; the other three wait in d.
  __m128i a = _mm_slli_epi32(lo, 31);
  __m128i b = _mm_slli_epi32(lo, 30);
  __m128i c = _mm_slli_epi32(lo, 25);
  a = _mm_xor_si128(_mm_xor_si128(a, b), c);
  const __m128i d = _mm_srli_si128(a, 4);
  a = _mm_slli_si128(a, 12);
  lo = _mm_xor_si128(lo, a);
  // Second phase: lo, its shifts by 1, 2 and 7 and the bits kept in d together form the reduced
  // lower half, which is then added to hi.
  __m128i e = _mm_srli_epi32(lo, 1);
  e = _mm_xor_si128(e, _mm_srli_epi32(lo, 2));
  e = _mm_xor_si128(e, _mm_srli_epi32(lo, 7));
  e = _mm_xor_si128(e, d);
  lo = _mm_xor_si128(lo, e);
  return _mm_xor_si128(hi, lo);
}

ORV_AESNI inline __m128i GfMul(__m128i a, __m128i b) {
  __m128i lo, hi;
  ClMul(a, b, lo, hi);
  return GfReduce(lo, hi);
}

// hpow[i] becomes H^(i+1) in reflected form, so H^8 ends up at index 7. GhashClMul relies on that
// order.
ORV_AESNI void GhashInitClMul(uint8_t (*hpow)[16], const uint8_t* h) {
  const __m128i h1 = ByteReverse(Load(h));
  __m128i p = h1;
  Store(hpow[0], h1);
  for (int i = 1; i < 8; ++i) {
    p = GfMul(p, h1);
    Store(hpow[i], p);
  }
}

// acc := ((acc + X1) H^n + X2 H^(n-1) + ... + Xn H) for n = 8 blocks at a time, then one by one.
ORV_AESNI void GhashClMul(uint8_t* accBytes, const uint8_t (*hpow)[16], const uint8_t* data, size_t blocks) {
  // The accumulator stays reflected while the loops run and is converted back on exit, so Acc has
  // the same byte order as after the portable code.
  __m128i acc = ByteReverse(Load(accBytes));
  __m128i h[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) h[i] = Load(hpow[i]);
  for (; blocks >= 8; blocks -= 8, data += 128) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
#pragma GCC unroll 8
    // Block i is multiplied by H^(8-i); the accumulator joins block 0, which takes the highest
    // power. The products are summed unreduced, and because the reduction is linear over xor, one
    // GfReduce gives the same result as eight.
    for (int i = 0; i < 8; ++i) {
      __m128i x = ByteReverse(Load(data + 16 * i));
      if (i == 0) x = _mm_xor_si128(x, acc);
      __m128i l, u;
      ClMul(x, h[7 - i], l, u);
      lo = _mm_xor_si128(lo, l);
      hi = _mm_xor_si128(hi, u);
    }
    acc = GfReduce(lo, hi);
  }
  // The 0 to 7 blocks left over take a full multiplication by H and a reduction each.
  for (; blocks > 0; --blocks, data += 16) acc = GfMul(_mm_xor_si128(acc, ByteReverse(Load(data))), h[0]);
  Store(accBytes, ByteReverse(acc));
}

// For a single block the round keys are read straight from the schedule, without the TAesKeys copy
// that the bulk functions make.
ORV_AESNI void AesNiEncryptBlock(const uint8_t* rk, int rounds, uint8_t* block) {
  __m128i b = _mm_xor_si128(Load(block), Load(rk));
  for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, Load(rk + 16 * r));
  Store(block, _mm_aesenclast_si128(b, Load(rk + 16 * rounds)));
}

ORV_AESNI void AesNiDecryptBlock(const uint8_t* dk, int rounds, uint8_t* block) {
  __m128i b = _mm_xor_si128(Load(block), Load(dk));
  for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, Load(dk + 16 * r));
  Store(block, _mm_aesdeclast_si128(b, Load(dk + 16 * rounds)));
}

// rk must match the direction: the forward schedule for encryption, the inverse one for
// decryption. Blocks do not depend on each other in this mode, so they go eight at a time and the
// remaining 0 to 7 singly, in place.
ORV_AESNI void AesNiEcb(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, bool decrypt) {
  TAesKeys k;
  LoadKeys(k, rk, rounds);
  for (; blocks >= 8; blocks -= 8, data += 128) {
    __m128i b[8];
    for (int i = 0; i < 8; ++i) b[i] = Load(data + 16 * i);
    decrypt ? AesDec8(k, b) : AesEnc8(k, b);
    for (int i = 0; i < 8; ++i) Store(data + 16 * i, b[i]);
  }
  for (; blocks > 0; --blocks, data += 16) Store(data, decrypt ? AesDec1(k, Load(data)) : AesEnc1(k, Load(data)));
}

// Each input block is xored with the ciphertext before it, so no block can start until its
// predecessor is finished and AesEnc8 cannot be used. The last ciphertext goes back to feedback so
// that the next call continues the chain; with 0 blocks feedback keeps its value.
ORV_AESNI void AesNiCbcEncrypt(const uint8_t* rk, int rounds, uint8_t* feedback, uint8_t* data, size_t blocks) {
  TAesKeys k;
  LoadKeys(k, rk, rounds);
  __m128i chain = Load(feedback);
  for (; blocks > 0; --blocks, data += 16) {
    chain = AesEnc1(k, _mm_xor_si128(Load(data), chain));
    Store(data, chain);
  }
  Store(feedback, chain);
}

ORV_AESNI void AesNiCbcDecrypt(const uint8_t* dk, int rounds, uint8_t* feedback, uint8_t* data, size_t blocks) {
  TAesKeys k;
  LoadKeys(k, dk, rounds);
  __m128i chain = Load(feedback);
  for (; blocks >= 8; blocks -= 8, data += 128) {
    // c keeps the ciphertext, because the stores below overwrite the data in place while block i
    // still needs ciphertext i - 1 and the next batch needs the last one.
    __m128i c[8], b[8];
    for (int i = 0; i < 8; ++i) b[i] = c[i] = Load(data + 16 * i);
    AesDec8(k, b);
    Store(data, _mm_xor_si128(b[0], chain));
    for (int i = 1; i < 8; ++i) Store(data + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
    chain = c[7];
  }
  for (; blocks > 0; --blocks, data += 16) {
    const __m128i c = Load(data);
    Store(data, _mm_xor_si128(AesDec1(k, c), chain));
    chain = c;
  }
  Store(feedback, chain);
}

// Key stream of the counter mode: each block encrypts the counter block and then advances
// it (CTR), or advances its last 32 bits first (GCM). Counter blocks are built in registers
// from the last 32 bits; a CTR batch that would carry out of them goes block by block.
ORV_AESNI void AesNiCounter(const uint8_t* rk, int rounds, uint8_t* iv, uint8_t* data, size_t blocks, bool incFirst) {
  TAesKeys k;
  LoadKeys(k, rk, rounds);
  while (blocks > 0) {
    const size_t n = blocks >= 8 ? 8 : blocks;
    const uint32_t low = GetUInt32BE(iv + 12);
    // A batch leaves low + 8 in iv, so in CTR that value must not wrap either. With low =
    // 0xFFFFFFF8 the eight counters still fit, but the sum 0x100000000 is above the limit; the
    // blocks go singly and IncCounter16 carries into byte 11. GCM wraps at 32 bits by definition
    // and needs no such test.
    const bool carries = !incFirst && uint64_t(low) + n > 0xFFFFFFFFull;
    if (n == 8 && !carries) {
      const __m128i base = Load(iv);
      // Lane 3 is bytes 12 to 15 of the block, and the byte swap makes the number big-endian
      // there. For low = 5 the eight blocks carry 5 to 12 in CTR and 6 to 13 in GCM.
      __m128i b[8];
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i)
        b[i] = _mm_insert_epi32(base, int(__builtin_bswap32(low + uint32_t(i) + (incFirst ? 1u : 0u))), 3);
      AesEnc8(k, b);
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) Store(data + 16 * i, _mm_xor_si128(Load(data + 16 * i), b[i]));
      // In CTR this is the next unused counter, in GCM the last one used, the same as the
      // block-by-block path leaves in iv.
      PutUInt32BE(low + 8, iv + 12);
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (incFirst) IncCounter32(iv);
        const __m128i block = AesEnc1(k, Load(iv));
        if (!incFirst) IncCounter16(iv);
        Store(data + 16 * i, _mm_xor_si128(Load(data + 16 * i), block));
      }
    }
    data += 16 * n;
    blocks -= n;
  }
}

#endif  // ORV_X86

}  // namespace

// ======================= TCipher_Rijndael =======================

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(GetContext()) {}

// Defined here, where TGcmState is a complete type; the owning pointer FGcm could not delete an
// incomplete one.
TCipher_Rijndael::~TCipher_Rijndael() = default;

// Keys up to 16 bytes use 10 rounds, up to 24 bytes 12 and longer ones 14. The schedule and the
// flags are written between InitBegin and InitEnd, so they are complete when InitEnd gets the IV.
void TCipher_Rijndael::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  FRounds = key.size() <= 16 ? 10 : key.size() <= 24 ? 12 : 14;
  const TCpuFeatures cpu = UsableCpuFeatures();
  FUseAESNI = cpu.AESNI;
  // The carry-less functions are built for AES and PCLMULQDQ together, so both features are
  // required.
  FUseCLMUL = cpu.AESNI && cpu.PCLMUL;
  AesExpandKey(key, FRounds, FContext);
  InitEnd(iv);
}

// GCM counts in the last 32 bits and wraps there, leaving the nonce bytes alone; other modes take
// the increment of the base class. AesNiCounter makes the same distinction through incFirst.
void TCipher_Rijndael::IncBlockCounter() {
  if (FMode == TCipherMode::cmGCM)
    IncCounter32(FIV);
  else
    TSymmetricAlgorithm::IncBlockCounter();
}

// index counts 32-bit words, hence the factor 4. One call handles one 16-byte block and ignores
// the third argument. InitAEAD and PrepareAAD also use it to encrypt single blocks outside the
// mode's own processing.
void TCipher_Rijndael::Encode(uint8_t* data, int32_t index, int32_t) {
#if ORV_X86
  if (FUseAESNI) return AesNiEncryptBlock(FContext, FRounds, data + 4 * index);
#endif
  AesEncryptBlockPortable(FContext, FRounds, data + 4 * index);
}

// Reads FContext from byte 240 on, where AesExpandKey put the inverse schedule; both the AES-NI
// and the portable routine expect that form.
void TCipher_Rijndael::Decode(uint8_t* data, int32_t index, int32_t) {
#if ORV_X86
  if (FUseAESNI) return AesNiDecryptBlock(FContext + 240, FRounds, data + 4 * index);
#endif
  AesDecryptBlockPortable(FContext + 240, FRounds, data + 4 * index);
}

// The bulk methods from here to CTRBlocks share one pattern: with AES-NI a single call treats the
// whole run, otherwise the base class version takes over.
void TCipher_Rijndael::EncodeECBBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) return AesNiEcb(FContext, FRounds, data, blocks, false);
#endif
  TSymmetricAlgorithm::EncodeECBBlocks(data, blocks);
}

void TCipher_Rijndael::DecodeECBBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) return AesNiEcb(FContext + 240, FRounds, data, blocks, true);
#endif
  TSymmetricAlgorithm::DecodeECBBlocks(data, blocks);
}

// The AES-NI routine reads FFeedback and leaves the last ciphertext block in it, so a message can
// be split over several calls at block borders.
void TCipher_Rijndael::EncodeCBCBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) return AesNiCbcEncrypt(FContext, FRounds, FFeedback, data, blocks);
#endif
  TSymmetricAlgorithm::EncodeCBCBlocks(data, blocks);
}

void TCipher_Rijndael::DecodeCBCBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) return AesNiCbcDecrypt(FContext + 240, FRounds, FFeedback, data, blocks);
#endif
  TSymmetricAlgorithm::DecodeCBCBlocks(data, blocks);
}

// The final argument false selects the CTR order, encrypt the counter and then advance it, so FIV
// is left at the next unused counter block.
void TCipher_Rijndael::CTRBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) return AesNiCounter(FContext, FRounds, FIV, data, blocks, false);
#endif
  TSymmetricAlgorithm::CTRBlocks(data, blocks);
}

// Adds blocks to the running hash: xor into Acc, then multiply by H. Either path leaves Acc in the
// same form, so the steps of a message can follow one another. data must consist of whole 16-byte
// blocks; padding is up to the callers.
void TCipher_Rijndael::GHashBlocks(const uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseCLMUL) return GhashClMul(FGcm->Acc, FGcm->HPow, data, blocks);
#endif
  for (size_t b = 0; b < blocks; ++b) {
    XorBytes(FGcm->Acc, data + 16 * b, 16);
    GhashMulPortable(FGcm->Acc, FGcm->HTable);
  }
}

void TCipher_Rijndael::GCMEncodeBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) {
    // Batches of 64 blocks keep the ciphertext in the cache for the hash that follows.
    while (blocks > 0) {
      const size_t n = blocks > 64 ? 64 : blocks;
      // The hash covers the ciphertext, so encryption comes first. The argument true advances the
      // counter before use, because FIV starts at the block whose encryption PrepareAAD reserves
      // for the tag.
      AesNiCounter(FContext, FRounds, FIV, data, n, true);
      GHashBlocks(data, n);
      data += 16 * n;
      blocks -= n;
    }
    return;
  }
#endif
  TSymmetricAlgorithm::GCMEncodeBlocks(data, blocks);
}

void TCipher_Rijndael::GCMDecodeBlocks(uint8_t* data, size_t blocks) {
#if ORV_X86
  if (FUseAESNI) {
    while (blocks > 0) {
      const size_t n = blocks > 64 ? 64 : blocks;
      // The reverse of the encryption order: the ciphertext must be hashed before the counter pass
      // overwrites it with plaintext.
      GHashBlocks(data, n);
      AesNiCounter(FContext, FRounds, FIV, data, n, true);
      data += 16 * n;
      blocks -= n;
    }
    return;
  }
#endif
  TSymmetricAlgorithm::GCMDecodeBlocks(data, blocks);
}

// H is the encryption of the zero block, so the key schedule must be in place; without it the
// method throws. The tables depend on the key alone and outlive single messages, while PrepareAAD
// clears the accumulator for each one. The local copy of H is wiped once the tables are built.
void TCipher_Rijndael::InitAEAD() {
  if (!FInitialized) throw Exception(Format(SNotInitialized, {ClassName()}));
  if (!FGcm) FGcm = std::make_unique<TGcmState>();
  uint8_t h[16] = {};
  Encode(h, 0, 0);
  GhashTableInit(FGcm->HTable, h);
#if ORV_X86
  // Without carry-less support HPow is not filled in; GHashBlocks then works from HTable.
  if (FUseCLMUL) GhashInitClMul(FGcm->HPow, h);
#endif
  SecureZero(h, sizeof h);
  std::memset(FGcm->Acc, 0, 16);
  FGcm->HasJ0 = false;
}

// Outside GCM the IV must have 1 to 16 bytes and is passed to the base class. In GCM 12 bytes are
// used directly and any other positive length is hashed down to 16 bytes.
void TCipher_Rijndael::SetIV(const uint8_t* buf, int32_t offset, int32_t count) {
  if (FMode != TCipherMode::cmGCM) {
    if (count <= 0 || count > 16) throw Exception(std::string(SInvalidInitializationVector));
    TSymmetricAlgorithm::SetIV(buf, offset, count);
    return;
  }
  // GCM accepts any non-empty nonce, as GCM itself does.
  if (count <= 0) throw Exception(std::string(SInvalidInitializationVector));
  // Hashing a nonce needs H, so the tables are created on first use; InitAEAD throws if no key has
  // been set.
  if (!FGcm) InitAEAD();
  const uint8_t* nonce = buf + offset;
  if (count == 12) {
    // The counter block is nonce || 1. The GCM increment touches only the last 4 bytes of FIV, so
    // the 12 nonce bytes survive a message and PrepareAAD can rebuild the start without J0.
    std::memcpy(FIV, nonce, 12);
    PutUInt32BE(1, FIV + 12);
    FGcm->HasJ0 = false;
  } else {
    // J0 = GHASH(nonce || zero padding || 64-bit zero || 64-bit bit length of the nonce).
    std::memset(FGcm->Acc, 0, 16);
    // The fresh zeroed block supplies the padding of a short last part. A nonce of 20 bytes gives
    // a full block, a block of 4 bytes and 12 zeros, and then the length block with the value 160.
    for (int32_t pos = 0; pos < count; pos += 16) {
      uint8_t block[16] = {};
      std::memcpy(block, nonce + pos, size_t(std::min(16, count - pos)));
      GHashBlocks(block, 1);
    }
    uint8_t lengths[16] = {};
    PutUInt64BE(uint64_t(count) * 8, lengths + 8);
    GHashBlocks(lengths, 1);
    std::memcpy(FIV, FGcm->Acc, 16);
    // Kept because the last 4 bytes of a derived counter block are no fixed value: once FIV has
    // advanced, its start could not be recovered from it.
    std::memcpy(FGcm->J0, FGcm->Acc, 16);
    FGcm->HasJ0 = true;
  }
  std::memcpy(FFeedback, FIV, 16);
}

// Starts a message. The counter returns to its first block, whose encryption goes into FTag as the
// mask for the final hash, so message blocks begin at the next counter value. Then the accumulator
// is cleared and the additional data hashed, a partial tail through CalcAAD. EmitAAD relies on the
// FTag and AadBits left here.
void TCipher_Rijndael::PrepareAAD() {
  if (!FGcm) InitAEAD();
  // A 12-byte nonce starts from nonce || 00000001; another length from its derived J0.
  if (FGcm->HasJ0)
    std::memcpy(FIV, FGcm->J0, 16);
  else
    PutUInt32BE(1, FIV + 12);
  std::memcpy(FTag, FIV, 16);
  Encode(FTag, 0, 0);
  std::memset(FGcm->Acc, 0, 16);
  FGcm->AadBits = uint64_t(FAAD.size()) * 8;
  const size_t whole = FAAD.size() / 16;
  GHashBlocks(FAAD.data(), whole);
  if (FAAD.size() % 16 != 0) CalcAAD(FAAD.data() + whole * 16, int32_t(FAAD.size() % 16));
}

// Hashes a single block padded with zeros. Of a count above 16 only the first 16 bytes would enter
// the hash, which is why PrepareAAD sends the whole blocks through GHashBlocks and only the tail
// here.
void TCipher_Rijndael::CalcAAD(const uint8_t* data, int32_t count) {
  uint8_t block[16] = {};
  std::memcpy(block, data, size_t(std::min(count, 16)));
  GHashBlocks(block, 1);
}

// Closes the hash with the bit lengths of the additional data and the message and xors it onto the
// mask that PrepareAAD left in FTag. It must run once per message, after the last block; a second
// call would xor into the finished tag.
void TCipher_Rijndael::EmitAAD(int32_t messageLength) {
  uint8_t lengths[16] = {};
  PutUInt64BE(FGcm->AadBits, lengths);
  // The length is widened to 64 bits before the multiplication, so the bit count is not cut off:
  // 0x20000000 bytes give 0x100000000 bits.
  PutUInt64BE(uint64_t(uint32_t(messageLength)) * 8, lengths + 8);
  GHashBlocks(lengths, 1);
  XorBytes(FTag, FGcm->Acc, 16);
}

// ======================= DES =======================

namespace {

// Each box is stored row by row, 4 rows of 16 columns; TDesTables computes row and column from the
// six input bits.
constexpr uint8_t kDesS[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}};

// In kIP, kP, kPC1 and kPC2 entry i names the source of output bit i + 1, counted from 1 at the
// most significant end. kIP[0] = 58 moves input bit 58 to the first place.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotations of the key halves before each round key is taken. They add up to 28, the width of
// a half, so after 16 rounds both halves are back where they began.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bit n (1-based, 1 = most significant) of a width-bit value.
inline uint64_t Bit(uint64_t v, int n, int width) { return (v >> (width - n)) & 1; }

// Does the bit-by-bit work once, at construction. DesF then needs eight lookups per round and
// Permute eight per permutation, while Bit remains in use for the key schedule.
struct TDesTables {
  uint32_t SP[8][64];  // each S-box followed by the P permutation
  // The initial and final permutations as byte-indexed tables (shift-and-mask lookups).
  uint64_t IP[8][256];
  uint64_t FP[8][256];

  TDesTables() {
    for (int box = 0; box < 8; ++box)
      for (int v = 0; v < 64; ++v) {
        // The outer two of the six bits select the row, the middle four the column. For v = 33
        // (binary 100001) row = 3 and col = 0, so box 0 yields its entry 48, which is 15.
        const int row = ((v >> 4) & 2) | (v & 1);
        const int col = (v >> 1) & 15;
        const uint32_t s = kDesS[box][row * 16 + col];
        // Box 0 fills the top four bits of the word and box 7 the lowest four. The outputs of
        // different boxes therefore share no bit, before P or after it, and DesF can combine them
        // with xor.
        const uint32_t placed = s << (28 - 4 * box);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i) p |= uint32_t(Bit(placed, kP[i], 32)) << (31 - i);
        SP[box][v] = p;
      }
    uint8_t fp[64];
    // The final permutation is the inverse of kIP and is derived from it: kIP[0] = 58 makes fp[57]
    // = 1.
    for (int i = 0; i < 64; ++i) fp[kIP[i] - 1] = uint8_t(i + 1);
    for (int byte = 0; byte < 8; ++byte)
      for (int v = 0; v < 256; ++v) {
        // One input byte at its place in the block, with the other bits zero. A permutation moves
        // each bit independently, so Permute gets the full result as the OR of eight such partial
        // ones.
        const uint64_t in = uint64_t(v) << (56 - 8 * byte);
        uint64_t ip = 0, f = 0;
        for (int i = 0; i < 64; ++i) {
          ip |= Bit(in, kIP[i], 64) << (63 - i);
          f |= Bit(in, fp[i], 64) << (63 - i);
        }
        IP[byte][v] = ip;
        FP[byte][v] = f;
      }
  }
};

const TDesTables& Des() {
  static const TDesTables tables;
  return tables;
}

inline uint64_t Permute(const uint64_t (*table)[256], uint64_t v) {
  uint64_t out = 0;
  for (int byte = 0; byte < 8; ++byte) out |= table[byte][(v >> (56 - 8 * byte)) & 255];
  return out;
}

// 16 round keys, each as eight 6-bit chunks (one byte each).
void DesSchedule(const uint8_t* key, uint8_t* encrypt, uint8_t* decrypt) {
  // kPC1 picks 56 of the 64 bits and leaves out the lowest bit of each key byte, so those bits
  // have no influence on the schedule.
  const uint64_t k = GetUInt64BE(key);
  uint64_t cd = 0;
  for (int i = 0; i < 56; ++i) cd |= Bit(k, kPC1[i], 64) << (55 - i);
  // The upper and lower 28 bits. They are rotated separately inside 32-bit words, so the mask has
  // to remove what moves past bit 27.
  uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF;
  uint32_t d = uint32_t(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t joined = (uint64_t(c) << 28) | d;
    uint64_t sub = 0;
    for (int i = 0; i < 48; ++i) sub |= Bit(joined, kPC2[i], 56) << (47 - i);
    for (int chunk = 0; chunk < 8; ++chunk) {
      // Six bits at a time, the top chunk first, to match boxes 0 to 7 in DesF. The same chunk
      // goes to the mirrored round of decrypt, so round 0 lands in slot 15: DES decrypts with the
      // encryption routine and the reversed key order.
      const uint8_t v = uint8_t((sub >> (42 - 6 * chunk)) & 63);
      encrypt[8 * round + chunk] = v;
      decrypt[8 * (15 - round) + chunk] = v;
    }
  }
}

inline uint32_t DesF(uint32_t r, const uint8_t* k) {
  // The expansion from 32 to 48 bits is done by overlapping 6-bit windows: neighbours share two
  // bits, and the first and last window wrap around the ends of r. Each window is xored with its
  // key chunk and looked up in a table that already includes the permutation P.
  const auto& sp = Des().SP;
  return sp[0][(((r & 1) << 5) | (r >> 27)) ^ k[0]] ^ sp[1][((r >> 23) & 63) ^ k[1]] ^
         sp[2][((r >> 19) & 63) ^ k[2]] ^ sp[3][((r >> 15) & 63) ^ k[3]] ^ sp[4][((r >> 11) & 63) ^ k[4]] ^
         sp[5][((r >> 7) & 63) ^ k[5]] ^ sp[6][((r >> 3) & 63) ^ k[6]] ^
         sp[7][(((r & 31) << 1) | (r >> 31)) ^ k[7]];
}

// Encrypts or decrypts one 8-byte block in place, depending on which of the two schedules from
// DesSchedule is passed.
void DesBlock(const uint8_t* schedule, uint8_t* block) {
  const TDesTables& t = Des();
  const uint64_t v = Permute(t.IP, GetUInt64BE(block));
  uint32_t l = uint32_t(v >> 32), r = uint32_t(v);
  for (int round = 0; round < 16; ++round) {
    const uint32_t next = l ^ DesF(r, schedule + 8 * round);
    l = r;
    r = next;
  }
  // The halves go in as r, l, which undoes the exchange made in the last round. Without this the
  // routine would not reverse itself when run with the reversed round keys.
  PutUInt64BE(Permute(t.FP, (uint64_t(r) << 32) | l), block);
}

}  // namespace

// DesSchedule reads eight key bytes. The encryption schedule takes the first 128 bytes of FContext
// (16 rounds of 8 chunks) and the decryption schedule the next 128.
void TCipher_1DES::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  DesSchedule(key.data(), FContext, FContext + 128);
  InitEnd(iv);
}

void TCipher_1DES::Encode(uint8_t* data, int32_t index, int32_t) { DesBlock(FContext, data + 4 * index); }

void TCipher_1DES::Decode(uint8_t* data, int32_t index, int32_t) { DesBlock(FContext + 128, data + 4 * index); }

// Context: encryption K1, decryption K2, encryption K3, then decryption K3, encryption K2,
// decryption K1 (128 bytes each).
void TCipher_3DES::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  const uint8_t* k1 = key.data();
  const uint8_t* k2 = key.data() + 8;
  // A 16-byte key has just two parts, and the first one serves again as K3.
  const uint8_t* k3 = key.size() == 24 ? key.data() + 16 : k1;
  DesSchedule(k1, FContext, FContext + 640);
  // For K2 the offsets are crossed: the middle step runs against the direction of the other two,
  // so its decryption schedule belongs to Encode (offset 128) and its encryption schedule to
  // Decode (offset 512).
  DesSchedule(k2, FContext + 512, FContext + 128);
  DesSchedule(k3, FContext + 256, FContext + 384);
  InitEnd(iv);
}

// Encrypts with K1, decrypts with K2 and encrypts with K3. With three equal keys the first two
// steps cancel and the result is that of single DES.
void TCipher_3DES::Encode(uint8_t* data, int32_t index, int32_t) {
  uint8_t* block = data + 4 * index;
  DesBlock(FContext, block);
  DesBlock(FContext + 128, block);
  DesBlock(FContext + 256, block);
}

// Undoes the three steps of Encode in reverse order, using the second 384 bytes of the context.
void TCipher_3DES::Decode(uint8_t* data, int32_t index, int32_t) {
  uint8_t* block = data + 4 * index;
  DesBlock(FContext + 384, block);
  DesBlock(FContext + 512, block);
  DesBlock(FContext + 640, block);
}

// ======================= RC4 =======================

void TCipher_RC4::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  uint8_t* s = FContext;
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  uint8_t j = 0;
  // The key repeats until it has covered 256 steps. It must not be empty, since its size is the
  // divisor here.
  for (int i = 0; i < 256; ++i) {
    j = uint8_t(j + s[i] + key[size_t(i) % key.size()]);
    std::swap(s[i], s[j]);
  }
  // A copy of the freshly keyed permutation. Done restores it, so that the next message starts at
  // the first key-stream byte without another Init.
  std::memcpy(FContext + 256, s, 256);
  FI = FJ = FSavedI = FSavedJ = 0;
  // A stream cipher has no IV to encrypt: keep the key stream untouched.
  InitEnd(iv ? iv : FIV);
}

// Xors key stream into the data and carries the permutation and both indices forward, so
// consecutive calls continue one stream. A positive count is a number of bytes; otherwise
// FBlockSize bytes are processed. The uint8_t arithmetic supplies the reduction modulo 256.
void TCipher_RC4::Encode(uint8_t* data, int32_t index, int32_t count) {
  uint8_t* p = data + 4 * index;
  const int32_t n = count > 0 ? count : FBlockSize;
  uint8_t* s = FContext;
  uint8_t i = FI, j = FJ;
  for (int32_t k = 0; k < n; ++k) {
    i = uint8_t(i + 1);
    const uint8_t si = s[i];
    j = uint8_t(j + si);
    // Both entries are held in locals, so the exchange also works when i and j are equal, and the
    // index of the output byte can be formed after it.
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    p[k] ^= s[uint8_t(si + sj)];
  }
  FI = i, FJ = j;
}

// A stream has no block structure, so the whole run goes out in one call. Zero blocks must be
// caught here, because Encode takes a count of 0 to mean one block.
void TCipher_RC4::EncodeECBBlocks(uint8_t* data, size_t blocks) {
  if (blocks > 0) Encode(data, 0, int32_t(blocks * size_t(FBlockSize)));
}

// The base class finishes first; then the permutation and the indices go back to what Init saved.
void TCipher_RC4::Done() {
  TSymmetricAlgorithm::Done();
  std::memcpy(FContext, FContext + 256, 256);
  FI = FSavedI, FJ = FSavedJ;
}

// ======================= ChaCha20-Poly1305 =======================

namespace {

inline uint32_t Rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One quarter round. The arguments are expanded several times and assigned to, so they must be
// plain variables or array elements without side effects.
#define ORV_QR(a, b, c, d)    \
  a += b, d = Rol32(d ^ a, 16); \
  c += d, b = Rol32(b ^ c, 12); \
  a += b, d = Rol32(d ^ a, 8);  \
  c += d, b = Rol32(b ^ c, 7)

// One 64-byte key-stream block from the state words.
void ChachaBlock(const uint32_t* state, uint8_t* out) {
  // The rounds run on a copy because the input words are added back at the end; without that
  // addition the rounds could be run backwards to the key. state itself is not changed, so
  // advancing the counter is up to the caller.
  uint32_t x[16];
  std::memcpy(x, state, sizeof x);
  // Ten passes of two rounds make the 20 rounds: four quarter rounds on the columns, then four on
  // the diagonals.
  for (int i = 0; i < 10; ++i) {
    ORV_QR(x[0], x[4], x[8], x[12]);
    ORV_QR(x[1], x[5], x[9], x[13]);
    ORV_QR(x[2], x[6], x[10], x[14]);
    ORV_QR(x[3], x[7], x[11], x[15]);
    ORV_QR(x[0], x[5], x[10], x[15]);
    ORV_QR(x[1], x[6], x[11], x[12]);
    ORV_QR(x[2], x[7], x[8], x[13]);
    ORV_QR(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) PutUInt32LE(x[i] + state[i], out + 4 * i);
  SecureZero(x, sizeof x);
}

// memcpy allows any alignment and keeps to the aliasing rules, which a cast of the pointer would
// not.
inline uint64_t Load64LE(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // the supported processors are little-endian
}

// h := (h + block + hibit * 2^128) * r mod 2^130 - 5 for each 16-byte block, with h in
// two 64-bit words and a small third, and r in two words (s1 = r1 + r1/4 folds the
// reduction 2^130 = 5 into the products).
void PolyBlocks(uint64_t* h, const uint64_t* r, const uint8_t* data, size_t blocks, uint64_t hibit) {
  using u128 = unsigned __int128;
  const uint64_t r0 = r[0], r1 = r[1];
  // PrepareAAD clears the two lowest bits of r1, so r1 >> 2 is exact and s1 = 5 * r1 / 4. The
  // product h1 * r1 has weight 2^128; taking a quarter of r1 raises the weight to 2^130, which
  // counts as 5.
  const uint64_t s1 = r1 + (r1 >> 2);
  uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
  for (; blocks > 0; --blocks, data += 16) {
    const u128 sum0 = u128(h0) + Load64LE(data);
    h0 = uint64_t(sum0);
    const u128 sum1 = u128(h1) + Load64LE(data + 8) + uint64_t(sum0 >> 64);
    h1 = uint64_t(sum1);
    // hibit is the 1 that Poly1305 sets above the 16 bytes of a block; its weight 2^128 is bit 0
    // of h2. The callers here pass 1 for padded blocks too, since this AEAD fills them up with
    // zeros to full length.
    h2 += uint64_t(sum1 >> 64) + hibit;
    const u128 d0 = u128(h0) * r0 + u128(h1) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2 * s1);
    // h2 holds only a few bits and the clamped words of r are below 2^60, so h2 * r0 and h2 * s1
    // fit in 64 bits. d1 needs the old h2, so this line has to come after it.
    h2 *= r0;
    h0 = uint64_t(d0);
    d1 += d0 >> 64;
    h1 = uint64_t(d1);
    h2 += uint64_t(d1 >> 64);
    // Partial reduction: the bits from 2^130 up come back multiplied by 5.
    const uint64_t c = (h2 >> 2) + (h2 & ~uint64_t(3));
    h2 &= 3;
    const u128 t0 = u128(h0) + c;
    h0 = uint64_t(t0);
    const u128 t1 = u128(h1) + uint64_t(t0 >> 64);
    h1 = uint64_t(t1);
    h2 += uint64_t(t1 >> 64);
  }
  h[0] = h0, h[1] = h1, h[2] = h2;
}

// Four blocks at a time: h := (h + m1) r^4 + m2 r^3 + m3 r^2 + m4 r, which breaks the
// chain of dependent multiplications. Limbs of 44, 44 and 42 bits; a product's parts
// that pass 2^130 come back multiplied by 5 (by 20 for the 4-bit offset of the limbs).
struct TPoly44 {
  uint64_t L[3];
};

constexpr uint64_t kMask44 = 0xfffffffffffull;
constexpr uint64_t kMask42 = 0x3ffffffffffull;

using u128 = unsigned __int128;

// Adds a * b to d without carrying. The limbs have about 44 bits and the factors times 20 stay
// below 49, so sums of several products remain far from the 128-bit limit.
inline void Mul44Acc(const uint64_t* a, const TPoly44& b, u128* d) {
  // Limb 1 times limb 2 has weight 2^(44 + 88) = 2^132 = 4 * 2^130, which counts as 4 * 5 = 20
  // modulo 2^130 - 5.
  const uint64_t s1 = b.L[1] * 20, s2 = b.L[2] * 20;
  d[0] += u128(a[0]) * b.L[0] + u128(a[1]) * s2 + u128(a[2]) * s1;
  d[1] += u128(a[0]) * b.L[1] + u128(a[1]) * b.L[0] + u128(a[2]) * s2;
  d[2] += u128(a[0]) * b.L[2] + u128(a[1]) * b.L[1] + u128(a[2]) * b.L[0];
}

// Passes the excess of each limb to the next one; what leaves the 42-bit top limb has weight 2^130
// and returns to limb 0 times 5. The last carry may leave limb 1 slightly above 44 bits, which the
// multiplication and PolyFinish both allow for.
inline void Carry44(const u128* d, uint64_t* out) {
  uint64_t c = uint64_t(d[0] >> 44);
  out[0] = uint64_t(d[0]) & kMask44;
  const u128 d1 = d[1] + c;
  c = uint64_t(d1 >> 44);
  out[1] = uint64_t(d1) & kMask44;
  const u128 d2 = d[2] + c;
  c = uint64_t(d2 >> 42);
  out[2] = uint64_t(d2) & kMask42;
  out[0] += c * 5;
  c = out[0] >> 44;
  out[0] &= kMask44;
  out[1] += c;
}

// Cuts the number at bits 44 and 88: limb 0 takes 44 bits of lo, limb 1 the other 20 and the
// lowest 24 of hi, limb 2 the remaining 40 of hi with top above them.
TPoly44 To44(uint64_t lo, uint64_t hi, uint64_t top) {
  return {{lo & kMask44, ((lo >> 44) | (hi << 20)) & kMask44, (hi >> 24) | (top << 40)}};
}

// Multiplies and carries in one go, for the powers of r that PrepareAAD computes.
TPoly44 PolyMul44(const TPoly44& a, const TPoly44& b) {
  u128 d[3] = {0, 0, 0};
  Mul44Acc(a.L, b, d);
  TPoly44 out;
  Carry44(d, out.L);
  return out;
}

// A power of r with its limbs times 20 ready.
struct TPolyKey {
  // PrepareAAD writes four of these into FRPowers, for r to r^4. S1 and S2 are R1 and R2 times 20,
  // so they must be updated together with them.
  uint64_t R0, R1, R2, S1, S2;
};

// Mul44Acc with the multiples of 20 read from the key instead of computed for each product.
inline void MulKeyAcc(uint64_t a0, uint64_t a1, uint64_t a2, const TPolyKey& k, u128& d0, u128& d1, u128& d2) {
  d0 += u128(a0) * k.R0 + u128(a1) * k.S2 + u128(a2) * k.S1;
  d1 += u128(a0) * k.R1 + u128(a1) * k.R0 + u128(a2) * k.S2;
  d2 += u128(a0) * k.R2 + u128(a1) * k.R1 + u128(a2) * k.R0;
}

// The running state of the four-block form.
struct TPolyState {
  // Acc is the hash in 44-bit limbs between PolyStart and PolyFinish. Keys is borrowed: it points
  // into the FRPowers of the cipher object, which must outlive this state.
  TPoly44 Acc;
  const TPolyKey* Keys;
};

// One 64-byte group.
inline __attribute__((always_inline)) void PolyGroup(TPolyState& st, const uint8_t* data) {
  // The top limb starts at bit 88, so its bit 40 is 2^128, the 1 set above each 16-byte block.
  const uint64_t hibit = uint64_t(1) << 40;
  u128 d0 = 0, d1 = 0, d2 = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint64_t t0 = Load64LE(data + 16 * i), t1 = Load64LE(data + 16 * i + 8);
    uint64_t m0 = t0 & kMask44, m1 = ((t0 >> 44) | (t1 << 20)) & kMask44, m2 = (t1 >> 24) | hibit;
    // The accumulator joins the first block, which takes the highest power, Keys[3] = r^4; the
    // fourth takes Keys[0] = r. The four products are summed first and carried once, which equals
    // four steps of PolyBlocks modulo 2^130 - 5.
    if (i == 0) m0 += st.Acc.L[0], m1 += st.Acc.L[1], m2 += st.Acc.L[2];
    MulKeyAcc(m0, m1, m2, st.Keys[3 - i], d0, d1, d2);
  }
  const u128 d[3] = {d0, d1, d2};
  Carry44(d, st.Acc.L);
}

// Continues from the words PolyBlocks left in h, so additional data hashed there and message
// groups hashed by PolyGroup form one hash.
TPolyState PolyStart(const uint64_t* h, const TPolyKey* keys) { return {To44(h[0], h[1], h[2]), keys}; }

// Back to two 64-bit words and the bits from 2^128 up.
void PolyFinish(const TPolyState& st, uint64_t* h) {
  // Limb 1 may be wider than 44 bits, so the parts are added and not merely joined by OR. A sum
  // smaller than low shows a carry out of bit 127, which goes to h[2] along with the bits of limb
  // 2 from 40 up.
  const u128 low = u128(st.Acc.L[0]) + (u128(st.Acc.L[1]) << 44);
  const u128 high = u128(st.Acc.L[2] & ((uint64_t(1) << 40) - 1)) << 88;
  const u128 sum = low + high;
  h[0] = uint64_t(sum);
  h[1] = uint64_t(sum >> 64);
  h[2] = (st.Acc.L[2] >> 40) + (sum < low ? 1 : 0);
}

#if ORV_X86

#define ORV_AVX2 __attribute__((target("avx2")))

// AVX2 has no 32-bit rotate instruction, so a rotation is put together from two shifts.
ORV_AVX2 inline __m256i Rot(__m256i v, int n) {
  return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
}

// Eight key-stream blocks with the counters counter+1 .. counter+8 (32-bit wrap), XORed
// into 512 bytes of data. With poly set, the 512 bytes at polyData are authenticated during
// the rounds (read before the data is written, so polyData may be data itself).
#define ORV_QR8(a, b, c, d)                                                  \
  x[a] = _mm256_add_epi32(x[a], x[b]);                                        \
  x[d] = ORV_ROT16(_mm256_xor_si256(x[d], x[a]));            \
  x[c] = _mm256_add_epi32(x[c], x[d]);                                        \
  x[b] = ORV_ROT12(_mm256_xor_si256(x[b], x[c]));                               \
  x[a] = _mm256_add_epi32(x[a], x[b]);                                        \
  x[d] = ORV_ROT8(_mm256_xor_si256(x[d], x[a]));             \
  x[c] = _mm256_add_epi32(x[c], x[d]);                                        \
  x[b] = ORV_ROT7(_mm256_xor_si256(x[b], x[c]))

// The body of the eight-block function, shared by the AVX2 and the AVX-512VL builds.
#define ORV_CHACHA8_BODY \
  __m256i x[16]; \
  const __m256i counters = _mm256_add_epi32(_mm256_set1_epi32(int(counter)), _mm256_set_epi32(8, 7, 6, 5, 4, 3, 2, 1)); \
_Pragma("GCC unroll 16") \
  for (int i = 0; i < 16; ++i) x[i] = i == 12 ? counters : _mm256_set1_epi32(int(state[i])); \
_Pragma("GCC unroll 2") \
  for (int round = 0; round < 10; ++round) { \
    ORV_QR8(0, 4, 8, 12); \
    ORV_QR8(1, 5, 9, 13); \
    ORV_QR8(2, 6, 10, 14); \
    ORV_QR8(3, 7, 11, 15); \
    ORV_QR8(0, 5, 10, 15); \
    ORV_QR8(1, 6, 11, 12); \
    ORV_QR8(2, 7, 8, 13); \
    ORV_QR8(3, 4, 9, 14); \
    /* The authenticator's scalar work runs beside the vector rounds. */ \
    if (poly && round < 8) PolyGroup(*poly, polyData + 64 * round); \
  } \
  /* The input words again, from memory rather than from registers kept through the rounds. */ \
_Pragma("GCC unroll 16") \
  for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], i == 12 ? counters : _mm256_set1_epi32(int(state[i]))); \
  /* Transpose: lane b of x[i] is word i of block b. */ \
_Pragma("GCC unroll 2") \
  for (int half = 0; half < 2; ++half) { \
    __m256i* a = x + 8 * half; \
    const __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]); \
    const __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]); \
    const __m256i t4 = _mm256_unpacklo_epi32(a[4], a[5]), t5 = _mm256_unpackhi_epi32(a[4], a[5]); \
    const __m256i t6 = _mm256_unpacklo_epi32(a[6], a[7]), t7 = _mm256_unpackhi_epi32(a[6], a[7]); \
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2); \
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3); \
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6); \
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7); \
    const __m256i blocks[8] = { \
        _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20), \
        _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20), \
        _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31), \
        _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)}; \
_Pragma("GCC unroll 8") \
    for (int b = 0; b < 8; ++b) { \
      auto* p = reinterpret_cast<__m256i*>(data + 64 * b + 32 * half); \
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), blocks[b])); \
    } \
  }

// Rotations by 16 and 8 bits move whole bytes, so one shuffle does the work of two shifts and an
// OR. Those by 12 and 7 have to go through Rot.
#define ORV_ROT16(v) _mm256_shuffle_epi8(v, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, \
                                                             13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2))
#define ORV_ROT8(v) _mm256_shuffle_epi8(v, _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, \
                                                            14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3))
#define ORV_ROT12(v) Rot(v, 12)
#define ORV_ROT7(v) Rot(v, 7)
// ORV_CHACHA8_BODY uses the ORV_ROT macros, which the preprocessor looks up where the body is
// expanded. They must be defined before this function and removed after it, so that the AVX-512
// build can define its own. With poly null nothing is hashed and polyData is not read.
ORV_AVX2 void Chacha8BlocksAvx2(const uint32_t* state, uint32_t counter, uint8_t* data, TPolyState* poly,
                                const uint8_t* polyData) {
  ORV_CHACHA8_BODY
}
#undef ORV_ROT16
#undef ORV_ROT8
#undef ORV_ROT12
#undef ORV_ROT7

// With AVX-512VL the rotations are single instructions and 32 registers hold the state.
#define ORV_ROT16(v) _mm256_rol_epi32(v, 16)
#define ORV_ROT8(v) _mm256_rol_epi32(v, 8)
#define ORV_ROT12(v) _mm256_rol_epi32(v, 12)
#define ORV_ROT7(v) _mm256_rol_epi32(v, 7)
// The same body with other rotations, so the results equal those of the AVX2 build. It needs a
// processor with AVX-512F and VL; KeyStream decides that by FUseAVX512.
__attribute__((target("avx2,avx512f,avx512vl"))) void Chacha8BlocksAvx512(const uint32_t* state, uint32_t counter,
                                                                           uint8_t* data, TPolyState* poly,
                                                                           const uint8_t* polyData) {
  ORV_CHACHA8_BODY
}
#undef ORV_ROT16
#undef ORV_ROT8
#undef ORV_ROT12
#undef ORV_ROT7
#undef ORV_QR8
#undef ORV_CHACHA8_BODY

#endif  // ORV_X86

}  // namespace

TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(GetContext()) {}

// Wipes the one-time key r with its powers, the mask s and the running hash.
TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() {
  SecureZero(FRPowers, sizeof FRPowers);
  SecureZero(FH, sizeof FH);
  SecureZero(FR, sizeof FR);
  SecureZero(FS, sizeof FS);
}

// FIV serves as the complete 64-byte ChaCha20 state: bytes 0 to 15 hold the constant, 16 to 47 the
// key, 48 to 51 the block counter and 52 to 63 the nonce. SetIV, IncBlockCounter and KeyStream
// rely on these offsets. The key must supply 32 bytes, since that many are copied.
void TCipher_Chacha20Poly1305::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  FUseAVX2 = UsableCpuFeatures().AVX2;
  FUseAVX512 = UsableCpuFeatures().AVX512VL;
  static constexpr char kSigma[] = "expand 32-byte k";
  for (int i = 0; i < 4; ++i) PutUInt32LE(GetUInt32LE(reinterpret_cast<const uint8_t*>(kSigma) + 4 * i), FIV + 4 * i);
  std::memcpy(FIV + 16, key.data(), 32);
  std::memcpy(FContext, FIV, 64);
  // The state is the IV block: keep it as it is (counter and nonce zero until SetIV).
  InitEnd(FIV);
  (void)iv;
}

// Uses the first 12 bytes of a longer buffer and throws for fewer. The counter goes back to 0, the
// block from which PrepareAAD takes the Poly1305 key, and FFeedback gets a copy of the whole
// state.
void TCipher_Chacha20Poly1305::SetIV(const uint8_t* buf, int32_t offset, int32_t count) {
  if (count < 12) throw Exception(std::string(SInvalidInitializationVector));
  PutUInt32LE(0, FIV + 48);
  std::memcpy(FIV + 52, buf + offset, 12);
  std::memcpy(FFeedback, FIV, 64);
}

// The counter is one little-endian 32-bit word; when it wraps, the nonce beside it stays
// unchanged.
void TCipher_Chacha20Poly1305::IncBlockCounter() { PutUInt32LE(GetUInt32LE(FIV + 48) + 1, FIV + 48); }

// Unlike the block ciphers here, this replaces a 64-byte state with its key-stream block and does
// not encrypt message data. PrepareAAD applies it to a copy of FIV, as FIV itself must keep the
// state.
void TCipher_Chacha20Poly1305::Encode(uint8_t* data, int32_t index, int32_t) {
  uint8_t* block = data + 4 * index;
  uint32_t state[16];
  for (int i = 0; i < 16; ++i) state[i] = GetUInt32LE(block + 4 * i);
  ChachaBlock(state, block);
  SecureZero(state, sizeof state);
}

// Encrypts or decrypts whole 64-byte blocks and hashes their ciphertext in the same pass. The hash
// and the counter are loaded at the start and written back to FH and FIV at the end, so calls can
// follow one another. PrepareAAD must have run before, since it sets up FH and the powers of r.
void TCipher_Chacha20Poly1305::KeyStream(uint8_t* data, size_t blocks, TCodeDirection direction) {
  uint32_t state[16];
  for (int i = 0; i < 16; ++i) state[i] = GetUInt32LE(FIV + 4 * i);
  TPolyState poly = PolyStart(FH, reinterpret_cast<const TPolyKey*>(FRPowers));
  const bool encrypting = direction == TCodeDirection::Encrypt;
#if ORV_X86
  if (FUseAVX512 || FUseAVX2) {
    // Encryption authenticates each batch of ciphertext during the next batch's rounds;
    // decryption authenticates a batch during its own rounds, before it is overwritten.
    const uint8_t* pending = nullptr;
    for (; blocks >= 8; blocks -= 8, data += 512) {
      TPolyState* withPoly = encrypting ? (pending ? &poly : nullptr) : &poly;
      const uint8_t* polyData = encrypting ? pending : data;
      if (FUseAVX512)
        Chacha8BlocksAvx512(state, state[12], data, withPoly, polyData);
      else
        Chacha8BlocksAvx2(state, state[12], data, withPoly, polyData);
      // The batch used state[12] + 1 to state[12] + 8. Adding 8 leaves state[12] at the last
      // counter used, which is also what the single-block loop below expects.
      state[12] += 8;
      pending = data;
    }
    // The last encrypted batch is not yet hashed, and that must happen before the single blocks
    // below add theirs, since the hash depends on the order. With 16 blocks, the first batch is
    // hashed during the second and the second one here.
    if (encrypting && pending)
      for (int g = 0; g < 8; ++g) PolyGroup(poly, pending + 64 * g);
  }
#endif
  uint8_t stream[64];
  for (; blocks > 0; --blocks, data += 64) {
    // Decryption hashes before the xor and encryption after it, so in both directions the bytes
    // hashed are ciphertext.
    if (!encrypting) PolyGroup(poly, data);
    ++state[12];
    ChachaBlock(state, stream);
    XorBytes(data, stream, 64);
    if (encrypting) PolyGroup(poly, data);
  }
  PolyFinish(poly, FH);
  PutUInt32LE(state[12], FIV + 48);
  SecureZero(stream, sizeof stream);
  SecureZero(state, sizeof state);
}

// The base class's GCM entry points also carry this AEAD; here a block means 64 bytes, not 16.
void TCipher_Chacha20Poly1305::GCMEncodeBlocks(uint8_t* data, size_t blocks) {
  KeyStream(data, blocks, TCodeDirection::Encrypt);
}

void TCipher_Chacha20Poly1305::GCMDecodeBlocks(uint8_t* data, size_t blocks) {
  KeyStream(data, blocks, TCodeDirection::Decrypt);
}

// Starts a message. Key-stream block 0 is spent on the one-time Poly1305 key: its first 16 bytes
// give r, the next 16 give s, and the rest is dropped. The counter stays at 0, so KeyStream begins
// the message with block 1. The hash is then cleared and the additional data absorbed.
void TCipher_Chacha20Poly1305::PrepareAAD() {
  PutUInt32LE(0, FIV + 48);
  uint8_t block0[64];
  std::memcpy(block0, FIV, 64);
  Encode(block0, 0, 0);
  // r clamped as the RFC prescribes; r and s as two 64-bit words each.
  const uint64_t t0 = uint64_t(GetUInt32LE(block0)) | (uint64_t(GetUInt32LE(block0 + 4)) << 32);
  const uint64_t t1 = uint64_t(GetUInt32LE(block0 + 8)) | (uint64_t(GetUInt32LE(block0 + 12)) << 32);
  FR[0] = t0 & 0x0ffffffc0fffffffull;
  FR[1] = t1 & 0x0ffffffc0ffffffcull;
  // FRPowers is viewed as four TPolyKey entries here and in KeyStream; the assertion keeps the two
  // sizes in step.
  static_assert(sizeof(FRPowers) == 4 * sizeof(TPolyKey));
  auto* keys = reinterpret_cast<TPolyKey*>(FRPowers);
  const TPoly44 r = To44(FR[0], FR[1], 0);
  TPoly44 power = r;
  // keys[i] holds r^(i+1), so PolyGroup finds r^4 at index 3. The powers belong to the r of this
  // message and are rebuilt whenever r changes.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) power = PolyMul44(power, r);
    keys[i] = {power.L[0], power.L[1], power.L[2], power.L[1] * 20, power.L[2] * 20};
  }
  FS[0] = uint64_t(GetUInt32LE(block0 + 16)) | (uint64_t(GetUInt32LE(block0 + 20)) << 32);
  FS[1] = uint64_t(GetUInt32LE(block0 + 24)) | (uint64_t(GetUInt32LE(block0 + 28)) << 32);
  SecureZero(block0, sizeof block0);
  FH[0] = FH[1] = FH[2] = 0;
  const size_t whole = FAAD.size() / 16;
  PolyBlocks(FH, FR, FAAD.data(), whole, 1);
  if (FAAD.size() % 16 != 0) CalcAAD(FAAD.data() + whole * 16, int32_t(FAAD.size() % 16));
}

// A last part shorter than 16 bytes is padded with zeros and hashed like a full block. A count of
// 20 gives one whole block and one of 4 bytes and 12 zeros.
void TCipher_Chacha20Poly1305::CalcAAD(const uint8_t* data, int32_t count) {
  const size_t whole = size_t(count) / 16;
  PolyBlocks(FH, FR, data, whole, 1);
  if (count % 16 != 0) {
    uint8_t padded[16] = {};
    std::memcpy(padded, data + whole * 16, size_t(count % 16));
    PolyBlocks(FH, FR, padded, 1, 1);
  }
}

// Appends the lengths of the additional data and the message, in bytes and little-endian, where
// GCM uses bits and big-endian. Then it reduces the hash, adds s and writes the sum to FTag, which
// is overwritten and not xored as in the AES version.
void TCipher_Chacha20Poly1305::EmitAAD(int32_t messageLength) {
  uint8_t lengths[16];
  const uint64_t aad = FAAD.size();
  const uint64_t msg = uint64_t(uint32_t(messageLength));
  for (int i = 0; i < 8; ++i) {
    lengths[i] = uint8_t(aad >> (8 * i));
    lengths[8 + i] = uint8_t(msg >> (8 * i));
  }
  PolyBlocks(FH, FR, lengths, 1, 1);
  // Full reduction modulo 2^130 - 5, selected without branches, then + s modulo 2^128.
  using u128 = unsigned __int128;
  uint64_t h0 = FH[0], h1 = FH[1], h2 = FH[2];
  // Folds the bits from 2^130 up once more, so that at most one subtraction of the modulus
  // remains.
  const uint64_t c = (h2 >> 2) * 5;
  h2 &= 3;
  u128 t = u128(h0) + c;
  h0 = uint64_t(t);
  t = u128(h1) + uint64_t(t >> 64);
  h1 = uint64_t(t);
  h2 += uint64_t(t >> 64);
  // g = h + 5 reaches 2^130 just when h is at least 2^130 - 5, and this shows in the bits of g2
  // from 2 up. The low words of g are then h minus the modulus: for h = 2^130 - 5, g is 2^130 and
  // both words are 0.
  t = u128(h0) + 5;
  const uint64_t g0 = uint64_t(t);
  t = u128(h1) + uint64_t(t >> 64);
  const uint64_t g1 = uint64_t(t);
  const uint64_t g2 = h2 + uint64_t(t >> 64);
  const uint64_t useG = uint64_t(0) - (g2 >> 2);  // all ones when h >= 2^130 - 5
  h0 = (h0 & ~useG) | (g0 & useG);
  h1 = (h1 & ~useG) | (g1 & useG);
  // The sum is taken modulo 2^128, so h2 no longer counts and the carry out of the second word is
  // dropped.
  t = u128(h0) + FS[0];
  const uint64_t out0 = uint64_t(t);
  const uint64_t out1 = h1 + FS[1] + uint64_t(t >> 64);
  for (int i = 0; i < 8; ++i) {
    FTag[i] = uint8_t(out0 >> (8 * i));
    FTag[8 + i] = uint8_t(out1 >> (8 * i));
  }
}

// ======================= Blowfish =======================

namespace {

// Starting values of the subkeys. Init copies this table and the boxes below into the context and
// mixes the key into the copy, so the constants serve any number of cipher objects.
constexpr uint32_t kBlowfishP[18] = {
    0x243f6a88u, 0x85a308d3u, 0x13198a2eu, 0x03707344u, 0xa4093822u, 0x299f31d0u,
    0x082efa98u, 0xec4e6c89u, 0x452821e6u, 0x38d01377u, 0xbe5466cfu, 0x34e90c6cu,
    0xc0ac29b7u, 0xc97c50ddu, 0x3f84d5b5u, 0xb5470917u, 0x9216d5d9u, 0x8979fb1bu};
constexpr uint32_t kBlowfishS[4][256] = {
    {
        0xd1310ba6u, 0x98dfb5acu, 0x2ffd72dbu, 0xd01adfb7u, 0xb8e1afedu, 0x6a267e96u,
        0xba7c9045u, 0xf12c7f99u, 0x24a19947u, 0xb3916cf7u, 0x0801f2e2u, 0x858efc16u,
        0x636920d8u, 0x71574e69u, 0xa458fea3u, 0xf4933d7eu, 0x0d95748fu, 0x728eb658u,
        0x718bcd58u, 0x82154aeeu, 0x7b54a41du, 0xc25a59b5u, 0x9c30d539u, 0x2af26013u,
        0xc5d1b023u, 0x286085f0u, 0xca417918u, 0xb8db38efu, 0x8e79dcb0u, 0x603a180eu,
        0x6c9e0e8bu, 0xb01e8a3eu, 0xd71577c1u, 0xbd314b27u, 0x78af2fdau, 0x55605c60u,
        0xe65525f3u, 0xaa55ab94u, 0x57489862u, 0x63e81440u, 0x55ca396au, 0x2aab10b6u,
        0xb4cc5c34u, 0x1141e8ceu, 0xa15486afu, 0x7c72e993u, 0xb3ee1411u, 0x636fbc2au,
        0x2ba9c55du, 0x741831f6u, 0xce5c3e16u, 0x9b87931eu, 0xafd6ba33u, 0x6c24cf5cu,
        0x7a325381u, 0x28958677u, 0x3b8f4898u, 0x6b4bb9afu, 0xc4bfe81bu, 0x66282193u,
        0x61d809ccu, 0xfb21a991u, 0x487cac60u, 0x5dec8032u, 0xef845d5du, 0xe98575b1u,
        0xdc262302u, 0xeb651b88u, 0x23893e81u, 0xd396acc5u, 0x0f6d6ff3u, 0x83f44239u,
        0x2e0b4482u, 0xa4842004u, 0x69c8f04au, 0x9e1f9b5eu, 0x21c66842u, 0xf6e96c9au,
        0x670c9c61u, 0xabd388f0u, 0x6a51a0d2u, 0xd8542f68u, 0x960fa728u, 0xab5133a3u,
        0x6eef0b6cu, 0x137a3be4u, 0xba3bf050u, 0x7efb2a98u, 0xa1f1651du, 0x39af0176u,
        0x66ca593eu, 0x82430e88u, 0x8cee8619u, 0x456f9fb4u, 0x7d84a5c3u, 0x3b8b5ebeu,
        0xe06f75d8u, 0x85c12073u, 0x401a449fu, 0x56c16aa6u, 0x4ed3aa62u, 0x363f7706u,
        0x1bfedf72u, 0x429b023du, 0x37d0d724u, 0xd00a1248u, 0xdb0fead3u, 0x49f1c09bu,
        0x075372c9u, 0x80991b7bu, 0x25d479d8u, 0xf6e8def7u, 0xe3fe501au, 0xb6794c3bu,
        0x976ce0bdu, 0x04c006bau, 0xc1a94fb6u, 0x409f60c4u, 0x5e5c9ec2u, 0x196a2463u,
        0x68fb6fafu, 0x3e6c53b5u, 0x1339b2ebu, 0x3b52ec6fu, 0x6dfc511fu, 0x9b30952cu,
        0xcc814544u, 0xaf5ebd09u, 0xbee3d004u, 0xde334afdu, 0x660f2807u, 0x192e4bb3u,
        0xc0cba857u, 0x45c8740fu, 0xd20b5f39u, 0xb9d3fbdbu, 0x5579c0bdu, 0x1a60320au,
        0xd6a100c6u, 0x402c7279u, 0x679f25feu, 0xfb1fa3ccu, 0x8ea5e9f8u, 0xdb3222f8u,
        0x3c7516dfu, 0xfd616b15u, 0x2f501ec8u, 0xad0552abu, 0x323db5fau, 0xfd238760u,
        0x53317b48u, 0x3e00df82u, 0x9e5c57bbu, 0xca6f8ca0u, 0x1a87562eu, 0xdf1769dbu,
        0xd542a8f6u, 0x287effc3u, 0xac6732c6u, 0x8c4f5573u, 0x695b27b0u, 0xbbca58c8u,
        0xe1ffa35du, 0xb8f011a0u, 0x10fa3d98u, 0xfd2183b8u, 0x4afcb56cu, 0x2dd1d35bu,
        0x9a53e479u, 0xb6f84565u, 0xd28e49bcu, 0x4bfb9790u, 0xe1ddf2dau, 0xa4cb7e33u,
        0x62fb1341u, 0xcee4c6e8u, 0xef20cadau, 0x36774c01u, 0xd07e9efeu, 0x2bf11fb4u,
        0x95dbda4du, 0xae909198u, 0xeaad8e71u, 0x6b93d5a0u, 0xd08ed1d0u, 0xafc725e0u,
        0x8e3c5b2fu, 0x8e7594b7u, 0x8ff6e2fbu, 0xf2122b64u, 0x8888b812u, 0x900df01cu,
        0x4fad5ea0u, 0x688fc31cu, 0xd1cff191u, 0xb3a8c1adu, 0x2f2f2218u, 0xbe0e1777u,
        0xea752dfeu, 0x8b021fa1u, 0xe5a0cc0fu, 0xb56f74e8u, 0x18acf3d6u, 0xce89e299u,
        0xb4a84fe0u, 0xfd13e0b7u, 0x7cc43b81u, 0xd2ada8d9u, 0x165fa266u, 0x80957705u,
        0x93cc7314u, 0x211a1477u, 0xe6ad2065u, 0x77b5fa86u, 0xc75442f5u, 0xfb9d35cfu,
        0xebcdaf0cu, 0x7b3e89a0u, 0xd6411bd3u, 0xae1e7e49u, 0x00250e2du, 0x2071b35eu,
        0x226800bbu, 0x57b8e0afu, 0x2464369bu, 0xf009b91eu, 0x5563911du, 0x59dfa6aau,
        0x78c14389u, 0xd95a537fu, 0x207d5ba2u, 0x02e5b9c5u, 0x83260376u, 0x6295cfa9u,
        0x11c81968u, 0x4e734a41u, 0xb3472dcau, 0x7b14a94au, 0x1b510052u, 0x9a532915u,
        0xd60f573fu, 0xbc9bc6e4u, 0x2b60a476u, 0x81e67400u, 0x08ba6fb5u, 0x571be91fu,
        0xf296ec6bu, 0x2a0dd915u, 0xb6636521u, 0xe7b9f9b6u, 0xff34052eu, 0xc5855664u,
        0x53b02d5du, 0xa99f8fa1u, 0x08ba4799u, 0x6e85076au},
    {
        0x4b7a70e9u, 0xb5b32944u, 0xdb75092eu, 0xc4192623u, 0xad6ea6b0u, 0x49a7df7du,
        0x9cee60b8u, 0x8fedb266u, 0xecaa8c71u, 0x699a17ffu, 0x5664526cu, 0xc2b19ee1u,
        0x193602a5u, 0x75094c29u, 0xa0591340u, 0xe4183a3eu, 0x3f54989au, 0x5b429d65u,
        0x6b8fe4d6u, 0x99f73fd6u, 0xa1d29c07u, 0xefe830f5u, 0x4d2d38e6u, 0xf0255dc1u,
        0x4cdd2086u, 0x8470eb26u, 0x6382e9c6u, 0x021ecc5eu, 0x09686b3fu, 0x3ebaefc9u,
        0x3c971814u, 0x6b6a70a1u, 0x687f3584u, 0x52a0e286u, 0xb79c5305u, 0xaa500737u,
        0x3e07841cu, 0x7fdeae5cu, 0x8e7d44ecu, 0x5716f2b8u, 0xb03ada37u, 0xf0500c0du,
        0xf01c1f04u, 0x0200b3ffu, 0xae0cf51au, 0x3cb574b2u, 0x25837a58u, 0xdc0921bdu,
        0xd19113f9u, 0x7ca92ff6u, 0x94324773u, 0x22f54701u, 0x3ae5e581u, 0x37c2dadcu,
        0xc8b57634u, 0x9af3dda7u, 0xa9446146u, 0x0fd0030eu, 0xecc8c73eu, 0xa4751e41u,
        0xe238cd99u, 0x3bea0e2fu, 0x3280bba1u, 0x183eb331u, 0x4e548b38u, 0x4f6db908u,
        0x6f420d03u, 0xf60a04bfu, 0x2cb81290u, 0x24977c79u, 0x5679b072u, 0xbcaf89afu,
        0xde9a771fu, 0xd9930810u, 0xb38bae12u, 0xdccf3f2eu, 0x5512721fu, 0x2e6b7124u,
        0x501adde6u, 0x9f84cd87u, 0x7a584718u, 0x7408da17u, 0xbc9f9abcu, 0xe94b7d8cu,
        0xec7aec3au, 0xdb851dfau, 0x63094366u, 0xc464c3d2u, 0xef1c1847u, 0x3215d908u,
        0xdd433b37u, 0x24c2ba16u, 0x12a14d43u, 0x2a65c451u, 0x50940002u, 0x133ae4ddu,
        0x71dff89eu, 0x10314e55u, 0x81ac77d6u, 0x5f11199bu, 0x043556f1u, 0xd7a3c76bu,
        0x3c11183bu, 0x5924a509u, 0xf28fe6edu, 0x97f1fbfau, 0x9ebabf2cu, 0x1e153c6eu,
        0x86e34570u, 0xeae96fb1u, 0x860e5e0au, 0x5a3e2ab3u, 0x771fe71cu, 0x4e3d06fau,
        0x2965dcb9u, 0x99e71d0fu, 0x803e89d6u, 0x5266c825u, 0x2e4cc978u, 0x9c10b36au,
        0xc6150ebau, 0x94e2ea78u, 0xa5fc3c53u, 0x1e0a2df4u, 0xf2f74ea7u, 0x361d2b3du,
        0x1939260fu, 0x19c27960u, 0x5223a708u, 0xf71312b6u, 0xebadfe6eu, 0xeac31f66u,
        0xe3bc4595u, 0xa67bc883u, 0xb17f37d1u, 0x018cff28u, 0xc332ddefu, 0xbe6c5aa5u,
        0x65582185u, 0x68ab9802u, 0xeecea50fu, 0xdb2f953bu, 0x2aef7dadu, 0x5b6e2f84u,
        0x1521b628u, 0x29076170u, 0xecdd4775u, 0x619f1510u, 0x13cca830u, 0xeb61bd96u,
        0x0334fe1eu, 0xaa0363cfu, 0xb5735c90u, 0x4c70a239u, 0xd59e9e0bu, 0xcbaade14u,
        0xeecc86bcu, 0x60622ca7u, 0x9cab5cabu, 0xb2f3846eu, 0x648b1eafu, 0x19bdf0cau,
        0xa02369b9u, 0x655abb50u, 0x40685a32u, 0x3c2ab4b3u, 0x319ee9d5u, 0xc021b8f7u,
        0x9b540b19u, 0x875fa099u, 0x95f7997eu, 0x623d7da8u, 0xf837889au, 0x97e32d77u,
        0x11ed935fu, 0x16681281u, 0x0e358829u, 0xc7e61fd6u, 0x96dedfa1u, 0x7858ba99u,
        0x57f584a5u, 0x1b227263u, 0x9b83c3ffu, 0x1ac24696u, 0xcdb30aebu, 0x532e3054u,
        0x8fd948e4u, 0x6dbc3128u, 0x58ebf2efu, 0x34c6ffeau, 0xfe28ed61u, 0xee7c3c73u,
        0x5d4a14d9u, 0xe864b7e3u, 0x42105d14u, 0x203e13e0u, 0x45eee2b6u, 0xa3aaabeau,
        0xdb6c4f15u, 0xfacb4fd0u, 0xc742f442u, 0xef6abbb5u, 0x654f3b1du, 0x41cd2105u,
        0xd81e799eu, 0x86854dc7u, 0xe44b476au, 0x3d816250u, 0xcf62a1f2u, 0x5b8d2646u,
        0xfc8883a0u, 0xc1c7b6a3u, 0x7f1524c3u, 0x69cb7492u, 0x47848a0bu, 0x5692b285u,
        0x095bbf00u, 0xad19489du, 0x1462b174u, 0x23820e00u, 0x58428d2au, 0x0c55f5eau,
        0x1dadf43eu, 0x233f7061u, 0x3372f092u, 0x8d937e41u, 0xd65fecf1u, 0x6c223bdbu,
        0x7cde3759u, 0xcbee7460u, 0x4085f2a7u, 0xce77326eu, 0xa6078084u, 0x19f8509eu,
        0xe8efd855u, 0x61d99735u, 0xa969a7aau, 0xc50c06c2u, 0x5a04abfcu, 0x800bcadcu,
        0x9e447a2eu, 0xc3453484u, 0xfdd56705u, 0x0e1e9ec9u, 0xdb73dbd3u, 0x105588cdu,
        0x675fda79u, 0xe3674340u, 0xc5c43465u, 0x713e38d8u, 0x3d28f89eu, 0xf16dff20u,
        0x153e21e7u, 0x8fb03d4au, 0xe6e39f2bu, 0xdb83adf7u},
    {
        0xe93d5a68u, 0x948140f7u, 0xf64c261cu, 0x94692934u, 0x411520f7u, 0x7602d4f7u,
        0xbcf46b2eu, 0xd4a20068u, 0xd4082471u, 0x3320f46au, 0x43b7d4b7u, 0x500061afu,
        0x1e39f62eu, 0x97244546u, 0x14214f74u, 0xbf8b8840u, 0x4d95fc1du, 0x96b591afu,
        0x70f4ddd3u, 0x66a02f45u, 0xbfbc09ecu, 0x03bd9785u, 0x7fac6dd0u, 0x31cb8504u,
        0x96eb27b3u, 0x55fd3941u, 0xda2547e6u, 0xabca0a9au, 0x28507825u, 0x530429f4u,
        0x0a2c86dau, 0xe9b66dfbu, 0x68dc1462u, 0xd7486900u, 0x680ec0a4u, 0x27a18deeu,
        0x4f3ffea2u, 0xe887ad8cu, 0xb58ce006u, 0x7af4d6b6u, 0xaace1e7cu, 0xd3375fecu,
        0xce78a399u, 0x406b2a42u, 0x20fe9e35u, 0xd9f385b9u, 0xee39d7abu, 0x3b124e8bu,
        0x1dc9faf7u, 0x4b6d1856u, 0x26a36631u, 0xeae397b2u, 0x3a6efa74u, 0xdd5b4332u,
        0x6841e7f7u, 0xca7820fbu, 0xfb0af54eu, 0xd8feb397u, 0x454056acu, 0xba489527u,
        0x55533a3au, 0x20838d87u, 0xfe6ba9b7u, 0xd096954bu, 0x55a867bcu, 0xa1159a58u,
        0xcca92963u, 0x99e1db33u, 0xa62a4a56u, 0x3f3125f9u, 0x5ef47e1cu, 0x9029317cu,
        0xfdf8e802u, 0x04272f70u, 0x80bb155cu, 0x05282ce3u, 0x95c11548u, 0xe4c66d22u,
        0x48c1133fu, 0xc70f86dcu, 0x07f9c9eeu, 0x41041f0fu, 0x404779a4u, 0x5d886e17u,
        0x325f51ebu, 0xd59bc0d1u, 0xf2bcc18fu, 0x41113564u, 0x257b7834u, 0x602a9c60u,
        0xdff8e8a3u, 0x1f636c1bu, 0x0e12b4c2u, 0x02e1329eu, 0xaf664fd1u, 0xcad18115u,
        0x6b2395e0u, 0x333e92e1u, 0x3b240b62u, 0xeebeb922u, 0x85b2a20eu, 0xe6ba0d99u,
        0xde720c8cu, 0x2da2f728u, 0xd0127845u, 0x95b794fdu, 0x647d0862u, 0xe7ccf5f0u,
        0x5449a36fu, 0x877d48fau, 0xc39dfd27u, 0xf33e8d1eu, 0x0a476341u, 0x992eff74u,
        0x3a6f6eabu, 0xf4f8fd37u, 0xa812dc60u, 0xa1ebddf8u, 0x991be14cu, 0xdb6e6b0du,
        0xc67b5510u, 0x6d672c37u, 0x2765d43bu, 0xdcd0e804u, 0xf1290dc7u, 0xcc00ffa3u,
        0xb5390f92u, 0x690fed0bu, 0x667b9ffbu, 0xcedb7d9cu, 0xa091cf0bu, 0xd9155ea3u,
        0xbb132f88u, 0x515bad24u, 0x7b9479bfu, 0x763bd6ebu, 0x37392eb3u, 0xcc115979u,
        0x8026e297u, 0xf42e312du, 0x6842ada7u, 0xc66a2b3bu, 0x12754cccu, 0x782ef11cu,
        0x6a124237u, 0xb79251e7u, 0x06a1bbe6u, 0x4bfb6350u, 0x1a6b1018u, 0x11caedfau,
        0x3d25bdd8u, 0xe2e1c3c9u, 0x44421659u, 0x0a121386u, 0xd90cec6eu, 0xd5abea2au,
        0x64af674eu, 0xda86a85fu, 0xbebfe988u, 0x64e4c3feu, 0x9dbc8057u, 0xf0f7c086u,
        0x60787bf8u, 0x6003604du, 0xd1fd8346u, 0xf6381fb0u, 0x7745ae04u, 0xd736fcccu,
        0x83426b33u, 0xf01eab71u, 0xb0804187u, 0x3c005e5fu, 0x77a057beu, 0xbde8ae24u,
        0x55464299u, 0xbf582e61u, 0x4e58f48fu, 0xf2ddfda2u, 0xf474ef38u, 0x8789bdc2u,
        0x5366f9c3u, 0xc8b38e74u, 0xb475f255u, 0x46fcd9b9u, 0x7aeb2661u, 0x8b1ddf84u,
        0x846a0e79u, 0x915f95e2u, 0x466e598eu, 0x20b45770u, 0x8cd55591u, 0xc902de4cu,
        0xb90bace1u, 0xbb8205d0u, 0x11a86248u, 0x7574a99eu, 0xb77f19b6u, 0xe0a9dc09u,
        0x662d09a1u, 0xc4324633u, 0xe85a1f02u, 0x09f0be8cu, 0x4a99a025u, 0x1d6efe10u,
        0x1ab93d1du, 0x0ba5a4dfu, 0xa186f20fu, 0x2868f169u, 0xdcb7da83u, 0x573906feu,
        0xa1e2ce9bu, 0x4fcd7f52u, 0x50115e01u, 0xa70683fau, 0xa002b5c4u, 0x0de6d027u,
        0x9af88c27u, 0x773f8641u, 0xc3604c06u, 0x61a806b5u, 0xf0177a28u, 0xc0f586e0u,
        0x006058aau, 0x30dc7d62u, 0x11e69ed7u, 0x2338ea63u, 0x53c2dd94u, 0xc2c21634u,
        0xbbcbee56u, 0x90bcb6deu, 0xebfc7da1u, 0xce591d76u, 0x6f05e409u, 0x4b7c0188u,
        0x39720a3du, 0x7c927c24u, 0x86e3725fu, 0x724d9db9u, 0x1ac15bb4u, 0xd39eb8fcu,
        0xed545578u, 0x08fca5b5u, 0xd83d7cd3u, 0x4dad0fc4u, 0x1e50ef5eu, 0xb161e6f8u,
        0xa28514d9u, 0x6c51133cu, 0x6fd5c7e7u, 0x56e14ec4u, 0x362abfceu, 0xddc6c837u,
        0xd79a3234u, 0x92638212u, 0x670efa8eu, 0x406000e0u},
    {
        0x3a39ce37u, 0xd3faf5cfu, 0xabc27737u, 0x5ac52d1bu, 0x5cb0679eu, 0x4fa33742u,
        0xd3822740u, 0x99bc9bbeu, 0xd5118e9du, 0xbf0f7315u, 0xd62d1c7eu, 0xc700c47bu,
        0xb78c1b6bu, 0x21a19045u, 0xb26eb1beu, 0x6a366eb4u, 0x5748ab2fu, 0xbc946e79u,
        0xc6a376d2u, 0x6549c2c8u, 0x530ff8eeu, 0x468dde7du, 0xd5730a1du, 0x4cd04dc6u,
        0x2939bbdbu, 0xa9ba4650u, 0xac9526e8u, 0xbe5ee304u, 0xa1fad5f0u, 0x6a2d519au,
        0x63ef8ce2u, 0x9a86ee22u, 0xc089c2b8u, 0x43242ef6u, 0xa51e03aau, 0x9cf2d0a4u,
        0x83c061bau, 0x9be96a4du, 0x8fe51550u, 0xba645bd6u, 0x2826a2f9u, 0xa73a3ae1u,
        0x4ba99586u, 0xef5562e9u, 0xc72fefd3u, 0xf752f7dau, 0x3f046f69u, 0x77fa0a59u,
        0x80e4a915u, 0x87b08601u, 0x9b09e6adu, 0x3b3ee593u, 0xe990fd5au, 0x9e34d797u,
        0x2cf0b7d9u, 0x022b8b51u, 0x96d5ac3au, 0x017da67du, 0xd1cf3ed6u, 0x7c7d2d28u,
        0x1f9f25cfu, 0xadf2b89bu, 0x5ad6b472u, 0x5a88f54cu, 0xe029ac71u, 0xe019a5e6u,
        0x47b0acfdu, 0xed93fa9bu, 0xe8d3c48du, 0x283b57ccu, 0xf8d56629u, 0x79132e28u,
        0x785f0191u, 0xed756055u, 0xf7960e44u, 0xe3d35e8cu, 0x15056dd4u, 0x88f46dbau,
        0x03a16125u, 0x0564f0bdu, 0xc3eb9e15u, 0x3c9057a2u, 0x97271aecu, 0xa93a072au,
        0x1b3f6d9bu, 0x1e6321f5u, 0xf59c66fbu, 0x26dcf319u, 0x7533d928u, 0xb155fdf5u,
        0x03563482u, 0x8aba3cbbu, 0x28517711u, 0xc20ad9f8u, 0xabcc5167u, 0xccad925fu,
        0x4de81751u, 0x3830dc8eu, 0x379d5862u, 0x9320f991u, 0xea7a90c2u, 0xfb3e7bceu,
        0x5121ce64u, 0x774fbe32u, 0xa8b6e37eu, 0xc3293d46u, 0x48de5369u, 0x6413e680u,
        0xa2ae0810u, 0xdd6db224u, 0x69852dfdu, 0x09072166u, 0xb39a460au, 0x6445c0ddu,
        0x586cdecfu, 0x1c20c8aeu, 0x5bbef7ddu, 0x1b588d40u, 0xccd2017fu, 0x6bb4e3bbu,
        0xdda26a7eu, 0x3a59ff45u, 0x3e350a44u, 0xbcb4cdd5u, 0x72eacea8u, 0xfa6484bbu,
        0x8d6612aeu, 0xbf3c6f47u, 0xd29be463u, 0x542f5d9eu, 0xaec2771bu, 0xf64e6370u,
        0x740e0d8du, 0xe75b1357u, 0xf8721671u, 0xaf537d5du, 0x4040cb08u, 0x4eb4e2ccu,
        0x34d2466au, 0x0115af84u, 0xe1b00428u, 0x95983a1du, 0x06b89fb4u, 0xce6ea048u,
        0x6f3f3b82u, 0x3520ab82u, 0x011a1d4bu, 0x277227f8u, 0x611560b1u, 0xe7933fdcu,
        0xbb3a792bu, 0x344525bdu, 0xa08839e1u, 0x51ce794bu, 0x2f32c9b7u, 0xa01fbac9u,
        0xe01cc87eu, 0xbcc7d1f6u, 0xcf0111c3u, 0xa1e8aac7u, 0x1a908749u, 0xd44fbd9au,
        0xd0dadecbu, 0xd50ada38u, 0x0339c32au, 0xc6913667u, 0x8df9317cu, 0xe0b12b4fu,
        0xf79e59b7u, 0x43f5bb3au, 0xf2d519ffu, 0x27d9459cu, 0xbf97222cu, 0x15e6fc2au,
        0x0f91fc71u, 0x9b941525u, 0xfae59361u, 0xceb69cebu, 0xc2a86459u, 0x12baa8d1u,
        0xb6c1075eu, 0xe3056a0cu, 0x10d25065u, 0xcb03a442u, 0xe0ec6e0eu, 0x1698db3bu,
        0x4c98a0beu, 0x3278e964u, 0x9f1f9532u, 0xe0d392dfu, 0xd3a0342bu, 0x8971f21eu,
        0x1b0a7441u, 0x4ba3348cu, 0xc5be7120u, 0xc37632d8u, 0xdf359f8du, 0x9b992f2eu,
        0xe60b6f47u, 0x0fe3f11du, 0xe54cda54u, 0x1edad891u, 0xce6279cfu, 0xcd3e7e6fu,
        0x1618b166u, 0xfd2c1d05u, 0x848fd2c5u, 0xf6fb2299u, 0xf523f357u, 0xa6327623u,
        0x93a83531u, 0x56cccd02u, 0xacf08162u, 0x5a75ebb5u, 0x6e163697u, 0x88d273ccu,
        0xde966292u, 0x81b949d0u, 0x4c50901bu, 0x71c65614u, 0xe6c6c7bdu, 0x327a140au,
        0x45e1d006u, 0xc3f27b9au, 0xc9aa53fdu, 0x62a80f00u, 0xbb25bfe2u, 0x35bdd2f6u,
        0x71126905u, 0xb2040222u, 0xb6cbcf7cu, 0xcd769c2bu, 0x53113ec0u, 0x1640e3d3u,
        0x38abbd60u, 0x2547adf0u, 0xba38209cu, 0xf746ce76u, 0x77afa1c5u, 0x20756060u,
        0x85cbfe4eu, 0x8ae88dd8u, 0x7aaaf9b0u, 0x4cf9aa7eu, 0x1948c25cu, 0x02fb8a8cu,
        0x01c36ae4u, 0xd6ebe1f9u, 0x90d4f869u, 0xa65cdea0u, 0x3f09252du, 0xc208e69fu,
        0xb74e6132u, 0xce77e25bu, 0x578fdfe3u, 0x3ac372e6u},
};

// The layout laid over FContext by a cast: 18 * 4 + 4 * 256 * 4 = 4168 bytes. The assertion below
// stops the build if padding or a changed field alters that size.
struct TBlowfishContext {
  uint32_t P[18];
  uint32_t S[4][256];
};
static_assert(sizeof(TBlowfishContext) == 4168);

// The additions wrap modulo 2^32. Additions and xor do not commute with each other, so the order
// add, xor, add must stay as it is.
inline uint32_t BlowfishF(const TBlowfishContext& c, uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 255]) ^ c.S[2][(x >> 8) & 255]) + c.S[3][x & 255];
}

void BlowfishEncrypt(const TBlowfishContext& c, uint32_t& l, uint32_t& r) {
  // Two rounds per pass with the roles of l and r exchanged, so no swap is needed inside the loop.
  // After 16 rounds the last two subkeys are applied and the halves swapped once for the output.
  for (int i = 0; i < 16; i += 2) {
    l ^= c.P[i];
    r ^= BlowfishF(c, l);
    r ^= c.P[i + 1];
    l ^= BlowfishF(c, r);
  }
  l ^= c.P[16];
  r ^= c.P[17];
  std::swap(l, r);
}

void BlowfishDecrypt(const TBlowfishContext& c, uint32_t& l, uint32_t& r) {
  // The same structure with the subkeys in reverse: 17 and 16 in the first pass, down to 3 and 2
  // in the last, then 1 and 0 after the loop.
  for (int i = 17; i > 1; i -= 2) {
    l ^= c.P[i];
    r ^= BlowfishF(c, l);
    r ^= c.P[i - 1];
    l ^= BlowfishF(c, r);
  }
  l ^= c.P[1];
  r ^= c.P[0];
  std::swap(l, r);
}

}  // namespace

void TCipher_Blowfish::Init(const TBytes& key, const uint8_t* iv) {
  InitBegin(int32_t(key.size()));
  auto* c = reinterpret_cast<TBlowfishContext*>(FContext);
  std::memcpy(c->P, kBlowfishP, sizeof c->P);
  std::memcpy(c->S, kBlowfishS, sizeof c->S);
  size_t pos = 0;
  // The key bytes are joined big-endian into words, and the key repeats until 18 words are
  // covered: a 5-byte key gives bytes 0 1 2 3, then 4 0 1 2. The key must not be empty, since its
  // size is a divisor.
  for (uint32_t& p : c->P) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word = (word << 8) | key[pos];
      pos = (pos + 1) % key.size();
    }
    p ^= word;
  }
  // Each encryption uses the entries replaced so far, and its output is both the next pair of
  // entries and the next input. The order, P first and then box after box, is therefore part of
  // the algorithm; 9 + 512 encryptions fill the context.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    BlowfishEncrypt(*c, l, r);
    c->P[i] = l;
    c->P[i + 1] = r;
  }
  for (auto& box : c->S)
    for (int i = 0; i < 256; i += 2) {
      BlowfishEncrypt(*c, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  InitEnd(iv);
}

// The halves are read and written big-endian, so the result does not depend on the byte order of
// the processor.
void TCipher_Blowfish::Encode(uint8_t* data, int32_t index, int32_t) {
  uint8_t* block = data + 4 * index;
  uint32_t l = GetUInt32BE(block), r = GetUInt32BE(block + 4);
  BlowfishEncrypt(*reinterpret_cast<const TBlowfishContext*>(FContext), l, r);
  PutUInt32BE(l, block);
  PutUInt32BE(r, block + 4);
}

// Uses the same context as Encode; Blowfish needs no separate decryption schedule, as
// BlowfishDecrypt walks the subkeys backwards.
void TCipher_Blowfish::Decode(uint8_t* data, int32_t index, int32_t) {
  uint8_t* block = data + 4 * index;
  uint32_t l = GetUInt32BE(block), r = GetUInt32BE(block + 4);
  BlowfishDecrypt(*reinterpret_cast<const TBlowfishContext*>(FContext), l, r);
  PutUInt32BE(l, block);
  PutUInt32BE(r, block + 4);
}

}  // namespace orv
