// The constant-time multiplication compiled once more, for the tests, with every field
// operation and table read written down, so that they can compare the steps taken for
// different secret scalars. Only the limb counts of the curves the tests use.
#include <string>

#include "tls/crypto/TlECMontgomery.h"

namespace orv {
namespace {

thread_local std::string* gSink = nullptr;

struct TRecordTrace {
  static void Step(char step) {
    if (gSink) gSink->push_back(step);
  }
  static void Read(int entry) {
    if (gSink) {
      gSink->push_back('r');
      gSink->push_back(static_cast<char>('A' + entry));
    }
  }
};

}  // namespace

std::string TTlECCryptographyFp::TraceSecretMultiplicationForTesting(const TTlECPointBI* P,
                                                                     const TBigInteger& k) const {
  if (!FFast || !FFast->PrimeOrder || k.IsNegative() || k.IsZero() || !k.Less(*FN)) return {};
  const ecmont::TMontgomery& m = FFast->M;
  if (m.N != 4 && m.N != 6) return {};
  ecmont::TSecretScalar digits;
  ecmont::RecodeSecretScalar(k, *FN, FFast->OrderBits, digits);
  const ecmont::TCombTable* comb = P == nullptr ? &FFast->Comb(FG) : nullptr;
  const TTlECPointBI* point = P == nullptr ? &FG : P;
  std::string steps;
  gSink = &steps;
  ecmont::WithField(m, [&]<int N, class Prime>() {
    if constexpr (N == 4 || N == 6) (void)ecmont::MultiplySecret<N, Prime, TRecordTrace>(m, point, comb, digits);
  });
  gSink = nullptr;
  return steps;
}

}  // namespace orv
