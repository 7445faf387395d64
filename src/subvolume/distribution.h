#pragma once
// Gives every element to the leaf that holds its first node.
//
// Leaves in the state: m_octree (leaf tree index per element), the counts
// m_elems_per_subvolume (set, not added to), the ascending element lists
// m_subvolume_elem_lists, m_node_octree (leaf of every first node, 0 for other
// nodes) and, for structured grids whose caller allocated m_cell_origin,
// the 1-based first node of each cell there (cell_first_node of
// partition_support.h gives it either way). The other arrays the caller did
// not allocate are allocated here.
//
// Each returns 0, or 255: when the counts do not add up to m_nelements
// (structured grids whose cells are not m_nelements; no message), or after a
// message when the octree is missing, a first node lies outside the mesh or
// an array can not be allocated.
// `n_layer` is the depth of the octree in the state.
#include "state/conversion_state.h"

// Unstructured meshes: one element type (m_elemcoms entries each) or, for
// m_mixed_types, several (entries located by m_elem_conn_offset, which is
// built here when it is missing).
int distribution_unstructure(ConversionState& st, int n_layer);

// Structured grids of grid.dim1 x dim2 x dim3 nodes, cells in index order.
int distribution_structure(ConversionState& st, int n_layer);

// Structured grids of grid.dim1 x dim2 nodes (one layer of cells).
int distribution_structure_2d(ConversionState& st, int n_layer);
