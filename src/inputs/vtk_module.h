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

// What the module offers the program: the VTK opening read, which makes the
// reader of the run (inputs/vtk/structured.h).
struct VtkModule {
  std::unique_ptr<InputReader> (*open_read)(const FilterParam& param);
};

// The module's one entry point, looked up by this name.
inline constexpr const char* kVtkModuleEntry = "quor_vtk_module";
inline constexpr const char* kVtkModuleFile = "libquor_vtk.so";

// The VTK opening read through the module: the reader of the run, or
// nullptr after the message in the error file, also when the module can not
// be loaded.
std::unique_ptr<InputReader> vtk_input_open_read(const FilterParam& param);
