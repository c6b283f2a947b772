# Source this file to have ROOT and our libraries ready:
#   source env.sh; root.exe -b      (then gSystem->Load("libFerlan") or "libVessa")
#   source env.sh; python3          (then import ROOT; ROOT.gSystem.Load("libFerlan"))
# FERLAN_BUILD may name another build folder (default: build/ beside this file).
_ferlan_top=$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")" && pwd)
if [ ! -f "$_ferlan_top/.venv/rootsys" ]; then
  echo "env.sh: ROOT is not set up yet; run 'make build' in $_ferlan_top first" >&2
  return 1 2>/dev/null || exit 1
fi
ROOTSYS=$(cat "$_ferlan_top/.venv/rootsys")
export ROOTSYS
_ferlan_build=${FERLAN_BUILD:-$_ferlan_top/build}
case ":$PATH:" in *":$ROOTSYS/bin:"*) ;; *) PATH="$_ferlan_top/.venv/bin:$ROOTSYS/bin:$PATH" ;; esac
# Our programs come first even when ROOT was on PATH already, so that no other build's
# lorm-phsp is found before this one.
case "$PATH:" in "$_ferlan_build/bin:"*) ;; *) PATH="$_ferlan_build/bin:$PATH" ;; esac
export PATH
export LD_LIBRARY_PATH="$_ferlan_build/lib:$ROOTSYS/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ROOT_INCLUDE_PATH="$_ferlan_top/amplitude-fit/inc:$_ferlan_top/angular-fit/inc${ROOT_INCLUDE_PATH:+:$ROOT_INCLUDE_PATH}"
export VIRTUAL_ENV="$_ferlan_top/.venv"
unset _ferlan_top _ferlan_build
