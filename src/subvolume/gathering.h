#pragma once
// Gathering of one sub-volume into the shared slices, after distribution.
//
// Leaves in the state, per gathered sub-volume: its distinct nodes ascending
// in m_subvolume_nodes[node_offset …] with their local numbers 1 … nnode in
// m_subvolume_trans, its element list in m_subvolume_elems[elem_offset …]
// (also for mixed types when that array is large enough), m_nodeflag all 0.
#include <cstdint>

#include "state/conversion_state.h"

// Gathers the sub-volume of `leaf` from its element list
// m_subvolume_elem_lists[leaf - first leaf] (read from m_subvolume_elems
// where the driver handed the lists' array over to it, as the slices are the
// lists one after another): element, distinct node and
// connection counts and its slices. The node arrays grow through realloc_work
// to exactly node_offset + nnode when prov_len is smaller. The mesh as the
// state describes it: m_mixed_types (entries by m_elem_conn_offset), a grid
// (cells by m_cell_origin, grid dim1, dim2, ndim), else one element type of
// m_elemcoms entries. An empty sub-volume costs O(1).
// Returns 0, or 255 after a message (growth failed, node outside the mesh).
int count_in_subvolume(ConversionState& st, int32_t leaf,
                       int32_t& nelem, int32_t& nnode, int32_t& nconn, int32_t& prov_len,
                       int32_t node_offset, int32_t elem_offset);

// Gathers sub-volumes first_j … last_j - 1 (0-based) with the same result as
// calling count_in_subvolume for each in ascending order with the running
// offsets and st.partition.prov_len, storing its three counts in m_elems_per_subvolume,
// m_nodes_per_subvolume and m_conns_per_subvolume[j] and advancing
// node_offset and elem_offset: the same slices, capacity, messages and
// result. Large ranges are gathered in parallel (each task with its own node
// flags, m_nodeflag stays untouched), the arrays growing once.
int gather_subvolumes(ConversionState& st, int32_t first_j,
                      int32_t last_j, int32_t& node_offset, int32_t& elem_offset);

// Resizes m_subvolume_nodes and m_subvolume_trans to exactly `length`
// entries, keeping their contents. Growing keeps a hidden geometric reserve
// (many small growths stay linear); a call that shrinks or keeps the length
// releases it. Returns 0, or 255 after its message.
int realloc_work(ConversionState& st, int32_t length);

// The global-to-local table of one sub-volume, for code that wants one (the
// writers search the sorted slice instead):
// m_nodes_trans[m_subvolume_nodes[node_offset+i]] = m_subvolume_trans[node_offset+i]
// for i < nnode, in parallel. Returns 0, or 255 after a message when the
// slice lies outside the gathered arrays.
int set_node_in_subvolume(ConversionState& st, int32_t nnode, int32_t node_offset);
