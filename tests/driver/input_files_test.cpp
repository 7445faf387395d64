// Where the run finds its input files: absolute names in the file keys (and
// in the files they name), and the files of every step, looked for before
// anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fld_fixture.h"
#include "support/plot3d_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in(""));
    fs::create_directories(out(""));
  }
  std::string in(const std::string& name) const { return dir.file("in/" + name); }
  std::string out(const std::string& name) const { return dir.file("out/" + name); }

  // Runs the input `keys` into a fresh out/.
  qtest::ProcessResult run(const std::string& keys) {
    fs::remove_all(out(""));
    fs::create_directories(out(""));
    fs::remove(dir.file("err.0000"));
    qtest::write_text(dir.file("run.param"), keys + "out_dir=" + out("") + "\nout_prefix=run\n");
    return qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(),
                              {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
  }
  std::string errors() const { return qtest::read_text(dir.file("err.0000")); }

  std::map<std::string, std::vector<unsigned char>> outputs() const {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : fs::directory_iterator(out(""))) files[e.path().filename()] = qtest::read_bytes(e.path());
    return files;
  }

  qtest::TempDir dir;
};

// A field of 3 x 2 nodes with one variable per step.
const std::string kFlatField = "ndim=2\ndim1=3\ndim2=2\nnspace=2\nveclen=1\ndata=float\nfield=uniform\n";

std::vector<double> step_values(int step) {
  std::vector<double> v;
  for (int n = 0; n < 6; ++n) v.push_back(10.0 * step + n);
  return v;
}

// "<folder>v<step>.bin" named for steps 1 .. nstep.
std::string field_of_steps(int nstep, const std::string& folder = "") {
  std::string text = "nstep=" + std::to_string(nstep) + "\n" + kFlatField;
  for (int s = 1; s <= nstep; ++s) {
    text += "variable 1 file=" + folder + "v" + std::to_string(s) + ".bin filetype=binary\nEOT\n";
  }
  return text;
}

const std::vector<p3test::Block> kBlocks = {{2, 2, 2}};

// The configuration of a grid g.xyz with solution and function files of
// every step, the file names given with `folder` in front.
std::string plot3d_config(const std::string& folder) {
  const p3test::Layout l;
  return p3test::config_lines("coordinate", l, folder + "g", "xyz") +
         p3test::config_lines("solution", l, folder + "q", "sol") + p3test::config_lines("function", l, folder + "f", "fun");
}

void write_plot3d_steps(const std::string& in_dir, const std::vector<int>& steps) {
  const p3test::Layout l;
  qtest::write_text(in_dir + "g.xyz", p3test::grid_file(l, kBlocks));
  for (const int s : steps) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06d", s);
    qtest::write_text(in_dir + "q" + tag + ".sol", p3test::solution_file(l, kBlocks, s));
    qtest::write_text(in_dir + "f" + tag + ".fun", p3test::function_file(l, kBlocks, s, 1));
  }
}

