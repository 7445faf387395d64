#include "filter_convert.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "binio/binary_writer.h"
#include "filter_log.h"
#include "input_family.h"
#include "log_buffer.h"
#include "output/data_files.h"
#include "output/kvsml.h"
#include "output/multi_block.h"
#include "output/output_files.h"
#include "output/pfi.h"
#include "state/fresh_array.h"
#include "structured_grid.h"
#include "subvolume/distribution.h"
#include "subvolume/gathering.h"
#include "subvolume/octree.h"
#include "ucd/node_search.h"

// The driver runs one conversion: read the geometry, divide it into
// sub-volumes, write their geometry and index, then every step's values.
// Every failure writes its line to the error file and ends the run; files
// already written stay.

namespace {

struct Pass {
  ConversionState& st;
  FilterParam& param;
  const InputFamily& family;
  std::vector<int32_t> node_offsets;  // start of every sub-volume's node slice
  std::vector<int32_t> elem_offsets;  // and of its element slice
  std::function<void(int)> step_done = {};  // after every step's values are written
};

// A run of several grid blocks joins the blocks' arrays of every sub-volume.
bool joins_blocks(const Pass& p) { return p.family.multi_block && p.st.m_nblocks > 1; }

bool fail(const char* message) {
  filter_log(kErrorFile, "%s", message);
  return false;
}

int32_t first_leaf(const ConversionState& st) { return st.m_ntree_nodes - st.m_nvolumes; }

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
    if (st.m_nelements / tree_leaf_count(layer) <= param.elem_ave) {
      param.n_layer = layer;
      return;
    }
  }
}

void set_run_counts(ConversionState& st, const FilterParam& param) {
  st.m_nvolumes = static_cast<int32_t>(tree_leaf_count(param.n_layer));  // n_layer is at most 8
  st.m_last_step_read = -1;
  st.m_nsteps = param.end_step - param.start_step + 1;
  filter_log(kLogFile, "#### m_nsteps         = %d, m_nvolumes  = %d\n", st.m_nsteps, st.m_nvolumes);
  filter_log(kLogFile, "#### m_ncomponents    = %d, m_nkinds    = %d\n", st.m_ncomponents, st.m_nkinds);
  filter_log(kLogFile, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", st.m_nnodecomponents,
             st.m_nnodekinds);
  filter_log(kLogFile, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", st.m_nelemcomponents,
             st.m_nelemkinds);
}

// Connections must name node positions 1..m_nnodes before anything indexes
// with them: ids are renumbered, or checked when they already are positions.
bool prepare_node_numbers(Pass& p, bool first_pass) {
  if (p.family.structured) return true;
  if (first_pass && p.param.nodesearch) {
    if (connect_sort(p.st) != 0) return fail("connect_osrt error.\n");
    p.param.nodesearch = 0;
    return true;
  }
  return check_connection_range(p.st, p.family.geometry_source(p.param)) == 0 || fail("check_connection_range error.\n");
}

void log_run_summary(const ConversionState& st) {
  filter_log(kLogFile, "  total number of grids       : %10d\n", st.m_nnodes);
  filter_log(kLogFile, "  total number of elements    : %10d\n", st.m_nelements);
  filter_log(kLogFile, "  total number of sub-volumes : %10d\n", st.m_nvolumes);
  filter_log(kLogFile, "  total number of steps       : %10d\n", st.m_nsteps);
  const char* axes = "xyz";
  for (int a = 0; a < 3; ++a) {
    filter_log(kLogFile, "  min.%c                       : %f\n", axes[a], double(st.m_min[a]));
  }
  for (int a = 0; a < 3; ++a) {
    filter_log(kLogFile, "  max.%c                       : %f\n", axes[a], double(st.m_max[a]));
  }
}

// ---------------------------------------------------------------- structured grids

// The implicit mesh of the grid the family described.
bool describe_structured_grid(Pass& p) {
  p.param.struct_grid = 1;
  return set_structured_sizes(p.st, p.param, p.family.geometry_source(p.param)) == 0 ||
         fail(p.family.geometry_error);
}

