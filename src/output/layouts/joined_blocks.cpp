/*
 * Collects what the grid blocks of a run give, one block after another, and writes the results
 * that need all blocks at the last one. Counts, boxes and value ranges add up in totals_, arrays
 * go to temporary files, and the writing methods return early until last_block holds. The calls
 * must keep an order: start, then for every block the geometry, the index's geometry part, the
 * steps and the value ranges, and finish at the end. The node counts in m_volume_node_offset must
 * already include the current block, as they decide whether a value temporary is created,
 * extended, joined or skipped.
 */
#include "output/layouts/joined_blocks.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "binio/binary_reader.h"
#include "binio/binary_writer.h"
#include "log/message.h"
#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/files.h"
#include "output/pfi.h"
#include "core/fresh_array.h"

namespace {

// m_block_no counts from 0, so with 3 blocks this holds for number 2. A run of one block is at its
// last block from the start.
bool last_block(const ConversionState& st) { return st.run.m_block_no + 1 >= st.run.m_nblocks; }

// Nodes all blocks so far wrote for sub-volume j (0-based), this one included.
int32_t written_nodes(const ConversionState& st, int32_t j) { return st.run.m_volume_node_offset[static_cast<size_t>(j)]; }

// The block number is not part of the name, so all blocks of a run reach the same temporary file.
// `volume` is 1-based, so callers with a 0-based j pass j + 1.
std::string coord_temp_name(const OutputNames& names, int volume, int nvolumes) {
  return coord_file_name(names, volume, nvolumes) + ".tmp";
}
std::string connect_temp_name(const OutputNames& names, int volume, int nvolumes) {
  return connect_file_name(names, volume, nvolumes) + ".tmp";
}

// `ok` is only ever set to false here, so one flag can serve several calls and is tested once
// after them. A total of exactly INT32_MAX still passes; the 0 returned for a larger one must not
// be used.
int32_t narrow_total(int64_t v, const std::string& context, const char* what, bool& ok) {
  if (v <= INT32_MAX) return static_cast<int32_t>(v);
  output_failure(context, output_format("the blocks hold %lld %s, more than a 32-bit count holds",
                                        static_cast<long long>(v), what));
  ok = false;
  return 0;
}

// ---------------------------------------------------------------- temporary files

// The reader's message names its file.
bool read_failed(const BinaryReader& in) {
  // The false result lets a caller log and leave in one return statement.
  filter_log(kErrorFile, "%s.\n", in.error().c_str());
  return false;
}

// Appends the whole file `path` to `out`; it must hold `expected` bytes
// unless that is negative.
bool append_file(BinaryWriter& out, const std::string& path, int64_t expected) {
  BinaryReader in;
  if (!in.open(path)) return read_failed(in);
  // A negative `expected` takes the size the file has now, so the comparison below can not fail
  // for it.
  if (expected < 0) expected = in.size();
  if (in.size() != expected) {
    output_failure(path, output_format("holds %lld bytes where the blocks wrote %lld", static_cast<long long>(in.size()),
                                       static_cast<long long>(expected)));
    return false;
  }
  // Pieces of at most 8 MiB bound the memory whatever the file's size: 20 MiB go over as 8, 8 and
  // 4. An empty file gives an empty chunk and the loop does not run.
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min<int64_t>(expected, int64_t{8} << 20)));
  for (int64_t done = 0; done < expected;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(expected - done, static_cast<int64_t>(chunk.size())));
    if (!in.read_bytes(chunk.data(), n)) return read_failed(in);
    if (!out.write_bytes(chunk.data(), n)) return check_output(out);
    done += static_cast<int64_t>(n);
  }
  return true;
}

