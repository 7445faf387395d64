#pragma once
// The last steps of reading the values of a step, shared by the UCD readers.
#include <cstdint>

#include "state/conversion_state.h"

// Node value of every element kind: the mean of its elements' values
// (element e, kind k at elem_values[e * m_nelemkinds + k]) over the node's
// list in m_elem_in_node, in list order, null values left out where the kind
// has a null flag; a node without counted values gets the null data. Writes
// kinds m_nnodekinds.. of m_values. Returns the first node whose list does not
// match the mesh (its values are left alone), or m_nnodes.
int32_t average_onto_nodes(ConversionState& st, const float* elem_values);

// The step's minimum and maximum of every kind into m_value_min/_max at
// slot + k, as one pass over the nodes with strict comparisons from node 0
// on gives them (NaN and, with a null flag, null values left out, the range
// of a kind without null flag starting at node 0's value), and the kinds'
// null settings into mt_nulldata / mt_nullflag.
void record_ranges(ConversionState& st, int64_t slot);
