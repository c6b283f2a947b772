#!/usr/bin/env bash
# One-time set-up of a checkout: system tools, a virtual environment with ROOT from
# PyPI, and .venv/rootsys naming the ROOT prefix. Safe to run again: it only does what
# is missing.
#   scripts/setup.sh          what building and running need
#   scripts/setup.sh --test   and what the tests need
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Debian packages we need, keyed by the file or command that shows each is present:
# those of building and running always, those of the tests with --test (make test).
declare -A need=(
  [g++]="command -v g++"
  [cmake]="command -v cmake"
  [make]="command -v make"
  [python3-venv]="python3 -c 'import venv, ensurepip'"
)
if [ "${1:-}" = --test ]; then
  need+=(
    [libgtest-dev]="test -e /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake"
    [libgmock-dev]="test -e /usr/include/gmock/gmock.h"
    [libbenchmark-dev]="test -e /usr/include/benchmark/benchmark.h"
    [valgrind]="command -v valgrind"
    [clang-14]="command -v clang++-14"
    [libclang-rt-14-dev]="compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'"
  )
fi
missing=()
for pkg in "${!need[@]}"; do
  bash -c "${need[$pkg]}" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: missing system packages: ${missing[*]}"
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# The ROOT wheels are built for CPython 3.11.
py=python3
if ! "$py" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))'; then
  if command -v python3.11 >/dev/null; then py=python3.11; else
    echo "setup: the ROOT wheel needs Python 3.11; found $("$py" --version 2>&1)" >&2
    exit 1
  fi
fi

stamp=.venv/rootsys
if [ -f "$stamp" ] && [ "$stamp" -nt requirements.txt ] && [ -x "$(cat "$stamp")/bin/root.exe" ]; then
  exit 0
fi
source "$top/scripts/progress.sh"
if [ ! -x .venv/bin/python ]; then
  echo "setup: creating the virtual environment .venv"
  "$py" -m venv .venv
fi
# The ROOT wheel is several hundred MB: a download and unpacking of minutes.
.venv/bin/python -m pip install -q --disable-pip-version-check --pre --only-binary=:all: -r requirements.txt &
progress_wait "setup: installing requirements.txt (ROOT from PyPI) into .venv" $!
rootsys=$(.venv/bin/python -c 'import importlib.util, os; print(os.path.dirname(os.path.realpath(importlib.util.find_spec("ROOT").origin)))')
[ -x "$rootsys/bin/root.exe" ] || { echo "setup: the ROOT wheel has no bin/root.exe under $rootsys" >&2; exit 1; }
echo "$rootsys" > "$stamp"
echo "setup: ROOT $("$rootsys/bin/root-config" --version) at $rootsys"
