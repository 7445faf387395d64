#include "ucd/ucd_values.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "parallel_policy.h"

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// Whether the element list of node i lies inside m_elem_in_node and names
// elements 1..m_nelements only.
bool element_list_fits(const ConversionState& st, int32_t i) {
  const int64_t begin = st.m_elem_in_node_offset[i], count = st.m_elem_in_node_count[i];
  if (begin < 0 || count < 0 || begin + count > static_cast<int64_t>(st.m_elem_in_node.size())) return false;
  for (int64_t q = begin; q < begin + count; ++q) {
    if (st.m_elem_in_node[q] < 1 || st.m_elem_in_node[q] > st.m_nelements) return false;
  }
  return true;
}

// Smallest and largest value of one kind over a range of nodes, NaN and
// (where the kind has a null flag) null values left out.
struct Partial {
  float min = 0.0f, max = 0.0f;
  bool any = false;
};

}  // namespace

// Node value of an element kind: the mean over the node's elements in list
// order, null values left out where the kind has a null flag. Each list is
// checked just before its use; returns the first node whose list does not
// match the mesh (its values are left alone), or m_nnodes.
int32_t average_onto_nodes(ConversionState& st, const float* elem_values) {
  const int32_t nek = st.m_nelemkinds, first = st.m_nnodekinds;
  const int64_t nk = st.m_nkinds;
  int32_t first_bad = st.m_nnodes;
  // The team by the work: every list entry is a value gathered from anywhere.
  const int threads =
      team_for(std::max<int64_t>(int64_t{st.m_nnodes} * nek, static_cast<int64_t>(st.m_elem_in_node.size())));
#pragma omp parallel for schedule(static) reduction(min : first_bad) num_threads(threads) if (threads > 1)
  for (int32_t i = 0; i < st.m_nnodes; ++i) {
    if (!element_list_fits(st, i)) {
      if (i < first_bad) first_bad = i;
      continue;
    }
    const int32_t* elems = st.m_elem_in_node.data() + st.m_elem_in_node_offset[i];
    const int32_t count = st.m_elem_in_node_count[i];
    for (int32_t k = 0; k < nek; ++k) {
      const int32_t flag = st.m_nullflag[first + k];
      const float null_data = st.m_nulldata[first + k];
      float sum = 0.0f;
      int32_t used = 0;
      for (int32_t q = 0; q < count; ++q) {
        const float v = elem_values[(int64_t{elems[q]} - 1) * nek + k];
        if (flag == 0 || v != null_data) {
          sum += v;
          ++used;
        }
      }
      st.m_values[i * nk + first + k] = used != 0 ? sum / used : null_data;
    }
  }
  return first_bad;
}

// Ranges of every kind as one pass over the nodes with strict comparisons
// would give them: the nodes are split into blocks whose partial ranges are
// combined in node order, so ties and NaN behave as in the single pass.
void record_ranges(ConversionState& st, int64_t slot) {
  const int32_t nk = st.m_nkinds;
  const int64_t n = st.m_nnodes;
  const int64_t nblocks = std::min<int64_t>(team_for(n * nk), n);
  std::vector<Partial> partial(static_cast<size_t>(nblocks * nk));
#pragma omp parallel for schedule(static) if (nblocks > 1)
  for (int64_t b = 0; b < nblocks; ++b) {
    const int64_t begin = 1 + (n - 1) * b / nblocks, end = 1 + (n - 1) * (b + 1) / nblocks;
    Partial* part = partial.data() + b * nk;
    for (int64_t i = begin; i < end; ++i) {
      const float* row = st.m_values.data() + i * nk;
      for (int32_t k = 0; k < nk; ++k) {
        const float v = row[k];
        if (v != v || (st.m_nullflag[k] != 0 && v == st.m_nulldata[k])) continue;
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
    const float v0 = st.m_values[k];
    float lo = v0, hi = v0;
    if (st.m_nullflag[k] != 0) {
      lo = kFloatMax;
      hi = -kFloatMax;
      if (v0 != st.m_nulldata[k]) {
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
    st.m_value_min[slot + k] = lo;
    st.m_value_max[slot + k] = hi;
    st.mt_nulldata[slot + k] = st.m_nulldata[k];
    st.mt_nullflag[slot + k] = st.m_nullflag[k];
  }
}

