#!/usr/bin/env bash
# The installed package as a user gets it: install the build into a scratch prefix, move
# the prefix (nothing may still name the old place), then, in an environment holding
# only the moved prefix's env.sh, build and run a downstream CMake project against it,
# load the libraries into root.exe by their rootmaps, and run the study command.
#   run_downstream.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1 scratch=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "downstream: $*" >&2; exit 1; }

echo "downstream: installing $build into $scratch/staged"
cmake --install "$build" --prefix "$scratch/staged" > "$scratch/install.log"
mv "$scratch/staged" "$scratch/prefix"
prefix=$scratch/prefix
if stale=$(grep -rl -- "$scratch/staged" "$prefix"); then
  fail "the moved prefix still names the staging prefix in: $stale"
fi

# A clean environment: system tools only, then the prefix's env.sh.
in_prefix_env() {
  env -i HOME="$HOME" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    bash -c 'source "$1/env.sh" && shift && "$@"' in_prefix_env "$prefix" "$@"
}
[ "$(in_prefix_env ferlan-config --version)" = "$version" ] || fail "ferlan-config --version is not $version"
in_prefix_env lorm-phsp --version | grep -qx "lorm-phsp $version (ROOT .*)" || fail "lorm-phsp --version"
cd "$scratch"
in_prefix_env lorm-phsp -n 2000 --seed 5 -o phsp.dat -q

echo "downstream: building $here/downstream against $prefix"
in_prefix_env cmake -S "$here/downstream" -B "$scratch/downstream" -DCMAKE_BUILD_TYPE=Release > configure.log ||
  { cat configure.log; fail "configuring the downstream project failed"; }
in_prefix_env cmake --build "$scratch/downstream" > compile.log 2>&1 ||
  { cat compile.log; fail "building the downstream project failed"; }
in_prefix_env "$scratch/downstream/two_resonances" phsp.dat
in_prefix_env "$scratch/downstream/fraction_results"
in_prefix_env "$scratch/downstream/angular_density"

in_prefix_env root.exe -b -q -l "$here/rootmaps.C(\"$prefix\")"

# The study command: its launcher, and its package with the model macro it loads, all
# from the prefix.
in_prefix_env lorm-study --help | grep -q "^usage: lorm-study" || fail "lorm-study --help"
in_prefix_env python3 -c '
import sys
import lormstudy.fit as fit
prefix = sys.argv[1]
for what, path in (("lormstudy", fit.__file__), ("the model macro", fit.MODEL_MACRO)):
    if not str(path).startswith(prefix + "/"):
        sys.exit(f"{what} comes from {path}, not from {prefix}")
fit.root()  # ROOT, our libraries and the macro
' "$prefix" || fail "lormstudy from the prefix"
echo "downstream: lorm-study and lormstudy run from $prefix"
