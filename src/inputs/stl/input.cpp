#include "inputs/stl/input.h"

#include <algorithm>
#include <bit>

#include "log/message.h"
#include "core/parallel_policy.h"
#include "inputs/stl/file.h"
#include "inputs/stl/geom.h"
#include "inputs/stl/surface.h"

namespace {

// A surface carries no values: every node gets the smallest normal float.
constexpr float kSurfaceValue = std::bit_cast<float>(0x00800000u);

// The same value at every node of every step, and so the step's range.
int read_constant_step(ConversionState& st, const FilterParam& param, int step) {
  filter_log(kLogFile, "ENTER STL BRANCH.\n");
  const int64_t slot = (int64_t{step} - param.start_step) * st.components.m_nkinds;
  const auto fits = [&](size_t size) { return slot >= 0 && static_cast<int64_t>(size) >= slot + st.components.m_nkinds; };
  if (st.step.m_values.size() < static_cast<size_t>(st.mesh.m_nnodes) || !fits(st.ranges.m_value_min.size()) ||
      !fits(st.ranges.m_value_max.size())) {
    filter_log(kErrorFile, "step %d: the value arrays of the surface are not allocated.\n", step);
    return 255;
  }
  parallel_for(st.mesh.m_nnodes, [&](int64_t i) { st.step.m_values[i] = kSurfaceValue; });
  std::fill_n(st.ranges.m_value_min.begin() + slot, st.components.m_nkinds, kSurfaceValue);
  std::fill_n(st.ranges.m_value_max.begin() + slot, st.components.m_nkinds, kSurfaceValue);
  return 0;
}

using SurfaceRead = int (*)(ConversionState&, const FilterParam&, int32_t&);

// The two forms differ in the reader the key names, its log line and its
// error line. Leaves in the state the triangle mesh of setup_stl_geom
// (inputs/stl/geom.cpp) and, per step, the same value at every node and as
// the step's range.
class StlReader : public InputReader {
 public:
  StlReader(const InputFamily& family, SurfaceRead read, const char* announce)
      : InputReader(family), read_(read), announce_(announce) {}

  int read_geometry(ConversionState& st, const FilterParam& param) override {
    filter_log(kLogFile, "%s", announce_);
    if (read_(st, param, facets_) != 0) return 255;
    filter_log(kLogFile, "INPUT IS STL.\n");
    return setup_stl_geom(st, facets_);
  }
  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    return read_constant_step(st, param, step);
  }
  std::string geometry_source(const FilterParam& param) const override { return stl_file_name(param); }

 private:
  SurfaceRead read_;
  const char* announce_;
  int32_t facets_ = 0;  // of the surface read
};

constexpr InputFamily stl_form(const char* name, const char* geometry_error) {
  return {
      .name = name,
      .geometry_error = geometry_error,
      .step_error = "set_stl_values error.\n",
      .structured = false,
      .single_element_type = true,
      .steps_leave_nodes = true,  // the steps are constants
  };
}

constexpr InputFamily kStlAscii = stl_form("STL ASCII", "stl_ascii_read_geom error in filter_convert .\n");
constexpr InputFamily kStlBinary = stl_form("STL binary", "stl_bin_read_geom error in filter_convert .\n");

}  // namespace

std::unique_ptr<InputReader> make_stl_ascii_reader() {
  return std::make_unique<StlReader>(kStlAscii, stl_ascii_read_geom, "INPUT IS STL ASCII.\n");
}

std::unique_ptr<InputReader> make_stl_binary_reader() {
  return std::make_unique<StlReader>(kStlBinary, stl_bin_read_geom, "INPUT IS STL BINARY.\n");
}
