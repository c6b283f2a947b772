# Source this file to have ROOT and our libraries ready:
#   source env.sh; root.exe -b      (then gSystem->Load("libFerlan") or "libVessa")
#   source env.sh; python3          (then import ROOT; ROOT.gSystem.Load("libFerlan"))
# In a source checkout ROOT comes from .venv and the libraries from the build folder
# FERLAN_BUILD (default: build/ beside this file). In an installed prefix ROOT is the one
# named in share/FerlanVessa/rootsys (else ROOTSYS or root-config on PATH), and the prefix
# also goes on CMAKE_PREFIX_PATH for find_package(Ferlan) and find_package(Vessa).
# The Python package lormstudy (python/ of a checkout, lib/python of a prefix) goes on
# PYTHONPATH; the python3 first on PATH is the one of the virtual environment that holds
# ROOT from PyPI.
_ferlan_top=$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")" && pwd)

# _ferlan_prepend VAR DIR: DIR first in the colon list VAR, and nowhere else in it.
_ferlan_prepend() {
  eval "_ferlan_rest=\${$1:-}"
  _ferlan_new=$2
  while [ -n "$_ferlan_rest" ]; do
    _ferlan_d=${_ferlan_rest%%:*}
    case $_ferlan_rest in *:*) _ferlan_rest=${_ferlan_rest#*:} ;; *) _ferlan_rest= ;; esac
    [ "$_ferlan_d" = "$2" ] || [ -z "$_ferlan_d" ] || _ferlan_new=$_ferlan_new:$_ferlan_d
  done
  eval "$1=\$_ferlan_new; export $1"
}

if [ -f "$_ferlan_top/share/FerlanVessa/rootsys" ]; then
  _ferlan_rootsys=$(cat "$_ferlan_top/share/FerlanVessa/rootsys")
  if [ ! -x "$_ferlan_rootsys/bin/root-config" ]; then
    _ferlan_rootsys=${ROOTSYS:-$(root-config --prefix 2>/dev/null)}
  fi
  _ferlan_bin=$_ferlan_top/bin
  _ferlan_lib=$_ferlan_top/lib
  _ferlan_python=$_ferlan_top/lib/python
  _ferlan_prepend ROOT_INCLUDE_PATH "$_ferlan_top/include"
  _ferlan_prepend CMAKE_PREFIX_PATH "$_ferlan_top"
elif [ -f "$_ferlan_top/.venv/rootsys" ]; then
  _ferlan_rootsys=$(cat "$_ferlan_top/.venv/rootsys")
  _ferlan_build=${FERLAN_BUILD:-$_ferlan_top/build}
  _ferlan_bin=$_ferlan_build/bin
  _ferlan_lib=$_ferlan_build/lib
  _ferlan_python=$_ferlan_top/python
  # The public headers of every library, so that `#include "LormFitAnalysis.h"` works in
  # root.exe and the interpreter can parse the headers the rootmaps name.
  for _ferlan_inc in "$_ferlan_top"/tools/*/inc; do
    if [ -d "$_ferlan_inc" ]; then _ferlan_prepend ROOT_INCLUDE_PATH "$_ferlan_inc"; fi
  done
  _ferlan_prepend ROOT_INCLUDE_PATH "$_ferlan_top/angular-fit/inc"
  _ferlan_prepend ROOT_INCLUDE_PATH "$_ferlan_top/amplitude-fit/inc"
else
  echo "env.sh: ROOT is not set up yet; run 'make build' in $_ferlan_top first" >&2
  unset -f _ferlan_prepend
  return 1 2>/dev/null || exit 1
fi
if [ -z "$_ferlan_rootsys" ] || [ ! -x "$_ferlan_rootsys/bin/root-config" ]; then
  echo "env.sh: no ROOT found (set ROOTSYS to the ROOT these libraries were built with)" >&2
  unset -f _ferlan_prepend
  return 1 2>/dev/null || exit 1
fi
ROOTSYS=$_ferlan_rootsys
export ROOTSYS

# ROOT from PyPI lives in a virtual environment, whose python3 is the one with PyROOT.
_ferlan_venv=${ROOTSYS%/lib/python*/site-packages/ROOT}
_ferlan_prepend PATH "$ROOTSYS/bin"
if [ "$_ferlan_venv" != "$ROOTSYS" ] && [ -f "$_ferlan_venv/pyvenv.cfg" ]; then
  _ferlan_prepend PATH "$_ferlan_venv/bin"
  export VIRTUAL_ENV="$_ferlan_venv"
fi
_ferlan_prepend PATH "$_ferlan_bin"
_ferlan_prepend LD_LIBRARY_PATH "$ROOTSYS/lib"
_ferlan_prepend LD_LIBRARY_PATH "$_ferlan_lib"
_ferlan_prepend PYTHONPATH "$_ferlan_python"
unset -f _ferlan_prepend
unset _ferlan_top _ferlan_inc _ferlan_build _ferlan_bin _ferlan_lib _ferlan_python _ferlan_rootsys _ferlan_venv \
      _ferlan_rest _ferlan_new _ferlan_d
