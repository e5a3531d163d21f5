#pragma once

// CPU time of the whole process (every thread, also those that have ended), for benchmarks
// whose work runs on threads besides the one Google Benchmark times.

#include <time.h>

namespace orv::bench {

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace orv::bench