// This block's values of sub-volume `volume` appended to its value
// temporary as one segment: the block's node count (int32), then one plane
// per kind over those nodes. The first block that gives the sub-volume
// nodes creates the file. One file per step and sub-volume, not one per
// kind as well, keeps the opens of a run down to one per block.
int add_block_values(const ConversionState& st, const FilterParam& param, int step, int volume, int nvolumes,
                     int32_t nnode, int32_t node_offset) {
  // A block without nodes here leaves no segment, so a sub-volume that stays empty over all blocks
  // has no value temporary. join_block_values and finish rely on this when they skip a count of 0.
  if (nnode == 0) return 0;
  // The written count includes this block, so taking its nodes away leaves those of earlier
  // blocks. With 100 nodes from the first block, 100 - 100 = 0 creates the file; 50 more from the
  // next give 150 - 50 = 100, which appends.
  const bool first = written_nodes(st, volume - 1) - nnode <= 0;
  BinaryWriter file;
  if (!open_output(file, value_temp_name(output_names(st, param), step, volume, nvolumes),
                   first ? BinaryWriter::Mode::Create : BinaryWriter::Mode::Append)) {
    return 255;
  }
  // The count has to precede the planes: read_segments finds the next segment only through it.
  if (!file.write_i32(nnode)) {
    check_output(file);
    return 255;
  }
  // Every kind is stored, also those `component` leaves out; the choice is made when the blocks
  // are joined. The segment length therefore depends on m_nkinds alone.
  for (int32_t k = 0; k < st.components.m_nkinds; ++k) {
    if (!write_kind_values(st, file, nnode, node_offset, k)) return 255;
  }
  return close_output(file);
}

// One block's part of a value temporary: where its first plane starts.
struct Segment {
  int64_t planes_at;
  int64_t nodes;
};

// The segments of a value temporary of `nkinds` kinds, which must hold
// `total` nodes in all.
bool read_segments(BinaryReader& in, int32_t nkinds, int64_t total, std::vector<Segment>& segments) {
  // Walks from count to count without reading the planes. With 3 kinds and 100 nodes, a segment
  // takes 4 + 100 * 4 * 3 = 1204 bytes, so the next count is at byte 1204.
  int64_t at = 0, nodes = 0;
  while (at < in.size()) {
    int32_t n = 0;
    // Leaving the loop here keeps `at` short of the file's end, which the test after the loop
    // reports as a failure. A count below 1 is refused because add_block_values does not write
    // one.
    if (!in.read_at(at, &n, 4) || n < 1) break;
    const int64_t planes_at = at + 4;
    at = planes_at + int64_t{n} * 4 * nkinds;
    // The planes would run past the end, as in a file cut short; `at` then differs from the size
    // and the test below fails.
    if (at > in.size()) break;
    segments.push_back({planes_at, n});
    nodes += n;
  }
  // Both conditions are needed: the segments must end exactly at the file's end, and their nodes
  // must add up to what the blocks recorded. A file that lacks a whole segment passes the first
  // but not the second.
  if (at == in.size() && nodes == total) return true;
  output_failure(in.path(), output_format("does not hold the values of the %lld nodes the blocks wrote",
                                          static_cast<long long>(total)));
  return false;
}

// `count` floats from byte `offset` of `in` to `out`, in pieces.
bool copy_floats(const BinaryReader& in, int64_t offset, int64_t count, BinaryWriter& out, std::vector<float>& buffer) {
  // A piece is 2^20 floats, or 4 MiB. `offset` is in bytes and `count` in floats, hence the factor
  // 4 in the reads.
  constexpr int64_t kPiece = int64_t{1} << 20;
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min(kPiece, count - done);
    // The write below takes its length from the buffer, so the last piece must shrink it:
    // 2,500,000 floats go as 1,048,576 twice and then 402,848.
    buffer.resize(static_cast<size_t>(n));
    if (!in.read_at(offset + 4 * done, buffer.data(), static_cast<size_t>(4 * n))) {
      output_failure(in.path(), "can not be read");
      return false;
    }
    if (!out.write_f32s(buffer.data(), buffer.size())) return check_output(out);
    done += n;
  }
  return true;
}

