#!/usr/bin/env bash
# contrib/slurm/local-cluster.sh test, in a checkout that holds no
# build/default and with no CHIEXTRACT_BATCH, must say what it lacks and
# exit 77 (skipped) before it starts or installs anything.
#
#   local_cluster_skip_test.sh PATH/TO/local-cluster.sh
set -u
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/contrib/slurm"
cp "$script" "$tmp/contrib/slurm/"
out=$(cd "$tmp" && env -u CHIEXTRACT_BATCH CHIEXTRACT_CLUSTER_DIR="$tmp/state" \
  bash contrib/slurm/local-cluster.sh test 2>&1)
status=$?
if [ "$status" -ne 77 ]; then
  echo "local-cluster.sh test exited $status, not 77 (skipped); it said: $out"
  exit 1
fi
if ! grep -q "SKIPPED: local-cluster.sh test: no chiextract-batch in build/default" <<<"$out"; then
  echo "local-cluster.sh test skipped without saying what it lacks: $out"
  exit 1
fi
if [ -e "$tmp/state" ]; then
  echo "local-cluster.sh test skipped but made its cluster folder"
  exit 1
fi
