// Runs shared among MPI ranks, started through mpirun as a user starts them,
// against the run of the program alone: every output file, the index
// included, byte for byte. Skipped in a build without MPI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fld_fixture.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSteps = 5;

// The step's name with the default format.
std::string step_name(const std::string& prefix, int step, const std::string& suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%05d%s", prefix.c_str(), step, suffix.c_str());
  return name;
}

// A lattice of 6 x 5 x 4 hexahedra with tetrahedra of nodes of their own
// inside it (two element types, sub-volumes without nodes at n_layer 2), a
// node vector, a node scalar and an element scalar that change every step;
// step 3 holds a NaN and an infinity. Step 1 carries the mesh.
void write_ucd_input(const std::string& dir) {
  qtest::UcdFile mesh = qtest::ucd_hexa_mesh(6, 5, 4);
  int32_t node_id = static_cast<int32_t>(mesh.node_ids.size()), elem_id = static_cast<int32_t>(mesh.elem_ids.size());
  for (int t = 0; t < 12; ++t) {
    const float x = 0.3f + 0.45f * t, y = 0.2f + 0.3f * (t % 5), z = 0.25f + 0.3f * (t % 4);
    std::vector<int32_t> nodes;
    for (const auto& d : {std::vector<float>{0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}}) {
      qtest::ucd_add_node(mesh, ++node_id, x + d[0], y + d[1], z + d[2]);
      nodes.push_back(node_id);
    }
    qtest::ucd_add_element(mesh, ++elem_id, 4, nodes, 2);
  }
  for (int step = 1; step <= kSteps; ++step) {
    qtest::UcdFile file = mesh;
    file.with_mesh = step == 1;
    file.step_no = step;
    file.node.components = {{"velocity", "m/s", 3}, {"temperature", "K", 1}};
    file.elem.components = {{"pressure", "Pa", 1}};
    for (size_t n = 0; n < mesh.node_ids.size(); ++n) {
      for (int k = 0; k < 4; ++k) file.node.values.push_back(float(step * 1000 + n * 4 + k) / 7.0f);
    }
    for (size_t e = 0; e < mesh.elem_ids.size(); ++e) file.elem.values.push_back(float(step) * (float(e) - 50.5f));
    if (step == 3) {
      file.node.values[5] = NAN;
      file.elem.values[7] = INFINITY;
    }
    qtest::write_ucd(dir + "/" + step_name("mesh_", step, ".ucd"), file);
  }
}

// A uniform grid of 6 x 5 x 4 nodes whose two value kinds lie interleaved
// in one file of every step, read on through the steps (close=0): a rank
// that starts at a later step passes the earlier ones over.
void write_field_input(const std::string& dir) {
  qtest::write_text(dir + "/grid.fld",
                    "nstep=" + std::to_string(kSteps) +
                        "\nndim=3\ndim1=6\ndim2=5\ndim3=4\nnspace=3\nveclen=2\ndata=float\nfield=uniform\nDO\n"
                        "variable 1 file=values.bin filetype=binary offset=0 stride=2 close=0\n"
                        "variable 2 file=values.bin filetype=binary offset=1 stride=2 close=0\nEOT\nENDDO\n");
  std::vector<double> values;
  for (int step = 1; step <= kSteps; ++step) {
    for (int n = 0; n < 6 * 5 * 4; ++n) values.insert(values.end(), {step * 100.0 + n, -step * 0.5 * n});
  }
  qtest::write_bytes(dir + "/values.bin", qtest::fld_binary("float", values));
}

std::string input_lines(const std::string& input, const std::string& dir) {
  const std::string steps = "start_step=1\nend_step=" + std::to_string(kSteps) + "\n";
  if (input == "field") return "in_dir=" + dir + "\nfield_file=grid.fld\n" + steps;
  return "in_dir=" + dir + "\nin_prefix=mesh_\nin_suffix=.ucd\n" + steps;
}

// Every file of a folder and its bytes.
std::map<std::string, std::vector<unsigned char>> files_of(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = qtest::read_bytes(entry.path().string());
  }
  return files;
}

// The summary of a run on its standard error, less the times, its output
// folder as OUT: one line "summary" where it starts, then its rows.
std::string summary_rows(const std::string& err, const std::string& out_dir) {
  std::string rows;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("quor_filter: converted in ")) {
      rows += "summary\n";
    } else if (line.starts_with("  ") && !line.starts_with("  time ")) {
      for (size_t at; (at = line.find(out_dir)) != std::string::npos;) line.replace(at, out_dir.size(), "OUT");
      rows += line + "\n";
    }
  }
  return rows;
}

