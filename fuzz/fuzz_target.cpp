// The entry points of libFuzzer for the target QUOR_FUZZ_TARGET (a row of
// targets.cpp), and the sanitizer options and leak suppressions the target
// needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "harness.h"

extern "C" const char* __asan_default_options() { return QUOR_FUZZ_ASAN_OPTIONS; }
extern "C" const char* __lsan_default_suppressions() { return QUOR_FUZZ_LEAK_SUPPRESSIONS; }

#ifdef QUOR_FUZZ_NEW_THROWS
// The sanitizer's malloc returns null for an allocation above the cap
// (allocator_may_return_null), but its operator new ends the process. This
// one throws, as new does where memory runs out, so that the program's own
// failure runs. The sanitizer's delete frees it (alloc_dealloc_mismatch=0).
void* operator new(size_t size) {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qfuzz::start(QUOR_FUZZ_TARGET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::run_one(data, size);
  return 0;
}
