#pragma once
// AVS's own binary UCD layout, in either byte order: byte 0 is 7, then six
// int32 counts (nodes, cells, node data kinds, cell data kinds, model data
// kinds, connectivity size), one {id, material, node count, type} record per
// cell, the connectivity (1-based node positions), all x, all y, all z, then
// per data section 1024 bytes of '.'-separated labels, 1024 of units, the
// component count, the veclens, minima and maxima per kind, the values (one
// plane of all items per kind) and one int32 per kind. Node ids are 1..n.
// A later step file whose node and cell counts are 0 carries only data.
//
// Leaves in the state what the text readers leave (inputs/ucd/inp.h): the mesh
// with cells of types that are not converted left out, the component
// tables, and per step m_values and the ranges.
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"
#include "inputs/ucd/text_mesh.h"

// Whether the file begins as this layout does (byte 7, counts that fit the
// file in one of the byte orders).
bool is_avs_binary_ucd(const std::string& path);

int read_avs_binary_geom(ConversionState& st, const std::string& path, UcdTextMesh& mesh);
int read_avs_binary_step(ConversionState& st, const FilterParam& param, const std::string& path, int step,
                         const UcdTextMesh& mesh);
