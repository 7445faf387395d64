// End-to-end conversions of VTK data sets, run as the real program: every
// file form of every data set kind, the values, the passes of mixed cell
// types, bad input, and the real files of the samples folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "inputs/vtk/fixture.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace {

namespace fs = std::filesystem;
using qtest::read_f32s;
using qtest::read_i32s;
using vtkfix::Form;

using Outputs = std::map<std::string, std::vector<unsigned char>>;

// The path is fixed when the tests are built; the samples test skips itself if the folder is not
// there at run time.
const std::string kSamples = std::string(QUOR_SAMPLES_DIR) + "/vtk";

// Inputs go straight into the temporary folder, and each run writes to a subfolder named after it.
// Two runs can thus be compared file by file, as long as they use different names.
class VtkConvert : public ::testing::Test {
 protected:
  // Runs the program with the parameter lines, output into out/<name>.
  qtest::ProcessResult run(const std::string& lines, const std::string& name = "run",
                           const std::string& in_dir = "", const std::string& threads = "") {
    // An empty in_dir means the temporary folder. The caller's lines come last, after the folders
    // and the output prefix "case" that the file names in the tests rely on.
    const std::string out = dir.file(name);
    fs::create_directories(out);
    qtest::write_text(out + "/run.param", "in_dir=" + (in_dir.empty() ? dir.path() : in_dir) +
                                              "\nout_dir=" + out + "\nout_prefix=case\n" + lines);
    // The log and error files lie in the run's own folder, where errors() and log() read them with
    // the ending .0000 that the program adds.
    std::vector<std::string> env = {"FILTER_LOGFILE=" + out + "/log", "FILTER_ERRFILE=" + out + "/err"};
    // Without a thread count the variable is not set here, and the run takes whatever the
    // environment gives.
    if (!threads.empty()) env.push_back("OMP_NUM_THREADS=" + threads);
    return qtest::run_process(QUOR_FILTER_EXE, {out + "/run.param"}, out, env);
  }
  std::string errors(const std::string& name = "run") const { return qtest::read_text(dir.file(name + "/err.0000")); }
  std::string log(const std::string& name = "run") const { return qtest::read_text(dir.file(name + "/log.0000")); }
  std::string out(const std::string& file, const std::string& name = "run") const {
    return dir.file(name + "/" + file);
  }

  // Every file the conversion wrote, by name.
  Outputs outputs(const std::string& name) const {
    Outputs files;
    for (const auto& entry : fs::directory_iterator(dir.file(name))) {
      const std::string file = entry.path().filename().string();
      // These files hold the run's own paths and messages and would differ between runs that
      // convert alike. The names of the converted files start with "case" or "NN-case", so the
      // prefixes do not hide them.
      if (file == "run.param" || file.starts_with("log") || file.starts_with("err")) continue;
      files[file] = qtest::read_bytes(entry.path().string());
    }
    return files;
  }

  // Writes `data` in `form` as <base>.<extension>; returns the file name.
  std::string write(vtkDataSet* data, Form form, const std::string& base) {
    const std::string name = base + "." + vtkfix::extension(data, form);
    // This is an EXPECT because the fatal ASSERT forms can not be used in a function that returns
    // a value.
    EXPECT_TRUE(vtkfix::write(data, dir.file(name), form)) << name;
    return name;
  }

  qtest::TempDir dir;
};

// The first words of the index: nodes, elements, element type.
std::vector<int32_t> pfi_head(const std::string& path) {
  // The file mixes integers and floats; only the first three words are looked at as integers. A
  // shorter file is padded with zeros, so the comparison fails without reading past the end.
  std::vector<int32_t> words = read_i32s(path);
  words.resize(3);
  return words;
}

// Elements of every sub-volume from the index.
std::vector<int32_t> pfi_elements_per_subvolume(const std::string& path) {
  // Word 8 is the number of sub-volumes. Nine head words, six words of the box and one list of
  // that length come before the element counts: with 8 sub-volumes they are words 23 to 30. The
  // at() throws on an index that is too short.
  const std::vector<int32_t> words = read_i32s(path);
  const int32_t nvolumes = words.at(8);
  const size_t first = 9 + 6 + static_cast<size_t>(nvolumes);
  return {words.begin() + static_cast<long>(first), words.begin() + static_cast<long>(first + nvolumes)};
}

// ---------------------------------------------------------------- forms

TEST_F(VtkConvert, EveryFormOfEveryKindGivesTheSameOutput) {
  struct Kind {
    const char* what;
    vtkSmartPointer<vtkDataSet> data;
  };
  const Kind kinds[] = {
      {"unstructured grid", vtkfix::tetra_pair()},
      {"polygonal data", vtkfix::triangle_pair()},
      {"structured points", vtkfix::structured_points(3, 4, 2)},
      {"rectilinear grid", vtkfix::rectilinear_grid(3, 4, 2)},
      {"structured grid", vtkfix::structured_grid(3, 4, 2)},
  };
  for (const Kind& kind : kinds) {
    vtkfix::add_values(kind.data, 1.0f);
    // The first form of each kind is the yardstick; the four others must give the same files with
    // the same bytes.
    const std::string first = write(kind.data, Form::Ascii51, "first");
    ASSERT_EQ(run("vtk_file=" + first + "\nn_layer=1\n", "first").exit_code, 0) << kind.what << errors("first");
    const Outputs expected = outputs("first");
    // Two empty outputs would also be equal, so more than three files are asked for: an index,
    // coordinates, connections and values.
    ASSERT_GT(expected.size(), 3u);
    for (Form form : {Form::Binary51, Form::Ascii42, Form::Binary42, Form::Xml}) {
      std::string name = std::string(kind.what) + "-" + vtkfix::form_name(form);
      // The name becomes a folder, so its spaces are replaced, as in "polygonal-data-..." from
      // "polygonal data".
      std::replace(name.begin(), name.end(), ' ', '-');
      const std::string file = write(kind.data, form, "data");
      ASSERT_EQ(run("vtk_file=" + file + "\nn_layer=1\n", name).exit_code, 0) << name << errors(name);
      EXPECT_EQ(outputs(name), expected) << name;
    }
    // The next kind uses the folder "first" again, and files left from this one would be counted
    // among its expected output.
    fs::remove_all(dir.file("first"));
  }
}

