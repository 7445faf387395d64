// State reset and release between conversion passes, and the connection
// offsets of mixed-type meshes.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "state/conversion_state.h"

namespace {

// Calls `fn` with every array that a pass owns (all but m_volume_node_offset).
// Kept apart from the library's own list on purpose: it is the test's oracle,
// so an array dropped from the library's list shows up here.
template <typename Fn>
void for_each_pass_array(ConversionState& st, Fn&& fn) {
  // The position in this list is the number in the "array N" text of the first test below, counted
  // from 0: m_coords is array 0 and m_pname array 7. A pass array added to the state has to be
  // added here too, or what a pass leaves in it goes unnoticed.
  fn(st.m_coords); fn(st.m_ids); fn(st.m_connections); fn(st.m_elemtypes);
  fn(st.m_elementids); fn(st.m_materials); fn(st.m_cell_origin);
  fn(st.m_pname); fn(st.m_punit); fn(st.m_veclen); fn(st.m_nullflag); fn(st.m_nulldata);
  fn(st.m_values); fn(st.m_value_min); fn(st.m_value_max); fn(st.mt_nulldata);
  fn(st.mt_nullflag); fn(st.m_elem_in_node_count); fn(st.m_elem_in_node_offset);
  fn(st.m_elem_in_node); fn(st.m_elem_bands.block_element); fn(st.m_elem_bands.block_entry);
  fn(st.m_elem_bands.first_block); fn(st.m_elem_bands.last_block); fn(st.m_value_files); fn(st.m_coord_files);
  fn(st.m_tree.replaced_leaf_boxes); fn(st.m_node_octree); fn(st.m_octree); fn(st.m_subvolume_elem_lists);
  fn(st.m_elems_per_subvolume); fn(st.m_nodes_per_subvolume); fn(st.m_conns_per_subvolume);
  fn(st.m_subvolume_nodes); fn(st.m_subvolume_trans); fn(st.m_subvolume_elems);
  fn(st.m_nodes_trans); fn(st.m_nodeflag); fn(st.m_vol_first); fn(st.m_vol_last);
  fn(st.m_subvolume_coord); fn(st.m_subvolume_connect); fn(st.m_subvolume_values);
  fn(st.m_elem_conn_offset);
}

// A state in the middle of a pass: every array allocated, every count set.
ConversionState busy_state() {
  ConversionState st;
  // Three entries give both size and capacity something to lose. With empty arrays the later
  // checks would pass without any work being done.
  for_each_pass_array(st, [](auto& v) { v.resize(3); });
  // Set apart from the list above because its contents have to outlive the pass.
  st.m_volume_node_offset = {4, 5};
  st.m_tree.nodes = 9, st.m_tree.depth = 1;
  st.m_nnodes = 10; st.m_nelements = 2; st.m_elemcoms = 4;
  st.m_nnodecomponents = 1; st.m_nnodekinds = 3; st.m_nelemcomponents = 1; st.m_nelemkinds = 1;
  st.m_ncomponents = 2; st.m_nkinds = 4; st.m_desctype = 1; st.m_datatype = 2; st.m_headfoot = 1;
  // 5000000000 is above 2^32 = 4294967296, so the file size needs more than 32 bits.
  st.m_filesize = 5000000000; st.m_step_no = 7; st.m_step_time = 1.5f; st.m_ntree_nodes = 9;
  // Kept across passes.
  st.m_connectsize = 8; st.m_element_type = 4; st.m_types[4] = 2; st.m_types[7] = 1;
  st.m_multi_element = 1; st.m_title[0] = 'T'; st.m_min[0] = -1.0f; st.m_max[2] = 2.0f;
  st.m_nsteps = 3; st.m_nvolumes = 8; st.prov_len = 11; st.prov_len_e = 12; st.m_last_step_read = 2;
  st.m_ucdbin = 1; st.m_ucd_ascii_mode = 2; st.m_block_no = 1; st.m_nblocks = 2;
  // A fresh state uses kUcdNodeCount, so a reset that put the default table back would show.
  st.m_elemnodes_table = kVtkNodeCount;
  return st;
}

TEST(ConversionState, ReleaseThenResetEmptiesThePassAndKeepsTheRun) {
  ConversionState st = busy_state();
  EXPECT_EQ(state_release(st), 0);
  state_reset(st);

  int arrays = 0;
  for_each_pass_array(st, [&arrays](auto& v) {
    EXPECT_TRUE(v.empty()) << "array " << arrays;
    // clear() empties a vector but keeps its memory; a capacity of 0 shows that the memory was
    // given back.
    EXPECT_EQ(v.capacity(), 0u) << "array " << arrays;
    ++arrays;
  });
  EXPECT_EQ(st.m_nnodes, 0); EXPECT_EQ(st.m_nelements, 0); EXPECT_EQ(st.m_elemcoms, 0);
  EXPECT_EQ(st.m_nnodecomponents, 0); EXPECT_EQ(st.m_nnodekinds, 0);
  EXPECT_EQ(st.m_nelemcomponents, 0); EXPECT_EQ(st.m_nelemkinds, 0);
  EXPECT_EQ(st.m_ncomponents, 0); EXPECT_EQ(st.m_nkinds, 0);
  EXPECT_EQ(st.m_desctype, 0); EXPECT_EQ(st.m_datatype, 0); EXPECT_EQ(st.m_headfoot, 0);
  EXPECT_EQ(st.m_filesize, 0); EXPECT_EQ(st.m_step_no, 0); EXPECT_EQ(st.m_step_time, 0.0f);
  EXPECT_EQ(st.m_ntree_nodes, 0);
  EXPECT_EQ(st.m_tree.size(), 0u);

  EXPECT_EQ(st.m_volume_node_offset, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(st.m_connectsize, 8); EXPECT_EQ(st.m_element_type, 4);
  EXPECT_EQ(st.m_types[4], 2); EXPECT_EQ(st.m_types[7], 1);
  EXPECT_EQ(st.m_multi_element, 1); EXPECT_EQ(st.m_title[0], 'T');
  EXPECT_EQ(st.m_min[0], -1.0f); EXPECT_EQ(st.m_max[2], 2.0f);
  EXPECT_EQ(st.m_nsteps, 3); EXPECT_EQ(st.m_nvolumes, 8);
  EXPECT_EQ(st.prov_len, 11); EXPECT_EQ(st.prov_len_e, 12); EXPECT_EQ(st.m_last_step_read, 2);
  EXPECT_EQ(st.m_ucdbin, 1); EXPECT_EQ(st.m_ucd_ascii_mode, 2);
  EXPECT_EQ(st.m_block_no, 1); EXPECT_EQ(st.m_nblocks, 2);
  // Compared by address: the state refers to the shared table and holds no copy of it.
  EXPECT_EQ(st.m_elemnodes_table.data(), kVtkNodeCount.data());

  // A second release finds nothing left to free.
  EXPECT_EQ(state_release(st), 0);
  state_reset(st);
  EXPECT_EQ(st.m_volume_node_offset.size(), 2u);
}

TEST(ConversionState, ResetAloneAlsoEmptiesEveryArray) {
  ConversionState st = busy_state();
  state_reset(st);
  // Capacity is not checked here: without state_release, the reset has to empty the arrays but may
  // keep their memory.
  for_each_pass_array(st, [](auto& v) { EXPECT_TRUE(v.empty()); });
  EXPECT_EQ(st.m_types[4], 2);
}

TEST(ConversionState, ReleaseOnAFreshStateDoesNothing) {
  ConversionState st;
  EXPECT_EQ(state_release(st), 0);
  EXPECT_EQ(st.m_elemnodes_table.data(), kUcdNodeCount.data());
  EXPECT_EQ(st.numpe, 1);
  EXPECT_EQ(st.mype, 0);
}

struct OffsetCase {
  const char* what;
  std::vector<int8_t> types;
  int32_t connectsize;
  bool ok;
  std::vector<int32_t> offsets;
};

TEST(ConversionState, ElementConnectionOffsets) {
  // Offsets are running sums of the node counts, and the total must equal connectsize. Types 7, 4,
  // 6 have 8, 4 and 6 nodes: offsets 0, 8, 12, and 12 + 6 = 18. Types 14 and 11 have 20 and 10,
  // together 30. Two tetrahedra need 8 entries, so 9 leaves one over; two hexahedra need 16, so 15
  // is one short.
  const OffsetCase cases[] = {
      {"hexahedron, tetrahedron, prism", {7, 4, 6}, 18, true, {0, 8, 12}},
      {"quadratic types", {14, 11}, 30, true, {0, 20}},
      {"entries left over", {4, 4}, 9, false, {}},
      {"entries missing", {7, 7}, 15, false, {}},
      {"no elements", {}, 0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionState st;
    st.m_nelements = static_cast<int32_t>(c.types.size());
    st.m_elemtypes = c.types;
    st.m_connectsize = c.connectsize;
    EXPECT_EQ(build_elem_conn_offset(st), c.ok);
    // After a refusal the contents of the offset array are left open.
    if (c.ok) {
      EXPECT_EQ(st.m_elem_conn_offset, c.offsets);
    }
  }
}

TEST(ConversionState, OffsetsRefuseMissingTypes) {
  ConversionState st;
  st.m_nelements = 3;
  st.m_elemtypes = {7, 7};  // one type short of the element count
  // 24 is the right total for three elements of 8 nodes, so the refusal can come only from the
  // short type array.
  st.m_connectsize = 24;
  EXPECT_FALSE(build_elem_conn_offset(st));
}

TEST(ConversionState, UnknownTypesCountNoNodes) {
  ConversionState st;
  EXPECT_EQ(element_node_count(st, 7), 8);
  EXPECT_EQ(element_node_count(st, 15), 0);
  // A negative type has to be caught before it is used as an index into the table.
  EXPECT_EQ(element_node_count(st, -1), 0);
  // A type number has a meaning only together with the table set in the state, so the lookup must
  // go through the state's table.
  st.m_elemnodes_table = kVtkNodeCount;
  EXPECT_EQ(element_node_count(st, 12), 8);
  EXPECT_EQ(element_node_count(st, 19), 20);
}

}  // namespace
