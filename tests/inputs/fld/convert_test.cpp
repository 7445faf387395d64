// Whole conversions of field runs, as the program runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fld_fixture.h"
#include "support/test_support.h"

namespace {

using qtest::read_f32s;
using qtest::read_i32s;

// A grid of 5 x 4 x 3 nodes at x = 2i - 1, y = j / 2, z = 3k, two kinds:
// kind k of node n at step s is 100 s + n + 1000 k.
constexpr int kI = 5, kJ = 4, kK = 3, kNodes = kI * kJ * kK;
// At the far corner i = 4, j = 3, k = 2 the three functions give 7, 1.5 and 6, the max_ext of the
// uniform case below. The coordinates are multiples of 0.5, which float holds exactly, so text,
// float and double files can agree bit for bit.
float x_of(int i) { return 2.0f * i - 1.0f; }
float y_of(int j) { return 0.5f * j; }
float z_of(int k) { return 3.0f * k; }
// Step 2, node 5, kind 1 gives 1205. With 60 nodes or fewer and steps up to 3 no two combinations
// share a number, so a value read from the wrong step, node or kind shows up. These whole numbers
// are exact in float.
double value_of(int step, int node, int kind) { return 100.0 * step + node + 1000.0 * kind; }

std::vector<double> kind_values(int step, int kind, int nodes = kNodes) {
  // Tests with smaller grids pass their own node count; the bad-input test passes 10 to get a file
  // too short for the 60 nodes of the grid.
  std::vector<double> v;
  for (int n = 0; n < nodes; ++n) v.push_back(value_of(step, n, kind));
  return v;
}

// Per node x, y, z of the grid, by axis (0, 1, 2) or interleaved (3).
std::vector<double> node_coords(int axis) {
  std::vector<double> v;
  // i runs fastest, so node (i, j, k) has the number i + 5 j + 20 k: node 7 is (2, 1, 0) and node
  // 59 is (4, 3, 2). The error messages expected further down rely on this order.
  for (int k = 0; k < kK; ++k)
    for (int j = 0; j < kJ; ++j)
      for (int i = 0; i < kI; ++i) {
        const double xyz[3] = {x_of(i), y_of(j), z_of(k)};
        if (axis == 3) v.insert(v.end(), xyz, xyz + 3);
        else v.push_back(xyz[axis]);
      }
  return v;
}

const std::string kGrid3 = "ndim=3\ndim1=5\ndim2=4\ndim3=3\nnspace=3\nveclen=2\n";

// Input files go to dir/in and stay there for the whole test, so several runs can share them;
// dir/out is made anew by run(). The parameter, log and error files lie beside both folders, which
// keeps outputs() free of them.
class FieldRun : public ::testing::Test {
 protected:
  // Two steps of both kinds as binary float files s<step>_<kind>.bin.
  std::string value_lines() {
    // Writes the four files as well as returning their lines, so it has to be called before a run
    // that names s1_0.bin and the like. Kinds count from 0 in the file names and from 1 in the
    // variable lines.
    std::string text;
    for (int s = 1; s <= 2; ++s) {
      for (int k = 0; k < 2; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "s%d_%d.bin", s, k);
        qtest::write_bytes(in(name), qtest::fld_binary("float", kind_values(s, k)));
        text += "variable " + std::to_string(k + 1) + " file=" + std::string(name) + " filetype=binary\n";
      }
      // EOT closes the lines of one step. The bad-input test cuts the text after the first one to
      // get step 2 alone.
      text += "EOT\n";
    }
    return text;
  }

  std::string in(const std::string& name) const { return dir.file("in/" + name); }
  std::string out(const std::string& name) const { return dir.file("out/" + name); }

  qtest::ProcessResult run(const std::string& fld, const std::string& extra = "n_layer=1\n") {
    // Clears what an earlier run of the same test wrote, since outputs() takes whatever the folder
    // holds.
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    qtest::write_text(in("run.fld"), fld);
    // The extra lines follow start_step and end_step, so a test can convert another number of
    // steps by giving end_step again.
    qtest::write_text(dir.file("run.param"), "in_dir=" + dir.file("in") + "\nout_dir=" + dir.file("out") +
                                                 "\nout_prefix=grid\nfield_file=run.fld\nstart_step=1\n"
                                                 "end_step=2\n" + extra);
    // Makes errors() speak of this run alone when a test runs the program several times.
    std::filesystem::remove(dir.file("err.0000"));
    return qtest::run_process(QUOR_FILTER_EXE, {dir.file("run.param")}, dir.path(),
                              {"FILTER_LOGFILE=" + dir.file("log"), "FILTER_ERRFILE=" + dir.file("err")});
  }

