#include "engine/Core.Host.h"

#include <atomic>

namespace orv {

namespace {
std::atomic<uint64_t> gNextInstance{1};
}  // namespace

THost::THost() : CreatedAt(Now()), Instance(gNextInstance.fetch_add(1)) {}

}  // namespace orv
