/*
 * Writes small binary UCD meshes to a scratch folder, runs the geometry reader on them and checks
 * the state, log and error text it leaves. A test builds a UcdFile, changes a few fields, saves it
 * through UcdCase::write and calls read_geom, which fills the case's ConversionState and returns 0
 * on success or 255 on failure. The mesh builders at the top are shared, so a changed count there
 * also changes the numbers expected further down. Good files are compared field by field. Damaged
 * or cut files must give 255 and a single error line that names the path.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "case.h"

namespace {

using qtest::UcdCase;
using qtest::UcdComponent;
using qtest::UcdFile;

// Two hexahedra with a scalar and a vector node component and a scalar
// element component, every section in datatype 1.
UcdFile mesh_with_components() {
  // Two cubes in a row along x give 3 * 2 * 2 = 12 nodes, the count that the value loop below and
  // several tests rely on.
  UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  f.title = "two cubes";
  f.step_no = 4;
  f.step_time = 0.25f;
  // Coordinates are stored as x, y, z per node, so index 3 * 5 + 1 = 16 is the y of the node at
  // zero-based position 5. It makes the y minimum -2.5 instead of 0, which shows that the bounds
  // come from the coordinates.
  f.coords[3 * 5 + 1] = -2.5f;  // node 5 below the others
  f.node.components = {{"temp", "K", 1, 1, -1.0f}, {"velo", "m/s", 3, 0, 0.0f}};
  // One row per node holds temp first and then the three parts of velo, so 12 rows of 4 give 48
  // values. Both the row length and the row count must follow any change to the components or the
  // mesh size.
  for (int i = 0; i < 12; ++i) f.node.values.insert(f.node.values.end(), {float(i), 1, 2, 3});
  f.elem.components = {{"stress", "Pa", 1, 1, 99.0f}};
  f.elem.values = {10, 20};
  return f;
}

// Takes the whole fixed-size field without stopping at padding, so expected names must carry their
// trailing blanks, as in "velo" followed by 12 blanks.
std::string name_of(const ComponentName& n) { return std::string(n.data(), n.size()); }

// Everything the mesh reader leaves, except framing and file size.
void expect_same_mesh(const ConversionState& a, const ConversionState& b) {
  // Floats are compared exactly here and below, because both states come from the same stored
  // values and no rounding difference is acceptable. EXPECT is used throughout so that one run
  // lists every field that differs. The layout number m_desctype is not compared, since callers
  // vary it on purpose.
  EXPECT_EQ(a.mesh.m_title, b.mesh.m_title);
  EXPECT_EQ(a.step.m_step_no, b.step.m_step_no);
  EXPECT_EQ(a.step.m_step_time, b.step.m_step_time);
  EXPECT_EQ(a.mesh.m_nnodes, b.mesh.m_nnodes);
  EXPECT_EQ(a.mesh.m_ids, b.mesh.m_ids);
  EXPECT_EQ(a.mesh.m_coords, b.mesh.m_coords);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(a.mesh.m_min[axis], b.mesh.m_min[axis]);
    EXPECT_EQ(a.mesh.m_max[axis], b.mesh.m_max[axis]);
  }
  EXPECT_EQ(a.mesh.m_nelements, b.mesh.m_nelements);
  EXPECT_EQ(a.mesh.m_elementids, b.mesh.m_elementids);
  EXPECT_EQ(a.mesh.m_materials, b.mesh.m_materials);
  EXPECT_EQ(a.mesh.m_elemtypes, b.mesh.m_elemtypes);
  EXPECT_EQ(a.mesh.m_connectsize, b.mesh.m_connectsize);
  EXPECT_EQ(a.mesh.m_connections, b.mesh.m_connections);
  EXPECT_EQ(a.components.m_nnodecomponents, b.components.m_nnodecomponents);
  EXPECT_EQ(a.components.m_nelemcomponents, b.components.m_nelemcomponents);
  EXPECT_EQ(a.components.m_nnodekinds, b.components.m_nnodekinds);
  EXPECT_EQ(a.components.m_nelemkinds, b.components.m_nelemkinds);
  EXPECT_EQ(a.mesh.m_datatype, b.mesh.m_datatype);
  EXPECT_EQ(a.components.m_pname, b.components.m_pname);
  EXPECT_EQ(a.components.m_punit, b.components.m_punit);
  EXPECT_EQ(a.components.m_veclen, b.components.m_veclen);
  EXPECT_EQ(a.components.m_nullflag, b.components.m_nullflag);
  EXPECT_EQ(a.components.m_nulldata, b.components.m_nulldata);
}

TEST(UcdbinGeom, FramingAndNodeLayoutDoNotChangeTheMesh) {
  UcdCase reference;
  reference.write(1, mesh_with_components());
  ASSERT_EQ(reference.read_geom(), 0) << reference.logs.errors();
  const ConversionState& ref = reference.st;
  // These checks pin the reference to absolute values first. Without them, a reader that got all
  // the variants wrong in the same way would still pass the comparison.
  EXPECT_EQ(ref.mesh.m_headfoot, 0);
  EXPECT_EQ(ref.mesh.m_nnodes, 12);
  EXPECT_EQ(ref.mesh.m_desctype, 1);
  EXPECT_EQ(ref.mesh.m_coords[3 * 5 + 1], -2.5f);
  EXPECT_EQ(ref.mesh.m_min[1], -2.5f);
  EXPECT_EQ(ref.mesh.m_max[0], 2.0f);
  EXPECT_EQ(std::string(ref.mesh.m_title.data()), "two cubes");
  EXPECT_EQ(ref.step.m_step_no, 4);
  EXPECT_EQ(ref.step.m_step_time, 0.25f);

  struct Variant {
    bool framed;
    int32_t desc_type;
  };
  // The reference is unframed with desc_type 1, so these three are the remaining combinations of
  // the two settings.
  for (const Variant v : {Variant{true, 1}, Variant{false, 2}, Variant{true, 2}}) {
    SCOPED_TRACE(testing::Message() << "framed " << v.framed << " desc_type " << v.desc_type);
    // A new case per variant starts from a fresh state, so nothing read for the previous variant
    // can satisfy the comparison.
    UcdCase c;
    UcdFile f = mesh_with_components();
    f.framed = v.framed;
    f.desc_type = v.desc_type;
    c.write(1, f);
    ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
    expect_same_mesh(c.st, ref);
    EXPECT_EQ(c.st.mesh.m_headfoot, v.framed ? 1 : 0);
    EXPECT_EQ(c.st.mesh.m_desctype, v.desc_type);
    // Framing changes the number of bytes on disk, so the size is checked against this variant's
    // own file and not against the reference.
    EXPECT_EQ(c.st.mesh.m_filesize, static_cast<int64_t>(qtest::read_bytes(c.path(1)).size()));
    EXPECT_NE(c.logs.log().find(v.framed ? "|||| headder           :          7\n"
                                         : "|||| m_headfoot        :          0\n"),
              std::string::npos);
  }
}

TEST(UcdbinGeom, LogShowsCountsAndFileSize) {
  UcdCase c;
  c.write(1, mesh_with_components());
  ASSERT_EQ(c.read_geom(), 0);
  const std::string log = c.logs.log();
  const std::string size = std::to_string(qtest::read_bytes(c.path(1)).size());
  // The braced list needs one common element type for the loop to deduce it, which is why plain
  // literals are wrapped in std::string. The size line is right-aligned in ten columns: a
  // four-digit size gets six blanks in front. The 5 kinds are 1 for temp, 3 for velo and 1 for
  // stress.
  for (const std::string& line :
       {" |||| filename          : " + c.path(1) + "\n", std::string(" |||| keyword           : AVS UCD\n"),
        std::string(" |||| version           :      1.000\n"), std::string(" |||| m_nnodes          :         12\n"),
        std::string(" |||| max ->     2.00,     1.00,     1.00\n"), std::string(" |||| min ->     0.00,    -2.50,     0.00\n"),
        std::string(" |||| Hexa    (type 7)  :          2\n"), std::string(" |||| Pyramid2(type12)  :          0\n"),
        std::string(" ||||  component_name    : velo            \n"), std::string(" ||||  null_data         :   -1.00000\n"),
        std::string(" |||| m_nkinds          :          5\n"),
        " |||| m_filesize        : " + std::string(10 - size.size(), ' ') + size + "\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(c.logs.errors(), "");
}

TEST(UcdbinGeom, NodeIdsOutOfOrderAskForNodeSearch) {
  {
    UcdCase c;
    c.write(1, qtest::ucd_hexa_mesh());
    ASSERT_EQ(c.read_geom(), 0);
    EXPECT_EQ(c.st.run.m_nodesearch, 0);
    // The log names a node id only when the search gets switched on by the file, so its absence
    // shows that no mismatch was found.
    EXPECT_EQ(c.logs.log().find("mids["), std::string::npos);
  }
  {
    UcdCase c;
    c.st.run.m_nodesearch = 1;  // the parameter file's, as the run starts with it: kept
    c.write(1, qtest::ucd_hexa_mesh());
    ASSERT_EQ(c.read_geom(), 0);
    EXPECT_EQ(c.st.run.m_nodesearch, 1);
  }
  {
    UcdCase c;
    UcdFile f;
    // The ids ascend but do not start where the reader expects. The very first one, 10 at index 0,
    // is enough to switch the search on, and it is the one shown in the log.
    qtest::ucd_add_node(f, 10, 0, 0, 0);
    qtest::ucd_add_node(f, 20, 1, 0, 0);
    qtest::ucd_add_node(f, 30, 0, 1, 0);
    qtest::ucd_add_element(f, 1, 2, {10, 20, 30});
    c.write(1, f);
    ASSERT_EQ(c.read_geom(), 0);
    EXPECT_EQ(c.st.run.m_nodesearch, 1);
    EXPECT_EQ(c.st.mesh.m_connections, (std::vector<int32_t>{10, 20, 30}));  // ids as stored
    EXPECT_NE(c.logs.log().find("      mids[         0]        : 10\n      Fparam.nodesearch : 1\n"),
              std::string::npos);
  }
}

TEST(UcdbinGeom, ElementTypesFixThePassAndAreCounted) {
  UcdCase hexa;
  hexa.write(1, qtest::ucd_hexa_mesh(3, 1, 1));
  ASSERT_EQ(hexa.read_geom(), 0);
  EXPECT_EQ(hexa.st.mesh.m_element_type, 7);
  EXPECT_EQ(hexa.st.mesh.m_elemcoms, 8);
  EXPECT_FALSE(hexa.st.mesh.m_mixed_types);
  // Three hexahedra with 8 nodes each give 24 entries.
  EXPECT_EQ(hexa.st.mesh.m_connectsize, 24);
  EXPECT_EQ(hexa.st.run.m_types[7], 3);

  UcdCase mixed;
  // Cleared beforehand so that a true value after the read must have been set by the reader.
  mixed.st.mesh.m_mixed_types = false;
  mixed.st.run.m_types[7] = 5;  // counts of an earlier pass are kept
  mixed.write(1, qtest::ucd_tetra_hexa_mesh(3));
  ASSERT_EQ(mixed.read_geom(), 0);
  // The type and node count of the pass are the tetrahedron's, although a hexahedron is present
  // too. The three tetrahedra and one hexahedron give 4 * 3 + 8 = 20 connections, and the
  // hexahedron raises the preset count from 5 to 6.
  EXPECT_EQ(mixed.st.mesh.m_element_type, 4);
  EXPECT_EQ(mixed.st.mesh.m_elemcoms, 4);
  EXPECT_TRUE(mixed.st.mesh.m_mixed_types);
  EXPECT_EQ(mixed.st.run.m_types[4], 3);
  EXPECT_EQ(mixed.st.run.m_types[7], 6);
  EXPECT_EQ(mixed.st.mesh.m_connectsize, 4 * 3 + 8);
  EXPECT_EQ(static_cast<int32_t>(mixed.st.mesh.m_connections.size()), mixed.st.mesh.m_connectsize);
}

TEST(UcdbinGeom, UnacceptedElementTypesAreRefused) {
  struct Case {
    std::vector<int8_t> types;
    int shown;
    int counted_hexa;  // m_types[7] after the failure
  };
  // Counting stops at the first refused type. In {7, 7, 12, 7} two hexahedra are counted, 12 is
  // reported and the last 7 is not reached. Type 12 has its own line in the log's type table and
  // is refused all the same.
  for (const Case& k : {Case{{1, 7}, 1, 0}, Case{{12}, 12, 0}, Case{{13}, 13, 0}, Case{{0}, 0, 0}, Case{{8}, 8, 0},
                        Case{{15}, 15, 0}, Case{{-3}, -3, 0}, Case{{7, 7, 12, 7}, 12, 2}, Case{{7, 16}, 16, 1}}) {
    SCOPED_TRACE(testing::Message() << "shown " << k.shown);
    UcdCase c;
    // The mesh gets one element per listed type, so the type list fits the element count and the
    // type itself is the only reason to fail.
    UcdFile f = qtest::ucd_hexa_mesh(static_cast<int>(k.types.size()), 1, 1);
    f.types = k.types;  // refused before the connections are read
    c.write(1, f);
    EXPECT_EQ(c.read_geom(), 255);
    EXPECT_EQ(c.logs.errors(), std::string(" ") + c.path(1) + ": Unkown element type : " + std::to_string(k.shown) + "\n");
    EXPECT_EQ(c.st.run.m_types[7], k.counted_hexa);
  }
}

TEST(UcdbinGeom, ComponentTables) {
  {
    UcdCase c;
    c.write(1, qtest::ucd_hexa_mesh());
    ASSERT_EQ(c.read_geom(), 0);
    EXPECT_EQ(c.st.components.m_ncomponents, 0);
    EXPECT_EQ(c.st.components.m_nkinds, 0);
    EXPECT_TRUE(c.st.components.m_pname.empty());
    EXPECT_TRUE(c.st.components.m_nullflag.empty());
  }
  {
    UcdCase c;
    c.write(1, mesh_with_components());
    ASSERT_EQ(c.read_geom(), 0);
    const ConversionState& st = c.st;
    EXPECT_EQ(st.components.m_nnodecomponents, 2);
    EXPECT_EQ(st.components.m_nnodekinds, 4);
    EXPECT_EQ(st.components.m_nelemcomponents, 1);
    EXPECT_EQ(st.components.m_nelemkinds, 1);
    EXPECT_EQ(st.components.m_ncomponents, 3);
    EXPECT_EQ(st.components.m_nkinds, 5);
    EXPECT_EQ(name_of(st.components.m_pname[1]), "velo            ");
    EXPECT_EQ(name_of(st.components.m_punit[2]), "Pa              ");
    // Vector lengths are held per component, while the null flags and null values below are held
    // per kind. The single setting of velo is therefore repeated three times, giving five entries
    // for three components.
    EXPECT_EQ(st.components.m_veclen, (std::vector<int32_t>{1, 3, 1}));
    EXPECT_EQ(st.components.m_nullflag, (std::vector<int32_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(st.components.m_nulldata, (std::vector<float>{-1, 0, 0, 0, 99}));
  }
  // Sparse headers carry no null settings: every kind gets flag 1 and -1.0e8.
  for (const int32_t datatype : {3, 4}) {
    SCOPED_TRACE(datatype);
    UcdCase c;
    UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
    qtest::UcdSection dense;
    dense.components = {{"a", "", 1}, {"v", "", 3}};
    for (int i = 0; i < 12; ++i) dense.values.insert(dense.values.end(), {1, 2, 3, 4});
    f.node = qtest::ucd_section_as(dense, datatype, {3, 4, 5});
    qtest::UcdSection elem;
    elem.components = {{"s", "", 2}};
    elem.values = {1, 2, 3, 4};
    f.elem = qtest::ucd_section_as(elem, datatype, {1, 2});
    c.write(1, f);
    ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
    EXPECT_EQ(c.st.mesh.m_datatype, datatype);
    // Kinds are 1 + 3 for the nodes and 2 for the elements. This has to be an ASSERT because the
    // loop below indexes six entries.
    ASSERT_EQ(c.st.components.m_nkinds, 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(c.st.components.m_nullflag[k], 1);
      // -1.0e8 is exactly representable as a float, so the bit pattern and the value check
      // describe the same number. The bits also rule out a neighbouring float.
      EXPECT_EQ(std::bit_cast<uint32_t>(c.st.components.m_nulldata[k]), 0xCCBEBC20u);
      EXPECT_EQ(c.st.components.m_nulldata[k], -1.0e8f);
    }
  }
}

// A file with every section and both sparse layouts, for cutting.
UcdFile sparse_mesh(bool framed) {
  UcdFile f = qtest::ucd_hexa_mesh(2, 1, 1);
  f.framed = framed;
  f.desc_type = 2;
  qtest::UcdSection dense;
  dense.components = {{"a", "", 2}};
  // Two values for each of the 12 nodes.
  dense.values.assign(24, 1.0f);
  f.node = qtest::ucd_section_as(dense, 3, {1, 2, 3});
  qtest::UcdSection elem;
  elem.components = {{"s", "", 1}};
  elem.values = {1, 2};
  f.elem = qtest::ucd_section_as(elem, 4, {1, 2});
  return f;
}

// The node section keeps datatype 1 and the element section gets 2. Together with sparse_mesh,
// which uses 3 and 4, the cut test goes through all four datatypes.
UcdFile dense_mesh(bool framed) {
  UcdFile f = mesh_with_components();
  f.framed = framed;
  f.elem.datatype = 2;
  return f;
}

// One way to damage a good mesh. The change runs on a fresh copy just before it is written, so the
// cases do not affect each other.
struct BadCase {
  const char* name;
  std::function<void(UcdFile&)> change;
  const char* message;  // part of the one error line
};

TEST(UcdbinGeom, BadFilesGiveOneMessageAndFail) {
  // Zero or negative mesh counts and negative component counts are reported with their value,
  // while a count too large for the bytes present is reported as a file that ends early. Component
  // numbers in messages start at 1, so components[1] appears as node component 2. The dense veclen
  // of 500000 stays under the limit of 1048576 kinds and so fails on the file length instead.
  const BadCase cases[] = {
      {"negative nnodes", [](UcdFile& f) { f.nnodes_field = -5; }, ": nnodes is -5."},
      {"no nodes", [](UcdFile& f) { f.nnodes_field = 0; }, ": nnodes is 0"},
      {"huge nnodes", [](UcdFile& f) { f.nnodes_field = 2000000000; }, "file ends early"},
      {"huge nnodes, four records", [](UcdFile& f) { f.nnodes_field = 2000000000; f.desc_type = 3; }, "file ends early"},
      {"negative nelements", [](UcdFile& f) { f.nelements_field = -1; }, ": nelements is -1."},
      {"no elements", [](UcdFile& f) { f.nelements_field = 0; }, ": nelements is 0"},
      {"huge nelements", [](UcdFile& f) { f.nelements_field = 1500000000; }, "file ends early"},
      {"negative node components", [](UcdFile& f) { f.node.count_field = -2; }, "node component count is -2."},
      {"huge node components", [](UcdFile& f) { f.node.count_field = 1000000000; }, "file ends early"},
      {"negative element components", [](UcdFile& f) { f.elem.count_field = -1; }, "element component count is -1."},
      {"huge element components", [](UcdFile& f) { f.elem.count_field = 300000000; }, "file ends early"},
      {"unknown datatype", [](UcdFile& f) { f.node.datatype = 7; }, "node datatype is 7"},
      {"negative veclen", [](UcdFile& f) { f.node.components[1].veclen = -3; }, "veclen of node component 2 is -3."},
      {"huge veclen, dense", [](UcdFile& f) { f.node.components[1].veclen = 500000; }, "file ends early"},
      {"huge veclen, sparse",
       [](UcdFile& f) {
         // The section is converted while its fields are still valid, and the bad value is put in
         // afterwards. The same order is used in the two sparse count cases below.
         f.node = qtest::ucd_section_as(f.node, 3, {});
         f.node.components[0].veclen = 2000000000;
       },
       "more than 1048576 kinds"},
      {"negative sparse count",
       [](UcdFile& f) {
         f.elem = qtest::ucd_section_as(f.elem, 4, {1, 2});
         f.elem.components[0].sparse_count = -4;
       },
       "entry count of element component 1 is -4."},
      {"huge sparse count",
       [](UcdFile& f) {
         f.node = qtest::ucd_section_as(f.node, 3, {1});
         // At 8 bytes per entry this asks for 8,000,000,000 bytes, more than a 32-bit size can
         // hold, while the count itself still fits in an int32_t.
         f.node.components[0].sparse_count = 1000000000;
       },
       "file ends early"},
  };
  for (const BadCase& k : cases) {
    SCOPED_TRACE(k.name);
    UcdCase c;
    UcdFile f = mesh_with_components();
    k.change(f);
    c.write(1, f);
    EXPECT_EQ(c.read_geom(), 255);
    EXPECT_EQ(c.error_lines(), 1) << c.logs.errors();
    // The path must be followed directly by a colon and a blank. Expected messages that begin with
    // a colon therefore also check that the text comes right after a path.
    EXPECT_NE(c.logs.errors().find(std::string(" ").append(c.path(1)).append(": ")), std::string::npos) << c.logs.errors();
    EXPECT_NE(c.logs.errors().find(k.message), std::string::npos) << c.logs.errors();
  }
}

TEST(UcdbinGeom, FilesCutAnywhereFail) {
  for (const auto& make : {dense_mesh, sparse_mesh}) {
    for (const bool framed : {false, true}) {
      const UcdFile f = make(framed);
      std::vector<size_t> ends;
      const auto bytes = qtest::ucd_bytes(f, &ends);
      // The last end is the full length, and a file cut there would be complete and read without
      // error.
      ends.pop_back();  // the whole file
      std::vector<size_t> cuts = {0, 2};
      // Each end is tried exactly and one byte short. For an end at 100, a cut at 100 loses
      // everything after it, while a cut at 99 also leaves the part before it incomplete.
      for (const size_t end : ends) cuts.insert(cuts.end(), {end, end - 1});
      for (const size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "framed " << framed << " cut at " << cut << " of " << bytes.size());
        UcdCase c;
        qtest::write_bytes_prefix(c.path(1), bytes, cut);
        EXPECT_EQ(c.read_geom(), 255);
        EXPECT_EQ(c.error_lines(), 1) << c.logs.errors();
        EXPECT_NE(c.logs.errors().find(c.path(1) + ": file ends early"), std::string::npos) << c.logs.errors();
      }
    }
  }
}

TEST(UcdbinGeom, MissingFile) {
  UcdCase c;
  // Nothing was written to the scratch folder, so opening fails before any content is looked at.
  EXPECT_EQ(c.read_geom(), 255);
  EXPECT_EQ(c.logs.errors(), " can not open " + c.path(1) + " .\n");
}

TEST(UcdbinGeom, FileNameAndBlocksize) {
  UcdCase c;
  c.param.in_prefix = "run-";
  c.param.format = "%03d";
  c.param.in_suffix = ".bin";
  // read_geom opens the file of start_step, so the mesh has to be written as step 7 below. The
  // name is the prefix, the step printed through the format, and the suffix: "run-", "007",
  // ".bin".
  c.param.start_step = 7;
  EXPECT_EQ(c.path(7), c.dir.path() + "/run-007.bin");
  // Chunks of one item and a non-positive blocksize read the same mesh.
  UcdFile f = dense_mesh(true);
  c.write(7, f);
  for (const int32_t blocksize : {1, 3, 0, -5}) {
    SCOPED_TRACE(blocksize);
    c.param.blocksize = blocksize;
    // The same case is reused for each blocksize, so the state is reset to keep arrays from the
    // previous round from passing the checks.
    state_reset(c.st);
    ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
    EXPECT_EQ(c.st.mesh.m_connections, f.connections);
    EXPECT_EQ(c.st.mesh.m_elementids, f.elem_ids);
  }
}

}  // namespace

namespace {

// A datatype 3 node block of 300 million entries makes the file larger than
// 2 GiB; the entries are a hole of the file system, so it takes no disk space.
TEST(UcdbinGeom, FilesLargerThan2GiB) {
  // 300,000,000 entries of 8 bytes are 2,400,000,000 bytes, above the 2,147,483,647 that a signed
  // 32-bit size or offset can hold.
  constexpr int64_t kEntries = 300000000;
  UcdCase c;
  UcdFile f = qtest::ucd_hexa_mesh();
  f.node.datatype = 3;
  f.node.components = {{"sparse", "", 1}};
  // Only the count is set and no entries are supplied, so the generated bytes stay small. The
  // space the entries need is opened up between head and tail below.
  f.node.components[0].sparse_count = static_cast<int32_t>(kEntries);
  std::vector<size_t> ends;
  const auto bytes = qtest::ucd_bytes(f, &ends);
  const size_t head = ends[ends.size() - 2];  // up to the entry count; the element count follows
  qtest::write_bytes_prefix(c.path(1), bytes, head);
  // Growing the file fills the new range with zero bytes, so the entries read back as zeros.
  std::filesystem::resize_file(c.path(1), head + kEntries * 8);
  {
    // Append mode keeps the existing content and puts the tail behind the hole. The enclosing
    // block closes the stream, so the data is flushed before the size is checked and the file is
    // read.
    std::ofstream tail(c.path(1), std::ios::binary | std::ios::app);
    tail.write(reinterpret_cast<const char*>(bytes.data() + head), static_cast<std::streamsize>(bytes.size() - head));
  }
  const int64_t size = static_cast<int64_t>(bytes.size()) + kEntries * 8;
  // Confirms the file was put together as planned before the reader is judged on it.
  ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(c.path(1))), size);
  ASSERT_EQ(c.read_geom(), 0) << c.logs.errors();
  EXPECT_EQ(c.st.mesh.m_filesize, size);
  EXPECT_EQ(c.st.components.m_nnodekinds, 1);
  // The size has ten digits and fills the column, so no padding is expected, unlike in the log
  // test for the small mesh.
  EXPECT_NE(c.logs.log().find(" |||| m_filesize        : " + std::to_string(size) + "\n"), std::string::npos);
}

}  // namespace
