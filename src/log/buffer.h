#pragma once
// Collects log entries of a long loop (a few lines per sub-volume) and
// appends them to the log file in large whole writes, so that a run with
// millions of sub-volumes does not open the log file millions of times.
// The entries are the same as those of filter_log, in the same order.
#include <cstdint>
#include <string>
#include <string_view>

// Entries built piece by piece instead of by printf, which is most of the
// cost of the lines of the largest loops: entry() starts one, the pieces
// give exactly the text of their printf conversions, and end() closes it
// (cut to the length filter_log allows). Several threads may each build
// their own part of a loop's lines.
class LogEntries {
 public:
  LogEntries& entry();
  LogEntries& text(std::string_view s);
  // "%d", or "%<width>d" / "%0<width>d" with zero_pad.
  LogEntries& integer(int64_t v, int width = 0, bool zero_pad = false);
  // "%<width>.<precision>f" of a double.
  LogEntries& fixed(double v, int width, int precision);
  void end();

  std::string& str() { return out_; }

 private:
  std::string out_;
  size_t entry_start_ = 0;
};

class LogBuffer {
 public:
  explicit LogBuffer(int level);
  ~LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A new entry built from pieces, closed by its end().
  LogEntries& entry();
  // Whole entries built elsewhere.
  void add_entries(std::string_view entries);
  void flush();

 private:
  void flush_when_large();

  int level_;
  LogEntries pending_;
};
