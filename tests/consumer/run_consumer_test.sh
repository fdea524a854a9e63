#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the consumer project
# against it (CMake package, then pkg-config), runs it on a bundled example
# and compares its tables with the program's.
#   run_consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log"
cmake --build "$work/consumer" >"$work/build.log"
pcdir=$(dirname "$(find "$prefix" -name chiextract.pc | head -n 1)")
[ "$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion chiextract)" = 1.0.0 ]
# shellcheck disable=SC2046
g++ -o "$work/reduce_folder_pc" "$source/tests/consumer/reduce_folder.cpp" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs chiextract)

status=0
for variant in difference normalised; do
  program=chiextract
  [ "$variant" = normalised ] && program=chiextract_norm
  for consumer in "$work/consumer/reduce_folder" "$work/reduce_folder_pc"; do
    for side in by_program by_library; do
      rm -rf "${work:?}/$side"
      mkdir "$work/$side"
      cp "$source/examples/feo/PARFILE" "$source/examples/feo/feo.dat" "$work/$side/"
    done
    (cd "$work/by_program" && "$prefix/bin/$program" </dev/null >stdout.txt)
    "$consumer" "$work/by_library" "$variant" >/dev/null
    for file in HISTORY.DAT FT.DAT CHI.DAT CHIKN.DAT BGR.DAT; do
      if ! cmp -s "$work/by_program/$file" "$work/by_library/$file"; then
        echo "FAIL: $file of $(basename "$consumer") ($variant) differs from $program's"
        status=1
      fi
    done
    cmp -s "$work/by_program/stdout.txt" "$work/by_library/console.txt" ||
      { echo "FAIL: console.txt of $(basename "$consumer") ($variant)"; status=1; }
  done
done
[ $status = 0 ] && echo "consumer: installed package found, built with CMake and pkg-config, tables equal"
exit $status
