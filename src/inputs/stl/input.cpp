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

template <int (*Read)(ConversionState&, FilterParam&)>
int read_surface(ConversionState& st, FilterParam& param, const char* announce) {
  filter_log(kLogFile, "%s", announce);
  if (Read(st, param) != 0) return 255;
  filter_log(kLogFile, "INPUT IS STL.\n");
  return setup_stl_geom(st, param);
}

int read_ascii(ConversionState& st, FilterParam& param) {
  return read_surface<stl_ascii_read_geom>(st, param, "INPUT IS STL ASCII.\n");
}

int read_binary(ConversionState& st, FilterParam& param) {
  return read_surface<stl_bin_read_geom>(st, param, "INPUT IS STL BINARY.\n");
}

// The same value at every node of every step, and so the step's range.
int read_constant_step(ConversionState& st, FilterParam& param, int step) {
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

// The two forms differ in the reader the key names and in its error line.
constexpr InputFamily stl_form(const char* name, int (*read)(ConversionState&, FilterParam&),
                               const char* geometry_error) {
  return {
      .name = name,
      .read_geometry = read,
      .geometry_error = geometry_error,
      .read_step = read_constant_step,
      .step_error = "set_stl_values error.\n",
      .geometry_source = stl_file_name,
      .structured = false,
      .single_element_type = true,
      .steps_leave_nodes = true,  // the steps are constants
  };
}

constexpr InputFamily kStlAscii = stl_form("STL ASCII", read_ascii, "stl_ascii_read_geom error in filter_convert .\n");
constexpr InputFamily kStlBinary = stl_form("STL binary", read_binary, "stl_bin_read_geom error in filter_convert .\n");

}  // namespace

const InputFamily* stl_ascii_family() { return &kStlAscii; }
const InputFamily* stl_binary_family() { return &kStlBinary; }
