#pragma once
// Small meshes for the partitioning tests, the driver's calling sequence, and
// a straightforward reference of distribution and gathering (two passes over
// the elements, a full flag scan per sub-volume) to compare against.
#include <cstdint>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"

namespace ptest {

// Builds the octree of depth n_layer over [lo, hi]^3 (or the given corners)
// and sets m_nvolumes.
void make_tree(ConversionState& st, int n_layer, const float lo[3], const float hi[3]);
void make_tree(ConversionState& st, int n_layer, float lo, float hi);

// Appends a node; returns its 1-based number.
int32_t add_node(ConversionState& st, float x, float y, float z);

// Appends an element of `type` (mixed meshes) with 1-based node numbers.
void add_element(ConversionState& st, int8_t type, const std::vector<int32_t>& nodes);

// The driver's allocations before distribution (zeroed).
void allocate_for_distribution(ConversionState& st);

// The driver's allocations before gathering: counts, node arrays of
// `prov_len` entries (m_nnodes when negative), the element array unless
// mixed types, node flags and translation.
void allocate_for_gathering(ConversionState& st, int32_t prov_len = -1);

// What the gathering leaves, for comparisons.
struct Gathered {
  int result = 0;
  std::vector<int32_t> elems_per, nodes_per, conns_per;
  std::vector<int32_t> nodes, trans, elems;  // the arrays, whole
  int32_t prov_len = 0;
  int32_t node_total = 0;
  int32_t elem_total = 0;
  bool operator==(const Gathered&) const = default;
};

Gathered snapshot(const ConversionState& st, int result, int32_t node_total, int32_t elem_total);

// The driver's loop: count_in_subvolume for every sub-volume in order.
Gathered gather_sequentially(ConversionState& st);
// One gather_subvolumes call for all sub-volumes.
Gathered gather_in_one_call(ConversionState& st);

// Reference distribution of an unstructured mesh (the two literal passes).
struct Distributed {
  std::vector<int32_t> octree, node_octree, elems_per;
  std::vector<std::vector<int32_t>> lists;
  bool operator==(const Distributed&) const = default;
};
Distributed reference_distribution(const ConversionState& st, const FilterParam& param);
Distributed distributed_of(const ConversionState& st);

// Element list j of the state, and all of them, as plain arrays.
std::vector<int32_t> list_of(const ConversionState& st, size_t j);
std::vector<std::vector<int32_t>> lists_of(const ConversionState& st);

// Reference gathering: per sub-volume, marks from the element list (or, for
// mixed types, from a scan of all elements), grows exactly, then scans all
// node flags in order.
Gathered reference_gathering(ConversionState st);

}  // namespace ptest
