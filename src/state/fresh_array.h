#pragma once
// Large arrays that are filled right after their allocation. Most of the cost
// of a fresh array is the kernel clearing its pages on first touch; when one
// thread value-initialises the array, that thread takes every page fault.
// Here the thread team faults the pages in first, and the value-initialisation
// then runs over resident memory.
#include <cstddef>
#include <vector>

#include "parallel_policy.h"

// Faults in the whole pages of [data, data + bytes) for writing, spread over
// the thread team; a kernel that cannot do it leaves them to the first touch.
void prefault_pages(void* data, size_t bytes);

// Replaces `v` by `n` value-initialised items. An array that must grow gets
// fresh memory (the old one is freed first); from kParallelMinItems items on
// its pages are faulted in by the team. Throws std::bad_alloc.
template <typename T>
void fresh_array(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) {
    v.assign(n, T{});
    return;
  }
  std::vector<T>().swap(v);
  v.reserve(n);
  if (static_cast<int64_t>(n) >= kParallelMinItems) prefault_pages(v.data(), n * sizeof(T));
  v.resize(n);
}
