/*
 * Builds small VTK data sets in memory, fills them with predictable values and writes them through
 * VTK's legacy or XML writer. The shape builders return geometry without attribute arrays; the
 * value functions size their arrays from its point and cell counts, so the geometry must be
 * complete before they run. The three structured builders take their origin and spacing from one
 * place, so their points agree apart from the shear. The last functions do without VTK and put
 * file text and raw bytes together by hand.
 */
#include "inputs/vtk/fixture.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataSetWriter.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStructuredGrid.h>
#include <vtkXMLDataSetWriter.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkShortArray.h>
#include <vtkStringArray.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVariant.h>

#include <cstring>

namespace vtkfix {

const char* form_name(Form form) {
  switch (form) {
    case Form::Ascii51: return "ascii 5.1";
    case Form::Binary51: return "binary 5.1";
    case Form::Ascii42: return "ascii 4.2";
    case Form::Binary42: return "binary 4.2";
    case Form::Xml: return "xml";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers that
  // check enum switches can point out a new form that has no name yet.
  return "";
}

std::string extension(vtkDataSet* data, Form form) {
  if (form != Form::Xml) return "vtk";
  switch (data->GetDataObjectType()) {
    case VTK_UNSTRUCTURED_GRID: return "vtu";
    case VTK_POLY_DATA: return "vtp";
    case VTK_STRUCTURED_GRID: return "vts";
    case VTK_RECTILINEAR_GRID: return "vtr";
    // Image data ends here, but so does every other type not listed, so a new kind of data set
    // needs its own case.
    default: return "vti";
  }
}

bool write(vtkDataSet* data, const std::string& path, Form form) {
  if (form == Form::Xml) {
    vtkNew<vtkXMLDataSetWriter> writer;
    writer->SetInputData(data);
    writer->SetFileName(path.c_str());
    return writer->Write() == 1;
  }
  vtkNew<vtkDataSetWriter> writer;
  writer->SetInputData(data);
  writer->SetFileName(path.c_str());
  // Encoding and layout are chosen separately, so Binary42 gets both settings. Only the 4.2 forms
  // set a version; the 5.1 forms take the default of the VTK library linked in.
  if (form == Form::Binary51 || form == Form::Binary42) writer->SetFileTypeToBinary();
  else writer->SetFileTypeToASCII();
  if (form == Form::Ascii42 || form == Form::Binary42) writer->SetFileVersion(vtkDataWriter::VTK_LEGACY_READER_VERSION_4_2);
  return writer->Write() == 1;
}

// With scale 0.5, point 2 gets temp 20.5 and vel (2, -2, 0.5), and cell 1 gets press 100.5. A
// different scale therefore tells two data sets of the same shape apart.
void add_values(vtkDataSet* data, float scale) {
  const vtkIdType npoints = data->GetNumberOfPoints(), ncells = data->GetNumberOfCells();
  vtkNew<vtkFloatArray> temp;
  temp->SetName("temp");
  vtkNew<vtkFloatArray> vel;
  vel->SetName("vel");
  // Must come before the first tuple goes in, because the array reads as many floats per tuple as
  // it has components.
  vel->SetNumberOfComponents(3);
  for (vtkIdType p = 0; p < npoints; ++p) {
    temp->InsertNextValue(10.0f * p + scale);
    const float v[3] = {float(p), -float(p), scale};
    vel->InsertNextTypedTuple(v);
  }
  data->GetPointData()->SetScalars(temp);
  data->GetPointData()->SetVectors(vel);
  vtkNew<vtkFloatArray> press;
  press->SetName("press");
  for (vtkIdType c = 0; c < ncells; ++c) press->InsertNextValue(100.0f * c + scale);
  data->GetCellData()->SetScalars(press);
}

void add_every_attribute(vtkDataSet* data) {
  const vtkIdType npoints = data->GetNumberOfPoints(), ncells = data->GetNumberOfCells();
  vtkPointData* points = data->GetPointData();
  const auto filled = [](auto array, const char* name, int components, vtkIdType tuples) {
    array->SetName(name);
    array->SetNumberOfComponents(components);
    // The component count has to be set by now, since the storage reserved is tuples times
    // components.
    array->SetNumberOfTuples(tuples);
    // Values cycle through 0 to 6, which each array type used here holds exactly, even unsigned
    // char. The count runs over components, not tuples: with three components, tuple 2 holds 6, 0,
    // 1.
    for (vtkIdType v = 0; v < tuples * components; ++v) array->SetVariantValue(v, vtkVariant(v % 7));
    return array;
  };
  points->SetNormals(filled(vtkSmartPointer<vtkFloatArray>::New(), "normals", 3, npoints));
  points->SetTCoords(filled(vtkSmartPointer<vtkFloatArray>::New(), "uv", 2, npoints));
  points->SetTensors(filled(vtkSmartPointer<vtkDoubleArray>::New(), "stress", 9, npoints));
  points->SetGlobalIds(filled(vtkSmartPointer<vtkIdTypeArray>::New(), "ids", 1, npoints));
  points->AddArray(filled(vtkSmartPointer<vtkShortArray>::New(), "level", 1, npoints));
  vtkNew<vtkLookupTable> table;
  table->SetNumberOfTableValues(3);
  table->Build();
  auto color = filled(vtkSmartPointer<vtkUnsignedCharArray>::New(), "color", 4, ncells);
  color->SetLookupTable(table);
  data->GetCellData()->SetScalars(color);
  data->GetCellData()->AddArray(filled(vtkSmartPointer<vtkIntArray>::New(), "zone", 1, ncells));
  // Last in the file: the check leaves ASCII string arrays, and all after them, to VTK.
  vtkNew<vtkStringArray> names;
  names->SetName("names");
  for (vtkIdType p = 0; p < npoints; ++p) names->InsertNextValue("point " + std::to_string(p));
  points->AddArray(names);
}

// Cells name their points by position in `points`, from 0. The ids are not checked here against
// the number of points.
vtkSmartPointer<vtkUnstructuredGrid> grid(const std::vector<std::array<double, 3>>& points,
                                          const std::vector<Cell>& cells) {
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  vtkNew<vtkPoints> pts;
  for (const auto& p : points) pts->InsertNextPoint(p.data());
  out->SetPoints(pts);
  for (const Cell& c : cells) {
    out->InsertNextCell(c.type, static_cast<vtkIdType>(c.points.size()), c.points.data());
  }
  return out;
}

vtkSmartPointer<vtkUnstructuredGrid> tetra_pair() {
  return grid({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
              {{VTK_TETRA, {0, 1, 2, 3}}, {VTK_TETRA, {1, 2, 3, 4}}});
}

// The wedge shares the face 1, 2, 6, 5 with the hexahedron. Points 10 and 11 belong to neither
// cell but still count among the 12, so point data has values that no cell uses.
vtkSmartPointer<vtkUnstructuredGrid> hexa_wedge() {
  return grid({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
               {2, 0, 0}, {2, 0, 1}, {2, 1, 0}, {2, 1, 1}},
              {{VTK_HEXAHEDRON, {0, 1, 2, 3, 4, 5, 6, 7}}, {VTK_WEDGE, {1, 8, 2, 5, 9, 6}}});
}

namespace {

vtkSmartPointer<vtkDoubleArray> axis(int n, double origin, double spacing) {
  auto a = vtkSmartPointer<vtkDoubleArray>::New();
  // Each value is computed from its index instead of by repeated adding, so rounding errors do not
  // pile up. axis(3, 1, 0.5) gives 1, 1.5, 2.
  for (int i = 0; i < n; ++i) a->InsertNextValue(origin + spacing * i);
  return a;
}

// Origin and spacing of the grids' points.
struct Placement {
  // The shear is added to x per step of j, not per unit of y.
  double origin[3], spacing[3], shear;
};
Placement placement(bool on_indices) {
  if (on_indices) return {{0, 0, 0}, {1, 1, 1}, 0};
  // Origin and spacing differ on each axis, so swapped axes change the coordinates. The fractions
  // are powers of two, which keeps small grids exact in float.
  return {{1, 2, 3}, {0.5, 0.25, 2}, 0.25};
}

}  // namespace

vtkSmartPointer<vtkDataSet> structured_points(int nx, int ny, int nz, bool on_indices) {
  const Placement at = placement(on_indices);
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(nx, ny, nz);
  image->SetOrigin(at.origin);
  image->SetSpacing(at.spacing);
  return image;
}

vtkSmartPointer<vtkDataSet> rectilinear_grid(int nx, int ny, int nz, bool on_indices) {
  const Placement at = placement(on_indices);
  auto rect = vtkSmartPointer<vtkRectilinearGrid>::New();
  rect->SetDimensions(nx, ny, nz);
  // Each axis array needs exactly as many values as the dimension set for it above.
  rect->SetXCoordinates(axis(nx, at.origin[0], at.spacing[0]));
  rect->SetYCoordinates(axis(ny, at.origin[1], at.spacing[1]));
  rect->SetZCoordinates(axis(nz, at.origin[2], at.spacing[2]));
  return rect;
}

vtkSmartPointer<vtkDataSet> structured_grid(int nx, int ny, int nz, bool on_indices) {
  const Placement at = placement(on_indices);
  auto sgrid = vtkSmartPointer<vtkStructuredGrid>::New();
  sgrid->SetDimensions(nx, ny, nz);
  vtkNew<vtkPoints> pts;
  // x runs fastest and z slowest, as VTK numbers structured points: (i, j, k) is point i + nx * (j
  // + ny * k). Off the indices, (1, 2, 0) lies at x = 1 + 0.5 + 0.5 = 2, y = 2.5, z = 3.
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        pts->InsertNextPoint(at.origin[0] + at.spacing[0] * i + at.shear * j, at.origin[1] + at.spacing[1] * j,
                             at.origin[2] + at.spacing[2] * k);
      }
  sgrid->SetPoints(pts);
  return sgrid;
}

vtkSmartPointer<vtkDataSet> triangle_pair() {
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> pts;
  for (const auto& p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}}) pts->InsertNextPoint(p.data());
  poly->SetPoints(pts);
  vtkNew<vtkCellArray> polys;
  // The shared edge runs from 1 to 2 in the first triangle and from 2 to 1 in the second, so both
  // have the same orientation.
  const vtkIdType a[3] = {0, 1, 2}, b[3] = {1, 3, 2};
  polys->InsertNextCell(3, a);
  polys->InsertNextCell(3, b);
  poly->SetPolys(polys);
  return poly;
}

