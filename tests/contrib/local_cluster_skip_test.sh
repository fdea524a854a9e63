#!/usr/bin/env bash
# contrib/slurm/local-cluster.sh, where it cannot run a cluster, must say
# what it lacks before it starts or installs anything: `test` exits 77
# (skipped), `start` fails. Each case runs a copy of the script in a
# checkout that holds no build/default:
#   - `test` with no CHIEXTRACT_BATCH: nothing to test;
#   - `test` and `start` where no cgroup file system is mounted (as in a
#     chroot with a sysfs of its own), slurmd could not start. These run as
#     root in a mount namespace of their own whose /sys/fs/cgroup is
#     unmounted; elsewhere they are left out, and said to be.
#
#   local_cluster_skip_test.sh PATH/TO/local-cluster.sh
set -u
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/contrib/slurm"
cp "$script" "$tmp/contrib/slurm/"

no_cgroup_ns() {
  [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null
}

# Runs the script with COMMAND, in a mount namespace without cgroups when
# WHERE is "no-cgroup"; prints what it said, returns its status.
run_script() {
  local where=$1 command=$2 batch=$3
  local run=(env -u CHIEXTRACT_BATCH CHIEXTRACT_CLUSTER_DIR="$tmp/state")
  [ -z "$batch" ] || run+=(CHIEXTRACT_BATCH="$batch")
  run+=(bash contrib/slurm/local-cluster.sh "$command")
  if [ "$where" = no-cgroup ]; then
    (cd "$tmp" && unshare -m --propagation private bash -c \
      'umount -R /sys/fs/cgroup 2>/dev/null; ! grep -qE " /sys/fs/cgroup[^ ]* cgroup2? " /proc/mounts ||
         { echo "cgroups still mounted"; exit 99; }; exec "$@"' run "${run[@]}" 2>&1)
  else
    (cd "$tmp" && "${run[@]}" 2>&1)
  fi
}

failed=0
#     where      command batch      status  what it must say
cases=(
  "here      test    -          77      SKIPPED: local-cluster.sh test: no chiextract-batch in build/default"
  "no-cgroup test    /bin/true  77      SKIPPED: local-cluster.sh test: slurmd cannot start: no cgroup file system is mounted under /sys/fs/cgroup"
  "no-cgroup start   -          1       local-cluster: slurmd cannot start: no cgroup file system is mounted under /sys/fs/cgroup"
)
for row in "${cases[@]}"; do
  read -r where command batch expected text <<<"$row"
  [ "$batch" != - ] || batch=
  if [ "$where" = no-cgroup ] && ! no_cgroup_ns; then
    echo "left out (needs root and a mount namespace): $command without cgroups"
    continue
  fi
  rm -rf "$tmp/state"
  out=$(run_script "$where" "$command" "$batch")
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "$command ($where) exited $status, not $expected; it said: $out"
    failed=1
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "$command ($where) did not say \"$text\"; it said: $out"
    failed=1
  elif [ -e "$tmp/state" ]; then
    echo "$command ($where) gave up but made its cluster folder"
    failed=1
  fi
done
exit "$failed"
