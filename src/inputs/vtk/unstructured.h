#pragma once
#include "inputs/family.h"

// VTK polygonal data and unstructured grids, converted as UCD elements of
// one type per pass.
const InputFamily* vtk_unstructured_family();
