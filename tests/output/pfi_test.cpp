// The index file: its geometry part, the appended value ranges, the log
// lines that accompany them, and the pfi_dump tool reading it back. The
// writers write the partial name, which the driver renames at a run's end.
#include "output/pfi.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_fixture.h"
#include "support/test_support.h"

namespace {

// Writes index files from small hand-made states and checks them as a sequence of 32-bit words,
// with as_float reinterpreting the bits of those that hold floats. write_pfi lays down the
// geometry part and write_pfi_value appends the value ranges to the same partial file, so the
// tests that need both call them in that order. SmallIndex is the common starting state, which
// single tests alter or spoil before writing. The log text, the failure messages and the output of
// pfi_dump, run as a separate process, are checked against the same states.
float as_float(int32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

Box leaf_box(std::array<float, 3> min, std::array<float, 3> max) {
  return {min[0], min[1], min[2], max[0], max[1], max[2]};
}

// A tree of `nodes` nodes whose leaves have the given boxes.
Octree tree_of_leaves(int32_t nodes, std::vector<Box> leaves) {
  Octree tree;
  // Counts the inner nodes too, so it may exceed the number of boxes: two_leaf_index has 3 nodes
  // and 2 leaves.
  tree.nodes = nodes;
  tree.replaced_leaf_boxes = std::move(leaves);
  return tree;
}

// One sub-volume (n_layer 0), 1000 nodes, 2 kinds, 1 step.
struct SmallIndex {
  ConversionState st;
  FilterParam param;
  explicit SmallIndex(const std::string& dir) : param(outtest::params_in(dir)) {
    st.mesh.m_nnodes = 1000;
    st.mesh.m_nelements = 3;
    // The types differ so that a test can tell which element the index takes its type from; it is
    // the first, 7.
    st.mesh.m_elemtypes = {7, 4, 4};
    st.components.m_nkinds = 2;
    st.run.m_nsteps = 1;
    st.partition.m_nvolumes = 1;
    st.partition.m_ntree_nodes = 1;
    // Six different values, so that a swapped axis or corner shows up in the file and in the log.
    st.mesh.m_min[0] = -1;
    st.mesh.m_min[1] = -2;
    st.mesh.m_min[2] = -3;
    st.mesh.m_max[0] = 4;
    st.mesh.m_max[1] = 5;
    st.mesh.m_max[2] = 6;
    st.partition.m_tree = tree_of_leaves(1, {leaf_box({-1, -2, -3}, {4, 5, 6})});
    st.partition.m_nodes_per_subvolume = {1000};
    st.partition.m_elems_per_subvolume = {3};
    // One entry per kind for every step, here 2 kinds x 1 step. With more steps, the entries of a
    // step follow those of the step before.
    st.ranges.m_value_min = {0.5f, -2.0f};
    st.ranges.m_value_max = {1.5f, 3.0f};
    st.ranges.mt_nullflag = {0, 1};
    st.ranges.mt_nulldata = {0.0f, -999.0f};
    param.start_step = 1;
    param.end_step = 1;
    outtest::name_outputs(st, param);
  }
};

TEST(Pfi, SmallIndexByteForByte) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  SmallIndex idx(dir.path());
  ASSERT_EQ(write_pfi(idx.st, idx.param, idx.st.mesh.m_min, idx.st.mesh.m_max), 0);
  // 23 words of 4 bytes: 9 header words, 6 for the domain box, then a node count, an element count
  // and a 6-word box for the one sub-volume.
  EXPECT_EQ(qtest::read_bytes(dir.file("case.pfi.part")).size(), 92u);
  // Appends a minimum and a maximum for each kind and step: 2 kinds x 1 step x 8 bytes take the
  // file from 92 to 108 bytes.
  ASSERT_EQ(write_pfi_value(idx.st, idx.param), 0);

  const std::vector<int32_t> w = qtest::read_i32s(dir.file("case.pfi.part"));
  ASSERT_EQ(w.size() * 4, 108u);
  EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 9),
            (std::vector<int32_t>{1000, 3, 7, 0, 0, 2, 1, 1, 1}));
  const std::vector<float> box = {-1, -2, -3, 4, 5, 6};
  // The single leaf covers the whole domain, so the same six numbers are expected at word 9 and
  // again at word 17, behind the two counts.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(as_float(w[9 + i]), box[i]);
    EXPECT_EQ(as_float(w[17 + i]), box[i]);  // the leaf's box, lower corner first
  }
  EXPECT_EQ(w[15], 1000);
  EXPECT_EQ(w[16], 3);
  // Minimum and maximum alternate kind by kind; the minima are not stored together as they are in
  // m_value_min.
  EXPECT_EQ(as_float(w[23]), 0.5f);
  EXPECT_EQ(as_float(w[24]), 1.5f);
  EXPECT_EQ(as_float(w[25]), -2.0f);
  EXPECT_EQ(as_float(w[26]), 3.0f);

  const std::string zero_line =
      std::string(" ") + "         -1.00000000,         -2.00000000,         -3.00000000\n" + " " +
      "          4.00000000,          5.00000000,          6.00000000\n";
  // The number after min-max is the leaf's index in the tree, 1 node - 1 leaf = 0 here. The step
  // is counted from 0 as well, although start_step is 1.
  EXPECT_EQ(log.log(), " all min-max\n" + zero_line + " min-max 0000:\n" + zero_line +
                           " step:0\n"
                           " flag :  " +
                           std::string(18, ' ') +
                           "0, data :       0.000000000000\n"
                           " flag :  " +
                           std::string(18, ' ') + "1, data :    -999.000000000000\n");
  EXPECT_EQ(log.errors(), "");
}

