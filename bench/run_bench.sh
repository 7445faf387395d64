#!/usr/bin/env bash
# Times whole conversions of large synthetic UCD binary meshes next to the
# machine's floor for the same work (reading the input, writing as many bytes,
# creating as many files), measured in the same run.
#
#   bench/run_bench.sh [MESH...]      one table row per mesh, file_type, n_layer
#   bench/run_bench.sh --steps        the multi-step case (also bench/run_steps.sh)
#   bench/run_bench.sh --text         UCD text input and the per-type split (also bench/run_text.sh)
#   bench/run_bench.sh --field        structured field grids (u256, i192), 3 steps
#   bench/run_bench.sh --mpi          runs shared among MPI ranks (also bench/run_mpi.sh)
#
# Builds nothing: expects a Release build in BUILD_DIR. See bench/README.md.
#
# Environment (defaults in brackets):
#   BUILD_DIR      build directory                              [build]
#   BENCH_DIR      scratch dir for meshes and runs              [/tmp/quor_bench]
#   MESHES         meshes when none are given as arguments      [hex1m hex8m tet5m]
#                  (known: hex1m hex8m tet5m tet5m_shuf)
#   FILE_TYPES     file_type values; 1:N is file_type 1 with     [0 1 1:64 2]
#                  file_number N (plain 1 takes OUT_NUM)
#   LAYERS         n_layer values                               [0 1 2 3 4 5 6 7]
#   FT0_MAX_LAYER  highest n_layer run with file_type 0         [5]
#   FT12_MAX_LAYER highest n_layer run with file_type 1 and 2   [7]
#   OUT_NUM        file_number (out_num) for file_type 1        [unset: one file per sub-volume]
#   STEP_LAYERS    n_layer values of the multi-step case        [3 5]
#   FIELD_LAYERS   n_layer values of the field grids            [3 5]
#   FIELD_GRIDS    field grids of --field                       [u256 i192]
#   KEEP_OUTPUT    1 keeps each run's output until the next run [0]
#   PHASES         1 writes RUN_DIR/phases.txt: the start and end lines of
#                  the log with the seconds since the start            [0]
#   REPEAT         runs of every case; times are medians, peak_MiB the highest [1]
#   SYNC           0 skips the (untimed) sync before every conversion     [1]
#   LOAD           CPU-bound processes (yes > /dev/null) started beside a
#                  second run of every case, stopped after it; adds the
#                  columns load_s and load_x (load_s / wall_s)         [0]
#   MPI_FILE_TYPES file_type values of --mpi                    [0 2]
#   MPI_RANKS      rank counts of the step phase of --mpi       [1 2 4]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build=$repo/$build
bench_dir=${BENCH_DIR:-/tmp/quor_bench}
filter=$build/src/quor_filter
gen=$build/bench/gen_ucd_mesh
gen_field=$build/bench/gen_field_grid
make_files=$build/bench/make_files
time_bin=/usr/bin/time

die() { echo "run_bench: $*" >&2; exit 1; }

for exe in "$filter" "$gen" "$gen_field" "$make_files"; do
  [[ -x $exe ]] || die "$exe not found: build first (cmake -S . -B build && cmake --build build -j)"
done
if [[ ! -x $time_bin ]]; then
  echo "# $time_bin not found (apt package 'time'): wall time only, no peak memory"
  time_bin=
fi

# The parameter reader matches key names anywhere in a line, so a path that
# holds one would set the wrong field.
for key in stl_ascii_file stl_bin_file plot3d_config_file vtk_file in_prefix in_suffix out_prefix \
  out_suffix format in_dir out_dir field_file geom_file ucd_inp start_step end_step n_layer layer_number \
  element_average ave_element file_number output_number file_type output_type component nodesearch \
  headfoot avsucd mpi_ multi_element_type temp_delete blocksize; do
  [[ $bench_dir != *"$key"* ]] || die "BENCH_DIR must not contain the parameter key '$key'"
done