// The checks before VTK reads a legacy file walk every block VTK writes:
// files of every legacy form, with an attribute of every kind, convert as
// their XML form does.
TEST_F(VtkConvert, EveryAttributeBlockPassesTheChecks) {
  for (vtkSmartPointer<vtkDataSet> data : {vtkSmartPointer<vtkDataSet>(vtkfix::tetra_pair()), vtkfix::triangle_pair(),
                                           vtkfix::structured_grid(3, 2, 2)}) {
    vtkfix::add_values(data, 1.0f);
    vtkfix::add_every_attribute(data);
    // The XML form is the reference since it does not pass through the checks of the legacy blocks
    // that are tested here.
    const std::string xml = write(data, Form::Xml, "every");
    ASSERT_EQ(run("vtk_file=" + xml + "\n", "xml").exit_code, 0) << errors("xml");
    const Outputs expected = outputs("xml");
    for (Form form : vtkfix::kLegacyForms) {
      const std::string name = std::string("every-") + std::to_string(static_cast<int>(form));
      const std::string file = write(data, form, name);
      ASSERT_EQ(run("vtk_file=" + file + "\n", name).exit_code, 0) << vtkfix::form_name(form) << errors(name);
      EXPECT_EQ(outputs(name), expected) << data->GetClassName() << " " << vtkfix::form_name(form);
    }
    // The folder "xml" serves the next data set too, so its files must not stay behind.
    fs::remove_all(dir.file("xml"));
  }
}

// ---------------------------------------------------------------- values

