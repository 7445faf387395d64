// The program's operator new: a large block (the mesh and value arrays, the
// writers' scratch) is advised for transparent huge pages before anything
// touches it. Most of the cost of a fresh multi-megabyte array is the kernel
// faulting and clearing its pages one 4 KiB page at a time; huge pages take
// a five-hundredth of the faults, and the unmapping at free is cheaper too.
// Where the kernel offers no huge pages the advice is ignored.
//
// Blocks from 1 MiB on are mapped on their own and given back when freed.
// Left to itself the allocator raises that limit to the largest block freed
// so far (up to 32 MiB) and keeps freed blocks below it in the arenas of the
// threads that freed them: with fifteen writer threads, each holding
// sub-volume arrays of a few MiB, hundreds of MiB stayed resident to the end
// of the run. Linked into the program only: the tests and tools keep the
// library's allocator settings.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "state/fresh_array.h"

namespace {

// From one huge page on.
constexpr std::size_t kAdviseFrom = std::size_t{2} << 20;

void* allocate(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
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
[[maybe_unused]] const bool fixed_map_threshold = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;

}  // namespace

// The library's operator delete frees with free(), which matches malloc.
void* operator new(std::size_t bytes) {
  if (void* block = allocate(bytes)) return block;
  throw std::bad_alloc();
}

void* operator new[](std::size_t bytes) { return operator new(bytes); }

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
