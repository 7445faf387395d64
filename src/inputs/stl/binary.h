#pragma once
#include "binio/binary_reader.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

// Binary STL surface "%s/%s" (in_dir, geom_file) into m_nfacets and m_coords
// (9 floats per facet: its three vertices in file order). A file that holds
// ASCII text is read as such, with a log line. 0, or 255 after its message.
int stl_bin_read_geom(ConversionState& st, FilterParam& param);

// The binary surface of an open file (read from its start).
int stl_read_binary_surface(ConversionState& st, BinaryReader& in);
