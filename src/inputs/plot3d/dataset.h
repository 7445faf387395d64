#pragma once
// The PLOT3D data set of a run: the whole grid file in memory (every
// block's node counts, coordinates and bounds), the layout of the per-step
// solution and function files (checked against the grid), and the reading
// of one block of one step into the conversion state on request.
//
// Grid file (in_dir/prefix.suffix): [block count] dims (i j k per block),
// then per block one record x y z [iblank]. Solution file of a step:
// [block count] dims, then per block a record mach alpha reyn time and a
// record q1..q5. Function file: [block count] dims (i j k nvars per block),
// then per block a record f1..f_nvars. Every array runs over the block's
// nodes, the first index fastest.
#include <cstdint>
#include <string>
#include <vector>

#include "inputs/plot3d/config.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

inline constexpr int32_t kSolutionVars = 5;

struct Plot3dGridBlock {
  int32_t i = 0, j = 0, k = 0;
  int32_t npts = 0;
  std::vector<float> x, y, z;
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
};

// The layout of the step files of one kind (solution or function).
struct Plot3dStepFiles {
  bool given = false;
  std::vector<int32_t> nvars;     // per block (5 for solutions)
  std::vector<int64_t> offsets;   // binary files: first byte of every block
  // Text files are read block after block: where the next block of each
  // step starts, and where its first block does.
  std::vector<int32_t> next_block;
  std::vector<int64_t> next_offset;
  std::vector<int64_t> first_offset;
};

struct Plot3dDataSet {
  Plot3dConfig config;
  int32_t nblocks = 0;
  int32_t nsteps = 0;
  int32_t start_step = 0;
  int32_t end_step = 0;
  std::vector<Plot3dGridBlock> grid;
  float min[3] = {0, 0, 0};  // over all blocks
  float max[3] = {0, 0, 0};
  Plot3dStepFiles solution;
  Plot3dStepFiles function;
};

std::string plot3d_grid_path(const FilterParam& param, const Plot3dSection& coordinate);
// Step index s (0-based) of a step file kind: numbered with six digits,
// except for the range 0..0, which names the file without a number.
std::string plot3d_step_path(const FilterParam& param, const Plot3dSection& section, int32_t start_step,
                             int32_t end_step, int32_t s);

// Each returns 0, or 255 after a line naming the file (and the block) and the abort line.
int plot3d_read_grid(const FilterParam& param, Plot3dDataSet& ds);
int plot3d_read_solution_headers(const FilterParam& param, Plot3dDataSet& ds);
int plot3d_read_function_headers(const FilterParam& param, Plot3dDataSet& ds);

// Block b of step index s into m_values (K = m_nkinds values per node) and
// its ranges into m_value_min/max at s * K: the function variables at
// `first_kind` on, the five solution values at 0.
int plot3d_read_function_block(const FilterParam& param, Plot3dDataSet& ds, ConversionState& st, int32_t s,
                               int32_t b, int32_t first_kind);
int plot3d_read_solution_block(const FilterParam& param, Plot3dDataSet& ds, ConversionState& st, int32_t s,
                               int32_t b);
