/*
 * Brackets a run so that an index under its final name appears only by a rename after success.
 * begin_run_outputs clears both names, and end_run_outputs either renames the partial index or
 * deletes it.
 */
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

void report_incomplete(const OutputNames& names) {
  filter_log(kErrorFile, "the outputs in %s are incomplete; no index was written.\n", names.dir.c_str());
}

}  // namespace

void begin_run_outputs(const OutputNames& names) {
  remove_if_present(pfi_file_name(names));
  remove_if_present(pfi_partial_file_name(names));
}

bool end_run_outputs(const OutputNames& names, bool succeeded, bool outputs_written) {
  const std::string partial = pfi_partial_file_name(names), final_name = pfi_file_name(names);
  if (succeeded) {
    if (std::rename(partial.c_str(), final_name.c_str()) == 0) return true;
    filter_log(kErrorFile, "can not rename %s to %s (%s).\n", partial.c_str(), final_name.c_str(),
               std::strerror(errno));
  }
  // A failed rename falls through to here and ends like a failed run. The result is ignored
  // because the partial index may never have been created.
  std::remove(partial.c_str());
  if (outputs_written) report_incomplete(names);
  return false;
}