// Two tetrahedra sharing a face: every point reference is a node of its
// own, 8 in all; the cell scalar's point mean over the cells of the point.
TEST_F(VtkConvert, UnstructuredNodesAreThePointReferencesWithTheirValues) {
  auto data = vtkfix::tetra_pair();
  vtkfix::add_values(data, 1.0f);
  const std::string file = write(data, Form::Binary51, "pair");
  ASSERT_EQ(run("vtk_file=" + file + "\nend_step=1\n").exit_code, 0) << errors();

  // Two tetrahedra of four references give 8 nodes, though the grid has only 5 points; 2 elements
  // of type 4 follow.
  EXPECT_EQ(pfi_head(out("case.pfi")), (std::vector<int32_t>{8, 2, 4}));
  EXPECT_EQ(read_i32s(out("case_0000001_0000001_connect.dat")), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The point behind each node: the first tetrahedron uses 0 to 3, the second 1 to 4. Points 1, 2
  // and 3 appear twice, with the same coordinates and values both times.
  const int points[8] = {0, 1, 2, 3, 1, 2, 3, 4};
  const float xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  std::vector<float> coords, values;
  for (int p : points) coords.insert(coords.end(), xyz[p], xyz[p] + 3);
  for (int p : points) values.push_back(10.0f * p + 1);                            // temp
  // All values of one kind stand together: eight temperatures, eight x components of vel, then y,
  // z and press, 40 numbers in all.
  for (int q = 0; q < 3; ++q)
    for (int p : points) values.push_back(q == 0 ? float(p) : q == 1 ? -float(p) : 1.0f);  // vel
  // The cells hold 1 and 101. Point 0 belongs to the first cell only and point 4 to the second
  // only; the points between lie in both and get (1 + 101) / 2 = 51.
  for (int p : points) values.push_back(p == 0 ? 1.0f : p == 4 ? 101.0f : 51.0f);  // press
  EXPECT_EQ(read_f32s(out("case_0000001_0000001_coord.dat")), coords);
  // The file serves both steps.
  EXPECT_EQ(read_f32s(out("case_00000_0000001_0000001_value.dat")), values);
  EXPECT_EQ(read_f32s(out("case_00001_0000001_0000001_value.dat")), values);
  // The ranges are those of the arrays: min and max of every kind.
  const std::vector<float> words = read_f32s(out("case.pfi"));
  // Five kinds with a minimum and a maximum each make the last ten words: temp 1 to 41, the
  // components of vel 0 to 4, -4 to 0 and 1 to 1, and press 1 to 101. The ten words before them
  // must be the same.
  const std::vector<float> ranges(words.end() - 10, words.end());
  EXPECT_EQ(ranges, (std::vector<float>{1, 41, 0, 4, -4, 0, 1, 1, 1, 101}));
  EXPECT_EQ(std::vector<float>(words.end() - 20, words.end() - 10), ranges);
}

// 3 x 3 x 3 structured points with a cell scalar: the middle point takes
// the mean of all eight cells, a corner the value of its own.
TEST_F(VtkConvert, StructuredNodesTakeTheMeansOfTheirCells) {
  auto data = vtkfix::structured_points(3, 3, 3);
  vtkfix::add_values(data, 2.0f);
  const std::string file = write(data, Form::Ascii51, "cube");
  ASSERT_EQ(run("vtk_file=" + file + "\n").exit_code, 0) << errors();
  EXPECT_EQ(pfi_head(out("case.pfi")), (std::vector<int32_t>{27, 8, 7}));
  const std::vector<float> coords = read_f32s(out("case_0000001_0000001_coord.dat"));
  // The middle point has number 1 + 3 + 9 = 13, so its coordinates start at 39. They are not (1,
  // 1, 1), which shows that origin and spacing were applied.
  EXPECT_EQ(std::vector<float>(coords.begin() + 39, coords.begin() + 42), (std::vector<float>{1.5f, 2.25f, 5.0f}));
  const std::vector<float> values = read_f32s(out("case_00000_0000001_0000001_value.dat"));
  ASSERT_EQ(values.size(), 27u * 5);
  // Press is the fifth kind, after temp and the three components of vel, so it begins at 4 x 27.
  const float* press = values.data() + 27 * 4;
  // Cell c holds 100 c + 2. The mean of cells 0 to 7 is 100 x 3.5 + 2 = 352; the corners 0 and 26
  // touch only cell 0 and cell 7, hence 2 and 702.
  EXPECT_EQ(press[13], 352.0f);
  EXPECT_EQ(press[0], 2.0f);
  EXPECT_EQ(press[26], 702.0f);
  EXPECT_EQ(values[13], 132.0f);  // temp of point 13
}

// A selected component is one array with its own vector length.
TEST_F(VtkConvert, ComponentSelectsOneArray) {
  auto data = vtkfix::structured_points(2, 2, 2);
  vtkfix::add_values(data, 1.0f);
  const std::string file = write(data, Form::Xml, "box");
  // Arrays are counted from 0 with the point data first, so 1 is vel, after temp.
  ASSERT_EQ(run("vtk_file=" + file + "\ncomponent=1\n").exit_code, 0) << errors();
  std::vector<float> vel;  // node after node
  // With one array selected the three components of a node stand side by side, unlike the kind
  // after kind order of a full conversion.
  for (int p = 0; p < 8; ++p) vel.insert(vel.end(), {float(p), -float(p), 1.0f});
  EXPECT_EQ(read_f32s(out("case_00000_0000001_0000001_value.dat")), vel);
}

// ---------------------------------------------------------------- decisions

// Structured points and rectilinear grids are divided over the points' own
// box, structured grids in index space: moved, stretched (and for structured
// grids sheared) away from their indices, a grid puts its cells into the
// sub-volumes it puts them in on its indices.
TEST_F(VtkConvert, StructuredDataSetsAreDividedWhereTheirCellsAre) {
  using Make = vtkSmartPointer<vtkDataSet> (*)(int, int, int, bool);
  for (Make make : {Make{vtkfix::structured_points}, Make{vtkfix::rectilinear_grid}, Make{vtkfix::structured_grid}}) {
    // Indexed by on_indices: element 1 holds the counts of the grid on its indices, element 0
    // those of the moved one.
    std::vector<int32_t> counts[2];
    for (bool on_indices : {true, false}) {
      auto data = make(5, 5, 5, on_indices);
      vtkfix::add_values(data, 1.0f);
      const std::string name = std::string(data->GetClassName()) + (on_indices ? "-indices" : "-moved");
      const std::string file = write(data, Form::Binary51, name);
      ASSERT_EQ(run("vtk_file=" + file + "\nn_layer=1\n", name).exit_code, 0) << errors(name);
      counts[on_indices] = pfi_elements_per_subvolume(out("case.pfi", name));
    }
    EXPECT_EQ(counts[0], counts[1]) << make(2, 2, 2, true)->GetClassName();
    // The 4 cells on each axis are split 3 to 1. The eight sub-volumes so get 27, three times 9,
    // three times 3 and 1, which add up to the 64 cells. Fixed numbers are checked too, because
    // both grids could be divided wrongly in the same way.
    EXPECT_EQ(counts[1], (std::vector<int32_t>{27, 9, 3, 9, 3, 1, 3, 9}));
  }
}

// A structured data set holds one element type: multi_element_type asks
// for nothing, and the grid converts as it does without it.
TEST_F(VtkConvert, StructuredDataSetsIgnoreMultiElementType) {
  auto data = vtkfix::structured_grid(4, 3, 3, false);
  vtkfix::add_values(data, 1.0f);
  const std::string file = write(data, Form::Binary51, "grid");
  for (const char* name : {"plain", "typed"}) {
    // Comparing with a std::string compares the letters; two const char pointers would be compared
    // as addresses.
    const std::string typed = name == std::string("typed") ? "multi_element_type=1\n" : "";
    ASSERT_EQ(run("vtk_file=" + file + "\nn_layer=1\n" + typed, name).exit_code, 0) << errors(name);
  }
  EXPECT_EQ(outputs("typed"), outputs("plain"));
  // The note is looked for in the log, which outputs() leaves out, so it does not upset the
  // comparison of the files.
  EXPECT_NE(log("typed").find(" multi_element_type 1 is ignored: VTK structured input holds one element type.\n"),
            std::string::npos);
}

// A grid with one layer of points on any axis is a grid of quadrilaterals.
TEST_F(VtkConvert, FlatGridsAreQuadrilaterals) {
  // The flat axis is z, y and x in turn. Each grid has 3 x 4 = 12 points and 2 x 3 = 6 cells of
  // type 3, so the connections hold 6 x 4 = 24 node numbers.
  for (auto dims : {std::array<int, 3>{3, 4, 1}, {3, 1, 4}, {1, 3, 4}}) {
    auto data = vtkfix::rectilinear_grid(dims[0], dims[1], dims[2]);
    vtkfix::add_values(data, 1.0f);
    const std::string name = std::to_string(dims[0]) + std::to_string(dims[1]) + std::to_string(dims[2]);
    const std::string file = write(data, Form::Ascii51, "flat" + name);
    ASSERT_EQ(run("vtk_file=" + file + "\n", name).exit_code, 0) << errors(name);
    EXPECT_EQ(pfi_head(out("case.pfi", name)), (std::vector<int32_t>{12, 6, 3})) << name;
    EXPECT_EQ(read_i32s(out("case_0000001_0000001_connect.dat", name)).size(), 24u) << name;
  }
  // With two flat axes only a row of points is left; it must be refused, not converted to an empty
  // result.
  auto line = vtkfix::rectilinear_grid(4, 1, 1);
  vtkfix::add_values(line, 1.0f);
  const std::string file = write(line, Form::Ascii51, "line");
  EXPECT_EQ(run("vtk_file=" + file + "\n", "line").exit_code, 1);
  EXPECT_NE(errors("line").find("line.vtk: a grid of 4 x 1 x 1 points has no quadrilaterals"), std::string::npos)
      << errors("line");
}

// Pixels and voxels convert as the quadrilateral and the hexahedron of the
// same points in their order round the faces.
TEST_F(VtkConvert, PixelsAndVoxelsAreReorderedRoundTheirFaces) {
  const std::vector<std::array<double, 3>> cube = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  struct Pair {
    vtkfix::Cell vtk_cell, ucd_cell;
  };
  // Pixels and voxels count along x first, so their points 2 and 3 lie crosswise. Going round the
  // face means 0, 1, 3, 2; in the stored order the quadrilateral would cross itself.
  const Pair pairs[] = {{{VTK_VOXEL, {0, 1, 2, 3, 4, 5, 6, 7}}, {VTK_HEXAHEDRON, {0, 1, 3, 2, 4, 5, 7, 6}}},
                        {{VTK_PIXEL, {0, 1, 2, 3}}, {VTK_QUAD, {0, 1, 3, 2}}}};
  for (const Pair& pair : pairs) {
    Outputs both[2];
    // Index 0 is the cell as VTK stores it, index 1 the same shape already in order. Both have the
    // same points and values, so the outputs must match to the byte.
    for (int i = 0; i < 2; ++i) {
      auto data = vtkfix::grid(cube, {i == 0 ? pair.vtk_cell : pair.ucd_cell});
      vtkfix::add_values(data, 1.0f);
      const std::string name = std::to_string(pair.vtk_cell.type) + "-" + std::to_string(i);
      const std::string file = write(data, Form::Ascii51, name);
      ASSERT_EQ(run("vtk_file=" + file + "\n", name).exit_code, 0) << errors(name);
      both[i] = outputs(name);
    }
    EXPECT_EQ(both[0], both[1]) << pair.vtk_cell.type;
  }
}

// Mixed cell types: one pass per UCD type, each with its "NN-" prefix, its
// own element type in the index and the box of all cells; nothing deleted.
TEST_F(VtkConvert, MixedCellTypesConvertOneTypePerPass) {
  for (int step = 0; step <= 1; ++step) {
    auto data = vtkfix::hexa_wedge();
    // Writes mix000000.vtk and mix000001.vtk: the step is looked up as six digits between prefix
    // and suffix. The values differ by the step, so a step read twice would be noticed.
    vtkfix::add_values(data, float(step));
    write(data, Form::Binary51, "mix00000" + std::to_string(step));
  }
  fs::create_directories(dir.file("run"));
  // These names are close to what the conversion builds from pass prefix, output prefix, step and
  // suffix. They must be there before the run, so that an overwrite or a cleanup between the
  // passes would show.
  qtest::write_text(dir.file("run/06-case00001vtk"), "a user's file");
  qtest::write_text(dir.file("run/07-case00001vtk"), "a user's file");
  const auto r = run("vtk_in_prefix=mix\nvtk_in_suffix=vtk\nstart_step=0\nend_step=1\n");
  ASSERT_EQ(r.exit_code, 0) << errors();
  EXPECT_EQ(pfi_head(out("06-case.pfi")), (std::vector<int32_t>{6, 1, 6}));
  EXPECT_EQ(pfi_head(out("07-case.pfi")), (std::vector<int32_t>{8, 1, 7}));
  for (const char* pfi : {"06-case.pfi", "07-case.pfi"}) {
    const std::vector<float> words = read_f32s(out(pfi));
    // Words 9 to 14 are the lower and the upper corner of the box. Both passes give (0, 0, 0) to
    // (2, 1, 1), though each converts only one of the two cells, so their sub-volumes cover the
    // same space.
    EXPECT_EQ(std::vector<float>(words.begin() + 9, words.begin() + 15), (std::vector<float>{0, 0, 0, 2, 1, 1})) << pfi;
  }
  // The wedge's points 1, 8, 2, 5, 9, 6 with the step's temp 10 p + step.
  const std::vector<float> wedge = read_f32s(out("06-case_00001_0000001_0000001_value.dat"));
  // Temp is the first kind, so the first six values are 10 p + 1 for the wedge's points: point 8
  // gives 81. Values of step 0 would end in 0.
  EXPECT_EQ(std::vector<float>(wedge.begin(), wedge.begin() + 6), (std::vector<float>{11, 81, 21, 51, 91, 61}));
  EXPECT_EQ(qtest::read_text(out("06-case00001vtk")), "a user's file");
  EXPECT_EQ(qtest::read_text(out("07-case00001vtk")), "a user's file");
  // The program also prints the counter of a type that does not occur.
  EXPECT_NE(r.out.find(" m_types[5]:0\n"), std::string::npos);
}

// A grid of many cells is walked in ranges by the thread team: the output
// is that of one thread.
TEST_F(VtkConvert, LargeMixedGridsGiveTheSameOutputOnAnyTeam) {
  constexpr int n = 33;  // cubes per axis: 35937 cubes, 53906 cells
  std::vector<std::array<double, 3>> points;
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), double(k)});
  // Numbers run along x first. With 34 points on an axis, one step in y adds 34 and one in z adds
  // 34 x 34 = 1156.
  const auto id = [](int i, int j, int k) { return vtkIdType{i + (n + 1) * (j + (n + 1) * k)}; };
  std::vector<vtkfix::Cell> cells;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // The corners go round the lower face and then round the upper one, so c[4] lies above
        // c[0]; this is the order VTK wants for a hexahedron.
        const vtkIdType c[8] = {id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
                                id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        // Hexahedra and pairs of wedges alternate like a chessboard. A range of cells then holds
        // both types, and where a cell's output goes depends on how many of its type came before
        // the range.
        if ((i + j + k) % 2 == 0) {
          cells.push_back({VTK_HEXAHEDRON, {c, c + 8}});
        } else {
          cells.push_back({VTK_WEDGE, {c[0], c[1], c[2], c[4], c[5], c[6]}});
          // The two wedges share the face through corners 0, 2, 6 and 4 and together fill the
          // cube.
          cells.push_back({VTK_WEDGE, {c[0], c[2], c[3], c[4], c[6], c[7]}});
        }
      }
  auto data = vtkfix::grid(points, cells);
  vtkfix::add_values(data, 1.0f);
  const std::string file = write(data, Form::Binary51, "large");
  for (const char* threads : {"1", "4"}) {
    // The thread count is also the name of the run, so the two outputs lie in folders "1" and "4"
    // and only the size of the team differs.
    ASSERT_EQ(run("vtk_file=" + file + "\nn_layer=1\nfile_type=2\n", threads, "", threads).exit_code, 0)
        << errors(threads);
  }
  const Outputs one = outputs("1");
  // The count is checked first, since two runs that both left out the same file would still
  // compare equal.
  EXPECT_EQ(one.size(), 8u);  // index, coordinates, connections, values of both passes
  EXPECT_EQ(outputs("4"), one);
}

