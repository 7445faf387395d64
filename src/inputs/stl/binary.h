#pragma once
#include "binio/binary_reader.h"
#include "state/conversion_state.h"

// The binary surface of an open file (read from its start) into m_coords (9
// floats per facet: its three vertices in file order) and `facets`. 0, or
// 255 after its message.
int stl_read_binary_surface(ConversionState& st, BinaryReader& in, int32_t& facets);
