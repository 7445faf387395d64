#include "log_buffer.h"

#include <cstdarg>

#include "filter_log.h"

namespace {
constexpr size_t kFlushAt = 1 << 16;  // bytes collected before a write
}  // namespace

LogBuffer::LogBuffer(int level) : level_(level) {}

LogBuffer::~LogBuffer() { flush(); }

void LogBuffer::add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_log_entry(pending_, format, args);
  va_end(args);
  if (pending_.size() >= kFlushAt) flush();
}

void LogBuffer::flush() {
  append_log_text(level_, pending_);
  pending_.clear();
}
