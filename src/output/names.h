#pragma once
// What the outputs of a pass are called and where they go. The parameter
// record says out_dir, out_prefix and file_number; a pass of one element
// type writes under "%02d-" and the run's prefix, and file_number 0 stands
// for the sub-volume count of the first pass: the run state holds both
// (st.run.m_out_prefix, st.run.m_out_num).
#include <cstdint>
#include <string>

#include "config/filter_param.h"
#include "state/conversion_state.h"

struct OutputNames {
  std::string dir;     // out_dir
  std::string prefix;  // the pass's output prefix
  int32_t files = 0;   // the merged files of file_type 1
};

// The names of the pass the state is in.
inline OutputNames output_names(const ConversionState& st, const FilterParam& param) {
  return {param.out_dir, st.run.m_out_prefix, st.run.m_out_num};
}
