#!/usr/bin/env bash
# A real one-node Slurm cluster on this machine, from Debian's packages, to
# try chiextract-slurm and to test it end to end. Runs as root without
# systemd: the daemons are started by hand, their process ids recorded, and
# `stop` ends only those.
#
#   local-cluster.sh start   install slurm-wlm and munge when absent, start
#                            munged, slurmctld and slurmd, wait for the node
#   local-cluster.sh stop    cancel the cluster's jobs and stop its daemons
#   local-cluster.sh test    start, run a small series with chiextract-slurm,
#                            compare it with a local chiextract-batch, stop
#
# Everything of the cluster (configuration, state, logs, process ids) lives
# in CHIEXTRACT_CLUSTER_DIR (default /run/chiextract-cluster); clients find
# it with SLURM_CONF=$CHIEXTRACT_CLUSTER_DIR/slurm.conf. All traffic stays on
# 127.0.0.1, on the ports CHIEXTRACT_CLUSTER_PORTS (default "6817 6818").
# `test` uses the chiextract-batch named by CHIEXTRACT_BATCH, or the one of
# the default build; without either it says it skips and exits 77, as it
# does where slurmd cannot start for want of a cgroup file system.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
state=${CHIEXTRACT_CLUSTER_DIR:-/run/chiextract-cluster}
read -r ctld_port node_port <<<"${CHIEXTRACT_CLUSTER_PORTS:-6817 6818}"
conf=$state/slurm.conf
pids=$state/pids
munge_run=/run/munge
export SLURM_CONF=$conf
# Killed, `start` and `test` still stop what they started (their EXIT trap).
trap 'exit 130' INT
trap 'exit 143' TERM

die() {
  echo "local-cluster: $*" >&2
  exit 1
}
say() { echo "local-cluster: $*" >&2; }

check_setup() {
  [ "$(id -u)" -eq 0 ] || die "the daemons run as root; run this as root"
  case $state in
    /?*) ;;
    *) die "CHIEXTRACT_CLUSTER_DIR must be an absolute path: $state" ;;
  esac
  local p
  for p in "$ctld_port" "$node_port"; do
    [[ $p =~ ^[0-9]+$ ]] && [ "$p" -ge 1 ] && [ "$p" -le 65535 ] ||
      die "CHIEXTRACT_CLUSTER_PORTS must be two port numbers"
  done
}

# slurmd sets up its cgroup plugin when it starts, whatever ProctrackType
# says, and stops when no cgroup file system is mounted under
# /sys/fs/cgroup: a chroot whose /sys is a sysfs of its own has none.
cgroup_mounted() {
  awk '$2 ~ /^\/sys\/fs\/cgroup(\/|$)/ && ($3 == "cgroup" || $3 == "cgroup2") { found = 1 }
       END { exit !found }' /proc/mounts
}
no_cgroup="slurmd cannot start: no cgroup file system is mounted under /sys/fs/cgroup \
(in a chroot, mount the host's: mount --rbind /sys CHROOT/sys)"

install_packages() {
  local tool missing=0
  for tool in /usr/sbin/munged /usr/sbin/slurmctld /usr/sbin/slurmd \
    /usr/bin/sbatch /usr/bin/scontrol; do
    [ -x "$tool" ] || missing=1
  done
  [ "$missing" -eq 0 ] && return
  "$root/scripts/install-packages.sh" cluster </dev/null
}

# Start time of a process in clock ticks since boot, empty when there is no
# such process or it has ended (a zombie counts as ended). With the name
# this tells a recorded daemon from a later process that got its id.
start_time() {
  local stat rest fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  rest=${stat##*) }           # after the name, which may hold blanks
  read -r -a fields <<<"$rest"
  case ${fields[0]} in Z | X | x) return 0 ;; esac
  echo "${fields[19]}"
}

# Whether the process PID is still the NAME started at START.
is_ours() {
  local pid=$1 name=$2 start=$3
  [ "$(start_time "$pid")" = "$start" ] &&
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ]
}

record() {
  local name=$1 pid=$2 start
  start=$(start_time "$pid")
  [ -n "$start" ] || die "$name (pid $pid) ended at once; see $state/*.log"
  echo "$name $pid $start" >>"$pids"
}

