#include "inputs/reader.h"

#include <algorithm>
#include <cmath>

#include "binio/input_file.h"
#include "core/parallel_policy.h"
#include "log/message.h"

int InputReader::read_coordinates(ConversionState& st, const FilterParam& param) {
  filter_log(kErrorFile, "%s: %s input has no coordinates for a grid of kind \"%s\".\n",
             geometry_source(param).c_str(), family_.name, st.mesh.grid.field.c_str());
  return 255;
}

int InputReader::step_files(const FilterParam&, int, std::vector<StepFile>&) const { return 0; }

bool step_files_present(const InputReader& reader, const FilterParam& param) {
  const InputFamily& family = reader.family();
  if (!family.step_files) return true;
  const std::string geometry = reader.geometry_source(param);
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
    if (reader.step_files(param, step, files) != 0) {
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

bool coordinates_finite(const InputReader& reader, const ConversionState& st, const FilterParam& param) {
  const InputFamily& family = reader.family();
  const float* xyz = st.mesh.m_coords.data();
  const int64_t nnodes = std::min<int64_t>(st.mesh.m_nnodes, static_cast<int64_t>(st.mesh.m_coords.size() / 3));
  const int64_t bad = parallel_first_of(nnodes, [xyz](int64_t n) {
    return !std::isfinite(xyz[3 * n]) || !std::isfinite(xyz[3 * n + 1]) || !std::isfinite(xyz[3 * n + 2]);
  });
  if (bad == nnodes) return true;
  const int axis = !std::isfinite(xyz[3 * bad]) ? 0 : !std::isfinite(xyz[3 * bad + 1]) ? 1 : 2;
  // Where a user finds the node: its id in a mesh, its grid point in a grid.
  std::string where;
  const GridDescription& grid = st.mesh.grid;
  if (family.structured && grid.dim1 > 0 && grid.dim2 > 0) {
    const int64_t plane = int64_t{grid.dim1} * grid.dim2;
    where = " (grid point " + std::to_string(bad % grid.dim1 + 1) + ", " + std::to_string(bad % plane / grid.dim1 + 1) +
            ", " + std::to_string(bad / plane + 1) + ")";
  } else if (!family.structured && static_cast<int64_t>(st.mesh.m_ids.size()) >= nnodes) {
    where = " (id " + std::to_string(st.mesh.m_ids[static_cast<size_t>(bad)]) + ")";
  }
  const std::string block = family.multi_block ? "block " + std::to_string(st.run.m_block_no + 1) + ", " : "";
  filter_log(kErrorFile, "%s: %snode %lld%s has the non-finite coordinate %c = %g.\n",
             reader.geometry_source(param).c_str(), block.c_str(), static_cast<long long>(bad + 1), where.c_str(),
             "xyz"[axis], double(xyz[3 * bad + axis]));
  return false;
}
