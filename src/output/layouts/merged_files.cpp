#include "output/layouts/merged_files.h"

#include <sys/resource.h>

#include <algorithm>

bool merged_files_fit_open(int32_t files) {
  constexpr int64_t kReserved = 64;  // the log, the inputs, the index, the runtime
  // Growing the descriptor table of a process with threads waits for the
  // other CPUs each time: thousands of open files cost more than opening
  // them once per step.
  constexpr int64_t kMaxOpen = 1024;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const int64_t soft = limit.rlim_cur == RLIM_INFINITY ? kMaxOpen : static_cast<int64_t>(limit.rlim_cur);
  return files <= std::min(kMaxOpen, (soft - kReserved) / 2);
}
