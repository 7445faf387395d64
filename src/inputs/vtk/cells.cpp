// Leaves in the state (cell-type scan): m_types, m_element_type,
// m_multi_element and m_mixed_types.
#include "inputs/vtk/cells.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <string>

#include "log/message.h"
#include "core/parallel_policy.h"

namespace {

// Checks the cells of a VTK data set against the table of UCD types, then counts them by type.
// Both passes cut the cells into the same ranges and walk them side by side, each range writing a
// slot of its own, and merge the slots after the loop. The check has to run first: the scan looks
// types up without a message and leaves out of its counts a type it can not place. The 100 of an
// empty cell lies beyond the 16 counters, so it can not be taken for a counted type.
constexpr int kEmptyUcdType = 100;

// The bounds are tested before the table is indexed. Starting at 1 leaves out the empty cell,
// which callers handle on their own, and an entry with 0 nodes counts as having no conversion.
bool convertible(int vtk_type) {
  return vtk_type >= 1 && vtk_type < static_cast<int>(kVtkToUcd.size()) &&
         kVtkToUcd[static_cast<size_t>(vtk_type)].nodes > 0;
}

void wrong_point_count(const std::string& path, vtkIdType cell, int type, vtkIdType npts, int nodes) {
  filter_log(kErrorFile, "%s: cell %lld (VTK type %d) has %lld points, not %d.\n", path.c_str(),
             static_cast<long long>(cell), type, static_cast<long long>(npts), nodes);
}

// The line naming the cell before the lines of vtk_cell_to_ucd.
int unconvertible(const std::string& path, vtkIdType cell, int type) {
  filter_log(kErrorFile, "%s: cell %lld is of VTK type %d, which can not be converted.\n", path.c_str(),
             static_cast<long long>(cell), type);
  // Only types that failed convertible get here, so this call logs its two lines as well and gives
  // the -1 that checked_cell passes on.
  return vtk_cell_to_ucd(type);
}

void point_outside(const std::string& path, vtkIdType cell, vtkIdType point, vtkIdType npoints) {
  filter_log(kErrorFile, "%s: cell %lld refers to point %lld, outside the %lld points.\n",
             path.c_str(), static_cast<long long>(cell), static_cast<long long>(point),
             static_cast<long long>(npoints));
}

}  // namespace

int vtk_cell_ranges(vtkDataSet* data) {
  // The result sizes the callers' slots and sets their thread count. It is at least 1, so
  // vtk_cell_range_begin does not divide by zero.
  const bool many = vtkUnstructuredGrid::SafeDownCast(data) && data->GetNumberOfCells() >= kParallelMinItems;
  return many ? omp_get_max_threads() : 1;
}

int vtk_cell_to_ucd(int vtk_type) {
  if (vtk_type == VTK_EMPTY_CELL) return kEmptyUcdType;
  if (convertible(vtk_type)) return kVtkToUcd[static_cast<size_t>(vtk_type)].ucd_type;
  filter_log(kErrorFile,
             "This version of QUOR filter can not convert VTK cell type %d to UCD element type\n",
             vtk_type);
  // The 74 is a literal argument, so the logged text stays the same when this code moves.
  filter_log(kErrorFile, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", "UCD TYPE NOT FOUND",
             74, "filter_io_vtk\\filter_io_vtk");
  return -1;
}

namespace {

// Whether the points of a cell lie in the data set; the message of the
// first that does not when `report`.
bool points_inside(const std::string& path, vtkIdType c, vtkIdType npts, const vtkIdType* pts, vtkIdType npoints,
                   bool report) {
  for (vtkIdType i = 0; i < npts; ++i) {
    // Ids are signed, so both ends need a test: with 8 points, 0 to 7 pass while -1 and 8 fail. A
    // cell without points passes.
    if (pts[i] < 0 || pts[i] >= npoints) {
      if (report) point_outside(path, c, pts[i], npoints);
      return false;
    }
  }
  return true;
}

// The UCD type of a cell whose point count fits its type and whose points
// lie in the data set; -1 when it does not, after the message when `report`.
// An empty cell has no count to fit, but the box of the cells takes the
// points a broken file gives it.
int checked_cell(const std::string& path, vtkIdType c, int type, vtkIdType npts,
                 const vtkIdType* pts, vtkIdType npoints, bool report) {
  // This must come before the table lookups below, which index by type without a bounds test of
  // their own.
  if (type != VTK_EMPTY_CELL && !convertible(type)) return report ? unconvertible(path, c, type) : -1;
  if (type == VTK_EMPTY_CELL) return points_inside(path, c, npts, pts, npoints, report) ? kEmptyUcdType : -1;
  const int32_t nodes = kVtkToUcd[static_cast<size_t>(type)].nodes;
  // The count is tested before the points, so a cell wrong in both is reported for its count.
  if (npts != nodes) {
    if (report) wrong_point_count(path, c, type, npts, nodes);
    return -1;
  }
  if (!points_inside(path, c, npts, pts, npoints, report)) return -1;
  return kVtkToUcd[static_cast<size_t>(type)].ucd_type;
}

// What a range of cells holds: the cells of every UCD type, the VTK types
// met, the empty cells.
struct TypeCount {
  std::array<int64_t, 16> types{};
  std::bitset<VTK_NUMBER_OF_CELL_TYPES> seen;
  int64_t empty = 0;
};

}  // namespace

