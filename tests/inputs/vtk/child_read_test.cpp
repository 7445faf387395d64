// Reads in a child process: what the child hands back is the data set it
// read, array for array; a child that refuses, throws or dies is a failed
// read, and an exception at the input's entry is one error line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include "inputs/vtk/child_read.h"
#include "inputs/vtk/exceptions.h"
#include "inputs/vtk/fixture.h"
#include "support/test_support.h"

namespace {

// Every value of an array, with its name, type and shape.
std::string array_text(vtkAbstractArray* array) {
  // A missing array becomes a word of its own, so an array lost on one side shows up as a
  // difference instead of a null access.
  if (!array) return "none";
  std::ostringstream text;
  // Seventeen significant digits tell any two different doubles apart, so equal text means equal
  // numbers.
  text.precision(17);
  text << (array->GetName() ? array->GetName() : "(null)");
  // A string array is no vtkDataArray and the cast gives null. Its name is then all that is
  // compared, which is as much as the child hands back of it.
  auto* values = vtkDataArray::SafeDownCast(array);
  if (!values) {
    text << ", an array of no numbers";
    return text.str();
  }
  // Type and shape come before the values: a float array returned as double, or 3x4 returned as
  // 1x12, would otherwise print the same numbers.
  text << " type " << values->GetDataType() << " " << values->GetNumberOfComponents() << "x"
       << values->GetNumberOfTuples() << ":";
  for (vtkIdType t = 0; t < values->GetNumberOfTuples(); ++t) {
    for (int q = 0; q < values->GetNumberOfComponents(); ++q) text << " " << values->GetComponent(t, q);
  }
  return text.str();
}

std::string cells_text(vtkCellArray* cells) {
  // Going through array_text also compares the integer type of the offsets and connectivity, not
  // just the ids in them.
  return cells ? array_text(cells->GetOffsetsArray()) + " / " + array_text(cells->GetConnectivityArray()) : "no cells";
}

// Everything of a data set the conversion asks for.
std::string describe(vtkDataSet* data) {
  std::ostringstream text;
  text.precision(17);
  text << data->GetClassName() << " points " << data->GetNumberOfPoints() << " cells " << data->GetNumberOfCells();
  for (vtkIdType p = 0; p < data->GetNumberOfPoints(); ++p) {
    double x[3];
    // For image data the point is computed from origin, spacing, extent and direction, so a loss
    // of one of these shows here even though no point array exists.
    data->GetPoint(p, x);
    text << "\n" << x[0] << " " << x[1] << " " << x[2];
  }
  for (vtkFieldData* fields : {static_cast<vtkFieldData*>(data->GetPointData()),
                               static_cast<vtkFieldData*>(data->GetCellData())}) {
    // GetAbstractArray is needed here: GetArray gives null for a string array, and its name would
    // drop out of the comparison.
    for (int i = 0; i < fields->GetNumberOfArrays(); ++i) text << "\n" << array_text(fields->GetAbstractArray(i));
  }
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) {
    text << "\n" << cells_text(grid->GetCells()) << "\n" << array_text(grid->GetCellTypesArray());
  }
  if (auto* poly = vtkPolyData::SafeDownCast(data)) {
    for (vtkCellArray* cells : {poly->GetVerts(), poly->GetLines(), poly->GetPolys(), poly->GetStrips()}) {
      text << "\n" << cells_text(cells);
    }
  }
  // Data sets without an extent keep the six zeros. For the others the numbers matter beyond the
  // dimensions: 0..2 and 2..4 both hold three points.
  int extent[6] = {0, 0, 0, 0, 0, 0};
  if (auto* image = vtkImageData::SafeDownCast(data)) image->GetExtent(extent);
  if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) rect->GetExtent(extent);
  if (auto* sgrid = vtkStructuredGrid::SafeDownCast(data)) sgrid->GetExtent(extent);
  text << "\nextent";
  for (int e : extent) text << " " << e;
  return text.str();
}

