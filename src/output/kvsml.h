#pragma once
// KVSML descriptors of file_type 0: one small XML file per step and
// sub-volume naming its value, coordinate and connection arrays.
#include <cstdint>
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "output/names.h"

// The cell_type word of an element type; "unknown" for types without one.
const char* kvsml_cell_type_word(int element_type);

// "<out_dir>/<prefix>_<step>_<volume>_<nvolumes>.kvsml".
std::string kvsml_file_name(const OutputNames& names, int step, int volume, int nvolumes);

// The 20 lines of a descriptor; the base names are written escaped for XML.
std::string kvsml_descriptor_text(const char* cell_type_word, int32_t veclen,
                                  const std::string& value_base, const std::string& geom_base,
                                  int64_t nnodes, int64_t ncells);

// Writes the descriptor of sub-volume `volume` (1-based) for `step`.
// Returns 0, or 255 after its message.
int write_kvsml_xmls(const ConversionState& st, const FilterParam& param, int step, int volume,
                     int nvolumes, int32_t ncells, int32_t nnodes);