running_daemons() {
  [ -f "$pids" ] || return 0
  local name pid start
  while read -r name pid start; do
    if is_ours "$pid" "$name" "$start"; then echo "$name $pid"; fi
  done <"$pids"
}

port_in_use() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v port="$hex" 'FNR > 1 { n = split($2, a, ":"); if (a[n] == port && $4 == "0A") found = 1 }
                      END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Waits until the daemon's pid file names a live process, prints the pid.
wait_pidfile() {
  local file=$1 name=$2 pid i
  for ((i = 0; i < 100; i++)); do
    if [ -s "$file" ]; then
      pid=$(tr -dc 0-9 <"$file")
      if [ -n "$pid" ] && [ -n "$(start_time "$pid")" ] &&
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ]; then
        echo "$pid"
        return
      fi
    fi
    sleep 0.1
  done
  die "$name did not start; see its log in $state"
}

munge_works() { munge -n </dev/null 2>/dev/null | unmunge >/dev/null 2>&1; }

start_munge() {
  if munge_works; then
    say "using the munged already running"
    return
  fi
  if [ ! -s /etc/munge/munge.key ]; then
    runuser -u munge -- /usr/sbin/mungekey --create --keyfile=/etc/munge/munge.key
  fi
  install -d -o munge -g munge -m 0755 "$munge_run"
  rm -f "$munge_run/munged.pid"
  runuser -u munge -- /usr/sbin/munged || die "munged did not start; see /var/log/munge/munged.log"
  record munged "$(wait_pidfile "$munge_run/munged.pid" munged)"
  munge_works || die "munged runs but credentials do not round-trip"
}

write_config() {
  local node=$1 hw mem_kb
  # The node as slurmd sees it, and about 90 % of the memory available now:
  # a node configured with more memory than it has is drained.
  hw=$(/usr/sbin/slurmd -C | head -n 1)
  hw=${hw#NodeName=* }
  hw=${hw% RealMemory=*}
  mem_kb=$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo)
  cat >"$conf" <<EOF
# One-node cluster written by local-cluster.sh; everything on the loopback.
ClusterName=chiextract-local
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0,sched_min_interval=100000
ReturnToService=2
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 $hw RealMemory=$((mem_kb * 9 / 10 / 1024)) State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

wait_node_idle() {
  local node=$1 line i resumed=0
  for ((i = 0; i < 300; i++)); do
    line=$(scontrol -o show node "$node" 2>/dev/null || true)
    case $line in
      *" State=IDLE "*) return ;;
      *" State="*DRAIN* | *" State=DOWN"*)
        if [ "$resumed" -eq 0 ]; then
          scontrol update NodeName="$node" State=RESUME || true
          resumed=1
        fi
        ;;
    esac
    sleep 0.2
  done
  say "the node did not become idle: ${line:-no answer from slurmctld}"
  tail -n 20 "$state/slurmctld.log" "$state/slurmd.log" >&2 || true
  exit 1
}

