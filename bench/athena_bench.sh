#!/usr/bin/env bash
# chiextract-prep on an Athena project of 100 mu(E) groups as a whole
# process: --list (reading: gunzip, the Perl form's literals, the groups,
# the listing) and --group all (every group prepared and written, with
# groups.csv). The project is made here from the bundled fixture's copper
# group (612 points), 100 times with its mu scaled a little per group,
# gzip-compressed: some 2.7 MB inflated, as the largest real projects. When
# the Debian package python-xraylarch-doc is installed, its largest real
# project (CuHERFD_samples.prj: 94 groups, 2.35 MB inflated) is listed too.
# RUNS runs of each listing, min and median, the peak resident memory; then
# the share of --group all that the reading takes. It prints figures and
# judges nothing.
#
# Usage: bench/athena_bench.sh [BUILD_DIR]
#   BUILD_DIR  a build of the "bench" preset's settings to use, or where to
#              make one; default a fresh directory under the scratch directory.
# Environment: RUNS=50 timed runs of each listing, GROUP_RUNS=3 runs of
# --group all; KEEP_WORK=1 keeps the scratch directory. Everything it writes
# goes under one scratch directory in ${TMPDIR:-/tmp}; the source tree is
# only read.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-50}
GROUP_RUNS=${GROUP_RUNS:-3}
# shellcheck source=bench/common.sh
source "$SRC/bench/common.sh"
bench_scratch athena-bench
BUILD=$(realpath -m "${1:-$WORK/build}")
PREP=$BUILD/apps/chiextract-prep/chiextract-prep
FIXTURE=$SRC/tests/data/athena/cu_ni_athena08.prj
REAL=/usr/share/doc/python-xraylarch-doc/examples/xafsdata/AthenaProjectFiles/CuHERFD_samples.prj

if [[ ! -x $PREP ]]; then
  bench_build "$SRC" "$BUILD" chiextract-prep
fi

# The project of 100 groups: the fixture's first group's x and y lines.
awk -v n=100 '
  /^@x/ && !x { x = $0 }
  /^@y/ && !y { y = $0 }
  END {
    print "# Athena project file -- Athena version 0.8.056"
    print "# 100 groups made by bench/athena_bench.sh"
    print ""
    sub(/^@y  = \(/, "", y); sub(/\);$/, "", y)
    m = split(y, v, ", ")
    for (g = 1; g <= n; ++g) {
      printf "$old_group = '\''g%03d'\'';\n", g
      printf "@args = ('\''label'\'', '\''Cu scan %d'\'', '\''bkg_e0'\'', '\''8977.58'\'', '\''is_xmu'\'', '\''1'\'');\n", g
      print x
      line = "@y  = ("
      for (i = 1; i <= m; ++i) {
        t = v[i]; gsub(/'\''/, "", t)
        line = line (i > 1 ? ", " : "") "'\''" sprintf("%.7g", t * (1 + g / 1000)) "'\''"
      }
      print line ");"
      print "[record]   # create object and set arrays in slots"
      print ""
    }
    print "1;"
  }' "$FIXTURE" >"$WORK/groups100.prj.txt"
gzip -9n -c "$WORK/groups100.prj.txt" >"$WORK/groups100.prj"
inflated=$(wc -c <"$WORK/groups100.prj.txt")
packed=$(wc -c <"$WORK/groups100.prj")

if [[ -n ${EPOCHREALTIME:-} ]]; then
  now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t * 1000)); }
else
  now_ns() { date +%s%N; }
fi

# time_runs NAME N COMMAND...: N runs, their nanoseconds in WORK/times.NAME.
time_runs() {
  local name=$1 n=$2 r t0 t1
  shift 2
  : >"$WORK/times.$name"
  for ((r = 0; r < n; ++r)); do
    t0=$(now_ns)
    "$@" </dev/null >/dev/null 2>&1
    t1=$(now_ns)
    echo $((t1 - t0)) >>"$WORK/times.$name"
  done
}

projects=("$WORK/groups100.prj")
[[ -r $REAL ]] && projects+=("$REAL")
echo ""
echo "== chiextract-prep --list on Athena projects; $RUNS runs each"
printf '%-22s %7s %11s %11s %10s %10s %9s\n' project groups "packed B" "inflated B" "min us" "median us" "peak KiB"
for p in "${projects[@]}"; do
  time_runs list "$RUNS" "$PREP" "$p" --list
  read -r lmin lmed < <(stats "$WORK/times.list")
  groups=$(("$("$PREP" "$p" --list | wc -l)" - 1))
  size=$(gzip -dc -f "$p" | wc -c)
  printf '%-22s %7s %11s %11s %10s %10s %9s\n' "$(basename "$p")" "$groups" "$(wc -c <"$p")" "$size" \
    "$lmin" "$lmed" "$(peak_kib "$WORK" "$PREP" "$p" --list)"
done

time_runs list100 "$RUNS" "$PREP" "$WORK/groups100.prj" --list
read -r _ list_med < <(stats "$WORK/times.list100")
# The process floor: the listing of a project of one group.
time_runs floor "$RUNS" "$PREP" "$SRC/tests/data/athena/larch_cu.prj" --list
read -r _ floor_med < <(stats "$WORK/times.floor")
time_runs all "$GROUP_RUNS" "$PREP" "$WORK/groups100.prj" --group all --force --dir "$WORK/all"
read -r all_min all_med < <(stats "$WORK/times.all")
echo ""
echo "== --group all on the project of 100 groups ($packed B, $inflated B inflated); $GROUP_RUNS runs"
printf '%-22s %10s %10s %9s\n' "" "min us" "median us" "peak KiB"
printf '%-22s %10s %10s %9s\n' "--group all" "$all_min" "$all_med" \
  "$(peak_kib "$WORK" "$PREP" "$WORK/groups100.prj" --group all --force --dir "$WORK/all")"
awk -v l="$list_med" -v a="$all_med" -v f="$floor_med" 'BEGIN {
  printf "process floor (--list of one group): %.0f us\n", f
  printf "reading and listing, net of the floor: %.0f us, %.1f %% of --group all net of it; " \
         "per group prepared and written: %.0f us\n", l - f, 100 * (l - f) / (a - f), (a - l) / 100 }'
