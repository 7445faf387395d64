#pragma once
#include <string>

#include "state/conversion_state.h"

// Turns the node ids in m_connections into 1-based node positions (the lowest
// position of an id). Returns 0, or 255 after its message (also when an id
// matches no node; m_connections then keeps the ids). Messages begin with
// `source`, the file the mesh was read from.
int connect_sort(ConversionState& st, const std::string& source = {});

// Builds the node-to-element lists m_elem_in_node_count / _offset / m_elem_in_node.
// Every connection entry must name a node 1..m_nnodes. Returns 0, or 255
// after its message (beginning with `source`, as connect_sort's).
int set_element_in_node(ConversionState& st, const std::string& source = {});

// Checks that every entry of m_connections names a node 1..m_nnodes (for
// meshes whose ids were 1..n, where connect_sort does not run). Returns 0, or
// 255 after one message naming `source` (the input file).
int check_connection_range(const ConversionState& st, const std::string& source);
