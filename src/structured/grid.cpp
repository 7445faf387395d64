/*
 * Turns the grid description in st.mesh.grid into mesh counts, node coordinates, component
 * descriptions, value ranges and sub-volume boxes. set_structured_sizes has to succeed first,
 * because allocate_structured_arrays sizes its arrays from the counts stored there, and the
 * coordinate generators and set_etc then write into those arrays. Nodes are numbered with the
 * first index fastest: node (i, j, k) is i + dim1 * (j + dim2 * k), counted from 0, with its x, y
 * and z side by side in m_coords.
 */
#include "structured/grid.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// a * b * c for factors of 0 to INT32_MAX, or kMaxCount + 1 once the product
// passes kMaxCount (three such factors overflow even 64 bits).
int64_t bounded_product(int64_t a, int64_t b, int64_t c) {
  int64_t product = 1;
  for (const int64_t factor : {a, b, c}) {
    // Dividing the limit keeps the test itself from overflowing: for 50000 x 50000, 50000 exceeds
    // 2147483647 / 50000 = 42949, so the product is never formed. A zero factor must bypass the
    // division.
    if (factor != 0 && product > kMaxCount / factor) return kMaxCount + 1;
    product *= factor;
  }
  return product;
}

// Nodes along the third direction: 2D grids have one layer whatever dim3 says.
int64_t node_layers(const GridDescription& grid) { return grid.ndim == 2 ? 1 : grid.dim3; }

void fill_name(ComponentName& name, const char* text) {
  // The name is a fixed-width field padded with blanks, without a terminator; longer text is cut
  // at the field's size.
  name.fill(' ');
  std::memcpy(name.data(), text, std::min(std::strlen(text), name.size()));
}

// Coordinate of index `index` on an axis of `count` nodes.
float uniform_coordinate(float lo, float hi, int64_t count, int64_t index) {
  // One node has no spacing, and count - 1 would be a zero divisor. Otherwise, 5 nodes from 0 to
  // 10 have step 2.5, and index 3 lies at 7.5.
  if (count <= 1) return lo;
  const float step = (hi - lo) / static_cast<float>(count - 1);
  return step * static_cast<float>(index) + lo;
}

}  // namespace

GridKind grid_kind(const GridDescription& grid) {
  if (grid.field.find("uniform") != std::string::npos) return GridKind::kUniform;
  if (grid.field.find("irregular") != std::string::npos) return GridKind::kIrregular;
  return GridKind::kRectilinear;
}

bool divided_in_index_space(const GridDescription& grid) {
  return grid.ndim == 3 && grid_kind(grid) == GridKind::kIrregular;
}

int set_structured_sizes(ConversionState& st, const std::string& source) {
  const GridDescription& grid = st.mesh.grid;
  if (grid.ndim != 2 && grid.ndim != 3) {
    filter_log(kErrorFile, "Not support dimension : %d\n", grid.ndim);
    return 255;
  }
  const int64_t dims[3] = {grid.dim1, grid.dim2, node_layers(grid)};
  // Only the axes in use are checked, so a 2D grid may carry any dim3.
  for (int a = 0; a < grid.ndim; ++a) {
    if (dims[a] < 1) {
      filter_log(kErrorFile, "%s: dim%d is %lld; every dimension must be 1 or more.\n",
                 source.c_str(), a + 1, static_cast<long long>(dims[a]));
      return 255;
    }
  }
  const int64_t corners = grid.ndim == 2 ? 4 : 8;
  const int64_t nodes = bounded_product(dims[0], dims[1], dims[2]);
  // In 2D the third factor is 1, since one node layer minus 1 would cancel all cells. A 3D grid
  // with a single layer does get 0 cells and is accepted.
  const int64_t cells = bounded_product(dims[0] - 1, dims[1] - 1, grid.ndim == 2 ? 1 : dims[2] - 1);
  // The connection count, corners * cells, must fit in 32 bits too, and in 3D this is the tighter
  // limit: 2147483647 / 8 allows 268435455 cells. A cube of 646 nodes per axis passes with 645^3 =
  // 268336125 cells, while 647 per axis is refused although its nodes would fit.
  if (nodes > kMaxCount || cells > kMaxCount / corners) {
    filter_log(kErrorFile,
               "%s: a grid of %lld x %lld x %lld nodes exceeds the 32-bit node, cell or "
               "connection counts.\n",
               source.c_str(), static_cast<long long>(dims[0]), static_cast<long long>(dims[1]),
               static_cast<long long>(dims[2]));
    return 255;
  }
  const int32_t least_kinds = grid.values_optional ? 0 : 1;
  // veclen matters only when the reader left m_nkinds at 0; otherwise the reader's own component
  // counts stand, here and in the assignment below.
  if (st.components.m_nkinds == 0 && grid.veclen < least_kinds) {
    filter_log(kErrorFile, "%s: veclen is %d; a grid needs 1 value kind or more.\n",
               source.c_str(), grid.veclen);
    return 255;
  }
  st.mesh.m_nnodes = static_cast<int32_t>(nodes);
  st.mesh.m_nelements = static_cast<int32_t>(cells);
  st.mesh.m_elemcoms = grid.ndim == 2 ? 4 : 8;
  st.mesh.m_element_type = grid.ndim == 2 ? 3 : 7;
  st.mesh.m_connectsize = st.mesh.m_elemcoms * st.mesh.m_nelements;
  st.mesh.m_desctype = 1;
  st.mesh.m_datatype = 1;
  if (st.components.m_nkinds == 0) {
    st.components.m_ncomponents = grid.veclen;
    st.components.m_nkinds = grid.veclen;
    st.components.m_nnodecomponents = grid.veclen;
    st.components.m_nnodekinds = grid.veclen;
  }
  return 0;
}

