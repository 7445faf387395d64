/*
 * Writes the binary index in two stages and logs the boxes and null flags as text. write_pfi
 * collects the mesh counts and leaf boxes into a PfiGeometry, from which write_pfi_geometry
 * creates the partial file; append_pfi_values later adds the value ranges behind it, so the
 * geometry has to be written first. In a run shared among ranks, gather_value_ranges has to fill
 * rank 0's tables before write_pfi_value reads them. Table sizes are checked before the file is
 * opened.
 */
#include "output/pfi.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "binio/binary_writer.h"
#include "log/message.h"
#include "log/buffer.h"
#include "output/files.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "ranks/ranks.h"

namespace {

// "%20.8f,%20.8f,%20.8f\n" of a corner.
void log_corner(LogEntries& log, const float* xyz) {
  log.entry().fixed(xyz[0], 20, 8).text(",").fixed(xyz[1], 20, 8).text(",").fixed(xyz[2], 20, 8).text("\n").end();
}

void log_corners(LogEntries& log, const float* min, const float* max) {
  log_corner(log, min);
  log_corner(log, max);
}

// The three lines of sub-volumes [begin, end) of the box list.
void log_boxes(LogEntries& part, const PfiGeometry& geom, size_t begin, size_t end) {
  for (size_t j = begin; j < end; ++j) {
    part.entry().text("min-max ").integer(geom.first_leaf + static_cast<int64_t>(j), 4, true).text(":\n").end();
    log_corners(part, geom.boxes[j].data(), geom.boxes[j].data() + 3);
  }
}

// The three lines of every sub-volume's box. Formatting and writing them is
// most of the index's cost at large n_layer (a 290 MB log at n_layer 7): the
// team formats rounds of parts, one part per run of sub-volumes, and while it
// formats one round the first thread hands the round before to the log, in
// order.
void log_subvolume_boxes(LogBuffer& log, const PfiGeometry& geom, size_t count) {
  constexpr size_t kPerPart = 1024;
  // Both divisions round up. For 10000 sub-volumes and 2 threads there are 10 parts, 8 to a round,
  // so 2 rounds; the last part holds only sub-volumes 9216 to 9999.
  const size_t nparts = (count + kPerPart - 1) / kPerPart;
  const size_t per_round = 4 * static_cast<size_t>(omp_get_max_threads());
  const size_t nrounds = (nparts + per_round - 1) / per_round;
  // Two sets of buffers take turns by round % 2: one is formatted while hand_over reads the other.
  // No round has more parts than the first, so its size does for both.
  std::vector<LogEntries> parts[2];
  parts[0].resize(std::min(nparts, per_round));
  parts[1].resize(parts[0].size());
  const auto hand_over = [&](size_t round) {
    const size_t first = round * per_round, n = std::min(per_round, nparts - first);
    for (size_t r = 0; r < n; ++r) log.add_entries(parts[round % 2][r].str());
  };
  for (size_t round = 0; round < nrounds; ++round) {
    const size_t first = round * per_round, n = std::min(per_round, nparts - first);
    std::vector<LogEntries>& formatting = parts[round % 2];
    const auto format_part = [&](size_t r) {
      LogEntries& part = formatting[r];
      // The buffer still holds its text of two rounds before, which would be logged again.
      part.str().clear();
      const size_t begin = (first + r) * kPerPart;
      log_boxes(part, geom, begin, std::min(count, begin + kPerPart));
    };
    const int threads = team_for(static_cast<int64_t>(n), 1);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
      // Only thread 0 touches the log, which keeps the rounds in order; the dynamic schedule lets
      // the others format meanwhile and thread 0 take what is left. The barrier at the end of the
      // region makes sure both jobs are done before the buffers swap roles. A region of one thread
      // does them in turn.
      if (round > 0 && omp_get_thread_num() == 0) hand_over(round - 1);
#pragma omp for schedule(dynamic, 1) nowait
      for (size_t r = 0; r < n; ++r) format_part(r);
    }
  }
  // Each pass of the loop hands over the round before its own, so the last round is still waiting
  // here.
  if (nrounds > 0) hand_over(nrounds - 1);
}

// The index stores 0 and 1 as they are and every other arrangement as 2.
int32_t stored_file_type(int32_t file_type) {
  return file_type == 0 || file_type == 1 ? file_type : 2;
}

