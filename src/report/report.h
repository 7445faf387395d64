#pragma once
// What a run tells its user besides the log: the driver says what it does
// as it goes (phases, blocks, passes, steps) and what it found; a report
// decides what to show of it (report/console.h: a line redrawn on a
// terminal, plain lines for batch logs, a summary; report/plan.h: the plan
// of a dry run). The base shows nothing: the report of tests and of runs
// that nobody watches. Every call comes from the main thread.
#include <cstdint>
#include <string>
#include <vector>

struct ConversionState;
struct FilterParam;
struct InputFileState;

class RunReport {
 public:
  virtual ~RunReport() = default;

  // The input form of the run and the files it is read from (the
  // geometry's first), once per run.
  virtual void input_files(const char* /*form*/, const std::vector<InputFileState>&) {}
  // The mesh is split into files of one element type each for the passes
  // of one type each.
  virtual void type_split_started() {}
  // Grid block `block` (0-based) of `count` starts, or the pass of element
  // type `type`, `index` (0-based) of `count` passes.
  virtual void block_started(int32_t /*block*/, int32_t /*count*/) {}
  virtual void type_pass_started(int /*type*/, int /*index*/, int /*count*/) {}

  // The phases of every pass, in this order.
  virtual void geometry_reading(const char* /*form*/, const std::string& /*source*/) {}
  virtual void geometry_read(const ConversionState&) {}          // the mesh and its components
  virtual void division_started(const ConversionState&) {}       // m_nvolumes
  virtual void division_done(const ConversionState&, const FilterParam&) {}  // the counts per sub-volume
  virtual void geometry_writing(const ConversionState&) {}
  virtual void steps_started(int64_t /*count*/) {}
  virtual void step_done(const ConversionState&, int64_t /*done*/, int64_t /*count*/) {}
  virtual void pass_done() {}

  // Something the user should know that does not stop the run: a line in
  // the log marked as the program's own, and shown as the report shows
  // warnings.
  void warning(const std::string& text);

 protected:
  virtual void show_warning(const std::string&) {}
};

// The report of a driver that was given none.
RunReport& silent_report();
