#pragma once
// The AVS UCD text control file (parameter ucd_inp): a step count, a keyword
// (data_geom, data or geom), then one block per step: a line "step<N> ...",
// the mesh (always in the first block; in a later block when its first line
// is the mesh size of the first mesh), and the data (a size line of node and
// cell kinds, then the node and the cell section).
//
// Leaves in the state: the mesh of the first block as a UCD binary mesh
// leaves it (connections as node positions, nodesearch 0, cells of types
// that are not converted left out), m_title (the control file's name, blank
// padded), m_step_time 0, the component tables (null flags and data 0) and,
// per step, m_values (cell values averaged onto the nodes), the step's ranges
// and, where a block carries the mesh again, m_coords, m_min and m_max.
#include <memory>
#include <string>

#include "inputs/reader.h"
#include "inputs/ucd/text_lines.h"
#include "inputs/ucd/text_mesh.h"

// The open control file of a run and where its cursor stands.
struct UcdTextInput {
  TextLines lines;
  int32_t nstep = 0;
  int8_t mode = 0;               // 1 data_geom, 2 data, 3 geom, 0 none
  TextLines::Mark first_block;   // the step line of the first block
  UcdTextMesh mesh;
  bool mesh_read = false;
  int first_step = -1;           // number of the first block
  TextLines::Mark first_data;    // the data size line of the first block
  int at_data_of = -1;           // the cursor is at the data of this block; -1: between blocks
  int last_passed = -1;          // the last block the cursor has passed
};

// Opens in_dir/ucd_inp and reads its step count and keyword into a new
// `input`. 0 or 255.
int read_ucd_inp_file(const FilterParam& param, std::unique_ptr<UcdTextInput>& input);
// The others read the control file `input`, which read_ucd_inp_file opened
// (null: 255 after a line saying it is not open).
// Moves to the block of `step` and past its mesh lines (reading them into
// m_coords when the block is not the first). 0 or 255.
int seek_ucd_step(UcdTextInput* input, ConversionState& st, const FilterParam& param, int step);
// The mesh of the first block, and the data layout. 0 or 255.
int read_ucd_ascii_geom(UcdTextInput* input, ConversionState& st, const FilterParam& param);
// The data block at the cursor: with step >= 0 its values; -1 only the layout.
int read_ucd_ascii_data(UcdTextInput* input, ConversionState& st, const FilterParam& param, int step);

std::unique_ptr<InputReader> make_ucd_text_reader();