// Adds the arrays that are awkward to copy: values packed as bits, an array without a name, and
// one that holds no numbers. Call it after the points and cells are in place, as the lengths are
// taken from them.
void add_odd_arrays(vtkDataSet* data) {
  vtkNew<vtkBitArray> bits;
  bits->SetName("bits");
  // Sets the bit of points 0, 3, 6 and so on. The point counts used here (5, 6 and 12) are no
  // multiples of 8, so the last byte is only partly filled.
  for (vtkIdType p = 0; p < data->GetNumberOfPoints(); ++p) bits->InsertNextValue(static_cast<int>(p % 3 == 0));
  data->GetPointData()->AddArray(bits);
  vtkNew<vtkIntArray> unnamed;
  for (vtkIdType c = 0; c < data->GetNumberOfCells(); ++c) unnamed->InsertNextValue(static_cast<int>(-c));
  data->GetCellData()->AddArray(unnamed);
  vtkNew<vtkStringArray> words;
  words->SetName("words");
  words->InsertNextValue("only its name comes back");
  data->GetCellData()->AddArray(words);
}

vtkSmartPointer<vtkDataSet> poly_of_every_kind() {
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> points;
  for (int p = 0; p < 6; ++p) points->InsertNextPoint(p, p % 2, p % 3);
  poly->SetPoints(points);
  // The four cells have 1, 2, 3 and 4 points, so lists that came back in each other's place could
  // not look alike.
  const vtkIdType vert[1] = {5}, line[2] = {0, 1}, tri[3] = {0, 1, 2}, strip[4] = {1, 2, 3, 4};
  vtkNew<vtkCellArray> verts, lines, polys, strips;
  verts->InsertNextCell(1, vert);
  lines->InsertNextCell(2, line);
  polys->InsertNextCell(3, tri);
  strips->InsertNextCell(4, strip);
  poly->SetVerts(verts);
  poly->SetLines(lines);
  poly->SetPolys(polys);
  poly->SetStrips(strips);
  return poly;
}

TEST(VtkChildRead, HandsBackTheDataSetItRead) {
  auto image = vtkfix::structured_points(3, 2, 2);
  // The extent still spans 3 x 2 x 2 points but no longer starts at 0, so a copy that keeps only
  // the dimensions fails.
  vtkImageData::SafeDownCast(image)->SetExtent(2, 4, 0, 1, 5, 6);
  // A quarter turn about z takes (1, 0, 0) to (0, 1, 0); a lost matrix would move the points that
  // describe prints.
  const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  vtkImageData::SafeDownCast(image)->SetDirectionMatrix(turn);
  vtkSmartPointer<vtkDataSet> kinds[] = {vtkfix::tetra_pair(), poly_of_every_kind(), image,
                                         vtkfix::rectilinear_grid(3, 2, 2), vtkfix::structured_grid(3, 2, 2)};
  for (vtkDataSet* data : kinds) {
    vtkfix::add_values(data, 2.0f);
    add_odd_arrays(data);
    const std::string expected = describe(data);
    // No file is read: the child returns the data set it was given, so a difference can only come
    // from handing it back.
    const VtkRead read = vtk_read_in_child([&] { return VtkRead{VtkRead::Outcome::Read, data, ""}; });
    ASSERT_EQ(read.outcome, VtkRead::Outcome::Read) << data->GetClassName() << read.why;
    EXPECT_EQ(describe(read.data), expected);
  }
}

