#pragma once
#include "state/conversion_state.h"
#include "config/filter_param.h"

class InputReader;
class RunReport;

// How a run goes besides what the parameters say.
struct RunOptions {
  RunReport* report = nullptr;  // told what the run does (report/report.h); none: nobody
  // Reads the input and divides the domain without writing anything: the
  // report learns what the run would write.
  bool dry_run = false;
};

// Converts the input named by `param` into sub-volume output. Returns 0 on
// success and 1 when the conversion failed (its messages are in the error file).
int filter_convert(ConversionState& st, const FilterParam& param, const RunOptions& options = {});

// The same with the reader given, for readers that are not chosen from the
// parameter record (and for tests of the driver).
int convert_with_reader(ConversionState& st, const FilterParam& param, InputReader& reader,
                        const RunOptions& options = {});
