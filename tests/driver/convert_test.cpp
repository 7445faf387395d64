// End-to-end conversions of a tiny UCD binary mesh, run as the real program
// and checked against bytes worked out by hand.
//
// The mesh: two unit hexahedra side by side along x (nodes on a 3 x 2 x 2
// lattice, node index i + 3(j + 2k)). With n_layer 1 the root box [0,2]x[0,1]x[0,1]
// is cut at x = 1, y = z = 0.5. Hexahedron 0 starts at (0,0,0): sub-volume 0.
// Hexahedron 1 starts at (2,0,0): child 1 (x high), sub-volume 1. The four
// nodes of the face x = 1 belong to both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <map>

#include "support/test_support.h"
#include "support/ucd_fixture.h"
#include "inputs/ucd/bin_writer.h"

namespace {

using qtest::read_f32s;
using qtest::read_i32s;

struct TinyCase {
  std::vector<int32_t> ids;  // node ids of the file
  std::vector<float> coords;
  std::vector<int32_t> connections;
  std::vector<int8_t> types{7, 7};
};

TinyCase two_hexahedra(int32_t id_base = 1, int32_t id_step = 1) {
  TinyCase c;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        c.ids.push_back(id_base + id_step * static_cast<int32_t>(c.ids.size()));
        c.coords.insert(c.coords.end(), {float(i), float(j), float(k)});
      }
  const int hex0[8] = {0, 1, 4, 3, 6, 7, 10, 9};
  const int hex1[8] = {2, 5, 4, 1, 8, 11, 10, 7};
  for (int n : hex0) c.connections.push_back(c.ids[n]);
  for (int n : hex1) c.connections.push_back(c.ids[n]);
  return c;
}

// Node scalar = 100 * step + node index; element scalar e0 = 10 * step, e1 = 30 * step.
std::vector<float> node_values(int step) {
  std::vector<float> v;
  for (int n = 0; n < 12; ++n) v.push_back(100.0f * step + n);
  return v;
}

void write_case(const std::string& path, const TinyCase& c, int step, bool with_mesh) {
  UcdBinaryWriter out;
  ASSERT_TRUE(out.open(path));
  ASSERT_TRUE(out.write_header("tiny", step, 0.0f));
  if (with_mesh) {
    ASSERT_TRUE(out.write_nodes(c.ids, c.coords));
    ASSERT_TRUE(out.write_elements({1, 2}, {1, 1}, c.types, c.connections));
  }
  ASSERT_TRUE(out.write_section({{"temp", "K", 1}}, node_values(step)));
  ASSERT_TRUE(out.write_section({{"press", "Pa", 1}}, {10.0f * step, 30.0f * step}));
  ASSERT_TRUE(out.close());
}

class Conversion : public ::testing::Test {
 protected:
  void write_steps(const TinyCase& c, int steps = 2) {
    for (int s = 1; s <= steps; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "tiny_%05d.ucd", s);
      write_case(dir.file(name), c, s, s == 1);
    }
  }

  qtest::ProcessResult run(const std::string& extra_lines, const std::vector<std::string>& env = {}) {
    const std::string param = "in_dir=" + dir.path() + "\nin_prefix=tiny_\nin_suffix=.ucd\n" +
                              "out_dir=" + dir.path() + "\nout_prefix=case\nstart_step=1\nend_step=2\n" +
                              extra_lines;
    qtest::write_text(dir.file("run.param"), param);
    std::vector<std::string> vars = {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")};
    vars.insert(vars.end(), env.begin(), env.end());
    return qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(), vars);
  }

  std::string errors() const { return qtest::read_text(dir.file("err.0000")); }
  std::string log() const { return qtest::read_text(dir.file("log.0000")); }

  qtest::TempDir dir;
};

// Sub-volume 0 holds global nodes 0,1,3,4,6,7,9,10; sub-volume 1 nodes 1,2,4,5,7,8,10,11.
const std::vector<int> kNodes0 = {0, 1, 3, 4, 6, 7, 9, 10};
const std::vector<int> kNodes1 = {1, 2, 4, 5, 7, 8, 10, 11};
const std::vector<int32_t> kConnect0 = {0, 1, 3, 2, 4, 5, 7, 6};
const std::vector<int32_t> kConnect1 = {1, 3, 2, 0, 5, 7, 6, 4};

