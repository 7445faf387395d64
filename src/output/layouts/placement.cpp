/*
 * Cuts a range of sub-volumes into blocks of similar work, then sums the node and connection
 * counts before each block to get its word offsets in the whole-domain files.
 */
#include "output/layouts/placement.h"

#include <omp.h>

#include <algorithm>

std::vector<int32_t> subvolume_blocks(const ConversionState& st, SubvolumeRange range) {
  int64_t total = 0;
  const auto work = [&st](int32_t j) {
    return 1 + 3 * int64_t{st.partition.m_nodes_per_subvolume[j]} + st.partition.m_conns_per_subvolume[j];
  };
  for (int32_t j = range.first; j < range.end; ++j) total += work(j);
  const int64_t per_block = std::max<int64_t>(1, total / (4 * int64_t{omp_get_max_threads()}));
  std::vector<int32_t> starts;
  // Starting full makes the first sub-volume open a block. An empty range yields only range.end,
  // which means no blocks.
  int64_t filled = per_block;
  for (int32_t j = range.first; j < range.end; ++j) {
    if (filled >= per_block) {
      starts.push_back(j);
      filled = 0;
    }
    filled += work(j);
  }
  starts.push_back(range.end);
  return starts;
}

BlockPlaces place_blocks(const ConversionState& st, const std::vector<int32_t>& blocks) {
  BlockPlaces at;
  int64_t nodes = 0, entries = 0;  // of the sub-volumes before the block
  // A rank's share may begin past sub-volume 0, but its offsets still count from the start of the
  // file.
  for (int32_t j = 0; j < blocks.front(); ++j) {
    nodes += st.partition.m_nodes_per_subvolume[j];
    entries += st.partition.m_conns_per_subvolume[j];
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    at.coords.push_back(3 * nodes);
    at.entries.push_back(entries);
    at.values.push_back(nodes * st.components.m_nkinds);
    // The last entry only marks the end. With 10, 20 and 5 nodes and blocks {0, 2, 3}, coords
    // becomes 0, 90, 105.
    if (b + 1 == blocks.size()) break;
    for (int32_t j = blocks[b]; j < blocks[b + 1]; ++j) {
      nodes += st.partition.m_nodes_per_subvolume[j];
      entries += st.partition.m_conns_per_subvolume[j];
    }
  }
  return at;
}
