#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing
# (scripts/packages.txt), builds both programs and the companion tools, runs
# chiextract on the bundled FeO spectrum in a scratch copy (build/example),
# then lists what the run wrote and where the programs are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-packages.sh build
cmake --preset default >/dev/null
# Every program this configuration has, with its link in build/default/bin
# (program_links depends on each), and the Python module when it is
# configured (chiextract-plot and the module need packages of their own,
# see docs/install.md).
targets=(program_links)
if ninja -C build/default -t query _chiextract >/dev/null 2>&1; then targets+=(_chiextract); fi
cmake --build --preset default --target "${targets[@]}" >/dev/null
work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/feo/PARFILE examples/feo/feo.dat "$work"/
cd "$work"
"$root/build/default/apps/chiextract/chiextract" </dev/null
echo
echo "Written in $work:"
ls -l HISTORY.DAT FT.DAT CHI.DAT CHIKN.DAT BGR.DAT
echo
echo "Programs built, each linked in $root/build/default/bin (put it on PATH):"
for program in "$root"/build/default/bin/*; do
  echo "  $(basename "$program")"
done
