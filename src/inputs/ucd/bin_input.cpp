/*
 * Plugs UCD binary files into the general reader interface. The mesh is read from the file of
 * start_step and the values from the file of the step asked for. Both paths come from one naming
 * helper, so a reader keeps to the same folder and prefix throughout. The result codes of the
 * underlying functions are passed on unchanged.
 */
#include "inputs/ucd/bin_input.h"

#include "log/message.h"
#include "inputs/ucd/bin_data.h"
#include "inputs/ucd/bin_file.h"
#include "inputs/ucd/bin_geom.h"

namespace {

constexpr InputFamily kUcdBinary = {
    .name = "AVS UCD binary",
    .geometry_error = "read_ucdbin_geom error.\n",
    .step_error = "read_ucdbin_data error.\n",
    .structured = false,
};

// Reads the step files of in_dir and in_prefix, or of the folder and prefix
// it is given. Leaves in the state what read_ucdbin_geom and
// read_ucdbin_data leave (inputs/ucd/bin_geom.cpp, bin_data.cpp).
class UcdBinaryReader : public InputReader {
 public:
  explicit UcdBinaryReader(UcdFilePlace place) : InputReader(kUcdBinary), place_(std::move(place)) {}

  int read_geometry(ConversionState& st, const FilterParam& param) override {
    filter_log(kLogFile, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", param.ucd_inp.c_str(),
               st.run.m_multi_element);
    filter_log(kLogFile, "||   read ucd binary data start.\n");
    const int result = read_ucdbin_geom(st, param, file_name(param, param.start_step));
    if (result == 0) filter_log(kLogFile, "||   read ucd binary data end.\n");
    return result;
  }
  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    return read_ucdbin_data(st, param, file_name(param, step), step);
  }
  std::string geometry_source(const FilterParam& param) const override { return file_name(param, param.start_step); }

 private:
  std::string file_name(const FilterParam& param, int step) const {
    // Only the folder decides: a place with a prefix but an empty dir falls back to in_dir and
    // in_prefix, which is also what the default argument of make_ucd_binary_reader gives.
    return place_.dir.empty() ? ucd_step_file_name(param, step) : ucd_step_file_name(place_, param, step);
  }

  UcdFilePlace place_;
};

}  // namespace

std::unique_ptr<InputReader> make_ucd_binary_reader(UcdFilePlace place) {
  return std::make_unique<UcdBinaryReader>(std::move(place));
}
