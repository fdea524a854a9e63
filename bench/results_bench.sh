#!/usr/bin/env bash
# chiextract-batch into one results file (OUT.h5), on each thread count of
# THREADS:
#   - an HDF5 series of SPECTRA spectra x POINTS points (bench/make_series.py,
#     from the real Ni foil scan), prepared and reduced into OUT.h5: its rate
#     and its ratio to the thread count x the one-thread rate;
#   - a list batch of the bundled examples (8 x LIST_COPIES, each a search)
#     into one results file against the folder batch of the same list, both
#     without figures and reports;
#   - the peak resident memory of the HDF5 series at SPECTRA and at 10 x
#     SPECTRA spectra (/usr/bin/time), and OUT.h5's size against the input's.
# Each timing is the median of REPEAT runs, with the user+system CPU seconds
# beside it (on a shared machine the wall time is the other users' too).
# Walls are read from the clock in nanoseconds: /usr/bin/time's own counts
# hundredths, a tenth of a list's run on many threads. The list's ratio is
# given on CPU seconds too, which a loaded machine moves less.
# The runs compared alternate: the series' thread counts in increasing
# order in odd rounds and decreasing in even ones, the list into one file
# and into folders one first then the other. The load average is printed
# at the start, between the parts and at the end: take figures when it is
# well below the cores. It prints figures and judges nothing.
#
# Usage: bench/results_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build to use (its apps/chiextract-batch), or where to
#              configure one with the "bench" preset's settings
# Environment: SPECTRA=15000, POINTS=408, LIST_COPIES=375 (3000 spectra),
#   THREADS="1 2 4 8 $(nproc)", REPEAT=3, LONG=0 (1: also the peak memory of
#   the 10 x SPECTRA series, whose file is 10 x as large), KEEP_WORK=1 keeps
#   the scratch directory.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SPECTRA=${SPECTRA:-15000}
POINTS=${POINTS:-408}
LIST_COPIES=${LIST_COPIES:-375}
THREADS=${THREADS:-1 2 4 8 $(nproc)}
REPEAT=${REPEAT:-3}
LONG=${LONG:-0}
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
  local name=$1 start end
  shift
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  start=$(date +%s%N)
  (cd "$WORK/run" && /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1) || true
  end=$(date +%s%N)
  read -r user sys kib < <(tail -n 1 "$WORK/time.txt")
  WALLS[$name]="${WALLS[$name]:-} $(echo "($end - $start) / 1000000000" | bc -l)"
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

load() { cut -d' ' -f1-3 /proc/loadavg; }
read -r -a COUNTS <<<"$THREADS"

echo "== load average at the start: $(load) ($(nproc) cores)"
echo "== an HDF5 series of $SPECTRA spectra x $POINTS points, on ${THREADS// /, } threads"
"$PYTHON" "$SRC/bench/make_series.py" "$WORK/series.h5" "$SPECTRA" "$POINTS"
SERIES=(--trans data/I0 data/I1 --time data/time --quiet --no-report)
# series_on T: the series on T threads, or on the program's own choice for "default".
series_on() {
  local jobs=(-j "$1")
  [[ $1 == default ]] && jobs=()
  time_once "series$1" "$BATCH" "$WORK/series.h5" "${SERIES[@]}" "${jobs[@]}" --results out.h5
}
for i in $(seq 1 "$REPEAT"); do
  if ((i % 2)); then order=("${COUNTS[@]}" default); else order=(default $(printf '%s\n' "${COUNTS[@]}" | tac)); fi
  for t in "${order[@]}"; do series_on "$t"; done
done
for t in "${COUNTS[@]}"; do
  show "series$t" "series, -j $t"
  rate=$(echo "$SPECTRA / $WALL" | bc -l)
  [[ $t == "${COUNTS[0]}" ]] && { base_rate=$rate base_threads=$t all_peak=$PEAK; }
  printf '   %.0f spectra/s: %.2f of %d x the %d-thread rate\n' "$rate" \
    "$(echo "$rate / ($base_rate * $t / $base_threads)" | bc -l)" "$((t / base_threads))" "$base_threads"
done
show seriesdefault "series, threads by default"
printf '   %.0f spectra/s\n' "$(echo "$SPECTRA / $WALL" | bc -l)"
echo "   load average: $(load)"
(cd "$WORK/run" && "$BATCH" "$WORK/series.h5" "${SERIES[@]}" --results out.h5) || true
printf '   input %d bytes, OUT.h5 %d bytes (%.2f x)\n' "$(stat -c %s "$WORK/series.h5")" \
  "$(stat -c %s "$WORK/run/out.h5")" \
  "$(echo "$(stat -c %s "$WORK/run/out.h5") / $(stat -c %s "$WORK/series.h5")" | bc -l)"
if [[ $LONG == 1 ]]; then
  "$PYTHON" "$SRC/bench/make_series.py" "$WORK/long.h5" "$((SPECTRA * 10))" "$POINTS"
  time_once long "$BATCH" "$WORK/long.h5" "${SERIES[@]}" --results out.h5
  show long "series of $((SPECTRA * 10))"
  printf '   peak memory %d KiB at %d spectra, %d KiB at %d\n' "$all_peak" "$SPECTRA" "$PEAK" "$((SPECTRA * 10))"
  rm -f "$WORK/long.h5"
fi

# alternate A B: REPEAT rounds of `run_A` and `run_B` (functions of the
# caller), A first in odd rounds and B first in even ones, so that a drift
# of the machine's speed weighs on both alike.
alternate() {
  for i in $(seq 1 "$REPEAT"); do
    if ((i % 2)); then "run_$1"; "run_$2"; else "run_$2"; "run_$1"; fi
  done
}

# list_pair COPIES: the list of the examples x COPIES into one results
# file against the folder batch of the same list.
list_pair() {
  local copies=$1
  echo "== a list batch of the examples x $copies: one results file against folders, on ${THREADS// /, } threads"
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
  for CORES in "${COUNTS[@]}"; do
    unset 'WALLS[file]' 'WALLS[folders]' 'CPUS[file]' 'CPUS[folders]' 'PEAKS[file]' 'PEAKS[folders]'
    alternate file folders
    show file "list into OUT.h5, -j $CORES"
    file_wall=$WALL file_cpu=$CPU
    show folders "list into folders, -j $CORES"
    printf '   %d spectra: %.0f spectra/s into one file, %.0f into folders (%.2f x; %.2f x on CPU)\n' "$N" \
      "$(echo "$N / $file_wall" | bc -l)" "$(echo "$N / $WALL" | bc -l)" "$(echo "$WALL / $file_wall" | bc -l)" \
      "$(echo "$CPU / $file_cpu" | bc -l)"
  done
}
run_file() { time_once file "$BATCH" --quiet --no-report -j "$CORES" --list "$list" --results out.h5; }
run_folders() { time_once folders "$BATCH" --quiet --no-report -j "$CORES" --list "$list" -o out; }
for copies in $LIST_COPIES; do list_pair "$copies"; done
echo "   load average at the end: $(load)"
