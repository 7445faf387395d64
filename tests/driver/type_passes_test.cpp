// One pass per element type (multi_element_type 1): the split into per-type
// UCD binary files, their passes with the "NN-" prefixes, the console lines
// and the removal of the intermediate files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace {

using qtest::file_exists;

std::string step_name(const std::string& prefix, int step) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%05d.ucd", prefix.c_str(), step);
  return name;
}

// Two tetrahedra and a hexahedron that share no node, a node scalar and an
// element scalar; step s scales both by s.
qtest::UcdFile mixed_step(int step) {
  qtest::UcdFile f = qtest::ucd_tetra_hexa_mesh(2);
  f.step_no = step;
  f.step_time = 0.5f * step;
  f.node.components = {{"temp", "K", 1}};
  for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.push_back(float(step * 100 + n));
  f.elem.components = {{"press", "Pa", 1, 1, -1.0f}};
  f.elem.values = {10.0f * step, 20.0f * step, 30.0f * step};
  f.materials = {5, 6, 7};
  return f;
}

class TypePasses : public ::testing::Test {
 protected:
  void write_input(int steps) {
    for (int s = 1; s <= steps; ++s) qtest::write_ucd(in.file(step_name("mix_", s)), mixed_step(s));
  }

  qtest::ProcessResult run(const std::string& extra, const std::vector<std::string>& env = {}) {
    qtest::write_text(out.file("run.param"), "in_dir=" + in.path() + "\nin_prefix=mix_\nin_suffix=.ucd\nout_dir=" +
                                                 out.path() + "\nout_prefix=case\nstart_step=1\nend_step=2\n" +
                                                 "multi_element_type=1\n" + extra);
    std::vector<std::string> vars = {"FILTER_LOGFILE=" + out.file("log"), "FILTER_ERRFILE=" + out.file("err")};
    vars.insert(vars.end(), env.begin(), env.end());
    return qtest::run_process(QUOR_FILTER_EXE, {out.file("run.param")}, out.path(), vars);
  }
  std::string errors() const { return qtest::read_text(out.file("err.0000")); }

  qtest::TempDir in, out;
};

// The split file the worked example expects for the tetrahedra of step 2:
// their 8 nodes renumbered 1..8, ids 1..2, every component a node component
// (the element scalar averaged onto the nodes), no element section.
qtest::UcdFile expected_tetra_file(int step) {
  const qtest::UcdFile in = mixed_step(step);
  qtest::UcdFile f;
  f.title = in.title;
  f.step_no = step;
  f.step_time = in.step_time;
  for (int32_t n = 0; n < 8; ++n) {
    qtest::ucd_add_node(f, n + 1, in.coords[3 * n], in.coords[3 * n + 1], in.coords[3 * n + 2]);
  }
  qtest::ucd_add_element(f, 1, 4, {1, 2, 3, 4}, 5);
  qtest::ucd_add_element(f, 2, 4, {5, 6, 7, 8}, 6);
  f.node.components = {{"temp", "K", 1}, {"press", "Pa", 1, 1, -1.0f}};
  for (int32_t n = 0; n < 8; ++n) f.node.values.insert(f.node.values.end(), {in.node.values[n], in.elem.values[n / 4]});
  return f;
}

