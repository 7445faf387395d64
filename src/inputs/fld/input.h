#pragma once
#include <memory>

#include "inputs/reader.h"

// AVS field files of structured grids with their coordinate and value files.
std::unique_ptr<InputReader> make_field_reader();