// Arrays far larger than a piece of the copy, and of lengths that end within
// one, come back byte for byte.
TEST(VtkChildRead, ArraysOfManyPiecesComeBackWhole) {
  auto image = vtkfix::structured_points(100, 100, 30);
  const vtkIdType points = image->GetNumberOfPoints();
  vtkNew<vtkDoubleArray> vectors;
  vectors->SetName("vectors");
  vectors->SetNumberOfComponents(3);
  vectors->SetNumberOfTuples(points);
  // 300000 points make 900000 doubles, 7.2 million bytes. The values are exact multiples of 0.25
  // and all different, so a piece put in the wrong place can not go unnoticed.
  for (vtkIdType v = 0; v < 3 * points; ++v) vectors->SetValue(v, 0.25 * static_cast<double>(v) - 7.0);
  vtkNew<vtkIntArray> numbers;
  numbers->SetName("numbers");
  numbers->SetNumberOfValues(points);
  // The cast keeps the low 32 bits of the product. As the factor is odd, different points get
  // different numbers.
  for (vtkIdType p = 0; p < points; ++p) numbers->SetValue(p, static_cast<int>(p * 2654435761u));
  image->GetPointData()->AddArray(vectors);
  image->GetPointData()->AddArray(numbers);
  const VtkRead read = vtk_read_in_child([&] { return VtkRead{VtkRead::Outcome::Read, image, ""}; });
  ASSERT_EQ(read.outcome, VtkRead::Outcome::Read) << read.why;
  for (vtkDataArray* sent : {static_cast<vtkDataArray*>(vectors), static_cast<vtkDataArray*>(numbers)}) {
    vtkDataArray* got = read.data->GetPointData()->GetArray(sent->GetName());
    ASSERT_TRUE(got) << sent->GetName();
    // The lengths are asserted before memcmp, which takes its byte count from the array that was
    // sent.
    ASSERT_EQ(got->GetNumberOfValues(), sent->GetNumberOfValues()) << sent->GetName();
    EXPECT_EQ(std::memcmp(got->GetVoidPointer(0), sent->GetVoidPointer(0),
                          static_cast<size_t>(sent->GetNumberOfValues() * sent->GetDataTypeSize())),
              0)
        << sent->GetName();
  }
}

TEST(VtkChildRead, AChildThatRefusesThrowsOrDiesIsAFailedRead) {
  struct Case {
    const char* what;
    std::function<VtkRead()> read;
    VtkRead::Outcome outcome;
    std::string why;
  };
  // A refusal passes its reason through unchanged, an exception gives its what() text, and a
  // signal is reported by number and name. The last two are both Failed, so only the text tells
  // them apart.
  const Case cases[] = {
      {"refused", [] { return VtkRead{VtkRead::Outcome::Refused, nullptr, "Error reading ascii data"}; },
       VtkRead::Outcome::Refused, "Error reading ascii data"},
      {"throws", []() -> VtkRead { throw std::length_error("vector too long"); }, VtkRead::Outcome::Failed,
       "vector too long"},
      {"dies", []() -> VtkRead {
         // The raise ends the child; the return after it only gives the lambda a value to return.
         std::raise(SIGSEGV);
         return {};
       },
       VtkRead::Outcome::Failed, "its reader stopped on signal 11 (Segmentation fault)"},
  };
  for (const Case& c : cases) {
    const VtkRead read = vtk_read_in_child(c.read);
    EXPECT_EQ(read.outcome, c.outcome) << c.what;
    EXPECT_EQ(read.why, c.why) << c.what;
    EXPECT_FALSE(read.data) << c.what;
  }
}

int throws_bad_alloc(int) { throw std::bad_alloc(); }
int throws_runtime_error(int) { throw std::runtime_error("a VTK class gave up"); }
int returns(int value) { return value; }

TEST(VtkChildRead, ExceptionsAtTheInputsEntryAreOneErrorLine) {
  struct Case {
    int (*call)(int);
    int failure;
    int result;
    const char* errors;
  };
  // The first argument of vtk_caught is what it returns after an exception. The third row passes
  // 255 as well but expects 7, so a call that succeeds must keep its own result and log nothing.
  const Case cases[] = {
      {throws_bad_alloc, 255, 255, " can not allocate memory(VTK data set).\n"},
      {throws_runtime_error, 1, 1, " the VTK input stopped: a VTK class gave up.\n"},
      {returns, 255, 7, ""},
  };
  for (const Case& c : cases) {
    qtest::LogCapture logs;
    EXPECT_EQ(vtk_caught(c.failure, [&] { return c.call(7); }), c.result);
    EXPECT_EQ(logs.errors(), c.errors);
  }
}

}  // namespace
