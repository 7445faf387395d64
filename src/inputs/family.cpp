#include "inputs/family.h"

#include <algorithm>
#include <cmath>

#include "binio/input_file.h"
#include "log/message.h"
#include "inputs/fld/input.h"
#include "core/parallel_policy.h"
#include "inputs/stl/input.h"
#include "inputs/ucd/files.h"
#include "inputs/ucd/inp.h"
#include "inputs/vtk_module.h"

namespace {

struct FamilyRow {
  bool (*accepts)(const FilterParam& param);
  const InputFamily* (*family)();
  const char* form;  // named in the message of an unsupported input
};

bool is_ucd_files(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && p.ucd_inp.empty();
}
bool is_ucd_ascii(const FilterParam& p) {
  return p.input_format == kInputUcdOrField && !p.struct_grid && !p.ucd_inp.empty();
}
bool is_field(const FilterParam& p) { return p.input_format == kInputUcdOrField && p.struct_grid; }
bool is_stl_ascii(const FilterParam& p) { return p.input_format == kInputStlAscii; }
bool is_stl_binary(const FilterParam& p) { return p.input_format == kInputStlBinary; }
bool is_vtk_unstructured(const FilterParam& p) { return p.input_format == kInputVtk && !p.struct_grid; }
bool is_vtk_structured(const FilterParam& p) { return p.input_format == kInputVtk && p.struct_grid; }
bool is_other(const FilterParam&) { return true; }

const InputFamily* none() { return nullptr; }

constexpr FamilyRow kFamilies[] = {
    {is_ucd_files, ucd_files_family, "AVS UCD"},
    {is_ucd_ascii, ucd_text_family, "AVS UCD text control file (ucd_inp)"},
    {is_field, field_family, "AVS field"},
    {is_stl_ascii, stl_ascii_family, "STL ASCII"},
    {is_stl_binary, stl_binary_family, "STL binary"},
    {is_vtk_unstructured, vtk_input_unstructured_family, "VTK polygonal data or unstructured grid"},
    {is_vtk_structured, vtk_input_structured_family, "VTK structured points, rectilinear or structured grid"},
    {is_other, none, "this input format"},
};

}  // namespace

const InputFamily* select_input_family(const FilterParam& param, const char** why) {
  for (const auto& row : kFamilies) {
    if (!row.accepts(param)) continue;
    if (why) *why = row.form;
    return row.family();
  }
  return nullptr;
}

bool step_files_present(const InputFamily& family, const FilterParam& param) {
  if (!family.step_files) return true;
  const std::string geometry = family.geometry_source(param);
  if (!check_input_file(geometry).empty()) return true;
  // A file kept open over several steps is named by each of them: checked
  // once, against the step before.
  std::vector<StepFile> files, previous;
  const auto checked = [&](const std::string& path) {
    return path == geometry || std::any_of(previous.begin(), previous.end(),
                                           [&](const StepFile& file) { return file.path == path; });
  };
  for (int64_t s = param.start_step; s <= param.end_step; ++s) {
    const int step = static_cast<int>(s);
    files.clear();
    if (family.step_files(param, step, files) != 0) {
      filter_log(kErrorFile, "%s", family.step_error);
      return false;
    }
    for (const StepFile& file : files) {
      if (checked(file.path)) continue;
      if (const std::string why = check_input_file(file.path); !why.empty()) {
        const std::string named_by = file.named_by.empty() ? "" : " " + file.named_by;
        filter_log(kErrorFile, "step %d: %s%s.\n", step, why.c_str(), named_by.c_str());
        filter_log(kErrorFile, "%s", family.step_error);
        return false;
      }
    }
    std::swap(files, previous);
  }
  return true;
}

bool coordinates_finite(const InputFamily& family, const ConversionState& st, const FilterParam& param) {
  const float* xyz = st.mesh.m_coords.data();
  const int64_t nnodes = std::min<int64_t>(st.mesh.m_nnodes, static_cast<int64_t>(st.mesh.m_coords.size() / 3));
  const int64_t bad = parallel_first_of(nnodes, [xyz](int64_t n) {
    return !std::isfinite(xyz[3 * n]) || !std::isfinite(xyz[3 * n + 1]) || !std::isfinite(xyz[3 * n + 2]);
  });
  if (bad == nnodes) return true;
  const int axis = !std::isfinite(xyz[3 * bad]) ? 0 : !std::isfinite(xyz[3 * bad + 1]) ? 1 : 2;
  // Where a user finds the node: its id in a mesh, its grid point in a grid.
  std::string where;
  if (family.structured && param.dim1 > 0 && param.dim2 > 0) {
    const int64_t plane = int64_t{param.dim1} * param.dim2;
    where = " (grid point " + std::to_string(bad % param.dim1 + 1) + ", " + std::to_string(bad % plane / param.dim1 + 1) +
            ", " + std::to_string(bad / plane + 1) + ")";
  } else if (!family.structured && static_cast<int64_t>(st.mesh.m_ids.size()) >= nnodes) {
    where = " (id " + std::to_string(st.mesh.m_ids[static_cast<size_t>(bad)]) + ")";
  }
  const std::string block = family.multi_block ? "block " + std::to_string(st.run.m_block_no + 1) + ", " : "";
  filter_log(kErrorFile, "%s: %snode %lld%s has the non-finite coordinate %c = %g.\n",
             family.geometry_source(param).c_str(), block.c_str(), static_cast<long long>(bad + 1), where.c_str(),
             "xyz"[axis], double(xyz[3 * bad + axis]));
  return false;
}
