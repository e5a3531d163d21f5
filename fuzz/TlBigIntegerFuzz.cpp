// TBigInteger on arbitrary bytes and text: parsing never misbehaves, and division,
// text conversion, exponentiation and inversion keep their defining identities.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tls/crypto/TlBigInteger.h"
#include "tls/foundation/TlUtils.h"

namespace {

using orv::TBigInteger;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const int32_t radix = 2 + control % 35;

  // The whole input as text in some radix.
  try {
    const TBigInteger parsed(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), radix);
    Check(TBigInteger(parsed.ToString(radix), radix).Equal(parsed));
  } catch (const orv::ETlError&) {
  }

  // Two operands from the two halves, signs from the control byte.
  const size_t half = rest.size() / 2;
  TBigInteger a(rest.first(half));
  TBigInteger b(rest.subspan(half));
  if ((control & 0x40) != 0) a = a.Negate();
  if ((control & 0x80) != 0) b = b.Negate();
  Check(TBigInteger(a.ToString(radix), radix).Equal(a));
  if (b.IsZero()) return 0;
  const TBigInteger q = a.Div_(b);
  const TBigInteger r = a.Mod_(b);
  const TBigInteger absB = b.IsNegative() ? b.Negate() : b;
  Check(!r.IsNegative() && r.Less(absB));
  // a = q * b + s with s of a's sign and |s| < |b|, and r is s made non-negative.
  const TBigInteger s = a.Minus(q.Mul(b));
  Check(s.IsZero() || s.IsNegative() == a.IsNegative());
  Check(s.Mod_(b).Equal(r));

  if (rest.size() > 256) return 0;  // keep exponentiation and inversion quick
  const TBigInteger base = a.IsNegative() ? a.Negate() : a;
  const TBigInteger e = r.Mod_(TBigInteger(1 << 16));
  const TBigInteger power = base.ModPow(e, b);
  Check(!power.IsNegative() && power.Less(absB));
  // x^(e+1) = x^e * x (mod |b|).
  Check(base.ModPow(e.Add(1), b).Equal(power.Mul(base).Mod_(b)));
  try {
    const TBigInteger inverse = a.ModInverse(b);
    Check(absB.Equal(TBigInteger(1)) || inverse.Mul(a).Mod_(b).Equal(TBigInteger(1)));
  } catch (const orv::ETlError& error) {
    Check(error.ErrorCode == orv::TTlErrorCode::seValueHasNoInverse);
  }
  return 0;
}
