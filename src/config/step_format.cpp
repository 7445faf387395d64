#include "config/step_format.h"

#include <cstdio>
#include <cstring>

namespace {

// A step number never needs more; a larger width or precision would only
// make printf produce (and the caller allocate) an absurd name.
constexpr long kMaxFieldWidth = 255;

bool is_flag(char c) { return c != '\0' && std::strchr("-+ #0", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_int_conversion(char c) { return c != '\0' && std::strchr("diouxX", c) != nullptr; }
bool is_length_modifier(char c) { return c != '\0' && std::strchr("lLqjzt", c) != nullptr; }

// Reads the digits at `i` (if any); false when they exceed the field limit.
bool read_field_number(const std::string& f, size_t& i, const char* what, std::string& why) {
  long value = 0;
  while (i < f.size() && is_digit(f[i])) {
    if (value <= kMaxFieldWidth) value = value * 10 + (f[i] - '0');
    ++i;
  }
  if (value > kMaxFieldWidth) {
    why = std::string(what) + " is larger than " + std::to_string(kMaxFieldWidth);
    return false;
  }
  return true;
}

std::string quoted(const std::string& text) {
  std::string q;
  q.reserve(text.size() + 2);
  q.push_back('"');
  q.append(text);
  q.push_back('"');
  return q;
}

// Why the character `c` cannot stand where the conversion of `spec` ends.
std::string refusal(const std::string& spec, char c) {
  const std::string q = quoted(spec);
  if (c == '*') return q + " takes its width or precision from a second argument";
  if (c == '$') return q + " selects an argument by position";
  if (is_length_modifier(c)) return q + " has a length modifier for another argument type";
  if (c == 'n') return q + " stores into an argument instead of printing";
  return q + " is not an integer conversion";
}

// Parses the conversion whose '%' is at `start`; on success `i` is past it.
bool parse_conversion(const std::string& f, size_t start, size_t& i, std::string& why) {
  i = start + 1;
  while (i < f.size() && is_flag(f[i])) ++i;
  if (!read_field_number(f, i, "the width", why)) return false;
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (!read_field_number(f, i, "the precision", why)) return false;
  }
  // "h" and "hh" still take an int, so they are harmless.
  if (f.compare(i, 2, "hh") == 0) i += 2;
  else if (i < f.size() && f[i] == 'h') ++i;
  if (i >= f.size()) {
    why = quoted(f.substr(start)) + " at its end is an incomplete conversion";
    return false;
  }
  if (!is_int_conversion(f[i])) {
    why = refusal(f.substr(start, i + 1 - start), f[i]);
    return false;
  }
  ++i;
  return true;
}

}  // namespace

bool step_format_valid(const std::string& format, std::string* why) {
  // printf would stop at a NUL byte and see a different format than checked.
  if (format.find('\0') != std::string::npos) {
    if (why) *why = "it holds a NUL character";
    return false;
  }
  std::string reason;
  int conversions = 0;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      ++i;
    } else if (format.compare(i, 2, "%%") == 0) {
      i += 2;
    } else if (parse_conversion(format, i, i, reason)) {
      ++conversions;
    } else {
      break;
    }
  }
  if (reason.empty() && conversions != 1) {
    reason = conversions == 0 ? "it has no integer conversion" : "it has more than one conversion";
  }
  if (why) *why = reason;
  return reason.empty();
}

std::string format_step(const std::string& format, int step) {
  if (!step_format_valid(format)) return std::to_string(step);
  const int n = std::snprintf(nullptr, 0, format.c_str(), step);
  if (n < 0) return std::to_string(step);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), step);
  out.resize(static_cast<size_t>(n));
  return out;
}
