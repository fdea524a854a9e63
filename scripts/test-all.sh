#!/usr/bin/env bash
# The whole test suite: a bounded fuzzing run of the readers and of whole
# runs, then every unit and end-to-end test in a plain build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of
# reductions on several threads under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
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
