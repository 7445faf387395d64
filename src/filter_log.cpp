#include "filter_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kMaxText = 255;
constexpr int kProcessNumber = 0;  // one process: every name ends in ".0000"
}  // namespace

std::string filter_log_path(int level) {
  const char* var = level == kErrorFile ? "FILTER_ERRFILE" : "FILTER_LOGFILE";
  const char* fallback = level == kErrorFile ? "./quor_filter.err" : "./quor_filter.log";
  const char* base = std::getenv(var);
  // The name is used whole, however long: cutting it would send the entries
  // to some other file than the one the user named.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%04d", kProcessNumber);
  return std::string(base ? base : fallback) + suffix;
}

void append_log_entry(std::string& out, const char* format, va_list args) {
  char text[kMaxText + 1];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return;
  out += ' ';
  out.append(text, static_cast<size_t>(n) < kMaxText ? static_cast<size_t>(n) : kMaxText);
}

int append_log_text(int level, const std::string& text) {
  if (text.empty()) return 0;
  const std::string path = filter_log_path(level);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return -1;  // an unwritable log drops the entry silently
  // One write per entry keeps entries of concurrent threads apart; a signal
  // that interrupts it before anything is written just repeats it.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  ::close(fd);
  return done == text.size() ? 0 : -1;
}

int filter_log(int level, const char* format, ...) {
  std::string entry;
  va_list args;
  va_start(args, format);
  append_log_entry(entry, format, args);
  va_end(args);
  return entry.empty() ? -1 : append_log_text(level, entry);
}
