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

MergedFilesLayout::FileSpan MergedFilesLayout::files_holding(SubvolumeRange range) const {
  const Partition& part = pass_.st.partition;
  const int32_t files = pass_.st.run.m_out_num;
  if (!shared_) return {0, files};
  int32_t first = 0, end = files;
  while (first < files && part.m_vol_last[first] < range.first) ++first;
  while (end > first && part.m_vol_first[end - 1] >= range.end) --end;
  return {first, end};
}

SubvolumeRange MergedFilesLayout::parts_in(int32_t f, SubvolumeRange range) const {
  const Partition& part = pass_.st.partition;
  return {std::max(part.m_vol_first[f], range.first), std::min(part.m_vol_last[f] + 1, range.end)};
}

// A sub-volume without nodes has no part: nothing is written for it.
bool MergedFilesLayout::place_parts() {
  const ConversionState& st = pass_.st;
  const Partition& part = st.partition;
  if (!places_.steps_at.empty()) return true;
  int32_t first_kind = 0, last_kind = -1;
  if (const std::string why = selected_kinds(st, pass_.param.component, first_kind, last_kind); !why.empty()) {
    output_failure(merged_file_name(output_names(st, pass_.param), 1), why);
    return false;
  }
  const int64_t width = int64_t{last_kind} - first_kind + 1;
  MergedPlaces& at = places_;
  at.geometry_at.assign(static_cast<size_t>(part.m_nvolumes), 0);
  at.values_at.assign(static_cast<size_t>(part.m_nvolumes), 0);
  for (int32_t f = 0; f < st.run.m_out_num; ++f) {
    int64_t geometry = 8, values = 0;  // the range of the file comes first
    for (int32_t j = part.m_vol_first[f]; j <= part.m_vol_last[f]; ++j) {
      const int64_t nodes = part.m_nodes_per_subvolume[j];
      at.geometry_at[j] = geometry;
      at.values_at[j] = values;
      if (nodes == 0) continue;
      geometry += 4 * (part.m_conns_per_subvolume[j] + 3 * nodes);
      values += 4 * width * nodes;
    }
    at.steps_at.push_back(geometry);
    at.step_bytes.push_back(values);
  }
  return true;
}

BinaryWriter& MergedFilesLayout::file_for(int32_t f, BinaryWriter& own) {
  return open_files_ ? open_files_[static_cast<size_t>(f)] : own;
}

// Merged file f for the geometry of its sub-volumes from `first` on: created
// with its range by a rank alone, in place in the file the first rank
// created when the pass is shared. False after the message.
bool MergedFilesLayout::open_for_geometry(BinaryWriter& file, int32_t f, int32_t first) {
  const Partition& part = pass_.st.partition;
  const std::string path = merged_file_name(output_names(pass_.st, pass_.param), f + 1);
  if (!shared_) {
    if (!open_output(file, path, BinaryWriter::Mode::Create)) return false;
    return (file.write_i32(part.m_vol_first[f]) && file.write_i32(part.m_vol_last[f])) || check_output(file);
  }
  if (!open_output(file, path, BinaryWriter::Mode::Update)) return false;
  return file.seek(places_.geometry_at[first]) || check_output(file);
}

// Shared runs: merged file f with its range, at the size of all its parts.
const char* MergedFilesLayout::create_whole(int32_t f) {
  const Partition& part = pass_.st.partition;
  BinaryWriter file;
  const std::string path = merged_file_name(output_names(pass_.st, pass_.param), f + 1);
  if (!open_output(file, path, BinaryWriter::Mode::Create)) return "";
  const int64_t bytes = places_.steps_at[f] + int64_t{pass_.st.run.m_nsteps} * places_.step_bytes[f];
  if (!file.write_i32(part.m_vol_first[f]) || !file.write_i32(part.m_vol_last[f]) || !file.reserve(bytes)) {
    check_output(file);
    return "";
  }
  return close_output(file) == 0 ? nullptr : "";
}

bool MergedFilesLayout::create_shared_files() {
  if (!place_parts()) return fail("write_geom error.\n");
  const FirstFailure failed = write_files_side_by_side(pass_.st, pass_.st.run.m_out_num,
                                                       [&](int32_t f) { return create_whole(f); });
  return !failed.message || fail_unless_logged(failed.message);
}

// Merged file f: the range of its sub-volumes, then each one's connections
// and coordinates (of the rank's share). nullptr, or the message of the
// failure.
const char* MergedFilesLayout::write_geometry_file(int32_t f) {
  const SubvolumeRange mine = parts_in(f, geometry_share());
  if (shared_ && mine.first >= mine.end) return nullptr;  // the first rank wrote its range
  BinaryWriter own;
  BinaryWriter& merged = file_for(f, own);
  if (!open_for_geometry(merged, f, mine.first)) return "";
  WriterScratch& scratch = own_scratch();
  const EntryFlush write_entries = write_entries_to(merged);
  for (int32_t j = mine.first; j < mine.end; ++j) {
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
  filter_log(kLogFile, "|||| output (file_type=1) start.\n");
  if (shared_ && !place_parts()) return fail("write_geom error.\n");
  const FileSpan files = files_holding(geometry_share());
  if (merged_files_fit_open(pass_.st.run.m_out_num)) {
    open_files_ = std::make_unique<BinaryWriter[]>(static_cast<size_t>(pass_.st.run.m_out_num));
  }
  // One sub-volume alone is built with the team; otherwise the files are
  // written side by side.
  const auto write = [&](int32_t i) { return write_geometry_file(files.first + i); };
  const int32_t count = files.end - files.first;
  const FirstFailure failed = pass_.st.partition.m_nvolumes > 1 ? write_files_side_by_side(pass_.st, count, write)
                                                                : write_in_order(count, write);
  if (failed.message) return fail_unless_logged(failed.message);
  filter_log(kLogFile, "|||| output (file_type=1) end.\n");
  return true;
}

// The step's values of sub-volumes `parts` of one merged file, written in
// order.
const char* MergedFilesLayout::append_values(SubvolumeRange parts, BinaryWriter& file) {
  const ConversionState& st = pass_.st;
  for (int32_t j = parts.first; j < parts.end; ++j) {
    const int32_t nnode = st.partition.m_nodes_per_subvolume[j];
    if (nnode > 0 &&
        !write_node_values(st, file, pass_.param.component, nnode, pass_.node_offsets[j], &own_scratch())) {
      return "write_value_per_vol error.\n";
    }
  }
  return nullptr;
}

bool MergedFilesLayout::write_step(int step) {
  const SubvolumeRange mine = values_share();
  const FileSpan files = files_holding(mine);
  const int64_t step_index = int64_t{step} - pass_.param.start_step;
  const FirstFailure failed = write_files_side_by_side(pass_.st, files.end - files.first, [&](int32_t i) -> const char* {
    const int32_t f = files.first + i;
    const SubvolumeRange parts = parts_in(f, mine);
    if (shared_ && parts.first >= parts.end) return nullptr;
    BinaryWriter own;
    BinaryWriter& file = file_for(f, own);
    const BinaryWriter::Mode mode = shared_ ? BinaryWriter::Mode::Update : BinaryWriter::Mode::Append;
    if (!file.is_open() && !open_output(file, merged_file_name(output_names(pass_.st, pass_.param), f + 1), mode)) {
      return "write_value_per_vol error.\n";
    }
    if (shared_ && !file.seek(places_.steps_at[f] + step_index * places_.step_bytes[f] + places_.values_at[parts.first])) {
      check_output(file);
      return "write_value_per_vol error.\n";
    }
    if (const char* message = append_values(parts, file)) return message;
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