// ---------------------------------------------------------------- XML

// A .pvd collection gives its data sets as steps 0, 1, ... in its order:
// the same output as the legacy files of the steps.
TEST_F(VtkConvert, CollectionStepsAreItsDataSetsInOrder) {
  std::string entries;
  fs::create_directories(dir.file("sub"));
  for (int step = 0; step <= 1; ++step) {
    auto data = vtkfix::tetra_pair();
    vtkfix::add_values(data, float(step + 1));
    write(data, Form::Ascii51, "p00000" + std::to_string(step));
    // Step 0 goes to part1 and step 1 to part0. A reader that sorted the data sets by file name,
    // not by their place in the collection, would swap the steps and fail.
    const std::string xml = write(data, Form::Xml, "sub/part" + std::to_string(1 - step));
    // Cutting off "sub/" leaves the name relative to the folder of the collection, which is not
    // the in_dir of the run.
    entries += "    <DataSet timestep=\"" + std::to_string(step) + "\" file=\"" + xml.substr(4) + "\"/>\n";
  }
  qtest::write_text(dir.file("sub/run.pvd"), "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n"
                                             "  <Collection>\n" + entries + "  </Collection>\n</VTKFile>\n");
  ASSERT_EQ(run("vtk_file=sub/run.pvd\nstart_step=0\nend_step=1\n", "pvd").exit_code, 0) << errors("pvd");
  ASSERT_EQ(run("vtk_in_prefix=p\nvtk_in_suffix=vtk\nstart_step=0\nend_step=1\n", "legacy").exit_code, 0)
      << errors("legacy");
  EXPECT_EQ(outputs("pvd"), outputs("legacy"));
}

