// Reader of VTK polygonal data and unstructured grids, one UCD element type
// per pass.
//
// Leaves in the state (geometry of the pass): m_types, m_element_type and
// m_multi_element from the cell-type scan of the first pass; the elements of
// the pass type (m_nelements, m_elemcoms, m_connectsize, m_connections
// numbering every point reference as a node of its own, m_elemtypes);
// the nodes (m_nnodes, m_coords, with nodesearch m_ids 1..mesh.m_nnodes); m_min and m_max, the box
// of every cell of the data set; the component tables of vtk_set_components;
// m_mixed_types cleared (the pass holds one type). Per step it fills m_values and the step's ranges.
#include "inputs/vtk/unstructured.h"

#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <limits>

#include "inputs/vtk/cells.h"
#include "inputs/vtk/exceptions.h"
#include "inputs/vtk/reader.h"
#include "inputs/vtk/values.h"
#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"

namespace {

// What the steps of a pass need from its geometry read.
struct PassInput {
  int ucd_type = 0;  // the element type of the pass, chosen before its geometry read
  VtkLayout layout;
  // Data sets by their read's number (0: none): the one whose values
  // m_values holds, the last one whose cells were checked.
  uint64_t values_from = 0;
  uint64_t checked = 0;
  // The box of every cell of the data set read as `bounds_of`: the same
  // for every pass.
  uint64_t bounds_of = 0;
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
};

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr const char* kGeometryError = "vtk_read_unstructured error.\n";

// Point p's coordinates, straight from the memory of float points.
class PointReader {
 public:
  explicit PointReader(vtkDataSet* data) : points_(vtkPointSet::SafeDownCast(data)->GetPoints()) {
    if (points_ && points_->GetDataType() == VTK_FLOAT) floats_ = static_cast<const float*>(points_->GetVoidPointer(0));
  }
  void operator()(int64_t p, double x[3]) const {
    if (!floats_) {
      points_->GetPoint(p, x);
      return;
    }
    for (int a = 0; a < 3; ++a) x[a] = floats_[3 * p + a];
  }

 private:
  vtkPoints* points_;
  const float* floats_ = nullptr;
};

// The box of every cell: of the points that cells use, each range of cells
// on a thread of its own.
void cell_bounds(vtkDataSet* data, float min[3], float max[3]) {
  struct Box {
    double lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  };
  const int ranges = vtk_cell_ranges(data);
  std::vector<Box> boxes(static_cast<size_t>(ranges));
  const PointReader point(data);
#pragma omp parallel for schedule(static) num_threads(ranges) if (ranges > 1)
  for (int r = 0; r < ranges; ++r) {
    Box& box = boxes[static_cast<size_t>(r)];
    for_each_vtk_cell_in(data, vtk_cell_range_begin(data, r, ranges), vtk_cell_range_begin(data, r + 1, ranges),
                         [&](vtkIdType, int, vtkIdType npts, const vtkIdType* pts) {
                           for (vtkIdType i = 0; i < npts; ++i) {
                             double x[3];
                             point(pts[i], x);
                             for (int a = 0; a < 3; ++a) {
                               box.lo[a] = std::min(box.lo[a], x[a]);
                               box.hi[a] = std::max(box.hi[a], x[a]);
                             }
                           }
                           return true;
                         });
  }
  for (int a = 0; a < 3; ++a) {
    double lo = FLT_MAX, hi = -FLT_MAX;
    for (const Box& box : boxes) {
      lo = std::min(lo, box.lo[a]);
      hi = std::max(hi, box.hi[a]);
    }
    min[a] = static_cast<float>(lo);
    max[a] = static_cast<float>(hi);
  }
}

// The nodes of the pass: every point reference of its cells in file order
// (pixels and voxels reordered), `count` of them. The cells are walked in
// ranges, side by side when the walk may be shared: first every range
// counts its references, then fills its part of the nodes.
class PassNodes : public VtkNodeWalk {
 public:
  PassNodes(vtkDataSet* data, int ucd_type, int64_t count, const std::string& path)
      : data_(data), ucd_type_(ucd_type), count_(count), path_(path) {}

