/*
 * Elliptic-curve keys, point multiplication, point encoding and signatures over prime fields,
 * binary fields and the 32-byte X25519/Ed25519 functions. The general base class holds the whole
 * protocol flow (sampling scalars, ECDSA signing and verifying, the octet format) and calls
 * virtual point operations, which the prime and binary classes supply with their own formulas and
 * coordinates. Prepare turns domain parameters into derived state, so it must run after the
 * parameters are set or copied. Where it can set up Montgomery arithmetic for a prime curve,
 * multiplication and verification take that path, otherwise the generic windowed code. Prepared
 * arithmetic of named curves is shared by the whole process under a lock.
 */
#include "tls/crypto/TlECCryptography.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "tls/certificates/TlASN1.h"
#include "tls/crypto/TlECMontgomery.h"
#include "tls/crypto/TlRNG.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

[[noreturn]] void Raise(TTlErrorCode code) { throw ETlError(code); }

[[noreturn]] void RaiseCannotAssign(std::string_view source, std::string_view target) {
  throw EConvertError(Format("Cannot assign a %s to a %s", {std::string(source), std::string(target)}));
}

// Deep copy: each point and curve owns its numbers, so a later change to one object cannot reach
// another. Null stays null.
std::unique_ptr<TBigInteger> CopyOf(const std::unique_ptr<TBigInteger>& v) {
  return v ? std::make_unique<TBigInteger>(*v) : nullptr;
}

// Two missing values count as equal, a missing and a present one do not.
bool SameValue(const std::unique_ptr<TBigInteger>& a, const std::unique_ptr<TBigInteger>& b) {
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}

// A coefficient is either a big integer or a 32-byte field; a key of the other kind, such as an
// X25519 key given to an ECDSA curve, raises seInvalidInputArgs.
const TBigInteger& KoefAsBigInteger(const TTlECKoef& koef) {
  const auto* k = std::get_if<TBigInteger>(&koef);
  if (!k) Raise(TTlErrorCode::seInvalidInputArgs);
  return *k;
}

const T32BytesField& KoefAs32Bytes(const TTlECKoef& koef) {
  const auto* k = std::get_if<T32BytesField>(&koef);
  if (!k) Raise(TTlErrorCode::seInvalidInputArgs);
  return *k;
}

// The curve interface takes the abstract point type, so the concrete kind is checked at run time
// before any coordinate is read.
const TTlECPointBI& PointAsBI(const TTlCustomECPoint& p) {
  const auto* q = dynamic_cast<const TTlECPointBI*>(&p);
  if (!q) Raise(TTlErrorCode::seInvalidInputArgs);
  return *q;
}

const TTlECPointX25519& PointAsX25519(const TTlCustomECPoint& p) {
  const auto* q = dynamic_cast<const TTlECPointX25519*>(&p);
  if (!q) Raise(TTlErrorCode::seInvalidInputArgs);
  return *q;
}

// The digits of a secret scalar are as secret as the scalar.
void WipeDigits(TIntArr& digits) { SecureZero(digits.data(), digits.size() * sizeof(int32_t)); }

// A generator passed by the caller wins over the global one. The reference is borrowed, so the
// generator must outlive the call; with neither present this raises rather than going on without
// randomness.
ITlRandom& RandomOrGlobal(ITlRandom* random) {
  if (random) return *random;
  const auto& global = GRandom();
  if (!global) throw Exception(std::string(SInternalError));
  return *global;
}

// ---- DER of an ECDSA signature through the schema compiler --------------------------------

TBytes EncodeSignature(const TBigInteger& r, const TBigInteger& s) {
  TTlASN1Compiler compiler;
  compiler.Parse(TTlASN1Description::asn1_EC_SIGN_DESC);
  compiler.GetValueByName("R")->SetAsBigInteger(r.GetBytes());
  compiler.GetValueByName("S")->SetAsBigInteger(s.GetBytes());
  return compiler.Build();
}

// The two INTEGERs of a DER signature. Anything that is not exactly the DER form (BER
// lengths, superfluous leading bytes, negative numbers, trailing data) raises
// seWrongDataFormat: an accepted alternative encoding would make signatures malleable.
void DecodeSignature(std::span<const uint8_t> der, TBigInteger& r, TBigInteger& s) {
  TBytes rBytes, sBytes;
  // The catch turns whatever ETlError the parser raises into the one code callers expect. The
  // Raise calls inside the block pass through it too and come out unchanged.
  try {
    TTlASN1Compiler compiler;
    if (!compiler.ParseInPlace(TTlASN1Description::asn1_EC_SIGN_DESC, der)) Raise(TTlErrorCode::seWrongDataFormat);
    const TTlLexemInfo* rLexem = compiler.GetValueByName("R");
    const TTlLexemInfo* sLexem = compiler.GetValueByName("S");
    if (!rLexem || !sLexem || rLexem->GetIsNull() || sLexem->GetIsNull()) Raise(TTlErrorCode::seWrongDataFormat);
    rBytes = rLexem->GetAsBigInteger();
    sBytes = sLexem->GetAsBigInteger();
  } catch (const ETlError&) {
    Raise(TTlErrorCode::seWrongDataFormat);
  }
  if (rBytes.empty() || sBytes.empty()) Raise(TTlErrorCode::seWrongDataFormat);
  r = TBigInteger(rBytes);
  s = TBigInteger(sBytes);
  // Encoding the parsed numbers again and comparing byte for byte enforces the single form. If the
  // parser let through 02 02 00 05 for r = 5, the rebuilt INTEGER would be 02 01 05 and the sizes
  // would differ.
  const TBytes canonical = EncodeSignature(r, s);
  if (canonical.size() != der.size() || !std::equal(canonical.begin(), canonical.end(), der.begin()))
    Raise(TTlErrorCode::seWrongDataFormat);
}

using ecmont::kMaxLimbs;
using ecmont::LimbsFromBigInteger;
using ecmont::MultiplyPoint;
using ecmont::PrepareCurve;
using ecmont::TMontgomery;
using ecmont::u64;
using ecmont::WithField;

// The domain parameters as one byte string, to tell whether two curve objects are the same
// curve.
TBytes CurveKey(const TBigInteger& p, const TBigInteger& a, const TBigInteger& b, const TBigInteger& n,
                const TTlECPointBI& g) {
  TBytes key;
  // Each number is written as a sign byte, a two-byte length and its magnitude. Without the
  // lengths, different splits of the same digits among neighbouring numbers would give one key.
  // The generator's X and Y are dereferenced here, so they must be present; Prepare checks that
  // first.
  for (const TBigInteger* v : {&p, &a, &b, &n, static_cast<const TBigInteger*>(g.X.get()), static_cast<const TBigInteger*>(g.Y.get())}) {
    const TBytes bytes = v->IsNegative() ? v->Negate().GetBytes() : v->GetBytes();
    key.push_back(v->IsNegative() ? 1 : 0);
    key.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    key.push_back(static_cast<uint8_t>(bytes.size()));
    key.insert(key.end(), bytes.begin(), bytes.end());
  }
  return key;
}

