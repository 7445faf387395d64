#pragma once
// The input forms: which one the parameters name, and how a run of it gets
// its reader. A new form adds its folder and one row in the table of
// inputs/family.cpp; the driver itself does not branch on the form.
#include <memory>

#include "inputs/reader.h"
#include "state/element_types.h"
#include "config/filter_param.h"

struct InputForm {
  const char* name;  // named in the message of an unsupported input
  // The reader of a run. A form whose reader depends on what its input
  // holds reads it here (the VTK opening read; the PLOT3D configuration and
  // grid): nullptr after the message of that read, and the run stops.
  // nullptr: the form is not supported.
  std::unique_ptr<InputReader> (*open)(const FilterParam& param) = nullptr;
  // The node counts of the element types its readers leave in m_elemtypes.
  ElementNodeTable nodes = kUcdNodeCount;
};

// The form the parameters name (the row of an unsupported form when no
// other takes them).
const InputForm& input_form(const FilterParam& param);
