#include "tls/crypto/TlEC25519.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/foundation/TlDecUtil.h"

// Field elements are five unsigned 51-bit limbs (radix 2^51) with 128-bit products: on a
// 64-bit processor this takes about half the multiplications of a 32-bit limb layout.
// Every operation leaves its result "weakly reduced": each limb below 2^52, the value
// congruent to the true one but possibly not below p. Only the byte encoding reduces fully.

namespace orv {
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr u64 kMask51 = (u64(1) << 51) - 1;

// ---- Field arithmetic modulo p = 2^255 - 19 ------------------------------------------------

struct TFe {
  u64 v[5];
};

constexpr TFe kFeZero{{0, 0, 0, 0, 0}};
constexpr TFe kFeOne{{1, 0, 0, 0, 0}};

inline void FeCarry(TFe& h) {
  u64 c;
  c = h.v[0] >> 51; h.v[0] &= kMask51; h.v[1] += c;
  c = h.v[1] >> 51; h.v[1] &= kMask51; h.v[2] += c;
  c = h.v[2] >> 51; h.v[2] &= kMask51; h.v[3] += c;
  c = h.v[3] >> 51; h.v[3] &= kMask51; h.v[4] += c;
  c = h.v[4] >> 51; h.v[4] &= kMask51; h.v[0] += 19 * c;
}

inline void FeAdd(TFe& h, const TFe& f, const TFe& g) {
  for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
  FeCarry(h);
}

// f + 4p - g: every limb of 4p exceeds the largest weakly reduced limb, so nothing wraps.
inline void FeSub(TFe& h, const TFe& f, const TFe& g) {
  constexpr u64 k4p0 = (u64(1) << 53) - 76;
  constexpr u64 k4pi = (u64(1) << 53) - 4;
  h.v[0] = f.v[0] + k4p0 - g.v[0];
  for (int i = 1; i < 5; ++i) h.v[i] = f.v[i] + k4pi - g.v[i];
  FeCarry(h);
}

inline void FeNeg(TFe& h, const TFe& f) { FeSub(h, kFeZero, f); }

// Sum and difference without the carry, for operands of a product: from weakly reduced
// inputs (limbs below 2^52) they leave limbs below 2^54, which FeMul and FeSq take (their
// column sums stay below 2^115 and the top carry times 19 within 64 bits).
inline void FeAddLazy(TFe& h, const TFe& f, const TFe& g) {
  for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
}

// f + 2p - g: g's limbs are below 2^52 - 38 (a product's or a carried value's), so no limb
// wraps.
inline void FeSubLazy(TFe& h, const TFe& f, const TFe& g) {
  constexpr u64 k2p0 = (u64(1) << 52) - 38;
  constexpr u64 k2pi = (u64(1) << 52) - 2;
  h.v[0] = f.v[0] + k2p0 - g.v[0];
  for (int i = 1; i < 5; ++i) h.v[i] = f.v[i] + k2pi - g.v[i];
}

// Sums of products up to about 2^112 fit the 128-bit accumulators; the top sum r4 carries
// no factor 19, so its carry times 19 still fits 64 bits.
inline void FeReduceWide(TFe& h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  r1 += static_cast<u64>(r0 >> 51);
  r2 += static_cast<u64>(r1 >> 51);
  r3 += static_cast<u64>(r2 >> 51);
  r4 += static_cast<u64>(r3 >> 51);
  u64 h0 = static_cast<u64>(r0) & kMask51;
  const u64 h1 = static_cast<u64>(r1) & kMask51;
  h0 += 19 * static_cast<u64>(r4 >> 51);
  h.v[1] = h1 + (h0 >> 51);
  h.v[0] = h0 & kMask51;
  h.v[2] = static_cast<u64>(r2) & kMask51;
  h.v[3] = static_cast<u64>(r3) & kMask51;
  h.v[4] = static_cast<u64>(r4) & kMask51;
}

inline void FeMul(TFe& h, const TFe& f, const TFe& g) {
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
  const u64 g1s = 19 * g1, g2s = 19 * g2, g3s = 19 * g3, g4s = 19 * g4;
  const u128 r0 = u128(f0) * g0 + u128(f1) * g4s + u128(f2) * g3s + u128(f3) * g2s + u128(f4) * g1s;
  const u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4s + u128(f3) * g3s + u128(f4) * g2s;
  const u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4s + u128(f4) * g3s;
  const u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4s;
  const u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
  FeReduceWide(h, r0, r1, r2, r3, r4);
}

inline void FeSq(TFe& h, const TFe& f) {
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 f0d = 2 * f0, f1d = 2 * f1;
  const u64 f3s = 19 * f3, f4s = 19 * f4, f3t = 38 * f3, f4t = 38 * f4;
  const u128 r0 = u128(f0) * f0 + u128(f1d) * f4s + u128(f2) * f3t;
  const u128 r1 = u128(f0d) * f1 + u128(f2) * f4t + u128(f3) * f3s;
  const u128 r2 = u128(f0d) * f2 + u128(f1) * f1 + u128(f3) * f4t;
  const u128 r3 = u128(f0d) * f3 + u128(f1d) * f2 + u128(f4) * f4s;
  const u128 r4 = u128(f0d) * f4 + u128(f1d) * f3 + u128(f2) * f2;
  FeReduceWide(h, r0, r1, r2, r3, r4);
}

// h = f squared n times (n >= 1).
inline void FeSqN(TFe& h, const TFe& f, int n) {
  FeSq(h, f);
  for (int i = 1; i < n; ++i) FeSq(h, h);
}

inline void FeMulSmall(TFe& h, const TFe& f, u64 n) {
  FeReduceWide(h, u128(f.v[0]) * n, u128(f.v[1]) * n, u128(f.v[2]) * n, u128(f.v[3]) * n, u128(f.v[4]) * n);
}

// Bit 255 is ignored; a value from p upward stays as it is (it is congruent anyway).
TFe FeFromBytes(const uint8_t* s) {
  u64 w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = 0;
    for (int j = 7; j >= 0; --j) w[i] = (w[i] << 8) | s[8 * i + j];
  }
  TFe h;
  h.v[0] = w[0] & kMask51;
  h.v[1] = ((w[0] >> 51) | (w[1] << 13)) & kMask51;
  h.v[2] = ((w[1] >> 38) | (w[2] << 26)) & kMask51;
  h.v[3] = ((w[2] >> 25) | (w[3] << 39)) & kMask51;
  h.v[4] = (w[3] >> 12) & kMask51;
  return h;
}

