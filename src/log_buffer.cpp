#include "log_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "filter_log.h"

namespace {
constexpr size_t kMaxText = 255;       // the cut of a single entry
constexpr size_t kFlushAt = 1 << 16;   // bytes collected before a write
}  // namespace

LogBuffer::LogBuffer(int level) : level_(level) {}

LogBuffer::~LogBuffer() { flush(); }

void LogBuffer::add(const char* format, ...) {
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  pending_ += ' ';
  pending_.append(text, static_cast<size_t>(n) < kMaxText ? static_cast<size_t>(n) : kMaxText);
  if (pending_.size() >= kFlushAt) flush();
}

void LogBuffer::flush() {
  if (pending_.empty()) return;
  const std::string path = filter_log_path(level_);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t n = ::write(fd, pending_.data() + done, pending_.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  pending_.clear();
}