// The environment of a shared run: its own log and error files, a small
// team per rank, and under the sanitizers no leak reports of the MPI
// library's components (loaded and unloaded by it, they can not be named
// for a suppression); every other report still ends a rank.
std::vector<std::string> run_environment(const std::string& log_base) {
  std::vector<std::string> env = {"FILTER_LOGFILE=" + log_base + "log", "FILTER_ERRFILE=" + log_base + "err",
                                  "OMP_NUM_THREADS=2"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
  return env;
}

class SharedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QUOR_MPIEXEC).empty()) GTEST_SKIP() << "built without MPI";
    fs::create_directories(in_dir());
    write_ucd_input(in_dir());
    write_field_input(in_dir());
  }

  std::string in_dir() const { return dir.file("in"); }
  std::string param_file(const std::string& name, const std::string& input, const std::string& lines) {
    const std::string out = dir.file(name);
    fs::create_directories(out);
    const std::string path = dir.file(name + ".param");
    qtest::write_text(path, input_lines(input, in_dir()) + "n_layer=2\nout_dir=" + out + "\nout_prefix=case\n" + lines);
    return path;
  }

  // The program alone, in folder `name`.
  qtest::ProcessResult run_alone(const std::string& name, const std::string& input, const std::string& lines) {
    const std::string param = param_file(name, input, lines);
    return qtest::run_process(QUOR_FILTER_EXE, {param}, dir.path(), run_environment(dir.file(name + ".")));
  }

  // `ranks` ranks through mpirun, in folder `name`; a run that would wait
  // for ever ends after a minute with status 124.
  qtest::ProcessResult run_shared(int ranks, const std::string& name, const std::string& input,
                                  const std::string& lines) {
    const std::string param = param_file(name, input, lines);
    // ob1: the ranks of one machine start without probing for network
    // libraries (a fifth of a second a run).
    std::vector<std::string> args = {"60", QUOR_MPIEXEC, "--oversubscribe", "--bind-to", "none", "--mca", "pml", "ob1"};
    if (geteuid() == 0) args.push_back("--allow-run-as-root");
    args.insert(args.end(), {"-np", std::to_string(ranks), QUOR_FILTER_EXE, param});
    return qtest::run_process("/usr/bin/timeout", args, dir.path(), run_environment(dir.file(name + ".")));
  }

  std::string errors(const std::string& name, int rank) const {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".err.%04d", rank);
    return qtest::read_text(dir.file(name + suffix));
  }

  qtest::TempDir dir;
};

// One layout converted alone, then by ranks divided in several ways.
struct SharedCase {
  const char* input;   // "ucd" or "field"
  const char* layout;  // the lines of every run
  std::vector<std::pair<int, const char*>> divisions;  // ranks, the mpi_ lines
  const char* name;
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedRunsAgree : public SharedRuns, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedRunsAgree, WithTheRunAlone) {
  const SharedCase& c = GetParam();
  const auto alone = run_alone("alone", c.input, c.layout);
  ASSERT_EQ(alone.exit_code, 0) << qtest::read_text(dir.file("alone.err.0000"));
  ASSERT_TRUE(summary_rows(alone.err, dir.file("alone")).starts_with("summary\n")) << alone.err;
  const auto expected = files_of(dir.file("alone"));
  // case.pfi, or one of every pass of an element type (04-case.pfi, ...).
  ASSERT_TRUE(expected.count("case.pfi") || expected.count("04-case.pfi"));
  int run = 0;
  for (const auto& [ranks, division] : c.divisions) {
    const std::string name = "shared" + std::to_string(run++), row = std::to_string(ranks) + " ranks, " + division;
    const auto shared = run_shared(ranks, name, c.input, std::string(c.layout) + division);
    ASSERT_EQ(shared.exit_code, 0) << row << shared.out << shared.err << errors(name, 0);
    for (int rank = 0; rank < ranks; ++rank) EXPECT_EQ(errors(name, rank), "") << row << ": rank " << rank;
    // One summary, the first rank's, of the whole run.
    EXPECT_EQ(summary_rows(shared.err, dir.file(name)), summary_rows(alone.err, dir.file("alone"))) << row;
    const auto written = files_of(dir.file(name));
    EXPECT_EQ(written.size(), expected.size()) << row;
    for (const auto& [file, bytes] : expected) {
      EXPECT_TRUE(written.count(file) && written.at(file) == bytes) << row << ": " << file << " differs";
    }
  }
}

