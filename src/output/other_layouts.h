#pragma once
// Which layout wrote the files of a prefix in out_dir, told by their names
// (output/data_files.h, output/kvsml.h): file_type 0 names every file by
// its sub-volume and their count ("_0000003_0000008_coord.dat", per step
// "_00002_0000003_0000008.kvsml" and "..._value.dat"), file_type 1 its
// merged files by their number and count ("_0000001_0000003.dat"),
// file_type 2 the files of the whole domain ("_coord.dat", "_connect.dat",
// "_00002_value.dat").
#include <array>
#include <cstdint>

#include "output/names.h"

// The files of names.prefix in names.dir by the file_type whose names they
// have; files of other names are not counted.
using LayoutFileCounts = std::array<int64_t, 3>;
LayoutFileCounts files_by_layout(const OutputNames& names);
