#include "state/fresh_array.h"

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "filter_log.h"

#if !defined(MADV_POPULATE_WRITE) && defined(__linux__)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

// Huge pages make the faults and the later unmapping of a large array many
// times cheaper.
void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto first = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (first + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (first + bytes) / kHugePage * kHugePage;
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void prefault_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page;
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) / page;
  if (end <= begin) return;
  advise_huge_pages(reinterpret_cast<void*>(begin * page), (end - begin) * page);
  const auto pages = static_cast<int64_t>(end - begin);
  const int threads = omp_get_max_threads();
  // The result is ignored: pages left out are faulted in when first written.
#pragma omp parallel for schedule(static) if (threads > 1)
  for (int t = 0; t < threads; ++t) {
    const int64_t first = pages * t / threads, last = pages * (t + 1) / threads;
    if (last > first) {
      (void)madvise(reinterpret_cast<void*>((begin + first) * page), (last - first) * page, MADV_POPULATE_WRITE);
    }
  }
#else
  (void)data;
  (void)bytes;
#endif
}

void report_allocation_failure(const char* name) {
  filter_log(kErrorFile, "can not allocate memory(%s).\n", name);
}
