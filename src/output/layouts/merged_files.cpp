#include "output/layouts/merged_files.h"

#include <sys/resource.h>

#include <algorithm>

#include "log/message.h"
#include "output/data_files.h"
#include "output/files.h"
#include "output/layouts/writers.h"

bool merged_files_fit_open(int32_t files) {
  constexpr int64_t kReserved = 64;  // the log, the inputs, the index, the runtime
  // Growing the descriptor table of a process with threads waits for the
  // other CPUs each time: thousands of open files cost more than opening
  // them once per step.
  constexpr int64_t kMaxOpen = 1024;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const int64_t soft = limit.rlim_cur == RLIM_INFINITY ? kMaxOpen : static_cast<int64_t>(limit.rlim_cur);
  return files <= std::min(kMaxOpen, (soft - kReserved) / 2);
}

namespace {

bool write_coordinates(BinaryWriter& file, const WriterScratch& scratch) {
  return file.write_f32s(scratch.coords.data(), scratch.coords.size());
}

}  // namespace

// Merged file f: the range of its sub-volumes, then each one's connections
// and coordinates. nullptr, or the message of the failure.
const char* MergedFilesLayout::write_geometry_file(int32_t f) {
  const Partition& part = pass_.st.partition;
  BinaryWriter own;
  BinaryWriter& merged = open_files_ ? open_files_[static_cast<size_t>(f)] : own;
  if (!open_output(merged, merged_file_name(output_names(pass_.st, pass_.param), f + 1), BinaryWriter::Mode::Create)) return "";
  if (!merged.write_i32(part.m_vol_first[f]) || !merged.write_i32(part.m_vol_last[f])) {
    check_output(merged);
    return "";
  }
  WriterScratch& scratch = own_scratch();
  const EntryFlush write_entries = write_entries_to(merged);
  for (int32_t j = part.m_vol_first[f]; j <= part.m_vol_last[f]; ++j) {
    clear_geometry(scratch);
    if (!append_subvolume_geometry(j, scratch, write_entries) && !merged.failed()) return "set_geom error.\n";
    if (merged.failed() || !write_coordinates(merged, scratch)) {
      check_output(merged);
      return "";
    }
  }
  return open_files_ || close_output(merged) == 0 ? nullptr : "";
}

bool MergedFilesLayout::write_geometry_files() {
  const int32_t files = pass_.st.run.m_out_num;
  filter_log(kLogFile, "|||| output (file_type=1) start.\n");
  if (merged_files_fit_open(files)) open_files_ = std::make_unique<BinaryWriter[]>(static_cast<size_t>(files));
  // One sub-volume alone is built with the team; otherwise the files are
  // written side by side.
  const auto write = [&](int32_t f) { return write_geometry_file(f); };
  const FirstFailure failed = pass_.st.partition.m_nvolumes > 1 ? write_files_side_by_side(pass_.st, files, write)
                                                                : write_in_order(files, write);
  if (failed.message) return fail_unless_logged(failed.message);
  filter_log(kLogFile, "|||| output (file_type=1) end.\n");
  return true;
}

// The step's values of the sub-volumes of merged file f, appended in order.
const char* MergedFilesLayout::append_values(int32_t f, BinaryWriter& file) {
  const ConversionState& st = pass_.st;
  for (int32_t j = st.partition.m_vol_first[f]; j <= st.partition.m_vol_last[f]; ++j) {
    const int32_t nnode = st.partition.m_nodes_per_subvolume[j];
    if (nnode > 0 &&
        !write_node_values(st, file, pass_.param.component, nnode, pass_.node_offsets[j], &own_scratch())) {
      return "write_value_per_vol error.\n";
    }
  }
  return nullptr;
}

bool MergedFilesLayout::write_step(int) {
  const FirstFailure failed = write_files_side_by_side(pass_.st, pass_.st.run.m_out_num, [&](int32_t f) -> const char* {
    BinaryWriter own;
    BinaryWriter& file = open_files_ ? open_files_[static_cast<size_t>(f)] : own;
    if (!file.is_open() && !open_output(file, merged_file_name(output_names(pass_.st, pass_.param), f + 1), BinaryWriter::Mode::Append)) {
      return "write_value_per_vol error.\n";
    }
    if (const char* message = append_values(f, file)) return message;
    return open_files_ || close_output(file) == 0 ? nullptr : "write_value_per_vol error.\n";
  });
  return !failed.message || fail(failed.message);
}

// The files kept open over the steps, closed with their checks.
bool MergedFilesLayout::close_step_files() {
  if (!open_files_) return true;
  bool ok = true;
  for (int32_t f = 0; f < pass_.st.run.m_out_num; ++f) {
    BinaryWriter& file = open_files_[static_cast<size_t>(f)];
    if (file.is_open() && close_output(file) != 0 && ok) ok = fail("write_value_per_vol error.\n");
  }
  open_files_.reset();
  return ok;
}
