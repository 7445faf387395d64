// The VTK cell types and their UCD element types, and the cell-type scan.
#include <gtest/gtest.h>

#include <vtkCellType.h>

#include <string>

#include "inputs/vtk/cells.h"
#include "inputs/vtk/fixture.h"
#include "support/test_support.h"

namespace {

// Every row gets its own LogCapture, so the text compared belongs to that one call. A convertible
// type must log nothing at all; a refused one must both return -1 and write its two error lines.
TEST(VtkCellTypes, ConvertibleTypesAndTheRest) {
  struct Row {
    int vtk;
    int ucd;  // -1: the run stops
  };
  // The mapping is not one to one: VTK_PIXEL and VTK_QUAD both give 3, VTK_VOXEL and
  // VTK_HEXAHEDRON both give 7, so a UCD type alone does not tell the point order. An empty cell
  // gives 100, which is no error but also no index into the 16 type counters checked in the next
  // test.
  const Row rows[] = {
      {VTK_EMPTY_CELL, 100}, {VTK_VERTEX, 0},       {VTK_POLY_VERTEX, -1}, {VTK_LINE, 1},
      {VTK_POLY_LINE, -1},   {VTK_TRIANGLE, 2},     {VTK_TRIANGLE_STRIP, -1}, {VTK_POLYGON, -1},
      {VTK_PIXEL, 3},        {VTK_QUAD, 3},         {VTK_TETRA, 4},        {VTK_VOXEL, 7},
      {VTK_HEXAHEDRON, 7},   {VTK_WEDGE, 6},        {VTK_PYRAMID, 5},      {VTK_PENTAGONAL_PRISM, -1},
      {VTK_HEXAGONAL_PRISM, -1}, {VTK_QUADRATIC_TETRA, -1}, {VTK_POLYHEDRON, -1}, {-3, -1}};
  for (const Row& row : rows) {
    qtest::LogCapture logs;
    EXPECT_EQ(vtk_cell_to_ucd(row.vtk), row.ucd) << row.vtk;
    // The whole text is compared, with the line number and file name in it as fixed words; the
    // type number is the only part that varies between the refused rows.
    const std::string expected =
        row.ucd >= 0 ? ""
                     : " This version of QUOR filter can not convert VTK cell type " + std::to_string(row.vtk) +
                           " to UCD element type\n  ##!! Error: UCD TYPE NOT FOUND. !!## | Aborting at line 74 "
                           "in filter_io_vtk\\filter_io_vtk.\n";
    EXPECT_EQ(logs.errors(), expected) << row.vtk;
  }
}

TEST(VtkCellTypes, ScanCountsCellsPerUcdTypeAndDecidesOnPasses) {
  // Point numbers are x + 2y + 4z, so point 3 is (1, 1, 0). A voxel can therefore list 0 to 7 as
  // they stand, while a hexahedron has to swap the last two of each face.
  const std::vector<std::array<double, 3>> cube = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  struct Case {
    const char* what;
    std::vector<vtkfix::Cell> cells;
    std::array<int32_t, 16> types;
    int element_type;
    bool passes;
    const char* log;
  };
  // The counters not listed are zero. The element type expected is the highest UCD type present: 7
  // for hexahedron and wedge, 2 for points, lines and triangles. Passes depend on the VTK types
  // instead: pixel and quad share counter 3 and still need them, while empty cells beside a
  // tetrahedron do not count as a second type.
  const Case cases[] = {
      {"tetrahedra only", {{VTK_TETRA, {0, 1, 2, 4}}, {VTK_TETRA, {1, 2, 4, 7}}}, {0, 0, 0, 0, 2}, 4, false, ""},
      {"hexahedron and wedge",
       {{VTK_HEXAHEDRON, {0, 1, 3, 2, 4, 5, 7, 6}}, {VTK_WEDGE, {0, 1, 2, 4, 5, 6}}},
       {0, 0, 0, 0, 0, 0, 1, 1}, 7, true, ""},
      {"pixel and quad: two VTK types of one UCD type",
       {{VTK_PIXEL, {0, 1, 2, 3}}, {VTK_QUAD, {4, 5, 7, 6}}}, {0, 0, 0, 2}, 3, true, ""},
      {"voxel and hexahedron",
       {{VTK_VOXEL, {0, 1, 2, 3, 4, 5, 6, 7}}, {VTK_HEXAHEDRON, {0, 1, 3, 2, 4, 5, 7, 6}}},
       {0, 0, 0, 0, 0, 0, 0, 2}, 7, true, ""},
      {"empty cells are skipped",
       {{VTK_EMPTY_CELL, {}}, {VTK_TETRA, {0, 1, 2, 4}}, {VTK_EMPTY_CELL, {}}}, {0, 0, 0, 0, 1}, 4, false,
       " |||| 2 empty cells (VTK type 0) are skipped.\n"},
      {"points, lines and triangles",
       {{VTK_VERTEX, {0}}, {VTK_LINE, {0, 1}}, {VTK_TRIANGLE, {0, 1, 2}}}, {1, 1, 1}, 2, true, ""},
  };
  for (const Case& c : cases) {
    qtest::LogCapture logs;
    auto data = vtkfix::grid(cube, c.cells);
    ConversionState st;
    // The check runs first, as it refuses cells the scan could not count. A fresh state per case
    // keeps counts from adding up.
    ASSERT_EQ(vtk_check_cells(data, "case.vtk"), 0) << c.what << logs.errors();
    ASSERT_EQ(vtk_cell_type_scan(st, data), 0) << c.what;
    EXPECT_EQ(st.run.m_types, c.types) << c.what;
    EXPECT_EQ(st.mesh.m_element_type, c.element_type) << c.what;
    EXPECT_EQ(st.run.m_multi_element, c.passes ? 1 : 0) << c.what;
    EXPECT_EQ(st.mesh.m_mixed_types, c.passes) << c.what;
    EXPECT_EQ(logs.log(), c.log) << c.what;
  }
}

TEST(VtkCellTypes, CheckRefusesCellsThatDoNotFitTheirTypeOrTheDataSet) {
  const std::vector<std::array<double, 3>> square = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  struct Case {
    std::vector<vtkfix::Cell> cells;
    const char* message;
  };
  // Each case breaks one rule only. The pixel has 3 of its 4 points, the triangle names point 4
  // where 3 is the last, and the polygon's points are all in range, so just its type can refuse
  // it.
  const Case cases[] = {
      {{{VTK_TRIANGLE, {0, 1, 2}}, {VTK_PIXEL, {0, 1, 2}}}, " case.vtk: cell 1 (VTK type 8) has 3 points, not 4.\n"},
      {{{VTK_TRIANGLE, {0, 1, 4}}}, " case.vtk: cell 0 refers to point 4, outside the 4 points.\n"},
      {{{VTK_TRIANGLE, {0, 1, 2}}, {VTK_POLYGON, {0, 1, 3, 2, 0}}},
       " case.vtk: cell 1 is of VTK type 7, which can not be converted.\n"
       " This version of QUOR filter can not convert VTK cell type 7 to UCD element type\n"},
  };
  for (const Case& c : cases) {
    qtest::LogCapture logs;
    EXPECT_EQ(vtk_check_cells(vtkfix::grid(square, c.cells), "case.vtk"), 255);
    // Only the beginning is compared, because an unconvertible type is followed by a further abort
    // line.
    EXPECT_TRUE(logs.errors().starts_with(c.message)) << logs.errors();
  }
}

// Many cells are checked by ranges side by side; the first bad cell is the
// one named.
TEST(VtkCellTypes, CheckOfManyCellsNamesTheFirstBadOne) {
  std::vector<vtkfix::Cell> cells(70000, vtkfix::Cell{VTK_TRIANGLE, {0, 1, 2}});
  // The higher bad cell may be met first by another thread; the lower one must still win, and the
  // exact comparison below allows no second line for cell 65000.
  cells[65000].points = {0, 1, 9};
  cells[40001].points = {0, 1, 7};
  qtest::LogCapture logs;
  EXPECT_EQ(vtk_check_cells(vtkfix::grid({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, cells), "many.vtk"), 255);
  EXPECT_EQ(logs.errors(), " many.vtk: cell 40001 refers to point 7, outside the 3 points.\n");
}

}  // namespace
