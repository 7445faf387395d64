#include "subvolume/distribution.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "subvolume/octree.h"
#include "subvolume/partition_support.h"

namespace {

constexpr int32_t kNotLocated = -1;  // marks a first node whose leaf is still to be found
constexpr int64_t kNoElement = std::numeric_limits<int64_t>::max();
// The element lists are sorted by element chunks with counters of every
// sub-volume per chunk while those counters take at most this much memory
// (15 threads at n_layer 6: 16 MB), and by ranges of sub-volumes beyond.
constexpr int64_t kMaxChunkCounterBytes = int64_t{64} << 20;
constexpr int64_t kMinChunkElements = 4096;

struct LeafRange {
  int32_t first = 0;  // tree index of sub-volume 0
  int32_t count = 0;  // m_nvolumes
  bool holds(int32_t leaf) const { return leaf >= first && leaf - first < count; }
};

// The leaves of the octree the state holds, or false after a message.
bool subvolume_leaves(const ConversionState& st, const char* who, LeafRange& leaves) {
  const bool consistent = st.partition.m_nvolumes > 0 && st.partition.m_ntree_nodes >= st.partition.m_nvolumes &&
                          st.partition.m_tree.size() == static_cast<size_t>(st.partition.m_ntree_nodes);
  if (!consistent) {
    filter_log(kErrorFile, "%s: the octree of %d sub-volumes is missing.\n", who, st.partition.m_nvolumes);
    return false;
  }
  leaves.first = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
  leaves.count = st.partition.m_nvolumes;
  return true;
}

bool ensure_size(std::vector<int32_t>& v, int64_t n, const char* array_name) {
  if (allocate_zeroed(v, n)) return true;
  filter_log(kErrorFile, "can not allocate memory(%s).\n", array_name);
  return false;
}

// The arrays the driver normally allocates before distribution.
bool ensure_distribution_arrays(ConversionState& st) {
  return ensure_size(st.partition.m_node_octree, st.mesh.m_nnodes, "m_octree") &&
         ensure_size(st.partition.m_octree, st.mesh.m_nelements, "m_octree") &&
         ensure_size(st.partition.m_elems_per_subvolume, st.partition.m_nvolumes, "m_octree");
}

int32_t leaf_of_node(const ConversionState& st, int n_layer, int64_t node) {
  if (n_layer <= 0) return 0;
  return locate_leaf(st.partition.m_tree, n_layer, &st.mesh.m_coords[static_cast<size_t>(3 * node)]);
}

// Gives every sub-volume's list its counted length, in one array.
int allocate_lists(ConversionState& st, int64_t nvol) {
  ElementLists& lists = st.partition.m_subvolume_elem_lists;
  free_array(lists);
  if (allocate_array(lists.first, nvol + 1, "m_subvolume_elem_lists")) {
    for (int64_t j = 0; j < nvol; ++j) {
      lists.first[static_cast<size_t>(j) + 1] =
          lists.first[static_cast<size_t>(j)] + std::max(st.partition.m_elems_per_subvolume[static_cast<size_t>(j)], 0);
    }
    if (allocate_array(lists.elems, lists.first.back(), "m_subvolume_elem_lists")) return 0;
  }
  free_array(lists);
  return 255;
}

// Rows of counters of different chunks never share a cache line.
int64_t chunk_counter_stride(int64_t nvol) { return (nvol + 15) / 16 * 16 + 16; }

// Chunks of elements for the counting sort by chunks.
int64_t element_chunks(int64_t nelem) {
  return std::min<int64_t>(omp_get_max_threads(), std::max<int64_t>(1, nelem / kMinChunkElements));
}

// Counting sort for few sub-volumes: every element chunk (a consecutive
// index range) counts and fills on its own, so a chunk's elements precede
// those of the next chunk in every list.
int lists_by_element_chunks(ConversionState& st, const LeafRange& leaves) {
  const int64_t nelem = st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0;
  const int64_t nvol = leaves.count;
  const int64_t nchunks = element_chunks(nelem);
  const int64_t chunk_len = (nelem + nchunks - 1) / nchunks;
  const int64_t stride = chunk_counter_stride(nvol);
  ScratchArray<int32_t> cursor;  // per chunk and sub-volume: counts, then fill positions
  try {
    size_scratch(cursor, static_cast<size_t>(nchunks * stride));
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_subvolume_elem_lists).\n");
    return 255;
  }
  const int32_t* leaf_of = st.partition.m_octree.data();

#pragma omp parallel for schedule(static)
  for (int64_t c = 0; c < nchunks; ++c) {
    int32_t* counts = &cursor[static_cast<size_t>(c * stride)];
    std::fill(counts, counts + stride, 0);
    const int64_t end = std::min(nelem, (c + 1) * chunk_len);
    for (int64_t e = c * chunk_len; e < end; ++e) ++counts[leaf_of[e] - leaves.first];
  }
  parallel_for(nvol, [&](int64_t j) {
    int32_t total = 0;
    for (int64_t c = 0; c < nchunks; ++c) {
      int32_t& slot = cursor[static_cast<size_t>(c * stride + j)];
      const int32_t n = slot;
      slot = total;
      total += n;
    }
    st.partition.m_elems_per_subvolume[static_cast<size_t>(j)] = total;
  });
  if (allocate_lists(st, nvol) != 0) return 255;
  ElementLists& lists = st.partition.m_subvolume_elem_lists;

#pragma omp parallel for schedule(static)
  for (int64_t c = 0; c < nchunks; ++c) {
    int32_t* next = &cursor[static_cast<size_t>(c * stride)];
    const int64_t end = std::min(nelem, (c + 1) * chunk_len);
    for (int64_t e = c * chunk_len; e < end; ++e) {
      const int32_t j = leaf_of[e] - leaves.first;
      lists.elems[static_cast<size_t>(lists.first[static_cast<size_t>(j)] + next[j]++)] = static_cast<int32_t>(e);
    }
  }
  return 0;
}

