// The entry points of libFuzzer for the target QUOR_FUZZ_TARGET (a row of
// targets.cpp), and the sanitizer options and leak suppressions the target
// needs.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" const char* __asan_default_options() { return QUOR_FUZZ_ASAN_OPTIONS; }
extern "C" const char* __lsan_default_suppressions() { return QUOR_FUZZ_LEAK_SUPPRESSIONS; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qfuzz::start(QUOR_FUZZ_TARGET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::run_one(data, size);
  return 0;
}
