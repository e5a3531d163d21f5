/*
 * Implements MD2, MD4, MD5, SHA-1 and the SHA-2 digests as block compressions behind a common
 * buffering scheme. HashCore hands input to FeedBlocks, which passes whole blocks to Transform and
 * keeps the remainder in FBuffer; HashFinal calls Done to pad and compress the tail, then
 * serialises the state. FCount holds the bytes fed so far and thereby also the fill of FBuffer, so
 * Initialize must reset it together with the state before each message. Initialize also records
 * the CPU features by which Transform picks an accelerated or a portable routine.
 */
#include "tls/crypto/TlHash.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined for x86-64 builds only; elsewhere the name is undefined, counts as 0 in the #if tests
// below, and the accelerated routines drop out.
#define ORV_X86 1
#endif

#include "tls/crypto/TlCpuSupport.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {

// Round constants and initial values of the standards.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u,
    0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u,
    0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu,
    0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u,
    0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u,
    0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u,
    0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};
// The high half of each of the first 64 entries equals the kSha256K entry of the same index, which
// gives a quick check on either table.
constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};
constexpr uint32_t kSha256IV[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
// These words are the low halves of kSha384IV, just as kSha256IV holds the high halves of
// kSha512IV.
constexpr uint32_t kSha224IV[8] = {
    0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
    0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
constexpr uint64_t kSha512IV[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
constexpr uint64_t kSha384IV[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
constexpr uint32_t kMd5T[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u};
constexpr uint8_t kMd2S[256] = {
    41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19,
    98, 167, 5, 243, 192, 199, 115, 140, 152, 147, 43, 217, 188, 76, 130, 202,
    30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24, 138, 23, 229, 18,
    190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122,
    169, 104, 121, 145, 21, 178, 7, 63, 148, 194, 16, 137, 11, 34, 95, 33,
    128, 127, 93, 154, 90, 144, 50, 39, 53, 62, 204, 231, 191, 247, 151, 3,
    255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86, 170, 198,
    79, 184, 56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4, 241,
    69, 157, 112, 89, 100, 113, 135, 32, 134, 91, 207, 101, 230, 45, 168, 2,
    27, 96, 37, 173, 174, 176, 185, 246, 28, 70, 97, 105, 52, 64, 126, 15,
    85, 71, 163, 35, 221, 81, 175, 58, 195, 92, 249, 206, 186, 197, 234, 38,
    44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77, 82,
    106, 220, 55, 200, 108, 193, 171, 250, 36, 225, 123, 8, 12, 189, 177, 74,
    120, 136, 149, 139, 227, 99, 232, 109, 233, 203, 213, 254, 59, 0, 29, 57,
    242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235, 117, 75, 10,
    49, 68, 80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20};

// The rotations need n strictly between 0 and the word width, since a shift by the full width is
// undefined. The callers pass constants within that range.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t Ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// ---- MD4 ----

void Md4Blocks(uint32_t* s, const uint8_t* p, size_t count) {
  // As in the other block routines, s is updated in place and carries over from block to block; a
  // count of zero leaves it unchanged.
  for (; count > 0; --count, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = GetUInt32LE(p + 4 * i);
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
// F picks bits of y where x is 1 and of z where x is 0; G is the bitwise majority of its three
// inputs.
#define F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define H(x, y, z) ((x) ^ (y) ^ (z))
// The parameter s is the rotation count here and hides the state pointer of the same name. Each
// step overwrites only its first argument, so the calls rotate the variable names instead of
// moving values.
#define R1(a, b, c, d, k, s) a = Rol(a + F(b, c, d) + x[k], s)
#define R2(a, b, c, d, k, s) a = Rol(a + G(b, c, d) + x[k] + 0x5a827999u, s)
#define R3(a, b, c, d, k, s) a = Rol(a + H(b, c, d) + x[k] + 0x6ed9eba1u, s)
    for (int i = 0; i < 16; i += 4) {
      R1(a, b, c, d, i, 3);
      R1(d, a, b, c, i + 1, 7);
      R1(c, d, a, b, i + 2, 11);
      R1(b, c, d, a, i + 3, 19);
    }
    // The second round takes the words by columns: 0, 4, 8, 12, then 1, 5, 9, 13, and so on.
    for (int i = 0; i < 4; ++i) {
      R2(a, b, c, d, i, 3);
      R2(d, a, b, c, i + 4, 5);
      R2(c, d, a, b, i + 8, 9);
      R2(b, c, d, a, i + 12, 13);
    }
    // Together with the offsets 0, 8, 4, 12 in the loop, this order reads the words as 0, 8, 4,
    // 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15.
    static constexpr int kOrder3[4] = {0, 2, 1, 3};
    for (int i : kOrder3) {
      R3(a, b, c, d, i, 3);
      R3(d, a, b, c, i + 8, 9);
      R3(c, d, a, b, i + 4, 11);
      R3(b, c, d, a, i + 12, 15);
    }
#undef R1
#undef R2
#undef R3
#undef F
#undef G
#undef H
    // Adding the old state to the result is what makes the compression one-way; the rounds alone
    // could be run backwards.
    s[0] += a, s[1] += b, s[2] += c, s[3] += d;
  }
}

// ---- MD5 ----

void Md5Blocks(uint32_t* s, const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = GetUInt32LE(p + 4 * i);
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
// k is the message word, r the rotation and i the index into kMd5T, which runs from 0 to 63 over
// the listed steps.
#define STEP(f, a, b, c, d, k, r, i) a = b + Rol(a + f(b, c, d) + x[k] + kMd5T[i], r)
// Same result as (x & y) | (~x & z) with one operation fewer. G is the same selection with z as
// the selector.
#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
    STEP(F, a, b, c, d, 0, 7, 0);    STEP(F, d, a, b, c, 1, 12, 1);
    STEP(F, c, d, a, b, 2, 17, 2);   STEP(F, b, c, d, a, 3, 22, 3);
    STEP(F, a, b, c, d, 4, 7, 4);    STEP(F, d, a, b, c, 5, 12, 5);
    STEP(F, c, d, a, b, 6, 17, 6);   STEP(F, b, c, d, a, 7, 22, 7);
    STEP(F, a, b, c, d, 8, 7, 8);    STEP(F, d, a, b, c, 9, 12, 9);
    STEP(F, c, d, a, b, 10, 17, 10); STEP(F, b, c, d, a, 11, 22, 11);
    STEP(F, a, b, c, d, 12, 7, 12);  STEP(F, d, a, b, c, 13, 12, 13);
    STEP(F, c, d, a, b, 14, 17, 14); STEP(F, b, c, d, a, 15, 22, 15);
    // From here the word index is (5i + 1) mod 16: step 17 gives 86 mod 16 = 6.
    STEP(G, a, b, c, d, 1, 5, 16);   STEP(G, d, a, b, c, 6, 9, 17);
    STEP(G, c, d, a, b, 11, 14, 18); STEP(G, b, c, d, a, 0, 20, 19);
    STEP(G, a, b, c, d, 5, 5, 20);   STEP(G, d, a, b, c, 10, 9, 21);
    STEP(G, c, d, a, b, 15, 14, 22); STEP(G, b, c, d, a, 4, 20, 23);
    STEP(G, a, b, c, d, 9, 5, 24);   STEP(G, d, a, b, c, 14, 9, 25);
    STEP(G, c, d, a, b, 3, 14, 26);  STEP(G, b, c, d, a, 8, 20, 27);
    STEP(G, a, b, c, d, 13, 5, 28);  STEP(G, d, a, b, c, 2, 9, 29);
    STEP(G, c, d, a, b, 7, 14, 30);  STEP(G, b, c, d, a, 12, 20, 31);
    // The word index is now (3i + 5) mod 16: step 33 gives 104 mod 16 = 8.
    STEP(H, a, b, c, d, 5, 4, 32);   STEP(H, d, a, b, c, 8, 11, 33);
    STEP(H, c, d, a, b, 11, 16, 34); STEP(H, b, c, d, a, 14, 23, 35);
    STEP(H, a, b, c, d, 1, 4, 36);   STEP(H, d, a, b, c, 4, 11, 37);
    STEP(H, c, d, a, b, 7, 16, 38);  STEP(H, b, c, d, a, 10, 23, 39);
    STEP(H, a, b, c, d, 13, 4, 40);  STEP(H, d, a, b, c, 0, 11, 41);
    STEP(H, c, d, a, b, 3, 16, 42);  STEP(H, b, c, d, a, 6, 23, 43);
    STEP(H, a, b, c, d, 9, 4, 44);   STEP(H, d, a, b, c, 12, 11, 45);
    STEP(H, c, d, a, b, 15, 16, 46); STEP(H, b, c, d, a, 2, 23, 47);
    // The last group uses 7i mod 16: step 49 gives 343 mod 16 = 7.
    STEP(I, a, b, c, d, 0, 6, 48);   STEP(I, d, a, b, c, 7, 10, 49);
    STEP(I, c, d, a, b, 14, 15, 50); STEP(I, b, c, d, a, 5, 21, 51);
    STEP(I, a, b, c, d, 12, 6, 52);  STEP(I, d, a, b, c, 3, 10, 53);
    STEP(I, c, d, a, b, 10, 15, 54); STEP(I, b, c, d, a, 1, 21, 55);
    STEP(I, a, b, c, d, 8, 6, 56);   STEP(I, d, a, b, c, 15, 10, 57);
    STEP(I, c, d, a, b, 6, 15, 58);  STEP(I, b, c, d, a, 13, 21, 59);
    STEP(I, a, b, c, d, 4, 6, 60);   STEP(I, d, a, b, c, 11, 10, 61);
    STEP(I, c, d, a, b, 2, 15, 62);  STEP(I, b, c, d, a, 9, 21, 63);
#undef STEP
#undef F
#undef G
#undef H
#undef I
    s[0] += a, s[1] += b, s[2] += c, s[3] += d;
  }
}

// ---- SHA-1 ----

void Sha1BlocksPortable(uint32_t* s, const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t w[80];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) w[i] = GetUInt32BE(p + 4 * i);
#pragma GCC unroll 8
    // Each new word depends on the one three places back, so at most three can be computed
    // independently of each other. The rotation by 1 is part of the SHA-1 schedule.
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    // Five rounds per step with the roles of the variables rotated, so nothing is moved.
#define STEP5(F, K, i)                                                 \
  e += Rol(a, 5) + F(b, c, d) + K + w[i], b = Rol(b, 30);              \
  d += Rol(e, 5) + F(a, b, c) + K + w[i + 1], a = Rol(a, 30);          \
  c += Rol(d, 5) + F(e, a, b) + K + w[i + 2], e = Rol(e, 30);          \
  b += Rol(c, 5) + F(d, e, a) + K + w[i + 3], d = Rol(d, 30);          \
  a += Rol(b, 5) + F(c, d, e) + K + w[i + 4], c = Rol(c, 30)
// STEP5 receives these macros by name. CH is the selection written with a single AND; MAJ is the
// bitwise majority.
#define CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#pragma GCC unroll 4
    // Five rounds bring a to e back to their original roles, so each pass can start with the same
    // names; four passes make the 20 rounds of one function and constant.
    for (int i = 0; i < 20; i += 5) { STEP5(CH, 0x5a827999u, i); }
#pragma GCC unroll 4
    for (int i = 20; i < 40; i += 5) { STEP5(PARITY, 0x6ed9eba1u, i); }
#pragma GCC unroll 4
    for (int i = 40; i < 60; i += 5) { STEP5(MAJ, 0x8f1bbcdcu, i); }
#pragma GCC unroll 4
    for (int i = 60; i < 80; i += 5) { STEP5(PARITY, 0xca62c1d6u, i); }
#undef STEP5
#undef CH
#undef PARITY
#undef MAJ
    s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e;
  }
}

// ---- SHA-256 ----

void Sha256BlocksPortable(uint32_t* s, const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t w[64];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) w[i] = GetUInt32BE(p + 4 * i);
#pragma GCC unroll 8
    // Extends the 16 message words to 64. The lowest index read is i - 16, so the words must be
    // produced in ascending order.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
// One round writes just two variables: d receives the new e and h the new a. The other six values
// keep their place and change only their name in the next call.
#define ROUND(a, b, c, d, e, f, g, h, i)                                                                     \
  do {                                                                                                      \
    const uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + (g ^ (e & (f ^ g))) + kSha256K[i] + w[i]; \
    d += t1;                                                                                                \
    h = t1 + (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) | (c & (a | b)));                             \
  } while (0)
