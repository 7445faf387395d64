#!/usr/bin/env bash
# The multi-block PLOT3D case: 16 blocks of 128 x 64 x 64 nodes (8.4M grid
# points), big-endian double precision with record markers, a solution file
# and a function file of 2 variables for each of 3 steps (gen_plot3d). Prints
# the record reader's throughput (bench_plot3d_read), then one whole
# conversion per n_layer next to the machine's floor for the same work.
#
#   bench/run_plot3d.sh            n_layer 3, file_type 0
#   LAYERS="2 3" bench/run_plot3d.sh
#
# On a machine shared with other work, OMP_WAIT_POLICY=passive keeps the
# idle threads of the team from spinning on CPUs the busy ones need.
#
# Floor: cat of every input file (warm) + dd of the output bytes + the
# temporary value files written once and read back once (dd, then cat) +
# make_files for the output and temporary file counts.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$repo/$build
bench_dir=${BENCH_DIR:-/tmp/quor_bench}/plot3d
data=$bench_dir/data
filter=$build/src/quor_filter
time_bin=/usr/bin/time
for exe in "$filter" "$build/bench/gen_plot3d" "$build/bench/bench_plot3d_read" "$build/bench/make_files"; do
  [[ -x $exe ]] || { echo "run_plot3d: $exe not found: build first" >&2; exit 1; }
done

if [[ ! -f $data/flow000003.f ]]; then
  mkdir -p "$data"
  "$build/bench/gen_plot3d" --out "$data" --blocks 16 --dims 128 64 64 --steps 3
fi

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

echo "# machine: $(nproc) CPUs, OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}," \
  "OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-unset}, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# record reader (page cache):"
"$build/bench/bench_plot3d_read" "$data" 3 | sed 's/^/#   /'

printf '%-3s %-3s %8s %9s %10s %8s %10s %7s %7s %7s %7s %8s %6s\n' \
  nl ft wall_s peak_MiB out_bytes files tmp_bytes cat_s dd_s tmp_s mkf_s floor_s ratio
for layer in ${LAYERS:-3}; do
  run=$bench_dir/run_nl$layer
  rm -rf "$run"
  mkdir -p "$run/out"
  cat >"$run/bench.param" <<PARAM
in_dir=$data
plot3d_config_file=bench.cfg
out_dir=$run/out
out_prefix=bench
start_step=1
end_step=3
n_layer=$layer
file_type=0
PARAM
  export FILTER_LOGFILE=$run/quor_filter.log FILTER_ERRFILE=$run/quor_filter.err
  start=$(now)
  rc=0
  "$time_bin" -f '%e %M' -o "$run/time.txt" "$filter" "$run/bench.param" >"$run/stdout.txt" 2>&1 || rc=$?
  wall=$(elapsed "$start" "$(now)")
  peak=$(tail -n 1 "$run/time.txt" | awk '{ printf "%.0f", $2 / 1024 }')
  if [[ $rc != 0 || -s $run/quor_filter.err.0000 ]]; then
    echo "FAILED (exit $rc):"; cat "$run/quor_filter.err.0000" 2>/dev/null | head; continue
  fi
  read -r files out_bytes < <(find "$run/out" -type f -printf '%s\n' | awk '{ s += $1; n++ } END { print n + 0, s + 0 }')
  tmp_bytes=$(find "$run/out" -name '*_value.dat' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  tmp_files=$(( $(find "$run/out" -name '*_value.dat' -size +0 | wc -l) * 7 ))

  cat "$data"/* >/dev/null
  start=$(now); cat "$data"/* >/dev/null; cat_s=$(elapsed "$start" "$(now)")
  start=$(now); dd if=/dev/zero of="$run/dd.bin" bs=4M count=$(( (out_bytes + 4194303) / 4194304 )) status=none
  dd_s=$(elapsed "$start" "$(now)"); rm -f "$run/dd.bin"
  start=$(now); dd if=/dev/zero of="$run/tmp.bin" bs=4M count=$(( (tmp_bytes + 4194303) / 4194304 )) status=none
  cat "$run/tmp.bin" >/dev/null; tmp_s=$(elapsed "$start" "$(now)"); rm -f "$run/tmp.bin"
  mkf_s=$("$build/bench/make_files" $(( files + tmp_files )) "$run/mkf" | tail -n 1); rm -rf "$run/mkf"
  floor=$(awk -v a="$cat_s" -v b="$dd_s" -v c="$tmp_s" -v d="$mkf_s" 'BEGIN { printf "%.3f", a + b + c + d }')
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { printf "%.2f", w / f }')
  printf '%-3s %-3s %8s %9s %10s %8s %10s %7s %7s %7s %7s %8s %6s\n' \
    "$layer" 0 "$wall" "$peak" "$out_bytes" "$files" "$tmp_bytes" "$cat_s" "$dd_s" "$tmp_s" "$mkf_s" "$floor" "$ratio"
  rm -rf "$run/out"
done