  bool each(bool shared, const std::function<void(int64_t, int64_t)>& node) const override {
    const int ranges = shared ? vtk_cell_ranges(data_) : 1;
    std::vector<int64_t> first(static_cast<size_t>(ranges) + 1, 0);
    const auto range_begin = [&](int r) { return vtk_cell_range_begin(data_, r, ranges); };
#pragma omp parallel for schedule(static) num_threads(ranges) if (ranges > 1)
    for (int r = 0; r < ranges; ++r) {
      int64_t refs = 0;
      for_each_vtk_cell_in(data_, range_begin(r), range_begin(r + 1), [&](vtkIdType, int type, vtkIdType npts, const vtkIdType*) {
        if (ucd_of_checked_cell(type) == ucd_type_) refs += npts;
        return true;
      });
      first[static_cast<size_t>(r) + 1] = refs;
    }
    for (int r = 0; r < ranges; ++r) first[static_cast<size_t>(r) + 1] += first[static_cast<size_t>(r)];
    if (first.back() != count_) {
      filter_log(kErrorFile, "%s: the cells of element type %d have %lld point references, not %lld.\n",
                 path_.c_str(), ucd_type_, static_cast<long long>(first.back()), static_cast<long long>(count_));
      return false;
    }
#pragma omp parallel for schedule(static) num_threads(ranges) if (ranges > 1)
    for (int r = 0; r < ranges; ++r) {
      int64_t k = first[static_cast<size_t>(r)];
      for_each_vtk_cell_in(data_, range_begin(r), range_begin(r + 1), [&](vtkIdType, int type, vtkIdType npts, const vtkIdType* pts) {
        if (ucd_of_checked_cell(type) != ucd_type_) return true;
        const int* order = vtk_point_order(type);
        for (vtkIdType i = 0; i < npts; ++i) node(k++, pts[order ? order[i] : i]);
        return true;
      });
    }
    return true;
  }

 private:
  vtkDataSet* data_;
  int ucd_type_;
  int64_t count_;
  const std::string& path_;
};

bool fill_nodes(ConversionState& st, vtkDataSet* data, const PassNodes& nodes, bool nodesearch) {
  const int64_t nnodes = st.mesh.m_nnodes;
  // Node ids are only read when the user asks for the node search.
  if (!allocate_array(st.mesh.m_coords, 3 * nnodes, "m_coords") ||
      (nodesearch && !allocate_array(st.mesh.m_ids, nnodes, "m_ids")) ||
      !allocate_array(st.mesh.m_connections, nnodes, "m_connections") ||
      !allocate_array(st.mesh.m_elemtypes, st.mesh.m_nelements, "m_elemtypes")) {
    return false;
  }
  const PointReader point(data);
  float* coords = st.mesh.m_coords.data();
  const bool ok = nodes.each(true, [&](int64_t k, int64_t p) {
    double x[3];
    point(p, x);
    for (int a = 0; a < 3; ++a) coords[3 * k + a] = static_cast<float>(x[a]);
  });
  if (!ok) return false;
  parallel_for(nnodes, [&](int64_t k) {
    if (nodesearch) st.mesh.m_ids[static_cast<size_t>(k)] = static_cast<int32_t>(k + 1);
    st.mesh.m_connections[static_cast<size_t>(k)] = static_cast<int32_t>(k + 1);
  });
  std::fill(st.mesh.m_elemtypes.begin(), st.mesh.m_elemtypes.end(), st.mesh.m_element_type);
  return true;
}

constexpr InputFamily kVtkUnstructured = {
    .name = "VTK polygonal data or unstructured grid",
    .geometry_error = kGeometryError,
    .step_error = "vtk_read_unstructured_data error.\n",
    .structured = false,
    .steps_leave_nodes = true,  // every step's values come from the data set
    .step_files = true,
};

// VTK runs read their files where they are and write no files of their own
// between the passes: nothing to delete after a step.
class VtkUnstructuredReader : public VtkReader, public TypePasses {
 public:
  explicit VtkUnstructuredReader(VtkInput input) : VtkReader(kVtkUnstructured, std::move(input)) {}

  TypePasses* type_passes() override { return this; }

