#include "inputs/plot3d/input.h"

#include <cstdio>
#include <memory>

#include "inputs/plot3d/dataset.h"
#include "log/message.h"
#include "core/parallel_policy.h"
#include "core/fresh_array.h"

// Leaves in the state, per block: the block's grid description in
// st.mesh.grid (ndim 3, dim1..dim3, veclen K, field, min_ext/max_ext),
// its coordinates in m_coords, and per step its K values per node in
// m_values with their ranges. K is 5 with solution files, plus the block's
// function variables with function files; every kind is a scalar component.
// The configuration and the whole grid are read once, when the reader is
// made; the driver then converts block after block.

namespace {

constexpr const char* kDriverSource = "filter_io_plot3d\\filter_io_plot3d";

void console(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int32_t kinds_per_node(const Plot3dDataSet& ds) {
  const int32_t solution = ds.solution.given ? kSolutionVars : 0;
  const int32_t function = ds.function.given && !ds.function.nvars.empty() ? ds.function.nvars[0] : 0;
  return solution + function;
}

constexpr InputFamily kPlot3d = {
    .name = "PLOT3D",
    .geometry_error = "read_filter_fld error.\n",
    .step_error = "plot3d_getBlockValuesForTstep error.\n",
    .structured = true,
    .single_element_type = true,  // hexahedra only
    .multi_block = true,
    .step_files = true,
};

// Converts block m_block_no of the data set of the run: read_geometry
// describes the block's grid, read_coordinates copies its coordinates.
class Plot3dBlockReader : public InputReader {
 public:
  explicit Plot3dBlockReader(std::unique_ptr<Plot3dDataSet> ds) : InputReader(kPlot3d), data_set_(std::move(ds)) {}

  Blocks blocks() const override {
    int64_t cells = 0;
    for (const Plot3dGridBlock& g : ds_.grid) cells += int64_t{g.i - 1} * (g.j - 1) * (g.k - 1);
    return {.count = ds_.nblocks, .cells = cells, .kinds = kinds_per_node(ds_)};
  }
  void open_block(int32_t block) override { block_ = block; }

  // Block set-up: the grid of block m_block_no as the driver's structured
  // path expects it. An "irregular" field_type divides each block in its
  // own index space; any other divides every block over the box of all.
  int read_geometry(ConversionState& st, const FilterParam&) override {
    const Plot3dGridBlock* g = open_grid_block();
    if (!g) return 255;
    GridDescription& grid = st.mesh.grid;
    grid.ndim = 3;
    grid.dim1 = g->i;
    grid.dim2 = g->j;
    grid.dim3 = g->k;
    grid.nspace = 3;
    grid.veclen = kinds_per_node(ds_);
    std::copy(ds_.min, ds_.min + 3, grid.min_ext);
    std::copy(ds_.max, ds_.max + 3, grid.max_ext);
    if (ds_.config.field_type.find("irregular") != std::string::npos) grid.field = "irregular";
    grid.values_optional = true;  // without solution and function files: geometry only
    return 0;
  }

  // Block m_block_no's values of step `step` into m_values: the five
  // solution values of every node first, then its function values; and
  // their ranges.
  int read_step(ConversionState& st, const FilterParam& param, int step) override {
    return plot3d_getBlockValuesForTstep(st, param, ds_, block_, step);
  }

  std::string geometry_source(const FilterParam& param) const override {
    return plot3d_grid_path(param, ds_.config.coordinate);
  }

  // Block geometry: the block's coordinates as floats.
  int read_coordinates(ConversionState& st, const FilterParam&) override {
    console("c");
    const Plot3dGridBlock* g = open_grid_block();
    if (!g) return 255;
    if (st.mesh.m_nnodes != g->npts || st.mesh.m_coords.size() < 3 * static_cast<size_t>(g->npts)) {
      filter_log(kErrorFile, "PLOT3D block %d: the conversion holds no room for its %d nodes.\n", block_ + 1, g->npts);
      return 255;
    }
    float* xyz = st.mesh.m_coords.data();
    parallel_for(g->npts, [&](int64_t n) {
      xyz[3 * n] = g->x[n];
      xyz[3 * n + 1] = g->y[n];
      xyz[3 * n + 2] = g->z[n];
    });
    console("..");
    return 0;
  }

  // The solution and function files of `step`.
  int step_files(const FilterParam& param, int step, std::vector<StepFile>& files) const override {
    const int32_t s = step - ds_.start_step;
    for (const Plot3dSection* section : {&ds_.config.solution, &ds_.config.function}) {
      if (section->file_given) files.push_back({plot3d_step_path(param, *section, ds_.start_step, ds_.end_step, s), {}});
    }
    return 0;
  }

 private:
  const Plot3dGridBlock* open_grid_block() const {
    return plot3d_block_known(ds_, block_) ? &ds_.grid[static_cast<size_t>(block_)] : nullptr;
  }

  std::unique_ptr<Plot3dDataSet> data_set_;
  Plot3dDataSet& ds_ = *data_set_;
  int32_t block_ = 0;
};

int read_data_set(const FilterParam& param, Plot3dDataSet& ds) {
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

}  // namespace

bool plot3d_block_known(const Plot3dDataSet& ds, int32_t block) {
  if (block >= 0 && block < ds.nblocks) return true;
  filter_log(kErrorFile, "PLOT3D block %d is not a block of the data set being converted.\n", block + 1);
  return false;
}

int plot3d_getBlockValuesForTstep(ConversionState& st, const FilterParam& param, Plot3dDataSet& ds, int32_t block,
                                  int step) {
  filter_log(kLogFile, "## plot3d_getBlockValuesForTstep for block: %06d, step:%06d\n", block, step);
  console("v");
  if (!plot3d_block_known(ds, block)) return 255;
  const int32_t s = step - param.start_step;
  const int32_t leading = ds.solution.given ? kSolutionVars : 0;
  if (ds.function.given && plot3d_read_function_block(param, ds, st, s, block, leading) != 0) return 255;
  if (ds.solution.given && plot3d_read_solution_block(param, ds, st, s, block) != 0) return 255;
  console("..");
  return 0;
}

std::unique_ptr<InputReader> open_plot3d(const FilterParam& param) {
  console("Initializing\n");
  auto ds = std::make_unique<Plot3dDataSet>();
  if (read_data_set(param, *ds) != 0) return nullptr;
  return std::make_unique<Plot3dBlockReader>(std::move(ds));
}