TEST_F(TypePasses, MixedMeshIsSplitAndEachTypeConvertedInItsOwnPass) {
  write_input(2);
  const auto r = run("temp_delete=0\nn_layer=0\n");
  ASSERT_EQ(r.exit_code, 0) << errors();

  EXPECT_EQ(qtest::read_bytes(out.file(step_name("04-case", 2))), qtest::ucd_bytes(expected_tetra_file(2)));
  for (const char* prefix : {"04-case", "07-case"}) {
    for (int s = 1; s <= 2; ++s) EXPECT_TRUE(file_exists(out.file(step_name(prefix, s)))) << prefix << s;
    EXPECT_TRUE(file_exists(out.file(std::string(prefix) + ".pfi")));
    EXPECT_TRUE(file_exists(out.file(std::string(prefix) + "_00002_0000001_0000001_value.dat")));
  }
  EXPECT_FALSE(file_exists(out.file("case.pfi")));
  // The index of each pass counts its own type only: nodes, elements, type.
  const auto tetra_index = qtest::read_i32s(out.file("04-case.pfi"));
  const auto hexa_index = qtest::read_i32s(out.file("07-case.pfi"));
  ASSERT_GE(tetra_index.size(), 3u);
  ASSERT_GE(hexa_index.size(), 3u);
  EXPECT_EQ(std::vector<int32_t>(tetra_index.begin(), tetra_index.begin() + 3), (std::vector<int32_t>{8, 2, 4}));
  EXPECT_EQ(std::vector<int32_t>(hexa_index.begin(), hexa_index.begin() + 3), (std::vector<int32_t>{8, 1, 7}));
  // The hexahedron's nodes carry their own values and the element scalar.
  const auto values = qtest::read_f32s(out.file("07-case_00002_0000001_0000001_value.dat"));
  ASSERT_EQ(values.size(), 16u);
  EXPECT_EQ(values[0], 208.0f);
  EXPECT_EQ(values[8], 60.0f);

  std::string expected_console;
  for (int t = 0; t < 16; ++t) {
    if (t != 4 && t != 7) expected_console += " m_types[" + std::to_string(t) + "]:0\n";
  }
  EXPECT_EQ(r.out, expected_console);
}

// Components the split writes into its files as the input holds them.
TEST_F(TypePasses, ComponentsOfNoKindsAreSplitToo) {
  struct Row {
    const char* what;
    std::vector<qtest::UcdComponent> node;
    std::vector<float> node_values;  // per node
    std::vector<qtest::UcdComponent> elem;
  };
  const Row rows[] = {
      {"veclen 0 beside a scalar", {{"none", "", 0}, {"temp", "K", 1}}, {1.0f}, {{"press", "Pa", 1}}},
      {"veclen 0 alone", {{"none", "", 0}}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int s = 1; s <= 2; ++s) {
      qtest::UcdFile f = mixed_step(s);
      f.node.components = row.node;
      f.node.values.clear();
      for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.insert(f.node.values.end(), row.node_values.begin(), row.node_values.end());
      f.elem.components = row.elem;
      if (row.elem.empty()) f.elem.values.clear();
      qtest::write_ucd(in.file(step_name("mix_", s)), f);
    }
    const auto r = run("n_layer=0\n");
    EXPECT_EQ(r.exit_code, 0) << errors();
    EXPECT_TRUE(file_exists(out.file("04-case.pfi")) && file_exists(out.file("07-case.pfi")));
  }
}

TEST_F(TypePasses, SharedNodesAreNumberedPerType) {
  // A tetrahedron on three corners of the hexahedron and a node of its own.
  qtest::UcdFile f = qtest::ucd_hexa_mesh();
  qtest::ucd_add_node(f, 9, 0.0f, 0.0f, -1.0f);
  qtest::ucd_add_element(f, 2, 4, {9, 2, 4, 1});
  qtest::write_ucd(in.file(step_name("mix_", 1)), f);
  ASSERT_EQ(run("end_step=1\ntemp_delete=0\n").exit_code, 0) << errors();
  // Its nodes in ascending global position: 1, 2, 4, 9 become 1..4 (0..3
  // in the connection array).
  const auto bytes = qtest::read_bytes(out.file(step_name("04-case", 1)));
  const auto words = qtest::read_i32s(out.file("04-case_0000001_0000001_connect.dat"));
  EXPECT_EQ(words, (std::vector<int32_t>{3, 1, 2, 0}));
  EXPECT_EQ(qtest::read_f32s(out.file("04-case_0000001_0000001_coord.dat")),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, -1}));
  EXPECT_EQ(qtest::read_i32s(out.file("07-case_0000001_0000001_connect.dat")),
            (std::vector<int32_t>{0, 1, 3, 2, 4, 5, 7, 6}));
  EXPECT_EQ(bytes.size(), 89u + 8 + 4 * 16 + 4 + 4 + 4 + 1 + 16 + 4 + 4);
}

