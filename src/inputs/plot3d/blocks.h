#pragma once
// The PLOT3D block driver: reads the configuration and the whole grid once,
// then runs one whole conversion per grid block, all blocks writing into one
// set of sub-volume outputs (output/layouts/joined_blocks.h).
#include "state/conversion_state.h"
#include "config/filter_param.h"

// The run of input format 4. Returns 0, or 1 after the messages of a failed
// run (a PLOT3D abort or a failed block conversion, which ends the run).
int plot3d_block_driver(ConversionState& st, FilterParam& param);

// Block m_block_no's values of step `step` into m_values: the five solution
// values of every node first, then its function values; and their ranges.
int plot3d_getBlockValuesForTstep(ConversionState& st, FilterParam& param, int step);
