#!/usr/bin/env bash
# Toy study of the default Dalitz model with lorm-study on a local Dask cluster: the
# study of CONFIG (default demo/toys.toml: 200 toys of 5000 events, phase-space sample of
# 1000000 events; demo/studies/ holds more) on JOBS single-threaded workers; then the pull
# table and plot.
# Results in $OUT (default demo-output/toys); RESUME=1 continues a stopped study there.
#   JOBS=4 bash scripts/toys.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export FERLAN_BUILD=${FERLAN_BUILD:-$top/build}
CONFIG=${CONFIG:-$top/demo/toys.toml}
JOBS=${JOBS:-$(nproc)}
OUT=${OUT:-$top/demo-output/toys}
source "$top/env.sh"

[[ "$JOBS" =~ ^[0-9]+$ && "$JOBS" -gt 0 ]] || { echo "toys.sh: '$JOBS' is not a positive number" >&2; exit 2; }
args=(toys "$CONFIG" --workers "$JOBS" --output "$OUT")
if [ "${RESUME:-0}" = 1 ]; then
  args+=(--resume)
else
  rm -f "$OUT"/study.json "$OUT"/results.csv "$OUT"/results.root "$OUT"/pulls.txt "$OUT"/pulls.png "$OUT"/pulls.pdf
fi
echo "toys.sh: lorm-study ${args[*]}"
start=$(date +%s)
lorm-study "${args[@]}" 2>&1 | grep -v "^Info in"
echo "toys.sh: the study took $(( $(date +%s) - start )) s"
test -s "$OUT/pulls.txt" && test -s "$OUT/pulls.png"
