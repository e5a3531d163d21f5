// The prime-field operations for these limb counts, compiled apart from the others.
#include "tls/crypto/TlECMontgomery.h"

namespace orv::ecmont {

ORV_EC_MONTGOMERY_OPERATIONS(, 9, TRuntimePrime)

}  // namespace orv::ecmont
