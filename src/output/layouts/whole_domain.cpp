/*
 * Writes the whole domain into one coordinate file, one connection file and one value file per
 * step, with threads filling different regions of the same open file. Each write cuts the rank's
 * share into blocks, computes where every block starts, and lets a BlockPlacer per block put the
 * words there as they are built. When ranks share the files, create_shared_files must have run
 * first, since the others then open them for update and rely on their full size.
 */
#include "output/layouts/whole_domain.h"

#include <string>
#include <vector>

#include "binio/binary_writer.h"
#include "log/message.h"
#include "output/data_files.h"
#include "output/files.h"
#include "output/layouts/placement.h"
#include "output/layouts/writers.h"

namespace {

// A rank alone creates its files; ranks that share one write into the file
// the first rank created.
BinaryWriter::Mode mode_of(bool shared) { return shared ? BinaryWriter::Mode::Update : BinaryWriter::Mode::Create; }

// An empty file of `bytes` bytes, closed. False after the message.
bool create_sized(const std::string& path, int64_t bytes) {
  BinaryWriter file;
  return open_output(file, path) && (file.reserve(bytes) || check_output(file)) && close_output(file) == 0;
}

}  // namespace

bool WholeDomainLayout::create_shared_files() {
  const ConversionState& st = pass_.st;
  const OutputNames names = output_names(st, pass_.param);
  // The whole domain taken as a single block, so that back() holds the totals of the files in
  // 4-byte words.
  const BlockPlaces all = place_blocks(st, {0, st.partition.m_nvolumes});
  if (pass_.share.shared_geometry && (!create_sized(domain_coord_file_name(names), 4 * all.coords.back()) ||
                                      !create_sized(domain_connect_file_name(names), 4 * all.entries.back()))) {
    return false;
  }
  // Runs zero times when the steps are not shared; write_step then creates each value file itself.
  // The 64-bit counter can pass an end_step at the top of the int range without overflowing.
  for (int64_t s = pass_.param.start_step; pass_.share.shared_steps && s <= pass_.param.end_step; ++s) {
    if (!create_sized(domain_value_file_name(names, static_cast<int>(s)), 4 * all.values.back())) return false;
  }
  return true;
}

bool WholeDomainLayout::write_geometry_files() {
  filter_log(kLogFile, "|||| output (file_type=2) start.\n");
  BinaryWriter coord, connect;
  const OutputNames names = output_names(pass_.st, pass_.param);
  const bool shared = pass_.share.shared_geometry;
  if (!open_output(coord, domain_coord_file_name(names), mode_of(shared)) ||
      !open_output(connect, domain_connect_file_name(names), mode_of(shared))) {
    return false;
  }
  const std::vector<int32_t> blocks = subvolume_blocks(pass_.st, geometry_share());
  const BlockPlaces at = place_blocks(pass_.st, blocks);
  // Only a rank alone reserves space: in a shared run back() is the end of this rank's share,
  // which can be less than the size the file already has.
  if (!shared && (!coord.reserve(4 * at.coords.back()) || !connect.reserve(4 * at.entries.back()))) {
    return check_output(coord) && check_output(connect);
  }
  const FirstFailure failed =
      place_side_by_side(static_cast<int32_t>(blocks.size() - 1), [&](int32_t b) -> const char* {
        WriterScratch& scratch = own_scratch();
        // A thread reuses its scratch for several blocks, and words left from earlier work would
        // be placed at the start of this one.
        clear_geometry(scratch);
        BlockPlacer coords(coord, at.coords, b), entries(connect, at.entries, b);
        const char* placing = nullptr;  // the message of a part that could not be placed
        // Handed to the geometry builder to take connection entries while a sub-volume is still
        // being built. Returning false stops the builder, and placing then tells a failed
        // placement from a failed build.
        const EntryFlush place_entries = [&](ScratchArray<int32_t>& built) {
          placing = entries.place_part(built);
          return placing == nullptr;
        };
        for (int32_t j = blocks[b]; j < blocks[b + 1]; ++j) {
          if (!append_subvolume_geometry(j, scratch, place_entries)) return placing ? placing : "set_geom error.\n";
          // Coordinates are placed between sub-volumes, and only once a part's worth has gathered;
          // smaller remainders wait for finish.
          if (const char* message = coords.place_part(scratch.coords)) return message;
        }
        // Both finish calls are needed: they write the remainders and fail the block if either
        // total differs from what the counts promised.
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
  BinaryWriter file;
  const bool shared = pass_.share.shared_steps;
  if (!open_output(file, domain_value_file_name(output_names(st, pass_.param), step), mode_of(shared))) return false;
  const std::vector<int32_t> blocks = subvolume_blocks(st, values_share());
  const BlockPlaces at = place_blocks(st, blocks);
  if (!shared && !file.reserve(4 * at.values.back())) return check_output(file);
  // Blocks may complete in any order, since at.values fixes the place of each one. With 2 kinds
  // and 100 nodes before a block, its values start at word 200, byte 800.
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
