#pragma once
// When a loop is worth the thread team. Waking the team costs tens of
// microseconds and even a region that stays on one thread costs about one,
// while a run at a large n_layer visits millions of small sub-volumes: their
// loops must not enter the OpenMP runtime at all.
#include <algorithm>
#include <cstdint>

inline constexpr int64_t kParallelMinItems = int64_t{1} << 15;

// body(i) for i = 0 .. n-1; iterations must be independent.
template <typename Body>
void parallel_for(int64_t n, Body&& body) {
  if (n < kParallelMinItems) {
    for (int64_t i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i) body(i);
}

// The lowest i in 0 .. n-1 for which bad(i) holds, or n. Every i is tested.
// Costly tests may go to the team from fewer items (min_items).
template <typename Pred>
int64_t parallel_first_of(int64_t n, Pred&& bad, int64_t min_items = kParallelMinItems) {
  int64_t first = n;
  if (n < min_items) {
    for (int64_t i = 0; i < n; ++i) {
      if (bad(i)) return i;
    }
    return n;
  }
#pragma omp parallel for schedule(static) reduction(min : first)
  for (int64_t i = 0; i < n; ++i) {
    if (bad(i)) first = std::min(first, i);
  }
  return first;
}
