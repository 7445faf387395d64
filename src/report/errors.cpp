/*
 * Keeps the error lines of a run for its closing message. The watch registers itself with the log
 * for as long as it lives, seen() collects lines under a mutex, and failure_line() picks the
 * first.
 */
#include "report/errors.h"

ErrorWatch::ErrorWatch(Files files) : files_(files) { set_log_watch(this); }

ErrorWatch::~ErrorWatch() { set_log_watch(nullptr); }

bool ErrorWatch::seen(int level, const std::string& entries) {
  const bool untouched = files_ == Files::Untouched;
  if (level != kErrorFile) return untouched;
  const std::lock_guard<std::mutex> lock(mutex_);
  // One call may bring several lines. With Files::Written the loop stops once a line is held, so
  // later errors are skipped; blank lines do not count as the first error.
  for (size_t at = 0; at < entries.size() && (untouched || errors_.empty());) {
    size_t end = entries.find('\n', at);
    if (end == std::string::npos) end = entries.size();
    std::string line = entries.substr(at, end - at);
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);  // every entry begins with a blank
    if (!line.empty()) errors_.push_back(std::move(line));
    at = end + 1;
  }
  return untouched;
}

std::vector<std::string> ErrorWatch::errors() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

std::string failure_line(const ErrorWatch& watch) {
  if (error_entries_on_stderr()) return {};
  const std::vector<std::string> errors = watch.errors();
  const std::string first = errors.empty() ? "the conversion failed" : errors.front();
  return "quor_filter: error: " + first + " (details: " + filter_log_path(kErrorFile) + ")\n";
}
