#pragma once
// Collects log entries of a long loop (a few lines per sub-volume) and
// appends them to the log file in large whole writes, so that a run with
// millions of sub-volumes does not open the log file millions of times.
// The entries are the same as those of filter_log, in the same order.
#include <string>

class LogBuffer {
 public:
  explicit LogBuffer(int level);
  ~LogBuffer();
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();

 private:
  int level_;
  std::string pending_;
};