// Real coordinates of every node, and their bounding box when they are read.
bool load_structured_coordinates(Pass& p) {
  ConversionState& st = p.st;
  FilterParam& param = p.param;
  if (grid_kind(param) == GridKind::kUniform) {
    generate_uniform_grid(st, param);
    return true;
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
  coordinate_bounds(st, st.m_min, st.m_max);
  filter_log(kLogFile, "  max -> %8.2f, %8.2f, %8.2f\n", double(st.m_max[0]), double(st.m_max[1]),
             double(st.m_max[2]));
  filter_log(kLogFile, "  min -> %8.2f, %8.2f, %8.2f\n", double(st.m_min[0]), double(st.m_min[1]),
             double(st.m_min[2]));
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
      st.m_min[a] = 0.0f;
      st.m_max[a] = static_cast<float>(dims[a] - 1);
    }
    fill_index_space(st, param);
    return true;
  }
  if (!load_structured_coordinates(p)) return false;
  if (grid_kind(param) == GridKind::kUniform || extents_given(param)) {
    std::copy(param.min_ext, param.min_ext + 3, st.m_min);
    std::copy(param.max_ext, param.max_ext + 3, st.m_max);
  }
  return true;
}

// file_type 1: sub-volumes dealt round-robin to out_num files, each file
// then given a contiguous range of that many sub-volumes.
bool set_merged_file_ranges(ConversionState& st, FilterParam& param) {
  if (param.out_num == 0) param.out_num = st.m_nvolumes;
  if (param.out_num < 0) {
    filter_log(kErrorFile, "file_number %d is negative.\n", param.out_num);
    return fail("can not allocate memory(m_vol_num).\n");
  }
  std::vector<int32_t> count;
  if (!allocate_array(st.m_vol_first, param.out_num, "m_vol_num") ||
      !allocate_array(st.m_vol_last, param.out_num, "m_vol_num") ||
      !allocate_array(count, param.out_num, "m_vol_num")) {
    return false;
  }
  const int32_t files = param.out_num;
  for (int32_t f = 0; f < files; ++f) count[f] = st.m_nvolumes / files + (f < st.m_nvolumes % files);
  for (int32_t f = 0; f < files; ++f) {
    st.m_vol_first[f] = f == 0 ? 0 : st.m_vol_last[f - 1] + 1;
    st.m_vol_last[f] = st.m_vol_first[f] + count[f] - 1;
  }
  return true;
}

