// Coordinate and connection arrays of sub-volumes: the files of file_type 0
// and the buffers that set_geom fills for the merged arrangements.
#include <gtest/gtest.h>

#include "output/data_files.h"
#include "output_fixture.h"
#include "support/test_support.h"

namespace {

using outtest::Slice;

// What the two files hold: x, y, z for each node, and for each element its node numbers within the
// sub-volume, from 0.
struct Written {
  std::vector<float> coord;
  std::vector<int32_t> connect;
};

// Writes sub-volume j (after preparing its translation) and checks that
// set_geom builds the very arrays the files hold.
Written write_subvolume(ConversionState& st, const FilterParam& param, int j) {
  outtest::name_outputs(st, param);
  const Slice s = outtest::slice_of(st, j);
  outtest::prepare_subvolume(st, s);
  // The leaves are the last m_nvolumes nodes of the tree. With 4 tree nodes and 3 sub-volumes,
  // sub-volume 0 is node 1.
  const int leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes + j;
  // Sub-volumes count from 1 in file names but from 0 in the slices, hence j + 1 here and in the
  // names read back.
  EXPECT_EQ(write_geom(st, param, j + 1, st.partition.m_nvolumes, leaf, s.nelem, s.nnode, s.node_offset,
                       s.elem_offset),
            0);
  Written w{qtest::read_f32s(coord_file_name(outtest::names_of(param), j + 1, st.partition.m_nvolumes)),
            qtest::read_i32s(connect_file_name(outtest::names_of(param), j + 1, st.partition.m_nvolumes))};
  // Fills the buffers in `st` from the same slice. They are compared whole, so anything left over
  // from an earlier sub-volume would show.
  EXPECT_EQ(set_geom(st, leaf, s.nnode, s.nelem, s.node_offset, s.elem_offset), 0);
  EXPECT_EQ(st.partition.m_subvolume_coord, w.coord) << "sub-volume " << j;
  EXPECT_EQ(st.partition.m_subvolume_connect, w.connect) << "sub-volume " << j;
  return w;
}

TEST(Geometry, SharedNodesGetEachSubVolumesOwnLocalNumber) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st = outtest::two_hex_case();
  const FilterParam param = outtest::params_in(dir.path());

  const Written a = write_subvolume(st, param, 0);
  const Written b = write_subvolume(st, param, 1);
  EXPECT_EQ(a.connect, (std::vector<int32_t>{0, 1, 3, 2, 4, 5, 7, 6}));
  // Node 1 (shared) is local 1 in sub-volume 0 and local 0 here.
  EXPECT_EQ(b.connect, (std::vector<int32_t>{1, 3, 2, 0, 5, 7, 6, 4}));
  // Nodes are stored with x fastest, while the connections keep the element's own corner order: 1,
  // 3, 2, 0 above goes around the lower face as (2, 0, 0), (2, 1, 0), (1, 1, 0), (1, 0, 0).
  EXPECT_EQ(b.coord, (std::vector<float>{1, 0, 0, 2, 0, 0, 1, 1, 0, 2, 1, 0,
                                         1, 0, 1, 2, 0, 1, 1, 1, 1, 2, 1, 1}));
  // Floats 3 to 5 are local node 1, the same point that opens the coordinates of sub-volume 1.
  EXPECT_EQ(std::vector<float>(a.coord.begin() + 3, a.coord.begin() + 6),
            (std::vector<float>{1, 0, 0}));

  // A sub-volume without nodes and elements is no error: both files are still created, with
  // nothing in them.
  const Written empty = write_subvolume(st, param, 2);
  EXPECT_TRUE(qtest::file_exists(dir.file("case_0000003_0000003_coord.dat")));
  EXPECT_TRUE(qtest::file_exists(dir.file("case_0000003_0000003_connect.dat")));
  EXPECT_TRUE(empty.coord.empty());
  EXPECT_TRUE(empty.connect.empty());
  EXPECT_EQ(log.errors(), "");
}

