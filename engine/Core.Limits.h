// The engine's limits on what it reads from outside (a configuration file, the stored
// hosts and settings), each with why it is that value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// A configuration (database) file an import takes: far above what years of history of
// thousands of hosts fill (a run of checks is one row of well under a kilobyte), and small
// enough that its copy beside the database cannot fill a disk by surprise.
inline constexpr int64_t kMaxConfigurationBytes = int64_t{1} << 30;

// A host address: a DNS name is at most 253 characters (RFC 1035: 255 octets on the wire,
// two of them length bytes of the first label and the root), and every IP address is
// shorter. An address beyond it names no host.
inline constexpr size_t kMaxHostAddressLength = 253;

// The check time-out (TIMEOUT, milliseconds) as the settings dialog offers it, 5 to 120
// seconds: a stored value outside is taken as the nearest end, so that no check waits a
// month and none gives up before a slow server answers.
inline constexpr int32_t kMinTimeoutMs = 5000;
inline constexpr int32_t kMaxTimeoutMs = 120000;

}  // namespace orv
