#!/usr/bin/env bash
# chiextract-batch of an HDF5 series into one results file, calibrated on
# its reference foil (--ref data/I1 data/I2 --ref-e0 8333) against the same
# series without it: SPECTRA spectra x 1000 points (bench/make_series.py
# --foil, from the real Ni foil scan, the foil read up to 1 eV off in each
# spectrum), on one thread and on CORES threads. Each timing is the median
# of REPEAT runs, the two alternating (one first in odd rounds, the other
# in even ones), wall and user+system CPU seconds, and their ratio; then
# the instructions of each on CALLGRIND_SPECTRA spectra under callgrind
# (one thread), the ratio a shared machine does not move. It prints
# figures and judges nothing.
#
# Usage: bench/calibration_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build to use (its apps/chiextract-batch), or where to
#              configure one with the "bench" preset's settings
# Environment: SPECTRA=2000, CORES=8, REPEAT=5, CALLGRIND_SPECTRA=64,
#   KEEP_WORK=1 keeps the scratch directory.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SPECTRA=${SPECTRA:-2000}
CORES=${CORES:-8}
REPEAT=${REPEAT:-5}
CALLGRIND_SPECTRA=${CALLGRIND_SPECTRA:-64}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch calibration-bench
BUILD=$(realpath -m -- "${1:-$WORK/build}")
BATCH=$BUILD/apps/chiextract-batch/chiextract-batch
[[ -x $BATCH ]] || bench_build "$SRC" "$BUILD" chiextract-batch
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

SELECTION=(--energy data/energy --trans data/I0 data/I1 --quiet --no-report)
FOIL=(--ref data/I1 data/I2 --ref-e0 8333)

declare -A WALLS CPUS
# time_once NAME THREADS SPECTRA_FILE OPTION...: one run, its wall and CPU
# seconds kept under NAME.
time_once() {
  local name=$1 threads=$2 file=$3
  shift 3
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  (cd "$WORK/run" && /usr/bin/time -f "%e %U %S" -o "$WORK/time.txt" \
     "$BATCH" "$file" "${SELECTION[@]}" "$@" -j "$threads" --results out.h5 >/dev/null 2>&1)
  read -r wall user sys < <(tail -n 1 "$WORK/time.txt")
  WALLS[$name]="${WALLS[$name]:-} $wall"
  CPUS[$name]="${CPUS[$name]:-} $(echo "$user + $sys" | bc -l)"
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "== load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
echo "== an HDF5 series of $SPECTRA spectra x 1000 points with a reference foil"
"$PYTHON" "$SRC/bench/make_series.py" "$WORK/series.h5" "$SPECTRA" 1000 --foil
for threads in 1 "$CORES"; do
  for i in $(seq 1 "$REPEAT"); do
    if ((i % 2)); then
      time_once "plain$threads" "$threads" "$WORK/series.h5"
      time_once "foil$threads" "$threads" "$WORK/series.h5" "${FOIL[@]}"
    else
      time_once "foil$threads" "$threads" "$WORK/series.h5" "${FOIL[@]}"
      time_once "plain$threads" "$threads" "$WORK/series.h5"
    fi
  done
  pw=$(median "${WALLS[plain$threads]}") pc=$(median "${CPUS[plain$threads]}")
  fw=$(median "${WALLS[foil$threads]}") fc=$(median "${CPUS[foil$threads]}")
  printf '   %2s thread(s): without the foil %7.3f s wall %7.3f s CPU; calibrated %7.3f s wall %7.3f s CPU; ratio %.3f wall, %.3f CPU\n' \
    "$threads" "$pw" "$pc" "$fw" "$fc" "$(echo "$fw / $pw" | bc -l)" "$(echo "$fc / $pc" | bc -l)"
done

if command -v valgrind >/dev/null; then
  echo "== instructions (callgrind), $CALLGRIND_SPECTRA spectra, one thread"
  "$PYTHON" "$SRC/bench/make_series.py" "$WORK/small.h5" "$CALLGRIND_SPECTRA" 1000 --foil
  declare -A IR
  for name in plain foil; do
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    extra=()
    [[ $name == foil ]] && extra=("${FOIL[@]}")
    (cd "$WORK/run" && valgrind --tool=callgrind --callgrind-out-file="$WORK/$name.cg" \
       "$BATCH" "$WORK/small.h5" "${SELECTION[@]}" "${extra[@]}" -j 1 --results out.h5 >/dev/null 2>&1)
    IR[$name]=$(callgrind_annotate "$WORK/$name.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  done
  printf '   without the foil %s, calibrated %s instructions: ratio %.3f\n' "${IR[plain]}" "${IR[foil]}" \
    "$(echo "${IR[foil]} / ${IR[plain]}" | bc -l)"
fi
echo "== load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
