#include "tls/crypto/TlBigInteger.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "tls/crypto/TlCpuSupport.h"
#include "tls/crypto/TlLimbArithmetic.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

namespace bigint_detail {

// The prepared data of a modulus: mu = floor(b^(2k) / n) with b = 2^64 and k the limb
// count of n, and the scratch buffers of the public BarrettReduction (guarded by the
// modulus's lock).
struct TBarrettData {
  size_t K = 0;
  TLimbs Mu;
  TLimbs Q2, R1, R2;
  // Montgomery arithmetic with R = b^k, for an odd n only: -n^-1 mod b and R^2 mod n.
  bool Odd = false;
  uint64_t N0 = 0;
  TLimbs RR;
};

// The prepared data of a reduction polynomial: the exponents of its terms, descending.
struct TGF2mData {
  TIntArr Positions;
};

}  // namespace bigint_detail

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using bigint_detail::TLimbs;

[[noreturn]] void Raise(TTlErrorCode code) { throw ETlError(code); }

// ---------------------------------------------------------------------------------------
// Magnitudes: little-endian limb arrays. Functions taking pointers and sizes work on
// buffers the caller owns; the TLimbs versions return trimmed results.

size_t TrimmedSize(const u64* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

void Trim(TLimbs& a) { a.resize(TrimmedSize(a.data(), a.size())); }

int CompareMag(const u64* a, size_t na, const u64* b, size_t nb) {
  na = TrimmedSize(a, na);
  nb = TrimmedSize(b, nb);
  if (na != nb) return na < nb ? -1 : 1;
  for (size_t i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int CompareMag(const TLimbs& a, const TLimbs& b) { return CompareMag(a.data(), a.size(), b.data(), b.size()); }

size_t BitLength(const u64* a, size_t n) {
  n = TrimmedSize(a, n);
  if (n == 0) return 0;
  return (n - 1) * 64 + (64 - static_cast<size_t>(__builtin_clzll(a[n - 1])));
}

size_t BitLength(const TLimbs& a) { return BitLength(a.data(), a.size()); }

TLimbs AddMag(const TLimbs& a, const TLimbs& b) {
  const TLimbs& x = a.size() >= b.size() ? a : b;
  const TLimbs& y = a.size() >= b.size() ? b : a;
  TLimbs r(x.size() + 1);
  u64 carry = 0;
  size_t i = 0;
  for (; i < y.size(); ++i) {
    const u128 s = static_cast<u128>(x[i]) + y[i] + carry;
    r[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  for (; i < x.size(); ++i) {
    const u128 s = static_cast<u128>(x[i]) + carry;
    r[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  r[i] = carry;
  Trim(r);
  return r;
}

// r[0..n) = a[0..n) + b[0..n); returns the carry out.
u64 AddN(u64* r, const u64* a, const u64* b, size_t n) {
  u64 carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 s = static_cast<u128>(a[i]) + b[i] + carry;
    r[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return carry;
}

// r[0..n) = a[0..n) - b[0..n); returns the borrow out (1 when a < b).
u64 SubN(u64* r, const u64* a, const u64* b, size_t n) {
  u64 borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

// a - b for |a| >= |b|.
TLimbs SubMag(const TLimbs& a, const TLimbs& b) {
  TLimbs r(a.size());
  u64 borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const u128 d = static_cast<u128>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    r[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  Trim(r);
  return r;
}

// Adds the 128-bit p to the three-limb accumulator (c0, c1, c2).
inline void Accumulate(u64& c0, u64& c1, u64& c2, u128 p) {
  const u128 s = ((static_cast<u128>(c1) << 64) | c0) + p;
  c2 += s < p ? 1 : 0;
  c0 = static_cast<u64>(s);
  c1 = static_cast<u64>(s >> 64);
}

// r[k] for k in first .. last - 1 := limb k of a * b, summed column by column (the
// products of a column only feed one accumulator, so no carry runs along a row). Carries
// out of the columns below first are left out. r must not overlap a or b.
void MulColumns(u64* r, const u64* a, size_t na, const u64* b, size_t nb, size_t first, size_t last) {
  u64 c0 = 0, c1 = 0, c2 = 0;
  for (size_t k = first; k < last; ++k) {
    const size_t iLow = k >= nb ? k - nb + 1 : 0;
    const size_t iHigh = std::min(k + 1, na);
    for (size_t i = iLow; i < iHigh; ++i) Accumulate(c0, c1, c2, static_cast<u128>(a[i]) * b[k - i]);
    r[k] = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
  }
}

// r[0..na+nb) = a * b; r must not overlap a or b.
void MulInto(u64* r, const u64* a, size_t na, const u64* b, size_t nb) { MulColumns(r, a, na, b, nb, 0, na + nb); }

// r[0..2n) = a^2, column by column; each cross product is formed once and doubled.
void SqrInto(u64* r, const u64* a, size_t n) {
  u64 c0 = 0, c1 = 0;  // carry into the column
  for (size_t k = 0; k < 2 * n; ++k) {
    u64 s0 = 0, s1 = 0, s2 = 0;
    for (size_t i = k >= n ? k - n + 1 : 0; 2 * i < k; ++i) Accumulate(s0, s1, s2, static_cast<u128>(a[i]) * a[k - i]);
    s2 = (s2 << 1) | (s1 >> 63);
    s1 = (s1 << 1) | (s0 >> 63);
    s0 <<= 1;
    if (k % 2 == 0) Accumulate(s0, s1, s2, static_cast<u128>(a[k / 2]) * a[k / 2]);
    Accumulate(s0, s1, s2, (static_cast<u128>(c1) << 64) | c0);
    r[k] = s0;
    c0 = s1;
    c1 = s2;
  }
}

TLimbs MulMag(const TLimbs& a, const TLimbs& b) {
  if (a.empty() || b.empty()) return {};
  TLimbs r(a.size() + b.size());
  if (&a == &b) {
    SqrInto(r.data(), a.data(), a.size());
  } else {
    MulInto(r.data(), a.data(), a.size(), b.data(), b.size());
  }
  Trim(r);
  return r;
}

// q = u div v and r = u mod v for trimmed u and v, v not zero (Knuth's algorithm D on
// 64-bit limbs). Either output may be null.
void DivModMag(const TLimbs& u, const TLimbs& v, TLimbs* q, TLimbs* r) {
  const size_t nu = u.size();
  const size_t nv = v.size();
  if (CompareMag(u, v) < 0) {
    if (q != nullptr) q->clear();
    if (r != nullptr) *r = u;
    return;
  }
  TLimbs quot(nu - nv + 1);
  if (nv == 1) {
    const u64 d = v[0];
    u64 rem = 0;
    for (size_t i = nu; i-- > 0;) {
      const u128 cur = (static_cast<u128>(rem) << 64) | u[i];
      quot[i] = static_cast<u64>(cur / d);
      rem = static_cast<u64>(cur % d);
    }
    if (q != nullptr) {
      Trim(quot);
      *q = std::move(quot);
    }
    if (r != nullptr) {
      r->assign(1, rem);
      Trim(*r);
    }
    return;
  }
  // Normalise so that the divisor's top bit is set; the quotient is unchanged and the
  // remainder is shifted back at the end.
  const int s = __builtin_clzll(v[nv - 1]);
  TLimbs vn(nv);
  TLimbs un(nu + 1);
  for (size_t i = nv; i-- > 0;) vn[i] = (v[i] << s) | (s != 0 && i > 0 ? v[i - 1] >> (64 - s) : 0);
  un[nu] = s != 0 ? u[nu - 1] >> (64 - s) : 0;
  for (size_t i = nu; i-- > 0;) un[i] = (u[i] << s) | (s != 0 && i > 0 ? u[i - 1] >> (64 - s) : 0);

  const u64 vTop = vn[nv - 1];
  const u64 vNext = vn[nv - 2];
  for (size_t j = nu - nv + 1; j-- > 0;) {
    // Estimate from the top two limbs; at most two too large after the correction by the
    // divisor's second limb.
    const u128 num = (static_cast<u128>(un[j + nv]) << 64) | un[j + nv - 1];
    u128 qhat = num / vTop;
    u128 rhat = num % vTop;
    while ((qhat >> 64) != 0 || qhat * vNext > ((rhat << 64) | un[j + nv - 2])) {
      --qhat;
      rhat += vTop;
      if ((rhat >> 64) != 0) break;
    }
    // Subtract qhat * v from the current window.
    const u64 qd = static_cast<u64>(qhat);
    u64 carry = 0;
    u64 borrow = 0;
    for (size_t i = 0; i < nv; ++i) {
      const u128 p = static_cast<u128>(qd) * vn[i] + carry;
      carry = static_cast<u64>(p >> 64);
      const u128 d = static_cast<u128>(un[i + j]) - static_cast<u64>(p) - borrow;
      un[i + j] = static_cast<u64>(d);
      borrow = static_cast<u64>(d >> 64) & 1;
    }
    const u128 d = static_cast<u128>(un[j + nv]) - carry - borrow;
    un[j + nv] = static_cast<u64>(d);
    if (((d >> 64) & 1) != 0) {
      // The estimate was still one too large: add the divisor back once.
      quot[j] = qd - 1;
      u64 c = 0;
      for (size_t i = 0; i < nv; ++i) {
        const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
      }
      un[j + nv] += c;
    } else {
      quot[j] = qd;
    }
  }
  if (q != nullptr) {
    Trim(quot);
    *q = std::move(quot);
  }
  if (r != nullptr) {
    r->assign(nv, 0);
    for (size_t i = 0; i < nv; ++i) (*r)[i] = (un[i] >> s) | (s != 0 ? un[i + 1] << (64 - s) : 0);
    Trim(*r);
  }
}

TLimbs ShlMag(const TLimbs& a, size_t n) {
  if (a.empty()) return {};
  const size_t limbs = n / 64;
  const unsigned bits = n % 64;
  TLimbs r(a.size() + limbs + 1);
  for (size_t i = 0; i < a.size(); ++i) {
    r[i + limbs] |= a[i] << bits;
    if (bits != 0) r[i + limbs + 1] = a[i] >> (64 - bits);
  }
  Trim(r);
  return r;
}

TLimbs ShrMag(const TLimbs& a, size_t n) {
  const size_t limbs = n / 64;
  const unsigned bits = n % 64;
  if (limbs >= a.size()) return {};
  TLimbs r(a.size() - limbs);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = a[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < a.size()) r[i] |= a[i + limbs + 1] << (64 - bits);
  }
  Trim(r);
  return r;
}

TLimbs FromU64(u64 v) { return v == 0 ? TLimbs{} : TLimbs{v}; }

// a := a * m + add, in place.
void MulSmallAdd(TLimbs& a, u64 m, u64 add) {
  u64 carry = add;
  for (auto& limb : a) {
    const u128 t = static_cast<u128>(limb) * m + carry;
    limb = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  if (carry != 0) a.push_back(carry);
}

// a := a div d, in place; returns a mod d.
u64 DivSmall(TLimbs& a, u64 d) {
  u64 rem = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const u128 cur = (static_cast<u128>(rem) << 64) | a[i];
    a[i] = static_cast<u64>(cur / d);
    rem = static_cast<u64>(cur % d);
  }
  Trim(a);
  return rem;
}

// The largest power of the radix that fits 64 bits, and its exponent.
std::pair<u64, int> RadixChunk(u64 radix) {
  u64 power = radix;
  int digits = 1;
  while (power <= UINT64_MAX / radix) {
    power *= radix;
    ++digits;
  }
  return {power, digits};
}

void CheckRange(size_t size, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > size)
    Raise(TTlErrorCode::seInvalidInputArgs);
}

// ---------------------------------------------------------------------------------------
// Barrett reduction (Menezes, van Oorschot, Vanstone, Algorithm 14.42) on fixed-size
// buffers, so that exponentiation can run without allocating per step.

struct TBarrettBuffers {
  u64* Q2;  // (k + 1) + |mu| limbs
  u64* R1;  // k + 1 limbs
  u64* R2;  // k + 1 limbs
};

size_t Q2Size(const bigint_detail::TBarrettData& d) { return d.K + 1 + d.Mu.size(); }

// out[0..k) = x mod n for x of exactly 2k limbs (zero-padded) and x < b^(2k).
void BarrettReduce(const u64* x, const u64* n, const bigint_detail::TBarrettData& d, TBarrettBuffers buf,
                   u64* out) {
  const size_t k = d.K;
  const u64* mu = d.Mu.data();
  const size_t nmu = d.Mu.size();
  // q3 = floor(floor(x / b^(k-1)) * mu / b^(k+1)). Products landing below limb k - 1 only
  // feed carries into the discarded part; leaving them out makes q3 at most one smaller,
  // which the final subtractions absorb.
  const u64* q1 = x + (k - 1);
  const size_t nq1 = k + 1;
  const size_t nq2 = nq1 + nmu;
  MulColumns(buf.Q2, q1, nq1, mu, nmu, k - 1, nq2);
  const u64* q3 = buf.Q2 + (k + 1);
  const size_t nq3 = nq2 - (k + 1);
  // r2 = (q3 * n) mod b^(k+1): only the columns below limb k + 1.
  MulColumns(buf.R2, q3, nq3, n, k, 0, k + 1);
  // r = (x mod b^(k+1)) - r2, taken modulo b^(k+1), then brought below n.
  SubN(buf.R1, x, buf.R2, k + 1);
  while (buf.R1[k] != 0 || CompareMag(buf.R1, k, n, k) >= 0) {
    const u64 borrow = SubN(buf.R1, buf.R1, n, k);
    buf.R1[k] -= borrow;
  }
  std::copy(buf.R1, buf.R1 + k, out);
}

// Multiplication and squaring modulo a prepared n on k-limb values, by Barrett reduction:
// the values are plain residues.
class TBarrettContext {
public:
  TBarrettContext(const TLimbs& n, const bigint_detail::TBarrettData& d)
      : FN(n), FData(d), FProduct(2 * d.K), FQ2(Q2Size(d)), FR1(d.K + 1), FR2(d.K + 1) {}

  [[nodiscard]] size_t K() const { return FData.K; }
  void Mul(u64* out, const u64* a, const u64* b) {
    MulInto(FProduct.data(), a, K(), b, K());
    Reduce(out);
  }
  void Sqr(u64* out, const u64* a) {
    SqrInto(FProduct.data(), a, K());
    Reduce(out);
  }
  // Residues are their own representation here.
  void Enter(u64* out, const u64* a) { std::copy(a, a + K(), out); }
  void Leave(u64* out, const u64* a) { std::copy(a, a + K(), out); }
  void One(u64* out) {
    std::fill(out, out + K(), 0);
    out[0] = 1;
  }

private:
  void Reduce(u64* out) { BarrettReduce(FProduct.data(), FN.data(), FData, {FQ2.data(), FR1.data(), FR2.data()}, out); }

  const TLimbs& FN;
  const bigint_detail::TBarrettData& FData;
  TLimbs FProduct, FQ2, FR1, FR2;
};

#if defined(__x86_64__)
// t[0..len) += a b[0..len) for len >= 1; returns the word carried out of t[len - 1]. MULX
// forms the products without touching the flags, ADCX and ADOX add their low and high
// halves in two carry chains that run side by side (CF and OF), and the loops count with
// LEA and JRCXZ, which leave both flags alone. Four limbs a turn, the rest one by one first.
u64 MulAddRowAdx(u64* t, const u64* b, u64 a, size_t len) {
  u64 lo, hi, prev, zero;
  const size_t singles = len & 3, quads = len >> 2;
  size_t count;
  __asm__ volatile(
      "xor %[prev], %[prev]\n\t"
      "mov %[singles], %[count]\n\t"
      "jrcxz 3f\n\t"
      "1:\n\t"
      "mulx (%[b]), %[lo], %[hi]\n\t"
      "adcx (%[t]), %[lo]\n\t"
      "adox %[prev], %[lo]\n\t"
      "mov %[lo], (%[t])\n\t"
      "mov %[hi], %[prev]\n\t"
      "lea 8(%[b]), %[b]\n\t"
      "lea 8(%[t]), %[t]\n\t"
      "lea -1(%[count]), %[count]\n\t"
      "jrcxz 3f\n\t"
      "jmp 1b\n\t"
      "3:\n\t"
      "mov %[quads], %[count]\n\t"
      "jrcxz 5f\n\t"
      "4:\n\t"
      "mulx (%[b]), %[lo], %[hi]\n\t"
      "adcx (%[t]), %[lo]\n\t"
      "adox %[prev], %[lo]\n\t"
      "mov %[lo], (%[t])\n\t"
      "mulx 8(%[b]), %[lo], %[prev]\n\t"
      "adcx 8(%[t]), %[lo]\n\t"
      "adox %[hi], %[lo]\n\t"
      "mov %[lo], 8(%[t])\n\t"
      "mulx 16(%[b]), %[lo], %[hi]\n\t"
      "adcx 16(%[t]), %[lo]\n\t"
      "adox %[prev], %[lo]\n\t"
      "mov %[lo], 16(%[t])\n\t"
      "mulx 24(%[b]), %[lo], %[prev]\n\t"
      "adcx 24(%[t]), %[lo]\n\t"
      "adox %[hi], %[lo]\n\t"
      "mov %[lo], 24(%[t])\n\t"
      "lea 32(%[b]), %[b]\n\t"
      "lea 32(%[t]), %[t]\n\t"
      "lea -1(%[count]), %[count]\n\t"
      "jrcxz 5f\n\t"
      "jmp 4b\n\t"
      "5:\n\t"
      "mov $0, %[zero]\n\t"
      "adcx %[zero], %[prev]\n\t"
      "adox %[zero], %[prev]\n\t"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [prev] "=&r"(prev), [zero] "=&r"(zero), [b] "+r"(b), [t] "+r"(t),
        [count] "=&c"(count)
      : "d"(a), [singles] "r"(singles), [quads] "r"(quads)
      : "cc", "memory");
  return prev;
}
#endif

// Montgomery multiplication modulo an odd n (R = b^k): values are kept as x R mod n and a
// product a b R^-1 takes one pass of products and reductions. Every step takes the same
// time whatever the values: the final subtraction is a masked selection. With ADX the
// products run row by row in two carry chains; otherwise column by column with the
// reduction interleaved (product scanning).
class TMontgomeryContext {
public:
  TMontgomeryContext(const TLimbs& n, const bigint_detail::TBarrettData& d)
      : FN(n.data()), FK(d.K), FN0(d.N0), FRR(d.RR), FM(d.K), FD(d.K), FT(2 * d.K + 1) {
#if defined(__x86_64__)
    const TCpuFeatures cpu = UsableCpuFeatures();
    FUseAdx = cpu.BMI2 && cpu.ADX;
#endif
  }
  ~TMontgomeryContext() {
    SecureZero(FM.data(), FM.size() * sizeof(u64));
    SecureZero(FT.data(), FT.size() * sizeof(u64));
  }

  [[nodiscard]] size_t K() const { return FK; }

  // r = a b R^-1 mod n for a, b < n; r may be a or b (or both).
  void Mul(u64* r, const u64* a, const u64* b) {
#if defined(__x86_64__)
    if (FUseAdx) {
      u64* t = FT.data();
      std::fill(t, t + 2 * FK, 0);
      for (size_t i = 0; i < FK; ++i) t[i + FK] = MulAddRowAdx(t + i, b, a[i], FK);
      ReduceAdx(r);
      return;
    }
#endif
    const size_t k = FK;
    u64* m = FM.data();
    limbs::TAccumulator acc;
    for (size_t i = 0; i < k; ++i) {
      for (size_t j = 0; j < i; ++j) {
        acc.MulAdd(a[j], b[i - j]);
        acc.MulAdd(m[j], FN[i - j]);
      }
      acc.MulAdd(a[i], b[0]);
      m[i] = acc.C0 * FN0;
      acc.MulAdd(m[i], FN[0]);  // clears the lowest word
      acc.Shift();
    }
    // Column i writes limb i - k, which no later column reads any more.
    for (size_t i = k; i < 2 * k - 1; ++i) {
      for (size_t j = i - k + 1; j < k; ++j) {
        acc.MulAdd(a[j], b[i - j]);
        acc.MulAdd(m[j], FN[i - j]);
      }
      r[i - k] = acc.Shift();
    }
    r[k - 1] = acc.Shift();
    Finish(r, acc.C0);
  }

  // r = a^2 R^-1 mod n; each cross product is formed once and doubled.
  void Sqr(u64* r, const u64* a) {
    const size_t k = FK;
#if defined(__x86_64__)
    if (FUseAdx) {
      u64* t = FT.data();
      std::fill(t, t + 2 * k, 0);
      // Row i adds a[i] a[j] for j > i at t[i + j]; its carry lands on t[i + k], which no
      // earlier row reached.
      for (size_t i = 0; i + 1 < k; ++i) t[i + k] = MulAddRowAdx(t + 2 * i + 1, a + i + 1, a[i], k - 1 - i);
      // The cross products sum to less than a^2 / 2, so doubling stays within 2k limbs.
      for (size_t i = 2 * k - 1; i > 0; --i) t[i] = (t[i] << 1) | (t[i - 1] >> 63);
      t[0] <<= 1;
      unsigned char carry = 0;
      for (size_t i = 0; i < k; ++i) {
        const u128 p = u128(a[i]) * a[i];
        t[2 * i] = limbs::AddCarry(t[2 * i], static_cast<u64>(p), carry);
        t[2 * i + 1] = limbs::AddCarry(t[2 * i + 1], static_cast<u64>(p >> 64), carry);
      }
      ReduceAdx(r);
      return;
    }
#endif
    u64* m = FM.data();
    limbs::TAccumulator acc;
    for (size_t i = 0; i < k; ++i) {
      limbs::TAccumulator cross;
      for (size_t j = 0; 2 * j < i; ++j) cross.MulAdd(a[j], a[i - j]);
      cross.Double();
      acc.Add(cross);
      if (i % 2 == 0) acc.MulAdd(a[i / 2], a[i / 2]);
      for (size_t j = 0; j < i; ++j) acc.MulAdd(m[j], FN[i - j]);
      m[i] = acc.C0 * FN0;
      acc.MulAdd(m[i], FN[0]);
      acc.Shift();
    }
    for (size_t i = k; i < 2 * k - 1; ++i) {
      limbs::TAccumulator cross;
      for (size_t j = i - k + 1; 2 * j < i; ++j) cross.MulAdd(a[j], a[i - j]);
      cross.Double();
      acc.Add(cross);
      if (i % 2 == 0) acc.MulAdd(a[i / 2], a[i / 2]);
      for (size_t j = i - k + 1; j < k; ++j) acc.MulAdd(m[j], FN[i - j]);
      r[i - k] = acc.Shift();
    }
    r[k - 1] = acc.Shift();
    Finish(r, acc.C0);
  }

  // x R mod n for x < n.
  void Enter(u64* out, const u64* a) { Mul(out, a, FRR.data()); }
  // x R^-1 mod n: the plain residue of a Montgomery value.
  void Leave(u64* out, const u64* a) {
    std::fill(FD.begin(), FD.end(), 0);
    FD[0] = 1;
    Mul(out, a, FD.data());
  }
  // R mod n: the Montgomery form of 1.
  void One(u64* out) {
    std::fill(FD.begin(), FD.end(), 0);
    FD[0] = 1;
    Mul(out, FRR.data(), FD.data());
  }

private:
#if defined(__x86_64__)
  // r = t R^-1 mod n for the 2k-limb t in FT, row by row.
  void ReduceAdx(u64* r) {
    u64* t = FT.data();
    u64 top = 0;
    for (size_t i = 0; i < FK; ++i) {
      const u64 carry = MulAddRowAdx(t + i, FN, t[i] * FN0, FK);
      unsigned char c = 0;
      t[i + FK] = limbs::AddCarry(t[i + FK], carry, c);
      const u64 carried = c;
      c = 0;
      t[i + FK] = limbs::AddCarry(t[i + FK], top, c);
      top = carried + c;
    }
    std::copy(t + FK, t + 2 * FK, r);
    Finish(r, top);
  }
#endif

  // r (k limbs and the top word, below 2n) := r - n when that is not negative.
  void Finish(u64* r, u64 top) {
    unsigned char borrow = 0;
    for (size_t i = 0; i < FK; ++i) FD[i] = limbs::SubBorrow(r[i], FN[i], borrow);
    const u64 useDifference = limbs::BitMask(top | (borrow ^ 1u));
    limbs::Select(r, useDifference, FD.data(), r, FK);
  }

  const u64* FN;
  size_t FK;
  u64 FN0;
  const TLimbs& FRR;
  TLimbs FM, FD, FT;
  bool FUseAdx = false;
};

bool LimbBit(const TLimbs& a, size_t i) { return ((a[i / 64] >> (i % 64)) & 1) != 0; }

// The bits [low, low + count) of a (count at most 64), zero beyond its limbs.
u64 LimbBits(const TLimbs& a, size_t low, size_t count) {
  u64 v = 0;
  for (size_t b = count; b-- > 0;) {
    const size_t i = low + b;
    v = (v << 1) | (i / 64 < a.size() ? (a[i / 64] >> (i % 64)) & 1 : 0);
  }
  return v;
}

thread_local bigint_detail::TModPowObserver gModPowObserver = nullptr;

void Observe(char step, size_t detail) {
  if (gModPowObserver != nullptr) gModPowObserver(step, detail);
}

// base^e for a base in the context's representation, by a left-to-right sliding window
// over a table of the odd powers base^1, base^3, ...: few multiplications, but which ones
// depend on the exponent's bits. For public exponents only.
template <class Ctx>
TLimbs SlidingWindowPow(Ctx& ctx, const TLimbs& base, const TLimbs& e) {
  const size_t k = ctx.K();
  const size_t bits = BitLength(e);
  const int w = bits <= 32 ? 1 : bits <= 256 ? 4 : bits <= 1024 ? 5 : 6;
  std::vector<TLimbs> odd(size_t{1} << (w - 1), TLimbs(k, 0));
  odd[0] = base;
  if (odd.size() > 1) {
    TLimbs square(k, 0);
    ctx.Sqr(square.data(), base.data());
    for (size_t j = 1; j < odd.size(); ++j) ctx.Mul(odd[j].data(), odd[j - 1].data(), square.data());
  }
  TLimbs acc(k, 0);
  bool started = false;
  const auto square = [&] {
    Observe('S', 0);
    ctx.Sqr(acc.data(), acc.data());
  };
  for (size_t i = bits; i-- > 0;) {
    if (!LimbBit(e, i)) {
      if (started) square();
      continue;
    }
    // The longest window of at most w bits that starts at bit i and ends on a set bit.
    size_t low = i >= static_cast<size_t>(w - 1) ? i - static_cast<size_t>(w - 1) : 0;
    while (!LimbBit(e, low)) ++low;
    const size_t value = static_cast<size_t>(LimbBits(e, low, i - low + 1));
    Observe('T', value >> 1);
    if (started) {
      for (size_t s = low; s <= i; ++s) square();
      Observe('M', 0);
      ctx.Mul(acc.data(), acc.data(), odd[value >> 1].data());
    } else {
      acc = odd[value >> 1];
      started = true;
    }
    i = low;
  }
  return acc;
}

// base^e for a base in the context's representation, by a fixed window over every bit of
// e's limbs: the squarings, multiplications and table reads are the same for every
// exponent of that many limbs, and each table entry is picked up by masks after reading
// them all, so neither time nor memory accesses tell the exponent's bits.
template <class Ctx>
TLimbs FixedWindowPow(Ctx& ctx, const TLimbs& base, const TLimbs& e) {
  const size_t k = ctx.K();
  const size_t bits = 64 * e.size();
  const size_t w = bits <= 64 ? 3 : bits <= 512 ? 4 : 5;
  const size_t entries = size_t{1} << w;
  TLimbs table(entries * k);  // table entry j = base^j
  ctx.One(table.data());
  std::copy(base.begin(), base.end(), table.begin() + static_cast<std::ptrdiff_t>(k));
  for (size_t j = 2; j < entries; ++j) ctx.Mul(&table[j * k], &table[(j - 1) * k], &table[k]);

  TLimbs acc(k), entry(k);
  const auto gather = [&](u64* out, u64 index) {
    std::fill(out, out + k, 0);
    for (size_t j = 0; j < entries; ++j) {
      Observe('T', j);
      const u64 mask = limbs::EqualMask(j, index);
      const u64* t = &table[j * k];
      for (size_t i = 0; i < k; ++i) out[i] |= t[i] & mask;
    }
  };
  size_t pos = bits - (bits % w == 0 ? w : bits % w);
  gather(acc.data(), LimbBits(e, pos, bits - pos));
  while (pos > 0) {
    pos -= w;
    for (size_t s = 0; s < w; ++s) {
      Observe('S', 0);
      ctx.Sqr(acc.data(), acc.data());
    }
    gather(entry.data(), LimbBits(e, pos, w));
    Observe('M', 0);
    ctx.Mul(acc.data(), acc.data(), entry.data());
  }
  SecureZero(entry.data(), entry.size() * sizeof(u64));
  return acc;
}

// base^e mod n for base < n (k limbs), in Montgomery arithmetic for an odd n and by Barrett
// reduction otherwise.
template <template <class> class Pow>
TLimbs PowResidue(const TLimbs& n, const bigint_detail::TBarrettData& d, const TLimbs& base, const TLimbs& e) {
  const size_t k = d.K;
  TLimbs in(k, 0), out(k, 0);
  if (d.Odd) {
    TMontgomeryContext ctx(n, d);
    ctx.Enter(in.data(), base.data());
    const TLimbs r = Pow<TMontgomeryContext>::Run(ctx, in, e);
    ctx.Leave(out.data(), r.data());
  } else {
    TBarrettContext ctx(n, d);
    const TLimbs r = Pow<TBarrettContext>::Run(ctx, base, e);
    ctx.Leave(out.data(), r.data());
  }
  return out;
}

template <class Ctx>
struct TSlidingWindow {
  static TLimbs Run(Ctx& ctx, const TLimbs& base, const TLimbs& e) { return SlidingWindowPow(ctx, base, e); }
};
template <class Ctx>
struct TFixedWindow {
  static TLimbs Run(Ctx& ctx, const TLimbs& base, const TLimbs& e) { return FixedWindowPow(ctx, base, e); }
};

// ---------------------------------------------------------------------------------------
// GF(2^m)

// The 4 bits of a nibble spread to the even bit positions of a byte.
constexpr uint8_t kSpreadNibble[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};

u64 Spread32(uint32_t w) {
  u64 r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<u64>(kSpreadNibble[(w >> (4 * i)) & 0xF]) << (8 * i);
  return r;
}

// The 128-bit carry-less product of two 64-bit words, as (low, high).
std::pair<u64, u64> CarrylessMul64(u64 a, u64 b) {
  const auto w = TBigInteger::Mul_2x2_GF2m(static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a),
                                           static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b));
  return {static_cast<u64>(w[1]) << 32 | w[0], static_cast<u64>(w[3]) << 32 | w[2]};
}

// z := z mod p, in place, for p given by the exponents of its terms (descending). Word by
// word from the top: every set bit at or above t^m is replaced by the lower terms.
void ReduceGF2m(TLimbs& z, const TIntArr& pos) {
  const int m = pos[0];
  if (m == 0) {
    z.clear();
    return;
  }
  const size_t dN = static_cast<size_t>(m) / 64;
  const unsigned dShift = static_cast<unsigned>(m) % 64;
  if (z.size() <= dN) return;
  if (z.size() < dN + 2) z.resize(dN + 2);
  for (size_t j = z.size() - 1; j > dN; --j) {
    // A term close to t^m (m - pk < 64) folds back into limb j itself: repeat until clear.
    while (z[j] != 0) {
      const u64 zz = z[j];
      z[j] = 0;
      for (size_t t = 1; t < pos.size(); ++t) {
        const unsigned n = static_cast<unsigned>(m - pos[t]);
        const size_t off = n / 64;
        const unsigned sh = n % 64;
        z[j - off] ^= zz >> sh;
        if (sh != 0) z[j - off - 1] ^= zz << (64 - sh);
      }
    }
  }
  for (;;) {
    const u64 zz = dShift != 0 ? z[dN] >> dShift : z[dN];
    if (zz == 0) break;
    z[dN] = dShift != 0 ? z[dN] & ((u64{1} << dShift) - 1) : 0;
    for (size_t t = 1; t < pos.size(); ++t) {
      const unsigned pk = static_cast<unsigned>(pos[t]);
      z[pk / 64] ^= zz << (pk % 64);
      if (pk % 64 != 0) z[pk / 64 + 1] ^= zz >> (64 - pk % 64);
    }
  }
  Trim(z);
}

// b := b / t^s modulo p (positions pos, constant term present). Adding q * p for the low
// bits q of b clears them as long as they lie below p's lowest non-constant term, so b is
// divided in steps of at most that many bits.
void DivideByTPower(TLimbs& b, size_t s, const TIntArr& pos) {
  const size_t step = std::min<size_t>(63, static_cast<size_t>(pos[pos.size() - 2]));
  while (s > 0) {
    const size_t c = std::min(s, step);
    const u64 q = b[0] & ((u64{1} << c) - 1);
    if (q != 0) {
      b[0] ^= q;
      for (size_t t = 0; t + 1 < pos.size(); ++t) {
        const unsigned pk = static_cast<unsigned>(pos[t]);
        b[pk / 64] ^= q << (pk % 64);
        if (pk % 64 != 0) b[pk / 64 + 1] ^= q >> (64 - pk % 64);
      }
    }
    for (size_t i = 0; i < b.size(); ++i) b[i] = (b[i] >> c) | (i + 1 < b.size() ? b[i + 1] << (64 - c) : 0);
    s -= c;
  }
}

void XorInto(TLimbs& a, const TLimbs& b) {
  if (a.size() < b.size()) a.resize(b.size());
  for (size_t i = 0; i < b.size(); ++i) a[i] ^= b[i];
}

bool IsOne(const TLimbs& a) {
  if (a.empty() || a[0] != 1) return false;
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] != 0) return false;
  return true;
}

// Shifts a non-zero x right past its trailing zero bits; returns how many there were.
size_t ShiftOutZeros(TLimbs& x) {
  size_t limbs = 0;
  while (x[limbs] == 0) ++limbs;
  const unsigned bits = static_cast<unsigned>(__builtin_ctzll(x[limbs]));
  if (limbs == 0 && bits == 0) return 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const u64 lo = i + limbs < x.size() ? x[i + limbs] : 0;
    const u64 hi = i + limbs + 1 < x.size() ? x[i + limbs + 1] : 0;
    x[i] = bits == 0 ? lo : (lo >> bits) | (hi << (64 - bits));
  }
  return limbs * 64 + bits;
}

// The inverse of a (0 < a < m, a given in n limbs) modulo an odd m of n limbs. The binary
// method in its "almost inverse" form: with u = m, v = a, r = 0, s = 1 it keeps
// m = u s + v r, every halving of u or v doubles s or r (a whole run of zero bits at once),
// and it ends with r = -a^-1 2^k (mod m) for the k halvings made; the factor 2^-k then goes
// 64 bits at a time, each by one Montgomery step (adding the multiple of m that clears the
// low word). Returns false when a and m share a factor. Fixed is n when the caller knows it
// at compile time (the curves' orders), so that the loops unroll; 0 otherwise.
template <size_t Fixed>
bool AlmostInverse(const u64* a, const u64* m, size_t n, TLimbs& out) {
  if constexpr (Fixed != 0) n = Fixed;
  // u, v: n limbs; r, s: n + 1 (at most m while v is not zero, the last subtraction may
  // leave r below 2m); x, mm: n + 2.
  std::array<u64, Fixed == 0 ? 1 : 6 * Fixed + 6> fixedBuffer{};
  TLimbs dynamicBuffer(Fixed == 0 ? 6 * n + 6 : 0);
  u64* const buffer = Fixed == 0 ? dynamicBuffer.data() : fixedBuffer.data();
  u64* const u = buffer;
  u64* const v = u + n;
  u64* const r = v + n;
  u64* const s = r + n + 1;
  u64* const x = s + n + 1;
  u64* const mm = x + n + 2;
  std::copy_n(m, n, u);
  std::copy_n(a, n, v);
  s[0] = 1;
  // top: the limb count below which u and v have only zeros, shrinking as they do.
  size_t top = n;
  const auto shiftRight = [&](u64* y) {  // y >>= its trailing zeros; returns how many
    size_t limbs = 0;
    while (y[limbs] == 0) ++limbs;
    const unsigned bits = static_cast<unsigned>(__builtin_ctzll(y[limbs]));
    for (size_t i = 0; i < top; ++i) {
      const u64 lo = i + limbs < top ? y[i + limbs] : 0;
      const u64 hi = i + limbs + 1 < top ? y[i + limbs + 1] : 0;
      y[i] = bits == 0 ? lo : (lo >> bits) | (hi << (64 - bits));
    }
    return limbs * 64 + bits;
  };
  const auto shiftLeft = [&](u64* y, size_t count) {  // y <<= count, n + 1 limbs
    const size_t limbs = count / 64;
    const unsigned bits = static_cast<unsigned>(count % 64);
    for (size_t i = n + 1; i-- > 0;) {
      const u64 lo = i >= limbs ? y[i - limbs] : 0;
      const u64 below = i >= limbs + 1 ? y[i - limbs - 1] : 0;
      y[i] = bits == 0 ? lo : (lo << bits) | (below >> (64 - bits));
    }
  };
  const auto uAbove = [&]() {  // u > v
    for (size_t i = top; i-- > 0;)
      if (u[i] != v[i]) return u[i] > v[i];
    return false;
  };
  size_t k = 0;
  for (;;) {
    while (top > 0 && u[top - 1] == 0 && v[top - 1] == 0) --top;
    if (TrimmedSize(v, top) == 0) break;
    if ((u[0] & 1) == 0) {
      const size_t t = shiftRight(u);
      shiftLeft(s, t);
      k += t;
    } else if ((v[0] & 1) == 0) {
      const size_t t = shiftRight(v);
      shiftLeft(r, t);
      k += t;
    } else if (uAbove()) {
      SubN(u, u, v, top);
      AddN(r, r, s, n + 1);
    } else {
      SubN(v, v, u, top);
      AddN(s, s, r, n + 1);
    }
  }
  // u is now gcd(a, m).
  if (TrimmedSize(u, top) != 1 || u[0] != 1) return false;

  std::copy_n(m, n, mm);
  std::copy_n(r, n + 1, x);
  if (CompareMag(x, n + 2, mm, n + 2) >= 0) SubN(x, x, mm, n + 2);
  SubN(x, mm, x, n + 2);  // m - r = a^-1 2^k mod m, not zero
  u64 inverse = 1;  // m^-1 mod 2^64 by Newton's iteration (each step doubles the good bits)
  for (int i = 0; i < 6; ++i) inverse *= 2 - m[0] * inverse;
  const u64 minusInverse = 0 - inverse;
  while (k > 0) {
    const unsigned bits = k >= 64 ? 64 : static_cast<unsigned>(k);
    const u64 mask = bits == 64 ? ~u64{0} : (u64{1} << bits) - 1;
    // x + q m is a multiple of 2^bits below 2^bits m + m: after the shift it is at most m.
    const u64 q = (x[0] * minusInverse) & mask;
    u64 carry = 0;
    for (size_t i = 0; i < n; ++i) {
      const u128 t = static_cast<u128>(q) * m[i] + x[i] + carry;
      x[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    for (size_t i = n; i < n + 2; ++i) {
      x[i] += carry;
      carry = x[i] < carry ? 1 : 0;
    }
    for (size_t i = 0; i < n + 2; ++i) {
      const u64 above = i + 1 < n + 2 ? x[i + 1] : 0;
      x[i] = bits == 64 ? above : (x[i] >> bits) | (above << (64 - bits));
    }
    if (CompareMag(x, n + 2, mm, n + 2) >= 0) SubN(x, x, mm, n + 2);
    k -= bits;
  }
  out.assign(x, x + n);
  Trim(out);
  return true;
}

bool BinaryModInverse(const TLimbs& a, const TLimbs& m, TLimbs& out) {
  TLimbs padded = a;
  padded.resize(m.size());
  switch (m.size()) {
    case 4: return AlmostInverse<4>(padded.data(), m.data(), 4, out);
    case 6: return AlmostInverse<6>(padded.data(), m.data(), 6, out);
    default: return AlmostInverse<0>(padded.data(), m.data(), m.size(), out);
  }
}

}  // namespace

// =======================================================================================
// Construction

TBigInteger::TBigInteger() = default;

TBigInteger::TBigInteger(TLimbs limbs, bool negative) : FLimbs(std::move(limbs)), FNegative(negative) { Normalize(); }

TBigInteger::TBigInteger(int64_t value) : TBigInteger(value, false) {}

TBigInteger::TBigInteger(int64_t value, bool isUnsigned) {
  if (isUnsigned || value >= 0) {
    FLimbs = FromU64(static_cast<u64>(value));
  } else {
    FLimbs = FromU64(~static_cast<u64>(value) + 1);
    FNegative = true;
  }
}

TBigInteger::TBigInteger(std::string_view s, int32_t radix) {
  if (radix < 2 || radix > 36) Raise(TTlErrorCode::seInvalidInputArgs);
  while (!s.empty() && static_cast<uint8_t>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<uint8_t>(s.back()) < 33) s.remove_suffix(1);
  if (s.empty()) Raise(TTlErrorCode::seInvalidInputArgs);
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  const auto [chunkPower, chunkDigits] = RadixChunk(static_cast<u64>(radix));
  TLimbs value;
  u64 chunk = 0;
  u64 power = 1;
  int digits = 0;
  for (const char ch : s) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'A' && ch <= 'Z') {
      digit = ch - 'A' + 10;
    } else if (ch >= 'a' && ch <= 'z') {
      digit = ch - 'a' + 10;
    } else {
      Raise(TTlErrorCode::seInvalidInputArgs);
    }
    if (digit >= radix) Raise(TTlErrorCode::seInvalidInputArgs);
    chunk = chunk * static_cast<u64>(radix) + static_cast<u64>(digit);
    power *= static_cast<u64>(radix);
    if (++digits == chunkDigits) {
      MulSmallAdd(value, chunkPower, chunk);
      chunk = 0;
      power = 1;
      digits = 0;
    }
  }
  if (digits != 0) MulSmallAdd(value, power, chunk);
  Trim(value);
  if (negative && value.empty()) Raise(TTlErrorCode::seNegativeUnderflow);
  FLimbs = std::move(value);
  FNegative = negative;
}

TBigInteger::TBigInteger(std::span<const uint8_t> bytes) : TBigInteger(bytes, 0, static_cast<int32_t>(bytes.size())) {}

TBigInteger::TBigInteger(std::span<const uint8_t> bytes, int32_t offset, int32_t count) {
  CheckRange(bytes.size(), offset, count);
  const uint8_t* p = bytes.data() + offset;
  FLimbs.assign((static_cast<size_t>(count) + 7) / 8, 0);
  for (int32_t i = 0; i < count; ++i) {
    const size_t bit = static_cast<size_t>(count - 1 - i) * 8;
    FLimbs[bit / 64] |= static_cast<u64>(p[i]) << (bit % 64);
  }
  Trim(FLimbs);
}

TBigInteger::TBigInteger(const TBigInteger& source) : FLimbs(source.FLimbs), FNegative(source.FNegative) {}

TBigInteger& TBigInteger::operator=(const TBigInteger& source) {
  if (this != &source) {
    ResetPrepared();
    FLimbs = source.FLimbs;
    FNegative = source.FNegative;
  }
  return *this;
}

TBigInteger::TBigInteger(TBigInteger&& source) noexcept
    : FLimbs(std::move(source.FLimbs)),
      FNegative(source.FNegative),
      FBarrettReady(source.FBarrettReady.load(std::memory_order_acquire)),
      FGF2mReady(source.FGF2mReady.load(std::memory_order_acquire)),
      FBarrett(std::move(source.FBarrett)),
      FGF2m(std::move(source.FGF2m)) {
  source.FLimbs.clear();
  source.FNegative = false;
  source.FBarrettReady.store(false, std::memory_order_relaxed);
  source.FGF2mReady.store(false, std::memory_order_relaxed);
}

TBigInteger& TBigInteger::operator=(TBigInteger&& source) noexcept {
  if (this != &source) {
    FLimbs = std::move(source.FLimbs);
    FNegative = source.FNegative;
    FBarrettReady.store(source.FBarrettReady.load(std::memory_order_acquire), std::memory_order_release);
    FGF2mReady.store(source.FGF2mReady.load(std::memory_order_acquire), std::memory_order_release);
    FBarrett = std::move(source.FBarrett);
    FGF2m = std::move(source.FGF2m);
    source.FLimbs.clear();
    source.FNegative = false;
    source.FBarrettReady.store(false, std::memory_order_relaxed);
    source.FGF2mReady.store(false, std::memory_order_relaxed);
  }
  return *this;
}

TBigInteger::~TBigInteger() = default;

void TBigInteger::Normalize() {
  Trim(FLimbs);
  if (FLimbs.empty()) FNegative = false;
}

// A value changed in place is no longer the modulus or polynomial its cache describes.
void TBigInteger::ResetPrepared() {
  FBarrettReady.store(false, std::memory_order_relaxed);
  FGF2mReady.store(false, std::memory_order_relaxed);
  FBarrett.reset();
  FGF2m.reset();
}

void TBigInteger::SetToZero() {
  ResetPrepared();
  FLimbs.clear();
  FNegative = false;
}

// =======================================================================================
// Arithmetic

namespace {

TLimbs SignedSum(const TLimbs& a, bool aNeg, const TLimbs& b, bool bNeg, bool& neg) {
  if (aNeg == bNeg) {
    neg = aNeg;
    return AddMag(a, b);
  }
  if (CompareMag(a, b) >= 0) {
    neg = aNeg;
    return SubMag(a, b);
  }
  neg = bNeg;
  return SubMag(b, a);
}

}  // namespace

TBigInteger TBigInteger::Add(const TBigInteger& b) const {
  bool neg = false;
  TLimbs r = SignedSum(FLimbs, FNegative, b.FLimbs, b.FNegative, neg);
  return TBigInteger(std::move(r), neg);
}

TBigInteger TBigInteger::Add(int64_t b) const { return Add(TBigInteger(b)); }

TBigInteger TBigInteger::Minus(const TBigInteger& b) const {
  bool neg = false;
  TLimbs r = SignedSum(FLimbs, FNegative, b.FLimbs, !b.FNegative, neg);
  return TBigInteger(std::move(r), neg);
}

TBigInteger TBigInteger::Negate() const { return TBigInteger(FLimbs, !FNegative); }

TBigInteger TBigInteger::Mul(const TBigInteger& b) const {
  return TBigInteger(MulMag(FLimbs, b.FLimbs), FNegative != b.FNegative);
}

TBigInteger TBigInteger::Mul(int64_t b) const { return Mul(TBigInteger(b)); }

TBigInteger TBigInteger::Div_(const TBigInteger& b) const {
  if (b.IsZero()) Raise(TTlErrorCode::seInvalidInputArgs);
  TLimbs q;
  DivModMag(FLimbs, b.FLimbs, &q, nullptr);
  return TBigInteger(std::move(q), FNegative != b.FNegative);
}

TBigInteger TBigInteger::Mod_(const TBigInteger& b) const {
  if (b.IsZero()) Raise(TTlErrorCode::seInvalidInputArgs);
  TLimbs r;
  DivModMag(FLimbs, b.FLimbs, nullptr, &r);
  if (FNegative && !r.empty()) r = SubMag(b.FLimbs, r);
  return TBigInteger(std::move(r), false);
}

TBigInteger TBigInteger::Xor_(const TBigInteger& b) const {
  TLimbs r = FLimbs;
  XorInto(r, b.FLimbs);
  return TBigInteger(std::move(r), false);
}

void TBigInteger::XorSelf(const TBigInteger& b) {
  ResetPrepared();
  XorInto(FLimbs, b.FLimbs);
  FNegative = false;
  Normalize();
}

TBigInteger TBigInteger::Shl_(int32_t n) const {
  if (n < 0) Raise(TTlErrorCode::seInvalidInputArgs);
  return TBigInteger(ShlMag(FLimbs, static_cast<size_t>(n)), FNegative);
}

TBigInteger TBigInteger::Shr_(int32_t n) const {
  if (n < 0) Raise(TTlErrorCode::seInvalidInputArgs);
  return TBigInteger(ShrMag(FLimbs, static_cast<size_t>(n)), FNegative);
}

// =======================================================================================
// Comparison, bits and conversion

int TBigInteger::Compare(const TBigInteger& b) const {
  if (FNegative != b.FNegative) return FNegative ? -1 : 1;
  const int c = CompareMag(FLimbs, b.FLimbs);
  return FNegative ? -c : c;
}

int32_t TBigInteger::LimbCount() const {
  const size_t bits = BitLength(FLimbs);
  return bits == 0 ? 1 : static_cast<int32_t>((bits + 31) / 32);
}

int32_t TBigInteger::BitCount() const {
  if (FNegative) Raise(TTlErrorCode::seNegativeUnderflow);
  return static_cast<int32_t>(BitLength(FLimbs));
}

void TBigInteger::SetBit(int32_t n) {
  if (n < 0) Raise(TTlErrorCode::seInvalidInputArgs);
  ResetPrepared();
  const size_t limb = static_cast<size_t>(n) / 64;
  if (FLimbs.size() <= limb) FLimbs.resize(limb + 1);
  FLimbs[limb] |= u64{1} << (n % 64);
}

int32_t TBigInteger::GetBit(int32_t n) const {
  if (n < 0 || n >= LimbCount() * 32) return 0;
  const size_t i = static_cast<size_t>(n);
  const int32_t magBit = i / 64 < FLimbs.size() && LimbBit(FLimbs, i) ? 1 : 0;
  if (!FNegative) return magBit;
  // -x = ~(x - 1): below the lowest set bit t of x the bits stay 0, bit t stays 1, and
  // every bit above t is inverted.
  size_t t = 0;
  while (!LimbBit(FLimbs, t)) ++t;
  if (i < t) return 0;
  if (i == t) return 1;
  return 1 - magBit;
}

uint32_t TBigInteger::IntValue() const {
  const uint32_t low = FLimbs.empty() ? 0 : static_cast<uint32_t>(FLimbs[0]);
  return FNegative ? 0u - low : low;
}

TBytes TBigInteger::GetBytes(int32_t len) const {
  const size_t bits = static_cast<size_t>(BitCount());
  if (len == 0 || len < -1) Raise(TTlErrorCode::seInvalidInputArgs);
  const size_t needed = std::max<size_t>(1, (bits + 7) / 8);
  size_t size = needed;
  if (len > 0) {
    if (bits > static_cast<size_t>(len) * 8) Raise(TTlErrorCode::seInvalidInputArgs);
    size = static_cast<size_t>(len);
  }
  TBytes out(size, 0);
  for (size_t i = 0; i < size && i / 8 < FLimbs.size(); ++i) out[size - 1 - i] = static_cast<uint8_t>(FLimbs[i / 8] >> (8 * (i % 8)));
  return out;
}

TBytes TBigInteger::GetBigIntegerLE(std::span<const uint8_t> bytes, int32_t offset, int32_t count) {
  CheckRange(bytes.size(), offset, count);
  size_t n = static_cast<size_t>(count);
  const uint8_t* p = bytes.data() + offset;
  while (n > 1 && p[n - 1] == 0) --n;
  return TBytes(std::make_reverse_iterator(p + n), std::make_reverse_iterator(p));
}

std::string TBigInteger::ToString(int32_t radix) const {
  if (radix < 2 || radix > 36) Raise(TTlErrorCode::seInvalidBigIntegerRadix);
  if (IsZero()) return "0";
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto [chunkPower, chunkDigits] = RadixChunk(static_cast<u64>(radix));
  TLimbs rest = FLimbs;
  std::string reversed;
  while (!rest.empty()) {
    u64 chunk = DivSmall(rest, chunkPower);
    for (int i = 0; i < chunkDigits && (chunk != 0 || !rest.empty()); ++i) {
      reversed.push_back(kDigits[chunk % static_cast<u64>(radix)]);
      chunk /= static_cast<u64>(radix);
    }
  }
  if (FNegative) reversed.push_back('-');
  return std::string(reversed.rbegin(), reversed.rend());
}

// =======================================================================================
// Modular arithmetic

void TBigInteger::PrepareForBarrettReduction() const {
  if (FBarrettReady.load(std::memory_order_acquire)) return;
  std::lock_guard<TCriticalSection> guard(FLock);
  if (FBarrettReady.load(std::memory_order_relaxed)) return;
  if (IsZero()) Raise(TTlErrorCode::seInvalidInputArgs);
  auto data = std::make_unique<bigint_detail::TBarrettData>();
  data->K = FLimbs.size();
  TLimbs power(2 * data->K + 1, 0);
  power.back() = 1;
  DivModMag(power, FLimbs, &data->Mu, nullptr);
  data->Q2.assign(Q2Size(*data), 0);
  data->R1.assign(data->K + 1, 0);
  data->R2.assign(data->K + 1, 0);
  data->Odd = IsOdd();
  if (data->Odd) {
    u64 inverse = 1;  // n^-1 mod b by Newton's iteration: each step doubles the good bits
    for (int i = 0; i < 6; ++i) inverse *= 2 - FLimbs[0] * inverse;
    data->N0 = 0 - inverse;
    TLimbs rSquared(2 * data->K + 1, 0);
    rSquared.back() = 1;
    DivModMag(rSquared, FLimbs, nullptr, &data->RR);
    data->RR.resize(data->K, 0);
  }
  FBarrett = std::move(data);
  FBarrettReady.store(true, std::memory_order_release);
}

const bigint_detail::TBarrettData& TBigInteger::BarrettData() const {
  if (!FBarrettReady.load(std::memory_order_acquire)) Raise(TTlErrorCode::seInvalidInputArgs);
  return *FBarrett;
}

TBigInteger TBigInteger::BarrettReduction(const TBigInteger& n) const {
  const bigint_detail::TBarrettData& d = n.BarrettData();
  const size_t k = d.K;
  if (FNegative || FLimbs.size() > 2 * k) return Mod_(n);
  TLimbs x(2 * k, 0);
  std::copy(FLimbs.begin(), FLimbs.end(), x.begin());
  TLimbs r(k);
  {
    // The scratch buffers belong to the modulus: one reduction at a time.
    std::lock_guard<TCriticalSection> guard(n.FLock);
    bigint_detail::TBarrettData& scratch = *n.FBarrett;
    BarrettReduce(x.data(), n.FLimbs.data(), d, {scratch.Q2.data(), scratch.R1.data(), scratch.R2.data()}, r.data());
  }
  return TBigInteger(std::move(r), false);
}

TBigInteger TBigInteger::ModMul(const TBigInteger& b, const TBigInteger& n) const {
  (void)n.BarrettData();
  return Mul(b).BarrettReduction(n);
}

void bigint_detail::SetModPowObserverForTesting(TModPowObserver observer) { gModPowObserver = observer; }

TBigInteger TBigInteger::PowModulo(const TBigInteger& exponent, const TBigInteger& modulus, bool secretExponent) const {
  if (exponent.FNegative || FNegative) Raise(TTlErrorCode::seNotPositiveExponents);
  if (modulus.IsZero()) Raise(TTlErrorCode::seInvalidInputArgs);
  const TLimbs& n = modulus.FLimbs;
  if (IsOne(n)) return TBigInteger();
  if (exponent.IsZero()) return TBigInteger(1);
  modulus.PrepareForBarrettReduction();
  const bigint_detail::TBarrettData& d = modulus.BarrettData();
  TLimbs base(d.K, 0);
  {
    TLimbs reduced;
    DivModMag(FLimbs, n, nullptr, &reduced);
    if (reduced.empty()) return TBigInteger();
    std::copy(reduced.begin(), reduced.end(), base.begin());
  }
  TLimbs r = secretExponent ? PowResidue<TFixedWindow>(n, d, base, exponent.FLimbs)
                            : PowResidue<TSlidingWindow>(n, d, base, exponent.FLimbs);
  return TBigInteger(std::move(r), false);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const {
  return PowModulo(exponent, modulus, true);
}

TBigInteger TBigInteger::ModPowPublic(const TBigInteger& exponent, const TBigInteger& modulus) const {
  return PowModulo(exponent, modulus, false);
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& m) const {
  if (m.IsZero()) Raise(TTlErrorCode::seInvalidInputArgs);
  const TBigInteger modulus(m.FLimbs, false);
  TBigInteger a = Mod_(modulus);
  if (a.IsZero()) Raise(TTlErrorCode::seValueHasNoInverse);
  if (IsOne(a.FLimbs)) return a;
  if (modulus.IsOdd()) {
    TLimbs inverse;
    if (!BinaryModInverse(a.FLimbs, modulus.FLimbs, inverse)) Raise(TTlErrorCode::seValueHasNoInverse);
    return TBigInteger(std::move(inverse), false);
  }
  // Extended Euclid: t0 * a = r0 and t1 * a = r1 (mod m) throughout.
  TBigInteger r0 = modulus;
  TBigInteger r1 = std::move(a);
  TBigInteger t0;
  TBigInteger t1(1);
  while (!r1.IsZero()) {
    TLimbs q;
    TLimbs r;
    DivModMag(r0.FLimbs, r1.FLimbs, &q, &r);
    TBigInteger t2 = t0.Minus(TBigInteger(std::move(q), false).Mul(t1));
    r0 = std::move(r1);
    r1 = TBigInteger(std::move(r), false);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  if (!IsOne(r0.FLimbs)) Raise(TTlErrorCode::seValueHasNoInverse);
  return t0.Mod_(modulus);
}

// =======================================================================================
// GF(2^m)

void TBigInteger::PrepareForGF2mCalc() const {
  if (FGF2mReady.load(std::memory_order_acquire)) return;
  std::lock_guard<TCriticalSection> guard(FLock);
  if (FGF2mReady.load(std::memory_order_relaxed)) return;
  auto data = std::make_unique<bigint_detail::TGF2mData>();
  for (size_t i = BitLength(FLimbs); i-- > 0;) {
    if (LimbBit(FLimbs, i)) data->Positions.push_back(static_cast<int32_t>(i));
  }
  if (data->Positions.size() != 3 && data->Positions.size() != 5) Raise(TTlErrorCode::seInvalidInputArgs);
  FGF2m = std::move(data);
  FGF2mReady.store(true, std::memory_order_release);
}

const bigint_detail::TGF2mData& TBigInteger::GF2mData() const {
  if (!FGF2mReady.load(std::memory_order_acquire)) Raise(TTlErrorCode::seInvalidInputArgs);
  return *FGF2m;
}

TIntArr TBigInteger::GetSetBitsArray() const {
  PrepareForGF2mCalc();
  return FGF2m->Positions;
}

uint64_t TBigInteger::Mul_1x1_GF2m(uint32_t a, uint32_t b) {
  // A table of the eight multiples of a's low 30 bits by the 3-bit polynomials, consumed
  // by b in 3-bit groups; a's top two bits are added back at the end.
  const u64 a1 = a & 0x3FFFFFFFu;
  const u64 a2 = a1 << 1;
  const u64 a4 = a1 << 2;
  const u64 tab[8] = {0, a1, a2, a1 ^ a2, a4, a1 ^ a4, a2 ^ a4, a1 ^ a2 ^ a4};
  u64 r = 0;
  for (int j = 0; j < 11; ++j) r ^= tab[(b >> (3 * j)) & 7] << (3 * j);
  if ((a >> 30) & 1) r ^= static_cast<u64>(b) << 30;
  if ((a >> 31) & 1) r ^= static_cast<u64>(b) << 31;
  return r;
}

std::array<uint32_t, 4> TBigInteger::Mul_2x2_GF2m(uint32_t a1, uint32_t a0, uint32_t b1, uint32_t b0) {
  // Karatsuba: three 32 x 32 products instead of four.
  const u64 h = Mul_1x1_GF2m(a1, b1);
  const u64 l = Mul_1x1_GF2m(a0, b0);
  const u64 m = Mul_1x1_GF2m(a1 ^ a0, b1 ^ b0) ^ h ^ l;
  return {static_cast<uint32_t>(l), static_cast<uint32_t>((l >> 32) ^ m), static_cast<uint32_t>(h ^ (m >> 32)),
          static_cast<uint32_t>(h >> 32)};
}

TBigInteger TBigInteger::Mod_GF2m(const TBigInteger& p) const {
  const bigint_detail::TGF2mData& d = p.GF2mData();
  TLimbs z = FLimbs;
  ReduceGF2m(z, d.Positions);
  return TBigInteger(std::move(z), false);
}

TBigInteger TBigInteger::ModMul_GF2m(const TBigInteger& b, const TBigInteger& p) const {
  if (&b == this) return ModSqr_GF2m(p);
  const bigint_detail::TGF2mData& d = p.GF2mData();
  TLimbs z(FLimbs.size() + b.FLimbs.size() + 1, 0);
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    if (FLimbs[i] == 0) continue;
    for (size_t j = 0; j < b.FLimbs.size(); ++j) {
      const auto [lo, hi] = CarrylessMul64(FLimbs[i], b.FLimbs[j]);
      z[i + j] ^= lo;
      z[i + j + 1] ^= hi;
    }
  }
  ReduceGF2m(z, d.Positions);
  return TBigInteger(std::move(z), false);
}

TBigInteger TBigInteger::ModSqr_GF2m(const TBigInteger& p) const {
  const bigint_detail::TGF2mData& d = p.GF2mData();
  // Squaring over GF(2) inserts a zero bit after every bit.
  TLimbs z(2 * FLimbs.size(), 0);
  for (size_t i = 0; i < FLimbs.size(); ++i) {
    z[2 * i] = Spread32(static_cast<uint32_t>(FLimbs[i]));
    z[2 * i + 1] = Spread32(static_cast<uint32_t>(FLimbs[i] >> 32));
  }
  ReduceGF2m(z, d.Positions);
  return TBigInteger(std::move(z), false);
}

TBigInteger TBigInteger::ModInv_GF2m(const TBigInteger& p) const {
  const bigint_detail::TGF2mData& d = p.GF2mData();
  // Dividing by t modulo p needs p's constant term; without it nothing is invertible.
  if (d.Positions.back() != 0) Raise(TTlErrorCode::seInvalidInputArgs);
  // Binary extended Euclid on polynomials: b * a = u and c * a = v (mod p) throughout.
  TLimbs u = FLimbs;
  ReduceGF2m(u, d.Positions);
  TLimbs v = p.FLimbs;
  TLimbs b{1};
  TLimbs c;
  const size_t size = v.size() + 1;
  u.resize(size);
  v.resize(size);
  b.resize(size);
  c.resize(size);
  for (;;) {
    // u = 0 means a and p share a factor (only possible for a reducible p).
    if (TrimmedSize(u.data(), u.size()) == 0) Raise(TTlErrorCode::seInvalidInputArgs);
    DivideByTPower(b, ShiftOutZeros(u), d.Positions);
    if (IsOne(u)) break;
    if (BitLength(u) < BitLength(v)) {
      std::swap(u, v);
      std::swap(b, c);
    }
    XorInto(u, v);
    XorInto(b, c);
  }
  return TBigInteger(std::move(b), false);
}

TBigInteger TBigInteger::ModDiv_GF2m(const TBigInteger& b, const TBigInteger& p) const {
  return ModMul_GF2m(b.ModInv_GF2m(p), p);
}

}  // namespace orv
