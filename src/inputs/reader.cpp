#include "inputs/reader.h"

#include <algorithm>
#include <cstdio>

#include "core/input_file.h"
#include "log/message.h"

int InputReader::read_coordinates(ConversionState& st, const FilterParam& param) {
  filter_log(kErrorFile, "%s: %s input has no coordinates for a grid of kind \"%s\".\n",
             geometry_source(param).c_str(), family_.name, st.mesh.grid.field.c_str());
  return 255;
}

std::string type_pass_prefix(int type, const std::string& base) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", type);
  return number + base;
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
