/*
 * Turns what a dry run gathered into the text its user sees. division_done adds up the output the
 * layout needs, one division at a time; plan_text then reads the facts, those needs and the
 * warnings, and appends labelled rows in a fixed order, leaving out rows whose facts are absent.
 * The verdict at the end rests on the missing files and the caller's reasons together, so a run
 * that stopped early still yields a plan.
 */
#include "report/plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "state/conversion_state.h"

namespace {

// Files listed one by one, at most; the missing ones are always listed.
constexpr size_t kFilesListed = 20;

std::string where(const InputFileState& file) {
  return file.geometry ? "the geometry" : "step " + std::to_string(file.step);
}

std::string file_row(const InputFileState& file) {
  // An empty why means the file is there; the counts and the verdict below use the same test.
  std::string row = file.why.empty() ? "there    " + grouped(file.bytes) + " bytes  " + file.path + " (" + where(file) + ")"
                                     : "MISSING  " + where(file) + ": " + file.why;
  if (!file.named_by.empty()) row += " " + file.named_by;
  return row;
}

void add_files(std::string& text, const std::vector<InputFileState>& files) {
  const auto missing = std::count_if(files.begin(), files.end(), [](const InputFileState& f) { return !f.why.empty(); });
  int64_t bytes = 0;
  for (const InputFileState& file : files) bytes += file.bytes;
  add_row(text, "files", grouped(static_cast<int64_t>(files.size())) + ", " +
                             (missing ? grouped(missing) + " missing" : std::string("all there")) + ", " +
                             byte_size(bytes));
  size_t skipped = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // With 25 files all there, indexes 0 to 18 get rows, then comes "... 5 more there", then index
    // 24. The last file is always listed, so the loop never ends with skipped files left
    // unreported.
    const bool listed = i < kFilesListed - 1 || i + 1 == files.size() || !files[i].why.empty();
    if (!listed) {
      ++skipped;
      continue;
    }
    if (skipped) add_row(text, "", "... " + grouped(static_cast<int64_t>(skipped)) + " more there");
    skipped = 0;
    add_row(text, "", file_row(files[i]));
  }
}

const char* layout_name(int file_type) {
  switch (file_type) {
    case 0: return "files per sub-volume";
    case 1: return "merged files";
    default: return "one set of files for the whole domain";
  }
}

// The room is looked up while the plan is being written, so it is what is free at that moment. A
// failed lookup only changes this row: it adds nothing to the reasons that stop the run.
std::string room_text(const std::string& dir) {
  OutputRoom room;
  if (!output_room(dir, room)) return dir + ": can not be examined (" + std::strerror(errno) + ")";
  return dir + ": " + byte_size(room.bytes) + " and " +
         (room.counts_files ? grouped(room.files) + " inodes" : std::string("any number of inodes")) + " free";
}

}  // namespace

void PlanReport::division_done(const ConversionState& st, const FilterParam& param) {
  FactsReport::division_done(st, param);
  // The blocks of a run write one set of files together.
  const OutputNeed pass = output_need(st, param);
  // Two blocks of 8 files with 100 and 50 bytes need 8 files and 150 bytes: the larger file count,
  // but the sum of the bytes.
  need_.files = std::max(need_.files, pass.files);
  need_.bytes += pass.bytes;
}

// An empty list passes too. Other failures are not seen here; plan_text takes them as reasons.
bool PlanReport::can_go_ahead() const {
  return std::none_of(facts_.files.begin(), facts_.files.end(), [](const InputFileState& f) { return !f.why.empty(); });
}

std::string plan_text(const PlanReport& plan, const std::string& param_path, const FilterParam& param,
                      const std::vector<std::string>& reasons) {
  const RunFacts& facts = plan.facts();
  std::string text = "quor_filter --check " + param_path + "\n";
  if (facts.form[0] != '\0') add_row(text, "input", facts.form);
  if (!facts.files.empty()) {
    add_files(text, facts.files);
  } else if (!facts.geometry.empty()) {
    add_row(text, "files", facts.geometry + " (the geometry)");
  }
  if (facts.meshes > 0) {
    const int64_t elements = total_elements(facts.elements);
    add_row(text, "mesh", grouped(facts.nodes) + " nodes, " + grouped(elements) + " elements" +
                              (elements > 0 ? ": " + type_list(facts.elements) : ""));
    // Both ends count: steps 5 to 14 are 10 steps. Widening end_step first keeps the arithmetic in
    // 64 bits.
    add_row(text, "steps", grouped(int64_t{param.end_step} - param.start_step + 1) + " (" +
                               std::to_string(param.start_step) + " to " + std::to_string(param.end_step) + ")");
  }
  for (const SubvolumeSet& set : facts.sets) add_row(text, "index", set.index + ": " + subvolume_line(set));
  if (plan.sized()) {
    add_row(text, "layout", "file_type " + std::to_string(param.file_type) + " (" + layout_name(param.file_type) +
                                "): " + grouped(plan.need().files) + " files, at least " + grouped(plan.need().bytes) +
                                " bytes (" + byte_size(plan.need().bytes) + ")");
    if (param.mult_element_type && types_present(facts.elements) > 1) {
      add_row(text, "", "multi_element_type=1 writes one set of files per element type: the counts are those");
      add_row(text, "", "of the whole mesh in one pass");
    }
  }
  if (facts.passes > 0) add_row(text, "out_dir", room_text(param.out_dir));
  for (const std::string& warning : plan.warnings()) add_row(text, "warning", warning);
  std::vector<std::string> why;
  for (const InputFileState& file : facts.files) {
    if (!file.why.empty()) why.push_back(where(file) + ": " + file.why);
  }
  // Missing files come before the caller's reasons, and either kind alone is enough to stop the
  // run.
  why.insert(why.end(), reasons.begin(), reasons.end());
  if (why.empty()) return text + "the run can go ahead\n";
  text += "the run can not go ahead:\n";
  for (const std::string& reason : why) text += "  " + reason + "\n";
  return text;
}
