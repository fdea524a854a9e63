# Sourced by the benchmark scripts: their scratch directory and their build.

# bench_scratch NAME: WORK becomes a fresh directory under ${TMPDIR:-/tmp},
# removed at exit unless KEEP_WORK=1.
bench_scratch() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/chiextract-$1.XXXXXX")
  if [[ ${KEEP_WORK:-0} == 1 ]]; then
    trap 'echo "scratch directory kept: $WORK"' EXIT
  else
    trap 'rm -rf "$WORK"' EXIT
  fi
}

# bench_build SRC BUILD TARGET...: configures SRC in BUILD with the bench
# preset's settings and builds the targets; the logs go to WORK and are
# shown when a step fails.
bench_build() {
  local src=$1 build=$2
  shift 2
  echo "== build: $build"
  cmake -S "$src" --preset bench -B "$build" >"$WORK/configure.log" 2>&1 ||
    { cat "$WORK/configure.log"; exit 1; }
  cmake --build "$build" --target "$@" >"$WORK/build.log" 2>&1 ||
    { cat "$WORK/build.log"; exit 1; }
}

# stats FILE: the minimum and median of a file of nanosecond samples, in
# microseconds, as "MIN MEDIAN".
stats() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.0f %.0f\n", v[1] / 1000, med / 1000 }'
}

# peak_kib DIR COMMAND...: the peak resident memory of COMMAND run in DIR,
# in KiB, the largest of three runs ("n/a" without /usr/bin/time).
peak_kib() {
  local dir=$1 best=0 kib _
  shift
  [[ -x /usr/bin/time ]] || { echo "n/a"; return; }
  for _ in 1 2 3; do
    kib=$(cd "$dir" && /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -n 1)
    ((kib > best)) && best=$kib
  done
  echo "$best"
}
