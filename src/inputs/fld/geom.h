#pragma once
// Coordinates of rectilinear and irregular field grids.
//
// fld_read_coordinates fills m_coords (3 per node, allocated by the driver)
// from the coordinate files of the first step's references: per axis dim
// values for rectilinear grids (node (i, j, k) takes value i, j and k of the
// axes), one value per node for irregular grids; coordinates beyond nspace
// keep their 0. One binary float file of interleaved x, y, z (strides 3,
// skips 0, 4, 8) of an irregular grid is read in one pass. Without
// coordinate files it reads the geometry file geom_file (80-byte text
// records, the i, j, k node counts, then all x, all y, all z as float32)
// and leaves the node ids 1 … m_nnodes in m_ids and its title in m_title.
// 0, or 255 after one error-file line naming the file at fault.
#include "inputs/fld/file.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

int fld_read_coordinates(ConversionState& st, const FilterParam& param, const FldDescription& fld);

// A uniform grid without extents (all six zero) whose coord lines name files
// takes each axis's minimum and maximum from its coordinate file: the two
// numbers at the reference's skip, offset and stride (text, or binary of the
// data type), as AutoGrid's grid maps give them. Then min_ext / max_ext hold
// them (in fld.grid); any other grid is left alone. 0, or 255 after one error-file line
// naming the file at fault (every axis of the grid needs a file).
int fld_read_uniform_extents(const FilterParam& param, FldDescription& fld);

// "<why> (<what> named on line <n> of <field file>)": where a data file's
// reference came from, for its messages.
std::string fld_reference_origin(const FilterParam& param, const FldFile& ref, const std::string& what);