std::vector<float> coords_of(const std::vector<int>& nodes) {
  const TinyCase c = two_hexahedra();
  std::vector<float> out;
  for (int n : nodes) out.insert(out.end(), {c.coords[3 * n], c.coords[3 * n + 1], c.coords[3 * n + 2]});
  return out;
}

// Plane layout: the node scalar of every local node, then the averaged element scalar.
std::vector<float> values_of(const std::vector<int>& nodes, int step) {
  std::vector<float> out;
  for (int n : nodes) out.push_back(100.0f * step + n);
  for (int n : nodes) {
    const bool in0 = n % 3 != 2, in1 = n % 3 != 0;
    out.push_back(in0 && in1 ? 20.0f * step : in0 ? 10.0f * step : 30.0f * step);
  }
  return out;
}

template <typename T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Conversion, FileType0WritesEverySubVolumeAndStep) {
  write_steps(two_hexahedra());
  const auto r = run("n_layer=1\nfile_type=0\n");
  ASSERT_EQ(r.exit_code, 0) << errors();

  EXPECT_EQ(read_f32s(dir.file("case_0000001_0000008_coord.dat")), coords_of(kNodes0));
  EXPECT_EQ(read_i32s(dir.file("case_0000001_0000008_connect.dat")), kConnect0);
  EXPECT_EQ(read_f32s(dir.file("case_0000002_0000008_coord.dat")), coords_of(kNodes1));
  EXPECT_EQ(read_i32s(dir.file("case_0000002_0000008_connect.dat")), kConnect1);
  for (int step = 1; step <= 2; ++step) {
    char name[64];
    std::snprintf(name, sizeof name, "case_%05d_0000002_0000008_value.dat", step);
    EXPECT_EQ(read_f32s(dir.file(name)), values_of(kNodes1, step)) << name;
  }
  for (int j = 3; j <= 8; ++j) {
    char name[64];
    std::snprintf(name, sizeof name, "case_%07d_0000008_coord.dat", j);
    EXPECT_TRUE(qtest::file_exists(dir.file(name)));
    EXPECT_TRUE(qtest::read_bytes(dir.file(name)).empty());
    std::snprintf(name, sizeof name, "case_00002_%07d_0000008.kvsml", j);
    EXPECT_NE(qtest::read_text(dir.file(name)).find("<Node nnodes=\"0\">"), std::string::npos);
  }
  const std::string kvsml = qtest::read_text(dir.file("case_00002_0000002_0000008.kvsml"));
  EXPECT_NE(kvsml.find("cell_type=\"hexahedra\""), std::string::npos);
  EXPECT_NE(kvsml.find("file=\"case_00002_0000002_0000008_value.dat\""), std::string::npos);
  EXPECT_NE(kvsml.find("file=\"case_0000002_0000008_connect.dat\""), std::string::npos);
  EXPECT_NE(kvsml.find("<Value veclen=\"2\">"), std::string::npos);
}

TEST_F(Conversion, IndexHoldsGeometryAndRangesInStepOrder) {
  write_steps(two_hexahedra());
  ASSERT_EQ(run("n_layer=1\nfile_type=0\n").exit_code, 0) << errors();

  const auto words = read_i32s(dir.file("case.pfi"));
  ASSERT_EQ(words.size(), 15u + 8 * 8 + 2 * 2 * 2);
  const std::vector<int32_t> head = {12, 2, 7, 0, 8, 2, 1, 2, 8};
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 9), head);
  const auto floats = read_f32s(dir.file("case.pfi"));
  EXPECT_EQ(std::vector<float>(floats.begin() + 9, floats.begin() + 15),
            (std::vector<float>{0, 0, 0, 2, 1, 1}));
  const std::vector<int32_t> nodes = {8, 8, 0, 0, 0, 0, 0, 0}, elems = {1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<int32_t>(words.begin() + 15, words.begin() + 23), nodes);
  EXPECT_EQ(std::vector<int32_t>(words.begin() + 23, words.begin() + 31), elems);
  // Leaf box of sub-volume 1 (x high, y and z low).
  EXPECT_EQ(std::vector<float>(floats.begin() + 37, floats.begin() + 43),
            (std::vector<float>{1, 0, 0, 2, 0.5f, 0.5f}));
  // Ranges: step 1 then step 2, kind 0 then kind 1, minimum then maximum.
  const std::vector<float> ranges = {100, 111, 10, 30, 200, 211, 20, 60};
  EXPECT_EQ(std::vector<float>(floats.end() - 8, floats.end()), ranges);
  EXPECT_FALSE(qtest::file_exists(dir.file("case.pfi.part")));  // renamed when the run succeeded
}

