/*
 * Turns the point and cell arrays of a VTK data set into rows of float node values and per-step
 * ranges. A layout is taken from the first data set and sizes the component tables; each later
 * data set is compared with it, because the kinds are addressed by position from then on. Filling
 * a step checks the state arrays first, averages the cell arrays onto the points, writes one row
 * per node and ends with the ranges. The component tables must therefore be set before a step is
 * filled or its ranges are taken. Averages are kept between calls for as long as the same read of
 * a data set is in use.
 */
#include "inputs/vtk/values.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStructuredGrid.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "inputs/vtk/cells.h"
#include "inputs/vtk/reader.h"
#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"

namespace {

// An array without a name and one with an empty name both give the same text, so the two compare
// as equal names in vtk_layout_difference.
const char* array_name(vtkAbstractArray* array) {
  const char* name = array ? array->GetName() : nullptr;
  return name && *name ? name : "(unnamed)";
}

// Appends to `layout`, so the order of the calls fixes the order of the kinds in every node's row.
void add_kinds(vtkFieldData* data, bool cell, int64_t expected, bool log_left_out, VtkLayout& layout) {
  const char* where = cell ? "cell" : "point";
  const char* per = cell ? "cells" : "points";
  for (int i = 0; i < data->GetNumberOfArrays(); ++i) {
    // GetArray gives nullptr for an array that is not numeric, such as one of strings. The log
    // line then takes its name through GetAbstractArray and reports 0 tuples.
    vtkDataArray* array = data->GetArray(i);
    if (!array || array->GetNumberOfTuples() != expected) {
      if (log_left_out) {
        filter_log(kLogFile, "|||| %s array %s is left out: %lld tuples for %lld %s.\n", where,
                   array_name(data->GetAbstractArray(i)),
                   static_cast<long long>(array ? array->GetNumberOfTuples() : 0),
                   static_cast<long long>(expected), per);
      }
      continue;
    }
    // The index kept is the position among all arrays of this data, left-out ones included, since
    // kind_array fetches by it. If array 0 is left out, the first kind has index 1.
    layout.arrays.push_back({cell, i, array->GetNumberOfComponents(), array_name(array)});
    layout.nkinds += array->GetNumberOfComponents();
  }
}

vtkDataArray* kind_array(vtkDataSet* data, const VtkArrayKind& kind) {
  vtkFieldData* fields = kind.cell ? static_cast<vtkFieldData*>(data->GetCellData())
                                   : static_cast<vtkFieldData*>(data->GetPointData());
  return fields->GetArray(kind.index);
}

// Fixed width without a terminating null: a longer text is cut at the width, a shorter one is
// filled up with blanks, and an empty one gives blanks only.
ComponentName padded_name(const std::string& text) {
  ComponentName name;
  name.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}

// Component q of tuple t, straight from the memory of float and double
// arrays (what readers make), through VTK's accessor for the others.
struct ComponentReader {
  // The pointers are borrowed from the array, so a reader may not outlive it. At most one of them
  // is set; with neither, each value goes through GetComponent.
  explicit ComponentReader(vtkDataArray* a)
      : array(a), ncomp(a->GetNumberOfComponents()) {
    if (auto* f = vtkFloatArray::FastDownCast(a)) floats = f->GetPointer(0);
    if (auto* d = vtkDoubleArray::FastDownCast(a)) doubles = d->GetPointer(0);
  }
  bool raw() const { return floats || doubles; }
  double operator()(int64_t t, int q) const {
    // The components of a tuple lie side by side: component 1 of tuple 4 in an array of 3
    // components is element 4 * 3 + 1 = 13.
    if (floats) return floats[t * ncomp + q];
    if (doubles) return doubles[t * ncomp + q];
    return array->GetComponent(t, q);
  }
  vtkDataArray* array;
  int64_t ncomp;
  const float* floats = nullptr;
  const double* doubles = nullptr;
};

// body(i) for i = 0 .. n-1, by the thread team when `shared` (the array
// accessor is safe to share), else on this thread: VTK's accessors of some
// array types (bit arrays) keep a tuple buffer of their own.
template <typename Body>
void each_item(int64_t n, bool shared, Body&& body) {
  if (shared) {
    parallel_for(n, body);
    return;
  }
  for (int64_t i = 0; i < n; ++i) body(i);
}

// Cells of the structured data sets, numbered as VTK numbers them: an axis
// of one point has one layer of cells.

// Per point the sums of a cell array's components over the cells that use
// the point, and their number.
struct PointSums {
  // Both arrays are only added to while summing, so they must start at zero.
  std::vector<double> sums;  // npoints * Q
  std::vector<int32_t> cells;
};

// Goes from each point to the cells around it, at most 8, instead of from cells to points. A
// point's sum is then written by one call of sum_point only, and the threads need no locks.
void sum_structured(const int dims[3], const ComponentReader& value, PointSums& out) {
  // Cells per axis: 4 x 3 x 1 points give 3 x 2 x 1 cells. Without the lower bound of 1, a flat
  // grid would have no cells at all.
  const int64_t cd[3] = {std::max(dims[0] - 1, 1), std::max(dims[1] - 1, 1), std::max(dims[2] - 1, 1)};
  const int64_t nx = dims[0], ny = dims[1];
  const int q_count = static_cast<int>(value.ncomp);
  const auto sum_point = [&](int64_t p) {
    const int64_t idx[3] = {p % nx, (p / nx) % ny, p / (nx * ny)};
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      // Along an axis a point touches the cells before and after it, cut off at the borders. In
      // the 4 x 3 x 1 grid, point 5 is (1, 1, 0) and takes i 0..1, j 0..1, k 0..0, which are cells
      // 0, 1, 3 and 4. Point 3 is (3, 0, 0) and takes cell 2 alone.
      lo[a] = std::max<int64_t>(idx[a] - 1, 0);
      hi[a] = std::min<int64_t>(idx[a], cd[a] - 1);
    }
    double* sum = out.sums.data() + p * q_count;
    int32_t n = 0;
    for (int64_t k = lo[2]; k <= hi[2]; ++k)
      for (int64_t j = lo[1]; j <= hi[1]; ++j)
        for (int64_t i = lo[0]; i <= hi[0]; ++i) {
          const int64_t c = i + cd[0] * (j + cd[1] * k);
          for (int q = 0; q < q_count; ++q) sum[q] += value(c, q);
          ++n;
        }
    out.cells[static_cast<size_t>(p)] = n;
  };
  // The first factor is widened before multiplying, so the point count is formed in 64 bits.
  each_item(int64_t{dims[0]} * dims[1] * dims[2], value.raw(), sum_point);
}

