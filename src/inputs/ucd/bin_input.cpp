#include "inputs/ucd/bin_input.h"

#include "log/message.h"
#include "inputs/ucd/bin_data.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_geom.h"
#include "inputs/ucd/split.h"

namespace {

int read_geometry(ConversionState& st, FilterParam& param) {
  filter_log(kLogFile, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", param.ucd_inp.c_str(),
             st.run.m_multi_element);
  filter_log(kLogFile, "||   read ucd binary data start.\n");
  const int result = read_ucdbin_geom(st, param);
  if (result == 0) filter_log(kLogFile, "||   read ucd binary data end.\n");
  return result;
}

int read_step(ConversionState& st, FilterParam& param, int step) {
  return read_ucdbin_data(st, param, step);
}

std::string geometry_source(const FilterParam& param) {
  return ucd_step_file_name(param, param.start_step);
}

const InputFamily kUcdBinary = {
    .name = "AVS UCD binary",
    .read_geometry = read_geometry,
    .geometry_error = "read_ucdbin_geom error.\n",
    .read_step = read_step,
    .step_error = "read_ucdbin_data error.\n",
    .geometry_source = geometry_source,
    .structured = false,
    .type_passes = ucd_type_passes(),
};

}  // namespace

const InputFamily* ucd_binary_family() { return &kUcdBinary; }
