#pragma once
#include <string>

#include "config/filter_param.h"

// Fills `param` from the parameter file at `path` (defaults first). Returns 0,
// or 255 after its message when the file can not be read or is no regular
// file, the step range is reversed or too long, `file_type` is not 0, 1 or 2,
// the `format` value is refused, or the mpi_ keys do not divide the ranks of
// a run that has several (ranks/shares.h).
int read_filter_param(const std::string& path, FilterParam& param);