# Generator options per mesh; a mesh is made once and remade only when these change.
mesh_options() {
  local values="--node-vector --elem-scalar --jitter 0.2"
  case $1 in
    hex1m) echo "--kind hex --cells 100 --steps 1 $values" ;;
    hex8m) echo "--kind hex --cells 200 --steps 1 $values" ;;
    tet5m) echo "--kind tet --cells 100 --steps 5 $values" ;;
    tet5m24) echo "--kind tet --cells 100 --steps 24 $values" ;;
    tet5m_shuf) echo "--kind tet --cells 100 --steps 1 $values --shuffle-ids" ;;
    # The text cases: one node scalar and one cell scalar, as a control file
    # and as a single-step text file (the form other tools read); a mesh of
    # hexahedra, prisms and tetrahedra for the split.
    tet5m_text) echo "--kind tet --cells 100 --steps 1 --node-scalar --elem-scalar --jitter 0.2 --text control" ;;
    tet5m_inp) echo "--kind tet --cells 100 --steps 1 --node-scalar --elem-scalar --jitter 0.2 --text single" ;;
    mixed5m) echo "--kind mixed --cells 123 --steps 1 --node-scalar --elem-scalar --jitter 0.2" ;;
    *) die "unknown mesh '$1' (known: hex1m hex8m tet5m tet5m24 tet5m_shuf tet5m_text tet5m_inp mixed5m)" ;;
  esac
}

mesh_dir() { echo "$bench_dir/meshes/$1"; }
step_file() { printf '%s/%s_%05d.ucd' "$(mesh_dir "$1")" "$1" "$2"; }

# Makes input NAME with GENERATOR and its OPTIONS (and EXTRA arguments)
# unless it was made with the same options.
ensure_input() {
  local name=$1 generator=$2 options=$3 dir
  shift 3
  dir=$(mesh_dir "$name")
  if [[ -f $dir/options && $(cat "$dir/options") == "$options" ]]; then return; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # shellcheck disable=SC2086  # the options are words
  "$generator" $options --out "$dir" "$@" >&2
  echo "$options" >"$dir/options"
}

ensure_mesh() { ensure_input "$1" "$gen" "$(mesh_options "$1")" --prefix "${1}_"; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

file_bytes() { stat -c %s "$@" | awk '{ s += $1 } END { print s + 0 }'; }

# "files bytes" of every file under a directory.
tree_size() { find "$1" -type f -printf '%s\n' | awk '{ s += $1; n++ } END { print n + 0, s + 0 }'; }

# Field grids: a uniform 256^3 grid and an irregular 192^3 grid with its
# coordinate files, two float variables over 3 steps.
field_grid_options() {
  case $1 in
    u256) echo "--kind uniform --nodes 256 --steps 3" ;;
    i192) echo "--kind irregular --nodes 192 --steps 3" ;;
    *) die "unknown field grid '$1' (known: u256 i192)" ;;
  esac
}
is_field_grid() { [[ $1 == u256 || $1 == i192 ]]; }

ensure_field_grid() { ensure_input "$1" "$gen_field" "$(field_grid_options "$1")"; }

