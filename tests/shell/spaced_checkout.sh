#!/usr/bin/env bash
# A checkout, and a ROOT installation, whose paths hold blanks: configure, build libVessa
# (the smallest library with a generated dictionary) and load it into ROOT from there.
#   spaced_checkout.sh <source tree> <ROOT prefix>
set -euo pipefail
src=$1 rootsys=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top="$work/a checkout with blanks"
mkdir -p "$top"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./.venv --exclude=./demo-output \
    --exclude='./*/tmp' -cf - . | tar -C "$top" -xf -
# The ROOT installation is reached through a blank too.
ln -s "$rootsys" "$work/root with blanks"
root="$work/root with blanks"
ROOTSYS="$root" cmake -S "$top" -B "$top/build" -DROOTSYS="$root" -DBUILD_TESTING=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "spaced_checkout: configure failed"; exit 1; }
cmake --build "$top/build" --target Vessa -j 2 >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log"; echo "spaced_checkout: building libVessa failed"; exit 1; }
mkdir -p "$top/.venv" && echo "$root" >"$top/.venv/rootsys"
out=$(source "$top/env.sh" && cd "$work" &&
      root.exe -b -q -l -e 'int rc = gSystem->Load("libVessa"); printf("load %d\n", rc);' 2>&1) || true
echo "$out"
grep -q "^load 0$" <<<"$out" || { echo "spaced_checkout: libVessa did not load from $top/build/lib"; exit 1; }
echo "spaced_checkout: configured, built and loaded under '$top'"
