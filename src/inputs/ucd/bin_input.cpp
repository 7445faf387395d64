#include "inputs/ucd/bin_input.h"

#include "log/message.h"
#include "inputs/ucd/bin_data.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_geom.h"

namespace {

int read_mesh(ConversionState& st, FilterParam& param) {
  filter_log(kLogFile, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", param.ucd_inp.c_str(),
             st.run.m_multi_element);
  filter_log(kLogFile, "||   read ucd binary data start.\n");
  const int result = read_ucdbin_geom(st, param);
  if (result == 0) filter_log(kLogFile, "||   read ucd binary data end.\n");
  return result;
}

constexpr InputFamily kUcdBinary = {
    .name = "AVS UCD binary",
    .geometry_error = "read_ucdbin_geom error.\n",
    .step_error = "read_ucdbin_data error.\n",
    .structured = false,
};

class UcdBinaryReader : public InputReader {
 public:
  UcdBinaryReader() : InputReader(kUcdBinary) {}

  int read_geometry(ConversionState& st, FilterParam& param) override { return read_mesh(st, param); }
  int read_step(ConversionState& st, FilterParam& param, int step) override {
    return read_ucdbin_data(st, param, step);
  }
  std::string geometry_source(const FilterParam& param) const override {
    return ucd_step_file_name(param, param.start_step);
  }
};

}  // namespace

std::unique_ptr<InputReader> make_ucd_binary_reader() { return std::make_unique<UcdBinaryReader>(); }
