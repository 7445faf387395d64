/*
 * Decides before a run writes anything whether its output fits in out_dir. output_need computes
 * the files and bytes from the layout and the sub-volume counts, output_room asks the file system
 * what is free, and check_output_space compares the two. Only when the free room is too small does
 * it scan the folder with replaced_files and compare again. The counts of the partition, steps and
 * kinds must be in the state by then, or the need comes out too low.
 */
#include "output/space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "log/message.h"
#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/pfi.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Counts far beyond any disk stay comparable: products and sums saturate.
int64_t times(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}
int64_t plus(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

int64_t sum(const std::vector<int32_t>& counts) {
  int64_t total = 0;
  // A negative count adds nothing, so it can not hide the need of other sub-volumes.
  for (const int32_t n : counts) total += n > 0 ? n : 0;
  return total;
}

// The shortest descriptor of the run: every name has fixed-width numbers,
// and the counts and the cell type word only make it longer.
int64_t descriptor_bytes(const OutputNames& names, int start_step, int32_t nvolumes) {
  return static_cast<int64_t>(kvsml_descriptor_text("", 1, value_base_name(names.prefix, start_step, 1, nvolumes),
                                                    geom_base_name(names.prefix, 1, nvolumes), 0, 0)
                                  .size());
}

// Files named like the run's output that are already in out_dir: writing
// the run replaces them, which gives their inodes and bytes back.
OutputRoom replaced_files(const OutputNames& names) {
  OutputRoom found;
  const std::string index = names.prefix + ".pfi";
  const std::string stem = names.prefix + "_";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(names.dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The index is matched by its beginning, so "<prefix>.pfi.part" counts as well as
    // "<prefix>.pfi".
    if (name.rfind(stem, 0) != 0 && name.rfind(index, 0) != 0) continue;
    std::error_code size_ec;
    const auto size = it->is_regular_file(size_ec) ? it->file_size(size_ec) : 0;
    ++found.files;
    // A failed file_size returns the largest value of its type, so the size is added only without
    // an error; the entry still counts as one file. Anything that is not a regular file adds 0
    // bytes.
    if (!size_ec) found.bytes = plus(found.bytes, static_cast<int64_t>(size));
  }
  return found;
}

}  // namespace

bool output_room(const std::string& dir, OutputRoom& room) {
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return false;
  room.counts_files = fs.f_files != 0;  // some file systems have no fixed inode count
  room.files = static_cast<int64_t>(fs.f_favail);
  // f_bavail is what an unprivileged process may use, and it is counted in units of f_frsize, not
  // f_bsize.
  room.bytes = times(static_cast<int64_t>(fs.f_bavail), static_cast<int64_t>(fs.f_frsize));
  return true;
}

OutputNeed output_need(const ConversionState& st, const FilterParam& param) {
  const int64_t volumes = st.partition.m_nvolumes, steps = st.run.m_nsteps, kinds = st.components.m_nkinds;
  const int64_t nodes = sum(st.partition.m_nodes_per_subvolume), entries = sum(st.partition.m_conns_per_subvolume);
  // Three 4-byte coordinates per node and 4 bytes per connection entry: 1000 nodes and 800 entries
  // take 12000 + 3200 = 15200 bytes. Nodes shared by sub-volumes count once in each that lists
  // them.
  const int64_t geometry = plus(times(12, nodes), times(4, entries));
  // One component writes at least one kind; file_type 2 always writes all.
  const int64_t written_kinds = param.component < 0 ? kinds : (kinds > 0 ? 1 : 0);
  const int64_t step_values = times(4, times(nodes, written_kinds));
  OutputNeed need;
  need.files = 1;
  // The index: its geometry part, then a 4-byte minimum and maximum per step and kind, as
  // append_pfi_values writes them.
  need.bytes = plus(pfi_geometry_bytes(volumes), times(8, times(steps, kinds)));
  switch (param.file_type) {
    case 0: {
      const int64_t descriptor = descriptor_bytes(output_names(st, param), param.start_step, st.partition.m_nvolumes);
      // With 8 sub-volumes and 10 steps this is 16 + 160 = 176 files, 177 with the index.
      need.files = plus(need.files, plus(times(2, volumes), times(2, times(volumes, steps))));
      need.bytes = plus(need.bytes, geometry);
      need.bytes = plus(need.bytes, times(steps, plus(step_values, times(volumes, descriptor))));
      break;
    }
    case 1: {
      // The number of merged files does not grow with the steps; only the values in them do.
      const int64_t files = st.run.m_out_num > 0 ? st.run.m_out_num : 0;
      need.files = plus(need.files, files);
      need.bytes = plus(need.bytes, plus(times(8, files), plus(geometry, times(steps, step_values))));
      break;
    }
    case 2:
      need.files = plus(need.files, plus(2, steps));
      need.bytes = plus(need.bytes, plus(geometry, times(steps, times(4, times(nodes, kinds)))));
      break;
    default:
      break;
  }
  return need;
}

int check_output_space(const ConversionState& st, const FilterParam& param) {
  OutputRoom room;
  if (!output_room(param.out_dir, room)) {
    // errno is still that of statvfs, since output_room returns right after the failed call.
    filter_log(kErrorFile, "can not use the output folder %s (%s).\n", param.out_dir.c_str(), std::strerror(errno));
    return 255;
  }
  const OutputNeed need = output_need(st, param);
  const auto fits = [&](const OutputRoom& r) {
    return (!r.counts_files || need.files <= r.files) && need.bytes <= r.bytes;
  };
  if (fits(room)) return 0;
  const OutputRoom replaced = replaced_files(output_names(st, param));
  // Replaced files give back inodes as well as bytes: with 100 files free and 90 to be replaced, a
  // run of 177 files fits in the 190. The message below reports this larger room, not the bare
  // free space.
  const OutputRoom with_replaced{plus(room.files, replaced.files), plus(room.bytes, replaced.bytes), room.counts_files};
  if (fits(with_replaced)) return 0;
  const std::string files = with_replaced.counts_files
                                ? std::to_string(with_replaced.files) + " files"
                                : std::string("any number of files");
  filter_log(kErrorFile,
             "%s can not hold the output: file_type %d with %d sub-volumes and %d steps writes %lld files "
             "of at least %lld bytes, and it has room for %s and %lld bytes.\n",
             param.out_dir.c_str(), param.file_type, st.partition.m_nvolumes, st.run.m_nsteps,
             static_cast<long long>(need.files), static_cast<long long>(need.bytes), files.c_str(),
             static_cast<long long>(with_replaced.bytes));
  return 255;
}
