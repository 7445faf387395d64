#pragma once
// The model of one conversion: mesh, value components, the current step's
// values, per-step ranges and the sub-volume model. Readers fill it, the
// partitioner and the writers read it. "Not allocated" is an empty vector.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "state/element_types.h"
#include "state/grid.h"
#include "state/octree.h"

// The element lists of the sub-volumes, all in one array: list j holds the
// elements elems[first[j]] .. elems[first[j + 1] - 1]. Millions of
// sub-volumes at large n_layer would otherwise be millions of small
// allocations. No lists: both arrays empty.
struct ElementLists {
  std::vector<int64_t> first;  // one entry more than there are lists
  std::vector<int32_t> elems;

  size_t size() const { return first.empty() ? 0 : first.size() - 1; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return first.capacity() + elems.capacity(); }
  std::span<const int32_t> operator[](size_t j) const {
    return {elems.data() + first[j], static_cast<size_t>(first[j + 1] - first[j])};
  }
  std::span<int32_t> operator[](size_t j) {
    return {elems.data() + first[j], static_cast<size_t>(first[j + 1] - first[j])};
  }
  // `n` empty lists.
  void resize(size_t n) {
    first.assign(n + 1, 0);
    elems.clear();
  }
  bool operator==(const ElementLists&) const = default;
};

// Gives the memory of the lists back.
inline void free_array(ElementLists& lists) {
  std::vector<int64_t>().swap(lists.first);
  std::vector<int32_t>().swap(lists.elems);
}

// Where the connection entries of every range of nodes lie, so that element
// values can reach the nodes by walking the elements instead of per-node
// element lists: range r holds the nodes [r << node_shift, (r + 1) <<
// node_shift), and all its entries lie in the element blocks first_block[r]
// .. last_block[r] (none when first > last). Block b starts at element
// block_element[b] and connection entry block_entry[b]; both arrays end with
// the element count and the end of the entries. Not built: all empty.
// uniform_nodes: the node count of every element when all have one type,
// else 0. used: the walk's count of values per node and kind, kept for the
// next step.
struct ElementBands {
  int32_t node_shift = 0;
  int32_t uniform_nodes = 0;
  std::vector<int64_t> block_element, block_entry;
  std::vector<int32_t> first_block, last_block;
  std::vector<int32_t> used;

  bool built() const { return !block_entry.empty(); }
};

// Gives the memory of the bands back (a moved-in empty value frees it).
inline void free_array(ElementBands& bands) { bands = ElementBands{}; }

using ComponentName = std::array<char, 16>;  // blank padded, no terminating zero

// What the reader of a pass fills: the mesh's counts, its nodes and
// elements, the title of its file and the domain box (which the driver
// settles for structured grids), or the description of a grid.
struct MeshModel {
  int32_t m_nnodes = 0;
  int32_t m_nelements = 0;
  int32_t m_connectsize = 0;
  int8_t m_element_type = 0;
  int32_t m_elemcoms = 0;
  int32_t m_desctype = 0;
  int32_t m_datatype = 0;
  int8_t m_headfoot = 0;
  int64_t m_filesize = 0;  // 64-bit: geometry files may exceed 2 GiB
  std::array<char, 70> m_title{};
  float m_min[3] = {0.0f, 0.0f, 0.0f};
  float m_max[3] = {0.0f, 0.0f, 0.0f};

  std::vector<float> m_coords;         // 3 per node
  std::vector<int32_t> m_ids;          // node ids as read
  std::vector<int32_t> m_connections;  // 1-based node numbers, element after element
  std::vector<int8_t> m_elemtypes;
  std::vector<int32_t> m_elementids;
  std::vector<int32_t> m_materials;
  std::vector<int32_t> m_cell_origin;  // structured grids: 1-based first node of each cell
  // Start of each element's entries in m_connections, for meshes of several
  // element types (prefix sums of the node counts), so that a sub-volume's
  // elements can be visited without walking the whole mesh.
  std::vector<int32_t> m_elem_conn_offset;
  // The mesh holds elements of several types: every element's type is
  // looked up, its entries found by m_elem_conn_offset.
  bool m_mixed_types = false;
  // Structured grids: what their reader says of them; ndim 0 for meshes of
  // explicit elements.
  GridDescription grid;

  bool structured() const { return grid.ndim != 0; }
};

// What the reader says of the values: node components first, element
// components after them.
struct ComponentModel {
  int32_t m_nnodecomponents = 0;
  int32_t m_nnodekinds = 0;
  int32_t m_nelemcomponents = 0;
  int32_t m_nelemkinds = 0;
  int32_t m_ncomponents = 0;
  int32_t m_nkinds = 0;
  std::vector<ComponentName> m_pname;
  std::vector<ComponentName> m_punit;
  std::vector<int32_t> m_veclen;
  std::vector<int32_t> m_nullflag;  // per kind
  std::vector<float> m_nulldata;    // per kind
};

