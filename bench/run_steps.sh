#!/usr/bin/env bash
# The multi-step benchmark: tet5m over 5 steps at file_type 0 (see bench/README.md).
exec "$(dirname "$0")/run_bench.sh" --steps "$@"
