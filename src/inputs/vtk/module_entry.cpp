// The entry point by which the program finds the VTK input of this module.
#include "inputs/vtk/structured.h"
#include "inputs/vtk_module.h"

extern "C" __attribute__((visibility("default"))) const VtkModule* quor_vtk_module() {
  static constexpr VtkModule kModule = {vtk_open_read};
  return &kModule;
}
