#include "core/fresh_array.h"

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "log/message.h"

#if !defined(MADV_POPULATE_WRITE) && defined(__linux__)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// A huge page is worth asking for while faulting one in costs less than its
// 512 small pages would (1-1.3 ms of a thread here). On a virtual machine
// whose free 2 MiB blocks go back to the host, a huge page taken from them is
// faulted in again by the host: 6-9 ms, against 0.1 ms for one the guest
// still holds; a kernel compacting memory for one is slow too. The process
// keeps the account of what its huge pages cost beyond their small pages'
// price, a few warm pages' savings held in credit at most, and asks for small
// pages only once the overspend passes a few cold pages: a stray cold page
// among warm ones does not switch, a run of them does.
constexpr int64_t kSmallPagesNs = 1'000'000;  // per 2 MiB
constexpr int64_t kCreditNs = 10'000'000;
constexpr int64_t kOverspendNs = 15'000'000;

std::atomic<int64_t> huge_page_overspend{0};
std::atomic<bool> huge_pages_slow{false};

void account_huge_page(int64_t cost_ns) {
  int64_t was = huge_page_overspend.load(std::memory_order_relaxed);
  int64_t now = 0;
  do {
    now = std::max(was + cost_ns - kSmallPagesNs, -kCreditNs);
  } while (!huge_page_overspend.compare_exchange_weak(was, now, std::memory_order_relaxed));
  if (now > kOverspendNs) huge_pages_slow.store(true, std::memory_order_relaxed);
}

int64_t thread_cpu_ns() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

#ifdef MADV_POPULATE_WRITE
// One prefault's pages, and whether they are still advised for huge pages.
struct PrefaultRange {
  uintptr_t begin, end;
  std::atomic<bool> huge;
};

// Small pages for the rest of the range. The advice is taken back once, for
// the whole range, by the first thread to get here: the change of advice
// waits for every fault in flight, and fifteen such changes queued behind
// each other's cold faults held the team for tens of milliseconds.
void small_pages_from_now(PrefaultRange& range) {
  bool huge = true;
  if (!range.huge.compare_exchange_strong(huge, false, std::memory_order_relaxed)) return;
#ifdef MADV_NOHUGEPAGE
  (void)madvise(reinterpret_cast<void*>(range.begin), range.end - range.begin, MADV_NOHUGEPAGE);
#endif
}

// Faults in [begin, end) of the range (page aligned) one huge page at a time
// while huge pages stay cheap, the rest in small pages once they are not.
// The result is ignored: pages left out are faulted in when first written.
void populate(PrefaultRange& range, uintptr_t begin, uintptr_t end) {
  while (begin < end) {
    if (huge_pages_slow.load(std::memory_order_relaxed)) {
      small_pages_from_now(range);
      (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
      return;
    }
    const uintptr_t next = std::min(end, (begin / kHugePage + 1) * kHugePage);
    const int64_t start = thread_cpu_ns();
    (void)madvise(reinterpret_cast<void*>(begin), next - begin, MADV_POPULATE_WRITE);
    if (next - begin == kHugePage) account_huge_page(thread_cpu_ns() - start);
    begin = next;
  }
}
#endif

}  // namespace

// Huge pages make the faults and the later unmapping of a large array many
// times cheaper, unless they turned out dear (above).
void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (huge_pages_slow.load(std::memory_order_relaxed)) return;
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
  PrefaultRange range{begin * page, end * page, true};
  if (huge_pages_slow.load(std::memory_order_relaxed)) {
    small_pages_from_now(range);  // the allocation may have been advised before the switch
  } else {
    advise_huge_pages(reinterpret_cast<void*>(range.begin), range.end - range.begin);
  }
  const auto pages = static_cast<int64_t>(end - begin);
  const int threads = omp_get_max_threads();
#pragma omp parallel for schedule(static) if (threads > 1)
  for (int t = 0; t < threads; ++t) {
    const int64_t first = pages * t / threads, last = pages * (t + 1) / threads;
    if (last > first) populate(range, (begin + first) * page, (begin + last) * page);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

void report_allocation_failure(const char* name) {
  filter_log(kErrorFile, "can not allocate memory(%s).\n", name);
}
