#include "output/layouts/whole_domain.h"

#include <cstdio>
#include <string>
#include <vector>

#include "binio/binary_writer.h"
#include "log/message.h"
#include "output/data_files.h"
#include "output/files.h"
#include "output/layouts/placement.h"
#include "output/layouts/writers.h"

bool WholeDomainLayout::write_geometry_files() {
  const FilterParam& param = pass_.param;
  filter_log(kLogFile, "|||| output (file_type=2) start.\n");
  BinaryWriter coord, connect;
  const OutputNames names = output_names(pass_.st, param);
  if (!open_output(coord, names.dir + "/" + names.prefix + "_coord.dat", BinaryWriter::Mode::Create) ||
      !open_output(connect, names.dir + "/" + names.prefix + "_connect.dat",
                   BinaryWriter::Mode::Create)) {
    return false;
  }
  const std::vector<int32_t> blocks = subvolume_blocks(pass_.st);
  const BlockPlaces at = place_blocks(pass_.st, blocks);
  if (!coord.reserve(4 * at.coords.back()) || !connect.reserve(4 * at.entries.back())) {
    return check_output(coord) && check_output(connect);
  }
  const FirstFailure failed =
      place_side_by_side(static_cast<int32_t>(blocks.size() - 1), [&](int32_t b) -> const char* {
        WriterScratch& scratch = own_scratch();
        clear_geometry(scratch);
        BlockPlacer coords(coord, at.coords, b), entries(connect, at.entries, b);
        const char* placing = nullptr;  // the message of a part that could not be placed
        const EntryFlush place_entries = [&](ScratchArray<int32_t>& built) {
          placing = entries.place_part(built);
          return placing == nullptr;
        };
        for (int32_t j = blocks[b]; j < blocks[b + 1]; ++j) {
          if (!append_subvolume_geometry(j, scratch, place_entries)) return placing ? placing : "set_geom error.\n";
          if (const char* message = coords.place_part(scratch.coords)) return message;
        }
        if (const char* message = coords.finish(scratch.coords)) return message;
        return entries.finish(scratch.entries);
      });
  if (failed.message) return fail_unless_logged(failed.message);
  if (close_output(coord) != 0 || close_output(connect) != 0) return false;
  filter_log(kLogFile, "|||| output (file_type=2) end.\n");
  return true;
}

// The values of every sub-volume in order: blocks built side by side,
// written in order.
bool WholeDomainLayout::write_step(int step) {
  const ConversionState& st = pass_.st;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%05d_value.dat", step);
  BinaryWriter file;
  const OutputNames names = output_names(pass_.st, pass_.param);
  if (!open_output(file, names.dir + "/" + names.prefix + suffix, BinaryWriter::Mode::Create)) {
    return false;
  }
  const std::vector<int32_t> blocks = subvolume_blocks(st);
  const BlockPlaces at = place_blocks(st, blocks);
  if (!file.reserve(4 * at.values.back())) return check_output(file);
  const FirstFailure failed =
      place_side_by_side(static_cast<int32_t>(blocks.size() - 1), [&](int32_t b) -> const char* {
        ScratchArray<float>& values = own_scratch().values;
        values.clear();
        BlockPlacer placer(file, at.values, b);
        for (int32_t j = blocks[b]; j < blocks[b + 1]; ++j) {
          const int32_t nnode = st.partition.m_nodes_per_subvolume[j];
          if (append_value(st, pass_.param, nnode, pass_.node_offsets[j], values) != 0) {
            return "set_value error.\n";
          }
          if (const char* message = placer.place_part(values)) return message;
        }
        return placer.finish(values);
      });
  if (failed.message) return fail_unless_logged(failed.message);
  return close_output(file) == 0;
}
