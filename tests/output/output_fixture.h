#pragma once
// Small hand-made conversion states for the writer tests: grid-shaped node
// sets, gathered sub-volume slices and the node translation that gathering
// prepares before a sub-volume is written.
#include <cstdint>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "output/names.h"

namespace outtest {

// Nodes of an nx x ny x nz grid: node g = x + nx * (y + ny * z) lies at (x, y, z).
inline void set_grid_nodes(ConversionState& st, int nx, int ny, int nz) {
  st.mesh.m_nnodes = nx * ny * nz;
  st.mesh.m_coords.clear();
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        st.mesh.m_coords.insert(st.mesh.m_coords.end(), {float(x), float(y), float(z)});
  st.partition.m_nodes_trans.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
}

// Elements given by 1-based node numbers.
inline void set_elements(ConversionState& st, const std::vector<std::vector<int32_t>>& elements,
                         const std::vector<int8_t>& types) {
  st.mesh.m_connections.clear();
  for (const auto& e : elements)
    st.mesh.m_connections.insert(st.mesh.m_connections.end(), e.begin(), e.end());
  st.mesh.m_connectsize = static_cast<int32_t>(st.mesh.m_connections.size());
  st.mesh.m_nelements = static_cast<int32_t>(elements.size());
  st.mesh.m_elemtypes = types;
}

struct SubVolume {
  std::vector<int32_t> nodes;  // ascending global indices
  std::vector<int32_t> elems;
};

// Stores the slices one after another, as gathering leaves them.
inline void set_subvolumes(ConversionState& st, const std::vector<SubVolume>& subvolumes) {
  st.partition.m_subvolume_nodes.clear();
  st.partition.m_subvolume_trans.clear();
  st.partition.m_subvolume_elems.clear();
  st.partition.m_nodes_per_subvolume.clear();
  st.partition.m_elems_per_subvolume.clear();
  for (const auto& sv : subvolumes) {
    for (size_t i = 0; i < sv.nodes.size(); ++i) {
      st.partition.m_subvolume_nodes.push_back(sv.nodes[i]);
      st.partition.m_subvolume_trans.push_back(static_cast<int32_t>(i) + 1);
    }
    st.partition.m_subvolume_elems.insert(st.partition.m_subvolume_elems.end(), sv.elems.begin(), sv.elems.end());
    st.partition.m_nodes_per_subvolume.push_back(static_cast<int32_t>(sv.nodes.size()));
    st.partition.m_elems_per_subvolume.push_back(static_cast<int32_t>(sv.elems.size()));
  }
  st.partition.m_nvolumes = static_cast<int32_t>(subvolumes.size());
}

struct Slice {
  int32_t nnode = 0, nelem = 0, node_offset = 0, elem_offset = 0;
};

inline Slice slice_of(const ConversionState& st, int j) {
  Slice s;
  for (int i = 0; i < j; ++i) {
    s.node_offset += st.partition.m_nodes_per_subvolume[i];
    s.elem_offset += st.partition.m_elems_per_subvolume[i];
  }
  s.nnode = st.partition.m_nodes_per_subvolume[j];
  s.nelem = st.partition.m_elems_per_subvolume[j];
  return s;
}

// The translation set_node_in_subvolume fills; entries of other nodes keep
// whatever an earlier sub-volume left.
inline void prepare_subvolume(ConversionState& st, const Slice& s) {
  for (int32_t i = 0; i < s.nnode; ++i) {
    st.partition.m_nodes_trans[st.partition.m_subvolume_nodes[s.node_offset + i]] =
        st.partition.m_subvolume_trans[s.node_offset + i];
  }
}

// Nodes of a 3 x 2 x 2 grid; hexahedron A on x 0..1, B on x 1..2 sharing the
// face x = 1. B is stored starting at node 2 so that its entries differ from
// A's. Sub-volume 0 holds A, 1 holds B, 2 is empty.
inline ConversionState two_hex_case() {
  ConversionState st;
  set_grid_nodes(st, 3, 2, 2);
  set_elements(st, {{1, 2, 5, 4, 7, 8, 11, 10}, {3, 6, 5, 2, 9, 12, 11, 8}}, {7, 7});
  st.mesh.m_element_type = 7;
  st.mesh.m_elemcoms = 8;
  set_subvolumes(st, {{{0, 1, 3, 4, 6, 7, 9, 10}, {0}}, {{1, 2, 4, 5, 7, 8, 10, 11}, {1}}, {}});
  return st;
}

inline FilterParam params_in(const std::string& dir) {
  FilterParam p;
  p.out_dir = dir;
  p.out_prefix = "case";
  return p;
}

// The names the writers give the outputs, as the driver keeps them in the
// run state: the prefix and the merged files the parameters say.
inline void name_outputs(ConversionState& st, const FilterParam& p) {
  st.run.m_out_prefix = p.out_prefix;
  st.run.m_out_num = p.out_num;
}

inline OutputNames names_of(const FilterParam& p) { return {p.out_dir, p.out_prefix, p.out_num}; }

}  // namespace outtest
