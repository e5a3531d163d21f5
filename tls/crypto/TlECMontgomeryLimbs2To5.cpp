// The prime-field operations for these limb counts, compiled apart from the others.
#include "tls/crypto/TlECMontgomery.h"

namespace orv::ecmont {

ORV_EC_MONTGOMERY_OPERATIONS(, 2, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(, 3, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(, 4, TRuntimePrime)
ORV_EC_MONTGOMERY_OPERATIONS(, 4, TP256Prime)
ORV_EC_MONTGOMERY_OPERATIONS(, 5, TRuntimePrime)

}  // namespace orv::ecmont
