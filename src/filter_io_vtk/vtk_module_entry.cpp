// The entry point by which the program finds the VTK input of this module.
#include "filter_io_vtk/filter_io_vtk.h"
#include "filter_io_vtk/filter_io_vtk_unstructured.h"
#include "filter_io_vtk/vtk_exceptions.h"
#include "vtk_module.h"

extern "C" __attribute__((visibility("default"))) const VtkModule* quor_vtk_module() {
  static constexpr VtkModule kModule = {VtkCaught<vtk_open_read, 1>::call, vtk_unstructured_family,
                                        vtk_structured_family};
  return &kModule;
}
