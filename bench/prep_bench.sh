#!/usr/bin/env bash
# chiextract-prep on the 3464-point quick scan (tests/data/raw/
# APS10BM_2019.dat: read, 2 rows merged, E0, edge step, normalised, binned
# into some 840 points, three files written) as a whole process, beside the
# process floor (bench/process_floor: a program that only reads a PARFILE
# and its spectrum and writes the files of a run) on the spectrum and
# PARFILE that chiextract-prep writes. RUNS runs each, alternating, min and
# median; the peak resident memory of each. It prints figures and judges
# nothing.
#
# Usage: bench/prep_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build of the "bench" preset's settings to use (bench/
#              run_bench.sh passes its own), or where to make one; default
#              a fresh directory under the scratch directory.
# Environment: RUNS=200 timed runs of each; KEEP_WORK=1 keeps the scratch
# directory. Everything it writes goes under one scratch directory in
# ${TMPDIR:-/tmp}; the source tree is only read.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-200}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch prep-bench
BUILD=${1:-$WORK/build}
PREP=$BUILD/apps/chiextract-prep/chiextract-prep
FLOOR=$BUILD/bench/process_floor
SCAN=$SRC/tests/data/raw/APS10BM_2019.dat

if [[ ! -x $PREP || ! -x $FLOOR ]]; then
  bench_build "$SRC" "$BUILD" chiextract-prep process_floor
fi

# One folder each; the floor reads what chiextract-prep writes.
mkdir -p "$WORK/prep" "$WORK/floor"
PREP_ARGS=(--force --trans Io It --dir "$WORK/prep" "$SCAN")
"$PREP" "${PREP_ARGS[@]}" >"$WORK/prep.txt"
cp "$WORK/prep/PARFILE" "$WORK/prep/APS10BM_2019.dat" "$WORK/floor/"
written=$(grep -c . "$WORK/prep/APS10BM_2019.dat")

if [[ -n ${EPOCHREALTIME:-} ]]; then
  now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t * 1000)); }
else
  now_ns() { date +%s%N; }
fi

: >"$WORK/times.prep"
: >"$WORK/times.floor"
status_prep=0
status_floor=0
for ((r = 0; r < RUNS; ++r)); do
  t0=$(now_ns)
  "$PREP" "${PREP_ARGS[@]}" </dev/null >/dev/null 2>&1 || status_prep=$?
  t1=$(now_ns)
  echo $((t1 - t0)) >>"$WORK/times.prep"
  cd "$WORK/floor"
  t0=$(now_ns)
  "$FLOOR" </dev/null >/dev/null 2>&1 || status_floor=$?
  t1=$(now_ns)
  echo $((t1 - t0)) >>"$WORK/times.floor"
  cd "$WORK"
done


read -r prep_min prep_med < <(stats "$WORK/times.prep")
read -r floor_min floor_med < <(stats "$WORK/times.floor")
echo ""
echo "== chiextract-prep on the quick scan: 3464 rows read, $((written - 1)) points written; $RUNS runs each"
printf '%-16s %10s %10s %9s %9s %6s\n' program "min us" "median us" "x floor" "peak KiB" exit
printf '%-16s %10s %10s %9s %9s %6s\n' chiextract-prep "$prep_min" "$prep_med" \
  "$(awk -v a="$prep_med" -v b="$floor_med" 'BEGIN { printf "%.2f", a / b }')" \
  "$(peak_kib "$WORK" "$PREP" "${PREP_ARGS[@]}")" "$status_prep"
printf '%-16s %10s %10s %9s %9s %6s\n' process_floor "$floor_min" "$floor_med" 1.00 \
  "$(peak_kib "$WORK/floor" "$FLOOR")" "$status_floor"
awk -v a="$prep_med" -v b="$floor_med" 'BEGIN { printf "net of the floor: %.0f us\n", a - b }'
