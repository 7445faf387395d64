#pragma once
// The message function: level 0 appends to the error file, level 1 to the log
// file. Each entry is one blank followed by the formatted text (cut to 255
// characters), written whole with a single write so that entries of
// concurrent threads never mix. A file that can not be opened drops the entry.
#include <cstdarg>
#include <string>

inline constexpr int kErrorFile = 0;
inline constexpr int kLogFile = 1;

// Returns 0 when the entry was written; callers may ignore it.
int filter_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file an entry of the level goes to: FILTER_ERRFILE / FILTER_LOGFILE
// (looked up on every call) or the defaults in the working directory, then
// ".0000".
std::string filter_log_path(int level);

// The pieces of filter_log, for code that collects entries (LogBuffer):
// appends the entry of `format` (a blank, then the text cut to 255
// characters) to `out`; and appends whole entries to the file of the level
// with as few writes as the system allows (one for a single entry).
void append_log_entry(std::string& out, const char* format, va_list args);
int append_log_text(int level, const std::string& text);
