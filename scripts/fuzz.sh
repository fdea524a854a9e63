#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang++, AddressSanitizer, UBSan, coverage)
# and runs each for a bounded time from the seed corpus in tests/fuzz/corpus:
# free_format_fuzz (the free-format readers), whole_run_fuzz (PARFILE and
# spectrum bytes through a complete run), run_folder_fuzz (the reader of
# finished run folders), prep_fuzz (raw beamline file bytes through
# chiextract-prep's reading, preparation and writing), list_fuzz (the
# batch's LIST, CSV, spectra.csv and marker readers), athena_fuzz (the
# Athena project reader: gzip, Perl and JSON forms), scanlog_fuzz (the scan-log
# reader, its listing and the preparation of each scan), hdf5_fuzz (the HDF5
# reader, from bytes opened as a file image in memory), nor_fuzz (the
# reader of NAME.nor, the XANES file chiextract-plot draws) and tune_fuzz
# (chiextract-tune's page requests and a batch folder's summary), results_fuzz
# (the reader of results files, OUT.h5) and part_fuzz (the reader of their
# part files, and the gather of one).
#
#   scripts/fuzz.sh [SECONDS [LIBFUZZER-FLAG...]]
#
# SECONDS is the time of each harness (default 30, so about two minutes in
# all); extra flags go to every harness (e.g. -fork=8 to use eight processes).
# The repository corpus is only read: each run works on a copy in a scratch
# directory.
#
# The instrumented build runs some forty times slower than the program as
# it ships, so a whole run may exceed libFuzzer's -timeout without anything
# being wrong (whole_run_fuzz already stops searches after 1000 passes; a
# search that never settles runs on to its bound of 100000). whole_run_fuzz
# therefore runs in fork mode, which goes on after a timeout, and every
# input that timed out is replayed on the uninstrumented build
# (whole_run_replay): one that completes there within $PLAIN_LIMIT seconds
# is reported as slow and is not a finding; one that does not is a hang.
#
# Exit status 0 when nothing was found; 1 on any finding (crash, sanitizer
# report, broken invariant, uncaught exception, out of memory, hang), with
# the inputs kept in build/fuzz-findings; 2 when the harnesses cannot be
# built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS [LIBFUZZER-FLAG...]]" >&2
  exit 2
