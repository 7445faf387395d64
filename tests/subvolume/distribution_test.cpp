/*
 * Checks how elements are sorted into the leaves of an octree by the position of their first node,
 * for meshes with explicit connections and for structured grids. A typical test fills a
 * ConversionState by hand, builds the tree with make_tree, sizes the arrays with
 * allocate_for_distribution, runs one distribution function and reads the leaves, counts and lists
 * it left in the partition. The depth given to make_tree has to be the n_layer passed to the
 * function. Leaves are numbered through the whole tree but sub-volumes from 0, so the tests
 * subtract the tree nodes above the leaves: 1 at depth one, 9 at depth two.
 */
#include "subvolume/distribution.h"

#include <gtest/gtest.h>

#include <random>

#include "subvolume/octree.h"
#include "subvolume/partition_fixtures.h"
#include "support/test_support.h"

namespace {

using ptest::add_element;
using ptest::add_node;

// Leaf of the child with the given halves under the root (n_layer 1).
int32_t octant_leaf(int hx, int hy, int hz) {
  // The root is tree node 0 and its children follow it, so child k is leaf 1 + k. Searching
  // kChildHalves keeps the tests independent of the order in which the octants are numbered.
  for (int k = 0; k < 8; ++k) {
    if (kChildHalves[k][0] == hx && kChildHalves[k][1] == hy && kChildHalves[k][2] == hz) {
      return 1 + k;
    }
  }
  return -1;
}

// Tetrahedra whose first nodes are given; the other nodes are node 1.
void add_tets(ConversionState& st, const std::vector<int32_t>& first_nodes) {
  // Four entries per element is the stride by which a mesh of one type finds its first nodes. The
  // filler node 1 has to exist but has no influence on the leaf, since the first node alone
  // decides.
  st.mesh.m_elemcoms = 4;
  for (const int32_t f : first_nodes) add_element(st, 4, {f, 1, 1, 1});
}

TEST(DistributionUnstructure, DepthZeroPutsEverythingInSubvolumeZero) {
  ConversionState st;
  FilterParam param;
  // Most of these nodes lie outside the 0 to 1 box of the tree, which does no harm at depth 0: the
  // root is the one leaf, and no coordinate is looked at.
  for (int i = 0; i < 4; ++i) add_node(st, float(i), float(-i), 7.0f);
  add_tets(st, {4, 3, 2, 1, 4});
  ptest::make_tree(st, 0, 0.0f, 1.0f);
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  EXPECT_EQ(st.partition.m_octree, std::vector<int32_t>(5, 0));
  EXPECT_EQ(st.partition.m_elems_per_subvolume, std::vector<int32_t>{5});
  ASSERT_EQ(st.partition.m_subvolume_elem_lists.size(), 1u);
  EXPECT_EQ(ptest::list_of(st, 0), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(st.partition.m_node_octree, std::vector<int32_t>(4, 0));  // nothing is located
}

TEST(DistributionUnstructure, FirstNodeDecidesAndTiesGoLow) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 1;
  st.mesh.m_elemcoms = 8;
  // A hexahedron whose first node lies on x = mid and all others above it,
  // and one whose first node is just above mid.
  const int32_t on_mid = add_node(st, 1.0f, 0.5f, 0.5f);
  const int32_t above = add_node(st, 1.0001f, 0.5f, 0.5f);
  std::vector<int32_t> upper;
  // Seven nodes at x = 1.5, well above the midpoint 1.0 of the 0 to 2 box. A rule based on the
  // centre or on a majority of the nodes would put both hexahedra in the upper half.
  for (int i = 0; i < 7; ++i) upper.push_back(add_node(st, 1.5f, 0.5f + 0.1f * i, 0.5f));
  std::vector<int32_t> hex_a{on_mid}, hex_b{above};
  hex_a.insert(hex_a.end(), upper.begin(), upper.end());
  hex_b.insert(hex_b.end(), upper.begin(), upper.end());
  // hex_b goes in first and becomes element 0, so the element on the midpoint is element 1.
  // Element order and leaf order are thus opposite, and a list filled by position instead of by
  // leaf would be noticed.
  add_element(st, 7, hex_b);
  add_element(st, 7, hex_a);
  ptest::make_tree(st, 1, 0.0f, 2.0f);
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  EXPECT_EQ(st.partition.m_octree, (std::vector<int32_t>{octant_leaf(1, 0, 0), octant_leaf(0, 0, 0)}));
  EXPECT_EQ(ptest::list_of(st, 0), std::vector<int32_t>{1});
  EXPECT_EQ(ptest::list_of(st, 1), std::vector<int32_t>{0});
  EXPECT_EQ(st.partition.m_elems_per_subvolume, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(DistributionUnstructure, SharedFirstNodeKeepsItsElementsTogetherInOrder) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 2;
  add_node(st, 0.9f, 0.1f, 0.8f);
  add_node(st, 0.1f, 0.1f, 0.1f);
  add_tets(st, {1, 2, 1, 1, 2, 1});
  ptest::make_tree(st, 2, 0.0f, 1.0f);
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  const float p1[3] = {0.9f, 0.1f, 0.8f}, p2[3] = {0.1f, 0.1f, 0.1f};
  // At depth two the leaves start at 9, after the root and its 8 children, hence the leaf - 9
  // below to reach the sub-volume. The expected leaves come from locate_leaf, and the ASSERT_NE
  // makes sure the two nodes really are apart.
  const int32_t leaf1 = locate_leaf(st.partition.m_tree, 2, p1), leaf2 = locate_leaf(st.partition.m_tree, 2, p2);
  ASSERT_NE(leaf1, leaf2);
  EXPECT_EQ(st.partition.m_node_octree, (std::vector<int32_t>{leaf1, leaf2}));
  EXPECT_EQ(ptest::list_of(st, static_cast<size_t>(leaf1 - 9)),
            (std::vector<int32_t>{0, 2, 3, 5}));
  EXPECT_EQ(ptest::list_of(st, static_cast<size_t>(leaf2 - 9)), (std::vector<int32_t>{1, 4}));
}

// A nonzero entry in m_node_octree counts as already located when the mesh has one type. The entry
// is preset to 5 although the node lies in leaf 1, so the result tells which way was taken: 5 if
// the entry was used, 1 if the node was located again. With mixed types the entry is also
// overwritten.
TEST(DistributionUnstructure, OneTypeTrustsACachedLeafMixedTypesLocateAfresh) {
  for (const int8_t mixed : {0, 1}) {
    ConversionState st;
    FilterParam param;
    param.n_layer = 1;
    st.mesh.m_mixed_types = mixed != 0;
    add_node(st, 0.1f, 0.1f, 0.1f);  // in leaf 1
    add_tets(st, {1, 1});
    ptest::make_tree(st, 1, 0.0f, 1.0f);
    ptest::allocate_for_distribution(st);
    st.partition.m_node_octree[0] = 5;  // a leaf found before
    ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
    const int32_t expected = mixed ? 1 : 5;
    EXPECT_EQ(st.partition.m_octree, (std::vector<int32_t>{expected, expected})) << int(mixed);
    EXPECT_EQ(st.partition.m_node_octree[0], expected);
  }
}

TEST(DistributionUnstructure, MixedTypesFindFirstNodesByConnectionOffsets) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 1;
  st.mesh.m_mixed_types = true;
  for (int hz = 0; hz < 2; ++hz) {
    for (int hy = 0; hy < 2; ++hy) {
      // The coordinates 0.25 and 0.75 lie on either side of the midpoint 0.5, so no tie is
      // involved and each node has an octant of its own.
      for (int hx = 0; hx < 2; ++hx) add_node(st, 0.25f + 0.5f * hx, 0.25f + 0.5f * hy, 0.25f + 0.5f * hz);
    }
  }
  // node n (1-based) sits in octant (hx, hy, hz) = bits of n-1
  add_element(st, 7, {8, 1, 1, 1, 1, 1, 1, 1});  // hexahedron in (1,1,1)
  add_element(st, 4, {2, 8, 8, 8});              // tetrahedron in (1,0,0)
  add_element(st, 2, {5, 1, 1});                 // triangle in (0,0,1)
  add_element(st, 6, {8, 1, 1, 1, 1, 1});        // prism in (1,1,1)
  ptest::make_tree(st, 1, 0.0f, 1.0f);
  ptest::allocate_for_distribution(st);
  // The offsets have to be missing at this point, so that the check after the run proves that the
  // distribution built them itself.
  ASSERT_TRUE(st.mesh.m_elem_conn_offset.empty());
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  // The hexahedron, tetrahedron and triangle take 8, 4 and 3 entries, so the first nodes are at 0,
  // 8, 12 and 15. A fixed stride would read other nodes, and those lie in other octants.
  EXPECT_EQ(st.mesh.m_elem_conn_offset, (std::vector<int32_t>{0, 8, 12, 15}));
  EXPECT_EQ(st.partition.m_octree, (std::vector<int32_t>{octant_leaf(1, 1, 1), octant_leaf(1, 0, 0),
                                               octant_leaf(0, 0, 1), octant_leaf(1, 1, 1)}));
  EXPECT_EQ(ptest::list_of(st, static_cast<size_t>(octant_leaf(1, 1, 1) - 1)),
            (std::vector<int32_t>{0, 3}));
}

TEST(DistributionUnstructure, AllocatesWhatTheCallerDidNotAndSetsTheCounts) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 1;
  add_node(st, 0.9f, 0.9f, 0.9f);
  add_tets(st, {1, 1, 1});
  ptest::make_tree(st, 1, 0.0f, 1.0f);
  // allocate_for_distribution is left out on purpose: the function has to size the leaf, count and
  // list arrays on its own.
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  EXPECT_EQ(st.partition.m_octree, std::vector<int32_t>(3, octant_leaf(1, 1, 1)));
  EXPECT_EQ(st.partition.m_node_octree.size(), 1u);
  std::vector<int32_t> counts(8, 0);
  counts[static_cast<size_t>(octant_leaf(1, 1, 1) - 1)] = 3;
  EXPECT_EQ(st.partition.m_elems_per_subvolume, counts);
  // A second run counts afresh rather than adding to the old counts.
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  EXPECT_EQ(st.partition.m_elems_per_subvolume, counts);
}

