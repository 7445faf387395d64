#pragma once
// Values of field input, one step at a time.
//
// read_variables_per_step(s) fills m_values (m_nkinds per node) and the
// step's ranges: with in_prefix set, from the variable file
// in_dir/in_prefix<s formatted>in_suffix (three 80-byte text records and an
// integer around them, then one float32 per node; one kind only); else from
// the references of step s - start_step of the field file `fld`, kind by kind,
// every step between the last one read and s passed over. A file whose
// reference has close 1 is closed after the step; others stay in
// `files` and the next step continues them (a reference naming
// another file reopens). 0, or 255 after one error-file line naming the
// data file and the field-file line of its reference.
#include <memory>
#include <string>
#include <vector>

#include "inputs/fld/data.h"
#include "inputs/fld/file.h"
#include "state/conversion_state.h"
#include "config/filter_param.h"

// A value file per kind left open for the next step, null when closed.
using FieldValueFiles = std::vector<std::unique_ptr<FieldDataFile>>;

int read_variables_per_step(ConversionState& st, const FilterParam& param, const FldDescription& fld,
                            FieldValueFiles& files, int step);

// in_dir/in_prefix<step>in_suffix.
std::string variable_file_name(const FilterParam& param, int step);
