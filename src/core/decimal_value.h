#pragma once
// Integers of the key=value lines of the parameter file, the AVS field file
// and the PLOT3D configuration: leading white space, an optional sign, digits
// up to the first other character; no digits give 0; values beyond the int32
// range are held at its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

inline int32_t decimal_value(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int32_t decimal_value(const std::string& text) { return decimal_value(text.c_str()); }
