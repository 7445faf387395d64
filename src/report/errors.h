#pragma once
// A failed run ends with one line on the standard error stream, whatever
// else is shown: "quor_filter: error: " and the first line the run wrote to
// the error file, then "(details: <the error file>)", since the error file
// is appended to and may hold the errors of earlier runs. The watch learns
// that first line as it is written; for a dry run, which leaves no files,
// it takes every entry instead of its file and keeps the error lines.
#include <mutex>
#include <string>
#include <vector>

#include "log/message.h"

class ErrorWatch : public LogWatch {
 public:
  enum class Files { Written, Untouched };
  explicit ErrorWatch(Files files);
  ~ErrorWatch() override;
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;

  bool seen(int level, const std::string& entries) override;

  // The error lines so far, without their leading blank: the first of them
  // (Written), or all of them (Untouched).
  std::vector<std::string> errors() const;

 private:
  Files files_;
  mutable std::mutex mutex_;
  std::vector<std::string> errors_;
};

// The last line of a failed run: its first error line (a general one when
// it wrote none) and the error file; "" when the error entries could not
// reach the file and stand on the standard error stream themselves.
std::string failure_line(const ErrorWatch& watch);