TEST_F(Conversion, FileType1MergesRangesOfSubVolumes) {
  write_steps(two_hexahedra());
  ASSERT_EQ(run("n_layer=1\nfile_type=1\nfile_number=3\n").exit_code, 0) << errors();

  // 8 sub-volumes over 3 files: 0-2, 3-5, 6-7.
  const auto first = read_i32s(dir.file("case_0000001_0000003.dat"));
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 2);
  std::vector<int32_t> expected = {0, 2};
  auto append_floats = [&](const std::vector<float>& f) {
    for (float v : f) {
      int32_t w;
      std::memcpy(&w, &v, 4);
      expected.push_back(w);
    }
  };
  expected.insert(expected.end(), kConnect0.begin(), kConnect0.end());
  append_floats(coords_of(kNodes0));
  expected.insert(expected.end(), kConnect1.begin(), kConnect1.end());
  append_floats(coords_of(kNodes1));
  for (int step = 1; step <= 2; ++step) {
    append_floats(values_of(kNodes0, step));
    append_floats(values_of(kNodes1, step));
  }
  EXPECT_EQ(first, expected);
  EXPECT_EQ(read_i32s(dir.file("case_0000002_0000003.dat")), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(read_i32s(dir.file("case_0000003_0000003.dat")), (std::vector<int32_t>{6, 7}));
}

TEST_F(Conversion, FileType2WritesOneFilePairAndAValueFilePerStep) {
  write_steps(two_hexahedra());
  ASSERT_EQ(run("n_layer=1\nfile_type=2\n").exit_code, 0) << errors();

  EXPECT_EQ(read_f32s(dir.file("case_coord.dat")), concat(coords_of(kNodes0), coords_of(kNodes1)));
  EXPECT_EQ(read_i32s(dir.file("case_connect.dat")), concat(kConnect0, kConnect1));
  EXPECT_EQ(read_f32s(dir.file("case_00002_value.dat")),
            concat(values_of(kNodes0, 2), values_of(kNodes1, 2)));
  EXPECT_FALSE(qtest::file_exists(dir.file("case_00001_0000001_0000008.kvsml")));
}

TEST_F(Conversion, NodeIdsOutOfSequenceGiveTheSameOutput) {
  write_steps(two_hexahedra(101, 7));
  ASSERT_EQ(run("n_layer=1\nfile_type=0\n").exit_code, 0) << errors();
  EXPECT_EQ(read_i32s(dir.file("case_0000002_0000008_connect.dat")), kConnect1);
  EXPECT_EQ(read_f32s(dir.file("case_00001_0000001_0000008_value.dat")), values_of(kNodes0, 1));
}

TEST_F(Conversion, ElementAverageChoosesTheDepth) {
  write_steps(two_hexahedra());
  // 2 elements, at most 1 per sub-volume on average: 2 / 8 = 0 <= 1 at depth 1.
  ASSERT_EQ(run("element_average=1\nfile_type=0\n").exit_code, 0) << errors();
  EXPECT_TRUE(qtest::file_exists(dir.file("case_0000008_0000008_coord.dat")));
  EXPECT_NE(log().find("m_nvolumes  = 8"), std::string::npos);
}

