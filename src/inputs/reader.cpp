/*
 * Looks at the files that the steps of a run read and supplies the defaults of the reader's
 * virtual methods. Both public checks share one walk, which asks the reader for the files of each
 * step and hands the state of each new one to a callback. The callback's result decides whether
 * the walk goes on, so one check ends at the first missing file while the other collects entries
 * until enough are missing.
 */
#include "inputs/reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/input_file.h"
#include "log/message.h"

int InputReader::read_coordinates(ConversionState& st, const FilterParam& param) {
  filter_log(kErrorFile, "%s: %s input has no coordinates for a grid of kind \"%s\".\n",
             geometry_source(param).c_str(), family_.name, st.mesh.grid.field.c_str());
  return 255;
}

// Type 5 with base "out" gives "05-out"; the 16 characters hold any 32-bit int with its dash and
// terminator.
std::string type_pass_prefix(int type, const std::string& base) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", type);
  return number + base;
}

int InputReader::step_files(const FilterParam&, int, std::vector<StepFile>&) const { return 0; }

namespace {

InputFileState looked_at(const std::string& path, int step, const std::string& named_by, bool geometry) {
  InputFileState file{path, step, named_by, check_input_file(path), 0, geometry};
  std::error_code ec;
  // The overload with `ec` does not throw if the file vanishes after the check; `bytes` is then
  // -1.
  if (file.why.empty()) file.bytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  return file;
}

// Visits every file the steps read once, in step order, the geometry source
// passed over, until `visit` returns false (true then). False after the
// family's step error line when the input names no file for a step.
template <typename Visit>
bool for_each_step_file(const InputReader& reader, const FilterParam& param, const std::string& geometry,
                        Visit&& visit) {
  // A file kept open over several steps is named by each of them: looked at
  // once, against the step before.
  std::vector<StepFile> files, previous;
  const auto seen = [&](const std::string& path) {
    return path == geometry || std::any_of(previous.begin(), previous.end(),
                                           [&](const StepFile& file) { return file.path == path; });
  };
  // A 64-bit counter, because an int would overflow on the increment when end_step is the largest
  // int.
  for (int64_t s = param.start_step; s <= param.end_step; ++s) {
    const int step = static_cast<int>(s);
    files.clear();
    if (reader.step_files(param, step, files) != 0) {
      filter_log(kErrorFile, "%s", reader.family().step_error);
      return false;
    }
    for (const StepFile& file : files) {
      if (!seen(file.path) && !visit(looked_at(file.path, step, file.named_by, false))) return true;
    }
    // The whole list moves on, files passed over included, so a file named by steps 1, 2 and 3 is
    // still recognised at step 3.
    std::swap(files, previous);
  }
  return true;
}

}  // namespace

bool step_files_present(const InputReader& reader, const FilterParam& param, std::vector<InputFileState>* files) {
  const InputFamily& family = reader.family();
  const std::string geometry = reader.geometry_source(param);
  if (files) files->push_back(looked_at(geometry, param.start_step, {}, true));
  if (!family.step_files || !check_input_file(geometry).empty()) return true;
  // Kept apart from the walk's own result, which is true both when the visitor stops it and when
  // it runs to the end.
  bool present = true;
  const bool named = for_each_step_file(reader, param, geometry, [&](InputFileState file) {
    if (file.why.empty()) {
      if (files) files->push_back(std::move(file));
      return true;
    }
    const std::string named_by = file.named_by.empty() ? "" : " " + file.named_by;
    filter_log(kErrorFile, "step %d: %s%s.\n", file.step, file.why.c_str(), named_by.c_str());
    filter_log(kErrorFile, "%s", family.step_error);
    present = false;
    return false;
  });
  return named && present;
}

bool list_input_files(const InputReader& reader, const FilterParam& param, int missing,
                      std::vector<InputFileState>& files) {
  const std::string geometry = reader.geometry_source(param);
  files.push_back(looked_at(geometry, param.start_step, {}, true));
  if (!reader.family().step_files) return true;
  // With `missing` 2 the first missing file leaves 1 and the walk goes on; the second leaves 0 and
  // ends it, both being listed.
  int left = missing;
  return for_each_step_file(reader, param, geometry, [&](InputFileState file) {
    // Must come before the move below, which may empty `why`.
    if (!file.why.empty()) --left;
    files.push_back(std::move(file));
    return left > 0;
  });
}
