// Structured grids: the implicit cells of a grid description, divided by
// cells, the leaves boxed by the nodes of their sub-volumes.
#include <malloc.h>

#include <algorithm>

#include "log/message.h"
#include "mesh/kind.h"
#include "structured/grid.h"
#include "subvolume/distribution.h"

namespace {

bool fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

// The bounding box of the nodes' coordinates as the domain box.
void take_coordinate_bounds(ConversionState& st) {
  coordinate_bounds(st, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "  max -> %8.2f, %8.2f, %8.2f\n", double(st.mesh.m_max[0]), double(st.mesh.m_max[1]),
             double(st.mesh.m_max[2]));
  filter_log(kLogFile, "  min -> %8.2f, %8.2f, %8.2f\n", double(st.mesh.m_min[0]), double(st.mesh.m_min[1]),
             double(st.mesh.m_min[2]));
}

class StructuredGrid : public MeshKind {
 public:
  // The implicit mesh of the grid the reader described.
  bool take(ConversionState& st, const MeshSource& source) const override {
    return set_structured_sizes(st, source.path) == 0 || fail(source.geometry_error);
  }

  bool number_nodes(ConversionState&, const MeshSource&, bool) const override { return true; }

  // Arrays, component descriptions and the coordinates the octree is built
  // over: index space for 3D irregular grids, else the real coordinates with
  // the extents as domain box when they are given (the coordinates' bounding
  // box when they are not).
  bool set_up(ConversionState& st, const FilterParam& param, const MeshSource& source) const override {
    const GridDescription& grid = st.mesh.grid;
    if (!allocate_structured_arrays(st, param)) return false;
    if (set_etc(st, param) != 0) return fail("set_etc error.\n");
    if (divided_in_index_space(grid)) {
      const int32_t dims[3] = {grid.dim1, grid.dim2, grid.dim3};
      for (int a = 0; a < 3; ++a) {
        st.mesh.m_min[a] = 0.0f;
        st.mesh.m_max[a] = static_cast<float>(dims[a] - 1);
      }
      fill_index_space(st);
      return true;
    }
    if (!load_coordinates(st, source)) return false;
    if (grid_kind(grid) == GridKind::kUniform || extents_given(grid)) {
      std::copy(grid.min_ext, grid.min_ext + 3, st.mesh.m_min);
      std::copy(grid.max_ext, grid.max_ext + 3, st.mesh.m_max);
    }
    return true;
  }

  bool distribute(ConversionState& st) const override {
    const int n_layer = st.run.m_n_layer;
    const int result = st.mesh.grid.ndim == 2 ? distribution_structure_2d(st, n_layer)
                                              : distribution_structure(st, n_layer);
    return result == 0 || fail("distribution_structure error.\n");
  }

  // Grids divided in index space load their real coordinates now.
  bool settle_domain(ConversionState& st, const MeshSource& source) const override {
    if (divided_in_index_space(st.mesh.grid)) return load_coordinates(st, source);
    if (indexed_by_coordinate_bounds(st, source)) take_coordinate_bounds(st);
    return true;
  }

  // Structured sub-volumes share their border layers, so the slices always
  // outgrow m_nnodes: they start empty and are allocated once at their size
  // instead of being copied into a larger pair.
  int32_t first_slice_length(const ConversionState&) const override { return 0; }

  // The gathering's arrays of a large grid lie in the heap among smaller
  // blocks now, and would stay with the process through every step unless
  // they are handed back.
  void give_back(ConversionState&) const override { malloc_trim(0); }

  // Structured sub-volumes are indexed by the boxes of their own nodes.
  bool index_subvolumes(ConversionState& st, const int32_t* node_offsets) const override {
    return set_structured_leaf_boxes(st, node_offsets);
  }

  std::string node_position(const ConversionState& st, int64_t n) const override {
    const GridDescription& grid = st.mesh.grid;
    if (grid.dim1 <= 0 || grid.dim2 <= 0) return {};
    const int64_t plane = int64_t{grid.dim1} * grid.dim2;
    return " (grid point " + std::to_string(n % grid.dim1 + 1) + ", " + std::to_string(n % plane / grid.dim1 + 1) +
           ", " + std::to_string(n / plane + 1) + ")";
  }

 private:
  // Real coordinates of every node, and their bounding box when they are read.
  bool load_coordinates(ConversionState& st, const MeshSource& source) const {
    if (grid_kind(st.mesh.grid) == GridKind::kUniform) {
      generate_uniform_grid(st);
      return coordinates_finite(st, source) || fail(source.geometry_error);
    }
    filter_log(kLogFile, "|||| read geom data start.\n");
    if (source.read_coordinates(st) != 0) {
      filter_log(kErrorFile, "filter_binary error.\n");
      return fail("can not read struct grid.).\n");
    }
    filter_log(kLogFile, "|||| read geom data end.\n");
    if (!coordinates_finite(st, source)) return fail(source.geometry_error);
    take_coordinate_bounds(st);
    return true;
  }

  // Read 3D grids divided over extents of their own: the octree keeps them,
  // but the index records the coordinates' bounding box (2D grids keep the
  // extents). The blocks of a multi-block run all keep the box of every block.
  static bool indexed_by_coordinate_bounds(const ConversionState& st, const MeshSource& source) {
    const GridDescription& grid = st.mesh.grid;
    return grid.ndim == 3 && grid_kind(grid) != GridKind::kUniform && !divided_in_index_space(grid) &&
           extents_given(grid) && !source.blocks;
  }
};

}  // namespace

const MeshKind& structured_grid() {
  static const StructuredGrid kind;
  return kind;
}