#pragma GCC unroll 8
    // Eight calls rotate the names once round, so after them each variable again holds the value
    // its name stands for.
    for (int i = 0; i < 64; i += 8) {
      ROUND(a, b, c, d, e, f, g, h, i);
      ROUND(h, a, b, c, d, e, f, g, i + 1);
      ROUND(g, h, a, b, c, d, e, f, i + 2);
      ROUND(f, g, h, a, b, c, d, e, i + 3);
      ROUND(e, f, g, h, a, b, c, d, i + 4);
      ROUND(d, e, f, g, h, a, b, c, i + 5);
      ROUND(c, d, e, f, g, h, a, b, i + 6);
      ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
#undef ROUND
    s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
  }
}

// ---- SHA-512 ----

// Inlined into a default build and into one that may use the BMI2 rotations.
inline __attribute__((always_inline)) void Sha512BlocksImpl(uint64_t* s, const uint8_t* p, size_t count) {
  // Same structure as SHA-256 with 64-bit words: blocks of 128 bytes, 80 rounds and other rotation
  // counts.
  for (; count > 0; --count, p += 128) {
    uint64_t w[80];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) w[i] = GetUInt64BE(p + 8 * i);
#pragma GCC unroll 8
    for (int i = 16; i < 80; ++i) {
      const uint64_t s0 = Ror64(w[i - 15], 1) ^ Ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
      const uint64_t s1 = Ror64(w[i - 2], 19) ^ Ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
#define ROUND(a, b, c, d, e, f, g, h, i)                                                              \
  do {                                                                                               \
    const uint64_t t1 = h + (Ror64(e, 14) ^ Ror64(e, 18) ^ Ror64(e, 41)) + (g ^ (e & (f ^ g))) +     \
                        kSha512K[i] + w[i];                                                          \
    d += t1;                                                                                         \
    h = t1 + (Ror64(a, 28) ^ Ror64(a, 34) ^ Ror64(a, 39)) + ((a & b) | (c & (a | b)));               \
  } while (0)
#pragma GCC unroll 10
    for (int i = 0; i < 80; i += 8) {
      ROUND(a, b, c, d, e, f, g, h, i);
      ROUND(h, a, b, c, d, e, f, g, i + 1);
      ROUND(g, h, a, b, c, d, e, f, i + 2);
      ROUND(f, g, h, a, b, c, d, e, i + 3);
      ROUND(e, f, g, h, a, b, c, d, i + 4);
      ROUND(d, e, f, g, h, a, b, c, i + 5);
      ROUND(c, d, e, f, g, h, a, b, i + 6);
      ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
#undef ROUND
    s[0] += a, s[1] += b, s[2] += c, s[3] += d, s[4] += e, s[5] += f, s[6] += g, s[7] += h;
  }
}

void Sha512BlocksPortable(uint64_t* s, const uint8_t* p, size_t count) { Sha512BlocksImpl(s, p, count); }

#if ORV_X86
// Executes BMI2 instructions, so it may be called only after the CPU check made in Initialize. The
// forced inlining matters: a separate copy of the shared body would be compiled without this
// target.
__attribute__((target("bmi2"))) void Sha512BlocksBmi2(uint64_t* s, const uint8_t* p, size_t count) {
  Sha512BlocksImpl(s, p, count);
}
#endif

#if ORV_X86

// ---- SHA extensions ----

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksShaExt(uint32_t* s, const uint8_t* p, size_t count) {
  // Reverses the bytes within each 32-bit lane, turning the big-endian message words into native
  // ones while keeping their order.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The SHA instructions want the state as ABEF and CDGH, not as stored. The letter notes here
  // read from the highest lane to the lowest.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0xB1);      // CDAB
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), 0x1B);  // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);       // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);            // CDGH
  // The state stays in the ABEF/CDGH order between blocks and is converted back once, after the
  // last one.
  for (; count > 0; --count, p += 64) {
    const __m128i saveAbef = state0;
    const __m128i saveCdgh = state1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
#pragma GCC unroll 16
    // Each pass does four rounds, so 16 passes make 64. w is a ring of four vectors in which slot
    // g & 3 holds the words of group g.
    for (int g = 0; g < 16; ++g) {
      __m128i msg = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      // Two rounds yield a new ABEF, while the old ABEF becomes the new CDGH. The registers
      // therefore swap roles here, and the second call below swaps them back.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // The instruction reads only the two low lanes, so the upper two words are moved down for
      // the next two rounds.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // Replaces the words just used with those of group g + 4: pass 0 makes words 16 to 19 from
      // words 0 to 15. The last group is 15, made in pass 11, so later passes need no new words.
      // The alignr supplies the words seven places back, for pass 0 words 9 to 12.
      if (g < 12) {
        const __m128i x0 = w[g & 3], x1 = w[(g + 1) & 3], x2 = w[(g + 2) & 3], x3 = w[(g + 3) & 3];
        w[g & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(x0, x1), _mm_alignr_epi8(x3, x2, 4)), x3);
      }
    }
    state0 = _mm_add_epi32(state0, saveAbef);
    state1 = _mm_add_epi32(state1, saveCdgh);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);     // ABEF in lane order A, B, E, F
  state1 = _mm_shuffle_epi32(state1, 0xB1);  // lane order G, H, C, D
  // Joins A, B with C, D for the first half of s; the alignr below joins E, F with G, H for the
  // second. It still needs the old state1, so state0 is built first without touching it.
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), state1);
}

