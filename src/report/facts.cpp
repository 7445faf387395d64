/*
 * Gathers the facts of a run from its events and formats them for the summary and the plan. One
 * phase runs at a time: the event that starts a phase also ends the one before it, and pass_done()
 * ends the last. Nodes, elements and times add up over passes, while the kinds and the step count
 * are those of the latest pass. The free functions only turn values into text or totals and keep
 * no state.
 */
#include "report/facts.h"

#include <algorithm>
#include <cstdio>

#include "config/filter_param.h"
#include "output/names.h"
#include "output/pfi.h"
#include "state/conversion_state.h"
#include "structured/grid.h"

TypeCounts element_type_counts(const ConversionState& st) {
  TypeCounts counts{};
  const MeshModel& mesh = st.mesh;
  // A type list shorter than the element count means that the single type of the mesh stands for
  // all its elements.
  if (static_cast<int64_t>(mesh.m_elemtypes.size()) < mesh.m_nelements) {
    // One type for the whole mesh: grids and surfaces say it once.
    if (mesh.m_element_type >= 0 && mesh.m_element_type < kUcdTypeCount) counts[mesh.m_element_type] = mesh.m_nelements;
    return counts;
  }
  for (int32_t e = 0; e < mesh.m_nelements; ++e) {
    const int type = mesh.m_elemtypes[static_cast<size_t>(e)];
    // A type outside the table is left out, so the total of the counts can be less than
    // m_nelements.
    if (type >= 0 && type < kUcdTypeCount) ++counts[static_cast<size_t>(type)];
  }
  return counts;
}

const char* element_type_name(int type) {
  constexpr std::array<const char*, kUcdTypeCount> names = {
      "point", "line", "triangle", "quadrilateral", "tetrahedron", "pyramid", "prism", "hexahedron",
      "quadratic line", "quadratic triangle", "quadratic quadrilateral", "quadratic tetrahedron",
      "quadratic pyramid", "quadratic prism", "quadratic hexahedron"};
  return type >= 0 && type < kUcdTypeCount ? names[static_cast<size_t>(type)] : "unknown";
}

std::string type_list(const TypeCounts& counts) {
  std::string list;
  for (int t = 0; t < kUcdTypeCount; ++t) {
    if (counts[static_cast<size_t>(t)] == 0) continue;
    if (!list.empty()) list += ", ";
    list += std::string(element_type_name(t)) + " " + grouped(counts[static_cast<size_t>(t)]);
  }
  return list;
}

int types_present(const TypeCounts& counts) {
  return static_cast<int>(std::count_if(counts.begin(), counts.end(), [](int64_t n) { return n > 0; }));
}

int64_t total_elements(const TypeCounts& counts) {
  int64_t total = 0;
  for (const int64_t n : counts) total += n;
  return total;
}

void add_row(std::string& text, const char* name, const std::string& value) {
  char head[24];
  // Names are padded to 13 characters, so the values line up; a longer name pushes its value to
  // the right, and the buffer cuts the head at 23 characters.
  std::snprintf(head, sizeof head, "  %-13s", name);
  text += head + value + "\n";
}

std::string grouped(int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 1234567 before
    // the 2 (six left) and before the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string byte_size(int64_t bytes) {
  static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Steps of 1000, not 1024: 12345678 is divided twice and shows as "12.3 MB". The bound on `unit`
  // stops at the last name in the table.
  for (; value >= 1000.0 && unit + 1 < std::size(units); ++unit) value /= 1000.0;
  char text[32];
  if (unit == 0) return grouped(bytes) + " bytes";
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string duration(double seconds) {
  char text[48];
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds < 0 ? 0.0 : seconds);
  } else if (seconds < 3600.0) {
    // Rounded to whole seconds before splitting, so the rest stays below 60: 245.4 becomes 245, "4
    // min 5 s". From an hour on the same is done with minutes: 3780 seconds are 63 minutes, "1 h 3
    // min".
    const auto s = static_cast<long long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
  } else {
    const auto m = static_cast<long long>(seconds / 60.0 + 0.5);
    std::snprintf(text, sizeof text, "%lld h %lld min", m / 60, m % 60);
  }
  return text;
}

std::string subvolume_line(const SubvolumeSet& set) {
  // Sorted in a copy, which puts the minimum in front, the maximum at the back and the median in
  // between, and leaves the set in sub-volume order.
  std::vector<int64_t> sorted = set.elements;
  std::sort(sorted.begin(), sorted.end());
  std::string line = grouped(static_cast<int64_t>(sorted.size())) + (sorted.size() == 1 ? " sub-volume" : " sub-volumes") +
                     " (n_layer " + std::to_string(set.n_layer) + ")";
  // Without sub-volumes there is no first or last value to read below.
  if (sorted.empty()) return line;
  const int64_t empty = std::count(sorted.begin(), sorted.end(), 0);
  // An even count takes the lower of the two middle values: for 0, 2, 5, 9 the index is (4 - 1) /
  // 2 = 1 and the median 2.
  return line + ", elements each min " + grouped(sorted.front()) + ", median " +
         grouped(sorted[(sorted.size() - 1) / 2]) + ", max " + grouped(sorted.back()) + "; " + grouped(empty) +
         " empty";
}

