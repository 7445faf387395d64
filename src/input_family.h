#pragma once
// What the conversion driver needs from each input form. A new form adds its
// folder and one row in the table of input_family.cpp; the driver itself
// does not branch on the form.
#include <string>

#include "state/conversion_state.h"
#include "state/filter_param.h"

struct InputFamily {
  const char* name;
  // Reads the mesh of the pass into the state, with the log lines around
  // the reading; 0 or 255 after its message.
  int (*read_geometry)(ConversionState& st, FilterParam& param);
  const char* geometry_error;  // the caller's line when read_geometry fails
  // Reads the values of one step into m_values and the step's ranges.
  int (*read_step)(ConversionState& st, FilterParam& param, int step);
  const char* step_error;
  // The file the geometry of the pass comes from, for messages about it.
  std::string (*geometry_source)(const FilterParam& param);
  // Structured grids are distributed by cells and keep their own boxes.
  bool structured;
  // Structured families: read_geometry leaves the grid description in the
  // parameter record (ndim, dim1..dim3, veclen, the kind word `field`, for
  // uniform grids min_ext / max_ext; see structured_grid.h); the driver
  // derives the implicit mesh, allocates m_coords (zeroed) and generates
  // uniform grids itself. read_coordinates gives every node of a rectilinear
  // or irregular grid its x, y, z in m_coords (0 or 255 after its message);
  // the driver takes the bounding box. read_step fills m_values (m_nkinds
  // per node) and the step's ranges (set_step_ranges does it from m_values).
  int (*read_coordinates)(ConversionState& st, FilterParam& param) = nullptr;
};

// The family that reads the input named by `param`, or nullptr when that
// input form is not supported (yet); `why` then names the form.
const InputFamily* select_input_family(const FilterParam& param, const char** why);
