// The entry point by which the program finds the VTK input of this module.
#include "inputs/vtk/structured.h"
#include "inputs/vtk/unstructured.h"
#include "inputs/vtk/exceptions.h"
#include "inputs/vtk_module.h"

extern "C" __attribute__((visibility("default"))) const VtkModule* quor_vtk_module() {
  static constexpr VtkModule kModule = {VtkCaught<vtk_open_read, 1>::call, make_vtk_unstructured_reader,
                                        make_vtk_structured_reader};
  return &kModule;
}
