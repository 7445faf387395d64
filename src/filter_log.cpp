#include "filter_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kMaxText = 255;
}

std::string filter_log_path(int level) {
  const char* var = level == kErrorFile ? "FILTER_ERRFILE" : "FILTER_LOGFILE";
  const char* fallback = level == kErrorFile ? "./quor_filter.err" : "./quor_filter.log";
  const char* base = std::getenv(var);
  char name[kMaxText + 1];
  // A base name too long for the limit is cut, like a long message.
  std::snprintf(name, sizeof name, "%s.%04d", base ? base : fallback, 0);
  return name;
}

int filter_log(int level, const char* format, ...) {
  char entry[kMaxText + 2];
  entry[0] = ' ';
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(entry + 1, kMaxText + 1, format, args);
  va_end(args);
  if (n < 0) return -1;
  const size_t len = 1 + (static_cast<size_t>(n) < kMaxText ? static_cast<size_t>(n) : kMaxText);

  const std::string path = filter_log_path(level);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;  // an unwritable log drops the entry silently
  const ssize_t written = ::write(fd, entry, len);
  ::close(fd);
  return written == static_cast<ssize_t>(len) ? 0 : -1;
}
