#pragma once
// PLOT3D input: the configuration and the whole grid are read once, then the
// driver converts one grid block after another, all blocks writing into one
// set of sub-volume outputs.
#include <cstdint>
#include <memory>

#include "inputs/plot3d/dataset.h"
#include "inputs/reader.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

// The reader of a run of input format 4, once the configuration and the grid
// are read; nullptr after their messages (a PLOT3D abort among them).
std::unique_ptr<InputReader> open_plot3d(const FilterParam& param);

// True when `block` is a block of `ds`, else false after a line saying not.
bool plot3d_block_known(const Plot3dDataSet& ds, int32_t block);

// The values of block `block` of step `step` into m_values: the five
// solution values of every node first, then its function values; and their
// ranges. 0, or 255 after its message.
int plot3d_getBlockValuesForTstep(ConversionState& st, const FilterParam& param, Plot3dDataSet& ds, int32_t block,
                                  int step);
