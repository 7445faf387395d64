#pragma once
#include "state/conversion_state.h"
#include "config/filter_param.h"

// Converts the input named by `param` into sub-volume output. Returns 0 on
// success and 1 when the conversion failed (its messages are in the error file).
int filter_convert(ConversionState& st, FilterParam& param);

struct InputFamily;
class JoinedBlocks;

// The same with the input family given, for families that are not chosen
// from the parameter record (and for tests of the driver). A pass of one of
// several grid blocks is given the blocks' joined output.
int convert_with_family(ConversionState& st, FilterParam& param, const InputFamily& family,
                        JoinedBlocks* joined_blocks = nullptr);