int vtk_check_cells(vtkDataSet* data, const std::string& path) {
  const vtkIdType npoints = data->GetNumberOfPoints(), ncells = data->GetNumberOfCells();
  const int ranges = vtk_cell_ranges(data);
  // ncells stands for "no bad cell", as real cells end at ncells - 1.
  std::vector<vtkIdType> first_bad(static_cast<size_t>(ranges), ncells);
#pragma omp parallel for schedule(static) num_threads(ranges) if (ranges > 1)
  for (int r = 0; r < ranges; ++r) {
    for_each_vtk_cell_in(data, vtk_cell_range_begin(data, r, ranges), vtk_cell_range_begin(data, r + 1, ranges),
                         [&](vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
                           // Checked silently, since several ranges may each meet a bad cell and
                           // only the first in file order is to be reported.
                           if (checked_cell(path, c, type, npts, pts, npoints, false) >= 0) return true;
                           first_bad[static_cast<size_t>(r)] = c;
                           return false;
                         });
  }
  // With 10 cells in 3 ranges starting at 0, 3 and 6, bad cells 5 and 8 leave 10, 5 and 8 in the
  // slots, and cell 5 is chosen.
  const vtkIdType bad = *std::min_element(first_bad.begin(), first_bad.end());
  if (bad == ncells) return 0;
  // Walks the one bad cell again, this time with its message.
  for_each_vtk_cell_in(data, bad, bad + 1, [&](vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
    return checked_cell(path, c, type, npts, pts, npoints, true) >= 0;
  });
  return 255;
}

int vtk_cell_type_scan(ConversionState& st, vtkDataSet* data) {
  const int ranges = vtk_cell_ranges(data);
  std::vector<TypeCount> counts(static_cast<size_t>(ranges));
  bool ok = true;
#pragma omp parallel for schedule(static) num_threads(ranges) if (ranges > 1) reduction(&& : ok)
  for (int r = 0; r < ranges; ++r) {
    TypeCount& count = counts[static_cast<size_t>(r)];
    // The walk stands left of the && so that it runs even when ok is already false.
    ok = for_each_vtk_cell_in(data, vtk_cell_range_begin(data, r, ranges), vtk_cell_range_begin(data, r + 1, ranges),
                              [&](vtkIdType, int type, vtkIdType, const vtkIdType*) {
                                const int ucd = ucd_of_checked_cell(type);
                                // Relies on the table's entry for type 0 holding the same 100 as
                                // kEmptyUcdType.
                                if (ucd == kEmptyUcdType) {
                                  ++count.empty;
                                } else if (ucd >= 0 && ucd < 16) {
                                  count.seen.set(static_cast<size_t>(type));
                                  ++count.types[static_cast<size_t>(ucd)];
                                }
                                return true;
                              }) && ok;
  }
  TypeCount all;
  for (const TypeCount& count : counts) {
    for (size_t t = 0; t < all.types.size(); ++t) all.types[t] += count.types[t];
    all.seen |= count.seen;
    all.empty += count.empty;
  }
  for (size_t t = 0; t < all.types.size(); ++t) st.run.m_types[t] = static_cast<int32_t>(all.types[t]);
  const int64_t empty = all.empty;
  const auto& seen = all.seen;
  // The visitor returns true for every cell, so ok is false only for data that is neither a grid
  // nor polygonal. m_types has been written by then.
  if (!ok) return 255;
  if (empty > 0) {
    filter_log(kLogFile, "|||| %lld empty cells (VTK type 0) are skipped.\n", static_cast<long long>(empty));
  }
  st.mesh.m_element_type = 0;
  // Runs upwards so the last hit wins: counts at types 2 and 5 leave 5. Without counted cells the
  // 0 stays.
  for (int t = 0; t < static_cast<int>(st.run.m_types.size()); ++t) {
    if (st.run.m_types[static_cast<size_t>(t)] != 0) st.mesh.m_element_type = static_cast<int8_t>(t);
  }
  // Counts VTK types, not UCD types: pixels beside quadrilaterals are mixed although both become
  // quadrilaterals. Empty cells are not in seen and do not make a mesh mixed. The flags are only
  // set here, never cleared.
  if (seen.count() > 1) {
    st.mesh.m_mixed_types = true;
    st.run.m_multi_element = 1;
  }
  return 0;
}
