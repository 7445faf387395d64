#pragma once
// When a loop is worth the thread team, and how much of it. Waking the team
// costs tens of microseconds and even a region that stays on one thread costs
// about one, while a run at a large n_layer visits millions of small
// sub-volumes: their loops must not enter the OpenMP runtime at all. A loop
// gets one thread per kItemsPerThread items, so that a middling loop does not
// wait at its end for threads that other processes have pushed off their
// CPUs, and none inside a parallel region (the writers of sub-volumes side by
// side run their loops alone).
#include <omp.h>

#include <algorithm>
#include <cstdint>

inline constexpr int64_t kParallelMinItems = int64_t{1} << 15;
inline constexpr int64_t kItemsPerThread = kParallelMinItems / 2;

// Threads for a loop of n items of about the cost of a copy; per_thread
// smaller for costlier items. 1 means: run it without the runtime.
inline int team_for(int64_t n, int64_t per_thread = kItemsPerThread) {
  if (n < 2 * per_thread || omp_in_parallel()) return 1;
  return static_cast<int>(std::min<int64_t>(n / per_thread, omp_get_max_threads()));
}

// body(i) for i = 0 .. n-1; iterations must be independent.
template <typename Body>
void parallel_for(int64_t n, Body&& body, int64_t per_thread = kItemsPerThread) {
  const int threads = team_for(n, per_thread);
  if (threads <= 1) {
    for (int64_t i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int64_t i = 0; i < n; ++i) body(i);
}

// The lowest i in 0 .. n-1 for which bad(i) holds, or n. Every i is tested.
// Costly tests give each thread fewer items (per_thread).
template <typename Pred>
int64_t parallel_first_of(int64_t n, Pred&& bad, int64_t per_thread = kItemsPerThread) {
  const int threads = team_for(n, per_thread);
  if (threads <= 1) {
    for (int64_t i = 0; i < n; ++i) {
      if (bad(i)) return i;
    }
    return n;
  }
  int64_t first = n;
#pragma omp parallel for schedule(static) reduction(min : first) num_threads(threads)
  for (int64_t i = 0; i < n; ++i) {
    if (bad(i)) first = std::min(first, i);
  }
  return first;
}
