#!/usr/bin/env bash
# chiextract-batch into one results file (OUT.h5):
#   - an HDF5 series of SPECTRA spectra x 1000 points (bench/make_series.py,
#     from the real Ni foil scan), prepared and reduced into OUT.h5, on
#     CORES threads and on one thread (on a tenth of the series), with the
#     ratio to CORES x the one-thread rate;
#   - a list batch of the bundled examples (8 x COPIES, each a search) into
#     one results file against the folder batch of the same list, both
#     without figures and reports, on CORES threads;
#   - the peak resident memory of the HDF5 series at SPECTRA and at 10 x
#     SPECTRA spectra (/usr/bin/time), and OUT.h5's size against the input's.
# Each timing is the median of REPEAT runs, with the user+system CPU seconds
# beside it (on a shared machine the wall time is the other users' too). It
# prints figures and judges nothing.
#
# Usage: bench/results_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build to use (its apps/chiextract-batch), or where to
#              configure one with the "bench" preset's settings
# Environment: SPECTRA=10000, COPIES=125, CORES=$(nproc), REPEAT=3,
#   LONG=1 also the 10 x SPECTRA series (its file is 10 x as large),
#   KEEP_WORK=1 keeps the scratch directory.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SPECTRA=${SPECTRA:-10000}
COPIES=${COPIES:-125}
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

# run_timed LABEL COMMAND...: REPEAT runs in WORK/run (emptied before each),
# the median wall and CPU seconds and the peak resident memory.
run_timed() {
  local label=$1 walls="" cpus="" peak=0
  shift
  for _ in $(seq 1 "$REPEAT"); do
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    (cd "$WORK/run" && /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1) || true
    read -r wall user sys kib < <(tail -n 1 "$WORK/time.txt")
    walls="$walls $wall"
    cpus="$cpus $(echo "$user + $sys" | bc -l)"
    ((kib > peak)) && peak=$kib
  done
  WALL=$(tr ' ' '\n' <<<"$walls" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  CPU=$(tr ' ' '\n' <<<"$cpus" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  PEAK=$peak
  printf '   %-34s %8.3f s wall %8.3f s CPU %8d KiB peak\n' "$label" "$WALL" "$CPU" "$PEAK"
}

echo "== an HDF5 series of $SPECTRA spectra x 1000 points, $CORES threads"
"$PYTHON" "$SRC/bench/make_series.py" "$WORK/series.h5" "$SPECTRA" 1000
SERIES=(--trans data/I0 data/I1 --time data/time --quiet --no-report)
TENTH=$((SPECTRA / 10))
run_timed "series, -j $CORES" "$BATCH" "$WORK/series.h5" "${SERIES[@]}" -j "$CORES" --results out.h5
all_wall=$WALL all_peak=$PEAK
run_timed "series, first $TENTH, -j 1" "$BATCH" "$WORK/series.h5" "${SERIES[@]}" -j 1 --spectra "0:$TENTH" --results out.h5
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
  REPEAT=1 run_timed "series of $((SPECTRA * 10)), -j $CORES" "$BATCH" "$WORK/long.h5" "${SERIES[@]}" -j "$CORES" --results out.h5
  printf '   peak memory %d KiB at %d spectra, %d KiB at %d\n' "$all_peak" "$SPECTRA" "$PEAK" "$((SPECTRA * 10))"
  rm -f "$WORK/long.h5"
fi

echo "== a list batch of the examples x $COPIES: one results file against folders, $CORES threads"
mkdir -p "$WORK/list"
list=$WORK/list/list.csv
echo "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S" >"$list"
for dir in "$SRC"/examples/*/; do
  [ -f "$dir/PARFILE" ] || continue
  ex=$(basename "$dir")
  read -r _ values <"$dir/PARFILE"
  for i in $(seq 1 "$COPIES"); do
    cp "$dir/$ex.dat" "$WORK/list/$ex-$i.dat"
    echo "$ex-$i.dat,${values// /,}" >>"$list"
  done
done
N=$(($(wc -l <"$list") - 1))
run_timed "list into OUT.h5" "$BATCH" --quiet --no-report -j "$CORES" --list "$list" --results out.h5
file_wall=$WALL
run_timed "list into folders" "$BATCH" --quiet --no-report -j "$CORES" --list "$list" -o out
printf '   %d spectra: %.0f spectra/s into one file, %.0f into folders (%.2f x)\n' "$N" \
  "$(echo "$N / $file_wall" | bc -l)" "$(echo "$N / $WALL" | bc -l)" "$(echo "$WALL / $file_wall" | bc -l)"
echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
