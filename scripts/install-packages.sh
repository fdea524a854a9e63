#!/usr/bin/env bash
# Installs the Debian packages that the given steps need (scripts/packages.txt)
# and this machine lacks: with apt-get as root, through sudo otherwise. When
# neither can, it names the packages and the command that installs them, and
# fails.
#
#   scripts/install-packages.sh build          what the build and the example need
#   scripts/install-packages.sh build tests    and the whole test suite besides
set -euo pipefail
list="$(cd "$(dirname "$0")" && pwd)/packages.txt"
[ $# -gt 0 ] || { echo "usage: $0 STEP..." >&2; exit 2; }

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}
need=()
need_lean=()
steps_seen=" "
while read -r step package options; do
  case $step in '' | '#'*) continue ;; esac
  printf '%s\n' "$@" | grep -qxF -- "$step" || continue
  steps_seen+="$step "
  is_lean=0
  present=0
  installed "$package" && present=1
  for option in $options; do
    case $option in
      lean) is_lean=1 ;;
      command=*) command -v "${option#command=}" >/dev/null && present=1 ;;
      *) echo "install-packages: $list: unknown option '$option' of $package" >&2; exit 2 ;;
    esac
  done
  [ "$present" -eq 0 ] || continue
  if [ "$is_lean" -eq 1 ]; then need_lean+=("$package"); else need+=("$package"); fi
done <"$list"
for s in "$@"; do
  [[ $steps_seen == *" $s "* ]] || { echo "install-packages: no step '$s' in $list" >&2; exit 2; }
done
[ ${#need[@]} -gt 0 ] || [ ${#need_lean[@]} -gt 0 ] || exit 0

explain() {
  echo "install-packages: $1; as root, run:" >&2
  echo "  apt-get update" >&2
  [ ${#need[@]} -eq 0 ] || echo "  apt-get install ${need[*]}" >&2
  [ ${#need_lean[@]} -eq 0 ] || echo "  apt-get install --no-install-recommends ${need_lean[*]}" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
elif command -v sudo >/dev/null; then
  # Without a terminal sudo cannot ask for a password: it fails at once
  # rather than wait.
  if [ -t 0 ]; then as_root=(sudo env); else as_root=(sudo -n env); fi
else
  explain "these Debian packages are missing, and this is not root nor is there sudo"
fi

echo "install-packages: installing ${need[*]} ${need_lean[*]}" >&2
apt_get=("${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get -y -qq)
"${apt_get[@]}" update </dev/null || explain "apt-get update failed"
if [ ${#need[@]} -gt 0 ]; then
  "${apt_get[@]}" install "${need[@]}" </dev/null || explain "apt-get install failed"
fi
if [ ${#need_lean[@]} -gt 0 ]; then
  "${apt_get[@]}" install --no-install-recommends "${need_lean[@]}" </dev/null ||
    explain "apt-get install failed"
fi
