#pragma once
// The AVS field file of a structured-grid run.
//
// read_filter_fld reads in_dir/field_file and leaves in its description
// the step count nstep, the grid (ndim, dim1..dim3, nspace, veclen, field,
// min_ext, max_ext), the data type word, the last attributes of the
// coordinate and variable lines (coordfile … valueskip) and the step table
// stepf: nstep steps of nspace coordinate and veclen value references, each
// reference remembering the field-file line that named it; a DO block's step
// stands for every later step. In the state it leaves the grid in
// st.mesh.grid, the sizes of the implicit mesh (set_structured_sizes) and
// m_ncomponents = m_nkinds = veclen.
//
// Grammar: '#' in column 1 and empty lines are comments; a line holding '='
// is a key line (key and value are its first two tokens split at blanks and
// '='); other lines may hold EOT (end of a step's description), DO (the
// step described next repeats to the last step) or ENDDO. Lines of any
// length, tabs as blanks, CR LF accepted, a zero byte refused (lines.h);
// extents are finite decimals.
#include <string>

#include "inputs/fld/step_table.h"
#include "state/conversion_state.h"
#include "state/grid.h"
#include "config/filter_param.h"

// What a field file says (the field reader's own description of its input).
struct FldDescription {
  int32_t nstep = 1;
  GridDescription grid;
  std::string data;  // element data type word of the data files
  // The last attributes of every coordinate and variable line.
  std::string coordfile[3];
  std::string coordtype[3];
  int32_t coordskip[3] = {0, 0, 0};
  int32_t coordstride[3] = {1, 1, 1};
  std::string valuefile;
  std::string valuetype;
  int32_t valueskip = 0;
  // The files of every step (index 0 is start_step).
  FldStepTable stepf;
};

// 0, or 255 after its message in the error file naming the field file and,
// where a line is at fault, its number.
int read_filter_fld(ConversionState& st, const FilterParam& param, FldDescription& fld);

// in_dir + "/" + name, or name itself when it is absolute.
std::string fld_path(const FilterParam& param, const std::string& name);

// "<why>.\n" in the error file; 255.
int fld_refuse(const std::string& why);