write_param() {
  local param=$1 mesh=$2 out=$3 first=$4 last=$5 layer=$6 ft=$7 out_num=${OUT_NUM:-}
  if [[ $ft == *:* ]]; then out_num=${ft#*:} ft=${ft%%:*}; fi
  if is_field_grid "$mesh"; then
    printf 'in_dir=%s\nfield_file=grid.fld\nout_dir=%s\nout_prefix=bench\nstart_step=%s\nend_step=%s\nn_layer=%s\nfile_type=%s\n' \
      "$(mesh_dir "$mesh")" "$out" "$first" "$last" "$layer" "$ft" >"$param"
    return
  fi
  {
    echo "in_dir=$(mesh_dir "$mesh")"
    echo "in_prefix=${mesh}_"
    echo "in_suffix=.ucd"
    echo "format=%05d"
    echo "out_dir=$out"
    echo "out_prefix=bench"
    echo "start_step=$first"
    echo "end_step=$last"
    echo "n_layer=$layer"
    echo "file_type=$ft"
    if [[ -n $out_num ]]; then echo "file_number=$out_num"; fi
    if [[ -n ${EXTRA_PARAMS:-} ]]; then printf '%s\n' "$EXTRA_PARAMS"; fi
  } >"$param"
}

# The log has no time stamps, but every entry is appended as it happens, so
# following the file stamps the phases closely enough to see where time goes.
# The logs of RANKS ranks (one when not given) go into one phases.txt, all
# stamped from the same start.
start_phase_stamps() {
  local ranks=${2:-1} r log t0
  t0=$(now)
  phase_tail_pids=()
  for ((r = 0; r < (ranks > 0 ? ranks : 1); r++)); do
    log=$(printf '%s.%04d' "$FILTER_LOGFILE" "$r")
    : >"$log"
    tail -F -n +1 -s 0.01 "$log" 2>/dev/null > >(T0=$t0 perl -MTime::HiRes=time -ne \
      'BEGIN { $| = 1; $t0 = $ENV{T0} } printf "%8.3f %s", time - $t0, $_ if /^ (\|\|\|\||::::|<><>).*(start|end|ended)\.$|m_filesize|filename .*\/[0-9][0-9]-/' \
      >>"$1/phases.txt") &
    phase_tail_pids+=($!)
  done
}

stop_phase_stamps() {
  sleep 0.2  # let tail pass on the last entries
  kill "${phase_tail_pids[@]}" 2>/dev/null || true
  wait "${phase_tail_pids[@]}" 2>/dev/null || true
}

# Runs one conversion in RUN_DIR; sets run_wall, run_peak_mib and run_status.
# With RUN_RANKS set, RUN_RANKS ranks through mpirun, each timed on its own:
# run_peak_mib then holds the peak of every rank.
convert() {
  local run_dir=$1 mesh=$2 first=$3 last=$4 layer=$5 ft=$6 ranks=${RUN_RANKS:-0}
  local out=$run_dir/out start rc=0 f
  rm -rf "$run_dir"
  mkdir -p "$out"
  write_param "$run_dir/bench.param" "$mesh" "$out" "$first" "$last" "$layer" "$ft"
  # The write-back of earlier runs (thousands of files) would land in this one.
  [[ ${SYNC:-1} == 0 ]] || sync
  export FILTER_LOGFILE=$run_dir/quor_filter.log FILTER_ERRFILE=$run_dir/quor_filter.err
  [[ ${PHASES:-0} != 1 ]] || start_phase_stamps "$run_dir" "$ranks"
  start=$(now)
  if ((ranks > 0)); then
    mpirun "${mpirun_opts[@]}" -np "$ranks" \
      sh -c '"$0" -f "%e %M" -o "$1/time.$OMPI_COMM_WORLD_RANK" "$2" "$3"' "$time_bin" "$run_dir" "$filter" \
      "$run_dir/bench.param" >"$run_dir/stdout.txt" 2>"$run_dir/stderr.txt" || rc=$?
  elif [[ -n $time_bin ]]; then
    "$time_bin" -f '%e %M' -o "$run_dir/time.txt" "$filter" "$run_dir/bench.param" \
      >"$run_dir/stdout.txt" 2>"$run_dir/stderr.txt" || rc=$?
  else
    "$filter" "$run_dir/bench.param" >"$run_dir/stdout.txt" 2>"$run_dir/stderr.txt" || rc=$?
  fi
  run_wall=$(elapsed "$start" "$(now)")
  [[ ${PHASES:-0} != 1 ]] || stop_phase_stamps
  run_peak_mib=n/a
  if [[ -n $time_bin ]]; then
    # The last line: time adds a "Command exited with ..." line before it on failure.
    run_peak_mib=$(for f in "$run_dir"/time.*; do tail -n 1 "$f" | awk '{ printf "%.0f ", $2 / 1024 }'; done)
    run_peak_mib=${run_peak_mib% }
  fi
  # A failed conversion exits 1 and says why in the error file; a message
  # there marks the run as failed even when the exit status is 0.
  run_status=ok
  local err
  err=$(cat "$run_dir"/quor_filter.err* 2>/dev/null || true)
  if ((rc != 0)) || [[ -n $err ]]; then
    run_status=FAILED
    {
      echo "---- $run_dir: exit status $rc; error file:"
      echo "${err:-(empty)}"
      tail -n 5 "$run_dir/stderr.txt"
      echo "----"
    } >&2
  fi
}

# Floor parts, each in seconds: reading FILES warm, writing BYTES, creating COUNT empty files.
floor_read() {
  local start
  start=$(now)
  cat "$@" >/dev/null
  elapsed "$start" "$(now)"
}

floor_write() {
  local bytes=$1 target=$2 start t
  start=$(now)
  dd if=/dev/zero of="$target" bs=4M count="$bytes" iflag=count_bytes status=none
  t=$(elapsed "$start" "$(now)")
  rm -f "$target"
  echo "$t"
}

floor_files() {
  local count=$1 dir=$2 start t
  rm -rf "$dir"
  start=$(now)
  "$make_files" "$count" "$dir" >/dev/null
  t=$(elapsed "$start" "$(now)")
  rm -rf "$dir"
  echo "$t"
}

# CPU-bound processes beside a run, each a loop of `yes > /dev/null`;
# stopped by their process ids, also when the script is interrupted.
load_pids=()
start_load() {
  local i
  for ((i = 0; i < $1; i++)); do
    yes >/dev/null &
    load_pids+=($!)
  done
  sleep 0.2  # let the scheduler spread them
}
stop_load() {
  ((${#load_pids[@]})) || return 0
  kill "${load_pids[@]}" 2>/dev/null || true
  wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
trap stop_load EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sum() { awk 'BEGIN { s = 0; for (i = 1; i < ARGC; i++) s += ARGV[i]; printf "%.3f", s }' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# The floor of the run in RUN_DIR with the input files INPUT...: sets
# out_files, out_bytes, t_cat, t_dd, t_files and floor.
measure_floor() {
  local run_dir=$1
  shift
  read -r out_files out_bytes < <(tree_size "$run_dir/out")
  t_cat=$(floor_read "$@")
  t_dd=$(floor_write "$out_bytes" "$run_dir/dd.bin")
  t_files=$(floor_files "$out_files" "$run_dir/files")
  floor=$(sum "$t_cat" "$t_dd" "$t_files")
}

finish_run() {
  [[ ${KEEP_OUTPUT:-0} == 1 ]] || rm -rf "$1/out"
}

max_layer_of() {
  if [[ ${1%%:*} == 0 ]]; then echo "${FT0_MAX_LAYER:-5}"; else echo "${FT12_MAX_LAYER:-7}"; fi
}

machine_note() {
  echo "# machine: $(getconf _NPROCESSORS_ONLN) cpus, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "scratch $bench_dir on $(df -PT "$bench_dir" | awk 'NR == 2 { print $2 }'); OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}"
}

run_table() {
  local meshes=("$@")
  ((${#meshes[@]})) || read -r -a meshes <<<"${MESHES:-hex1m hex8m tet5m}"
  local file_types layers
  read -r -a file_types <<<"${FILE_TYPES:-0 1 1:64 2}"
  read -r -a layers <<<"${LAYERS:-0 1 2 3 4 5 6 7}"
  mkdir -p "$bench_dir"
  for mesh in "${meshes[@]}"; do ensure_mesh "$mesh"; done
  machine_note
  echo "# file_type 0 runs n_layer <= ${FT0_MAX_LAYER:-5} (FT0_MAX_LAYER; n_layer 6/7 make ~1M/8M files)," \
    "file_type 1/2 n_layer <= ${FT12_MAX_LAYER:-7} (FT12_MAX_LAYER)"
  echo "# file_type 1: out_num ${OUT_NUM:-0 (one merged file per sub-volume)} (OUT_NUM); 1:N: out_num N"
  echo "# one step (start_step = end_step = 1); floor = cat input + dd output bytes + create output files;" \
    "out_bytes count the log; ${REPEAT:-1} run(s) per case, medians${LOAD:+; load_s: a run beside $LOAD x 'yes > /dev/null'}"
  local load_head=()
  [[ ${LOAD:-0} == 0 ]] || load_head=(load_s load_x)
  printf '%-10s %4s %2s %8s %8s %11s %11s %8s %7s %7s %7s %7s %6s' \
    mesh ft nl wall_s peak_MiB in_bytes out_bytes files cat_s dd_s mkf_s floor_s ratio
  ((${#load_head[@]} == 0)) || printf ' %7s %6s' "${load_head[@]}"
  printf ' %s\n' status
  local mesh ft layer run_dir in_file in_bytes out_files out_bytes log_bytes status rep
  local walls cats dds mkfs peaks loads t_cat t_dd t_files floor wall load_wall
  for mesh in "${meshes[@]}"; do
    in_file=$(step_file "$mesh" 1)
    in_bytes=$(file_bytes "$in_file")
    for ft in "${file_types[@]}"; do
      for layer in "${layers[@]}"; do
        ((layer <= $(max_layer_of "$ft"))) || continue
        run_dir=$bench_dir/runs/$mesh-ft${ft/:/n}-L$layer
        walls=() cats=() dds=() mkfs=() peaks=() loads=() status=ok
        for ((rep = 0; rep < ${REPEAT:-1}; rep++)); do
          convert "$run_dir" "$mesh" 1 1 "$layer" "$ft"
          [[ $run_status == ok ]] || status=FAILED
          walls+=("$run_wall") peaks+=("$run_peak_mib")
          read -r out_files out_bytes < <(tree_size "$run_dir/out")
          log_bytes=$(file_bytes "$run_dir"/quor_filter.log*)
          out_bytes=$((out_bytes + log_bytes))
          cats+=("$(floor_read "$in_file")")
          dds+=("$(floor_write "$out_bytes" "$run_dir/dd.bin")")
          mkfs+=("$(floor_files "$out_files" "$run_dir/files")")
          if [[ ${LOAD:-0} != 0 ]]; then
            rm -rf "$run_dir/out"
            start_load "$LOAD"
            convert "$run_dir" "$mesh" 1 1 "$layer" "$ft"
            stop_load
            [[ $run_status == ok ]] || status=FAILED
            loads+=("$run_wall")
          fi
          finish_run "$run_dir"
        done
        wall=$(median "${walls[@]}")
        t_cat=$(median "${cats[@]}") t_dd=$(median "${dds[@]}") t_files=$(median "${mkfs[@]}")
        floor=$(sum "$t_cat" "$t_dd" "$t_files")
        printf '%-10s %4s %2s %8s %8s %11s %11s %8s %7s %7s %7s %7s %6s' \
          "$mesh" "$ft" "$layer" "$wall" "$(printf '%s\n' "${peaks[@]}" | sort -g | tail -n 1)" "$in_bytes" "$out_bytes" "$out_files" \
          "$t_cat" "$t_dd" "$t_files" "$floor" "$(ratio "$wall" "$floor")"
        if [[ ${LOAD:-0} != 0 ]]; then
          load_wall=$(median "${loads[@]}")
          printf ' %7s %6s' "$load_wall" "$(ratio "$load_wall" "$wall")"
        fi
        printf ' %s\n' "$status"
      done
    done
  done
}

# tet5m over 5 steps, file_type 0: the per-step cost is (t5 - t1) / 4 from a
# run of step 1 only and a run of steps 1..5 (the log has no time stamps).
run_steps() {
  local mesh=tet5m steps=5 layers
  read -r -a layers <<<"${STEP_LAYERS:-3 5}"
  mkdir -p "$bench_dir"
  ensure_mesh "$mesh"
  machine_note
  echo "# $mesh, file_type 0, 4 kinds (node vector + element scalar); t1: steps 1..1, t$steps: steps 1..$steps"
  echo "# step_s = (t$steps - t1) / $((steps - 1)); geom_s = t1 - step_s (estimate: step 1 also reads the mesh file)"
  echo "# step floor = cat one later step file + dd one step's *_value.dat bytes + create 2 x 8^n_layer files"
  printf '%-6s %2s %7s %7s %8s %7s %7s %9s %11s %7s %7s %7s %7s %6s %s\n' \
    mesh nl t1_s "t${steps}_s" peak_MiB geom_s step_s step_in_B step_out_B cat_s dd_s mkf_s floor_s ratio status
  local layer one all t1 t_all peak status step_s geom_s in_file in_bytes value_bytes files t_cat t_dd t_files floor
  local rep t1s alls cats dds mkfs
  in_file=$(step_file "$mesh" 2)
  in_bytes=$(file_bytes "$in_file")
  for layer in "${layers[@]}"; do
    one=$bench_dir/runs/$mesh-steps1-L$layer
    all=$bench_dir/runs/$mesh-steps$steps-L$layer
    t1s=() alls=() cats=() dds=() mkfs=() status=ok
    files=$((2 * 8 ** layer))
    for ((rep = 0; rep < ${REPEAT:-1}; rep++)); do
      convert "$one" "$mesh" 1 1 "$layer" 0
      t1s+=("$run_wall")
      [[ $run_status == ok ]] || status=FAILED
      finish_run "$one"
      convert "$all" "$mesh" 1 "$steps" "$layer" 0
      alls+=("$run_wall") peak=$run_peak_mib
      [[ $run_status == ok ]] || status=FAILED
      value_bytes=$(find "$all/out" -name 'bench_00002_*_value.dat' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
      cats+=("$(floor_read "$in_file")")
      dds+=("$(floor_write "$value_bytes" "$all/dd.bin")")
      mkfs+=("$(floor_files "$files" "$all/files")")
      finish_run "$all"
    done
    t1=$(median "${t1s[@]}") t_all=$(median "${alls[@]}")
    step_s=$(awk -v a="$t1" -v b="$t_all" -v n="$steps" 'BEGIN { printf "%.3f", (b - a) / (n - 1) }')
    geom_s=$(awk -v a="$t1" -v s="$step_s" 'BEGIN { printf "%.3f", a - s }')
    t_cat=$(median "${cats[@]}") t_dd=$(median "${dds[@]}") t_files=$(median "${mkfs[@]}")
    floor=$(sum "$t_cat" "$t_dd" "$t_files")
    printf '%-6s %2s %7s %7s %8s %7s %7s %9s %11s %7s %7s %7s %7s %6s %s\n' \
      "$mesh" "$layer" "$t1" "$t_all" "$peak" "$geom_s" "$step_s" "$in_bytes" "$value_bytes" \
      "$t_cat" "$t_dd" "$t_files" "$floor" "$(ratio "$step_s" "$floor")" "$status"
  done
}

# Seconds between the first log line matching $2 and the last matching $3
# in a phases.txt file; n/a when either is missing.
phase_span() {
  awk -v a="$2" -v b="$3" '$0 ~ a && t0 == "" { t0 = $1 } $0 ~ b { t1 = $1 }
    END { if (t0 != "" && t1 != "") printf "%.3f", t1 - t0; else print "n/a" }' "$1"
}

# UCD text input and the split of a mixed mesh, each next to its floor.
run_text() {
  local meshes=(tet5m_text tet5m_inp mixed5m) mesh
  mkdir -p "$bench_dir"
  for mesh in "${meshes[@]}"; do ensure_mesh "$mesh"; done
  machine_note
  # Debian's python3-meshio belongs to Debian's interpreter.
  local python=${PYTHON:-/usr/bin/python3}
  local control inp run_dir in_bytes t_cat t_py status
  control=$(mesh_dir tet5m_text)/tet5m_text_.inp
  inp=$(mesh_dir tet5m_inp)/tet5m_inp_00001.inp
  in_bytes=$(file_bytes "$control")

  echo "# control file of 5M tetrahedra (one node and one cell scalar), n_layer 3, file_type 0;"
  echo "# floor: cat of the file; meshio: python3-meshio reading the same mesh as a single-step .inp"
  printf '%-10s %8s %8s %11s %7s %9s %7s %s\n' case wall_s peak_MiB in_bytes cat_s meshio_s speedup status
  for ((round = 1; round <= ${ROUNDS:-3}; round++)); do
    run_dir=$bench_dir/runs/text-control
    EXTRA_PARAMS="ucd_inp=$(basename "$control")" convert "$run_dir" tet5m_text 1 1 3 0
    status=$run_status
    t_cat=$(floor_read "$control")
    t_py=n/a
    if "$python" -c 'import meshio' 2>/dev/null; then
      t_py=$("$python" -c 'import sys, time, meshio
t = time.time(); meshio.read(sys.argv[1], file_format="avsucd"); print("%.3f" % (time.time() - t))' "$inp")
    fi
    printf '%-10s %8s %8s %11s %7s %9s %7s %s\n' control "$run_wall" "$run_peak_mib" "$in_bytes" "$t_cat" "$t_py" \
      "$(ratio "$t_py" "$run_wall")" "$status"
    finish_run "$run_dir"
  done

  echo "# split of $(basename "$(mesh_dir mixed5m)") (hexahedra, prisms, tetrahedra) into per-type files, multi_element_type 1;"
  echo "# from the log's stamps: split_s the whole split (read, count, write), write_s its writing of the"
  echo "# per-type files; floor_s: cat of the input + dd of the per-type files' bytes; w_ratio = write_s / dd_s"
  printf '%-10s %8s %8s %8s %11s %11s %7s %7s %7s %7s %7s %s\n' case split_s write_s peak_MiB in_bytes split_B cat_s \
    dd_s floor_s ratio w_ratio status
  local split_s write_s split_b t_dd floor
  for ((round = 1; round <= ${ROUNDS:-3}; round++)); do
    run_dir=$bench_dir/runs/split
    PHASES=1 EXTRA_PARAMS=$'multi_element_type=1\ntemp_delete=0' convert "$run_dir" mixed5m 1 1 0 0
    split_s=$(phase_span "$run_dir/phases.txt" 'read multi ucd binary data start' 'time_step 1 ended')
    write_s=$(phase_span "$run_dir/phases.txt" 'filename .*/[0-9][0-9]-' 'time_step 1 ended')
    split_b=$(find "$run_dir/out" -name '[0-9][0-9]-bench*.ucd' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    t_cat=$(floor_read "$(step_file mixed5m 1)")
    t_dd=$(floor_write "$split_b" "$run_dir/dd.bin")
    floor=$(sum "$t_cat" "$t_dd")
    printf '%-10s %8s %8s %8s %11s %11s %7s %7s %7s %7s %7s %s\n' split "$split_s" "$write_s" "$run_peak_mib" \
      "$(file_bytes "$(step_file mixed5m 1)")" "$split_b" "$t_cat" "$t_dd" "$floor" "$(ratio "$split_s" "$floor")" \
      "$(ratio "$write_s" "$t_dd")" "$run_status"
    finish_run "$run_dir"
  done
}

# Whole conversions of the field grids (3 steps, file_type 0) against the
# floor: reading every data file (coordinates and values), writing the
# output bytes, creating the output files.
run_field() {
  local grids layers
  read -r -a grids <<<"${FIELD_GRIDS:-u256 i192}"
  read -r -a layers <<<"${FIELD_LAYERS:-3 5}"
  mkdir -p "$bench_dir"
  for grid in "${grids[@]}"; do ensure_field_grid "$grid"; done
  machine_note
  echo "# field grids, 3 steps, file_type 0; data_MiB = one step of values + the coordinates (m_coords)"
  printf '%-5s %2s %8s %8s %8s %11s %11s %8s %7s %7s %7s %7s %6s %s\n' \
    grid nl wall_s peak_MiB data_MiB in_bytes out_bytes files cat_s dd_s mkf_s floor_s ratio status
  local grid layer run_dir in_bytes out_files out_bytes t_cat t_dd t_files floor nodes data_mib
  for grid in "${grids[@]}"; do
    in_bytes=$(file_bytes "$(mesh_dir "$grid")"/*.bin)
    nodes=$(awk -F= '/^dim1/ { n = $2 } END { print n * n * n }' "$(mesh_dir "$grid")/grid.fld")
    data_mib=$(awk -v n="$nodes" 'BEGIN { printf "%.0f", n * (2 * 4 + 12) / 1048576 }')
    for layer in "${layers[@]}"; do
      run_dir=$bench_dir/runs/$grid-L$layer
      convert "$run_dir" "$grid" 1 3 "$layer" 0
      measure_floor "$run_dir" "$(mesh_dir "$grid")"/*.bin
      printf '%-5s %2s %8s %8s %8s %11s %11s %8s %7s %7s %7s %7s %6s %s\n' \
        "$grid" "$layer" "$run_wall" "$run_peak_mib" "$data_mib" "$in_bytes" "$out_bytes" "$out_files" \
        "$t_cat" "$t_dd" "$t_files" "$floor" "$(ratio "$run_wall" "$floor")" "$run_status"
      finish_run "$run_dir"
    done
  done
}

# The floor of RANKS writers side by side: each reads its part of the INPUT
# files, writes its part of BYTES and creates its part of FILES, all at once,
# the files in one directory as the ranks' (creating files in one directory
# does not go faster with more writers).
floor_side_by_side() {  # ranks, scratch dir, bytes, files, input files...
  local ranks=$1 dir=$2 bytes=$3 files=$4 start r t
  shift 4
  local inputs=("$@") n=$#
  rm -rf "$dir"
  mkdir -p "$dir"
  start=$(now)
  for ((r = 0; r < ranks; r++)); do
    (
      cat "${inputs[@]:r * n / ranks:(r + 1) * n / ranks - r * n / ranks}" /dev/null >/dev/null
      dd if=/dev/zero of="$dir/dd.$r" bs=4M count=$((bytes / ranks)) iflag=count_bytes status=none
      "$make_files" $((files / ranks)) "$dir/files" $((r + 1)) >/dev/null
    ) &
  done
  wait
  t=$(elapsed "$start" "$(now)")
  rm -rf "$dir"
  echo "$t"
}

# Runs shared among MPI ranks on this machine: tet5m over 24 steps at n_layer
# 3, one rank of 12 threads (alone, and through mpirun) against 4 ranks of 3;
# then the step phase (the first step's start to the last step's end, any
# rank) with 3 threads a rank and 1, 2, 4 ranks sharing the steps, beside its
# floor (cat of the step files, dd of the bytes the steps write, creating the
# files they write) and the floor of as many writers side by side.
run_mpi() {
  local mesh=tet5m24 layer=3 steps=24 ft run_dir ranks rep walls spans out_bytes files pattern
  local one alone_wall t_cat t_dd t_files floor
  command -v mpirun >/dev/null || die "mpirun not found (apt package openmpi-bin)"
  [[ -n $time_bin ]] || die "--mpi needs $time_bin for the memory of every rank"
  # ob1: one machine needs no network library (probing for them takes a
  # fifth of a second of every start).
  mpirun_opts=(--oversubscribe --bind-to none --mca pml ob1)
  ((EUID != 0)) || mpirun_opts+=(--allow-run-as-root)
  mkdir -p "$bench_dir"
  ensure_mesh "$mesh"
  machine_note
  echo "# $mesh at n_layer $layer, $steps steps of 4 kinds; times are medians of REPEAT=${REPEAT:-1} runs"
  # Medians of REPEAT runs of one case: sets wall and step_s.
  mpi_case() {  # run dir, ranks (0: the program alone), threads, file_type
    walls=() spans=()
    for ((rep = 0; rep < ${REPEAT:-1}; rep++)); do
      RUN_RANKS=$2 OMP_NUM_THREADS=$3 PHASES=1 convert "$1" "$mesh" 1 "$steps" "$layer" "$4"
      walls+=("$run_wall")
      spans+=("$(phase_span "$1/phases.txt" 'time_step [0-9]+ start' 'time_step [0-9]+ end')")
    done
    wall=$(median "${walls[@]}") step_s=$(median "${spans[@]}")
  }
  for ft in ${MPI_FILE_TYPES:-0 2}; do
    echo
    echo "## file_type $ft: whole conversions"
    printf '%-8s %8s %8s %6s  %s  %s\n' ranks wall_s steps_s x_1x12 peak_MiB_of_every_rank status
    run_dir=$bench_dir/runs/mpi-1x12-ft$ft
    mpi_case "$run_dir" 0 12 "$ft"
    alone_wall=$wall
    printf '%-8s %8s %8s %6s  %s  %s\n' "1 x 12" "$wall" "$step_s" 1.00 "$run_peak_mib" "$run_status"
    mpi_case "$bench_dir/runs/mpi-1x12-mpirun-ft$ft" 1 12 "$ft"
    printf '%-8s %8s %8s %6s  %s  %s\n' "1 x 12 *" "$wall" "$step_s" "$(ratio "$wall" "$alone_wall")" \
      "$run_peak_mib" "$run_status"
    finish_run "$bench_dir/runs/mpi-1x12-mpirun-ft$ft"
    mpi_case "$bench_dir/runs/mpi-4x3-ft$ft" 4 3 "$ft"
    diff -rq "$run_dir/out" "$bench_dir/runs/mpi-4x3-ft$ft/out" >/dev/null || run_status="FAILED (outputs differ)"
    printf '%-8s %8s %8s %6s  %s  %s\n' "4 x 3" "$wall" "$step_s" "$(ratio "$wall" "$alone_wall")" "$run_peak_mib" \
      "$run_status"
    # What the steps write: their value files (and descriptors).
    pattern='bench_[0-9][0-9][0-9][0-9][0-9]_*'
    out_bytes=$(find "$run_dir/out" -name "$pattern" -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    files=$(find "$run_dir/out" -name "$pattern" | wc -l)
    t_cat=$(floor_read "$(mesh_dir "$mesh")"/*.ucd)
    t_dd=$(floor_write "$out_bytes" "$run_dir/dd.bin")
    t_files=$(floor_files "$files" "$run_dir/files")
    floor=$(sum "$t_cat" "$t_dd" "$t_files")
    finish_run "$run_dir"
    finish_run "$bench_dir/runs/mpi-4x3-ft$ft"
    echo "# 1 x 12 *: the same through mpirun -np 1 (what the launcher and the start and end of MPI add)"
    echo
    echo "## file_type $ft: the step phase, 3 threads a rank, the steps shared"
    echo "# floor $floor s: cat of the step files $t_cat s, dd of $out_bytes bytes $t_dd s, $files files $t_files s"
    echo "# side_s: the floor shared among as many writers side by side"
    printf '%-8s %8s %8s %8s %6s %8s  %s  %s\n' ranks steps_s speedup floor_s ratio side_s peak_MiB_of_every_rank \
      status
    one=
    for ranks in ${MPI_RANKS:-1 2 4}; do
      run_dir=$bench_dir/runs/mpi-steps-${ranks}x3-ft$ft
      mpi_case "$run_dir" "$ranks" 3 "$ft"
      finish_run "$run_dir"
      [[ -n $one ]] || one=$step_s
      printf '%-8s %8s %8s %8s %6s %8s  %s  %s\n' "$ranks x 3" "$step_s" "$(ratio "$one" "$step_s")" "$floor" \
        "$(ratio "$step_s" "$floor")" \
        "$(floor_side_by_side "$ranks" "$run_dir/side" "$out_bytes" "$files" "$(mesh_dir "$mesh")"/*.ucd)" \
        "$run_peak_mib" "$run_status"
    done
  done
}

if [[ ${1:-} == --mpi ]]; then
  shift
  run_mpi "$@"
elif [[ ${1:-} == --field ]]; then
  shift
  run_field "$@"
elif [[ ${1:-} == --steps ]]; then
  shift
  run_steps "$@"
elif [[ ${1:-} == --text ]]; then
  shift
  run_text "$@"
else
  run_table "$@"
fi