// The prepared arithmetic of each named prime-field curve, made by the first curve object
// of that curve and shared by all later ones: a key made per handshake then costs no
// constants, tables or inversions. Bounded by the number of names.
struct TSharedFastFields {
  // Guards both arrays. They are indexed by curve name and filled together, and a slot once filled
  // is not replaced.
  std::mutex Lock;
  std::array<std::shared_ptr<const TTlECCryptographyFp::TFastField>, kECNameCount> ByName;
  std::array<TBytes, kECNameCount> Keys;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so curve objects can be created from several threads or during static
// initialisation.
TSharedFastFields& SharedFastFields() {
  static TSharedFastFields shared;
  return shared;
}

// The width-w NAF of a public k >= 0, least significant digit first: each digit 0 or odd
// with |d| < 2^(w-1), and at most one non-zero digit in any w consecutive ones.
TIntArr WidthNaf(const TBigInteger& k, int width) {
  // Worked example with k = 7 and width 3: the low three bits are 7, at least half = 4, so the
  // digit is -1 and v becomes 8. Three halvings give zeros, then 1 remains. The digits -1, 0, 0, 1
  // stand for 8 - 1 = 7. For k = 0 the result is empty.
  const TBytes bytes = k.GetBytes();
  // At least one limb more than the bytes need, so the carry from a negative digit has somewhere
  // to go.
  std::vector<u64> v(bytes.size() / 8 + 2, 0);
  for (size_t i = 0; i < bytes.size(); ++i) v[i / 8] |= u64(bytes[bytes.size() - 1 - i]) << (8 * (i % 8));
  const auto isZero = [&] { return std::all_of(v.begin(), v.end(), [](u64 x) { return x == 0; }); };
  const int64_t full = int64_t{1} << width, half = full >> 1;
  TIntArr digits;
  while (!isZero()) {
    int64_t d = 0;
    if (v[0] & 1) {
      d = static_cast<int64_t>(v[0] & u64(full - 1));
      if (d >= half) d -= full;
      // v -= d: clears the low bits for d > 0, carries upwards for d < 0.
      if (d > 0) {
        v[0] -= u64(d);
      } else {
        u64 add = u64(-d);
        for (u64& limb : v) {
          limb += add;
          // An unsigned sum smaller than what was added has wrapped, so a carry goes on to the
          // next limb; otherwise the loop can stop.
          add = limb < add ? 1 : 0;
          if (add == 0) break;
        }
      }
    }
    digits.push_back(static_cast<int32_t>(d));
    // Halves the whole number: the lowest bit of each limb moves into the top of the limb below.
    for (size_t i = 0; i < v.size(); ++i) v[i] = (v[i] >> 1) | (i + 1 < v.size() ? v[i + 1] << 63 : 0);
  }
  return digits;
}

}  // namespace

// The digits and the negation flag together give back the scalar, so both are cleared. The digit
// count follows from the public group order and may stay.
ecmont::TSecretScalar::~TSecretScalar() {
  SecureZero(Digits.data(), Digits.size());
  NegateMask = 0;
}

// k (0 < k < n) as the signed odd digits of the constant-time multiplication: k' = k when k
// is odd, else n - k (odd, as n is), then k' = sum d_i 2^(5i) with d_i odd in -31 .. 31 and
// the top digit positive: each step takes d = (k' mod 64) - 32 and continues with
// (k' - d) / 32 = 2 floor(k' / 64) + 1, odd again. Masks and shifts only: no branch and no
// memory access depends on k.
void ecmont::RecodeSecretScalar(const TBigInteger& k, const TBigInteger& n, int orderBits, TSecretScalar& out) {
  constexpr int w = kSecretWindow;
  // Rounded up, so that the digits cover the whole order: a 256-bit order with five-bit windows
  // takes (256 + 4) / 5 = 52 digits. The count depends on the order, not on k, which keeps the
  // length of the multiplication fixed.
  const int count = (orderBits + w - 1) / w;
  if (count > kMaxSecretDigits) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  const int limbCount = (orderBits + 63) / 64;
  u64 kl[kMaxLimbs] = {}, nl[kMaxLimbs] = {}, alt[kMaxLimbs] = {};
  LimbsFromBigInteger(kl, limbCount, k);
  LimbsFromBigInteger(nl, limbCount, n);
  unsigned char borrow = 0;
  // n - k is computed even when k is odd and the result will be dropped, so the work does not tell
  // the parity. It needs k < n, otherwise the subtraction would wrap.
  for (int i = 0; i < limbCount; ++i) alt[i] = limbs::SubBorrow(nl[i], kl[i], borrow);
  const u64 even = limbs::BitMask(~kl[0] & 1);
  limbs::Select(kl, even, alt, kl, size_t(limbCount));
  // For a point of order n, (n - k)P is -kP. The mask records that the result has to be negated
  // when the replacement was taken.
  out.NegateMask = even;
  out.Count = count;
  for (int i = 0; i + 1 < count; ++i) {
    // The low six bits of an odd number are odd, so subtracting 32 leaves an odd digit in -31 ..
    // 31. For k' = 45 the digit is 13 and the next k' is 1, and 13 + 32 * 1 = 45; for k' = 7 the
    // digit is -25, and -25 + 32 = 7.
    const u64 window = kl[0] & ((u64{1} << (w + 1)) - 1);
    out.Digits[size_t(i)] = static_cast<int8_t>(static_cast<int64_t>(window) - (int64_t{1} << w));
    // Putting 32 in place of the low six bits is the subtraction k' - d without a borrow. The
    // shift by five then leaves that bit as the new lowest one, which keeps k' odd.
    kl[0] = (kl[0] & ~((u64{1} << (w + 1)) - 1)) | (u64{1} << w);
    for (int j = 0; j < limbCount; ++j) kl[j] = (kl[j] >> w) | (j + 1 < limbCount ? kl[j + 1] << (64 - w) : 0);
  }
  // By now fewer than five significant bits of k' lie above the forced low one, so what is left is
  // odd, positive and at most 31.
  out.Digits[size_t(count - 1)] = static_cast<int8_t>(kl[0]);
  // Both arrays held the scalar or its complement to n. The limbs of n are public and need no
  // wiping.
  SecureZero(kl, sizeof(kl));
  SecureZero(alt, sizeof(alt));
}

// The table is built on the first base-point multiplication, not in Prepare, so curves that only
// verify do not pay for it. call_once is needed because one TFastField serves many curve objects
// and threads. The table is made for the g of the first call, so every caller must pass the
// curve's own generator.
const ecmont::TCombTable& TTlECCryptographyFp::TFastField::Comb(const TTlECPointBI& g) const {
  std::call_once(FCombOnce, [&] {
    // One row for each digit that RecodeSecretScalar makes; both counts must be computed from the
    // same OrderBits.
    const int rows = (OrderBits + ecmont::kSecretWindow - 1) / ecmont::kSecretWindow;
    WithField(M, [&]<int N, class Prime>() { ecmont::BuildComb<N, Prime>(M, g, rows, FComb); });
  });
  return FComb;
}

// ---- T32BytesField and the points ------------------------------------------------------------

T32BytesField::T32BytesField(std::span<const uint8_t> Bytes) {
  // Takes the first 32 bytes of a longer input and ignores the rest; a shorter input is not copied
  // at all.
  if (Bytes.size() >= FValue.size()) std::copy_n(Bytes.begin(), FValue.size(), FValue.begin());
}

// The field holds private keys and seeds, so every copy, temporaries included, clears itself when
// it goes.
T32BytesField::~T32BytesField() { SecureZero(FValue.data(), FValue.size()); }

TTlECPointBI::TTlECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z)
    : X(std::make_unique<TBigInteger>(x)), Y(std::make_unique<TBigInteger>(y)), Z(std::make_unique<TBigInteger>(z)) {}

void TTlECPointBI::Assign(const TTlCustomECPoint& Source) {
  const auto* src = dynamic_cast<const TTlECPointBI*>(&Source);
  if (!src) RaiseCannotAssign(Source.ClassName(), ClassName());
  if (src == this) return;
  X = CopyOf(src->X);
  Y = CopyOf(src->Y);
  Z = CopyOf(src->Z);
}

// One-sided on purpose of the null rule: a coordinate missing here matches anything, while one
// missing only in Other does not match. A symmetric answer needs the call both ways. Coordinates
// are compared as stored, so one point held with two different Z values counts as unequal.
bool TTlECPointBI::Equals(const TTlCustomECPoint& Other) const {
  const auto* o = dynamic_cast<const TTlECPointBI*>(&Other);
  if (!o) return false;
  auto same = [](const std::unique_ptr<TBigInteger>& mine, const std::unique_ptr<TBigInteger>& theirs) {
    return !mine || (theirs && mine->Equal(*theirs));
  };
  return same(X, o->X) && same(Y, o->Y) && same(Z, o->Z);
}

std::unique_ptr<TTlCustomECPoint> TTlECPointBI::Clone() const {
  auto p = std::make_unique<TTlECPointBI>();
  p->Assign(*this);
  return p;
}

void TTlECPointX25519::Assign(const TTlCustomECPoint& Source) {
  const auto* src = dynamic_cast<const TTlECPointX25519*>(&Source);
  if (!src) RaiseCannotAssign(Source.ClassName(), ClassName());
  Value = src->Value;
}