// An absolute file key and absolute names inside the file it names are
// used as they stand, wherever in_dir points: the output is that of the
// same run with relative names.
TEST_F(InputFiles, AbsoluteNamesAreUsedAsTheyStand) {
  write_plot3d_steps(in(""), {1, 2});
  qtest::write_text(in("p3d.cfg"), plot3d_config(""));
  qtest::write_text(dir.file("abs.cfg"), plot3d_config(in("")));
  for (int s = 1; s <= 2; ++s) qtest::write_bytes(in("v" + std::to_string(s) + ".bin"), qtest::fld_binary("float", step_values(s)));
  qtest::write_text(in("run.fld"), field_of_steps(2));
  qtest::write_text(dir.file("abs.fld"), field_of_steps(2, in("")));
  const std::string steps = "start_step=1\nend_step=2\n";
  struct Form {
    const char* what;
    std::string relative, absolute;
  };
  const Form forms[] = {
      {"PLOT3D", "in_dir=" + dir.file("in") + "\nplot3d_config_file=p3d.cfg\n",
       "in_dir=" + dir.file("nowhere") + "\nplot3d_config_file=" + dir.file("abs.cfg") + "\n"},
      {"AVS field", "in_dir=" + dir.file("in") + "\nfield_file=run.fld\n",
       "in_dir=" + dir.file("nowhere") + "\nfield_file=" + dir.file("abs.fld") + "\n"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    ASSERT_EQ(run(form.relative + steps).exit_code, 0) << errors();
    const auto relative = outputs();
    ASSERT_EQ(run(form.absolute + steps).exit_code, 0) << errors();
    EXPECT_TRUE(outputs() == relative);
    EXPECT_TRUE(relative.count("run.pfi"));
  }
}

std::string legacy_vtk(const std::string& dataset) {
  return "# vtk DataFile Version 3.0\nstep\nASCII\n" + dataset;
}
const std::string kTetra = legacy_vtk(
    "DATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\n"
    "CELL_TYPES 1\n10\nPOINT_DATA 4\nSCALARS temp float 1\nLOOKUP_TABLE default\n1 2 3 4\n");
const std::string kCube = legacy_vtk(
    "DATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 8\n"
    "SCALARS temp float 1\nLOOKUP_TABLE default\n0 1 2 3 4 5 6 7\n");

struct MissingStepRow {
  const char* form;
  std::string keys;  // after in_dir, for steps 1 to 3
  // Writes the input of steps 1 and 3 into the folder (with its slash).
  std::function<void(const std::string&)> write;
  std::string errors;  // the whole error file, IN/ standing for in_dir
};

const std::vector<MissingStepRow>& missing_step_rows() {
  const auto write_vtk = [](const std::string& text) {
    return [text](const std::string& in_dir) {
      for (const char* name : {"t_000001.vtk", "t_000003.vtk"}) qtest::write_text(in_dir + name, text);
    };
  };
  static const std::vector<MissingStepRow> rows = {
      {"AVS field, variable files of in_prefix", "field_file=run.fld\nin_prefix=p_\nin_suffix=.dat\n",
       [](const std::string& in_dir) {
         qtest::write_text(in_dir + "run.fld", kFlatField);
         for (const char* name : {"p_00001.dat", "p_00003.dat"}) {
           qtest::write_bytes(in_dir + name, qtest::variable_file(std::vector<float>(6, 1.0f)));
         }
       },
       " step 2: can not open IN/p_00002.dat (No such file or directory).\n read_variables_per_step error.\n"},
      {"AVS field, data files the field file names per step", "field_file=run.fld\n",
       [](const std::string& in_dir) {
         qtest::write_text(in_dir + "run.fld", field_of_steps(3));
         for (const int s : {1, 3}) {
           qtest::write_bytes(in_dir + "v" + std::to_string(s) + ".bin", qtest::fld_binary("float", step_values(s)));
         }
       },
       " step 2: can not open IN/v2.bin (No such file or directory) (variable 1 of step 2 named on line 11 of "
       "IN/run.fld).\n read_variables_per_step error.\n"},
      {"VTK unstructured series", "vtk_in_prefix=t_\nvtk_in_suffix=vtk\n", write_vtk(kTetra),
       " step 2: can not open IN/t_000002.vtk (No such file or directory).\n vtk_read_unstructured_data error.\n"},
      {"VTK structured series", "vtk_in_prefix=t_\nvtk_in_suffix=vtk\n", write_vtk(kCube),
       " step 2: can not open IN/t_000002.vtk (No such file or directory).\n vtk_read_dims error.\n"},
      // Step s is the collection's data set s, counted from 0.
      {"VTK collection", "vtk_file=run.pvd\n",
       [](const std::string& in_dir) {
         std::string pvd = "<VTKFile type=\"Collection\"><Collection>";
         for (const char* name : {"a.vtk", "b.vtk", "c.vtk", "d.vtk"}) pvd += "<DataSet file=\"" + std::string(name) + "\"/>";
         qtest::write_text(in_dir + "run.pvd", pvd + "</Collection></VTKFile>\n");
         for (const char* name : {"a.vtk", "b.vtk", "d.vtk"}) qtest::write_text(in_dir + name, kTetra);
       },
       " step 2: can not open IN/c.vtk (No such file or directory).\n vtk_read_unstructured_data error.\n"},
  };
  return rows;
}

// A step file missing in the middle of the range stops the run before its
// first output, naming the file: the error file holds that line and the
// step reader's line, out_dir stays empty.
TEST_F(InputFiles, AMissingStepFileIsFoundBeforeAnythingIsWritten) {
  for (const MissingStepRow& row : missing_step_rows()) {
    SCOPED_TRACE(row.form);
    fs::remove_all(in(""));
    fs::create_directories(in(""));
    row.write(in(""));
    const auto r = run("in_dir=" + dir.file("in") + "\n" + row.keys + "start_step=1\nend_step=3\n");
    EXPECT_EQ(r.exit_code, 1);
    std::string expected = row.errors;
    for (size_t at; (at = expected.find("IN/")) != std::string::npos;) expected.replace(at, 3, in(""));
    EXPECT_EQ(errors(), expected);
    EXPECT_TRUE(fs::is_empty(out("")));
  }
}

// PLOT3D input reads the head of every step's files with the grid, before
// the first block is converted.
TEST_F(InputFiles, AMissingPlot3dStepFileIsFoundBeforeAnythingIsWritten) {
  write_plot3d_steps(in(""), {1, 3});
  qtest::write_text(in("q000002.sol"), p3test::solution_file({}, kBlocks, 2));
  qtest::write_text(in("p3d.cfg"), plot3d_config(""));
  const auto r = run("in_dir=" + dir.file("in") + "\nplot3d_config_file=p3d.cfg\nstart_step=1\nend_step=3\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(errors().rfind(" ##filter_io_reader cannot open data file " + in("f000002.fun"), 0), 0u) << errors();
  EXPECT_TRUE(fs::is_empty(out("")));
}

}  // namespace