// The canonical encoding: the value fully reduced below p, little-endian.
void FeToBytes(uint8_t* s, const TFe& f) {
  TFe h = f;
  FeCarry(h);
  FeCarry(h);
  // q = 1 exactly when h >= p, i.e. when h + 19 reaches 2^255.
  u64 q = (h.v[0] + 19) >> 51;
  q = (h.v[1] + q) >> 51;
  q = (h.v[2] + q) >> 51;
  q = (h.v[3] + q) >> 51;
  q = (h.v[4] + q) >> 51;
  h.v[0] += 19 * q;
  u64 c;
  c = h.v[0] >> 51; h.v[0] &= kMask51; h.v[1] += c;
  c = h.v[1] >> 51; h.v[1] &= kMask51; h.v[2] += c;
  c = h.v[2] >> 51; h.v[2] &= kMask51; h.v[3] += c;
  c = h.v[3] >> 51; h.v[3] &= kMask51; h.v[4] += c;
  h.v[4] &= kMask51;  // drops the 2^255 that subtracting p leaves behind
  const u64 w[4] = {h.v[0] | (h.v[1] << 51), (h.v[1] >> 13) | (h.v[2] << 38), (h.v[2] >> 26) | (h.v[3] << 25),
                    (h.v[3] >> 39) | (h.v[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<uint8_t>(w[i] >> (8 * j));
}

[[nodiscard]] bool FeIsNegative(const TFe& f) {
  uint8_t s[32];
  FeToBytes(s, f);
  return (s[0] & 1) != 0;
}

[[nodiscard]] bool FeIsZero(const TFe& f) {
  uint8_t s[32];
  FeToBytes(s, f);
  uint8_t acc = 0;
  for (uint8_t b : s) acc |= b;
  return acc == 0;
}

[[nodiscard]] bool FeEqual(const TFe& f, const TFe& g) {
  TFe d;
  FeSub(d, f, g);
  return FeIsZero(d);
}

// Swaps f and g when swap is 1, without a branch on it.
inline void FeCSwap(TFe& f, TFe& g, u64 swap) {
  const u64 mask = 0 - swap;
  for (int i = 0; i < 5; ++i) {
    const u64 t = mask & (f.v[i] ^ g.v[i]);
    f.v[i] ^= t;
    g.v[i] ^= t;
  }
}

// f := g when move is 1, without a branch on it.
inline void FeCMov(TFe& f, const TFe& g, u64 move) {
  const u64 mask = 0 - move;
  for (int i = 0; i < 5; ++i) f.v[i] ^= mask & (f.v[i] ^ g.v[i]);
}

// z^(2^250 - 1) and z^11, the common part of the inversion and the square-root exponent.
void FePow2_250(TFe& out250, TFe& z11, const TFe& z) {
  TFe z2, z9, t, z2_5, z2_10, z2_20, z2_50, z2_100;
  FeSq(z2, z);
  FeSqN(t, z2, 2);
  FeMul(z9, t, z);
  FeMul(z11, z9, z2);
  FeSq(t, z11);
  FeMul(z2_5, t, z9);  // z^(2^5 - 1)
  FeSqN(t, z2_5, 5);
  FeMul(z2_10, t, z2_5);
  FeSqN(t, z2_10, 10);
  FeMul(z2_20, t, z2_10);
  FeSqN(t, z2_20, 20);
  FeMul(t, t, z2_20);  // 2^40 - 1
  FeSqN(t, t, 10);
  FeMul(z2_50, t, z2_10);
  FeSqN(t, z2_50, 50);
  FeMul(z2_100, t, z2_50);
  FeSqN(t, z2_100, 100);
  FeMul(t, t, z2_100);  // 2^200 - 1
  FeSqN(t, t, 50);
  FeMul(out250, t, z2_50);
}

// z^(p - 2) = z^(2^255 - 21): the inverse (0 for 0).
void FeInvert(TFe& h, const TFe& z) {
  TFe t, z11;
  FePow2_250(t, z11, z);
  FeSqN(t, t, 5);
  FeMul(h, t, z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3).
void FePow22523(TFe& h, const TFe& z) {
  TFe t, z11;
  FePow2_250(t, z11, z);
  FeSqN(t, t, 2);
  FeMul(h, t, z);
}

// ---- Curve constants, derived once from the curve equation ------------------------------------

struct TCurveConstants {
  TFe D;       // -121665 / 121666
  TFe D2;      // 2d
  TFe SqrtM1;  // a square root of -1: 2^((p - 1) / 4), since 2 is no square modulo p
};

TFe FePowSmallBase(const TFe& base, const u64 exponent[4]) {
  TFe result = kFeOne;
  for (int bit = 255; bit >= 0; --bit) {
    FeSq(result, result);
    if ((exponent[bit / 64] >> (bit % 64)) & 1) FeMul(result, result, base);
  }
  return result;
}

const TCurveConstants& Curve() {
  static const TCurveConstants constants = [] {
    TCurveConstants c;
    TFe num, den, inv;
    FeMulSmall(num, kFeOne, 121665);
    FeNeg(num, num);
    FeMulSmall(den, kFeOne, 121666);
    FeInvert(inv, den);
    FeMul(c.D, num, inv);
    FeAdd(c.D2, c.D, c.D);
    // (p - 1) / 4 = 2^253 - 5
    const u64 exponent[4] = {~u64(0) - 4, ~u64(0), ~u64(0), (u64(1) << 61) - 1};
    TFe two;
    FeMulSmall(two, kFeOne, 2);
    c.SqrtM1 = FePowSmallBase(two, exponent);
    return c;
  }();
  return constants;
}

// ---- Group elements of -x^2 + y^2 = 1 + d x^2 y^2 ---------------------------------------------

struct TGeProjective {  // (X : Y : Z), x = X/Z, y = Y/Z
  TFe X, Y, Z;
};
struct TGeExtended {  // (X : Y : Z : T), additionally T = XY/Z
  TFe X, Y, Z, T;
};
struct TGeCompleted {  // ((X : Z), (Y : T)), x = X/Z, y = Y/T
  TFe X, Y, Z, T;
};
struct TGeAffineNiels {  // (y + x, y - x, 2d x y) of an affine point
  TFe YpX, YmX, XY2d;
};
struct TGeCachedNiels {  // (Y + X, Y - X, Z, 2d T)
  TFe YpX, YmX, Z, T2d;
};

TGeExtended GeIdentity() { return {kFeZero, kFeOne, kFeOne, kFeZero}; }

void GeToProjective(TGeProjective& r, const TGeCompleted& p) {
  FeMul(r.X, p.X, p.T);
  FeMul(r.Y, p.Y, p.Z);
  FeMul(r.Z, p.Z, p.T);
}

void GeToExtended(TGeExtended& r, const TGeCompleted& p) {
  FeMul(r.X, p.X, p.T);
  FeMul(r.Y, p.Y, p.Z);
  FeMul(r.Z, p.Z, p.T);
  FeMul(r.T, p.X, p.Y);
}

void GeToCached(TGeCachedNiels& r, const TGeExtended& p) {
  FeAdd(r.YpX, p.Y, p.X);
  FeSub(r.YmX, p.Y, p.X);
  r.Z = p.Z;
  FeMul(r.T2d, p.T, Curve().D2);
}

// Doubling for a = -1 (Hisil-Wong-Carter-Dawson): E = (X+Y)^2 - A - B, G = B - A,
// F = G - 2Z^2, H = -(A + B); x = E/G, y = H/F.
void GeDouble(TGeCompleted& r, const TGeProjective& p) {
  TFe a, b, c, s;
  FeSq(a, p.X);
  FeSq(b, p.Y);
  FeSq(c, p.Z);
  FeAdd(c, c, c);
  FeAdd(s, p.X, p.Y);
  FeSq(s, s);
  TFe apb;
  FeAdd(apb, a, b);
  FeSub(r.X, s, apb);  // E
  FeSub(r.Z, b, a);    // G
  FeSub(r.T, r.Z, c);  // F
  FeNeg(r.Y, apb);     // H
}

void GeDouble(TGeCompleted& r, const TGeExtended& p) {
  const TGeProjective q{p.X, p.Y, p.Z};
  GeDouble(r, q);
}

// Unified addition for a = -1 with k = 2d: A = (Y1-X1)(Y2-X2), B = (Y1+X1)(Y2+X2),
// C = T1 2d T2, D = 2 Z1 Z2; x = (B-A)/(D+C), y = (B+A)/(D-C). Subtraction uses the
// negated second point: Y+X and Y-X trade places and 2dT changes sign.
void GeAddSub(TGeCompleted& r, const TGeExtended& p, const TFe& ypx, const TFe& ymx, const TFe& t2d, const TFe* z,
              bool subtract) {
  TFe a, b, c, d, t;
  FeSub(t, p.Y, p.X);
  FeMul(a, t, subtract ? ypx : ymx);
  FeAdd(t, p.Y, p.X);
  FeMul(b, t, subtract ? ymx : ypx);
  FeMul(c, p.T, t2d);
  if (z) {
    FeMul(d, p.Z, *z);
    FeAdd(d, d, d);
  } else {
    FeAdd(d, p.Z, p.Z);
  }
  FeSub(r.X, b, a);  // E
  FeAdd(r.Y, b, a);  // H
  if (subtract) {
    FeSub(r.Z, d, c);  // G
    FeAdd(r.T, d, c);  // F
  } else {
    FeAdd(r.Z, d, c);
    FeSub(r.T, d, c);
  }
}

void GeAdd(TGeCompleted& r, const TGeExtended& p, const TGeCachedNiels& q) {
  GeAddSub(r, p, q.YpX, q.YmX, q.T2d, &q.Z, false);
}
void GeSub(TGeCompleted& r, const TGeExtended& p, const TGeCachedNiels& q) {
  GeAddSub(r, p, q.YpX, q.YmX, q.T2d, &q.Z, true);
}
void GeAdd(TGeCompleted& r, const TGeExtended& p, const TGeAffineNiels& q) {
  GeAddSub(r, p, q.YpX, q.YmX, q.XY2d, nullptr, false);
}
void GeSub(TGeCompleted& r, const TGeExtended& p, const TGeAffineNiels& q) {
  GeAddSub(r, p, q.YpX, q.YmX, q.XY2d, nullptr, true);
}

void GeEncode(uint8_t* s, const TGeProjective& p) {
  TFe zinv, x, y;
  FeInvert(zinv, p.Z);
  FeMul(x, p.X, zinv);
  FeMul(y, p.Y, zinv);
  FeToBytes(s, y);
  s[31] ^= static_cast<uint8_t>(FeIsNegative(x) << 7);
}

void GeEncode(uint8_t* s, const TGeExtended& p) { GeEncode(s, TGeProjective{p.X, p.Y, p.Z}); }

// Point decoding: y must be canonical (below p); x = sqrt((y^2 - 1) / (d y^2 + 1)) through
// the exponent (p - 5) / 8; x = 0 with the sign bit set is no encoding either.
bool GeDecode(TGeExtended& r, const uint8_t* s) {
  const TCurveConstants& k = Curve();
  TFe y = FeFromBytes(s);
  uint8_t check[32];
  FeToBytes(check, y);
  uint8_t masked[32];
  std::memcpy(masked, s, 32);
  masked[31] &= 0x7F;
  if (std::memcmp(check, masked, 32) != 0) return false;
  const bool sign = (s[31] >> 7) != 0;

  TFe y2, u, v, v3, v7, t, x;
  FeSq(y2, y);
  FeSub(u, y2, kFeOne);
  FeMul(v, y2, k.D);
  FeAdd(v, v, kFeOne);
  FeSq(v3, v);
  FeMul(v3, v3, v);  // v^3
  FeSq(v7, v3);
  FeMul(v7, v7, v);  // v^7
  FeMul(t, u, v7);
  FePow22523(t, t);
  FeMul(x, u, v3);
  FeMul(x, x, t);  // u v^3 (u v^7)^((p-5)/8)

  TFe vx2, negU;
  FeSq(vx2, x);
  FeMul(vx2, vx2, v);
  FeNeg(negU, u);
  if (!FeEqual(vx2, u)) {
    if (!FeEqual(vx2, negU)) return false;
    FeMul(x, x, k.SqrtM1);
  }
  if (FeIsZero(x) && sign) return false;
  if (FeIsNegative(x) != sign) FeNeg(x, x);
  r.X = x;
  r.Y = y;
  r.Z = kFeOne;
  FeMul(r.T, x, y);
  return true;
}

void GeToAffineNiels(TGeAffineNiels& r, const TGeExtended& p) {
  TFe zinv, x, y, xy;
  FeInvert(zinv, p.Z);
  FeMul(x, p.X, zinv);
  FeMul(y, p.Y, zinv);
  FeAdd(r.YpX, y, x);
  FeSub(r.YmX, y, x);
  FeMul(xy, x, y);
  FeMul(r.XY2d, xy, Curve().D2);
}

// ---- Fixed tables of the base point -----------------------------------------------------------

struct TBaseTables {
  TGeAffineNiels Rows[32][8];  // Rows[i][j] = (j + 1) 256^i B
  TGeAffineNiels Odd[8];       // Odd[j] = (2j + 1) B
};

// Built on first use from the base point (y = 4/5, x even), which needs no typed tables.
const TBaseTables& BaseTables() {
  static const TBaseTables tables = [] {
    TBaseTables t;
    TFe five, y;
    FeMulSmall(five, kFeOne, 5);
    FeInvert(five, five);
    FeMulSmall(y, five, 4);
    uint8_t encoded[32];
    FeToBytes(encoded, y);
    TGeExtended base;
    GeDecode(base, encoded);

    TGeExtended rowBase = base;
    TGeCompleted c;
    for (auto& row : t.Rows) {
      TGeCachedNiels cached;
      GeToCached(cached, rowBase);
      TGeExtended multiple = rowBase;
      for (int j = 0; j < 8; ++j) {
        GeToAffineNiels(row[j], multiple);
        GeAdd(c, multiple, cached);
        GeToExtended(multiple, c);
      }
      for (int d = 0; d < 8; ++d) {
        GeDouble(c, rowBase);
        GeToExtended(rowBase, c);
      }
    }

    TGeExtended twice, odd = base;
    GeDouble(c, base);
    GeToExtended(twice, c);
    TGeCachedNiels twiceCached;
    GeToCached(twiceCached, twice);
    for (int j = 0; j < 8; ++j) {
      GeToAffineNiels(t.Odd[j], odd);
      GeAdd(c, odd, twiceCached);
      GeToExtended(odd, c);
    }
    return t;
  }();
  return tables;
}

// ---- Fixed-base multiplication in constant time ---------------------------------------------

thread_local ec25519_detail::TStepObserver gStepObserver = nullptr;

inline u64 CtEqual(int32_t a, int32_t b) {
  return static_cast<u64>((static_cast<uint32_t>(a ^ b) - 1u) >> 31);
}

// The multiple digit * 256^row * B (digit in -8 .. 8), chosen by masks so that neither
// the digit nor its sign shows in the memory access pattern or the branches.
void SelectBaseMultiple(TGeAffineNiels& t, int row, int32_t digit) {
  const auto& rowTable = BaseTables().Rows[row];
  const u64 negative = static_cast<u64>(static_cast<uint32_t>(digit) >> 31);
  const int32_t magnitude = digit - ((-static_cast<int32_t>(negative) & digit) << 1);
  t.YpX = kFeOne;
  t.YmX = kFeOne;
  t.XY2d = kFeZero;
  const ec25519_detail::TStepObserver observe = gStepObserver;
  for (int j = 0; j < 8; ++j) {
    if (observe != nullptr) observe('T', j);
    const u64 hit = CtEqual(magnitude, j + 1);
    FeCMov(t.YpX, rowTable[j].YpX, hit);
    FeCMov(t.YmX, rowTable[j].YmX, hit);
    FeCMov(t.XY2d, rowTable[j].XY2d, hit);
  }
  TFe negXY2d;
  FeNeg(negXY2d, t.XY2d);
  FeCSwap(t.YpX, t.YmX, negative);
  FeCMov(t.XY2d, negXY2d, negative);
}

// a B for a 32-byte little-endian scalar below 2^255.
void GeScalarMultBase(TGeExtended& h, const uint8_t* a) {
  int32_t e[64];
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = a[i] & 15;
    e[2 * i + 1] = (a[i] >> 4) & 15;
  }
  // Re-centre the radix-16 digits into -8 .. 7 (the last may reach 8).
  int32_t carry = 0;
  for (int i = 0; i < 63; ++i) {
    e[i] += carry;
    carry = (e[i] + 8) >> 4;
    e[i] -= carry * 16;
  }
  e[63] += carry;

  TGeCompleted c;
  TGeAffineNiels t;
  const ec25519_detail::TStepObserver observe = gStepObserver;
  h = GeIdentity();
  for (int i = 1; i < 64; i += 2) {
    SelectBaseMultiple(t, i / 2, e[i]);
    if (observe != nullptr) observe('A', i);
    GeAdd(c, h, t);
    GeToExtended(h, c);
  }
  TGeProjective p{h.X, h.Y, h.Z};
  for (int d = 0; d < 3; ++d) {
    if (observe != nullptr) observe('D', d);
    GeDouble(c, p);
    GeToProjective(p, c);
  }
  if (observe != nullptr) observe('D', 3);
  GeDouble(c, p);
  GeToExtended(h, c);
  for (int i = 0; i < 64; i += 2) {
    SelectBaseMultiple(t, i / 2, e[i]);
    if (observe != nullptr) observe('A', i);
    GeAdd(c, h, t);
    GeToExtended(h, c);
  }
  SecureZero(e, sizeof(e));
}

// ---- Scalars modulo L = 2^252 + 27742317777372353535851937790883648493 -----------------------

constexpr u64 kL[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};

// Compares a (n limbs) with L; n >= 4, limbs above the fourth must be examined too.
int CompareWithL(const u64* a, int n) {
  for (int i = n - 1; i >= 4; --i)
    if (a[i] != 0) return 1;
  for (int i = 3; i >= 0; --i) {
    if (a[i] > kL[i]) return 1;
    if (a[i] < kL[i]) return -1;
  }
  return 0;
}

void SubtractL(u64* a, int n) {
  u64 borrow = 0;
  for (int i = 0; i < n; ++i) {
    const u64 li = i < 4 ? kL[i] : 0;
    const u128 d = u128(a[i]) - li - borrow;
    a[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
}

// a := a - L when that is not negative, chosen by a mask: the scalars reduced here are
// secret (the signing nonce, the signature's S), so neither a branch nor a loop count may
// depend on them.
void SubtractLIfNotBelow(u64 a[5]) {
  u64 d[5];
  u64 borrow = 0;
  for (int i = 0; i < 5; ++i) {
    const u64 li = i < 4 ? kL[i] : 0;
    const u128 diff = u128(a[i]) - li - borrow;
    d[i] = static_cast<u64>(diff);
    borrow = static_cast<u64>(diff >> 64) & 1;
  }
  const u64 keep = 0 - borrow;
  for (int i = 0; i < 5; ++i) a[i] = (a[i] & keep) | (d[i] & ~keep);
}

// out (na + nb limbs) = a * b.
void MulLimbs(u64* out, const u64* a, int na, const u64* b, int nb) {
  std::fill(out, out + na + nb, 0);
  for (int i = 0; i < na; ++i) {
    u64 carry = 0;
    for (int j = 0; j < nb; ++j) {
      const u128 t = u128(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    out[i + nb] = carry;
  }
}

// The Barrett constant floor(2^512 / L) (five limbs), by long division once.
const u64* BarrettMu() {
  static const std::array<u64, 5> mu = [] {
    std::array<u64, 5> q{};
    u64 rem[5] = {0, 0, 0, 0, 0};
    for (int bit = 512; bit >= 0; --bit) {
      // rem = 2 rem + (bit of 2^512)
      for (int i = 4; i > 0; --i) rem[i] = (rem[i] << 1) | (rem[i - 1] >> 63);
      rem[0] = (rem[0] << 1) | (bit == 512 ? 1 : 0);
      if (CompareWithL(rem, 5) >= 0) {
        SubtractL(rem, 5);
        q[bit / 64] |= u64(1) << (bit % 64);
      }
    }
    return q;
  }();
  return mu.data();
}

// r = x mod L for x below 2^512 (eight limbs), by Barrett reduction with base 2^64, k = 4.
void ScReduceLimbs(u64 r[4], const u64 x[8]) {
  u64 q2[10];
  MulLimbs(q2, x + 3, 5, BarrettMu(), 5);
  u64 q3L[9];
  MulLimbs(q3L, q2 + 5, 5, kL, 4);
  u64 rem[5];
  u64 borrow = 0;
  for (int i = 0; i < 5; ++i) {
    const u128 d = u128(x[i]) - q3L[i] - borrow;
    rem[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  // Barrett's estimate leaves rem below 3L: two masked subtractions bring it below L.
  SubtractLIfNotBelow(rem);
  SubtractLIfNotBelow(rem);
  std::copy(rem, rem + 4, r);
  SecureZero(q2, sizeof(q2));
  SecureZero(q3L, sizeof(q3L));
  SecureZero(rem, sizeof(rem));
}

void LoadLimbs(u64* out, const uint8_t* s, int limbs) {
  for (int i = 0; i < limbs; ++i) {
    out[i] = 0;
    for (int j = 7; j >= 0; --j) out[i] = (out[i] << 8) | s[8 * i + j];
  }
}

void StoreLimbs(uint8_t* s, const u64* in, int limbs) {
  for (int i = 0; i < limbs; ++i)
    for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<uint8_t>(in[i] >> (8 * j));
}

// out = (64-byte little-endian number) mod L.
void ScReduce(uint8_t out[32], const uint8_t in[64]) {
  u64 x[8], r[4];
  LoadLimbs(x, in, 8);
  ScReduceLimbs(r, x);
  StoreLimbs(out, r, 4);
  SecureZero(x, sizeof(x));
  SecureZero(r, sizeof(r));
}

// out = (a b + c) mod L for 32-byte a, b, c.
void ScMulAdd(uint8_t out[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]) {
  u64 la[4], lb[4], lc[4], x[8], r[4];
  LoadLimbs(la, a, 4);
  LoadLimbs(lb, b, 4);
  LoadLimbs(lc, c, 4);
  MulLimbs(x, la, 4, lb, 4);
  u64 carry = 0;
  for (int i = 0; i < 8; ++i) {
    const u128 t = u128(x[i]) + (i < 4 ? lc[i] : 0) + carry;
    x[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  ScReduceLimbs(r, x);
  StoreLimbs(out, r, 4);
  SecureZero(la, sizeof(la));
  SecureZero(lb, sizeof(lb));
  SecureZero(x, sizeof(x));
  SecureZero(r, sizeof(r));
}

[[nodiscard]] bool ScIsCanonical(const uint8_t s[32]) {
  u64 x[4];
  LoadLimbs(x, s, 4);
  return CompareWithL(x, 4) < 0;
}

// ---- Variable-time double multiplication for verification -----------------------------------

// Signed width-5 digits of a scalar below 2^253: each non-zero digit is odd, at most 15 in
// absolute value and followed by at least four zeros.
void WidthFiveDigits(int8_t r[256], const uint8_t s[32]) {
  u64 v[5] = {0, 0, 0, 0, 0};
  LoadLimbs(v, s, 4);
  std::fill(r, r + 256, int8_t(0));
  auto bitAt = [&](int i) { return static_cast<int>((v[i / 64] >> (i % 64)) & 1); };
  for (int i = 0; i < 256; ++i) {
    if (!bitAt(i)) continue;
    int window = 0;
    for (int b = 4; b >= 0; --b) window = (window << 1) | (i + b < 320 ? bitAt(i + b) : 0);
    // Clear the window's bits; a negative digit adds 32 at position i instead.
    for (int b = 0; b < 5 && i + b < 320; ++b) v[(i + b) / 64] &= ~(u64(1) << ((i + b) % 64));
    if (window < 16) {
      r[i] = static_cast<int8_t>(window);
    } else {
      r[i] = static_cast<int8_t>(window - 32);
      for (int k = i + 5; k < 320; ++k) {  // + 2^(i+5)
        const u64 bit = u64(1) << (k % 64);
        v[k / 64] ^= bit;
        if (v[k / 64] & bit) break;
      }
    }
  }
}

// r = a A + b B (B the base point), in variable time.
void GeDoubleScalarMultVartime(TGeProjective& r, const uint8_t a[32], const TGeExtended& A, const uint8_t b[32]) {
  int8_t aDigits[256], bDigits[256];
  WidthFiveDigits(aDigits, a);
  WidthFiveDigits(bDigits, b);

  TGeCachedNiels aOdd[8];  // (2j + 1) A
  TGeCompleted c;
  TGeExtended twice, odd = A;
  GeDouble(c, A);
  GeToExtended(twice, c);
  GeToCached(aOdd[0], A);
  for (int j = 1; j < 8; ++j) {
    GeAdd(c, twice, aOdd[j - 1]);
    GeToExtended(odd, c);
    GeToCached(aOdd[j], odd);
  }
  const TGeAffineNiels* bOdd = BaseTables().Odd;

  int top = 255;
  while (top >= 0 && aDigits[top] == 0 && bDigits[top] == 0) --top;
  r = {kFeZero, kFeOne, kFeOne};
  TGeExtended e;
  for (int i = top; i >= 0; --i) {
    GeDouble(c, r);
    if (aDigits[i] != 0 || bDigits[i] != 0) {
      GeToExtended(e, c);
      if (aDigits[i] > 0) {
        GeAdd(c, e, aOdd[aDigits[i] / 2]);
        if (bDigits[i] != 0) GeToExtended(e, c);
      } else if (aDigits[i] < 0) {
        GeSub(c, e, aOdd[-aDigits[i] / 2]);
        if (bDigits[i] != 0) GeToExtended(e, c);
      }
      if (bDigits[i] > 0)
        GeAdd(c, e, bOdd[bDigits[i] / 2]);
      else if (bDigits[i] < 0)
        GeSub(c, e, bOdd[-bDigits[i] / 2]);
    }
    GeToProjective(r, c);
  }
}

// ---- Ed25519 ------------------------------------------------------------------------------

struct TSha512 {
  std::unique_ptr<THashAlgorithm> Hash = CipherFactory::CreateHash(TTlHashAlgorithm::haSHA512);

  void Update(std::span<const uint8_t> data) {
    // The digest takes 32-bit counts; long messages go in pieces.
    constexpr size_t kPiece = size_t(1) << 30;
    for (size_t done = 0; done < data.size(); done += kPiece)
      Hash->TransformBlock(data.data() + done, static_cast<int32_t>(std::min(kPiece, data.size() - done)));
  }
  // The 64-byte digest reduced modulo L.
  void FinalReduced(uint8_t out[32]) {
    Hash->TransformFinalBlock(nullptr, 0);
    ScReduce(out, Hash->Hash().data());
    Hash->Initialize();
  }
};

// The secret scalar (clamped) and the prefix of a seed.
struct TExpandedSeed {
  uint8_t Scalar[32];
  uint8_t Prefix[32];

  explicit TExpandedSeed(const T32Bytes& seed) {
    TSha512 sha;
    sha.Update(seed);
    sha.Hash->TransformFinalBlock(nullptr, 0);
    TBytes digest = sha.Hash->Hash();
    std::memcpy(Scalar, digest.data(), 32);
    std::memcpy(Prefix, digest.data() + 32, 32);
    SecureZero(digest.data(), digest.size());
    sha.Hash->Initialize();
    Scalar[0] &= 0xF8;
    Scalar[31] &= 0x3F;
    Scalar[31] |= 0x40;
  }
  ~TExpandedSeed() {
    SecureZero(Scalar, sizeof(Scalar));
    SecureZero(Prefix, sizeof(Prefix));
  }
};

}  // namespace

// ---- Public routines ------------------------------------------------------------------------

void ec25519_detail::SetStepObserverForTesting(TStepObserver observer) { gStepObserver = observer; }

void X25519ScalarMult(T32Bytes& Result, const T32Bytes& Scalar, const T32Bytes& Point) {
  uint8_t k[32];
  std::memcpy(k, Scalar.data(), 32);
  k[0] &= 0xF8;
  k[31] &= 0x7F;
  k[31] |= 0x40;

  // The base point u = 9 (a key share's public value) is the image of the Edwards base
  // point B under u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y), so X25519(k, 9) is the u of
  // k B, which the fixed table gives in a fraction of the ladder's time (also in constant
  // time: table entries are picked by masks). The clamped k is below 2^255, as it needs.
  static constexpr T32Bytes kBasePoint{9};
  if (Point == kBasePoint) {
    TGeExtended a;
    GeScalarMultBase(a, k);
    TFe num, den;
    FeAdd(num, a.Z, a.Y);
    FeSub(den, a.Z, a.Y);
    FeInvert(den, den);
    FeMul(num, num, den);
    FeToBytes(Result.data(), num);
    SecureZero(k, sizeof(k));
    for (TFe* f : {&a.X, &a.Y, &a.Z, &a.T, &num, &den}) SecureZero(f, sizeof(TFe));
    return;
  }

  const TFe x1 = FeFromBytes(Point.data());
  TFe x2 = kFeOne, z2 = kFeZero, x3 = x1, z3 = kFeOne;
  TFe a, aa, b, bb, e, cc, d, da, cb, t;
  u64 swap = 0;
  for (int bit = 254; bit >= 0; --bit) {
    const u64 kt = (k[bit >> 3] >> (bit & 7)) & 1;
    swap ^= kt;
    FeCSwap(x2, x3, swap);
    FeCSwap(z2, z3, swap);
    swap = kt;

    // Every sum and difference here feeds a product, so none needs its carry.
    FeAddLazy(a, x2, z2);
    FeSq(aa, a);
    FeSubLazy(b, x2, z2);
    FeSq(bb, b);
    FeSubLazy(e, aa, bb);
    FeAddLazy(cc, x3, z3);
    FeSubLazy(d, x3, z3);
    FeMul(da, d, a);
    FeMul(cb, cc, b);
    FeAddLazy(t, da, cb);
    FeSq(x3, t);
    FeSubLazy(t, da, cb);
    FeSq(t, t);
    FeMul(z3, x1, t);
    FeMul(x2, aa, bb);
    FeMulSmall(t, e, 121665);
    FeAddLazy(t, aa, t);
    FeMul(z2, e, t);
  }
  FeCSwap(x2, x3, swap);
  FeCSwap(z2, z3, swap);

  FeInvert(z2, z2);
  FeMul(x2, x2, z2);
  FeToBytes(Result.data(), x2);

  SecureZero(k, sizeof(k));
  for (TFe* f : {&x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &e, &cc, &d, &da, &cb, &t}) SecureZero(f, sizeof(TFe));
}

void X25519PublicFromPrivate(const T32Bytes& Private, T32Bytes& Public) {
  const TExpandedSeed expanded(Private);
  TGeExtended a;
  GeScalarMultBase(a, expanded.Scalar);
  GeEncode(Public.data(), a);
}

TBytes X25519Sign(std::span<const uint8_t> Message, const T32Bytes& Private) {
  const TExpandedSeed expanded(Private);
  uint8_t publicKey[32];
  TGeExtended point;
  GeScalarMultBase(point, expanded.Scalar);
  GeEncode(publicKey, point);

  uint8_t r[32];
  TSha512 sha;
  sha.Update({expanded.Prefix, 32});
  sha.Update(Message);
  sha.FinalReduced(r);

  TBytes signature(64);
  GeScalarMultBase(point, r);
  GeEncode(signature.data(), point);

  uint8_t k[32];
  sha.Update({signature.data(), 32});
  sha.Update({publicKey, 32});
  sha.Update(Message);
  sha.FinalReduced(k);

  ScMulAdd(signature.data() + 32, k, expanded.Scalar, r);
  SecureZero(r, sizeof(r));
  return signature;
}

bool X25519VerifySign(std::span<const uint8_t> Message, std::span<const uint8_t> Signature, const T32Bytes& Public) {
  if (Signature.size() != 64) return false;
  const uint8_t* s = Signature.data() + 32;
  if (!ScIsCanonical(s)) return false;

  TGeExtended a;
  if (!GeDecode(a, Public.data())) return false;
  FeNeg(a.X, a.X);
  FeNeg(a.T, a.T);

  uint8_t k[32];
  TSha512 sha;
  sha.Update(Signature.first(32));
  sha.Update(Public);
  sha.Update(Message);
  sha.FinalReduced(k);

  TGeProjective check;
  GeDoubleScalarMultVartime(check, k, a, s);
  uint8_t encoded[32];
  GeEncode(encoded, check);
  return TimingSafeMemCompare(encoded, Signature.data(), 32) == 0;
}

}  // namespace orv
