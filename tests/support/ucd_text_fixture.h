#pragma once
// Writers of the UCD forms other tools write, from the same model as the
// UCD binary fixture (UcdFile, dense sections of datatype 1): the text
// control file of all steps, the single-step text file, and AVS's binary
// layout in either byte order. They share no code with the readers.
#include <string>
#include <vector>

#include "support/ucd_fixture.h"

namespace qtest {

// The type word of a UCD type ("hex", "tet2", "pt", ...).
std::string ucd_type_word(int type);

// Node lines and cell lines of a mesh.
std::string ucd_text_mesh_lines(const UcdFile& f);
// One data section of a text file: component line, label lines ("name, unit")
// and one value line per item with the ids given.
std::string ucd_text_section(const UcdSection& s, const std::vector<int32_t>& ids);

// A control file: the step count, `keyword`, then one block per step
// "step<N>"; a block carries its mesh when mesh[N-1] is true.
std::string ucd_control_file(const std::string& keyword, const std::vector<UcdFile>& steps,
                             const std::vector<bool>& mesh);

// The single-step text file: "# ..." lines, "nnodes ncells nkinds ckinds 0",
// the mesh, the node and the cell section. with_mesh false writes the node
// and cell counts 0 and no mesh lines.
std::string ucd_single_step_text(const UcdFile& f, bool with_mesh = true);

// AVS's binary layout: byte 7, six int32 counts, cell records {id,
// material, nodes, type}, the connectivity (1-based node positions), x, y, z
// planes, then per section 1024 bytes of '.'-separated labels, 1024 of
// units, the component count, the veclens, minima, maxima, the values (one
// plane per kind) and an int32 per kind.
std::vector<unsigned char> avs_binary_bytes(const UcdFile& f, bool big_endian, bool with_mesh = true);

}  // namespace qtest
