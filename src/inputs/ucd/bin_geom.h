#pragma once
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// Reads the mesh and the component headers of the UCD binary file `path`,
// the file of start_step. Returns 0, or 255 after its message in the error
// file.
int read_ucdbin_geom(ConversionState& st, const FilterParam& param, const std::string& path);
