#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vtkDataSet.h>

#include "input_family.h"

// VTK polygonal data and unstructured grids, converted as UCD elements of
// one type per pass.
const InputFamily* vtk_unstructured_family();

// The nodes of the pass of UCD type `ucd_type`: every point reference of its
// cells in file order is a node of its own (pixels and voxels reordered),
// node k taking point point_of_node[k]. `expected` nodes are wanted. The
// cells must have been checked (vtk_check_cells). 0, or 255 after the
// message naming `path`.
int vtk_pass_nodes(vtkDataSet* data, int ucd_type, int64_t expected, const std::string& path,
                   std::vector<int32_t>& point_of_node);