  // The map is keyed by file name, so comparing two results with == checks the set of names as
  // well as the bytes. Files stay in place, and a test can still open single ones afterwards.
  std::map<std::string, std::vector<unsigned char>> outputs() const {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) {
      files[e.path().filename().string()] = qtest::read_bytes(e.path().string());
    }
    return files;
  }

  std::string errors() const { return qtest::read_text(dir.file("err.0000")); }
  std::string log() const { return qtest::read_text(dir.file("log.0000")); }

  // The tests write their input before calling run(), which makes only the out folder, so the in
  // folder has to exist from the start.
  void SetUp() override { std::filesystem::create_directories(dir.file("in")); }
  qtest::TempDir dir;
};

// The same nodes generated, read by axes (text and binary of several types),
// read node by node (three files, one interleaved file, the geometry file)
// give the same bytes.
TEST_F(FieldRun, EveryWayOfGivingTheSameNodesGivesTheSameOutput) {
  std::vector<double> xs, ys, zs;
  for (int i = 0; i < kI; ++i) xs.push_back(x_of(i));
  for (int j = 0; j < kJ; ++j) ys.push_back(y_of(j));
  for (int k = 0; k < kK; ++k) zs.push_back(z_of(k));
  // The header line here is passed over by skip=1 in the coord 1 line, and the 8 leading bytes of
  // y.bin by skip=8: skip counts lines in text files and bytes in binary ones.
  qtest::write_text(in("x.txt"), qtest::fld_text(xs, 2, 1, "\r\n"));
  qtest::write_bytes(in("y.bin"), qtest::fld_binary("float", ys, 8));
  qtest::write_bytes(in("z.bin"), qtest::fld_binary("float", zs));
  const char* const node_files[3] = {"n0.bin", "n1.bin", "n2.bin"};
  for (int a = 0; a < 3; ++a) qtest::write_bytes(in(node_files[a]), qtest::fld_binary("double", node_coords(a)));
  // x, y, z of a node lie side by side. The coord lines reach them with stride=3, counted in
  // numbers, and skip=0, 4 or 8, counted in bytes: y of node 0 is at byte 4, y of node 1 at byte
  // 16.
  qtest::write_bytes(in("xyz.bin"), qtest::fld_binary("float", node_coords(3)));
  std::vector<float> gx, gy, gz;
  // Narrowing to float loses nothing here, because the coordinates are multiples of 0.5.
  for (double v : node_coords(0)) gx.push_back(float(v));
  for (double v : node_coords(1)) gy.push_back(float(v));
  for (double v : node_coords(2)) gz.push_back(float(v));
  qtest::write_bytes(in("grid.geom"), qtest::geometry_file("title", kI, kJ, kK, gx, gy, gz));

  const std::string values = value_lines();
  // The lines go into the field file between the grid and the values; extra goes into the
  // parameter file, where the geometry file is named.
  struct Way {
    const char* what;
    std::string lines;
    std::string extra = "";
  };
  // The first entry supplies the reference, so the generated uniform grid is what the ways that
  // read coordinates are measured against.
  const std::vector<Way> ways = {
      {"uniform", "data=float\nfield=uniform\nmin_ext=-1 0 0\nmax_ext=7 1.5 6\n"},
      {"rectilinear", "data=float\nfield=rectilinear\ncoord 1 file=x.txt filetype=ascii skip=1\n"
                      "coord 2 file=y.bin filetype=binary skip=8\ncoord 3 file=z.bin filetype=binary\n"},
      {"irregular, three files", "data=double\nfield=irregular\ncoord 1 file=n0.bin filetype=binary\n"
                                 "coord 2 file=n1.bin filetype=binary\ncoord 3 file=n2.bin filetype=binary\n"},
      {"irregular, one interleaved file", "data=float\nfield=irregular\n"
                                          "coord 1 file=xyz.bin filetype=binary stride=3\n"
                                          "coord 2 file=xyz.bin filetype=binary stride=3 skip=4\n"
                                          "coord 3 file=xyz.bin filetype=binary stride=3 skip=8\n"},
      {"irregular, geometry file", "data=float\nfield=irregular\n", "geom_file=grid.geom\n"},
  };
  std::map<std::string, std::vector<unsigned char>> reference;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // The coordinate files of double type need the value files of the same type.
    std::string fld = kGrid3 + way.lines + values;
    if (way.lines.find("double") != std::string::npos) {
      for (int s = 1; s <= 2; ++s)
        for (int k = 0; k < 2; ++k)
        {
          char name[32];
          std::snprintf(name, sizeof name, "d%d_%d.bin", s, k);
          // The same numbers as in the s files, stored as double, so the converted values must not
          // differ from those of the other ways.
          qtest::write_bytes(in(name), qtest::fld_binary("double", kind_values(s, k)));
        }
      std::string renamed;
      // Turns " file=s1_0.bin" into " file=d1_0.bin"; the 7 is the length of " file=s". The
      // coordinate files start with n and are left alone. When nothing more is found, min() makes
      // hit the end of the text, the tail is copied and the next at ends the loop.
      for (std::string::size_type at = 0, hit; at < fld.size(); at = hit + 7) {
        hit = std::min(fld.find(" file=s", at), fld.size());
        renamed += fld.substr(at, hit - at);
        if (hit < fld.size()) renamed += " file=d";
      }
      fld = renamed;
    }
    const auto r = run(fld, "n_layer=1\n" + way.extra);
    ASSERT_EQ(r.exit_code, 0) << errors();
    EXPECT_TRUE(errors().empty()) << errors();
    const auto files = outputs();
    if (reference.empty()) {
      reference = files;
      // 49 files: coordinates and connectivity for each of 8 sub-volumes (16), a value file and a
      // .kvsml for each sub-volume and step (32), and one grid.pfi. A wrong count here stops the
      // test before the other ways are compared with a faulty reference.
      ASSERT_EQ(reference.size(), 8u * 2 + 8u * 2 * 2 + 1);
    } else {
      EXPECT_TRUE(files == reference);
    }
  }
  // Sub-volume 0 holds x <= 3, y <= 0.75, z <= 3 (the box of the extents halved).
  const auto values0 = read_f32s(out("grid_00002_0000001_0000008_value.dat"));
  ASSERT_FALSE(values0.empty());
  EXPECT_EQ(values0[0], value_of(2, 0, 0));
  // The file holds kind 0 of its nodes first and then kind 1, so the second half starts with node
  // 0 again: 200 at the front, 1200 in the middle.
  EXPECT_EQ(values0[values0.size() / 2], value_of(2, 0, 1));
}

