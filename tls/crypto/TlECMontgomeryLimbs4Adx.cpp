// The P-256 operations with the MULX/ADCX/ADOX products, compiled apart from the others.
#include "tls/crypto/TlECMontgomery.h"

namespace orv::ecmont {

#if ORV_P256_ADX
ORV_EC_MONTGOMERY_OPERATIONS(, 4, TP256PrimeAdx)
#endif

}  // namespace orv::ecmont
