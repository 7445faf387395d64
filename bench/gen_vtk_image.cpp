// Writes N x N x N structured points as a binary legacy VTK file for the
// benchmarks: a point scalar "density" and a point vector "velocity"
// (4 kinds, as the UCD meshes of the benchmarks carry).
//
//   gen_vtk_image N FILE
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkStructuredPointsWriter.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int n = argc == 3 ? std::atoi(argv[1]) : 0;
  if (n < 2) {
    std::fprintf(stderr, "usage: %s N FILE   (N >= 2 points per axis)\n", argv[0]);
    return 2;
  }
  vtkNew<vtkImageData> image;
  image->SetDimensions(n, n, n);
  image->SetSpacing(1.0 / (n - 1), 1.0 / (n - 1), 1.0 / (n - 1));
  const vtkIdType points = image->GetNumberOfPoints();
  vtkNew<vtkFloatArray> density, velocity;
  density->SetName("density");
  density->SetNumberOfTuples(points);
  velocity->SetName("velocity");
  velocity->SetNumberOfComponents(3);
  velocity->SetNumberOfTuples(points);
  float* d = density->GetPointer(0);
  float* v = velocity->GetPointer(0);
#pragma omp parallel for schedule(static)
  for (vtkIdType p = 0; p < points; ++p) {
    const float x = float(p % n) / n, y = float((p / n) % n) / n, z = float(p / (vtkIdType{n} * n)) / n;
    d[p] = std::sin(6.0f * x) * std::cos(4.0f * y) + z;
    v[3 * p] = y - 0.5f;
    v[3 * p + 1] = 0.5f - x;
    v[3 * p + 2] = 0.1f * z;
  }
  image->GetPointData()->SetScalars(density);
  image->GetPointData()->SetVectors(velocity);
  vtkNew<vtkStructuredPointsWriter> writer;
  writer->SetInputData(image);
  writer->SetFileName(argv[2]);
  writer->SetFileTypeToBinary();
  if (writer->Write() != 1) {
    std::fprintf(stderr, "gen_vtk_image: VTK could not write %s\n", argv[2]);
    return 1;
  }
  std::printf("gen_vtk_image: %d^3 points in %s\n", n, argv[2]);
  return 0;
}
