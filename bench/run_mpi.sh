#!/usr/bin/env bash
# Runs shared among MPI ranks on this machine (see bench/README.md): tet5m
# over 24 steps of 4 value kinds, at n_layer 3, for file_type 0 and 2.
#
#   bench/run_mpi.sh
#
# - whole: one rank of 12 threads against 4 ranks of 3 threads;
# - steps: the step phase with 3 threads a rank, 1, 2 and 4 ranks sharing the
#   steps, beside the floor of the step phase's I/O (cat of the step files,
#   dd of the bytes the steps write, make_files of the files they create);
# - the peak memory of every rank.
#
# Builds nothing: expects a Release build with MPI in BUILD_DIR.
#
# Environment (defaults in brackets):
#   BUILD_DIR   build directory                          [build]
#   BENCH_DIR   scratch dir for meshes and runs          [/tmp/quor_bench]
#   FILE_TYPES  file_type values                         [0 2]
#   LAYER       n_layer                                  [3]
#   STEPS       steps of the mesh                        [24]
#   RANKS       rank counts of the step phase            [1 2 4]
#   REPEAT      runs of every case; medians              [1]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$repo/$build
bench_dir=${BENCH_DIR:-/tmp/quor_bench}
filter=$build/src/quor_filter
gen=$build/bench/gen_ucd_mesh
make_files=$build/bench/make_files
steps=${STEPS:-24}
layer=${LAYER:-3}
mesh=tet5m_s$steps
mesh_dir=$bench_dir/meshes/$mesh
runs=$bench_dir/runs/mpi

die() { echo "run_mpi: $*" >&2; exit 1; }
for exe in "$filter" "$gen" "$make_files" /usr/bin/time; do [[ -x $exe ]] || die "$exe not found"; done
command -v mpirun >/dev/null || die "mpirun not found (apt package openmpi-bin)"
mpirun_opts=(--oversubscribe --bind-to none)
((EUID != 0)) || mpirun_opts+=(--allow-run-as-root)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ensure_mesh() {
  local options="--kind tet --cells 100 --steps $steps --node-vector --elem-scalar --jitter 0.2"
  if [[ -f $mesh_dir/options && $(cat "$mesh_dir/options") == "$options" ]]; then return; fi
  rm -rf "$mesh_dir"
  mkdir -p "$mesh_dir"
  echo "# making $mesh ($options)"
  # shellcheck disable=SC2086
  "$gen" $options --out "$mesh_dir" --prefix "${mesh}_" >/dev/null
  echo "$options" >"$mesh_dir/options"
}

write_param() {  # file, out dir, file_type, last step
  printf '%s\n' "in_dir=$mesh_dir" "in_prefix=${mesh}_" "in_suffix=.ucd" "out_dir=$2" "out_prefix=bench" \
    "start_step=1" "end_step=$4" "n_layer=$layer" "file_type=$3" >"$1"
}

# Stamps the step lines of every rank's log as they are appended: the
# log has no time stamps, but each entry is written as it happens.
follow_steps() {  # run dir, ranks
  local r log
  follower_pids=()
  for ((r = 0; r < $2; r++)); do
    log=$(printf '%s/log.%04d' "$1" "$r")
    : >"$log"
    tail -F -n +1 -s 0.01 "$log" 2>/dev/null > >(perl -MTime::HiRes=time -ne \
      'BEGIN { $| = 1 } printf "%.3f %s", time, $_ if /:::: time_step \d+ (start|end)\./' >>"$1/steps.txt") &
    follower_pids+=($!)
  done
}