bool extents_given(const GridDescription& grid) {
  // All three axes count even in 2D, so a nonzero z extent alone keeps the default index box from
  // being used.
  for (int a = 0; a < 3; ++a) {
    if (grid.min_ext[a] != 0.0f || grid.max_ext[a] != 0.0f) return true;
  }
  return false;
}

void generate_uniform_grid(ConversionState& st) {
  GridDescription& grid = st.mesh.grid;
  if (!extents_given(grid)) {
    const int32_t dims[3] = {grid.dim1, grid.dim2, grid.dim3};
    for (int a = 0; a < 3; ++a) {
      grid.min_ext[a] = 0.0f;
      // With dim - 1 as upper extent the spacing is 1, so 5 nodes run from 0 to 4 and each
      // coordinate equals its index.
      grid.max_ext[a] = static_cast<float>(dims[a] - 1);
    }
  }
  const int64_t ni = grid.dim1, nj = grid.dim2, nk = node_layers(grid);
  const bool flat = grid.ndim == 2;
  const float* lo = grid.min_ext;
  const float* hi = grid.max_ext;
  float* xyz = st.mesh.m_coords.data();
  // One loop over rows covers both outer axes, and each row writes only its own 3 * ni floats, so
  // rows need no locking. With ni = 4 and nj = 3, row 7 is j = 1, k = 2 and starts at node 28.
  parallel_for(nj * nk, [&](int64_t row) {
    const int64_t j = row % nj, k = row / nj;
    const float y = uniform_coordinate(lo[1], hi[1], nj, j);
    const float z = flat ? 0.0f : uniform_coordinate(lo[2], hi[2], nk, k);
    float* out = xyz + 3 * ni * row;
    for (int64_t i = 0; i < ni; ++i) {
      out[3 * i] = uniform_coordinate(lo[0], hi[0], ni, i);
      out[3 * i + 1] = y;
      out[3 * i + 2] = z;
    }
  });
}

void fill_index_space(ConversionState& st) {
  const GridDescription& grid = st.mesh.grid;
  const int64_t ni = grid.dim1, nj = grid.dim2, nk = node_layers(grid);
  float* xyz = st.mesh.m_coords.data();
  // Here x depends on i alone, y on j and z on k. The distribution tests for this property and can
  // then derive a cell's leaf from its indices.
  parallel_for(nj * nk, [&](int64_t row) {
    const int64_t j = row % nj, k = row / nj;
    float* out = xyz + 3 * ni * row;
    for (int64_t i = 0; i < ni; ++i) {
      out[3 * i] = static_cast<float>(i);
      out[3 * i + 1] = static_cast<float>(j);
      out[3 * i + 2] = static_cast<float>(k);
    }
  });
}

void coordinate_bounds(const ConversionState& st, float min[3], float max[3]) {
  const int64_t n = std::min<int64_t>(st.mesh.m_nnodes, static_cast<int64_t>(st.mesh.m_coords.size() / 3));
  // The caller's min and max stay untouched here, so they need usable values beforehand if the
  // grid may be empty.
  if (n <= 0) return;
  const float* xyz = st.mesh.m_coords.data();
  // Starting from node 0 rather than from zero keeps the origin out of a box that does not contain
  // it.
  float lo[3] = {xyz[0], xyz[1], xyz[2]};
  float hi[3] = {xyz[0], xyz[1], xyz[2]};
#pragma omp parallel for schedule(static) reduction(min : lo[:3]) reduction(max : hi[:3]) if (n >= kParallelMinItems)
  for (int64_t i = 1; i < n; ++i) {
    for (int a = 0; a < 3; ++a) {
      const float v = xyz[3 * i + a];
      if (v < lo[a]) lo[a] = v;
      if (v > hi[a]) hi[a] = v;
    }
  }
  for (int a = 0; a < 3; ++a) {
    min[a] = lo[a];
    max[a] = hi[a];
  }
}

void set_step_ranges(ConversionState& st, const FilterParam& param, int step) {
  const int64_t nkinds = st.components.m_nkinds, nnodes = st.mesh.m_nnodes;
  // Each step owns nkinds consecutive entries: with start_step 10 and 3 kinds, step 12 has base 6
  // and fills entries 6 to 8.
  const int64_t base = int64_t{step - param.start_step} * nkinds;
  // A step outside the range arrays is skipped silently. Only m_value_min is measured, so
  // m_value_max must be at least as long.
  if (nnodes <= 0 || base < 0 || base + nkinds > static_cast<int64_t>(st.ranges.m_value_min.size())) return;
  const float* values = st.step.m_values.data();
  for (int64_t k = 0; k < nkinds; ++k) {
    float lo = values[k], hi = values[k];
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi) if (nnodes >= kParallelMinItems)
    for (int64_t n = 1; n < nnodes; ++n) {
      // Values are interleaved by node, so one kind is read with a stride of nkinds.
      const float v = values[n * nkinds + k];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    st.ranges.m_value_min[static_cast<size_t>(base + k)] = lo;
    st.ranges.m_value_max[static_cast<size_t>(base + k)] = hi;
  }
}