// Every thread of the team owns a range of points and walks all cells in
// ascending order, adding what they give its own points: each point's sum is
// taken in the order of one walk over the cells, however many threads share
// the work (reordered additions would change the rounding). A grid of few
// cells, or values VTK must convert one by one, is walked once.
void sum_unstructured(vtkDataSet* data, const ComponentReader& value, PointSums& out) {
  const int q_count = static_cast<int>(value.ncomp);
  const auto npoints = static_cast<int64_t>(out.cells.size());
  const int threads = value.raw() ? vtk_cell_ranges(data) : 1;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    // The team may be smaller than the number of threads asked for, so the ranges are cut by its
    // real size and still cover every point. 10 points on 3 threads give 0..2, 3..5 and 6..9.
    const int t = omp_get_thread_num(), team = omp_get_num_threads();
    const int64_t first = npoints * t / team, last = npoints * (t + 1) / team;
    for_each_vtk_cell(data, [&](vtkIdType c, int, vtkIdType npts, const vtkIdType* pts) {
      for (vtkIdType i = 0; i < npts; ++i) {
        // This test keeps the threads apart: a point's sum and cell count are touched only by the
        // thread whose range holds it.
        if (pts[i] < first || pts[i] >= last) continue;
        double* sum = out.sums.data() + pts[i] * q_count;
        for (int q = 0; q < q_count; ++q) sum[q] += value(c, q);
        // Counted per reference: a cell that lists a point twice adds its value twice and counts
        // twice, so the divisor matches the sum.
        ++out.cells[static_cast<size_t>(pts[i])];
      }
      return true;
    });
  }
}

