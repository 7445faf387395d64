#pragma once
#include <memory>

#include "inputs/reader.h"

// VTK polygonal data and unstructured grids, converted as UCD elements of
// one type per pass.
std::unique_ptr<InputReader> make_vtk_unstructured_reader();
