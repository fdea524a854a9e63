#!/usr/bin/env bash
# The whole test suite: installs the Debian packages the build and the tests
# need when they are missing (scripts/packages.txt), then a bounded fuzzing
# run of the readers and of whole runs, then every unit and end-to-end test
# in a plain build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of reductions on several threads
# under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-packages.sh build tests
# The tune page's test drives that Chromium through puppeteer-core, from the
# npm registry at the version tests/tune/package-lock.json pins (it fetches
# no browser of its own).
[ -d tests/tune/node_modules/puppeteer-core ] || npm ci --prefix tests/tune --no-audit --no-fund
scripts/fuzz.sh 30
cmake --workflow --preset sanitize
cmake --workflow --preset tsan
cmake --workflow --preset default
# The Slurm scripts on a real one-node cluster, whose daemons need root.
# The test exits 77 when it skips (no chiextract-batch built).
if [ "$(id -u)" -eq 0 ]; then
  status=0
  contrib/slurm/local-cluster.sh test || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
else
  echo "SKIPPED: contrib/slurm/local-cluster.sh test (a local Slurm cluster needs root)"
fi
