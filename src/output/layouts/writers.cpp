/*
 * Decides how many threads write files at once and owns their scratch arrays, one slot per thread
 * number.
 */
#include "output/layouts/writers.h"

#include <omp.h>

#include <algorithm>

int writers_for(int32_t count, int64_t nodes) {
  // Also keeps a count of 0 away from the division below.
  if (count < 2) return 1;
  // Never more than the team: every writer has a scratch slot of the team's.
  const int team = omp_get_max_threads();
  // 300 files of 3,000,000 nodes average 10,000 and get at most 4 writers; 100 such files may use
  // the whole team.
  const bool many_small = count >= kParallelFileMin && nodes / count <= kLargeFileNodes;
  return std::min({many_small ? std::min(kFileWriters, team) : team, count});
}

int64_t gathered_nodes(const ConversionState& st) {
  int64_t nodes = 0;
  for (const int32_t n : st.partition.m_nodes_per_subvolume) nodes += n;
  return nodes;
}

WriterTeam::WriterTeam()
    : count_(static_cast<size_t>(std::max(omp_get_max_threads(), kFileWriters))),
      scratch_(std::make_unique<WriterScratch[]>(count_)) {}

WriterScratch& WriterTeam::own() { return scratch_[static_cast<size_t>(omp_get_thread_num())]; }

// Assigning fresh objects frees the memory, so no writer may still be using its slot.
void WriterTeam::release() {
  for (size_t t = 0; t < count_; ++t) scratch_[t] = WriterScratch{};
}