// The index has one word for the element type: a structured mesh gives its own, any other the
// first entry of its type list, or 0 when it has no elements or no list.
int32_t index_element_type(const ConversionState& st) {
  if (st.mesh.structured()) return st.mesh.m_element_type;
  if (st.mesh.m_nelements <= 0 || st.mesh.m_elemtypes.empty()) return 0;
  return st.mesh.m_elemtypes[0];
}

}  // namespace

std::string pfi_file_name(const OutputNames& names) { return names.dir + "/" + names.prefix + ".pfi"; }

std::string pfi_partial_file_name(const OutputNames& names) { return pfi_file_name(names) + ".part"; }

int write_pfi_geometry(const ConversionState& st, const FilterParam& param,
                       const PfiGeometry& geom) {
  const std::string path = pfi_partial_file_name(output_names(st, param));
  const int32_t nvolumes = st.partition.m_nvolumes;
  const auto count = static_cast<size_t>(nvolumes > 0 ? nvolumes : 0);
  // Longer tables pass, since only the first count entries are written; a shorter one would be
  // read past its end.
  if (nvolumes < 0 || geom.nodes_per_subvolume.size() < count ||
      geom.elems_per_subvolume.size() < count || geom.boxes.size() < count) {
    return output_failure(path, output_format("the counts or boxes of the %d sub-volumes are "
                                              "missing",
                                              nvolumes));
  }
  BinaryWriter file;
  if (!open_output(file, path)) return 255;
  // These nine integers and the box take 36 + 24 = 60 bytes, and each sub-volume adds 4 + 4 + 24 =
  // 32, which pfi_geometry_bytes has to match: 8 sub-volumes make 316 bytes.
  const int32_t head[9] = {
      geom.nnodes,   geom.nelements, geom.element_type, stored_file_type(param.file_type),
      st.run.m_out_num, st.components.m_nkinds,    param.start_step,  param.end_step,
      nvolumes};
  file.write_i32s(head, 9);
  const float box[6] = {geom.min[0], geom.min[1], geom.min[2],
                        geom.max[0], geom.max[1], geom.max[2]};
  file.write_f32s(box, 6);
  file.write_i32s(geom.nodes_per_subvolume.data(), count);
  file.write_i32s(geom.elems_per_subvolume.data(), count);
  // The boxes go out as one flat run of floats, which needs arrays without padding.
  static_assert(sizeof(std::array<float, 6>) == 6 * sizeof(float));
  file.write_f32s(count ? geom.boxes[0].data() : nullptr, 6 * count);

  // Three lines per sub-volume: collected, not one open of the log each.
  LogBuffer log(kLogFile);
  log.add("all min-max\n");
  LogEntries domain;
  log_corners(domain, geom.min.data(), geom.max.data());
  log.add_entries(domain.str());
  log_subvolume_boxes(log, geom, count);
  log.flush();
  return close_output(file);
}

int write_pfi(const ConversionState& st, const FilterParam& param, const float min[3],
              const float max[3]) {
  const int32_t nvolumes = st.partition.m_nvolumes;
  // The leaves are taken to be the last nvolumes nodes of the tree: with 73 nodes and 64 leaves,
  // sub-volume 0 is node 9.
  const int32_t first_leaf = st.partition.m_ntree_nodes - nvolumes;
  if (nvolumes < 0 || first_leaf < 0 || st.partition.m_tree.size() < static_cast<size_t>(st.partition.m_ntree_nodes)) {
    return output_failure(pfi_partial_file_name(output_names(st, param)),
                          output_format("the octree of %zu nodes has no %d leaves after node %d",
                                        st.partition.m_tree.size(), nvolumes, first_leaf));
  }
  std::vector<std::array<float, 6>> boxes;
  if (!allocate_array(boxes, nvolumes, "sub-volume boxes")) return 255;
  parallel_for(nvolumes, [&](int64_t j) { boxes[j] = st.partition.m_tree.leaf_box(static_cast<int32_t>(j)); }, kItemsPerThread / 8);
  PfiGeometry geom;
  geom.nnodes = st.mesh.m_nnodes;
  geom.nelements = st.mesh.m_nelements;
  geom.element_type = index_element_type(st);
  geom.min = {min[0], min[1], min[2]};
  geom.max = {max[0], max[1], max[2]};
  // These spans only view the tables of st and the local boxes, so neither may be resized or freed
  // before write_pfi_geometry returns.
  geom.nodes_per_subvolume = st.partition.m_nodes_per_subvolume;
  geom.elems_per_subvolume = st.partition.m_elems_per_subvolume;
  geom.boxes = boxes;
  geom.first_leaf = first_leaf;
  return write_pfi_geometry(st, param, geom);
}

