#pragma once
// The input forms: which one the parameters name, and the reader of a run
// of it. A new form adds its folder and one row in the table of
// inputs/family.cpp; the driver itself does not branch on the form.
#include <memory>
#include <string>

#include "inputs/reader.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

// The reader of a run of the input named by `param`, or nullptr when that
// input form is not supported; `why` then names the form.
std::unique_ptr<InputReader> select_input_reader(const FilterParam& param, const char** why);
