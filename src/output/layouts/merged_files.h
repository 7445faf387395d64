#pragma once
// file_type 1: the sub-volumes in out_num merged files.
#include <cstdint>

// Whether the merged files may stay open from their geometry through every
// step: a few below the process's limit of open files.
bool merged_files_fit_open(int32_t files);
