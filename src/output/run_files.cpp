#include "output/run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "log/message.h"
#include "output/pfi.h"

namespace {

void remove_if_present(const std::string& path) {
  if (std::remove(path.c_str()) == 0) filter_log(kLogFile, "|||| removed the index of an earlier run: %s\n", path.c_str());
}

void report_incomplete(const FilterParam& param) {
  filter_log(kErrorFile, "the outputs in %s are incomplete; no index was written.\n", param.out_dir.c_str());
}

}  // namespace

void begin_run_outputs(const FilterParam& param) {
  remove_if_present(pfi_file_name(param));
  remove_if_present(pfi_partial_file_name(param));
}

bool end_run_outputs(const FilterParam& param, bool succeeded, bool outputs_written) {
  const std::string partial = pfi_partial_file_name(param), final_name = pfi_file_name(param);
  if (succeeded) {
    if (std::rename(partial.c_str(), final_name.c_str()) == 0) return true;
    filter_log(kErrorFile, "can not rename %s to %s (%s).\n", partial.c_str(), final_name.c_str(),
               std::strerror(errno));
  }
  std::remove(partial.c_str());
  if (outputs_written) report_incomplete(param);
  return false;
}