int append_pfi_values(const ConversionState& st, const FilterParam& param,
                      std::span<const float> value_min, std::span<const float> value_max) {
  const std::string path = pfi_partial_file_name(output_names(st, param));
  const int64_t nsteps = st.run.m_nsteps, nkinds = st.components.m_nkinds;
  const int64_t n = nsteps * nkinds;
  const auto fits = [n](size_t size) { return static_cast<int64_t>(size) >= n; };
  // Negative counts are tested on their own because two of them would multiply to a positive n.
  if (nsteps < 0 || nkinds < 0 || !fits(value_min.size()) || !fits(value_max.size()) ||
      !fits(st.ranges.mt_nullflag.size()) || !fits(st.ranges.mt_nulldata.size())) {
    return output_failure(path, output_format("the value ranges of %d steps of %d kinds are "
                                              "missing",
                                              st.run.m_nsteps, st.components.m_nkinds));
  }
  std::vector<float> pairs;
  if (!allocate_array(pairs, 2 * n, "value ranges")) return 255;
  BinaryWriter file;
  if (!open_output(file, path, BinaryWriter::Mode::Append)) return 255;
  LogBuffer log(kLogFile);
  for (int64_t s = 0; s < nsteps; ++s) {
    log.add("step:%i\n", static_cast<int>(s));
    for (int64_t k = 0; k < nkinds; ++k) {
      // All four tables are step major: with 3 kinds, kind 1 of step 2 is entry 7, and its minimum
      // and maximum go to pairs 14 and 15.
      const int64_t i = s * nkinds + k;
      log.add("flag :  %19d, data : %20.12f\n", st.ranges.mt_nullflag[i], st.ranges.mt_nulldata[i]);
      pairs[2 * i] = value_min[i];
      pairs[2 * i + 1] = value_max[i];
    }
  }
  log.flush();
  file.write_f32s(pairs.data(), pairs.size());
  return close_output(file);
}

int write_pfi_value(const ConversionState& st, const FilterParam& param) {
  return append_pfi_values(st, param, st.ranges.m_value_min, st.ranges.m_value_max);
}

void gather_value_ranges(ConversionState& st, const std::vector<int32_t>& reader_of_step) {
  const size_t kinds = static_cast<size_t>(std::max(st.components.m_nkinds, 0));
  const size_t n = reader_of_step.size() * kinds;
  StepRanges& r = st.ranges;
  // Four tables of 4-byte entries; the steps this rank did not read are 0.
  const auto table = [n](auto& entries) {
    // Every rank sizes its tables alike, even one that read no step, because the gathering takes
    // the same number of bytes from each.
    entries.resize(n);
    return reinterpret_cast<unsigned char*>(entries.data());
  };
  unsigned char* const tables[4] = {table(r.m_value_min), table(r.m_value_max), table(r.mt_nulldata),
                                    table(r.mt_nullflag)};
  // One block per rank, its four tables one after the other at 4 * n bytes each. With 5 steps of 3
  // kinds, n is 15 and the block has 240 bytes.
  std::vector<unsigned char> mine(4 * 4 * n);
  for (size_t t = 0; t < 4; ++t) std::memcpy(mine.data() + t * 4 * n, tables[t], 4 * n);
  const std::vector<unsigned char> all = ranks::gather_to_first(mine.data(), mine.size());
  if (all.empty()) return;  // not the rank that writes the index
  for (size_t s = 0; s < reader_of_step.size(); ++s) {
    // The reader picks the block, so it must be a valid rank. In that example, step 4 of table 2
    // read by rank 2 starts at byte 480 + 120 + 48 = 648, and 12 bytes are copied.
    const unsigned char* from = all.data() + static_cast<size_t>(reader_of_step[s]) * mine.size();
    for (size_t t = 0; t < 4; ++t) std::memcpy(tables[t] + 4 * s * kinds, from + t * 4 * n + 4 * s * kinds, 4 * kinds);
  }
}