TEST(DistributionUnstructure, FirstNodeOutsideTheMeshFailsCleanly) {
  struct Case {
    std::vector<int32_t> connections;
    const char* message;
  };
  // Elements are counted from 1 in the messages. In the last row elements 2 and 3 are both bad,
  // with nodes -7 and 9, and just the first of them is reported.
  const Case cases[] = {
      {{1, 1, 1, 1, 0, 1, 1, 1}, " distribution_unstructure: element 2 refers to node 0 outside 1..2.\n"},
      {{3, 1, 1, 1}, " distribution_unstructure: element 1 refers to node 3 outside 1..2.\n"},
      {{1, 1, 1, 1, -7, 1, 1, 1, 9, 1, 1, 1},
       " distribution_unstructure: element 2 refers to node -7 outside 1..2.\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each row, because the whole error text is compared and the message of an
    // earlier row would otherwise be in it.
    qtest::LogCapture logs;
    ConversionState st;
    FilterParam param;
    param.n_layer = 1;
    add_node(st, 0.1f, 0.1f, 0.1f);
    add_node(st, 0.9f, 0.1f, 0.1f);
    st.mesh.m_elemcoms = 4;
    // The connections are set directly, four entries to an element, so the element count has to be
    // derived here: 12 entries make 3 elements.
    st.mesh.m_connections = c.connections;
    st.mesh.m_nelements = static_cast<int32_t>(c.connections.size() / 4);
    ptest::make_tree(st, 1, 0.0f, 1.0f);
    ptest::allocate_for_distribution(st);
    EXPECT_EQ(distribution_unstructure(st, param.n_layer), 255);
    EXPECT_EQ(logs.errors(), c.message);
  }
}

TEST(DistributionUnstructure, MissingOctreeOrEntriesFail) {
  qtest::LogCapture logs;
  ConversionState st;
  FilterParam param;
  add_node(st, 0.0f, 0.0f, 0.0f);
  add_tets(st, {1});
  st.partition.m_nvolumes = 1;  // but no tree
  EXPECT_EQ(distribution_unstructure(st, param.n_layer), 255);
  ptest::make_tree(st, 0, 0.0f, 1.0f);
  // Cuts the entries to 2. Element 1 still has its first node at entry 0, while element 2 would
  // begin at entry 4, past the end, so the error names element 2. The tree now exists, which lets
  // the run get past the first check.
  st.mesh.m_connections.resize(2);
  st.mesh.m_nelements = 2;  // the second element has no entries
  EXPECT_EQ(distribution_unstructure(st, param.n_layer), 255);
  EXPECT_EQ(logs.errors(),
            " distribution_unstructure: the octree of 1 sub-volumes is missing.\n"
            " distribution_unstructure: element 2 has no connection entries.\n");
}

// A structured grid of d1 x d2 x d3 nodes at x = 0.9 i, y = 0.9 j, z = 0.9 k.
void make_grid(ConversionState& st, int d1, int d2, int d3, int ndim) {
  st.mesh.grid.ndim = ndim;
  st.mesh.grid.dim1 = d1;
  st.mesh.grid.dim2 = d2;
  st.mesh.grid.dim3 = d3;
  for (int k = 0; k < d3; ++k) {
    for (int j = 0; j < d2; ++j) {
      for (int i = 0; i < d1; ++i) add_node(st, 0.9f * i, 0.9f * j, 0.9f * k);
    }
  }
  // A plane grid has one layer of cells although d3 - 1 is 0. Each factor is held at 0 or more, as
  // two negative ones would multiply to a positive count: 0 x 0 x 3 nodes would give (-1) * (-1) *
  // 2 = 2 cells.
  const int cells_k = ndim == 2 ? 1 : std::max(0, d3 - 1);
  st.mesh.m_nelements = std::max(0, d1 - 1) * std::max(0, d2 - 1) * cells_k;
}

TEST(DistributionStructure, GridCellsGoToTheOctantOfTheirLowestCorner) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 1;
  make_grid(st, 3, 3, 3, 3);
  ptest::make_tree(st, 1, 0.0f, 1.6f);  // mid 0.8: grid points 0 low, 0.9 high
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_structure(st, param.n_layer), 0);
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        // e counts cells, 2 to an axis, and f counts nodes, 3 to an axis, both with i running
        // fastest. For i = j = k = 1, e is 7 and f is 13; that node is at 0.9 on each axis, above
        // the midpoint 0.8, so the cell belongs to octant (1, 1, 1).
        const int e = i + 2 * (j + 2 * k);
        const int f = i + 3 * (j + 3 * k);
        const int32_t leaf = octant_leaf(i, j, k);
        EXPECT_EQ(st.partition.m_octree[e], leaf);
        // m_cell_origin holds node numbers counted from 1, while m_node_octree is indexed from 0.
        EXPECT_EQ(st.mesh.m_cell_origin[e], f + 1);
        EXPECT_EQ(st.partition.m_node_octree[f], leaf);
        EXPECT_EQ(ptest::list_of(st, static_cast<size_t>(leaf - 1)), std::vector<int32_t>{e});
      }
    }
  }
  EXPECT_EQ(st.partition.m_node_octree[26], 0);  // not a first node
}

