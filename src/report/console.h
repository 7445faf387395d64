#pragma once
// The report of a run started from a shell, on the standard error stream.
// On a terminal: one line redrawn as the run goes (the phase, with the mesh
// size once it is known, then a bar for the steps with their rate and the
// time left; the block or the element type pass in front), at most ten
// times a second, ended with a line feed. Without a terminal nothing of it
// unless Progress asks for plain lines, one per phase and per step, for
// batch logs. In both cases the warnings, and at the end of a successful
// run its summary. Quiet shows none of this: only the error line of a
// failed run (report/errors.h), which is not the report's.
#include <cstdio>
#include <string>

#include "report/facts.h"

enum class ConsoleMode { Quiet, Normal, Progress };

// A line of the terminal redrawn in place ("\r", the text, erase to the end
// of the line), cut to the terminal's width so that it never wraps. A text
// that comes within 100 ms of the last drawing waits for the next one that
// does not, or for the end.
class StatusLine {
 public:
  explicit StatusLine(std::FILE* out);
  void show(const std::string& text);
  // Clears the line for other lines, which redraw() puts it back after.
  void clear();
  void redraw();
  // The last text drawn and a line feed, if anything was drawn.
  void end();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(const std::string& text);

  std::FILE* out_;
  size_t width_;
  std::string shown_, pending_;
  Clock::time_point drawn_at_{};
  bool drawn_ = false;
};

class ConsoleReport : public FactsReport {
 public:
  // `terminal`: `out` is a terminal.
  ConsoleReport(ConsoleMode mode, bool terminal, std::FILE* out = stderr);

  void block_started(int32_t block, int32_t count) override;
  void type_split_started() override;
  void type_pass_started(int type, int index, int count) override;
  void geometry_reading(const char* form, const std::string& source) override;
  void geometry_read(const ConversionState& st) override;
  void division_started(const ConversionState& st) override;
  void geometry_writing(const ConversionState& st) override;
  void steps_started(int64_t count) override;
  void step_done(const ConversionState& st, int64_t done, int64_t count) override;

  // The end of the run: the line ends, and a successful run's summary
  // follows with what the outputs hold.
  void run_done(bool succeeded, const WrittenFiles& written);

 protected:
  void show_warning(const std::string& text) override;

 private:
  // A phase or step: redrawn on a terminal, a plain line with Progress.
  void progress(const std::string& text);
  std::string step_text(int64_t done, int64_t count) const;

  ConsoleMode mode_;
  bool terminal_;
  std::FILE* out_;
  StatusLine line_;
  std::string prefix_;  // the block or pass
  Clock::time_point run_start_ = Clock::now();
  Clock::time_point steps_start_{};
};

// The summary of a successful run: the input, the mesh, the sub-volumes of
// every index, the steps and value kinds, what was written and the time of
// every phase; `seconds` the whole run's.
std::string run_summary(const RunFacts& facts, const WrittenFiles& written, double seconds);
