#!/usr/bin/env bash
# chiextract-prep on a large scan-log file: the bundled MnO2 quick scan
# (tests/data/scanlog/mno2_zap.txt, 3464 rows in keV) repeated as
# SCANS scans of one file (#S 1 .. #S SCANS, some 10 MB at 100), timed for
# --list (every scan read and listed) and for --scan N of the middle one
# (every scan read, one prepared and written), beside the one-scan file
# prepared alone: what the reading of the other scans adds. RUNS runs each,
# min and median; the peak resident memory of each. It prints figures and
# judges nothing.
#
# Usage: bench/scanlog_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build of the "bench" preset's settings to use (bench/
#              run_bench.sh passes its own), or where to make one; default
#              a fresh directory under the scratch directory.
# Environment: RUNS=20 timed runs of each; SCANS=100 scans of the file;
# KEEP_WORK=1 keeps the scratch directory. Everything it writes goes under
# one scratch directory in ${TMPDIR:-/tmp}; the source tree is only read.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-20}
SCANS=${SCANS:-100}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch scanlog-bench
BUILD=$(realpath -m -- "${1:-$WORK/build}")  # absolute: the memory runs start in WORK
PREP=$BUILD/apps/chiextract-prep/chiextract-prep
ONE=$SRC/tests/data/scanlog/mno2_zap.txt

if [[ ! -x $PREP ]]; then
  bench_build "$SRC" "$BUILD" chiextract-prep
fi

# The file header once, then the scan SCANS times under its own #S number.
MANY=$WORK/many.dat
{
  sed -n '1,/^#S /p' "$ONE" | sed '$d'
  for ((s = 1; s <= SCANS; ++s)); do
    echo "#S $s  zapline  ZapEnergy 6.39 7.19 3464 0.1"
    sed -n '/^#S /,$p' "$ONE" | sed '1d'
    echo ""
  done
} >"$MANY"
middle=$(((SCANS + 1) / 2))
bytes=$(wc -c <"$MANY")

if [[ -n ${EPOCHREALTIME:-} ]]; then
  now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t * 1000)); }
else
  now_ns() { date +%s%N; }
fi

LIST_ARGS=(--list "$MANY")
SCAN_ARGS=(--force --scan "$middle" --energy ZapEnergy --trans Mon Ion1 --dir "$WORK/scan" "$MANY")
ONE_ARGS=(--force --energy ZapEnergy --trans Mon Ion1 --dir "$WORK/one" "$ONE")
status=0
for what in list scan one; do
  : >"$WORK/times.$what"
done
for ((r = 0; r < RUNS; ++r)); do
  for what in list scan one; do
    case $what in
      list) args=("${LIST_ARGS[@]}") ;;
      scan) args=("${SCAN_ARGS[@]}") ;;
      one) args=("${ONE_ARGS[@]}") ;;
    esac
    t0=$(now_ns)
    "$PREP" "${args[@]}" </dev/null >/dev/null 2>&1 || status=$?
    t1=$(now_ns)
    echo $((t1 - t0)) >>"$WORK/times.$what"
  done
done

echo ""
echo "== chiextract-prep on a scan-log file of $SCANS scans of 3464 rows ($bytes bytes); $RUNS runs each (exit $status)"
printf '%-40s %10s %10s %9s\n' run "min us" "median us" "peak KiB"
for what in list scan one; do
  case $what in
    list) label="--list (every scan read)"; args=("${LIST_ARGS[@]}") ;;
    scan) label="--scan $middle (every scan read, one prepared)"; args=("${SCAN_ARGS[@]}") ;;
    one) label="the one-scan file prepared"; args=("${ONE_ARGS[@]}") ;;
  esac
  read -r lo med < <(stats "$WORK/times.$what")
  printf '%-40s %10s %10s %9s\n' "$label" "$lo" "$med" "$(peak_kib "$WORK" "$PREP" "${args[@]}")"
done