bool TTlECPointX25519::Equals(const TTlCustomECPoint& Other) const {
  const auto* o = dynamic_cast<const TTlECPointX25519*>(&Other);
  return o && o->Value == Value;
}

std::unique_ptr<TTlCustomECPoint> TTlECPointX25519::Clone() const { return std::make_unique<TTlECPointX25519>(Value); }

// ---- TTlCustomECCryptography ---------------------------------------------------------------

void TTlCustomECCryptography::CheckSameClass(const TTlCustomECCryptography& Source) const {
  // The overrides of Assign cast Source statically to their own class after this check, so it must
  // run before any such cast.
  if (Source.ClassName() != ClassName()) RaiseCannotAssign(Source.ClassName(), ClassName());
}

void TTlCustomECCryptography::Assign(const TTlCustomECCryptography& Source) {
  // Checked before the first write, so a refused source leaves this object as it was.
  CheckSameClass(Source);
  FInitialized = Source.FInitialized;
  FSize = Source.FSize;
}

TBytes TTlCustomECCryptography::BigIntToHexBuf(const TBigInteger& Value) const {
  // Returns raw big-endian bytes padded on the left to the field size: with FSize = 32 a 31-byte
  // value gets one leading zero. The point format relies on this fixed width to tell X from Y. A
  // longer value is not cut.
  TBytes bytes = Value.GetBytes();
  if (bytes.size() < size_t(FSize)) bytes.insert(bytes.begin(), size_t(FSize) - bytes.size(), 0);
  return bytes;
}

// ---- TTlECCryptographyBI -------------------------------------------------------------------

TTlECCryptographyBI::TTlECCryptographyBI(const TTlECParameters& Parameters) {
  // The numbers in the parameters are hexadecimal strings. Prepare is left to the derived
  // constructors, since a virtual call from a base constructor would not reach their version.
  FSize = Parameters.Size;
  FP = std::make_unique<TBigInteger>(Parameters.P, 16);
  FA = std::make_unique<TBigInteger>(Parameters.A, 16);
  FB = std::make_unique<TBigInteger>(Parameters.B, 16);
  FN = std::make_unique<TBigInteger>(Parameters.N, 16);
  FG = TTlECPointBI(TBigInteger(Parameters.X, 16), TBigInteger(Parameters.Y, 16), TBigInteger(1));
  FName = Parameters.Name;
  FInitialized = true;
}

TTlECCryptographyBI::~TTlECCryptographyBI() = default;

void TTlECCryptographyBI::Assign(const TTlCustomECCryptography& Source) {
  // Also proves the class of Source, which makes the static cast on the next line valid.
  TTlCustomECCryptography::Assign(Source);
  const auto& src = static_cast<const TTlECCryptographyBI&>(Source);
  if (&src == this) return;
  FP = CopyOf(src.FP);
  FA = CopyOf(src.FA);
  FB = CopyOf(src.FB);
  FN = CopyOf(src.FN);
  FG.Assign(src.FG);
  FName = src.FName;
  // Derived state is not copied but worked out again from the new parameters; without this call
  // the object would go on computing with the constants of its former curve.
  Prepare();
}

bool TTlECCryptographyBI::Equals(const TTlCustomECCryptography& Other) const {
  if (Other.ClassName() != ClassName() || Other.Size() != Size()) return false;
  const auto& o = static_cast<const TTlECCryptographyBI&>(Other);
  // The generators are compared both ways because the point comparison skips coordinates missing
  // on its left side. The curve name takes no part.
  return SameValue(FP, o.FP) && SameValue(FA, o.FA) && SameValue(FB, o.FB) && SameValue(FN, o.FN) &&
         FG.Equals(o.FG) && o.FG.Equals(FG);
}

int32_t TTlECCryptographyBI::GetBitCount() const { return FP ? FP->BitCount() : 0; }

TTlECPointClass TTlECCryptographyBI::PublicPointClass() const {
  return []() -> std::unique_ptr<TTlCustomECPoint> { return std::make_unique<TTlECPointBI>(); };
}

TTlECKoefClass TTlECCryptographyBI::PrivateKoefClass() const {
  return []() -> TTlECKoef { return TBigInteger(); };
}

// Infinity is marked by Z = 0 alone. X and Y keep their old values and mean nothing from here on.
void TTlECCryptographyBI::SetToInfinity(TTlECPointBI& P) {
  if (P.Z)
    P.Z->SetToZero();
  else
    P.Z = std::make_unique<TBigInteger>();
}

void TTlECCryptographyBI::ClonePoint(const TTlECPointBI& Source, TTlECPointBI& Dest) {
  if (&Source == &Dest) return;
  Dest.Assign(Source);
}

// Recodes K into width-5 signed digits, lowest first, each 0 or odd in -15 .. 15. For 55 the first
// window is 23, which gives digit -9 and a carry; the carry runs up to position 6 as digit 1, and
// 64 - 9 = 55. A negative K gets the digits of its magnitude with the signs turned; zero gives no
// digits.
TIntArr TTlECCryptographyBI::Compute_WNAF(const TBigInteger& K) {
  const bool negative = K.IsNegative();
  const TBigInteger magnitude = negative ? K.Negate() : K;
  const int32_t bits = magnitude.BitCount();
  // A carry out of the top can make the recoding one digit longer than K: the six bits of 55 need
  // seven digits.
  TIntArr digits(size_t(bits) + 1, 0);
  // w is the window over bits i .. i + 4 plus the carry from below, so it can reach 32 but not
  // pass it; the check in the loop holds that rule.
  int32_t w = static_cast<int32_t>(magnitude.IntValue() & 31u);
  int32_t i = 0;
  while (w != 0 || i + 5 < bits) {
    if (w > 32 || size_t(i) >= digits.size()) Raise(TTlErrorCode::sewNAFError);
    int32_t d = 0;
    if (w & 1) {
      // A window above 15 normally gives w - 32 and a carry. Near the top, with no further bits to
      // come, it takes the low four bits as a positive digit and leaves 16 in the window: 23
      // becomes 7 and later 1 at position 4, so no extra digit is needed.
      if ((w & 16) == 0)
        d = w;
      else if (i + 5 < bits)
        d = w - 32;
      else
        d = w & 15;
      w -= d;
      if (d > 15 || d < -15) Raise(TTlErrorCode::sewNAFError);
    }
    digits[size_t(i)] = negative ? -d : d;
    ++i;
    // Slides the window up one place: the next bit of K enters at weight 16.
    w = w / 2 + 16 * magnitude.GetBit(i + 4);
  }
  digits.resize(size_t(i));
  return digits;
}

// Uniform in 1 .. n - 1 by drawing again until a candidate fits. Reducing a larger number modulo n
// instead would favour the small values.
TBigInteger TTlECCryptographyBI::GenerateRandomKoef(ITlRandom* Random) const {
  ITlRandom& random = RandomOrGlobal(Random);
  const int32_t bits = FN->BitCount();
  const int32_t len = (bits + 7) / 8;
  // Clears the bits above the order's length, without which most draws could miss. For a 521-bit
  // order the buffer has 66 bytes, 7 bits too many, and the mask is 0xFF >> 7 = 1.
  const uint8_t topMask = static_cast<uint8_t>(0xFF >> (len * 8 - bits));
  TBytes buf(static_cast<size_t>(len));
  for (;;) {
    random.Random(buf.data(), len);
    buf[0] &= topMask;
    TBigInteger k(buf);
    if (!k.IsZero() && k.Less(*FN)) {
      // The buffer still holds the accepted secret, so it is cleared before the return.
      SecureZero(buf.data(), buf.size());
      return k;
    }
  }
}

// Keeps the leftmost bits of the hash, as many as the order has: a 64-byte hash with a 256-bit
// order is shifted right by 256. The shift goes by the length of the hash, so its leading zeros
// count. The result can still be n or more, and both callers reduce it.
TBigInteger TTlECCryptographyBI::HashToInteger(std::span<const uint8_t> Hash) const {
  TBigInteger e(Hash);
  const int32_t hashBits = static_cast<int32_t>(Hash.size()) * 8;
  const int32_t orderBits = FN->BitCount();
  return hashBits > orderBits ? e.Shr_(hashBits - orderBits) : e;
}

