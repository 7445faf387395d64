#!/usr/bin/env bash
# Times STL conversions of a synthetic 10M-facet surface, binary (about
# 500 MB) and the same surface in ASCII (about 2 GB), each next to the
# machine's floor measured in the same run:
#   bench_stl   the read alone against reading the file into fresh memory
#   conversion  whole runs against cat of the input + dd of the output bytes +
#               creating as many files; peak memory against the input plus
#               one step of values (4 bytes a node, three nodes a facet)
#
#   bench/run_stl.sh
#
# Builds nothing: expects a Release build in BUILD_DIR. See bench/README.md.
#
# Environment (defaults in brackets):
#   BUILD_DIR      build directory                              [build]
#   BENCH_DIR      scratch dir for the surfaces and runs        [/tmp/quor_bench]
#   FACETS         facets of the surface                        [10000000]
#   STL_LAYERS     n_layer values of the conversions            [3]
#   FILE_TYPES     file_type values                             [0 1 2]
#   REPEAT         runs of every case; times are medians, peak_MiB the highest [1]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$repo/$build
bench_dir=${BENCH_DIR:-/tmp/quor_bench}
facets=${FACETS:-10000000}
surface_dir=$bench_dir/stl/$facets
filter=$build/src/quor_filter
gen=$build/bench/gen_stl_surface
reader=$build/bench/bench_stl
make_files=$build/bench/make_files

die() { echo "run_stl: $*" >&2; exit 1; }
for exe in "$filter" "$gen" "$reader" "$make_files" /usr/bin/time; do
  [[ -x $exe ]] || die "$exe not found (build first; /usr/bin/time is apt package 'time')"
done
for key in stl_ascii_file stl_bin_file in_dir out_dir out_prefix n_layer file_type file_number; do
  [[ $bench_dir != *"$key"* ]] || die "BENCH_DIR must not contain the parameter key '$key'"
done

if [[ ! -f $surface_dir/surface.stl ]]; then
  mkdir -p "$surface_dir"
  "$gen" --facets "$facets" --out "$surface_dir" >&2
fi

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
timed() { local start; start=$(now); "$@" >/dev/null; elapsed "$start" "$(now)"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "# machine: $(getconf _NPROCESSORS_ONLN) cpus, OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}; $facets facets"
for file in surface.bin surface.stl; do "$reader" "$surface_dir/$file" 3; done

value_mib=$(awk -v f="$facets" 'BEGIN { printf "%.0f", 3 * f * 4 / 1048576 }')
echo "# one step (start_step = end_step = 1); floor = cat input + dd output bytes + create output files;"
echo "# ${REPEAT:-1} run(s) per case, medians; a sync before every run and every floor part"
echo "# mem_ratio = peak / (input + one step of values, $value_mib MiB)"
printf '%-12s %2s %2s %8s %8s %9s %11s %8s %7s %7s %7s %7s %6s %9s %s\n' \
  input ft nl wall_s peak_MiB in_MiB out_bytes files cat_s dd_s mkf_s floor_s ratio mem_ratio status
for file in surface.bin surface.stl; do
  key=stl_bin_file
  [[ $file == *.stl ]] && key=stl_ascii_file
  in_bytes=$(stat -c %s "$surface_dir/$file")
  for ft in ${FILE_TYPES:-0 1 2}; do
    for layer in ${STL_LAYERS:-3}; do
      run=$bench_dir/stl/run-$file-ft$ft-L$layer
      rm -rf "$run"
      mkdir -p "$run/out"
      printf 'in_dir=%s\n%s=%s\nout_dir=%s\nout_prefix=bench\nstart_step=1\nend_step=1\nn_layer=%s\nfile_type=%s\n' \
        "$surface_dir" "$key" "$file" "$run/out" "$layer" "$ft" >"$run/bench.param"
      walls=() cats=() dds=() mkfs=() peak=0 status=ok
      for ((r = 0; r < ${REPEAT:-1}; r++)); do
        rm -rf "$run/out" "$run/log.0000" "$run/err.0000"
        mkdir -p "$run/out"
        # The write-back of the runs before would land in this one.
        sync
        rc=0
        start=$(now)
        FILTER_LOGFILE=$run/log FILTER_ERRFILE=$run/err /usr/bin/time -f '%e %M' -o "$run/time.txt" \
          "$filter" "$run/bench.param" >/dev/null 2>&1 || rc=$?
        walls+=("$(elapsed "$start" "$(now)")")
        peak=$(tail -n 1 "$run/time.txt" | awk -v p="$peak" '{ m = $2 / 1024; printf "%.0f", (m > p) ? m : p }')
        if ((rc != 0)) || [[ -s $run/err.0000 ]]; then status=FAILED; cat "$run/err.0000" >&2 || true; fi
        read -r files out_bytes < <(find "$run/out" -type f -printf '%s\n' | awk '{ s += $1; n++ } END { print n + 0, s + 0 }')
        sync
        cats+=("$(timed cat "$surface_dir/$file")")
        dds+=("$(timed dd if=/dev/zero of="$run/dd.bin" bs=4M count="$out_bytes" iflag=count_bytes status=none)")
        rm -f "$run/dd.bin"
        sync
        mkfs+=("$(timed "$make_files" "$files" "$run/files")")
        rm -rf "$run/files"
      done
      wall=$(median "${walls[@]}") t_cat=$(median "${cats[@]}") t_dd=$(median "${dds[@]}") t_files=$(median "${mkfs[@]}")
      rm -rf "$run/files" "$run/out"
      floor=$(awk -v a="$t_cat" -v b="$t_dd" -v c="$t_files" 'BEGIN { printf "%.3f", a + b + c }')
      in_mib=$(awk -v b="$in_bytes" 'BEGIN { printf "%.0f", b / 1048576 }')
      printf '%-12s %2s %2s %8s %8s %9s %11s %8s %7s %7s %7s %7s %6s %9s %s\n' \
        "$file" "$ft" "$layer" "$wall" "$peak" "$in_mib" "$out_bytes" "$files" "$t_cat" "$t_dd" "$t_files" \
        "$floor" "$(ratio "$wall" "$floor")" "$(ratio "$peak" "$((in_mib + value_mib))")" "$status"
    done
  done
done