TEST_F(Conversion, MixedElementTypesInOnePass) {
  // Hexahedron 0 stays; the second element becomes a tetrahedron on nodes
  // 2, 5, 4, 8 (0-based), starting at (2,0,0): sub-volume 1.
  TinyCase c = two_hexahedra();
  c.types = {7, 4};
  c.connections.resize(8);
  for (int n : {2, 5, 4, 8}) c.connections.push_back(n + 1);
  write_steps(c, 1);
  ASSERT_EQ(run("end_step=1\nn_layer=1\nfile_type=0\n").exit_code, 0) << errors();
  EXPECT_EQ(read_i32s(dir.file("case_0000001_0000008_connect.dat")), kConnect0);
  // Sub-volume 1: nodes 2, 4, 5, 8 become 0, 1, 2, 3.
  EXPECT_EQ(read_i32s(dir.file("case_0000002_0000008_connect.dat")), (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST_F(Conversion, MergedFilesGetContiguousRanges) {
  write_steps(two_hexahedra(), 1);
  struct Row {
    const char* params;
    std::vector<std::pair<int32_t, int32_t>> ranges;  // first and last sub-volume of each file
  };
  const Row rows[] = {
      {"n_layer=2\nfile_number=10\n",
       {{0, 6}, {7, 13}, {14, 20}, {21, 27}, {28, 33}, {34, 39}, {40, 45}, {46, 51}, {52, 57}, {58, 63}}},
      {"n_layer=1\nfile_number=0\n", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      {"n_layer=0\nfile_number=3\n", {{0, 0}, {1, 0}, {1, 0}}},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(run(std::string("end_step=1\nfile_type=1\n") + row.params).exit_code, 0) << errors();
    const int files = static_cast<int>(row.ranges.size());
    for (int f = 0; f < files; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "case_%07d_%07d.dat", f + 1, files);
      const auto words = read_i32s(dir.file(name));
      ASSERT_GE(words.size(), 2u) << row.params << name;
      EXPECT_EQ(std::make_pair(words[0], words[1]), row.ranges[f]) << row.params << name;
    }
    const auto index = read_i32s(dir.file("case.pfi"));
    EXPECT_EQ(index[4], files) << row.params;  // out_num as the run used it
  }
}

TEST_F(Conversion, StepsFromALaterStartKeepTheirOrder) {
  const TinyCase c = two_hexahedra();
  for (int s = 1; s <= 3; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "tiny_%05d.ucd", s);
    write_case(dir.file(name), c, s, true);
  }
  ASSERT_EQ(run("start_step=2\nend_step=3\nn_layer=1\n").exit_code, 0) << errors();
  const auto words = read_i32s(dir.file("case.pfi"));
  EXPECT_EQ(words[6], 2);
  EXPECT_EQ(words[7], 3);
  const auto floats = read_f32s(dir.file("case.pfi"));
  EXPECT_EQ(std::vector<float>(floats.end() - 8, floats.end()),
            (std::vector<float>{200, 211, 20, 60, 300, 311, 30, 90}));
  EXPECT_EQ(read_f32s(dir.file("case_00003_0000001_0000008_value.dat")), values_of(kNodes0, 3));
  EXPECT_FALSE(qtest::file_exists(dir.file("case_00001_0000001_0000008_value.dat")));
}

TEST_F(Conversion, OneComponentIsWrittenAlone) {
  write_steps(two_hexahedra(), 1);
  ASSERT_EQ(run("end_step=1\nn_layer=1\ncomponent=1\n").exit_code, 0) << errors();
  // Component 1 is the element scalar averaged onto the nodes: the second plane.
  const auto all = values_of(kNodes1, 1);
  EXPECT_EQ(read_f32s(dir.file("case_00001_0000002_0000008_value.dat")),
            std::vector<float>(all.begin() + 8, all.end()));
  EXPECT_NE(qtest::read_text(dir.file("case_00001_0000002_0000008.kvsml")).find("<Value veclen=\"1\">"),
            std::string::npos);
}

// The same mesh and values in other framings and layouts of the input give
// the very same output files.
struct LayoutRow {
  const char* name;
  bool framed;
  int32_t desc_type;
  int32_t node_datatype;
  int32_t elem_datatype;
};

qtest::UcdFile fixture_step(const LayoutRow& row, int step) {
  const TinyCase c = two_hexahedra();
  qtest::UcdFile f;
  f.framed = row.framed;
  f.title = "tiny";
  f.step_no = step;
  f.with_mesh = step == 1;
  f.desc_type = row.desc_type;
  f.node_ids = c.ids;
  f.coords = c.coords;
  f.elem_ids = {1, 2};
  f.materials = {1, 1};
  f.types = c.types;
  f.connections = c.connections;
  qtest::UcdSection node, elem;
  node.components = {{"temp", "K", 1}};
  node.values = node_values(step);
  elem.components = {{"press", "Pa", 1}};
  elem.values = {10.0f * step, 30.0f * step};
  std::vector<int32_t> positions(12);
  for (int i = 0; i < 12; ++i) positions[i] = i + 1;
  f.node = row.node_datatype == 1 ? node : qtest::ucd_section_as(node, row.node_datatype, positions);
  f.elem = row.elem_datatype == 1 ? elem : qtest::ucd_section_as(elem, row.elem_datatype, {1, 2});
  return f;
}

std::map<std::string, std::vector<unsigned char>> output_files(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("case", 0) == 0) files[name] = qtest::read_bytes(entry.path().string());
  }
  return files;
}

