#pragma once
#include "inputs/family.h"

// STL surfaces, ASCII (stl_ascii_file) or binary (stl_bin_file): one file,
// no values.
const InputFamily* stl_ascii_family();
const InputFamily* stl_binary_family();
