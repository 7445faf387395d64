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
  // The input holds one element type whatever the parameters say, so
  // multi_element_type does not apply to it (the log says it is ignored).
  bool single_element_type = false;
};

// The family that reads the input named by `param`, or nullptr when that
// input form is not supported (yet); `why` then names the form.
const InputFamily* select_input_family(const FilterParam& param, const char** why);
