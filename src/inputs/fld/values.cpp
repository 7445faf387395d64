/*
 * Fills m_values for one step from the source the parameters select: a variable file per step when
 * in_prefix is set, otherwise the data files that the field file's step table refers to. In the
 * second case the kinds are read one after another, each through its own slot in `files`, where an
 * open reader carries on from step to step. Reading is therefore sequential: m_last_step_read
 * tells read_kind where to resume, and it moves on only once every kind has succeeded.
 */
#include "inputs/fld/values.h"

#include <memory>
#include <vector>

#include "binio/binary_reader.h"
#include "log/message.h"
#include "inputs/fld/data.h"
#include "inputs/fld/file.h"
#include "inputs/fld/geom.h"
#include "config/step_format.h"
#include "structured/grid.h"
#include "core/input_path.h"

namespace {

// Two text records, an integer, a text record.
constexpr int64_t kVariableHeader = 80 + 80 + 4 + 80;

int read_variable_file(ConversionState& st, const FilterParam& param, int step) {
  const std::string path = variable_file_name(param, step);
  BinaryReader file;
  file.set_chunk_items(param.blocksize);
  // The skip covers 80 + 80 + 4 + 80 = 244 bytes; the values behind it go straight into m_values,
  // one per node.
  if (!file.open(path) || !file.skip(kVariableHeader) ||
      !file.read_f32s(st.step.m_values.data(), static_cast<size_t>(st.mesh.m_nnodes))) {
    return fld_refuse(file.error());
  }
  set_step_ranges(st, param, step);
  return 0;
}

// The open file of kind e for reference `ref`: the one kept from the last
// step when it names the same file, else opened anew.
FieldDataFile* file_for(FieldValueFiles& files, const FilterParam& param, int e, const FldFile& ref,
                        std::string& error) {
  auto& held = files[static_cast<size_t>(e)];
  const std::string path = fld_path(param, ref.fname);
  if (held && held->path() == path && held->text() == fld_text_file(ref.ftype)) return held.get();
  held = std::make_unique<FieldDataFile>();
  if (!held->open(path, fld_text_file(ref.ftype))) {
    error = held->error();
    // An empty slot makes the next call open the file anew instead of reusing a reader that
    // failed.
    held.reset();
    return nullptr;
  }
  return held.get();
}

int read_kind(ConversionState& st, const FilterParam& param, const FldDescription& fld, FieldValueFiles& files,
              FldType type, int e, int step_index) {
  const int64_t nkinds = st.components.m_nkinds;
  // With step index 1 read last and 4 asked for, h runs over 2, 3 and 4. Steps must be asked for
  // in rising order, since an index already read gives no pass.
  for (int h = st.step.m_last_step_read + 1; h <= step_index; ++h) {
    const FldFile& ref = fld.stepf.value(h, e);
    const std::string what = "variable " + std::to_string(e + 1) + " of step " + std::to_string(h + 1);
    if (ref.fname.empty()) {
      return fld_refuse(fld_path(param, param.field_file) + ": " + what +
                    " has no file (no variable line names one)");
    }
    std::string error;
    FieldDataFile* file = file_for(files, param, e, ref, error);
    if (!file) return fld_refuse(error + " " + fld_reference_origin(param, ref, what));
    // Only the requested step has a destination, starting at kind e of node 0; the steps before it
    // are just passed over.
    float* out = h == step_index ? st.step.m_values.data() + e : nullptr;
    if (!file->read_values(ref, type, st.mesh.m_nnodes, out, nkinds)) {
      return fld_refuse(file->error() + " " + fld_reference_origin(param, ref, what));
    }
    // This holds for passed-over steps too: the next reference then opens its file from the start,
    // even under the same name.
    if (ref.close == 1) files[static_cast<size_t>(e)].reset();
  }
  return 0;
}

int read_field_values(ConversionState& st, const FilterParam& param, const FldDescription& fld, FieldValueFiles& files,
                      int step) {
  const int step_index = step - param.start_step;
  if (step_index < 0 || step_index >= static_cast<int>(fld.stepf.size())) {
    return fld_refuse(fld_path(param, param.field_file) + ": step " + std::to_string(step) +
                  " is not among the " + std::to_string(fld.stepf.size()) +
                  " steps the field file describes");
  }
  FldType type;
  if (!fld_known_type(fld.data, fld_path(param, param.field_file), type)) return 255;
  if (files.size() != static_cast<size_t>(st.components.m_nkinds)) {
    files.clear();
    files.resize(static_cast<size_t>(st.components.m_nkinds));
  }
  for (int e = 0; e < st.components.m_nkinds; ++e) {
    if (read_kind(st, param, fld, files, type, e, step_index) != 0) return 255;
  }
  st.step.m_last_step_read = step_index;
  set_step_ranges(st, param, step);
  return 0;
}

}  // namespace

std::string variable_file_name(const FilterParam& param, int step) {
  return input_path(param.in_dir, param.in_prefix + format_step(param.format, step) + param.in_suffix);
}

int read_variables_per_step(ConversionState& st, const FilterParam& param, const FldDescription& fld,
                            FieldValueFiles& files, int step) {
  if (!param.in_prefix.empty()) return read_variable_file(st, param, step);
  return read_field_values(st, param, fld, files, step);
}
