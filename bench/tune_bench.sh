#!/usr/bin/env bash
# The tune page in headless Chromium: its redraw latency
# (bench/tune_redraw.mjs), from a slider's change to the finished redraw,
# median and 95th percentile, for a fixed S and for the search on the
# bundled example; and the time it takes to show the first spectrum of a
# results file of 300 to 10000 spectra, of a list and of an HDF5 series
# (bench/tune_open.mjs). Needs node, Debian's chromium, puppeteer-core
# (npm ci --prefix tests/tune) and, for the series, Python with h5py and
# numpy. It prints figures and judges nothing.
#
# Usage: bench/tune_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build holding chiextract-tune and chiextract-batch (default:
#              build/default, made with the default preset when missing).
# Environment: ROUNDS=300 changes per case; LENGTHS="300 1000 3000 10000"
#   spectra per results file, OPEN_ROUNDS=3 openings of each.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$SRC/build/default}
TUNE=$BUILD/apps/chiextract-tune/chiextract-tune
BATCH=$BUILD/apps/chiextract-batch/chiextract-batch
if [[ ! -x $TUNE || ! -x $BATCH ]]; then
  cmake -S "$SRC" --preset default -B "$BUILD" >/dev/null
  cmake --build "$BUILD" --target chiextract-tune chiextract-batch >/dev/null
fi
[[ -d $SRC/tests/tune/node_modules/puppeteer-core ]] || {
  echo "bench/tune_bench.sh: puppeteer-core is missing: npm ci --prefix tests/tune" >&2
  exit 1
}
echo "machine: $(nproc) cores; $(chromium --version 2>/dev/null || echo 'chromium ?'); node $(node --version)"
export TUNE_BIN=$TUNE CHIEXTRACT_BATCH_BIN=$BATCH EXAMPLES_DIR=$SRC/examples CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
export PYTHON=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
node "$SRC/bench/tune_redraw.mjs"
node "$SRC/bench/tune_open.mjs"