TEST(DistributionStructure, PlaneGridNumbersCellsRowByRow) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 0;
  make_grid(st, 3, 4, 1, 2);
  ptest::make_tree(st, 0, 0.0f, 3.0f);
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_structure_2d(st, param.n_layer), 0);
  // Rows are 3 nodes long but hold 2 cells, so the last node of a row starts no cell: after 1 and
  // 2 the next row begins at 4, and node 3 is skipped.
  EXPECT_EQ(st.mesh.m_cell_origin, (std::vector<int32_t>{1, 2, 4, 5, 7, 8}));
  EXPECT_EQ(ptest::list_of(st, 0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(DistributionStructure, CountsMustMatchTheCells) {
  qtest::LogCapture logs;
  struct Case {
    int d1, d2, d3, ndim;
    int32_t nelements;
    int result;
  };
  const Case cases[] = {
      {1, 4, 4, 3, 0, 0},    // one node along x: no cells, nothing to distribute
      {1, 4, 4, 3, 5, 255},  // ... but five elements expected: the sum check fails
      {3, 3, 3, 3, 7, 255},  // eight cells, seven elements
      {3, 3, 1, 2, 5, 255},  // four cells in 2D
      {0, 0, 3, 3, 0, 0},    // no axis of negative cells
  };
  for (const Case& c : cases) {
    ConversionState st;
    FilterParam param;
    param.n_layer = 1;
    make_grid(st, c.d1, c.d2, c.d3, c.ndim);
    // Replaces the count make_grid worked out, since the disagreement between this number and the
    // grid is what the rows test.
    st.mesh.m_nelements = c.nelements;
    ptest::make_tree(st, 1, 0.0f, 2.0f);
    ptest::allocate_for_distribution(st);
    const int r = c.ndim == 2 ? distribution_structure_2d(st, param.n_layer) : distribution_structure(st, param.n_layer);
    EXPECT_EQ(r, c.result) << c.d1 << " " << c.nelements;
    // The rows that succeed have no cells at all, so each of the 8 sub-volumes has to end with a
    // count of 0.
    if (r == 0) {
      EXPECT_EQ(st.partition.m_elems_per_subvolume, std::vector<int32_t>(8, 0));
    }
  }
  EXPECT_EQ(logs.errors(), "");  // the caller writes the message
}

TEST(DistributionStructure, GridLargerThanTheMeshFails) {
  qtest::LogCapture logs;
  ConversionState st;
  FilterParam param;
  make_grid(st, 3, 3, 3, 3);
  st.mesh.grid.dim3 = 4;  // claims a layer of nodes that does not exist
  // 12 is the cell count of the claimed 3 x 3 x 4 grid, 2 * 2 * 3. With the cell count in
  // agreement, the node check is left as the reason for the failure: 36 nodes claimed, 27 present.
  st.mesh.m_nelements = 12;
  ptest::make_tree(st, 0, 0.0f, 2.0f);
  EXPECT_EQ(distribution_structure(st, param.n_layer), 255);
  EXPECT_EQ(logs.errors(),
            " distribution_structure: a grid of 36 nodes exceeds the 27 nodes of the mesh.\n");
}

}  // namespace

namespace {

// Cells of grids whose coordinates are products of their axes are placed
// from their indices; the leaves are those of locating every first node,
// also for coordinates on midpoints, unsorted axes and 2D grids, and for a
// grid that is no product (located node by node).
TEST(DistributionStructure, LeavesFromIndicesEqualLocatingEveryFirstNode) {
  // The fixed seed repeats the same grids on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(7);
  for (const bool product : {true, false}) {
    for (const int ndim : {2, 3}) {
      for (const int n_layer : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(product) + " " + std::to_string(ndim) + " " + std::to_string(n_layer));
        ConversionState st;
        FilterParam param;
        param.n_layer = n_layer;
        GridDescription& grid = st.mesh.grid;
        grid.ndim = ndim;
        // Three different lengths, so that swapped axes or a wrong stride lead to wrong leaves
        // instead of cancelling out.
        grid.dim1 = 23;
        grid.dim2 = 9;
        grid.dim3 = ndim == 2 ? 1 : 14;
        // Axes on a 1/16 lattice of [0, 16], so that many values sit on midpoints.
        std::uniform_int_distribution<int> lattice(0, 256);
        std::vector<float> axes[3];
        const int dims[3] = {grid.dim1, grid.dim2, grid.dim3};
        // The values are drawn one by one and left unsorted, so neighbouring indices may lie far
        // apart or coincide. At depth 4 the box of 16 is split into leaves of width 1, and each
        // whole number drawn from 1 to 15 is a midpoint of some level.
        for (int a = 0; a < 3; ++a)
          for (int t = 0; t < dims[a]; ++t) axes[a].push_back(lattice(rng) / 16.0f);
        for (int k = 0; k < grid.dim3; ++k)
          for (int j = 0; j < grid.dim2; ++j)
            for (int i = 0; i < grid.dim1; ++i) {
              // A separate shift of x for each node makes x depend on j and k too, so the grid is
              // no longer a product of its axes. The shift goes up to 1, so x can reach 17, past
              // the 16 given to make_tree; such nodes still have to get the leaf locate_leaf gives
              // them.
              const float wobble = product ? 0.0f : lattice(rng) / 256.0f;
              add_node(st, axes[0][i] + wobble, axes[1][j], axes[2][k]);
            }
        st.mesh.m_nelements = (grid.dim1 - 1) * (grid.dim2 - 1) * (ndim == 2 ? 1 : grid.dim3 - 1);
        ptest::make_tree(st, n_layer, 0.0f, 16.0f);
        ptest::allocate_for_distribution(st);
        ASSERT_EQ(ndim == 2 ? distribution_structure_2d(st, param.n_layer) : distribution_structure(st, param.n_layer), 0);
        for (int32_t e = 0; e < st.mesh.m_nelements; ++e) {
          // The origin counts nodes from 1, so 1 is taken off before indexing the coordinates,
          // three to a node. locate_leaf is the reference here: whichever way the distribution
          // found the leaf, it has to agree exactly, ties on midpoints included.
          const int32_t f = st.mesh.m_cell_origin[e] - 1;
          ASSERT_EQ(st.partition.m_octree[e], locate_leaf(st.partition.m_tree, n_layer, &st.mesh.m_coords[3 * f])) << e;
        }
      }
    }
  }
}

}  // namespace
