#pragma once
// Cells of VTK polygonal data and unstructured grids: the walk over them in
// file order, and their UCD element types.
#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDataSet.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/conversion_state.h"
#include "state/element_types.h"
#include "config/filter_param.h"

// visit(cell, vtk_type, npts, pts) for every cell of a polygonal data set or
// an unstructured grid in order, until visit returns false. Returns false
// when a visit did, or when `data` is neither.
namespace vtk_cells_detail {

// The cells [first, last) of a cell array of either storage, read straight
// from its offsets and connectivity; 32-bit ids are widened into a buffer of
// the walk's own, so that walks of separate ranges may run side by side.
template <typename Id, typename Visit>
bool visit_cell_arrays(const Id* offsets, const Id* connectivity, const unsigned char* types,
                       vtkIdType first, vtkIdType last, Visit& visit) {
  std::vector<vtkIdType> wide;
  for (vtkIdType c = first; c < last; ++c) {
    const Id* begin = connectivity + offsets[c];
    const vtkIdType npts = static_cast<vtkIdType>(offsets[c + 1] - offsets[c]);
    const vtkIdType* pts;
    if constexpr (sizeof(Id) == sizeof(vtkIdType)) {
      pts = reinterpret_cast<const vtkIdType*>(begin);
    } else {
      wide.assign(begin, begin + npts);
      pts = wide.data();
    }
    if (!visit(c, int{types[c]}, npts, pts)) return false;
  }
  return true;
}

}  // namespace vtk_cells_detail

// visit(cell, vtk_type, npts, pts) for the cells [first, last) of a
// polygonal data set or an unstructured grid in order, until visit returns
// false. Returns false when a visit did, or when `data` is neither. Walks of
// separate ranges of an unstructured grid may run side by side; those of
// polygonal data may not (VTK reads its cells through one buffer).
template <typename Visit>
bool for_each_vtk_cell_in(vtkDataSet* data, vtkIdType first, vtkIdType last, Visit&& visit) {
  if (auto* grid = vtkUnstructuredGrid::SafeDownCast(data)) {
    if (first >= last) return true;
    const unsigned char* types = grid->GetCellTypesArray()->GetPointer(0);
    vtkCellArray* cells = grid->GetCells();
    if (cells->IsStorage64Bit()) {
      return vtk_cells_detail::visit_cell_arrays(cells->GetOffsetsArray64()->GetPointer(0),
                                                 cells->GetConnectivityArray64()->GetPointer(0), types,
                                                 first, last, visit);
    }
    return vtk_cells_detail::visit_cell_arrays(cells->GetOffsetsArray32()->GetPointer(0),
                                               cells->GetConnectivityArray32()->GetPointer(0), types,
                                               first, last, visit);
  }
  if (auto* poly = vtkPolyData::SafeDownCast(data)) {
    if (poly->NeedToBuildCells()) poly->BuildCells();
    for (vtkIdType c = first; c < last; ++c) {
      vtkIdType npts = 0;
      const vtkIdType* pts = nullptr;
      const int type = poly->GetCellPoints(c, npts, pts);
      if (!visit(c, type, npts, pts)) return false;
    }
    return true;
  }
  return false;
}

// The cells split into ranges for walks side by side: one per thread for an
// unstructured grid of many cells, else one; range r starts at
// vtk_cell_range_begin(data, r, ranges) and ends where r + 1 starts.
int vtk_cell_ranges(vtkDataSet* data);
inline vtkIdType vtk_cell_range_begin(vtkDataSet* data, int r, int ranges) {
  return data->GetNumberOfCells() * r / ranges;
}

// The same for every cell.
template <typename Visit>
bool for_each_vtk_cell(vtkDataSet* data, Visit&& visit) {
  return for_each_vtk_cell_in(data, 0, data->GetNumberOfCells(), visit);
}

// Pixels and voxels number their points row by row; as quadrilaterals and
// hexahedra they go round each face. Position i of the converted cell takes
// point order[i] of the VTK cell.
inline constexpr int kPixelOrder[4] = {0, 1, 3, 2};
inline constexpr int kVoxelOrder[8] = {0, 1, 3, 2, 4, 5, 7, 6};

inline const int* vtk_point_order(int vtk_type) {
  if (vtk_type == VTK_PIXEL) return kPixelOrder;
  if (vtk_type == VTK_VOXEL) return kVoxelOrder;
  return nullptr;  // file order
}

// The UCD element type of VTK cell type `vtk_type`, or -1 after the
// "can not convert" message and the abort line in the error file: cells of
// variable size, the pentagonal prism (15) and types of 16 and above have no
// UCD counterpart. The empty cell (0) gives 100: it has no UCD element.
int vtk_cell_to_ucd(int vtk_type);

// Checks every cell of a polygonal data set or unstructured grid: a type
// that converts, the point count of its type, points of the data set. 0, or
// 255 after the message (naming `path`) in the error file.
int vtk_check_cells(vtkDataSet* data, const std::string& path);

// The UCD type of a cell that vtk_check_cells accepted (100 for the empty
// cell), without any message.
inline int ucd_of_checked_cell(int vtk_type) {
  return vtk_type >= 0 && vtk_type < static_cast<int>(kVtkToUcd.size()) ? kVtkToUcd[static_cast<size_t>(vtk_type)].ucd_type
                                                                        : -1;
}

// Cell-type scan of a polygonal data set or unstructured grid: m_types
// counts the cells of every UCD type (empty cells are skipped with one log
// line), m_element_type := the highest type present, and when more than one
// VTK cell type occurs m_mixed_types and m_multi_element := 1. The cells
// must have been checked (vtk_check_cells). 0, or 255 after the message.
int vtk_cell_type_scan(ConversionState& st, vtkDataSet* data);
