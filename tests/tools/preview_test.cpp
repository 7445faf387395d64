// The previews of pfi_dump read back with VTK's XML readers: small
// conversions made here in every output arrangement, each shown as its
// sub-volume boxes and one step's meshes, and outputs broken one way each,
// which must be refused without leaving a preview.
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "preview/preview_files.h"
#include "support/test_support.h"
#include "support/ucd_fixture.h"

namespace fs = std::filesystem;

namespace {

// Node values of step s at (x, y, z): "temp", then the two kinds of "vel".
std::array<float, 3> node_values(int step, float x, float y, float z) {
  // The values are whole numbers small enough for a float to hold exactly, so the tests compare
  // them without a tolerance. Step 2 at (3, 1, 3) gives 2000 + 3 + 10 + 300 = 2313, then 5 and -5.
  // The digits of the first one keep step, z, y and x apart, so a value from a wrong node or step
  // shows up.
  return {1000.0f * step + x + 10 * y + 100 * z, step + x, -y * z - step};
}

// 3 x 1 x 3 unit hexahedra. With n_layer 1 the domain is cut at x = 1.5,
// y = 0.5 and z = 1.5, and every element goes where its first node lies:
// the sub-volumes of the upper half in y have none.
qtest::UcdFile hexa_step(int step) {
  // First nodes lie at y = 0 and at x and z of 0, 1 or 2. With the cuts at 1.5 the four lower
  // sub-volumes therefore take 2 * 2, 2, 2 and 1 of the 9 elements.
  qtest::UcdFile f = qtest::ucd_hexa_mesh(3, 1, 3);
  // Step 2 is written as a step file without the mesh, so a preview of it has to join the geometry
  // of step 1 with the values of step 2.
  f.with_mesh = step == 1;
  f.node.components = {{"temp", "K", 1}, {"vel", "m/s", 2}};
  for (size_t n = 0; n < f.node_ids.size(); ++n) {
    const auto v = node_values(step, f.coords[3 * n], f.coords[3 * n + 1], f.coords[3 * n + 2]);
    f.node.values.insert(f.node.values.end(), v.begin(), v.end());
  }
  return f;
}

// Two tetrahedra and a hexahedron, one node scalar.
qtest::UcdFile mixed_step(int step) {
  qtest::UcdFile f = qtest::ucd_tetra_hexa_mesh(2);
  f.with_mesh = step == 1;
  f.node.components = {{"temp", "K", 1}};
  for (size_t n = 0; n < f.node_ids.size(); ++n) f.node.values.push_back(float(n));
  return f;
}

// Fixture with three scratch folders: input, parameter and log files go to in, the converted run
// to out, the previews to view. A test calls convert, may then damage out, and calls dump. With
// view kept apart, a test can prove that a refused preview left nothing there.
class Preview : public ::testing::Test {
 protected:
  // Converts steps 1 and 2 of `step_file` into out_prefix case with n_layer 1.
  void convert(const std::string& extra, const std::function<qtest::UcdFile(int)>& step_file = hexa_step) {
    for (int s = 1; s <= 2; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "in_%05d.ucd", s);
      qtest::write_ucd(in.file(name), step_file(s));
    }
    // The lines of extra come last, after the common ones; the mixed-set test relies on this to
    // give n_layer=0 after the n_layer=1 written here.
    qtest::write_text(in.file("run.param"), "in_dir=" + in.path() + "\nin_prefix=in_\nin_suffix=.ucd\nout_dir=" +
                                                out.path() + "\nout_prefix=case\nstart_step=1\nend_step=2\nn_layer=1\n" +
                                                extra);
    const auto r = qtest::run_process(QUOR_FILTER_EXE, {in.file("run.param")}, in.path(),
                                      {"FILTER_LOGFILE=" + in.file("log"), "FILTER_ERRFILE=" + in.file("err")});
    // The program adds .0000 to the name given in FILTER_ERRFILE, hence the longer name read here
    // to explain a failure.
    ASSERT_EQ(r.exit_code, 0) << qtest::read_text(in.file("err.0000"));
  }