std::string input_files_line(const std::vector<InputFileState>& files) {
  if (files.empty()) return {};
  int64_t bytes = 0;
  for (const InputFileState& file : files) bytes += file.bytes;
  if (files.size() == 1) return files.front().path + ", " + byte_size(bytes);
  return grouped(static_cast<int64_t>(files.size())) + " files, " + byte_size(bytes) + " (" + files.front().path +
         " ... " + files.back().path + ")";
}

void FactsReport::input_files(const char* form, const std::vector<InputFileState>& files) {
  // Only the pointer is kept, so the name must outlive these facts.
  facts_.form = form;
  facts_.files = files;
}

// Reading the mesh for the split counts as geometry time; the geometry_reading() that follows goes
// on adding to the same entry.
void FactsReport::type_split_started() { start_phase(&facts_.times.geometry); }

void FactsReport::type_pass_started(int, int, int count) { facts_.type_passes = count; }

void FactsReport::start_phase(double* into) {
  const Clock::time_point now = Clock::now();
  // Adds instead of assigning, so a phase that comes back in a later pass or block accumulates: 2
  // s and then 3 s of division give 5 s.
  if (phase_) *phase_ += std::chrono::duration<double>(now - phase_start_).count();
  phase_ = into;
  phase_start_ = now;
}

void FactsReport::geometry_reading(const char* form, const std::string& source) {
  // Counts each pass or block but keeps the source of the first.
  if (facts_.passes++ == 0) facts_.geometry = source;
  // The passes of one element type each read files of their own form.
  if (facts_.form[0] == '\0') facts_.form = form;
  start_phase(&facts_.times.geometry);
}

namespace {

std::string trimmed_name(const ComponentName& name) {
  std::string text(name.begin(), name.end());
  const size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The names the input gave its kinds; the one a structured grid's outputs
// get for a kind its input left unnamed is none of them.
std::vector<std::string> kind_names(const ComponentModel& components) {
  std::vector<std::string> names;
  for (int32_t c = 0; c < components.m_ncomponents; ++c) {
    // The component count rules: a component without a name entry gets a blank one, and one
    // without a length entry counts as a scalar, so the list has one entry per component.
    std::string name = c < static_cast<int32_t>(components.m_pname.size()) ? trimmed_name(components.m_pname[c]) : "";
    // Cleared before the length is added, so that an unnamed vector of 3 becomes "(3)", which the
    // console summary does not take for a name.
    if (name == kUnnamedComponent) name.clear();
    const int32_t veclen = c < static_cast<int32_t>(components.m_veclen.size()) ? components.m_veclen[c] : 1;
    if (veclen > 1) name += (name.empty() ? "(" : " (") + std::to_string(veclen) + ")";
    names.push_back(name);
  }
  return names;
}

}  // namespace

void FactsReport::geometry_read(const ConversionState& st) {
  ++facts_.meshes;
  facts_.nodes += st.mesh.m_nnodes;
  const TypeCounts counts = element_type_counts(st);
  for (size_t t = 0; t < counts.size(); ++t) facts_.elements[t] += counts[t];
  facts_.nkinds = st.components.m_nkinds;
  facts_.kinds = kind_names(st.components);
}

void FactsReport::division_started(const ConversionState&) { start_phase(&facts_.times.division); }

void FactsReport::division_done(const ConversionState& st, const FilterParam& param) {
  const std::string index = pfi_file_name(output_names(st, param));
  const std::vector<int32_t>& counts = st.partition.m_elems_per_subvolume;
  const auto same = std::find_if(facts_.sets.begin(), facts_.sets.end(),
                                 [&](const SubvolumeSet& set) { return set.index == index; });
  // Joined grid blocks report the same index again and are added sub-volume by sub-volume: 3, 0
  // and then 1, 4 give 4, 4. Should the number of sub-volumes differ, the counts can not be
  // matched and get an entry of their own.
  if (same != facts_.sets.end() && same->elements.size() == counts.size()) {
    for (size_t j = 0; j < counts.size(); ++j) same->elements[j] += counts[j];
    return;
  }
  facts_.sets.push_back({index, st.run.m_n_layer, std::vector<int64_t>(counts.begin(), counts.end())});
}

void FactsReport::geometry_writing(const ConversionState&) { start_phase(&facts_.times.geometry_output); }

void FactsReport::steps_started(int64_t count) {
  facts_.steps = count;
  // Makes the next step_done() count as the first of this pass, which reads the kind names and the
  // first step number anew.
  steps_done_ = 0;
  start_phase(&facts_.times.steps);
}

void FactsReport::step_done(const ConversionState& st, int64_t done, int64_t) {
  // Some readers name their components with the first step's values. The
  // steps run on from the first; the count may grow by several at a time
  // (the first rank of a shared run counts every rank's steps).
  if (steps_done_ == 0) {
    facts_.kinds = kind_names(st.components);
    facts_.first_step = st.step.m_step_no;
  }
  steps_done_ = done;
  // `done` includes the first step, hence the minus one: from step 10 on, 3 steps done end at 12.
  // It assumes consecutive step numbers.
  facts_.last_step = facts_.first_step + static_cast<int>(done - 1);
}

// Ends the phase without starting another; a repeated call finds none running and adds nothing, so
// the end of the run can call it again.
void FactsReport::pass_done() { start_phase(nullptr); }
