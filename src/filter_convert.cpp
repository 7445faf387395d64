#include "filter_convert.h"

#include <malloc.h>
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
#include "output/files.h"
#include "output/layouts/interface.h"
#include "output/space.h"
#include "output/run_files.h"
#include "core/fresh_array.h"
#include "structured/grid.h"
#include "subvolume/distribution.h"
#include "subvolume/gathering.h"
#include "subvolume/octree.h"
#include "inputs/ucd/node_search.h"

// The driver runs one conversion: read the geometry, divide it into
// sub-volumes, write their geometry and index, then every step's values.
// Every failure writes its line to the error file and ends the run; files
// already written stay, and the index only gets its name when the run
// succeeded (output/run_files.h).

namespace {

struct Pass {
  ConversionState& st;
  FilterParam& param;
  const InputFamily& family;
  std::vector<int32_t> node_offsets;  // start of every sub-volume's node slice
  std::vector<int32_t> elem_offsets;  // and of its element slice
  std::function<void(int)> step_done = {};  // after every step's values are written
  // The blocks of the run when the pass converts one of joined grid blocks.
  JoinedBlocks* joined_blocks = nullptr;
  // How the sub-volumes go into files: chosen when the outputs start.
  std::unique_ptr<OutputLayout> layout = {};
  bool outputs_started = false;       // a file may have been written to out_dir
  // The pass that starts the run's outputs first finds every step's files.
  bool check_step_files = false;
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

// The first depth whose sub-volumes hold on average no more than elem_ave
// elements; the depth stays as it was when none of 0..8 does.
void derive_n_layer(const ConversionState& st, FilterParam& param) {
  if (param.n_layer_given || param.elem_ave <= 0) return;
  for (int layer = 0; layer <= 8; ++layer) {
    if (st.mesh.m_nelements / tree_leaf_count(layer) <= param.elem_ave) {
      param.n_layer = layer;
      return;
    }
  }
}

void set_run_counts(ConversionState& st, const FilterParam& param) {
  st.partition.m_nvolumes = static_cast<int32_t>(tree_leaf_count(param.n_layer));  // n_layer is at most 8
  st.step.m_last_step_read = -1;
  st.run.m_nsteps = param.end_step - param.start_step + 1;
  filter_log(kLogFile, "#### m_nsteps         = %d, m_nvolumes  = %d\n", st.run.m_nsteps, st.partition.m_nvolumes);
  filter_log(kLogFile, "#### m_ncomponents    = %d, m_nkinds    = %d\n", st.components.m_ncomponents, st.components.m_nkinds);
  filter_log(kLogFile, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", st.components.m_nnodecomponents,
             st.components.m_nnodekinds);
  filter_log(kLogFile, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", st.components.m_nelemcomponents,
             st.components.m_nelemkinds);
}

// Connections must name node positions 1..mesh.m_nnodes before anything indexes
// with them: ids are renumbered, or checked when they already are positions.
bool number_nodes(Pass& p, bool first_pass) {
  if (p.family.structured) return true;
  if (first_pass && p.param.nodesearch) {
    if (connect_sort(p.st, p.family.geometry_source(p.param)) != 0) return fail("connect_osrt error.\n");
    p.param.nodesearch = 0;
    return true;
  }
  return check_connection_range(p.st, p.family.geometry_source(p.param)) == 0 || fail("check_connection_range error.\n");
}

// Once the connections hold node positions, the node ids only serve steps
// that bring a mesh of their own.
bool prepare_node_numbers(Pass& p, bool first_pass) {
  if (!number_nodes(p, first_pass)) return false;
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

// ---------------------------------------------------------------- structured grids

// The implicit mesh of the grid the family described.
bool describe_structured_grid(Pass& p) {
  p.param.struct_grid = 1;
  return set_structured_sizes(p.st, p.param, p.family.geometry_source(p.param)) == 0 ||
         fail(p.family.geometry_error);
}

// The bounding box of the nodes' coordinates as the domain box.
void take_coordinate_bounds(ConversionState& st) {
  coordinate_bounds(st, st.mesh.m_min, st.mesh.m_max);
  filter_log(kLogFile, "  max -> %8.2f, %8.2f, %8.2f\n", double(st.mesh.m_max[0]), double(st.mesh.m_max[1]),
             double(st.mesh.m_max[2]));
  filter_log(kLogFile, "  min -> %8.2f, %8.2f, %8.2f\n", double(st.mesh.m_min[0]), double(st.mesh.m_min[1]),
             double(st.mesh.m_min[2]));
}

// Real coordinates of every node, and their bounding box when they are read.
bool load_structured_coordinates(Pass& p) {
  ConversionState& st = p.st;
  FilterParam& param = p.param;
  if (grid_kind(param) == GridKind::kUniform) {
    generate_uniform_grid(st, param);
    return coordinates_finite(p.family, st, param) || fail(p.family.geometry_error);
  }
  filter_log(kLogFile, "|||| read geom data start.\n");
  const int result = p.family.read_coordinates ? p.family.read_coordinates(st, param) : 255;
  if (result != 0) {
    if (!p.family.read_coordinates) {
      filter_log(kErrorFile, "%s: %s input has no coordinates for a grid of kind \"%s\".\n",
                 p.family.geometry_source(param).c_str(), p.family.name, param.field.c_str());
    }
    filter_log(kErrorFile, "filter_binary error.\n");
    return fail("can not read struct grid.).\n");
  }
  filter_log(kLogFile, "|||| read geom data end.\n");
  if (!coordinates_finite(p.family, st, param)) return fail(p.family.geometry_error);
  take_coordinate_bounds(st);
  return true;
}

// Arrays, component descriptions and the coordinates the octree is built
// over: index space for 3D irregular grids, else the real coordinates with
// the extents as domain box when they are given (the coordinates' bounding
// box when they are not).
bool set_up_structured_grid(Pass& p) {
  ConversionState& st = p.st;
  const FilterParam& param = p.param;
  if (!allocate_structured_arrays(st, param)) return false;
  if (set_etc(st, param) != 0) return fail("set_etc error.\n");
  if (divided_in_index_space(param)) {
    const int32_t dims[3] = {param.dim1, param.dim2, param.dim3};
    for (int a = 0; a < 3; ++a) {
      st.mesh.m_min[a] = 0.0f;
      st.mesh.m_max[a] = static_cast<float>(dims[a] - 1);
    }
    fill_index_space(st, param);
    return true;
  }
  if (!load_structured_coordinates(p)) return false;
  if (grid_kind(param) == GridKind::kUniform || extents_given(param)) {
    std::copy(param.min_ext, param.min_ext + 3, st.mesh.m_min);
    std::copy(param.max_ext, param.max_ext + 3, st.mesh.m_max);
  }
  return true;
}

// Read 3D grids divided over extents of their own: the octree keeps them, but
// the index records the coordinates' bounding box (2D grids keep the extents).
// The blocks of a multi-block run all keep the box of every block.
bool indexed_by_coordinate_bounds(const Pass& p) {
  const FilterParam& param = p.param;
  return param.ndim == 3 && grid_kind(param) != GridKind::kUniform && !divided_in_index_space(param) &&
         extents_given(param) && !p.family.multi_block;
}

// The domain box of the index, once the grid is distributed: grids divided in
// index space load their real coordinates now.
bool settle_structured_domain(Pass& p) {
  if (divided_in_index_space(p.param)) return load_structured_coordinates(p);
  if (indexed_by_coordinate_bounds(p)) take_coordinate_bounds(p.st);
  return true;
}

// file_type 1: sub-volumes dealt round-robin to out_num files, each file
// then given a contiguous range of that many sub-volumes.
bool set_merged_file_ranges(ConversionState& st, FilterParam& param) {
  if (param.out_num == 0) param.out_num = st.partition.m_nvolumes;
  if (param.out_num < 0) {
    filter_log(kErrorFile, "file_number %d is negative.\n", param.out_num);
    return fail("can not allocate memory(m_vol_num).\n");
  }
  std::vector<int32_t> count;
  if (!allocate_array(st.partition.m_vol_first, param.out_num, "m_vol_num") ||
      !allocate_array(st.partition.m_vol_last, param.out_num, "m_vol_num") ||
      !allocate_array(count, param.out_num, "m_vol_num")) {
    return false;
  }
  const int32_t files = param.out_num;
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
  bool ok;
  if (!p.family.structured) {
    ok = distribution_unstructure(st, p.param) == 0 || fail("distribution_unstructure error.\n");
  } else if (p.param.ndim == 2) {
    ok = distribution_structure_2d(st, p.param) == 0 || fail("distribution_structure error.\n");
  } else {
    ok = distribution_structure(st, p.param) == 0 || fail("distribution_structure error.\n");
  }
  free_array(st.partition.m_node_octree);
  // Nothing after the distribution asks a cell for its leaf: the sub-volume
  // lists hold them.
  free_array(st.partition.m_octree);
  return ok;
}

bool allocate_gathering(ConversionState& st, int64_t total_elements, bool structured) {
  if (!allocate_array(st.partition.m_conns_per_subvolume, st.partition.m_nvolumes, "m_nodes_per_subvolume") ||
      !allocate_array(st.partition.m_nodes_per_subvolume, st.partition.m_nvolumes, "m_nodes_per_subvolume")) {
    return false;
  }
  // Structured sub-volumes share their border layers, so the slices always
  // outgrow m_nnodes: they start empty and are allocated once at their size
  // instead of being copied into a larger pair.
  st.partition.prov_len = structured ? 0 : st.mesh.m_nnodes;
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
  if (!allocate_gathering(st, total_elements, p.family.structured)) return false;

  filter_log(kLogFile, "|||| set sub-volume informations start.\n");
  // Every sub-volume in ascending order (also the order of the merged files),
  // each with its counts stored and the offsets advanced.
  int32_t node_offset = 0, elem_offset = 0;
  if (gather_subvolumes(st, p.param, 0, st.partition.m_nvolumes, node_offset, elem_offset) != 0) {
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
  if (create_tree_struct(p.param.n_layer, st.mesh.m_min, st.mesh.m_max, st.partition.m_ntree_nodes, st.partition.m_tree) != 0) {
    return fail("create_tree_struct error.\n");
  }
  if (!set_merged_file_ranges(st, p.param) || !distribute(p)) return false;
  if (p.family.structured && !settle_structured_domain(p)) return false;
  return gather(p);
}

// ---------------------------------------------------------------- geometry output

// What only the geometry needed is given back before the steps.
void release_geometry_arrays(Pass& p) {
  free_array(p.st.partition.m_subvolume_trans);
  free_array(p.st.partition.m_subvolume_elems);
  // The steps need no cells; structured grids give their origins back.
  if (p.param.avsucd == 1 || p.family.structured) free_array(p.st.mesh.m_cell_origin);
  if (p.family.steps_leave_nodes) free_array(p.st.mesh.m_coords);
  // The gathering's arrays of a large grid lie in the heap among smaller
  // blocks now, and would stay with the process through every step unless
  // they are handed back.
  if (p.family.structured) malloc_trim(0);
}

bool write_geometry(Pass& p) {
  // The writers of sub-volumes running side by side only read the state.
  if (p.param.mult_element_type && p.st.mesh.m_elem_conn_offset.empty() && !build_elem_conn_offset(p.st)) {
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
  if (st.components.m_nelemcomponents > 0 && set_element_bands(st, p.family.geometry_source(p.param)) != 0) {
    return fail("set_element_in_node error.\n");
  }
  return true;
}

bool run_steps(Pass& p) {
  if (!allocate_step_arrays(p)) return false;
  // A 64-bit count: end_step may be the largest int.
  for (int64_t s = p.param.start_step; s <= p.param.end_step; ++s) {
    const int step = static_cast<int>(s);
    filter_log(kLogFile, ":::: time_step %d start.\n", step);
    filter_log(kLogFile, "|||| read variable data start.\n");
    p.st.step.m_step_no = step;
    if (!grow_step_tables(p.st, s - p.param.start_step)) return false;
    if (p.family.read_step(p.st, p.param, step) != 0) return fail(p.family.step_error);
    filter_log(kLogFile, "|||| read variable data end.\n");
    if (!p.layout->write_step(step)) return false;
    if (p.step_done) p.step_done(step);
    filter_log(kLogFile, ":::: time_step %d end.\n", step);
  }
  return p.layout->finish_steps();
}

// ---------------------------------------------------------------- passes

// Nothing is written when out_dir can not hold the run's files.
bool check_room(Pass& p) {
  return check_output_space(p.st, p.param) == 0 || fail("check_output_space error.\n");
}

bool start_outputs(Pass& p) {
  begin_run_outputs(p.param);
  p.outputs_started = true;
  p.layout = choose_output_layout({p.st, p.param, p.node_offsets, p.elem_offsets}, p.joined_blocks);
  return true;
}

// Structured sub-volumes are indexed by the boxes of their own nodes.
bool index_structured_subvolumes(Pass& p) {
  if (!p.family.structured) return true;
  return set_structured_leaf_boxes(p.st, p.node_offsets.data());
}

bool run_pass(Pass& p, bool first_pass) {
  ConversionState& st = p.st;
  if (p.family.read_geometry(st, p.param) != 0) return fail(p.family.geometry_error);
  if (p.check_step_files && !step_files_present(p.family, p.param)) return false;
  // Structured grids are checked once their coordinates are made.
  if (!p.family.structured && !coordinates_finite(p.family, st, p.param)) return fail(p.family.geometry_error);
  if (p.family.structured && !describe_structured_grid(p)) return false;
  derive_n_layer(st, p.param);
  set_run_counts(st, p.param);
  if (!prepare_node_numbers(p, first_pass)) return false;
  if (p.family.structured && !set_up_structured_grid(p)) return false;
  log_run_summary(st);
  const bool converted = build_subvolumes(p) && check_room(p) && start_outputs(p) && write_geometry(p) &&
                         index_structured_subvolumes(p) && write_index(p) && run_steps(p);
  // Every pass writes its own index, which takes its final name only when
  // the pass converted everything; the blocks of a multi-block run write one
  // index together, at the last block.
  const bool index_pending = converted && p.layout->index_pending();
  if (!index_pending && !end_run_outputs(p.param, converted, p.outputs_started)) return false;
  state_release(st);
  state_reset(st);
  return true;
}

// Passes of one element type each, ascending, after the family prepared
// them; a family that decides against them converts in one pass.
bool run_type_passes(ConversionState& st, FilterParam& param, const InputFamily& input) {
  const TypePasses& passes = *input.type_passes;
  const std::string base_prefix = param.out_prefix;
  // Preparing may write the files the passes read (the split of UCD input).
  bool ok = step_files_present(input, param) && passes.prepare(st, param, input) == 0;
  if (ok && !st.run.m_multi_element) {
    Pass pass{st, param, input, {}, {}};
    ok = run_pass(pass, true);
  } else if (ok) {
    bool first_pass = true;
    for (int type = 0; ok; ++type) {
      for (; type < static_cast<int>(st.run.m_types.size()) && st.run.m_types[type] == 0; ++type) {
        std::printf(" m_types[%d]:%d\n", type, 0);
      }
      if (type == static_cast<int>(st.run.m_types.size())) break;
      param.out_prefix = output_format("%02d-%s", type, base_prefix.c_str());
      const InputFamily& family = passes.select(param, type, base_prefix, input);
      Pass pass{st, param, family, {}, {}, [&](int step) {
                  if (passes.step_done) passes.step_done(param, type, step, base_prefix);
                }};
      ok = run_pass(pass, first_pass);
      first_pass = false;
    }
    std::fflush(stdout);
  }
  if (passes.finish) passes.finish(st, param, base_prefix);
  return ok;
}

int convert_family(ConversionState& st, FilterParam& param, const InputFamily& family, JoinedBlocks* joined_blocks) {
  if (family.single_element_type && param.mult_element_type) {
    filter_log(kLogFile, "multi_element_type %d is ignored: %s input holds one element type.\n",
               param.mult_element_type, family.name);
    param.mult_element_type = 0;
  }
  st.run.m_multi_element = family.type_passes ? param.mult_element_type : 0;
  if (family.type_passes) return run_type_passes(st, param, family) ? 0 : 1;
  Pass pass{st, param, family, {}, {}};
  pass.joined_blocks = joined_blocks;
  // The blocks of a multi-block run read the same step files.
  pass.check_step_files = !family.multi_block || st.run.m_block_no == 0;
  return run_pass(pass, true) ? 0 : 1;
}

// The start of every run: a fresh state and the run's first log lines.
void start_run(ConversionState& st) {
  state_reset(st);
  st.run.m_types.fill(0);
  filter_log(kLogFile, "\n\n");
  filter_log(kLogFile, "#### numpe   : %3d, mype   : %3d\n", 1, 0);
  log_thread_report();
}

}  // namespace

int filter_convert(ConversionState& st, FilterParam& param) {
  start_run(st);
  const char* form = "";
  const InputFamily* family = select_input_family(param, &form);
  if (!family) {
    filter_log(kErrorFile, "%s input is not supported.\n", form);
    return 1;
  }
  return convert_family(st, param, *family, nullptr);
}

int convert_with_family(ConversionState& st, FilterParam& param, const InputFamily& family,
                        JoinedBlocks* joined_blocks) {
  start_run(st);
  return convert_family(st, param, family, joined_blocks);
}