TEST_F(FieldRun, IntegerGridsConvert) {
  for (const char* word : {"int", "integer"}) {
    SCOPED_TRACE(word);
    // The field file gives no filetype for these files, so they also cover binary as the reading
    // used without that word.
    qtest::write_bytes(in("x"), qtest::fld_binary(word, {0, 1, 2}));
    qtest::write_bytes(in("y"), qtest::fld_binary(word, {0, 5}));
    qtest::write_bytes(in("v1"), qtest::fld_binary(word, {-1, 2, -3, 4, -5, 6}));
    qtest::write_bytes(in("v2"), qtest::fld_binary(word, {7, 8, 9, 10, 11, 12}));
    const std::string fld = std::string("ndim=2\ndim1=3\ndim2=2\nnspace=2\nveclen=1\ndata=") + word +
                            "\nfield=rectilinear\ncoord 1 file=x\ncoord 2 file=y\n"
                            "variable 1 file=v1\nEOT\nvariable 1 file=v2\nEOT\n";
    ASSERT_EQ(run(fld, "n_layer=0\n").exit_code, 0) << errors();
    // The plane grid gets z = 0 in the output, with x running fastest. The expected vectors stand
    // in parentheses because the macro would split a bare braced list at its commas.
    EXPECT_EQ(read_f32s(out("grid_0000001_0000001_coord.dat")),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 5, 0, 1, 5, 0, 2, 5, 0}));
    // Two quadrilaterals with nodes counted from 0 as i + 3 j. Each goes round its cell: 0, 1
    // along the lower row, then 4, 3 back along the upper one.
    EXPECT_EQ(read_i32s(out("grid_0000001_0000001_connect.dat")), (std::vector<int32_t>{0, 1, 4, 3, 1, 2, 5, 4}));
    EXPECT_EQ(read_f32s(out("grid_00002_0000001_0000001_value.dat")), (std::vector<float>{7, 8, 9, 10, 11, 12}));
  }
}

// One file of all steps with close 0: step k reads the nodes' floats from
// byte 4 (k + 1) + 4 nodes k on; with close 1 every step reads its start.
TEST_F(FieldRun, DoBlocksAndKeptOpenFilesWalkThroughOneFile) {
  const int nodes = 6;
  std::vector<unsigned char> all;
  for (int s = 1; s <= 3; ++s) {
    // A block is 4 leading bytes and 6 floats, 28 bytes in all, so the floats of steps 1, 2 and 3
    // start at bytes 4, 32 and 60.
    const auto block = qtest::fld_binary("float", kind_values(s, 0, nodes), 4);
    all.insert(all.end(), block.begin(), block.end());
  }
  qtest::write_bytes(in("all.bin"), all);
  for (const int close : {0, 1}) {
    SCOPED_TRACE(close);
    // One variable line serves the three steps. With close=0 its skip=4 counts from where the step
    // before stopped, which passes over the leading bytes of each block: step 1 ends at byte 28
    // and step 2 reads from 32.
    const std::string fld = "nstep=3\nndim=2\ndim1=3\ndim2=2\ndata=float\nfield=uniform\nDO\n"
                            "variable 1 file=all.bin filetype=binary skip=4 close=" +
                            std::to_string(close) + "\nEOT\nENDDO\n";
    ASSERT_EQ(run(fld, "n_layer=0\nend_step=3\n").exit_code, 0) << errors();
    for (int s = 1; s <= 3; ++s) {
      char name[64];
      std::snprintf(name, sizeof name, "grid_%05d_0000001_0000001_value.dat", s);
      // With close=1 the three steps all give the numbers of step 1, since the same skip then
      // counts from the start of the file.
      const auto expected = kind_values(close == 0 ? s : 1, 0, nodes);
      EXPECT_EQ(read_f32s(out(name)), std::vector<float>(expected.begin(), expected.end())) << name;
    }
  }
}