// Per point the mean of a cell array over the cells that use it; 0 for a
// point that no cell uses, counted in `unused`.
bool point_means(vtkDataSet* data, vtkDataArray* array, std::vector<double>& means, int64_t& unused) {
  const int64_t npoints = data->GetNumberOfPoints();
  const ComponentReader value(array);
  PointSums acc;
  if (!allocate_array(acc.sums, npoints * value.ncomp, "cell value means") ||
      !allocate_array(acc.cells, npoints, "cell value means")) {
    return false;
  }
  // The three structured kinds find their cells by arithmetic on the dimensions; the others need a
  // walk over the cell lists.
  int dims[3];
  if (vtk_structured_dimensions(data, dims)) sum_structured(dims, value, acc);
  else sum_unstructured(data, value, acc);
  unused = 0;
  for (int64_t p = 0; p < npoints; ++p) {
    const int32_t n = acc.cells[static_cast<size_t>(p)];
    if (n == 0) ++unused;
    for (int64_t q = 0; q < value.ncomp; ++q) {
      // The sums become means in place, and the swap below hands over the buffer without a copy.
      // The test for n == 0 avoids 0 / 0, which would put NaN into the node values.
      double& m = acc.sums[static_cast<size_t>(p * value.ncomp + q)];
      m = n == 0 ? 0.0 : m / n;
    }
  }
  means.swap(acc.sums);
  return true;
}

}  // namespace

bool VtkPointMeans::of(vtkDataSet* data, uint64_t read, vtkDataArray* array, std::vector<double>& means,
                       int64_t& unused) {
  // Must come before the search: the entries are matched by array address, and an array of a newly
  // read data set may lie where one of a freed data set was. It also keeps the memory to the
  // arrays of one read.
  std::erase_if(kept_, [read](const Kept& k) { return k.read != read; });
  for (const Kept& k : kept_) {
    if (k.array == array) {
      // The caller gets a copy, as the kept means must survive for the next pass. `unused` is
      // restored with them, so a hit reports the same count as the first computation.
      means = k.means;
      unused = k.unused;
      return true;
    }
  }
  if (!point_means(data, array, means, unused)) return false;
  kept_.push_back(Kept{read, array, means, unused});
  return true;
}

// `dims` is left untouched when the result is false, so the caller has to set it in that case.
bool vtk_structured_dimensions(vtkDataSet* data, int dims[3]) {
  if (auto* image = vtkImageData::SafeDownCast(data)) image->GetDimensions(dims);
  else if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) rect->GetDimensions(dims);
  else if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) grid->GetDimensions(dims);
  else return false;
  return true;
}

VtkLayout vtk_layout(vtkDataSet* data, bool log_left_out) {
  VtkLayout layout;
  layout.type = vtk_data_set_type(data);
  layout.npoints = data->GetNumberOfPoints();
  layout.ncells = data->GetNumberOfCells();
  // Zeros stand for "no dimensions", so two unstructured layouts compare equal here and are told
  // apart by their point and cell counts.
  if (!vtk_structured_dimensions(data, layout.dims)) std::fill_n(layout.dims, 3, 0);
  add_kinds(data->GetPointData(), false, layout.npoints, log_left_out, layout);
  add_kinds(data->GetCellData(), true, layout.ncells, log_left_out, layout);
  return layout;
}

namespace {

// "the point array temp (array 2 of the point data) of 1 component"
std::string array_text(const VtkArrayKind& kind) {
  const char* where = kind.cell ? "cell" : "point";
  return std::string("the ") + where + " array " + kind.name + " (array " + std::to_string(kind.index + 1) +
         " of the " + where + " data) of " + std::to_string(kind.components) +
         (kind.components == 1 ? " component" : " components");
}

}  // namespace

