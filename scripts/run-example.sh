#!/usr/bin/env bash
# Builds both programs and runs chiextract on the bundled FeO spectrum in a
# scratch copy (build/example), then lists what the run wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target chiextract chiextract_norm >/dev/null
# The Python module as well, when its packages were found (README, "Python").
if ninja -C build/default -t query _chiextract >/dev/null 2>&1; then
  cmake --build --preset default --target _chiextract >/dev/null
fi
work="$root/build/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/feo/PARFILE examples/feo/feo.dat "$work"/
cd "$work"
"$root/build/default/apps/chiextract/chiextract" </dev/null
echo
echo "Written in $work:"
ls -l HISTORY.DAT FT.DAT CHI.DAT CHIKN.DAT BGR.DAT
