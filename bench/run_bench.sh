#!/usr/bin/env bash
# Builds the benchmarks and measures, side by side:
#   - chiextract, chiextract_norm and process_floor as whole processes, on a
#     copy of examples/feo (the smoothing search, S = 0) and on a fixed run
#     (the same spectrum with S = 0.3), RUNS runs each, min and median, in
#     rounds that run the programs forwards and backwards by turns (the
#     second of two runs reads slower), each order reported on its own;
#   - the peak resident memory of each;
#   - the passes of the search (search lines in HISTORY.DAT) and the time
#     per pass, (search run - floor) / passes;
#   - the kernel benchmarks (Google Benchmark) and the allocation count;
#   - one searched reduction of each bundled example against Larch in one
#     Python process (bench/larch_bench.py), on AVX2 and the widest path;
#   - chiextract-prep on the 3464-point quick scan beside the process floor
#     (bench/prep_bench.sh), on 20 repeated scans of 1000 points
#     (bench/series_bench.sh), on an Athena project of 100 groups
#     (bench/athena_bench.sh) and on a scan-log file of 100 scans
#     (bench/scanlog_bench.sh);
#   - chiextract-batch --follow behind an HDF5 writer: the delay from a
#     spectrum's write to its row in OUT.h5 (bench/follow_bench.sh).
# It prints figures and judges nothing.
#
# The kernel benchmarks time the transform on each processor path, the
# fit, one evaluated pass and whole reductions through the library. With
# BASELINE set, a second source tree (for instance a worktree of the main
# branch) is built the same way and measured in the same run: its programs
# join the rounds (base_chiextract, base_chiextract_norm) and its kernel
# benchmarks alternate with these, with a table of both medians.
#
# Usage: bench/run_bench.sh [BUILD_DIR]
#   BUILD_DIR  where to configure (with the "bench" preset's settings) and
#              build; default a fresh directory under the scratch directory.
# Environment:
#   RUNS=200        timed runs of each program and case
#   BASELINE=DIR    source tree to measure beside this one
#   REPETITIONS=5   repetitions of each kernel benchmark (medians reported)
#   KEEP_WORK=1     keep the scratch directory (copies, outputs, report.txt)
#   BENCH_ARGS=...  extra arguments for the Google Benchmark executables
#   PYTHON=...      the interpreter with Larch (default /usr/bin/python3)
#
# Everything it writes (build, copies of the example, outputs, report) goes
# under one scratch directory in ${TMPDIR:-/tmp}; the source tree is only read.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-200}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch bench
BUILD=${1:-$WORK/build}
REPORT=$WORK/report.txt
FIXED_PARFILE="'feo.dat' 30 850 50 800 0.5 2 0.3"

say() { printf '%s\n' "$*" | tee -a "$REPORT"; }

# --- build -------------------------------------------------------------------
# The preset's cache settings (Release, tests off, benchmarks on), with the
# binary directory moved out of the source tree.
build() {
  local src=$1 build=$2
  say "== build: $src in $build"
  cmake -S "$src" --preset bench -B "$build" >"$WORK/configure.log" 2>&1 ||
    { cat "$WORK/configure.log"; exit 1; }
  cmake --build "$build" >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; exit 1; }
}
build "$SRC" "$BUILD"

CHIEXTRACT=$BUILD/apps/chiextract/chiextract
CHIEXTRACT_NORM=$BUILD/apps/chiextract_norm/chiextract_norm
FLOOR=$BUILD/bench/process_floor
KERNELS=$BUILD/bench/kernels_bench
ALLOC=$BUILD/bench/alloc_check
PROGRAMS=(chiextract chiextract_norm process_floor)
declare -A EXE=([chiextract]=$CHIEXTRACT [chiextract_norm]=$CHIEXTRACT_NORM
                [process_floor]=$FLOOR)
if [[ -n ${BASELINE:-} ]]; then
  BASELINE=$(cd "$BASELINE" && pwd)
  BASE_BUILD=$WORK/build-base
  build "$BASELINE" "$BASE_BUILD"
  PROGRAMS+=(base_chiextract base_chiextract_norm)
  EXE[base_chiextract]=$BASE_BUILD/apps/chiextract/chiextract
  EXE[base_chiextract_norm]=$BASE_BUILD/apps/chiextract_norm/chiextract_norm
fi
CASES=(search fixed)

# --- run directories ---------------------------------------------------------
# One copy of the example per program and case, so no run reads another's
# output.
for c in "${CASES[@]}"; do
  for p in "${PROGRAMS[@]}"; do
    d=$WORK/runs/$c/$p
    mkdir -p "$d"
    cp "$SRC/examples/feo/PARFILE" "$SRC/examples/feo/feo.dat" "$d/"
    [[ $c == fixed ]] && printf '%s\n' "$FIXED_PARFILE" >"$d/PARFILE"
  done