// Reports the first difference only, going from the coarse properties to the single arrays.
std::string vtk_layout_difference(const VtkLayout& first, const VtkLayout& step) {
  char text[256];
  if (first.type != step.type) {
    std::snprintf(text, sizeof text, "a data set of type %d, not %d as the first step", step.type, first.type);
    return text;
  }
  if (!std::equal(first.dims, first.dims + 3, step.dims)) {
    std::snprintf(text, sizeof text, "%d x %d x %d points, not %d x %d x %d as the first step",
                  step.dims[0], step.dims[1], step.dims[2], first.dims[0], first.dims[1], first.dims[2]);
    return text;
  }
  if (first.npoints != step.npoints || first.ncells != step.ncells) {
    std::snprintf(text, sizeof text, "%lld points and %lld cells, not %lld and %lld as the first step",
                  static_cast<long long>(step.npoints), static_cast<long long>(step.ncells),
                  static_cast<long long>(first.npoints), static_cast<long long>(first.ncells));
    return text;
  }
  // Equal array counts are also what lets the loop below index both lists with the same i.
  if (first.arrays.size() != step.arrays.size() || first.nkinds != step.nkinds) {
    std::snprintf(text, sizeof text, "%zu value arrays of %d components, not %zu of %d as the first step",
                  step.arrays.size(), step.nkinds, first.arrays.size(), first.nkinds);
    return text;
  }
  // As many kinds in other arrays: the values would go to the first step's
  // components, under their names.
  for (size_t i = 0; i < first.arrays.size(); ++i) {
    const VtkArrayKind &a = first.arrays[i], &b = step.arrays[i];
    // If the first step has temp (1 component) and vel (3), and a later one vel and then temp,
    // both have 2 arrays of 4 components and only this comparison notices. The index counts too: a
    // step with an extra left-out array in front is refused even though its names agree.
    if (a.cell == b.cell && a.index == b.index && a.components == b.components && a.name == b.name) continue;
    return "value array " + std::to_string(i + 1) + " is " + array_text(b) + ", not " + array_text(a) +
           " as in the first step";
  }
  return {};
}

// The layout is taken without logging, so left-out arrays are not named again for every step.
bool vtk_step_fits(const VtkLayout& first, vtkDataSet* data, const std::string& path) {
  const std::string why = vtk_layout_difference(first, vtk_layout(data, false));
  if (why.empty()) return true;
  filter_log(kErrorFile, "%s: %s.\n", path.c_str(), why.c_str());
  return false;
}

bool vtk_set_components(ConversionState& st, const VtkLayout& layout) {
  const auto ncomponents = static_cast<int32_t>(layout.arrays.size());
  // Cell arrays count as node components as well, because their values reach the nodes as means;
  // the element counts are therefore 0.
  st.components.m_ncomponents = st.components.m_nnodecomponents = ncomponents;
  st.components.m_nkinds = st.components.m_nnodekinds = layout.nkinds;
  st.components.m_nelemcomponents = st.components.m_nelemkinds = 0;
  // Names, units and vector lengths are per array, the null tables per kind: temp (1) and vel (3)
  // make 2 entries in the former and 4 in the latter.
  if (!allocate_array(st.components.m_pname, ncomponents, "m_pname") ||
      !allocate_array(st.components.m_punit, ncomponents, "m_punit") ||
      !allocate_array(st.components.m_veclen, ncomponents, "m_veclen") ||
      !allocate_array(st.components.m_nullflag, layout.nkinds, "nulldatas") ||
      !allocate_array(st.components.m_nulldata, layout.nkinds, "nulldatas")) {
    return false;
  }
  for (int32_t c = 0; c < ncomponents; ++c) {
    const VtkArrayKind& kind = layout.arrays[static_cast<size_t>(c)];
    st.components.m_pname[static_cast<size_t>(c)] = padded_name(kind.name);
    st.components.m_punit[static_cast<size_t>(c)] = padded_name("");
    st.components.m_veclen[static_cast<size_t>(c)] = kind.components;
  }
  return true;
}