enum class JoinLayout {
  NodeValues,  // as write_node_values lays out one sub-volume's values
  Planes,      // every kind's plane, those `component` leaves out zero (file_type 2)
};

// The value temporary of one step and sub-volume joined into `out` in
// `layout` over the nodes of all blocks (block after block), then removed.
bool join_block_values(const ConversionState& st, const FilterParam& param, int step, int volume, int nvolumes,
                       BinaryWriter& out, JoinLayout layout) {
  // `volume` is 1-based here while written_nodes takes a 0-based index. With no nodes there is no
  // temporary to open, and nothing is added to `out`.
  const int64_t total = written_nodes(st, volume - 1);
  if (total == 0) return true;
  int32_t first = 0, last = -1;
  if (std::string why = selected_kinds(st, param.component, first, last); !why.empty()) {
    output_failure(out.path(), why);
    return false;
  }
  const std::string path = value_temp_name(output_names(st, param), step, volume, nvolumes);
  BinaryReader in;
  if (!in.open(path)) return read_failed(in);
  std::vector<Segment> segments;
  bool ok = read_segments(in, st.components.m_nkinds, total, segments);
  std::vector<float> buffer;
  // Kinds can be copied plane by plane when planes are wanted, when no component is chosen, or
  // when just one kind is selected, as interleaving one kind changes nothing.
  if (layout == JoinLayout::Planes || param.component < 0 || first == last) {
    for (int32_t k = 0; ok && k < st.components.m_nkinds; ++k) {
      if (k >= first && k <= last) {
        // Going through all segments for one kind before the next makes each plane run over the
        // joined node list: blocks of 100 and 50 nodes give one plane of 150 values.
        for (size_t g = 0; ok && g < segments.size(); ++g) {
          // Plane k starts k planes after the segment's first one: for 100 nodes, kind 2 is 4 * 2
          // * 100 = 800 bytes on.
          ok = copy_floats(in, segments[g].planes_at + 4 * k * segments[g].nodes, segments[g].nodes, out, buffer);
        }
      } else if (layout == JoinLayout::Planes) {
        // A kind left out still takes a plane of `total` zeros, so that the kinds after it keep
        // their place in the file.
        buffer.assign(static_cast<size_t>(total), 0.0f);
        ok = out.write_f32s(buffer.data(), buffer.size()) || check_output(out);
      }
    }
  } else {  // several kinds node after node: each block's planes interleaved
    // `last` is inclusive, so kinds 0 to 2 give a width of 3. They lie next to each other in a
    // segment, which lets one read fetch all their planes.
    const int64_t width = int64_t{last} - first + 1;
    std::vector<float> planes, node_major;
    for (size_t g = 0; ok && g < segments.size(); ++g) {
      const int64_t n = segments[g].nodes;
      ok = allocate_array(planes, width * n, "joined values") && allocate_array(node_major, width * n, "joined values");
      if (ok && !in.read_at(segments[g].planes_at + 4 * first * n, planes.data(), static_cast<size_t>(4 * width * n))) {
        // output_failure gives an int status, nonzero on failure; the comparison turns it into the
        // false that ends the loops.
        ok = output_failure(path, "can not be read") == 0;
      }
      // Transposes planes to nodes. For width 3 and 2 nodes, x0 x1 y0 y1 z0 z1 becomes x0 y0 z0 x1
      // y1 z1.
      for (int64_t i = 0; ok && i < n; ++i)
        for (int64_t w = 0; w < width; ++w) node_major[i * width + w] = planes[w * n + i];
      ok = ok && (out.write_f32s(node_major.data(), node_major.size()) || check_output(out));
    }
  }
  // Closed before the removal, since some platforms refuse to delete an open file. From here the
  // temporary goes even when the join failed, so a join can not be repeated.
  in.close();
  remove_output(path);
  return ok;
}

}  // namespace

