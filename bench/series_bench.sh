#!/usr/bin/env bash
# chiextract-prep on a series of 20 repeated scans of 1000 points each, as a
# whole process, beside the process floor (bench/process_floor: a program
# that only reads a PARFILE and its spectrum and writes the files of a run)
# on the spectrum and PARFILE the merge writes. The scans are made from the
# real Cu foil scan (tests/data/raw/cu_10k.xmu) sampled at 1000
# energies, each read with its own offset and noise, a foil in the third
# chamber; the series is calibrated on the foil (--ref, --ref-e0),
# deglitched and merged, and, as a second case, aligned on the scans' own
# derivatives (--align). RUNS runs each, alternating, min and median; the
# peak resident memory of each. It prints figures and judges nothing.
#
# Usage: bench/series_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build of the "bench" preset's settings to use, or where to
#              make one; default a fresh directory under the scratch directory.
# Environment: RUNS=50 timed runs of each; KEEP_WORK=1 keeps the scratch
# directory. Everything it writes goes under one scratch directory in
# ${TMPDIR:-/tmp}; the source tree is only read.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-50}
SCANS=20
POINTS=1000
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch series-bench
BUILD=${1:-$WORK/build}
PREP=$BUILD/apps/chiextract-prep/chiextract-prep
FLOOR=$BUILD/bench/process_floor
FOIL=$SRC/tests/data/raw/cu_10k.xmu

if [[ ! -x $PREP || ! -x $FLOOR ]]; then
  bench_build "$SRC" "$BUILD" chiextract-prep process_floor
fi

# The scans: the foil's mu at POINTS energies over its range (linear
# interpolation), read OFFSET eV high, with noise of 0.2 % of the edge
# (uniform, of the same RMS), as i0, itrans and irefer.
mkdir -p "$WORK/scans" "$WORK/prep" "$WORK/floor"
for ((j = 1; j <= SCANS; ++j)); do
  awk -v seed="$j" -v points="$POINTS" '
    !/^#/ && NF >= 2 { e[n] = $1 + 0; m[n] = $2 + 0; ++n }
    function mu_at(x,   i) {
      for (i = 1; i < n - 1 && e[i] < x; ++i) {}
      return m[i - 1] + (x - e[i - 1]) * (m[i] - m[i - 1]) / (e[i] - e[i - 1])
    }
    END {
      srand(seed); offset = (rand() - 0.5) * 3
      print "# Cu foil, synthetic scan " seed
      print "# energy i0 itrans irefer"
      lo = e[0] + 5; hi = e[n - 1] - 5
      for (k = 0; k < points; ++k) {
        x = lo + (hi - lo) * k / (points - 1)
        s = mu_at(x - offset) + (rand() - 0.5) * 0.0076
        r = mu_at(x - offset) + (rand() - 0.5) * 0.0076
        it = 100000 * exp(-s)
        printf "%.4f 100000 %.9g %.9g\n", x, it, it * exp(-r)
      }
    }' "$FOIL" >"$WORK/scans/scan$(printf %02d "$j").dat"
done
SCAN_FILES=("$WORK"/scans/scan*.dat)
REF_ARGS=(--merge --force --trans i0 itrans --ref itrans irefer --ref-e0 8979 --deglitch --name cu
          --dir "$WORK/prep" "${SCAN_FILES[@]}")
ALIGN_ARGS=(--merge --force --trans i0 itrans --align --name cu --dir "$WORK/prep" "${SCAN_FILES[@]}")
"$PREP" "${REF_ARGS[@]}" >"$WORK/prep.txt"
cp "$WORK/prep/PARFILE" "$WORK/prep/cu.dat" "$WORK/floor/"

if [[ -n ${EPOCHREALTIME:-} ]]; then
  now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t * 1000)); }
else
  now_ns() { date +%s%N; }
fi

: >"$WORK/times.ref"
: >"$WORK/times.align"
: >"$WORK/times.floor"
for ((r = 0; r < RUNS; ++r)); do
  t0=$(now_ns)
  "$PREP" "${REF_ARGS[@]}" </dev/null >/dev/null 2>&1
  t1=$(now_ns)
  "$PREP" "${ALIGN_ARGS[@]}" </dev/null >/dev/null 2>&1
  t2=$(now_ns)
  (cd "$WORK/floor" && "$FLOOR" </dev/null >/dev/null 2>&1)
  t3=$(now_ns)
  echo $((t1 - t0)) >>"$WORK/times.ref"
  echo $((t2 - t1)) >>"$WORK/times.align"
  echo $((t3 - t2)) >>"$WORK/times.floor"
done


echo "== $SCANS scans of $POINTS points, $RUNS runs each (microseconds; the floor is one process"
echo "   reading the merged spectrum and writing a run's files)"
printf '%-40s %8s %8s %10s\n' "" "min" "median" "peak KiB"
row() { printf '%-40s %8s %8s %10s\n' "$1" $(stats "$2") "$3"; }  # row NAME SAMPLES PEAK
row "chiextract-prep --ref --ref-e0 --deglitch" "$WORK/times.ref" \
  "$(peak_kib "$WORK" "$PREP" "${REF_ARGS[@]}")"
row "chiextract-prep --align" "$WORK/times.align" \
  "$(peak_kib "$WORK" "$PREP" "${ALIGN_ARGS[@]}")"
row "process_floor" "$WORK/times.floor" \
  "$(peak_kib "$WORK/floor" "$FLOOR")"
grep -E '^(Merged|Scan 1:|Scan 20:)' "$WORK/prep.txt" | sed 's/^/   /'