// Counting sort for many sub-volumes: every task owns a range of
// sub-volumes and reads all elements in ascending order, keeping its own;
// no per-task counters of every sub-volume are needed.
int lists_by_subvolume_ranges(ConversionState& st, const LeafRange& leaves) {
  const int64_t nelem = st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0;
  const int64_t nvol = leaves.count;
  const int64_t ntasks = omp_get_max_threads();
  const int32_t* leaf_of = st.partition.m_octree.data();
  int32_t* counts = st.partition.m_elems_per_subvolume.data();
  std::fill(counts, counts + nvol, 0);

#pragma omp parallel for schedule(static)
  for (int64_t t = 0; t < ntasks; ++t) {
    const int64_t lo = nvol * t / ntasks;
    const uint64_t width = static_cast<uint64_t>(nvol * (t + 1) / ntasks - lo);
    for (int64_t e = 0; e < nelem; ++e) {
      const int64_t j = leaf_of[e] - leaves.first;
      if (static_cast<uint64_t>(j - lo) < width) ++counts[j];
    }
  }
  if (allocate_lists(st, nvol) != 0) return 255;
  ElementLists& lists = st.partition.m_subvolume_elem_lists;

  // Fill ranges of equal element counts.
  std::vector<int64_t> first_of_task(static_cast<size_t>(ntasks + 1), nvol);
  std::vector<int32_t> filled;
  try {
    filled.assign(static_cast<size_t>(nvol), 0);
  } catch (const std::bad_alloc&) {
    filter_log(kErrorFile, "can not allocate memory(m_subvolume_elem_lists).\n");
    return 255;
  }
  first_of_task[0] = 0;
  int64_t seen = 0;
  int64_t task = 1;
  for (int64_t j = 0; j < nvol && task < ntasks; ++j) {
    while (task < ntasks && seen >= nelem * task / ntasks) first_of_task[task++] = j;
    seen += counts[j];
  }

#pragma omp parallel for schedule(static)
  for (int64_t t = 0; t < ntasks; ++t) {
    const int64_t lo = first_of_task[t];
    const uint64_t width = static_cast<uint64_t>(first_of_task[t + 1] - lo);
    if (width == 0) continue;
    for (int64_t e = 0; e < nelem; ++e) {
      const int64_t j = leaf_of[e] - leaves.first;
      if (static_cast<uint64_t>(j - lo) >= width) continue;
      lists.elems[static_cast<size_t>(lists.first[static_cast<size_t>(j)] + filled[j]++)] = static_cast<int32_t>(e);
    }
  }
  return 0;
}

