#pragma once
// VTK input: the opening read that tells structured from unstructured data
// sets before the conversion runs, and the structured kinds.
#include <memory>

#include "inputs/reader.h"
#include "config/filter_param.h"

// Reads the file of start_step, logs "param->datasettype: %d\n" with its kind
// and makes the reader of the run: that of VTK structured points,
// rectilinear grids and structured grids, converted as structured grids of
// hexahedra (of quadrilaterals when one axis has a single layer of points),
// or that of polygonal data and unstructured grids (inputs/vtk/unstructured.h).
// nullptr after the message in the error file: the run stops.
std::unique_ptr<InputReader> vtk_open_read(const FilterParam& param);