  // Runs with view as the working directory, so stray files written under a relative name land
  // where the tests look for leftovers.
  qtest::ProcessResult dump(const std::vector<std::string>& args) {
    return qtest::run_process(QUOR_PFI_DUMP_EXE, args, view.path());
  }

  qtest::TempDir in, out, view;
};

// The smart pointer returned takes its own reference before the reader is released, so the data
// outlive the reader. It is null when the output is no multi-block set, which the callers assert
// on.
vtkSmartPointer<vtkMultiBlockDataSet> read_mesh(const std::string& path) {
  auto reader = vtkSmartPointer<vtkXMLMultiBlockDataReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  return vtkMultiBlockDataSet::SafeDownCast(reader->GetOutputDataObject(0));
}

vtkSmartPointer<vtkUnstructuredGrid> read_boxes(const std::string& path) {
  auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// Sub-volume j's block; nullptr for an empty one, which the file leaves out.
vtkUnstructuredGrid* block(vtkMultiBlockDataSet* blocks, unsigned j) {
  return j < blocks->GetNumberOfBlocks() ? vtkUnstructuredGrid::SafeDownCast(blocks->GetBlock(j)) : nullptr;
}

// Bounds come in VTK's order: x minimum, x maximum, then y and z. Both ends count as inside, so a
// point on a cut passes for the boxes on either side.
bool inside(const double p[3], const double bounds[6]) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < bounds[2 * a] || p[a] > bounds[2 * a + 1]) return false;
  }
  return true;
}

// Everything the previews of the hexahedra show: every element a unit cube
// with its corners in the input's order, its first node in the box of its
// sub-volume; the
// step's values at every node; each sub-volume's index on its cells.
void expect_hexa_previews(vtkMultiBlockDataSet* blocks, vtkUnstructuredGrid* boxes, int step, bool one_component) {
  ASSERT_TRUE(blocks && boxes);
  // Trailing empty sub-volumes may be missing from the mesh, so its block count can fall below 8,
  // whereas the box file shows the empty ones too.
  ASSERT_LE(blocks->GetNumberOfBlocks(), 8u);
  ASSERT_EQ(boxes->GetNumberOfCells(), 8);
  double domain[6];
  boxes->GetBounds(domain);
  EXPECT_EQ(std::vector<double>(domain, domain + 6), (std::vector<double>{0, 3, 0, 1, 0, 3}));
  vtkDataArray* box_elements = boxes->GetCellData()->GetArray("elements");
  ASSERT_TRUE(box_elements && boxes->GetCellData()->GetArray("subvolume") && boxes->GetCellData()->GetArray("nodes"));
  // Corner offsets in VTK's hexahedron order: around the face z = 0, then around z = 1 in the same
  // sense. Corner 6 of a cell whose first node is (2, 0, 1) must lie at (3, 1, 2).
  const double corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  int64_t cells = 0;
  for (unsigned j = 0; j < 8; ++j) {
    SCOPED_TRACE("sub-volume " + std::to_string(j));
    // Box cell j must belong to sub-volume j, because the lines below pair it with block j of the
    // mesh.
    EXPECT_EQ(boxes->GetCellData()->GetArray("subvolume")->GetTuple1(j), j);
    double box[6];
    boxes->GetCell(j)->GetBounds(box);
    // One cut through the middle of each axis gives 1.5 * 0.5 * 1.5 = 1.125, which is exact in
    // binary, so plain equality works.
    EXPECT_EQ((box[1] - box[0]) * (box[3] - box[2]) * (box[5] - box[4]), 1.125);
    vtkUnstructuredGrid* grid = block(blocks, j);
    const int64_t elements = static_cast<int64_t>(box_elements->GetTuple1(j));
    if (!grid) {
      EXPECT_EQ(elements, 0);
      continue;
    }
    ASSERT_EQ(grid->GetNumberOfCells(), elements);
    cells += elements;
    vtkDataArray* subvolume = grid->GetCellData()->GetArray("subvolume");
    ASSERT_TRUE(subvolume);
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
      EXPECT_EQ(grid->GetCellType(c), VTK_HEXAHEDRON);
      EXPECT_EQ(subvolume->GetTuple1(c), j);
      double origin[3];
      grid->GetPoint(grid->GetCell(c)->GetPointId(0), origin);
      // Just the first node has to lie in the box: the cut at x = 1.5 runs through the elements
      // from x = 1 to 2, whose other corners reach beyond it.
      EXPECT_TRUE(inside(origin, box)) << "the first node of cell " << c;
      for (int k = 0; k < 8; ++k) {
        double p[3];
        grid->GetPoint(grid->GetCell(c)->GetPointId(k), p);
        EXPECT_TRUE(p[0] == origin[0] + corner[k][0] && p[1] == origin[1] + corner[k][1] &&
                    p[2] == origin[2] + corner[k][2])
            << "corner " << k << " of cell " << c;
      }
    }
    // The expected values come from the point's own position, so the check does not depend on how
    // a sub-volume numbers its nodes.
    for (vtkIdType n = 0; n < grid->GetNumberOfPoints(); ++n) {
      double p[3];
      grid->GetPoint(n, p);
      const auto v = node_values(step, float(p[0]), float(p[1]), float(p[2]));
      vtkPointData* pd = grid->GetPointData();
      // A run of one component keeps its kinds together in one array, compared with v[1] and v[2]
      // as temp was not written. Otherwise each kind has an array named by its number: 0 is temp,
      // 1 and 2 are vel.
      if (one_component) {
        ASSERT_EQ(pd->GetNumberOfArrays(), 1);
        ASSERT_TRUE(pd->GetArray("component"));
        EXPECT_EQ(pd->GetArray("component")->GetComponent(n, 0), v[1]);
        EXPECT_EQ(pd->GetArray("component")->GetComponent(n, 1), v[2]);
        continue;
      }
      ASSERT_EQ(pd->GetNumberOfArrays(), 3);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(pd->GetArray(("kind " + std::to_string(k)).c_str())->GetTuple1(n), v[k]);
    }
  }
  EXPECT_EQ(cells, 9);
}