TEST_F(Conversion, InputFramingAndLayoutsDoNotChangeTheOutput) {
  write_steps(two_hexahedra());
  ASSERT_EQ(run("n_layer=1\nfile_type=0\n").exit_code, 0) << errors();
  const auto reference = output_files(dir.path());
  ASSERT_EQ(reference.size(), 8u * 2 + 2 * 8 * 2 + 1);

  const LayoutRow rows[] = {
      {"framed, node records", true, 1, 1, 1},
      {"plain, coordinate records, kind records", false, 2, 2, 2},
      {"framed, listed values", true, 1, 3, 3},
      {"framed, coordinate records, listed kind records", true, 2, 4, 4},
  };
  for (const auto& row : rows) {
    qtest::TempDir input;
    for (int s = 1; s <= 2; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "/tiny_%05d.ucd", s);
      qtest::write_ucd(input.path() + name, fixture_step(row, s));
    }
    for (const auto& [name, bytes] : reference) std::filesystem::remove(dir.file(name));
    ASSERT_EQ(run("in_dir=" + input.path() + "\nn_layer=1\nfile_type=0\n").exit_code, 0)
        << row.name << ": " << errors();
    EXPECT_TRUE(output_files(dir.path()) == reference) << row.name;
  }
}

// Many sub-volumes are written by several threads at once; the files are
// those of a run on one thread.
TEST_F(Conversion, FilesWrittenSideBySideEqualThoseOfOneThread) {
  qtest::UcdFile mesh = qtest::ucd_hexa_mesh(9, 9, 9);
  // A tetrahedron on the first hexahedron's corners makes the mesh mixed.
  qtest::ucd_add_element(mesh, 10000, 4, {1, 2, 11, 101});
  const int32_t nodes = static_cast<int32_t>(mesh.node_ids.size());
  mesh.node.components = {{"temp", "K", 1}};
  for (int32_t n = 0; n < nodes; ++n) mesh.node.values.push_back(0.5f * n);
  mesh.elem.components = {{"press", "Pa", 1}};
  for (size_t e = 0; e < mesh.elem_ids.size(); ++e) mesh.elem.values.push_back(float(e % 7));
  qtest::write_ucd(dir.file("tiny_00001.ucd"), mesh);
  for (const char* type : {"0", "1", "2"}) {
    const std::string params = std::string("end_step=1\nn_layer=3\nfile_type=") + type + "\n";
    for (const auto& [name, bytes] : output_files(dir.path())) std::filesystem::remove(dir.file(name));
    ASSERT_EQ(run(params, {"OMP_THREAD_LIMIT=1"}).exit_code, 0) << errors();
    const auto single = output_files(dir.path());
    // The few writers of many small files outnumber a small team.
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"OMP_NUM_THREADS=2"}}) {
      for (const auto& [name, bytes] : single) std::filesystem::remove(dir.file(name));
      ASSERT_EQ(run(params, env).exit_code, 0) << errors();
      EXPECT_TRUE(output_files(dir.path()) == single) << "file_type " << type << (env.empty() ? "" : ", 2 threads");
    }
    EXPECT_GE(single.size(), std::string(type) == "2" ? 4u : 513u) << "file_type " << type;
    // A team smaller than the usual number of writers.
    for (const auto& [name, bytes] : single) std::filesystem::remove(dir.file(name));
    ASSERT_EQ(run(params, {"OMP_NUM_THREADS=2"}).exit_code, 0) << errors();
    EXPECT_TRUE(output_files(dir.path()) == single) << "file_type " << type << ", 2 threads";
  }
}

