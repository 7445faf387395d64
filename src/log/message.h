#pragma once
// The message function: level 0 appends to the error file, level 1 to the log
// file. Each entry is one blank followed by the formatted text (cut to 255
// characters, its line feed kept), written whole with a single write so that
// entries of concurrent threads never mix. A log file that can not be written
// drops the entry; an error file that can not be written sends it to the
// standard error stream instead, so that no failure goes unreported.
#include <cstdarg>
#include <string>

inline constexpr int kErrorFile = 0;
inline constexpr int kLogFile = 1;

// Returns 0 when the entry was written to its file; callers may ignore it.
int filter_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file an entry of the level goes to: FILTER_ERRFILE / FILTER_LOGFILE
// (looked up on every call) or the defaults in the working directory, then
// the rank as ".%04d" (".0000" for a run of one rank).
std::string filter_log_path(int level);

// The pieces of filter_log, for code that collects entries (LogBuffer):
// appends the entry of `format` (a blank, then the text cut to 255
// characters) to `out`; and appends whole entries to the file of the level
// with as few writes as the system allows (one for a single entry).
void append_log_entry(std::string& out, const char* format, va_list args);
int append_log_text(int level, const std::string& text);

// Sees the entries of the process as they are written (those an
// ErrorCapture keeps only once its owner writes them), from any thread:
// the terminal learns the first error of a run, and a dry run, which leaves
// no files, takes every entry instead of its file.
class LogWatch {
 public:
  virtual ~LogWatch() = default;
  // Whole entries of one level; true keeps them from their file.
  virtual bool seen(int level, const std::string& entries) = 0;
};

// The watch from now on (nullptr: none); the caller keeps it alive.
void set_log_watch(LogWatch* watch);

// An error entry of the process could not reach its file and went to the
// standard error stream.
bool error_entries_on_stderr();

// While an ErrorCapture lives, the error entries of its thread are kept in
// it instead of being written, so that of several writers failing at once
// only the failure that is reported leaves its lines (its owner writes what
// take() returns with append_log_text).
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  std::string take();  // the entries kept so far; the capture goes on empty

 private:
  std::string text_;
  std::string* outer_;
};
