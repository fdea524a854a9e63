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
# The two programs, the companion tools and the Python module: each that
# this configuration has (chiextract-plot and the module need packages of
# their own, see the README).
targets=()
for t in chiextract chiextract_norm chiextract-prep chiextract-plot chiextract-batch \
         chiextract-export chiextract-tune _chiextract; do
  if ninja -C build/default -t query "$t" >/dev/null 2>&1; then targets+=("$t"); fi
done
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
echo "Programs built (build/default/apps/NAME/NAME):"
for t in "${targets[@]}"; do
  [ "$t" = _chiextract ] || echo "  $root/build/default/apps/$t/$t"
done