// The step being converted: its values on the nodes, and the ways from the
// elements to the nodes that turn element values into node values, kept
// from one step to the next.
struct StepValues {
  int32_t m_step_no = 0;
  float m_step_time = 0.0f;
  int32_t m_last_step_read = 0;
  std::vector<float> m_values;  // m_nnodes * m_nkinds, node after node
  std::vector<int32_t> m_elem_in_node_count;
  std::vector<int32_t> m_elem_in_node_offset;
  std::vector<int32_t> m_elem_in_node;
  ElementBands m_elem_bands;  // in place of the three lists above where it fits
};

// The value range of every step and kind of the pass, for the index.
struct StepRanges {
  std::vector<float> m_value_min;
  std::vector<float> m_value_max;
  std::vector<float> mt_nulldata;
  std::vector<int32_t> mt_nullflag;
};

// The division of the domain, built by the driver: the octree, the
// distribution of the elements over its leaves and the gathering of every
// sub-volume.
struct Partition {
  int32_t m_nvolumes = 0;
  int32_t m_ntree_nodes = 0;
  int32_t prov_len = 0;
  int32_t prov_len_e = 0;
  Octree m_tree;
  std::vector<int32_t> m_node_octree;
  std::vector<int32_t> m_octree;
  ElementLists m_subvolume_elem_lists;
  std::vector<int32_t> m_elems_per_subvolume;
  std::vector<int32_t> m_nodes_per_subvolume;
  std::vector<int32_t> m_conns_per_subvolume;
  std::vector<int32_t> m_subvolume_nodes;
  std::vector<int32_t> m_subvolume_trans;
  std::vector<int32_t> m_subvolume_elems;
  std::vector<int32_t> m_nodes_trans;
  std::vector<int8_t> m_nodeflag;
  std::vector<int32_t> m_vol_first;
  std::vector<int32_t> m_vol_last;
  std::vector<float> m_subvolume_coord;
  std::vector<int32_t> m_subvolume_connect;
  std::vector<float> m_subvolume_values;
};

// What outlives a pass: the element types of a run converted one type per
// pass, the step count, the grid blocks of a multi-block run and the node
// counts their sub-volumes hold so far, the node-count table of the input's
// element types, and what the run makes of the parameters as it goes.
struct RunScope {
  std::array<int32_t, 16> m_types{};
  int8_t m_multi_element = 0;
  int32_t m_nsteps = 0;
  int32_t m_block_no = 0;
  int32_t m_nblocks = 0;
  std::vector<int32_t> m_volume_node_offset;
  ElementNodeTable m_elemnodes_table{kUcdNodeCount};
  // The parameters as the run goes (the parameter record keeps what the
  // file said): the octree depth (n_layer, or derived from element_average
  // by every pass, once for all blocks of a multi-block run), the merged
  // files (file_number, whose 0 becomes the first pass's sub-volume count),
  // the output prefix of the pass ("%02d-" and out_prefix for the pass of
  // one element type) and nodesearch (set by a reader that finds node ids
  // out of order, cleared once they are renumbered).
  int32_t m_n_layer = 0;
  int32_t m_out_num = 0;
  std::string m_out_prefix;
  int8_t m_nodesearch = 0;
};

// One conversion, grouped by owner and lifetime. A pass starts and ends with
// fresh mesh, component, step, range and partition groups; the run group
// lives from the start of the run to its end.
struct ConversionState {
  MeshModel mesh;
  ComponentModel components;
  StepValues step;
  StepRanges ranges;
  Partition partition;
  RunScope run;
};

// The start of a pass: fresh pass groups (the run group stays).
void state_reset(ConversionState& st);

// The end of a pass: every pass array freed. Returns 0.
int state_release(ConversionState& st);

// Nodes of element e of a state's mesh, from its type byte.
inline int32_t element_node_count(const ConversionState& st, int8_t type) {
  const auto t = static_cast<size_t>(static_cast<uint8_t>(type));
  return t < st.run.m_elemnodes_table.size() ? st.run.m_elemnodes_table[t] : 0;
}

// Room in the per-step tables (m_value_min, m_value_max, mt_nulldata,
// mt_nullflag) for the steps up to step index `step_index` (0 for
// start_step), the entries of earlier steps kept. The tables grow as steps
// are read, so that a step range far beyond the step files costs nothing
// before its first missing step. False after "can not allocate memory(...)".
bool grow_step_tables(ConversionState& st, int64_t step_index);

// Fills m_elem_conn_offset with the start of every element's entries in
// m_connections (prefix sums of the node counts of the element types).
// Returns false when the entries of the types do not add up to m_connectsize.
bool build_elem_conn_offset(ConversionState& st);
