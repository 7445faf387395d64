/*
 * Checks that the nodes, elements and connection entries belonging to each octree leaf are
 * gathered into shared arrays, one slice per sub-volume behind the other. The mesh cases follow
 * one path: build a mesh and tree, distribute the elements over the leaves, allocate the gathering
 * arrays, gather, then compare a snapshot. Allocation has to follow distribution because it adds
 * up the per-leaf element counts. Small hand-made meshes are compared with written-out results,
 * random ones with a simple reference, and broken ones by comparing a sequence of calls with the
 * one-call form. Node numbers in connections start at 1, those in the gathered slices at 0.
 */
#include "subvolume/gathering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "subvolume/distribution.h"
#include "subvolume/octree.h"
#include "subvolume/partition_fixtures.h"
#include "support/test_support.h"

namespace {

using ptest::add_element;
using ptest::add_node;

// Two unit hexahedra side by side along x (nodes i + 3 (j + 2 k)), in a box
// whose x midpoint 0.75 separates their first nodes and whose y and z
// midpoints (1) hold every node on the lower side.
void two_hexes(ConversionState& st, FilterParam& param) {
  // The first node decides an element's leaf: node 1 at x = 0 is at or below 0.75, so the first
  // hexahedron goes to leaf 1, while node 2 at x = 1 sends the second to leaf 2. The other six
  // leaves stay empty.
  param.n_layer = 1;
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) add_node(st, float(i), float(j), float(k));
    }
  }
  // With a single element type this is the stride through the connections: element e starts at
  // entry 8 e.
  st.mesh.m_elemcoms = 8;
  add_element(st, 7, {1, 2, 5, 4, 7, 8, 11, 10});
  add_element(st, 7, {2, 3, 6, 5, 8, 9, 12, 11});
  const float lo[3] = {0, 0, 0}, hi[3] = {1.5f, 2, 2};
  ptest::make_tree(st, 1, lo, hi);
  ptest::allocate_for_distribution(st);
  // A fatal assertion returns from this helper but not from the test that called it, so the
  // calling test would carry on with an undistributed state.
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
}

// Cuts one sub-volume's part out of a shared array. The range from..from + n must lie inside v, as
// nothing here checks it.
std::vector<int32_t> slice(const std::vector<int32_t>& v, size_t from, size_t n) {
  return std::vector<int32_t>(v.begin() + from, v.begin() + from + n);
}