bool distribute(Pass& p) {
  ConversionState& st = p.st;
  if (!allocate_array(st.m_node_octree, st.m_nnodes, "m_octree") ||
      !allocate_array(st.m_octree, st.m_nelements, "m_octree") ||
      !allocate_array(st.m_elems_per_subvolume, st.m_nvolumes, "m_octree")) {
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
  free_array(st.m_node_octree);
  return ok;
}

bool allocate_gathering(ConversionState& st, int64_t total_elements) {
  if (!allocate_array(st.m_conns_per_subvolume, st.m_nvolumes, "m_nodes_per_subvolume") ||
      !allocate_array(st.m_nodes_per_subvolume, st.m_nvolumes, "m_nodes_per_subvolume")) {
    return false;
  }
  st.prov_len = st.m_nnodes;
  if (!allocate_array(st.m_subvolume_nodes, st.prov_len, "m_subvolume_trans") ||
      !allocate_array(st.m_subvolume_trans, st.prov_len, "m_subvolume_trans")) {
    return false;
  }
  // The element slices are kept for meshes of several types too: the writers
  // then find a sub-volume's elements without scanning the whole mesh.
  st.prov_len_e = static_cast<int32_t>(total_elements);
  if (!allocate_array(st.m_subvolume_elems, st.prov_len_e, "m_subvolume_elems")) {
    return false;
  }
  // The writers number a sub-volume's nodes from its own ascending slice, so
  // no global translation table is needed.
  return allocate_array(st.m_nodeflag, st.m_nnodes, "m_nodes_trans & m_nodeflag");
}

// The slices are cut back to what the sub-volumes took.
bool shrink_node_slices(ConversionState& st, int32_t node_total) {
  if (node_total > 0 && node_total < st.prov_len && realloc_work(st, node_total) != 0) {
    return fail("realloc_work error.\n");
  }
  st.prov_len = node_total;
  return true;
}

bool gather(Pass& p) {
  ConversionState& st = p.st;
  int64_t total_elements = 0;
  for (int32_t n : st.m_elems_per_subvolume) total_elements += n;
  if (!allocate_gathering(st, total_elements)) return false;

  filter_log(kLogFile, "|||| set sub-volume informations start.\n");
  // Every sub-volume in ascending order (also the order of the merged files),
  // each with its counts stored and the offsets advanced.
  int32_t node_offset = 0, elem_offset = 0;
  if (gather_subvolumes(st, p.param, 0, st.m_nvolumes, node_offset, elem_offset) != 0) {
    return fail("count_in_subvolume error.\n");
  }
  filter_log(kLogFile, "     rank_nodes  : %d, rank_elems  : %d\n", node_offset, elem_offset);
  filter_log(kLogFile, "|||| set sub-volume informations end.\n");
  free_array(st.m_nodeflag);
  free_array(st.m_subvolume_elem_lists);
  if (!allocate_array(p.node_offsets, st.m_nvolumes, "m_nodes_per_subvolume") ||
      !allocate_array(p.elem_offsets, st.m_nvolumes, "m_nodes_per_subvolume")) {
    return false;
  }
  for (int32_t j = 0, nodes_at = 0, elems_at = 0; j < st.m_nvolumes; ++j) {
    p.node_offsets[j] = nodes_at;
    p.elem_offsets[j] = elems_at;
    nodes_at += st.m_nodes_per_subvolume[j];
    elems_at += st.m_elems_per_subvolume[j];
  }
  return shrink_node_slices(st, node_offset);
}

bool build_subvolumes(Pass& p) {
  ConversionState& st = p.st;
  if (create_tree_struct(p.param.n_layer, st.m_min, st.m_max, st.m_ntree_nodes, st.m_tree) != 0) {
    return fail("create_tree_struct error.\n");
  }
  if (!set_merged_file_ranges(st, p.param) || !distribute(p)) return false;
  // Grids divided in index space get their real coordinates now.
  if (p.family.structured && divided_in_index_space(p.param) && !load_structured_coordinates(p)) {
    return false;
  }
  return gather(p);
}

// ---------------------------------------------------------------- geometry output

// Output of many small files is bound by the file system's directory
// updates; a few writers overlap the waits, more only contend in the kernel.
constexpr int kFileWriters = 4;
constexpr int32_t kParallelFileMin = 256;

// The first failure of `count` independent writes, run by a few threads at
// once when there are many: the lowest j whose write(j) returned a message
// (the failed operation's line), with that message; {count, nullptr} when
// every write succeeded.
struct FirstFailure {
  int32_t index;
  const char* message;
};

template <typename Write>
FirstFailure write_side_by_side(int32_t count, Write&& write) {
  if (count < kParallelFileMin) {  // few: in order, stopping at the first failure
    for (int32_t j = 0; j < count; ++j) {
      if (const char* message = write(j)) return {j, message};
    }
    return {count, nullptr};
  }
  FirstFailure first{count, nullptr};
#pragma omp parallel for schedule(dynamic, 16) num_threads(kFileWriters)
  for (int32_t j = 0; j < count; ++j) {
    if (const char* message = write(j)) {
#pragma omp critical(first_failed_write)
      if (j < first.index) first = {j, message};
    }
  }
  return first;
}

// The geometry files of every sub-volume, written by a few threads; the
// result is that of the ascending loop stopping at the first failure.
bool write_geometry_per_subvolume(Pass& p) {
  ConversionState& st = p.st;
  filter_log(kLogFile, "|||| output (file_type=0) start.\n");
  const FirstFailure failed = write_side_by_side(st.m_nvolumes, [&](int32_t j) -> const char* {
    return write_geom(st, p.param, j + 1, st.m_nvolumes, first_leaf(st) + j,
                      st.m_elems_per_subvolume[j], st.m_nodes_per_subvolume[j], p.node_offsets[j],
                      p.elem_offsets[j]) != 0
               ? "write_geom error.\n"
               : nullptr;
  });
  if (failed.message) return fail(failed.message);
  filter_log(kLogFile, "|||| output (file_type=0) end.\n");
  return true;
}

// Fills the coordinate and connection arrays of sub-volume j (set_geom sizes
// them) when it has nodes, and hands them to `emit`.
template <typename Emit>
bool with_subvolume_geometry(Pass& p, int32_t j, Emit&& emit) {
  ConversionState& st = p.st;
  const int32_t nnode = st.m_nodes_per_subvolume[j];
  if (nnode == 0) return true;
  if (set_geom(st, p.param, first_leaf(st) + j, nnode, st.m_elems_per_subvolume[j], p.node_offsets[j],
               p.elem_offsets[j]) != 0) {
    return fail("set_geom error.\n");
  }
  const bool ok = emit();
  free_array(st.m_subvolume_coord);
  free_array(st.m_subvolume_connect);
  return ok;
}

bool write_connections(BinaryWriter& file, const ConversionState& st) {
  return file.write_i32s(st.m_subvolume_connect.data(), st.m_subvolume_connect.size());
}

bool write_coordinates(BinaryWriter& file, const ConversionState& st) {
  return file.write_f32s(st.m_subvolume_coord.data(), st.m_subvolume_coord.size());
}

bool write_geometry_whole_domain(Pass& p) {
  ConversionState& st = p.st;
  const FilterParam& param = p.param;
  filter_log(kLogFile, "|||| output (file_type=2) start.\n");
  BinaryWriter coord, connect;
  if (!open_output(coord, param.out_dir + "/" + param.out_prefix + "_coord.dat", BinaryWriter::Mode::Create) ||
      !open_output(connect, param.out_dir + "/" + param.out_prefix + "_connect.dat",
                   BinaryWriter::Mode::Create)) {
    return false;
  }
  for (int32_t j = 0; j < st.m_nvolumes; ++j) {
    const bool ok = with_subvolume_geometry(p, j, [&] {
      if (!write_coordinates(coord, st)) return check_output(coord);
      if (!write_connections(connect, st)) return check_output(connect);
      return true;
    });
    if (!ok) return false;
  }
  if (close_output(coord) != 0 || close_output(connect) != 0) return false;
  filter_log(kLogFile, "|||| output (file_type=2) end.\n");
  return true;
}

bool write_geometry_merged(Pass& p) {
  ConversionState& st = p.st;
  const FilterParam& param = p.param;
  filter_log(kLogFile, "|||| output (file_type=1) start.\n");
  for (int32_t f = 0; f < param.out_num; ++f) {
    BinaryWriter merged;
    if (!open_output(merged, merged_file_name(param, f + 1), BinaryWriter::Mode::Create)) return false;
    if (!merged.write_i32(st.m_vol_first[f]) || !merged.write_i32(st.m_vol_last[f])) {
      return check_output(merged);
    }
    for (int32_t j = st.m_vol_first[f]; j <= st.m_vol_last[f]; ++j) {
      const bool ok = with_subvolume_geometry(p, j, [&] {
        return (write_connections(merged, st) && write_coordinates(merged, st)) ||
               check_output(merged);
      });
      if (!ok) return false;
    }
    if (close_output(merged) != 0) return false;
  }
  filter_log(kLogFile, "|||| output (file_type=1) end.\n");
  return true;
}

bool write_geometry(Pass& p) {
  // The writers of sub-volumes running side by side only read the state.
  if (p.param.mult_element_type && p.st.m_elem_conn_offset.empty() && !build_elem_conn_offset(p.st)) {
    return fail("the node counts of the element types do not add up to the connection entries.\n");
  }
  bool ok = true;
  if (joins_blocks(p) && (p.param.file_type == 1 || p.param.file_type == 2)) {
    ok = write_merged_geometry_multi(p.st, p.param, p.node_offsets, p.elem_offsets) == 0 ||
         fail(p.param.file_type == 1 ? "write_geom error.\n" : "set_geom error.\n");
  } else switch (p.param.file_type) {
    case 0: ok = write_geometry_per_subvolume(p); break;
    case 1: ok = write_geometry_merged(p); break;
    case 2: ok = write_geometry_whole_domain(p); break;
    default: break;  // any other layout writes no geometry
  }
  if (!ok) return false;
  free_array(p.st.m_subvolume_trans);
  free_array(p.st.m_subvolume_elems);
  if (p.param.avsucd == 1) free_array(p.st.m_cell_origin);
  return true;
}

bool write_index(Pass& p) {
  filter_log(kLogFile, "|||| output pfi file start.\n");
  const auto pfi = p.family.multi_block ? write_pfi_multi : write_pfi;
  if (pfi(p.st, p.param, p.st.m_min, p.st.m_max) != 0) return fail("write_pfi error.\n");
  filter_log(kLogFile, "|||| output pfi file end.\n");
  return true;
}

// ---------------------------------------------------------------- time steps

bool allocate_step_arrays(ConversionState& st) {
  const int64_t slots = int64_t{st.m_nsteps} * st.m_nkinds;
  if (!allocate_array(st.m_value_max, slots, "m_value_min") ||
      !allocate_array(st.m_value_min, slots, "m_value_min") ||
      !allocate_array(st.mt_nulldata, slots, "mt_nulldata") ||
      !allocate_array(st.mt_nullflag, slots, "mt_nullflag") ||
      !allocate_array(st.m_values, int64_t{st.m_nnodes} * st.m_nkinds, "values")) {
    return false;
  }
  filter_log(kLogFile, "|||| m_nelemcomponents.\n");
  if (st.m_nelemcomponents > 0) {
    if (!allocate_array(st.m_elem_in_node_count, st.m_nnodes, "m_elem_in_node") ||
        !allocate_array(st.m_elem_in_node_offset, st.m_nnodes, "m_elem_in_node")) {
      return false;
    }
    if (set_element_in_node(st) != 0) return fail("set_element_in_node error.\n");
  }
  return true;
}

// The per-sub-volume log lines of a step, for sub-volumes 0 .. last.
void log_step_subvolumes(const ConversionState& st, int32_t last) {
  LogBuffer log(kLogFile);
  for (int32_t j = 0; j <= last; ++j) {
    log.add(" ||| volm_loop    : %d\n", j);
    log.add(" ||| subvolume_id : %d\n", first_leaf(st) + j);
    log.add(" |||  subvolume_elems : %d\n", st.m_elems_per_subvolume[j]);
    log.add(" |||  subvolume_nodes : %d\n", st.m_nodes_per_subvolume[j]);
    log.add(" |||  subvolume_conns : %d\n", st.m_conns_per_subvolume[j]);
  }
}

// Descriptor and value file of every sub-volume. The files are written by a
// few threads at once; the log and the run's result are those of the
// ascending loop stopping at the first sub-volume that failed.
bool write_step_per_subvolume(Pass& p, int step) {
  const ConversionState& st = p.st;
  const int32_t nvolumes = st.m_nvolumes;
  const auto descriptor = p.family.multi_block ? write_kvsml_xmls_multi : write_kvsml_xmls;
  const auto values = joins_blocks(p) ? write_kvsml_value_multi : write_kvsml_value;
  const FirstFailure failed = write_side_by_side(nvolumes, [&](int32_t j) -> const char* {
    const int32_t nelem = st.m_elems_per_subvolume[j], nnode = st.m_nodes_per_subvolume[j];
    if (descriptor(st, p.param, step, j + 1, nvolumes, nelem, nnode) != 0) {
      return "write_kvsml_xmls error.\n";
    }
    if (values(st, p.param, step, j + 1, nvolumes, nnode, p.node_offsets[j]) != 0) {
      return "write_kvsml_value error.\n";
    }
    return nullptr;
  });
  log_step_subvolumes(st, std::min(failed.index, nvolumes - 1));
  return !failed.message || fail(failed.message);
}

bool write_step_whole_domain(Pass& p, int step) {
  ConversionState& st = p.st;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%05d_value.dat", step);
  BinaryWriter file;
  if (!open_output(file, p.param.out_dir + "/" + p.param.out_prefix + suffix, BinaryWriter::Mode::Create)) {
    return false;
  }
  int32_t node_offset = 0;
  for (int32_t j = 0; j < st.m_nvolumes; ++j) {
    const int32_t nnode = st.m_nodes_per_subvolume[j];
    if (set_value(st, p.param, nnode, node_offset) != 0) return fail("set_value error.\n");
    if (!file.write_f32s(st.m_subvolume_values.data(), st.m_subvolume_values.size())) {
      return check_output(file);
    }
    free_array(st.m_subvolume_values);
    node_offset += nnode;
  }
  return close_output(file) == 0;
}

// Every merged file gets its sub-volumes' values in ascending order; the
// files themselves are independent and written by a few threads.
bool write_step_merged(Pass& p) {
  const ConversionState& st = p.st;
  const FirstFailure failed = write_side_by_side(p.param.out_num, [&](int32_t f) -> const char* {
    for (int32_t j = st.m_vol_first[f]; j <= st.m_vol_last[f]; ++j) {
      if (write_value_per_vol(st, p.param, f, st.m_nodes_per_subvolume[j], p.node_offsets[j]) != 0) {
        return "write_value_per_vol error.\n";
      }
    }
    return nullptr;
  });
  return !failed.message || fail(failed.message);
}

bool write_step_values(Pass& p, int step) {
  if (joins_blocks(p) && (p.param.file_type == 1 || p.param.file_type == 2)) {
    return write_merged_step_multi(p.st, p.param, step, p.node_offsets) == 0 ||
           fail(p.param.file_type == 1 ? "write_value_per_vol error.\n" : "set_value error.\n");
  }
  switch (p.param.file_type) {
    case 0: return write_step_per_subvolume(p, step);
    case 1: return write_step_merged(p);
    case 2: return write_step_whole_domain(p, step);
    default: return true;
  }
}

bool run_steps(Pass& p) {
  if (!allocate_step_arrays(p.st)) return false;
  for (int step = p.param.start_step; step <= p.param.end_step; ++step) {
    filter_log(kLogFile, ":::: time_step %d start.\n", step);
    filter_log(kLogFile, "|||| read variable data start.\n");
    p.st.m_step_no = step;
    if (p.family.read_step(p.st, p.param, step) != 0) return fail(p.family.step_error);
    filter_log(kLogFile, "|||| read variable data end.\n");
    if (!write_step_values(p, step)) return false;
    if (p.step_done) p.step_done(step);
    filter_log(kLogFile, ":::: time_step %d end.\n", step);
  }
  const auto pfi_value = p.family.multi_block ? write_pfi_value_multi : write_pfi_value;
  if (pfi_value(p.st, p.param) != 0) return fail("write_pfi_value error.\n");
  filter_log(kLogFile, "Fparam.file_type %d\n", p.param.file_type);
  filter_log(kLogFile, "mpidiv_v         %d\n", 1);
  return true;
}

// ---------------------------------------------------------------- passes

bool run_pass(Pass& p, bool first_pass) {
  ConversionState& st = p.st;
  if (p.family.read_geometry(st, p.param) != 0) return fail(p.family.geometry_error);
  if (p.family.structured && !describe_structured_grid(p)) return false;
  derive_n_layer(st, p.param);
  set_run_counts(st, p.param);
  if (!prepare_node_numbers(p, first_pass)) return false;
  if (p.family.structured && !set_up_structured_grid(p)) return false;
  log_run_summary(st);
  if (!build_subvolumes(p) || !write_geometry(p)) return false;
  // Structured sub-volumes are indexed by the boxes of their own nodes.
  if (p.family.structured) set_structured_leaf_boxes(st, p.node_offsets.data());
  if (!write_index(p) || !run_steps(p)) return false;
  state_release(st);
  state_reset(st);
  return true;
}

// Passes of one element type each, ascending, after the family prepared
// them; a family that decides against them converts in one pass.
bool run_type_passes(ConversionState& st, FilterParam& param, const InputFamily& input) {
  const TypePasses& passes = *input.type_passes;
  const std::string base_prefix = param.out_prefix;
  bool ok = passes.prepare(st, param, input) == 0;
  if (ok && !st.m_multi_element) {
    Pass pass{st, param, input, {}, {}};
    ok = run_pass(pass, true);
  } else if (ok) {
    bool first_pass = true;
    for (int type = 0; ok; ++type) {
      for (; type < static_cast<int>(st.m_types.size()) && st.m_types[type] == 0; ++type) {
        std::printf(" m_types[%d]:%d\n", type, 0);
      }
      if (type == static_cast<int>(st.m_types.size())) break;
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

int convert_family(ConversionState& st, FilterParam& param, const InputFamily& family) {
  st.m_multi_element = family.type_passes ? param.mult_element_type : 0;
  if (family.type_passes) return run_type_passes(st, param, family) ? 0 : 1;
  Pass pass{st, param, family, {}, {}};
  return run_pass(pass, true) ? 0 : 1;
}

// The start of every run: a fresh state and the run's first log lines.
void start_run(ConversionState& st) {
  state_reset(st);
  st.m_types.fill(0);
  st.m_ucdbin = 1;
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
    filter_log(kErrorFile, "%s input is not supported yet.\n", form);
    return 1;
  }
  return convert_family(st, param, *family);
}

int convert_with_family(ConversionState& st, FilterParam& param, const InputFamily& family) {
  start_run(st);
  return convert_family(st, param, family);
}