TEST(Geometry, StructuredCellsTakeTheirNodesFromTheCellOrigin) {
  struct Case {
    int nx, ny, nz, ndim;
    std::vector<int32_t> first_cell, last_cell;
  };
  // A cell with origin node n has the corners n, n + 1, n + 1 + nx, n + nx, and in three
  // dimensions the same four again plus nx * ny. The last cell of the 3 x 3 x 3 grid starts at 13,
  // so its upper face starts at 13 + 9 = 22.
  const Case cases[] = {
      {3, 3, 3, 3, {0, 1, 4, 3, 9, 10, 13, 12}, {13, 14, 17, 16, 22, 23, 26, 25}},
      {3, 2, 1, 2, {0, 1, 4, 3}, {1, 2, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ndim);
    qtest::TempDir dir;
    qtest::LogCapture log;
    ConversionState st;
    outtest::set_grid_nodes(st, c.nx, c.ny, c.nz);
    // A two-dimensional grid has one layer of cells, where nz - 1 would give none.
    const int cz = c.ndim == 2 ? 1 : c.nz - 1;
    // Origins are node numbers from 1: the last cell of the first case gets 1 + 1 + 3 * (1 + 3 *
    // 1) = 14, which the connections show as 13.
    for (int k = 0; k < cz; ++k)
      for (int j = 0; j < c.ny - 1; ++j)
        for (int i = 0; i < c.nx - 1; ++i)
          st.mesh.m_cell_origin.push_back(1 + i + c.nx * (j + c.ny * k));
    st.mesh.m_nelements = static_cast<int32_t>(st.mesh.m_cell_origin.size());
    // One sub-volume takes every node in mesh order, so local and global numbers are equal and the
    // expected lists can be read as mesh nodes.
    outtest::SubVolume all;
    for (int32_t g = 0; g < st.mesh.m_nnodes; ++g) all.nodes.push_back(g);
    for (int32_t e = 0; e < st.mesh.m_nelements; ++e) all.elems.push_back(e);
    outtest::set_subvolumes(st, {all});
    const FilterParam param = outtest::params_in(dir.path());
    st.mesh.grid.ndim = c.ndim;
    st.mesh.grid.dim1 = c.nx;
    st.mesh.grid.dim2 = c.ny;
    st.mesh.grid.dim3 = c.nz;

    const Written w = write_subvolume(st, param, 0);
    const size_t per = c.first_cell.size();
    // Has to stop the test on a mismatch, since the iterators below would otherwise leave a vector
    // that is too short.
    ASSERT_EQ(w.connect.size(), per * st.mesh.m_nelements);
    EXPECT_EQ(std::vector<int32_t>(w.connect.begin(), w.connect.begin() + per), c.first_cell);
    EXPECT_EQ(std::vector<int32_t>(w.connect.end() - per, w.connect.end()), c.last_cell);
    EXPECT_EQ(w.coord.size(), 3u * st.mesh.m_nnodes);
  }
}

// Tetrahedra around a hexahedron: the second tetrahedron's entries start
// after the hexahedron's eight, not after four.
TEST(Geometry, MixedElementTypesUseEachElementsOwnNodeCount) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st;
  outtest::set_grid_nodes(st, 3, 2, 2);
  outtest::set_elements(st, {{1, 2, 4, 7}, {1, 2, 5, 4, 7, 8, 11, 10}, {2, 3, 5, 8}}, {4, 7, 4});
  // Sub-volume 0 holds the two tetrahedra, elements 0 and 2, and sub-volume 1 the hexahedron
  // between them, so the first must skip entries that are not its own.
  outtest::set_subvolumes(st, {{{0, 1, 2, 3, 4, 6, 7}, {0, 2}}, {{0, 1, 3, 4, 6, 7, 9, 10}, {1}}});
  const FilterParam param = outtest::params_in(dir.path());
  st.mesh.m_mixed_types = true;

  // The second tetrahedron {2, 3, 5, 8} is nodes 1, 2, 4, 7 counted from 0, which stand at
  // positions 1, 2, 4, 6 of the node list.
  EXPECT_EQ(write_subvolume(st, param, 0).connect, (std::vector<int32_t>{0, 1, 3, 5, 1, 2, 4, 6}));
  EXPECT_EQ(write_subvolume(st, param, 1).connect, (std::vector<int32_t>{0, 1, 3, 2, 4, 5, 7, 6}));
  // Each element's first entry, the running sum of the node counts 4 and 8. Four entries per
  // element would put element 2 at 8, inside the hexahedron.
  EXPECT_EQ(st.mesh.m_elem_conn_offset, (std::vector<int32_t>{0, 4, 12}));
  EXPECT_EQ(log.errors(), "");
}

