#!/usr/bin/env bash
# The tune page's redraw latency in headless Chromium (bench/tune_redraw.mjs):
# from a slider's change to the finished redraw, median and 95th percentile,
# for a fixed S and for the search on the bundled example. Needs node,
# Debian's chromium and puppeteer-core (npm ci --prefix tests/tune). It
# prints figures and judges nothing.
#
# Usage: bench/tune_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build holding chiextract-tune (default: build/default, made
#              with the default preset when missing).
# Environment: ROUNDS=300 changes per case.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$SRC/build/default}
TUNE=$BUILD/apps/chiextract-tune/chiextract-tune
if [[ ! -x $TUNE ]]; then
  cmake -S "$SRC" --preset default -B "$BUILD" >/dev/null
  cmake --build "$BUILD" --target chiextract-tune >/dev/null
fi
[[ -d $SRC/tests/tune/node_modules/puppeteer-core ]] || {
  echo "bench/tune_bench.sh: puppeteer-core is missing: npm ci --prefix tests/tune" >&2
  exit 1
}
echo "machine: $(nproc) cores; $(chromium --version 2>/dev/null || echo 'chromium ?'); node $(node --version)"
TUNE_BIN=$TUNE EXAMPLES_DIR=$SRC/examples CHROMIUM=${CHROMIUM:-/usr/bin/chromium} \
  node "$SRC/bench/tune_redraw.mjs"
