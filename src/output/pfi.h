#pragma once
#include "state/conversion_state.h"
#include "state/filter_param.h"

// Creates the index file and writes the geometry part. Returns 0 or 255.
int write_pfi(const ConversionState& st, const FilterParam& param, const float min[3],
              const float max[3]);

// Appends the value ranges of every step. Returns 0 or 255.
int write_pfi_value(const ConversionState& st, const FilterParam& param);

std::string pfi_file_name(const FilterParam& param);