namespace {

// Guards the unchecked writes of its callers. `with_values` is false when only ranges are written,
// and the size of m_values is then not looked at.
bool step_slots_fit(const ConversionState& st, const FilterParam& param, int step, const VtkLayout& layout,
                    bool with_values) {
  const int64_t nnodes = st.mesh.m_nnodes, nkinds = st.components.m_nkinds;
  // With start_step 5 and 4 kinds, step 7 begins at slot 8, and the range arrays need at least 12
  // entries. A step before start_step gives a negative slot and is refused.
  const int64_t slot = int64_t{step - param.start_step} * nkinds;
  if ((with_values && static_cast<int64_t>(st.step.m_values.size()) < nnodes * nkinds) || nkinds != layout.nkinds ||
      slot < 0 || static_cast<int64_t>(st.ranges.m_value_min.size()) < slot + nkinds ||
      static_cast<int64_t>(st.ranges.m_value_max.size()) < slot + nkinds) {
    filter_log(kErrorFile, "the step arrays do not hold %lld nodes of %lld kinds.\n",
               static_cast<long long>(nnodes), static_cast<long long>(nkinds));
    return false;
  }
  return true;
}

// Where the values of one array come from: its tuples, or for a cell array
// the means of its cells at every point.
struct ValueSource {
  // `tuple` is built for cell arrays too but read only for point arrays, whose `means` stay empty.
  bool cell;
  int components;
  ComponentReader tuple;
  std::vector<double> means;
};

}  // namespace

bool vtk_set_ranges(ConversionState& st, const FilterParam& param, int step, vtkDataSet* data,
                    const VtkLayout& layout) {
  if (!step_slots_fit(st, param, step, layout, false)) return false;
  const int64_t slot = int64_t{step - param.start_step} * st.components.m_nkinds;
  int64_t offset = 0;
  for (const VtkArrayKind& kind : layout.arrays) {
    vtkDataArray* array = kind_array(data, kind);
    for (int q = 0; q < kind.components; ++q) {
      double range[2];
      // The range is taken over the whole array, not over the nodes written: it covers points of
      // every element type, and for a cell array the cell values themselves. Cells of 0 and 10
      // around one point give the range 0..10 though the node value is 5.
      array->GetRange(range, q);
      st.ranges.m_value_min[static_cast<size_t>(slot + offset + q)] = static_cast<float>(range[0]);
      st.ranges.m_value_max[static_cast<size_t>(slot + offset + q)] = static_cast<float>(range[1]);
    }
    // Advances in layout order, as the rows of m_values do, so kind n of a row has its range at
    // slot + n.
    offset += kind.components;
  }
  return true;
}

bool vtk_fill_values(ConversionState& st, const FilterParam& param, int step, vtkDataSet* data, uint64_t read,
                     const VtkLayout& layout, const VtkNodeWalk* walk, VtkPointMeans& point_means) {
  if (!step_slots_fit(st, param, step, layout, true)) return false;
  std::vector<ValueSource> sources;
  // One point array that needs VTK's accessor puts the whole walk on a single thread. Cell arrays
  // never do, since their means are already in plain memory.
  bool shared = true;
  int64_t unused = 0;
  for (const VtkArrayKind& kind : layout.arrays) {
    vtkDataArray* array = kind_array(data, kind);
    ValueSource source{kind.cell, kind.components, ComponentReader(array), {}};
    // `unused` is overwritten for each cell array, not added up. It depends only on the cells, so
    // each gives the same number.
    if (kind.cell && !point_means.of(data, read, array, source.means, unused)) return false;
    shared = shared && (kind.cell || source.tuple.raw());
    sources.push_back(std::move(source));
  }
  float* values = st.step.m_values.data();
  const int64_t nkinds = st.components.m_nkinds;
  // Node k owns elements k * nkinds up to (k + 1) * nkinds - 1, so calls for different nodes may
  // run at once. With 4 kinds, node 2 fills 8..11, whichever point p it reads.
  const auto node = [&](int64_t k, int64_t p) {
    float* out = values + k * nkinds;
    for (const ValueSource& source : sources) {
      const int q_count = source.components;
      for (int q = 0; q < q_count; ++q) {
        *out++ = static_cast<float>(source.cell ? source.means[static_cast<size_t>(p * q_count + q)]
                                                : source.tuple(p, q));
      }
    }
  };
  if (walk) {
    if (!walk->each(shared, node)) return false;
  } else {
    // Without a walk nodes and points are the same, so m_nnodes may not exceed the number of
    // points of the data set.
    each_item(st.mesh.m_nnodes, shared, [&](int64_t k) { node(k, k); });
  }
  if (unused > 0) {
    filter_log(kLogFile, "|||| %lld points are used by no cell: their cell-data values are 0.\n",
               static_cast<long long>(unused));
  }
  return vtk_set_ranges(st, param, step, data, layout);
}