TTlECPointBI TTlECCryptographyBI::Multiply(const TTlECPointBI& P, const TBigInteger& k) const {
  // Generic signed-window multiplication through the virtual point operations. A table of P, 3P,
  // 5P .. 15P serves every digit; the digits are then read from the top with one doubling for each
  // and an addition for each non-zero one.
  TIntArr digits = Compute_WNAF(k);
  TTlECPointBI table[8];
  ClonePoint(P, table[0]);
  TTlECPointBI twice;
  DblPoint(P, twice);
  // Some coordinate systems can add a second operand only when its Z is 1, so the values used in
  // additions are made affine here. Infinity has no affine form, and ToAffineCoord would raise for
  // it.
  if (NeedConvertToAffineCoordOnPrecomp() && !twice.IsInfinity()) ToAffineCoord(twice);
  for (int j = 1; j < 8; ++j) {
    AddPoints(twice, table[j - 1], table[j]);
    if (NeedConvertToAffineCoordOnPrecomp() && !table[j].IsInfinity()) ToAffineCoord(table[j]);
  }
  TTlECPointBI acc;
  bool set = false;
  for (size_t i = digits.size(); i-- > 0;) {
    // acc is both input and output, here and in the addition below. The point operations must
    // therefore finish reading their operands before they write Result.
    if (set) DblPoint(acc, acc);
    const int32_t d = digits[i];
    if (d == 0) continue;
    TTlECPointBI entry;
    // Entry j holds (2j + 1)P, so |d| / 2 finds it: 1 maps to 0 and 15 to 7. The entry is copied
    // because Invert changes its argument and the table is used again.
    ClonePoint(table[(d > 0 ? d : -d) / 2], entry);
    if (d < 0) Invert(entry);
    if (set) {
      AddPoints(acc, entry, acc);
    } else {
      ClonePoint(entry, acc);
      set = true;
    }
  }
  // No non-zero digit means the scalar was zero, and 0 * P is infinity.
  if (!set) SetToInfinity(acc);
  WipeDigits(digits);
  return acc;
}

// Checks that the x-coordinate of u1 * G + u2 * Q, reduced modulo n, equals r. Both products are
// made affine first because AddPoints may need a second operand with Z = 1. A sum at infinity has
// no x-coordinate and cannot match.
bool TTlECCryptographyBI::SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2,
                                                 const TTlECPointBI& Q, const TBigInteger& r) const {
  TTlECPointBI p1 = Multiply(FG, u1);
  TTlECPointBI p2 = Multiply(Q, u2);
  if (!p1.IsInfinity()) ToAffineCoord(p1);
  if (!p2.IsInfinity()) ToAffineCoord(p2);
  TTlECPointBI sum;
  AddPoints(p1, p2, sum);
  if (sum.IsInfinity()) return false;
  ToAffineCoord(sum);
  return sum.X->Mod_(*FN).Equal(r);
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyBI::MulPoint(const TTlCustomECPoint& Point,
                                                                const TTlECKoef& Koef) const {
  const TTlECPointBI& p = PointAsBI(Point);
  const TBigInteger& k = KoefAsBigInteger(Koef);
  // The curve check below looks at X and Y alone, so with another Z it would test the wrong
  // numbers.
  if (!p.IsAffine() || !p.X || !p.Y) Raise(TTlErrorCode::seInvalidInputArgs);
  // A point off the curve would let a peer pick a weak group (invalid-curve attack).
  if (!IsPointBelongTo(p)) Raise(TTlErrorCode::seWrongECPointFormat);
  auto result = std::make_unique<TTlECPointBI>(Multiply(p, k));
  // Reached when k is a multiple of the point's order; such a result has no coordinates to use as
  // a shared value.
  if (result->IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  ToAffineCoord(*result);
  return result;
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyBI::DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                                  int32_t Offset,
                                                                                  int32_t Count) const {
  // The signs are checked first, and the sum is formed in size_t, so neither a negative nor a very
  // large pair can wrap past the bounds check.
  if (Offset < 0 || Count < 0 || size_t(Offset) + size_t(Count) > Buf.size()) Raise(TTlErrorCode::seWrongECPointFormat);
  const std::span<const uint8_t> bytes = Buf.subspan(size_t(Offset), size_t(Count));
  auto point = std::make_unique<TTlECPointBI>();
  // A single zero byte is the encoding of the point at infinity.
  if (Count == 1 && bytes[0] == 0) {
    point->X = std::make_unique<TBigInteger>();
    point->Y = std::make_unique<TBigInteger>();
    point->Z = std::make_unique<TBigInteger>();
    return point;
  }
  // Only the uncompressed form is taken: 04, X, Y, which is 65 bytes for FSize = 32. The length
  // test comes first, so an empty input never has its first byte read.
  if (Count != 2 * FSize + 1 || bytes[0] != 0x04) Raise(TTlErrorCode::seWrongECPointFormat);
  point->X = std::make_unique<TBigInteger>(bytes.subspan(1, size_t(FSize)));
  point->Y = std::make_unique<TBigInteger>(bytes.subspan(1 + size_t(FSize), size_t(FSize)));
  const bool zero = point->X->IsZero() && point->Y->IsZero();
  point->Z = std::make_unique<TBigInteger>(zero ? 0 : 1);
  // Coordinates must be field elements (below p, or of degree below m): another
  // representative of the same element would be a second encoding of one point.
  if (!IsFieldElement(*point->X) || !IsFieldElement(*point->Y) || !IsPointBelongTo(*point))
    Raise(TTlErrorCode::seWrongECPointFormat);
  return point;
}

// The inverse of the decoder: one zero byte for infinity, otherwise 04 and two coordinates of
// fixed width. A projective point is converted on a copy, so the caller's point stays as it was.
TBytes TTlECCryptographyBI::EncodePointToOctetString(const TTlCustomECPoint& Point) const {
  const TTlECPointBI& given = PointAsBI(Point);
  if (given.IsInfinity()) return TBytes{0};
  if (!given.X || !given.Y) Raise(TTlErrorCode::seInvalidInputArgs);
  TTlECPointBI p;
  ClonePoint(given, p);
  if (!p.IsAffine()) ToAffineCoord(p);
  TBytes out{0x04};
  const TBytes x = BigIntToHexBuf(*p.X), y = BigIntToHexBuf(*p.Y);
  out.insert(out.end(), x.begin(), x.end());
  out.insert(out.end(), y.begin(), y.end());
  return out;
}

void TTlECCryptographyBI::GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const {
  TBigInteger d = GenerateRandomKoef(Random);
  TTlECPointBI q = Multiply(FG, d);
  // With d in 1 .. n - 1 the product cannot be infinity if G really has order n, so this points to
  // bad parameters, not to an unlucky draw. Data is written only after both checks have passed.
  if (q.IsInfinity()) Raise(TTlErrorCode::seWrongEllipticCurvesParameters);
  ToAffineCoord(q);
  if (!IsPointBelongTo(q)) Raise(TTlErrorCode::seWrongEllipticCurvesParameters);
  Data.PublicPoint = std::make_unique<TTlECPointBI>(std::move(q));
  Data.PrivateKoef = std::move(d);
}

TBytes TTlECCryptographyBI::SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                     const TTlCustomECPoint* PublicPoint) const {
  (void)PublicPoint;
  // ECDSA: r is the x-coordinate of kG modulo n and s = k^-1 (e + d r) modulo n. The private key
  // must lie in 1 .. n - 1. PublicPoint has no part in the calculation.
  const TBigInteger& d = KoefAsBigInteger(PrivateKoef);
  if (d.IsZero() || d.IsNegative() || d.GreaterOrEqual(*FN)) Raise(TTlErrorCode::seInvalidInputArgs);
  FN->PrepareForBarrettReduction();
  const TBigInteger e = HashToInteger(Hash);
  for (;;) {
    // The nonce is uniform in 1 .. n - 1 (rejection sampling), never zero.
    TBigInteger k = GenerateRandomKoef(nullptr);
    TTlECPointBI r1 = Multiply(FG, k);
    if (r1.IsInfinity()) continue;
    ToAffineCoord(r1);
    const TBigInteger r = r1.X->Mod_(*FN);
    // With r = 0 the key would drop out of the equation for s, so a new nonce is drawn.
    if (r.IsZero()) continue;
    // The nonce's inverse by way of a random multiple of it, (k b)^-1 b: the inversion,
    // whose time depends on its operand, never sees k itself.
    const TBigInteger blind = GenerateRandomKoef(nullptr);
    const TBigInteger kInverse = k.ModMul(blind, *FN).ModInverse(*FN).ModMul(blind, *FN);
    // With the small numbers n = 7, k = 3, d = 2, r = 4, e = 5: k^-1 is 5, d r + e is 1 + 5 = 6,
    // and s = 30 mod 7 = 2. The sum is reduced before the last product because e may be as large
    // as n or larger.
    const TBigInteger s = kInverse.ModMul(d.ModMul(r, *FN).Add(e).Mod_(*FN), *FN);
    // The nonce and one signature are enough to compute the private key, so k is cleared on both
    // ways out.
    k.SetToZero();
    // A zero s has no inverse and VerifyHash refuses it, so the whole attempt is repeated with a
    // new nonce.
    if (s.IsZero()) continue;
    return EncodeSignature(r, s);
  }
}

bool TTlECCryptographyBI::VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                     const TTlCustomECPoint& PublicPoint) const {
  const TTlECPointBI& given = PointAsBI(PublicPoint);
  TBigInteger r, s;
  // Bad DER raises seWrongDataFormat, while a well-formed signature that does not match, or an
  // unusable public point, returns false. Callers have to handle both outcomes.
  DecodeSignature(Signature, r, s);
  if (given.IsInfinity() || !given.X || !given.Y) return false;
  TTlECPointBI q;
  ClonePoint(given, q);
  if (!q.IsAffine()) ToAffineCoord(q);
  // The key is tested after its conversion to affine form, since both checks read X and Y without
  // Z.
  if (!IsFieldElement(*q.X) || !IsFieldElement(*q.Y) || !IsPointBelongTo(q)) return false;
  // Both numbers must lie in 1 .. n - 1. A zero s could not be inverted, and r + n would otherwise
  // be a second form of the same signature.
  if (r.IsZero() || s.IsZero() || r.GreaterOrEqual(*FN) || s.GreaterOrEqual(*FN)) return false;

  FN->PrepareForBarrettReduction();
  const TBigInteger e = HashToInteger(Hash).Mod_(*FN);
  // Continues the example in SignHash: s = 2 gives w = 4 modulo 7, u1 = 5 * 4 = 6 and u2 = 4 * 4 =
  // 2. Then u1 + u2 * d = 6 + 4 = 3, which is the nonce k, so the sum is the signer's point.
  const TBigInteger w = s.ModInverse(*FN);
  const TBigInteger u1 = e.ModMul(w, *FN);
  const TBigInteger u2 = r.ModMul(w, *FN);
  return SignatureEquationHolds(u1, u2, q, r);
}

