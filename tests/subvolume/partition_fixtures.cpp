/*
 * Builds small conversion states for the partition tests, runs the gathering in two ways and
 * computes the expected results by plain, slow loops. A test adds nodes and elements, makes the
 * tree, allocates for distribution, distributes, allocates for gathering and then gathers. The
 * order matters because each allocation takes its sizes from what earlier steps stored in the
 * state. Results are copied into plain records, so runs can be compared after the state has been
 * changed or restored.
 */
#include "subvolume/partition_fixtures.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "subvolume/gathering.h"
#include "subvolume/octree.h"

namespace ptest {

// If the tree is refused, the fatal assertion leaves this function with m_nvolumes unset, but the
// calling code continues.
void make_tree(ConversionState& st, int n_layer, const float lo[3], const float hi[3]) {
  ASSERT_EQ(create_tree_struct(n_layer, lo, hi, st.partition.m_ntree_nodes, st.partition.m_tree), 0);
  // The leaves are the last m_nvolumes nodes of the tree, so the first leaf is m_ntree_nodes -
  // m_nvolumes: at depth 2 that is 73 - 64 = 9. The functions below rely on this pair of values.
  st.partition.m_nvolumes = static_cast<int32_t>(tree_leaf_count(n_layer));
}

void make_tree(ConversionState& st, int n_layer, float lo, float hi) {
  const float a[3] = {lo, lo, lo};
  const float b[3] = {hi, hi, hi};
  make_tree(st, n_layer, a, b);
}

// Returns the new node's number counted from 1, ready for use in connections. Its coordinates
// start at 3 (number - 1).
int32_t add_node(ConversionState& st, float x, float y, float z) {
  st.mesh.m_coords.insert(st.mesh.m_coords.end(), {x, y, z});
  return ++st.mesh.m_nnodes;
}

// The length of nodes is not checked against the type. It has to agree, since readers of a mixed
// mesh step through the connections by the type's node count, and one wrong length would shift
// each later element.
void add_element(ConversionState& st, int8_t type, const std::vector<int32_t>& nodes) {
  st.mesh.m_elemtypes.push_back(type);
  st.mesh.m_connections.insert(st.mesh.m_connections.end(), nodes.begin(), nodes.end());
  st.mesh.m_connectsize = static_cast<int32_t>(st.mesh.m_connections.size());
  ++st.mesh.m_nelements;
}

// Needs the finished mesh and the tree, as the sizes come from the node, element and leaf counts.
void allocate_for_distribution(ConversionState& st) {
  st.partition.m_node_octree.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  st.partition.m_octree.assign(static_cast<size_t>(st.mesh.m_nelements), 0);
  st.partition.m_elems_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  st.mesh.m_cell_origin.assign(static_cast<size_t>(std::max(st.mesh.m_nelements, 0)), 0);
}

// Call after distribution, which fills the element counts summed here. A negative prov_len means
// starting with one entry per node; that can be too little, because a node shared by several
// sub-volumes is stored once for each.
void allocate_for_gathering(ConversionState& st, int32_t prov_len) {
  int32_t total = 0;
  for (const int32_t n : st.partition.m_elems_per_subvolume) total += n;
  st.partition.m_conns_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  st.partition.m_nodes_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  st.partition.prov_len = prov_len < 0 ? st.mesh.m_nnodes : prov_len;
  st.partition.m_subvolume_nodes.assign(static_cast<size_t>(st.partition.prov_len), 0);
  st.partition.m_subvolume_trans.assign(static_cast<size_t>(st.partition.prov_len), 0);
  st.partition.prov_len_e = total;
  // For mixed types the array is left as it is, so a test that wants element lists has to size it
  // after this call.
  if (!st.mesh.m_mixed_types) st.partition.m_subvolume_elems.assign(static_cast<size_t>(total), 0);
  st.partition.m_nodes_trans.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  st.partition.m_nodeflag.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
}

// The totals are passed in because they are running offsets of the gathering loop and not fields
// read from the state.
Gathered snapshot(const ConversionState& st, int result, int32_t node_total, int32_t elem_total) {
  Gathered g;
  g.result = result;
  g.elems_per = st.partition.m_elems_per_subvolume;
  g.nodes_per = st.partition.m_nodes_per_subvolume;
  g.conns_per = st.partition.m_conns_per_subvolume;
  g.nodes = st.partition.m_subvolume_nodes;
  g.trans = st.partition.m_subvolume_trans;
  g.elems = st.partition.m_subvolume_elems;
  g.prov_len = st.partition.prov_len;
  g.node_total = node_total;
  g.elem_total = elem_total;
  return g;
}

// Gathers leaf by leaf, each slice starting where the previous one ended. Two sub-volumes of 8
// nodes get the offsets 0 and 8 and a total of 16.
Gathered gather_sequentially(ConversionState& st) {
  const int32_t first_leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
  int32_t node_offset = 0;
  int32_t elem_offset = 0;
  for (int32_t j = 0; j < st.partition.m_nvolumes; ++j) {
    int32_t nelem = 0, nnode = 0, nconn = 0;
    const int r = count_in_subvolume(st, first_leaf + j, nelem, nnode, nconn, st.partition.prov_len,
                                     node_offset, elem_offset);
    // The offsets do not yet include the failing sub-volume, so the totals tell how much was
    // completed before it.
    if (r != 0) return snapshot(st, r, node_offset, elem_offset);
    st.partition.m_elems_per_subvolume[static_cast<size_t>(j)] = nelem;
    st.partition.m_nodes_per_subvolume[static_cast<size_t>(j)] = nnode;
    st.partition.m_conns_per_subvolume[static_cast<size_t>(j)] = nconn;
    node_offset += nnode;
    elem_offset += nelem;
  }
  return snapshot(st, 0, node_offset, elem_offset);
}

// Nothing here stores the counts per sub-volume; gather_subvolumes has to do that itself for the
// snapshot to equal the sequential one.
Gathered gather_in_one_call(ConversionState& st) {
  int32_t node_offset = 0;
  int32_t elem_offset = 0;
  const int r = gather_subvolumes(st, 0, st.partition.m_nvolumes, node_offset, elem_offset);
  return snapshot(st, r, node_offset, elem_offset);
}

namespace {

// Here n counts from 0. At depth 0 or below the root is the only leaf, so no search is needed.
int32_t locate_node(const ConversionState& st, const FilterParam& param, int32_t n) {
  if (param.n_layer <= 0) return 0;
  return locate_leaf(st.partition.m_tree, param.n_layer, &st.mesh.m_coords[static_cast<size_t>(3 * n)]);
}

}  // namespace

// Gives each element the leaf of its first node, counting in the first pass and filling the lists
// in the second. Elements are visited in rising order, so each list is sorted.
Distributed reference_distribution(const ConversionState& st, const FilterParam& param) {
  Distributed d;
  d.octree.assign(static_cast<size_t>(st.mesh.m_nelements), 0);
  d.node_octree.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  d.elems_per.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
  const int32_t first_leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
  const bool mixed = st.mesh.m_mixed_types;
  const auto leaf_of_element = [&](int64_t offset) {
    const int32_t n = st.mesh.m_connections[static_cast<size_t>(offset)] - 1;
    if (mixed) d.node_octree[static_cast<size_t>(n)] = 0;
    // Zero can mean "not located yet" because below the root leaf numbers start at 1 or higher.
    // Mixed meshes reset the entry first and so locate the node each time, with the same result.
    if (d.node_octree[static_cast<size_t>(n)] == 0 && param.n_layer > 0) {
      d.node_octree[static_cast<size_t>(n)] = locate_node(st, param, n);
    }
    return d.node_octree[static_cast<size_t>(n)];
  };
  for (int pass = 0; pass < 2; ++pass) {
    int64_t offset = 0;
    for (int32_t e = 0; e < st.mesh.m_nelements; ++e) {
      // A fixed stride gives the start directly, in 64 bits so that the product cannot overflow.
      // Mixed types need the running offset, which moves on only after the element's leaf has been
      // read.
      const int32_t leaf = leaf_of_element(mixed ? offset : int64_t{e} * st.mesh.m_elemcoms);
      if (mixed) offset += st.run.m_elemnodes_table[static_cast<size_t>(st.mesh.m_elemtypes[static_cast<size_t>(e)])];
      if (pass == 0) {
        d.octree[static_cast<size_t>(e)] = leaf;
        // Per-leaf arrays are indexed from the first leaf: at depth 2, leaf 12 is entry 12 - 9 =
        // 3.
        ++d.elems_per[static_cast<size_t>(leaf - first_leaf)];
      } else {
        d.lists[static_cast<size_t>(leaf - first_leaf)].push_back(e);
      }
    }
    if (pass == 0) d.lists.resize(static_cast<size_t>(st.partition.m_nvolumes));
  }
  return d;
}

// Copies the elements out of the view, so the result no longer depends on the state's storage.
std::vector<int32_t> list_of(const ConversionState& st, size_t j) {
  const std::span<const int32_t> list = st.partition.m_subvolume_elem_lists[j];
  return {list.begin(), list.end()};
}

std::vector<std::vector<int32_t>> lists_of(const ConversionState& st) {
  std::vector<std::vector<int32_t>> lists;
  for (size_t j = 0; j < st.partition.m_subvolume_elem_lists.size(); ++j) lists.push_back(list_of(st, j));
  return lists;
}

Distributed distributed_of(const ConversionState& st) {
  // The values are matched by position and must keep the order of the record's members.
  return Distributed{st.partition.m_octree, st.partition.m_node_octree, st.partition.m_elems_per_subvolume, lists_of(st)};
}

// Marks the nodes of one sub-volume, then sweeps over the whole node range to collect them, which
// yields rising node order without sorting. The state is taken by value, so the caller's arrays
// and flags remain as they were.
Gathered reference_gathering(ConversionState st) {
  const int32_t first_leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
  const bool mixed = st.mesh.m_mixed_types;
  const bool structured = st.mesh.structured();
  int32_t node_offset = 0;
  int32_t elem_offset = 0;
  for (int32_t j = 0; j < st.partition.m_nvolumes; ++j) {
    int64_t nelem = 0, nnode = 0, nconn = 0;
    // Counts a node at its first mark only, so nodes shared between elements or repeated within
    // one take a single entry.
    const auto mark = [&](int32_t g) {
      if (st.partition.m_nodeflag[static_cast<size_t>(g)] == 0) {
        st.partition.m_nodeflag[static_cast<size_t>(g)] = 1;
        ++nnode;
      }
    };
    // The connections of a mixed mesh can be reached only by adding up the node counts before
    // them, so each sub-volume walks through the full element range and picks its own. The offset
    // has to advance for skipped elements too.
    if (mixed) {
      int64_t offset = 0;
      for (int32_t e = 0; e < st.mesh.m_nelements; ++e) {
        const int32_t count = st.run.m_elemnodes_table[static_cast<size_t>(st.mesh.m_elemtypes[static_cast<size_t>(e)])];
        if (st.partition.m_octree[static_cast<size_t>(e)] == first_leaf + j) {
          ++nelem;
          for (int32_t i = 0; i < count; ++i) mark(st.mesh.m_connections[static_cast<size_t>(offset + i)] - 1);
          nconn += count;
        }
        offset += count;
      }
    } else {
      const auto& list = st.partition.m_subvolume_elem_lists[static_cast<size_t>(j)];
      std::copy(list.begin(), list.end(), st.partition.m_subvolume_elems.begin() + elem_offset);
      for (const int32_t e : list) {
        if (structured) {
          // The stored origin counts from 1. For a 3 x 3 x 3 grid and origin 14, f is 13 and the
          // corners are 13, 14, 17, 16 and, one layer of 9 nodes higher, 22, 23, 26, 25.
          const int32_t f = st.mesh.m_cell_origin[static_cast<size_t>(e)] - 1;
          const int32_t d1 = st.mesh.grid.dim1, p = st.mesh.grid.dim1 * st.mesh.grid.dim2;
          for (const int32_t c : {0, 1, d1 + 1, d1}) mark(f + c);
          if (st.mesh.grid.ndim != 2) {
            for (const int32_t c : {0, 1, d1 + 1, d1}) mark(f + p + c);
          }
        } else {
          for (int32_t i = 0; i < st.mesh.m_elemcoms; ++i) {
            mark(st.mesh.m_connections[static_cast<size_t>(int64_t{e} * st.mesh.m_elemcoms + i)] - 1);
          }
        }
      }
      // Taken from the list length, so an element listed twice counts twice here and in the
      // connection entries, though its nodes are marked once.
      nelem = static_cast<int64_t>(list.size());
      nconn = nelem * (structured ? (st.mesh.grid.ndim == 2 ? 4 : 8) : st.mesh.m_elemcoms);
    }
    // Grows to exactly the required length, never by a reserve, because prov_len is part of the
    // compared result.
    if (st.partition.prov_len < node_offset + nnode) {
      st.partition.prov_len = static_cast<int32_t>(node_offset + nnode);
      st.partition.m_subvolume_nodes.resize(static_cast<size_t>(st.partition.prov_len));
      st.partition.m_subvolume_trans.resize(static_cast<size_t>(st.partition.prov_len));
    }
    int64_t i = node_offset;
    for (int32_t g = 0; g < st.mesh.m_nnodes; ++g) {
      if (st.partition.m_nodeflag[static_cast<size_t>(g)] == 0) continue;
      // Clearing during the sweep leaves the flags at zero for the next sub-volume.
      st.partition.m_nodeflag[static_cast<size_t>(g)] = 0;
      st.partition.m_subvolume_nodes[static_cast<size_t>(i)] = g;
      // Local numbers start again at 1: with node_offset 8, entry 8 gets 1 and entry 15 gets 8.
      st.partition.m_subvolume_trans[static_cast<size_t>(i)] = static_cast<int32_t>(i - node_offset + 1);
      ++i;
    }
    st.partition.m_elems_per_subvolume[static_cast<size_t>(j)] = static_cast<int32_t>(nelem);
    st.partition.m_nodes_per_subvolume[static_cast<size_t>(j)] = static_cast<int32_t>(nnode);
    st.partition.m_conns_per_subvolume[static_cast<size_t>(j)] = static_cast<int32_t>(nconn);
    node_offset += static_cast<int32_t>(nnode);
    elem_offset += static_cast<int32_t>(nelem);
  }
  return snapshot(st, 0, node_offset, elem_offset);
}

}  // namespace ptest