// References that do not lead into the mesh or the sub-volume stop the
// writer with a message naming the file; nothing is read out of bounds.
TEST(Geometry, BrokenReferencesFailWithTheFileNamed) {
  struct Case {
    const char* name;
    // Damages one array after the set-up. Connections count from 1, so an entry of 99 is reported
    // as node 98; gathered nodes count from 0, so 12 is the first number past a mesh of 12 nodes.
    void (*spoil)(ConversionState&);
    const char* file;  // suffix of the file named
    const char* reason;
  };
  const Case cases[] = {
      {"node outside the mesh", [](ConversionState& st) { st.mesh.m_connections[2] = 99; },
       "_connect.dat", "refers to node 98, which is not one of the 8 nodes"},
      {"node of another sub-volume", [](ConversionState& st) { st.mesh.m_connections[2] = 3; },
       "_connect.dat", "refers to node 2, which is not one of the 8 nodes"},
      {"element outside the mesh", [](ConversionState& st) { st.partition.m_subvolume_elems[0] = 5; },
       "_connect.dat", "element 5 or its node entries lie outside the mesh"},
      {"element slice past the gathered elements",
       [](ConversionState& st) { st.partition.m_subvolume_elems.clear(); }, "_connect.dat",
       "lie outside the 0 gathered elements"},
      {"gathered node outside the mesh", [](ConversionState& st) { st.partition.m_subvolume_nodes[7] = 12; },
       "_coord.dat", "node 12 of the sub-volume is not a node of the mesh (12 nodes)"},
      {"node count beyond the slice", [](ConversionState& st) { st.partition.m_subvolume_nodes.resize(4); },
       "_coord.dat", "nodes 0 to 7 lie outside the 4 gathered nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    ConversionState st = outtest::two_hex_case();
    const FilterParam param = outtest::params_in(dir.path());
    outtest::name_outputs(st, param);
    // Taken before the damage, so the counts passed on still describe the full slice when a case
    // shortens the gathered arrays.
    const Slice s = outtest::slice_of(st, 0);
    outtest::prepare_subvolume(st, s);
    c.spoil(st);
    EXPECT_EQ(write_geom(st, param, 1, 3, 0, s.nelem, s.nnode, s.node_offset, s.elem_offset), 255);
    const std::string errors = log.errors();
    EXPECT_NE(errors.find(dir.file(std::string("case_0000001_0000003") + c.file) + ": "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    // The buffer path must refuse the same state as the file path.
    EXPECT_EQ(set_geom(st, 0, s.nnode, s.nelem, s.node_offset, s.elem_offset), 255);
  }
}

TEST(Geometry, MixedTypesWhoseCountsDoNotAddUpFail) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  ConversionState st;
  outtest::set_grid_nodes(st, 3, 2, 2);
  // The two types call for 4 + 8 = 12 entries, but the connections hold 8.
  outtest::set_elements(st, {{1, 2, 4, 7}, {2, 3, 5, 8}}, {4, 7});  // a "hexahedron" of 4 entries
  outtest::set_subvolumes(st, {{{0, 1, 2, 3, 4, 6, 7}, {0, 1}}});
  const FilterParam param = outtest::params_in(dir.path());
  st.mesh.m_mixed_types = true;
  const Slice s = outtest::slice_of(st, 0);
  outtest::prepare_subvolume(st, s);
  EXPECT_EQ(set_geom(st, 0, s.nnode, s.nelem, s.node_offset, s.elem_offset), 255);
  EXPECT_NE(log.errors().find("do not add up"), std::string::npos) << log.errors();
  // A failed build leaves no offsets behind, so a later call can not take a partial table for a
  // finished one.
  EXPECT_TRUE(st.mesh.m_elem_conn_offset.empty());
}

}  // namespace

// One writer's table over sub-volumes one after another: dense slices go
// into the direct table, thinly spread ones into the hashed one, and
// neither may answer for a node of an earlier sub-volume.
TEST(LocalNodeTable, FindsExactlyTheNodesOfTheLastSliceEntered) {
  constexpr int32_t kMeshNodes = 1000000;
  struct Case {
    const char* what;
    std::vector<int32_t> slice;  // ascending global nodes
  };
  std::vector<int32_t> dense(500), every_other(250), sparse, huge_sparse, edges = {0, kMeshNodes - 1};
  // Covers nodes 1000 to 1499. The next slice takes only the even ones, so each odd number is a
  // leftover that must no longer be found.
  for (int32_t i = 0; i < 500; ++i) dense[i] = 1000 + i;
  for (int32_t i = 0; i < 250; ++i) every_other[i] = 1000 + 2 * i;  // within dense's window, half of it stale
  // 300 nodes spread from 7 to 98976, against 500 in a row above.
  for (int32_t i = 0; i < 300; ++i) sparse.push_back(i * 331 + 7);
  for (int32_t i = 0; i < 40000; ++i) huge_sparse.push_back(i * 23);  // entered by a team
  // The order matters because all cases share one table: each slice meets what the earlier ones
  // left, and dense and sparse slices alternate to cross between the two ways of storing.
  const Case cases[] = {
      {"dense", dense},          {"every other over dense", every_other},
      {"sparse", sparse},        {"dense after sparse", dense},
      {"many sparse", huge_sparse}, {"mesh ends", edges}, {"sparse again", sparse},
  };
  LocalNodeTable table;
  std::vector<char> member(kMeshNodes);
  for (const Case& c : cases) {
    ASSERT_TRUE(table.enter(c.slice.data(), static_cast<int32_t>(c.slice.size()), kMeshNodes)) << c.what;
    std::fill(member.begin(), member.end(), 0);
    for (size_t i = 0; i < c.slice.size(); ++i) {
      member[c.slice[i]] = 1;
      // The answer is the node's position in the slice, which is its local number.
      ASSERT_EQ(table.find(c.slice[i]), static_cast<int64_t>(i)) << c.what << ", node " << c.slice[i];
    }
    // Asks for every other node of the mesh, not a sample, so a single stale or wrongly matched
    // entry is found.
    for (int32_t g = 0; g < kMeshNodes; ++g) {
      if (!member[g]) {
        ASSERT_EQ(table.find(g), -1) << c.what << ", node " << g;
      }
    }
    // Numbers just outside the mesh on either side must give -1 like any absent node, also after
    // the slice that holds the first and last node.
    EXPECT_EQ(table.find(-1), -1) << c.what;
    EXPECT_EQ(table.find(kMeshNodes), -1) << c.what;
  }
}
