#pragma once
// The AVS field file of a structured-grid run.
//
// read_filter_fld reads in_dir/field_file and leaves in the parameter
// record the grid description (nstep, ndim, dim1..dim3, nspace, veclen,
// data, field, min_ext, max_ext), the last attributes of the coordinate and
// variable lines (coordfile … valueskip) and the step table stepf: nstep
// steps of nspace coordinate and veclen value references, each reference
// remembering the field-file line that named it; a DO block's step stands
// for every later step. In the state it leaves the sizes of the implicit
// mesh (set_structured_sizes) and m_ncomponents = m_nkinds = veclen.
//
// Grammar: '#' in column 1 and empty lines are comments; a line holding '='
// is a key line (key and value are its first two tokens split at blanks and
// '='); other lines may hold EOT (end of a step's description), DO (the
// step described next repeats to the last step) or ENDDO. Lines of any
// length, tabs as blanks, CR LF accepted, a zero byte refused (lines.h);
// extents are finite decimals.
#include <string>

#include "state/conversion_state.h"
#include "config/filter_param.h"

// 0, or 255 after its message in the error file naming the field file and,
// where a line is at fault, its number.
int read_filter_fld(ConversionState& st, FilterParam& param);

// in_dir + "/" + name, or name itself when it is absolute.
std::string fld_path(const FilterParam& param, const std::string& name);

// "<why>.\n" in the error file; 255.
int fld_refuse(const std::string& why);
