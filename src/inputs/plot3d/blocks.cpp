#include "inputs/plot3d/blocks.h"

#include <cstdio>
#include <memory>

#include "filter_convert.h"
#include "inputs/family.h"
#include "inputs/plot3d/dataset.h"
#include "log/message.h"
#include "output/layouts/joined_blocks.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"
#include "subvolume/octree.h"

// Leaves in the state, per block: the block's grid description in the
// parameter record (ndim 3, dim1..dim3, veclen K, field, min_ext/max_ext),
// its coordinates in m_coords, and per step its K values per node in
// m_values with their ranges. K is 5 with solution files, plus the block's
// function variables with function files; every kind is a scalar component.

namespace {

constexpr const char* kDriverSource = "filter_io_plot3d\\filter_io_plot3d";

// The data set of the run, held by the block driver while it runs.
Plot3dDataSet* g_data_set = nullptr;

void console(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int32_t kinds_per_node(const Plot3dDataSet& ds) {
  const int32_t solution = ds.solution.given ? kSolutionVars : 0;
  const int32_t function = ds.function.given && !ds.function.nvars.empty() ? ds.function.nvars[0] : 0;
  return solution + function;
}

Plot3dDataSet* data_set_for(const ConversionState& st) {
  if (g_data_set && st.run.m_block_no >= 0 && st.run.m_block_no < g_data_set->nblocks) return g_data_set;
  filter_log(kErrorFile, "PLOT3D block %d is not a block of the data set being converted.\n", st.run.m_block_no + 1);
  return nullptr;
}

// Block set-up: the grid of block m_block_no as the driver's structured
// path expects it. An "irregular" field_type divides each block in its
// own index space; any other divides every block over the box of all.
int set_up_block(ConversionState& st, FilterParam& param) {
  Plot3dDataSet* ds = data_set_for(st);
  if (!ds) return 255;
  const Plot3dGridBlock& g = ds->grid[static_cast<size_t>(st.run.m_block_no)];
  param.ndim = 3;
  param.dim1 = g.i;
  param.dim2 = g.j;
  param.dim3 = g.k;
  param.nspace = 3;
  param.veclen = kinds_per_node(*ds);
  std::copy(ds->min, ds->min + 3, param.min_ext);
  std::copy(ds->max, ds->max + 3, param.max_ext);
  if (ds->config.field_type.find("irregular") != std::string::npos) param.field = "irregular";
  return 0;
}

// Block geometry: the block's coordinates as floats.
int read_block_coordinates(ConversionState& st, FilterParam&) {
  console("c");
  Plot3dDataSet* ds = data_set_for(st);
  if (!ds) return 255;
  const Plot3dGridBlock& g = ds->grid[static_cast<size_t>(st.run.m_block_no)];
  if (st.mesh.m_nnodes != g.npts || st.mesh.m_coords.size() < 3 * static_cast<size_t>(g.npts)) {
    filter_log(kErrorFile, "PLOT3D block %d: the conversion holds no room for its %d nodes.\n", st.run.m_block_no + 1, g.npts);
    return 255;
  }
  float* xyz = st.mesh.m_coords.data();
  parallel_for(g.npts, [&](int64_t n) {
    xyz[3 * n] = g.x[n];
    xyz[3 * n + 1] = g.y[n];
    xyz[3 * n + 2] = g.z[n];
  });
  console("..");
  return 0;
}

// The solution and function files of `step`.
int block_step_files(const FilterParam& param, int step, std::vector<StepFile>& files) {
  if (!g_data_set) return 0;
  const Plot3dDataSet& ds = *g_data_set;
  const int32_t s = step - ds.start_step;
  for (const Plot3dSection* section : {&ds.config.solution, &ds.config.function}) {
    if (section->file_given) files.push_back({plot3d_step_path(param, *section, ds.start_step, ds.end_step, s), {}});
  }
  return 0;
}

std::string grid_source(const FilterParam& param) {
  return g_data_set ? plot3d_grid_path(param, g_data_set->config.coordinate) : param.plot3d_config_file;
}

// Converts block m_block_no of the data set the block driver holds:
// read_geometry describes the block's grid, read_coordinates copies its
// coordinates.
const InputFamily kPlot3d = [] {
  InputFamily f{};
  f.name = "PLOT3D";
  f.read_geometry = set_up_block;
  f.geometry_error = "read_filter_fld error.\n";
  f.read_step = plot3d_getBlockValuesForTstep;
  f.step_error = "plot3d_getBlockValuesForTstep error.\n";
  f.geometry_source = grid_source;
  f.structured = true;
  f.read_coordinates = read_block_coordinates;
  f.multi_block = true;
  f.single_element_type = true;  // hexahedra only
  f.step_files = block_step_files;
  return f;
}();

// The depth of the octree once for the run, from the cells of all blocks,
// when the parameter file did not give it.
void derive_run_depth(const Plot3dDataSet& ds, FilterParam& param) {
  if (param.n_layer_given || param.elem_ave <= 0) return;
  int64_t cells = 0;
  for (const Plot3dGridBlock& g : ds.grid) cells += int64_t{g.i - 1} * (g.j - 1) * (g.k - 1);
  for (int layer = 0; layer <= 8; ++layer) {
    if (cells / tree_leaf_count(layer) <= param.elem_ave) {
      param.n_layer = layer;
      break;
    }
  }
  param.n_layer_given = 1;  // every block keeps it
}

int read_data_set(FilterParam& param, Plot3dDataSet& ds) {
  if (read_plot3d_config(param, ds.config) != 0) return 255;
  console("Reading Grid Coordinates\n");
  if (!ds.config.coordinate.file_given) {
    filter_log(kErrorFile, "%s names no grid file: it has no line coordinate_file_prefix= or coordinate_file_suffix=.\n",
               plot3d_config_path(param).c_str());
    return plot3d_abort("Cannot work without a coordinate data file", 112, kDriverSource);
  }
  ds.start_step = param.start_step;
  ds.end_step = param.end_step;
  ds.nsteps = param.end_step - param.start_step + 1;
  if (plot3d_read_grid(param, ds) != 0) return 255;
  if (ds.config.solution.file_given && plot3d_read_solution_headers(param, ds) != 0) return 255;
  if (ds.config.function.file_given && plot3d_read_function_headers(param, ds) != 0) return 255;
  return 0;
}

int convert_blocks(ConversionState& st, FilterParam& param, Plot3dDataSet& ds, JoinedBlocks& joined) {
  derive_run_depth(ds, param);
  st.run.m_nblocks = ds.nblocks;
  const int32_t nvolumes = static_cast<int32_t>(tree_leaf_count(param.n_layer));
  if (!allocate_array(st.run.m_volume_node_offset, nvolumes, "m_volume_node_offset") ||
      !joined.start(nvolumes, ds.nsteps, kinds_per_node(ds))) {
    return 1;
  }
  for (int32_t b = 0; b < ds.nblocks; ++b) {
    st.run.m_block_no = b;
    std::printf("\r%80s\r", " ");
    std::printf("Converting block %i of %i => ", b + 1, ds.nblocks);
    std::fflush(stdout);
    if (convert_with_family(st, param, kPlot3d, &joined) != 0) {
      filter_log(kErrorFile, "The conversion of PLOT3D block %d of %d failed; the run stops.\n", b + 1, ds.nblocks);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int plot3d_getBlockValuesForTstep(ConversionState& st, FilterParam& param, int step) {
  filter_log(kLogFile, "## plot3d_getBlockValuesForTstep for block: %06d, step:%06d\n", st.run.m_block_no, step);
  console("v");
  Plot3dDataSet* ds = data_set_for(st);
  if (!ds) return 255;
  const int32_t s = step - param.start_step;
  const int32_t leading = ds->solution.given ? kSolutionVars : 0;
  if (ds->function.given && plot3d_read_function_block(param, *ds, st, s, st.run.m_block_no, leading) != 0) return 255;
  if (ds->solution.given && plot3d_read_solution_block(param, *ds, st, s, st.run.m_block_no) != 0) return 255;
  console("..");
  return 0;
}

int plot3d_block_driver(ConversionState& st, FilterParam& param) {
  console("Initializing\n");
  param.struct_grid = 1;
  param.ndim = 3;
  param.dim1 = param.dim2 = param.dim3 = param.nspace = 1;
  auto ds = std::make_unique<Plot3dDataSet>();
  if (read_data_set(param, *ds) != 0) return 1;
  g_data_set = ds.get();
  JoinedBlocks joined;
  const int result = convert_blocks(st, param, *ds, joined);
  g_data_set = nullptr;
  joined.finish(param, st.run.m_volume_node_offset, result != 0);
  free_array(st.run.m_volume_node_offset);
  st.run.m_block_no = st.run.m_nblocks = 0;
  std::fputs("\n", stdout);
  return result;
}