// Guards the indexing by sub-volume: both totals_ and m_volume_node_offset must have one entry for
// each. After finish the totals are sized for 0 sub-volumes, so a late call fails here instead of
// reading past the arrays.
bool JoinedBlocks::sized_for(const ConversionState& st, const std::string& context) const {
  const int32_t nvolumes = st.partition.m_nvolumes;
  if (totals_.nvolumes == nvolumes && static_cast<int64_t>(st.run.m_volume_node_offset.size()) == nvolumes) {
    return true;
  }
  output_failure(context, output_format("the totals of the blocks are kept for %d sub-volumes, not %d",
                                        totals_.nvolumes, st.partition.m_nvolumes));
  return false;
}

// To be called once per block, after sized_for, because each call adds the block's counts again.
// Block 0 replaces whatever is there and later blocks add: 1000 nodes and then 500 give 1500.
void JoinedBlocks::accumulate_index(const ConversionState& st, const float min[3], const float max[3]) {
  Totals& t = totals_;
  const bool first = st.run.m_block_no == 0;
  t.nodes = (first ? 0 : t.nodes) + st.mesh.m_nnodes;
  t.elements = (first ? 0 : t.elements) + st.mesh.m_nelements;
  for (int a = 0; a < 3; ++a) {
    t.min[a] = first || min[a] < t.min[a] ? min[a] : t.min[a];
    t.max[a] = first || max[a] > t.max[a] ? max[a] : t.max[a];
  }
  for (int32_t j = 0; j < st.partition.m_nvolumes; ++j) {
    const Box box = st.partition.m_tree.leaf_box(j);
    // A box holds its minima at 0 to 2 and its maxima at 3 to 5, so the joined box grows downwards
    // in the first half and upwards in the second.
    std::array<float, 6>& acc = t.boxes[static_cast<size_t>(j)];
    if (first) {
      t.subvolume_nodes[j] = st.partition.m_nodes_per_subvolume[j];
      t.subvolume_elems[j] = st.partition.m_elems_per_subvolume[j];
      acc = box;
      continue;
    }
    t.subvolume_nodes[j] += st.partition.m_nodes_per_subvolume[j];
    t.subvolume_elems[j] += st.partition.m_elems_per_subvolume[j];
    for (int a = 0; a < 3; ++a) {
      if (box[a] < acc[a]) acc[a] = box[a];
      if (box[3 + a] > acc[3 + a]) acc[3 + a] = box[3 + a];
    }
  }
}

// Made from step and sub-volume but not from the block, so every block of a run appends to the
// same file. It has to give the same name for writing, joining and the clean-up in finish.
std::string value_temp_name(const OutputNames& names, int step, int volume, int nvolumes) {
  return names.dir + "/" + value_base_name(names.prefix, step, volume, nvolumes) + "_value.tmp";
}

// Starting from an empty Totals drops anything an earlier run left. The allocations stop at the
// first that fails, and the run must not go on with the totals then.
bool JoinedBlocks::start(int32_t nvolumes, int32_t nsteps, int32_t nkinds) {
  Totals& t = totals_;
  t = Totals{};
  t.nvolumes = nvolumes;
  t.nsteps = nsteps;
  t.nkinds = nkinds;
  // One slot per step and kind, 15 for 5 steps of 3 kinds, multiplied in 64 bits so that the
  // product can not wrap. write_pfi_value_multi later checks each block against this number.
  const int64_t slots = int64_t{nsteps} * nkinds;
  return allocate_array(t.descriptor_nodes, nvolumes, "write_kvsml_xmls_multi") &&
         allocate_array(t.descriptor_cells, nvolumes, "write_kvsml_xmls_multi") &&
         allocate_array(t.subvolume_nodes, nvolumes, "write_pfi_multi") &&
         allocate_array(t.subvolume_elems, nvolumes, "write_pfi_multi") &&
         allocate_array(t.boxes, nvolumes, "write_pfi_multi") &&
         allocate_array(t.value_min, slots, "write_pfi_value_multi") &&
         allocate_array(t.value_max, slots, "write_pfi_value_multi");
}