TEST_F(Preview, ShowsEveryArrangementAsConverted) {
  const struct {
    const char* params;
    bool one_component;  // the run wrote the two kinds of "vel" only
  } rows[] = {
      {"file_type=0\n", false},
      {"file_type=1\nfile_number=3\n", false},
      {"file_type=2\n", false},
      {"file_type=0\ncomponent=1\n", true},
      {"file_type=1\nfile_number=3\ncomponent=1\n", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    // The rows share one output folder, and files left from the row before could stand in for ones
    // the new run failed to write.
    for (const auto& entry : fs::directory_iterator(out.path())) fs::remove_all(entry.path());
    convert(row.params);
    const auto r = dump({"--boxes", view.file("b.vtu"), "--mesh", "2", view.file("m.vtm"), out.file("case.pfi")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("m.vtm: step 2, 8 sub-volumes"), std::string::npos) << r.out;
    // The smart pointers returned by the readers are temporaries that live until this call is
    // over, so the raw pointers passed in stay valid inside it.
    expect_hexa_previews(read_mesh(view.file("m.vtm")), read_boxes(view.file("b.vtu")), 2, row.one_component);
  }
}

// Each element type's set has an index of its own; a set that holds several
// types has connection entries of varying counts that no index tells apart.
TEST_F(Preview, ShowsEachTypeOfATypeByTypeRunAndRefusesMixedSets) {
  convert("multi_element_type=1\n", mixed_step);
  // The prefix starts with the UCD type number, 04 for tetrahedra and 07 for hexahedra, and the
  // counts are those of mixed_step.
  for (const auto& [prefix, type, cells] : {std::tuple{"04-case", VTK_TETRA, 2}, {"07-case", VTK_HEXAHEDRON, 1}}) {
    SCOPED_TRACE(prefix);
    const std::string vtm = view.file(std::string(prefix) + ".vtm");
    const auto r = dump({"--mesh", "1", vtm, out.file(std::string(prefix) + ".pfi")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    vtkSmartPointer<vtkMultiBlockDataSet> blocks = read_mesh(vtm);
    ASSERT_TRUE(blocks);
    int found = 0;
    for (unsigned j = 0; j < blocks->GetNumberOfBlocks(); ++j) {
      vtkUnstructuredGrid* grid = block(blocks, j);
      for (vtkIdType c = 0; grid && c < grid->GetNumberOfCells(); ++c, ++found) EXPECT_EQ(grid->GetCellType(c), type);
    }
    EXPECT_EQ(found, cells);
  }

  // With n_layer=0 the domain stays one sub-volume, as the file name expected below shows. Files
  // of the first run start with 04- or 07-, so they do not mix with these.
  convert("multi_element_type=0\nn_layer=0\n", mixed_step);
  const auto r = dump({"--mesh", "1", view.file("mixed.vtm"), out.file("case.pfi")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("pfi_dump: " + out.file("case_0000001_0000001_connect.dat") + ": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("a set that mixes element types can not be read back"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(view.file("mixed.vtm")));
}

// Overwrites the word at byte `offset` of `path`.
void patch_word(const std::string& path, size_t offset, int32_t word) {
  // Changes four bytes and keeps the file's size, so it is the content and not a size check that
  // has to refuse the file.
  auto bytes = qtest::read_bytes(path);
  ASSERT_LE(offset + 4, bytes.size());
  std::memcpy(bytes.data() + offset, &word, 4);
  qtest::write_bytes(path, bytes);
}

// Makes `path` longer (or shorter) by `bytes`.
void grow(const std::string& path, int bytes) {
  // The size is made signed before the sum, so that -4 takes four bytes off. An extension is
  // filled with zero bytes.
  fs::resize_file(path, static_cast<uintmax_t>(static_cast<int64_t>(fs::file_size(path)) + bytes));
}

// Replaces the first match. A missing match is a failure, since the file would otherwise stay
// intact and the row would test nothing.
void replace_text(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = qtest::read_text(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  qtest::write_text(path, text.replace(at, from.size(), to));
}

TEST_F(Preview, RefusesBrokenOutputsAndLeavesNoPreview) {
  // Offsets are in bytes. The word at 12 of a connection file is entry 12 / 4 = 3, counted from 0;
  // the word at 12 of the index holds the file type. The first word of a merged file tells where
  // its sub-volumes begin, so a 2 there is reported as the range 2 to 5.
  const struct {
    const char* name;
    const char* params;
    std::function<void(const qtest::TempDir&)> spoil;
    const char* file;    // named by the message
    const char* reason;  // part of the message
    const char* step = "2";
  } rows[] = {
      {"no index", "file_type=0\n",
       [](const auto& d) { qtest::write_text(d.file("case.pfi"), "in_dir=/data/run\nin_prefix=c_\nin_suffix=.inp\nout_dir=.\nstart_step=1\nend_step=20\n"); },
       "case.pfi", "bytes can not hold the counts and boxes"},
      {"empty index", "file_type=0\n", [](const auto& d) { qtest::write_text(d.file("case.pfi"), ""); }, "case.pfi",
       "0 bytes are no index (its head alone takes 60)"},
      {"index a word too long", "file_type=0\n", [](const auto& d) { grow(d.file("case.pfi"), 4); }, "case.pfi",
       "bytes follow the sub-volumes"},
      {"index of file type 7", "file_type=0\n", [](const auto& d) { patch_word(d.file("case.pfi"), 12, 7); },
       "case.pfi", "the file type 7 is none of 0, 1 and 2"},
      {"step outside the index", "file_type=0\n", [](const auto&) {}, "case.pfi", "step 3 is outside its steps 1 to 2",
       "3"},
      {"descriptor missing", "file_type=0\n",
       [](const auto& d) { fs::remove(d.file("case_00002_0000001_0000008.kvsml")); },
       "case_00002_0000001_0000008.kvsml", "can not open"},
      {"descriptor disagreeing", "file_type=0\n",
       [](const auto& d) { replace_text(d.file("case_00002_0000001_0000008.kvsml"), "ncells=\"", "ncells=\"1"); },
       "case_00002_0000001_0000008.kvsml", "cells of type \"hexahedra\", where the index"},
      {"descriptor of another object", "file_type=0\n",
       [](const auto& d) { replace_text(d.file("case_00002_0000001_0000008.kvsml"), "<Coord>", "<Coords>"); },
       "case_00002_0000001_0000008.kvsml", "no descriptor of an unstructured volume"},
      {"coordinates short", "file_type=0\n", [](const auto& d) { grow(d.file("case_0000001_0000008_coord.dat"), -4); },
       "case_0000001_0000008_coord.dat", "bytes where the coordinates of"},
      {"connection outside the nodes", "file_type=0\n",
       [](const auto& d) { patch_word(d.file("case_0000001_0000008_connect.dat"), 12, 1000); },
       "case_0000001_0000008_connect.dat", "connection entry 3 of sub-volume 0 is 1000, outside its"},
      {"values long", "file_type=0\n", [](const auto& d) { grow(d.file("case_00002_0000001_0000008_value.dat"), 4); },
       "case_00002_0000001_0000008_value.dat", "bytes where the values of 3 kinds"},
      {"merged file missing", "file_type=1\nfile_number=3\n",
       [](const auto& d) { fs::remove(d.file("case_0000002_0000003.dat")); }, "case_0000002_0000003.dat",
       "can not open"},
      {"merged file short", "file_type=1\nfile_number=3\n",
       [](const auto& d) { grow(d.file("case_0000001_0000003.dat"), -4); }, "case_0000001_0000003.dat",
       "bytes where the geometry of its"},
      {"merged file of other sub-volumes", "file_type=1\nfile_number=3\n",
       [](const auto& d) { patch_word(d.file("case_0000002_0000003.dat"), 0, 2); }, "case_0000002_0000003.dat",
       "holds sub-volumes 2 to 5 where the index"},
      {"step values missing", "file_type=2\n", [](const auto& d) { fs::remove(d.file("case_00002_value.dat")); },
       "case_00002_value.dat", "can not open"},
      {"connections long", "file_type=2\n", [](const auto& d) { grow(d.file("case_connect.dat"), 4); },
       "case_connect.dat", "where the connections of 9 elements of type 7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(out.path())) fs::remove_all(entry.path());
    convert(row.params);
    row.spoil(out);
    // Both previews are asked for at once. Some rows damage what the boxes do not need, such as a
    // value file, and yet no box preview may be left behind.
    const auto r = dump({"--boxes", view.file("b.vtu"), "--mesh", row.step, view.file("m.vtm"), out.file("case.pfi")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("pfi_dump: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(out.file(row.file)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(view.path())) << "a preview was left behind";
  }
}

// A disk that fills up while a preview is written keeps no part of it: the
// mesh's pieces take a page each, and two pages are left for four pieces.
TEST_F(Preview, FullDiskLeavesNoPreview) {
  // 16 KiB are four pages of 4 KiB. The filler of 8192 bytes leaves two for the mesh, whose four
  // non-empty sub-volumes need one each; 16384 bytes leave nothing for the boxes.
  qtest::TinyTmpfs disk("size=16k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  convert("file_type=0\n");
  const struct {
    std::vector<std::string> args;
    size_t filler;  // bytes taken before the preview is written
  } rows[] = {{{"--mesh", "2", disk.path() + "/m.vtm"}, 8192}, {{"--boxes", disk.path() + "/b.vtu"}, 16384}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    qtest::write_text(disk.path() + "/filler", std::string(row.filler, 'x'));
    std::vector<std::string> args = row.args;
    args.push_back(out.file("case.pfi"));
    const auto r = dump(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("pfi_dump: can not write " + row.args.back() + " (No space left on device)"),
              std::string::npos)
        << r.err;
    // The filler goes first, so that whatever remains on the disk comes from pfi_dump.
    fs::remove(disk.path() + "/filler");
    EXPECT_TRUE(fs::is_empty(disk.path()));
  }
}

// A structured sub-volume without nodes keeps the empty box its gathering
// starts from (minimum above maximum): it is no box to show.
TEST(PreviewBoxes, LeaveOutEmptyBoxes) {
  // The empty sub-volume stands in the middle, so that leaving it out shifts the cell after it:
  // cell 1 must still carry sub-volume number 2.
  ResultIndex index;
  index.nvolumes = 3;
  index.nodes_per_subvolume = {8, 0, 4};
  index.elems_per_subvolume = {1, 0, 1};
  constexpr float kBig = 3.4028235e38f;
  // A box is its lowest corner, then its highest. Sub-volume 2 is flat, from z = 0 to 0, yet has 4
  // nodes and must stay; the box with minimum above maximum is the one dropped.
  index.boxes = {{0, 0, 0, 1, 1, 1}, {kBig, kBig, kBig, -kBig, -kBig, -kBig}, {1, 0, 0, 2, 1, 0}};
  const auto boxes = subvolume_boxes(index);
  ASSERT_EQ(boxes->GetNumberOfCells(), 2);
  EXPECT_EQ(boxes->GetCellData()->GetArray("subvolume")->GetTuple1(1), 2);
  EXPECT_EQ(boxes->GetCellData()->GetArray("nodes")->GetTuple1(1), 4);
  double bounds[6];
  boxes->GetBounds(bounds);
  EXPECT_EQ(std::vector<double>(bounds, bounds + 6), (std::vector<double>{0, 2, 0, 1, 0, 1}));
}

// An earlier preview is replaced whole, or stays as it was; pfi_dump never
// writes over what is no preview of its own.
TEST_F(Preview, ReplacesOnlyItsOwnPreviews) {
  convert("file_type=0\n");
  const std::string pfi = out.file("case.pfi");
  ASSERT_EQ(dump({"--mesh", "1", view.file("m.vtm"), pfi}).exit_code, 0);
  ASSERT_EQ(dump({"--mesh", "2", view.file("m.vtm"), pfi}).exit_code, 0);
  // Without the values of one sub-volume step 1 can no longer be shown, and the failed run must
  // leave the preview of step 2 as it was. The boxes need no values, so they can still be written.
  fs::remove(out.file("case_00001_0000002_0000008_value.dat"));
  EXPECT_EQ(dump({"--mesh", "1", view.file("m.vtm"), pfi}).exit_code, 1);
  ASSERT_EQ(dump({"--boxes", view.file("b.vtu"), pfi}).exit_code, 0);
  expect_hexa_previews(read_mesh(view.file("m.vtm")), read_boxes(view.file("b.vtu")), 2, false);
  // The folder m beside m.vtm belongs to the mesh preview; no further name may be left over. The
  // names are sorted because directory_iterator promises no order.
  const std::vector<std::string> kept = {"b.vtu", "m", "m.vtm"};
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(view.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);

  // A preview notes.vtm would use the folder notes beside it. That folder holds a file of someone
  // else, so the run must refuse and leave the file alone.
  fs::create_directory(view.file("notes"));
  qtest::write_text(view.file("notes/todo.txt"), "mine\n");
  for (const auto& [args, reason] :
       {std::pair{std::vector<std::string>{"--mesh", "1", view.file("notes.vtm"), pfi}, "holds other files than"},
        {{"--mesh", "1", view.file("notes"), pfi}, "a mesh preview is named FILE.vtm"},
        {{"--boxes", view.file("b.vtk"), pfi}, "a box preview is named FILE.vtu"},
        {{"--mesh", "one", view.file("m.vtm"), pfi}, "the step \"one\" is no number"}}) {
    const auto r = dump(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  }
  EXPECT_EQ(qtest::read_text(view.file("notes/todo.txt")), "mine\n");
  EXPECT_FALSE(fs::exists(view.file("notes.vtm")) || fs::exists(view.file("b.vtk")));
}

}  // namespace
