// VTK's own read of a file, the floor of a VTK conversion: the reader the
// conversion uses, with every attribute array, and nothing else.
//
//   vtk_bare_read FILE      prints the seconds taken and the data set's size
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkNew.h>
#include <vtkXMLGenericDataObjectReader.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const auto start = std::chrono::steady_clock::now();
  vtkDataSet* data = nullptr;
  vtkNew<vtkDataSetReader> legacy;
  vtkNew<vtkXMLGenericDataObjectReader> xml;
  if (path.ends_with(".vtk")) {
    legacy->SetFileName(path.c_str());
    legacy->ReadAllVectorsOn();
    legacy->ReadAllScalarsOn();
    legacy->ReadAllFieldsOn();
    legacy->Update();
    data = legacy->GetOutput();
  } else {
    xml->SetFileName(path.c_str());
    xml->Update();
    data = vtkDataSet::SafeDownCast(xml->GetOutputDataObject(0));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!data) {
    std::fprintf(stderr, "vtk_bare_read: no data set in %s\n", path.c_str());
    return 1;
  }
  std::printf("vtk_bare_read: %lld points, %lld cells in %.3f s\n", static_cast<long long>(data->GetNumberOfPoints()),
              static_cast<long long>(data->GetNumberOfCells()), seconds);
  return 0;
}