void JoinedBlocks::finish(const ConversionState& st, const FilterParam& param, bool failed) {
  const OutputNames names = output_names(st, param);
  // The totals go after a successful run too. The clean-up below therefore takes the number of
  // sub-volumes from m_volume_node_offset.
  totals_ = Totals{};
  if (!failed) return;
  const std::vector<int32_t>& volume_node_offset = st.run.m_volume_node_offset;
  const int32_t nvolumes = static_cast<int32_t>(volume_node_offset.size());
  for (int32_t j = 0; j < nvolumes; ++j) {
    // Comes before the test for nodes, because write_merged_geometry_multi hands every sub-volume,
    // with or without nodes, to write_geom_files under these names.
    if (param.file_type == 1 || param.file_type == 2) {
      remove_output(coord_temp_name(names, j + 1, nvolumes));
      remove_output(connect_temp_name(names, j + 1, nvolumes));
    }
    if (volume_node_offset[static_cast<size_t>(j)] == 0) continue;
    for (int step = param.start_step; step <= param.end_step; ++step) {
      remove_output(value_temp_name(names, step, j + 1, nvolumes));
    }
  }
}

// For each block the call for start_step has to come first: it adds the block's counts, and at the
// last block a descriptor written before it would lack them.
int JoinedBlocks::write_kvsml_xmls_multi(const ConversionState& st, const FilterParam& param, int step, int volume,
                                         int nvolumes, int32_t ncells, int32_t nnodes) {
  const std::string path = kvsml_file_name(output_names(st, param), step, volume, nvolumes);
  if (!sized_for(st, path) || volume < 1 || volume > nvolumes) return 255;
  const auto j = static_cast<size_t>(volume - 1);
  Totals& t = totals_;
  if (step == param.start_step) {  // every block counts once, whatever its steps
    const bool first = st.run.m_block_no == 0;
    bool ok = true;
    // The stored count is widened before the addition, so that a sum past 32 bits reaches
    // narrow_total intact: 2,000,000,000 + 200,000,000 is reported, not wrapped.
    t.descriptor_nodes[j] = narrow_total((first ? 0 : int64_t{t.descriptor_nodes[j]}) + nnodes, path, "nodes", ok);
    t.descriptor_cells[j] = narrow_total((first ? 0 : int64_t{t.descriptor_cells[j]}) + ncells, path, "cells", ok);
    if (!ok) return 255;
  }
  if (!last_block(st)) return 0;
  if (write_kvsml_xmls(st, param, step, volume, nvolumes, t.descriptor_cells[j], t.descriptor_nodes[j]) != 0) return 255;
  // Logged once, at the last sub-volume of the last step. Nothing is released here; the totals
  // stay until finish.
  if (step == param.end_step && volume == nvolumes) filter_log(kLogFile, "write_kvsml_xmls_multi ONE TIME FREE\n");
  return 0;
}

int JoinedBlocks::write_kvsml_value_multi(const ConversionState& st, const FilterParam& param, int step, int volume,
                                          int nvolumes, int32_t nnode, int32_t node_offset) const {
  const std::string path = value_file_name(output_names(st, param), step, volume, nvolumes);
  if (!sized_for(st, path) || volume < 1 || volume > nvolumes) return 255;
  // Comes before the test for the last block, so that the last block's values are in the temporary
  // when it is joined.
  if (add_block_values(st, param, step, volume, nvolumes, nnode, node_offset) != 0) return 255;
  if (!last_block(st)) return 0;
  std::fputs("\nConcatenating multi grid components...\n", stdout);
  BinaryWriter out;
  // The value file is opened whatever the node count; for a sub-volume without nodes,
  // join_block_values then adds nothing to it.
  if (!open_output(out, path)) return 255;
  if (!join_block_values(st, param, step, volume, nvolumes, out, JoinLayout::NodeValues)) return 255;
  return close_output(out);
}

