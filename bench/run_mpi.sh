#!/usr/bin/env bash
# Runs shared among MPI ranks on this machine: tet5m over 24 steps (see bench/README.md).
exec "$(dirname "$0")/run_bench.sh" --mpi "$@"
