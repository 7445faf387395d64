#pragma once
// Small VTK data sets for the tests, written by VTK's own writers in every
// form the input takes: legacy ASCII and binary in the 5.1 layout (offsets
// and connectivity) and the 4.2 layout (cell lists), and the XML formats.
#include <vtkDataSet.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vtkfix {

enum class Form { Ascii51, Binary51, Ascii42, Binary42, Xml };
inline constexpr Form kLegacyForms[] = {Form::Ascii51, Form::Binary51, Form::Ascii42, Form::Binary42};
const char* form_name(Form form);
// File name extension of the form for a data set of this kind: vtk, or the
// XML extension (vtu, vtp, vts, vtr, vti).
std::string extension(vtkDataSet* data, Form form);
// Writes `data` to `path`; false when VTK failed.
bool write(vtkDataSet* data, const std::string& path, Form form);

// Values on the points and cells: for every point p a scalar "temp" of
// 10 * p + scale and a vector "vel" (p, -p, scale); for every cell c a scalar
// "press" of 100 * c + scale. The scalar and the vector are the active
// attributes, so that legacy files keep the order of the XML files.
void add_values(vtkDataSet* data, float scale);

// Beside them, an attribute array of every kind the legacy form writes in a
// block of its own (normals, texture coordinates, tensors, global ids, colour
// scalars with a lookup table) and field arrays of other types, a string
// array among them.
void add_every_attribute(vtkDataSet* data);

// Unstructured grids: cells of the given VTK types over `points`.
struct Cell {
  int type;
  std::vector<vtkIdType> points;
};
vtkSmartPointer<vtkUnstructuredGrid> grid(const std::vector<std::array<double, 3>>& points,
                                          const std::vector<Cell>& cells);
// Two tetrahedra that share the face (1, 2, 3): 5 points.
vtkSmartPointer<vtkUnstructuredGrid> tetra_pair();
// A hexahedron on the unit cube and a wedge on its face x = 1: 12 points.
vtkSmartPointer<vtkUnstructuredGrid> hexa_wedge();
// nx x ny x nz points of structured points (origin (1, 2, 3), spacing
// (0.5, 0.25, 2)), a rectilinear grid of the same points, and a structured
// grid whose points are those of the rectilinear grid, sheared in x by y.
// With `on_indices` every point lies on its indices (origin 0, spacing 1,
// no shear).
vtkSmartPointer<vtkDataSet> structured_points(int nx, int ny, int nz, bool on_indices = false);
vtkSmartPointer<vtkDataSet> rectilinear_grid(int nx, int ny, int nz, bool on_indices = false);
vtkSmartPointer<vtkDataSet> structured_grid(int nx, int ny, int nz, bool on_indices = false);
// Two triangles sharing an edge, as polygonal data.
vtkSmartPointer<vtkDataSet> triangle_pair();

// Broken files of a few bytes, as no VTK writer makes them.
// A legacy file: the header of `version` ("3.0", "5.1"), ASCII or BINARY,
// then `body`.
std::string legacy(const std::string& version, bool binary, const std::string& body);
// Big-endian 32-bit integers and floats, as the binary legacy form holds them.
std::string big_endian(const std::vector<int32_t>& words);
std::string big_endian(const std::vector<float>& values);
// An unstructured grid of the XML form with one piece of the attributes
// `piece` ('NumberOfPoints="3" NumberOfCells="1"') holding `inside`.
std::string vtu(const std::string& piece, const std::string& inside = "");

}  // namespace vtkfix
