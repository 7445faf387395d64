/*
 * Prints a step number through a printf format known only at run time. format_step hands the
 * format to snprintf with a single int, so step_format_valid first parses it and requires exactly
 * one integer conversion. For a rejected format, format_step returns plain decimal digits instead.
 */
#include "step_format.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_flag(char c) { return std::strchr("-+ #0", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_int_conversion(char c) { return std::strchr("diouxX", c) != nullptr; }

// Parses the conversion starting after '%' at `i`; on success `i` is past it.
bool parse_conversion(const std::string& f, size_t& i, std::string& why) {
  while (i < f.size() && is_flag(f[i])) ++i;
  while (i < f.size() && is_digit(f[i])) ++i;
  if (i < f.size() && f[i] == '.') {
    ++i;
    while (i < f.size() && is_digit(f[i])) ++i;
  }
  // "h" and "hh" still take an int; every other length modifier changes the
  // argument type and "*" would take a second argument.
  if (f.compare(i, 2, "hh") == 0) i += 2;
  else if (i < f.size() && f[i] == 'h') ++i;
  if (i >= f.size()) {
    why = "conversion is incomplete";
    return false;
  }
  if (!is_int_conversion(f[i])) {
    why = std::string("conversion '%") + f[i] + "' is not an integer conversion without length modifier";
    return false;
  }
  ++i;
  return true;
}

}  // namespace

bool step_format_valid(const std::string& format, std::string* why) {
  std::string reason;
  int conversions = 0;
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    // A literal percent takes no argument, so it is skipped uncounted: "%%%03d" has one
    // conversion.
    if (format.compare(i, 2, "%%") == 0) {
      i += 2;
      continue;
    }
    ++i;
    if (!parse_conversion(format, i, reason)) break;
    ++conversions;
  }
  // A parse error ended the loop early, so its reason stands and the count is not judged.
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
  // snprintf also writes a terminator: "step_%04d" with 7 gives n = 9 and a buffer of 10, cut back
  // to 9 below.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), step);
  out.resize(static_cast<size_t>(n));
  return out;
}
