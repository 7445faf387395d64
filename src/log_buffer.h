#pragma once
// Collects log entries of a long loop (a few lines per sub-volume) and
// appends them to the log file in large whole writes, so that a run with
// millions of sub-volumes does not open the log file millions of times.
// The entries are the same as those of filter_log, in the same order.
//
// The lines of the largest loops are built piece by piece instead of by
// printf, which is most of their cost: entry() starts one, the pieces give
// exactly the text of their printf conversions, and end() closes it (cut to
// the length filter_log allows).
#include <cstdint>
#include <string>
#include <string_view>

class LogBuffer {
 public:
  explicit LogBuffer(int level);
  ~LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();

  LogBuffer& entry();
  LogBuffer& text(std::string_view s);
  // "%d", or "%<width>d" / "%0<width>d" with zero_pad.
  LogBuffer& integer(int64_t v, int width = 0, bool zero_pad = false);
  // "%<width>.<precision>f" of a double.
  LogBuffer& fixed(double v, int width, int precision);
  void end();

 private:
  int level_;
  std::string pending_;
  size_t entry_start_ = 0;
};