bool allocate_structured_arrays(ConversionState& st, const FilterParam& param) {
  // No cell origins: the cell rule gives every cell's first node.
  if (!allocate_array(st.mesh.m_coords, 3 * int64_t{st.mesh.m_nnodes}, "coords")) return false;
  if (param.avsucd &&
      (!allocate_array(st.mesh.m_elementids, st.mesh.m_nelements, "elementids") ||
       !allocate_array(st.mesh.m_materials, st.mesh.m_nelements, "materials") ||
       !allocate_array(st.mesh.m_elemtypes, st.mesh.m_nelements, "elemtypes"))) {
    return false;
  }
  if ((st.run.m_nodesearch || param.avsucd) && !allocate_array(st.mesh.m_ids, st.mesh.m_nnodes, "ids")) {
    return false;
  }
  if (!st.components.m_veclen.empty()) return true;  // the reader described its components
  return allocate_array(st.components.m_pname, st.components.m_ncomponents, "pname") &&
         allocate_array(st.components.m_punit, st.components.m_ncomponents, "punit") &&
         allocate_array(st.components.m_veclen, st.components.m_ncomponents, "veclen") &&
         allocate_array(st.components.m_nullflag, st.components.m_nkinds, "nulldatas") &&
         allocate_array(st.components.m_nulldata, st.components.m_nkinds, "nulldatas");
}

int set_etc(ConversionState& st, const FilterParam& param) {
  // These three arrays have room only if allocate_structured_arrays ran with avsucd set as well.
  if (param.avsucd) {
    const int8_t type = st.mesh.m_element_type;
    parallel_for(st.mesh.m_nelements, [&](int64_t e) {
      st.mesh.m_elemtypes[static_cast<size_t>(e)] = type;
      st.mesh.m_materials[static_cast<size_t>(e)] = 1;
      st.mesh.m_elementids[static_cast<size_t>(e)] = static_cast<int32_t>(e + 1);
    });
  }
  // Components the reader described itself (their vector lengths set) stay.
  const bool described = !st.components.m_veclen.empty() && st.components.m_veclen[0] > 0;
  // An m_veclen that was merely allocated is not empty but has no positive length yet, which is
  // why its first entry is tested too. The size check protects the indexing of m_pname below.
  if (described || static_cast<int64_t>(st.components.m_pname.size()) != st.components.m_ncomponents) return 0;
  // Each of the veclen kinds is a scalar component of its own.
  for (int32_t c = 0; c < st.components.m_ncomponents; ++c) {
    st.components.m_veclen[c] = 1;
    fill_name(st.components.m_pname[c], kUnnamedComponent);
    fill_name(st.components.m_punit[c], "variables");
  }
  std::fill(st.components.m_nullflag.begin(), st.components.m_nullflag.end(), 0);
  std::fill(st.components.m_nulldata.begin(), st.components.m_nulldata.end(), 0.0f);
  return 0;
}

bool set_structured_leaf_boxes(ConversionState& st, const int32_t* node_offsets) {
  const int64_t nvol = st.partition.m_nvolumes;
  // The boxes follow whatever m_coords holds now, so a grid divided in index space needs its real
  // coordinates loaded before this call.
  if (!allocate_array(st.partition.m_tree.replaced_leaf_boxes, nvol, "tree")) return false;
  const float* xyz = st.mesh.m_coords.data();
  const int32_t* nodes = st.partition.m_subvolume_nodes.data();
  const auto box_of = [&](int64_t j) {
    // The inverted start lets the first node set both corners.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const int64_t begin = node_offsets[j], end = begin + st.partition.m_nodes_per_subvolume[j];
    for (int64_t i = begin; i < end; ++i) {
      // Entries of m_subvolume_nodes are used as indices from 0, unlike the connection entries,
      // which count from 1.
      const float* p = xyz + 3 * int64_t{nodes[i]};
      for (int a = 0; a < 3; ++a) {
        if (p[a] < lo[a]) lo[a] = p[a];
        if (p[a] > hi[a]) hi[a] = p[a];
      }
    }
    st.partition.m_tree.replaced_leaf_boxes[static_cast<size_t>(j)] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  };
  // Few boxes are computed serially. The parallel loop deals them out in batches of 16 because
  // node counts can differ between sub-volumes; each call writes only box j.
  if (nvol < 64) {
    for (int64_t j = 0; j < nvol; ++j) box_of(j);
    return true;
  }
#pragma omp parallel for schedule(dynamic, 16)
  for (int64_t j = 0; j < nvol; ++j) box_of(j);
  return true;
}
