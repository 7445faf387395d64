#pragma once
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// Reads the values of `step` from its UCD binary file `path` into m_values (element
// values averaged onto the nodes) and records the step's ranges and null
// tables. Returns 0, or 255 after its message in the error file.
int read_ucdbin_data(ConversionState& st, const FilterParam& param, const std::string& path, int step);
