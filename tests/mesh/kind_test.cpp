// The two mesh kinds driven by themselves on tiny meshes, in the order the
// driver calls them: a grid taken from its description, set up, distributed
// and boxed; a mesh of explicit elements checked and renumbered; and where
// each says a node with a bad coordinate is.
#include "mesh/kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "subvolume/octree.h"
#include "support/test_support.h"

namespace {

// The pieces of a pass the kinds use before the gathering: the depth, the
// tree over the domain box and the distribution's arrays.
void divide(ConversionState& st, int n_layer) {
  st.run.m_n_layer = n_layer;
  st.partition.m_nvolumes = static_cast<int32_t>(tree_leaf_count(n_layer));
  ASSERT_EQ(create_tree_struct(n_layer, st.mesh.m_min, st.mesh.m_max, st.partition.m_ntree_nodes, st.partition.m_tree), 0);
  st.partition.m_node_octree.assign(static_cast<size_t>(st.mesh.m_nnodes), 0);
  st.partition.m_octree.assign(static_cast<size_t>(st.mesh.m_nelements), 0);
  st.partition.m_elems_per_subvolume.assign(static_cast<size_t>(st.partition.m_nvolumes), 0);
}

TEST(MeshKind, AUniformGridIsTakenSetUpAndDividedByItsCells) {
  qtest::LogCapture logs;
  ConversionState st;
  GridDescription& g = st.mesh.grid;
  g.ndim = 3;
  g.dim1 = g.dim2 = g.dim3 = 4;
  g.veclen = 1;
  g.field = "uniform";
  g.max_ext[0] = g.max_ext[1] = 3;
  g.max_ext[2] = 6;
  const MeshKind& grid = mesh_kind(true);
  const MeshSource source{.path = "grid.fld", .geometry_error = "read error.\n"};
  ASSERT_TRUE(grid.take(st, source));
  EXPECT_EQ(st.mesh.m_nnodes, 64);
  EXPECT_EQ(st.mesh.m_nelements, 27);
  ASSERT_TRUE(grid.number_nodes(st, source, true));
  ASSERT_TRUE(grid.set_up(st, FilterParam{}, source));
  EXPECT_EQ(std::vector<float>(st.mesh.m_coords.end() - 3, st.mesh.m_coords.end()), (std::vector<float>{3, 3, 6}));
  EXPECT_EQ(st.mesh.m_max[2], 6.0f);
  // The cells of the lower two layers of each axis lie below its midpoint.
  divide(st, 1);
  ASSERT_TRUE(grid.distribute(st));
  EXPECT_EQ(st.partition.m_elems_per_subvolume, (std::vector<int32_t>{8, 4, 2, 4, 2, 1, 2, 4}));
  ASSERT_TRUE(grid.settle_domain(st, source));
  EXPECT_EQ(grid.first_slice_length(st), 0);
  EXPECT_EQ(logs.errors(), "");
}

TEST(MeshKind, AMeshOfElementsIsCheckedAndRenumbered) {
  qtest::LogCapture logs;
  ConversionState st;
  st.mesh.m_nnodes = 3;
  st.mesh.m_coords = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  st.mesh.m_ids = {30, 10, 20};
  st.mesh.m_nelements = 1;
  st.mesh.m_elemcoms = st.mesh.m_connectsize = 3;
  st.mesh.m_connections = {10, 20, 30};
  st.run.m_nodesearch = 1;
  const MeshKind& mesh = mesh_kind(false);
  const MeshSource source{.path = "mesh.ucd"};
  ASSERT_TRUE(mesh.take(st, source));
  ASSERT_TRUE(mesh.number_nodes(st, source, true));
  EXPECT_EQ(st.mesh.m_connections, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(st.run.m_nodesearch, 0);
  EXPECT_EQ(mesh.first_slice_length(st), 3);
  EXPECT_EQ(logs.errors(), "");
}

TEST(MeshKind, ANonFiniteCoordinateIsReportedWhereAUserFindsTheNode) {
  struct Case {
    const char* what;
    bool structured;
    bool blocks;
    const char* line;
  };
  const Case cases[] = {
      {"mesh node by its id", false, false, " in.ucd: node 2 (id 20) has the non-finite coordinate y = nan.\n"},
      {"grid node by its grid point", true, false, " in.ucd: node 2 (grid point 2, 1, 1) has the non-finite coordinate y = nan.\n"},
      {"grid block named", true, true, " in.ucd: block 1, node 2 (grid point 2, 1, 1) has the non-finite coordinate y = nan.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qtest::LogCapture logs;
    ConversionState st;
    st.mesh.m_nnodes = 2;
    st.mesh.m_coords = {0, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(), 0};
    st.mesh.m_ids = {10, 20};
    st.mesh.grid.ndim = 3;
    st.mesh.grid.dim1 = 2;
    st.mesh.grid.dim2 = st.mesh.grid.dim3 = 1;
    const MeshSource source{.path = "in.ucd", .geometry_error = "", .blocks = c.blocks};
    EXPECT_FALSE(mesh_kind(c.structured).coordinates_finite(st, source));
    EXPECT_EQ(logs.errors(), c.line);
  }
}

}  // namespace
