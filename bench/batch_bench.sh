#!/usr/bin/env bash
# chiextract-batch on a series of the bundled examples, side by side with
# the same reductions as separate chiextract processes:
#   - the batch on all cores (-j $(nproc)) and on one thread (-j 1);
#   - one chiextract process a spectrum, as many at once as there are cores
#     (xargs -P), each in a folder holding its PARFILE and spectrum;
#   - the peak resident memory of the batch on 16 threads (/usr/bin/time -v).
# Every spectrum is a search (S = 0) with its example's own parameters. The
# three are run REPEAT times, in turn and in reverse order every other
# time; each rate is quoted as the median, in spectra per second. It prints
# figures and judges nothing.
#
# Usage: bench/batch_bench.sh [BUILD_DIR]
#   BUILD_DIR  where to configure (with the "bench" preset's settings) and
#              build; default a fresh directory under the scratch directory.
# Environment:
#   COPIES=125   copies of each of the eight examples (1000 spectra)
#   REPEAT=3     timed rounds
#   KEEP_WORK=1  keep the scratch directory
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
COPIES=${COPIES:-125}
REPEAT=${REPEAT:-3}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch batch-bench
BUILD=${1:-$WORK/build}
CORES=$(nproc)
RSS_THREADS=16

bench_build "$SRC" "$BUILD" chiextract chiextract-batch
CHIEXTRACT=$BUILD/apps/chiextract/chiextract
BATCH=$BUILD/apps/chiextract-batch/chiextract-batch

# --- the series: a CSV list for the batch, a folder a spectrum for xargs ----
mkdir -p "$WORK/series" "$WORK/folders"
list=$WORK/series/list.csv
echo "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S" >"$list"
for dir in "$SRC"/examples/*/; do
  [ -f "$dir/PARFILE" ] || continue  # examples/python holds scripts
  ex=$(basename "$dir")
  read -r _ values <"$dir/PARFILE"
  for i in $(seq 1 "$COPIES"); do
    cp "$dir/$ex.dat" "$WORK/series/$ex-$i.dat"
    echo "$ex-$i.dat,${values// /,}" >>"$list"
    mkdir -p "$WORK/folders/$ex-$i"
    cp "$dir/$ex.dat" "$WORK/folders/$ex-$i/"
    cp "$dir/PARFILE" "$WORK/folders/$ex-$i/"
  done
done
N=$(($(wc -l <"$list") - 1))
echo "== $N spectra (the 8 examples x $COPIES, each a search), $CORES cores"

seconds() {  # seconds COMMAND...: the wall time of one run, output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# Each batch writes into a fresh folder, removed before the clock starts.
# The processes draw no figure, so neither do the batches set against them;
# the cost of the full figures is timed once, on its own.
batch_all() { "$BATCH" --quiet --no-figures -j "$CORES" --list "$list" -o "$WORK/out"; }
batch_one() { "$BATCH" --quiet --no-figures -j 1 --list "$list" -o "$WORK/out"; }
batch_figures() { "$BATCH" --quiet --figures -j "$CORES" --list "$list" -o "$WORK/out"; }
processes() {
  find "$WORK/folders" -mindepth 1 -maxdepth 1 -type d -print0 |
    xargs -0 -P "$CORES" -I{} env -C {} "$CHIEXTRACT"
}
CASES=(batch_all batch_one processes)
declare -A TIMES
for round in $(seq 1 "$REPEAT"); do
  order=("${CASES[@]}")
  if ((round % 2 == 0)); then order=(processes batch_one batch_all); fi
  for c in "${order[@]}"; do
    rm -rf "$WORK/out"
    t=$(seconds "$c")
    TIMES[$c]="${TIMES[$c]:-} $t"
    printf '   round %d %-10s %8.3f s\n' "$round" "$c" "$t"
  done
done
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
declare -A RATE
echo "== spectra per second (median of $REPEAT)"
for c in "${CASES[@]}"; do
  m=$(median "${TIMES[$c]}")
  RATE[$c]=$(echo "$N / $m" | bc -l)
  printf '   %-10s %10.1f spectra/s  (%.3f s for %d)\n' "$c" "${RATE[$c]}" "$m" "$N"
done
# The ratios round by round (the two of a round ran back to back, so a
# machine whose speed drifts spoils them less), then their median.
ratios() {  # ratios A B SCALE: the median over rounds of SCALE x time(B) / time(A)
  local a=(${TIMES[$1]}) b=(${TIMES[$2]}) r=""
  for i in "${!a[@]}"; do r="$r $(echo "${b[$i]} / (${a[$i]} * $3)" | bc -l)"; done
  median "$r"
}
printf '   batch on %d cores / processes with xargs -P %d: %.2f (median of the rounds)\n' \
  "$CORES" "$CORES" "$(ratios batch_all processes 1)"
printf '   batch on %d cores / (%d x batch on one thread): %.2f (median of the rounds)\n' \
  "$CORES" "$CORES" "$(ratios batch_all batch_one "$CORES")"
rm -rf "$WORK/out"
t=$(seconds batch_figures)
printf '   batch on %d cores drawing each full figure (chiextract.png): %.1f spectra/s\n' \
  "$CORES" "$(echo "$N / $t" | bc -l)"
echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== peak resident memory, batch on $RSS_THREADS threads"
rm -rf "$WORK/out"
for figures in --no-figures --figures; do
  rm -rf "$WORK/out"
  echo "   $figures:"
  /usr/bin/time -v "$BATCH" --quiet $figures -j "$RSS_THREADS" --list "$list" -o "$WORK/out" \
    2>"$WORK/time.txt" >/dev/null || true
  grep -E "Maximum resident set size|Elapsed" "$WORK/time.txt" | sed 's/^\s*/     /'
done