// Large enough for the split's counting and gathering to go to the team:
// the per-type files equal those of one thread.
TEST_F(TypePasses, SplitFilesOfTheTeamEqualThoseOfOneThread) {
  qtest::UcdFile f = qtest::ucd_hexa_mesh(40, 40, 25);
  for (int32_t t = 0; t < 40; ++t) qtest::ucd_add_element(f, 50000 + t, 4, {1 + t, 2 + t, 42 + t, 1682 + t});
  f.node.components = {{"temp", "K", 1}};
  for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.push_back(float(n % 101));
  qtest::write_ucd(in.file(step_name("mix_", 1)), f);
  std::vector<std::vector<unsigned char>> files;
  for (const char* threads : {"OMP_THREAD_LIMIT=1", "OMP_THREAD_LIMIT=64"}) {
    ASSERT_EQ(run("end_step=1\ntemp_delete=0\n", {threads}).exit_code, 0) << errors();
    for (const char* prefix : {"04-case", "07-case"}) files.push_back(qtest::read_bytes(out.file(step_name(prefix, 1))));
  }
  ASSERT_GT(files[1].size(), 40000u * 36);
  EXPECT_TRUE(files[0] == files[2]);
  EXPECT_TRUE(files[1] == files[3]);
}

TEST_F(TypePasses, IntermediateFilesAreRemovedAfterUseAndAfterAFailure) {
  write_input(2);
  ASSERT_EQ(run("").exit_code, 0) << errors();
  EXPECT_TRUE(file_exists(out.file("07-case.pfi")));
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    EXPECT_NE(entry.path().extension(), ".ucd") << entry.path();
  }
  // Step 3 is cut short: the split stops there, and what it wrote is removed.
  const auto bytes = qtest::ucd_bytes(mixed_step(3));
  qtest::write_bytes_prefix(in.file(step_name("mix_", 3)), bytes, bytes.size() - 10);
  const auto r = run("end_step=3\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(errors().find("read_ucdbin_data error.\n"), std::string::npos) << errors();
  for (const char* prefix : {"04-case", "07-case"}) {
    for (int s = 1; s <= 3; ++s) EXPECT_FALSE(file_exists(out.file(step_name(prefix, s)))) << prefix << s;
  }
  // Without temp_delete they stay.
  EXPECT_EQ(run("end_step=3\ntemp_delete=0\n").exit_code, 1);
  EXPECT_TRUE(file_exists(out.file(step_name("07-case", 2))));
}

// A missing step file is found before the split writes anything.
TEST_F(TypePasses, AMissingStepFileStopsTheRunBeforeTheSplit) {
  write_input(2);
  const auto r = run("end_step=3\ntemp_delete=0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(errors(), " step 3: can not open " + in.file(step_name("mix_", 3)) +
                          " (No such file or directory).\n read_ucdbin_data error.\n");
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    EXPECT_NE(entry.path().extension(), ".ucd") << entry.path();
  }
}

TEST_F(TypePasses, ASplitFileThatCanNotBeWrittenStopsTheRun) {
  write_input(2);
  std::filesystem::create_directory(out.file(step_name("07-case", 2)));
  const auto r = run("temp_delete=0\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(errors().find("can not open " + out.file(step_name("07-case", 2))), std::string::npos) << errors();
  EXPECT_NE(errors().find("write_ucdbin error.\n"), std::string::npos) << errors();
  EXPECT_FALSE(file_exists(out.file("04-case.pfi")));
}

}  // namespace
