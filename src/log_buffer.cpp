/*
 * Gathers log entries in one string and passes them to append_log_text once 4 MiB have piled up,
 * on flush() and at destruction. Entries come formatted through add, whole through add_entries, or
 * in pieces between entry() and end(); no flush may fall between those two.
 */
#include "log_buffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "filter_log.h"

namespace {
constexpr size_t kFlushAt = size_t{1} << 22;  // bytes collected before a write
constexpr size_t kMaxText = 255;              // as filter_log cuts an entry

// With -5 at width 4 the length is 2, so two zeros go in at insert_at, behind the minus: -005.
void pad_to(std::string& out, size_t start, int width, char pad, size_t insert_at) {
  const size_t length = out.size() - start;
  if (width > 0 && length < static_cast<size_t>(width)) {
    out.insert(insert_at, static_cast<size_t>(width) - length, pad);
  }
}
}  // namespace

LogBuffer::LogBuffer(int level) : level_(level) {}

LogBuffer::~LogBuffer() { flush(); }

void LogBuffer::add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_log_entry(pending_.str(), format, args);
  va_end(args);
  flush_when_large();
}

LogEntries& LogBuffer::entry() {
  // Flush before the start is recorded: it empties the string, which would leave entry_start_ past
  // the end.
  flush_when_large();
  return pending_.entry();
}

void LogBuffer::add_entries(std::string_view entries) {
  pending_.str().append(entries);
  flush_when_large();
}

void LogBuffer::flush() {
  // The result is not looked at, so the text is cleared even after a failed write.
  append_log_text(level_, pending_.str());
  pending_.str().clear();
}

void LogBuffer::flush_when_large() {
  if (pending_.str().size() >= kFlushAt) flush();
}

LogEntries& LogEntries::entry() {
  entry_start_ = out_.size();
  out_ += ' ';
  return *this;
}

LogEntries& LogEntries::text(std::string_view s) {
  out_.append(s);
  return *this;
}

LogEntries& LogEntries::integer(int64_t v, int width, bool zero_pad) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  const size_t start = out_.size();
  out_.append(digits, end);
  // Zeros go after the sign, blanks before it.
  pad_to(out_, start, width, zero_pad ? '0' : ' ', start + (zero_pad && v < 0 ? 1 : 0));
  return *this;
}

LogEntries& LogEntries::fixed(double v, int width, int precision) {
  const size_t start = out_.size();
  char digits[400];  // the largest double in fixed notation with its decimals
  const auto [end, ec] = std::isfinite(v)
                             ? std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision)
                             : std::to_chars_result{digits, std::errc::value_too_large};
  if (ec == std::errc()) {
    out_.append(digits, end);
    pad_to(out_, start, width, ' ', start);
  } else {  // printf's own words for infinities and NaN
    const int n = std::snprintf(digits, sizeof digits, "%*.*f", width, precision, v);
    // snprintf returns the uncut length, hence the bound of 399 characters.
    if (n > 0) out_.append(digits, std::min(static_cast<size_t>(n), sizeof digits - 1));
  }
  return *this;
}

void LogEntries::end() {
  // The 1 is the leading blank. A 300-character text ending in a line feed keeps its first 254
  // characters and the line feed.
  const size_t limit = entry_start_ + 1 + kMaxText;
  if (out_.size() > limit) {
    // As filter_log does: a cut entry keeps the line feed that ended it.
    const bool line_feed = out_.back() == '\n';
    out_.resize(limit);
    if (line_feed) out_.back() = '\n';
  }
}
