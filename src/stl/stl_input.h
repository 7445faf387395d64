#pragma once
#include "input_family.h"

// STL surfaces, ASCII (stl_ascii_file) or binary (stl_bin_file): one file,
// no values.
const InputFamily* stl_family(const FilterParam& param);
