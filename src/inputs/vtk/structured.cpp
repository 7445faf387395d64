// The opening read tells the data set's kind (logged as datasettype) and
// makes its reader, which holds the data set of start_step for the
// conversion's first read.
//
// The structured reader leaves in st.mesh.grid the grid description of the
// driver's structured path (structured/grid.h): ndim, dim1..dim3, nspace
// (the data dimension), veclen (the kinds), no extents, the kind word: the points
// of structured points and rectilinear grids lie on axis-aligned lines, so
// the octree is built over their own bounds, while structured grids are
// curvilinear and divided in index space. In the state: the component
// tables of vtk_set_components; m_coords of every point in VTK's order (the
// driver's node order); per step m_values and the step's ranges.
#include "inputs/vtk/structured.h"

#include <vtkImageData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStructuredGrid.h>

#include <string>

#include "inputs/vtk/exceptions.h"
#include "inputs/vtk/reader.h"
#include "inputs/vtk/unstructured.h"
#include "inputs/vtk/values.h"
#include "log/message.h"
#include "core/parallel_policy.h"

namespace {

constexpr InputFamily kVtkStructured = {
    .name = "VTK structured",
    .geometry_error = "vtk_read_dims error.\n",
    .step_error = "vtk_read_dims error.\n",
    .structured = true,
    .single_element_type = true,  // hexahedra or quadrilaterals
    .step_files = true,
};

int n_space(vtkDataSet* data) {
  if (auto* image = vtkImageData::SafeDownCast(data)) return image->GetDataDimension();
  if (auto* rect = vtkRectilinearGrid::SafeDownCast(data)) return rect->GetDataDimension();
  if (auto* grid = vtkStructuredGrid::SafeDownCast(data)) return grid->GetDataDimension();
  return 0;
}

// The grid's dimensions with the axes of one point left out: three give
// hexahedra, two quadrilaterals (node i + dim1 * j is still VTK's point).
bool describe_grid(const VtkLayout& layout, const std::string& path, GridDescription& grid) {
  int dims[3] = {1, 1, 1}, n = 0;
  for (int a = 0; a < 3; ++a) {
    if (layout.dims[a] > 1) dims[n++] = layout.dims[a];
  }
  if (n < 2) {
    filter_log(kErrorFile, "%s: a grid of %d x %d x %d points has no quadrilaterals or hexahedra.\n",
               path.c_str(), layout.dims[0], layout.dims[1], layout.dims[2]);
    return false;
  }
  grid.ndim = n;
  grid.dim1 = dims[0];
  grid.dim2 = dims[1];
  grid.dim3 = dims[2];
  return true;
}

class VtkStructuredReader : public VtkReader {
 public:
  explicit VtkStructuredReader(VtkInput input) : VtkReader(kVtkStructured, std::move(input)) {}

  int read_coordinates(ConversionState& st, const FilterParam& param) override {
    return vtk_caught(255, [&] { return read_grid_coordinates(st, param); });
  }

 private:
  vtkDataSet* read_structured(const FilterParam& param, int step, std::string& path) {
    vtkDataSet* data = input_.read_step_data_set(param, step, path);
    if (!data) return nullptr;
    const int type = vtk_data_set_type(data);
    if (type != kVtkStructuredPoints && type != kVtkRectilinearGrid && type != kVtkStructuredGrid) {
      filter_log(kErrorFile, "%s: a data set of type %d, not structured points or a rectilinear or structured grid.\n",
                 path.c_str(), type);
      return nullptr;
    }
    return vtk_counts_fit(data, path) ? data : nullptr;
  }

  int read_data_set_geometry(ConversionState& st, const FilterParam& param) override {
    std::string path;
    vtkDataSet* data = read_structured(param, param.start_step, path);
    if (!data) return 255;
    values_from_ = 0;
    layout_ = vtk_layout(data, true);
    GridDescription& grid = st.mesh.grid;
    if (!describe_grid(layout_, path, grid)) return 255;
    grid.nspace = n_space(data);
    grid.field = layout_.type == kVtkStructuredGrid ? "irregular" : "rectilinear";
    grid.veclen = layout_.nkinds;
    return vtk_set_components(st, layout_) ? 0 : 255;
  }

  int read_grid_coordinates(ConversionState& st, const FilterParam& param) {
    std::string path;
    vtkDataSet* data = read_structured(param, param.start_step, path);
    if (!data) return 255;
    if (data->GetNumberOfPoints() != st.mesh.m_nnodes ||
        st.mesh.m_coords.size() < 3 * static_cast<size_t>(st.mesh.m_nnodes)) {
      filter_log(kErrorFile, "%s: %lld points for a grid of %d nodes.\n", path.c_str(),
                 static_cast<long long>(data->GetNumberOfPoints()), st.mesh.m_nnodes);
      return 255;
    }
    float* xyz = st.mesh.m_coords.data();
    parallel_for(st.mesh.m_nnodes, [&](int64_t n) {
      double x[3];
      data->GetPoint(n, x);
      for (int a = 0; a < 3; ++a) xyz[3 * n + a] = static_cast<float>(x[a]);
    });
    return 0;
  }

  int read_data_set_step(ConversionState& st, const FilterParam& param, int step) override {
    std::string path;
    vtkDataSet* data = read_structured(param, step, path);
    if (!data) return 255;
    // A file read for every step: its values are in m_values already.
    if (input_.serial() == values_from_) {
      return vtk_set_ranges(st, param, step, data, layout_) ? 0 : 255;
    }
    if (!vtk_step_fits(layout_, data, path)) return 255;
    if (!vtk_fill_values(st, param, step, data, input_.serial(), layout_, nullptr, input_.point_means())) return 255;
    values_from_ = input_.serial();
    return 0;
  }

  // What the steps need from the geometry read: the layout of the first
  // step, and the read (VtkInput::serial) whose values m_values holds.
  VtkLayout layout_;
  uint64_t values_from_ = 0;
};

std::unique_ptr<InputReader> unknown_kind(const std::string& path) {
  filter_log(kErrorFile, "Dataset type of ( %s) is unknown \n", path.c_str());
  return nullptr;
}

std::unique_ptr<InputReader> open_read(const FilterParam& param) {
  VtkInput input;
  std::string path;
  if (input.file_name(param, param.start_step, path) != 0) return nullptr;
  const int kind = vtk_file_kind(path);
  // A file VTK can not read gets its line naming the problem here.
  vtkDataSet* data = input.read_data_set(path);
  const int datasettype = data && kind != kVtkUnknownType ? vtk_data_set_type(data) : kind;
  filter_log(kLogFile, "param->datasettype: %d\n", datasettype);
  if (kind == kVtkUnknownType) return unknown_kind(path);
  if (!data) return nullptr;
  switch (datasettype) {
    case kVtkStructuredPoints:
    case kVtkRectilinearGrid:
    case kVtkStructuredGrid: return std::make_unique<VtkStructuredReader>(std::move(input));
    case kVtkPolyData:
    case kVtkUnstructuredGrid: return make_vtk_unstructured_reader(std::move(input));
    default: return unknown_kind(path);
  }
}

}  // namespace

std::unique_ptr<InputReader> vtk_open_read(const FilterParam& param) {
  return vtk_caught(std::unique_ptr<InputReader>(), [&] { return open_read(param); });
}
