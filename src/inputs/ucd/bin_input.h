#pragma once
#include <memory>

#include "inputs/reader.h"
#include "inputs/ucd/bin_file.h"

// AVS UCD binary files, one per step, the first one carrying the mesh: those
// of in_dir and in_prefix, or of `place` when it names a folder.
std::unique_ptr<InputReader> make_ucd_binary_reader(UcdFilePlace place = {});
