#pragma once
#include <cstdint>

#include "state/conversion_state.h"
#include "state/filter_param.h"

// Writes the descriptor of sub-volume `volume` (1-based) for `step`.
// Returns 0, or 255 after its message.
int write_kvsml_xmls(const ConversionState& st, const FilterParam& param, int step,
                     int volume, int nvolumes, int32_t ncells, int32_t nnodes);