done

# --- clock -------------------------------------------------------------------
# Nanoseconds. bash 5 reads the clock without starting a process; older
# shells fall back to date, whose own start-up then adds to every sample
# (equally for every program, so differences still hold; ratios shrink).
if [[ -n ${EPOCHREALTIME:-} ]]; then
  now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t * 1000)); }
else
  now_ns() { date +%s%N; }
fi

# --- whole-process timings -----------------------------------------------------
# Rounds of one run of every program and case in turn, so a drift in the
# machine's speed reaches all of them alike. One untimed run of each first.
say ""
say "== whole-process times: $RUNS runs each (stdin from /dev/null, output discarded)"
declare -A STATUS
for c in "${CASES[@]}"; do
  for p in "${PROGRAMS[@]}"; do
    (cd "$WORK/runs/$c/$p" && "${EXE[$p]}" </dev/null >/dev/null 2>&1) || true
    : >"$WORK/times.$c.$p"
    STATUS[$c.$p]=0
  done
done
REVERSED=()
for ((i = ${#PROGRAMS[@]} - 1; i >= 0; --i)); do REVERSED+=("${PROGRAMS[i]}"); done
for ((r = 0; r < RUNS; ++r)); do
  if ((r % 2 == 0)); then order=fwd; list=("${PROGRAMS[@]}"); else order=rev; list=("${REVERSED[@]}"); fi
  for c in "${CASES[@]}"; do
    for p in "${list[@]}"; do
      cd "$WORK/runs/$c/$p"
      t0=$(now_ns)
      "${EXE[$p]}" </dev/null >/dev/null 2>&1 && rc=0 || rc=$?
      t1=$(now_ns)
      echo $((t1 - t0)) >>"$WORK/times.$c.$p"
      echo $((t1 - t0)) >>"$WORK/times.$order.$c.$p"
      [[ $rc == 0 ]] || STATUS[$c.$p]=$rc
    done
  done
done
cd "$WORK"


declare -A MIN MED
for c in "${CASES[@]}"; do
  for p in "${PROGRAMS[@]}"; do
    read -r "MIN[$c.$p]" "MED[$c.$p]" < <(stats "$WORK/times.$c.$p")
    for order in fwd rev; do
      read -r "MIN[$order.$c.$p]" "MED[$order.$c.$p]" < <(stats "$WORK/times.$order.$c.$p")
    done
  done
done

# --- peak memory -----------------------------------------------------------------

say ""
printf '%-8s %-16s %10s %10s %9s %9s %6s\n' case program "min us" "median us" "x floor" "peak KiB" exit |
  tee -a "$REPORT"
for c in "${CASES[@]}"; do
  floor=${MED[$c.process_floor]}
  for p in "${PROGRAMS[@]}"; do
    ratio=$(awk -v a="${MED[$c.$p]}" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
    peak=$(peak_kib "$WORK/runs/$c/$p" "${EXE[$p]}")
    printf '%-8s %-16s %10s %10s %9s %9s %6s\n' "$c" "$p" "${MIN[$c.$p]}" "${MED[$c.$p]}" \
      "$ratio" "$peak" "${STATUS[$c.$p]}" | tee -a "$REPORT"
  done
done

# The same by order: 'fwd' runs the programs in the order above (each
# program before the floor), 'rev' the other way (the floor first).
say ""
say "== by order of the rounds (median us, x floor of the same rounds)"
printf '%-8s %-22s %10s %8s %10s %8s\n' case program "fwd" "x floor" "rev" "x floor" | tee -a "$REPORT"
for c in "${CASES[@]}"; do
  for p in "${PROGRAMS[@]}"; do
    awk -v c="$c" -v p="$p" -v f="${MED[fwd.$c.$p]}" -v ff="${MED[fwd.$c.process_floor]}" \
        -v r="${MED[rev.$c.$p]}" -v rf="${MED[rev.$c.process_floor]}" \
        'BEGIN { printf "%-8s %-22s %10s %8.2f %10s %8.2f\n", c, p, f, f / ff, r, r / rf }' |
      tee -a "$REPORT"
  done
done

# --- passes of the search ----------------------------------------------------------
say ""
say "== the search (medians; 'net' = program - floor)"
for p in chiextract chiextract_norm; do
  passes=$(grep -c '^ *L=' "$WORK/runs/search/$p/HISTORY.DAT" || true)
  evals=$(grep -c '^ *HR=' "$WORK/runs/search/$p/HISTORY.DAT" || true)
  awk -v p="$p" -v n="$passes" -v e="$evals" -v s="${MED[search.$p]}" \
      -v f="${MED[search.process_floor]}" -v x="${MED[fixed.$p]}" 'BEGIN {
    printf "%-16s passes %d (evaluations %d)  net search %.0f us  per pass %.1f us", p, n, e, s - f, (n > 0) ? (s - f) / n : 0
    if (n > 1) printf "  (search - fixed) / (passes - 1) %.1f us", (s - x) / (n - 1)
    printf "\n" }' | tee -a "$REPORT"
done

# --- kernels -------------------------------------------------------------------------
# Repetitions of every benchmark, each after a warm-up (the first timed
# otherwise reads slow while the processor comes up to speed); with a
# baseline the two executables take turns, and the medians of both stand
# side by side.
say ""
say "== kernel benchmarks"
KERNEL_ARGS=(--benchmark_repetitions=${REPETITIONS:-5} --benchmark_report_aggregates_only=true
             --benchmark_min_warmup_time=0.2)
kernels() {  # executable, json output
  # shellcheck disable=SC2086 # BENCH_ARGS is a list of words
  TMPDIR=$WORK "$1" "${KERNEL_ARGS[@]}" --benchmark_out="$2" --benchmark_out_format=json \
    ${BENCH_ARGS:-} 2>&1 | grep -v '^\*\*\*' | tee -a "$REPORT"
}
kernels "$KERNELS" "$WORK/kernels.json"
if [[ -n ${BASELINE:-} ]]; then
  say ""
  say "== kernel benchmarks of the baseline"
  kernels "$BASE_BUILD/bench/kernels_bench" "$WORK/kernels-base.json"
  say ""
  say "== kernel benchmarks again (the second turn)"
  kernels "$KERNELS" "$WORK/kernels-2.json"
  say ""
  say "== kernel benchmarks of the baseline again"
  kernels "$BASE_BUILD/bench/kernels_bench" "$WORK/kernels-base-2.json"
  say ""
  say "== medians side by side (the lower of the two turns, ns per iteration)"
  python3 - "$WORK" <<'PY' | tee -a "$REPORT"
import json, sys
work = sys.argv[1]
def medians(*files):
    best = {}
    for f in files:
        for b in json.load(open(f))["benchmarks"]:
            if b.get("aggregate_name") == "median":
                name = b["run_name"]
                best[name] = min(best.get(name, float("inf")), b["real_time"])
    return best
new = medians(f"{work}/kernels.json", f"{work}/kernels-2.json")
base = medians(f"{work}/kernels-base.json", f"{work}/kernels-base-2.json")
print(f"{'benchmark':<44} {'baseline':>12} {'this tree':>12} {'speed-up':>9}")
for name, t in new.items():
    b = base.get(name)
    print(f"{name:<44} {b if b else float('nan'):>12.0f} {t:>12.0f} {b / t if b else float('nan'):>9.2f}")
PY
fi

say ""
say "== heap allocations inside the loops"
TMPDIR=$WORK "$ALLOC" 2>&1 | tee -a "$REPORT"

# --- one searched reduction against Larch, in one Python process ---------------------
# On AVX2 (the vectors every machine of this kind has) and on the widest
# path the processor has.
PYTHON=${PYTHON:-/usr/bin/python3}
say ""
say "== one searched reduction against Larch's pre_edge + autobk + xftf (bench/larch_bench.py)"
if [[ -d $BUILD/python/chiextract ]] && "$PYTHON" -c 'import larch' 2>/dev/null; then
  for path in avx2 widest; do
    if [[ $path == avx2 ]]; then simd=(env CHIEXTRACT_SIMD=avx2); else simd=(env -u CHIEXTRACT_SIMD); fi
    "${simd[@]}" "$PYTHON" "$SRC/bench/larch_bench.py" --build "$BUILD" 2>&1 | tee -a "$REPORT"
    say ""
  done
else
  say "(skipped: needs the Python module in $BUILD and Larch, Debian's python3-xraylarch, for $PYTHON)"
fi

# --- chiextract-prep -------------------------------------------------------------------
"$SRC/bench/prep_bench.sh" "$BUILD" 2>&1 | tee -a "$REPORT"
# --- a series of 20 scans through chiextract-prep ---------------------------------------
RUNS=$((RUNS < 50 ? RUNS : 50)) "$SRC/bench/series_bench.sh" "$BUILD" 2>&1 | tee -a "$REPORT"
# --- Athena projects: the listing and every group prepared ------------------------------
RUNS=$((RUNS < 50 ? RUNS : 50)) "$SRC/bench/athena_bench.sh" "$BUILD" 2>&1 | tee -a "$REPORT"
# --- a scan-log file of 100 scans: the listing and one scan prepared -------------------------
RUNS=$((RUNS < 20 ? RUNS : 20)) "$SRC/bench/scanlog_bench.sh" "$BUILD" 2>&1 | tee -a "$REPORT"
# --- chiextract-batch --follow behind a writer at 100 and 1000 spectra/s ----------------
"$SRC/bench/follow_bench.sh" "$BUILD" 2>&1 | tee -a "$REPORT"
