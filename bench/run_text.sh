#!/usr/bin/env bash
# UCD text input and the per-type split against their floors: see bench/README.md.
exec "$(dirname "$0")/run_bench.sh" --text "$@"
