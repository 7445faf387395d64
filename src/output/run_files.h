#pragma once
// The end of a run, the same for every input family: the index is written
// under its partial name ("<prefix>.pfi.part") and takes its final name only
// when the whole conversion succeeded, so that a ".pfi" in out_dir always
// describes finished output; a failed run says in its last error line that
// the files it left are incomplete.
#include "output/names.h"

// Before the run's first output file: an index of an earlier run into the
// same names (final or partial) is removed, since the files it describes are
// about to be replaced.
void begin_run_outputs(const OutputNames& names);

// After the run. On success the partial index takes its final name (false,
// after its message, when it can not). On failure the partial index is
// removed and, when outputs were written, the last error line says that they
// are incomplete and no index was written; returns false.
bool end_run_outputs(const OutputNames& names, bool succeeded, bool outputs_written);
