#pragma once
// Pieces of the UCD binary format shared by the mesh and the step readers.
#include <string>

#include "state/filter_param.h"

// "%s/%s%s%s": in_dir, in_prefix, the step formatted with `format`, in_suffix.
std::string ucd_step_file_name(const FilterParam& param, int step);
