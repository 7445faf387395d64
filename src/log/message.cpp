#include "log/message.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ranks/ranks.h"

namespace {
constexpr size_t kMaxText = 255;

thread_local std::string* t_error_capture = nullptr;
std::atomic<bool> g_errors_on_stderr{false};
std::atomic<LogWatch*> g_log_watch{nullptr};

// Writes all of `text` to `fd`; a signal that interrupts a write before
// anything is written just repeats it.
bool write_whole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Error entries that can not reach their file go to the standard error
// stream, after one line that says which file failed and why.
void report_on_stderr(const std::string& path, int why, const std::string& text) {
  if (!g_errors_on_stderr.exchange(true)) {
    const std::string note = "quor_filter: can not write the error file " + path + " (" +
                             std::strerror(why) + "); its entries follow.\n";
    write_whole(STDERR_FILENO, note);
  }
  write_whole(STDERR_FILENO, text);
}

}  // namespace

std::string filter_log_path(int level) {
  const char* var = level == kErrorFile ? "FILTER_ERRFILE" : "FILTER_LOGFILE";
  const char* fallback = level == kErrorFile ? "./quor_filter.err" : "./quor_filter.log";
  const char* base = std::getenv(var);
  // The name is used whole, however long: cutting it would send the entries
  // to some other file than the one the user named. Each rank of a run has
  // files of its own (".0000" when it is alone).
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%04d", ranks::self());
  return std::string(base ? base : fallback) + suffix;
}

void append_log_entry(std::string& out, const char* format, va_list args) {
  char text[kMaxText + 1];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  out += ' ';
  if (static_cast<size_t>(n) <= kMaxText) {
    out.append(text, static_cast<size_t>(n));
  } else {
    // A cut entry keeps the line feed that ended it, so that the next entry
    // starts a line of its own.
    std::string whole(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    const bool line_feed = whole[static_cast<size_t>(n) - 1] == '\n';
    out.append(text, line_feed ? kMaxText - 1 : kMaxText);
    if (line_feed) out += '\n';
  }
  va_end(again);
}

int append_log_text(int level, const std::string& text) {
  if (text.empty()) return 0;
  if (level == kErrorFile && t_error_capture) {
    *t_error_capture += text;
    return 0;
  }
  if (LogWatch* watch = g_log_watch.load(); watch && watch->seen(level, text)) return 0;
  const std::string path = filter_log_path(level);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  const int open_error = errno;
  // One write per entry keeps entries of concurrent threads apart.
  const bool written = fd >= 0 && write_whole(fd, text);
  const int write_error = errno;
  if (fd >= 0) ::close(fd);
  if (written) return 0;
  // An unwritable log drops the entry; a failure is never lost.
  if (level == kErrorFile) report_on_stderr(path, fd < 0 ? open_error : write_error, text);
  return -1;
}

int filter_log(int level, const char* format, ...) {
  std::string entry;
  va_list args;
  va_start(args, format);
  append_log_entry(entry, format, args);
  va_end(args);
  return entry.empty() ? -1 : append_log_text(level, entry);
}

void set_log_watch(LogWatch* watch) { g_log_watch = watch; }

bool error_entries_on_stderr() { return g_errors_on_stderr.load(); }

ErrorCapture::ErrorCapture() : outer_(t_error_capture) { t_error_capture = &text_; }

ErrorCapture::~ErrorCapture() { t_error_capture = outer_; }

std::string ErrorCapture::take() {
  std::string kept;
  kept.swap(text_);
  return kept;
}
