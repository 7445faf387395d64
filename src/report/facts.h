#pragma once
// What a run found and did, gathered from the driver's reports, for the
// summary at its end and the plan of a dry run, and the words both use.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "inputs/reader.h"
#include "output/files.h"
#include "report/report.h"
#include "state/element_types.h"

// The elements of every UCD element type in the mesh of a pass.
using TypeCounts = std::array<int64_t, kUcdTypeCount>;
TypeCounts element_type_counts(const ConversionState& st);

// "hexahedron", "quadratic tetrahedron", ...
const char* element_type_name(int type);
// "tetrahedron 1,200, prism 300": the types with elements, ascending.
std::string type_list(const TypeCounts& counts);
// The types with elements, and the elements of all types.
int types_present(const TypeCounts& counts);
int64_t total_elements(const TypeCounts& counts);

// 1234567 as "1,234,567"; a byte count as "12.3 MB"; seconds as "2.1 s",
// "4 min 5 s", "1 h 3 min".
std::string grouped(int64_t n);
std::string byte_size(int64_t bytes);
std::string duration(double seconds);

// The outputs of one index: a pass's, or those of joined grid blocks, whose
// sub-volumes hold the elements of all blocks.
struct SubvolumeSet {
  std::string index;
  int32_t n_layer = 0;
  std::vector<int64_t> elements;  // per sub-volume
};

// "8 sub-volumes (n_layer 1), elements each min 0, median 3, max 9; 2 empty".
std::string subvolume_line(const SubvolumeSet& set);

// Seconds spent in the phases of all passes.
struct PhaseTimes {
  double geometry = 0, division = 0, geometry_output = 0, steps = 0;
};

struct RunFacts {
  std::vector<InputFileState> files;
  const char* form = "";      // the input form's name
  std::string geometry;       // the geometry source of the first pass
  int passes = 0;             // passes and blocks
  int meshes = 0;             // of them, those whose geometry was read
  int type_passes = 0;        // of one element type each
  int64_t nodes = 0;      // summed over the passes
  TypeCounts elements{};
  std::vector<std::string> kinds;  // "pressure", "velocity (3)"; blank names stay blank
  int32_t nkinds = 0;
  int64_t steps = 0;
  int first_step = 0, last_step = 0;  // the step numbers of the first and the last step written
  std::vector<SubvolumeSet> sets;
  PhaseTimes times;
};

// A report that gathers the facts of a run and times its phases; what it
// shows is its subclasses'.
class FactsReport : public RunReport {
 public:
  void input_files(const char* form, const std::vector<InputFileState>& files) override;
  void type_split_started() override;
  void type_pass_started(int type, int index, int count) override;
  void geometry_reading(const char* form, const std::string& source) override;
  void geometry_read(const ConversionState& st) override;
  void division_started(const ConversionState& st) override;
  void division_done(const ConversionState& st, const FilterParam& param) override;
  void geometry_writing(const ConversionState& st) override;
  void steps_started(int64_t count) override;
  void step_done(const ConversionState& st, int64_t done, int64_t count) override;
  void pass_done() override;

  const RunFacts& facts() const { return facts_; }

 protected:
  using Clock = std::chrono::steady_clock;

  RunFacts facts_;

 private:
  // Ends the phase under way (adding its time to its entry of the times)
  // and starts the one of `into`; nullptr: none.
  void start_phase(double* into);
  Clock::time_point phase_start_{};
  double* phase_ = nullptr;
  int64_t steps_done_ = 0;  // of the pass's steps
};

// A row of a summary or a plan: two blanks, the name in a column of 13, the
// value, a line feed.
void add_row(std::string& text, const char* name, const std::string& value);

// The files lines of a summary or a plan: how many there are, their bytes,
// the first and the last.
std::string input_files_line(const std::vector<InputFileState>& files);
