#pragma once
#include "state/conversion_state.h"
#include "state/filter_param.h"

// Converts the input named by `param` into sub-volume output. Returns 0 on
// success and 1 when the conversion failed (its messages are in the error file).
int filter_convert(ConversionState& st, FilterParam& param);