// ---------------------------------------------------------------- bad input

TEST_F(VtkConvert, BadInputStopsWithTheFileNamed) {
  auto pair = vtkfix::tetra_pair();
  vtkfix::add_values(pair, 1.0f);
  write(pair, Form::Binary51, "good");
  write(pair, Form::Xml, "good");
  const std::vector<unsigned char> binary = qtest::read_bytes(dir.file("good.vtk"));
  const std::vector<unsigned char> xml = qtest::read_bytes(dir.file("good.vtu"));
  // The cuts leave files that begin correctly and break off further on, so the first lines alone
  // can not give them away.
  qtest::write_bytes_prefix(dir.file("cut.vtk"), binary, binary.size() * 2 / 3);
  qtest::write_bytes_prefix(dir.file("cut.vtu"), xml, xml.size() / 2);
  // A version VTK's reader can not read: it takes the cells for the old layout.
  std::string unversioned(binary.begin(), binary.end());
  // Only the text before the first line end is replaced; the body stays a binary file in the 5.1
  // layout.
  unversioned.replace(0, unversioned.find('\n'), "# vtk DataFile Version_ 5.1");
  qtest::write_text(dir.file("version.vtk"), unversioned);
  qtest::write_text(dir.file("text.vtk"), "this is not a VTK file\n");
  // Opening a FIFO to read waits until somebody writes to it. The program has to look at the kind
  // of file first, or this test would hang.
  ASSERT_EQ(::mkfifo(dir.file("fifo.vtk").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.pvd").c_str(), 0600), 0);
  const std::string head = "# vtk DataFile Version 4.2\ncase\nASCII\n";
  // A legacy file may hold a field and no data set. It is readable, yet there is no type to
  // convert.
  qtest::write_text(dir.file("field.vtk"), head + "FIELD f 1\na 1 2 float\n1 2\n");
  // Nine points need 27 numbers, and only nine numbers follow.
  qtest::write_text(dir.file("counts.vtk"), head + "DATASET UNSTRUCTURED_GRID\nPOINTS 9 float\n0 0 0 1 0 0 0 1 0\n");
  const std::string three = "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
  qtest::write_text(dir.file("outside.vtk"), head + "DATASET UNSTRUCTURED_GRID\n" + three +
                                                 "CELLS 1 4\n3 0 1 7\nCELL_TYPES 1\n5\n");
  // The second cell is empty (type 0) but names point 9. The ids of skipped cells are checked as
  // well.
  qtest::write_text(dir.file("empty.vtk"), head + "DATASET UNSTRUCTURED_GRID\n" + three +
                                               "CELLS 2 6\n3 0 1 2\n1 9\nCELL_TYPES 2\n5\n0\n");
  qtest::write_text(dir.file("strip.vtk"), head + "DATASET POLYDATA\n" + three + "TRIANGLE_STRIPS 1 4\n3 0 1 2\n");
  // Ten points are the right number for type 15 and all of them exist, so the refusal can only
  // come from the type.
  qtest::write_text(dir.file("pentagon.vtk"), head + "DATASET UNSTRUCTURED_GRID\n" + three +
                                                  "CELLS 1 11\n10 0 1 2 0 1 2 0 1 2 0\nCELL_TYPES 1\n15\n");
  // The second step is a different kind of data set from the first, each good by itself.
  write(pair, Form::Ascii51, "s000000");
  write(vtkfix::triangle_pair(), Form::Ascii51, "s000001");
  // Files whose counts or lists VTK's readers would trust.
  const std::string tri = "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
  // No cells are declared, but a list of two numbers is: the two counts contradict each other.
  qtest::write_text(dir.file("list.vtk"), vtkfix::legacy("3.0", false, "DATASET POLYDATA\nPOINTS 0 float\nPOLYGONS 0 2\n"));
  // The list has the declared four numbers, but the cell in it claims nine points with only three
  // ids left.
  qtest::write_text(dir.file("past.vtk"),
                    vtkfix::legacy("3.0", true, "DATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n" +
                                                    vtkfix::big_endian(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) +
                                                    "\nCELLS 1 4\n" + vtkfix::big_endian(std::vector<int32_t>{9, 0, 1, 2}) + "\n"));
  // A binary string whose length runs past the end, which VTK would allocate.
  const std::string past_end("\xc1" "a" "\xc1" "b" "\x00\x00\x00\x00\x7f\xff\xff\xff\n", 13);
  qtest::write_text(dir.file("strings.vtk"),
                    vtkfix::legacy("4.2", true, "DATASET POLYDATA\nPOINTS 3 float\n" +
                                                    vtkfix::big_endian(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}) +
                                                    "\nPOINT_DATA 3\nFIELD FieldData 1\nnames 1 3 string\n" + past_end));
  // The offsets say that the one cell covers ids 0 to 4, while the connectivity has three.
  qtest::write_text(dir.file("offsets.vtk"), vtkfix::legacy("5.1", false, "DATASET POLYDATA\n" + tri +
                                                                            "POLYGONS 2 3\nOFFSETS vtktypeint64\n0 5\n"
                                                                            "CONNECTIVITY vtktypeint64\n0 1 2\n"));
  // The cell list itself is sound; there is one type for two cells.
  qtest::write_text(dir.file("types.vtk"), vtkfix::legacy("3.0", false, "DATASET UNSTRUCTURED_GRID\n" + tri +
                                                                          "CELLS 2 8\n3 0 1 2\n3 0 1 2\nCELL_TYPES 1\n5\n"));
  // The count fits 32 bits, so the size of the file has to refuse it: 6000000000 numbers of at
  // least one digit with a separator between them take 2 x 6000000000 - 1 bytes, and the file has
  // 85.
  qtest::write_text(dir.file("points.vtk"), vtkfix::legacy("3.0", false, "DATASET POLYDATA\nPOINTS 2000000000 float\n0 0 0\n"));
  // This count is itself above 2147483647, the largest 32-bit integer, and is refused for that
  // before the size of the file comes up.
  qtest::write_text(dir.file("limit.vtk"), vtkfix::legacy("3.0", false, "DATASET POLYDATA\nPOINTS 3000000000 float\n"));
  // Each dimension is small; only their product, 4000000000 points, goes past 32 bits. It has to
  // be formed in a wider type to be noticed.
  qtest::write_text(dir.file("huge.vtk"), vtkfix::legacy("3.0", false, "DATASET STRUCTURED_POINTS\nDIMENSIONS 2000 2000 1000\n"
                                                                         "ORIGIN 0 0 0\nSPACING 1 1 1\n"));
  // A file that still makes VTK's reader fail on a null pointer: the check
  // leaves binary points of type long to VTK.
  qtest::write_text(dir.file("crash.vtk"), vtkfix::legacy("3.0", true, "DATASET POLYDATA\nPOINTS 0 long\nPOLYGONS 0 2\n"));
  qtest::write_text(dir.file("cells.vtu"), vtkfix::vtu("NumberOfPoints=\"0\" NumberOfCells=\"-1\""));
  // 2107000000 still fits a 32-bit integer, so a plain range check lets it through.
  qtest::write_text(dir.file("many.vtu"), vtkfix::vtu("NumberOfPoints=\"2107000000\" NumberOfCells=\"0\"",
                                                      "<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" "
                                                      "format=\"ascii\">0 0 0</DataArray></Points>\n"));
  // This is the largest 32-bit integer; adding one to it, as for a list of offsets, would
  // overflow.
  qtest::write_text(dir.file("most.vtu"), vtkfix::vtu("NumberOfPoints=\"0\" NumberOfCells=\"2147483647\""));
  std::string lines;  // a few KB of text, not XML
  while (lines.size() < 4096) lines += "0 1 2 3 4 5 6 7 8 9\n";
  // The same text goes in under both XML endings, as a data set and as a collection are opened on
  // different paths. The reason given must be the same, but only the data set adds a line about an
  // unknown type.
  qtest::write_text(dir.file("text.vtu"), lines);
  qtest::write_text(dir.file("text.pvd"), lines);
  qtest::write_bytes(dir.file("zeros.vtk"), std::vector<unsigned char>(4096, 0));

  auto renamed = vtkfix::tetra_pair();
  vtkfix::add_values(renamed, 2.0f);
  // Only the name changes, not length, type or place. The array would fit the first step by its
  // shape, so the names must be compared too.
  renamed->GetPointData()->GetArray("temp")->SetName("heat");
  write(renamed, Form::Xml, "renamed");
  qtest::write_text(dir.file("renamed.pvd"), "<VTKFile type=\"Collection\"><Collection><DataSet file=\"good.vtu\"/>"
                                             "<DataSet file=\"renamed.vtu\"/></Collection></VTKFile>\n");
  // The collection is good for step 0; its case asks for step 1 as well.
  qtest::write_text(dir.file("one.pvd"), "<VTKFile type=\"Collection\"><Collection><DataSet file=\"good.vtu\"/>"
                                         "</Collection></VTKFile>\n");

  struct Case {
    const char* lines;
    const char* message;  // in the error file, with the file it names
    const char* then;     // a later line of the error file, if any
  };
  // The messages are pieces to be found in the error file. They start at the file name, since the
  // folder before it is different in each run.
  const Case cases[] = {
      {"vtk_file=missing.vtk\n", "missing.vtk (No such file or directory).\n", "is unknown \n"},
      {"vtk_file=fifo.vtk\n", "fifo.vtk (a FIFO, not a regular file).\n", "is unknown \n"},
      {"vtk_file=fifo.pvd\n", "fifo.pvd (a FIFO, not a regular file).\n", nullptr},
      {"vtk_file=text.vtk\n", "text.vtk: VTK can not read the file:", "text.vtk) is unknown \n"},
      {"vtk_file=field.vtk\n", "Dataset type of (", "field.vtk) is unknown \n"},
      {"vtk_file=cut.vtk\n", "cut.vtk: VTK can not read the file: Cannot read scalar header!.\n", nullptr},
      {"vtk_file=cut.vtu\n", "cut.vtu: VTK can not read the file: Error parsing XML", nullptr},
      {"vtk_file=counts.vtk\n", "counts.vtk: VTK can not read the file: Error reading ascii data", nullptr},
      {"vtk_file=outside.vtk\n", "outside.vtk: cell 0 refers to point 7, outside the 3 points.\n",
       "vtk_read_unstructured error.\n"},
      {"vtk_file=version.vtk\n", "version.vtk: VTK can not read the file: CELLS", nullptr},
      {"vtk_file=strings.vtk\n",
       "strings.vtk: VTK can not read the file: FIELD array names: string 2 of 3 takes 2147483647 bytes", nullptr},
      {"vtk_file=empty.vtk\n", "empty.vtk: cell 1 refers to point 9, outside the 3 points.\n",
       "vtk_read_unstructured error.\n"},
      {"vtk_file=strip.vtk\n",
       "strip.vtk: cell 0 is of VTK type 6, which can not be converted.\n This version of QUOR filter can not "
       "convert VTK cell type 6 to UCD element type\n",
       "Aborting at line 74"},
      {"vtk_file=pentagon.vtk\n",
       "pentagon.vtk: cell 0 is of VTK type 15, which can not be converted.\n This version of QUOR filter can not "
       "convert VTK cell type 15 to UCD element type\n",
       "Aborting at line 74"},
      {"vtk_in_suffix=vtk\n", " no input filename.\n", nullptr},
      {"vtk_in_prefix=s\nvtk_in_suffix=vtk\nend_step=1\n",
       "s000001.vtk: a data set of type 3, not 4 as the first step.", "vtk_read_unstructured_data error.\n"},
      {"vtk_file=list.vtk\n", "list.vtk: VTK can not read the file: POLYGONS 0 2: the cells take 0 of the list's 2 numbers.\n",
       nullptr},
      {"vtk_file=past.vtk\n",
       "past.vtk: VTK can not read the file: CELLS 1 4: cell 0 of 9 points runs past the end of the list.\n", nullptr},
      {"vtk_file=offsets.vtk\n", "offsets.vtk: VTK can not read the file: the polygons: cell 0 runs past the 3 point ids.\n",
       nullptr},
      {"vtk_file=types.vtk\n", "types.vtk: VTK can not read the file: CELL_TYPES 1 for the 2 cells of CELLS.\n", nullptr},
      {"vtk_file=points.vtk\n",
       "points.vtk: VTK can not read the file: POINTS 2000000000 declares 6000000000 values, which take at least "
       "11999999999 bytes: the file has 85.\n",
       nullptr},
      {"vtk_file=limit.vtk\n", "limit.vtk: POINTS 3000000000: more than a conversion can number.\n", nullptr},
      {"vtk_file=huge.vtk\n", "huge.vtk: 4000000000 points are more than a conversion can number.\n",
       "vtk_read_dims error.\n"},
      {"vtk_file=crash.vtk\n", "crash.vtk: VTK could not read it: its reader stopped on signal", nullptr},
      {"vtk_file=cells.vtu\n", "cells.vtu: VTK can not read the file: piece 1: NumberOfCells=\"-1\" is not a count.\n",
       nullptr},
      {"vtk_file=many.vtu\n", "many.vtu: VTK can not read the file: piece 1 declares 2107000000 points and 0 cells, more "
       "than the", nullptr},
      {"vtk_file=most.vtu\n", "most.vtu: VTK can not read the file: piece 1 declares 0 points and 2147483647 cells, more "
       "than the", nullptr},
      {"vtk_file=text.vtu\n",
       "text.vtu: VTK can not read the file: it is not XML: it does not begin with \"<?xml\" or \"<VTKFile\".\n",
       "text.vtu) is unknown \n"},
      {"vtk_file=text.pvd\n",
       "text.pvd: VTK can not read the file: it is not XML: it does not begin with \"<?xml\" or \"<VTKFile\".\n", nullptr},
      {"vtk_file=zeros.vtk\n",
       "zeros.vtk: VTK can not read the file: it does not begin with \"# vtk DataFile Version\".\n", "zeros.vtk) is unknown \n"},
      {"vtk_file=renamed.pvd\nend_step=1\n",
       "renamed.vtu: value array 1 is the point array heat (array 1 of the point data) of 1 component, not the "
       "point array temp (array 1 of the point data) of 1 component as in the first step.\n",
       "vtk_read_unstructured_data error.\n"},
      {"vtk_file=one.pvd\nend_step=1\n", "one.pvd: the collection holds no data set 1 (it holds 1).",
       "vtk_read_unstructured_data error.\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A folder for each case keeps an earlier case's errors out of the one being checked.
    const std::string name = "bad" + std::to_string(n++);
    const auto r = run(c.lines, name);
    // The program must end by itself with 1, also for crash.vtk, where a signal stops the reader
    // but not the conversion.
    EXPECT_EQ(r.exit_code, 1) << c.lines;
    const std::string err = errors(name);
    // No index may be left, not even in the cases where step 0 is good and step 1 fails.
    EXPECT_FALSE(qtest::file_exists(out("case.pfi", name))) << c.lines;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.lines << err;
    if (c.then) {
      // The search starts behind the first message, so the later line has to come after it. Where
      // no later line is given, the error file must hold one line and no more.
      EXPECT_NE(err.find(c.then, err.find(c.message) + 1), std::string::npos) << c.lines << err;
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.lines << err;
    }
  }
}

TEST_F(VtkConvert, StepsMustMatchTheFirstStep) {
  auto first = vtkfix::tetra_pair();
  vtkfix::add_values(first, 1.0f);
  write(first, Form::Ascii51, "a000000");
  // The cells are those of the first step; the sixth point belongs to none of them. Only the point
  // count can give the difference away.
  auto more_points = vtkfix::grid({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 2, 2}},
                                  {{VTK_TETRA, {0, 1, 2, 3}}, {VTK_TETRA, {1, 2, 3, 4}}});
  vtkfix::add_values(more_points, 2.0f);
  write(more_points, Form::Ascii51, "a000001");
  const auto r = run("vtk_in_prefix=a\nvtk_in_suffix=vtk\nend_step=1\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(errors().starts_with(std::string(" ").append(dir.file("a000001.vtk")).append(
      ": 6 points and 2 cells, not 5 and 2 as the first step.\n vtk_read_unstructured_data error.\n")))
      << errors();
  // The first step was converted before the second was read, so its values stay; the failing step
  // leaves no value file.
  EXPECT_TRUE(qtest::file_exists(out("case_00000_0000001_0000001_value.dat")));
  EXPECT_FALSE(qtest::file_exists(out("case_00001_0000001_0000001_value.dat")));

  auto grid = vtkfix::structured_points(2, 2, 2);
  vtkfix::add_values(grid, 1.0f);
  write(grid, Form::Ascii51, "g000000");
  auto other = vtkfix::structured_points(2, 2, 2);
  vtkfix::add_values(other, 1.0f);
  // Without press there are two arrays with 1 + 3 = 4 components, against three with 5 in the
  // first step. The points and cells agree, so the arrays alone cause the refusal.
  other->GetCellData()->RemoveArray("press");
  write(other, Form::Ascii51, "g000001");
  EXPECT_EQ(run("vtk_in_prefix=g\nvtk_in_suffix=vtk\nend_step=1\n", "grid").exit_code, 1);
  EXPECT_TRUE(errors("grid").starts_with(std::string(" ").append(dir.file("g000001.vtk")).append(
      ": 2 value arrays of 4 components, not 3 of 5 as the first step.\n vtk_read_dims error.\n")))
      << errors("grid");
}

