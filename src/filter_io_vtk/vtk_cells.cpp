// Leaves in the state (cell-type scan): m_types, m_element_type,
// m_multi_element; in the parameters mult_element_type.
#include "filter_io_vtk/vtk_cells.h"

#include <bitset>
#include <string>

#include "filter_log.h"

namespace {

// Stands for an empty cell instead of a UCD type. It is not negative, so it passes the failure
// tests on `< 0`, and code that indexes by the result must test for it first.
constexpr int kEmptyUcdType = 100;

// The range is tested before the table is indexed, and an entry with no nodes counts as a type
// without a UCD counterpart.
bool convertible(int vtk_type) {
  return vtk_type >= 1 && vtk_type < static_cast<int>(kVtkToUcd.size()) &&
         kVtkToUcd[static_cast<size_t>(vtk_type)].nodes > 0;
}

void wrong_point_count(const std::string& path, vtkIdType cell, int type, vtkIdType npts, int nodes) {
  filter_log(kErrorFile, "%s: cell %lld (VTK type %d) has %lld points, not %d.\n", path.c_str(),
             static_cast<long long>(cell), type, static_cast<long long>(npts), nodes);
}

void point_outside(const std::string& path, vtkIdType cell, vtkIdType point, vtkIdType npoints) {
  filter_log(kErrorFile, "%s: cell %lld refers to point %lld, outside the %lld points.\n",
             path.c_str(), static_cast<long long>(cell), static_cast<long long>(point),
             static_cast<long long>(npoints));
}

}  // namespace

int vtk_cell_to_ucd(int vtk_type) {
  if (vtk_type == VTK_EMPTY_CELL) return kEmptyUcdType;
  if (convertible(vtk_type)) return kVtkToUcd[static_cast<size_t>(vtk_type)].ucd_type;
  filter_log(kErrorFile,
             "This version of QUOR filter can not convert VTK cell type %d to UCD element type\n",
             vtk_type);
  filter_log(kErrorFile, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", "UCD TYPE NOT FOUND",
             74, "filter_io_vtk\\filter_io_vtk");
  return -1;
}

namespace {

// The UCD type of a cell whose point count fits its type and whose points
// lie in the data set; -1 after the message.
int checked_cell(const std::string& path, vtkIdType c, int type, vtkIdType npts,
                 const vtkIdType* pts, vtkIdType npoints) {
  // The type is settled first because the table lookup below is valid only for a type that
  // convertible accepted. An empty cell returns here without its points being looked at.
  const int ucd = vtk_cell_to_ucd(type);
  if (ucd < 0 || ucd == kEmptyUcdType) return ucd;
  const int32_t nodes = kVtkToUcd[static_cast<size_t>(type)].nodes;
  if (npts != nodes) {
    wrong_point_count(path, c, type, npts, nodes);
    return -1;
  }
  // With 8 points in the data set the ids 0 to 7 pass, while -1 and 8 are reported.
  for (vtkIdType i = 0; i < npts; ++i) {
    if (pts[i] < 0 || pts[i] >= npoints) {
      point_outside(path, c, pts[i], npoints);
      return -1;
    }
  }
  return ucd;
}

}  // namespace

int vtk_check_cells(vtkDataSet* data, const std::string& path) {
  const vtkIdType npoints = data->GetNumberOfPoints();
  // The marker of an empty cell is above 0, so empty cells pass this check.
  const bool ok = for_each_vtk_cell(data, [&](vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
    return checked_cell(path, c, type, npts, pts, npoints) >= 0;
  });
  return ok ? 0 : 255;
}

int vtk_cell_type_scan(ConversionState& st, FilterParam& param, vtkDataSet* data) {
  st.m_types.fill(0);
  // Indexed by VTK type, whereas m_types is indexed by UCD type, so two VTK types sharing one UCD
  // type still count as two.
  std::bitset<VTK_NUMBER_OF_CELL_TYPES> seen;
  int64_t empty = 0;
  const bool ok = for_each_vtk_cell(data, [&](vtkIdType, int type, vtkIdType, const vtkIdType*) {
    const int ucd = vtk_cell_to_ucd(type);
    if (ucd < 0) return false;
    if (ucd == kEmptyUcdType) {
      ++empty;
      return true;
    }
    seen.set(static_cast<size_t>(type));
    ++st.m_types[static_cast<size_t>(ucd)];
    return true;
  });
  if (!ok) return 255;
  if (empty > 0) {
    filter_log(kLogFile, "|||| %lld empty cells (VTK type 0) are skipped.\n", static_cast<long long>(empty));
  }
  st.m_element_type = 0;
  // The highest type present wins: cells of types 2 and 5 leave 5, and no counted cells leave 0.
  for (int t = 0; t < static_cast<int>(st.m_types.size()); ++t) {
    if (st.m_types[static_cast<size_t>(t)] != 0) st.m_element_type = static_cast<int8_t>(t);
  }
  // The two flags are only raised here; with one type they keep what they held before the call.
  if (seen.count() > 1) {
    param.mult_element_type = 1;
    st.m_multi_element = 1;
  }
  return 0;
}