int JoinedBlocks::write_pfi_multi(const ConversionState& st, const FilterParam& param, const float min[3],
                                  const float max[3]) {
  const std::string path = pfi_file_name(output_names(st, param));
  const int32_t first_leaf = st.partition.m_ntree_nodes - st.partition.m_nvolumes;
  if (!sized_for(st, path)) return 255;
  // accumulate_index takes a leaf box and two counts for every sub-volume, so the tree and both
  // arrays must be long enough before it runs.
  if (first_leaf < 0 || st.partition.m_tree.size() < static_cast<size_t>(st.partition.m_ntree_nodes) ||
      st.partition.m_nodes_per_subvolume.size() < static_cast<size_t>(st.partition.m_nvolumes) ||
      st.partition.m_elems_per_subvolume.size() < static_cast<size_t>(st.partition.m_nvolumes)) {
    return output_failure(path, output_format("the sub-volumes of the block are not gathered"));
  }
  accumulate_index(st, min, max);
  if (!last_block(st)) return 0;  // the index describes all blocks or none
  const Totals& t = totals_;
  bool ok = true;
  PfiGeometry geom;
  // The sums are kept in 64 bits and narrowed only here, so a total too large for the index stops
  // the run at the last block, not before.
  geom.nnodes = narrow_total(t.nodes, path, "nodes", ok);
  geom.nelements = narrow_total(t.elements, path, "elements", ok);
  if (!ok) return 255;
  geom.element_type = st.mesh.m_element_type;
  geom.min = {t.min[0], t.min[1], t.min[2]};
  geom.max = {t.max[0], t.max[1], t.max[2]};
  geom.nodes_per_subvolume = t.subvolume_nodes;
  geom.elems_per_subvolume = t.subvolume_elems;
  geom.boxes = t.boxes;
  // The leaves are the last m_nvolumes entries of the tree: with 15 tree nodes and 8 sub-volumes
  // the first leaf is entry 7.
  geom.first_leaf = first_leaf;
  if (write_pfi_geometry(st, param, geom) != 0) return 255;
  filter_log(kLogFile, "write_pfi_multi ONE TIME FREE\n");
  return 0;
}

int JoinedBlocks::write_pfi_value_multi(const ConversionState& st, const FilterParam& param) {
  const OutputNames names = output_names(st, param);
  Totals& t = totals_;
  const std::string path = pfi_file_name(names);
  const size_t slots = t.value_min.size();
  // Ranges are merged slot by slot, which makes sense only if this block has as many steps times
  // kinds as start was given. Longer range arrays are accepted and their surplus ignored.
  if (int64_t{st.run.m_nsteps} * st.components.m_nkinds != static_cast<int64_t>(slots) || st.ranges.m_value_min.size() < slots ||
      st.ranges.m_value_max.size() < slots) {
    return output_failure(path, output_format("the value ranges of %d steps of %d kinds do not match the %zu of "
                                              "the earlier blocks",
                                              st.run.m_nsteps, st.components.m_nkinds, slots));
  }
  const bool first = st.run.m_block_no == 0;
  for (size_t i = 0; i < slots; ++i) {
    const float lo = st.ranges.m_value_min[i], hi = st.ranges.m_value_max[i];
    // The first block sets the slot without comparing; against a starting 0, values from 5 to 9
    // would get the minimum 0.
    if (first || lo < t.value_min[i]) t.value_min[i] = lo;
    if (first || hi > t.value_max[i]) t.value_max[i] = hi;
  }
  if (!last_block(st)) return 0;
  filter_log(kLogFile, "Write_pfi_value %s.\n", path.c_str());
  // Adds to the index whose geometry part write_pfi_multi wrote during this same last block, so
  // that call must have come first.
  if (append_pfi_values(st, param, t.value_min, t.value_max) != 0) return 255;
  filter_log(kLogFile, "write_pfi_value_multi ONE TIME FREE\n");
  return 0;
}

