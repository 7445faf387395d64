#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "state/conversion_state.h"

// Turns the node ids in m_connections into 1-based node positions (the lowest
// position of an id). Returns 0, or 255 after its message (also when an id
// matches no node; m_connections then keeps the ids). Messages begin with
// `source`, the file the mesh was read from.
int connect_sort(ConversionState& st, const std::string& source = {});

// Builds the node-to-element lists m_elem_in_node_count / _offset / m_elem_in_node.
// Every connection entry must name a node 1..mesh.m_nnodes. Returns 0, or 255
// after its message (beginning with `source`, as connect_sort's).
int set_element_in_node(ConversionState& st, const std::string& source = {});

// Prepares the element-to-node averaging of the steps: where the elements
// of every range of nodes lie close together in the element order (as in
// most numbered meshes) it builds m_elem_bands and leaves the node lists
// empty, else it builds the lists (set_element_in_node). Checks the entries
// as set_element_in_node does, with its messages. Returns 0, or 255.
int set_element_bands(ConversionState& st, const std::string& source = {});

// Consecutive node ranges of m_elem_bands in groups that read about equal
// entries: group g holds the ranges first_range[g] .. first_range[g + 1] - 1
// and walks the blocks first_block[g] .. last_block[g] that hold all their
// entries; longest: the entries the longest walk reads.
struct BandGroups {
  std::vector<int32_t> first_range;  // one more than there are groups
  std::vector<int32_t> first_block, last_block;
  int64_t longest = 0;
};

// At most `tasks` groups (at least one), the largest as small as it can be.
BandGroups group_bands(const ElementBands& bands, int64_t tasks);

// Checks that every entry of m_connections names a node 1..mesh.m_nnodes (for
// meshes whose ids were 1..n, where connect_sort does not run). Returns 0, or
// 255 after one message naming `source` (the input file).
int check_connection_range(const ConversionState& st, const std::string& source);