// The function selector of this instruction must be a compile-time constant, hence a switch over
// literal values. f is 0 for rounds 0 to 19, 1 for 20 to 39, 2 for 40 to 59 and 3 for the rest.
__attribute__((target("sha,sse4.1,ssse3"))) inline __m128i Sha1Rounds4(__m128i abcd, __m128i e, int f) {
  switch (f) {
    case 0: return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1: return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2: return _mm_sha1rnds4_epu32(abcd, e, 2);
    default: return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksShaExt(uint32_t* s, const uint8_t* p, size_t count) {
  // Reverses all 16 bytes, unlike the SHA-256 mask: the words become native and the first one
  // lands in the highest lane, where the SHA-1 instructions expect it.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0x1B);
  // E sits in the highest lane. The lower lanes must be zero, because the whole vector is added to
  // the message words below.
  __m128i e0 = _mm_set_epi32(int(s[4]), 0, 0, 0);
  for (; count > 0; --count, p += 64) {
    const __m128i saveAbcd = abcd;
    const __m128i saveE = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
    // The first group adds E directly. Later groups have no stored E and derive it from an earlier
    // A.
    __m128i e = _mm_add_epi32(e0, w[0]);
    __m128i prev = abcd;
    abcd = Sha1Rounds4(abcd, e, 0);
#pragma GCC unroll 20
    // The remaining 19 groups of four rounds. g / 5 selects the round function: groups 1 to 4 give
    // 0, group 5 gives 1 and group 19 gives 3.
    for (int g = 1; g < 20; ++g) {
      // The words of group g (g >= 4) from those of groups g-4 .. g-1, in the slot of g-4.
      if (g >= 4)
        w[g & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]), w[(g + 3) & 3]);
      // After four rounds E is the A from before them, rotated left by 30. prev must therefore be
      // the state before the preceding group, and it is updated only after this use.
      e = _mm_sha1nexte_epu32(prev, w[g & 3]);
      prev = abcd;
      abcd = Sha1Rounds4(abcd, e, g / 5);
    }
    // Derives the final E in the same way and adds the E saved at the start of the block; the zero
    // lower lanes of saveE carry over.
    e0 = _mm_sha1nexte_epu32(prev, saveE);
    abcd = _mm_add_epi32(abcd, saveAbcd);
  }
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), abcd);
  s[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#endif  // ORV_X86

// Feeding of the block-buffered digests: completes a partly filled block first, then
// compresses whole blocks straight from the caller's memory, and keeps the rest. transform
// takes a pointer and a number of blocks.
template <size_t kBlock, class TTransform>
void FeedBlocks(uint8_t* buffer, uint64_t& counter, const uint8_t* p, size_t n, TTransform transform) {
  // With 64-byte blocks, a counter of 70 and 100 new bytes, used is 6: 58 bytes complete the
  // buffered block, and the other 42 are kept. The new counter 170 mod 64 is again 42.
  const size_t used = size_t(counter % kBlock);
  counter += n;
  if (used > 0) {
    const size_t take = std::min(n, kBlock - used);
    std::memcpy(buffer + used, p, take);
    p += take, n -= take;
    // The block is still incomplete, so the bytes just copied wait for the next call or for the
    // padding.
    if (used + take < kBlock) return;
    transform(buffer, 1);
  }
  // Reached only when the buffer is empty or has just been compressed, so compressing directly
  // from p keeps the message order.
  if (n >= kBlock) {
    transform(p, n / kBlock);
    p += n / kBlock * kBlock;
    n %= kBlock;
  }
  // n is now below kBlock and equals counter % kBlock. The buffer is thus never full on return,
  // which leaves the padding room for at least one byte.
  std::memcpy(buffer, p, n);
}

}  // namespace

