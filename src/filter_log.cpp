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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return -1;  // an unwritable log drops the entry silently
  // One write per entry keeps entries of concurrent threads apart; a signal
  // that interrupts it before anything is written just repeats it.
  ssize_t written;
  do {
    written = ::write(fd, entry, len);
  } while (written < 0 && errno == EINTR);
  ::close(fd);
  return written == static_cast<ssize_t>(len) ? 0 : -1;
}
