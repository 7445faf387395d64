#include "inputs/fld/input.h"

#include <cmath>
#include <cstdio>

#include "log/message.h"
#include "inputs/fld/data.h"
#include "inputs/fld/file.h"
#include "inputs/fld/geom.h"
#include "inputs/fld/values.h"
#include "structured/grid.h"

namespace {

// What the field file must say for this run before anything is written:
// enough steps, a known data type where typed files are read, a value
// reference of every kind of every converted step.
int check_run(const FilterParam& param, const FldDescription& fld) {
  const std::string path = fld_path(param, param.field_file);
  const int64_t steps = int64_t{param.end_step} - param.start_step + 1;
  const bool variable_files = !param.in_prefix.empty();
  if (variable_files && fld.grid.veclen > 1) {
    return fld_refuse(path + ": veclen is " + std::to_string(fld.grid.veclen) +
                  ", but the variable files of in_prefix hold one value per node; describe the "
                  "values in the field file (variable lines) instead");
  }
  if (!variable_files && steps > fld.nstep) {
    return fld_refuse(path + ": the run converts " + std::to_string(steps) + " steps (start_step " +
                  std::to_string(param.start_step) + " to end_step " +
                  std::to_string(param.end_step) + "), the field file describes " +
                  std::to_string(fld.nstep));
  }
  const bool coordinate_files = grid_kind(fld.grid) != GridKind::kUniform && !fld.stepf.coord(0, 0).fname.empty();
  FldType type;
  if ((coordinate_files || !variable_files) && !fld_known_type(fld.data, path, type)) return 255;
  if (coordinate_files) {
    for (int c = 0; c < fld.grid.nspace; ++c) {
      if (fld.stepf.coord(0, c).fname.empty()) {
        return fld_refuse(path + ": coordinate " + std::to_string(c + 1) +
                      " has no file (no coord line names one)");
      }
    }
  }
  if (variable_files) return 0;
  // The steps after a DO block's step are that step again.
  for (int32_t s = 0; s < steps && fld.stepf.source(s) == s; ++s) {
    for (int e = 0; e < fld.grid.veclen; ++e) {
      if (fld.stepf.value(s, e).fname.empty()) {
        return fld_refuse(path + ": variable " + std::to_string(e + 1) + " of step " +
                      std::to_string(s + 1) + " has no file (no variable line names one)");
      }
    }
  }
  return 0;
}

// A uniform grid's steps, (max - min) / (dim - 1), must be floats: wider
// extents would place its nodes at inf and nan.
int check_uniform_extents(const FilterParam& param, const FldDescription& fld) {
  if (grid_kind(fld.grid) != GridKind::kUniform) return 0;
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(fld.grid.max_ext[a] - fld.grid.min_ext[a])) {
      char extents[64];
      std::snprintf(extents, sizeof extents, "%g to %g", double(fld.grid.min_ext[a]), double(fld.grid.max_ext[a]));
      return fld_refuse(fld_path(param, param.field_file) + ": the extents of axis " + std::to_string(a + 1) +
                        ", " + extents + ", span more than a float holds");
    }
  }
  return 0;
}

constexpr InputFamily kField = {
    .name = "AVS field",
    .geometry_error = "read_filter_fld error.\n",
    .step_error = "read_variables_per_step error.\n",
    .structured = true,
    .single_element_type = true,  // hexahedra or quadrilaterals
    .step_files = true,
};

// Leaves in the state the grid of its field file (st.mesh.grid) and the
// implicit mesh's sizes (inputs/fld/file.h), the coordinates of
// read_coordinates (inputs/fld/geom.h) and per step the values and ranges of
// read_variables_per_step (inputs/fld/values.h).
class FieldReader : public InputReader {
 public:
  FieldReader() : InputReader(kField) {}

  int read_geometry(ConversionState& st, const FilterParam& param) override {
    value_files_.clear();
    if (read_filter_fld(st, param, fld_) != 0 || check_run(param, fld_) != 0) return 255;
    if (fld_read_uniform_extents(param, fld_) != 0 || check_uniform_extents(param, fld_) != 0) return 255;
    st.mesh.grid = fld_.grid;
    return 0;
  }
  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    return read_variables_per_step(st, param, fld_, value_files_, step);
  }
  std::string geometry_source(const FilterParam& param) const override { return fld_path(param, param.field_file); }
  int read_coordinates(ConversionState& st, const FilterParam& param) override {
    return fld_read_coordinates(st, param, fld_);
  }

  // The variable file of the step, or the data files the field file names for it.
  int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const override {
    if (!param.in_prefix.empty()) {
      files.push_back({variable_file_name(param, step), {}});
      return 0;
    }
    const int64_t s = int64_t{step} - param.start_step;
    if (s < 0 || s >= static_cast<int64_t>(fld_.stepf.size())) return 0;  // check_run refused the range
    const std::vector<FldFile>& refs = fld_.stepf[static_cast<size_t>(s)].value;
    for (size_t e = 0; e < refs.size(); ++e) {
      if (refs[e].fname.empty()) continue;
      const std::string what = "variable " + std::to_string(e + 1) + " of step " + std::to_string(s + 1);
      files.push_back({fld_path(param, refs[e].fname), fld_reference_origin(param, refs[e], what)});
    }
    return 0;
  }

 private:
  FldDescription fld_;
  FieldValueFiles value_files_;
};

}  // namespace

std::unique_ptr<InputReader> make_field_reader() { return std::make_unique<FieldReader>(); }