TEST(Pfi, ElementTypeAndFileTypeFields) {
  struct Case {
    const char* name;
    int8_t struct_grid, element_type;
    std::vector<int8_t> elemtypes;
    int32_t nelements;
    int8_t file_type;
    int32_t field3, field4;
  };
  // The first element's type, 7, wins over m_element_type 4. Without a type list the structured
  // grid falls back to m_element_type, and with no elements the field is 0 even though
  // m_element_type is 7. File types 3 and 5 are both written as 2.
  const Case cases[] = {
      {"hexahedron first", 0, 4, {7, 4, 4}, 3, 1, 7, 1},
      {"structured 2D grid", 1, 3, {}, 4, 2, 3, 2},
      {"no elements", 0, 7, {}, 0, 5, 0, 2},
      {"type byte is signed", 0, 0, {-3}, 1, 3, -3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    SmallIndex idx(dir.path());
    if (c.struct_grid) idx.st.mesh.grid.ndim = 2;
    idx.param.file_type = c.file_type;
    idx.st.mesh.m_element_type = c.element_type;
    idx.st.mesh.m_elemtypes = c.elemtypes;
    idx.st.mesh.m_nelements = c.nelements;
    // Both fields lie in the header, so the value ranges need not be appended.
    ASSERT_EQ(write_pfi(idx.st, idx.param, idx.st.mesh.m_min, idx.st.mesh.m_max), 0);
    const std::vector<int32_t> w = qtest::read_i32s(dir.file("case.pfi.part"));
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[2], c.field3);
    EXPECT_EQ(w[3], c.field4);
  }
}

// Two leaves at tree indices 1 and 2; steps 3 and 4 of one kind.
SmallIndex two_leaf_index(const std::string& dir) {
  SmallIndex idx(dir);
  idx.st.partition.m_nvolumes = 2;
  // With 2 leaves among 3 tree nodes, the first leaf has index 3 - 2 = 1.
  idx.st.partition.m_ntree_nodes = 3;
  idx.st.partition.m_tree = tree_of_leaves(3, {leaf_box({0, 0, 0}, {1, 2, 2}), leaf_box({1, 0, 0}, {2, 2, 2})});
  idx.st.partition.m_nodes_per_subvolume = {12, 9};
  idx.st.partition.m_elems_per_subvolume = {5, 0};
  // One kind over two steps, so the two entries of each range array now belong to steps 3 and 4,
  // no longer to two kinds.
  idx.st.components.m_nkinds = 1;
  idx.st.run.m_nsteps = 2;
  idx.st.ranges.m_value_min = {-1.0f, 0.25f};
  idx.st.ranges.m_value_max = {1.0f, 8.0f};
  idx.param.start_step = 3;
  idx.param.end_step = 4;
  return idx;
}

