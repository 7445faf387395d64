#!/usr/bin/env bash
# Converts one set of inputs with two builds of the program and compares what
# they write, file by file: the outputs, the log (less the thread report,
# whose lines come in any order) and the error file. For changes that must
# not change a byte: run it with a build of the commit before and one of the
# change. The lines a run marks in its log as the program's own (" quor_filter:
# ..."), such as its warnings, are told to its user and are left out too.
#
#   tools/compare_runs.sh REF_BUILD NEW_BUILD [SCRATCH]   (SCRATCH is kept)
#
# The inputs: the bundled examples, the real files of other software beside
# the checkout (../shared/samples, when there), a mixed-element UCD mesh with
# node and element values, in every file_type at n_layer 0 and 2 (file_number
# 3 for file_type 1), with one thread and with four, one element type per pass
# and in one pass. Exit status 0 when every run agrees, 1 otherwise.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
ref=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
# A folder of its own unless one is given, so that runs side by side do not
# meet; it is removed when every run agrees.
scratch=${3:-}
keep=1
[[ -n $scratch ]] || { scratch=$(mktemp -d /tmp/quor_compare.XXXXXX); keep=0; }
samples=${QUOR_SAMPLES_DIR:-$repo/../shared/samples}
[[ -d $samples ]] || samples=/work/shared/samples

rm -rf "$scratch"
mkdir -p "$scratch/in"
cd "$scratch"

# Inputs, written once by the reference build's generators.
mkdir -p in/ucd in/field in/vtk in/plot3d in/stl in/mixed in/text
"$ref/examples/make_example" in/ucd >/dev/null
"$ref/examples/make_field_example" in/field >/dev/null
"$ref/examples/make_vtk_example" in/vtk >/dev/null
"$ref/examples/make_plot3d_example" in/plot3d >/dev/null
"$ref/examples/make_stl_example" in/stl >/dev/null
"$ref/bench/gen_ucd_mesh" --kind mixed --cells 12 --out in/mixed --prefix m_ --steps 2 --jitter 0.2 \
  --node-vector --node-scalar --elem-scalar >/dev/null
"$ref/bench/gen_ucd_mesh" --kind tet --cells 6 --out in/text --prefix t --steps 2 --node-scalar \
  --elem-scalar --text control >/dev/null

# Every case is a parameter file's input lines; the layout lines are added.
cases=()
add() { cases+=("$1"); }
add "in_dir=in/ucd|in_prefix=cavity_|in_suffix=.ucd|start_step=1|end_step=3"
add "in_dir=in/field|field_file=channel.fld|start_step=1|end_step=3"
add "in_dir=in/vtk|vtk_in_prefix=channel|vtk_in_suffix=vtk|start_step=0|end_step=2"
add "in_dir=in/vtk|vtk_file=block.pvd|start_step=0|end_step=1"
add "in_dir=in/plot3d|plot3d_config_file=channel.cfg|start_step=1|end_step=2"
add "in_dir=in/stl|stl_ascii_file=sphere.stl|start_step=1|end_step=2"
add "in_dir=in/mixed|in_prefix=m_|in_suffix=.ucd|start_step=1|end_step=2"
add "in_dir=in/mixed|in_prefix=m_|in_suffix=.ucd|start_step=1|end_step=2|multi_element_type=1"
add "in_dir=in/text|ucd_inp=t.inp|start_step=1|end_step=2"
if [[ -d $samples ]]; then
  add "in_dir=$samples/ucd|in_prefix=cellsnd.ascii|format=%.0d|in_suffix=.inp"
  add "in_dir=$samples/ucd|in_prefix=cellsnd.bin|format=%.0d|in_suffix=.inp"
  add "in_dir=$samples/stl|stl_bin_file=42400-IDGH.stl"
  add "in_dir=$samples/vtk|vtk_file=notch_stress_fixed.vtk"
  add "in_dir=$samples/vtk|vtk_file=office.binary.vtk"
  add "in_dir=$samples/vtk|vtk_file=RectGrid2.vtk"
  add "in_dir=$samples/vtk|vtk_file=uGridEx.vtk"
fi
layouts=("file_type=0|n_layer=0" "file_type=0|n_layer=2" "file_type=1|file_number=3|n_layer=2"
  "file_type=2|n_layer=0" "file_type=2|n_layer=2")

differ=0
run() {  # build dir, where the run's files go, parameter lines
  # Both builds run in the same folder, so that the paths in the log and in
  # the messages agree.
  local at=$scratch/run
  rm -rf "$at"
  mkdir -p "$at/out"
  tr '|' '\n' <<<"$3" >"$at/param"
  echo "out_dir=$at/out" >>"$at/param"
  echo "out_prefix=case" >>"$at/param"
  local status=0
  FILTER_LOGFILE=$at/log FILTER_ERRFILE=$at/err "$1/src/quor_filter" "$at/param" >"$at/stdout" 2>/dev/null ||
    status=$?
  echo "$status" >"$at/status"
  if [[ -f $at/log.0000 ]]; then
    grep -v -e 'Thread parallel' -e '^ quor_filter: ' "$at/log.0000" >"$at/log" || true
    rm "$at/log.0000"
  fi
  mkdir -p "$(dirname "$2")"
  mv "$at" "$2"
}
n=0
for c in "${cases[@]}"; do
  for l in "${layouts[@]}"; do
    for threads in 1 4; do
      n=$((n + 1))
      export OMP_NUM_THREADS=$threads
      run "$ref" "$scratch/ref/$n" "$c|$l"
      run "$new" "$scratch/new/$n" "$c|$l"
      if ! diff -r -q "$scratch/ref/$n" "$scratch/new/$n" >/dev/null; then
        echo "differ: run $n ($c|$l, $threads threads):"
        diff -r -q "$scratch/ref/$n" "$scratch/new/$n" | head -5 | sed 's/^/  /' || true  # diff's status 1 would end the script (set -e)
        differ=1
      fi
    done
  done
done
echo "compare_runs: $n runs, $( ((differ)) && echo "some differ" || echo "all agree")"
((differ || keep)) || rm -rf "$scratch"
((differ)) && echo "the runs are in $scratch"
exit $differ
