#!/usr/bin/env bash
# chiextract-batch into one results file (OUT.h5):
#   - an HDF5 series of SPECTRA spectra x 1000 points (bench/make_series.py,
#     from the real Ni foil scan), prepared and reduced into OUT.h5, on
#     CORES threads and on one thread (on a tenth of the series), with the
#     ratio to CORES x the one-thread rate;
#   - a list batch of the bundled examples (8 x COPIES, each a search) into
#     one results file against the folder batch of the same list, both
#     without figures and reports, on CORES threads, for each COPIES of
#     LIST_COPIES (a short list shows the fixed costs of a run, a long one
#     the cost of each spectrum);
#   - the peak resident memory of the HDF5 series at SPECTRA and at 10 x
#     SPECTRA spectra (/usr/bin/time), and OUT.h5's size against the input's.
# Each timing is the median of REPEAT runs, with the user+system CPU seconds
# beside it (on a shared machine the wall time is the other users' too);
# the runs of each pair compared alternate, one first then the other. Give
# CORES no more than the cores the machine has free (uptime): the load
# average is printed at the start and the end. It prints figures and judges
# nothing.
#
# Usage: bench/results_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build to use (its apps/chiextract-batch), or where to
#              configure one with the "bench" preset's settings
# Environment: SPECTRA=10000, LIST_COPIES="125 1000", CORES=$(nproc), REPEAT=3,
#   LONG=1 also the 10 x SPECTRA series (its file is 10 x as large),
#   KEEP_WORK=1 keeps the scratch directory.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SPECTRA=${SPECTRA:-10000}
LIST_COPIES=${LIST_COPIES:-125 1000}
CORES=${CORES:-$(nproc)}
REPEAT=${REPEAT:-3}
LONG=${LONG:-1}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch results-bench
BUILD=$(realpath -m -- "${1:-$WORK/build}")
BATCH=$BUILD/apps/chiextract-batch/chiextract-batch
[[ -x $BATCH ]] || bench_build "$SRC" "$BUILD" chiextract-batch
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

# time_once NAME COMMAND...: one run in WORK/run (emptied first), its wall
# and CPU seconds and peak resident memory kept under NAME.
declare -A WALLS CPUS PEAKS
time_once() {
  local name=$1
  shift
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  (cd "$WORK/run" && /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1) || true
  read -r wall user sys kib < <(tail -n 1 "$WORK/time.txt")
  WALLS[$name]="${WALLS[$name]:-} $wall"
  CPUS[$name]="${CPUS[$name]:-} $(echo "$user + $sys" | bc -l)"
  ((kib > ${PEAKS[$name]:-0})) && PEAKS[$name]=$kib
  return 0
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# show NAME LABEL: NAME's median wall and CPU seconds (WALL, CPU) and its
# peak memory (PEAK), printed.
show() {
  WALL=$(median "${WALLS[$1]}")
  CPU=$(median "${CPUS[$1]}")
  PEAK=${PEAKS[$1]}
  printf '   %-34s %8.3f s wall %8.3f s CPU %8d KiB peak\n' "$2" "$WALL" "$CPU" "$PEAK"
}

# alternate A B: REPEAT rounds of `run_A` and `run_B` (functions of the
# caller), A first in odd rounds and B first in even ones, so that a drift
# of the machine's speed weighs on both alike.
alternate() {
  for i in $(seq 1 "$REPEAT"); do
    if ((i % 2)); then "run_$1"; "run_$2"; else "run_$2"; "run_$1"; fi
  done
}

echo "== load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
echo "== an HDF5 series of $SPECTRA spectra x 1000 points, $CORES threads"
"$PYTHON" "$SRC/bench/make_series.py" "$WORK/series.h5" "$SPECTRA" 1000
SERIES=(--trans data/I0 data/I1 --time data/time --quiet --no-report)
TENTH=$((SPECTRA / 10))
run_all() { time_once all "$BATCH" "$WORK/series.h5" "${SERIES[@]}" -j "$CORES" --results out.h5; }
run_one() { time_once one "$BATCH" "$WORK/series.h5" "${SERIES[@]}" -j 1 --spectra "0:$TENTH" --results out.h5; }
alternate all one
show all "series, -j $CORES"
all_wall=$WALL all_peak=$PEAK
show one "series, first $TENTH, -j 1"
one_rate=$(echo "$TENTH / $WALL" | bc -l)
all_rate=$(echo "$SPECTRA / $all_wall" | bc -l)
printf '   %.0f spectra/s on %d threads, %.0f on one: %.2f x the one-thread rate (%.1f is 0.8 x %d)\n' \
  "$all_rate" "$CORES" "$one_rate" "$(echo "$all_rate / $one_rate" | bc -l)" \
  "$(echo "0.8 * $CORES" | bc -l)" "$CORES"
(cd "$WORK/run" && "$BATCH" "$WORK/series.h5" "${SERIES[@]}" -j "$CORES" --results out.h5) || true
printf '   input %d bytes, OUT.h5 %d bytes (%.2f x)\n' "$(stat -c %s "$WORK/series.h5")" \
  "$(stat -c %s "$WORK/run/out.h5")" \
  "$(echo "$(stat -c %s "$WORK/run/out.h5") / $(stat -c %s "$WORK/series.h5")" | bc -l)"
if [[ $LONG == 1 ]]; then
  "$PYTHON" "$SRC/bench/make_series.py" "$WORK/long.h5" "$((SPECTRA * 10))" 1000
  time_once long "$BATCH" "$WORK/long.h5" "${SERIES[@]}" -j "$CORES" --results out.h5
  show long "series of $((SPECTRA * 10)), -j $CORES"
  printf '   peak memory %d KiB at %d spectra, %d KiB at %d\n' "$all_peak" "$SPECTRA" "$PEAK" "$((SPECTRA * 10))"
  rm -f "$WORK/long.h5"
fi

# list_pair COPIES: the list of the examples x COPIES into one results
# file against the folder batch of the same list.
list_pair() {
  local copies=$1
  echo "== a list batch of the examples x $copies: one results file against folders, $CORES threads"
  rm -rf "$WORK/list" && mkdir -p "$WORK/list"
  list=$WORK/list/list.csv
  echo "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S" >"$list"
  for dir in "$SRC"/examples/*/; do
    [ -f "$dir/PARFILE" ] || continue
    ex=$(basename "$dir")
    read -r _ values <"$dir/PARFILE"
    for i in $(seq 1 "$copies"); do
      cp "$dir/$ex.dat" "$WORK/list/$ex-$i.dat"
      echo "$ex-$i.dat,${values// /,}" >>"$list"
    done
  done
  N=$(($(wc -l <"$list") - 1))
  unset 'WALLS[file]' 'WALLS[folders]' 'CPUS[file]' 'CPUS[folders]' 'PEAKS[file]' 'PEAKS[folders]'
  alternate file folders
  show file "list into OUT.h5"
  file_wall=$WALL
  show folders "list into folders"
  printf '   %d spectra: %.0f spectra/s into one file, %.0f into folders (%.2f x)\n' "$N" \
    "$(echo "$N / $file_wall" | bc -l)" "$(echo "$N / $WALL" | bc -l)" "$(echo "$WALL / $file_wall" | bc -l)"
}
run_file() { time_once file "$BATCH" --quiet --no-report -j "$CORES" --list "$list" --results out.h5; }
run_folders() { time_once folders "$BATCH" --quiet --no-report -j "$CORES" --list "$list" -o out; }
for copies in $LIST_COPIES; do list_pair "$copies"; done
echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