// Large sub-volumes are written in parts of a few megabytes as they are
// built, and the whole-domain files are placed block by block, a block in
// parts as its sub-volumes come. On one thread a block holds a quarter of
// the mesh, several parts of connections and of values, while a larger team
// places whole small blocks: the bytes must not depend on where the parts
// fell. One sub-volume of the whole mesh numbers its nodes as the mesh does.
TEST_F(Conversion, FilesWrittenInPartsHoldTheWholeSubVolumes) {
  qtest::UcdFile mesh = qtest::ucd_hexa_mesh(52, 52, 52);  // 1.1M connection entries
  const int32_t nodes = static_cast<int32_t>(mesh.node_ids.size());
  mesh.node.components = {{"velocity", "m/s", 3}, {"vorticity", "1/s", 3}, {"temp", "K", 1}, {"dens", "kg", 1}};
  for (int64_t v = 0; v < int64_t{8} * nodes; ++v) mesh.node.values.push_back(0.5f * static_cast<float>(v % 9973));
  mesh.elem.components = {{"press", "Pa", 1}};
  for (size_t e = 0; e < mesh.elem_ids.size(); ++e) mesh.elem.values.push_back(float(e % 7));
  qtest::write_ucd(dir.file("tiny_00001.ucd"), mesh);
  const auto clear_output = [&] {
    for (const auto& [name, bytes] : output_files(dir.path())) std::filesystem::remove(dir.file(name));
  };

  const std::string blocks = "end_step=1\nn_layer=2\nfile_type=2\n";
  ASSERT_EQ(run(blocks, {"OMP_NUM_THREADS=1"}).exit_code, 0) << errors();
  const auto single = output_files(dir.path());
  ASSERT_EQ(single.size(), 4u);
  for (const char* threads : {"OMP_NUM_THREADS=2", "OMP_NUM_THREADS=7"}) {
    clear_output();
    ASSERT_EQ(run(blocks, {threads}).exit_code, 0) << errors();
    EXPECT_TRUE(output_files(dir.path()) == single) << threads;
  }

  std::vector<int32_t> whole_mesh;
  for (const int32_t node : mesh.connections) whole_mesh.push_back(node - 1);
  struct Layout {
    const char* lines;
    const char* file;
    size_t skip;  // words before the connections
  };
  for (const Layout l : {Layout{"file_type=0\n", "case_0000001_0000001_connect.dat", 0},
                         Layout{"file_type=1\nfile_number=1\n", "case_0000001_0000001.dat", 2},
                         Layout{"file_type=2\n", "case_connect.dat", 0}}) {
    clear_output();
    ASSERT_EQ(run(std::string("end_step=1\nn_layer=0\n") + l.lines).exit_code, 0) << errors();
    const std::vector<int32_t> words = read_i32s(dir.file(l.file));
    ASSERT_GE(words.size(), l.skip + whole_mesh.size()) << l.file;
    EXPECT_TRUE(std::equal(whole_mesh.begin(), whole_mesh.end(), words.begin() + static_cast<ptrdiff_t>(l.skip)))
        << l.file;
  }
}

