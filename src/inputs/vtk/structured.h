#pragma once
// VTK input: the opening read that tells structured from unstructured data
// sets before the conversion runs, and the structured kinds.
#include <memory>

#include "inputs/reader.h"
#include "config/filter_param.h"

// Reads the file of start_step, logs "param->datasettype: %d\n" and sets
// datasettype and struct_grid (1 for structured points, rectilinear and
// structured grids, 0 for polygonal data and unstructured grids). 0, or 1
// after the message in the error file: the run stops.
int vtk_open_read(FilterParam& param);

// VTK structured points, rectilinear grids and structured grids, converted
// as structured grids of hexahedra, or of quadrilaterals when one axis has
// a single layer of points.
std::unique_ptr<InputReader> make_vtk_structured_reader();
