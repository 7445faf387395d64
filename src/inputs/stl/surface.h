#pragma once
// The surface of the STL file a key names, whichever form its bytes hold:
// the bytes are sniffed here (inputs/stl/file.h) and handed to the ASCII or
// the binary reader, which know nothing of each other.
#include <cstdint>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// ASCII STL surface "%s/%s" (in_dir, geom_file) into m_coords (9 floats per
// facet: its three vertices in file order) and `facets`. Every solid of the
// file is read; a file that holds a binary surface is read as such, with a
// log line. 0, or 255 after its message.
int stl_ascii_read_geom(ConversionState& st, const FilterParam& param, int32_t& facets);

// Binary STL surface "%s/%s" (in_dir, geom_file) into m_coords (9 floats per
// facet: its three vertices in file order) and `facets`. A file that holds
// ASCII text is read as such, with a log line. 0, or 255 after its message.
int stl_bin_read_geom(ConversionState& st, const FilterParam& param, int32_t& facets);