// m_elems_per_subvolume and the ascending element lists from m_octree.
int build_subvolume_lists(ConversionState& st, const LeafRange& leaves) {
  const int64_t nelem = st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0;
  const int64_t counter_bytes = element_chunks(nelem) * chunk_counter_stride(leaves.count) * 4;
  if (counter_bytes > kMaxChunkCounterBytes) {
    return lists_by_subvolume_ranges(st, leaves);
  }
  return lists_by_element_chunks(st, leaves);
}

// Position of element e's first connection entry, or -1 when it has none.
int64_t first_entry(const ConversionState& st, bool mixed, int64_t e) {
  int64_t offset = 0;
  int32_t entries = st.mesh.m_elemcoms;
  if (mixed) {
    offset = st.mesh.m_elem_conn_offset[static_cast<size_t>(e)];
    entries = element_node_count(st, st.mesh.m_elemtypes[static_cast<size_t>(e)]);
  } else {
    offset = e * st.mesh.m_elemcoms;
  }
  const bool inside = offset >= 0 && offset < static_cast<int64_t>(st.mesh.m_connections.size());
  return inside && entries > 0 ? offset : -1;
}

void report_bad_first_node(const ConversionState& st, bool mixed, int64_t e) {
  const int64_t entry = first_entry(st, mixed, e);
  if (entry < 0) {
    filter_log(kErrorFile, "distribution_unstructure: element %lld has no connection entries.\n",
               static_cast<long long>(e + 1));
    return;
  }
  filter_log(kErrorFile, "distribution_unstructure: element %lld refers to node %d outside 1..%d.\n",
             static_cast<long long>(e + 1), st.mesh.m_connections[static_cast<size_t>(entry)],
             st.mesh.m_nnodes);
}

// Leaf of every element's first node. First nodes shared by many elements
// are located once; location is deterministic, so this equals locating them
// again for every element. Returns the first element whose first node is
// missing or outside the mesh, kNoElement when there is none.
int64_t locate_first_nodes(ConversionState& st, bool mixed, int n_layer) {
  const int64_t nelem = st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0;
  const int64_t nnodes = st.mesh.m_nnodes;
  int32_t* node_leaf = st.partition.m_node_octree.data();
  // Single type keeps a leaf already cached; mixed types trust no cache.
  const bool relocate_all = mixed;
  int64_t bad = kNoElement;

#pragma omp parallel for schedule(static) reduction(min : bad)
  for (int64_t e = 0; e < nelem; ++e) {
    const int64_t entry = first_entry(st, mixed, e);
    const int64_t node = entry < 0 ? -1 : int64_t{st.mesh.m_connections[static_cast<size_t>(entry)]} - 1;
    if (node < 0 || node >= nnodes) {
      bad = std::min(bad, e);
      continue;
    }
    st.partition.m_octree[static_cast<size_t>(e)] = static_cast<int32_t>(node);
    std::atomic_ref<int32_t> cached(node_leaf[node]);
    if (relocate_all || (n_layer > 0 && cached.load(std::memory_order_relaxed) == 0)) {
      cached.store(kNotLocated, std::memory_order_relaxed);
    }
  }
  if (bad != kNoElement) return bad;

#pragma omp parallel for schedule(static)
  for (int64_t n = 0; n < nnodes; ++n) {
    if (node_leaf[n] == kNotLocated) node_leaf[n] = leaf_of_node(st, n_layer, n);
  }

#pragma omp parallel for schedule(static)
  for (int64_t e = 0; e < nelem; ++e) {
    int32_t& slot = st.partition.m_octree[static_cast<size_t>(e)];
    slot = node_leaf[slot];
  }
  return kNoElement;
}

// False after a message when an element's leaf is not a sub-volume (a
// cached leaf of an earlier tree, a tree shallower than n_layer).
bool all_on_leaves(const ConversionState& st, const LeafRange& leaves, const char* who,
                   const char* element_word) {
  const int64_t nelem = st.mesh.m_nelements > 0 ? st.mesh.m_nelements : 0;
  int64_t bad = kNoElement;
#pragma omp parallel for schedule(static) reduction(min : bad)
  for (int64_t e = 0; e < nelem; ++e) {
    if (!leaves.holds(st.partition.m_octree[static_cast<size_t>(e)])) bad = std::min(bad, e);
  }
  if (bad == kNoElement) return true;
  filter_log(kErrorFile, "%s: %s %lld lies in tree node %d, which is no sub-volume.\n", who,
             element_word, static_cast<long long>(bad + 1), st.partition.m_octree[static_cast<size_t>(bad)]);
  return false;
}

