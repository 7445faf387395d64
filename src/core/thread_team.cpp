/*
 * Derives a team size from the load text, the CPU count and the ranks; wherever the load can not
 * be read or parsed, the OpenMP default stays.
 */
#include "core/thread_team.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

int others_runnable(std::string_view loadavg) {
  // The fourth field: runnable/total.
  size_t at = 0;
  // Each turn skips one field and its blanks: for "0.52 0.58 0.59 3/1021 4242", at ends on the 3
  // and the result is 2.
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return -1;
    at = loadavg.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return -1;
  }
  int runnable = 0;
  const char* end = loadavg.data() + loadavg.size();
  const auto [p, ec] = std::from_chars(loadavg.data() + at, end, runnable);
  if (ec != std::errc() || p == end || *p != '/' || runnable < 1) return -1;
  return runnable - 1;
}

int free_cpus(int cpus, int others) { return std::max(1, cpus - std::max(0, others)); }

// With 16 CPUs, 5 others and 4 ranks, 3 of the others are ranks, 14 CPUs stay free and each rank
// gets 3.
int free_cpus_per_rank(int cpus, int others, int ranks) {
  const int sharing = std::max(1, ranks);
  return std::max(1, free_cpus(cpus, others - (sharing - 1)) / sharing);
}

void size_thread_team(int ranks) {
  const char* given = std::getenv("OMP_NUM_THREADS");
  if (given && *given) return;
  std::ifstream file("/proc/loadavg");
  std::string text;
  if (!std::getline(file, text)) return;
  const int others = others_runnable(text);
  if (others < 0) return;
  omp_set_num_threads(free_cpus_per_rank(omp_get_num_procs(), others, ranks));
}