// Arrays of another length than the points or cells are no kinds.
TEST_F(VtkConvert, ArraysOfOtherLengthsAreLeftOut) {
  // The array named short has two tuples for three points. It is left out with a note, and the
  // conversion goes on with t.
  qtest::write_text(dir.file("odd.vtk"),
                    "# vtk DataFile Version 4.2\ncase\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n"
                    "0 0 0 1 0 0 0 1 0\nCELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\n"
                    "POINT_DATA 3\nSCALARS t float 1\nLOOKUP_TABLE default\n1 2 3\n"
                    "FIELD f 1\nshort 1 2 float\n7 8\n");
  ASSERT_EQ(run("vtk_file=odd.vtk\n").exit_code, 0) << errors();
  EXPECT_NE(log().find(" |||| point array short is left out: 2 tuples for 3 points.\n"), std::string::npos) << log();
  // Word 5 of the index is the number of kinds; 1 shows that short was not counted either.
  EXPECT_EQ(read_i32s(out("case.pfi"))[5], 1);  // kinds
  EXPECT_EQ(read_f32s(out("case_00000_0000001_0000001_value.dat")), (std::vector<float>{1, 2, 3}));
}

// ---------------------------------------------------------------- samples

TEST_F(VtkConvert, SampleFilesOfOtherSoftware) {
  struct Sample {
    const char* file;
    std::vector<std::pair<std::string, std::vector<int32_t>>> indexes;  // index file, nodes, elements, type
    const char* error;
  };
  // For the mixed file the node counts follow from the references: 4 wedges of 6 make 24, and 2188
  // hexahedra of 8 make 17504. The last file holds polygons, for which no index is expected.
  const Sample samples[] = {
      {"office.binary.vtk", {{"case.pfi", {8400, 7220, 7}}}, nullptr},
      {"RectGrid2.vtk", {{"case.pfi", {17061, 14720, 7}}}, nullptr},
      {"matrix.vtk", {{"case.pfi", {50, 36, 3}}}, nullptr},
      {"notch_stress_fixed.vtk", {{"06-case.pfi", {24, 4, 6}}, {"07-case.pfi", {17504, 2188, 7}}}, nullptr},
      {"uGridEx.vtk", {}, "can not convert VTK cell type 7 to UCD element type"},
  };
  if (!fs::exists(kSamples)) GTEST_SKIP() << "no samples at " << kSamples;
  for (const Sample& s : samples) {
    // The input folder is the samples folder, while the output still goes to the temporary one, so
    // nothing is written beside the samples.
    const auto r = run(std::string("vtk_file=") + s.file + "\nn_layer=1\n", s.file, kSamples);
    EXPECT_EQ(r.exit_code, s.error ? 1 : 0) << s.file << errors(s.file);
    if (s.error) {
      EXPECT_NE(errors(s.file).find(s.error), std::string::npos) << errors(s.file);
    }
    for (const auto& [pfi, head] : s.indexes) EXPECT_EQ(pfi_head(out(pfi, s.file)), head) << s.file;
  }
}

}  // namespace