bool coordinates_cover(const ConversionState& st, int64_t nodes, int n_layer, const char* who) {
  if (n_layer <= 0 || st.mesh.m_coords.size() / 3 >= static_cast<size_t>(nodes)) return true;
  filter_log(kErrorFile, "%s: coordinates of %lld nodes expected, %zu values found.\n", who,
             static_cast<long long>(nodes), st.mesh.m_coords.size());
  return false;
}

// ---- Structured grids whose coordinates are products of their axes --------

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True when x depends on i alone, y on j alone and z on k alone (uniform and
// rectilinear grids, grids in index space): the octree's box on an axis
// depends only on the halves chosen on that axis, so every coordinate
// decides its halves on its own and a cell's leaf follows from its indices.
bool separable(const ConversionState& st, int64_t d1, int64_t d2, int64_t layers) {
  const float* xyz = st.mesh.m_coords.data();
  const int64_t n = d1 * d2 * layers;
  return parallel_first_of(n, [&](int64_t node) {
           const int64_t i = node % d1, j = (node / d1) % d2, k = node / (d1 * d2);
           return !same_bits(xyz[3 * node], xyz[3 * i]) ||
                  !same_bits(xyz[3 * node + 1], xyz[3 * (d1 * j) + 1]) ||
                  !same_bits(xyz[3 * node + 2], xyz[3 * (d1 * d2 * k) + 2]);
         }) == n;
}

// The halves a coordinate takes on axis a at every level (bit l: high at
// level l), by the comparisons locate_leaf makes.
uint32_t axis_halves(const Octree& tree, int n_layer, int a, float v) {
  uint32_t bits = 0;
  float lo = tree.min[static_cast<size_t>(a)], hi = tree.max[static_cast<size_t>(a)];
  for (int l = 0; l < n_layer; ++l) {
    const float mid = box_midpoint(lo, hi);
    const bool high = v > mid;
    bits |= static_cast<uint32_t>(high) << l;
    (high ? lo : hi) = mid;
  }
  return bits;
}

// Leaves of every cell from the halves of its indices: per row of cells a
// leaf is found once for each distinct x-halves value.
void leaves_by_index(ConversionState& st, int n_layer, int64_t d1, int64_t d2, int64_t ci,
                     int64_t cj, int64_t ck, bool keep_origins) {
  std::vector<uint32_t> halves[3];
  const int64_t counts[3] = {ci, cj, ck};
  const int64_t strides[3] = {1, d1, d1 * d2};
  for (int a = 0; a < 3; ++a) {
    halves[a].resize(static_cast<size_t>(counts[a]));
    for (int64_t t = 0; t < counts[a]; ++t) {
      halves[a][static_cast<size_t>(t)] = axis_halves(st.partition.m_tree, n_layer, a, st.mesh.m_coords[static_cast<size_t>(3 * t * strides[a] + a)]);
    }
  }
  const size_t memo_size = size_t{1} << n_layer;
#pragma omp parallel
  {
    std::vector<int32_t> memo(memo_size);
#pragma omp for schedule(static)
    for (int64_t row = 0; row < cj * ck; ++row) {
      const int64_t j = row % cj, k = row / cj;
      const uint32_t hy = halves[1][static_cast<size_t>(j)], hz = halves[2][static_cast<size_t>(k)];
      std::fill(memo.begin(), memo.end(), -1);
      for (int64_t i = 0; i < ci; ++i) {
        const uint32_t hx = halves[0][static_cast<size_t>(i)];
        int32_t& leaf = memo[hx];
        if (leaf < 0) {
          int32_t node = 0;
          for (int l = 0; l < n_layer; ++l) {
            const uint32_t code = (hx >> l & 1) | (hy >> l & 1) << 1 | (hz >> l & 1) << 2;
            node = 8 * node + 1 + kChildOfCode[code];
          }
          leaf = node;
        }
        const int64_t e = i + ci * row;
        const int64_t f = i + d1 * (j + d2 * k);
        st.partition.m_node_octree[static_cast<size_t>(f)] = leaf;
        st.partition.m_octree[static_cast<size_t>(e)] = leaf;
        if (keep_origins) st.mesh.m_cell_origin[static_cast<size_t>(e)] = static_cast<int32_t>(f + 1);
      }
    }
  }
}

// Cells of a structured grid of dim1 x dim2 nodes per layer and cell_layers
// layers of cells, visited in index order (i fastest); the first node of a
// cell is its lowest grid point.
int distribute_cells(ConversionState& st, int n_layer, int64_t cell_layers, int64_t node_layers, const char* who) {
  LeafRange leaves;
  if (!subvolume_leaves(st, who, leaves)) return 255;
  const int64_t d1 = st.mesh.grid.dim1;
  const int64_t d2 = st.mesh.grid.dim2;
  const int64_t ci = std::max<int64_t>(0, d1 - 1);
  const int64_t cj = std::max<int64_t>(0, d2 - 1);
  const int64_t ck = std::max<int64_t>(0, cell_layers);
  const int64_t ncells = ci * cj * ck;
  if (ncells != st.mesh.m_nelements) return 255;  // the per-sub-volume counts can not add up
  const int64_t grid_nodes = ncells > 0 ? d1 * d2 * node_layers : 0;
  if (grid_nodes > st.mesh.m_nnodes) {
    filter_log(kErrorFile, "%s: a grid of %lld nodes exceeds the %d nodes of the mesh.\n", who,
               static_cast<long long>(grid_nodes), st.mesh.m_nnodes);
    return 255;
  }
  if (!coordinates_cover(st, grid_nodes, n_layer, who)) return 255;
  if (!ensure_distribution_arrays(st)) return 255;
  // The cell origins are kept only where the caller made room for them;
  // cell_first_node gives them by the cell rule otherwise.
  const bool keep_origins = st.mesh.m_cell_origin.size() >= static_cast<size_t>(ncells);

  const bool complete_tree = n_layer > 0 && n_layer <= kMaxTreeLayer &&
                             st.partition.m_ntree_nodes == tree_node_count(n_layer);
  if (complete_tree && ncells > 0 && separable(st, d1, d2, node_layers)) {
    leaves_by_index(st, n_layer, d1, d2, ci, cj, ck, keep_origins);
    return build_subvolume_lists(st, leaves);
  }
  const int64_t rows = cj * ck;
#pragma omp parallel for schedule(static)
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t j = row % cj;
    const int64_t k = row / cj;
    for (int64_t i = 0; i < ci; ++i) {
      const int64_t e = i + ci * row;
      const int64_t f = i + d1 * (j + d2 * k);
      const int32_t leaf = leaf_of_node(st, n_layer, f);
      st.partition.m_node_octree[static_cast<size_t>(f)] = leaf;
      st.partition.m_octree[static_cast<size_t>(e)] = leaf;
      if (keep_origins) st.mesh.m_cell_origin[static_cast<size_t>(e)] = static_cast<int32_t>(f + 1);
    }
  }
  if (!all_on_leaves(st, leaves, who, "cell")) return 255;
  return build_subvolume_lists(st, leaves);
}

}  // namespace

int distribution_unstructure(ConversionState& st, int n_layer) {
  constexpr const char* who = "distribution_unstructure";
  LeafRange leaves;
  if (!subvolume_leaves(st, who, leaves)) return 255;
  const bool mixed = st.mesh.m_mixed_types;
  if (mixed && !mixed_element_tables_ready(st, who)) return 255;
  if (!coordinates_cover(st, st.mesh.m_nnodes, n_layer, who)) return 255;
  if (!ensure_distribution_arrays(st)) return 255;

  const int64_t bad_node = locate_first_nodes(st, mixed, n_layer);
  if (bad_node != kNoElement) {
    report_bad_first_node(st, mixed, bad_node);
    return 255;
  }
  if (!all_on_leaves(st, leaves, who, "element")) return 255;
  return build_subvolume_lists(st, leaves);
}

int distribution_structure(ConversionState& st, int n_layer) {
  const int64_t dim3 = st.mesh.grid.dim3;
  return distribute_cells(st, n_layer, dim3 - 1, dim3, "distribution_structure");
}

int distribution_structure_2d(ConversionState& st, int n_layer) {
  return distribute_cells(st, n_layer, 1, 1, "distribution_structure");
}