// ---- TTlECCryptographyFp -------------------------------------------------------------------

TTlECCryptographyFp::TTlECCryptographyFp() = default;

TTlECCryptographyFp::TTlECCryptographyFp(const TTlECParameters& Parameters) : TTlECCryptographyBI(Parameters) {
  Prepare();
}

TTlECCryptographyFp::~TTlECCryptographyFp() = default;

void TTlECCryptographyFp::Prepare() {
  if (!FP) Raise(TTlErrorCode::seECCryptographyNotInitialized);
  FP->PrepareForBarrettReduction();
  // Dropped first, because Assign can bring in a curve for which the early returns below apply;
  // the arithmetic of the former curve must not survive.
  FFast.reset();
  const int32_t bits = FP->BitCount();
  // Montgomery reduction needs an odd modulus, and the limb code takes 65 bits up to kMaxLimbs
  // limbs. Outside these limits FFast stays null, and Multiply and SignatureEquationHolds use the
  // generic base class versions.
  if (!FP->IsOdd() || bits < 65 || bits > 64 * kMaxLimbs || !FA || !FB || !FN || !FG.X || !FG.Y) return;
  if (FN->IsNegative() || FN->BitCount() > 64 * kMaxLimbs || FN->BitCount() < 2) return;

  // A named curve shares the arithmetic made by its first curve object; a curve under a
  // name whose parameters are not the name's gets its own.
  const bool named = FName != TTlECName::x25519;
  TBytes key;
  TSharedFastFields& shared = SharedFastFields();
  if (named) {
    key = CurveKey(*FP, *FA, *FB, *FN, FG);
    std::lock_guard<std::mutex> guard(shared.Lock);
    const size_t slot = static_cast<size_t>(FName);
    if (shared.ByName[slot] && shared.Keys[slot] == key) {
      FFast = shared.ByName[slot];
      return;
    }
  }

  // Built outside the lock, so slow set-up does not hold up other curves. Two threads may do the
  // same work at once; the first to store its result wins, and the other keeps its own equal copy.
  auto fast = std::make_shared<TFastField>();
  TMontgomery& m = fast->M;
  // Whole 64-bit limbs, rounded up: 521 bits take 9.
  m.N = (bits + 63) / 64;
  LimbsFromBigInteger(m.P, m.N, *FP);
  LimbsFromBigInteger(m.PMinus2, m.N, FP->Minus(TBigInteger(2)));
  u64 inv = 1;  // p^-1 mod 2^64 by Newton's iteration
  // Starts right in one bit, since p is odd, and each round doubles the number of right bits: 1,
  // 2, 4 .. 64 after six rounds.
  for (int i = 0; i < 6; ++i) inv *= 2 - m.P[0] * inv;
  // The negated inverse is what lets a multiple of p be added to clear the lowest limb in a
  // Montgomery reduction.
  m.PInv = 0 - inv;
  // With R = 2^(64 N), One is R mod p, the Montgomery form of 1, and R2 is R^2 mod p, the factor
  // that brings a value into that form. For four limbs the shifts are 256 and 512.
  LimbsFromBigInteger(m.One, m.N, TBigInteger(1).Shl_(64 * m.N).Mod_(*FP));
  LimbsFromBigInteger(m.R2, m.N, TBigInteger(1).Shl_(128 * m.N).Mod_(*FP));
  // Reduced first, so that a coefficient given as -3 and one given as p - 3 are recognised as the
  // same case.
  const TBigInteger a = FA->Mod_(*FP);
  if (a.IsZero())
    m.AKind = TMontgomery::TAKind::Zero;
  else if (a.Equal(FP->Minus(TBigInteger(3))))
    m.AKind = TMontgomery::TAKind::MinusThree;
  const TBigInteger b = FB->Mod_(*FP);
  // Runs after the constants above are set, since m is handed over for the curve set-up and the
  // table of the generator.
  WithField(m, [&]<int N, class Prime>() { PrepareCurve<N, Prime>(m, a, b, FG, fast->GTable); });
  // The named prime-field curves have prime order n and cofactor 1: every point but
  // infinity has order n, which the constant-time multiplication relies on.
  fast->PrimeOrder = named;
  fast->OrderBits = FN->BitCount();
  FFast = fast;
  if (named) {
    std::lock_guard<std::mutex> guard(shared.Lock);
    const size_t slot = static_cast<size_t>(FName);
    // An occupied slot is left alone, even if it holds other parameters, because curve objects may
    // already be sharing it.
    if (!shared.ByName[slot]) {
      shared.ByName[slot] = fast;
      shared.Keys[slot] = std::move(key);
    }
  }
}

bool TTlECCryptographyFp::IsFieldElement(const TBigInteger& v) const { return !v.IsNegative() && v.Less(*FP); }

