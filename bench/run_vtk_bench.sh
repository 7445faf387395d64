#!/usr/bin/env bash
# Times VTK conversions side by side with their floors, in one run:
#   - the 5M-tetrahedron mesh as binary legacy .vtk and as .vtu at n_layer 3,
#     against VTK's bare read of the same file plus the UCD binary conversion
#     of the same mesh at the same depth;
#   - a 256^3 structured points file against its bare read;
#   - a mixed mesh of hexahedra, prisms and tetrahedra against a tetrahedral
#     mesh of about as many point references (the nodes both conversions
#     write): one read of the mixed file serves its three passes, each
#     writing the files of its own sub-volumes (the creation of the extra
#     files alone is measured next to it);
#   - peak memory of every run next to VTK's own for the file plus one step of
#     values (nodes x kinds x 4 bytes).
#
#   bench/run_vtk_bench.sh
#
# Builds nothing: expects a Release build in BUILD_DIR. Environment:
#   BUILD_DIR  build directory                  [build]
#   BENCH_DIR  scratch dir for meshes and runs  [/tmp/quor_bench]
#   REPEAT     runs of every row, best kept; every conversion into an
#              emptied folder, after a sync       [3]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$repo/$build
bench_dir=${BENCH_DIR:-/tmp/quor_bench}/vtk
repeat=${REPEAT:-3}
filter=$build/src/quor_filter
for exe in "$filter" "$build/bench/gen_ucd_mesh" "$build/bench/gen_vtk_image" "$build/bench/vtk_bare_read" \
  "$build/bench/make_files"; do
  [[ -x $exe ]] || { echo "run_vtk_bench: $exe not found: build first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "run_vtk_bench: /usr/bin/time (apt package 'time') is needed" >&2; exit 1; }
mkdir -p "$bench_dir"

# Meshes, made once.
mesh() {  # name kind cells
  local dir=$bench_dir/$1
  [[ -f $dir/$1.vtu ]] && return
  mkdir -p "$dir"
  "$build/bench/gen_ucd_mesh" --kind "$2" --cells "$3" --out "$dir" --prefix mesh_ --jitter 0.2 \
    --node-vector --elem-scalar --vtk "$dir/$1.vtk" --vtk "$dir/$1.vtu" >/dev/null
}
mesh tet5m tet 100
mesh mixed mixed 100
mesh tet_refs tet 87  # 13.2M point references, as many as the mixed mesh's 13.3M
[[ -f $bench_dir/img256.vtk ]] || "$build/bench/gen_vtk_image" 256 "$bench_dir/img256.vtk" >/dev/null

# best_of CMD...: sets wall (s) and peak (MiB) of the fastest of REPEAT runs;
# the command in $before_run (untimed) goes before each.
before_run=
best_of() {
  wall= peak=
  for ((r = 0; r < repeat; ++r)); do
    [[ -z $before_run ]] || eval "$before_run"
    /usr/bin/time -f '%e %M' -o "$bench_dir/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    read -r w m <"$bench_dir/time.txt"
    if [[ -z $wall ]] || awk "BEGIN { exit !($w < $wall) }"; then wall=$w peak=$((m / 1024)); fi
  done
}

# convert NAME PARAM-LINES: a conversion into a fresh folder, emptied (and
# the write-back of the run before synced) before every repetition: a run
# over the files of the last one would pay for their removal. Sets files,
# the number of files it writes.
convert() {
  local run=$bench_dir/run_$1
  rm -rf "$run" && mkdir -p "$run"
  printf '%s\nout_dir=%s\nout_prefix=bench\nn_layer=3\n' "$2" "$run/out" >"$run/bench.param"
  before_run="rm -rf '$run/out' '$run'/log* '$run'/err* && mkdir -p '$run/out' && sync"
  FILTER_LOGFILE=$run/log FILTER_ERRFILE=$run/err best_of "$filter" "$run/bench.param"
  before_run=
  [[ ! -s $run/err.0000 ]] || { echo "conversion $1 failed:" >&2; cat "$run/err.0000" >&2; exit 1; }
  files=$(find "$run/out" -type f | wc -l)
  rm -rf "$run"
}

row() { printf '%-34s %8s s %8s MiB   %s\n' "$@"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
echo "# $(nproc) CPUs, OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}, best of $repeat"

convert ucd "in_dir=$bench_dir/tet5m
in_prefix=mesh_
in_suffix=.ucd
start_step=1
end_step=1"
ucd_wall=$wall
row "UCD binary tet5m conversion" "$wall" "$peak" ""
for ext in vtk vtu; do
  best_of "$build/bench/vtk_bare_read" "$bench_dir/tet5m/tet5m.$ext"
  read_wall=$wall read_peak=$peak
  row "VTK bare read tet5m.$ext" "$wall" "$peak" ""
  convert "$ext" "in_dir=$bench_dir/tet5m
vtk_file=tet5m.$ext"
  floor=$(awk "BEGIN { print $read_wall + $ucd_wall }")
  # 20M point references (the nodes) x 4 kinds x 4 bytes.
  mem_floor=$((read_peak + 20000000 * 4 * 4 / 1048576))
  row "VTK conversion tet5m.$ext" "$wall" "$peak" \
    "time $(ratio "$wall" "$floor") x (read + UCD), memory $(ratio "$peak" "$mem_floor") x (read + one step)"
done

best_of "$build/bench/vtk_bare_read" "$bench_dir/img256.vtk"
read_wall=$wall read_peak=$peak
row "VTK bare read img256.vtk" "$wall" "$peak" ""
convert img "in_dir=$bench_dir
vtk_file=img256.vtk"
row "VTK conversion img256.vtk" "$wall" "$peak" \
  "time $(ratio "$wall" "$read_wall") x read, memory $(ratio "$peak" $((read_peak + 16777216 * 4 * 4 / 1048576))) x (read + one step)"

convert tet_refs "in_dir=$bench_dir/tet_refs
vtk_file=tet_refs.vtk"
one_type=$wall
row "VTK conversion tet_refs.vtk (1 type)" "$wall" "$peak" ""
one_type_files=$files
convert mixed "in_dir=$bench_dir/mixed
vtk_file=mixed.vtk"
row "VTK conversion mixed.vtk (3 types)" "$wall" "$peak" "time $(ratio "$wall" "$one_type") x one type"
mixed_wall=$wall
# Every pass writes the files of its own sub-volumes: the file system's cost
# of the passes' extra files, measured alone.
more=$((files - one_type_files))
before_run="rm -rf '$bench_dir/files' && sync"
best_of "$build/bench/make_files" "$more" "$bench_dir/files"
before_run=
rm -rf "$bench_dir/files"
row "creating mixed's $more more files" "$wall" "$peak" \
  "mixed $files files, one type $one_type_files; mixed less this: $(ratio "$(awk -v m="$mixed_wall" -v f="$wall" 'BEGIN { print m - f }')" "$one_type") x one type"
