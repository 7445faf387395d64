#include "inputs/ucd/values.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "unstructured/node_search.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// Whether the element list of node i lies inside m_elem_in_node and names
// elements 1..mesh.m_nelements only.
bool element_list_fits(const ConversionState& st, int32_t i) {
  const int64_t begin = st.step.m_elem_in_node_offset[i], count = st.step.m_elem_in_node_count[i];
  if (begin < 0 || count < 0 || begin + count > static_cast<int64_t>(st.step.m_elem_in_node.size())) return false;
  for (int64_t q = begin; q < begin + count; ++q) {
    if (st.step.m_elem_in_node[q] < 1 || st.step.m_elem_in_node[q] > st.mesh.m_nelements) return false;
  }
  return true;
}

// Smallest and largest value of one kind over a range of nodes, NaN and
// (where the kind has a null flag) null values left out.
struct Partial {
  float min = 0.0f, max = 0.0f;
  bool any = false;
};

// Whether the bands were built for this mesh's entries.
bool bands_fit(const ConversionState& st) {
  const ElementBands& b = st.step.m_elem_bands;
  const int64_t n = st.mesh.m_nnodes;
  const size_t ranges = n > 0 ? static_cast<size_t>(((n - 1) >> b.node_shift) + 1) : 0;
  return b.block_element.size() == b.block_entry.size() && b.block_element.back() == st.mesh.m_nelements &&
         b.block_entry.back() <= static_cast<int64_t>(st.mesh.m_connections.size()) &&
         static_cast<int64_t>(st.mesh.m_elemtypes.size()) >= st.mesh.m_nelements && b.first_block.size() == ranges &&
         b.last_block.size() == ranges;
}

// Calls take(e, node) for every entry of the blocks first .. last, element
// after element; kNodes: the node count of every element, 0 to read it from
// the element types.
template <int kNodes, typename Take>
void walk_blocks(const ConversionState& st, int64_t first, int64_t last, Take&& take) {
  const ElementBands& b = st.step.m_elem_bands;
  const int32_t* conns = st.mesh.m_connections.data();
  for (int64_t block = first; block <= last; ++block) {
    const int32_t* entry = conns + b.block_entry[block];
    for (int64_t e = b.block_element[block]; e < b.block_element[block + 1]; ++e) {
      const int32_t nodes = kNodes > 0 ? kNodes : element_node_count(st, st.mesh.m_elemtypes[e]);
      for (int32_t q = 0; q < nodes; ++q) take(e, entry[q]);
      entry += nodes;
    }
  }
}

template <typename Take>
void walk_blocks_of(const ConversionState& st, int64_t first, int64_t last, Take&& take) {
  switch (st.step.m_elem_bands.uniform_nodes) {
    case 3: return walk_blocks<3>(st, first, last, take);
    case 4: return walk_blocks<4>(st, first, last, take);
    case 8: return walk_blocks<8>(st, first, last, take);
    default: return walk_blocks<0>(st, first, last, take);
  }
}

// The node values of the nodes [lo, hi) from a walk over the blocks first ..
// last that hold all their entries: every node's sum takes its elements'
// values in element order, as the walk over its list does. The sums build
// up in place in m_values.
void average_nodes(ConversionState& st, const float* elem_values, int64_t lo, int64_t hi, int64_t first, int64_t last) {
  const int32_t nek = st.components.m_nelemkinds, kind0 = st.components.m_nnodekinds;
  const int64_t nk = st.components.m_nkinds;
  const auto span = static_cast<uint64_t>(hi - lo);
  const int32_t* flags = st.components.m_nullflag.data() + kind0;
  const float* nulls = st.components.m_nulldata.data() + kind0;
  float* sums = st.step.m_values.data() + lo * nk + kind0;
  int32_t* used = st.step.m_elem_bands.used.data() + lo * nek;
  for (uint64_t i = 0; i < span; ++i) {
    std::fill_n(sums + i * nk, nek, 0.0f);
    std::fill_n(used + i * nek, nek, 0);
  }
  if (nek == 1 && flags[0] == 0) {  // one element kind without null data: every value counts
    walk_blocks_of(st, first, last, [&](int64_t e, int32_t node) {
      const auto local = static_cast<uint64_t>(int64_t{node} - 1 - lo);
      if (local >= span) return;
      sums[local * nk] += elem_values[e];
      ++used[local];
    });
  } else {
    walk_blocks_of(st, first, last, [&](int64_t e, int32_t node) {
      const auto local = static_cast<uint64_t>(int64_t{node} - 1 - lo);
      if (local >= span) return;
      for (int32_t k = 0; k < nek; ++k) {
        const float v = elem_values[e * nek + k];
        if (flags[k] == 0 || v != nulls[k]) {
          sums[local * nk + k] += v;
          ++used[local * nek + k];
        }
      }
    });
  }
  for (uint64_t i = 0; i < span; ++i) {
    for (int32_t k = 0; k < nek; ++k) {
      float& value = sums[i * nk + k];
      const int32_t count = used[i * nek + k];
      value = count != 0 ? value / count : nulls[k];
    }
  }
}

