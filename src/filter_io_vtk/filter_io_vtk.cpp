// Leaves in the parameters: datasettype and struct_grid; the data set of
// start_step stays held by the VTK input for the conversion's first read.
#include "filter_io_vtk/filter_io_vtk.h"

#include <string>

#include "filter_io_vtk/vtk_reader.h"
#include "filter_log.h"

namespace {

constexpr int kFailed = 1;

int unknown_kind(const std::string& path) {
  filter_log(kErrorFile, "Dataset type of ( %s) is unknown \n", path.c_str());
  return kFailed;
}

}  // namespace

int vtk_open_read(FilterParam& param) {
  vtk_forget_data_set();
  std::string path;
  if (vtk_file_name(param, param.start_step, path) != 0) return kFailed;
  const int kind = vtk_file_kind(path);
  // A file VTK can not read gets its line naming the problem here.
  vtkDataSet* data = vtk_read_data_set(path);
  param.datasettype = data && kind != kVtkUnknownType ? vtk_data_set_type(data) : kind;
  filter_log(kLogFile, "param->datasettype: %d\n", param.datasettype);
  if (kind == kVtkUnknownType) {
    vtk_forget_data_set();
    return unknown_kind(path);
  }
  if (!data) return kFailed;
  switch (param.datasettype) {
    case kVtkStructuredPoints:
    case kVtkRectilinearGrid:
    case kVtkStructuredGrid: param.struct_grid = 1; return 0;
    case kVtkPolyData:
    case kVtkUnstructuredGrid: param.struct_grid = 0; return 0;
    default: return unknown_kind(path);
  }
}