stop_following() {
  sleep 0.2
  local pid
  for pid in "${follower_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${follower_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# One conversion: RANKS ranks (0: the program alone) of THREADS threads.
# Sets run_wall, run_steps (first step start to last step end, any rank),
# run_peaks (MiB of every rank) and run_out_bytes.
convert() {  # run dir, ranks, threads, file_type
  local dir=$1 ranks=$2 threads=$3 ft=$4 start rc=0 count=$2
  rm -rf "$dir"
  mkdir -p "$dir/out"
  write_param "$dir/bench.param" "$dir/out" "$ft" "$steps"
  sync
  ((count > 0)) || count=1
  follow_steps "$dir" "$count"
  # Every rank under time(1), each writing its own figures.
  local timed=(sh -c '/usr/bin/time -f "%e %M" -o "$0/time.${OMPI_COMM_WORLD_RANK:-0}" "$1" "$2"' "$dir" "$filter"
    "$dir/bench.param")
  start=$(now)
  if ((ranks == 0)); then
    FILTER_LOGFILE=$dir/log FILTER_ERRFILE=$dir/err OMP_NUM_THREADS=$threads "${timed[@]}" >"$dir/stdout" 2>&1 || rc=$?
  else
    FILTER_LOGFILE=$dir/log FILTER_ERRFILE=$dir/err OMP_NUM_THREADS=$threads \
      mpirun "${mpirun_opts[@]}" -np "$ranks" "${timed[@]}" >"$dir/stdout" 2>&1 || rc=$?
  fi
  run_wall=$(elapsed "$start" "$(now)")
  stop_following
  if ((rc != 0)) || [[ -n $(cat "$dir"/err.* 2>/dev/null) ]]; then
    echo "---- $dir: exit status $rc" >&2
    cat "$dir"/err.* >&2 2>/dev/null || true
  fi
  run_steps=$(awk '/start/ && (a == "" || $1 < a) { a = $1 } /end/ && $1 > b { b = $1 }
    END { if (a != "" && b != "") printf "%.2f", b - a; else print "n/a" }' "$dir/steps.txt")
  run_peaks=$(for f in "$dir"/time.*; do tail -n 1 "$f" | awk '{ printf "%.0f ", $2 / 1024 }'; done)
  run_out_bytes=$(du -sb "$dir/out" | cut -f1)
}

# Repeats a case; sets the medians of wall and steps, the peaks of the last.
measure() {  # name, ranks, threads, file_type
  local walls=() step_times=() i
  for ((i = 0; i < ${REPEAT:-1}; i++)); do
    convert "$runs/$1" "$2" "$3" "$4"
    walls+=("$run_wall")
    step_times+=("$run_steps")
  done
  wall=$(echo "${walls[*]}" | median)
  step_s=$(echo "${step_times[*]}" | median)
}

# The floor of the step phase: reading the step files, writing as many
# bytes as the steps write, creating as many files.
step_floor() {  # file_type
  local dir=$runs/floor start step_bytes files
  rm -rf "$dir"
  mkdir -p "$dir"
  sync
  start=$(now)
  cat "$mesh_dir"/"${mesh}"_*.ucd >/dev/null
  floor_cat=$(elapsed "$start" "$(now)")
  # The step outputs of the last alone run: value files and descriptors.
  if (($1 == 0)); then
    step_bytes=$(find "$runs/alone_12_ft$1/out" -name 'bench_[0-9][0-9][0-9][0-9][0-9]_*' -printf '%s\n' | awk '{ s += $1 } END { print s }')
    files=$(find "$runs/alone_12_ft$1/out" -name 'bench_[0-9][0-9][0-9][0-9][0-9]_*' | wc -l)
  else
    step_bytes=$(find "$runs/alone_12_ft$1/out" -name 'bench_[0-9][0-9][0-9][0-9][0-9]_value.dat' -printf '%s\n' | awk '{ s += $1 } END { print s }')
    files=$steps
  fi
  start=$(now)
  dd if=/dev/zero of="$dir/dd.bin" bs=4M count=$(((step_bytes + 4194303) / 4194304)) status=none
  floor_dd=$(elapsed "$start" "$(now)")
  rm -f "$dir/dd.bin"
  floor_files=$("$make_files" "$files" "$dir/files" | tail -n 1)
  floor=$(awk -v a="$floor_cat" -v b="$floor_dd" -v c="$floor_files" 'BEGIN { printf "%.2f", a + b + c }')
  rm -rf "$dir"
}

mkdir -p "$runs"
ensure_mesh
echo "# machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); $mesh at n_layer $layer, $steps steps, 4 kinds"
for ft in ${FILE_TYPES:-0 2}; do
  echo
  echo "## file_type $ft: whole conversions"
  printf '%-12s %8s %8s %8s  %s\n' case wall_s steps_s ratio peak_MiB_per_rank
  measure "alone_12_ft$ft" 0 12 "$ft"
  alone_wall=$wall
  printf '%-12s %8s %8s %8s  %s\n' "1 x 12" "$wall" "$step_s" 1.00 "$run_peaks"
  measure "ranks4_3_ft$ft" 4 3 "$ft"
  printf '%-12s %8s %8s %8s  %s\n' "4 x 3" "$wall" "$step_s" "$(ratio "$wall" "$alone_wall")" "$run_peaks"
  for f in "$runs/alone_12_ft$ft/out" "$runs/ranks4_3_ft$ft/out"; do [[ -d $f ]] || die "no output in $f"; done
  diff -rq "$runs/alone_12_ft$ft/out" "$runs/ranks4_3_ft$ft/out" >/dev/null || echo "!! the outputs of 1 x 12 and 4 x 3 differ"

  echo
  echo "## file_type $ft: the step phase, 3 threads a rank, the steps shared"
  step_floor "$ft"
  printf '%-12s %8s %8s %8s %8s  %s\n' ranks steps_s speedup floor_s ratio peak_MiB_per_rank
  one=
  for r in ${RANKS:-1 2 4}; do
    measure "steps_${r}_ft$ft" "$r" 3 "$ft"
    [[ -n $one ]] || one=$step_s
    printf '%-12s %8s %8s %8s %8s  %s\n' "$r x 3" "$step_s" "$(ratio "$one" "$step_s")" "$floor" \
      "$(ratio "$step_s" "$floor")" "$run_peaks"
  done
  echo "# floor: cat of the step files ${floor_cat} s, dd of the step bytes ${floor_dd} s, make_files ${floor_files} s"
done
[[ ${KEEP_RUNS:-0} == 1 ]] || rm -rf "$runs"
