// State reset and release between conversion passes, and the connection
// offsets of mixed-type meshes.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "state/conversion_state.h"

namespace {

// A state in the middle of a pass: arrays of every group allocated, counts
// set, and a run group worth keeping.
ConversionState busy_state() {
  ConversionState st;
  st.mesh.m_nnodes = 10;
  st.mesh.m_coords.resize(30);
  st.mesh.m_title[0] = 'T';
  st.mesh.m_min[0] = -1.0f;
  st.components.m_nkinds = 4;
  st.components.m_pname.resize(2);
  st.step.m_step_no = 7;
  st.step.m_values.resize(40);
  st.step.m_elem_bands.block_entry.resize(3);
  st.ranges.m_value_min.resize(12);
  st.partition.m_nvolumes = 8;
  st.partition.m_tree.nodes = 9;
  st.partition.m_subvolume_nodes.resize(11);
  // The run group gets values it is later compared with one by one, so a reset that went too far
  // would show as a lost value. The table is switched to kVtkNodeCount because a new state starts
  // with kUcdNodeCount; keeping the default here would hide a reset of it.
  st.run.m_types[4] = 2;
  st.run.m_multi_element = 1;
  st.run.m_nsteps = 3;
  st.run.m_block_no = 1;
  st.run.m_nblocks = 2;
  st.run.m_volume_node_offset = {4, 5};
  st.run.m_elemnodes_table = kVtkNodeCount;
  return st;
}

// Every group of a pass is what a new state holds: the same counts, and
// arrays that hold no memory.
void expect_fresh_pass(const ConversionState& st) {
  const ConversionState fresh;
  EXPECT_EQ(st.mesh.m_nnodes, 0);
  // Capacity is checked instead of size because clear() empties a vector but keeps its memory, and
  // the pass has to give that memory back.
  EXPECT_EQ(st.mesh.m_coords.capacity(), 0u);
  EXPECT_EQ(st.mesh.m_title, fresh.mesh.m_title);
  EXPECT_EQ(st.mesh.m_min[0], 0.0f);
  EXPECT_EQ(st.components.m_nkinds, 0);
  EXPECT_EQ(st.components.m_pname.capacity(), 0u);
  EXPECT_EQ(st.step.m_step_no, 0);
  EXPECT_EQ(st.step.m_values.capacity(), 0u);
  EXPECT_FALSE(st.step.m_elem_bands.built());
  EXPECT_EQ(st.ranges.m_value_min.capacity(), 0u);
  EXPECT_EQ(st.partition.m_nvolumes, 0);
  EXPECT_EQ(st.partition.m_tree.size(), 0u);
  EXPECT_EQ(st.partition.m_subvolume_nodes.capacity(), 0u);
}

// The expected values repeat those set in busy_state, so the two must be changed together. The
// node count table is compared by address: it has to refer to the same table as before, not to one
// with equal contents.
void expect_run_kept(const ConversionState& st) {
  EXPECT_EQ(st.run.m_types[4], 2);
  EXPECT_EQ(st.run.m_multi_element, 1);
  EXPECT_EQ(st.run.m_nsteps, 3);
  EXPECT_EQ(st.run.m_block_no, 1);
  EXPECT_EQ(st.run.m_nblocks, 2);
  EXPECT_EQ(st.run.m_volume_node_offset, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(st.run.m_elemnodes_table.data(), kVtkNodeCount.data());
}

TEST(ConversionState, ReleaseThenResetEmptiesThePassAndKeepsTheRun) {
  ConversionState st = busy_state();
  EXPECT_EQ(state_release(st), 0);
  state_reset(st);
  expect_fresh_pass(st);
  expect_run_kept(st);

  // A second release finds nothing left to free.
  EXPECT_EQ(state_release(st), 0);
  state_reset(st);
  expect_run_kept(st);
}

// Without state_release before it, state_reset alone has to leave the arrays with no capacity.
TEST(ConversionState, ResetAloneAlsoEmptiesEveryArray) {
  ConversionState st = busy_state();
  state_reset(st);
  expect_fresh_pass(st);
  expect_run_kept(st);
}

TEST(ConversionState, ReleaseOnAFreshStateDoesNothing) {
  ConversionState st;
  EXPECT_EQ(state_release(st), 0);
  EXPECT_EQ(st.run.m_elemnodes_table.data(), kUcdNodeCount.data());
}

// One mesh given as its element types and the total of its connection entries. The offsets are
// compared just when ok is true, so the failing rows leave them empty.
struct OffsetCase {
  const char* what;
  std::vector<int8_t> types;
  int32_t connectsize;
  bool ok;
  std::vector<int32_t> offsets;
};

TEST(ConversionState, ElementConnectionOffsets) {
  // Each offset is the sum of the node counts before it, and the total has to equal connectsize.
  // Types 7, 4 and 6 have 8, 4 and 6 nodes: offsets 0, 8, 12 and a total of 18. Two tetrahedra
  // need 8 entries, so 9 is refused.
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
    st.mesh.m_nelements = static_cast<int32_t>(c.types.size());
    st.mesh.m_elemtypes = c.types;
    st.mesh.m_connectsize = c.connectsize;
    EXPECT_EQ(build_elem_conn_offset(st), c.ok);
    if (c.ok) {
      EXPECT_EQ(st.mesh.m_elem_conn_offset, c.offsets);
    }
  }
}

TEST(ConversionState, OffsetsRefuseMissingTypes) {
  ConversionState st;
  st.mesh.m_nelements = 3;
  st.mesh.m_elemtypes = {7, 7};  // one type short of the element count
  // 24 entries would fit three hexahedra of 8 nodes, but the third type is not there to say so.
  st.mesh.m_connectsize = 24;
  EXPECT_FALSE(build_elem_conn_offset(st));
}

// The same type number means different things under different tables: 8 nodes belong to type 7 in
// the default table and to type 12 in kVtkNodeCount. Numbers without an entry, negative ones
// included, give 0.
TEST(ConversionState, UnknownTypesCountNoNodes) {
  ConversionState st;
  EXPECT_EQ(element_node_count(st, 7), 8);
  EXPECT_EQ(element_node_count(st, 15), 0);
  EXPECT_EQ(element_node_count(st, -1), 0);
  st.run.m_elemnodes_table = kVtkNodeCount;
  EXPECT_EQ(element_node_count(st, 12), 8);
  EXPECT_EQ(element_node_count(st, 19), 20);
}

}  // namespace