start_cluster() {
  check_setup
  cgroup_mounted || die "$no_cgroup"
  install_packages
  local running
  running=$(running_daemons)
  [ -z "$running" ] || die "the cluster is running (${running//$'\n'/, }); stop it first"
  local p
  for p in "$ctld_port" "$node_port"; do
    ! port_in_use "$p" || die "port $p is taken by another program"
  done
  mkdir -p "$state"
  rm -rf "$state/ctld" "$state/spool"
  rm -f "$pids" "$state"/*.pid "$state"/*.log
  mkdir -m 0755 "$state/ctld" "$state/spool"
  # A start that fails part way stops what it had started.
  trap stop_cluster EXIT

  start_munge
  local node
  node=$(hostname -s)
  write_config "$node"
  # -c: start from an empty state, whatever a previous cluster left.
  /usr/sbin/slurmctld -c -f "$conf" || die "slurmctld did not start; see $state/slurmctld.log"
  record slurmctld "$(wait_pidfile "$state/slurmctld.pid" slurmctld)"
  /usr/sbin/slurmd -f "$conf" -N "$node" || die "slurmd did not start; see $state/slurmd.log"
  record slurmd "$(wait_pidfile "$state/slurmd.pid" slurmd)"
  wait_node_idle "$node"
  trap - EXIT
  say "node $node is idle; use it with: export SLURM_CONF=$conf"
}

# Sends SIGNAL to the recorded daemon NAME PID START if it is still alive,
# and waits up to TENTHS tenths of a second for it to end. Fails when it
# has not.
signal_and_wait() {
  local signal=$1 tenths=$2 name=$3 pid=$4 start=$5 i
  is_ours "$pid" "$name" "$start" || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  for ((i = 0; i < tenths; i++)); do
    is_ours "$pid" "$name" "$start" || return 0
    sleep 0.1
  done
  return 1
}

# TERM, then KILL after ten seconds. Fails when the daemon outlives both.
# (Its returns name their status: as part of stop_cluster's EXIT trap, a bare
# return would give the status of the exit that ran the trap.)
stop_daemon() {
  signal_and_wait TERM 100 "$@" && return 0
  say "$1 (pid $2) ignored TERM; killing it"
  signal_and_wait KILL 50 "$@" && return 0
  say "$1 (pid $2) does not stop"
  return 1
}

stop_cluster() {
  trap - EXIT
  [ -f "$pids" ] || return 0
  local name pid start i jobs left=0
  # Jobs first, so that no job step outlives slurmd.
  if [ -n "$(running_daemons | awk '$1 == "slurmctld"')" ]; then
    mapfile -t jobs < <(squeue -h -o %A 2>/dev/null || true)
    if [ "${#jobs[@]}" -gt 0 ]; then
      scancel --full --quiet -- "${jobs[@]}" 2>/dev/null || true
      for ((i = 0; i < 50; i++)); do
        [ -z "$(squeue -h -o %A 2>/dev/null)" ] && break
        sleep 0.2
      done
    fi
  fi
  # In reverse order of start: slurmd, slurmctld, munged; each one tried
  # even when another would not stop.
  while read -r name pid start; do
    stop_daemon "$name" "$pid" "$start" || left=1
  done < <(tac "$pids")
  [ "$left" -eq 0 ] || die "daemons still run; their ids are in $pids"
  rm -f "$pids"
}

# Waits until every job of ID has ended, prints their final states and exit
# codes, one "STATE EXIT" line per job (per task of an array). Gives up after
# five minutes, which only a hung cluster needs.
wait_job() {
  local id=$1 lines i
  for ((i = 0; i < 1500; i++)); do
    lines=$(scontrol -o show job "$id" 2>/dev/null || true)
    if [ -n "$lines" ] && ! grep -qE ' JobState=(PENDING|CONFIGURING|RUNNING|COMPLETING|REQUEUED|RESIZING|SUSPENDED) ' <<<"$lines"; then
      sed -E 's/.* JobState=([A-Z_]+) .* ExitCode=([0-9]+):.*/\1 \2/' <<<"$lines"
      return
    fi
    sleep 0.2
  done
  say "job $id has not ended:"
  squeue >&2 || true
  exit 1
}