// average_onto_nodes over the element bands: groups of node ranges side by
// side, one thread each.
int32_t average_by_bands(ConversionState& st, const float* elem_values) {
  if (!bands_fit(st)) return 0;
  ElementBands& b = st.step.m_elem_bands;
  const int64_t n = st.mesh.m_nnodes;
  const int64_t slots = n * st.components.m_nelemkinds;
  try {
    if (static_cast<int64_t>(b.used.size()) != slots) fresh_array(b.used, static_cast<size_t>(slots));
  } catch (const std::bad_alloc&) {
    report_allocation_failure("m_elem_in_node");
    return 0;
  }
  const int threads = team_for(b.block_entry.back());
  const BandGroups groups = group_bands(b, threads);
  const auto ngroups = static_cast<int64_t>(groups.first_range.size()) - 1;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (threads > 1 && ngroups > 1)
  for (int64_t g = 0; g < ngroups; ++g) {
    const int64_t lo = int64_t{groups.first_range[g]} << b.node_shift;
    const int64_t hi = std::min(n, int64_t{groups.first_range[g + 1]} << b.node_shift);
    average_nodes(st, elem_values, lo, hi, groups.first_block[g], groups.last_block[g]);
  }
  return st.mesh.m_nnodes;
}

}  // namespace

// Node value of an element kind: the mean over the node's elements in list
// order, null values left out where the kind has a null flag. Each list is
// checked just before its use; returns the first node whose list does not
// match the mesh (its values are left alone), or m_nnodes.
int32_t average_onto_nodes(ConversionState& st, const float* elem_values) {
  if (st.step.m_elem_bands.built()) return average_by_bands(st, elem_values);
  const int32_t nek = st.components.m_nelemkinds, first = st.components.m_nnodekinds;
  const int64_t nk = st.components.m_nkinds;
  int32_t first_bad = st.mesh.m_nnodes;
  // The team by the work: every list entry is a value gathered from anywhere.
  const int threads =
      team_for(std::max<int64_t>(int64_t{st.mesh.m_nnodes} * nek, static_cast<int64_t>(st.step.m_elem_in_node.size())));
#pragma omp parallel for schedule(static) reduction(min : first_bad) num_threads(threads) if (threads > 1)
  for (int32_t i = 0; i < st.mesh.m_nnodes; ++i) {
    if (!element_list_fits(st, i)) {
      if (i < first_bad) first_bad = i;
      continue;
    }
    const int32_t* elems = st.step.m_elem_in_node.data() + st.step.m_elem_in_node_offset[i];
    const int32_t count = st.step.m_elem_in_node_count[i];
    for (int32_t k = 0; k < nek; ++k) {
      const int32_t flag = st.components.m_nullflag[first + k];
      const float null_data = st.components.m_nulldata[first + k];
      float sum = 0.0f;
      int32_t used = 0;
      for (int32_t q = 0; q < count; ++q) {
        const float v = elem_values[(int64_t{elems[q]} - 1) * nek + k];
        if (flag == 0 || v != null_data) {
          sum += v;
          ++used;
        }
      }
      st.step.m_values[i * nk + first + k] = used != 0 ? sum / used : null_data;
    }
  }
  return first_bad;
}

// Ranges of every kind as one pass over the nodes with strict comparisons
// would give them: the nodes are split into blocks whose partial ranges are
// combined in node order, so ties and NaN behave as in the single pass.
void record_ranges(ConversionState& st, int64_t slot) {
  const int32_t nk = st.components.m_nkinds;
  const int64_t n = st.mesh.m_nnodes;
  const int64_t nblocks = std::min<int64_t>(team_for(n * nk), n);
  std::vector<Partial> partial(static_cast<size_t>(nblocks * nk));
#pragma omp parallel for schedule(static) if (nblocks > 1)
  for (int64_t b = 0; b < nblocks; ++b) {
    const int64_t begin = 1 + (n - 1) * b / nblocks, end = 1 + (n - 1) * (b + 1) / nblocks;
    Partial* part = partial.data() + b * nk;
    for (int64_t i = begin; i < end; ++i) {
      const float* row = st.step.m_values.data() + i * nk;
      for (int32_t k = 0; k < nk; ++k) {
        const float v = row[k];
        if (v != v || (st.components.m_nullflag[k] != 0 && v == st.components.m_nulldata[k])) continue;
        Partial& p = part[k];
        if (!p.any) {
          p = {v, v, true};
        } else {
          if (v < p.min) p.min = v;
          if (v > p.max) p.max = v;
        }
      }
    }
  }
  for (int32_t k = 0; k < nk; ++k) {
    const float v0 = st.step.m_values[k];
    float lo = v0, hi = v0;
    if (st.components.m_nullflag[k] != 0) {
      lo = kFloatMax;
      hi = -kFloatMax;
      if (v0 != st.components.m_nulldata[k]) {
        if (v0 < lo) lo = v0;
        if (v0 > hi) hi = v0;
      }
    }
    for (int64_t b = 0; b < nblocks; ++b) {
      const Partial& p = partial[b * nk + k];
      if (!p.any) continue;
      if (p.min < lo) lo = p.min;
      if (p.max > hi) hi = p.max;
    }
    st.ranges.m_value_min[slot + k] = lo;
    st.ranges.m_value_max[slot + k] = hi;
    st.ranges.mt_nulldata[slot + k] = st.components.m_nulldata[k];
    st.ranges.mt_nullflag[slot + k] = st.components.m_nullflag[k];
  }
}

