#pragma once
#include <cstdint>

#include "state/conversion_state.h"
#include "state/filter_param.h"

// Gathers the sub-volume of `leaf`: its element, distinct node and connection
// counts, its ascending node slice (m_subvolume_nodes / m_subvolume_trans at
// node_offset) and, for one element type, its element slice at elem_offset.
// Returns 0, or 255 when the node arrays can not grow.
int count_in_subvolume(ConversionState& st, const FilterParam& param, int32_t leaf,
                       int32_t& nelem, int32_t& nnode, int32_t& nconn, int32_t& prov_len,
                       int32_t node_offset, int32_t elem_offset);

// Resizes m_subvolume_nodes and m_subvolume_trans to `length`, keeping contents.
int realloc_work(ConversionState& st, int32_t length);

// m_nodes_trans[m_subvolume_nodes[node_offset+i]] = m_subvolume_trans[node_offset+i].
int set_node_in_subvolume(ConversionState& st, int32_t nnode, int32_t node_offset);