TEST(Pfi, LeafBoxesComeFromTheLastTreeNodes) {
  qtest::TempDir dir;
  qtest::LogCapture log;
  SmallIndex idx = two_leaf_index(dir.path());
  ASSERT_EQ(write_pfi(idx.st, idx.param, idx.st.mesh.m_min, idx.st.mesh.m_max), 0);
  ASSERT_EQ(write_pfi_value(idx.st, idx.param), 0);
  const std::vector<int32_t> w = qtest::read_i32s(dir.file("case.pfi.part"));
  // The geometry of two sub-volumes takes 15 + 2 x 8 = 31 words, or 124 bytes; the 16 bytes of
  // ranges make 140, or 35 words.
  ASSERT_EQ(static_cast<int64_t>(w.size() * 4), pfi_geometry_bytes(2) + 16);
  // The node counts of all sub-volumes come first, then all element counts: 12, 9, then 5, 0.
  EXPECT_EQ(std::vector<int32_t>(w.begin() + 15, w.begin() + 19),
            (std::vector<int32_t>{12, 9, 5, 0}));
  std::vector<float> boxes, ranges;
  for (int i = 19; i < 31; ++i) boxes.push_back(as_float(w[i]));
  for (int i = 31; i < 35; ++i) ranges.push_back(as_float(w[i]));
  EXPECT_EQ(boxes, (std::vector<float>{0, 0, 0, 1, 2, 2, 1, 0, 0, 2, 2, 2}));
  EXPECT_EQ(ranges, (std::vector<float>{-1, 1, 0.25f, 8}));
  const std::string text = log.log();
  EXPECT_NE(text.find(" min-max 0001:\n"), std::string::npos);
  EXPECT_NE(text.find(" min-max 0002:\n"), std::string::npos);
  EXPECT_NE(text.find(" step:1\n"), std::string::npos);
}

// Enough sub-volumes for several rounds of parts of the team's formatting:
// every team size logs the same lines, in the order of the sub-volumes.
TEST(Pfi, ManyBoxesLogInOrderWithEveryTeam) {
  constexpr int32_t kVolumes = 70000;
  std::vector<std::array<float, 6>> boxes(kVolumes);
  std::string expected = " all min-max\n";
  char line[128];
  const auto corner = [&](const float* xyz) {
    std::snprintf(line, sizeof line, " %20.8f,%20.8f,%20.8f\n", xyz[0], xyz[1], xyz[2]);
    expected += line;
  };
  const float domain[6] = {0, 0, 0, 1, 1, 1};
  corner(domain);
  corner(domain + 3);
  for (int32_t j = 0; j < kVolumes; ++j) {
    // Dividing by 64 is exact in float for these j, so the box values carry no rounding and differ
    // from one sub-volume to the next. For j = 64, f is 1 and the box is (1, -1, 0.5) to (2, 1,
    // 100001).
    const float f = static_cast<float>(j) / 64.0f;
    boxes[static_cast<size_t>(j)] = {f, -f, 0.5f, f + 1, 2 - f, 1e5f + f};
    // Starts at 9 to match geom.first_leaf below. The width of 4 is only a minimum; the last
    // number, 70008, takes five digits.
    std::snprintf(line, sizeof line, " min-max %04d:\n", 9 + j);
    expected += line;
    corner(boxes[static_cast<size_t>(j)].data());
    corner(boxes[static_cast<size_t>(j)].data() + 3);
  }
  const std::vector<int32_t> counts(kVolumes, 1);
  // omp_set_num_threads stays in force after the test, so the earlier setting is kept to be put
  // back after the loop.
  const int saved = omp_get_max_threads();
  for (const int team : {1, 2, 5}) {
    SCOPED_TRACE(team);
    omp_set_num_threads(team);
    qtest::TempDir dir;
    qtest::LogCapture log;
    SmallIndex idx(dir.path());
    idx.st.partition.m_nvolumes = kVolumes;
    // The boxes and the first leaf index are handed over here, so the one-leaf tree that
    // SmallIndex left in the state plays no part. The lower corner is not set; the expected log
    // has it at 0, 0, 0.
    PfiGeometry geom;
    geom.max = {1, 1, 1};
    geom.nodes_per_subvolume = counts;
    geom.elems_per_subvolume = counts;
    geom.boxes = boxes;
    geom.first_leaf = 9;
    ASSERT_EQ(write_pfi_geometry(idx.st, idx.param, geom), 0);
    // Compared as a bool because each text is about 10 MB, which EXPECT_EQ would print on a
    // mismatch.
    EXPECT_TRUE(log.log() == expected);
  }
  omp_set_num_threads(saved);
}