// The body follows the ASCII or BINARY line directly and nothing is added after it, so it brings
// its own line feeds and may break off anywhere.
std::string legacy(const std::string& version, bool binary, const std::string& body) {
  return "# vtk DataFile Version " + version + "\ncase\n" + (binary ? "BINARY\n" : "ASCII\n") + body;
}

std::string big_endian(const std::vector<int32_t>& words) {
  std::string bytes;
  for (int32_t w : words) {
    // Shifting the unsigned value keeps the bit pattern of negative numbers: 258 becomes the bytes
    // 00 00 01 02, and -1 four bytes of ff. The result may hold zero bytes, so its length counts,
    // not a terminator.
    const auto u = static_cast<uint32_t>(w);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((u >> shift) & 0xff));
  }
  return bytes;
}

std::string big_endian(const std::vector<float>& values) {
  std::vector<int32_t> words;
  for (float v : values) {
    int32_t w;
    // Copies the bits, not the value: 1.0f becomes 0x3f800000 and so the bytes 3f 80 00 00, where
    // a conversion would give the integer 1.
    std::memcpy(&w, &v, sizeof w);
    words.push_back(w);
  }
  return big_endian(words);
}

// Both strings go in unescaped, so `piece` must be valid attribute text and `inside` must end its
// own last line.
std::string vtu(const std::string& piece, const std::string& inside) {
  return "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"0.1\">\n<UnstructuredGrid>\n<Piece " +
         piece + ">\n" + inside + "</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
}

}  // namespace vtkfix
