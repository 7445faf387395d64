#include "log/buffer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "log/message.h"

namespace {
constexpr size_t kFlushAt = size_t{1} << 22;  // bytes collected before a write
constexpr size_t kMaxText = 255;              // as filter_log cuts an entry

void pad_to(std::string& out, size_t start, int width, char pad, size_t insert_at) {
  const size_t length = out.size() - start;
  if (width > 0 && length < static_cast<size_t>(width)) {
    out.insert(insert_at, static_cast<size_t>(width) - length, pad);
  }
}
// v in fixed notation with `precision` decimals, as printf and to_chars
// write it, when v is a float of magnitude below 2^31 and precision at most
// 9 (the box corners of the index log, millions of them at large n_layer):
// v = m * 2^e exactly, so v * 10^precision is m * 10^precision shifted by e,
// rounded to nearest with ties to even, all in 64 bits. nullptr otherwise.
char* fixed_of_float(double v, int precision, char* out) {
  constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const auto f = static_cast<float>(v);
  if (precision < 0 || precision > 9 || static_cast<double>(f) != v || !(std::fabs(f) < 2147483648.0f)) return nullptr;
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const int exponent_field = static_cast<int>(bits >> 23 & 0xff);
  const uint64_t mantissa = exponent_field != 0 ? (bits & 0x7fffff) | 0x800000 : bits & 0x7fffff;
  const int shift = (exponent_field != 0 ? exponent_field : 1) - 150;  // f = mantissa * 2^shift
  const uint64_t scaled = mantissa * kPow10[precision];                // below 2^54
  uint64_t q;
  if (shift >= 0) {
    q = scaled << shift;  // an integer below 2^31 times 10^precision
  } else if (-shift >= 64) {
    q = 0;  // below 2^-10
  } else {
    const int k = -shift;
    q = scaled >> k;
    const uint64_t rest = scaled & ((uint64_t{1} << k) - 1), half = uint64_t{1} << (k - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  if (std::signbit(f)) *out++ = '-';
  out = std::to_chars(out, out + 12, q / kPow10[precision]).ptr;
  if (precision > 0) {
    *out++ = '.';
    uint64_t decimals = q % kPow10[precision];
    for (int d = precision - 1; d >= 0; --d, decimals /= 10) out[d] = static_cast<char>('0' + decimals % 10);
    out += precision;
  }
  return out;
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
  flush_when_large();
  return pending_.entry();
}

void LogBuffer::add_entries(std::string_view entries) {
  pending_.str().append(entries);
  flush_when_large();
}

void LogBuffer::flush() {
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
  if (const char* end = fixed_of_float(v, precision, digits)) {
    out_.append(digits, static_cast<size_t>(end - digits));
    pad_to(out_, start, width, ' ', start);
    return *this;
  }
  const auto [end, ec] = std::isfinite(v)
                             ? std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision)
                             : std::to_chars_result{digits, std::errc::value_too_large};
  if (ec == std::errc()) {
    out_.append(digits, end);
    pad_to(out_, start, width, ' ', start);
  } else {  // printf's own words for infinities and NaN
    const int n = std::snprintf(digits, sizeof digits, "%*.*f", width, precision, v);
    if (n > 0) out_.append(digits, std::min(static_cast<size_t>(n), sizeof digits - 1));
  }
  return *this;
}

void LogEntries::end() {
  const size_t limit = entry_start_ + 1 + kMaxText;
  if (out_.size() > limit) {
    // As filter_log does: a cut entry keeps the line feed that ended it.
    const bool line_feed = out_.back() == '\n';
    out_.resize(limit);
    if (line_feed) out_.back() = '\n';
  }
}