  // The cell-type scan decides on the passes: one per UCD type when the data
  // set mixes VTK cell types. Every pass reads the same data set, held once.
  int prepare(ConversionState& st, const FilterParam& param) override {
    return vtk_caught(255, [&] {
      std::string path;
      vtkDataSet* data = read_unstructured(param, param.start_step, path);
      if (!data) {
        filter_log(kErrorFile, "%s", kGeometryError);
        return 255;
      }
      if (vtk_cell_type_scan(st, data) != 0) return 255;
      pass_.ucd_type = st.mesh.m_element_type;
      return 0;
    });
  }
  InputReader& select(const FilterParam&, int type, const std::string&) override {
    pass_.ucd_type = type;
    return *this;
  }

 private:
  vtkDataSet* read_unstructured(const FilterParam& param, int step, std::string& path) {
    vtkDataSet* data = input_.read_step_data_set(param, step, path);
    if (!data) return nullptr;
    const int type = vtk_data_set_type(data);
    if (type != kVtkPolyData && type != kVtkUnstructuredGrid) {
      filter_log(kErrorFile, "%s: a data set of type %d, not polygonal data or an unstructured grid.\n",
                 path.c_str(), type);
      return nullptr;
    }
    if (!vtk_counts_fit(data, path)) return nullptr;
    if (input_.serial() != pass_.checked) {
      if (vtk_check_cells(data, path) != 0) return nullptr;
      pass_.checked = input_.serial();
    }
    return data;
  }

  int read_data_set_geometry(ConversionState& st, const FilterParam& param) override {
    filter_log(kLogFile, "||   read vtk unstr data start.\n");
    std::string path;
    vtkDataSet* data = read_unstructured(param, param.start_step, path);
    if (!data) return 255;
    pass_.values_from = 0;
    st.mesh.m_element_type = static_cast<int8_t>(pass_.ucd_type);
    pass_.layout = vtk_layout(data, true);
    if (!vtk_set_components(st, pass_.layout)) return 255;
    if (pass_.bounds_of != input_.serial()) {
      cell_bounds(data, pass_.min, pass_.max);
      pass_.bounds_of = input_.serial();
    }
    std::copy(pass_.min, pass_.min + 3, st.mesh.m_min);
    std::copy(pass_.max, pass_.max + 3, st.mesh.m_max);

    const int32_t nodes = kUcdNodeCount[static_cast<size_t>(pass_.ucd_type)];
    const int64_t nelements = st.run.m_types[static_cast<size_t>(pass_.ucd_type)];
    const int64_t nnodes = nelements * nodes;
    if (nnodes > kMaxCount) {
      filter_log(kErrorFile, "%s: the %lld cells of element type %d have %lld point references, more than a conversion can number.\n",
                 path.c_str(), static_cast<long long>(nelements), pass_.ucd_type,
                 static_cast<long long>(nnodes));
      return 255;
    }
    st.mesh.m_nelements = static_cast<int32_t>(nelements);
    st.mesh.m_elemcoms = nodes;
    st.mesh.m_nnodes = st.mesh.m_connectsize = static_cast<int32_t>(nnodes);
    st.mesh.m_desctype = st.mesh.m_datatype = 1;
    if (!fill_nodes(st, data, PassNodes(data, pass_.ucd_type, nnodes, path), st.run.m_nodesearch != 0)) return 255;
    st.mesh.m_mixed_types = false;
    filter_log(kLogFile, "||   read vtk unstr data end.\n");
    return 0;
  }

  // A step whose data set is the one whose values m_values holds (a file read
  // for every step) only takes its ranges.
  int read_data_set_step(ConversionState& st, const FilterParam& param, int step) override {
    std::string path;
    vtkDataSet* data = read_unstructured(param, step, path);
    if (!data) return 255;
    if (input_.serial() == pass_.values_from) {
      return vtk_set_ranges(st, param, step, data, pass_.layout) ? 0 : 255;
    }
    if (!vtk_step_fits(pass_.layout, data, path)) return 255;
    const PassNodes nodes(data, pass_.ucd_type, st.mesh.m_nnodes, path);
    if (!vtk_fill_values(st, param, step, data, input_.serial(), pass_.layout, &nodes, input_.point_means())) {
      return 255;
    }
    pass_.values_from = input_.serial();
    return 0;
  }

  PassInput pass_;
};

}  // namespace

std::unique_ptr<InputReader> make_vtk_unstructured_reader(VtkInput input) {
  return std::make_unique<VtkUnstructuredReader>(std::move(input));
}
