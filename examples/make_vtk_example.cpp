// Writes the VTK examples into the folder given:
//   channel000000.vtk .. channel000002.vtk  three steps of a rectilinear grid
//     of 9 x 5 x 5 points (binary legacy files), a point vector "velocity"
//     and a point scalar "temperature";
//   block.pvd with block_0.vtu, block_1.vtu  two steps of an unstructured
//     grid of 4 x 2 x 2 cubes, the left half hexahedra, the right half cut
//     into two prisms each, with a point vector "velocity" and a cell scalar
//     "pressure".
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataSetWriter.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Reads positions through GetPoint, so the grid needs its coordinates before this call. The flow
// circles the line x = 1, y = 0.5 and speeds up with `step`, while the third component depends on
// z alone: at (2, 0.5, 1) and step 1 the vector is (0, 1, 0.1).
vtkNew<vtkFloatArray> velocity_of(vtkDataSet* data, int step) {
  vtkNew<vtkFloatArray> v;
  v->SetName("velocity");
  v->SetNumberOfComponents(3);
  for (vtkIdType p = 0; p < data->GetNumberOfPoints(); ++p) {
    double x[3];
    data->GetPoint(p, x);
    const float swirl[3] = {float(-(x[1] - 0.5) * step), float((x[0] - 1.0) * step), float(0.1 * x[2])};
    v->InsertNextTypedTuple(swirl);
  }
  return v;
}

bool write_channel(const std::string& dir, int step) {
  vtkNew<vtkRectilinearGrid> grid;
  grid->SetDimensions(9, 5, 5);
  vtkNew<vtkDoubleArray> x, y, z;
  // Runs from 0 to 2 with growing gaps: the first is 0.03125, the last 0.46875. The three arrays
  // must hold as many values as SetDimensions states.
  for (int i = 0; i < 9; ++i) x->InsertNextValue(0.25 * i * i / 8.0);  // finer near the inlet
  for (int j = 0; j < 5; ++j) y->InsertNextValue(0.25 * j);
  for (int k = 0; k < 5; ++k) z->InsertNextValue(0.25 * k);
  grid->SetXCoordinates(x);
  grid->SetYCoordinates(y);
  grid->SetZCoordinates(z);
  // Passes step + 1, as a factor of 0 would leave the first file without any swirl. The grid keeps
  // its own reference to the array, which therefore outlives the temporary.
  grid->GetPointData()->SetVectors(velocity_of(grid, step + 1));
  vtkNew<vtkFloatArray> temperature;
  temperature->SetName("temperature");
  for (vtkIdType p = 0; p < grid->GetNumberOfPoints(); ++p) {
    double at[3];
    grid->GetPoint(p, at);
    // Step 0 is a uniform 300; step 2 starts at 320 at the inlet and decays to about 302.7 at x =
    // 2.
    temperature->InsertNextValue(float(300.0 + 10.0 * step * std::exp(-at[0])));
  }
  grid->GetPointData()->AddArray(temperature);
  char name[64];
  std::snprintf(name, sizeof name, "/channel%06d.vtk", step);
  vtkNew<vtkDataSetWriter> writer;
  writer->SetInputData(grid);
  writer->SetFileName((dir + name).c_str());
  writer->SetFileTypeToBinary();
  return writer->Write() == 1;
}

bool write_block(const std::string& dir, int step) {
  vtkNew<vtkUnstructuredGrid> grid;
  vtkNew<vtkPoints> points;
  // Point number with i running fastest, 5 points along x and 3 along y. It must match the
  // insertion order of the loop below: (1, 1, 1) is 1 + 5 * (1 + 3) = 21.
  auto id = [](int i, int j, int k) { return vtkIdType{i + 5 * (j + 3 * k)}; };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 5; ++i) points->InsertNextPoint(0.5 * i, 0.5 * j, 0.5 * k);
  grid->SetPoints(points);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) {
        // VTK's hexahedron order: around the lower face, then the upper face from the same corner.
        // The first cube gives 0, 1, 6, 5, 15, 16, 21, 20.
        const vtkIdType c[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),
                                id(i, j + 1, k),     id(i, j, k + 1),         id(i + 1, j, k + 1),
                                id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        if (i < 2) {
          grid->InsertNextCell(VTK_HEXAHEDRON, 8, c);
        } else {
          // Both prisms share the upright face through c[0], c[2], c[6] and c[4]. Each lists its
          // lower triangle, then the upper one in the same order, as VTK_WEDGE expects.
          const vtkIdType a[6] = {c[0], c[1], c[2], c[4], c[5], c[6]};
          const vtkIdType b[6] = {c[0], c[2], c[3], c[4], c[6], c[7]};
          grid->InsertNextCell(VTK_WEDGE, 6, a);
          grid->InsertNextCell(VTK_WEDGE, 6, b);
        }
      }
  grid->GetPointData()->SetVectors(velocity_of(grid, step + 1));
  vtkNew<vtkFloatArray> pressure;
  pressure->SetName("pressure");
  // Needs all cells in place, since the value follows the cell number. Each row along x adds 2
  // hexahedra and 4 prisms, so the 4 rows give 24 cells and step 0 runs from 100 to 123.
  for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) pressure->InsertNextValue(float(100 + c + 10 * step));
  grid->GetCellData()->SetScalars(pressure);
  vtkNew<vtkXMLUnstructuredGridWriter> writer;
  writer->SetInputData(grid);
  writer->SetFileName((dir + "/block_" + std::to_string(step) + ".vtu").c_str());
  return writer->Write() == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int step = 0; step < 3; ++step) {
    if (!write_channel(dir, step)) return 1;
  }
  std::ofstream pvd(dir + "/block.pvd");
  pvd << "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n  <Collection>\n";
  for (int step = 0; step < 2; ++step) {
    if (!write_block(dir, step)) return 1;
    // The file name is relative, so the .vtu files have to stay beside block.pvd.
    pvd << "    <DataSet timestep=\"" << step << "\" file=\"block_" << step << ".vtu\"/>\n";
  }
  pvd << "  </Collection>\n</VTKFile>\n";
  pvd.close();
  // Tested after close(), so that a failed open, write or final flush all show up here.
  if (!pvd) return 1;
  std::printf("wrote channel000000.vtk .. channel000002.vtk and block.pvd (block_0.vtu, block_1.vtu) in %s\n",
              dir.c_str());
  return 0;
}