TEST(Gathering, SharedFaceNodesBelongToBothSubvolumesWithOwnNumbers) {
  ConversionState st;
  FilterParam param;
  two_hexes(st, param);
  ptest::allocate_for_gathering(st);
  const ptest::Gathered g = ptest::gather_sequentially(st);
  ASSERT_EQ(g.result, 0);
  // The hexahedra share the face with x = 1, that is nodes 1, 4, 7 and 10. These appear in both
  // slices, so 16 entries are gathered from 12 nodes.
  EXPECT_EQ(g.elems_per, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(g.nodes_per, (std::vector<int32_t>{8, 8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(g.conns_per, (std::vector<int32_t>{8, 8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(g.nodes, (std::vector<int32_t>{0, 1, 3, 4, 6, 7, 9, 10, 1, 2, 4, 5, 7, 8, 10, 11}));
  // The numbers restart at 1 in each slice, which makes them local to the sub-volume.
  EXPECT_EQ(g.trans, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(g.elems, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(g.prov_len, 16);  // grown from 12 to exactly the 16 entries needed
  // The flags have to be zero again after gathering, since a mark left behind would make a node
  // look already seen in the next sub-volume.
  EXPECT_EQ(st.partition.m_nodeflag, std::vector<int8_t>(12, 0));

  // Loads the slice of 8 nodes at offset 0 into the table from node to local number. Node 4 is
  // fourth in that slice and gets 4; in the slice at offset 8 it is third and gets 3.
  ASSERT_EQ(set_node_in_subvolume(st, 8, 0), 0);
  EXPECT_EQ(st.partition.m_nodes_trans[0], 1);
  EXPECT_EQ(st.partition.m_nodes_trans[4], 4);
  ASSERT_EQ(set_node_in_subvolume(st, 8, 8), 0);
  EXPECT_EQ(st.partition.m_nodes_trans[1], 1);  // the shared node, renumbered for sub-volume 2
  EXPECT_EQ(st.partition.m_nodes_trans[4], 3);
  EXPECT_EQ(st.partition.m_nodes_trans[11], 8);
  EXPECT_EQ(st.partition.m_nodes_trans[0], 1);  // stale entries of other nodes stay
}

TEST(Gathering, EmptySubvolumeLeavesEverythingAsItWas) {
  ConversionState st;
  FilterParam param;
  two_hexes(st, param);
  ptest::allocate_for_gathering(st, 16);
  std::vector<int8_t>().swap(st.partition.m_nodeflag);  // not even flags are needed
  const auto before = ptest::snapshot(st, 0, 0, 0);
  // Starting from -1 shows that the call itself writes the zeros, rather than leaving the outputs
  // untouched.
  int32_t nelem = -1, nnode = -1, nconn = -1;
  // Leaf 5 holds no element. The offsets 16 and 2 are the very ends of the node and element
  // arrays, so an empty slice must be accepted there.
  ASSERT_EQ(count_in_subvolume(st, 5, nelem, nnode, nconn, st.partition.prov_len, 16, 2), 0);
  EXPECT_EQ(nelem, 0);
  EXPECT_EQ(nnode, 0);
  EXPECT_EQ(nconn, 0);
  EXPECT_EQ(ptest::snapshot(st, 0, 0, 0), before);
}

TEST(Gathering, CapacityGrowsToExactlyWhatIsNeeded) {
  // The first sub-volume needs 8 entries: 8 fits exactly, 5 has to grow from a partial array and 0
  // from an empty one.
  for (const int32_t prov_len : {8, 5, 0}) {
    ConversionState st;
    FilterParam param;
    two_hexes(st, param);
    ptest::allocate_for_gathering(st, prov_len);
    // Kept to detect a reallocation. It is compared only for the length that already fits, because
    // growth may move the storage.
    const int32_t* data = st.partition.m_subvolume_nodes.data();
    int32_t nelem = 0, nnode = 0, nconn = 0;
    ASSERT_EQ(count_in_subvolume(st, 1, nelem, nnode, nconn, st.partition.prov_len, 0, 0), 0);
    EXPECT_EQ(st.partition.prov_len, 8);
    EXPECT_EQ(st.partition.m_subvolume_nodes.size(), 8u);
    EXPECT_EQ(st.partition.m_subvolume_trans.size(), 8u);
    if (prov_len == 8) {
      EXPECT_EQ(st.partition.m_subvolume_nodes.data(), data);  // no growth at all
    }
    EXPECT_EQ(st.partition.m_subvolume_nodes, (std::vector<int32_t>{0, 1, 3, 4, 6, 7, 9, 10}));
  }
}

TEST(Gathering, MixedTypesCountTheirOwnEntries) {
  ConversionState st;
  FilterParam param;
  param.n_layer = 1;
  // Has to be set before the arrays are allocated and the elements distributed: with mixed types
  // an element's start is found by summing the node counts of those before it, not by a fixed
  // stride.
  st.mesh.m_mixed_types = true;
  for (int i = 0; i < 8; ++i) add_node(st, 0.06f * i, 0.05f * i, 0.02f * i);  // all in leaf 1
  add_node(st, 0.9f, 0.9f, 0.9f);                                            // leaf of (1,1,1)
  // The first nodes decide again: node 3 and node 1 lie in leaf 1, node 9 in the far octant.
  // Elements 0 and 2 thus share a sub-volume although element 1 stands between them in the
  // connections.
  add_element(st, 4, {3, 1, 2, 4});
  add_element(st, 7, {9, 1, 2, 3, 4, 5, 6, 7});
  add_element(st, 2, {1, 8, 2});
  ptest::make_tree(st, 1, 0.0f, 1.0f);
  ptest::allocate_for_distribution(st);
  ASSERT_EQ(distribution_unstructure(st, param.n_layer), 0);
  ptest::allocate_for_gathering(st);
  ASSERT_TRUE(st.partition.m_subvolume_elems.empty());  // the driver does not allocate it for mixed types
  const ptest::Gathered g = ptest::gather_sequentially(st);
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.elems_per[0], 2);
  // Four entries of the tetrahedron plus three of the triangle. They share nodes 1 and 2, so the
  // seven entries name just five different nodes.
  EXPECT_EQ(g.conns_per[0], 7);
  EXPECT_EQ(slice(g.nodes, 0, 5), (std::vector<int32_t>{0, 1, 2, 3, 7}));
  EXPECT_EQ(g.elems_per[5], 1);  // (1,1,1) is child 5
  EXPECT_EQ(g.conns_per[5], 8);
  EXPECT_EQ(slice(g.nodes, 5, 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 8}));
  EXPECT_TRUE(g.elems.empty());

  // With room for them the element lists are copied as for one type.
  ptest::allocate_for_gathering(st);
  // The lists follow sub-volume order, not element order: 0 and 2 from the first leaf, then 1 from
  // the sixth.
  st.partition.m_subvolume_elems.assign(3, -1);
  EXPECT_EQ(ptest::gather_sequentially(st).elems, (std::vector<int32_t>{0, 2, 1}));
}

TEST(Gathering, StructuredCellsUseTheirCorners) {
  struct Case {
    int d1, d2, d3, ndim, n_layer;
    int32_t leaf;                   // the sub-volume looked at
    std::vector<int32_t> nodes;     // its node slice
    int32_t nconn;
  };
  // In the first case the node spacing 0.9 and the box 0 to 1.6 put the midpoint 0.8 between node
  // layers 0 and 1. The cell starting at (1,1,1) is therefore high on each axis and lands in child
  // 5, which is leaf 6. In the second, depth 0 leaves the root, node 0, as the sole leaf; two
  // cells of four corners give 8 entries over 6 nodes.
  const Case cases[] = {
      // 3 x 3 x 3 nodes, one cell per octant: the cell at (1,1,1) from node 13.
      {3, 3, 3, 3, 1, 6, {13, 14, 16, 17, 22, 23, 25, 26}, 8},
      // 3 x 2 nodes in a plane: both cells in the only sub-volume.
      {3, 2, 1, 2, 0, 0, {0, 1, 2, 3, 4, 5}, 8},
  };
  for (const Case& c : cases) {
    ConversionState st;
    FilterParam param;
    param.n_layer = c.n_layer;
    st.mesh.grid.ndim = c.ndim;
    st.mesh.grid.dim1 = c.d1;
    st.mesh.grid.dim2 = c.d2;
    st.mesh.grid.dim3 = c.d3;
    for (int k = 0; k < c.d3; ++k) {
      for (int j = 0; j < c.d2; ++j) {
        for (int i = 0; i < c.d1; ++i) add_node(st, 0.9f * i, 0.9f * j, 0.9f * k);
      }
    }
    // One cell fewer than nodes along each axis; a plane counts as one layer of cells.
    st.mesh.m_nelements = (c.d1 - 1) * (c.d2 - 1) * (c.ndim == 2 ? 1 : c.d3 - 1);
    ptest::make_tree(st, c.n_layer, 0.0f, 1.6f);
    ptest::allocate_for_distribution(st);
    // Planes and solids have separate distribution functions, and the choice has to agree with
    // grid.ndim.
    ASSERT_EQ(c.ndim == 2 ? distribution_structure_2d(st, param.n_layer) : distribution_structure(st, param.n_layer), 0);
    ptest::allocate_for_gathering(st);
    int32_t nelem = 0, nnode = 0, nconn = 0;
    ASSERT_EQ(count_in_subvolume(st, c.leaf, nelem, nnode, nconn, st.partition.prov_len, 0, 0), 0);
    EXPECT_EQ(slice(st.partition.m_subvolume_nodes, 0, static_cast<size_t>(nnode)), c.nodes) << c.d3;
    EXPECT_EQ(nconn, c.nconn);
  }
}

TEST(Gathering, NodeOutsideTheMeshFailsAndClearsTheFlags) {
  qtest::LogCapture logs;
  ConversionState st;
  FilterParam param;
  two_hexes(st, param);
  // The mesh is damaged after distribution, so the element is already listed in its leaf and the
  // bad number is first met while gathering. It is one past the 12 nodes.
  st.mesh.m_connections[13] = 13;  // the second hexahedron's sixth node
  ptest::allocate_for_gathering(st);
  const ptest::Gathered g = ptest::gather_sequentially(st);
  EXPECT_EQ(g.result, 255);
  EXPECT_EQ(g.node_total, 8);  // the first sub-volume was gathered
  EXPECT_EQ(logs.errors(), " count_in_subvolume: element 2 refers to node 13 outside 1..12.\n");
  // The flags must be clear on the failing path too, otherwise marks set before the bad node was
  // met would spoil a later call.
  EXPECT_EQ(st.partition.m_nodeflag, std::vector<int8_t>(12, 0));
}

TEST(Gathering, ElementSliceMustFitForOneType) {
  qtest::LogCapture logs;
  ConversionState st;
  FilterParam param;
  two_hexes(st, param);
  ptest::allocate_for_gathering(st);
  // The first sub-volume's single element fits at offset 0. The second would need entry 1 of an
  // array of length 1, so the failure comes in the second call.
  st.partition.m_subvolume_elems.resize(1);
  EXPECT_EQ(ptest::gather_sequentially(st).result, 255);
  EXPECT_EQ(logs.errors(),
            " count_in_subvolume: 1 elements at 1 do not fit the 1 entries of m_subvolume_elems.\n");
}

TEST(Gathering, ReallocWorkKeepsContentsBothWays) {
  qtest::LogCapture logs;
  ConversionState st;
  st.partition.m_subvolume_nodes = {4, 5, 6};
  st.partition.m_subvolume_trans = {1, 2, 3};
  // Growing keeps the three old values and fills the new tail with zeros.
  ASSERT_EQ(realloc_work(st, 5), 0);
  EXPECT_EQ(st.partition.m_subvolume_nodes, (std::vector<int32_t>{4, 5, 6, 0, 0}));
  ASSERT_EQ(realloc_work(st, 2), 0);
  EXPECT_EQ(st.partition.m_subvolume_trans, (std::vector<int32_t>{1, 2}));
  // Shrinking has to give the storage back as well: the capacity, not just the size, drops to 2.
  EXPECT_EQ(st.partition.m_subvolume_trans.capacity(), 2u);
  EXPECT_EQ(realloc_work(st, -1), 255);
  EXPECT_EQ(logs.errors(), " realloc_work: length -1 is negative.\n");
}

TEST(Gathering, TranslationRefusesSlicesOutsideTheArrays) {
  qtest::LogCapture logs;
  ConversionState st;
  st.mesh.m_nnodes = 3;
  st.partition.m_subvolume_nodes = {2, 0, 7};
  st.partition.m_subvolume_trans = {1, 2, 3};
  EXPECT_EQ(set_node_in_subvolume(st, 2, 0), 0);  // allocates the table when missing
  // Node 2 comes first in the slice and gets 1, node 0 comes second and gets 2; node 1 is not in
  // the slice and keeps its initial 0.
  EXPECT_EQ(st.partition.m_nodes_trans, (std::vector<int32_t>{2, 0, 1}));
  // Two entries from offset 2 would end at 4, past the 3 gathered. The next call stays inside the
  // array but finds node 7 there, beyond the valid 0 to 2.
  EXPECT_EQ(set_node_in_subvolume(st, 2, 2), 255);
  EXPECT_EQ(set_node_in_subvolume(st, 1, 2), 255);
  EXPECT_EQ(logs.errors(),
            " set_node_in_subvolume: slice of 2 nodes at 2 exceeds the 3 gathered entries.\n"
            " set_node_in_subvolume: a gathered node lies outside the 3 nodes.\n");
}

// ---- Comparison with the reference on random meshes -------------------------

// kOwnNodes: tetrahedra with four nodes of their own each, numbered in
// element order (as STL surfaces and VTK unstructured passes are).
enum class Kind { kTets, kMixed, kGrid, kOwnNodes };

// One parameter set for the random tests. For kGrid the element count only selects between two
// fixed grid sizes.
struct RandomCase {
  Kind kind;
  int n_layer;
  int elements = 12000;  // past 65536 a lone sub-volume is gathered by the whole team
};

// Nodes on a 1/32 lattice of the unit cube (so that many sit on midpoints),
// random elements; or a jittered grid.
void random_mesh(ConversionState& st, FilterParam& param, const RandomCase& c) {
  // The seed comes from the case itself, so a failing case can be run again with the same mesh.
  std::mt19937 rng(1234 + c.n_layer + 10 * static_cast<int>(c.kind) + c.elements);
  param.n_layer = c.n_layer;
  if (c.kind == Kind::kGrid) {
    st.mesh.grid.ndim = 3;
    // The small grid has 20 x 16 x 12 = 3840 cells, the large one 44 x 40 x 40 = 70400, which
    // takes it past the 65536 mark.
    const bool large = c.elements > 12000;
    st.mesh.grid.dim1 = large ? 45 : 21;
    st.mesh.grid.dim2 = large ? 41 : 17;
    st.mesh.grid.dim3 = large ? 41 : 13;
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int k = 0; k < st.mesh.grid.dim3; ++k) {
      for (int j = 0; j < st.mesh.grid.dim2; ++j) {
        for (int i = 0; i < st.mesh.grid.dim1; ++i) add_node(st, i + jitter(rng), j + jitter(rng), k + jitter(rng));
      }
    }
    st.mesh.m_nelements = (st.mesh.grid.dim1 - 1) * (st.mesh.grid.dim2 - 1) * (st.mesh.grid.dim3 - 1);
    // The box is a cube as long as the x side. Jitter can push border nodes slightly outside it;
    // they still go to the nearest leaf.
    ptest::make_tree(st, c.n_layer, 0.0f, static_cast<float>(st.mesh.grid.dim1 - 1));
    return;
  }
  // Multiples of 1/32 are exact in float, and down to depth 4 the splitting planes are multiples
  // of 1/16, so ties with a midpoint are real equalities.
  std::uniform_int_distribution<int> coord(0, 32);
  if (c.kind == Kind::kOwnNodes) {
    st.mesh.m_elemcoms = 4;
    for (int e = 0; e < c.elements; ++e) {
      std::vector<int32_t> nodes;
      for (int v = 0; v < 4; ++v) {
        add_node(st, coord(rng) / 32.0f, coord(rng) / 32.0f, coord(rng) / 32.0f);
        // After add_node the node count equals the new node's number counted from 1, the form
        // connections use. Element e thus gets nodes 4 e + 1 to 4 e + 4.
        nodes.push_back(st.mesh.m_nnodes);
      }
      add_element(st, 4, nodes);
    }
    ptest::make_tree(st, c.n_layer, 0.0f, 1.0f);
    return;
  }
  // With 12000 tetrahedra the 3000 nodes are referred to 48000 times, about 16 times each, so many
  // nodes are shared between sub-volumes.
  for (int n = 0; n < 3000; ++n) add_node(st, coord(rng) / 32.0f, coord(rng) / 32.0f, coord(rng) / 32.0f);
  std::uniform_int_distribution<int32_t> node(1, st.mesh.m_nnodes);
  const int8_t mixed_types[] = {2, 3, 4, 5, 6, 7, 14};
  // The range must match the seven entries of mixed_types.
  std::uniform_int_distribution<int> pick(0, 6);
  st.mesh.m_mixed_types = c.kind == Kind::kMixed;
  st.mesh.m_elemcoms = 4;
  for (int e = 0; e < c.elements; ++e) {
    const int8_t type = c.kind == Kind::kMixed ? mixed_types[pick(rng)] : 4;
    std::vector<int32_t> nodes(static_cast<size_t>(kUcdNodeCount[static_cast<size_t>(type)]));
    // Nodes are drawn independently, so an element may name the same node twice; it must still be
    // gathered once.
    for (auto& n : nodes) n = node(rng);
    add_element(st, type, nodes);
  }
  ptest::make_tree(st, c.n_layer, 0.0f, 1.0f);
}

int distribute(ConversionState& st, const FilterParam& param) {
  if (st.mesh.structured()) return distribution_structure(st, param.n_layer);
  return distribution_unstructure(st, param.n_layer);
}

std::string random_case_name(const ::testing::TestParamInfo<RandomCase>& info) {
  // Indexed by the value of Kind, so the order must follow the enum. The element count is part of
  // the name because cases such as depth 0 tetrahedra occur in two sizes and test names must be
  // unique.
  static const char* const kinds[] = {"Tets", "Mixed", "Grid", "OwnNodes"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) + "_Layer" +
         std::to_string(info.param.n_layer) + "_" + std::to_string(info.param.elements);
}

class RandomMeshes : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomMeshes, MatchTheReferenceExactly) {
  ConversionState st;
  FilterParam param;
  random_mesh(st, param, GetParam());
  ptest::allocate_for_distribution(st);
  // The reference needs the state as it was before distribution fills it in.
  const ConversionState before = st;
  ASSERT_EQ(distribute(st, param), 0);
  // The reference distribution reads connections, which a grid does not have.
  if (!st.mesh.structured()) {
    EXPECT_EQ(ptest::distributed_of(st), ptest::reference_distribution(before, param));
  }
  for (const int32_t prov_len : {-1, 10}) {  // the driver's m_nnodes, and many growths
    ptest::allocate_for_gathering(st, prov_len);
    // Gathering overwrites counts and may grow arrays, so each form starts from this copy, and so
    // does the next starting length.
    const ConversionState distributed = st;
    const ptest::Gathered expected = ptest::reference_gathering(distributed);
    EXPECT_EQ(ptest::gather_sequentially(st), expected) << prov_len;
    EXPECT_EQ(st.partition.m_nodeflag, distributed.partition.m_nodeflag);
    st = distributed;
    EXPECT_EQ(ptest::gather_in_one_call(st), expected) << prov_len;
    EXPECT_EQ(st.partition.m_nodeflag, distributed.partition.m_nodeflag);
    st = distributed;
  }
}

// Depth 0 with 80000 elements gives one large sub-volume; depth 1 with 600000 gives eight of about
// 75000 each.
INSTANTIATE_TEST_SUITE_P(
    Layers, RandomMeshes,
    ::testing::Values(RandomCase{Kind::kTets, 0}, RandomCase{Kind::kTets, 1},
                      RandomCase{Kind::kTets, 2}, RandomCase{Kind::kTets, 3},
                      RandomCase{Kind::kTets, 4}, RandomCase{Kind::kMixed, 0},
                      RandomCase{Kind::kMixed, 2}, RandomCase{Kind::kMixed, 3},
                      RandomCase{Kind::kMixed, 4}, RandomCase{Kind::kGrid, 2},
                      RandomCase{Kind::kGrid, 3}, RandomCase{Kind::kTets, 0, 80000},
                      RandomCase{Kind::kTets, 1, 600000}, RandomCase{Kind::kMixed, 0, 80000},
                      RandomCase{Kind::kGrid, 0, 80000}, RandomCase{Kind::kOwnNodes, 0},
                      RandomCase{Kind::kOwnNodes, 3}, RandomCase{Kind::kOwnNodes, 0, 80000}),
    random_case_name);

// The one-call form fails where the sequence of calls fails, with the same
// message, the same result and the sub-volumes before the failure gathered.
TEST(GatherSubvolumes, FailsLikeTheSequenceOfCalls) {
  struct Breakage {
    const char* what;
    void (*apply)(ConversionState&, int32_t element);
    bool fails = true;  // else gathered as the sequence of calls gathers it
  };
  // The meshes used here consist of tetrahedra, so entry 4 e + 2 is the third node of element e.
  // Cutting the element array to 7000 entries fails at the first sub-volume whose slice ends
  // beyond that. Listing an element twice keeps the list's length and is no error.
  const Breakage breakages[] = {
      {"node outside", [](ConversionState& st, int32_t e) { st.mesh.m_connections[static_cast<size_t>(4 * e + 2)] = st.mesh.m_nnodes + 1; }},
      {"element slice", [](ConversionState& st, int32_t) { st.partition.m_subvolume_elems.resize(7000); }},
      {"element twice", [](ConversionState& st, int32_t e) {
         // The function is given the element alone, so it searches for the list that has it in
         // fourth place and overwrites the fifth entry.
         for (size_t j = 0; j < st.partition.m_subvolume_elem_lists.size(); ++j) {
           const std::span<int32_t> list = st.partition.m_subvolume_elem_lists[j];
           if (list.size() > 4 && list[3] == e) list[4] = e;
         }
       }, false},
  };
  struct Mesh {
    RandomCase shape;
    size_t subvolume;  // the one broken
  };
  // The second mesh's lone sub-volume is gathered by the team.
  const Mesh meshes[] = {{RandomCase{Kind::kTets, 2}, 40},
                         {RandomCase{Kind::kTets, 0, 80000}, 0},
                         {RandomCase{Kind::kOwnNodes, 2}, 40}};
  for (const Mesh& mesh : meshes)
  for (const Breakage& breakage : breakages) {
    ConversionState st;
    FilterParam param;
    random_mesh(st, param, mesh.shape);
    ptest::allocate_for_distribution(st);
    ASSERT_EQ(distribute(st, param), 0);
    ptest::allocate_for_gathering(st);
    // The fourth entry must exist. At depth 2 the 12000 elements spread over 64 leaves, about 187
    // in each.
    breakage.apply(st, st.partition.m_subvolume_elem_lists[mesh.subvolume][3]);
    const ConversionState broken = st;
    ptest::Gathered sequential, batch;
    std::string sequential_log, batch_log;
    {
      // Each run captures its messages in its own scope, so the two logs can be compared word for
      // word.
      qtest::LogCapture logs;
      sequential = ptest::gather_sequentially(st);
      sequential_log = logs.errors();
    }
    st = broken;
    {
      qtest::LogCapture logs;
      batch = ptest::gather_in_one_call(st);
      batch_log = logs.errors();
    }
    if (!breakage.fails) {
      EXPECT_EQ(sequential.result, 0) << breakage.what;
      EXPECT_EQ(batch, sequential) << breakage.what;
      continue;
    }
    EXPECT_EQ(sequential.result, 255) << breakage.what;
    EXPECT_FALSE(sequential_log.empty());
    EXPECT_EQ(batch_log, sequential_log) << breakage.what;
    EXPECT_EQ(batch.node_total, sequential.node_total) << breakage.what;
    EXPECT_EQ(batch.elem_total, sequential.elem_total) << breakage.what;
    EXPECT_EQ(batch.result, 255);
    // After a failure only the slices completed before it are compared; the entries behind them
    // carry no promised content.
    const auto gathered = static_cast<size_t>(sequential.node_total);
    EXPECT_EQ(slice(batch.nodes, 0, gathered), slice(sequential.nodes, 0, gathered));
  }
}

}  // namespace
