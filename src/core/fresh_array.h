#pragma once
// Large arrays that are filled right after their allocation. Most of the cost
// of a fresh array is the kernel clearing its pages on first touch; when one
// thread value-initialises the array, that thread takes every page fault.
// Here the thread team faults the pages in first, and the value-initialisation
// then runs over resident memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/parallel_policy.h"

// Advises the whole 2 MiB pages inside [data, data + bytes) for transparent
// huge pages; ignored where the kernel offers none, and nothing once huge
// pages have cost more than small pages would (prefault_pages).
void advise_huge_pages(void* data, size_t bytes);

// Faults in the whole pages of [data, data + bytes) for writing, spread over
// the thread team, with huge pages where the kernel offers them; a kernel
// that cannot do it leaves them to the first touch. Each huge page's fault is
// timed: once huge pages have cost clearly more than small pages would, the
// process asks for small pages only.
void prefault_pages(void* data, size_t bytes);

// "can not allocate memory(<name>).\n" in the error file.
void report_allocation_failure(const char* name);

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

// fresh_array, or "can not allocate memory(<name>).\n" in the error file and
// false when the memory can not be had (a negative count included).
template <typename T>
bool allocate_array(std::vector<T>& v, int64_t count, const char* name) {
  try {
    if (count < 0) throw std::bad_alloc();
    fresh_array(v, static_cast<size_t>(count));
    return true;
  } catch (const std::exception&) {
    report_allocation_failure(name);
    return false;
  }
}

// Resizes `v` to `n` items, the old ones kept and new ones value-initialised,
// with a vector's own geometric growth (at least twice the size), so that
// growing by a few items at a time stays linear. A large array that outgrows
// its memory moves to fresh memory whose pages the team faults in first: one
// thread clearing the new pages took 80 ms of a run that grew the gathered
// node arrays to 150 MB. Throws std::bad_alloc.
template <typename T>
void resize_kept(std::vector<T>& v, size_t n) {
  if (n <= v.capacity() || static_cast<int64_t>(n) < kParallelMinItems) {
    v.resize(n);
    return;
  }
  std::vector<T> grown;
  grown.reserve(std::max(n, 2 * v.size()));
  prefault_pages(grown.data(), n * sizeof(T));
  grown.insert(grown.end(), v.begin(), v.end());
  grown.resize(n);
  v.swap(grown);
}

// Grows (or keeps) `v` to `count` items by resize_kept.
// "can not allocate memory(<name>).\n" in the error file and false when the
// memory can not be had.
template <typename T>
bool grow_array(std::vector<T>& v, int64_t count, const char* name) {
  try {
    if (count < 0) throw std::bad_alloc();
    if (static_cast<size_t>(count) > v.size()) resize_kept(v, static_cast<size_t>(count));
    return true;
  } catch (const std::exception&) {
    report_allocation_failure(name);
    return false;
  }
}

// Gives the memory of `v` back (clear() would keep it).
template <typename T>
void free_array(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// Allocator of scratch arrays that their users write in full before reading:
// items added by resizing are default-initialised (left as they are for
// scalars), so the pages of the array are first touched by the threads that
// fill it. Not for the state's arrays, whose type stays std::vector<T>.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using ScratchArray = std::vector<T, DefaultInitAllocator<T>>;

// Sizes a scratch array to `n` items left as they are, its pages faulted in
// by the team when large. Throws std::bad_alloc.
template <typename T>
void size_scratch(ScratchArray<T>& v, size_t n) {
  const bool grows = n > v.capacity();
  v.resize(n);
  if (grows && static_cast<int64_t>(n) >= kParallelMinItems) prefault_pages(v.data(), n * sizeof(T));
}