TEST(Pfi, MissingArraysFailWithTheFileNamed) {
  struct Case {
    const char* name;
    void (*spoil)(SmallIndex&);
    int (*run)(SmallIndex&);
    const char* reason;
  };
  // Captures nothing, as the lambdas of the table do, so that it converts to the plain function
  // pointer in Case.
  const auto geometry = [](SmallIndex& i) {
    return write_pfi(i.st, i.param, i.st.mesh.m_min, i.st.mesh.m_max);
  };
  const auto values = [](SmallIndex& i) { return write_pfi_value(i.st, i.param); };
  // Each row breaks one array while the counts that describe it stay: the freed tree has 0 nodes
  // but m_nvolumes is still 1, and one maximum is left where 1 step of 2 kinds needs two. The last
  // row calls write_pfi_value with no geometry part written before it.
  const Case cases[] = {
      {"tree smaller than its node count", [](SmallIndex& i) { free_array(i.st.partition.m_tree); }, geometry,
       "the octree of 0 nodes has no 1 leaves"},
      {"sub-volume counts missing", [](SmallIndex& i) { i.st.partition.m_elems_per_subvolume.clear(); },
       geometry, "the counts or boxes of the 1 sub-volumes are missing"},
      {"value ranges missing", [](SmallIndex& i) { i.st.ranges.m_value_max.resize(1); }, values,
       "the value ranges of 1 steps of 2 kinds are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TempDir dir;
    qtest::LogCapture log;
    SmallIndex idx(dir.path());
    c.spoil(idx);
    // The writers return 255 on failure and 0 on success; the log must name the partial file ahead
    // of the reason.
    EXPECT_EQ(c.run(idx), 255);
    EXPECT_NE(log.errors().find(dir.file("case.pfi.part") + ": " + c.reason), std::string::npos)
        << log.errors();
  }
}

TEST(PfiDump, PrintsEveryFieldAndRefusesShortFiles) {
  ASSERT_TRUE(qtest::file_exists(QUOR_PFI_DUMP_EXE)) << "build the pfi_dump target first";
  qtest::TempDir dir;
  qtest::LogCapture log;
  SmallIndex idx = two_leaf_index(dir.path());
  ASSERT_EQ(write_pfi(idx.st, idx.param, idx.st.mesh.m_min, idx.st.mesh.m_max), 0);
  const std::string path = dir.file("case.pfi.part");

  // A file holding only the geometry part is accepted: the tool exits with 0 and reports that
  // there are no value ranges.
  qtest::ProcessResult r = qtest::run_process(QUOR_PFI_DUMP_EXE, {path}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("value ranges      : none\n"), std::string::npos) << r.out;

  ASSERT_EQ(write_pfi_value(idx.st, idx.param), 0);
  r = qtest::run_process(QUOR_PFI_DUMP_EXE, {path}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The tool numbers sub-volumes from 0, so the second one, with 9 nodes, is number 1, whereas the
  // log calls it 0002 after its tree index. Steps are printed with their real numbers, 3 and 4.
  for (const char* line :
       {"nodes             : 1000\n", "element type      : 7\n", "first step        : 3\n",
        "sub-volumes       : 2\n", "domain box        : min (-1, -2, -3)  max (4, 5, 6)\n",
        "sub-volume       1 : nodes 9, elements 0, min (1, 0, 0)  max (2, 2, 2)\n",
        "step 3 kind 0 : min -1, max 1\n", "step 4 kind 0 : min 0.25, max 8\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }

  const std::uintmax_t full = std::filesystem::file_size(path);
  // The same file is cut again each time, so the sizes must fall. From 140 bytes, 136 loses the
  // last maximum, 80 ends within the leaf boxes and 20 within the header.
  for (const std::uintmax_t size : {full - 4, std::uintmax_t{80}, std::uintmax_t{20}}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(path, size);
    r = qtest::run_process(QUOR_PFI_DUMP_EXE, {path}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("pfi_dump: " + path), std::string::npos) << r.err;
    // Nothing may reach standard output for a short file, so the tool has to find the shortage
    // before it prints its first field.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }

  r = qtest::run_process(QUOR_PFI_DUMP_EXE, {"--help"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 matches only at the very start, so the usage line has to come first.
  EXPECT_EQ(r.out.rfind("usage: pfi_dump FILE.pfi\n", 0), 0u) << r.out;
}

}  // namespace