fi
PLAIN_LIMIT=60

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ not found (the harnesses need clang's libFuzzer)" >&2
  exit 2
fi
build=${CHIEXTRACT_FUZZ_BUILD:-$root/build/fuzz}
echo "fuzz: building the harnesses with $cxx in $build"
targets=(free_format_fuzz whole_run_fuzz run_folder_fuzz prep_fuzz list_fuzz export_provenance_fuzz
         merge_fuzz free_format_replay whole_run_replay run_folder_replay prep_replay
         export_provenance_replay merge_replay athena_fuzz athena_replay scanlog_fuzz scanlog_replay hdf5_fuzz hdf5_replay
         nor_fuzz tune_fuzz tune_replay results_fuzz results_replay part_fuzz part_replay)
mkdir -p "$build"
build_log="$build/fuzz-build.log"
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_CXX_COMPILER="$cxx" -DCHIEXTRACT_FUZZ=ON -DCHIEXTRACT_TESTS=OFF >"$build_log" 2>&1 ||
   ! cmake --build "$build" --target "${targets[@]}" >>"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo "fuzz: the build failed (log: $build_log)" >&2
  exit 2
fi
bin="$build/tests/fuzz"

scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch_base/chiextract-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz-findings"
failed=0

kept=0
keep() {  # keep HARNESS FILE: a finding's input, out of the scratch directory
  local copy="$findings/$1-$(basename "$2")"
  mkdir -p "$findings"
  cp "$2" "$copy"
  kept=$((kept + 1))
  echo "fuzz: input kept as $copy"
  [ "$kept" -le 3 ] || return 0
  echo "fuzz: its first bytes:"
  od -A x -t x1z -N 256 "$2"
  # Fork mode keeps the workers' reports to itself: the input run again
  # shows what went wrong.
  echo "fuzz: $bin/$1 $copy says:"
  CHIEXTRACT_FUZZ_TMP="$work" timeout 120 "$bin/$1" "$copy" 2>&1 |
    grep -v -E '^(INFO|Running|Executed|MS|Base64|artifact_prefix)|^\*\*\*' | tail -n 40 || true
}

# run HARNESS CORPUS MAX_LEN [FLAG...]: one harness for $seconds seconds.
run() {
  local name=$1 seeds=$2 max_len=$3
  shift 3
  local corpus="$work/corpus-$name" artifacts="$work/artifacts-$name" log="$work/$name.log"
  cp -R "$root/tests/fuzz/corpus/$seeds" "$corpus"
  mkdir -p "$artifacts" "$work/tmp-$name"
  echo "fuzz: $name for $seconds s from $(find "$corpus" -type f | wc -l) inputs"
  local status=0 start=$SECONDS
  # Paths are absolute: whole_run_fuzz works in a directory of its own.
  CHIEXTRACT_FUZZ_TMP="$work/tmp-$name" \
    "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$root/tests/fuzz/free_format.dict" -print_final_stats=1 -ignore_ooms=0 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" </dev/null >"$log" 2>&1 || status=$?
  # In-process mode ends with "Done N runs in S second(s)"; fork mode's last
  # status line reads "#N: cov: ... time: Ss ...".
  local runs fuzz_time
  grep -E '^Done [0-9]+ runs' "$log" | sed "s/^/fuzz: $name: /" || true
  runs=$(sed -n -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 \2/p; s/^#([0-9]+): cov:.* time: ([0-9]+)s.*/\1 \2/p' "$log" | tail -n 1)
  if [ -n "$runs" ]; then
    read -r runs fuzz_time <<<"$runs"
    echo "fuzz: $name: $runs executions in $fuzz_time s ($((runs / (fuzz_time > 0 ? fuzz_time : 1))) exec/s)"
  fi
  echo "fuzz: $name: $((SECONDS - start)) s in all, exit status $status"

  # Exit status 70 is libFuzzer's for a timeout; those inputs are judged by
  # their replay below.
  local problem=0 f timed_out=()
  [ "$status" -eq 0 ] || [ "$status" -eq 70 ] || problem=1
  for f in "$artifacts"/*; do
    [ -e "$f" ] || continue
    case $(basename "$f") in
      timeout-* | slow-unit-*) timed_out+=("$f") ;;
      *) problem=1; keep "$name" "$f" ;;
    esac
  done
  [ "$status" -ne 70 ] || [ ${#timed_out[@]} -gt 0 ] || problem=1
  if [ ${#timed_out[@]} -gt 0 ]; then
    echo "fuzz: $name: ${#timed_out[@]} input(s) timed out; replaying them on the plain build" \
      "(limit $PLAIN_LIMIT s each)"
    printf '%s\0' "${timed_out[@]}" | CHIEXTRACT_FUZZ_TMP="$work/tmp-$name" xargs -0 -P "$(nproc)" -I{} sh -c \
      'timeout "$1" "$2" "$3" >"$3.replay" 2>&1; echo $? >"$3.status"' sh "$PLAIN_LIMIT" \
      "$bin/${name%_fuzz}_replay" {}
    for f in "${timed_out[@]}"; do
      if [ "$(cat "$f.status")" -eq 0 ]; then
        echo "fuzz: $name: $(basename "$f") is slow, not hung:" \
          "$(sed -n 's/^replay: .*: //p' "$f.replay") in the plain build"
        mkdir -p "$findings/slow"
        cp "$f" "$findings/slow/$name-$(basename "$f")"
      else
        echo "fuzz: $name: $(basename "$f") does not complete in the plain build either" \
          "(status $(cat "$f.status")): a hang"
        tail -n 20 "$f.replay"
        problem=1
        keep "$name" "$f"
      fi
    done
  fi
  if [ "$problem" -ne 0 ]; then
    failed=1
    echo "fuzz: $name FOUND A PROBLEM (log: $findings/$name.log)"
    mkdir -p "$findings"
    cp "$log" "$findings/$name.log"
  fi
}

run free_format_fuzz free_format 16384 "$@"
run whole_run_fuzz whole_run 65536 -fork=1 "$@"
run run_folder_fuzz run_folder 65536 "$@"
run prep_fuzz prep 131072 "$@"
run list_fuzz list 65536 "$@"
run export_provenance_fuzz export_provenance 16384 "$@"
run merge_fuzz merge 262144 "$@"
run athena_fuzz athena 262144 "$@"
run scanlog_fuzz scanlog 262144 "$@"
# libhdf5 allocates what a damaged file's sizes ask for and handles a failed
# malloc itself (AddressSanitizer would abort on the request instead), keeps
# a few blocks on that path, and reads past its own buffers on some damaged
# files (hdf5_asan.supp, hdf5_lsan.supp): the sanitizers are told those are
# libhdf5's, so that what they find is ours.
ASAN_OPTIONS=allocator_may_return_null=1:suppressions=$root/tests/fuzz/hdf5_asan.supp \
  LSAN_OPTIONS=suppressions=$root/tests/fuzz/hdf5_lsan.supp run hdf5_fuzz hdf5 262144 "$@"
run nor_fuzz nor 65536 "$@"
run tune_fuzz tune 65536 "$@"
# The results reader meets libhdf5 on damaged files as the HDF5 reader does.
ASAN_OPTIONS=allocator_may_return_null=1:suppressions=$root/tests/fuzz/hdf5_asan.supp \
  LSAN_OPTIONS=suppressions=$root/tests/fuzz/hdf5_lsan.supp run results_fuzz results 262144 "$@"
ASAN_OPTIONS=allocator_may_return_null=1:suppressions=$root/tests/fuzz/hdf5_asan.supp \
  LSAN_OPTIONS=suppressions=$root/tests/fuzz/hdf5_lsan.supp run part_fuzz part_files 262144 "$@"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: no findings"
