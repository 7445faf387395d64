#pragma once
// VTK input lives in a module of its own (libquor_vtk.so beside the
// program), loaded the first time a run reads VTK input: loading the VTK
// libraries takes about ten milliseconds, as long as a small conversion of
// another form takes altogether. The module binds to the program's own
// functions (the log, the state, the allocation helpers), which the program
// exports for it.
#include <memory>

#include "inputs/reader.h"
#include "config/filter_param.h"

// What the module offers the program.
struct VtkModule {
  int (*open_read)(FilterParam& param);
  std::unique_ptr<InputReader> (*unstructured_reader)();
  std::unique_ptr<InputReader> (*structured_reader)();
};

// The module's one entry point, looked up by this name.
inline constexpr const char* kVtkModuleEntry = "quor_vtk_module";
inline constexpr const char* kVtkModuleFile = "libquor_vtk.so";

// The VTK opening read (inputs/vtk/structured.h), through the module: 0, or 1 after
// the message in the error file, also when the module can not be loaded.
int vtk_input_open_read(FilterParam& param);

// The two VTK readers of the module; nullptr when it can not be loaded
// (vtk_input_open_read, which every VTK run calls first, said why).
std::unique_ptr<InputReader> make_vtk_input_unstructured_reader();
std::unique_ptr<InputReader> make_vtk_input_structured_reader();
