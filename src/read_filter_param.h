#pragma once
#include <string>

#include "state/filter_param.h"

// Fills `param` from the parameter file at `path` (defaults first). Returns 0,
// or 255 after its message when the file can not be read, the step range is
// reversed or the `format` value is refused.
int read_filter_param(const std::string& path, FilterParam& param);

// True when `format` is literal text with exactly one integer conversion
// (flags, width and precision allowed, "%%" as literal text); otherwise false
// with the reason in `why`.
bool step_format_valid(const std::string& format, std::string* why = nullptr);

// The step number formatted with a format accepted by step_format_valid.
std::string format_step(const std::string& format, int step);
