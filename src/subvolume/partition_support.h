#pragma once
// Pieces shared by distribution and gathering.
#include <cstdint>
#include <new>
#include <vector>

#include "state/conversion_state.h"

// Gives an array at least n zeroed entries unless it has them already.
// False when memory runs out.
template <typename T>
bool allocate_zeroed(std::vector<T>& v, int64_t n) {
  if (v.size() >= static_cast<size_t>(n)) return true;
  try {
    v.assign(static_cast<size_t>(n), T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Element types and the start of every element's connection entries, which
// meshes of several types are indexed by; builds m_elem_conn_offset when it
// is missing. False after a message naming the operation `who`.
bool mixed_element_tables_ready(ConversionState& st, const char* who);

// 0-based first node (lowest grid point) of cell e of a structured grid of
// grid.dim1 x dim2 (x dim3) nodes: m_cell_origin[e] - 1 where the array
// holds it, else by the cell rule, so that grids need not store it.
inline int64_t cell_first_node(const ConversionState& st, int64_t e) {
  if (e >= 0 && static_cast<size_t>(e) < st.mesh.m_cell_origin.size()) {
    return int64_t{st.mesh.m_cell_origin[static_cast<size_t>(e)]} - 1;
  }
  const GridDescription& grid = st.mesh.grid;
  const int64_t ci = grid.dim1 > 1 ? grid.dim1 - 1 : 1;
  const int64_t cj = grid.dim2 > 1 ? grid.dim2 - 1 : 1;
  const int64_t i = e % ci, j = (e / ci) % cj, k = e / (ci * cj);
  return i + int64_t{grid.dim1} * (j + int64_t{grid.dim2} * k);
}

// A sub-volume's elements lie in runs over the mesh, and the entries of the
// next run are a cache miss the hardware does not foresee: loops over a
// sub-volume's elements of one type ask for them this many elements ahead.
constexpr int64_t kPrefetchAhead = 8;

// Asks for the first connection entry of element e (of `per_element`
// entries each) to be brought into the cache; nothing for an element
// outside the array.
inline void prefetch_entries(const ConversionState& st, int64_t e, int64_t per_element) {
  const int64_t at = e * per_element;
  if (at >= 0 && static_cast<size_t>(at) < st.mesh.m_connections.size()) {
    __builtin_prefetch(st.mesh.m_connections.data() + at);
  }
}