int JoinedBlocks::write_merged_geometry_multi(ConversionState& st, const FilterParam& param,
                                              const std::vector<int32_t>& node_offsets,
                                              const std::vector<int32_t>& elem_offsets) const {
  const int32_t nvolumes = st.partition.m_nvolumes;
  const OutputNames names = output_names(st, param);
  if (!sized_for(st, pfi_file_name(names))) return 255;
  // Runs for every block, the last included, before anything is assembled; the temporaries thus
  // hold the geometry of all blocks when they are read below.
  for (int32_t j = 0; j < nvolumes; ++j) {
    if (write_geom_files(st, coord_temp_name(names, j + 1, nvolumes), connect_temp_name(names, j + 1, nvolumes),
                         j + 1, st.partition.m_elems_per_subvolume[j], st.partition.m_nodes_per_subvolume[j], node_offsets[j],
                         elem_offsets[j]) != 0) {
      return 255;
    }
  }
  if (!last_block(st)) return 0;
  // Geometry of a sub-volume as file_type 0 has it: its two arrays whole.
  auto append_geometry = [](BinaryWriter& out, const std::string& temp) { return append_file(out, temp, -1); };
  bool ok = true;
  if (param.file_type == 1) {
    // m_vol_first and m_vol_last are 0-based and inclusive: 0 and 3 put four sub-volumes into a
    // file, which starts with these two numbers.
    for (int32_t f = 0; ok && f < st.run.m_out_num; ++f) {
      BinaryWriter merged;
      ok = open_output(merged, merged_file_name(names, f + 1));
      ok = ok && ((merged.write_i32(st.partition.m_vol_first[f]) && merged.write_i32(st.partition.m_vol_last[f])) || check_output(merged));
      for (int32_t j = st.partition.m_vol_first[f]; ok && j <= st.partition.m_vol_last[f]; ++j) {
        if (written_nodes(st, j) == 0) continue;
        // Connections come before coordinates within each sub-volume. write_merged_step_multi
        // later appends the values behind the geometry of all sub-volumes in the file.
        ok = append_geometry(merged, connect_temp_name(names, j + 1, nvolumes)) &&
             append_geometry(merged, coord_temp_name(names, j + 1, nvolumes));
      }
      ok = ok && close_output(merged) == 0;
    }
  } else if (param.file_type == 2) {
    BinaryWriter coord, connect;
    // file_type 2 keeps coordinates and connections in two files, both filled in the same
    // sub-volume order.
    ok = open_output(coord, domain_coord_file_name(names)) && open_output(connect, domain_connect_file_name(names));
    for (int32_t j = 0; ok && j < nvolumes; ++j) {
      if (written_nodes(st, j) == 0) continue;
      ok = append_geometry(coord, coord_temp_name(names, j + 1, nvolumes)) &&
           append_geometry(connect, connect_temp_name(names, j + 1, nvolumes));
    }
    ok = ok && close_output(coord) == 0 && close_output(connect) == 0;
  }
  // Leaves the temporaries in place on a failure; finish removes them when it is told that the run
  // failed.
  if (!ok) return 255;
  for (int32_t j = 0; j < nvolumes; ++j) {
    remove_output(coord_temp_name(names, j + 1, nvolumes));
    remove_output(connect_temp_name(names, j + 1, nvolumes));
  }
  return 0;
}

