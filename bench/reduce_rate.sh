#!/usr/bin/env bash
# Spectra per second: the library's reduce in one process (one thread, all
# cores) beside the same reductions as separate chiextract processes (one at
# a time, and as many at once as there are cores, with xargs -P). The
# spectra are the bundled examples repeated, each a search.
#
# Usage: bench/reduce_rate.sh [BUILD_DIR]   (default: a fresh build under TMPDIR)
# Environment: SPECTRA=1000; KEEP_WORK=1 keeps the scratch directory
# It prints figures and judges nothing.
set -euo pipefail
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SPECTRA=${SPECTRA:-1000}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch rate
BUILD=${1:-$WORK/build}
cores=$(nproc)

bench_build "$SRC" "$BUILD" reduce_bench chiextract
program=$BUILD/apps/chiextract/chiextract

examples=()
for d in "$SRC"/examples/*/; do [ -f "$d/PARFILE" ] && examples+=("$d"); done
for ((i = 0; i < SPECTRA; i++)); do
  dir=$WORK/runs/$i
  mkdir -p "$dir"
  cp "${examples[i % ${#examples[@]}]}"/* "$dir/"
done

per_second() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%8.1f spectra/s", n / s }'; }
elapsed() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
one_at_a_time() { for dir in "$WORK"/runs/*/; do (cd "$dir" && "$program" </dev/null >/dev/null); done; }
all_at_once() {
  find "$WORK/runs" -mindepth 1 -maxdepth 1 -type d -print0 |
    xargs -0 -P "$cores" -I{} sh -c 'cd "$1" && exec "$2" </dev/null >/dev/null' sh {} "$program"
}

echo "== $SPECTRA spectra (${#examples[@]} bundled examples in turn, each a search), $cores cores"
"$BUILD/bench/reduce_bench" "$SPECTRA" "$cores"
echo "separate chiextract processes:"
echo "  one at a time:    $(per_second "$SPECTRA" "$(elapsed one_at_a_time)")"
echo "  $cores at once (xargs -P): $(per_second "$SPECTRA" "$(elapsed all_at_once)")"
