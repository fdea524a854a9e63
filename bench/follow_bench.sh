#!/usr/bin/env bash
# chiextract-batch --follow behind a writer (tests/python/follow_writer.py:
# h5py in SWMR mode, a stack of the MnO2 quick scans growing by one row per
# spectrum) for 5 s at 100 and at 1000 spectra per second: the delay from
# each spectrum's write (the writer's timestamp) to its row in OUT.h5 (seen
# by a reader polling OUT.h5 every 10 ms), median and 99th percentile; then
# the rate doubled from 250 until --follow falls behind (a row more than
# 3 s after its write) or the writer cannot go faster. --follow runs on all
# cores. It prints figures and judges nothing.
#
# Usage: bench/follow_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build of the "bench" preset's settings to use, or where to
#              make one; default a fresh directory under the scratch directory.
# Environment: KEEP_WORK=1 keeps the scratch directory.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch follow-bench
BUILD=${1:-$WORK/build}
BATCH=$BUILD/apps/chiextract-batch/chiextract-batch
if [[ ! -x $BATCH ]]; then
  bench_build "$SRC" "$BUILD" chiextract-batch
fi
BATCH=$(cd "$(dirname "$BATCH")" && pwd)/chiextract-batch
echo "== chiextract-batch --follow, $(nproc) cores"
/usr/bin/python3 "$SRC/bench/follow_bench.py" "$BATCH" "$SRC/tests/python/follow_writer.py" "$WORK" 100 1000
