#pragma once
#include <memory>

#include "inputs/reader.h"
#include "inputs/vtk/reader.h"

// VTK polygonal data and unstructured grids, converted as UCD elements of
// one type per pass, read through `input` (which the opening read used).
std::unique_ptr<InputReader> make_vtk_unstructured_reader(VtkInput input);