// The merged files of file_type 1 stay open from step to step where the
// limit of open files allows it and are opened once per step where it does
// not; either way the bytes are those of a run on one thread.
TEST_F(Conversion, MergedFilesOverManyStepsEqualThoseOfOneThread) {
  qtest::UcdFile mesh = qtest::ucd_hexa_mesh(9, 9, 9);
  const int32_t nodes = static_cast<int32_t>(mesh.node_ids.size());
  mesh.node.components = {{"velocity", "m/s", 3}};
  mesh.elem.components = {{"press", "Pa", 1}};
  for (int step = 1; step <= 3; ++step) {
    qtest::UcdFile f = mesh;
    f.with_mesh = step == 1;
    for (int32_t v = 0; v < 3 * nodes; ++v) f.node.values.push_back(0.25f * v + step);
    for (size_t e = 0; e < mesh.elem_ids.size(); ++e) f.elem.values.push_back(float(e % 5 + step));
    char name[32];
    std::snprintf(name, sizeof name, "tiny_%05d.ucd", step);
    qtest::write_ucd(dir.file(name), f);
  }
  const auto clear_output = [&] {
    for (const auto& [name, bytes] : output_files(dir.path())) std::filesystem::remove(dir.file(name));
  };
  // Every step appends the same number of bytes to a merged file.
  std::vector<size_t> sizes;
  for (const char* last : {"1", "2", "3"}) {
    ASSERT_EQ(run(std::string("end_step=") + last + "\nn_layer=3\nfile_type=1\nfile_number=5\n").exit_code, 0) << errors();
    sizes.push_back(qtest::read_bytes(dir.file("case_0000001_0000005.dat")).size());
  }
  EXPECT_GT(sizes[1], sizes[0]);
  EXPECT_EQ(sizes[2] - sizes[1], sizes[1] - sizes[0]);

  for (const char* component : {"-1", "0"}) {
    const std::string params = std::string("end_step=3\nn_layer=3\nfile_type=1\nfile_number=5\ncomponent=") +
                               component + "\n";
    clear_output();
    ASSERT_EQ(run(params, {"OMP_THREAD_LIMIT=1"}).exit_code, 0) << errors();
    const auto single = output_files(dir.path());
    ASSERT_EQ(single.size(), 5u + 1);

    clear_output();
    ASSERT_EQ(run(params).exit_code, 0) << errors();
    EXPECT_TRUE(output_files(dir.path()) == single) << "component " << component << ", kept open";

    // Too few files may be open for all five: every step opens them anew.
    clear_output();
    qtest::write_text(dir.file("few.param"), qtest::read_text(dir.file("run.param")));
    const auto r = qtest::run_process("/bin/sh", {"-c", "ulimit -n 40 && exec \"$0\" \"$1\"", QUOR_FILTER_EXE, dir.file("few.param")},
                                      dir.path(), {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
    ASSERT_EQ(r.exit_code, 0) << errors();
    EXPECT_TRUE(output_files(dir.path()) == single) << "component " << component << ", opened per step";
  }
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Conversion, AFileThatCanNotBeWrittenStopsTheStepAtItsSubVolume) {
  write_steps(two_hexahedra());
  // A folder where the descriptor of sub-volume 100 of step 2 should go.
  std::filesystem::create_directory(dir.file("case_00002_0000100_0000512.kvsml"));
  const auto r = run("n_layer=3\nfile_type=0\n");
  EXPECT_EQ(r.exit_code, 1);
  const std::string err = errors();
  EXPECT_NE(err.find("can not open " + dir.file("case_00002_0000100_0000512.kvsml")), std::string::npos) << err;
  EXPECT_EQ(count_of(err, "write_kvsml_xmls error.\n"), 1u) << err;
  // Step 2 logs the sub-volumes up to the failing one, as an ascending loop would.
  const std::string text = log();
  EXPECT_EQ(count_of(text, " ||| volm_loop    : 99\n"), 2u);
  EXPECT_EQ(count_of(text, " ||| volm_loop    : 100\n"), 1u);
  EXPECT_EQ(count_of(text, " ||| volm_loop    : 101\n"), 1u);
  EXPECT_FALSE(qtest::file_exists(dir.file("case.pfi")));
}

struct FailureRow {
  const char* name;
  std::string params;
  const char* message;  // part of the error file
};

TEST_F(Conversion, FailuresExitWithOneAndSayWhy) {
  write_steps(two_hexahedra());
  const FailureRow rows[] = {
      {"missing step", "end_step=3\nn_layer=1\n", "read_ucdbin_data error."},
      {"missing mesh", "in_prefix=none_\n", "read_ucdbin_geom error."},
      {"missing control file", "ucd_inp=x.inp\n", "read_ucd_inp_file error."},
  };
  for (const auto& row : rows) {
    std::remove(dir.file("err.0000").c_str());
    const auto r = run(row.params);
    EXPECT_EQ(r.exit_code, 1) << row.name;
    EXPECT_NE(errors().find(row.message), std::string::npos) << row.name << ": " << errors();
  }
}

TEST_F(Conversion, ConnectionToAnUnknownNodeStopsTheRun) {
  TinyCase c = two_hexahedra();
  c.connections[9] = 40;  // ids are 1..12
  write_steps(c, 1);
  const auto r = run("end_step=1\nn_layer=1\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(errors().find("tiny_00001.ucd"), std::string::npos) << errors();
  EXPECT_FALSE(qtest::file_exists(dir.file("case.pfi")));
}

}  // namespace