TTlECPointBI TTlECCryptographyFp::Multiply(const TTlECPointBI& P, const TBigInteger& k) const {
  if (!FFast) return TTlECCryptographyBI::Multiply(P, k);
  const TMontgomery& m = FFast->M;
  // Reducing k modulo n is right only for points whose order divides n. Without that assurance the
  // digits are made from k itself.
  if (!FFast->PrimeOrder) {
    TIntArr digits = Compute_WNAF(k);
    TTlECPointBI out = WithField(m, [&]<int N, class Prime>() { return MultiplyPoint<N, Prime>(m, P, digits); });
    WipeDigits(digits);
    return out;
  }
  // Only k mod n matters; a secret scalar is already below n, so the reduction (in
  // variable time) only runs for values no key or nonce takes.
  const bool reduce = k.IsNegative() || k.GreaterOrEqual(*FN);
  const TBigInteger reduced = reduce ? k.Mod_(*FN) : TBigInteger();
  const TBigInteger& scalar = reduce ? reduced : k;
  // The recoding needs 0 < k < n, so zero is answered here.
  if (scalar.IsZero()) {
    TTlECPointBI infinity;
    SetToInfinity(infinity);
    return infinity;
  }
  ecmont::TSecretScalar digits;
  ecmont::RecodeSecretScalar(scalar, *FN, FFast->OrderBits, digits);
  // The generator is recognised by address or by its coordinates, so a caller's copy of G gets the
  // precomputed comb table as well. Any other point passes a null table.
  const bool base = &P == &FG || (P.X && P.Y && P.X->Equal(*FG.X) && P.Y->Equal(*FG.Y));
  const ecmont::TCombTable* comb = base ? &FFast->Comb(FG) : nullptr;
  return WithField(
      m, [&]<int N, class Prime>() { return ecmont::MultiplySecret<N, Prime>(m, &P, comb, digits); });
}

bool TTlECCryptographyFp::SignatureEquationHolds(const TBigInteger& u1, const TBigInteger& u2,
                                                 const TTlECPointBI& Q, const TBigInteger& r) const {
  if (!FFast) return TTlECCryptographyBI::SignatureEquationHolds(u1, u2, Q, r);
  // Everything here is public, so digit patterns with skipped zeros are fine. The generator has a
  // table prepared in advance and can use its own window width; Q is new each time and gets the
  // width-5 digits.
  const TIntArr d1 = WidthNaf(u1, ecmont::kVerifyBaseWidth), d2 = Compute_WNAF(u2);
  const TMontgomery& m = FFast->M;
  return WithField(m, [&]<int N, class Prime>() {
    return ecmont::SignatureEquationHolds<N, Prime>(m, FFast->GTable, d1, d2, Q, r, *FN, *FP);
  });
}

namespace {

// (a - b) mod p for values in 0 .. p - 1.
TBigInteger SubMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  // The difference lies between -(p - 1) and p - 1, so one addition is enough: modulo 7, 2 - 5 =
  // -3 becomes 4.
  TBigInteger d = a.Minus(b);
  return d.IsNegative() ? d.Add(p) : d;
}

// The sum of two reduced values is at most 2p - 2, so one subtraction brings it back: modulo 7, 5
// + 4 = 9 becomes 2.
TBigInteger AddMod(const TBigInteger& a, const TBigInteger& b, const TBigInteger& p) {
  TBigInteger s = a.Add(b);
  return s.GreaterOrEqual(p) ? s.Minus(p) : s;
}

// The one number with a single significant bit is 1, so the bit count answers without a comparison
// value.
bool IsOne(const std::unique_ptr<TBigInteger>& v) { return v && v->BitCount() == 1; }

// A sum with the point at infinity is the other operand: true when that settled it.
bool AddToInfinity(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) {
  if (A.IsInfinity()) {
    TTlECCryptographyBI::ClonePoint(B, Result);
    return true;
  }
  if (B.IsInfinity()) {
    TTlECCryptographyBI::ClonePoint(A, Result);
    return true;
  }
  return false;
}

}  // namespace

// The negative of (X, Y, Z) is (X, p - Y, Z). Y = 0 is its own negative and is skipped, since p -
// 0 = p would not be a reduced value; infinity is left alone too.
void TTlECCryptographyFp::Invert(TTlECPointBI& P) const {
  if (P.Y && P.Z && !P.Y->IsZero() && !P.Z->IsZero()) P.Y = std::make_unique<TBigInteger>(FP->Minus(*P.Y));
}