// close 0 keeps a file open only while the steps name it: a step naming
// another file reads that file from its start.
TEST_F(FieldRun, KeptOpenFileIsReopenedWhenTheNameChanges) {
  const int nodes = 6;
  // Each file holds the 24 bytes of a single step. Going on in v1, or starting v2 at the place
  // reached in v1, would find no numbers left.
  qtest::write_bytes(in("v1"), qtest::fld_binary("float", kind_values(1, 0, nodes)));
  qtest::write_bytes(in("v2"), qtest::fld_binary("float", kind_values(2, 0, nodes)));
  const std::string fld = "ndim=2\ndim1=3\ndim2=2\ndata=float\nfield=uniform\n"
                          "variable 1 file=v1 close=0\nEOT\nvariable 1 file=v2 close=0\nEOT\n";
  ASSERT_EQ(run(fld, "n_layer=0\n").exit_code, 0) << errors();
  const auto expected = kind_values(2, 0, nodes);
  EXPECT_EQ(read_f32s(out("grid_00002_0000001_0000001_value.dat")), std::vector<float>(expected.begin(), expected.end()));
}

// Text values of two kinds interleaved in one file kept open, the second
// step going on at the line after the first step's last value.
TEST_F(FieldRun, TextValuesOfTwoKindsInOneFile) {
  // A heading stands before each step, so skip=1 has work to do in both steps: it passes "step 1"
  // at first and "step 2" after the sixth pair of numbers.
  std::string text = "step 1\n";
  for (int n = 0; n < 6; ++n) text += std::to_string(10 + n) + " " + std::to_string(20 + n) + "\n";
  text += "step 2\n";
  for (int n = 0; n < 6; ++n) text += std::to_string(30 + n) + " " + std::to_string(40 + n) + "\n";
  qtest::write_text(in("v.txt"), text);
  // Both variables name the same file but walk through it separately. Of a line such as "30 40",
  // stride=2 gives variable 1 the 30, and offset=1 moves variable 2 on to the 40. If they shared
  // one position, the second would start after the first one's numbers.
  const std::string fld = "nstep=2\nndim=2\ndim1=3\ndim2=2\nveclen=2\nfield=uniform\ndata=float\nDO\n"
                          "variable 1 file=v.txt filetype=ascii skip=1 stride=2 close=0\n"
                          "variable 2 file=v.txt filetype=ascii skip=1 offset=1 stride=2 close=0\nEOT\nENDDO\n";
  ASSERT_EQ(run(fld, "n_layer=0\n").exit_code, 0) << errors();
  EXPECT_EQ(read_f32s(out("grid_00002_0000001_0000001_value.dat")),
            (std::vector<float>{30, 31, 32, 33, 34, 35, 40, 41, 42, 43, 44, 45}));
  // The last 8 floats are the minimum and maximum of each kind, step by step: 10 to 15 and 20 to
  // 25 for step 1, then 30 to 35 and 40 to 45 for step 2.
  const auto pfi = read_f32s(out("grid.pfi"));
  EXPECT_EQ(std::vector<float>(pfi.end() - 8, pfi.end()), (std::vector<float>{10, 15, 20, 25, 30, 35, 40, 45}));
}

// Lines without those starting with `start`.
std::string without_lines(const std::string& text, const std::string& start) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    // One past the line's newline. For a last line without a newline find() gives npos, min()
    // picks size() - 1 and end becomes size(), so the loop stops. The subtraction can not wrap,
    // because the loop is not entered for empty text.
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (text.compare(at, start.size(), start) != 0) kept += text.substr(at, end - at);
    at = end;
  }
  return kept;
}

