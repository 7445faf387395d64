// The program's operator new: a large block (the mesh and value arrays, the
// writers' scratch) is advised for transparent huge pages before anything
// touches it. Most of the cost of a fresh multi-megabyte array is the kernel
// faulting and clearing its pages one 4 KiB page at a time; huge pages take
// a five-hundredth of the faults, and the unmapping at free is cheaper too.
// Where the kernel offers no huge pages the advice is ignored, and once they
// have turned out dearer than small pages none is asked for (core/fresh_array.h).
//
// Blocks from 1 MiB on are mapped on their own. Left to itself the
// allocator raises that limit to the largest block freed so far (up to 32
// MiB) and keeps freed blocks below it in the arenas of the threads that
// freed them: with fifteen writer threads, each holding sub-volume arrays of
// a few MiB, hundreds of MiB stayed resident to the end of the run.
//
// A few freed large blocks are kept instead, each for the next large request
// it fits closely (a step's element values after the last step's, the
// writers' scratch of the steps after that of the geometry): its pages,
// faulted in already, are not cleared again, which on a virtual machine can
// cost a second a GB. A kept block holds memory the process held already; a
// request that fits none first gives back kept blocks until its own pages
// could not lift the process's peak.
//
// Linked into the program only: the tests and tools keep the library's
// allocator settings.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/fresh_array.h"

namespace {

// From one huge page on.
constexpr std::size_t kAdviseFrom = std::size_t{2} << 20;

// Blocks mapped on their own (the allocator's threshold, below).
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;

// Resident bytes of the process, read without allocating (this runs inside
// operator new and delete); 0 where they can not be read.
std::size_t resident_bytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  std::size_t pages = 0;
  const char* p = text;
  while (*p && *p != ' ') ++p;  // the total size comes first
  while (*p == ' ') ++p;
  for (; *p >= '0' && *p <= '9'; ++p) pages = pages * 10 + static_cast<std::size_t>(*p - '0');
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The most the process has held resident so far.
std::size_t peak_resident_bytes() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<std::size_t>(usage.ru_maxrss) * 1024 : 0;
}

class KeptBlocks {
 public:
  // A kept block that `bytes` fills closely (at most a quarter and 2 MiB
  // of it left over), or null; then kept blocks are freed until the new
  // block would not lift the process's peak.
  void* take(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    std::size_t best = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
      const Slot& s = slots_[i];
      if (s.block && s.size >= bytes && s.size <= bytes + bytes / 4 + (std::size_t{2} << 20) &&
          (best == kSlots || s.size < slots_[best].size)) {
        best = i;
      }
    }
    if (best < kSlots) {
      void* block = slots_[best].block;
      kept_ -= slots_[best].size;
      slots_[best] = {};
      return block;
    }
    // The new block's pages, once touched, must not lift the process's peak.
    if (kept_ > 0) {
      std::size_t resident = resident_bytes();
      const std::size_t peak = peak_resident_bytes();
      const bool measured = resident > 0 && peak > 0;  // else nothing is kept past this point
      while (kept_ > 0 && (!measured || resident + bytes > peak)) {
        Slot& largest = *std::max_element(slots_.begin(), slots_.end(),
                                          [](const Slot& a, const Slot& b) { return a.size < b.size; });
        std::free(largest.block);
        kept_ -= largest.size;
        resident -= std::min(resident, largest.size);
        largest = {};
      }
    }
    return nullptr;
  }

  // Keeps the block, or frees it.
  void give_back(void* block, std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      for (Slot& s : slots_) {
        if (!s.block) {
          s = {block, size};
          kept_ += size;
          return;
        }
      }
    }
    std::free(block);
  }

 private:
  struct Slot {
    void* block = nullptr;
    std::size_t size = 0;
  };
  static constexpr std::size_t kSlots = 8;
  std::mutex mutex_;
  std::array<Slot, kSlots> slots_{};
  std::size_t kept_ = 0;
};

// Never destroyed: blocks may be freed after the end of main.
KeptBlocks& kept_blocks() {
  alignas(KeptBlocks) static unsigned char storage[sizeof(KeptBlocks)];
  static KeptBlocks* blocks = new (storage) KeptBlocks;
  return *blocks;
}

void* allocate(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  if (bytes >= kLargeFrom) {
    if (void* block = kept_blocks().take(bytes)) return block;
  }
  for (;;) {
    if (void* block = std::malloc(bytes)) {
      if (bytes >= kAdviseFrom) advise_huge_pages(block, bytes);
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();
  }
}

// Set before main, when nothing large has been freed yet.
[[maybe_unused]] const bool fixed_map_threshold = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeFrom)) == 1;
// The fixed threshold also fixes the trim threshold at 128 KiB: every thread's
// arena then gave the pages at its top back whenever a buffer below 1 MiB
// (a reader's stage, a writer's scratch) was freed, and faulted them in again
// for the next one: with fifteen threads a tenth of a second of their time
// per run. A few MiB at the top of an arena stay.
[[maybe_unused]] const bool kept_arena_tops = mallopt(M_TRIM_THRESHOLD, 4 << 20) == 1;

void deallocate(void* block) noexcept {
  if (!block) return;
  const std::size_t size = malloc_usable_size(block);
  if (size >= kLargeFrom) {
    kept_blocks().give_back(block, size);
  } else {
    std::free(block);
  }
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (void* block = allocate(bytes)) return block;
  throw std::bad_alloc();
}

void* operator new[](std::size_t bytes) { return operator new(bytes); }

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void operator delete(void* block) noexcept { deallocate(block); }
void operator delete[](void* block) noexcept { deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { deallocate(block); }
