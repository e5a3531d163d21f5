// CPU time, by which tests judge what hostile input costs and benchmarks count work done on
// several threads. Unlike the wall clock it does not grow while other processes share the
// cores, so a bound in CPU time holds on a machine running three busy processes a core.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <utility>

namespace orv::test {

// The CPU seconds this process has used, every thread counted (also threads that have
// ended), since the work may run on threads besides the caller's (Qt's own, a check's). Each
// test case runs in a process of its own, so no other test's threads are counted.
inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The CPU seconds, user and system, that a resource usage counts (a child's, from wait4).
inline double CpuSecondsOf(const rusage& Usage) {
  const auto seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
  return seconds(Usage.ru_utime) + seconds(Usage.ru_stime);
}

// The CPU seconds that Work takes in this process.
template <class F>
double CpuSecondsTaken(F&& Work) {
  const double start = ProcessCpuSeconds();
  std::forward<F>(Work)();
  return ProcessCpuSeconds() - start;
}

// Whether this build runs under AddressSanitizer (g++ says so with __SANITIZE_ADDRESS__, clang
// with __has_feature): its checks, red zones and quarantine make the same work take several
// times the CPU and memory, which a bound on them allows for.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace orv::test
