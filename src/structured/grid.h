#pragma once
// The structured-grid side of the driver, shared by every structured input
// (field files, VTK structured data sets, PLOT3D blocks).
//
// A structured reader describes its grid in st.mesh.grid (state/grid.h):
// ndim (2 or 3), dim1 .. dim3, veclen, the kind word `field` (grid_kind
// below) and, for uniform grids, min_ext / max_ext. The cells are implicit
// (the first node of each cell and the cell rule give its corners), so no
// connection array exists.
#include <cstdint>
#include <string>

#include "state/conversion_state.h"
#include "state/grid.h"
#include "config/filter_param.h"

enum class GridKind {
  kUniform,      // generated from min_ext / max_ext
  kRectilinear,  // one coordinate array per axis
  kIrregular,    // every node has its own x, y, z
};

// By substring of `field`: "uniform", then "irregular", else rectilinear.
GridKind grid_kind(const GridDescription& grid);

// True for 3D irregular grids, which are divided in index space: the octree
// and the distribution see every node at its grid indices (i, j, k), and the
// real coordinates are loaded after the distribution.
bool divided_in_index_space(const GridDescription& grid);

// The implicit mesh of st.mesh.grid from ndim and the dimensions: m_nnodes,
// m_nelements, m_elemcoms, m_element_type (3 or 7), m_connectsize,
// m_desctype and m_datatype 1; m_ncomponents and m_nkinds become veclen when
// the reader left them 0. Returns 0, or 255 after one error-file line naming
// `source`: an ndim other than 2 or 3 ("Not support dimension : %d\n"), a
// dimension below 1, a veclen below 1 (unless values are optional), or node
// or cell counts beyond 32 bits.
int set_structured_sizes(ConversionState& st, const std::string& source);

// Uniform grid from the extents of st.mesh.grid: all six zero become the
// index box (in the grid's extents too); an axis of one node takes its
// lower extent. Single-precision arithmetic in the order
// (max - min) / (dim - 1) * index + min. 2D grids have z = 0. m_coords must
// hold 3 * m_nnodes floats.
void generate_uniform_grid(ConversionState& st);

// Every node gets its grid indices as coordinates (index space).
void fill_index_space(ConversionState& st);

// Bounding box of the m_nnodes nodes of m_coords; nothing for an empty grid.
void coordinate_bounds(const ConversionState& st, float min[3], float max[3]);

// True when the grid has extents (not all six zero).
bool extents_given(const GridDescription& grid);

// The kinds' range of one step from m_values: minimum and maximum of each
// kind over all nodes into m_value_min / m_value_max at
// (step - start_step) * m_nkinds + kind.
void set_step_ranges(ConversionState& st, const FilterParam& param, int step);

// The arrays a structured grid needs that its reader does not fill: the
// node coordinates (zeroed), element ids, materials and types with avsucd, the component names, vector lengths and null flags
// (set_etc). False after an allocation message.
bool allocate_structured_arrays(ConversionState& st, const FilterParam& param);

// The name set_etc gives a component its input leaves unnamed.
inline constexpr const char* kUnnamedComponent = "VARIABLES";

// Component descriptions of field input: veclen scalar kinds named
// kUnnamedComponent / "variables", no null values; with avsucd every element gets
// the grid's element type and material 1. Kept when the reader described
// its components itself (m_veclen filled). Returns 0.
int set_etc(ConversionState& st, const FilterParam& param);

// Replaces every leaf box by the bounding box of the nodes of its
// sub-volume (m_subvolume_nodes slices at node_offsets); a sub-volume without
// nodes gets the empty box (+max float, -max float). False after "can not
// allocate memory(tree)." in the error file.
bool set_structured_leaf_boxes(ConversionState& st, const int32_t* node_offsets);
