#pragma once
#include <string>
#include <vector>

#include "config/filter_param.h"

// Fills `param` from the parameter file at `path` (defaults first). Returns 0,
// or 255 after its message when the file can not be read or is no regular
// file, the step range is reversed or too long, `file_type` is not 0, 1 or 2,
// the `format` value is refused, in_file is given with a range of several
// steps or another input, or the mpi_ keys do not divide the ranks of a run
// that has several (ranks/shares.h). `warnings`, when given, gets one line
// (without a line feed) for every line the reader takes nothing from,
// although it is no comment: an unknown key, with the nearest key when one
// is close ("unknown key \"n_layr\" on line 7 (did you mean n_layer?)").
int read_filter_param(const std::string& path, FilterParam& param,
                      std::vector<std::string>* warnings = nullptr);
