#pragma once
// UCD input of one file per step (in_prefix, format, in_suffix), in any of
// the layouts the program reads, told apart by the file's content: the UCD
// binary files of this program (they begin with the keyword "AVS UCD", or
// with the record marker 7 as an int32 before it), AVS's binary layout
// (byte 7 and counts, ucd/avs_binary.h) and the single-step text file other
// tools write (lines of text). The layout of the start_step file decides
// for the whole run.
//
// The single-step text file: '#' comment lines, "nnodes ncells node-kinds
// cell-kinds model-kinds", node lines, cell lines, then the node and the cell
// data section (inputs/ucd/text_mesh.h); model data are not read. A later
// step file with node and cell counts 0 and no mesh lines carries only
// data; with the mesh again, its coordinates move the nodes.
#include <memory>
#include <string>

#include "inputs/reader.h"

enum class UcdFileLayout { kUcdBinary, kAvsBinary, kText };

UcdFileLayout ucd_file_layout(const std::string& path);

std::unique_ptr<InputReader> make_ucd_files_reader();