// AutoGrid's grid maps: a uniform field placed by each axis's minimum and
// maximum in its .xyz file converts as the field with those extents would.
TEST_F(FieldRun, AutoGridMapsAreGeneratedOverTheExtentsOfTheirCoordinateFile) {
  qtest::GridMaps maps;
  for (int v = 0; v < 3; ++v) maps.values.push_back(kind_values(1, v, 12));
  // write_grid_maps puts the files into the in folder and gives back the name of the field file.
  // Its text is run as run.fld from the same folder, so the file names in it still hold.
  const std::string fld = qtest::read_text(in(qtest::write_grid_maps(dir.file("in"), maps)));
  ASSERT_EQ(run(fld, "n_layer=0\nend_step=1\n").exit_code, 0) << errors();
  const auto from_maps = outputs();
  const auto box = read_f32s(out("grid.pfi"));
  // Floats 9 to 14 of grid.pfi are the corners of the box, the minimum of x, y, z and then the
  // maximum.
  EXPECT_EQ(std::vector<float>(box.begin() + 9, box.begin() + 15), (std::vector<float>{6.2f, -1, 0.5f, 15.2f, 14, 2}));
  const auto xyz = read_f32s(out("grid_0000001_0000001_coord.dat"));
  ASSERT_EQ(xyz.size(), 36u);
  // The second node lies one step along x, half way from 6.2 to 15.2, at about 10.7. The sum is
  // written out in float because EXPECT_EQ asks for the same rounding, not for a close value.
  EXPECT_EQ(std::vector<float>(xyz.begin() + 3, xyz.begin() + 6), (std::vector<float>{(15.2f - 6.2f) / 2 + 6.2f, -1, 0.5f}));
  const auto values = read_f32s(out("grid_00001_0000001_0000001_value.dat"));
  ASSERT_EQ(values.size(), 36u);
  // 12 nodes of three kinds make 36 values, kind after kind, so the last is node 11 of kind 2: 100
  // + 11 + 2000 = 2111.
  EXPECT_EQ(values.back(), value_of(1, 11, 2));

  // Extents in the field file win: its coordinate files are not read.
  std::filesystem::remove(in("receptor.maps.xyz"));
  const std::string extents = "min_ext=6.2 -1 0.5\nmax_ext=15.2 14 2\n";
  // The extents are tried with the coord lines still present and with them taken out; both must
  // give the bytes that the .xyz file gave.
  for (const std::string& given : {extents + fld, extents + without_lines(fld, "coord")}) {
    ASSERT_EQ(run(given, "n_layer=0\nend_step=1\n").exit_code, 0) << errors();
    EXPECT_TRUE(outputs() == from_maps);
  }
}

// Values keep what they hold: a text value file's nan and inf are written as they are.
TEST_F(FieldRun, ValuesKeepNanAndInf) {
  qtest::write_text(in("v.txt"), "1 nan 3\n-inf 5 6\n");
  const std::string fld = "ndim=2\ndim1=3\ndim2=2\nfield=uniform\ndata=float\nvariable 1 file=v.txt filetype=ascii\n";
  ASSERT_EQ(run(fld, "n_layer=0\nend_step=1\n").exit_code, 0) << errors();
  const auto v = read_f32s(out("grid_00001_0000001_0000001_value.dat"));
  ASSERT_EQ(v.size(), 6u);
  // nan is unequal to itself, so EXPECT_EQ can not test for it.
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[3], -INFINITY);
  EXPECT_EQ(v[5], 6.0f);
}

TEST_F(FieldRun, VariableFilesNamedByInPrefix) {
  for (const int s : {1, 2}) {
    std::vector<float> v;
    for (int n = 0; n < 6; ++n) v.push_back(float(s * 10 + n));
    char name[32];
    // Step 2 gives p_00002.dat; the name is built from the in_prefix and in_suffix passed to run()
    // below.
    std::snprintf(name, sizeof name, "p_%05d.dat", s);
    qtest::write_bytes(in(name), qtest::variable_file(v));
  }
  // There are no variable lines: the values come from the files that the prefix and the step name.
  // The numbers 10 to 15 and 20 to 25 tell the steps apart.
  const std::string fld = "ndim=2\ndim1=3\ndim2=2\nfield=uniform\n";
  ASSERT_EQ(run(fld, "n_layer=0\nin_prefix=p_\nin_suffix=.dat\n").exit_code, 0) << errors();
  EXPECT_EQ(read_f32s(out("grid_00002_0000001_0000001_value.dat")), (std::vector<float>{20, 21, 22, 23, 24, 25}));
}

// Each kind is a scalar component: component 1 writes the second kind
// alone. A grid holds one element type, whatever multi_element_type says.
TEST_F(FieldRun, ComponentSelectsOneKindAvsucdAndMultiElementTypeConvert) {
  const std::string fld = kGrid3 + "data=float\nfield=uniform\n" + value_lines();
  ASSERT_EQ(run(fld, "n_layer=0\ncomponent=1\navsucd=1\nmulti_element_type=1\n").exit_code, 0) << errors();
  EXPECT_NE(log().find("multi_element_type 1 is ignored: AVS field input holds one element type."), std::string::npos);
  // component counts from 0, so 1 is the second kind. Its values in step 2 are 1200 to 1259, and a
  // file holding both kinds would have twice as many.
  const auto expected = kind_values(2, 1);
  EXPECT_EQ(read_f32s(out("grid_00002_0000001_0000001_value.dat")), std::vector<float>(expected.begin(), expected.end()));
  EXPECT_NE(qtest::read_text(out("grid_00002_0000001_0000001.kvsml")).find("<Value veclen=\"1\">"), std::string::npos);
}

