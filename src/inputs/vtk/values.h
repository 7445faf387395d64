#pragma once
// The value kinds of a VTK data set and the node values of a step, shared by
// the structured and the unstructured VTK input.
//
// Every point-data array of one value per point and every cell-data array of
// one value per cell is one component of the conversion, with its own vector
// length and name: point arrays first, then cell arrays, each in file order.
// A point's value of a cell array is the mean over the cells that use it.
// Arrays of any other length are left out (the log names each).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vtkDataArray.h>
#include <vtkDataSet.h>

#include "state/conversion_state.h"
#include "config/filter_param.h"

struct VtkArrayKind {
  bool cell = false;       // an array of the cell data (else of the point data)
  int index = 0;           // its position in that data
  int32_t components = 0;  // its number of components: the kinds it adds
  std::string name;
};

// What the conversion takes from a data set; a later step's file must give
// the same.
struct VtkLayout {
  int type = -1;  // datasettype
  int64_t npoints = 0;
  int64_t ncells = 0;
  int dims[3] = {0, 0, 0};  // points per axis of the structured kinds
  std::vector<VtkArrayKind> arrays;
  int32_t nkinds = 0;
};

// Points per axis of structured points, rectilinear and structured grids;
// false for the other kinds.
bool vtk_structured_dimensions(vtkDataSet* data, int dims[3]);

// The layout of `data`; with `log_left_out` every array of another length
// gets its log line.
VtkLayout vtk_layout(vtkDataSet* data, bool log_left_out);

// Empty when `step` has the layout of `first`, else what differs.
std::string vtk_layout_difference(const VtkLayout& first, const VtkLayout& step);

// True when the data set of a step (read from `path`) has the layout of the
// first step, else false after a line naming the file and what differs.
bool vtk_step_fits(const VtkLayout& first, vtkDataSet* data, const std::string& path);

// The component tables of the layout: m_ncomponents, m_nkinds, the node
// component and kind counts, m_pname, m_punit, m_veclen, m_nullflag,
// m_nulldata. False after "can not allocate memory(...)".
bool vtk_set_components(ConversionState& st, const VtkLayout& layout);

// The nodes of a conversion and the points they take their values from.
class VtkNodeWalk {
 public:
  virtual ~VtkNodeWalk() = default;
  // node(k, p) for every node k and its point p; several threads may call
  // it at once when `shared` is set. False after a message.
  virtual bool each(bool shared, const std::function<void(int64_t, int64_t)>& node) const = 0;
};

// The means of the cell arrays of one data set at its points, kept for the
// passes of one element type each that take their values from the same
// data set: every pass would walk all its cells again.
class VtkPointMeans {
 public:
  // The means of `array` of `data`, the data set read as `read`
  // (VtkInput::serial), and the points no cell uses; those of other reads
  // are dropped. False after a message.
  bool of(vtkDataSet* data, uint64_t read, vtkDataArray* array, std::vector<double>& means, int64_t& unused);

 private:
  struct Kept {
    uint64_t read = 0;
    vtkDataArray* array = nullptr;
    std::vector<double> means;
    int64_t unused = 0;
  };
  std::vector<Kept> kept_;
};

// The step's values into m_values (m_nkinds per node): node k takes the
// values of its point (of point k when `walk` is nullptr), a cell array the
// means `point_means` keeps of the data set read as `read`; and the ranges
// of every kind at (step - start_step) * m_nkinds. False after a message in
// the error file.
bool vtk_fill_values(ConversionState& st, const FilterParam& param, int step, vtkDataSet* data, uint64_t read,
                     const VtkLayout& layout, const VtkNodeWalk* walk, VtkPointMeans& point_means);

// Only the ranges of the step, for values already in m_values.
bool vtk_set_ranges(ConversionState& st, const FilterParam& param, int step, vtkDataSet* data,
                    const VtkLayout& layout);