int JoinedBlocks::write_merged_step_multi(const ConversionState& st, const FilterParam& param, int step,
                                          const std::vector<int32_t>& node_offsets) const {
  const int32_t nvolumes = st.partition.m_nvolumes;
  const OutputNames names = output_names(st, param);
  if (!sized_for(st, pfi_file_name(names))) return 255;
  // Every sub-volume's values must be in its temporary before the joins below, which read and then
  // remove them.
  for (int32_t j = 0; j < nvolumes; ++j) {
    if (add_block_values(st, param, step, j + 1, nvolumes, st.partition.m_nodes_per_subvolume[j], node_offsets[j]) != 0) return 255;
  }
  if (!last_block(st)) return 0;
  if (param.file_type == 2) {
    BinaryWriter out;
    if (!open_output(out, domain_value_file_name(names, step))) return 255;
    // The order is sub-volume first, then kind: all planes of sub-volume 1 come before those of
    // sub-volume 2.
    for (int32_t j = 0; j < nvolumes; ++j) {
      if (!join_block_values(st, param, step, j + 1, nvolumes, out, JoinLayout::Planes)) return 255;
    }
    return close_output(out);
  }
  for (int32_t f = 0; f < st.run.m_out_num; ++f) {
    BinaryWriter merged;
    // Append keeps the geometry and the steps already in the file. The steps land in the order of
    // the calls, so the geometry must be assembled first and the steps given in sequence.
    if (!open_output(merged, merged_file_name(names, f + 1), BinaryWriter::Mode::Append)) return 255;
    for (int32_t j = st.partition.m_vol_first[f]; j <= st.partition.m_vol_last[f]; ++j) {
      if (!join_block_values(st, param, step, j + 1, nvolumes, merged, JoinLayout::NodeValues)) return 255;
    }
    if (close_output(merged) != 0) return 255;
  }
  return 0;
}

// Passes this block's own bounds; the bounds over all blocks form in accumulate_index.
int JoinedBlocks::write_geometry_part(const PassSubvolumes& pass) {
  return write_pfi_multi(pass.st, pass.param, pass.st.mesh.m_min, pass.st.mesh.m_max);
}

int JoinedBlocks::append_value_ranges(const PassSubvolumes& pass) { return write_pfi_value_multi(pass.st, pass.param); }

bool JoinedBlocks::pending(const ConversionState& st) const { return !last_block(st); }

// Turns the layout's 0-based j into the 1-based volume. Elements go before nodes, and both are
// int32_t, so the compiler would not notice a swap.
int JoinedPerSubvolumeLayout::write_descriptor(int step, int32_t j) {
  const Partition& part = pass_.st.partition;
  return blocks_.write_kvsml_xmls_multi(pass_.st, pass_.param, step, j + 1, part.m_nvolumes,
                                        part.m_elems_per_subvolume[j], part.m_nodes_per_subvolume[j]);
}

int JoinedPerSubvolumeLayout::write_values(int step, int32_t j) {
  // Without joining, the base class writes the values and no temporary is involved; the
  // descriptors still go through blocks_.
  if (!joins_values_) return PerSubvolumeLayout::write_values(step, j);
  const Partition& part = pass_.st.partition;
  return blocks_.write_kvsml_value_multi(pass_.st, pass_.param, step, j + 1, part.m_nvolumes,
                                         part.m_nodes_per_subvolume[j], pass_.node_offsets[j]);
}

// pass_ is const, but its `st` is a reference to a changeable state, which is why it can be handed
// on as non-const. `fail` returns false, so the expression is false exactly when the writer's
// status is not 0.
bool JoinedMergedLayout::write_geometry_files() {
  const FilterParam& param = pass_.param;
  return blocks_.write_merged_geometry_multi(pass_.st, param, pass_.node_offsets, pass_.elem_offsets) == 0 ||
         fail(param.file_type == 1 ? "write_geom error.\n" : "set_geom error.\n");
}

bool JoinedMergedLayout::write_step(int step) {
  const FilterParam& param = pass_.param;
  return blocks_.write_merged_step_multi(pass_.st, param, step, pass_.node_offsets) == 0 ||
         fail(param.file_type == 1 ? "write_value_per_vol error.\n" : "set_value error.\n");
}