// Jacobian doubling, where x = X/Z^2 and y = Y/Z^3: M = 3X^2 + aZ^4, S = 4XY^2, X3 = M^2 - 2S, Y3
// = M(S - X3) - 8Y^4, Z3 = 2YZ. On y^2 = x^3 + 2x + 3 modulo 97, (3, 6, 1) gives M = 29, S = 44
// and the result (74, 14, 12), which is (80, 10) in affine form.
void TTlECCryptographyFp::DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const {
  if (P.IsInfinity()) {
    ClonePoint(P, Result);
    SetToInfinity(Result);
    return;
  }
  const TBigInteger& p = *FP;
  const TBigInteger& x = *P.X;
  const TBigInteger& y = *P.Y;
  const TBigInteger& z = *P.Z;
  const bool zOne = IsOne(P.Z);
  const TBigInteger xx = x.ModMul(x, p);
  TBigInteger m = AddMod(AddMod(xx, xx, p), xx, p);
  if (zOne) {
    m = AddMod(m, FA->Mod_(p), p);
  } else {
    const TBigInteger zz = z.ModMul(z, p);
    m = AddMod(m, FA->Mod_(p).ModMul(zz.ModMul(zz, p), p), p);
  }
  // A point with Y = 0 has order two; Z3 then comes out as 0, which is infinity, with no special
  // case.
  TBigInteger z3 = y.ModMul(z, p);
  z3 = AddMod(z3, z3, p);
  const TBigInteger yy = y.ModMul(y, p);
  TBigInteger s = x.ModMul(yy, p);
  s = AddMod(s, s, p);
  s = AddMod(s, s, p);
  const TBigInteger x3 = SubMod(SubMod(m.ModMul(m, p), s, p), s, p);
  TBigInteger t = yy.ModMul(yy, p);
  t = AddMod(t, t, p);
  t = AddMod(t, t, p);
  t = AddMod(t, t, p);
  const TBigInteger y3 = SubMod(m.ModMul(SubMod(s, x3, p), p), t, p);
  // x, y and z refer into P, and Result may be P itself, so nothing is written until all three
  // results are ready.
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyFp::AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  // The addition formula divides by the difference of the x-coordinates and cannot add a point to
  // itself, so that case goes to the doubling.
  if (&A == &B || A.Equals(B)) {
    DblPoint(A, Result);
    return;
  }
  if (AddToInfinity(A, B, Result)) return;
  const TBigInteger& p = *FP;
  const bool aOne = IsOne(A.Z), bOne = IsOne(B.Z);
  // Brings both points to a common denominator: u1 = X1 Z2^2 and s1 = Y1 Z2^3, and the same
  // crosswise for u2 and s2. A Z of 1 needs no products, which is the gain from affine table
  // entries.
  TBigInteger u1 = *A.X, s1 = *A.Y, u2 = *B.X, s2 = *B.Y;
  if (!bOne) {
    const TBigInteger zz = B.Z->ModMul(*B.Z, p);
    u1 = u1.ModMul(zz, p);
    s1 = s1.ModMul(zz.ModMul(*B.Z, p), p);
  }
  if (!aOne) {
    const TBigInteger zz = A.Z->ModMul(*A.Z, p);
    u2 = u2.ModMul(zz, p);
    s2 = s2.ModMul(zz.ModMul(*A.Z, p), p);
  }
  const TBigInteger w = SubMod(u1, u2, p);
  const TBigInteger rr = SubMod(s1, s2, p);
  // Equal x-coordinates mean either the same point held with another Z, which Equals could not see
  // and which has to be doubled, or a point and its negative, whose sum is infinity.
  if (w.IsZero()) {
    if (rr.IsZero()) {
      const TTlECPointBI copy(*A.X, *A.Y, *A.Z);
      DblPoint(copy, Result);
    } else {
      ClonePoint(A, Result);
      SetToInfinity(Result);
    }
    return;
  }
  const TBigInteger t = AddMod(u1, u2, p);
  const TBigInteger m = AddMod(s1, s2, p);
  TBigInteger z3 = w;
  if (!aOne) z3 = z3.ModMul(*A.Z, p);
  if (!bOne) z3 = z3.ModMul(*B.Z, p);
  const TBigInteger ww = w.ModMul(w, p);
  const TBigInteger tww = t.ModMul(ww, p);
  const TBigInteger x3 = SubMod(rr.ModMul(rr, p), tww, p);
  const TBigInteger v = SubMod(tww, AddMod(x3, x3, p), p);
  TBigInteger num = SubMod(v.ModMul(rr, p), m.ModMul(ww.ModMul(w, p), p), p);
  // Halving modulo the odd p: an odd number becomes even by adding p, and the shift is then exact.
  // Modulo 7, 3 becomes 10 and then 5, and 2 * 5 = 10 is 3 again.
  if (num.IsOdd()) num = num.Add(p);
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(num.Shr_(1));
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyFp::ToAffineCoord(TTlECPointBI& P) const {
  if (P.IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  if (IsOne(P.Z)) return;
  const TBigInteger& p = *FP;
  // One inversion serves both coordinates: X is multiplied by Z^-2 and Y by Z^-3.
  const TBigInteger zinv = P.Z->ModInverse(p);
  const TBigInteger zinv2 = zinv.ModMul(zinv, p);
  P.X = std::make_unique<TBigInteger>(P.X->ModMul(zinv2, p));
  P.Y = std::make_unique<TBigInteger>(P.Y->ModMul(zinv2.ModMul(zinv, p), p));
  P.Z = std::make_unique<TBigInteger>(1);
}

// Tests y^2 = x^3 + ax + b on X and Y as affine values; Z is not read, so projective points must
// be converted first. Coordinates are reduced before the test, so it does not replace the range
// check of IsFieldElement.
bool TTlECCryptographyFp::IsPointBelongTo(const TTlECPointBI& P) const {
  if (!P.X || !P.Y) return false;
  const TBigInteger& p = *FP;
  const TBigInteger x = P.X->Mod_(p), y = P.Y->Mod_(p);
  const TBigInteger rhs = x.ModMul(x, p).ModMul(x, p).Add(FA->ModMul(x, p)).Add(*FB).Mod_(p);
  return rhs.Equal(y.ModMul(y, p));
}

// ---- TTlECCryptographyF2m ------------------------------------------------------------------

TTlECCryptographyF2m::TTlECCryptographyF2m(const TTlECParameters& Parameters) : TTlECCryptographyBI(Parameters) {
  Prepare();
}

void TTlECCryptographyF2m::Prepare() {
  if (!FP || !FA) Raise(TTlErrorCode::seECCryptographyNotInitialized);
  FP->PrepareForGF2mCalc();
  // A bit count of 1 means a = 1. The projective formulas below use this to replace a product with
  // a by a plain XOR, and they cover a = 0 and a = 1 only.
  FABitCount = FA->BitCount();
}

bool TTlECCryptographyF2m::IsFieldElement(const TBigInteger& v) const {
  // FP holds the reduction polynomial of degree m, which has m + 1 bits, so a field element must
  // have fewer bits than FP.
  return !v.IsNegative() && v.BitCount() < FP->BitCount();
}

// On a binary curve the negative of (x, y) is (x, x + y), with XOR as the addition. This holds for
// affine coordinates, hence the conversion first.
void TTlECCryptographyF2m::Invert(TTlECPointBI& P) const {
  if (P.IsInfinity()) return;
  if (!IsOne(P.Z)) ToAffineCoord(P);
  P.Y = std::make_unique<TBigInteger>(P.X->Xor_(*P.Y));
}

void TTlECCryptographyF2m::AffineAdd(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  if (AddToInfinity(A, B, Result)) return;
  const TBigInteger& f = *FP;
  TBigInteger lambda, x3;
  const bool sameX = A.X->Equal(*B.X);
  if (sameX) {
    // With equal x, a different y means the points are negatives of each other, and x = 0 marks
    // the point of order two. Both sums are infinity, and the check also keeps the division by x
    // below from meeting zero.
    if (!A.Y->Equal(*B.Y) || B.X->IsZero()) {
      ClonePoint(A, Result);
      SetToInfinity(Result);
      return;
    }
    // Doubling by the tangent: lambda = x + y/x, x3 = lambda^2 + lambda + a, y3 = x^2 + (lambda +
    // 1) x3.
    lambda = A.X->Xor_(A.Y->ModDiv_GF2m(*A.X, f));
    x3 = lambda.ModSqr_GF2m(f).Xor_(lambda).Xor_(*FA);
    const TBigInteger y3 = A.X->ModSqr_GF2m(f).Xor_(lambda.Xor_(TBigInteger(1)).ModMul_GF2m(x3, f));
    Result.X = std::make_unique<TBigInteger>(x3);
    Result.Y = std::make_unique<TBigInteger>(y3);
  } else {
    // Addition by the chord: lambda = (y1 + y2) / (x1 + x2). The divisor is not zero because the
    // x-coordinates differ.
    lambda = A.Y->Xor_(*B.Y).ModDiv_GF2m(A.X->Xor_(*B.X), f);
    x3 = lambda.ModSqr_GF2m(f).Xor_(lambda).Xor_(*A.X).Xor_(*B.X).Xor_(*FA);
    const TBigInteger y3 = lambda.ModMul_GF2m(A.X->Xor_(x3), f).Xor_(x3).Xor_(*A.Y);
    Result.X = std::make_unique<TBigInteger>(x3);
    Result.Y = std::make_unique<TBigInteger>(y3);
  }
  Result.Z = std::make_unique<TBigInteger>(1);
}

void TTlECCryptographyF2m::AddPoints(const TTlECPointBI& A, const TTlECPointBI& B, TTlECPointBI& Result) const {
  if (!UsesLopezDahab()) {
    AffineAdd(A, B, Result);
    return;
  }
  if (AddToInfinity(A, B, Result)) return;
  // Mixed addition: A may have any Z, with x = X/Z and y = Y/Z^2, but B must be affine, as its Z
  // does not appear in the formulas. Multiply meets this by converting its table entries.
  if (!IsOne(B.Z)) Raise(TTlErrorCode::seInvalidInputArgs);
  const TBigInteger& f = *FP;
  const TBigInteger& x2 = *B.X;
  const TBigInteger& y2 = *B.Y;
  const TBigInteger z1 = *A.Z;
  const TBigInteger z1sq = z1.ModSqr_GF2m(f);
  const TBigInteger u = A.Y->Xor_(y2.ModMul_GF2m(z1sq, f));
  const TBigInteger v = A.X->Xor_(x2.ModMul_GF2m(z1, f));
  // v is zero when the x-coordinates agree and u when the y-coordinates do: both zero asks for a
  // doubling, v alone for infinity.
  if (v.IsZero()) {
    if (u.IsZero()) {
      const TTlECPointBI copy(*B.X, *B.Y, *B.Z);
      DblPoint(copy, Result);
    } else {
      ClonePoint(A, Result);
      SetToInfinity(Result);
    }
    return;
  }
  const TBigInteger c = z1.ModMul_GF2m(v, f);
  const TBigInteger z3 = c.ModSqr_GF2m(f);
  const TBigInteger e = u.ModMul_GF2m(c, f);
  TBigInteger cPlusAZ = c;
  // Adds the term a * Z1^2, which is Z1^2 itself for a = 1 and nothing for a = 0.
  if (FABitCount == 1) cPlusAZ = c.Xor_(z1sq);
  const TBigInteger d = v.ModSqr_GF2m(f).ModMul_GF2m(cPlusAZ, f);
  const TBigInteger x3 = u.ModSqr_GF2m(f).Xor_(d).Xor_(e);
  const TBigInteger g = x3.Xor_(x2.ModMul_GF2m(z3, f));
  const TBigInteger y3 =
      e.Xor_(z3).ModMul_GF2m(g, f).Xor_(x2.Xor_(y2).ModMul_GF2m(z3.ModSqr_GF2m(f), f));
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyF2m::DblPoint(const TTlECPointBI& P, TTlECPointBI& Result) const {
  if (!UsesLopezDahab()) {
    // Both arguments are the same point, so AffineAdd takes its tangent branch.
    AffineAdd(P, P, Result);
    return;
  }
  if (P.IsInfinity()) {
    ClonePoint(P, Result);
    SetToInfinity(Result);
    return;
  }
  const TBigInteger& f = *FP;
  const TBigInteger x2 = P.X->ModSqr_GF2m(f);
  const TBigInteger z2 = P.Z->ModSqr_GF2m(f);
  // Z3 = X^2 Z^2, X3 = X^4 + bZ^4 and Y3 = bZ^4 Z3 + X3 (aZ3 + Y^2 + bZ^4). A point with X = 0 has
  // order two and gets Z3 = 0, infinity, without a separate case.
  const TBigInteger z3 = x2.ModMul_GF2m(z2, f);
  const TBigInteger bz4 = FB->ModMul_GF2m(z2.ModSqr_GF2m(f), f);
  const TBigInteger x3 = x2.ModSqr_GF2m(f).Xor_(bz4);
  TBigInteger inner = P.Y->ModSqr_GF2m(f).Xor_(bz4);
  if (FABitCount == 1) inner = inner.Xor_(z3);
  const TBigInteger y3 = bz4.ModMul_GF2m(z3, f).Xor_(x3.ModMul_GF2m(inner, f));
  Result.X = std::make_unique<TBigInteger>(x3);
  Result.Y = std::make_unique<TBigInteger>(y3);
  Result.Z = std::make_unique<TBigInteger>(z3);
}

void TTlECCryptographyF2m::ToAffineCoord(TTlECPointBI& P) const {
  if (P.IsInfinity()) Raise(TTlErrorCode::sePointInfinitive);
  if (IsOne(P.Z)) return;
  const TBigInteger& f = *FP;
  // In these coordinates x = X/Z and y = Y/Z^2, unlike the prime-field class. Z is overwritten
  // last because both divisions need it.
  P.X = std::make_unique<TBigInteger>(P.X->ModDiv_GF2m(*P.Z, f));
  P.Y = std::make_unique<TBigInteger>(P.Y->ModDiv_GF2m(P.Z->ModSqr_GF2m(f), f));
  P.Z = std::make_unique<TBigInteger>(1);
}

// Tests y^2 + xy = x^3 + ax^2 + b with XOR as addition. As in the prime-field class, Z is not read
// and the coordinates are reduced first.
bool TTlECCryptographyF2m::IsPointBelongTo(const TTlECPointBI& P) const {
  if (!P.X || !P.Y) return false;
  const TBigInteger& f = *FP;
  const TBigInteger x = P.X->Mod_GF2m(f), y = P.Y->Mod_GF2m(f);
  const TBigInteger x2 = x.ModSqr_GF2m(f);
  const TBigInteger lhs = y.ModSqr_GF2m(f).Xor_(x.ModMul_GF2m(y, f));
  const TBigInteger rhs = x2.ModMul_GF2m(x, f).Xor_(FA->ModMul_GF2m(x2, f)).Xor_(FB->Mod_GF2m(f));
  return lhs.Equal(rhs);
}

// ---- TTlECCryptographyX25519 ---------------------------------------------------------------

TTlECCryptographyX25519::TTlECCryptographyX25519() {
  FSize = 32;
  FInitialized = false;
}

TTlECCryptographyX25519::TTlECCryptographyX25519(const TTlECParameters& Parameters) : TTlECCryptographyX25519() {
  (void)Parameters;
}

void TTlECCryptographyX25519::Assign(const TTlCustomECCryptography& Source) {
  TTlCustomECCryptography::Assign(Source);
  FMode = static_cast<const TTlECCryptographyX25519&>(Source).FMode;
}

bool TTlECCryptographyX25519::Equals(const TTlCustomECCryptography& Other) const {
  // The mode is not compared, so an X25519 object and an Ed25519 object count as equal.
  return Other.ClassName() == ClassName() && Other.Size() == Size();
}

TTlECPointClass TTlECCryptographyX25519::PublicPointClass() const {
  return []() -> std::unique_ptr<TTlCustomECPoint> { return std::make_unique<TTlECPointX25519>(); };
}

TTlECKoefClass TTlECCryptographyX25519::PrivateKoefClass() const {
  return []() -> TTlECKoef { return T32BytesField(); };
}

// Unlike the big-integer curves, this does not raise for a degenerate result: a low-order point
// gives all zeros, and the caller has to test for that.
std::unique_ptr<TTlCustomECPoint> TTlECCryptographyX25519::MulPoint(const TTlCustomECPoint& Point,
                                                                    const TTlECKoef& Koef) const {
  const TTlECPointX25519& p = PointAsX25519(Point);
  const T32BytesField& k = KoefAs32Bytes(Koef);
  auto result = std::make_unique<TTlECPointX25519>();
  X25519ScalarMult(result->Value, k.Value(), p.Value);
  return result;
}

std::unique_ptr<TTlCustomECPoint> TTlECCryptographyX25519::DecodePointFromOctetString(std::span<const uint8_t> Buf,
                                                                                      int32_t Offset,
                                                                                      int32_t Count) const {
  // The length must be exactly 32. The bytes are not tested against the curve here: for X25519 any
  // 32 bytes are a usable u-coordinate, and an Ed25519 key is tested when a signature is verified.
  if (Count != 32 || Offset < 0 || size_t(Offset) + 32 > Buf.size()) Raise(TTlErrorCode::seWrongECPointFormat);
  auto point = std::make_unique<TTlECPointX25519>();
  std::copy_n(Buf.begin() + Offset, 32, point->Value.begin());
  return point;
}

TBytes TTlECCryptographyX25519::EncodePointToOctetString(const TTlCustomECPoint& Point) const {
  const TTlECPointX25519& p = PointAsX25519(Point);
  return TBytes(p.Value.begin(), p.Value.end());
}

void TTlECCryptographyX25519::GeneratePrivateKey(TTlECData& Data, ITlRandom* Random) const {
  ITlRandom& random = RandomOrGlobal(Random);
  T32BytesField secret;
  // The raw random bytes are the key as stored. X25519 clamps its own copy at each use, and an
  // Ed25519 seed is taken as it is.
  random.Random(secret.Value().data(), 32);
  Data.PublicPoint = PublicFromPrivate(secret);
  Data.PrivateKoef = secret;
}

std::unique_ptr<TTlECPointX25519> TTlECCryptographyX25519::PublicFromPrivate(const T32BytesField& Private) const {
  auto point = std::make_unique<TTlECPointX25519>();
  // The mode decides what the same 32 private bytes mean: an X25519 scalar multiplied by the base
  // point u = 9, or an Ed25519 seed. The two public keys differ, so FMode must be set before a key
  // is made.
  switch (FMode) {
    case TTlX25519PreHashType::X25519: {
      T32Bytes nine{};
      nine[0] = 9;
      X25519ScalarMult(point->Value, Private.Value(), nine);
      return point;
    }
    case TTlX25519PreHashType::Ed25519:
      X25519PublicFromPrivate(Private.Value(), point->Value);
      return point;
  }
  Raise(TTlErrorCode::sePreHashTypeNotSupported);
}

TBytes TTlECCryptographyX25519::SignHash(std::span<const uint8_t> Hash, const TTlECKoef& PrivateKoef,
                                         const TTlCustomECPoint* PublicPoint) const {
  const T32BytesField& seed = KoefAs32Bytes(PrivateKoef);
  // The public point is checked for its kind and then left out; the signing function derives the
  // key from the seed.
  if (PublicPoint) (void)PointAsX25519(*PublicPoint);
  // Hash is handed over as the message of pure Ed25519, which does its own hashing, so callers
  // pass the full message here and not a digest.
  return X25519Sign(Hash, seed.Value());
}

bool TTlECCryptographyX25519::VerifyHash(std::span<const uint8_t> Hash, std::span<const uint8_t> Signature,
                                         const TTlCustomECPoint& PublicPoint) const {
  // Malformed signatures and keys give false here, whereas the ECDSA version raises for bad DER. A
  // point of another class still raises.
  return X25519VerifySign(Hash, Signature, PointAsX25519(PublicPoint).Value);
}

}  // namespace orv
