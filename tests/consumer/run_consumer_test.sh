#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the consumer project
# against it (CMake package, then pkg-config), runs it on a bundled example
# and compares its tables with the program's; then runs its program that
# calls the functions of every installed header, which includes each.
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
# The guide's C++ example, as it stands in docs/library.md, built as the
# page says and run where the page's paths lead: its tables are the program's.
awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$source/docs/library.md" >"$work/reduce_one.cpp"
# shellcheck disable=SC2046
g++ -o "$work/reduce_one" "$work/reduce_one.cpp" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs chiextract)
mkdir -p "$work/guide/examples" "$work/guide_program"
cp -r "$source/examples/feo" "$work/guide/examples/"
cp "$source/examples/feo/PARFILE" "$source/examples/feo/feo.dat" "$work/guide_program/"
(cd "$work/guide_program" && "$prefix/bin/chiextract" </dev/null >stdout.txt)
(cd "$work/guide" && "$work/reduce_one" >stdout.txt)
grep -q '^S = .* after .* passes; main peak ' "$work/guide/stdout.txt" ||
  { echo "FAIL: the guide's reduce_one printed no result line"; status=1; }
for file in HISTORY.DAT FT.DAT CHI.DAT CHIKN.DAT BGR.DAT; do
  cmp -s "$work/guide_program/$file" "$work/guide/$file" 2>/dev/null ||
    { echo "FAIL: the guide's reduce_one wrote another $file"; status=1; }
done

# Every installed header has its library in the package: every_header
# includes each one and calls its functions.
for header in "$prefix"/include/chiextract/*.hpp; do
  grep -q "#include <chiextract/$(basename "$header")>" "$source/tests/consumer/every_header.cpp" ||
    { echo "FAIL: every_header.cpp does not include the installed $(basename "$header")"; status=1; }
done
if ! "$work/consumer/every_header" "$source/tests/data" "$work/every" >"$work/every.txt"; then
  echo "FAIL: every_header did not run"; cat "$work/every.txt"; status=1
fi
for header in prep merge series athena hdf5 export; do
  grep -q "^$header.hpp" "$work/every.txt" || { echo "FAIL: every_header said nothing of $header.hpp"; status=1; }
done
[ -s "$work/every/pt_metal_rt.chi" ] || { echo "FAIL: every_header wrote no pt_metal_rt.chi"; status=1; }
[ $status = 0 ] && echo "consumer: installed package found, built with CMake and pkg-config, tables equal; every installed header's library links"
exit $status