# Prints an RFC 4180 file without the field COLUMN (counted from 1) of its
# records, or of record ONLY alone when ONLY is given. A quoted field may
# hold commas, quotes and line ends.
without_field() {
  awk -v column="$2" -v only="${3:-0}" '
    function emit(rec,   i, c, n, inq, field, line, sep) {
      ++records
      if (only != 0 && records != only) { print rec; return }
      n = 0; inq = 0; field = ""
      for (i = 1; i <= length(rec); i++) {
        c = substr(rec, i, 1)
        if (c == "\"") inq = !inq
        if (c == "," && !inq) { f[++n] = field; field = "" } else field = field c
      }
      f[++n] = field
      line = ""; sep = ""
      for (i = 1; i <= n; i++) if (i != column) { line = line sep f[i]; sep = "," }
      print line
    }
    { rec = (pending == "") ? $0 : pending "\n" $0; pending = "" }
    { tmp = rec; if (gsub(/"/, "", tmp) % 2) { pending = rec; next } }
    { emit(rec) }
    END { if (pending != "") emit(pending) }
  ' "$1"
}

# The two output folders hold the same summary and the same result folders,
# byte for byte, apart from the column "seconds" of the summary, the one
# figure that differs between two runs of a series. Each folder's marker
# holds the spectrum's summary row as its second record, seconds included.
compare_outputs() {
  local local_out=$1 cluster_out=$2 name seconds marker=.chiextract-batch
  [ -f "$cluster_out/summary.csv" ] || die "no summary.csv in $cluster_out"
  [ -s "$cluster_out/report.html" ] || die "no report.html in $cluster_out"
  seconds=$(head -n 1 "$local_out/summary.csv" | tr -d '\r' | tr ',' '\n' | grep -nx seconds | cut -d : -f 1)
  [ -n "$seconds" ] || die "the summary has no column seconds"
  diff <(without_field "$local_out/summary.csv" "$seconds") \
    <(without_field "$cluster_out/summary.csv" "$seconds") >&2 ||
    die "the merged summary differs from the local one"
  diff <(cd "$local_out" && find . -mindepth 1 -maxdepth 1 -type d | sort) \
    <(cd "$cluster_out" && find . -mindepth 1 -maxdepth 1 -type d | sort) >&2 ||
    die "the result folders differ in name"
  while IFS= read -r -d '' name; do
    diff -r --exclude="$marker" "$local_out/$name" "$cluster_out/$name" >&2 ||
      die "result folder $name differs"
    [ -f "$local_out/$name/$marker" ] || die "result folder $name has no marker"
    diff <(without_field "$local_out/$name/$marker" "$seconds" 2) \
      <(without_field "$cluster_out/$name/$marker" "$seconds" 2) >&2 ||
      die "the marker of result folder $name differs"
  done < <(cd "$local_out" && find . -mindepth 1 -maxdepth 1 -type d -printf '%P\0')
}

# Submits chiextract-batch's arguments ARGS with chiextract-slurm and waits
# for the merge job, which must exit STATUS, as a local batch of the same
# series does.
run_on_cluster() {
  local status=$1 ids array_id merge_id final expected
  shift
  ids=$(CHIEXTRACT_BATCH=$batch "$here/chiextract-slurm" --quiet --time=10 "$@")
  read -r array_id merge_id <<<"$ids"
  wait_job "$array_id" >/dev/null
  final=$(wait_job "$merge_id")
  expected="FAILED $status"
  [ "$status" -ne 0 ] || expected="COMPLETED 0"
  if [ "$final" != "$expected" ]; then
    tail -n 5 -- *.slurm/* >&2 || true
    die "the merge job ended $final; the local batch exited $status"
  fi
}

# A small series of the bundled examples, with one PARFILE for all, a base
# name that comes twice, a name with a tab and shell characters, and a
# spectrum that is refused: reduced by chiextract-slurm on this cluster and
# by chiextract-batch here, the results must be the same. Then results are
# taken away as a killed task leaves them, and the same submission again
# must redo those only. Last, the examples with their own parameters from a
# list, the other variant and a thread count: all must reach the tasks.
test_cluster() {
  local batch
  batch=${CHIEXTRACT_BATCH:-}
  # No build/default is no failure of the test but a reason to skip it
  # (find fails on a missing folder, which set -e would make an exit 1).
  if [ -z "$batch" ] && [ -d "$root/build/default" ]; then
    batch=$(find "$root/build/default" -type f -name chiextract-batch -perm -u+x 2>/dev/null | head -n 1 || true)
  fi
  if [ -z "$batch" ]; then
    echo "SKIPPED: local-cluster.sh test: no chiextract-batch in build/default" \
      "(the build leaves it out without CLI11; cmake --workflow --preset default builds it)" >&2
    exit 77
  fi
  [ -x "$batch" ] || die "not an executable program: $batch"
  if ! cgroup_mounted; then
    echo "SKIPPED: local-cluster.sh test: $no_cgroup" >&2
    exit 77
  fi
  batch=$(realpath -- "$batch")
  local began=$SECONDS
  start_cluster
  local work
  work=$(mktemp -d)
  trap 'stop_cluster; rm -rf "$work"' EXIT
  cd "$work"

  mkdir spectra spectra/again lists
  local d fname x1 x2 xx1 xx2 flat kpower s
  echo "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S" >lists/series.csv
  for d in "$root"/examples/*/; do
    [ -f "$d/PARFILE" ] || continue  # examples/python holds scripts
    cp "$d"*.dat spectra/
    read -r fname x1 x2 xx1 xx2 flat kpower s <"$d/PARFILE"
    echo "../spectra/${fname//\'/},$x1,$x2,$xx1,$xx2,$flat,$kpower,$s" >>lists/series.csv
  done
  cp "$root/examples/feo/PARFILE" PARFILE
  cp spectra/feo.dat spectra/again/feo.dat
  cp spectra/mno2.dat "spectra/odd"$'\t'"name \$(true).dat"
  printf "'one point only'\n 7100.0 0.5\n" >spectra/short.dat
  local series=(PARFILE spectra/*.dat spectra/again/feo.dat)

  local status=0
  "$batch" --quiet -o local "${series[@]}" || status=$?
  [ "$status" -eq 1 ] || die "chiextract-batch of the series exits $status, not 1 (a refused spectrum)"
  run_on_cluster "$status" --tasks 3 -o cluster "${series[@]}"
  compare_outputs local cluster
  say "job array and merge give the local results"

  local kept_before
  kept_before=$(stat -c '%i %y' cluster/as_fluo/*)
  # A task killed part way leaves spectra it never began, and one it was
  # writing: files there, some short, but no marker yet.
  rm -rf cluster/mno2 cluster/summary.csv
  rm cluster/zn_soln/.chiextract-batch
  : >cluster/zn_soln/FT.DAT
  run_on_cluster "$status" --tasks 3 -o cluster "${series[@]}"
  compare_outputs local cluster
  [ "$(stat -c '%i %y' cluster/as_fluo/*)" = "$kept_before" ] ||
    die "the resubmission redid a spectrum that was complete"
  say "the resubmission redid only the unfinished spectra"

  status=0
  "$batch" --quiet --norm -o local-list --list lists/series.csv || status=$?
  run_on_cluster "$status" --tasks 4 -j 2 --norm -o cluster-list --list lists/series.csv
  compare_outputs local-list cluster-list
  say "a list with parameters of its own and --norm give the local results"

  # A results file: 160 spectra (three blocks of 64), the shards' parts
  # gathered by the merge job into the bytes of a local run's file; then an
  # HDF5 series made from a bundled spectrum, when h5py is there to make it.
  echo "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S" >lists/long.csv
  local copy
  for copy in $(seq 1 20); do tail -n +2 lists/series.csv >>lists/long.csv; done
  status=0
  "$batch" --quiet --list lists/long.csv --results local.h5 || status=$?
  run_on_cluster "$status" --tasks 3 --list lists/long.csv --results cluster.h5
  cmp local.h5 cluster.h5 >&2 || die "the merged results file differs from the local one"
  [ -s cluster.report.html ] && [ ! -e cluster.h5.parts ] || die "the merge left no report, or its parts"
  say "a results file from shards is the local one, byte for byte"
  if /usr/bin/python3 -c "import h5py" 2>/dev/null; then
    /usr/bin/python3 -c "import sys; sys.path.insert(0, '$root/tests/readers/hdf5'); import h5_fixtures as fx; fx.nexus('q.h5')"
    status=0
    "$batch" --quiet q.h5 --trans data/I0 data/I1 --time data/time --results local-q.h5 || status=$?
    run_on_cluster "$status" --tasks 2 q.h5 --trans data/I0 data/I1 --time data/time --results cluster-q.h5
    cmp local-q.h5 cluster-q.h5 >&2 || die "the merged HDF5 series differs from the local one"
    say "an HDF5 series from shards is the local one, byte for byte"
  fi

  cd /
  stop_cluster
  rm -rf "$work"
  trap - EXIT
  say "passed in $((SECONDS - began)) s"
}

case ${1:-} in
  start) start_cluster ;;
  stop)
    check_setup
    stop_cluster
    ;;
  test)
    check_setup
    test_cluster
    ;;
  *)
    echo "usage: $0 start|stop|test" >&2
    exit 2
    ;;
esac