// Every file_type with 1 to 4 ranks; the steps shared, the sub-volumes, and
// both, as given or chosen; merged files that cut across the ranks'
// sub-volumes, more files than sub-volumes, one component; the passes of one
// element type each; a structured grid whose ranks start at later steps.
const char* const kSteps2 = "mpi_step_div=2\n";
const char* const kVolumes2 = "mpi_volume_div=2\n";
const char* const kBoth = "mpi_step_div=2\nmpi_volume_div=2\n";
const SharedCase kSharedCases[] = {
    {"ucd", "file_type=0\n", {{1, ""}, {2, kSteps2}, {2, kVolumes2}, {3, ""}, {4, kBoth}}, "files_per_subvolume"},
    {"ucd", "file_type=1\nfile_number=3\n", {{1, ""}, {2, kSteps2}, {2, kVolumes2}}, "merged"},
    {"ucd", "file_type=1\nfile_number=7\n", {{4, kBoth}}, "merged_across_ranks"},
    {"ucd", "file_type=1\nfile_number=70\n", {{3, "mpi_div=0\n"}}, "more_merged_files_than_subvolumes"},
    {"ucd", "file_type=1\nfile_number=5\ncomponent=0\n", {{4, "mpi_volume_div=4\n"}}, "merged_one_component"},
    {"ucd", "file_type=2\n", {{1, ""}, {2, kSteps2}, {2, kVolumes2}, {3, "mpi_div=0\n"}, {4, kBoth}}, "whole_domain"},
    {"ucd", "file_type=0\nmulti_element_type=1\n", {{2, ""}}, "type_passes_steps"},
    {"ucd", "file_type=2\nmulti_element_type=1\n", {{4, kVolumes2}}, "type_passes_both"},
    {"field", "file_type=0\n", {{3, ""}}, "grid_steps"},
    {"field", "file_type=1\nfile_number=4\n", {{4, kSteps2}}, "grid_both_merged"},
};

INSTANTIATE_TEST_SUITE_P(Ranks, SharedRunsAgree, ::testing::ValuesIn(kSharedCases),
                         [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// Keys that do not divide the ranks: every rank stops before converting,
// with status 255, rank 0 saying why.
struct RefusedCase {
  const char* lines;
  const char* message;
  const char* name;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDivisions : public SharedRuns, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDivisions, StopEveryRank) {
  const RefusedCase& c = GetParam();
  const auto r = run_shared(4, "refused", "ucd", c.lines);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(errors("refused", 0), std::string(c.message) + " read_filter_param error.\n");
  EXPECT_TRUE(fs::is_empty(dir.file("refused")));
}

const RefusedCase kRefusedCases[] = {
    {"mpi_step_div=3\nmpi_volume_div=2\n",
     " mpi_step_div 3 times mpi_volume_div 2 makes 6 ranks, but the run has 4: the product must be the number of "
     "ranks.\n",
     "product_is_not_the_ranks"},
    {"mpi_volume_div=3\n", " mpi_volume_div 3 does not divide the 4 ranks of the run.\n", "key_does_not_divide"},
};

INSTANTIATE_TEST_SUITE_P(Ranks, RefusedDivisions, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A rank that fails stops every rank within a step: status 1, the files
// written stay, no index, and rank 0's error file says so. A missing step
// file is found by every rank before anything is written; a step file that
// ends early is read by one rank alone while the others convert.
struct FailureCase {
  const char* name;
  void (*spoil)(const std::string& in_dir);
  bool outputs_written;
  const char* rank0_lines;  // "OUT" stands for the output folder
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingRanks : public SharedRuns, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingRanks, StopTheRun) {
  const FailureCase& c = GetParam();
  c.spoil(in_dir());
  const auto r = run_shared(2, "failed", "ucd", "file_type=1\nfile_number=3\nmpi_step_div=2\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_FALSE(qtest::file_exists(dir.file("failed/case.pfi")));
  EXPECT_FALSE(qtest::file_exists(dir.file("failed/case.pfi.part")));
  EXPECT_EQ(fs::is_empty(dir.file("failed")), !c.outputs_written);
  std::string lines = c.rank0_lines;
  if (const size_t at = lines.find("OUT"); at != std::string::npos) lines.replace(at, 3, dir.file("failed"));
  EXPECT_TRUE(errors("failed", 0).ends_with(lines)) << errors("failed", 0);
  EXPECT_NE(errors("failed", 1).find(" read_ucdbin_data error.\n"), std::string::npos) << errors("failed", 1);
}

const FailureCase kFailureCases[] = {
    {"missing_step", [](const std::string& in) { fs::remove(in + "/" + step_name("mesh_", 4, ".ucd")); }, false,
     " read_ucdbin_data error.\n"},
    {"short_step", [](const std::string& in) { fs::resize_file(in + "/" + step_name("mesh_", 5, ".ucd"), 600); }, true,
     " rank 1 failed (its error file says why); the run stops.\n"
     " the outputs in OUT are incomplete; no index was written.\n"},
};

// The terminal shows the first rank's error line and that of the rank that
// failed; a rank that only stopped with them stays silent (step 5 is the
// third group's alone).
TEST_F(SharedRuns, OnlyTheFirstAndTheFailingRankShowAnError) {
  fs::resize_file(in_dir() + "/" + step_name("mesh_", 5, ".ucd"), 600);
  const auto r = run_shared(3, "failed", "ucd", "file_type=0\nmpi_step_div=3\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  std::vector<std::string> shown;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("quor_filter: error: ")) shown.push_back(line);
  }
  ASSERT_EQ(shown.size(), 2u) << r.err;
  const bool rank2_shown = shown[0].ends_with(".err.0002)") || shown[1].ends_with(".err.0002)");
  EXPECT_TRUE(rank2_shown) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Ranks, FailingRanks, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
