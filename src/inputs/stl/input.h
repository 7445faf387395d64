#pragma once
#include <memory>

#include "inputs/reader.h"

// STL surfaces, ASCII (stl_ascii_file) or binary (stl_bin_file): one file,
// no values.
std::unique_ptr<InputReader> make_stl_ascii_reader();
std::unique_ptr<InputReader> make_stl_binary_reader();
