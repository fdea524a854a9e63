#!/usr/bin/env bash
# scripts/install-packages.sh and its list, scripts/packages.txt:
#  - the guide's set-up chapter names every package of the list, and no other;
#  - a step the list lacks is refused;
#  - a missing package that cannot be installed (not root and no sudo that
#    works without a password) is named with the command that installs it,
#    and the script fails; run as an unprivileged user where this is root.
#
#   install_packages_test.sh SOURCE_DIR
set -u
src=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

listed=$(grep -v '^#' "$src/scripts/packages.txt" | awk 'NF { print $2 }' | sort -u)
# The guide's package list: its section on the packages, from where it
# names the list to the next section.
readme=$(awk '/The packages are listed in/ { on = 1 } /^## Installing/ { on = 0 } on' \
  "$src/docs/install.md" | tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' |
  grep -E '^[a-z0-9][a-z0-9.+-]+$' | grep -vxE 'apt-get|sudo|ci|--prefix|tests/tune|chiextract-plot|chiextract-tune|scripts/packages.txt' | sort -u)
readme_only=$(comm -13 <(echo "$listed") <(echo "$readme"))
list_only=$(comm -23 <(echo "$listed") <(echo "$readme"))
if [ -n "$list_only" ] || [ -n "$readme_only" ]; then
  echo "docs/install.md and scripts/packages.txt differ: only in the list: $list_only; only in the guide: $readme_only"
  fail=1
fi

mkdir "$tmp/scripts"
cp "$src/scripts/install-packages.sh" "$tmp/scripts/"
printf '# a test list\nbuild chiextract-no-such-package\nbuild dpkg\n' >"$tmp/scripts/packages.txt"
chmod -R a+rX "$tmp"

out=$(bash "$tmp/scripts/install-packages.sh" nosuchstep 2>&1)
status=$?
if [ "$status" -ne 2 ] || ! grep -qF "no step 'nosuchstep'" <<<"$out"; then
  echo "a step the list lacks: exit $status, said: $out"
  fail=1
fi

if [ "$(id -u)" -eq 0 ]; then
  out=$(setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$tmp/scripts/install-packages.sh" build </dev/null 2>&1)
  status=$?
  if [ "$status" -ne 1 ] || ! grep -qxF '  apt-get install chiextract-no-such-package' <<<"$out"; then
    echo "a package that cannot be installed: exit $status, said: $out"
    fail=1
  fi
  if grep -q 'apt-get install .*dpkg' <<<"$out"; then
    echo "an installed package was named as missing: $out"
    fail=1
  fi
else
  echo "not root: the unprivileged case is not tried here"
fi
exit $fail