// ---- MD2 ----

THash_MD2::~THash_MD2() {
  // Besides the buffered input, the state is wiped too, since it derives from the message, which
  // may be a key.
  SecureZero(FBuffer, sizeof FBuffer);
  SecureZero(FX, sizeof FX);
  SecureZero(FChecksum, sizeof FChecksum);
}

void THash_MD2::Initialize() {
  std::memset(FBuffer, 0, sizeof FBuffer);
  std::memset(FX, 0, sizeof FX);
  std::memset(FChecksum, 0, sizeof FChecksum);
  FCount = 0;
}

// FX consists of three 16-byte parts: the running state, the block, and the XOR of both. The 18
// rounds mix all 48 bytes, and only the first part matters to the next block.
void THash_MD2::Transform(const uint8_t* block) {
  for (int i = 0; i < 16; ++i) {
    FX[16 + i] = block[i];
    FX[32 + i] = uint8_t(block[i] ^ FX[i]);
  }
  uint8_t t = 0;
  for (int round = 0; round < 18; ++round) {
    // t is both the byte just written and the index for the next substitution, so the bytes must
    // be processed strictly in order; it also carries over between rounds.
    for (int k = 0; k < 48; ++k) t = FX[k] ^= kMd2S[t];
    t = uint8_t(t + round);
  }
  // The checksum chains on from its own last byte, so it depends on the order of the blocks as
  // well as on their content.
  uint8_t l = FChecksum[15];
  for (int i = 0; i < 16; ++i) l = FChecksum[i] ^= kMd2S[block[i] ^ l];
}

