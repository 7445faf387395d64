#pragma once
#include <memory>

#include "inputs/reader.h"

// AVS UCD binary files, one per step, the first one carrying the mesh.
std::unique_ptr<InputReader> make_ucd_binary_reader();
