#pragma once
// The `format` parameter is a printf format applied to the step number. It
// comes from the user's file, so it is checked before any use: literal text
// plus exactly one integer conversion (flags, width, precision; "%%" literal).
#include <string>

// True when `format` is acceptable; otherwise false with the reason in `why`.
bool step_format_valid(const std::string& format, std::string* why = nullptr);

// The step formatted with a format that step_format_valid accepted.
std::string format_step(const std::string& format, int step);
