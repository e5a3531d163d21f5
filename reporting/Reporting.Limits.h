// The limits of what the reports' side reads from outside: a hosts file to import.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// A hosts file: 4 MB holds over ten thousand lines of the longest host names with a port and
// far more of ordinary ones, while a file of random bytes or a runaway log stays out.
inline constexpr int64_t kMaxHostImportBytes = int64_t{4} << 20;

// The hosts one file may add: more than the checks (one host after another, each up to its
// time-out) get through in a cycle of hours, and a list the window shows without delay.
inline constexpr size_t kMaxHostImportHosts = 10000;

}  // namespace orv