TEST_F(FieldRun, MergedAndWholeDomainLayouts) {
  const std::string fld = kGrid3 + "data=float\nfield=uniform\n" + value_lines();
  ASSERT_EQ(run(fld, "n_layer=2\nfile_type=1\nfile_number=5\n").exit_code, 0) << errors();
  EXPECT_EQ(read_i32s(out("grid_0000005_0000005.dat")).at(0), 52);
  ASSERT_EQ(run(fld, "n_layer=3\nfile_type=2\n").exit_code, 0) << errors();
  // Every node's two kinds of step 2 appear in the value file.
  EXPECT_GE(read_f32s(out("grid_00002_value.dat")).size(), 2u * kNodes);
}

// Bad input: one line naming the file (and the field-file line), the
// failed operation's line, exit status 1, and no value file of the step
// that failed.
TEST_F(FieldRun, BadDataFilesAreNamedAndStopTheRun) {
  // 10 floats are 40 bytes, where the 60 nodes need 240; few.txt below holds the same 10 numbers
  // as text.
  qtest::write_bytes(in("short.bin"), qtest::fld_binary("float", kind_values(1, 0, 10)));
  qtest::write_text(in("few.txt"), qtest::fld_text(kind_values(1, 0, 10), 4));
  qtest::write_text(in("zeros"), std::string(4096, '\0'));
  // The second number belongs to j = 1, the index the message must name.
  qtest::write_bytes(in("ynan.bin"), qtest::fld_binary("float", {0, NAN, 1, 1.5}));
  auto xyz = node_coords(3);
  // Entry 3 * 7 + 1 is the y of node 7, which is node (2, 1, 0).
  xyz[3 * 7 + 1] = INFINITY;
  qtest::write_bytes(in("xyzinf.bin"), qtest::fld_binary("double", xyz));
  // A finite y again, so that the z set next is the one bad coordinate in xyznan.bin and the
  // message must speak of coordinate 3.
  xyz[3 * 7 + 1] = 0.0;
  xyz[3 * 7 + 2] = NAN;
  qtest::write_bytes(in("xyznan.bin"), qtest::fld_binary("float", xyz));
  // strtod would take 0x10 for 16, so a reader that relied on it alone would accept the file
  // without a word.
  qtest::write_text(in("xhex.txt"), "0 1 0x10 3 4\n");
  const std::string maps = qtest::read_text(in(qtest::write_grid_maps(dir.file("in"), qtest::GridMaps{})));
  // Moving on by the length of the new text keeps the search out of what was just put in: "#coord
  // 3" contains "coord 3", and a search from the same place would find it again without end.
  const auto maps_with = [&](const std::string& from, const std::string& to) {
    std::string text = maps;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
  };
  // The third line lacks its second number. The z axis starts at offset 4, so it finds 0.5 and
  // then the end of the file, 1 number of the 2 it needs.
  qtest::write_text(in("short.xyz"), "6.2 15.2\n-1 14\n0.5\n");
  std::vector<float> gz(kNodes, 1.0f);
  // The last node, 59, is (4, 3, 2), so a check that stopped early would miss it.
  gz[kNodes - 1] = NAN;
  qtest::write_bytes(in("nan.geom"), qtest::geometry_file("nan", kI, kJ, kK, std::vector<float>(kNodes, 1.0f),
                                                          std::vector<float>(kNodes, 2.0f), gz));
  // On Linux a folder can be opened for reading and fails only when read, so the message has to
  // come from a check of what was opened.
  std::filesystem::create_directories(in("adir"));
  const std::vector<float> eight(8, 1.0f);
  qtest::write_bytes(in("small.geom"), qtest::geometry_file("small", 2, 2, 2, eight, eight, eight));
  // The file carries 8 nodes but claims 2147483647 along each axis, about 10^28 in all. A product
  // taken in 64 bits would wrap round.
  qtest::write_bytes(in("huge.geom"), qtest::geometry_file("huge", 2147483647, 2147483647, 2147483647, eight, eight, eight));
  auto cut = qtest::geometry_file("cut", kI, kJ, kK, std::vector<float>(kNodes, 1.0f),
                                  std::vector<float>(kNodes, 2.0f), std::vector<float>(kNodes, 3.0f));
  // The header still describes the full grid; just the last float is missing.
  cut.resize(cut.size() - 4);
  qtest::write_bytes(in("cut.geom"), cut);
  // Needed for its files as much as for its text: many cases name s1_0.bin or s1_1.bin.
  const std::string good = value_lines();
  struct Case {
    const char* what;
    std::string fld;
    std::string extra;
    std::vector<std::string> messages;
  };
  const std::string head = kGrid3 + "data=float\nfield=uniform\n";
  // Adding 4 steps over "EOT\n" itself, which leaves the lines of step 2.
  const std::string step2 = good.substr(good.find("EOT\n") + 4);
  const auto variable1 = [&](const std::string& attrs) {
    return head + "variable 1 " + attrs + "\nvariable 2 file=s1_1.bin\nEOT\n" + step2;
  };
  // The last message of a case shows how far the run got: read_filter_fld for the field file,
  // struct grid for the coordinates, read_variables_per_step for the values. The skip case adds up
  // to 440 because 200 bytes passed over and 240 bytes of floats are needed, while s1_0.bin has
  // 240. In the extents case both ends fit a float, whose limit is about 3.4e38, but their
  // distance of 6e38 does not.
  const std::vector<Case> cases = {
      {"missing value file", variable1("file=nothing.bin"), "", {"can not open " + in("nothing.bin"), "(variable 1 of step 1 named on line 9 of " + in("run.fld") + ")", "read_variables_per_step error.\n"}},
      {"short binary file", variable1("file=short.bin"), "", {in("short.bin") + ": the file of 40 bytes ends before the 240 bytes", "line 9", "read_variables_per_step error.\n"}},
      {"binary file short of its skip", variable1("file=s1_0.bin skip=200"), "", {"ends before the 440 bytes that skip 200", "read_variables_per_step error.\n"}},
      {"text with fewer numbers", variable1("file=few.txt filetype=ascii"), "", {in("few.txt") + ": the file holds 10 of the 60 numbers", "read_variables_per_step error.\n"}},
      {"a directory", variable1("file=adir"), "", {"can not open " + in("adir") + " (a folder, not a regular file)", "read_variables_per_step error.\n"}},
      {"unknown data type", kGrid3 + "data=long\nfield=uniform\n" + good, "", {in("run.fld") + ": data type \"long\" is unknown", "read_filter_fld error.\n"}},
      {"no variable line", head + "variable 1 file=s1_0.bin\nEOT\n" + step2, "", {"variable 2 of step 1 has no file", "read_filter_fld error.\n"}},
      {"more steps than described", head + "variable 1 file=s1_0.bin\nvariable 2 file=s1_1.bin\n", "", {"the run converts 2 steps", "describes 1", "read_filter_fld error.\n"}},
      {"variable files of several kinds", head + good, "in_prefix=p_\n", {"veclen is 2, but the variable files", "read_filter_fld error.\n"}},
      {"missing coordinate line", kGrid3 + "data=float\nfield=rectilinear\ncoord 1 file=x\n" + good, "", {"coordinate 2 has no file", "read_filter_fld error.\n"}},
      {"missing coordinate file", kGrid3 + "data=float\nfield=irregular\ncoord 1 file=cx\ncoord 2 file=cy\ncoord 3 file=cz\n" + good, "", {"can not open " + in("cx"), "(coordinate 1 named on line 9", "filter_binary error.\n", "can not read struct grid.).\n"}},
      {"DO without EOT", "nstep=2\n" + head + "DO\nvariable 1 file=s1_0.bin\n", "", {"the DO block has no EOT line", "read_filter_fld error.\n"}},
      {"geometry file of another grid", kGrid3 + "data=float\nfield=irregular\n" + good, "geom_file=small.geom\n",
       {in("small.geom") + ": the geometry file holds 2 x 2 x 2 nodes, the field file describes 60", "can not read struct grid.).\n"}},
      {"geometry file of a grid beyond 64-bit counts", kGrid3 + "data=float\nfield=irregular\n" + good, "geom_file=huge.geom\n",
       {in("huge.geom") + ": the geometry file holds 2147483647 x 2147483647 x 2147483647 nodes, the field file describes 60", "can not read struct grid.).\n"}},
      {"geometry file cut short", kGrid3 + "data=float\nfield=irregular\n" + good, "geom_file=cut.geom\n",
       {in("cut.geom") + ": file ends early", "can not read struct grid.).\n"}},
      {"no ndim", "dim1=3\ndim2=2\nfield=uniform\ndata=float\nvariable 1 file=s1_0.bin\n", "end_step=1\n", {in("run.fld") + ": no ndim line", "read_filter_fld error.\n"}},
      {"a field file of zero bytes", std::string(4096, '\0'), "", {in("run.fld") + ": line 1: a zero byte at offset 0", "read_filter_fld error.\n"}},
      {"a text coordinate file of zero bytes", kGrid3 + "data=float\nfield=rectilinear\ncoord 1 file=zeros filetype=ascii\ncoord 2 file=zeros filetype=ascii\ncoord 3 file=zeros filetype=ascii\n" + good, "",
       {in("zeros") + ": line 1: a zero byte at offset 0", "(coordinate 1 named on line 9", "can not read struct grid.).\n"}},
      {"a text value file of zero bytes", variable1("file=zeros filetype=ascii"), "", {in("zeros") + ": line 1: a zero byte at offset 0", "(variable 1 of step 1", "read_variables_per_step error.\n"}},
      {"a binary axis holding nan", kGrid3 + "data=float\nfield=rectilinear\ncoord 1 file=s1_0.bin\ncoord 2 file=ynan.bin\ncoord 3 file=s1_0.bin\n" + good, "",
       {in("ynan.bin") + ": the nodes at j = 1 have the coordinate nan; a coordinate must be finite (coordinate 2 named on line 10", "can not read struct grid.).\n"}},
      {"a binary node holding inf", kGrid3 + "data=double\nfield=irregular\n"
       "coord 1 file=xyzinf.bin stride=3\ncoord 2 file=xyzinf.bin stride=3 skip=8\ncoord 3 file=xyzinf.bin stride=3 skip=16\n" + good, "",
       {in("xyzinf.bin") + ": the node at (2, 1, 0) has the coordinate inf", "can not read struct grid.).\n"}},
      {"one interleaved float file holding nan", kGrid3 + "data=float\nfield=irregular\n"
       "coord 1 file=xyznan.bin filetype=binary stride=3\ncoord 2 file=xyznan.bin filetype=binary stride=3 skip=4\n"
       "coord 3 file=xyznan.bin filetype=binary stride=3 skip=8\n" + good, "",
       {in("xyznan.bin") + ": coordinate 3 of the node at (2, 1, 0) is nan; a coordinate must be finite", "can not read struct grid.).\n"}},
      {"a geometry file holding nan", kGrid3 + "data=float\nfield=irregular\n" + good, "geom_file=nan.geom\n",
       {in("nan.geom") + ": the node at (4, 3, 2) has the coordinate nan; a coordinate must be finite", "can not read struct grid.).\n"}},
      {"a hexadecimal text coordinate", kGrid3 + "data=float\nfield=rectilinear\ncoord 1 file=xhex.txt filetype=ascii\ncoord 2 file=s1_0.bin\ncoord 3 file=s1_0.bin\n" + good, "",
       {in("xhex.txt") + ": line 1: \"0x10\" is no finite decimal number, as a coordinate must be", "can not read struct grid.).\n"}},
      {"grid maps without their .xyz file", maps_with("receptor.maps.xyz", "gone.xyz"), "end_step=1\n",
       {"can not open " + in("gone.xyz"), "(coordinate 1 named on line", "read_filter_fld error.\n"}},
      {"grid maps whose .xyz file lacks a maximum", maps_with("receptor.maps.xyz", "short.xyz"), "end_step=1\n",
       {in("short.xyz") + ": the file holds 1 of the 2 numbers needed (skip 0, offset 4, stride 1) (coordinate 3", "read_filter_fld error.\n"}},
      {"grid maps naming coordinate files for two axes", maps_with("coord 3", "#coord 3"), "end_step=1\n",
       {in("run.fld") + ": coordinate 3 has no file", "read_filter_fld error.\n"}},
      {"extents wider than a float", kGrid3 + "data=float\nfield=uniform\nmin_ext=-3e38 0 0\nmax_ext=3e38 1 1\n" + good, "",
       {in("run.fld") + ": the extents of axis 1", "span more than a float holds", "read_filter_fld error.\n"}},
      {"a huge veclen", "veclen=800000000", "", {in("run.fld") + ": veclen is 800000000, more value kinds than its 1 lines", "read_filter_fld error.\n"}},
      {"dimensions whose product passes 64 bits", "ndim=3\ndim1=4194304\ndim2=2097152\ndim3=2097152\n", "",
       {in("run.fld") + ": a grid of 4194304 x 2097152 x 2097152 nodes exceeds", "read_filter_fld error.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run(c.fld, "n_layer=1\n" + c.extra);
    EXPECT_EQ(r.exit_code, 1);
    // 100 MiB. A veclen of 800000000 would pass it at one byte per kind. The dimensions 4194304 x
    // 2097152 x 2097152 multiply to exactly 2^64, which wraps to 0 in 64 bits and would look like
    // an empty grid.
    EXPECT_LT(r.max_rss_kb, 100 * 1024);  // nothing a count asks for is allocated
    const std::string err = errors();
    // Each text is looked for by itself, so the order of the messages is not checked.
    for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << err;
    // run() has emptied the folder, so a file found here could not come from the case before.
    EXPECT_FALSE(qtest::file_exists(out("grid_00001_0000001_0000008_value.dat")));
  }
}

}  // namespace