void THash_MD2::HashCore(const uint8_t* buf, int32_t offset, int32_t count) {
  if (!buf || count <= 0) return;
  FeedBlocks<16>(FBuffer, FCount, buf + offset, size_t(count), [this](const uint8_t* p, size_t blocks) {
    for (; blocks > 0; --blocks, p += 16) Transform(p);
  });
}

void THash_MD2::Done() {
  const size_t used = size_t(FCount % 16);
  // Padding is always added, with each byte holding its length: 5 leftover bytes get 11 bytes of
  // 11, and a message ending on a block boundary gets a whole block of 16.
  const uint8_t pad = uint8_t(16 - used);
  std::memset(FBuffer + used, pad, pad);
  Transform(FBuffer);
  // The checksum goes in as a last block. Transform updates FChecksum while reading its input, so
  // it is given a copy.
  uint8_t checksum[16];
  std::memcpy(checksum, FChecksum, 16);
  Transform(checksum);
}

TBytes THash_MD2::HashFinal() {
  Done();
  return TBytes(FX, FX + 16);
}

// ---- MD4 family ----

THash_MD4::~THash_MD4() {
  SecureZero(FDigest, sizeof FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
}

// The base for MD5 and SHA-1 as well, which start from the same four words. FBuffer need not be
// cleared, because with FCount at 0 none of its bytes count.
void THash_MD4::Initialize() {
  std::memset(FDigest, 0, sizeof FDigest);
  FDigest[0] = 0x67452301u;
  FDigest[1] = 0xefcdab89u;
  FDigest[2] = 0x98badcfeu;
  FDigest[3] = 0x10325476u;
  FCount = 0;
}

void THash_MD4::Transform(const uint8_t* blocks, size_t count) { Md4Blocks(FDigest, blocks, count); }

void THash_MD4::HashCore(const uint8_t* buf, int32_t offset, int32_t count) {
  if (!buf || count <= 0) return;
  FeedBlocks<64>(FBuffer, FCount, buf + offset, size_t(count),
                 [this](const uint8_t* p, size_t blocks) { Transform(p, blocks); });
}

// Appends 0x80, zeros and the message length in bits, so that the total ends on a block boundary.
// The length is taken modulo 2^64.
void THash_MD4::Pad(bool bigEndianLength) {
  const uint64_t bits = FCount * 8;
  size_t used = size_t(FCount % 64);
  FBuffer[used++] = 0x80;
  // The length needs the last 8 bytes. With 55 leftover bytes used becomes 56 and everything fits
  // in one block; with 56 it becomes 57, so this block is zero-filled and compressed and the
  // length goes into another.
  if (used > 56) {
    std::memset(FBuffer + used, 0, 64 - used);
    Transform(FBuffer, 1);
    used = 0;
  }
  std::memset(FBuffer + used, 0, 56 - used);
  // The SHA digests store the length with the high byte first, MD4 and MD5 with the low byte
  // first.
  if (bigEndianLength) {
    PutUInt64BE(bits, FBuffer + 56);
  } else {
    PutUInt32LE(uint32_t(bits), FBuffer + 56);
    PutUInt32LE(uint32_t(bits >> 32), FBuffer + 60);
  }
  Transform(FBuffer, 1);
}

void THash_MD4::Done() { Pad(false); }

TBytes THash_MD4::HashFinal() {
  Done();
  TBytes out(static_cast<size_t>(Get_HashSize()), 0);
  // Writes each word low byte first: 0x67452301 comes out as 01 23 45 67.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(FDigest[i / 4] >> (8 * (i % 4)));
  return out;
}

void THash_MD5::Initialize() { THash_MD4::Initialize(); }

void THash_MD5::Transform(const uint8_t* blocks, size_t count) { Md5Blocks(FDigest, blocks, count); }

void THash_SHA::Done() { Pad(true); }

TBytes THash_SHA::HashFinal() {
  Done();
  TBytes out(static_cast<size_t>(Get_HashSize()), 0);
  // Writes each word high byte first. Get_HashSize limits the output, so a digest shorter than its
  // state, such as SHA-224, leaves out the last word.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(FDigest[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

void THash_SHA1::Initialize() {
  THash_MD4::Initialize();
  // Must follow the base call, which zeroes all of FDigest.
  FDigest[4] = 0xc3d2e1f0u;
  FUseShaExt = UsableCpuFeatures().SHA;
}

void THash_SHA1::Transform(const uint8_t* blocks, size_t count) {
#if ORV_X86
  // FUseShaExt comes from Initialize, so no block may be compressed before that has run. Both
  // routines keep s in the same layout and give the same result.
  if (FUseShaExt) return Sha1BlocksShaExt(FDigest, blocks, count);
#endif
  Sha1BlocksPortable(FDigest, blocks, count);
}

void THash_SHA2_256::Initialize() {
  std::memcpy(FDigest, kSha256IV, sizeof FDigest);
  FCount = 0;
  FUseShaExt = UsableCpuFeatures().SHA;
}

void THash_SHA2_256::Transform(const uint8_t* blocks, size_t count) {
#if ORV_X86
  if (FUseShaExt) return Sha256BlocksShaExt(FDigest, blocks, count);
#endif
  Sha256BlocksPortable(FDigest, blocks, count);
}

void THash_SHA2_224::Initialize() {
  THash_SHA2_256::Initialize();
  // The base call sets the counter and the CPU choice but also loads the SHA-256 values, so these
  // must be copied after it.
  std::memcpy(FDigest, kSha224IV, sizeof FDigest);
}

// ---- SHA-512 family ----

THash_SHA2_512::~THash_SHA2_512() {
  SecureZero(FDigest, sizeof FDigest);
  SecureZero(FBuffer, sizeof FBuffer);
}

void THash_SHA2_512::Initialize() {
  std::memcpy(FDigest, kSha512IV, sizeof FDigest);
  FCount = 0;
  FUseBMI2 = UsableCpuFeatures().BMI2;
}

void THash_SHA2_512::Transform(const uint8_t* blocks, size_t count) {
#if ORV_X86
  if (FUseBMI2) return Sha512BlocksBmi2(FDigest, blocks, count);
#endif
  Sha512BlocksPortable(FDigest, blocks, count);
}

void THash_SHA2_512::HashCore(const uint8_t* buf, int32_t offset, int32_t count) {
  if (!buf || count <= 0) return;
  FeedBlocks<128>(FBuffer, FCount, buf + offset, size_t(count),
                  [this](const uint8_t* p, size_t blocks) { Transform(p, blocks); });
}

// Same scheme as Pad with 128-byte blocks and a 16-byte length field: 111 leftover bytes still fit
// in one block, while 112 need a second.
void THash_SHA2_512::Done() {
  size_t used = size_t(FCount % 128);
  FBuffer[used++] = 0x80;
  if (used > 112) {
    std::memset(FBuffer + used, 0, 128 - used);
    Transform(FBuffer, 1);
    used = 0;
  }
  // Zeroing up to 120 also covers the upper half of the length field, as only the low 64 bits of
  // the bit count are written.
  std::memset(FBuffer + used, 0, 120 - used);
  PutUInt64BE(FCount * 8, FBuffer + 120);
  Transform(FBuffer, 1);
}

TBytes THash_SHA2_512::HashFinal() {
  Done();
  TBytes out(static_cast<size_t>(Get_HashSize()), 0);
  // As in THash_SHA::HashFinal but with 8 bytes to a word; SHA-384 takes the first six of the
  // eight words.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(FDigest[i / 8] >> (56 - 8 * (i % 8)));
  return out;
}

void THash_SHA2_384::Initialize() {
  THash_SHA2_512::Initialize();
  // Overwrites the SHA-512 values that the base call has just loaded, so the order of the two
  // matters.
  std::memcpy(FDigest, kSha384IV, sizeof FDigest);
}

}  // namespace orv
