#include "engine/Core.Host.h"

namespace orv {

THost::THost() : CreatedAt(Now()) {}

}  // namespace orv
