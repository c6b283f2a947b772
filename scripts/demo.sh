#!/usr/bin/env bash
# The worked analyses, run on embedded defaults by `make demo`:
#   1. Dalitz: phase-space samples, toy data from the default amplitude model, fit from
#      shifted starting values, fit fractions, projection and plots (demo/dalitz.C);
#   2. the analysis of that fit: fraction matrix with errors, goodness of fit with the
#      pull map, multi-start fits and significances (demo/analysis.C);
#   3. Dalitz with 8 % background from a sideband-like histogram: toy data, fit with the
#      purity floated, fraction table with the background line, goodness of fit and the
#      projections with the background curve, drawn again from background_fit.root
#      (demo/background.C);
#   4. angular: toy samples, normalisation, data, fit and plots (demo/angular.C);
#   5. every figure and table of 1 and 2 again from fit.root alone, without refitting, from
#      root.exe (demo/fromFile.C) and from PyROOT (demo/fit_from_file.py);
#   6. a summary of the files and of fitted against true values.
# Uses the build folder FERLAN_BUILD (default build/) and writes to DEMO_OUT (default
# demo-output/). Sample sizes may be changed through the variables below.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export FERLAN_BUILD=${FERLAN_BUILD:-$top/build}
OUT=${DEMO_OUT:-$top/demo-output}
DALITZ_PHSP=${DALITZ_PHSP:-400000}   # weighted phase-space events, normalisation
DALITZ_FLAT=${DALITZ_FLAT:-100000}   # unweighted phase-space events, fit fractions
DALITZ_EVENTS=${DALITZ_EVENTS:-20000} # toy data events
ANALYSIS_STARTS=${ANALYSIS_STARTS:-6} # random starting points of the multi-start
BACKGROUND_EVENTS=${BACKGROUND_EVENTS:-10000} # toy events of the fit with background
ANGULAR_PHSP=${ANGULAR_PHSP:-100000}
ANGULAR_EVENTS=${ANGULAR_EVENTS:-10000}

for f in lib/libFerlan.so lib/libVessa.so lib/libLormTools.so bin/lorm-phsp; do
  if [ ! -e "$FERLAN_BUILD/$f" ]; then
    echo "demo: $FERLAN_BUILD/$f is missing; build first (make build BUILD=$FERLAN_BUILD)" >&2
    exit 1
  fi
done
source "$top/env.sh"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
phsp="$FERLAN_BUILD/bin/lorm-phsp"
start=$(date +%s)

# Runs one macro with its output on the console and in a log; fails when the macro does.
# An optional third argument names lines kept out of the console. A line on stderr opens
# and closes each such step, which runs for some seconds at a time without output.
run_macro() {
  local log=$1 call=$2 filter=${3:-} begin=$SECONDS name=${2%%(*}
  name=${name##*/}
  echo "demo: running $name (log in $OUT/$log)" >&2
  set +e
  if [ -n "$filter" ]; then
    (cd "$OUT" && root.exe -b -q -l "$call") 2>&1 | tee "$OUT/$log" | grep -v -E "$filter"
  else
    (cd "$OUT" && root.exe -b -q -l "$call") 2>&1 | tee "$OUT/$log"
  fi
  local status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    echo "demo: $call failed (exit status $status); full output in $OUT/$log" >&2
    exit 1
  fi
  echo "demo: $name done in $((SECONDS - begin)) s" >&2
}

echo "================ 1. Dalitz analysis of D+ -> K-short pi+ eta ================"
"$phsp" -n "$DALITZ_PHSP" --seed 11 -o "$OUT/phsp.dat"
"$phsp" -n "$DALITZ_FLAT" --seed 12 --unweighted -o "$OUT/flat.dat"
run_macro dalitz.log "$top/demo/dalitz.C(\"$OUT\", $DALITZ_EVENTS, 2026)"

echo
echo "================ 2. Analysis of the Dalitz fit ================"
run_macro analysis.log "$top/demo/analysis.C(\"$OUT\", $ANALYSIS_STARTS, 2028)" "^\[#1\] INFO:"

echo
echo "================ 3. Dalitz analysis with 8 % background ================"
run_macro background.log "$top/demo/background.C(\"$OUT\", $BACKGROUND_EVENTS, 2029)" "^\[#1\] INFO:"

echo
echo "================ 4. Angular analysis ================"
# readMC lists its 100 integral-table entries; they stay in the log only.
run_macro angular.log "$top/demo/angular.C(\"$OUT\", $ANGULAR_PHSP, $ANGULAR_EVENTS, 2027)" "divide Nmc: TTG Itgr"

echo
echo "================ 5. The Dalitz fit again, from fit.root alone ================"
run_macro fromfile.log "$top/demo/fromFile.C(\"$OUT\")" "^\[#1\] INFO:"
echo "demo: running fit_from_file.py (log in $OUT/fromfile_py.log)" >&2
if ! (cd "$OUT" && python3 "$top/demo/fit_from_file.py" "$OUT" > "$OUT/fromfile_py.log" 2>&1); then
  echo "demo: fit_from_file.py failed; full output in $OUT/fromfile_py.log" >&2
  exit 1
fi
tail -n 1 "$OUT/fromfile_py.log"

echo
echo "================ 6. Summary ================"
cat "$OUT/dalitz_summary.txt"
echo
cat "$OUT/analysis_summary.txt"
echo
cat "$OUT/background_summary.txt"
echo
cat "$OUT/angular_summary.txt"
echo
echo "Output in $OUT:"
(cd "$OUT" && ls -l --time-style=+ *.dat *.root *.png *.pdf *.txt *.log | awk '{printf "  %-28s %10d bytes\n", $NF, $5}')
echo "Demo finished in $(( $(date +%s) - start )) s."
