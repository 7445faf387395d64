#include "filter_convert.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log/message.h"
#include "inputs/family.h"
#include "mesh/kind.h"
#include "output/names.h"
#include "output/layouts/interface.h"
#include "output/layouts/joined_blocks.h"
#include "output/pfi.h"
#include "output/space.h"
#include "output/run_files.h"
#include "output/other_layouts.h"
#include "report/facts.h"
#include "report/report.h"
#include "core/fresh_array.h"
#include "ranks/ranks.h"
#include "ranks/shares.h"
#include "subvolume/gathering.h"
#include "subvolume/octree.h"
#include "unstructured/node_search.h"

// The driver runs one conversion: read the geometry, divide it into
// sub-volumes, write their geometry and index, then every step's values.
// Every failure writes its line to the error file and ends the run; files
// already written stay, and the index only gets its name when the run
// succeeded (output/run_files.h).
//
// Ranks of one run (ranks/) each read the geometry and divide it alike,
// then write their share: the steps of their step group, the sub-volumes of
// their place in it. They meet at agreements (when the files are ready,
// after every round of steps, at the end), where a failure anywhere stops
// them all; the first rank creates the files several ranks write into and
// writes the index.

namespace {

// What this rank does of the run: all of it when it is alone.
struct RankPlan {
  int32_t ranks = 1;
  int32_t self = 0;
  RankSplit split = {};
  bool alone() const { return ranks == 1; }
  // Creates the files several ranks write into, and writes the index.
  bool leads() const { return self == 0; }
  int32_t group() const { return self / split.volume_groups; }
  int32_t member() const { return self % split.volume_groups; }
};

// The parameter reader refused the keys when they do not divide the ranks.
RankPlan plan_of_run(const FilterParam& param) {
  RankPlan plan{ranks::count(), ranks::self()};
  if (!plan.alone()) {
    choose_rank_split(plan.ranks, param.mpi_step_div, param.mpi_volume_div, param.mpi_div, param.nstep, plan.split);
  }
  return plan;
}

// Whether every rank has succeeded so far; a failure of any stops them all
// here (rank 0's error file names the rank).
bool all_succeeded(const RankPlan& plan, bool ok) {
  if (plan.alone()) return ok;
  const int failed = ranks::agree(ok);
  if (failed < 0) return true;
  if (ok) filter_log(kErrorFile, "rank %d failed (its error file says why); the run stops.\n", failed);
  return false;
}

struct Pass {
  ConversionState& st;
  const FilterParam& param;
  InputReader& reader;
  RunReport& report;
  const InputFamily& family = reader.family();
  const MeshKind& mesh = mesh_kind(family.structured);
  // The blocks of a multi-block run are converted by one rank
  // (convert_blocks_alone).
  const RankPlan plan = family.multi_block ? RankPlan{} : plan_of_run(param);
  MeshSource source = {};  // once the geometry is read
  std::vector<int32_t> node_offsets = {};  // start of every sub-volume's node slice
  std::vector<int32_t> elem_offsets = {};  // and of its element slice
  std::function<void(int)> step_done = {};  // after every step's values are written
  // The blocks of the run when the pass converts one of joined grid blocks.
  JoinedBlocks* joined_blocks = nullptr;
  // How the sub-volumes go into files: chosen when the outputs start.
  std::unique_ptr<OutputLayout> layout = {};
  bool outputs_started = false;       // a file may have been written to out_dir
  // The pass that starts the run's outputs first finds every step's files.
  bool check_step_files = false;
  // Reads and divides, writes nothing (RunOptions::dry_run).
  bool dry_run = false;
  // A dry run sizes in this one pass a run that goes one element type per
  // pass.
  bool stands_for_type_passes = false;
};

bool fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

void log_thread_report() {
#pragma omp parallel
  filter_log(kLogFile, "#### Thread parallel : %d / %d\n", omp_get_thread_num(),
             omp_get_num_threads());
}

// ---------------------------------------------------------------- set-up

// Without n_layer in the parameters, the first depth whose sub-volumes
// hold on average no more than elem_ave of `elements`; the depth stays as it
// was when none of 0..8 does.
void derive_n_layer(ConversionState& st, const FilterParam& param, int64_t elements) {
  if (param.n_layer_given || param.elem_ave <= 0) return;
  for (int layer = 0; layer <= 8; ++layer) {
    if (elements / tree_leaf_count(layer) <= param.elem_ave) {
      st.run.m_n_layer = layer;
      return;
    }
  }
}

void set_run_counts(ConversionState& st, const FilterParam& param) {
  st.partition.m_nvolumes = static_cast<int32_t>(tree_leaf_count(st.run.m_n_layer));  // n_layer is at most 8
  st.step.m_last_step_read = -1;
  st.run.m_nsteps = param.end_step - param.start_step + 1;
  filter_log(kLogFile, "#### m_nsteps         = %d, m_nvolumes  = %d\n", st.run.m_nsteps, st.partition.m_nvolumes);
  filter_log(kLogFile, "#### m_ncomponents    = %d, m_nkinds    = %d\n", st.components.m_ncomponents, st.components.m_nkinds);
  filter_log(kLogFile, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", st.components.m_nnodecomponents,
             st.components.m_nnodekinds);
  filter_log(kLogFile, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", st.components.m_nelemcomponents,
             st.components.m_nelemkinds);
}

// Once the connections hold node positions, the node ids only serve steps
// that bring a mesh of their own.
bool prepare_node_numbers(Pass& p, bool first_pass) {
  if (!p.mesh.number_nodes(p.st, p.source, first_pass)) return false;
  if (p.family.steps_leave_nodes) free_array(p.st.mesh.m_ids);
  return true;
}

void log_run_summary(const ConversionState& st) {
  filter_log(kLogFile, "  total number of grids       : %10d\n", st.mesh.m_nnodes);
  filter_log(kLogFile, "  total number of elements    : %10d\n", st.mesh.m_nelements);
  filter_log(kLogFile, "  total number of sub-volumes : %10d\n", st.partition.m_nvolumes);
  filter_log(kLogFile, "  total number of steps       : %10d\n", st.run.m_nsteps);
  const char* axes = "xyz";
  for (int a = 0; a < 3; ++a) {
    filter_log(kLogFile, "  min.%c                       : %f\n", axes[a], double(st.mesh.m_min[a]));
  }
  for (int a = 0; a < 3; ++a) {
    filter_log(kLogFile, "  max.%c                       : %f\n", axes[a], double(st.mesh.m_max[a]));
  }
}

// file_type 1: sub-volumes dealt round-robin to out_num files, each file
// then given a contiguous range of that many sub-volumes.
bool set_merged_file_ranges(ConversionState& st) {
  int32_t& files = st.run.m_out_num;
  if (files == 0) files = st.partition.m_nvolumes;
  if (files < 0) {
    filter_log(kErrorFile, "file_number %d is negative.\n", files);
    return fail("can not allocate memory(m_vol_num).\n");
  }
  std::vector<int32_t> count;
  if (!allocate_array(st.partition.m_vol_first, files, "m_vol_num") ||
      !allocate_array(st.partition.m_vol_last, files, "m_vol_num") ||
      !allocate_array(count, files, "m_vol_num")) {
    return false;
  }
  for (int32_t f = 0; f < files; ++f) count[f] = st.partition.m_nvolumes / files + (f < st.partition.m_nvolumes % files);
  for (int32_t f = 0; f < files; ++f) {
    st.partition.m_vol_first[f] = f == 0 ? 0 : st.partition.m_vol_last[f - 1] + 1;
    st.partition.m_vol_last[f] = st.partition.m_vol_first[f] + count[f] - 1;
  }
  return true;
}

bool distribute(Pass& p) {
  ConversionState& st = p.st;
  if (!allocate_array(st.partition.m_node_octree, st.mesh.m_nnodes, "m_octree") ||
      !allocate_array(st.partition.m_octree, st.mesh.m_nelements, "m_octree") ||
      !allocate_array(st.partition.m_elems_per_subvolume, st.partition.m_nvolumes, "m_octree")) {
    return false;
  }
  const bool ok = p.mesh.distribute(st);
  free_array(st.partition.m_node_octree);
  // Nothing after the distribution asks a cell for its leaf: the sub-volume
  // lists hold them.
  free_array(st.partition.m_octree);
  return ok;
}

bool allocate_gathering(ConversionState& st, int64_t total_elements, const MeshKind& mesh) {
  if (!allocate_array(st.partition.m_conns_per_subvolume, st.partition.m_nvolumes, "m_nodes_per_subvolume") ||
      !allocate_array(st.partition.m_nodes_per_subvolume, st.partition.m_nvolumes, "m_nodes_per_subvolume")) {
    return false;
  }
  st.partition.prov_len = mesh.first_slice_length(st);
  if (!allocate_array(st.partition.m_subvolume_nodes, st.partition.prov_len, "m_subvolume_trans") ||
      !allocate_array(st.partition.m_subvolume_trans, st.partition.prov_len, "m_subvolume_trans")) {
    return false;
  }
  // The element slices are kept for meshes of several types too: the writers
  // then find a sub-volume's elements without scanning the whole mesh.
  st.partition.prov_len_e = static_cast<int32_t>(total_elements);
  // The slices are the lists one after another, gathered from sub-volume 0
  // on: the lists' array becomes them and the lists read from it.
  ElementLists& lists = st.partition.m_subvolume_elem_lists;
  if (static_cast<int64_t>(lists.elems.size()) == total_elements && !lists.empty() &&
      lists.first.back() == total_elements) {
    st.partition.m_subvolume_elems = std::exchange(lists.elems, {});
  } else if (!allocate_array(st.partition.m_subvolume_elems, st.partition.prov_len_e, "m_subvolume_elems")) {
    return false;
  }
  // The writers number a sub-volume's nodes from its own ascending slice, so
  // no global translation table is needed. The gathering threads mark nodes
  // in flag arrays of their own; count_in_subvolume makes m_nodeflag when it
  // gathers a sub-volume alone.
  return true;
}

// The slices are cut back to what the sub-volumes took.
bool shrink_node_slices(ConversionState& st, int32_t node_total) {
  if (node_total > 0 && node_total < st.partition.prov_len && realloc_work(st, node_total) != 0) {
    return fail("realloc_work error.\n");
  }
  st.partition.prov_len = node_total;
  return true;
}

bool gather(Pass& p) {
  ConversionState& st = p.st;
  int64_t total_elements = 0;
  for (int32_t n : st.partition.m_elems_per_subvolume) total_elements += n;
  if (!allocate_gathering(st, total_elements, p.mesh)) return false;

  filter_log(kLogFile, "|||| set sub-volume informations start.\n");
  // Every sub-volume in ascending order (also the order of the merged files),
  // each with its counts stored and the offsets advanced.
  int32_t node_offset = 0, elem_offset = 0;
  if (gather_subvolumes(st, 0, st.partition.m_nvolumes, node_offset, elem_offset) != 0) {
    return fail("count_in_subvolume error.\n");
  }
  filter_log(kLogFile, "     rank_nodes  : %d, rank_elems  : %d\n", node_offset, elem_offset);
  filter_log(kLogFile, "|||| set sub-volume informations end.\n");
  free_array(st.partition.m_nodeflag);
  free_array(st.partition.m_subvolume_elem_lists);
  if (!allocate_array(p.node_offsets, st.partition.m_nvolumes, "m_nodes_per_subvolume") ||
      !allocate_array(p.elem_offsets, st.partition.m_nvolumes, "m_nodes_per_subvolume")) {
    return false;
  }
  for (int32_t j = 0, nodes_at = 0, elems_at = 0; j < st.partition.m_nvolumes; ++j) {
    p.node_offsets[j] = nodes_at;
    p.elem_offsets[j] = elems_at;
    nodes_at += st.partition.m_nodes_per_subvolume[j];
    elems_at += st.partition.m_elems_per_subvolume[j];
  }
  return shrink_node_slices(st, node_offset);
}

bool build_subvolumes(Pass& p) {
  ConversionState& st = p.st;
  p.report.division_started(st);
  if (create_tree_struct(st.run.m_n_layer, st.mesh.m_min, st.mesh.m_max, st.partition.m_ntree_nodes,
                         st.partition.m_tree) != 0) {
    return fail("create_tree_struct error.\n");
  }
  if (!set_merged_file_ranges(st) || !distribute(p) || !p.mesh.settle_domain(st, p.source) || !gather(p)) return false;
  p.report.division_done(st, p.param);
  return true;
}

// ---------------------------------------------------------------- geometry output

// What only the geometry needed is given back before the steps.
void release_geometry_arrays(Pass& p) {
  free_array(p.st.partition.m_subvolume_trans);
  free_array(p.st.partition.m_subvolume_elems);
  // The steps need no cells.
  free_array(p.st.mesh.m_cell_origin);
  if (p.family.steps_leave_nodes) free_array(p.st.mesh.m_coords);
  p.mesh.give_back(p.st);
}

bool write_geometry(Pass& p) {
  p.report.geometry_writing(p.st);
  // The writers of sub-volumes running side by side only read the state.
  if (p.st.mesh.m_mixed_types && p.st.mesh.m_elem_conn_offset.empty() && !build_elem_conn_offset(p.st)) {
    return fail("the node counts of the element types do not add up to the connection entries.\n");
  }
  if (!p.layout->write_geometry()) return false;
  release_geometry_arrays(p);
  return true;
}

bool write_index(Pass& p) { return p.layout->write_index(); }

// ---------------------------------------------------------------- time steps

// The per-step tables start empty and grow as steps are read, so that a
// step range far beyond the files present costs nothing before its first
// missing step; after the last step they hold m_nsteps x m_nkinds entries.
bool allocate_step_arrays(Pass& p) {
  ConversionState& st = p.st;
  if (!allocate_array(st.step.m_values, int64_t{st.mesh.m_nnodes} * st.components.m_nkinds, "values")) return false;
  filter_log(kLogFile, "|||| m_nelemcomponents.\n");
  if (st.components.m_nelemcomponents > 0 && set_element_bands(st, p.reader.geometry_source(p.param)) != 0) {
    return fail("set_element_in_node error.\n");
  }
  return true;
}

bool convert_step(Pass& p, int step) {
  filter_log(kLogFile, ":::: time_step %d start.\n", step);
  filter_log(kLogFile, "|||| read variable data start.\n");
  p.st.step.m_step_no = step;
  if (!grow_step_tables(p.st, int64_t{step} - p.param.start_step)) return false;
  if (p.reader.read_step(p.st, p.param, step) != 0) return fail(p.family.step_error);
  filter_log(kLogFile, "|||| read variable data end.\n");
  return p.layout->write_step(step);
}

// The steps of this rank's group, as offsets from start_step.
StepRange rank_steps(const Pass& p) {
  return group_steps(p.st.run.m_nsteps, p.plan.split.step_groups, p.plan.group());
}

// The rank that read each step and has its value ranges: the first of its
// group.
std::vector<int32_t> readers_of_steps(const Pass& p) {
  std::vector<int32_t> readers(static_cast<size_t>(p.st.run.m_nsteps));
  for (int32_t g = 0; g < p.plan.split.step_groups; ++g) {
    const StepRange steps = group_steps(p.st.run.m_nsteps, p.plan.split.step_groups, g);
    std::fill_n(readers.begin() + steps.first, steps.count, g * p.plan.split.volume_groups);
  }
  return readers;
}

// After the last step: the step files closed by every rank, then the value
// ranges of every rank's steps into the index.
bool finish_steps(Pass& p) {
  const bool closed = p.layout->close_steps();
  if (!p.plan.alone()) {
    if (!all_succeeded(p.plan, closed)) return false;
    gather_value_ranges(p.st, readers_of_steps(p));
  }
  return closed && p.layout->append_value_ranges();
}

// The steps of all groups converted after round `round` (0-based): every
// group converts one step a round.
int64_t steps_done_by_round(const Pass& p, int64_t round) {
  int64_t done = 0;
  for (int32_t g = 0; g < p.plan.split.step_groups; ++g) {
    done += std::min(round + 1, group_steps(p.st.run.m_nsteps, p.plan.split.step_groups, g).count);
  }
  return done;
}

// The steps in rounds: every rank converts the round's step of its group,
// and the ranks meet after each round, so that a failing rank stops the
// others within a step and the files of a step may go once every rank that
// reads them is done.
bool run_steps(Pass& p) {
  if (!allocate_step_arrays(p)) return false;
  const int64_t nsteps = int64_t{p.param.end_step} - p.param.start_step + 1;
  p.report.steps_started(nsteps);
  const StepRange mine = rank_steps(p);
  const int64_t groups = p.plan.split.step_groups;
  const int64_t rounds = (p.st.run.m_nsteps + groups - 1) / groups;
  for (int64_t k = 0; k < rounds; ++k) {
    // A 64-bit count: end_step may be the largest int.
    const int step = static_cast<int>(p.param.start_step + mine.first + k);
    const bool has_step = k < mine.count;
    if (has_step && !convert_step(p, step)) return false;
    if (!all_succeeded(p.plan, true)) return false;
    if (has_step) {
      if (p.step_done && p.plan.member() == 0) p.step_done(step);
      filter_log(kLogFile, ":::: time_step %d end.\n", step);
    }
    p.report.step_done(p.st, steps_done_by_round(p, k), nsteps);
  }
  return finish_steps(p);
}

// ---------------------------------------------------------------- passes

// Nothing is written when out_dir can not hold the run's files (the first
// rank asks for all ranks, which write nothing before it has).
bool check_room(Pass& p) {
  return !p.plan.leads() || check_output_space(p.st, p.param) == 0 || fail("check_output_space error.\n");
}

// "sub-volumes 3 to 9" (1-based, as the file names count them), or "no sub-volumes".
std::string subvolumes_text(SubvolumeRange range) {
  if (range.first >= range.end) return "no sub-volumes";
  return "sub-volumes " + std::to_string(range.first + 1) + " to " + std::to_string(range.end);
}

// This rank's sub-volumes: contiguous runs of about equal work, for the
// geometry among all ranks, for the values of a step among the ranks of its
// group.
RankShare share_of(const Pass& p) {
  if (p.plan.alone()) return {};
  const Partition& part = p.st.partition;
  std::vector<int64_t> geometry(static_cast<size_t>(part.m_nvolumes)), values(geometry.size());
  for (int32_t j = 0; j < part.m_nvolumes; ++j) {
    const int64_t nodes = part.m_nodes_per_subvolume[j];
    geometry[j] = 1 + 3 * nodes + part.m_conns_per_subvolume[j];
    values[j] = 1 + nodes * p.st.components.m_nkinds;
  }
  const std::vector<int32_t> g = balanced_cuts(geometry, p.plan.ranks);
  const std::vector<int32_t> v = balanced_cuts(values, p.plan.split.volume_groups);
  const RankShare share = {
      .geometry = {g[p.plan.self], g[p.plan.self + 1]},
      .values = {v[p.plan.member()], v[p.plan.member() + 1]},
      .shared_geometry = true,
      .shared_steps = p.plan.split.volume_groups > 1,
      .writes_index = p.plan.leads(),
      .volume_groups = p.plan.split.volume_groups,
  };
  filter_log(kLogFile, "#### rank %d writes the geometry of %s and the values of %s\n", p.plan.self,
             subvolumes_text(share.geometry).c_str(), subvolumes_text(share.values).c_str());
  return share;
}

// In a shared run no rank writes before the first rank has created the
// files that several write into, out_dir having room for them.
bool share_outputs(Pass& p) {
  if (p.plan.alone()) return true;
  return all_succeeded(p.plan, !p.plan.leads() || p.layout->create_shared_files());
}

// Files of the run's prefix that another file_type wrote stay beside the
// new ones, where a reader of the folder may take them for part of it.
bool warn_of_other_layouts(Pass& p) {
  if (p.st.run.m_block_no != 0) return true;  // the blocks share their outputs
  const OutputNames names = output_names(p.st, p.param);
  const LayoutFileCounts found = files_by_layout(names);
  std::string others;
  int64_t total = 0;
  for (int type = 0; type < static_cast<int>(found.size()); ++type) {
    if (type == p.param.file_type || found[type] == 0) continue;
    total += found[type];
    others += (others.empty() ? "" : ", ") + grouped(found[type]) + " of file_type " + std::to_string(type);
  }
  if (total > 0) {
    p.report.warning(names.dir + " already holds " + grouped(total) + " files of prefix \"" + names.prefix +
                     "\" in another layout (" + others + "); this run writes file_type " +
                     std::to_string(p.param.file_type) + " and leaves them there");
  }
  return true;
}

// A mesh of several element types goes into one set of files; said, since
// one set per type is what multi_element_type=1 would write.
void warn_of_mixed_types(const Pass& p) {
  if (!p.st.mesh.m_mixed_types || p.stands_for_type_passes) return;
  const TypeCounts counts = element_type_counts(p.st);
  const int types = types_present(counts);
  if (types < 2) return;
  p.report.warning("the mesh holds " + std::to_string(types) + " element types (" + type_list(counts) +
                   ") and is converted in one pass into one set of files; multi_element_type=1 writes one set "
                   "per type");
}

// The files of every step are there before anything is written; the report
// learns them. A dry run looks at them all instead of stopping at the first
// missing one, and goes on.
constexpr int kMissingFilesListed = 10;

bool check_input_files(const InputReader& reader, const FilterParam& param, RunReport& report, bool dry_run) {
  std::vector<InputFileState> files;
  const bool ok = dry_run ? list_input_files(reader, param, kMissingFilesListed, files)
                          : step_files_present(reader, param, &files);
  report.input_files(reader.family().name, files);
  return ok;
}

bool start_outputs(Pass& p) {
  if (p.plan.leads()) begin_run_outputs(output_names(p.st, p.param));
  p.outputs_started = true;
  p.layout = choose_output_layout({p.st, p.param, p.node_offsets, p.elem_offsets, share_of(p)}, p.joined_blocks);
  return share_outputs(p);
}

bool index_subvolumes(Pass& p) { return !p.plan.leads() || p.mesh.index_subvolumes(p.st, p.node_offsets.data()); }

// The index takes its name when every rank converted everything: the rank
// that writes it renames it, and the others learn whether it could.
bool finish_outputs(Pass& p, bool converted) {
  bool ok = converted;
  if (p.plan.leads()) ok = end_run_outputs(output_names(p.st, p.param), converted, p.outputs_started);
  return converted && !p.plan.alone() ? all_succeeded(p.plan, ok) : ok;
}

// A dry run's pass: the division and the room for what it would write.
bool plan_pass(Pass& p) {
  const bool ok = build_subvolumes(p) && check_room(p) && warn_of_other_layouts(p);
  p.report.pass_done();
  state_release(p.st);
  state_reset(p.st);
  return ok;
}

bool run_pass(Pass& p, bool first_pass) {
  ConversionState& st = p.st;
  p.report.geometry_reading(p.family.name, p.reader.geometry_source(p.param));
  if (p.reader.read_geometry(st, p.param) != 0) return fail(p.family.geometry_error);
  p.source = {
      .path = p.reader.geometry_source(p.param),
      .geometry_error = p.family.geometry_error,
      .blocks = p.family.multi_block,
      .read_coordinates = [&p](ConversionState& state) { return p.reader.read_coordinates(state, p.param); },
  };
  if (p.check_step_files && !check_input_files(p.reader, p.param, p.report, p.dry_run)) return false;
  if (!p.mesh.take(st, p.source)) return false;
  // The blocks of a multi-block run keep the depth of all of them.
  if (!p.family.multi_block) derive_n_layer(st, p.param, st.mesh.m_nelements);
  set_run_counts(st, p.param);
  if (!prepare_node_numbers(p, first_pass)) return false;
  if (!p.mesh.set_up(st, p.param, p.source)) return false;
  log_run_summary(st);
  p.report.geometry_read(st);
  warn_of_mixed_types(p);
  if (p.dry_run) return plan_pass(p);
  const bool converted = build_subvolumes(p) && check_room(p) && warn_of_other_layouts(p) && start_outputs(p) &&
                         write_geometry(p) && index_subvolumes(p) && write_index(p) && run_steps(p);
  // Every pass writes its own index, which takes its final name only when
  // the pass converted everything; the blocks of a multi-block run write one
  // index together, at the last block.
  const bool index_pending = converted && p.layout->index_pending();
  if (!index_pending && !finish_outputs(p, converted)) return false;
  p.report.pass_done();
  state_release(st);
  state_reset(st);
  return true;
}

// Passes of one element type each, ascending, after the reader prepared
// them; a reader that decides against them converts in one pass.
bool run_type_passes(ConversionState& st, const FilterParam& param, InputReader& input, RunReport& report) {
  TypePasses& passes = *input.type_passes();
  const std::string base_prefix = param.out_prefix;
  const RankPlan plan = plan_of_run(param);
  // Preparing may write the files the passes read (the split of UCD input):
  // the ranks of a shared run make those of their steps, and every rank's
  // passes start once all are made.
  if (!plan.alone()) {
    const StepRange mine = group_steps(param.nstep, plan.ranks, plan.self);
    passes.share_steps(mine.first, mine.count);
  }
  bool ok = check_input_files(input, param, report, false);
  if (ok && st.run.m_multi_element) report.type_split_started();
  ok = all_succeeded(plan, ok && passes.prepare(st, param) == 0);
  if (ok && !st.run.m_multi_element) {
    Pass pass{st, param, input, report};
    ok = run_pass(pass, true);
  } else if (ok) {
    bool first_pass = true;
    const auto npasses = static_cast<int>(
        std::count_if(st.run.m_types.begin(), st.run.m_types.end(), [](int32_t n) { return n != 0; }));
    for (int type = 0, index = 0; ok; ++type, ++index) {
      for (; type < static_cast<int>(st.run.m_types.size()) && st.run.m_types[type] == 0; ++type) {
        if (plan.leads()) std::printf(" m_types[%d]:%d\n", type, 0);
      }
      if (type == static_cast<int>(st.run.m_types.size())) break;
      st.run.m_out_prefix = type_pass_prefix(type, base_prefix);
      InputReader& reader = passes.select(param, type, base_prefix);
      report.type_pass_started(type, index, npasses);
      Pass pass{st, param, reader, report};
      pass.step_done = [&](int step) { passes.step_done(param, type, step, base_prefix); };
      ok = run_pass(pass, first_pass);
      first_pass = false;
    }
    std::fflush(stdout);
  }
  // The other ranks stop before the files they may still read are removed.
  if (!ok && !plan.alone()) ranks::tell_failure();
  passes.finish(st, param, base_prefix);
  return ok;
}

int convert_run(ConversionState& st, const FilterParam& param, InputReader& reader, JoinedBlocks* joined_blocks,
                const RunOptions& options) {
  RunReport& report = options.report ? *options.report : silent_report();
  const InputFamily& family = reader.family();
  // Said once for the blocks of a run.
  if (family.single_element_type && param.mult_element_type && st.run.m_block_no == 0) {
    filter_log(kLogFile, "multi_element_type %d is ignored: %s input holds one element type.\n",
               param.mult_element_type, family.name);
  }
  st.run.m_multi_element = reader.type_passes() && !family.single_element_type ? param.mult_element_type : 0;
  // The passes of one type each read files that the split writes first: a
  // dry run sizes the mesh in one pass instead.
  const bool stands_for_type_passes = options.dry_run && st.run.m_multi_element;
  if (stands_for_type_passes) st.run.m_multi_element = 0;
  if (reader.type_passes() && !options.dry_run) return run_type_passes(st, param, reader, report) ? 0 : 1;
  Pass pass{st, param, reader, report};
  pass.dry_run = options.dry_run;
  pass.stands_for_type_passes = stands_for_type_passes;
  pass.joined_blocks = joined_blocks;
  // The blocks of a multi-block run read the same step files.
  pass.check_step_files = !family.multi_block || st.run.m_block_no == 0;
  return run_pass(pass, true) ? 0 : 1;
}

// What the run makes of the parameters starts as what they say.
void begin_run_values(ConversionState& st, const FilterParam& param) {
  st.run.m_n_layer = param.n_layer;
  st.run.m_out_num = param.out_num;
  st.run.m_out_prefix = param.out_prefix;
  st.run.m_nodesearch = param.nodesearch;
}

// How the ranks of a shared run divide it, and this rank's steps.
void log_rank_plan(const RankPlan& plan, const FilterParam& param) {
  if (plan.alone()) return;
  const std::string chosen = " (chosen by mpi_div " + std::to_string(param.mpi_div) + " for " +
                             std::to_string(param.nstep) + " steps)";
  filter_log(kLogFile, "#### mpi_step_div : %d, mpi_volume_div : %d%s\n", plan.split.step_groups,
             plan.split.volume_groups, plan.split.chosen ? chosen.c_str() : "");
  const StepRange steps = group_steps(param.nstep, plan.split.step_groups, plan.group());
  const int64_t first = param.start_step + steps.first;
  const std::string which = steps.count == 0 ? "no steps"
                                             : "steps " + std::to_string(first) + " to " +
                                                   std::to_string(first + steps.count - 1);
  filter_log(kLogFile, "#### rank %d is member %d of step group %d, which converts %s\n", plan.self, plan.member(),
             plan.group(), which.c_str());
}

// The start of every run: a fresh state and the run's first log lines.
void start_run(ConversionState& st, const RankPlan& plan, const FilterParam& param) {
  state_reset(st);
  st.run.m_types.fill(0);
  filter_log(kLogFile, "\n\n");
  filter_log(kLogFile, "#### numpe   : %3d, mype   : %3d\n", ranks::count(), ranks::self());
  log_rank_plan(plan, param);
  log_thread_report();
}

void console(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Grid blocks one after another into one set of outputs, each a run of its
// own: the depth is derived once from the cells of all blocks, and the
// joined-blocks totals live from before the first block to after the last.
int convert_blocks(ConversionState& st, const FilterParam& param, InputReader& reader, const RunOptions& options) {
  const InputReader::Blocks blocks = reader.blocks();
  derive_n_layer(st, param, blocks.cells);
  st.run.m_nblocks = blocks.count;
  const int32_t nvolumes = static_cast<int32_t>(tree_leaf_count(st.run.m_n_layer));
  JoinedBlocks joined;
  int result = 1;
  if (allocate_array(st.run.m_volume_node_offset, nvolumes, "m_volume_node_offset") &&
      joined.start(nvolumes, param.end_step - param.start_step + 1, blocks.kinds)) {
    result = 0;
    for (int32_t b = 0; b < blocks.count && result == 0; ++b) {
      st.run.m_block_no = b;
      if (!options.dry_run) {
        std::printf("\r%80s\r", " ");
        std::printf("Converting block %i of %i => ", b + 1, blocks.count);
        std::fflush(stdout);
      }
      if (options.report) options.report->block_started(b, blocks.count);
      reader.open_block(b);
      start_run(st, RankPlan{}, param);
      if (convert_run(st, param, reader, &joined, options) != 0) {
        filter_log(kErrorFile, "The conversion of %s block %d of %d failed; the run stops.\n", reader.family().name,
                   b + 1, blocks.count);
        result = 1;
      }
    }
  }
  // A dry run has no files to finish or to take back.
  if (!options.dry_run) joined.finish(st, param, result != 0);
  free_array(st.run.m_volume_node_offset);
  st.run.m_block_no = st.run.m_nblocks = 0;
  if (!options.dry_run) console("\n");
  return result;
}

// The blocks join into one set of outputs block after block: in a shared
// run the first rank converts them all while the others wait for it.
int convert_blocks_alone(ConversionState& st, const FilterParam& param, InputReader& reader,
                         const RunOptions& options) {
  if (ranks::count() == 1) return convert_blocks(st, param, reader, options);
  filter_log(kLogFile, "#### the blocks of %s input are converted by rank 0 alone.\n", reader.family().name);
  const int result = ranks::self() == 0 ? convert_blocks(st, param, reader, options) : 0;
  return all_succeeded(plan_of_run(param), result == 0) ? 0 : 1;
}

}  // namespace

int filter_convert(ConversionState& st, const FilterParam& param, const RunOptions& options) {
  const InputForm& form = input_form(param);
  if (!form.open) {
    start_run(st, plan_of_run(param), param);
    filter_log(kErrorFile, "%s input is not supported.\n", form.name);
    return 1;
  }
  const std::unique_ptr<InputReader> reader = form.open(param);
  if (!reader) return 1;
  st.run.m_elemnodes_table = form.nodes;
  begin_run_values(st, param);
  if (reader->family().multi_block) return convert_blocks_alone(st, param, *reader, options);
  start_run(st, plan_of_run(param), param);
  return convert_run(st, param, *reader, nullptr, options);
}

int convert_with_reader(ConversionState& st, const FilterParam& param, InputReader& reader,
                        const RunOptions& options) {
  begin_run_values(st, param);
  start_run(st, plan_of_run(param), param);
  return convert_run(st, param, reader, nullptr, options);
}
