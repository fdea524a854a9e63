#!/usr/bin/env bash
# Builds the Debian package with cpack, unpacks it, runs its programs on the
# golden inputs (byte for byte) and renders its man pages.
#   run_package_test.sh BUILD_DIR GOLDEN_DIR
set -euo pipefail
build=$1
golden=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/pkg" -maxdepth 1 -name 'chiextract_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no .deb"; cat "$work/cpack.log"; exit 1; }

status=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = chiextract ] || { echo "FAIL: Package is $(field Package)"; status=1; }
[ "$(field Version)" = 1.0.0 ] || { echo "FAIL: Version is $(field Version)"; status=1; }
[ "$(field Section)" = science ] || { echo "FAIL: Section is $(field Section)"; status=1; }
[ -n "$(field Maintainer)" ] || { echo "FAIL: no Maintainer"; status=1; }
field Depends | grep -q 'libc6' || { echo "FAIL: Depends lacks libc6: $(field Depends)"; status=1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/chiextract usr/bin/chiextract_norm usr/bin/chiextract-prep \
         usr/include/chiextract/chiextract.hpp usr/include/chiextract/prep.hpp \
         usr/share/man/man1/chiextract.1.gz usr/share/man/man1/chiextract_norm.1.gz \
         usr/share/man/man1/chiextract-prep.1.gz; do
  [ -e "$root/$f" ] || { echo "FAIL: the package lacks /$f"; status=1; }
done
find "$root/usr/lib" -name libchiextract.a | grep -q . || { echo "FAIL: no libchiextract.a"; status=1; }
find "$root/usr/lib" -name libchiextract_beamline.a | grep -q . ||
  { echo "FAIL: no libchiextract_beamline.a"; status=1; }
find "$root/usr/lib" -name chiextractConfig.cmake | grep -q . || { echo "FAIL: no CMake package"; status=1; }
find "$root/usr/lib" -name chiextract.pc | grep -q . || { echo "FAIL: no chiextract.pc"; status=1; }
# The guide, when this build has it (Sphinx and MyST found), every chapter.
if [ -f "$build/docs/html/index.html" ]; then
  for page in index run check prep/index prep/hdf5 batch python development; do
    [ -f "$root/usr/share/doc/chiextract/html/$page.html" ] ||
      { echo "FAIL: the package lacks the guide's /usr/share/doc/chiextract/html/$page.html"; status=1; }
  done
fi
# The Python module hands out numpy arrays: a package that holds it recommends numpy.
if find "$root/usr/lib" -name '_chiextract*.so' | grep -q .; then
  field Recommends | grep -qw 'python3-numpy' ||
    { echo "FAIL: the package holds the Python module but Recommends is '$(field Recommends)'"; status=1; }
  field Suggests | grep -qw 'python3-xarray' ||
    { echo "FAIL: the package holds open_results but Suggests is '$(field Suggests)'"; status=1; }
fi

for case_dir in "$golden"/*/; do
  name=$(basename "$case_dir")
  for program in chiextract chiextract_norm; do
    run=$work/run-$name-$program
    mkdir "$run"
    find "$case_dir" -maxdepth 1 -type f -exec cp {} "$run/" \;
    set +e
    (cd "$run" && "$root/usr/bin/$program" </dev/null >stdout.txt)
    echo $? >"$run/exit_status"
    set -e
    for expected in "$case_dir/expected/$program"/*; do
      cmp -s "$expected" "$run/$(basename "$expected")" ||
        { echo "FAIL: $name, $program: $(basename "$expected") differs"; status=1; }
    done
  done
done

# Every program in the package has its page.
for program in "$root"/usr/bin/*; do
  page=$(basename "$program")
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || { echo "FAIL: $page has no man page"; status=1; continue; }
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "FAIL: man $page warns: $warnings"; status=1; }
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' ||
    { echo "FAIL: man $page renders no EXIT STATUS section"; status=1; }
done
[ $status = 0 ] && echo "package: $(basename "$deb") builds, installs its files, runs the golden cases; man pages render"
exit $status
